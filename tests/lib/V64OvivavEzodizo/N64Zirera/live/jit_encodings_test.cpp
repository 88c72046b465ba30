// The JIT layer's direct encodings against asmjit's own: every register, memory operand class and
// immediate class of the forms encoded directly gives the assembler's bytes, and whatever else
// the encoder takes it encodes as the assembler does.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "n64zirera/jit.hpp"

namespace N64Zirera::testing::jit_encodings_test {
namespace {

namespace x86 = jit::x86;
using asmjit::InstId;
using asmjit::Operand;
using asmjit::Operand_;
using Id = x86::Inst::Id;

// A plain asmjit assembler on its own code, whose errors are noted instead of thrown.
struct PlainAssembler {
    struct Handler final : asmjit::ErrorHandler {
        bool failed = false;
        void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
    };
    asmjit::CodeHolder code;
    Handler handler;
    x86::Assembler assembler;

    PlainAssembler() {
        code.init(asmjit::Environment::host());
        code.setErrorHandler(&handler);
        code.attach(&assembler);
    }
    // The bytes written from `start` on.
    std::vector<uint8_t> bytes_since(size_t start) const {
        const uint8_t* data = code.textSection()->buffer().data();
        return std::vector<uint8_t>(data + start, data + assembler.offset());
    }
};

// A plain asmjit assembler: the bytes it gives for one instruction, or none when it refuses it.
class Reference {
public:
    bool bytes_of(InstId id, const Operand& o0, const Operand& o1, const Operand& o2, std::vector<uint8_t>& bytes) {
        plain_.handler.failed = false;
        const size_t start = plain_.assembler.offset();
        plain_.assembler.emit(id, o0, o1, o2);
        bytes = plain_.bytes_since(start);
        return !plain_.handler.failed;
    }

private:
    PlainAssembler plain_;
};

std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%s%02X", i ? " " : "", bytes[i]);
        text += digits;
    }
    return text;
}

struct Checker {
    Reference reference;
    std::vector<std::string> mismatches;

    // `required`: the form is one the encoder takes; otherwise it may leave it to the assembler.
    void check(InstId id, const Operand& o0, const Operand& o1, const Operand& o2, bool required) {
        uint8_t direct[16];
        const size_t size = jit::encode_common_form(id, o0, o1, o2, direct);
        std::vector<uint8_t> expected;
        const bool accepted = reference.bytes_of(id, o0, o1, o2, expected);
        const bool same = size != 0 && accepted && std::vector<uint8_t>(direct, direct + size) == expected;
        if (required ? same : size == 0 || same) return;
        if (mismatches.size() < 20) {
            asmjit::String text;
            const Operand_ operands[] = {o0, o1, o2};
            asmjit::Formatter::formatInstruction(text, asmjit::FormatFlags::kNone, nullptr, asmjit::Arch::kX64,
                                                 asmjit::BaseInst(id), operands, o2.isNone() ? o1.isNone() ? 1 : 2 : 3);
            std::string why = size == 0 ? "not encoded" : accepted ? "other bytes" : "the assembler refuses it";
            mismatches.push_back(std::string(text.data()) + ": " + why + " (" + hex(direct, size) + " for " +
                                 hex(expected.data(), expected.size()) + ")");
        } else {
            mismatches.back() = "and more";
        }
    }
    void check(InstId id, const Operand& o0, const Operand& o1, bool required) { check(id, o0, o1, Operand(), required); }
};

std::vector<x86::Gp> registers_of(uint32_t size) {
    std::vector<x86::Gp> out;
    for (uint32_t i = 0; i < 16; ++i) {
        if (size == 8) out.push_back(x86::gpq(i));
        if (size == 4) out.push_back(x86::gpd(i));
        if (size == 2) out.push_back(x86::gpw(i));
        if (size == 1) out.push_back(x86::gpb_lo(i));
    }
    return out;
}

