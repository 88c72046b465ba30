// Named scenes: a scene of the loaded scene directory becomes a tree of render objects and
// object instances under a parent; and the marks of the objects below a parent.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
void func_80071DE0(uint8_t* rdram, zirera_context* ctx);
void func_80071E88(uint8_t* rdram, zirera_context* ctx);
void func_80071F8C(uint8_t* rdram, zirera_context* ctx);
}

namespace {

constexpr uint32_t compare_entries = 0x80071F60;
constexpr Global<uint32_t> scene_nodes{0x800EA0F0};
constexpr Global<int16_t> first_object{0x800EA0F4};
constexpr Global<int16_t> last_object{0x800EA100};
constexpr Global<int16_t> last_resource{0x800EA104};

constexpr uint32_t entry_size = 20;
constexpr uint32_t entry_name = 0x04;
constexpr uint32_t longest_name = 15;  // a directory name holds 16 bytes with its NUL
namespace scene_node {
constexpr uint32_t orientation = 0x10;
constexpr uint32_t position = 0x34;
constexpr Field<uint32_t> flags{0x40};
constexpr Field<int16_t> next{0x44};
constexpr Field<int16_t> child{0x46};
constexpr Field<int16_t> kind{0x48};
constexpr Field<int16_t> user{0x4A};
constexpr uint32_t vector_a = 0x4C;
constexpr uint32_t vector_b = 0x58;
constexpr uint32_t size = 100;
} // namespace scene_node

int32_t object_arg(const zirera_context* ctx, int n) { return static_cast<int16_t>(arg_u32(ctx, n)); }

// The length of a guest string, stopping after `limit` + 1 bytes.
uint32_t bounded_length(const uint8_t* rdram, uint32_t s, uint32_t limit) {
    uint32_t n = 0;
    while (n <= limit && read_u8(rdram, s + n) != 0) ++n;
    return n;
}

uint32_t node_at(const uint8_t* rdram, int32_t index) {
    return get(rdram, scene_nodes) + static_cast<uint32_t>(index) * scene_node::size;
}

// Instantiates one node under a parent; returns its object.
int32_t instantiate_node(uint8_t* rdram, zirera_context* ctx, uint32_t node, int32_t parent) {
    const int16_t kind = get(rdram, node, scene_node::kind);
    if (kind == 0) {
        const uint32_t resource = call_with(rdram, ctx, kernel::find_object, node);
        set(rdram, last_resource, static_cast<int16_t>(resource));
        return static_cast<int16_t>(call_with(rdram, ctx, kernel::create_display_object, resource,
                                              node + scene_node::orientation, parent, get(rdram, node, scene_node::flags)));
    }
    namespace oi = graphics::object_instance;
    const uint32_t instance = call_with(rdram, ctx, graphics::take_instance, node, 0u, 0u, 0u);
    copy_bytes(rdram, instance + oi::position, node + scene_node::position, 12);
    call_with(rdram, ctx, graphics::copy_matrix, node + scene_node::orientation, instance + oi::orientation);
    set(rdram, instance, oi::user, static_cast<uint32_t>(static_cast<int32_t>(get(rdram, node, scene_node::user))));
    set(rdram, instance, oi::callback, call_with(rdram, ctx, audio::players::behaviour_routine, static_cast<int32_t>(kind)));
    call_with(rdram, ctx, graphics::create_instance_display, instance, parent, 0u);
    if (call_table_word(rdram, ctx, instance + oi::callback, instance, 1u) != 0) {
        call_with(rdram, ctx, kernel::place_display_object, static_cast<int32_t>(get(rdram, instance, oi::display)),
                  instance + oi::orientation);
    }
    return get(rdram, instance, oi::display);
}

} // namespace

