// The puck holder's decisions, the shot start and hold, the pressure and lane tests, the pass
// receiver, the checking decisions, and scenarios of steering and passing over frames with
// simple physics, also with the teams swapped.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "computer_skater_fixture.hpp"
#include "random_source.hpp"

extern "C" {
// In order of use: the holder's decision, the shot start, the shot hold, the pressure window, the
// shooting lane, the pass lane and the receiver choice; then the checking decision, steering,
// predictions, covering the net and the step run ahead of steering in each frame.
zirera_func_t func_80031180, func_8003057C, func_80031000, func_8003065C, func_80030E48, func_80030820, func_80030B7C;
zirera_func_t func_8002FC50, func_8002EF84, func_8002CE10, func_8002F708, func_8002E5C8;
}

namespace brelk::test::holder_decisions_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace options = ::brelk::game::front_end;

// Nets: team 0 defends z = -90, team 1 z = +90; the obstacle table names two nets far away.
class HolderBase : public ComputerSkaterTest {
protected:
    // The three net records share one box, which works because they are planted with the same
    // extents. The tests use scratch from 0x400 up for their own points, so new records should
    // stay clear of that.
    static constexpr uint32_t net_0 = scratch, net_1 = scratch + 0x80, box = scratch + 0x100;
    static constexpr uint32_t far_net = scratch + 0x180;
    // The lane tests scan the obstacle table, not the nets the teams own. Pointing both entries at
    // a net at z = 900 keeps lanes open until a test moves it. The time left is 100 so that the
    // last-seconds shot stays out of the way.
    HolderBase() {
        plant_net(net_0, box, {0.0f, 0.0f, -90.0f}, {-3.0f, 0.0f, -2.0f}, {3.0f, 1.0f, 2.0f}, 4.0f);
        plant_net(net_1, box, {0.0f, 0.0f, 90.0f}, {-3.0f, 0.0f, -2.0f}, {3.0f, 1.0f, 2.0f}, 4.0f);
        plant_net(far_net, box, {0.0f, 0.0f, 900.0f}, {-3.0f, 0.0f, -2.0f}, {3.0f, 1.0f, 2.0f}, 4.0f);
        set(rdram(), team_table.at(0), team::net, net_0);
        set(rdram(), team_table.at(1), team::net, net_1);
        plant_word(net_obstacles.at(0), far_net);
        plant_word(net_obstacles.at(1), far_net);
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 100.0f);
    }
    // The same position for either team: team 1 plays the mirror image.
    static float mx(uint32_t team, float x) { return team == 0 ? x : -x; }
};

// Runs the real decision with its helpers faked, so a test scripts what the helpers answer and
// checks which shot or pass follows. By default the lane is clear, spot values are 0, nobody
// presses and there is no receiver.
class HolderTest : public HolderBase {
protected:
    HolderTest() : random_(fakes_) {
        for (uint32_t a : {start_shot, hold_shot}) fakes_.fake(a);
        // The presence of the key decides, not its value; to free a lane again, remove the entry
        // or clear the map.
        fakes_.fake(shooting_lane_clear, [this](uint8_t*, zirera_context* c) { set_result(c, blocked_lane_.count(arg_u32(c, 0)) ? 0u : 1u); });
        // A player without an entry gets 0, because indexing the map creates one.
        fakes_.fake(spot_value, [this](uint8_t*, zirera_context* c) { set_float_result(c, spots_[arg_u32(c, 0)]); });
        fakes_.fake(pressure_test, [this](uint8_t* r, zirera_context* c) {
            set_result(c, pressure_ ? pressure_(arg_u32(c, 0), bits_to_float(arg_u32(c, 2)), r) : 0u);
        });
        // Answers are handed out one per call, then 0 for nobody. A leading 0 therefore makes the
        // first question fail and gives the second one the next entry.
        fakes_.fake(choose_pass_receiver, [this](uint8_t*, zirera_context* c) {
            set_result(c, receivers_.empty() ? 0u : receivers_.front());
            if (!receivers_.empty()) receivers_.erase(receivers_.begin());
        });
        // Reads the member at the time of the call, so a test can change the margin between
        // decisions without installing the fake again.
        fakes_.fake(tuning_value, [this](uint8_t*, zirera_context* c) { set_float_result(c, tuning_); });
        p_ = skater(0, 1, control_computer, 0.0f, 0.0f);
        // The possession starts at time 0, far enough back that the time gates for shooting and
        // passing are open unless a test moves it.
        plant_holder(p_);
        set(rdram(), p_, player::possession_time, 0.0f);
        plant_vec3(puck_position, {0.0f, 0.0f, 0.0f});
    }
    void decide() {
        set_arg(ctx(), 0, p_);
        func_80031180(rdram(), ctx());
    }
    // Counts since the last time the calls were cleared, so tests with several cases clear them in
    // each round.
    std::size_t shots() const { return fakes_.calls_to(start_shot).size(); }

    RandomSource random_;
    uint32_t p_;
    std::map<uint32_t, bool> blocked_lane_;
    std::map<uint32_t, float> spots_;
    std::function<uint32_t(uint32_t, float, uint8_t*)> pressure_;
    std::vector<uint32_t> receivers_;
    float tuning_ = 1.0f;
};

// The time left is set to 1.0, which would make an unguarded computer holder shoot at once. A
// silent result is therefore due to the guard and not to a lack of anything to do.
TEST_F(HolderTest, GuardsReturnBeforeAnything) {
    struct Case {
        const char* name;
        std::function<void()> setup;
    } cases[] = {
        {"not the holder", [&] { set(rdram(), puck, puck_record::holder, 0u); }},
        {"armed for a one-timer", [&] { set(rdram(), p_, player::one_timer, 1u); }},
        {"passing", [&] { set(rdram(), p_, player::action_state, int16_t{79}); }},
        {"about to pass", [&] { set(rdram(), p_, player::requested_state, int16_t{85}); }},
        {"a pass requested", [&] { set(rdram(), p_, player::request_b, int16_t{1}); }},
    };
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        fakes_.clear_calls();
        // Taken after the setup so that the setup's own write does not count; the decision itself
        // must leave memory unchanged.
        const auto before = snapshot();
        decide();
        EXPECT_TRUE(fakes_.calls().empty());
        EXPECT_EQ(writes_outside(before, {}), (std::vector<ByteRange>{}));
        // Undoes each kind of setup, so that the next case is stopped by its own guard and not by
        // the previous one.
        plant_holder(p_);
        set(rdram(), p_, player::one_timer, 0u);
        set(rdram(), p_, player::action_state, int16_t{0});
        set(rdram(), p_, player::requested_state, int16_t{0});
        set(rdram(), p_, player::request_b, int16_t{0});
    }
}

