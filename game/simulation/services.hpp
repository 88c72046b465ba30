// Services of the match simulation: the guest addresses of its routines that other subsystems
// call, the puck record with its companion globals, the user records, the mode-screen utility
// globals, and (in the last section) the neighbours' addresses and layouts whose own services
// headers do not exist yet.
#pragma once
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"

namespace brelk::game::simulation {

// ---------------------------------------------------------------------------------------------
// Puck possession (puck_possession.cpp).
constexpr uint32_t may_touch_puck = 0x80059F50;     // func_80059F50 (player) -> 1 may touch
constexpr uint32_t may_take_puck = 0x8005A0D0;      // func_8005A0D0 (player) -> 1 may take
constexpr uint32_t set_puck_contact_check = 0x8005A474;  // func_8005A474 (0 or 1)
constexpr uint32_t detach_puck = 0x8005A8DC;        // func_8005A8DC (player, re-parent flag)
constexpr uint32_t attach_puck = 0x8005A930;        // func_8005A930 (player)
constexpr uint32_t give_puck = 0x8005CB70;          // func_8005CB70 (player or 0)

// Puck set-up and reset (puck_setup.cpp).
constexpr uint32_t create_puck_model = 0x8005AA80;  // func_8005AA80 () -> model node
constexpr uint32_t reset_puck = 0x8005AB38;         // func_8005AB38 (keep-holder flag)
constexpr uint32_t set_up_puck = 0x8005AC78;        // func_8005AC78 ()
constexpr uint32_t create_ice_marker = 0x8005C704;  // func_8005C704 ()

// Puck launch, pass and aim (puck_launch.cpp).
constexpr uint32_t launch_puck = 0x8005CA88;        // func_8005CA88 (player or 0, direction, speed bits)
constexpr uint32_t pass_puck = 0x8005CEAC;          // func_8005CEAC (receiver)
constexpr uint32_t shot_aim_code = 0x8005D308;      // func_8005D308 (s0 shooter, s6 float out) -> aim code

// The puck frame (puck_frame.cpp) and its effects (puck_effects.cpp).
constexpr uint32_t test_puck_cages = 0x8005AFE0;    // func_8005AFE0 ()
constexpr uint32_t place_highlight = 0x8005B158;    // func_8005B158 ()
constexpr uint32_t build_trail_quads = 0x8005B274;  // func_8005B274 ()
constexpr uint32_t step_puck_colour = 0x8005B6B0;   // func_8005B6B0 ()
// func_8005B724 (point, source 3x3, destination 3x3): scales by the distance from the camera
constexpr uint32_t scale_for_camera = 0x8005B724;
constexpr uint32_t update_puck_effects = 0x8005B930;  // func_8005B930 ()
constexpr uint32_t puck_frame = 0x8005C4F0;         // func_8005C4F0 ()

// Goals: the goal test, the marker and the scoring statistics (goal_test.cpp).
constexpr uint32_t count_shot = 0x8005A480;         // func_8005A480 (shooting team, 1 goal or 0 save, team whose net faced it)
constexpr uint32_t goal_test = 0x8005C1F8;          // func_8005C1F8 (puck)
constexpr uint32_t goal_marker_frame = 0x8005C7A4;  // func_8005C7A4 (frame 0-3, or negative to remove)

// Computer skaters: predictions, separation tables and the time to the puck
// (skater_predictions.cpp).
constexpr uint32_t predict_team = 0x8002CE10;       // func_8002CE10 (team, look-ahead bits, mirror flag)
constexpr uint32_t time_to_puck = 0x8002D084;       // func_8002D084 (player, out point) -> f0 seconds
constexpr uint32_t fill_separation = 0x8002E5C8;    // func_8002E5C8 (player)
// The steering core and its board guard (steering.cpp).
constexpr uint32_t board_guard = 0x8002D1E0;        // func_8002D1E0 (player)
// func_8002EF84 (player, goal point, radius bits, facing point or 0; sp+0x10 time limit bits,
// sp+0x14 avoidance flag)
constexpr uint32_t steer = 0x8002EF84;
// Threat choice and swerve (threats.cpp).
constexpr uint32_t choose_side = 0x8002D2FC;        // func_8002D2FC (player, bearing bits, side) -> new side
constexpr uint32_t swerve = 0x8002D674;             // func_8002D674 (player, threat word)
constexpr uint32_t rate_threat = 0x8002D8AC;        // func_8002D8AC (player, opponent, candidate, current) -> 1
constexpr uint32_t choose_threat = 0x8002DA4C;      // func_8002DA4C (player)
constexpr uint32_t choose_threat_and_swerve = 0x8002DC80;  // func_8002DC80 (player)
// Blocked headings (blocked_headings.cpp).
constexpr uint32_t steer_round_blocks = 0x8002DCB4;  // func_8002DCB4 (player, goal x bits, goal z bits, avoidance flag)
// Detours round the nets and the goalies (detours.cpp).
constexpr uint32_t box_region = 0x8002E6EC;         // func_8002E6EC (a0 box, f12 scale, s0 net-local point) -> region 0-7
// func_8002E7F8 (s1 way-point out, s2 net, s4 velocity, s5 skater, s6 facing, s7 goal; all net-local) -> 1 written
constexpr uint32_t choose_way_point = 0x8002E7F8;
constexpr uint32_t detour = 0x8002EB08;             // func_8002EB08 (a3 player; goal point address at the caller's sp+4) -> 1
// The puck player of a team (puck_player_choice.cpp).
constexpr uint32_t choose_puck_player = 0x8002F488;  // func_8002F488 (team, player to rule out or 0) -> player or 0
// Behaviour routines (behaviours.cpp).
constexpr uint32_t reset_team_orders = 0x8002FB60;  // func_8002FB60 (team)
// Checking decisions (checking.cpp).
constexpr uint32_t checking_decisions = 0x8002FC50;  // func_8002FC50 (player, target or 0)
// Shot start and hold, pressure and lane tests, the pass receiver (shot_and_lanes.cpp).
constexpr uint32_t start_shot = 0x8003057C;         // func_8003057C (player)
constexpr uint32_t pressure_test = 0x8003065C;      // func_8003065C (player, stick flag, behind bits, ahead bits; sp+0x10 lateral bits) -> 1
constexpr uint32_t pass_lane_clear = 0x80030820;    // func_80030820 (passer, receiver, p, q; sp+0x10 time, +0x14 width, +0x18 clearance out) -> 1
constexpr uint32_t choose_pass_receiver = 0x80030B7C;  // func_80030B7C (player, time bits, low bits, high bits; sp+0x10 width bits) -> player or 0
constexpr uint32_t shooting_lane_clear = 0x80030E48;  // func_80030E48 (player) -> 1
constexpr uint32_t hold_shot = 0x80031000;          // func_80031000 (player)
// The puck holder's decisions (holder_decisions.cpp).
constexpr uint32_t holder_decisions = 0x80031180;   // func_80031180 (player)
// Set-aside return and mode-4 guidance (skater_guidance.cpp).
constexpr uint32_t mode_4_guidance = 0x8003212C;    // func_8003212C (player, ignored)
constexpr uint32_t set_aside_return = 0x800322BC;   // func_800322BC (player)
// The behaviour runner, the hand-back and the relays (behaviour_runner.cpp).
constexpr uint32_t relay_pass_request = 0x800307F4;  // func_800307F4 (player, computer holder)
constexpr uint32_t relay_shot_request = 0x80032238;  // func_80032238 (player, computer holder)
constexpr uint32_t replan_receiver = 0x8003226C;    // func_8003226C (computer skater)
constexpr uint32_t hand_to_computer = match_flow::simulation::return_to_computer;  // func_80032448 (team, player or 0) -> player
constexpr uint32_t run_behaviour = 0x80032504;      // func_80032504 (player)

// Skater predictions: a point per team and skater slot (60 bytes per team, 12 per slot).
constexpr RecordArray skater_predictions{0x800C8E80, 60, 2};
constexpr uint32_t prediction_size = 12;
// The behaviour routines by behaviour index (game data, 8 bytes an entry, the routine first).
constexpr RecordArray behaviour_table{0x800A4650, 8, 10};
// The two goal nets the steering goes round and the pass lanes are tested against (game data).
constexpr RecordArray net_obstacles{0x800A6630, 4, 2};
// Threat record of a skater and the two scratch candidates it is chosen through (32 bytes).
constexpr uint32_t threat_record_size = 32;
namespace threat {
constexpr Field<uint32_t> player{0x00};
constexpr uint32_t direction = 0x04;
constexpr Field<float> distance{0x10};
constexpr Field<float> score{0x14};
constexpr Field<float> side_time{0x18};
constexpr Field<int16_t> side{0x1C};
} // namespace threat
constexpr uint32_t threat_candidate_a = 0x800C8EF8;
constexpr uint32_t threat_candidate_b = 0x800C8F18;
// Scratch pool of the blocked heading intervals (also the loader's dictionary).
constexpr uint32_t heading_interval_pool = ::brelk::game::kernel::lzss_ring;
constexpr uint32_t heading_interval_pool_size = 0x2000;

// Mode-screen utilities (screen_utilities.cpp).
constexpr uint32_t set_flash_factors = 0x800421C0;  // func_800421C0 ()
constexpr uint32_t random_up_to = 0x8004227C;       // func_8004227C (f12 limit) -> f0
constexpr uint32_t ramp = 0x800422A4;               // func_800422A4 (f12 x, f14 lo, a2 hi bits) -> f0 in [0, 1]
constexpr uint32_t clamp_to_unit = 0x800422F4;      // func_800422F4 (f12 x) -> f0 in [0, 1]
constexpr uint32_t clear_word_if = 0x80042350;      // func_80042350 (address, flag)
constexpr uint32_t copy_placement = 0x8004236C;     // func_8004236C (placement, source)
constexpr uint32_t create_extra_sprites = 0x800423D0;  // func_800423D0 ()
constexpr uint32_t start_turntable = 0x8004241C;    // func_8004241C (turntable, matrix, angle bits)
constexpr uint32_t advance_turntable = 0x8004247C;  // func_8004247C (turntable, matrix)
constexpr uint32_t start_screen = 0x80042624;       // func_80042624 (mode)

// User records, control defaults and admission (users.cpp).
// func_80047060 (value, trigger list, count, float out; sp+0x10 index) -> the trigger's result
constexpr uint32_t scan_input_triggers = 0x80047060;
constexpr uint32_t copy_pair_list = 0x80047158;     // func_80047158 (destination, source)
constexpr uint32_t restore_user_controls = 0x80047198;  // func_80047198 (user)
constexpr uint32_t restore_all_user_controls = 0x800472F4;  // func_800472F4 ()
constexpr uint32_t reset_pad_channels = 0x80047334;  // func_80047334 (pad record)
constexpr uint32_t user_player_hook = 0x800473FC;   // func_800473FC (player): no effect
constexpr uint32_t bind_user_markers = 0x80047404;  // func_80047404 (player)
constexpr uint32_t admit_users = 0x8004756C;        // func_8004756C ()
constexpr uint32_t clear_user_second_counters = 0x80047620;  // func_80047620 (user record)
constexpr uint32_t set_default_user_teams = 0x80047630;  // func_80047630 ()
constexpr uint32_t halve_user_counters = 0x8004777C;  // func_8004777C (user record)
constexpr uint32_t clear_user_selections = 0x80047790;  // func_80047790 (user record)
constexpr uint32_t reset_users = 0x800477A0;        // func_800477A0 ()


// Skater movement step and its turn choices (skater_movement.cpp).
constexpr uint32_t fast_turn = 0x800427E8;          // func_800427E8 (s0 player)
constexpr uint32_t slow_turn = 0x80043230;          // func_80043230 (s1 player, s2 reverse, f20 target, f22 upper, f24 lower)
constexpr uint32_t sharp_turn = 0x80043310;         // func_80043310 (s1 player)
constexpr uint32_t movement_step = 0x80046BC0;      // func_80046BC0 (player, face-off flag)

// Action-state pass, board contact and the action cancels (action_states.cpp).
constexpr uint32_t cancel_pass_action = 0x80042710;  // func_80042710 (player): clears request B
constexpr uint32_t cancel_shot_action = 0x8004277C;  // func_8004277C (player): clears request A
constexpr uint32_t board_contact_check = 0x8004292C;  // func_8004292C (s0 player) -> 1 contact
constexpr uint32_t action_state_pass = 0x80042B70;  // func_80042B70 (s2 player, s3 face-off flag)

// Puck reception and poke check (puck_reception.cpp).
constexpr uint32_t stick_reach = 0x8004354C;        // func_8004354C (player) -> f0 reach
constexpr uint32_t poke_check = 0x800435BC;         // func_800435BC (s7 player) -> 1 poke requested
constexpr uint32_t receive_puck = 0x80043D58;       // func_80043D58 (s0 player) -> 1 got the puck

// Shot wind-up and pass start (shot_windup.cpp).
constexpr uint32_t choose_receiver = 0x80044014;    // func_80044014 (player, search flag) -> f0 angle
constexpr uint32_t release_test = 0x800443C8;       // func_800443C8 (s0 player, f12 hold limit) -> 1 release
constexpr uint32_t windup_base = 0x8004448C;        // func_8004448C (s3 player, f12 limit, f20 aim) -> f0 turn
constexpr uint32_t windup_kind_53 = 0x8004464C;     // func_8004464C (s7 player, f22 limit, f20 aim) -> f0 turn
constexpr uint32_t windup_kind_54 = 0x80044724;     // func_80044724 (s7 player, f22 limit, f20 aim) -> f0 turn
constexpr uint32_t windup_kind_51 = 0x80044834;     // func_80044834 (s7 player, f22 limit, f20 aim) -> f0 turn
constexpr uint32_t start_pass = 0x80044944;         // func_80044944 (s0 player) -> 1 receiver found
constexpr uint32_t kind_duration = 0x8005E7BC;      // func_8005E7BC (shot kind) -> f0 seconds

// Puck actions step (puck_actions.cpp).
constexpr uint32_t puck_actions = 0x80044B08;       // func_80044B08 (player, face-off flag) -> 1 busy

// Fall recovery and request codes (fall_recovery.cpp).
constexpr uint32_t start_dive = 0x80045734;         // func_80045734 (s0 player, a0 kind) -> 1 dive
constexpr uint32_t arm_one_timer = 0x80045928;      // func_80045928 (s1 player)
constexpr uint32_t may_get_up = 0x80045A60;         // func_80045A60 (player, f12 limit, f14 limit with 260) -> 1
constexpr uint32_t fall_and_requests = 0x80045AB0;  // func_80045AB0 (player) -> 1 acted

// Reverse skating against the puck carrier (reverse_skating.cpp).
constexpr uint32_t carrier_test = 0x80046178;       // func_80046178 (s0 frame, s1 player, s2 holder, s3 flag) -> 1
constexpr uint32_t reverse_check = 0x8004645C;      // func_8004645C (player) -> 1 turn or window open

// Shot strength, release and aim (shot_strength.cpp, shot_release.cpp).
// func_8005D500 (a0 kind, a1 4 floats out, caller's sp+0x0C turn, sp+0x10 hold time, s6 shooter)
constexpr uint32_t shot_strength = 0x8005D500;
constexpr uint32_t shot_target = 0x8005DFEC;        // func_8005DFEC (shooter, target out, kind, speed out) -> 1 on goal
constexpr uint32_t release_shot = 0x8005E62C;       // func_8005E62C (kind) -> 1 on goal
constexpr uint32_t spot_value = 0x8005E888;         // func_8005E888 (player) -> f0

// Goalies: the shot judgement (shot_judgement.cpp) and the goalie entry (goalie_entry.cpp).
constexpr uint32_t judge_shot = 0x8003B068;         // func_8003B068 (shooter, strength bits, aim index, out) -> 1 on target
constexpr uint32_t goalie_entry = 0x8003EC60;       // func_8003EC60 (goalie or 0)

// Routines of the folder built by other issues, reached by address.
constexpr uint32_t goalie_positioning = 0x8003CADC;  // func_8003CADC (s2 goal area)

// Goal handling, the net block and the knocked-in goalie (goal_handling.cpp).
constexpr uint32_t handle_goal = 0x8003AEB0;        // func_8003AEB0 (scoring team, credited team)
constexpr uint32_t frame_net_block = 0x8003C45C;    // func_8003C45C (frame 0-4, or negative to remove)
// The goalie update's steps of states 14 and 15 (goalie g's area, goalie p).
void play_net_block(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t p);
void play_knocked_in(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t p);

// The goalie's pass choice (goalie_pass_choice.cpp).
// func_8003BD0C (s0 candidate, s2 goal area, s4 distance limit in/out, s5 direction out) -> candidate or 0
constexpr uint32_t check_goalie_pass = 0x8003BD0C;

// The goalie state machine (goalie_state_machine.cpp).
constexpr uint32_t goalie_pass_choice = 0x8003C330;  // func_8003C330 (s7 goal area)
constexpr uint32_t goalie_takes_puck = 0x8003AE60;  // func_8003AE60 (s0 goal area)
constexpr uint32_t admit_goalie_request = 0x8003D524;  // func_8003D524 (goal area, goalie)
constexpr uint32_t goalie_update = 0x8003DA64;      // func_8003DA64 (s3 goalie)

// Face-off set-up (faceoff_setup.cpp), play (faceoff_play.cpp), placement (faceoff_placement.cpp)
// and the roster pass before it (roster_pass.cpp).
constexpr uint32_t set_up_faceoff = match_flow::simulation::set_up_faceoff;  // func_80034A74 (1 builds the referee, 0 reuses it)
constexpr uint32_t restart_play_now = 0x80032C30;   // func_80032C30 ()
constexpr uint32_t faceoff_frame = match_flow::simulation::faceoff_frame;  // func_80032EAC ()
constexpr uint32_t computer_taker = 0x80032900;     // func_80032900 (player, 1 at the set-up, 0 per frame)
constexpr uint32_t move_referee = 0x80032ACC;       // func_80032ACC () -> 1 while the referee stays on the ice
constexpr uint32_t resolve_draw = 0x80032C8C;       // func_80032C8C ()
constexpr uint32_t find_formation = 0x800330D4;     // func_800330D4 (mask, zone descriptor) -> FormationEntry or 0
constexpr uint32_t formation_mask = 0x800331D4;     // func_800331D4 (team) -> mask
constexpr uint32_t place_for_faceoff = 0x80034274;  // func_80034274 (0 spot from the stoppage, else centre)
constexpr uint32_t goalie_change_due = 0x8003327C;  // func_8003327C (team) -> 1
constexpr uint32_t line_mean_ahead = 0x8003337C;    // func_8003337C (team, k) -> f0 mean shift value
constexpr uint32_t line_change_due = 0x80033620;    // func_80033620 (team) -> 1
constexpr uint32_t change_lines = 0x800337A8;       // func_800337A8 ()
constexpr uint32_t roster_pass = 0x800339F8;        // func_800339F8 ()
constexpr uint32_t record_period_lines = match_flow::simulation::first_period_step;  // func_80034F9C ()

// Face-off globals.
constexpr Global<uint32_t> play_started = match_flow::play_released;
constexpr Global<float> puck_drop_time{0x800C97FC};
constexpr Global<int32_t> faceoff_ready = ::brelk::game::graphics::camera_cut;      // 0: the drop time is pushed on every frame
constexpr Global<uint32_t> faceoff_camera_record{0x800C9804};
constexpr uint32_t faceoff_spot = 0x800C9808;              // x, y (always 0), z
constexpr Global<int32_t> puck_dropped{0x800C9814};
constexpr Global<float> drop_base_delay{0x800C9818};
constexpr Global<uint32_t> active_referee = ::brelk::game::match_flow::simulation::faceoff_referee;     // the referee while on the ice, else 0
constexpr Global<int32_t> clock_start_pending{0x800C9820};
constexpr RecordArray faceoff_clip_ids{0x800C9824, 2, 2};  // signed 16-bit directory indices
constexpr Global<uint8_t> faceoff_skip{0x800C9828};        // nonzero forces quick restarts
constexpr Global<uint8_t> user_slot_lock = match_flow::camera_choice_byte;
constexpr Global<float> puck_high_time{0x800C982C};

// Game data: the half width of a goal area, the goalie's lateral limit (the fight meter's
// goal-area test reads it too).
constexpr uint32_t goal_area_half_width = 0x800A85A8;
// Goal areas: the goalie's behaviour state per defending team (176 bytes each).
constexpr RecordArray goal_areas{0x800C9C40, 0xB0, 2};
namespace goal_area {
constexpr Field<uint32_t> goalie{0x00};       // slot-5 PlayerRecord, 0 an empty net
constexpr Field<int32_t> team{0x04};
constexpr Field<int32_t> request{0x08};       // requested goalie state, 0 none
constexpr Field<int32_t> state{0x0C};
constexpr Field<int32_t> holds_puck{0x10};
constexpr Field<float> end_sign{0x14};
constexpr uint32_t home = 0x18;
constexpr Field<float> home_x{0x18};
constexpr Field<float> home_z{0x20};
constexpr uint32_t target = 0x24;             // x, y, z
constexpr Field<float> target_y{0x28};
constexpr uint32_t current = 0x30;            // x, y, z
constexpr Field<float> target_yaw{0x3C};
constexpr Field<float> yaw{0x40};
constexpr Field<float> last_entry_time{0x44};
constexpr Field<int32_t> shot_result{0x48};   // 0 scoring chance, 1 saved or missed, 15 chance without aim
constexpr Field<float> shot_margin{0x4C};
constexpr Field<float> last_puck_event{0x54};
constexpr Field<int32_t> rebound{0x50};       // 1 the save style rebounds, 0 it catches
constexpr Field<float> puck_distance{0x5C};
constexpr Field<float> threat_distance{0x64};
constexpr Field<float> threat_direction{0x68};
constexpr Field<float> pass_direction{0x70};
constexpr Field<int32_t> reaction_step{0x74};  // goal reaction: 0 start, 1 playing, 2 done
constexpr Field<uint32_t> threat{0x60};
constexpr Field<uint32_t> pass_target{0x6C};
constexpr Field<float> rating{0x78};
constexpr Field<float> speed_bonus{0x7C};
constexpr Field<int32_t> lead_threshold{0x80};
constexpr Field<float> lead_bonus{0x84};
constexpr Field<int32_t> weak_aim_a{0x88};
constexpr Field<int32_t> weak_aim_b{0x8C};
constexpr Field<float> weak_reduction_a{0x90};
constexpr Field<float> weak_reduction_b{0x94};
constexpr Field<float> threat_range{0x98};
constexpr Field<float> check_threshold{0x9C};
constexpr Field<uint32_t> flags{0xA0};        // bit 0: the reset restores the net model
constexpr Field<float> clock_start_time{0xA4};
constexpr Field<int32_t> called_slot{0xA8};   // skater that last asked with request code 263
constexpr Field<float> called_time{0xAC};
} // namespace goal_area
constexpr int32_t shot_chance = 0;
constexpr int32_t shot_saved = 1;
constexpr int32_t shot_chance_no_aim = 15;
constexpr int32_t goalie_state_save = 1;
constexpr int32_t goalie_state_settle = 2;
constexpr int32_t goalie_state_challenge = 5;
constexpr int32_t goalie_state_holding = 7;
constexpr int32_t goalie_state_goal_reaction = 9;
constexpr int32_t goalie_state_fight = 12;
constexpr int32_t goalie_state_net_block = 14;
constexpr int32_t goalie_state_knocked_in = 15;

// Goalie states: the fixed geometry of each goal (196 bytes each).
constexpr RecordArray goalie_states{0x800C9DA0, 0xC4, 2};
namespace goalie_state {
constexpr Field<float> lateral_limit{0x00};
constexpr Field<float> row_height{0x04};
constexpr Field<float> depth_factor{0x08};
constexpr uint32_t aim_points = 0x0C;         // A(i), i = 0..6, offsets from the net point
constexpr uint32_t miss_points = 0x60;        // B(i), i = 0..6
constexpr uint32_t net_point = 0xB4;
constexpr Field<uint32_t> net{0xC0};
} // namespace goalie_state
constexpr Global<int32_t> goalie_aim_index{0x800C9F28};
constexpr Global<int32_t> goalie_on_target_count{0x800C9F2C};
constexpr Global<int32_t> goals_after_save_count{0x800C9F30};
constexpr Global<uint32_t> net_block_object{0x800C9F34};  // ObjectInstance, 0 when absent
constexpr Global<int16_t> net_block_frame{0x800C9F38};
constexpr Global<int16_t> net_block_base_frame{0x800C9F3A};
constexpr Global<int16_t> net_block_state{0x800C9F3C};
constexpr Global<float> net_block_time{0x800C9F40};
// Game data: the net point of each goal (3 floats per team), the goal geometry's source.
constexpr RecordArray net_points{players::rink_points.base, 12, 2};

// Goal areas and goalies at a period start (goal_areas.cpp).
constexpr uint32_t in_crease = 0x8003F068;          // func_8003F068 (point: x at +0, z at +8) -> 1 team 0, 2 team 1, 0
constexpr uint32_t stamp_goal_area_clock = match_flow::simulation::stamp_goal_records;  // func_8003F13C ()
constexpr uint32_t reset_goalie = 0x8003F16C;       // func_8003F16C (goalie)
constexpr uint32_t build_goal_area = 0x8003F2D8;    // func_8003F2D8 (team)
constexpr uint32_t build_goal_geometry = 0x8003F704;  // func_8003F704 (team)
constexpr uint32_t set_up_goal_areas = match_flow::simulation::period_goal_step;  // func_8003FA0C (1 builds the goalies, 0 clears)

// Action states shared by the movement, the puck actions and the goalies.
constexpr bool is_fall_state(int32_t s) { return (s >= 40 && s <= 47) || s == 50 || s == 123; }
constexpr bool is_down_state(int32_t s) { return (s >= 35 && s <= 47) || s == 50 || (s >= 123 && s <= 126); }
constexpr bool is_windup_state(int32_t s) { return (s >= 51 && s <= 55) || (s >= 65 && s <= 70); }
constexpr bool is_shot_state(int32_t s) { return is_windup_state(s) || s == 75; }
constexpr bool is_pass_state(int32_t s) { return (s >= 77 && s <= 81) || s == 84 || s == 85; }
constexpr bool is_skid_state(int32_t s) { return (s >= 5 && s <= 8) || s == 88; }
constexpr bool is_turn_around_state(int32_t s) { return s >= 25 && s <= 28; }
constexpr int16_t state_release = 75;
constexpr int16_t request_poke = 263;

// ---------------------------------------------------------------------------------------------
// Calls a routine whose float arguments travel in f12 and f14 and returns its f0.
inline float float_call(uint8_t* rdram, zirera_context* ctx, uint32_t address, float a, float b = 0.0f) {
    set_f12(ctx, a);
    set_f14(ctx, b);
    call_address(rdram, ctx, address);
    return float_result(ctx);
}

// ---------------------------------------------------------------------------------------------
// The puck (320 bytes). Its physics body lies at +0x18; the body's fields appear below at their
// puck offsets. Vectors are three floats, matrices nine (row-major).
constexpr uint32_t puck = 0x800D20E8;
namespace puck_record {
constexpr Field<uint32_t> model_node{0x000};
constexpr Field<uint32_t> holder{0x004};        // PlayerRecord, 0 when loose
constexpr Field<uint32_t> releaser{0x008};      // the player that last launched it
constexpr Field<uint32_t> cleared_word{0x00C};
constexpr Field<uint32_t> previous_holder{0x010};
constexpr Field<uint32_t> pass_receiver{0x014};
constexpr uint32_t body = 0x018;                // PhysicsBody
constexpr Field<float> last_step_time{0x018};   // body +0x00
constexpr uint32_t body_velocity = 0x020;       // body +0x08: velocity in the body frame
constexpr uint32_t velocity = 0x02C;            // body +0x14
constexpr uint32_t held_motion = 0x038;         // body +0x20, copied from the holder while held
constexpr uint32_t acceleration = 0x05C;        // body +0x44
constexpr uint32_t spin = 0x068;                // body +0x50: spin rates
constexpr Field<float> speed{0x094};            // body +0x7C
constexpr uint32_t orientation = 0x098;         // body +0x80
constexpr uint32_t position = 0x0BC;            // body +0xA4: x, y (height), z
constexpr Field<float> height{0x0C0};
constexpr Field<float> yaw{0x0C8};              // body +0xB0, applied to the highlight
constexpr uint32_t contact = 0x0E0;             // 52-byte contact record
constexpr uint32_t previous_position = 0x114;
constexpr Field<int16_t> holder_team{0x120};
constexpr Field<int16_t> holder_slot{0x122};
constexpr Field<uint32_t> flags{0x124};
constexpr Field<float> release_time{0x128};
constexpr Field<float> contact_time{0x12C};
constexpr Field<float> last_held_time{0x130};
constexpr Field<float> base_size{0x134};
constexpr Field<float> shown_size{0x138};
constexpr Field<float> pitch{0x13C};            // applied to the highlight
} // namespace puck_record
// Puck flags (+0x124).
constexpr uint32_t puck_pass = 0x1;
constexpr uint32_t puck_shot = 0x2;
constexpr uint32_t puck_goalie_release = 0x4;
constexpr uint32_t puck_scoring_shot = 0x8;

// Guest addresses of the puck's body parts that routines pass by address.
constexpr uint32_t puck_body = puck + puck_record::body;
constexpr uint32_t puck_body_velocity = puck + puck_record::body_velocity;
constexpr uint32_t puck_velocity = puck + puck_record::velocity;
constexpr uint32_t puck_orientation = puck + puck_record::orientation;
constexpr uint32_t puck_position = puck + puck_record::position;
constexpr uint32_t puck_previous_position = puck + puck_record::previous_position;

// The puck's companion globals.
constexpr Global<uint32_t> puck_setup_word{0x800D20C0};
constexpr uint32_t marker_frames = 0x800D20C8;          // 4 words: goal-marker frame resources
constexpr uint32_t puck_display_pos = 0x800D20D8;       // 3 floats: where the puck is drawn
constexpr Global<uint32_t> indicator_colour_slot{0x800D20E4};  // two 16-bit colours
constexpr Global<uint32_t> puck_ice_marker{0x800D2228};  // ObjectInstance
constexpr Global<uint32_t> puck_indicator{0x800D222C};   // ObjectInstance
constexpr Global<uint32_t> puck_highlight{0x800D2230};   // ObjectInstance
constexpr Global<uint32_t> goal_marker{0x800D2234};      // ObjectInstance or 0
constexpr Global<uint32_t> puck_colour_entry{0x800D2238};
constexpr Global<float> puck_colour_time{0x800D223C};
constexpr Global<int32_t> puck_colour_index{0x800D2240};
constexpr Global<int32_t> highlight_frame{0x800D2244};
// The trail: four quad corners, six billboards (the sixth slot word doubles as trail_shift),
// six points oldest first and six half-widths; then the trail state, its images and the
// highlight's frames.
constexpr uint32_t trail_quad = 0x800D2248;             // 4 corners of 3 floats
constexpr RecordArray trail_billboards{0x800D2278, 4, 6};
constexpr Global<int32_t> trail_shift{0x800D228C};
constexpr Global<int32_t> trail_last{0x800D2290};        // index of the newest point
constexpr RecordArray trail_points{0x800D2298, 12, 6};
constexpr RecordArray trail_widths{0x800D22E0, 4, 6};
constexpr Global<int32_t> trail_state{0x800D22F8};       // 0 idle, 1 growing, 2 scrolling or shrinking
constexpr Global<int16_t> trail_newest_image{0x800D22FC};
constexpr Global<int16_t> trail_image{0x800D22FE};
constexpr RecordArray highlight_frames{0x800D2300, 4, 4};  // image resource entries
constexpr Global<int16_t> trail_hot_image{0x800D2310};
constexpr Global<int32_t> highlight_on{0x800D2314};
constexpr uint32_t puck_volume = 0x800D2318;             // collision-volume record
constexpr Global<uint32_t> puck_contact_check{0x800D2360};
// Game data: the colour word (its low half the 16-bit colour) of a fast loose puck's indicator.
constexpr uint32_t fast_loose_colour = 0x800A661C;

// ---------------------------------------------------------------------------------------------
// Users: four UserRecords (76 bytes), one per controller port.
constexpr RecordArray user_table{0x800CA100, 76, 4};
namespace user_record {
constexpr Field<int8_t> state{0x00};          // 0 not playing, 1 waiting for admission, 2 admitted
constexpr Field<int8_t> first_selection{0x01};  // in a match: the slot whose player takes the face-offs
constexpr Field<int8_t> slot{0x02};             // in a match: the slot the user plays
constexpr Field<int8_t> team{0x03};
constexpr Field<int8_t> second_selection{0x05};
constexpr Field<int8_t> counter{0x06};
constexpr Field<float> fight_meter{0x10};
constexpr Field<uint32_t> pad_record{0x14};   // 14 signed 16-bit input-channel numbers
constexpr Field<uint32_t> pak_block{0x18};    // the user's block of its pak game file, 0 none
constexpr Field<int16_t> counter_a{0x3C};
constexpr Field<int16_t> counter_b{0x3E};
constexpr Field<int16_t> counter_c{0x40};
constexpr Field<int16_t> second_counter_a{0x44};
constexpr Field<int16_t> second_counter_b{0x46};
constexpr Field<int16_t> second_counter_c{0x48};
} // namespace user_record
constexpr int8_t user_waiting = 1;
constexpr int8_t user_admitted = 2;
constexpr uint32_t pad_record_size = 28;
constexpr uint32_t pad_record_entries = 14;

// The marker resources of each user, named by the controlled player's +0x2C8.
constexpr RecordArray user_marker_records{0x800CA230, 72, 4};
namespace user_marker_record {
constexpr Field<uint32_t> names{0x00};        // the user's entry of user_marker_names
constexpr Field<int16_t> image_handle{0x2C};  // handle of the resource at +0x34
} // namespace user_marker_record

// Control choices per user: three signed 16-bit button numbers, and eleven tables of pair lists
// (an 8-byte entry per user, ending with a pair whose first byte is -1).
constexpr RecordArray user_first_buttons{0x800CA350, 2, 4};
constexpr RecordArray user_second_buttons{0x800CA358, 2, 4};
constexpr RecordArray user_third_buttons{0x800CA360, 2, 4};
constexpr uint32_t pair_list_entry_size = 8;
// The eleven tables of pair lists, side by side in address order.
constexpr RecordArray user_control_tables{0x800C9FA0, 4 * pair_list_entry_size, 11};

// ---------------------------------------------------------------------------------------------
// Mode-screen utilities.
constexpr Global<int32_t> screen_mode{0x800C9F70};
constexpr RecordArray screen_extra_sprites{0x800C9F88, 4, 2};
constexpr RecordArray screen_flash_factors{0x800C9F90, 4, 4};
// TurntableRecord, kept by the calling screen.
namespace turntable {
constexpr Field<float> angle{0x00};
constexpr Field<float> target{0x04};
constexpr Field<float> rate{0x08};            // angle units per second
constexpr Field<uint32_t> rotate{0x0C};       // routine (f12 angle, a1 matrix) rotating in place
} // namespace turntable
// Placement record: the source's address, then its orientation and position.
namespace placement {
constexpr Field<uint32_t> source{0x00};
constexpr uint32_t orientation = 0x04;
constexpr uint32_t position = 0x28;
} // namespace placement

// =============================================================================================
// Neighbours whose folders do not exist yet: their addresses and record layouts, kept here in
// the one place until each subsystem's own services header lands; they move there then (the
// nested namespaces clash with the owners' on purpose, so that nothing keeps a second copy).

// Game graphics: maths, model nodes, object instances, billboards, sprites and the camera.
namespace graphics {
using ::brelk::game::graphics::take_instance;
using ::brelk::game::graphics::create_instance_display;
using ::brelk::game::graphics::reset_node_transform;
using ::brelk::game::graphics::allocate_model_node;
using ::brelk::game::graphics::bind_node_track;
using ::brelk::game::graphics::create_node_displays;
using ::brelk::game::graphics::create_sprite;
using ::brelk::game::graphics::create_sprite_chain;
using ::brelk::game::graphics::approximate_length;
using ::brelk::game::graphics::random_float;
using ::brelk::game::graphics::wrap_turn;
using ::brelk::game::graphics::angle_difference;
using ::brelk::game::graphics::flatten_normalise;
using ::brelk::game::graphics::normalise;
using ::brelk::game::graphics::row_times_matrix;
using ::brelk::game::graphics::matrix_times_vector;
using ::brelk::game::graphics::rotate_about_x;
using ::brelk::game::graphics::rotate_about_y;
using ::brelk::game::graphics::scale_matrix;
using ::brelk::game::graphics::copy_matrix;
using ::brelk::game::graphics::replace_part_image;
using ::brelk::game::graphics::show_billboard;
using ::brelk::game::graphics::hide_billboard;
using ::brelk::game::graphics::build_billboard;
using ::brelk::game::graphics::create_billboard;
using ::brelk::game::graphics::set_display_word;
using ::brelk::game::graphics::set_display_colour;
using ::brelk::game::graphics::reparent_display;

using ::brelk::game::graphics::identity_matrix3;
using ::brelk::game::graphics::root_instance;
using ::brelk::game::graphics::main_camera;
namespace camera {
constexpr uint32_t view_rotation = 0x00;
constexpr Field<float> view_z_x{0x18};        // third row of the view rotation
constexpr Field<float> view_z_z{0x20};
constexpr uint32_t eye = 0x24;
constexpr Field<float> eye_y{0x28};
constexpr Field<int32_t> mode{0x7C};
} // namespace camera
// ModelNode (148 bytes).
namespace model_node {
constexpr Field<int16_t> mesh{0x00};
constexpr Field<int16_t> display{0x02};
constexpr uint32_t orientation = 0x04;
constexpr uint32_t position = 0x28;
constexpr Field<uint32_t> track{0x4C};
constexpr uint32_t local_position = 0x74;
constexpr Field<uint32_t> volume{0x90};
} // namespace model_node
namespace object_instance = ::brelk::game::graphics::object_instance;
// Image resource entry: the image's address.
namespace image_entry {
constexpr Field<uint32_t> image{0x18};
} // namespace image_entry
// Animation state of a player: the record its tracks come from.
namespace animation_state {
constexpr Field<uint32_t> animation{0x18};
} // namespace animation_state
} // namespace graphics

// Game match flow.
namespace match_flow = ::brelk::game::match_flow;

namespace audio = ::brelk::game::audio;

// Game players: what the players' own header does not hold yet, in their namespace.
} // namespace brelk::game::simulation
namespace brelk::game::players {
constexpr uint32_t set_up_collision_volumes = attach_player_volumes;  // (player, 0): attaches the volumes of +0x70
constexpr uint32_t goalie_volumes = 0x800B1A80;     // game data: the goalie's normal collision volumes
constexpr uint32_t puck_touches_body = puck_touches_player;  // (player) -> nonzero when the puck touches its volumes
constexpr uint32_t put_puck_in_play = relaunch_puck;  // (f12 speed, f14 factor): the puck leaves its contact point
constexpr uint32_t body_contact = hit_reaction;  // (0, target, hit value, heading bits; sp+0x10 1, +0x14 0, +0x18 push bits)
constexpr uint32_t reset_player_values = ::brelk::game::match_flow::players::reset_player_values;  // (): four per-player values of every player
constexpr uint32_t goal_follow_up = adjust_levels_after_goal;  // (): the players' step after a goal
constexpr uint32_t nearest_fight_point = nearest_ring_place;  // (point) -> nearest active fight point
constexpr uint32_t open_gate = open_door;         // (team): asks the scenery to open the team's gate
constexpr RecordArray gate_values = door_angles;  // float per team, moved away from 0 as the gate opens
constexpr Global<uint32_t> fight_player = fight_winner;  // a player of the fight, 0 none
constexpr uint32_t skater_dispatch = skater_frame;    // (player): timers, behaviour and the movement step
constexpr uint32_t reset_for_faceoff = faceoff_reset;  // (): every player reset for a face-off
constexpr uint32_t move_user_control = hand_over;  // (from, to): the user's control moves over
constexpr uint32_t swap_identities = exchange_users;    // (a, b): two players swap identities

constexpr uint32_t skater_slots = 5;

namespace team {
constexpr Field<float> shot_pressure{0x343C};
constexpr Field<int16_t> saves_since_goal{0x3444};
constexpr Field<uint8_t> tuning_flag{0x3451};    // picks the first table of tuning_value
constexpr Field<uint8_t> reaction{0x3453};       // set while the team's players take reaction states
constexpr Field<uint8_t> last_switched_slot{0x3452};
constexpr Field<int8_t> goalie_in_net{0x3458};   // which of the two goalies plays
constexpr Field<uint32_t> last_passer{0x345C};
constexpr Field<uint32_t> last_holder{0x3460};
constexpr Field<uint32_t> faceoff_taker{0x34D0};
constexpr uint32_t slot_lines = 0x34D4;          // signed byte per skater slot: the line it plays
// The team tactics' role list: five entries of 16 bytes, word +0 the player.
constexpr uint32_t role_list = 0x3474;
constexpr uint32_t role_entry_size = 16;
} // namespace team

namespace player {
constexpr Field<uint32_t> model_node{0x30};
constexpr Field<uint32_t> held_object{0x50};     // address of the player's held-object word
constexpr Field<uint32_t> animation{0x54};
constexpr uint32_t own_velocity = 0x7C;          // velocity in the player's own frame
constexpr Field<float> side_velocity{0x7C};      // its component across the facing
constexpr Field<float> velocity_x{0x88};
constexpr Field<float> velocity_y{0x8C};
constexpr Field<float> velocity_z{0x90};
constexpr uint32_t body_motion = 0x94;           // copied to the held puck
constexpr uint32_t body_acceleration = 0xB8;     // copied to the held puck
constexpr Field<float> speed{0xF0};
constexpr uint32_t facing = 0x10C;               // third row of the orientation
constexpr Field<float> facing_x{0x10C};
constexpr Field<float> facing_y{0x110};
constexpr Field<float> facing_z{0x114};
constexpr Field<float> x{0x118};
constexpr Field<float> y{0x11C};
constexpr Field<float> z{0x120};
constexpr Field<float> travel_angle{0x124};
constexpr Field<float> facing_angle{0x128};
constexpr Field<float> wanted_heading{0x12C};
constexpr Field<float> turn_amount{0x130};
constexpr Field<float> stop_heading{0x134};
constexpr Field<uint32_t> contact_bits{0x138};   // bit 0: board or net contact this frame
constexpr Field<uint32_t> cell{0x13C};           // rink-grid cell record
constexpr Field<int16_t> requested_state{0x140};
constexpr Field<int16_t> queued_state{0x142};
constexpr Field<int16_t> previous_state{0x146};
constexpr Field<int16_t> shot_kind{0x14A};
constexpr Field<int8_t> skip_step{0x14C};
constexpr Field<int8_t> reverse{0x14D};          // 1 skating backwards
constexpr Field<int8_t> carrier_ahead{0x14E};
constexpr Field<int8_t> reverse_window{0x14F};
constexpr Field<float> reverse_time{0x150};
constexpr Field<int32_t> timed_effects{0x154};
constexpr Field<int32_t> timed_kind{0x158};
constexpr Field<float> timed_start{0x15C};
constexpr Field<float> timed_end{0x160};
constexpr Field<int32_t> extra_effort{0x164};    // nonzero adds the extra fatigue rate
constexpr Field<float> windup_turn{0x16C};
constexpr Field<int32_t> draw_by_code{0x170};
constexpr Field<uint32_t> one_timer{0x174};
constexpr Field<float> one_timer_time{0x178};
constexpr uint32_t stick = 0x188;                // stick vector x, y, z
constexpr Field<float> stick_x{0x188};
constexpr Field<float> stick_z{0x190};
constexpr Field<int16_t> stick_active{0x1A0};
constexpr Field<int16_t> request_a{0x1A2};
constexpr Field<int16_t> request_b{0x1A4};
constexpr Field<int16_t> request_code{0x1A6};
constexpr Field<float> hold_time{0x1A8};
constexpr Field<float> release_stamp_a{0x21C};
constexpr Field<float> release_stamp_b{0x220};
constexpr Field<uint32_t> profile{0x294};
constexpr Field<float> possession_time{0x298};
constexpr Field<int16_t> holding_clip{0x2A4};
constexpr Field<uint8_t> release_flag{0x2B5};
constexpr Field<uint8_t> has_puck{0x2B6};
constexpr Field<uint8_t> puck_attached{0x2B7};
constexpr Field<uint8_t> reverse_requests{0x2B8};  // bit 0 forward, bit 1 reverse
constexpr Field<uint8_t> contact_check{0x2B9};
constexpr Field<uint8_t> tired_flags{0x2BA};     // low four bits: tiring fast
constexpr Field<uint8_t> one_timer_shot{0x2BB};
constexpr Field<uint8_t> clear_shot{0x2BD};
constexpr Field<uint8_t> quiet{0x2BE};           // no skid sound, a poorer pass receiver
constexpr Field<uint32_t> pad{0x2C4};            // pad record: 16-bit channel ids
constexpr Field<uint32_t> display_record{0x3C};
constexpr Field<uint8_t> volume_byte{0x2BC};   // half +0 resource, half +2 display index
constexpr Field<uint32_t> user_marker{0x2C8};
// The computer skater's input and behaviour fields.
namespace ai = ::brelk::game::mode_screens::ai_player;  // the team AI's order fields
constexpr Field<float> stick_y{0x18C};
constexpr Field<float> input_time{0x184};
constexpr Field<float> order_time = ai::ai_time;
constexpr Field<int16_t> behaviour = ai::behaviour;
constexpr Field<int16_t> relay_word{0x1BC};       // cleared on the requester of a relayed pass
constexpr Field<int16_t> behaviour_start = ai::behaviour_restart;
constexpr uint32_t goal_a = ai::order_point;      // x, y, z
constexpr Field<float> goal_a_x{goal_a};
constexpr Field<float> goal_a_y{goal_a + 4};
constexpr Field<float> goal_a_z{goal_a + 8};
constexpr uint32_t goal_b = ai::move_target;
constexpr Field<float> goal_b_x{goal_b};
constexpr Field<float> goal_b_y{goal_b + 4};
constexpr Field<float> goal_b_z{goal_b + 8};
constexpr uint32_t goal_velocity = ai::target_direction;
constexpr Field<float> goal_velocity_x{goal_velocity};
constexpr Field<float> goal_velocity_y{goal_velocity + 4};
constexpr Field<float> goal_velocity_z{goal_velocity + 8};
constexpr Field<float> goal_b_radius = ai::approach_a;
constexpr Field<float> goal_b_time = ai::approach_b;
constexpr Field<int16_t> arrived = ai::arrived;
constexpr Field<int16_t> half_1ee{0x1EE};
constexpr uint32_t threat = 0x1F4;                // threat record
constexpr Field<uint32_t> threat_player{0x1F4};
constexpr uint32_t threat_direction = 0x1F8;
constexpr Field<float> threat_distance{0x204};
constexpr Field<float> threat_side_time{0x20C};
constexpr Field<int16_t> threat_side{0x210};
constexpr Field<uint32_t> word_214 = ai::route;
constexpr uint32_t separation = 0x224;            // {distance, angle} per team (0x28) and record (8)
constexpr uint32_t separation_team_stride = 0x28;
constexpr uint32_t separation_entry_size = 8;
constexpr uint32_t goal_line_separation = 0x274;
constexpr Field<float> goal_line_distance{0x274};
constexpr Field<float> goal_line_angle{0x278};
constexpr Field<uint32_t> marked = ai::marked_player;  // opponent to mark, 0 none
constexpr Field<uint8_t> flags_2c0{0x2C0};        // flags byte: bit 0 excludes a pass receiver, 0x20 the gate walk
constexpr uint32_t placement_point = 0x8A4;
} // namespace player

// Player profile record (40 bytes).
namespace profile {
constexpr Field<float> shot_rating{0x10};        // negative for none
constexpr Field<int8_t> favourite_spot_1{0x14};
constexpr Field<int8_t> favourite_spot_2{0x15};
constexpr Field<int8_t> animation_set{0x17};
} // namespace profile

// Rink-grid cell record: word +0x00 the shot-kind bits and flags, word +0x04 the aim code or
// zone, then the spot values of the shot kinds.
namespace rink_cell {
constexpr Field<uint32_t> flags{0x00};
constexpr Field<int32_t> zone{0x04};
constexpr Field<float> spot_08{0x08};
constexpr Field<float> spot_0c{0x0C};
constexpr Field<float> spot_10{0x10};
constexpr Field<float> spot_14{0x14};
} // namespace rink_cell


constexpr Global<uint32_t> tuning_record{0x800EA040};
namespace tuning {
constexpr Field<float> trigger_interval{0xF0};
constexpr Field<float> pass_speed_low{0x13C};
constexpr Field<float> pass_speed_high{0x140};
constexpr Field<float> pass_flight_time{0x144};
constexpr Field<float> goalie_quick_bonus{0x498};
constexpr Field<float> camera_near{0x4E4};
constexpr Field<float> camera_far{0x4E8};
constexpr Field<float> camera_depth{0x4EC};
// Per-player tables of the computer skaters, read through tuning_value.
constexpr uint32_t check_delay_first = 0x66C;
constexpr uint32_t check_delay_second = 0x688;
constexpr uint32_t pass_delay = 0x6A4;
constexpr uint32_t power_shot_time = 0x6DC;
constexpr uint32_t poke_delay_first = 0x74C;
constexpr uint32_t poke_delay_second = 0x768;
constexpr uint32_t one_timer_margin = 0x7BC;
constexpr Field<float> attribute_scale{0x830};
} // namespace tuning
} // namespace brelk::game::players

