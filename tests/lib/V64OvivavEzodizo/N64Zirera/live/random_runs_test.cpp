// Random functions of integer arithmetic, guest memory accesses, forward branches, a counted
// loop and calls of a leaf, recompiled and run against a small model of the guest: every GPR
// and every byte of the memory they touch must come out as the model has them. The runs mix
// what the generator treats apart (registers kept in host registers or in the record,
// comparisons left for their branch or for the sum that takes their flag as a carry, words kept
// without their sign extension, leaves copied into their callers or called) in orders no
// hand-written case covers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "../mips_encode.hpp"
#include "n64zirera/live_generator.hpp"

namespace N64Zirera::testing::random_runs_test {
namespace {

constexpr uint32_t kBase = 0x81000000;
constexpr uint32_t kCounter = 25;  // t9, the loop's count: no random instruction writes it
constexpr uint64_t kReturnAddress = 0xFFFFFFFF80001234;
// Guest memory from 0x80000000, which sp addresses (by offsets up to 127 only); the caller
// keeps ra at 0xF8(sp).
constexpr size_t kMemoryBytes = 256;
alignas(16) uint8_t memory[kMemoryBytes];

uint64_t sign_extended(uint32_t w) { return uint64_t(int64_t(int32_t(w))); }
bool is_branch(uint32_t w) {
    const uint32_t op = w >> 26;
    return (op >= 0x04 && op <= 0x07) || op == 0x14 || op == 0x15 || op == 0x01;
}

struct Generator {
    std::mt19937_64 rng;
    int registers = 10;  // how many of r2 to r24 the functions name
    // Only comparisons, word sums and differences, addiu, sll and daddu: the carries of word
    // pairs' sums, and comparisons left for a branch, come often.
    bool pairs = false;

    uint32_t destination() { return 2 + uint32_t(rng() % registers); }
    uint32_t source() { return rng() % 10 == 0 ? 0 : destination(); }

    uint32_t instruction() {
        const uint32_t rd = destination(), rs = source(), rt = source(), sa = uint32_t(rng() % 32);
        const uint32_t imm = uint32_t(rng() % 4 == 0 ? rng() : uint64_t(int64_t(rng() % 9) - 4)) & 0xFFFF;
        // SPECIAL functions: shifts, word and doubleword arithmetic, logic, comparisons, hi and lo.
        static constexpr uint32_t kSpecial[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x21, 0x23, 0x24, 0x25, 0x26,
                                                0x27, 0x2A, 0x2B, 0x2D, 0x2F, 0x38, 0x3A, 0x3B, 0x3C, 0x3E, 0x3F,
                                                0x14, 0x16, 0x17, 0x10, 0x12, 0x11, 0x13, 0x18, 0x19};
        // addiu, slti, sltiu, andi, ori, xori, lui, daddiu
        static constexpr uint32_t kImmediate[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x19};
        // lb, lbu, lh, lhu, lw, lwu, ld; sb, sh, sw, sd
        static constexpr uint32_t kLoads[] = {0x20, 0x24, 0x21, 0x25, 0x23, 0x27, 0x37};
        static constexpr int kLoadSizes[] = {1, 1, 2, 2, 4, 4, 8};
        static constexpr uint32_t kStores[] = {0x28, 0x29, 0x2B, 0x3F};
        static constexpr int kStoreSizes[] = {1, 2, 4, 8};
        auto offset = [&](int size) { return uint32_t(rng() % 16) * 8 + uint32_t(rng() % (8 / size)) * uint32_t(size); };
        if (pairs) {
            const uint32_t small = uint32_t(int32_t(rng() % 7) - 3) & 0xFFFF;
            switch (rng() % 11) {
                case 0: case 1: return r_type(0x2B, rs, rt, rd);
                case 2: return i_type(0x0B, rs, rd, small);
                case 3: return r_type(0x2A, rs, rt, rd);
                case 4: return i_type(0x0A, rs, rd, small);
                case 5: case 6: return addu(rd, rs, rt);
                case 7: return r_type(0x23, rs, rt, rd);
                case 8: return addiu(rd, rs, int32_t(rng() % 9) - 4);
                case 9: return r_type(0x00, 0, rt, rd, sa);
                default: return r_type(0x2D, rs, rt, rd);
            }
        }
        switch (rng() % 5) {
            case 0: case 1: {
                const uint32_t f = kSpecial[rng() % std::size(kSpecial)];
                if (f == 0x11 || f == 0x13) return r_type(f, rs, 0, 0);
                if (f == 0x18 || f == 0x19) return r_type(f, rs, rt, 0);
                if (f == 0x10 || f == 0x12) return r_type(f, 0, 0, rd);
                const bool by_sa = f <= 0x03 || f >= 0x38;
                return r_type(f, by_sa ? 0 : rs, rt, rd, by_sa ? sa : 0);
            }
            case 2: {
                const uint32_t op = kImmediate[rng() % std::size(kImmediate)];
                return i_type(op, op == 0x0F ? 0 : rs, rd, imm);
            }
            case 3: {
                const size_t k = rng() % std::size(kLoads);
                return i_type(kLoads[k], sp, rd, offset(kLoadSizes[k]));
            }
            default: {
                const size_t k = rng() % std::size(kStores);
                return i_type(kStores[k], sp, rt, offset(kStoreSizes[k]));
            }
        }
    }