// Every base with the displacement classes (none, rbp/r13 forced to a byte, rsp/r12 with SIB,
// byte, word), and indexed forms over a spread of bases, indexes and scales, of one size.
std::vector<x86::Mem> memory_of_size(uint32_t size) {
    const int32_t displacements[] = {0, 8, -8, 127, -128, 128, -129, 0x7FFFFFFF, INT32_MIN};
    std::vector<x86::Mem> out;
    for (uint32_t base = 0; base < 16; ++base) {
        for (int32_t disp : displacements) out.push_back(x86::ptr(x86::gpq(base), disp, size));
        for (uint32_t index : {0u, 5u, 8u, 12u, 13u, 15u})
            for (uint32_t shift : {0u, 3u})
                for (int32_t disp : {0, 8, 0x100}) out.push_back(x86::ptr(x86::gpq(base), x86::gpq(index), shift, disp, size));
    }
    return out;
}

const int64_t kImmediates[] = {0, 1, -1, 2, 31, 32, 63, 127, 128, -128, -129, 255, 256, 0x7FFFFFFF, -0x7FFFFFFF - 1,
                               0x80000000ll, 0xFFFFFFFFll, 0x100000000ll, -0x80000001ll, INT64_MAX, INT64_MIN};
bool fits_int32(int64_t v) { return v == int32_t(v); }
bool fits_32_bits(int64_t v) { return v >= INT32_MIN && v <= int64_t{UINT32_MAX}; }

