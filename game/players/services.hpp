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

// NetRecord: where the net was set up (the net tests never follow a loose net) and its objects.
namespace net {
constexpr uint32_t orientation_copy = 0x00;
constexpr uint32_t position_copy = 0x24;
constexpr uint32_t orientation = 0x30;         // rows: the net's local x, y, z in rink coordinates
constexpr uint32_t front_point = 0x54;         // the net's local origin in rink coordinates
constexpr Field<float> front_y{0x58};          // lowered while a goalie is knocked into the net
constexpr Field<float> front_z{0x5C};
constexpr Field<uint32_t> box{0x60};           // CollisionBox, 0 disables the net tests
constexpr Field<uint32_t> movable_object{0x64};
constexpr Field<uint32_t> loose_object{0x68};
constexpr Field<uint32_t> goal_frame{0x6C};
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
constexpr Field<uint32_t> volume_table{0x70};      // NamedVolume table of the model
constexpr Field<float> burst_impulse{0x168};      // the speed burst's impulse of the last frame
constexpr Field<uint32_t> own_marker{0x1F0};       // marker ObjectInstance of a computer player
constexpr Field<uint8_t> fight_flags{0x2BA};       // bit 0x01, 0x02: the fight roles
constexpr Field<uint8_t> volumes_current{0x2BC};   // volumes in rink coordinates since the pass opened
constexpr Field<uint8_t> screen_side{0x2BE};       // 0 on screen, else the edge it left by
constexpr uint32_t contact_entries = 0x2CC;        // 12 ContactEntries, one per other player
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
constexpr Field<int8_t> human_team{0x3455};       // users placed since the team reset
constexpr Field<int8_t> user_count{0x3456};       // the team's human users
constexpr Field<int8_t> owner{0x3457};
constexpr Field<int8_t> first_user{0x345A};
constexpr Field<int8_t> second_user{0x345B};
constexpr Field<uint32_t> team_data{0x3468};
constexpr Field<int32_t> puck_player_slot{0x34CC};
} // namespace team

// ---------------------------------------------------------------------------------------------
// Player markers and off-screen arrows (markers.cpp).
constexpr uint32_t show_marker = 0x8006C2D0;        // func_8006C2D0 (marker instance or 0, player, kind; < 0 removes)
constexpr uint32_t choose_marker = 0x8006C7FC;      // func_8006C7FC (player)
// func_8006C9A0: a0 camera-space offset, a1 flag word raised outside the view margin, a2
// not-steering-back flag -> f0 step scale.
constexpr uint32_t offscreen_step_scale = 0x8006C9A0;
constexpr uint32_t offscreen_arrow_pass = 0x8006CB9C;  // func_8006CB9C ()

// A user's marker panel (addressed by the controlled player's +0x2C8).
namespace marker_panel {
constexpr Field<uint32_t> resources{0x00};      // record whose +0x10 names the human marker
constexpr Field<uint32_t> marker{0x04};         // the human marker ObjectInstance, 0 until created
constexpr Field<uint32_t> arrow{0x08};          // the arrow ScreenSprite, 0 until created
constexpr Field<uint32_t> word_kind_4{0x1C};    // marker user words by kind (4 also 5)
constexpr Field<uint32_t> word_kind_3{0x20};
constexpr Field<uint32_t> word_kind_2{0x24};
constexpr Field<uint32_t> word_kind_1{0x28};
constexpr Field<int16_t> image_handle{0x2C};
constexpr Field<uint32_t> right_image{0x30};    // the arrow images by screen edge
constexpr Field<uint32_t> left_image{0x34};
constexpr Field<uint32_t> top_image{0x38};
constexpr Field<uint32_t> bottom_image{0x3C};
} // namespace marker_panel

// ---------------------------------------------------------------------------------------------
// Player geometry routines (player_geometry.cpp).
constexpr uint32_t span_test = 0x8006BF40;          // func_8006BF40 (point, A, B) -> 1 inside
constexpr uint32_t orientation_from_direction = 0x8006C044;  // func_8006C044 (direction, out 3x3)
constexpr uint32_t node_world_position = 0x8006C240;  // func_8006C240 (player, out point)
constexpr uint32_t depth_window = 0x8006D384;       // func_8006D384 (point, player, ahead bits, behind bits) -> 1 inside

