// Text centring and the league data on the fixture: the centring rule, the start-up load of the
// league block through the kernel's LZSS decoder with its division tables, the reload that
// undoes edits, and the team-by-name compare.
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
zirera_func_t func_80068100, func_80068128, func_8006BBE0, func_8006BC80, func_8006BE20;
}

namespace brelk::test::league_data_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

// Both faked heap calls return this address, so the loader puts the league block exactly here and
// the tests can state its pointers as offsets from it.
constexpr uint32_t heap_bottom = 0x80250000;
constexpr uint32_t text = 0x80300000;

class LeagueDataTest : public GameTest {
protected:
    LeagueDataTest() : text_(fakes_, rdram()), stream_(fakes_, rom_) {
        fakes_.fake_returning(kernel::get_asset_heap_bottom, heap_bottom);
        fakes_.fake_returning(kernel::allocate_asset_memory, heap_bottom);
    }

    // Plants the league stream in the ROM and loads it through the kernel's decoder.
    void load(const std::vector<uint8_t>& block) {
        load_game_code();
        plant_rom(league_rom_offset, literal_stream(block));
        func_8006BC80(rdram(), ctx());
    }

    std::vector<uint8_t> guest(uint32_t address, std::size_t size) const {
        std::vector<uint8_t> out;
        // Reading through read_u8 gives the bytes in guest address order, so the result compares
        // directly with the vector that league_block_bytes built.
        for (std::size_t i = 0; i < size; ++i) out.push_back(read_u8(rdram(), address + static_cast<uint32_t>(i)));
        return out;
    }
    uint8_t count_of(uint32_t division) const { return read_u8(rdram(), division_team_counts.at(division)); }
    uint8_t place(uint32_t division, uint32_t p) const { return read_u8(rdram(), division_places.at(division) + p); }

    TextRecorder text_;
    RomStreamFakes stream_;
};

// The results follow from a centred x of (320 - width) / 2, cut toward zero, with the width
// reported as 320 minus twice that. Width 7 gives 156 and so 8, 321 gives 0 and so 320, and 331
// gives -5 and so 330. The start is the column minus half the reported width: 36 - 4 = 32, and 100
// - 165 = -65.
TEST_F(LeagueDataTest, CentringUsesTwiceTheCentredXOfTheTextCode) {
    const struct {
        const char* name;
        int32_t width;
        int32_t column;
        int32_t expected_width;
        int32_t expected_x;
    } cases[] = {
        {"an empty string is 0 wide and starts at its column", 0, 100, 0, 100},
        {"an odd width is rounded up to even", 7, 36, 8, 32},
        {"an even width is kept", 40, 160, 40, 140},
        {"a string one pixel wider than the screen measures 320", 321, 200, 320, 40},
        {"a string wider than the screen rounds its negative centre toward zero", 331, 100, 330, -65},
    };
    plant_string(text, "TEAM");
    for (const auto& c : cases) {
        text_.set_width("TEAM", c.width);
        set_arg(ctx(), 0, text);
        func_80068100(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), c.expected_width) << c.name;
        // Argument 0 is set again because a called function is free to change its argument
        // registers.
        set_arg(ctx(), 0, text);
        set_arg(ctx(), 1, static_cast<uint32_t>(c.column));
        func_80068128(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), c.expected_x) << c.name;
    }
}

