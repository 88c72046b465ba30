// The video interface: copies of the 14 VI registers and what the output stages derive from
// them (the shown image, its pixel size, the native resolution, scales, gamma and the fit into a
// window), and a short history of snapshots from which the game's frame rate is estimated.
#pragma once
#include <cstdint>

#include "kiln/render_types.hpp"

namespace kiln {
class RenderSwapChain;
}

namespace Tessera {

struct VIResolution {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const VIResolution&, const VIResolution&) = default;
};

struct VIRegion {
    float x, y, width, height;
};

struct VIOutput {
    kiln::RenderViewport viewport;
    kiln::RenderRect scissor;
};

struct VI {
    // The registers in hardware order.
    uint32_t status = 0;       // bits 0-1 colour type, bit 3 gamma, bit 6 serrate
    uint32_t origin = 0;       // RDRAM address of the shown image
    uint32_t width = 0;        // image width in pixels
    uint32_t interruptLine = 0;
    uint32_t currentLine = 0;  // bit 0: the field being shown
    uint32_t burst = 0;
    uint32_t verticalSync = 0;
    uint32_t horizontalSync = 0;
    uint32_t leap = 0;
    uint32_t horizontalVideo = 0; // bits 16-25 start, 0-9 end
    uint32_t verticalVideo = 0;   // bits 16-25 start, 0-9 end
    uint32_t verticalBurst = 0;
    uint32_t xScale = 0; // bits 0-11 scale (u2.10), bits 16-27 offset
    uint32_t yScale = 0;

    static VIRegion unitRegion() { return VIRegion{0.0f, 0.0f, 1.0f, 1.0f}; }
    static VIRegion unitRegionAlt() { return VIRegion{0.0f, 0.0f, 1.0f, 1.0f}; }

    uint32_t colorType() const { return status & 3; }
    float gamma() const;
    bool sameLayout(const VI& other) const;
    bool isVisible() const;
    bool differs(const VI& other) const;
    uint32_t fbSiz() const;
    uint32_t fbAddress() const;
    // The native output size; (0, 0) when it cannot be derived.
    VIResolution resolution() const;
    // 1024 / scale; 0 for a zero scale.
    float inverseXScale() const;
    float inverseYScale() const;
    float xOffset() const;
    float yOffset() const;

    // Fits the image into a target of width x height keeping its aspect, centred.
    static VIOutput outputViewport(uint32_t targetWidth, uint32_t targetHeight, const VI& vi, const float resolutionScale[2],
                                   uint32_t downsampleFactor, bool useVIResolution);
    static VIOutput outputViewport(const kiln::RenderSwapChain& target, const VI& vi, const float resolutionScale[2],
                                   uint32_t downsampleFactor, bool useVIResolution);

    friend bool operator==(const VI&, const VI&) = default;
};
static_assert(sizeof(VI) == 14 * 4);

class VIHistory {
public:
    struct Entry {
        VI vi;
        int32_t value = 0; // the width the caller computed for the snapshot
    };

    void push(const VI& vi, int32_t value);
    const Entry& current() const { return entries[entryIndex]; }
    void pushFrameCount(uint32_t count);
    // 60 / the sample count when all three samples are equal and not 0, else 0.
    uint32_t gameFrameRate() const;

    Entry entries[3] = {};
    uint32_t frameCounts[3] = {};
    uint32_t entryIndex = 0;
    uint32_t sampleIndex = 0;
};

} // namespace Tessera
