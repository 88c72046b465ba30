// The JIT layer: calling conventions, function frames, calls and executable code blocks.
#include "n64zirera/jit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/code_memory.hpp"
#include "platform/memory.hpp"

namespace N64Zirera::jit {

bool host_has_register_count_shifts() { return asmjit::CpuInfo::host().hasFeature(asmjit::CpuFeatures::X86::kBMI2); }

CallConv host_call_conv() {
    return asmjit::Environment::host().isPlatformWindows() ? CallConv::Win64 : CallConv::SystemV;
}

const Abi& abi_of(CallConv conv) {
    // Six pushes and the return address leave rsp 8 bytes off alignment: the frame realigns it
    // with three slots of the body's own (16 more bytes); Win64 also wants 32 bytes of home space
    // for the callee below them.
    static const Abi system_v{{x86::rdi, x86::rsi, x86::rdx, x86::rcx}, 24};
    static const Abi win64{{x86::rcx, x86::rdx, x86::r8, x86::r9}, 56};
    return conv == CallConv::Win64 ? win64 : system_v;
}

struct CodeArena::State {
    static constexpr int kClassCount = std::countr_zero(kLargestPooledPiece) - std::countr_zero(kSmallestPiece) + 1;
    std::mutex mutex;
    std::vector<platform::DualCodeMapping> chunks;
    // The unused tail of the newest chunk.
    uint8_t* next_writable = nullptr;
    ptrdiff_t next_offset = 0;  // executable minus writable in that chunk
    size_t remaining = 0;
    std::array<std::vector<Piece>, kClassCount> free_lists;

    static int class_of(size_t size) {
        const size_t rounded = std::bit_ceil(std::max(size, kSmallestPiece));
        return std::countr_zero(rounded) - std::countr_zero(kSmallestPiece);
    }
    static size_t class_size(int index) { return kSmallestPiece << index; }

