// Team and player records: what the initialisation keeps and sets, the team reset, the clears
// with and without the owners, and the series reset.
#include <cstdint>
#include <map>
#include <vector>

#include "game_fixture.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Runs the routines that initialise, reset and clear team and player records and checks the
// resulting guest memory, partly field by field and partly byte by byte. A test first plants
// values the routine should change or keep, takes a snapshot where stray writes matter, calls the
// routine through the fixture's helper and then reads the records back. The expected bytes of an
// initialised player record are built in one place and adjusted by the tests that share them.
// Planting has to come before the snapshot, or the planted bytes would count as the routine's own
// writes.
zirera_func_t func_8006EA08, func_8006EA18, func_8006EB8C, func_8006ECB4, func_8006ECC4, func_8006ED30, func_8006EE10,
    func_8006EEEC;
}

namespace brelk::test::records_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

class RecordsTest : public GameTest {
protected:
    RecordsTest() { load_game_code(); }

    // Arguments left out are passed as 0, so a routine never sees a value that an earlier call
    // left in the argument registers.
    void run(zirera_func_t* routine, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        routine(rdram(), ctx());
    }
    void fill(uint32_t address, uint32_t size, uint8_t value) {
        for (uint32_t i = 0; i < size; ++i) plant_byte(address + i, value);
    }
    // The bytes the initialisation leaves nonzero in a record whose kept fields are all 0, by
    // guest byte address relative to the record.
    static std::map<uint32_t, uint8_t> initialised_bytes(int8_t team, int8_t slot) {
        std::map<uint32_t, uint8_t> bytes;
        auto word = [&](uint32_t offset, uint32_t v) {
            // Guest words are big-endian, so the highest byte goes first: 0xC2C80000 at 0x150
            // gives C2 at 0x150 and C8 at 0x151, and the word 1 at 0x154 ends up as a single 1 at
            // 0x157.
            for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        for (uint32_t offset : {0x5Cu, 0x60u, 0x64u, 0x68u}) word(offset, 0xFFFFFFFFu);
        for (uint32_t offset : {0x150u, 0x15Cu, 0x160u}) word(offset, 0xC2C80000u);  // -100.0
        word(0x154, 1);
        word(0x29C, 0x3F800000u);  // 1.0
        word(0x2A0, 0x40000000u);  // 2.0
        bytes[0x2A6] = static_cast<uint8_t>(team);
        bytes[0x2A7] = static_cast<uint8_t>(slot);
        // This byte holds the opposite team's number: 1 for team 0 and 0 for team 1.
        bytes[0x2A8] = team == 0 ? 1 : 0;
        bytes[0x2A9] = 0xFF;
        bytes[0x2AD] = 0xFF;
        bytes[0x2B9] = 1;
        bytes[0x8A0] = 0xFF;
        bytes[0x8A1] = 0xFF;
        // An offset missing from the map means 0, so zero entries are dropped; for team 0 and slot
        // 0 the bytes at 0x2A6 and 0x2A7 disappear this way.
        std::erase_if(bytes, [](const auto& entry) { return entry.second == 0; });
        return bytes;
    }
    // Compares the whole record, so a byte nobody thought of also fails. The ASSERT leaves only
    // this helper at the first mismatch; the calling test goes on with its next statement.
    void expect_record(uint32_t p, const std::map<uint32_t, uint8_t>& expected) {
        for (uint32_t offset = 0; offset < player_record_size; ++offset) {
            const auto found = expected.find(offset);
            const uint8_t want = found == expected.end() ? 0 : found->second;
            ASSERT_EQ(read_u8(rdram(), p + offset), want) << "at +0x" << std::hex << offset;
        }
    }
};

TEST_F(RecordsTest, InitialisationWritesOnlyItsFieldsAndKeepsIdentityAndStatistics) {
    const uint32_t p = player_at(1, 3);
    // The filler is neither 0 nor a value the initialisation sets, so a kept byte, a cleared byte
    // and a set byte can be told apart.
    fill(p, player_record_size, 0xA5);
    // Kept: both statistics blocks (the game block's first three halves are cleared), the play
    // level, the fight meter, the position and both lines.
    std::map<uint32_t, uint8_t> expected = initialised_bytes(1, 3);
    // 0x284 to 0x28B survive whole. The six bytes from 0x28C to 0x291 are not listed and must
    // therefore read 0, while 0x292 and 0x293 after them are kept.
    for (uint32_t offset = 0x284; offset < 0x28C; ++offset) expected[offset] = 0xA5;
    expected[0x292] = expected[0x293] = 0xA5;
    for (uint32_t offset : {0x89Cu, 0x89Du, 0x89Eu, 0x89Fu, 0x2B0u, 0x2B1u, 0x2B2u, 0x2B3u, 0x2AAu, 0x2ABu, 0x2ACu})
        expected[offset] = 0xA5;
    const auto before = snapshot();
    run(func_8006EA18, p, 1, 3);
    expect_record(p, expected);
    // The record comparison cannot see a write to a neighbouring record, so every changed range
    // must also lie inside this one; a range may end exactly at the record's end.
    for (const ByteRange& range : written_since(before)) {
        EXPECT_GE(range.address, p);
        EXPECT_LE(range.address + range.size, p + player_record_size);
    }
}

TEST_F(RecordsTest, StatisticsClearsTouchOnlyTheirThreeHalves) {
    const struct {
        zirera_func_t* routine;
        uint32_t block;
    } cases[] = {{func_8006EA08, player::game_statistics}, {func_8006ECB4, player::series_statistics}};
    const uint32_t p = player_at(0, 1);
    for (const auto& c : cases) {
        // Refilled for each case over 0x280 to 0x297, so a clear that runs past its own six bytes
        // changes a 0x77 and shows up in the written ranges.
        fill(p + 0x280, 0x18, 0x77);
        const auto before = snapshot();
        run(c.routine, p);
        // Exactly one range of 6 bytes, three halves of 2 bytes each; a further range or a longer
        // one fails.
        EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{p + c.block, 6}}));
    }
}

