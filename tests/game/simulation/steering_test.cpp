// The steering core and its board guard, the detours round nets and goalies, the blocked-heading
// search against a model of it, and the threat choice and swerve.
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "computer_skater_fixture.hpp"
#include "register_check.hpp"

extern "C" {
// Covers computer skating from the outside in: the steering core with its helpers faked, then
// detours, the blocked-heading search and threats with the real routines. Each fixture plants the
// constants its routines read from guest memory, sets up skaters, and calls through the register
// context. Outcomes are read from the skater's stick fields, the rewritten goal point or the
// recorded calls. The search is also compared with a C++ model that reads the same records, so
// both must see the same tables.
zirera_func_t func_8002EF84, func_8002D1E0, func_8002EB08, func_8002E7F8, func_8002E6EC, func_8002DCB4, func_8002E5C8;
zirera_func_t func_8002D2FC, func_8002D674, func_8002D8AC, func_8002DA4C, func_8002DC80;
zirera_func_t func_80059E68, func_8005997C;
}

namespace brelk::test::steering_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace options = ::brelk::game::front_end;

constexpr float pi = 3.14159265358979f;

class SteeringTest : public ComputerSkaterTest {
protected:
    SteeringTest() {
        plant_game_value(0x800ACD60, 1.0);   // stop speed
        plant_game_value(0x800ACD68, 2.0);   // brake closing speed
        plant_game_value(0x800ACD70, 0.5);   // facing speed
        plant_game_value(0x800ACD78, -0.1);  // facing window
        plant_game_value(0x800ACD80, 0.1);
        // A result of 0 means no detour was taken, so the core goes on to ask for the time to
        // reach the goal.
        fakes_.fake_returning(detour, 0);
        // These four do nothing when faked, so any change to the stick in this fixture's tests is
        // the work of the core itself or, in the guard test, of the guard called directly.
        for (uint32_t a : {steer_round_blocks, choose_threat, swerve, board_guard}) fakes_.fake(a);
        // The distance goes out through argument 3 and the closing speed through the fifth
        // argument, which is on the stack. Capturing this lets a test change the three values
        // between calls.
        fakes_.fake(time_to_reach, [this](uint8_t* r, zirera_context* c) {
            write_f32(r, arg_u32(c, 3), distance_);
            write_f32(r, stack_arg(r, c, 4), closing_);
            set_float_result(c, time_);
        });
        p_ = skater(0, 1, control_computer, 0.0f, 0.0f);
        // From the origin the goal is 5 away, so the unit direction toward it is (0.6, 0, 0.8),
        // the stick expected on the direct path.
        plant_vec3(goal_, {3.0f, 0.0f, 4.0f});
        plant_vec3(facing_point_, {0.0f, 0.0f, 10.0f});
    }
    void steer_to(float r, uint32_t facing, float limit, uint32_t avoid) {
        // Arguments 4 and 5 do not fit in the argument registers, so they need a guest stack frame
        // that lives until the call returns.
        GuestFrame frame(rdram(), ctx(), 0x20);
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, goal_);
        set_arg(ctx(), 2, float_to_bits(r));
        set_arg(ctx(), 3, facing);
        frame.set_outgoing_arg(4, float_to_bits(limit));
        frame.set_outgoing_arg(5, avoid);
        func_8002EF84(rdram(), ctx());
    }
    // Speed and velocity are separate fields and are not derived from each other here, so a case
    // can set the speed for a threshold and the velocity for a direction.
    void moving(float speed, Vec3 v = {0.0f, 0.0f, 0.0f}) {
        set(rdram(), p_, player::speed, speed);
        plant_vec3(p_ + player::velocity, v);
    }
    uint32_t p_;
    const uint32_t goal_ = scratch;
    const uint32_t facing_point_ = scratch + 0x10;
    float distance_ = 50.0f, closing_ = 5.0f, time_ = 10.0f;
};

// At speed 5.0 these action states leave guest memory untouched and call nothing. At 4.9, with
// state 88 still set from the loop's last pass, steering runs again.
TEST_F(SteeringTest, SkidStatesAtSpeedKeepTheInput) {
    for (int16_t s : {5, 6, 7, 8, 88}) {
        set(rdram(), p_, player::action_state, s);
        moving(5.0f);
        const auto before = snapshot();
        steer_to(6.0f, 0, 0.0f, 1);
        EXPECT_TRUE(written_since(before).empty()) << s;
        EXPECT_TRUE(fakes_.calls().empty());
    }
    moving(4.9f);
    steer_to(6.0f, 0, 0.0f, 1);
    EXPECT_EQ(fakes_.calls_to(steer_round_blocks).size(), 1u);
}

// With a radius of 6 the flag is set at a distance of 3 or less and dropped only beyond 6, both
// limits included. The gap keeps a skater hovering near the goal from switching back and forth.
TEST_F(SteeringTest, ArrivalFlagHysteresis) {
    struct Case {
        int16_t before;
        float distance;
        int16_t after;
    } cases[] = {{0, 3.0f, 1}, {0, 3.1f, 0}, {1, 5.9f, 1}, {1, 6.0f, 1}, {1, 6.1f, 0}};
    // Both speeds are above the stop and brake limits, so an arrived skater is merely coasting and
    // the flag is what changes.
    moving(10.0f);
    closing_ = 5.0f;
    for (const Case& c : cases) {
        set(rdram(), p_, player::arrived, c.before);
        distance_ = c.distance;
        steer_to(6.0f, 0, 0.0f, 0);
        EXPECT_EQ(get(rdram(), p_, player::arrived), c.after) << c.distance;
    }
}

