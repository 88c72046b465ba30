// Services of the game's match flow: the match-state record, the main loop, the frame pair,
// periods, messages, HUD sprites and the banner, and the game clock with its globals.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "audio/services.hpp"
#include "graphics/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"

namespace brelk::game::match_flow {

// ---------------------------------------------------------------------------------------------
// The game clock (game_clock.cpp): every timer of the game is a game_clock value in seconds.
constexpr uint32_t catch_up_clock = 0x80085450;     // func_80085450 (): at the start of a frame loop
constexpr uint32_t reset_clock = 0x80085554;        // func_80085554 ()
constexpr uint32_t step_clock = 0x8008565C;         // func_8008565C (): once per returning frame sync
constexpr uint32_t check_clock_limit = 0x80085738;  // func_80085738 (): at safe points between scenes
constexpr Global<float> game_clock{0x801393F0};
constexpr Global<uint32_t> clock_ticks{0x801393F4};  // the clock scaled and truncated
constexpr Global<float> anim_clock{0x80138264};      // the copy the animation reads
inline float now(const uint8_t* rdram) { return get(rdram, game_clock); }

// ---------------------------------------------------------------------------------------------
// The match-state record: the flow of a game, read by the HUD, the players and the simulation.
constexpr uint32_t match_state = 0x800C9A20;
namespace match {
constexpr Field<int16_t> kind{0x00};            // 4: overtime periods repeat until the tie is broken
constexpr Field<int16_t> clock_running{0x02};
constexpr Field<int16_t> period{0x04};          // 1-based
constexpr Field<float> special_start{0x08};     // game_clock when a mode-4 period started
constexpr Field<float> time_left{0x0C};         // seconds left in the period
constexpr Field<float> clock_mark{0x10};        // game_clock at the last period-clock update
constexpr Field<int32_t> game_state{0x14};
constexpr Field<int32_t> demonstration{0x18};   // nonzero while the computer plays for show
constexpr Field<int16_t> tied{0x1C};            // scores level after the period
constexpr Field<int16_t> game_over{0x1E};
constexpr Field<int16_t> overtime{0x20};        // the next period is overtime
constexpr Field<int16_t> mode{0x22};            // special-game mode 0-4
constexpr Field<uint8_t> quick_start{0x24};     // skip sign-in and team selection
constexpr Field<uint8_t> restart{0x25};         // the front end asks for a new cycle
constexpr Field<uint32_t> resource_a{0x28};
constexpr Field<uint32_t> resource_b{0x2C};
constexpr Field<uint32_t> resource_c{0x30};
constexpr Field<uint32_t> resource_d{0x34};
constexpr Field<int32_t> abort{0x38};           // the period (and game) is being abandoned
constexpr Field<uint32_t> saved_game_flags{0x3C};
constexpr Field<int8_t> saved_rules{0x40};
constexpr Field<int8_t> saved_fights{0x41};
constexpr Field<uint32_t> presented_model_0{0x44};
constexpr Field<uint32_t> presented_model_1{0x48};
} // namespace match
constexpr int32_t state_play = 1;
constexpr int32_t state_front_end = 2;
constexpr int32_t state_team_selection = 3;
constexpr int32_t state_presentation = 4;
constexpr int32_t state_five = 5;  // the end-of-period scene
constexpr int32_t state_faceoff = 6;
constexpr int32_t state_goal = 7;  // also the mode-4 special period
constexpr int32_t state_after_period = 8;
constexpr int32_t state_record_lists = 9;
constexpr int32_t state_fight = 10;
constexpr int32_t state_after_fight = 11;
constexpr int16_t mode_direct_steering = 4;
inline int32_t game_state(const uint8_t* rdram) { return get(rdram, match_state, match::game_state); }
inline void set_game_state(uint8_t* rdram, int32_t state) { set(rdram, match_state, match::game_state, state); }

// Play-rule flags: bits 1-2 and 3-4 per team, bit 13 cleared after every period.
constexpr Global<uint32_t> game_flags{0x800A442C};

// ---------------------------------------------------------------------------------------------
// The main game thread and main loop (main_thread.cpp).
constexpr uint32_t main_loop = 0x8003A7B4;  // func_8003A7B4 (): never returns
// The user bookkeeping after a match segment, also run by the series driver.
constexpr uint32_t sign_out_leaving_users = 0x8003A3E0;  // func_8003A3E0 ()
constexpr uint32_t copy_fight_meters = 0x8003A514;       // func_8003A514 ()
constexpr uint32_t users_back_to_waiting = 0x8003A670;   // func_8003A670 ()
constexpr Global<uint8_t> camera_choice_byte{0x800C9829};  // cleared before every game
constexpr Global<uint32_t> play_released{0x800C8F40};      // cleared while a banner releases play

// ---------------------------------------------------------------------------------------------
// The frame pair (frame_pair.cpp): every frame loop ends its frames with these two.
constexpr uint32_t render_frame = 0x80047A30;  // func_80047A30 (marker flag)
constexpr uint32_t end_frame = 0x80047B00;     // func_80047B00 ()
constexpr uint32_t place_camera_model = 0x800381A0;  // func_800381A0 ()
constexpr uint32_t step_cut_scene = 0x80048048;      // func_80048048 () -> 1 when the lead animation ended
constexpr uint32_t switch_cut_scene_mesh = 0x80047F80;  // func_80047F80 (old mesh, new mesh)
constexpr Global<uint8_t> replay_record_request{0x800A5B78};
// The object instance fixed to the camera in the end-of-period scene (hidden by the pause list).
constexpr Global<uint32_t> pause_hidden_object{0x800C9B68};
constexpr Global<uint32_t> camera_fixed_instance = pause_hidden_object;
// The cut-scene: its models, their animation states and the leading one.
constexpr RecordArray cut_scene_models{0x800CB6E0, 4, 64};
constexpr RecordArray cut_scene_animations{0x800CA3E0, 76, 64};
constexpr Global<int32_t> cut_scene_model_count{0x800CB7E0};
constexpr Global<uint32_t> cut_scene_lead{0x800CB7E4};
constexpr Global<uint32_t> cut_scene_block{0x800CB7E8};

// ---------------------------------------------------------------------------------------------
// Periods and the period clock (periods.cpp).
constexpr uint32_t play_period = 0x800396B8;     // func_800396B8 (f12 length) -> 1 when a user joined a demo
constexpr uint32_t set_period_clock = 0x80039238;  // func_80039238 (f12 time): 0 starts the clock
constexpr uint32_t stop_period_clock = 0x8003922C;  // func_8003922C ()
constexpr uint32_t period_goes_on = 0x800390E4;  // func_800390E4 () -> 0 ends the period
constexpr uint32_t period_decided = 0x80039020;  // func_80039020 () -> 1
constexpr uint32_t last_second = 0x800391DC;     // func_800391DC () -> 1 below one second left
constexpr uint32_t close_period = 0x80038324;    // func_80038324 ()
constexpr uint32_t hand_to_computer = 0x800392B4;  // func_800392B4 ()
constexpr uint32_t bind_match_resources = 0x80039440;  // func_80039440 (0)
// The image shown in the rink's centre logo models.
constexpr Global<uint32_t> logo_image{0x800C85F4};

// ---------------------------------------------------------------------------------------------
// Pre-match presentation and cut-scenes (cut_scenes.cpp).
constexpr uint32_t load_cut_scene = 0x80048124;    // func_80048124 (scene, parent display, flags)
constexpr uint32_t end_of_period_scene = 0x80038444;  // func_80038444 ()
constexpr uint32_t presentation = 0x80038C1C;      // func_80038C1C ()

// ---------------------------------------------------------------------------------------------
// Game data the screens share: the base orientation of their models (nine floats) and the
// screens' camera eye (three floats).
constexpr uint32_t base_orientation = ::brelk::game::graphics::identity_matrix3;
constexpr uint32_t screen_eye = 0x800A7B54;

// ---------------------------------------------------------------------------------------------
// Mode-screen helpers (mode_screen_helpers.cpp).
constexpr uint32_t set_up_screen_scene = 0x8000F89C;  // func_8000F89C (f12 ambient)
constexpr uint32_t activate_user = 0x8000F560;        // func_8000F560 (user 0-3)
constexpr uint32_t join_in_check = 0x8000FE20;        // func_8000FE20 () -> highest user state
constexpr uint32_t start_pressed = 0x800100C8;        // func_800100C8 () -> 1 on a new START
constexpr uint32_t leave_on_button = 0x8000FB54;      // func_8000FB54 () -> 1 after the dwell
constexpr uint32_t save_team_summary = 0x8000F9F4;    // func_8000F9F4 (team, summary)
constexpr uint32_t restore_team_summary = 0x8000FB00;  // func_8000FB00 (summary, team)
constexpr uint32_t draw_team_id = 0x8000F948;         // func_8000F948 (id to avoid) -> 0-25
constexpr uint32_t new_demo_teams = 0x8000FA48;       // func_8000FA48 ()
constexpr Global<int32_t> attract_index{0x800C6BC8};
constexpr Global<int32_t> attract_seen_index{0x800C6BCC};
constexpr Global<float> attract_dwell_start{0x800C6BD0};
constexpr Global<int32_t> attract_start_pad{0x800C6BD4};
constexpr RecordArray demo_team_saves{0x800C6BA8, 16, 2};
namespace team_summary {
constexpr Field<uint32_t> goal_time{0x00};
constexpr Field<uint16_t> score{0x04};
constexpr Field<uint16_t> shot_counter{0x06};
constexpr Field<uint16_t> third_half{0x08};
constexpr Field<uint8_t> team_id{0x0A};
constexpr Field<uint8_t> side{0x0B};
constexpr Field<uint8_t> default_line{0x0C};
} // namespace team_summary
constexpr uint32_t join_channel_entry = 14;  // byte offset of the join and pause channel in a pad record

// ---------------------------------------------------------------------------------------------
// On-screen messages and slide slots (messages.cpp).
constexpr uint32_t show_message = 0x8004F41C;       // func_8004F41C (player or 0, message kind)
constexpr uint32_t attach_slide = 0x8004F274;       // func_8004F274 (sprite, dx, dy, vx bits; sp+0x10 vy)
constexpr uint32_t detach_slide = 0x8004F254;       // func_8004F254 (sprite) -> the slot it held
constexpr uint32_t slide_step = 0x800507D8;         // func_800507D8 (sprite)
constexpr uint32_t reset_messages = 0x80051418;     // func_80051418 ()
constexpr uint32_t panel_x = 0x8004F3D0;            // func_8004F3D0 (user) -> x of the user's panel column
constexpr RecordArray slide_slots{0x800CBA50, 16, 5};
namespace slide_slot {
constexpr Field<uint16_t> distance_x{0x00};
constexpr Field<uint16_t> distance_y{0x02};
constexpr Field<float> speed_x{0x04};
constexpr Field<float> speed_y{0x08};
constexpr Field<int32_t> in_use{0x0C};
} // namespace slide_slot
constexpr RecordArray message_states{0x800CC4B8, 20, 5};

// ---------------------------------------------------------------------------------------------
// HUD clock, period and score sprites (hud_sprites.cpp), and the period banner (banner.cpp).
constexpr uint32_t bind_hud = 0x8004FF20;       // func_8004FF20 (flag)
constexpr uint32_t show_banner = 0x80051010;    // func_80051010 (f12 time, a1 managed)
constexpr Global<uint32_t> banner_chain{0x800CBAA0};
constexpr Global<float> banner_end{0x800CBAA4};
constexpr Global<int32_t> hud_blink_enable{0x800CBAA8};
constexpr Global<uint32_t> banner_extra{0x800CBAAC};
constexpr Global<float> banner_extra_end{0x800CBAB0};

// ---------------------------------------------------------------------------------------------
// The attract sequence (attract.cpp).
constexpr uint32_t attract_cycle = 0x8000F634;     // func_8000F634 ()
constexpr uint32_t prepare_attract = 0x8000FAB4;   // func_8000FAB4 ()

// ---------------------------------------------------------------------------------------------
// The puck nearness factor (puck_nearness.cpp).
constexpr uint32_t puck_nearness = 0x80077B4C;  // func_80077B4C (player) -> f0 from 1.0 on the puck to 0.0

// ---------------------------------------------------------------------------------------------
// The referee: the in-match HUD (hud.cpp), infraction calls and the stoppage (referee_calls.cpp)
// and the rule watchers (rule_watchers.cpp). Their state is one block of guest globals,
// 0x8012B340-0x8012B5D3, shared with the penalty list.
constexpr uint32_t time_text = 0x80073F30;             // func_80073F30 (buffer, whole seconds) -> buffer
constexpr uint32_t show_summary_panel = 0x80073FE0;    // func_80073FE0 ()
constexpr uint32_t draw_summary_rows = 0x8007402C;     // func_8007402C ()
constexpr uint32_t delete_summary_panel = 0x800741CC;  // func_800741CC ()
constexpr uint32_t hide_summary_panel = 0x80074218;    // func_80074218 ()
constexpr uint32_t build_summary_panel = 0x80074264;   // func_80074264 ()
constexpr uint32_t reset_referee_for_faceoff = 0x8007450C;  // func_8007450C ()
constexpr uint32_t start_match_referee = 0x80074548;   // func_80074548 ()
constexpr uint32_t delete_countdown_box = 0x80074BF8;  // func_80074BF8 (team)
constexpr uint32_t draw_countdown_box = 0x80074C40;    // func_80074C40 (team, seconds as float bits)
constexpr uint32_t update_countdown_boxes = 0x80074D28;  // func_80074D28 (): once per match frame
constexpr uint32_t delete_countdown_boxes = 0x80074EAC;  // func_80074EAC ()
constexpr uint32_t forget_countdown_boxes = 0x80074F10;  // func_80074F10 (): clears the words only
constexpr uint32_t calls_carry_time = 0x8007604C;      // func_8007604C () -> 1 when a due call has penalty time
constexpr uint32_t process_calls = 0x800760A0;         // func_800760A0 ()
constexpr uint32_t nearest_faceoff_dot = 0x80076868;   // func_80076868 (position, out) -> 1 for an end-zone dot
constexpr uint32_t start_stoppage = 0x800769A4;        // func_800769A4 ()
constexpr uint32_t make_delayed_calls_due = 0x80076D48;  // func_80076D48 ()
constexpr uint32_t record_call = 0x80076D64;           // func_80076D64 (player, kind, class) -> count or 0 refused
constexpr uint32_t goalie_watcher = 0x800770B0;        // func_800770B0 ()
constexpr uint32_t icing_watcher = 0x800771C4;         // func_800771C4 ()
constexpr uint32_t offside_watcher = 0x80077480;       // func_80077480 ()
constexpr uint32_t referee_frame = 0x80077780;         // func_80077780 (): once per match frame
constexpr uint32_t icing_touch = 0x80077A20;           // func_80077A20 (player touching the puck)

constexpr Global<uint8_t> call_count{0x8012B340};          // due calls, entries 0..count-1
constexpr Global<uint8_t> delayed_call_count{0x8012B341};
constexpr RecordArray call_table{0x8012B348, 12, 6};      // InfractionCall records
namespace infraction_call {
constexpr Field<uint32_t> player{0x0};         // the offender's PlayerRecord
constexpr Field<uint16_t> seconds{0x4};        // penalty time, 0 for a stoppage-only call
constexpr Field<uint8_t> kind{0x6};            // index into the infraction names
constexpr Field<uint8_t> call_class{0x7};      // index into the durations; 2 and 3 carry time
constexpr Field<uint8_t> coincidental{0x8};    // cancelled out by an equal call of the other team
} // namespace infraction_call
constexpr uint32_t call_table_size = 6;
// Game data: the penalty minutes of each call class, bytes.
constexpr uint32_t class_minutes = 0x800A70B0;
constexpr Global<uint8_t> faceoff_spot_code{0x8012B390};  // 0-8: where the next face-off is
constexpr Global<uint8_t> offside_state{0x8012B391};      // 1 while a skater is tracked
constexpr Global<uint32_t> offside_player{0x8012B394};
constexpr Global<uint8_t> icing_state{0x8012B398};        // 0 idle, 1 shot tracked, 2 past the goal line
constexpr Global<uint32_t> icing_shooter{0x8012B39C};
constexpr Global<float> goalie_hold_time{0x8012B3A0};
constexpr Global<uint32_t> goalie_holding{0x8012B3A4};    // the goalie holding the puck, 0 none
constexpr Global<uint8_t> fight_calls_pending{0x8012B3A8};  // the fight ends when its calls are processed
constexpr Global<float> summary_timer{0x8012B3AC};        // seconds left of the stoppage display
constexpr uint32_t chosen_faceoff_spot = 0x8012B540;      // three floats
constexpr RecordArray countdown_boxes{0x8012B5B0, 4, 2};      // per team a ScreenSprite, 0 = none
constexpr RecordArray summary_panel_sprites{0x8012B5B8, 4, 5};  // background, top, bottom, left, right
constexpr uint32_t summary_panel_sprite_count = 5;
constexpr Global<int32_t> summary_column1_x{0x8012B5CC};
constexpr Global<int32_t> summary_column2_x{0x8012B5D0};

// Infraction kinds and call classes the reporters use.
constexpr uint8_t kind_fight = 2;
constexpr uint8_t kind_offside = 5;
constexpr uint8_t kind_icing = 6;
constexpr uint8_t kind_goalie_holding = 7;
constexpr uint8_t class_stoppage = 1;
constexpr uint8_t class_minor = 2;
constexpr uint8_t class_fight = 3;

// Other folders' names for some of the above.
constexpr uint32_t launch_caption = icing_touch;          // the puck code's call on every touch
constexpr Global<uint8_t> line_flag = offside_state;      // the simulation's holders hold back while set



// ---------------------------------------------------------------------------------------------
// The penalty list (penalties.cpp): a block pool of 24 PenaltyEntry blocks whose header is also
// the list header.
constexpr uint32_t add_penalty = 0x800757C0;        // func_800757C0 (InfractionCall)
constexpr uint32_t run_penalty_clocks = 0x80074F3C;  // func_80074F3C ()
constexpr uint32_t expire_penalty = 0x800749BC;     // func_800749BC (entry)
constexpr uint32_t start_held_penalty = 0x800747C4;  // func_800747C4 (team)
constexpr uint32_t release_check = 0x800746D0;      // func_800746D0 (team)
constexpr uint32_t faceoff_penalty_check = 0x800745B8;  // func_800745B8 (team)
constexpr uint32_t withhold_releases = 0x8007576C;  // func_8007576C (team)
constexpr uint32_t shorten_penalty = 0x800750A0;    // func_800750A0 (team conceding)
constexpr uint32_t regroup_penalties = 0x80075CCC;  // func_80075CCC ()
constexpr uint32_t penalty_pool = 0x8012B3B0;       // 400 bytes
constexpr uint32_t penalty_pool_size = 400;
constexpr uint32_t penalty_entry_size = 16;
namespace penalty_list {
constexpr Field<uint32_t> head{0x0};            // 0 empty
constexpr Field<uint32_t> tail{0x4};
} // namespace penalty_list
constexpr Global<uint32_t> penalty_list_head{penalty_pool};
namespace penalty_entry {
constexpr Field<uint32_t> next{0x0};            // 0 last, 0xFFFFFFFF a free block
constexpr Field<uint32_t> player{0x4};
constexpr Field<float> seconds{0x8};            // 0.0 once expired
constexpr Field<uint8_t> position{0xC};         // the player's roster place when the entry was made
constexpr Field<uint8_t> flags{0xD};            // bits 3-7 the line, then the bits below
constexpr Field<uint8_t> class_two_calls{0xE};
constexpr Field<uint8_t> other_calls{0xF};
} // namespace penalty_entry
constexpr uint8_t penalty_coincidental = 0x01;  // does not weaken the team
constexpr uint8_t penalty_held = 0x02;          // the clock does not run
constexpr uint8_t penalty_withheld = 0x04;      // an expired entry does not release its player
constexpr uint32_t penalty_line_shift = 3;
constexpr uint32_t free_block = 0xFFFFFFFFu;
constexpr RecordArray stacked_penalty_flags{0x8012B54C, 1, 2};
// Per team, its entries in display order followed by zeros.
constexpr uint32_t team_penalty_order_length = 12;
constexpr RecordArray team_penalty_order{0x8012B550, 4 * team_penalty_order_length, 2};
// The penalty bits of a PlayerRecord's flags byte (+0x2C0).
constexpr uint8_t player_to_box = 0x08;         // goes to the box at the processing
constexpr uint8_t player_substituted = 0x10;    // stays on the ice under another roster place
constexpr uint8_t player_released = 0x20;       // its penalty is over: may return to play

// ---------------------------------------------------------------------------------------------
// Players leaving and re-entering play (roster.cpp).
constexpr uint32_t return_to_play = 0x80074A20;     // func_80074A20 (player, during-play flag)
constexpr uint32_t release_player = 0x80074BE4;     // func_80074BE4 (player)
constexpr uint32_t find_role_holder = 0x80074824;   // func_80074824 (team, role code) -> player or 0
constexpr uint32_t set_return_roles = 0x800748C0;   // func_800748C0 (player)
constexpr uint32_t place_is_free = 0x80075244;      // func_80075244 (team, position, line) -> 1 free
constexpr uint32_t assign_place = 0x80075434;       // func_80075434 (player, position, line)
constexpr uint32_t find_free_place = 0x800754DC;    // func_800754DC (player) -> 1 assigned
constexpr uint32_t remove_penalty = 0x80075650;     // func_80075650 (entry): substitution
constexpr uint32_t hand_role_to_teammate = 0x80075C14;  // func_80075C14 (player)
constexpr uint32_t seat_in_box = 0x80075F3C;        // func_80075F3C (player, seat 0 or 1)

// ---------------------------------------------------------------------------------------------
// Player panels (player_panels.cpp).
constexpr uint32_t player_panel = 0x8004FB8C;       // func_8004FB8C (player or 0)
constexpr uint32_t panel_blink = 0x8004FAB8;        // func_8004FAB8 (sprite) -> 1

// ---------------------------------------------------------------------------------------------
// The action replay (replay.cpp): a ring of 150 ReplayFrames, at most 149 of them valid.
constexpr uint32_t apply_replay_frame = 0x8005E9D0;   // func_8005E9D0 (replay frame)
constexpr uint32_t replay_step_forward = 0x8005F874;  // func_8005F874 () -> 1 moved
constexpr uint32_t leave_replay_viewer = 0x8005F8C4;  // func_8005F8C4 ()
constexpr uint32_t enter_replay_viewer = 0x8005FA9C;  // func_8005FA9C ()
constexpr uint32_t record_replay_frame = 0x8005FB8C;  // func_8005FB8C ()
constexpr uint32_t replay_step_back = 0x80060ADC;     // func_80060ADC () -> 1 moved
constexpr uint32_t reset_replay = 0x80060B2C;         // func_80060B2C (): empties the ring
constexpr Global<uint32_t> replay_cursor{0x800D2370};
constexpr uint32_t replay_frame_size = 404;
constexpr uint32_t replay_ring_slots = 150;
constexpr RecordArray replay_ring{0x800D2378, replay_frame_size, replay_ring_slots};
constexpr uint32_t replay_ring_end = replay_ring.base + replay_frame_size * replay_ring_slots;  // one past the last slot
constexpr Global<uint32_t> replay_oldest{replay_ring_end};
constexpr Global<uint32_t> replay_write{replay_ring_end + 4};
constexpr uint32_t replay_saved_levels = replay_ring_end + 8;  // two floats
// ReplayFrame (404 bytes): positions as trunc(x * 32), angles as trunc(a * 2048) and the scenery
// levels as trunc(v * 4096), each a signed halfword; the rest bytes.
namespace replay_frame {
constexpr uint32_t camera_target = 0x000;   // 3 halfwords
constexpr uint32_t camera_eye = 0x006;      // 3 halfwords
constexpr uint32_t skaters = 0x00C;         // 12 ReplayActors: team 0 slots 0-5, then team 1
constexpr uint32_t referee = 0x114;         // ReplayActor
constexpr uint32_t puck_angles = 0x12A;
constexpr uint32_t puck_highlight = 0x130;
constexpr uint32_t net_angles_0 = 0x136;    // net 1's pair follows 12 bytes on
constexpr uint32_t net_position_0 = 0x13C;
constexpr uint32_t net_stride = 12;
constexpr uint32_t arena_sound = 0x14E;
constexpr uint32_t goal_marker_style = 0x14F;
constexpr uint32_t net_block_frame = 0x150;
constexpr uint32_t highlight = 0x151;       // highlight flag in the high nibble, its frame in the low
constexpr uint32_t net_frame_shown_0 = 0x152;  // net 1's at 0x153
constexpr uint32_t blink = 0x154;
constexpr uint32_t trail_count = 0x155;
constexpr uint32_t spinner_angle = 0x156;
constexpr uint32_t trail_points = 0x158;    // 6 x 3 halfwords
constexpr uint32_t user_points = 0x17C;     // per user: x, z halfwords
constexpr uint32_t puck_yaw = 0x18C;
constexpr uint32_t puck_pitch = 0x18E;
constexpr uint32_t scenery_levels = 0x190;  // 2 halfwords
} // namespace replay_frame
// ReplayActor (22 bytes inside a frame, at a halfword boundary).
constexpr uint32_t replay_actor_size = 22;
namespace replay_actor {
constexpr uint32_t shown = 0;         // the root node's display object is shown
constexpr uint32_t extra = 1;         // 0 hidden, 1 the first look, -1 the second
constexpr uint32_t marker = 2;        // marker kind, -1 none
constexpr uint32_t angles = 4;        // 3 halfwords
constexpr uint32_t position = 10;     // 3 halfwords
constexpr uint32_t clips = 16;        // 4 bytes: previous clip, clip, key A, key B
constexpr uint32_t fraction = 20;     // halfword
} // namespace replay_actor
// The four spinning objects the replay poses, cleared with the object instances.
constexpr uint32_t replay_overlay_state = 0x800EA084;  // 4 words
constexpr RecordArray spinner_objects{replay_overlay_state, 4, 4};
constexpr Global<float> spinner_angle{0x800EA080};
// The scenery group objects: level k's pair is entry k and entry 2 + k.
constexpr RecordArray scenery_instances{0x800EA0A0, 4, 4};

} // namespace brelk::game::match_flow

