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

CallConv host_call_conv() {
    return asmjit::Environment::host().isPlatformWindows() ? CallConv::Win64 : CallConv::SystemV;
}

const Abi& abi_of(CallConv conv) {
    // Six pushes and the return address leave rsp 8 bytes off alignment; Win64 also wants 32 bytes
    // of home space for the callee.
    static const Abi system_v{{x86::rdi, x86::rsi, x86::rdx, x86::rcx}, 8};
    static const Abi win64{{x86::rcx, x86::rdx, x86::r8, x86::r9}, 40};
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

void CodeArena::free(const Piece& piece) {
    if (piece.writable == nullptr) return;
    if (piece.size > kLargestPooledPiece) {
        platform::DualCodeMapping mapping{piece.writable, piece.executable, piece.size};
        platform::unmap_dual_code_memory(mapping);
        return;
    }
    // Stale calls into a freed piece stop at a trap instead of running whatever comes next.
    std::memset(piece.writable, 0xCC, piece.size);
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
    CodeArena::shared().free(piece_);
    piece_ = {};
    size_ = 0;
}

void set_call_target(uint8_t* patch_site, const void* target, ptrdiff_t executable_offset) {
    uint8_t* writable = patch_site - executable_offset;
    const uint64_t value = reinterpret_cast<uint64_t>(target);
    std::memcpy(writable, &value, sizeof value);
    platform::flush_instruction_cache(patch_site, 8);
}

asmjit::Error Assembler::_emit(asmjit::InstId id, const asmjit::Operand_& o0, const asmjit::Operand_& o1,
                               const asmjit::Operand_& o2, const asmjit::Operand_* extra) {
    // Options, an extra register or a comment for this instruction, or a logger or validation
    // (which force options), go the assembler's way, as does a buffer that must grow first.
    const bool plain = instOptions() == asmjit::InstOptions::kNone && forcedInstOptions() == asmjit::InstOptions::kNone &&
                       !hasExtraReg() && !inlineComment() && extra[0].isNone();
    if (plain && size_t(_bufferEnd - _bufferPtr) >= 16) {
        if (_bufferPtr == _bufferData + _section->_buffer._size) {
            // At the end of the code, what lies past the cursor is unused room.
            if (const size_t size = encode_common_form(id, o0, o1, o2, _bufferPtr)) {
                commit(_bufferPtr + size);
                return asmjit::kErrorOk;
            }
        } else {
            // Over code written before (the cursor set back): only a whole form is written.
            uint8_t bytes[16];
            if (const size_t size = encode_common_form(id, o0, o1, o2, bytes)) {
                std::memcpy(_bufferPtr, bytes, size);
                commit(_bufferPtr + size);
                return asmjit::kErrorOk;
            }
        }
    }
    return x86::Assembler::_emit(id, o0, o1, o2, extra);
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

void FixedForms::grow() {
    if (cursor_ != start_ && !lost_) assembler_.commit(cursor_);
    lost_ = !assembler_.reserve(kRoom);
    if (lost_) {
        start_ = cursor_ = lost_bytes_;
        end_ = lost_bytes_ + kLongest;
        return;
    }
    start_ = cursor_ = assembler_.bufferPtr();
    end_ = assembler_.bufferEnd();
}

namespace {

using asmjit::Operand_;
using Id = x86::Inst::Id;

// Operand signatures of the registers and plain memory operands the direct encodings take.
constexpr uint32_t kGpq = x86::Gpq::kSignature, kGpd = x86::Gpd::kSignature, kGpw = x86::Gpw::kSignature,
                   kGpb = x86::GpbLo::kSignature, kXmm = x86::Xmm::kSignature;
constexpr uint32_t kSizeBits = asmjit::OperandSignature::kSizeMask;
constexpr uint32_t kShiftBits = x86::Mem::kSignatureMemShiftValueMask;
constexpr uint32_t kPlainMemory = x86::ptr(x86::rax).signature().bits() & ~kSizeBits;
constexpr uint32_t kIndexedMemory = x86::ptr(x86::rax, x86::rcx).signature().bits() & ~(kSizeBits | kShiftBits);

uint32_t signature_of(const Operand_& o) { return o.signature().bits(); }

// The size of a general-purpose register operand of 32 or 64 bits; 0 for anything else.
uint32_t gp_size(const Operand_& o) {
    const uint32_t s = signature_of(o);
    if (o.id() >= 16) return 0;
    return s == kGpq ? 8 : s == kGpd ? 4 : 0;
}
// The same for any size (1, 2, 4 or 8; the high byte registers are not taken).
uint32_t any_gp_size(const Operand_& o) {
    const uint32_t s = signature_of(o);
    if (o.id() >= 16) return 0;
    return s == kGpq ? 8 : s == kGpd ? 4 : s == kGpw ? 2 : s == kGpb ? 1 : 0;
}
bool is_xmm(const Operand_& o) { return signature_of(o) == kXmm && o.id() < 16; }

// [base + index << shift + disp] of 64-bit registers and nothing else (no segment, address
// type, broadcast or label): the operand the plain constructors make.
struct Memory {
    uint32_t base = 0, index = 0, shift = 0, size = 0;
    int32_t disp = 0;
    bool indexed = false;
};
bool memory_of(const Operand_& o, Memory& m) {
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
bool immediate_of(const Operand_& o, int64_t& value) {
    if (!o.isImm() || o.as<asmjit::Imm>().type() != asmjit::ImmType::kInt) return false;
    value = o.as<asmjit::Imm>().value();
    return true;
}

// The encoding's pieces, each writing at `p` and returning past what it wrote (the buffer has
// room for the longest instruction, so a byte may be written and then not kept).
uint8_t* rex(uint8_t* p, bool wide, uint32_t reg, uint32_t index, uint32_t rm, bool byte_registers = false) {
    const uint32_t bits = (wide ? 8u : 0u) | (reg >> 3) << 2 | (index >> 3) << 1 | (rm >> 3);
    *p = uint8_t(0x40 | bits);
    return p + ((bits != 0) | byte_registers);
}
// spl, bpl, sil and dil need a REX prefix to be told from ah..bh.
bool low_byte_register(uint32_t size, uint32_t id) { return size == 1 && id >= 4 && id < 8; }
uint8_t* rex_memory(uint8_t* p, bool wide, uint32_t reg, const Memory& m, bool byte_register = false) {
    return rex(p, wide, reg, m.indexed ? m.index : 0, m.base, byte_register);
}
uint8_t* modrm_registers(uint8_t* p, uint32_t reg, uint32_t rm) {
    *p = uint8_t(0xC0 | (reg & 7) << 3 | (rm & 7));
    return p + 1;
}
// No displacement where the base allows it (rbp and r13 always take one), else the byte form
// where it fits; rsp and r12 as a base need a SIB byte, as does an index.
uint8_t* modrm_memory(uint8_t* p, uint32_t reg, const Memory& m) {
    const uint32_t base = m.base & 7;
    const bool none = m.disp == 0 && base != 5;
    const bool byte = m.disp >= -128 && m.disp <= 127;
    const uint32_t mod = none ? 0x00 : byte ? 0x40 : 0x80;
    if (m.indexed) {
        p[0] = uint8_t(mod | (reg & 7) << 3 | 4);
        p[1] = uint8_t(m.shift << 6 | (m.index & 7) << 3 | base);
        p += 2;
    } else {
        p[0] = uint8_t(mod | (reg & 7) << 3 | base);
        p[1] = 0x24;
        p += base == 4 ? 2 : 1;
    }
    if (none) return p;
    if (byte) {
        *p = uint8_t(m.disp);
        return p + 1;
    }
    std::memcpy(p, &m.disp, 4);
    return p + 4;
}
uint8_t* immediate32(uint8_t* p, int32_t value) {
    std::memcpy(p, &value, 4);
    return p + 4;
}

// The 32-bit field of an immediate operand of an operation of `size` bytes: a 64-bit operation
// takes a sign-extended 32-bit value, a 32-bit one any value of 32 bits.
bool operation_immediate(uint32_t size, int64_t value, int32_t& field) {
    if (size == 8) {
        if (value != int32_t(value)) return false;
    } else if (size != 4 || value < INT32_MIN || value > int64_t{UINT32_MAX}) {
        return false;
    }
    field = int32_t(uint32_t(value));
    return true;
}
bool fits_byte(int32_t value) { return value >= -128 && value <= 127; }

// add, or, and, sub, xor and cmp (`group`: the operation's number in the group of 8).
uint8_t* arithmetic(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    Memory m;
    int64_t value;
    int32_t imm;
    if (const uint32_t size = gp_size(o0)) {
        const bool wide = size == 8;
        const uint32_t dst = o0.id();
        if (o1.isReg()) {
            if (gp_size(o1) != size) return nullptr;
            p = rex(p, wide, o1.id(), 0, dst);
            *p++ = uint8_t(group << 3 | 0x01);
            return modrm_registers(p, o1.id(), dst);
        }
        if (o1.isMem()) {
            if (!memory_of(o1, m) || (m.size != 0 && m.size != size)) return nullptr;
            p = rex_memory(p, wide, dst, m);
            *p++ = uint8_t(group << 3 | 0x03);
            return modrm_memory(p, dst, m);
        }
        if (!immediate_of(o1, value) || !operation_immediate(size, value, imm)) return nullptr;
        p = rex(p, wide, 0, 0, dst);
        if (fits_byte(imm)) {
            *p++ = 0x83;
            p = modrm_registers(p, group, dst);
            *p++ = uint8_t(imm);
            return p;
        }
        if (dst == 0) {
            *p++ = uint8_t(group << 3 | 0x05);  // the accumulator's own form
        } else {
            *p++ = 0x81;
            p = modrm_registers(p, group, dst);
        }
        return immediate32(p, imm);
    }
    if (!memory_of(o0, m)) return nullptr;
    if (o1.isReg()) {
        const uint32_t size = gp_size(o1);
        if (size == 0 || (m.size != 0 && m.size != size)) return nullptr;
        p = rex_memory(p, size == 8, o1.id(), m);
        *p++ = uint8_t(group << 3 | 0x01);
        return modrm_memory(p, o1.id(), m);
    }
    if (!immediate_of(o1, value) || !operation_immediate(m.size, value, imm)) return nullptr;
    p = rex_memory(p, m.size == 8, 0, m);
    *p++ = fits_byte(imm) ? 0x83 : 0x81;
    p = modrm_memory(p, group, m);
    if (fits_byte(imm)) {
        *p++ = uint8_t(imm);
        return p;
    }
    return immediate32(p, imm);
}

uint8_t* move(uint8_t* p, const Operand_& o0, const Operand_& o1) {
    Memory m;
    int64_t value;
    if (const uint32_t size = gp_size(o0)) {
        const bool wide = size == 8;
        const uint32_t dst = o0.id();
        if (o1.isReg()) {
            if (gp_size(o1) != size) return nullptr;
            p = rex(p, wide, o1.id(), 0, dst);
            *p++ = 0x89;
            return modrm_registers(p, o1.id(), dst);
        }
        if (o1.isMem()) {
            if (!memory_of(o1, m) || (m.size != 0 && m.size != size)) return nullptr;
            p = rex_memory(p, wide, dst, m);
            *p++ = 0x8B;
            return modrm_memory(p, dst, m);
        }
        if (!immediate_of(o1, value)) return nullptr;
        if (wide && value == int32_t(value)) {
            // A sign-extended 32-bit immediate.
            p = rex(p, true, 0, 0, dst);
            *p++ = 0xC7;
            p = modrm_registers(p, 0, dst);
            return immediate32(p, int32_t(value));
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
    if (!memory_of(o0, m)) return nullptr;
    if (o1.isReg()) {
        const uint32_t size = any_gp_size(o1), src = o1.id();
        if (size == 0 || (m.size != 0 && m.size != size)) return nullptr;
        if (size == 2) *p++ = 0x66;
        p = rex_memory(p, size == 8, src, m, low_byte_register(size, src));
        *p++ = size == 1 ? 0x88 : 0x89;
        return modrm_memory(p, src, m);
    }
    int32_t imm;
    if (!immediate_of(o1, value) || !operation_immediate(m.size, value, imm)) return nullptr;
    p = rex_memory(p, m.size == 8, 0, m);
    *p++ = 0xC7;
    p = modrm_memory(p, 0, m);
    return immediate32(p, imm);
}

// An instruction of a register `reg` and a register or memory operand of `rm_size` bytes (0:
// a memory operand of any size), with `opcode` after its 0x0F escape when `escaped`: movsxd,
// lea, imul, movzx and movsx.
uint8_t* register_form(uint8_t* p, uint32_t opcode, bool escaped, uint32_t reg, bool wide, const Operand_& rm,
                       uint32_t rm_size, bool memory_allowed, bool register_allowed) {
    if (rm.isReg()) {
        const uint32_t id = rm.id();
        if (!register_allowed || any_gp_size(rm) != rm_size) return nullptr;
        p = rex(p, wide, reg, 0, id, low_byte_register(rm_size, id));
        if (escaped) *p++ = 0x0F;
        *p++ = uint8_t(opcode);
        return modrm_registers(p, reg, id);
    }
    Memory m;
    if (!memory_allowed || !memory_of(rm, m) || (m.size != 0 && m.size != rm_size)) return nullptr;
    p = rex_memory(p, wide, reg, m);
    if (escaped) *p++ = 0x0F;
    *p++ = uint8_t(opcode);
    return modrm_memory(p, reg, m);
}

// rol, ror, shl, shr and sar by an immediate count or by cl (`group`: the operation's number).
uint8_t* shift(uint8_t* p, uint32_t group, const Operand_& o0, const Operand_& o1) {
    const uint32_t size = gp_size(o0), dst = o0.id();
    int64_t value;
    if (size == 0) return nullptr;
    if (o1.isReg()) {
        if (signature_of(o1) != kGpb || o1.id() != 1) return nullptr;
        p = rex(p, size == 8, 0, 0, dst);
        *p++ = 0xD3;
        return modrm_registers(p, group, dst);
    }
    if (!immediate_of(o1, value) || value < 0 || value > 255) return nullptr;
    p = rex(p, size == 8, 0, 0, dst);
    *p++ = value == 1 ? 0xD1 : 0xC1;
    p = modrm_registers(p, group, dst);
    if (value == 1) return p;
    *p++ = uint8_t(value);
    return p;
}

// The condition code of a set instruction, or -1.
int condition_of(uint32_t id) {
    switch (id) {
    case Id::kIdSeta: return 0x7;
    case Id::kIdSetae: return 0x3;
    case Id::kIdSetb: return 0x2;
    case Id::kIdSetbe: return 0x6;
    case Id::kIdSete: return 0x4;
    case Id::kIdSetne: return 0x5;
    case Id::kIdSetg: return 0xF;
    case Id::kIdSetge: return 0xD;
    case Id::kIdSetl: return 0xC;
    case Id::kIdSetle: return 0xE;
    case Id::kIdSetnp: return 0xB;
    default: return -1;
    }
}

// SSE instructions of an xmm register and an xmm register or memory operand, and of a memory
// operand and an xmm register (where `store` is not 0): the mandatory prefix (0: none) and the
// opcodes after 0x0F.
struct SseForm {
    uint8_t prefix, load, store;
};
bool sse_form(uint32_t id, SseForm& form) {
    switch (id) {
    case Id::kIdMovss: form = {0xF3, 0x10, 0x11}; return true;
    case Id::kIdMovsd: form = {0xF2, 0x10, 0x11}; return true;
    case Id::kIdAddss: form = {0xF3, 0x58, 0}; return true;
    case Id::kIdAddsd: form = {0xF2, 0x58, 0}; return true;
    case Id::kIdSubss: form = {0xF3, 0x5C, 0}; return true;
    case Id::kIdSubsd: form = {0xF2, 0x5C, 0}; return true;
    case Id::kIdMulss: form = {0xF3, 0x59, 0}; return true;
    case Id::kIdMulsd: form = {0xF2, 0x59, 0}; return true;
    case Id::kIdDivss: form = {0xF3, 0x5E, 0}; return true;
    case Id::kIdDivsd: form = {0xF2, 0x5E, 0}; return true;
    case Id::kIdSqrtss: form = {0xF3, 0x51, 0}; return true;
    case Id::kIdSqrtsd: form = {0xF2, 0x51, 0}; return true;
    case Id::kIdUcomiss: form = {0x00, 0x2E, 0}; return true;
    case Id::kIdUcomisd: form = {0x66, 0x2E, 0}; return true;
    case Id::kIdCvtss2sd: form = {0xF3, 0x5A, 0}; return true;
    case Id::kIdCvtsd2ss: form = {0xF2, 0x5A, 0}; return true;
    default: return false;
    }
}

uint8_t* sse(uint8_t* p, const SseForm& form, const Operand_& o0, const Operand_& o1) {
    Memory m;
    const bool load = is_xmm(o0);
    const Operand_& xmm = load ? o0 : o1;
    const Operand_& other = load ? o1 : o0;
    if (!is_xmm(xmm) || (!load && form.store == 0)) return nullptr;
    if (form.prefix) *p++ = form.prefix;
    if (load && other.isReg()) {
        if (!is_xmm(other)) return nullptr;
        p = rex(p, false, xmm.id(), 0, other.id());
        *p++ = 0x0F;
        *p++ = form.load;
        return modrm_registers(p, xmm.id(), other.id());
    }
    if (!memory_of(other, m) || (m.size != 0 && m.size != 4 && m.size != 8)) return nullptr;
    p = rex_memory(p, false, xmm.id(), m);
    *p++ = 0x0F;
    *p++ = load ? form.load : form.store;
    return modrm_memory(p, xmm.id(), m);
}

// movd and movq between xmm registers and general-purpose registers or memory, and movq
// between xmm registers.
uint8_t* move_xmm(uint8_t* p, bool quad, const Operand_& o0, const Operand_& o1) {
    Memory m;
    const uint32_t size = quad ? 8 : 4;
    const bool to_xmm = is_xmm(o0);
    const Operand_& xmm = to_xmm ? o0 : o1;
    const Operand_& other = to_xmm ? o1 : o0;
    if (!is_xmm(xmm)) return nullptr;
    if (other.isReg()) {
        if (quad && to_xmm && is_xmm(other)) {
            *p++ = 0xF3;
            p = rex(p, false, xmm.id(), 0, other.id());
            *p++ = 0x0F;
            *p++ = 0x7E;
            return modrm_registers(p, xmm.id(), other.id());
        }
        if (gp_size(other) != size) return nullptr;
        *p++ = 0x66;
        p = rex(p, quad, xmm.id(), 0, other.id());
        *p++ = 0x0F;
        *p++ = to_xmm ? 0x6E : 0x7E;
        return modrm_registers(p, xmm.id(), other.id());
    }
    if (!memory_of(other, m) || (m.size != 0 && m.size != size)) return nullptr;
    *p++ = to_xmm && quad ? 0xF3 : 0x66;
    p = rex_memory(p, false, xmm.id(), m);
    *p++ = 0x0F;
    *p++ = to_xmm ? (quad ? 0x7E : 0x6E) : (quad ? 0xD6 : 0x7E);
    return modrm_memory(p, xmm.id(), m);
}

uint8_t* encode(uint8_t* p, asmjit::InstId id, const Operand_& o0, const Operand_& o1, const Operand_& o2) {
    if (!o2.isNone()) {
        if (id != Id::kIdPshufd || !is_xmm(o0) || !is_xmm(o1)) return nullptr;
        int64_t value;
        if (!immediate_of(o2, value) || value < 0 || value > 255) return nullptr;
        *p++ = 0x66;
        p = rex(p, false, o0.id(), 0, o1.id());
        *p++ = 0x0F;
        *p++ = 0x70;
        p = modrm_registers(p, o0.id(), o1.id());
        *p++ = uint8_t(value);
        return p;
    }
    switch (id) {
    case Id::kIdAdd: return arithmetic(p, 0, o0, o1);
    case Id::kIdOr: return arithmetic(p, 1, o0, o1);
    case Id::kIdAnd: return arithmetic(p, 4, o0, o1);
    case Id::kIdSub: return arithmetic(p, 5, o0, o1);
    case Id::kIdXor: return arithmetic(p, 6, o0, o1);
    case Id::kIdCmp: return arithmetic(p, 7, o0, o1);
    case Id::kIdMov: return move(p, o0, o1);
    case Id::kIdTest: {
        const uint32_t size = gp_size(o0);
        if (size == 0 || gp_size(o1) != size) return nullptr;
        p = rex(p, size == 8, o1.id(), 0, o0.id());
        *p++ = 0x85;
        return modrm_registers(p, o1.id(), o0.id());
    }
    case Id::kIdMovsxd:
        if (gp_size(o0) != 8) return nullptr;
        return register_form(p, 0x63, false, o0.id(), true, o1, 4, true, true);
    case Id::kIdLea: {
        const uint32_t size = gp_size(o0);
        if (size == 0 || !o1.isMem() || o1.as<x86::Mem>().size() != 0) return nullptr;
        return register_form(p, 0x8D, false, o0.id(), size == 8, o1, 0, true, false);
    }
    case Id::kIdImul: {
        const uint32_t size = gp_size(o0);
        if (size == 0 || o1.isNone()) return nullptr;
        return register_form(p, 0xAF, true, o0.id(), size == 8, o1, size, false, true);
    }
    case Id::kIdMovzx: case Id::kIdMovsx: {
        const uint32_t size = gp_size(o0);
        Memory m;
        const uint32_t from = o1.isReg() ? any_gp_size(o1) : memory_of(o1, m) ? m.size : 0;
        if (size == 0 || (from != 1 && from != 2)) return nullptr;
        const uint32_t opcode = (id == Id::kIdMovzx ? 0xB6 : 0xBE) + (from == 2 ? 1 : 0);
        return register_form(p, opcode, true, o0.id(), size == 8, o1, from, true, true);
    }
    case Id::kIdRol: return shift(p, 0, o0, o1);
    case Id::kIdRor: return shift(p, 1, o0, o1);
    case Id::kIdShl: return shift(p, 4, o0, o1);
    case Id::kIdShr: return shift(p, 5, o0, o1);
    case Id::kIdSar: return shift(p, 7, o0, o1);
    case Id::kIdNeg: case Id::kIdNot: {
        const uint32_t size = gp_size(o0);
        if (size == 0 || !o1.isNone()) return nullptr;
        p = rex(p, size == 8, 0, 0, o0.id());
        *p++ = 0xF7;
        return modrm_registers(p, id == Id::kIdNeg ? 3 : 2, o0.id());
    }
    case Id::kIdCall:
        if (gp_size(o0) != 8 || !o1.isNone()) return nullptr;
        p = rex(p, false, 0, 0, o0.id());
        *p++ = 0xFF;
        return modrm_registers(p, 2, o0.id());
    case Id::kIdPush: case Id::kIdPop:
        if (gp_size(o0) != 8 || !o1.isNone()) return nullptr;
        p = rex(p, false, 0, 0, o0.id());
        *p++ = uint8_t((id == Id::kIdPush ? 0x50 : 0x58) | (o0.id() & 7));
        return p;
    case Id::kIdRet:
        if (!o0.isNone()) return nullptr;
        *p++ = 0xC3;
        return p;
    case Id::kIdCqo:
        if (!o0.isNone()) return nullptr;
        p[0] = 0x48;
        p[1] = 0x99;
        return p + 2;
    case Id::kIdMovd: return move_xmm(p, false, o0, o1);
    case Id::kIdMovq: return move_xmm(p, true, o0, o1);
    case Id::kIdMovaps: case Id::kIdXorps: case Id::kIdCvtdq2ps:
        // Whole registers only.
        if (!is_xmm(o0) || !is_xmm(o1)) return nullptr;
        p = rex(p, false, o0.id(), 0, o1.id());
        *p++ = 0x0F;
        *p++ = id == Id::kIdMovaps ? 0x28 : id == Id::kIdXorps ? 0x57 : 0x5B;
        return modrm_registers(p, o0.id(), o1.id());
    default: break;
    }
    const int condition = condition_of(id);
    if (condition >= 0) {
        if (signature_of(o0) != kGpb || o0.id() >= 16 || !o1.isNone()) return nullptr;
        p = rex(p, false, 0, 0, o0.id(), low_byte_register(1, o0.id()));
        p[0] = 0x0F;
        p[1] = uint8_t(0x90 | condition);
        return modrm_registers(p + 2, 0, o0.id());
    }
    SseForm form;
    if (sse_form(id, form)) return sse(p, form, o0, o1);
    return nullptr;
}

}  // namespace

size_t encode_common_form(asmjit::InstId id, const Operand_& o0, const Operand_& o1, const Operand_& o2, uint8_t* out) {
    const uint8_t* end = encode(out, id, o0, o1, o2);
    return end ? size_t(end - out) : 0;
}

Compiler::Compiler(CallConv conv) : conv_(conv) {
    code_.init(asmjit::Environment::host());
    code_.setErrorHandler(&error_handler_);
    code_.attach(&assembler_);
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

void Compiler::enter_block(const x86::Gp& mem_base_to, const x86::Gp& ctx_to, const asmjit::Label& body,
                           uint32_t saved_mask, bool align_body) {
    static const x86::Gp all[] = {x86::rbx, x86::rbp, x86::rsi, x86::rdi, x86::r12, x86::r13, x86::r14, x86::r15};
    x86::Gp saved[8];
    int count = 0;
    for (const x86::Gp& reg : all)
        if (saved_mask >> reg.id() & 1) saved[count++] = reg;
    // The pushes and the return address: an even count needs 8 more bytes to align the call.
    const int32_t pad = align_body && count % 2 == 0 ? 8 : 0;
    {
        FixedForms f(*this);
        for (int i = 0; i < count; ++i) f.push(saved[i]);
        if (pad) f.sub(x86::rsp, pad);
        // The targets are never argument registers of either convention.
        f.move(ctx_to, abi().args[1]);
        f.move(mem_base_to, abi().args[0]);
        // + 2^31 in one step: subtracting the sign-extended immediate -2^31.
        f.sub(mem_base_to, INT32_MIN);
    }
    assembler_.call(body);
    FixedForms f(*this);
    if (pad) f.add(x86::rsp, pad);
    for (int i = count - 1; i >= 0; --i) f.pop(saved[i]);
    f.ret();
}

// The body is entered with rsp 8 bytes off alignment; the frame (8, or 40 with Win64 home
// space) aligns it.
void Compiler::enter_body() { FixedForms(*this).sub(x86::rsp, int32_t(abi().frame)); }

void Compiler::leave_body() {
    FixedForms f(*this);
    f.add(x86::rsp, int32_t(abi().frame));
    f.ret();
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
    return block.data() + code_.labelOffsetFromBase(label);
}

}  // namespace N64Zirera::jit
