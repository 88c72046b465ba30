// How tile, block and palette loads fill TMEM. Guest bytes are read at address ^ 3. Odd rows have
// the two 32-bit halves of each 64-bit word swapped. A 32-bit RGBA tile is split: red and green
// of each texel go to the lower 2 KiB, blue and alpha to the same place in the upper 2 KiB.
#include "emulation/tmem_writes.hpp"

#include "common/guest_memory.hpp"

namespace Tessera {

namespace {

struct Layout {
    bool split;
    uint32_t capacity;  // bytes the destination wraps within
    uint32_t alignMask; // a load starts on a 64-bit word inside the capacity
    uint32_t wrapMask;
    uint32_t step;      // TMEM bytes per 64-bit source word
    uint64_t rowBytes;  // bytes per RDRAM image row
};

Layout layoutOf(const TileDescriptor& tile, const TextureImage& image) {
    Layout layout;
    layout.split = tile.fmt == 0 && tile.siz == 3;
    layout.capacity = layout.split ? 2048 : 4096;
    layout.alignMask = layout.split ? 0x7F8 : 0xFF8;
    layout.wrapMask = layout.capacity - 1;
    layout.step = layout.split ? 4 : 8;
    layout.rowBytes = (uint64_t(image.width) << (image.siz & 3)) >> 1;
    return layout;
}

inline uint8_t guestAt(const uint8_t* rdram, uint64_t address) { return rdram[address ^ 3]; }

void writeWord(uint8_t* tmem, const uint8_t* rdram, uint64_t source, uint32_t dest, uint32_t swap, bool split) {
    if (split) {
        // Source bytes 0, 1, 4, 5 stay low; 2, 3, 6, 7 go to the same places in the upper half.
        static constexpr uint32_t lowSources[4] = {0, 1, 4, 5};
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t low = ((dest + i) & 0x7FF) ^ swap;
            tmem[low] = guestAt(rdram, source + lowSources[i]);
            tmem[low | 0x800] = guestAt(rdram, source + lowSources[i] + 2);
        }
    } else {
        for (uint32_t i = 0; i < 8; i++) tmem[((dest + i) & 0xFFF) ^ swap] = guestAt(rdram, source + i);
    }
}

// Rows that later rows of the same load would overwrite are skipped: at most as many rows as fit
// the capacity at the line pitch survive.
struct Rows {
    uint64_t source;
    uint32_t dest;
    uint32_t swap;
    int64_t count;
};

Rows skipCoveredRows(Rows rows, const Layout& layout, uint32_t pitch, uint64_t bytesPerRow) {
    if (pitch == 0 || bytesPerRow > pitch) return rows;
    const int64_t survivors = (int64_t(pitch) + layout.capacity - 1) / pitch;
    if (rows.count <= survivors) return rows;
    const int64_t skipped = rows.count - survivors;
    rows.source += uint64_t(skipped) * layout.rowBytes;
    rows.dest = uint32_t((uint64_t(rows.dest) + uint64_t(skipped) * pitch) & layout.alignMask);
    rows.swap = (skipped & 1) ? 4 : 0;
    rows.count = survivors;
    return rows;
}

bool insideGuest(const LoadSource& source) { return source.end <= RDRAMWindowSize; }

// The corner and extent of a tile or palette load in the image.
struct Extent {
    uint64_t start;
    int64_t columns; // texels sh - sl
    int64_t rows;
};

Extent loadExtent(const TileDescriptor& tile, const TextureImage& image) {
    const int32_t sl = tile.uls >> 2, tl = tile.ult >> 2, sh = tile.lrs >> 2, th = tile.lrt >> 2;
    const uint64_t rowBytes = (uint64_t(image.width) << (image.siz & 3)) >> 1;
    const uint64_t start = uint64_t(image.address) + ((uint64_t(sl) << (image.siz & 3)) >> 1) + rowBytes * uint64_t(tl);
    return Extent{start, int64_t(sh) - sl, int64_t(th) - tl + 1};
}

} // namespace

LoadSource tileLoadSource(const TileDescriptor& tile, const TextureImage& image) {
    const Extent extent = loadExtent(tile, image);
    if (tile.lrs < tile.uls || extent.rows <= 0) return LoadSource{extent.start, extent.start};
    const uint64_t rowBytes = (uint64_t(image.width) << (image.siz & 3)) >> 1;
    const int64_t words = (extent.columns >> (4 - (tile.siz & 3))) + 1;
    return LoadSource{extent.start, extent.start + rowBytes * uint64_t(extent.rows - 1) + 8 * uint64_t(words)};
}

LoadSource blockLoadSource(const TileDescriptor& tile, const TextureImage& image) {
    const uint64_t rowBytes = (uint64_t(image.width) << (image.siz & 3)) >> 1;
    const uint64_t start = uint64_t(image.address) + ((uint64_t(tile.uls) << (image.siz & 3)) >> 1) + rowBytes * tile.ult;
    if (tile.lrs < tile.uls) return LoadSource{start, start};
    const int64_t words = ((int64_t(tile.lrs) - tile.uls) >> (4 - (tile.siz & 3))) + 1;
    return LoadSource{start, start + 8 * uint64_t(words)};
}

