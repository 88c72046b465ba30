// The play-book team's frame and the unit queries: the zone box, the slot of a player, the
// three-skater unit and the order of the frame's steps.
#include <cstdint>
#include <limits>

#include "team_ai_fixture.hpp"

extern "C" {
zirera_func_t func_8004C594, func_8004C7B4, func_8004EBFC, func_8004EEEC;
}

namespace brelk::test::team_ai_frame_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

// Starting bounds of the two searches in func_8004EBFC. A skater is taken only if its depth, or
// its x for the left slot, lies below the bound, so the tests widen or narrow the searches by
// planting other values here.
constexpr uint32_t back_search_bound = 0x800AF9B8;
constexpr uint32_t left_search_bound = 0x800AF9BC;

class TeamAiFrameTest : public TeamAiTest {
protected:
    // The box of x from -5 to 0 and z from 5 to 20.
    uint32_t in_box(float x, float z, uint32_t flip, uint32_t mirror) {
        // The point takes the first 12 bytes of the scratch area, so the box at offset 16 does not
        // overlap it.
        const uint32_t p = scratch, b = scratch + 0x10;
        // The height of 99 lies outside both ranges of the box, so a result of 1 also shows that y
        // plays no part.
        plant_point(p, {x, 99.0f, z});
        plant_box(b, -5, 5, 0, 20);
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, b);
        set_arg(ctx(), 2, flip);
        set_arg(ctx(), 3, mirror);
        func_8004C7B4(rdram(), ctx());
        return result_u32(ctx());
    }
};