// All cases arrive at distance 1. From the stop speed of 1.0 up, closing at less than 2.0 brakes
// against the velocity, unless the time is below the limit, which zeroes the stick. Below the stop
// speed the skater stands, and turns to a facing point only when slower than 0.5.
TEST_F(SteeringTest, ArrivedOutcomes) {
    distance_ = 1.0f;
    struct Case {
        const char* name;
        float speed, closing, limit, time;
        Vec3 velocity;
        uint32_t facing;
        Vec3 stick;
        int16_t active;
    } cases[] = {
        // moving, closing fast enough, not in time: only the arrival flag
        {"coasting in", 3.0f, 2.0f, 1.0f, 1.0f, {0, 0, 3}, 0, {0.3f, 0.7f, 0.3f}, 7},
        {"braking", 3.0f, 1.9f, 1.0f, 1.0f, {0, 0, 3}, 0, {-0.0f, 0.0f, -1.0f}, 1},
        {"braking undone in time", 3.0f, 1.9f, 1.1f, 1.0f, {0, 0, 3}, 0, {0.0f, 0.0f, 0.0f}, 0},
        {"stopped without a facing point", 0.9f, 0.0f, 0.0f, 1.0f, {0, 0, 0}, 0, {0.0f, 0.7f, 0.0f}, 0},
        {"stopped facing the point", 0.4f, 0.0f, 0.0f, 1.0f, {0, 0, 0}, scratch + 0x10, {0.0f, 0.7f, 0.0f}, 0},
        {"stopped turning to the point", 0.4f, 0.0f, 0.0f, 1.0f, {0, 0, 0}, scratch + 0x20, {1.0f, 0.7f, 0.0f}, 1},
        {"too fast to turn", 0.6f, 0.0f, 0.0f, 1.0f, {0, 0, 0}, scratch + 0x20, {0.0f, 0.7f, 0.0f}, 0},
    };
    // Straight to the side of a skater at the origin, so turning to it gives a stick of (1, 0) in
    // x and z.
    plant_vec3(scratch + 0x20, {10.0f, 0.0f, 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moving(c.speed, c.velocity);
        closing_ = c.closing;
        time_ = c.time;
        // Leftover values tell writes apart: a y of 0.7 shows that just x and z were set, as when
        // stopped, while braking replaces the whole vector.
        plant_vec3(p_ + player::stick, {0.3f, 0.7f, 0.3f});
        set(rdram(), p_, player::stick_active, int16_t{7});
        set(rdram(), p_, player::arrived, int16_t{0});
        const auto before = snapshot();
        steer_to(6.0f, c.facing, c.limit, 1);
        EXPECT_EQ(get(rdram(), p_, player::arrived), 1);
        EXPECT_EQ(stick(p_).x, c.stick.x);
        EXPECT_EQ(stick(p_).y, c.stick.y);
        EXPECT_EQ(stick(p_).z, c.stick.z);
        EXPECT_EQ(stick_active(p_), c.active);
        EXPECT_TRUE(fakes_.calls_to(steer_round_blocks).empty());
        // An active flag still at 7 marks the coasting case, where the two bytes at 0x1EC, the
        // arrival flag, are the sole change allowed.
        if (c.active == 7) {
            EXPECT_EQ(writes_outside(before, {{p_ + 0x1EC, 2}}), (std::vector<ByteRange>{}));
        }
    }
}

// Humans and computers go to the blocked-heading search, but style 1 or mode 4 sends a computer
// straight at the goal with the board guard behind it. The referee skates straight with neither
// detour nor guard. The remaining controls ask for a detour but get no stick.
TEST_F(SteeringTest, WhoSteersHow) {
    moving(10.0f);
    struct Case {
        uint8_t control;
        int16_t style, mode;
        bool detours, direct, blocks, guard;
    } cases[] = {
        {control_computer, 0, 0, true, false, true, false}, {control_human, 0, 0, true, false, true, false},
        {control_computer, 1, 0, true, true, false, true},  {control_computer, 0, 4, true, true, false, true},
        {control_referee, 0, 0, false, true, false, false}, {control_none, 0, 0, true, false, false, false},
        {control_goalie, 0, 0, true, false, false, false},  {control_boxed, 0, 0, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " style " << c.style << " mode " << c.mode);
        fakes_.clear_calls();
        set(rdram(), p_, player::control, c.control);
        set(rdram(), options::game_options, options::game_option::play_style_option, c.style);
        set_match_mode(c.mode);
        // The search is faked and leaves the stick alone, so an active flag of 7 afterwards proves
        // that the core wrote no stick of its own.
        plant_vec3(p_ + player::stick, {0.3f, 0.7f, 0.3f});
        set(rdram(), p_, player::stick_active, int16_t{7});
        steer_to(6.0f, 0, 0.0f, 0);
        EXPECT_EQ(fakes_.calls_to(detour).size(), c.detours ? 1u : 0u);
        EXPECT_EQ(fakes_.calls_to(steer_round_blocks).size(), c.blocks ? 1u : 0u);
        EXPECT_EQ(fakes_.calls_to(board_guard).size(), c.guard ? 1u : 0u);
        if (c.direct) {
            EXPECT_FLOAT_EQ(stick(p_).x, 0.6f);
            EXPECT_EQ(stick(p_).y, 0.0f);
            EXPECT_FLOAT_EQ(stick(p_).z, 0.8f);
            EXPECT_EQ(stick_active(p_), 1);
        } else {
            EXPECT_EQ(stick_active(p_), 7);
        }
    }
    // The blocked-heading search gets the goal and the avoidance flag.
    set(rdram(), p_, player::control, control_computer);
    // The last case left a boxed control, and earlier ones changed style and mode, so all three
    // are put back to reach the search again.
    set_match_mode(0);
    set(rdram(), options::game_options, options::game_option::play_style_option, int16_t{0});
    fakes_.clear_calls();
    steer_to(6.0f, 0, 0.0f, 1);
    const auto blocks = fakes_.calls_to(steer_round_blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(bits_to_float(blocks[0].a1), 3.0f);
    EXPECT_EQ(bits_to_float(blocks[0].a2), 4.0f);
    EXPECT_EQ(blocks[0].a3, 1u);
}

// Once a detour is taken, the old distance no longer applies: arrival is cleared, the time to
// reach is not asked for, and the search steers to the new x of -8.
TEST_F(SteeringTest, ADetourMovesTheGoalCopyAndClearsArrival) {
    moving(0.0f);
    distance_ = 0.0f;  // would count as arrived without the detour
    set(rdram(), p_, player::arrived, int16_t{1});
    fakes_.fake(detour, [this](uint8_t* r, zirera_context* c) {
        EXPECT_EQ(arg_u32(c, 3), p_);
        // The detour gets its point through a pointer in the stack word at sp + 4. The core passes
        // a copy there, so overwriting it leaves the caller's goal alone.
        const uint32_t t = read_u32(r, static_cast<uint32_t>(c->r29) + 4);
        write_vec3(r, t, {-8.0f, 0.0f, 6.0f});
        set_result(c, 1u);
    });
    steer_to(6.0f, 0, 5.0f, 0);
    EXPECT_EQ(get(rdram(), p_, player::arrived), 0);
    EXPECT_TRUE(fakes_.calls_to(time_to_reach).empty());
    EXPECT_EQ(bits_to_float(fakes_.calls_to(steer_round_blocks)[0].a1), -8.0f);
    EXPECT_EQ(vec3(goal_).x, 3.0f);  // the caller's point is not written
}

TEST_F(SteeringTest, TheDirectPathSwervesBetweenTheGoalLines) {
    moving(10.0f);
    set_match_mode(4);
    set(rdram(), p_, player::threat_player, 0x12345678u);
    // The goal line is at 90 and the comparison is strict: at 89 a threat is chosen and swerved
    // round, at 90 it is not. The goal stays 5 ahead both times so nothing else differs.
    for (float z : {89.0f, 90.0f}) {
        fakes_.clear_calls();
        place(p_, 0.0f, z);
        plant_vec3(goal_, {0.0f, 0.0f, z + 5.0f});
        steer_to(6.0f, 0, 0.0f, 1);
        if (z < goal_line) {
            EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{detour, time_to_reach, gfx::flatten_normalise, choose_threat,
                                                                  swerve, board_guard}));
            // The faked choice writes nothing, so the planted threat address reaching the swerve
            // shows that it is read from the skater's record.
            EXPECT_EQ(fakes_.calls_to(swerve)[0].a1, 0x12345678u);
        } else {
            EXPECT_TRUE(fakes_.calls_to(choose_threat).empty());
        }
    }
}

