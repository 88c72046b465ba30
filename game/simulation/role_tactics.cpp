// One role-tactics frame of the defending team: the match-ups, the plan when one is due (role
// list, left-right order, marking and zones), the release tests and zone orders, the defence
// pair, a loose-puck chaser, and each skater's tactic order routine.
#include <algorithm>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

// Game data: the tactic order routines (8 bytes an entry, the routine first), and per role the
// role kept on its -x side (byte 0) and on its +x side (byte 1), -1 none.
constexpr uint32_t tactic_order_table = 0x800A4430;
constexpr uint32_t tactic_order_entry = 8;
constexpr int16_t tactic_order_count = 6;
constexpr uint32_t side_order_table = ::brelk::game::mode_screens::neighbour_table_large;
// Game data (double): the match-up score that makes a defender suited to an opposing role.
constexpr uint32_t pair_suited_score = 0x800ACB60;

constexpr float side_margin = 8.0f;
constexpr uint32_t side_latch = 0x400;  // plan word: the defence pair has split once this plan

bool valid_role(int32_t k) { return k >= 0 && k < static_cast<int32_t>(skater_slots); }

uint32_t entry_of(uint32_t tr, uint32_t k) { return tr + team::role_list + team::role_entry_size * k; }

bool on_zone_duty(const uint8_t* rdram, uint32_t p) { return (get(rdram, p, tactics_player::flags) & zone_duty) != 0; }

float predicted_x(const uint8_t* rdram, uint32_t p) {
    return read_f32(rdram, skater_predictions.at(static_cast<uint32_t>(get(rdram, p, player::team))) +
                               prediction_size * static_cast<uint32_t>(get(rdram, p, player::slot)));
}

// The frame's shared values.
struct Frame {
    uint8_t* rdram;
    zirera_context* ctx;
    uint32_t t;
    uint32_t tr, other;   // own and opposing team records
    int8_t mpd;
    uint32_t holder;
    bool holder_skater;   // a holder outside the goalie slot
    int32_t hidx;         // the holder's role index, valid only with holder_skater
    float hw, hl, zl, gl;
    float ppx, ppz;

    uint32_t role(uint32_t k) const { return read_u32(rdram, entry_of(tr, k)); }
    uint32_t opposing(uint32_t k) const { return read_u32(rdram, entry_of(other, k)); }
    float coverage(uint32_t k) const { return read_f32(rdram, role_coverage.at(k)); }

    void zone(uint32_t p, int16_t order, float x0, float z0, float x1, float z1, float gx, float gz) const {
        call_with(rdram, ctx, set_zone_order, p, static_cast<uint32_t>(order), x0, z0, x1, z1, gx, gz);
    }
    void mark(uint32_t j, uint32_t k) const { call_with(rdram, ctx, mark_role, t, j, k); }
    int32_t index_of(uint32_t p) const {
        return static_cast<int32_t>(call_with(rdram, ctx, simulation::mode_screens::role_index, p));
    }
};

