// Face-offs: the set-up's choice of a quick restart or a referee face-off, its delay, cue and
// draws, the referee's placement; the face-off frame over scripted frames, the computer taker,
// the referee's screen test and movement, and the draw table.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "random_source.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// The routines under test go by address. In order: the computer taker's input for one frame, the
// referee's movement (its result says whether he stays), the restart into play, the resolving of
// the draw, the face-off frame, and the set-up.
zirera_func_t func_80032900;
zirera_func_t func_80032ACC;
zirera_func_t func_80032C30;
zirera_func_t func_80032C8C;
zirera_func_t func_80032EAC;
zirera_func_t func_80034A74;
}

namespace brelk::test::faceoff_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;
namespace mf = ::brelk::game::match_flow;
namespace options = ::brelk::game::front_end;
namespace snd = ::brelk::game::audio;

constexpr uint32_t view_routine = gfx::follow_mode;  // stands for the user's camera view routine
constexpr uint32_t line_change_requests = 0x800EA06A;  // one byte per team index
// Scratch space for the referee's model node. The draw tests put their animation records at
// scratch + 0x3000, so the two areas start 0x1000 bytes apart.
constexpr uint32_t referee_node = SimulationTest::scratch + 0x2000;

// Shared base for the face-off tests. It replaces the neighbouring routines with recording fakes,
// so a test drives one routine at a time and checks memory, the recorded calls and the random
// draws.
class FaceoffTest : public SimulationTest {
protected:
    // The clock values put the match mid-period: 120 left of 300 is far from the one-second
    // stretch that counts as a period start, so a test that sets no time gets the ordinary
    // stoppage cue and delay.
    FaceoffTest() : random_(fakes_) {
        // The camera routine is reached through a pointer word in memory, so the word must hold
        // the faked address for the call to land on the fake. The tests also expect this value
        // copied into the main camera.
        plant_word(gfx::camera_view_routine.address, view_routine);
        fakes_.fake(view_routine);
        fakes_.fake(snd::faceoff_cue);
        fakes_.fake(give_puck);
        fakes_.fake(pass_puck);
        fakes_.fake(mf::set_period_clock);
        set(rdram(), options::game_options, options::game_option::period_length, 300.0f);
        set(rdram(), mf::match_state, mf::match::time_left, 120.0f);
    }
    // Cue numbers in call order since the last clear_calls, read back as signed so they compare
    // directly with the expected lists.
    std::vector<int32_t> cues() const {
        std::vector<int32_t> out;
        for (const auto& c : fakes_.calls_to(snd::faceoff_cue)) out.push_back(static_cast<int32_t>(c.a0));
        return out;
    }
    // The limit passed to each random draw, oldest first. Clearing the fakes' calls does not
    // shorten this list, so a test that loops over cases has to skip the draws of earlier cases.
    std::vector<float> draw_limits() const {
        std::vector<float> out;
        for (const auto& d : random_.draws()) out.push_back(d.limit);
        return out;
    }
    uint32_t taker_of(uint32_t t) const { return get(rdram(), team_table.at(t), team::faceoff_taker); }
    void set_taker(uint32_t t, uint32_t p) { set(rdram(), team_table.at(t), team::faceoff_taker, p); }

    // Built from the fixture's fakes, which exist by then because base classes are constructed
    // before members. Each script_floats call supplies the values that the next draws return.
    RandomSource random_;
};

// ---------------------------------------------------------------------------------------------
// The set-up.

class FaceoffSetupTest : public FaceoffTest {
protected:
    // Readies a match in which the set-up runs to its end: the period is not decided, each team
    // has one computer skater, and the referee already has a model node for calls that do not
    // build one.
    FaceoffSetupTest() {
        fakes_.fake_returning(mf::period_decided, 0);
        // These calls only need recording. Their own effects play no part in what the set-up is
        // checked for.
        for (uint32_t a : {mf::reset_replay, put_net_back, mf::reset_hud_transients, reset_for_faceoff, reset_puck,
                           snd::track_strength, clear_player, krn::show_display_object, gfx::pose_at_clip_start,
                           place_player}) {
            fakes_.fake(a);
        }
        // Stands in for the placement that picks the takers. Argument 0 is the referee face-off
        // and names both takers; a quick restart passes 2 and leaves them alone. The lambda reads
        // taker0_ and taker1_ when called, so registering it before they are planted is fine.
        fakes_.fake(place_for_faceoff, [this](uint8_t*, zirera_context* c) {
            if (arg_u32(c, 0) == 0) {
                set_taker(0, taker0_);
                set_taker(1, taker1_);
            }
        });
        fakes_.fake_returning(gfx::build_referee_model, referee_node);
        // One asset name is found as entry 0x12 and the others give -1, so a single set-up shows
        // both outcomes in the two face-off clip ids.
        fakes_.fake(krn::find_asset_entry, [](uint8_t*, zirera_context* c) {
            set_result(c, arg_u32(c, 0) == 0x800AD53C ? 0x12u : 0xFFFFFFFFu);
        });
        // This fake does the real fill, because the set-up relies on the memory being written and
        // not just on the call being made.
        fakes_.fake(krn::fill_memory, [](uint8_t* r, zirera_context* c) {
            fill_bytes(r, arg_u32(c, 0), static_cast<uint8_t>(arg_u32(c, 1)), arg_u32(c, 2));
        });
        taker0_ = plant_player(0, 1, control_computer);
        taker1_ = plant_player(1, 2, control_computer);
        // The requests start at 1 so that the clearing shows up as a change in both bytes.
        write_u8(rdram(), line_change_requests, 1);
        write_u8(rdram(), line_change_requests + 1, 1);
        plant_game_value(0x800A4DC8, 1.5f);  // referee offset x, y, z
        plant_game_value(0x800A4DCC, 7.0f);
        plant_game_value(0x800A4DD0, -4.0f);
        // With the offset above, the referee's place comes to x = 10 + 1.5 = 11.5 and z = 20 - 4 =
        // 16. The offset's y of 7 must not reach the result, which stays at 0.
        plant_vec3(faceoff_spot, {10.0f, 0.0f, 20.0f});
        set(rdram(), referee_node, simulation::graphics::model_node::display, int16_t{0x77});
        set(rdram(), referee_record, player::model_node, referee_node);  // built by an earlier period's set-up
    }
    // Argument 1 asks for the referee's model to be built, 0 reuses the node that the record
    // already holds.
    void run(uint32_t a0) {
        set_arg(ctx(), 0, a0);
        func_80034A74(rdram(), ctx());
    }
    uint32_t taker0_ = 0, taker1_ = 0;
};

