// The computer skaters' behaviour routines reached through the behaviour table: cover the net,
// skate ahead, stand aside in a fight, mark, go to the ordered points, carry the puck or follow
// play, coast, chase the carrier; and the reset of a team's orders.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace options = ::brelk::game::front_end;

namespace {

// Game data: the time limits of covering the net, skating ahead and standing aside (floats), the
// lead factor of the puck's velocity (double), the puck speed above which a follower closes in
// (double).
constexpr uint32_t cover_time_limit = 0x800ACDA0;
constexpr uint32_t ahead_time_limit = 0x800ACDA4;
constexpr uint32_t aside_time_limit = 0x800ACDA8;
constexpr uint32_t cover_lead_factor = 0x800ACD98;
constexpr uint32_t fast_puck_speed = 0x800ACE08;

uint32_t net_of(const uint8_t* rdram, int32_t team) {
    return get(rdram, team_table.at(static_cast<uint32_t>(team)), team::net);
}

void steer_to(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t goal, float r, uint32_t facing, float limit,
              uint32_t avoid) {
    call_with(rdram, ctx, steer, p, goal, r, facing, limit, avoid);
}

void follow_puck_velocity(uint8_t* rdram, uint32_t p) { copy_words(rdram, p + player::goal_velocity, puck_velocity, 3); }

} // namespace

extern "C" {

// Stands between the puck and the own net (a0 player), facing the puck.
void func_8002F708(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t to_net = frame.local(0x20);

    const Vec3 n = read_vec3(rdram, net_of(rdram, get(rdram, p, player::team)) + net::front_point);
    const Vec3 v = read_vec3(rdram, puck_velocity);
    Vec3 t = read_vec3(rdram, puck_position);
    // The lead applies only to the team whose net lies at negative z.
    if (to_double(n.z) < 0.0 && to_double(v.z) < 0.0) {
        const double k = read_f64(rdram, cover_lead_factor);
        t = {t.x + to_single(to_double(v.x) * k), 0.0f, t.z + to_single(to_double(v.z) * k)};
    }
    write_vec3(rdram, to_net, {n.x - t.x, 0.0f, n.z - t.z});
    const float length = call_for_float(rdram, ctx, gfx::flatten_normalise, to_net);
    const Vec3 u = read_vec3(rdram, to_net);
    const double reach = to_double(length) > 40.0 ? 20.0 : to_double(length) * 0.5;
    set(rdram, p, player::goal_a_y, 0.0f);
    set(rdram, p, player::goal_a_x, t.x + to_single(to_double(u.x) * reach));
    set(rdram, p, player::goal_a_z, t.z + to_single(to_double(u.z) * reach));
    follow_puck_velocity(rdram, p);
    steer_to(rdram, ctx, p, p + player::goal_a, 6.0f, puck_position, read_f32(rdram, cover_time_limit), 0);
    if (get(rdram, p, player::has_puck) != 0) set(rdram, p, player::order_time, 0.0f);
}

// Skates 30 ahead along its facing (a0 player).
void func_8002F9B0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    const Vec3 f = read_vec3(rdram, p + player::facing);
    const Vec3 at = read_vec3(rdram, p + player::body_position);
    write_vec3(rdram, p + player::goal_a,
               {to_single(to_double(f.x) * 30.0 + to_double(at.x)), to_single(to_double(f.y) * 30.0 + to_double(at.y)),
                to_single(to_double(f.z) * 30.0 + to_double(at.z))});
    steer_to(rdram, ctx, p, p + player::goal_a, 3.0f, 0, read_f32(rdram, ahead_time_limit), 1);
}

// Stands aside during a fight (a0 player, a1 start flag): to the nearest fight point chosen on
// the first run, facing the fight.
void func_8002FA5C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const int16_t start = static_cast<int16_t>(arg_u32(ctx, 1));
    GuestFrame frame(rdram, ctx, 0x20);
    if (start != 0) {
        const uint32_t q = call_with(rdram, ctx, nearest_fight_point, p + player::body_position);
        set(rdram, p, player::goal_a_x, read_f32(rdram, q));
        set(rdram, p, player::goal_a_y, read_f32(rdram, q + 4));
        set(rdram, p, player::arrived, int16_t{0});
        set(rdram, p, player::goal_a_y, 0.0f);
        set(rdram, p, player::goal_a_z, read_f32(rdram, q + 8));
    }
    const Vec3 m = read_vec3(rdram, fight_centre);
    const float dx = get(rdram, p, player::x) - m.x;
    const float dz = get(rdram, p, player::z) - m.z;
    float r = 7.0f;
    float limit = read_f32(rdram, aside_time_limit);
    if (get(rdram, p, player::arrived) == 0 && dx * dx + dz * dz < 64.0f) {
        r = 0.0f;
        limit = 0.0f;
    }
    steer_to(rdram, ctx, p, p + player::goal_a, r, fight_centre, limit, 0);
}