TEST_F(HolderTest, AHeldShotFollowsItsButton) {
    set(rdram(), p_, player::request_a, int16_t{1});
    decide();
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{hold_shot}));
    // On a teammate's button: the hold time runs while the teammate holds it.
    const uint32_t mate = skater(0, 3, control_human, 0.0f, 0.0f);
    set(rdram(), p_, player::pass_receiver, int8_t{3});
    set(rdram(), p_, player::hold_time, 0.2f);
    set(rdram(), kernel::input_clock, 10.5f);
    set(rdram(), p_, player::input_time, 10.0f);
    set(rdram(), mate, player::request_a, int16_t{1});
    fakes_.clear_calls();
    decide();
    // The hold grows by the time since the last input stamp: 0.2 + (10.5 - 10.0) = 0.7.
    EXPECT_FLOAT_EQ(get(rdram(), p_, player::hold_time), 0.7f);
    EXPECT_EQ(get(rdram(), p_, player::request_a), 1);
    EXPECT_TRUE(fakes_.calls().empty());
    set(rdram(), mate, player::request_a, int16_t{0});
    // The teammate's button is up now, which ends the holder's own shot request.
    decide();
    EXPECT_EQ(get(rdram(), p_, player::request_a), 0);
}

TEST_F(HolderTest, TheLastSecondsOfAComputerTeamShootBeforeAnyDraw) {
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 1.9f);
    decide();
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{start_shot}));
    EXPECT_TRUE(random_.draws().empty());
    // A team with an active human never takes it.
    set(rdram(), team_table.at(0), team::tuning_flag, uint8_t{1});
    // The time left is still 1.9, so the changed flag is the sole reason why no shot follows.
    fakes_.clear_calls();
    decide();
    EXPECT_EQ(shots(), 0u);
}

// Near the net the shot starts without a random number; farther out the spot value is set against
// a draw. With the value at 200 on the small rink, 16000 wins and 16500 loses. Out of 32767 these
// are about 0.488 and 0.504, so the limit lies close to one half.
TEST_F(HolderTest, TheShotChanceDrawsOnlyAwayFromTheNet) {
    spots_[p_] = 200.0f;
    struct Case {
        const char* name;
        Vec3 puck_at;
        int16_t large;
        std::vector<uint32_t> numbers;
        std::size_t shots;
    } cases[] = {
        {"near the net: no draw", {0.0f, 0.0f, 76.0f}, 0, {}, 1},
        {"near but wide on the small rink", {-15.0f, 0.0f, 76.0f}, 0, {16000}, 1},
        {"near and wide enough on the large rink", {-15.0f, 0.0f, 76.0f}, 1, {}, 1},
        {"far: the spot value wins the draw", {0.0f, 0.0f, 40.0f}, 0, {16000}, 1},
        {"far: the spot value loses", {0.0f, 0.0f, 40.0f}, 0, {16500}, 0},
        {"far on the large rink", {0.0f, 0.0f, 40.0f}, 1, {11000}, 1},
        {"beyond the goal line: nothing", {0.0f, 0.0f, 88.5f}, 0, {}, 0},
        {"behind the own goal line", {0.0f, 0.0f, -95.0f}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.clear_calls();
        plant_vec3(puck_position, c.puck_at);
        set(rdram(), options::game_options, options::game_option::rink_size_option, c.large);
        // The draw count runs on over the cases, so each one compares against its own start.
        const std::size_t drawn = random_.number_draws();
        // Scripting exactly the expected numbers checks both directions: one left over means a
        // draw was skipped, and a larger count means an extra one.
        random_.script_numbers(c.numbers);
        decide();
        EXPECT_EQ(shots(), c.shots);
        EXPECT_EQ(random_.numbers_left(), 0u);  // steps after the shot chance draw none
        EXPECT_EQ(random_.number_draws() - drawn, c.numbers.size());
    }
}

// The candidates with the same high spot value fail for other reasons: one is too far from the
// net, one too wide, one human. The skater in slot 4 is the first that meets the conditions.
TEST_F(HolderTest, TheOneTimerArmsTheFirstBetterTeammate) {
    plant_vec3(puck_position, {0.0f, 0.0f, 40.0f});  // d = 50, inside the zone depth
    // The highest number loses the shot chance, so the decision goes on to the one-timer.
    random_.script_numbers({32767});
    spots_[p_] = 10.0f;
    const uint32_t far = skater(0, 2, control_computer, 0.0f, 59.0f);  // 31 from the net
    const uint32_t wide = skater(0, 3, control_computer, 25.0f, 70.0f);
    const uint32_t human = skater(0, 0, control_human, 0.0f, 70.0f);
    const uint32_t q = skater(0, 4, control_computer, 5.0f, 70.0f);
    for (uint32_t x : {far, wide, human, q}) spots_[x] = 30.0f;
    // Arming sets both sides: the holder gets the pass request and the receiver's slot, the
    // teammate the one-timer flag and its time. The later pressure step is then not reached.
    decide();
    EXPECT_EQ(get(rdram(), p_, player::request_b), 1);
    EXPECT_EQ(get(rdram(), p_, player::pass_receiver), 4);
    EXPECT_EQ(get(rdram(), q, player::one_timer), 1u);
    EXPECT_EQ(get(rdram(), q, player::one_timer_time), clock());
    EXPECT_TRUE(fakes_.calls_to(pressure_test).empty());
    // A margin of exactly 10 is not enough; the option style uses the tuning margin plus 12.
    struct Case {
        int16_t style;
        float spot, tuning;
        bool armed;
        int16_t holder_state;
    } cases[] = {{0, 20.0f, 0.0f, false, 0}, {0, 20.01f, 0.0f, true, 0}, {1, 20.0f, 21.9f, true, 0},
                 {1, 20.0f, 22.0f, false, 0}, {0, 30.0f, 0.0f, false, 40}};
    // The holder's own spot value is 10, so 20.0 is a lead of exactly 10 and fails, while 20.01
    // passes. In style 1 the same lead passes at a tuning value of 21.9 and fails at 22.0. The
    // last row has lead enough, but the holder's state 40 prevents it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " spot " << c.spot << " state " << c.holder_state);
        set(rdram(), p_, player::request_b, int16_t{0});
        set(rdram(), q, player::one_timer, 0u);
        set(rdram(), p_, player::action_state, c.holder_state);
        set(rdram(), options::game_options, options::game_option::play_style_option, c.style);
        spots_[q] = c.spot;
        tuning_ = c.tuning;
        // Refilled only when the script is empty: a round that ends before the draw leaves its
        // number for the next, and adding another would leave one too many.
        if (random_.numbers_left() == 0) random_.script_numbers({32767});
        decide();
        EXPECT_EQ(get(rdram(), q, player::one_timer), c.armed ? 1u : 0u);
    }
}

