// Puck motion: the loose-object frame (the puck, and a goal net knocked loose), its contacts with
// the ice, the players, the boxes of the goal end and the nets and the boards, the reflection off a
// contact frame, the random spin, the relaunch from a contact point, the receive attempt, and the
// end of a player's puck handling.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace puck_record = brelk::game::simulation::puck_record;
namespace match = brelk::game::simulation::match_flow;
using brelk::game::simulation::puck;

namespace {

// Game data (doubles where named so): the nudge off a contact, the spin factors (doubles), the
// reflection's reference angle and damping scale (doubles), the ice: ground height, bounce factor,
// floor test (doubles) and floor height; restitutions; the re-touch time (double); the box
// restitutions; the board damping and overshoot limit (double); the ice drag factor (double).
constexpr uint32_t nudge = 0x800AFCA0;
constexpr uint32_t spin_z_factor = 0x800AFCE8;
constexpr uint32_t spin_x_factor = 0x800AFCF0;
constexpr uint32_t reflection_angle = 0x800AFCF8;
constexpr uint32_t damping_scale = 0x800AFD00;
constexpr uint32_t ground_height = 0x800AFD08;
constexpr uint32_t bounce_factor = 0x800AFD10;
constexpr uint32_t floor_test = 0x800AFD18;
constexpr uint32_t floor_height = 0x800AFD20;
constexpr uint32_t restitution_take = 0x800AFD24;
constexpr uint32_t restitution_touch = 0x800AFD28;
constexpr uint32_t retouch_time = 0x800AFD30;
constexpr uint32_t box_restitution_3 = 0x800AFD38;
constexpr uint32_t box_restitution_2 = 0x800AFD3C;
constexpr uint32_t box_restitution_1 = 0x800AFD40;
constexpr uint32_t board_damping = 0x800AFD50;
constexpr uint32_t board_overshoot = 0x800AFD58;
constexpr uint32_t ice_drag = 0x800AFD60;
// Game data: the goal-end object's box.
constexpr uint32_t goal_end_box = 0x800A8738;
// The goal-end object the goalie code places (0 none), and the flag its box hit raises.
constexpr Global<uint32_t> goal_end_object = ::brelk::game::simulation::net_block_object;
constexpr Global<int16_t> goal_end_hit{0x800C9F3E};
// Game option: every player contact of the puck raises a HUD caption.
constexpr Global<int16_t> contact_captions = Global<int16_t>{::brelk::game::front_end::game_options + ::brelk::game::front_end::game_option::rules_option};

constexpr uint32_t mass_factor = 0x41A00000;  // 20.0
constexpr uint32_t receive_parts = 0x6C00;    // parts 10, 11, 13, 14
constexpr uint32_t take_part = 0x10000;       // part 16
constexpr float take_damping = 0.75f;
constexpr float box_speed_cap = 20.0f;
constexpr uint32_t board_pass_limit = 64;
constexpr int16_t receive_left = 56, receive_right = 57;

namespace event {
constexpr uint32_t board_low = 3, box_2 = 4, box_1 = 5, board_high = 6, received = 7, taken = 8, touched = 9;
} // namespace event

namespace loose {
constexpr uint32_t body = 0x18;
constexpr uint32_t local_velocity = 0x20;
constexpr uint32_t world_velocity = 0x2C;
constexpr Field<float> spin_z{0x68};
constexpr Field<float> spin_x{0x6C};
constexpr Field<float> spin_y{0x70};
constexpr Field<float> speed{0x94};
constexpr uint32_t orientation = 0x98;
constexpr uint32_t position = 0xBC;
constexpr uint32_t yaw = 0xC8;
constexpr uint32_t contact = 0xE0;
constexpr uint32_t previous_position = 0x114;
constexpr Field<float> push_out{0x138};
constexpr uint32_t pitch = 0x13C;
constexpr Field<uint32_t> releaser{0x08};
constexpr Field<float> release_time{0x128};
} // namespace loose

Vec3 plus(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 times(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float magnitude(float v) { return v < 0.0f ? -v : v; }
double magnitude(double v) { return v < 0.0 ? -v : v; }

float square_root(uint8_t* rdram, zirera_context* ctx, float v) {
    set_f12(ctx, v);
    call_address(rdram, ctx, kernel::square_root);
    return float_result(ctx);
}
float length(uint8_t* rdram, zirera_context* ctx, Vec3 v) { return square_root(rdram, ctx, v.x * v.x + v.y * v.y + v.z * v.z); }

void sound(uint8_t* rdram, zirera_context* ctx, uint32_t e, uint32_t position, float speed) {
    call_with(rdram, ctx, simulation::audio::match_event, e, position, speed);
}

} // namespace

namespace brelk::game::players {

void reflect_off_frame(uint8_t* rdram, zirera_context* ctx, uint32_t position, uint32_t b, uint32_t contact, uint32_t scratch,
                       float e, float g) {
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t f = contact + board_contact::frame;
    const uint32_t local = frame.local(0x18);
    call_with(rdram, ctx, graphics::row_times_matrix, nudge, local, f);
    write_vec3(rdram, position, plus(read_vec3(rdram, position), read_vec3(rdram, local)));
    call_with(rdram, ctx, graphics::matrix_times_vector, b + body::world_velocity, scratch, f);
    Vec3 w = read_vec3(rdram, scratch);
    if (w.y >= 0.0f) return;
    set_f12(ctx, w.x);
    set_f14(ctx, w.z);
    call_address(rdram, ctx, graphics::approximate_length);
    set_f12(ctx, w.y);
    set_f14(ctx, float_result(ctx));
    call_address(rdram, ctx, graphics::arc_tangent2);
    const float a = magnitude(float_result(ctx));
    if (g > 0.0f) {
        const double s = magnitude(to_double(a) - read_f64(rdram, reflection_angle)) * to_double(g);
        const float c2 = to_single(s * read_f64(rdram, damping_scale));
        w.x -= w.x * c2;
        w.z -= w.z * c2;
    }
    set_f12(ctx, a);
    call_address(rdram, ctx, kernel::cosine);
    w.y = to_single(-((1.0 - to_double(float_result(ctx))) * (to_double(e) * to_double(w.y))));
    write_vec3(rdram, local, w);
    call_with(rdram, ctx, graphics::row_times_matrix, local, b + body::world_velocity, f);
    call_with(rdram, ctx, graphics::matrix_times_vector, b + body::world_velocity, b + body::local_velocity, b + body::orientation);
}

} // namespace brelk::game::players

extern "C" {

void func_80052B60(uint8_t* rdram, zirera_context* ctx);
void func_80052D9C(uint8_t* rdram, zirera_context* ctx);
void func_80053DF0(uint8_t* rdram, zirera_context* ctx);

// A new random spin of a loose object from a speed: faster gives a wider range.
void func_80052B60(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t r = arg_u32(ctx, 0);
    const float v = bits_to_float(arg_u32(ctx, 1));
    const float s = to_single(to_double(magnitude(v)) / 60.0 + 2.0);
    set_f12(ctx, to_single(to_double(s) * read_f64(rdram, spin_z_factor)));
    call_address(rdram, ctx, graphics::random_float);
    set(rdram, r, loose::spin_z, float_result(ctx));
    set_f12(ctx, to_single(to_double(s) * read_f64(rdram, spin_x_factor)));
    call_address(rdram, ctx, graphics::random_float);
    set(rdram, r, loose::spin_x, float_result(ctx));
    set(rdram, r, loose::spin_y, 0.0f);
}

// The reflection off a contact frame (s0 position, s4 body, a3 BoardContact, s1 scratch for the
// incoming frame velocity, f24 restitution, f22 tangential damping).
void func_80052C08(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    FloatRegs f{ctx};
    reflect_off_frame(rdram, ctx, r.s0(), r.s4(), r.a3(), r.s1(), f.f24().s(), f.f22().s());
}

// The ice under a loose object: a falling object bounces or stops, one on the ice is kept on the
// floor, and either way it gets a new spin.
void func_80052D9C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t p = r + loose::position;
    if (to_double(read_f32(rdram, p + 4)) > read_f64(rdram, ground_height)) return;
    const uint32_t w = r + loose::world_velocity;
    float vy = read_f32(rdram, w + 4);
    double floor = read_f64(rdram, ground_height);
    if (vy < 0.0f) {
        vy = vy <= -2.0f ? to_single(-(to_double(vy) * read_f64(rdram, bounce_factor))) : 0.0f;
        write_f32(rdram, w + 4, vy);
        call_with(rdram, ctx, graphics::matrix_times_vector, w, r + loose::local_velocity, r + loose::orientation);
        floor = read_f64(rdram, floor_test);
    }
    if (to_double(read_f32(rdram, p + 4)) < floor) write_f32(rdram, p + 4, read_f32(rdram, floor_height));
    call_with(rdram, ctx, draw_puck_spin, r, vy);
}

// Relaunches the puck from its contact point off its own contact frame (f12 restitution, f14
// tangential damping).
void func_80052E94(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    const float e = f12(ctx), g = f14(ctx);
    const uint32_t scratch = frame.local(0x18);
    const uint32_t contact = puck + puck_record::contact;
    write_vec3(rdram, puck + puck_record::position, read_vec3(rdram, contact + board_contact::point));
    reflect_off_frame(rdram, ctx, puck + puck_record::position, puck + puck_record::body, contact, scratch, e, g);
    call_with(rdram, ctx, draw_puck_spin, puck, read_f32(rdram, scratch + 4));
    set(rdram, puck, puck_record::flags, 0u);
    set(rdram, puck, puck_record::release_time, match::now(rdram));
}

// The receive attempt: a player allowed to take the puck takes it at the point, within the stick
// window when asked for; its receive action is on the side the point lies.
void func_80052F7C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x38);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t q = arg_u32(ctx, 1);
    const uint32_t window = arg_u32(ctx, 2);
    if (call_with(rdram, ctx, simulation::may_take_puck, p) == 0) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t d = frame.local(0x18), l_at = frame.local(0x24);
    write_vec3(rdram, d, minus(read_vec3(rdram, q), read_vec3(rdram, p + player::body_position)));
    call_with(rdram, ctx, graphics::matrix_times_vector, d, l_at, p + player::orientation);
    const Vec3 l = read_vec3(rdram, l_at);
    if (window != 0 && !(-2.5f <= l.z && l.z <= 3.0f && -3.0f <= l.x && l.x <= 3.0f)) {
        set_result(ctx, 0u);
        return;
    }
    set(rdram, p, player::next_action, l.x < 0.0f ? receive_left : receive_right);
    set(rdram, p, player::skip_step, int8_t{1});
    write_vec3(rdram, puck + puck_record::position, read_vec3(rdram, q));
    call_with(rdram, ctx, simulation::give_puck, p);
    set_result(ctx, 1u);
}