    Piece cut(size_t size) {
        Piece piece{next_writable, next_writable + next_offset, size};
        next_writable += size;
        remaining -= size;
        return piece;
    }
    // What is left of the newest chunk goes to the free lists in the largest pieces that fit.
    void retire_tail() {
        for (int index = kClassCount - 1; index >= 0 && remaining >= kSmallestPiece; --index) {
            while (remaining >= class_size(index)) free_lists[size_t(index)].push_back(cut(class_size(index)));
        }
        remaining = 0;
    }
};

CodeArena& CodeArena::shared() {
    static CodeArena* arena = new CodeArena;
    return *arena;
}

CodeArena::State& CodeArena::state() {
    static State* state = new State;
    return *state;
}

CodeArena::Piece CodeArena::allocate(size_t size) {
    if (size == 0) size = 1;
    if (size > kLargestPooledPiece) {
        platform::DualCodeMapping mapping;
        if (!platform::map_dual_code_memory(size, mapping)) return {};
        return {mapping.writable, mapping.executable, mapping.size};
    }
    State& s = state();
    const int index = State::class_of(size);
    const size_t piece_size = State::class_size(index);
    std::lock_guard lock(s.mutex);
    std::vector<Piece>& list = s.free_lists[size_t(index)];
    if (!list.empty()) {
        const Piece piece = list.back();
        list.pop_back();
        return piece;
    }
    if (s.remaining < piece_size) {
        platform::DualCodeMapping mapping;
        if (!platform::map_dual_code_memory(kChunkSize, mapping)) return {};
        s.retire_tail();
        s.chunks.push_back(mapping);
        s.next_writable = mapping.writable;
        s.next_offset = mapping.executable_offset();
        s.remaining = mapping.size;
    }
    return s.cut(piece_size);
}

void CodeArena::free(const Piece& piece, size_t used) {
    if (piece.writable == nullptr) return;
    if (piece.size > kLargestPooledPiece) {
        platform::DualCodeMapping mapping{piece.writable, piece.executable, piece.size};
        platform::unmap_dual_code_memory(mapping);
        return;
    }
    // Stale calls into a freed piece stop at a trap instead of running whatever comes next. Only
    // the bytes written need it: past them the piece is as the arena handed it out, holding no
    // code of any block since it was last trapped.
    std::memset(piece.writable, 0xCC, std::min(used, piece.size));
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.free_lists[size_t(State::class_of(piece.size))].push_back(piece);
}

CodeBlock& CodeBlock::operator=(CodeBlock&& other) noexcept {
    if (this != &other) {
        release();
        piece_ = other.piece_;
        size_ = other.size_;
        other.piece_ = {};
        other.size_ = 0;
    }
    return *this;
}

void CodeBlock::release() {
    CodeArena::shared().free(piece_, size_);
    piece_ = {};
    size_ = 0;
}

void set_call_target(uint8_t* patch_site, const void* target, ptrdiff_t executable_offset) {
    set_quadword(patch_site, reinterpret_cast<uint64_t>(target), executable_offset);
}

void set_quadword(uint8_t* patch_site, uint64_t value, ptrdiff_t executable_offset) {
    uint8_t* writable = patch_site - executable_offset;
    std::memcpy(writable, &value, sizeof value);
    platform::flush_instruction_cache(patch_site, 8);
}

void set_doubleword(uint8_t* patch_site, uint32_t value, ptrdiff_t executable_offset) {
    uint8_t* writable = patch_site - executable_offset;
    std::memcpy(writable, &value, sizeof value);
    platform::flush_instruction_cache(patch_site, 4);
}

bool Assembler::reserve(size_t size) {
    if (size_t(_bufferEnd - _bufferPtr) >= size) return true;
    const asmjit::Error error =
        _code && _section ? _code->growBuffer(&_section->_buffer, size) : asmjit::Error(asmjit::kErrorNotInitialized);
    if (error != asmjit::kErrorOk) {
        reportError(error);
        return false;
    }
    return true;
}

FixedForms::Run FixedForms::grow(Assembler& assembler, uint8_t* start, uint8_t* cursor, bool lost) {
    if (cursor != start && !lost) assembler.commit(cursor);
    if (!assembler.reserve(kRoom)) {
        // Bytes that go nowhere, each thread's own.
        thread_local uint8_t lost_bytes[kLongest];
        return {lost_bytes, lost_bytes, lost_bytes + kLongest, true};
    }
    return {assembler.bufferPtr(), assembler.bufferPtr(), assembler.bufferEnd(), false};
}

namespace {

using asmjit::Operand_;
using Id = x86::Inst::Id;

#define BRELK_INLINE [[gnu::always_inline]] inline

// Operand signatures of the registers and plain memory operands the direct encodings take.
constexpr uint32_t kGpq = x86::Gpq::kSignature, kGpd = x86::Gpd::kSignature, kGpw = x86::Gpw::kSignature,
                   kGpb = x86::GpbLo::kSignature, kXmm = x86::Xmm::kSignature;
constexpr uint32_t kSizeBits = asmjit::OperandSignature::kSizeMask;
constexpr uint32_t kShiftBits = x86::Mem::kSignatureMemShiftValueMask;
constexpr uint32_t kPlainMemory = x86::ptr(x86::rax).signature().bits() & ~kSizeBits;
constexpr uint32_t kIndexedMemory = x86::ptr(x86::rax, x86::rcx).signature().bits() & ~(kSizeBits | kShiftBits);
constexpr uint32_t kIntImmediate = asmjit::Imm(0).signature().bits();

BRELK_INLINE uint32_t signature_of(const Operand_& o) { return o.signature().bits(); }

// The size of a general-purpose register operand of 32 or 64 bits; 0 for anything else.
BRELK_INLINE uint32_t gp_size(const Operand_& o) {
    const uint32_t s = signature_of(o);
    if (o.id() >= 16) return 0;
    return s == kGpq ? 8 : s == kGpd ? 4 : 0;
}
// The same for any size (1, 2, 4 or 8; the high byte registers are not taken).
BRELK_INLINE uint32_t any_gp_size(const Operand_& o) {
    const uint32_t s = signature_of(o);
    if (o.id() >= 16) return 0;
    return s == kGpq ? 8 : s == kGpd ? 4 : s == kGpw ? 2 : s == kGpb ? 1 : 0;
}
BRELK_INLINE bool is_xmm(const Operand_& o) { return signature_of(o) == kXmm && o.id() < 16; }

// Memory operands the direct encodings take: [base + index << shift + disp] of 64-bit registers
// and nothing else (no segment, address type, broadcast or label), as the plain constructors make.
using encoding::Memory;
BRELK_INLINE bool memory_of(const Operand_& o, Memory& m) {
    const uint32_t s = signature_of(o);
    const x86::Mem& mem = o.as<x86::Mem>();
    if ((s & ~kSizeBits) == kPlainMemory) {
        m.indexed = false;
    } else if ((s & ~(kSizeBits | kShiftBits)) == kIndexedMemory) {
        m.indexed = true;
        m.index = mem.indexId();
        m.shift = mem.shift();
        if (m.index == 4 || m.index >= 16) return false;
    } else {
        return false;
    }
    m.base = mem.baseId();
    m.size = mem.size();
    m.disp = mem.offsetLo32();
    return m.base < 16;
}
BRELK_INLINE bool immediate_of(const Operand_& o, int64_t& value) {
    if (signature_of(o) != kIntImmediate) return false;
    value = o.as<asmjit::Imm>().value();
    return true;
}

using encoding::fits_byte;
using encoding::group_immediate;
using encoding::immediate32;
using encoding::low_byte_register;
using encoding::modrm_memory;
using encoding::modrm_registers;
using encoding::rex;
using encoding::rex_memory;

// The 32-bit field of an immediate operand of an operation of `size` bytes: a 64-bit operation
// takes a sign-extended 32-bit value, a 32-bit one any value of 32 bits.
BRELK_INLINE bool operation_immediate(uint32_t size, int64_t value, int32_t& field) {
    if (size == 8) {
        if (value != int32_t(value)) return false;
    } else if (size != 4 || value < INT32_MIN || value > int64_t{UINT32_MAX}) {
        return false;
    }
    field = int32_t(uint32_t(value));
    return true;
}

// How the direct encodings take an instruction: its family, and the family's opcode (or the
// operation's number in its group, or the condition), mandatory prefix and store opcode.
enum class Family : uint8_t {
    None, Arithmetic, Move, Test, SignExtendWord, Address, Multiply, Extend, Shift, Unary, CallRegister,
    PushPop, Return, SignExtendAccumulator, Set, Scalar, MoveWord, MoveQuad, Packed, Shuffle, Jump,
};
struct Form {
    Family family = Family::None;
    uint8_t code = 0, prefix = 0, store = 0;
};
struct FormTable {
    Form forms[Id::_kIdCount];
    constexpr FormTable() {
        auto set = [&](uint32_t id, Family family, uint8_t code, uint8_t prefix = 0, uint8_t store = 0) {
            forms[id] = {family, code, prefix, store};
        };
        set(Id::kIdAdd, Family::Arithmetic, 0);
        set(Id::kIdOr, Family::Arithmetic, 1);
        set(Id::kIdAnd, Family::Arithmetic, 4);
        set(Id::kIdSub, Family::Arithmetic, 5);
        set(Id::kIdXor, Family::Arithmetic, 6);
        set(Id::kIdCmp, Family::Arithmetic, 7);
        set(Id::kIdMov, Family::Move, 0);
        set(Id::kIdTest, Family::Test, 0x85);
        set(Id::kIdMovsxd, Family::SignExtendWord, 0x63);
        set(Id::kIdLea, Family::Address, 0x8D);
        set(Id::kIdImul, Family::Multiply, 0xAF);
        set(Id::kIdMovzx, Family::Extend, 0xB6);
        set(Id::kIdMovsx, Family::Extend, 0xBE);
        set(Id::kIdRol, Family::Shift, 0);
        set(Id::kIdRor, Family::Shift, 1);
        set(Id::kIdShl, Family::Shift, 4);
        set(Id::kIdShr, Family::Shift, 5);
        set(Id::kIdSar, Family::Shift, 7);
        set(Id::kIdNot, Family::Unary, 2);
        set(Id::kIdNeg, Family::Unary, 3);
        set(Id::kIdCall, Family::CallRegister, 2);
        set(Id::kIdPush, Family::PushPop, 0x50);
        set(Id::kIdPop, Family::PushPop, 0x58);
        set(Id::kIdRet, Family::Return, 0xC3);
        set(Id::kIdCqo, Family::SignExtendAccumulator, 0x99);
        set(Id::kIdSeta, Family::Set, 0x7);
        set(Id::kIdSetae, Family::Set, 0x3);
        set(Id::kIdSetb, Family::Set, 0x2);
        set(Id::kIdSetbe, Family::Set, 0x6);
        set(Id::kIdSete, Family::Set, 0x4);
        set(Id::kIdSetne, Family::Set, 0x5);
        set(Id::kIdSetg, Family::Set, 0xF);
        set(Id::kIdSetge, Family::Set, 0xD);
        set(Id::kIdSetl, Family::Set, 0xC);
        set(Id::kIdSetle, Family::Set, 0xE);
        set(Id::kIdSetnp, Family::Set, 0xB);
        // Scalar SSE: an xmm register and an xmm register or memory operand; the moves also
        // store.
        set(Id::kIdMovss, Family::Scalar, 0x10, 0xF3, 0x11);
        set(Id::kIdMovsd, Family::Scalar, 0x10, 0xF2, 0x11);
        set(Id::kIdAddss, Family::Scalar, 0x58, 0xF3);
        set(Id::kIdAddsd, Family::Scalar, 0x58, 0xF2);
        set(Id::kIdSubss, Family::Scalar, 0x5C, 0xF3);
        set(Id::kIdSubsd, Family::Scalar, 0x5C, 0xF2);
        set(Id::kIdMulss, Family::Scalar, 0x59, 0xF3);
        set(Id::kIdMulsd, Family::Scalar, 0x59, 0xF2);
        set(Id::kIdDivss, Family::Scalar, 0x5E, 0xF3);
        set(Id::kIdDivsd, Family::Scalar, 0x5E, 0xF2);
        set(Id::kIdSqrtss, Family::Scalar, 0x51, 0xF3);
        set(Id::kIdSqrtsd, Family::Scalar, 0x51, 0xF2);
        set(Id::kIdUcomiss, Family::Scalar, 0x2E);
        set(Id::kIdUcomisd, Family::Scalar, 0x2E, 0x66);
        set(Id::kIdCvtss2sd, Family::Scalar, 0x5A, 0xF3);
        set(Id::kIdCvtsd2ss, Family::Scalar, 0x5A, 0xF2);
        set(Id::kIdMovd, Family::MoveWord, 0);
        set(Id::kIdMovq, Family::MoveQuad, 0);
        // Whole xmm registers only.
        set(Id::kIdMovaps, Family::Packed, 0x28);
        set(Id::kIdXorps, Family::Packed, 0x57);
        set(Id::kIdCvtdq2ps, Family::Packed, 0x5B);
        set(Id::kIdPshufd, Family::Shuffle, 0x70, 0x66);
        // Jumps to labels: the condition code, or 0x10 for jmp and 0x11 for call.
        set(Id::kIdJmp, Family::Jump, 0x10);
        set(Id::kIdJo, Family::Jump, 0x0);
        set(Id::kIdJno, Family::Jump, 0x1);
        set(Id::kIdJb, Family::Jump, 0x2);
        set(Id::kIdJc, Family::Jump, 0x2);
        set(Id::kIdJnae, Family::Jump, 0x2);
        set(Id::kIdJae, Family::Jump, 0x3);
        set(Id::kIdJnb, Family::Jump, 0x3);
        set(Id::kIdJnc, Family::Jump, 0x3);
        set(Id::kIdJe, Family::Jump, 0x4);
        set(Id::kIdJz, Family::Jump, 0x4);
        set(Id::kIdJne, Family::Jump, 0x5);
        set(Id::kIdJnz, Family::Jump, 0x5);
        set(Id::kIdJbe, Family::Jump, 0x6);
        set(Id::kIdJna, Family::Jump, 0x6);
        set(Id::kIdJa, Family::Jump, 0x7);
        set(Id::kIdJnbe, Family::Jump, 0x7);
        set(Id::kIdJs, Family::Jump, 0x8);
        set(Id::kIdJns, Family::Jump, 0x9);
        set(Id::kIdJp, Family::Jump, 0xA);
        set(Id::kIdJpe, Family::Jump, 0xA);
        set(Id::kIdJnp, Family::Jump, 0xB);
        set(Id::kIdJpo, Family::Jump, 0xB);
        set(Id::kIdJl, Family::Jump, 0xC);
        set(Id::kIdJnge, Family::Jump, 0xC);
        set(Id::kIdJge, Family::Jump, 0xD);
        set(Id::kIdJnl, Family::Jump, 0xD);
        set(Id::kIdJle, Family::Jump, 0xE);
        set(Id::kIdJng, Family::Jump, 0xE);
        set(Id::kIdJg, Family::Jump, 0xF);
        set(Id::kIdJnle, Family::Jump, 0xF);
    }
};
constexpr FormTable kForms;

// The encoders of one operand shape each: every one checks all it needs of its operands but
// their kinds (register, memory or immediate, which its caller has told apart), and gives the
// same bytes as the family's encoder or null.

// op reg, reg of two 32- or 64-bit registers of one size (`opcode`: the form whose ModRM
// register field is the source, `o1`).
BRELK_INLINE uint8_t* register_pair(uint8_t* p, uint8_t opcode, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0);
    if (size == 0 || gp_size(o1) != size) return nullptr;
    p = rex(p, size == 8, o1.id(), 0, o0.id());
    *p++ = opcode;
    return modrm_registers(p, o1.id(), o0.id());
}

// op reg, [mem] of a 32- or 64-bit register and a memory operand of its size or of none.
BRELK_INLINE uint8_t* register_load(uint8_t* p, uint8_t opcode, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0);
    Memory m;
    if (size == 0 || !memory_of(o1, m) || (m.size != 0 && m.size != size)) return nullptr;
    p = rex_memory(p, size == 8, o0.id(), m);
    *p++ = opcode;
    return modrm_memory(p, o0.id(), m);
}

