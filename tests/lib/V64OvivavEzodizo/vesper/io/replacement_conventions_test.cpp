// Argument and result conventions of the replacements, and the 64-bit arithmetic routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "guest_fixture.hpp"
#include "vesper/replacements.hpp"

namespace vesper::test::replacement_conventions_test {
namespace {

// Operands are given as register words: a0:a1 is the first 64-bit operand and a2:a3 the second,
// high word first. r2 and r3 are the full 64-bit registers expected afterwards.
struct PairCase {
    const char* what;
    zirera_func_t* routine;
    uint32_t a0, a1, a2, a3;
    uint64_t r2, r3;
};

// Results go to r2 (high word) and r3 (low word), each sign-extended from 32 bits.
class SixtyFourBitRoutine : public ::testing::TestWithParam<PairCase> {};

TEST_P(SixtyFourBitRoutine, ResultPairIsSignExtended) {
    const PairCase& c = GetParam();
    GuestMachine guest;
    guest.set_args({c.a0, c.a1, c.a2, c.a3});
    c.routine(guest.rdram(), &guest.ctx);
    // The whole register is compared, so a right low word with a wrong upper half still fails.
    EXPECT_EQ(guest.ctx.r2, c.r2) << c.what;
    EXPECT_EQ(guest.ctx.r3, c.r3) << c.what;
}

// The word 0xFFFFFFFF after sign extension, as it appears in a result register.
constexpr uint64_t ones = 0xFFFFFFFFFFFFFFFFull;

// Each word of the result is extended by its own top bit. 0xFFFFFFFFFFFFFFFE / 2 is
// 0x7FFFFFFFFFFFFFFF: the high word 0x7FFFFFFF stays as it is, while the low word 0xFFFFFFFF fills
// its register with ones. In the product case 0x10000 * 0x10000 is 2 to the 32nd, so r2 is 1 and
// r3 is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SixtyFourBitRoutine,
    ::testing::Values(
        PairCase{"-7 / 2 truncates toward zero", divide_s64, 0xFFFFFFFF, 0xFFFFFFF9, 0, 2, ones, 0xFFFFFFFFFFFFFFFDull},
        PairCase{"unsigned quotient with high bits", divide_u64, 0x00000010, 0x00000000, 0, 0x10, 1, 0},
        PairCase{"unsigned quotient of a huge dividend", divide_u64, 0xFFFFFFFF, 0xFFFFFFFE, 0, 2, 0x7FFFFFFF, ones},
        PairCase{"low register taken as unsigned", divide_u64, 0, 0x80000000, 0, 1, 0, 0xFFFFFFFF80000000ull},
        PairCase{"product keeps its low 64 bits", multiply_64, 1, 0, 1, 0, 0, 0},
        PairCase{"product across the word boundary", multiply_64, 0, 0x10000, 0, 0x10000, 1, 0},
        PairCase{"remainder", remainder_u64, 0, 17, 0, 5, 0, 2},
        PairCase{"shift by 64 shifts by 0", shift_left_64, 0x12345678, 0x9ABCDEF0, 0, 64, 0x12345678, 0xFFFFFFFF9ABCDEF0ull},
        PairCase{"shift carries into the high word", shift_left_64, 0, 0x80000001, 0, 1, 1, 2},
        PairCase{"shift count from a3 only", shift_left_64, 0, 1, 0xFFFFFFFF, 4, 0, 16},
        // Division by zero and the one overflowing division give the MIPS divide results.
        PairCase{"unsigned divide by zero is all ones", divide_u64, 0, 5, 0, 0, ones, ones},
        PairCase{"unsigned remainder by zero is the dividend", remainder_u64, 0x12, 0x80000000, 0, 0, 0x12, 0xFFFFFFFF80000000ull},
        PairCase{"signed divide by zero of a positive value is -1", divide_s64, 0, 5, 0, 0, ones, ones},
        PairCase{"signed divide by zero of a negative value is 1", divide_s64, 0xFFFFFFFF, 0xFFFFFFFB, 0, 0, 0, 1},
        PairCase{"most negative over -1 is itself", divide_s64, 0x80000000, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                 0xFFFFFFFF80000000ull, 0}),
    described_case<PairCase>);

// A routine with one argument and the full 64-bit value expected in r2.
struct WordCase {
    const char* what;
    zirera_func_t* routine;
    uint32_t a0;
    uint64_t r2;
};

class WordResult : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordResult, ResultRegisterHoldsTheDocumentedExtension) {
    const WordCase& c = GetParam();
    GuestMachine guest;
    guest.set_args({c.a0});
    // A marker that no routine here returns, so "leaves r2 alone" can be told from "answers 0".
    guest.ctx.r2 = 0x1234;
    c.routine(guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, c.r2) << c.what;
}