// The possession time of 93 puts the pass gate at 99, already open, and the shot gate at 103,
// still shut. The rows therefore test the pass without a shot draw in between.
TEST_F(HolderTest, PassesForwardAndOutOfPressure) {
    set(rdram(), team_table.at(0), team::tuning_flag, uint8_t{1});  // no one-timers, gates at 6 and 10 s
    set(rdram(), p_, player::possession_time, 93.0f);
    // The holder stands at z = 0, so the receiver's z is also his lead over the holder. 15 is
    // enough by itself; 5 is enough only if the holder's lane is blocked and the receiver's is
    // free.
    const uint32_t o = skater(0, 2, control_computer, 0.0f, 0.0f);
    struct Case {
        const char* name;
        float oz;
        uint32_t free, o_free;
        uint8_t flags;  // the receiver's flags byte at +0x2C0
        int16_t rules;
        uint8_t line;
        int8_t receiver;
    } cases[] = {
        {"well ahead", 15.0f, 1, 1, 0, 0, 0, 2},
        {"just ahead, own lane free", 5.0f, 1, 1, 0, 0, 0, -1},
        {"just ahead, only its lane free", 5.0f, 0, 1, 0, 0, 0, 2},
        {"behind", -5.0f, 0, 1, 0, 0, 0, -1},
        {"flagged", 15.0f, 1, 1, 1, 0, 0, -1},
        {"beyond the half length", 101.0f, 1, 1, 0, 0, 0, -1},
        {"past the zone line under the line rule", 30.0f, 1, 1, 0, 1, 1, -1},
        {"short of it", 29.9f, 1, 1, 0, 1, 1, 2},
        {"the line rule lifted", 30.0f, 1, 1, 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.clear_calls();
        place(o, 0.0f, c.oz);
        blocked_lane_.clear();
        if (!c.free) blocked_lane_[p_] = true;
        if (!c.o_free) blocked_lane_[o] = true;
        write_u8(rdram(), o + 0x2C0, c.flags);
        set(rdram(), options::game_options, options::game_option::rules_option, c.rules);
        set(rdram(), simulation::match_flow::line_flag, c.line);
        set(rdram(), p_, player::request_b, int16_t{0});
        set(rdram(), p_, player::pass_receiver, int8_t{-1});
        // One decision takes one entry from the list, so the receiver is put back for each case.
        receivers_ = {o};
        decide();
        EXPECT_EQ(get(rdram(), p_, player::pass_receiver), c.receiver);
        EXPECT_EQ(get(rdram(), p_, player::request_b), c.receiver >= 0 ? 1 : 0);
        EXPECT_EQ(get(rdram(), o, player::one_timer), 0u);
        // The question is checked as well as its use: arguments 2 and 3 are the near and far edge
        // of the forward window, here 0 to half the rink's length.
        const auto asks = fakes_.calls_to(choose_pass_receiver);
        ASSERT_FALSE(asks.empty());
        EXPECT_EQ(bits_to_float(asks[0].a1), 0.1f);
        EXPECT_EQ(bits_to_float(asks[0].a2), 0.0f);
        EXPECT_EQ(bits_to_float(asks[0].a3), half_length);
        EXPECT_EQ(bits_to_float(asks[0].arg(4)), 8.0f);
    }
    // Before the pass gate nothing is asked.
    set(rdram(), p_, player::possession_time, 95.0f);
    // With possession from 95 the gate is at 101, which the clock has not reached.
    fakes_.clear_calls();
    decide();
    EXPECT_TRUE(fakes_.calls_to(choose_pass_receiver).empty());
    // Out of pressure: the receiver window starts behind, and the receiver must be over 12 away.
    set(rdram(), p_, player::possession_time, 93.0f);
    // Presses the holder alone; a receiver under pressure would be a different case.
    pressure_ = [this](uint32_t who, float, uint8_t*) { return who == p_ ? 1u : 0u; };
    for (const auto& [oz, passes] : std::vector<std::pair<float, bool>>{{-12.0f, false}, {-12.1f, true}}) {
        fakes_.clear_calls();
        place(o, 0.0f, oz);
        set(rdram(), p_, player::request_b, int16_t{0});
        // The forward question gets nobody, so the decision has to ask again with the wider
        // window.
        receivers_ = {0u, o};
        decide();
        // The holder is at the origin, so -12.0 is exactly 12 away and is refused, while 12.1
        // passes.
        EXPECT_EQ(get(rdram(), p_, player::request_b), passes ? 1 : 0) << oz;
        const auto asks = fakes_.calls_to(choose_pass_receiver);
        ASSERT_EQ(asks.size(), 2u);
        EXPECT_EQ(bits_to_float(asks[1].a2), -10.0f);  // far from the attacked net
    }
}

// With no receiver to be had, a pressed holder shoots toward the goal from a distance if the rules
// allow it. The last column counts shots that start without any draw.
TEST_F(HolderTest, DumpingThePuckOnGoalUnderPressure) {
    pressure_ = [this](uint32_t who, float, uint8_t*) { return who == p_ ? 1u : 0u; };
    set(rdram(), team_table.at(0), team::tuning_flag, uint8_t{1});
    set(rdram(), p_, player::possession_time, 90.0f);  // the shot gate is 100: no shot chance
    set(rdram(), team_table.at(0), team::players_in_play, int8_t{4});
    // With the attacked net at z = 90, a puck at 40 is 50 away and inside the zone, and one at 10
    // is 80 away and outside it. There the set flag forbids the shot at 4 against 4 but allows it
    // at 4 against 5.
    struct Case {
        const char* name;
        float puck_z;
        int16_t rules;
        uint8_t line;
        int8_t opponents;
        std::size_t shots;
    } cases[] = {
        {"no line rule", -50.0f, 0, 0, 4, 1},
        {"line rule inside the zone", 40.0f, 1, 1, 4, 1},
        {"line rule outside the zone, flag clear", 10.0f, 1, 0, 4, 1},
        {"line rule outside the zone, flag set, even", 10.0f, 1, 1, 4, 0},
        {"line rule outside the zone, flag set, outnumbered", 10.0f, 1, 1, 5, 1},
        {"line rule beyond the goal line distance", -50.0f, 1, 0, 4, 0},
        {"outside the goal lines", -89.0f, 0, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.clear_calls();
        plant_vec3(puck_position, {0.0f, 0.0f, c.puck_z});
        set(rdram(), options::game_options, options::game_option::rules_option, c.rules);
        set(rdram(), simulation::match_flow::line_flag, c.line);
        set(rdram(), team_table.at(1), team::players_in_play, c.opponents);
        decide();
        EXPECT_EQ(shots(), c.shots);
    }
}

// The shot start does not end the decision, so both requests can come from one call. The puck at z
// = 76 starts the shot without a draw, and the receiver's lead of 15 is measured from the holder's
// body at z = 0, not from the puck.
TEST_F(HolderTest, AShotDoesNotStopThePass) {
    plant_vec3(puck_position, {0.0f, 0.0f, 76.0f});
    set(rdram(), team_table.at(0), team::tuning_flag, uint8_t{1});
    const uint32_t o = skater(0, 2, control_computer, 0.0f, 15.0f);
    receivers_ = {o};
    decide();
    EXPECT_EQ(shots(), 1u);
    EXPECT_EQ(get(rdram(), p_, player::request_b), 1);
}

// Runs the pressure, lane, receiver and shot-hold routines for real, called directly with chosen
// limits.
class LaneTest : public HolderBase {
protected:
    LaneTest() {
        // This is the clearance a pass lane reports when no opponent counts; ThePassLane expects
        // the same 50.
        plant_game_value(0x800ACDF0, 50.0f);
        plant_game_value(0x800ACDF4, 1.0f);
        plant_game_value(0x800ACDF8, -1.0f);
        // Opponents count as able to act unless a test says otherwise, since the scans skip those
        // who are not.
        fakes_.fake_returning(free_to_act, 1);
        p_ = skater(0, 1, control_computer, 0.0f, 0.0f);
    }
    uint32_t pressure(uint32_t stick, float behind, float ahead, float lateral) {
        // The calling convention passes four arguments in registers and the fifth on the stack at
        // 0x10, so a frame of 0x18 is needed and must stay alive until the call returns.
        GuestFrame frame(rdram(), ctx(), 0x18);
        frame.set_outgoing_arg(4, float_to_bits(lateral));
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, stick);
        set_arg(ctx(), 2, float_to_bits(behind));
        set_arg(ctx(), 3, float_to_bits(ahead));
        func_8003065C(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t lane(uint32_t q, float width, float* clearance) {
        // The two lane ends are passed by address, so the body positions are copied to scratch
        // first; the clearance comes back through the third pointer.
        const uint32_t pp = scratch + 0x400, qp = scratch + 0x410, out = scratch + 0x420;
        plant_vec3(pp, vec3(p_ + player::body_position));
        plant_vec3(qp, vec3(q + player::body_position));
        // Seven arguments need 0x1C bytes of argument space, rounded up to 0x20.
        GuestFrame frame(rdram(), ctx(), 0x20);
        frame.set_outgoing_arg(4, float_to_bits(0.0f));
        frame.set_outgoing_arg(5, float_to_bits(width));
        frame.set_outgoing_arg(6, out);
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, q);
        set_arg(ctx(), 2, pp);
        set_arg(ctx(), 3, qp);
        func_80030820(rdram(), ctx());
        *clearance = f32(out);
        return result_u32(ctx());
    }
    uint32_t p_;
};

// The limits differ by axis: sideways the limit itself still counts, while ahead and behind it
// does not. An opponent 3 behind is thus missed with a limit of 3 and found with 3.1. Goalies and
// boxed players do not press, even inside the window.
TEST_F(LaneTest, ThePressureWindow) {
    const uint32_t x = skater(1, 2, control_computer, 8.0f, 5.0f);
    struct Case {
        float x, z, behind, ahead, lateral;
        uint8_t control;
        uint32_t pressed;
    } cases[] = {
        {8.0f, 5.0f, 1.0f, 6.0f, 8.0f, control_computer, 1},  // |dx| equal to the limit still counts
        {8.01f, 5.0f, 1.0f, 6.0f, 8.0f, control_computer, 0},
        {0.0f, 5.0f, 1.0f, 5.0f, 8.0f, control_computer, 0},  // 5 ahead is not within 5
        {0.0f, -3.0f, 3.0f, 5.0f, 8.0f, control_human, 0},
        {0.0f, -3.0f, 3.1f, 5.0f, 8.0f, control_human, 1},
        {0.0f, 1.0f, 3.0f, 5.0f, 8.0f, control_goalie, 0},
        {0.0f, 1.0f, 3.0f, 5.0f, 8.0f, control_boxed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z << " control " << int(c.control));
        place(x, c.x, c.z);
        set(rdram(), x, player::control, c.control);
        EXPECT_EQ(pressure(0, c.behind, c.ahead, c.lateral), c.pressed);
    }
    // With the stick flag the opponent's stick point counts.
    fakes_.fake(node_world_position, [](uint8_t* r, zirera_context* c) { write_vec3(r, arg_u32(c, 1), {0.0f, 0.0f, 1.0f}); });
    // The body is moved well outside the window, so the result can only come from the stick point
    // at (0, 0, 1).
    place(x, 30.0f, 30.0f);
    set(rdram(), x, player::control, control_computer);
    EXPECT_EQ(pressure(1, 1.0f, 6.0f, 8.0f), 1u);
}

// The shooter at z = 50 faces the net at z = 90, so the lane runs along x = 0 and an opponent's x
// is his distance from it. At 2.9 he blocks it, at 3.0 he no longer does.
TEST_F(LaneTest, TheShootingLane) {
    auto clear = [&] {
        set_arg(ctx(), 0, p_);
        func_80030E48(rdram(), ctx());
        return result_u32(ctx());
    };
    place(p_, 0.0f, 50.0f);
    const uint32_t x = skater(1, 2, control_computer, 2.9f, 70.0f);
    EXPECT_EQ(clear(), 0u);
    place(x, 3.0f, 70.0f);
    EXPECT_EQ(clear(), 1u);
    place(x, 0.0f, 70.0f);  // on the line: its nearest point is itself, so it is not counted
    EXPECT_EQ(clear(), 1u);
    // At x = 1 a player in normal control would block; these two control values take him out of
    // the scan.
    for (uint8_t control : {control_boxed, control_none}) {
        place(x, 1.0f, 70.0f);
        set(rdram(), x, player::control, control);
        EXPECT_EQ(clear(), 1u) << int(control);
    }
    skater(1, 5, control_goalie, 1.0f, 80.0f);  // goalies are never scanned
    EXPECT_EQ(clear(), 1u);
}

// The opponent stands beside the middle of the lane, so his distance from it is his x of 2. A
// width of 1.9 leaves the lane open and 2.0 blocks it: the distance must exceed the width, not
// just match it.
TEST_F(LaneTest, ThePassLane) {
    const uint32_t q = skater(0, 2, control_computer, 0.0f, 40.0f);
    const uint32_t x = skater(1, 1, control_computer, 2.0f, 20.0f);
    float clearance = 0.0f;
    EXPECT_EQ(lane(q, 1.9f, &clearance), 1u);
    EXPECT_FLOAT_EQ(clearance, 2.0f);
    EXPECT_EQ(lane(q, 2.0f, &clearance), 0u);
    // Within 10 of the passer: ignored.
    place(x, 1.0f, 9.9f);
    EXPECT_EQ(lane(q, 2.0f, &clearance), 1u);
    EXPECT_EQ(clearance, 50.0f);
    // Beyond the receiver: its nearest lane point is the end point; it lowers the clearance only.
    place(x, 0.5f, 41.0f);
    // The opponent is 0.5 aside and 1 past the end, which gives the root of 0.25 + 1, about 1.118.
    // That is less than the width of 2, yet the lane stays open.
    EXPECT_EQ(lane(q, 2.0f, &clearance), 1u);
    EXPECT_FLOAT_EQ(clearance, std::sqrt(1.25f));
    // A net across the lane blocks it.
    place(x, 30.0f, 0.0f);
    // The opponent is moved aside first, so the shifted net is the one thing that can block the
    // lane. Both obstacle entries name this record.
    plant_vec3(far_net + net::front_point, {0.0f, 0.0f, 20.0f});
    EXPECT_EQ(lane(q, 2.0f, &clearance), 0u);
}

TEST_F(LaneTest, ReceiversAtTheWindowEdgesCount) {
    // The lambda reads the passer from the fixture when called, which is why the team 1 check
    // below can swap that member and put it back.
    auto choose = [&](float lo, float hi) {
        GuestFrame frame(rdram(), ctx(), 0x18);
        frame.set_outgoing_arg(4, float_to_bits(1.0f));
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, float_to_bits(0.0f));
        set_arg(ctx(), 2, float_to_bits(lo));
        set_arg(ctx(), 3, float_to_bits(hi));
        func_80030B7C(rdram(), ctx());
        return result_u32(ctx());
    };
    // He stands exactly 20 ahead, which is the lower edge of the first window and the upper edge
    // of the second; both include him, and a window from 20.1 does not.
    const uint32_t q = skater(0, 3, control_computer, 0.0f, 20.0f);
    EXPECT_EQ(choose(20.0f, 30.0f), q);
    EXPECT_EQ(choose(10.0f, 20.0f), q);
    EXPECT_EQ(choose(20.1f, 30.0f), 0u);
    // Team 1 attacks toward -z: its forward distances are mirrored.
    const uint32_t p1 = skater(1, 1, control_computer, 0.0f, 0.0f);
    const uint32_t q1 = skater(1, 3, control_computer, 0.0f, -20.0f);
    const uint32_t keep = p_;
    p_ = p1;
    // The receiver at z = -20 is 20 ahead for team 1, so the same window finds him.
    EXPECT_EQ(choose(20.0f, 30.0f), q1);
    p_ = keep;
    // Skipped: down, reverse window, idle, set aside.
    set(rdram(), q, player::action_state, int16_t{125});
    // The field is set back before the next one is tried, so each refusal has a single cause.
    EXPECT_EQ(choose(10.0f, 30.0f), 0u);
    set(rdram(), q, player::action_state, int16_t{0});
    set(rdram(), q, player::reverse_window, int8_t{1});
    EXPECT_EQ(choose(10.0f, 30.0f), 0u);
}

// Releasing a shot means clearing the request. It happens when the wind-up time of 0.5 is reached,
// when the puck is near the goal line or when the goalie gets close to it; any one of these is
// enough.
TEST_F(LaneTest, HoldingAndReleasingAShot) {
    fakes_.fake(kind_duration, [](uint8_t*, zirera_context* c) { set_float_result(c, 0.5f); });
    plant_game_value(0x800ACE00, 4.0);
    set(rdram(), kernel::input_clock, 20.0f);
    // He starts far to the side, so that he ends the hold only in the case that moves him to the
    // puck.
    const uint32_t goalie = skater(1, 5, control_goalie, 30.0f, 85.0f);
    struct Case {
        const char* name;
        float hold, puck_z;
        Vec3 goalie_at;
        bool released;
    } cases[] = {
        {"the hold already equals the kind's time", 0.5f, 0.0f, {30, 0, 85}, true},
        {"still winding", 0.3f, 0.0f, {30, 0, 85}, false},
        {"near the goal line", 0.1f, 75.1f, {30, 0, 85}, true},
        {"the goalie reaches the puck", 0.1f, 0.0f, {1.9f, 0, 0}, true},
    };
    // The input stamp equals the input clock, so no time is added in the call and the planted hold
    // is what gets compared. In the third row the puck is 90 - 75.1 = 14.9 from the net.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), p_, player::request_a, int16_t{1});
        set(rdram(), p_, player::hold_time, c.hold);
        set(rdram(), p_, player::input_time, 20.0f);
        plant_vec3(puck_position, {0.0f, 0.0f, c.puck_z});
        place(goalie, c.goalie_at.x, c.goalie_at.z);
        set_arg(ctx(), 0, p_);
        func_80031000(rdram(), ctx());
        EXPECT_EQ(get(rdram(), p_, player::request_a), c.released ? 0 : 1);
    }
    // An armed one-timer holds on untouched.
    set(rdram(), p_, player::one_timer, 1u);
    set(rdram(), p_, player::hold_time, 0.4f);
    // The goalie is still 1.9 from the puck from the last case, but an armed one-timer is left
    // alone before any release test.
    set_arg(ctx(), 0, p_);
    func_80031000(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::hold_time), 0.4f);
}

