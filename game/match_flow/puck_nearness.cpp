// How near a player is to the puck, from 1.0 on the puck down to 0.0 a rink length away,
// weighted for a team that trails in the score.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"
#include "match_flow/services.hpp"

using namespace brelk::game;
namespace players = brelk::game::simulation::players;

namespace {

constexpr uint32_t trailing_factors = 0x800B5F30;  // 6 floats by tuning index (ROM data)

} // namespace

extern "C" {

// The player's nearness to the puck as a factor.
void func_80077B4C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t p = arg_u32(ctx, 0);
    float dx = read_f32(rdram, simulation::puck_position) - read_f32(rdram, p + players::player::body_position);
    float dz = read_f32(rdram, simulation::puck_position + 8) - read_f32(rdram, p + players::player::body_position + 8);
    set_f12(ctx, dx * dx + dz * dz);
    call_address(rdram, ctx, kernel::square_root);
    float d = float_result(ctx);
    float length = get(rdram, players::rink_geometry, players::rink::length);
    if (length < d) {
        set_float_result(ctx, 0.0f);
        return;
    }
    float f = 1.0f - d / length;
    uint32_t team = players::team_table.at(static_cast<uint32_t>(get(rdram, p, players::player::team)));
    uint32_t opposing = players::team_table.at(static_cast<uint32_t>(get(rdram, p, players::player::opposing_team)));
    if (get(rdram, team, players::team::score) < get(rdram, opposing, players::team::score)) {
        uint32_t k = get(rdram, p, players::player::play_level);
        if (get(rdram, team, players::team::human_team) == 0) f = f * read_f32(rdram, trailing_factors + 4 * k);
        else if (get(rdram, opposing, players::team::human_team) == 0) f = f * read_f32(rdram, trailing_factors + 4 * (5 - k));
    }
    set_float_result(ctx, f);
}

} // extern "C"