// add, or, and, sub, xor and cmp (`group`: the operation's number in the group of 8) of a
// register and an immediate, a memory operand and a register, and a memory operand and an
// immediate.
BRELK_INLINE uint8_t* arithmetic_immediate(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0);
    int64_t value;
    int32_t imm;
    if (size == 0 || !immediate_of(o1, value) || !operation_immediate(size, value, imm)) return nullptr;
    return group_immediate(rex(p, size == 8, 0, 0, o0.id()), group, o0.id(), imm);
}
BRELK_INLINE uint8_t* arithmetic_store(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    Memory m;
    if (!memory_of(o0, m)) return nullptr;
    const uint32_t size = gp_size(o1);
    if (size == 0 || (m.size != 0 && m.size != size)) return nullptr;
    p = rex_memory(p, size == 8, o1.id(), m);
    *p++ = uint8_t(group << 3 | 0x01);
    return modrm_memory(p, o1.id(), m);
}
BRELK_INLINE uint8_t* arithmetic_store_immediate(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    Memory m;
    int64_t value;
    int32_t imm;
    if (!memory_of(o0, m) || !immediate_of(o1, value) || !operation_immediate(m.size, value, imm)) return nullptr;
    p = rex_memory(p, m.size == 8, 0, m);
    *p++ = fits_byte(imm) ? 0x83 : 0x81;
    p = modrm_memory(p, group, m);
    if (fits_byte(imm)) {
        *p = uint8_t(imm);
        return p + 1;
    }
    return immediate32(p, imm);
}

BRELK_INLINE uint8_t* arithmetic(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    if (gp_size(o0) != 0) {
        if (o1.isReg()) return register_pair(p, uint8_t(group << 3 | 0x01), o0, o1);
        if (o1.isMem()) return register_load(p, uint8_t(group << 3 | 0x03), o0, o1);
        return arithmetic_immediate(p, group, o0, o1);
    }
    return o1.isReg() ? arithmetic_store(p, group, o0, o1) : arithmetic_store_immediate(p, group, o0, o1);
}

// mov of a register and an immediate, a memory operand and a register (of any size), and a
// memory operand and an immediate.
BRELK_INLINE uint8_t* move_immediate(uint8_t* p, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0);
    int64_t value;
    if (size == 0 || !immediate_of(o1, value)) return nullptr;
    const bool wide = size == 8;
    const uint32_t dst = o0.id();
    if (wide && value == int32_t(value)) {
        // A sign-extended 32-bit immediate.
        p = rex(p, true, 0, 0, dst);
        p[0] = 0xC7;
        p[1] = uint8_t(0xC0 | (dst & 7));
        return immediate32(p + 2, int32_t(value));
    }
    if (wide) {
        p = rex(p, true, 0, 0, dst);
        *p++ = uint8_t(0xB8 | (dst & 7));
        std::memcpy(p, &value, 8);
        return p + 8;
    }
    if (value < INT32_MIN || value > int64_t{UINT32_MAX}) return nullptr;
    p = rex(p, false, 0, 0, dst);
    *p++ = uint8_t(0xB8 | (dst & 7));
    return immediate32(p, int32_t(uint32_t(value)));
}
BRELK_INLINE uint8_t* move_store(uint8_t* p, const Operand_& o0, const Operand_& o1) {
    Memory m;
    if (!memory_of(o0, m)) return nullptr;
    const uint32_t size = any_gp_size(o1), src = o1.id();
    if (size == 0 || (m.size != 0 && m.size != size)) return nullptr;
    *p = 0x66;
    p += size == 2;
    p = rex_memory(p, size == 8, src, m, low_byte_register(size, src));
    *p++ = size == 1 ? 0x88 : 0x89;
    return modrm_memory(p, src, m);
}
BRELK_INLINE uint8_t* move_store_immediate(uint8_t* p, const Operand_& o0, const Operand_& o1) {
    Memory m;
    int64_t value;
    int32_t imm;
    if (!memory_of(o0, m) || !immediate_of(o1, value) || !operation_immediate(m.size, value, imm)) return nullptr;
    p = rex_memory(p, m.size == 8, 0, m);
    *p++ = 0xC7;
    p = modrm_memory(p, 0, m);
    return immediate32(p, imm);
}

