// The action replay: every rendered frame of play is quantised into a ring of frame snapshots,
// and a user who paused can step through them, the scene posed from the frame under the cursor.
// Scene objects that a match is expected to have but that are missing are recorded as zeros (a
// marker as none) and left alone when a frame is applied: nothing is read through a null word.
#include <bit>
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace sound = brelk::game::audio;
namespace node = brelk::game::simulation::graphics::model_node;
namespace instance = brelk::game::graphics::object_instance;
namespace display = brelk::game::graphics::display_object;
namespace frame_at = brelk::game::match_flow::replay_frame;
namespace actor = brelk::game::match_flow::replay_actor;

namespace {

// ROM data: the names of the extra node's two looks and the first look's resource, the turn of
// a turned extra node, and the wrap period of the spinner angle.
constexpr uint32_t recorded_look_name = 0x800B4F50;
constexpr uint32_t first_look_name = 0x800B4F5C;
constexpr uint32_t second_look_name = 0x800B4F68;
constexpr uint32_t extra_turn = 0x800B4F74;
constexpr uint32_t spinner_period = 0x800B4F78;

// Each scale fixes the range a signed halfword can hold: positions reach from -1024 to just under
// 1024, angles from -16 to just under 16, levels from -8 to just under 8. A larger scale gives
// finer steps but a shorter range.
constexpr float position_scale = 32.0f, angle_scale = 2048.0f, level_scale = 4096.0f;
// These are the exact reciprocals 1/32 and 1/2048 of the scales above and must change together
// with them. Levels have no step of their own and are divided by their scale when read back.
constexpr float position_step = 0.03125f, angle_step = 0.00048828125f;
// The recorder tests this bit on the skaters' models and the goal frames, while the extra node is
// judged by the separate bit below.
constexpr uint32_t hidden_display = 0x200;  // display object flag: not drawn
constexpr uint32_t extra_hidden = 0x100;
constexpr Field<uint32_t> marker_kind{0x38};  // ObjectInstance word: the marker's kind
constexpr uint32_t sound_leave_viewer = 62;
constexpr uint32_t pause_menu_replay_item = 2;
constexpr uint32_t trail_point_count = 6;
// A PlayerRecord begins with the pose of its model: the orientation, then the position.
constexpr uint32_t skater_orientation = 0x00;
constexpr uint32_t skater_position = 0x24;

// Slots run through the first team and then the second. The recorder and the poser use the same
// number i to find a skater's entry in a frame, so this order is part of the frame layout.
constexpr uint32_t slots = 2 * teams::slots_per_team;
uint32_t skater(uint32_t i) { return teams::player_at(i / teams::slots_per_team, i % teams::slots_per_team); }
// The wrap is an equality test, so it works only for addresses that lie a whole number of frames
// above the ring's base. An address off that grid would step past the end.
uint32_t next_slot(uint32_t a) { return a + replay_frame_size == replay_ring_end ? replay_ring.base : a + replay_frame_size; }

void put_quantised(uint8_t* rdram, uint32_t a, float v, float scale) {
    // The product is cut to a whole number and only its low 16 bits are kept. A position of 3.75
    // becomes 120 and reads back as 3.75; 1030 would become 32960 and read back as -1018, so
    // values must stay within the range of their scale.
    write_u16(rdram, a, static_cast<uint16_t>(trunc_w(v * scale)));
}
// The halfword is read as signed, which is what brings negative coordinates and angles back.
float quantised(const uint8_t* rdram, uint32_t a, float step) { return static_cast<float>(read_s16(rdram, a)) * step; }
// Keeps the low byte only, so -1 is stored as 0xFF and comes back as -1 through signed_byte.
// Values outside -128 to 127 don't survive the trip.
void put_signed_byte(uint8_t* rdram, uint32_t a, int32_t v) { write_u8(rdram, a, static_cast<uint8_t>(v)); }
int32_t signed_byte(const uint8_t* rdram, uint32_t a) { return read_s8(rdram, a); }

uint32_t display_handle(const uint8_t* rdram, uint32_t object) {
    return static_cast<uint32_t>(static_cast<int32_t>(get(rdram, object, instance::display)));
}
uint32_t display_flags(const uint8_t* rdram, uint32_t object) {
    // The flags are not in the object itself: its display handle is the index of the entry in the
    // display object table that holds them.
    return get(rdram, graphics::display_objects.at(display_handle(rdram, object)), display::flags);
}
void show(uint8_t* rdram, zirera_context* ctx, uint32_t object, uint32_t mode = 0) {
    call_with(rdram, ctx, kernel::show_display_object, display_handle(rdram, object), mode);
}
void hide(uint8_t* rdram, zirera_context* ctx, uint32_t object, uint32_t mode = 0) {
    call_with(rdram, ctx, kernel::hide_display_object, display_handle(rdram, object), mode);
}
int16_t look_handle(uint8_t* rdram, zirera_context* ctx, uint32_t name) {
    return static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, name));
}

