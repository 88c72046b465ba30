// The goalie's pass choice: the receiver picked for the goalie or the skaters' best candidate,
// accepted when it can play, is not by a goal line, lies in the goalie's forward window within
// the distance limit and, in the normal game mode, has a clear lane.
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
namespace fe = ::brelk::game::front_end;

namespace {

// Game data (doubles): the receiver's look-ahead time, team 1's angle mirror and the bounds of
// the forward window.
constexpr uint32_t look_ahead = 0x800ADF20;
constexpr uint32_t team_1_mirror = 0x800ADF28;
constexpr uint32_t window_high = 0x800ADF30;
constexpr uint32_t window_low = 0x800ADF38;

constexpr uint32_t frame_size = 0x28;
constexpr uint32_t local_limit = 0x18;
constexpr uint32_t local_direction = 0x1C;

bool refuses_lane(const uint8_t* rdram, uint32_t c, float e) {
    if ((get(rdram, c, player::flags_2c0) & 1u) != 0) return true;
    if (e >= 10.0f && std::fabs(get(rdram, c, player::x)) >= 10.0f) return false;
    const uint32_t team_index = static_cast<uint32_t>(get(rdram, c, player::team));
    for (uint32_t slot = 0; slot < skater_slots; ++slot) {
        const uint32_t o = player_at(1 - team_index, slot);
        const uint8_t control = get(rdram, o, player::control);
        if (control != control_human && control != control_computer) continue;
        const float rx = get(rdram, o, player::x) - get(rdram, c, player::x);
        float rz = get(rdram, o, player::z) - get(rdram, c, player::z);
        if (team_index == 1) rz = -rz;
        if (-12.0f < rz && rz < 16.0f && rx < 16.0f) return true;
    }
    return false;
}

uint32_t check(uint8_t* rdram, zirera_context* ctx, uint32_t candidate, uint32_t g, uint32_t limit, uint32_t direction) {
    Regs r{ctx};
    r.s0() = candidate;
    r.s2() = g;
    r.s4() = limit;
    r.s5() = direction;
    call_address(rdram, ctx, check_goalie_pass);
    return r.v0().u();
}

} // namespace

extern "C" {

void func_8003BD0C(uint8_t* rdram, zirera_context* ctx);

// Checks a pass from the goalie to a candidate (s0 candidate, s2 goal area, s4 distance limit
// in and the distance out, s5 the direction out): the candidate, or 0 when refused.
void func_8003BD0C(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    const uint32_t c = r.s0().u();
    const uint32_t g = r.s2().u();
    const uint32_t limit = r.s4().u();
    const uint32_t direction = r.s5().u();
    set_result(ctx, 0u);
    if (simulation::match_flow::game_state(rdram) == simulation::match_flow::state_after_fight) return;
    const uint8_t control = get(rdram, c, player::control);
    if (control == control_none || control == control_boxed) return;

    const double k = read_f64(rdram, look_ahead);
    const float px = to_single(to_double(get(rdram, c, player::x)) + to_double(get(rdram, c, player::velocity_x)) * k);
    const float pz = to_single(to_double(get(rdram, c, player::velocity_z)) * k + to_double(get(rdram, c, player::z)));
    if (std::fabs(pz) > get(rdram, rink_geometry, rink::goal_line) - 2.0f && std::fabs(px) < 25.0f) return;

    const uint32_t goalie = get(rdram, g, goal_area::goalie);
    const float dx = get(rdram, c, player::x) - get(rdram, goalie, player::x);
    const float dz = get(rdram, c, player::z) - get(rdram, goalie, player::z);
    float a = -float_call(rdram, ctx, gfx::arc_tangent2, dx, dz);
    if (get(rdram, goalie, player::team) == 1) a = to_single(read_f64(rdram, team_1_mirror) - to_double(a));
    a = float_call(rdram, ctx, gfx::wrap_angle, a);
    if (to_double(a) > read_f64(rdram, window_high) || to_double(a) < read_f64(rdram, window_low)) return;

    const float e = float_call(rdram, ctx, gfx::approximate_length, dx, dz);
    if (e > read_f32(rdram, limit)) return;
    if (read_s16(rdram, fe::game_options + fe::game_option::play_style_option) == 0 &&
        get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == 0 && refuses_lane(rdram, c, e)) {
        return;
    }
    write_f32(rdram, limit, e);
    write_f32(rdram, direction, a);
    set_result(ctx, c);
}

// The goalie's pass target and its direction (s7 the goal area).
void func_8003C330(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t g = Regs{ctx}.s7().u();
    const uint32_t goalie = get(rdram, g, goal_area::goalie);
    const uint32_t limit = frame.local(local_limit), direction = frame.local(local_direction);
    write_f32(rdram, limit, to_single(to_double(get(rdram, rink_geometry, rink::length)) * 0.5));
    write_f32(rdram, direction, 0.0f);

    uint32_t result = 0;
    const int8_t chosen = get(rdram, goalie, player::pass_receiver);
    if (chosen >= 0) {
        result = check(rdram, ctx, player_at(static_cast<uint32_t>(get(rdram, goalie, player::team)), static_cast<uint32_t>(chosen)),
                       g, limit, direction);
    }
    if (result == 0) {
        call_with(rdram, ctx, choose_pass_receiver, goalie, float_to_bits(0.5f), float_to_bits(-5.0f), float_to_bits(50.0f),
                  float_to_bits(6.0f));
        const uint32_t candidate = Regs{ctx}.v0().u();
        if (candidate != 0) result = check(rdram, ctx, candidate, g, limit, direction);
    }
    set(rdram, g, goal_area::pass_target, result);
    set(rdram, g, goal_area::pass_direction, read_f32(rdram, direction));
}

} // extern "C"
