// The game's start: the hook through which the idle thread enters the OS emulation's idle loop.
#pragma once
#include <cstdint>

namespace brelk {

// The routine the idle thread ends in; it never returns. The shell sets the OS emulation's.
using IdleLoop = void (*)(uint8_t* rdram);
void set_idle_loop(IdleLoop loop);

} // namespace brelk
