// The plan of role tactics: the re-plan test, marking an opposing role, and a skater's order
// with its zone box and home point.
#include <cstdint>

#include "computer_skater_fixture.hpp"

extern "C" {
// Each test writes players, teams and the puck into emulated memory, fills the argument slots of a
// register context and runs one of three routines on it. Results are read back from memory, or
// from the result register for the re-plan test. Some fields are preset to a value the routine
// should not leave there, so that a missing write shows up.
zirera_func_t func_8002A108, func_8002A1E4, func_8002A63C;
}

namespace brelk::test::plan_orders_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

class PlanOrderTest : public ComputerSkaterTest {
protected:
    // Under the o32 convention the first four words travel in argument registers and the rest on
    // the stack from sp + 0x10. The floats go over as raw bits in integer slots because the first
    // argument is not a float.
    void zone_order(uint32_t p, uint32_t order, const float (&zone)[4], float gx, float gz) {
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, order);
        set_arg(ctx(), 2, float_to_bits(zone[0]));
        set_arg(ctx(), 3, float_to_bits(zone[1]));
        const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        write_u32(rdram(), sp + 0x10, float_to_bits(zone[2]));
        write_u32(rdram(), sp + 0x14, float_to_bits(zone[3]));
        write_u32(rdram(), sp + 0x18, float_to_bits(gx));
        write_u32(rdram(), sp + 0x1C, float_to_bits(gz));
        func_8002A1E4(rdram(), ctx());
    }
    int8_t box(uint32_t p, uint32_t i) const { return game::read_s8(rdram(), p + tactics_player::zone_box + i); }
    void role(uint32_t team, uint32_t k, uint32_t p) {
        write_u32(rdram(), team_table.at(team) + team::role_list + team::role_entry_size * k, p);
    }
};

// The values tell the modes apart: rounding up would turn 0.5 into 1 and 127.9 into 128, which no
// longer fits a signed byte, and rounding down would turn -0.5 into -1. The caller's mode must
// also survive the call.
TEST_F(PlanOrderTest, ZoneBytesTruncateTowardZeroWhateverTheRoundingMode) {
    const uint32_t p = skater(0, 1, control_computer, 0.0f, 0.0f);
    for (RoundingMode mode : {RoundingMode::Nearest, RoundingMode::Up, RoundingMode::Down}) {
        SCOPED_TRACE(testing::Message() << "rounding mode " << static_cast<uint32_t>(mode));
        set_fcsr(static_cast<uint32_t>(mode));
        zone_order(p, 0x10004, {20.0f - 89.0f, 0.5f, -0.5f, 127.9f}, 0.0f, 0.0f);
        EXPECT_EQ(box(p, 0), -69);
        EXPECT_EQ(box(p, 1), 0);
        EXPECT_EQ(box(p, 2), 0);
        EXPECT_EQ(box(p, 3), 127);
        EXPECT_EQ(rounding_mode(), mode);
        EXPECT_EQ(get(rdram(), p, tactics_player::tactic_order), 4);  // the low half of the order
    }
    set_fcsr(0);
}

TEST_F(PlanOrderTest, TheHomePointIsStoredInWorldCoordinates) {
    for (uint32_t team = 0; team < 2; ++team) {
        SCOPED_TRACE(testing::Message() << "team " << team);
        const uint32_t p = skater(team, 0, control_computer, 0.0f, 0.0f);
        set(rdram(), p, player::goal_a_y, 9.0f);
        // Team 0 expects the home point (3, 0, -59) and team 1 expects (-3, 0, 59). The height was
        // preset to 9, so reading 0 proves that it is written.
        zone_order(p, 1, {-40.0f, -90.0f, 0.0f, 100.0f}, 3.0f, 30.0f - 89.0f);
        const float sign = team == 0 ? 1.0f : -1.0f;
        EXPECT_EQ(get(rdram(), p, player::goal_a_x), 3.0f * sign);
        EXPECT_EQ(get(rdram(), p, player::goal_a_y), 0.0f);
        EXPECT_EQ(get(rdram(), p, player::goal_a_z), (30.0f - 89.0f) * sign);
        EXPECT_EQ(box(p, 0), -40);  // the box stays in the team frame
    }
}

