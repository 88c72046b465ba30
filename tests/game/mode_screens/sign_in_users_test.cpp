// Sign-in bookkeeping on the kernel's real pak routines: claimed entries, port ranks, the pair
// records of a team's two users and the reset when the sign-in screen is skipped.
#include <cstdint>
#include <string>

#include "game_fixture.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// Calls four sign-in helpers directly, without a frame loop, and checks their results and the
// records they change. They tell whether a pak entry is claimed, rank a port among those with a
// pak, link the pair records of a team's two users, and reset the links. What ties them together
// is the user record, with the port at +0x08, the name at +0x09 and the entry address at +0x18.
// The fixture does not reset the users, so a test plants the ones it relies on.
zirera_func_t func_80048390, func_80048428, func_80048E70, func_80049A14;
}

namespace brelk::test::sign_in_users_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t team(uint32_t t) { return team_table + team_size * t; }

class SignInUsersTest : public GameTest {
protected:
    SignInUsersTest() : images_(rdram()) {
        load_game_code();
        for (uint32_t p = 0; p < 4; ++p) images_.clear(p);
        plant_byte(0x800C6230, 0);
    }
    // Sets both arguments and reads the result register whatever the function takes or returns; a
    // caller without use for the result drops it.
    uint32_t run(zirera_func_t* f, uint32_t a0 = 0, uint32_t a1 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    void set_user(uint32_t u, uint8_t state, int8_t slot, const std::string& name, uint32_t entry = 0) {
        plant_byte(user(u), state);
        // Slot -1 is stored as 0xFF and means no pak.
        plant_byte(user(u) + 0x08, static_cast<uint8_t>(slot));
        plant_string(user(u) + 0x09, name);
        plant_word(user(u) + 0x18, entry);
    }
    uint32_t first_pair(uint32_t t) const { return read_u32(rdram(), team(t) + 0x346C); }
    uint32_t second_pair(uint32_t t) const { return read_u32(rdram(), team(t) + 0x3470); }

    PakImages images_;
};

TEST_F(SignInUsersTest, AnEntryIsClaimedOnlyByARecordWithItsPortAndAddress) {
    const uint32_t entry = PakImages::user_entry(1, 2);
    set_user(0, 1, 1, "ABC", PakImages::user_entry(1, 3));
    set_user(1, 0, 2, "", entry);  // another port's slot with the same pointer
    set_user(2, 0, -1, "", 0);
    // User 3 is inactive and yet the one holder of entry 2 on port 1, so the state plays no part
    // in a claim.
    set_user(3, 0, 1, "XYZ", entry);
    const struct {
        int32_t port, entry;
        uint32_t expected;
    } cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 0}, {2, 2, 0}, {-1, 2, 0}};
    // Port 2 with entry 2 is free because user 1 has that port but an address on port 1. Port -1
    // is free although user 2 has slot -1, since his address is 0.
    for (const auto& c : cases) {
        EXPECT_EQ(run(func_80048E70, static_cast<uint32_t>(c.port), static_cast<uint32_t>(c.entry)), c.expected)
            << c.port << " " << c.entry;
    }
}

TEST_F(SignInUsersTest, PortRankCountsThePortsWithAPak) {
    images_.set_present(1);
    images_.set_present(3);
    const struct {
        int32_t port, expected;
    } cases[] = {{-1, -1}, {1, 0}, {3, 1}, {0, -2}, {2, -2}};
    // With paks in ports 1 and 3 the rank is the number of paks in lower ports: 0 for port 1, 1
    // for port 3. Port -1 comes back as -1, and a port without a pak gives -2.
    for (const auto& c : cases) EXPECT_EQ(static_cast<int32_t>(run(func_80049A14, static_cast<uint32_t>(c.port))), c.expected) << c.port;
}