// The contact pass of one loose-object frame: the ice, the players' bodies, the goal-end object's
// and the nets' boxes, then the boards.
void func_80053100(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x88);
    SavedRegisters saved(ctx);
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t previous = arg_u32(ctx, 1);
    const uint32_t b = r + loose::body;
    const uint32_t p = r + loose::position;
    const uint32_t q = frame.local(0x20), scratch = frame.local(0x50), a_at = frame.local(0x60), depth = frame.local(0x70);
    const uint32_t puck_position = puck + puck_record::position;
    call_with(rdram, ctx, ice_contact, r);
    set(rdram, puck, puck_record::cleared_word, 0u);

    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < skater_slots; ++s) {
            const uint32_t pl = player_at(t, s);
            if (to_double(match::now(rdram) - get(rdram, puck, puck_record::release_time)) <= read_f64(rdram, retouch_time) &&
                pl == get(rdram, puck, loose::releaser))
                continue;
            const uint8_t control = get(rdram, pl, player::control);
            if (control == control_none || control == control_boxed) continue;
            if (call_with(rdram, ctx, puck_touches_player, pl) == 0) continue;
            if (get(rdram, puck, puck_record::cleared_word) == 0) continue;
            call_with(rdram, ctx, simulation::set_puck_contact_check, 1u);
            if (call_with(rdram, ctx, simulation::may_touch_puck, pl) != 0) {
                if (get(rdram, contact_captions) == 1) call_with(rdram, ctx, match::launch_caption, pl);
                const uint32_t bits = read_u32(rdram, puck + puck_record::contact);
                if ((bits & receive_parts) != 0) {
                    if (call_with(rdram, ctx, receive_attempt, pl, puck + puck_record::contact + board_contact::point, 0u) != 0)
                        sound(rdram, ctx, event::received, puck_position, get(rdram, puck, puck_record::speed));
                } else if ((bits & take_part) != 0) {
                    if (match::game_state(rdram) == match::state_faceoff) {
                        set_f12(ctx, read_f32(rdram, restitution_touch));
                        set_f14(ctx, take_damping);
                        call_address(rdram, ctx, relaunch_puck);
                        sound(rdram, ctx, event::touched, puck_position, get(rdram, puck, puck_record::speed));
                    } else {
                        if (call_with(rdram, ctx, simulation::may_take_puck, pl) != 0) {
                            call_with(rdram, ctx, simulation::give_puck, pl);
                        } else {
                            set_f12(ctx, read_f32(rdram, restitution_take));
                            set_f14(ctx, take_damping);
                            call_address(rdram, ctx, relaunch_puck);
                        }
                        sound(rdram, ctx, event::taken, puck_position, get(rdram, puck, puck_record::speed));
                    }
                } else {
                    set_f12(ctx, read_f32(rdram, restitution_touch));
                    set_f14(ctx, take_damping);
                    call_address(rdram, ctx, relaunch_puck);
                    sound(rdram, ctx, event::touched, puck_position, get(rdram, puck, puck_record::speed));
                }
                set(rdram, puck, puck_record::cleared_word, 0u);
            }
            call_with(rdram, ctx, simulation::set_puck_contact_check, 0u);
        }
    }

    // The boxes: the goal-end object's, then the two nets' (a net without a box is never hit).
    bool hit = false;
    auto box_test = [&](uint32_t box, uint32_t position, uint32_t orientation) {
        frame.set_outgoing_arg(4, p);
        frame.set_outgoing_arg(5, q);
        frame.set_outgoing_arg(6, 0);
        return call_with(rdram, ctx, box_path_hit, box, position, orientation, previous) != 0;
    };
    const uint32_t object = get(rdram, goal_end_object);
    if (object != 0 && box_test(goal_end_box, object + 0x28, object + 0x04)) {
        set(rdram, goal_end_hit, int16_t{1});
        hit = true;
    }
    for (uint32_t n = 0; n < goal_nets.count && !hit; ++n) {
        const uint32_t net = goal_nets.at(n);
        const uint32_t box = get(rdram, net, net::box);
        if (box != 0 && box_test(box, net + net::front_point, net + net::orientation)) hit = true;
    }
    if (hit) {
        const uint32_t k = get(rdram, q, board_contact::kind);
        float e;
        if (k == 2) {
            sound(rdram, ctx, event::box_2, p, get(rdram, r, loose::speed));
            e = read_f32(rdram, box_restitution_2);
        } else if (k == 1) {
            sound(rdram, ctx, event::box_1, p, get(rdram, r, loose::speed));
            e = read_f32(rdram, box_restitution_1);
        } else {
            e = read_f32(rdram, k == 3 ? box_restitution_3 : box_restitution_1);
        }
        write_vec3(rdram, p, read_vec3(rdram, q + board_contact::point));
        reflect_off_frame(rdram, ctx, p, b, q, scratch, e, 0.0f);
        call_with(rdram, ctx, draw_puck_spin, r, read_f32(rdram, scratch + 4));
        set(rdram, puck, puck_record::flags, get(rdram, puck, puck_record::flags) & ~3u);
        write_vec3(rdram, a_at, {0.0f, get(rdram, puck, loose::push_out), 0.0f});
        call_with(rdram, ctx, graphics::row_times_matrix, a_at, a_at, q + board_contact::frame);
        write_vec3(rdram, p, plus(read_vec3(rdram, p), read_vec3(rdram, a_at)));
        call_with(rdram, ctx, ice_contact, r);
        const Vec3 w = read_vec3(rdram, r + loose::world_velocity);
        const float s = length(rdram, ctx, w);
        if (s > box_speed_cap) {
            const double ratio = to_double(box_speed_cap) / to_double(s);
            write_vec3(rdram, r + loose::world_velocity,
                       {to_single(to_double(w.x) * ratio), to_single(to_double(w.y) * ratio), to_single(to_double(w.z) * ratio)});
            call_with(rdram, ctx, graphics::matrix_times_vector, r + loose::world_velocity, r + loose::local_velocity, r + loose::orientation);
        }
        return;
    }

    // The boards: back along the path to each board met, reflected, and on with what is left of
    // the frame's travel. An unbounded chain of bounces stops after a fixed number of passes.
    write_vec3(rdram, a_at, read_vec3(rdram, previous));
    uint32_t count = 0;
    const double overshoot = read_f64(rdram, board_overshoot);
    for (uint32_t pass = 0; pass < board_pass_limit; ++pass) {
        const uint32_t code = call_with(rdram, ctx, boundary_code, p, depth);
        if (code == 0) break;
        ++count;
        call_with(rdram, ctx, push_off_boards, code, a_at, p, q);
        const Vec3 contact = read_vec3(rdram, q + board_contact::point);
        const float rest = length(rdram, ctx, minus(read_vec3(rdram, p), contact));
        write_vec3(rdram, p, contact);
        reflect_off_frame(rdram, ctx, p, b, q, scratch, read_f32(rdram, restitution_take), read_f32(rdram, board_damping));
        set(rdram, puck, puck_record::flags, 0u);
        const float vn = read_f32(rdram, scratch + 4);
        if (vn <= -25.0f) sound(rdram, ctx, read_f32(rdram, p + 4) < 3.5f ? event::board_low : event::board_high, p, -vn);
        if (!(to_double(rest) > overshoot)) break;
        const Vec3 w = read_vec3(rdram, r + loose::world_velocity);
        const float s = length(rdram, ctx, w);
        if (s < 0.5f) break;
        write_vec3(rdram, a_at, read_vec3(rdram, p));
        write_vec3(rdram, p, plus(read_vec3(rdram, p), times(w, rest / s)));
    }
    if (count > 0) call_with(rdram, ctx, draw_puck_spin, r, read_f32(rdram, scratch + 4));
}

