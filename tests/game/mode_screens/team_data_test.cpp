// Team assignment and team data on a planted league: the preparation before team selection,
// partners, the final assignment with its defaults and random teams, the team-by-name search,
// the control kind, jersey-number image names and the ladder's next opponent.
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "mode_screens/services.hpp"

extern "C" {
zirera_func_t func_80062CE0, func_80062DAC, func_80062E14, func_80062E70, func_8006BC00, func_800652FC, func_80065378,
    func_800650A0, func_80067BA0, func_800680E8;
}

namespace brelk::test::team_data_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

// Record sizes are in bytes and must match the game's layout, since user() and team() step through
// the tables with them. Team 1, for example, starts at 0x800E3670 + 13532 = 0x800E6B4C.
constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t match_state = 0x800C9A20;
constexpr uint32_t owned_name = 0x800B5498, first_name = 0x800B54A4, second_name = 0x800B54AC;
constexpr uint32_t text = 0x80300000, buffer = 0x80300100;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t team(uint32_t t) { return team_table + team_size * t; }

class TeamDataTest : public GameTest {
protected:
    // Plants a small league and two teams on which nothing has been chosen yet. The random source
    // is tied to the fakes, so tests can script the draws and count them.
    TeamDataTest() : random_(fakes_) {
        load_game_code();
        // 28 teams sorted by name: "T00" .. "T27"; ids 0-25 are the ordinary teams.
        std::vector<LeagueTeamData> teams;
        for (int i = 0; i < 28; ++i) {
            char name[8];
            // Two digits keep the order of the names equal to the order of the ids: T02 comes
            // before T10, as it would not without the leading zero.
            std::snprintf(name, sizeof name, "T%02d", i);
            teams.push_back({name, name, static_cast<uint8_t>(i % 5), static_cast<uint8_t>(i / 5), {}});
        }
        // The jersey numbers lie on both sides of the step from one digit to two, with a negative
        // one added.
        std::vector<PlayerProfileData> players = {{"Nine", 9}, {"Ten", 10}, {"Minus", -1}};
        plant_league(rdram(), league_address, league_block_bytes(teams, players));
        // The three names the game falls back on are those of ids 3, 7 and 11, so the id a team
        // ends up with shows which name was used.
        plant_game_data(first_name, {'T', '0', '3', 0});
        plant_game_data(second_name, {'T', '0', '7', 0});
        plant_game_data(owned_name, {'T', '1', '1', 0});
        // 0xFF reads as -1 in a signed byte and marks a value as unset. The bytes are the team id
        // (0x344A), the side (0x344B), the line (0x344C) and the owning user (0x3457), where -1
        // means the computer.
        for (uint32_t t = 0; t < 2; ++t) {
            plant_byte(team(t) + 0x344A, 0xFF);
            plant_byte(team(t) + 0x344B, 0xFF);
            plant_byte(team(t) + 0x344C, 0xFF);
            plant_byte(team(t) + 0x3457, 0xFF);
        }
        // 0 selects the ordinary assignment; the quick-start test plants 1.
        plant_byte(match_state + 0x24, 0);
    }
    // Arguments that are not given are passed as 0. The result register is read after every call,
    // so the value means something only for routines that return one.
    uint32_t run(zirera_func_t* f, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    int8_t team_byte(uint32_t t, uint32_t offset) const { return read_s8(rdram(), team(t) + offset); }
    // The base is read from the game's own pointer at the time of the check, so the expected
    // addresses follow wherever the team records lie.
    uint32_t teams_base() const { return read_u32(rdram(), 0x800E355C); }

    RandomSource random_;
};

// Users form the pairs 0 with 1 and 2 with 3, and any state other than 0 counts as playing. With
// owner 3 gone and user 2 in state 2, the team passes to user 2. With owner 2 gone and user 3
// absent it goes to the computer, although users 0 and 1 play, because they belong to the other
// pair.
TEST_F(TeamDataTest, PreparationClearsLineChoicesAndHandsALeftTeamToThePartnerOrTheComputer) {
    const struct {
        const char* name;
        int8_t owner;
        uint8_t states[4];
        int8_t expected;
    } cases[] = {
        {"an owner who plays keeps the team", 0, {1, 0, 0, 0}, 0},
        {"a left owner passes to the partner", 0, {0, 1, 0, 0}, 1},
        {"user 3 passes to user 2", 3, {0, 0, 2, 0}, 2},
        {"without a partner the team is the computer's", 2, {1, 1, 0, 0}, -1},
        {"a computer team stays one", -1, {1, 1, 1, 1}, -1},
    };
    for (const auto& c : cases) {
        // The line choices start at 1, so a byte the routine skipped would not read as the
        // expected -1.
        for (uint32_t k = 0; k < 10; ++k) plant_byte(0x800E3398 + k, 1);
        for (uint32_t u = 0; u < 4; ++u) plant_byte(user(u), c.states[u]);
        plant_byte(team(1) + 0x3457, static_cast<uint8_t>(c.owner));
        run(func_80062CE0);
        EXPECT_EQ(team_byte(1, 0x3457), c.expected) << c.name;
        for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(read_s8(rdram(), 0x800E3398 + k), -1) << c.name;
    }
}

TEST_F(TeamDataTest, PartnerIsTheOtherUserOfThePair) {
    // Bytes 0x345A and 0x345B of a team hold the two users of its pair.
    plant_byte(team(1) + 0x345A, 2);
    plant_byte(team(1) + 0x345B, 3);
    EXPECT_EQ(static_cast<int32_t>(run(func_80062DAC, 2, 1)), 3);
    EXPECT_EQ(static_cast<int32_t>(run(func_80062DAC, 3, 1)), 2);
    EXPECT_EQ(static_cast<int32_t>(run(func_80062DAC, 0, 1)), 2) << "a user outside the pair gets the first";
    // The second routine takes the address of a user record and returns one. It finds the team
    // through byte 3 of the record, so user 3 is put on team 1, whose pair is 2 and 3.
    plant_byte(user(3) + 0x03, 1);
    EXPECT_EQ(run(func_80062E14, user(3)), user(2));
}

TEST_F(TeamDataTest, FinalAssignmentFillsWhatTheSelectionLeftUnset) {
    run(func_80062E70);
    EXPECT_EQ(team_byte(0, 0x344A), 3) << "the first default name";
    EXPECT_EQ(team_byte(1, 0x344A), 7) << "the second default name when the first is taken";
    // A team record takes 82 bytes, so id 3 lies 246 bytes from the base and id 7 lies 574 bytes
    // from it.
    EXPECT_EQ(read_u32(rdram(), team(0) + 0x3464), teams_base() + 82 * 3);
    EXPECT_EQ(read_u32(rdram(), team(1) + 0x3464), teams_base() + 82 * 7);
    EXPECT_EQ(team_byte(0, 0x344B), 1);
    EXPECT_EQ(team_byte(1, 0x344B), 0);
    EXPECT_EQ(team_byte(0, 0x344C), 0);
    EXPECT_EQ(team_byte(1, 0x344C), 0);
    // Outside quick start the defaults must come from the names and use up no random numbers.
    EXPECT_EQ(random_.float_draws(), 0u);
}

// Only what is still unset gets filled in. Team 1 already has side 1, so team 0 receives the
// opposite side, 0. Team 0 holds id 5, which leaves T03 free for team 1.
TEST_F(TeamDataTest, AChosenTeamKeepsItsIdSideAndLineButGetsItsLineUpPointer) {
    plant_byte(team(0) + 0x344A, 5);
    plant_byte(team(0) + 0x344C, 2);
    plant_byte(team(1) + 0x344B, 1);
    // The pointer is cleared first, so the right address afterwards proves that it is written for
    // a chosen team too.
    plant_word(team(0) + 0x3464, 0);
    run(func_80062E70);
    EXPECT_EQ(team_byte(0, 0x344A), 5);
    EXPECT_EQ(read_u32(rdram(), team(0) + 0x3464), teams_base() + 82 * 5);
    EXPECT_EQ(team_byte(0, 0x344B), 0) << "the other team's side was set";
    EXPECT_EQ(team_byte(1, 0x344B), 1);
    EXPECT_EQ(team_byte(0, 0x344C), 2);
    EXPECT_EQ(team_byte(1, 0x344A), 3) << "the first name is free for team 1";
}

// Draws are cut down to whole ids: 4.9 and 4.2 both give 4, and nothing keeps the teams apart. A
// draw of exactly 26 would give an id beyond the ordinary teams and is held at 25. Owned teams
// both take T11 and draw nothing.
TEST_F(TeamDataTest, QuickStartDrawsComputerTeamsAndGivesOwnedTeamsTheirName) {
    const struct {
        const char* name;
        int8_t owners[2];
        std::vector<float> draws;
        int8_t expected[2];
    } cases[] = {
        {"two computer teams draw independently and may coincide", {-1, -1}, {4.9f, 4.2f}, {4, 4}},
        {"a draw at the limit stays below 26", {-1, -1}, {26.0f, 25.99f}, {25, 25}},
        {"an owned team takes the quick-start name without a comparison", {0, 2}, {}, {11, 11}},
    };
    for (const auto& c : cases) {
        plant_byte(match_state + 0x24, 1);
        for (uint32_t t = 0; t < 2; ++t) {
            // The id left by the previous case has to be unset again, because an id that is
            // already set would be kept.
            plant_byte(team(t) + 0x344A, 0xFF);
            plant_byte(team(t) + 0x3457, static_cast<uint8_t>(c.owners[t]));
        }
        random_.script_floats(c.draws);
        run(func_80062E70);
        EXPECT_EQ(team_byte(0, 0x344A), c.expected[0]) << c.name;
        EXPECT_EQ(team_byte(1, 0x344A), c.expected[1]) << c.name;
    }
    // The limit is 26 and not the 28 teams of the league, so the draw stays among ids 0 to 25.
    for (const auto& d : random_.draws()) EXPECT_FLOAT_EQ(d.limit, 26.0f);
}

TEST_F(TeamDataTest, ADefaultNameMissingFromTheLeagueTakesTheLowestFreeId) {
    // Neither name is in the league, so team 0 gets id 0. Team 1 gets id 1, as 0 is then taken.
    plant_game_data(first_name, {'N', 'O', 'N', 'E', 0});
    plant_game_data(second_name, {'N', 'O', 'N', 'E', 0});
    run(func_80062E70);
    EXPECT_EQ(team_byte(0, 0x344A), 0);
    EXPECT_EQ(team_byte(1, 0x344A), 1);
    EXPECT_EQ(read_u32(rdram(), team(1) + 0x3464), teams_base() + 82);
}

// The hits cover the first, a middle and the last record. Among the misses, T99 sorts after all
// names and A before them, so a search that relies on the order is tried beyond both ends.
TEST_F(TeamDataTest, TeamByNameFindsTheRecordOrGivesMinusOne) {
    const struct {
        std::string name;
        int32_t expected;
    } cases[] = {{"T00", 0}, {"T13", 13}, {"T27", 27}, {"", -1}, {"T99", -1}, {"A", -1}};
    for (const auto& c : cases) {
        plant_string(text, c.name);
        EXPECT_EQ(static_cast<int32_t>(run(func_8006BC00, text)), c.expected) << c.name;
    }
}

// One playing user of the pair is enough. With nobody playing the result is 0, even when the match
// kind is 3. Otherwise kind 3 gives 2 and the other kinds tried give 3. The second routine reduces
// this to 1 for any result but 0.
TEST_F(TeamDataTest, ControlKindDependsOnTheUsersAndTheLadder) {
    const struct {
        uint8_t first_state, second_state;
        int16_t kind;
        uint32_t expected;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 3}, {0, 2, 3, 2}, {0, 0, 3, 0}, {1, 1, 1, 3}};
    plant_byte(team(0) + 0x345A, 0);
    plant_byte(team(0) + 0x345B, 1);
    for (const auto& c : cases) {
        plant_byte(user(0), c.first_state);
        plant_byte(user(1), c.second_state);
        plant_halfword(match_state, static_cast<uint16_t>(c.kind));
        EXPECT_EQ(run(func_800652FC, team(0)), c.expected);
        EXPECT_EQ(run(func_80065378, team(0)), c.expected != 0 ? 1u : 0u);
    }
}

