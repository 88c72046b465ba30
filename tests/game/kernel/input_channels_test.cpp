// Controller input channels: pad words and sticks from the readings, channel histories, the
// window queries, menu auto-repeat, flushes and the rebase, and a random press stream checked
// against a small model of the channels.
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// The tests drive these through guest memory and the context: func_800262EC turns readings into
// pad words, func_80026454 follows one controller read, and func_80026614 closes a frame. The
// queries in between look at the window that the last frame step set.
zirera_func_t func_80024F50, func_80025154, func_80025EE0, func_80025F38, func_80026034, func_8002606C, func_800262EC,
    func_80026454, func_800265CC, func_80026614, func_80026AD4, func_80026B34, func_80026C50;
}

namespace brelk::test::input_channels_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr float read_step = 1.0f / 60.0f;
// Planted as a double at 0x800AC9A8. When auto-repeat has fallen behind, the next repeat is placed
// this many seconds after the current clock.
constexpr double catch_up = 0.01;
// Guest address where the window search writes the time of the entry it finds.
constexpr uint32_t out_slot = 0x80300000;

uint32_t channel(uint32_t n) { return kernel::input_channels.at(n); }

class InputChannelsTest : public GameTest {
protected:
    InputChannelsTest() {
        fakes_.fake(kernel::os::set_interrupt_mask, [](uint8_t*, zirera_context* c) { set_result(c, 0u); });
        fakes_.fake(kernel::audio::announcer_playback_step);
        // Channel k of every port: one button each for k < 13, channel 13 the pair A + B.
        for (uint32_t p = 0; p < 4; ++p) {
            for (uint32_t k = 0; k < 14; ++k) {
                // Channels 0 to 12 take bits 0x0001 to 0x1000. Channel 13 needs both bits of
                // 0xC000, so neither bit alone makes it held.
                uint16_t mask = k < 13 ? static_cast<uint16_t>(1u << k) : 0xC000;
                plant_game_value<uint16_t>(kernel::channel_button_masks + 2 * (14 * p + k), mask);
            }
            // Identity map: each port takes the reading with its own number until a test changes
            // the entry.
            plant_byte(kernel::pad_port_map + p, static_cast<uint8_t>(p));
        }
        plant_game_value(0x800AC9A8, catch_up);
    }

    void set_pad(uint32_t port, uint16_t buttons, int8_t x = 0, int8_t y = 0) {
        // Readings are 6 bytes apart, with the button halfword first and the signed stick bytes at
        // offsets 2 and 3.
        uint32_t reading = kernel::pad_readings + 6 * port;
        plant_halfword(reading, buttons);
        plant_byte(reading + 2, static_cast<uint8_t>(x));
        plant_byte(reading + 3, static_cast<uint8_t>(y));
    }
    // One controller read: the clock advances, then the channel update.
    void read(uint16_t buttons, uint32_t port = 0) {
        set_pad(port, buttons);
        // The clock has to move before the update, because a change is stamped with the clock as
        // it stands then. The first read of a test that starts at zero is therefore stamped 1/60
        // s.
        advance(read_step);
        func_80026454(rdram(), ctx());
    }
    void advance(float seconds) { set(rdram(), kernel::input_clock, get(rdram(), kernel::input_clock) + seconds); }
    void frame_step() { func_80026614(rdram(), ctx()); }

    uint16_t held(uint32_t port) const { return read_u16(rdram(), kernel::pad_held_buttons + 2 * port); }
    uint16_t new_presses(uint32_t port) const { return read_u16(rdram(), kernel::pad_new_presses + 2 * port); }
    // Entry 0 is the newest. The state byte is 0 for held and 1 for released, so a zeroed block
    // reads as held.
    uint8_t state(uint32_t n, uint32_t i) const { return read_u8(rdram(), channel(n) + i); }
    // The eight times follow the eight state bytes, hence the offset of 8 and the stride of 4.
    float time(uint32_t n, uint32_t i) const { return read_f32(rdram(), channel(n) + 8 + 4 * i); }

