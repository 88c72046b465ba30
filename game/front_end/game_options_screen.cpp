// The game options screen (screen 8): the fourteen game options with their values, changed
// with left and right; inside the pause the running match's rules stay locked. The screen also
// watches for the hidden button codes that switch extra settings.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;
namespace option = brelk::game::front_end::game_option;

namespace {

constexpr int32_t row_count = 14;
constexpr uint32_t labels = 0x800A3B7C;
constexpr uint32_t label_flags = 7;
constexpr int16_t list_offset_x = -8, list_offset_y = -12;
constexpr uint32_t owner_label_format = 0x800AC088;
constexpr uint32_t owner_label_colour = 17;
constexpr uint32_t menu_font = 8, list_font = 1;
constexpr uint32_t colour_locked = 6;

// Value texts: {shown when 0, shown when set} of the toggled rows, the text tables of rows 3
// and 6, and the formats of rows 2 and 4.
constexpr uint32_t play_style_texts[2] = {0x800ABFF8, 0x800ABFF0};
constexpr uint32_t rink_size_texts[2] = {0x800AC010, 0x800AC004};
constexpr uint32_t fights_texts[2] = {0x800AC028, 0x800AC024};
constexpr uint32_t row7_texts[2] = {0x800AC038, 0x800AC02C};
constexpr uint32_t row8_texts[2] = {0x800AC04C, 0x800AC040};
constexpr uint32_t row9_texts[2] = {0x800AC05C, 0x800AC054};
constexpr uint32_t row10_texts[2] = {0x800AC068, 0x800AC064};
constexpr uint32_t row11_texts[2] = {0x800AC070, 0x800AC06C};
constexpr uint32_t skaters_format = 0x800AC018;
constexpr uint32_t period_format = 0x800AC01C;
constexpr RecordArray computer_level_texts{0x800A3FA0, 4, 5};
// The rules texts (three pointers) are followed by the hidden codes' sequences: code n's eight
// button words at 16 n from the same base.
constexpr uint32_t rules_texts_and_sequences = 0x800A3FB4;
constexpr uint32_t code_length = 8;

// The flag line: a prefix, then per bit of `hidden_code_flags` the set or the clear text.
constexpr uint32_t flag_line_prefix = 0x800AC074;
constexpr uint32_t flag_line_prefix_size = 11;
constexpr uint32_t flag_set_text = 0x800AC080;
constexpr uint32_t flag_clear_text = 0x800AC084;
constexpr uint32_t flag_line_capacity = 0x100;

constexpr Global<int16_t> hidden_code_id{0x800C7160};
constexpr Global<int16_t> hidden_code_step{0x800C7162};
// The floats of `player_part_scale_c` beyond 1.0, and the word whose bit 0x2000 lets two
// computer players fight.
constexpr uint32_t scale_c_values[2] = {0x800AC62C, 0x800AC630};
constexpr uint32_t fight_rules_word = match_flow::game_flags;

// The buttons of the hidden codes, in one place: the code button and the three scale selectors
// belong to one selector group of five buttons; the scale button lies outside it; code n is
// chosen by code selector n - 1. The code sequences of the game data are written with these.
constexpr struct {
    uint16_t code_button = button_z;
    uint16_t scale_button = 0x0010;                   // R
    uint16_t selector_group = button_z | 0x000F;      // Z and the four C buttons
    uint16_t scale_selectors[3] = {0x0008, 0x0002, 0x0001};  // C-up, C-left, C-right
    uint16_t code_selectors[8] = {button_a, button_b, 0x0020 /* L */, button_up,
                                  button_down, button_left, button_right, 0x0004 /* C-down */};
} hidden_code_buttons;

constexpr uint16_t state_set_up = 0, state_running = 1;

// The screen's own routines, called by address as the game does.
constexpr uint32_t show_player_panels = 0x8001B4A8;
constexpr uint32_t row_lock = 0x8001B544;
constexpr uint32_t hidden_codes = 0x8001B5DC;
constexpr uint32_t draw_values = 0x8001BB34;

bool toggled_on(int32_t value) { return value != 0; }
int16_t toggle(int16_t value) { return value == 0 ? 1 : 0; }

int16_t option_value(const uint8_t* rdram, Field<int16_t> field) { return get(rdram, game_options, field); }
void set_option(uint8_t* rdram, Field<int16_t> field, int32_t value) {
    set(rdram, game_options, field, static_cast<int16_t>(value));
}

bool row_locked(uint8_t* rdram, zirera_context* ctx, int32_t row) { return call_with(rdram, ctx, row_lock, row) == 0; }

uint32_t row8_flag(const uint8_t* rdram) { return game_option_team_byte(option::option_row8_team, options_team_index(rdram)); }

void set_camera_view(uint8_t* rdram, Global<int16_t> view, Global<uint32_t> routine, int32_t value) {
    set(rdram, view, static_cast<int16_t>(value));
    set(rdram, routine, read_u32(rdram, camera_view_routines.at(static_cast<uint32_t>(value))));
}

// A one-step change of a row's value: +1 for A or pad right, -1 for pad left.
void change_row(uint8_t* rdram, zirera_context* ctx, int32_t row, int32_t step) {
    auto stepped = [&](Field<int16_t> field, int32_t low, int32_t high) {
        int32_t v = option_value(rdram, field) + step;
        if (v > high) v = low;
        if (v < low) v = high;
        set_option(rdram, field, v);
    };
    switch (row) {
    case 0: {
        const int16_t v = toggle(option_value(rdram, option::play_style_option));
        set_option(rdram, option::play_style_option, v);
        recompute_period_length(rdram);
        if (v == 1) {
            set_option(rdram, option::skaters_per_side, 3);
            set_option(rdram, option::rules_option, 0);
        }
        break;
    }
    case 1: set_option(rdram, option::rink_size_option, toggle(option_value(rdram, option::rink_size_option))); break;
    case 2: stepped(option::skaters_per_side, 3, 5); break;
    case 3: stepped(option::computer_level_option, 0, 4); break;
    case 4:
        stepped(option::period_length_option, 0, 3);
        recompute_period_length(rdram);
        break;
    case 5:
        set_option(rdram, option::fights_option, toggle(option_value(rdram, option::fights_option)));
        call_with(rdram, ctx, show_player_panels);
        break;
    case 6: stepped(option::rules_option, 0, 2); break;
    case 7: set_option(rdram, option::option_row7, toggle(option_value(rdram, option::option_row7))); break;
    case 8: {
        const uint32_t flag = row8_flag(rdram);
        write_u8(rdram, flag, read_u8(rdram, flag) == 0 ? 1 : 0);
        break;
    }
    case 9: set_option(rdram, option::option_row9, toggle(option_value(rdram, option::option_row9))); break;
    case 10: set_option(rdram, option::option_row10, toggle(option_value(rdram, option::option_row10))); break;
    case 11: set_option(rdram, option::option_row11, toggle(option_value(rdram, option::option_row11))); break;
    case 12:
    case 13: {
        const Global<int16_t> view = row == 12 ? camera_view_option : alt_camera_view_option;
        int32_t v = get(rdram, view) + step;
        if (v > static_cast<int32_t>(camera_view_count) - 1) v = 0;
        if (v < 0) v = camera_view_count - 1;
        set_camera_view(rdram, view, row == 12 ? camera_view_routine : alt_camera_view_routine, v);
        break;
    }
    default: break;
    }
}

// Moves the cursor one row in `step`'s direction, wrapping, until the row is not locked.
void step_cursor(uint8_t* rdram, zirera_context* ctx, int32_t step) {
    int32_t cursor = get(rdram, menu_cursor);
    do {
        cursor += step;
        if (cursor < 0) cursor = row_count - 1;
        if (cursor >= row_count) cursor = 0;
    } while (row_locked(rdram, ctx, cursor));
    set(rdram, menu_cursor, static_cast<int16_t>(cursor));
}

void print_owner_label(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, graphics::select_font, menu_font);
    const int16_t owner = get(rdram, menu_owner_pad);
    if (owner >= 0) {
        call_with(rdram, ctx, graphics::draw_formatted_text, 20, 20, owner_label_colour, owner_label_format, owner + 1);
    }
    call_with(rdram, ctx, graphics::select_font, list_font);
}

