// The inspector's line chart: per-plot limits and legend state kept by ImGui id, lines gathered
// during the plot and drawn at its end, when the Y range for the next frame is fitted.
#include "inspector/line_chart.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace Tessera::Chart {

namespace {

// What a plot remembers from frame to frame. Entries are made on first use and stay until the
// chart context is destroyed.
struct PlotState {
    double yMin = 0.0;
    double yMax = 1.0;
    // Once true, SetupAxisY no longer applies its initial range. PlotRangeY answers false until
    // then.
    bool limitsSet = false;
    std::unordered_map<ImGuiID, bool> hiddenLines;
};

// One PlotLine call. The label is kept as a pointer, so the caller's text must last until EndPlot.
// The points are kept as an index because the scratch vector may move as it grows.
struct Line {
    ImGuiID id = 0;
    const char* label = nullptr;
    size_t first = 0; // into the point scratch
    size_t count = 0;
    bool hidden = false;
};

ChartContext* current = nullptr;

// Colours go by a line's position in the plot, hidden lines included, so hiding one does not
// recolour the rest. The eleventh line starts over with the first colour.
constexpr ImU32 Palette[] = {
    IM_COL32(0, 114, 189, 255),  IM_COL32(217, 83, 25, 255),   IM_COL32(237, 177, 32, 255),
    IM_COL32(126, 47, 142, 255), IM_COL32(119, 172, 48, 255),  IM_COL32(77, 190, 238, 255),
    IM_COL32(162, 20, 47, 255),  IM_COL32(255, 127, 200, 255), IM_COL32(200, 200, 200, 255),
    IM_COL32(140, 86, 75, 255),
};

} // namespace

// Only plots carries over between frames. The other members are scratch for one plot at a time, so
// plots cannot be nested; BeginPlot resets them, and the vectors keep their capacity for reuse.
struct ChartContext {
    std::unordered_map<ImGuiID, PlotState> plots;
    // The plot being built.
    PlotState* plot = nullptr;
    ImGuiID plotId = 0;
    const char* title = nullptr;
    ImVec2 frameMin, frameMax;
    const char* yLabel = nullptr;
    bool autoFit = false;
    bool hideNext = false;
    std::vector<Line> lines;
    std::vector<double> points;
};

// The first context becomes current by itself; later ones need SetCurrentContext.
ChartContext* CreateContext() {
    auto* context = new ChartContext();
    if (current == nullptr) current = context;
    return context;
}

void DestroyContext(ChartContext* context) {
    if (current == context) current = nullptr;
    delete context;
}

void SetCurrentContext(ChartContext* context) { current = context; }
ChartContext* GetCurrentContext() { return current; }

// Reserves the area and opens the plot. On false the plot is scrolled or clipped out of view and
// c.plot is not set, so the other plot calls, EndPlot included, must be skipped.
bool BeginPlot(const char* title, const ImVec2& size) {
    ChartContext& c = *current;
    ImVec2 area = size;
    // InvisibleButton does not accept a zero width, hence the floor of one pixel when no room is
    // left.
    if (area.x <= 0.0f) area.x = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (area.y <= 0.0f) area.y = DefaultPlotHeight;
    ImGui::PushID(title);
    ImGui::InvisibleButton("##plot", area);
    ImGui::PopID();
    if (!ImGui::IsItemVisible()) return false;
    // Taken after PopID, in the window's own id scope, so that PlotRangeY and LineHidden arrive at
    // the same id from the title alone.
    c.plotId = ImGui::GetID(title);
    // Pointers to unordered_map elements survive rehashing, so this one holds until EndPlot clears
    // it.
    c.plot = &c.plots[c.plotId];
    c.title = title;
    c.frameMin = ImGui::GetItemRectMin();
    c.frameMax = ImGui::GetItemRectMax();
    c.yLabel = nullptr;
    c.autoFit = false;
    c.hideNext = false;
    c.lines.clear();
    c.points.clear();
    return true;
}

// The initial range counts only the first time a plot is set up. After that the kept range stands,
// and with autoFit EndPlot replaces it each frame that has finite data.
void SetupAxisY(const char* label, bool autoFit, double initialMin, double initialMax) {
    ChartContext& c = *current;
    c.yLabel = label;
    c.autoFit = autoFit;
    if (!c.plot->limitsSet) {
        c.plot->yMin = initialMin;
        c.plot->yMax = initialMax;
        c.plot->limitsSet = true;
    }
}

