// Skater predictions, separation tables, the time to the puck and the choice of a team's puck
// player.
#include <cmath>
#include <cstdint>
#include <map>
#include <random>

#include "computer_skater_fixture.hpp"

extern "C" {
// Runs four routines on planted guest memory, with arguments and results passing through the
// register context. Two fixtures set up skaters and the puck; fakes stand in for the helpers,
// either recording their arguments or supplying chosen times. The prediction and separation tests
// then read the tables left in guest memory, while the puck player tests compare the returned
// address, with 0 meaning no skater.
zirera_func_t func_8002CE10, func_8002D084, func_8002E5C8, func_8002F488;
}

namespace brelk::test::skater_predictions_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

class PredictionTest : public ComputerSkaterTest {
protected:
    // The look-ahead travels as raw float bits because argument 1 is an integer slot; passing the
    // float itself would convert 0.4 to 0.
    void predict(uint32_t team, float ahead, uint32_t mirror) {
        set_arg(ctx(), 0, team);
        set_arg(ctx(), 1, float_to_bits(ahead));
        set_arg(ctx(), 2, mirror);
        func_8002CE10(rdram(), ctx());
    }
    // Entries lie in one array per team, so slot 2 starts two entry sizes past the team's base
    // address.
    static uint32_t entry(uint32_t team, uint32_t slot) { return skater_predictions.at(team) + prediction_size * slot; }
};

// Home is toward -z for team 0 and toward +z for team 1. A holder of the predicted team with
// velocity in that direction cuts 0.4 to 0.1; dividing by four only changes the exponent, so the
// exact float comparison holds.
TEST_F(PredictionTest, AnOwnHolderSkatingHomeQuartersTheLookAhead) {
    struct Case {
        int holder_team;  // -1 no holder
        float holder_vz;
        uint32_t team;
        float expected;
    } cases[] = {
        {-1, 0.0f, 0, 0.4f},  {0, -1.0f, 0, 0.1f}, {0, 1.0f, 0, 0.4f},
        {1, 1.0f, 1, 0.1f},   {1, -1.0f, 1, 0.4f},  // team 1 skates home toward +z
        {1, 1.0f, 0, 0.4f},   // the other team's holder changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "holder team " << c.holder_team << " vz " << c.holder_vz << " team " << c.team);
        // The fixture lives through all the cases, so without clearing, the count of five calls
        // would include those of earlier cases.
        fakes_.clear_calls();
        fakes_.fake(predict_position);
        for (uint32_t s = 0; s < 5; ++s) skater(c.team, s, control_computer, 0.0f, 0.0f);
        set(rdram(), puck, puck_record::holder, 0u);
        if (c.holder_team >= 0) {
            // The holder takes slot 2 of its own team. When that is the predicted team it replaces
            // the skater just placed there, so there are still five skaters to predict.
            const uint32_t h = skater(static_cast<uint32_t>(c.holder_team), 2, control_computer, 0.0f, 0.0f);
            set(rdram(), h, player::velocity_z, c.holder_vz);
            set(rdram(), puck, puck_record::holder, h);
        }
        predict(c.team, 0.4f, 0);
        const auto calls = fakes_.calls_to(predict_position);
        ASSERT_EQ(calls.size(), 5u);
        for (uint32_t s = 0; s < 5; ++s) {
            EXPECT_EQ(calls[s].a0, player_at(c.team, s) + player::body);
            EXPECT_EQ(bits_to_float(calls[s].a1), c.expected);
            // The third argument is the table entry to fill, which ties each slot's skater to the
            // same slot's prediction.
            EXPECT_EQ(calls[s].a2, entry(c.team, s));
        }
    }
}