// The four edge cases hold one coordinate exactly on a bound and expect 0. The flip negates x and
// z: (3, -10) becomes (-3, 10), which lies within -5..0 and 5..20. With the mirror as well, the x
// range turns into 0..5 and -3 falls outside. The mirror alone lets x = 3 in.
TEST_F(TeamAiFrameTest, ZoneBoxIsStrictAndFlipsAndMirrors) {
    struct Case {
        const char* what;
        float x, z;
        uint32_t flip, mirror, inside;
    } cases[] = {
        {"inside", -2.0f, 10.0f, 0, 0, 1},
        {"on x_min", -5.0f, 10.0f, 0, 0, 0},
        {"on x_max", 0.0f, 10.0f, 0, 0, 0},
        {"on z_min", -2.0f, 5.0f, 0, 0, 0},
        {"on z_max", -2.0f, 20.0f, 0, 0, 0},
        {"world point taken into team 1's frame", 3.0f, -10.0f, 1, 0, 1},
        {"flipped and the box mirrored to 0..5", 3.0f, -10.0f, 1, 1, 0},
        {"mirrored box holds positive x", 3.0f, 10.0f, 0, 1, 1},
        {"a NaN point is outside", std::numeric_limits<float>::quiet_NaN(), 10.0f, 0, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(in_box(c.x, c.z, c.flip, c.mirror), c.inside) << c.what;
}

// Slots 2 and 3 hold the same player, and the lower one has to win. Only the player is passed, so
// the routine must find the team from it. A player in no slot gives -1, which is why the result is
// read as signed.
TEST_F(TeamAiFrameTest, SlotOfAPlayerIsTheFirstSlotHoldingIt) {
    fill_slot(1, 2, player(1, 4));
    fill_slot(1, 3, player(1, 4));
    set_arg(ctx(), 0, player(1, 4));
    func_8004C594(rdram(), ctx());
    EXPECT_EQ(result_s32(ctx()), 2);
    set_arg(ctx(), 0, player(1, 0));
    func_8004C594(rdram(), ctx());
    EXPECT_EQ(result_s32(ctx()), -1);
}

class ThreeSkaterUnitTest : public TeamAiFrameTest {
protected:
    ThreeSkaterUnitTest() {
        set_three_skater_mode(true);
        // At 1000 both bounds lie far above every prediction the first test plants, so they
        // exclude nobody there.
        plant_game_value(back_search_bound, 1000.0f);
        plant_game_value(left_search_bound, 1000.0f);
        // The marker is neither 0 nor a player of the fixture, so a slot the routine emptied can
        // be told from one it never wrote.
        for (uint32_t k = 0; k < 5; ++k) fill_slot(0, k, 0x80123450u);
        // Skaters 3 and 4 are taken out of play, which leaves 0 to 2 as the candidates.
        for (uint32_t i = 3; i < 5; ++i) set_control(player(0, i), players::control_none);
    }
    void fill() {
        set_arg(ctx(), 0, 0);
        func_8004EBFC(rdram(), ctx());
    }
};

// In the first row the depths are 5, -20 and 30, so skater 1 goes back into slot 4. Of the
// remaining x values 10 and 20 the smaller puts skater 0 into slot 0, and skater 2 gets slot 2. In
// the third row skater 1 is human and barred from the back, so skater 0 with depth 5 goes there,
// and skater 1 then wins the left slot with x = -5. In the last row skater 2, with control 5, gets
// no slot.
TEST_F(ThreeSkaterUnitTest, FillsBackLeftAndTheOtherFromPredictions) {
    struct Case {
        const char* what;
        uint8_t control0, control1, control2;
        Point3 p0, p1, p2;  // x, -, z of the predictions
        int back, left, other;  // skater index, -1 for an empty slot
    } cases[] = {
        {"farthest back, smallest x, the rest", 2, 2, 2, {10, 0, 5}, {-5, 0, -20}, {20, 0, 30}, 1, 0, 2},
        {"first of equal depths wins", 2, 2, 2, {10, 0, -20}, {-5, 0, -20}, {20, 0, 30}, 0, 1, 2},
        {"a human never goes back but fills a forward slot", 2, 1, 2, {10, 0, 5}, {-5, 0, -20}, {20, 0, 30}, 0, 1, 2},
        {"no computer skater: back empty, left from all", 1, 1, 5, {10, 0, 5}, {-5, 0, -20}, {20, 0, 30}, -1, 1, 0},
    };
    for (const auto& c : cases) {
        set_control(player(0, 0), c.control0);
        set_control(player(0, 1), c.control1);
        set_control(player(0, 2), c.control2);
        predict(0, 0, c.p0.x, c.p0.z);
        predict(0, 1, c.p1.x, c.p1.z);
        predict(0, 2, c.p2.x, c.p2.z);
        fill();
        // An expected index of -1 stands for the 0 that an empty slot holds.
        const auto who = [&](int i) { return i < 0 ? 0u : player(0, static_cast<uint32_t>(i)); };
        EXPECT_EQ(slot_player(0, 4), who(c.back)) << c.what;
        EXPECT_EQ(slot_player(0, 0), who(c.left)) << c.what;
        EXPECT_EQ(slot_player(0, 2), who(c.other)) << c.what;
        // A three-skater unit uses slots 0, 2 and 4, so the routine must clear the other two.
        EXPECT_EQ(slot_player(0, 1), 0u) << c.what;
        EXPECT_EQ(slot_player(0, 3), 0u) << c.what;
    }
}

TEST_F(ThreeSkaterUnitTest, OnlyBelowTheBoundsAndOnlyInTheMode) {
    // The lowest depth is -20 and the smallest x is -5. Neither is below its bound of -30 or -10,
    // so the back and left slots end up empty, while slot 2 is filled without regard to a bound.
    plant_game_value(back_search_bound, -30.0f);
    plant_game_value(left_search_bound, -10.0f);
    predict(0, 0, 10.0f, 5.0f);
    predict(0, 1, -5.0f, -20.0f);
    predict(0, 2, 20.0f, 30.0f);
    fill();
    EXPECT_EQ(slot_player(0, 4), 0u);
    EXPECT_EQ(slot_player(0, 0), 0u);
    EXPECT_EQ(slot_player(0, 2), player(0, 2));

    // Outside the mode the routine must leave the unit alone, so the marker put back into slot 4
    // has to survive the call.
    set_three_skater_mode(false);
    fill_slot(0, 4, 0x80123450u);
    fill();
    EXPECT_EQ(slot_player(0, 4), 0x80123450u);
}

class PlaybookFrameTest : public TeamAiTest {
protected:
    // The steps of the frame are replaced by fakes that record their calls, so these tests see
    // only which steps func_8004EEEC runs, in what order and with what arguments. The chooser
    // returns 0, meaning no focus player, unless a test overrides it. Slot 7 is no player's slot,
    // so an unchanged value is easy to recognise.
    PlaybookFrameTest() {
        fakes_.fake(simulation::predict_team);
        fakes_.fake(fill_three_skater_unit);
        fakes_.fake(playbook_tactic);
        fakes_.fake(position_three_skater);
        fakes_.fake_returning(simulation::choose_puck_player, 0);
        set(rdram(), match_flow::game_clock, 50.0f);
        set(rdram(), team(1), players::team::puck_player_slot, 7);
    }
    void run(uint32_t t) {
        set_arg(ctx(), 0, t);
        func_8004EEEC(rdram(), ctx());
    }
};

TEST_F(PlaybookFrameTest, PlaybookModePredictsBothTeamsInItsFrameThenRunsTheTactic) {
    puck_at(0.0f, 0.0f);
    fill_slot(1, 4, player(1, 3));
    fakes_.fake_returning(simulation::choose_puck_player, player(1, 2));
    run(1);
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{simulation::predict_team, simulation::predict_team, fill_three_skater_unit,
                                                          simulation::choose_puck_player, playbook_tactic}));
    // The running team is predicted first and its opponent second. The third argument names the
    // running team in both calls, because the predictions of both sides must lie in the same
    // frame.
    const auto predictions = fakes_.calls_to(simulation::predict_team);
    EXPECT_EQ(predictions[0].a0, 1u);
    EXPECT_EQ(predictions[1].a0, 0u);
    for (const auto& c : predictions) {
        EXPECT_EQ(c.a1, 0x3D888889u);
        EXPECT_EQ(c.a2, 1u);
    }
    // The player in unit slot 4 is handed to the chooser as its second argument.
    EXPECT_EQ(fakes_.calls_to(simulation::choose_puck_player)[0].a1, player(1, 3));
    EXPECT_EQ(get(rdram(), focus_player), player(1, 2));
    // The number stored is the chosen player's own slot, 2. It is not a unit slot: that player was
    // put into none.
    EXPECT_EQ(get(rdram(), team(1), players::team::puck_player_slot), 2);
    EXPECT_EQ(fakes_.calls_to(playbook_tactic)[0].a0, 1u);
}

