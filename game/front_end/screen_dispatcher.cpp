// The front-end screen dispatcher: the frame loop that every front-end screen runs in, with its
// asset preparation, per-screen backdrop and fixed sprites; the entry that runs it until it is
// done; the reset of the front-end globals at the start of the main loop; and the Z-button
// picture ticker of the menu screens.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;

namespace {

// The ticker: image-name pointers of its pictures, where a group starts and how far it scrolls.
constexpr uint32_t ticker_picture_names = 0x800A40F4;
constexpr int16_t ticker_start_x = 320;
constexpr int16_t ticker_spacing = 64;
constexpr int16_t ticker_y = 180;
constexpr int16_t ticker_step = 2;
constexpr int16_t ticker_gone_x = -64;

// Assets of the front end: the common asset, the sound-name tables, the asset of the intro
// screens, and the swappable assets loaded at the four marks.
constexpr uint32_t common_asset = 18;
constexpr uint32_t first_sound_table = 8;
constexpr uint32_t last_sound_table = 14;
constexpr uint32_t intro_asset = 26;
constexpr uint32_t mark_assets_first = 27;
constexpr uint32_t mark_assets_second[] = {28, 1, 7};
constexpr uint32_t mark_assets_third = 57;
constexpr uint32_t mark_assets_fourth = 97;
constexpr uint32_t pak_screen_asset = 7;

// Fixed sprites: the intro screen's five pictures and the title card's two-picture chain.
constexpr RecordArray intro_picture_names{0x800AC51C, 8, 5};
constexpr int16_t intro_picture_x[5] = {96, 28, 30, 100, 200};
constexpr int16_t intro_picture_y[5] = {11, 53, 132, 132, 126};
constexpr uint32_t title_card_chain = 0x800A4324;
constexpr uint32_t title_card_chain_length = 2;

constexpr uint32_t help_bar_show = 1;
constexpr uint32_t menu_font = 8;

// Default settings the main loop starts with.
constexpr uint8_t default_sound_levels[4] = {7, 8, 7, 5};

void set_list_offsets(uint8_t* rdram, int16_t x, int16_t y) {
    set(rdram, menu_list_offset_x, x);
    set(rdram, menu_list_offset_y, y);
}

std::atomic<bool> routineless_screen_logged{false};

// Runs the routine of a screen id once, with the offsets and the prologue the id takes; returns
// the routine's v0 (the series menu's result).
uint32_t run_screen(uint8_t* rdram, zirera_context* ctx, uint32_t screen) {
    auto with_ticker = [&](uint32_t routine) {
        call_with(rdram, ctx, picture_ticker);
        return call_with(rdram, ctx, routine);
    };
    switch (screen) {
    case 0: return call_with(rdram, ctx, intro_screen);
    case 1: return call_with(rdram, ctx, attract_page_a);
    case 2: return call_with(rdram, ctx, attract_title_card);
    case 3: return with_ticker(data_menu);
    case 5: return call_with(rdram, ctx, title_menu);
    case 6:
        set_list_offsets(rdram, 72, -6);
        return call_with(rdram, ctx, series_menu);
    case 7:
        set_list_offsets(rdram, -56, 12);
        return with_ticker(options_menu);
    case 8: return with_ticker(game_options_screen);
    case 9: return call_with(rdram, ctx, button_screen);
    case 10: return call_with(rdram, ctx, player_trade_screen);
    case 11:
        set_list_offsets(rdram, 98, -24);
        return with_ticker(mode_menu);
    case 12:
        set_list_offsets(rdram, 118, 20);
        return with_ticker(sound_screen);
    case 13: return call_with(rdram, ctx, career_pages);
    case 14: return call_with(rdram, ctx, record_browser);
    case 15: return call_with(rdram, ctx, kernel::pak_save_screen);
    case 16: return with_ticker(team_roster_screen);
    case 17: return call_with(rdram, ctx, kernel::pak_data_screen);
    case 22: return call_with(rdram, ctx, attract_page_b);
    default:
        // Ids 4, 18-21 and 23 on have no routine: their frames show the backdrop alone.
        if (!routineless_screen_logged.exchange(true)) {
            std::fprintf(stderr, "Front-end screen %u has no routine; its frames show the backdrop alone\n", screen);
        }
        return 0;
    }
}

// Loads an asset recording, first, where it goes on the asset heap and how many resource
// directories there are, at one of the four marks.
void mark_and_load(uint8_t* rdram, zirera_context* ctx, uint32_t mark, std::initializer_list<uint32_t> assets) {
    write_u32(rdram, asset_mark_positions.at(mark), call_with(rdram, ctx, kernel::get_asset_heap_bottom));
    write_u32(rdram, asset_mark_counts.at(mark), static_cast<uint32_t>(get(rdram, kernel::directory_count)));
    for (uint32_t asset : assets) call_with(rdram, ctx, kernel::load_asset, asset, 0u);
}

// The fixed sprites of a screen.
void create_fixed_sprites(uint8_t* rdram, zirera_context* ctx, uint32_t screen) {
    if (screen == screen_intro) {
        for (uint32_t k = 0; k < intro_picture_names.count; ++k) {
            call_with(rdram, ctx, graphics::create_sprite, intro_picture_names.at(k),
                      static_cast<int32_t>(intro_picture_x[k]), static_cast<int32_t>(intro_picture_y[k]));
        }
    } else if (screen == screen_title_card) {
        call_with(rdram, ctx, graphics::create_sprite_chain, 0u, 0u, title_card_chain, title_card_chain_length);
    } else if (screen != screen_attract_page_a && screen != screen_attract_page_b) {
        call_with(rdram, ctx, create_menu_background);
    }
}

} // namespace