// Three floats at `source` quantised into three halfwords at `out`.
void put_vector(uint8_t* rdram, uint32_t out, uint32_t source, float scale) {
    // Twelve bytes of floats shrink to six, hence the stride of 4 on the source and 2 on the
    // output. get_vector walks the same strides the other way round.
    for (uint32_t k = 0; k < 3; ++k) put_quantised(rdram, out + 2 * k, read_f32(rdram, source + 4 * k), scale);
}
void get_vector(uint8_t* rdram, uint32_t out, uint32_t source, float step) {
    for (uint32_t k = 0; k < 3; ++k) write_f32(rdram, out + 4 * k, quantised(rdram, source + 2 * k, step));
}
// The angles of an orientation matrix, through a three-float scratch.
void put_angles(uint8_t* rdram, zirera_context* ctx, uint32_t out, uint32_t matrix, uint32_t scratch) {
    // The nine floats of a matrix are kept as three angles, which is six bytes in the frame. The
    // scratch must have room for three floats, and its content is lost with each call.
    call_with(rdram, ctx, graphics::matrix_to_angles, matrix, scratch);
    put_vector(rdram, out, scratch, angle_scale);
}
void get_angles(uint8_t* rdram, zirera_context* ctx, uint32_t matrix, uint32_t source, uint32_t scratch) {
    // The angles are unpacked first because angles_to_matrix takes floats from guest memory, not
    // the halfwords of the frame.
    get_vector(rdram, scratch, source, angle_step);
    call_with(rdram, ctx, graphics::angles_to_matrix, matrix, scratch);
}

// Orientation, position and the animation values of a model node and its AnimState.
void record_pose(uint8_t* rdram, zirera_context* ctx, uint32_t e, uint32_t matrix, uint32_t position, uint32_t anim,
                 uint32_t scratch) {
    // Matrix and position come in as separate addresses because the callers take them from
    // different places: a skater's from the player record, the referee's from the model node.
    put_angles(rdram, ctx, e + actor::angles, matrix, scratch);
    put_vector(rdram, e + actor::position, position, position_scale);
    // Without an AnimState the clip bytes and the fraction are cleared, since the ring slot is
    // reused and would otherwise keep the values of the frame it held before.
    if (anim == 0) {
        fill_bytes(rdram, e + actor::clips, 0, 4);
        write_u16(rdram, e + actor::fraction, 0);
        return;
    }
    // The order of these four bytes is a contract with apply_pose, which passes bytes 0 and 1 as
    // the clips and bytes 2 and 3 as the keys. Each value is cut to a byte and read back unsigned,
    // so it must lie between 0 and 255.
    write_u8(rdram, e + actor::clips + 0, static_cast<uint8_t>(get(rdram, anim, graphics::anim::previous_clip)));
    write_u8(rdram, e + actor::clips + 1, static_cast<uint8_t>(get(rdram, anim, graphics::anim::clip)));
    write_u8(rdram, e + actor::clips + 2, static_cast<uint8_t>(get(rdram, anim, graphics::anim::key_a)));
    write_u8(rdram, e + actor::clips + 3, static_cast<uint8_t>(get(rdram, anim, graphics::anim::key_b)));
    // The blend fraction shares the angle scale: 0.5 is stored as 1024 and comes back as 0.5.
    put_quantised(rdram, e + actor::fraction, get(rdram, anim, graphics::anim::fraction), angle_scale);
}
void apply_pose(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t e, uint32_t root, uint32_t anim,
                uint32_t scratch) {
    // The pose is written straight into the model node, even for skaters, whose recorded pose came
    // from the player record. The player record's own orientation and position are not written
    // here.
    get_angles(rdram, ctx, root + node::orientation, e + actor::angles, scratch);
    get_vector(rdram, root + node::position, e + actor::position, position_step);
    // A model without an AnimState is still placed and turned; only the blend between clips is
    // left out.
    if (anim == 0) return;
    // Arguments 4 to 7 don't fit the four argument registers and go through the caller's guest
    // stack frame, so that frame is handed in and these slots must be filled before the call.
    frame.set_outgoing_arg(4, read_u8(rdram, e + actor::clips + 2));
    frame.set_outgoing_arg(5, read_u8(rdram, e + actor::clips + 3));
    // The fraction travels as the raw bits of the float, because a stack argument slot holds a
    // plain 32-bit word. A numeric conversion would turn 0.5 into 0.
    frame.set_outgoing_arg(6, std::bit_cast<uint32_t>(quantised(rdram, e + actor::fraction, angle_step)));
    frame.set_outgoing_arg(7, 1);
    call_with(rdram, ctx, graphics::pose_between_clips, anim, root, uint32_t{read_u8(rdram, e + actor::clips)},
              uint32_t{read_u8(rdram, e + actor::clips + 1)});
}