// ---------------------------------------------------------------------------------------------
// Puck motion, launch and pick-up (puck_motion.cpp). A loose net's record has the puck's layout.
constexpr uint32_t draw_puck_spin = 0x80052B60;     // func_80052B60 (loose object, speed bits): a new random spin
// func_80052C08: the reflection in register form: s0 position, s4 body, a3 BoardContact, s1
// scratch (left holding the incoming velocity in frame coordinates), f24 restitution, f22
// tangential damping; nothing saved.
constexpr uint32_t reflect_registers = 0x80052C08;
constexpr uint32_t ice_contact = 0x80052D9C;        // func_80052D9C (loose object)
constexpr uint32_t relaunch_puck = 0x80052E94;      // func_80052E94 (f12 restitution, f14 tangential damping)
constexpr uint32_t receive_attempt = 0x80052F7C;    // func_80052F7C (player, point, window flag) -> 1 received
constexpr uint32_t loose_contact_pass = 0x80053100;  // func_80053100 (loose object, its previous position)
constexpr uint32_t loose_puck_frame = 0x80053940;   // func_80053940 (loose object)
constexpr uint32_t end_puck_handling = 0x80053DF0;  // func_80053DF0 (player or 0)
constexpr uint32_t let_go_of_puck = 0x80053EF8;     // func_80053EF8 (player, velocity)
// The reflection of a body off a contact frame (row 1 the normal) with restitution e and
// tangential damping g; the position is nudged off the contact and `scratch` is left holding the
// incoming velocity in frame coordinates (its y the normal velocity).
void reflect_off_frame(uint8_t* rdram, zirera_context* ctx, uint32_t position, uint32_t body, uint32_t contact,
                       uint32_t scratch, float e, float g);

// ---------------------------------------------------------------------------------------------
// Model node trees and collision volumes (collision_volumes.cpp).
constexpr uint32_t set_volume_reach = 0x800239C0;   // func_800239C0 (volume, vector)
constexpr uint32_t update_volumes = 0x80023A1C;     // func_80023A1C (parent transform or 0, node)
constexpr uint32_t query_tree = 0x80023AE4;         // func_80023AE4 (node, query volume) -> part mask
constexpr uint32_t query_player = 0x80023C14;       // func_80023C14 (player, query node) -> part mask
constexpr uint32_t show_volume_markers = 0x80023C8C;  // func_80023C8C (node, show flag)
constexpr uint32_t park_volume_markers = 0x80023F68;  // func_80023F68 (node)
constexpr uint32_t attach_volumes = 0x80024050;     // func_80024050 (animation record, first node, NamedVolume table)
constexpr uint32_t attach_player_volumes = 0x800241D4;  // func_800241D4 (player)
constexpr uint32_t fill_collision_volume = 0x80024208;  // func_80024208 (node, NamedVolume entry)
constexpr uint32_t nearest_on_segment = 0x80024290;  // func_80024290 (point, end A, end B, closest out) -> f0 distance
constexpr uint32_t merge_contact_group = 0x80024494;  // func_80024494 (source group, target group)
constexpr uint32_t clear_contact_entry = 0x80024558;  // func_80024558 (ContactEntry)
constexpr uint32_t query_pair = 0x80024570;         // func_80024570 (player B, node of A, part_contacts)
// func_800246B8: brings the volumes of the player in s0 up to date; nothing saved.
constexpr uint32_t player_volumes_current = 0x800246B8;
constexpr uint32_t flat_distance = 0x80024718;       // func_80024718 (point, point) -> f0
constexpr uint32_t player_pair_pass = 0x80024780;   // func_80024780 ()
constexpr uint32_t find_part_node = 0x80024A48;     // func_80024A48 (node, part mask) -> node or 0
constexpr uint32_t puck_touches_player = 0x80024AF4;  // func_80024AF4 (player) -> part mask or 0
constexpr uint32_t sweep_puck_volume = 0x80024E6C;  // func_80024E6C ()
constexpr uint32_t open_contact_pass = 0x80024ED0;  // func_80024ED0 ()

