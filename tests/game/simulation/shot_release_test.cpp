// The shot chain: the release that launches the puck at the judged point with the shot flag and
// the arena sound, the clearing shot's target and speed, the short-shot slow-down, the flat
// shot for a target height that gives no elevation, and the reseed.
#include <cmath>
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "random_source.hpp"
#include "register_check.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// Runs the target and release routines of a shot on planted memory, with fakes around them, and
// checks what lands in memory and what the fakes were called with. The target tests go through
// aim(), which calls func_8005DFEC and leaves a point and a speed in scratch memory. The release
// test enters one level up at func_8005E62C, and the chain test starts at func_80044B08 with
// func_8003B068 as the real judgement. Each test scripts its random draws before the call that
// uses them.
zirera_func_t func_8005DFEC, func_8005E62C, func_80044B08, func_8003B068;
}

namespace brelk::test::shot_release_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t cell_record = SimulationTest::scratch;
constexpr uint32_t profile_record = SimulationTest::scratch + 0x100;
constexpr uint32_t target = SimulationTest::scratch + 0x200;
// The point takes twelve bytes from +0x200, so the speed at +0x210 lies clear of it and the two
// results cannot overwrite each other.
constexpr uint32_t speed_out = SimulationTest::scratch + 0x210;

class ReleaseTest : public SimulationTest {
protected:
    // random_ is built on fakes_, which belongs to the base class and so already exists here. p_
    // has no value until plant_player runs in the body, so nothing above that call may use it.
    ReleaseTest() : random_(fakes_) {
        fake_matrix_maths();
        fake_angle_maths();
        plant_tuning();
        plant_rink(30.0f, 100.0f);
        set(rdram(), rink_geometry, rink::reach_distance, 40.0f);
        plant_game_value(0x800B4EB0, 2.0);
        plant_game_value(0x800B4EB8, 3.0);
        plant_game_value(0x800B4EC0, 10.0);
        plant_game_value(0x800B4EC8, 50.0);
        plant_game_value(0x800B4ED8, 0.5);
        plant_game_value(0x800B4EE0, 1.0);
        plant_game_value(0x800B4ED0, 4.0f);
        set(rdram(), simulation::match_flow::clock_ticks, 1000u);
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 100.0f);
        p_ = plant_player(0, 2, control_computer);
        set(rdram(), p_, player::cell, cell_record);
        set(rdram(), p_, player::profile, profile_record);
        set(rdram(), profile_record, profile::shot_rating, 10.0f);
        set(rdram(), p_, player::windup_turn, 0.125f);
        set(rdram(), p_, player::hold_time, 0.75f);
        set(rdram(), p_, player::z, 50.0f);
        // Strength: 1 + 2 + 4, speed 80.
        fakes_.fake(shot_strength, [](uint8_t* r, zirera_context* c) {
            // The second argument is the address of four floats: three parts, which are summed
            // into the judged value, and the shot speed at +12.
            const uint32_t q = arg_u32(c, 1);
            write_f32(r, q, 1.0f);
            write_f32(r, q + 4, 2.0f);
            write_f32(r, q + 8, 4.0f);
            write_f32(r, q + 12, 80.0f);
        });
        fakes_.fake(shot_aim_code, [](uint8_t* r, zirera_context* c) {
            // The fraction goes out through the address held in s6, while the code 3 is the
            // ordinary result. The tests look for that 3 again as the third argument of the
            // judgement.
            write_f32(r, Regs{c}.s6().u(), 0.5f);
            set_result(c, 3u);
        });
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 4.0f); });
        // Puts the clearing aim straight down the rink. A shooter at z 20 is then 100 units from
        // it along z, which the clearing height and speed are checked against.
        fakes_.fake(cell_aim_point, [](uint8_t* r, zirera_context* c) { write_vec3(r, arg_u32(c, 1), {0.0f, 0.0f, -80.0f}); });
        fakes_.fake(::brelk::game::graphics::seed_random);
        judged_at({0.0f, 2.0f, 90.0f});
    }
    // The judgement answers with a point.
    void judged_at(Vec3 at) {
        // The point is captured by value because the fake runs after judged_at has returned. The
        // result 1 comes back through aim() for a judged shot; a clearing shot returns 0 without
        // getting here.
        fakes_.fake(judge_shot, [at](uint8_t* r, zirera_context* c) {
            write_vec3(r, arg_u32(c, 3), at);
            set_result(c, 1u);
        });
    }
    uint32_t aim(int32_t kind) {
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, target);
        set_arg(ctx(), 2, static_cast<uint32_t>(kind));
        set_arg(ctx(), 3, speed_out);
        func_8005DFEC(rdram(), ctx());
        return result_u32(ctx());
    }

    RandomSource random_;
    uint32_t p_;
};

