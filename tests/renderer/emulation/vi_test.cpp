// What the output stages derive from the VI registers, and the VI history's frame rate.
#include <gtest/gtest.h>

#include "emulation/vi.hpp"

namespace vi_test {
namespace {

using Tessera::VI;

// An NTSC 320 x 240 16-bit mode as games program it.
VI ntsc320() {
    VI vi;
    vi.status = 0x0000320E; // 16-bit colour, gamma, no serrate
    // 0x280 is 640 bytes, one row of 320 16-bit pixels, so the image that fbAddress() has to find
    // starts at 0x100000.
    vi.origin = 0x00100280;
    vi.width = 320;
    vi.verticalSync = 0x20D;
    vi.horizontalSync = 0xC15;
    vi.leap = 0x0C150C15;
    vi.horizontalVideo = 0x006C02EC; // 108 to 748: 640 pixels
    vi.verticalVideo = 0x002501FF;   // 37 to 511: 474 half-lines
    vi.verticalBurst = 0x000E0204;
    vi.xScale = 0x00000200; // 0.5
    vi.yScale = 0x00000400; // 1.0
    return vi;
}

// Width: 640 pixels at a scale of 0.5 give 320. Height: 474 half-lines are 237 lines, which stay
// 237 at a scale of 1.0 and go up to 240, the next multiple of four.
TEST(VI, NTSCModeGivesThreeHundredTwentyByTwoHundredForty) {
    const VI vi = ntsc320();
    EXPECT_EQ(vi.resolution(), (Tessera::VIResolution{320, 240}));
    EXPECT_TRUE(vi.isVisible());
    EXPECT_EQ(vi.fbSiz(), 2u);
    EXPECT_EQ(vi.fbAddress(), 0x00100000u);
    EXPECT_FLOAT_EQ(vi.gamma(), 0.45454544f);
    EXPECT_FLOAT_EQ(vi.inverseXScale(), 2.0f);
    EXPECT_FLOAT_EQ(vi.inverseYScale(), 1.0f);
}

// A row is the width times the pixel size that the low status bits select: 320 x 2 = 640 (0x280)
// bytes for 0x2 and 320 x 4 = 1280 (0x500) for 0x3. Status bit 0x40 is serrate, which doubles the
// step while currentLine is odd.
TEST(VI, ImageAddressStepsBackOneRow) {
    struct Case {
        uint32_t status, origin, currentLine;
        uint32_t expected;
    };
    // Origin 0x200 is 512 bytes, less than the 640-byte row. Subtracting would wrap the unsigned
    // address, so the origin itself is expected back.
    const Case cases[] = {
        {0x2, 0x100280, 0, 0x100000},            // 16-bit: one 640-byte row
        {0x42, 0x100280, 1, 0x100280 - 1280},    // serrate, odd field: two rows
        {0x42, 0x100280, 0, 0x100000},           // serrate, even field
        {0x3, 0x100500, 0, 0x100000},            // 32-bit: 1280 bytes
        {0x2, 0x200, 0, 0x200},                  // less than a row in: unchanged
        {0x1, 0x100280, 0, 0x100280},            // no colour bit 1: the origin
    };
    for (const Case& c : cases) {
        VI vi;
        vi.status = c.status;
        vi.origin = c.origin;
        vi.width = 320;
        vi.currentLine = c.currentLine;
        EXPECT_EQ(vi.fbAddress(), c.expected) << std::hex << c.status << " " << c.origin;
    }
}

TEST(VI, ResolutionCases) {
    struct Case {
        const char* name;
        uint32_t status, width, horizontalVideo, verticalVideo, xScale, yScale;
        Tessera::VIResolution expected;
    };
    // The first and fourth cases have the same span length and scales and differ in width: 640
    // gives 474 lines, rounded up to 476, while 320 gives 237, rounded up to 240. With an x scale
    // of 1.0 and a width of 320, the 640-pixel span still comes out as 320. A zero scale, a zero
    // width or an empty or reversed line range makes both sides zero, not just the one it affects.
    const Case cases[] = {
        {"serrate halves a wide image", 0x42, 640, 640, 0x002501FF, 512, 1024, {320, 476}},
        {"rounded to four lines", 0x2, 320, 0x006C02EC, 474, 0x400, 0x400, {320, 240}},
        {"interlaced 640 x 480", 0x42, 640, 0x006C02EC, 0x002501FF, 0x400, 0x800, {640, 476}},
        {"serrate without the wide image", 0x42, 320, 0x006C02EC, 0x002501FF, 0x200, 0x400, {320, 240}},
        {"zero x scale", 0x2, 320, 0x006C02EC, 0x002501FF, 0, 0x400, {0, 0}},
        {"zero y scale", 0x2, 320, 0x006C02EC, 0x002501FF, 0x200, 0, {0, 0}},
        {"zero width", 0x2, 0, 0x006C02EC, 0x002501FF, 0x200, 0x400, {0, 0}},
        {"no lines", 0x2, 320, 0x006C02EC, 0x00250025, 0x200, 0x400, {0, 0}},
        {"lines ending before they start", 0x2, 320, 0x006C02EC, 0x01FF0025, 0x200, 0x400, {0, 0}},
    };
    for (const Case& c : cases) {
        VI vi;
        vi.status = c.status;
        vi.width = c.width;
        vi.horizontalVideo = c.horizontalVideo;
        vi.verticalVideo = c.verticalVideo;
        vi.xScale = c.xScale;
        vi.yScale = c.yScale;
        EXPECT_EQ(vi.resolution(), c.expected) << c.name;
    }
}

TEST(VI, VisibilityLayoutAndScales) {
    VI vi = ntsc320();
    VI blank = vi;
    // This is the mode's 0x320E with its colour bits cleared. The origin and both video ranges are
    // still set, so the status alone hides the image.
    blank.status = 0x320C;
    EXPECT_FALSE(blank.isVisible());
    VI noStart = vi;
    // The upper half holds the start of the horizontal span. A start of 0 means not visible, even
    // with the end still at 748.
    noStart.horizontalVideo = 0x000002EC;
    EXPECT_FALSE(noStart.isVisible());
    VI moved = vi;
    // Neither a new origin nor the scale's top bits make a new layout, but differs() must still
    // report the VI as changed.
    moved.origin += 0x1000;
    moved.xScale |= 0xF0000000; // outside the compared bits
    EXPECT_TRUE(moved.sameLayout(vi));
    EXPECT_TRUE(moved.differs(vi));
    EXPECT_FALSE(vi.differs(ntsc320()));
    moved.yScale = 0x100;
    EXPECT_FALSE(moved.sameLayout(vi));
    VI offset = vi;
    // The upper half of the scale register is the offset, in the same 1/1024 units as the scale:
    // 0x200 / 0x400 = 0.5.
    offset.xScale = 0x02000200;
    EXPECT_FLOAT_EQ(offset.xOffset(), 0.5f);
    VI zero = vi;
    // The inverse of a zero scale is defined as 0, so callers get no infinity from the division.
    zero.xScale = zero.yScale = 0;
    EXPECT_EQ(zero.inverseXScale(), 0.0f);
    EXPECT_EQ(zero.inverseYScale(), 0.0f);
    VI linear = vi;
    // Bit 0x8 is the gamma switch; without it the exponent is 1.0, which leaves colours as they
    // are.
    linear.status &= ~0x8u;
    EXPECT_EQ(linear.gamma(), 1.0f);
    EXPECT_EQ(VI::unitRegion().width, 1.0f);
}

TEST(VI, OutputViewportFitsAndCentresTheImage) {
    const float scale[2] = {1.0f, 1.0f};
    struct Case {
        uint32_t width, height;
        kiln::RenderViewport viewport;
        kiln::RenderRect scissor;
    };
    // The smaller of the two ratios decides the size. For 1280 x 720 they are 4 and 3, so 320 x
    // 240 becomes 960 x 720 with (1280 - 960) / 2 = 160 left on each side. The scissor holds edges
    // rather than sizes, hence 160 + 960 = 1120.
    const Case cases[] = {
        {1280, 720, {160.0f, 0.0f, 960.0f, 720.0f, 0.0f, 1.0f}, {160, 0, 1120, 720}},  // pillar-boxed
        {640, 960, {0.0f, 240.0f, 640.0f, 480.0f, 0.0f, 1.0f}, {0, 240, 640, 720}},    // letter-boxed
        {320, 240, {0.0f, 0.0f, 320.0f, 240.0f, 0.0f, 1.0f}, {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        const Tessera::VIOutput out = VI::outputViewport(c.width, c.height, ntsc320(), scale, 1, true);
        EXPECT_FLOAT_EQ(out.viewport.x, c.viewport.x) << c.width;
        EXPECT_FLOAT_EQ(out.viewport.y, c.viewport.y) << c.width;
        EXPECT_FLOAT_EQ(out.viewport.width, c.viewport.width) << c.width;
        EXPECT_FLOAT_EQ(out.viewport.height, c.viewport.height) << c.width;
        EXPECT_EQ(out.viewport.maxDepth, 1.0f);
        EXPECT_EQ(out.scissor.left, c.scissor.left);
        EXPECT_EQ(out.scissor.top, c.scissor.top);
        EXPECT_EQ(out.scissor.right, c.scissor.right);
        EXPECT_EQ(out.scissor.bottom, c.scissor.bottom);
    }
    // Without the VI resolution the image is taken as 320 x 240, scaled and downsampled.
    const float doubled[2] = {4.0f, 2.0f};
    // 320 x 4 / 2 = 640 and 240 x 2 / 2 = 240. The ratios to 1920 x 1080 are 3 and 4.5, so the
    // image is 1920 x 720 and starts at (1080 - 720) / 2 = 180.
    const Tessera::VIOutput wide = VI::outputViewport(1920, 1080, VI(), doubled, 2, false);
    EXPECT_FLOAT_EQ(wide.viewport.width, 1920.0f);
    EXPECT_FLOAT_EQ(wide.viewport.height, 720.0f);
    EXPECT_FLOAT_EQ(wide.viewport.y, 180.0f);
    // A VI with no derivable size gives an empty viewport.
    VI zero = ntsc320();
    zero.yScale = 0;
    const Tessera::VIOutput empty = VI::outputViewport(1280, 720, zero, scale, 1, true);
    EXPECT_EQ(empty.viewport.width, 0.0f);
    EXPECT_EQ(empty.viewport.height, 0.0f);
    EXPECT_EQ(empty.scissor.right, 0);
}

TEST(VIHistory, FrameRateNeedsThreeEqualSamples) {
    struct Case {
        uint32_t samples[3];
        uint32_t rate;
    };
    // The rate is 60 divided by the sample, rounded down: 60 / 7 gives 8. A sample of 0 gives 0
    // instead of a division by zero, and one sample that differs also gives 0.
    const Case cases[] = {{{2, 2, 2}, 30}, {{2, 2, 3}, 0}, {{1, 1, 1}, 60}, {{3, 3, 3}, 20}, {{0, 0, 0}, 0}, {{7, 7, 7}, 8}};
    for (const Case& c : cases) {
        Tessera::VIHistory history;
        for (uint32_t sample : c.samples) history.pushFrameCount(sample);
        EXPECT_EQ(history.gameFrameRate(), c.rate) << c.samples[0] << c.samples[1] << c.samples[2];
    }
    Tessera::VIHistory history;
    EXPECT_EQ(history.gameFrameRate(), 0u);
    // current() must follow the newest push even after the index has wrapped.
    for (int32_t k = 0; k < 4; k++) {
        VI vi;
        vi.width = uint32_t(100 + k);
        history.push(vi, k);
        EXPECT_EQ(history.current().value, k);
        EXPECT_EQ(history.current().vi.width, uint32_t(100 + k));
    }
    // Four pushes leave the index at 1 rather than 4, because the entries are a ring whose oldest
    // slot is written again.
    EXPECT_EQ(history.entryIndex, 1u);
}

} // namespace
} // namespace vi_test
