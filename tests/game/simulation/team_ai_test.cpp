// The team AI of a frame (offence flags, which team runs which AI) and the defending team's
// entry (role tactics or man to man).
#include <cmath>
#include <cstdint>
#include <limits>

#include "computer_skater_fixture.hpp"

extern "C" {
// These declare functions through a typedef, not variables. Each takes the game memory and a
// register context, so arguments go in with set_arg and effects are read back from memory or from
// the recorded calls.
zirera_func_t func_800327A8, func_8002B9DC;
}

namespace brelk::test::team_ai_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Drives the frame entry func_800327A8 with both team routines faked, so a test sees which routine
// was called, for which team and in what order, without any real AI changing the state.
class TeamAiTest : public ComputerSkaterTest {
protected:
    // Both teams need players in play by default, because the frame entry skips the routine of a
    // team that has none.
    TeamAiTest() {
        for (uint32_t t = 0; t < 2; ++t) set(rdram(), team_table.at(t), team::players_in_play, int8_t{5});
        fakes_.fake(simulation::mode_screens::attacking_team_ai);
        fakes_.fake(defending_team_ai);
    }
    uint32_t offence(uint32_t t) const { return get(rdram(), team_table.at(t), tactics_team::offence); }
    void set_offence(uint32_t f0, uint32_t f1) {
        set(rdram(), team_table.at(0), tactics_team::offence, f0);
        set(rdram(), team_table.at(1), tactics_team::offence, f1);
    }
    // Clears the holder, so a test that wants the puck held must set the holder after this call.
    void loose_puck(float z, uint32_t flags) {
        set(rdram(), puck, puck_record::holder, 0u);
        set(rdram(), puck, puck_record::flags, flags);
        // Offset 8 is the third float of the position, the z that the zone lines are compared
        // with.
        write_f32(rdram(), puck_position + 8, z);
    }
    // The team each AI ran for, -1 when it did not run.
    int ran_for(uint32_t address) const {
        // Looks at the first call only. A second call to the same routine would go unnoticed here,
        // which is why the first test also compares the whole call order.
        const auto calls = fakes_.calls_to(address);
        return calls.empty() ? -1 : static_cast<int>(calls[0].a0);
    }
};

// A holder gives his own team the offence flag. For a loose puck, z below -30 gives it to team 1
// and z above 30 to team 0, while exactly -30 or 30 changes nothing. A shot or pass flag suspends
// the zone rule: at z -60 with puck_shot the flags stay 1, 0, where -30.5 without it turns them
// into 0, 1. With both flags 0 they stay 0, and team 0 still runs as the attacker.
TEST_F(TeamAiTest, TheHolderOrTheZoneOfALoosePuckPicksTheAttackingTeam) {
    struct Case {
        const char* what;
        int holder_team;  // -1 a loose puck at z with the flags
        float z;
        uint32_t flags;
        uint32_t before0, before1, after0, after1;
        int attacking, defending;
    } cases[] = {
        {"holder on team 1", 1, 0.0f, 0, 1, 0, 0, 1, 1, 0},
        {"holder on team 0", 0, 0.0f, 0, 0, 1, 1, 0, 0, 1},
        {"loose beyond the team-0 zone line", -1, -30.5f, 0, 1, 0, 0, 1, 1, 0},
        {"loose beyond the team-1 zone line", -1, 30.5f, 0, 0, 1, 1, 0, 0, 1},
        {"loose on the line at +b", -1, 30.0f, 0, 0, 1, 0, 1, 1, 0},
        {"loose on the line at -b", -1, -30.0f, 0, 1, 0, 1, 0, 0, 1},
        {"a travelling shot keeps the flags", -1, -60.0f, puck_shot, 1, 0, 1, 0, 0, 1},
        {"a travelling pass keeps the flags", -1, 60.0f, puck_pass, 0, 1, 0, 1, 1, 0},
        {"neither flag set: team 0 runs first", -1, 0.0f, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes_.clear_calls();
        // The flags start opposite to the expected result in the cases that must switch, so a
        // routine that leaves them alone fails there.
        set_offence(c.before0, c.before1);
        loose_puck(c.z, c.flags);
        if (c.holder_team >= 0) {
            // Placed after loose_puck, which has just zeroed the holder.
            const uint32_t h = skater(static_cast<uint32_t>(c.holder_team), 2, control_computer, 0.0f, 0.0f);
            set(rdram(), puck, puck_record::holder, h);
        }
        func_800327A8(rdram(), ctx());
        EXPECT_EQ(offence(0), c.after0);
        EXPECT_EQ(offence(1), c.after1);
        EXPECT_EQ(ran_for(simulation::mode_screens::attacking_team_ai), c.attacking);
        EXPECT_EQ(ran_for(defending_team_ai), c.defending);
        // Comparing the full list also proves that each routine ran exactly once, the attackers
        // before the defenders.
        EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{simulation::mode_screens::attacking_team_ai, defending_team_ai}));
    }
}