// Steps 6-12 of a plan: the role list from the skaters' tactic roles, put in left-right order,
// then the marking and zones of roles 0, 2 and 4.
void plan(Frame& f) {
    uint8_t* rdram = f.rdram;
    const int8_t in_play = get(rdram, f.tr, team::players_in_play);
    set(rdram, f.tr, tactics_team::plan_word, static_cast<uint32_t>(static_cast<int32_t>(in_play)) | plan_made);
    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t p = f.tr + player_record_size * i;
        write_u32(rdram, entry_of(f.tr, i), 0);
        set(rdram, p, player::marked, 0u);
        write_f32(rdram, role_coverage.at(i), 0.0f);
        set(rdram, p, tactics_player::tactic_order, int16_t{0});
        set(rdram, p, tactics_player::flags, static_cast<uint8_t>(get(rdram, p, tactics_player::flags) & ~zone_duty));
        for (Field<float> field : {player::goal_a_z, player::goal_a_y, player::goal_a_x, player::goal_velocity_z,
                                   player::goal_velocity_y, player::goal_velocity_x}) {
            set(rdram, p, field, 0.0f);
        }
    }
    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t p = f.tr + player_record_size * i;
        const uint8_t control = get(rdram, p, player::control);
        if (control != control_human && control != control_computer) continue;
        // A tactic role outside the list joins no role.
        const int16_t r = get(rdram, p, player::half_8a0);
        if (valid_role(r)) write_u32(rdram, entry_of(f.tr, static_cast<uint32_t>(r)), p);
    }
    const auto swap_roles = [&](uint32_t a, uint32_t b) {
        const uint32_t pa = f.role(a);
        write_u32(rdram, entry_of(f.tr, a), f.role(b));
        write_u32(rdram, entry_of(f.tr, b), pa);
    };
    for (uint32_t j = 0; j < skater_slots; ++j) {
        if (f.role(j) == 0) continue;
        const int8_t left = read_s8(rdram, side_order_table + 4 * j);
        if (valid_role(left) && f.role(static_cast<uint32_t>(left)) != 0 &&
            predicted_x(rdram, f.role(j)) < predicted_x(rdram, f.role(static_cast<uint32_t>(left))) - side_margin) {
            swap_roles(j, static_cast<uint32_t>(left));
        }
        const int8_t right = read_s8(rdram, side_order_table + 4 * j + 1);
        if (valid_role(right) && f.role(static_cast<uint32_t>(right)) != 0 &&
            predicted_x(rdram, f.role(static_cast<uint32_t>(right))) + side_margin < predicted_x(rdram, f.role(j))) {
            swap_roles(j, static_cast<uint32_t>(right));
        }
    }

    if (const uint32_t p0 = f.role(0); p0 != 0 && !on_zone_duty(rdram, p0)) {
        f.zone(p0, 0, -f.hw, f.mpd < 0 ? -f.zl : -f.gl, 0.0f, f.hl, 0.0f, 0.0f);
        f.mark(0, f.opposing(2) != 0 ? 2 : 4);
    }
    if (const uint32_t p2 = f.role(2); p2 != 0 && !on_zone_duty(rdram, p2)) {
        f.zone(p2, 0, 0.0f, -f.gl, f.hw, f.hl, 0.0f, 0.0f);
        f.mark(2, 0);
    }
    const uint32_t p4 = f.role(4);
    if (p4 == 0 || on_zone_duty(rdram, p4)) return;
    if (f.mpd < 0) {
        switch (in_play) {
        case 3: f.zone(p4, 4, -20.0f, 20.0f - f.gl, 20.0f, -f.zl, 0.0f, 30.0f - f.gl); break;
        case 4: f.mark(4, 0); break;
        case 5: f.mark(4, 4); break;
        default: break;
        }
        return;
    }
    // Role 4 takes the uncovered holder, else the previous holder, else the puck's other player;
    // a player outside the attacking role list is no target.
    if (f.holder_skater && valid_role(f.hidx) && f.coverage(static_cast<uint32_t>(f.hidx)) == 0.0f) {
        f.mark(4, static_cast<uint32_t>(f.hidx));
        return;
    }
    for (Field<uint32_t> field : {puck_record::previous_holder, puck_record::pass_receiver}) {
        const uint32_t q = get(rdram, puck, field);
        if (q == 0 || get(rdram, q, player::team) == static_cast<int8_t>(f.t) || get(rdram, q, player::slot) >= 5) continue;
        const int32_t k = f.index_of(q);
        if (!valid_role(k)) continue;
        f.mark(4, static_cast<uint32_t>(k));
        return;
    }
}

