// Placement on the render target: the wide and squeeze factors, projections with and without
// origins, scaled rectangles and the screen transform of CPU rectangles, and the target's aspect
// ratio once its width is rounded.
#include "workloads/framebuffer_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framebuffers/render_target.hpp"

namespace framebuffer_geometry_test {
namespace {

using Tessera::FixedPointRect;
using Tessera::FrameGeometry;
using Tessera::PixelRect;

// FixedPointRect counts in quarter pixels, so whole pixels are multiplied by 4: pixels(10, 20,
// 100, 200) holds 40, 80, 400, 800.
FixedPointRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedPointRect(left * 4, top * 4, right * 4, bottom * 4);
}

const FixedPointRect Screen = pixels(0, 0, 320, 240);

TEST(FramebufferGeometry, WideAndSqueeze) {
    struct Case {
        float sx, sy;
        FixedPointRect scissor;
        float wide, squeeze;
    };
    // A 4:3 image on a 16:9 target gives wide = (4/3) / (16/9) = 0.75, as long as the scissor has
    // roughly the game's shape; 320x100 is 3.2:1 and leaves wide at 1. squeeze follows the two
    // scales instead: 2 / (8/3) = 0.75, and 1 when they are equal.
    const Case cases[] = {
        {2.0f, 2.0f, Screen, 0.75f, 1.0f},
        {8.0f / 3.0f, 2.0f, Screen, 0.75f, 0.75f},
        {2.0f, 2.0f, pixels(0, 0, 320, 100), 1.0f, 1.0f},  // not the game's aspect ratio
        {2.0f, 2.0f, pixels(0, 0, 300, 240), 0.75f, 1.0f}, // 6 % off: still the game's
    };
    for (const Case& c : cases) {
        const FrameGeometry g = Tessera::frameGeometry(c.sx, c.sy, 320, 480, 4.0f / 3.0f, 16.0f / 9.0f, 0.5f, c.scissor);
        EXPECT_FLOAT_EQ(g.squeeze, c.squeeze) << c.sx;
        EXPECT_FLOAT_EQ(g.vpW, c.sx * 320.0f);
        EXPECT_FLOAT_EQ(g.wide, c.wide) << c.sx;
    }
}

// One viewport projection over the whole 320x240 image, with the given origin and half width.
struct ProjectionCase {
    Tessera::Workload workload;
    Tessera::Projection projection;
    ProjectionCase(int16_t origin, float halfWidth) {
        auto& d = workload.drawData;
        // A half width of 160 around the centre 160 spans 0 to 320, while 100 spans 60 to 260 and
        // misses both sides. Writing entry 0 relies on a new Workload already holding one viewport
        // and one origin.
        d.rspViewports[0] = Tessera::RSPViewport{{halfWidth, 120.0f, 1.0f}, {160.0f, 120.0f, 0.0f}};
        d.viewportOrigins[0] = origin;
        projection.type = 1;
        projection.transformIndex = 0;
        projection.scissorRect = Screen;
    }
};

TEST(FramebufferGeometry, ProjectionsWithoutOriginStayWideOnlyAtFullWidth) {
    const FrameGeometry g = Tessera::frameGeometry(8.0f / 3.0f, 2.0f, 320, 480, 4.0f / 3.0f, 16.0f / 9.0f, 0.5f, Screen);
    // 2048 stands for no origin. This viewport reaches both edges of the image, so it may fill the
    // wide target without being narrowed.
    ProjectionCase full(2048, 160.0f);
    const auto p = Tessera::placeProjection(g, full.projection, full.workload.drawData, Screen);
    EXPECT_EQ(p.xScale, 1.0f);
    EXPECT_EQ(p.factor, 1.0f);
    EXPECT_FLOAT_EQ(p.screenOffset[0], g.inv[0]);
    // 320 * 8/3 is 853.33, which leaves 853 whole pixels in the clamp.
    EXPECT_EQ(p.clamp, (PixelRect{0, 0, 853, 480}));

    ProjectionCase narrow(2048, 100.0f);
    const auto q = Tessera::placeProjection(g, narrow.projection, narrow.workload.drawData, Screen);
    EXPECT_FLOAT_EQ(q.xScale, g.squeeze);
    EXPECT_FLOAT_EQ(q.factor, g.wide);
}

TEST(FramebufferGeometry, OriginAtTheQuarterIsCentredForAnyPercentage) {
    for (float o : {0.0f, 0.25f, 0.5f, 1.0f}) {
        const FrameGeometry g = Tessera::frameGeometry(8.0f / 3.0f, 2.0f, 320, 480, 4.0f / 3.0f, 16.0f / 9.0f, o, Screen);
        ProjectionCase c(512, 160.0f);
        const auto p = Tessera::placeProjection(g, c.projection, c.workload.drawData, Screen);
        // Clip space is 2 units wide, so 1 / vpW is half a target pixel. With this origin nothing
        // else moves the projection, whatever percentage is passed.
        EXPECT_FLOAT_EQ(p.xShift, 1.0f / g.vpW) << o;
        EXPECT_FLOAT_EQ(p.xScale, g.squeeze) << o;
    }
}

TEST(FramebufferGeometry, OtherProjectionTypesTakeTheWholeTarget) {
    const FrameGeometry g = Tessera::frameGeometry(2, 2, 320, 480, 4.0f / 3.0f, 16.0f / 9.0f, 0.5f, Screen);
    ProjectionCase c(2048, 160.0f);
    c.projection.type = 3;
    const auto p = Tessera::placeProjection(g, c.projection, c.workload.drawData, Screen);
    EXPECT_FALSE(p.clamped);
    EXPECT_EQ(p.screenScale[0], 1.0f);
    // Half a pixel of the 640x480 target on each axis; the signs differ because clip-space y
    // points up while rows count down.
    EXPECT_FLOAT_EQ(p.screenOffset[0], 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(p.screenOffset[1], -1.0f / 480.0f);
}

TEST(FramebufferGeometry, ScaledRectangles) {
    struct Case {
        const char* label;
        float sx, sy, o;
        FixedPointRect rect;
        float factor, misalignment;
        // With 2048 an edge is scaled about the middle of the target; with 0 and a percentage of 1
        // it is measured from the left side instead.
        int32_t leftOrigin, rightOrigin;
        PixelRect expected;
    };
    // Quarter edges go up to the next whole pixel before scaling: 41 is 10.25, so 11, times 2 is
    // 22. Narrowing works about the middle, 320: 640 becomes 320 + 320 * 0.75 = 560, and a right
    // edge at 80 becomes 320 - 240 * 0.75 = 140. Misalignment is subtracted from anchored edges,
    // 20 - 3 = 17. Anchored edges also drop their remainder by the rounded vertical scale: with 3,
    // 10 becomes 9 and 82 becomes 81.
    const Case cases[] = {
        {"null", 2, 2, 0.5f, FixedPointRect(), 1, 0, 2048, 2048, {0, 0, 0, 0}},
        {"plain", 2, 2, 0.5f, pixels(10, 20, 100, 200), 1, 0, 2048, 2048, {20, 40, 200, 400}},
        {"quarter edges round outwards", 2, 2, 0.5f, FixedPointRect(41, 81, 399, 799), 1, 0, 2048, 2048, {22, 42, 200, 400}},
        {"narrowed round the centre", 2, 2, 0.5f, pixels(0, 0, 320, 240), 0.75f, 0, 2048, 2048, {80, 0, 560, 480}},
        {"left edge anchored at 0", 2, 2, 1.0f, pixels(0, 0, 40, 240), 0.75f, 0, 0, 2048, {0, 0, 140, 480}},
        {"misalignment on anchored edges", 2, 2, 1.0f, pixels(10, 0, 40, 240), 1, 3, 0, 0, {17, 0, 77, 480}},
        {"remainder by the vertical scale", 2, 3, 1.0f, pixels(5, 0, 41, 240), 1, 0, 0, 0, {9, 0, 81, 720}},
        // A vertical scale that rounds to 0 counts as 1.
        {"tiny vertical scale", 2, 0.25f, 1.0f, pixels(5, 0, 41, 240), 1, 0, 0, 0, {10, 0, 82, 60}},
    };
    for (const Case& c : cases) {
        const FrameGeometry g = Tessera::frameGeometry(c.sx, c.sy, 320, 480, 4.0f / 3.0f, 16.0f / 9.0f, c.o, Screen);
        EXPECT_EQ(Tessera::scaledRect(g, c.rect, c.factor, c.misalignment, c.leftOrigin, c.rightOrigin), c.expected) << c.label;
    }
}

TEST(FramebufferGeometry, AFullScreenRectangleCoversTheViewport) {
    const FrameGeometry g = Tessera::frameGeometry(2, 2, 320, 480, 4.0f / 3.0f, 16.0f / 9.0f, 0.5f, Screen);
    const auto r = Tessera::placeRectangle(g, Screen, 2048, 2048, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(r.screenScale[0], 1.0f);
    EXPECT_FLOAT_EQ(r.screenScale[1], 1.0f);
    EXPECT_FLOAT_EQ(r.screenOffset[0], g.inv[0]);
    EXPECT_FLOAT_EQ(r.screenOffset[1], -1.0f / 480.0f);
    const auto small = Tessera::placeRectangle(g, Screen, 2048, 2048, 0.75f, 0.0f);
    EXPECT_FLOAT_EQ(small.screenScale[0], 0.75f);
    // The vertical scale 0.25 rounds to 0 here as well, and a remainder taken by that 0 could not
    // yield a finite offset.
    const auto tiny = Tessera::placeRectangle(Tessera::frameGeometry(2, 0.25f, 320, 60, 4.0f / 3.0f, 16.0f / 9.0f, 1.0f, Screen),
                                              pixels(5, 0, 41, 240), 0, 0, 1.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(tiny.screenOffset[0]));
}

// At 16:9 the 320-pixel image wants 426.67 target pixels, which round to 428: with the target's
// aspect ratio as the rounding leaves it, the narrowed full-screen rectangle is 320 whole target
// pixels in the middle, so that filtered 2D lands on the same pixels as at 4:3.
TEST(FramebufferGeometry, ANarrowedRectangleKeepsWholePixelsInARoundedWidth) {
    float scale[2] = {(16.0f / 9.0f) / (4.0f / 3.0f), 1.0f};
    // Kept before the call below, which changes scale in place; the ratio correction needs both
    // the wanted and the rounded value.
    const float wanted = scale[0];
    Tessera::RenderTarget::alignResolutionScale(320, scale);
    ASSERT_FLOAT_EQ(scale[0] * 320.0f, 428.0f);
    // The ratio grows with the width, 16/9 * 428 / 426.67 = 1.7833, so wide becomes 320 / 428,
    // exactly the squeeze of the scales 1.3375 and 1.
    const float target = Tessera::roundedTargetAspectRatio(16.0f / 9.0f, wanted, scale[0]);
    const FrameGeometry g = Tessera::frameGeometry(scale[0], scale[1], 320, 240, 4.0f / 3.0f, target, 0.0f, Screen);
    EXPECT_FLOAT_EQ(g.wide, g.squeeze);
    // The 108 spare pixels are split evenly: 54 on the left, and 54 + 320 = 374 on the right.
    EXPECT_EQ(Tessera::scaledRect(g, Screen, g.wide, 0, 2048, 2048), (PixelRect{54, 0, 374, 240}));
    const auto r = Tessera::placeRectangle(g, pixels(28, 20, 36, 29), 2048, 2048, g.wide, 0.0f);
    EXPECT_FLOAT_EQ(r.screenScale[0] * g.vpW, 8.0f);
    // Turns the clip-space offset back into pixels: without the constant shift inv[0] it gives the
    // centre at 86, and half the width of 8 less is 82, which is 54 + 28.
    const float left = (r.screenOffset[0] - g.inv[0]) * g.half[0] + g.half[0] - r.screenScale[0] * g.vpW / 2.0f;
    EXPECT_NEAR(left, 82.0f, 1e-3f);

    // Nothing to round: the ratio stays.
    EXPECT_FLOAT_EQ(Tessera::roundedTargetAspectRatio(4.0f / 3.0f, 2.0f, 2.0f), 4.0f / 3.0f);
}

} // namespace
} // namespace framebuffer_geometry_test
