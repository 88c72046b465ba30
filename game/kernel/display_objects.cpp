// Display objects made from registry handles: creation with the handle's events, the visibility
// flags of an object, its subtree or its sibling chain, and the links of the object tree.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;

namespace {

constexpr uint32_t flag_hidden = 0x100;
constexpr uint32_t flag_hidden_self = 0x200;
constexpr int16_t no_object = -1;

uint32_t object_address(int32_t n) { return display_objects.base + static_cast<uint32_t>(n) * display_objects.stride; }
int16_t first_child(const uint8_t* rdram, int32_t n) { return get(rdram, object_address(n), display_object::first_child); }
int16_t next_sibling(const uint8_t* rdram, int32_t n) { return get(rdram, object_address(n), display_object::next_sibling); }

void set_flags(uint8_t* rdram, int32_t n, uint32_t bits) {
    uint32_t object = object_address(n);
    set(rdram, object, display_object::flags, get(rdram, object, display_object::flags) | bits);
}
void clear_flags(uint8_t* rdram, int32_t n, uint32_t bits) {
    uint32_t object = object_address(n);
    set(rdram, object, display_object::flags, get(rdram, object, display_object::flags) & ~bits);
}

// An object and, depth first, its children's sibling chains with their subtrees.
template <typename Visit>
void walk_subtree(const uint8_t* rdram, int32_t n, Visit& visit) {
    visit(n);
    for (int32_t c = first_child(rdram, n); c != no_object; c = next_sibling(rdram, c)) walk_subtree(rdram, c, visit);
}
// An object, its following siblings, and the subtree of each.
template <typename Visit>
void walk_chain(const uint8_t* rdram, int32_t n, Visit& visit) {
    for (int32_t x = n; x != no_object; x = next_sibling(rdram, x)) walk_subtree(rdram, x, visit);
}

} // namespace

extern "C" {

// The next sibling of an object, -1 for a negative index.
void func_80084C18(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 0));
    set_result(ctx, static_cast<int32_t>(n < 0 ? no_object : next_sibling(rdram, n)));
}

// The first child of an object, -1 for a negative index.
void func_80084C50(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 0));
    set_result(ctx, static_cast<int32_t>(n < 0 ? no_object : first_child(rdram, n)));
}

// Hands each object of the walk to the empty debug routine; it changes nothing.
void func_80084C88(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 0));
    uint32_t value = arg_u32(ctx, 1), mode = arg_u32(ctx, 2);
    if (n < 0) return;
    auto visit = [&](int32_t x) {
        int32_t handle = get(rdram, object_address(x), display_object::handle);
        call_with(rdram, ctx, kernel::graphics::debug_hook, static_cast<uint32_t>(handle), value);
    };
    if (mode == 0) visit(n);
    else if (mode == 1) walk_subtree(rdram, n, visit);
    else if (mode == 2) walk_chain(rdram, n, visit);
}

// Shows: clears the hidden flags of an object (keeping an object without a handle hidden), of
// its subtree or of its sibling chain.
void func_80084E40(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 0));
    uint32_t mode = arg_u32(ctx, 1);
    if (n < 0) return;
    auto clear = [&](int32_t x) { clear_flags(rdram, x, flag_hidden | flag_hidden_self); };
    switch (mode) {
    case 0:
        clear(n);
        if (get(rdram, object_address(n), display_object::handle) == 0) set_flags(rdram, n, flag_hidden);
        break;
    case 1: walk_subtree(rdram, n, clear); break;
    case 2: walk_chain(rdram, n, clear); break;
    default: break;
    }
}

// Hides: sets a hidden flag of an object, of its subtree or of its sibling chain.
void func_80084FC8(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 0));
    uint32_t mode = arg_u32(ctx, 1);
    if (n < 0) return;
    auto hide = [&](int32_t x) { set_flags(rdram, x, flag_hidden); };
    switch (mode) {
    case 0: set_flags(rdram, n, flag_hidden_self); break;
    case 1: hide(n); break;
    case 2: walk_subtree(rdram, n, hide); break;
    case 3: walk_chain(rdram, n, hide); break;
    default: break;
    }
}

// The handle an object was made from, -1 for a negative index.
void func_80085140(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 0));
    set_result(ctx, n < 0 ? -1 : static_cast<int32_t>(get(rdram, object_address(n), display_object::handle)));
}

// Sets an object's parameter word.
void func_80085178(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, kernel::graphics::set_object_parameter, arg_u32(ctx, 0), arg_u32(ctx, 1));
}

// Makes a display object from a handle under a parent and fires the handle's events for it; an
// object without a handle starts hidden.
void func_80085198(uint8_t* rdram, zirera_context* ctx) {
    int32_t handle = static_cast<int16_t>(arg_u32(ctx, 0));
    uint32_t parameter = arg_u32(ctx, 1);
    int32_t parent = static_cast<int16_t>(arg_u32(ctx, 2));
    uint32_t flags = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x20);
    if (handle == 0) flags |= flag_hidden;
    frame.set_outgoing_arg(4, flags);
    int32_t object = static_cast<int16_t>(call_with(rdram, ctx, kernel::graphics::create_object, static_cast<uint32_t>(handle),
                                                    parameter, 1u, static_cast<uint32_t>(parent)));
    call_with(rdram, ctx, fire_object_events, static_cast<uint32_t>(handle), static_cast<uint32_t>(object));
    set_result(ctx, object);
}

} // extern "C"
