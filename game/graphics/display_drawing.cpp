// Display object drawing: each object's matrix, culling sub-list, level of detail, render mode,
// texture, palette and mesh call, then its children and the matrix pop.
#include <cstdio>

#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr uint32_t shadow_list = 0x800A7F10;
// Eight-vertex boxes for objects that have no box vertices of their own; flag 0x8 picks the fixed
// one over the wide one.
constexpr uint32_t wide_box = 0x800A7E48, fixed_box = 0x800A7DC8;
constexpr uint32_t shadow_height = 0x800B67EC;
// Kept between objects: a descendant that inherits its distance reads the value last stored here
// instead of measuring again.
constexpr Global<float> lod_distance{0x8013AD80};
constexpr Global<int32_t> render_mode_class{0x800A7EC8};
// 400 matrices of 0x40 bytes take 0x6400 bytes, so the area starts 0xC0 into the block.
constexpr uint32_t matrix_area_end = 0x64C0;  // from the frame block: 400 object matrices

// The mask drops the sign bits of a 16-bit handle. The top four bits pick the table and the low
// twelve the 52-byte record: 0x1005 is record 5 of table 1, at byte 260.
uint32_t mesh_record(const uint8_t* rdram, int32_t handle) {
    uint32_t h = static_cast<uint32_t>(handle) & 0xFFFF;
    return read_u32(rdram, kernel::object_tables.at(h >> 12)) + 52 * (h & 0xFFF);
}
// The end is looked up from the cursor on each call, so the limit follows when the cursor moves
// between the main list and a sub-list.
bool emit_at(uint8_t* rdram, uint32_t cur, uint32_t w0, uint32_t w1) {
    return append_command(rdram, cur, list_end_for(rdram, cur), w0, w1);
}
// The next object matrix, or 0 when the frame's 400 are used.
uint32_t take_matrix(uint8_t* rdram) {
    // The limit is tested before the pointer moves, so a refused request changes nothing and
    // callers must handle 0.
    uint32_t m = get(rdram, kernel::frame_dl_low_pointer);
    if (m + 0x40 > get(rdram, kernel::frame_dl_base) + matrix_area_end) return 0;
    set(rdram, kernel::frame_dl_low_pointer, m + 0x40);
    return m;
}

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_800872C0(uint8_t* rdram, zirera_context* ctx);
void func_800878A4(uint8_t* rdram, zirera_context* ctx);
void func_80087BE8(uint8_t* rdram, zirera_context* ctx);

