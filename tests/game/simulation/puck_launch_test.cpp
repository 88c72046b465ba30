// Launch, pass and aim code: the launched velocity and releaser, the pass's flight-time search
// (settling, giving up at the time limits, and the iteration cap), the rink clamp of the target,
// and the aim code of held directions.
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "front_end/services.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// The routines under test: func_8005CA88 launches the puck, func_8005CEAC passes it to a player,
// and func_8005D308 turns held directions into an aim code.
zirera_func_t func_8005CA88, func_8005CEAC, func_8005D308;
}

namespace brelk::test::puck_launch_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Plants a passer and a receiver on team 0 with the constants for the pass search. The pass tests
// replace the launch by a recorder, while the launch itself is tested on its own.
class LaunchTest : public SimulationTest {
protected:
    LaunchTest() {
        fake_matrix_maths();
        fakes_.fake(draw_puck_spin);
        fakes_.fake(simulation::graphics::reparent_display);
        fakes_.fake(simulation::match_flow::launch_caption);
        fakes_.fake(replan_receiver);
        plant_puck_model();
        // These are distances from the centre to the boards: a target at x = 150 is pulled back to
        // 100 and one at z = -300 to -200.
        plant_rink(100.0f, 200.0f);
        plant_tuning();
        set_tuning(tuning::pass_flight_time, 0.5f);
        plant_game_value(0x800B4DE8, 1.0f);
        plant_game_value(0x800B4DEC, 20.0f);
        plant_game_value(0x800B4DF0, 0.0625);
        // The two multipliers of the flight time: a pass that is too slow is tried again with 0.75
        // of the time, and the next value, 1.25, lengthens the time when it is too fast.
        plant_game_value(0x800B4DF8, 0.75);
        plant_game_value(0x800B4E00, 1.25);
        passer_ = plant_player(0, 1, control_human);
        receiver_ = plant_player(0, 3, control_computer);
        set(rdram(), receiver_, player::step_scale, 1.0f);
        // Without a facing there is no lead, so the pass distance is just the distance to the
        // predicted position.
        plant_vec3(receiver_ + player::facing, {0, 0, 0});
    }

    // The receiver's predicted position: fixed, whatever the time asked (recorded in the calls).
    void predict_at(Vec3 at) {
        // Holding the prediction still keeps the distance constant, so the speed depends on the
        // flight time alone and the search can be worked out by hand. The routine writes its
        // answer to the address in its third argument.
        fakes_.fake(predict_position, [at](uint8_t* r, zirera_context* c) { write_vec3(r, arg_u32(c, 2), at); });
    }
    // Records the launch: its releaser, direction and speed.
    void record_launch() {
        // The direction is read during the call, since the pointer may refer to memory that is
        // reused after the launch returns.
        fakes_.fake(launch_puck, [this](uint8_t* r, zirera_context* c) {
            launched_by_ = arg_u32(c, 0);
            launched_along_ = read_vec3(r, arg_u32(c, 1));
            launched_at_ = bits_to_float(arg_u32(c, 2));
        });
    }
    void pass(uint32_t to) {
        set_arg(ctx(), 0, to);
        func_8005CEAC(rdram(), ctx());
    }
    // Recovers the search's steps: each try asks for one prediction and passes its flight time as
    // float bits.
    std::vector<float> predicted_times() const {
        std::vector<float> out;
        for (const auto& call : fakes_.calls_to(predict_position)) out.push_back(bits_to_float(call.a1));
        return out;
    }

    uint32_t passer_, receiver_;
    // Zero is a valid releaser, recorded when nobody holds the puck, so the value for no launch
    // has to be something else.
    uint32_t launched_by_ = 0xFFFFFFFF;
    Vec3 launched_along_{};
    float launched_at_ = -1.0f;
};