// A look-ahead of 0 makes the prediction the present position, so the mirror flag alone accounts
// for (10, 40) becoming (-10, -40).
TEST_F(PredictionTest, MirroringAndStaleEntriesPulledInside) {
    skater(1, 0, control_computer, 10.0f, 40.0f);
    // Slot 1 is set aside: its old entry stays, but beyond the boards it is brought back to the
    // contact of the path from where the skater is now.
    const uint32_t boxed = skater(1, 1, control_boxed, 5.0f, 80.0f);
    // z = 150 lies beyond the end boards. No new prediction replaces it, so the 100 expected below
    // can only come from the pull back inside.
    plant_vec3(entry(1, 1), {0.0f, 0.0f, 150.0f});
    // Slot 2 is empty: its entry stays as it was, being inside.
    plant_vec3(entry(1, 2), {1.0f, 2.0f, 3.0f});
    predict(1, 0.0f, 1);
    EXPECT_EQ(vec3(entry(1, 0)).x, -10.0f);
    EXPECT_EQ(vec3(entry(1, 0)).y, 0.0f);
    EXPECT_EQ(vec3(entry(1, 0)).z, -40.0f);
    EXPECT_EQ(vec3(entry(1, 1)).z, 100.0f);
    // One push proves that slots 0 and 2, both inside, cost no board query; its second argument is
    // the boxed skater's present place, the start of the path.
    const auto pushes = fakes_.calls_to(push_off_boards);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].a1, boxed + player::body_position);
    EXPECT_EQ(vec3(entry(1, 2)).y, 2.0f);
    // Team 0's entries are not touched.
    EXPECT_EQ(vec3(entry(0, 0)).x, 0.0f);
}

TEST_F(PredictionTest, SeparationTablesMatchTheGeometry) {
    // A fixed seed repeats the same 20 layouts in every run, so a failing round can be reproduced
    // from its traced number.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> xs(-35.0f, 35.0f), zs(-95.0f, 95.0f);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The index shifts with slot, team and round, so each kind of control visits different
        // slots. In round 0, team 0 starts with a human and team 1 with a computer.
        const uint8_t controls[] = {control_human, control_computer, control_computer, control_none, control_boxed, control_goalie};
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t k = 0; k < 6; ++k) skater(t, k, controls[(k + 2 * t + round) % 6], xs(random), zs(random));
        // Twenty rounds of round % 2 and round % 5 visit each of the ten team and slot pairs
        // twice. The control is forced to computer afterwards because the rotation may have left
        // the slot empty or boxed.
        const uint32_t p = player(round % 2, round % 5);
        set(rdram(), p, player::control, control_computer);
        // The 0x58 bytes hold eleven pairs of distance and angle. -7 can be neither a distance nor
        // an angle between -pi and pi, so an entry still holding it was not written.
        for (uint32_t a = 0; a < 0x58; a += 4) plant_float(p + player::separation + a, -7.0f);
        set_arg(ctx(), 0, p);
        func_8002E5C8(rdram(), ctx());

        // The last writer of each entry, in the routine's order; the goal-line entry is last.
        std::map<uint32_t, std::pair<float, float>> expected;
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t k = 0; k < 6; ++k) {
                const uint32_t q = player(t, k);
                const uint8_t c = get(rdram(), q, player::control);
                // Goalies are measured like other skaters; just the skater itself, empty slots and
                // boxed players are left out.
                if (q == p || c == control_none || c == control_boxed) continue;
                const float dx = get(rdram(), q, player::x) - get(rdram(), p, player::x);
                const float dz = get(rdram(), q, player::z) - get(rdram(), p, player::z);
                // The team stride of 0x28 holds five pairs, yet six slots are written. Slot 5 of
                // team 0 therefore lands on 0x24C, the entry of team 1's slot 0, and the map keeps
                // the later value as the routine does. Angles run from +z toward +x, so dx = 1, dz
                // = 0 gives pi / 2.
                expected[p + 0x224 + 0x28 * t + 8 * k] = {std::sqrt(dx * dx + dz * dz), std::atan2(dx, dz)};
            }
        }
        const float pz = get(rdram(), p, player::z);
        // The goal-line target is the point with x = 0 on the line of the skater's own half, so
        // its x offset is simply minus the skater's x.
        const float gx = -get(rdram(), p, player::x);
        const float gz = (pz >= 0.0f ? goal_line : -goal_line) - pz;
        // 0x274 is also where slot 5 of team 1 lands, so this assignment has to come after the
        // loops to replace that value.
        expected[p + 0x274] = {std::sqrt(gx * gx + gz * gz), std::atan2(gx, gz)};
        for (uint32_t a = p + 0x224; a < p + 0x27C; a += 8) {
            const auto it = expected.find(a);
            if (it == expected.end()) {
                EXPECT_EQ(f32(a), -7.0f) << "entry +0x" << std::hex << a - p << " keeps its old value";
                continue;
            }
            EXPECT_NEAR(f32(a), it->second.first, 1e-3f) << std::hex << a - p;
            EXPECT_NEAR(f32(a + 4), it->second.second, 1e-4f) << std::hex << a - p;
        }
    }
}

