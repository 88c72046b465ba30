// The game clock: reset, frame step, catch-up and the limit check.
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"

extern "C" {
// The tests run func_80085554 as the reset, func_8008565C as the frame step, func_80085450 as the
// catch-up and func_80085738 as the limit check.
zirera_func_t func_80085450, func_80085554, func_8008565C, func_80085738;
}

namespace brelk::test::game_clock_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;

constexpr uint32_t rebase_sound_marks = 0x80013FC8;
// The scheduler's running vblank counter in game memory. Catch-up copies it to last_frame_vblank,
// so its test plants a recognisable number here.
constexpr uint32_t running_vi_count = kernel::game_scheduler + kernel::scheduler::vblank_count;

class GameClockTest : public GameTest {
protected:
    GameClockTest() {
        load_game_code();
        plant_game_value(0x800B6790, 1.0 / 60.0);   // catch-up frame, 60 and 50 Hz
        plant_game_value(0x800B6798, 1.0 / 50.0);
        // At 60 Hz the reset frame is 0.0166 and not 1/60, so reset and catch-up leave slightly
        // different frame times.
        plant_game_value(0x800B67A0, 0.0166);       // reset frame, 60 and 50 Hz
        plant_game_value(0x800B67A8, 0.02);
        plant_game_value(0x800B67B0, 1000.0);       // tick scales: reset, step
        plant_game_value(0x800B67B8, 100.0);
        plant_game_value(0x800B67C0, 5000.0);       // clock limit
        fakes_.fake(rebase_sound_marks);
        fakes_.fake(kernel::flush_all_input);
    }
    float clock() const { return get(rdram(), game_clock); }
};

TEST_F(GameClockTest, ResetStartsFromOneNominalFrameForEitherTvType) {
    // Only zero selects the 50 Hz frame here; 7 shows that a nonzero type other than 1 still gets
    // the 60 Hz one.
    for (uint32_t tv : {1u, 7u, 0u}) {
        set(rdram(), kernel::tv_type, tv);
        set(rdram(), game_clock, 123.0f);
        func_80085554(rdram(), ctx());
        const float frame = tv != 0 ? to_single(0.0166) : 0.02f;
        EXPECT_EQ(clock(), frame) << tv;
        EXPECT_EQ(get(rdram(), kernel::frame_time), frame);
        EXPECT_EQ(get(rdram(), anim_clock), frame);
        // Ticks are truncated from the single-precision frame. 0.02f lies just under 0.02, so
        // 19.9999996 gives 19 ticks and not 20; 0.0166 gives 16.
        EXPECT_EQ(get(rdram(), clock_ticks), static_cast<uint32_t>(double(frame) * 1000.0));
    }
}

TEST_F(GameClockTest, StepAddsTheFrameAndConvertsTicksWithTheGuestLimits) {
    struct Case {
        float clock, frame;
        uint32_t ticks;
    };
    // The step scales by 100, so 10.5 gives 1050. 21474838 * 100 = 2147483800 passes 2^31 =
    // 2147483648, while 21474830 * 100 = 2147483000 stays below it.
    for (const Case& c : std::vector<Case>{
             {10.0f, 0.5f, 1050u},
             {-1.0f, 0.25f, 0xFFFFFFFFu},            // negative: all ones
             {21474838.0f, 0.0f, 0xFFFFFFFFu},       // 2^31 and up: all ones, not wrapped
             {21474830.0f, 0.0f, 2147483000u},       // just below 2^31
         }) {
        set(rdram(), game_clock, c.clock);
        set(rdram(), kernel::frame_time, c.frame);
        func_8008565C(rdram(), ctx());
        EXPECT_EQ(clock(), c.clock + c.frame);
        EXPECT_EQ(get(rdram(), anim_clock), c.clock + c.frame);
        EXPECT_EQ(get(rdram(), clock_ticks), c.ticks) << c.clock;
    }
}

TEST_F(GameClockTest, CatchUpAddsTheVisSinceTheLastFrameReadUnsigned) {
    struct Case {
        uint32_t tv, vis;
        float expected_clock, expected_frame;
    };
    // The clock grows by the whole gap but frame_time gets one nominal frame: 3 VIs at 60 Hz turn
    // 2.0 into 2.05 with a frame of 1/60. Read as signed, 0xFFFFFFFF would be -1 and move the
    // clock backwards.
    for (const Case& c : std::vector<Case>{
             {1, 3, to_single(3.0 / 60.0 + 2.0), to_single(1.0 / 60.0)},
             {0, 3, to_single(3.0 / 50.0 + 2.0), to_single(1.0 / 50.0)},
             {2, 0xFFFFFFFFu, to_single(4294967295.0 / 60.0 + 2.0), to_single(1.0 / 60.0)},
         }) {
        set(rdram(), kernel::tv_type, c.tv);
        set(rdram(), game_clock, 2.0f);
        set(rdram(), kernel::frame_vi_count, c.vis);
        plant_word(running_vi_count, 777);
        func_80085450(rdram(), ctx());
        EXPECT_EQ(clock(), c.expected_clock) << c.vis;
        EXPECT_EQ(get(rdram(), kernel::frame_time), c.expected_frame);
        EXPECT_EQ(get(rdram(), kernel::last_frame_vblank), 777u);
    }
}

TEST_F(GameClockTest, LimitCheckResetsOnlyAboveTheLimit) {
    set(rdram(), kernel::tv_type, 1u);
    // The comparison is strict, so exactly 5000 passes, and a NaN compares false and passes too.
    for (float at : {5000.0f, 4999.0f, std::nanf("")}) {
        set(rdram(), game_clock, at);
        func_80085738(rdram(), ctx());
        EXPECT_TRUE(fakes_.calls().empty()) << at;
    }
    set(rdram(), game_clock, std::nextafter(5000.0f, 6000.0f));
    // One float step above 5000 is enough to reset. No call was recorded before this one, so the
    // order below belongs to this reset alone: sound marks first, then input.
    func_80085738(rdram(), ctx());
    EXPECT_EQ(clock(), to_single(0.0166));
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{rebase_sound_marks, kernel::flush_all_input}));
}

} // namespace
} // namespace brelk::test::game_clock_test
