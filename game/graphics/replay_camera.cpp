// The replay viewer's camera: while paused the pausing user steps through the puck and the
// players, orbits the followed object with the stick and zooms; the followed model blinks after
// each change, and closing restores the camera as it was.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;

namespace {

constexpr uint32_t replay_orbit = 0x80016A1C;        // func_80016A1C (f12 unused, f14 rate, distance, own pad)
// Called with no arguments, both when the viewer opens and when the reset channel is pressed.
constexpr uint32_t replay_orbit_reset = 0x80016C80;  // func_80016C80 ()

// Game constants (ROM data).
constexpr uint32_t orbit_rate = 0x800AAC50;          // float
constexpr uint32_t yaw_offset = 0x800AAC48;          // double
// The pitch limits come as pairs: when the test value is reached, the pitch becomes the paired
// value, which need not equal the test.
constexpr uint32_t pitch_upper_test = 0x800AAC28;    // floats
constexpr uint32_t pitch_upper_value = 0x800AAC2C;
constexpr uint32_t pitch_lower_test = 0x800AAC30;
constexpr uint32_t pitch_lower_value = 0x800AAC34;
constexpr uint32_t pitch_second_test = 0x800AAC38;   // double
constexpr uint32_t pitch_second_value = 0x800AAC40;  // float

// Input channels of the user's pad record.
constexpr uint32_t channel_zoom_out = 0x0C, channel_zoom_in = 0x14, channel_next = 0x16, channel_previous = 0x18,
                   channel_reset = 0x1A;

constexpr uint32_t saved_words = 39;  // main_camera +0x00..+0x9B
// Odd counts hide the model and even counts show it. The count starts at 45, so the model
// disappears in the frame of the change, and it ends on 0, which leaves the model visible.
constexpr int32_t blink_frames = 45;
// One below the first player slot, so stepping forward from the puck gives slot 0 and stepping
// back from slot 0 gives the puck.
constexpr int32_t puck_slot = -1;
constexpr int32_t player_slots = 6;
constexpr float min_distance = 6.0f, max_distance = 100.0f;
constexpr float zoom_rate = 22.0f;
constexpr float stick_dead_zone = 10.0f;
// Passed as the orbit's own-pad argument: a value other than 0 selects the pausing user's stick.
constexpr uint32_t orbit_start = 1;

uint32_t field(uint32_t offset) { return main_camera + offset; }
uint32_t rfield(uint32_t offset) { return replay_camera + offset; }

int32_t slot_of(const uint8_t* rdram) { return get(rdram, replay_camera, replay::slot); }
uint32_t team_of(const uint8_t* rdram) { return static_cast<uint32_t>(get(rdram, replay_camera, replay::team)); }
uint32_t player(uint32_t team, int32_t slot) { return players::player_at(team, static_cast<uint32_t>(slot)); }
// The slot must be 0 to 5 here; the puck's -1 has no player record, so the stepping code tests for
// it first.
bool in_play(const uint8_t* rdram, uint32_t team, int32_t slot) {
    return get(rdram, player(team, slot), players::player::control) != players::control_none;
}

// The object instance followed now: the puck's or the followed player's model.
uint32_t followed_instance(const uint8_t* rdram) {
    int32_t slot = slot_of(rdram);
    if (slot == puck_slot) return get(rdram, sim::puck, sim::puck_record::model_node);
    return get(rdram, player(team_of(rdram), slot), players::player::model_node);
}
// Works on whatever team and slot are stored at the time of the call, so a model hidden by the
// blink has to be shown again before either one changes.
void show_followed(uint8_t* rdram, zirera_context* ctx, uint32_t routine) {
    uint32_t instance = followed_instance(rdram);
    call_with(rdram, ctx, routine, static_cast<int32_t>(get(rdram, instance, sim::graphics::object_instance::display)), 0u);
}

int16_t pad_channel(const uint8_t* rdram, uint32_t pad, uint32_t channel) { return read_s16(rdram, pad + channel); }

} // namespace