// The three hidden codes with an effect beyond their flag bit.
void complete_code(uint8_t* rdram, zirera_context* ctx, int32_t code) {
    switch (code) {
    case 1: {
        if (get(rdram, match_flow::match_state, match_flow::match::game_state) != match_flow::state_play) break;
        const bool user_on[2] = {get(rdram, players::team_table.at(0), players::team::owning_user) != -1,
                                 get(rdram, players::team_table.at(1), players::team::owning_user) != -1};
        if (user_on[0] == user_on[1]) break;
        set(rdram, match_flow::match_state, match_flow::match::stoppage_time, 0.0f);
        if (get(rdram, match_flow::match_state, match_flow::match::period) < 3) {
            set(rdram, match_flow::match_state, match_flow::match::period, int16_t{3});
        }
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram, players::team_table.at(t), players::team::score, static_cast<int16_t>(user_on[t] ? 0 : 1));
        }
        break;
    }
    case 2:
        call_with(rdram, ctx, mode_screens::reload_league_data);
        set(rdram, trade_unlocked, static_cast<uint8_t>(get(rdram, trade_unlocked) ^ 1u));
        break;
    case 3: write_u32(rdram, fight_rules_word, read_u32(rdram, fight_rules_word) ^ 0x2000u); break;
    case 4: set(rdram, extra_team_groups, static_cast<uint8_t>(get(rdram, extra_team_groups) ^ 1u)); break;
    default: break;
    }
}

} // namespace

