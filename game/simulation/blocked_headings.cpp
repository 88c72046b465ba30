// Blocked-heading search of a steered skater: the headings blocked by players close or about to
// be, by the nearer goal, the boards and corners and (under the line rule) the line, as angle
// intervals; the heading to the goal point is moved out of them and becomes the stick input.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace options = ::brelk::game::front_end;

namespace {

// Game data (floats, angles): a player's interval half-width, the wrap limit and full turn of a
// bearing change, the change beyond which a player's bearing moves fast, a quarter turn, the
// heading of the end board behind, the corner reference, team 1's line heading and the heading
// straight behind.
constexpr uint32_t player_half_width = 0x800ACD30;
constexpr uint32_t change_wrap_limit = 0x800ACD34;
constexpr uint32_t full_turn = 0x800ACD38;
constexpr uint32_t fast_change = 0x800ACD3C;
constexpr uint32_t quarter_turn = 0x800ACD40;
constexpr uint32_t end_board_behind = 0x800ACD44;
constexpr uint32_t corner_reference = 0x800ACD48;
constexpr uint32_t line_heading_team_1 = 0x800ACD4C;
constexpr uint32_t straight_behind = 0x800ACD50;

constexpr int16_t behaviour_ignoring_teammates = 3;

} // namespace

extern "C" {

// Steers a skater toward (a1 goal x bits, a2 goal z bits) round the blocked headings (a0 player,
// a3 avoidance flag: players block only with it).
void func_8002DCB4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const float gx = bits_to_float(arg_u32(ctx, 1));
    const float gz = bits_to_float(arg_u32(ctx, 2));
    const uint32_t avoid = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t ahead = frame.local(0x18);
    const uint32_t interval = frame.local(0x24);

    const float px = get(rdram, p, player::x);
    const float pz = get(rdram, p, player::z);
    const float dx = gx - px;
    const float dz = gz - pz;
    const float dist = float_call(rdram, ctx, kernel::square_root, dz * dz + dx * dx);
    call_with(rdram, ctx, kernel::init_pool, heading_interval_pool, heading_interval_pool_size, heading_interval_size, 4);
    auto block = [&](float start, float end) {
        set(rdram, interval, heading_interval::start, start);
        set(rdram, interval, heading_interval::end, end);
        call_with(rdram, ctx, insert_blocked_heading, heading_interval_pool, interval);
    };
    const float h0 = read_f32(rdram, player_half_width);
    const float radius = get(rdram, p, player::reach_radius);

    // Players nearer than the goal point.
    if (avoid != 0) {
        const int32_t own = get(rdram, p, player::team);
        const int32_t opposing = get(rdram, p, player::opposing_team);
        const bool skip_own = get(rdram, p, player::behaviour) == behaviour_ignoring_teammates;
        for (uint32_t u = 0; u < 2; ++u) {
            if (skip_own && static_cast<int32_t>(u) == own) continue;
            for (uint32_t k = 0; k < slots_per_team; ++k) {
                const uint32_t q = player_at(u, k);
                const uint32_t e = p + player::separation + player::separation_team_stride * u + player::separation_entry_size * k;
                const uint8_t control = get(rdram, q, player::control);
                if (q == p || control == control_none || control == control_boxed) continue;
                const float d = read_f32(rdram, e);
                if (!(d < dist && d < 20.0f)) continue;
                call_with(rdram, ctx, predict_position, q + player::body, d / 60.0f, ahead);
                const float rx = read_f32(rdram, ahead) - get(rdram, p, player::x);
                const float rz = read_f32(rdram, ahead + 8) - get(rdram, p, player::z);
                const float pdist = sqrt_s(rz * rz + rx * rx);
                float b = std::fabs(rz) >= pdist ? 0.0f : float_call(rdram, ctx, gfx::arc_cosine, rz / pdist);
                if (rx < 0.0f) b = -b;
                const float angle = read_f32(rdram, e + 4);
                float change = std::fabs(angle - b);
                if (change > read_f32(rdram, change_wrap_limit)) change = read_f32(rdram, full_turn) - change;
                if (change > read_f32(rdram, fast_change)) {
                    block(angle - h0, angle + h0);
                    continue;
                }
                float clr = get(rdram, q, player::reach_radius) + radius + 2.0f;
                if (static_cast<int32_t>(u) == opposing) clr = clr + 2.0f;
                if (dist <= pdist) continue;
                bool blocks = clr > d;
                if (!blocks) {
                    // m is the length of the skater's position vector, as the game has it.
                    const float x = get(rdram, p, player::x);
                    const float z = get(rdram, p, player::z);
                    const float m = sqrt_s(x * x + z * z);
                    const float rate = (pdist - d) / (d / 60.0f);
                    blocks = (m * 3.0f) * 0.25f > rate;
                }
                if (!blocks) continue;
                const float w = clr >= pdist ? h0 : float_call(rdram, ctx, gfx::arc_sine, clr / pdist);
                block(b - w, b + w);
            }
        }
    }

    // The goal of the skater's half.
    const float g = get(rdram, p, player::goal_line_distance);
    if (g < dist && g < 10.0f) {
        const float clr = radius + 3.0f;
        const float w = clr < g ? float_call(rdram, ctx, gfx::arc_sine, clr / g) : read_f32(rdram, quarter_turn);
        const float a = get(rdram, p, player::goal_line_angle);
        block(a - w, a + w);
    }

    // Boards and corners.
    const int32_t sx = -px <= px ? 1 : -1;
    const int32_t sz = -pz <= pz ? 1 : -1;
    const float ax = std::fabs(px);
    const float az = std::fabs(pz);
    const float q = read_f32(rdram, quarter_turn);
    auto half_width = [&](float b) { return radius < b ? float_call(rdram, ctx, gfx::arc_cosine, (b - radius) / 10.0f) : q; };
    const float bx = get(rdram, rink_geometry, rink::half_width) - ax;
    if (bx < dist && bx < 10.0f) {
        const float w = half_width(bx);
        const float centre = static_cast<float>(sx) * q;
        block(centre - w, centre + w);
    }
    const float bz = get(rdram, rink_geometry, rink::half_length) - az;
    if (bz < dist && bz < 10.0f) {
        const float w = half_width(bz);
        const float centre = sz == 1 ? 0.0f : read_f32(rdram, end_board_behind);
        block(centre - w, centre + w);
    }
    const float rc = get(rdram, rink_geometry, rink::corner_radius);
    if (bx < rc && bz < rc) {
        const float cx = rc - bx;
        const float cz = rc - bz;
        const float dc = sqrt_s(cz * cz + cx * cx);
        const float bc = rc - dc;
        if (bc < dist && bc < 10.0f) {
            const float w = half_width(bc);
            float a = float_call(rdram, ctx, gfx::arc_cosine, cz / dc);
            if (sz < 0) a = read_f32(rdram, corner_reference) - a;
            a = a * static_cast<float>(sx);
            block(a - w, a + w);
        }
    }

    // The line the skater must not cross under the line rule.
    if (get(rdram, options::game_options, options::game_option::rules_option) == 1 &&
        (get(rdram, puck, puck_record::holder) != p || get(rdram, simulation::match_flow::line_flag) != 0)) {
        const bool team_0 = get(rdram, p, player::team) == 0;
        const float zt = team_0 ? pz : -pz;
        const float g2 = get(rdram, rink_geometry, rink::zone_line) - zt;
        if (g2 >= 0.0f && g2 < dist && g2 < 10.0f) {
            const float w = half_width(g2);
            const float centre = team_0 ? 0.0f : read_f32(rdram, line_heading_team_1);
            block(centre - w, centre + w);
        }
    }

    float h;
    if (dist <= std::fabs(dz)) {
        h = dz >= 0.0f ? 0.0f : read_f32(rdram, straight_behind);
    } else {
        h = float_call(rdram, ctx, gfx::arc_cosine, dz / dist);
        if (dx < 0.0f) h = -h;
    }
    const float free = call_for_float(rdram, ctx, nearest_free_heading, heading_interval_pool, h);
    set(rdram, p, player::stick_y, 0.0f);
    set(rdram, p, player::stick_x, float_call(rdram, ctx, kernel::sine, free));
    set(rdram, p, player::stick_z, float_call(rdram, ctx, kernel::cosine, free));
    set(rdram, p, player::stick_active, int16_t{1});
}

} // extern "C"
