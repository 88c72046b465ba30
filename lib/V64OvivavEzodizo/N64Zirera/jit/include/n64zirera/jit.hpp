// The JIT layer: x86-64 emission on asmjit with calling-convention helpers, executable code blocks
// and rewritable call sites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <asmjit/x86.h>

#include "n64zirera/x86_encoding.hpp"

namespace N64Zirera::jit {

namespace x86 = asmjit::x86;

enum class CallConv { SystemV, Win64 };

// The calling convention of the host this code runs on.
CallConv host_call_conv();
// Whether the host has the shifts that take their count in any register (BMI2).
bool host_has_register_count_shifts();

// Register roles of one calling convention. Scratch registers are volatile in both conventions.
struct Abi {
    x86::Gp args[4];     // the first four integer/pointer arguments
    uint32_t frame = 0;  // bytes reserved below the saved registers (alignment, three slots, Win64 home space)
};
const Abi& abi_of(CallConv conv);

// The callee-saved registers every function entry keeps (the same set is saved in both conventions).
inline constexpr int kSavedRegisterCount = 6;

// Code memory shared by every block: dual mappings (a writable and an executable view of the
// same pages) cut into pieces of power-of-two sizes, with one free list per size. The code a
// freed piece held is filled with traps and the piece reused by the next block of its size, so
// making and dropping blocks costs no system call once the arena has grown to its working size.
class CodeArena {
public:
    struct Piece {
        uint8_t* writable = nullptr;
        uint8_t* executable = nullptr;
        size_t size = 0;  // the usable bytes, the whole piece
    };
    // The arena of the process; never destroyed, so blocks outliving static destruction are safe.
    static CodeArena& shared();

    // A piece of at least `size` bytes, or an empty one when the memory cannot be mapped.
    Piece allocate(size_t size);
    // `used`: the bytes from the piece's start that were written since it was allocated (the
    // rest still holds what the arena handed out, never code); at most the whole piece.
    void free(const Piece& piece, size_t used = SIZE_MAX);

    // Pieces up to this size come from shared chunks; larger ones get a mapping of their own.
    static constexpr size_t kLargestPooledPiece = size_t{1} << 20;
    static constexpr size_t kChunkSize = size_t{4} << 20;
    static constexpr size_t kSmallestPiece = 64;

private:
    CodeArena() = default;
    struct State;
    State& state();
};

// Executable memory holding generated code: one piece of the code arena. Owns it.
class CodeBlock {
public:
    CodeBlock() = default;
    CodeBlock(const CodeBlock&) = delete;
    CodeBlock& operator=(const CodeBlock&) = delete;
    CodeBlock(CodeBlock&& other) noexcept { *this = std::move(other); }
    CodeBlock& operator=(CodeBlock&& other) noexcept;
    ~CodeBlock() { release(); }

