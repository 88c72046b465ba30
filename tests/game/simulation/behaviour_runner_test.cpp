// The behaviour runner, the hand-back to computer control, the relays, the interception re-plan,
// the set-aside return, the mode-4 guidance and the behaviour routines.
#include <cmath>
#include <cstdint>

#include "computer_skater_fixture.hpp"

extern "C" {
// Each routine takes the game's memory and a register context, so arguments go in through set_arg
// and results are read back from the context.
zirera_func_t func_80032504, func_80032448, func_80032238, func_800307F4, func_8003226C, func_800322BC, func_8003212C;
zirera_func_t func_8002F708, func_8002F9B0, func_8002FA5C, func_8002FB60, func_80030444, func_80031DF8, func_80031E48,
    func_80031E94, func_8003200C, func_8003208C;
}

namespace brelk::test::behaviour_runner_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace options = ::brelk::game::front_end;

constexpr double damping = 0.25;
// 0.04 is 0.2 squared. The hysteresis cases stop at a length of 0.19 (square 0.0361) and carry on
// at 0.21 (square 0.0441), which fits a comparison with the squared length and not with the length
// itself.
constexpr double stop_threshold = 0.04;
// Two routines the tests plant in the behaviour table.
constexpr uint32_t routine_a = 0x8002F9B0;
constexpr uint32_t routine_b = 0x80031E48;

// Runs the real runner over a behaviour table of fakes. A test sets wanted_, the fake routine
// writes it raw into the stick, and whatever the player record holds afterwards beyond that is the
// runner's own work: the damping, the active flag, the time stamp and the clearing of requests.
class RunnerTest : public ComputerSkaterTest {
protected:
    RunnerTest() {
        plant_game_value(0x800ACE30, damping);
        plant_game_value(0x800ACE38, stop_threshold);
        // Index 7 alone gets routine_b. A case that starts at 7 and has its index changed by the
        // game state therefore shows, by the routine called, that the lookup used the new index.
        for (uint32_t i = 0; i < 10; ++i) plant_word(behaviour_table.at(i), i == 7 ? routine_b : routine_a);
        // The lambda reads wanted_ when it is called, so a test can change the request between
        // runs without planting the fake again.
        fakes_.fake(routine_a, [this](uint8_t* r, zirera_context* c) {
            const uint32_t p = arg_u32(c, 0);
            write_vec3(r, p + player::stick, wanted_);
        });
        fakes_.fake(routine_b);
        set(rdram(), kernel::input_clock, 55.0f);
        p_ = skater(0, 1, control_computer, 0.0f, 0.0f);
    }
    void run() {
        // The argument is set before each call because all calls share one register context, which
        // may hold other values after the last one.
        set_arg(ctx(), 0, p_);
        func_80032504(rdram(), ctx());
    }
    uint32_t p_;
    Vec3 wanted_{};
};

// The requested change in x and z is (3, 4), of length 5 and direction (0.6, 0.8). Damping
// shortens it to 5 * 0.25 = 1.25, so x goes from 0.5 to 1.25 and z from 0.5 to 1.5. The 9 written
// to y is dropped and the old 0.25 stays, so the runner depends on the stick as it was before the
// routine ran.
TEST_F(RunnerTest, TheChangeIsDampedAndTheYWriteDropped) {
    plant_vec3(p_ + player::stick, {0.5f, 0.25f, 0.5f});
    set(rdram(), p_, player::stick_active, int16_t{1});
    wanted_ = {0.5f + 3.0f, 9.0f, 0.5f + 4.0f};
    run();
    const double k = 5.0 * damping;
    // The expected value is worked out in double and rounded to float once. The comparison is
    // exact, so a different order of rounding in the runner could fail it.
    EXPECT_EQ(stick(p_).x, static_cast<float>(0.5 + k * 0.6f));
    EXPECT_EQ(stick(p_).y, 0.25f);
    EXPECT_EQ(stick(p_).z, static_cast<float>(0.5 + k * 0.8f));
    EXPECT_EQ(get(rdram(), p_, player::input_time), 55.0f);
    // No horizontal change leaves the stick exactly as it was.
    wanted_ = {stick(p_).x, -3.0f, stick(p_).z};
    // A change of length zero has no direction, and dividing by that length would give NaN, which
    // fails any equality. The -3 asked for in y must not count toward the length either.
    const Vec3 before = stick(p_);
    run();
    EXPECT_EQ(stick(p_).x, before.x);
    EXPECT_EQ(stick(p_).y, before.y);
    EXPECT_EQ(stick(p_).z, before.z);
}

