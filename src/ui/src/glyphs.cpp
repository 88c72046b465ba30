// Button glyphs in the style of the device used last (key caps, Xbox-style, PlayStation-style or
// Nintendo-style buttons) and the clickable hint bar.
#include <SDL.h>

#include <algorithm>
#include <cfloat>

#include "brelk/ui/ui_internal.hpp"

namespace brelk::ui {

namespace {

// Draws button pictures and the hint bar from plain ImGui shapes and text. Sizes are fractions of
// the height passed in, so the pictures scale with the overlay. Each glyph function returns the
// width it took, which callers use to place what follows. The style and fonts come from the shared
// overlay state, so the fonts must be loaded first, and the hint bar also needs a current ImGui
// window.
constexpr ImU32 white = IM_COL32(255, 255, 255, 255);
constexpr ImU32 key_cap_fill = IM_COL32(58, 66, 80, 255);
constexpr ImU32 key_cap_text = IM_COL32(232, 238, 245, 255);
constexpr ImU32 hint_text = IM_COL32(138, 150, 168, 255);

ImFont* bold() { return detail::state().font_bold; }

float key_cap(ImDrawList* list, ImVec2 p, float h, const char* label) {
    const float size = 0.62f * h;
    const ImVec2 text = bold()->CalcTextSizeA(size, FLT_MAX, 0.0f, label);
    // The cap grows with its label but is never narrower than it is high. At a height of 40, a
    // label 10 wide gives 34, raised to 40, and a label 50 wide gives 74.
    const float w = std::max(0.6f * h + text.x, h);
    list->AddRectFilled(p, ImVec2(p.x + w, p.y + h), key_cap_fill, 0.28f * h);
    list->AddText(bold(), size, ImVec2(p.x + (w - text.x) / 2.0f, p.y + (h - text.y) / 2.0f), key_cap_text, label);
    return w;
}

// The point is the middle of the button, not its top left corner as in the other helpers.
void centred_letter(ImDrawList* list, ImVec2 m, float h, const char* letter) {
    const float size = 0.66f * h;
    const ImVec2 text = bold()->CalcTextSizeA(size, FLT_MAX, 0.0f, letter);
    list->AddText(bold(), size, ImVec2(m.x - text.x / 2.0f, m.y - text.y / 2.0f), white, letter);
}

} // namespace

GlyphStyle glyph_style_of(int32_t joystick_instance_id) {
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(joystick_instance_id);
    // SDL returns null when no open controller has this id, for example after it was closed; the
    // Xbox style is then the fallback.
    if (controller == nullptr) return xbox_style;
    switch (SDL_GameControllerGetType(controller)) {
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5: return playstation_style;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return nintendo_style;
    default: return xbox_style;
    }
}

// Draws a round button and returns its height as its width. Called directly in keyboard style, it
// draws the Xbox button, because the choice between keys and buttons is made in draw_glyph.
float draw_face_button(ImDrawList* list, ImVec2 p, float h, Glyph glyph) {
    const ImVec2 m(p.x + h / 2.0f, p.y + h / 2.0f);
    const float r = h / 2.0f;
    const GlyphStyle style = detail::state().glyph_style;
    if (style == playstation_style) {
        list->AddCircleFilled(m, r, IM_COL32(40, 44, 52, 255));
        const float d = 0.24f * h;
        // Keeps the strokes visible on small glyphs: at a height of 10 the fraction gives 0.9, so
        // 1.5 is used.
        const float t = std::max(0.09f * h, 1.5f);
        if (glyph == glyph_confirm) {
            const ImU32 blue = IM_COL32(124, 178, 232, 255);
            list->AddLine(ImVec2(m.x - d, m.y - d), ImVec2(m.x + d, m.y + d), blue, t);
            list->AddLine(ImVec2(m.x - d, m.y + d), ImVec2(m.x + d, m.y - d), blue, t);
        } else if (glyph == glyph_back) {
            list->AddCircle(m, d, IM_COL32(255, 102, 102, 255), 24, t);
        } else {
            list->AddRect(ImVec2(m.x - d, m.y - d), ImVec2(m.x + d, m.y + d), IM_COL32(231, 159, 196, 255), 0.0f, 0, t);
        }
        return h;
    }
    static const char* const xbox_letters[3] = {"A", "B", "X"};
    // The letters follow the position on the pad, not the name: the bottom button is A on an Xbox
    // pad and B on a Nintendo one, and the right and left buttons are swapped likewise.
    static const char* const nintendo_letters[3] = {"B", "A", "Y"};
    static const ImU32 xbox_colours[3] = {IM_COL32(108, 194, 74, 255), IM_COL32(224, 71, 63, 255), IM_COL32(61, 139, 224, 255)};
    // Keeps the index inside the three-entry tables; a tab glyph passed here would be drawn as the
    // clear button.
    const int index = std::clamp(static_cast<int>(glyph), 0, 2);
    const bool nintendo = style == nintendo_style;
    list->AddCircleFilled(m, r, nintendo ? IM_COL32(70, 74, 82, 255) : xbox_colours[index]);
    centred_letter(list, m, h, nintendo ? nintendo_letters[index] : xbox_letters[index]);
    return h;
}

float draw_glyph(ImDrawList* list, ImVec2 p, float h, Glyph glyph) {
    const GlyphStyle style = detail::state().glyph_style;
    if (style == keyboard_style) {
        static const char* const keys[5] = {"Enter", "Esc", "Del", "Q", "E"};
        return key_cap(list, p, h, keys[std::clamp(static_cast<int>(glyph), 0, 4)]);
    }
    // The shoulder buttons are drawn as caps with text and must be handled before the round
    // buttons, which have no picture for them.
    if (glyph == glyph_prev_tab || glyph == glyph_next_tab) {
        const bool prev = glyph == glyph_prev_tab;
        if (style == playstation_style) return key_cap(list, p, h, prev ? "L1" : "R1");
        if (style == nintendo_style) return key_cap(list, p, h, prev ? "L" : "R");
        return key_cap(list, p, h, prev ? "LB" : "RB");
    }
    return draw_face_button(list, p, h, glyph);
}

// Lays the hints out in two passes, first measuring the whole row and then drawing it so that it
// ends at the right edge. Returns the index of the clicked hint in the list, not its kind, or -1
// when none was clicked or the list is empty.
int32_t draw_hint_bar(float top, float h, const std::vector<Hint>& hints, float right) {
    if (hints.empty()) return -1;
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImFont* regular = detail::state().font_regular;
    const float label_size = 0.7f * h;
    const float glyph_gap = 0.35f * h;
    const float hint_gap = 1.1f * h;
    const float pair_gap = 0.15f * h;
    // Widths are measured by drawing far outside the window, where the shapes are clipped away.
    // Measuring and drawing thus share the same code and cannot disagree.
    const ImVec2 hidden(-10000.0f, -10000.0f);

    auto glyphs_width = [&](const Hint& hint) {
        // Kind 3 stands for both tab glyphs and needs its own branch. Kinds 0 to 2 match the glyph
        // values and can be cast, but a cast of 3 would give the previous-tab glyph alone.
        if (hint.kind == 3) {
            return draw_glyph(list, hidden, h, glyph_prev_tab) + pair_gap + draw_glyph(list, hidden, h, glyph_next_tab);
        }
        return draw_glyph(list, hidden, h, static_cast<Glyph>(hint.kind));
    };
    float total = 0.0f;
    for (const Hint& hint : hints) {
        total += glyphs_width(hint) + glyph_gap + regular->CalcTextSizeA(label_size, FLT_MAX, 0.0f, hint.label.c_str()).x +
                 hint_gap;
    }
    // The total counts a gap after the last hint too, so one gap is added back. At a height of 20,
    // a glyph of 20, a gap of 7, a label of 40 and a hint gap of 22 make 89; the row starts 67
    // left of the edge and its label ends exactly on it.
    float x = right - total + hint_gap;
    int32_t clicked = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(hints.size()); ++i) {
        const Hint& hint = hints[i];
        float glyph_end = x;
        if (hint.kind == 3) {
            glyph_end += draw_glyph(list, ImVec2(glyph_end, top), h, glyph_prev_tab) + pair_gap;
            glyph_end += draw_glyph(list, ImVec2(glyph_end, top), h, glyph_next_tab);
        } else {
            glyph_end += draw_glyph(list, ImVec2(glyph_end, top), h, static_cast<Glyph>(hint.kind));
        }
        const ImVec2 label = regular->CalcTextSizeA(label_size, FLT_MAX, 0.0f, hint.label.c_str());
        const float label_x = glyph_end + glyph_gap;
        list->AddText(regular, label_size, ImVec2(label_x, top + (h - label.y) / 2.0f), hint_text, hint.label.c_str());
        const float label_end = label_x + label.x;
        // The buttons share one label, so the index is what gives each its own ImGui id.
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        // The click area spans glyph and label together. ImGui does not accept a button of zero
        // width, hence the minimum of 1.
        if (ImGui::InvisibleButton("##hint", ImVec2(std::max(1.0f, label_end - x), h))) clicked = i;
        ImGui::PopID();
        x += (label_end - x) + hint_gap;
    }
    return clicked;
}

} // namespace brelk::ui
