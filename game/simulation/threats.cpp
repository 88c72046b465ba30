// Threat choice and swerve on the direct steering path: the most threatening opponent ahead is
// kept in the skater's threat record, and the skater's facing, turned by the threat's bearing
// plus an offset on the side it keeps, becomes the stick input.
#include <algorithm>
#include <utility>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data: the range factor and score weight of the current threat (floats); the side hold
// time, the bearing limits on side 1 and on side 0, and the turn offsets of the two sides
// (doubles).
constexpr uint32_t current_range_factor = 0x800ACD28;
constexpr uint32_t current_score_weight = 0x800ACD2C;
constexpr uint32_t side_hold_time = 0x800ACCB0;
constexpr uint32_t side_1_limits = 0x800ACCB8;  // four doubles
constexpr uint32_t side_0_limits = 0x800ACCD8;  // four doubles
constexpr uint32_t side_1_offset = 0x800ACCF8;  // three doubles: scale, factor, base
constexpr uint32_t side_0_offset = 0x800ACD10;

double game_double(const uint8_t* rdram, uint32_t base, uint32_t i) { return read_f64(rdram, base + 8 * i); }

} // namespace

extern "C" {

// Side of the swerve (a0 player, a1 bearing bits, a2 current side) -> 0 or 1; stamps the time of
// a change.
void func_8002D2FC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const float h = bits_to_float(arg_u32(ctx, 1));
    const int16_t s = static_cast<int16_t>(arg_u32(ctx, 2));
    const float now = simulation::match_flow::now(rdram);
    if (to_double(now - get(rdram, p, player::threat_side_time)) < read_f64(rdram, side_hold_time)) {
        set_result(ctx, s == 1 ? 1u : 0u);
        return;
    }
    const double hw = to_double(get(rdram, rink_geometry, rink::half_width));
    const double rad = to_double(get(rdram, p, player::reach_radius));
    const int8_t team = get(rdram, p, player::team);
    float hi, lo;
    if (get(rdram, puck, puck_record::holder) == p) {
        const uint32_t tr = team_table.at(static_cast<uint32_t>(team));
        if (read_u32(rdram, tr + team::role_list + 2 * team::role_entry_size) == p) {
            hi = to_single(hw - 3.0 * rad);
            lo = 5.0f;
        } else if (read_u32(rdram, tr + team::role_list) == p) {
            hi = to_single(-(hw - 3.0 * rad));
            lo = -5.0f;
        } else {
            hi = to_single(hw - 0.5 * hw);
            lo = to_single(-(hw - 0.5 * hw));
        }
    } else {
        hi = to_single(hw - 3.0 * rad);
        lo = to_single(-(hw - 3.0 * rad));
    }
    float x = get(rdram, p, player::x);
    if (team == 1) x = -x;
    const double b = to_double(h);
    uint32_t side;
    if (s == 1) {
        const bool a = game_double(rdram, side_1_limits, 0) < b && b <= game_double(rdram, side_1_limits, 1);
        side = (a && b > game_double(rdram, side_1_limits, 2)) || (!a && b < game_double(rdram, side_1_limits, 3)) ||
                       to_double(lo) + 10.0 > to_double(x)
                   ? 1
                   : 0;
    } else {
        const bool c = game_double(rdram, side_0_limits, 0) < b && b <= game_double(rdram, side_0_limits, 1);
        side = ((c && b < game_double(rdram, side_0_limits, 2)) || (!c && b < game_double(rdram, side_0_limits, 3))) &&
                       !(to_double(x) > to_double(hi) - 10.0)
                   ? 1
                   : 0;
    }
    if ((side == 1 && s != 1) || (side == 0 && s != 0)) set(rdram, p, player::threat_side_time, now);
    set_result(ctx, side);
}

