// Model node trees: the relocated model header, the pool of 350 nodes, trees built from part
// tables, their display objects, re-parenting and release, and the name lookups over the model's
// tracks and parts.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;

namespace {

// Game data (ROM).
constexpr uint32_t root_mesh_name = 0x800B6428;
constexpr uint32_t track_error_format = 0x800B643C;
constexpr uint32_t time_unit_value = 0x800B6468;

constexpr uint32_t track_name_size = 32;

uint32_t track_clips_of(const uint8_t* rdram, uint32_t header, int32_t track) {
    return get(rdram, header, model_header::track_clips) +
           static_cast<uint32_t>(track) * static_cast<uint32_t>(get(rdram, header, model_header::clip_count)) * 8u;
}

void delete_node_display(uint8_t* rdram, zirera_context* ctx, uint32_t n) {
    call_with(rdram, ctx, delete_display, static_cast<int32_t>(get(rdram, n, node::display)));
    set(rdram, n, node::display, int16_t{-1});
    set(rdram, n, node::mesh, int16_t{-1});
}

} // namespace

extern "C" {

// The track record of a track index, or the error text naming a bad index.
void func_8007ED1C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t header = arg_u32(ctx, 0);
    int32_t index = arg_s32(ctx, 1);
    if (header == 0) {
        set_result(ctx, 0u);
        return;
    }
    if (index >= 0 && index < get(rdram, header, model_header::track_count)) {
        set_result(ctx, get(rdram, header, model_header::tracks) + track_record_size * static_cast<uint32_t>(index));
        return;
    }
    // The message is formatted on the stack and cut to the text buffer, which contact_vector
    // follows: room for the format and its one number, with margin.
    uint32_t room = (call_with(rdram, ctx, kernel::string_length, track_error_format) + 256u) & ~7u;
    GuestFrame frame(rdram, ctx, 0x18 + room);
    uint32_t scratch = frame.local(0x18);
    call_with(rdram, ctx, kernel::print_text, scratch, track_error_format, index);
    uint32_t i = 0;
    for (; i + 1 < track_error_text_size; ++i) {
        uint8_t c = read_u8(rdram, scratch + i);
        if (c == 0) break;
        write_u8(rdram, track_error_text + i, c);
    }
    write_u8(rdram, track_error_text + i, 0);
    set_result(ctx, track_error_text);
}

// Depth-first search of a tree for the node whose track has the name.
void func_8007ED80(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t header = arg_u32(ctx, 0), n = arg_u32(ctx, 1), name = arg_u32(ctx, 2);
    uint32_t record = call_with(rdram, ctx, track_record_of, header, get(rdram, n, node::track));
    if (call_with(rdram, ctx, kernel::compare_strings, record, name) == 0) {
        set_result(ctx, n);
        return;
    }
    uint32_t found = 0;
    if (get(rdram, n, node::next) != 0) found = call_with(rdram, ctx, find_node_by_track, header, get(rdram, n, node::next), name);
    if (found == 0 && get(rdram, n, node::child) != 0) {
        found = call_with(rdram, ctx, find_node_by_track, header, get(rdram, n, node::child), name);
    }
    set_result(ctx, found);
}