// Step 18: the defence pair, roles 1 and 3.
void defence_pair(const Frame& f) {
    uint8_t* rdram = f.rdram;
    const uint32_t p1 = f.role(1);
    const uint32_t p3 = f.role(3);
    if (p1 == 0) return;
    const auto zone3 = [&](int16_t order, float x0, float z0, float x1, float z1, float gx, float gz) {
        if (p3 != 0) f.zone(p3, order, x0, z0, x1, z1, gx, gz);
    };
    if (!on_zone_duty(rdram, p1)) {
        const bool holder_covered =
            f.holder == 0 || get(rdram, f.holder, player::slot) == 5 ||
            (f.holder_skater && valid_role(f.hidx) && to_double(f.coverage(static_cast<uint32_t>(f.hidx))) > 0.5);
        const auto safe = [&](uint32_t k) {
            return combine_coverage(1.0f - read_f32(rdram, role_threat.at(k)), f.coverage(k));
        };
        if (f.mpd >= -1 && f.ppz > f.zl + 15.0f && holder_covered && to_double(safe(2)) > 0.5 && to_double(safe(0)) > 0.5) {
            const float zz = std::min(f.ppz - 10.0f, -f.zl);
            f.zone(p1, 5, -f.hw, -f.hl, 5.0f, f.zl + 20.0f, -18.0f, zz);
            zone3(5, -5.0f, -f.hl, f.hw, f.zl + 20.0f, 18.0f, zz);
            return;
        }
        const double suited = read_f64(rdram, pair_suited_score);
        int n = 0, a = 0, b = 0;
        for (uint32_t k = 0; k < skater_slots; ++k) {
            const float u = read_f32(rdram, role_threat.at(k)) * (1.0f - f.coverage(k));
            const uint32_t o = f.opposing(k);
            const bool counted = (o != 0 && o == f.holder) || (k % 2 == 0 && to_double(u) > 0.5);
            if (!counted) continue;
            ++n;
            if (to_double(read_f32(rdram, matchup_cell(matchup_scores, 1, k))) > suited) a = 1;
            if (to_double(read_f32(rdram, matchup_cell(matchup_scores, 3, k))) > suited) b = 1;
        }
        const int s = a + b;
        const int16_t order = n < s ? 5 : 3;
        const float zmax = s <= n ? f.zl : 0.0f;
        const float zz = std::min(f.ppz - 15.0f, -f.zl);
        if (s == 1 && a == 0) {
            zone3(order, -f.hw, -f.hl, f.hw, zmax, 0.0f, zz);
            f.mark(1, 4);
        } else if (s == 1) {
            f.zone(p1, order, -f.hw, -f.hl, f.hw, zmax, 0.0f, zz);
            if (p3 != 0) f.mark(3, 4);  // an empty role 3 marks nobody
        } else {
            f.zone(p1, order, -f.hw, -f.hl, f.hw - 15.0f, zmax, -15.0f, zz);
            zone3(order, 15.0f - f.hw, -f.hl, f.hw, zmax, 15.0f, zz);
        }
        return;
    }
    if (f.mpd < 0) {
        f.zone(p1, 4, -f.hw, -f.hl, 0.0f, 30.0f - f.gl, -15.0f, 10.0f - f.gl);
        zone3(4, 0.0f, -f.hl, f.hw, 30.0f - f.gl, 15.0f, 10.0f - f.gl);
        return;
    }
    // The side latch: the first frame after a plan splits at -1.0, later ones keep a dead band.
    const uint32_t w = get(rdram, f.tr, tactics_team::plan_word);
    float e = 6.0f;
    if ((w & side_latch) == 0) {
        set(rdram, f.tr, tactics_team::plan_word, w | side_latch);
        e = -1.0f;
    }
    if (f.ppx > e) {
        f.zone(p1, 2, -10.0f, -f.gl, 10.0f, 15.0f - f.gl, 0.0f, 10.0f - f.gl);
        zone3(5, 0.0f, -f.hl, f.hw, 30.0f - f.gl, f.ppx, 10.0f - f.gl);
    } else if (f.ppx < -e) {
        zone3(2, -15.0f, -f.gl, 15.0f, 20.0f - f.gl, 0.0f, 10.0f - f.gl);
        f.zone(p1, 5, -f.hw, -f.hl, 0.0f, 30.0f - f.gl, f.ppx, 10.0f - f.gl);
    }
}

} // namespace