TEST_F(RecordsTest, TeamResetSetsNetsUsersAndCountersOfBothTeams) {
    // The team record's fields by their offsets: this test pins the layout the reset writes.
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t team_record = team_table.at(t);
        plant_word(team_record + 0x34CC, 4);        // puck player's slot
        plant_byte(team_record + 0x3450, 1);        // goal flag
        plant_byte(team_record + 0x3455, 2);        // users placed
        plant_byte(team_record + 0x344D, 6);        // players in play
        plant_halfword(team_record + 0x3444, 9);
        plant_float(team_record + 0x343C, 3.5f);
        plant_halfword(team_record + 0x3440, 4);    // score
        plant_byte(team_record + 0x3457, 2);        // owning user
        plant_byte(player_at(t, 2) + 0x2B4, control_computer);
    }
    plant_word(0x800EA028, 7);  // the word right after the team table
    run(func_8006EB8C, 0x1234);
    for (uint32_t t = 0; t < 2; ++t) {
        // The records are planted through the table but read at literal addresses, which pins its
        // base and stride: 0x800E3670 + 2 x 0x34DC = 0x800EA028, the word planted just before the
        // call.
        const uint32_t team_record = 0x800E3670 + 0x34DC * t;
        EXPECT_EQ(read_u32(rdram(), team_record + 0x3438), t == 0 ? 0x800E1040u : 0x800E10B0u);
        // Two user numbers per team: 0 and 1 for team 0, 2 and 3 for team 1.
        EXPECT_EQ(read_s8(rdram(), team_record + 0x345A), static_cast<int8_t>(2 * t));
        EXPECT_EQ(read_s8(rdram(), team_record + 0x345B), static_cast<int8_t>(2 * t + 1));
        // Slots count from 0, so an empty choice has to be -1; a 0 here would name the first
        // player.
        EXPECT_EQ(read_s32(rdram(), team_record + 0x34CC), -1);
        EXPECT_EQ(read_u8(rdram(), team_record + 0x3450), 0);
        EXPECT_EQ(read_u8(rdram(), team_record + 0x3455), 0);
        EXPECT_EQ(read_u8(rdram(), team_record + 0x344D), 0);
        EXPECT_EQ(read_s16(rdram(), team_record + 0x3444), 0);
        EXPECT_EQ(read_f32(rdram(), team_record + 0x343C), 0.0f);
        EXPECT_EQ(read_s16(rdram(), team_record + 0x3440), 4) << "the score is the series reset's";
        EXPECT_EQ(read_s8(rdram(), team_record + 0x3457), 2);
        for (uint32_t s = 0; s < 6; ++s) {
            // The six player records open the team record: 6 x 0x8B4 = 0x3438, the offset of the
            // first team field checked above.
            const uint32_t p = team_record + 0x8B4 * s;
            EXPECT_EQ(read_s8(rdram(), p + 0x2A8), t == 0 ? 1 : 0);
            EXPECT_EQ(read_s8(rdram(), p + 0x2A6), static_cast<int8_t>(t));
            EXPECT_EQ(read_s8(rdram(), p + 0x2A7), static_cast<int8_t>(s));
            // Only slot 2 was planted with computer control, so that slot is the one that proves
            // the reset writes this byte.
            EXPECT_EQ(read_u8(rdram(), p + 0x2B4), control_none);
            EXPECT_EQ(read_s8(rdram(), p + 0x2A9), -1);
        }
    }
    // The reset also zeroes the word behind the second team record, which held 7 before the call.
    EXPECT_EQ(read_u32(rdram(), 0x800EA028), 0u);
}

TEST_F(RecordsTest, RecordClearForgetsEverythingAndMarksThePlayerUnassigned) {
    const uint32_t p = player_at(0, 5);
    fill(p, player_record_size, 0x5A);
    run(func_8006ECC4, p, 0, 5);
    std::map<uint32_t, uint8_t> expected = initialised_bytes(0, 5);
    // The initialisation keeps these three bytes, but the clear sets them to -1. Everything else
    // matches an initialised record whose kept fields were 0.
    expected[0x2AA] = expected[0x2AB] = expected[0x2AC] = 0xFF;
    expect_record(p, expected);
}

