// Services of the front end: the guest addresses of its routines that other subsystems call,
// the front-end globals (state, menu input, cursors, sprite pointers), the screen ids and
// button masks every screen uses, and (in the last section) the neighbours' addresses and
// layouts whose own services headers do not exist yet.
#pragma once
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"
#include "kernel/services.hpp"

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
using ::brelk::game::audio::sound_levels;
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
constexpr Global<int16_t> menu_second_value{0x800C71D0};  // the sound screen's song, the button screen's edit flag
constexpr Global<int16_t> trade_source_team{0x800C71D6};
constexpr RecordArray menu_cursor_stack{0x800C71D8, 2, 4};  // signed halves, one per menu level
constexpr Global<int8_t> menu_cursor_depth{0x800C71E0};
constexpr RecordArray help_bar_sprites{0x800C71E8, 4, 7};   // first word 0: no bar
constexpr Global<uint8_t> frontend_frame_flag{0x800C7204};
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
constexpr Global<uint32_t> roster_logo_sprite{0x800C72AC};
constexpr RecordArray roster_card_sprites{0x800C72B0, 4, 6};
constexpr Global<uint32_t> roster_team{0x800C72C8};
constexpr Global<int32_t> roster_page{0x800C72CC};
constexpr Global<int32_t> roster_next_page{0x800C72D0};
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

// ---------------------------------------------------------------------------------------------
// The game options record: the rules and presentation choices of a game, edited by the
// game-options screen and the pause, read by the match code and kept in the pak file header.
// 16-bit fields are signed halves.
constexpr uint32_t game_options = 0x800EA044;
namespace game_option {
constexpr Field<int16_t> play_style_copy{0x00};  // the user copies the attract sequence restores
constexpr Field<int16_t> skaters_copy{0x02};
constexpr Field<int16_t> rules_copy{0x04};
constexpr Field<int16_t> play_style_option{0x06};  // 0-1; 1 forces 3 skaters and rules 0
constexpr Field<int16_t> rink_size_option{0x08};   // 0 small, 1 large
constexpr Field<int16_t> skaters_per_side{0x0A};   // 3-5
constexpr Field<int16_t> computer_level_option{0x0C};  // 0-4
constexpr Field<int16_t> period_length_option{0x10};   // 0-3
constexpr Field<float> period_length{0x14};            // seconds, from the period-length table
constexpr Field<int16_t> fights_option{0x18};          // 0-1
constexpr Field<int16_t> rules_option{0x1A};           // 0-2
constexpr Field<int16_t> option_row7{0x1C};
constexpr uint32_t option_row8_team = 0x1E;  // one byte per team index
constexpr Field<int16_t> option_row9{0x20};
constexpr Field<int16_t> option_row10{0x22};
constexpr Field<int16_t> option_row11{0x24};
constexpr uint32_t pause_team_flag_b = 0x26;  // one byte per team index
constexpr uint32_t pause_team_flag_a = 0x28;  // one byte per team index
constexpr Field<float> player_part_scale_a{0x2C};
constexpr Field<float> player_part_scale_b{0x30};
constexpr Field<float> player_part_scale_c{0x34};
} // namespace game_option
// The byte of team index `team` of a per-team pair of the record.
constexpr uint32_t game_option_team_byte(uint32_t pair, uint32_t team) { return game_options + pair + team; }

// Period length: float [play style][length option] of a 2 x 4 table of game data.
constexpr uint32_t period_length_table = 0x800A6FD0;
inline uint32_t period_length_entry(int32_t play_style, int32_t length_option) {
    return period_length_table + static_cast<uint32_t>(16 * play_style + 4 * length_option);
}
inline void recompute_period_length(uint8_t* rdram) {
    const int32_t style = get(rdram, game_options, game_option::play_style_option);
    const int32_t length = get(rdram, game_options, game_option::period_length_option);
    set(rdram, game_options, game_option::period_length, read_f32(rdram, period_length_entry(style, length)));
}

