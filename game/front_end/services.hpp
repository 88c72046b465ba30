// Services of the front end: the guest addresses of its routines that other subsystems call,
// the front-end globals (state, menu input, cursors, sprite pointers), the screen ids and
// button masks every screen uses, and (in the last section) the neighbours' addresses and
// layouts whose own services headers do not exist yet.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

namespace brelk::game::front_end {

// ---------------------------------------------------------------------------------------------
// Menu input (menu_input.cpp).
constexpr uint32_t gather_menu_input = 0x80018F20;  // func_80018F20 ()
constexpr uint32_t accepting_pad = 0x8001CD14;      // func_8001CD14 () -> pad 0-3 with A or START, or -1
constexpr uint32_t reset_menu_input = 0x80021EC0;   // func_80021EC0 ()

// Menu widgets (menu_widgets.cpp).
constexpr uint32_t draw_in_column = 0x80019044;      // func_80019044 (x, y, unused, string)
constexpr uint32_t place_menu_panel = 0x80019698;    // func_80019698 ()
constexpr uint32_t menu_item_colour = 0x80019A58;    // func_80019A58 (item) -> text colour 7 or 1
constexpr uint32_t draw_menu_list = 0x80019CF0;      // func_80019CF0 (string table, table bytes, flags)
constexpr uint32_t create_menu_panel = 0x80019F70;   // func_80019F70 ()
constexpr uint32_t update_help_bar = 0x8001D648;     // func_8001D648 (1 show and update, 0 remove)
constexpr uint32_t delete_viewer_label = 0x8001E560;  // func_8001E560 ()
constexpr uint32_t slide_viewer_label = 0x8001E588;  // func_8001E588 ()

// The screen dispatcher (screen_dispatcher.cpp).
constexpr uint32_t picture_ticker = 0x8001F474;      // func_8001F474 ()
constexpr uint32_t dispatch_screens = 0x80022EF4;    // func_80022EF4 (start screen id) -> 1 or the series result
constexpr uint32_t run_front_end = 0x80023920;       // func_80023920 (start screen id) -> last result
constexpr uint32_t reset_front_end = 0x80023954;     // func_80023954 ()

// The backdrop (backdrop.cpp): model dressing with inputs in callee-saved registers.
constexpr uint32_t dress_model_pictures = 0x80022BB8;  // func_80022BB8 (a0 slot, a1 model record; s5 team, s7 flag)
constexpr uint32_t dress_model = 0x80022E34;  // func_80022E34 (fp model record, s7 flag; caller sp+4 team, sp+8 slot)

// Screens run once per frame by the dispatcher; the ones of other files of the folder are
// reached through the function table.
constexpr uint32_t title_menu = 0x80021F48;          // func_80021F48 (): screen 5 (title_menu.cpp)
constexpr uint32_t intro_screen = 0x80022A68;        // func_80022A68 (): screen 0 (attract_screens.cpp)
constexpr uint32_t attract_page_a = 0x80022920;      // func_80022920 (): screen 1
constexpr uint32_t attract_title_card = 0x80022804;  // func_80022804 (): screen 2
constexpr uint32_t attract_page_b = 0x8001F67C;      // func_8001F67C (): screen 22
constexpr uint32_t data_menu = 0x80022594;           // func_80022594 (): screen 3
constexpr uint32_t series_menu = 0x80021BA0;         // func_80021BA0 () -> 1 or the series result: screen 6
constexpr uint32_t options_menu = 0x8001CD94;        // func_8001CD94 (): screen 7
constexpr uint32_t game_options_screen = 0x8001C398;  // func_8001C398 (): screen 8
constexpr uint32_t button_screen = 0x8001B0DC;       // func_8001B0DC (): screen 9
constexpr uint32_t player_trade_screen = 0x80021454;  // func_80021454 (): screen 10
constexpr uint32_t mode_menu = 0x80021210;           // func_80021210 (): screen 11
constexpr uint32_t sound_screen = 0x8001A0A0;        // func_8001A0A0 (): screen 12
constexpr uint32_t career_pages = 0x8001FCA0;        // func_8001FCA0 (): screen 13
constexpr uint32_t record_browser = 0x8001F7B8;      // func_8001F7B8 (): screen 14
constexpr uint32_t team_roster_screen = 0x8001E7B8;  // func_8001E7B8 (): screen 16
// The menu background of the pause menu's file, made by the dispatcher for the menu screens.
constexpr uint32_t create_menu_background = 0x80018DB4;  // func_80018DB4 ()

// ---------------------------------------------------------------------------------------------
// Screen ids (`frontend_screen_id`).
constexpr uint16_t screen_intro = 0;
constexpr uint16_t screen_attract_page_a = 1;
constexpr uint16_t screen_title_card = 2;
constexpr uint16_t screen_data_menu = 3;
constexpr uint16_t screen_title_menu = 5;
constexpr uint16_t screen_series_menu = 6;
constexpr uint16_t screen_options_menu = 7;
constexpr uint16_t screen_player_trade = 10;
constexpr uint16_t screen_mode_menu = 11;
constexpr uint16_t screen_career_pages = 13;
constexpr uint16_t screen_pak_save = 15;
constexpr uint16_t screen_team_roster = 16;
constexpr uint16_t screen_pak_load = 17;
constexpr uint16_t screen_attract_page_b = 22;
constexpr uint16_t screen_count = 23;  // ids of the per-screen tables
constexpr uint16_t screen_leave = 99;  // leave the front end

// Button words (N64 controller layout).
constexpr uint16_t button_a = 0x8000;
constexpr uint16_t button_b = 0x4000;
constexpr uint16_t button_z = 0x2000;
constexpr uint16_t button_start = 0x1000;
constexpr uint16_t button_up = 0x0800;
constexpr uint16_t button_down = 0x0400;
constexpr uint16_t button_left = 0x0200;
constexpr uint16_t button_right = 0x0100;
constexpr uint16_t buttons_accept = 0x9000;      // A or START
constexpr uint16_t buttons_any_choice = 0xD000;  // A, B or START
constexpr uint16_t buttons_back_or_start = 0x5000;
constexpr uint16_t buttons_up_down = 0x0C00;
constexpr uint16_t buttons_left_right = 0x0300;
constexpr uint16_t buttons_modifier = 0x603F;    // B, Z, L, R and the C buttons

// Interface sound events of the menus.
constexpr uint32_t event_refused = 60;
constexpr uint32_t event_accept = 61;
constexpr uint32_t event_back = 62;
constexpr uint32_t event_cursor_up = 63;
constexpr uint32_t event_cursor_down = 64;

// Text colour entries of the menus.
constexpr uint32_t colour_plain = 1;
constexpr uint32_t colour_help = 5;
constexpr uint32_t colour_marked = 6;
constexpr uint32_t colour_highlight = 7;

// A menu's idle time before it gives up, restarted by any new press.
constexpr float menu_idle_seconds = 180.0f;

// ---------------------------------------------------------------------------------------------
// Front-end state.
constexpr RecordArray sound_levels{0x800C71AC, 1, 4};
constexpr Global<int16_t> frontend_resume_flag{0x800C71B0};
constexpr Global<int16_t> frontend_intro_seen{0x800C71B2};
constexpr Global<uint16_t> frontend_screen_id{0x800C71B4};
constexpr Global<int16_t> frontend_last_screen{0x800C71B6};
constexpr Global<int16_t> menu_owner_pad{0x800C71B8};      // -1 all four pads
constexpr Global<uint16_t> menu_new_presses{0x800C71BA};
constexpr Global<uint16_t> menu_held_buttons{0x800C71BC};
constexpr Global<int16_t> frontend_exit_flag{0x800C71BE};
constexpr Global<uint16_t> save_screen_state{0x800C71C0};  // state of the running screen, 0 = set-up
constexpr Global<float> screen_countdown{0x800C71C4};
constexpr Global<int16_t> menu_next_screen{0x800C71C8};
constexpr RecordArray trade_team_fields{0x800C71CC, 2, 2};
constexpr Global<int16_t> trade_side{0x800C71D2};
constexpr Global<int16_t> menu_cursor{0x800C71D4};
constexpr Global<int16_t> trade_source_team{0x800C71D6};
constexpr RecordArray menu_cursor_stack{0x800C71D8, 2, 4};  // signed halves, one per menu level
constexpr Global<int8_t> menu_cursor_depth{0x800C71E0};
constexpr RecordArray help_bar_sprites{0x800C71E8, 4, 7};   // first word 0: no bar
constexpr Global<uint8_t> frontend_frame_flag{0x800C7204};
constexpr Global<uint8_t> pause_menu_state{0x800C7298};   // nonzero while the pause menu is open
constexpr Global<uint8_t> extra_team_groups{0x800C7205};
constexpr Global<uint8_t> trade_unlocked{0x800C7206};
constexpr Global<int32_t> help_bar_offset{0x800C7208};
constexpr RecordArray title_sprites{0x800C7210, 4, 12};
constexpr Global<uint32_t> panel_picture{0x800C7250};
constexpr RecordArray asset_mark_positions{0x800C7254, 4, 4};  // asset-heap bottoms
constexpr RecordArray asset_mark_counts{0x800C7264, 4, 4};     // resource-directory counts
constexpr RecordArray menu_backdrop_sprites{0x800C7274, 4, 2};
constexpr RecordArray menu_panel_sprites{0x800C727C, 4, 5};   // fill, top, left, bottom, right edge
constexpr RecordArray pause_item_sprites{0x800C7280, 4, 5};   // the pause menu's items
constexpr uint32_t viewer_label_sprite = pause_item_sprites.base + 4 * 2;  // item 2: the replay viewer's label
constexpr Global<int16_t> menu_panel_left{0x800C72A2};
constexpr Global<int16_t> menu_panel_top{0x800C72A4};
constexpr Global<int16_t> menu_panel_right{0x800C72A6};
constexpr Global<int16_t> menu_panel_bottom{0x800C72A8};
constexpr Global<uint32_t> roster_team{0x800C72C8};
constexpr Global<int16_t> title_logo_team{0x800C72D4};
constexpr Global<int32_t> ticker_next_picture{0x800C72D8};
constexpr Global<int32_t> ticker_sprite_count{0x800C72DC};
constexpr RecordArray ticker_sprites{0x800C72E0, 4, 4};
// Offsets added to menu lists, set per screen (game data words the front end rewrites).
constexpr Global<int16_t> menu_list_offset_x{0x800A3CBC};
constexpr Global<int16_t> menu_list_offset_y{0x800A3CC0};

// `frontend_frame_flag` values.
constexpr uint8_t frame_normal = 0;
constexpr uint8_t frame_set_up = 1;      // no render, no frame end
constexpr uint8_t frame_skip_end = 2;    // skip the next frame end once

// The backdrop's display-object handles of its one or two player models, filled by the
// announcing callback of the scene entries; -1 = none.
constexpr Global<int16_t> backdrop_model_index{0x800C7142};  // last record filled, -1 none
constexpr RecordArray backdrop_models{0x800C7148, 12, 2};
namespace backdrop_model {
constexpr Field<int16_t> uniform{0x0};
constexpr Field<int16_t> numbered_picture{0x2};
constexpr Field<int16_t> team_picture{0x4};
constexpr Field<int16_t> tens_digit{0x6};
constexpr Field<int16_t> units_digit{0x8};
constexpr Field<int16_t> single_digit{0xA};
} // namespace backdrop_model

// backdrop.cpp: rebuilds the backdrop scene of a screen id (the dispatcher's per-screen build).
void build_backdrop(uint8_t* rdram, zirera_context* ctx, uint32_t screen);

// =============================================================================================
// Neighbours whose folders do not exist yet: their addresses and record layouts, kept here in
// the one place until each subsystem's own services header holds them; they move there then.

} // namespace brelk::game::front_end