BRELK_INLINE uint8_t* move(uint8_t* p, const Operand_& o0, const Operand_& o1) {
    if (gp_size(o0) != 0) {
        if (o1.isReg()) return register_pair(p, 0x89, o0, o1);
        if (o1.isMem()) return register_load(p, 0x8B, o0, o1);
        return move_immediate(p, o0, o1);
    }
    return o1.isReg() ? move_store(p, o0, o1) : move_store_immediate(p, o0, o1);
}

// An instruction of a register `reg` and a register or memory operand `rm` of `rm_size` bytes
// (0: a memory operand of any size), with `opcode` after its 0x0F escape when `escaped`:
// movsxd, lea, imul, movzx and movsx.
BRELK_INLINE uint8_t* register_form_register(uint8_t* p, uint32_t opcode, bool escaped, uint32_t reg, bool wide,
                                             const Operand_& rm, uint32_t rm_size) {
    const uint32_t id = rm.id();
    if (any_gp_size(rm) != rm_size) return nullptr;
    p = rex(p, wide, reg, 0, id, low_byte_register(rm_size, id));
    *p = 0x0F;
    p += escaped;
    *p++ = uint8_t(opcode);
    return modrm_registers(p, reg, id);
}
BRELK_INLINE uint8_t* register_form_memory(uint8_t* p, uint32_t opcode, bool escaped, uint32_t reg, bool wide,
                                           const Operand_& rm, uint32_t rm_size) {
    Memory m;
    if (!memory_of(rm, m) || (m.size != 0 && m.size != rm_size)) return nullptr;
    p = rex_memory(p, wide, reg, m);
    *p = 0x0F;
    p += escaped;
    *p++ = uint8_t(opcode);
    return modrm_memory(p, reg, m);
}
BRELK_INLINE uint8_t* register_form(uint8_t* p, uint32_t opcode, bool escaped, uint32_t reg, bool wide, const Operand_& rm,
                                    uint32_t rm_size, bool memory_allowed, bool register_allowed) {
    if (rm.isReg())
        return register_allowed ? register_form_register(p, opcode, escaped, reg, wide, rm, rm_size) : nullptr;
    return memory_allowed ? register_form_memory(p, opcode, escaped, reg, wide, rm, rm_size) : nullptr;
}

// movsxd of a 32-bit register or memory operand.
BRELK_INLINE uint8_t* sign_extend_word(uint8_t* p, uint8_t opcode, const Operand_& o0, const Operand_& o1) {
    if (gp_size(o0) != 8) return nullptr;
    return register_form(p, opcode, false, o0.id(), true, o1, 4, true, true);
}
// lea of a memory operand of no size.
BRELK_INLINE uint8_t* address(uint8_t* p, uint8_t opcode, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0);
    if (size == 0 || !o1.isMem() || o1.as<x86::Mem>().size() != 0) return nullptr;
    return register_form_memory(p, opcode, false, o0.id(), size == 8, o1, 0);
}
// movzx and movsx (`opcode`: the byte form's) of a byte or half register or memory operand.
BRELK_INLINE uint8_t* extend(uint8_t* p, uint8_t opcode, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0);
    Memory m;
    const uint32_t from = o1.isReg() ? any_gp_size(o1) : memory_of(o1, m) ? m.size : 0;
    if (size == 0 || (from != 1 && from != 2)) return nullptr;
    return register_form(p, opcode + (from == 2 ? 1u : 0u), true, o0.id(), size == 8, o1, from, true, true);
}

// rol, ror, shl, shr and sar (`group`: the operation's number) by cl and by an immediate count.
BRELK_INLINE uint8_t* shift_by_cl(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0), dst = o0.id();
    if (size == 0 || signature_of(o1) != kGpb || o1.id() != 1) return nullptr;
    p = rex(p, size == 8, 0, 0, dst);
    p[0] = 0xD3;
    p[1] = uint8_t(0xC0 | group << 3 | (dst & 7));
    return p + 2;
}
BRELK_INLINE uint8_t* shift_immediate(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0), dst = o0.id();
    int64_t value;
    if (size == 0 || !immediate_of(o1, value) || value < 0 || value > 255) return nullptr;
    p = rex(p, size == 8, 0, 0, dst);
    p[0] = value == 1 ? 0xD1 : 0xC1;
    p[1] = uint8_t(0xC0 | group << 3 | (dst & 7));
    p[2] = uint8_t(value);
    return p + (value == 1 ? 2 : 3);
}
BRELK_INLINE uint8_t* shift(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    return o1.isReg() ? shift_by_cl(p, group, o0, o1) : shift_immediate(p, group, o0, o1);
}

// Scalar SSE of two xmm registers, and of an xmm register and a memory operand: loaded into
// it, or stored from it (`load` false) by the moves.
BRELK_INLINE uint8_t* scalar_registers(uint8_t* p, const Form& form, const Operand_& o0, const Operand_& o1) {
    if (!is_xmm(o0) || !is_xmm(o1)) return nullptr;
    *p = form.prefix;
    p += form.prefix != 0;
    p = rex(p, false, o0.id(), 0, o1.id());
    p[0] = 0x0F;
    p[1] = form.code;
    return modrm_registers(p + 2, o0.id(), o1.id());
}
BRELK_INLINE uint8_t* scalar_memory(uint8_t* p, const Form& form, bool load, const Operand_& xmm, const Operand_& other) {
    Memory m;
    if (!is_xmm(xmm) || (!load && form.store == 0)) return nullptr;
    if (!memory_of(other, m) || (m.size != 0 && m.size != 4 && m.size != 8)) return nullptr;
    *p = form.prefix;
    p += form.prefix != 0;
    p = rex_memory(p, false, xmm.id(), m);
    p[0] = 0x0F;
    p[1] = load ? form.code : form.store;
    return modrm_memory(p + 2, xmm.id(), m);
}
BRELK_INLINE uint8_t* scalar(uint8_t* p, const Form& form, const Operand_& o0, const Operand_& o1) {
    const bool load = is_xmm(o0);
    if (load && o1.isReg()) return scalar_registers(p, form, o0, o1);
    return load ? scalar_memory(p, form, true, o0, o1) : scalar_memory(p, form, false, o1, o0);
}

