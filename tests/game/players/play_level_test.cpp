// Play levels: the choice per game mode, the re-balance by users, the adjustment after goals, the
// tuning lookup and the option defaults.
#include <bit>
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_80070080, func_80070454, func_800704E4, func_80070628, func_800706D0, func_8007095C, func_80070A8C;
}

namespace brelk::test::play_level_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace match = brelk::game::simulation::match_flow;
namespace option = brelk::game::front_end::game_option;
using brelk::game::front_end::game_options;

// Three separate stretches of game memory that the tests fill themselves: statistics bytes at
// block, float tables at tuning, a saved record at saved_record. The 0x1000 between them keeps a
// write to one from reaching the next.
constexpr uint32_t block = 0x80240000;
constexpr uint32_t tuning = 0x80241000;
constexpr uint32_t saved_record = 0x80242000;

// Plants the constants and weights that the level routines read, and wraps the game's team, slot
// and option fields in short setters, so that a test body reads as a table of inputs and expected
// levels.
class PlayLevelTest : public GameTest {
protected:
    // The numbers planted here are chosen so the expected levels can be worked out by hand.
    // Changing one of them moves the results in the case tables below, which quote them in their
    // own comments.
    PlayLevelTest() {
        load_game_code();
        plant_game_value(0x800B5D40u, 0.1f);
        plant_game_value(0x800B5D44u, 0.5f);
        plant_game_value(0x800B5D48u, 0.6);
        set(rdram(), tuning_record, tuning);
        // Game mode 3 multiplies these weights with the base and three statistics bytes. With base
        // 2, s[0x2F] = 20 and s[0x2D] = 10 the raw parts are 2, 20 x 0.5 = 10 and 10 x 0.1 = 1.
        const float weights[4] = {1.0f, 0.5f, 0.25f, 0.1f};  // base, s[0x2F], s[0x2E], s[0x2D]
        for (uint32_t k = 0; k < 4; ++k) plant_float(tuning + 0x4A0 + 4 * k, weights[k]);
        // Thresholds for the weighted sum. The level is the index of the first one above it: a sum
        // of 9 passes 2, 4, 6 and 8 and stops at 10, index 4, while exactly 10 moves on to 12,
        // index 5.
        for (uint32_t k = 0; k < 6; ++k) plant_float(tuning + 0x4B0 + 4 * k, 2.0f + 2.0f * k);  // 2, 4, ..., 12
        plant_float(tuning + 0x4C8, 3.0f);
        plant_float(tuning + 0x4CC, 6.0f);
        base(1);
    }
    void base(int16_t b) { set(rdram(), game_options, option::computer_level_option, b); }
    void mode(int16_t k) { set(rdram(), match::match_state, Field<int16_t>{0x00}, k); }
    // Zeroes 0x40 bytes before setting the listed ones, so a byte from an earlier case can't add
    // to the next sum. The offsets are relative to block.
    void stats(std::vector<std::pair<uint32_t, uint8_t>> values) {
        for (uint32_t k = 0; k < 0x40; ++k) plant_byte(block + k, 0);
        for (auto [k, v] : values) plant_byte(block + k, v);
    }
    int32_t level(uint32_t team, uint32_t slot = 0) const { return get(rdram(), player_at(team, slot), player::play_level); }
    // Runs the choice for team 0 from the statistics at block and reads the outcome back from slot
    // 0.
    int32_t choose() {
        set_arg(ctx(), 0, 0u);
        set_arg(ctx(), 1, block);
        // Minus one asks for a level worked out from the statistics. A given level, such as the 4
        // passed in the re-balance test, is stored as it is.
        set_arg(ctx(), 2, static_cast<uint32_t>(-1));
        func_80070080(rdram(), ctx());
        return level(0);
    }
    // Covers slots 0 to 4, the skaters. Slot 5 is the goalie and isn't touched.
    void store(uint32_t team, int32_t l) {
        for (uint32_t s = 0; s < 5; ++s) set(rdram(), player_at(team, s), player::play_level, l);
    }
    void users(int8_t team0, int8_t team1) {
        set(rdram(), team_table.at(0), team::user_count, team0);
        set(rdram(), team_table.at(1), team::user_count, team1);
    }
};