// The direction is multiplied by the speed as given, without being normalised: (0.5, 0.25, -1) x 8
// = (4, 2, -8). The puck's orientation is reset, so the body velocity equals the world velocity.
TEST_F(LaunchTest, ALaunchSetsTheVelocityAndRecordsTheReleaser) {
    set(rdram(), puck, puck_record::releaser, receiver_);
    plant_matrix(puck_orientation, {0, 1, 0, 1, 0, 0, 0, 0, 1});
    const uint32_t direction = scratch;
    plant_vec3(direction, {0.5f, 0.25f, -1.0f});
    // Runs with a releaser and then with none. Both are recorded, but without one no player's
    // planned receiver may be cleared.
    for (const uint32_t releaser : {passer_, 0u}) {
        fakes_.clear_calls();
        set(rdram(), passer_, player::pass_receiver, int8_t{4});
        set_arg(ctx(), 0, releaser);
        set_arg(ctx(), 1, direction);
        set_arg(ctx(), 2, float_to_bits(8.0f));
        func_8005CA88(rdram(), ctx());
        const Vec3 v = vec3(puck_velocity);
        EXPECT_EQ(v.x, 4.0f);
        EXPECT_EQ(v.y, 2.0f);
        EXPECT_EQ(v.z, -8.0f);
        EXPECT_EQ(matrix(puck_orientation), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        EXPECT_EQ(vec3(puck_body_velocity).z, -8.0f);
        EXPECT_EQ(fakes_.calls_to(draw_puck_spin)[0].a0, puck);
        EXPECT_EQ(fakes_.calls_to(draw_puck_spin)[0].a1, float_to_bits(8.0f));
        EXPECT_EQ(u32(puck + puck_record::releaser), releaser);
        EXPECT_EQ(get(rdram(), puck, puck_record::release_time), clock());
        // With a releaser the planned receiver becomes -1; with none the passer's planted 4 stays.
        EXPECT_EQ(get(rdram(), passer_, player::pass_receiver), releaser != 0 ? -1 : 4);
        EXPECT_TRUE(fakes_.calls_to(simulation::match_flow::launch_caption).empty());
    }
    // With the caption option the HUD hears of the launch first.
    fakes_.clear_calls();
    set(rdram(), front_end::game_options, front_end::game_option::rules_option, int16_t{1});
    set_arg(ctx(), 0, passer_);
    set_arg(ctx(), 1, direction);
    set_arg(ctx(), 2, float_to_bits(1.0f));
    func_8005CA88(rdram(), ctx());
    const auto captions = fakes_.calls_to(simulation::match_flow::launch_caption);
    ASSERT_EQ(captions.size(), 1u);
    // The caption must come before every other call of the launch, and it receives the direction
    // pointer twice.
    EXPECT_EQ(fakes_.calls().front().address, simulation::match_flow::launch_caption);
    EXPECT_EQ(captions[0].a0, passer_);
    EXPECT_EQ(captions[0].a1, direction);
    EXPECT_EQ(captions[0].a2, direction);
}

// The distance is 100, the length of (60, 0, 80). The times run 0.5, 0.625 and 0.78125, giving
// speeds of 200, 160 and 128; the last lies between 20 and 132, so the search stops there.
TEST_F(LaunchTest, APassToAReachableTeammateSettlesWithinTheSpeedBounds) {
    record_launch();
    plant_holder(passer_);
    set(rdram(), passer_, player::request_b, 1);
    set(rdram(), team_table.at(0), team::puck_player_slot, 1);
    // 100 units away: at the first flight time of 0.5 the pass is too fast (200 > 132).
    predict_at({60, 0, 80});
    pass(receiver_);

    const std::vector<float> times = predicted_times();
    ASSERT_GT(times.size(), 1u);
    EXPECT_EQ(times.front(), 0.5f);
    // Each step multiplies in double precision and rounds to single, so the expected value must be
    // formed the same way to match exactly.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i], to_single(to_double(times[i - 1]) * 1.25)) << i;
    EXPECT_GE(launched_at_, 20.0f);
    EXPECT_LE(launched_at_, 132.0f);
    EXPECT_EQ(launched_at_, 100.0f / times.back());
    EXPECT_EQ(launched_by_, passer_);
    EXPECT_FLOAT_EQ(launched_along_.x, 0.6f);
    EXPECT_FLOAT_EQ(launched_along_.z, 0.8f);

    // The pass also does the bookkeeping: the passer lets go and loses its request, the team's
    // puck player becomes slot 3, and the computer receiver plans anew.
    EXPECT_EQ(u32(puck + puck_record::holder), 0u);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::last_passer), passer_);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::puck_player_slot), 3);
    EXPECT_EQ(get(rdram(), passer_, player::request_b), 0);
    EXPECT_EQ(u32(puck + puck_record::pass_receiver), receiver_);
    EXPECT_EQ(get(rdram(), puck, puck_record::flags), puck_pass);
    EXPECT_EQ(vec3(puck + puck_record::spin).x, 0.0f);
    ASSERT_EQ(fakes_.calls_to(replan_receiver).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(replan_receiver)[0].a0, receiver_);
}