// The camera views: the one in use, the two chosen ones with their routines, and per view its
// camera routine and name.
constexpr uint32_t camera_view_count = 7;
using ::brelk::game::graphics::camera_view;
constexpr Global<int16_t> camera_view_option{0x800A39BC};
constexpr Global<int16_t> alt_camera_view_option{0x800A39C0};
using ::brelk::game::graphics::camera_view_routine;
constexpr Global<uint32_t> alt_camera_view_routine{0x800A39C8};
constexpr RecordArray camera_view_routines{::brelk::game::graphics::camera_view_routines, 4, camera_view_count};
constexpr RecordArray camera_view_names{0x800A39E8, 4, camera_view_count};

// ---------------------------------------------------------------------------------------------
// The pause (pause_menu.cpp): opened and driven by the frame end, closed by it or by the replay.
constexpr uint32_t close_pause_menu = 0x80018E74;    // func_80018E74 (keep item 2's sprite)
constexpr uint32_t delete_menu_panel_sprites = 0x800195F4;  // func_800195F4 ()
constexpr uint32_t open_pause_menu = 0x8001D438;     // func_8001D438 (item 0-4)
constexpr uint32_t pause_driver = 0x8001DA24;        // func_8001DA24 (): once per paused frame
constexpr Global<uint8_t> pause_flag{0x800CA398};    // 0, or 1 + the pausing user
constexpr Global<uint8_t> pausing_user{0x800A5B70};  // 1 + the user in the replay, 0 none
constexpr Global<int8_t> pause_menu_mode{0x800C7298};  // 0 list, 1-4 an option screen, -1 back to the list
constexpr Global<uint8_t> paused_camera_update{0x800A5B74};
// The team index the per-team options belong to: users 0 and 1 give 0, users 2 and 3 (and no
// pausing user at all) give 1.
inline uint32_t options_team_index(const uint8_t* rdram) {
    return (static_cast<uint32_t>(static_cast<int32_t>(get(rdram, pause_flag)) - 1) & 2u) >> 1;
}

// The option screens' shared globals.
constexpr Global<uint16_t> hidden_code_flags{0x800A3FC0};
constexpr RecordArray user_settings_changed{0x800C9FA4, 1, 4};  // a byte per pad

// ---------------------------------------------------------------------------------------------
// Series data and shared formatting (series_data.cpp).
constexpr uint32_t draw_clipped_string = 0x80077CA0;  // func_80077CA0 (string, x, y) -> x after the last character
constexpr uint32_t format_team_name = 0x80077D6C;     // func_80077D6C (team id, buffer)
constexpr uint32_t series_random_byte = 0x80079A90;   // func_80079A90 () -> 0-255
constexpr uint32_t series_random_below = 0x80079B04;  // func_80079B04 (n) -> 0 to n - 1
constexpr uint32_t clear_series_block = 0x80079D50;   // func_80079D50 ()
constexpr uint32_t seed_series_random = 0x8007CFEC;   // func_8007CFEC (16-bit seed)
constexpr uint32_t clear_default_series_block = 0x8007D520;  // func_8007D520 ()
// The team name table (a text pointer per team id) and the two formats wrapping ids 14 and 15.
constexpr RecordArray team_name_texts{0x800A3C24, 4, 30};
constexpr RecordArray team_name_wrappers{0x800B6000, 4, 2};
constexpr uint32_t first_wrapped_team = 14;
constexpr uint32_t series_block_size = 64;
constexpr uint32_t series_default_block = ::brelk::game::players::default_team_data;
constexpr Global<uint16_t> series_user{0x8012B5E4};
constexpr RecordArray series_rng{0x8012B6B0, 1, 2};  // byte 0 high, byte 1 low
// The series block of the team the series user plays.
inline uint32_t current_series_block(const uint8_t* rdram) {
    const uint32_t user = simulation::user_table.at(get(rdram, series_user));
    const int8_t side = get(rdram, user, simulation::user_record::team);
    return get(rdram, players::team_table.at(static_cast<uint32_t>(static_cast<int32_t>(side))),
               mode_screens::team_choice::series_block);
}