    // The executable address of the code.
    uint8_t* data() const { return piece_.executable; }
    size_t size() const { return size_; }
    bool empty() const { return piece_.executable == nullptr; }
    // The offset from the writable to the executable view of the code.
    ptrdiff_t executable_offset() const { return piece_.executable - piece_.writable; }
    void release();

private:
    friend class Compiler;
    CodeArena::Piece piece_;
    size_t size_ = 0;
};

// Rewrites the 64-bit absolute target of a rewritable call inside an executable block, through
// the block's writable view.
void set_call_target(uint8_t* patch_site, const void* target, ptrdiff_t executable_offset = 0);
// Rewrites the 64-bit immediate at `patch_site` the same way, or the 32-bit one.
void set_quadword(uint8_t* patch_site, uint64_t value, ptrdiff_t executable_offset = 0);
void set_doubleword(uint8_t* patch_site, uint32_t value, ptrdiff_t executable_offset = 0);

class Compiler;

// The instruction forms generated code uses most, encoded straight to bytes: the general-purpose
// arithmetic, moves, address computations, sign and zero extensions, shifts, compares and set
// instructions on 32- and 64-bit registers, immediates and plain memory operands ([base +
// index << shift + displacement] of 64-bit registers), register calls, pushes and pops, and the
// SSE moves, arithmetic, compares and conversions of scalars. Writes the instruction's bytes at
// `out` (room for 16: a byte past them may be written too) and returns their count, exactly the
// bytes the assembler gives for it; 0 for a form left to the assembler, whose operand matching
// costs several times as much.
size_t encode_common_form(asmjit::InstId id, const asmjit::Operand_& o0, const asmjit::Operand_& o1,
                          const asmjit::Operand_& o2, uint8_t* out);

// The mnemonics and operand types of the forms the assembler writes straight into the buffer:
// NAME(mnemonic) once per mnemonic, then FORMn(mnemonic, instruction id, operand types...) for
// each form, or LABEL(mnemonic, instruction id) for a jump or call to a label.
#define N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, name, id)                                                      \
    NAME(name) FORM2(name, id, x86::Gp, x86::Gp) FORM2(name, id, x86::Gp, x86::Mem)                           \
    FORM2(name, id, x86::Gp, asmjit::Imm) FORM2(name, id, x86::Mem, x86::Gp) FORM2(name, id, x86::Mem, asmjit::Imm)
#define N64ZIRERA_JIT_GP_SHIFT(NAME, FORM2, name, id) \
    NAME(name) FORM2(name, id, x86::Gp, x86::Gp) FORM2(name, id, x86::Gp, asmjit::Imm)
#define N64ZIRERA_JIT_GP_EXTEND(NAME, FORM2, name, id) \
    NAME(name) FORM2(name, id, x86::Gp, x86::Gp) FORM2(name, id, x86::Gp, x86::Mem)
#define N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, name, id) \
    NAME(name) FORM2(name, id, x86::Xmm, x86::Xmm) FORM2(name, id, x86::Xmm, x86::Mem)
#define N64ZIRERA_JIT_XMM_MOVE(NAME, FORM2, name, id) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, name, id) FORM2(name, id, x86::Mem, x86::Xmm)
#define N64ZIRERA_JIT_XMM_GP(NAME, FORM2, name, id)                                                              \
    NAME(name) FORM2(name, id, x86::Xmm, x86::Gp) FORM2(name, id, x86::Gp, x86::Xmm) FORM2(name, id, x86::Xmm, x86::Mem) \
    FORM2(name, id, x86::Mem, x86::Xmm)
#define N64ZIRERA_JIT_GP_ONE(NAME, FORM1, name, id) NAME(name) FORM1(name, id, x86::Gp)
#define N64ZIRERA_JIT_XMM_PAIR(NAME, FORM2, name, id) NAME(name) FORM2(name, id, x86::Xmm, x86::Xmm)
#define N64ZIRERA_JIT_LABEL(NAME, LABEL, name, id) NAME(name) LABEL(name, id)
#define N64ZIRERA_JIT_DIRECT_FORMS(NAME, FORM0, FORM1, FORM2, FORM3, LABEL) \
    N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, mov, Mov) \
    N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, add, Add) \
    N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, or_, Or) \
    N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, and_, And) \
    N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, sub, Sub) \
    N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, xor_, Xor) \
    N64ZIRERA_JIT_GP_ARITHMETIC(NAME, FORM2, cmp, Cmp) \
    NAME(test) FORM2(test, Test, x86::Gp, x86::Gp) \
    N64ZIRERA_JIT_GP_EXTEND(NAME, FORM2, movsxd, Movsxd) \
    N64ZIRERA_JIT_GP_EXTEND(NAME, FORM2, movzx, Movzx) \
    N64ZIRERA_JIT_GP_EXTEND(NAME, FORM2, movsx, Movsx) \
    NAME(lea) FORM2(lea, Lea, x86::Gp, x86::Mem) \
    NAME(imul) FORM2(imul, Imul, x86::Gp, x86::Gp) \
    N64ZIRERA_JIT_GP_SHIFT(NAME, FORM2, rol, Rol) \
    N64ZIRERA_JIT_GP_SHIFT(NAME, FORM2, ror, Ror) \
    N64ZIRERA_JIT_GP_SHIFT(NAME, FORM2, shl, Shl) \
    N64ZIRERA_JIT_GP_SHIFT(NAME, FORM2, shr, Shr) \
    N64ZIRERA_JIT_GP_SHIFT(NAME, FORM2, sar, Sar) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, not_, Not) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, neg, Neg) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, push, Push) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, pop, Pop) \
    NAME(call) FORM1(call, Call, x86::Gp) LABEL(call, Call) \
    NAME(ret) FORM0(ret, Ret) \
    NAME(cqo) FORM0(cqo, Cqo) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, seta, Seta) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setae, Setae) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setb, Setb) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setbe, Setbe) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, sete, Sete) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setne, Setne) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setg, Setg) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setge, Setge) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setl, Setl) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setle, Setle) \
    N64ZIRERA_JIT_GP_ONE(NAME, FORM1, setnp, Setnp) \
    N64ZIRERA_JIT_XMM_MOVE(NAME, FORM2, movss, Movss) \
    N64ZIRERA_JIT_XMM_MOVE(NAME, FORM2, movsd, Movsd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, addss, Addss) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, addsd, Addsd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, subss, Subss) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, subsd, Subsd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, mulss, Mulss) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, mulsd, Mulsd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, divss, Divss) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, divsd, Divsd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, sqrtss, Sqrtss) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, sqrtsd, Sqrtsd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, ucomiss, Ucomiss) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, ucomisd, Ucomisd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, cvtss2sd, Cvtss2sd) \
    N64ZIRERA_JIT_XMM_SCALAR(NAME, FORM2, cvtsd2ss, Cvtsd2ss) \
    N64ZIRERA_JIT_XMM_GP(NAME, FORM2, movd, Movd) \
    N64ZIRERA_JIT_XMM_GP(NAME, FORM2, movq, Movq) FORM2(movq, Movq, x86::Xmm, x86::Xmm) \
    N64ZIRERA_JIT_XMM_PAIR(NAME, FORM2, movaps, Movaps) \
    N64ZIRERA_JIT_XMM_PAIR(NAME, FORM2, xorps, Xorps) \
    N64ZIRERA_JIT_XMM_PAIR(NAME, FORM2, cvtdq2ps, Cvtdq2ps) \
    NAME(pshufd) FORM3(pshufd, Pshufd, x86::Xmm, x86::Xmm, asmjit::Imm) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jmp, Jmp) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jo, Jo) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jno, Jno) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jb, Jb) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jc, Jc) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnae, Jnae) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jae, Jae) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnb, Jnb) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnc, Jnc) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, je, Je) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jz, Jz) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jne, Jne) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnz, Jnz) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jbe, Jbe) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jna, Jna) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, ja, Ja) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnbe, Jnbe) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, js, Js) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jns, Jns) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jp, Jp) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jpe, Jpe) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnp, Jnp) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jpo, Jpo) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jl, Jl) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnge, Jnge) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jge, Jge) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnl, Jnl) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jle, Jle) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jng, Jng) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jg, Jg) \
    N64ZIRERA_JIT_LABEL(NAME, LABEL, jnle, Jnle)