// At a distance of 180 the times reach 0.9765625, still 184.32 units a second. One more step would
// pass the limit of 1.0, so the pass goes at that speed although it is above 132.
TEST_F(LaunchTest, APassToAnUnreachableTeammateGoesAtTheLastSpeed) {
    record_launch();
    plant_holder(passer_);
    set(rdram(), receiver_, player::control, control_human);
    // Too far to be reached within a flight time of 1.0 at 132 units a second.
    predict_at({0, 0, 180});
    pass(receiver_);
    const std::vector<float> times = predicted_times();
    ASSERT_GT(times.size(), 1u);
    EXPECT_LE(to_double(times.back()), 1.0);
    EXPECT_GT(to_double(times.back()) * 1.25, 1.0);
    EXPECT_EQ(launched_at_, 180.0f / times.back());
    EXPECT_GT(launched_at_, 132.0f);
    // A receiver under human control is not replanned.
    EXPECT_TRUE(fakes_.calls_to(replan_receiver).empty());
}

// The factors 0.5 and 2 undo each other, so the time swings between 0.5 and 0.25 without settling.
// Only the cap of 1000 tries ends the loop, and the pass is still made.
TEST_F(LaunchTest, APassWhoseFactorsNeverSettleStopsAtTheIterationCap) {
    record_launch();
    plant_holder(passer_);
    // Bounds [30, 35]: 10 units at 0.5 s is too slow (20), at 0.25 s too fast (40).
    set(rdram(), front_end::game_options, front_end::game_option::play_style_option, int16_t{1});
    // With the play style option set to 1 the speed bounds come from the tuning values, which
    // leaves a band narrow enough to miss on both sides.
    set_tuning(tuning::pass_speed_low, 30.0f);
    set_tuning(tuning::pass_speed_high, 35.0f);
    plant_game_value(0x800B4DF8, 0.5);
    plant_game_value(0x800B4E00, 2.0);
    predict_at({0, 0, 10});
    pass(receiver_);
    const std::vector<float> times = predicted_times();
    EXPECT_EQ(times.size(), 1000u);
    EXPECT_EQ(times[998], 0.5f);
    // Even tries use 0.5 and odd ones 0.25, so the last, index 999, launches at 10 / 0.25 = 40.
    EXPECT_EQ(times[999], 0.25f);
    EXPECT_EQ(launched_at_, 40.0f);
    EXPECT_EQ(u32(puck + puck_record::pass_receiver), receiver_);
}

// The target is the prediction plus a lead along the receiver's facing, held inside the rink. An
// upward lead must not lift the pass, so the direction's y is zero in every case.
TEST_F(LaunchTest, APassTargetIsPulledOntoTheBoardsAndItsLeadFlattened) {
    record_launch();
    struct Case {
        Vec3 predicted;
        Vec3 facing;
        uint32_t one_timer;
        Vec3 direction;
        float distance;
    };
    // The second row is clamped to (-100, -200), whose length is 223.6068. The last two differ in
    // the one-timer alone, which halves the lead from 6 to 3: 36 becomes 33.
    const Case cases[] = {
        {{150, 0, 0}, {0, 1, 0}, 0, {1, 0, 0}, 100.0f},         // across the side boards, lead straight up
        {{-150, 0, -300}, {0, 0, 0}, 0, {-0.4472136f, 0, -0.8944272f}, 223.6068f},  // past both boards
        {{0, 0, 30}, {0, 0, 1}, 0, {0, 0, 1}, 36.0f},            // lead of 6 along the facing
        {{0, 0, 30}, {0, 0, 1}, 1, {0, 0, 1}, 33.0f},            // lead of 3 with a one-timer armed
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        // A pass clears the holder, so the passer needs the puck again for each case.
        plant_holder(passer_);
        plant_vec3(receiver_ + player::facing, c.facing);
        set(rdram(), receiver_, player::one_timer, c.one_timer);
        // Choosing the time as distance / 100 makes the first try exactly 100 units a second,
        // inside the bounds. A launch at 100 therefore proves the distance as well.
        set_tuning(tuning::pass_flight_time, c.distance / 100.0f);
        predict_at(c.predicted);
        pass(receiver_);
        EXPECT_FLOAT_EQ(launched_along_.x, c.direction.x);
        EXPECT_EQ(launched_along_.y, 0.0f);
        EXPECT_FLOAT_EQ(launched_along_.z, c.direction.z);
        EXPECT_FLOAT_EQ(launched_at_, 100.0f);
    }
}

