// The three menus under the title menu: the series menu (a season, ladder or playoffs through the
// series driver, or a saved series continued), the mode menu (a game in one of three match
// modes) and the data menu (trades, careers, records and the pak screens).
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace users = brelk::game::simulation;

namespace {

constexpr uint16_t state_set_up = 0, state_running = 1;
constexpr uint32_t list_flags = 1;

// A menu: its item texts, how many, and its music at set-up.
struct Menu {
    uint32_t items;
    uint32_t count;
    uint32_t song;
};
constexpr uint32_t series_items = 0x800A3B64;
constexpr uint32_t series_item_count = 6;  // the last, continuing from a pak, only with a pak
constexpr uint32_t series_song = 15;
constexpr Menu mode_menu_data{0x800A3B40, 3, 4};
constexpr Menu data_menu_data{0x800A3BD8, 5, 10};
// The data menu's target screen per item (game data).
constexpr uint32_t data_targets = 0x800A3BEC;
// The series kind of each item of the series menu.
constexpr int32_t series_kinds[series_item_count] = {3, 1, 2, 4, -1, -2};
constexpr uint16_t back_buttons_of_mode_menu = button_b | button_start;

void event(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, audio::interface_event, id); }

void set_up(uint8_t* rdram, zirera_context* ctx, uint32_t song) {
    call_with(rdram, ctx, create_menu_panel);
    set(rdram, save_screen_state, state_running);
    set(rdram, screen_countdown, menu_idle_seconds);
    call_with(rdram, ctx, audio::music_command, song, -1);
}

// The step every menu frame shares: the list and panel, the cursor with wrap-around over n items,
// the idle countdown. Returns the new presses.
uint16_t common_step(uint8_t* rdram, zirera_context* ctx, uint32_t items, uint32_t n) {
    call_with(rdram, ctx, draw_menu_list, items, 4 * n, list_flags);
    call_with(rdram, ctx, place_menu_panel);
    const uint16_t presses = get(rdram, menu_new_presses);
    if (presses == 0) set(rdram, screen_countdown, get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    const int16_t last = static_cast<int16_t>(n - 1);
    if ((presses & button_up) != 0) {
        event(rdram, ctx, event_cursor_up);
        const int16_t cursor = get(rdram, menu_cursor);
        set(rdram, menu_cursor, static_cast<int16_t>(cursor <= 0 ? last : cursor - 1));
    }
    if ((presses & button_down) != 0) {
        event(rdram, ctx, event_cursor_down);
        const int16_t cursor = get(rdram, menu_cursor);
        set(rdram, menu_cursor, static_cast<int16_t>(cursor >= last ? 0 : cursor + 1));
    }
    if (presses != 0) set(rdram, screen_countdown, menu_idle_seconds);
    return presses;
}

void back_to_title(uint8_t* rdram, zirera_context* ctx) {
    event(rdram, ctx, event_back);
    set(rdram, save_screen_state, state_set_up);
    set(rdram, frontend_screen_id, screen_title_menu);
}

void activate_accepting_user(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, match_flow::activate_user, call_with(rdram, ctx, accepting_pad));
}

// The item of a cursor that may have been left outside the list by another screen.
uint32_t item_of(const uint8_t* rdram, uint32_t n) {
    const int16_t cursor = get(rdram, menu_cursor);
    return cursor < 0 || static_cast<uint32_t>(cursor) >= n ? 0u : static_cast<uint32_t>(cursor);
}

} // namespace