// SegmentVolume: a capsule on a model node.
namespace segment_volume {
constexpr uint32_t local_centre = 0x00;
constexpr uint32_t local_axis = 0x0C;
constexpr uint32_t world_centre = 0x18;
constexpr uint32_t world_axis = 0x24;
constexpr Field<float> reach{0x30};             // half length + radius
constexpr Field<float> radius{0x34};
constexpr Field<uint32_t> active{0x38};
constexpr Field<uint32_t> part{0x3C};           // low byte the part index, then the flags below
constexpr Field<uint32_t> end_marker{0x40};
constexpr Field<uint32_t> other_end_marker{0x44};
} // namespace segment_volume
constexpr uint32_t volume_queries_players = 0x100;
constexpr uint32_t volume_queries_all = 0x200;
constexpr uint32_t volume_hit_by_any = 0x1000;
// The part bit of a volume's part word.
constexpr uint32_t part_bit(uint32_t part_word) { return 1u << (part_word & 31u); }
constexpr uint32_t part_index(uint32_t part_word) { return part_word & 0xFFu; }

// NamedVolume (60 bytes, ended by an empty name).
constexpr uint32_t named_volume_size = 60;
namespace named_volume {
constexpr uint32_t name = 0x00;
constexpr Field<float> radius{0x10};
constexpr Field<uint32_t> part{0x14};
constexpr uint32_t first_end = 0x24;
constexpr uint32_t second_end = 0x30;
} // namespace named_volume

// Game data: three floats, the far point where debug markers are parked (the camera reads them
// as its follow box extent).
constexpr uint32_t far_point = 0x800A7BA8;
// The deepest contact of the current tree query.
constexpr uint32_t best_contact = 0x800C72F0;
namespace deepest_contact {
constexpr uint32_t point = 0x00;
constexpr Field<float> depth{0x0C};
constexpr Field<uint32_t> bit{0x10};
} // namespace deepest_contact
// ContactGroup (24 bytes): the other player's touched parts, the deepest part's bit, its depth and point.
constexpr uint32_t contact_group_size = 24;
namespace contact_group {
constexpr Field<uint32_t> mask{0x00};
constexpr Field<uint32_t> bit{0x04};
constexpr Field<float> depth{0x08};
constexpr uint32_t point = 0x0C;
} // namespace contact_group
// The contacts of one querying player's parts 0-18 against another player.
constexpr RecordArray part_contacts{0x800C7310, contact_group_size, 19};
// ContactEntry (124 bytes): the union mask, then the groups of parts 0-2, 3-5, 6-8, 16 and 9-14.
constexpr uint32_t contact_entry_size = 124;
constexpr uint32_t contact_entry_groups = 0x04;
constexpr uint32_t contact_entry_group_count = 5;

// ---------------------------------------------------------------------------------------------
// Skating thrust and catch-up (skating_thrust.cpp).
constexpr uint32_t forward_thrust = 0x800566B0;     // func_800566B0 (player, scale bits) -> f0 thrust
constexpr uint32_t team_level_factor = 0x80056A2C;      // func_80056A2C (player) -> f0
constexpr uint32_t team_score_factor = 0x80056AD4;      // func_80056AD4 (team) -> f0
constexpr uint32_t catch_up_factor = 0x80056B88;    // func_80056B88 (player) -> f0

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
// One component of a guest vector of three floats, and a vector written from its components.
inline float x_of(const uint8_t* rdram, uint32_t v) { return read_f32(rdram, v); }
inline float y_of(const uint8_t* rdram, uint32_t v) { return read_f32(rdram, v + 4); }
inline float z_of(const uint8_t* rdram, uint32_t v) { return read_f32(rdram, v + 8); }
inline void write_vector(uint8_t* rdram, uint32_t v, float x, float y, float z) {
    write_f32(rdram, v, x);
    write_f32(rdram, v + 4, y);
    write_f32(rdram, v + 8, z);
}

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
// Rink geometry and boards (rink_geometry.cpp).
constexpr uint32_t path_meets_plane = 0x80060C64;   // func_80060C64 (A, B, plane point, out; sp+0x10 contact frame)
constexpr uint32_t contact_frame = 0x80060DE4;      // func_80060DE4 (normal, out 3x3)
constexpr uint32_t net_part_plane = 0x80060EA0;     // func_80060EA0 (code 9-24, path start, out normal, out point)
constexpr uint32_t path_meets_arc = 0x80061930;     // func_80061930 (A, B, arc centre, out)
constexpr uint32_t push_off_boards = 0x80061C00;    // func_80061C00 (contact code, start, end, BoardContact)
constexpr uint32_t net_region = 0x80061FDC;         // func_80061FDC (net, start, end, squared radius bits) -> 0-8
constexpr uint32_t net_part_hit = 0x8006227C;       // func_8006227C (start, end, radius bits) -> net part code or 0
constexpr uint32_t near_net = 0x8006231C;           // func_8006231C (point, radius bits) -> 1 near either net
constexpr uint32_t boundary_code = 0x800623F0;      // func_800623F0 (point, depth out) -> 0 inside, 1-8 boards
constexpr uint32_t rebuild_rink = 0x80062758;       // func_80062758 ()
constexpr uint32_t cell_aim_point = 0x80062920;     // func_80062920 (shot plan, point out, mirror, special)
constexpr uint32_t grid_cell = 0x80062A78;          // func_80062A78 (position, mirror) -> rink_zone_grid cell