TEST_F(TeamDataTest, JerseyImageNamesUseTheOneOrTwoDigitForm) {
    // Each form has its own format and its own prefix, so the output shows which was chosen:
    // profile 0 with number 9 gives oneBRK9, profile 1 with number 10 gives twoBRK10. The number
    // -1 is below 10 and takes the one-digit form.
    plant_game_data(0x800B51B4, {'%', 's', '%', 's', '%', 'd', 0});
    plant_game_data(0x800B51C0, {'o', 'n', 'e', 0});
    plant_game_data(0x800B51C4, {'%', 's', '%', 's', '%', 'd', 0});
    plant_game_data(0x800B51CC, {'t', 'w', 'o', 0});
    plant_string(text, "BRK");
    const struct {
        uint32_t profile;
        const char* expected;
    } cases[] = {{0, "oneBRK9"}, {1, "twoBRK10"}, {2, "oneBRK-1"}};
    for (const auto& c : cases) {
        run(func_800650A0, buffer, text, c.profile);
        EXPECT_EQ(read_string(buffer), c.expected);
    }
}

TEST_F(TeamDataTest, LadderOpponentCountsFromTheEndOfTheStagesDivision) {
    constexpr uint32_t block = 0x80301000;
    // Bytes 0x29 and 0x2A of the block pick row 1 and column 2 of a table with five entries a row.
    // The entry planted there names division 3.
    plant_game_data(0x800B5620 + 5 * 1 + 2, {3});
    plant_byte(block + 0x29, 1);
    plant_byte(block + 0x2A, 2);
    plant_byte(0x800E3564 + 3, 4);
    // Each division lists up to seven team ids. Division 3 gets 10 to 13 and its count of 4, with
    // 0xFF in the unused places.
    for (uint32_t p = 0; p < 7; ++p) plant_byte(0x800E3570 + 7 * 3 + p, static_cast<uint8_t>(p < 4 ? 10 + p : 0xFF));
    const uint8_t expected[4] = {13, 12, 11, 10};
    // The opponent is the entry at count - 1 - beaten: with none beaten that is entry 3, id 13,
    // and with three beaten entry 0, id 10.
    for (uint32_t beaten = 0; beaten < 4; ++beaten) {
        plant_byte(block + 0x2B, static_cast<uint8_t>(beaten));
        run(func_80067BA0, block);
        EXPECT_EQ(read_u8(rdram(), block + 0x2C), expected[beaten]) << beaten;
    }
}

TEST_F(TeamDataTest, TheUncalledRoutineKeepsItsArgumentsInItsHomeSlots) {
    // In the MIPS calling convention the caller reserves stack space for the register arguments,
    // starting at the stack pointer. The pointer is read before the call, and the three arguments
    // must then lie at offsets 0, 4 and 8 from it.
    const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    run(func_800680E8, 7, 8, 9);
    EXPECT_EQ(read_u32(rdram(), sp), 7u);
    EXPECT_EQ(read_u32(rdram(), sp + 4), 8u);
    EXPECT_EQ(read_u32(rdram(), sp + 8), 9u);
}

} // namespace
} // namespace brelk::test::team_data_test
