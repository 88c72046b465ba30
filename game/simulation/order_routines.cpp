// Tactic order routines of role tactics: covering points against an opponent, zone coverage,
// covering the best or the most threatening opponent in the zone, the marked man, the holder.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

// Game data: the +0x1E8 value of the hold order of each zone routine, and the threat (double)
// at or below which the guard stands off between the opponent and the goal.
constexpr uint32_t zone_hold_time = 0x800ACB38;
constexpr uint32_t cover_hold_time = 0x800ACB3C;
constexpr uint32_t guard_hold_time = 0x800ACB48;
constexpr uint32_t guard_stand_off_threat = 0x800ACB40;

constexpr uint32_t cover_best = 0x800299E4;      // func_800299E4 (player)
constexpr uint32_t covering_point = 0x800290D8;  // func_800290D8 (player, r, opponent, k; sp+0x10 a bits, +0x14 V, +0x18 W)
constexpr uint32_t goal_side_point = 0x80029CC0;  // func_80029CC0 (player, opponent, distance bits, out)

constexpr int16_t behaviour_hold = 9;
constexpr float hold_radius = 6.0f;

bool valid_role(int32_t k) { return k >= 0 && k < static_cast<int32_t>(skater_slots); }

uint32_t prediction_entry(const uint8_t* rdram, uint32_t p) {
    return skater_predictions.at(static_cast<uint32_t>(get(rdram, p, player::team))) +
           prediction_size * static_cast<uint32_t>(get(rdram, p, player::slot));
}

uint32_t opposing_role(const uint8_t* rdram, uint32_t p, uint32_t k) {
    const uint32_t other = team_table.at(get(rdram, p, player::team) != 0 ? 0u : 1u);
    return read_u32(rdram, other + team::role_list + team::role_entry_size * k);
}

// A skater outside its role list has no planning values: time -1.0 and score 0.0.
float time_of(const uint8_t* rdram, int32_t r, int32_t k) {
    return valid_role(r) && valid_role(k) ? read_f32(rdram, matchup_cell(intercept_times, static_cast<uint32_t>(r), static_cast<uint32_t>(k)))
                                          : -1.0f;
}
float score_of(const uint8_t* rdram, int32_t r, int32_t k) {
    return valid_role(r) && valid_role(k) ? read_f32(rdram, matchup_cell(matchup_scores, static_cast<uint32_t>(r), static_cast<uint32_t>(k)))
                                          : 0.0f;
}
float coverage(const uint8_t* rdram, uint32_t k) { return read_f32(rdram, role_coverage.at(k)); }
void add_coverage(uint8_t* rdram, int32_t r, uint32_t k, float m) {
    if (valid_role(r)) write_f32(rdram, role_coverage.at(k), combine_coverage(coverage(rdram, k), m));
}

int32_t role_index_of(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    return static_cast<int32_t>(call_with(rdram, ctx, simulation::mode_screens::role_index, p));
}

bool in_zone(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t b) {
    return call_with(rdram, ctx, simulation::mode_screens::in_zone_box, prediction_entry(rdram, b), p + tactics_player::zone_box, 0u, 0u) != 0;
}

void hold(uint8_t* rdram, uint32_t p, uint32_t hold_time) {
    set(rdram, p, player::goal_b_radius, hold_radius);
    set(rdram, p, player::behaviour, behaviour_hold);
    set(rdram, p, player::goal_b_time, read_f32(rdram, hold_time));
}

void cover(uint8_t* rdram, zirera_context* ctx, uint32_t p, int32_t r, uint32_t b, int32_t k, float a, uint32_t v, uint32_t w) {
    call_with(rdram, ctx, covering_point, p, static_cast<uint32_t>(r), b, static_cast<uint32_t>(k), a, v, w);
}

} // namespace

