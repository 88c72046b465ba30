// Object instances: placed models with an orientation, a position, their display object and a
// per-frame callback, from a pool of 30.
#include <cstdio>

#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr uint32_t reason_frame = 0, reason_created = 1;

uint32_t instance_ptr(const uint8_t* rdram, int32_t i) {
    return read_u32(rdram, object_instance_ptrs + 4 * static_cast<uint32_t>(i));
}
void set_instance_ptr(uint8_t* rdram, int32_t i, uint32_t r) {
    write_u32(rdram, object_instance_ptrs + 4 * static_cast<uint32_t>(i), r);
}

bool said_full = false;

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_8002CB0C(uint8_t* rdram, zirera_context* ctx);
void func_8002CBCC(uint8_t* rdram, zirera_context* ctx);

// Runs every instance's callback; one that stays gets its display object moved to its transform.
void func_8002CA60(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for (int32_t i = 0; i < get(rdram, object_instance_count);) {
        uint32_t r = instance_ptr(rdram, i);
        if (get(rdram, r, object_instance::callback) == 0) {
            ++i;
            continue;
        }
        uint32_t v = call_table_word(rdram, ctx, r + object_instance::callback.offset, r, reason_frame);
        if (v == 0) {
            // The callback destroyed its instance and another moved into this entry; one that
            // said so but kept its instance is passed over rather than called for ever.
            if (i < get(rdram, object_instance_count) && instance_ptr(rdram, i) == r) ++i;
            continue;
        }
        call_with(rdram, ctx, kernel::place_display_object,
                  static_cast<uint32_t>(static_cast<int32_t>(get(rdram, r, object_instance::display))),
                  r + object_instance::orientation);
        ++i;
    }
}

// Nothing: the game never calls it.
void func_8002CB04(uint8_t*, zirera_context*) {}

// Destroys an instance in use: its display object goes and its record returns to the free part
// of the table.
void func_8002CB0C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t r = arg_u32(ctx, 0);
    int32_t count = get(rdram, object_instance_count);
    if (r == 0 || count == 0) return;
    int32_t i = 0;
    while (i < count && instance_ptr(rdram, i) != r) ++i;
    if (i == count) return;
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, delete_display, static_cast<uint32_t>(static_cast<int32_t>(get(rdram, r, object_instance::display))));
    count = get(rdram, object_instance_count);
    set_instance_ptr(rdram, i, instance_ptr(rdram, count - 1));
    set(rdram, object_instance_count, count - 1);
    set_instance_ptr(rdram, count - 1, r);
}

// Creates an instance of the named model at the origin; 0 when all 30 are in use.
void func_8002CBCC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0), callback = arg_u32(ctx, 2), user = arg_u32(ctx, 3);
    int32_t count = get(rdram, object_instance_count);
    // Past the table lies the count itself, which is no record.
    if (count >= static_cast<int32_t>(object_instance_capacity)) {
        if (!said_full) {
            said_full = true;
            std::fprintf(stderr, "Object instances: all %u are in use; a new one is refused\n", object_instance_capacity);
        }
        set_result(ctx, 0u);
        return;
    }
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t r = instance_ptr(rdram, count);
    set(rdram, r, object_instance::resource, static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, name)));
    write_vec3(rdram, r + object_instance::position, {0.0f, 0.0f, 0.0f});
    copy_words(rdram, r + object_instance::orientation, identity_matrix3, 9);
    set(rdram, r, object_instance::callback, callback);
    set(rdram, r, object_instance::user, user);
    count = get(rdram, object_instance_count) + 1;
    set(rdram, object_instance_count, count);
    if (get(rdram, object_instance_peak) < count) set(rdram, object_instance_peak, count);
    if (callback != 0) call_table_word(rdram, ctx, r + object_instance::callback.offset, r, reason_created);
    set_result(ctx, r);
}

// Gives an instance its display object under a parent.
void func_8002CC84(uint8_t* rdram, zirera_context* ctx) {
    uint32_t r = arg_u32(ctx, 0), parent = arg_u32(ctx, 1), flags = arg_u32(ctx, 2);
    if (r == 0) return;
    GuestFrame frame(rdram, ctx, 0x18);
    uint32_t object = call_with(rdram, ctx, kernel::create_display_object,
                                static_cast<uint32_t>(static_cast<int32_t>(get(rdram, r, object_instance::resource))),
                                r + object_instance::orientation, parent, flags);
    set(rdram, r, object_instance::display, static_cast<int16_t>(object));
}

// Empties the pool and creates the root instance with its display object.
void func_8002CCCC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for (uint32_t i = 0; i < object_instance_capacity; ++i) {
        set_instance_ptr(rdram, static_cast<int32_t>(i), object_instance_pool.at(i));
    }
    set(rdram, object_instance_count, 0);
    for (uint32_t k = 0; k < 4; ++k) write_u32(rdram, match_flow::replay_overlay_state + 4 * k, 0);
    set_arg(ctx, 0, 0);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, 0);
    func_8002CBCC(rdram, ctx);
    uint32_t r = result_u32(ctx);
    set(rdram, root_instance, r);
    write_vec3(rdram, r + object_instance::position, {0.0f, 0.0f, 0.0f});
    call_with(rdram, ctx, copy_matrix, identity_matrix3, r + object_instance::orientation);
    if (get(rdram, root_instance) != 0) {
        uint32_t object = call_with(rdram, ctx, kernel::create_display_object,
                                    static_cast<uint32_t>(static_cast<int32_t>(get(rdram, r, object_instance::resource))),
                                    r + object_instance::orientation, 0xFFFFFFFFu, 0u);
        set(rdram, r, object_instance::display, static_cast<int16_t>(object));
    }
}

} // extern "C"