// Starting a shot raises the request and throws away an old hold time, here 3.0, since a leftover
// would cut the wind-up short. The ordinary style leaves the request code at 0.
TEST_F(LaneTest, StartingAShot) {
    set(rdram(), p_, player::hold_time, 3.0f);
    set_arg(ctx(), 0, p_);
    func_8003057C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::request_a), 1);
    EXPECT_EQ(get(rdram(), p_, player::hold_time), 0.0f);
    EXPECT_EQ(get(rdram(), p_, player::request_code), 0);
    // The arcade style's power shot once its window is open.
    fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 2.0f); });
    set(rdram(), options::game_options, options::game_option::play_style_option, int16_t{1});
    set(rdram(), p_, player::timed_effects, 1);
    // The style, the timed effect and the absence of humans together give code 264. Its window
    // opens at the current clock and lasts the tuned 2.0.
    set_arg(ctx(), 0, p_);
    func_8003057C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::request_code), 264);
    EXPECT_EQ(get(rdram(), p_, player::timed_start), clock());
    EXPECT_EQ(get(rdram(), p_, player::timed_end), clock() + 2.0f);
    // The team byte is signed: a negative one counts as no humans, a positive one does not.
    for (const auto& [humans, code] : std::vector<std::pair<uint8_t, int16_t>>{{0xFF, 264}, {1, 0}}) {
        set(rdram(), team_table.at(0), team::human_team, humans);
        set(rdram(), p_, player::request_code, int16_t{0});
        // 0xFF reads as -1 when signed and still gives the power shot; 1 does not. The code is
        // cleared beforehand, so 0 means that none was written.
        set_arg(ctx(), 0, p_);
        func_8003057C(rdram(), ctx());
        EXPECT_EQ(get(rdram(), p_, player::request_code), code) << int(humans);
    }
}