// movd and movq between xmm registers and general-purpose registers or memory (`to_xmm`: into
// the xmm register), and movq between xmm registers.
BRELK_INLINE uint8_t* move_xmm_registers(uint8_t* p, const Operand_& o0, const Operand_& o1) {
    if (!is_xmm(o0) || !is_xmm(o1)) return nullptr;
    *p++ = 0xF3;
    p = rex(p, false, o0.id(), 0, o1.id());
    p[0] = 0x0F;
    p[1] = 0x7E;
    return modrm_registers(p + 2, o0.id(), o1.id());
}
BRELK_INLINE uint8_t* move_xmm_gp(uint8_t* p, bool quad, bool to_xmm, const Operand_& xmm, const Operand_& gp) {
    if (!is_xmm(xmm) || gp_size(gp) != (quad ? 8u : 4u)) return nullptr;
    *p++ = 0x66;
    p = rex(p, quad, xmm.id(), 0, gp.id());
    p[0] = 0x0F;
    p[1] = to_xmm ? 0x6E : 0x7E;
    return modrm_registers(p + 2, xmm.id(), gp.id());
}
BRELK_INLINE uint8_t* move_xmm_memory(uint8_t* p, bool quad, bool to_xmm, const Operand_& xmm, const Operand_& mem) {
    Memory m;
    if (!is_xmm(xmm) || !memory_of(mem, m) || (m.size != 0 && m.size != (quad ? 8u : 4u))) return nullptr;
    *p++ = to_xmm && quad ? 0xF3 : 0x66;
    p = rex_memory(p, false, xmm.id(), m);
    p[0] = 0x0F;
    p[1] = to_xmm ? (quad ? 0x7E : 0x6E) : (quad ? 0xD6 : 0x7E);
    return modrm_memory(p + 2, xmm.id(), m);
}
BRELK_INLINE uint8_t* move_xmm(uint8_t* p, bool quad, const Operand_& o0, const Operand_& o1) {
    const bool to_xmm = is_xmm(o0);
    const Operand_& xmm = to_xmm ? o0 : o1;
    const Operand_& other = to_xmm ? o1 : o0;
    if (other.isReg()) {
        if (quad && to_xmm && is_xmm(other)) return move_xmm_registers(p, o0, o1);
        return move_xmm_gp(p, quad, to_xmm, xmm, other);
    }
    return move_xmm_memory(p, quad, to_xmm, xmm, other);
}

#define BRELK_ENCODED_FAMILIES(X) X(Arithmetic) X(Move) X(Test) X(SignExtendWord) X(Address) X(Multiply) X(Extend) X(Shift) X(Unary) X(CallRegister) X(PushPop) X(Return) X(SignExtendAccumulator) X(Set) X(Scalar) X(MoveWord) X(MoveQuad) X(Packed) X(Shuffle)

// The encoding of one family's instruction at `p`.
template <Family F>
BRELK_INLINE uint8_t* encode_family(uint8_t* p, const Form& form, const Operand_& o0, const Operand_& o1, const Operand_& o2) {
    if constexpr (F != Family::Shuffle) {
        if (!o2.isNone()) return nullptr;
    }
    if constexpr (F == Family::Arithmetic) {
        return arithmetic(p, form.code, o0, o1);
    } else if constexpr (F == Family::Move) {
        return move(p, o0, o1);
    } else if constexpr (F == Family::Test) {
        const uint32_t size = gp_size(o0);
        if (size == 0 || gp_size(o1) != size) return nullptr;
        p = rex(p, size == 8, o1.id(), 0, o0.id());
        *p++ = form.code;
        return modrm_registers(p, o1.id(), o0.id());
    } else if constexpr (F == Family::SignExtendWord) {
        return sign_extend_word(p, form.code, o0, o1);
    } else if constexpr (F == Family::Address) {
        return address(p, form.code, o0, o1);
    } else if constexpr (F == Family::Multiply) {
        const uint32_t size = gp_size(o0);
        if (size == 0 || o1.isNone()) return nullptr;
        return register_form(p, form.code, true, o0.id(), size == 8, o1, size, false, true);
    } else if constexpr (F == Family::Extend) {
        return extend(p, form.code, o0, o1);
    } else if constexpr (F == Family::Shift) {
        return shift(p, form.code, o0, o1);
    } else if constexpr (F == Family::Unary) {
        const uint32_t size = gp_size(o0);
        if (size == 0 || !o1.isNone()) return nullptr;
        p = rex(p, size == 8, 0, 0, o0.id());
        p[0] = 0xF7;
        return modrm_registers(p + 1, form.code, o0.id());
    } else if constexpr (F == Family::CallRegister) {
        if (gp_size(o0) != 8 || !o1.isNone()) return nullptr;
        p = rex(p, false, 0, 0, o0.id());
        p[0] = 0xFF;
        return modrm_registers(p + 1, form.code, o0.id());
    } else if constexpr (F == Family::PushPop) {
        if (gp_size(o0) != 8 || !o1.isNone()) return nullptr;
        p = rex(p, false, 0, 0, o0.id());
        *p = uint8_t(form.code | (o0.id() & 7));
        return p + 1;
    } else if constexpr (F == Family::Return) {
        if (!o0.isNone()) return nullptr;
        *p = form.code;
        return p + 1;
    } else if constexpr (F == Family::SignExtendAccumulator) {
        if (!o0.isNone()) return nullptr;
        p[0] = 0x48;
        p[1] = form.code;
        return p + 2;
    } else if constexpr (F == Family::Set) {
        if (signature_of(o0) != kGpb || o0.id() >= 16 || !o1.isNone()) return nullptr;
        p = rex(p, false, 0, 0, o0.id(), low_byte_register(1, o0.id()));
        p[0] = 0x0F;
        p[1] = uint8_t(0x90 | form.code);
        return modrm_registers(p + 2, 0, o0.id());
    } else if constexpr (F == Family::Scalar) {
        return scalar(p, form, o0, o1);
    } else if constexpr (F == Family::MoveWord) {
        return move_xmm(p, false, o0, o1);
    } else if constexpr (F == Family::MoveQuad) {
        return move_xmm(p, true, o0, o1);
    } else if constexpr (F == Family::Packed) {
        if (!is_xmm(o0) || !is_xmm(o1)) return nullptr;
        p = rex(p, false, o0.id(), 0, o1.id());
        p[0] = 0x0F;
        p[1] = form.code;
        return modrm_registers(p + 2, o0.id(), o1.id());
    } else if constexpr (F == Family::Shuffle) {
        int64_t value;
        if (!is_xmm(o0) || !is_xmm(o1) || !immediate_of(o2, value) || value < 0 || value > 255) return nullptr;
        *p++ = form.prefix;
        p = rex(p, false, o0.id(), 0, o1.id());
        p[0] = 0x0F;
        p[1] = form.code;
        p = modrm_registers(p + 2, o0.id(), o1.id());
        *p = uint8_t(value);
        return p + 1;
    } else {
        return nullptr;
    }
}

BRELK_INLINE uint8_t* encode(uint8_t* p, asmjit::InstId id, const Operand_& o0, const Operand_& o1, const Operand_& o2) {
    if (id >= Id::_kIdCount) return nullptr;
    const Form form = kForms.forms[id];
    switch (form.family) {
#define BRELK_FAMILY(name) \
    case Family::name: return encode_family<Family::name>(p, form, o0, o1, o2);
        BRELK_ENCODED_FAMILIES(BRELK_FAMILY)
#undef BRELK_FAMILY
    case Family::None: case Family::Jump: return nullptr;
    }
    return nullptr;
}

