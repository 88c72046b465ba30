// The plan of role tactics: marking an opposing role, a skater's order with its zone and home
// point, and the test that decides when the defending team plans afresh.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

uint32_t role_player(const uint8_t* rdram, uint32_t t, uint32_t k) {
    return read_u32(rdram, team_table.at(t) + team::role_list + team::role_entry_size * k);
}

// A zone float as its box byte: truncated toward zero under a saved and restored rounding mode.
uint8_t zone_byte(float v) {
    const uint32_t saved = set_fcsr((fcsr() & ~3u) | static_cast<uint32_t>(RoundingMode::TowardZero));
    const int32_t w = cvt_w(v);
    set_fcsr(saved);
    return static_cast<uint8_t>(w);
}

} // namespace

extern "C" {

// Own role a1 of team a0 marks opposing role a2; that role's coverage grows by the match-up score.
void func_8002A108(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const uint32_t j = arg_u32(ctx, 1);
    const uint32_t k = arg_u32(ctx, 2);
    const uint32_t a = role_player(rdram, t, j);
    const uint32_t b = role_player(rdram, t == 0 ? 1u : 0u, k);
    set(rdram, a, player::marked, b);
    set(rdram, a, tactics_player::tactic_order, int16_t{1});
    const float v = read_f32(rdram, role_coverage.at(k));
    const float m = read_f32(rdram, matchup_cell(matchup_scores, j, k));
    write_f32(rdram, role_coverage.at(k), combine_coverage(v, m));
}

// Sets a skater's tactic order, zone box and home point (goal point A, world coordinates).
void func_8002A1E4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const int16_t order = static_cast<int16_t>(arg_u32(ctx, 1));
    const float zone[4] = {bits_to_float(arg_u32(ctx, 2)), bits_to_float(arg_u32(ctx, 3)),
                           bits_to_float(stack_arg(rdram, ctx, 4)), bits_to_float(stack_arg(rdram, ctx, 5))};
    float gx = bits_to_float(stack_arg(rdram, ctx, 6));
    float gz = bits_to_float(stack_arg(rdram, ctx, 7));
    set(rdram, p, tactics_player::tactic_order, order);
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, p + tactics_player::zone_box + i, zone_byte(zone[i]));
    set(rdram, p, player::goal_a_y, 0.0f);
    if (get(rdram, p, player::team) != 0) {
        gx = -gx;
        gz = -gz;
    }
    set(rdram, p, player::goal_a_x, gx);
    set(rdram, p, player::goal_a_z, gz);
}

// Decides whether team a0 plans afresh: with no plan, a changed count of players in play, or once
// a possession while the puck is predicted in the team's attacking half.
void func_8002A63C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const uint32_t tr = team_table.at(t);
    const uint32_t w = get(rdram, tr, tactics_team::plan_word);
    uint32_t replan;
    if ((w & plan_made) == 0 || static_cast<int32_t>(w & plan_count_mask) != get(rdram, tr, team::players_in_play)) {
        replan = 1;
    } else if (read_f32(rdram, predicted_puck + 8) < 0.0f) {
        replan = 0;
    } else if (get(rdram, puck, puck_record::holder) == 0) {
        set(rdram, replan_latch, 0u);
        replan = 0;
    } else if (get(rdram, replan_latch) != 0) {
        replan = 0;
    } else {
        set(rdram, replan_latch, 1u);
        replan = 1;
    }
    set_result(ctx, replan);
}

} // extern "C"
