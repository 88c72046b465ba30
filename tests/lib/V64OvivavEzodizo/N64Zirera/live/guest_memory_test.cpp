// Guest memory as generated code reaches it: an access of any width lands on the guest's bytes
// whatever its base register holds (a sign-extended word in any host state, or a value the code
// cannot know to be one), and a sum leaving the guest's addresses from a base known to be a word
// faults in a guard region instead of touching other memory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../mips_encode.hpp"
#include "guest_block.hpp"

namespace N64Zirera::testing::guest_memory_test {
namespace {

constexpr uint32_t a3 = 7, s0 = 16;

constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, imm); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x25, rs, rt, rd); }
constexpr uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2D, rs, rt, rd); }

// Guest memory with its guard regions, for one test.
struct GuestMemory {
    uint8_t* rdram = reserve_guest_memory();
    GuestMemory() = default;
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;
    ~GuestMemory() {
        if (rdram) release_guest_memory(rdram);
    }
    // Words are stored in host order: the guest byte at x lives at x ^ 3.
    uint8_t& byte(uint32_t address) { return rdram[(address - 0x80000000u) ^ 3]; }
    void write_word(uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i) byte(address + uint32_t(i)) = uint8_t(value >> (24 - 8 * i));
    }
};

// Translates the words as one function at 0x81000000 and finishes the block.
::testing::AssertionResult generate_one(const std::vector<uint32_t>& words, LiveGeneratorOutput& output) {
    Context context = make_context(0x81000000, words, {{0, words.size()}});
    LiveGenerator generator(1, LiveGeneratorInputs{});
    std::ostringstream discarded;
    if (!recompile_function_live(generator, context, 0, discarded, nullptr, true))
        return ::testing::AssertionFailure() << generator.refusal();
    output = generator.finish();
    if (!output.good) return ::testing::AssertionFailure() << "the block was not finished";
    return ::testing::AssertionSuccess();
}

uint64_t sign_extended(uint32_t word) { return static_cast<uint64_t>(int64_t{static_cast<int32_t>(word)}); }