// Sets a checker against one opponent and reads the decision from his request code. The check
// stamp is 2 seconds old, so the delay between checks is over when a test begins.
class CheckingTest : public HolderBase {
protected:
    CheckingTest() : random_(fakes_) {
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 1.0f); });
        set(rdram(), team_table.at(0), team::human_team, uint8_t{1});  // no play-level scaling
        // Limits in radians, planted as doubles: 2.5 to 3.0 and its mirror image for the direction
        // between the two, and -0.5 to 0.5 for the checker's own angle.
        plant_game_value(0x800ACDC0, 2.5);
        plant_game_value(0x800ACDC8, 3.0);
        plant_game_value(0x800ACDD0, -3.0);
        plant_game_value(0x800ACDD8, -2.5);
        plant_game_value(0x800ACDE0, -0.5);
        plant_game_value(0x800ACDE8, 0.5);
        fakes_.fake(::brelk::game::match_flow::puck_nearness, [](uint8_t*, zirera_context* c) { set_float_result(c, 0.0f); });
        set(rdram(), tuning_area + 0x830, Field<float>{0}, 0.0f);
        p_ = skater(0, 1, control_computer, 0.0f, 0.0f);
        set(rdram(), p_, player::profile, scratch + 0x500);
        x_ = skater(1, 1, control_computer, 0.0f, 0.0f);
        set(rdram(), p_, player::release_stamp_a, clock() - 2.0f);
        set(rdram(), p_, player::request_code, int16_t{0});
    }
    // The code is cleared first, so a result of 0 means that no action was chosen. The check stamp
    // is not reset here, and a second check in a row needs it set back by the test.
    int16_t check() {
        set(rdram(), p_, player::request_code, int16_t{0});
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, x_);
        func_8002FC50(rdram(), ctx());
        return get(rdram(), p_, player::request_code);
    }
    RandomSource random_;
    uint32_t p_, x_;
};

