// Match-ups of role tactics: where both teams and the puck will shortly be (in the defending
// team's frame), how dangerous each opposing role is, and how fast and how well each own role
// can take each opposing role.
#include <cmath>
#include <cstdint>
#include <utility>

#include "brelk/game/kit.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

// Game data.
constexpr uint32_t prediction_lead = 0x800ACB34;      // float, seconds
constexpr uint32_t second_threat_share = 0x800ACB00;  // double: threat of a skater off the puck
constexpr uint32_t attack_zone_threat = 0x800ACB08;   // float
constexpr uint32_t neutral_zone_threat = 0x800ACB0C;  // float
constexpr uint32_t turn_speed = 0x800ACB14;           // float
constexpr uint32_t turn_delay = 0x800ACB18;           // float
constexpr uint32_t still_speed_squared = 0x800ACB20;  // double
constexpr uint32_t still_chase_speed = 0x800ACB28;    // float
constexpr uint32_t chase_acceleration = 0x800ACB2C;   // float
constexpr uint32_t chase_speed = 0x800ACB30;          // float
constexpr uint32_t longest_useful_time = 0x800ACAF0;  // double
constexpr uint32_t late_base_score = 0x800ACAF8;      // float

constexpr float longest_chase = 18.0f;

struct Point2 {
    float x, z;
};

Point2 prediction_of(const uint8_t* rdram, uint32_t p) {
    const uint32_t e = skater_predictions.at(static_cast<uint32_t>(get(rdram, p, player::team))) +
                       prediction_size * static_cast<uint32_t>(get(rdram, p, player::slot));
    return {read_f32(rdram, e), read_f32(rdram, e + 8)};
}

Point2 puck_ahead(const uint8_t* rdram) { return {read_f32(rdram, predicted_puck), read_f32(rdram, predicted_puck + 8)}; }

uint32_t role_player(const uint8_t* rdram, uint32_t t, uint32_t k) {
    return read_u32(rdram, team_table.at(t) + team::role_list + team::role_entry_size * k);
}

bool is_fallen_state(int32_t s) { return (s >= 0x28 && s <= 0x2F) || s == 0x32 || s == 0x7B; }

} // namespace

extern "C" {

// Match-up score of own skater a0 on opponent a1 with a2 the interception time (float bits):
// quick to reach, close, on the goal side, and inside the carrier or on the puck side of others.
void func_80028440(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    const float t = bits_to_float(arg_u32(ctx, 2));
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t to_puck = frame.local(0x20);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    const Point2 pa = prediction_of(rdram, a);
    const Point2 pb = prediction_of(rdram, b);

    float vx = pa.x - pb.x;
    float vz = pa.z - pb.z;
    const float d = float_call(rdram, ctx, kernel::square_root, vx * vx + vz * vz);
    if (d != 0.0f) {
        vx = vx / d;
        vz = vz / d;
    }
    float sgn = 0.0f, ux = 0.0f, uz = 0.0f;
    if (b == holder) {
        sgn = pb.x < 0.0f ? 1.0f : -1.0f;
    } else {
        const Point2 pp = puck_ahead(rdram);
        write_f32(rdram, to_puck, pp.x - pb.x);
        write_f32(rdram, to_puck + 4, 0.0f);
        write_f32(rdram, to_puck + 8, pp.z - pb.z);
        call_with(rdram, ctx, simulation::graphics::flatten_normalise, to_puck);
        ux = read_f32(rdram, to_puck);
        uz = read_f32(rdram, to_puck + 8);
    }
    const float base = (t < 0.0f || to_double(t) > read_f64(rdram, longest_useful_time)) ? read_f32(rdram, late_base_score)
                                                                                         : (4.0f - t) * 0.25f;
    const float hl = get(rdram, rink_geometry, rink::half_length);
    float score = base * ((hl - d) / hl);
    if (b == holder) {
        if (vz > 0.0f) score = score * ((1.0f - vz) * 0.75f + 0.25f);
        const float e = vx * sgn + 0.0f * vz;
        if (e < 0.0f) score = score * ((e + 1.0f) * 0.25f + 0.75f);
    } else {
        const float e = vx * ux + vz * uz;
        if (e < 0.0f) score = score * ((e + 1.0f) * 0.5f + 0.5f);
    }
    set_float_result(ctx, score);
}

// Threat rating of opponent a0: near the puck ahead (or up-ice of it), in the defending zone,
// on its feet, and holding the puck all raise it.
void func_800287E8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    const Point2 pb = prediction_of(rdram, b);
    const Point2 pp = puck_ahead(rdram);
    float r;
    if (holder == 0 && (get(rdram, puck, puck_record::flags) & (puck_pass | puck_shot)) == 0) {
        const float dx = pp.x - pb.x;
        const float dz = pp.z - pb.z;
        const float d = float_call(rdram, ctx, kernel::square_root, dx * dx + dz * dz);
        r = (215.0f - d) / 215.0f;
    } else {
        const float dz = pp.z - pb.z;
        r = dz > 120.0f ? 0.0f : (dz > 20.0f ? (120.0f - dz) / 100.0f : 1.0f);
        if (b != holder) r = to_single(to_double(r) * read_f64(rdram, second_threat_share));
        const float hw = get(rdram, rink_geometry, rink::half_width);
        r = to_single((1.0 - to_double(std::fabs(pb.x) / hw) * 0.25) * to_double(r));
    }
    const float zl = get(rdram, rink_geometry, rink::zone_line);
    if (pb.z > zl) {
        r = r * read_f32(rdram, attack_zone_threat);
    } else if (pb.z > -zl) {
        r = r * read_f32(rdram, neutral_zone_threat);
    }
    if (is_fallen_state(get(rdram, b, player::action_state))) r = to_single(to_double(r) * 0.25);
    if (b != holder && (get(rdram, b, player::half_8a0) & 1) != 0) r = to_single(to_double(r) * 0.75);
    set_float_result(ctx, r);
}