// The scenery groups of both levels are brought up to date.
void refresh_scenery(uint8_t* rdram, zirera_context* ctx) {
    // The table holds four instances, and level k drives entries k and 2 + k. Changed door angles
    // need this call after them to reach the scenery.
    for (uint32_t k = 0; k < 2; ++k) {
        call_with(rdram, ctx, teams::door_callback, read_u32(rdram, scenery_instances.at(k)), 0u);
        call_with(rdram, ctx, teams::door_callback, read_u32(rdram, scenery_instances.at(2 + k)), 0u);
    }
}

// Each skater with a model and the referee when present, by their AnimStates.
template <typename Body>
void for_each_animated(const uint8_t* rdram, Body body) {
    // Saving the transitions on entry and restoring them on leaving both walk through here, so the
    // two passes pick their AnimStates by the same rule.
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t p = skater(i);
        if (get(rdram, p, users::players::player::model_node) != 0) body(get(rdram, p, users::players::player::animation));
    }
    if (get(rdram, teams::referee_record, users::players::player::model_node) != 0) {
        body(get(rdram, teams::referee_record, users::players::player::animation));
    }
}

} // namespace

extern "C" {

void func_8005E9D0(uint8_t* rdram, zirera_context* ctx);
void func_8005F874(uint8_t* rdram, zirera_context* ctx);

// Poses the scene from a replay frame.
void func_8005E9D0(uint8_t* rdram, zirera_context* ctx) {
    // The three locals lie 16 bytes apart from 0x20 on, and each is used for three floats. The
    // same frame also carries the stack arguments that apply_pose sets.
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t r = arg_u32(ctx, 0);
    // Equal write and oldest addresses mean an empty ring. The scene is then left untouched and
    // the frame address in r is not read.
    if (get(rdram, replay_write) == get(rdram, replay_oldest)) return;
    const uint32_t scratch = frame.local(0x20), eye = frame.local(0x30), target = frame.local(0x40);
    // Both handles are looked up by name on every call and used for the extra node's mesh further
    // down.
    const int16_t first_look = look_handle(rdram, ctx, first_look_name);
    const int16_t second_look = look_handle(rdram, ctx, second_look_name);

    get_vector(rdram, eye, r + frame_at::camera_eye, position_step);
    get_vector(rdram, target, r + frame_at::camera_target, position_step);
    call_with(rdram, ctx, graphics::set_camera_pair, eye, target);

    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t p = skater(i);
        const uint32_t root = get(rdram, p, users::players::player::model_node);
        // A skater without a model is passed over both here and in the recorder, so the entry in
        // the frame is not consulted.
        if (root == 0) continue;
        const uint32_t e = r + frame_at::skaters + replay_actor_size * i;
        // For a skater recorded as hidden, only the model is hidden. Pose, marker and trail point
        // keep what the last applied frame gave them.
        if (read_u8(rdram, e + actor::shown) == 0) {
            hide(rdram, ctx, root);
            continue;
        }
        const uint32_t extra = get(rdram, p, users::players::player::display_record);
        // The recorded look is 0 for a hidden extra node, 1 for the look the recorder recognised
        // and -1 for anything else. This gives hide, first_look and second_look in turn.
        const int32_t look = signed_byte(rdram, e + actor::extra);
        if (extra != 0) {
            if (look == 0) {
                hide(rdram, ctx, extra, 1);
            } else {
                show(rdram, ctx, extra);
                set(rdram, extra, node::mesh, look < 1 ? second_look : first_look);
            }
        }
        show(rdram, ctx, root);
        apply_pose(rdram, ctx, frame, e, root, get(rdram, p, users::players::player::animation), scratch);
        // Only look 1 gets the turn and the fixed height. This comes after apply_pose, so these
        // are the last writes to the extra node for this skater.
        if (extra != 0 && look >= 1) {
            if (get(rdram, p, teams::player::extra_turned) != 0) {
                // The angle is the first argument and goes in f12. It still takes up argument
                // position 0, so the matrix is set as argument 1.
                set_f12(ctx, read_f32(rdram, extra_turn));
                set_arg(ctx, 1, extra + node::orientation);
                call_address(rdram, ctx, graphics::rotate_about_y);
            }
            // Offset 4 is the middle float of the position, the height; the other two are left as
            // they are.
            write_f32(rdram, extra + node::position + 4, -3.75f);
        }
        // The byte is the recorded marker kind, with -1 for none. It is handed on unchanged, and
        // only the object that receives it depends on who controls the skater now.
        const int32_t marker = signed_byte(rdram, e + actor::marker);
        if (get(rdram, p, teams::player::control) == teams::control_human) {
            const uint32_t panel = get(rdram, p, users::players::player::user_marker);
            if (panel != 0) {
                const uint32_t arrow = get(rdram, panel, teams::marker_panel::arrow);
                // The panel's arrow is switched off while a frame is posed. The hidden flag is set
                // first and apply_sprite is called after it.
                if (arrow != 0) {
                    set(rdram, arrow, graphics::screen_sprite::hidden, int8_t{1});
                    call_with(rdram, ctx, graphics::apply_sprite, arrow);
                }
                call_with(rdram, ctx, teams::show_marker, get(rdram, panel, teams::marker_panel::marker), p, marker);
            }
        } else {
            call_with(rdram, ctx, teams::show_marker, get(rdram, p, teams::player::own_marker), p, marker);
        }
        const int32_t u = get(rdram, p, teams::player::user);
        // A negative user number means there is no trail vector for this skater, and using it as
        // an index would reach outside the table.
        if (u >= 0) {
            const uint32_t point = graphics::trail_vectors.at(static_cast<uint32_t>(u));
            // A user point is two halfwords, the first and third float of the vector, which makes
            // four bytes per user. The middle float is not recorded and stays as it is. The quad
            // is rebuilt only after both are written.
            write_f32(rdram, point, quantised(rdram, r + frame_at::user_points + 4 * static_cast<uint32_t>(u), position_step));
            write_f32(rdram, point + 8, quantised(rdram, r + frame_at::user_points + 4 * static_cast<uint32_t>(u) + 2, position_step));
            call_with(rdram, ctx, graphics::rebuild_trail_quad, p);
        }
    }

    const uint32_t referee = r + frame_at::referee;
    const uint32_t referee_root = get(rdram, teams::referee_record, users::players::player::model_node);
    // When the referee was not shown, the recorder writes only this byte, so the rest of the entry
    // may be left from an older frame and must not be used.
    if (read_u8(rdram, referee + actor::shown) == 0) {
        if (referee_root != 0) hide(rdram, ctx, referee_root);
    } else if (referee_root != 0) {
        show(rdram, ctx, referee_root);
        apply_pose(rdram, ctx, frame, referee, referee_root,
                   get(rdram, teams::referee_record, users::players::player::animation), scratch);
    }

    get_angles(rdram, ctx, users::puck_orientation, r + frame_at::puck_angles, scratch);
    const uint32_t puck_object = get(rdram, users::puck, users::puck_record::model_node);
    if (puck_object != 0) {
        // The position comes from the field the recorder fills from the puck's display position.
        get_vector(rdram, puck_object + instance::position, r + frame_at::puck_highlight, position_step);
        // The puck is hung under the root instance, so that the recorded position is not taken
        // relative to a skater it may be attached to. Leaving the viewer hangs it back under its
        // holder.
        const uint32_t root = get(rdram, graphics::root_instance);
        if (root != 0) {
            call_with(rdram, ctx, graphics::reparent_display, display_handle(rdram, puck_object), display_handle(rdram, root), 1u);
        }
        // The unpacked position is copied on from the object rather than unpacked a second time,
        // so the game's puck position and the object hold the same floats.
        copy_bytes(rdram, users::puck_position, puck_object + instance::position, 12);
        const uint32_t shadow = get(rdram, users::puck_ice_marker);
        if (shadow != 0) {
            // The ice marker follows the puck in the two horizontal directions and stays at height
            // 0, however high the puck is.
            write_f32(rdram, shadow + instance::position, read_f32(rdram, puck_object + instance::position));
            write_f32(rdram, shadow + instance::position + 4, 0.0f);
            write_f32(rdram, shadow + instance::position + 8, read_f32(rdram, puck_object + instance::position + 8));
        }
    }

    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t net = get(rdram, teams::goal_nets.at(k), teams::net::movable_object);
        if (net == 0) continue;
        // Angles and position of one net are a stride apart from those of the other, and the
        // recorder uses the same two offsets.
        get_angles(rdram, ctx, net + instance::orientation, r + frame_at::net_angles_0 + frame_at::net_stride * k, scratch);
        get_vector(rdram, net + instance::position, r + frame_at::net_position_0 + frame_at::net_stride * k, position_step);
    }

    // These three bytes are read as signed because the recorder stores -1 for a goal marker or net
    // block that does not exist.
    call_with(rdram, ctx, kernel::set_arena_sound_mode, signed_byte(rdram, r + frame_at::arena_sound));
    call_with(rdram, ctx, users::goal_marker_frame, signed_byte(rdram, r + frame_at::goal_marker_style));
    call_with(rdram, ctx, users::frame_net_block, signed_byte(rdram, r + frame_at::net_block_frame));

    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t frame_object = get(rdram, teams::goal_nets.at(k), teams::net::goal_frame);
        if (frame_object == 0) continue;
        if (read_u8(rdram, r + frame_at::net_frame_shown_0 + k) == 0) {
            // A hidden goal frame is also moved down to height -8 and a shown one is put at 2, so
            // the height and the hidden flag change together.
            write_f32(rdram, frame_object + instance::position + 4, -8.0f);
            hide(rdram, ctx, frame_object);
        } else {
            write_f32(rdram, frame_object + instance::position + 4, 2.0f);
            show(rdram, ctx, frame_object);
        }
    }

    // A spinning object is shown or hidden through the display object after its first child's.
    auto spinner_handle = [rdram](uint32_t object) {
        const uint32_t d = graphics::display_objects.at(display_handle(rdram, object));
        const uint32_t d2 = graphics::display_objects.at(static_cast<uint32_t>(static_cast<int32_t>(get(rdram, d, display::first_child))));
        return static_cast<uint32_t>(static_cast<int32_t>(get(rdram, d2, display::next)));
    };
    const uint32_t spinner0 = read_u32(rdram, spinner_objects.at(0));
    // The first spinner is the source of the orientation for the others. If it is missing, or the
    // frame has no blink, the spinners that exist are hidden.
    if (read_u8(rdram, r + frame_at::blink) != 0 && spinner0 != 0) {
        // The matrix starts from the identity for every frame. The recorded angle is absolute, and
        // without the reset the turns of successive frames would add up.
        call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, spinner0 + instance::orientation);
        set_f12(ctx, quantised(rdram, r + frame_at::spinner_angle, angle_step));
        set_arg(ctx, 1, spinner0 + instance::orientation);
        call_address(rdram, ctx, graphics::rotate_about_y);
        // Starts at 1 because spinner 0 already holds the matrix being copied. The loop that shows
        // them starts at 0 and takes in all of them.
        for (uint32_t k = 1; k < spinner_objects.count; ++k) {
            const uint32_t o = read_u32(rdram, spinner_objects.at(k));
            if (o != 0) call_with(rdram, ctx, graphics::copy_matrix, spinner0 + instance::orientation, o + instance::orientation);
        }
        for (uint32_t k = 0; k < spinner_objects.count; ++k) {
            const uint32_t o = read_u32(rdram, spinner_objects.at(k));
            if (o != 0) call_with(rdram, ctx, kernel::show_display_object, spinner_handle(o), 0u);
        }
    } else {
        for (uint32_t k = 0; k < spinner_objects.count; ++k) {
            const uint32_t o = read_u32(rdram, spinner_objects.at(k));
            if (o != 0) call_with(rdram, ctx, kernel::hide_display_object, spinner_handle(o), 0u);
        }
    }

    set(rdram, users::trail_last, signed_byte(rdram, r + frame_at::trail_count));
    for (uint32_t k = 0; k < trail_point_count; ++k) {
        // Each point takes six bytes, so point k starts 6 * k bytes into the field. The points and
        // the trail's last index are both in place before the quads are built from them.
        get_vector(rdram, users::trail_points.at(k), r + frame_at::trail_points + 6 * k, position_step);
    }
    call_with(rdram, ctx, users::build_trail_quads);

    // One byte holds both values: the on value above bit 4 and the frame in the low four bits. On
    // 1 with frame 5 is stored as 21; 21 >> 4 gives 1 and 21 & 15 gives 5. Frames above 15 would
    // lose their upper bits.
    const int32_t highlight = signed_byte(rdram, r + frame_at::highlight);
    set(rdram, users::highlight_on, highlight >> 4);
    set(rdram, users::highlight_frame, highlight & 15);

    set(rdram, users::puck, users::puck_record::yaw, quantised(rdram, r + frame_at::puck_yaw, angle_step));
    set(rdram, users::puck, users::puck_record::pitch, quantised(rdram, r + frame_at::puck_pitch, angle_step));
    // The display position, yaw, pitch and highlight values are all set before place_highlight
    // runs, so that it finds the state of this frame.
    if (puck_object != 0) copy_bytes(rdram, users::puck_display_pos, puck_object + instance::position, 12);
    call_with(rdram, ctx, users::place_highlight);
    const uint32_t indicator = get(rdram, users::puck_indicator);
    if (indicator != 0) hide(rdram, ctx, indicator);

    for (uint32_t k = 0; k < 2; ++k) {
        // A step of 1 turns the halfword into a plain float, and the division restores the level:
        // 0.5 was stored as 2048 and 2048 / 4096 is 0.5. This overwrites the live door angles,
        // which is why the viewer saves them on entry.
        write_f32(rdram, teams::door_angles.at(k), quantised(rdram, r + frame_at::scenery_levels + 2 * k, 1.0f) / level_scale);
    }
    refresh_scenery(rdram, ctx);
}