// Below a distance of 8 the time is 0 and the point is the puck itself. Otherwise the puck is led
// by the time, but by at most 0.75 s: a time of 2 moves x from 4 to 4 + 0.75 * 8 = 10, while the
// returned time stays 2.
TEST_F(PredictionTest, TimeToThePuckAndWhereItWillBe) {
    struct Case {
        float distance, time;
        Vec3 puck_at, expected_point;
        float expected_time;
    } cases[] = {
        {7.9f, 1.3f, {4.0f, 0.5f, 6.0f}, {4.0f, 0.0f, 6.0f}, 0.0f},
        {20.0f, 2.0f, {4.0f, 0.5f, 6.0f}, {4.0f + 0.75f * 8.0f, 0.0f, 6.0f - 0.75f * 4.0f}, 2.0f},
        {20.0f, 0.5f, {4.0f, 0.5f, 6.0f}, {8.0f, 0.0f, 4.0f}, 0.5f},
        {20.0f, 2.0f, {36.0f, 0.0f, 6.0f}, {half_width, 0.0f, 3.0f}, 2.0f},  // pulled inside the boards
    };
    const uint32_t p = skater(0, 0, control_computer, 0.0f, 0.0f);
    const uint32_t out = scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << " time " << c.time);
        // The helper has two outputs, the distance through the pointer in argument 3 and the time
        // as the float result, so the fake has to supply both.
        fakes_.fake(time_to_reach, [c](uint8_t* r, zirera_context* x) {
            write_f32(r, arg_u32(x, 3), c.distance);
            set_float_result(x, c.time);
        });
        plant_vec3(puck_position, c.puck_at);
        // The nonzero height and vertical speed make sure that the expected y of 0 comes from
        // flattening the point.
        plant_vec3(puck_velocity, {8.0f, 1.0f, -4.0f});
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, out);
        func_8002D084(rdram(), ctx());
        EXPECT_EQ(float_result(ctx()), c.expected_time);
        EXPECT_FLOAT_EQ(vec3(out).x, c.expected_point.x);
        EXPECT_EQ(vec3(out).y, 0.0f);
        EXPECT_FLOAT_EQ(vec3(out).z, c.expected_point.z);
    }
}

class PuckPlayerTest : public ComputerSkaterTest {
protected:
    PuckPlayerTest() {
        // Times are looked up by skater address at each call, so a test may fill the map after the
        // fixture is built. An address missing from the map would get 0, the best possible time.
        fakes_.fake(time_to_puck, [this](uint8_t*, zirera_context* c) { set_float_result(c, times_[arg_u32(c, 0)]); });
        fakes_.fake(free_to_act, [this](uint8_t*, zirera_context* c) { set_result(c, idle_.count(arg_u32(c, 0)) ? 0u : 1u); });
        set(rdram(), team_table.at(1), team::puck_player_slot, -1);
        // This factor scales the current puck player's time: 3.9 becomes 1.95 and beats a rival's
        // 2.0.
        plant_game_value(0x800ACD90, 0.5);
    }
    uint32_t choose(int16_t team, uint32_t excluded = 0) {
        set_arg(ctx(), 0, static_cast<uint32_t>(team));
        set_arg(ctx(), 1, excluded);
        func_8002F488(rdram(), ctx());
        return result_u32(ctx());
    }
    std::map<uint32_t, float> times_;
    // Being in the map is what marks a skater idle; the stored bool is not looked at.
    std::map<uint32_t, bool> idle_;
};

