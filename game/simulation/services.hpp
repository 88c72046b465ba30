// Services of the match simulation: the guest addresses of its routines that other subsystems
// call, the puck record with its companion globals, the user records, the mode-screen utility
// globals, and (in the last section) the neighbours' addresses and layouts whose own services
// headers do not exist yet.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"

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

// Routines of the match simulation that other files of the folder reach by address.
constexpr uint32_t replan_receiver = 0x8003226C;    // func_8003226C (computer skater)
constexpr uint32_t goal_test = 0x8005C1F8;          // func_8005C1F8 (puck)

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

// ---------------------------------------------------------------------------------------------
// Three floats at a guest address (positions, directions, rows of a matrix).
struct Vec3 {
    float x, y, z;
};
inline Vec3 read_vec3(const uint8_t* rdram, uint32_t a) {
    return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)};
}
inline void write_vec3(uint8_t* rdram, uint32_t a, Vec3 v) {
    write_f32(rdram, a, v.x);
    write_f32(rdram, a + 4, v.y);
    write_f32(rdram, a + 8, v.z);
}
// Copies n words (vectors, matrices) as the guest's word loads and stores do.
inline void copy_words(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) write_u32(rdram, dst + 4 * i, read_u32(rdram, src + 4 * i));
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
constexpr Field<int8_t> first_selection{0x01};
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
constexpr uint32_t reset_node_transform = 0x8007F07C;   // (node)
constexpr uint32_t allocate_model_node = 0x8007F0F4;    // (mesh name, -1, 0) -> node
constexpr uint32_t bind_node_track = 0x8007F430;        // (node, animation record, index)
constexpr uint32_t create_node_displays = 0x8007F500;   // (node, 0, 0, 0)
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
constexpr uint32_t main_camera = 0x800C6EF8;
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

// Game match flow: the match-state record and the clock.
namespace match_flow {
constexpr uint32_t match_state = 0x800C9A20;
namespace match {
constexpr Field<int32_t> game_state{0x14};
constexpr Field<int16_t> mode{0x22};          // match-flow mode
} // namespace match
constexpr int32_t state_play = 1;
constexpr int32_t state_faceoff = 6;
constexpr int32_t state_goal = 7;
constexpr int32_t state_fight = 10;
constexpr int32_t state_after_fight = 11;
constexpr int16_t mode_direct_steering = 4;
using ::brelk::game::match_flow::clock_ticks;
using ::brelk::game::match_flow::game_clock;
constexpr uint32_t player_panel = 0x8004FB8C;       // func_8004FB8C (player)
constexpr uint32_t launch_caption = 0x80077A20;     // func_80077A20 (player, direction, direction)

inline int32_t game_state(const uint8_t* rdram) { return get(rdram, match_state, match::game_state); }
using ::brelk::game::match_flow::now;
} // namespace match_flow

// Game audio.
namespace audio {
constexpr uint32_t announcer_holder = 0x80010D48;   // (team, position, line, position address) or (-1, 0, 0, 0)
constexpr uint32_t start_sound = 0x80010F28;        // (sound id)
constexpr uint32_t match_event = 0x80011888;        // (event, position address, speed bits)
constexpr uint32_t sound_puck_taken = 222;
constexpr uint32_t event_puck_taken = 43;
} // namespace audio