constexpr uint32_t rink_geometry = 0x800E1120;
namespace rink {
constexpr Field<float> length{0x00};
constexpr Field<float> width{0x04};
constexpr Field<float> half_length{0x08};
constexpr Field<float> half_width{0x0C};
constexpr Field<float> zone_line{0x10};
constexpr Field<float> goal_line{0x14};
constexpr Field<float> reach_distance{0x18};     // goal line - zone line: the farthest from the own net for a dive or a shot
constexpr Field<float> corner_radius{0x1C};
constexpr Field<float> corner_radius_squared{0x20};
} // namespace rink
// Six points: the two net anchors, then the centres of the (+x,+z), (-x,+z), (+x,-z), (-x,-z)
// corner arcs.
constexpr RecordArray rink_points{0x800A6638, 12, 6};
// The rink's zone grid: 24 rows of 14 cells of 24 bytes, copied from the ROM at start-up.
constexpr uint32_t rink_zone_grid = 0x800E13D0;
constexpr uint32_t zone_cell_size = 24;
constexpr uint32_t zone_row_size = 336;
constexpr int32_t zone_columns = 14;
constexpr int32_t zone_rows = 24;

// ---------------------------------------------------------------------------------------------
// Scenery objects and object callbacks (scenery.cpp).
constexpr uint32_t animate_doors = 0x80070AC0;      // func_80070AC0 ()
constexpr uint32_t shut_door = 0x80070CC4;          // func_80070CC4 (door)
constexpr uint32_t close_door = 0x80070CE8;         // func_80070CE8 (door)
constexpr uint32_t open_door = 0x80070CFC;          // func_80070CFC (door)
constexpr RecordArray door_angles{0x800EA098, 4, 2};  // float per team, moved away from 0 as the gate opens
constexpr uint32_t door_callback = 0x80070D10;      // func_80070D10 (instance, creation flag) -> instance
constexpr uint32_t bind_scenery_groups = 0x8007101C;  // func_8007101C ()
constexpr uint32_t handle_recorder_callback = 0x800717FC;  // func_800717FC (instance, creation flag) -> instance
constexpr uint32_t beacon_callback = 0x80071AC0;    // func_80071AC0 (instance, creation flag) -> instance
constexpr uint32_t idle_callback = 0x80071D48;      // func_80071D48 (instance, creation flag) -> instance
constexpr uint32_t object_type_callback = 0x80071D54;  // func_80071D54 (object-type key) -> callback

// ---------------------------------------------------------------------------------------------
// Goal net objects (goal_nets.cpp).
constexpr uint32_t set_up_nets = 0x80060B60;        // func_80060B60 ()
constexpr uint32_t put_net_back = 0x800712B8;       // func_800712B8 (NetRecord)
constexpr uint32_t net_callback = 0x80071530;       // func_80071530 (instance, creation flag) -> instance
constexpr uint32_t knock_net_loose = 0x80071664;    // func_80071664 (impact velocity, NetRecord)
constexpr uint32_t goal_frame_callback = 0x80071880;  // func_80071880 (instance, creation flag) -> instance
// Game data: the CollisionBox of both nets (in the net's frame: corner 1 the minima, 2 the maxima).
constexpr uint32_t net_box = 0x800A8598;
// The loose-object records (the puck's layout) of the two movable nets.
constexpr RecordArray loose_nets{0x800E1148, 0x140, 2};