LoadSource tlutLoadSource(const TileDescriptor& tile, const TextureImage& image) {
    const Extent extent = loadExtent(tile, image);
    if (tile.lrs < tile.uls || extent.rows <= 0) return LoadSource{extent.start, extent.start};
    const uint64_t rowBytes = (uint64_t(image.width) << (image.siz & 3)) >> 1;
    return LoadSource{extent.start, extent.start + rowBytes * uint64_t(extent.rows - 1) + 2 * uint64_t(extent.columns + 1)};
}

bool writeTileLoad(uint8_t* tmem, const TileDescriptor& tile, const TextureImage& image, const uint8_t* rdram) {
    const LoadSource source = tileLoadSource(tile, image);
    if (!insideGuest(source)) return false;
    if (source.start == source.end) return true;
    const Layout layout = layoutOf(tile, image);
    const Extent extent = loadExtent(tile, image);
    const uint32_t words = uint32_t((extent.columns >> (4 - (tile.siz & 3))) + 1);
    const uint32_t lineBytes = uint32_t(tile.line) * 8;
    Rows rows{source.start, (uint32_t(tile.tmem) * 8) & layout.alignMask, 0, extent.rows};
    rows = skipCoveredRows(rows, layout, lineBytes, uint64_t(words) * layout.step);
    for (int64_t r = 0; r < rows.count; r++) {
        for (uint32_t j = 0; j < words; j++) {
            writeWord(tmem, rdram, rows.source + uint64_t(j) * 8, rows.dest + j * layout.step, rows.swap, layout.split);
        }
        rows.source += layout.rowBytes;
        rows.dest = (rows.dest + lineBytes) & layout.wrapMask;
        rows.swap ^= 4;
    }
    return true;
}

bool writeBlockLoad(uint8_t* tmem, const TileDescriptor& tile, const TextureImage& image, const uint8_t* rdram) {
    const LoadSource source = blockLoadSource(tile, image);
    if (!insideGuest(source)) return false;
    const Layout layout = layoutOf(tile, image);
    const uint64_t words = (source.end - source.start) / 8;
    const uint32_t lineBytes = uint32_t(tile.line) * 8;
    const uint32_t dxt = tile.lrt;
    uint32_t dest = (uint32_t(tile.tmem) * 8) & layout.alignMask;
    uint32_t swap = 0;
    uint32_t accumulator = 0;
    for (uint64_t j = 0; j < words; j++) {
        writeWord(tmem, rdram, source.start + j * 8, dest, swap, layout.split);
        // Each time the step passes a whole row, the next word starts the following TMEM line.
        accumulator += dxt;
        while (accumulator >= 2048) {
            accumulator -= 2048;
            swap ^= 4;
            dest += lineBytes;
        }
        dest = (dest + layout.step) & layout.wrapMask;
    }
    return true;
}

bool writeTLUTLoad(uint8_t* tmem, const TileDescriptor& tile, const TextureImage& image, const uint8_t* rdram) {
    const LoadSource source = tlutLoadSource(tile, image);
    if (!insideGuest(source)) return false;
    if (source.start == source.end) return true;
    const Layout layout = layoutOf(tile, image);
    const Extent extent = loadExtent(tile, image);
    const uint32_t entries = uint32_t(extent.columns + 1);
    const uint32_t pitch = 32 * uint32_t(tile.line);
    Rows rows{source.start, (uint32_t(tile.tmem) * 8) & layout.alignMask, 0, extent.rows};
    rows = skipCoveredRows(rows, layout, pitch, uint64_t(entries) * layout.step);
    for (int64_t r = 0; r < rows.count; r++) {
        uint32_t dest = rows.dest;
        for (uint32_t e = 0; e < entries; e++) {
            // Each 16-bit entry four times: one 64-bit word, or four bytes in each half.
            const uint8_t high = guestAt(rdram, rows.source + uint64_t(e) * 2);
            const uint8_t low = guestAt(rdram, rows.source + uint64_t(e) * 2 + 1);
            if (layout.split) {
                for (uint32_t i = 0; i < 4; i++) {
                    const uint32_t at = ((dest + i) & 0x7FF) ^ rows.swap;
                    tmem[at] = tmem[at | 0x800] = (i & 1) ? low : high;
                }
            } else {
                for (uint32_t i = 0; i < 8; i++) tmem[((dest + i) & 0xFFF) ^ rows.swap] = (i & 1) ? low : high;
            }
            dest = (dest + layout.step) & layout.wrapMask;
        }
        rows.dest = (rows.dest + pitch) & layout.wrapMask;
        rows.source += layout.rowBytes;
        rows.swap ^= 4;
    }
    return true;
}

} // namespace Tessera
