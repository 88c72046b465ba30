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

void FixedForms::flush() {
    if (size_ == 0) return;
    compiler_.as().embed(bytes_, size_);
    size_ = 0;
}

void FixedForms::memory(uint8_t opcode, const x86::Gp& reg, const x86::Gp& base, int32_t disp, bool wide) {
    reserve();
    const uint32_t r = reg.id(), b = base.id();
    rex(wide, r, 0, b);
    put(opcode);
    // No displacement where the base allows it (rbp and r13 always take one), else the byte form
    // where it fits; rsp and r12 as a base need a SIB byte.
    const bool none = disp == 0 && (b & 7) != 5;
    const bool byte = disp >= -128 && disp <= 127;
    const uint8_t mod = none ? 0x00 : byte ? 0x40 : 0x80;
    put(uint8_t(mod | (r & 7) << 3 | (b & 7)));
    if ((b & 7) == 4) put(0x24);
    if (none) return;
    if (byte) {
        put(uint8_t(int8_t(disp)));
        return;
    }
    const uint32_t u = uint32_t(disp);
    for (int i = 0; i < 4; ++i) put(uint8_t(u >> (8 * i)));
}

void FixedForms::indexed(uint16_t opcode, bool wide, const x86::Gp& reg, const x86::Gp& base, const x86::Gp& index,
                         int32_t disp) {
    reserve();
    const uint32_t r = reg.id(), b = base.id(), i = index.id();
    rex(wide, r, i, b);
    if (opcode > 0xFF) put(uint8_t(opcode >> 8));
    put(uint8_t(opcode));
    // A SIB byte of scale 1; no displacement where the base allows it (rbp and r13 always take
    // one), else the byte form where it fits.
    const bool none = disp == 0 && (b & 7) != 5;
    const bool byte = disp >= -128 && disp <= 127;
    put(uint8_t((none ? 0x00 : byte ? 0x40 : 0x80) | (r & 7) << 3 | 4));
    put(uint8_t((i & 7) << 3 | (b & 7)));
    if (none) return;
    if (byte) {
        put(uint8_t(int8_t(disp)));
        return;
    }
    const uint32_t u = uint32_t(disp);
    for (int k = 0; k < 4; ++k) put(uint8_t(u >> (8 * k)));
}

void FixedForms::immediate(uint32_t operation, uint32_t reg, int32_t imm) {
    reserve();
    rex_w(0, reg);
    const bool byte = imm >= -128 && imm <= 127;
    if (!byte && reg == 0) {
        // rax with a 32-bit immediate: the accumulator's own opcode, without ModRM.
        put(uint8_t(operation << 3 | 0x05));
    } else {
        put(byte ? 0x83 : 0x81);
        put(uint8_t(0xC0 | operation << 3 | (reg & 7)));
    }
    const uint32_t u = uint32_t(imm);
    for (int i = 0; i < (byte ? 1 : 4); ++i) put(uint8_t(u >> (8 * i)));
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