TEST(GuestMemoryAccess, EveryWidthReachesTheGuestsBytesWhateverItsBaseRegisterHolds) {
    constexpr uint32_t kAddress = 0x80000100, kPointer = 0x80001000;
    // Each forms a2 (or leaves it as the caller passed it), whose low word is kAddress.
    struct Base {
        const char* name;
        std::vector<uint32_t> words;
    };
    // Ten registers each named in four instructions: with them a2 (named in three) is not kept.
    std::vector<uint32_t> in_record;
    for (uint32_t k = 0; k < 20; ++k) {
        const uint32_t r = s0 + k % 10, next = s0 + (k + 1) % 10;
        in_record.push_back(or_(r, r, next));
    }
    in_record.push_back(lui(a2, 0x8000));
    in_record.push_back(addiu(a2, a2, 0x100));
    const Base bases[] = {
        {"a word kept without its sign extension", {lui(a2, 0x8000), addiu(a2, a2, 0x100)}},
        {"a word loaded whole into its register", {lw(a2, 0, a3)}},
        {"a word in the record", in_record},
        {"a doubleword whose upper half is not the sign extension", {lui(a2, 0x8000), addiu(a2, a2, 0x100), daddu(a2, a2, a1)}},
        {"a word zero-extended", {i_type(0x27, a3, a2, 0)}},  // lwu
        {"a word as the caller passed it", {}},
    };
    struct Access {
        const char* name;
        uint32_t op;
        int width;
        bool store, fpu, is_signed;
    };
    const Access accesses[] = {
        {"lb", 0x20, 1, false, false, true},   {"lbu", 0x24, 1, false, false, false}, {"lh", 0x21, 2, false, false, true},
        {"lhu", 0x25, 2, false, false, false}, {"lw", 0x23, 4, false, false, true},   {"lwu", 0x27, 4, false, false, false},
        {"ld", 0x37, 8, false, false, true},   {"lwc1", 0x31, 4, false, true, false}, {"ldc1", 0x35, 8, false, true, false},
        {"sb", 0x28, 1, true, false, false},   {"sh", 0x29, 2, true, false, false},   {"sw", 0x2B, 4, true, false, false},
        {"sd", 0x3F, 8, true, false, false},   {"swc1", 0x39, 4, true, true, false},  {"sdc1", 0x3D, 8, true, true, false},
    };
    const uint64_t stored = 0x1122334455667788ull, stored_float = 0x0102030405060708ull;
    mips::use_translation_settings();
    GuestMemory memory;
    ASSERT_NE(memory.rdram, nullptr);
    for (const Base& base : bases) {
        for (const Access& access : accesses) {
            for (const int32_t disp : {0, 0x18 + 8 - access.width, -0x10 + 8 - access.width}) {
                SCOPED_TRACE(std::string(base.name) + ", " + access.name + " at " + std::to_string(disp));
                std::vector<uint32_t> words = base.words;
                // Loads go to v0 or f2, stores come from a0 or f4.
                const uint32_t rt = access.fpu ? (access.store ? 4u : 2u) : access.store ? uint32_t{a0} : uint32_t{v0};
                words.push_back(i_type(access.op, a2, rt, uint32_t(disp)));
                words.push_back(jr(ra));
                words.push_back(nop());
                LiveGeneratorOutput output;
                ASSERT_TRUE(generate_one(words, output));
                for (uint32_t x = 0; x < 0x400; ++x) memory.byte(0x80000000u + x) = uint8_t(0x5A ^ (x * 7));
                memory.write_word(kPointer, kAddress);
                uint8_t expected_memory[0x400];
                for (uint32_t x = 0; x < 0x400; ++x) expected_memory[x] = memory.byte(0x80000000u + x);
                zirera_context ctx{};
                ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
                ctx.r4 = stored;
                ctx.r5 = 0x1234567800000000ull;
                ctx.r6 = sign_extended(kAddress);
                ctx.r7 = sign_extended(kPointer);
                ctx.f4.u64 = stored_float;
                ctx.r31 = sign_extended(0x81000000);
                output.functions[0](memory.rdram, &ctx);

                const uint32_t address = kAddress + uint32_t(disp);
                uint64_t value = 0;
                for (int i = 0; i < access.width; ++i) value = value << 8 | expected_memory[address - 0x80000000u + uint32_t(i)];
                if (access.store) {
                    const uint64_t source = access.fpu ? stored_float : stored;
                    for (int i = 0; i < access.width; ++i)
                        expected_memory[address - 0x80000000u + uint32_t(i)] = uint8_t(source >> (8 * (access.width - 1 - i)));
                    bool same = true;
                    for (uint32_t x = 0; x < 0x400; ++x) same = same && memory.byte(0x80000000u + x) == expected_memory[x];
                    EXPECT_TRUE(same);
                    continue;
                }
                if (access.is_signed && access.width < 8) {
                    const int shift = 64 - 8 * access.width;
                    value = static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
                }
                if (access.fpu) EXPECT_EQ(access.width == 8 ? ctx.f2.u64 : uint64_t{ctx.f2.u32l}, value);
                else EXPECT_EQ(ctx.r2, value);
            }
        }
    }
}