// The limit for switching on, between 0.86 and 0.87, lies well above the one for switching off,
// near 0.2. Between them the flag keeps its old value: 0.21 stays on, 0.5 stays off. Only the
// switch from on to off zeroes the stick; an inactive stick of 0.5 keeps its length.
TEST_F(RunnerTest, TheStickFlagHasHysteresis) {
    struct Case {
        int16_t was;
        float length;  // of the new stick, along x (the routine asks for no change)
        int16_t now;
        bool zeroed;
    } cases[] = {
        {1, 0.19f, 0, true}, {1, 0.21f, 1, false}, {0, 0.86f, 0, false}, {0, 0.87f, 1, false}, {0, 0.5f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "was " << c.was << " length " << c.length);
        plant_vec3(p_ + player::stick, {c.length, 0.0f, 0.0f});
        // Asking for the stick that is already there gives a zero change, so damping cannot alter
        // the length under test.
        wanted_ = {c.length, 0.0f, 0.0f};
        set(rdram(), p_, player::stick_active, c.was);
        run();
        EXPECT_EQ(stick_active(p_), c.now);
        EXPECT_EQ(stick(p_).x, c.zeroed ? 0.0f : c.length);
    }
}

// The game state settles the index first, then the index picks the routine, which gets the start
// flag as its second argument; the flag is cleared once the routine is called. Indices -1 and 10
// lie outside the ten entries, so no routine runs and the start flag stays as it was.
TEST_F(RunnerTest, GameStatesIndicesAndTheStartFlag) {
    struct Case {
        int32_t state;
        int16_t index, start;
        int16_t index_after;
        uint32_t routine;   // 0 none
        uint32_t start_arg;
    } cases[] = {
        {1, 2, 0, 2, routine_a, 0},        {1, 7, 1, 7, routine_b, 1},
        {5, 7, 0, 1, routine_a, 0},        // state 5: index 1, no start flag
        {10, 2, 0, 8, routine_a, 1},       // entering the fight: index 8 with the start flag
        {10, 8, 0, 8, routine_a, 0},       // already 8: no start flag
        {11, 7, 0, 0, routine_a, 0},
        {1, -1, 0, -1, 0, 0},              {1, 10, 1, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " index " << c.index);
        // Without this, element 0 of calls_to could still be the call of an earlier case.
        fakes_.clear_calls();
        set_game_state(c.state);
        set(rdram(), p_, player::behaviour, c.index);
        set(rdram(), p_, player::behaviour_start, c.start);
        set(rdram(), p_, player::input_time, 0.0f);
        run();
        EXPECT_EQ(get(rdram(), p_, player::behaviour), c.index_after);
        if (c.routine == 0) {
            EXPECT_TRUE(fakes_.calls_to(routine_a).empty());
            EXPECT_TRUE(fakes_.calls_to(routine_b).empty());
            EXPECT_EQ(get(rdram(), p_, player::behaviour_start), c.start);
        } else {
            ASSERT_FALSE(fakes_.calls_to(c.routine).empty());
            EXPECT_EQ(fakes_.calls_to(c.routine)[0].a0, p_);
            EXPECT_EQ(fakes_.calls_to(c.routine)[0].a1, c.start_arg);
            EXPECT_EQ(get(rdram(), p_, player::behaviour_start), 0);
        }
        EXPECT_EQ(get(rdram(), p_, player::input_time), 55.0f);  // steps 5 to 7 run regardless
    }
}