extern "C" {

// The Z-button picture ticker of the menu screens: scrolls the group on screen to the left and
// deletes it once its last picture has left; a Z press with no group on screen starts the next
// group (pictures 0-3 one by one, 4-13 in pairs, 14-17 together, then over again).
void func_8001F474(uint8_t* rdram, zirera_context* ctx) {
    for (int32_t i = 0; i < get(rdram, ticker_sprite_count); ++i) {
        const int32_t count = get(rdram, ticker_sprite_count);
        const uint32_t s = read_u32(rdram, ticker_sprites.at(static_cast<uint32_t>(i)));
        const int16_t x = static_cast<int16_t>(get(rdram, s, sprite::x) - ticker_step);
        set(rdram, s, sprite::x, x);
        call_with(rdram, ctx, graphics::apply_sprite, s);
        if (x > ticker_gone_x) continue;
        call_with(rdram, ctx, graphics::hide_sprite, s);
        if (i + 1 == count) {
            for (int32_t j = 0; j < count; ++j) {
                call_with(rdram, ctx, graphics::delete_sprite_chain, read_u32(rdram, ticker_sprites.at(static_cast<uint32_t>(j))));
            }
            set(rdram, ticker_sprite_count, 0);
        }
    }
    if ((get(rdram, menu_new_presses) & button_z) == 0 || get(rdram, ticker_sprite_count) != 0) return;
    int32_t next = get(rdram, ticker_next_picture);
    const int32_t group = next < 4 ? 1 : next < 14 ? 2 : 4;
    // A picture the pool could not make is left out of the group.
    uint32_t made = 0;
    for (int32_t k = 0; k < group; ++k) {
        const uint32_t name = read_u32(rdram, ticker_picture_names + 4 * static_cast<uint32_t>(next));
        const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, name,
                                     static_cast<int32_t>(ticker_start_x + ticker_spacing * k), static_cast<int32_t>(ticker_y));
        set(rdram, ticker_next_picture, ++next);
        if (s == 0) continue;
        write_u32(rdram, ticker_sprites.at(made++), s);
        const uint32_t item = graphics::screen_sprite_items.at(get(rdram, s, sprite::item));
        set(rdram, item, graphics::sprite_item::flags,
            static_cast<uint8_t>(get(rdram, item, graphics::sprite_item::flags) | graphics::item_mirrored));
    }
    set(rdram, ticker_sprite_count, static_cast<int32_t>(made));
    if (group == 4) set(rdram, ticker_next_picture, 0);
}