// The compiler's assembler emits one family's instruction: straight into the buffer when the
// cursor is at the end of the code (what lies past it is unused room), else over code written
// before (the cursor set back) in a whole piece; a form the family does not take goes the
// assembler's way.
template <Family F>
asmjit::Error emit_family(Assembler& a, asmjit::InstId id, const Operand_& o0, const Operand_& o1, const Operand_& o2,
                          const Operand_* extra) {
    uint8_t* const cursor = a._bufferPtr;
    if (cursor == a._bufferData + a._section->_buffer._size) {
        if (uint8_t* end = encode_family<F>(cursor, kForms.forms[id], o0, o1, o2)) {
            a.append(end);
            return asmjit::kErrorOk;
        }
    } else {
        uint8_t bytes[16];
        if (const uint8_t* end = encode_family<F>(bytes, kForms.forms[id], o0, o1, o2)) {
            std::memcpy(cursor, bytes, size_t(end - bytes));
            a.commit(cursor + (end - bytes));
            return asmjit::kErrorOk;
        }
    }
    return a.x86::Assembler::_emit(id, o0, o1, o2, extra);
}

using FamilyEmitter = asmjit::Error (*)(Assembler&, asmjit::InstId, const Operand_&, const Operand_&, const Operand_&,
                                        const Operand_*);
struct FamilyEmitters {
    FamilyEmitter by_family[size_t(Family::Jump) + 1] = {};
    constexpr FamilyEmitters() {
#define BRELK_FAMILY(name) by_family[size_t(Family::name)] = &emit_family<Family::name>;
        BRELK_ENCODED_FAMILIES(BRELK_FAMILY)
#undef BRELK_FAMILY
    }
};
constexpr FamilyEmitters kFamilyEmitters;

constexpr asmjit::Operand kNoOperand;

// The encoding of one family's instruction of the operand kinds the types say, for the
// assembler's mnemonics: the encoder of the shape where the family has several, else the
// family's own.
template <Family F, class... Operands>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const Operands&... operands) {
    const Operand_* const list[] = {&operands..., &kNoOperand, &kNoOperand, &kNoOperand};
    return encode_family<F>(p, form, *list[0], *list[1], *list[2]);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Gp& o0, const x86::Gp& o1) {
    if constexpr (F == Family::Arithmetic) return register_pair(p, uint8_t(form.code << 3 | 0x01), o0, o1);
    else if constexpr (F == Family::Move) return register_pair(p, 0x89, o0, o1);
    else if constexpr (F == Family::SignExtendWord)
        return gp_size(o0) == 8 ? register_form_register(p, form.code, false, o0.id(), true, o1, 4) : nullptr;
    else if constexpr (F == Family::Shift) return shift_by_cl(p, form.code, o0, o1);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Gp& o0, const x86::Mem& o1) {
    if constexpr (F == Family::Arithmetic) return register_load(p, uint8_t(form.code << 3 | 0x03), o0, o1);
    else if constexpr (F == Family::Move) return register_load(p, 0x8B, o0, o1);
    else if constexpr (F == Family::SignExtendWord)
        return gp_size(o0) == 8 ? register_form_memory(p, form.code, false, o0.id(), true, o1, 4) : nullptr;
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Gp& o0, const asmjit::Imm& o1) {
    if constexpr (F == Family::Arithmetic) return arithmetic_immediate(p, form.code, o0, o1);
    else if constexpr (F == Family::Move) return move_immediate(p, o0, o1);
    else if constexpr (F == Family::Shift) return shift_immediate(p, form.code, o0, o1);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Mem& o0, const x86::Gp& o1) {
    if constexpr (F == Family::Arithmetic) return arithmetic_store(p, form.code, o0, o1);
    else if constexpr (F == Family::Move) return move_store(p, o0, o1);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Mem& o0, const asmjit::Imm& o1) {
    if constexpr (F == Family::Arithmetic) return arithmetic_store_immediate(p, form.code, o0, o1);
    else if constexpr (F == Family::Move) return move_store_immediate(p, o0, o1);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Xmm& o0, const x86::Xmm& o1) {
    if constexpr (F == Family::Scalar) return scalar_registers(p, form, o0, o1);
    else if constexpr (F == Family::MoveQuad) return move_xmm_registers(p, o0, o1);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Xmm& o0, const x86::Mem& o1) {
    if constexpr (F == Family::Scalar) return scalar_memory(p, form, true, o0, o1);
    else if constexpr (F == Family::MoveWord || F == Family::MoveQuad) return move_xmm_memory(p, F == Family::MoveQuad, true, o0, o1);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Mem& o0, const x86::Xmm& o1) {
    if constexpr (F == Family::Scalar) return scalar_memory(p, form, false, o1, o0);
    else if constexpr (F == Family::MoveWord || F == Family::MoveQuad) return move_xmm_memory(p, F == Family::MoveQuad, false, o1, o0);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Xmm& o0, const x86::Gp& o1) {
    if constexpr (F == Family::MoveWord || F == Family::MoveQuad) return move_xmm_gp(p, F == Family::MoveQuad, true, o0, o1);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}
template <Family F>
BRELK_INLINE uint8_t* encode_form(uint8_t* p, const Form& form, const x86::Gp& o0, const x86::Xmm& o1) {
    if constexpr (F == Family::MoveWord || F == Family::MoveQuad) return move_xmm_gp(p, F == Family::MoveQuad, false, o1, o0);
    else return encode_family<F>(p, form, o0, o1, kNoOperand);
}

// An instruction of one of the assembler's own mnemonics: written at the cursor when nothing
// asks for asmjit's path (as _emit judges: no options, extra register or comment, room for the
// longest form) and the cursor is at the end of the code; else, or when the form does not take
// these operands, asmjit's path, as asmjit's mnemonic takes it.
template <Family F, class... Operands>
BRELK_INLINE asmjit::Error emit_direct(Assembler& a, asmjit::InstId id, const Operands&... operands) {
    uint8_t* const cursor = a._bufferPtr;
    const uint32_t set = uint32_t(a.instOptions()) | uint32_t(a.forcedInstOptions()) | a.extraReg().signature().bits();
    if (set == 0 && !a.inlineComment() && size_t(a._bufferEnd - cursor) >= 16 &&
        cursor == a._bufferData + a._section->_buffer._size) {
        if (uint8_t* end = encode_form<F>(cursor, kForms.forms[id], operands...)) {
            a.append(end);
            return asmjit::kErrorOk;
        }
    }
    return a._emitI(id, operands...);
}

#undef BRELK_INLINE

}  // namespace

#define N64ZIRERA_JIT_DIRECT(id, ...) emit_direct<kForms.forms[Id::kId##id].family>(*this, Id::kId##id, ##__VA_ARGS__)
#define N64ZIRERA_JIT_FORM0(name, id) \
    asmjit::Error Assembler::name() { return N64ZIRERA_JIT_DIRECT(id); }