    // The first four arguments go in as argument words, floats as their raw bits. Anything further
    // goes in the outgoing stack slots from argument 4 on, which need the guest frame to exist
    // before they are written.
    uint32_t call(zirera_func_t* f, std::vector<uint32_t> args, std::vector<uint32_t> stack = {}) {
        for (std::size_t i = 0; i < args.size(); ++i) set_arg(ctx(), static_cast<int>(i), args[i]);
        GuestFrame frame(rdram(), ctx(), 0x30);
        for (std::size_t i = 0; i < stack.size(); ++i) frame.set_outgoing_arg(static_cast<int>(4 + i), stack[i]);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    // Looks for a change after `from` and up to `to`. Bit 1 of `kinds` accepts presses and bit 2
    // releases, so 3 accepts both; the time found lands in out_slot.
    bool find(uint32_t n, float from, float to, uint32_t kinds, bool newest_first) {
        return call(func_80024F50, {n, float_to_bits(from), float_to_bits(to), kinds}, {newest_first ? 1u : 0u, out_slot}) != 0;
    }
    bool repeat(uint32_t n, float delay, float interval) {
        return call(func_8002606C, {n, float_to_bits(delay), float_to_bits(interval)}) != 0;
    }
};

TEST_F(InputChannelsTest, StickBeyondFortyAddsDpadBits) {
    struct Case {
        int8_t x, y;
        uint16_t bits;
    };
    // The threshold is strict: 40 adds nothing and 41 adds a bit. The axes are independent, so x =
    // -128 with y = 127 gives 0x0200 | 0x0800 = 0x0A00.
    const Case cases[] = {{-40, 0, 0}, {-41, 0, 0x0200}, {40, 0, 0}, {41, 0, 0x0100},
                          {0, 41, 0x0800}, {0, -41, 0x0400}, {-128, 127, 0x0A00}};
    for (const Case& c : cases) {
        plant_halfword(kernel::pad_held_buttons, 0);
        set_pad(0, 0x0001, c.x, c.y);
        func_800262EC(rdram(), ctx());
        EXPECT_EQ(held(0), 0x0001 | c.bits) << int{c.x} << "," << int{c.y};
        EXPECT_EQ(read_s8(rdram(), kernel::pad_sticks), c.x);
        EXPECT_EQ(read_s8(rdram(), kernel::pad_sticks + 1), c.y);
    }
}

TEST_F(InputChannelsTest, PortWithoutControllerReadsNothing) {
    // 0xFF in the map means the port has no controller. The stale stick and button values planted
    // next, and the live reading 2, make sure that zeros can only come from the port being
    // cleared.
    plant_byte(kernel::pad_port_map + 2, 0xFF);
    plant_byte(kernel::pad_sticks + 4, 9);
    plant_byte(kernel::pad_sticks + 5, 9);
    plant_halfword(kernel::pad_held_buttons + 4, 0x8000);
    set_pad(2, 0x8000, 100, 100);
    func_800262EC(rdram(), ctx());
    EXPECT_EQ(held(2), 0);
    EXPECT_EQ(read_u16(rdram(), kernel::pad_sticks + 4), 0);
}

TEST_F(InputChannelsTest, ReadingFromAnotherControllerFeedsThePort) {
    plant_byte(kernel::pad_port_map + 0, 3);
    set_pad(3, 0x1000);
    func_800262EC(rdram(), ctx());
    EXPECT_EQ(held(0), 0x1000);
}

TEST_F(InputChannelsTest, ButtonHeldOverTwoReadsIsOnePressForOneFrame) {
    read(0x8000);
    read(0x8000);
    // The second read finds the button already down, so it adds no press. The accumulator holds
    // the press until the frame step moves it to the new presses and clears it.
    EXPECT_EQ(read_u16(rdram(), kernel::pad_press_accumulator), 0x8000);
    frame_step();
    EXPECT_EQ(new_presses(0), 0x8000);
    EXPECT_EQ(read_u16(rdram(), kernel::pad_press_accumulator), 0);
    read(0x8000);
    frame_step();
    EXPECT_EQ(new_presses(0), 0);
}

TEST_F(InputChannelsTest, ChannelOfTwoButtonsIsHeldOnlyWhileBothAre) {
    read(0x8000);  // A alone: channel 13 not held (state 1 recorded)
    EXPECT_EQ(state(13, 0), 1);
    read(0xC000);
    EXPECT_EQ(state(13, 0), 0);
    float pressed_at = get(rdram(), kernel::input_clock);
    EXPECT_EQ(time(13, 0), pressed_at);
    // Dropping one of the two buttons ends the hold. The release becomes entry 0 and the earlier
    // press moves to entry 1 with its time unchanged.
    read(0x4000);
    EXPECT_EQ(state(13, 0), 1);
    EXPECT_EQ(state(13, 1), 0);
    EXPECT_EQ(time(13, 1), pressed_at);
}

TEST_F(InputChannelsTest, HistoryKeepsTheEightNewestChanges) {
    read(0x0000);  // the zeroed block reads as held: the first read records the release
    std::vector<float> change_times;
    // Nine toggles after the initial release make ten changes, so the two oldest fall out. Entry 0
    // is the ninth toggle, a press, and entry 7 is change_times[1], a release.
    for (int i = 0; i < 9; ++i) {
        read(i % 2 == 0 ? 0x0001 : 0x0000);
        change_times.push_back(get(rdram(), kernel::input_clock));
    }
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(time(0, i), change_times[8 - i]) << i;
        EXPECT_EQ(state(0, i), i % 2 == 0 ? 0 : 1) << i;
    }
}