TEST_F(ReleaseTest, AShotOnGoalIsJudgedWithItsStrengthAndLiftedToItsHeight) {
    // The draw 2.5 is cut to 2 before it meets the 1000 planted ticks, so the seed is 2000;
    // without the cut it would be 2500.
    random_.script_floats({2.5f});
    EXPECT_EQ(aim(52), 1u);
    // The strength block gets the wind-up turn at sp+0x0C and the hold time at sp+0x10.
    const auto strength = fakes_.calls_to(shot_strength)[0];
    EXPECT_EQ(strength.a0, 52u);
    EXPECT_EQ(strength.s[6], p_);
    EXPECT_EQ(strength.arg(4), float_to_bits(0.75f));
    // Reseeded by the truncated draw times the tick count.
    EXPECT_EQ(random_.draws()[0].limit, 4.0f);
    EXPECT_EQ(fakes_.calls_to(::brelk::game::graphics::seed_random)[0].a0, 2000u);
    // Judged with base (10 + 20) + strength 7 + bonus 0.5 x 4.
    const auto judged = fakes_.calls_to(judge_shot)[0];
    EXPECT_EQ(judged.a0, p_);
    // 10 + 20 + 7 + 2 = 39. The float travels in an integer register, so its bits are turned back
    // before the comparison.
    EXPECT_EQ(bits_to_float(judged.a1), 39.0f);
    EXPECT_EQ(judged.a2, 3u);
    EXPECT_EQ(judged.a3, target);
    // 40 away: the full speed; the height 2 becomes the elevation that carries the puck there.
    EXPECT_EQ(f32(speed_out), 80.0f);
    // The sine of the elevation is sqrt(2 / 6400), about 0.0177. Over 40 units its tangent lifts
    // the target by about 0.707, so the stored height is a point to aim at and not the judged
    // height 2.
    const float e = std::sqrt(2.0f * 1.0f / (80.0f * 80.0f));
    EXPECT_FLOAT_EQ(vec3(target).y, 40.0f * std::tan(std::asin(e)));
}

TEST_F(ReleaseTest, ShortShotsAreSlowedAndBadHeightsShootFlat) {
    struct Case {
        Vec3 at;
        float profile_rating;
        float speed;  // the kind's speed given by the strength
        float base;   // the base value the judgement sees, less the strength
        float out_speed;
        float out_height;  // NaN: computed as the game does
    } cases[] = {
        {{0.0f, 0.0f, 70.0f}, 10.0f, 80.0f, 30.0f, 60.0f, 0.0f},   // 20 away: slowed by a quarter
        {{0.0f, -3.0f, 90.0f}, -1.0f, 80.0f, 30.0f, 80.0f, 0.0f},  // below the ice: flat
        {{0.0f, 0.0f, 90.0f}, NAN, 0.0f, 30.0f, 0.0f, 0.0f},       // no height, no speed: flat
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        judged_at(c.at);
        set(rdram(), profile_record, profile::shot_rating, c.profile_rating);
        const float speed = c.speed;
        fakes_.fake(shot_strength, [speed](uint8_t* r, zirera_context* ctx) {
            // With the three parts at zero the judged value is base plus bonus alone, 30 + 2 = 32.
            for (uint32_t i = 0; i < 3; ++i) write_f32(r, arg_u32(ctx, 1) + 4 * i, 0.0f);
            write_f32(r, arg_u32(ctx, 1) + 12, speed);
        });
        random_.script_floats({0.0f});
        EXPECT_EQ(aim(51), 1u);
        EXPECT_EQ(f32(speed_out), c.out_speed) << c.at.z;
        EXPECT_EQ(vec3(target).y, c.out_height) << c.at.z;
        // The elevation formula would take the root of a negative number for the height -3 and
        // divide 0 by 0 for the last case. A NaN here would spread into the launch direction, so
        // the height has to come out as 0.
        EXPECT_FALSE(std::isnan(vec3(target).y));
        // A rating of -1 or NaN leads to the same base 30 as the rating 10 does.
        EXPECT_EQ(bits_to_float(fakes_.calls_to(judge_shot)[0].a1), c.base + 0.5f * 4.0f) << c.at.z;
    }
}

