// Skating thrust: the speed bands against a float model (at 36.0, below it, below 0), the rating,
// fatigue and skating backwards; the score, level and catch-up factors as tables.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// In this order: the thrust itself, the level factor of a skater, the score factor of a team, and
// the catch-up factor that combines the last two with puck possession.
zirera_func_t func_800566B0, func_80056A2C, func_80056AD4, func_80056B88;
}

namespace brelk::test::skating_thrust_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
namespace puck_record = brelk::game::simulation::puck_record;

constexpr uint32_t tuning = 0x80240000;
// Address stored in the skater's profile field; the rating is the signed byte at +0x1A from here.
constexpr uint32_t profile = 0x80241000;
// Kept as a float and widened when planted as a double. The game therefore sees the double nearest
// to 0.01f, not 0.01, and the model must widen the same constant to match bit for bit.
constexpr float rating_scale = 0.01f;
constexpr float lower = 0.9f, upper = 1.1f, top = 1.25f, fatigue_weight = 0.5f;

class SkatingThrustTest : public GameTest {
protected:
    SkatingThrustTest() {
        load_game_code();
        plant_game_value(0x800AFE80u, static_cast<double>(rating_scale));
        plant_game_value(0x800AFE88u, fatigue_weight);
        plant_game_value(0x800AFE8Cu, top);
        plant_game_value(0x800AFE90u, lower);
        plant_game_value(0x800AFE94u, upper);
        // This value and the two after it weigh score, level and possession in the catch-up
        // factor, as the expected products at the end of the second test show.
        plant_game_value(0x800AFE98u, 0.25f);
        plant_game_value(0x800AFE9Cu, 0.5f);
        plant_game_value(0x800AFEA0u, 1.5f);
        set(rdram(), tuning_record, tuning);
        // Ten speed rows of six floats, 24 bytes a row. Each cell holds 10 * row + col + 1, so row
        // 2, column 3 is 24.0 and a wrong index is visible in the result. The table lambda in
        // model repeats this formula.
        for (uint32_t row = 0; row < 10; ++row)
            for (uint32_t col = 0; col < 6; ++col) plant_float(tuning + 24 * row + 4 * col, 10.0f * row + col + 1.0f);
        // The two rating weights: 2.0 for ordinary levels and 3.0 for level 6, matching the k that
        // the first test passes to model.
        plant_float(tuning + 0xF4, 2.0f);
        plant_float(tuning + 0xF8, 3.0f);
        p_ = player_at(1, 3);
        set(rdram(), p_, player::team, int8_t{1});
        set(rdram(), p_, player::line, int8_t{2});
        set(rdram(), p_, player::position, int8_t{3});
        set(rdram(), p_, player::control, control_human);
        set(rdram(), p_, simulation::players::player::profile, profile);
    }
    // The scale is passed as raw bits in a1: with an integer first argument, a float in second
    // place travels in an integer register.
    float thrust(float scale) {
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, std::bit_cast<uint32_t>(scale));
        func_800566B0(rdram(), ctx());
        return float_result(ctx());
    }
    uint32_t p_ = 0;
};

// The thrust from the Part's steps in single precision (the rating factor in double).
float model(float speed, float impulse, uint32_t col, int32_t rating, float k, float s, bool backwards, float fatigue) {
    // A negative rating means none is set and counts as the neutral 50, which makes the rating
    // term zero.
    const int32_t r = rating < 0 ? 50 : rating;
    // Computed in double and rounded to float once at the end. For rating 60 with k 2.0 and s 1.5
    // it comes to about (10 * 0.01 * 2 + 1) * 1.5 = 1.8.
    float f = static_cast<float>((static_cast<double>(r - 50) * static_cast<double>(rating_scale) * static_cast<double>(k) + 1.0) *
                                 static_cast<double>(s));
    if (backwards) f = -f;
    // A fatigue of 0.4 leaves 1 - 0.5 * 0.4 = 0.8 of the thrust.
    f = f * (1.0f - fatigue_weight * fatigue);
    // The impulse comes off before the cap: 38 - 4 gives 34, and 90 is held to 40.
    const float sp = std::min(speed - impulse, 40.0f);
    // The cast truncates toward zero, so a speed of -2 gives -0.5 and then row 0, not -1. The max
    // below takes effect only from -4 downward.
    const int32_t i = static_cast<int32_t>(sp / 4.0f);
    const int32_t row = std::max(i, 0);
    auto table = [&](int32_t rw) { return 10.0f * rw + col + 1.0f; };
    // From 36.0 up there is no next row to blend with, so the last row is used flat: column 0
    // gives 1.25 * 91 = 113.75 before the factor f.
    if (i > 8) return top * table(9) * f;
    // Blends from 0.9 of this row to 1.1 of the next. With speed -2 in column 0, lo is 0.9, hi is
    // 12.1 and the fraction is -0.5, so the result is 0.9 - 0.5 * 11.2 = -4.7 before f.
    const float lo = lower * table(row), hi = upper * table(row + 1);
    return (lo + (sp - 4.0f * row) / 4.0f * (hi - lo)) * f;
}