// Chooses an object's mesh level and emits its render mode, texture, colour and mesh call
// (s7 cursor variable, s2 object, t5 inherited distance, s6 palette entry); 1 when drawn.
void func_800872C0(uint8_t* rdram, zirera_context* ctx) {
    // The arguments arrive in registers and are copied first, because r13 is reused below to pass
    // arguments to the texture loader.
    const uint32_t variable = static_cast<uint32_t>(ctx->r23), o = static_cast<uint32_t>(ctx->r18);
    const uint32_t inherited = static_cast<uint32_t>(ctx->r13), palette = static_cast<uint32_t>(ctx->r22);
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t cur = frame.local(0x20);
    // Commands go through a local cursor; the caller's variable is updated once, at the end, on
    // every path.
    write_u32(rdram, cur, read_u32(rdram, variable));
    uint32_t result = 0;
    uint32_t r = mesh_record(rdram, get(rdram, o, display_object::mesh));
    uint32_t f = get(rdram, o, display_object::flags);
    uint32_t own_palette = get(rdram, o, display_object::palette);
    // Flag 0x80 suppresses the object's own palette, and a grouping node (0x100) loads one only if
    // it has children to use it.
    if (!(f & 0x80) && own_palette != 0 && (!(f & 0x100) || get(rdram, o, display_object::first_child) >= 0)) {
        call_with(rdram, ctx, load_palette, cur, own_palette);
        f = get(rdram, o, display_object::flags);
    }
    // The record starts with the level count. Four 12-byte level entries follow from offset 4,
    // holding image handle, level flags, switch distance and mesh list: 4 + 4 * 12 = 52 bytes.
    int32_t n = read_s32(rdram, r);
    int32_t level;
    auto switch_distance = [&](int32_t k) { return read_f32(rdram, r + 0x08 + 12 * static_cast<uint32_t>(k)); };
    if (!(f & 0x4)) {
        level = n - 1;
        // Distance is measured when there is a choice of levels and none is inherited. Flag 0x8000
        // forces it even for a grouping node, so that its descendants can share the result.
        if ((n - 1 > 0 && !(f & 0x100) && inherited == 0) || (f & 0x8000)) {
            uint32_t t = get(rdram, o, display_object::transform);
            uint32_t eye = simulation::graphics::main_camera + simulation::graphics::camera::eye;
            float dx = read_f32(rdram, t + 0x24) - read_f32(rdram, eye);
            float dy = read_f32(rdram, t + 0x28) - read_f32(rdram, eye + 4);
            float dz = read_f32(rdram, t + 0x2C) - read_f32(rdram, eye + 8);
            // The two-argument approximation is applied twice, first to x and z, then to that
            // result and y, to get a distance in three dimensions.
            float horizontal = call_float2(rdram, ctx, approximate_length, dx, dz);
            set(rdram, lod_distance, call_float2(rdram, ctx, approximate_length, horizontal, dy));
        }
    } else {
        // Flag 0x4 fixes the level from the low two bits, limited to the last one. The stored
        // distance is put just below that level's switch distance for descendants that inherit it.
        level = static_cast<int32_t>(f & 3);
        if (level >= n) level = n - 1;
        set(rdram, lod_distance, switch_distance(static_cast<int32_t>(f & 3)) - 1.0f);
    }
    if (!(f & 0x100)) {
        // The search starts at the farthest level and steps nearer while the distance is below the
        // scaled threshold. With switch distances 100 and 300, size 2 and distance 250: 250 < 600
        // gives level 1, 250 < 200 fails, so level 1 stays.
        if (!(f & 0x4) && level >= 1) {
            float size = get(rdram, o, display_object::size);
            while (level > 0 && get(rdram, lod_distance) < switch_distance(level - 1) * size) --level;
        }
        set(rdram, o, display_object::flags, (f & ~3u) | static_cast<uint32_t>(level & 3));
        uint32_t level_record = r + 12 * static_cast<uint32_t>(level);
        uint32_t list = read_u32(rdram, level_record + 0x0C);
        if (list != 0) {
            int32_t g = static_cast<int32_t>(get(rdram, o, display_object::flags) & 0x1C00);
            struct Mode {
                int32_t g;
                uint32_t m, w0, w1;
            };
            constexpr Mode modes[] = {{0, 0x00442078, 0xFC121824, 0xFF33FFFF}, {0x400, 0x00504E50, 0xFC121824, 0xFF33FFFF},
                                      {0x800, 0x00553078, 0xFC127E24, 0xFFFFF3F9}, {0x1000, 0x0F0A7008, 0xFCFFFFFF, 0xFFFCF279}};
            // Mode commands are emitted only when the class differs from the last one emitted, so
            // runs of like objects share them. A bit combination not in the table leaves the
            // current mode in place.
            for (const Mode& mode : modes) {
                if (mode.g == g && g != get(rdram, render_mode_class)) {
                    set(rdram, render_mode_class, g);
                    // A pipe sync comes before the mode change so that primitives still being
                    // drawn finish under the old settings.
                    emit_at(rdram, cur, 0xE7000000, 0);
                    emit_at(rdram, cur, 0xB900031D, mode.m);
                    emit_at(rdram, cur, mode.w0, mode.w1);
                }
            }
            uint32_t level_flags = read_u16(rdram, level_record + 0x06);
            if (level_flags & 0x1) {
                // A nonzero image set on the object for this level overrides the one named by the
                // mesh.
                uint32_t image = read_u32(rdram, o + display_object::level_images + 4 * static_cast<uint32_t>(level));
                if (image == 0) {
                    uint32_t h = read_u16(rdram, level_record + 0x04);
                    image = read_u32(rdram, kernel::image_tables.at(h >> 12)) + 32 * (h & 0xFFF);
                }
                uint32_t mesh = static_cast<uint16_t>(get(rdram, o, display_object::mesh));
                ctx->r16 = sign_extend(cur);
                ctx->r8 = sign_extend(image);
                // The mesh's own data table is passed only when the object has no palette of its
                // own; otherwise the loader gets 0.
                ctx->r13 = sign_extend(own_palette == 0 ? read_u32(rdram, kernel::data_tables.at(mesh >> 12)) : 0u);
                call_address(rdram, ctx, load_texture);
            }
            if (level_flags & 0x4) {
                uint32_t c = o + display_object::colour;
                emit_at(rdram, cur, 0xFA000000,
                        static_cast<uint32_t>(read_u8(rdram, c)) << 24 | static_cast<uint32_t>(read_u8(rdram, c + 1)) << 16 |
                            static_cast<uint32_t>(read_u8(rdram, c + 2)) << 8 | read_u8(rdram, c + 3));
            }
            emit_at(rdram, cur, 0x06000000, list);
            // Palette lookup is switched off after the mesh and the record of it cleared, so the
            // setting does not carry over to the next mesh.
            if (get(rdram, tlut_mode) != 0) {
                emit_at(rdram, cur, 0xBA000E02, 0);
                set(rdram, tlut_mode, 0);
            }
            // This is the palette in effect, possibly inherited, and it is loaded after the mesh
            // call.
            if ((level_flags & 0x2) && palette != 0) {
                set(rdram, loaded_palette_address, 0u);
                call_with(rdram, ctx, load_palette, cur, palette);
            }
            // Counts as drawn only when the chosen level has a mesh list; the caller uses this to
            // decide whether the matrix was needed.
            result = 1;
        }
    }
    write_u32(rdram, variable, read_u32(rdram, cur));
    set_result(ctx, result);
}

