// The whole program on the synthetic cartridge: the test program runs from its entry (command
// line, data folder, settings, ROM intake, runtime, guest threads, the renderer on the test
// display with the validation layer, SDL's dummy audio, scripted input) along a timeline of game
// time, and the test reads what it printed, logged, captured and saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cartridge/audio_check.hpp"
#include "display_list_check.hpp"
#include "whole_program_run.hpp"

namespace brelk::test::whole_program_test {
namespace {

using namespace brelk::whole_program;

// What the front end's timelines watch, in this order: the front end's screen and the attract
// entry, then the game state, the sign-in board of user 0, team 0's league team and its side's
// state on the team selection, user 0's save slot and name, the first user entry of port 1's pak
// image, and the rink-size option.
enum Field : std::size_t {
    screen, attract_entry, game_state, sign_in_board, team_id, team_side, user_name, pak_entry_key, rink_size
};
std::vector<Watched> pak_watch() {
    std::vector<Watched> w = front_end_watch();
    w.push_back({0x800C9A34, 'w', "game state"});
    w.push_back({0x800CB858, 'w', "sign-in board 0"});
    w.push_back({0x800E6ABA, 'b', "team 0's league team"});
    w.push_back({0x800E33B8, 'b', "team 0's side"});
    w.push_back({0x800CA108, 'w', "user 0's slot and name"});
    w.push_back({0x801B3500, 'w', "pak image's first user"});
    w.push_back({0x800EA04C, 'h', "rink size"});
    return w;
}

// The front-end screens, game states and sign-in board states the runs go through.
constexpr int64_t intro_screen = 0, page_a_screen = 1, data_menu_screen = 3, title_menu_screen = 5, options_menu_screen = 7,
                  game_options_screen = 8, mode_menu_screen = 11, pak_manager_screen = 15, pak_data_screen = 17,
                  leave_screen = 99;
constexpr int64_t state_front_end = 2, state_team_selection = 3;
constexpr int64_t board_menu = 2, board_name = 4, board_ready = 6;
constexpr int64_t side_team_chosen = 2;
// "BOB" as the pak entry's key, and after user 0's save slot (port 0).
constexpr int64_t key_bob = 0x424F4200, user_bob_on_port_0 = 0x00424F42;

// The short timeline, in `make test`, at eight times real time with only the captures' half
// seconds drawn, in two runs on one data folder. The first: boot and the attract cycle's first
// entries (the intro, which starts the Controller Pak system on port 1's empty pak and creates
// the game's note there, text page A, the title), START into the title menu, up to OPTIONS, the
// game options, where the rink becomes the large one, back, then EXHIBITION: the sign-in, where
// user 0 picks the pak and types BOB (the note is written), and the team selection, where the
// cursor moves a division and a place and the team is confirmed; the run ends there, before the
// match.
const Timeline pak_save_timeline = {
    36.0,
    8,
    "12:START;14:DU;15:A;16:A;17:DD;17.5:DR;18:B;19:B;20:DD;21:A;" + sign_in_as_bob_and_confirm_team,
    {{13.0, "title-menu"}, {16.8, "game-options"}, {25.8, "sign-in-name"}, {33.5, "team-selection"}},
    33.6,
    pak_watch(),
};
// The second run reads the note back: the intro loads the image (user BOB, the large rink),
// START, RECORDS into the data menu, LOAD FROM PAK into the pak data screen, which lists BOB,
// down a row, and back twice.
const Timeline pak_load_timeline = {
    26.0,
    8,
    "12:START;14:DD;14.5:DD;15:DD;16:A;17:DU;18:A;21:DD;23:B;24:B",
    {{20.0, "pak-data"}},
    20.1,
    pak_watch(),
};
// The long timeline, in its own make target: the attract cycle's first six entries (the intro,
// text page A, the title, the credits, text page B, the title card), START into the title menu,
// down to RECORDS, the data menu and SAVE TO PAK (the Controller Pak manager), back twice, up to
// GAME MODES, the mode menu and back, up to EXHIBITION: the sign-in with a new name, ANN, kept
// in memory only, and the team selection, where the cursor moves two divisions and a place and
// the team is confirmed.
const Timeline long_timeline = {
    143.0,
    8,
    "114:START;116:DD;116.5:DD;117:DD;118:A;119:DD;119.5:DD;120:DD;121:A;124:B;125:B;126:DU;127:A;128:B;"
    "129:DU;129.5:DU;130:A;"
    "131:DD;131.5:A;132:A;132.5:DD;133:DD;133.5:DD;134:DR;134.5:A;135:A;"
    "138:DR;139:DR;140:DD;141:A",
    {{30.0, "credits"}, {106.0, "page-b"}, {112.5, "title-card"}, {118.8, "data-menu"}, {122.0, "pak-manager"},
     {127.5, "mode-menu"}, {139.5, "team-selection"}},
    122.1,
    pak_watch(),
};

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

// A watched field took the expected values in this order, other values between them allowed.
void expect_in_order(const RunResult& run, Field field, const std::vector<int64_t>& expected, const char* what) {
    EXPECT_TRUE(took_in_order(run, field, expected)) << what;
}

// The attract entries a run went through; the cleared 0 of boot may already be gone when the
// watch takes its first sample.
std::vector<int64_t> attract_entries(const RunResult& run) {
    std::vector<int64_t> entries = sequence_of(run, attract_entry);
    if (!entries.empty() && entries.front() == 0) entries.erase(entries.begin());
    return entries;
}

// Port 1's Controller Pak in the data folder: the directory names the game's note (1792 bytes,
// game code NBKE, company 7Q) as file 0, whose image is sound (signature, version, checksum over
// everything after it) and holds the large rink and user BOB.
void expect_saved_note(const std::filesystem::path& data) {
    const std::filesystem::path pak = data / "saves" / "controllerpak_port1";
    const std::string directory = read_text(pak / "controllerpak_header.bin");
    ASSERT_EQ(directory.size(), 512u) << pak;
    // A directory entry: size, game code, company code (little-endian), extension, name.
    const auto little = [&](std::size_t at, int width) {
        uint32_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(directory[at + static_cast<std::size_t>(i)]);
        return value;
    };
    EXPECT_EQ(little(0, 4), 1792u);
    EXPECT_EQ(little(4, 4), 0x4E424B45u);  // NBKE
    EXPECT_EQ(little(8, 2), 0x3751u);      // 7Q
    const std::string note = saved_pak_note(data);
    ASSERT_EQ(note.size(), 1792u);
    EXPECT_EQ(note.substr(0, 8), "BRELKPAK");
    EXPECT_EQ(note[0x0C], 1) << "version";
    EXPECT_EQ(big_endian_word(note, 8), pak_note_checksum(note)) << "checksum";
    EXPECT_EQ(note[0x10], 1) << "the rink-size option";
    EXPECT_EQ(note.substr(0x100, 4), std::string("BOB\0", 4)) << "user entry 0";
}

TEST_F(WholeProgram, ShortTimeline) {
    const RunResult save = run("pak-save", pak_save_timeline, "data-short");
    expect_clean_run(save);
    expect_steady_frames(save, 4.0, pak_save_timeline.seconds - 0.5);
    EXPECT_EQ(attract_entries(save), (std::vector<int64_t>{1, 2, 3, 4})) << "attract entries seen (the title was left with START)";
    // Between the intro and text page A the screen is 99 for a frame or two only, which the watch
    // can miss on a loaded machine; during the title after page A it stays 99.
    expect_in_order(save, screen,
                    {intro_screen, page_a_screen, leave_screen, title_menu_screen, options_menu_screen,
                     game_options_screen, options_menu_screen, title_menu_screen, leave_screen},
                    "front-end screens");
    expect_in_order(save, rink_size, {0, 1}, "rink-size option");
    expect_in_order(save, game_state, {state_front_end, state_team_selection}, "game states");
    expect_in_order(save, sign_in_board, {board_menu, board_name, board_ready}, "sign-in board 0");
    EXPECT_EQ(last_value(save, user_name), user_bob_on_port_0) << "user 0's save slot and name";
    EXPECT_EQ(last_value(save, pak_entry_key), key_bob) << "the pak image's first user";
    EXPECT_EQ(last_value(save, team_side), side_team_chosen) << "team 0's side of the team selection";
    EXPECT_GE(last_value(save, team_id), 0);
    EXPECT_LT(last_value(save, team_id), 26);
    expect_distinct_captures(save, pak_save_timeline);
    expect_known_display_list_commands(save, pak_save_timeline);
    expect_saved_note(save.data);

    // The same data folder: the note is read back.
    const RunResult load = run("pak-load", pak_load_timeline, "data-short");
    expect_clean_run(load);
    expect_steady_frames(load, 4.0, pak_load_timeline.seconds - 0.5);
    expect_in_order(load, pak_entry_key, {key_bob}, "the pak image's first user");
    EXPECT_EQ(last_value(load, rink_size), 1) << "the rink-size option loaded from the pak";
    expect_in_order(load, screen, {title_menu_screen, data_menu_screen, pak_data_screen, data_menu_screen, title_menu_screen},
                    "front-end screens");
    expect_distinct_captures(load, pak_load_timeline);
    expect_known_display_list_commands(load, pak_load_timeline);
    expect_saved_note(load.data);
}

TEST_F(WholeProgram, LongTimeline) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the long timeline runs in `make whole-program-long`";
    const RunResult result = run("long", long_timeline, "data-long");
    expect_clean_run(result);
    expect_steady_frames(result, 4.0, long_timeline.seconds - 0.5);
    EXPECT_EQ(attract_entries(result), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}))
        << "attract entries seen (the title card was left with START)";
    expect_in_order(result, screen,
                    {title_menu_screen, data_menu_screen, pak_manager_screen, data_menu_screen, title_menu_screen,
                     mode_menu_screen, title_menu_screen, leave_screen},
                    "front-end screens");
    expect_in_order(result, game_state, {state_front_end, state_team_selection}, "game states");
    expect_in_order(result, sign_in_board, {board_menu, board_name, board_ready}, "sign-in board 0");
    EXPECT_EQ(last_value(result, user_name), 0xFF414E4E) << "user 0 without a save slot, named ANN";
    EXPECT_EQ(last_value(result, team_side), side_team_chosen) << "team 0's side of the team selection";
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
    const std::vector<int64_t> entries = attract_entries(result);
    ASSERT_GE(entries.size(), 2u) << "attract entries seen: " << ::testing::PrintToString(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], static_cast<int64_t>(i) + 1) << "entry " << i;
    EXPECT_EQ(brelk::cartridge::audio_dump_problems((result.folder / "audio.wav").string(), 4, 31), "");
}

} // namespace
} // namespace brelk::test::whole_program_test