extern "C" {

// The stick orbit: yaw and pitch from the pad's stick, then the eye on the orbit round the target.
void func_80016A1C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    float rate = f14(ctx);
    uint32_t distance = arg_u32(ctx, 2), own_pad = arg_u32(ctx, 3);
    // Users count from 1 and sticks from 0, so user 2 reads stick 1. Without the own-pad argument
    // stick 3 is read.
    uint32_t pad = own_pad != 0 ? static_cast<uint32_t>(get(rdram, front_end::pausing_user)) - 1u : 3u;
    // The sticks are pairs of signed bytes, x then y: stick 1 is at offsets 2 and 3.
    int8_t sx = read_s8(rdram, kernel::pad_sticks + 2 * pad), sy = read_s8(rdram, kernel::pad_sticks + 2 * pad + 1);
    // Toggling the sign bit negates a float exactly, so a second flip restores the same bits. It
    // changes one word, which for a vector is its x.
    auto flip = [&](uint32_t a) { write_u32(rdram, a, read_u32(rdram, a) ^ 0x80000000u); };
    // The orbit works on the mirrored x axis of the scene.
    flip(field(camera::yaw));
    flip(field(camera::target));
    flip(field(camera::eye));
    float yaw = get(rdram, main_camera, camera::yaw), pitch = get(rdram, main_camera, camera::pitch);
    float fx = sx, fy = sy;
    // A deflection of exactly 10 still counts as rest. Beyond that the full value is used, not the
    // excess: 11 turns the yaw by 11 / 80 of the rate.
    if (fx < -stick_dead_zone || fx > stick_dead_zone) {
        yaw = to_single(static_cast<double>(yaw) + static_cast<double>(sx) / 80.0 * static_cast<double>(rate));
    }
    if (fy < -stick_dead_zone || fy > stick_dead_zone) {
        pitch = to_single(static_cast<double>(pitch) - static_cast<double>(sy) / 80.0 * static_cast<double>(rate));
    }
    if (pitch >= read_f32(rdram, pitch_upper_test)) {
        pitch = read_f32(rdram, pitch_upper_value);
    } else if (pitch <= read_f32(rdram, pitch_lower_test)) {
        pitch = read_f32(rdram, pitch_lower_value);
    }
    // Tested after the two limits above, so it also applies to a pitch they have just replaced.
    // The comparison is made in double because this limit is stored as one.
    if (static_cast<double>(pitch) > read_f64(rdram, pitch_second_test)) pitch = read_f32(rdram, pitch_second_value);
    set(rdram, main_camera, camera::yaw, yaw);
    set(rdram, main_camera, camera::pitch, pitch);
    float r = read_f32(rdram, distance);
    float sy_ = sine_of(rdram, ctx, yaw), cp = cosine_of(rdram, ctx, pitch);
    float sp = sine_of(rdram, ctx, pitch), cy = cosine_of(rdram, ctx, yaw);
    Vec3 t = read_vec3(rdram, field(camera::target));
    // A point at distance r from the target: with yaw and pitch 0 the eye is at target + (0, 0,
    // r), and a positive pitch lowers it.
    write_vec3(rdram, field(camera::eye), {t.x + r * (sy_ * cp), t.y - r * sp, t.z + r * (cp * cy)});
    // Mirrors the new eye back into scene coordinates. Target and yaw must be flipped back as
    // well, or their signs would alternate from frame to frame.
    flip(field(camera::eye));
    flip(field(camera::target));
    flip(field(camera::yaw));
}

// Recomputes yaw, pitch and distance of the orbit from the saved eye and target; follows the
// puck of team 0.
void func_80016C80(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    // Reads the saved pair, not the current camera, so both vectors must be stored before this
    // routine is called.
    Vec3 t = read_vec3(rdram, rfield(replay::saved_target)), e = read_vec3(rdram, rfield(replay::saved_eye));
    Vec3 v{t.x - e.x, t.y - e.y, t.z - e.z};
    uint32_t d = frame.local(0x18);
    // The angle routine takes the direction by guest address, so the vector is placed in the stack
    // frame first.
    write_vec3(rdram, d, v);
    direction_angles(rdram, ctx, d, field(camera::yaw), field(camera::pitch));
    set(rdram, main_camera, camera::yaw,
        to_single(static_cast<double>(get(rdram, main_camera, camera::yaw)) + read_f64(rdram, yaw_offset)));
    // The length gets a lower limit of 6 but no upper one, so an orbit may start further out than
    // 100.
    float l = square_root_of(rdram, ctx, (v.x * v.x + v.y * v.y) + v.z * v.z);
    set(rdram, replay_camera, replay::distance, l < min_distance ? min_distance : l);
    set(rdram, replay_camera, replay::team, 0);
    set(rdram, replay_camera, replay::slot, puck_slot);
}