// A stick with a negative part along the frame's second row loses that part and is brought back to
// length 1: (-0.6, 0, 0.8) becomes (0, 0, 0.8), then (0, 0, 1). A positive part is kept.
TEST_F(SteeringTest, TheBoardGuardTakesOutTheComponentIntoTheBoards) {
    fakes_.fake(push_off_boards, [](uint8_t* r, zirera_context* c) {
        // The side board at +x: its normal (the frame's second row) points along +x.
        const float m[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
        // The nine floats start 4 bytes into the record, row by row, so the second row is (1, 0,
        // 0).
        for (uint32_t i = 0; i < 9; ++i) write_f32(r, arg_u32(c, 3) + 4 + 4 * i, m[i]);
    });
    place(p_, 39.0f, 0.0f);
    plant_vec3(p_ + player::facing, {1.0f, 0.0f, 0.0f});
    for (const auto& [in, out] : std::vector<std::pair<Vec3, Vec3>>{{{0.6f, 0.0f, 0.8f}, {0.6f, 0.0f, 0.8f}},
                                                                    {{-0.6f, 0.0f, 0.8f}, {0.0f, 0.0f, 1.0f}}}) {
        plant_vec3(p_ + player::stick, in);
        set(rdram(), p_, player::stick_active, int16_t{0});
        set_arg(ctx(), 0, p_);
        func_8002D1E0(rdram(), ctx());
        EXPECT_NEAR(stick(p_).x, out.x, 1e-6f);
        EXPECT_NEAR(stick(p_).z, out.z, 1e-6f);
        // The flag is raised in both cases, even where the stick itself came through unchanged.
        EXPECT_EQ(stick_active(p_), 1);
    }
    // Inside the boards 0.25 s ahead (two facing rows on) nothing changes.
    place(p_, 30.0f, 0.0f);
    // The same stick that was corrected at x = 39 is used at x = 30, so the position alone decides
    // that it is left as it is.
    plant_vec3(p_ + player::stick, {-0.6f, 0.0f, 0.8f});
    set(rdram(), p_, player::stick_active, int16_t{0});
    set_arg(ctx(), 0, p_);
    func_8002D1E0(rdram(), ctx());
    EXPECT_EQ(stick(p_).x, -0.6f);
    EXPECT_EQ(stick_active(p_), 0);
}

// Detours: one net at z = -80 with a box 6 wide and 4 deep, the other far away.
class DetourTest : public ComputerSkaterTest {
protected:
    // The records share the scratch area, so their offsets must stay apart from each other and
    // from the way-points and goal at 0x200 and 0x300.
    static constexpr uint32_t net_a = scratch, net_b = scratch + 0x80, box_a = scratch + 0x100, box_b = scratch + 0x140;
    static constexpr uint32_t way_points = scratch + 0x200;
    DetourTest() {
        plant_net(net_a, box_a, {0.0f, 0.0f, -80.0f}, {-3.0f, 0.0f, -2.0f}, {3.0f, 1.0f, 2.0f}, 4.0f);
        plant_net(net_b, box_b, {0.0f, 0.0f, 500.0f}, {-3.0f, 0.0f, -2.0f}, {3.0f, 1.0f, 2.0f}, 4.0f);
        plant_word(net_obstacles.at(0), net_a);
        plant_word(net_obstacles.at(1), net_b);
        plant_game_value(0x800ACD54, 1.0f);
        plant_game_value(0x800ACD58, 2.0);
        // Way-points are relative to the net: (5, 0, 0) at the net at z = -80 becomes the goal (5,
        // 0, -80).
        plant_vec3(way_points, {5.0f, 0.0f, 0.0f});
        plant_vec3(way_points + 12, {-5.0f, 0.0f, 0.0f});
        p_ = skater(0, 1, control_computer, 0.0f, -90.0f);
        // Both goalies stand far beyond the rink, so a changed goal comes from the net until a
        // test moves a goalie back.
        for (uint32_t t = 0; t < 2; ++t) skater(t, 5, control_goalie, 0.0f, t == 0 ? 300.0f : 400.0f);
    }
    void entry(int p, int g, uint32_t kind, float limit) {
        // The table has a row of 0x80 bytes for the skater's region and a column of 0x10 for the
        // goal's, which makes eight columns for the codes 0 to 7. Each entry is a kind, a limit
        // and two way-point pointers.
        const uint32_t e = 0x800A46A0 + 0x80 * p + 0x10 * g;
        plant_word(e, kind);
        plant_float(e + 4, limit);
        plant_word(e + 8, way_points);
        plant_word(e + 12, way_points + 12);
    }
    uint32_t run(Vec3 goal) {
        plant_vec3(goal_, goal);
        GuestFrame frame(rdram(), ctx(), 0x20);
        // The routine takes the goal as a pointer at sp + 4 and rewrites it in place, which is why
        // the tests read goal_ again after the call.
        write_u32(rdram(), frame.sp() + 4, goal_);
        set_arg(ctx(), 3, p_);
        func_8002EB08(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t p_;
    const uint32_t goal_ = scratch + 0x300;
};

// Codes 5, 6 and 7 lie above the box in z, from +x to -x; 3 and 4 lie beside it; 0, 1 and 2 lie
// below it. The inside shares code 1 with the middle below. Points on an edge count as outside, so
// (3, 2) gives 5 while (2.9, 1.9) gives 1.
TEST_F(DetourTest, RegionCodes) {
    const uint32_t point = scratch + 0x380;
    struct Case {
        float x, z;
        int32_t code;
    } cases[] = {
        {5, 3, 5},  {5, -3, 0}, {5, 0, 3},  {3, 2, 5},  {-5, 3, 7}, {-5, -3, 2}, {-5, 0, 4}, {-3, -2, 2},
        {0, 3, 6},  {0, 2, 6},  {0, -3, 1}, {0, 0, 1},  {2.9f, 1.9f, 1},
    };
    for (const Case& c : cases) {
        plant_vec3(point, {c.x, 0.0f, c.z});
        // The point's address goes in s0, outside the usual argument registers, so it has to be
        // set by hand before each call.
        Regs{ctx()}.s0() = point;
        set_arg(ctx(), 0, box_a);
        set_f12(ctx(), 1.0f);
        func_8002E6EC(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), c.code) << c.x << ", " << c.z;
    }
    // Scale 2 doubles the box about its centre: (5, 3) lies inside it then.
    plant_vec3(point, {5.0f, 0.0f, 3.0f});
    Regs{ctx()}.s0() = point;
    set_arg(ctx(), 0, box_a);
    // Doubling turns the half sizes 3 and 2 into 6 and 4, which takes in (5, 3) and changes its
    // code from 5 to 1.
    set_f12(ctx(), 2.0f);
    func_8002E6EC(rdram(), ctx());
    EXPECT_EQ(result_s32(ctx()), 1);
}

// Kind 2 picks between the two way-points by direction, and beyond its limit falls back to the
// first. The skater is 10 from the net's centre, a square of 100, and the limit 100 still allows
// the choice where 99 does not.
TEST_F(DetourTest, WayPointsByKind) {
    // The skater below the net (region 1), the goal above it (region 6): the path crosses the box.
    struct Case {
        const char* name;
        uint32_t kind;
        float limit;
        Vec3 velocity, facing;
        Vec3 goal;
    } cases[] = {
        {"kind 0: no way-point", 0, 0.0f, {0, 0, 0}, {0, 0, 1}, {0.0f, 0.0f, -70.0f}},
        {"kind 1", 1, 0.0f, {0, 0, 0}, {0, 0, 1}, {5.0f, 0.0f, -80.0f}},
        {"other kinds as 1", 7, 0.0f, {0, 0, 0}, {0, 0, 1}, {5.0f, 0.0f, -80.0f}},
        {"kind 2 beyond its limit", 2, 99.0f, {-3, 0, 4}, {0, 0, 1}, {5.0f, 0.0f, -80.0f}},
        {"kind 2 by the velocity", 2, 100.0f, {-3, 0, 4}, {0, 0, 1}, {-5.0f, 0.0f, -80.0f}},
        {"kind 2 by the facing when slow", 2, 100.0f, {-2, 0, 2}, {0.6f, 0, 0.8f}, {5.0f, 0.0f, -80.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry(1, 6, c.kind, c.limit);
        plant_vec3(p_ + player::velocity, c.velocity);
        // In the slow case velocity and facing point to opposite sides in x, so the way-point at
        // +5 shows that the facing decided.
        plant_vec3(p_ + player::facing, c.facing);
        // The result is 1 for kind 0 too, although the goal stays where it was: the result reports
        // the blocked path, not a moved goal.
        EXPECT_EQ(run({0.0f, 0.0f, -70.0f}), 1u);
        EXPECT_FLOAT_EQ(vec3(goal_).x, c.goal.x);
        EXPECT_EQ(vec3(goal_).y, 0.0f);
        EXPECT_FLOAT_EQ(vec3(goal_).z, c.goal.z);
    }
    // A way-point short of an eighth of the way across is moved out to it.
    // (The goal point within the size limit, right of the box: region 3.)
    plant_vec3(way_points, {0.4f, 0.0f, 0.0f});
    // The goal lies 4 to the side of the skater, so an eighth of the way across is 0.5 and the
    // way-point at 0.4 is moved out to that.
    entry(1, 3, 1, 0.0f);
    EXPECT_EQ(run({4.0f, 0.0f, -79.0f}), 1u);
    EXPECT_FLOAT_EQ(vec3(goal_).x, 0.5f);
    // A path that misses the box and stays clear of the size limit: untouched.
    place(p_, 20.0f, -90.0f);
    // The path runs parallel to z at x = 20, far from the box's edge at 3, so the result is 0 and
    // the goal is kept.
    EXPECT_EQ(run({20.0f, 0.0f, -60.0f}), 0u);
    EXPECT_EQ(vec3(goal_).x, 20.0f);
}

TEST_F(DetourTest, TheWayPointPathKeepsTheCalleeSavedRegisters) {
    // The way-point routine takes its inputs in s1-s7 and the region codes theirs in s0.
    entry(1, 6, 1, 0.0f);
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { EXPECT_EQ(run({0.0f, 0.0f, -70.0f}), 1u); }));
    // A goal at x = 5 confirms that the way-point routine really ran, without which the register
    // check would prove little.
    EXPECT_EQ(vec3(goal_).x, 5.0f);
}

TEST_F(DetourTest, GoaliesPushThePathAside) {
    // Both nets far away; team 0's goalie in the path.
    plant_vec3(net_a + net::front_point, {0.0f, 0.0f, 600.0f});
    // Only team 0's goalie moves into the path; team 1's stays at z = 400, so each result comes
    // from a single goalie.
    skater(0, 5, control_goalie, 0.0f, -50.0f);
    struct Case {
        int32_t state;
        Vec3 from, to;
        uint32_t result;
        Vec3 goal;
    } cases[] = {
        {1, {2, 0, -30}, {2, 0, -70}, 1, {2.0f, 0.0f, -40.0f}},
        {1, {0, 0, -30}, {0, 0, -70}, 1, {10.0f, 0.0f, -50.0f}},  // dx = 0 pushes toward +x
        {10, {0, 0, -30}, {0, 0, -70}, 1, {5.0f, 0.0f, -50.0f}},
        {1, {0, 0, -45}, {0, 0, -10}, 0, {0.0f, 0.0f, -10.0f}},   // the goalie behind
        {1, {0, 0, -85}, {0, 0, -30}, 0, {0.0f, 0.0f, -30.0f}},   // within 5 of the goal line
        {1, {12, 0, -30}, {12, 0, -70}, 0, {12.0f, 0.0f, -70.0f}},  // 12 from the goalie
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " from " << c.from.x << ", " << c.from.z);
        // The game state sets how far the path is pushed: with the goalie straight ahead, state 1
        // puts the goal 10 to his side and state 10 only 5.
        set_game_state(c.state);
        // The skater has to be placed before the run, because the path tested goes from his
        // present position to the goal.
        place(p_, c.from.x, c.from.z);
        EXPECT_EQ(run(c.to), c.result);
        EXPECT_FLOAT_EQ(vec3(goal_).x, c.goal.x);
        EXPECT_FLOAT_EQ(vec3(goal_).z, c.goal.z);
    }
}

// The blocked-heading search, checked against a model written from the rules: the intervals
// handed to the interval list, the heading looked up in it and the stick made of the answer.
class BlockedHeadingTest : public ComputerSkaterTest {
protected:
    // The model uses these same members that are planted for the routine, so changing a value here
    // changes both sides together.
    struct Angles {
        float half = 0.3f, wrap = pi, turn = 2.0f * pi, fast = 0.5f, quarter = pi / 2.0f, behind_board = pi,
              corner = pi, line_1 = pi, behind = pi;
    } angles_;
    BlockedHeadingTest() {
        const float values[] = {angles_.half,    angles_.wrap,   angles_.turn,   angles_.fast,  angles_.quarter,
                                angles_.behind_board, angles_.corner, angles_.line_1, angles_.behind};
        // The nine floats are planted 4 bytes apart in the order of the values array; reordering
        // that array would hand the routine the wrong angle.
        for (uint32_t i = 0; i < 9; ++i) plant_game_value(0x800ACD30 + 4 * i, values[i]);
        const float range[] = {-pi, 2.0f * pi, pi, 2.0f * pi, 3.0f, 2.0f * pi, -3.0f, 2.0f * pi, 2.0f * pi};
        for (uint32_t i = 0; i < 9; ++i) plant_game_value(0x800B4B80 + 4 * i, range[i]);
        fakes_.fake(gfx::arc_sine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::asin(f12(c))); });
        // The interval is noted from the record at +4 and +8 and then passed to the real
        // insertion, so the list searched afterwards is genuine.
        fakes_.fake(insert_blocked_heading, [this](uint8_t* r, zirera_context* c) {
            const uint32_t rec = arg_u32(c, 1);
            intervals_.push_back({read_f32(r, rec + 4), read_f32(r, rec + 8)});
            func_80059E68(r, c);
        });
        fakes_.fake(nearest_free_heading, [this](uint8_t* r, zirera_context* c) {
            // The heading is read before the real lookup runs, since the call may overwrite the
            // argument register; the answer can only be read after it.
            asked_ = bits_to_float(arg_u32(c, 1));
            func_8005997C(r, c);
            answer_ = float_result(c);
        });
    }
    void search(uint32_t p, float gx, float gz, uint32_t avoid) {
        // The vector collects across calls, so it is emptied to hold the intervals of this search
        // alone.
        intervals_.clear();
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, float_to_bits(gx));
        set_arg(ctx(), 2, float_to_bits(gz));
        set_arg(ctx(), 3, avoid);
        func_8002DCB4(rdram(), ctx());
    }

    // The model: what blocks, from the records as the search reads them.
    std::vector<std::pair<float, float>> model(uint32_t p, float gx, float gz, uint32_t avoid, float* heading) const {
        // Intervals are appended in the order the search inserts them: skaters, goal line, side
        // board, end board, corner, zone line. The test compares them index by index, so the order
        // here matters.
        std::vector<std::pair<float, float>> out;
        const float px = get(rdram(), p, player::x), pz = get(rdram(), p, player::z);
        const float rad = get(rdram(), p, player::reach_radius);
        const float dx = gx - px, dz = gz - pz;
        const float dist = std::sqrt(dz * dz + dx * dx);
        const int team = get(rdram(), p, player::team);
        // Without avoidance only the skaters are ignored; the goal line, boards and zone line
        // still block.
        if (avoid) {
            for (int u = 0; u < 2; ++u) {
                // With behaviour 3 the skater pays no heed to his own team, but opponents still
                // count.
                if (u == team && get(rdram(), p, player::behaviour) == 3) continue;
                for (int k = 0; k < 6; ++k) {
                    const uint32_t q = player(u, k);
                    const uint8_t control = get(rdram(), q, player::control);
                    if (q == p || control == 0 || control == 5) continue;
                    // Distance and angle come from the separation table rather than from the
                    // positions, because slot 5 of team 0 shares its entry with slot 0 of team 1.
                    // Working them out afresh would differ from what the search reads.
                    const float d = f32(p + 0x224 + 0x28 * u + 8 * k);
                    const float angle = f32(p + 0x224 + 0x28 * u + 8 * k + 4);
                    // A skater no nearer than the goal, or 20 or more away, cannot block.
                    if (!(d < dist) || !(d < 20.0f)) continue;
                    // The look-ahead is the time to cover the distance at 60 per second, so a
                    // skater 12 away is moved on by 0.2 s.
                    const float t = d / 60.0f;
                    const Vec3 v = vec3(q + player::velocity);
                    const float rx = get(rdram(), q, player::x) + v.x * t - px;
                    const float rz = get(rdram(), q, player::z) + v.z * t - pz;
                    const float pd = std::sqrt(rz * rz + rx * rx);
                    // The test keeps the quotient inside the range of acos when rounding makes
                    // |rz| reach pd, and avoids dividing by a pd of 0.
                    float b = std::fabs(rz) >= pd ? 0.0f : std::acos(rz / pd);
                    // acos gives no sign, so it is taken from the side: bearings toward -x are
                    // negative.
                    if (rx < 0.0f) b = -b;
                    float change = std::fabs(angle - b);
                    // Bearings of 3.0 and -3.0 differ by 6.0 on paper but by about 0.28 round the
                    // back, so a difference over half a turn is taken from a full one.
                    if (change > angles_.wrap) change = angles_.turn - change;
                    // When the bearing shifts by more than 0.5 within the look-ahead, the present
                    // bearing is blocked by 0.3 to each side instead of the predicted one.
                    if (change > angles_.fast) {
                        out.push_back({angle - angles_.half, angle + angles_.half});
                        continue;
                    }
                    // The clearance is both radii plus 2, with 2 more for an opponent: with radii
                    // of 2 that is 6 for a team-mate and 8 for an opponent.
                    const float clr = get(rdram(), q, player::reach_radius) + rad + 2.0f + (u == 1 - team ? 2.0f : 0.0f);
                    // A skater predicted to be at the goal's distance or beyond it no longer
                    // stands in the way.
                    if (dist <= pd) continue;
                    // m is the skater's distance from the origin. Unless the other is already
                    // inside the clearance, three quarters of m must exceed the rate at which the
                    // gap opens: with d = 12 and pd = 15 that rate is 3 / 0.2 = 15, so m must be
                    // over 20.
                    const float m = std::sqrt(px * px + pz * pz);
                    if (!(clr > d) && !(m * 3.0f * 0.25f > (pd - d) / (d / 60.0f))) continue;
                    // Half the angle the clearance covers at that distance: 6 at 12 gives
                    // asin(0.5), about 0.52. Inside the clearance asin has no answer, so the fixed
                    // half width is used.
                    const float w = clr >= pd ? angles_.half : std::asin(clr / pd);
                    out.push_back({b - w, b + w});
                }
            }
        }
        const float g = get(rdram(), p, player::goal_line_distance);
        if (g < dist && g < 10.0f) {
            // With a radius of 2 the clearance is 5: at a distance of 8 the half width is
            // asin(0.625), about 0.68, and at 5 or less it is a quarter turn.
            const float clr = rad + 3.0f;
            const float w = clr < g ? std::asin(clr / g) : angles_.quarter;
            const float a = get(rdram(), p, player::goal_line_angle);
            out.push_back({a - w, a + w});
        }
        // The closer the board, the wider the blocked arc: with a radius of 2, a board 9 away
        // gives acos(0.7), about 0.80, and one within the radius gives a quarter turn to each
        // side.
        auto width = [&](float b) { return rad < b ? std::acos((b - rad) / 10.0f) : angles_.quarter; };
        const float sx = px >= 0.0f ? 1.0f : -1.0f, sz = pz >= 0.0f ? 1.0f : -1.0f;
        // The absolute values measure to the nearer side and end board, so sx and sz are needed to
        // turn the intervals to the right side.
        const float bx = half_width - std::fabs(px), bz = half_length - std::fabs(pz);
        if (bx < dist && bx < 10.0f) out.push_back({sx * angles_.quarter - width(bx), sx * angles_.quarter + width(bx)});
        if (bz < dist && bz < 10.0f) {
            // An end board is straight ahead at +z, heading 0, or straight behind at -z, heading
            // pi.
            const float centre = sz > 0.0f ? 0.0f : angles_.behind_board;
            out.push_back({centre - width(bz), centre + width(bz)});
        }
        // The corners are rounded, so when both boards are within the radius the arc gets an
        // interval of its own besides those of the straight boards.
        if (bx < corner_radius && bz < corner_radius) {
            // cx and cz are the offsets from the arc's centre toward the corner. Both are positive
            // in this branch, so dc cannot be 0 in the division below.
            const float cx = corner_radius - bx, cz = corner_radius - bz;
            const float dc = std::sqrt(cz * cz + cx * cx);
            const float bc = corner_radius - dc;
            if (bc < dist && bc < 10.0f) {
                float a = std::acos(cz / dc);
                // The angle is worked out as for the +z, +x corner, then mirrored for the -z end
                // and after that given the sign of the side.
                if (sz < 0.0f) a = angles_.corner - a;
                a = a * sx;
                out.push_back({a - width(bc), a + width(bc)});
            }
        }
        if (get(rdram(), options::game_options, options::game_option::rules_option) == 1 &&
            (get(rdram(), puck, puck_record::holder) != p || get(rdram(), simulation::match_flow::line_flag) != 0)) {
            // The distance to the zone line is measured in the team's own attacking direction, so
            // team 1's z is negated. A negative value means the line is already behind and does
            // not block.
            const float g2 = zone_line - (team == 0 ? pz : -pz);
            if (g2 >= 0.0f && g2 < dist && g2 < 10.0f) {
                const float centre = team == 0 ? 0.0f : angles_.line_1;
                out.push_back({centre - width(g2), centre + width(g2)});
            }
        }
        // Covers a goal straight ahead or behind, and one at the skater's own place, where the
        // division below would be by 0.
        if (dist <= std::fabs(dz)) {
            *heading = dz >= 0.0f ? 0.0f : angles_.behind;
        } else {
            *heading = std::acos(dz / dist);
            if (dx < 0.0f) *heading = -*heading;
        }
        return out;
    }

    std::vector<std::pair<float, float>> intervals_;
    float asked_ = 0.0f, answer_ = 0.0f;
};

