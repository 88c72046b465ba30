// Man-to-man defence: marking points, the choice of markers and the orders of the computer
// skaters.
#include <cmath>
#include <cstdint>

#include "computer_skater_fixture.hpp"

extern "C" {
// Called directly, with arguments placed in the register context, so each test runs one routine
// for real while the routines it calls can be swapped for fakes.
zirera_func_t func_80027910, func_80027B74, func_80027FC0, func_800280B8, func_800282BC;
}

namespace brelk::test::man_to_man_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Game data of the marking, planted with test values.
constexpr uint32_t chase_threshold_base = 0x800ACAD0;
// Refreshing every marking point passes this as the lead; planted as 0.25 and expected back as the
// second argument of each call.
constexpr uint32_t mark_lead_time = 0x800ACAD4;
// Where the search for the smallest time starts. It must exceed each time a test can produce, or
// no candidate would be picked.
constexpr uint32_t initial_best_time = 0x800ACAD8;
// Planted from a double literal, like the time scale, the bias and the longest lead; the other
// constants are planted from float literals. Keep the f suffixes as they are when changing a
// value.
constexpr uint32_t least_chase_speed = 0x800ACAC0;
constexpr uint32_t chase_time_scale = 0x800ACAC8;
// Factor on the time of the skater that marked this opponent before: at 0.5, a time of 15 competes
// as 7.5.
constexpr uint32_t continuity_bias = 0x800ACAE0;
constexpr uint32_t longest_lead = 0x800ACAE8;

// Exact comparison, fit for planted values that are copied or simply zeroed; the computed marking
// points are compared with EXPECT_FLOAT_EQ instead.
void expect_point(Vec3 v, Vec3 expected) {
    EXPECT_EQ(v.x, expected.x);
    EXPECT_EQ(v.y, expected.y);
    EXPECT_EQ(v.z, expected.z);
}

class ManToManTest : public ComputerSkaterTest {
protected:
    // The full step of 25 already includes this 5, so changing it moves the expected points that
    // use the full step.
    static constexpr float marking_extra = 5.0f;  // R = 25
    static constexpr float deep_shift = 3.0f;
    // The two net records sit 0x100 apart at the start of the scratch area; the output vector of
    // marking() lies at +0x1000, clear of both.
    static constexpr uint32_t nets = scratch;     // team 0's net at z = -90, team 1's at +90

    ManToManTest() {
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t net_record = nets + 0x100 * t;
            write_f32(rdram(), net_record + net::front_point, 0.0f);
            write_f32(rdram(), net_record + net::front_point + 8, t == 0 ? -goal_line : goal_line);
            set(rdram(), team_table.at(t), team::net, net_record);
        }
        // The per-player tables answer by the table asked for.
        const uint32_t base = get(rdram(), tuning_record);
        // The second argument is a table's address, so subtracting the tuning record's base gives
        // the table's offset. The base is captured once, here; moving the tuning record afterwards
        // would send every lookup to the default of 4.
        fakes_.fake(tuning_value, [base](uint8_t*, zirera_context* c) {
            const uint32_t table = arg_u32(c, 1) - base;
            set_float_result(c, table == tuning::marking_distance ? marking_extra
                                : table == tuning::deep_marking_shift ? deep_shift
                                : 4.0f);
        });
        // The predicted position is the skater's position.
        fakes_.fake(predict_position, [](uint8_t* r, zirera_context* c) {
            // The routine is handed the address of the body inside the player record; taking the
            // offset off recovers the record itself.
            const uint32_t p = arg_u32(c, 0) - player::body;
            // The height of 7 is deliberate: the marking tests expect y = 0, which shows that the
            // predicted height is not carried into the point. The lead is ignored here, so it
            // cannot shift the result.
            write_vec3(r, arg_u32(c, 2), {get(r, p, player::x), 7.0f, get(r, p, player::z)});
        });
        // Far above the distances that serve as times in the marking tests, so the first free
        // candidate beats it.
        plant_game_value(initial_best_time, 1000.0f);
        plant_game_value(continuity_bias, 0.5);
        plant_game_value(longest_lead, 2.0);
        plant_game_value(mark_lead_time, 0.25f);
    }
    // The lead travels as raw float bits in an integer argument, and the result comes back through
    // the pointer in the third.
    Vec3 marking(uint32_t b, float lead) {
        const uint32_t out = scratch + 0x1000;
        set_arg(ctx(), 0, b);
        set_arg(ctx(), 1, float_to_bits(lead));
        set_arg(ctx(), 2, out);
        func_80027B74(rdram(), ctx());
        return vec3(out);
    }
    // A skater's role is its position in its team's list, so storing its address in entry k gives
    // it role k.
    void role(uint32_t team, uint32_t k, uint32_t p) {
        write_u32(rdram(), team_table.at(team) + team::role_list + team::role_entry_size * k, p);
    }
};

