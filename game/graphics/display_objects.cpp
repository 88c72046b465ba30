// Display objects: the forest of meshes the scene renderer draws, with creation, linking,
// moving, deletion, the lookups over the links, the setters, bounding boxes, the frame's clear
// colour and the scene reset.
#include <cstdio>

#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr uint32_t degrees_to_radians = 0x800B67F0;  // double, game data

int16_t index_arg(const zirera_context* ctx, int n) { return static_cast<int16_t>(arg_u32(ctx, n)); }
uint32_t object_at(int32_t i) { return display_objects.at(static_cast<uint32_t>(i)); }
Field<int16_t> link_field(int32_t k) { return Field<int16_t>{display_object::next.offset + 2 * static_cast<uint32_t>(k)}; }
int16_t next_of(const uint8_t* rdram, int32_t o) { return get(rdram, object_at(o), display_object::next); }
int32_t object_count(const uint8_t* rdram) { return get(rdram, display_object_count); }

bool said_full = false;

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_8008A238(uint8_t* rdram, zirera_context* ctx);
void func_8008A2D4(uint8_t* rdram, zirera_context* ctx);
void func_8008A494(uint8_t* rdram, zirera_context* ctx);
void func_8008A508(uint8_t* rdram, zirera_context* ctx);
void func_8008A784(uint8_t* rdram, zirera_context* ctx);
void func_8008AC74(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// The routines of this file as host calls, by the guest convention.
int32_t chain_end(uint8_t* rdram, zirera_context* ctx, int32_t start, int32_t k) {
    set_arg(ctx, 0, static_cast<uint32_t>(start));
    set_arg(ctx, 1, static_cast<uint32_t>(k));
    func_8008A238(rdram, ctx);
    return result_s32(ctx);
}
int32_t parent_of(uint8_t* rdram, zirera_context* ctx, int32_t o) {
    set_arg(ctx, 0, static_cast<uint32_t>(o));
    func_8008A508(rdram, ctx);
    return result_s32(ctx);
}
int32_t before(uint8_t* rdram, zirera_context* ctx, int32_t o, int32_t k) {
    set_arg(ctx, 0, static_cast<uint32_t>(o));
    set_arg(ctx, 1, static_cast<uint32_t>(k));
    func_8008A494(rdram, ctx);
    return result_s32(ctx);
}
void link(uint8_t* rdram, zirera_context* ctx, int32_t o, int32_t parent, int32_t mask) {
    set_arg(ctx, 0, static_cast<uint32_t>(o));
    set_arg(ctx, 1, static_cast<uint32_t>(parent));
    set_arg(ctx, 2, static_cast<uint32_t>(mask));
    func_8008A2D4(rdram, ctx);
}
// Takes an object that is not a first child out of the root chain or out of its sibling chain.
void unlink_from_chain(uint8_t* rdram, zirera_context* ctx, int32_t o) {
    if (get(rdram, display_order) == o) {
        set(rdram, display_order, next_of(rdram, o));
    } else {
        int32_t q = before(rdram, ctx, o, 0);
        if (q >= 0) set(rdram, object_at(q), display_object::next, next_of(rdram, o));
    }
}

} // namespace

extern "C" {

// Sets an object's flags word.
void func_800862A4(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, object_at(arg_s32(ctx, 0)), display_object::flags, arg_u32(ctx, 1));
}

// An object's flags word.
void func_800862C8(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, get(rdram, object_at(index_arg(ctx, 0)), display_object::flags));
}

// Sets the colour the frame's colour image is cleared with.
void func_800862F8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t c = arg_u32(ctx, 0);
    set(rdram, kernel::clear_colour, (c & 0xFFFF) | c << 16);
}

// Overrides the image of mesh level k.
void func_8008A130(uint8_t* rdram, zirera_context* ctx) {
    uint32_t o = object_at(index_arg(ctx, 0));
    write_u32(rdram, o + display_object::level_images + 4 * arg_u32(ctx, 2), arg_u32(ctx, 1));
}

// Draws an object at a fixed level, with its own camera distance.
void func_8008A168(uint8_t* rdram, zirera_context* ctx) {
    uint32_t o = object_at(index_arg(ctx, 0));
    set(rdram, o, display_object::flags, (get(rdram, o, display_object::flags) & ~3u) | 0x8004u | arg_u32(ctx, 1));
}

// Sets an object's palette entry.
void func_8008A1B0(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, object_at(index_arg(ctx, 0)), display_object::palette, arg_u32(ctx, 1));
}

// Sets an object's primitive colour from four bytes.
void func_8008A1E0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t o = object_at(index_arg(ctx, 0)), from = arg_u32(ctx, 1);
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, o + display_object::colour + i, read_u8(rdram, from + i));
}