TEST_F(InputChannelsTest, WindowQueries) {
    read(0x0000);  // released
    read(0x0001);  // pressed
    read(0x0000);  // released again
    // About 1/60, 2/60 and 3/60 s. The older entries are still the zeroed ones at time 0, which a
    // window starting at 0.0 leaves out because its start is exclusive.
    const float first = time(0, 2), press = time(0, 1), release = time(0, 0);
    struct Case {
        float from, to;
        uint32_t kinds;
        bool newest_first;
        bool found;
        float at;
    };
    // The row starting at `press` finds no press, as the start is exclusive. With kinds 3 the
    // search direction decides between `release` and `first`, and the last row ends between press
    // and release.
    const Case cases[] = {
        {0.0f, 1.0f, 1, true, true, press},     {0.0f, 1.0f, 2, true, true, release},
        {0.0f, 1.0f, 3, true, true, release},   {0.0f, 1.0f, 3, false, true, first},
        {press, 1.0f, 1, true, false, 0.0f},    {0.0f, press, 2, true, true, first},
        {release, 1.0f, 3, false, false, 0.0f}, {0.0f, (press + release) / 2, 1, false, true, press},
    };
    for (const Case& c : cases) {
        write_f32(rdram(), out_slot, -1.0f);
        EXPECT_EQ(find(0, c.from, c.to, c.kinds, c.newest_first), c.found) << c.from << " " << c.to << " " << c.kinds;
        if (c.found) {
            EXPECT_EQ(read_f32(rdram(), out_slot), c.at);
        }
    }
    // Pressed and released inside the window: held at some moment although released at its end.
    EXPECT_EQ(call(func_80025F38, {0, float_to_bits(first), float_to_bits(1.0f)}), 1u);
    // Released before the window and still released: not held.
    EXPECT_EQ(call(func_80025F38, {0, float_to_bits(0.5f), float_to_bits(1.0f)}), 0u);
    // No entry at or before the window's end: held.
    EXPECT_EQ(call(func_80025F38, {0, float_to_bits(-2.0f), float_to_bits(-1.0f)}), 1u);
    // This query takes no window and gives the current state, so the read below changes its answer
    // without a frame step.
    EXPECT_EQ(call(func_80025154, {0}), 0u);
    read(0x0001);
    EXPECT_EQ(call(func_80025154, {0}), 1u);
}

TEST_F(InputChannelsTest, FrameQueriesUseTheCurrentWindow) {
    read(0x0000);
    frame_step();
    read(0x0002);
    frame_step();
    // The window now runs from 1/60 to 2/60 s. The press is stamped exactly at its end, which is
    // inclusive.
    EXPECT_EQ(call(func_80025EE0, {1, 1}), 1u);
    EXPECT_EQ(call(func_80026034, {1}), 1u);
    read(0x0002);
    frame_step();
    // The window has moved on to start at the press time, so the press is no longer inside it,
    // while the button still counts as held.
    EXPECT_EQ(call(func_80025EE0, {1, 1}), 0u);
    EXPECT_EQ(call(func_80026034, {1}), 1u);
}

TEST_F(InputChannelsTest, AutoRepeatFiresAtThePressAfterTheDelayThenEveryInterval) {
    read(0x0000);
    frame_step();
    std::vector<int> fired;
    for (int f = 0; f < 60; ++f) {
        read(0x0001);
        frame_step();
        if (repeat(0, 0.51f, 0.1f)) fired.push_back(f);
    }
    // Pressed at 2/60 s (frame 0); the delay ends at 32.6/60 s, the repeats follow at 38.6, 44.6,
    // 50.6 and 56.6/60 s, each seen at the first frame whose clock has passed it.
    EXPECT_EQ(fired, (std::vector<int>{0, 31, 37, 43, 49, 55}));
}