extern "C" {

// Covering point against opponent a2 (a0 skater, a1 its role, a3 the opponent's role; sp+0x10 a,
// +0x14 point out, +0x18 velocity out): 4 to 8 units from where the opponent will be toward the
// puck (or the own goal), further the less it is covered and the further up the rink.
void func_800290D8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const int32_t r = static_cast<int32_t>(arg_u32(ctx, 1));
    const uint32_t b = arg_u32(ctx, 2);
    const int32_t k = static_cast<int32_t>(arg_u32(ctx, 3));
    GuestFrame frame(rdram, ctx, 0x30);
    const float a = bits_to_float(frame.incoming_arg(4));
    const uint32_t v_out = frame.incoming_arg(5);
    const uint32_t w_out = frame.incoming_arg(6);

    const float t = time_of(rdram, r, k);
    const uint32_t po = prediction_entry(rdram, b);
    const float pox = read_f32(rdram, po), poz = read_f32(rdram, po + 8);
    float dx = read_f32(rdram, predicted_puck) - pox;
    float dz = read_f32(rdram, predicted_puck + 8) - poz;
    float d = float_call(rdram, ctx, kernel::square_root, dx * dx + dz * dz);
    const bool mirrored = get(rdram, p, player::team) != 0;

    float lx = pox, lz = poz;  // the anticipated position, y dropped: the point lies on the ice
    if (t >= 1.0f && get(rdram, p, tactics_player::tactic_order) != 2) {
        float ax = get(rdram, b, player::x) + get(rdram, b, player::velocity_x) * t;
        float az = get(rdram, b, player::z) + get(rdram, b, player::velocity_z) * t;
        if (mirrored) {
            ax = -ax;
            az = -az;
        }
        if (az <= poz) {
            lx = ax;
            lz = az;
        }
    }
    const float gl = get(rdram, rink_geometry, rink::goal_line);
    if (d < 10.0f) {
        dx = 0.0f - lx;
        dz = -gl - lz;
        d = float_call(rdram, ctx, kernel::square_root, dx * dx + dz * dz);
    }
    if (d == 0.0f) {
        dx = 0.0f;
        dz = 0.0f;
    } else {
        const float g = (get(rdram, rink_geometry, rink::half_length) + lz) / get(rdram, rink_geometry, rink::length);
        const float s = (g * (1.0f - a) * 4.0f + 4.0f) / d;
        dx = dx * s;
        dz = dz * s;
    }
    float vx = lx + dx, vz = lz + dz;
    if (mirrored) {
        vx = -vx;
        vz = -vz;
    }
    write_f32(rdram, v_out, vx);
    write_f32(rdram, v_out + 4, 0.0f);
    write_f32(rdram, v_out + 8, vz);
    copy_bytes(rdram, w_out, b + player::velocity_x.offset, 12);
}

// Zone coverage: goal point B is the threat-weighted mean of the covering points of the opponents
// in the zone not yet half covered, never up-ice of the home point; hold when there are none.
void func_80029520(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t v = frame.local(0x28);
    const uint32_t w = frame.local(0x38);
    const int32_t r = role_index_of(rdram, ctx, p);
    set(rdram, p, player::marked, 0u);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    const float hw = get(rdram, rink_geometry, rink::half_width);
    float sx = 0.0f, sz = 0.0f, sum = 0.0f, best = 0.0f;
    float weights[5] = {};
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t b = opposing_role(rdram, p, k);
        if (b == 0 || !in_zone(rdram, ctx, p, b) || to_double(coverage(rdram, k)) >= 0.5) continue;
        cover(rdram, ctx, p, r, b, static_cast<int32_t>(k), 1.0f - coverage(rdram, k), v, w);
        float wk = read_f32(rdram, role_threat.at(k)) * (1.0f - coverage(rdram, k));
        if (b == holder) wk = wk * 8.0f;
        wk = wk * ((hw - std::fabs(read_f32(rdram, prediction_entry(rdram, b)))) * 16.0f / hw);
        weights[k] = wk;
        const float px = read_f32(rdram, v) * wk;
        const float pz = read_f32(rdram, v + 8) * wk;
        if (wk > best) {
            best = wk;
            set(rdram, p, player::marked, b);
        }
        sx = sx + px;
        sz = sz + pz;
        sum = sum + wk;
    }
    if (sum == 0.0f) {
        hold(rdram, p, zone_hold_time);
    } else {
        const float inv = 1.0f / sum;
        set(rdram, p, player::goal_b_x, sx * inv);
        set(rdram, p, player::goal_b_y, 0.0f);
        set(rdram, p, player::goal_b_z, sz * inv);
        const float home_z = get(rdram, p, player::goal_a_z);
        const float bz = get(rdram, p, player::goal_b_z);
        if (get(rdram, p, player::team) == 0 ? bz > home_z : bz < home_z) set(rdram, p, player::goal_b_z, home_z);
        set(rdram, p, player::behaviour, behaviour_go_to_point);
        for (uint32_t k = 0; k < skater_slots; ++k) {
            add_coverage(rdram, r, k, score_of(rdram, r, static_cast<int32_t>(k)) * weights[k] / sum);
        }
    }
    set(rdram, p, player::goal_velocity_x, 0.0f);
    set(rdram, p, player::goal_velocity_y, 0.0f);
    set(rdram, p, player::goal_velocity_z, 0.0f);
}