// The period check comes first and ends the set-up at once: no byte changes, no other faked call
// is made, and even the line change requests stay at 1.
TEST_F(FaceoffSetupTest, APeriodOverChangesNothing) {
    fakes_.fake_returning(mf::period_decided, 1);
    const auto before = snapshot();
    run(1);
    // The snapshot comparison catches a stray write anywhere in the captured memory, which checks
    // on single fields would miss.
    EXPECT_EQ(written_since(before), std::vector<ByteRange>{});
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{mf::period_decided}));
    EXPECT_EQ(read_u8(rdram(), line_change_requests), 1);
}

// Each row changes one condition from the first, plain row. The restart is quick when flag 0x40 is
// set, the skip byte is already set, a team has only a goalie, or a match mode is on; otherwise
// the referee holds a face-off.
TEST_F(FaceoffSetupTest, QuickRestartOrRefereeFaceoff) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t skip;
        uint8_t team_1_control;  // of its only player
        int16_t mode;
        int32_t state;
        bool quick;
        // A referee face-off draws once for the delay and once per computer taker: 3 with two
        // computers, 2 when team 1's taker is human. A quick restart draws nothing.
        std::size_t draws;  // the delay, then each computer taker's side
    };
    const Case cases[] = {
        {"nothing forces it", 0, 0, control_computer, 0, mf::state_play, false, 3},
        {"restart without face-offs", 0x40, 0, control_computer, 0, mf::state_play, true, 0},
        {"skip already set", 0, 1, control_computer, 0, mf::state_play, true, 0},
        {"a team without skaters", 0, 0, control_goalie, 0, mf::state_play, true, 0},
        {"a human team counts", 0, 0, control_human, 0, mf::state_goal, false, 2},
        {"a match mode", 0, 0, control_computer, 1, mf::state_play, true, 0},
        {"quick from a stoppage state", 0, 1, control_computer, 0, mf::state_goal, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.clear_calls();
        set(rdram(), mf::game_flags, c.flags);
        set(rdram(), faceoff_skip, c.skip);
        set(rdram(), taker1_, player::control, c.team_1_control);
        // Mode, state and the other inputs are set again for each row, because the previous set-up
        // has changed several of them.
        set_match_mode(c.mode);
        set_game_state(c.state);
        set(rdram(), clock_start_pending, 0);
        set(rdram(), puck_dropped, 7);
        write_u8(rdram(), line_change_requests, 1);
        const std::size_t drawn = random_.float_draws();
        // Scripts exactly as many values as the row expects to use; the difference in the draw
        // counter then confirms the number.
        random_.script_floats(std::vector<float>(c.draws, 1.0f));
        // A position away from the origin, so the zeroes expected after a quick restart can only
        // come from the set-up.
        plant_vec3(puck_position, {3.0f, 4.0f, 5.0f});
        run(1);
        EXPECT_EQ(random_.float_draws() - drawn, c.draws);

        // A quick restart leaves the skip byte at 1, except when flag 0x40 caused it: that flag
        // works by itself and the byte stays 0. The later face-off frame accepts either one.
        EXPECT_EQ(get(rdram(), faceoff_skip), c.quick && c.flags == 0 ? 1 : 0);
        EXPECT_EQ(read_u8(rdram(), line_change_requests), 0);
        const auto placed = fakes_.calls_to(place_for_faceoff);
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].a0, c.quick ? 2u : 0u);
        if (c.quick) {
            EXPECT_EQ(mf::game_state(rdram()), mf::state_play);
            EXPECT_EQ(cues(), std::vector<int32_t>{50});
            EXPECT_EQ(get(rdram(), puck_dropped), 1);
            // A quick restart does not start the period clock itself. It leaves this pending mark,
            // which the next face-off frame consumes.
            EXPECT_EQ(get(rdram(), clock_start_pending), 1);
            EXPECT_EQ(get(rdram(), active_referee), 0u);
            EXPECT_EQ(vec3(puck_position).x, 0.0f);
            EXPECT_EQ(vec3(puck_position).y, 0.0f);
            EXPECT_EQ(get(rdram(), puck_drop_time), clock());
            // The restart both installs the user's view routine in the main camera and calls it
            // once with argument 1, so the view changes without waiting for another frame.
            EXPECT_EQ(get(rdram(), gfx::main_camera, gfx::camera::routine), view_routine);
            ASSERT_EQ(fakes_.calls_to(view_routine).size(), 1u);
            EXPECT_EQ(fakes_.calls_to(view_routine)[0].a0, 1u);
            // The reset for a face-off is made only when the restart comes from a stoppage; from
            // the play state it is skipped.
            EXPECT_EQ(fakes_.calls_to(reset_for_faceoff).size(), c.state == mf::state_play ? 0u : 1u);
        } else {
            EXPECT_EQ(mf::game_state(rdram()), mf::state_faceoff);
            EXPECT_EQ(get(rdram(), active_referee), referee_record);
            EXPECT_EQ(get(rdram(), puck_dropped), 0);
            EXPECT_EQ(fakes_.calls_to(view_routine).size(), 0u);
        }
    }
}