// Mode 3 stops the team routines but not the flag update: z -50 still moves the flags from 1, 0 to
// 0, 1. An empty team loses only its own routine, and the other team still runs.
TEST_F(TeamAiTest, ModeThreeOrAnEmptyTeamSkipsTheTeamRoutines) {
    set_match_mode(3);
    set_offence(1, 0);
    loose_puck(-50.0f, 0);
    func_800327A8(rdram(), ctx());
    EXPECT_EQ(offence(0), 0u);
    EXPECT_EQ(offence(1), 1u);
    EXPECT_TRUE(fakes_.calls().empty());

    set_match_mode(0);
    // The puck stays at z -50 from above, so team 1 attacks in both rounds. With team 0 empty the
    // defending call is missing, with team 1 empty the attacking one.
    for (uint32_t empty = 0; empty < 2; ++empty) {
        SCOPED_TRACE(testing::Message() << "team " << empty << " without players in play");
        fakes_.clear_calls();
        set(rdram(), team_table.at(empty), team::players_in_play, int8_t{0});
        set(rdram(), team_table.at(1 - empty), team::players_in_play, int8_t{4});
        func_800327A8(rdram(), ctx());  // team 1 attacks
        EXPECT_EQ(ran_for(simulation::mode_screens::attacking_team_ai), empty == 1 ? -1 : 1);
        EXPECT_EQ(ran_for(defending_team_ai), empty == 0 ? -1 : 0);
    }
}

TEST_F(TeamAiTest, TheFrameEntryKeepsTheCalleeSavedRegisters) {
    loose_puck(0.0f, 0);
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { func_800327A8(rdram(), ctx()); }, {}, {}));
}

// Calls the defending entry func_8002B9DC directly and fakes the routines it hands work to. The
// clock is fixed at 100 so that order times can be placed exactly on, before or after it.
class DefendingTeamTest : public TeamAiTest {
protected:
    DefendingTeamTest() {
        fakes_.fake(role_tactics);
        fakes_.fake(refresh_mark_points);
        fakes_.fake(redo_marking);
        fakes_.fake(give_marking_order);
        set_clock(100.0f);
    }
    void man_to_man(bool on) {
        set(rdram(), front_end::game_options, front_end::game_option::play_style_option, static_cast<int16_t>(on ? 1 : 0));
    }
    void defend(uint32_t t) {
        set_arg(ctx(), 0, t);
        func_8002B9DC(rdram(), ctx());
    }
};

TEST_F(DefendingTeamTest, RoleTacticsRunAloneWhenTheOptionIsOff) {
    man_to_man(false);
    const uint32_t p = skater(1, 0, control_computer, 0.0f, 0.0f);
    set(rdram(), p, player::relay_word, int16_t{7});
    // Taken after the relay word is planted, so the empty difference below proves that this path
    // leaves the 7 alone. The man to man path clears that word.
    const auto before = snapshot();
    defend(1);
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{role_tactics}));
    EXPECT_EQ(fakes_.calls()[0].a0, 1u);
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{}));
}