// A sum crossing 0x80000000 from a base known to hold a sign-extended word leaves the 4 GiB by
// less than the largest displacement, into a guard region, and faults there; from a base the
// code cannot know to be a word the address wraps at 32 bits, as the guest's does.
TEST(GuestMemoryAccessDeathTest, SumsLeavingTheGuestsAddressesFaultThroughAWordBaseAndWrapThroughAnyOther) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr uint32_t kWrapped = 0x80000010;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // an access through a2, whose result (if a load) is in v0
        bool faults;
    };
    const Case cases[] = {
        {"a word load past the 4 GiB", {lui(a2, 0x7FFF), ori(a2, a2, 0xFFF0), lw(v0, 0x20, a2)}, true},
        {"a word load below them", {lui(a2, 0x8000), ori(a2, a2, 0x10), lw(v0, -0x20, a2)}, true},
        {"a doubleword store as far past them as a displacement goes",
         {lui(a2, 0x7FFF), ori(a2, a2, 0xFFF8), i_type(0x3F, a2, a0, 0x7FF8)}, true},
        {"a byte load as far below them as a displacement goes", {lui(a2, 0x8000), i_type(0x20, a2, v0, 0x8000)}, true},
        {"a word load through the caller's value", {lw(v0, 0x20, a2)}, false},
        {"a word load through a doubleword", {lui(a2, 0x7FFF), ori(a2, a2, 0xFFF0), daddu(a2, a2, a1), lw(v0, 0x20, a2)}, false},
    };
    mips::use_translation_settings();
    GuestMemory memory;
    ASSERT_NE(memory.rdram, nullptr);
    memory.write_word(kWrapped, 0x13572468);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = c.words;
        words.push_back(jr(ra));
        words.push_back(nop());
        LiveGeneratorOutput output;
        ASSERT_TRUE(generate_one(words, output));
        zirera_context ctx{};
        ctx.r4 = 0x1122334455667788ull;
        ctx.r5 = uint64_t{1} << 32;
        ctx.r6 = 0x7FFFFFF0;
        ctx.r31 = sign_extended(0x81000000);
        if (c.faults) {
#ifdef _WIN32
            EXPECT_EXIT(output.functions[0](memory.rdram, &ctx), ::testing::ExitedWithCode(static_cast<int>(0xC0000005u)), "");
#else
            EXPECT_EXIT(output.functions[0](memory.rdram, &ctx), ::testing::KilledBySignal(SIGSEGV), "");
#endif
        } else {
            output.functions[0](memory.rdram, &ctx);
            EXPECT_EQ(ctx.r2, 0x13572468u);
        }
    }
}

std::map<uint32_t, zirera_func_t*> host_functions;
zirera_func_t* host_function(uint32_t vram) { return host_functions.at(vram); }