// With the net at 90, a skater at z = 50 is 40 away; half of that, 20, is less than R, giving 70,
// and the deep shift of 3 makes 73. From 80 the same sum gives 85 + 3 = 88, held at 85. For team 1
// both x and z change sign, which is why its role 0 lands at x = +5.
TEST_F(ManToManTest, TheMarkingPointStepsTowardTheNetAndKeepsToTheRolesSide) {
    struct Case {
        const char* what;
        uint32_t team;
        int role;  // -1 none
        float x, z;
        Vec3 expected;
    } cases[] = {
        {"far: R toward the net, not yet deep", 0, -1, 0.0f, 0.0f, {0.0f, 0.0f, 25.0f}},
        {"near: half the way, then deep", 0, -1, 0.0f, 50.0f, {0.0f, 0.0f, 73.0f}},
        {"beyond gl - 5: clamped", 0, -1, 0.0f, 80.0f, {0.0f, 0.0f, 85.0f}},
        {"role 4 held at zl + 5", 0, 4, 0.0f, 50.0f, {0.0f, 0.0f, 35.0f}},
        {"role 0 kept up-ice and left", 0, 0, 0.0f, 0.0f, {-5.0f, 0.0f, 45.0f}},
        {"role 2 kept up-ice and right", 0, 2, 0.0f, 0.0f, {5.0f, 0.0f, 45.0f}},
        {"role 1 unclamped", 0, 1, 0.0f, 0.0f, {0.0f, 0.0f, 25.0f}},
        {"team 1 in its own frame", 1, -1, 0.0f, -50.0f, {0.0f, 0.0f, -73.0f}},
        {"team 1 role 0 keeps to its own left", 1, 0, 0.0f, 0.0f, {5.0f, 0.0f, -45.0f}},
        {"team 1 clamped at the other end", 1, -1, 0.0f, -80.0f, {0.0f, 0.0f, -85.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reuses slot 1 of its team, so an entry left by the previous case would still
        // name this skater and give it a second role.
        for (uint32_t k = 0; k < 5; ++k) role(c.team, k, 0);
        const uint32_t b = skater(c.team, 1, control_computer, c.x, c.z);
        if (c.role >= 0) role(c.team, static_cast<uint32_t>(c.role), b);
        const Vec3 v = marking(b, 0.25f);
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_FLOAT_EQ(v.z, c.expected.z);
    }
}

// Slots 0 and 2 are refreshed, under computer and human control alike, while control value 5 is
// passed over. The output entry follows the skater's slot, not the number of calls so far: the
// second call writes entry 2.
TEST_F(ManToManTest, TheMarkingPointsOfEverySkaterInPlayAreRefreshed) {
    skater(1, 0, control_computer, 0.0f, 0.0f);
    skater(1, 2, control_human, 0.0f, 0.0f);
    skater(1, 3, 5, 0.0f, 0.0f);
    fakes_.fake(marking_point);
    set_arg(ctx(), 0, 1);
    func_80027FC0(rdram(), ctx());
    const auto calls = fakes_.calls_to(marking_point);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a0, player_at(1, 0));
    EXPECT_EQ(calls[0].a1, float_to_bits(0.25f));
    EXPECT_EQ(calls[0].a2, mark_points.at(0));
    EXPECT_EQ(calls[1].a0, player_at(1, 2));
    EXPECT_EQ(calls[1].a2, mark_points.at(2));
}

// Marking with the time to reach a point taken as the distance to it, and the points left as
// planted.
class MarkingTest : public ManToManTest {
protected:
    // With marking_point reduced to a recorder, a refresh during the choice cannot overwrite the
    // planted points.
    MarkingTest() {
        fakes_.fake(marking_point);
        fakes_.fake(time_to_reach, [](uint8_t* r, zirera_context* c) {
            const uint32_t p = arg_u32(c, 0);
            const Vec3 t = read_vec3(r, arg_u32(c, 1));
            set_float_result(c, std::hypot(get(r, p, player::x) - t.x, get(r, p, player::z) - t.z));
        });
    }
    void redo(uint32_t t) {
        set_arg(ctx(), 0, t);
        func_800282BC(rdram(), ctx());
    }
};

// Own skater i is 1 away from point i and at least 9 from the others, so equal slots pair up. With
// 3 own against 2 opponents, slots 0 and 1 mark and slot 2 gets behaviour 3. The planted behaviour
// 9 must vanish from each slot, so the 0 of the rest is really written.
TEST_F(MarkingTest, EachOpponentGetsTheNearestFreeSkaterAndTheFirstUnmarkedChases) {
    struct Case {
        uint32_t own, opponents;
        int chaser;  // own slot given behaviour 3, -1 none
    } cases[] = {{2, 3, 2}, {3, 2, 2}, {5, 5, -1}, {4, 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own << " own against " << c.opponents);
        for (uint32_t i = 0; i < 5; ++i) {
            // Own skater i stands at z = -10 i, opponent i's point at z = -10 i + 1.
            skater(0, i, i < c.own ? control_computer : 0, 0.0f, -10.0f * i);
            set(rdram(), player_at(0, i), tactics_player::marked_slot, int16_t{-1});
            skater(1, i, i < c.opponents ? control_computer : 0, 0.0f, 0.0f);
            plant_vec3(mark_points.at(i), {0.0f, 0.0f, -10.0f * i + 1.0f});
            set(rdram(), player_at(0, i), player::behaviour, int16_t{9});
        }
        redo(0);
        for (uint32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << "slot " << i);
            const bool marks = i < c.own && i < c.opponents;
            EXPECT_EQ(get(rdram(), player_at(0, i), player::marked), marks ? player_at(1, i) : 0u);
            EXPECT_EQ(u32(marker_by_slot.at(i)), marks ? player_at(1, i) : 0u);
            EXPECT_EQ(get(rdram(), player_at(0, i), player::behaviour), static_cast<int>(i) == c.chaser ? 3 : 0);
        }
    }
}

