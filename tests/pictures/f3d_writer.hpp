// Display lists of the game's microcode format written by hand into a copy of guest memory, for
// the tests of the oracle and of the renderer against it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pictures/oracle.hpp"

namespace brelk::pictures::test {

// The list, a 320 x 240 16-bit colour image and its depth image, then the data the list reads.
constexpr uint32_t list_at = 0x1000, image_at = 0x20000, depth_at = 0x48000, texture_at = 0x70000, palette_at = 0x71000;
constexpr uint32_t vertices_at = 0x72000, matrices_at = 0x73000, viewport_at = 0x74000;

inline uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b, bool opaque = true) {
    return uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (opaque ? 1 : 0));
}

// Guest memory in host word order and a list written into it.
class ListWriter {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1u << 20);

    void word(uint32_t address, uint32_t value) { std::memcpy(memory.data() + address, &value, 4); }
    void half(uint32_t address, uint16_t value) { std::memcpy(memory.data() + (address ^ 2), &value, 2); }
    void byte(uint32_t address, uint8_t value) { memory[address ^ 3] = value; }
    void command(uint32_t w0, uint32_t w1) {
        word(cursor_, w0);
        word(cursor_ + 4, w1);
        cursor_ += 8;
    }
    uint32_t command_address() const { return cursor_; }

    // The frame's start: a 320-wide 16-bit colour image cleared in fill mode, the full scissor,
    // then one-cycle mode with the texel as the colour.
    void start(uint16_t clear) {
        command(0xED000000, 0x005003C0);
        command(0xFF10013F, image_at);
        command(0xBA001402, 0x00300000);
        command(0xF7000000, uint32_t(clear) << 16 | clear);
        command(0xF64FC3BC, 0);
        command(0xE7000000, 0);
        one_cycle_texel();
    }
    void one_cycle_texel() {
        command(0xBA001402, 0);
        command(0xB900031D, 0x0F0A4000);      // pass-through, force blend
        command(0xFCFFFFFF, 0xFFFCF279);      // colour and alpha: texel 0
    }
    // A 16-bit RGBA image loaded as one block through tile 7 and drawn through tile 0.
    void load_block_16(uint32_t address, uint32_t width, uint32_t height) {
        const uint32_t words = std::max(1u, width * 2 / 8), line = (width * 2 + 7) / 8;
        command(0xFD100000, address);
        command(0xF5100000, 0x07000000);
        command(0xE6000000, 0);
        command(0xF3000000, 0x07000000 | std::min(width * height - 1, 0x7FFu) << 12 | ((0x800 + words - 1) / words));
        command(0xE7000000, 0);
        command(0xF5100000 | (line & 0x1FF) << 9, 0);
        command(0xF2000000, ((width - 1) * 4) << 12 | (height - 1) * 4);
    }
    void texture_rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, int32_t t, uint32_t steps = 0x04000400) {
        command(0xE4000000 | uint32_t((x1 * 4) & 0xFFF) << 12 | uint32_t((y1 * 4) & 0xFFF), uint32_t((x0 * 4) & 0xFFF) << 12 | uint32_t((y0 * 4) & 0xFFF));
        command(0xB3000000, uint32_t(s << 21) | uint32_t((t << 5) & 0xFFFF));
        command(0xB2000000, steps);
    }
    // A 4x4 matrix of rows in the microcode's fixed-point form.
    void matrix(uint32_t address, const float m[16]) {
        for (int k = 0; k < 16; k++) {
            const int32_t v = int32_t(m[k] * 65536.0f);
            half(address + 2 * uint32_t(k), uint16_t(uint32_t(v) >> 16));
            half(address + 32 + 2 * uint32_t(k), uint16_t(v));
        }
    }
    // A vertex: position, texture coordinate in texels, colour or normal and alpha.
    void vertex(uint32_t address, int16_t x, int16_t y, int16_t z, float s, float t, uint32_t rgba) {
        half(address, uint16_t(x)), half(address + 2, uint16_t(y)), half(address + 4, uint16_t(z)), half(address + 6, 0);
        half(address + 8, uint16_t(int16_t(s * 32.0f))), half(address + 10, uint16_t(int16_t(t * 32.0f)));
        word(address + 12, rgba);
    }
    // Ends the list with the full sync.
    void finish() {
        command(0xE9000000, 0);
        command(0xB8000000, 0);
    }
    OracleFrame draw() {
        finish();
        return draw_display_list(GuestView(memory.data(), uint32_t(memory.size())), list_at);
    }

private:
    uint32_t cursor_ = list_at;
};

} // namespace brelk::pictures::test