// Interception time of own skater a0 for opponent a1: 0.0 within 3 units, the first time the
// chase reaches the opponent's path (at most 18 s past the turn delay), -1.0 unreachable.
void func_80028B08(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t root_1 = frame.local(0x20);
    const uint32_t root_2 = frame.local(0x24);

    const float dx = get(rdram, b, player::x) - get(rdram, a, player::x);
    const float dz = get(rdram, b, player::z) - get(rdram, a, player::z);
    const float q = dx * dx + dz * dz;
    if (q < 9.0f) {
        set_float_result(ctx, 0.0f);
        return;
    }
    const float dist = float_call(rdram, ctx, kernel::square_root, q);
    const float ux = dx / dist;
    const float uz = dz / dist;
    const float bvx = get(rdram, b, player::velocity_x);
    const float bvz = get(rdram, b, player::velocity_z);
    const float s2 = bvx * bvx + bvz * bvz;
    const float proj = ux * get(rdram, a, player::velocity_x) + 0.0f * get(rdram, a, player::velocity_y) +
                       uz * get(rdram, a, player::velocity_z);
    const float delay = read_f32(rdram, turn_delay) * (1.0f - proj / read_f32(rdram, turn_speed));
    if (to_double(s2) < read_f64(rdram, still_speed_squared)) {
        set_float_result(ctx, dist / read_f32(rdram, still_chase_speed) + delay);
        return;
    }
    const float k = read_f32(rdram, chase_speed) * read_f32(rdram, chase_acceleration);
    set_f12(ctx, s2 - k);
    set_f14(ctx, 2.0f * (dx * bvx + dz * bvz + k * delay));
    const uint32_t n = call_with(rdram, ctx, ::brelk::game::graphics::solve_quadratic, 0u, 0u, float_to_bits(q - k * delay), root_1, root_2);
    const float last = delay + longest_chase;
    float result = -1.0f;
    if (n == 2) {
        float lo = read_f32(rdram, root_1);
        float hi = read_f32(rdram, root_2);
        if (hi < lo) std::swap(lo, hi);
        if (!(delay > hi)) {
            const float t = delay > lo ? hi : lo;
            result = t > last ? last : t;
        }
    } else if (n == 1) {
        const float r = read_f32(rdram, root_2);
        result = r > last ? last : (r >= delay ? r : -1.0f);
    }
    set_float_result(ctx, result);
}

// Fills the predictions of both teams and the puck in team a0's frame, then the threat of every
// occupied opposing role and each own role's interception time and match-up score on it.
void func_80028DF0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const uint32_t other = t == 0 ? 1u : 0u;
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t lead = read_u32(rdram, prediction_lead);
    call_with(rdram, ctx, predict_team, t, lead, t);
    call_with(rdram, ctx, predict_team, other, lead, t);
    call_with(rdram, ctx, predict_position, puck_body, lead, predicted_puck);
    if (t != 0) {
        write_f32(rdram, predicted_puck, -read_f32(rdram, predicted_puck));
        write_f32(rdram, predicted_puck + 8, -read_f32(rdram, predicted_puck + 8));
    }
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t b = role_player(rdram, other, k);
        if (b == 0) continue;  // the column keeps its older values
        write_f32(rdram, role_threat.at(k), call_for_float(rdram, ctx, threat_rating, b));
        for (uint32_t j = 0; j < skater_slots; ++j) {
            const uint32_t a = role_player(rdram, t, j);
            const uint32_t time_cell = matchup_cell(intercept_times, j, k);
            const uint32_t score_cell = matchup_cell(matchup_scores, j, k);
            write_f32(rdram, time_cell, -1.0f);
            write_f32(rdram, score_cell, 0.0f);
            if (a == 0 || is_down_state(get(rdram, a, player::action_state))) continue;
            call_with(rdram, ctx, fill_separation, a);
            write_f32(rdram, time_cell, call_for_float(rdram, ctx, interception_time, a, b));
            write_f32(rdram, score_cell, call_for_float(rdram, ctx, matchup_score, a, b, read_u32(rdram, time_cell)));
        }
    }
}

} // extern "C"
