// Shared set-up of the play-book team AI tests: a small rink, two teams of five skaters and a
// goalie, predictions planted where the simulation's prediction routine leaves them, and
// helpers for unit slots, points and the puck.
#pragma once
#include <cstdint>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

namespace brelk::test {

struct Point3 {
    float x, y, z;
};

// Everything these helpers plant goes into the game's emulated memory through rdram(), at the
// addresses the game's own routines read. A test therefore arranges its records, runs the routine
// on the same memory and reads the results back from it.
class TeamAiTest : public GameTest {
protected:
    static constexpr float half_length = 100.0f, half_width = 40.0f, zone_line = 25.0f, goal_line = 89.0f;
    // Test data (play chains, box tables, routes) lies here, clear of the game's tables.
    static constexpr uint32_t scratch = 0x80440000u;

    // Prepares both teams alike, so a test only has to change what differs. Positions, predictions
    // and unit slots are left for the tests to plant.
    TeamAiTest() {
        using namespace brelk::game;
        load_game_code();
        set(rdram(), players::rink_geometry, players::rink::half_length, half_length);
        set(rdram(), players::rink_geometry, players::rink::half_width, half_width);
        set(rdram(), players::rink_geometry, players::rink::zone_line, zone_line);
        set(rdram(), players::rink_geometry, players::rink::goal_line, goal_line);
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram(), team(t), players::team::players_in_play, int8_t{5});
            // Six records are prepared although the count in play is five. Index 5 is the goalie,
            // whose position number is 0, the same as skater 0's, so that number alone does not
            // tell the two apart.
            for (uint32_t i = 0; i < 6; ++i) {
                const uint32_t p = player(t, i);
                set(rdram(), p, players::player::team, static_cast<int8_t>(t));
                set(rdram(), p, players::player::slot, static_cast<int8_t>(i));
                set(rdram(), p, players::player::control, i < 5 ? players::control_computer : players::control_goalie);
                set(rdram(), p, mode_screens::ai_player::position_number, static_cast<int16_t>(i < 5 ? i : 0));
            }
        }
        set_three_skater_mode(false);
    }

    static uint32_t player(uint32_t t, uint32_t i) { return game::players::player_at(t, i); }
    static uint32_t team(uint32_t t) { return game::players::team_table.at(t); }
    static uint32_t slot(uint32_t t, uint32_t k) { return game::mode_screens::unit_slot_at(team(t), k); }

    // The play style and the skater count are written together, 1 with 3 or 0 with 5, so the two
    // options agree. The players' control kinds and the count in play stay as they were, so a
    // three-skater test must itself take skaters 3 and 4 out.
    void set_three_skater_mode(bool on) {
        using namespace brelk::game;
        set(rdram(), front_end::game_options, front_end::game_option::play_style_option, int16_t{on ? int16_t{1} : int16_t{0}});
        set(rdram(), front_end::game_options, front_end::game_option::skaters_per_side, int16_t{on ? int16_t{3} : int16_t{5}});
    }
    void set_control(uint32_t p, uint8_t control) { game::set(rdram(), p, game::players::player::control, control); }
    // Nothing else is touched: the same player may be put into two slots at once, and an address
    // that is no player at all can serve as a marker.
    void fill_slot(uint32_t t, uint32_t k, uint32_t p) { game::set(rdram(), slot(t, k), game::mode_screens::unit_slot::player, p); }
    uint32_t slot_player(uint32_t t, uint32_t k) const { return game::get(rdram(), slot(t, k), game::mode_screens::unit_slot::player); }

    // Team t's prediction of skater i (the frame of the team that asked for it).
    void predict(uint32_t t, uint32_t i, float x, float z) {
        // Each team has its own block of predictions, indexed by skater. The coordinates are
        // stored as given, without a flip for team 1.
        const uint32_t e = game::simulation::skater_predictions.at(t) + game::simulation::prediction_size * i;
        plant_float(e, x);
        plant_float(e + 4, 0.0f);
        plant_float(e + 8, z);
    }
    // A player's body position (world).
    void place(uint32_t p, float x, float z) {
        plant_float(p + game::players::player::body_position, x);
        plant_float(p + game::players::player::body_position + 8, z);
    }
    // A holder of 0 means a loose puck, which is the default. The height is not written.
    void puck_at(float x, float z, uint32_t holder = 0) {
        plant_float(game::simulation::puck_position, x);
        plant_float(game::simulation::puck_position + 8, z);
        game::set(rdram(), game::simulation::puck, game::simulation::puck_record::holder, holder);
    }
    Point3 point(uint32_t a) const { return {game::read_f32(rdram(), a), game::read_f32(rdram(), a + 4), game::read_f32(rdram(), a + 8)}; }
    void plant_point(uint32_t a, Point3 v) {
        plant_float(a, v.x);
        plant_float(a + 4, v.y);
        plant_float(a + 8, v.z);
    }
    // Four signed box bytes x_min, z_min, x_max, z_max.
    void plant_box(uint32_t a, int8_t x0, int8_t z0, int8_t x1, int8_t z1) {
        // The casts keep the bit pattern of negative bounds: -5 is stored as 0xFB and reads as -5
        // again when taken as a signed byte.
        plant(a, {static_cast<uint8_t>(x0), static_cast<uint8_t>(z0), static_cast<uint8_t>(x1), static_cast<uint8_t>(z1)});
    }
};

// The checks are EXPECT and not ASSERT, so one wrong coordinate does not hide the others.
inline void expect_point(Point3 v, Point3 expected, const char* what = "") {
    EXPECT_FLOAT_EQ(v.x, expected.x) << what;
    EXPECT_FLOAT_EQ(v.y, expected.y) << what;
    EXPECT_FLOAT_EQ(v.z, expected.z) << what;
}

} // namespace brelk::test