// The last object of the chain along link k from start: the one whose link is negative or leads
// back to start.
void func_8008A238(uint8_t* rdram, zirera_context* ctx) {
    int32_t start = index_arg(ctx, 0), k = index_arg(ctx, 1);
    int32_t o = start;
    // A chain that loops without passing start again ends after as many steps as there are objects.
    for (int32_t steps = object_count(rdram); steps > 0; --steps) {
        int32_t next = get(rdram, object_at(o), link_field(k));
        if (next < 0 || next == start) break;
        o = next;
    }
    set_result(ctx, o);
}

// Links an object in as the last child of its parent, or at the end of the root chain.
void func_8008A2D4(uint8_t* rdram, zirera_context* ctx) {
    int32_t o = index_arg(ctx, 0), parent = index_arg(ctx, 1), mask = index_arg(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    if (parent >= 0) {
        uint32_t p = object_at(parent);
        int32_t first = get(rdram, p, display_object::first_child);
        if (first == -1) {
            set(rdram, p, display_object::first_child, static_cast<int16_t>(o));
        } else {
            set(rdram, object_at(chain_end(rdram, ctx, first, 0)), display_object::next, static_cast<int16_t>(o));
        }
    } else if (mask & 1) {
        int32_t head = get(rdram, display_order);
        if (head < 0) {
            set(rdram, display_order, static_cast<int16_t>(o));
        } else {
            set(rdram, object_at(chain_end(rdram, ctx, head, 0)), display_object::next, static_cast<int16_t>(o));
        }
    }
}

// The lowest object whose link k is the object (the one before it in its chain), or -1.
void func_8008A494(uint8_t* rdram, zirera_context* ctx) {
    int32_t o = index_arg(ctx, 0), k = index_arg(ctx, 1);
    int32_t count = object_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        if (get(rdram, object_at(i), link_field(k)) == o) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

// The lowest object whose first child is the object, or -1.
void func_8008A508(uint8_t* rdram, zirera_context* ctx) {
    int32_t o = index_arg(ctx, 0);
    int32_t count = object_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        if (get(rdram, object_at(i), display_object::first_child) == o) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

// Moves an object under a new parent (or to the root chain).
void func_8008A568(uint8_t* rdram, zirera_context* ctx) {
    int32_t o = index_arg(ctx, 0), parent = index_arg(ctx, 1), mask = index_arg(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x28);
    int32_t p = parent_of(rdram, ctx, o);
    if (p == parent) return;
    if (p >= 0) {
        set(rdram, object_at(p), display_object::first_child, next_of(rdram, o));
    } else {
        unlink_from_chain(rdram, ctx, o);
    }
    set(rdram, object_at(o), display_object::next, int16_t{-1});
    link(rdram, ctx, o, parent, mask);
}

// Switches the mesh an object draws.
void func_8008A72C(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, object_at(index_arg(ctx, 0)), display_object::mesh, index_arg(ctx, 1));
}

// Points an object at its transform.
void func_8008A760(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, object_at(arg_s32(ctx, 0)), display_object::transform, arg_u32(ctx, 1));
}

// Frees an object's record, taking it out of its chain; mode nonzero also cuts the siblings after
// it from a parent. Children stay allocated, unreachable.
void func_8008A784(uint8_t* rdram, zirera_context* ctx) {
    int32_t o = index_arg(ctx, 0);
    int32_t mode = arg_s32(ctx, 1);
    if (o >= object_count(rdram) || o < 0) return;
    GuestFrame frame(rdram, ctx, 0x20);
    int32_t p = parent_of(rdram, ctx, o);
    if (p >= 0) {
        set(rdram, object_at(p), display_object::first_child, mode == 0 ? next_of(rdram, o) : int16_t{-1});
    } else {
        unlink_from_chain(rdram, ctx, o);
    }
    uint32_t r = object_at(o);
    set(rdram, r, display_object::mesh, display_free);
    set(rdram, r, display_object::first_child, int16_t{-1});
    set(rdram, r, display_object::next, int16_t{-1});
    if (o == object_count(rdram) - 1) set(rdram, display_object_count, o);
}

// Deletes an object in use.
void func_8008A9F4(uint8_t* rdram, zirera_context* ctx) {
    int32_t o = index_arg(ctx, 0);
    if (o < 0 || o >= object_count(rdram)) return;
    GuestFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 0, static_cast<uint32_t>(o));
    set_arg(ctx, 1, 0);
    func_8008A784(rdram, ctx);
}