TEST_F(PlayLevelTest, LevelChoicePerGameMode) {
    struct Case {
        int16_t mode, base;
        std::vector<std::pair<uint32_t, uint8_t>> s;
        int32_t level;
    };
    // For ten games 8 / 10 gives 0.8, 0.8 / 0.4 gives 2, and the base of 1 makes 3. In mode 4, m
    // is 1 + s[0x2A] + s[0x3C] + s[0x2D], so the first of those cases has 1 + 1 + 2 + 3 = 7 and 7
    // / 2 cut to 3. Bit 7 of s[0x3B] raises small values: m = 1 yields 2, not the 1 that 1 / 2 + 1
    // would give.
    const Case cases[] = {
        {1, 1, {{0x2D, 5}}, 3},                                    // few games: 5 / 2 + base
        {2, 1, {{0x2D, 20}}, 5},                                   // capped at 5
        {1, 3, {{0x2D, 0}}, 3},                                    // never below the base
        {1, 1, {{0x2F, 8}, {0x30, 1}, {0x31, 1}}, 3},              // ten games: 0.8 / (0.5 - 0.1 x 1) + 1
        {3, 1, {}, 1},                                             // x = 1 below the first threshold: 0, raised to the base
        {3, 2, {{0x2F, 20}, {0x2D, 10}}, 4},                       // 2 + min(10, 6) + min(1, 3) = 9: first above is 10
        {3, 1, {{0x2F, 30}, {0x2D, 60}}, 5},                       // 1 + 6 + 3 = 10: not above 10, 12 is
        {4, 0, {{0x2A, 1}, {0x3C, 2}, {0x2D, 3}}, 3},              // m = 7, bit 7 clear: 7 / 2
        {4, 0, {{0x2A, 1}, {0x3B, 0x80}}, 2},                      // m = 2 with bit 7: 2 / 2 + 1
        {4, 0, {{0x3B, 0x80}}, 2},                                 // m = 1: 2
        {4, 0, {{0x2A, 2}, {0x2D, 6}, {0x3B, 0x80}}, 5},           // m = 9 >= 8
        {4, 0, {{0x2A, 3}, {0x2D, 5}, {0x3B, 0x80}}, 4},           // m = 9, a >= 3: 9 / 2
        {4, 0, {{0x2A, 3}, {0x2D, 6}, {0x3B, 0x80}}, 5},           // m = 10
        {7, 2, {{0x2D, 40}}, 2},                                   // other modes: the base
    };
    // The result is read in three places: slot 0 through choose, the chosen level kept with the
    // options, and slot 4, which shows that the loop over the skaters reaches its end.
    for (const Case& c : cases) {
        mode(c.mode);
        base(c.base);
        stats(c.s);
        EXPECT_EQ(choose(), c.level) << c.mode << " " << c.base;
        EXPECT_EQ(get(rdram(), chosen_play_level), c.level);
        EXPECT_EQ(level(0, 4), c.level);
    }
}

TEST_F(PlayLevelTest, GivenLevelsReachTheSkatersOnlyAndRebalanceByUsers) {
    set(rdram(), player_at(1, 5), player::play_level, 9);
    set_arg(ctx(), 0, 1u);
    // No statistics block is passed, because a given level has no need of one.
    set_arg(ctx(), 1, 0u);
    set_arg(ctx(), 2, 4u);
    func_80070080(rdram(), ctx());
    for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(level(1, s), 4);
    EXPECT_EQ(level(1, 5), 9);  // the goalie keeps its own

    // The first three fields are the user counts and the match mode, then comes the score of team
    // 0. The last two are the levels expected for teams 0 and 1.
    struct Case {
        int8_t u0, u1;
        int32_t match_mode;
        int16_t score;
        int32_t level0, level1;
    };
    mode(1);
    // With mode 1 and the constructor's base of 1 this block is worth 6 / 2 + 1 = 4, a value that
    // none of the other cases expects.
    stats({{0x2D, 6}});
    // User 2 is made team 1's first user. Its pak_block is set 96 bytes before block because the
    // statistics start 96 bytes into the saved record.
    const uint32_t user = simulation::user_table.at(2);
    set(rdram(), user, simulation::user_record::pak_block, block - 96);
    set(rdram(), team_table.at(1), team::first_user, int8_t{2});
    // With no users both teams get 1, with users on both sides they get 6, and match mode 3 brings
    // them to 1 in spite of the users. Users on one side only bring in the statistics.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 1}, {1, 2, 0, 0, 6, 6}, {1, 1, 3, 0, 1, 1},
        {0, 1, 0, 0, 4, 4},   // team 1's users' statistics: 6 / 2 + 1 for both teams
        {0, 1, 0, 2, 7, 7},   // a goal has been scored: unchanged
    };
    for (const Case& c : cases) {
        // Seven is a level that no re-balance in this table produces, so finding it afterwards
        // means that the routine left the players alone.
        for (uint32_t t = 0; t < 2; ++t) store(t, 7);
        users(c.u0, c.u1);
        set(rdram(), match::match_state, Field<int32_t>{0x18}, c.match_mode);
        set(rdram(), team_table.at(0), team::score, c.score);
        func_800704E4(rdram(), ctx());
        EXPECT_EQ(level(0), c.level0) << int(c.u0) << int(c.u1);
        EXPECT_EQ(level(1, 3), c.level1) << int(c.u0) << int(c.u1);
    }
}