// Swerve round the threat (a0 player, a1 threat word): nothing without a threat.
void func_8002D674(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t t = arg_u32(ctx, 1);
    if (t == 0) return;
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t local = frame.local(0x18);
    const uint32_t turned = frame.local(0x24);
    const uint32_t row = frame.local(0x48);

    call_with(rdram, ctx, gfx::matrix_times_vector, p + player::threat_direction, local, p + player::orientation);
    const float h = float_call(rdram, ctx, gfx::arc_tangent2, read_f32(rdram, local), read_f32(rdram, local + 8));
    // k: the distance beyond 15, up to 30.
    const float distance = get(rdram, p, player::threat_distance);
    const double u = std::max(to_double(distance), 15.0);
    double k;
    if (u - 15.0 < 30.0) {
        k = distance > 15.0f ? to_double(distance) - 15.0 : 0.0;
    } else {
        k = 30.0;
    }
    const uint32_t s = call_with(rdram, ctx, choose_side, p, h, static_cast<int32_t>(get(rdram, p, player::threat_side)));
    call_with(rdram, ctx, gfx::copy_matrix, p + player::orientation, turned);
    float a;
    if (s == 1) {
        a = to_single(game_double(rdram, side_1_offset, 2) -
                      to_double(to_single((k * game_double(rdram, side_1_offset, 0)) * game_double(rdram, side_1_offset, 1))));
    } else {
        a = -to_single(game_double(rdram, side_0_offset, 2) -
                       to_double(to_single((k * game_double(rdram, side_0_offset, 0)) * game_double(rdram, side_0_offset, 1))));
    }
    const float r = float_call(rdram, ctx, gfx::angle_sum, a, h);
    set_f12(ctx, r);
    set_arg(ctx, 1, turned);
    call_address(rdram, ctx, gfx::rotate_about_y);
    copy_words(rdram, row, turned + 24, 3);
    set(rdram, p, player::threat_side, static_cast<int16_t>(s));
    call_with(rdram, ctx, gfx::normalise, row);
    copy_words(rdram, p + player::stick, row, 3);
}

// Rates an opponent as the threat (a0 player, a1 opponent, a2 candidate record, a3 1 for the
// current threat) -> 1 accepted into the candidate.
void func_8002D8AC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t q = arg_u32(ctx, 1);
    const uint32_t k = arg_u32(ctx, 2);
    const uint32_t current = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t ahead = frame.local(0x18);
    const uint32_t offset = frame.local(0x24);

    const float f = current != 0 ? read_f32(rdram, current_range_factor) : 1.0f;
    const float w = current != 0 ? read_f32(rdram, current_score_weight) : 1.0f;
    call_with(rdram, ctx, predict_position, q + player::body, 0.2f, ahead);
    call_with(rdram, ctx, gfx::row_times_matrix, get(rdram, q, player::position_node) + 0x28, offset,
              get(rdram, q, player::model_node) + 4);
    Vec3 a = read_vec3(rdram, ahead);
    const Vec3 o = read_vec3(rdram, offset);
    a = {a.x + o.x, 0.0f, a.z + o.z};
    write_vec3(rdram, ahead, a);
    write_vec3(rdram, k + threat::direction, {a.x - get(rdram, p, player::x), 0.0f, a.z - get(rdram, p, player::z)});
    const float d = call_for_float(rdram, ctx, gfx::flatten_normalise, k + threat::direction);
    set(rdram, k, threat::distance, d);
    if (to_double(d) <= to_double(f) * 40.0 &&
        call_with(rdram, ctx, depth_window, ahead, p, to_single(to_double(f) * 30.0), to_single(to_double(f) + to_double(f))) != 0) {
        set(rdram, k, threat::score, w * d);
        set(rdram, k, threat::player, q);
        set_result(ctx, 1u);
        return;
    }
    set_result(ctx, 0u);
}

// Chooses a skater's threat among the opposing skaters (a0 player): the lowest score, the
// earlier slot on a tie; fills or clears the threat record.
void func_8002DA4C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    const int16_t side = get(rdram, p, player::threat_side);
    set(rdram, threat_candidate_a, threat::player, 0u);
    set(rdram, threat_candidate_a, threat::side, side);
    set(rdram, threat_candidate_b, threat::player, 0u);
    set(rdram, threat_candidate_b, threat::side, side);
    uint32_t cand = threat_candidate_a;
    uint32_t best = threat_candidate_b;
    const uint32_t opposing = static_cast<uint32_t>(get(rdram, p, player::opposing_team));
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t q = player_at(opposing, k);
        const uint8_t control = get(rdram, q, player::control);
        if (q == p || control == control_none || control == control_boxed || is_down_state(get(rdram, q, player::action_state))) continue;
        const uint32_t r = call_with(rdram, ctx, rate_threat, p, q, cand, get(rdram, p, player::threat_player) == q ? 1 : 0);
        if (r != 0 && (get(rdram, best, threat::player) == 0 || get(rdram, best, threat::score) > get(rdram, cand, threat::score))) {
            std::swap(cand, best);
        }
    }
    if (get(rdram, best, threat::player) != 0) {
        call_with(rdram, ctx, kernel::copy_memory, p + player::threat, best, threat_record_size);
    } else {
        set(rdram, p, player::threat_player, 0u);
    }
}

// Chooses the threat and swerves round it (a0 player).
void func_8002DC80(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, choose_threat, p);
    call_with(rdram, ctx, swerve, p, get(rdram, p, player::threat_player));
}

} // extern "C"
