// The frontend's host functions as the game kernel reaches them.
#pragma once
#include <cstdint>

#include "brelk/game/boot.hpp"
#include "zirera/abi.h"

namespace brelk::game {

const HostHooks& host_hooks();
// Runs a hook on the current context; a hook not set does nothing.
inline void call_hook(zirera_func_t* hook, uint8_t* rdram, zirera_context* ctx) {
    if (hook != nullptr) hook(rdram, ctx);
}
// Enters the idle loop for good; without one set the program ends.
[[noreturn]] void enter_idle_loop(uint8_t* rdram);

} // namespace brelk::game