TEST_F(MarkingTest, AFormerMarkerWinsWithHalfItsTimeAndTheLeadIsCapped) {
    // Opponent slot 2's point lies 10 from own slot 0 and 15 from own slot 1, which marked slot 2.
    skater(0, 0, control_computer, 0.0f, 10.0f);
    skater(0, 1, control_computer, 0.0f, -15.0f);
    set(rdram(), player_at(0, 0), tactics_player::marked_slot, int16_t{-1});
    set(rdram(), player_at(0, 1), tactics_player::marked_slot, int16_t{2});
    const uint32_t b = skater(1, 2, control_computer, 0.0f, 0.0f);
    plant_vec3(mark_points.at(2), {0.0f, 0.0f, 0.0f});
    // Zero means the own skater of that slot is still free to mark.
    for (uint32_t i = 0; i < 5; ++i) write_u32(rdram(), marker_by_slot.at(i), 0);
    set_arg(ctx(), 0, b);
    set_arg(ctx(), 1, 0);
    func_800280B8(rdram(), ctx());
    EXPECT_EQ(get(rdram(), player_at(0, 1), player::marked), b);
    EXPECT_EQ(u32(marker_by_slot.at(1)), b);
    const auto again = fakes_.calls_to(marking_point);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].a0, b);
    // The refresh after the choice uses the marker's time as its lead, so the point suits the
    // moment the marker can arrive.
    EXPECT_EQ(bits_to_float(again[0].a1), 2.0f);  // 15 s capped at the longest lead
    EXPECT_EQ(again[0].a2, mark_points.at(2));
    // A taken slot makes its skater no candidate.
    fakes_.clear_calls();
    set(rdram(), player_at(0, 1), player::marked, 0u);
    // Any nonzero entry counts as taken; 1 is no skater's address.
    write_u32(rdram(), marker_by_slot.at(0), 1);
    write_u32(rdram(), marker_by_slot.at(1), 1);
    func_800280B8(rdram(), ctx());
    EXPECT_TRUE(fakes_.calls_to(marking_point).empty());
    EXPECT_EQ(get(rdram(), player_at(0, 1), player::marked), 0u);
}