// ---------------------------------------------------------------------------------------------
// Series schedule, simulation and standings (series_league.cpp).
constexpr uint32_t playoff_opponent = 0x80077E04;   // func_80077E04 (team id) -> its opponent in the round
constexpr uint32_t rank_teams = 0x8007AA1C;         // func_8007AA1C (division, both of the group, word list)
constexpr uint32_t simulate_game = 0x8007B1F4;      // func_8007B1F4 (home team id, visiting team id)
constexpr uint32_t simulate_other_games = 0x8007B460;  // func_8007B460 ()
constexpr uint32_t playoff_home_ice = 0x8007BAFC;   // func_8007BAFC (team id) -> 1 at home in its next game
constexpr uint32_t after_game_update = 0x8007BBE8;  // func_8007BBE8 () -> -1 over, 1 season over with playoffs, 0
constexpr uint32_t set_up_next_game = 0x8007CA7C;   // func_8007CA7C ()
constexpr uint32_t record_user_game = 0x8007DE4C;   // func_8007DE4C ()

// The series working area.
constexpr Global<uint8_t> series_user_slot{0x8012B5E6};
constexpr uint32_t playoff_bracket = 0x8012B5E8;  // 16 team ids: group 0, then group 1
constexpr uint32_t division_order = 0x8012B5F8;   // 26 team ids
constexpr Global<uint8_t> series_title_flag{0x8012B612};
constexpr Global<uint8_t> day_game_count{0x8012B613};
constexpr Global<uint16_t> schedule_cursor{0x8012B614};
constexpr Global<uint16_t> day_start{0x8012B616};
constexpr Global<uint16_t> sim_cursor{0x8012B618};
constexpr RecordArray team_standings{0x8012B620, 3, 26};  // wins, losses, ties
constexpr RecordArray day_scores{0x8012B670, 2, 13};      // first team's goals, second team's
constexpr Global<int32_t> series_end_kind{0x8012B6B8};
constexpr Global<int32_t> series_end_detail{0x8012B6BC};
constexpr RecordArray series_pair{0x8012B700, 1, 2};
// Game data: the schedule stream, the team ids in division order and each division's start.
constexpr uint32_t schedule_stream = 0x800A70E0;
constexpr uint32_t division_ordered_teams = ::brelk::game::players::code_decoding_table;
constexpr uint32_t division_starts = 0x800A7A20;
// Schedule stream markers.
constexpr int8_t schedule_day_end = -2;
constexpr int8_t short_season_end = -98;
constexpr int8_t long_season_end = -99;
// SeriesBlock fields of the league engine (the first bytes hold the results, two bits a game).
namespace series_block_field {
constexpr uint32_t bracket = 0x18;  // 16 team ids
constexpr Field<uint8_t> kind{0x28};
constexpr Field<uint8_t> round{0x2A};
constexpr Field<uint8_t> stage_wins{0x2B};
constexpr Field<int8_t> opponent{0x2C};
constexpr Field<uint8_t> wins_in_a_row{0x2D};
constexpr Field<uint8_t> games_without_win{0x2E};
constexpr Field<uint8_t> won{0x2F};
constexpr Field<uint8_t> lost{0x30};
constexpr Field<uint8_t> tied{0x31};
constexpr Field<uint16_t> goals{0x32};
constexpr Field<uint16_t> assists{0x34};
constexpr Field<int16_t> goal_difference{0x36};
constexpr Field<uint16_t> seed{0x38};
constexpr Field<uint8_t> playoff_won{0x3A};
constexpr Field<uint8_t> playoff_lost{0x3B};  // bit 7 also the title celebration
constexpr Field<uint8_t> round_won{0x3C};
constexpr Field<uint8_t> round_lost{0x3D};
} // namespace series_block_field

