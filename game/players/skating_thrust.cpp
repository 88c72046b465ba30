// Skating thrust and catch-up: the forward thrust of a skater from the tuning record's speed bands,
// its skating rating and fatigue, and the catch-up factor from the score, the level and the puck.
#include <algorithm>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
namespace puck_record = brelk::game::simulation::puck_record;

namespace {

// Game data: the rating scale (double), the fatigue weight, the top band's scale, the blend's
// lower and upper row scales, the score and level weights and the puck carrier's boost.
constexpr uint32_t rating_scale = 0x800AFE80;
constexpr uint32_t fatigue_weight = 0x800AFE88;
constexpr uint32_t top_band_scale = 0x800AFE8C;
constexpr uint32_t lower_row_scale = 0x800AFE90;
constexpr uint32_t upper_row_scale = 0x800AFE94;
constexpr uint32_t score_weight = 0x800AFE98;
constexpr uint32_t level_weight = 0x800AFE9C;
constexpr uint32_t carrier_boost = 0x800AFEA0;

// The tuning record's thrust table (10 speed bands of 6 situations) and rating weights.
constexpr uint32_t thrust_row_size = 24;
constexpr Field<float> rating_weight{0xF4};
constexpr Field<float> top_level_rating_weight{0xF8};
constexpr int32_t top_level = 6;
constexpr Field<int8_t> skating_rating{0x1A};
// Game option: fatigue lowers the thrust.
constexpr Field<int16_t> fatigue_option{0x24};

constexpr float top_speed = 40.0f;
constexpr float band = 4.0f;
constexpr int32_t last_blended_band = 8;

uint32_t situation(const uint8_t* rdram, uint32_t p) {
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    uint32_t col = 0;
    if (holder == p)
        col = 1;
    else if (holder != 0 && get(rdram, holder, player::team) != get(rdram, p, player::team))
        col = 2;
    return get(rdram, p, player::control) == control_computer ? col + 3 : col;
}

float team_level(const uint8_t* rdram, uint32_t team) { return static_cast<float>(get(rdram, team_table.at(team), player::play_level)); }

} // namespace

extern "C" {

// The forward thrust of a skater for a thrust scale.
void func_800566B0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const float s = bits_to_float(arg_u32(ctx, 1));
    const uint32_t t = get(rdram, tuning_record);
    const uint32_t col = situation(rdram, p);
    int32_t r = get(rdram, get(rdram, p, simulation::players::player::profile), skating_rating);
    if (r < 0) r = 50;
    const float k = get(rdram, p, player::play_level) == top_level ? get(rdram, t, top_level_rating_weight) : get(rdram, t, rating_weight);
    float f = to_single((to_double(static_cast<float>(r - 50)) * read_f64(rdram, rating_scale) * to_double(k) + 1.0) * to_double(s));
    if (get(rdram, p, player::reverse) != 0) f = -f;
    const uint8_t control = get(rdram, p, player::control);
    if (get(rdram, front_end::game_options, fatigue_option) != 0 && (control == control_human || control == control_computer)) {
        const uint32_t team = static_cast<uint32_t>(get(rdram, p, player::team));
        const uint32_t line = static_cast<uint32_t>(get(rdram, p, player::line));
        const uint32_t position = static_cast<uint32_t>(get(rdram, p, player::position));
        const float fatigue = read_f32(rdram, graphics::line_fatigue + 60 * team + 20 * line + 4 * position);
        f = f * (1.0f - read_f32(rdram, fatigue_weight) * fatigue);
    }
    const float sp = std::min(get(rdram, p, player::speed) - get(rdram, p, player::burst_impulse), top_speed);
    const int32_t i = trunc_w(sp / band);
    const int32_t row = std::max(i, 0);
    float thrust;
    if (i <= last_blended_band) {
        const float lo = read_f32(rdram, lower_row_scale) * read_f32(rdram, t + thrust_row_size * static_cast<uint32_t>(row) + 4 * col);
        const float hi = read_f32(rdram, upper_row_scale) * read_f32(rdram, t + thrust_row_size * static_cast<uint32_t>(row + 1) + 4 * col);
        thrust = (lo + (sp - band * static_cast<float>(row)) / band * (hi - lo)) * f;
    } else {
        thrust = read_f32(rdram, top_band_scale) * read_f32(rdram, t + thrust_row_size * 9 + 4 * col) * f;
    }
    set_float_result(ctx, thrust);
}

// The level factor: a computer side is pushed by the level, a human side facing only the computer
// the other way; with users on both sides, none.
void func_80056A2C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t team = static_cast<uint32_t>(get(rdram, p, player::team));
    const float l = team_level(rdram, team);
    float factor;
    if (get(rdram, team_table.at(team), team::human_team) == 0)
        factor = (l - 2.5f) / 2.5f;
    else if (get(rdram, team_table.at(1 - team), team::human_team) != 0)
        factor = 0.0f;
    else
        factor = (2.5f - l) / 2.5f;
    set_float_result(ctx, factor);
}

// The score factor of a team: 0 within one goal, up to 1.0 trailing by six or more (negative
// leading).
void func_80056AD4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 0);
    const int32_t d = get(rdram, team_table.at(1 - team), team::score) - get(rdram, team_table.at(team), team::score);
    const int32_t m = d < 0 ? -d : d;
    float factor = 0.0f;
    if (m > 1) factor = (d < 0 ? -1.0f : 1.0f) * static_cast<float>(std::min(m, 6) - 1) / 5.0f;
    set_float_result(ctx, factor);
}

// The catch-up factor of a skater: its side's score and level factors, boosted while it carries
// the puck.
void func_80056B88(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    call_with(rdram, ctx, team_score_factor, static_cast<uint32_t>(get(rdram, p, player::team)));
    const float score = 1.0f + read_f32(rdram, score_weight) * float_result(ctx);
    call_with(rdram, ctx, team_level_factor, p);
    float factor = score * (1.0f + read_f32(rdram, level_weight) * float_result(ctx));
    if (get(rdram, puck, puck_record::holder) == p) factor = factor * read_f32(rdram, carrier_boost);
    set_float_result(ctx, factor);
}

} // extern "C"
