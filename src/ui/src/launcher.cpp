// The launcher: the rink background, the title, the ROM state, the last ROM message and the four
// menu items; it sets the pending action or opens the settings screen.
#include <algorithm>
#include <cfloat>

#include "brelk/ui/ui_internal.hpp"
#include "zirera/zirera.hpp"

namespace brelk::ui::detail {

namespace {

constexpr ImU32 text_disabled = IM_COL32(80, 88, 100, 255);
// Alpha 52 of 255 is about a fifth, so the rink still shows through the selected item.
constexpr ImU32 accent_fill = IM_COL32(79, 163, 255, 52);

// Draws one line with its middle at cx and its top at y. The width is measured with the same font
// and size it is drawn with, so 200 pixels of text around cx 720 start at x 620.
void centred_text(ImDrawList* list, ImFont* font, float size, float cx, float y, ImU32 colour, const std::string& text) {
    list->AddText(font, size, ImVec2(cx - text_width(font, size, text.c_str()) / 2.0f, y), colour, text.c_str());
}

std::string version_text() {
    const zirera::Version& version = zirera::get_project_version();
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

} // namespace

// Splits the message at its newlines first, then wraps each part at width. The result holds at
// least one line, even for an empty message, and the launcher's height sum relies on that: it
// subtracts one from the unsigned line count.
std::vector<std::string> message_lines(ImFont* font, float size, float width, const std::string& message) {
    std::vector<std::string> lines;
    // ImGui's wrap call takes a factor on the font's own size, not a pixel size: 24 pixel text in
    // a 48 pixel face gives 0.5.
    const float scale = size / font->FontSize;
    std::size_t begin = 0;
    for (;;) {
        // Without a further newline, find returns npos, and the minimum turns that into the end of
        // the message.
        const std::size_t end = std::min(message.find('\n', begin), message.size());
        const char* piece = message.c_str() + begin;
        const char* piece_end = message.c_str() + end;
        // An empty part makes no pass through the wrap loop, so its blank line is added here.
        if (piece == piece_end) lines.emplace_back();
        while (piece < piece_end) {
            const char* cut = font->CalcWordWrapPositionA(scale, piece, piece_end, width);
            if (cut == piece) cut = piece + 1;  // a word wider than the area keeps a character a line
            // Trailing spaces would count in the measured width and push the centred line to the
            // left.
            const char* last = cut;
            while (last > piece && last[-1] == ' ') --last;
            lines.emplace_back(piece, last);
            piece = cut;
            while (piece < piece_end && *piece == ' ') ++piece;
        }
        if (end == message.size()) break;
        // Steps over the newline. When that was the last character, begin equals the message's
        // size and one more pass adds a blank last line.
        begin = end + 1;
    }
    return lines;
}

// The order matters: draw_launcher falls back to index 0 or 1 by position and uses 3 as the last
// index. Settings carries action_none because it changes the screen directly instead of leaving an
// action for update.
std::array<LauncherItem, 4> launcher_items(bool rom_ready) {
    return {{
        {"Start game", rom_ready, action_start_game, false},
        {rom_ready ? "Change ROM..." : "Choose ROM...", true, action_choose_rom, false},
        {"Settings", true, action_none, true},
        {"Quit", true, action_quit, false},
    }};
}

// Kept between frames and handed out by reference, so reset_navigation can put it back to -1. That
// means no choice yet; the next draw_launcher replaces it with an enabled item.
int32_t& launcher_selection() {
    static int32_t selection = -1;
    return selection;
}

// The circle follows the window's height (radius 237.6 at 1080), while line widths follow the
// interface scale.
void draw_rink_background(ImDrawList* list) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float s = state().scale;
    const float cx = size.x / 2.0f;
    const ImU32 top = IM_COL32(16, 30, 52, 255);
    const ImU32 bottom = IM_COL32(4, 8, 14, 255);
    // The corner colours go clockwise from the top left, so this order gives a gradient from top
    // to bottom.
    list->AddRectFilledMultiColor(ImVec2(0.0f, 0.0f), size, top, top, bottom, bottom);
    list->AddLine(ImVec2(cx, 0.0f), ImVec2(cx, size.y), IM_COL32(200, 40, 40, 40), 6.0f * s);
    list->AddCircle(ImVec2(cx, size.y / 2.0f), 0.22f * size.y, IM_COL32(60, 120, 220, 40), 64, 5.0f * s);
}

// Runs inside the ImGui frame that update builds with ui_mutex held. It reads the presses and
// one-shot flags gathered since the last frame built, which update clears afterwards. A chosen
// action is only stored here; the next update carries it out.
void draw_launcher() {
    OverlayState& st = state();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float W = size.x;
    const float H = size.y;
    const float cx = W / 2.0f;
    const float s = st.scale;
    // Asked again for each frame, so the items and the ROM line follow a change at once. An unset
    // hook counts as no ROM.
    const bool rom_ready = st.hooks.is_rom_ready && st.hooks.is_rom_ready();
    const std::array<LauncherItem, 4> items = launcher_items(rom_ready);

    draw_rink_background(ImGui::GetBackgroundDrawList());

    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Begin reads the border size, so the style can be popped straight after it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar();
    ImDrawList* list = ImGui::GetWindowDrawList();

    const float title_size = 104.0f * s;
    centred_text(list, st.font_black, title_size, cx, 0.16f * H, text_bright, "BRELK 64");
    const float version_size = 34.0f * s;
    centred_text(list, st.font_regular, version_size, cx, 0.16f * H + 1.05f * title_size, accent,
                 "Rekindled  -  v" + version_text());
    if (rom_ready) {
        centred_text(list, st.font_regular, 0.9f * version_size, cx, 0.42f * H, IM_COL32(110, 200, 120, 255),
                     "ROM ready: Brelk 64 (USA)");
    } else {
        centred_text(list, st.font_regular, 0.9f * version_size, cx, 0.42f * H, IM_COL32(240, 190, 80, 255),
                     "No ROM yet: choose your copy of the game to play.");
    }
    if (!st.launcher_message.empty()) {
        // The message keeps to its area between the ROM line and the first item: each of its
        // lines wraps at the area's width, and a message too long for the area at its size is
        // drawn smaller, down to two thirds of that size, then cut at the area's foot.
        const float top = 0.42f * H + 1.3f * version_size;
        // At 1440x1080 the area runs from 497.8 to 585.5. Three lines at the largest size, 25.5,
        // need about 90.1 of its 87.7 pixels; one step down to 22.95 they need about 81.1 and fit.
        const float bottom = 0.55f * H - 0.25f * version_size;
        const float width = std::min(W - 72.0f * s, 1200.0f * s);
        const float largest = 0.75f * version_size;
        const float smallest = 0.5f * version_size;
        const float spacing = 0.95f / 0.75f;  // line step per text size
        // Within this block size is the text size and hides the window's size of the same name.
        float size = largest;
        std::vector<std::string> lines = message_lines(st.font_regular, size, width, st.launcher_message);
        // From the first line's top to the last line's foot.
        auto height = [&] { return static_cast<float>(lines.size() - 1) * spacing * size + size; };
        // Wrapping is redone at each size because smaller text fits more words on a line. The max
        // makes the size land exactly on the smallest, which ends the loop: at scale 1 it goes
        // 25.5, 22.95, 20.7, 18.6, 17.
        while (height() > bottom - top && size > smallest) {
            size = std::max(size * 0.9f, smallest);
            lines = message_lines(st.font_regular, size, width, st.launcher_message);
        }
        list->PushClipRect(ImVec2(0.0f, top), ImVec2(W, bottom), true);
        float y = top;
        for (const std::string& line : lines) {
            centred_text(list, st.font_regular, size, cx, y, IM_COL32(240, 100, 90, 255), line);
            y += spacing * size;
        }
        list->PopClipRect();
    }

    int32_t& selection = launcher_selection();
    // The range test has to come before the index. This also moves the selection off "Start game"
    // when the ROM is no longer ready.
    if (selection < 0 || selection > 3 || !items[selection].enabled) selection = rom_ready ? 0 : 1;
    // Each press goes to the nearest enabled item above, without wrapping round. With no ROM, up
    // from item 1 finds item 0 disabled and stays.
    for (int32_t press = 0; press < st.presses[dir_up]; ++press) {
        for (int32_t i = selection - 1; i >= 0; --i) {
            if (items[i].enabled) {
                selection = i;
                break;
            }
        }
    }
    for (int32_t press = 0; press < st.presses[dir_down]; ++press) {
        for (int32_t i = selection + 1; i < 4; ++i) {
            if (items[i].enabled) {
                selection = i;
                break;
            }
        }
    }
    // Read after the moves, so a down and a confirm gathered for the same frame choose the item
    // moved to. A click further down replaces this choice.
    int32_t chosen = st.confirm ? selection : -1;

    const float item_width = 560.0f * s;
    const float item_height = 68.0f * s;
    for (int32_t i = 0; i < 4; ++i) {
        const ImVec2 top_left(cx - 280.0f * s, 0.55f * H + static_cast<float>(i) * (item_height + 10.0f * s));
        const ImVec2 bottom_right(top_left.x + item_width, top_left.y + item_height);
        // The buttons share one label; the pushed index is what gives them separate ImGui ids.
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(top_left);
        const bool pressed = ImGui::InvisibleButton("##item", ImVec2(item_width, item_height));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // Hovering selects only when the mouse has moved, or a resting pointer would undo each
        // move made with keys or a controller.
        if (hovered && items[i].enabled && st.mouse_moved) selection = i;
        if (pressed && items[i].enabled) chosen = i;
        if (i == selection) {
            list->AddRectFilled(top_left, bottom_right, accent_fill, 10.0f * s);
            list->AddRect(top_left, bottom_right, accent, 10.0f * s, 0, 2.0f * s);
        }
        const float label_size = 38.0f * s;
        const ImVec2 label = st.font_bold->CalcTextSizeA(label_size, FLT_MAX, 0.0f, items[i].label.c_str());
        const ImU32 colour = !items[i].enabled ? text_disabled : (i == selection ? text_bright : text_dim);
        list->AddText(st.font_bold, label_size,
                      ImVec2(top_left.x + (item_width - label.x) / 2.0f, top_left.y + (item_height - label.y) / 2.0f),
                      colour, items[i].label.c_str());
    }

    if (chosen >= 0) {
        // open_settings changes the screen at once, but the rest of this frame is still the
        // launcher; the settings are drawn from the next frame built.
        if (items[chosen].opens_settings) open_settings(true);
        else st.pending_action = items[chosen].action;
    }

    draw_hint_bar(H - 36.0f * s - 28.0f * s, 36.0f * s, {{glyph_confirm, "Select"}}, W - 36.0f * s);
    ImGui::End();
}

} // namespace brelk::ui::detail
