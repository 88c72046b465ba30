// The game's start: the host functions of the frontend that the game's code calls in place of
// guest code, set once before the game starts.
#pragma once
#include <cstdint>

#include "brelk/game/host_hooks.hpp"
#include "zirera/abi.h"

namespace brelk {

// The routine the idle thread ends in; it never returns. The shell sets the OS emulation's.
using IdleLoop = void (*)(uint8_t* rdram);
void set_idle_loop(IdleLoop loop);

} // namespace brelk
