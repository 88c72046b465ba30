// Release tests of role tactics: when a marking role stops following its man and takes zone
// duty instead.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

// Game data (doubles): the match-up score above which a teammate on the same man frees this role.
constexpr uint32_t role_zero_takes_over = 0x800ACB50;
constexpr uint32_t teammate_takes_over = 0x800ACB58;

bool on_zone_duty(const uint8_t* rdram, uint32_t p) { return (get(rdram, p, tactics_player::flags) & zone_duty) != 0; }

void release(uint8_t* rdram, uint32_t p) {
    set(rdram, p, tactics_player::flags, static_cast<uint8_t>(get(rdram, p, tactics_player::flags) | zone_duty));
}

uint32_t prediction_entry(const uint8_t* rdram, uint32_t p) {
    return skater_predictions.at(static_cast<uint32_t>(get(rdram, p, player::team))) +
           prediction_size * static_cast<uint32_t>(get(rdram, p, player::slot));
}

} // namespace

extern "C" {

// Puts role 4 (a0, or 0) on zone duty: short-handed once its man is deep in the own zone, else
// while a shot travels or the puck is predicted near the own goal line.
void func_8002A2D8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    if (p == 0 || on_zone_duty(rdram, p)) return;
    const float zl = get(rdram, rink_geometry, rink::zone_line);
    bool released;
    if (get(rdram, manpower_difference) < 0) {
        released = read_f32(rdram, prediction_entry(rdram, p) + 8) < -10.0f - zl;
    } else {
        released = (get(rdram, puck, puck_record::flags) & puck_shot) != 0 ||
                   read_f32(rdram, predicted_puck + 8) < 20.0f - get(rdram, rink_geometry, rink::goal_line);
    }
    if (released) release(rdram, p);
}

// Puts a marking role (a0, or 0) on zone duty: without a man, when its man is predicted in the own
// zone outside its box, or when a teammate marks the same man well enough.
void func_8002A3B0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    if (p == 0 || on_zone_duty(rdram, p)) return;
    const uint32_t m = get(rdram, p, player::marked);
    if (m == 0) {
        release(rdram, p);
        return;
    }
    const int32_t k = static_cast<int32_t>(call_with(rdram, ctx, simulation::mode_screens::role_index, m));
    const uint32_t pm = prediction_entry(rdram, m);
    if (read_f32(rdram, pm + 8) < -get(rdram, rink_geometry, rink::zone_line) &&
        call_with(rdram, ctx, simulation::mode_screens::in_zone_box, pm, p + tactics_player::zone_box, 0u, 0u) == 0) {
        release(rdram, p);
        return;
    }
    // A man outside the attacking team's role list has no match-up scores: no teammate frees him.
    if (k < 0 || k >= static_cast<int32_t>(skater_slots)) return;
    const uint32_t own = team_table.at(get(rdram, p, player::team) != 0 ? 1u : 0u);
    for (uint32_t r = 0; r < skater_slots; ++r) {
        const uint32_t q = read_u32(rdram, own + team::role_list + team::role_entry_size * r);
        if (q == 0 || q == p || get(rdram, q, player::marked) != m) continue;
        const double limit = read_f64(rdram, r == 0 ? role_zero_takes_over : teammate_takes_over);
        if (to_double(read_f32(rdram, matchup_cell(matchup_scores, r, static_cast<uint32_t>(k)))) > limit) {
            release(rdram, p);
            return;
        }
    }
}

} // extern "C"
