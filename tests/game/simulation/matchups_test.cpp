// Match-ups of role tactics: the evaluation driver, threat ratings, interception times and
// match-up scores.
#include <cmath>
#include <cstdint>
#include <utility>

#include "computer_skater_fixture.hpp"

extern "C" {
// Runs four simulation routines on planted game memory and compares the ratings, times, scores and
// table cells they produce. The fixture plants the constants the routines read and replaces the
// quadratic solver, so expected results follow from numbers chosen here. The driver test swaps the
// rating helpers for canned ones and looks at which cells get filled, while the other three tests
// call the threat, time and score routines directly with tables of cases. Arguments go in through
// the register context and results come back through it. A skater must exist before its prediction
// is planted, because the prediction's address comes from the skater's team and slot.
zirera_func_t func_80028440, func_800287E8, func_80028B08, func_80028DF0;
}

namespace brelk::test::matchups_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Game data of the evaluation, planted with test values.
constexpr uint32_t prediction_lead = 0x800ACB34;
constexpr uint32_t second_threat_share = 0x800ACB00;
constexpr uint32_t attack_zone_threat = 0x800ACB08;
constexpr uint32_t neutral_zone_threat = 0x800ACB0C;
constexpr uint32_t turn_speed = 0x800ACB14;
constexpr uint32_t turn_delay = 0x800ACB18;
constexpr uint32_t still_speed_squared = 0x800ACB20;
constexpr uint32_t still_chase_speed = 0x800ACB28;
constexpr uint32_t chase_acceleration = 0x800ACB2C;
constexpr uint32_t chase_speed = 0x800ACB30;
constexpr uint32_t longest_useful_time = 0x800ACAF0;
constexpr uint32_t late_base_score = 0x800ACAF8;

// Compares exactly, which works because the expected points are small whole numbers that at most
// change sign. A negated zero still equals zero here.
void expect_point(Vec3 v, Vec3 expected) {
    EXPECT_EQ(v.x, expected.x);
    EXPECT_EQ(v.y, expected.y);
    EXPECT_EQ(v.z, expected.z);
}

// Gives each test the same planted constants and a working solver. Helpers write single records
// and cells, so a test that cares about untouched entries has to plant its own sentinels first.
class MatchupTest : public ComputerSkaterTest {
protected:
    MatchupTest() {
        plant_game_value(prediction_lead, 0.5f);
        // Constants written without an f suffix are doubles, and their addresses leave eight bytes
        // before the next constant. Adding the suffix here would plant a value of the wrong width.
        plant_game_value(second_threat_share, 0.5);
        plant_game_value(attack_zone_threat, 2.0f);
        plant_game_value(neutral_zone_threat, 1.5f);
        plant_game_value(turn_speed, 10.0f);
        plant_game_value(turn_delay, 0.5f);
        plant_game_value(still_speed_squared, 0.01);
        plant_game_value(still_chase_speed, 8.0f);
        plant_game_value(chase_acceleration, 2.0f);
        plant_game_value(chase_speed, 4.0f);
        plant_game_value(longest_useful_time, 3.0);
        plant_game_value(late_base_score, 0.1f);
        // The real roots of a t^2 + b t + c, the smaller first.
        fakes_.fake(::brelk::game::graphics::solve_quadratic, [](uint8_t* r, zirera_context* c) {
            // The first two floats arrive in f12 and f14, but the third comes as raw bits in
            // integer register a2, hence the conversion. The two output pointers follow in a3 and
            // on the stack.
            const double a = f12(c), b = f14(c), k = bits_to_float(arg_u32(c, 2));
            const double disc = b * b - 4.0 * a * k;
            if (disc < 0.0) {
                set_result(c, 0);
                return;
            }
            double t1 = (-b - std::sqrt(disc)) / (2.0 * a), t2 = (-b + std::sqrt(disc)) / (2.0 * a);
            // Dividing by a negative a reverses the order of the roots. For a = -7, b = 8, c = 396
            // the first formula gives about 8.1 and the second about -7.0, so they are swapped to
            // keep the smaller first.
            if (t2 < t1) std::swap(t1, t2);
            write_f32(r, arg_u32(c, 3), static_cast<float>(t1));
            write_f32(r, stack_arg(r, c, 4), static_cast<float>(t2));
            set_result(c, 2);
        });
    }
    // Plants where a skater is expected to be, in the frame of its own team. The world position
    // given to skater() is separate and stays as it was.
    void predicted(uint32_t p, float x, float z) {
        const uint32_t e = skater_predictions.at(static_cast<uint32_t>(get(rdram(), p, player::team))) +
                           prediction_size * static_cast<uint32_t>(get(rdram(), p, player::slot));
        plant_vec3(e, {x, 0.0f, z});
    }
    // Puts a player record into entry k of the team's role list. Passing 0 leaves the role empty.
    void role(uint32_t team, uint32_t k, uint32_t p) {
        write_u32(rdram(), team_table.at(team) + team::role_list + team::role_entry_size * k, p);
    }
    // Row j is the defending team's own role and column k the opposing role. Swapping them still
    // reads a valid cell, but the wrong pairing.
    float cell(uint32_t table, uint32_t j, uint32_t k) const { return f32(matchup_cell(table, j, k)); }
};