extern "C" {

// Clears the marks of every object in n's sibling chain and their subtrees whose parent is p.
void func_80071DE0(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = object_arg(ctx, 0);
    const int32_t p = object_arg(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    while (n >= 0) {
        // The link at +0x0C of a render object names its parent.
        if (static_cast<int32_t>(call_with(rdram, ctx, kernel::display_object_mesh, n)) == p) {
            call_with(rdram, ctx, kernel::show_display_object, n, 0u);
        }
        const int32_t child = static_cast<int32_t>(call_with(rdram, ctx, kernel::first_child_object, n));
        if (child >= 0) call_local(func_80071DE0, rdram, ctx, child, p);
        n = static_cast<int32_t>(call_with(rdram, ctx, kernel::next_sibling_object, n));
    }
}

// Marks every object in n's sibling chain and their subtrees whose parent is p; returns the
// first marked in depth-first order, -1 when none.
void func_80071E88(uint8_t* rdram, zirera_context* ctx) {
    const int32_t n = object_arg(ctx, 0);
    const int32_t p = object_arg(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    int32_t result = -1;
    if (static_cast<int32_t>(call_with(rdram, ctx, kernel::display_object_mesh, n)) == p) {
        call_with(rdram, ctx, kernel::hide_display_object, n, 1u);
        result = n;
    }
    const int32_t child = static_cast<int32_t>(call_with(rdram, ctx, kernel::first_child_object, n));
    if (child >= 0) {
        const int32_t r = static_cast<int32_t>(call_local(func_80071E88, rdram, ctx, child, p));
        if (result == -1) result = r;
    }
    const int32_t next = static_cast<int32_t>(call_with(rdram, ctx, kernel::next_sibling_object, n));
    if (next >= 0) {
        const int32_t r = static_cast<int32_t>(call_local(func_80071E88, rdram, ctx, next, p));
        if (result == -1) result = r;
    }
    set_result(ctx, result);
}

// Orders two directory entries by name.
void func_80071F60(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t a = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x18);
    set_result(ctx, call_with(rdram, ctx, kernel::compare_strings, a + entry_name, b + entry_name));
}

// Instantiates a node, its following siblings and all their children under a parent.
void func_80071F8C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t node = arg_u32(ctx, 0);
    const int32_t parent = object_arg(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x30);
    for (;;) {
        const int32_t object = instantiate_node(rdram, ctx, node, parent);
        set(rdram, last_object, static_cast<int16_t>(object));
        const uint32_t a = node + scene_node::vector_a, b = node + scene_node::vector_b;
        if (!(read_f32(rdram, a) == read_f32(rdram, b)) || !(read_f32(rdram, a + 4) == read_f32(rdram, b + 4))) {
            call_with(rdram, ctx, graphics::set_display_box, a, b, object);
        }
        if (get(rdram, first_object) == -1) set(rdram, first_object, static_cast<int16_t>(object));
        const int16_t child = get(rdram, node, scene_node::child);
        if (child >= 0) call_local(func_80071F8C, rdram, ctx, node_at(rdram, child), object);
        const int16_t next = get(rdram, node, scene_node::next);
        if (next < 0) return;
        node = node_at(rdram, next);
    }
}

// Instantiates the named scene under a parent and returns its root object; -1 for a name that
// is not in the directory or is longer than a directory name can be.
void func_800721A8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t name = arg_u32(ctx, 0);
    const int32_t parent = object_arg(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t key = frame.local(0x18);
    set(rdram, first_object, int16_t{-1});
    // A longer name would overrun the key; no directory entry can match it.
    if (bounded_length(rdram, name, longest_name) > longest_name) {
        set_result(ctx, -1);
        return;
    }
    call_with(rdram, ctx, kernel::copy_string, key + entry_name, name);
    frame.set_outgoing_arg(4, compare_entries);
    const uint32_t entry = call_with(rdram, ctx, kernel::binary_search, key, get(rdram, kernel::selected_sound_entries),
                                     read_u32(rdram, get(rdram, kernel::selected_sound_table)), entry_size);
    if (entry == 0) {
        set_result(ctx, -1);
        return;
    }
    set(rdram, scene_nodes, read_u32(rdram, entry));
    call_local(func_80071F8C, rdram, ctx, node_at(rdram, 0), parent);
    set_result(ctx, static_cast<int32_t>(get(rdram, first_object)));
}

} // extern "C"