// With no holder the launch gets a zero releaser and no team's last passer may change, which the
// planted address would reveal; the receiver is still recorded.
TEST_F(LaunchTest, APassWithoutAHolderRecordsNoPasser) {
    record_launch();
    set(rdram(), team_table.at(0), team::last_passer, 0x80290000);
    predict_at({0, 0, 50});
    pass(receiver_);
    EXPECT_EQ(launched_by_, 0u);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::last_passer), 0x80290000u);
    EXPECT_EQ(get(rdram(), team_table.at(1), team::last_passer), 0u);
    EXPECT_EQ(u32(puck + puck_record::pass_receiver), receiver_);
}

// Channel ids of the pad entries +0x00, +0x02, +0x04 and +0x06.
constexpr int16_t k0 = 10, k2 = 12, k4 = 14, k6 = 16;
// A row is six words for one zone, addressed as 24 x zone + 4 x code. Codes start at 1, so zone 1
// with code 1 lies 28 bytes in.
constexpr uint32_t aim_table = 0x800B4B94;

// One combination of shooter, held channels and zone, with the code expected in return and whether
// a table value goes with it; without one the output word must be zero.
struct AimCase {
    const char* name;
    uint8_t control;
    bool pad;
    int8_t team;
    std::set<int16_t> held;
    int32_t zone;
    int32_t code;
    bool table_value;
};

// Codes 1 to 3 are left, straight and right with the first direction, and 4 to 6 the same with the
// second; team 1 swaps the two. With left or right alone the zone decides instead: up to 3 gives 1
// or 3, beyond that 4 or 6, for either team.
const AimCase aim_cases[] = {
    {"left and the first direction", control_human, true, 0, {k4, k0}, 2, 1, true},
    {"right and the first direction", control_human, true, 0, {k6, k0}, 2, 3, true},
    {"straight and the first direction", control_human, true, 0, {k0}, 2, 2, true},
    {"straight and the second direction", control_human, true, 0, {k2}, 5, 5, true},
    {"left wins over right", control_human, true, 0, {k4, k6, k2}, 1, 4, true},
    {"team 1 swaps the first direction", control_human, true, 1, {k2}, 2, 2, true},
    {"team 1 swaps the second direction", control_human, true, 1, {k0, k6}, 2, 6, true},
    {"left alone near the net", control_human, true, 0, {k4}, 3, 1, true},
    {"left alone far from it", control_human, true, 0, {k4}, 4, 4, true},
    {"right alone near the net", control_human, true, 1, {k6}, 2, 3, true},
    {"right alone far from it", control_human, true, 1, {k6}, 5, 6, true},
    {"nothing held gives the zone", control_human, true, 0, {}, 4, 4, false},
    {"zone 0 has no table value", control_human, true, 0, {k0}, 0, 2, false},
    {"a computer shooter gives the zone", control_computer, true, 0, {k0}, 2, 2, false},
    {"a human without a pad gives the zone", control_human, false, 0, {k0}, 3, 3, false},
};