    // hi and lo set first (each function has its own), then instructions with forward branches
    // (each with its slot) and, with `loop`, a loop counted down in t9 around some of them; jr ra.
    std::vector<uint32_t> function(uint32_t vram, int length, bool loop) {
        std::vector<uint32_t> words{r_type(0x11, destination(), 0, 0), r_type(0x13, destination(), 0, 0)};
        if (rng() % 2) words.push_back(addiu(sp, sp, 0));  // sp known to be a word
        if (loop) words.push_back(addiu(kCounter, zero, 1 + int32_t(rng() % 4)));
        const int head_at = loop ? int(rng() % length) : -1;
        size_t head = words.size();
        for (int k = 0; k < length; ++k) {
            if (k == head_at) head = words.size();
            if (rng() % 5 == 0 && k + 2 < length) {
                static constexpr uint32_t kBranches[] = {0x04, 0x05, 0x06, 0x07, 0x14, 0x15, 0x01, 0x01};
                const uint32_t op = kBranches[rng() % std::size(kBranches)];
                // (against zero in pairs: a branch on a comparison's flag)
                const uint32_t rt = op == 0x01 ? uint32_t(rng() % 2) : (op == 0x06 || op == 0x07 || pairs) ? 0 : source();
                const uint32_t skip = 2 + uint32_t(rng() % 5);
                words.push_back(i_type(op, destination(), rt, skip - 1));
                words.push_back(instruction());
                ++k;
                continue;
            }
            words.push_back(instruction());
        }
        if (loop) {
            words.push_back(branch(0x05, kCounter, zero, vram + 4 * uint32_t(words.size()), vram + 4 * uint32_t(head)));
            words.push_back(addiu(kCounter, kCounter, -1));
        }
        for (int k = 0; k < 5; ++k) words.push_back(instruction());
        words.push_back(jr(ra));
        words.push_back(instruction());
        // No branch lands on a delay slot (the generators take such a slot to go on to its own
        // branch's target), nor past the function.
        for (size_t k = 0; k + 1 < words.size(); ++k) {
            const uint32_t w = words[k];
            if (!is_branch(w) || int16_t(w & 0xFFFF) < 0) continue;
            size_t target = size_t(int64_t(k) + 1 + int16_t(w & 0xFFFF));
            while (target < words.size() && (is_branch(words[target - 1]) || words[target - 1] == jr(ra))) ++target;
            if (target >= words.size()) target = words.size() - 2;
            words[k] = (w & 0xFFFF0000u) | (uint32_t(target - k - 1) & 0xFFFF);
        }
        return words;
    }
};

struct Model {
    uint64_t r[32] = {}, hi = 0, lo = 0;
    uint8_t bytes[kMemoryBytes] = {};  // the guest's order
    uint64_t load(uint32_t address, int size) const {
        uint64_t v = 0;
        for (int i = 0; i < size; ++i) v = v << 8 | bytes[address - 0x80000000u + uint32_t(i)];
        return v;
    }
    void store(uint32_t address, int size, uint64_t v) {
        for (int i = size - 1; i >= 0; --i, v >>= 8) bytes[address - 0x80000000u + uint32_t(i)] = uint8_t(v);
    }