// From (1, -3) the direction is atan2(1, -3), about 2.82, inside 2.5 to 3.0, and the opposite
// angle of about -0.32 is inside the half-radian window: a side check. From (0, -3) it is pi, past
// 3.0, so the front check applies.
TEST_F(CheckingTest, SideFrontAndShotBlock) {
    struct Case {
        const char* name;
        Vec3 p_at;
        int16_t shooting;
        int16_t code;
    } cases[] = {
        {"crossing from the side, the checker behind", {1.0f, 0.0f, -3.0f}, 0, 258},
        {"straight ahead", {0.0f, 0.0f, -3.0f}, 0, 257},
        {"too far ahead", {0.0f, 0.0f, -4.0f}, 0, 0},
        {"exactly 4 from the shot line", {4.0f, 0.0f, -20.0f}, 1, 261},
        {"within 4 of it", {3.9f, 0.0f, -20.0f}, 1, 262},
        {"8 from it", {8.0f, 0.0f, -20.0f}, 1, 0},
        {"no shot", {3.9f, 0.0f, -20.0f}, 0, 0},
    };
    // The shot rows put the checker 20 toward his own net, where his x is his distance from the
    // shot line. Below 4 gives 262, from 4 up to but not including 8 gives 261, and 8 gives
    // nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(x_, 0.0f, 0.0f);
        place(p_, c.p_at.x, c.p_at.z);
        set(rdram(), x_, player::request_a, c.shooting);
        set(rdram(), p_, player::release_stamp_a, clock() - 2.0f);
        EXPECT_EQ(check(), c.code);
    }
    // In the half away from the own net the side check gives 256.
    place(x_, 0.0f, 10.0f);
    // The offset from the target is again (1, -3), so the angles match the first row and only the
    // half of the rink differs.
    place(p_, 1.0f, 7.0f);
    set(rdram(), p_, player::release_stamp_a, clock() - 2.0f);
    EXPECT_EQ(check(), 256);
}

TEST_F(CheckingTest, TheAngleWindowsAreOpenBelowClosedAbove) {
    place(p_, 1.0f, -3.0f);
    // The limits must be the same float the code computes, widened to double. A rounded decimal
    // would fall to one side and not test equality.
    const double a = std::atan2(1.0f, -3.0f);
    const double b = std::atan2(-1.0f, 3.0f);
    struct Case {
        double low, high, checker_low, checker_high;
        int16_t code;
    } cases[] = {
        {a - 0.01, static_cast<double>(static_cast<float>(a)), -0.5, 0.5, 258},
        {static_cast<double>(static_cast<float>(a)), a + 0.1, -0.5, 0.5, 0},
        {2.5, 3.0, static_cast<double>(static_cast<float>(b)), 0.5, 0},
        {2.5, 3.0, -0.5, static_cast<double>(static_cast<float>(b)), 258},
    };
    for (const Case& c : cases) {
        // Planted anew in each round. The mirrored window keeps the constructor's values, which
        // this side's positive angle cannot meet.
        plant_game_value(0x800ACDC0, c.low);
        plant_game_value(0x800ACDC8, c.high);
        plant_game_value(0x800ACDE0, c.checker_low);
        plant_game_value(0x800ACDE8, c.checker_high);
        set(rdram(), p_, player::release_stamp_a, clock() - 2.0f);
        const int16_t code = check();
        // Outside the side windows the front check does not apply either (b2 = 3 but b1 = -1
        // lies within it: 257 then).
        EXPECT_EQ(code, c.code == 0 ? 257 : c.code);
    }
}