TEST_F(InputChannelsTest, AutoRepeatAskedTwiceInAFrameAnswersTheSameAndDisarmsWhenNotAsked) {
    read(0x0000);
    frame_step();
    read(0x0001);
    frame_step();
    EXPECT_TRUE(repeat(0, 0.5f, 0.1f));
    EXPECT_TRUE(repeat(0, 0.5f, 0.1f));
    read(0x0001);
    frame_step();
    EXPECT_FALSE(repeat(0, 0.5f, 0.1f));
    read(0x0001);
    frame_step();  // asked in the frame before: stays armed
    // Flag 4 means armed. The frame step removed flag 1 (asked this frame) and flag 2 (fired this
    // frame).
    EXPECT_EQ(get(rdram(), channel(0), kernel::input_channel::repeat_flags), 4u);
    read(0x0001);
    frame_step();  // not asked in the frame before: disarmed
    EXPECT_EQ(get(rdram(), channel(0), kernel::input_channel::repeat_flags), 0u);
    EXPECT_FALSE(repeat(0, 0.5f, 0.1f));
    // Asking while held, but with no press in the window, arms the channel (4) and marks it asked
    // (1) without firing.
    EXPECT_EQ(get(rdram(), channel(0), kernel::input_channel::repeat_flags), 5u);
    // A changed delay re-arms from now.
    for (int i = 0; i < 60; ++i) read(0x0001);
    // A full second has passed, longer than either delay, so the false answer below comes from the
    // new delay value starting the wait again.
    frame_step();
    EXPECT_FALSE(repeat(0, 0.4f, 0.1f));
    EXPECT_EQ(get(rdram(), channel(0), kernel::input_channel::repeat_reference), get(rdram(), kernel::input_clock));
    read(0x0000);
    frame_step();
    // The release fell inside the previous window, which still counts as held. Only this second
    // frame, released throughout, disarms the channel.
    read(0x0000);
    frame_step();
    EXPECT_FALSE(repeat(0, 0.4f, 0.1f));
    EXPECT_EQ(get(rdram(), channel(0), kernel::input_channel::repeat_flags), 0u);
}

TEST_F(InputChannelsTest, RepeatFarBehindRestartsFromNow) {
    read(0x0000);
    frame_step();
    read(0x0001);
    frame_step();
    EXPECT_TRUE(repeat(0, 0.1f, 0.1f));
    read(0x0001);
    frame_step();
    EXPECT_FALSE(repeat(0, 0.1f, 0.1f));
    for (int i = 0; i < 6; ++i) read(0x0001);
    frame_step();
    EXPECT_TRUE(repeat(0, 0.1f, 0.1f));  // the first delay
    // In sixtieths of a second, the clock goes from 9 to 39 while repeats fall due at 14, 20, 26,
    // 32 and 38. Just one fires, and the reference is reset so that the next is due 0.01 s from
    // now.
    for (int i = 0; i < 30; ++i) read(0x0001);
    frame_step();
    float now = get(rdram(), kernel::input_clock);
    EXPECT_TRUE(repeat(0, 0.1f, 0.1f));
    EXPECT_EQ(get(rdram(), channel(0), kernel::input_channel::repeat_reference),
              to_single(to_double(now) + catch_up - to_double(0.1f)));
}

TEST_F(InputChannelsTest, FlushLeavesAnEmptyWindowAndKeepsTheHeldState) {
    read(0x0001);
    func_80026C50(rdram(), ctx());
    // -512 lies before any window used here, so flushed entries cannot be found as changes. The
    // state bytes stay, which is why the button still reads as held below.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(time(0, i), -512.0f);
    EXPECT_EQ(get(rdram(), kernel::input_frame_window_start), get(rdram(), kernel::input_frame_window_end));
    read(0x0001);
    frame_step();
    EXPECT_EQ(call(func_80025EE0, {0, 3}), 0u);
    EXPECT_EQ(call(func_80025154, {0}), 1u);
}

