// Fill and texture rectangles and RDP triangles: their rectangles after rounding, alignment and
// the scissor fix, the texture coordinates of their corners, the pair's draw areas and the
// texture-coordinate bounds of their tiles.
#include <gtest/gtest.h>

#include "draw_bench.hpp"

namespace rdp_rectangles_test {
namespace {

using harness::DrawBench;
using Tessera::FixedPointRect;

// Sends fill rectangles, texture rectangles and triangles through the RDP on a fresh DrawBench and
// checks what is recorded for them. Modes, scissor, combiner and alignment are set before the
// drawing call, because the recorded rectangle, corner coordinates, draw areas and tile bounds
// depend on them. Vertex data, areas and bounds are read straight from the workload, while the
// tests flush before they list finished draw calls. Rectangle and scissor coordinates are in
// quarter pixels, so 1280 x 960 is 320 x 240 pixels; triangle vertices are in pixels.
constexpr uint32_t OneCycle = 0, Copy = 2u << 20, Fill = 3u << 20;
// The value 1 in the field at bit 5 of the combine command's first word, where it selects texel 0
// as a colour input. The tile bounds test sets it so that its rectangle reads a tile.
constexpr uint32_t Texel0InCycle1 = 1u << 5;

// The rectangle of the last draw call, once it is closed.
FixedPointRect lastRect(DrawBench& bench) {
    // The last rectangle may still sit in the open draw call, so it has to be closed before the
    // list is read.
    bench.state.flush();
    const auto calls = bench.drawCalls();
    return calls.empty() ? FixedPointRect() : calls.back().rect;
}

TEST(RDPRectangles, AFillRectangleWithInvertedCornersDrawsNothing) {
    DrawBench bench;
    // The first has its right edge left of its left edge (20 < 40), the second its bottom above
    // its top, so each is rejected on one axis alone.
    bench.rdp().fillRect(40, 40, 20, 60);
    bench.rdp().fillRect(40, 40, 60, 20);
    EXPECT_EQ(bench.workload().fbPairCount, 0u);
    EXPECT_TRUE(bench.workload().drawData.rectPositions.empty());
    // Still 1, so a rejected rectangle does not use up the colour image's pending change.
    EXPECT_EQ(bench.rdp().colorImage.changed, 1);
}

// In fill and copy modes the upper-left corner drops to a multiple of 4 and the lower-right one
// gets both fraction bits set: 5, 7 becomes 4, 4 and 100 becomes 100 | 3 = 103. One-cycle mode
// leaves the fractions alone.
TEST(RDPRectangles, CopyAndFillModesCoverWholePixels) {
    struct Case {
        const char* name;
        uint32_t cycle;
        FixedPointRect input, expected;
    };
    const Case cases[] = {
        {"fill", Fill, {0, 0, 1276, 956}, {0, 0, 1279, 959}},
        {"fill from a fraction", Fill, {5, 7, 100, 100}, {4, 4, 103, 103}},
        {"copy", Copy, {6, 2, 40, 40}, {4, 0, 43, 43}},
        {"one cycle keeps the quarters", OneCycle, {5, 7, 101, 102}, {5, 7, 101, 102}},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        // With the option on, a right edge of 1276 could be pulled out to the scissor's 1280,
        // which would hide the rounding under test.
        bench.enhancementConfig.fixRectLR = false;
        bench.rdp().setOtherMode(c.cycle, 0);
        bench.rdp().fillRect(c.input.ulx, c.input.uly, c.input.lrx, c.input.lry);
        EXPECT_EQ(lastRect(bench), c.expected) << c.name;
    }
}

// The scissor's lower-right corner is at 1280, 960 here. A gap of 4 is closed and a gap of 5 is
// left, so the limit lies between them; an edge beyond the scissor comes back to it.
TEST(RDPRectangles, LowerRightEdgesShortOfTheScissorByUnderFiveQuartersReachIt) {
    struct Case {
        const char* name;
        bool fix;
        int32_t lrx, lry;
        FixedPointRect expected;
    };
    const Case cases[] = {
        {"4 short: one pixel", true, 1276, 956, {0, 0, 1280, 960}},
        {"5 short", true, 1275, 955, {0, 0, 1275, 955}},
        {"4 past", true, 1284, 964, {0, 0, 1280, 960}},
        {"option off", false, 1276, 956, {0, 0, 1276, 956}},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        bench.enhancementConfig.fixRectLR = c.fix;
        bench.rdp().fillRect(0, 0, c.lrx, c.lry);
        EXPECT_EQ(lastRect(bench), c.expected) << c.name;
    }
}

TEST(RDPRectangles, CopyModeStepsFourTexelsPerPixel) {
    DrawBench bench;
    bench.rdp().setOtherMode(Copy, 0);
    // Steps carry ten fraction bits, so 4096 is 4.0 texels. Copy mode divides only the horizontal
    // step by four, giving 1024, and still widens the lower-right corner from 64 to 64 | 3 = 67.
    bench.rdp().texRect(0, 0, 64, 64, 0, 0, 0, 4096, 1024, false);
    bench.state.flush();
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rectDsdx, 1024);
    EXPECT_EQ(calls[0].rectDtdy, 1024);
    EXPECT_EQ(calls[0].rect, FixedPointRect(0, 0, 67, 67));
    EXPECT_EQ(calls[0].textured, 1);
    EXPECT_EQ(calls[0].textureLevels, 1);
}

// Without flip s runs across and t down: s ends at 1 + 20 x 1.0 = 21 and t at 2 + 10 x 0.5 = 7.
// With flip s runs down and t across, so s ends at 1 + 10 x 1.0 = 11 and t at 2 + 20 x 0.5 = 12.
TEST(RDPRectangles, TextureCoordinatesOfTheCornersByHand) {
    struct Case {
        const char* name;
        int32_t uly;
        bool flip;
        float coordinates[6][2];
    };
    // (40, uly)-(120, 60) is 20 x 10 pixels (9 rows from uly 21); s 1.0, t 2.0, dsdx 1.0, dtdy 0.5.
    const Case cases[] = {
        {"no flip", 20, false, {{1, 2}, {21, 2}, {1, 7}, {21, 7}, {21, 2}, {1, 7}}},
        {"flip", 20, true, {{1, 2}, {1, 12}, {11, 2}, {11, 12}, {1, 12}, {11, 2}}},
        // A fractional top moves t by dtdy / 2^5 / 32.
        {"fractional top", 21, false, {{1, 2.5f}, {21, 2.5f}, {1, 7}, {21, 7}, {21, 2.5f}, {1, 7}}},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        bench.rdp().texRect(40, c.uly, 120, 60, 0, 0x0020, 0x0040, 0x0400, 0x0200, c.flip);
        // Two floats for each of six vertices. The second triangle repeats the upper-right and
        // lower-left corners, so vertices 4 and 5 equal vertices 1 and 2.
        const auto& texcoords = bench.workload().drawData.rectTexcoords;
        ASSERT_EQ(texcoords.size(), 12u) << c.name;
        for (int v = 0; v < 6; v++) {
            EXPECT_EQ(texcoords[v * 2], c.coordinates[v][0]) << c.name << " vertex " << v;
            EXPECT_EQ(texcoords[v * 2 + 1], c.coordinates[v][1]) << c.name << " vertex " << v;
        }
        // Positions are the corners of the -1 to 1 square with y up and w 1, whatever the
        // rectangle's size; its place on screen is carried by the draw call's rect.
        const auto& positions = bench.workload().drawData.rectPositions;
        const float expected[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};
        for (int v = 0; v < 6; v++) {
            EXPECT_EQ(positions[v * 4], expected[v][0]);
            EXPECT_EQ(positions[v * 4 + 1], expected[v][1]);
            EXPECT_EQ(positions[v * 4 + 3], 1.0f);
        }
        for (float color : bench.workload().drawData.rectColors) EXPECT_EQ(color, 0.0f);
        EXPECT_EQ(bench.state.drawCall.triangleCount, 2u);
    }
}

// The colour area is the rectangle cut by the scissor, and the depth area grows with it only under
// depth update. The tile bounds cover the visible part: x from 40 to 200 quarter pixels is texels
// 10 to 50, and flip exchanges the axes. A rectangle wholly outside leaves the bounds at their
// inverted limits, which stand for no range.
TEST(RDPRectangles, DrawAreasAndTexelBoundsFollowTheScissor) {
    struct Case {
        const char* name;
        FixedPointRect scissor;
        bool flip;
        uint32_t otherModeL;
        FixedPointRect color, depth;
        int32_t minS, minT, maxS, maxT;
    };
    // A 100 x 100 pixel rectangle, one texel per pixel, from texel (0, 0).
    const Case cases[] = {
        {"inside the scissor", {0, 0, 1280, 960}, false, 0, {0, 0, 400, 400}, {}, 0, 0, 100, 100},
        {"with depth update", {0, 0, 1280, 960}, false, harness::OtherModeDepthUpdate, {0, 0, 400, 400}, {0, 0, 400, 400}, 0, 0, 100, 100},
        {"clipped", {40, 80, 200, 960}, false, 0, {40, 80, 200, 400}, {}, 10, 20, 50, 100},
        {"clipped and flipped", {40, 80, 200, 960}, true, 0, {40, 80, 200, 400}, {}, 20, 10, 100, 50},
        {"outside the scissor", {800, 800, 1000, 960}, false, 0, {}, {}, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        bench.rdp().setScissor(0, c.scissor.ulx, c.scissor.uly, c.scissor.lrx, c.scissor.lry);
        bench.rdp().setOtherMode(0, c.otherModeL);
        bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
        bench.rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        bench.rdp().texRect(0, 0, 400, 400, 0, 0, 0, 0x0400, 0x0400, c.flip);
        // Holds for the rectangle outside the scissor too: it still adds its two triangles and
        // only the areas and bounds stay empty.
        EXPECT_EQ(bench.state.drawCall.triangleCount, 2u) << c.name;
        const Tessera::FramebufferPair& pair = bench.currentPair();
        EXPECT_EQ(pair.scissorRect, c.scissor) << c.name;
        EXPECT_EQ(pair.drawColorRect, c.color) << c.name;
        EXPECT_EQ(pair.drawDepthRect, c.depth) << c.name;
        const Tessera::DrawCallTile& tile = bench.workload().drawData.drawTiles.at(0);
        EXPECT_EQ(tile.minTexcoord[0], c.minS) << c.name;
        EXPECT_EQ(tile.minTexcoord[1], c.minT) << c.name;
        EXPECT_EQ(tile.maxTexcoord[0], c.maxS) << c.name;
        EXPECT_EQ(tile.maxTexcoord[1], c.maxT) << c.name;
    }
}

// Two equal-state rectangles stay apart because each needs its own rect, while the two triangles
// merge into one call with triangleCount 2. Going from rectangles to triangles opens a new
// projection.
TEST(RDPRectangles, EveryRectangleIsADrawCallOfItsOwnInARectangleProjection) {
    DrawBench bench;
    bench.rdp().setRectMode(2);
    bench.rdp().fillRect(0, 0, 40, 40);
    bench.rdp().fillRect(40, 40, 80, 80);
    bench.triangle();
    bench.triangle();
    bench.state.flush();
    const Tessera::FramebufferPair& pair = bench.pair(0);
    ASSERT_EQ(pair.projectionCount, 2u);
    EXPECT_EQ(pair.projections[0].type, 3u);
    EXPECT_EQ(pair.projections[0].drawCallCount, 2u);
    EXPECT_EQ(pair.projections[0].drawCalls[1].rect, FixedPointRect(40, 40, 80, 80));
    EXPECT_EQ(pair.projections[0].drawCalls[1].rectAdjustMode, 2);
    EXPECT_EQ(pair.projections[0].drawCalls[1].worldTransformStart, 0);
    // RDP triangles join one draw call in a projection of their own.
    EXPECT_EQ(pair.projections[1].type, 4u);
    EXPECT_EQ(pair.projections[1].drawCallCount, 1u);
    EXPECT_EQ(pair.projections[1].drawCalls[0].triangleCount, 2u);
}

TEST(RDPRectangles, AlignmentRecordsMoveRectangles) {
    DrawBench bench;
    Tessera::RectAlignment alignment;
    alignment.leftOrigin = 256;  // 320 x 256 / 256 = 320 quarter pixels
    alignment.rightOrigin = 512; // 640
    alignment.ulyOffset = 8;
    alignment.lrxOffset = -4;
    // The origins add to the x coordinates together with the offsets: left 0 + 320 = 320, right 40
    // + 640 - 4 = 676. Vertically there is only the offset, so the top becomes 8 and the bottom
    // stays 40.
    bench.rdp().extendedFillRect(0, 0, 40, 40, alignment);
    bench.state.flush();
    const auto calls = bench.drawCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rect, FixedPointRect(320, 8, 676, 40));
    EXPECT_EQ(calls[0].rectLeftOrigin, 256);
    EXPECT_EQ(calls[0].rectRightOrigin, 512);
    // The RDP's own rectangle alignment applies to the plain forms.
    bench.rdp().setRectAlign(alignment);
    bench.rdp().fillRect(0, 0, 40, 40);
    EXPECT_EQ(lastRect(bench), FixedPointRect(320, 8, 676, 40));
}

TEST(RDPRectangles, RDPTrianglesGrowTheAreasByTheirWholePixelBounds) {
    DrawBench bench;
    bench.rdp().setOtherMode(0, harness::OtherModeDepthUpdate);
    // The upper-left corner keeps its quarters (10.5 x 4 = 42, 10.25 x 4 = 41), while the
    // lower-right one goes up to the next whole pixel: 20.2 to 21, which is 84, and 30.9 to 31,
    // which is 124.
    bench.triangle(10.5f, 10.25f, 20.2f, 10.25f, 10.5f, 30.9f);
    const Tessera::FramebufferPair& pair = bench.currentPair();
    EXPECT_EQ(pair.drawColorRect, FixedPointRect(42, 41, 84, 124));
    EXPECT_EQ(pair.drawDepthRect, FixedPointRect(42, 41, 84, 124));
    // Index 4 is the x of the second vertex, at four floats a vertex. It stays in unrounded
    // pixels, unlike a rectangle's corners.
    EXPECT_EQ(bench.workload().drawData.rectPositions[4], 20.2f);
    // No bounds are kept for RDP triangles' tiles.
    bench.rdp().setScissor(0, 0, 0, 40, 40);
    bench.triangle(50, 50, 60, 50, 50, 60);
    EXPECT_EQ(bench.currentPair().drawColorRect, FixedPointRect(42, 41, 84, 124));
}

} // namespace
} // namespace rdp_rectangles_test
