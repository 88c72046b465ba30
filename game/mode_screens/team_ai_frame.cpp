// The play-book team's frame: predictions, the three-skater unit, the focus player and the
// orders of the frame; and the two unit queries the match simulation's tactics share.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace player = brelk::game::players::player;
namespace team = brelk::game::players::team;
namespace game_option = brelk::game::front_end::game_option;
using brelk::game::front_end::game_options;
using brelk::game::players::control_boxed;
using brelk::game::players::control_computer;
using brelk::game::players::control_none;
using brelk::game::players::player_at;
using brelk::game::players::team_table;
using brelk::game::simulation::skater_predictions;
using brelk::game::simulation::prediction_size;

namespace {

// Game data: the bounds the two searches of the three-skater unit start from.
constexpr uint32_t back_search_bound = 0x800AF9B8;
constexpr uint32_t left_search_bound = 0x800AF9BC;

// The predictions look 1/15 s ahead (the game's single 0x3D888889).
constexpr uint32_t prediction_time_bits = 0x3D888889;

constexpr uint32_t skaters = 5;
constexpr uint32_t three_skater_mask = mask_always;

bool three_skater_mode(const uint8_t* rdram) {
    return get(rdram, game_options, game_option::play_style_option) != 0 &&
           get(rdram, game_options, game_option::skaters_per_side) == 3;
}

bool active(const uint8_t* rdram, uint32_t p) {
    const uint8_t c = get(rdram, p, player::control);
    return c != control_none && c != control_boxed;
}

uint32_t prediction_of(uint32_t t, uint32_t i) { return skater_predictions.at(t) + prediction_size * i; }

} // namespace

extern "C" {

// The unit slot (0-4) that holds a player in its team's unit; -1 when none does.
void func_8004C594(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t tr = team_table.at(static_cast<uint32_t>(get(rdram, p, player::team)));
    for (uint32_t k = 0; k < unit_slot_count; ++k) {
        if (get(rdram, unit_slot_at(tr, k), unit_slot::player) == p) {
            set_result(ctx, k);
            return;
        }
    }
    set_result(ctx, -1);
}

// Zone-box test: the point's x and z (negated first when flip is set) strictly inside the box of
// four signed bytes, mirrored across x = 0 when mirror is set.
void func_8004C7B4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t point = arg_u32(ctx, 0), box = arg_u32(ctx, 1);
    const bool flip = arg_u32(ctx, 2) != 0, mirror = arg_u32(ctx, 3) != 0;
    float x = read_f32(rdram, point), z = read_f32(rdram, point + 8);
    if (flip) {
        x = -x;
        z = -z;
    }
    int32_t x_min = read_s8(rdram, box), x_max = read_s8(rdram, box + 2);
    const int32_t z_min = read_s8(rdram, box + 1), z_max = read_s8(rdram, box + 3);
    if (mirror) {
        const int32_t low = -x_max;
        x_max = -x_min;
        x_min = low;
    }
    const bool inside = static_cast<float>(x_min) < x && x < static_cast<float>(x_max) &&
                        static_cast<float>(z_min) < z && z < static_cast<float>(z_max);
    set_result(ctx, inside ? 1u : 0u);
}

// Three-skater unit from this frame's predictions while the puck is loose: slot 4 the computer
// skater farthest back, slot 0 the other skater at smallest x, slot 2 the remaining one.
void func_8004EBFC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(static_cast<int16_t>(arg_u32(ctx, 0)));
    if (!three_skater_mode(rdram)) return;
    const uint32_t tr = team_table.at(t);
    for (uint32_t k = 0; k < unit_slot_count; ++k) set(rdram, unit_slot_at(tr, k), unit_slot::player, 0u);

    uint32_t back = 0;
    float best = read_f32(rdram, back_search_bound);
    for (uint32_t i = 0; i < skaters; ++i) {
        const uint32_t p = player_at(t, i);
        if (get(rdram, p, player::control) != control_computer) continue;
        const float z = read_f32(rdram, prediction_of(t, i) + 8);
        if (z < best) {
            best = z;
            back = p;
        }
    }
    set(rdram, unit_slot_at(tr, 4), unit_slot::player, back);

    uint32_t left = 0;
    best = read_f32(rdram, left_search_bound);
    for (uint32_t i = 0; i < skaters; ++i) {
        const uint32_t p = player_at(t, i);
        if (!active(rdram, p) || p == back) continue;
        const float x = read_f32(rdram, prediction_of(t, i));
        if (x < best) {
            best = x;
            left = p;
        }
    }
    set(rdram, unit_slot_at(tr, 0), unit_slot::player, left);

    for (uint32_t i = 0; i < skaters; ++i) {
        const uint32_t p = player_at(t, i);
        if (active(rdram, p) && p != back && p != left) set(rdram, unit_slot_at(tr, 2), unit_slot::player, p);
    }
}

// Team AI of the play-book team for one frame: predictions, the loose-puck unit, the focus
// player, then the play-book tactic or the three-skater positioning of every computer skater.
void func_8004EEEC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(static_cast<int16_t>(arg_u32(ctx, 0)));
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t tr = team_table.at(t);

    call_with(rdram, ctx, simulation::predict_team, t, prediction_time_bits, t);
    if (!three_skater_mode(rdram)) call_with(rdram, ctx, simulation::predict_team, 1 - t, prediction_time_bits, t);

    if (get(rdram, simulation::puck, simulation::puck_record::holder) == 0) {
        call_with(rdram, ctx, fill_three_skater_unit, t);
    }

    const uint32_t focus = call_with(rdram, ctx, simulation::choose_puck_player, t,
                                     get(rdram, unit_slot_at(tr, 4), unit_slot::player));
    set(rdram, focus_player, focus);
    if (focus != 0) set(rdram, tr, team::puck_player_slot, static_cast<int32_t>(get(rdram, focus, player::slot)));

    if (!three_skater_mode(rdram)) {
        call_with(rdram, ctx, playbook_tactic, t);
        return;
    }
    set(rdram, tr, team_ai::play_mask, three_skater_mask);
    for (uint32_t i = 0; i < skaters; ++i) {
        const uint32_t p = player_at(t, i);
        if (get(rdram, p, player::control) != control_computer) continue;
        const float now = get(rdram, match_flow::game_clock);
        // Due unless the order time lies after the clock.
        if (get(rdram, p, ai_player::ai_time) > now) continue;
        call_with(rdram, ctx, position_three_skater, p);
        set(rdram, p, ai_player::behaviour_restart, int16_t{1});
        set(rdram, p, ai_player::ai_time, get(rdram, match_flow::game_clock));
    }
}

} // extern "C"