// An object's transform as a fixed-point matrix, x mirrored and translated in scene units.
void func_800878A4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t t = arg_u32(ctx, 0), m = arg_u32(ctx, 1);
    auto e = [&](uint32_t i) { return read_f32(rdram, t + 4 * i); };
    // Mirroring x on both input and output negates the entries that mix x with y or z, and the x
    // translation; e(0) is negated twice and keeps its sign.
    const float rows[4][3] = {{e(0), -e(1), -e(2)}, {-e(3), e(4), e(5)}, {-e(6), e(7), e(8)}, {-e(9), e(10), e(11)}};
    int32_t v[16];
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t column = 0; column < 3; ++column) {
            // Rotation is scaled by 2^16 for 16.16 fixed point, translation by a further 64,
            // matching the factor used for box vertices. A translation x of 1.5 becomes -96.0, or
            // 0xFFA00000.
            v[4 * row + column] = trunc_w(row < 3 ? rows[row][column] * 65536.0f : rows[row][column] * 4194304.0f);
        }
        v[4 * row + 3] = row < 3 ? 0 : 0x10000;
    }
    for (uint32_t k = 0; k < 8; ++k) {
        // The matrix format keeps the integer halves in the first 32 bytes and the fractions in
        // the next 32, two entries to a word. 1.5 and 0.25 give 0x00010000 and 0x80004000.
        uint32_t a = static_cast<uint32_t>(v[2 * k]), b = static_cast<uint32_t>(v[2 * k + 1]);
        write_u32(rdram, m + 4 * k, (a & 0xFFFF0000) | b >> 16);
        write_u32(rdram, m + 0x20 + 4 * k, a << 16 | (b & 0xFFFF));
    }
}

