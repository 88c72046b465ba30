// Progress codes: random records of every kind survive a code, the code lengths, the checksum and
// length tests, and the refusals: a list that does not fit, a code without an end byte or longer
// than the buffer, a refused code leaving the record alone, and a mode that carries no code.
#include <array>
#include <cstdint>

#include "progress_code_cases.hpp"

namespace brelk::test::progress_codes_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

// What a decoded record holds: `before` with the fields the kind carries taken from `original`.
ProgressRecord expected_after_decode(const ProgressRecord& original, const ProgressRecord& before, uint32_t kind,
                                     uint8_t team) {
    ProgressRecord r = before;
    r[0x28] = static_cast<uint8_t>(kind);
    r[0x3E] = static_cast<uint8_t>(team & 31);
    r[0x3F] = static_cast<uint8_t>(original[0x3F] & 31);
    const auto carried_pair = [&](uint8_t mask) {
        const bool first = original[0x2D] != 0;
        r[0x2D] = first ? static_cast<uint8_t>(original[0x2D] & mask) : 0;
        r[0x2E] = first ? 0 : static_cast<uint8_t>(original[0x2E] & mask);
    };
    if (kind <= 2) {
        r[0x38] = original[0x38];
        r[0x39] = original[0x39];
        bool ended = false;
        for (uint32_t i = 0; i < 24; ++i) {
            r[i] = ended ? 0xFF : original[i];
            ended = ended || (original[i] & 3) == 3;
        }
    } else if (kind == 3) {
        r[0x29] = original[0x29] & 3;
        r[0x2A] = original[0x2A] & 3;
        r[0x2B] = original[0x2B] & 7;
        r[0x2C] = original[0x2C] & 31;
        carried_pair(31);
        for (uint32_t i = 0x2F; i <= 0x31; ++i) r[i] = original[i] & 63;
    } else {
        for (uint32_t i = 0x18; i < 0x28; ++i) r[i] = original[i];
        r[0x2A] = original[0x2A] & 3;
        r[0x38] = original[0x38];
        r[0x39] = original[0x39];
        r[0x3B] = original[0x3B] & 0x8F;
        r[0x3C] = original[0x3C] & 3;
        r[0x3D] = original[0x3D] & 3;
        carried_pair(15);
    }
    return r;
}

TEST_F(ProgressCodeTest, RandomRecordsOfEveryKindSurviveACode) {
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        for (int round = 0; round < 40; ++round) {
            const uint32_t m = kind <= 2 ? 1 + random_() % 20 : 0;
            const ProgressRecord original = random_record(kind, m);
            mode(static_cast<int16_t>(kind));
            put_record(original);
            encode();
            const uint32_t n = length();
            EXPECT_EQ(n, kind <= 2 ? 5 + (8 * m + 4) / 5 + 2 : kind == 3 ? 11u : 23u) << kind << " " << m;
            for (uint32_t i = 0; i < 40; ++i) EXPECT_LT(symbol(i), 32u);
            // Decode over another record: the carried fields come back, the rest stays.
            const ProgressRecord other = random_record(kind == 1 ? 2 : kind);
            put_record(other);
            ASSERT_EQ(decode(), 1u) << kind << " round " << round;
            EXPECT_EQ(record(), expected_after_decode(original, other, kind, static_cast<uint8_t>(team_id)))
                << kind << " round " << round;
        }
    }
}

TEST_F(ProgressCodeTest, CodeLengthsAndTheListThatDoesNotFit) {
    struct Case {
        uint32_t m;
        uint32_t n;
    };
    mode(1);
    for (const Case& c : {Case{1, 9}, Case{4, 14}, Case{20, 39}, Case{21, 0}, Case{24, 0}, Case{25, 0}}) {
        put_record(random_record(1, c.m));
        set(rdram(), progress_code_length, uint8_t{77});
        encode();
        EXPECT_EQ(length(), c.n) << c.m;
        if (c.n == 0) {
            for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(symbol(i), 0u);
        }
    }
}