TEST_F(ReleaseTest, TheSpecialAimCaseSkipsTheAimChoice) {
    set(rdram(), ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::play_style_option, int16_t{1});
    set(rdram(), puck, puck_record::flags, puck_scoring_shot);
    set(rdram(), cell_record, rink_cell::flags, 0x8000u);
    // The option, the puck flag and the cell bit are the same for both rounds, so the kind alone
    // decides. Kind 51 passes -1 as its aim code; kind 65 still asks for one and passes the 3 from
    // the fake.
    for (const int32_t kind : {51, 65}) {
        fakes_.clear_calls();
        random_.script_floats({0.0f});
        aim(kind);
        EXPECT_EQ(fakes_.calls_to(shot_aim_code).size(), kind == 51 ? 0u : 1u);
        EXPECT_EQ(fakes_.calls_to(judge_shot)[0].a2, kind == 51 ? 0xFFFFFFFFu : 3u);
    }
}

TEST_F(ReleaseTest, ClearingShotsGoToTheShootersSide) {
    set(rdram(), p_, player::x, 4.0f);
    struct Case {
        uint32_t team;
        float z;
        // Bit 0x100 makes the shot a clearing one even at z 50. Without it the position does so,
        // as at z -10.1 for team 0 and the mirrored 10.1 for team 1.
        uint32_t cell_bits;
        float x;
        float time_left;
        // A draw out of 32768. With 100 left on the clock the offset is 5 + 25 x number / 32768,
        // so 16384 gives 17.5; with 5 left the spread is 6 and the same draw gives 8.
        uint32_t number;
        // Takes the sign of the shooter's x, and an x of 0 counts as positive.
        float target_x;
    } cases[] = {
        {0, 50.0f, 0x100, 4.0f, 100.0f, 0, 5.0f},          {0, 50.0f, 0x100, 4.0f, 100.0f, 16384, 17.5f},
        {0, -10.1f, 0, -4.0f, 100.0f, 16384, -17.5f},      {1, 10.1f, 0, 0.0f, 100.0f, 0, 5.0f},
        {0, 50.0f, 0x100, 4.0f, 5.0f, 16384, 8.0f},        {0, 50.0f, 0x100, -4.0f, 5.0f, 32767, -(6.0f * 32767.0f / 32768.0f + 5.0f)},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set(rdram(), p_, player::team, static_cast<int8_t>(c.team));
        set(rdram(), p_, player::z, c.z);
        set(rdram(), p_, player::x, c.x);
        set(rdram(), cell_record, rink_cell::flags, c.cell_bits);
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, c.time_left);
        random_.script_numbers({c.number});
        EXPECT_EQ(aim(51), 0u);
        EXPECT_FLOAT_EQ(vec3(target).x, c.target_x);
        EXPECT_TRUE(fakes_.calls_to(judge_shot).empty());
        // The aim point is requested with the index of the other team.
        EXPECT_EQ(fakes_.calls_to(cell_aim_point)[0].a2, c.team == 0 ? 1u : 0u);
    }
    // A clearing shot makes no float draw, so it does not go through the reseed of a judged shot.
    EXPECT_EQ(random_.float_draws(), 0u);
    // Height and speed grow with the distance; the hold time counts up to 3.0 s.
    set(rdram(), p_, player::team, int8_t{0});
    set(rdram(), p_, player::x, 0.0f);
    set(rdram(), p_, player::z, 20.0f);
    set(rdram(), cell_record, rink_cell::flags, 0x100u);
    for (const float hold : {1.0f, 3.0f, 7.0f}) {
        set(rdram(), p_, player::hold_time, hold);
        // The clock still stands at 5 from the last case above. A draw of 0 gives x 5 with either
        // spread, so the distance below does not depend on it.
        random_.script_numbers({0});
        aim(51);
        const float h = std::sqrt(5.0f * 5.0f + 100.0f * 100.0f);
        EXPECT_FLOAT_EQ(vec3(target).y, h / 20.0f + 12.0f);
        // The distance of about 100.12 adds about 10.01 to 50, and the hold adds 6 a second: about
        // 66.01 for 1 s, and about 78.01 for both 3 s and 7 s.
        EXPECT_FLOAT_EQ(f32(speed_out), 50.0f + h / 100.0f * 10.0f + std::min(hold, 3.0f) * 6.0f);
    }
}