// Empty.
void func_800538B8(uint8_t*, zirera_context*) {}

// One frame of a loose object (the puck, a loose net): spin in the air or lie flat on the ice,
// weight, ice support and drag, integration, then the contacts.
void func_80053940(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x50);
    SavedRegisters saved(ctx);
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t b = r + loose::body;
    const uint32_t p = r + loose::position;
    const uint32_t m = r + loose::orientation;
    const uint32_t u = frame.local(0x18), d = frame.local(0x24);
    const Vec3 p0 = read_vec3(rdram, p);
    call_with(rdram, ctx, body_step, b, mass_factor, 0u);
    const float dt = get(rdram, b, body::elapsed);
    if (p0.y > 0.25f) {
        set_f12(ctx, dt * read_f32(rdram, b + body::spin_rates));
        set_arg(ctx, 1, m);
        call_address(rdram, ctx, graphics::rotate_about_z);
        set_f12(ctx, dt * read_f32(rdram, b + body::spin_rates + 4));
        set_arg(ctx, 1, m);
        call_address(rdram, ctx, graphics::rotate_about_x);
    } else {
        call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, m);
    }
    call_with(rdram, ctx, graphics::matrix_times_vector, b + body::world_velocity, b + body::local_velocity, m);
    ctx->r16 = sign_extend(b);
    call_address(rdram, ctx, add_local_weight);
    const uint32_t force = b + body::force;
    if (p0.y <= 0.125f) {
        Vec3 support = times(read_vec3(rdram, b + body::local_weight), -1.0f);
        const float speed = get(rdram, b, body::speed);
        if (speed < 1.0f) {
            write_vec3(rdram, b + body::local_velocity, {0.0f, 0.0f, 0.0f});
            write_vec3(rdram, b + body::world_velocity, {0.0f, 0.0f, 0.0f});
        } else {
            write_vec3(rdram, u, read_vec3(rdram, b + body::local_velocity));
            call_with(rdram, ctx, graphics::normalise, u);
            float drag = to_single(to_double(speed * speed) * read_f64(rdram, ice_drag));
            if (drag < 3.0f) drag = 3.0f;
            const Vec3 dir = read_vec3(rdram, u);
            const Vec3 acc = plus(read_vec3(rdram, b + body::drag), times(dir, -drag));
            write_vec3(rdram, b + body::drag, acc);
            support = plus(support, acc);
        }
        write_vec3(rdram, force, plus(read_vec3(rdram, force), support));
    }
    if (read_f32(rdram, b + body::world_velocity + 4) > 0.0f && read_f32(rdram, p + 4) > 8.0f) {
        const double scale = (to_double(read_f32(rdram, p + 4)) - 8.0) + 1.0;
        write_f32(rdram, force + 4, to_single(to_double(read_f32(rdram, force + 4)) * scale));
    }
    const float inverse = get(rdram, b, body::inverse_mass);
    const Vec3 acceleration = times(read_vec3(rdram, force), inverse);
    write_vec3(rdram, b + body::acceleration, acceleration);
    write_vec3(rdram, b + body::local_velocity, plus(read_vec3(rdram, b + body::local_velocity), times(acceleration, dt)));
    call_with(rdram, ctx, graphics::row_times_matrix, b + body::local_velocity, b + body::world_velocity, m);
    const Vec3 w = read_vec3(rdram, b + body::world_velocity);
    set(rdram, b, body::speed, length(rdram, ctx, w));
    write_vec3(rdram, p, plus(read_vec3(rdram, p), times(w, dt)));
    call_with(rdram, ctx, loose_contact_pass, r, r + loose::previous_position);
    write_vec3(rdram, d, minus(read_vec3(rdram, p), p0));
    call_with(rdram, ctx, graphics::direction_to_angles, d, r + loose::yaw, r + loose::pitch);
}