// Game match flow: the HUD's penalty list and marks, the line seats and the stoppage point.
namespace brelk::game::match_flow {
constexpr uint32_t reset_hud_transients = ::brelk::game::match_flow::reset_referee_for_faceoff;  // func_8007450C ()
constexpr uint32_t count_penalty_marks = ::brelk::game::match_flow::faceoff_penalty_check;  // func_800745B8 (team)
constexpr uint32_t player_in_seat = ::brelk::game::match_flow::place_is_free;     // func_80075244 (team, position, line) -> player in play or 0
constexpr uint32_t seat_player = ::brelk::game::match_flow::assign_place;        // func_80075434 (player, position, line)
constexpr Global<uint32_t> penalty_list_tail{0x8012B3B4};  // the list's head is the HUD indicator list
constexpr Global<uint8_t> stoppage_caption = ::brelk::game::match_flow::faceoff_spot_code;  // nonzero: chosen_faceoff_spot holds the point
} // namespace brelk::game::match_flow

namespace brelk::game::simulation {
namespace players = ::brelk::game::players;

// A skater's face-off place: x, y, z and the heading it faces there.
namespace faceoff_place {
constexpr Field<float> x{players::player::placement_point};
constexpr Field<float> y{players::player::placement_point + 4};
constexpr Field<float> z{players::player::placement_point + 8};
constexpr Field<float> heading{players::player::placement_point + 12};
} // namespace faceoff_place

} // namespace brelk::game::simulation

