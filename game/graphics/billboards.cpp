// Billboards: the small polygons game code places in the scene vertex by vertex (trails, markers,
// flat screen rectangles), and the image services on the resource registry: an image's texels and
// the patching of texture addresses in a mesh level's display list.
#include <cstdio>

#include "graphics/services.hpp"
#include "kernel/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr uint32_t patch_walk_limit = 0x10000;      // commands; a list without G_ENDDL ends here

uint32_t image_record(const uint8_t* rdram, int32_t handle) {
    uint32_t h = static_cast<uint32_t>(handle) & 0xFFFF;
    return read_u32(rdram, kernel::image_tables.at(h >> 12)) + 32 * (h & 0xFFF);
}
uint32_t physical(uint8_t* rdram, zirera_context* ctx, uint32_t address) {
    return call_with(rdram, ctx, kernel::os::virtual_to_physical, address);
}

bool said_full = false;

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_80085B78(uint8_t* rdram, zirera_context* ctx);

// The texel address of an image.
void func_8008595C(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, read_u32(rdram, image_record(rdram, arg_s32(ctx, 0)) + 0x18));
}

// A debugging print that prints nothing.
void func_80085988(uint8_t* rdram, zirera_context* ctx) {
    uint32_t sp = static_cast<uint32_t>(ctx->r29);
    for (int n = 0; n < 4; ++n) write_u32(rdram, sp + 4 * static_cast<uint32_t>(n), arg_u32(ctx, n));
    set_result(ctx, 1);
}

// Replaces the texture addresses of a mesh level's display list: those equal to old (every one
// when old is 0), skipping the first `skip` matches, or only the first -skip when it is negative.
void func_800859A0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t mesh = arg_u32(ctx, 0) & 0xFFFF, image = arg_u32(ctx, 1), old = arg_u32(ctx, 2);
    int32_t level = arg_s32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x30);
    int32_t skip = static_cast<int16_t>(frame.incoming_arg(4));
    uint32_t levels = read_u32(rdram, kernel::object_tables.at(mesh >> 12)) + 52 * (mesh & 0xFFF);
    if (level >= read_s32(rdram, levels)) return;
    uint32_t list = read_u32(rdram, levels + 0x0C + 12 * static_cast<uint32_t>(level));
    if (old != 0) old = physical(rdram, ctx, old);
    image = physical(rdram, ctx, image);
    for (uint32_t n = 0; n < patch_walk_limit; ++n, list += 8) {
        uint32_t w0 = read_u32(rdram, list);
        if (w0 >> 24 == 0xB8) return;
        if (w0 >> 24 != 0xFD) continue;
        uint32_t a = read_u32(rdram, list + 4);
        if (a & 0x0F000000) {
            a = physical(rdram, ctx, read_u32(rdram, kernel::segment_table + 4 * (a >> 24 & 0xF)) + (a & 0xFFFFFF));
        }
        if (a != old && old != 0) continue;
        if (skip < 0) {
            write_u32(rdram, list + 4, image);
            if (++skip == 0) return;
        } else if (skip == 0) {
            write_u32(rdram, list + 4, image);
        } else {
            --skip;
        }
    }
    std::fprintf(stderr, "Mesh 0x%X level %d: no G_ENDDL in %u commands; texture patching stops there\n", mesh, level,
                 patch_walk_limit);
}

// Shows a billboard.
void func_80085B50(uint8_t* rdram, zirera_context* ctx) {
    uint32_t q = arg_u32(ctx, 0);
    if (q == 0) return;  // a billboard that could not be created
    set(rdram, q, billboard::flags, static_cast<uint16_t>(get(rdram, q, billboard::flags) & 0x7FFF));
}

// Hides a billboard.
void func_80085B64(uint8_t* rdram, zirera_context* ctx) {
    uint32_t q = arg_u32(ctx, 0);
    if (q == 0) return;
    set(rdram, q, billboard::flags, static_cast<uint16_t>(get(rdram, q, billboard::flags) | 0x8000));
}

