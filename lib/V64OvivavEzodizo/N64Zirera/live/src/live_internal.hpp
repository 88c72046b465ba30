// Register roles and operand locations shared by the live generator's sources.
#pragma once

#include "n64zirera/live_generator.hpp"

namespace N64Zirera {

namespace live_detail {
namespace x86 = jit::x86;
// Callee-saved roles kept for a whole function.
inline const x86::Gp kCtx = x86::rbx;      // the guest register record
inline const x86::Gp kMemBase = x86::rbp;  // rdram + 0x80000000
inline const x86::Gp kHi = x86::r12;
inline const x86::Gp kLo = x86::r13;
inline const x86::Gp kCond = x86::r14;     // the floating-point condition flag
inline const x86::Gp kRdram = x86::r15;
// Scratch registers (volatile in both conventions): rax, rcx, rdx, r8..r10; r11 holds the
// odd-register pointer while an odd word view is accessed.
inline const x86::Gp kOddBase = x86::r11;
inline constexpr int32_t kFprOffset = 0x100;
inline constexpr int32_t kOddPointerOffset = 0x210;
}  // namespace live_detail

struct LiveGenerator::Location {
    enum class Kind { Constant, Slot, OddWord, Register } kind = Kind::Constant;
    int32_t disp = 0;   // Slot: offset in the context; OddWord: offset from the odd-register pointer
    int64_t value = 0;  // Constant
    jit::x86::Gp reg;   // Register
    uint32_t size = 8;  // bytes read or written through a memory location
};

}  // namespace N64Zirera