extern "C" {

// One role-tactics frame of defending team a0.
void func_8002A708(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x68);
    Frame f{rdram, ctx, t, team_table.at(t), team_table.at(t == 0 ? 1u : 0u)};
    call_with(rdram, ctx, evaluate_matchups, t);
    for (uint32_t k = 0; k < skater_slots; ++k) write_f32(rdram, role_coverage.at(k), 0.0f);
    f.mpd = static_cast<int8_t>(get(rdram, f.tr, team::players_in_play) - get(rdram, f.other, team::players_in_play));
    set(rdram, manpower_difference, f.mpd);
    f.holder = get(rdram, puck, puck_record::holder);
    f.holder_skater = f.holder != 0 && get(rdram, f.holder, player::slot) < 5;
    f.hidx = f.holder_skater ? f.index_of(f.holder) : -1;
    f.hw = get(rdram, rink_geometry, rink::half_width);
    f.hl = get(rdram, rink_geometry, rink::half_length);
    f.zl = get(rdram, rink_geometry, rink::zone_line);
    f.gl = get(rdram, rink_geometry, rink::goal_line);

    if (call_with(rdram, ctx, replan_test, t) != 0) plan(f);
    f.ppx = read_f32(rdram, predicted_puck);
    f.ppz = read_f32(rdram, predicted_puck + 8);

    // Step 13: a puck predicted deep in the own zone puts the defence pair on zone duty.
    if (f.ppz < -20.0f - f.zl) {
        for (uint32_t k : {1u, 3u}) {
            if (const uint32_t p = f.role(k); p != 0) {
                set(rdram, p, tactics_player::flags, static_cast<uint8_t>(get(rdram, p, tactics_player::flags) | zone_duty));
            }
        }
    }
    call_with(rdram, ctx, release_marker, f.role(0));
    call_with(rdram, ctx, release_marker, f.role(2));
    call_with(rdram, ctx, release_role_four, f.role(4));

    if (const uint32_t p4 = f.role(4); p4 != 0 && on_zone_duty(rdram, p4)) {
        if (f.mpd >= 0) {
            set(rdram, p4, player::behaviour, behaviour_chase);
        } else if (f.mpd == -1) {
            f.zone(p4, 4, -15.0f, 20.0f - f.gl, f.hw, 10.0f - f.zl, 20.0f, -f.zl - 25.0f);
        } else {
            f.zone(p4, 4, -f.hw, 20.0f - f.gl, f.hw, 10.0f - f.zl, 0.0f, -f.zl - 30.0f);
        }
    }
    if (const uint32_t p0 = f.role(0); p0 != 0 && on_zone_duty(rdram, p0)) {
        if (f.mpd < 0) {
            f.zone(p0, 4, -f.hw, 20.0f - f.gl, 15.0f, 10.0f - f.zl, -20.0f, -f.zl - 25.0f);
        } else if (f.ppx >= -20.0f) {
            f.zone(p0, 5, -15.0f, 5.0f - f.gl, 15.0f, 5.0f - f.zl, 0.0f, 20.0f - f.gl);
        } else {
            f.zone(p0, 5, -f.hw, -20.0f - f.zl, 0.0f, 5.0f - f.zl, -25.0f, -15.0f - f.zl);
        }
    }
    if (const uint32_t p2 = f.role(2); p2 != 0 && on_zone_duty(rdram, p2)) {
        if (f.ppx <= 20.0f) {
            f.zone(p2, 5, -15.0f, 5.0f - f.gl, 15.0f, 5.0f - f.zl, 0.0f, 20.0f - f.gl);
        } else {
            f.zone(p2, 5, 0.0f, -20.0f - f.zl, f.hw, 5.0f - f.zl, 25.0f, -15.0f - f.zl);
        }
    }
    defence_pair(f);

    if (f.holder == 0 && (get(rdram, puck, puck_record::flags) & (puck_pass | puck_shot)) == 0) {
        const uint32_t chaser = call_with(rdram, ctx, choose_puck_player, static_cast<uint32_t>(static_cast<int16_t>(t)), 0u);
        if (chaser != 0) set(rdram, chaser, tactics_player::tactic_order, int16_t{0});
    }

    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t p = f.tr + player_record_size * i;
        const uint8_t control = get(rdram, p, player::control);
        if (control != control_human && control != control_computer) continue;
        copy_bytes(rdram, p + player::goal_b, p + player::goal_a, 12);
        // An order outside the table runs no routine.
        const int16_t order = get(rdram, p, tactics_player::tactic_order);
        if (order >= 0 && order < tactic_order_count) {
            call_table_word(rdram, ctx, tactic_order_table + tactic_order_entry * static_cast<uint32_t>(order), p);
        }
        const uint32_t m = get(rdram, p, player::marked);
        set(rdram, p, tactics_player::marked_slot, m != 0 ? static_cast<int16_t>(get(rdram, m, player::slot)) : int16_t{-1});
    }
}

} // extern "C"