// Moves the replay cursor one frame on; 0 when it is on the newest frame, or when the ring is
// empty (the cursor then stands on the write slot, and the slot after it holds no frame).
void func_8005F874(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t next = next_slot(get(rdram, replay_cursor));
    if (next == get(rdram, replay_write) || get(rdram, replay_write) == get(rdram, replay_oldest)) {
        set_result(ctx, 0u);
        return;
    }
    set(rdram, replay_cursor, next);
    // Only the cursor has moved. The scene changes when the caller then passes the cursor to
    // func_8005E9D0.
    set_result(ctx, 1u);
}

// Leaves the replay viewer: back to the pause menu on the replay item, with the scene, camera,
// animation and scenery as they were at the newest frame.
void func_8005F8C4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, sound::interface_event, sound_leave_viewer);
    // The pausing user is needed for the pad record here and for the pause flag below, so both
    // uses come before it is set to 0.
    const uint32_t u = get(rdram, menus::pausing_user);
    // User numbers count from 1, so one stride is taken off: user 1 reads the first entry of the
    // table. A user of 0 would read in front of the table.
    call_with(rdram, ctx, users::reset_pad_channels, read_u32(rdram, users::user_table.at(u) - users::user_table.stride +
                                                                         users::user_record::pad_record));
    call_with(rdram, ctx, menus::delete_viewer_label);
    call_with(rdram, ctx, menus::open_pause_menu, pause_menu_replay_item);
    set(rdram, menus::pause_flag, get(rdram, menus::pausing_user));
    set(rdram, menus::pausing_user, uint8_t{0});
    // The cursor is run forward to the newest frame by the result of each step. On an empty ring
    // the first call returns 0 and the cursor stays where it is.
    do {
        func_8005F874(rdram, ctx);
    } while (result_u32(ctx) != 0);
    set_arg(ctx, 0, get(rdram, replay_cursor));
    // This must come before the repairs below, since posing the frame moves the puck to the root,
    // blends the clips and overwrites the door angles.
    func_8005E9D0(rdram, ctx);
    call_with(rdram, ctx, graphics::replay_viewer_camera, static_cast<uint32_t>(-1));
    const uint32_t holder = get(rdram, users::puck, users::puck_record::holder);
    const uint32_t puck_object = get(rdram, users::puck, users::puck_record::model_node);
    // Posing the frame hung the puck under the root instance. If a skater holds it, it goes back
    // under that skater's model; otherwise it stays under the root.
    if (holder != 0 && puck_object != 0) {
        const uint32_t holder_root = get(rdram, holder, users::players::player::model_node);
        if (holder_root != 0) {
            call_with(rdram, ctx, graphics::reparent_display, display_handle(rdram, puck_object),
                      display_handle(rdram, holder_root), 1u);
        }
    }
    // The replay drove the AnimStates through its own clip blends, so the transitions saved on
    // entry are put back.
    for_each_animated(rdram, [&](uint32_t anim) { call_with(rdram, ctx, graphics::restore_transition, anim); });
    // The saved floats replace the levels from the frame, which were rounded to steps of 1/4096.
    // The refresh after them carries the exact values to the scenery.
    for (uint32_t k = 0; k < 2; ++k) {
        write_f32(rdram, teams::door_angles.at(k), read_f32(rdram, replay_saved_levels + 4 * k));
    }
    refresh_scenery(rdram, ctx);
    call_with(rdram, ctx, render_frame, 0u);
}