// The drop time is clock + base + draw, with a base of 3 at a period start and 2 otherwise: 3 +
// 0.5 gives 3.5 after the clock. With the short delay option the base is still stored but left out
// of the sum, so a draw of 1.25 gives just 1.25.
TEST_F(FaceoffSetupTest, DelayAndCueFollowThePeriodAndTheStoppage) {
    struct Case {
        const char* name;
        float time_left;
        int32_t state;
        int16_t short_delay;
        float drawn;
        int32_t cue;
        float base;
        float drop_after;  // drop time - clock
    };
    // A period start means at most one second gone from the 300: 299.0 gets cue 26 and base 3,
    // while 298.9 falls through to the cue for its stoppage.
    const Case cases[] = {
        {"period start", 299.0f, mf::state_play, 0, 0.5f, 26, 3.0f, 3.5f},
        {"period start, short delay", 300.0f, mf::state_play, 1, 1.25f, 26, 3.0f, 1.25f},
        {"after a fight", 120.0f, mf::state_fight, 0, 2.0f, 49, 2.0f, 4.0f},
        {"just short of a period start", 298.9f, mf::state_goal, 0, 0.0f, 24, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), mf::match_state, mf::match::time_left, c.time_left);
        // Also takes the game out of the face-off state left by the previous case; the set-up
        // would otherwise stop early.
        set_game_state(c.state);
        set(rdram(), options::game_options, options::game_option::option_row9, c.short_delay);
        // The computer takers draw their sides after the delay, team 0's first.
        fakes_.clear_calls();
        const std::size_t drawn = random_.float_draws();
        // The last two values pick the takers' sides out of 100. Below 50 gives stick x -1 and
        // from 50 up gives +1, so 30 and 70 send the two takers opposite ways.
        random_.script_floats({c.drawn, 30.0f, 70.0f});
        run(0);
        EXPECT_EQ(cues(), std::vector<int32_t>{c.cue});
        EXPECT_EQ(get(rdram(), drop_base_delay), c.base);
        EXPECT_FLOAT_EQ(get(rdram(), puck_drop_time) - clock(), c.drop_after);
        const std::vector<float> limits = draw_limits();
        // Compares only the draws made by this case, since the recorded list grows over the whole
        // test. The first limit is 1.5 with the short delay option and 2.5 without; the takers'
        // limits are 100.
        EXPECT_EQ(std::vector<float>(limits.begin() + static_cast<std::ptrdiff_t>(drawn), limits.end()),
                  (std::vector<float>{c.short_delay != 0 ? 1.5f : 2.5f, 100.0f, 100.0f}));
        EXPECT_EQ(get(rdram(), taker0_, player::stick_x), -1.0f);
        EXPECT_EQ(get(rdram(), taker1_, player::stick_x), 1.0f);
        EXPECT_EQ(get(rdram(), taker0_, player::stick_active), 1);
        EXPECT_EQ(mf::game_state(rdram()), mf::state_faceoff);
    }
}