// ---------------------------------------------------------------------------------------------
// The series driver (series_driver.cpp), run by the series menu.
constexpr uint32_t end_replay_when_caught_up = 0x80078FB0;  // func_80078FB0 ()
constexpr uint32_t run_series = 0x8007D54C;  // func_8007D54C (kind 1-4, -1 code, -2 pak) -> 0 sign-in left, 1
// The after-game screens and the end presentation. The screens return at once while the series
// replays; the presentation runs whenever the after-game update chose one. The bracket is in
// series_bracket.cpp, the season screens in season_screens.cpp, the presentation in series_end.cpp.
constexpr uint32_t series_end_presentation = 0x80077FB4;  // func_80077FB4 (end kind, detail)
constexpr uint32_t draw_pair_lines = 0x80079488;          // func_80079488 (column x, y of the pair's second line)
constexpr uint32_t bracket_screen = 0x800795A8;           // func_800795A8 ()
constexpr uint32_t fill_calendar_cells = 0x80079DD4;      // func_80079DD4 (pass 0/1, first week, logo sprites, cell sprites)
constexpr uint32_t calendar_screen = 0x8007A48C;          // func_8007A48C () -> 1 confirmed, 0 back
constexpr uint32_t standings_screen = 0x8007AC40;         // func_8007AC40 () -> 1 confirmed, 0 back
constexpr uint32_t day_results_screen = 0x8007B648;       // func_8007B648 () -> 1 confirmed, 0 back

// ---------------------------------------------------------------------------------------------
// Series start, saving and replay (series_start.cpp).
constexpr uint32_t save_series_screen = 0x800790E8;    // func_800790E8 (nonzero when the series has ended)
constexpr uint32_t build_division_order = 0x80079BBC;  // func_80079BBC ()
constexpr uint32_t replay_stored_result = 0x8007C6AC;  // func_8007C6AC ()
constexpr uint32_t set_replay_target = 0x8007CCE4;     // func_8007CCE4 (SeriesBlock)
constexpr uint32_t reset_series_tables = 0x8007CE64;   // func_8007CE64 ()
constexpr uint32_t continue_series = 0x8007D008;       // func_8007D008 ()
constexpr uint32_t start_series_block = 0x8007D24C;    // func_8007D24C ()
constexpr uint32_t reseed_series = 0x8007D450;         // func_8007D450 ()
constexpr Global<uint16_t> series_replay{0x8012B5E0};       // 1 while stored results are replayed
constexpr Global<uint16_t> series_replay_game{0x8012B5E2};  // the next stored result to replay
constexpr uint32_t series_replay_target = 0x8012B6C0;       // the saved block the replay catches up with
// Game data: the playoff round titles (a text pointer per round, also the pak data screen's cup
// labels), the default playoff bracket (16 team ids) and the limit of the unused re-seed.
constexpr uint32_t playoff_round_titles = 0x800A3448;
constexpr uint32_t default_bracket = 0x800A79F4;
constexpr uint32_t reseed_limit = 0x800B6344;
// SeriesBlock fields of the start (the league engine's are in series_block_field).
constexpr uint32_t series_block_start_division = 0x29;  // the opponent's division at the start
constexpr Field<uint8_t> series_block_team{0x3E};      // the user's team id
constexpr Field<uint8_t> series_block_settings{0x3F};  // bits 0-1 the user's line, bits 2-7 the other setting

// ---------------------------------------------------------------------------------------------
// League team ids of the roster and trade screens: 26 and four more per extra team group.
// The id range runs to 25 + 4 x `extra_team_groups`, but never past the teams the league data
// holds, so that no id reads beyond the team records.
inline int32_t last_league_team(const uint8_t* rdram) {
    const int32_t last = 25 + 4 * static_cast<int32_t>(get(rdram, extra_team_groups));
    const int32_t held = get(rdram, mode_screens::league_team_count) - 1;
    return last < held ? last : held < 0 ? 0 : held;
}