// Rebuilds a billboard's vertices: count, positions, image and colour each kept when not given.
void func_80085B78(uint8_t* rdram, zirera_context* ctx) {
    uint32_t q = arg_u32(ctx, 0);
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 1));
    uint32_t positions = arg_u32(ctx, 2);
    int32_t image = static_cast<int16_t>(arg_u32(ctx, 3));
    uint32_t colour = stack_arg(rdram, ctx, 4);
    uint32_t flags = stack_arg(rdram, ctx, 5) & 0xFFFF;
    if (q == 0) return;
    if (n == 0) {
        n = get(rdram, q, billboard::vertex_count);
    } else {
        set(rdram, q, billboard::vertex_count, static_cast<int16_t>(n));
    }
    if (flags != 0) set(rdram, q, billboard::flags, static_cast<uint16_t>(flags));
    if (image >= -1) set(rdram, q, billboard::image, static_cast<int16_t>(image));
    int32_t handle = get(rdram, q, billboard::image);
    uint32_t record = handle < 0 ? 0 : image_record(rdram, handle);
    bool flat = (get(rdram, q, billboard::flags) & billboard_flat) != 0;
    for (int32_t k = 0; k < n; ++k) {
        uint32_t v = q + billboard::vertices + 16 * static_cast<uint32_t>(k);
        if (record != 0 && k < 4) {
            uint16_t w = static_cast<uint16_t>(read_u16(rdram, record + 0x10) << 5);
            uint16_t h = static_cast<uint16_t>(read_u16(rdram, record + 0x12) << 5);
            const uint16_t st[4][2] = {{w, h}, {w, 0}, {0, 0}, {0, h}};
            write_u16(rdram, v + 8, st[k][0]);
            write_u16(rdram, v + 10, st[k][1]);
        }
        if (positions != 0) {
            Vec3 p = read_vec3(rdram, positions + 12 * static_cast<uint32_t>(k));
            if (flat) {
                write_u16(rdram, v, static_cast<uint16_t>(trunc_w(p.x)));
                write_u16(rdram, v + 2, static_cast<uint16_t>(trunc_w(p.y)));
            } else {
                write_u16(rdram, v, static_cast<uint16_t>(trunc_w(-p.x * 64.0f)));
                write_u16(rdram, v + 2, static_cast<uint16_t>(trunc_w(p.y * 64.0f)));
                write_u16(rdram, v + 4, static_cast<uint16_t>(trunc_w(p.z * 64.0f)));
            }
        }
        if (colour != 0) write_u32(rdram, v + 12, read_u32(rdram, colour));
    }
}

// Creates a billboard in the lowest free record; 0 when all 20 are in use.
void func_80085DE4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t n = arg_u32(ctx, 0), positions = arg_u32(ctx, 1), image = arg_u32(ctx, 2), colour = arg_u32(ctx, 3);
    uint32_t flags = stack_arg(rdram, ctx, 4) & 0xFFFF;
    int32_t count = get(rdram, billboard_count);
    int32_t i = 0;
    if (!(count < 1 || get(rdram, billboards.at(0), billboard::vertex_count) == 0)) {
        i = 1;
        while (i != count && get(rdram, billboards.at(static_cast<uint32_t>(i)), billboard::vertex_count) != 0) ++i;
    }
    // The record after the twentieth is the next global.
    if (i >= static_cast<int32_t>(billboards.count)) {
        if (!said_full) {
            said_full = true;
            std::fprintf(stderr, "Billboards: all %u records are in use; a new one is refused\n", billboards.count);
        }
        set_result(ctx, 0u);
        return;
    }
    if (i == count) set(rdram, billboard_count, i + 1);
    if (get(rdram, billboard_count) > get(rdram, billboard_peak)) set(rdram, billboard_peak, get(rdram, billboard_count));
    uint32_t q = billboards.at(static_cast<uint32_t>(i));
    set(rdram, q, billboard::flags, static_cast<uint16_t>(flags));
    set(rdram, q, billboard::image, static_cast<int16_t>(image));
    GuestFrame frame(rdram, ctx, 0x28);
    frame.set_outgoing_arg(4, colour);
    frame.set_outgoing_arg(5, 0);
    set_arg(ctx, 0, q);
    set_arg(ctx, 1, n);
    set_arg(ctx, 2, positions);
    set_arg(ctx, 3, image);
    func_80085B78(rdram, ctx);
    set_result(ctx, q);
}

} // extern "C"