// Walks the lookup through its three outcomes: no user of the team has a block, only the second
// has one, and both have one.
TEST_F(PlayLevelTest, StatisticsBlockOfTheFirstUserWithOne) {
    const uint32_t t = team_table.at(0);
    set(rdram(), t, team::first_user, int8_t{0});
    set(rdram(), t, team::second_user, int8_t{3});
    // A zero pointer stands for a user without a block. The four records are cleared so that none
    // left by the fixture can answer the lookup.
    for (uint32_t u = 0; u < 4; ++u) set(rdram(), simulation::user_table.at(u), simulation::user_record::pak_block, 0u);
    set_arg(ctx(), 0, 0u);
    func_80070454(rdram(), ctx());
    // The default comes back as its plain address, without the 96 bytes that are added to a saved
    // record.
    EXPECT_EQ(result_u32(ctx()), default_team_data);
    set(rdram(), simulation::user_table.at(3), simulation::user_record::pak_block, saved_record);
    set_arg(ctx(), 0, 0u);
    func_80070454(rdram(), ctx());
    // The first user still has no block, so the second user, number 3, supplies it.
    EXPECT_EQ(result_u32(ctx()), saved_record + 96);
    set(rdram(), simulation::user_table.at(0), simulation::user_record::pak_block, saved_record + 0x100);
    set_arg(ctx(), 0, 0u);
    func_80070454(rdram(), ctx());
    // User 3 keeps its block, yet user 0 now wins because it is the team's first user. The two
    // records lie 0x100 apart, which tells the answers apart.
    EXPECT_EQ(result_u32(ctx()), saved_record + 0x100 + 96);
}

TEST_F(PlayLevelTest, AdjustmentAfterAGoal) {
    set(rdram(), game_options, option::play_style_option, int16_t{1});
    // Here q is the level chosen before the match, h is team 0, which has the user, and k is team
    // 1. A positive run counts in favour of h and a negative one against it.
    struct Case {
        int16_t q;
        int32_t level;
        int16_t h_shots, k_shots, h_score, k_score, run;
        int32_t new_level;
        int16_t new_run;
    };
    // A level may move between q - 1 and q + 2. In the first case it goes from 1 to 2 and the run
    // is used up, back to 0. With q = 1 and level 3 the ceiling 1 + 2 is already reached, so the
    // level stays, but the run is still cleared. A run that is too short is kept for the next
    // goal.
    const Case cases[] = {
        {1, 1, 3, 1, 2, 1, 1, 2, 0},   // leading, ratio 2: a run of 1 is enough
        {1, 1, 3, 3, 2, 1, 1, 1, 1},   // leading, ratio 1: needs 2
        {1, 1, 3, 3, 2, 1, 2, 2, 0},
        {1, 1, 3, 3, 2, 1, -3, 1, 0},  // a run against the lead is cleared
        {1, 1, 0, 1, 2, 1, 1, 1, 1},   // fewer than 4 shots: ratio 0, so a run of 2 is needed
        {1, 3, 9, 0, 2, 1, 5, 3, 0},   // within q + 2
        {1, 1, 0, 9, 0, 1, -1, 1, -1},  // trailing, ratio 0: needs a run below -1
        {1, 1, 0, 9, 0, 1, -2, 0, 0},  // q - 1 = 0
        {3, 5, 9, 0, 3, 1, 3, 5, 0},   // q 3: at most 5
        {3, 3, 0, 9, 0, 2, -2, 2, 0},  // at least q - 1
        {1, 2, 5, 5, 1, 1, 4, 2, 4},   // level scores: nothing moves
    };
    for (const Case& c : cases) {
        set(rdram(), chosen_play_level, c.q);
        users(1, 0);
        // Team 1 starts at 0 so that the later check on its slot 2 shows the level of team 0 being
        // written to both teams, even in the cases where that level doesn't move.
        for (uint32_t t = 0; t < 2; ++t) store(t, t == 0 ? c.level : 0);
        const uint32_t h = team_table.at(0), k = team_table.at(1);
        set(rdram(), h, team::shot_counter, c.h_shots);
        set(rdram(), k, team::shot_counter, c.k_shots);
        set(rdram(), h, team::score, c.h_score);
        set(rdram(), k, team::score, c.k_score);
        set(rdram(), h, team::goal_run, c.run);
        func_800706D0(rdram(), ctx());
        EXPECT_EQ(level(0), c.new_level) << c.q << " " << c.level << " " << c.run;
        EXPECT_EQ(level(1, 2), c.new_level);
        EXPECT_EQ(get(rdram(), h, team::goal_run), c.new_run) << c.q << " " << c.level << " " << c.run;
    }
    // Users on both sides, or the plain game style: nothing.
    users(1, 1);
    store(0, 3);
    func_800706D0(rdram(), ctx());
    EXPECT_EQ(level(0), 3);
}