// If the target holds the puck or was its last holder, the check comes without a draw. Otherwise a
// low number lets it through and a high one declines it, and the number count shows that the first
// two rows draw nothing.
TEST_F(CheckingTest, TheFrontCheckDrawsOnlyWithoutPuckHistory) {
    set(rdram(), options::game_options, options::game_option::rules_option, int16_t{1});
    place(p_, 0.0f, -3.0f);
    struct Case {
        bool holder, previous;
        std::vector<uint32_t> numbers;
        int16_t code;
    } cases[] = {{true, false, {}, 257}, {false, true, {}, 257}, {false, false, {1000}, 257}, {false, false, {30000}, 0}};
    for (const Case& c : cases) {
        const std::size_t drawn = random_.number_draws();
        random_.script_numbers(c.numbers);
        set(rdram(), puck, puck_record::holder, c.holder ? x_ : 0u);
        set(rdram(), puck, puck_record::previous_holder, c.previous ? x_ : 0u);
        set(rdram(), p_, player::release_stamp_a, clock() - 2.0f);
        EXPECT_EQ(check(), c.code);
        EXPECT_EQ(random_.number_draws() - drawn, c.numbers.size());
        // Because a declined check is stamped too, the delay runs again before the next attempt,
        // so the odds are not retried in each frame.
        EXPECT_EQ(get(rdram(), p_, player::release_stamp_a), clock());  // stamped even when declined
    }
}

TEST_F(CheckingTest, ThePokeAndTheTargetsOutOfReach) {
    // The stick point is 2.9 from the puck at the origin, near enough for a poke.
    fakes_.fake(node_world_position, [](uint8_t* r, zirera_context* c) { write_vec3(r, arg_u32(c, 1), {2.9f, 0.0f, 0.0f}); });
    set(rdram(), p_, player::release_stamp_a, clock());  // within the check delay: the poke branch
    set(rdram(), p_, player::release_stamp_b, clock() - 1.5f);
    plant_vec3(puck_position, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(check(), 0);  // not the holder
    set(rdram(), puck, puck_record::holder, x_);
    // The poke has a stamp of its own: 1.5 seconds after the last one it is allowed, 0.5 seconds
    // after it is not.
    EXPECT_EQ(check(), 263);
    set(rdram(), p_, player::release_stamp_b, clock() - 0.5f);
    EXPECT_EQ(check(), 0);
    // A target that is down is never acted against, nor is no target.
    set(rdram(), p_, player::release_stamp_b, clock() - 1.5f);
    // The rest of the setup still allows the poke, so the target's action state alone rules it
    // out.
    for (int16_t s : {35, 47, 50, 123, 126}) {
        set(rdram(), x_, player::action_state, s);
        EXPECT_EQ(check(), 0) << s;
    }
    set(rdram(), x_, player::action_state, int16_t{0});
    set(rdram(), p_, player::request_code, int16_t{0});
    set_arg(ctx(), 0, p_);
    set_arg(ctx(), 1, 0);
    // An empty target must be turned away before any of its fields are used.
    func_8002FC50(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::request_code), 0);
}

// Scenarios over frames with the real steering, detours, blocked headings and lane tests, and a
// simple skating model: an active stick draws the velocity toward 15 units/s along it, a released one halves
// its speed each frame.
class ScenarioTest : public HolderBase {
protected:
    // Prepares the constants and fakes that the real steering code reads. The loops step by 8 for
    // doubles and by 4 for floats, and the arrays' element types must stay in line with those
    // strides.
    ScenarioTest() {
        const double times[] = {0.5, 0.2, 0.5, 0.1, 0.5};
        for (uint32_t i = 0; i < 5; ++i) plant_game_value(0x800B00F0 + 8 * i, times[i]);
        plant_game_value(0x800ACD60, 1.0);
        plant_game_value(0x800ACD68, 2.0);
        plant_game_value(0x800ACD70, 0.5);
        plant_game_value(0x800ACD78, -0.1);
        plant_game_value(0x800ACD80, 0.1);
        const float angles[] = {0.3f, 3.14159265f, 6.2831853f, 0.5f, 1.5707963f, 3.14159265f, 3.14159265f, 3.14159265f, 3.14159265f};
        for (uint32_t i = 0; i < 9; ++i) plant_game_value(0x800ACD30 + 4 * i, angles[i]);
        const float range[] = {-3.14159265f, 6.2831853f, 3.14159265f, 6.2831853f, 3.0f, 6.2831853f, -3.0f, 6.2831853f, 6.2831853f};
        for (uint32_t i = 0; i < 9; ++i) plant_game_value(0x800B4B80 + 4 * i, range[i]);
        // A real arc sine, since the headings come from it and a fixed answer would steer wrongly.
        fakes_.fake(::brelk::game::graphics::arc_sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::asin(f12(c))); });
        fakes_.fake_returning(free_to_act, 1);
        // The goalie slots are filled but placed at z = -300 and 300, where they cannot get in
        // anyone's way.
        for (uint32_t t = 0; t < 2; ++t) skater(t, 5, control_goalie, 0.0f, t == 0 ? -300.0f : 300.0f);
    }
    // Each step closes 30 percent of the gap to the wanted velocity: from rest at full stick the
    // speed is 4.5, then 7.65, and approaches 15. The new velocity moves the body, and the speed
    // field is written as well because the game code reads it apart from the vector.
    void skate(uint32_t p, float dt) {
        Vec3 v = vec3(p + player::velocity);
        if (stick_active(p) != 0) {
            const Vec3 s = stick(p);
            v = {v.x + (s.x * 15.0f - v.x) * 0.3f, 0.0f, v.z + (s.z * 15.0f - v.z) * 0.3f};
        } else {
            v = {v.x * 0.5f, 0.0f, v.z * 0.5f};
        }
        plant_vec3(p + player::velocity, v);
        set(rdram(), p, player::speed, std::sqrt(v.x * v.x + v.z * v.z));
        place(p, get(rdram(), p, player::x) + v.x * dt, get(rdram(), p, player::z) + v.z * dt);
    }
};