// The lowest score wins and a tie goes to the lower slot. An idle human at 1.0 scores 6.0, so he
// loses to 5.9 and beats 6.1. An excluded skater scores 100 instead of dropping out, which still
// wins a tie at 100 from the lower slot.
TEST_F(PuckPlayerTest, TheBestTimeWithBonusPenaltyAndExclusion) {
    struct Case {
        const char* name;
        uint8_t controls[5];
        float times[5];
        int idle_slot, excluded_slot, current_slot;
        int expected_slot;  // -1 none
    } cases[] = {
        {"equal times: the lower slot", {2, 2, 2, 0, 0}, {3.0f, 2.0f, 2.0f, 0, 0}, -1, -1, -1, 1},
        {"only humans and computers count", {5, 3, 2, 0, 4}, {0.1f, 0.1f, 9.0f, 0.1f, 0.1f}, -1, -1, -1, 2},
        {"nobody", {0, 3, 5, 4, 0}, {1, 1, 1, 1, 1}, -1, -1, -1, -1},
        {"the excluded scores 100", {2, 2, 0, 0, 0}, {1.0f, 100.0f, 0, 0, 0}, -1, 0, -1, 0},
        {"the excluded loses to 99.9", {2, 2, 0, 0, 0}, {1.0f, 99.9f, 0, 0, 0}, -1, 0, -1, 1},
        {"an idle human pays 5", {1, 2, 0, 0, 0}, {1.0f, 5.9f, 0, 0, 0}, 0, -1, -1, 1},
        {"an idle human within 5", {1, 2, 0, 0, 0}, {1.0f, 6.1f, 0, 0, 0}, 0, -1, -1, 0},
        {"the current puck player is let off half", {2, 2, 0, 0, 0}, {2.0f, 3.9f, 0, 0, 0}, -1, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        times_.clear();
        idle_.clear();
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t q = skater(1, k, c.controls[k], 0.0f, 0.0f);
            times_[q] = c.times[k];
        }
        // An entry is made only for a real slot, since the fake counts any entry as idle whatever
        // its value.
        if (c.idle_slot >= 0) idle_[player(1, static_cast<uint32_t>(c.idle_slot))] = true;
        set(rdram(), team_table.at(1), team::puck_player_slot, c.current_slot);
        const uint32_t excluded = c.excluded_slot >= 0 ? player(1, static_cast<uint32_t>(c.excluded_slot)) : 0;
        EXPECT_EQ(choose(1, excluded), c.expected_slot >= 0 ? player(1, static_cast<uint32_t>(c.expected_slot)) : 0u);
    }
}

TEST_F(PuckPlayerTest, TheTeamsHolderIsTheAnswerTheOthersIsNot) {
    const uint32_t mine = skater(1, 3, control_computer, 0.0f, 0.0f);
    const uint32_t other = skater(0, 1, control_computer, 0.0f, 0.0f);
    times_[skater(1, 0, control_computer, 0.0f, 0.0f)] = 1.0f;
    // The holder is given the slower time, 2.0 against 1.0, so picking him cannot be the outcome
    // of the time comparison.
    times_[mine] = 2.0f;
    set(rdram(), puck, puck_record::holder, mine);
    EXPECT_EQ(choose(1), mine);
    // No time was asked for, so the holder is returned before any skater is scored.
    EXPECT_TRUE(fakes_.calls_to(time_to_puck).empty());
    set(rdram(), puck, puck_record::holder, other);
    EXPECT_EQ(choose(1), player(1, 0));
}

} // namespace
} // namespace brelk::test::skater_predictions_test
