// Checking decisions of a computer skater against one target skater: a poke at the holder's
// puck, a check of a target straight ahead or crossing in front, or a block of a shot the
// target winds up, requested through the request code and limited by two time stamps.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace options = ::brelk::game::front_end;

namespace {

// Game data: the attribute scale (double), the play-level scales of the two delays (floats),
// and the angle windows of the side check (doubles, low < a <= high).
constexpr uint32_t attribute_factor = 0x800ACDB0;
constexpr uint32_t check_level_scale = 0x800ACDB8;
constexpr uint32_t poke_level_scale = 0x800ACDBC;
constexpr uint32_t target_window_1 = 0x800ACDC0;
constexpr uint32_t target_window_2 = 0x800ACDD0;
constexpr uint32_t checker_window = 0x800ACDE0;

// The attribute byte of the profile that speeds a skater's checking up.
constexpr Field<int8_t> checking_attribute{0x1D};

constexpr int16_t request_side_check_behind = 256;
constexpr int16_t request_front_check = 257;
constexpr int16_t request_side_check = 258;
constexpr int16_t request_shot_block_near = 261;
constexpr int16_t request_shot_block = 262;

bool in_window(const uint8_t* rdram, uint32_t window, double a) {
    return read_f64(rdram, window) < a && a <= read_f64(rdram, window + 8);
}

} // namespace

extern "C" {

// Checking decisions against a target (a0 player, a1 target or 0).
void func_8002FC50(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t x = arg_u32(ctx, 1);
    if (x == 0 || is_down_state(get(rdram, x, player::action_state))) return;
    GuestFrame frame(rdram, ctx, 0x70);
    const uint32_t pp = frame.local(0x18);
    const uint32_t xp = frame.local(0x24);
    const uint32_t u = frame.local(0x30);
    const uint32_t w = frame.local(0x3C);
    const uint32_t nearest = frame.local(0x48);
    const uint32_t stick_point = frame.local(0x54);

    const uint32_t tuning = get(rdram, tuning_record);
    const int8_t g = get(rdram, get(rdram, p, player::profile), checking_attribute);
    const float k = to_single((static_cast<double>(g) - 50.0) * -1.0 * read_f64(rdram, attribute_factor) *
                              to_double(get(rdram, tuning, tuning::attribute_scale)));
    const bool level_scaled = get(rdram, options::game_options, options::game_option::play_style_option) == 0 &&
                              get(rdram, team_table.at(static_cast<uint32_t>(get(rdram, p, player::team))), team::human_team) == 0;
    auto delay = [&](uint32_t first, uint32_t second, uint32_t scale) {
        const float v = call_for_float(rdram, ctx, tuning_value, p, tuning + first, tuning + second);
        float e = v * k + v;
        if (level_scaled) e = e * (read_f32(rdram, scale) * static_cast<float>(4 - get(rdram, p, player::play_level)) + 1.0f);
        return e;
    };
    const float now = simulation::match_flow::now(rdram);
    const float e1 = delay(tuning::check_delay_first, tuning::check_delay_second, check_level_scale);

    if (get(rdram, p, player::release_stamp_a) + e1 > now) {
        // A poke at the holder's puck.
        const float e2 = delay(tuning::poke_delay_first, tuning::poke_delay_second, poke_level_scale);
        if (!(now > get(rdram, p, player::release_stamp_b) + e2) || x != get(rdram, puck, puck_record::holder)) return;
        call_with(rdram, ctx, node_world_position, p, stick_point);
        const Vec3 s = read_vec3(rdram, stick_point);
        const Vec3 c = read_vec3(rdram, puck_position);
        const float ez = s.z - c.z;
        const float ex = s.x - c.x;
        if (9.0 > to_double(ez * ez + ex * ex)) set(rdram, p, player::request_code, request_poke);
        return;
    }

    // Body moves, from both skaters' points 0.1 s ahead.
    call_with(rdram, ctx, predict_position, p + player::body, 0.1f, pp);
    call_with(rdram, ctx, predict_position, x + player::body, 0.1f, xp);
    const Vec3 a = read_vec3(rdram, pp);
    const Vec3 b = read_vec3(rdram, xp);
    write_vec3(rdram, u, {a.x - b.x, 0.0f, a.z - b.z});
    write_vec3(rdram, w, {b.x - a.x, 0.0f, b.z - a.z});
    const float a1 = call_for_float(rdram, ctx, gfx::dot, u, x + player::orientation);
    const float a2 = call_for_float(rdram, ctx, gfx::dot_row_2, u, x + player::orientation);
    const float b1 = call_for_float(rdram, ctx, gfx::dot, w, p + player::orientation);
    const float b2 = call_for_float(rdram, ctx, gfx::dot_row_2, w, p + player::orientation);
    const uint32_t own_net = get(rdram, team_table.at(static_cast<uint32_t>(get(rdram, p, player::team))), team::net);

    // Side check: the target crosses in front while the checker is behind it.
    if (to_double(a2) < 0.0 && to_double(a2) > -7.0) {
        const double ta = to_double(float_call(rdram, ctx, gfx::arc_tangent2, a1, a2));
        if ((in_window(rdram, target_window_1, ta) || in_window(rdram, target_window_2, ta)) && to_double(b2) > 0.0 &&
            6.0 > to_double(b2)) {
            const double tb = to_double(float_call(rdram, ctx, gfx::arc_tangent2, b1, b2));
            if (in_window(rdram, checker_window, tb)) {
                const int own_side = get(rdram, p, player::z) >= 0.0f ? 1 : -1;
                const int net_side = get(rdram, own_net, net::front_z) < 0.0f ? -1 : 1;
                set(rdram, p, player::request_code, own_side == net_side ? request_side_check : request_side_check_behind);
                return;
            }
        }
    }
    // Front check: the target straight ahead.
    if (4.0 > to_double(b2) && to_double(b2) > 0.0 && 2.5 > to_double(b1) && to_double(b1) > -2.5) {
        bool check = true;
        if (get(rdram, options::game_options, options::game_option::rules_option) != 0 &&
            x != get(rdram, puck, puck_record::holder) && x != get(rdram, puck, puck_record::previous_holder)) {
            const int32_t r = static_cast<int32_t>(call_with(rdram, ctx, kernel::random_number));
            const float f = call_for_float(rdram, ctx, ::brelk::game::match_flow::puck_nearness, p);
            check = (1.0f - f) * 0.75f > static_cast<float>(r) * 0x1p-15f;
        }
        if (check) set(rdram, p, player::request_code, request_front_check);
        set(rdram, p, player::release_stamp_a, simulation::match_flow::now(rdram));
        return;
    }
    // Shot block: near the line from the shooter to the own net.
    if (get(rdram, x, player::request_a) != 0) {
        const float d = call_for_float(rdram, ctx, nearest_on_segment, pp, xp, own_net + net::front_point, nearest);
        if (4.0 > to_double(d)) {
            set(rdram, p, player::request_code, request_shot_block);
        } else if (8.0 > to_double(d)) {
            set(rdram, p, player::request_code, request_shot_block_near);
        }
    }
}

} // extern "C"