TEST_F(SkatingThrustTest, SpeedBandsRatingFatigueAndBackwardsAgainstTheModel) {
    struct Case {
        const char* what;
        float speed, impulse;
        int8_t rating;
        int32_t level;
        uint8_t control, backwards;
        int16_t fatigue_on;
        float fatigue;
        // Values below 6 are slots of the skater's own team, with 3 the skater himself; values
        // from 6 are the other team, so 10 means slot 4 there.
        uint32_t holder_slot;  // 9: nobody
        // The table column the puck situation should select. For a user it is 0 with a free puck
        // or a team-mate holding, 1 when holding and 2 when an opponent holds; for a computer
        // skater, 4 when holding and 5 against an opponent.
        uint32_t col;
    };
    const Case cases[] = {
        {"top band at 36", 36.0f, 0.0f, 60, 0, control_human, 0, 0, 0.0f, 9, 0},
        {"just below 36", 35.9f, 0.0f, 60, 0, control_human, 0, 0, 0.0f, 9, 0},
        {"burst impulse taken off", 38.0f, 4.0f, 60, 0, control_human, 0, 0, 0.0f, 9, 0},
        {"capped at 40", 90.0f, 0.0f, 60, 0, control_human, 0, 0, 0.0f, 9, 0},
        {"below 0: rows 0 and 1, a negative fraction", 1.0f, 3.0f, 60, 0, control_human, 0, 0, 0.0f, 9, 0},
        {"rating -1 counts as 50", 10.0f, 0.0f, -1, 0, control_human, 0, 0, 0.0f, 9, 0},
        {"top level's rating weight", 10.0f, 0.0f, 70, 6, control_human, 0, 0, 0.0f, 9, 0},
        {"backwards", 10.0f, 0.0f, 40, 0, control_human, 1, 0, 0.0f, 9, 0},
        {"tired", 10.0f, 0.0f, 50, 0, control_human, 0, 1, 0.4f, 9, 0},
        {"holding the puck", 10.0f, 0.0f, 50, 0, control_human, 0, 0, 0.0f, 3, 1},
        {"an opponent holds it", 10.0f, 0.0f, 50, 0, control_human, 0, 0, 0.0f, 10, 2},
        {"a team-mate holds it", 10.0f, 0.0f, 50, 0, control_human, 0, 0, 0.0f, 4, 0},
        {"computer, holding", 10.0f, 0.0f, 50, 0, control_computer, 0, 0, 0.0f, 3, 4},
        {"computer, opponent holds", 10.0f, 0.0f, 50, 0, control_computer, 0, 1, 0.4f, 10, 5},
        {"goalie control: no fatigue", 10.0f, 0.0f, 50, 0, control_goalie, 0, 1, 0.4f, 9, 0},
    };
    for (const Case& c : cases) {
        set(rdram(), p_, simulation::players::player::speed, c.speed);
        set(rdram(), p_, player::burst_impulse, c.impulse);
        set(rdram(), profile, Field<int8_t>{0x1A}, c.rating);
        set(rdram(), p_, player::play_level, c.level);
        set(rdram(), p_, player::control, c.control);
        set(rdram(), p_, player::reverse, static_cast<int8_t>(c.backwards));
        set(rdram(), front_end::game_options, Field<int16_t>{0x24}, c.fatigue_on);
        // Indexed by team, line and position, which the fixture set to 1, 2 and 3: 60 + 40 + 12 =
        // 112 bytes into the table.
        plant_float(graphics::line_fatigue + 60 * 1 + 20 * 2 + 4 * 3, c.fatigue);
        uint32_t holder = 0;
        if (c.holder_slot != 9) {
            const uint32_t team = c.holder_slot >= 6 ? 0 : 1;
            holder = c.holder_slot == 3 ? p_ : player_at(team, c.holder_slot % 6);
            set(rdram(), holder, player::team, static_cast<int8_t>(team));
        }
        set(rdram(), puck, puck_record::holder, holder);
        // Fatigue counts only with the option on and a user or computer in control. The goalie row
        // sets 0.4 with the option on and still expects the full thrust.
        const bool tired = c.fatigue_on != 0 && (c.control == control_human || c.control == control_computer);
        const float expected = model(c.speed, c.impulse, c.col, c.rating, c.level == 6 ? 3.0f : 2.0f, 1.5f, c.backwards != 0,
                                     tired ? c.fatigue : 0.0f);
        // Compared as bits, not with a tolerance, so the model must keep the game's order of
        // operations and its roundings.
        EXPECT_EQ(std::bit_cast<uint32_t>(thrust(1.5f)), std::bit_cast<uint32_t>(expected)) << c.what;
    }
}