void HideNextLine() { current->hideNext = true; }

// Copies the values out as a ring buffer, oldest first, so the caller's array need not outlive the
// call. The stride is in bytes. A count of zero or less adds a line with no points that still
// appears in the legend.
void PlotLine(const char* label, const double* values, int count, int offset, int stride) {
    ChartContext& c = *current;
    const ImGuiID id = ImGui::GetID(label);
    // try_emplace leaves an existing entry alone, so HideNextLine matters only the first time a
    // line appears in its plot; after that the kept state decides.
    auto [entry, added] = c.plot->hiddenLines.try_emplace(id, c.hideNext);
    // Cleared even when it had no effect, so that it cannot carry over to a later line.
    c.hideNext = false;
    Line line;
    line.id = id;
    line.label = label;
    line.first = c.points.size();
    line.hidden = entry->second;
    if (count > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        // Brings any offset, negative ones too, into 0 to count - 1. With count 4 and offset -1,
        // start is 3 and the values are read in the order 3, 0, 1, 2.
        const int start = ((offset % count) + count) % count;
        for (int i = 0; i < count; i++) {
            double value;
            // memcpy because the stride may put a double at an address that is not aligned for it.
            std::memcpy(&value, bytes + size_t((start + i) % count) * size_t(stride), sizeof(double));
            c.points.push_back(value);
        }
        line.count = size_t(count);
    }
    c.lines.push_back(line);
}

