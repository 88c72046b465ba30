// The puck nearness factor, with the kernel's square root.
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Takes a player in a0 and returns a float: nearness to the puck, multiplied by a tuning factor
// when his team trails.
zirera_func_t func_80077B4C;
}

namespace brelk::test::puck_nearness_test {
namespace {

using namespace brelk::game;
namespace players = brelk::game::simulation::players;

// Puts the puck at x 10, z -20 on a rink 60 long, with one player of team 0 whose play_level is 1.
class PuckNearnessTest : public GameTest {
protected:
    PuckNearnessTest() {
        load_game_code();
        // Six distinct factors, 1.5, 1.75, 2.0, 2.25, 2.5 and 2.75, so the result reveals which
        // entry was read.
        for (uint32_t k = 0; k < 6; ++k) plant_game_value(0x800B5F30 + 4 * k, 1.5f + 0.25f * k);
        set(rdram(), players::rink_geometry, players::rink::length, 60.0f);
        plant_float(simulation::puck_position, 10.0f);
        plant_float(simulation::puck_position + 8, -20.0f);
        player_ = players::player_at(0, 2);
        set(rdram(), player_, players::player::team, int8_t{0});
        set(rdram(), player_, players::player::opposing_team, int8_t{1});
        set(rdram(), player_, players::player::play_level, 1u);
    }
    // Sets x and z; the height at offset 4 is left alone.
    void place(float x, float z) {
        plant_float(player_ + players::player::body_position, x);
        plant_float(player_ + players::player::body_position + 8, z);
    }
    void scores(int16_t own, int16_t other, uint8_t own_byte, uint8_t other_byte) {
        set(rdram(), players::team_table.at(0), players::team::score, own);
        set(rdram(), players::team_table.at(1), players::team::score, other);
        set(rdram(), players::team_table.at(0), players::team::human_team, own_byte);
        set(rdram(), players::team_table.at(1), players::team::human_team, other_byte);
    }
    float run() {
        set_arg(ctx(), 0, player_);
        func_80077B4C(rdram(), ctx());
        return float_result(ctx());
    }
    uint32_t player_ = 0;
};

TEST_F(PuckNearnessTest, FallsFromOneOnThePuckToZeroARinkLengthAway) {
    // A level score keeps the tuning factor out, leaving the plain nearness.
    scores(0, 0, 0, 0);
    struct Case {
        float x, z, expected;
    };
    // Nearness is 1 - distance / 60. The point (13, -16) is 3 and 4 off, so 5 away; (10, 40) is
    // exactly 60 away and gives 0; (10, 41) would go negative and is held at 0.
    for (const Case& c : std::vector<Case>{{10, -20, 1.0f}, {10, 40, 0.0f}, {10, 41, 0.0f}, {40, -20, 1.0f - 30.0f / 60.0f},
                                           {13, -16, 1.0f - 5.0f / 60.0f}}) {
        place(c.x, c.z);
        EXPECT_EQ(run(), c.expected) << c.x << ", " << c.z;
    }
}

TEST_F(PuckNearnessTest, TrailingTeamIsWeightedByItsTuningFactor) {
    // On the puck the nearness is 1, so the result is the tuning factor itself.
    place(10, -20);
    struct Case {
        int16_t own, other;
        uint8_t own_byte, other_byte;
        float expected;
    };
    // With k = 1 the first row reads entry 1, 1.75, and the second reads entry 5 - 1 = 4, 2.5.
    for (const Case& c : std::vector<Case>{
             {1, 2, 0, 0, 1.75f},  // trailing: factor[k], k = 1
             {1, 2, 1, 0, 2.50f},  // own byte set: factor[5 - k] of the opponent's side
             {1, 2, 1, 1, 1.0f},   // both set: unchanged
             {2, 2, 0, 0, 1.0f},   // level
             {3, 2, 0, 0, 1.0f},   // leading
         }) {
        scores(c.own, c.other, c.own_byte, c.other_byte);
        EXPECT_EQ(run(), c.expected) << c.own << "-" << c.other << " " << int(c.own_byte) << int(c.other_byte);
    }
    // Beyond the rink length the factor does not apply.
    scores(1, 2, 0, 0);
    place(10, 41);
    EXPECT_EQ(run(), 0.0f);
}

} // namespace
} // namespace brelk::test::puck_nearness_test
