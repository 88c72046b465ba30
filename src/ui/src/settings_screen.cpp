// The settings screen: a rounded panel with four tabs of rows, the selected row's help and the
// hint bar, driven by the accumulated navigation input and the mouse.
#include <algorithm>
#include <cfloat>

#include "brelk/input/input.hpp"
#include "brelk/ui/ui_internal.hpp"
#include "zirera/zirera.hpp"

namespace brelk::ui::detail {

namespace {

// Draws the settings screen and applies input to it, once per call of draw_settings. Rows are
// built, navigate applies the accumulated presses to them, and the rows are then built again so
// that the drawing shows the result. Mouse clicks are handled while the rows are drawn, and clicks
// on the hint bar after that. The selection per tab, the slot cursor and the armed quit live in
// the shared SettingsState, while a running key capture lives in OverlayState and blocks the other
// input here until it ends.
constexpr ImU32 text_label = IM_COL32(200, 208, 220, 255);
constexpr ImU32 divider = IM_COL32(255, 255, 255, 30);
constexpr ImU32 capture_colour = IM_COL32(240, 190, 80, 255);
// The position is the tab number that build_rows switches on. The count of four is also written
// into the tab arithmetic below, so a new tab needs changes in all these places.
constexpr const char* tab_names[4] = {"General", "Controls", "Graphics", "Sound"};

// SDL's controller names and how they are shown: Xbox-style, PlayStation-style, Nintendo-style.
struct ShownName {
    const char* sdl;
    const char* xbox;
    const char* playstation;
    const char* nintendo;
};
// SDL names face buttons by the Xbox layout, so the Nintendo column swaps a with b and x with y.
// Stick entries are an axis name plus a direction sign; SDL's vertical axes grow downwards, which
// makes "lefty-" up.
constexpr ShownName shown_names[] = {
    {"a", "A", "Cross", "B"},
    {"b", "B", "Circle", "A"},
    {"x", "X", "Square", "Y"},
    {"y", "Y", "Triangle", "X"},
    {"back", "View", "Share", "-"},
    {"guide", "Guide", "PS", "Home"},
    {"start", "Menu", "Options", "+"},
    {"leftstick", "LS click", "L3", "LS click"},
    {"rightstick", "RS click", "R3", "RS click"},
    {"leftshoulder", "LB", "L1", "L"},
    {"rightshoulder", "RB", "R1", "R"},
    {"lefttrigger", "LT", "L2", "ZL"},
    {"righttrigger", "RT", "R2", "ZR"},
    {"dpup", "D-pad up", "D-pad up", "D-pad up"},
    {"dpdown", "D-pad down", "D-pad down", "D-pad down"},
    {"dpleft", "D-pad left", "D-pad left", "D-pad left"},
    {"dpright", "D-pad right", "D-pad right", "D-pad right"},
    {"leftx-", "LS left", "LS left", "LS left"},
    {"leftx+", "LS right", "LS right", "LS right"},
    {"lefty-", "LS up", "LS up", "LS up"},
    {"lefty+", "LS down", "LS down", "LS down"},
    {"rightx-", "RS left", "RS left", "RS left"},
    {"rightx+", "RS right", "RS right", "RS right"},
    {"righty-", "RS up", "RS up", "RS up"},
    {"righty+", "RS down", "RS down", "RS down"},
    {"misc1", "Share", "Mic", "Capture"},
    {"touchpad", "Touchpad", "Touchpad", "Touchpad"},
};

// Also guards the indexing: -1, an index past the end and a header are all refused, so callers can
// use the row once this returns true.
bool selectable(const std::vector<Row>& rows, int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(rows.size()) && rows[index].kind != row_header;
}

// Keeps a usable selection, otherwise takes the first row that isn't a header, or -1 if there is
// none. A list starting with a header thus turns a selection of 0 into 1. It has to run after each
// build, because the number of rows can change.
void validate_selection(const std::vector<Row>& rows) {
    SettingsState& panel = settings_state();
    int32_t& selection = panel.tab_selection[panel.tab];
    if (selectable(rows, selection)) return;
    selection = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(rows.size()); ++i) {
        if (rows[i].kind != row_header) {
            selection = i;
            break;
        }
    }
}

// Ends a capture and disarms the quit row on the way out, so that neither is still pending when
// the screen is opened again.
void leave() {
    OverlayState& st = state();
    SettingsState& panel = settings_state();
    st.capture.active = false;
    panel.quit_armed = false;
    st.screen = panel.from_launcher ? launcher : hidden;
}

// Notes which input, slot and device the next press is for. The device is stored with the request,
// and the drawing code compares all three to find the box that shows the prompt.
void start_capture(int32_t input, int32_t slot) {
    OverlayState& st = state();
    st.capture.active = true;
    st.capture.input = input;
    st.capture.slot = slot;
    st.capture.device = settings_state().bindings_device;
    st.capture.started_ns = now_ns();
}

// Applies the navigation input; false when the screen was left.
bool navigate(const std::vector<Row>& rows) {
    OverlayState& st = state();
    SettingsState& panel = settings_state();
    validate_selection(rows);
    if (st.prev_tab || st.next_tab) {
        // Adding 3 modulo 4 steps back without a negative remainder: tab 0 goes to 3. If both
        // directions arrive together, next wins.
        panel.tab = (st.prev_tab && !st.next_tab) ? (panel.tab + 3) % 4 : (panel.tab + 1) % 4;
        panel.quit_armed = false;
        panel.scroll_to_selection = true;
        // The rows passed in belong to the old tab, so the remaining input of this call is not
        // applied to them.
        return true;
    }
    if (st.back) {
        leave();
        return false;
    }
    int32_t& selection = panel.tab_selection[panel.tab];
    // Each press steps to the nearest selectable row; at the ends the selection stays.
    auto step = [&](int32_t direction) {
        // Headers are passed over, and if no selectable row lies in that direction nothing is
        // changed. From -1 a step down starts at row 0.
        for (int32_t i = selection + direction; i >= 0 && i < static_cast<int32_t>(rows.size()); i += direction) {
            if (rows[i].kind == row_header) continue;
            selection = i;
            panel.scroll_to_selection = true;
            // Moving to another row cancels a half-confirmed quit, so coming back to it needs two
            // presses again.
            panel.quit_armed = false;
            return;
        }
    };
    for (int32_t press = 0; press < st.presses[dir_up]; ++press) step(-1);
    for (int32_t press = 0; press < st.presses[dir_down]; ++press) step(1);
    if (!selectable(rows, selection)) return true;
    const Row& row = rows[selection];
    const int32_t right = st.presses[dir_right];
    const int32_t left = st.presses[dir_left];
    if (row.kind == row_value && row.adjust) {
        for (int32_t press = 0; press < right; ++press) row.adjust(1);
        for (int32_t press = 0; press < left; ++press) row.adjust(-1);
        // Confirm acts as a step to the right, which for an On/Off option is a toggle.
        if (st.confirm) row.adjust(1);
    } else if (row.kind == row_action) {
        if (st.confirm && row.activate) row.activate();
    } else if (row.kind == row_binding) {
        // On a binding row left and right choose the slot. Opposite presses cancel out, and the
        // cursor stops at the first and last slot.
        if (left != right) {
            int32_t cursor = panel.slot_cursor + right - left;
            const int32_t last = input::max_bindings() - 1;
            panel.slot_cursor = cursor < 0 ? 0 : (cursor > last ? last : cursor);
        }
        if (st.confirm) start_capture(row.input, panel.slot_cursor);
        // The empty name tells set_binding to remove this slot's binding; later ones then move up.
        if (st.clear) set_binding(panel.bindings_device, row.input, panel.slot_cursor, "");
    }
    return true;
}

} // namespace