TEST_F(ProgressCodeTest, AModeWithoutACodeKeepsTheLengthAndScramblesCleanedSymbols) {
    put_record(random_record(3));
    for (uint32_t i = 0; i < 40; ++i) write_u8(rdram(), progress_code_symbols + i, 31);
    set(rdram(), progress_code_length, uint8_t{3});
    mode(0);
    encode();
    EXPECT_EQ(length(), 3u);
    // Three cleared symbols scrambled, the rest cleared.
    uint32_t k = code_scramble_seed, a = code_scramble_addend;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t expected = i < 3 ? ((0 ^ k) + a) & 31 : 0;
        EXPECT_EQ(symbol(i), expected) << i;
        if (i < 3) {
            k = expected;
            a = (a + code_scramble_step) & 31;
        }
    }
}

TEST_F(ProgressCodeTest, ChecksumAndLengthTests) {
    mode(3);
    put_record(random_record(3));
    encode();
    std::array<uint8_t, 40> valid{};
    for (uint32_t i = 0; i < 40; ++i) valid[i] = symbol(i);
    const auto restore = [&] {
        for (uint32_t i = 0; i < 40; ++i) write_u8(rdram(), progress_code_symbols + i, valid[i]);
        set(rdram(), progress_code_length, uint8_t{11});
    };
    const auto rescramble_with = [&](auto change) {
        restore();
        func_800514DC(rdram(), ctx());
        change();
        func_80051EB8(rdram(), ctx());
    };
    const ProgressRecord before = record();
    restore();
    EXPECT_EQ(decode(), 1u);

    // Either checksum bit of the last data symbol flipped.
    for (uint8_t bit : {uint8_t{1}, uint8_t{2}}) {
        put_record(before);
        rescramble_with([&] { write_u8(rdram(), progress_code_symbols + 9, symbol(9) ^ bit); });
        EXPECT_EQ(decode(), 0u) << int{bit};
        EXPECT_EQ(record(), before);
    }
    // One data symbol more or fewer, with a checksum made for it.
    for (uint32_t data_symbols : {9u, 11u}) {
        rescramble_with([&] {
            write_u8(rdram(), progress_code_symbols + 10, 0);
            // The last data symbol leaves its low bits to the checksum.
            const uint32_t last = progress_code_symbols + data_symbols - 1;
            write_u8(rdram(), last, read_u8(rdram(), last) & ~3u);
            set(rdram(), progress_code_length, static_cast<uint8_t>(data_symbols));
            func_80051F54(rdram(), ctx());
            func_80051460(rdram(), ctx());
            EXPECT_EQ(result_u32(ctx()), 1u);
        });
        EXPECT_EQ(decode(), 0u) << data_symbols;
    }
    // Lengths the checksum test refuses outright.
    for (uint8_t n : {uint8_t{0}, uint8_t{1}, uint8_t{41}, uint8_t{200}}) {
        set(rdram(), progress_code_length, n);
        func_80051460(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), 0u) << int{n};
    }
}

TEST_F(ProgressCodeTest, RefusedCodesLeaveTheRecordAlone) {
    const ProgressRecord before = random_record(2, 5);
    // A kinds 1-2 code whose list has no end byte in 24 bytes: every symbol's low bits clear.
    put_record(before);
    for (uint32_t i = 0; i < 40; ++i) write_u8(rdram(), progress_code_symbols + i, i == 0 ? 0 : 0x10);
    set(rdram(), progress_code_length, uint8_t{40});
    func_80051EB8(rdram(), ctx());
    const GuestSnapshot untouched = snapshot();
    EXPECT_EQ(decode(), 0u);
    EXPECT_EQ(record(), before);
    for (const ByteRange& r : written_since(untouched)) {
        EXPECT_TRUE(r.address >= progress_code_symbols && r.address + r.size <= progress_code_symbols + 40) << r;
    }
    // A length past the buffer: scrambling stops at 40 symbols and the code is refused.
    write_u32(rdram(), progress_code_symbols + 40, 0xA5A5A5A5u);
    set(rdram(), progress_code_length, uint8_t{120});
    func_80051EB8(rdram(), ctx());
    EXPECT_EQ(decode(), 0u);
    EXPECT_EQ(read_u32(rdram(), progress_code_symbols + 40), 0xA5A5A5A5u);
    EXPECT_EQ(record(), before);
}

} // namespace
} // namespace brelk::test::progress_codes_test
