// The goalie entry: one goalie frame, the goalie update and then a move toward the target
// position and heading the update left in the goal area, at limited rates, with the goalie's
// body and model placed to match.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data (doubles): the position snap threshold, the turn rate per second (also the mirror
// of team 1's heading), the yaw snap threshold and the model's offset along its second row.
constexpr uint32_t position_snap = 0x800AE0E8;
constexpr uint32_t turn_rate = 0x800AE0F0;
constexpr uint32_t yaw_snap = 0x800AE0F8;
constexpr uint32_t model_offset = 0x800AE100;

constexpr double base_rate = 10.0;  // units per second before the goalie's bonus

// d clamped to [-limit, limit]: the lower bound first, then the smaller of the limit and d.
float clamp_step(float d, float limit) { return d < -limit ? -limit : std::min(limit, d); }

} // namespace

extern "C" {

// One goalie frame (a0 the goalie or 0).
void func_8003EC60(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    if (p == 0) return;
    if (get(rdram, p, player::skip_step) != 0) {
        set(rdram, p, player::skip_step, int8_t{0});
    } else {
        Regs{ctx}.s3() = p;
        call_address(rdram, ctx, goalie_update);
        set(rdram, p, player::queued_state, get(rdram, p, player::requested_state));
    }

    const uint32_t team_index = static_cast<uint32_t>(get(rdram, p, player::team));
    const uint32_t g = goal_areas.at(team_index);
    const float now = simulation::match_flow::now(rdram);
    const float dt = now - get(rdram, g, goal_area::last_entry_time);
    set(rdram, g, goal_area::last_entry_time, now);

    const float m = to_single((base_rate + to_double(get(rdram, g, goal_area::speed_bonus))) * to_double(dt));
    set(rdram, g, goal_area::target_y, 0.0f);
    const double snap = read_f64(rdram, position_snap);
    for (uint32_t k = 0; k < 3; ++k) {
        const float target = read_f32(rdram, g + goal_area::target + 4 * k);
        const float c = clamp_step(target - read_f32(rdram, p + player::body_position + 4 * k), m);
        const uint32_t current = g + goal_area::current + 4 * k;
        write_f32(rdram, current, std::fabs(to_double(c)) < snap ? target : read_f32(rdram, current) + c);
    }
    copy_words(rdram, p + player::body_position, g + goal_area::current, 3);

    const float e = float_call(rdram, ctx, gfx::wrap_angle, get(rdram, g, goal_area::target_yaw) - get(rdram, g, goal_area::yaw));
    const double rate = read_f64(rdram, turn_rate);
    const float c = clamp_step(e, to_single(to_double(dt) * rate));
    if (std::fabs(to_double(c)) < read_f64(rdram, yaw_snap)) {
        set(rdram, g, goal_area::yaw, get(rdram, g, goal_area::target_yaw));
    } else {
        set(rdram, g, goal_area::yaw, get(rdram, g, goal_area::yaw) + c);
    }

    call_with(rdram, ctx, gfx::copy_matrix, simulation::graphics::identity_matrix3, p + player::orientation);
    const float yaw = get(rdram, g, goal_area::yaw);
    set_f12(ctx, team_index == 0 ? yaw : to_single(rate - to_double(yaw)));
    set_arg(ctx, 1, p + player::orientation);
    call_address(rdram, ctx, gfx::rotate_about_y_right);

    const uint32_t node = get(rdram, p, player::model_node);
    copy_words(rdram, node + simulation::graphics::model_node::position, p + player::body_position, 3);
    call_with(rdram, ctx, gfx::copy_matrix, p + player::orientation, node + simulation::graphics::model_node::orientation);
    const double offset = read_f64(rdram, model_offset);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = node + simulation::graphics::model_node::position + 4 * k;
        const float up = read_f32(rdram, node + simulation::graphics::model_node::orientation + 12 + 4 * k);
        write_f32(rdram, at, to_single(to_double(up) * offset + to_double(read_f32(rdram, at))));
    }
}

} // extern "C"
