// Line and goalie fatigue: the per-frame rise by what the players do, the recovery of the lines
// that sit out, and the rest between periods.
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Drives the two fatigue routines on planted memory and compares the stored floats exactly with
// the same single-precision sums worked out here. The fixture fills both teams' tables with 0.5,
// benches the players and sets the frame time and period length; a test then puts skaters or a
// goalie state in place and runs one frame for a team. The frame routine takes the team number in
// argument 0, the rest routine is called without arguments. Values carry over from one call to the
// next, so loops plant them again before each case.
zirera_func_t func_8007E250, func_8007E898;
}

namespace brelk::test::line_fatigue_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace players = brelk::game::simulation::players;

constexpr float dt = 1.0f / 60.0f;
constexpr float extra = 0.6f, fast = 1.2f, slow = 0.3f, goalie = 0.9f, line_rest = 0.12f, goalie_rest = 0.24f;

uint32_t line_value(uint32_t team, uint32_t line, uint32_t position) { return line_fatigue + 60 * team + 20 * line + 4 * position; }
uint32_t goalie_value(uint32_t team, uint32_t g) { return goalie_fatigue + 8 * team + 4 * g; }

class LineFatigueTest : public GameTest {
protected:
    LineFatigueTest() {
        load_game_code();
        plant_game_value(0x800B6350, extra);
        plant_game_value(0x800B6354, fast);
        plant_game_value(0x800B6370, slow);
        plant_game_value(0x800B63F8, goalie);
        plant_game_value(0x800B63FC, line_rest);
        plant_game_value(0x800B6400, goalie_rest);
        set_period(300.0f);
        set(rdram(), kernel::frame_time, dt);
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t i = 0; i < 15; ++i) plant_float(line_fatigue + 60 * t + 4 * i, 0.5f);
            for (uint32_t g = 0; g < 2; ++g) plant_float(goalie_value(t, g), 0.5f);
            // Everybody on the bench to begin with.
            for (uint32_t s = 0; s < 6; ++s) set(rdram(), players::player_at(t, s), players::player::control, uint8_t{0});
        }
    }
    void set_period(float length) { set(rdram(), front_end::game_options, front_end::game_option::period_length, length); }
    float k() const { return 5.0f / get(rdram(), front_end::game_options, front_end::game_option::period_length); }
    // Reads the period length at the time of the call: 300 gives k = 5 / 300, so the fast rate is
    // 1.2 / 60 / 60, about 0.00033. Tests compare for equality, so the order of the operations
    // matters.
    float rate(float rom) const { return (rom * k()) / 60.0f; }
    // Moves v towards 1 by dt * r of what is left, so the rise slows as v grows. From 0.5 the slow
    // rate adds about 7e-7, some twelve steps of a float at that size, enough to tell the rates
    // apart.
    static float risen(float v, float r) { return (dt * r + v) - (dt * r * v); }
    // Puts a skater of team 0 on the ice at a line position.
    uint32_t skater(uint32_t slot, int8_t line, int8_t position, int16_t state) {
        uint32_t p = players::player_at(0, slot);
        set(rdram(), p, players::player::control, uint8_t{2});
        set(rdram(), p, players::player::line, line);
        set(rdram(), p, players::player::position, position);
        set(rdram(), p, players::player::action_state, state);
        return p;
    }
    void step(uint32_t team = 0) {
        set_arg(ctx(), 0, team);
        func_8007E250(rdram(), ctx());
    }
    float value(uint32_t address) const { return read_f32(rdram(), address); }
};

TEST_F(LineFatigueTest, SkaterRatesFollowTheActionState) {
    struct Case {
        int16_t state;
        uint8_t tired;
        int32_t extra_effort;
        float expected;
    };
    const float none = 0.5f;
    std::vector<Case> cases;
    for (int16_t s : {0, 1, 2, 82, 83}) cases.push_back({s, 0, 0, none});
    // Neighbouring states pin the edges: 49 tires fast and 50 slowly, and 123 is slow between 122
    // and 124, which are fast.
    for (int16_t s : {48, 49, 122, 124, 125, 126, 127}) cases.push_back({s, 0, 0, risen(none, rate(fast))});
    for (int16_t s : {3, 50, 123, 128, -1}) cases.push_back({s, 0, 0, risen(none, rate(slow))});
    cases.push_back({2, 0x10, 0, none});                           // only the low four bits count
    cases.push_back({2, 0x01, 0, risen(none, rate(fast))});        // tiring fast, whatever the state
    cases.push_back({0, 0, 1, risen(none, rate(extra))});          // the extra rate on top
    // The extra rise starts from the value the slow rise left, so the two rates are not added up
    // first.
    cases.push_back({3, 0, 1, risen(risen(none, rate(slow)), rate(extra))});
    for (const Case& c : cases) {
        plant_float(line_value(0, 1, 3), none);
        uint32_t p = skater(2, 1, 3, c.state);
        set(rdram(), p, players::player::tired_flags, c.tired);
        set(rdram(), p, players::player::extra_effort, c.extra_effort);
        step();
        EXPECT_EQ(value(line_value(0, 1, 3)), c.expected) << c.state << " " << int(c.tired) << " " << c.extra_effort;
    }
}

