// Forms the live generator emits for doubleword shifts and sums and for comparison flags,
// shorter than one host operation per guest one or free of what the register held before: each
// against the guest's own result, with the neighbours that must keep the plain form (another
// register in between, a label, another instruction between, an input in the output's register).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "../mips_encode.hpp"
#include "n64zirera/live_generator.hpp"

namespace N64Zirera::testing::doubleword_forms_test {
namespace {

constexpr uint32_t kBase = 0x81000000;
constexpr uint32_t v1 = 3, a2 = 6, a3 = 7;
alignas(16) uint8_t memory[64];

uint32_t dsll32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x3C, 0, rt, rd, sa); }
uint32_t dsrl32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x3E, 0, rt, rd, sa); }
uint32_t dsra32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x3F, 0, rt, rd, sa); }
uint32_t dsll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x38, 0, rt, rd, sa); }
uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2D, rs, rt, rd); }
uint32_t daddiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x19, rs, rt, imm); }
uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2B, rs, rt, rd); }
uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2A, rs, rt, rd); }
uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x25, rs, rt, rd); }

struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint64_t v0, v1;
};

// Runs each case's function with a0..a3 as given and checks v0 and v1.
void run_cases(const std::vector<Case>& cases, const uint64_t (&args)[4]) {
    mips::use_translation_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context context = make_context(kBase, c.words, {{0, c.words.size()}});
        LiveGenerator generator(1, LiveGeneratorInputs{});
        std::ostringstream discarded;
        ASSERT_TRUE(recompile_function_live(generator, context, 0, discarded, nullptr, true)) << generator.refusal();
        LiveGeneratorOutput output = generator.finish();
        ASSERT_TRUE(output.good);
        zirera_context ctx{};
        ctx.r4 = args[0];
        ctx.r5 = args[1];
        ctx.r6 = args[2];
        ctx.r7 = args[3];
        output.functions[0](memory, &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r3, c.v1);
    }
}

// dsll32 then dsrl32 (or dsra32) of the same register by 0: the low word extended.
TEST(DoublewordForms, ShiftPairsByThirtyTwoExtendTheLowWord) {
    const uint64_t x = 0x123456789ABCDEF0ull, y = 0xFFFFFFFF80000001ull;
    const std::vector<Case> cases = {
        {"zero-extended", {dsll32(v0, a0, 0), dsrl32(v0, v0, 0), jr(ra), nop()}, 0x9ABCDEF0ull, 0},
        {"sign-extended", {dsll32(v0, a0, 0), dsra32(v0, v0, 0), jr(ra), nop()}, 0xFFFFFFFF9ABCDEF0ull, 0},
        {"in place", {dsll32(a0, a0, 0), dsrl32(a0, a0, 0), or_(v0, a0, zero), jr(ra), nop()}, 0x9ABCDEF0ull, 0},
        {"of zero", {dsll32(v0, zero, 0), dsrl32(v0, v0, 0), jr(ra), nop()}, 0, 0},
        // The doubleword in between is another register's: it stays.
        {"into another register", {dsll32(v1, a0, 0), dsrl32(v0, v1, 0), jr(ra), nop()}, 0x9ABCDEF0ull, 0x9ABCDEF000000000ull},
        {"an instruction between", {dsll32(v0, a0, 0), addu(a0, a1, a1), dsrl32(v0, v0, 0), or_(v1, a0, zero), jr(ra), nop()},
         0x9ABCDEF0ull, 2},
        {"other amounts", {dsll32(v0, a0, 4), dsrl32(v0, v0, 4), dsll32(v1, a1, 0), dsra32(v1, v1, 1), jr(ra), nop()},
         0x0ABCDEF0ull, 0xFFFFFFFFC0000000ull},
        // The shift right is a branch's target, reached with v0 = a1 << 32 when a2 is zero.
        {"a label between",
         {beq(a2, zero, kBase + 0, kBase + 12), dsll32(v0, a1, 0), dsll32(v0, a0, 0), dsrl32(v0, v0, 0), jr(ra), nop()},
         0x80000001ull, 0},
    };
    run_cases(cases, {x, y, 0, 0});
}