// A caller keeps its loop's count and sum on its stack across calls of a callee that returns
// twice its argument: after each call its stack accesses reach the same slots whatever the
// callee did with sp, through sp as it stands where the callee keeps sp a sign-extended word,
// and through the low word of sp where the callee (or its hooks, or what it calls) may leave it
// anything else.
TEST(GuestMemoryAccess, StackAccessesAfterACallFollowWhatTheCalleeLeavesInSp) {
    constexpr uint32_t kBase = 0x81000000, t7 = 15, t8 = 24, t9 = 25, kHostTarget = 0x80200000;
    constexpr uint32_t kStack = 0x80008000;
    auto at = [](uint32_t index) { return kBase + 4 * index; };
    // caller(n) = callee(n) + callee(n - 1) + ... + callee(1); `call` is its jal or jalr.
    auto caller = [&](uint32_t call) {
        return std::vector<uint32_t>{addiu(sp, sp, -16), sw(ra, 12, sp), sw(a0, 8, sp), sw(zero, 4, sp),
                                     lw(a0, 8, sp), call, nop(), lw(t7, 4, sp), addu(t7, t7, v0), sw(t7, 4, sp),
                                     lw(a0, 8, sp), addiu(a0, a0, -1), i_type(0x05, a0, zero, uint32_t(-9)), sw(a0, 8, sp),
                                     lw(v0, 4, sp), lw(ra, 12, sp), jr(ra), addiu(sp, sp, 16)};
    };
    // callee(n) = n ? callee(n - 1) + 2 : 0, at index `self`, with its frame opened and closed by
    // the given words and `slot` in the delay slot of its return.
    auto recursive = [&](uint32_t self, std::vector<uint32_t> open, std::vector<uint32_t> close, uint32_t slot) {
        std::vector<uint32_t> words = {0, addu(v0, zero, zero)};
        words.insert(words.end(), open.begin(), open.end());
        words.insert(words.end(), {sw(ra, 0, sp), jal(at(self)), addiu(a0, a0, -1), lw(ra, 0, sp)});
        words.insert(words.end(), close.begin(), close.end());
        words.insert(words.end(), {addiu(v0, v0, 2), jr(ra), slot});
        words[0] = beq(a0, zero, at(self), at(self + uint32_t(words.size()) - 2));
        return words;
    };
    auto by_words = [&](uint32_t self) { return recursive(self, {addiu(sp, sp, -8)}, {addiu(sp, sp, 8)}, nop()); };
    // The frame's old sp kept in it and loaded back: a word result too.
    auto by_load = [&](uint32_t self) {
        return recursive(self, {addiu(sp, sp, -8), addiu(t8, sp, 8), sw(t8, 4, sp)}, {lw(sp, 4, sp)}, nop());
    };
    // Every return adds t9 (2^32) to sp: its low word, the guest's address, stays.
    auto doubleword_return = [&](uint32_t self) {
        return recursive(self, {addiu(sp, sp, -8)}, {addiu(sp, sp, 8)}, daddu(sp, sp, t9));
    };
    // Never writes sp itself, but returns what its callee (at `callee`) left in it.
    auto passing_on = [&](uint32_t callee) {
        return std::vector<uint32_t>{addu(t8, ra, zero), jal(at(callee)), nop(), addu(ra, t8, zero), jr(ra), nop()};
    };
    struct Case {
        const char* name;
        // The block's functions by index (generated in that order), each 32 words past the
        // one before; the caller is the last but where `caller_first`.
        std::vector<std::function<std::vector<uint32_t>(uint32_t self)>> functions;
        bool hook = false;  // the first function's return hook adds 2^32 to sp
        bool caller_first = false;
    };
    auto calls = [&](size_t callee) { return [&, callee](uint32_t) { return caller(jal(at(uint32_t(32 * callee)))); }; };
    const Case cases[] = {
        {"a recursive callee writing sp by word sums, generated before its caller", {by_words, calls(0)}},
        {"a recursive callee writing sp by a word load, generated before its caller", {by_load, calls(0)}},
        {"a recursive callee generated after its caller", {[&](uint32_t) { return caller(jal(at(32))); }, by_words},
         false, true},
        {"a callee whose returns add to sp by a doubleword sum", {doubleword_return, calls(0)}},
        {"a callee whose return hook adds to sp", {by_words, calls(0)}, true},
        {"a callee that leaves sp alone but calls one that adds to it",
         {doubleword_return, [&](uint32_t) { return passing_on(0); }, calls(1)}},
        {"a host function reached through jalr that adds to sp",
         {[&](uint32_t) { return caller(jalr(ra, t6)); }}},
    };
    host_functions[kHostTarget] = [](uint8_t*, zirera_context* ctx) {
        ctx->r2 = 2 * ctx->r4;
        ctx->r29 += uint64_t{1} << 32;
    };
    uint32_t generation = 1;
    mips::use_translation_settings();
    GuestMemory memory;
    ASSERT_NE(memory.rdram, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words(32 * c.functions.size(), nop());
        std::vector<std::pair<size_t, size_t>> functions;
        for (size_t k = 0; k < c.functions.size(); ++k) {
            const std::vector<uint32_t> own = c.functions[k](uint32_t(32 * k));
            ASSERT_LE(own.size(), 32u);
            std::copy(own.begin(), own.end(), words.begin() + 32 * ptrdiff_t(k));
            functions.push_back({32 * k, own.size()});
        }
        Context context = make_context(kBase, words, functions);
        LiveGeneratorInputs inputs;
        inputs.get_function = &host_function;
        inputs.function_map_generation = &generation;
        if (c.hook) {
            inputs.run_hook = [](uint8_t*, zirera_context* ctx, size_t) { ctx->r29 += uint64_t{1} << 32; };
            inputs.return_func_hooks = {{0, 1}};
        }
        LiveGenerator generator(functions.size(), inputs);
        std::ostringstream discarded;
        for (size_t k = 0; k < functions.size(); ++k)
            ASSERT_TRUE(recompile_function_live(generator, context, k, discarded, nullptr, true)) << generator.refusal();
        LiveGeneratorOutput output = generator.finish();
        ASSERT_TRUE(output.good);
        zirera_context ctx{};
        ctx.r4 = 3;
        ctx.r14 = sign_extended(kHostTarget);
        ctx.r25 = uint64_t{1} << 32;
        ctx.r29 = sign_extended(kStack);
        ctx.r31 = sign_extended(0x80100000);
        (c.caller_first ? output.functions.front() : output.functions.back())(memory.rdram, &ctx);
        EXPECT_EQ(ctx.r2, 2u * (3 + 2 + 1));
        EXPECT_EQ(ctx.r29, sign_extended(kStack));
        EXPECT_EQ(ctx.r31, sign_extended(0x80100000));
    }
    host_functions.clear();
}

}  // namespace
} // namespace N64Zirera::testing::guest_memory_test
