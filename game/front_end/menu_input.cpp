// Menu input of the front end: the buttons of the pad that owns the menu, the reset that lets
// any pad drive it, and the pad that accepted a choice.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;

namespace {

constexpr uint32_t port_count = 4;

uint16_t held_on(const uint8_t* rdram, uint32_t port) { return read_u16(rdram, kernel::pad_held_buttons + 2 * port); }
uint16_t pressed_on(const uint8_t* rdram, uint32_t port) { return read_u16(rdram, kernel::pad_new_presses + 2 * port); }

} // namespace

extern "C" {

// Gathers this frame's held and newly pressed buttons of the menu's owner (-1: all four pads).
void func_80018F20(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    set(rdram, menu_held_buttons, 0);
    set(rdram, menu_new_presses, 0);
    const int16_t owner = get(rdram, menu_owner_pad);
    for (uint32_t port = 0; port < port_count; ++port) {
        if (owner == -1 || owner == static_cast<int16_t>(port)) {
            set(rdram, menu_held_buttons, static_cast<uint16_t>(get(rdram, menu_held_buttons) | held_on(rdram, port)));
            set(rdram, menu_new_presses, static_cast<uint16_t>(get(rdram, menu_new_presses) | pressed_on(rdram, port)));
        }
    }
}

// The first pad, in port order, whose new presses include A or START; -1 when none.
void func_8001CD14(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t port = 0; port < port_count; ++port) {
        if ((pressed_on(rdram, port) & buttons_accept) != 0) {
            set_result(ctx, port);
            return;
        }
    }
    set_result(ctx, -1);
}

// Resets menu input: input flushed, any pad drives the menu, held buttons of all four pads and
// no new presses.
void func_80021EC0(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, kernel::flush_input, 0u);
    set(rdram, menu_owner_pad, -1);
    uint16_t held = 0;
    for (uint32_t port = 0; port < port_count; ++port) held = static_cast<uint16_t>(held | held_on(rdram, port));
    set(rdram, menu_held_buttons, held);
    set(rdram, menu_new_presses, 0);
}

} // extern "C"
