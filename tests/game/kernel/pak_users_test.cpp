// User entries and pair records in the pak images: counting and finding by key, binding users,
// the settings copied both ways, and the ageing pair records against a small model.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
zirera_func_t func_8000B53C, func_8000BA10, func_8000BB84, func_8000BCFC, func_8000BE84, func_8000C090;
}

namespace brelk::test::pak_users_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t key_address = 0x80310000, index_out = 0x80310010;
// There is one flag byte per user, and the four of them overlap the first string table: bytes 4 to
// 7 of user 0's first string are the flags of users 0 to 3. Writing that string changes everyone's
// flag, and clearing a flag changes that string.
constexpr uint32_t settings_flags = 0x800C9FA4;
constexpr uint32_t small_tables[3] = {0x800CA350, 0x800CA358, 0x800CA360};
// The settings string tables in the order of an entry's strings from +0xA8.
constexpr uint32_t string_tables[11] = {0x800C9FA0, 0x800C9FC0, 0x800CA0C0, 0x800C9FE0, 0x800CA000, 0x800CA040,
                                        0x800CA020, 0x800CA060, 0x800CA0E0, 0x800CA080, 0x800CA0A0};

uint32_t user(uint32_t u) { return user_table + user_size * u; }

class PakUsersTest : public GameTest {
protected:
    PakUsersTest() : images_(rdram()) { load_game_code(); }