TEST_F(RecordsTest, TableClearsKeepOrDropTheOwners) {
    const struct {
        zirera_func_t* routine;
        int8_t owner_after;
        int16_t goal_run_after;
    } cases[] = {{func_8006ED30, 3, 0}, {func_8006EE10, -1, 0}};
    for (const auto& c : cases) {
        for (uint32_t t = 0; t < 2; ++t) {
            // Fills only the team's own fields behind the six player records. It has to run before
            // the owner is set, because the owner byte lies inside the filled range and would be
            // overwritten. 0x3C is neither 0 nor -1, so both expected results need a real write.
            fill(team_table.at(t) + 0x3438, team_record_size - 0x3438, 0x3C);
            set(rdram(), team_table.at(t), team::owner, 3);
            set(rdram(), player_at(t, 0), player::play_level, 5);
        }
        run(c.routine);
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t team_record = team_table.at(t);
            EXPECT_EQ(get(rdram(), team_record, team::owner), c.owner_after);
            EXPECT_EQ(get(rdram(), team_record, team::team_id), -1);
            EXPECT_EQ(get(rdram(), team_record, team::byte_344b), -1);
            EXPECT_EQ(get(rdram(), team_record, team::default_line), -1);
            EXPECT_EQ(get(rdram(), team_record, team::byte_3454), -1);
            EXPECT_EQ(get(rdram(), team_record, team::goal_run), c.goal_run_after);
            EXPECT_EQ(get(rdram(), team_record, team::team_data), default_team_data);
            EXPECT_EQ(get(rdram(), team_record, team::score), 0);
            EXPECT_EQ(get(rdram(), team_record, team::net), goal_nets.at(t));
            EXPECT_EQ(get(rdram(), player_at(t, 0), player::play_level), 0);
            EXPECT_EQ(get(rdram(), player_at(t, 0), player::line), -1);
        }
    }
}

TEST_F(RecordsTest, SeriesResetClearsSeriesButTheGameStatisticsComeFromTheTeamReset) {
    // The fake has to be in place before the routine runs, so that the calls are recorded for the
    // checks at the end.
    fakes_.fake(simulation::halve_user_counters);
    for (uint32_t t = 0; t < 2; ++t) {
        set(rdram(), team_table.at(t), team::score, 3);
        set(rdram(), team_table.at(t), team::fights_started, 2);
        set(rdram(), team_table.at(t), team::half_3448, 2);
        set(rdram(), team_table.at(t), team::shot_counter, 8);
        set(rdram(), team_table.at(t), team::goal_run, -2);
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            set(rdram(), p, player::series_goals, 4);
            set(rdram(), p, player::game_goals, 2);
            set(rdram(), p, player::fight_meter, 40.0f);
            set(rdram(), p, player::play_level, 6);
            set(rdram(), p, player::position, 2);
        }
    }
    for (uint32_t u = 0; u < 4; ++u) set(rdram(), simulation::user_table.at(u), simulation::user_record::fight_meter, 60.0f);
    run(func_8006EEEC);
    for (uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(get(rdram(), team_table.at(t), team::score), 0);
        EXPECT_EQ(get(rdram(), team_table.at(t), team::fights_started), 0);
        EXPECT_EQ(get(rdram(), team_table.at(t), team::half_3448), 0);
        EXPECT_EQ(get(rdram(), team_table.at(t), team::shot_counter), 0);
        EXPECT_EQ(get(rdram(), team_table.at(t), team::goal_run), 0);
        EXPECT_EQ(get(rdram(), team_table.at(t), team::byte_3454), -1);
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            EXPECT_EQ(get(rdram(), p, player::series_goals), 0);
            EXPECT_EQ(get(rdram(), p, player::game_goals), 0);
            EXPECT_EQ(get(rdram(), p, player::fight_meter), 0.0f);
            // The initialisation keeps the play level and the fight meter, so these zeros need a
            // clear beyond it; the position set to 2 above must still come through unchanged.
            EXPECT_EQ(get(rdram(), p, player::play_level), 0);
            EXPECT_EQ(get(rdram(), p, player::position), 2);
        }
    }
    const auto cleared = fakes_.calls_to(simulation::halve_user_counters);
    // An ASSERT, because the loop below indexes the recorded calls and would read past the end if
    // there were fewer than four.
    ASSERT_EQ(cleared.size(), 4u);
    for (uint32_t u = 0; u < 4; ++u) {
        // The order counts too: call u must be for user u.
        EXPECT_EQ(cleared[u].a0, simulation::user_table.at(u));
        EXPECT_EQ(get(rdram(), simulation::user_table.at(u), simulation::user_record::fight_meter), 0.0f);
    }
}

} // namespace
} // namespace brelk::test::records_test
