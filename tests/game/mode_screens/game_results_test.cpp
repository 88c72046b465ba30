// Game result records: a user's career copy and pak entry by result, overtime and opponent,
// pair records, and the ladder's series record with its stages, caps and the opponent's logo.
#include <cstdint>
#include <vector>

#include "game_fixture.hpp"
#include "front_end/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
zirera_func_t func_8006A3B4, func_8006A6B0, func_8006A764;
}

namespace brelk::test::game_results_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

// Records lie back to back, so user 2 starts 152 bytes into the table. The test functions read and
// write fixed offsets within a record.
constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
// The tests use three halfwords of it: the mode at 0, where 3 is the ladder, the period at 4, and
// at 0x1E a flag that is nonzero once the game is over.
constexpr uint32_t match_state = 0x800C9A20;
constexpr uint32_t block = 0x80301000, entry = 0x801B3500, pair_record = 0x80302000;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t team(uint32_t t) { return team_table + team_size * t; }

class GameResultsTest : public GameTest {
protected:
    // User 2 plays for team 1, whose series block is the test's own memory. Team 0 points to a
    // different block, so what appears in the test's block was recorded for team 1.
    GameResultsTest() {
        load_game_code();
        // These are the store of a pak entry, the league engine and the logo load. The tests only
        // count their calls and check the arguments.
        fakes_.fake(0x8000BA10);
        fakes_.fake(0x8007DE4C);
        fakes_.fake(0x8002C0A4);
        fakes_.fake(ladder_opponent);
        for (uint32_t k = 0; k < 76; ++k) plant_byte(user(2) + k, 0);
        for (uint32_t k = 0; k < 256; ++k) plant_byte(entry + k, 0);
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        plant_byte(user(2) + 0x03, 1);
        plant_word(team(1) + 0x3468, block);
        plant_word(team(0) + 0x3468, 0x800A66F0);
        plant_halfword(match_state + 0x1E, 1);
    }
    // Scores are given in team order. The user's team is 1, so tests that think in own and other
    // goals pass the other side first.
    void scores(int16_t team0, int16_t team1) {
        plant_halfword(team(0) + 0x3440, static_cast<uint16_t>(team0));
        plant_halfword(team(1) + 0x3440, static_cast<uint16_t>(team1));
    }
    // This function finds the user's record in argument 3, while the series function takes its
    // team in argument 1; the other arguments are left as they are.
    void run_user() {
        set_arg(ctx(), 3, user(2));
        func_8006A3B4(rdram(), ctx());
    }
    void run_series() {
        set_arg(ctx(), 1, team(1));
        func_8006A764(rdram(), ctx());
    }
};