    uint32_t run(zirera_func_t* f, std::vector<uint32_t> args) {
        for (std::size_t i = 0; i < args.size(); ++i) set_arg(ctx(), static_cast<int>(i), args[i]);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    // All keys share one buffer, so a second call replaces the first key. The call also writes to
    // game memory and has to come before a snapshot.
    uint32_t key(const std::string& k) {
        plant_string(key_address, k);
        return key_address;
    }
    // The slot at +0x08 is signed, and -1 stands for a user without a pak. The name follows
    // directly at +0x09.
    void set_user(uint32_t u, int8_t slot, const std::string& name) {
        plant_byte(user(u) + 0x08, static_cast<uint8_t>(slot));
        plant_string(user(u) + 0x09, name);
    }
    // Distinct settings for user u: small values (one negative) and eight-character strings.
    void plant_settings(uint32_t u, uint8_t seed) {
        // The middle value is -3 so that a copy without sign extension is noticed. The string
        // bytes are seed + 16 * s + c, which gives each string its own run: with seed 0x20, string
        // 1 starts at 0x30. For user 0 this also overwrites the four flag bytes.
        for (uint32_t k = 0; k < 3; ++k) plant_halfword(small_tables[k] + 2 * u, static_cast<uint16_t>(k == 1 ? -3 : seed + k));
        for (uint32_t s = 0; s < 11; ++s) {
            for (uint32_t c = 0; c < 8; ++c) plant_byte(string_tables[s] + 8 * u + c, static_cast<uint8_t>(seed + 16 * s + c));
        }
    }

    PakImages images_;
};

TEST_F(PakUsersTest, CountAndFindEntries) {
    images_.add_user(1, 0, "AAAA");
    images_.add_user(1, 2, "BBBB");
    images_.add_user(1, 5, "BBBB");
    EXPECT_EQ(run(func_8000B53C, {1}), 3u);
    EXPECT_EQ(run(func_8000B53C, {2}), 0u);
    struct Case {
        int32_t port;
        std::string key;
        uint32_t entry, index;
    };
    // BBBB is stored in entries 2 and 5, and the lower one is found. AAAB differs from a stored
    // key in the last character alone, so all four are compared. Port -1 is accepted and finds
    // nothing.
    const Case cases[] = {{1, "BBBB", PakImages::user_entry(1, 2), 2},
                          {1, "AAAA", PakImages::user_entry(1, 0), 0},
                          {1, "AAAB", 0, 0},
                          {0, "AAAA", 0, 0},
                          {-1, "AAAA", 0, 0}};
    for (const Case& c : cases) {
        // The 0x55 planted first shows that the index is written as 0 even when no entry is found.
        plant_word(index_out, 0x55);
        EXPECT_EQ(run(func_8000C090, {static_cast<uint32_t>(c.port), key(c.key), index_out}), c.entry) << c.key;
        EXPECT_EQ(read_u32(rdram(), index_out), c.index) << c.key;
    }
}

TEST_F(PakUsersTest, BindingAnExistingKeyLoadsItsBlockAndSettings) {
    set_user(2, 1, "ZED");
    uint32_t entry = images_.add_user(1, 3, "ZZZZ", 5, 6, 7);
    for (uint32_t i = 0; i < 3; ++i) plant_byte(entry + 0xA0 + i, static_cast<uint8_t>(0xF0 + i));
    for (uint32_t s = 0; s < 11; ++s) plant_byte(entry + 0xA8 + 8 * s, static_cast<uint8_t>(s + 1));
    // The flag has to be clear, because the entry's settings are not loaded over live ones while
    // it is set. With it clear, 0xF0 at +0xA0 arrives as -16 in user 2's halfword. Loading is no
    // change to the pak, so the slot's modified byte stays 0.
    plant_byte(settings_flags + 2, 0);
    EXPECT_EQ(run(func_8000BCFC, {2, key("ZZZZ")}), entry);
    EXPECT_EQ(read_u16(rdram(), user(2) + 0x1C), 5);
    EXPECT_EQ(read_u16(rdram(), user(2) + 0x1E), 6);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(read_s16(rdram(), small_tables[k] + 4), static_cast<int16_t>(static_cast<int8_t>(0xF0 + k)));
    for (uint32_t s = 0; s < 11; ++s) EXPECT_EQ(read_u8(rdram(), string_tables[s] + 16), s + 1) << s;
    EXPECT_EQ(read_u8(rdram(), kernel::pak_slot_modified + 1), 0);
}

TEST_F(PakUsersTest, BindingANewKeyCreatesTheLowestUnusedEntry) {
    set_user(0, 2, "NEW");
    images_.add_user(2, 0, "AAAA");
    images_.add_user(2, 2, "CCCC");
    uint32_t entry = PakImages::user_entry(2, 1);
    // The byte at +0 is left zero, and that alone marks the entry as unused. The 0x77 behind it
    // must be gone up to 0xA0 afterwards, or a new user would start with somebody else's record.
    fill_bytes(rdram(), entry + 1, 0x77, 255);  // leftovers behind an unused key byte
    fill_bytes(rdram(), user(0) + 0x1C, 0x66, 32);
    plant_settings(0, 0x20);
    EXPECT_EQ(run(func_8000BCFC, {0, key("NNNN")}), entry);
    EXPECT_EQ(read_string(entry, 8), "NNNN");
    for (uint32_t i = 4; i < 0xA0; ++i) EXPECT_EQ(read_u8(rdram(), entry + i), 0) << i;
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(read_u8(rdram(), user(0) + 0x1C + i), 0) << i;
    EXPECT_EQ(read_u8(rdram(), entry + 0xA0), 0x20);
    EXPECT_EQ(read_u8(rdram(), entry + 0xA1), 0xFD);
    EXPECT_EQ(read_u8(rdram(), kernel::pak_slot_modified + 2), 1);
    // The flag byte of user 0 lies inside user 0's first string, which goes out with the zero.
    EXPECT_EQ(read_u8(rdram(), entry + 0xA8 + 4), 0);
}

TEST_F(PakUsersTest, BindingOnAFullPakWritesNothing) {
    set_user(1, 0, "FUL");
    // Six entries fill the pak. With none unused, binding has to return 0 before it touches the
    // user, the image or the modified byte; a user with slot -1 gets the same result.
    for (uint32_t i = 0; i < 6; ++i) images_.add_user(0, i, "K" + std::to_string(i) + "xx");
    uint32_t k = key("NONE");
    auto before = snapshot();
    EXPECT_EQ(run(func_8000BCFC, {1, k}), 0u);
    EXPECT_TRUE(written_since(before).empty());
    set_user(1, -1, "FUL");
    EXPECT_EQ(run(func_8000BCFC, {1, k}), 0u);
}

TEST_F(PakUsersTest, SettingsRoundTrip) {
    const uint32_t entry = PakImages::user_entry(0, 4);
    // User 0 is left out because the flags lie inside that user's first string, which would then
    // not come back as it was planted.
    for (uint32_t u = 1; u < 4; ++u) {
        plant_settings(u, static_cast<uint8_t>(0x30 + u));
        std::vector<uint8_t> strings_before;
        for (uint32_t s = 0; s < 11; ++s)
            for (uint32_t c = 0; c < 8; ++c) strings_before.push_back(read_u8(rdram(), string_tables[s] + 8 * u + c));
        plant_byte(settings_flags + u, 1);
        run(func_8000BA10, {entry, u});
        EXPECT_EQ(read_u8(rdram(), settings_flags + u), 0);
        for (uint32_t s = 0; s < 11; ++s) EXPECT_EQ(read_u8(rdram(), entry + 0xA8 + 8 * s), strings_before[8 * s]) << s;
        // Seed 0x01 makes the live values differ from those in the entry. The first load must
        // leave 0x01 in place because the flag is set; after clearing it, the second must bring
        // back 0x30 + u.
        plant_settings(u, 0x01);  // the live settings change ...
        plant_byte(settings_flags + u, 1);
        run(func_8000BB84, {entry, u});  // ... and are kept while the flag is set
        EXPECT_EQ(read_u16(rdram(), small_tables[0] + 2 * u), 0x01);
        plant_byte(settings_flags + u, 0);
        run(func_8000BB84, {entry, u});
        EXPECT_EQ(read_u16(rdram(), small_tables[0] + 2 * u), 0x30 + u);
        EXPECT_EQ(read_s16(rdram(), small_tables[1] + 2 * u), -3);
        std::vector<uint8_t> strings_after;
        for (uint32_t s = 0; s < 11; ++s)
            for (uint32_t c = 0; c < 8; ++c) strings_after.push_back(read_u8(rdram(), string_tables[s] + 8 * u + c));
        // Settings out cleared this user's flag byte inside user 0's first string, not this one.
        EXPECT_EQ(strings_after, strings_before) << u;
    }
}

// A model of the fourteen pair records: names, counter sum and age.
struct PairModel {
    struct Record {
        std::string a, b;
        uint32_t sum = 0;
        uint16_t age = 0;
        // A record needs a counted result as well as a name. A pair that was looked up but never
        // counted is still unused, so the next lookup may hand its record to another pair.
        bool used() const { return !a.empty() && sum != 0; }
    };
    std::array<Record, 14> records{};
    // One pass over all the records does both the search and the ageing: the match goes back to
    // age 0 and each other used record grows by one, stopping at 0xFFFF. A new pair takes the
    // lowest unused record, or else the oldest one. The comparison of ages is strict, so the
    // lowest index wins a tie.
    int lookup(const std::string& a, const std::string& b) {
        int first_unused = -1, match = -1, oldest = -1;
        for (int k = 0; k < 14; ++k) {
            Record& r = records[k];
            if (!r.used()) {
                if (first_unused < 0) first_unused = k;
                continue;
            }
            if (r.a == a && r.b == b) {
                match = k;
                r.age = 0;
                continue;
            }
            if (r.age < 0xFFFF) ++r.age;
            if (oldest < 0 || r.age > records[oldest].age) oldest = k;
        }
        if (match >= 0) return match;
        int k = first_unused >= 0 ? first_unused : oldest;
        records[k] = {a, b, 0, 0};
        return k;
    }
};

TEST_F(PakUsersTest, PairRecordsAgeAsTheModelSays) {
    const std::string names[4] = {"ANN", "BOB", "CY", "DEE"};
    for (uint32_t u = 0; u < 4; ++u) set_user(u, 3, names[u]);
    PairModel model;
    // A fixed seed makes a failing step repeatable. Four names give 16 ordered pairs, a name with
    // itself included, for 14 records, so records have to be given up along the way.
    std::mt19937 random(109);
    for (int step = 0; step < 400; ++step) {
        uint32_t a = random() % 4, b = random() % 4;
        int expected = model.lookup(names[a], names[b]);
        uint32_t record = run(func_8000BE84, {3, a, b});
        ASSERT_EQ(record, PakImages::pair_record(3, static_cast<uint32_t>(expected))) << step;
        // About one lookup in four is left uncounted, which keeps unused records with names in
        // play. Otherwise one of the three counters at +8, +10 and +12 grows; the model needs just
        // their sum.
        if (random() % 4 != 0) {
            uint32_t counter = 8 + 2 * (random() % 3);
            plant_halfword(record + counter, static_cast<uint16_t>(read_u16(rdram(), record + counter) + 1));
            ++model.records[static_cast<std::size_t>(expected)].sum;
        }
        for (uint32_t k = 0; k < 14; ++k) {
            const auto& m = model.records[k];
            uint32_t r = PakImages::pair_record(3, k);
            // A record the model has not yet given out has no names to compare and is skipped.
            if (m.a.empty()) continue;
            ASSERT_EQ(read_string(r, 4), m.a) << step << " " << k;
            ASSERT_EQ(read_u16(rdram(), r + 14), m.age) << step << " " << k;
        }
    }
    // (A, B) is not (B, A).
    uint32_t ab = run(func_8000BE84, {3, 0, 1});
    // The counter makes this record used. Without it the reversed lookup could be given the very
    // same record as an unused one, and the comparison would say nothing about the order of the
    // names.
    plant_halfword(ab + 8, 1);
    EXPECT_NE(run(func_8000BE84, {3, 1, 0}), ab);
    EXPECT_EQ(run(func_8000BE84, {static_cast<uint32_t>(-1), 0, 1}), 0u);
}

} // namespace
} // namespace brelk::test::pak_users_test