    // What the generated code does: sra shifts the whole register before taking its low word,
    // mult multiplies the whole registers.
    void run_one(uint32_t w) {
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, sa = (w >> 6) & 31;
        const uint64_t simm = uint64_t(int64_t(int16_t(w & 0xFFFF))), zimm = w & 0xFFFF;
        const uint32_t word = uint32_t(r[rt]), address = uint32_t(r[rs] + simm);
        uint64_t v = 0;
        uint32_t written = op == 0x00 ? rd : rt;
        if (op == 0x00) {
            switch (w & 0x3F) {
                case 0x00: v = sign_extended(word << sa); break;
                case 0x02: v = sign_extended(word >> sa); break;
                case 0x03: v = sign_extended(uint32_t(int64_t(r[rt]) >> sa)); break;
                case 0x04: v = sign_extended(word << (r[rs] & 31)); break;
                case 0x06: v = sign_extended(word >> (r[rs] & 31)); break;
                case 0x07: v = sign_extended(uint32_t(int64_t(r[rt]) >> (r[rs] & 31))); break;
                case 0x21: v = sign_extended(uint32_t(r[rs]) + word); break;
                case 0x23: v = sign_extended(uint32_t(r[rs]) - word); break;
                case 0x24: v = r[rs] & r[rt]; break;
                case 0x25: v = r[rs] | r[rt]; break;
                case 0x26: v = r[rs] ^ r[rt]; break;
                case 0x27: v = ~(r[rs] | r[rt]); break;
                case 0x2A: v = int64_t(r[rs]) < int64_t(r[rt]); break;
                case 0x2B: v = r[rs] < r[rt]; break;
                case 0x2D: v = r[rs] + r[rt]; break;
                case 0x2F: v = r[rs] - r[rt]; break;
                case 0x38: v = r[rt] << sa; break;
                case 0x3A: v = r[rt] >> sa; break;
                case 0x3B: v = uint64_t(int64_t(r[rt]) >> sa); break;
                case 0x3C: v = r[rt] << (sa + 32); break;
                case 0x3E: v = r[rt] >> (sa + 32); break;
                case 0x3F: v = uint64_t(int64_t(r[rt]) >> (sa + 32)); break;
                case 0x14: v = r[rt] << (r[rs] & 63); break;
                case 0x16: v = r[rt] >> (r[rs] & 63); break;
                case 0x17: v = uint64_t(int64_t(r[rt]) >> (r[rs] & 63)); break;
                case 0x10: v = hi; break;
                case 0x12: v = lo; break;
                case 0x11: hi = r[rs]; written = 0; break;
                case 0x13: lo = r[rs]; written = 0; break;
                case 0x18: {
                    const uint64_t p = r[rs] * r[rt];
                    lo = sign_extended(uint32_t(p));
                    hi = uint64_t(int64_t(p) >> 32);
                    written = 0;
                    break;
                }
                case 0x19: {
                    const uint64_t p = uint64_t(uint32_t(r[rs])) * word;
                    lo = sign_extended(uint32_t(p));
                    hi = sign_extended(uint32_t(p >> 32));
                    written = 0;
                    break;
                }
                default: written = 0; break;  // nop
            }
        } else {
            switch (op) {
                case 0x09: v = sign_extended(uint32_t(r[rs] + simm)); break;
                case 0x0A: v = int64_t(r[rs]) < int64_t(simm); break;
                case 0x0B: v = r[rs] < simm; break;
                case 0x0C: v = r[rs] & zimm; break;
                case 0x0D: v = r[rs] | zimm; break;
                case 0x0E: v = r[rs] ^ zimm; break;
                case 0x0F: v = sign_extended(uint32_t(zimm << 16)); break;
                case 0x19: v = r[rs] + simm; break;
                case 0x20: v = uint64_t(int64_t(int8_t(load(address, 1)))); break;
                case 0x24: v = load(address, 1); break;
                case 0x21: v = uint64_t(int64_t(int16_t(load(address, 2)))); break;
                case 0x25: v = load(address, 2); break;
                case 0x23: v = sign_extended(uint32_t(load(address, 4))); break;
                case 0x27: v = load(address, 4); break;
                case 0x37: v = load(address, 8); break;
                case 0x28: store(address, 1, r[rt]); written = 0; break;
                case 0x29: store(address, 2, r[rt]); written = 0; break;
                case 0x2B: store(address, 4, r[rt]); written = 0; break;
                case 0x3F: store(address, 8, r[rt]); written = 0; break;
                default: written = 0; break;
            }
        }
        if (written != 0) r[written] = v;
    }

