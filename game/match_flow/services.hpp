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
constexpr uint32_t reset_replay = 0x80060B2C;   // func_80060B2C (): empties the replay ring
constexpr uint32_t replay_overlay_state = 0x800EA084;  // 4 words, cleared with the object instances

// ---------------------------------------------------------------------------------------------
// Routines of this subsystem not built yet: the HUD, the referee's calls, penalties, player
// panels and the action replay.
constexpr uint32_t player_panel = 0x8004FB8C;       // func_8004FB8C (player)
constexpr uint32_t launch_caption = 0x80077A20;     // func_80077A20 (player, direction, direction)
constexpr uint32_t hud_frame = 0x80077780;          // func_80077780 ()
constexpr uint32_t hud_texts_frame = 0x80074D28;    // func_80074D28 ()
constexpr uint32_t reset_hud_state = 0x80074F10;    // func_80074F10 ()
constexpr uint32_t first_period_hud = 0x80074548;   // func_80074548 ()
constexpr uint32_t end_stoppage = 0x800760A0;       // func_800760A0 ()
constexpr uint32_t remove_penalty = 0x80075650;     // func_80075650 (node)
constexpr uint32_t hand_role_to_teammate = 0x80075C14;  // func_80075C14 (player)
constexpr uint32_t record_replay_frame = 0x8005FB8C;  // func_8005FB8C ()
constexpr uint32_t apply_replay_frame = 0x8005E9D0;   // func_8005E9D0 (replay frame)
constexpr uint32_t replay_step_back = 0x80060ADC;     // func_80060ADC ()
constexpr uint32_t replay_step_forward = 0x8005F874;  // func_8005F874 ()
constexpr uint32_t leave_replay_viewer = 0x8005F8C4;  // func_8005F8C4 ()
constexpr uint32_t shorten_penalty = 0x800750A0;    // func_800750A0 (team conceding)
constexpr uint32_t return_to_play = 0x80074A20;     // func_80074A20 (set-aside player, 1)
constexpr Global<uint8_t> line_flag{0x8012B391};    // HUD caption state: nonzero lifts the line rule's limits
constexpr uint32_t enter_replay_viewer = 0x8005FA9C;  // func_8005FA9C ()
constexpr Global<uint32_t> replay_cursor{0x800D2370};
constexpr Global<uint8_t> fight_calls_pending{0x8012B3A8};
constexpr Global<float> summary_timer{0x8012B3AC};
constexpr uint32_t chosen_faceoff_spot = 0x8012B540;  // three floats

} // namespace brelk::game::match_flow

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
constexpr uint32_t start_up_step = 0x8000E780;       // func_8000E780 ()
constexpr uint32_t drive_animation = 0x8000EA04;     // func_8000EA04 (player)
constexpr uint32_t end_fight = 0x8003678C;           // func_8003678C (flag)
constexpr uint32_t fight_frame = 0x800369BC;         // func_800369BC ()
constexpr uint32_t reset_player_values = 0x80058440;  // func_80058440 ()
constexpr uint32_t period_start_step = ::brelk::game::players::set_up_nets;   // func_80060B60 ()
constexpr uint32_t rebuild_rink = ::brelk::game::players::rebuild_rink;        // func_80062758 ()
constexpr uint32_t draw_markers = ::brelk::game::players::offscreen_arrow_pass;        // func_8006CB9C ()
constexpr uint32_t update_players = 0x8006E5CC;      // func_8006E5CC ()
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