// ---------------------------------------------------------------------------------------------
// Top-ten record lists (record_lists.cpp), their screens (record_screens.cpp) and the records
// show of the attract sequence (records_show.cpp).
//
// Six lists of ten rows, best first, each with a header and its rows' storage directly before
// the headers. Lists 1 and 2 rank users' won/lost/tied records (over all games, over the games
// against users' teams), list 3 pairs of users who played on one team, lists 4-6 one career
// value each (goals, assists, goal difference).
constexpr uint32_t record_list_count = 6;
constexpr uint32_t record_list_capacity = 10;
constexpr RecordArray record_list_headers{0x800A5430, 16, record_list_count};  // list n at entry n - 1
namespace record_list {
constexpr Field<uint32_t> rows{0x0};
constexpr Field<int32_t> row_size{0x4};
constexpr Field<int32_t> count{0x8};  // rows 0 .. count - 1 are the ranking
constexpr Field<int32_t> capacity{0xC};
} // namespace record_list
// Each list's storage: ten rows of its row type.
constexpr uint32_t record_row_size = 12;
constexpr uint32_t pair_record_row_size = 16;
constexpr uint32_t value_record_row_size = 8;
constexpr RecordArray user_record_rows{0x800A51B0, record_row_size, record_list_capacity};         // list 1
constexpr RecordArray user_record_rows_vs_users{0x800A5228, record_row_size, record_list_capacity};  // list 2
constexpr RecordArray pair_record_rows{0x800A52A0, pair_record_row_size, record_list_capacity};     // list 3
constexpr RecordArray goal_rows{0x800A5340, value_record_row_size, record_list_capacity};           // list 4
constexpr RecordArray assist_rows{0x800A5390, value_record_row_size, record_list_capacity};         // list 5
constexpr RecordArray difference_rows{0x800A53E0, value_record_row_size, record_list_capacity};     // list 6
// Row types; a name is four characters, zero-padded, without a terminator of its own.
constexpr uint32_t record_name_length = 4;
namespace record_row {
constexpr uint32_t name = 0x0;
constexpr Field<uint16_t> won{0x4};
constexpr Field<uint16_t> lost{0x6};
constexpr Field<uint16_t> tied{0x8};
} // namespace record_row
namespace pair_record_row {
constexpr uint32_t first_name = 0x0;
constexpr uint32_t second_name = 0x4;
constexpr Field<uint16_t> won{0x8};
constexpr Field<uint16_t> lost{0xA};
constexpr Field<uint16_t> tied{0xC};
} // namespace pair_record_row
namespace value_record_row {
constexpr uint32_t name = 0x0;
constexpr Field<int16_t> value{0x4};
} // namespace value_record_row

// The marks of the last after-game offer: the row index at which a user's (or team's pair's)
// row entered, 0xFF none; consumed by the record screens. Users' marks: byte 4 k + u for user u
// and mark slot k (list 1, 2, 4, 5, 6).
constexpr RecordArray record_new_marks{0x800C9F54, 1, 20};
constexpr RecordArray record_pair_marks{0x800C9F52, 1, 2};
constexpr uint32_t record_mark_slots = 5;
constexpr uint8_t no_record_mark = 0xFF;
inline uint32_t record_new_mark(uint32_t slot, uint32_t user) { return record_new_marks.at(4 * slot + user); }
// 0 nothing offered since the last records show, 1 user rows, 2 pair rows as well.
constexpr Global<uint8_t> record_offer_flag{0x800C9F50};
constexpr uint8_t offered_users = 1;
constexpr uint8_t offered_pairs = 2;

