// Picture slots: copies of a source picture in main memory into which text is rendered and
// images are pasted by software, then bound as a model's texture; and the software text renderer
// that the on-screen messages share. Pixels are RGBA 5551, rows written bottom up.
#include "graphics/services.hpp"
#include "kernel/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr uint32_t picture_slots = 0x800C6000;
namespace slots {
constexpr Field<int32_t> count{0x00};
constexpr Field<int32_t> width{0x04};
constexpr Field<int32_t> height{0x08};
constexpr Field<uint32_t> source{0x0C};
constexpr Field<uint32_t> buffer{0x10};
} // namespace slots

int32_t slot_width(const uint8_t* rdram) { return get(rdram, picture_slots, slots::width); }
int32_t slot_height(const uint8_t* rdram) { return get(rdram, picture_slots, slots::height); }
uint32_t source_pixels(const uint8_t* rdram) { return get(rdram, picture_slots, slots::source); }
uint32_t slot_pixels(const uint8_t* rdram, int32_t n) {
    return get(rdram, picture_slots, slots::buffer) +
           static_cast<uint32_t>(n * slot_width(rdram) * slot_height(rdram) * 2);
}

// A 16-bit image of w x h pixels: every write is clipped to it.
struct Image {
    uint32_t pixels;
    int32_t w, h;
    bool inside(int32_t row, int32_t column) const { return row >= 0 && row < h && column >= 0 && column < w; }
    uint32_t at(int32_t row, int32_t column) const { return pixels + 2 * static_cast<uint32_t>(row * w + column); }
};

uint32_t texel(const uint8_t* rdram, uint32_t texture, int32_t width, int32_t s, int32_t t) {
    uint8_t pair = read_u8(rdram, texture + static_cast<uint32_t>(t * width + s) / 2);
    return (s & 1) == 0 ? pair >> 4 : pair & 15u;
}

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {

// Renders a string into a 16-bit image in the current font, mixing colour entry `colour`'s two
// colours by texel intensity; intensity 0 and spaces show the background (when there is one).
void func_800040A0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t background = arg_u32(ctx, 0);
    const Image image{arg_u32(ctx, 1), arg_s32(ctx, 2), arg_s32(ctx, 3)};
    int32_t x = static_cast<int32_t>(stack_arg(rdram, ctx, 4)), y = static_cast<int32_t>(stack_arg(rdram, ctx, 5));
    uint32_t colour = stack_arg(rdram, ctx, 6), string = stack_arg(rdram, ctx, 7);
    uint32_t entry = text_colour_entry(colour);
    set(rdram, text_colour_ptr, entry);
    uint32_t font = font_table.at(static_cast<uint32_t>(get(rdram, text_font_index)));
    uint32_t glyphs = get(rdram, font, font::glyphs), texture = get(rdram, font, font::texture);
    int32_t texture_width = get(rdram, font, font::width), spacing = get(rdram, font, font::glyph_spacing);
    int32_t line_height = get(rdram, font, font::line_height);
    auto restore = [&](int32_t row, int32_t column) {
        if (background != 0 && image.inside(row, column)) {
            write_u16(rdram, image.at(row, column), read_u16(rdram, background + (image.at(row, column) - image.pixels)));
        }
    };
    uint32_t space = glyphs;
    int32_t pen = x;
    for (uint32_t p = string;; ++p) {
        uint32_t ch = read_u8(rdram, p);
        if (ch == 0) break;
        uint32_t g = glyphs + (ch - 32) * 8;
        if (ch >= 33 && ch <= 126 && get(rdram, g, glyph::t1) != 0) {
            int32_t s0 = get(rdram, g, glyph::s0), t0 = get(rdram, g, glyph::t0);
            int32_t s1 = get(rdram, g, glyph::s1), t1 = get(rdram, g, glyph::t1);
            for (int32_t i = 0; i <= t1 - t0; ++i) {
                int32_t row = image.h - 1 - y - i;
                for (int32_t j = 0; j <= s1 - s0 && pen + j < image.w; ++j) {
                    uint32_t v = texel(rdram, texture, texture_width, s0 + j, t0 + i);
                    if (v == 0) {
                        restore(row, pen + j);
                        continue;
                    }
                    if (!image.inside(row, pen + j)) continue;
                    uint32_t mix[3];
                    for (uint32_t k = 0; k < 3; ++k) {
                        mix[k] = (read_u8(rdram, entry + k) * v + read_u8(rdram, entry + 4 + k) * (15 - v)) / 15;
                    }
                    uint16_t pixel = static_cast<uint16_t>(((mix[0] << 8) & 0xF800) | ((mix[1] << 3) & 0x7C0) |
                                                           ((mix[2] >> 2) & 0x3E) | 1);
                    write_u16(rdram, image.at(row, pen + j), pixel);
                }
            }
            pen += (s1 - s0) + spacing + 1;
        } else {
            int32_t cell = get(rdram, space, glyph::s1) - get(rdram, space, glyph::s0);
            for (int32_t i = 0; i < line_height; ++i) {
                for (int32_t j = 0; j <= cell; ++j) restore(image.h - 1 - y - i, pen + j);
            }
            pen += cell + 1;
        }
    }
}