TEST(JitLayer, CommonFormsEncodeAsTheAssemblerDoes) {
    Checker c;
    const std::vector<x86::Gp> q = registers_of(8), d = registers_of(4), w = registers_of(2), b = registers_of(1);
    const std::vector<x86::Mem> m0 = memory_of_size(0), m1 = memory_of_size(1), m2 = memory_of_size(2),
                                m4 = memory_of_size(4), m8 = memory_of_size(8), m16 = memory_of_size(16);
    const std::vector<const std::vector<x86::Gp>*> sizes = {&d, &q};

    // add, or, and, sub, xor, cmp and mov: register, memory and immediate operands.
    for (InstId id : {Id::kIdAdd, Id::kIdOr, Id::kIdAnd, Id::kIdSub, Id::kIdXor, Id::kIdCmp, Id::kIdMov}) {
        for (const auto* regs : sizes) {
            const uint32_t size = regs->front().size();
            const std::vector<x86::Mem>& same = size == 8 ? m8 : m4;
            for (const x86::Gp& r : *regs) {
                for (const x86::Gp& s : *regs) c.check(id, r, s, true);
                for (const x86::Gp& s : size == 8 ? d : q) c.check(id, r, s, false);
                for (const x86::Mem& m : m0) c.check(id, r, m, true);
                for (const x86::Mem& m : same) c.check(id, r, m, true);
                for (const x86::Mem& m : size == 8 ? m4 : m8) c.check(id, r, m, false);
                for (int64_t v : kImmediates)
                    c.check(id, r, asmjit::Imm(v), id == Id::kIdMov ? size == 8 || fits_32_bits(v)
                                                                     : size == 8 ? fits_int32(v) : fits_32_bits(v));
            }
            for (const x86::Mem& m : m0) c.check(id, m, regs->front(), true);
            for (const x86::Mem& m : same) {
                c.check(id, m, regs->at(m.baseId()), true);
                for (int64_t v : kImmediates) c.check(id, m, asmjit::Imm(v), size == 8 ? fits_int32(v) : fits_32_bits(v));
            }
            for (const x86::Mem& m : m0)
                for (int64_t v : kImmediates) c.check(id, m, asmjit::Imm(v), false);
        }
    }
    // Stores of bytes and halves.
    for (const x86::Gp& r : b)
        for (const x86::Mem& m : m1) c.check(Id::kIdMov, m, r, true);
    for (const x86::Gp& r : w)
        for (const x86::Mem& m : m2) c.check(Id::kIdMov, m, r, true);
    for (const x86::Mem& m : m16) c.check(Id::kIdMov, m, q.front(), false);

    for (const auto* regs : sizes) {
        for (const x86::Gp& r : *regs) {
            for (const x86::Gp& s : *regs) {
                c.check(Id::kIdTest, r, s, true);
                c.check(Id::kIdImul, r, s, true);
            }
            for (const x86::Mem& m : m0) c.check(Id::kIdLea, r, m, true);
            for (const x86::Mem& m : m8) c.check(Id::kIdLea, r, m, false);
            // Zero and sign extension of bytes and halves, from registers and memory.
            for (InstId id : {Id::kIdMovzx, Id::kIdMovsx}) {
                for (const x86::Gp& s : b) c.check(id, r, s, true);
                for (const x86::Gp& s : w) c.check(id, r, s, true);
                for (const x86::Mem& m : m1) c.check(id, r, m, true);
                for (const x86::Mem& m : m2) c.check(id, r, m, true);
                for (const x86::Mem& m : m0) c.check(id, r, m, false);
            }
            // Shifts and rotations by immediates and by cl.
            for (InstId id : {Id::kIdRol, Id::kIdRor, Id::kIdShl, Id::kIdShr, Id::kIdSar}) {
                for (int64_t v : kImmediates) c.check(id, r, asmjit::Imm(v), v >= 0 && v <= 255);
                c.check(id, r, x86::cl, true);
                c.check(id, r, x86::dl, false);
            }
            c.check(Id::kIdNeg, r, Operand(), true);
            c.check(Id::kIdNot, r, Operand(), true);
        }
    }
    for (const x86::Gp& r : q) {
        for (const x86::Gp& s : d) c.check(Id::kIdMovsxd, r, s, true);
        for (const x86::Mem& m : m0) c.check(Id::kIdMovsxd, r, m, true);
        for (const x86::Mem& m : m4) c.check(Id::kIdMovsxd, r, m, true);
        for (const x86::Mem& m : m8) c.check(Id::kIdMovsxd, r, m, false);
        c.check(Id::kIdCall, r, Operand(), true);
        c.check(Id::kIdPush, r, Operand(), true);
        c.check(Id::kIdPop, r, Operand(), true);
    }
    c.check(Id::kIdRet, Operand(), Operand(), true);
    c.check(Id::kIdCqo, Operand(), Operand(), true);
    for (InstId id : {Id::kIdSeta, Id::kIdSetae, Id::kIdSetb, Id::kIdSetbe, Id::kIdSete, Id::kIdSetne, Id::kIdSetg,
                      Id::kIdSetge, Id::kIdSetl, Id::kIdSetle, Id::kIdSetnp})
        for (const x86::Gp& r : b) c.check(id, r, Operand(), true);

    // Moves between xmm registers, general-purpose registers and memory.
    for (uint32_t x = 0; x < 16; ++x) {
        const x86::Xmm xmm = x86::xmm(x);
        for (bool quad : {false, true}) {
            const InstId id = quad ? Id::kIdMovq : Id::kIdMovd;
            for (const x86::Gp& r : quad ? q : d) {
                c.check(id, xmm, r, true);
                c.check(id, r, xmm, true);
            }
            for (const x86::Mem& m : m0) {
                c.check(id, xmm, m, true);
                c.check(id, m, xmm, true);
            }
            for (const x86::Mem& m : quad ? m8 : m4) {
                c.check(id, xmm, m, true);
                c.check(id, m, xmm, true);
            }
        }
        for (uint32_t y = 0; y < 16; ++y) {
            const x86::Xmm other = x86::xmm(y);
            c.check(Id::kIdMovq, xmm, other, true);
            for (InstId id : {Id::kIdMovaps, Id::kIdXorps, Id::kIdCvtdq2ps}) c.check(id, xmm, other, true);
            for (int64_t v : {0ll, 0xE1ll, 0xFFll, 0x100ll, -1ll}) c.check(Id::kIdPshufd, xmm, other, asmjit::Imm(v), v >= 0 && v <= 255);
        }
    }
    // Scalar SSE operations: register and memory sources, and the stores of the moves.
    for (InstId id : {Id::kIdMovss, Id::kIdMovsd, Id::kIdAddss, Id::kIdAddsd, Id::kIdSubss, Id::kIdSubsd, Id::kIdMulss,
                      Id::kIdMulsd, Id::kIdDivss, Id::kIdDivsd, Id::kIdSqrtss, Id::kIdSqrtsd, Id::kIdUcomiss,
                      Id::kIdUcomisd, Id::kIdCvtss2sd, Id::kIdCvtsd2ss}) {
        const bool single = id == Id::kIdMovss || id == Id::kIdAddss || id == Id::kIdSubss || id == Id::kIdMulss ||
                            id == Id::kIdDivss || id == Id::kIdSqrtss || id == Id::kIdUcomiss || id == Id::kIdCvtss2sd;
        const bool move = id == Id::kIdMovss || id == Id::kIdMovsd;
        for (uint32_t x = 0; x < 16; ++x) {
            const x86::Xmm xmm = x86::xmm(x);
            for (uint32_t y = 0; y < 16; ++y) c.check(id, xmm, x86::xmm(y), true);
            for (const x86::Mem& m : m0) c.check(id, xmm, m, true);
            for (const x86::Mem& m : single ? m4 : m8) c.check(id, xmm, m, true);
            for (const x86::Mem& m : m16) c.check(id, xmm, m, false);
            for (const x86::Mem& m : m0) c.check(id, m, xmm, move);
            for (const x86::Mem& m : single ? m4 : m8) c.check(id, m, xmm, move);
        }
    }
    EXPECT_TRUE(c.mismatches.empty()) << ::testing::PrintToString(c.mismatches);
}