// The sorted insert and its per-list tests and top-ups, all reached by address.
constexpr uint32_t insert_record = 0x800406FC;  // func_800406FC (s7 header, fp row, a2 identity, a3 order, s5 index out, s6 row out; caller sp+8 position out, sp+0x1C after-removal) -> 1 inserted
constexpr uint32_t top_up_differences = 0x8004094C;  // func_8004094C () -> rows offered
constexpr uint32_t top_up_assists = 0x80040A44;      // func_80040A44 ()
constexpr uint32_t top_up_goals = 0x80040B3C;        // func_80040B3C ()
constexpr uint32_t top_up_pairs = 0x80040C34;        // func_80040C34 ()
constexpr uint32_t top_up_records_vs_users = 0x80040D2C;  // func_80040D2C ()
constexpr uint32_t top_up_records = 0x80040E38;      // func_80040E38 ()
constexpr uint32_t order_differences = 0x80040F44;   // func_80040F44 (row, candidate) -> < 0 row ahead
constexpr uint32_t same_difference_owner = 0x80040F5C;  // func_80040F5C (row, candidate) -> 0 same name
constexpr uint32_t order_assists = 0x80040F7C;       // func_80040F7C (row, candidate)
constexpr uint32_t same_assist_owner = 0x80040F8C;   // func_80040F8C (row, candidate)
constexpr uint32_t order_goals = 0x80040FAC;         // func_80040FAC (row, candidate)
constexpr uint32_t same_goal_owner = 0x80040FBC;     // func_80040FBC (row, candidate)
constexpr uint32_t order_pairs = 0x80040FDC;         // func_80040FDC (row, candidate)
constexpr uint32_t same_pair = 0x8004103C;           // func_8004103C (row, candidate) -> 0 both names same
constexpr uint32_t order_records = 0x80041088;       // func_80041088 (row, candidate)
constexpr uint32_t same_record_owner = 0x800410E8;   // func_800410E8 (row, candidate)
constexpr uint32_t offer_pair_record = 0x80041990;   // func_80041990 (s0 PairRecord; caller sp+4 position out) -> 1 entered
// Called from outside through the callers' own names: func_80041630 (the pak open's merge),
// func_80041A70 (the after-game offer) and func_80041FF8 (the start-up reset).

// The record list screens, one per records page.
constexpr uint32_t draw_value_lists = 0x8003FAE8;      // func_8003FAE8 (): lists 4, 5 and 6
constexpr uint32_t draw_pair_list = 0x8003FF98;        // func_8003FF98 (): list 3
constexpr uint32_t draw_records_vs_users = 0x800401F4;  // func_800401F4 (): list 2
constexpr uint32_t draw_records = 0x8004047C;          // func_8004047C (): list 1
// Text colour entries of the rows marked for user (or team) k.
constexpr RecordArray record_highlight_colours{0x800AE1C8, 2, 4};

// The records show: one step of the attract sequence, its pages and their runner.
constexpr uint32_t run_record_page = 0x80041108;   // func_80041108 (s1 list screen)
constexpr uint32_t value_lists_page = 0x80041214;  // func_80041214 ()
constexpr uint32_t records_page = 0x800412F4;      // func_800412F4 ()
constexpr uint32_t pair_list_page = 0x800413D4;    // func_800413D4 ()
constexpr uint32_t records_show = 0x800414B4;      // func_800414B4 ()
constexpr uint32_t records_vs_users_page = 0x800420E0;  // func_800420E0 (): reached through the page table
constexpr Global<int8_t> record_page_cycle{0x800C9F51};  // the page of the next visit without an offer
constexpr RecordArray record_page_table{0x800A51A0, 4, 4};

// =============================================================================================
// Neighbours whose folders do not exist yet: their addresses and record layouts, kept here in
// the one place until each subsystem's own services header holds them; they move there then.

} // namespace brelk::game::front_end