TEST_F(ReleaseTest, TheReleaseLaunchesAtTheJudgedPointAndMarksTheShot) {
    const uint32_t holder = p_;
    set(rdram(), puck, puck_record::holder, holder);
    plant_vec3(puck_position, {0.0f, 1.0f, 50.0f});
    set(rdram(), holder, player::request_a, int16_t{1});
    set(rdram(), holder, player::clear_shot, uint8_t{1});
    judged_at({0.0f, 0.0f, 90.0f});
    fakes_.fake(give_puck);
    fakes_.fake(clear_crossing_record);
    Vec3 launched{};
    float launched_at = 0.0f;
    // The locals are captured by reference, so the launch may run only while this test body does.
    // The direction arrives through a pointer and the speed as float bits in a2.
    fakes_.fake(launch_puck, [&](uint8_t* r, zirera_context* c) {
        launched = read_vec3(r, arg_u32(c, 1));
        launched_at = bits_to_float(arg_u32(c, 2));
    });
    for (const int32_t kind : {51, 53}) {
        fakes_.clear_calls();
        set(rdram(), kernel::arena_sound_state, 0);
        set(rdram(), puck, puck_record::flags, 0u);
        // Planted again for each kind, because the release of kind 51 clears the y that kind 53 is
        // then expected to keep.
        plant_vec3(puck + puck_record::spin, {1.0f, 2.0f, 3.0f});
        random_.script_floats({0.0f});
        set_arg(ctx(), 0, static_cast<uint32_t>(kind) | 0xABCD0000u);  // only the low 16 bits count
        func_8005E62C(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), 1u);
        EXPECT_EQ(get(rdram(), kernel::arena_sound_state), 2);
        EXPECT_EQ(get(rdram(), puck, puck_record::flags), puck_shot);
        EXPECT_EQ(get(rdram(), holder, player::request_a), 0);
        EXPECT_EQ(get(rdram(), holder, player::clear_shot), 0);
        EXPECT_EQ(fakes_.calls_to(give_puck)[0].a0, 0u);
        EXPECT_EQ(fakes_.calls_to(clear_crossing_record).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(shot_strength)[0].a0, static_cast<uint32_t>(kind));
        // Toward the judged point from the puck.
        EXPECT_NEAR(launched.x, 0.0f, 1e-6f);
        // From the puck at (0, 1, 50) to the target at (0, 0, 90) is (0, -1, 40), with the squared
        // length 1 + 1600 = 1601. The launch direction is that vector at unit length.
        EXPECT_NEAR(launched.y, -1.0f / std::sqrt(1601.0f), 1e-6f);
        EXPECT_NEAR(launched.z, 40.0f / std::sqrt(1601.0f), 1e-6f);
        EXPECT_EQ(launched_at, 80.0f);
        // Kind 53 keeps the puck's spin.
        EXPECT_EQ(vec3(puck + puck_record::spin).y, kind == 53 ? 2.0f : 0.0f);
    }
}