// Renders a string into slot n over the source picture.
void func_80007D80(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = arg_s32(ctx, 0);
    uint32_t x = arg_u32(ctx, 1), y = arg_u32(ctx, 2), colour = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t string = frame.incoming_arg(4);
    call_with(rdram, ctx, render_text_into, source_pixels(rdram), slot_pixels(rdram, n),
              static_cast<uint32_t>(slot_width(rdram)), static_cast<uint32_t>(slot_height(rdram)), x, y, colour, string);
}

// Points a model's textures that show the source picture at slot n.
void func_80007DF8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0);
    int32_t n = arg_s32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t model = call_with(rdram, ctx, kernel::find_object, name);
    call_with(rdram, ctx, replace_part_image, model, slot_pixels(rdram, n), source_pixels(rdram), 0u, 0u);
}

// Sets the slots up as `count` copies of the named picture.
void func_80007E6C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0);
    int32_t count = arg_s32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t entry = call_with(rdram, ctx, kernel::find_image, name, frame.local(0x18));
    if (entry == 0) return;  // a picture that is not registered sets nothing up
    int32_t w = read_u16(rdram, entry + 0x10), h = read_u16(rdram, entry + 0x12);
    set(rdram, picture_slots, slots::count, count);
    set(rdram, picture_slots, slots::source, read_u32(rdram, entry + 0x18));
    set(rdram, picture_slots, slots::width, w);
    set(rdram, picture_slots, slots::height, h);
    uint32_t size = static_cast<uint32_t>(count * w * h * 2);
    set(rdram, picture_slots, slots::buffer, call_with(rdram, ctx, kernel::allocate_asset_memory, size, 0u, 0u));
    if (count <= 0) return;
    uint32_t source = source_pixels(rdram);
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t column = 0; column < w; ++column) {
            uint32_t offset = 2 * static_cast<uint32_t>(row * w + column);
            for (int32_t n = 0; n < count; ++n) write_u16(rdram, slot_pixels(rdram, n) + offset, read_u16(rdram, source + offset));
        }
    }
}

// Pastes the named image into slot n at (x, y); transparent pixels show the source picture.
void func_80008168(uint8_t* rdram, zirera_context* ctx) {
    uint32_t name = arg_u32(ctx, 0);
    int32_t x = arg_s32(ctx, 1), y = arg_s32(ctx, 2), n = arg_s32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t entry = call_with(rdram, ctx, kernel::find_image, name, frame.local(0x18));
    if (entry == 0) return;
    int32_t w = read_u16(rdram, entry + 0x10), h = read_u16(rdram, entry + 0x12);
    uint32_t kind = read_u16(rdram, entry + 0x16), pixels = read_u32(rdram, entry + 0x18);
    uint32_t palette = 0;
    if (kind == 2) {
        uint32_t colours = call_with(rdram, ctx, kernel::find_palette, name, frame.local(0x1C));
        if (colours == 0) return;
        palette = read_u32(rdram, colours + 0x14);
    } else if (kind != 0) {
        return;
    }
    const Image slot{slot_pixels(rdram, n), slot_width(rdram), slot_height(rdram)};
    const uint32_t source = source_pixels(rdram);
    for (int32_t r = 0; r < h; ++r) {
        int32_t row = slot.h - y - h + r;
        if (row >= slot.h) break;
        for (int32_t k = 0; k < w && x + k < slot.w; ++k) {
            if (!slot.inside(row, x + k)) continue;
            uint32_t index = static_cast<uint32_t>(r * w + k);
            uint16_t colour = kind == 2 ? read_u16(rdram, palette + 2 * read_u8(rdram, pixels + index))
                                        : read_u16(rdram, pixels + 2 * index);
            if ((colour & 1) == 0) colour = read_u16(rdram, source + (slot.at(row, x + k) - slot.pixels));
            write_u16(rdram, slot.at(row, x + k), colour);
        }
    }
}

// Fills the rectangle x0 <= x < x1, y0 <= y < y1 of slot n with a colour.
void func_80008490(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = arg_s32(ctx, 0), x0 = arg_s32(ctx, 1), y0 = arg_s32(ctx, 2), x1 = arg_s32(ctx, 3);
    int32_t y1 = static_cast<int32_t>(stack_arg(rdram, ctx, 4));
    uint16_t colour = static_cast<uint16_t>(stack_arg(rdram, ctx, 5));
    const Image slot{slot_pixels(rdram, n), slot_width(rdram), slot_height(rdram)};
    for (int32_t y = y0; y < y1 && y < slot.h; ++y) {
        for (int32_t x = x0; x < x1 && x < slot.w; ++x) {
            if (slot.inside(slot.h - 1 - y, x)) write_u16(rdram, slot.at(slot.h - 1 - y, x), colour);
        }
    }
}

// Restores slot n to the source picture.
void func_80008590(uint8_t* rdram, zirera_context* ctx) {
    uint32_t to = slot_pixels(rdram, arg_s32(ctx, 0)), from = source_pixels(rdram);
    uint32_t n = static_cast<uint32_t>(slot_width(rdram) * slot_height(rdram));
    for (uint32_t i = 0; i < n; ++i) write_u16(rdram, to + 2 * i, read_u16(rdram, from + 2 * i));
}

} // extern "C"