// ---------------------------------------------------------------------------------------------
// Play level balancing and tuning lookups (play_level.cpp).
constexpr uint32_t set_team_level = 0x80070080;     // func_80070080 (team, statistics block, level or -1 to choose)
constexpr uint32_t statistics_block = 0x80070454;   // func_80070454 (team) -> statistics block
constexpr uint32_t rebalance_teams = 0x800704E4;    // func_800704E4 ()
constexpr uint32_t tuning_value = 0x80070628;       // func_80070628 (player, table A, table B or 0) -> v0 and f0
constexpr uint32_t adjust_levels_after_goal = 0x800706D0;  // func_800706D0 ()
constexpr uint32_t reset_game_options = 0x8007095C;  // func_8007095C ()
constexpr uint32_t set_up_tuning = 0x80070A8C;      // func_80070A8C ()
// The level last chosen from the users' statistics: the reference of the adjustment after goals.
constexpr Global<int16_t> chosen_play_level{0x800EA052};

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

// ---------------------------------------------------------------------------------------------
// Animation driver and event callbacks (animation_driver.cpp).
constexpr uint32_t drive_animation = 0x8000EA04;       // func_8000EA04 (player) -> 1
constexpr uint32_t find_transition = 0x8000E8E4;       // func_8000E8E4 (table, first index, count, key) -> entry or 0
constexpr uint32_t clear_event_callbacks = 0x8000E780;  // func_8000E780 ()
constexpr uint32_t reset_model_nodes = 0x8000F3CC;     // func_8000F3CC ()
// The animation events' callbacks, each taking the player record.
constexpr uint32_t quiet_event = 0x8000E830;           // func_8000E830: nothing
constexpr uint32_t quiet_event_b = 0x8000E824;         // func_8000E824: nothing
constexpr uint32_t clear_event_latch = 0x8000E8D0;     // func_8000E8D0
constexpr uint32_t set_event_latch = 0x8000E8B4;       // func_8000E8B4
constexpr uint32_t latched_event_sound = 0x8000E878;   // func_8000E878: once per latch, the current state
constexpr uint32_t latched_event_sound_b = 0x8000E7E8;  // func_8000E7E8: the same, for the second data set
constexpr uint32_t event_sound = 0x8000E83C;           // func_8000E83C: always, the previous state
constexpr uint32_t event_bits_forward = 0x8000E7CC;    // func_8000E7CC: low two bits of +0x2B8 = 1
constexpr uint32_t event_bits_reverse = 0x8000E7B0;    // func_8000E7B0: low two bits of +0x2B8 = 2
constexpr uint32_t empty_event = 0x8000E8DC;           // func_8000E8DC: nothing, never registered
// The player event the sound callbacks report.
constexpr uint32_t animation_sound_event = 18;

// Animation set (a player's +0x6C) and its records.
namespace animation_set {
constexpr Field<uint32_t> start_records{0x10};  // 8 bytes per clip
constexpr Field<uint32_t> clip_records{0x14};   // 16 bytes per clip
constexpr Field<uint32_t> transitions{0x18};    // 12 bytes each
constexpr Field<uint32_t> states{0x1C};         // 4 bytes per action state, half +2 its clip
constexpr Field<uint32_t> variant_states{0x20};  // used when the profile's animation variant is set
} // namespace animation_set
constexpr uint32_t clip_start_size = 8;
constexpr uint32_t clip_record_size = 16;
constexpr uint32_t transition_size = 12;
// A start record; also the first 8 bytes of a clip record (its follow-on) and bytes 4-11 of a
// transition entry.
namespace clip_start {
constexpr Field<uint16_t> clip_plus_one{0x0};
constexpr Field<uint8_t> mode{0x2};
constexpr Field<uint8_t> blend{0x3};
constexpr Field<int16_t> event{0x4};
constexpr Field<uint16_t> immediate{0x6};        // in a clip record: the level of immediate starts
} // namespace clip_start
namespace clip_record {
constexpr Field<uint16_t> events{0x8};           // 3: the clip fires no events of its own
constexpr Field<uint8_t> flags{0xB};             // 0x02: requests wait for the end, the body takes the turn
constexpr Field<uint16_t> first_transition{0xC};
constexpr Field<uint16_t> transition_count{0xE};
} // namespace clip_record
constexpr uint16_t clip_without_events = 3;
constexpr uint8_t clip_waits_for_end = 0x02;