// Holding the puck keeps requests A and B alive, while the code is cleared either way. 257 has a
// bit set in each of its two bytes, so clearing one byte alone would leave 1 or 256 behind.
TEST_F(RunnerTest, RequestsLiveOneFrameUnlessThePuckIsHeld) {
    for (uint8_t held : {0, 1}) {
        set(rdram(), p_, player::request_a, int16_t{1});
        set(rdram(), p_, player::request_b, int16_t{1});
        set(rdram(), p_, player::request_code, int16_t{257});
        set(rdram(), p_, player::has_puck, held);
        run();
        EXPECT_EQ(get(rdram(), p_, player::request_code), 0);
        EXPECT_EQ(get(rdram(), p_, player::request_a), held);
        EXPECT_EQ(get(rdram(), p_, player::request_b), held);
    }
}

TEST_F(RunnerTest, TheHandBackWritesItsFieldsAndNothingElse) {
    set_clock(42.0f);
    // The fields and the gaps between them get a non-zero pattern before the snapshot, so that a
    // zero written by the hand-back shows up as a change and a gap it should leave alone is
    // watched as well.
    for (uint32_t a = 0x1B0; a < 0x230; ++a) plant_byte(p_ + a, 0x5A);
    for (uint32_t a : {0x2A9u, 0x2B4u}) plant_byte(p_ + a, 0x5A);
    for (uint32_t a = 0x2C4; a < 0x2CC; ++a) plant_byte(p_ + a, 0x5A);
    const auto before = snapshot();
    set_arg(ctx(), 0, 0);
    set_arg(ctx(), 1, p_);
    func_80032448(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), p_);
    // Each pair is an address and a length in bytes. Neighbouring fields merge into one range: 36
    // bytes from 0x1C0 reach up to 0x1E3. If the hand-back comes to write another field, its range
    // belongs in this list.
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{p_ + 0x1B4, 4}, {p_ + 0x1BA, 2}, {p_ + 0x1C0, 36},
                                                             {p_ + 0x1EC, 4}, {p_ + 0x1F4, 4}, {p_ + 0x20C, 4},
                                                             {p_ + 0x214, 4}, {p_ + 0x21C, 8}, {p_ + 0x2A9, 1},
                                                             {p_ + 0x2B4, 1}, {p_ + 0x2C4, 8}}));
    EXPECT_EQ(get(rdram(), p_, player::control), control_computer);
    EXPECT_EQ(get(rdram(), p_, player::user), -1);
    EXPECT_EQ(get(rdram(), p_, player::arrived), 1);
    EXPECT_EQ(get(rdram(), p_, player::half_1ee), -1);
    EXPECT_EQ(get(rdram(), p_, player::release_stamp_a), 42.0f);
    EXPECT_EQ(get(rdram(), p_, player::release_stamp_b), 42.0f);
    EXPECT_EQ(get(rdram(), p_, player::goal_a_x), 0.0f);
    // Without a player the team's first unassigned one is asked for.
    const uint32_t other = skater(1, 4, control_human, 0.0f, 0.0f);
    // A null player makes the routine take its player from the chooser, which gets 0 as first
    // argument and the team as second; the chosen player is then both changed and returned.
    fakes_.fake_returning(choose_user_player, other);
    set_arg(ctx(), 0, 1);
    set_arg(ctx(), 1, 0);
    func_80032448(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), other);
    EXPECT_EQ(fakes_.calls_to(choose_user_player)[0].a0, 0u);
    EXPECT_EQ(fakes_.calls_to(choose_user_player)[0].a1, 1u);
    EXPECT_EQ(get(rdram(), other, player::control), control_computer);
}

