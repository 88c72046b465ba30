// VI register derivations, the output fit and the VI history.
#include "emulation/vi.hpp"

#include <cmath>

#include "kiln/render_interface.hpp"

namespace Tessera {

namespace {
// Both video registers pack two ten-bit positions: the start in bits 16-25 and the end in bits
// 0-9. For example, 0x006C02EC starts at 108 and ends at 748, a region of 640.
uint32_t startOf(uint32_t video) { return (video >> 16) & 0x3FF; }
uint32_t endOf(uint32_t video) { return video & 0x3FF; }
// The step is fixed point with ten fraction bits, so 1024 means one source pixel per output step
// and 512 means half a pixel.
uint32_t scaleOf(uint32_t scale) { return scale & 0xFFF; }
uint32_t offsetOf(uint32_t scale) { return (scale >> 16) & 0xFFF; }
} // namespace

float VI::gamma() const { return (status & 0x8) ? 0.45454544f : 1.0f; }

bool VI::sameLayout(const VI& other) const {
    // The masks keep just the bits that the start, end, scale and offset helpers read, so stray
    // register bits don't count as a change. Origin and status are left out: swapping between
    // buffers keeps the layout.
    return width == other.width && (horizontalVideo & 0x03FF03FF) == (other.horizontalVideo & 0x03FF03FF) &&
           (verticalVideo & 0x03FF03FF) == (other.verticalVideo & 0x03FF03FF) &&
           (xScale & 0x0FFF0FFF) == (other.xScale & 0x0FFF0FFF) && (yScale & 0x0FFF0FFF) == (other.yScale & 0x0FFF0FFF);
}

bool VI::isVisible() const { return startOf(horizontalVideo) != 0 && colorType() != 0; }

bool VI::differs(const VI& other) const { return !(*this == other); }

uint32_t VI::fbSiz() const {
    const uint32_t type = colorType();
    return (type == 2 || type == 3) ? type : 0;
}

// With status bit 1 set, the origin is taken to lie one row into the image, so the result steps
// back by a row: 640 bytes for width 320 and type 2.
uint32_t VI::fbAddress() const {
    if ((status & 0x2) == 0) return origin;
    uint32_t row = width << (colorType() - 1);
    // On odd lines of an interlaced picture the step back is two rows.
    if ((status & 0x40) && (currentLine & 1)) row <<= 1;
    // An origin smaller than the step is returned as it is, since the unsigned subtraction would
    // wrap.
    return origin >= row ? origin - row : origin;
}

VIResolution VI::resolution() const {
    // A zero scale has no derivable size.
    if (scaleOf(xScale) == 0 || scaleOf(yScale) == 0 || width == 0) return VIResolution();
    uint32_t w = width;
    const float horizontalRegion = float(int32_t(endOf(horizontalVideo)) - int32_t(startOf(horizontalVideo)));
    // Interlaced output may use a doubled width to skip rows. Width 640 over a region of 640 at
    // scale 512 shows 320 pixels; 640 / 1.875 is about 341, which is more, so the width is halved.
    // The height below then doubles through w / width.
    if ((status & 0x40) && float(w) / 1.875f > horizontalRegion / (1024.0f / float(scaleOf(xScale)))) w >>= 1;
    if (w == 0) return VIResolution();
    const float verticalRegion = float(int32_t(endOf(verticalVideo)) - int32_t(startOf(verticalVideo)));
    const long h = std::lroundf(verticalRegion / (2.0f * (1024.0f / float(scaleOf(yScale))) * (float(w) / float(width))));
    // A vertical region that ends before it starts has no size either.
    if (h <= 0) return VIResolution();
    // Adds 2 and rounds to a multiple of 4: a region of 474 at scale 1024 gives h = 237, then 239
    // / 4 rounds to 60, so 240.
    return VIResolution{w, uint32_t(4 * std::lroundf(float(h + 2) * 0.25f))};
}

float VI::inverseXScale() const { return scaleOf(xScale) == 0 ? 0.0f : 1024.0f / float(scaleOf(xScale)); }
float VI::inverseYScale() const { return scaleOf(yScale) == 0 ? 0.0f : 1024.0f / float(scaleOf(yScale)); }
float VI::xOffset() const { return float(offsetOf(xScale)) / 1024.0f; }
float VI::yOffset() const { return float(offsetOf(yScale)) / 1024.0f; }

VIOutput VI::outputViewport(uint32_t targetWidth, uint32_t targetHeight, const VI& vi, const float resolutionScale[2],
                            uint32_t downsampleFactor, bool useVIResolution) {
    VIOutput output;
    output.viewport = kiln::RenderViewport{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    float resX = 320.0f, resY = 240.0f;
    if (useVIResolution) {
        const VIResolution resolution = vi.resolution();
        resX = float(resolution.width);
        resY = float(resolution.height);
    }
    const float factor = float(downsampleFactor == 0 ? 1 : downsampleFactor);
    const float imgX = resX * resolutionScale[0] / factor;
    const float imgY = resY * resolutionScale[1] / factor;
    // Nothing to fit: an empty viewport and scissor.
    if (!(imgX > 0.0f) || !(imgY > 0.0f) || !std::isfinite(imgX) || !std::isfinite(imgY)) return output;

    const float W = float(targetWidth), H = float(targetHeight);
    // Takes the smaller of the two ratios so the whole image fits, centred. 320x240 in 1920x1080
    // gives g = 4.5, spanning x 240 to 1680. A factor common to both axes cancels out here.
    const float g = (imgX / imgY < W / H) ? H / imgY : W / imgX;
    auto toWindowX = [&](float x) { return (x - imgX / 2.0f) * g + W / 2.0f; };
    auto toWindowY = [&](float y) { return (y - imgY / 2.0f) * g + H / 2.0f; };

    const VIRegion region = unitRegion();
    const float left = toWindowX(region.x * imgX), top = toWindowY(region.y * imgY);
    const float right = toWindowX((region.x + region.width) * imgX), bottom = toWindowY((region.y + region.height) * imgY);
    output.viewport = kiln::RenderViewport{left, top, right - left, bottom - top, 0.0f, 1.0f};

    const VIRegion alt = unitRegionAlt();
    // The scissor holds edges rather than sizes, rounded to whole pixels, while the viewport keeps
    // its fractions.
    output.scissor = kiln::RenderRect{int32_t(std::lroundf(toWindowX(alt.x * imgX))), int32_t(std::lroundf(toWindowY(alt.y * imgY))),
                                      int32_t(std::lroundf(toWindowX((alt.x + alt.width) * imgX))),
                                      int32_t(std::lroundf(toWindowY((alt.y + alt.height) * imgY)))};
    return output;
}

VIOutput VI::outputViewport(const kiln::RenderSwapChain& target, const VI& vi, const float resolutionScale[2],
                            uint32_t downsampleFactor, bool useVIResolution) {
    return outputViewport(target.getWidth(), target.getHeight(), vi, resolutionScale, downsampleFactor, useVIResolution);
}

void VIHistory::push(const VI& vi, int32_t value) {
    // Advances before writing, so entryIndex stays on the newest entry and a fourth push replaces
    // the oldest.
    entryIndex = (entryIndex + 1) % 3;
    entries[entryIndex] = Entry{vi, value};
}

void VIHistory::pushFrameCount(uint32_t count) {
    sampleIndex = (sampleIndex + 1) % 3;
    frameCounts[sampleIndex] = count;
}

uint32_t VIHistory::gameFrameRate() const {
    // Reports a rate only when all three samples agree and are nonzero; 0 means unknown. A steady
    // count of 2 gives 30, and 3 gives 20.
    if (frameCounts[0] == 0 || frameCounts[0] != frameCounts[1] || frameCounts[1] != frameCounts[2]) return 0;
    return 60 / frameCounts[0];
}

} // namespace Tessera