// The extension shows only when bit 31 is set: a frequency of 0x80000000 must come back as that
// value, where sign extension would give 0xFFFFFFFF80000000. The address cases take off the
// segment base, so 0xA4000000 - 0xA0000000 gives 0x04000000, and 0xC0000000 lies outside both
// segments and passes through.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordResult,
    ::testing::Values(WordCase{"physical address is zero-extended", os_virtual_to_physical, 0x800C74F8, 0x000C74F8},
                      WordCase{"KSEG1 maps too", os_virtual_to_physical, 0xA4000000, 0x04000000},
                      WordCase{"other addresses pass unchanged, zero-extended", os_virtual_to_physical, 0xC0000000, 0xC0000000},
                      WordCase{"frequency result is the request, zero-extended", os_ai_set_frequency, 0x80000000, 0x80000000},
                      WordCase{"stub answering 0", os_stub_80094030, 0, 0},
                      WordCase{"yielded answers 0", os_sp_task_yielded, 0, 0},
                      WordCase{"pak check answers 0", os_pfs_stub_ok, 0x80001000, 0},
                      WordCase{"interrupt disable leaves r2", os_disable_interrupts, 0, 0x1234},
                      WordCase{"interrupt restore leaves r2", os_restore_interrupts, 0, 0x1234},
                      WordCase{"init leaves r2", os_init, 0, 0x1234}),
                         described_case<WordCase>);

TEST(ReplacementTable, EveryLibraryRoutineHasItsReplacementAtItsGuestAddress) {
    struct Placed {
        uint32_t address;
        zirera_func_t* function;
    };
    // A sample of the table; the counts below cover its size.
    for (Placed p : {Placed{0x8008D558, divide_u64}, Placed{0x8008D51C, remainder_u64}, Placed{0x8008B2A0, os_init},
                     Placed{0x80094E90, os_set_timer}, Placed{0x8008C6A0, os_start_pi_dma},
                     Placed{0x8008E540, os_pfs_read_write_file}, Placed{0x8008F8F0, os_pfs_free_blocks}}) {
        EXPECT_EQ(find_replacement(p.address), p.function) << std::hex << p.address;
    }
    // One instruction past the entry of divide_u64: only the exact start address of a routine
    // finds its replacement.
    EXPECT_EQ(find_replacement(0x8008D55C), nullptr);
    // A set drops repeated names, so its size can show duplicates.
    std::set<std::string> names;
    for (const Replacement& entry : replacement_table()) {
        EXPECT_NE(entry.function, nullptr) << entry.name;
        names.insert(entry.name);
    }
    // The table and the set of names must have the same size, which proves the names distinct.
    // Adding or removing a table entry means changing both numbers.
    EXPECT_EQ(replacement_table().size(), 57u);
    EXPECT_EQ(names.size(), 57u);
    // The directly called routines have no entry.
    EXPECT_EQ(names.count("shift_left_64") + names.count("os_pfs_init") + names.count("os_pfs_stub_ok"), 0u);
}

} // namespace
} // namespace vesper::test::replacement_conventions_test