TEST_F(BlockedHeadingTest, AgreesWithTheModelOnRandomFixtures) {
    std::mt19937 random(114);
    // The others are placed within 15 of the skater on each axis, so many fall under the limit of
    // 20; spread over the whole rink, few would ever block.
    std::uniform_real_distribution<float> xs(-39.0f, 39.0f), zs(-99.0f, 99.0f), near(-15.0f, 15.0f), vs(-20.0f, 20.0f);
    std::uniform_int_distribution<int> controls(0, 5), coin(0, 1), behaviours(0, 4);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const uint32_t team = static_cast<uint32_t>(coin(random));
        const uint32_t p = skater(team, 2, coin(random) ? control_computer : control_human, xs(random), zs(random));
        set(rdram(), p, player::behaviour, static_cast<int16_t>(behaviours(random)));
        const float px = get(rdram(), p, player::x), pz = get(rdram(), p, player::z);
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t k = 0; k < 6; ++k) {
                // Placing the searching skater again would replace the control and position that
                // px and pz were taken from.
                if (player(t, k) == p) continue;
                const uint32_t q = skater(t, k, static_cast<uint8_t>(controls(random)), px + near(random), pz + near(random));
                const Vec3 v{vs(random), 0.0f, vs(random)};
                plant_vec3(q + player::velocity, v);
                set(rdram(), q, player::speed, std::sqrt(v.x * v.x + v.z * v.z) + 1.0f);
            }
        }
        set(rdram(), options::game_options, options::game_option::rules_option, static_cast<int16_t>(coin(random)));
        set(rdram(), puck, puck_record::holder, coin(random) ? p : 0u);
        set(rdram(), simulation::match_flow::line_flag, static_cast<uint8_t>(coin(random)));
        set_arg(ctx(), 0, p);
        // The tables must be rebuilt after the last placement, since both the search and the model
        // take distances and angles from them.
        func_8002E5C8(rdram(), ctx());
        const float gx = px + near(random) * 2.0f, gz = pz + near(random) * 2.0f;
        const uint32_t avoid = static_cast<uint32_t>(coin(random));
        float heading = 0.0f;
        const auto expected = model(p, gx, gz, avoid, &heading);
        search(p, gx, gz, avoid);
        // A fatal check, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(intervals_.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(intervals_[i].first, expected[i].first, 1e-4f) << i;
            EXPECT_NEAR(intervals_[i].second, expected[i].second, 1e-4f) << i;
        }
        EXPECT_NEAR(asked_, heading, 1e-5f);
        // The stick is the unit vector of the heading found, sine in x and cosine in z, matching
        // angles measured from +z.
        EXPECT_FLOAT_EQ(stick(p).x, std::sin(answer_));
        EXPECT_EQ(stick(p).y, 0.0f);
        EXPECT_FLOAT_EQ(stick(p).z, std::cos(answer_));
        EXPECT_EQ(stick_active(p), 1);
    }
}