// In both relays the first argument is the requester and the second the player asked. Each flag
// guards only its own relay: B still goes through while A is set, and repeating either one writes
// nothing. A runs first so that there is a behaviour 4 for B to preserve.
TEST_F(RunnerTest, RelaysPressTheHoldersButtonsOnce) {
    const uint32_t mate = skater(0, 3, control_human, 0.0f, 0.0f);
    set(rdram(), mate, player::relay_word, int16_t{9});
    // Request A: behaviour 4, a zero hold time and the requester's slot.
    set(rdram(), p_, player::hold_time, 2.0f);
    set_arg(ctx(), 0, mate);
    set_arg(ctx(), 1, p_);
    func_80032238(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::request_a), 1);
    EXPECT_EQ(get(rdram(), p_, player::behaviour), 4);
    EXPECT_EQ(get(rdram(), p_, player::hold_time), 0.0f);
    EXPECT_EQ(get(rdram(), p_, player::pass_receiver), 3);
    EXPECT_EQ(get(rdram(), p_, player::behaviour_start), 0);
    // Once set, a second relay changes nothing, not even the receiver.
    const uint32_t other = skater(0, 2, control_human, 0.0f, 0.0f);
    auto before = snapshot();
    set_arg(ctx(), 0, other);
    set_arg(ctx(), 1, p_);
    func_80032238(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());
    // Request B: the requester's word is cleared, the behaviour kept.
    set_arg(ctx(), 0, mate);
    set_arg(ctx(), 1, p_);
    func_800307F4(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::request_b), 1);
    EXPECT_EQ(get(rdram(), mate, player::relay_word), 0);
    EXPECT_EQ(get(rdram(), p_, player::behaviour), 4);
    before = snapshot();
    set_arg(ctx(), 0, other);
    set_arg(ctx(), 1, p_);
    func_800307F4(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());
}

// The fake writes the meeting point through its second argument, which is goal A in the player
// record itself. It returns 9, yet the order time is the clock 10 plus the planted 0.75, so the
// returned time plays no part in it.
TEST_F(RunnerTest, TheInterceptionReplanSetsGoalAAndTheOrderTime) {
    plant_game_value(0x800ACE18, 0.75);
    set_clock(10.0f);
    fakes_.fake(time_to_puck, [](uint8_t* r, zirera_context* c) {
        write_vec3(r, arg_u32(c, 1), {1.0f, 0.0f, 2.0f});
        set_float_result(c, 9.0f);
    });
    set_arg(ctx(), 0, p_);
    func_8003226C(rdram(), ctx());
    EXPECT_EQ(fakes_.calls_to(time_to_puck)[0].a1, p_ + player::goal_a);
    EXPECT_EQ(get(rdram(), p_, player::order_time), 10.75f);
    EXPECT_EQ(get(rdram(), p_, player::goal_a_z), 2.0f);
}

// The three callees are fakes without effect, so the gate moves only when a test writes
// gate_values, and steer shows up as a recorded call and not as a changed stick.
class GuidanceTest : public ComputerSkaterTest {
protected:
    GuidanceTest() {
        plant_game_value(0x800ACE20, 0.5);
        // This is the L of the walk-out cases: the turn comes at -(14 - 2) = -12, and z is held at
        // -14.
        plant_game_value(0x800ACE28, 14.0f);
        plant_game_value(0x800ACE10, 1.5f);
        fakes_.fake(open_gate);
        fakes_.fake(simulation::match_flow::return_to_play);
        fakes_.fake(steer);
    }
    void walk(uint32_t p) {
        set_arg(ctx(), 0, p);
        func_800322BC(rdram(), ctx());
    }
};