// Game graphics: the camera.
namespace brelk::game::graphics {
constexpr uint32_t orbit_camera = 0x80018B48;       // func_80018B48 (record, record, 0)
} // namespace brelk::game::graphics

// Game match flow: frames, clocks, users and the match-state record.
namespace brelk::game::match_flow {
constexpr uint32_t render_frame = 0x80047A30;       // func_80047A30 (marker flag)
constexpr uint32_t end_frame = 0x80047B00;          // func_80047B00 ()
constexpr uint32_t activate_user = 0x8000F560;      // func_8000F560 (user 0-3, -1 none)
constexpr uint32_t join_in_check = 0x8000FE20;      // func_8000FE20 () -> highest user state
// Named once, in the simulation's header, until it moves here.
using simulation::match_flow::match_state;
namespace match {
constexpr Field<int16_t> state{0x00};
constexpr Field<int16_t> mode{0x22};
constexpr Field<uint8_t> quick_start{0x24};      // skip sign-in and team selection
constexpr Field<uint8_t> back_to_attract{0x25};
} // namespace match
} // namespace brelk::game::match_flow

namespace brelk::game::front_end {

// The neighbours above as the front end names them.
namespace graphics = ::brelk::game::graphics;
namespace match_flow = ::brelk::game::match_flow;

// Game audio: interface events, music commands and named scene entries.
namespace audio {
constexpr uint32_t interface_event = 0x80013C4C;    // func_80013C4C (event)
constexpr uint32_t announcer_phrase = 0x800136D8;   // func_800136D8 ()
constexpr uint32_t clear_announcer_timers = 0x80010F5C;  // func_80010F5C ()
constexpr uint32_t start_named_entry = 0x800721A8;  // func_800721A8 (entry name, parameter)
constexpr uint32_t stop_song = 0x80073D8C;          // func_80073D8C ()
constexpr uint32_t music_command = 0x80073DCC;      // func_80073DCC (high half, low half)
constexpr uint32_t start_song = 0x80073DF4;         // func_80073DF4 (song)
} // namespace audio

// Game players: the model nodes of a screen.
namespace players {
constexpr uint32_t reset_model_nodes = 0x8000F3CC;  // func_8000F3CC ()
} // namespace players

} // namespace brelk::game::front_end
