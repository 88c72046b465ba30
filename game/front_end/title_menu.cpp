// The title menu (screen 5): two title pictures, a band of pictures scrolling right and a band
// of team logos scrolling left over a five-item menu; it starts a game, opens the series, mode,
// data or option menu, or goes back to the attract sequence.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "brelk/game/printing.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;
namespace league = brelk::game::mode_screens;

namespace {

constexpr uint32_t menu_items = 0x800A3B4C;  // five string pointers
constexpr uint32_t item_count = 5;
constexpr uint32_t last_item = item_count - 1;
constexpr uint32_t list_flags = 1;           // the cursor's item highlighted

// The two title pictures (image names), each drawn at three quarters of full alpha.
constexpr uint32_t first_title_name = 0x800ABF3C;
constexpr uint32_t second_title_name = 0x800ABF40;
constexpr uint8_t title_alpha = 0xC0;

// The band of four pieces scrolling right (image-name pointers) and the six team logos
// scrolling left, whose names are a team's short name put through one of two formats.
constexpr uint32_t band_piece_names = 0x800A3F90;
constexpr uint32_t band_pieces = 4;
constexpr uint32_t first_band_piece = 2;
constexpr int16_t band_first_x = -46, band_spacing = 92, band_y = 170, band_wrap_x = 322;
constexpr uint32_t logo_count = 6;
constexpr uint32_t first_logo = 6;
constexpr int16_t logo_first_x = -48, logo_spacing = 62, logo_y = 16, logo_gone_x = -50, logo_renewed_x = 322;
constexpr uint32_t logo_format_first = 0x800ABF44;
constexpr uint32_t logo_format_renewed = 0x800ABF48;
constexpr int16_t band_step = 2;

// The frame: a logo name and the argument list of its format.
constexpr uint32_t frame_size = 0x48;
constexpr uint32_t name_offset = 0x18;
constexpr uint32_t name_size = 32;
constexpr uint32_t arguments_offset = 0x38;

// The title music, and the states of the screen.
constexpr uint32_t title_song = 6;
constexpr uint16_t state_set_up = 0, state_running = 1, state_leaving = 2;

// Where each item leads when A chooses it.
constexpr int16_t screen_for_item[item_count] = {screen_leave, screen_series_menu, screen_mode_menu, screen_data_menu,
                                                 screen_options_menu};

uint32_t title_sprite(const uint8_t* rdram, uint32_t k) { return read_u32(rdram, title_sprites.at(k)); }

// A team logo's image name, formatted into the frame's buffer.
uint32_t logo_name(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, uint32_t format, uint32_t team) {
    const uint32_t name = frame.local(name_offset), arguments = frame.local(arguments_offset);
    write_u32(rdram, arguments, league::league_team_at(rdram, team) + league::league_team::short_name);
    format_guest_text(rdram, ctx, name, name_size, format, arguments);
    return name;
}

uint32_t create(uint8_t* rdram, zirera_context* ctx, uint32_t name, int32_t x, int32_t y) {
    return call_with(rdram, ctx, graphics::create_sprite, name, x, y);
}

void activate_accepting_user(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t pad = call_with(rdram, ctx, accepting_pad);
    call_with(rdram, ctx, match_flow::activate_user, pad);
}

void event(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, audio::interface_event, id); }

// The set-up: panel, music, idle time, the cursor saved at level 0, the title pictures and
// the two bands.
void set_up(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame) {
    call_with(rdram, ctx, create_menu_panel);
    set(rdram, save_screen_state, state_running);
    call_with(rdram, ctx, audio::music_command, title_song, -1);
    set(rdram, screen_countdown, menu_idle_seconds);
    if (get(rdram, menu_cursor_depth) >= 1) {
        set(rdram, menu_cursor, static_cast<int16_t>(read_u16(rdram, menu_cursor_stack.at(0))));
        set(rdram, menu_cursor_depth, static_cast<int8_t>(get(rdram, menu_cursor_depth) - 1));
    } else {
        set(rdram, menu_cursor, 0);
    }
    const struct {
        uint32_t name;
        int32_t x, y;
    } titles[2] = {{first_title_name, 0, 91}, {second_title_name, 224, 116}};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t s = create(rdram, ctx, titles[k].name, titles[k].x, titles[k].y);
        write_u32(rdram, title_sprites.at(k), s);
        if (s == 0) continue;
        set(rdram, s, sprite::alpha, title_alpha);
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }
    for (uint32_t k = 0; k < band_pieces; ++k) {
        const uint32_t name = read_u32(rdram, band_piece_names + 4 * k);
        write_u32(rdram, title_sprites.at(first_band_piece + k),
                  create(rdram, ctx, name, band_first_x + band_spacing * static_cast<int32_t>(k), band_y));
    }
    for (uint32_t k = 0; k < logo_count; ++k) {
        const uint32_t name = logo_name(rdram, ctx, frame, logo_format_first, k);
        write_u32(rdram, title_sprites.at(first_logo + k),
                  create(rdram, ctx, name, logo_first_x + logo_spacing * static_cast<int32_t>(k), logo_y));
    }
    set(rdram, title_logo_team, static_cast<int16_t>(logo_count - 1));
    call_with(rdram, ctx, reset_menu_input);
}