// The assembler's own mnemonics (the forms it writes straight into the buffer, and whatever else
// of those names it hands on) give the bytes asmjit's give, and fail where asmjit's fail, over
// every register, the memory operand classes and the immediate classes of each operand shape;
// and so they do under an instruction option, which takes asmjit's path.
class MnemonicChecker {
public:
    // `emit` is called on the compiler's assembler and on asmjit's with the same operands; both
    // must write the same bytes and give the same error.
    template <class Emit, class... Operands>
    void check(const char* name, const Emit& emit, const Operands&... operands) {
        jit::Assembler& direct = compiler_.as();
        x86::Assembler& expected = plain_.assembler;
        const size_t direct_start = direct.offset(), expected_start = expected.offset();
        const asmjit::Error got_error = emit(direct, operands...), want_error = emit(expected, operands...);
        const uint8_t* got = compiler_.code().textSection()->buffer().data();
        const std::vector<uint8_t> got_bytes(got + direct_start, got + direct.offset());
        const std::vector<uint8_t> want_bytes = plain_.bytes_since(expected_start);
        ++count_;
        if (got_bytes == want_bytes && got_error == want_error) return;
        if (mismatches_.size() < 20) {
            asmjit::String text;
            const Operand_ list[] = {operands..., Operand()};
            for (size_t i = 0; i < sizeof...(Operands); ++i) {
                text.append(i ? ", " : " ");
                asmjit::Formatter::formatOperand(text, asmjit::FormatFlags::kNone, nullptr, asmjit::Arch::kX64, list[i]);
            }
            mismatches_.push_back(std::string(name) + text.data() + ": " + hex(got_bytes.data(), got_bytes.size()) +
                                  " (error " + std::to_string(got_error) + ") for " +
                                  hex(want_bytes.data(), want_bytes.size()) + " (error " + std::to_string(want_error) + ")");
        } else {
            mismatches_.back() = "and more";
        }
    }
    const std::vector<std::string>& mismatches() const { return mismatches_; }
    size_t count() const { return count_; }

private:
    jit::Compiler compiler_;
    PlainAssembler plain_;  // the errors it notes are compared from the calls' results
    std::vector<std::string> mismatches_;
    size_t count_ = 0;
};

#define MNEMONIC(name) #name, [](auto& a, const auto&... o) { return a.name(o...); }
// The same under the rex option, set beforehand so that the call is still the compiler's
// assembler's own (the option takes asmjit's path: a REX prefix even where none is needed).
#define MNEMONIC_WITH_REX(name) #name " (rex)", [](auto& a, const auto&... o) { a.rex(); return a.name(o...); }
constexpr std::true_type kWith;
constexpr std::false_type kWithout;