extern "C" {

// Shows or hides every player's HUD panel sprite by `fights_option`; players without a panel,
// or whose panel has no sprite, are skipped.
void func_8001B4A8(uint8_t* rdram, zirera_context* ctx) {
    const int8_t hidden = option_value(rdram, option::fights_option) == 0 ? 1 : 0;
    for (uint32_t t = 0; t < players::team_table.count; ++t) {
        for (uint32_t p = 0; p < players::players_per_team; ++p) {
            const uint32_t panel = get(rdram, players::player_at(t, p), players::player::user_marker);
            if (panel == 0) continue;
            const uint32_t s = get(rdram, panel, players::panel_record_sprite);
            if (s == 0) continue;
            set(rdram, s, sprite::hidden, hidden);
            call_with(rdram, ctx, graphics::apply_sprite, s);
        }
    }
}

// Row lock: 0 when the row may not change (the match's rules inside the pause, the rows the
// play style fixes, fights in a match mode), else 1.
void func_8001B544(uint8_t* rdram, zirera_context* ctx) {
    const int32_t row = arg_s32(ctx, 0);
    bool locked = get(rdram, pause_menu_mode) > 0 && row <= 4;
    if (option_value(rdram, option::play_style_option) == 1 && (row == 2 || row == 6)) locked = true;
    if (get(rdram, match_flow::match_state, match_flow::match::mode) != 0 && row == 5) locked = true;
    set_result(ctx, locked ? 0u : 1u);
}

// The hidden codes: the scale button with one scale selector cycles a player-part scale; with
// the code button held, a code selector picks a code and its eight presses complete it.
void func_8001B5DC(uint8_t* rdram, zirera_context* ctx) {
    const uint16_t pressed = get(rdram, menu_new_presses), held = get(rdram, menu_held_buttons);
    const auto& b = hidden_code_buttons;
    uint16_t flags = get(rdram, hidden_code_flags);
    if ((pressed & b.scale_button) != 0) {
        const uint16_t group = static_cast<uint16_t>(held & b.selector_group);
        if (group == b.scale_selectors[0]) {
            uint32_t v = ((flags >> 2) & 3u) + 1;
            if (v == 2) v = 0;
            else if (v == 3) v = 1;
            const float scales[3] = {1.0f, 0.5f, 1.5f};
            if (v < 3) set(rdram, game_options, option::player_part_scale_b, scales[v]);
            flags = static_cast<uint16_t>((flags & ~0x000Cu) | ((v & 3u) << 2));
        } else if (group == b.scale_selectors[1]) {
            const uint32_t v = ((flags & 3u) + 1) & 3u;
            set(rdram, game_options, option::player_part_scale_a, v < 3 ? 1.0f + 0.5f * static_cast<float>(v) : 0.5f);
            flags = static_cast<uint16_t>((flags & ~0x0003u) | v);
        } else if (group == b.scale_selectors[2]) {
            const uint32_t v = (((flags >> 4) & 3u) + 1) % 3;
            set(rdram, game_options, option::player_part_scale_c, v == 0 ? 1.0f : read_f32(rdram, scale_c_values[v - 1]));
            flags = static_cast<uint16_t>((flags & ~0x0030u) | (v << 4));
        }
        set(rdram, hidden_code_flags, flags);
    }
    if ((held & b.code_button) == 0) {
        set(rdram, hidden_code_id, int16_t{0});
        set(rdram, hidden_code_step, int16_t{0});
        return;
    }
    const int16_t code = get(rdram, hidden_code_id);
    if (code != 0) {
        if (pressed == 0) return;
        const int16_t step = get(rdram, hidden_code_step);
        const uint32_t expected = read_u16(rdram, rules_texts_and_sequences + 16u * static_cast<uint32_t>(code) + 2u * static_cast<uint32_t>(step));
        if (pressed != expected) {
            set(rdram, hidden_code_step, int16_t{0});
            set(rdram, hidden_code_id, int16_t{0});
            return;
        }
        set(rdram, hidden_code_step, static_cast<int16_t>(step + 1));
        if (step + 1 == static_cast<int16_t>(code_length)) {
            set(rdram, hidden_code_step, int16_t{0});
            set(rdram, hidden_code_flags, static_cast<uint16_t>(get(rdram, hidden_code_flags) ^ (0x20u << (code & 31))));
            complete_code(rdram, ctx, code);
            set(rdram, hidden_code_id, int16_t{0});
        }
        return;
    }
    for (int16_t n = 1; n <= 8; ++n) {
        if ((pressed & b.code_selectors[n - 1]) != 0) set(rdram, hidden_code_id, n);
    }
}

// Row colour: locked rows greyed, the cursor's row highlighted.
void func_8001BAF0(uint8_t* rdram, zirera_context* ctx) {
    const int32_t row = arg_s32(ctx, 0);
    uint32_t colour = colour_plain;
    if (row_locked(rdram, ctx, row)) colour = colour_locked;
    else if (row == get(rdram, menu_cursor)) colour = colour_highlight;
    set_result(ctx, colour);
}

// The value column of the fourteen rows, and the flag line of the hidden codes when any is set.
void func_8001BB34(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18 + flag_line_capacity);
    const int32_t x = get(rdram, menu_list_offset_x) + 160;
    const int32_t offset_y = get(rdram, menu_list_offset_y);
    for (int32_t row = 0; row < row_count; ++row) {
        uint32_t colour = colour_plain;
        if (row_locked(rdram, ctx, row)) colour = colour_locked;
        else if (row == get(rdram, menu_cursor)) colour = colour_highlight;
        const int32_t y = offset_y + 64 + 10 * row;
        auto text = [&](uint32_t string) { call_with(rdram, ctx, graphics::draw_text, x, y, colour, string); };
        auto table_text = [&](uint32_t table, int32_t index) { text(read_u32(rdram, table + 4u * static_cast<uint32_t>(index))); };
        switch (row) {
        case 0: text(play_style_texts[toggled_on(option_value(rdram, option::play_style_option))]); break;
        case 1: text(rink_size_texts[toggled_on(option_value(rdram, option::rink_size_option))]); break;
        case 2:
            call_with(rdram, ctx, graphics::draw_formatted_text, x, y, colour, skaters_format,
                      static_cast<int32_t>(option_value(rdram, option::skaters_per_side)));
            break;
        case 3: table_text(computer_level_texts, option_value(rdram, option::computer_level_option)); break;
        case 4: {
            const int32_t seconds = round_w(get(rdram, game_options, option::period_length));
            call_with(rdram, ctx, graphics::draw_formatted_text, x, y, colour, period_format, seconds / 60, seconds % 60);
            break;
        }
        case 5: text(fights_texts[toggled_on(option_value(rdram, option::fights_option))]); break;
        case 6: table_text(rules_texts_and_sequences, option_value(rdram, option::rules_option)); break;
        case 7: text(row7_texts[toggled_on(option_value(rdram, option::option_row7))]); break;
        case 8: text(row8_texts[toggled_on(read_u8(rdram, row8_flag(rdram)))]); break;
        case 9: text(row9_texts[toggled_on(option_value(rdram, option::option_row9))]); break;
        case 10: text(row10_texts[toggled_on(option_value(rdram, option::option_row10))]); break;
        case 11: text(row11_texts[toggled_on(option_value(rdram, option::option_row11))]); break;
        case 12: table_text(camera_view_names, get(rdram, camera_view_option)); break;
        case 13: table_text(camera_view_names, get(rdram, alt_camera_view_option)); break;
        default: break;
        }
    }
    const uint16_t flags = get(rdram, hidden_code_flags);
    if (flags == 0) return;
    // The line is built in a frame buffer; the texts are game data, so it is cut to the buffer.
    const uint32_t line = frame.local(0x18);
    uint32_t length = 0;
    auto append = [&](uint32_t string, uint32_t most) {
        for (uint32_t i = 0; i < most && length + 1 < flag_line_capacity; ++i) {
            const uint8_t c = read_u8(rdram, string + i);
            if (c == 0) break;
            write_u8(rdram, line + length++, c);
        }
        write_u8(rdram, line + length, 0);
    };
    append(flag_line_prefix, flag_line_prefix_size);
    for (uint32_t bit = 0; bit < 16; ++bit) append((flags >> bit) & 1u ? flag_set_text : flag_clear_text, flag_line_capacity);
    call_with(rdram, ctx, graphics::draw_text, get(rdram, menu_list_offset_x) + 48, offset_y + 214, colour_plain, line);
}

