// A frame of the game's 2D drawing for the tests of what the renderer draws: text, filled boxes
// and images in the formats and modes the game uses (copy-mode, mirrored, palette, translucent and
// depth-tested blits), written by the game's own text and blitter routines into its overlay list,
// behind the frame prologue's clears and scissor, and recorded with the guest memory.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "brelk/game/calls.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "pictures/recording.hpp"

namespace brelk::test {

using namespace brelk::game;
using namespace brelk::game::graphics;

// Where the test keeps its data: the game's own frame buffer and depth image, and assets above
// the game's tables.
constexpr uint32_t framebuffers[2] = {0x801B5000, 0x801DA800}, depth_image = 0x803D1E80;
constexpr uint32_t main_lists[2] = {0x80380000, 0x80381000}, microcode = 0x8009D130, microcode_data = 0x800B7840;
constexpr uint32_t glyph_table = 0x80500000, font_texture = 0x80502000;
constexpr uint32_t quadrants = 0x80510000, gradient = 0x80512000, palette = 0x80514000, checker = 0x80516000;
constexpr uint32_t box_colour = 0x80518000, strings = 0x80519000;
constexpr int16_t font_line_height = 11, font_spacing = 1;

// The font's glyphs: 7 x 9 texel cells, an outline with the character code's low bits as a row of
// marks inside, so that a glyph drawn from the wrong cell or place shows.
inline uint8_t glyph_texel(uint32_t code, uint32_t s, uint32_t t) {
    if (s == 0 || s == 6 || t == 0 || t == 8) return 15;
    if (t == 4 && s >= 1 && s <= 5) return ((code >> (s - 1)) & 1) ? 15 : 6;
    return 0;
}

class OverlayFrameBuilder : public GameTest {
protected:
    OverlayFrameBuilder() {
        load_game_code();
        plant_font();
        plant_images();
        // Colours: the default text entry (white on dark blue), a second one (orange on black).
        plant(text_colour_entry(8), {255, 255, 255, 255, 0, 0, 96, 255});
        plant(text_colour_entry(9), {255, 160, 32, 255, 0, 0, 0, 255});
        plant(text_colour_entry(3), {255, 224, 0, 255, 64, 0, 0, 255});
        plant(box_colour, {40, 60, 90, 255, 200, 40, 40, 255, 255, 255, 255, 96});
        // The fade colours: white, whose alpha the fade sets.
        plant(overlay_fade_colour, {255, 255, 255, 255, 255, 255, 255, 255});
        // Microcode segments for the renderer's database.
        for (uint32_t k = 0; k < 0x100; k++) {
            plant_byte(microcode + k, uint8_t(k * 37 + 11));
            plant_byte(microcode_data + k, uint8_t(k * 53 + 7));
        }
    }

    void plant_font() {
        const uint32_t font = font_table.at(0);
        set(rdram(), font, font::glyphs, glyph_table);
        set(rdram(), font, font::texture, font_texture);
        set(rdram(), font, font::width, int16_t{128});
        set(rdram(), font, font::height, int16_t{64});
        set(rdram(), font, font::line_height, font_line_height);
        set(rdram(), font, font::glyph_spacing, font_spacing);
        std::vector<uint8_t> texels(128 * 64 / 2, 0);
        for (uint32_t code = 33; code < 127; code++) {
            const uint32_t cell = code - 32, s0 = (cell % 16) * 8, t0 = (cell / 16) * 10;
            const uint32_t g = glyph_table + (code - 32) * 8;
            set(rdram(), g, glyph::s0, int16_t(s0));
            set(rdram(), g, glyph::t0, int16_t(t0));
            set(rdram(), g, glyph::s1, int16_t(s0 + 6));
            set(rdram(), g, glyph::t1, int16_t(t0 + 8));
            for (uint32_t t = 0; t < 9; t++) {
                for (uint32_t s = 0; s < 7; s++) {
                    const uint32_t texel = (t0 + t) * 128 + s0 + s;
                    texels[texel / 2] |= uint8_t(glyph_texel(code, s, t) << ((texel & 1) ? 0 : 4));
                }
            }
        }
        // The space: a blank cell four texels wide.
        const uint32_t space = glyph_table;
        set(rdram(), space, glyph::s0, int16_t{0});
        set(rdram(), space, glyph::t0, int16_t{60});
        set(rdram(), space, glyph::s1, int16_t{3});
        set(rdram(), space, glyph::t1, int16_t{63});
        plant(font_texture, texels);
    }