// ---------------------------------------------------------------------------------------------
// Progress codes (progress_codes.cpp): a team's series progress as 5-bit symbols.
constexpr uint32_t build_progress_code = 0x80051FC8;   // func_80051FC8 ()
constexpr uint32_t decode_progress_code = 0x80051578;  // func_80051578 (user) -> 1 valid, 0
constexpr uint32_t append_code_checksum = 0x80051F54;  // func_80051F54 ()
constexpr uint32_t code_checksum_valid = 0x80051460;   // func_80051460 () -> 1 valid, 0
constexpr uint32_t scramble_code = 0x80051EB8;         // func_80051EB8 ()
constexpr uint32_t unscramble_code = 0x800514DC;       // func_800514DC ()
// The code: its symbol count, then one symbol (0-31) per byte.
constexpr Global<uint8_t> progress_code_length{0x800CC520};
constexpr uint32_t progress_code_symbols = 0x800CC528;
constexpr uint32_t progress_code_capacity = 40;
// The scrambler's running key and addend start here and the addend advances by the step; fixed
// for this program, so codes written down on the console do not decode here.
constexpr uint32_t code_scramble_seed = 0x0B;
constexpr uint32_t code_scramble_addend = 0x13;
constexpr uint32_t code_scramble_step = 0x07;
// Game data: each byte's 4-bit code, and the bytes the codes decode to (the teams in division order).
constexpr uint32_t code_encoding_table = 0x800A6300;
constexpr uint32_t code_decoding_table = 0x800A7A04;
// The team data record's fields that the codes carry.
namespace team_data_record {
constexpr uint32_t list = 0x00;                  // 24 bytes, ended by a byte with both low bits set
constexpr uint32_t list_size = 24;
constexpr uint32_t codes = 0x18;                 // 16 bytes carried as 4-bit codes
constexpr Field<uint8_t> kind{0x28};
constexpr Field<uint8_t> field_29{0x29};
constexpr Field<uint8_t> field_2a{0x2A};
constexpr Field<uint8_t> field_2b{0x2B};
constexpr Field<uint8_t> field_2c{0x2C};
constexpr Field<uint8_t> field_2d{0x2D};
constexpr Field<uint8_t> field_2e{0x2E};
constexpr Field<uint16_t> half_38{0x38};
constexpr Field<uint8_t> field_3b{0x3B};
constexpr Field<uint8_t> field_3c{0x3C};
constexpr Field<uint8_t> field_3d{0x3D};
constexpr Field<uint8_t> team_id{0x3E};
constexpr Field<uint8_t> field_3f{0x3F};
constexpr uint32_t size = 64;
} // namespace team_data_record

// ---------------------------------------------------------------------------------------------
// Skater motion by action state (skater_motion.cpp).
constexpr uint32_t quadratic_drag = 0x80056128;     // func_80056128 (body, axis, multiplier bits, minimum bits)
constexpr uint32_t ground_forces = 0x800561C4;      // func_800561C4 (body)
constexpr uint32_t turn_limited = 0x800564F4;       // func_800564F4 (player)
constexpr uint32_t turn_freely = 0x800565E8;        // func_800565E8 (player)
constexpr uint32_t snap_small_components = 0x80056640;  // func_80056640 (vector)
constexpr uint32_t speed_burst = 0x80056CBC;        // func_80056CBC (player)
constexpr uint32_t skater_motion_step = 0x80056FAC;  // func_80056FAC (player)

// ---------------------------------------------------------------------------------------------
// Body contacts and body checks (body_contacts.cpp).
// func_80053F8C (hitter or 0, victim, reaction code, angle bits; sp+0x10 hard, +0x14 power,
// +0x18 closing speed bits)
constexpr uint32_t hit_reaction = 0x80053F8C;
// func_80055044 (hitter, victim, direction, closing speed bits; sp+0x10 contact flags)
constexpr uint32_t body_check = 0x80055044;
// func_80055814 (self, other, self's entry about other, other's entry about self; sp+0x10 flags)
constexpr uint32_t pair_response = 0x80055814;
constexpr uint32_t contact_pass = 0x80055D14;       // func_80055D14 (player)
// game_clock of the last collision sound: they come at least 1.0 s apart for all pairs together.
constexpr Global<float> contact_sound_time{0x800CC560};

// ---------------------------------------------------------------------------------------------
// Player control and roster (player_control.cpp).
constexpr uint32_t free_to_act = 0x8006D1A4;        // func_8006D1A4 (player) -> 2 computer, 1 active human, 0
// func_8006D850 (player, place flag, position or -1, line or -1; sp+0x10 model argument)
constexpr uint32_t place_in_slot = 0x8006D850;
// func_8006DA54 (user record or 0, team as a signed half, model argument) -> player, 0 none free
constexpr uint32_t choose_user_player = 0x8006DA54;
constexpr uint32_t reset_action = 0x8006DDF0;       // func_8006DDF0 (player): action states, flags and timers cleared
constexpr uint32_t faceoff_reset = 0x8006DE90;      // func_8006DE90 ()
constexpr uint32_t hand_over = 0x8006E08C;          // func_8006E08C (old player, new player)
constexpr uint32_t switch_request = 0x8006E328;     // func_8006E328 (human skater) -> 1 control passed
constexpr uint32_t exchange_users = 0x8006F014;     // func_8006F014 (player, player)

