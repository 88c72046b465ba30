// A second, deliberately literal model of the three TMEM writes (tile, block and palette loads),
// written from the texture-memory byte layout alone: every source byte is read from guest
// memory at address ^ 3 and placed one at a time. The tests compare it byte for byte with the
// emulation's own writes.
#pragma once
#include <array>
#include <cstdint>

namespace tmem_model {

using Memory = std::array<uint8_t, 4096>;

// One load as the RDP records it: the tile descriptor with the load's coordinates stored in it
// (for a block load: uls, ult in texels, lrs the last texel, lrt the dxt step) and the texture
// image in force when the command arrived.
struct Load {
    int fmt = 0, siz = 0, line = 0, tmem = 0;
    int uls = 0, ult = 0, lrs = 0, lrt = 0;
    uint32_t imageAddress = 0;
    int imageSiz = 0, imageWidth = 1;
};

inline constexpr uint64_t GuestWindow = 0x20000000ull;

inline uint8_t guestByte(const uint8_t* rdram, uint64_t address) { return rdram[address ^ 3]; }

// Puts one byte at destination position `dest` of a row; odd rows swap the 32-bit halves of
// each 64-bit word. A split (32-bit RGBA) tile addresses one 2 KiB half at a time.
inline void put(Memory& tmem, uint32_t dest, uint8_t value, bool oddRow, bool split, bool upperHalf) {
    uint32_t index = split ? ((dest & 0x7FFu) | (upperHalf ? 0x800u : 0u)) : (dest & 0xFFFu);
    if (oddRow) index ^= 4u;
    tmem[index] = value;
}

struct Geometry {
    bool split;
    uint32_t capacity;   // bytes addressed by one half (split) or the whole memory
    uint32_t alignMask;  // start of a write: 8-byte aligned inside the capacity
    uint32_t wrapMask;
    int64_t rowBytes;    // bytes of one image row in RDRAM
};

inline Geometry geometryOf(const Load& load) {
    Geometry g;
    g.split = load.fmt == 0 && load.siz == 3;
    g.capacity = g.split ? 2048u : 4096u;
    g.alignMask = g.split ? 0x7F8u : 0xFF8u;
    g.wrapMask = g.capacity - 1;
    g.rowBytes = (int64_t(load.imageWidth) << load.imageSiz) >> 1;
    return g;
}

// Writes one 64-bit source word (8 guest bytes at `source`) at `dest`.
inline void putWord(Memory& tmem, const uint8_t* rdram, uint64_t source, uint32_t dest, bool oddRow, const Geometry& g) {
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = guestByte(rdram, source + uint64_t(i));
    if (g.split) {
        // Red and green of both texels stay in the lower half, blue and alpha go up.
        const uint8_t lower[4] = {b[0], b[1], b[4], b[5]};
        const uint8_t upper[4] = {b[2], b[3], b[6], b[7]};
        for (uint32_t i = 0; i < 4; i++) {
            put(tmem, dest + i, lower[i], oddRow, true, false);
            put(tmem, dest + i, upper[i], oddRow, true, true);
        }
    } else {
        for (uint32_t i = 0; i < 8; i++) put(tmem, dest + i, b[i], oddRow, false, false);
    }
}

inline bool insideGuest(uint64_t start, uint64_t end) { return start <= end && end <= GuestWindow; }

inline void loadTile(Memory& tmem, const Load& load, const uint8_t* rdram) {
    if (load.lrs < load.uls) return;
    const Geometry g = geometryOf(load);
    const int sl = load.uls >> 2, tl = load.ult >> 2, sh = load.lrs >> 2, th = load.lrt >> 2;
    int64_t rows = th - tl + 1;
    const int64_t words = ((sh - sl) >> (4 - load.siz)) + 1;
    uint64_t source = uint64_t(load.imageAddress) + uint64_t((int64_t(sl) << load.imageSiz) >> 1) + uint64_t(g.rowBytes * tl);
    if (rows <= 0 || words <= 0) return;
    if (!insideGuest(source, source + uint64_t(g.rowBytes * (rows - 1)) + uint64_t(8 * words))) return;

    const uint32_t lineBytes = uint32_t(load.line) * 8;
    uint32_t dest = (uint32_t(load.tmem) * 8) & g.alignMask;
    bool odd = false;
    const int64_t bytesPerRow = g.split ? 4 * words : 8 * words;
    if (load.line > 0 && bytesPerRow <= int64_t(lineBytes)) {
        const int64_t survivors = (int64_t(lineBytes) + g.capacity - 1) / lineBytes;
        if (rows > survivors) {
            const int64_t skipped = rows - survivors;
            source += uint64_t(skipped * g.rowBytes);
            dest = uint32_t((dest + uint64_t(skipped) * lineBytes) & g.alignMask);
            odd = (skipped & 1) != 0;
            rows = survivors;
        }
    }
    for (int64_t r = 0; r < rows; r++) {
        for (int64_t j = 0; j < words; j++) {
            putWord(tmem, rdram, source + uint64_t(8 * j), dest + uint32_t((g.split ? 4 : 8) * j), odd, g);
        }
        source += uint64_t(g.rowBytes);
        dest = (dest + lineBytes) & g.wrapMask;
        odd = !odd;
    }
}

inline void loadBlock(Memory& tmem, const Load& load, const uint8_t* rdram) {
    if (load.lrs < load.uls) return;
    const Geometry g = geometryOf(load);
    const int64_t words = ((load.lrs - load.uls) >> (4 - load.siz)) + 1;
    const uint64_t source = uint64_t(load.imageAddress) + uint64_t((int64_t(load.uls) << load.imageSiz) >> 1) +
                            uint64_t(g.rowBytes * load.ult);
    if (words <= 0) return;
    if (!insideGuest(source, source + uint64_t(8 * words))) return;

    const uint32_t lineBytes = uint32_t(load.line) * 8;
    uint32_t dest = (uint32_t(load.tmem) * 8) & g.alignMask;
    uint32_t accumulator = 0;
    bool odd = false;
    for (int64_t j = 0; j < words; j++) {
        putWord(tmem, rdram, source + uint64_t(8 * j), dest, odd, g);
        accumulator += uint32_t(load.lrt);
        while (accumulator >= 2048) {
            accumulator -= 2048;
            odd = !odd;
            dest += lineBytes;
        }
        dest = (dest + (g.split ? 4u : 8u)) & g.wrapMask;
    }
}

inline void loadTLUT(Memory& tmem, const Load& load, const uint8_t* rdram) {
    if (load.lrs < load.uls) return;
    const Geometry g = geometryOf(load);
    const int sl = load.uls >> 2, tl = load.ult >> 2, sh = load.lrs >> 2, th = load.lrt >> 2;
    const int64_t entries = sh - sl + 1;
    int64_t rows = th - tl + 1;
    uint64_t source = uint64_t(load.imageAddress) + uint64_t((int64_t(sl) << load.imageSiz) >> 1) + uint64_t(g.rowBytes * tl);
    if (entries <= 0 || rows <= 0) return;
    if (!insideGuest(source, source + uint64_t(g.rowBytes * (rows - 1)) + uint64_t(2 * entries))) return;

    const uint32_t pitch = 32u * uint32_t(load.line);
    uint32_t dest = (uint32_t(load.tmem) * 8) & g.alignMask;
    bool odd = false;
    const int64_t bytesPerRow = g.split ? 4 * entries : 8 * entries;
    if (load.line > 0 && bytesPerRow <= int64_t(pitch)) {
        const int64_t survivors = (int64_t(pitch) + g.capacity - 1) / pitch;
        if (rows > survivors) {
            const int64_t skipped = rows - survivors;
            source += uint64_t(skipped * g.rowBytes);
            dest = uint32_t((dest + uint64_t(skipped) * pitch) & g.alignMask);
            odd = (skipped & 1) != 0;
            rows = survivors;
        }
    }
    for (int64_t r = 0; r < rows; r++) {
        const uint32_t rowStart = dest;
        for (int64_t e = 0; e < entries; e++) {
            const uint8_t high = guestByte(rdram, source + uint64_t(2 * e));
            const uint8_t low = guestByte(rdram, source + uint64_t(2 * e) + 1);
            if (g.split) {
                for (uint32_t i = 0; i < 4; i++) {
                    const uint8_t value = (i & 1) ? low : high;
                    put(tmem, dest + i, value, odd, true, false);
                    put(tmem, dest + i, value, odd, true, true);
                }
                dest = (dest + 4) & g.wrapMask;
            } else {
                for (uint32_t i = 0; i < 8; i++) put(tmem, dest + i, (i & 1) ? low : high, odd, false, false);
                dest = (dest + 8) & g.wrapMask;
            }
        }
        dest = (rowStart + pitch) & g.wrapMask;
        source += uint64_t(g.rowBytes);
        odd = !odd;
    }
}

} // namespace tmem_model