TEST_F(PlayLevelTest, TuningLookupPicksTheTableByTheTeamsDriver) {
    const uint32_t a = 0x80243000, b = 0x80243100;
    // Each entry encodes its table and index: 13 can only be entry 3 of a, and 23 only entry 3 of
    // b.
    for (uint32_t k = 0; k < 7; ++k) {
        plant_float(a + 4 * k, 10.0f + k);
        plant_float(b + 4 * k, 20.0f + k);
    }
    const uint32_t p = player_at(1, 2);
    set(rdram(), p, player::team, int8_t{1});
    set(rdram(), p, player::play_level, 3);
    // The player's level of 3 is the index. Table b is read only when the team's flag is 0 and a
    // second table was passed; a zero pointer falls back to table a.
    const struct {
        uint8_t human;
        uint32_t table_b;
        float value;
    } cases[] = {{1, b, 13.0f}, {0, b, 23.0f}, {0, 0, 13.0f}, {1, 0, 13.0f}};
    for (const auto& c : cases) {
        set(rdram(), team_table.at(1), team::tuning_flag, c.human);
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, a);
        set_arg(ctx(), 2, c.table_b);
        func_80070628(rdram(), ctx());
        // The value is expected in both result registers, as a bit pattern in the integer one and
        // as a number in the float one, so callers may read either.
        EXPECT_EQ(result_u32(ctx()), std::bit_cast<uint32_t>(c.value));
        EXPECT_EQ(float_result(ctx()), c.value);
    }
}

TEST_F(PlayLevelTest, OptionDefaultsWriteExactlyTheOptionsAndTheRink) {
    // Rows of the length table are 16 bytes, one per game style, with a 4-byte float per choice.
    // The planted 300 comes back as the period length, which shows that both indexes are used.
    plant_game_value(0x800A6FD0u + 16 + 4, 300.0f);  // game style 1, choice 1
    plant_halfword(game_options + 0x0E, 0x7777);     // the chosen level is not an option default
    // Taken after the planting, so the planted values don't count as writes of the routine.
    const auto before = snapshot();
    func_80070A8C(rdram(), ctx());
    EXPECT_EQ(read_u16(rdram(), game_options + 0x0E), 0x7777);
    EXPECT_EQ(get(rdram(), game_options, option::period_length), 300.0f);
    EXPECT_EQ(get(rdram(), tuning_record), 0x800A6780u);
    // Seven halfwords fill offsets 0x00 to 0x0C and stop just short of the chosen level at 0x0E.
    const std::vector<uint16_t> halves = {1, 3, 0, 1, 0, 3, 1};
    for (uint32_t k = 0; k < halves.size(); ++k) EXPECT_EQ(read_u16(rdram(), game_options + 2 * k), halves[k]) << k;
    EXPECT_EQ(get(rdram(), game_options, option::fights_option), 1);
    EXPECT_EQ(read_f32(rdram(), game_options + 0x34), 1.0f);
    EXPECT_EQ(get(rdram(), rink_geometry, rink::goal_line), 55.25f);
    // The write set: the option record and its tuning word, the rink record and the written rink
    // points, nothing else.
    for (const ByteRange& r : written_since(before)) {
        // A range has to lie inside one area from its first byte to its last, so a write that runs
        // over the end of an area fails too.
        const bool options = r.address >= 0x800EA040 && r.address + r.size <= game_options + 0x38;
        const bool rink = r.address >= rink_geometry && r.address + r.size <= rink_geometry + 0x24;
        const bool points = r.address >= rink_points.base && r.address + r.size <= rink_points.base + 72;
        EXPECT_TRUE(options || rink || points) << std::hex << r.address << " " << r.size;
    }
}

} // namespace
} // namespace brelk::test::play_level_test