TEST_F(SignInUsersTest, PairRecordsFollowTheSortedNamesAndTheUsersPaks) {
    // The records in memory are 16 bytes apart: pair 0 at 0x800CB7F0, pair 1 here.
    const uint32_t ram1 = 0x800CB800;
    const struct {
        const char* name;
        uint32_t pair;
        uint8_t state_a, state_b;
        int8_t slot_a, slot_b;
        const char *name_a, *name_b;
        uint32_t expected_first, expected_second;
        // Null where no record is expected, so that the loop reads no names at address 0.
        const char *first_name, *second_name;  // names of the first record
    } cases[] = {
        {"the name that sorts first goes first", 0, 1, 1, 0, -1, "ZED", "ABE", PakImages::pair_record(0, 0), 0, "ABE", "ZED"},
        {"both on one pak set only the first record", 1, 1, 1, 2, 2, "AAA", "BBB", PakImages::pair_record(2, 0), 0, "AAA", "BBB"},
        {"two paks set both records", 0, 1, 1, 0, 3, "AAA", "BBB", PakImages::pair_record(0, 0), PakImages::pair_record(3, 0), "AAA", "BBB"},
        {"a guest goes second and the pair takes the named user's pak", 0, 1, 1, -1, 2, "", "KIM",
         PakImages::pair_record(2, 0), 0, "KIM", ""},
        {"no pak takes the pair's record in memory", 1, 1, 1, -1, -1, "BOB", "AL", ram1, 0, "AL", "BOB"},
        {"an inactive user links nothing", 0, 1, 0, 0, 0, "AAA", "BBB", 0, 0, nullptr, nullptr},
        {"two guests link nothing", 0, 1, 1, 0, 0, "", "", 0, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Records written in the case before would otherwise stay on the paks.
        for (uint32_t p = 0; p < 4; ++p) images_.clear(p);
        // Old values in both links mean that an expected 0 has to be written by the function.
        plant_word(team(c.pair) + 0x346C, 0xDEAD);
        plant_word(team(c.pair) + 0x3470, 0xBEEF);
        // Pair 1 is made of users 2 and 3.
        set_user(2 * c.pair, c.state_a, c.slot_a, c.name_a);
        set_user(2 * c.pair + 1, c.state_b, c.slot_b, c.name_b);
        // In the first case ABE sorts before ZED but has no pak, so the record lies on ZED's pak 0
        // with ABE in front: sorting and choice of pak are separate.
        run(func_80048428, c.pair);
        EXPECT_EQ(first_pair(c.pair), c.expected_first) << c.name;
        EXPECT_EQ(second_pair(c.pair), c.expected_second) << c.name;
        if (c.first_name != nullptr) {
            EXPECT_EQ(read_string(c.expected_first), c.first_name) << c.name;
            // A name takes four bytes with its terminator, so the second one starts at +4.
            EXPECT_EQ(read_string(c.expected_first + 4), c.second_name) << c.name;
        }
    }
}

TEST_F(SignInUsersTest, TheRecordInMemoryKeepsItsResultsForTheSamePairOnly) {
    const uint32_t ram0 = 0x800CB7F0;
    set_user(0, 1, -1, "AL");
    set_user(1, 1, -1, "BOB");
    plant_string(ram0, "AL");
    plant_string(ram0 + 4, "BOB");
    // Plants 5, 6, 7 and 8 at +8, +0xA, +0xC and +0xE. The planted names already match the users
    // in sorted order, so the first call must leave these alone.
    for (uint32_t k = 0; k < 4; ++k) plant_halfword(ram0 + 8 + 2 * k, static_cast<uint16_t>(5 + k));
    run(func_80048428, 0);
    EXPECT_EQ(read_u16(rdram(), ram0 + 8), 5);
    EXPECT_EQ(read_u16(rdram(), ram0 + 0xE), 8);

    // AL still sorts first, so CY replaces the second name, and the results of the former pair
    // must not pass to the new one.
    plant_string(user(1) + 0x09, "CY");
    run(func_80048428, 0);
    EXPECT_EQ(read_string(ram0 + 4), "CY");
    EXPECT_EQ(read_u16(rdram(), ram0 + 8), 0);
    EXPECT_EQ(read_u16(rdram(), ram0 + 0xA), 0);
    EXPECT_EQ(read_u16(rdram(), ram0 + 0xC), 0);
    EXPECT_EQ(read_u16(rdram(), ram0 + 0xE), 8) << "the age is left";
}

TEST_F(SignInUsersTest, SkippingSignInClearsThePakLinks) {
    for (uint32_t u = 0; u < 4; ++u) {
        set_user(u, 1, 2, "ABC", PakImages::user_entry(2, u));
        // Filled with 0x55 so that the zeros checked below must come from the reset.
        for (uint32_t k = 0; k < 32; ++k) plant_byte(user(u) + 0x1C + k, 0x55);
    }
    for (uint32_t t = 0; t < 2; ++t) {
        plant_word(team(t) + 0x3468, 0x12345678);
        plant_word(team(t) + 0x346C, 1);
        plant_word(team(t) + 0x3470, 2);
    }
    func_80048390(rdram(), ctx());
    for (uint32_t u = 0; u < 4; ++u) {
        EXPECT_EQ(read_s8(rdram(), user(u) + 0x08), -1);
        EXPECT_EQ(read_u8(rdram(), user(u) + 0x09), 0);
        EXPECT_EQ(read_u32(rdram(), user(u) + 0x18), 0u);
        for (uint32_t k = 0; k < 32; k += 4) EXPECT_EQ(read_u32(rdram(), user(u) + 0x1C + k), 0u);
        EXPECT_EQ(read_u8(rdram(), user(u)), 1) << "the state is kept";
    }
    for (uint32_t t = 0; t < 2; ++t) {
        // The series block goes back to a default block in game memory, while the pair links
        // become 0.
        EXPECT_EQ(read_u32(rdram(), team(t) + 0x3468), 0x800A66F0u);
        EXPECT_EQ(first_pair(t), 0u);
        EXPECT_EQ(second_pair(t), 0u);
    }
}

} // namespace
} // namespace brelk::test::sign_in_users_test