// The index of the part with the name; the scan ends at the first unnamed part.
void func_8007EE34(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t table = arg_u32(ctx, 0), name = arg_u32(ctx, 1);
    for (int32_t i = 0;; ++i) {
        uint32_t part = table + model_part_size * static_cast<uint32_t>(i);
        if (read_u8(rdram, part + model_part::name) == 0) break;
        if (call_with(rdram, ctx, kernel::compare_strings_bounded, part + model_part::name, name, model_part_name_size) == 0) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

// The index of the track with the name: -1 when none, 0 without a header.
void func_8007EEC8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t header = arg_u32(ctx, 0), name = arg_u32(ctx, 1);
    if (header == 0) {
        set_result(ctx, 0u);
        return;
    }
    int32_t count = get(rdram, header, model_header::track_count);
    uint32_t tracks = get(rdram, header, model_header::tracks);
    for (int32_t i = 0; i < count; ++i) {
        if (call_with(rdram, ctx, kernel::compare_strings_bounded, tracks + track_record_size * static_cast<uint32_t>(i),
                      name, track_name_size) == 0) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

// Relocates a model file's header: its eight offsets become addresses; the rest is copied.
void func_8007EF6C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t source = arg_u32(ctx, 0), header = arg_u32(ctx, 1);
    if (source == 0 || header == 0) return;
    for (uint32_t i = 0; i < 8; ++i) write_u32(rdram, header + 4 * i, read_u32(rdram, source + 4 * i) + source);
    for (uint32_t i = 8; i < 12; ++i) write_u32(rdram, header + 4 * i, read_u32(rdram, source + 4 * i));
}

// Appends a child at the end of a parent's child chain.
void func_8007F034(uint8_t* rdram, zirera_context* ctx) {
    uint32_t child = arg_u32(ctx, 0), parent = arg_u32(ctx, 1);
    uint32_t last = get(rdram, parent, node::child);
    if (last == 0) {
        set(rdram, parent, node::child, child);
    } else {
        while (get(rdram, last, node::next) != 0) last = get(rdram, last, node::next);
        set(rdram, last, node::next, child);
    }
    set(rdram, child, node::parent, parent);
}

// Resets a node's transform and key poses to identity and zero.
void func_8007F07C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    uint32_t n = arg_u32(ctx, 0);
    for (uint32_t v : {node::translation, node::rotation_a, node::rotation_b, node::translation_a, node::translation_b}) {
        write_vec3(rdram, n + v, {0.0f, 0.0f, 0.0f});
    }
    call_with(rdram, ctx, copy_matrix, identity_matrix3, n + node::orientation);
    write_f32(rdram, n + node::rotation_a + 12, 1.0f);
    write_f32(rdram, n + node::rotation_b + 12, 1.0f);
}

// Takes a free node from the pool and sets it up for a mesh and track; 0 when the pool is full.
void func_8007F0F4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t name = arg_u32(ctx, 0), header = arg_u32(ctx, 2);
    int32_t track = static_cast<int16_t>(arg_u32(ctx, 1));
    int16_t count = get(rdram, model_node_count);
    uint32_t n = 0;
    for (int16_t i = 0; i < count; ++i) {
        if (get(rdram, model_nodes.at(static_cast<uint32_t>(i)), node::mesh) < 0) {
            n = model_nodes.at(static_cast<uint32_t>(i));
            break;
        }
    }
    if (n == 0) {
        if (count >= static_cast<int16_t>(model_nodes.count)) {
            set_result(ctx, 0u);
            return;
        }
        n = model_nodes.at(static_cast<uint32_t>(count));
        set(rdram, model_node_count, static_cast<int16_t>(count + 1));
    }
    if (get(rdram, model_node_count) > get(rdram, model_node_peak)) set(rdram, model_node_peak, get(rdram, model_node_count));
    int16_t mesh = static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, name));
    set(rdram, n, node::mesh, mesh);
    if (mesh < 0) set(rdram, n, node::display, int16_t{0});
    set(rdram, n, node::next, 0u);
    set(rdram, n, node::child, 0u);
    set(rdram, n, node::parent, 0u);
    set(rdram, n, node::track_clips, track >= 0 && header != 0 ? track_clips_of(rdram, header, track) : 0u);
    set(rdram, n, node::decoded_key, int16_t{-1});
    set(rdram, n, node::track, track);
    set(rdram, n, node::attachment, 0u);
    write_vec3(rdram, n + node::pivot, {0.0f, 0.0f, 0.0f});
    set_arg(ctx, 0, n);
    func_8007F07C(rdram, ctx);
    set_result(ctx, n);
}