class OrderTest : public ManToManTest {
protected:
    OrderTest() {
        plant_game_value(least_chase_speed, 1.0);
        plant_game_value(chase_time_scale, 2.0);
        plant_game_value(chase_threshold_base, 1.0f);
        // A holder whose possession began at 99 has thus held the puck for one second, the 1 in
        // the threshold sum.
        set_clock(100.0f);
    }
    // The chosen skater is passed by address, with 0 for nobody; the team comes from the record,
    // so the helper serves both sides.
    void order(uint32_t p, uint32_t chosen) {
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, get(rdram(), p, player::team));
        set_arg(ctx(), 2, chosen);
        func_80027910(rdram(), ctx());
    }
};

TEST_F(OrderTest, TheChosenChasesAndAnUnmarkedIdleSkaterHoldsBeforeItsGoal) {
    for (uint32_t team = 0; team < 2; ++team) {
        SCOPED_TRACE(testing::Message() << "team " << team);
        const uint32_t p = skater(team, 0, control_computer, 0.0f, 0.0f);
        // Nonzero values in both vectors tell the two effects apart: the chase clears the goal
        // velocity but leaves the goal point alone.
        plant_vec3(p + player::goal_velocity, {1.0f, 1.0f, 1.0f});
        plant_vec3(p + player::goal_a, {3.0f, 3.0f, 3.0f});
        set(rdram(), p, player::marked, player_at(1 - team, 1));
        set(rdram(), p, player::behaviour, int16_t{0});
        // Being chosen outranks having a man to mark, which is why a marked opponent is planted
        // first.
        order(p, p);
        EXPECT_EQ(get(rdram(), p, player::behaviour), 3);
        expect_point(vec3(p + player::goal_velocity), {0.0f, 0.0f, 0.0f});
        expect_point(vec3(p + player::goal_a), {3.0f, 3.0f, 3.0f});

        set(rdram(), p, player::marked, 0u);
        order(p, 0);
        // 15 in front of the team's own goal line: with the line at 90, -75 for team 0 and 75 for
        // team 1.
        const float z = team == 0 ? 15.0f - goal_line : goal_line - 15.0f;
        EXPECT_EQ(get(rdram(), p, player::behaviour), 3);  // a running chase is kept
        set(rdram(), p, player::behaviour, int16_t{0});
        order(p, 0);
        EXPECT_EQ(get(rdram(), p, player::behaviour), 7);
        expect_point(vec3(p + player::goal_a), {0.0f, 0.0f, z});
        expect_point(vec3(p + player::goal_b), {0.0f, 0.0f, z});
    }
}

// The comparison is strict, so a speed of exactly 1.5 does not start a chase, and a slow man
// without the puck does not either. The goal points and the marked slot are written in each case,
// the chase included.
TEST_F(OrderTest, AMarkerGoesToTheMarkingPointAndChasesASlowHolder) {
    // Threshold: (100 - 99) * 2 / 4 + 1 = 1.5 (the tables answer 4).
    struct Case {
        bool holds;
        float speed;
        int16_t behaviour;
    } cases[] = {{false, 0.0f, 7}, {true, 1.4f, 3}, {true, 1.5f, 7}, {true, 3.0f, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "holds " << c.holds << " speed " << c.speed);
        const uint32_t p = skater(0, 1, control_computer, 0.0f, 0.0f);
        const uint32_t m = skater(1, 3, control_computer, 0.0f, 0.0f);
        set(rdram(), m, player::possession_time, 99.0f);
        set(rdram(), m, player::speed, c.speed);
        set(rdram(), puck, puck_record::holder, c.holds ? m : 0u);
        set(rdram(), p, player::marked, m);
        plant_vec3(mark_points.at(3), {4.0f, 0.0f, -20.0f});
        order(p, 0);
        EXPECT_EQ(get(rdram(), p, player::behaviour), c.behaviour);
        EXPECT_EQ(get(rdram(), p, tactics_player::marked_slot), 3);
        expect_point(vec3(p + player::goal_a), {4.0f, 0.0f, -20.0f});
        expect_point(vec3(p + player::goal_b), {4.0f, 0.0f, -20.0f});
    }
}

} // namespace
} // namespace brelk::test::man_to_man_test