// The column is a byte offset into three neighbouring halfwords, won, lost and tied. The same step
// of 0, 2 or 4 works in the user's copy and in the entry, each with one such group for all games
// and one for games against users.
TEST_F(GameResultsTest, AUsersResultGoesToTheCopyTheEntryAndTheSeriesTotals) {
    const struct {
        const char* name;
        int16_t own, other;
        bool overtime, against_users, with_entry;
        uint32_t column;  // 0 won, 2 lost, 4 tied
    } cases[] = {
        {"a win", 3, 1, false, false, true, 0},
        {"a loss against users", 0, 2, false, true, true, 2},
        {"an overtime tie", 2, 2, true, false, true, 4},
        {"an overtime win against users", 4, 3, true, true, true, 0},
        {"a loss without an entry", 1, 5, true, true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t k = 0x1C; k < 0x4C; ++k) plant_byte(user(2) + k, 0);
        for (uint32_t k = 0; k < 0x30; ++k) plant_byte(entry + k, 0);
        for (uint32_t k = 0x32; k < 0x36; ++k) plant_byte(block + k, 0);
        // Three different game counts, so a mix-up between them would show. The first total starts
        // at 100 and must become 105, which proves that the count is added and does not replace
        // the old value.
        plant_halfword(user(2) + 0x3C, 5);
        plant_halfword(user(2) + 0x3E, 2);
        plant_halfword(user(2) + 0x40, 1);
        plant_word(user(2) + 0x30, 100);
        scores(c.other, c.own);
        // Period 4 counts as overtime and 3 does not.
        plant_halfword(match_state + 0x04, c.overtime ? 4 : 3);
        plant_byte(team(0) + 0x3455, c.against_users ? 1 : 0);
        plant_word(user(2) + 0x18, c.with_entry ? entry : 0);
        fakes_.clear_calls();
        run_user();
        // Going over the three columns also shows that the two that do not apply have stayed at
        // zero.
        for (uint32_t k = 0; k < 6; k += 2) {
            EXPECT_EQ(read_u16(rdram(), user(2) + 0x1C + k), k == c.column ? 1 : 0) << k;
            EXPECT_EQ(read_u16(rdram(), user(2) + 0x22 + k), c.against_users && k == c.column ? 1 : 0) << k;
        }
        // Goals for less goals against, read as signed because a loss makes it negative: 0 - 2 =
        // -2.
        EXPECT_EQ(read_s16(rdram(), user(2) + 0x28), c.own - c.other);
        EXPECT_EQ(read_u32(rdram(), user(2) + 0x30), 105u);
        EXPECT_EQ(read_u32(rdram(), user(2) + 0x34), 2u);
        EXPECT_EQ(read_u32(rdram(), user(2) + 0x38), 1u);
        EXPECT_EQ(read_u16(rdram(), block + 0x32), 2);
        EXPECT_EQ(read_u16(rdram(), block + 0x34), 1);
        // Without an entry the user's copy and the series totals have still been updated; only the
        // store is left out.
        if (!c.with_entry) {
            EXPECT_TRUE(fakes_.calls_to(0x8000BA10).empty());
            continue;
        }
        for (uint32_t k = 0; k < 6; k += 2) {
            EXPECT_EQ(read_u16(rdram(), entry + 0x04 + k), k == c.column ? 1 : 0) << k;
            EXPECT_EQ(read_u16(rdram(), entry + 0x0A + k), c.against_users && k == c.column ? 1 : 0) << k;
            // Overtime results have a group of their own in the entry, counted in addition to the
            // group for all games.
            EXPECT_EQ(read_u16(rdram(), entry + 0x24 + k), c.overtime && k == c.column ? 1 : 0) << k;
        }
        EXPECT_EQ(read_u32(rdram(), entry + 0x18), 5u);
        EXPECT_EQ(read_s16(rdram(), entry + 0x10), c.own - c.other);
        const auto stored = fakes_.calls_to(0x8000BA10);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].a0, entry);
        EXPECT_EQ(stored[0].a1, 2u);
    }
}

// The result is counted from the given side's view: 3 to 1 is a win for side 0 and a loss for side
// 1. The three counters start at offset 8 of the record.
TEST_F(GameResultsTest, APairRecordCountsItsTeamsResult) {
    const struct {
        uint32_t side;
        int16_t g0, g1;
        uint32_t column;
    } cases[] = {{0, 3, 1, 0}, {1, 3, 1, 2}, {0, 2, 2, 4}, {1, 0, 4, 0}};
    for (const auto& c : cases) {
        for (uint32_t k = 0; k < 16; ++k) plant_byte(pair_record + k, 0);
        scores(c.g0, c.g1);
        set_arg(ctx(), 0, c.side);
        set_arg(ctx(), 2, pair_record);
        func_8006A6B0(rdram(), ctx());
        for (uint32_t k = 0; k < 6; k += 2) EXPECT_EQ(read_u16(rdram(), pair_record + 8 + k), k == c.column ? 1 : 0);
    }
}

TEST_F(GameResultsTest, OutsideTheLadderTheLeagueEngineRecordsTheGame) {
    plant_halfword(match_state, 1);
    scores(1, 2);
    run_series();
    EXPECT_EQ(fakes_.calls_to(0x8007DE4C).size(), 1u);
    // The recorded calls are not cleared, so a count that is still 1 means the second run added
    // nothing.
    plant_halfword(match_state + 0x1E, 0);
    run_series();
    EXPECT_EQ(fakes_.calls_to(0x8007DE4C).size(), 1u) << "nothing before the game is over";
}