// One step of the two bands; a logo that leaves at the left comes back at the right with the
// next team (26 teams, in order).
void scroll_bands(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame) {
    for (uint32_t k = 0; k < band_pieces; ++k) {
        const uint32_t s = title_sprite(rdram, first_band_piece + k);
        if (s == 0) continue;
        int16_t x = static_cast<int16_t>(get(rdram, s, sprite::x) + band_step);
        if (x >= band_wrap_x) x = band_first_x;
        set(rdram, s, sprite::x, x);
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }
    for (uint32_t k = 0; k < logo_count; ++k) {
        const uint32_t s = title_sprite(rdram, first_logo + k);
        if (s == 0) continue;
        int16_t x = static_cast<int16_t>(get(rdram, s, sprite::x) - band_step);
        if (x <= logo_gone_x) {
            int16_t team = static_cast<int16_t>(get(rdram, title_logo_team) + 1);
            if (team >= static_cast<int16_t>(league::ordinary_team_count)) team = 0;
            set(rdram, title_logo_team, team);
            const uint32_t name = logo_name(rdram, ctx, frame, logo_format_renewed, static_cast<uint32_t>(team));
            call_with(rdram, ctx, graphics::set_sprite_image, s, name, 1u);
            x = logo_renewed_x;
        }
        set(rdram, s, sprite::x, x);
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }
}

} // namespace

extern "C" {

// The title menu, once per frame: set-up on its first call, then the bands, the list and panel,
// the cursor, the idle time, and the choice (START starts a game, A opens the item, B or the
// idle time goes back to the attract sequence).
void func_80021F48(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    if (get(rdram, save_screen_state) == state_set_up) set_up(rdram, ctx, frame);
    if (get(rdram, save_screen_state) != state_running) return;

    scroll_bands(rdram, ctx, frame);
    call_with(rdram, ctx, draw_menu_list, menu_items, 4 * item_count, list_flags);
    call_with(rdram, ctx, place_menu_panel);
    const uint16_t presses = get(rdram, menu_new_presses);
    if ((presses & button_up) != 0) {
        event(rdram, ctx, event_cursor_up);
        int16_t cursor = static_cast<int16_t>(get(rdram, menu_cursor) - 1);
        if (cursor < 0) cursor = last_item;
        set(rdram, menu_cursor, cursor);
    }
    if ((presses & button_down) != 0) {
        event(rdram, ctx, event_cursor_down);
        int16_t cursor = static_cast<int16_t>(get(rdram, menu_cursor) + 1);
        if (cursor > static_cast<int16_t>(last_item)) cursor = 0;
        set(rdram, menu_cursor, cursor);
    }
    if (presses == 0) {
        set(rdram, screen_countdown, get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    } else {
        set(rdram, screen_countdown, menu_idle_seconds);
    }

    const int16_t cursor = get(rdram, menu_cursor);
    if ((presses & button_start) != 0) {
        if (cursor == 1) {
            set(rdram, menu_next_screen, static_cast<int16_t>(screen_series_menu));
        } else {
            set(rdram, menu_next_screen, static_cast<int16_t>(screen_leave));
            if ((get(rdram, menu_held_buttons) & buttons_modifier) != 0) {
                set(rdram, match_flow::match_state, match_flow::match::quick_start, 1);
            }
            set(rdram, match_flow::match_state, match_flow::match::state, 0);
        }
        activate_accepting_user(rdram, ctx);
        set(rdram, save_screen_state, state_leaving);
        call_with(rdram, ctx, audio::stop_song);
    } else if ((presses & button_a) == 0) {
        if ((presses & button_b) != 0 || get(rdram, screen_countdown) < 0.0f) {
            event(rdram, ctx, event_back);
            set(rdram, match_flow::match_state, match_flow::match::back_to_attract, 1);
            set(rdram, frontend_exit_flag, 1);
            set(rdram, menu_next_screen, static_cast<int16_t>(screen_leave));
            set(rdram, save_screen_state, state_leaving);
        }
    } else {
        if (cursor == 0) set(rdram, match_flow::match_state, match_flow::match::state, 0);
        if (cursor >= 0 && cursor < static_cast<int16_t>(item_count)) {
            set(rdram, menu_next_screen, screen_for_item[cursor]);
            if (cursor <= 2) activate_accepting_user(rdram, ctx);
        }
        set(rdram, save_screen_state, state_leaving);
        call_with(rdram, ctx, audio::stop_song);
    }

    if (get(rdram, save_screen_state) == state_leaving) {
        event(rdram, ctx, event_accept);
        set(rdram, frontend_screen_id, static_cast<uint16_t>(get(rdram, menu_next_screen)));
        const int8_t depth = get(rdram, menu_cursor_depth);
        write_u16(rdram, menu_cursor_stack.base + 2u * static_cast<uint32_t>(static_cast<int32_t>(depth)),
                  static_cast<uint16_t>(get(rdram, menu_cursor)));
        set(rdram, menu_cursor_depth, static_cast<int8_t>(depth + 1));
        set(rdram, save_screen_state, state_set_up);
    }
}

} // extern "C"
