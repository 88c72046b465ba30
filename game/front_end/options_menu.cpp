// The options menu (screen 7): a short list leading to the game options, the button
// configuration and the sound screen; inside the pause two more items switch flags of the
// pausing user's team on the spot.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;

namespace {

constexpr uint32_t menu_font = 8;
constexpr uint32_t owner_label_format = 0x800ABF4C;
constexpr uint32_t owner_label_colour = 17;

// The two lists: three items in the front end, five in the pause (items 3 and 4 rewritten
// every frame with the on/off texts of the two team flags).
constexpr uint32_t front_end_items = 0x800A3BB4;
constexpr uint32_t front_end_item_count = 3;
constexpr uint32_t pause_items = 0x800A3BC0;
constexpr uint32_t pause_item_count = 5;
constexpr uint32_t flag_a_item = 3, flag_b_item = 4;
constexpr uint32_t flag_a_texts[2] = {0x800ABF6C, 0x800ABF58};  // clear, set
constexpr uint32_t flag_b_texts[2] = {0x800ABF94, 0x800ABF80};
// Bit 0 makes the list highlight the cursor's item. With the other bits clear, the texts are
// centred and 16 pixels apart: three items start at 8 * ((30 - 6) >> 1) = 96, five at 80, before
// the list offsets are added.
constexpr uint32_t list_flags = 1;
// The screen each of items 0-2 leads to.
constexpr uint32_t item_targets = 0x800A3BD4;

constexpr uint32_t options_song = 9;
constexpr uint16_t state_set_up = 0, state_running = 1;

void event(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, audio::interface_event, id); }

// Yields the guest address of the flag byte for the pausing team, not its value, so callers can
// both read and write through it.
uint32_t team_flag(uint32_t pair, const uint8_t* rdram) { return game_option_team_byte(pair, options_team_index(rdram)); }

} // namespace

extern "C" {

// One frame of the options menu.
void func_8001CD94(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, graphics::select_font, menu_font);
    const int16_t owner = get(rdram, menu_owner_pad);
    // An owner of -1 means any pad drives the menu, so no label is drawn. Ports count from 0 and
    // the label from 1: port 2 shows as 3.
    if (owner >= 0) {
        call_with(rdram, ctx, graphics::draw_formatted_text, 20, 20, owner_label_colour, owner_label_format, owner + 1);
    }

    const uint16_t state = get(rdram, save_screen_state);
    // Set-up runs once per visit and falls through, so the list is drawn and input is handled in
    // the same frame. Both ways out of the screen put the state back to set-up for whichever
    // screen reads it next.
    if (state == state_set_up) {
        call_with(rdram, ctx, create_menu_panel);
        set(rdram, save_screen_state, state_running);
        set(rdram, screen_countdown, menu_idle_seconds);
        call_with(rdram, ctx, audio::music_command, options_song, -1);
        // A depth of 2 or more means a screen opened from here has returned: its item is taken
        // back from slot 1 and one level is popped. Accepting item 2 at depth 1 stores 2 in slot 1
        // and makes the depth 2; the next set-up restores cursor 2 and depth 1.
        const int8_t depth = get(rdram, menu_cursor_depth);
        if (depth >= 2) {
            set(rdram, menu_cursor, static_cast<int16_t>(read_u16(rdram, menu_cursor_stack.at(1))));
            set(rdram, menu_cursor_depth, static_cast<int8_t>(depth - 1));
        } else {
            set(rdram, menu_cursor, 0);
        }
    } else if (state != state_running) {
        return;
    }

    const bool paused = get(rdram, pause_flag) != 0;
    const int16_t last_item = static_cast<int16_t>((paused ? pause_item_count : front_end_item_count) - 1);
    if (!paused) {
        call_with(rdram, ctx, draw_menu_list, front_end_items, 4 * front_end_item_count, list_flags);
    } else {
        // The text pointers must be written before the list is drawn, because the list reads its
        // strings from this table.
        write_u32(rdram, pause_items + 4 * flag_a_item, flag_a_texts[read_u8(rdram, team_flag(game_option::pause_team_flag_a, rdram)) != 0]);
        write_u32(rdram, pause_items + 4 * flag_b_item, flag_b_texts[read_u8(rdram, team_flag(game_option::pause_team_flag_b, rdram)) != 0]);
        call_with(rdram, ctx, draw_menu_list, pause_items, 4 * pause_item_count, list_flags);
    }
    // Must follow the list, which records the text box that the panel is laid around.
    call_with(rdram, ctx, place_menu_panel);

    const uint16_t presses = get(rdram, menu_new_presses);
    // The cursor wraps at both ends. Up and down pressed in the same frame cancel out: from 0 in
    // the pause it goes to 4, then back to 0.
    if ((presses & button_up) != 0) {
        event(rdram, ctx, event_cursor_up);
        int16_t cursor = static_cast<int16_t>(get(rdram, menu_cursor) - 1);
        if (cursor < 0) cursor = last_item;
        set(rdram, menu_cursor, cursor);
    }
    if ((presses & button_down) != 0) {
        event(rdram, ctx, event_cursor_down);
        int16_t cursor = static_cast<int16_t>(get(rdram, menu_cursor) + 1);
        if (cursor > last_item) cursor = 0;
        set(rdram, menu_cursor, cursor);
    }
    // Only new presses restart the idle countdown; a button kept held does not.
    if (presses == 0) {
        set(rdram, screen_countdown, get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    } else {
        set(rdram, screen_countdown, menu_idle_seconds);
    }

    // Read again after the moves, so A pressed together with a direction acts on the item just
    // reached.
    const int16_t cursor = get(rdram, menu_cursor);
    if ((presses & button_a) != 0) {
        event(rdram, ctx, event_accept);
        if (paused && (cursor == flag_a_item || cursor == flag_b_item)) {
            const uint32_t flag = team_flag(cursor == flag_a_item ? game_option::pause_team_flag_a : game_option::pause_team_flag_b, rdram);
            // Flips the flag in place and stays on this screen. The list is already drawn, so the
            // new text appears next frame.
            write_u8(rdram, flag, static_cast<uint8_t>(read_u8(rdram, flag) ^ 1u));
            return;
        }
        const uint8_t target = read_u8(rdram, item_targets + static_cast<uint32_t>(cursor));
        // Screen 9 also needs to know which pad pressed accept, passed on through
        // menu_next_screen.
        if (target == 9) {
            set(rdram, frontend_screen_id, uint16_t{9});
            set(rdram, menu_next_screen, static_cast<int16_t>(call_with(rdram, ctx, accepting_pad)));
        } else {
            set(rdram, frontend_screen_id, target);
        }
        const int8_t depth = get(rdram, menu_cursor_depth);
        // The slot is picked by the current depth, so the cursor is stored before the depth goes
        // up.
        write_u16(rdram, menu_cursor_stack.base + 2u * static_cast<uint32_t>(static_cast<int32_t>(depth)), static_cast<uint16_t>(cursor));
        set(rdram, menu_cursor_depth, static_cast<int8_t>(depth + 1));
        set(rdram, save_screen_state, state_set_up);
    } else if ((presses & buttons_back_or_start) != 0 || get(rdram, screen_countdown) < 0.0f) {
        // Reached by a back press or an expired countdown, but not in a frame where A was pressed,
        // since A is tested first. The cursor stack is left as it is.
        event(rdram, ctx, event_back);
        set(rdram, frontend_screen_id, screen_title_menu);
        set(rdram, save_screen_state, state_set_up);
    }
}

} // extern "C"