    // From the first word to the return to the host; each call keeps the caller's hi and lo.
    void run(const std::vector<uint32_t>& words) {
        std::vector<std::pair<uint64_t, uint64_t>> callers_hilo;
        for (size_t k = 0; k < words.size();) {
            const uint32_t w = words[k], op = w >> 26;
            if (w == jr(ra)) {
                const uint64_t to = r[ra];
                run_one(words[k + 1]);
                if (to == kReturnAddress) return;
                k = (uint32_t(to) - kBase) / 4;
                std::tie(hi, lo) = callers_hilo.back();
                callers_hilo.pop_back();
                continue;
            }
            if (op == 0x03) {
                r[ra] = sign_extended(kBase + 4 * uint32_t(k) + 8);
                run_one(words[k + 1]);
                callers_hilo.push_back({hi, lo});
                k = (((w & 0x03FFFFFF) << 2) | (kBase & 0xF0000000u)) - kBase;
                k /= 4;
                continue;
            }
            if (is_branch(w)) {
                const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31;
                const int64_t value = int64_t(r[rs]);
                bool taken = false;
                switch (op) {
                    case 0x04: case 0x14: taken = r[rs] == r[rt]; break;
                    case 0x05: case 0x15: taken = r[rs] != r[rt]; break;
                    case 0x06: taken = value <= 0; break;
                    case 0x07: taken = value > 0; break;
                    default: taken = rt == 0 ? value < 0 : value >= 0; break;
                }
                // A likely branch runs its slot only when taken.
                if (taken || (op != 0x14 && op != 0x15)) run_one(words[k + 1]);
                k = taken ? size_t(int64_t(k) + 1 + int16_t(w & 0xFFFF)) : k + 2;
                continue;
            }
            run_one(w);
            ++k;
        }
    }
};

bool has_carry_of_zero(const LiveGeneratorOutput& output) {
    const uint8_t* code = output.code.data();
    for (size_t k = 0; k + 2 < output.code_size; ++k)
        if (code[k] == 0x83 && (code[k + 1] & 0xF0) == 0xD0 && code[k + 2] == 0) return true;
    return false;
}

TEST(RandomRuns, FunctionsMatchAModelOfTheGuest) {
    const uint64_t values[] = {0, 1, ~uint64_t{0}, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF80000000, uint64_t{1} << 32,
                               uint64_t{1} << 63, 0x7FFFFFFF, 99, 5, 31, 32, 63};
    mips::use_translation_settings();
    Generator generator;
    generator.rng.seed(54);
    int carried = 0, mismatches = 0;
    // Few registers (all kept in host registers) and many (some only in the record), without
    // calls and with calls of a leaf short enough to be copied or not.
    struct Variant {
        int registers;
        bool calls, pairs;
    };
    for (const Variant variant : {Variant{10, false, true}, Variant{10, false, false}, Variant{23, false, false},
                                  Variant{10, true, false}, Variant{23, true, false}, Variant{23, true, true}}) {
        const bool calls = variant.calls;
        SCOPED_TRACE(::testing::Message() << variant.registers << " registers" << (calls ? ", calls" : "")
                                          << (variant.pairs ? ", word pairs" : ""));
        generator.registers = variant.registers;
        generator.pairs = variant.pairs;
        for (int run = 0; run < 4000 && mismatches < 5; ++run) {
            std::vector<uint32_t> words = generator.function(kBase, 4 + int(generator.rng() % 20), generator.rng() % 2);
            std::vector<std::pair<size_t, size_t>> functions{{0, words.size()}};
            if (calls) {
                // ra kept at 0xF8(sp) around the calls, which replace some plain instructions.
                words.insert(words.begin(), i_type(0x3F, sp, ra, 0xF8));
                words.insert(words.end() - 2, i_type(0x37, sp, ra, 0xF8));
                const uint32_t leaf = kBase + 4 * uint32_t(words.size());
                for (size_t k = 6; k + 4 < words.size(); ++k) {
                    if (generator.rng() % 6 != 0 || is_branch(words[k - 1]) || is_branch(words[k]) ||
                        is_branch(words[k + 1]) || words[k + 1] == jr(ra) || words[k - 1] >> 26 == 0x03)
                        continue;
                    words[k] = jal(leaf);
                }
                functions = {{0, words.size()}};
                const int length = 3 + int(generator.rng() % (generator.rng() % 2 ? 6 : 90));
                const std::vector<uint32_t> callee = generator.function(leaf, length, false);
                functions.push_back({words.size(), callee.size()});
                words.insert(words.end(), callee.begin(), callee.end());
            }
            const Context context = make_context(kBase, words, functions);
            LiveGenerator live(functions.size(), LiveGeneratorInputs{});
            std::ostringstream discarded;
            // The leaf first, as a block is generated callees first where it can be.
            for (size_t f = functions.size(); f-- > 0;)
                ASSERT_TRUE(recompile_function_live(live, context, f, discarded, nullptr, true)) << live.refusal();
            const LiveGeneratorOutput output = live.finish();
            ASSERT_TRUE(output.good);
            carried += has_carry_of_zero(output);
            for (int inputs = 0; inputs < 4; ++inputs) {
                Model model;
                for (uint32_t g = 1; g < 32; ++g) model.r[g] = values[generator.rng() % std::size(values)] ^
                                                               (generator.rng() % 3 == 0 ? generator.rng() : 0);
                model.r[sp] = generator.rng() % 2 ? 0x80000000 : 0xFFFFFFFF80000000;
                model.r[ra] = kReturnAddress;
                for (uint8_t& b : model.bytes) b = uint8_t(generator.rng());
                // Words are stored in host order: the guest byte at x lives at x ^ 3.
                for (size_t i = 0; i < kMemoryBytes; ++i) memory[i ^ 3] = model.bytes[i];
                zirera_context ctx{};
                std::memcpy(&ctx, model.r, sizeof model.r);
                ctx.r0 = 0;
                model.r[0] = 0;
                model.run(words);
                output.functions[0](memory, &ctx);
                uint64_t got[32];
                std::memcpy(got, &ctx, sizeof got);
                bool same = true;
                for (uint32_t g = 1; g < 31; ++g) {
                    if (got[g] == model.r[g]) continue;
                    ADD_FAILURE() << "r" << g << " is " << std::hex << got[g] << ", not " << model.r[g];
                    same = false;
                }
                for (size_t i = 0; i < kMemoryBytes && same; ++i) {
                    if (memory[i ^ 3] == model.bytes[i]) continue;
                    ADD_FAILURE() << "guest byte " << i << " is " << int(memory[i ^ 3]) << ", not " << int(model.bytes[i]);
                    same = false;
                }
                if (same) continue;
                std::ostringstream listing;
                for (const uint32_t w : words) listing << std::hex << w << ' ';
                ADD_FAILURE() << "run " << run << ", words " << listing.str();
                ++mismatches;
                break;
            }
        }
    }
    // The runs keep reaching the carry's form.
    EXPECT_GT(carried, 100);
}

}  // namespace
} // namespace N64Zirera::testing::random_runs_test