// Runs the set-up with and without building the model and expects the same placement both times.
// Only the clearing of the record, the building and the showing of the display object differ.
TEST_F(FaceoffSetupTest, RefereeStandsBesideTheSpotFacingAQuarterTurn) {
    for (uint32_t build : {1u, 0u}) {
        SCOPED_TRACE(build);
        fakes_.clear_calls();
        random_.script_floats({0.0f, 0.0f, 0.0f});
        set(rdram(), referee_record, player::model_node, referee_node);
        set(rdram(), referee_record, player::requested_state, int16_t{5});
        set(rdram(), referee_record, player::release_flag, uint8_t{3});
        set(rdram(), team_table.at(0), tactics_team::offence, 1u);
        run(build);
        const auto placed = fakes_.calls_to(place_player);
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].a0, referee_record);
        EXPECT_EQ(placed[0].a1, 1u);
        // The angle arrives as the bit pattern of a float, here pi / 2, about 1.5708.
        EXPECT_EQ(placed[0].a2, 0x3FC90FDBu);
        EXPECT_EQ(vec3(placed[0].a3).x, 11.5f);
        EXPECT_EQ(vec3(placed[0].a3).y, 0.0f);
        EXPECT_EQ(vec3(placed[0].a3).z, 16.0f);
        EXPECT_EQ(get(rdram(), referee_record, player::profile), 0x800A4D94u);
        EXPECT_EQ(get(rdram(), referee_record, player::requested_state), 0);
        EXPECT_EQ(get(rdram(), referee_record, player::release_flag), 0);
        EXPECT_EQ(get(rdram(), team_table.at(0), tactics_team::offence), 0u);
        EXPECT_EQ(read_s16(rdram(), faceoff_clip_ids.at(0)), 0x12);
        EXPECT_EQ(read_s16(rdram(), faceoff_clip_ids.at(1)), -1);
        // The referee holds the puck while the players wait for the drop.
        ASSERT_EQ(fakes_.calls_to(give_puck).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(give_puck)[0].a0, referee_record);
        // The loop value doubles as the expected call count: one call when building, none when
        // reusing.
        EXPECT_EQ(fakes_.calls_to(clear_player).size(), build);
        EXPECT_EQ(fakes_.calls_to(gfx::build_referee_model).size(), build);
        const auto shown = fakes_.calls_to(krn::show_display_object);
        if (build == 1) {
            EXPECT_EQ(get(rdram(), referee_record, player::control), control_referee);
            EXPECT_TRUE(shown.empty());
        } else {
            // A reused model is made visible again through the display handle in its node, since
            // the referee's movement hides it when he leaves the screen.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].a0, 0x77u);
        }
        // Leaves the face-off state, so the next pass is not taken for a repeated call.
        set_game_state(mf::state_play);
    }
}

// The face-off state guards against setting up twice. Only the two request bytes, one per team,
// change from 1 to 0, and nobody is placed again.
TEST_F(FaceoffSetupTest, ASecondCallDuringAFaceoffOnlyClearsTheLineChangeRequests) {
    set_game_state(mf::state_faceoff);
    const auto before = snapshot();
    run(0);
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{line_change_requests, 2}}));
    EXPECT_TRUE(fakes_.calls_to(place_for_faceoff).empty());
}

// The restart step by itself: cue 50, the play state, the user's camera view, and a drop time
// equal to the current clock.
TEST_F(FaceoffSetupTest, RestartNowResumesPlay) {
    set_game_state(mf::state_goal);
    set_clock(42.0f);
    func_80032C30(rdram(), ctx());
    EXPECT_EQ(cues(), std::vector<int32_t>{50});
    EXPECT_EQ(mf::game_state(rdram()), mf::state_play);
    EXPECT_EQ(get(rdram(), gfx::main_camera, gfx::camera::routine), view_routine);
    EXPECT_EQ(fakes_.calls_to(view_routine).size(), 1u);
    EXPECT_EQ(get(rdram(), puck_drop_time), 42.0f);
}

// ---------------------------------------------------------------------------------------------
// The face-off frame.

TEST_F(FaceoffTest, FrameTimesTheDropThenStartsTheClock) {
    // Resolving the draw is faked here so that only its calls are counted; the draw has its own
    // tests below.
    fakes_.fake(resolve_draw);
    set_game_state(mf::state_faceoff);
    set(rdram(), drop_base_delay, 2.0f);
    set(rdram(), faceoff_ready, 0);
    set(rdram(), puck_dropped, 0);
    const auto frame = [&](float now) {
        set_clock(now);
        func_80032EAC(rdram(), ctx());
    };
    // Not ready: the drop time moves with the clock, one draw a frame.
    random_.script_floats({0.5f, 1.0f});
    // While the players are not ready the drop time is worked out afresh each frame: 100 + 2 + 0.5
    // = 102.5, then 101 + 2 + 1 = 104. The wait therefore counts from the last frame before they
    // are ready.
    frame(100.0f);
    EXPECT_EQ(get(rdram(), puck_drop_time), 102.5f);
    frame(101.0f);
    EXPECT_EQ(get(rdram(), puck_drop_time), 104.0f);
    EXPECT_EQ(draw_limits(), (std::vector<float>{2.5f, 2.5f}));
    // Ready: the referee counts down, then drops.
    set(rdram(), faceoff_ready, 1);
    // Once ready, the drop time stays at 104. At 103.5 it is still ahead, so the referee gets
    // state 87 as both requested and queued.
    frame(103.5f);
    EXPECT_EQ(get(rdram(), referee_record, player::requested_state), 87);
    EXPECT_EQ(get(rdram(), referee_record, player::queued_state), 87);
    EXPECT_EQ(get(rdram(), referee_record, player::skip_step), 1);
    EXPECT_EQ(get(rdram(), puck_dropped), 0);
    // Reaching the drop time exactly is enough. The puck is marked as dropped, but the period
    // clock waits for a later frame.
    frame(104.0f);
    EXPECT_EQ(get(rdram(), referee_record, player::requested_state), 90);
    EXPECT_EQ(get(rdram(), referee_record, player::queued_state), 90);
    EXPECT_EQ(get(rdram(), puck_dropped), 1);
    EXPECT_TRUE(fakes_.calls_to(mf::set_period_clock).empty());
    // The next frame starts the clock, unless it already runs.
    frame(104.1f);
    ASSERT_EQ(fakes_.calls_to(mf::set_period_clock).size(), 1u);
    // The clock's argument is a float in the first position, so it is read from the float
    // register.
    EXPECT_EQ(fakes_.calls_to(mf::set_period_clock)[0].f12.fl, 0.0f);
    EXPECT_EQ(get(rdram(), play_started), 1u);
    set(rdram(), mf::match_state, mf::match::clock_running, int16_t{1});
    frame(104.2f);
    // The count stays at 1 because a running clock must not be started again.
    EXPECT_EQ(fakes_.calls_to(mf::set_period_clock).size(), 1u);
    // Six frames were run, so the draw is resolved on every one of them, before and after the
    // drop. The two random draws came from the frames that were not ready.
    EXPECT_EQ(fakes_.calls_to(resolve_draw).size(), 6u);
    EXPECT_EQ(random_.float_draws(), 2u);
}