// Runs the driver once with each team defending, as the puck prediction has to be turned into the
// defending team's frame. The canned helpers return fixed values, so each cell shows whether its
// pair was rated, skipped or left alone.
TEST_F(MatchupTest, TheDriverFillsOccupiedColumnsAndSkipsFallenSkaters) {
    for (uint32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(testing::Message() << "defending team " << t);
        // Drops the calls recorded in the first pass, otherwise the counts of two and four below
        // would fail for team 1.
        fakes_.clear_calls();
        const uint32_t o = 1 - t;
        fakes_.fake(predict_team);
        fakes_.fake(fill_separation);
        fakes_.fake(predict_position, [](uint8_t* r, zirera_context* c) { write_vec3(r, arg_u32(c, 2), {3.0f, 1.0f, 4.0f}); });
        fakes_.fake(threat_rating, [](uint8_t*, zirera_context* c) { set_float_result(c, 0.5f); });
        fakes_.fake(interception_time, [](uint8_t*, zirera_context* c) { set_float_result(c, 2.0f); });
        // The score echoes the time it was given.
        fakes_.fake(matchup_score, [](uint8_t*, zirera_context* c) { set_float_result(c, bits_to_float(arg_u32(c, 2)) + 1.0f); });
        for (uint32_t k = 0; k < 5; ++k) {
            role(t, k, 0);
            role(o, k, 0);
            // The sentinel 9 differs from every value the driver should write (0.5, 2, 3, -1 and
            // 0), so a column that was skipped can be told from one that was reset.
            write_f32(rdram(), role_threat.at(k), 9.0f);
            for (uint32_t j = 0; j < 5; ++j) {
                write_f32(rdram(), matchup_cell(intercept_times, j, k), 9.0f);
                write_f32(rdram(), matchup_cell(matchup_scores, j, k), 9.0f);
            }
        }
        role(o, 0, skater(o, 0, control_computer, 0.0f, 0.0f));
        role(o, 2, skater(o, 1, control_computer, 0.0f, 0.0f));
        role(t, 0, skater(t, 0, control_computer, 0.0f, 0.0f));
        // Own role 1 is occupied, but its skater is down. The driver has to treat it like the
        // empty roles 2 and 4.
        const uint32_t fallen = skater(t, 1, control_computer, 0.0f, 0.0f);
        set(rdram(), fallen, player::action_state, int16_t{40});
        role(t, 1, fallen);
        role(t, 3, skater(t, 2, control_computer, 0.0f, 0.0f));

        set_arg(ctx(), 0, t);
        func_80028DF0(rdram(), ctx());

        // Both teams are predicted with the same lead of 0.5, the defending team first. The last
        // argument is the defending team in both calls.
        const auto predictions = fakes_.calls_to(predict_team);
        ASSERT_EQ(predictions.size(), 2u);
        EXPECT_EQ(predictions[0].a0, t);
        EXPECT_EQ(predictions[1].a0, o);
        for (const auto& call : predictions) {
            EXPECT_EQ(bits_to_float(call.a1), 0.5f);
            EXPECT_EQ(call.a2, t);
        }
        // The helper reports (3, 1, 4) in world coordinates. For team 1 the stored puck is (-3, 1,
        // -4): x and z change sign, the height does not.
        const float sign = t == 0 ? 1.0f : -1.0f;
        expect_point(vec3(predicted_puck), {3.0f * sign, 1.0f, 4.0f * sign});
        for (uint32_t k = 0; k < 5; ++k) {
            const bool occupied = k == 0 || k == 2;
            EXPECT_EQ(f32(role_threat.at(k)), occupied ? 0.5f : 9.0f);
            for (uint32_t j = 0; j < 5; ++j) {
                SCOPED_TRACE(testing::Message() << "own role " << j << " opposing role " << k);
                // Only own roles 0 and 3 hold standing skaters. In an occupied column they get
                // time 2 and score 2 + 1 = 3, while the other rows get -1 for unreachable and 0
                // for no score.
                const bool rated = occupied && (j == 0 || j == 3);
                EXPECT_EQ(cell(intercept_times, j, k), !occupied ? 9.0f : rated ? 2.0f : -1.0f);
                EXPECT_EQ(cell(matchup_scores, j, k), !occupied ? 9.0f : rated ? 3.0f : 0.0f);
            }
        }
        const auto refreshed = fakes_.calls_to(fill_separation);
        // Four refreshes are expected with two opponents and two standing own skaters on the ice.
        // The loop pins only that the fallen skater is never the first argument.
        ASSERT_EQ(refreshed.size(), 4u);
        for (const auto& call : refreshed) EXPECT_NE(call.a0, fallen);
    }
}