TEST_F(BlockedHeadingTest, TheSideBoardBlocksWithinTen) {
    const uint32_t p = skater(0, 2, control_computer, 0.0f, 0.0f);
    for (const auto& [x, blocks] : std::vector<std::pair<float, bool>>{{28.0f, false}, {31.0f, true}}) {
        place(p, x, 0.0f);
        set_arg(ctx(), 0, p);
        func_8002E5C8(rdram(), ctx());
        // The goal is 20 away on the inner side, farther than the board, so just the limit of 10
        // decides: at x = 28 the board is 12 off, at 31 it is 9.
        search(p, x - 20.0f, 0.0f, 0);
        ASSERT_EQ(intervals_.size(), blocks ? 1u : 0u) << x;
        if (blocks) {
            const float w = std::acos((9.0f - 2.0f) / 10.0f);
            EXPECT_FLOAT_EQ(intervals_[0].first, pi / 2.0f - w);
            EXPECT_FLOAT_EQ(intervals_[0].second, pi / 2.0f + w);
        }
    }
    // Straight behind and straight ahead.
    place(p, 0.0f, 0.0f);
    // Here the distance equals |dz|, so the heading is the planted constant and not a computed
    // acos; hence the exact comparison.
    search(p, 0.0f, -5.0f, 0);
    EXPECT_EQ(asked_, angles_.behind);
    search(p, 0.0f, 5.0f, 0);
    EXPECT_EQ(asked_, 0.0f);
}

