// Services of the game graphics: the guest addresses of its routines that other subsystems call,
// its globals and records with their layouts, and the host cores its files share.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "players/services.hpp"

namespace brelk::game::graphics {

// ---------------------------------------------------------------------------------------------
// Vector, matrix and angle maths (maths.cpp). Vectors are three floats, 3x3 matrices nine floats
// row-major, 4x3 matrices add a translation row at +0x24; points are row vectors on the left.
constexpr uint32_t approximate_length = 0x80082E34;  // func_80082E34 (f12 x, f14 y) -> f0
constexpr uint32_t random_float = 0x80083068;        // func_80083068 (f12 limit) -> f0 in [0, limit)
constexpr uint32_t seed_random = 0x800830B4;         // func_800830B4 (seed)
constexpr uint32_t matrix_to_angles = 0x800830D4;    // func_800830D4 (matrix, 3 floats out)
constexpr uint32_t interpolate_keys = 0x80083234;    // func_80083234 (f12 t, key0, key1, out)
constexpr uint32_t quaternion_to_matrix = 0x800833E8;  // func_800833E8 (matrix out, quaternion, flag)
constexpr uint32_t angles_to_matrix = 0x800835B4;    // func_800835B4 (matrix out, 3 angles)
constexpr uint32_t angles_to_matrix_second_order = 0x8008370C;  // func_8008370C (matrix out, 3 angles)
constexpr uint32_t wrap_turn = 0x80083840;           // func_80083840 (f12 angle) -> f0 in [0, one turn)
constexpr uint32_t wrap_angle = 0x800838B4;          // func_800838B4 (f12 angle) -> f0 wrapped
constexpr uint32_t angle_sum = 0x80083944;           // func_80083944 (f12 a, f14 b) -> f0 wrapped a + b
constexpr uint32_t angle_difference = 0x800839E0;    // func_800839E0 (f12 a, f14 b) -> f0 wrapped a - b
constexpr uint32_t direction_to_angles = 0x80083A7C;  // func_80083A7C (vector, yaw out, pitch out)
constexpr uint32_t determinant = 0x80083AEC;         // func_80083AEC (row 0, row 1, row 2) -> f0
constexpr uint32_t flatten_normalise = 0x80083BD8;   // func_80083BD8 (vector) -> f0 horizontal length
constexpr uint32_t exact_normalise = 0x80083C68;     // func_80083C68 (vector) -> f0 length or 0
constexpr uint32_t normalise = 0x80083E0C;           // func_80083E0C (vector) -> f0 approximate length
constexpr uint32_t transform_point = 0x80083EB4;     // func_80083EB4 (p, out, 4x3 M): out = p M + t
constexpr uint32_t row_times_matrix = 0x80083F6C;    // func_80083F6C (v, out, M): out = v M
constexpr uint32_t dot_row_2 = 0x8008400C;           // func_8008400C (v, M) -> f0 v . M row 2
constexpr uint32_t dot = 0x80084040;                 // func_80084040 (a, b) -> f0
constexpr uint32_t matrix_times_vector = 0x80084074;  // func_80084074 (v, out, M): out = M v
constexpr uint32_t multiply_transforms = 0x80084114;  // func_80084114 (A, B, out): out = B then A
constexpr uint32_t rotate_about_z = 0x8008422C;      // func_8008422C (f12 angle, a1 matrix)
constexpr uint32_t rotate_about_x = 0x80084314;      // func_80084314 (f12 angle, a1 matrix)
constexpr uint32_t rotate_about_y = 0x800843FC;      // func_800843FC (f12 angle, a1 matrix)
constexpr uint32_t rotate_about_y_right = 0x800844E4;  // func_800844E4 (f12 angle, a1 matrix)
constexpr uint32_t scale_matrix = 0x800845CC;        // func_800845CC (source, destination, scale bits)
constexpr uint32_t copy_matrix = 0x80084620;         // func_80084620 (source, destination)

// Inverse trigonometric functions and the tangent (inverse_trig.cpp).
constexpr uint32_t arc_sine_kernel = 0x80081900;     // func_80081900 (f24 x, s1 0 sine / 1 cosine) -> f0, f12
constexpr uint32_t arc_cosine = 0x80081B24;          // func_80081B24 (f12 x) -> f0
constexpr uint32_t arc_sine = 0x80081B84;            // func_80081B84 (f12 x) -> f0
constexpr uint32_t arc_tangent_kernel = 0x80081BF0;  // func_80081BF0 (f12 small x) -> f0
constexpr uint32_t arc_tangent_positive = 0x80081CD8;  // func_80081CD8 (f12 x >= 0) -> f0
constexpr uint32_t arc_tangent = 0x80081DAC;         // func_80081DAC (f12 x) -> f0
constexpr uint32_t arc_tangent2 = 0x80081DF0;        // func_80081DF0 (f12 y, f14 x) -> f0
constexpr uint32_t tangent = 0x800851F0;             // func_800851F0 (f12 x) -> f0

// Segment volumes and contact (contact.cpp).
constexpr uint32_t move_volume = 0x80081F10;         // func_80081F10 (volume, 4x3 matrix)
constexpr uint32_t set_up_volume = 0x80081F50;       // func_80081F50 (volume, p, q, radius bits)
constexpr uint32_t volume_contact = 0x800820FC;      // func_800820FC (volume A, volume B) -> f0 overlap
// func_80082D50 (f12 a, f14 b, a2 k bits, a3 root 1 address, sp+0x10 root 2 address) -> root count
constexpr uint32_t solve_quadratic = 0x80082D50;
constexpr uint32_t contact_vector = 0x801382C0;      // 3 floats: closest approach of the last test
// SegmentVolume (56 bytes).
namespace segment_volume {
constexpr uint32_t local_centre = 0x00;
constexpr uint32_t local_axis = 0x0C;
constexpr uint32_t world_centre = 0x18;
constexpr uint32_t world_axis = 0x24;
constexpr Field<float> reach{0x30};
constexpr Field<float> radius{0x34};
} // namespace segment_volume

// Line fatigue (line_fatigue.cpp).
constexpr uint32_t step_line_fatigue = 0x8007E250;   // func_8007E250 (team)
constexpr uint32_t rest_line_fatigue = 0x8007E898;   // func_8007E898 ()
// f32 [2 teams][3 lines][5 positions], f32 [2 teams][2 goalies].
constexpr uint32_t line_fatigue = 0x8012B710;
constexpr uint32_t goalie_fatigue = 0x8012B788;

// ---------------------------------------------------------------------------------------------
// The camera (camera.cpp, camera_director.cpp, camera_views.cpp, camera_events.cpp,
// replay_camera.cpp). A mode routine takes one argument: nonzero starts it, 0 runs one frame.
constexpr uint32_t update_camera = 0x800188E8;       // func_800188E8 (): once per rendered frame
constexpr uint32_t smooth_camera = 0x80018570;       // func_80018570 ()
constexpr uint32_t place_camera = 0x800189B8;        // func_800189B8 (eye, target, routine or 0)
constexpr uint32_t place_camera_preset = 0x80018AC0;  // func_80018AC0 (preset 2, 3 or 8, routine)
constexpr uint32_t orbit_camera = 0x80018B48;        // func_80018B48 (eye, pitch and yaw, routine)
constexpr uint32_t set_camera_pair = 0x80018C5C;     // func_80018C5C (eye, target)
constexpr uint32_t set_up_follow = 0x80014040;       // func_80014040 (eye point, target point, third, reset)
constexpr uint32_t show_camera_objects = 0x8001412C;  // func_8001412C ()
constexpr uint32_t follow_mode = 0x80014260;         // func_80014260 (start flag)
constexpr uint32_t camera_director = 0x80014640;     // func_80014640 (): once per frame of a match
constexpr uint32_t end_view_2 = 0x80014B90;          // func_80014B90 (start flag)
constexpr uint32_t end_view_3 = 0x800151B8;          // func_800151B8 (start flag)
constexpr uint32_t fixed_view = 0x800157BC;          // func_800157BC (start flag)
constexpr uint32_t side_view_a = 0x80015C6C;         // func_80015C6C (start flag)
constexpr uint32_t side_view_b = 0x80016094;         // func_80016094 (start flag)
constexpr uint32_t fight_end_view = 0x800164BC;      // func_800164BC (start flag)
constexpr uint32_t dolly_view = 0x800164DC;          // func_800164DC (start flag)
constexpr uint32_t puck_view = 0x80016694;           // func_80016694 (start flag)
constexpr uint32_t player_view = 0x800176D0;         // func_800176D0 (start flag)
constexpr uint32_t shooter_view = 0x80017B54;        // func_80017B54 (2 team 0, other nonzero team 1, 0 frame)
constexpr uint32_t fight_view = 0x80018150;          // func_80018150 (start flag)
constexpr uint32_t faceoff_settle_view = 0x800182F0;  // func_800182F0 (start flag): raises the face-off ready flag
constexpr uint32_t faceoff_view = 0x8001849C;        // func_8001849C (start flag)
constexpr uint32_t replay_viewer_camera = 0x80016D78;  // func_80016D78 (1 open, -1 close, 0 frame)

constexpr uint32_t main_camera = 0x800C6EF8;
// Raised for a cut to a new view; the face-off view raises it once its camera has settled.
constexpr Global<int32_t> camera_cut{0x800C9800};
namespace camera {
constexpr uint32_t rows = 0x00;                // 3x3 orientation; row 2 from eye to target
constexpr uint32_t row_2 = 0x18;
constexpr uint32_t eye = 0x24;
constexpr uint32_t look_at = 0x30;             // 4x4 floats
constexpr uint32_t target = 0x70;
constexpr Field<int32_t> object_selector{0x7C};
constexpr Field<int32_t> view_code{0x80};       // 1 side views, 2 and 3 the end views
constexpr uint32_t motion = 0x84;
constexpr Field<float> motion_squared{0x90};
constexpr Field<float> yaw{0x94};
constexpr Field<float> pitch{0x98};
constexpr Field<int16_t> smoothing{0x9C};       // < 0 skip once, 0 none, > 0 limit the movement
constexpr Field<uint32_t> routine{0xA0};
constexpr Field<float> director_time{0xA4};
constexpr Field<uint32_t> cleared_word{0xA8};
constexpr uint32_t previous_target = 0xB0;
constexpr uint32_t previous_eye = 0xC0;
constexpr Field<float> faceoff_start{0xCC};
constexpr Field<uint32_t> followed_player{0xD0};
constexpr Field<uint32_t> eye_follow{0xD4};
constexpr Field<uint32_t> target_follow{0xD8};
constexpr Field<uint32_t> third_follow{0xDC};
constexpr Field<float> min_distance{0xE0};
constexpr Field<float> max_distance{0xE4};
constexpr uint32_t box_min = 0xE8;
constexpr uint32_t box_max = 0xF8;
constexpr Field<float> dead_zone{0x104};
constexpr Field<float> max_step{0x108};
} // namespace camera
constexpr uint32_t camera_size = 0x10C;
constexpr Global<int16_t> camera_view{0x800A39B8};         // the user's view, 0..6
constexpr Global<uint32_t> camera_view_routine{0x800A39C4};  // its mode routine
constexpr uint32_t camera_view_routines = 0x800A39CC;      // ROM words, one per view
constexpr Global<int32_t> camera_track_state{0x800A3A04};  // 0 resting, nonzero tracking
constexpr Global<int16_t> camera_object_set{0x80139480};
constexpr RecordArray camera_object_sets{0x80139488, 4, 4};  // two 16-bit display objects, -1 none
constexpr uint32_t replay_camera = 0x800C6E20;
namespace replay {
constexpr uint32_t saved_target = 0x00;
constexpr uint32_t saved_eye = 0x10;
constexpr Field<int32_t> slot{0x1C};            // -1 the puck, 0..5 a player
constexpr Field<int32_t> team{0x20};
constexpr Field<int32_t> blink{0x24};
constexpr Field<float> distance{0x28};
constexpr uint32_t saved_camera = 0x30;         // main_camera +0x00..+0x9B
constexpr Field<int32_t> saved_smoothing{0xCC};
constexpr Field<int32_t> saved_selector{0xD0};
constexpr Field<uint32_t> saved_routine{0xD4};
} // namespace replay

// ---------------------------------------------------------------------------------------------
// Model node trees (model_nodes.cpp): a pool of 350 nodes, trees built from part tables.
constexpr uint32_t track_record_of = 0x8007ED1C;     // func_8007ED1C (header or 0, track) -> record or error text
constexpr uint32_t find_node_by_track = 0x8007ED80;  // func_8007ED80 (header, node, name) -> node or 0
constexpr uint32_t find_part = 0x8007EE34;           // func_8007EE34 (part table, name) -> index or -1
constexpr uint32_t find_track = 0x8007EEC8;          // func_8007EEC8 (header or 0, name) -> index, -1 none, 0 no header
constexpr uint32_t relocate_model_header = 0x8007EF6C;  // func_8007EF6C (file header, ModelHeader out)
constexpr uint32_t append_child_node = 0x8007F034;   // func_8007F034 (child, parent)
constexpr uint32_t reset_node_transform = 0x8007F07C;  // func_8007F07C (node)
constexpr uint32_t allocate_model_node = 0x8007F0F4;  // func_8007F0F4 (mesh name, track, header or 0) -> node or 0
constexpr uint32_t build_model_tree = 0x8007F26C;    // func_8007F26C (part table, header) -> root
constexpr uint32_t bind_node_track = 0x8007F430;     // func_8007F430 (node, header, track)
constexpr uint32_t reset_tree_transforms = 0x8007F458;  // func_8007F458 (node)
constexpr uint32_t create_node_display = 0x8007F4B8;  // func_8007F4B8 (node, parent display, flags) -> display
constexpr uint32_t create_node_displays = 0x8007F500;  // func_8007F500 (node, parent node, flags, pivot or 0)
constexpr uint32_t unlink_node = 0x8007F614;         // func_8007F614 (node)
constexpr uint32_t release_node = 0x8007F680;        // func_8007F680 (node)
constexpr uint32_t release_node_chain = 0x8007F6C4;  // func_8007F6C4 (node)
constexpr uint32_t release_node_tree = 0x8007F744;   // func_8007F744 (node)
constexpr uint32_t detach_node = 0x8007F788;         // func_8007F788 (node, new parent display)
constexpr uint32_t reset_model_nodes = 0x8007F814;   // func_8007F814 ()

constexpr RecordArray model_nodes{0x8012B800, 148, 350};
constexpr Global<int16_t> model_node_count{0x80138258};
constexpr Global<int16_t> model_node_peak{0x8013825A};
constexpr Global<float> anim_time_unit{0x8013825C};  // seconds per key-time tick
constexpr RecordArray model_part_nodes{0x8012B7A0, 4, 24};
constexpr uint32_t track_error_text = 0x80138268;
constexpr uint32_t track_error_text_size = 88;
constexpr uint32_t identity_matrix3 = 0x800A7B30;  // ROM data
constexpr uint32_t max_model_parts = 24;
namespace model_header {
constexpr Field<uint32_t> euler_deltas{0x00};
constexpr Field<uint32_t> translation_deltas{0x04};
constexpr Field<uint32_t> quaternion_deltas{0x08};
constexpr Field<uint32_t> key_values{0x0C};
constexpr Field<uint32_t> track_clips{0x10};
constexpr Field<uint32_t> clips{0x14};
constexpr Field<uint32_t> key_times{0x18};
constexpr Field<uint32_t> tracks{0x1C};
constexpr Field<int32_t> clip_count{0x20};
constexpr Field<int32_t> track_count{0x24};
} // namespace model_header
constexpr uint32_t model_header_size = 48;
constexpr uint32_t track_record_size = 32;
namespace model_part {
constexpr uint32_t pivot = 0x00;
constexpr uint32_t name = 0x0C;
constexpr uint32_t parent_name = 0x1C;
constexpr uint32_t mesh_name = 0x2C;
} // namespace model_part
constexpr uint32_t model_part_size = 60;
constexpr uint32_t model_part_name_size = 16;
namespace node {
constexpr Field<int16_t> mesh{0x00};            // negative: the slot is free
constexpr Field<int16_t> display{0x02};         // -1 none
constexpr uint32_t orientation = 0x04;
constexpr uint32_t translation = 0x28;
constexpr uint32_t pivot = 0x34;
constexpr Field<uint32_t> next{0x40};
constexpr Field<uint32_t> child{0x44};
constexpr Field<uint32_t> parent{0x48};
constexpr Field<uint32_t> track_clips{0x4C};
constexpr Field<int16_t> decoded_key{0x50};
constexpr uint32_t rotation_a = 0x54;           // three angles or a quaternion
constexpr uint32_t rotation_b = 0x64;
constexpr uint32_t translation_a = 0x74;
constexpr uint32_t translation_b = 0x80;
constexpr Field<int32_t> track{0x8C};
constexpr Field<uint32_t> attachment{0x90};
} // namespace node

// Animation playback (animation.cpp): an AnimState bound to a ModelHeader plays its clips on the
// node tree. Internal routines take their inputs in the registers their comments name.
constexpr uint32_t key_time = 0x8007EA10;            // func_8007EA10 (16-bit flag, key, time list) -> f0 seconds
constexpr uint32_t start_clip = 0x8007EA94;          // func_8007EA94 (state, clip, frame, blend bits; sp+0x10 mode) -> 1
constexpr uint32_t bind_animation = 0x8007EC18;      // func_8007EC18 (header or 0, state, mirror)
constexpr uint32_t pose_tree = 0x80080ACC;           // func_80080ACC (node, state, selector) -> 1 posed
constexpr uint32_t apply_root_motion = 0x80081584;   // func_80081584 (top node, root node, state)
// func_80081628 (state, root, clip or -1, frame; sp+0x10 blend bits, sp+0x14 options, sp+0x18 selector) -> step flags
constexpr uint32_t step_animation = 0x80081628;
constexpr uint32_t restore_transition = 0x80081880;  // func_80081880 (state)
constexpr uint32_t save_transition = 0x8008188C;     // func_8008188C (state)
// func_80081898 (state, root, previous clip, clip; sp+0x10 key A, sp+0x14 key B, sp+0x18 fraction bits,
// sp+0x1C selector) -> 1
constexpr uint32_t pose_between_clips = 0x80081898;
constexpr Global<float> anim_step_unit{0x80138260};  // anim_time_unit x the timed state's speed
namespace anim {
constexpr Field<uint32_t> euler_deltas{0x00};
constexpr Field<uint32_t> translation_deltas{0x04};
constexpr Field<uint32_t> quaternion_deltas{0x08};
constexpr Field<uint32_t> key_values{0x0C};
constexpr Field<uint32_t> clips{0x10};
constexpr Field<uint32_t> key_times{0x14};
constexpr Field<uint32_t> header{0x18};
constexpr Field<int16_t> clip_count{0x1C};
constexpr Field<int16_t> previous_clip{0x1E};
constexpr Field<int16_t> clip{0x20};
constexpr Field<int16_t> transition{0x22};      // k > 0 blending into key k - 1; < 0 a fixed cross-clip pose
constexpr Field<int16_t> saved_transition{0x24};
constexpr Field<float> fraction{0x28};
constexpr Field<int16_t> key_a{0x2C};
constexpr Field<int16_t> key_b{0x2E};
constexpr Field<int16_t> redecode{0x30};        // bit 0 all nodes, bit 1 from the target pose, bit 7 taken
constexpr Field<int16_t> mirror{0x32};
constexpr Field<int16_t> play_mode{0x34};       // 1 forward, 2 backward
constexpr Field<int16_t> search_key{0x36};
constexpr Field<float> start_time{0x38};
constexpr Field<float> end_time{0x3C};
constexpr Field<float> speed{0x40};
constexpr Field<float> last_step{0x44};
constexpr Field<int16_t> end_mode{0x48};
constexpr Field<uint16_t> status{0x4A};         // low byte 0xFF stopped, 0x0100 clip end reached
} // namespace anim
constexpr uint32_t anim_state_size = 76;
constexpr int16_t play_forward = 1;
constexpr int16_t play_backward = 2;
// Step flags of step_animation.
constexpr uint32_t step_started = 1;
constexpr uint32_t step_stopped = 2;
constexpr uint32_t step_root_motion = 8;

// Match entity models (entity_models.cpp): players, goalies and the referee as node trees with
// team textures, number plates and the ground trail of a user's player.
constexpr uint32_t rebuild_trail_quad = 0x80057FE0;  // func_80057FE0 (player)
constexpr uint32_t update_trail = 0x800581E4;        // func_800581E4 (player)
constexpr uint32_t clear_trail_state = 0x80058428;   // func_80058428 (player)
constexpr uint32_t load_trail_image = 0x800584D0;    // func_800584D0 ()
constexpr uint32_t build_referee_model = 0x800589F4;  // func_800589F4 (referee record) -> root
constexpr uint32_t build_goalie_model = 0x80059080;  // func_80059080 (goalie, team) -> root
constexpr uint32_t build_player_model = 0x80059328;  // func_80059328 (player, options: 1 left, 2 right) -> root
constexpr uint32_t pose_at_clip_start = 0x8005984C;  // func_8005984C (player)
constexpr uint32_t skater_model_header = 0x800CC570;
constexpr uint32_t goalie_model_header = 0x800CC5A0;
constexpr uint32_t referee_model_header = 0x800CC5D0;
constexpr uint32_t player_anim_states = 0x800CC600;  // team t, slot s at + 456 t + 76 s
constexpr uint32_t referee_anim_state = 0x800CC990;
constexpr Global<int32_t> model_override_flag{0x800CC9DC};
constexpr Global<int16_t> trail_image_handle{0x800CC9E0};
constexpr RecordArray trail_vectors{0x800CC9E8, 12, 4};  // one per controlling user
constexpr RecordArray entity_part_table{0x800CCA18, 60, 24};
constexpr uint32_t track_attachments = 0x800CCFB8;  // 72-byte records: + 10368 team + 1728 slot + 72 track
constexpr uint32_t referee_record = ::brelk::game::players::referee_record;

// The 2D overlay display list and its render state (overlay.cpp). Two alternating buffers of 2500
// commands; every 2D routine appends through `emit_overlay`.
constexpr uint32_t set_text_flags = 0x800049D0;      // func_800049D0 (bits): text_flags |= bits
constexpr uint32_t close_frame_overlay = 0x80004C18;  // func_80004C18 () -> closed list or 0
constexpr uint32_t start_frame_2d = 0x80004C38;      // func_80004C38 (): opens the list, text state, colours
constexpr uint32_t apply_blend_mode = 0x80004D60;    // func_80004D60 (blend mode)
constexpr uint32_t clear_render_flags = 0x800051A8;  // func_800051A8 (flag bits)
constexpr uint32_t set_render_flags = 0x8000529C;    // func_8000529C (flag bits)
constexpr uint32_t load_colour_source = 0x8000539C;  // func_8000539C (colours, count, kind, 0)
constexpr uint32_t forget_colour_source = 0x800076E8;  // func_800076E8 ()
constexpr uint32_t set_clip_box = 0x800076F4;        // func_800076F4 (left, top, right, bottom)
constexpr uint32_t set_fade_alpha = 0x8000777C;      // func_8000777C (alpha)
constexpr uint32_t set_prim_depth = 0x800077D4;      // func_800077D4 (depth)
constexpr uint32_t close_overlay_list = 0x80007834;  // func_80007834 () -> closed list or 0
constexpr uint32_t open_overlay_list = 0x800078A0;   // func_800078A0 ()

constexpr Global<int32_t> overlay_render_flags{0x800BC350};
constexpr uint32_t overlay_clip_box = 0x800BC354;    // s32 left, right, top, bottom (inclusive)
namespace clip_box {
constexpr Field<int32_t> left{0x0};
constexpr Field<int32_t> right{0x4};
constexpr Field<int32_t> top{0x8};
constexpr Field<int32_t> bottom{0xC};
} // namespace clip_box
constexpr Global<uint16_t> overlay_prim_depth{0x800BC364};
constexpr Global<int32_t> overlay_tlut_state{0x800BC368};
constexpr Global<uint32_t> overlay_loaded_image{0x800BC36C};
constexpr Global<uint32_t> overlay_loaded_key_high{0x800BC370};
constexpr Global<uint32_t> overlay_loaded_key_low{0x800BC374};
constexpr Global<int32_t> overlay_dl_index{0x800BC378};
constexpr Global<int32_t> overlay_blend_mode{0x800BC37C};
constexpr Global<uint32_t> overlay_colour_source{0x800BC380};
constexpr Global<uint32_t> overlay_dl_cursor{0x800BC384};
constexpr uint32_t overlay_dl_buffers = 0x800BC388;
constexpr uint32_t overlay_dl_buffer_size = 20000;
constexpr uint32_t overlay_fade_colour = 0x800A3300;  // two RGBA colours: primitive, environment
constexpr Global<uint8_t> overlay_fade_alpha{0x800A3303};

// Render-state flag bits.
namespace render_flag {
constexpr int32_t alpha_compare = 0x0001;
constexpr int32_t flipped = 0x0002;
constexpr int32_t mirror_x = 0x0004;
constexpr int32_t mirror_y = 0x0008;
constexpr int32_t prim_depth = 0x0010;
constexpr int32_t translucent = 0x0020;
constexpr int32_t solid_colour = 0x4000;
constexpr int32_t double_resolution = 0x8000;
} // namespace render_flag

// Text state reset by every frame start.
constexpr Global<uint32_t> text_colour_ptr{0x800BC330};
constexpr Global<int32_t> text_flags{0x800BC334};
constexpr Global<int32_t> text_pen_x{0x800BC338};
constexpr Global<int32_t> text_pen_y{0x800BC33C};
constexpr Global<int32_t> text_font_index{0x800BC340};
constexpr Global<uint32_t> text_cycle_index{0x8009F3A0};
constexpr uint32_t text_colour_table = 0x8009F3A4;   // 8-byte colour entries (two RGBA colours)
constexpr uint32_t text_colour_entry(uint32_t n) { return text_colour_table + 8 * n; }

// Appends one command to the open overlay list. Nothing is written while no list is open, and a
// list keeps the room for its closing G_ENDDL: the excess of a crowded frame is dropped (and said
// once on stderr).
bool emit_overlay(uint8_t* rdram, uint32_t w0, uint32_t w1);

// The 2D image blitter (blitter.cpp).
constexpr uint32_t fill_rectangle = 0x800055D0;      // func_800055D0 (x0, y0, x1, y1; sp+0x10 colour address)
constexpr uint32_t texture_rectangle = 0x80005794;   // func_80005794 (x0, y0, x1, y1; sp+0x10 s, sp+0x14 t)
// func_80006000 (image, format, size, width; sp+0x10 height, uls, ult, lrs, lrt, palette, tile mode)
constexpr uint32_t load_image = 0x80006000;

// Text drawing (text.cpp).
constexpr uint32_t draw_string = 0x8000454C;      // func_8000454C (string) at the pen
constexpr uint32_t set_text_pen = 0x8000477C;     // func_8000477C (x, y; below -9999 kept)
constexpr uint32_t draw_formatted_text = 0x800047A4;  // func_800047A4 (x, y, colour, format; sp+0x10 arguments)
constexpr uint32_t draw_text = 0x8000482C;        // func_8000482C (x, y, colour entry or 0, string)
constexpr uint32_t print_at_pen = 0x80004888;     // func_80004888 (format, arguments...)
constexpr uint32_t text_width = 0x800048C8;       // func_800048C8 (string) -> pixels
constexpr uint32_t centred_text_x = 0x80004974;   // func_80004974 (string) -> (320 - width) / 2
constexpr uint32_t select_font = 0x800049AC;      // func_800049AC (font) -> previous font
constexpr uint32_t set_custom_text_colour = 0x800049EC;  // func_800049EC (which, r, g, b; sp+0x10 a)
// FontRecord (16 bytes, ten of them).
constexpr RecordArray font_table{0x800A3258, 16, 10};
namespace font {
constexpr Field<uint32_t> glyphs{0x00};
constexpr Field<uint32_t> texture{0x04};
constexpr Field<int16_t> width{0x08};
constexpr Field<int16_t> height{0x0A};
constexpr Field<int16_t> line_height{0x0C};
constexpr Field<int16_t> glyph_spacing{0x0E};
} // namespace font
// Glyph entries: four s16 per character from the space on.
namespace glyph {
constexpr Field<int16_t> s0{0x0};
constexpr Field<int16_t> t0{0x2};
constexpr Field<int16_t> s1{0x4};
constexpr Field<int16_t> t1{0x6};
} // namespace glyph

// Screen sprites and their render items (sprites.cpp).
constexpr uint32_t apply_sprite = 0x80082490;       // func_80082490 (sprite)
constexpr uint32_t show_sprite = 0x80082538;        // func_80082538 (sprite)
constexpr uint32_t hide_sprite = 0x80082558;        // func_80082558 (sprite)
constexpr uint32_t move_sprite_chain = 0x8008257C;  // func_8008257C (first sprite, dx, dy)
constexpr uint32_t delete_sprite_chain = 0x8008260C;  // func_8008260C (first sprite)
constexpr uint32_t resolve_sprite_image = 0x800826D8;  // func_800826D8 (sprite)
constexpr uint32_t create_sprite = 0x80082758;      // func_80082758 (image name, x, y) -> sprite or 0
constexpr uint32_t create_sprite_chain = 0x8008282C;  // func_8008282C (x, y, table, count) -> first sprite or 0
constexpr uint32_t set_sprite_image = 0x80082A18;   // func_80082A18 (sprite, image name, keep flag)
constexpr uint32_t create_rectangle = 0x80082A74;   // func_80082A74 (x, y, width, height; sp+0x10 colour) -> sprite or 0
constexpr uint32_t create_placed_rectangle = 0x80082B84;  // func_80082B84 (x, y, width, height; sp+0x10 colour)
constexpr uint32_t update_sprites = 0x80082BD4;     // func_80082BD4 (): the per-frame callbacks
constexpr uint32_t renumber_sprite_item = 0x80082C84;  // func_80082C84 (old item, new item)
constexpr uint32_t reset_sprite_pool = 0x80082CE0;  // func_80082CE0 ()
constexpr uint32_t mirror_sprite_item = 0x80085EE4;  // func_80085EE4 (item, on)
constexpr uint32_t compact_sprite_items = 0x80085F44;  // func_80085F44 ()
constexpr uint32_t free_sprite_item = 0x80086030;   // func_80086030 (item)
// func_80086068 (item, handle, resource, colour word; sp+0x10 x, y, width, height)
constexpr uint32_t place_sprite_item = 0x80086068;
// func_800860B0 (handle, resource, colour word, x; sp+0x10 y, width, height) -> item or -1
constexpr uint32_t allocate_sprite_item = 0x800860B0;
constexpr uint32_t set_sprite_item_state = 0x800861AC;  // func_800861AC (item, hidden, alpha, depth)
// func_80086214 (item, top, bottom, left; sp+0x10 right, colour)
constexpr uint32_t set_sprite_item_clip = 0x80086214;

constexpr uint32_t screen_sprite_size = 60;
constexpr uint32_t screen_sprite_capacity = 60;
constexpr RecordArray screen_sprites{0x801382D0, screen_sprite_size, screen_sprite_capacity};
constexpr uint32_t screen_sprite_ptrs = 0x801390E0;  // u32 [60]: the sprites in use first
constexpr Global<int32_t> screen_sprite_count{0x801391D0};
constexpr Global<int32_t> screen_sprite_item_count{0x801394A0};
constexpr Global<int32_t> screen_sprite_item_peak{0x801394A4};
constexpr RecordArray screen_sprite_items{0x801394A8, 36, 60};
constexpr uint32_t rectangle_image_name = 0x800B65D0;
// ScreenSprite (60 bytes).
namespace screen_sprite {
constexpr Field<uint32_t> image_name{0x00};
constexpr Field<uint32_t> colour{0x04};
constexpr Field<uint32_t> image{0x08};
constexpr Field<uint16_t> handle{0x0C};
constexpr Field<int16_t> x{0x0E};
constexpr Field<int16_t> y{0x10};
constexpr Field<uint16_t> depth{0x12};
constexpr Field<int16_t> width{0x14};
constexpr Field<int16_t> height{0x16};
constexpr Field<uint8_t> alpha{0x18};
constexpr Field<int8_t> hidden{0x19};
constexpr Field<int16_t> clip_top{0x1A};
constexpr Field<int16_t> clip_bottom{0x1C};
constexpr Field<int16_t> clip_left{0x1E};
constexpr Field<int16_t> clip_right{0x20};
constexpr Field<uint16_t> rgba{0x22};  // 0xFFFF none
constexpr Field<uint32_t> update{0x24};
constexpr Field<int32_t> update_argument{0x28};
constexpr Field<int32_t> user{0x2C};
constexpr Field<uint16_t> item{0x30};
constexpr Field<uint32_t> user_pointer{0x34};
constexpr Field<uint32_t> next{0x38};
} // namespace screen_sprite
// ScreenSpriteItem (36 bytes).
namespace sprite_item {
constexpr Field<uint32_t> colour{0x00};
constexpr Field<uint32_t> image{0x04};
constexpr Field<uint16_t> handle{0x08};
constexpr Field<int16_t> x{0x0A};
constexpr Field<int16_t> y{0x0C};
constexpr Field<uint16_t> depth{0x0E};
constexpr Field<int16_t> width{0x10};
constexpr Field<int16_t> height{0x12};
constexpr Field<uint8_t> alpha{0x14};
constexpr Field<uint8_t> flags{0x15};
constexpr Field<int8_t> state{0x16};
constexpr Field<int16_t> clip_top{0x18};
constexpr Field<int16_t> clip_bottom{0x1A};
constexpr Field<int16_t> clip_left{0x1C};
constexpr Field<int16_t> clip_right{0x1E};
constexpr Field<uint16_t> rgba{0x20};
} // namespace sprite_item
constexpr uint8_t item_mirrored = 0x04;
constexpr int8_t item_drawn = 0, item_hidden = 1, item_free = 2;
// ScreenSpriteDef (32 bytes): the entries of a chain table.
namespace sprite_def {
constexpr Field<uint32_t> image_name{0x00};
constexpr Field<int16_t> x{0x04};
constexpr Field<int16_t> y{0x06};
constexpr Field<int16_t> width{0x08};
constexpr Field<int16_t> height{0x0A};
constexpr Field<int16_t> clip_top{0x0C};  // or red
constexpr Field<int16_t> clip_bottom{0x0E};  // or green
constexpr Field<int16_t> clip_left{0x10};  // or blue
constexpr Field<int16_t> clip_right{0x12};  // or the alpha bit
constexpr Field<uint16_t> depth{0x14};
constexpr Field<uint8_t> alpha{0x16};
constexpr Field<uint8_t> flags{0x17};
constexpr Field<uint32_t> update{0x18};
constexpr Field<uint32_t> update_argument{0x1C};
} // namespace sprite_def
constexpr uint32_t sprite_def_size = 32;

// Display objects: the scene's forest of drawn meshes (display_objects.cpp).
constexpr uint32_t set_display_flags = 0x800862A4;   // func_800862A4 (object, flags)
constexpr uint32_t display_flags = 0x800862C8;       // func_800862C8 (object) -> flags
constexpr uint32_t set_clear_colour = 0x800862F8;    // func_800862F8 (16-bit colour)
constexpr uint32_t set_display_parameter = 0x8008A130;  // func_8008A130 (object, image record, level)
constexpr uint32_t set_display_type = 0x8008A168;    // func_8008A168 (object, fixed level)
constexpr uint32_t set_display_word = 0x8008A1B0;    // func_8008A1B0 (object, palette entry)
constexpr uint32_t set_display_colour = 0x8008A1E0;  // func_8008A1E0 (object, address of R, G, B, A)
constexpr uint32_t display_chain_end = 0x8008A238;   // func_8008A238 (start, link) -> last object
constexpr uint32_t link_display = 0x8008A2D4;        // func_8008A2D4 (object, parent, chain mask)
constexpr uint32_t display_before = 0x8008A494;      // func_8008A494 (object, link) -> object or -1
constexpr uint32_t display_parent = 0x8008A508;      // func_8008A508 (object) -> parent of a first child or -1
constexpr uint32_t reparent_display = 0x8008A568;    // func_8008A568 (object, new parent, chain mask)
constexpr uint32_t set_display_mesh = 0x8008A72C;    // func_8008A72C (object, mesh handle)
constexpr uint32_t place_display = 0x8008A760;       // func_8008A760 (object, transform)
constexpr uint32_t unlink_display = 0x8008A784;      // func_8008A784 (object, mode)
constexpr uint32_t delete_display = 0x8008A9F4;      // func_8008A9F4 (object)
// func_8008AA3C (mesh handle, transform, chain mask, parent; sp+0x10 flags) -> object or -1
constexpr uint32_t create_display = 0x8008AA3C;
constexpr uint32_t find_display = 0x8008ABA8;        // func_8008ABA8 (mesh name) -> object or -1
constexpr uint32_t reset_scene = 0x8008AC74;         // func_8008AC74 ()
constexpr uint32_t start_scene = 0x8008ADA0;         // func_8008ADA0 ()
constexpr uint32_t set_display_box = 0x8008ADD4;     // func_8008ADD4 (min, max, object)

constexpr uint32_t display_object_capacity = 800;  // the records reach up to 0x80400000
constexpr RecordArray display_objects{0x803F7680, 44, display_object_capacity};
constexpr Global<int32_t> display_object_count{0x80139D18};
constexpr Global<int32_t> display_object_peak{0x80139D1C};
constexpr Global<int16_t> display_order{0x80139D20};
constexpr uint32_t box_vertex_pool = 0x80152380;   // 16-byte vertices
constexpr Global<int32_t> box_vertex_count{0x80139498};
constexpr Global<int32_t> box_vertex_peak{0x8013949C};
// DisplayObject (44 bytes).
namespace display_object {
constexpr Field<uint32_t> flags{0x00};
constexpr Field<uint32_t> transform{0x04};
constexpr Field<float> size{0x08};
constexpr Field<int16_t> mesh{0x0C};
constexpr Field<int16_t> first_child{0x0E};
constexpr Field<int16_t> next{0x10};
constexpr Field<int16_t> second_link{0x12};
constexpr uint32_t level_images = 0x14;  // u32 [4]
constexpr Field<uint32_t> palette{0x24};
constexpr uint32_t colour = 0x28;        // R, G, B, A
} // namespace display_object
constexpr int16_t display_free = -2;

// Counters of other scene tables that the scene reset empties.
constexpr Global<int32_t> scene_light_count{0x80139D24};
constexpr Global<int32_t> billboard_count{0x80139D60};
constexpr uint32_t set_up_view = 0x80086550;         // func_80086550 (view, angle x bits, angle y bits, 0)

// Scene views and lights (views.cpp).
constexpr uint32_t lights_off = 0x800857A0;         // func_800857A0 ()
constexpr uint32_t set_light = 0x800857AC;          // func_800857AC (light, direction or 0, colour or 0, value)
constexpr uint32_t add_light = 0x8008583C;          // func_8008583C (direction, colour, value) -> light
constexpr uint32_t set_view_ambient = 0x80085890;   // func_80085890 (view, intensity bits, colour floats or 0)
constexpr uint32_t set_ambient = 0x800858FC;        // func_800858FC (f12 intensity)
constexpr uint32_t view_address = 0x80086314;       // func_80086314 (view) -> record
// func_80086330 (view, world point, camera record, camera-space point or 0; sp+0x10 screen point)
constexpr uint32_t project_to_screen = 0x80086330;
constexpr uint32_t set_view_degrees = 0x8008668C;   // func_8008668C (f12 angle x, f14 angle y, a2 view) -> record
constexpr uint32_t scene_views = 0x8013AD08;
constexpr uint32_t scene_view_size = 68;
// SceneView (68 bytes).
namespace scene_view {
constexpr Field<int32_t> type{0x00};  // 0 perspective, 1 orthographic
constexpr Field<float> angle_x{0x04};
constexpr Field<float> angle_y{0x08};
constexpr Field<float> tan_x{0x0C};
constexpr Field<float> tan_y{0x10};
constexpr Field<float> half_cot_x{0x14};
constexpr Field<float> half_cot_y{0x18};
constexpr Field<float> screen_width{0x1C};
constexpr Field<float> screen_height{0x20};
constexpr Field<float> centre_x{0x24};
constexpr Field<float> centre_y{0x28};
constexpr Field<float> near_plane{0x2C};
constexpr Field<float> far_plane{0x30};
constexpr Field<float> ambient{0x34};
constexpr uint32_t ambient_colour = 0x38;
} // namespace scene_view
constexpr uint32_t scene_lights = 0x80139D28;
constexpr uint32_t scene_light_size = 28;
// SceneLight (28 bytes).
namespace scene_light {
constexpr uint32_t direction = 0x00;
constexpr uint32_t colour = 0x0C;
constexpr Field<int16_t> value{0x18};
} // namespace scene_light

// Billboards and texture patching (billboards.cpp).
constexpr uint32_t image_texels = 0x8008595C;       // func_8008595C (image handle) -> texel address
constexpr uint32_t quiet_print = 0x80085988;        // func_80085988 (four words) -> 1
// func_800859A0 (mesh handle, new image, old image or 0, level; sp+0x10 skip count)
constexpr uint32_t replace_part_image = 0x800859A0;
constexpr uint32_t show_billboard = 0x80085B50;     // func_80085B50 (billboard)
constexpr uint32_t hide_billboard = 0x80085B64;     // func_80085B64 (billboard)
// func_80085B78 (billboard, count or 0, positions or 0, image or -2; sp+0x10 colour or 0, flags or 0)
constexpr uint32_t build_billboard = 0x80085B78;
// func_80085DE4 (count, positions, image, colour; sp+0x10 flags) -> billboard or 0
constexpr uint32_t create_billboard = 0x80085DE4;
constexpr RecordArray billboards{0x80139D68, 72, 20};
constexpr Global<int32_t> billboard_peak{0x80139D64};
// Billboard (72 bytes).
namespace billboard {
constexpr Field<int16_t> vertex_count{0x00};  // 0: free
constexpr Field<uint16_t> flags{0x02};
constexpr Field<int16_t> image{0x04};
constexpr uint32_t vertices = 0x08;  // 4 x 16 bytes
} // namespace billboard
constexpr uint16_t billboard_hidden = 0x8000, billboard_flat = 0x4000, billboard_never_drawn = 0x0001;

// Texture and palette loading of the scene (textures.cpp).
constexpr uint32_t load_palette = 0x80086714;       // func_80086714 (cursor variable, palette entry)
constexpr uint32_t load_texture = 0x800867D0;       // func_800867D0 (s0 cursor variable, t0 image record, t5 palettes)
constexpr Global<uint32_t> loaded_palette_address{0x8013AD78};
constexpr Global<int32_t> tlut_mode{0x8013AD7C};
// A frame block: matrices, the main list up to the sub-lists, the sub-lists up to its end.
constexpr uint32_t frame_block_size = 0xA020;
// The end of the list a cursor variable writes, by where it points: the main list's, or the sub-list area's.
uint32_t list_end_for(const uint8_t* rdram, uint32_t cursor_variable);

// Object instances (instances.cpp).
constexpr uint32_t step_instances = 0x8002CA60;     // func_8002CA60 (): the per-frame callbacks
constexpr uint32_t unused_instance_stub = 0x8002CB04;  // func_8002CB04 ()
constexpr uint32_t destroy_instance = 0x8002CB0C;   // func_8002CB0C (instance)
// func_8002CBCC (name or 0, ignored, callback or 0, user word) -> instance or 0
constexpr uint32_t take_instance = 0x8002CBCC;
constexpr uint32_t create_instance_display = 0x8002CC84;  // func_8002CC84 (instance, parent object, flags)
constexpr uint32_t reset_instances = 0x8002CCCC;    // func_8002CCCC ()
constexpr Global<uint32_t> root_instance{0x800C8600};
constexpr uint32_t object_instance_capacity = 30;
constexpr RecordArray object_instance_pool{0x800C8608, 68, object_instance_capacity};
constexpr uint32_t object_instance_ptrs = 0x800C8E00;  // u32 [30]: the instances in use first
constexpr Global<int32_t> object_instance_count{0x800C8E78};
constexpr Global<int32_t> object_instance_peak{0x800C8E7C};
// ObjectInstance (68 bytes).
namespace object_instance {
constexpr Field<int16_t> resource{0x00};
constexpr Field<int16_t> display{0x02};
constexpr uint32_t orientation = 0x04;
constexpr uint32_t position = 0x28;
constexpr Field<uint32_t> user{0x34};
constexpr Field<uint32_t> callback{0x40};
} // namespace object_instance

// Picture slots and software text (pictures.cpp).
// func_800040A0 (background, image, width, height; sp+0x10 x, y, colour entry, string)
constexpr uint32_t render_text_into = 0x800040A0;
// func_80007D80 (slot, x, y, colour entry; sp+0x10 string)
constexpr uint32_t render_slot_text = 0x80007D80;
constexpr uint32_t bind_slot_to_model = 0x80007DF8;  // func_80007DF8 (model name, slot)
constexpr uint32_t set_up_picture_slots = 0x80007E6C;  // func_80007E6C (image name, slot count)
constexpr uint32_t paste_into_slot = 0x80008168;    // func_80008168 (image name, x, y, slot)
constexpr uint32_t fill_slot = 0x80008490;          // func_80008490 (slot, x0, y0, x1; sp+0x10 y1, colour)
constexpr uint32_t restore_slot = 0x80008590;       // func_80008590 (slot)

// The scene renderer (scene_renderer.cpp).
constexpr uint32_t fixed_point_matrix = 0x80088238;  // func_80088238 (4x4 float matrix, fixed-point matrix out)
constexpr uint32_t draw_scene = 0x800884DC;         // func_800884DC ()
constexpr uint32_t scene_light_buffer = 0x8013AD50;  // 40 bytes: ambient, then two lights
constexpr uint32_t billboard_vertex_buffers = 0x8013A308;  // 2 x 0x500 bytes
// Display object drawing (display_drawing.cpp).
// func_800872C0 (s7 cursor variable, s2 object, t5 inherited distance, s6 palette) -> 1 when drawn
constexpr uint32_t draw_display_mesh = 0x800872C0;
constexpr uint32_t object_matrix = 0x800878A4;      // func_800878A4 (transform, fixed-point matrix out)
// func_80087BE8 (cursor variable, first object, link, depth; sp+0x10 push, distance, palette) -> meshes drawn
constexpr uint32_t draw_display_tree = 0x80087BE8;

// ---------------------------------------------------------------------------------------------
// Host cores shared by the files of the folder.

// A routine of one float argument in f12 with a float result, called by guest address.
inline float call_float(uint8_t* rdram, zirera_context* ctx, uint32_t address, float x) {
    set_f12(ctx, x);
    call_address(rdram, ctx, address);
    return float_result(ctx);
}
// A routine of two float arguments in f12 and f14 with a float result.
inline float call_float2(uint8_t* rdram, zirera_context* ctx, uint32_t address, float x, float y) {
    set_f12(ctx, x);
    set_f14(ctx, y);
    call_address(rdram, ctx, address);
    return float_result(ctx);
}
// Starts a camera mode: installs the routine with its object-set selector, view code and
// smoothing state, and shows the selector's object set (camera.cpp).
void start_camera_mode(uint8_t* rdram, zirera_context* ctx, uint32_t routine, int32_t selector, int32_t view_code,
                       int16_t smoothing);

// The kernel's sine, cosine and square root.
float sine_of(uint8_t* rdram, zirera_context* ctx, float x);
float cosine_of(uint8_t* rdram, zirera_context* ctx, float x);
float square_root_of(uint8_t* rdram, zirera_context* ctx, float x);

// The maths routines as host cores (maths.cpp); each behaves as its guest routine.
float approximate_length_of(const uint8_t* rdram, float x, float y);
float normalise_vector(uint8_t* rdram, uint32_t v);        // func_80083E0C
float exact_normalise_vector(uint8_t* rdram, zirera_context* ctx, uint32_t v);  // func_80083C68
void vector_times_matrix(uint8_t* rdram, uint32_t v, uint32_t out, uint32_t m);  // func_80083F6C
void point_times_transform(uint8_t* rdram, uint32_t p, uint32_t out, uint32_t m);  // func_80083EB4
void matrix_times_column(uint8_t* rdram, uint32_t v, uint32_t out, uint32_t m);  // func_80084074
float determinant_of(const uint8_t* rdram, uint32_t r0, uint32_t r1, uint32_t r2);
void direction_angles(uint8_t* rdram, zirera_context* ctx, uint32_t v, uint32_t yaw, uint32_t pitch);
float arc_tangent2_of(uint8_t* rdram, zirera_context* ctx, float y, float x);

// ---------------------------------------------------------------------------------------------
// Neighbours' fields and addresses that several files of the folder use, until their owners'
// headers name them.

// The match-state record (simulation::match_flow::match_state): 2 while the camera director runs.
namespace match_fields {
constexpr Field<int32_t> camera_director{0x18};
} // namespace match_fields

} // namespace brelk::game::graphics
