// The sound screen (screen 12): a sound test that plays any sound effect or song by number,
// and the four sound levels 0-10 that the game's sound code reads when a sound or song starts.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;

namespace {

constexpr uint32_t labels = 0x800A3BF4;
constexpr uint32_t row_count = 7;
constexpr uint32_t label_flags = 3;
constexpr uint32_t menu_font = 8;
constexpr uint32_t owner_label_format = 0x800AC244;
constexpr uint32_t owner_label_colour = 17;

// Value formats of rows 0, 1 and 3-6, the caption of row 2 and the template whose end the
// panel reaches to.
constexpr uint32_t sound_format = 0x800AC224;
constexpr uint32_t song_format = 0x800AC228;
constexpr uint32_t caption_text = 0x800AC22C;
constexpr uint32_t level_formats[4] = {0x800AC230, 0x800AC234, 0x800AC238, 0x800AC23C};
constexpr uint32_t width_template = 0x800AC240;

// The sound test: the numbers chosen, the ones started last (-1 none) and the hold counters.
constexpr Global<int16_t> sound_number = menu_next_screen;
constexpr Global<int16_t> song_number = menu_second_value;
constexpr Global<int16_t> right_hold_count{0x800C729A};
constexpr Global<int16_t> left_hold_count{0x800C729C};
constexpr Global<int16_t> last_sound{0x800C729E};
constexpr Global<int16_t> last_song{0x800C72A0};
constexpr int16_t sound_count = 260, song_count = 25;
constexpr int32_t level_most = 10;

// Rows: the two test rows, the caption the cursor never rests on, the four levels.
constexpr int16_t row_sound = 0, row_song = 1, row_caption = 2, row_music_level = 5, last_row = 6;
// The value A gives each level (row 3 + k), and takes back to 0 when it already holds it.
constexpr uint8_t level_reset_values[4] = {7, 8, 7, 5};

constexpr uint16_t state_set_up = 0, state_running = 1;

// The routines of the screen, called by address as the game does.
constexpr uint32_t right_repeat = 0x80019958;
constexpr uint32_t left_repeat = 0x800199D8;
constexpr uint32_t draw_values = 0x80019A7C;

void event(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, audio::interface_event, id); }

uint32_t level_at(int32_t row) { return sound_levels.at(static_cast<uint32_t>(row - 3)); }

// The hold repeat of one pad button: a step on the 30th, 40th, 45th and 50th consulted frame
// held, then on every second one.
bool hold_repeat(uint8_t* rdram, Global<int16_t> counter, uint16_t button) {
    int16_t count = (get(rdram, menu_held_buttons) & button) != 0 ? static_cast<int16_t>(get(rdram, counter) + 1) : 0;
    bool step = count == 30 || count == 40 || count == 45;
    if (count == 50) {
        step = true;
        count = 48;
    }
    set(rdram, counter, count);
    return step;
}

// One level step with its wrap: 0 to 10 down, 10 to 0 up; the music level is applied at once.
void step_level(uint8_t* rdram, zirera_context* ctx, int32_t row, int32_t step) {
    int32_t level = read_u8(rdram, level_at(row)) + step;
    if (level < 0) level = level_most;
    if (level > level_most) level = 0;
    write_u8(rdram, level_at(row), static_cast<uint8_t>(level));
    if (row == row_music_level) call_with(rdram, ctx, audio::apply_music_level);
}

void step_value(uint8_t* rdram, zirera_context* ctx, int32_t row, int32_t step) {
    if (row == row_sound) {
        int32_t n = get(rdram, sound_number) + step;
        if (n < 0) n = sound_count - 1;
        if (n >= sound_count) n = 0;
        set(rdram, sound_number, static_cast<int16_t>(n));
        return;
    }
    event(rdram, ctx, step < 0 ? event_cursor_down : event_cursor_up);
    if (row == row_song) {
        int32_t n = get(rdram, song_number) + step;
        if (n < 0) n = song_count - 1;
        if (n >= song_count) n = 0;
        set(rdram, song_number, static_cast<int16_t>(n));
    } else if (row > row_caption) {
        step_level(rdram, ctx, row, step);
    }
}

// A on a row: test the sound or song, or switch a level between off and its usual value.
void accept(uint8_t* rdram, zirera_context* ctx, int32_t row) {
    if (row == row_sound) {
        const int16_t last = get(rdram, last_sound), number = get(rdram, sound_number);
        if (last != -1 && last != number) call_with(rdram, ctx, audio::queue_effect_stop, static_cast<int32_t>(last));
        call_with(rdram, ctx, audio::queue_effect, static_cast<int32_t>(number));
        set(rdram, last_sound, number);
        return;
    }
    if (row == row_song) {
        if (get(rdram, last_song) != -1) call_with(rdram, ctx, audio::stop_song);
        call_with(rdram, ctx, audio::start_song, static_cast<int32_t>(get(rdram, song_number)));
        set(rdram, last_song, get(rdram, song_number));
        return;
    }
    event(rdram, ctx, event_accept);
    if (row == row_caption) return;
    const uint8_t usual = level_reset_values[row - 3];
    const bool on = read_u8(rdram, level_at(row)) == usual;
    write_u8(rdram, level_at(row), on ? 0 : usual);
    if (row == row_music_level) {
        if (on) {
            call_with(rdram, ctx, audio::stop_song);
        } else if (get(rdram, last_song) != -1) {
            call_with(rdram, ctx, audio::start_song, static_cast<int32_t>(get(rdram, last_song)));
        }
    }
}

} // namespace

