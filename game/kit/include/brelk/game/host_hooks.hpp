// The frontend's host functions that translated code calls in place of guest code, set once by
// the shell before the game starts.
#pragma once
#include <cstdint>

#include "zirera/abi.h"

namespace brelk {

// Hooks with the signature of a translated function; one that is not set is skipped.
struct HostHooks {
    // The boot code's raw cartridge reads: a0 device address, a1 guest address of the result word.
    zirera_func_t* raw_cart_read = nullptr;
    // Called right after each frame's scissor command is written, its guest address in v1.
    zirera_func_t* widen_scissor = nullptr;
    // Called in every pass of a loop that waits for another guest thread (the busy-wait loops
    // of the front end, the mode screens and the asset loader): hands over to the thread waited for.
    zirera_func_t* idle_yield = nullptr;
    // Called by the main game thread right after it reads the time for its random seed, the time
    // in v0 (high word) and v1 (low word); it may replace the low word, the seed.
    zirera_func_t* override_rand_seed = nullptr;
    // Called by the off-screen arrow pass right after a player is projected to the screen: may
    // rescale the projected x, the halfword at sp + 0xFC of the pass's frame, for a wider display.
    zirera_func_t* rescale_screen_x = nullptr;
    // Called by the fight meter right after each increment, the victim's PlayerRecord in a3: may
    // log the meter or fill it; the game reads the meter back after the call.
    zirera_func_t* fight_meter_debug = nullptr;
    // Called just before a fight starts, without arguments; changes no guest state.
    zirera_func_t* fight_start_log = nullptr;
};
void set_host_hooks(const HostHooks& hooks);

} // namespace brelk

namespace brelk::game {

const HostHooks& host_hooks();
// Runs a hook on the current context; a hook not set does nothing.
inline void call_hook(zirera_func_t* hook, uint8_t* rdram, zirera_context* ctx) {
    if (hook != nullptr) hook(rdram, ctx);
}
// One pass of a busy-wait loop: lets the guest thread waited for run.
inline void idle_yield(uint8_t* rdram, zirera_context* ctx) { call_hook(host_hooks().idle_yield, rdram, ctx); }

} // namespace brelk::game