// Game players: record fields the penalty, roster, panel and replay code use that the players'
// own header does not name yet.
namespace brelk::game::players {
namespace player {
constexpr Field<uint8_t> penalty_flags{0x2C0};  // player_to_box, player_substituted, player_released
constexpr Field<uint8_t> extra_turned{0x2BF};   // the replay turns the extra node when set
} // namespace player
namespace team {
constexpr uint32_t current_lines = 0x34D4;        // five bytes: the current line of each position
} // namespace team
namespace marker_panel {
constexpr Field<uint32_t> second_image{0x0C};   // ScreenSprite, shown while the player's +0x154 is set
constexpr Field<uint32_t> first_image{0x10};    // ScreenSprite
constexpr Field<uint32_t> name_label{0x14};     // ScreenSprite
constexpr Field<uint32_t> fight_bar{0x18};      // ScreenSprite, its width set by the fight code
constexpr Field<uint32_t> second_image_name{0x40};
constexpr Field<uint32_t> first_image_name{0x44};
} // namespace marker_panel
} // namespace brelk::game::players

// =============================================================================================
// Neighbours whose headers do not name these yet: their addresses, in a namespace named after
// each owner, kept here in the one place until the owner's header takes them over.
namespace brelk::game::match_flow {

// Game audio: the announcer and sound state.
namespace audio {
constexpr uint32_t reset_announcer_phrase = 0x80013C14;  // func_80013C14 ()
constexpr uint32_t announcer_pause = 0x80013C44;     // func_80013C44 (): empty
constexpr uint32_t game_over_sound = 0x800136D0;     // func_800136D0 (): empty
constexpr uint32_t reset_announcer = 0x80013DD4;     // func_80013DD4 ()
constexpr uint32_t init_announcer = 0x80013E04;      // func_80013E04 ()
constexpr uint32_t period_end_reaction = 0x80013750;  // func_80013750 (game over)
constexpr uint32_t introduce_teams = 0x8001248C;     // func_8001248C (team id, other id, time bits)
constexpr uint32_t wind_announcer_timer = 0x80013FAC;  // func_80013FAC (f12 x) -> f0
} // namespace audio

// Game players: start-up, period and frame steps, markers, animation and fights.
namespace players {
constexpr uint32_t start_up_step = ::brelk::game::players::clear_event_callbacks;  // func_8000E780 ()
constexpr uint32_t drive_animation = ::brelk::game::players::drive_animation;      // func_8000EA04 (player)
constexpr uint32_t end_fight = ::brelk::game::players::end_fight;           // func_8003678C (flag)
constexpr uint32_t fight_frame = ::brelk::game::players::fight_frame;         // func_800369BC ()
constexpr uint32_t reset_player_values = ::brelk::game::players::clear_skater_timers;  // func_80058440 ()
// The fight: its running time and the two fighters.
constexpr Global<float> fight_time = ::brelk::game::players::fight_end_timer;
constexpr Global<uint32_t> first_fighter{0x800C98A4};
constexpr Global<uint32_t> second_fighter{0x800C98D4};
// PlayerRecord fields the referee reads: the profile record (name at +0, number at +0x16) and the
// penalty flags (0x08 to the box, 0x10 substituted, 0x20 released).
namespace player {
constexpr Field<uint32_t> profile{0x294};
constexpr Field<uint8_t> penalty_flags = ::brelk::game::players::player::penalty_flags;
} // namespace player
constexpr uint8_t to_the_box = player_to_box;
constexpr uint8_t substituted = player_substituted;
constexpr uint32_t period_start_step = ::brelk::game::players::set_up_nets;   // func_80060B60 ()
constexpr uint32_t rebuild_rink = ::brelk::game::players::rebuild_rink;        // func_80062758 ()
constexpr uint32_t draw_markers = ::brelk::game::players::offscreen_arrow_pass;        // func_8006CB9C ()
constexpr uint32_t update_players = ::brelk::game::players::update_players;  // func_8006E5CC ()
constexpr uint32_t take_roster_place = ::brelk::game::players::place_in_slot;  // func_8006D850 (player, 0, position, line; sp+0x10 0)
constexpr uint32_t pass_control = ::brelk::game::players::hand_over;       // func_8006E08C (player, teammate)
constexpr uint32_t refresh_fight_bar = ::brelk::game::players::account_hit;  // func_80037A04 (player, 0, -2, 0)
constexpr uint32_t select_play_tuning = ::brelk::game::players::set_up_tuning;  // func_80070A8C ()
constexpr uint32_t frame_step = ::brelk::game::players::animate_doors;          // func_80070AC0 ()
constexpr uint32_t scenery_group = ::brelk::game::players::door_callback;       // func_80070D10 (group object, 0): an instance routine
constexpr uint32_t period_placement_step = ::brelk::game::players::bind_scenery_groups;  // func_8007101C ()
constexpr uint32_t rink_object_a = ::brelk::game::players::net_callback;       // an instance routine
constexpr uint32_t rink_object_b = ::brelk::game::players::goal_frame_callback;       // an instance routine
} // namespace players

// Game match simulation: face-offs and goals.
namespace simulation {
constexpr uint32_t return_to_computer = 0x80032448;  // func_80032448 (team, player or 0, 0) -> player
constexpr Global<uint32_t> faceoff_referee{0x800C981C};  // the referee at a face-off, 0 none
constexpr uint32_t faceoff_frame = 0x80032EAC;       // func_80032EAC ()
constexpr uint32_t set_up_faceoff = 0x80034A74;      // func_80034A74 (flag)
constexpr uint32_t first_period_step = 0x80034F9C;   // func_80034F9C ()
constexpr uint32_t stamp_goal_records = 0x8003F13C;  // func_8003F13C ()
constexpr uint32_t period_goal_step = 0x8003FA0C;    // func_8003FA0C (1)
} // namespace simulation

// Game front end: the record lists.
namespace front_end {
constexpr uint32_t offer_records = 0x80041A70;       // func_80041A70 ()
constexpr uint32_t clear_record_lists = 0x80041FF8;  // func_80041FF8 ()
} // namespace front_end

// Game mode screens: sign-in, team selection and statistics.
namespace mode_screens {
constexpr uint32_t make_users_anonymous = ::brelk::game::mode_screens::reset_sign_in_links;  // func_80048390 ()
constexpr uint32_t sign_in = ::brelk::game::mode_screens::sign_in_screen;             // func_80049E5C () -> 0 back to the front end
constexpr uint32_t prepare_team_selection = ::brelk::game::mode_screens::prepare_teams;  // func_80062CE0 ()
constexpr uint32_t other_team_user = ::brelk::game::mode_screens::pair_partner;     // func_80062DAC (user, team) -> user
constexpr uint32_t assign_teams = ::brelk::game::mode_screens::assign_teams;        // func_80062E70 ()
constexpr uint32_t team_selection = ::brelk::game::mode_screens::team_select_screen;      // func_80065DB4 ()
constexpr uint32_t empty_routine = ::brelk::game::mode_screens::match_data_hook;       // func_80067B98 ()
constexpr uint32_t statistics_screens = ::brelk::game::mode_screens::statistics_screen;  // func_8006A9B0 ()
} // namespace mode_screens

} // namespace brelk::game::match_flow