// Draws the frame, the lines and the legend with the range already kept, and only then fits a new
// one. Data that leaves the range is therefore clipped for one frame before the axis follows.
void EndPlot() {
    ChartContext& c = *current;
    PlotState& plot = *c.plot;
    plot.limitsSet = true;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lineHeight = ImGui::GetTextLineHeight();
    draw->AddRectFilled(c.frameMin, c.frameMax, ImGui::GetColorU32(ImGuiCol_FrameBg));
    // Both the measuring and the drawing stop at a "##" id suffix, so the title is centred by its
    // visible part.
    const ImVec2 titleSize = ImGui::CalcTextSize(c.title, nullptr, true);
    draw->AddText(ImVec2((c.frameMin.x + c.frameMax.x - titleSize.x) * 0.5f, c.frameMin.y + style.FramePadding.y),
                  ImGui::GetColorU32(ImGuiCol_Text), c.title, ImGui::FindRenderedTextEnd(c.title));

    // The axis labels: the Y label above the range's upper and lower values at the left.
    char upper[32], lower[32];
    std::snprintf(upper, sizeof(upper), "%.3g", plot.yMax);
    std::snprintf(lower, sizeof(lower), "%.3g", plot.yMin);
    const float labelWidth = std::max(ImGui::CalcTextSize(upper).x, ImGui::CalcTextSize(lower).x);
    const ImVec2 areaMin(c.frameMin.x + labelWidth + style.FramePadding.x * 2.0f,
                         c.frameMin.y + lineHeight * 2.0f + style.FramePadding.y * 2.0f);
    const ImVec2 areaMax(c.frameMax.x - style.FramePadding.x, c.frameMax.y - style.FramePadding.y);
    const ImU32 textColor = ImGui::GetColorU32(ImGuiCol_Text);
    if (c.yLabel != nullptr) draw->AddText(ImVec2(c.frameMin.x + style.FramePadding.x, c.frameMin.y + style.FramePadding.y), textColor, c.yLabel);
    draw->AddText(ImVec2(c.frameMin.x + style.FramePadding.x, areaMin.y), textColor, upper);
    draw->AddText(ImVec2(c.frameMin.x + style.FramePadding.x, areaMax.y - lineHeight), textColor, lower);
    // A plot too small for its labels leaves no drawing area; the lines are skipped but the legend
    // and the fit still run.
    if (areaMax.x > areaMin.x && areaMax.y > areaMin.y) {
        draw->AddRect(areaMin, areaMax, ImGui::GetColorU32(ImGuiCol_Border));
        draw->PushClipRect(areaMin, areaMax, true);
        const double span = plot.yMax - plot.yMin;
        for (size_t l = 0; l < c.lines.size(); l++) {
            const Line& line = c.lines[l];
            // A segment needs two points, and the check also keeps the division by count - 1 below
            // from dividing by zero.
            if (line.hidden || line.count < 2) continue;
            const float step = (areaMax.x - areaMin.x) / float(line.count - 1);
            const ImU32 color = Palette[l % (sizeof(Palette) / sizeof(Palette[0]))];
            ImVec2 previous;
            for (size_t i = 0; i < line.count; i++) {
                const double value = c.points[line.first + i];
                // t runs from 0 at yMin to 1 at yMax, and is subtracted because screen y grows
                // downwards. With a range of 0 to 10 and an area from y 50 to 150, the value 2.5
                // gives t 0.25 and y 125. An empty range puts the line at mid-height.
                const double t = span != 0.0 ? (value - plot.yMin) / span : 0.5;
                const ImVec2 point(areaMin.x + step * float(i), areaMax.y - float(t) * (areaMax.y - areaMin.y));
                if (i > 0) draw->AddLine(previous, point, color, 1.0f);
                previous = point;
            }
        }
        draw->PopClipRect();
    }

    // Legend at the top right; a click on an entry hides or shows its line.
    float y = c.frameMin.y + lineHeight + style.FramePadding.y * 2.0f;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered();
    for (size_t l = 0; l < c.lines.size(); l++) {
        Line& line = c.lines[l];
        const ImVec2 labelSize = ImGui::CalcTextSize(line.label, nullptr, true);
        const ImVec2 entryMin(c.frameMax.x - labelSize.x - lineHeight - style.FramePadding.x * 3.0f, y);
        const ImVec2 entryMax(c.frameMax.x - style.FramePadding.x, y + lineHeight);
        if (clicked && mouse.x >= entryMin.x && mouse.x < entryMax.x && mouse.y >= entryMin.y && mouse.y < entryMax.y) {
            plot.hiddenLines[line.id] = !line.hidden;
            line.hidden = !line.hidden;
        }
        // Indexed as in the drawing loop above, so each swatch matches its line.
        const ImU32 color = Palette[l % (sizeof(Palette) / sizeof(Palette[0]))];
        draw->AddRectFilled(entryMin, ImVec2(entryMin.x + lineHeight * 0.8f, entryMin.y + lineHeight * 0.8f),
                            line.hidden ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : color);
        draw->AddText(ImVec2(entryMin.x + lineHeight + style.FramePadding.x, y),
                      line.hidden ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : textColor, line.label,
                      ImGui::FindRenderedTextEnd(line.label));
        y += lineHeight;
    }

    // Fitting to the shown lines' data decides the range of the next frame.
    if (c.autoFit) {
        // Starting inside out means low <= high holds only if a finite value was found. With none,
        // the previous range stays.
        double low = DBL_MAX, high = -DBL_MAX;
        for (const Line& line : c.lines) {
            if (line.hidden) continue;
            for (size_t i = 0; i < line.count; i++) {
                const double value = c.points[line.first + i];
                // A single infinity would otherwise stretch the range beyond use.
                if (!std::isfinite(value)) continue;
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        if (low <= high) {
            // A tenth of the spread is added on each side: data from 10 to 30 gives 8 to 32. Flat
            // data has no spread, so a constant 5 gives 4.5 to 5.5.
            const double margin = high > low ? (high - low) * 0.1 : 0.5;
            plot.yMin = low - margin;
            plot.yMax = high + margin;
        }
    }
    c.plot = nullptr;
}

// Must be called in the same window and id scope as BeginPlot, since the title is hashed there.
// After EndPlot it gives the range the next frame will draw with. On false, min and max are left
// untouched.
bool PlotRangeY(const char* title, double& min, double& max) {
    auto found = current->plots.find(ImGui::GetID(title));
    if (found == current->plots.end() || !found->second.limitsSet) return false;
    min = found->second.yMin;
    max = found->second.yMax;
    return true;
}

// Only looks up and never creates an entry, so it answers false until PlotLine has seen the line.
// Lines with the same label in two plots share an id but are told apart by the plot's own map.
bool LineHidden(const char* title, const char* label, bool& hidden) {
    auto found = current->plots.find(ImGui::GetID(title));
    if (found == current->plots.end()) return false;
    // Line ids are taken in the window's id scope, as PlotLine took them.
    auto line = found->second.hiddenLines.find(ImGui::GetID(label));
    if (line == found->second.hiddenLines.end()) return false;
    hidden = line->second;
    return true;
}

} // namespace Tessera::Chart
