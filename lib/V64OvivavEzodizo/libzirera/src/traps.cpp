// Traps of translated code (jump-table miss, break) and the guest's COP0 status register.
#include "zirera/traps.hpp"

#include <cstdio>

#include "platform/process.hpp"

namespace {

constexpr uint32_t status_fr_bit = 0x04000000;

} // namespace

extern "C" void switch_error(const char* function, uint32_t vram, uint32_t jump_table) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", function, vram, jump_table);
    platform::quick_exit(1);
}

extern "C" void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    platform::quick_exit(1);
}

// Only the floating-point register mode may change; any other bit is a state this runtime
// does not emulate.
extern "C" void cop0_status_write(zirera_context* ctx, uint32_t value) {
    uint32_t changed = value ^ ctx->cop0_status;
    if (changed & status_fr_bit) {
        bool fr = (value & status_fr_bit) != 0;
        ctx->f_odd = zirera::odd_float_pointer(ctx, fr);
        ctx->float_mode_fr = fr ? 1 : 0;
        changed &= ~status_fr_bit;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        platform::quick_exit(1);
    }
    ctx->cop0_status = value;
}

extern "C" int64_t cop0_status_read(zirera_context* ctx) {
    return static_cast<int64_t>(static_cast<int32_t>(ctx->cop0_status));
}