TEST(JitLayer, MnemonicsEncodeAsTheAssemblerDoes) {
    MnemonicChecker c;
    const std::vector<x86::Gp> q = registers_of(8), d = registers_of(4), w = registers_of(2), b = registers_of(1);
    const std::vector<const std::vector<x86::Gp>*> all_sizes = {&b, &w, &d, &q};
    std::vector<x86::Mem> memory;
    for (uint32_t size : {0u, 1u, 2u, 4u, 8u, 16u})
        for (const x86::Mem& m : memory_of_size(size)) memory.push_back(m);
    std::vector<asmjit::Imm> immediates;
    for (int64_t v : kImmediates) immediates.push_back(asmjit::Imm(v));
    // Each register against every register and some memory operands (rotating through them all),
    // each memory operand against a register and every immediate.
    // (The flags are types: a form asmjit has no mnemonic for must not be written at all.)
    auto general = [&](const char* name, const auto& emit, auto memory_forms, auto immediate_forms) {
        size_t k = 0;
        for (const auto* regs : all_sizes) {
            for (const x86::Gp& r : *regs) {
                for (const auto* others : all_sizes)
                    for (const x86::Gp& s : *others) c.check(name, emit, r, s);
                if constexpr (decltype(immediate_forms)::value)
                    for (const asmjit::Imm& i : immediates) c.check(name, emit, r, i);
                if constexpr (decltype(memory_forms)::value)
                    for (int n = 0; n < 40; ++n, ++k) c.check(name, emit, r, memory[k % memory.size()]);
            }
        }
        if constexpr (decltype(memory_forms)::value) {
            for (size_t i = 0; i < memory.size(); ++i) {
                c.check(name, emit, memory[i], all_sizes[i % 4]->at(i / 4 % 16));
                c.check(name, emit, memory[i], all_sizes[3 - i % 4]->at(i % 16));
                if constexpr (decltype(immediate_forms)::value)
                    for (const asmjit::Imm& imm : immediates) c.check(name, emit, memory[i], imm);
            }
        }
    };
    general(MNEMONIC(mov), kWith, kWith);
    general(MNEMONIC(add), kWith, kWith);
    general(MNEMONIC(or_), kWith, kWith);
    general(MNEMONIC(and_), kWith, kWith);
    general(MNEMONIC(sub), kWith, kWith);
    general(MNEMONIC(xor_), kWith, kWith);
    general(MNEMONIC(cmp), kWith, kWith);
    general(MNEMONIC(test), kWithout, kWithout);
    general(MNEMONIC(imul), kWithout, kWithout);
    general(MNEMONIC(movsxd), kWithout, kWithout);
    general(MNEMONIC(movzx), kWithout, kWithout);
    general(MNEMONIC(movsx), kWithout, kWithout);
    general(MNEMONIC(rol), kWithout, kWith);
    general(MNEMONIC(ror), kWithout, kWith);
    general(MNEMONIC(shl), kWithout, kWith);
    general(MNEMONIC(shr), kWithout, kWith);
    general(MNEMONIC(sar), kWithout, kWith);
    for (const auto* regs : all_sizes) {
        for (const x86::Gp& r : *regs) {
            for (const x86::Mem& m : memory) {
                c.check(MNEMONIC(lea), r, m);
                c.check(MNEMONIC(movsxd), r, m);
                c.check(MNEMONIC(movzx), r, m);
                c.check(MNEMONIC(movsx), r, m);
            }
            c.check(MNEMONIC(not_), r);
            c.check(MNEMONIC(neg), r);
            c.check(MNEMONIC(push), r);
            c.check(MNEMONIC(pop), r);
            c.check(MNEMONIC(call), r);
            c.check(MNEMONIC(seta), r);
            c.check(MNEMONIC(setae), r);
            c.check(MNEMONIC(setb), r);
            c.check(MNEMONIC(setbe), r);
            c.check(MNEMONIC(sete), r);
            c.check(MNEMONIC(setne), r);
            c.check(MNEMONIC(setg), r);
            c.check(MNEMONIC(setge), r);
            c.check(MNEMONIC(setl), r);
            c.check(MNEMONIC(setle), r);
            c.check(MNEMONIC(setnp), r);
            c.check(MNEMONIC_WITH_REX(mov), r, d[r.id()]);
            c.check(MNEMONIC_WITH_REX(add), r, asmjit::Imm(1));
        }
    }
    c.check(MNEMONIC(ret));
    c.check(MNEMONIC(cqo));
    // Scalar SSE, and the moves between xmm registers, general-purpose registers and memory.
    auto vector = [&](const char* name, const auto& emit, auto pairs, auto stores, auto general_registers) {
        size_t k = 0;
        for (uint32_t x = 0; x < 16; ++x) {
            const x86::Xmm xmm = x86::xmm(x);
            if constexpr (decltype(pairs)::value)
                for (uint32_t y = 0; y < 16; ++y) c.check(name, emit, xmm, x86::xmm(y));
            for (int n = 0; n < 80; ++n, ++k) {
                c.check(name, emit, xmm, memory[k % memory.size()]);
                if constexpr (decltype(stores)::value) c.check(name, emit, memory[k % memory.size()], xmm);
            }
            if constexpr (decltype(general_registers)::value) {
                for (const auto* regs : all_sizes) {
                    for (const x86::Gp& r : *regs) {
                        c.check(name, emit, xmm, r);
                        c.check(name, emit, r, xmm);
                    }
                }
            }
        }
    };
    vector(MNEMONIC(movss), kWith, kWith, kWithout);
    vector(MNEMONIC(movsd), kWith, kWith, kWithout);
    vector(MNEMONIC(addss), kWith, kWithout, kWithout);
    vector(MNEMONIC(addsd), kWith, kWithout, kWithout);
    vector(MNEMONIC(subss), kWith, kWithout, kWithout);
    vector(MNEMONIC(subsd), kWith, kWithout, kWithout);
    vector(MNEMONIC(mulss), kWith, kWithout, kWithout);
    vector(MNEMONIC(mulsd), kWith, kWithout, kWithout);
    vector(MNEMONIC(divss), kWith, kWithout, kWithout);
    vector(MNEMONIC(divsd), kWith, kWithout, kWithout);
    vector(MNEMONIC(sqrtss), kWith, kWithout, kWithout);
    vector(MNEMONIC(sqrtsd), kWith, kWithout, kWithout);
    vector(MNEMONIC(ucomiss), kWith, kWithout, kWithout);
    vector(MNEMONIC(ucomisd), kWith, kWithout, kWithout);
    vector(MNEMONIC(cvtss2sd), kWith, kWithout, kWithout);
    vector(MNEMONIC(cvtsd2ss), kWith, kWithout, kWithout);
    vector(MNEMONIC(movd), kWithout, kWith, kWith);
    vector(MNEMONIC(movq), kWith, kWith, kWith);
    vector(MNEMONIC(movaps), kWith, kWithout, kWithout);
    vector(MNEMONIC(xorps), kWith, kWithout, kWithout);
    vector(MNEMONIC(cvtdq2ps), kWith, kWithout, kWithout);
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t y = 0; y < 16; ++y)
            for (int64_t v : {0ll, 0xE1ll, 0xFFll, 0x100ll, -1ll})
                c.check(MNEMONIC(pshufd), x86::xmm(x), x86::xmm(y), asmjit::Imm(v));
    EXPECT_GT(c.count(), 100000u);
    EXPECT_TRUE(c.mismatches().empty()) << ::testing::PrintToString(c.mismatches());
}