TEST_F(SkatingThrustTest, ScoreLevelAndCatchUpFactors) {
    // The expected factors fit 0.2 for each goal behind beyond the first, with the sign turned for
    // a leader and a limit of 1.0: two behind gives 0.2, six behind gives 1.0 and nine stays at
    // 1.0.
    const struct {
        int16_t own, other;
        float factor;
    } scores[] = {{0, 0, 0.0f}, {3, 4, 0.0f}, {4, 3, 0.0f}, {1, 3, 0.2f}, {3, 1, -0.2f}, {0, 6, 1.0f}, {0, 9, 1.0f}, {9, 0, -1.0f}};
    for (const auto& c : scores) {
        set(rdram(), team_table.at(0), team::score, c.own);
        set(rdram(), team_table.at(1), team::score, c.other);
        // This routine takes a team number, unlike the level and catch-up routines, which take a
        // skater's address.
        set_arg(ctx(), 0, 0u);
        func_80056AD4(rdram(), ctx());
        EXPECT_FLOAT_EQ(float_result(ctx()), c.factor) << c.own << " " << c.other;
    }
    // With a user on both teams the factor is 0.0 even though the levels are 1 and 5. p_ stays on
    // team 1 throughout, so the sign is that team's view.
    const struct {
        uint8_t users0, users1;
        int32_t level0, level1;
        float factor1;  // of a team-1 skater
    } levels[] = {{0, 0, 1, 5, 1.0f}, {1, 1, 1, 5, 0.0f}, {1, 0, 1, 5, 1.0f}, {0, 1, 4, 5, -1.0f}, {0, 2, 6, 0, 1.0f}};
    for (const auto& c : levels) {
        set(rdram(), team_table.at(0), team::human_team, c.users0);
        set(rdram(), team_table.at(1), team::human_team, c.users1);
        set(rdram(), team_table.at(0), player::play_level, c.level0);
        set(rdram(), team_table.at(1), player::play_level, c.level1);
        set_arg(ctx(), 0, p_);
        func_80056A2C(rdram(), ctx());
        EXPECT_FLOAT_EQ(float_result(ctx()), c.factor1) << int(c.users0) << int(c.users1);
    }
    // Catch-up: team 1 trails by 3 (0.4), no users (level 5: 1.0), holding the puck.
    set(rdram(), team_table.at(0), team::score, int16_t{3});
    set(rdram(), team_table.at(1), team::score, int16_t{0});
    set(rdram(), team_table.at(0), team::human_team, uint8_t{0});
    set(rdram(), team_table.at(1), team::human_team, uint8_t{0});
    set(rdram(), team_table.at(1), player::play_level, 5);
    set(rdram(), puck, puck_record::holder, p_);
    set_arg(ctx(), 0, p_);
    func_80056B88(rdram(), ctx());
    // The three parts multiply: 1.1 for the score, 1.5 for the level and 1.5 for holding the puck,
    // 2.475 in all. With the puck free the last part drops out, leaving 1.65.
    EXPECT_FLOAT_EQ(float_result(ctx()), (1.0f + 0.25f * 0.4f) * (1.0f + 0.5f * 1.0f) * 1.5f);
    set(rdram(), puck, puck_record::holder, 0u);
    // The argument is set again because a0 need not survive a call.
    set_arg(ctx(), 0, p_);
    func_80056B88(rdram(), ctx());
    EXPECT_FLOAT_EQ(float_result(ctx()), (1.0f + 0.25f * 0.4f) * (1.0f + 0.5f * 1.0f));
}

} // namespace
} // namespace brelk::test::skating_thrust_test