// Threats: the rating, the choice, the side and the swerve.
class ThreatTest : public ComputerSkaterTest {
protected:
    ThreatTest() {
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram(), team_table.at(t), team::net, scratch + 0x100 * t);
            // Each team's net stands at its own end, so for a team 0 skater the attacked end is at
            // +z.
            plant_vec3(scratch + 0x100 * t + net::front_point, {0.0f, 0.0f, t == 0 ? -90.0f : 90.0f});
        }
        p_ = skater(0, 1, control_computer, 0.0f, 0.0f);
        plant_game_value(0x800ACD28, 0.5f);
        plant_game_value(0x800ACD2C, 3.0f);
    }
    uint32_t opponent(uint32_t slot, float x, float z) {
        const uint32_t q = skater(1, slot, control_computer, x, z);
        set(rdram(), q, player::position_node, scratch + 0x300);
        return q;
    }
    uint32_t p_;
};

// An opponent counts from just behind (1.5, but not 2.5) to far ahead (25, but not 41). For the
// current threat the range shrinks, which refuses 25, and the score is tripled, so 12 rates 36.
TEST_F(ThreatTest, RatingTheCurrentThreatNarrowsAndWeighs) {
    const uint32_t q = opponent(0, 0.0f, -12.0f);  // 12 ahead toward the attacked end
    const uint32_t k = scratch + 0x400;
    struct Case {
        float z;
        uint32_t current, accepted;
        float score;
    } cases[] = {{12.0f, 0, 1, 12.0f}, {12.0f, 1, 1, 36.0f}, {25.0f, 0, 1, 25.0f}, {25.0f, 1, 0, 0.0f},
                 {-2.5f, 0, 0, 0.0f}, {-1.5f, 0, 1, 1.5f}, {41.0f, 0, 0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.z << " current " << c.current);
        place(q, 0.0f, c.z);
        // The address is cleared first so that finding the opponent there proves this call wrote
        // it.
        plant_word(k, 0);
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, q);
        set_arg(ctx(), 2, k);
        set_arg(ctx(), 3, c.current);
        func_8002D8AC(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.accepted);
        // Distance and direction are filled in even for a refused opponent, so callers have to go
        // by the result and not by the record.
        EXPECT_FLOAT_EQ(f32(k + 0x10), std::fabs(c.z));
        EXPECT_EQ(f32(k + 0x0C), c.z > 0.0f ? 1.0f : -1.0f);
        if (c.accepted) {
            EXPECT_EQ(u32(k), q);
            EXPECT_FLOAT_EQ(f32(k + 0x14), c.score);
        }
    }
}