// Alpha and Charlie share division 0 and Bravo is in division 4, so the counts should be 2, 0, 0,
// 0, 1. A place holds the team's index in the block: Charlie, index 2, has place 0 of division 0.
TEST_F(LeagueDataTest, StartUpLoadPointsTheLeagueGlobalsIntoTheBlockAndFillsTheDivisionTables) {
    std::vector<LeagueTeamData> teams = {{"Alpha", "ALP", 0, 2, {}}, {"Bravo", "BRA", 4, 6, {}}, {"Charlie", "CHA", 0, 0, {}}};
    std::vector<PlayerProfileData> players = {{"One", 11}, {"Two", 22}};
    const auto block = league_block_bytes(teams, players, 0x1234);
    load(block);

    EXPECT_EQ(get(rdram(), league_block), heap_bottom);
    EXPECT_EQ(get(rdram(), league_team_count), 3);
    EXPECT_EQ(get(rdram(), league_header_word), 0x1234);
    EXPECT_EQ(get(rdram(), league_teams), heap_bottom + 8);
    // The block is an 8-byte header, then team records of 82 bytes, then the player profiles,
    // which here start at offset 8 + 246 = 254.
    EXPECT_EQ(get(rdram(), player_profiles), heap_bottom + 8 + 3 * 82);
    EXPECT_EQ(guest(heap_bottom, block.size()), block);
    const auto allocations = fakes_.calls_to(kernel::allocate_asset_memory);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].a0, block.size());
    EXPECT_EQ(allocations[0].a1, 0u);
    EXPECT_EQ(allocations[0].a2, 0u);

    EXPECT_EQ((std::vector<uint8_t>{count_of(0), count_of(1), count_of(2), count_of(3), count_of(4)}),
              (std::vector<uint8_t>{2, 0, 0, 0, 1}));
    EXPECT_EQ(place(0, 0), 2);
    EXPECT_EQ(place(0, 2), 0);
    EXPECT_EQ(place(4, 6), 1);
    EXPECT_EQ(place(0, 1), no_team);
    EXPECT_EQ(place(3, 3), no_team);
    EXPECT_EQ(read_s16(rdram(), trade_team_ids.at(0)), -1);
    EXPECT_EQ(read_s16(rdram(), trade_team_ids.at(1)), -1);
}

TEST_F(LeagueDataTest, AnEmptyLeagueLeavesEveryCountZeroAndEveryPlaceFree) {
    load(league_block_bytes({}, {{"Lone", 9}}));
    // With no team records the profiles start right behind the header, so both pointers are equal.
    EXPECT_EQ(get(rdram(), player_profiles), get(rdram(), league_teams));
    for (uint32_t d = 0; d < division_count; ++d) {
        EXPECT_EQ(count_of(d), 0) << d;
        for (uint32_t p = 0; p < places_per_division; ++p) EXPECT_EQ(place(d, p), no_team) << d << " " << p;
    }
}

TEST_F(LeagueDataTest, TwoTeamsOnOnePlaceLeaveItToTheLaterAndCountBoth) {
    // Teams are entered in block order, so the last of the three, index 2, keeps the place, while
    // all three are counted in division 1.
    load(league_block_bytes({{"A", "A", 1, 3, {}}, {"B", "B", 1, 3, {}}, {"C", "C", 1, 3, {}}}, {}));
    EXPECT_EQ(count_of(1), 3);
    EXPECT_EQ(place(1, 3), 2);
}

TEST_F(LeagueDataTest, ATeamOutsideTheDivisionTablesIsLeftOutOfThemAndLoggedOnce) {
    // Division 5 would write just past the places, 255 far beyond them, place 7 into the next
    // division's row.
    const auto block = league_block_bytes(
        {{"A", "A", 0, 0, {}}, {"B", "B", 5, 0, {}}, {"C", "C", 2, 7, {}}, {"D", "D", 255, 255, {}}, {"E", "E", 4, 6, {}}},
        {{"P", 1}});
    // The fake writes the decoded block straight to the destination in argument 1 and returns its
    // size, so the ranges compared below hold just the loader's own writes and the block.
    fakes_.fake(kernel::decompress_rom, [&block](uint8_t* rdram, zirera_context* c) {
        for (std::size_t i = 0; i < block.size(); ++i) write_u8(rdram, arg_u32(c, 1) + static_cast<uint32_t>(i), block[i]);
        set_result(c, static_cast<uint32_t>(block.size()));
    });
    // Filling with 0xAA before the snapshot makes a written 0, -1 or team index show up as a
    // change; memory that already held the written value would be missing from the ranges.
    fill_bytes(rdram(), 0x800E3554, 0xAA, 0x200);
    fill_bytes(rdram(), heap_bottom, 0xAA, static_cast<uint32_t>(block.size()));
    const auto before = snapshot();
    testing::internal::CaptureStderr();
    func_8006BC80(rdram(), ctx());
    const std::string log = testing::internal::GetCapturedStderr();

    // The second range is the place table, 5 divisions of 7 bytes. It ends at 0x800E3592, so the
    // byte at 0x800E3593, where division 5, place 0 would land, is shown to be untouched.
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{0x800E3554, 21},
                                                             {0x800E3570, 35},
                                                             {0x800E3594, 8},
                                                             {heap_bottom, static_cast<uint32_t>(block.size())}}));
    EXPECT_EQ((std::vector<uint8_t>{count_of(0), count_of(1), count_of(2), count_of(3), count_of(4)}),
              (std::vector<uint8_t>{1, 0, 0, 0, 1}));
    EXPECT_EQ(place(0, 0), 0);
    EXPECT_EQ(place(3, 0), no_team);  // where division 2, place 7 would have landed
    EXPECT_EQ(place(4, 6), 4);
    // Teams 1, 2 and 3 are all left out, but the message appears for the first of them alone.
    EXPECT_EQ(log, "League team 1 names division 5, place 0 outside the division tables; it is left out of them\n");
}