#define N64ZIRERA_JIT_FORM1(name, id, T0) \
    asmjit::Error Assembler::name(const T0& o0) { return N64ZIRERA_JIT_DIRECT(id, o0); }
#define N64ZIRERA_JIT_FORM2(name, id, T0, T1) \
    asmjit::Error Assembler::name(const T0& o0, const T1& o1) { return N64ZIRERA_JIT_DIRECT(id, o0, o1); }
#define N64ZIRERA_JIT_FORM3(name, id, T0, T1, T2) \
    asmjit::Error Assembler::name(const T0& o0, const T1& o1, const T2& o2) { return N64ZIRERA_JIT_DIRECT(id, o0, o1, o2); }
#define N64ZIRERA_JIT_NONE(...)
N64ZIRERA_JIT_DIRECT_FORMS(N64ZIRERA_JIT_NONE, N64ZIRERA_JIT_FORM0, N64ZIRERA_JIT_FORM1, N64ZIRERA_JIT_FORM2, N64ZIRERA_JIT_FORM3,
                           N64ZIRERA_JIT_NONE)
#undef N64ZIRERA_JIT_NONE
#undef N64ZIRERA_JIT_FORM3
#undef N64ZIRERA_JIT_FORM2
#undef N64ZIRERA_JIT_FORM1
#undef N64ZIRERA_JIT_FORM0
#undef N64ZIRERA_JIT_DIRECT

size_t encode_common_form(asmjit::InstId id, const Operand_& o0, const Operand_& o1, const Operand_& o2, uint8_t* out) {
    const uint8_t* end = encode(out, id, o0, o1, o2);
    return end ? size_t(end - out) : 0;
}

asmjit::Error Assembler::jump(asmjit::InstId id, const asmjit::Label& label) {
    if (size_t(_bufferEnd - _bufferPtr) < 16 && !reserve(16)) [[unlikely]]
        return asmjit::kErrorOutOfMemory;
    if (label.id() >= labels_.size()) [[unlikely]]
        return reportError(asmjit::kErrorInvalidLabel);
    const uint32_t code = id == Id::kIdCall ? 0x11 : kForms.forms[id].code;
    uint8_t* p = _bufferPtr;
    LabelSlot& slot = labels_[label.id()];
    const size_t at = offset(), target = slot.offset;
    if (target != kUnbound && code != 0x11) {
        // Back to a bound label: the short form where the displacement fits a byte.
        const int64_t short_displacement = int64_t(target) - int64_t(at + 2);
        if (short_displacement >= -128 && short_displacement <= 127) {
            p[0] = uint8_t(code == 0x10 ? 0xEB : 0x70 | code);
            p[1] = uint8_t(short_displacement);
            commit(p + 2);
            return asmjit::kErrorOk;
        }
    }
    if (code == 0x10 || code == 0x11) {
        *p++ = code == 0x10 ? 0xE9 : 0xE8;
    } else {
        p[0] = 0x0F;
        p[1] = uint8_t(0x80 | code);
        p += 2;
    }
    const size_t field = size_t(p - _bufferData);
    int32_t displacement;
    if (target != kUnbound) {
        displacement = int32_t(int64_t(target) - int64_t(field + 4));
    } else {
        // Until the label is bound the field holds the one of the jump made to it before.
        displacement = int32_t(slot.last_jump);
        slot.last_jump = uint32_t(field);
    }
    std::memcpy(p, &displacement, 4);
    commit(p + 4);
    return asmjit::kErrorOk;
}

asmjit::Error Assembler::_emit(asmjit::InstId id, const asmjit::Operand_& o0, const asmjit::Operand_& o1,
                               const asmjit::Operand_& o2, const asmjit::Operand_* extra) {
    // Jumps and calls to labels: the labels are this assembler's own.
    if (o0.isLabel()) {
        if (id >= Id::_kIdCount || (kForms.forms[id].family != Family::Jump && id != Id::kIdCall) || !o1.isNone())
            return reportError(asmjit::kErrorInvalidInstruction);
        return jump(id, o0.as<asmjit::Label>());
    }
    // Options, an extra register or a comment for this instruction, or a logger or validation
    // (which force options), go the assembler's way, as does a buffer that must grow first.
    // The options and the extra register are tested at once: all of them none is all bits 0.
    const FamilyEmitter emitter = id < Id::_kIdCount ? kFamilyEmitters.by_family[size_t(kForms.forms[id].family)] : nullptr;
    const uint32_t set = uint32_t(instOptions()) | uint32_t(forcedInstOptions()) | extraReg().signature().bits() |
                         extra[0].signature().bits();
    if (emitter && set == 0 && !inlineComment() && size_t(_bufferEnd - _bufferPtr) >= 16)
        return emitter(*this, id, o0, o1, o2, extra);
    return x86::Assembler::_emit(id, o0, o1, o2, extra);
}


Compiler::Compiler(CallConv conv) : conv_(conv) {
    code_.init(asmjit::Environment::host());
    code_.setErrorHandler(&error_handler_);
    code_.attach(&assembler_);
}

void Compiler::reserve(size_t bytes) {
    // Generated code has a label every 40 bytes or so, and the room asked for is more than twice
    // the code that comes.
    assembler_.reserve_labels(bytes / 64);
    if (code_.reserveBuffer(&code_.textSection()->_buffer, bytes) != asmjit::kErrorOk) return;
    // The assembler's view of the buffer follows it.
    assembler_.section(code_.textSection());
}

