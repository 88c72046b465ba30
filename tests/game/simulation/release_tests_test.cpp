// Release tests of role tactics: marking roles and role 4 put on zone duty.
#include <cstdint>

#include "computer_skater_fixture.hpp"

extern "C" {
zirera_func_t func_8002A2D8, func_8002A3B0;
}

namespace brelk::test::release_tests_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t role_zero_takes_over = 0x800ACB50;
constexpr uint32_t teammate_takes_over = 0x800ACB58;

class ReleaseTest : public ComputerSkaterTest {
protected:
    ReleaseTest() {
        plant_game_value(role_zero_takes_over, 0.6);
        plant_game_value(teammate_takes_over, 0.4);
    }
    // The prediction is found by the skater's team and slot, so the skater must be created before
    // this is called.
    void predicted(uint32_t p, float x, float z) {
        const uint32_t e = skater_predictions.at(static_cast<uint32_t>(get(rdram(), p, player::team))) +
                           prediction_size * static_cast<uint32_t>(get(rdram(), p, player::slot));
        plant_vec3(e, {x, 0.0f, z});
    }
    // Writing 0 as the skater empties the role.
    void role(uint32_t team, uint32_t k, uint32_t p) {
        write_u32(rdram(), team_table.at(team) + team::role_list + team::role_entry_size * k, p);
    }
    // Only the zone duty bit is tested, because the flags byte also holds other bits.
    bool released(uint32_t p) const { return (get(rdram(), p, tactics_player::flags) & zone_duty) != 0; }
    void run(zirera_func_t* routine, uint32_t p) {
        set_arg(ctx(), 0, p);
        routine(rdram(), ctx());
    }
};