// A held puck leaves one prediction and no refill of the unit. Of team 1's skaters, 0 is human and
// 1 is due only at 50.5, after the clock's 50, so both are passed over. Skater 2 is due at exactly
// 50, and skater 3's NaN also counts as due.
TEST_F(PlaybookFrameTest, ThreeSkaterModeWithAHeldPuckKeepsTheUnitAndPositionsEveryDueComputerSkater) {
    set_three_skater_mode(true);
    puck_at(0.0f, 0.0f, player(0, 1));
    set(rdram(), focus_player, 0x80123450u);
    set_control(player(1, 0), players::control_human);
    set(rdram(), player(1, 1), ai_player::ai_time, 50.5f);  // pushed into the future
    set(rdram(), player(1, 2), ai_player::ai_time, 50.0f);  // due exactly now
    set(rdram(), player(1, 3), ai_player::ai_time, std::numeric_limits<float>::quiet_NaN());
    run(1);
    EXPECT_EQ(fakes_.calls_to(simulation::predict_team).size(), 1u);
    EXPECT_TRUE(fakes_.calls_to(fill_three_skater_unit).empty());
    EXPECT_EQ(fakes_.calls_to(simulation::choose_puck_player).size(), 1u);
    EXPECT_TRUE(fakes_.calls_to(playbook_tactic).empty());
    // The focus player is written even when the chooser finds nobody, so the stale marker does not
    // last into the next frame.
    EXPECT_EQ(get(rdram(), focus_player), 0u);
    EXPECT_EQ(get(rdram(), team(1), players::team::puck_player_slot), 7) << "no focus keeps the puck player";
    EXPECT_EQ(get(rdram(), team(1), team_ai::play_mask), mask_always);
    std::vector<uint32_t> positioned;
    for (const auto& c : fakes_.calls_to(position_three_skater)) positioned.push_back(c.a0);
    EXPECT_EQ(positioned, (std::vector<uint32_t>{player(1, 2), player(1, 3), player(1, 4)}));
    // Each positioned skater has its behaviour restarted and its time set to the clock, which also
    // replaces skater 3's NaN with a usable time.
    for (uint32_t i : {2u, 3u, 4u}) {
        EXPECT_EQ(get(rdram(), player(1, i), ai_player::behaviour_restart), 1);
        EXPECT_EQ(get(rdram(), player(1, i), ai_player::ai_time), 50.0f);
    }
    EXPECT_EQ(get(rdram(), player(1, 1), ai_player::ai_time), 50.5f);
}

// The refill has to follow the prediction, because the unit is filled from the predicted
// positions. Only the first two calls are checked here.
TEST_F(PlaybookFrameTest, ThreeSkaterModeRefillsTheUnitOnALoosePuck) {
    set_three_skater_mode(true);
    puck_at(0.0f, 0.0f);
    run(0);
    EXPECT_EQ(fakes_.call_order()[0], simulation::predict_team);
    EXPECT_EQ(fakes_.call_order()[1], fill_three_skater_unit);
    EXPECT_EQ(fakes_.calls_to(simulation::predict_team)[0].a2, 0u);
}

} // namespace
} // namespace brelk::test::team_ai_frame_test