// Game graphics: the camera.
namespace brelk::game::graphics {
// FontRecord (16 bytes, ten of them).

// Named once, in the simulation's header, until the graphics header lands.
// ScreenSprite (60 bytes).
// The sprites' render items (36 bytes).

constexpr uint32_t create_rectangle_at = create_placed_rectangle;  // (x, y, width, height; sp+0x10 colour) -> sprite or 0
// The camera's state word, saved and set to 1 while the pause menu is open.
constexpr Global<int16_t> camera_state{0x800C6F94};
} // namespace brelk::game::graphics

// Game match flow: the front end's names for fields of the match-state record.
namespace brelk::game::match_flow {
namespace match {
constexpr Field<int16_t> state = kind;
constexpr Field<uint8_t> back_to_attract = restart;
constexpr Field<float> stoppage_time = time_left;
constexpr Field<int32_t> quit_request = abort;  // `match_quit_request`: 1 abandons the match
} // namespace match
// HUD pieces the pause panels read: the indicator list, its regrouping by team (two rows of
// twelve word pointers), a test for an active HUD item, the time format and the HUD texts.
constexpr Global<uint32_t> hud_indicator_list = penalty_list_head;
constexpr RecordArray hud_indicators_by_team = team_penalty_order;
constexpr uint32_t hud_indicator_row_length = team_penalty_order_length;
namespace hud_indicator {
constexpr auto player = penalty_entry::player;
constexpr auto time = penalty_entry::seconds;
constexpr auto index = penalty_entry::position;
constexpr auto line = penalty_entry::flags;  // line in bits 3-7, flag 0x02
} // namespace hud_indicator
constexpr uint32_t format_minutes_seconds = time_text;  // func_80073F30 (buffer, whole seconds)
constexpr uint32_t delete_hud_texts = delete_countdown_boxes;  // func_80074EAC ()
constexpr uint32_t regroup_hud_indicators = regroup_penalties;  // func_80075CCC ()
constexpr uint32_t hud_item_active = calls_carry_time;  // func_8007604C () -> 1 when an item shows a value
} // namespace brelk::game::match_flow

namespace brelk::game::front_end {

// The neighbours above as the front end names them.
namespace graphics = ::brelk::game::graphics;
namespace match_flow = ::brelk::game::match_flow;

namespace audio = ::brelk::game::audio;

} // namespace brelk::game::front_end

// Game players: what the players' own header does not hold yet, in their namespace.
namespace brelk::game::players {
namespace team {
constexpr Field<int16_t> shots{0x3442};
constexpr Field<int16_t> third_counter{0x3448};
constexpr Field<int8_t> owning_user{0x3457};  // -1 none
constexpr Field<uint32_t> series_block{0x3468};
} // namespace team
constexpr uint32_t build_series_code = build_progress_code;  // func_80051FC8 (): the series save's code
constexpr Field<uint32_t> panel_record_sprite{0x18};  // the panel record's ScreenSprite
constexpr uint32_t players_per_team = 6;
} // namespace brelk::game::players

namespace brelk::game::front_end {
namespace players = ::brelk::game::players;
} // namespace brelk::game::front_end

// Game match simulation: a user record's statistics block, the game results kept over the
// user's games (the sign-in's copy of the pak entry's block, updated after each game).
namespace brelk::game::simulation {
namespace user_statistics {
constexpr Field<uint16_t> won{0x1C};
constexpr Field<uint16_t> lost{0x1E};
constexpr Field<uint16_t> tied{0x20};
constexpr Field<uint16_t> won_against_users{0x22};
constexpr Field<uint16_t> lost_against_users{0x24};
constexpr Field<uint16_t> tied_against_users{0x26};
constexpr Field<int16_t> goal_difference{0x28};
constexpr Field<uint32_t> goals{0x34};
constexpr Field<uint32_t> assists{0x38};
} // namespace user_statistics
} // namespace brelk::game::simulation