// A loose puck forces a redo whatever the plan word is, and a held one only when the word is not
// 64. Either way the word ends as 64, so a held puck with an unchanged plan does not redo the
// marking again.
TEST_F(DefendingTeamTest, ManToManRedoesTheMarkingWhileThePuckIsLooseOrThePlanWordChanged) {
    man_to_man(true);
    struct Case {
        bool held;
        uint32_t plan;
        bool redo;
    } cases[] = {{false, 64, true}, {true, 64, false}, {true, 0x43, true}, {false, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << " plan " << c.plan);
        fakes_.clear_calls();
        const uint32_t chaser = skater(0, 3, control_computer, 0.0f, 0.0f);
        fakes_.fake_returning(choose_puck_player, chaser);
        set(rdram(), puck, puck_record::holder, c.held ? skater(1, 1, control_computer, 0.0f, 0.0f) : 0u);
        set(rdram(), team_table.at(0), tactics_team::plan_word, c.plan);
        defend(0);
        EXPECT_EQ(get(rdram(), team_table.at(0), tactics_team::plan_word), 64u);
        ASSERT_EQ(fakes_.calls_to(refresh_mark_points).size(), 1u);
        // The mark points are refreshed for the other team: team 0 defends, so the argument is 1.
        EXPECT_EQ(fakes_.calls_to(refresh_mark_points)[0].a0, 1u);
        EXPECT_EQ(fakes_.calls_to(redo_marking).size(), c.redo ? 1u : 0u);
        const auto orders = fakes_.calls_to(give_marking_order);
        ASSERT_EQ(orders.size(), 1u);  // only slot 3 is in play
        EXPECT_EQ(orders[0].a0, chaser);
        EXPECT_EQ(orders[0].a1, 0u);
        // The fake would return the chaser at any time, so a 0 here shows that without a redo no
        // puck player is passed on.
        EXPECT_EQ(orders[0].a2, c.redo ? chaser : 0u);
        if (c.redo) {
            EXPECT_EQ(fakes_.calls_to(choose_puck_player)[0].a0, 0u);
            EXPECT_EQ(fakes_.calls_to(choose_puck_player)[0].a1, 0u);
        }
    }
}

TEST_F(DefendingTeamTest, OnlyComputerSkatersWhoseOrderTimeHasComeTakeAnOrder) {
    man_to_man(true);
    fakes_.fake_returning(choose_puck_player, 0);
    // Comparisons with NaN are false, so a check for "time at or before clock" gives no order,
    // while its rewrite as "skip if time is after clock" would give one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Slot {
        uint8_t control;
        float order_time;
        bool ordered;
    } slots[] = {
        {control_computer, 100.0f, true},  {control_computer, 100.5f, false}, {control_human, 0.0f, false},
        {5, 0.0f, false},                  {control_computer, nan, false},
    };
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t p = skater(1, i, slots[i].control, 0.0f, 0.0f);
        set(rdram(), p, player::order_time, slots[i].order_time);
        set(rdram(), p, player::relay_word, int16_t{9});
        set(rdram(), p, player::behaviour_start, int16_t{0});
    }
    // The order may move the clock on: the order time is read after it.
    fakes_.fake(give_marking_order, [this](uint8_t*, zirera_context*) { set_clock(100.25f); });
    // The fake moves the clock to 100.25 during slot 0's order. That is still before 100.5, so
    // slot 1 does not become due later in the same pass.
    defend(1);
    ASSERT_EQ(fakes_.calls_to(give_marking_order).size(), 1u);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        const uint32_t p = player_at(1, i);
        EXPECT_EQ(get(rdram(), p, player::relay_word), 0);
        EXPECT_EQ(get(rdram(), p, player::behaviour_start), slots[i].ordered ? 1 : 0);
        // Only the ordered slot can be compared this way; slot 4 holds NaN, which never equals
        // itself.
        if (slots[i].ordered) {
            EXPECT_EQ(get(rdram(), p, player::order_time), 100.25f);
        }
    }
    EXPECT_EQ(get(rdram(), player_at(1, 1), player::order_time), 100.5f);
}

} // namespace
} // namespace brelk::test::team_ai_test
