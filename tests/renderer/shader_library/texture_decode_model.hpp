// A CPU decoder of N64 textures in texture memory, written from the hardware's texel formats and
// TMEM layout: the reference that the GPU decode is compared with. Kept free of the renderer's
// code on purpose; texture-cache tests may use it too.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace texture_model {

struct Tile {
    uint32_t fmt = 0;     // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint32_t siz = 0;     // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint32_t tmem = 0;    // 64-bit word address of the first row
    uint32_t line = 0;    // 64-bit words per row
    uint32_t tlutType = 0; // 2 RGBA16 palette, 3 IA16 palette, else none
    uint32_t palette = 0; // 16-entry bank of 4-bit textures
};

using Color = std::array<float, 4>;

inline float unit(uint32_t byteValue) { return float(byteValue) / 255.0f; }

// A 16-bit RGBA word: 5-5-5-1.
inline Color rgba5551(uint32_t w) {
    auto widen = [](uint32_t c) { return unit((c << 3) | (c >> 2)); };
    return {widen((w >> 11) & 31), widen((w >> 6) & 31), widen((w >> 1) & 31), (w & 1) ? 1.0f : 0.0f};
}

// A 16-bit intensity-alpha word: intensity in the high byte.
inline Color ia88(uint32_t w) {
    const float i = unit((w >> 8) & 255), a = unit(w & 255);
    return {i, i, i, a};
}

// TMEM bytes as the loads lay them out (N64 order).
class Decoder {
public:
    explicit Decoder(const std::vector<uint8_t>& tmemBytes) : tmem(tmemBytes) {}

    uint32_t byteAt(uint32_t address) const { return tmem[address & 0xFFF]; }

    // The 16-bit palette entry at an index of the upper half: each entry fills one 64-bit word.
    uint32_t paletteEntry(uint32_t index) const {
        const uint32_t a = 0x800 + 8 * (index & 0xFF);
        return byteAt(a) << 8 | byteAt(a + 1);
    }

    Color paletteColor(const Tile& tile, uint32_t index) const {
        const uint32_t entry = paletteEntry(index);
        return tile.tlutType == 3 ? ia88(entry) : rgba5551(entry);
    }

    Color texel(const Tile& tile, uint32_t s, uint32_t t) const {
        const uint32_t rowStart = tile.tmem * 8 + t * tile.line * 8;
        // Odd rows have the two 32-bit halves of every 64-bit word exchanged.
        const uint32_t swap = (t & 1) ? 4 : 0;
        auto at = [&](uint32_t address) { return byteAt((address & 0xFFF) ^ swap); };
        const bool palette = tile.tlutType == 2 || tile.tlutType == 3;

        switch (tile.siz) {
        case 0: {
            const uint32_t b = at(rowStart + s / 2);
            const uint32_t nibble = (s & 1) ? (b & 15) : (b >> 4);
            if (palette) return paletteColor(tile, tile.palette * 16 + nibble);
            if (tile.fmt == 3) {
                const uint32_t i3 = nibble >> 1;
                const float i = unit((i3 << 5) | (i3 << 2) | (i3 >> 1));
                return {i, i, i, (nibble & 1) ? 1.0f : 0.0f};
            }
            const float i = unit(nibble * 17);
            return {i, i, i, i};
        }
        case 1: {
            const uint32_t b = at(rowStart + s);
            if (palette) return paletteColor(tile, b);
            if (tile.fmt == 3) {
                const float i = unit((b >> 4) * 17), a = unit((b & 15) * 17);
                return {i, i, i, a};
            }
            const float i = unit(b);
            return {i, i, i, i};
        }
        case 2: {
            const uint32_t w = at(rowStart + 2 * s) << 8 | at(rowStart + 2 * s + 1);
            if (tile.fmt == 1) return yuv(tile, s, t, rowStart, swap);
            if (tile.fmt == 3 || tile.fmt == 4) return ia88(w);
            return rgba5551(w);
        }
        default: {
            if (tile.fmt == 0) {
                // Split: red and green in the low 2 KiB, blue and alpha in the high.
                const uint32_t a = ((rowStart + 2 * s) & 0x7FF) ^ swap;
                return {unit(tmem[a]), unit(tmem[a + 1]), unit(tmem[a | 0x800]), unit(tmem[(a + 1) | 0x800])};
            }
            const uint32_t a = rowStart + 4 * s;
            return {unit(at(a)), unit(at(a + 1)), unit(at(a + 2)), unit(at(a + 3))};
        }
        }
    }

private:
    // Pairs of texels share chroma: u with the even texel, v with the odd one, each first byte.
    Color yuv(const Tile& tile, uint32_t s, uint32_t t, uint32_t rowStart, uint32_t swap) const {
        auto at = [&](uint32_t address) { return byteAt((address & 0xFFF) ^ swap); };
        const uint32_t even = s & ~1u;
        const float u = float(at(rowStart + 2 * even)) - 128.0f;
        const float v = float(at(rowStart + 2 * (even + 1))) - 128.0f;
        const float y = float(at(rowStart + 2 * s + 1));
        auto clamp01 = [](float x) { return std::min(1.0f, std::max(0.0f, x / 255.0f)); };
        return {clamp01(y + 1.402f * v), clamp01(y - 0.344136f * u - 0.714136f * v), clamp01(y + 1.772f * u), 1.0f};
    }

    const std::vector<uint8_t>& tmem;
};

} // namespace texture_model