TEST_F(LaunchTest, TheAimCodeFollowsHeldDirectionsTeamAndZone) {
    const uint32_t pad = scratch, cell = scratch + 0x40, out = scratch + 0x80;
    for (uint32_t i = 0; i < 4; ++i) plant_halfword(pad + 2 * i, static_cast<uint16_t>(std::array<int16_t, 4>{k0, k2, k4, k6}[i]));
    for (uint32_t zone = 1; zone <= 5; ++zone) {
        // The value encodes its own place: zone 5 with code 6 holds 0x40000056. A wrong row or
        // column therefore shows in the result.
        for (uint32_t code = 1; code <= 6; ++code) plant_game_value(aim_table + 24 * zone + 4 * code, 0x40000000u + 16 * zone + code);
    }
    const uint32_t shooter = passer_;
    set(rdram(), shooter, player::cell, cell);
    for (const AimCase& c : aim_cases) {
        fakes_.clear_calls();
        // The set of held channels is copied into the fake, which answers by the channel id read
        // from the pad.
        fakes_.fake(kernel::channel_held, [held = c.held](uint8_t*, zirera_context* x) {
            set_result(x, held.count(static_cast<int16_t>(arg_u32(x, 0))) != 0 ? 1u : 0u);
        });
        set(rdram(), shooter, player::control, c.control);
        set(rdram(), shooter, player::team, c.team);
        set(rdram(), shooter, player::pad, c.pad ? pad : 0);
        set(rdram(), cell, rink_cell::zone, c.zone);
        // Filled with ones so that a zero written by the routine can be told from a word it never
        // touched.
        plant_word(out, 0xFFFFFFFF);
        // The routine takes its inputs in s0 and s6 instead of the usual argument registers, so
        // they are set directly in the context.
        Regs regs{ctx()};
        regs.s0() = shooter;
        regs.s6() = out;
        EXPECT_TRUE(keeps_callee_saved(
            ctx(), [&] { func_8005D308(rdram(), ctx()); },
            {SavedRegister::s1, SavedRegister::s2, SavedRegister::s3, SavedRegister::s4, SavedRegister::s5},
            {SavedRegister::s0, SavedRegister::s6}))
            << c.name;
        EXPECT_EQ(result_s32(ctx()), c.code) << c.name;
        const uint32_t value = c.table_value ? 0x40000000u + 16 * static_cast<uint32_t>(c.zone) + static_cast<uint32_t>(c.code) : 0;
        EXPECT_EQ(u32(out), value) << c.name;
        std::vector<uint32_t> asked;
        for (const auto& call : fakes_.calls_to(kernel::channel_held)) asked.push_back(call.a0);
        const bool reads_pad = c.control == control_human && c.pad;
        // All four channels are read in a fixed order, left, right, first and second, even when
        // left alone would decide. A computer shooter or a missing pad causes no read at all.
        EXPECT_EQ(asked, reads_pad ? (std::vector<uint32_t>{14, 16, 10, 12}) : std::vector<uint32_t>{}) << c.name;
    }
}

// The row offset 24 x 0x08000000 is 0xC0000000, which wraps the table address round to 0x400B4B94,
// outside guest memory. The lookup must then give zero, while the code is still worked out.
TEST_F(LaunchTest, AnAimRowOutsideGuestMemoryReadsAsZero) {
    const uint32_t pad = scratch, cell = scratch + 0x40, out = scratch + 0x80;
    plant_halfword(pad + 4, static_cast<uint16_t>(k4));
    fakes_.fake(kernel::channel_held, [](uint8_t*, zirera_context* x) { set_result(x, arg_u32(x, 0) == 14 ? 1u : 0u); });
    set(rdram(), passer_, player::cell, cell);
    set(rdram(), passer_, player::pad, pad);
    set(rdram(), cell, rink_cell::zone, 0x08000000);
    plant_word(out, 0xFFFFFFFF);
    Regs regs{ctx()};
    regs.s0() = passer_;
    regs.s6() = out;
    func_8005D308(rdram(), ctx());
    // Left alone in a zone beyond 3 gives code 4, so the huge zone number still goes through the
    // normal choice.
    EXPECT_EQ(result_s32(ctx()), 4);
    EXPECT_EQ(u32(out), 0u);
}

} // namespace
} // namespace brelk::test::puck_launch_test
