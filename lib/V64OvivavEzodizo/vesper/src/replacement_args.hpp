// How the OS-library replacements take their arguments from the guest registers and stack and
// hand their results back.
#pragma once
#include <cstdint>

#include "vesper/guest_memory.hpp"
#include "zirera/abi.h"

namespace vesper::replacement {

// Argument n (0..3) from a0..a3: the register's low 32 bits.
inline int32_t arg(const zirera_context* ctx, int n) {
    const gpr* registers = &ctx->r4;
    return static_cast<int32_t>(registers[n]);
}

inline uint32_t arg_u32(const zirera_context* ctx, int n) {
    return static_cast<uint32_t>(arg(ctx, n));
}

// A 64-bit argument from a register pair, the high word in the lower-numbered register.
inline uint64_t arg_pair(const zirera_context* ctx, int first) {
    return (uint64_t{arg_u32(ctx, first)} << 32) | arg_u32(ctx, first + 1);
}

// A 32-bit argument from the caller's argument area at sp + offset.
inline uint32_t stack_arg(uint8_t* rdram, const zirera_context* ctx, uint32_t offset, const char* routine) {
    uint32_t address = static_cast<uint32_t>(ctx->r29) + offset;
    check_guest_pointer(routine, address, 4);
    return read_u32(rdram, address);
}

// A 64-bit argument from two stack words, the high word first.
inline uint64_t stack_arg_pair(uint8_t* rdram, const zirera_context* ctx, uint32_t offset, const char* routine) {
    return (uint64_t{stack_arg(rdram, ctx, offset, routine)} << 32) | stack_arg(rdram, ctx, offset + 4, routine);
}

inline void set_result(zirera_context* ctx, int32_t value) {
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(value));
}

inline void set_result_zero_extended(zirera_context* ctx, uint32_t value) {
    ctx->r2 = value;
}

// A 64-bit result: high word to r2, low word to r3, each sign-extended.
inline void set_result_pair(zirera_context* ctx, uint64_t value) {
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value >> 32)));
    ctx->r3 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

} // namespace vesper::replacement