// Starts the replay viewer: the pause menu's texts go but the replay item's, the user-driven
// camera takes over, the animation transitions and the scenery levels are kept.
void func_8005FA9C(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, menus::close_pause_menu, 1u);
    call_with(rdram, ctx, graphics::replay_viewer_camera, 1u);
    // Transitions and levels must be saved before the first frame is applied, because every
    // applied frame may overwrite them.
    for_each_animated(rdram, [&](uint32_t anim) { call_with(rdram, ctx, graphics::save_transition, anim); });
    for (uint32_t k = 0; k < 2; ++k) {
        write_f32(rdram, replay_saved_levels + 4 * k, read_f32(rdram, teams::door_angles.at(k)));
    }
}

// Records one frame of play into the ring.
void func_8005FB8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    // Nothing is written in a demonstration or outside the four states below. The ring and the
    // cursor then stay as they were, so older frames remain available.
    if (get(rdram, match_state, match::demonstration) != 0) return;
    const int32_t state = game_state(rdram);
    if (state != state_play && state != state_goal && state != state_fight && state != state_after_fight) return;
    const uint32_t scratch = frame.local(0x20);
    const int16_t recorded_look = look_handle(rdram, ctx, recorded_look_name);

    // The cursor is put on the slot being filled. Once the write address has moved on, that slot
    // is the newest frame, so stepping through the replay starts there.
    const uint32_t w = get(rdram, replay_write);
    set(rdram, replay_cursor, w);
    put_vector(rdram, w + frame_at::camera_target, graphics::main_camera + graphics::camera::target, position_scale);
    put_vector(rdram, w + frame_at::camera_eye, graphics::main_camera + graphics::camera::eye, position_scale);

    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t p = skater(i);
        const uint32_t root = get(rdram, p, users::players::player::model_node);
        if (root == 0) continue;
        const uint32_t e = w + frame_at::skaters + replay_actor_size * i;
        // The visibility is taken from the display flag as it stands now and stored as 1 or 0,
        // which is all the poser tests.
        write_u8(rdram, e + actor::shown, (display_flags(rdram, root) & hidden_display) == 0 ? 1 : 0);
        const uint32_t extra = get(rdram, p, users::players::player::display_record);
        int32_t look = 0;
        if (extra != 0 && (display_flags(rdram, extra) & extra_hidden) == 0) {
            // The sign tells the two visible looks apart, and 0 is left for an extra node that is
            // missing or has its hidden bit set.
            look = get(rdram, extra, node::mesh) == recorded_look ? 1 : -1;
        }
        put_signed_byte(rdram, e + actor::extra, look);
        // The value stays -1 unless a marker object is found. The kind is read from the panel's
        // marker for a human and from the skater's own marker otherwise, matching the choice made
        // when a frame is posed.
        int32_t marker = -1;
        if (get(rdram, p, teams::player::control) == teams::control_human) {
            const uint32_t panel = get(rdram, p, users::players::player::user_marker);
            const uint32_t object = panel != 0 ? get(rdram, panel, teams::marker_panel::marker) : 0;
            if (object != 0) marker = static_cast<int32_t>(get(rdram, object, marker_kind));
        } else {
            const uint32_t object = get(rdram, p, teams::player::own_marker);
            if (object != 0) marker = static_cast<int32_t>(get(rdram, object, marker_kind));
        }
        put_signed_byte(rdram, e + actor::marker, marker);
        record_pose(rdram, ctx, e, p + skater_orientation, p + skater_position, get(rdram, p, users::players::player::animation), scratch);
        const int32_t u = get(rdram, p, teams::player::user);
        if (u >= 0) {
            // The user number picks both the live trail vector and the pair of halfwords in the
            // frame, so two skaters with the same user number would write the same pair.
            const uint32_t point = graphics::trail_vectors.at(static_cast<uint32_t>(u));
            const uint32_t out = w + frame_at::user_points + 4 * static_cast<uint32_t>(u);
            put_quantised(rdram, out, read_f32(rdram, point), position_scale);
            put_quantised(rdram, out + 2, read_f32(rdram, point + 8), position_scale);
        }
    }

    const uint32_t referee = w + frame_at::referee;
    const uint32_t referee_root = get(rdram, teams::referee_record, users::players::player::model_node);
    // The faceoff flag decides whether the referee counts as shown; the display flag of the model
    // is not looked at. The model must exist too, because the pose is read from its node.
    if (get(rdram, match_flow::simulation::faceoff_referee) != 0 && referee_root != 0) {
        write_u8(rdram, referee + actor::shown, 1);
        write_u8(rdram, referee + actor::extra, 0);
        put_signed_byte(rdram, referee + actor::marker, -1);
        record_pose(rdram, ctx, referee, referee_root + node::orientation, referee_root + node::position,
                    get(rdram, teams::referee_record, users::players::player::animation), scratch);
    } else {
        write_u8(rdram, referee + actor::shown, 0);
    }

    put_angles(rdram, ctx, w + frame_at::puck_angles, users::puck_orientation, scratch);
    put_vector(rdram, w + frame_at::puck_highlight, users::puck_display_pos, position_scale);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t net = get(rdram, teams::goal_nets.at(k), teams::net::movable_object);
        const uint32_t angles = w + frame_at::net_angles_0 + frame_at::net_stride * k;
        const uint32_t position = w + frame_at::net_position_0 + frame_at::net_stride * k;
        // Six bytes each for angles and position are cleared, so that a missing net doesn't keep
        // the values this ring slot held before.
        if (net == 0) {
            fill_bytes(rdram, angles, 0, 6);
            fill_bytes(rdram, position, 0, 6);
            continue;
        }
        put_angles(rdram, ctx, angles, net + instance::orientation, scratch);
        put_vector(rdram, position, net + instance::position, position_scale);
    }

    write_u8(rdram, w + frame_at::arena_sound, static_cast<uint8_t>(get(rdram, kernel::arena_sound_mode)));
    const uint32_t goal_marker = get(rdram, users::goal_marker);
    put_signed_byte(rdram, w + frame_at::goal_marker_style, goal_marker != 0 ? static_cast<int32_t>(get(rdram, goal_marker, instance::user)) : -1);
    put_signed_byte(rdram, w + frame_at::net_block_frame,
                    get(rdram, users::net_block_object) != 0 ? get(rdram, users::net_block_frame) : -1);
    put_signed_byte(rdram, w + frame_at::highlight,
                    (get(rdram, users::highlight_on) << 4) | (get(rdram, users::highlight_frame) & 15));
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t frame_object = get(rdram, teams::goal_nets.at(k), teams::net::goal_frame);
        // A goal frame that doesn't exist is stored as not shown, and the test for it comes first
        // so that its flags are not looked up through a null word.
        const bool shown = frame_object != 0 && (display_flags(rdram, frame_object) & hidden_display) == 0;
        write_u8(rdram, w + frame_at::net_frame_shown_0 + k, shown ? 1 : 0);
    }
    // One flag serves both teams: a goal flag on either one makes the spinners appear in this
    // frame.
    const bool blink = get(rdram, teams::team_table.at(0), teams::team::goal_flag) != 0 ||
                       get(rdram, teams::team_table.at(1), teams::team::goal_flag) != 0;
    write_u8(rdram, w + frame_at::blink, blink ? 1 : 0);
    put_signed_byte(rdram, w + frame_at::trail_count, get(rdram, users::trail_last));

    // The wrap period is game data: a period that is not positive leaves the angle as it is.
    const float period = read_f32(rdram, spinner_period);
    if (period > 0.0f) {
        while (get(rdram, spinner_angle) > period) set(rdram, spinner_angle, get(rdram, spinner_angle) - period);
    }
    put_quantised(rdram, w + frame_at::spinner_angle, get(rdram, spinner_angle), angle_scale);

    for (uint32_t k = 0; k < trail_point_count; ++k) {
        put_vector(rdram, w + frame_at::trail_points + 6 * k, users::trail_points.at(k), position_scale);
    }

    // The slot at the write address never counts as a frame, so equal write and oldest addresses
    // can only mean empty. With four slots, oldest at 0 and write at 3, the write address wraps to
    // 0 and oldest moves to 1, leaving the frames in slots 1, 2 and 3.
    uint32_t next = next_slot(w);
    set(rdram, replay_write, next);
    if (next == get(rdram, replay_oldest)) set(rdram, replay_oldest, next_slot(next));

    // The ring has already moved on, but w still names the frame being recorded, so these last
    // fields belong to it and not to the next slot.
    put_quantised(rdram, w + frame_at::puck_yaw, get(rdram, users::puck, users::puck_record::yaw), angle_scale);
    put_quantised(rdram, w + frame_at::puck_pitch, get(rdram, users::puck, users::puck_record::pitch), angle_scale);
    for (uint32_t k = 0; k < 2; ++k) {
        put_quantised(rdram, w + frame_at::scenery_levels + 2 * k, read_f32(rdram, teams::door_angles.at(k)), level_scale);
    }
}

// Moves the replay cursor one frame back; 0 when it is on the oldest frame.
void func_80060ADC(uint8_t* rdram, zirera_context* ctx) {
    // After a reset the cursor equals oldest, so an empty ring gives 0 as well. Otherwise the
    // cursor goes one frame down, and from the ring's base it wraps to the last slot, one frame
    // size below the end.
    const uint32_t cursor = get(rdram, replay_cursor);
    if (cursor == get(rdram, replay_oldest)) {
        set_result(ctx, 0u);
        return;
    }
    set(rdram, replay_cursor, cursor == replay_ring.base ? replay_ring_end - replay_frame_size : cursor - replay_frame_size);
    set_result(ctx, 1u);
}

// Empties the replay ring.
void func_80060B2C(uint8_t* rdram, zirera_context*) {
    set(rdram, replay_write, replay_ring.base);
    set(rdram, replay_cursor, replay_ring.base);
    set(rdram, replay_oldest, replay_ring.base);
}

} // extern "C"