// The side line is at 40, so x = -45 is outside and -39 inside. The gate counts as open only below
// -0.5: at exactly -0.5 the routine calls open_gate and leaves memory untouched, at -0.6 the
// skater starts to move.
TEST_F(GuidanceTest, TheSetAsideSkaterWaitsForTheGateThenWalksOut) {
    const uint32_t p = skater(0, 2, control_boxed, -45.0f, -5.0f);
    plant_vec3(p + player::stick, {0.3f, 0.3f, 0.3f});
    write_f32(rdram(), gate_values.at(0), -0.5f);
    auto before = snapshot();
    walk(p);
    EXPECT_EQ(fakes_.calls_to(open_gate)[0].a0, 0u);
    EXPECT_EQ(writes_outside(before, {}), (std::vector<ByteRange>{}));
    // Open: team 0 skates toward -z until -(L - 2), then toward +x held inside the lane.
    write_f32(rdram(), gate_values.at(0), -0.6f);
    // At -11.9 he still heads for -z, at -12 he turns to +x. From -15 he is pulled back to -14 and
    // loses his z velocity, while at exactly -14 nothing is corrected and the -3 stays.
    struct Case {
        float z;
        Vec3 stick;
        float z_after;
    } cases[] = {
        {-5.0f, {0, 0, -1}, -5.0f}, {-11.9f, {0, 0, -1}, -11.9f}, {-12.0f, {1, 0, 0}, -12.0f},
        {-14.0f, {1, 0, 0}, -14.0f}, {-15.0f, {1, 0, 0}, -14.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        set(rdram(), p, player::z, c.z);
        set(rdram(), p, player::velocity_z, -3.0f);
        walk(p);
        EXPECT_EQ(stick(p).x, c.stick.x);
        EXPECT_EQ(stick(p).z, c.stick.z);
        EXPECT_EQ(stick_active(p), 1);
        EXPECT_EQ(get(rdram(), p, player::z), c.z_after);
        EXPECT_EQ(get(rdram(), p, player::velocity_z), c.z_after != c.z ? 0.0f : -3.0f);
    }
    // Past the side line: back in play at once, no steering.
    place(p, -39.0f, -5.0f);
    plant_vec3(p + player::stick, {0.3f, 0.3f, 0.3f});
    walk(p);
    ASSERT_EQ(fakes_.calls_to(simulation::match_flow::return_to_play).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(simulation::match_flow::return_to_play)[0].a1, 1u);
    EXPECT_EQ(stick(p).x, 0.3f);
}

// The team's goal flag picks the radius and time of the steering call: 8 and 0.5 when set, 4 and
// 1.5 when not. Outside mode 4 the same routine clears the stick, request A and the order time.
TEST_F(GuidanceTest, ModeFourSteersToThePlacementPoint) {
    const uint32_t p = skater(1, 3, control_human, 0.0f, 0.0f);
    set_match_mode(4);
    for (uint8_t flag : {1, 0}) {
        fakes_.clear_calls();
        set(rdram(), team_table.at(1), team::goal_flag, flag);
        set_arg(ctx(), 0, p);
        func_8003212C(rdram(), ctx());
        const auto calls = fakes_.calls_to(steer);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a0, p);
        EXPECT_EQ(calls[0].a1, p + player::placement_point);
        // A float that follows integer arguments travels in an integer register, so its bits have
        // to be reinterpreted; converting the word as a number would give a wrong value. Arguments
        // 4 and 5 lie beyond the four register arguments, hence arg().
        EXPECT_EQ(bits_to_float(calls[0].a2), flag ? 8.0f : 4.0f);
        EXPECT_EQ(calls[0].a3, puck_position);
        EXPECT_EQ(bits_to_float(calls[0].arg(4)), flag ? 0.5f : 1.5f);
        EXPECT_EQ(calls[0].arg(5), 0u);
    }
    set_match_mode(0);
    plant_vec3(p + player::stick, {0.3f, 0.3f, 0.3f});
    set(rdram(), p, player::request_a, int16_t{1});
    set(rdram(), p, player::order_time, 5.0f);
    set_arg(ctx(), 0, p);
    func_8003212C(rdram(), ctx());
    EXPECT_EQ(stick(p).y, 0.0f);
    EXPECT_EQ(get(rdram(), p, player::request_a), 0);
    EXPECT_EQ(get(rdram(), p, player::order_time), 0.0f);
}