extern "C" {

// The series menu (screen 6): A or START runs the series of the cursor's item inside this frame;
// the screen's result is the series driver's, 1 when none ran.
void func_80021BA0(uint8_t* rdram, zirera_context* ctx) {
    const bool pak = get(rdram, kernel::pak_port_count) != 0;
    const uint32_t n = pak ? series_item_count : series_item_count - 1;
    if (get(rdram, save_screen_state) == state_set_up) {
        set_up(rdram, ctx, series_song);
        set(rdram, menu_cursor, static_cast<int16_t>(pak ? series_item_count - 1 : 0));
        set_result(ctx, 1u);
        return;
    }
    uint32_t result = 1;
    const uint16_t presses = common_step(rdram, ctx, series_items, n);
    if (get(rdram, screen_countdown) < 0.0f || (presses & button_b) != 0) {
        back_to_title(rdram, ctx);
    } else if ((presses & (button_a | button_start)) != 0) {
        for (uint32_t u = 0; u < users::user_table.count; ++u) set(rdram, users::user_table.at(u), users::user_record::state, int8_t{0});
        set(rdram, players::team_table.at(0), players::team::owning_user, int8_t{-1});
        set(rdram, players::team_table.at(1), players::team::owning_user, int8_t{-1});
        activate_accepting_user(rdram, ctx);
        event(rdram, ctx, event_accept);
        call_with(rdram, ctx, match_flow::end_frame);
        result = call_with(rdram, ctx, run_series, static_cast<uint32_t>(series_kinds[item_of(rdram, n)]));
        set(rdram, frontend_frame_flag, frame_skip_end);
        set(rdram, frontend_screen_id, screen_leave);
        if (result != 0) set(rdram, match_flow::match_state, match_flow::match::back_to_attract, uint8_t{1});
    }
    set_result(ctx, result);
}

// The mode menu (screen 11): A starts a game in match mode 1-3; B, START or the idle time go back.
void func_80021210(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, save_screen_state) == state_set_up) {
        set_up(rdram, ctx, mode_menu_data.song);
        set(rdram, menu_cursor, int16_t{0});
    }
    const uint16_t presses = common_step(rdram, ctx, mode_menu_data.items, mode_menu_data.count);
    if ((presses & button_a) != 0) {
        event(rdram, ctx, event_accept);
        activate_accepting_user(rdram, ctx);
        call_with(rdram, ctx, delete_menu_panel_sprites);
        for (uint32_t k = 0; k < menu_backdrop_sprites.count; ++k) {
            const uint32_t sprite = read_u32(rdram, menu_backdrop_sprites.at(k));
            if (sprite == 0) continue;
            call_with(rdram, ctx, graphics::delete_sprite_chain, sprite);
            write_u32(rdram, menu_backdrop_sprites.at(k), 0);
        }
        set(rdram, match_flow::match_state, match_flow::match::mode,
            static_cast<int16_t>(item_of(rdram, mode_menu_data.count) + 1));
        set(rdram, frontend_screen_id, screen_leave);
        set(rdram, save_screen_state, state_set_up);
    } else if (get(rdram, screen_countdown) < 0.0f || (presses & back_buttons_of_mode_menu) != 0) {
        back_to_title(rdram, ctx);
    }
}

// The data menu (screen 3): A opens the item's screen (the pak screens on the pressing pad's
// port) and keeps the cursor for the way back; B, START or the idle time go back.
void func_80022594(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, save_screen_state) == state_set_up) {
        set_up(rdram, ctx, data_menu_data.song);
        const int8_t depth = get(rdram, menu_cursor_depth);
        if (depth >= 2) {
            set(rdram, menu_cursor, static_cast<int16_t>(read_u16(rdram, menu_cursor_stack.at(1))));
            set(rdram, menu_cursor_depth, static_cast<int8_t>(depth - 1));
        } else {
            set(rdram, menu_cursor, int16_t{0});
        }
    }
    const uint16_t presses = common_step(rdram, ctx, data_menu_data.items, data_menu_data.count);
    if ((presses & button_a) != 0) {
        event(rdram, ctx, event_accept);
        const uint8_t target = read_u8(rdram, data_targets + item_of(rdram, data_menu_data.count));
        set(rdram, frontend_screen_id, static_cast<uint16_t>(target));
        if (target == screen_pak_save || target == screen_pak_load) {
            set(rdram, kernel::pak_screen_port, static_cast<uint8_t>(call_with(rdram, ctx, accepting_pad)));
        }
        const int8_t depth = get(rdram, menu_cursor_depth);
        write_u16(rdram, menu_cursor_stack.base + 2u * static_cast<uint32_t>(static_cast<int32_t>(depth)),
                  static_cast<uint16_t>(get(rdram, menu_cursor)));
        set(rdram, menu_cursor_depth, static_cast<int8_t>(depth + 1));
        set(rdram, save_screen_state, state_set_up);
    } else if ((presses & (button_b | button_start)) != 0 || get(rdram, screen_countdown) < 0.0f) {
        back_to_title(rdram, ctx);
    }
}

} // extern "C"
