// The game boots through the runtime's start on real guest threads, with fakes for its graphics
// and match-flow code: the threads start in their order, the audio start-up reads its banks and
// its thread sends audio tasks, the scheduler runs graphics and audio tasks, and frames are paced
// at one per two vertical blanks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "boot_harness.hpp"

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::test::boot;

constexpr const char* game_id = "brelk.boottest";
constexpr const char* internal_name = "BRELK BOOT TEST";
constexpr uint32_t frames_to_run = 16;

// Guest addresses of the game and of the fakes' own records.
constexpr uint32_t scheduler = 0x800B8568;
constexpr uint32_t rink_pattern = 0x5EC0A11E;

// What this run notes beside the boot harness's watch.
struct Seen {
    std::vector<uint32_t> frame_vi_counts;
    std::vector<uint32_t> swap_vblanks;  // the scheduler's vertical-blank count at each swap
    uint32_t rink_word = 0;
    // What the main game thread saw of the controller thread and of the pak start.
    uint16_t held_buttons = 0;
    uint8_t channel_state = 0xFF;
    float channel_time = 0.0f, input_clock = 0.0f;
    int8_t pak_error = 99;
    uint8_t pak_present = 0;
};
Seen& seen() {
    static Seen value;
    return value;
}

// Main game thread: synchronises its frames with the graphics thread and notes how many
// vertical blanks each frame was given, and what it saw of the controller thread and the pak.
void fake_main_game_thread(uint8_t* rdram, zirera_context* ctx) {
    seen().rink_word = read_u32(rdram, 0x800E13D0);
    run_frames(rdram, ctx, frames_to_run, [&](uint32_t i) {
        seen().frame_vi_counts.push_back(read_u32(rdram, 0x800B8500));
        // The pak start takes the serial bus from the running controller thread.
        if (i == 2) {
            call_with(rdram, ctx, 0x8000B750u);
            seen().pak_error = read_s8(rdram, 0x800C622C);
            seen().pak_present = read_u8(rdram, 0x800C6230);
        }
        if (i + 1 == frames_to_run) {
            seen().held_buttons = read_u16(rdram, 0x800C8140);
            seen().channel_state = read_u8(rdram, 0x800C74F8);
            seen().channel_time = read_f32(rdram, 0x800C74F8 + 8);
            seen().input_clock = read_f32(rdram, 0x800C74E0);
        }
    });
}

// The swap replacement, watched: notes the scheduler's vertical-blank count and swaps.
void watched_swap(uint8_t* rdram, zirera_context* ctx) {
    seen().swap_vblanks.push_back(read_u32(rdram, scheduler + 0x27C));
    vesper::vi_swap_buffer(arg_u32(ctx, 0));
}

void install_fakes() {
    FakeRegistry& f = fakes();
    f.fake(0x80047E5C, fake_main_game_thread);
    f.fake(0x8008D060, watched_swap);
}

// The ROM: the boot data, the rink's pattern and the audio data.
std::vector<uint8_t> synthetic_rom() {
    Rom rom(0x520000, internal_name);
    rom.put_word(0xB7790, rink_pattern);
    rom.put_audio_data();
    return std::move(rom.bytes);
}

TEST(GameBoot, ThreadsStartInOrderTasksRunAndFramesArePacedTwoVerticalBlanksApart) {
    run({game_id, internal_name, "Brelk boot test", "brelk_boot_run_", synthetic_rom(), install_fakes});

    const Watch& w = watch();
    const Seen& s = seen();
    ASSERT_TRUE(w.finished.load());
    // Idle, graphics, scheduler, audio, controller, then the main game thread.
    EXPECT_EQ(w.thread_order, (std::vector<int32_t>{1, 6, 4, 3, 5, 7}));
    EXPECT_EQ(s.rink_word, rink_pattern);
    EXPECT_GE(w.display_lists.load(), static_cast<int>(frames_to_run) - 2);
    EXPECT_GT(w.audio_tasks.load(), 0);
    ASSERT_EQ(s.frame_vi_counts.size(), frames_to_run);
    // At most one frame starts per vertical blank.
    for (uint32_t count : s.frame_vi_counts) EXPECT_GE(count, 1u) << ::testing::PrintToString(s.frame_vi_counts);
    // A new image is shown at most every second vertical blank, and once the first frames are
    // through, every second one. (The lockstep video clock can deliver a vertical blank a little
    // early on a loaded host, which delays one swap by a vertical blank; allow a few of those.)
    ASSERT_GE(s.swap_vblanks.size(), frames_to_run - 3);
    std::size_t two_apart = 0, spacings = 0;
    for (std::size_t i = 1; i < s.swap_vblanks.size(); ++i) {
        uint32_t spacing = s.swap_vblanks[i] - s.swap_vblanks[i - 1];
        EXPECT_GE(spacing, 2u) << ::testing::PrintToString(s.swap_vblanks);
        if (i < 3) continue;
        ++spacings;
        if (spacing == 2) ++two_apart;
    }
    EXPECT_GE(4 * two_apart, 3 * spacings) << ::testing::PrintToString(s.swap_vblanks);
    // The controller thread ran the channel updates: A held, the stick half right past the
    // D-pad threshold, and channel 0 (B) released at a read.
    EXPECT_EQ(s.held_buttons, 0x8100);
    EXPECT_EQ(s.channel_state, 1);
    EXPECT_GT(s.channel_time, 0.0f);
    EXPECT_GT(s.input_clock, s.channel_time);
    // The pak start shared the bus with it and made the note on port 0.
    EXPECT_EQ(s.pak_error, 0);
    EXPECT_EQ(s.pak_present, 0x01);
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
}

} // namespace
} // namespace brelk::test
