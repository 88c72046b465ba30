// The team AI of a frame: which team attacks, kept in the offence flags, then the attacking
// team's AI and the defending team's tactics (role tactics or man to man).
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

constexpr int16_t mode_no_team_ai = 3;

void set_offence(uint8_t* rdram, uint32_t t, uint32_t flag) {
    set(rdram, team_table.at(t), tactics_team::offence, flag);
}

} // namespace

extern "C" {

// Defending team's AI (a0 team): role tactics, or man-to-man marking with the puck chaser.
void func_8002B9DC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    if (get(rdram, front_end::game_options, front_end::game_option::play_style_option) == 0) {
        call_with(rdram, ctx, role_tactics, t);
        return;
    }
    call_with(rdram, ctx, refresh_mark_points, t == 0 ? 1u : 0u);
    const uint32_t tr = team_table.at(t);
    uint32_t chosen = 0;
    if (get(rdram, tr, tactics_team::plan_word) != man_to_man_plan || get(rdram, puck, puck_record::holder) == 0) {
        set(rdram, tr, tactics_team::plan_word, man_to_man_plan);
        chosen = call_with(rdram, ctx, choose_puck_player, static_cast<uint32_t>(static_cast<int16_t>(t)), 0u);
        call_with(rdram, ctx, redo_marking, t);
    }
    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t p = tr + player_record_size * i;
        // A NaN order time compares false and skips the skater.
        if (get(rdram, p, player::control) == control_computer &&
            simulation::match_flow::now(rdram) >= get(rdram, p, player::order_time)) {
            call_with(rdram, ctx, give_marking_order, p, t, chosen);
            set(rdram, p, player::behaviour_start, int16_t{1});
            set(rdram, p, player::order_time, simulation::match_flow::now(rdram));
        }
        set(rdram, p, player::relay_word, int16_t{0});
    }
}

// Team AI of the frame: updates the offence flags, then runs the attacking team's AI and the
// other team's defensive tactics, each only while that team has players in play.
void func_800327A8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    if (holder != 0) {
        const uint32_t t = get(rdram, holder, player::team) != 0 ? 1u : 0u;
        set_offence(rdram, t, 1);
        set_offence(rdram, t == 0 ? 1u : 0u, 0);
    } else if ((get(rdram, puck, puck_record::flags) & (puck_pass | puck_shot)) == 0) {
        // Loose and not travelling from a shot: the zone the puck lies in decides; between the
        // zone lines (and on them) the last decision stands.
        const float z = read_f32(rdram, puck_position + 8);
        const float b = get(rdram, rink_geometry, rink::zone_line);
        if (z < -b) {
            set_offence(rdram, 0, 0);
            set_offence(rdram, 1, 1);
        } else if (z > b) {
            set_offence(rdram, 0, 1);
            set_offence(rdram, 1, 0);
        }
    }
    if (get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == mode_no_team_ai) return;

    // Team 1's flag picks the first team: team 0 also when neither flag is set.
    const uint32_t first = get(rdram, team_table.at(1), tactics_team::offence) != 0 ? 1u : 0u;
    if (get(rdram, team_table.at(first), team::players_in_play) != 0) {
        call_with(rdram, ctx, simulation::mode_screens::attacking_team_ai, first);
    }
    const uint32_t second = first == 0 ? 1u : 0u;
    if (get(rdram, team_table.at(second), team::players_in_play) != 0) {
        call_with(rdram, ctx, defending_team_ai, second);
    }
}

} // extern "C"
