// The framebuffer records that the display-list emulation and the framebuffer side share: one
// N64 framebuffer's bookkeeping, the rectangle of it that a texture load reads, a TMEM range
// filled from a framebuffer, and the answer to which tile copy covers a tile's TMEM range.
// The GPU storage of a framebuffer belongs to the framebuffer side and is kept alongside.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "common/fixed_point_rect.hpp"

namespace Tessera {

// The rectangle of a framebuffer that a load reads, in framebuffer pixels (right and bottom
// exclusive). Hashed as its raw bytes, so the two padding bytes stay zero.
struct FramebufferTile {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t zero[2] = {0, 0};
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;
    friend bool operator==(const FramebufferTile&, const FramebufferTile&) = default;
};
static_assert(sizeof(FramebufferTile) == 32);

struct Framebuffer {
    uint32_t addressStart = 0;
    uint32_t addressEnd = 0; // addressStart + imageRowBytes(width) x height
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxHeight = 0;
    uint32_t loadedRows = 0;
    FixedPointRect drawnRect;   // union of what pairs drew since the last write-type reset, in target pixels
    uint8_t fmt = 0;            // colour format of the last draw; 5 when drawn as a depth image
    uint32_t lastWriteType = 0; // 0 none, 1 colour, 2 depth
    uint64_t lastWriteTimestamp = 0;
    uint32_t ramChangedBytes = 0;
    uint32_t maxDrawnBytes = 0;
    uint64_t ramHash = 0;
    uint32_t ditherPatternCounts[4] = {};
    std::unordered_map<uint64_t, uint64_t> tileCopyCache; // hash of a framebuffer tile -> tile-copy id
    uint64_t tileCopyCacheGeneration = 0;
    uint64_t tileCopyCacheTimestamp = 0;
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    bool displayed = false;

    uint32_t imageRowBytes(uint32_t imageWidth) const { return (imageWidth << siz) / 2; }
    void clearChangeFlags() { widthChanged = sizChanged = overwritten = false; }
    void addDrawCounts(const uint32_t counts[4]) {
        for (int i = 0; i < 4; i++) ditherPatternCounts[i] += counts[i];
    }
    void resetWriteType() {
        lastWriteType = 0;
        drawnRect.reset();
    }
    bool isLastWriteDifferent(uint32_t writeType) const { return lastWriteType != 0 && lastWriteType != writeType; }
};

// A TMEM range that a load filled from a framebuffer (64-bit word addresses, end exclusive;
// the upper half of a split load is stored 256 words higher).
struct RegionTMEM {
    uint32_t startTMEM = 0;
    uint32_t endTMEM = 0;
    FramebufferTile tile;
    uint64_t tileCopyId = 0; // 0: none
    bool fromFramebufferArea = false;
};

// Which tile copy, if any, covers the TMEM range a tile samples; tileCopyId 0 and width 0 when
// none does.
struct TMEMTileCopy {
    uint64_t tileCopyId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t lineWidth = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    bool reinterpret = false;
    bool fromFramebufferArea = false;
};

} // namespace Tessera