// Draws a chain of display objects with their descendants; the number of meshes drawn.
void func_80087BE8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t variable = arg_u32(ctx, 0);
    uint32_t o = arg_u32(ctx, 1);
    const uint32_t k = arg_u32(ctx, 2), depth = arg_u32(ctx, 3);
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t push_request = frame.incoming_arg(4), inherited = frame.incoming_arg(5);
    const uint32_t inherited_palette = frame.incoming_arg(6);
    const uint32_t cur = frame.local(0x40), shadow = frame.local(0x10);  // shadow: 12 floats at 0x10..0x3F
    write_u32(rdram, cur, read_u32(rdram, variable));
    int32_t drawn = 0;
    // k selects which link field the walk follows; 0 is the plain sibling link.
    const Field<int16_t> link{display_object::next.offset + 2 * k};
    for (;;) {
        uint32_t f = get(rdram, o, display_object::flags);
        // Flag 0x200 hides the object with its descendants, but the walk still goes on to the next
        // in the chain.
        if (!(f & 0x200)) {
            // The current matrix is saved only if something after this object needs it: a later
            // sibling, or the caller by request.
            uint32_t push = (push_request != 0 || get(rdram, o, link) >= 0) ? 4 : 0;
            int16_t first_child = get(rdram, o, display_object::first_child);
            if (first_child < 0 && (f & 0x100)) {
                // a grouping node without children: nothing to emit
            } else {
                uint32_t t = get(rdram, o, display_object::transform);
                // The shadow takes the object's x and z but a set height and no rotation. It is
                // drawn before the object's own matrix, inside its own push and pop, and is left
                // out when no matrix remains.
                if (f & 0x4000) {
                    uint32_t m = take_matrix(rdram);
                    if (m != 0) {
                        copy_words(rdram, shadow, identity_matrix3, 9);
                        write_f32(rdram, shadow + 0x24, read_f32(rdram, t + 0x24));
                        write_f32(rdram, shadow + 0x28, read_f32(rdram, shadow_height));
                        write_f32(rdram, shadow + 0x2C, read_f32(rdram, t + 0x2C));
                        call_with(rdram, ctx, object_matrix, shadow, m);
                        emit_at(rdram, cur, 0x01040040, m);
                        emit_at(rdram, cur, 0x06000000, shadow_list);
                        emit_at(rdram, cur, 0xBD000000, 0);
                    }
                }
                uint32_t matrix_command = 0;  // where this object's G_MTX went, 0 for none
                if (!(f & 0x60)) {
                    // Testing the translation and the diagonal is enough for rows of unit length,
                    // since a 1 on the diagonal leaves the rest of the row zero. A sheared
                    // transform would pass wrongly.
                    bool identity = read_f32(rdram, t + 0x24) == 0.0f && read_f32(rdram, t + 0x28) == 0.0f &&
                                    read_f32(rdram, t + 0x2C) == 0.0f && read_f32(rdram, t) == 1.0f &&
                                    read_f32(rdram, t + 0x10) == 1.0f && read_f32(rdram, t + 0x20) == 1.0f;
                    uint32_t m = identity ? 0 : take_matrix(rdram);
                    if (m != 0) {
                        call_with(rdram, ctx, object_matrix, t, m);
                        // The command's address is noted before emitting so that the cursor can be
                        // moved back to it if nothing gets drawn.
                        uint32_t at = read_u32(rdram, cur);
                        if (emit_at(rdram, cur, 0x01000040 | push << 16, m)) matrix_command = at;
                    }
                    // Without a matrix (identity, or none left) the object draws in its parent's space.
                    if (matrix_command == 0) push = 0;
                } else {
                    push = 0;
                }
                uint32_t palette = get(rdram, o, display_object::palette);
                if (palette == 0) palette = inherited_palette;
                uint32_t return_point = 0;
                uint32_t sub_list = get(rdram, kernel::frame_upper_pointer);
                // A sub-list is opened only from outside one: an open sub-list has not yet moved
                // the sub-list cursor, so a nested one would start on top of it.
                bool inside_sub_list = read_u32(rdram, cur) >= sub_list;
                // Flags 0x2008 choose a ready-made box and take precedence over the object's own.
                bool box = !(f & 0x2008) && (f & 0x70000) != 0;
                bool fixed = (f & 0x2008) != 0;
                // The object and its descendants go into a sub-list because the cull command ends
                // the list it stands in when the box is out of view. The cursor moves only if the
                // call to the sub-list was emitted.
                if ((box || fixed) && !inside_sub_list && emit_at(rdram, cur, 0x06000000, sub_list)) {
                    return_point = read_u32(rdram, cur);
                    write_u32(rdram, cur, sub_list);
                    if (box) {
                        set(rdram, loaded_palette_address, 0u);
                        // For a box with b = 7 and first vertex 16, the command loads 8 vertices
                        // (0x80 bytes) from pool + 256, and the cull range ends at 8 * 40 = 0x140.
                        uint32_t b = (f & 0x70000) >> 16, s = f >> 19;
                        emit_at(rdram, cur, 0x04000000 | ((b << 4) & 0xFF) << 16 | (((b << 4) + 0x10) & 0xFFFF),
                                box_vertex_pool + 16 * s);
                        emit_at(rdram, cur, 0xBE000000, ((b + 1) & 0xF) * 40);
                    } else {
                        // Loaded ahead of the cull test, so the palette load runs even when the
                        // rest of the sub-list is skipped.
                        if (palette != 0) call_with(rdram, ctx, load_palette, cur, palette);
                        emit_at(rdram, cur, 0x04700080, (f & 0x8) ? fixed_box : wide_box);
                        emit_at(rdram, cur, 0xBE000000, 0x140);
                    }
                }
                ctx->r23 = sign_extend(cur);
                ctx->r18 = sign_extend(o);
                ctx->r13 = sign_extend(inherited);
                ctx->r22 = sign_extend(palette);
                func_800872C0(rdram, ctx);
                drawn += result_s32(ctx);
                if (first_child >= 0) {
                    // Children write through the same cursor, so they land in any open sub-list
                    // and are culled with their parent. The palette and the inherited-distance
                    // flag pass down with them.
                    drawn += static_cast<int32_t>(call_with(
                        rdram, ctx, draw_display_tree, cur, display_objects.at(static_cast<uint32_t>(first_child)), k,
                        depth + (push == 4 ? 1 : 0), get(rdram, o, display_object::next) >= 0 ? 1u : 0u,
                        (get(rdram, o, display_object::flags) & 0x8000) | inherited, palette));
                }
                if (return_point != 0) {
                    // The sub-list keeps room for its end: the emitter stops one command short.
                    uint32_t at = read_u32(rdram, cur);
                    // The end command is written directly, then the sub-list cursor moves past it
                    // before the main list resumes, so the next sub-list starts after this one.
                    write_u32(rdram, at, 0xB8000000);
                    write_u32(rdram, at + 4, 0);
                    set(rdram, kernel::frame_upper_pointer, at + 8);
                    write_u32(rdram, cur, return_point);
                }
                if (push == 4) {
                    // Nothing drawn: the push is dropped while it is still the last command; after
                    // anything else (a sub-list's G_DL) the matrix is popped to keep the stack even.
                    if (drawn == 0 && read_u32(rdram, cur) == matrix_command + 8) {
                        // Only the command is taken back; the matrix slot stays used for this
                        // frame.
                        write_u32(rdram, cur, matrix_command);
                    } else {
                        emit_at(rdram, cur, 0xBD000000, 0);
                    }
                }
            }
        }
        int16_t next = get(rdram, o, link);
        if (next < 0) break;
        o = display_objects.at(static_cast<uint32_t>(next));
    }
    write_u32(rdram, variable, read_u32(rdram, cur));
    set_result(ctx, drawn);
}

} // extern "C"