void Assembler::overwrite_with_nops(size_t offset, size_t length) {
    if (offset + length > _section->_buffer._size) [[unlikely]] {
        reportError(asmjit::kErrorInvalidState);
        return;
    }
    // The one-instruction nops of 1 to 9 bytes; a longer stretch takes several.
    static constexpr uint8_t kNops[9][9] = {
        {0x90},
        {0x66, 0x90},
        {0x0F, 0x1F, 0x00},
        {0x0F, 0x1F, 0x40, 0x00},
        {0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
        {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    uint8_t* p = _bufferData + offset;
    while (length > 0) {
        const size_t n = std::min<size_t>(length, 9);
        for (size_t k = 0; k < n; ++k) p[k] = kNops[n - 1][k];
        p += n;
        length -= n;
    }
}

void Compiler::align_code() {
    // Up to 15 nops: 16 written, the cursor past those needed.
    if (!assembler_.reserve(16)) return;
    uint8_t* p = assembler_.bufferPtr();
    std::memset(p, 0x90, 16);
    assembler_.commit(p + (-assembler_.offset() & 15));
}

void Compiler::enter(const x86::Gp& arg0_to, const x86::Gp& arg1_to) {
    FixedForms f(*this);
    f.push(x86::rbx);
    f.push(x86::rbp);
    f.push(x86::r12);
    f.push(x86::r13);
    f.push(x86::r14);
    f.push(x86::r15);
    f.sub(x86::rsp, int32_t(abi().frame));
    // The targets are saved registers, never argument registers of either convention.
    if (arg1_to != abi().args[1]) f.move(arg1_to, abi().args[1]);
    if (arg0_to != abi().args[0]) f.move(arg0_to, abi().args[0]);
}

void Compiler::leave() {
    FixedForms f(*this);
    f.add(x86::rsp, int32_t(abi().frame));
    f.pop(x86::r15);
    f.pop(x86::r14);
    f.pop(x86::r13);
    f.pop(x86::r12);
    f.pop(x86::rbp);
    f.pop(x86::rbx);
    f.ret();
}

namespace {

// The pushes (opcode 0x50) or pops (0x58) of a set of four saved registers, `ids` (bit i of a
// set: ids[i]), by the set: in the order of their ids, or reversed.
struct SavedRun {
    uint8_t bytes[8];
    uint32_t size;
};
constexpr std::array<SavedRun, 16> saved_runs(const uint32_t (&ids)[4], uint8_t opcode, bool reversed) {
    std::array<SavedRun, 16> runs{};
    for (uint32_t set = 0; set < 16; ++set) {
        SavedRun& run = runs[set];
        for (int k = 0; k < 4; ++k) {
            const int i = reversed ? 3 - k : k;
            if (!(set >> i & 1)) continue;
            // (the REX byte only above rdi)
            if (ids[i] >= 8) run.bytes[run.size++] = 0x41;
            run.bytes[run.size++] = uint8_t(opcode + (ids[i] & 7));
        }
    }
    return runs;
}
constexpr uint32_t kLowSaved[4] = {3, 5, 6, 7}, kHighSaved[4] = {12, 13, 14, 15};
constexpr std::array<SavedRun, 16> kLowPushes = saved_runs(kLowSaved, 0x50, false),
                                   kHighPushes = saved_runs(kHighSaved, 0x50, false),
                                   kLowPops = saved_runs(kLowSaved, 0x58, true),
                                   kHighPops = saved_runs(kHighSaved, 0x58, true);
// Writes a run (8 bytes, the run's own first).
uint8_t* write_run(uint8_t* p, const SavedRun& run) {
    std::memcpy(p, run.bytes, sizeof run.bytes);
    return p + run.size;
}

// mov dst, src (64-bit), as FixedForms::move writes it.
uint8_t* move_registers(uint8_t* p, uint32_t dst, uint32_t src) {
    p = encoding::rex(p, true, src, 0, dst);
    *p++ = 0x89;
    return encoding::modrm_registers(p, src, dst);
}

// add / sub reg, imm (64-bit), as FixedForms::add and sub write them.
uint8_t* adjust(uint8_t* p, uint32_t operation, uint32_t reg, int32_t imm) {
    return encoding::group_immediate(encoding::rex(p, true, 0, 0, reg), operation, reg, imm);
}

}  // namespace

void Compiler::enter_block(const x86::Gp& mem_base_to, const x86::Gp& ctx_to, const asmjit::Label& body,
                           uint32_t saved_mask, bool align_body, int64_t mem_base_offset) {
    // rbx, rbp, rsi, rdi and r12..r15: pushed in the order of their ids, popped in reverse.
    static constexpr uint32_t kAllMask = 1u << 3 | 1u << 5 | 1u << 6 | 1u << 7 | 0xFu << 12;
    const uint32_t saved = saved_mask & kAllMask;
    // The pushes and the return address: an even count needs 8 more bytes to align the call.
    const int32_t pad = align_body && std::popcount(saved) % 2 == 0 ? 8 : 0;
    // Written straight into the buffer, with room made once for the longest (8 pushes of 2
    // bytes, two 7-byte adjustments, two 3-byte moves, the call; 4, 8 pops and the return).
    const Abi& convention = abi();
    if (!assembler_.reserve(64)) return;
    // (rbx, rbp, rsi and rdi as a set of four, then r12..r15)
    const uint32_t low = (saved >> 3 & 1) | (saved >> 4 & 0xE), high = saved >> 12 & 0xF;
    uint8_t* p = write_run(write_run(assembler_.bufferPtr(), kLowPushes[low]), kHighPushes[high]);
    if (pad) p = adjust(p, 5, x86::Gp::kIdSp, pad);
    // The targets are never argument registers of either convention.
    p = move_registers(p, ctx_to.id(), convention.args[1].id());
    p = move_registers(p, mem_base_to.id(), convention.args[0].id());
    // Subtracted as its negation, which a sign-extended 32-bit immediate holds up to 2^31.
    if (mem_base_offset != 0) p = adjust(p, 5, mem_base_to.id(), int32_t(-mem_base_offset));
    // The body follows: the call's displacement is what is left of the entry.
    *p = 0xE8;
    uint8_t* const call_end = p + 5;
    p = call_end;
    if (pad) p = adjust(p, 0, x86::Gp::kIdSp, pad);
    p = write_run(write_run(p, kHighPops[high]), kLowPops[low]);
    *p++ = 0xC3;
    const int32_t displacement = int32_t(p - call_end);
    std::memcpy(call_end - 4, &displacement, 4);
    assembler_.commit(p);
    bind(body);
}

// The body is entered with rsp 8 bytes off alignment; the frame (24, or 56 with Win64 home
// space) aligns it. Both are written straight into the buffer.
void Compiler::enter_body() {
    if (!assembler_.reserve(8)) return;
    assembler_.commit(adjust(assembler_.bufferPtr(), 5, x86::Gp::kIdSp, int32_t(abi().frame)));
}

void Compiler::leave_body() {
    if (!assembler_.reserve(8)) return;
    uint8_t* p = adjust(assembler_.bufferPtr(), 0, x86::Gp::kIdSp, int32_t(abi().frame));
    *p++ = 0xC3;
    assembler_.commit(p);
}

void Compiler::call_absolute(const void* target) {
    assembler_.mov(x86::rax, reinterpret_cast<uint64_t>(target));
    assembler_.call(x86::rax);
}

size_t Compiler::call_rewritable(const void* placeholder) {
    // movabs rax, imm64 written as raw bytes, so the target field is always its last 8 bytes.
    assembler_.db(0x48);
    assembler_.db(0xB8);
    const size_t site = assembler_.offset();
    assembler_.dq(reinterpret_cast<uint64_t>(placeholder));
    assembler_.call(x86::rax);
    return site;
}

void Compiler::tail_call_absolute(const void* target) {
    assembler_.mov(x86::rax, reinterpret_cast<uint64_t>(target));
    assembler_.jmp(x86::rax);
}

bool Compiler::generate(CodeBlock& out) {
    if (failed()) return false;
    if (code_.flatten() != asmjit::kErrorOk || code_.resolveUnresolvedLinks() != asmjit::kErrorOk) return false;
    const size_t size = code_.codeSize();
    const CodeArena::Piece piece = CodeArena::shared().allocate(size);
    if (piece.executable == nullptr) return false;
    // The code is linked for the executable view and written through the writable one.
    if (code_.relocateToBase(reinterpret_cast<uint64_t>(piece.executable)) != asmjit::kErrorOk || code_.codeSize() > piece.size) {
        CodeArena::shared().free(piece);
        return false;
    }
    const size_t linked = code_.codeSize();
    code_.copyFlattenedData(piece.writable, linked);
    platform::flush_instruction_cache(piece.executable, linked);
    out.release();
    out.piece_ = piece;
    out.size_ = linked;
    return true;
}

uint8_t* Compiler::label_address(const CodeBlock& block, const asmjit::Label& label) const {
    return block.data() + assembler_.label_offset(label);
}

}  // namespace N64Zirera::jit