// The replay viewer's camera: 1 (any positive value) opens, a negative value closes, 0 runs a frame.
void func_80016D78(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    int32_t action = arg_s32(ctx, 0);
    if (action > 0) {
        // Copied before the viewer's mode starts, so that closing can bring back the state from
        // before it.
        copy_words(rdram, rfield(replay::saved_camera), main_camera, saved_words);
        set(rdram, replay_camera, replay::saved_routine, get(rdram, main_camera, camera::routine));
        set(rdram, replay_camera, replay::saved_smoothing, static_cast<int32_t>(get(rdram, main_camera, camera::smoothing)));
        set(rdram, replay_camera, replay::saved_selector, get(rdram, main_camera, camera::object_selector));
        start_camera_mode(rdram, ctx, replay_viewer_camera, 10, 1, -1);
        // Taken after the mode has started: this pair is the viewer's own starting view, used by
        // the reset, and is separate from the full camera copy used for closing.
        write_vec3(rdram, rfield(replay::saved_target), read_vec3(rdram, field(camera::target)));
        write_vec3(rdram, rfield(replay::saved_eye), read_vec3(rdram, field(camera::eye)));
        call_with(rdram, ctx, replay_orbit_reset);
        return;
    }
    if (action < 0) {
        // Closing may fall on a frame in which the blink has hidden the model, so it is shown
        // while team and slot still identify it.
        show_followed(rdram, ctx, kernel::show_display_object);
        copy_words(rdram, main_camera, rfield(replay::saved_camera), saved_words);
        set(rdram, main_camera, camera::routine, get(rdram, replay_camera, replay::saved_routine));
        set(rdram, main_camera, camera::smoothing, static_cast<int16_t>(get(rdram, replay_camera, replay::saved_smoothing)));
        set(rdram, main_camera, camera::object_selector, get(rdram, replay_camera, replay::saved_selector));
        // The previous eye and target are set to the restored ones, so the jump back from the
        // orbit does not appear as camera movement.
        write_vec3(rdram, field(camera::previous_eye), read_vec3(rdram, field(camera::eye)));
        write_vec3(rdram, field(camera::previous_target), read_vec3(rdram, field(camera::target)));
        call_with(rdram, ctx, show_camera_objects);
        return;
    }
    // Scaled by the frame time: a frame time of 0.05 moves the eye by 1.1 units.
    float zoom = get(rdram, kernel::frame_time) * zoom_rate;
    uint32_t user = get(rdram, front_end::pausing_user);
    // The user number must be at least 1, since 0 would wrap to a huge table index.
    uint32_t pad = get(rdram, sim::user_table.at(user - 1u), sim::user_record::pad_record);
    auto pressed = [&](uint32_t channel) {
        return call_with(rdram, ctx, kernel::channel_event_in_frame, static_cast<int32_t>(pad_channel(rdram, pad, channel)),
                         kernel::event_press) != 0;
    };
    if (pressed(channel_next)) {
        set(rdram, replay_camera, replay::blink, blink_frames);
        show_followed(rdram, ctx, kernel::show_display_object);
        // Skips slots that are not in play. Past slot 5 it changes team and stops at the puck, so
        // the puck comes up once before each team's players. The slot rises on each pass, so the
        // loop ends even if nobody is in play.
        for (;;) {
            int32_t slot = slot_of(rdram) + 1;
            set(rdram, replay_camera, replay::slot, slot);
            if (slot >= player_slots) {
                set(rdram, replay_camera, replay::team, static_cast<int32_t>(team_of(rdram) ^ 1u));
                set(rdram, replay_camera, replay::slot, puck_slot);
                break;
            }
            if (in_play(rdram, team_of(rdram), slot)) break;
        }
    } else if (pressed(channel_previous)) {
        set(rdram, replay_camera, replay::blink, blink_frames);
        show_followed(rdram, ctx, kernel::show_display_object);
        int32_t s = slot_of(rdram) - 1;
        // Stepping back from the puck enters the other team at slot 5. The search below then moves
        // down to a player in play, or to -1, the puck, if there is none.
        if (slot_of(rdram) == puck_slot) {
            set(rdram, replay_camera, replay::team, static_cast<int32_t>(team_of(rdram) ^ 1u));
            s = player_slots - 1;
        }
        set(rdram, replay_camera, replay::slot, s);
        while (s >= 0 && !in_play(rdram, team_of(rdram), s)) set(rdram, replay_camera, replay::slot, --s);
    }
    if (pressed(channel_reset)) {
        write_vec3(rdram, field(camera::eye), read_vec3(rdram, rfield(replay::saved_eye)));
        write_vec3(rdram, field(camera::target), read_vec3(rdram, rfield(replay::saved_target)));
        // Brings back the starting angles and distance and selects the puck; the target is then
        // set to the puck's present position further down.
        call_with(rdram, ctx, replay_orbit_reset);
    }
    // Read after the reset, which may have just replaced it.
    float distance = get(rdram, replay_camera, replay::distance);
    // Zooming in wins when both channels are held. From 6.5, a step of 1.1 would give 5.4, which
    // is raised to 6.
    if (call_with(rdram, ctx, kernel::channel_held, static_cast<int32_t>(pad_channel(rdram, pad, channel_zoom_in))) != 0) {
        distance = distance - zoom;
        if (distance < min_distance) distance = min_distance;
    } else if (call_with(rdram, ctx, kernel::channel_held, static_cast<int32_t>(pad_channel(rdram, pad, channel_zoom_out))) != 0) {
        distance = distance + zoom;
        if (distance > max_distance) distance = max_distance;
    }
    set(rdram, replay_camera, replay::distance, distance);

    if (slot_of(rdram) == puck_slot) {
        write_vec3(rdram, field(camera::target), read_vec3(rdram, sim::puck_position));
        set(rdram, main_camera, camera::smoothing, int16_t{-1});
    } else {
        set(rdram, main_camera, camera::smoothing, int16_t{1});
        write_vec3(rdram, field(camera::target),
                   read_vec3(rdram, followed_instance(rdram) + sim::graphics::object_instance::position));
    }
    int32_t blink = get(rdram, replay_camera, replay::blink);
    // Uses the count before it is lowered, and the selection after any step made in this frame.
    show_followed(rdram, ctx, (blink & 1) != 0 ? kernel::hide_display_object : kernel::show_display_object);
    if (blink > 0) set(rdram, replay_camera, replay::blink, blink - 1);

    // The argument registers are filled last because the calls above use them too.
    set_f12(ctx, zoom);
    set_f14(ctx, get(rdram, kernel::frame_time) * read_f32(rdram, orbit_rate));
    // Passes the address of the distance, not its value; the orbit reads the float through it.
    set_arg(ctx, 2, rfield(replay::distance.offset));
    set_arg(ctx, 3, orbit_start);
    // Runs once target and distance are final for the frame, since the eye is computed from both.
    call_address(rdram, ctx, replay_orbit);

    uint32_t puck_instance = get(rdram, sim::puck, sim::puck_record::model_node);
    // Follows the orbit so that the eye is already this frame's.
    call_with(rdram, ctx, sim::scale_for_camera, sim::puck_position, sim::puck_orientation, puck_instance + 4);
    uint32_t marker = get(rdram, sim::puck_ice_marker);
    // The marker has its own position but no orientation of its own here, so the identity matrix
    // is passed.
    call_with(rdram, ctx, sim::scale_for_camera, marker + sim::graphics::object_instance::position, identity_matrix3,
              marker + 4);
}

} // extern "C"