// The base of 3 is ignored under this option: clock 100 plus the drawn 1.25 gives 101.25, and the
// draw's limit falls from 2.5 to 1.5.
TEST_F(FaceoffTest, ShortDelayOptionPushesTheDropWithinOneAndAHalfSeconds) {
    fakes_.fake(resolve_draw);
    set_game_state(mf::state_faceoff);
    set(rdram(), options::game_options, options::game_option::option_row9, int16_t{1});
    set(rdram(), drop_base_delay, 3.0f);
    random_.script_floats({1.25f});
    func_80032EAC(rdram(), ctx());
    EXPECT_EQ(get(rdram(), puck_drop_time), 101.25f);
    EXPECT_EQ(draw_limits(), std::vector<float>{1.5f});
}

// The clock starts only if a start is pending and the restart was a quick one, shown by the skip
// byte or by flag 0x40. Starting uses up the pending mark; otherwise the mark keeps its value.
TEST_F(FaceoffTest, QuickRestartStartsTheClockOnTheNextFrame) {
    struct Case {
        uint32_t flags;
        uint8_t skip;
        int32_t pending;
        bool starts;
    };
    const Case cases[] = {{0, 1, 1, true}, {0x40, 0, 1, true}, {0, 1, 0, false}, {0, 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << int{c.skip} << " " << c.pending);
        fakes_.clear_calls();
        set(rdram(), mf::game_flags, c.flags);
        set(rdram(), faceoff_skip, c.skip);
        set(rdram(), clock_start_pending, c.pending);
        set(rdram(), play_started, 0u);
        func_80032EAC(rdram(), ctx());
        EXPECT_EQ(fakes_.calls_to(mf::set_period_clock).size(), c.starts ? 1u : 0u);
        EXPECT_EQ(get(rdram(), play_started), c.starts ? 1u : 0u);
        EXPECT_EQ(get(rdram(), clock_start_pending), c.starts ? 0 : c.pending);
    }
}