TEST_F(InputChannelsTest, FlushWithTheKeepWordKeepsChannelSevenOfEveryPort) {
    read(0x0000);
    // 0x0081 presses channels 0 and 7 of each port. Channels are numbered 14 to a port, so port p
    // has them at 14 * p and 14 * p + 7.
    for (uint32_t p = 0; p < 4; ++p) read(0x0081, p);
    set_arg(ctx(), 0, 0x40404040);
    func_80026B34(rdram(), ctx());
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(time(14 * p + 0, 0), -512.0f) << p;
        EXPECT_NE(time(14 * p + 7, 0), -512.0f) << p;
    }
    set_arg(ctx(), 0, 7);
    // Flushes the single channel 7, with no exception for it here. Its times go to -512 but its
    // state remains held.
    func_80026AD4(rdram(), ctx());
    EXPECT_EQ(time(7, 0), -512.0f);
    EXPECT_EQ(state(7, 0), 0);
}

TEST_F(InputChannelsTest, RebaseShiftsEveryStoredTimeBySixSeconds) {
    set(rdram(), kernel::input_clock, 6.4f);
    read(0x0000);
    float before_press = time(0, 0);
    set(rdram(), kernel::input_clock, 6.52f);
    set(rdram(), kernel::input_frame_window_end, 6.49f);
    // The player at index 4 has its stored time shifted, 6.5 to 0.5, while the one at index 5
    // keeps 6.5.
    uint32_t skater = brelk::game::simulation::players::player_at(1, 4);
    write_f32(rdram(), skater + kernel::player_input_block::previous_pass, 6.5f);
    uint32_t goalie = brelk::game::simulation::players::player_at(1, 5);
    write_f32(rdram(), goalie + kernel::player_input_block::previous_pass, 6.5f);
    write_f32(rdram(), channel(3) + kernel::input_channel::repeat_reference, 6.4f);
    frame_step();
    EXPECT_EQ(get(rdram(), kernel::input_clock), to_single(to_double(6.52f) - 6.0));
    EXPECT_EQ(get(rdram(), kernel::input_frame_window_end), to_single(to_double(6.52f) - 6.0));
    // The step first moves the old window end, 6.49, to the start and the clock, 6.52, to the end.
    // As the clock is above 6.5, 6 s then come off all three.
    EXPECT_EQ(get(rdram(), kernel::input_frame_window_start), to_single(to_double(6.49f) - 6.0));
    EXPECT_EQ(time(0, 0), to_single(to_double(before_press) - 6.0));
    EXPECT_EQ(read_f32(rdram(), skater + kernel::player_input_block::previous_pass), 0.5f);
    EXPECT_EQ(read_f32(rdram(), goalie + kernel::player_input_block::previous_pass), 6.5f);
    EXPECT_EQ(read_f32(rdram(), channel(3) + kernel::input_channel::repeat_reference), to_single(to_double(6.4f) - 6.0));
}

// ---------------------------------------------------------------------------------------------
// A model of one channel written from the channels' description: histories of eight
// (state, time) entries, the window queries and the auto-repeat.
struct ChannelModel {
    // Eight held entries at time 0, matching the zeroed guest block.
    std::deque<std::pair<uint8_t, float>> history = std::deque<std::pair<uint8_t, float>>(8, {0, 0.0f});
    // 1: asked this frame; 2: answered true this frame; 4: armed; 8: the first delay has passed
    // and the interval applies.
    uint32_t flags = 0;
    float delay = 0, interval = 0, reference = 0;