// Each case multiplies a zone value by reductions. The odd role off the puck gives 0.7 * 0.5 *
// 0.75 = 0.2625, yet a holder with an odd role keeps the full 1.5. Action 0x2F cuts the value to a
// quarter and 0x30 does not, so the two cases mark the edge of the fallen range. The loose puck
// gives 172 / 215 = 0.8.
TEST_F(MatchupTest, ThreatFollowsThePuckTheZoneAndThePlayersState) {
    struct Case {
        const char* what;
        int holder;  // 0 none, 1 the rated skater, 2 another skater
        float x, z;
        int16_t action, role;
        float expected;
    } cases[] = {
        {"loose: by distance to the puck", 0, 0.0f, -43.0f, 0, 0, (215.0f - 43.0f) / 215.0f},
        {"holder, more than 120 behind", 1, 0.0f, -130.0f, 0, 0, 0.0f},
        {"holder, between 20 and 120 behind", 1, 0.0f, -50.0f, 0, 0, 0.7f},
        {"holder out wide", 1, 20.0f, -50.0f, 0, 0, 0.7f * 0.875f},
        {"off the puck, odd role", 2, 0.0f, -50.0f, 0, 1, 0.7f * 0.5f * 0.75f},
        {"holder in the neutral zone", 1, 0.0f, 0.0f, 0, 1, 1.5f},
        {"holder beyond the far zone line", 1, 0.0f, 40.0f, 0, 0, 2.0f},
        {"fallen holder", 1, 0.0f, -50.0f, 0x2F, 0, 0.7f * 0.25f},
        {"skater off the puck standing up", 2, 0.0f, -50.0f, 0x30, 0, 0.35f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t b = skater(1, 0, control_computer, 0.0f, 0.0f);
        const uint32_t other = skater(1, 1, control_computer, 0.0f, 0.0f);
        predicted(b, c.x, c.z);
        set(rdram(), b, player::action_state, c.action);
        set(rdram(), b, player::half_8a0, c.role);
        plant_vec3(predicted_puck, {0.0f, 0.0f, 0.0f});
        set(rdram(), puck, puck_record::flags, 0u);
        set(rdram(), puck, puck_record::holder, c.holder == 0 ? 0u : c.holder == 1 ? b : other);
        set_arg(ctx(), 0, b);
        func_800287E8(rdram(), ctx());
        EXPECT_FLOAT_EQ(float_result(ctx()), c.expected);
    }
}

// The still opponent moves at 0.05, whose square 0.0025 is under the planted 0.01, so the time is
// plain distance over speed plus the delay: 3.0. With the coefficients used below, the fleeing
// opponent has roots near -1.43 and -3, neither in the future, and gets -1. The far one would need
// about 76 and is cut to 18.5.
TEST_F(MatchupTest, InterceptionTimesSolveTheChaseAndAreCapped) {
    struct Case {
        const char* what;
        float bz, bvx, bvz;
        float expected;  // NaN: a root of the chase, checked by substitution
    } cases[] = {
        {"within 3 units", 2.9f, 5.0f, 0.0f, 0.0f},
        {"a still opponent", 20.0f, 0.0f, 0.05f, 20.0f / 8.0f + 0.5f},
        {"a crossing opponent", 20.0f, 1.0f, 0.0f, NAN},
        {"running away too fast", 20.0f, 0.0f, 10.0f, -1.0f},
        {"far off: capped at delay + 18", 200.0f, 1.0f, 0.0f, 18.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t a = skater(0, 0, control_computer, 0.0f, 0.0f);
        const uint32_t b = skater(1, 0, control_computer, 0.0f, c.bz);
        set(rdram(), b, player::velocity_x, c.bvx);
        set(rdram(), b, player::velocity_z, c.bvz);
        set_arg(ctx(), 0, a);
        set_arg(ctx(), 1, b);
        func_80028B08(rdram(), ctx());
        const float t = float_result(ctx());
        // NaN compares unequal to everything, itself included, so the marker can only be
        // recognised with isnan.
        if (!std::isnan(c.expected)) {
            EXPECT_FLOAT_EQ(t, c.expected);
            continue;
        }
        // The chaser (speed K from the delay on) meets the opponent's path: the roots substituted.
        const double k = 8.0, delay = 0.5, s2 = c.bvx * c.bvx + c.bvz * c.bvz, q = c.bz * c.bz;
        const double lin = 2.0 * (c.bz * c.bvz + k * delay);
        EXPECT_GT(t, delay);
        // The tolerance grows with the squared distance because the constant term does. For the
        // crossing case it is 0.4, which allows an error of about 0.004 in a time near 8.1.
        EXPECT_NEAR((s2 - k) * t * t + lin * t + (q - k * delay), 0.0, 1e-3 * q);
    }
}

// The two predictions are 10 units apart in every case, so all expected scores share the factor
// 0.9. Times of -1 and 3.5 both fall back to the base 0.1, the latter because it exceeds the
// planted limit of 3.
TEST_F(MatchupTest, ScoresFavourTheGoalSideAndThePuckSide) {
    struct Case {
        const char* what;
        bool holder;
        float az, time, expected;
    } cases[] = {
        {"goal side of the carrier", true, -10.0f, 0.0f, 0.9f},
        {"up-ice of the carrier", true, 10.0f, 0.0f, 0.9f * 0.25f},
        {"unreachable", true, -10.0f, -1.0f, 0.1f * 0.9f},
        {"too late", true, -10.0f, 3.5f, 0.1f * 0.9f},
        {"half a second", true, -10.0f, 0.5f, 0.875f * 0.9f},
        {"away from the puck side", false, -10.0f, 0.0f, 0.9f * 0.5f},
        {"on the puck side", false, 10.0f, 0.0f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t a = skater(0, 0, control_computer, 0.0f, 0.0f);
        const uint32_t b = skater(1, 0, control_computer, 0.0f, 0.0f);
        predicted(a, 0.0f, c.az);
        predicted(b, 0.0f, 0.0f);
        // The puck lies up-ice at z = 20, so the preferred side depends on possession: z = -10
        // scores full against the carrier but half against an opponent without the puck.
        plant_vec3(predicted_puck, {0.0f, 0.0f, 20.0f});
        set(rdram(), puck, puck_record::holder, c.holder ? b : 0u);
        set_arg(ctx(), 0, a);
        set_arg(ctx(), 1, b);
        set_arg(ctx(), 2, float_to_bits(c.time));
        func_80028440(rdram(), ctx());
        EXPECT_FLOAT_EQ(float_result(ctx()), c.expected);
    }
}

} // namespace
} // namespace brelk::test::matchups_test