// The compiler's assembler: asmjit's, with the forms encode_common_form knows written straight
// into the code buffer, and labels of its own: asmjit's label table is not used, so only jumps
// and calls (encoded here as asmjit encodes them: the short form back to a label in reach, the
// long one otherwise and forward) may name a label.
class Assembler final : public x86::Assembler {
public:
    // The mnemonics of the forms encode_common_form knows, as non-virtual overloads of asmjit's
    // own with the same operand types (so that a call picks the same form it always did): they
    // write the instruction straight at the cursor, skipping asmjit's dispatch and this class's
    // _emit, and hand whatever they do not encode (other sizes, instruction options, a comment,
    // a full buffer, a rewound cursor) to asmjit's path as before. Jumps and calls to labels go
    // straight to the labels here, as _emit sends them. Every other form of these names is
    // asmjit's.
#define N64ZIRERA_JIT_FORM0(name, id) asmjit::Error name();
#define N64ZIRERA_JIT_FORM1(name, id, T0) asmjit::Error name(const T0& o0);
#define N64ZIRERA_JIT_FORM2(name, id, T0, T1) asmjit::Error name(const T0& o0, const T1& o1);
#define N64ZIRERA_JIT_FORM3(name, id, T0, T1, T2) asmjit::Error name(const T0& o0, const T1& o1, const T2& o2);
#define N64ZIRERA_JIT_LABEL_FORM(name, id) \
    asmjit::Error name(const asmjit::Label& label) { return jump(x86::Inst::kId##id, label); }
#define N64ZIRERA_JIT_NAME(name) using x86::Assembler::name;
    N64ZIRERA_JIT_DIRECT_FORMS(N64ZIRERA_JIT_NAME, N64ZIRERA_JIT_FORM0, N64ZIRERA_JIT_FORM1, N64ZIRERA_JIT_FORM2,
                               N64ZIRERA_JIT_FORM3, N64ZIRERA_JIT_LABEL_FORM)
#undef N64ZIRERA_JIT_LABEL_FORM
#undef N64ZIRERA_JIT_FORM0
#undef N64ZIRERA_JIT_FORM1
#undef N64ZIRERA_JIT_FORM2
#undef N64ZIRERA_JIT_FORM3
#undef N64ZIRERA_JIT_NAME
    // A conditional jump to a label, as asmjit's j(cc, label).
    asmjit::Error j(x86::CondCode cc, const asmjit::Label& label) { return jump(x86::Inst::jccFromCond(cc), label); }
    using x86::Assembler::j;

    asmjit::Error _emit(asmjit::InstId id, const asmjit::Operand_& o0, const asmjit::Operand_& o1,
                        const asmjit::Operand_& o2, const asmjit::Operand_* extra) override;
    asmjit::Label newLabel() override {
        labels_.push_back({});
        return asmjit::Label(uint32_t(labels_.size() - 1));
    }
    asmjit::Error bind(const asmjit::Label& label) override {
        if (label.id() >= labels_.size()) [[unlikely]]
            return reportError(asmjit::kErrorInvalidLabel);
        LabelSlot& slot = labels_[label.id()];
        const size_t at = offset();
        slot.offset = at;
        // The jumps made to it so far get their displacements. Each field lies below the one of
        // the jump made after it; a link that does not (code holding a jump taken back and
        // written over) fails the code instead of being followed anywhere.
        size_t below = at;
        for (uint32_t field = slot.last_jump; field != kNoJump;) {
            if (size_t(field) + 4 > below) [[unlikely]] {
                slot.last_jump = kNoJump;
                return reportError(asmjit::kErrorInvalidState);
            }
            uint32_t previous;
            std::memcpy(&previous, _bufferData + field, 4);
            const int32_t displacement = int32_t(int64_t(at) - int64_t(field + 4));
            std::memcpy(_bufferData + field, &displacement, 4);
            below = field;
            field = previous;
        }
        slot.last_jump = kNoJump;
        return asmjit::kErrorOk;
    }
    bool is_bound(const asmjit::Label& label) const {
        return label.id() < labels_.size() && labels_[label.id()].offset != kUnbound;
    }
    // Room for `count` labels, so that making them moves nothing.
    void reserve_labels(size_t count) { labels_.reserve(count); }
    // The offset of a bound label in the code.
    size_t label_offset(const asmjit::Label& label) const { return labels_[label.id()].offset; }
    // Room for `size` more bytes at the cursor; false (the failure reported) when the buffer
    // cannot grow.
    bool reserve(size_t size);
    // The bytes written from the cursor up to `end` become part of the code.
    [[gnu::always_inline]] void commit(uint8_t* end) {
        _bufferPtr = end;
        asmjit::CodeBuffer& buffer = _section->_buffer;
        const size_t offset = size_t(end - _bufferData);
        if (offset > buffer._size) buffer._size = offset;
    }
    // The same for a cursor at the end of the code: the code ends at `end`.
    [[gnu::always_inline]] void append(uint8_t* end) {
        _bufferPtr = end;
        _section->_buffer._size = size_t(end - _bufferData);
    }
    // Takes back the code from `offset` to the cursor, the last written: no label may be bound
    // in it, nor any jump or call be made from it.
    void rewind(size_t offset) {
        _bufferPtr = _bufferData + offset;
        _section->_buffer._size = offset;
    }
    // Writes nops over the `length` bytes of code already emitted at `offset` (an instruction
    // found to have no effect), leaving the code around them where it is.
    void overwrite_with_nops(size_t offset, size_t length);

private:
    static constexpr size_t kUnbound = SIZE_MAX;
    static constexpr uint32_t kNoJump = UINT32_MAX;
    // A label: its offset once bound, and before that where the 32-bit displacement of the last
    // of the jumps and calls made to it goes. That field holds the same of the one made before
    // it (kNoJump: none) until the label is bound.
    struct LabelSlot {
        size_t offset = kUnbound;
        uint32_t last_jump = kNoJump;
    };
    asmjit::Error jump(asmjit::InstId id, const asmjit::Label& label);
    std::vector<LabelSlot> labels_;  // by label id
};

// The few forms the generator's own sequences use most (register record loads and stores,
// register moves, sign extensions, pushes and pops, stack adjustments, guest addresses and the
// word accesses through them), written as runs straight into the code buffer. Each form gives
// exactly the bytes the assembler gives. Bytes are written from the first form until `flush`
// or destruction; nothing else may be emitted meanwhile. Every form is written in where it is
// used: each is a few stores, which a call would cost as much again.
class FixedForms {
public:
    explicit FixedForms(Compiler& compiler);
    FixedForms(const FixedForms&) = delete;
    FixedForms& operator=(const FixedForms&) = delete;
    [[gnu::always_inline]] ~FixedForms() { flush(); }

    // mov dst, qword [base + disp]
    [[gnu::always_inline]] void load(const x86::Gp& dst, const x86::Gp& base, int32_t disp) {
        memory(0x8B, dst, base, disp);
    }
    // mov qword [base + disp], src
    [[gnu::always_inline]] void store(const x86::Gp& base, int32_t disp, const x86::Gp& src) {
        memory(0x89, src, base, disp);
    }
    // movsxd dst, dword [base + disp]
    [[gnu::always_inline]] void load_signed_word(const x86::Gp& dst, const x86::Gp& base, int32_t disp) {
        memory(0x63, dst, base, disp);
    }
    // mov dst, src (64-bit)
    [[gnu::always_inline]] void move(const x86::Gp& dst, const x86::Gp& src) { registers(0x89, src.id(), dst.id()); }
    // mov dst32, src32
    [[gnu::always_inline]] void move_word(const x86::Gp& dst, const x86::Gp& src) {
        registers(0x89, src.id(), dst.id(), false);
    }
    // add / sub dst32, src32, and of a dword [base + disp]
    [[gnu::always_inline]] void add_word(const x86::Gp& dst, const x86::Gp& src) {
        registers(0x01, src.id(), dst.id(), false);
    }
    [[gnu::always_inline]] void sub_word(const x86::Gp& dst, const x86::Gp& src) {
        registers(0x29, src.id(), dst.id(), false);
    }
    [[gnu::always_inline]] void add_word_from(const x86::Gp& dst, const x86::Gp& base, int32_t disp) {
        memory(0x03, dst, base, disp, false);
    }
    [[gnu::always_inline]] void sub_word_from(const x86::Gp& dst, const x86::Gp& base, int32_t disp) {
        memory(0x2B, dst, base, disp, false);
    }
    // xor reg32, reg32: the register cleared
    [[gnu::always_inline]] void clear(const x86::Gp& reg) { registers(0x31, reg.id(), reg.id(), false); }
    // mov dword [base + disp], src32
    [[gnu::always_inline]] void store_low(const x86::Gp& base, int32_t disp, const x86::Gp& src) {
        memory(0x89, src, base, disp, false);
    }
    // mov qword / dword [base + disp], imm (the qword takes the immediate sign-extended)
    [[gnu::always_inline]] void store_immediate(const x86::Gp& base, int32_t disp, int32_t imm) {
        memory_immediate(true, base, disp, imm);
    }
    [[gnu::always_inline]] void store_word_immediate(const x86::Gp& base, int32_t disp, int32_t imm) {
        memory_immediate(false, base, disp, imm);
    }
    // mov dst, imm (64-bit: a sign-extended 32-bit immediate where the value fits one)
    [[gnu::always_inline]] void move_immediate(const x86::Gp& dst, int64_t value) {
        const uint32_t reg = dst.id();
        uint8_t* p = encoding::rex(room(), true, 0, 0, reg);
        if (value == int32_t(value)) {
            p[0] = 0xC7;
            p[1] = uint8_t(0xC0 | (reg & 7));
            cursor_ = encoding::immediate32(p + 2, int32_t(value));
        } else {
            *p++ = uint8_t(0xB8 | (reg & 7));
            std::memcpy(p, &value, 8);
            cursor_ = p + 8;
        }
    }
    // movsxd dst, src32
    [[gnu::always_inline]] void sign_extend_word(const x86::Gp& dst, const x86::Gp& src) {
        registers(0x63, dst.id(), src.id());
    }
    // lea dst32, [base + disp]: the low word of the sum
    [[gnu::always_inline]] void address_word(const x86::Gp& dst, const x86::Gp& base, int32_t disp) {
        memory(0x8D, dst, base, disp, false);
    }
    // lea dst, [base + disp]
    [[gnu::always_inline]] void address(const x86::Gp& dst, const x86::Gp& base, int32_t disp) {
        memory(0x8D, dst, base, disp);
    }
    // lea dst32, [base + index + disp] (index: not rsp, as for every indexed form)
    [[gnu::always_inline]] void address_word_sum(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                                 int32_t disp = 0) {
        indexed(0x8D, false, dst, base, index, disp);
    }
    // lea dst, [base + index + disp]
    [[gnu::always_inline]] void address_sum(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                            int32_t disp = 0) {
        indexed(0x8D, true, dst, base, index, disp);
    }
    // lea dst32 / dst, [index << shift] (no base: a 32-bit displacement of 0)
    [[gnu::always_inline]] void address_word_scaled(const x86::Gp& dst, const x86::Gp& index, uint32_t shift) {
        scaled(false, dst, index, shift);
    }
    [[gnu::always_inline]] void address_scaled(const x86::Gp& dst, const x86::Gp& index, uint32_t shift) {
        scaled(true, dst, index, shift);
    }
    // movsxd dst, dword [base + index + disp]
    [[gnu::always_inline]] void load_word_signed(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                                 int32_t disp = 0) {
        indexed(0x63, true, dst, base, index, disp);
    }
    // mov dst32, dword [base + index + disp]
    [[gnu::always_inline]] void load_word(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                          int32_t disp = 0) {
        indexed(0x8B, false, dst, base, index, disp);
    }
    // movsx dst, byte / word [base + index + disp]; movzx dst32, byte / word [base + index + disp]
    [[gnu::always_inline]] void load_byte_signed(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                                 int32_t disp = 0) {
        indexed(0x0FBE, true, dst, base, index, disp);
    }
    [[gnu::always_inline]] void load_half_signed(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                                 int32_t disp = 0) {
        indexed(0x0FBF, true, dst, base, index, disp);
    }
    [[gnu::always_inline]] void load_byte(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                          int32_t disp = 0) {
        indexed(0x0FB6, false, dst, base, index, disp);
    }
    [[gnu::always_inline]] void load_half(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                          int32_t disp = 0) {
        indexed(0x0FB7, false, dst, base, index, disp);
    }
    // mov dst, qword [base + index + disp]; mov qword / word / byte [base + index + disp], src
    [[gnu::always_inline]] void load_sum(const x86::Gp& dst, const x86::Gp& base, const x86::Gp& index,
                                         int32_t disp = 0) {
        indexed(0x8B, true, dst, base, index, disp);
    }
    [[gnu::always_inline]] void store_sum(const x86::Gp& base, const x86::Gp& index, const x86::Gp& src,
                                          int32_t disp = 0) {
        indexed(0x89, true, src, base, index, disp);
    }
    [[gnu::always_inline]] void store_half(const x86::Gp& base, const x86::Gp& index, const x86::Gp& src,
                                           int32_t disp = 0) {
        narrow_store(2, base, index, src, disp);
    }
    [[gnu::always_inline]] void store_byte(const x86::Gp& base, const x86::Gp& index, const x86::Gp& src,
                                           int32_t disp = 0) {
        narrow_store(1, base, index, src, disp);
    }
    // mov dword [base + index + disp], src32
    [[gnu::always_inline]] void store_word(const x86::Gp& base, const x86::Gp& index, const x86::Gp& src,
                                           int32_t disp = 0) {
        indexed(0x89, false, src, base, index, disp);
    }
    // movq / movd xmm, qword / dword [base + index + disp]
    [[gnu::always_inline]] void load_xmm_quad(const x86::Xmm& dst, const x86::Gp& base, const x86::Gp& index,
                                              int32_t disp = 0) {
        xmm_memory(0xF3, 0x7E, dst.id(), {base.id(), index.id(), 0, 0, disp, true});
    }
    [[gnu::always_inline]] void load_xmm_word(const x86::Xmm& dst, const x86::Gp& base, const x86::Gp& index,
                                              int32_t disp = 0) {
        xmm_memory(0x66, 0x6E, dst.id(), {base.id(), index.id(), 0, 0, disp, true});
    }
    // movq / movd qword / dword [base + disp], xmm
    [[gnu::always_inline]] void store_xmm_quad(const x86::Gp& base, int32_t disp, const x86::Xmm& src) {
        xmm_memory(0x66, 0xD6, src.id(), {base.id(), 0, 0, 0, disp, false});
    }
    [[gnu::always_inline]] void store_xmm_word(const x86::Gp& base, int32_t disp, const x86::Xmm& src) {
        xmm_memory(0x66, 0x7E, src.id(), {base.id(), 0, 0, 0, disp, false});
    }
    // pshufd dst, src, order
    [[gnu::always_inline]] void shuffle(const x86::Xmm& dst, const x86::Xmm& src, uint8_t order) {
        uint8_t* p = room();
        *p = 0x66;
        p = encoding::rex(p + 1, false, dst.id(), 0, src.id());
        p[0] = 0x0F;
        p[1] = 0x70;
        p = encoding::modrm_registers(p + 2, dst.id(), src.id());
        *p = order;
        cursor_ = p + 1;
    }
    // rol reg, count (64-bit)
    [[gnu::always_inline]] void rotate(const x86::Gp& reg, uint8_t count) {
        const uint32_t r = reg.id();
        uint8_t* p = encoding::rex(room(), true, 0, 0, r);
        p[0] = count == 1 ? 0xD1 : 0xC1;
        p[1] = uint8_t(0xC0 | (r & 7));
        p[2] = count;
        cursor_ = p + (count == 1 ? 2 : 3);
    }
    [[gnu::always_inline]] void push(const x86::Gp& reg) { one_byte(0x50, reg.id()); }
    [[gnu::always_inline]] void pop(const x86::Gp& reg) { one_byte(0x58, reg.id()); }
    // add / sub reg, imm (64-bit; the byte form where the immediate fits one)
    [[gnu::always_inline]] void add(const x86::Gp& reg, int32_t imm) { immediate(0, reg.id(), imm); }
    [[gnu::always_inline]] void sub(const x86::Gp& reg, int32_t imm) { immediate(5, reg.id(), imm); }
    [[gnu::always_inline]] void xor_(const x86::Gp& reg, int32_t imm) { immediate(6, reg.id(), imm); }
    [[gnu::always_inline]] void and_(const x86::Gp& reg, int32_t imm) { immediate(4, reg.id(), imm); }
    [[gnu::always_inline]] void ret() {
        uint8_t* p = room();
        *p = 0xC3;
        cursor_ = p + 1;
    }

    // Makes the bytes written so far part of the code; a form written after it starts a new run.
    [[gnu::always_inline]] void flush() {
        if (cursor_ != start_ && !lost_) assembler_.commit(cursor_);
        start_ = cursor_ = end_ = nullptr;
        lost_ = false;
    }

private:
    // The longest form (REX, opcode, ModRM, SIB, disp32, imm32), and the room made at once.
    static constexpr size_t kLongest = 12;
    static constexpr size_t kRoom = 256;
    // Where the next form goes, with room for the longest.
    [[gnu::always_inline]] uint8_t* room() {
        if (size_t(end_ - cursor_) < kLongest) [[unlikely]] {
            const Run run = grow(assembler_, start_, cursor_, lost_);
            start_ = run.start;
            cursor_ = run.cursor;
            end_ = run.end;
            lost_ = run.lost;
        }
        return cursor_;
    }
    struct Run {
        uint8_t* start;
        uint8_t* cursor;
        uint8_t* end;
        bool lost;
    };
    // Room for a run of forms at the assembler's cursor, the bytes of the run so far (from
    // `start` to `cursor`, unless lost) committed. Static, so that no form hands the object's
    // address out: its fields stay in registers wherever it is used.
    static Run grow(Assembler& assembler, uint8_t* start, uint8_t* cursor, bool lost);
    void memory(uint8_t opcode, const x86::Gp& reg, const x86::Gp& base, int32_t disp, bool wide = true);
    // A two-byte opcode is given with its 0x0F escape as the high byte.
    void indexed(uint16_t opcode, bool wide, const x86::Gp& reg, const x86::Gp& base, const x86::Gp& index,
                 int32_t disp = 0);
    [[gnu::always_inline]] void scaled(bool wide, const x86::Gp& dst, const x86::Gp& index, uint32_t shift) {
        const uint32_t reg = dst.id(), i = index.id();
        uint8_t* p = encoding::rex(room(), wide, reg, i, 0);
        p[0] = 0x8D;
        p[1] = uint8_t(0x04 | (reg & 7) << 3);
        p[2] = uint8_t(shift << 6 | (i & 7) << 3 | 5);
        cursor_ = encoding::immediate32(p + 3, 0);
    }
    [[gnu::always_inline]] void registers(uint8_t opcode, uint32_t reg, uint32_t rm, bool wide = true) {
        uint8_t* p = encoding::rex(room(), wide, reg, 0, rm);
        *p++ = opcode;
        cursor_ = encoding::modrm_registers(p, reg, rm);
    }
    [[gnu::always_inline]] void one_byte(uint8_t opcode, uint32_t reg) {
        uint8_t* p = room();
        *p = 0x41;
        p += reg >= 8;
        *p = uint8_t(opcode + (reg & 7));
        cursor_ = p + 1;
    }
    void immediate(uint32_t operation, uint32_t reg, int32_t imm);
    // mov word / byte [base + index + disp] of `size` bytes of `src`.
    [[gnu::always_inline]] void narrow_store(uint32_t size, const x86::Gp& base, const x86::Gp& index,
                                             const x86::Gp& src, int32_t disp) {
        const encoding::Memory m{base.id(), index.id(), 0, 0, disp, true};
        uint8_t* p = room();
        *p = 0x66;
        p += size == 2;
        p = encoding::rex_memory(p, false, src.id(), m, encoding::low_byte_register(size, src.id()));
        *p++ = size == 1 ? 0x88 : 0x89;
        cursor_ = encoding::modrm_memory(p, src.id(), m);
    }
    // An SSE form of an xmm register and memory: its mandatory prefix, and its opcode after 0x0F.
    [[gnu::always_inline]] void xmm_memory(uint8_t prefix, uint8_t opcode, uint32_t xmm, const encoding::Memory& m) {
        uint8_t* p = room();
        *p = prefix;
        p = encoding::rex_memory(p + 1, false, xmm, m);
        p[0] = 0x0F;
        p[1] = opcode;
        cursor_ = encoding::modrm_memory(p + 2, xmm, m);
    }
    [[gnu::always_inline]] void memory_immediate(bool wide, const x86::Gp& base, int32_t disp, int32_t imm) {
        const encoding::Memory m{base.id(), 0, 0, 0, disp, false};
        uint8_t* p = encoding::rex_memory(room(), wide, 0, m);
        *p++ = 0xC7;
        cursor_ = encoding::immediate32(encoding::modrm_memory(p, 0, m), imm);
    }

    Assembler& assembler_;
    // The run being written: where it started, where the next byte goes and the end of the
    // room; all null after a flush.
    uint8_t* start_;
    uint8_t* cursor_;
    uint8_t* end_;
    // Whether the bytes go nowhere, once the buffer could not grow (the failure is reported).
    bool lost_ = false;
};

// One code block being built. Labels and offsets refer to this compiler's code.
class Compiler {
public:
    explicit Compiler(CallConv conv = host_call_conv());
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    Assembler& as() { return assembler_; }
    // Room for `bytes` of code made at once (and for the labels and jumps of so much code), so
    // that emitting them moves nothing.
    void reserve(size_t bytes);
    CallConv conv() const { return conv_; }
    const Abi& abi() const { return abi_of(conv_); }
    const asmjit::CodeHolder& code() const { return code_; }

    asmjit::Label new_label() { return assembler_.Assembler::newLabel(); }
    void bind(const asmjit::Label& label) {
        assembler_.Assembler::bind(label);
        ++binds_;
    }
    // Labels bound so far: code after the same count and offset is reached only by falling through.
    size_t binds() const { return binds_; }
    bool is_bound(const asmjit::Label& label) const { return assembler_.is_bound(label); }

    // Pads the code to a multiple of 16 bytes with one-byte nops, as asmjit's align of code does.
    void align_code();

    // Function entry: saves rbx, rbp, r12..r15 and reserves the frame; argument 0 goes to
    // `arg0_to`, argument 1 to `arg1_to` (both saved registers). The stack is call-aligned afterwards.
    void enter(const x86::Gp& arg0_to, const x86::Gp& arg1_to);
    // Undoes `enter` and returns.
    void leave();

    // A function of a block in two parts. Its full entry saves rbx, rbp, rsi, rdi and r12..r15
    // (or those of them in a mask),
    // sets `mem_base_to` to argument 0 and `ctx_to` to argument 1, calls `body`
    // and restores them; `body` is bound right after it. The body (also called directly by
    // functions of the same block, whose
    // roles are the same) starts with `enter_body` and returns with `leave_body`; inside it the
    // stack is call-aligned with the convention's home space.
    // `saved_mask` (bit i: register id i) narrows the saved registers to those the body can change.
    // A body that makes no call and has no frame needs no aligned stack: `align_body` false
    // leaves the pad out. `mem_base_offset` (-2^31 < offset <= 2^31) is added to `mem_base_to`
    // once it is set.
    void enter_block(const x86::Gp& mem_base_to, const x86::Gp& ctx_to, const asmjit::Label& body,
                     uint32_t saved_mask = ~0u, bool align_body = true, int64_t mem_base_offset = 0);
    void enter_body();
    void leave_body();

    // Call of an absolute host address; arguments must already be in place.
    void call_absolute(const void* target);
    // A call whose 64-bit absolute target can be rewritten after generation; returns the offset
    // of the target field in the code.
    size_t call_rewritable(const void* placeholder = nullptr);
    // A tail jump to an absolute host address (the frame must already be released).
    void tail_call_absolute(const void* target);
    // Moves a 64-bit constant into an argument register of the convention.
    void move_arg(int index, uint64_t value) { assembler_.mov(abi().args[index], value); }

    // Lays the code out in a new executable block; false on an assembler or memory failure.
    bool generate(CodeBlock& out);
    // The executable address of a bound label in a block made by `generate`.
    uint8_t* label_address(const CodeBlock& block, const asmjit::Label& label) const;

    // True once any assembler call failed.
    bool failed() const { return error_handler_.failed; }

private:
    struct ErrorHandler final : asmjit::ErrorHandler {
        bool failed = false;
        void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
    };
    CallConv conv_;
    size_t binds_ = 0;
    asmjit::CodeHolder code_;
    ErrorHandler error_handler_;
    Assembler assembler_;
};

[[gnu::always_inline]] inline void FixedForms::memory(uint8_t opcode, const x86::Gp& reg, const x86::Gp& base,
                                                      int32_t disp, bool wide) {
    const encoding::Memory m{base.id(), 0, 0, 0, disp, false};
    uint8_t* p = encoding::rex_memory(room(), wide, reg.id(), m);
    *p++ = opcode;
    cursor_ = encoding::modrm_memory(p, reg.id(), m);
}

[[gnu::always_inline]] inline void FixedForms::indexed(uint16_t opcode, bool wide, const x86::Gp& reg,
                                                       const x86::Gp& base, const x86::Gp& index, int32_t disp) {
    const encoding::Memory m{base.id(), index.id(), 0, 0, disp, true};
    uint8_t* p = encoding::rex_memory(room(), wide, reg.id(), m);
    *p = uint8_t(opcode >> 8);
    p += opcode > 0xFF;
    *p++ = uint8_t(opcode);
    cursor_ = encoding::modrm_memory(p, reg.id(), m);
}

[[gnu::always_inline]] inline void FixedForms::immediate(uint32_t operation, uint32_t reg, int32_t imm) {
    cursor_ = encoding::group_immediate(encoding::rex(room(), true, 0, 0, reg), operation, reg, imm);
}

[[gnu::always_inline]] inline FixedForms::FixedForms(Compiler& compiler)
    : assembler_(compiler.as()), start_(assembler_.bufferPtr()), cursor_(start_), end_(assembler_.bufferEnd()) {}

}  // namespace N64Zirera::jit
