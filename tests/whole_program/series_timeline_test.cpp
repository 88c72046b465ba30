// Series mode in the whole program, in `make whole-program-long`: the series menu starts a ladder
// for a user signed in with the Controller Pak, the first game is played, the series block is
// saved in the user's pak entry, and a second run on the same data folder continues the series
// from the pak. The runs watch the series kind, the game state and the series block in the pak
// image; the test also reads the block from the saved pak file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "whole_program_run.hpp"

namespace brelk::test::series_timeline_test {
namespace {

using namespace brelk::whole_program;

// What the series runs watch, in this order (the front end's two values first): the game state,
// the series kind, the period, the time left, the first user entry's key and, in its series
// block, the kind, the next opponent, the wins, losses and ties; then both teams' league teams.
enum Field : std::size_t {
    screen, attract_entry, game_state, series_kind, period, time_left, pak_entry_key, block_kind, block_opponent, block_wins,
    block_losses, block_ties, team_0, team_1
};
constexpr uint32_t pak_user_entry = 0x801B3500, series_block = pak_user_entry + 0x60;
std::vector<Watched> series_watch() {
    std::vector<Watched> w = front_end_watch();
    w.push_back({0x800C9A34, 'w', "game state"});
    w.push_back({0x800C9A20, 'h', "series kind"});
    w.push_back({0x800C9A24, 'h', "period"});
    w.push_back({0x800C9A2C, 'f', "time left"});
    w.push_back({pak_user_entry, 'w', "pak image's first user"});
    w.push_back({series_block + 0x28, 'b', "block kind"});
    w.push_back({series_block + 0x2C, 'b', "block opponent"});
    w.push_back({series_block + 0x2F, 'b', "block wins"});
    w.push_back({series_block + 0x30, 'b', "block losses"});
    w.push_back({series_block + 0x31, 'b', "block ties"});
    w.push_back({0x800E6ABA, 'b', "team 0's league team"});
    w.push_back({0x800E9F96, 'b', "team 1's league team"});
    return w;
}

constexpr int64_t state_play = 1, state_sign_in = 2, state_team_selection = 3, state_period_end = 5, state_faceoff = 6,
                  state_statistics = 8, state_records = 9;
constexpr int64_t series_menu_screen = 6, title_menu_screen = 5;
constexpr int64_t kind_ladder = 3;
constexpr int64_t key_bob = 0x424F4200;

// A at every fourth second from the first game's face-off on: the statistics pages after each
// period and the records after the game are read through with it (in play it passes or shoots).
std::string read_on_presses(int from, int to) {
    std::string presses;
    for (int t = from; t < to; t += 4) presses += ";" + std::to_string(t) + ":A";
    return presses;
}

// The first run: boot and the attract cycle's first entries (the intro creates the game's note
// on port 1's empty pak), START into the title menu, OPTIONS and the game options, where the
// period becomes the shortest (two minutes), back, then down to SERIES: the series menu (six
// items, the cursor on the last, with the pak's note present) wraps down to the ladder; the
// sign-in, where user 0 picks the pak and types BOB, and the team selection; the presentation is
// skipped and the ladder's first game is played through its three periods, the screens after
// each read with A, the series saved, and the second game begins.
constexpr double save_run_seconds = 600.0;
const Timeline series_save_timeline = {
    save_run_seconds,
    8,
    "12:START;14:DU;15:A;16:A;17:DD;17.5:DD;18:DD;18.5:DL;19:B;20:B;21:DD;21.5:DD;22:A;23:DD;24:A;"
    "25:DD;25.5:DD;26:A;27:DR;27.5:A;28:DD;28.5:DD;29:DD;29.5:DR;30:A;30.5:DU;31:DU;31.5:DU;32:DL;32.5:A;"
    "35:DR;36:DD;37:A;41:START;45:START" + read_on_presses(60, static_cast<int>(save_run_seconds)),
    {{22.5, "series-menu"}, {36.5, "series-team-selection"}, {55.0, "series-first-game"}},
    0,
    series_watch(),
};
// The second run on the same data folder: the intro loads the note, START, down to SERIES, the
// series menu's last item (a series from the pak), the sign-in, where user 0 picks the pak and
// its entry BOB (up from the keys lands on the list's one used row); the saved ladder goes on
// without a team selection, and the next game's presentation is skipped.
const Timeline series_continue_timeline = {
    60.0,
    8,
    "12:START;13:DD;14:A;15:A;16:DD;16.5:DD;17:A;18:DU;18.5:A;22:START;34:A;40:A",
    {{14.5, "series-menu-continue"}, {45.0, "series-continued-game"}},
    45.1,
    series_watch(),
};

// The series block of user BOB (entry 0) in the game's note of port 1's pak in the data folder,
// after checking the note's checksum; empty when the note is missing or unsound.
std::string saved_series_block(const std::filesystem::path& data) {
    const std::string note = saved_pak_note(data);
    EXPECT_EQ(note.size(), 1792u);
    if (note.size() != 1792u) return {};
    EXPECT_EQ(big_endian_word(note, 8), pak_note_checksum(note)) << "the note's checksum";
    EXPECT_EQ(note.substr(0x100, 4), std::string("BOB\0", 4)) << "user entry 0";
    return note.substr(0x160, 0x40);
}

TEST_F(WholeProgram, SeriesTimeline) {
    if (std::getenv("BRELK_LONG_TIMELINE") == nullptr) GTEST_SKIP() << "the series timeline runs in `make whole-program-long`";
    const RunResult save = run("series-save", series_save_timeline, "data-series");
    expect_clean_run(save);
    expect_steady_frames(save, 4.0, series_save_timeline.seconds - 0.5);
    EXPECT_TRUE(took_in_order(save, screen, {title_menu_screen, series_menu_screen})) << "front-end screens";
    EXPECT_TRUE(took_in_order(save, series_kind, {kind_ladder})) << "series kind";
    EXPECT_TRUE(took_in_order(save, pak_entry_key, {key_bob})) << "the pak image's first user";
    // The first game: three periods, each with its statistics, then the records; then the
    // series' second game comes to its face-off.
    EXPECT_TRUE(took_in_order(save, game_state,
                              {state_sign_in, state_team_selection, state_faceoff, state_play, state_period_end, state_statistics,
                               state_period_end, state_statistics, state_period_end, state_statistics, state_records, state_faceoff}))
        << "game states";
    EXPECT_TRUE(took_in_order(save, period, {1, 2, 3, 1})) << "periods";
    EXPECT_EQ(last_value(save, block_kind), kind_ladder) << "the series block's kind in the pak image";
    EXPECT_EQ(last_value(save, block_wins) + last_value(save, block_losses) + last_value(save, block_ties), 1)
        << "games counted in the pak image's series block";
    expect_distinct_captures(save, series_save_timeline);

    // The block saved on the pak after the first game: the ladder, one game counted, the user's
    // team and the next opponent the run played with.
    const std::string block = saved_series_block(save.data);
    ASSERT_EQ(block.size(), 0x40u);
    const auto at = [&](std::size_t offset) { return static_cast<int64_t>(static_cast<int8_t>(block[offset])); };
    EXPECT_EQ(at(0x28), kind_ladder) << "the saved series kind";
    EXPECT_EQ(at(0x2F) + at(0x30) + at(0x31), 1) << "games counted in the saved block";
    EXPECT_EQ(at(0x3E), last_value(save, team_0)) << "the saved team of the user";
    EXPECT_EQ(at(0x2C), last_value(save, team_1)) << "the saved next opponent";

    // The second run continues the saved ladder: the block in the pak image is the saved one, the
    // sign-in puts its kind in place, no team selection runs, and the next game is played with the
    // saved team against the saved opponent.
    const RunResult resume = run("series-continue", series_continue_timeline, "data-series");
    expect_clean_run(resume);
    expect_steady_frames(resume, 4.0, series_continue_timeline.seconds - 0.5);
    EXPECT_TRUE(took_in_order(resume, screen, {title_menu_screen, series_menu_screen})) << "front-end screens";
    EXPECT_TRUE(took_in_order(resume, series_kind, {kind_ladder})) << "series kind";
    EXPECT_TRUE(took_in_order(resume, game_state, {state_sign_in, state_faceoff, state_play})) << "game states";
    const std::vector<int64_t> states = sequence_of(resume, game_state);
    EXPECT_EQ(std::count(states.begin(), states.end(), state_team_selection), 0)
        << "a team selection ran: " << ::testing::PrintToString(states);
    EXPECT_EQ(last_value(resume, team_0), at(0x3E)) << "the user's team of the continued series";
    EXPECT_EQ(last_value(resume, team_1), at(0x2C)) << "the opponent of the continued series";
    EXPECT_EQ(last_value(resume, block_kind), kind_ladder);
    EXPECT_EQ(last_value(resume, block_opponent), at(0x2C));
    EXPECT_EQ(last_value(resume, block_wins), at(0x2F));
    EXPECT_EQ(last_value(resume, block_losses), at(0x30));
    EXPECT_EQ(last_value(resume, block_ties), at(0x31));
    expect_distinct_captures(resume, series_continue_timeline);
    expect_known_display_list_commands(resume, series_continue_timeline);
    EXPECT_EQ(saved_series_block(resume.data), block) << "the continued run saved nothing before its game's end";
}

} // namespace
} // namespace brelk::test::series_timeline_test