TEST_F(ReleaseTest, TheWholeChainFromTheReleaseFrameToTheLaunch) {
    // The puck actions see the release frame of a wind-up; the release, the target, the
    // judgement (an empty net: no draws) and the launch direction are the game's own.
    fakes_.fake(judge_shot, [](uint8_t* r, zirera_context* c) { func_8003B068(r, c); });
    const uint32_t s = goalie_states.at(1);
    plant_vec3(s + goalie_state::net_point, {0.0f, 0.0f, 90.0f});
    // The aim code 3 selects this point, at twelve bytes a point. It is an offset from the net
    // point, so the judged point is (1, 0.5, 90).
    plant_vec3(s + goalie_state::aim_points + 12 * 3, {1.0f, 0.5f, 0.0f});
    set(rdram(), goal_areas.at(1), goal_area::goalie, 0u);
    fakes_.fake(give_puck);
    fakes_.fake(clear_crossing_record);
    fakes_.fake(simulation::audio::player_event_sound);
    Vec3 launched{};
    fakes_.fake(launch_puck, [&](uint8_t* r, zirera_context* c) { launched = read_vec3(r, arg_u32(c, 1)); });
    set(rdram(), puck, puck_record::holder, p_);
    plant_vec3(puck_position, {0.0f, 1.0f, 50.0f});
    set(rdram(), p_, player::has_puck, uint8_t{1});
    set(rdram(), p_, player::release_flag, uint8_t{1});
    set(rdram(), p_, player::action_state, state_release);
    set(rdram(), p_, player::shot_kind, int16_t{52});
    set(rdram(), p_, player::previous_state, int16_t{52});
    random_.script_floats({0.0f});

    set_arg(ctx(), 0, p_);
    set_arg(ctx(), 1, 0u);
    func_80044B08(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0u);
    EXPECT_EQ(get(rdram(), kernel::arena_sound_state), 2);
    EXPECT_EQ(get(rdram(), puck, puck_record::flags) & puck_shot, puck_shot);
    EXPECT_EQ(fakes_.calls_to(simulation::audio::player_event_sound)[0].a1, 12u);  // a shot on goal
    // Toward the judged point N + A(3), lifted to its height 0.5 over the 40.0125 to it.
    const float h = std::sqrt(1.0f + 40.0f * 40.0f);
    // The sine is sqrt(0.5 / 6400), about 0.0088, and the lift about 0.354. Seen from the puck at
    // height 1 the shot still points down, by about 0.646.
    const float y = h * std::tan(std::asin(std::sqrt(0.5f / (80.0f * 80.0f))));
    const Vec3 d{1.0f, y - 1.0f, 40.0f};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NEAR(launched.x, d.x / len, 1e-5f);
    EXPECT_NEAR(launched.y, d.y / len, 1e-5f);
    EXPECT_NEAR(launched.z, d.z / len, 1e-5f);
    EXPECT_EQ(random_.float_draws(), 1u);  // the reseed only
}

TEST_F(ReleaseTest, TheTargetRoutineKeepsTheCalleeSavedRegisters) {
    fakes_.fake(shot_strength, [](uint8_t* r, zirera_context* c) {
        // Overwrites s0 to s7, which relies on r16 to r23 lying next to each other in the context.
        // With f20 and f30 these are registers a MIPS routine must hand back unchanged, so the
        // target routine has to restore its own saved copies.
        for (int i = 0; i < 8; ++i) (&c->r16)[i] = 0;
        FloatRegs{c}.f20() = 1.0f;
        FloatRegs{c}.f30() = 1.0f;
        write_f32(r, arg_u32(c, 1) + 12, 80.0f);
    });
    random_.script_floats({0.0f});
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { aim(52); }));
}

} // namespace
} // namespace brelk::test::shot_release_test