// The front end's frame loop: prepares the assets, builds the backdrop and fixed sprites of the
// current screen, then runs frames calling the screen's routine once each, until a screen
// leaves (id 99), the exit flag is set or the id changes (then the next screen is built).
void func_80022EF4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t start = arg_u32(ctx, 0) & 0xFFFF;
    GuestFrame frame(rdram, ctx, 0x28);
    bool finished = false;
    uint32_t result = 1;
    if (get(rdram, frontend_resume_flag) == 0) {
        for (uint32_t level = 0; level < menu_cursor_stack.count; ++level) write_u16(rdram, menu_cursor_stack.at(level), 0xFFFF);
        set(rdram, menu_cursor_depth, 0);
        set(rdram, frontend_screen_id, static_cast<uint16_t>(start));
    } else {
        set(rdram, frontend_screen_id, static_cast<uint16_t>(get(rdram, frontend_last_screen)));
        set(rdram, frontend_resume_flag, 0);
    }
    set(rdram, frontend_frame_flag, frame_normal);
    set(rdram, save_screen_state, 0);
    set(rdram, frontend_exit_flag, 0);

    call_with(rdram, ctx, kernel::free_assets, 0u, 0u);
    call_with(rdram, ctx, kernel::load_asset, common_asset, 0u);
    for (uint32_t table = first_sound_table; table <= last_sound_table; ++table) {
        call_with(rdram, ctx, kernel::load_asset, table, -1);
    }
    const uint32_t first_screen = get(rdram, frontend_screen_id);
    if (first_screen == screen_intro || first_screen == screen_title_card || start == screen_attract_page_a) {
        call_with(rdram, ctx, kernel::load_asset, intro_asset, 0u);
    } else {
        mark_and_load(rdram, ctx, 0, {mark_assets_first});
        mark_and_load(rdram, ctx, 1, {mark_assets_second[0], mark_assets_second[1], mark_assets_second[2]});
        mark_and_load(rdram, ctx, 2, {mark_assets_third});
        mark_and_load(rdram, ctx, 3, {mark_assets_fourth});
    }
    if (get(rdram, frontend_exit_flag) != 0) {
        set_result(ctx, result);
        return;
    }

    for (;;) {
        set_list_offsets(rdram, 0, 0);
        build_backdrop(rdram, ctx, get(rdram, frontend_screen_id));
        create_fixed_sprites(rdram, ctx, get(rdram, frontend_screen_id));
        call_with(rdram, ctx, reset_menu_input);
        set(rdram, frontend_frame_flag, frame_set_up);
        write_u32(rdram, help_bar_sprites.at(0), 0);
        call_with(rdram, ctx, kernel::flush_input, 0u);

        if (!finished && get(rdram, frontend_exit_flag) == 0) {
            bool changed = false;
            do {
                set(rdram, frontend_last_screen, static_cast<int16_t>(get(rdram, frontend_screen_id)));
                call_with(rdram, ctx, match_flow::check_clock_limit);
                if (get(rdram, frontend_frame_flag) == frame_set_up) {
                    set(rdram, frontend_frame_flag, frame_skip_end);
                } else {
                    call_with(rdram, ctx, match_flow::render_frame, 0u);
                }
                call_with(rdram, ctx, gather_menu_input);
                call_with(rdram, ctx, update_help_bar, help_bar_show);
                call_with(rdram, ctx, graphics::select_font, menu_font);
                const uint32_t screen = get(rdram, frontend_screen_id);
                const uint32_t routine_result = run_screen(rdram, ctx, screen);
                if (screen == screen_attract_page_a && get(rdram, frontend_screen_id) != screen_attract_page_a &&
                    get(rdram, kernel::pak_manager_ports) != 0) {
                    // The pak start-up left ports for the save screen: it runs before the front end returns.
                    set(rdram, frontend_exit_flag, 0);
                    set(rdram, frontend_screen_id, screen_pak_save);
                    call_with(rdram, ctx, kernel::load_asset, pak_screen_asset, 0u);
                    set(rdram, frontend_intro_seen, 1);
                }
                if (screen == screen_series_menu) result = routine_result;
                if (get(rdram, frontend_screen_id) == screen_leave) finished = true;
                if (get(rdram, frontend_frame_flag) == frame_skip_end) {
                    set(rdram, frontend_frame_flag, frame_normal);
                } else {
                    call_with(rdram, ctx, match_flow::end_frame);
                }
                changed = get(rdram, frontend_screen_id) != screen;
            } while (!finished && get(rdram, frontend_exit_flag) == 0 && !changed);
        }
        if (finished || get(rdram, frontend_exit_flag) != 0) break;
    }
    set_result(ctx, result);
}

// Runs the front end from a screen id until the dispatcher reports it done (after a series it
// starts again from the same id).
void func_80023920(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t start = arg_u32(ctx, 0) & 0xFFFF;
    uint32_t result;
    do {
        result = call_with(rdram, ctx, dispatch_screens, start);
    } while (result == 0);
    set_result(ctx, result);
}

// Resets the front-end globals at the start of the main loop: match mode 0, no resume, intro not
// seen, stick dead zones on, the default sound levels, no extra teams and no trades.
void func_80023954(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    set(rdram, match_flow::match_state, match_flow::match::mode, 0);
    set(rdram, frontend_resume_flag, 0);
    set(rdram, frontend_intro_seen, 0);
    for (uint32_t port = 0; port < 4; ++port) write_u8(rdram, kernel::pad_stick_modes + port, 1);
    for (uint32_t k = 0; k < sound_levels.count; ++k) write_u8(rdram, sound_levels.at(k), default_sound_levels[k]);
    set(rdram, extra_team_groups, 0);
    set(rdram, trade_unlocked, 0);
}

} // extern "C"