TEST_F(LeagueDataTest, ReloadPutsTheRomContentsBackAndClearsTheTradeSelection) {
    const auto block = league_block_bytes({{"Alpha", "ALP", 0, 0, {3, 4}}, {"Bravo", "BRA", 1, 0, {5, 6}}},
                                          {{"One", 11}, {"Two", 22}, {"Three", 33}});
    load(block);
    const uint32_t profiles = get(rdram(), player_profiles);
    write_u8(rdram(), profiles + 40 + 0x16, 99);                       // a traded jersey number
    plant_string(get(rdram(), league_teams), "Edited");                 // an edited team name
    for (uint32_t side = 0; side < 2; ++side) {
        // None of the planted values is -1, so a -1 read after the reload must have been written
        // by it.
        write_u16(rdram(), trade_team_ids.at(side), static_cast<uint16_t>(side + 3));
        for (uint32_t row = 0; row < trade_rows_per_team; ++row) {
            write_u16(rdram(), trade_players.at(side) + 2 * row, static_cast<uint16_t>(row));
            write_u8(rdram(), trade_source_teams.at(side) + row, static_cast<uint8_t>(row));
        }
    }
    // These halfwords lie right behind the last range of globals that the start-up load writes
    // (0x800E3594 plus 8), and the reload has to leave them alone.
    plant_halfword(0x800E359C, 0x5A5A);
    plant_halfword(0x800E359E, 0xA5A5);
    write_u8(rdram(), division_places.at(0) + 5, 7);  // not rebuilt by the reload

    func_8006BE20(rdram(), ctx());

    EXPECT_EQ(guest(heap_bottom, block.size()), block);
    for (uint32_t side = 0; side < 2; ++side) {
        EXPECT_EQ(read_s16(rdram(), trade_team_ids.at(side)), -1);
        for (uint32_t row = 0; row < trade_rows_per_team; ++row) {
            EXPECT_EQ(read_s16(rdram(), trade_players.at(side) + 2 * row), -1) << side << " " << row;
            EXPECT_EQ(read_s8(rdram(), trade_source_teams.at(side) + row), -1) << side << " " << row;
        }
    }
    EXPECT_EQ(read_u16(rdram(), 0x800E359C), 0x5A5A);
    EXPECT_EQ(read_u16(rdram(), 0x800E359E), 0xA5A5);
    EXPECT_EQ(place(0, 5), 7);
    // The one allocation comes from load(), so the reload decodes into the block already held and
    // its addresses do not move.
    EXPECT_EQ(fakes_.calls_to(kernel::allocate_asset_memory).size(), 1u);
}

TEST_F(LeagueDataTest, TeamCompareIsTheBoundedCompareOverThirtyTwoCharacters) {
    load_game_code();
    const uint32_t key = 0x80300100, record = 0x80300200;
    // The long names agree in their first 32 characters and differ in the 33rd, so a compare that
    // read further would not return 0.
    const std::string long_name(32, 'N');
    const struct {
        const char* name;
        std::string key, record;
        int sign;
    } cases[] = {
        {"equal names", "Alpha", "Alpha", 0},
        {"a key before the name", "Alpha", "Bravo", -1},
        {"a key after the name", "Bravo", "Alpha", 1},
        {"names equal over 32 characters", long_name + "X", long_name + "Y", 0},
    };
    for (const auto& c : cases) {
        plant_string(key, c.key);
        plant_string(record, c.record);
        set_arg(ctx(), 0, key);
        set_arg(ctx(), 1, record);
        func_8006BBE0(rdram(), ctx());
        const int32_t v = result_s32(ctx());
        EXPECT_EQ((v > 0) - (v < 0), c.sign) << c.name;
    }
}

} // namespace
} // namespace brelk::test::league_data_test