// Runs one behaviour routine at a time and judges it by what it hands to the faked steer: player,
// goal, radius, point to face, time limit and avoid flag. The callees do nothing, so goals found
// in the player record were written by the routine or planted by the test.
class BehaviourTest : public ComputerSkaterTest {
protected:
    BehaviourTest() {
        fakes_.fake(steer);
        fakes_.fake(holder_decisions);
        fakes_.fake(checking_decisions);
        fakes_.fake(reset_team_orders);
        fakes_.fake(time_to_puck);
        // The three values differ so that the limit in a steering call tells them apart: 0.7
        // appears when skating ahead, 0.8 when standing aside.
        plant_game_value(0x800ACDA0, 0.6f);
        plant_game_value(0x800ACDA4, 0.7f);
        plant_game_value(0x800ACDA8, 0.8f);
        plant_game_value(0x800ACD98, 2.0);
        plant_game_value(0x800ACE08, 30.0);
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram(), team_table.at(t), team::net, scratch + 0x100 * t);
            plant_vec3(scratch + 0x100 * t + net::front_point, {0.0f, 0.0f, t == 0 ? -90.0f : 90.0f});
        }
        p_ = skater(0, 1, control_computer, 5.0f, 10.0f);
    }
    void run(zirera_func_t* routine, uint32_t start = 0) {
        fakes_.clear_calls();
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, start);
        routine(rdram(), ctx());
    }
    // Relies on run() having cleared the calls, so one run means one steering call. ASSERT cannot
    // be used in a function that returns a value, so a missing call is reported and an empty
    // record returned, which avoids indexing an empty list.
    RecordedCall steering() const {
        const auto calls = fakes_.calls_to(steer);
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? RecordedCall{} : calls[0];
    }
    uint32_t p_;
};

// Ordered point B is steered to with the radius and time stored in the player, here 2.5 and 0.3,
// whereas point A gets a fixed 1 and 0 and no avoiding. These two also call holder_decisions
// without the puck.
TEST_F(BehaviourTest, EachRoutinesSteeringCall) {
    set(rdram(), p_, player::goal_b_radius, 2.5f);
    set(rdram(), p_, player::goal_b_time, 0.3f);
    struct Case {
        const char* name;
        zirera_func_t* routine;
        uint32_t goal;
        float r;
        uint32_t facing;
        float limit;
        uint32_t avoid;
        bool decides;
    } cases[] = {
        {"skate ahead", func_8002F9B0, player::goal_a, 3.0f, 0, 0.7f, 1, false},
        {"ordered point B", func_80031DF8, player::goal_b, 2.5f, puck_position, 0.3f, 1, true},
        {"ordered point A", func_80031E48, player::goal_a, 1.0f, puck_position, 0.0f, 0, true},
        {"coast", func_8003200C, player::goal_a, 3.0f, 0, 0.0f, 1, false},
        {"chase", func_8003208C, player::goal_b, 0.5f, puck_position, 0.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.routine);
        const RecordedCall s = steering();
        EXPECT_EQ(s.a0, p_);
        EXPECT_EQ(s.a1, p_ + c.goal);
        EXPECT_EQ(bits_to_float(s.a2), c.r);
        EXPECT_EQ(s.a3, c.facing);
        EXPECT_EQ(bits_to_float(s.arg(4)), c.limit);
        EXPECT_EQ(s.arg(5), c.avoid);
        EXPECT_EQ(fakes_.calls_to(holder_decisions).size(), c.decides ? 1u : 0u);
    }
    // Skating ahead aims 30 along the facing.
    plant_vec3(p_ + player::facing, {0.0f, 0.0f, 1.0f});
    run(func_8002F9B0);
    EXPECT_EQ(get(rdram(), p_, player::goal_a_z), 40.0f);
    // Coasting without the puck hands the team back to its AI every frame it runs.
    for (int frame = 0; frame < 2; ++frame) {
        run(func_8003200C);
        ASSERT_EQ(fakes_.calls_to(reset_team_orders).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(reset_team_orders)[0].a0, 0u);
    }
    set(rdram(), p_, player::has_puck, 1);
    run(func_8003200C);
    EXPECT_TRUE(fakes_.calls_to(reset_team_orders).empty());
    EXPECT_EQ(fakes_.calls_to(holder_decisions).size(), 1u);
}