    static void put16(std::vector<uint8_t>& bytes, size_t texel, uint16_t value) {
        bytes[2 * texel] = uint8_t(value >> 8);
        bytes[2 * texel + 1] = uint8_t(value);
    }
    static uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b, bool opaque = true) {
        return uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (opaque ? 1 : 0));
    }

    void plant_images() {
        // 32 x 32 RGBA16 in four quadrants; its top-left 2 x 2 texels transparent.
        std::vector<uint8_t> q(32 * 32 * 2);
        for (uint32_t t = 0; t < 32; t++) {
            for (uint32_t s = 0; s < 32; s++) {
                const uint16_t colours[4] = {rgba5551(248, 0, 0), rgba5551(0, 248, 0), rgba5551(0, 0, 248), rgba5551(248, 248, 0)};
                uint16_t c = colours[(t >= 16) * 2 + (s >= 16)];
                if (s < 2 && t < 2) c = 0;
                put16(q, t * 32 + s, c);
            }
        }
        plant(quadrants, q);
        // 64 x 16 colour-indexed, 8-bit: the index climbs four per column; the palette runs from
        // black to cyan.
        std::vector<uint8_t> g(64 * 16);
        for (uint32_t t = 0; t < 16; t++) {
            for (uint32_t s = 0; s < 64; s++) g[t * 64 + s] = uint8_t(s * 4);
        }
        plant(gradient, g);
        std::vector<uint8_t> p(256 * 2);
        for (uint32_t i = 0; i < 256; i++) put16(p, i, rgba5551(0, i, i));
        plant(palette, p);
        // 16 x 16 RGBA16 checker of 2 x 2 texel squares, white and magenta.
        std::vector<uint8_t> c(16 * 16 * 2);
        for (uint32_t t = 0; t < 16; t++) {
            for (uint32_t s = 0; s < 16; s++) put16(c, t * 16 + s, ((s / 2 + t / 2) & 1) ? rgba5551(248, 0, 248) : rgba5551(248, 248, 248));
        }
        plant(checker, c);
    }

    // The game's routines, called by address as their callers call them.
    void draw_text(int32_t x, int32_t y, int32_t colour, const std::string& text) {
        plant_string(strings, text);
        call_with(rdram(), ctx(), graphics::draw_text, x, y, colour, strings);
    }
    void load(uint32_t image, uint32_t format, uint32_t size, uint32_t width, uint32_t height) {
        call_with(rdram(), ctx(), load_image, image, format, size, width, height, 0u, 0u, width - 1, height - 1, 0u, 0u);
    }
    void blit(int32_t x, int32_t y, int32_t width, int32_t height) {
        call_with(rdram(), ctx(), texture_rectangle, x, y, x + width - 1, y + height - 1, 0, 0);
    }
    void flags_on(int32_t bits) { call_with(rdram(), ctx(), set_render_flags, bits); }
    void flags_off(int32_t bits) { call_with(rdram(), ctx(), clear_render_flags, bits); }

    // Frame n: the frame start, the 2D drawing, the list closed; then the main list as the frame
    // prologue and submission write it around the overlay list: depth and colour clears, the
    // safe-area scissor, one-cycle bilinear drawing, the call of the overlay list, the full sync.
    // Frames alternate between the game's two frame buffers; the second line of text and the
    // copy-mode blit move `motion` pixels to the right per frame.
    static constexpr int32_t motion = 2;
    uint32_t build_frame(uint32_t n = 0) {
        const int32_t moved = motion * int32_t(n);
        const uint32_t framebuffer = framebuffers[n % 2], main_list = main_lists[n % 2];
        call_with(rdram(), ctx(), start_frame_2d);
        // A title bar with text in it, and a line in the second colour.
        call_with(rdram(), ctx(), graphics::fill_rectangle, 20, 16, 299, 45, box_colour);
        draw_text(28, 20, 0, "BRELK 64");
        draw_text(28 + moved, 32, 9, "PLAY #1");
        // Copy-mode blit (alpha compare on, nothing else): transparent texels are skipped.
        load(quadrants, 0, 2, 32, 32);
        blit(24 + moved, 60, 32, 32);
        // Mirrored: one-cycle, the texels right to left.
        flags_on(render_flag::mirror_x);
        load(quadrants, 0, 2, 32, 32);
        blit(64, 60, 32, 32);
        flags_off(render_flag::mirror_x);
        // Translucent over a filled box, flipped vertically as the scene renderer draws its
        // sprites: the fade alpha halves the checker.
        call_with(rdram(), ctx(), graphics::fill_rectangle, 176, 56, 215, 95, box_colour + 4);
        call_with(rdram(), ctx(), set_fade_alpha, 128);
        flags_on(render_flag::mirror_y);
        load(checker, 0, 2, 16, 16);
        blit(184, 64, 16, 16);
        flags_off(render_flag::translucent);
        flags_off(render_flag::mirror_y);
        // Depth from the primitive: a box at depth 0x4000, then a checker behind it (0x6000)
        // and one in front (0x2000); the one behind is hidden where the box is.
        call_with(rdram(), ctx(), set_prim_depth, 0x4000);
        call_with(rdram(), ctx(), graphics::fill_rectangle, 232, 56, 263, 87, box_colour);
        call_with(rdram(), ctx(), set_prim_depth, 0x6000);
        load(checker, 0, 2, 16, 16);
        blit(240, 64, 16, 16);
        call_with(rdram(), ctx(), set_prim_depth, 0x2000);
        blit(256, 80, 16, 16);
        flags_off(render_flag::prim_depth);
        // A palette image in copy mode: the 256 colours, then the indices.
        call_with(rdram(), ctx(), load_colour_source, palette, 2, 1, 0);
        load(gradient, 2, 1, 64, 16);
        blit(104, 60, 64, 16);
        // Text that runs past the safe area's right edge is cut there.
        draw_text(280, 110, 3, "EDGE");
        const uint32_t overlay = call_with(rdram(), ctx(), close_frame_overlay);

        std::vector<std::pair<uint32_t, uint32_t>> list = {
            {0xBC000006, 0},
            {0xED000000, 0x005003C0}, // the full screen, as the prologue's static list sets it
            {0xFE000000, depth_image & 0x3FFFFFF},
            {0xE7000000, 0},
            {0xBA001402, 0x00300000},
            {0xFF10013F, depth_image & 0x3FFFFFF},
            {0xF7000000, 0xFFFCFFFC},
            {0xF64FC3BC, 0},
            {0xE7000000, 0},
            {0xFF10013F, framebuffer & 0x3FFFFFF},
            {0xF7000000, 0x08430843},
            {0xF64FC3BC, 0},
            {0xB7000000, 1},
            {0xE7000000, 0},
            {0xED030028, 0x004D0398},
            {0xBA000C02, 0x00002000},
            {0xBA000602, 0x40},
            {0xBA001402, 0},
            {0xBA001301, 0x00080000},
            {0x06000000, overlay},
            {0xE9000000, 0},
            {0xB8000000, 0},
        };
        uint32_t at = main_list;
        for (const auto& [w0, w1] : list) {
            write_u32(rdram(), at, w0);
            write_u32(rdram(), at + 4, w1);
            at += 8;
        }
        return main_list;
    }

    pictures::FrameRecording record(uint32_t list, uint32_t n = 0) const {
        const uint32_t framebuffer = framebuffers[n % 2];
        pictures::FrameRecording frame;
        frame.memory.assign(rdram(), rdram() + (8u << 20));
        frame.display_list = list & 0x3FFFFFF;
        frame.microcode = microcode & 0x3FFFFFF;
        frame.microcode_data = microcode_data & 0x3FFFFFF;
        frame.vi = {0x311E, (framebuffer & 0x3FFFFFF) + 640, 320, 2, 0, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x002501FF,
                    0x000E0204, 0x200, 0x400};
        return frame;
    }

};

} // namespace brelk::test