// One instance, created on first use, is shared by the row builders and the screen, so a change
// through the returned reference is seen by both.
SettingsState& settings_state() {
    static SettingsState panel;
    return panel;
}

// A style other than PlayStation or Nintendo gets the Xbox names. A name that isn't in the table
// is returned as it is, so an unusual button still shows something.
std::string shown_binding_name(const std::string& sdl_name, GlyphStyle style) {
    for (const ShownName& entry : shown_names) {
        if (sdl_name != entry.sdl) continue;
        if (style == playstation_style) return entry.playstation;
        if (style == nintendo_style) return entry.nintendo;
        return entry.xbox;
    }
    return sdl_name;
}

void draw_settings() {
    OverlayState& st = state();
    SettingsState& panel = settings_state();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x;
    const float H = display.y;
    const float s = st.scale;

    if (panel.from_launcher) draw_rink_background(ImGui::GetBackgroundDrawList());
    else ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, 150));

    std::vector<Row> rows = build_rows(panel.tab);
    // During a capture the navigation input is left alone, so a press meant as a binding can't
    // also move the selection. A false result means the screen was left, and nothing more is
    // drawn.
    if (!st.capture.active && !navigate(rows)) return;
    // A row's action may have switched to another screen without navigate returning false.
    if (st.screen != settings) return;
    // Navigation may have changed a value or the tab, and the closures in the old rows still hold
    // the earlier values.
    rows = build_rows(panel.tab);
    validate_selection(rows);

    // The panel keeps a margin of 16 scaled pixels on each side until it reaches its full size. At
    // scale 1 a 1280 by 720 display gives a panel of 1248 by 688, at 16, 16.
    const float pw = std::min(W - 32.0f * s, 1320.0f * s);
    const float ph = std::min(H - 32.0f * s, 940.0f * s);
    const float px = (W - pw) / 2.0f;
    const float py = (H - ph) / 2.0f;
    const float x0 = px + 36.0f * s;
    const float x1 = px + pw - 36.0f * s;
    const float y0 = py + 28.0f * s;

    ImGui::SetNextWindowPos(ImVec2(px, py), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(pw, ph), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(18, 24, 34, 246));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin("##settings", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    // Begin has already used these styles, so they are popped here to keep them from applying to
    // the child window of rows.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImDrawList* list = ImGui::GetWindowDrawList();

    // Tab header.
    int32_t clicked_tab = -1;
    float x = x0 + draw_glyph(list, ImVec2(x0, y0 + 4.0f * s), 38.0f * s, glyph_prev_tab) + 24.0f * s;
    const float tab_size = 36.0f * s;
    for (int32_t j = 0; j < 4; ++j) {
        const ImVec2 label = st.font_bold->CalcTextSizeA(tab_size, FLT_MAX, 0.0f, tab_names[j]);
        ImGui::PushID(j);
        ImGui::SetCursorScreenPos(ImVec2(x - 14.0f * s, y0));
        // The click is only noted here and applied after the window is closed, because the rows
        // and the selection used below belong to the current tab.
        if (ImGui::InvisibleButton("##tab", ImVec2(label.x + 28.0f * s, 48.0f * s)) && j != panel.tab) clicked_tab = j;
        ImGui::PopID();
        if (j == panel.tab) {
            list->AddRectFilled(ImVec2(x - 14.0f * s, y0 + 44.0f * s), ImVec2(x + label.x + 14.0f * s, y0 + 48.0f * s), accent,
                                2.0f * s);
        }
        list->AddText(st.font_bold, tab_size, ImVec2(x, y0 + (48.0f * s - label.y) / 2.0f - 2.0f * s),
                      j == panel.tab ? text_bright : text_dim, tab_names[j]);
        x += label.x + 52.0f * s;
    }
    // The loop leaves x 52 units past the last label, so going back 28 gives the same gap of 24 as
    // after the first glyph.
    draw_glyph(list, ImVec2(x - 28.0f * s, y0 + 4.0f * s), 38.0f * s, glyph_next_tab);
    const char* title = zirera::is_game_started() ? "Game paused" : "Settings";
    const float title_size = 30.0f * s;
    list->AddText(st.font_regular, title_size, ImVec2(x1 - text_width(st.font_regular, title_size, title), y0 + 8.0f * s),
                  text_dim, title);
    list->AddLine(ImVec2(x0, y0 + 64.0f * s), ImVec2(x1, y0 + 64.0f * s), divider, 1.5f * s);

    // The list of rows.
    ImGui::SetCursorScreenPos(ImVec2(x0, y0 + 72.0f * s));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, IM_COL32(0, 0, 0, 0));
    // The height fits between the tab header and the help text: the list starts 100 units below
    // the panel's top and ends at ph - 150, 6 above the lower divider.
    ImGui::BeginChild("##rows", ImVec2(pw - 72.0f * s, ph - 250.0f * s), false, ImGuiWindowFlags_NoNav);
    // The child window's own draw list clips the rows to the scrolling area; the panel's list
    // would draw over the header and the help.
    ImDrawList* rows_list = ImGui::GetWindowDrawList();
    const nlohmann::json document = input::get_controls();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    int32_t& selection = panel.tab_selection[panel.tab];
    const float row_text = 32.0f * s;
    for (int32_t i = 0; i < static_cast<int32_t>(rows.size()); ++i) {
        const Row& row = rows[i];
        const float aw = ImGui::GetContentRegionAvail().x;
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        const float rx = top_left.x;
        const float ry = top_left.y;
        const float x_end = rx + aw;
        if (row.kind == row_header) {
            // Takes up the header's height in the scrolling layout without making it clickable.
            ImGui::Dummy(ImVec2(aw, 56.0f * s));
            rows_list->AddText(st.font_bold, 26.0f * s, ImVec2(rx + 12.0f * s, ry + 22.0f * s), accent, row.label.c_str());
            continue;
        }
        ImGui::PushID(i);
        // Right clicks have to be asked for, as an invisible button answers only the left button
        // by default. The hover and click queries below refer to this item, so no other item may
        // come in between.
        ImGui::InvisibleButton("##row", ImVec2(aw, 58.0f * s), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        const bool left_click = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        const bool right_click = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        // Hover selects only when the mouse has moved. Otherwise a resting pointer would take the
        // selection back whenever the keys moved it or the list scrolled beneath it.
        if (hovered && st.mouse_moved && !st.capture.active && selection != i) {
            selection = i;
            panel.quit_armed = false;
        }
        const bool selected = selection == i;
        if (selected) {
            rows_list->AddRectFilled(top_left, ImVec2(x_end, ry + 58.0f * s), IM_COL32(79, 163, 255, 52), 8.0f * s);
            rows_list->AddRectFilled(top_left, ImVec2(rx + 5.0f * s, ry + 58.0f * s), accent, 2.0f * s);
        }
        const ImU32 label_colour = row.label_colour != 0 ? row.label_colour : (selected ? text_bright : text_label);
        const float label_y = ry + 11.0f * s;
        rows_list->AddText(st.font_regular, row_text, ImVec2(rx + 22.0f * s, label_y), label_colour, row.label.c_str());

        if (row.kind == row_value) {
            // The value is aligned to the right, and the 54 units leave room for the ">" drawn at
            // 42 from the edge, so the text doesn't shift when the row is selected.
            const float vx = x_end - 54.0f * s - text_width(st.font_bold, row_text, row.value.c_str());
            rows_list->AddText(st.font_bold, row_text, ImVec2(vx, label_y), selected ? text_bright : text_dim,
                               row.value.c_str());
            if (selected) {
                rows_list->AddText(st.font_bold, row_text, ImVec2(vx - 36.0f * s, label_y), accent, "<");
                rows_list->AddText(st.font_bold, row_text, ImVec2(x_end - 42.0f * s, label_y), accent, ">");
            }
            if ((left_click || right_click) && row.adjust && !st.capture.active) {
                if (selection != i) panel.quit_armed = false;
                selection = i;
                // The "<" is drawn at vx - 36; the clickable zone around it runs from vx - 60 to
                // vx - 4. A left click elsewhere on the row steps forward, and a right click steps
                // back.
                const bool on_left_arrow = left_click && mouse.x > vx - 60.0f * s && mouse.x < vx - 4.0f * s;
                row.adjust(right_click || on_left_arrow ? -1 : 1);
            }
        } else if (row.kind == row_action) {
            if (left_click && row.activate && !st.capture.active) {
                // Disarming before the action means that a click on a quit row that wasn't
                // selected can only arm it.
                if (selection != i) panel.quit_armed = false;
                selection = i;
                row.activate();
            }
        } else if (row.kind == row_binding) {
            const std::vector<std::string> names = get_binding_list(document, panel.bindings_device, row.input);
            for (int32_t k = 0; k < 2; ++k) {
                // The two boxes are laid out from the right edge, each 300 wide with 12 after it:
                // they start 624 and 312 units before the end.
                const float xa = x_end - static_cast<float>(2 - k) * (300.0f * s + 12.0f * s);
                const ImVec2 box_min(xa, ry + 7.0f * s);
                const ImVec2 box_max(xa + 300.0f * s, ry + 51.0f * s);
                const bool cursor_here = selected && k == panel.slot_cursor;
                rows_list->AddRectFilled(box_min, box_max, cursor_here ? IM_COL32(79, 163, 255, 90) : IM_COL32(255, 255, 255, 14),
                                         6.0f * s);
                if (cursor_here) rows_list->AddRect(box_min, box_max, accent, 6.0f * s, 0, 2.0f * s);
                std::string text;
                ImU32 colour = text_bright;
                if (st.capture.active && st.capture.input == row.input && st.capture.slot == k &&
                    st.capture.device == panel.bindings_device) {
                    text = panel.bindings_device == 1 ? "Press a button..." : "Press a key...";
                    colour = capture_colour;
                } else if (k < static_cast<int32_t>(names.size())) {
                    // Controller names are translated to the style of the pad in use; keyboard
                    // names are shown as stored.
                    text = panel.bindings_device == 1 ? shown_binding_name(names[k], st.glyph_style) : names[k];
                } else {
                    text = "-";
                    colour = text_dim;
                }
                const float slot_text = 0.88f * row_text;
                const ImVec2 size = st.font_regular->CalcTextSizeA(slot_text, FLT_MAX, 0.0f, text.c_str());
                // Text is centred, but starts no closer than 8 units to the box's left edge. At
                // scale 1 a text 320 wide would start at -10, so it starts at 8 and the clip
                // rectangle cuts its end.
                const float tx = xa + std::max((300.0f * s - size.x) / 2.0f, 8.0f * s);
                const float ty = box_min.y + (box_max.y - box_min.y - size.y) / 2.0f;
                const ImVec4 clip(box_min.x, box_min.y, box_max.x, box_max.y);
                rows_list->AddText(st.font_regular, slot_text, ImVec2(tx, ty), colour, text.c_str(), nullptr, 0.0f, &clip);
                // Only the horizontal position is tested, as the row's own hover and click results
                // already cover the vertical one.
                if (mouse.x >= xa && mouse.x < xa + 300.0f * s && !st.capture.active) {
                    if (hovered && st.mouse_moved) panel.slot_cursor = k;
                    if (left_click) {
                        if (selection != i) panel.quit_armed = false;
                        selection = i;
                        panel.slot_cursor = k;
                        start_capture(row.input, k);
                    } else if (right_click) {
                        set_binding(panel.bindings_device, row.input, k, "");
                    }
                }
            }
        }
        // The scroll call works on the row just laid out, so it belongs inside the loop. The flag
        // is cleared at once; left set, it would hold the list in place against the mouse wheel.
        if (selection == i && panel.scroll_to_selection) {
            ImGui::SetScrollHereY(0.5f);
            panel.scroll_to_selection = false;
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(2);

    list->AddLine(ImVec2(x0, py + ph - 144.0f * s), ImVec2(x1, py + ph - 144.0f * s), divider, 1.5f * s);
    const bool has_selection = selectable(rows, selection);
    if (has_selection && !rows[selection].help.empty()) {
        list->AddText(st.font_regular, 27.0f * s, ImVec2(x0, py + ph - 134.0f * s), text_dim, rows[selection].help.c_str(),
                      nullptr, pw - 72.0f * s);
    }

    const bool binding_row = has_selection && rows[selection].kind == row_binding;
    std::vector<Hint> hints;
    if (st.capture.active) {
        hints.push_back({1, "Cancel (Esc)"});
    } else {
        // The number is the hint's kind, which the switch below acts on: 0 confirms, 1 leaves, 2
        // clears a slot and 3 goes to the next tab.
        hints.push_back({0, binding_row ? "Change" : "Select"});
        if (binding_row) hints.push_back({2, "Clear"});
        hints.push_back({3, "Tabs"});
        hints.push_back({1, panel.from_launcher ? "Back" : "Resume"});
    }
    const int32_t pressed = draw_hint_bar(py + ph - 60.0f * s, 36.0f * s, hints, x1);
    if (pressed >= 0) {
        // During a capture Cancel is the only hint on the bar, so a press on it needs no look at
        // its kind.
        if (st.capture.active) {
            end_capture();
        } else {
            switch (hints[pressed].kind) {
            case 3: panel.tab = (panel.tab + 1) % 4; break;
            case 1: leave(); break;
            case 2:
                if (binding_row) set_binding(panel.bindings_device, rows[selection].input, panel.slot_cursor, "");
                break;
            case 0:
                if (has_selection) {
                    const Row& row = rows[selection];
                    // This does what confirm does in navigate for the three row kinds; a change to
                    // one should be made in the other too.
                    if (row.kind == row_binding) start_capture(row.input, panel.slot_cursor);
                    else if (row.kind == row_action && row.activate) row.activate();
                    else if (row.kind == row_value && row.adjust) row.adjust(1);
                }
                break;
            default: break;
            }
        }
    }
    ImGui::End();
    // The new tab's rows appear at the next call, which also uses up the scroll request to bring
    // that tab's own selection into view.
    if (clicked_tab >= 0) {
        panel.tab = clicked_tab;
        panel.quit_armed = false;
        panel.scroll_to_selection = true;
    }
}

} // namespace brelk::ui::detail
