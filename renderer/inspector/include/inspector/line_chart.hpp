// A small line chart for the inspector's ImGui windows: a titled plot with a labelled Y axis that
// starts at given limits once and can fit itself to its data, lines read from ring buffers with a
// start offset and a byte stride, and a legend whose entries hide and show their lines.
#pragma once
#include <imgui.h>

namespace Tessera::Chart {

struct ChartContext;

// One context per ImGui context; the current one serves the calls below.
ChartContext* CreateContext();
void DestroyContext(ChartContext* context);
void SetCurrentContext(ChartContext* context);
ChartContext* GetCurrentContext();

// The default height of a plot whose size asks for 0.
inline constexpr float DefaultPlotHeight = 250.0f;

// Reserves the plot's area in the current window; a width of 0 or less fills the window's
// width. False when the plot is not visible: then no other call is made until the next plot.
bool BeginPlot(const char* title, const ImVec2& size = ImVec2(-1.0f, 0.0f));
// The Y axis: its label and whether it fits to the data; the limits apply the first time the
// plot is shown only.
void SetupAxisY(const char* label, bool autoFit, double initialMin, double initialMax);
// The next line starts hidden the first time it is plotted.
void HideNextLine();
// `count` values from a ring: value i is the one at slot (offset + i) % count, `stride` bytes
// apart; drawn at x = 0, 1, ...
void PlotLine(const char* label, const double* values, int count, int offset = 0, int stride = sizeof(double));
void EndPlot();

// What the plot `title` of the current window showed last: its Y range, and whether the line
// `label` is hidden. False for a plot or line never shown.
bool PlotRangeY(const char* title, double& min, double& max);
bool LineHidden(const char* title, const char* label, bool& hidden);

} // namespace Tessera::Chart
