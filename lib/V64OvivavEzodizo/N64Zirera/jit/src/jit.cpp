// The JIT layer: calling conventions, function frames, calls and executable code blocks.
#include "n64zirera/jit.hpp"

#include <cstring>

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

CodeBlock& CodeBlock::operator=(CodeBlock&& other) noexcept {
    if (this != &other) {
        release();
        base_ = other.base_;
        size_ = other.size_;
        reserved_ = other.reserved_;
        other.base_ = nullptr;
        other.size_ = other.reserved_ = 0;
    }
    return *this;
}

void CodeBlock::release() {
    if (base_) platform::release_address_space(base_, reserved_);
    base_ = nullptr;
    size_ = reserved_ = 0;
}

void set_call_target(uint8_t* patch_site, const void* target, ptrdiff_t executable_offset) {
    uint8_t* writable = patch_site - executable_offset;
    const size_t page = platform::page_size();
    auto* first = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(writable) & ~(uintptr_t(page) - 1));
    const size_t span = static_cast<size_t>(writable + 8 - first);
    platform::protect(first, span, platform::Protection::ReadWrite);
    const uint64_t value = reinterpret_cast<uint64_t>(target);
    std::memcpy(writable, &value, sizeof value);
    platform::protect(first, span, platform::Protection::ReadExecute);
    platform::flush_instruction_cache(patch_site, 8);
}

Compiler::Compiler(CallConv conv) : conv_(conv) {
    code_.init(asmjit::Environment::host());
    code_.setErrorHandler(&error_handler_);
    code_.attach(&assembler_);
}

void Compiler::enter(const x86::Gp& arg0_to, const x86::Gp& arg1_to) {
    auto& a = assembler_;
    a.push(x86::rbx);
    a.push(x86::rbp);
    a.push(x86::r12);
    a.push(x86::r13);
    a.push(x86::r14);
    a.push(x86::r15);
    a.sub(x86::rsp, abi().frame);
    // The targets are saved registers, never argument registers of either convention.
    if (arg1_to != abi().args[1]) a.mov(arg1_to, abi().args[1]);
    if (arg0_to != abi().args[0]) a.mov(arg0_to, abi().args[0]);
}

void Compiler::leave() {
    auto& a = assembler_;
    a.add(x86::rsp, abi().frame);
    a.pop(x86::r15);
    a.pop(x86::r14);
    a.pop(x86::r13);
    a.pop(x86::r12);
    a.pop(x86::rbp);
    a.pop(x86::rbx);
    a.ret();
}

void Compiler::enter_block(const x86::Gp& mem_base_to, const x86::Gp& ctx_to, const asmjit::Label& body,
                           uint32_t saved_mask) {
    auto& a = assembler_;
    static const x86::Gp all[] = {x86::rbx, x86::rbp, x86::rsi, x86::rdi, x86::r12, x86::r13, x86::r14, x86::r15};
    x86::Gp saved[8];
    int count = 0;
    for (const x86::Gp& reg : all)
        if (saved_mask >> reg.id() & 1) saved[count++] = reg;
    for (int i = 0; i < count; ++i) a.push(saved[i]);
    // The pushes and the return address: an even count needs 8 more bytes to align the call.
    const uint32_t pad = count % 2 == 0 ? 8 : 0;
    if (pad) a.sub(x86::rsp, pad);
    // The targets are never argument registers of either convention.
    a.mov(ctx_to, abi().args[1]);
    a.mov(mem_base_to, abi().args[0]);
    a.mov(x86::eax, 0x80000000u);
    a.add(mem_base_to, x86::rax);
    a.call(body);
    if (pad) a.add(x86::rsp, pad);
    for (int i = count - 1; i >= 0; --i) a.pop(saved[i]);
    a.ret();
}

// The body is entered with rsp 8 bytes off alignment; the frame (8, or 40 with Win64 home
// space) aligns it.
void Compiler::enter_body() { assembler_.sub(x86::rsp, abi().frame); }

void Compiler::leave_body() {
    assembler_.add(x86::rsp, abi().frame);
    assembler_.ret();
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
    const size_t page = platform::page_size();
    const size_t reserved = (size + page - 1) / page * page;
    auto* base = static_cast<uint8_t*>(platform::reserve_address_space(reserved));
    if (!base) return false;
    if (!platform::protect(base, reserved, platform::Protection::ReadWrite) ||
        code_.relocateToBase(reinterpret_cast<uint64_t>(base)) != asmjit::kErrorOk) {
        platform::release_address_space(base, reserved);
        return false;
    }
    code_.copyFlattenedData(base, size);
    if (!platform::protect(base, reserved, platform::Protection::ReadExecute)) {
        platform::release_address_space(base, reserved);
        return false;
    }
    platform::flush_instruction_cache(base, size);
    out.release();
    out.base_ = base;
    out.size_ = size;
    out.reserved_ = reserved;
    return true;
}

uint8_t* Compiler::label_address(const CodeBlock& block, const asmjit::Label& label) const {
    return block.data() + code_.labelOffsetFromBase(label);
}

}  // namespace N64Zirera::jit
