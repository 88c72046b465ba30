// Text drawing: strings as one textured rectangle per glyph from the current font, at the pen
// and in the current colour entry; formatted strings, widths, centring and the custom colour.
#include "brelk/game/printing.hpp"
#include "graphics/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr int32_t keep_coordinate = -9999;  // coordinates below it leave the pen where it is
constexpr uint32_t format_buffer_size = 256;

uint32_t current_font(const uint8_t* rdram) {
    return font_table.at(static_cast<uint32_t>(get(rdram, text_font_index)));
}
uint32_t glyph_of(const uint8_t* rdram, uint32_t font, uint32_t ch) {
    return get(rdram, font, font::glyphs) + (ch - 32) * 8;
}
bool has_glyph(const uint8_t* rdram, uint32_t font, uint32_t ch) {
    return ch >= 33 && ch <= 126 && get(rdram, glyph_of(rdram, font, ch), glyph::t1) != 0;
}
int32_t glyph_width(const uint8_t* rdram, uint32_t g) { return get(rdram, g, glyph::s1) - get(rdram, g, glyph::s0); }

void move_pen(uint8_t* rdram, int32_t x, int32_t y) {
    if (x >= keep_coordinate) set(rdram, text_pen_x, x);
    if (y >= keep_coordinate) set(rdram, text_pen_y, y);
}

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_8000454C(uint8_t* rdram, zirera_context* ctx);
void func_8000482C(uint8_t* rdram, zirera_context* ctx);
void func_800048C8(uint8_t* rdram, zirera_context* ctx);

// Draws a string at the pen in the current font and colour; the pen ends after it.
void func_8000454C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t string = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x48);
    uint32_t font = current_font(rdram);
    call_with(rdram, ctx, set_clip_box, 12u, 10u, 307u, 229u);
    int32_t flags = get(rdram, text_flags);
    call_with(rdram, ctx, set_render_flags, static_cast<uint32_t>(flags));
    call_with(rdram, ctx, clear_render_flags, ~static_cast<uint32_t>(flags));
    uint32_t width = static_cast<uint32_t>(get(rdram, font, font::width));
    uint32_t height = static_cast<uint32_t>(get(rdram, font, font::height));
    call_with(rdram, ctx, load_image, get(rdram, font, font::texture), 4u, 0u, width, height, 0u, 0u, width - 1,
              height - 1, 0u, 0u);
    call_with(rdram, ctx, load_colour_source, get(rdram, text_colour_ptr), 4u, 0u, 0u);

    const int32_t line_start = get(rdram, text_pen_x);
    const int32_t spacing = get(rdram, font, font::glyph_spacing);
    const int32_t line_height = get(rdram, font, font::line_height);
    const uint32_t space = glyph_of(rdram, font, 32);
    int32_t x = line_start, y = get(rdram, text_pen_y);
    // A glyph's rectangle at (x, y) showing its texels from (s0, t0).
    auto draw_glyph = [&](uint32_t g) {
        int32_t s0 = get(rdram, g, glyph::s0), t0 = get(rdram, g, glyph::t0);
        int32_t s1 = get(rdram, g, glyph::s1), t1 = get(rdram, g, glyph::t1);
        call_with(rdram, ctx, texture_rectangle, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                  static_cast<uint32_t>(x + s1 - s0), static_cast<uint32_t>(y + t1 - t0), static_cast<uint32_t>(s0),
                  static_cast<uint32_t>(t0));
    };
    for (uint32_t p = string;; ++p) {
        uint32_t ch = read_u8(rdram, p);
        if (ch == 0) break;
        if (ch == '\n') {
            y += line_height;
            x = line_start;
        } else if (has_glyph(rdram, font, ch)) {
            uint32_t g = glyph_of(rdram, font, ch);
            draw_glyph(g);
            x += glyph_width(rdram, g) + spacing + 1;
        } else {
            if ((get(rdram, text_flags) & 1) == 0) draw_glyph(space);
            x += glyph_width(rdram, space) + 1;
        }
    }
    set(rdram, text_pen_x, x);
    set(rdram, text_pen_y, y);
}

// Moves the pen; a coordinate below -9999 is kept.
void func_8000477C(uint8_t* rdram, zirera_context* ctx) {
    move_pen(rdram, arg_s32(ctx, 0), arg_s32(ctx, 1));
}

