// Picture files: PNG through the stb codecs, BMP read by hand (the two layouts the program's
// captures and common tools write).
#include "pictures/picture.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace brelk::pictures {

// The rectangle must lie inside the source, because nothing here clips it: x + column and y + row
// go straight to the source picture. A width or height of 0 gives a picture without pixels.
Picture crop(const Picture& picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    Picture out(width, height);
    for (uint32_t row = 0; row < height; row++) {
        for (uint32_t column = 0; column < width; column++) out.at(column, row) = picture.at(x + column, y + row);
    }
    return out;
}

// Nearest-neighbour enlargement: integer division maps each source pixel to a block of factor by
// factor. With factor 2, columns 0 and 1 both read source column 0, and columns 2 and 3 read
// column 1.
Picture enlarge(const Picture& picture, uint32_t factor) {
    Picture out(picture.width * factor, picture.height * factor);
    for (uint32_t y = 0; y < out.height; y++) {
        for (uint32_t x = 0; x < out.width; x++) out.at(x, y) = picture.at(x / factor, y / factor);
    }
    return out;
}

Picture read_png(const std::string& path, std::string& error) {
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb expand any PNG to four channels, which the memcpy below relies on;
    // channels only receives the file's own count.
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) {
        error = path + ": " + (stbi_failure_reason() != nullptr ? stbi_failure_reason() : "cannot be read");
        return {};
    }
    Picture picture{uint32_t(width), uint32_t(height)};
    std::memcpy(picture.pixels.data(), data, picture.pixels.size() * sizeof(Rgba));
    stbi_image_free(data);
    return picture;
}

bool write_png(const std::string& path, const Picture& picture, std::string& error) {
    if (stbi_write_png(path.c_str(), int(picture.width), int(picture.height), 4, picture.pixels.data(),
                       int(picture.width * sizeof(Rgba))) == 0) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

namespace {

uint32_t little32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

Picture read_bmp(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
    // below stay in range. A file that cannot be opened yields no bytes and also ends here.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        error = path + ": not a BMP file (" + std::to_string(bytes.size()) + " bytes)";
        return {};
    }
    const uint32_t offset = little32(&bytes[10]);
    const int32_t width = int32_t(little32(&bytes[18]));
    const int32_t signed_height = int32_t(little32(&bytes[22]));
    const uint16_t bits = little16(&bytes[28]);
    const uint32_t compression = little32(&bytes[30]);
    const uint32_t height = uint32_t(signed_height < 0 ? -signed_height : signed_height);
    if (width <= 0 || height == 0 || (bits != 24 && bits != 32) || (compression != 0 && compression != 3)) {
        error = path + ": unsupported BMP layout (" + std::to_string(width) + "x" + std::to_string(signed_height) + ", " +
                std::to_string(bits) + " bits, compression " + std::to_string(compression) + ")";
        return {};
    }
    // BMP rows are padded to a multiple of four bytes: 3 pixels at 24 bits take 9 bytes, so the
    // stride is 12.
    const uint32_t stride = (uint32_t(width) * (bits / 8) + 3) & ~3u;
    // The sum is done in 64 bits so that a large offset or height from the header cannot wrap
    // round and pass the test.
    if (uint64_t(offset) + uint64_t(stride) * height > bytes.size()) {
        error = path + ": pixel rows past the end of the file";
        return {};
    }
    Picture picture{uint32_t(width), height};
    for (uint32_t row = 0; row < height; row++) {
        const uint8_t* line = &bytes[offset + size_t(row) * stride];
        // A positive height means the rows are stored bottom first, so file row 0 becomes the last
        // picture row; a negative height means top first.
        const uint32_t y = signed_height < 0 ? row : height - 1 - row;
        for (uint32_t x = 0; x < uint32_t(width); x++) {
            const uint8_t* p = line + x * (bits / 8);
            // The bytes are stored blue, green, red. The fourth byte of a 32-bit pixel is ignored
            // and the picture is made opaque.
            picture.at(x, y) = Rgba{p[2], p[1], p[0], 255};
        }
    }
    return picture;
}

} // namespace brelk::pictures