TEST_F(ScenarioTest, ASteeredSkaterArrivesAndStops) {
    const uint32_t p = skater(0, 1, control_computer, -20.0f, -40.0f);
    const uint32_t goal = scratch + 0x600;
    plant_vec3(goal, {10.0f, 0.0f, 20.0f});
    int arrived_at = -1;
    // The way is about 67 units, some 4.5 seconds at full speed. 300 frames of a thirtieth make 10
    // seconds, which leaves time to speed up and come to rest.
    for (int frame = 0; frame < 300; ++frame) {
        set_arg(ctx(), 0, p);
        func_8002E5C8(rdram(), ctx());
        {
            // The inner braces release the frame as soon as the call is over, so the stack pointer
            // is back in place for the next one.
            GuestFrame f(rdram(), ctx(), 0x20);
            f.set_outgoing_arg(4, float_to_bits(0.0f));
            f.set_outgoing_arg(5, 1);
            set_arg(ctx(), 0, p);
            set_arg(ctx(), 1, goal);
            set_arg(ctx(), 2, float_to_bits(3.0f));
            set_arg(ctx(), 3, 0);
            func_8002EF84(rdram(), ctx());
        }
        skate(p, 1.0f / 30.0f);
        // Keeps the first frame of arrival but goes on running, so the checks below show that the
        // skater stays there and stops.
        if (arrived_at < 0 && get(rdram(), p, player::arrived) != 0) arrived_at = frame;
    }
    ASSERT_GE(arrived_at, 0);
    const float dx = get(rdram(), p, player::x) - 10.0f, dz = get(rdram(), p, player::z) - 20.0f;
    // The radius is the 3.0 passed to the steering call.
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 3.0f);
    EXPECT_EQ(stick_active(p), 0);
    EXPECT_LT(get(rdram(), p, player::speed), 0.1f);
}

// The holder's pass to a free teammate, for team 0 and for team 1 with the rink mirrored.
class MirroredScenarioTest : public ScenarioTest, public testing::WithParamInterface<uint32_t> {};

// The decision runs with the real pressure, lane and receiver code here; only the spot value,
// tuning and stick position are faked. Spot values of 0 give no teammate the lead needed for a
// one-timer, so the pass has to come from the forward search.
TEST_P(MirroredScenarioTest, AComputerHolderPassesToAFreeTeammate) {
    const uint32_t t = GetParam();
    fakes_.fake(spot_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 0.0f); });
    fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 1.0f); });
    // Puts the stick at the player's body by copying the three words of his position, so pressure
    // by stick and by body agree.
    fakes_.fake(node_world_position, [](uint8_t* r, zirera_context* c) {
        copy_words(r, arg_u32(c, 1), arg_u32(c, 0) + player::body_position, 3);
    });
    plant_game_value(0x800ACDF0, 50.0f);
    plant_game_value(0x800ACDF4, 1.0f);
    plant_game_value(0x800ACDF8, -1.0f);
    const uint32_t p = skater(t, 1, control_computer, mx(t, 5.0f), mx(t, -40.0f));
    plant_holder(p);
    set(rdram(), p, player::possession_time, 0.0f);
    plant_vec3(puck_position, {mx(t, 5.0f), 0.0f, mx(t, -40.0f)});
    skater(t, 2, control_computer, mx(t, -30.0f), mx(t, -45.0f));     // behind: not a forward receiver
    // He is 30 ahead of the holder with nobody near the line, and his slot 3 is what the pass
    // receiver must name for either team.
    const uint32_t free = skater(t, 3, control_computer, mx(t, 10.0f), mx(t, -10.0f));
    skater(1 - t, 0, control_computer, mx(t, 35.0f), mx(t, 60.0f));  // far from the lane
    set_arg(ctx(), 0, p);
    func_80031180(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p, player::request_b), 1);
    EXPECT_EQ(get(rdram(), p, player::pass_receiver), 3);
    EXPECT_EQ(get(rdram(), free, player::relay_word), 0);
    EXPECT_EQ(get(rdram(), p, player::request_a), 0);

    // Predictions of the mirrored team are the mirror image.
    set_arg(ctx(), 0, t);
    set_arg(ctx(), 1, float_to_bits(0.1f));
    set_arg(ctx(), 2, 0);
    func_8002CE10(rdram(), ctx());
    // Entries are stored by slot, so slot 3 starts three entry sizes into the team's table. The
    // skater stands still, hence his prediction equals his position exactly.
    const Vec3 e = vec3(skater_predictions.at(t) + 3 * prediction_size);
    EXPECT_EQ(e.x, mx(t, 10.0f));
    EXPECT_EQ(e.z, mx(t, -10.0f));
}

// The parameter is the team index, so a failure names the end of the rink it belongs to.
INSTANTIATE_TEST_SUITE_P(BothEnds, MirroredScenarioTest, testing::Values(0u, 1u));

TEST_F(ScenarioTest, CoveringTheNetLeadsForOneEndOnly) {
    // Steering is faked so that the goal can be read as computed, without anyone moving.
    fakes_.fake(steer);
    plant_vec3(puck_velocity, {0.0f, 0.0f, -3.0f});
    Vec3 goals[2];
    for (uint32_t t = 0; t < 2; ++t) {
        // Both teams get the same situation turned around, with the puck 30 from the centre moving
        // toward their own net at 3.
        const uint32_t p = skater(t, 1, control_computer, 0.0f, 0.0f);
        plant_vec3(puck_position, {0.0f, 0.0f, mx(t, -30.0f)});
        plant_vec3(puck_velocity, {0.0f, 0.0f, mx(t, -3.0f)});
        plant_game_value(0x800ACD98, 2.0);
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, 0);
        func_8002F708(rdram(), ctx());
        // For team 0 the lead is 2 x -3 = -6, which puts the puck at -36, and 20 more toward the
        // net gives -56. Team 1 gets no lead: 30 + 20 = 50.
        goals[t] = vec3(p + player::goal_a);
    }
    // Team 0 (net at -z) leads the puck by 2 v; team 1 aims at the puck itself.
    EXPECT_FLOAT_EQ(goals[0].z, -36.0f - 20.0f);
    EXPECT_FLOAT_EQ(goals[1].z, 30.0f + 20.0f);
}

} // namespace
} // namespace brelk::test::holder_decisions_test
