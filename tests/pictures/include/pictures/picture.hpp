// Pictures as the drawing checks see them: 8-bit RGBA pixels, row after row from the top, read from
// and written to PNG files (the committed references) and read from the program's BMP captures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brelk::pictures {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba> pixels;

    Picture() = default;
    Picture(uint32_t w, uint32_t h, Rgba fill = {}) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    bool empty() const { return pixels.empty(); }
    Rgba& at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    const Rgba& at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    bool operator==(const Picture&) const = default;
};

// The region [x, x + width) x [y, y + height) of a picture, which must lie inside it.
Picture crop(const Picture& picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Each pixel made a `factor` x `factor` block.
Picture enlarge(const Picture& picture, uint32_t factor);

// The files. Reading fails with an empty picture and `error` set; writing returns false with
// `error` set. PNG files keep the alpha channel; BMP files are the uncompressed 24- or 32-bit kind
// the program writes (bottom-up or top-down), read with alpha 255.
Picture read_png(const std::string& path, std::string& error);
bool write_png(const std::string& path, const Picture& picture, std::string& error);
Picture read_bmp(const std::string& path, std::string& error);

// 16-bit RGBA 5551 to 8 bits per channel, the low bits filled from the high ones.
inline Rgba from_5551(uint16_t c) {
    const auto five = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    return Rgba{five((c >> 11) & 31), five((c >> 6) & 31), five((c >> 1) & 31), uint8_t((c & 1) ? 255 : 0)};
}

} // namespace brelk::pictures