// Game players: teams, player records, physics bodies, nets, the rink and the tuning record.
namespace players {
constexpr uint32_t fill_collision_volume = 0x80024208;  // (node, descriptor)
constexpr uint32_t step_body = 0x80052B38;          // (object with a body at +0x18, flag)
constexpr uint32_t draw_puck_spin = 0x80052B60;     // (object with a body at +0x18, speed bits)
constexpr uint32_t loose_puck_frame = 0x80053940;   // (puck)
constexpr uint32_t predict_position = 0x80057ADC;   // (body, time bits, out point)
constexpr uint32_t choose_marker = 0x8006C7FC;      // (player)
constexpr uint32_t choose_user_player = 0x8006DA54;  // (user record or 0, team) -> player
constexpr uint32_t switch_request = 0x8006E328;     // (human skater)
constexpr uint32_t box_path_hit = 0x8006FD98;       // (box, position, orientation, start; sp+0x10 end, contact, 0.0)
constexpr uint32_t rebalance_teams = 0x800704E4;    // ()

constexpr RecordArray team_table{0x800E3670, 13532, 2};
constexpr uint32_t player_record_size = 2228;
constexpr uint32_t skater_slots = 5;
// The PlayerRecord in slot s of team t (slot 5 the goalie).
constexpr uint32_t player_at(uint32_t team, uint32_t slot) { return team_table.at(team) + player_record_size * slot; }

namespace team {
constexpr Field<int16_t> score{0x3440};
constexpr Field<uint8_t> last_switched_slot{0x3452};
constexpr Field<uint8_t> human_team{0x3455};
constexpr Field<int8_t> goalie_in_net{0x3458};   // which of the two goalies plays
constexpr Field<uint32_t> last_passer{0x345C};
constexpr Field<uint32_t> last_holder{0x3460};
constexpr Field<int32_t> puck_player_slot{0x34CC};
} // namespace team

namespace player {
constexpr Field<uint32_t> model_node{0x30};
constexpr Field<uint32_t> held_object{0x50};     // address of the player's held-object word
constexpr Field<uint32_t> animation{0x54};
constexpr uint32_t body = 0x74;                  // PhysicsBody
constexpr uint32_t velocity = 0x88;
constexpr uint32_t body_motion = 0x94;           // copied to the held puck
constexpr uint32_t body_acceleration = 0xB8;     // copied to the held puck
constexpr uint32_t orientation = 0xF4;
constexpr uint32_t facing = 0x10C;               // third row of the orientation
constexpr uint32_t body_position = 0x118;        // x, y, z of the body
constexpr Field<uint32_t> cell{0x13C};           // rink-grid cell record
constexpr Field<int16_t> action_state{0x144};
constexpr Field<int32_t> extra_effort{0x164};    // nonzero adds the extra fatigue rate
constexpr Field<uint32_t> one_timer{0x174};
constexpr Field<int16_t> request_a{0x1A2};
constexpr Field<int16_t> request_b{0x1A4};
constexpr Field<float> hold_time{0x1A8};
constexpr Field<float> release_stamp_a{0x21C};
constexpr Field<float> release_stamp_b{0x220};
constexpr Field<float> possession_time{0x298};
constexpr Field<float> lead_factor{0x29C};
constexpr Field<int16_t> holding_clip{0x2A4};
constexpr Field<int8_t> team{0x2A6};
constexpr Field<int8_t> slot{0x2A7};
constexpr Field<int8_t> opposing_team{0x2A8};
constexpr Field<int8_t> user{0x2A9};
constexpr Field<int8_t> position{0x2AA};
constexpr Field<int8_t> line{0x2AB};
constexpr Field<int8_t> pass_receiver{0x2AD};
constexpr Field<uint8_t> control{0x2B4};
constexpr Field<uint8_t> release_flag{0x2B5};
constexpr Field<uint8_t> has_puck{0x2B6};
constexpr Field<uint8_t> puck_attached{0x2B7};
constexpr Field<uint8_t> tired_flags{0x2BA};     // low four bits: tiring fast
constexpr Field<uint32_t> pad{0x2C4};            // pad record: 16-bit channel ids
constexpr Field<uint32_t> user_marker{0x2C8};
constexpr Field<uint32_t> tuning{0x89C};         // play-tuning index 0..5
} // namespace player
constexpr uint8_t control_none = 0;
constexpr uint8_t control_human = 1;
constexpr uint8_t control_computer = 2;
constexpr uint8_t control_goalie = 3;
constexpr uint8_t control_boxed = 5;

// Rink-grid cell record: word +0x04 the aim code or zone.
namespace rink_cell {
constexpr Field<int32_t> zone{0x04};
} // namespace rink_cell

// The goal nets: net 0 at negative z, net 1 at positive z.
constexpr RecordArray goal_nets{0x800E1040, 0x70, 2};
namespace net {
constexpr uint32_t orientation = 0x30;
constexpr uint32_t front_point = 0x54;
constexpr Field<uint32_t> box{0x60};
} // namespace net

constexpr uint32_t rink_geometry = 0x800E1120;
namespace rink {
constexpr Field<float> length{0x00};
constexpr Field<float> half_length{0x08};
constexpr Field<float> half_width{0x0C};
} // namespace rink

constexpr Global<uint32_t> tuning_record{0x800EA040};
namespace tuning {
constexpr Field<float> trigger_interval{0xF0};
constexpr Field<float> pass_speed_low{0x13C};
constexpr Field<float> pass_speed_high{0x140};
constexpr Field<float> pass_flight_time{0x144};
constexpr Field<float> camera_near{0x4E4};
constexpr Field<float> camera_far{0x4E8};
constexpr Field<float> camera_depth{0x4EC};
} // namespace tuning
} // namespace players

} // namespace brelk::game::simulation