// Resets a team's orders (a0 team): the skaters' order times and the team's predictions.
void func_8002FB60(uint8_t* rdram, zirera_context* ctx) {
    const int16_t t = static_cast<int16_t>(arg_u32(ctx, 0));
    for (uint32_t k = 0; k < skater_slots; ++k) set(rdram, player_at(static_cast<uint32_t>(t), k), player::order_time, 0.0f);
    fill_bytes(rdram, skater_predictions.at(static_cast<uint32_t>(t)), 0, skater_predictions.stride);
    (void)ctx;
}

// Marks an opponent (a0 player) at goal point B, checking it (and the holder) on the way.
void func_80030444(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t x = get(rdram, p, player::marked);
    call_with(rdram, ctx, checking_decisions, p, x);
    float r;
    uint32_t facing;
    if (x == 0) {
        r = 10.0f;
        facing = puck_position;
    } else if (x == get(rdram, puck, puck_record::holder)) {
        r = 3.0f;
        facing = x + player::body_position;
    } else {
        if (get(rdram, options::game_options, options::game_option::play_style_option) == 0) {
            call_with(rdram, ctx, checking_decisions, p, get(rdram, puck, puck_record::holder));
        }
        facing = x + player::body_position;
        r = get(rdram, x, player::stick_active) != 0 ? 5.0f : 10.0f;
    }
    steer_to(rdram, ctx, p, p + player::goal_b, r, facing, 0.25f, 0);
    if (get(rdram, p, player::has_puck) != 0) call_with(rdram, ctx, reset_team_orders, static_cast<int32_t>(get(rdram, p, player::team)));
}

// Goes to goal point B with the ordered radius and time (a0 player), then decides as a holder.
void func_80031DF8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    steer_to(rdram, ctx, p, p + player::goal_b, get(rdram, p, player::goal_b_radius), puck_position,
             get(rdram, p, player::goal_b_time), 1);
    call_with(rdram, ctx, holder_decisions, p);
}

// Goes to goal point A facing the puck (a0 player), then decides as a holder.
void func_80031E48(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    steer_to(rdram, ctx, p, p + player::goal_a, 1.0f, puck_position, 0.0f, 0);
    call_with(rdram, ctx, holder_decisions, p);
}

// Carries the puck toward the attacked net, or follows play at goal point A (a0 player).
void func_80031E94(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t h = get(rdram, puck, puck_record::holder);
    if (p == h) {
        steer_to(rdram, ctx, p, p + player::goal_a, 5.0f, net_of(rdram, get(rdram, p, player::opposing_team)) + net::front_point,
                 0.25f, 1);
        call_with(rdram, ctx, holder_decisions, p);
        return;
    }
    const bool close_in =
        to_double(get(rdram, puck, puck_record::speed)) > read_f64(rdram, fast_puck_speed) ||
        to_double(std::fabs(get(rdram, p, player::z))) > to_double(get(rdram, rink_geometry, rink::goal_line)) - 5.0 ||
        (h != 0 && get(rdram, h, player::team) == get(rdram, p, player::team) && get(rdram, h, player::stick_active) != 0);
    steer_to(rdram, ctx, p, p + player::goal_a, close_in ? 1.0f : 5.0f, puck_position, 0.25f, 0);
}

// Coasts to goal point A (a0 player): a holder decides, anybody else hands the team back to its
// AI.
void func_8003200C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, p, player::goal_velocity_z, 0.0f);
    set(rdram, p, player::goal_velocity_y, 0.0f);
    set(rdram, p, player::goal_velocity_x, 0.0f);
    steer_to(rdram, ctx, p, p + player::goal_a, 3.0f, 0, 0.0f, 1);
    if (get(rdram, p, player::has_puck) != 0) {
        call_with(rdram, ctx, holder_decisions, p);
    } else {
        call_with(rdram, ctx, reset_team_orders, static_cast<int32_t>(get(rdram, p, player::team)));
    }
}

// Chases the puck carrier (a0 player): to where the puck will be when it gets there.
void func_8003208C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, checking_decisions, p, get(rdram, puck, puck_record::holder));
    call_with(rdram, ctx, time_to_puck, p, p + player::goal_b);
    follow_puck_velocity(rdram, p);
    steer_to(rdram, ctx, p, p + player::goal_b, 0.5f, puck_position, 0.0f, 0);
    if (get(rdram, p, player::has_puck) != 0) set(rdram, p, player::order_time, 0.0f);
}

} // extern "C"
