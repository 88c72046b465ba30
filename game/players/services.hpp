// Services of the game players: the guest addresses of their routines that other subsystems call,
// the team table with its team and player records, and the physics body that every mover carries.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"

namespace brelk::game::players {

// ---------------------------------------------------------------------------------------------
// Team and player records (records.cpp).
constexpr uint32_t clear_game_statistics = 0x8006EA08;    // func_8006EA08 (player)
constexpr uint32_t init_player = 0x8006EA18;              // func_8006EA18 (player, team, slot, ignored)
constexpr uint32_t reset_teams = 0x8006EB8C;              // func_8006EB8C (ignored)
constexpr uint32_t clear_series_statistics = 0x8006ECB4;  // func_8006ECB4 (player)
constexpr uint32_t clear_player = 0x8006ECC4;             // func_8006ECC4 (player, team, slot)
constexpr uint32_t clear_teams_keeping_owners = 0x8006ED30;  // func_8006ED30 ()
constexpr uint32_t clear_teams = 0x8006EE10;              // func_8006EE10 ()
constexpr uint32_t reset_series = 0x8006EEEC;             // func_8006EEEC ()

// Two TeamRecords: six PlayerRecords (slots 0-4 skaters, 5 the goalie), then the team fields.
constexpr RecordArray team_table{0x800E3670, 13532, 2};
constexpr uint32_t team_record_size = 13532;
constexpr uint32_t player_record_size = 2228;
constexpr uint32_t slots_per_team = 6;
// The PlayerRecord in slot s of team t (slot 5 the goalie).
constexpr uint32_t player_at(uint32_t team, uint32_t slot) { return team_table.at(team) + player_record_size * slot; }
// The first word after the team table: 0 after every team reset.
constexpr Global<uint32_t> after_team_table{0x800EA028};
// The referee: a PlayerRecord outside the team table.
constexpr uint32_t referee_record = 0x800C8F48;
// Game data: the team data record a cleared team points at.
constexpr uint32_t default_team_data = 0x800A66F0;

// The goal nets (NetRecord, 0x70 bytes): net 0 at negative z belongs to team 0.
constexpr RecordArray goal_nets{0x800E1040, 0x70, 2};

namespace net {
constexpr Field<float> position_z{0x5C};
} // namespace net

// Control values of a player.
constexpr uint8_t control_none = 0;
constexpr uint8_t control_human = 1;
constexpr uint8_t control_computer = 2;
constexpr uint8_t control_goalie = 3;
constexpr uint8_t control_referee = 4;
constexpr uint8_t control_boxed = 5;

namespace player {
constexpr Field<uint32_t> root_node{0x34};         // root ModelNode of the model tree
constexpr Field<uint32_t> position_node{0x40};     // ModelNode whose world position the geometry gives
constexpr Field<int32_t> word_5c{0x5C};
constexpr Field<int32_t> display_key{0x60};
constexpr Field<int32_t> word_64{0x64};
constexpr Field<int32_t> word_68{0x68};
constexpr uint32_t body = 0x74;                    // PhysicsBody
constexpr uint32_t local_velocity = 0x7C;          // body +0x08
constexpr uint32_t velocity = 0x88;                // body +0x14, rink coordinates
constexpr uint32_t orientation = 0xF4;             // body +0x80
constexpr uint32_t body_position = 0x118;          // body +0xA4
constexpr Field<int16_t> next_action{0x140};
constexpr Field<int16_t> requested_action{0x142};
constexpr Field<int16_t> action_state{0x144};      // current
constexpr Field<float> float_150{0x150};
constexpr Field<int32_t> power_check_ready{0x154};
constexpr Field<float> burst_mark{0x15C};
constexpr Field<float> power_check_end{0x160};
constexpr uint32_t series_statistics = 0x284;      // shots, goals, assists, a kept fourth half
constexpr uint32_t game_statistics = 0x28C;        // shots, goals, assists, a kept fourth half
constexpr uint32_t statistics_size = 8;
constexpr Field<int16_t> series_shots{0x284};
constexpr Field<int16_t> series_goals{0x286};
constexpr Field<int16_t> series_assists{0x288};
constexpr Field<int16_t> game_shots{0x28C};
constexpr Field<int16_t> game_goals{0x28E};
constexpr Field<int16_t> game_assists{0x290};
constexpr Field<float> step_scale{0x29C};
constexpr Field<float> reach_radius{0x2A0};
constexpr Field<int8_t> team{0x2A6};
constexpr Field<int8_t> slot{0x2A7};
constexpr Field<int8_t> opposing_team{0x2A8};
constexpr Field<int8_t> user{0x2A9};
constexpr Field<int8_t> position{0x2AA};           // in the line
constexpr Field<int8_t> line{0x2AB};
constexpr Field<int8_t> home_line{0x2AC};
constexpr Field<int8_t> pass_receiver{0x2AD};
constexpr Field<float> fight_meter{0x2B0};
constexpr Field<uint8_t> control{0x2B4};
constexpr Field<uint8_t> contact_flag{0x2B9};
constexpr Field<int32_t> play_level{0x89C};
constexpr Field<int16_t> half_8a0{0x8A0};
} // namespace player

namespace team {
constexpr Field<uint32_t> net{0x3438};
constexpr Field<float> goal_time{0x343C};
constexpr Field<int16_t> score{0x3440};
constexpr Field<int16_t> shot_counter{0x3442};
constexpr Field<int16_t> half_3444{0x3444};
constexpr Field<int16_t> fights_started{0x3446};
constexpr Field<int16_t> half_3448{0x3448};
constexpr Field<int8_t> team_id{0x344A};
constexpr Field<int8_t> byte_344b{0x344B};
constexpr Field<int8_t> default_line{0x344C};
constexpr Field<int8_t> players_in_play{0x344D};
constexpr Field<int16_t> goal_run{0x344E};
constexpr Field<uint8_t> goal_flag{0x3450};
constexpr Field<int8_t> byte_3454{0x3454};
constexpr Field<uint8_t> human_team{0x3455};       // users placed since the team reset
constexpr Field<int8_t> owner{0x3457};
constexpr Field<int8_t> first_user{0x345A};
constexpr Field<int8_t> second_user{0x345B};
constexpr Field<uint32_t> team_data{0x3468};
constexpr Field<int32_t> puck_player_slot{0x34CC};
} // namespace team

// ---------------------------------------------------------------------------------------------
// Player geometry routines (player_geometry.cpp).
constexpr uint32_t span_test = 0x8006BF40;          // func_8006BF40 (point, A, B) -> 1 inside
constexpr uint32_t orientation_from_direction = 0x8006C044;  // func_8006C044 (direction, out 3x3)
constexpr uint32_t node_world_position = 0x8006C240;  // func_8006C240 (player, out point)
constexpr uint32_t depth_window = 0x8006D384;       // func_8006D384 (point, player, ahead bits, behind bits) -> 1 inside

// ---------------------------------------------------------------------------------------------
// Physics bodies (physics_body.cpp).
constexpr uint32_t body_step = 0x800529D0;     // func_800529D0 (body, mass factor bits, reset flag)
constexpr uint32_t step_body = 0x80052B38;     // func_80052B38 (record with a body at +0x18, reset flag)
// func_800538D8: local weight = M weight, force += local weight; the body in s0, nothing saved.
constexpr uint32_t add_local_weight = 0x800538D8;

// PhysicsBody: 176 bytes of floats.
constexpr uint32_t physics_body_size = 0xB0;
namespace body {
constexpr Field<float> last_step{0x00};
constexpr Field<float> elapsed{0x04};
constexpr uint32_t local_velocity = 0x08;
constexpr uint32_t world_velocity = 0x14;
constexpr uint32_t force = 0x20;
constexpr uint32_t applied_force = 0x2C;
constexpr uint32_t drag = 0x38;
constexpr uint32_t acceleration = 0x44;
constexpr uint32_t spin_rates = 0x50;
constexpr uint32_t weight = 0x5C;
constexpr uint32_t local_weight = 0x68;
constexpr Field<float> mass{0x74};
constexpr Field<float> inverse_mass{0x78};
constexpr Field<float> speed{0x7C};
constexpr uint32_t orientation = 0x80;   // 3x3, rows the body's axes in rink coordinates
constexpr uint32_t position = 0xA4;
} // namespace body
// The body inside a puck-like record (puck, loose net).
constexpr uint32_t object_body = 0x18;

// ---------------------------------------------------------------------------------------------
// Player placement and body utilities (placement.cpp).
constexpr uint32_t place_player = 0x80056C18;    // func_80056C18 (player, reset flag, heading bits, position)
constexpr uint32_t shove_player = 0x800579A0;    // func_800579A0 (player, push vector)
constexpr uint32_t predict_position = 0x80057ADC;  // func_80057ADC (body, time bits, out point)
constexpr uint32_t closing_speed = 0x80057C58;   // func_80057C58 (A, vA, B, vB; sp+0x10 out direction, sp+0x14 out distance) -> f0
constexpr uint32_t time_to_reach = 0x80057CF4;   // func_80057CF4 (player, target, target velocity, out distance; sp+0x10 out closing) -> f0
constexpr uint32_t check_body = 0x80057E90;      // func_80057E90 (body) -> 0 sane, else the fault code
// Game data: the vertical unit vector (0, 1, 0) of the shove's frame.
constexpr uint32_t vertical_axis = 0x800A7B60;

// ---------------------------------------------------------------------------------------------
// Segment and box tests (segment_box.cpp).
constexpr uint32_t box_outcode = 0x8006F360;        // func_8006F360 (f12 x, f14 z, a2 minimum corner, a3 maximum corner) -> code
constexpr uint32_t moved_corners = 0x8006F3F4;      // func_8006F3F4 (box, out corner 1, out corner 2, factor bits)
constexpr uint32_t segment_through_box = 0x8006F4F4;  // func_8006F4F4 (box, start, end, factor bits) -> 1 through
constexpr uint32_t path_against_plate = 0x8006F8B8;  // func_8006F8B8 (part, start, end, out point; sp+0x10 out distance) -> 0, 1 behind, 2 front
constexpr uint32_t box_path_hit = 0x8006FD98;       // func_8006FD98 (box, position, orientation, start; sp+0x10 end, contact, record flag) -> 1 hit
constexpr uint32_t clear_crossing_record = 0x80070058;  // func_80070058 ()

// The crossing record: kept while the path test records (nothing of the game reads it).
constexpr Global<int16_t> crossing_record_on{0x800EA030};
constexpr Global<int16_t> crossing_record_count_left{0x800EA032};
constexpr Global<float> crossing_start_height{0x800EA038};
constexpr Global<float> crossing_end_height{0x800EA03C};

// CollisionBox (game data): two corners (x and z minima first), then the plates.
namespace collision_box {
constexpr uint32_t first_corner = 0x04;
constexpr uint32_t second_corner = 0x10;
constexpr Field<int16_t> part_count{0x1C};
constexpr Field<uint32_t> parts{0x20};
} // namespace collision_box
// CollisionPart (56 bytes): a flat convex plate in its local plane y = 0.
constexpr uint32_t collision_part_size = 56;
namespace collision_part {
constexpr Field<uint8_t> kind{0x00};
constexpr Field<uint8_t> flags{0x01};
constexpr uint8_t two_sided = 0x01;
constexpr Field<int16_t> corner_count{0x02};
constexpr uint32_t origin = 0x04;
constexpr uint32_t rotation = 0x10;             // rows: local x, y (the normal), z
constexpr Field<uint32_t> corner_list{0x34};    // corner_count - 1 pairs (x, z)
} // namespace collision_part
// BoardContact: what a path or board test hit.
namespace board_contact {
constexpr Field<uint32_t> kind{0x00};
constexpr uint32_t frame = 0x04;                // three unit rows, the middle one the normal
constexpr uint32_t point = 0x28;
} // namespace board_contact

// ---------------------------------------------------------------------------------------------
// Blocked heading intervals (heading_intervals.cpp).
constexpr uint32_t polar_offset = 0x800598C0;       // func_800598C0 (f12 dx, f14 dz, a2 out length and heading)
constexpr uint32_t nearest_free_heading = 0x8005997C;  // func_8005997C (list, heading bits) -> f0 heading
// func_80059C60: inserts one interval; the list in s2, the interval record in s1, nothing saved.
constexpr uint32_t insert_interval = 0x80059C60;
constexpr uint32_t insert_blocked_heading = 0x80059E68;  // func_80059E68 (list, interval record)

// The list header is the block pool the nodes come from.
namespace heading_list {
constexpr Field<uint32_t> head{0x00};
constexpr Field<uint32_t> tail{0x04};
} // namespace heading_list
constexpr uint32_t heading_interval_size = 12;
namespace heading_interval {
constexpr Field<uint32_t> next{0x00};
constexpr Field<float> start{0x04};
constexpr Field<float> end{0x08};
} // namespace heading_interval

} // namespace brelk::game::players