// Empty.
void func_80053DE0(uint8_t*, zirera_context*) {}

// Ends a player's puck handling: a shot or pass under way is called off, any other action goes
// on to the one chosen next.
void func_80053DF0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    if (p == 0) return;
    set(rdram, p, player::reverse_window, int8_t{0});
    set(rdram, p, player::reverse, int8_t{0});
    const int16_t s = get(rdram, p, player::action_state);
    if ((s >= 51 && s <= 55) || (s >= 65 && s <= 70) || s == 75)
        call_with(rdram, ctx, simulation::cancel_shot_action, p);
    else if ((s >= 77 && s <= 81) || s == 84 || s == 85)
        call_with(rdram, ctx, simulation::cancel_pass_action, p);
    else
        set(rdram, p, player::requested_action, get(rdram, p, player::next_action));
    set(rdram, p, player::skip_step, int8_t{1});
    set(rdram, p, player::reverse_window, int8_t{0});
}

// The player lets go of the puck with a velocity (only its holder hands it on), then ends its
// puck handling.
void func_80053EF8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    if (get(rdram, puck, puck_record::holder) == p) {
        write_vec3(rdram, puck + puck_record::velocity, read_vec3(rdram, v));
        call_with(rdram, ctx, graphics::matrix_times_vector, puck + puck_record::velocity, puck + puck_record::body_velocity,
                  puck + puck_record::orientation);
        call_with(rdram, ctx, simulation::give_puck, 0u);
    } else {
        set(rdram, p, player::possession_time, match::now(rdram));
    }
    call_with(rdram, ctx, end_puck_handling, p);
}

} // extern "C"
