// Traps of translated code and the guest's COP0 status register.
#pragma once
#include <cstdint>

#include "zirera/abi.h"

extern "C" {
[[noreturn]] void switch_error(const char* function, uint32_t vram, uint32_t jump_table);
[[noreturn]] void do_break(uint32_t vram);
void cop0_status_write(zirera_context* ctx, uint32_t value);
int64_t cop0_status_read(zirera_context* ctx);
}