// A win adds to the stage and, once enough are reached, moves to the next one with its wins back
// at 0. The last win of stage 3 sets the opponent to 26, which marks a finished ladder; later wins
// count up from there. Streak and drought stop at 255 and the signed opponent byte at 127.
TEST_F(GameResultsTest, TheLadderAdvancesItsStagesAndCapsItsCounters) {
    plant_halfword(match_state, 3);
    // The wins needed take two lookups. Row 1 gives stage 2 the index 3 and stage 3 the index 2,
    // and the table planted next holds 4 at index 3 and 5 at index 2. So stage 2 ends with its
    // fourth win and stage 3 with its fifth.
    plant_game_data(0x800B5620 + 5 * 1 + 2, {3});
    plant_game_data(0x800B5620 + 5 * 1 + 3, {2});
    plant_byte(0x800E3564 + 3, 4);
    plant_byte(0x800E3564 + 2, 5);
    const struct {
        const char* name;
        int16_t own, other;
        uint8_t stage, stage_wins, streak, drought;
        int8_t opponent;
        uint8_t expected_stage, expected_wins, expected_streak, expected_drought;
        int8_t expected_opponent;
        bool chooses;
    } cases[] = {
        {"a win counts in the stage", 3, 1, 2, 1, 0, 3, 7, 2, 2, 1, 0, 7, true},
        {"the last win of a stage moves on", 3, 1, 2, 3, 4, 0, 7, 3, 0, 5, 0, 7, true},
        {"the last win of stage 3 finishes the ladder", 2, 0, 3, 4, 254, 0, 7, 3, 5, 255, 0, 26, false},
        {"after the ladder each win counts on", 2, 0, 3, 0, 255, 0, 26, 3, 0, 255, 0, 27, false},
        {"the count stops at 127", 2, 0, 3, 0, 1, 0, 127, 3, 0, 2, 0, 127, false},
        {"a tie neither advances nor chooses", 1, 1, 2, 1, 3, 255, 7, 2, 1, 0, 255, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.clear_calls();
        plant_byte(block + 0x28, 3);
        plant_byte(block + 0x29, 1);
        plant_byte(block + 0x2A, c.stage);
        plant_byte(block + 0x2B, c.stage_wins);
        plant_byte(block + 0x2C, static_cast<uint8_t>(c.opponent));
        plant_byte(block + 0x2D, c.streak);
        plant_byte(block + 0x2E, c.drought);
        // With a logo still pending, the run would also go into the loading that the next test
        // covers.
        plant_word(stats_logo_pending.address, 0);
        scores(c.other, c.own);
        run_series();
        EXPECT_EQ(read_u8(rdram(), block + 0x2A), c.expected_stage);
        EXPECT_EQ(read_u8(rdram(), block + 0x2B), c.expected_wins);
        EXPECT_EQ(read_u8(rdram(), block + 0x2D), c.expected_streak);
        EXPECT_EQ(read_u8(rdram(), block + 0x2E), c.expected_drought);
        EXPECT_EQ(read_s8(rdram(), block + 0x2C), c.expected_opponent);
        // A new opponent is chosen after a win while the ladder goes on. The fake picks nobody,
        // which is why the expected opponent stays at 7 in those rows.
        EXPECT_EQ(fakes_.calls_to(ladder_opponent).size(), c.chooses ? 1u : 0u);
    }
}

// The pending flag is handled apart from the result: with no series the loss is not recorded, but
// the logo is still loaded. The run uses the flag up, so a second run loads nothing.
TEST_F(GameResultsTest, APendingLogoLoadsOnceEvenWithoutALadderRecord) {
    plant_halfword(match_state, 3);
    plant_byte(block + 0x28, 0);
    plant_byte(block + 0x2C, 9);
    plant_word(stats_logo_pending.address, 1);
    scores(0, 1);
    run_series();
    EXPECT_EQ(read_u8(rdram(), block + 0x2F), 0) << "no result without a series";
    const auto loads = fakes_.calls_to(0x8002C0A4);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].a0, 36u);
    EXPECT_EQ(loads[0].a1, 0u);
    run_series();
    EXPECT_EQ(fakes_.calls_to(0x8002C0A4).size(), 1u);
    plant_word(stats_logo_pending.address, 1);
    // 26 or more is no longer an opponent. The load is skipped, yet the flag is still cleared, so
    // the request does not linger.
    plant_byte(block + 0x2C, 26);
    run_series();
    EXPECT_EQ(fakes_.calls_to(0x8002C0A4).size(), 1u) << "no logo once the ladder is finished";
    EXPECT_EQ(read_u32(rdram(), stats_logo_pending.address), 0u);
}

} // namespace
} // namespace brelk::test::game_results_test