TEST_F(ThreatTest, TheLowestScoreWinsTiesKeepTheEarlierSlot) {
    std::map<uint32_t, float> scores;
    // Scores are captured by reference, so filling or clearing the map later changes the answers.
    // An opponent without a score is refused, as slot 3 is.
    fakes_.fake(rate_threat, [&scores](uint8_t* r, zirera_context* c) {
        const auto it = scores.find(arg_u32(c, 1));
        if (it == scores.end()) return set_result(c, 0u);
        write_u32(r, arg_u32(c, 2), arg_u32(c, 1));
        write_f32(r, arg_u32(c, 2) + 0x14, it->second);
        set_result(c, 1u);
    });
    const uint32_t a = opponent(0, 0.0f, 5.0f), b = opponent(1, 0.0f, 6.0f), c = opponent(2, 0.0f, 7.0f);
    opponent(3, 0.0f, 8.0f);
    set(rdram(), opponent(4, 0.0f, 9.0f), player::action_state, int16_t{40});  // down: never rated
    set(rdram(), p_, player::threat_side, int16_t{1});
    set(rdram(), p_, player::threat_side_time, 77.0f);
    set(rdram(), p_, player::threat_player, b);
    // b and c tie at 3.0 below a's 4.0, and b wins as the earlier slot.
    scores = {{a, 4.0f}, {b, 3.0f}, {c, 3.0f}};
    set_arg(ctx(), 0, p_);
    func_8002DA4C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::threat_player), b);
    EXPECT_EQ(get(rdram(), p_, player::threat_side), 1);
    EXPECT_EQ(get(rdram(), p_, player::threat_side_time), 0.0f);  // the candidates' +0x18 stays 0.0
    const auto rated = fakes_.calls_to(rate_threat);
    ASSERT_EQ(rated.size(), 4u);
    EXPECT_EQ(rated[1].a3, 1u);  // b is the current threat
    // Only the current threat carries the flag, so the sum over the other three must be 0.
    EXPECT_EQ(rated[0].a3 + rated[2].a3 + rated[3].a3, 0u);
    // Nobody qualifies: no threat, and no swerve.
    scores.clear();
    set_arg(ctx(), 0, p_);
    func_8002DA4C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p_, player::threat_player), 0u);
    plant_vec3(p_ + player::stick, {0.1f, 0.2f, 0.3f});
    set_arg(ctx(), 0, p_);
    set_arg(ctx(), 1, 0);
    // With a threat of 0 the swerve returns without touching the planted stick.
    func_8002D674(rdram(), ctx());
    EXPECT_EQ(stick(p_).x, 0.1f);
}