// A manpower difference of -1 looks only at the skater's own predicted z, which must be below -10
// - 30 = -40; the shot in the second case changes nothing. With 0 or 1, a shot or a puck below 20
// - 90 = -70 releases. Both limits are strict.
TEST_F(ReleaseTest, RoleFourTakesZoneDutyDeepShortHandedOrOnAShot) {
    struct Case {
        const char* what;
        int8_t mpd;
        float own_z, puck_z;
        uint32_t flags;
        bool released;
    } cases[] = {
        {"short-handed, man-side deep", -1, -40.5f, 0.0f, 0, true},
        {"short-handed, exactly at -10 - zl", -1, -40.0f, -80.0f, puck_shot, false},
        {"even, a shot travels", 0, 0.0f, 0.0f, puck_shot, true},
        {"even, a pass travels", 0, 0.0f, 0.0f, puck_pass, false},
        {"even, puck near the own goal line", 1, 0.0f, 20.0f - 90.5f, 0, true},
        {"even, puck at 20 - gl", 0, 0.0f, 20.0f - 90.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The skater is set up again for each case and its flags restart at 0x01, so a release
        // cannot carry over.
        const uint32_t p = skater(0, 4, control_computer, 0.0f, 0.0f);
        set(rdram(), p, tactics_player::flags, uint8_t{0x01});
        predicted(p, 0.0f, c.own_z);
        set(rdram(), manpower_difference, c.mpd);
        // Offset 8 is the z part of the predicted puck position.
        write_f32(rdram(), predicted_puck + 8, c.puck_z);
        set(rdram(), puck, puck_record::flags, c.flags);
        run(func_8002A2D8, p);
        EXPECT_EQ(released(p), c.released);
        EXPECT_EQ(get(rdram(), p, tactics_player::flags) & 0x01, 0x01);  // the other bits stay
    }
    run(func_8002A2D8, 0);  // an empty role is no skater
}

// The tests run from simple to costly: no man, then a man below -30 and outside the box, then a
// teammate on the same man whose score is above a threshold. That threshold is 0.6 for role 0 and
// 0.4 for role 3.
TEST_F(ReleaseTest, AMarkerIsFreedWithoutAManOutsideItsZoneOrByATeammateOnTheSameMan) {
    struct Case {
        const char* what;
        bool has_man;
        float man_z;
        uint32_t in_box;
        int k;           // the man's role index, -1 none
        int mate_role;   // teammate role marking the same man, -1 none
        float mate_score;
        bool released;
    } cases[] = {
        {"no man", false, 0.0f, 1, 0, -1, 0.0f, true},
        {"man deep outside the box", true, -31.0f, 0, 1, -1, 0.0f, true},
        {"man deep inside the box", true, -31.0f, 1, 1, -1, 0.0f, false},
        {"man outside the box but not deep", true, -30.0f, 0, 1, -1, 0.0f, false},
        {"role 0 on the man above its threshold", true, 0.0f, 1, 1, 0, 0.61f, true},
        {"role 0 on the man below its threshold", true, 0.0f, 1, 1, 0, 0.59f, false},
        {"role 3 on the man above the teammates' threshold", true, 0.0f, 1, 2, 3, 0.41f, true},
        {"role 3 below the threshold", true, 0.0f, 1, 2, 3, 0.39f, false},
        {"a man outside the role list counts no teammate", true, 0.0f, 1, -1, 3, 0.9f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes_.clear_calls();
        // Emptying the roles removes the teammate of the case before, who would still be marking a
        // man.
        for (uint32_t k = 0; k < 5; ++k) role(0, k, 0);
        const uint32_t p = skater(0, 2, control_computer, 0.0f, 0.0f);
        set(rdram(), p, tactics_player::flags, uint8_t{0});
        role(0, 2, p);
        const uint32_t man = skater(1, 1, control_computer, 0.0f, 0.0f);
        predicted(man, 0.0f, c.man_z);
        set(rdram(), p, player::marked, c.has_man ? man : 0u);
        // A role index of -1 becomes 0xFFFFFFFF in the register, the form in which the routine
        // sees a man without a role.
        fakes_.fake_returning(simulation::mode_screens::role_index, static_cast<uint32_t>(c.k));
        fakes_.fake_returning(simulation::mode_screens::in_zone_box, c.in_box);
        // The filler of 5.0 is above both thresholds, so reading a wrong cell would release the
        // skater and fail the cases that expect no release. It also shows that the skater's own
        // role 2 is not taken for a teammate.
        for (uint32_t r = 0; r < 5; ++r)
            for (uint32_t k = 0; k < 5; ++k) write_f32(rdram(), matchup_cell(matchup_scores, r, k), 5.0f);
        if (c.mate_role >= 0) {
            const uint32_t mate = skater(0, 3, control_computer, 0.0f, 0.0f);
            role(0, static_cast<uint32_t>(c.mate_role), mate);
            set(rdram(), mate, player::marked, man);
            // The row is the teammate's role and the column the man's role index: role 3 on a man
            // with index 2 uses cell (3, 2), where 0.41 is above 0.4. With index -1 there is no
            // cell to fill, and the teammate must not count.
            if (c.k >= 0) write_f32(rdram(), matchup_cell(matchup_scores, static_cast<uint32_t>(c.mate_role), static_cast<uint32_t>(c.k)), c.mate_score);
        }
        run(func_8002A3B0, p);
        EXPECT_EQ(released(p), c.released);
    }
}

// The skater has a man and role_index has an answer ready, so only the duty bit already set can
// end the routine before its first call.
TEST_F(ReleaseTest, ASkaterAlreadyOnZoneDutyIsNotTestedAgain) {
    const uint32_t p = skater(0, 0, control_computer, 0.0f, 0.0f);
    set(rdram(), p, tactics_player::flags, zone_duty);
    set(rdram(), p, player::marked, skater(1, 0, control_computer, 0.0f, 0.0f));
    fakes_.fake_returning(simulation::mode_screens::role_index, 0);
    run(func_8002A3B0, p);
    EXPECT_TRUE(fakes_.calls().empty());
    EXPECT_EQ(get(rdram(), p, tactics_player::flags), zone_duty);
}

} // namespace
} // namespace brelk::test::release_tests_test