// Builds the node tree of a part table: a root, one node per named part, linked by parent names.
void func_8007F26C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t table = arg_u32(ctx, 0), header = arg_u32(ctx, 1);
    uint32_t root = call_with(rdram, ctx, allocate_model_node, root_mesh_name, -1, header);
    uint32_t built = 0;
    for (; built < max_model_parts; ++built) {
        uint32_t part = table + model_part_size * built;
        if (read_u8(rdram, part + model_part::name) == 0) break;
        int16_t track = static_cast<int16_t>(call_with(rdram, ctx, find_track, header, part + model_part::name));
        uint32_t n = call_with(rdram, ctx, allocate_model_node, part + model_part::mesh_name, static_cast<int32_t>(track), header);
        write_u32(rdram, model_part_nodes.at(built), n);
        // A full pool gives no node; the part is left out.
        if (n != 0) copy_words(rdram, n + node::pivot, part + model_part::pivot, 3);
    }
    if (root != 0) {
        set(rdram, root, node::child, 0u);
        set(rdram, root, node::parent, 0u);
    }
    for (uint32_t i = 0; i < built; ++i) {
        uint32_t n = read_u32(rdram, model_part_nodes.at(i));
        if (n == 0) continue;
        uint32_t part = table + model_part_size * i;
        int16_t parent = static_cast<int16_t>(call_with(rdram, ctx, find_part, table, part + model_part::parent_name));
        // Only the parts that were built have nodes: a later index names none.
        uint32_t parent_node = 0;
        if (parent >= 0 && static_cast<uint32_t>(parent) < built) parent_node = read_u32(rdram, model_part_nodes.at(static_cast<uint32_t>(parent)));
        if (parent_node != 0) {
            call_with(rdram, ctx, append_child_node, n, parent_node);
        } else if (root != 0 && get(rdram, root, node::child) == 0) {
            set(rdram, root, node::child, n);
        }
    }
    set_result(ctx, root);
}

// Points a node at its track's clip table and restarts its key decoding.
void func_8007F430(uint8_t* rdram, zirera_context* ctx) {
    uint32_t n = arg_u32(ctx, 0), header = arg_u32(ctx, 1);
    int32_t track = arg_s32(ctx, 2);
    set(rdram, n, node::decoded_key, int16_t{-1});
    set(rdram, n, node::track_clips, track_clips_of(rdram, header, track));
}

// Resets the transforms of a node, its following siblings and all their descendants.
void func_8007F458(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for (uint32_t n = arg_u32(ctx, 0); n != 0; n = get(rdram, n, node::next)) {
        call_with(rdram, ctx, reset_node_transform, n);
        if (get(rdram, n, node::child) != 0) call_with(rdram, ctx, reset_tree_transforms, get(rdram, n, node::child));
    }
}

// Creates the display object of one node under a parent display object.
void func_8007F4B8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    uint32_t n = arg_u32(ctx, 0), parent = arg_u32(ctx, 1), flags = arg_u32(ctx, 2);
    if (n == 0) {
        set_result(ctx, 0u);
        return;
    }
    int16_t handle = static_cast<int16_t>(call_with(rdram, ctx, kernel::create_display_object,
                                                   static_cast<int32_t>(get(rdram, n, node::mesh)), n + node::orientation,
                                                   parent, flags));
    set(rdram, n, node::display, handle);
    set_result(ctx, static_cast<int32_t>(handle));
}

// Creates the display objects of a node, its following siblings and all descendants, turning each
// pivot into an offset from the parent's.
void func_8007F500(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t n = arg_u32(ctx, 0), parent = arg_u32(ctx, 1), flags = arg_u32(ctx, 2), reference = arg_u32(ctx, 3);
    uint32_t absolute = frame.local(0x18);
    Vec3 pivot = read_vec3(rdram, n + node::pivot);
    write_vec3(rdram, absolute, pivot);
    int32_t parent_display = parent != 0 ? get(rdram, parent, node::display) : -1;
    if (reference != 0) {
        Vec3 r = read_vec3(rdram, reference);
        write_vec3(rdram, n + node::pivot, {pivot.x - r.x, pivot.y - r.y, pivot.z - r.z});
    }
    int16_t handle = static_cast<int16_t>(call_with(rdram, ctx, kernel::create_display_object,
                                                   static_cast<int32_t>(get(rdram, n, node::mesh)), n + node::orientation,
                                                   parent_display, flags));
    set(rdram, n, node::display, handle);
    if (get(rdram, n, node::next) != 0) call_with(rdram, ctx, create_node_displays, get(rdram, n, node::next), parent, flags, reference);
    if (get(rdram, n, node::child) != 0) call_with(rdram, ctx, create_node_displays, get(rdram, n, node::child), n, flags, absolute);
}