// Covers the best-scoring opponent in the zone not yet half covered (the own man counts as
// uncovered); hold when there is none.
void func_800299E4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x38);
    const int32_t r = role_index_of(rdram, ctx, p);
    float best = 0.0f;
    int32_t bk = -1;
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t b = opposing_role(rdram, p, k);
        if (b == 0 || !in_zone(rdram, ctx, p, b)) continue;
        const float cv = b == get(rdram, p, player::marked) ? 0.0f : coverage(rdram, k);
        if (to_double(cv) >= 0.5) continue;
        const float s = read_f32(rdram, role_threat.at(k)) * (score_of(rdram, r, static_cast<int32_t>(k)) * (1.0f - cv));
        if (s > best) {
            best = s;
            bk = static_cast<int32_t>(k);
        }
    }
    if (bk < 0) {
        set(rdram, p, player::marked, 0u);
        hold(rdram, p, cover_hold_time);
        return;
    }
    const uint32_t k = static_cast<uint32_t>(bk);
    const uint32_t b = opposing_role(rdram, p, k);
    cover(rdram, ctx, p, r, b, bk, 1.0f - coverage(rdram, k), p + player::goal_b, p + player::goal_velocity);
    set(rdram, p, player::marked, b);
    set(rdram, p, player::behaviour, behaviour_go_to_point);
    add_coverage(rdram, r, k, score_of(rdram, r, bk));
}

// Tactic order: cover the best opponent in the zone.
void func_80029CA0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, cover_best, arg_u32(ctx, 0));
}

// The point a distance a2 (float bits) from the own goal centre toward opponent a1's prediction,
// written to a3 in world coordinates; straight out from the goal when the opponent is on it.
void func_80029CC0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    const float reach = bits_to_float(arg_u32(ctx, 2));
    const uint32_t out = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x20);
    const float gl = get(rdram, rink_geometry, rink::goal_line);
    const uint32_t po = prediction_entry(rdram, b);
    const float vx = read_f32(rdram, po);
    const float vz = read_f32(rdram, po + 8) + gl;
    const float d = float_call(rdram, ctx, kernel::square_root, vx * vx + vz * vz);
    float x, z;
    if (d == 0.0f) {
        x = 0.0f;
        z = reach - gl;
    } else {
        x = vx * (reach / d);
        z = vz * (reach / d) - gl;
    }
    if (get(rdram, p, player::team) != 0) {
        x = -x;
        z = -z;
    }
    write_f32(rdram, out, x);
    write_f32(rdram, out + 4, 0.0f);
    write_f32(rdram, out + 8, z);
}

// Tactic order: guard the most threatening opponent in the zone that nobody covers at all.
void func_80029DEC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x38);
    const int32_t r = role_index_of(rdram, ctx, p);
    float best = 0.0f;
    int32_t bk = -1;
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t b = opposing_role(rdram, p, k);
        if (b == 0 || !in_zone(rdram, ctx, p, b) || coverage(rdram, k) != 0.0f) continue;
        const float threat = read_f32(rdram, role_threat.at(k));
        if (threat > best) {
            best = threat;
            bk = static_cast<int32_t>(k);
        }
    }
    if (bk < 0) {
        set(rdram, p, player::marked, 0u);
        hold(rdram, p, guard_hold_time);
        return;
    }
    const uint32_t k = static_cast<uint32_t>(bk);
    const uint32_t b = opposing_role(rdram, p, k);
    if (to_double(best) <= read_f64(rdram, guard_stand_off_threat)) {
        call_with(rdram, ctx, goal_side_point, p, b, float_to_bits(20.0f), p + player::goal_b);
    } else {
        cover(rdram, ctx, p, r, b, bk, 1.0f, p + player::goal_b, p + player::goal_velocity);
        set(rdram, p, player::marked, b);
    }
    set(rdram, p, player::behaviour, behaviour_go_to_point);
    add_coverage(rdram, r, k, score_of(rdram, r, bk));
}

// Tactic order: cover the marked opponent; without one, go home (goal point B as the frame left
// it) standing still.
void func_8002A070(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t m = get(rdram, p, player::marked);
    if (m == 0) {
        set(rdram, p, player::goal_velocity_x, 0.0f);
        set(rdram, p, player::goal_velocity_y, 0.0f);
        set(rdram, p, player::goal_velocity_z, 0.0f);
        set(rdram, p, player::behaviour, behaviour_go_to_point);
        return;
    }
    const int32_t r = role_index_of(rdram, ctx, p);
    const int32_t k = role_index_of(rdram, ctx, m);
    cover(rdram, ctx, p, r, m, k, 1.0f, p + player::goal_b, p + player::goal_velocity);
    set(rdram, p, player::behaviour, behaviour_go_to_point);
}

// Tactic order: mark the puck holder and chase.
void func_8002A0E0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, player::marked, get(rdram, puck, puck_record::holder));
    set(rdram, p, player::behaviour, behaviour_chase);
}

} // extern "C"