// Creates an object for a mesh in the lowest free record and links it in; -1 for a negative
// handle or a full table.
void func_8008AA3C(uint8_t* rdram, zirera_context* ctx) {
    int32_t handle = arg_s32(ctx, 0);
    uint32_t transform = arg_u32(ctx, 1);
    int32_t mask = index_arg(ctx, 2), parent = index_arg(ctx, 3);
    uint32_t flags = stack_arg(rdram, ctx, 4);
    if (handle < 0) {
        set_result(ctx, -1);
        return;
    }
    int32_t count = object_count(rdram);
    int32_t i = 0;
    if (!(count < 1 || get(rdram, object_at(0), display_object::mesh) < -1)) {
        i = 1;
        while (i != count && get(rdram, object_at(i), display_object::mesh) >= -1) ++i;
    }
    if (i == count) {
        // The table ends where the guest stack begins.
        if (count >= static_cast<int32_t>(display_object_capacity)) {
            if (!said_full) {
                said_full = true;
                std::fprintf(stderr, "Display objects: all %u records are in use; mesh 0x%X gets none\n",
                             display_object_capacity, static_cast<uint32_t>(handle));
            }
            set_result(ctx, -1);
            return;
        }
        count += 1;
        set(rdram, display_object_count, count);
    }
    if (count > get(rdram, display_object_peak)) set(rdram, display_object_peak, count);
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t r = object_at(i);
    set(rdram, r, display_object::mesh, static_cast<int16_t>(handle));
    set(rdram, r, display_object::transform, transform);
    set(rdram, r, display_object::first_child, int16_t{-1});
    for (uint32_t k = 0; k < 4; ++k) write_u32(rdram, r + display_object::level_images + 4 * k, 0);
    set(rdram, r, display_object::palette, 0u);
    set(rdram, r, display_object::flags, flags);
    set(rdram, r, display_object::size, 1.0f);
    set(rdram, r, display_object::next, int16_t{-1});
    link(rdram, ctx, i, parent, mask);
    set_result(ctx, i);
}

// The lowest object in use whose mesh has the given name, or -1.
void func_8008ABA8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    int32_t count = object_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        int32_t handle = get(rdram, object_at(i), display_object::mesh);
        // Free records and objects without a mesh name no registry entry.
        if (handle < 0) continue;
        uint32_t directory = kernel::object_name_tables.at(static_cast<uint32_t>(handle) >> 12);
        uint32_t entries = read_u32(rdram, directory);
        if (entries == 0) continue;
        uint32_t entry = entries + 24 * (static_cast<uint32_t>(handle) & 0xFFF);
        if (call_with(rdram, ctx, kernel::compare_strings, entry, name) == 0) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

// Empties the scene's tables and sets up view 0 from the kernel's view angles.
void func_8008AC74(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, display_object_count, 0);
    set(rdram, scene_light_count, 0);
    set(rdram, box_vertex_count, 0);
    set(rdram, screen_sprite_item_count, 0);
    set(rdram, billboard_count, 0);
    for (uint32_t k = 0; k < 8; ++k) write_u16(rdram, camera_object_sets + 2 * k, 0xFFFF);
    set(rdram, camera_object_set, int16_t{-1});
    set(rdram, display_order, int16_t{-1});
    double factor = read_f64(rdram, degrees_to_radians);
    float ax = to_single(to_double(get(rdram, kernel::default_fov_x)) * factor);
    float ay = to_single(to_double(get(rdram, kernel::default_fov_y)) * factor);
    call_with(rdram, ctx, set_up_view, 0u, ax, ay, 0u);
    call_address(rdram, ctx, match_flow::reset_replay);
}

// The scene's start-up: font 0, a near-black clear colour, and an empty scene.
void func_8008ADA0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, select_font, 0u);
    set(rdram, kernel::clear_colour, 0x00010001u);
    func_8008AC74(rdram, ctx);
}

// Gives an object a bounding box of eight vertices from the corners min and max.
void func_8008ADD4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t low = arg_u32(ctx, 0), high = arg_u32(ctx, 1);
    uint32_t o = object_at(index_arg(ctx, 2));
    int32_t n = get(rdram, box_vertex_count);
    set(rdram, o, display_object::flags,
        get(rdram, o, display_object::flags) | static_cast<uint32_t>(n) << 19 | 0x70000u);
    set(rdram, box_vertex_count, n + 8);
    if (n + 8 > get(rdram, box_vertex_peak)) set(rdram, box_vertex_peak, n + 8);
    for (uint32_t v = 0; v < 8; ++v) {
        uint32_t vertex = box_vertex_pool + 16 * (static_cast<uint32_t>(n) + v);
        const uint32_t from[3] = {(v & 4) ? high : low, (v & 2) ? high : low, (v & 1) ? high : low};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float value = read_f32(rdram, from[axis] + 4 * axis) * 64.0f;
            write_u16(rdram, vertex + 2 * axis, static_cast<uint16_t>(trunc_w(value)));
        }
    }
}

} // extern "C"