TEST_F(LineFatigueTest, LinesOffTheIceRecoverAndBenchedSkatersCountAsOff) {
    skater(0, 0, 0, 2);                                       // on the ice, keeps its value
    // State 48 would tire a skater on the ice fast, so recovery here shows that control decides
    // before the state does.
    uint32_t boxed = skater(1, 0, 1, 48);
    set(rdram(), boxed, players::player::control, uint8_t{5});  // in the box: off the ice
    step();
    const float q = rate(extra);
    const float recovered = 0.5f * (1.0f - dt * q);
    EXPECT_EQ(value(line_value(0, 0, 0)), 0.5f);
    EXPECT_EQ(value(line_value(0, 0, 1)), recovered);
    for (uint32_t l = 1; l < 3; ++l)
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(value(line_value(0, l, i)), recovered) << l << i;
    // The other team is left alone.
    EXPECT_EQ(value(line_value(1, 0, 1)), 0.5f);
}

TEST_F(LineFatigueTest, GoalieInNetTiresAndTheOtherOneIsScaledByTheProducts) {
    struct Case {
        uint16_t state;
        int8_t in_net;
        float playing, other;
    };
    const float q = rate(extra);
    const float scaled = (0.5f * dt) * q;
    std::vector<Case> cases;
    // The states of the two lists meet at 14 and 15, 24 and 25, 27 and 28, and around 32, where
    // the rate changes.
    for (uint16_t s : {1, 7, 14, 25, 26, 27, 32}) cases.push_back({s, 0, risen(0.5f, rate(fast)), scaled});
    for (uint16_t s : {15, 24, 28, 31, 33, 0xFFFF}) cases.push_back({s, 1, risen(0.5f, rate(goalie)), scaled});
    // State 0 leaves the goalie in net at 0.5, while the other value goes through two rounds of
    // products: 0.5 to about 1.4e-6, then to about 1.9e-12.
    cases.push_back({0, 0, 0.5f, ((((0.5f * dt) * q) * 0.5f) * dt) * q});
    for (const Case& c : cases) {
        for (uint32_t g = 0; g < 2; ++g) plant_float(goalie_value(0, g), 0.5f);
        set(rdram(), players::player_at(0, 5), players::player::action_state, static_cast<int16_t>(c.state));
        set(rdram(), players::team_table.at(0), players::team::goalie_in_net, c.in_net);
        step();
        EXPECT_EQ(value(goalie_value(0, c.in_net)), c.playing) << c.state;
        EXPECT_EQ(value(goalie_value(0, c.in_net == 0 ? 1 : 0)), c.other) << c.state;
    }
}

TEST_F(LineFatigueTest, RestBetweenPeriodsAppliesItsFactorsOncePerStartedUnit) {
    struct Case {
        float period;
        int times;
    };
    for (const Case& c : std::vector<Case>{{4.0f, 3}, {1.2f, 1}, {0.4f, 1}, {2.0f, 2}, {0.0f, 0}, {-3.0f, 0}}) {
        set_period(c.period);
        plant_float(line_value(1, 2, 4), 0.5f);
        plant_float(goalie_value(1, 1), 0.5f);
        func_8007E898(rdram(), ctx());
        float line = 0.5f, g = 0.5f;
        // For a length of 2.0, kk is 2.5: the line keeps 0.995 of its value in each of two passes
        // and the goalie 0.01, from 0.5 to 0.00005. At 0.0 the division gives infinity, which no
        // pass uses.
        const float kk = 5.0f / c.period;
        for (int i = 0; i < c.times; ++i) {
            line = line * (1.0f - (kk * line_rest) / 60.0f);
            g = g * ((kk * goalie_rest) / 60.0f);
        }
        EXPECT_EQ(value(line_value(1, 2, 4)), line) << c.period;
        EXPECT_EQ(value(goalie_value(1, 1)), g) << c.period;
    }
}

} // namespace
} // namespace brelk::test::line_fatigue_test