// First case: the lead point is (-2 + 2, 0 - 4) in x and z, 86 from the net, so 20 toward it gives
// z = -24. Second: (2, -64) is about 26 away, and halfway is (1, -77). Third: puck at 70 and net
// at 90 give 80; with a lead it would be 78. At a distance of 40 both rules agree, as half of it
// is 20.
TEST_F(BehaviourTest, CoveringTheNetLeadsOnlyForTheNegativeEnd) {
    plant_vec3(puck_velocity, {1.0f, 0.0f, -2.0f});
    struct Case {
        uint32_t team;
        Vec3 puck_at;
        Vec3 goal;
    } cases[] = {
        // team 0's net at z = -90: the lead point is puck + 2 v, then 20 toward the net
        {0, {-2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -4.0f - 20.0f}},
        // closer than 40: exactly halfway
        {0, {0.0f, 0.0f, -60.0f}, {1.0f, 0.0f, -77.0f}},
        // team 1's net at +90: the puck itself, even with a velocity toward -z
        {1, {0.0f, 0.0f, 70.0f}, {0.0f, 0.0f, 80.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        // Replacing p_ makes run() and the checks follow a skater of the case's team.
        p_ = skater(c.team, 1, control_computer, 5.0f, 10.0f);
        plant_vec3(puck_position, c.puck_at);
        run(func_8002F708);
        EXPECT_EQ(get(rdram(), p_, player::goal_a_y), 0.0f);
        EXPECT_FLOAT_EQ(get(rdram(), p_, player::goal_a_z), c.goal.z);
        EXPECT_EQ(get(rdram(), p_, player::goal_velocity_z), -2.0f);
        EXPECT_EQ(bits_to_float(steering().a2), 6.0f);
    }
}

// With start 1 the routine asks for a fight point and stores it in goal A with y set to 0; with
// start 0 it reuses the stored goal. The point is changed to (1, 1, 1) before the second run, so
// an x still at 7 proves it was not read again. At (5, 30) the skater is 20 from the centre and
// gets radius 7.
TEST_F(BehaviourTest, StandingAsideKeepsTheFirstChoice) {
    const uint32_t point = scratch + 0x400;
    plant_vec3(point, {7.0f, 3.0f, -9.0f});
    fakes_.fake_returning(nearest_fight_point, point);
    plant_vec3(fight_centre, {5.0f, 0.0f, 10.0f});
    set(rdram(), p_, player::arrived, int16_t{1});
    run(func_8002FA5C, 1);
    EXPECT_EQ(vec3(p_ + player::goal_a).x, 7.0f);
    EXPECT_EQ(vec3(p_ + player::goal_a).y, 0.0f);
    EXPECT_EQ(vec3(p_ + player::goal_a).z, -9.0f);
    // Arrival cleared and near the centre: radius and time 0.
    EXPECT_EQ(bits_to_float(steering().a2), 0.0f);
    EXPECT_EQ(steering().a3, fight_centre);
    plant_vec3(point, {1.0f, 1.0f, 1.0f});
    place(p_, 5.0f, 30.0f);
    run(func_8002FA5C, 0);
    EXPECT_TRUE(fakes_.calls_to(nearest_fight_point).empty());
    EXPECT_EQ(vec3(p_ + player::goal_a).x, 7.0f);
    EXPECT_EQ(bits_to_float(steering().a2), 7.0f);
    EXPECT_EQ(bits_to_float(steering().arg(4)), 0.8f);
}

// Play style 0 checks the marked skater and then the puck holder, style 1 only the marked one. The
// radius is 10 while the marked skater's stick is idle, 5 when it is active and 3 when he holds
// the puck himself. With nobody marked it is 10, facing the puck.
TEST_F(BehaviourTest, MarkingChecksTheMarkedAndTheHolder) {
    const uint32_t marked = skater(1, 2, control_computer, 0.0f, 20.0f);
    const uint32_t holder = skater(1, 3, control_computer, 0.0f, 30.0f);
    set(rdram(), puck, puck_record::holder, holder);
    set(rdram(), p_, player::marked, marked);
    struct Case {
        int16_t style;
        int16_t marked_stick;
        uint32_t checks;
        float r;
    } cases[] = {{0, 0, 2, 10.0f}, {0, 1, 2, 5.0f}, {1, 1, 1, 5.0f}};
    for (const Case& c : cases) {
        set(rdram(), options::game_options, options::game_option::play_style_option, c.style);
        set(rdram(), marked, player::stick_active, c.marked_stick);
        run(func_80030444);
        const auto checks = fakes_.calls_to(checking_decisions);
        ASSERT_EQ(checks.size(), c.checks);
        EXPECT_EQ(checks[0].a1, marked);
        if (c.checks == 2) { EXPECT_EQ(checks[1].a1, holder); }
        EXPECT_EQ(bits_to_float(steering().a2), c.r);
        EXPECT_EQ(steering().a3, marked + player::body_position);
        EXPECT_EQ(steering().a1, p_ + player::goal_b);
    }
    set(rdram(), p_, player::marked, holder);
    run(func_80030444);
    EXPECT_EQ(bits_to_float(steering().a2), 3.0f);
    set(rdram(), p_, player::marked, 0u);
    run(func_80030444);
    EXPECT_EQ(bits_to_float(steering().a2), 10.0f);
    EXPECT_EQ(steering().a3, puck_position);
}

// Without the puck the radius is 5, and any one of three things brings it down to 1: a puck speed
// of 31, an own z of 85.1, or a holding team mate whose stick is active.
TEST_F(BehaviourTest, CarryingOrFollowing) {
    const uint32_t mate = skater(0, 2, control_computer, 0.0f, 0.0f);
    struct Case {
        uint32_t holder;
        int16_t holder_stick;
        float puck_speed, z;
        float r;
    } cases[] = {
        {0, 0, 10.0f, 10.0f, 5.0f},  {0, 0, 31.0f, 10.0f, 1.0f}, {0, 0, 10.0f, 85.1f, 1.0f},
        {mate, 1, 10.0f, 10.0f, 1.0f}, {mate, 0, 10.0f, 10.0f, 5.0f},
    };
    for (const Case& c : cases) {
        set(rdram(), puck, puck_record::holder, c.holder);
        set(rdram(), mate, player::stick_active, c.holder_stick);
        set(rdram(), puck, puck_record::speed, c.puck_speed);
        place(p_, 0.0f, c.z);
        run(func_80031E94);
        EXPECT_EQ(bits_to_float(steering().a2), c.r);
        EXPECT_TRUE(fakes_.calls_to(holder_decisions).empty());
    }
    set(rdram(), puck, puck_record::holder, p_);
    run(func_80031E94);
    // The second scratch net belongs to team 1, so the carrier from team 0 faces the opposing
    // goal.
    EXPECT_EQ(steering().a3, scratch + 0x100 + net::front_point);
    EXPECT_EQ(fakes_.calls_to(holder_decisions).size(), 1u);
}

// All six slots get an order time but only the first five are reset. The predictions take 60 bytes
// per team: team 1 owns bytes 60 to 119, and the float at 56, the last one of team 0, must
// survive.
TEST_F(BehaviourTest, ResettingATeamsOrders) {
    for (uint32_t k = 0; k < 6; ++k) set(rdram(), player(1, k), player::order_time, 3.0f);
    for (uint32_t a = 0; a < 120; a += 4) plant_float(skater_predictions.at(0) + a, 1.0f);
    set_arg(ctx(), 0, 1);
    func_8002FB60(rdram(), ctx());
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(get(rdram(), player(1, k), player::order_time), 0.0f);
    EXPECT_EQ(get(rdram(), player(1, 5), player::order_time), 3.0f);
    EXPECT_EQ(f32(skater_predictions.at(0) + 56), 1.0f);
    for (uint32_t a = 60; a < 120; a += 4) EXPECT_EQ(f32(skater_predictions.at(0) + a), 0.0f);
}

} // namespace
} // namespace brelk::test::behaviour_runner_test
