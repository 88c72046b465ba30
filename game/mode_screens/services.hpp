// Services of the mode screens: the guest addresses of their routines that other subsystems
// call, the league data block with its team and player records, the division tables and the
// player trade screen's selection record.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "players/services.hpp"

namespace brelk::game::mode_screens {

// ---------------------------------------------------------------------------------------------
// Text centring and league data (league_data.cpp).
constexpr uint32_t centring_width = 0x80068100;   // func_80068100 (string) -> width as centring sees it
constexpr uint32_t centred_on_column = 0x80068128;  // func_80068128 (string, column x) -> x
constexpr uint32_t compare_team_name = 0x8006BBE0;  // func_8006BBE0 (key, LeagueTeam) -> strncmp over 32
constexpr uint32_t load_league_data = 0x8006BC80;   // func_8006BC80 (): start-up load and division tables
constexpr uint32_t reload_league_data = 0x8006BE20;  // func_8006BE20 (): ROM contents back, selection cleared

// The league data block: two header words, the team records sorted by name, then the player
// profiles; decompressed from this ROM offset onto the asset heap at start-up.
constexpr uint32_t league_rom_offset = 0x19F270;
constexpr Global<uint32_t> league_block{0x800E3594};
constexpr Global<int32_t> league_team_count{0x800E3554};
constexpr Global<int32_t> league_header_word{0x800E3558};
constexpr Global<uint32_t> league_teams{0x800E355C};
constexpr Global<uint32_t> player_profiles{0x800E3560};
namespace league_block_header {
constexpr Field<int32_t> team_count{0x0};
constexpr Field<int32_t> second_word{0x4};
constexpr uint32_t teams = 0x8;
} // namespace league_block_header

// LeagueTeam (82 bytes; team id n is record n, the ordinary teams 0-25).
constexpr uint32_t league_team_size = 82;
constexpr uint32_t ordinary_team_count = 26;
namespace league_team {
constexpr uint32_t name = 0x00;        // 32 bytes, the key of the by-name search
constexpr uint32_t name_length = 32;
constexpr uint32_t short_name = 0x20;  // NUL-terminated, the stem of the team's image names
constexpr Field<uint8_t> division{0x2E};
constexpr Field<uint8_t> place{0x2F};
constexpr uint32_t players = 0x30;     // 17 s16 profile numbers: two goalies, then 15 skaters
constexpr Field<int16_t> first_goalie{0x30};
constexpr Field<int16_t> second_goalie{0x32};
constexpr uint32_t skaters = 0x34;     // line l, position q at +0x34 + 10 l + 2 q
} // namespace league_team
inline uint32_t league_team_at(const uint8_t* rdram, uint32_t team) {
    return get(rdram, league_teams) + league_team_size * team;
}

// PlayerProfile (40 bytes).
constexpr uint32_t player_profile_size = 40;
namespace player_profile {
constexpr uint32_t name = 0x00;
constexpr Field<int8_t> jersey{0x16};
} // namespace player_profile
inline uint32_t player_profile_at(const uint8_t* rdram, uint32_t profile) {
    return get(rdram, player_profiles) + player_profile_size * profile;
}

// Division tables, built from the team records at start-up.
constexpr uint32_t division_count = 5;
constexpr uint32_t places_per_division = 7;
constexpr RecordArray division_team_counts{0x800E3564, 1, division_count};  // bytes
constexpr RecordArray division_places{0x800E3570, places_per_division, division_count};  // team id bytes
constexpr uint8_t no_team = 0xFF;

// The player trade screen's selection: the two chosen teams, and per team and roster row the
// player brought in and the team it came from; -1 = nothing chosen.
constexpr RecordArray trade_team_ids{0x800E3598, 2, 2};     // s16
constexpr uint32_t trade_rows_per_team = 15;
constexpr RecordArray trade_players{0x800E35A0, 2 * trade_rows_per_team, 2};  // 15 s16 each
constexpr RecordArray trade_source_teams{0x800E35E0, trade_rows_per_team, 2};  // 15 s8 each


// ---------------------------------------------------------------------------------------------
// Sign-in bookkeeping (sign_in_users.cpp).
constexpr uint32_t reset_sign_in_links = 0x80048390;  // func_80048390 (): sign-in skipped
constexpr uint32_t link_pair_records = 0x80048428;    // func_80048428 (pair 0 or 1)
constexpr uint32_t entry_claimed = 0x80048E70;        // func_80048E70 (port, entry) -> 1 held by a user
constexpr uint32_t pak_port_rank = 0x80049A14;        // func_80049A14 (port) -> rank 0-3, -1 for -1, -2 none
// Pair records of the pairs that have no pak, one per team.
constexpr RecordArray pair_records_ram{0x800CB7F0, 16, 2};

// The sign-in screen (sign_in_screen.cpp), its board pages (sign_in_pages.cpp) and its model
// callbacks (sign_in_models.cpp).
constexpr uint32_t sign_in_screen = 0x80049E5C;      // func_80049E5C () -> 1 all ready, 0 backed out
constexpr uint32_t draw_code_lines = 0x80048770;     // func_80048770 (board)
constexpr uint32_t draw_sign_in_item = 0x80048964;   // func_80048964 (board, item id, colour)
constexpr uint32_t draw_entry_list = 0x80048CBC;     // func_80048CBC (board)
constexpr uint32_t draw_name_line = 0x80048F98;      // func_80048F98 (board)
constexpr uint32_t draw_board_page = 0x800491CC;     // func_800491CC (board, page 0-7)
constexpr uint32_t remove_highlight = 0x800499C0;    // func_800499C0 (board)
constexpr uint32_t draw_highlight = 0x80049AC8;      // func_80049AC8 (board)
constexpr uint32_t first_board_pages = 0x80049BD8;   // func_80049BD8 ()
constexpr uint32_t clear_board_models = 0x80049D08;  // func_80049D08 (s2 flag)
constexpr uint32_t set_up_boards = 0x80049D58;       // func_80049D58 ()
constexpr uint32_t board_turntable = 0x8004BABC;     // func_8004BABC (instance, mode) -> instance
constexpr uint32_t board_model_created = 0x8004BB9C;  // func_8004BB9C (instance, mode) -> instance
constexpr uint32_t record_sign_in_item = 0x8004BCD0;  // func_8004BCD0 (word, word, item) -> 1 recorded
constexpr uint32_t ignore_sign_in_item = 0x8004BD50;  // func_8004BD50 (three words)

// SignInPanel (120 bytes, one per board and port).
constexpr RecordArray sign_in_panels{0x800CB858, 120, 4};
namespace sign_in_panel {
constexpr Field<int32_t> state{0x00};
constexpr Field<int32_t> cursor{0x04};
constexpr Field<int32_t> row{0x08};
constexpr Field<int32_t> column{0x0C};
constexpr Field<int32_t> length{0x10};      // counting the live character; -1 a guest
constexpr Field<int32_t> toggle{0x14};      // the board draws into picture slot 2 board + toggle
constexpr Field<int32_t> menu_count{0x18};
constexpr Field<int32_t> previous_state{0x1C};
constexpr Field<int32_t> highlighted{0x20};  // item id, -1 none
constexpr uint32_t name = 0x24;              // three characters and a zero
constexpr uint32_t turntable = 0x28;         // angle, target, rate, rotation routine
constexpr Field<float> angle{0x28};
constexpr Field<float> target{0x2C};
constexpr Field<float> rate{0x30};
constexpr Field<uint32_t> rotate{0x34};
constexpr uint32_t placement = 0x38;         // the attached instance, then its pose
constexpr Field<uint32_t> instance{0x38};
constexpr Field<uint32_t> menu_cursor_sprite{0x6C};
constexpr Field<uint32_t> list_cursor_sprite{0x70};
constexpr Field<uint32_t> key_cursor_sprite{0x74};
} // namespace sign_in_panel
constexpr int32_t sign_in_boards = 4;
// The items the screen's data records by id (100 and 101): three words each.
constexpr RecordArray sign_in_items{0x800CB810, 12, 2};
// The series code being typed, shared by the boards.
constexpr uint32_t entry_code_text = 0x800CB828;
// Key glyphs, index 4 row + column.
constexpr uint32_t name_key_glyphs = 0x800A5BA8;
constexpr uint32_t code_key_glyphs = 0x800A5BC8;
// Sign-in item ids.
constexpr int32_t item_menu_entry = 0x100;  // + entry
constexpr int32_t item_name_key = 0x200;    // + 16 row + column
constexpr int32_t item_code_key = 0x300;    // + 16 row + column


// ---------------------------------------------------------------------------------------------
// Team assignment and team data (team_data.cpp).
constexpr uint32_t prepare_teams = 0x80062CE0;        // func_80062CE0 (): before team selection
constexpr uint32_t pair_partner = 0x80062DAC;         // func_80062DAC (user, team) -> the other user of the pair
constexpr uint32_t partner_record = 0x80062E14;       // func_80062E14 (UserRecord) -> the partner's UserRecord
constexpr uint32_t assign_teams = 0x80062E70;         // func_80062E70 (): what the selection left unset
constexpr uint32_t team_control_kind = 0x800652FC;    // func_800652FC (TeamRecord) -> 0, 2 or 3
constexpr uint32_t team_has_users = 0x80065378;       // func_80065378 (TeamRecord) -> 1 when the kind is not 0
constexpr uint32_t jersey_image_name = 0x800650A0;    // func_800650A0 (buffer, team short name, profile)
constexpr uint32_t ladder_opponent = 0x80067BA0;      // func_80067BA0 (SeriesBlock)
constexpr uint32_t team_by_name = 0x8006BC00;         // func_8006BC00 (name) -> team id, -1 none
constexpr uint32_t match_data_hook = 0x80067B98;      // func_80067B98 (): does nothing

// TeamRecord fields of the team choice (the players' header has the rest of the record).
namespace team_choice {
constexpr Field<int8_t> team_id{0x344A};     // -1 not chosen
constexpr Field<int8_t> side{0x344B};        // 1 on one team, 0 on the other; -1 not set
constexpr Field<int8_t> line{0x344C};        // 0-2, -1 not set
constexpr Field<int8_t> owner{0x3457};       // -1 a computer team
constexpr Field<int8_t> goalie_shown{0x3458};
constexpr Field<int8_t> first_user{0x345A};
constexpr Field<int8_t> second_user{0x345B};
constexpr Field<uint32_t> line_up{0x3464};  // the team's LeagueTeam record
constexpr Field<uint32_t> series_block{0x3468};
constexpr Field<uint32_t> first_pair{0x346C};
constexpr Field<uint32_t> second_pair{0x3470};
} // namespace team_choice
// The line chosen per team and position slot, -1 the team's line.
constexpr RecordArray position_line_choices{0x800E3398, 5, 2};
constexpr uint32_t position_slots = 5;


// ---------------------------------------------------------------------------------------------
// The team selection screen (team_select_screen.cpp) and its display (team_select_display.cpp).
constexpr uint32_t team_select_screen = 0x80065DB4;   // func_80065DB4 ()
constexpr uint32_t place_position_cursor = 0x80063048;  // func_80063048 (fp user, s7 step)
constexpr uint32_t refresh_side = 0x8006539C;         // func_8006539C (side)
constexpr uint32_t team_cursor_step = 0x80065558;     // func_80065558 (s6 user) -> 1 moved
constexpr uint32_t random_side_team = 0x80065950;     // func_80065950 (s0 side record, s1 team record)
constexpr uint32_t initial_team_choice = 0x80065A5C;  // func_80065A5C ()
constexpr uint32_t clear_team_boards = 0x80065C80;    // func_80065C80 (s2 flag)
constexpr uint32_t create_user_sprites = 0x80065CD8;  // func_80065CD8 ()
constexpr uint32_t create_side_label = 0x80065904;    // func_80065904 (s0 side record, a3 user)
constexpr uint32_t show_side_numbers = 0x8006587C;    // func_8006587C (side)
constexpr uint32_t place_side_labels = 0x8006428C;    // func_8006428C ()
constexpr uint32_t place_user_cursors = 0x800637C8;   // func_800637C8 ()
constexpr uint32_t place_division_labels = 0x80064064;  // func_80064064 ()
constexpr uint32_t update_cursor_pulses = 0x80064500;  // func_80064500 ()
constexpr uint32_t track_shared_cursor = 0x800647E8;  // func_800647E8 ()
constexpr uint32_t draw_side_texts = 0x80063BBC;      // func_80063BBC ()
constexpr uint32_t side_text_colour = 0x800639BC;     // func_800639BC (side, brightness)
constexpr uint32_t load_both_sides = 0x80065A0C;      // func_80065A0C ()
constexpr uint32_t load_side = 0x800651D0;            // func_800651D0 (side)
constexpr uint32_t paste_card_number = 0x80065118;    // func_80065118 (slot, team, roster item)
constexpr uint32_t write_card_name = 0x80064FB4;      // func_80064FB4 (slot, team, roster item)
constexpr uint32_t draw_card_bars = 0x80064D48;       // func_80064D48 (slot, team, roster item)
constexpr uint32_t dress_side = 0x800649D8;           // func_800649D8 (team, side)
constexpr uint32_t place_goalie_cards = 0x80065BFC;   // func_80065BFC ()
constexpr uint32_t scene_object_created = 0x80067F08;  // func_80067F08 (object, phase) -> object
constexpr uint32_t team_board_routine = 0x80067E38;   // func_80067E38 (object, phase) -> object
constexpr uint32_t slot_board_routine = 0x80067CF4;   // func_80067CF4 (object, phase) -> object
constexpr uint32_t goalie_card_routine = 0x80067BF8;  // func_80067BF8 (object, phase) -> object

// TeamSelectSide (176 bytes, one per team index).
constexpr RecordArray team_select_sides{0x800E33B8, 176, 2};
namespace select_side {
constexpr Field<uint8_t> state{0x00};
constexpr Field<int8_t> division{0x01};
constexpr Field<int8_t> place{0x02};
constexpr Field<int8_t> colour_user{0x03};
constexpr Field<int8_t> first_row{0x04};
constexpr Field<uint32_t> label{0x08};
constexpr uint32_t team_board = 0x0C;  // turntables: angle, target, rate, routine
constexpr Field<float> team_board_angle{0x0C};
constexpr Field<float> team_board_target{0x10};
constexpr uint32_t slot_boards = 0x1C;  // + 16 slot
constexpr uint32_t goalie_card = 0x6C;
constexpr Field<float> goalie_card_angle{0x6C};
constexpr Field<float> goalie_card_target{0x70};
constexpr Field<uint32_t> goalie_card_object{0x7C};
constexpr Field<uint32_t> team_board_object{0x80};
constexpr uint32_t slot_objects = 0x84;  // + 4 slot
constexpr Field<uint32_t> logo{0x98};
constexpr Field<uint32_t> division_label{0x9C};
constexpr Field<uint32_t> logo_heap_mark{0xA0};
constexpr Field<uint32_t> logo_registry_mark{0xA4};
constexpr Field<uint32_t> roster_heap_mark{0xA8};
constexpr Field<uint32_t> roster_registry_mark{0xAC};
} // namespace select_side
// The board object's vertical scroll of the position list.
constexpr Field<float> board_scroll{0x2C};
// TeamSelectUser (16 bytes, one per user).
constexpr RecordArray team_select_users{0x800E3358, 16, 4};
namespace select_user {
constexpr Field<uint8_t> state{0x00};
constexpr Field<uint32_t> cursor{0x08};
constexpr Field<uint32_t> number{0x0C};
} // namespace select_user
constexpr RecordArray cursor_team_ids{0x800E33A8, 4, 2};  // words
constexpr Global<uint32_t> computer_side_panel{0x800E33B4};
constexpr Global<uint32_t> select_title_bar{0x800E354C};
constexpr Global<int32_t> human_side_count{0x800E33B0};
constexpr Global<float> cursor_pulse_clock{0x800E3518};
constexpr RecordArray cursor_pulse_phase{0x800E3520, 4, 2};   // floats
constexpr RecordArray cursor_pulse_values{0x800E3530, 4, 2};  // floats
constexpr RecordArray grid_dirty{0x800E3548, 1, 2};
constexpr Global<uint8_t> cursors_shared{0x800E354A};
constexpr Global<uint8_t> logo_refresh_enabled{0x800E354B};
constexpr uint32_t side_cards = 15;
// Game data: the division label image names, a word per division.
constexpr uint32_t division_label_names = 0x800A6680;

// team_select_display.cpp: the two goalie figures drawn every frame of the screen.
void draw_goalie_figures(uint8_t* rdram, zirera_context* ctx);


// ---------------------------------------------------------------------------------------------
// Game result records (game_results.cpp) and the statistics screen (statistics_screen.cpp).
constexpr uint32_t add_user_result = 0x8006A3B4;    // func_8006A3B4 (a3 UserRecord)
constexpr uint32_t add_pair_result = 0x8006A6B0;    // func_8006A6B0 (a0 side, a2 PairRecord)
constexpr uint32_t update_series_record = 0x8006A764;  // func_8006A764 (a1 TeamRecord)
constexpr uint32_t statistics_screen = 0x8006A9B0;  // func_8006A9B0 ()
constexpr uint32_t other_button_pressed = 0x8006A2E8;  // func_8006A2E8 (pad record) -> 1 pressed
constexpr uint32_t clear_stats_boards = 0x8006A958;  // func_8006A958 (s2 flag)
constexpr uint32_t stats_board_turntable = 0x8006BA78;  // func_8006BA78 (object, flag) -> object
constexpr uint32_t stats_board_created = 0x8006BB3C;  // func_8006BB3C (object, event) -> object
constexpr uint32_t build_stats_page = 0x80068310;   // func_80068310 (a1 user, a2 panel, s3 page, fp slot)
constexpr uint32_t write_centred = 0x80068168;      // func_80068168 (slot, column, y, colour; sp+0x10 string)
constexpr uint32_t write_centred_marked = 0x800681D4;  // func_800681D4 (slot, y, string): column 36, colour 8
constexpr uint32_t write_centred_plain = 0x8006823C;   // func_8006823C (slot, column, y, string): colour 7
constexpr uint32_t write_middle_plain = 0x800682A8;    // func_800682A8 (slot, y, string): column 36, colour 7
// Set when the statistics screen starts; the series record loads the next opponent's logo once.
constexpr Global<uint32_t> stats_logo_pending{0x800E3550};
// StatsPanel (28 bytes, one per user).
constexpr RecordArray stats_panels{0x800E3600, 28, 4};
namespace stats_panel {
constexpr Field<int32_t> page{0x00};
constexpr uint32_t turntable = 0x04;
constexpr Field<float> angle{0x04};
constexpr Field<float> target{0x08};
constexpr Field<float> rate{0x0C};
constexpr Field<uint32_t> rotate{0x10};
constexpr Field<int32_t> slot{0x14};
constexpr Field<uint32_t> board{0x18};
} // namespace stats_panel
// The ladder's stage table: the division of each row and stage, 5-byte rows.
constexpr uint32_t ladder_stage_divisions = 0x800B5620;


// ---------------------------------------------------------------------------------------------
// The play-book team AI: the play-book team's frame and the unit queries (team_ai_frame.cpp),
// the play-book tactic (playbook_tactic.cpp) and the three-skater positioning
// (three_skater.cpp). Its points are in the team frame (team 1's x and z negated, so that each
// team attacks toward +z) unless a field says world.
constexpr uint32_t playbook_team_ai = 0x8004EEEC;      // func_8004EEEC (team)
constexpr uint32_t fill_three_skater_unit = 0x8004EBFC;  // func_8004EBFC (team)
constexpr uint32_t unit_slot_of = 0x8004C594;          // func_8004C594 (player) -> slot 0-4, -1 none
constexpr uint32_t in_zone_box = 0x8004C7B4;           // func_8004C7B4 (point, box, flip, mirror) -> 1 strictly inside
// The play-book tactic and its order routines.
constexpr uint32_t playbook_tactic = 0x8004CE74;       // func_8004CE74 (team)
constexpr uint32_t build_play_candidates = 0x8004C158;  // func_8004C158 (pool, play table, count, situation mask)
constexpr uint32_t play_weight = 0x8004BE34;           // func_8004BE34 (play, team, mirrored) -> f0 weight
constexpr uint32_t find_assignment = 0x8004BD60;       // func_8004BD60 (chain, players in play, position, mirrored) -> record or 0
constexpr uint32_t defending_support = 0x8004C24C;     // func_8004C24C (team) -> 1 a free skater supports
constexpr uint32_t point_in_box = 0x8004C4C8;          // func_8004C4C8 (box, fx bits, fz bits, out; sp+0x10 mirrored, +0x14 team)
constexpr uint32_t refresh_unit_flags = 0x8004CB94;    // func_8004CB94 (team)
constexpr uint32_t follow_puck_order = 0x8004C61C;     // func_8004C61C (player)
constexpr uint32_t cover_neighbours_order = 0x8004C928;  // func_8004C928 (player)
// The three-skater positioning.
constexpr uint32_t position_three_skater = 0x8004EAD0;  // func_8004EAD0 (player)
constexpr uint32_t slot_4_rule = 0x8004E580;           // func_8004E580 (team record, out point, player)
constexpr uint32_t slot_0_rule = 0x8004E0A0;           // func_8004E0A0 (team record, out point, player)
constexpr uint32_t slot_2_rule = 0x8004DBC8;           // func_8004DBC8 (team record, out point, player)
constexpr uint32_t follow_route = 0x8004D9F8;          // func_8004D9F8 (player, out point)
constexpr uint32_t start_route = 0x8004DBA0;           // func_8004DBA0 (player, route, out point)

// The team the play-book AI drives, and the skater it names for the puck this frame.
constexpr Global<int32_t> playbook_team{0x800EA014};
constexpr Global<uint32_t> focus_player{0x800CBA40};
// Own players in play less the opponent's, 0 outside the ordinary match mode.
constexpr Global<int8_t> manpower_difference{0x800CBA44};

// TeamUnitSlot (16 bytes, five from TeamRecord +0x3474; slot k for position number k).
constexpr uint32_t unit_slots = 0x3474;
constexpr uint32_t unit_slot_size = 16;
constexpr uint32_t unit_slot_count = 5;
constexpr uint32_t unit_slot_at(uint32_t team_record, uint32_t k) { return team_record + unit_slots + unit_slot_size * k; }
namespace unit_slot {
constexpr Field<uint32_t> player{0x0};      // PlayerRecord, 0 empty
constexpr Field<uint32_t> assignment{0x4};  // AssignmentRecord of the current play, 0 none
constexpr Field<uint32_t> cover_boxes{0x8};  // the play's cover-box table
constexpr Field<uint8_t> mirrored{0xC};     // 1 while the play is used mirrored left to right
} // namespace unit_slot
// TeamRecord fields of the team AI.
namespace team_ai {
constexpr Field<uint32_t> play_mask{0x34C4};  // mask word of the current play
} // namespace team_ai

// PlayerRecord fields of the team AI (points world, three floats).
namespace ai_player {
constexpr Field<float> ai_time{0x1B4};           // game clock of the last order
constexpr Field<int16_t> order{0x1B8};           // order routine index, -1 asks for a new order
constexpr Field<int16_t> behaviour{0x1BA};       // behaviour routine index 0-9
constexpr Field<int16_t> behaviour_restart{0x1BE};
constexpr uint32_t order_point = 0x1C0;
constexpr uint32_t move_target = 0x1CC;
constexpr uint32_t target_direction = 0x1D8;
constexpr Field<float> approach_a{0x1E4};
constexpr Field<float> approach_b{0x1E8};
constexpr Field<int16_t> arrived{0x1EC};
constexpr Field<uint32_t> route{0x214};          // current route record, 0 none
constexpr Field<int32_t> route_step{0x218};
constexpr Field<uint32_t> marked_player{0x27C};  // set by the opposing team's tactics
constexpr Field<uint8_t> flags{0x2C0};
constexpr Field<int16_t> position_number = players::player::half_8a0;
} // namespace ai_player
constexpr uint8_t closely_marked = 0x01;
constexpr uint8_t inside_box = 0x02;
constexpr int16_t new_order = -1;
constexpr int16_t behaviour_chase_puck = 3;
constexpr int16_t behaviour_carry_puck = 4;
constexpr int16_t behaviour_support = 5;
constexpr int16_t behaviour_move = 9;

// Game data: the play table, 16 bytes a play.
constexpr uint32_t play_table = 0x800A5BF0;
constexpr uint32_t play_count = 52;
constexpr uint32_t play_size = 16;
namespace play {
constexpr Field<uint32_t> mask{0x0};
constexpr Field<uint32_t> cover_boxes{0x4};  // four signed bytes per slot: x_min, z_min, x_max, z_max
constexpr Field<uint32_t> chain{0x8};        // the AssignmentRecord chain
} // namespace play
// Mask bits of a play and of the situation.
constexpr uint32_t mask_players = 0x07;
constexpr uint32_t mask_large_rink = 0x08;
constexpr uint32_t mask_outnumbering = 0x10;
constexpr uint32_t mask_always = 0x20;
constexpr uint32_t mask_defending = 0x80;
constexpr uint32_t mask_transition = 0x100;
constexpr uint32_t mask_attacking = 0x200;
constexpr uint32_t mask_mirrorable = 0x80000000;
constexpr uint32_t mask_exact_bits = 0x1F;
constexpr bool play_matches(uint32_t mask, uint32_t situation) {
    return (mask & situation) == situation && (mask & mask_exact_bits) == (situation & mask_exact_bits);
}
// AssignmentRecord (6 bytes, consecutive in a chain).
constexpr uint32_t assignment_size = 6;
namespace assignment {
constexpr Field<int8_t> position{0x0};  // position number opening a chain, -1 a further waypoint
constexpr Field<int8_t> order{0x1};     // order index; 1 the puck role
constexpr uint32_t box = 0x2;           // x_min, z_min, x_max, z_max (signed bytes)
} // namespace assignment
constexpr int8_t further_waypoint = -1;
constexpr int8_t puck_role = 1;
// PlayCandidate (16-byte block of the candidate pool).
namespace play_candidate {
constexpr Field<uint32_t> next{0x0};
constexpr Field<float> weight{0x4};
constexpr Field<uint32_t> mirrored{0x8};
constexpr Field<uint8_t> mirrored_byte{0xB};
constexpr Field<uint32_t> play{0xC};
} // namespace play_candidate
constexpr uint32_t play_candidate_pool_size = 8192;
// The order routines by order index (8-byte entries, the routine first).
constexpr RecordArray order_routines{0x800A5FB8, 8, 6};
constexpr Global<float> play_timer{0x800A5FE8};
// Neighbour slots per slot (four signed bytes at table + 4k, -1 none): byte 0 expected at smaller
// x, byte 1 at larger x; the small table while fewer than four players are in play.
constexpr uint32_t neighbour_table_small = 0x800AF984;
constexpr uint32_t neighbour_table_large = 0x800AF970;

// A waypoint route of the three-skater positioning: its first RoutePoint and their count.
namespace route {
constexpr Field<uint32_t> points{0x0};
constexpr Field<int32_t> count{0x4};
} // namespace route
constexpr uint32_t route_point_size = 16;
namespace route_point {
constexpr Field<float> x{0x0};
constexpr Field<float> y{0x4};
constexpr Field<float> z{0x8};
constexpr Field<int32_t> behaviour{0xC};
} // namespace route_point

} // namespace brelk::game::mode_screens

// =============================================================================================
// Neighbours whose folders do not name these yet, in their owners' namespaces.
namespace brelk::game::players {
constexpr uint32_t idle_instance_callback = idle_callback; // func_80071D48 (instance, mode) -> instance
} // namespace brelk::game::players
namespace brelk::game::mode_screens::audio {
constexpr uint32_t code_accepted_sound = 0x80013710;  // func_80013710 (): sound 214
constexpr uint32_t code_rejected_sound = 0x80013730;  // func_80013730 (): sound 213
} // namespace brelk::game::mode_screens::audio