    void observe(bool is_held, float now) {
        uint8_t s = is_held ? 0 : 1;
        // Only changes are recorded, so states alternate and a button that stays down keeps its
        // original press time.
        if (s == history[0].first) return;
        history.pop_back();
        history.push_front({s, now});
    }
    bool held_during(float from, float at) const {
        for (const auto& [s, t] : history) {
            if (t > at) continue;
            // The newest entry not after `at` decides. If it lies inside the window the answer is
            // true either way: a press starts a hold there, and a release ends one that reached
            // into it.
            return t > from || s == 0;
        }
        return true;
    }
    bool pressed_newest(float from, float to) const {
        for (const auto& [s, t] : history) {
            if (t > to) continue;
            // Times only get older along the history, so nothing further can be inside the window.
            if (t <= from) return false;
            if (s == 0) return true;
        }
        return false;
    }
    bool ask_repeat(float ws, float we, float now, float d, float v, double k) {
        bool h = held_during(ws, we), p = pressed_newest(ws, we);
        if (!h) { flags = 0; return false; }
        // A second question in the same frame repeats the first answer without advancing the
        // reference.
        if (flags & 1) return (flags & 2) != 0;
        flags |= 1;
        // A fresh press, a reference ahead of the clock, or a changed delay or interval falls
        // through to re-arming below.
        if (!p && (flags & 4) && reference <= now && d == delay && v == interval) {
            if (!(flags & 8)) {
                // The reference moves to the due time rather than to `now`, so late frames do not
                // make later repeats drift.
                if (reference + d <= now) { reference += d; flags |= 8 | 2; return true; }
                return false;
            }
            if (reference + v <= now) {
                reference += v;
                // A second interval is already due as well, so the backlog is dropped and the next
                // repeat falls at now + k.
                if (reference + v <= now) reference = static_cast<float>(static_cast<double>(now) + k - static_cast<double>(v));
                flags |= 2;
                return true;
            }
            return false;
        }
        delay = d; interval = v; reference = now; flags = 5;
        // A press answers true at once; arming on a button already held waits out the delay first.
        if (p) { flags |= 2; return true; }
        return false;
    }
    void frame_step(float ws, float we) {
        // Expects the new window. Being held and asked in the last frame keeps flags 4 and 8;
        // otherwise the wait starts over at the next question.
        if (held_during(ws, we) && (flags & 1)) flags &= ~3u;
        else flags = 0;
    }
    void rebase() {
        for (auto& entry : history) entry.second = static_cast<float>(static_cast<double>(entry.second) - 6.0);
        // The reference moves with the history and the clock, so a running delay or interval keeps
        // its length.
        reference = static_cast<float>(static_cast<double>(reference) - 6.0);
    }
};

TEST_F(InputChannelsTest, RandomPressStreamsMatchTheModel) {
    std::mt19937 random(26);
    std::vector<ChannelModel> models(14);
    float clock = 0.0f, window_start = 0.0f, window_end = 0.0f;
    uint16_t buttons = 0;
    // One to three reads a frame give 600 to 1800 reads, or 10 to 30 s of clock, so the run passes
    // the 6.5 s rebase at least once.
    for (int f = 0; f < 600; ++f) {
        int reads = 1 + static_cast<int>(random() % 3);
        for (int r = 0; r < reads; ++r) {
            // Flips one of 16 bits. Bit 13 belongs to no channel, and bits 14 and 15 count only
            // together, in channel 13.
            if (random() % 3 == 0) buttons ^= static_cast<uint16_t>(1u << (random() % 16));
            read(buttons);
            clock += read_step;
            for (uint32_t k = 0; k < 14; ++k) {
                uint16_t mask = k < 13 ? static_cast<uint16_t>(1u << k) : 0xC000;
                models[k].observe((buttons & mask) == mask, clock);
            }
        }
        frame_step();
        // Same order as the guest step: move the window, update the repeat flags, then rebase. The
        // clock uses the same single-precision additions, which lets the comparisons below be
        // exact.
        window_start = window_end;
        window_end = clock;
        for (auto& m : models) m.frame_step(window_start, window_end);
        if (static_cast<double>(clock) > 6.5) {
            clock = static_cast<float>(static_cast<double>(clock) - 6.0);
            window_start = static_cast<float>(static_cast<double>(window_start) - 6.0);
            window_end = static_cast<float>(static_cast<double>(window_end) - 6.0);
            for (auto& m : models) m.rebase();
        }
        ASSERT_EQ(get(rdram(), kernel::input_clock), clock) << f;
        for (uint32_t k = 0; k < 14; ++k) {
            for (uint32_t i = 0; i < 8; ++i) {
                ASSERT_EQ(state(k, i), models[k].history[i].first) << f << " " << k << " " << i;
                ASSERT_EQ(time(k, i), models[k].history[i].second) << f << " " << k << " " << i;
            }
            ASSERT_EQ(call(func_80026034, {k}) != 0, models[k].held_during(window_start, window_end)) << f << " " << k;
            // Channels 0, 3, 6, 9 and 12 are asked every frame; the others never are, so their
            // models stay disarmed.
            if (k % 3 == 0) {
                // The delay switches every 150 frames, which re-arms a channel that is held across
                // the switch.
                float d = (f / 150) % 2 == 0 ? 0.25f : 0.3f;
                ASSERT_EQ(repeat(k, d, 0.05f), models[k].ask_repeat(window_start, window_end, clock, d, 0.05f, catch_up))
                    << f << " " << k;
            }
        }
    }
}

} // namespace
} // namespace brelk::test::input_channels_test