namespace player {
constexpr Field<uint32_t> trail{0x17C};            // the user's trail billboard, travels with the user
constexpr Field<float> input_stamp{0x1B0};         // input_clock of the last controller input
constexpr Field<float> start_heading{0x8B0};       // with placement_point, where the player starts
} // namespace player

// ---------------------------------------------------------------------------------------------
// Per-frame player update (player_update.cpp).
constexpr uint32_t active_human_team = 0x8006D204;  // func_8006D204 (team) -> 1 a user's skater has recent input
constexpr uint32_t skater_frame = 0x8006D464;       // func_8006D464 (player): one frame of a skater or the referee
constexpr uint32_t update_players = 0x8006E5CC;     // func_8006E5CC ()

namespace player {
constexpr uint32_t model_position = 0x24;          // the model's position copied back each frame (matrix at +0x00)
} // namespace player

} // namespace brelk::game::players

// ---------------------------------------------------------------------------------------------
// Fight meter and fight start (fight_meter.cpp), fights (fights.cpp), the fight frame and the
// fight end (fight_end.cpp).
namespace brelk::game::players {

constexpr uint32_t fight_meter_bar = 0x80036428;    // func_80036428 (player): redraws the meter bar
constexpr uint32_t lay_out_fight = 0x80036C60;      // func_80036C60 ()
// func_8003739C: prepares the fighter in s1; func_8003752C: starts a fight, hitter in s1, victim
// in s4; neither saves what it changes.
constexpr uint32_t prepare_fighter = 0x8003739C;
constexpr uint32_t start_fight = 0x8003752C;
constexpr uint32_t account_hit = 0x80037A04;        // func_80037A04 (hitter, victim, kind, scale bits in a3)
constexpr uint32_t clear_skater_timers = 0x80058440;  // func_80058440 ()

// func_80035120: mesh by name: node in s0, suffix in s2, prefix in a1.
constexpr uint32_t set_mesh_by_name = 0x80035120;
constexpr uint32_t fight_damage = 0x80035178;       // func_80035178: damage and reaction of the player in s3
constexpr uint32_t drop_set_up = 0x800355A4;        // func_800355A4 (player)
constexpr uint32_t fighter_frame = 0x800357D4;      // func_800357D4 (player)
constexpr uint32_t arm_punch = 0x80035D5C;          // func_80035D5C (player) -> 0: animation event
constexpr uint32_t redraw_equipment = 0x80035D90;   // func_80035D90 (player)
constexpr uint32_t glide_to_spot = 0x80035E1C;      // func_80035E1C: player in s0, seconds in f20
constexpr uint32_t turn_to_centre = 0x80035F4C;     // func_80035F4C (player, seconds in f14)
constexpr uint32_t fighter_pose = 0x80036010;       // func_80036010 (player)
constexpr uint32_t fight_hit_test = 0x800361EC;     // func_800361EC ()
constexpr uint32_t human_fight_input = 0x80036B74;  // func_80036B74 (player)
constexpr uint32_t computer_fight_input = 0x80036B94;  // func_80036B94 (player)
constexpr uint32_t drop_equipment = 0x800380B0;     // func_800380B0 (player) -> 1: animation event

constexpr uint32_t show_fighter_meshes = 0x800364B4;  // func_800364B4 (player)
// func_80036564: releases the fighter in s3, send-off flag in s5.
constexpr uint32_t release_fighter = 0x80036564;
constexpr uint32_t end_fight = 0x8003678C;          // func_8003678C (send-off flag)
constexpr uint32_t free_ring_places = 0x80036908;   // func_80036908 ()
constexpr uint32_t fight_frame = 0x800369BC;        // func_800369BC ()
constexpr uint32_t nearest_ring_place = 0x80037FA8;  // func_80037FA8 (point) -> ring place

// The fight's globals, from one fight start to the next.
constexpr uint32_t fight_centre = 0x800C9830;       // x, y = 4.0, z: the camera's target
constexpr uint32_t fight_camera_point = 0x800C9840;
constexpr uint32_t fight_view_dir = 0x800C9850;
constexpr Global<uint32_t> fighter_a{0x800C985C};   // the hitter
constexpr Global<uint32_t> fighter_b{0x800C9860};   // the victim
constexpr Global<uint32_t> fight_winner{0x800C9864};
constexpr uint32_t fight_spot_a = 0x800C9868;
constexpr uint32_t fight_spot_b = 0x800C9878;
constexpr Global<float> fight_start_time{0x800C9884};
constexpr Global<float> fight_camera_side{0x800C9888};
constexpr Global<int32_t> fight_tie_flag{0x800C988C};  // 1 or 2: which fighter landed last
constexpr Global<float> fight_end_timer{0x800C9890};
constexpr RecordArray fighter_table{0x800C9898, 48, 2};  // FighterRecord per team
// The three extra nodes of each team's fighter: one array of two words each.
constexpr RecordArray fight_equipment_nodes{0x800C98F8, 8, 3};
constexpr uint32_t equipment_node(uint32_t n, uint32_t team) { return fight_equipment_nodes.at(n) + 4 * team; }
constexpr RecordArray fight_ring{0x800C9910, 12, 16};  // spectator places; y -1 unusable, 0 free, -2 taken
constexpr RecordArray fight_ring_codes{0x800C99D0, 4, 16};
// The fight display: left image, left bar, right image, right bar.
constexpr RecordArray fight_sprites{0x800C9A10, 4, 4};
constexpr uint32_t left_image_sprite = 0, left_bar_sprite = 1, right_image_sprite = 2, right_bar_sprite = 3;

constexpr float ring_unusable = -1.0f;
constexpr float ring_taken = -2.0f;
constexpr int32_t beaten_damage = 16;

// FighterRecord (48 bytes).
namespace fighter {
constexpr Field<int32_t> phase{0x00};           // 0 stance, 1 drop action, 2 meshes on, 3 fighting
constexpr Field<int32_t> hand{0x04};            // picks the variant of the attacks of 265 and 266
constexpr Field<int32_t> damage{0x08};
constexpr Field<uint32_t> player{0x0C};
constexpr Field<int32_t> landed{0x10};          // own attack that landed this frame, -1 none
constexpr Field<int32_t> incoming{0x14};        // the opponent's attack that landed, -1 none
constexpr Field<int32_t> punch_spent{0x18};
constexpr Field<float> beaten_time{0x1C};
constexpr Field<int32_t> outcome{0x20};         // 0 fighting, 1 beaten and falling, 3 down
constexpr Field<int32_t> mesh_user{0x24};
constexpr Field<int32_t> equipment_stage{0x28};  // 0 normal, 1 nodes attached, 2 nodes dropped
constexpr Field<uint32_t> lender{0x2C};         // the human teammate whose user was borrowed
} // namespace fighter

// Player fields of the fights (beside those the simulation's header names).
namespace player {
constexpr Field<uint32_t> first_mesh_node{0x44};   // each with a further mesh node at its +0x48
constexpr Field<uint32_t> second_mesh_node{0x48};
constexpr Field<uint32_t> hidden_node{0x4C};       // hidden with its siblings while the fight meshes show
constexpr Field<float> body_time{0x74};
} // namespace player
// The animation record's model (its clip table) and its clip-ended byte.
namespace animation_record {
constexpr Field<uint32_t> model{0x18};
constexpr Field<uint16_t> clip_state{0x4A};   // low byte 0xFF when the clip has ended
} // namespace animation_record
// A user's panel record: the fight-meter bar.
namespace marker_panel {
constexpr Field<uint32_t> meter_bar{0x18};
} // namespace marker_panel
// A user's statistics record: the fights won and lost.
namespace fight_statistics {
constexpr Field<int16_t> won{0x2C};
constexpr Field<int16_t> lost{0x2E};
constexpr Field<int16_t> won_against_human{0x30};
constexpr Field<int16_t> lost_against_human{0x32};
} // namespace fight_statistics

// The four fight meshes of a player (node +0x44, its further node, node +0x48, its further node)
// set from a prefix and four suffixes through the mesh-by-name routine (fights.cpp).
void swap_fight_meshes(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t prefix, const uint32_t (&suffixes)[4]);

} // namespace brelk::game::players