// One frame of the game options screen.
void func_8001C398(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, menu_list_offset_x, list_offset_x);
    set(rdram, menu_list_offset_y, list_offset_y);
    print_owner_label(rdram, ctx);

    const uint16_t state = get(rdram, save_screen_state);
    if (state == state_set_up) {
        set(rdram, hidden_code_id, int16_t{0});
        set(rdram, hidden_code_step, int16_t{0});
        set(rdram, menu_cursor, int16_t{0});
        set(rdram, save_screen_state, state_running);
        set(rdram, screen_countdown, menu_idle_seconds);
        int32_t cursor = 0;
        while (row_locked(rdram, ctx, cursor)) cursor = cursor == row_count - 1 ? 0 : cursor + 1;
        set(rdram, menu_cursor, static_cast<int16_t>(cursor));
        return;
    }
    if (state != state_running) return;

    call_with(rdram, ctx, draw_menu_list, labels, 4u * row_count, label_flags);
    call_with(rdram, ctx, draw_values);
    call_with(rdram, ctx, hidden_codes);

    const uint16_t pressed = get(rdram, menu_new_presses);
    if ((pressed & button_up) != 0) {
        call_with(rdram, ctx, audio::interface_event, event_cursor_up);
        step_cursor(rdram, ctx, -1);
    } else if ((pressed & button_down) != 0) {
        call_with(rdram, ctx, audio::interface_event, event_cursor_down);
        step_cursor(rdram, ctx, +1);
    }

    const int32_t row = get(rdram, menu_cursor);
    bool changed = false;
    if (pressed != 0) {
        set(rdram, screen_countdown, menu_idle_seconds);
        if ((pressed & (button_a | button_right)) != 0) {
            call_with(rdram, ctx, audio::event_with_argument, audio::event_option_changed, 0u, 0u);
            set(rdram, kernel::options_modified, uint16_t{1});
            change_row(rdram, ctx, row, +1);
            changed = true;
        }
    } else {
        set(rdram, screen_countdown, get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    }
    if (!changed) {
        if ((pressed & button_left) != 0) {
            call_with(rdram, ctx, audio::event_with_argument, audio::event_option_changed, 0u, 0u);
            set(rdram, kernel::options_modified, uint16_t{1});
            change_row(rdram, ctx, row, -1);
        } else if (((pressed & button_b) != 0 && (get(rdram, menu_held_buttons) & hidden_code_buttons.code_button) == 0) ||
                   (pressed & button_start) != 0 || get(rdram, screen_countdown) < 0.0f) {
            call_with(rdram, ctx, audio::interface_event, event_back);
            set(rdram, frontend_screen_id, screen_options_menu);
            set(rdram, save_screen_state, state_set_up);
        }
    }

    set_option(rdram, option::play_style_copy, option_value(rdram, option::play_style_option));
    set_option(rdram, option::skaters_copy, option_value(rdram, option::skaters_per_side));
    set_option(rdram, option::rules_copy, option_value(rdram, option::rules_option));
}

} // extern "C"