// Unlinks a node from its parent's child chain.
void func_8007F614(uint8_t* rdram, zirera_context* ctx) {
    uint32_t n = arg_u32(ctx, 0);
    uint32_t parent = get(rdram, n, node::parent);
    if (parent == 0) return;
    if (get(rdram, parent, node::child) == n) {
        set(rdram, parent, node::child, get(rdram, n, node::next));
        set(rdram, n, node::next, 0u);
    } else {
        for (uint32_t s = get(rdram, parent, node::child); s != 0; s = get(rdram, s, node::next)) {
            if (get(rdram, s, node::next) == n) {
                set(rdram, s, node::next, get(rdram, n, node::next));
                set(rdram, n, node::next, 0u);
                break;
            }
        }
    }
    set(rdram, n, node::parent, 0u);
}

// Releases one node: unlinked, its display object deleted, its slot freed.
void func_8007F680(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    uint32_t n = arg_u32(ctx, 0);
    if (n == 0) return;
    func_8007F614(rdram, ctx);
    delete_node_display(rdram, ctx, n);
}

// Releases a node's child chain, its following siblings and then the node itself.
void func_8007F6C4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    uint32_t n = arg_u32(ctx, 0);
    if (get(rdram, n, node::child) != 0) call_with(rdram, ctx, release_node_chain, get(rdram, n, node::child));
    if (get(rdram, n, node::next) != 0) call_with(rdram, ctx, release_node_chain, get(rdram, n, node::next));
    delete_node_display(rdram, ctx, n);
    set(rdram, n, node::parent, 0u);
    set(rdram, n, node::child, 0u);
    set(rdram, n, node::next, 0u);
}

// Releases a node with all its descendants.
void func_8007F744(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    uint32_t n = arg_u32(ctx, 0);
    if (get(rdram, n, node::child) != 0) call_with(rdram, ctx, release_node_chain, get(rdram, n, node::child));
    call_with(rdram, ctx, release_node, n);
}

// Detaches a node from its parent, folding the parent's orientation into its own, and hangs its
// display object under another.
void func_8007F788(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x50);
    uint32_t n = arg_u32(ctx, 0);
    int32_t key = static_cast<int16_t>(arg_u32(ctx, 1));
    uint32_t parent = get(rdram, n, node::parent);
    if (parent == 0) return;
    // The product is a full transform: only its 3x3 part becomes the orientation.
    uint32_t product = frame.local(0x18);
    call_with(rdram, ctx, multiply_transforms, parent + node::orientation, n + node::orientation, product);
    copy_words(rdram, n + node::orientation, product, 9);
    call_with(rdram, ctx, unlink_node, n);
    call_with(rdram, ctx, reparent_display, static_cast<int32_t>(get(rdram, n, node::display)), key, 1u);
}

// Empties the node pool and loads the animation time unit.
void func_8007F814(uint8_t* rdram, zirera_context*) {
    for (uint32_t i = 0; i < model_nodes.count; ++i) {
        set(rdram, model_nodes.at(i), node::mesh, int16_t{-1});
        set(rdram, model_nodes.at(i), node::display, int16_t{-1});
    }
    set(rdram, model_node_count, int16_t{0});
    set(rdram, anim_time_unit, read_f32(rdram, time_unit_value));
}

} // extern "C"
