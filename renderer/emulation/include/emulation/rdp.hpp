// The emulated rasteriser state kept while display lists run. This holds what the interpreter and
// the RSP use of it: images, the other mode, the raw command lengths and the carry-over of a
// command split across two RDP lists.
#pragma once
#include <cstdint>

#include "common/draw_call.hpp"

namespace Tessera {

class EmulationState;
struct GBI;

struct TextureImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
};

struct ColorImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
    uint8_t changed = 0;
};

struct DepthImage {
    uint32_t address = 0;
    uint8_t changed = 0;
};

class RDP {
public:
    // The longest RDP command: a shaded, textured, depth-buffered triangle.
    static constexpr uint32_t MaxCommandWords = 22;

    explicit RDP(EmulationState* state);

    // rdp_images.cpp
    void setGBI();
    void reset();
    void resetExtended();
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setOtherMode(uint32_t high, uint32_t low);
    // A coordinate moved by the colour-image width times origin / 256; origins of 2048 or more
    // leave it unchanged.
    int32_t applyOrigin(int32_t coordinate, uint16_t origin) const;

    EmulationState* state;
    TextureImage textureImage;
    ColorImage colorImage;
    DepthImage depthImage;
    OtherMode otherMode;
    // 64-bit words of each RDP command id; looked up with id & 0x3F.
    uint8_t commandWordCounts[256];
    const GBI* rdpGBI = nullptr;
    uint32_t carriedBytes = 0;
    uint32_t remainingBytes = 0;
    alignas(8) uint8_t carryBuffer[MaxCommandWords * 8] = {};

private:
    uint32_t maskImageAddress(uint32_t address) const;
};

} // namespace Tessera
