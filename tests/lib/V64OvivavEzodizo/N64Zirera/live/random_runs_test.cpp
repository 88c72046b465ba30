// Random runs of word arithmetic, comparisons and forward branches, recompiled and run against a
// small model of the guest: every register the runs name must come out as the model has it.
// The runs mix what the generator treats apart (comparisons left for their branch or for the
// sum that takes their flag as a carry, words kept without their sign extension, whole
// doublewords) in orders no hand-written case covers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "../mips_encode.hpp"
#include "n64zirera/live_generator.hpp"

namespace N64Zirera::testing {
namespace {

constexpr uint32_t kBase = 0x81000000;
constexpr uint32_t kRegisters[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
alignas(16) uint8_t memory[64];

uint64_t sign_extended(uint32_t w) { return uint64_t(int64_t(int32_t(w))); }

// One instruction of the model's set: slt, sltu, slti, sltiu, addu, subu, addiu, sll, daddu.
uint32_t random_arithmetic(std::mt19937_64& rng) {
    uint32_t rd = kRegisters[rng() % 10], rs = kRegisters[rng() % 10], rt = kRegisters[rng() % 10];
    if (rng() % 8 == 0) rs = 0;
    if (rng() % 8 == 0) rt = 0;
    const uint32_t small = uint32_t(int32_t(rng() % 7) - 3);
    switch (rng() % 11) {
        case 0: case 1: return r_type(0x2B, rs, rt, rd);
        case 2: return i_type(0x0B, rs, rd, small);
        case 3: return r_type(0x2A, rs, rt, rd);
        case 4: return i_type(0x0A, rs, rd, small);
        case 5: case 6: return addu(rd, rs, rt);
        case 7: return r_type(0x23, rs, rt, rd);
        case 8: return addiu(rd, rs, int32_t(rng() % 9) - 4);
        case 9: return r_type(0x00, 0, rt, rd, uint32_t(rng() % 32));
        default: return r_type(0x2D, rs, rt, rd);
    }
}

// A run of up to 17 instructions, with beq or bne against zero (each with its slot) up to three
// instructions ahead where `branches`, then four more and jr ra.
std::vector<uint32_t> random_run(std::mt19937_64& rng, bool branches) {
    std::vector<uint32_t> words;
    const int length = 4 + int(rng() % 14);
    for (int k = 0; k < length; ++k) {
        if (branches && rng() % 5 == 0 && k + 2 < length) {
            const uint32_t at = kBase + 4 * uint32_t(words.size());
            const uint32_t target = kBase + 4 * (uint32_t(words.size()) + 2 + uint32_t(rng() % 4));
            words.push_back(branch(rng() % 2 ? 0x05 : 0x04, kRegisters[rng() % 10], 0, at, target));
            words.push_back(random_arithmetic(rng));
            ++k;
            continue;
        }
        words.push_back(random_arithmetic(rng));
    }
    for (int k = 0; k < 4; ++k) words.push_back(random_arithmetic(rng));
    words.push_back(jr(ra));
    words.push_back(nop());
    return words;
}

void model_one(uint32_t w, uint64_t* r) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    const int64_t imm = int16_t(w & 0xFFFF);
    uint64_t value = 0;
    uint32_t written = 0;
    if (op == 0x00) {
        written = rd;
        switch (w & 0x3F) {
            case 0x2B: value = r[rs] < r[rt]; break;
            case 0x2A: value = int64_t(r[rs]) < int64_t(r[rt]); break;
            case 0x21: value = sign_extended(uint32_t(r[rs]) + uint32_t(r[rt])); break;
            case 0x23: value = sign_extended(uint32_t(r[rs]) - uint32_t(r[rt])); break;
            case 0x2D: value = r[rs] + r[rt]; break;
            default: value = sign_extended(uint32_t(r[rt]) << ((w >> 6) & 31)); break;
        }
    } else {
        written = rt;
        if (op == 0x0B) value = r[rs] < uint64_t(imm);
        else if (op == 0x0A) value = int64_t(r[rs]) < imm;
        else value = sign_extended(uint32_t(r[rs]) + uint32_t(imm));
    }
    if (written != 0) r[written] = value;
}

// The run up to its jr ra.
void model_run(const std::vector<uint32_t>& words, uint64_t* r) {
    for (size_t k = 0; k + 2 < words.size();) {
        const uint32_t w = words[k], op = w >> 26;
        if (op == 0x04 || op == 0x05) {
            const uint64_t tested = r[(w >> 21) & 31];
            const bool taken = op == 0x04 ? tested == 0 : tested != 0;
            model_one(words[k + 1], r);
            k = taken ? size_t(int64_t(k) + 1 + int16_t(w & 0xFFFF)) : k + 2;
            continue;
        }
        model_one(w, r);
        ++k;
    }
}

bool has_carry_of_zero(const LiveGeneratorOutput& output) {
    const uint8_t* code = output.code.data();
    for (size_t k = 0; k + 2 < output.code_size; ++k)
        if (code[k] == 0x83 && (code[k + 1] & 0xF0) == 0xD0 && code[k + 2] == 0) return true;
    return false;
}

TEST(RandomRuns, ComparisonsSumsAndBranchesMatchAModel) {
    const uint64_t values[] = {0, 1, ~uint64_t{0}, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF80000000, uint64_t{1} << 32,
                               uint64_t{1} << 63, 0x7FFFFFFF, 99, 5};
    mips::use_translation_settings();
    std::mt19937_64 rng(54);
    int carried = 0, mismatches = 0;
    for (int run = 0; run < 20000 && mismatches < 5; ++run) {
        const std::vector<uint32_t> words = random_run(rng, run % 2 == 1);
        const Context context = make_context(kBase, words, {{0, words.size()}});
        LiveGenerator generator(1, LiveGeneratorInputs{});
        std::ostringstream discarded;
        ASSERT_TRUE(recompile_function_live(generator, context, 0, discarded, nullptr, true)) << generator.refusal();
        const LiveGeneratorOutput output = generator.finish();
        ASSERT_TRUE(output.good);
        carried += has_carry_of_zero(output);
        for (int inputs = 0; inputs < 4; ++inputs) {
            uint64_t r[32] = {};
            for (const uint32_t g : kRegisters) r[g] = values[rng() % 11] ^ (rng() % 3 == 0 ? rng() : 0);
            r[31] = 0x80001234;
            zirera_context ctx{};
            for (int g = 1; g < 32; ++g) std::memcpy(reinterpret_cast<uint8_t*>(&ctx) + 8 * g, &r[g], 8);
            model_run(words, r);
            output.functions[0](memory, &ctx);
            for (const uint32_t g : kRegisters) {
                uint64_t got;
                std::memcpy(&got, reinterpret_cast<const uint8_t*>(&ctx) + 8 * g, 8);
                if (got == r[g]) continue;
                ++mismatches;
                std::ostringstream listing;
                for (const uint32_t w : words) listing << std::hex << w << ' ';
                ADD_FAILURE() << "run " << run << ": r" << g << " is " << std::hex << got << ", not " << r[g]
                              << "; words " << listing.str();
                break;
            }
        }
    }
    // The runs keep reaching the carry's form.
    EXPECT_GT(carried, 100);
}

}  // namespace
}  // namespace N64Zirera::testing