// The movement's result decides the rest of the frame. While the referee stays he is dispatched
// like a skater and then animated, in that order; once he has left, neither call may follow.
TEST_F(FaceoffTest, RefereeOnTheIceIsMovedAndAnimated) {
    for (uint32_t stays : {1u, 0u}) {
        fakes_.clear_calls();
        fakes_.fake_returning(move_referee, stays);
        fakes_.fake(skater_dispatch);
        fakes_.fake(mf::players::drive_animation);
        set(rdram(), active_referee, referee_record);
        func_80032EAC(rdram(), ctx());
        if (stays != 0) {
            EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{move_referee, skater_dispatch, mf::players::drive_animation}));
            EXPECT_EQ(fakes_.calls_to(skater_dispatch)[0].a0, referee_record);
            EXPECT_EQ(fakes_.calls_to(mf::players::drive_animation)[0].a0, referee_record);
        } else {
            EXPECT_EQ(fakes_.call_order(), std::vector<uint32_t>{move_referee});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The computer taker.

TEST_F(FaceoffTest, ComputerTakerPicksASideAndOthersStandStill) {
    const uint32_t k = plant_player(0, 2, control_computer);
    const uint32_t other = plant_player(0, 3, control_computer);
    const uint32_t human = plant_player(0, 4, control_human);
    set_taker(0, k);
    // Two values on either side of the threshold: 49.99 sends the stick to -1, and 50.0 itself
    // already counts as the other side.
    for (float r : {49.99f, 50.0f}) {
        random_.script_floats({r});
        set_arg(ctx(), 0, k);
        set_arg(ctx(), 1, 1);
        func_80032900(rdram(), ctx());
        EXPECT_EQ(get(rdram(), k, player::stick_x), r >= 50.0f ? 1.0f : -1.0f);
        EXPECT_EQ(get(rdram(), k, player::stick_active), 1);
    }
    // A computer player who is not the taker has his stick cleared in both the set-up call and the
    // per-frame call. Starting from non-zero values makes the clearing visible.
    for (uint32_t setup : {1u, 0u}) {
        plant_vec3(other + player::stick, {1.0f, 2.0f, 3.0f});
        set(rdram(), other, player::stick_active, int16_t{1});
        set_arg(ctx(), 0, other);
        set_arg(ctx(), 1, setup);
        func_80032900(rdram(), ctx());
        EXPECT_EQ(vec3(other + player::stick).x, 0.0f);
        EXPECT_EQ(vec3(other + player::stick).y, 0.0f);
        EXPECT_EQ(vec3(other + player::stick).z, 0.0f);
        EXPECT_EQ(get(rdram(), other, player::stick_active), 0);
    }
    plant_vec3(human + player::stick, {1.0f, 2.0f, 3.0f});
    set_arg(ctx(), 0, human);
    func_80032900(rdram(), ctx());
    EXPECT_EQ(vec3(human + player::stick).x, 1.0f);
    // Only the taker's two set-up calls drew a number. The other computer player and the human
    // used none, and the human's stick was left as it was.
    EXPECT_EQ(random_.float_draws(), 2u);
}

// Before the drop the taker keeps choosing the time at which he will react. After it he waits for
// that time and then flips his draw button each frame.
TEST_F(FaceoffTest, ComputerTakerReactsThenTogglesItsDrawButton) {
    const uint32_t k = plant_player(1, 0, control_computer);
    set_taker(1, k);
    plant_game_value(0x800AD54C, 0.4f);
    plant_game_value(0x800AD550, 0.2);
    plant_game_value(0x800AD558, 0.1);
    const auto frame = [&] {
        set_arg(ctx(), 0, k);
        set_arg(ctx(), 1, 0);
        func_80032900(rdram(), ctx());
    };
    set(rdram(), puck_dropped, 0);
    random_.script_floats({0.3f});
    frame();
    // The sum is made in double precision and narrowed to float once at the end: 100 + 0.1 + (0.3
    // - 0.2), about 100.2. The grouping matters because the comparison is exact.
    EXPECT_EQ(get(rdram(), k, player::order_time), static_cast<float>((100.0 + 0.1) + (static_cast<double>(0.3f) - 0.2)));
    EXPECT_EQ(draw_limits(), std::vector<float>{0.4f});

    set(rdram(), puck_dropped, 1);
    set(rdram(), k, player::order_time, 100.5f);
    frame();
    EXPECT_EQ(get(rdram(), k, player::request_b), 0);  // not yet
    // The reaction time is reached on equality. The button then alternates 1, 0, 1, so that it is
    // released between presses.
    set_clock(100.5f);
    std::vector<int16_t> presses;
    for (int i = 0; i < 3; ++i) {
        frame();
        presses.push_back(get(rdram(), k, player::request_b));
    }
    EXPECT_EQ(presses, (std::vector<int16_t>{1, 0, 1}));
    set(rdram(), k, player::order_time, std::numeric_limits<float>::quiet_NaN());
    // A NaN reaction time does not count as reached, so the button keeps the 1 from the last
    // press; another flip would have made it 0.
    frame();
    EXPECT_EQ(get(rdram(), k, player::request_b), 1);
    EXPECT_EQ(random_.float_draws(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The referee's movement.

class RefereeMoveTest : public FaceoffTest {
protected:
    // The active referee stands at z = 12 on a rink planted with 40 and 90. The faked projection
    // gives the test direct control of where he appears on screen.
    RefereeMoveTest() {
        set(rdram(), active_referee, referee_record);
        set(rdram(), referee_record, player::model_node, referee_node);
        set(rdram(), referee_node, simulation::graphics::model_node::display, int16_t{0x66});
        set(rdram(), referee_record, player::z, 12.0f);
        plant_rink(40.0f, 90.0f);
        fakes_.fake(krn::hide_display_object);
        fakes_.fake(steer);
        // Writes the screen position as two 16-bit values through the pointer in argument 4, which
        // is on the stack. The casts keep the bits of negative positions, so the routine can read
        // them back as signed.
        fakes_.fake(gfx::project_to_screen, [this](uint8_t* r, zirera_context* c) {
            write_u16(r, stack_arg(r, c, 4), static_cast<uint16_t>(screen_x_));
            write_u16(r, stack_arg(r, c, 4) + 2, static_cast<uint16_t>(screen_y_));
        });
    }
    // Returns the routine's result: 1 while the referee stays, 0 once he has been removed.
    uint32_t run() {
        func_80032ACC(rdram(), ctx());
        return Regs{ctx()}.v0().u();
    }
    int16_t screen_x_ = 100, screen_y_ = 100;
};

// Staying on screen means x from 17 to 303 and y from 17 to 223; the rows sit on both sides of
// each limit. Leaving clears the active referee and hides his display object in the same call.
TEST_F(RefereeMoveTest, LeavesOnceOffScreenAfterTheFaceoff) {
    struct Case {
        int16_t x, y;
        bool on;
    };
    const Case cases[] = {{100, 100, true}, {17, 100, true}, {16, 100, false}, {303, 100, true}, {304, 100, false},
                          {-5, 100, false}, {100, 17, true}, {100, 16, false}, {100, 223, true}, {100, 224, false},
                          {100, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        fakes_.clear_calls();
        set(rdram(), active_referee, referee_record);
        screen_x_ = c.x, screen_y_ = c.y;
        EXPECT_EQ(run(), c.on ? 1u : 0u);
        EXPECT_EQ(get(rdram(), active_referee), c.on ? referee_record : 0u);
        const auto hidden = fakes_.calls_to(krn::hide_display_object);
        ASSERT_EQ(hidden.size(), c.on ? 0u : 1u);
        if (!c.on) {
            EXPECT_EQ(hidden[0].a0, 0x66u);
        }
        const auto projected = fakes_.calls_to(gfx::project_to_screen);
        ASSERT_EQ(projected.size(), 1u);
        EXPECT_EQ(projected[0].a1, referee_node + simulation::graphics::model_node::position);
        EXPECT_EQ(projected[0].a2, gfx::main_camera);
    }
}

// Before the drop the referee stands still: his stick is switched off and neither the screen test
// nor the steering runs. After it he heads for the side boards.
TEST_F(RefereeMoveTest, StandsUntilTheDropThenSkatesToTheBoards) {
    set_game_state(mf::state_faceoff);
    set(rdram(), puck_dropped, 0);
    set(rdram(), referee_record, player::stick_active, int16_t{1});
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(get(rdram(), referee_record, player::stick_active), 0);
    EXPECT_EQ(get(rdram(), referee_record, player::reverse), 1);
    EXPECT_TRUE(fakes_.calls_to(gfx::project_to_screen).empty());
    EXPECT_TRUE(fakes_.calls_to(steer).empty());

    // Still on screen in play: steering on.
    set_game_state(mf::state_play);
    set(rdram(), puck_dropped, 1);
    EXPECT_EQ(run(), 1u);
    const auto steered = fakes_.calls_to(steer);
    ASSERT_EQ(steered.size(), 1u);
    EXPECT_EQ(steered[0].a0, referee_record);
    EXPECT_EQ(steered[0].a1, referee_record + player::goal_a);
    // Floats that follow integer arguments are passed in integer registers and on the stack, so
    // they are compared as bit patterns.
    EXPECT_EQ(steered[0].a2, std::bit_cast<uint32_t>(2.0f));
    EXPECT_EQ(steered[0].a3, puck_position);
    EXPECT_EQ(steered[0].arg(4), std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(steered[0].arg(5), 0u);
    // The target lies 2 inside the rink's 40 on the negative x side, and it keeps the referee's
    // own z of 12, so he goes straight across.
    EXPECT_EQ(vec3(referee_record + player::goal_a).x, -38.0f);
    EXPECT_EQ(vec3(referee_record + player::goal_a).y, 0.0f);
    EXPECT_EQ(vec3(referee_record + player::goal_a).z, 12.0f);
}

// ---------------------------------------------------------------------------------------------
// The draw.

class DrawTest : public FaceoffTest {
protected:
    static constexpr uint32_t anim_area = SimulationTest::scratch + 0x3000;
    static constexpr int16_t clip_a = 31, clip_b = 32, other_clip = 5;
    // Gives both takers an animation record with a clip that is no draw clip, so nobody wins until
    // a test calls draw. The puck lies low, and was last high at time 50.
    DrawTest() {
        write_u16(rdram(), faceoff_clip_ids.at(0), clip_a);
        write_u16(rdram(), faceoff_clip_ids.at(1), clip_b);
        // The upper end of the draw window: a clip must start before this time to count.
        plant_game_value(0x800AD560, 1000.0f);
        set_game_state(mf::state_faceoff);
        for (uint32_t t = 0; t < 2; ++t) {
            k_[t] = plant_player(t, 1, control_computer);
            set(rdram(), k_[t], player::animation, anim_area + 0x100 * t);
            set_taker(t, k_[t]);
            draw(t, other_clip, 0.0f);
        }
        set(rdram(), puck_high_time, 50.0f);
        plant_vec3(puck_position, {0.0f, 0.1f, 0.0f});
    }
    void draw(uint32_t t, int16_t clip, float start) {
        set(rdram(), anim_area + 0x100 * t, gfx::anim::clip, clip);
        set(rdram(), anim_area + 0x100 * t, gfx::anim::start_time, start);
    }
    // The winning taker, or 0.
    uint32_t resolve() {
        // Forgets earlier calls, so that the result and the checks after it concern this one
        // resolving.
        fakes_.clear_calls();
        func_80032C8C(rdram(), ctx());
        const auto given = fakes_.calls_to(give_puck);
        return given.empty() ? 0u : given[0].a0;
    }
    uint32_t k_[2] = {};
};

// A taker competes if his clip is either of the two draw clips and started strictly after the puck
// was last high; the earliest start wins. A start of 50.0 against a high time of 50 is too early,
// while 50.5 counts.
TEST_F(DrawTest, FirstDrawClipAfterThePuckLandedWins) {
    struct Case {
        const char* name;
        int16_t clip0;
        float start0;
        int16_t clip1;
        float start1;
        int winner;  // team, -1 none
    };
    const Case cases[] = {
        {"no draw clip", other_clip, 60.0f, other_clip, 55.0f, -1},
        {"team 1 first", clip_a, 60.0f, clip_b, 55.0f, 1},
        {"team 0 first", clip_b, 54.0f, clip_a, 55.0f, 0},
        {"a tie goes to team 0", clip_a, 55.0f, clip_a, 55.0f, 0},
        {"started while the puck was high", clip_a, 50.0f, other_clip, 0.0f, -1},
        {"the high one loses to a later start", clip_a, 50.0f, clip_b, 50.5f, 1},
        {"outside the draw window", clip_a, 1000.0f, other_clip, 0.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A win moves the game to the play state, so each case has to begin from the face-off
        // state again.
        set_game_state(mf::state_faceoff);
        draw(0, c.clip0, c.start0);
        draw(1, c.clip1, c.start1);
        const uint32_t w = resolve();
        EXPECT_EQ(w, c.winner < 0 ? 0u : k_[c.winner]);
        EXPECT_EQ(mf::game_state(rdram()), c.winner < 0 ? mf::state_faceoff : mf::state_play);
        EXPECT_EQ(cues(), c.winner < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{50});
        // The taker's possession time is stamped with the clock even when nobody wins the draw, as
        // in the first case.
        EXPECT_EQ(get(rdram(), k_[0], player::possession_time), clock());
    }
}

// Team 0 has the earlier start, 51 against 52, and would win if he were counted. Without control,
// boxed or with no taker set, he is passed over, and his possession time stays untouched at -1.
TEST_F(DrawTest, TakersWithoutPlaySkipped) {
    draw(0, clip_a, 51.0f);
    draw(1, clip_a, 52.0f);
    for (uint8_t c : {control_none, control_boxed}) {
        set(rdram(), k_[0], player::control, c);
        set(rdram(), k_[0], player::possession_time, -1.0f);
        EXPECT_EQ(resolve(), k_[1]);
        EXPECT_EQ(get(rdram(), k_[0], player::possession_time), -1.0f);
    }
    set(rdram(), k_[0], player::control, control_computer);
    set_taker(0, 0);
    EXPECT_EQ(resolve(), k_[1]);
}

// A puck above 0.5 counts as high and moves the high time to the clock. At 0.6 it becomes 70,
// which rules out a clip started at 65. At exactly 0.5 the time stays 70, so a start at 70.5 wins.
TEST_F(DrawTest, AHighPuckMovesTheHighTime) {
    set_clock(70.0f);
    draw(0, clip_a, 65.0f);
    plant_vec3(puck_position, {0.0f, 0.6f, 0.0f});
    EXPECT_EQ(resolve(), 0u);
    EXPECT_EQ(get(rdram(), puck_high_time), 70.0f);
    plant_vec3(puck_position, {0.0f, 0.5f, 0.0f});
    set_clock(71.0f);
    draw(0, clip_a, 70.5f);
    EXPECT_EQ(resolve(), k_[0]);
    EXPECT_EQ(get(rdram(), puck_high_time), 70.0f);
}

// The winner passes to his chosen receiver, or to slot 5 when the receiver is -1. A one-timer is
// set up only when the draw was made by code and the receiver is not human.
TEST_F(DrawTest, WinnerPlaysThePuckToItsReceiverOrItsGoalie) {
    struct Case {
        int8_t receiver_slot;
        uint8_t receiver_control;
        int32_t by_code;
        uint32_t expected_slot;
        bool one_timer;
    };
    const Case cases[] = {{3, control_computer, 1, 3, true}, {3, control_human, 1, 3, false},
                          {2, control_computer, 0, 2, false}, {-1, control_computer, 1, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.receiver_slot});
        set_game_state(mf::state_faceoff);
        // Only team 0 has a draw clip here, so its taker wins every case and the rows differ in
        // the receiver alone.
        draw(0, clip_a, 51.0f);
        set(rdram(), k_[0], player::pass_receiver, c.receiver_slot);
        set(rdram(), k_[0], player::draw_by_code, c.by_code);
        const uint32_t m = plant_player(0, c.expected_slot, c.receiver_control);
        set(rdram(), m, player::one_timer, 0u);
        set(rdram(), m, player::one_timer_time, 0.0f);
        EXPECT_EQ(resolve(), k_[0]);
        ASSERT_EQ(fakes_.calls_to(pass_puck).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(pass_puck)[0].a0, m);
        // The mark is used up by the draw, so it cannot carry over to the next one.
        EXPECT_EQ(get(rdram(), k_[0], player::draw_by_code), 0);
        EXPECT_EQ(get(rdram(), m, player::one_timer), c.one_timer ? 1u : 0u);
        EXPECT_EQ(get(rdram(), m, player::one_timer_time), c.one_timer ? clock() : 0.0f);
        EXPECT_EQ(get(rdram(), puck_drop_time), clock());
        EXPECT_EQ(get(rdram(), gfx::main_camera, gfx::camera::routine), view_routine);
        EXPECT_EQ(fakes_.calls_to(view_routine).size(), 1u);
        // The restart comes first: its cue is heard before the puck is given to the winner and
        // passed on.
        EXPECT_EQ(fakes_.call_order().front(), snd::faceoff_cue);
    }
}

} // namespace
} // namespace brelk::test::faceoff_test
