// The TMEM hash: XXH3-64 of exactly the TMEM bytes a texture occupies, in all its revisions.
#include "textures/texture_cache.hpp"

#include <algorithm>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Tessera {

namespace {

constexpr uint32_t HighHalf = 2048;

// The byte stream of one hash, with the palette indices its texel bytes reference.
struct HashStream {
    XXH3_state_t state;
    const uint8_t* tmem;
    uint32_t version;
    bool usesPalette;
    uint8_t siz;
    uint64_t paletteMask[4] = {0, 0, 0, 0};

    // Appends n bytes at TMEM position (address OR offset); callers keep the range inside TMEM.
    void append(uint32_t address, uint32_t offset, uint32_t n) {
        uint32_t position = address | offset;
        if (position >= TMEMBytes) return;
        n = std::min(n, TMEMBytes - position);
        if (n == 0) return;
        const uint8_t* bytes = tmem + position;
        XXH3_64bits_update(&state, bytes, n);
        if (version >= 5 && usesPalette) {
            for (uint32_t i = 0; i < n; i++) {
                uint8_t value = bytes[i];
                if (siz == 0) {
                    paletteMask[0] |= (uint64_t(1) << (value & 0xF)) | (uint64_t(1) << (value >> 4));
                } else {
                    paletteMask[value / 64] |= uint64_t(1) << (value % 64);
                }
            }
        }
    }

    void span(uint32_t address, uint32_t offset, uint32_t length, bool oddRow, uint32_t limit) {
        if (address + uint64_t(length) > limit) {
            uint32_t first = limit - address;
            append(address, offset, first);
            // The wrapped part stops at the span's own start.
            length = std::min(length - first, address);
            address = 0;
        }
        if (oddRow && version >= 4) {
            // Odd rows have the 32-bit halves of each 64-bit word swapped.
            uint32_t whole = length & ~7u;
            append(address, offset, whole);
            address += whole;
            uint32_t tail = length & 7u;
            if (tail >= 5) {
                append(address, offset, tail - 4);
                append(address + 4, offset, 4);
            } else if (tail >= 1) {
                append(address + 4, offset, tail);
            }
        } else {
            append(address, offset, length);
        }
    }
};

} // namespace

uint64_t TextureCache::hashTMEM(const uint8_t* tmem, const LoadTile& loadTile, uint16_t width, uint16_t height,
                                uint32_t tlut, uint32_t version) {
    HashStream stream;
    stream.tmem = tmem;
    stream.version = version;
    stream.usesPalette = tlut != 0;
    stream.siz = loadTile.siz;
    XXH3_64bits_reset(&stream.state);

    const bool isRGBA32 = loadTile.fmt == 0 && loadTile.siz == 3;
    const bool halfTMEM = isRGBA32 || (tlut != 0 && version >= 3);
    const uint32_t limit = halfTMEM ? 2048 : 4096;
    const uint32_t addressMask = limit - 1;
    // The texel size field is two bits wide on the RDP; wider values would only shift out of range.
    const uint32_t shift = isRGBA32 ? 2 : (loadTile.siz & 3u);
    const uint32_t shiftedWidth = uint32_t(width) << shift;
    const uint32_t rowBytes = shiftedWidth < 2 ? 1 : shiftedWidth >> 1;
    const uint32_t lineBytes = uint32_t(loadTile.line) * 8;
    const uint32_t start = (uint32_t(loadTile.tmem) * 8) & addressMask;
    const uint32_t rows = height;

    if (version < 2 || lineBytes <= rowBytes) {
        const uint32_t length = lineBytes * (rows - 1) + rowBytes;
        stream.span(start, 0, length, false, limit);
        if (isRGBA32) stream.span(start, HighHalf, length, false, limit);
    } else {
        for (uint32_t r = 0; r < rows; r++) {
            stream.span((start + r * lineBytes) & addressMask, 0, rowBytes, (r & 1) != 0, limit);
        }
        if (isRGBA32) {
            for (uint32_t r = 0; r < rows; r++) {
                stream.span((start + r * lineBytes) & addressMask, HighHalf, rowBytes, (r & 1) != 0, limit);
            }
        }
    }

    if (stream.usesPalette) {
        // Palette numbers are four bits wide, which keeps every entry inside TMEM.
        const uint32_t paletteBase = loadTile.siz == 0 ? 2048 + (loadTile.palette & 0xFu) * 128 : 2048;
        if (version < 5) {
            XXH3_64bits_update(&stream.state, tmem + paletteBase, loadTile.siz == 0 ? 128 : 2048);
        } else {
            // Entries are 8 bytes apart in index order (the four quarters of an 8-bit palette
            // follow each other), so each run of referenced indices is one update.
            const uint32_t count = loadTile.siz == 0 ? 16 : 256;
            auto marked = [&](uint32_t index) { return ((stream.paletteMask[index / 64] >> (index % 64)) & 1) != 0; };
            uint32_t index = 0;
            while (index < count) {
                if (!marked(index)) {
                    index++;
                    continue;
                }
                uint32_t runEnd = index + 1;
                while (runEnd < count && marked(runEnd)) runEnd++;
                XXH3_64bits_update(&stream.state, tmem + paletteBase + index * 8, (runEnd - index) * 8);
                index = runEnd;
            }
        }
    }

    const uint8_t description[12] = {
        uint8_t(width),       uint8_t(width >> 8),       uint8_t(height),      uint8_t(height >> 8),
        uint8_t(tlut),        uint8_t(tlut >> 8),        uint8_t(tlut >> 16),  uint8_t(tlut >> 24),
        uint8_t(loadTile.line), uint8_t(loadTile.line >> 8), loadTile.siz,       loadTile.fmt,
    };
    XXH3_64bits_update(&stream.state, description, sizeof(description));
    return XXH3_64bits_digest(&stream.state);
}

} // namespace Tessera

namespace Tessera {

uint64_t TextureCache::hashRawTMEM(const uint8_t* tmem, uint16_t offset, uint16_t length) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    // Only the part of the range inside TMEM is hashed; the range itself is still described whole.
    uint32_t inside = offset < TMEMBytes ? std::min<uint32_t>(length, TMEMBytes - offset) : 0;
    if (inside > 0) XXH3_64bits_update(&state, tmem + offset, inside);
    const uint8_t description[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(length), uint8_t(length >> 8)};
    XXH3_64bits_update(&state, description, sizeof(description));
    return XXH3_64bits_digest(&state);
}

} // namespace Tessera
