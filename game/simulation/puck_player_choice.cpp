// The skater a team sends after the puck: the team's holder, else the skater with the best time
// to the puck, the current puck player favoured, an idle human penalised and one skater ruled out.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

// Game data (double): the share of its time the current puck player is let off.
constexpr uint32_t current_player_bonus = 0x800ACD90;

} // namespace

extern "C" {

// Chooses a team's puck player (a0 team, a1 skater to rule out or 0) -> player or 0.
void func_8002F488(uint8_t* rdram, zirera_context* ctx) {
    const int16_t t = static_cast<int16_t>(arg_u32(ctx, 0));
    const uint32_t excluded = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t point = frame.local(0x18);

    const uint32_t holder = get(rdram, puck, puck_record::holder);
    if (holder != 0 && get(rdram, holder, player::team) == t) {
        set_result(ctx, holder);
        return;
    }
    const uint32_t tr = team_table.at(static_cast<uint32_t>(t));
    const int32_t slot = get(rdram, tr, team::puck_player_slot);
    const uint32_t current = slot >= 0 ? tr + player_record_size * static_cast<uint32_t>(slot) : 0;
    uint32_t best = 0;
    float best_score = 0.0f;
    for (uint32_t k = 0; k < skater_slots; ++k) {
        const uint32_t q = tr + player_record_size * k;
        const uint8_t control = get(rdram, q, player::control);
        if (control != control_human && control != control_computer) continue;
        float score;
        if (q == excluded) {
            score = 100.0f;
        } else {
            score = call_for_float(rdram, ctx, time_to_puck, q, point);
            if (q == current) score = to_single(to_double(score) - read_f64(rdram, current_player_bonus) * to_double(score));
            if (control == control_human && call_with(rdram, ctx, free_to_act, q) == 0) score = to_single(to_double(score) + 5.0);
        }
        if (best == 0 || score < best_score) {
            best = q;
            best_score = score;
        }
    }
    set_result(ctx, best);
}

} // extern "C"