// Formats a string (arguments from the fifth on) and draws it as func_8000482C does.
void func_800047A4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t x = arg_u32(ctx, 0), y = arg_u32(ctx, 1), colour = arg_u32(ctx, 2), format = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x128);
    uint32_t buffer = frame.local(0x20);
    // Bounded to the buffer: a longer text is cut at 255 characters.
    format_guest_text(rdram, ctx, buffer, format_buffer_size, format, frame.home_slot(4));
    set_arg(ctx, 0, x);
    set_arg(ctx, 1, y);
    set_arg(ctx, 2, colour);
    set_arg(ctx, 3, buffer);
    func_8000482C(rdram, ctx);
}

// Draws a string at (x, y) in colour entry `colour` (0 or negative: the current colour).
void func_8000482C(uint8_t* rdram, zirera_context* ctx) {
    int32_t x = arg_s32(ctx, 0), y = arg_s32(ctx, 1), colour = arg_s32(ctx, 2);
    uint32_t string = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x18);
    if (colour > 0) set(rdram, text_colour_ptr, text_colour_entry(static_cast<uint32_t>(colour)));
    move_pen(rdram, x, y);
    set_arg(ctx, 0, string);
    func_8000454C(rdram, ctx);
}

// Formats a string (arguments from the second on) and draws it at the pen.
void func_80004888(uint8_t* rdram, zirera_context* ctx) {
    uint32_t format = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x118);
    for (int n = 1; n < 4; ++n) write_u32(rdram, frame.home_slot(n), arg_u32(ctx, n));
    uint32_t buffer = frame.local(0x18);
    format_guest_text(rdram, ctx, buffer, format_buffer_size, format, frame.home_slot(1));
    set_arg(ctx, 0, buffer);
    func_8000454C(rdram, ctx);
}

// Width of a string in pixels in the current font (newlines count as spaces).
void func_800048C8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t string = arg_u32(ctx, 0);
    uint32_t font = current_font(rdram);
    int32_t spacing = get(rdram, font, font::glyph_spacing);
    int32_t w = 0;
    for (uint32_t p = string;; ++p) {
        uint32_t ch = read_u8(rdram, p);
        if (ch == 0) break;
        if (has_glyph(rdram, font, ch)) {
            w += glyph_width(rdram, glyph_of(rdram, font, ch)) + spacing + 1;
        } else {
            w += glyph_width(rdram, glyph_of(rdram, font, 32)) + 1;
        }
    }
    set_result(ctx, w - spacing);
}

// The x that centres a string on the 320-pixel line.
void func_80004974(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    func_800048C8(rdram, ctx);
    set_result(ctx, (320 - result_s32(ctx)) / 2);
}

// Selects a font (0-9) and returns the previous one; other indices change nothing.
void func_800049AC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t index = arg_u32(ctx, 0);
    int32_t previous = get(rdram, text_font_index);
    if (index < 10) set(rdram, text_font_index, static_cast<int32_t>(index));
    set_result(ctx, previous);
}

// Sets colour A (which 0), colour B (1) or both (2 and above) of the custom entry 0 from the
// current entry, and selects it; nothing changes when the current entry already shows it.
void func_800049EC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t which = arg_u32(ctx, 0) & 0xFF;
    const uint8_t rgba[4] = {static_cast<uint8_t>(arg_u32(ctx, 1)), static_cast<uint8_t>(arg_u32(ctx, 2)),
                             static_cast<uint8_t>(arg_u32(ctx, 3)), static_cast<uint8_t>(stack_arg(rdram, ctx, 4))};
    uint32_t cur = get(rdram, text_colour_ptr);
    auto equals = [&](uint32_t colour) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (read_u8(rdram, colour + i) != rgba[i]) return false;
        }
        return true;
    };
    auto put = [&](uint32_t colour) {
        for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, colour + i, rgba[i]);
    };
    auto copy = [&](uint32_t to, uint32_t from) {
        uint8_t bytes[4];
        for (uint32_t i = 0; i < 4; ++i) bytes[i] = read_u8(rdram, from + i);
        for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, to + i, bytes[i]);
    };
    const uint32_t custom = text_colour_entry(0);
    if (which == 0) {
        if (equals(cur)) return;
        copy(custom + 4, cur + 4);
        put(custom);
    } else if (which == 1) {
        if (equals(cur + 4)) return;
        copy(custom, cur);
        put(custom + 4);
    } else {
        if (equals(cur) && equals(cur + 4)) return;
        put(custom);
        put(custom + 4);
    }
    set(rdram, text_colour_ptr, custom);
    GuestFrame frame(rdram, ctx, 0x18);
    call_address(rdram, ctx, forget_colour_source);
}

} // extern "C"