// The first three rows return 1 and leave the latch alone, even the first, whose held puck at z 10
// and clear latch would otherwise raise it, so these checks come before the latch. In the other
// rows the plan word's low digit equals the count in play, such as 0x43 with 3, and the puck
// decides. A z of exactly 0 is already outside the own half.
TEST_F(PlanOrderTest, APlanIsRedoneWithoutOneOnACountChangeAndOncePerPossession) {
    struct Case {
        const char* what;
        uint32_t plan;
        int8_t in_play;
        float puck_z;
        bool held;
        uint32_t latch, replan, latch_after;
    } cases[] = {
        {"no plan bit", 0x03, 3, 10.0f, true, 0, 1, 0},
        {"the man-to-man plan word", 64, 3, 10.0f, true, 1, 1, 1},
        {"a penalty changed the count", 0x44, 3, 10.0f, true, 1, 1, 1},
        {"puck predicted in the own half", 0x43, 3, -0.5f, true, 0, 0, 0},
        {"own half, loose: the latch stays", 0x43, 3, -0.5f, false, 1, 0, 1},
        {"a loose puck re-arms the latch", 0x43, 3, 0.0f, false, 1, 0, 0},
        {"first frame of a possession", 0x45, 5, 0.0f, true, 0, 1, 1},
        {"later frames of the possession", 0x45, 5, 20.0f, true, 1, 0, 1},
    };
    const uint32_t holder = skater(1, 2, control_computer, 0.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(rdram(), team_table.at(0), tactics_team::plan_word, c.plan);
        set(rdram(), team_table.at(0), team::players_in_play, c.in_play);
        write_f32(rdram(), predicted_puck + 8, c.puck_z);
        set(rdram(), puck, puck_record::holder, c.held ? holder : 0u);
        set(rdram(), replan_latch, c.latch);
        set_arg(ctx(), 0, 0);
        func_8002A63C(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.replan);
        EXPECT_EQ(get(rdram(), replan_latch), c.latch_after);
    }
}

// Coverage c and score s combine as c + s - c * s, so 0.5 and 0.5 give 1 - 0.25 = 0.75 and inputs
// from 0 to 1 stay in that range. Role 3 is empty: the mark becomes 0, yet the order and the
// coverage are still written.
TEST_F(PlanOrderTest, MarkingARoleCombinesItsCoverage) {
    const uint32_t a = skater(1, 3, control_computer, 0.0f, 0.0f);
    const uint32_t b = skater(0, 0, control_computer, 0.0f, 0.0f);
    role(1, 2, a);
    role(0, 4, b);
    role(0, 3, 0);
    struct Case {
        uint32_t k;
        float coverage, score, expected;
        uint32_t marked;
    } cases[] = {{4, 0.5f, 0.5f, 0.75f, b}, {4, 0.0f, 0.3f, 0.3f, b}, {3, 0.2f, 0.0f, 0.2f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opposing role " << c.k << " coverage " << c.coverage);
        write_f32(rdram(), role_coverage.at(c.k), c.coverage);
        write_f32(rdram(), matchup_cell(matchup_scores, 2, c.k), c.score);
        set(rdram(), a, tactics_player::tactic_order, int16_t{0});
        set_arg(ctx(), 0, 1);
        set_arg(ctx(), 1, 2);
        set_arg(ctx(), 2, c.k);
        func_8002A108(rdram(), ctx());
        EXPECT_EQ(get(rdram(), a, player::marked), c.marked);
        EXPECT_EQ(get(rdram(), a, tactics_player::tactic_order), 1);
        EXPECT_EQ(f32(role_coverage.at(c.k)), (c.coverage + c.score) - c.coverage * c.score);
        EXPECT_FLOAT_EQ(f32(role_coverage.at(c.k)), c.expected);
    }
}

} // namespace
} // namespace brelk::test::plan_orders_test