// =============================================================================================
// Team AI: the frame entry and the defending team's tactics (team_ai.cpp, man_to_man.cpp).
namespace brelk::game::simulation {
constexpr uint32_t team_ai_frame = 0x800327A8;      // func_800327A8 ()
constexpr uint32_t defending_team_ai = 0x8002B9DC;  // func_8002B9DC (team)
constexpr uint32_t role_tactics = 0x8002A708;       // func_8002A708 (team)
// Man-to-man mode.
constexpr uint32_t give_marking_order = 0x80027910;  // func_80027910 (own computer skater, team, chosen or 0)
constexpr uint32_t marking_point = 0x80027B74;      // func_80027B74 (opponent, lead time bits, point out)
constexpr uint32_t refresh_mark_points = 0x80027FC0;  // func_80027FC0 (team whose points are refreshed)
constexpr uint32_t assign_marker = 0x800280B8;      // func_800280B8 (opponent, team)
constexpr uint32_t redo_marking = 0x800282BC;       // func_800282BC (team)
// Match-up evaluation of role tactics.
constexpr uint32_t matchup_score = 0x80028440;      // func_80028440 (own, opponent, interception time bits) -> f0
constexpr uint32_t threat_rating = 0x800287E8;      // func_800287E8 (opponent) -> f0
constexpr uint32_t interception_time = 0x80028B08;  // func_80028B08 (own, opponent) -> f0 seconds, -1 unreachable
constexpr uint32_t evaluate_matchups = 0x80028DF0;  // func_80028DF0 (defending team)

// Planning arrays of role tactics: row j own role, column k opposing role (20 bytes a row).
constexpr uint32_t intercept_times = 0x800C8228;
constexpr uint32_t matchup_scores = 0x800C8290;
constexpr uint32_t matchup_row = 20;
constexpr uint32_t matchup_cell(uint32_t table, uint32_t j, uint32_t k) { return table + matchup_row * j + 4 * k; }
constexpr RecordArray role_coverage{0x800C82F8, 4, 5};
constexpr RecordArray role_threat{0x800C8310, 4, 5};
constexpr uint32_t predicted_puck = 0x800C8328;     // x, y, z in the planning team's frame

// The plan of role tactics: the re-plan test and the two order writers.
constexpr uint32_t mark_role = 0x8002A108;          // func_8002A108 (team, own role, opposing role)
// func_8002A1E4 (player, tactic order, zone x min bits, zone z min bits; sp+0x10 x max, +0x14 z max,
// +0x18 goal x, +0x1C goal z; all in the team frame)
constexpr uint32_t set_zone_order = 0x8002A1E4;
constexpr uint32_t replan_test = 0x8002A63C;        // func_8002A63C (team) -> 1 re-plan
// Release tests: a marking role (0 or 2) and role 4 may be put on zone duty.
constexpr uint32_t release_role_four = 0x8002A2D8;  // func_8002A2D8 (role-4 player or 0)
constexpr uint32_t release_marker = 0x8002A3B0;     // func_8002A3B0 (role-0 or role-2 player or 0)
constexpr Global<int8_t> manpower_difference = ::brelk::game::mode_screens::manpower_difference;  // players in play of the planned team less the other's
constexpr Global<uint32_t> replan_latch{0x800A4460};  // 1 once the current possession was re-planned
constexpr uint32_t plan_made = 0x40;
constexpr uint32_t plan_count_mask = 7;

// Coverage values combine as independent chances, summed first, then less their product.
inline float combine_coverage(float v, float m) { return (v + m) - v * m; }

// Own skater slot i -> the opponent it already marks (man-to-man, one marking pass long).
constexpr RecordArray marker_by_slot{0x800C81D0, 4, 5};
// Anticipated marking point (world x, y, z) of the opposing skater in slot i.
constexpr RecordArray mark_points{0x800C81E8, 12, 5};

namespace tactics_team {
constexpr Field<uint32_t> plan_word = ::brelk::game::mode_screens::team_ai::play_mask;        // count | 0x40 for role tactics, 64 man-to-man
constexpr Field<uint32_t> offence{0x34C8};          // 1 while the team is treated as attacking
} // namespace tactics_team
constexpr uint32_t man_to_man_plan = 64;

namespace tactics_player {
constexpr uint32_t zone_box = 0x280;                // signed bytes: x min, z min, x max, z max (team frame)
constexpr Field<uint8_t> flags{0x2C0};              // the flags byte; zone_duty is the tactics' bit
constexpr Field<int16_t> tactic_order = ::brelk::game::mode_screens::ai_player::order;
constexpr Field<int16_t> marked_slot{0x1EE};        // slot of the marked opponent, -1 none
} // namespace tactics_player

constexpr uint8_t zone_duty = 0x04;                 // released from marking: takes zone orders
constexpr int16_t behaviour_chase = 3;
constexpr int16_t behaviour_go_to_point = 7;

// The attacking team's AI: the mode screens' play-book team AI and its unit queries.
namespace mode_screens {
constexpr uint32_t attacking_team_ai = ::brelk::game::mode_screens::playbook_team_ai;  // (team)
constexpr uint32_t role_index = ::brelk::game::mode_screens::unit_slot_of;  // (player) -> index in its team's role list
constexpr uint32_t in_zone_box = ::brelk::game::mode_screens::in_zone_box;  // (point, zone box, 0, 0) -> 1 strictly inside
} // namespace mode_screens
} // namespace brelk::game::simulation

namespace brelk::game::players::tuning {
// Per-player tables of the man-to-man marking, read through tuning_value.
constexpr uint32_t marking_distance = 0x714;
constexpr uint32_t deep_marking_shift = 0x730;
constexpr uint32_t chase_speed_first = 0x784;
constexpr uint32_t chase_speed_second = 0x7A0;
} // namespace brelk::game::players::tuning