extern "C" {

// Hold repeat of pad right: 1 when a repeat step is due.
void func_80019958(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, hold_repeat(rdram, right_hold_count, button_right) ? 1u : 0u); }

// Hold repeat of pad left: 1 when a repeat step is due.
void func_800199D8(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, hold_repeat(rdram, left_hold_count, button_left) ? 1u : 0u); }

// The value column: the two test numbers, the caption and the four levels; the panel is widened
// to the end of the width template placed at the column.
void func_80019A7C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    const int32_t x0 = get(rdram, menu_list_offset_x), y0 = get(rdram, menu_list_offset_y);
    const int32_t x = x0 + 156;
    const int16_t cursor = get(rdram, menu_cursor);
    auto colour = [&](int16_t row) { return row == cursor ? colour_highlight : colour_plain; };
    call_with(rdram, ctx, graphics::draw_formatted_text, x, y0 + 64, colour(row_sound), sound_format,
              static_cast<int32_t>(get(rdram, sound_number)));
    call_with(rdram, ctx, graphics::draw_formatted_text, x, y0 + 80, colour(row_song), song_format,
              static_cast<int32_t>(get(rdram, song_number)));
    call_with(rdram, ctx, graphics::draw_text, x, y0 + 100, colour_plain, caption_text);
    for (int16_t k = 0; k < 4; ++k) {
        call_with(rdram, ctx, graphics::draw_formatted_text, x, y0 + 112 + 16 * k, colour(static_cast<int16_t>(3 + k)),
                  level_formats[k], static_cast<uint32_t>(read_u8(rdram, sound_levels.at(static_cast<uint32_t>(k)))));
    }
    const int32_t centred = static_cast<int32_t>(call_with(rdram, ctx, graphics::centred_text_x, width_template));
    set(rdram, menu_panel_right, static_cast<int16_t>(x0 + 474 - 2 * centred));
}

// One frame of the sound screen.
void func_8001A0A0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, graphics::select_font, menu_font);
    const int16_t owner = get(rdram, menu_owner_pad);
    if (owner >= 0) {
        call_with(rdram, ctx, graphics::draw_formatted_text, 20, 20, owner_label_colour, owner_label_format, owner + 1);
    }
    const uint16_t state = get(rdram, save_screen_state);
    if (state == state_set_up) {
        set(rdram, last_sound, int16_t{-1});
        set(rdram, last_song, int16_t{-1});
        call_with(rdram, ctx, create_menu_panel);
        set(rdram, save_screen_state, state_running);
        set(rdram, screen_countdown, menu_idle_seconds);
        call_with(rdram, ctx, audio::stop_song);
        set(rdram, menu_cursor, int16_t{0});
        set(rdram, sound_number, int16_t{0});
        set(rdram, song_number, int16_t{0});
    } else if (state != state_running) {
        return;
    }

    call_with(rdram, ctx, draw_menu_list, labels, 4 * row_count, label_flags);
    call_with(rdram, ctx, draw_values);
    call_with(rdram, ctx, place_menu_panel);

    const uint16_t pressed = get(rdram, menu_new_presses);
    if ((pressed & button_up) != 0) {
        event(rdram, ctx, event_cursor_up);
        int16_t cursor = static_cast<int16_t>(get(rdram, menu_cursor) - 1);
        if (cursor < 0) cursor = last_row;
        if (cursor == row_caption) cursor = row_song;
        set(rdram, menu_cursor, cursor);
    } else if ((pressed & button_down) != 0) {
        event(rdram, ctx, event_cursor_down);
        int16_t cursor = static_cast<int16_t>(get(rdram, menu_cursor) + 1);
        if (cursor > last_row) cursor = 0;
        if (cursor == row_caption) cursor = row_caption + 1;
        set(rdram, menu_cursor, cursor);
    }
    if (pressed == 0) {
        set(rdram, screen_countdown, get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    } else {
        set(rdram, screen_countdown, menu_idle_seconds);
    }

    const int16_t row = get(rdram, menu_cursor);
    if ((pressed & button_a) != 0) {
        accept(rdram, ctx, row);
    } else if ((pressed & button_left) != 0 || call_with(rdram, ctx, left_repeat) != 0) {
        step_value(rdram, ctx, row, -1);
    } else if ((pressed & button_right) != 0 || call_with(rdram, ctx, right_repeat) != 0) {
        step_value(rdram, ctx, row, +1);
    } else if ((pressed & buttons_back_or_start) != 0 || get(rdram, screen_countdown) < 0.0f) {
        if (get(rdram, last_sound) != -1) call_with(rdram, ctx, audio::queue_effect_stop, static_cast<int32_t>(get(rdram, last_sound)));
        call_with(rdram, ctx, audio::stop_song);
        event(rdram, ctx, event_back);
        set(rdram, frontend_screen_id, screen_options_menu);
        set(rdram, save_screen_state, state_set_up);
    }
}

} // extern "C"
