// The whole program on the synthetic cartridge: the test program runs from its entry (command
// line, data folder, settings, ROM intake, runtime, guest threads, the renderer on the test
// display with the validation layer, SDL's dummy audio, scripted input) along a timeline of game
// time, and the test reads what it printed, logged, captured and saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cartridge/audio_check.hpp"
#include "display_list_check.hpp"
#include "whole_program_run.hpp"

namespace {

using namespace brelk::whole_program;

// The short timeline, in `make test`, at eight times real time with only the captures' half
// seconds drawn: boot, the title screen (attract entry 1) and the credits (entry 2), START into
// the front end's title menu (screen 5), and A on its first item, an exhibition game, which
// leaves the front end (99).
const Timeline short_timeline = {
    32.0,
    8,
    "22:START;28:A",
    {{20.0, "credits"}, {26.0, "title-menu"}},
    26.5,
};
// The long timeline, in its own make target: the attract cycle's first six entries (the title,
// the credits, text page A, the intro, text page B, the title card), then START into the title
// menu, up twice to the data menu (3) and down three times to the Controller Pak screen (15),
// back twice, up three times to the first item and into an exhibition game.
const Timeline long_timeline = {
    150.0,
    8,
    "116:START;119:DU;120:DU;121:A;124:DD;125:DD;126:DD;127:A;134:B;138:B;140:DU;141:DU;142:DU;144:A",
    {{20.0, "credits"}, {101.0, "page-a"}, {109.0, "page-b"}, {118.0, "title-menu"}, {123.0, "data-menu"},
     {131.0, "pak-screen"}},
    123.5,
};

// The front-end screens the game must pass through, in order, from the watch.
constexpr int64_t title_menu_screen = 5;
constexpr int64_t data_menu_screen = 3;
constexpr int64_t pak_screen = 15;
constexpr int64_t leave_screen = 99;

// The walk itself, on a dump made here: a list that sets a segment, calls a list through it and
// holds a texture rectangle, whose two parameter commands are not looked up, and an RDP
// triangle (0xC8), which no family's display-list table handles.
TEST(DisplayListCheck, NamesCommandsWithoutHandlerThroughCallsAndSegments) {
    std::vector<uint8_t> dump(8u << 20, 0);
    const auto put = [&](uint32_t at, uint32_t w0, uint32_t w1) {
        for (int i = 0; i < 4; ++i) {
            dump[at + i] = static_cast<uint8_t>(w0 >> (24 - 8 * i));
            dump[at + 4 + i] = static_cast<uint8_t>(w1 >> (24 - 8 * i));
        }
    };
    put(0x1000, 0xBC000406, 0x00200000);  // segment 1 at 0x200000
    put(0x1008, 0xE7000000, 0);           // pipe sync
    put(0x1010, 0x06000000, 0x01000100);  // call segment 1 + 0x100
    put(0x1018, 0xB8000000, 0);           // end
    put(0x200100, 0xE4280078, 0x00000000);  // texture rectangle, then its two parameter commands
    put(0x200108, 0xB3000000, 0x00000000);
    put(0x200110, 0xB2000000, 0x10000400);
    put(0x200118, 0xC8000000, 0x12345678);
    put(0x200120, 0xB8000000, 0);
    const brelk::whole_program::ListWalkResult walk = brelk::whole_program::walk_display_list(dump, 0x80001000);
    EXPECT_TRUE(walk.ended);
    EXPECT_EQ(walk.commands, 7);
    ASSERT_EQ(walk.unknown.size(), 1u);
    EXPECT_EQ(walk.unknown[0], "80200118: C8000000 12345678 (opcode 0xC8, call depth 1)");
}

TEST_F(WholeProgram, ShortTimeline) {
    const RunResult result = run("short", short_timeline, "data-short");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, short_timeline.seconds - 0.5);
    std::vector<int64_t> entries = sequence_of(result, 1);
    // The cleared 0 of boot may already be gone when the watch takes its first sample.
    if (!entries.empty() && entries.front() == 0) entries.erase(entries.begin());
    EXPECT_EQ(entries, (std::vector<int64_t>{1, 2, 3})) << "attract entries seen";
    EXPECT_EQ(sequence_of(result, 0), (std::vector<int64_t>{0, title_menu_screen, leave_screen})) << "front-end screens seen";
    expect_distinct_captures(result, short_timeline);
    expect_known_display_list_commands(result, short_timeline);
}

TEST_F(WholeProgram, LongTimeline) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the long timeline runs in `make whole-program-long`";
    const RunResult result = run("long", long_timeline, "data-long");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, long_timeline.seconds - 0.5);
    const std::vector<int64_t> entries = sequence_of(result, 1);
    EXPECT_GE(entries.size(), 7u) << "attract entries seen: " << ::testing::PrintToString(entries);
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i], entries[i - 1] + 1) << "entry " << i;
    const std::vector<int64_t> screens = sequence_of(result, 0);
    const std::vector<int64_t> expected = {title_menu_screen, data_menu_screen, pak_screen, data_menu_screen,
                                           title_menu_screen, leave_screen};
    EXPECT_TRUE(std::search(screens.begin(), screens.end(), expected.begin(), expected.end()) != screens.end())
        << "front-end screens seen: " << ::testing::PrintToString(screens);
    expect_distinct_captures(result, long_timeline);
    expect_known_display_list_commands(result, long_timeline);
}

} // namespace

namespace {

// At the speed a player uses, every frame drawn, in the long make target: boot, whose first
// display list waits for the renderer's pipelines (more than a second on the test's software
// GPU), the title screen and the credits. Display lists, screen updates and the sound go on at
// the game's rate past that frame. (The software GPU must keep up with real time: on two cores
// the credits' first frames take seconds to draw.)
const Timeline real_time_timeline = {32.0, 1, "", {}};

TEST_F(WholeProgram, RealTimeTimeline) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the real-time run is in `make whole-program-long`";
    const RunResult result = run("real-time", real_time_timeline, "data-real-time");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, real_time_timeline.seconds - 0.5);
    // The boot's entry may be over before the first watch line, which waits for that frame.
    std::vector<int64_t> entries = sequence_of(result, 1);
    if (!entries.empty() && entries.front() == 0) entries.erase(entries.begin());
    ASSERT_GE(entries.size(), 2u) << "attract entries seen: " << ::testing::PrintToString(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], static_cast<int64_t>(i) + 1) << "entry " << i;
    EXPECT_EQ(brelk::cartridge::audio_dump_problems((result.folder / "audio.wav").string(), 4, 31), "");
}

} // namespace