// A shift left by 32 or more reads only the low word: a word result is shifted as it stands,
// and its sign extension still comes before anything reads it whole.
TEST(DoublewordForms, ShiftsUpByThirtyTwoTakeAWordUnextended) {
    const uint64_t x = 0x123456789ABCDEF0ull;
    const std::vector<Case> cases = {
        {"then read whole", {addu(a2, a0, zero), dsll32(v0, a2, 0), or_(v1, a2, zero), jr(ra), nop()}, 0x9ABCDEF000000000ull,
         0xFFFFFFFF9ABCDEF0ull},
        {"by less than 32 reads it whole", {addu(a2, a0, zero), dsll(v0, a2, 4), dsll32(v1, a2, 3), jr(ra), nop()},
         0xFFFFFFF9ABCDEF00ull, 0xD5E6F78000000000ull},
    };
    run_cases(cases, {x, 0, 0, 0});
}

// Sums and shifts left by 1 to 3 into another register (one lea), and in place: all 64 bits.
TEST(DoublewordForms, SumsAndSmallShiftsKeepTheWholeDoubleword) {
    const uint64_t x = 0x123456789ABCDEF0ull, y = 0x0000000180000000ull;
    const std::vector<Case> cases = {
        {"sums into another register", {daddu(v0, a0, a1), daddu(v1, a1, a1), jr(ra), nop()}, 0x1234567A1ABCDEF0ull, 0x300000000ull},
        {"immediates into another register", {daddiu(v0, a0, 0xFFFF), daddiu(v1, a1, 0x7FFF), jr(ra), nop()},
         0x123456789ABCDEEFull, 0x180007FFFull},
        {"shifts into another register", {dsll(v0, a0, 1), dsll(v1, a1, 3), jr(ra), nop()}, 0x2468ACF13579BDE0ull, 0xC00000000ull},
        {"in place", {dsll(a0, a0, 2), or_(v0, a0, zero), daddu(a1, a1, a0), or_(v1, a1, zero), jr(ra), nop()},
         0x48D159E26AF37BC0ull, 0x48D159E3EAF37BC0ull},
    };
    run_cases(cases, {x, y, 0, 0});
}

// A comparison's flag set straight into its output's register, or through a scratch register
// when an input is there: the whole register 0 or 1, words and doublewords compared.
TEST(DoublewordForms, ComparisonFlagsFillTheirWholeOutput) {
    // a0 = 1 and a1 = -1 are words; a2 = 2^32 and a3 = 2^32 - 1 are not.
    const std::vector<Case> cases = {
        {"words", {sltu(v0, a0, a1), slt(v1, a0, a1), jr(ra), nop()}, 1, 0},
        {"doublewords", {sltu(v0, a2, a3), sltu(v1, a3, a2), jr(ra), nop()}, 0, 1},
        {"over a doubleword", {dsll32(v0, a1, 0), dsll32(v1, a1, 0), sltu(v0, a0, a1), sltu(v1, a2, a3), jr(ra), nop()}, 1, 0},
        {"into the first input", {sltu(a0, a0, a1), or_(v0, a0, zero), sltu(a2, a2, a3), or_(v1, a2, zero), jr(ra), nop()}, 1, 0},
        {"into the second input", {sltu(a1, a0, a1), or_(v0, a1, zero), sltu(a3, a3, a2), or_(v1, a3, zero), jr(ra), nop()}, 1, 1},
        {"against an immediate", {dsll32(v0, a1, 0), i_type(0x0B, a0, v0, 2), i_type(0x0A, a1, v1, -2), jr(ra), nop()}, 1, 0},
    };
    run_cases(cases, {1, ~uint64_t{0}, uint64_t{1} << 32, 0xFFFFFFFFull});
}

}  // namespace
} // namespace N64Zirera::testing::doubleword_forms_test
