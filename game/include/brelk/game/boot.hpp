// The game's start: the host functions of the frontend that the game's code calls in place of
// guest code, set once before the game starts.
#pragma once
#include <cstdint>

#include "zirera/abi.h"

namespace brelk {

// The routine the idle thread ends in; it never returns. The shell sets the OS emulation's.
using IdleLoop = void (*)(uint8_t* rdram);
void set_idle_loop(IdleLoop loop);

// Hooks with the signature of a translated function; one that is not set is skipped.
struct HostHooks {
    // The boot code's raw cartridge reads: a0 device address, a1 guest address of the result word.
    zirera_func_t* raw_cart_read = nullptr;
    // Called right after each frame's scissor command is written, its guest address in v1.
    zirera_func_t* widen_scissor = nullptr;
};
void set_host_hooks(const HostHooks& hooks);

} // namespace brelk
