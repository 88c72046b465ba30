// The 2D image blitter: texture loads of whole images, bands and rectangles, palette and colour
// pair loads, textured rectangles with clipping and mirroring, and filled rectangles, all into
// the 2D overlay list.
#include <algorithm>

#include "graphics/services.hpp"
#include "kernel/services.hpp"

namespace brelk::game::graphics {
namespace {

// These are the RDP's own field codes, so they are shifted straight into the commands: the format
// to bit 21 and the texel size to bit 19.
constexpr uint32_t format_rgba = 0, format_ci = 2, format_i = 4;
constexpr uint32_t size_4 = 0, size_8 = 1, size_16 = 2, size_32 = 3;

constexpr uint32_t load_sync = 0xE6000000, pipe_sync = 0xE7000000, tile_sync = 0xE8000000;
constexpr uint32_t set_texture_image = 0xFD000000, set_tile = 0xF5000000, load_block = 0xF3000000,
                   load_tile = 0xF4000000, set_tile_size = 0xF2000000, load_tlut = 0xF0000000;
constexpr uint32_t set_tlut_mode = 0xBA000E02;
// Tile descriptor 7 serves only as the target of loads, while the descriptor used for drawing is
// tile 0, whose number adds no bits to a command.
constexpr uint32_t load_tile_7 = 0x07000000;

// Block load of rows ult.. of an image at its full width (S the texel size the load uses).
void emit_block_load(uint8_t* rdram, uint32_t image, uint32_t f, uint32_t s, uint32_t width, uint32_t rows,
                     uint32_t uls, uint32_t ult, uint32_t palette) {
    uint32_t units, words, line;
    switch (s) {
    case size_4:
        units = (rows * width + 3) >> 2;
        // Images under 16 texels wide still move one word per row (the game's own are wider).
        words = std::max(1u, width >> 4);
        line = ((width >> 1) + 7) >> 3;
        break;
    case size_8:
        units = (rows * width + 1) >> 1;
        words = std::max(1u, width >> 3);
        line = (width + 7) >> 3;
        break;
    case size_16:
        units = rows * width;
        words = std::max(1u, (width * 2) >> 3);
        line = (width * 2 + 7) >> 3;
        break;
    default:
        units = rows * width;
        words = std::max(1u, (width * 4) >> 3);
        // A 32-bit texel is split between the two halves of texture memory, two bytes in each, so
        // the row stride counts 2 bytes per texel although the source row above counts 4.
        line = (width * 2 + 7) >> 3;
        break;
    }
    // Sizes below 32 bits are loaded as 16-bit texels, because one block load can move at most
    // 2048 texels and smaller ones would waste that limit. The real size returns in the second
    // tile command.
    uint32_t l = s == size_32 ? size_32 : size_16;
    // The command holds the index of the last texel, hence the minus 1. The cap of 0x7FF cuts a
    // larger image off after 2048 texels.
    int32_t count = std::min(static_cast<int32_t>(units) - 1, 0x7FF);
    // The RDP adds dxt for each 64-bit word and starts a new row when the sum reaches 0x800, so
    // this is 2048 / words rounded up: 2 words per row give 0x400, 3 give 683.
    uint32_t dxt = (0x800 + words - 1) / words;
    emit_overlay(rdram, set_texture_image | f << 21 | l << 19, image);
    emit_overlay(rdram, set_tile | f << 21 | l << 19, load_tile_7);
    emit_overlay(rdram, load_sync, 0);
    // An empty band's count of -1 stays inside its field.
    emit_overlay(rdram, load_block, load_tile_7 | (static_cast<uint32_t>(count) & 0xFFF) << 12 | (dxt & 0xFFF));
    emit_overlay(rdram, pipe_sync, 0);
    emit_overlay(rdram, set_tile | f << 21 | s << 19 | (line & 0x1FF) << 9, (palette & 15) << 20);
    // The image address already points at the first row of the band, so uls and ult play no part
    // in the load. They place the tile in whole-image coordinates, in quarter texels: a band of 32
    // rows from row 32 spans 128 to 252, and drawing can still name row 40 as t = 40.
    emit_overlay(rdram, set_tile_size | (uls * 4 & 0xFFC) << 12 | (ult * 4 & 0xFFC),
                 ((uls + width - 1) * 4 & 0xFFC) << 12 | ((ult + rows - 1) * 4 & 0xFFC));
}

// Tile load of the rectangle (uls, ult)-(lrs, lrt) of an image `width` texels wide.
void emit_tile_load(uint8_t* rdram, uint32_t image, uint32_t f, uint32_t s, uint32_t width, uint32_t uls,
                    uint32_t ult, uint32_t lrs, uint32_t lrt, uint32_t palette) {
    uint32_t n = lrs - uls + 1;
    uint32_t t, w, scale, line;
    if (s == size_4) {
        // The RDP cannot tile-load 4-bit texels, so pairs are loaded as 8-bit texels from an image
        // of half the width. A scale of 2 turns a 4-bit column into quarter units of the 8-bit
        // one: column 8 becomes 16, which is texel 4.
        t = size_8, w = width >> 1, scale = 2, line = ((n >> 1) + 7) >> 3;
    } else {
        t = s, w = width, scale = 4, line = s == size_8 ? (n + 7) >> 3 : (n * 2 + 7) >> 3;
    }
    // The image address is not advanced here; the RDP finds the rectangle from the full row width
    // and the corners in the load command.
    emit_overlay(rdram, set_texture_image | f << 21 | t << 19 | ((w - 1) & 0xFFF), image);
    emit_overlay(rdram, set_tile | f << 21 | t << 19 | (line & 0x1FF) << 9, load_tile_7);
    emit_overlay(rdram, load_sync, 0);
    emit_overlay(rdram, load_tile | (uls * scale & 0xFFF) << 12 | (ult * 4 & 0xFFC),
                 load_tile_7 | (lrs * scale & 0xFFF) << 12 | (lrt * 4 & 0xFFC));
    emit_overlay(rdram, pipe_sync, 0);
    emit_overlay(rdram, set_tile | f << 21 | s << 19 | (line & 0x1FF) << 9, (palette & 15) << 20);
    emit_overlay(rdram, set_tile_size | (uls * 4 & 0xFFC) << 12 | (ult * 4 & 0xFFC),
                 (lrs * 4 & 0xFFC) << 12 | (lrt * 4 & 0xFFC));
}

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_80004D60(uint8_t* rdram, zirera_context* ctx);
void func_800051A8(uint8_t* rdram, zirera_context* ctx);
void func_8000529C(uint8_t* rdram, zirera_context* ctx);
void func_8000539C(uint8_t* rdram, zirera_context* ctx);

// Loads a palette (kind 2) or a primitive and environment colour pair (kind 4), unless it is the
// colour source loaded last.
void func_8000539C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t address = arg_u32(ctx, 0);
    int32_t kind = arg_s32(ctx, 1), variant = arg_s32(ctx, 2);
    uint32_t palette = arg_u32(ctx, 3);
    // The address alone is the key; kind, variant and palette are not compared. An address of a
    // kind that emits nothing below is still recorded as the last source.
    if (address == get(rdram, overlay_colour_source)) return;
    if (kind == 2 && (variant == 0 || variant == 1)) {
        emit_overlay(rdram, 0xFD100000, address);
        emit_overlay(rdram, 0xE8000000, 0);
        if (variant == 1) {
            emit_overlay(rdram, 0xF5000100, 0x07000000);
        } else {
            // Palettes live in the upper half of texture memory, which starts at word 256, and a
            // 16-colour palette takes 16 words. Palette 3 therefore goes to 256 + 48 = 304.
            emit_overlay(rdram, 0xF5000000 | ((256 + 16 * (palette & 15)) & 0x1FF), 0x07000000);
        }
        emit_overlay(rdram, 0xE6000000, 0);
        // The count field at bit 14 holds the last colour index: 255 for a full palette, 15 for a
        // 16-colour one.
        emit_overlay(rdram, 0xF0000000, variant == 1 ? 0x073FC000 : 0x0703C000);
        emit_overlay(rdram, 0xE7000000, 0);
    } else if (kind == 4) {
        emit_overlay(rdram, 0xFA000000, read_u32(rdram, address));
        emit_overlay(rdram, 0xFB000000, read_u32(rdram, address + 4));
    }
    set(rdram, overlay_colour_source, address);
}

// Filled rectangle (x0, y0)-(x1, y1) inclusive in the colour at the fifth argument.
void func_800055D0(uint8_t* rdram, zirera_context* ctx) {
    int32_t x0 = arg_s32(ctx, 0), y0 = arg_s32(ctx, 1), x1 = arg_s32(ctx, 2), y1 = arg_s32(ctx, 3);
    uint32_t colour = stack_arg(rdram, ctx, 4);
    // The clip box is compared before the screen offset is added, so it is in the caller's
    // coordinates, as in func_80005794. A rectangle wholly outside it returns before a single
    // command is emitted.
    x0 = std::max(x0, get(rdram, overlay_clip_box, clip_box::left));
    y0 = std::max(y0, get(rdram, overlay_clip_box, clip_box::top));
    x1 = std::min(x1, get(rdram, overlay_clip_box, clip_box::right));
    y1 = std::min(y1, get(rdram, overlay_clip_box, clip_box::bottom));
    if (x1 < x0 || y1 < y0) return;
    GuestFrame frame(rdram, ctx, 0x28);
    emit_overlay(rdram, pipe_sync, 0);
    emit_overlay(rdram, 0xFA000000, read_u32(rdram, colour));
    int32_t dx = get(rdram, kernel::screen_offset_x), dy = get(rdram, kernel::screen_offset_y);
    x0 += dx, x1 += dx, y0 += dy, y1 += dy;
    call_with(rdram, ctx, load_colour_source, colour, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u);
    set_arg(ctx, 0, static_cast<uint32_t>(render_flag::solid_colour));
    func_8000529C(rdram, ctx);
    // Coordinates are whole pixels of 10 bits, and the shifts by 14 and 2 leave the two fraction
    // bits at zero.
    auto field = [](int32_t v) { return static_cast<uint32_t>(v) & 0x3FF; };
    emit_overlay(rdram, 0xF6000000 | field(x1) << 14 | field(y1) << 2, field(x0) << 14 | field(y0) << 2);
    emit_overlay(rdram, pipe_sync, 0);
    set_arg(ctx, 0, static_cast<uint32_t>(render_flag::solid_colour));
    func_800051A8(rdram, ctx);
}

// Textured rectangle (x0, y0)-(x1, y1) inclusive showing texel (s, t) at its top-left pixel, clipped,
// offset, mirrored or flipped as the render flags say.
void func_80005794(uint8_t* rdram, zirera_context* ctx) {
    int32_t x0 = arg_s32(ctx, 0), y0 = arg_s32(ctx, 1), x1 = arg_s32(ctx, 2), y1 = arg_s32(ctx, 3);
    int32_t s = static_cast<int32_t>(stack_arg(rdram, ctx, 4)), t = static_cast<int32_t>(stack_arg(rdram, ctx, 5));
    int32_t f = get(rdram, overlay_render_flags);
    int32_t left = get(rdram, overlay_clip_box, clip_box::left), top = get(rdram, overlay_clip_box, clip_box::top);
    int32_t right = get(rdram, overlay_clip_box, clip_box::right);
    int32_t bottom = get(rdram, overlay_clip_box, clip_box::bottom);
    if (x0 < left) {
        // Cutting pixels off the left skips as many texels, unless the image is mirrored: then the
        // left edge shows the highest texel, and it is the cut on the right that moves s. The
        // vertical pair works the same way with t.
        if (!(f & render_flag::mirror_x)) s += left - x0;
        x0 = left;
    }
    if (y0 < top) {
        if (!(f & render_flag::mirror_y)) t += top - y0;
        y0 = top;
    }
    if (x1 > right) {
        if (f & render_flag::mirror_x) s += x1 - right;
        x1 = right;
    }
    if (y1 > bottom) {
        if (f & render_flag::mirror_y) t += y1 - bottom;
        y1 = bottom;
    }
    if (x1 < x0 || y1 < y0) return;
    int32_t dx = get(rdram, kernel::screen_offset_x), dy = get(rdram, kernel::screen_offset_y);
    x0 += dx, x1 += dx, y0 += dy, y1 += dy;

    int32_t step_s, step_t, lrx, lry;
    if (get(rdram, overlay_blend_mode) != 0) {
        // Steps have 10 fraction bits, so 0x400 is one texel per pixel and 0x200 half a texel.
        step_s = step_t = 0x400;
        if (f & render_flag::double_resolution) {
            x0 *= 2, y0 *= 2, x1 *= 2, y1 *= 2;
            step_s = step_t = 0x200;
        }
        // Outside copy mode the right and bottom edges are exclusive, so 1 is added to the
        // inclusive corner.
        lrx = (x1 + 1) * 4, lry = (y1 + 1) * 4;
    } else {
        // Blend mode 0 draws in copy mode, where the corner is inclusive and four pixels are
        // written per step, hence a horizontal step of 0x1000, or 4 texels.
        lrx = x1 * 4, lry = y1 * 4;
        step_s = 0x1000, step_t = 0x400;
    }
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    uint32_t w0 = 0xE4000000 | (u(lrx) & 0xFFF) << 12 | (u(lry) & 0xFFC);
    uint32_t w1 = (u(x0 * 4) & 0xFFC) << 12 | (u(y0 * 4) & 0xFFC);
    if (f & render_flag::flipped) {
        w0 = (w0 & 0x00FFFFFF) | 0xE5000000;
    } else {
        // A mirrored rectangle starts at its last texel and steps backwards: with s = 0 and x from
        // 0 to 10 it starts at texel 10. The flipped command takes neither change.
        if (f & render_flag::mirror_x) s = s + x1 - x0, step_s = -step_s;
        if (f & render_flag::mirror_y) t = t + y1 - y0, step_t = -step_t;
    }
    emit_overlay(rdram, w0, w1);
    // The two words with the start texel (5 fraction bits) and the steps must directly follow the
    // rectangle command, as the microcode reads the three as one.
    emit_overlay(rdram, 0xB3000000, u(s) << 21 | (u(t) << 5 & 0xFFFF));
    emit_overlay(rdram, 0xB2000000, (u(step_s) & 0xFFFF) << 16 | (u(step_t) & 0xFFFF));
}

// Loads an image (tile mode 0: rows ult..lrt at full width; otherwise the rectangle (uls, ult)-
// (lrs, lrt)) into texture memory, choosing the blend mode for its format; a repeat of the last
// load emits only a changed blend mode.
void func_80006000(uint8_t* rdram, zirera_context* ctx) {
    uint32_t image = arg_u32(ctx, 0);
    uint32_t f = arg_u32(ctx, 1) & 0xFFFF, size = arg_u32(ctx, 2) & 0xFFFF, width = arg_u32(ctx, 3) & 0xFFFF;
    uint32_t uls = stack_arg(rdram, ctx, 5) & 0xFFFF, ult = stack_arg(rdram, ctx, 6) & 0xFFFF;
    uint32_t lrs = stack_arg(rdram, ctx, 7) & 0xFFFF, lrt = stack_arg(rdram, ctx, 8) & 0xFFFF;
    uint32_t palette = stack_arg(rdram, ctx, 9) & 0xFFFF;
    bool tile_mode = stack_arg(rdram, ctx, 10) != 0;
    GuestFrame frame(rdram, ctx, 0x30);

    uint32_t rows = 0, key = 0;
    if (!tile_mode) {
        // Moving the address to row ult makes each band a distinct image for the repeat check, so
        // the key can stay 0 in this mode.
        switch (size) {
        case size_32: image += ult * width * 4; break;
        case size_16: image += ult * width * 2; break;
        case size_8: image += ult * width; break;
        default: image += (ult * width) / 2; break;
        }
        // The 16-bit mask makes lrt = ult - 1 an empty band of 0 rows.
        rows = (lrt - ult + 1) & 0xFFFF;
    } else {
        key = (lrs << 16) + lrt;
    }

    int32_t flags = get(rdram, overlay_render_flags);
    int32_t mode = -1;
    if (f == format_rgba || f == format_ci) {
        constexpr int32_t unlike_copy = render_flag::mirror_x | render_flag::mirror_y | render_flag::prim_depth |
                                        render_flag::double_resolution;
        // Mode 0 is the copy path of func_80005794, which cannot mirror, scale or take a primitive
        // depth, so one of these flags forces mode 1.
        mode = (flags & render_flag::alpha_compare) && !(flags & unlike_copy) ? 0 : 1;
    } else if (f == format_i) {
        mode = (flags & render_flag::alpha_compare) ? 2 : 3;
    }
    // Other formats load nothing and leave the blend mode alone.
    if (mode >= 0 && mode != get(rdram, overlay_blend_mode)) {
        set_arg(ctx, 0, static_cast<uint32_t>(mode));
        func_80004D60(rdram, ctx);
    }

    // The key is kept as a sign-extended 64-bit value in two words, so the high word follows from
    // bit 31 of the low one.
    uint32_t key_high = static_cast<int32_t>(key) < 0 ? 0xFFFFFFFFu : 0u;
    // This check has to come after the blend mode step, since the same image may be drawn again
    // under changed render flags.
    if (get(rdram, overlay_loaded_image) == image && get(rdram, overlay_loaded_key_high) == key_high &&
        get(rdram, overlay_loaded_key_low) == key) {
        return;
    }

    if (f == format_rgba || f == format_i) {
        // The palette lookup mode is tracked so that it is emitted only on a change: off for
        // direct formats, on for colour-indexed ones.
        if (get(rdram, overlay_tlut_state) != 0) {
            emit_overlay(rdram, set_tlut_mode, 0);
            set(rdram, overlay_tlut_state, 0);
        }
    } else if (f == format_ci) {
        if (get(rdram, overlay_tlut_state) != 1) {
            emit_overlay(rdram, set_tlut_mode, 0x8000);
            set(rdram, overlay_tlut_state, 1);
        }
    }

    if (f == format_rgba || f == format_ci || f == format_i) {
        // RGBA is loaded as 16-bit or otherwise 32-bit, the other two formats as 8-bit or
        // otherwise 4-bit.
        uint32_t s = f == format_rgba ? (size == size_16 ? size_16 : size_32) : (size == size_8 ? size_8 : size_4);
        if (tile_mode) {
            emit_tile_load(rdram, image, f, s, width, uls, ult, lrs, lrt, palette);
        } else {
            emit_block_load(rdram, image, f, s, width, rows, uls, ult, palette);
        }
    }
    set(rdram, overlay_loaded_image, image);
    set(rdram, overlay_loaded_key_high, key_high);
    set(rdram, overlay_loaded_key_low, key);
}

} // extern "C"