// The compiler keeps labels of its own: jumps and calls to them, back (short and long) and
// forward, in every condition, give the bytes asmjit's own labels give.
TEST(JitLayer, JumpsToLabelsEncodeAsTheAssemblerDoes) {
    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    x86::Assembler expected(&code);
    jit::Compiler compiler;
    jit::Assembler& direct = compiler.as();
    const InstId jumps[] = {Id::kIdJmp, Id::kIdCall, Id::kIdJe, Id::kIdJne, Id::kIdJz, Id::kIdJnz, Id::kIdJa, Id::kIdJae,
                            Id::kIdJb, Id::kIdJbe, Id::kIdJg, Id::kIdJge, Id::kIdJl, Id::kIdJle, Id::kIdJs, Id::kIdJns,
                            Id::kIdJo, Id::kIdJno, Id::kIdJp, Id::kIdJnp, Id::kIdJc, Id::kIdJnc};
    std::vector<asmjit::Label> expected_labels, direct_labels;
    std::vector<bool> bound;
    uint32_t state = 12345;
    auto next = [&](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    // Back jumps across the edge of a byte's reach (displacements -126 to -137).
    for (uint32_t count = 124; count < 136; ++count) {
        for (InstId id : {Id::kIdJmp, Id::kIdJne}) {
            expected_labels.push_back(expected.newLabel());
            direct_labels.push_back(compiler.new_label());
            bound.push_back(true);
            expected.bind(expected_labels.back());
            compiler.bind(direct_labels.back());
            for (uint32_t i = 0; i < count; ++i) {
                expected.nop();
                direct.nop();
            }
            expected.emit(id, expected_labels.back());
            direct.emit(id, direct_labels.back());
        }
    }
    for (int step = 0; step < 4000; ++step) {
        const uint32_t what = next(10);
        if (what == 0 || expected_labels.empty()) {
            expected_labels.push_back(expected.newLabel());
            direct_labels.push_back(compiler.new_label());
            bound.push_back(false);
        } else if (what == 1) {
            // Mostly a recent label, so that jumps back to it come in reach of the short forms.
            const uint32_t size = uint32_t(expected_labels.size());
            const uint32_t k = next(4) == 0 ? next(size) : size - 1 - next(std::min<uint32_t>(4, size));
            if (bound[k]) continue;
            expected.bind(expected_labels[k]);
            compiler.bind(direct_labels[k]);
            bound[k] = true;
        } else if (what < 6) {
            // A jump to a recent label, bound or not.
            const uint32_t k = uint32_t(expected_labels.size()) - 1 - next(std::min<uint32_t>(8, uint32_t(expected_labels.size())));
            const InstId id = jumps[next(sizeof jumps / sizeof jumps[0])];
            expected.emit(id, expected_labels[k]);
            direct.emit(id, direct_labels[k]);
        } else {
            // Code between, now and then long enough to put a label out of a short jump's reach.
            const uint32_t count = what == 9 ? 100 + next(60) : next(6);
            for (uint32_t i = 0; i < count; ++i) {
                expected.nop();
                direct.nop();
            }
        }
    }
    for (size_t k = 0; k < expected_labels.size(); ++k) {
        if (bound[k]) continue;
        expected.bind(expected_labels[k]);
        compiler.bind(direct_labels[k]);
    }
    ASSERT_EQ(code.flatten(), asmjit::kErrorOk);
    ASSERT_EQ(code.resolveUnresolvedLinks(), asmjit::kErrorOk);
    ASSERT_FALSE(compiler.failed());
    const auto& want = code.textSection()->buffer();
    const auto& got = compiler.code().textSection()->buffer();
    EXPECT_EQ(std::vector<uint8_t>(got.data(), got.data() + got.size()), std::vector<uint8_t>(want.data(), want.data() + want.size()));
    for (size_t k = 0; k < expected_labels.size(); ++k)
        EXPECT_EQ(compiler.as().label_offset(direct_labels[k]), code.labelOffset(expected_labels[k])) << k;
}

// The jumps forward to a label are linked through their own displacement fields until it is
// bound. Code holding such a jump that is taken back and written over breaks the links: binding
// the label then fails the code rather than following a link out of it.
TEST(JitLayer, ABrokenChainOfJumpsForwardFailsTheCode) {
    for (const uint32_t written_over : {0x7FFFFFF0u, 0x00000100u, 0x00000002u}) {
        jit::Compiler compiler;
        jit::Assembler& a = compiler.as();
        const asmjit::Label label = compiler.new_label();
        a.nop();
        a.emit(Id::kIdJmp, label);
        const size_t taken_back = a.offset();
        a.emit(Id::kIdJne, label);
        // The second jump's code taken back and replaced: its field now links anywhere.
        a.rewind(taken_back);
        a.mov(x86::eax, asmjit::Imm(int32_t(written_over)));
        a.mov(x86::eax, asmjit::Imm(int32_t(written_over)));
        const size_t end = a.offset();
        compiler.bind(label);
        EXPECT_TRUE(compiler.failed()) << std::hex << written_over;
        EXPECT_EQ(a.offset(), end) << std::hex << written_over;
    }
}

}  // namespace
} // namespace N64Zirera::testing::jit_encodings_test