TEST_F(ThreatTest, ChoiceAndSwerveInOneCall) {
    // The fake changes the stored threat during the call, so the swerve receiving 0xABCD shows
    // that it is read after the choice and not before.
    fakes_.fake(choose_threat, [this](uint8_t* r, zirera_context*) { write_u32(r, p_ + player::threat, 0xABCDu); });
    fakes_.fake(swerve);
    set_arg(ctx(), 0, p_);
    func_8002DC80(rdram(), ctx());
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{choose_threat, swerve}));
    EXPECT_EQ(fakes_.calls_to(choose_threat)[0].a0, p_);
    EXPECT_EQ(fakes_.calls_to(swerve)[0].a0, p_);
    EXPECT_EQ(fakes_.calls_to(swerve)[0].a1, 0xABCDu);
}

TEST_F(ThreatTest, TheSwerveOffsetShrinksWithDistance) {
    // A hold time of 1000, with the side stamped at the current clock, keeps the side rules from
    // switching sides during the test.
    plant_game_value(0x800ACCB0, 1000.0);  // hold the side
    // Each side has three doubles of its own, side 1 first. At distance 30 side 1 takes 15 * 0.01
    // off 0.5, leaving 0.35; at 60 it takes off 0.3, leaving 0.2; at 10 nothing.
    for (uint32_t i = 0; i < 3; ++i) plant_game_value(0x800ACCF8 + 8 * i, std::array<double, 3>{1.0, 0.01, 0.5}[i]);
    for (uint32_t i = 0; i < 3; ++i) plant_game_value(0x800ACD10 + 8 * i, std::array<double, 3>{1.0, 0.02, 0.25}[i]);
    set(rdram(), p_, player::threat_side_time, clock());
    plant_vec3(p_ + player::threat_direction, {0.0f, 0.0f, 1.0f});
    struct Case {
        float distance;
        int16_t side;
        float offset;
    } cases[] = {{10.0f, 1, 0.5f}, {30.0f, 1, static_cast<float>(0.5 - static_cast<double>(static_cast<float>(15.0 * 0.01)))},
                 {60.0f, 1, static_cast<float>(0.5 - static_cast<double>(static_cast<float>(30.0 * 0.01)))},
                 {60.0f, 0, -static_cast<float>(0.25 - static_cast<double>(static_cast<float>(30.0 * 0.02)))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " side " << c.side);
        fakes_.clear_calls();
        set(rdram(), p_, player::threat_distance, c.distance);
        set(rdram(), p_, player::threat_side, c.side);
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, 0x1234u);
        func_8002D674(rdram(), ctx());
        ASSERT_EQ(fakes_.calls_to(gfx::angle_sum).size(), 1u);
        // The exact comparison works because the expected values round the product to float before
        // subtracting in double. Side 0 has the sign reversed: -(0.25 - 0.6) is +0.35.
        EXPECT_EQ(fakes_.calls_to(gfx::angle_sum)[0].f12.fl, c.offset);
        // Facing +z turned by the offset.
        EXPECT_NEAR(stick(p_).x, std::sin(c.offset), 1e-5f);
        EXPECT_NEAR(stick(p_).z, std::cos(c.offset), 1e-5f);
        EXPECT_EQ(get(rdram(), p_, player::threat_side), c.side);
    }
}

TEST_F(ThreatTest, TheSideRules) {
    // Bearing limits that leave only the position rules in play: no bearing lies in either window
    // and every bearing is above both "below" limits.
    const double limits_1[] = {10.0, 11.0, 10.5, -10.0}, limits_0[] = {10.0, 11.0, 10.5, -10.0};
    // The two limit tables of four doubles follow each other 0x20 bytes apart, one for each side,
    // and get equal values here.
    for (uint32_t i = 0; i < 4; ++i) {
        plant_game_value(0x800ACCB8 + 8 * i, limits_1[i]);
        plant_game_value(0x800ACCD8 + 8 * i, limits_0[i]);
    }
    plant_game_value(0x800ACCB0, 0.5);
    // The stamp is set to 0 before each call, so a returned 0 means that the routine left it alone
    // and clock() means that it stamped a change.
    auto side = [&](float x, int16_t s) {
        place(p_, x, 0.0f);
        set(rdram(), p_, player::threat_side_time, 0.0f);
        set_arg(ctx(), 0, p_);
        set_arg(ctx(), 1, float_to_bits(0.3f));
        set_arg(ctx(), 2, static_cast<uint32_t>(s));
        func_8002D2FC(rdram(), ctx());
        return std::pair{result_u32(ctx()), get(rdram(), p_, player::threat_side_time)};
    };
    // Not the holder: lo = -(40 - 6) = -34, hi = 34.
    EXPECT_EQ(side(-24.1f, 1), (std::pair{1u, 0.0f}));   // on side 1 below lo + 10 it stays
    // The switch point is -34 + 10 = -24: at -24.1 the skater keeps side 1, at -23.9 he goes to
    // side 0 and the time is stamped.
    EXPECT_EQ(side(-23.9f, 1), (std::pair{0u, clock()}));
    EXPECT_EQ(side(23.9f, 2), (std::pair{0u, clock()}));  // 2 counts as side 0 and always stamps
    EXPECT_EQ(side(23.9f, 0), (std::pair{0u, 0.0f}));
    // Within the hold time the side is kept, nothing written.
    set(rdram(), p_, player::threat_side_time, clock() - 0.4f);
    set_arg(ctx(), 0, p_);
    set_arg(ctx(), 1, float_to_bits(0.3f));
    // Side 1 in the low half with a bit set above it: the result of 1 shows that just the low 16
    // bits are used.
    set_arg(ctx(), 2, 0x10001u);
    func_8002D2FC(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 1u);
    EXPECT_EQ(get(rdram(), p_, player::threat_side_time), clock() - 0.4f);
}

} // namespace
} // namespace brelk::test::steering_test
