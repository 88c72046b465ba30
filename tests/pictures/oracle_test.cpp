// The drawing oracle and the comparison, on small lists written here in the game's microcode
// format: what the RDP's rules put on the picture (rectangle corners per cycle type, texels from
// the right places through block and tile loads, palettes, copy mode's skipped texels, coverage
// from alpha, primitive depth, triangles inside their projected bounds), and what the comparison
// lets through (the same picture, a filtered higher resolution, an edge moved by a pixel) and what
// it does not (a missing, moved, wrongly textured or wrongly coloured draw), naming the draw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "f3d_writer.hpp"
#include "pictures/compare.hpp"
#include "pictures/in_between.hpp"

namespace {

using namespace brelk::pictures;
using namespace brelk::pictures::test;

// A 16 x 16 RGBA16 texture: four quadrants, a checker of 1-texel squares in the last row.
void plant_quadrants(ListWriter& w) {
    const uint16_t colours[4] = {rgba5551(248, 0, 0), rgba5551(0, 248, 0), rgba5551(0, 0, 248), rgba5551(248, 248, 0)};
    for (uint32_t t = 0; t < 16; t++) {
        for (uint32_t s = 0; s < 16; s++) w.half(texture_at + 2 * (t * 16 + s), colours[(t >= 8) * 2 + (s >= 8)]);
    }
}

Rgba rgb(uint32_t r, uint32_t g, uint32_t b) { return from_5551(rgba5551(r, g, b)); }

TEST(Oracle, RectangleCornersFollowTheCycleType) {
    // A fill rectangle (10,10)-(20,20): fill and copy modes include the lower-right corner, the
    // one- and two-cycle modes stop before it.
    struct Case {
        uint32_t cycle;
        int32_t last;
    } cases[] = {{3, 20}, {0, 19}, {1, 19}};
    for (const Case& c : cases) {
        ListWriter w;
        w.start(0);
        w.command(0xBA001402, c.cycle << 20);
        w.command(0xF7000000, 0xFFFFFFFF);
        w.command(0xFA000000, 0xFFFFFFFF);
        w.command(0xFCFFFFFF, 0xFFFDF6FB);  // primitive
        w.command(0xF6000000 | (20 * 4) << 12 | 20 * 4, (10 * 4) << 12 | 10 * 4);
        const OracleFrame frame = w.draw();
        ASSERT_TRUE(frame.problems.empty()) << frame.problems.front();
        const ColourImage& image = *frame.image(image_at);
        SCOPED_TRACE("cycle type " + std::to_string(c.cycle));
        EXPECT_EQ(image.picture.at(10, 10), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(image.picture.at(uint32_t(c.last), uint32_t(c.last)), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(image.picture.at(uint32_t(c.last + 1), 15).r, 0);
        EXPECT_EQ(frame.draws.back().bounds, (Box{10, 10, c.last + 1, c.last + 1}));
        EXPECT_EQ(image.owner[15 * 320 + 15], int32_t(frame.draws.size() - 1));
    }
}

TEST(Oracle, TextureRectanglesTakeTexelsFromWhereTheCommandsSay) {
    ListWriter w;
    plant_quadrants(w);
    w.start(0);
    w.load_block_16(texture_at, 16, 16);
    // 1:1 from texel (0, 0); from (8, 8) (the yellow quadrant); mirrored in s (step -1) from
    // texel 15; and flipped axes (the command 0xE5).
    w.texture_rectangle(10, 10, 26, 26, 0, 0);
    w.texture_rectangle(40, 10, 48, 18, 8, 8);
    w.texture_rectangle(60, 10, 76, 26, 15, 0, 0xFC000400);
    const OracleFrame frame = w.draw();
    ASSERT_TRUE(frame.problems.empty()) << frame.problems.front();
    const Picture& p = frame.image(image_at)->picture;
    EXPECT_EQ(p.at(10, 10), rgb(248, 0, 0));
    EXPECT_EQ(p.at(25, 10), rgb(0, 248, 0));
    EXPECT_EQ(p.at(10, 25), rgb(0, 0, 248));
    EXPECT_EQ(p.at(25, 25), rgb(248, 248, 0));
    EXPECT_EQ(p.at(26, 26).r, 0) << "one-cycle rectangles stop before the lower-right corner";
    EXPECT_EQ(p.at(40, 10), rgb(248, 248, 0));
    EXPECT_EQ(p.at(60, 10), rgb(0, 248, 0));
    EXPECT_EQ(p.at(75, 10), rgb(248, 0, 0));
    EXPECT_EQ(frame.draws[1].texture_image, texture_at);
    // What the loads read of the image, and as what: the whole 16 x 16 RGBA16 image.
    EXPECT_EQ(frame.draws[1].texture_bytes, 16u * 16u * 2u);
    EXPECT_EQ(frame.draws[1].texture_format, 0u);
    EXPECT_EQ(frame.draws[1].texture_size, 2u);
}

TEST(Oracle, OddLinesOfABlockLoadAreSwappedBackWhenSampled) {
    // An 8 x 4 RGBA16 image: every texel a different colour. A block load swaps the 32-bit words
    // of odd lines in texture memory; a correct fetch undoes it, so the picture is the image.
    ListWriter w;
    for (uint32_t t = 0; t < 4; t++) {
        for (uint32_t s = 0; s < 8; s++) w.half(texture_at + 2 * (t * 8 + s), rgba5551(s * 32, t * 64, 128));
    }
    w.start(0);
    w.load_block_16(texture_at, 8, 4);
    w.texture_rectangle(0, 0, 8, 4, 0, 0);
    const OracleFrame frame = w.draw();
    const Picture& p = frame.image(image_at)->picture;
    for (uint32_t t = 0; t < 4; t++) {
        for (uint32_t s = 0; s < 8; s++) EXPECT_EQ(p.at(s, t), rgb(s * 32, t * 64, 128)) << s << "," << t;
    }
}

TEST(Oracle, CopyModeSkipsTexelsWithoutAlphaAndPalettesColourIndices) {
    ListWriter w;
    // A 16 x 2 8-bit colour-indexed image, index = column; palette entry i grey i * 16, entry 3
    // transparent.
    for (uint32_t i = 0; i < 32; i++) w.byte(texture_at + i, uint8_t(i % 16));
    for (uint32_t i = 0; i < 16; i++) w.half(palette_at + 2 * i, i == 3 ? 0 : rgba5551(i * 16, i * 16, i * 16));
    w.start(rgba5551(0, 0, 248));
    w.command(0xBA000E02, 0x8000);        // palette of RGBA16 colours
    w.command(0xFD100000, palette_at);
    w.command(0xF5000100, 0x07000000);
    w.command(0xE6000000, 0);
    w.command(0xF0000000, 0x0703C000);    // 16 entries
    w.command(0xFD500000, texture_at);    // CI, loaded as 16-bit units
    w.command(0xF5500000, 0x07000000);
    w.command(0xE6000000, 0);
    w.command(0xF3000000, 0x07000000 | 15 << 12 | 0x400);
    w.command(0xF5480400, 0);             // CI 8-bit, line 2
    w.command(0xF2000000, (15 * 4) << 12 | 4);
    w.command(0xBA001402, 0x00200000);    // copy
    w.command(0xB9000002, 1);             // alpha compare
    w.texture_rectangle(100, 100, 115, 101, 0, 0, 0x10000400);
    const OracleFrame frame = w.draw();
    ASSERT_TRUE(frame.problems.empty()) << frame.problems.front();
    const Picture& p = frame.image(image_at)->picture;
    EXPECT_EQ(p.at(100, 100), rgb(0, 0, 0));
    EXPECT_EQ(p.at(102, 100), rgb(32, 32, 32));
    EXPECT_EQ(p.at(103, 100), rgb(0, 0, 248)) << "entry 3 has no alpha: the clear shows";
    EXPECT_EQ(p.at(115, 101), rgb(240, 240, 240)) << "copy mode includes the lower-right corner";
}

TEST(Oracle, CoverageFromAlphaLeavesTexelsOutAndKeepsTheirColour) {
    // An intensity texture drawn as the game draws text: colour (prim - env) x texel + env,
    // alpha the texel's, coverage times alpha with anti-aliasing.
    ListWriter w;
    for (uint32_t k = 0; k < 8; k++) w.byte(texture_at + k, 0x0F);  // intensities 0, 15, 0, 15, ...
    w.start(0);
    w.command(0xFD900000, texture_at);
    w.command(0xF5900000, 0x07000000);
    w.command(0xE6000000, 0);
    w.command(0xF3000000, 0x07000000 | 3 << 12 | 0x800);
    w.command(0xF5800200, 0);
    w.command(0xF2000000, (15 * 4) << 12);
    w.command(0xB900031D, 0x0F0A7008);
    w.command(0xFC30FE61, 0x55FEF379);
    w.command(0xFA000000, 0xFF8000FF);
    w.command(0xFB000000, 0x000000FF);
    w.texture_rectangle(0, 0, 16, 1, 0, 0);
    const OracleFrame frame = w.draw();
    const ColourImage& image = *frame.image(image_at);
    EXPECT_EQ(image.picture.at(1, 0), (Rgba{255, 128, 0, 255}));
    EXPECT_EQ(image.picture.at(0, 0), (Rgba{0, 0, 0, 255})) << "a texel of intensity 0 is left out";
    EXPECT_EQ(image.cut.at(0, 0), (Rgba{0, 0, 0, 255})) << "and its colour kept as left out";
    EXPECT_EQ(image.cut.at(1, 0).a, 0);
}

// A frame whose depth image is cleared to the farthest depth through the colour path, then
// one-cycle mode drawing the primitive colour at the primitive depth.
void start_with_depth(ListWriter& w) {
    w.start(0);
    w.command(0xFE000000, depth_at);
    w.command(0xFF10013F, depth_at);
    w.command(0xBA001402, 0x00300000);
    w.command(0xF7000000, 0xFFFCFFFC);
    w.command(0xF64FC3BC, 0);
    w.command(0xFF10013F, image_at);
    w.command(0xBA001402, 0);
    w.command(0xB9000002, 0);
    w.command(0xB9000201, 4);             // depth from the primitive
    w.command(0xFCFFFFFF, 0xFFFDF6FB);
}

// A fill rectangle of 10 columns from x, rows 0 to 9, at a primitive depth and colour.
void depth_box(ListWriter& w, uint32_t depth, uint32_t colour, int32_t x) {
    w.command(0xEE000000, depth << 16);
    w.command(0xFA000000, colour);
    w.command(0xF6000000 | uint32_t(x + 10) * 4 << 12 | 40, uint32_t(x) * 4 << 12);
}

TEST(Oracle, PrimitiveDepthHidesWhatIsBehind) {
    ListWriter w;
    start_with_depth(w);
    w.command(0xB900031D, 0x00552230 | 0);  // depth compare and update
    const auto box = [&](uint32_t depth, uint32_t colour, int32_t x) { depth_box(w, depth, colour, x); };
    box(0x4000, 0xFF0000FF, 0);   // columns 0 to 9
    box(0x6000, 0x00FF00FF, 5);   // 5 to 14, behind: hidden where the first is
    box(0x2000, 0x0000FFFF, 12);  // 12 to 21, in front of both
    const OracleFrame frame = w.draw();
    ASSERT_TRUE(frame.problems.empty()) << frame.problems.front();
    const Picture& p = frame.image(image_at)->picture;
    EXPECT_EQ(p.at(6, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(p.at(10, 5), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(p.at(13, 5), (Rgba{0, 0, 255, 255}));
}

// A decal is drawn only where its depth is the stored one: neither over the cleared depth of a
// surface drawn without depth nor far in front of one drawn with it.
TEST(Oracle, DecalsLieOnlyOnTheDepthStoredUnderThem) {
    ListWriter w;
    start_with_depth(w);
    const auto box = [&](uint32_t depth, uint32_t colour, int32_t x) { depth_box(w, depth, colour, x); };
    w.command(0xB900031D, 0x00552230);  // depth compare and update
    box(0x4000, 0xFF0000FF, 0);         // the surface: columns 0 to 9
    w.command(0xB900031D, 0x00552E10);  // decal depth, compare without update
    box(0x4000, 0x00FF00FF, 0);         // on the surface: drawn
    box(0x4000, 0x0000FFFF, 20);        // over the cleared depth: not drawn
    box(0x2000, 0xFFFF00FF, 5);         // far in front of the surface: not drawn
    const OracleFrame frame = w.draw();
    ASSERT_TRUE(frame.problems.empty()) << frame.problems.front();
    const Picture& p = frame.image(image_at)->picture;
    EXPECT_EQ(p.at(2, 5), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(p.at(7, 5), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(p.at(25, 5), (Rgba{0, 0, 0, 255}));
}

// A triangle through the matrices and viewport lands inside its projected bounds, with the
// colour of its vertices.
TEST(Oracle, TrianglesLandInsideTheirProjectedBounds) {
    ListWriter w;
    // Orthographic projection x / 160, y / 120, model-view identity; the viewport of the
    // 320 x 240 screen.
    const float projection[16] = {1.0f / 160, 0, 0, 0, 0, 1.0f / 120, 0, 0, 0, 0, -1.0f / 100, 0, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    w.matrix(matrices_at, projection);
    w.matrix(matrices_at + 64, identity);
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (int k = 0; k < 8; k++) w.half(viewport_at + 2 * uint32_t(k), uint16_t(viewport[k]));
    const int16_t corners[3][3] = {{-100, -50, 0}, {100, -50, 0}, {0, 80, 0}};
    for (uint32_t v = 0; v < 3; v++) {
        for (uint32_t c = 0; c < 3; c++) w.half(vertices_at + 16 * v + 2 * c, uint16_t(corners[v][c]));
        w.word(vertices_at + 16 * v + 12, 0x20C040FF);
    }
    w.start(0);
    w.command(0x01030040, matrices_at);
    w.command(0x01020040, matrices_at + 64);
    w.command(0x03800010, viewport_at);
    w.command(0xB7000000, 0x00000204);    // shade, smooth
    w.command(0xFCFFFFFF, 0xFFFE793C);    // shade
    w.command(0x04200030, vertices_at);
    w.command(0xBF000000, 0x00000A14);
    const OracleFrame frame = w.draw();
    ASSERT_TRUE(frame.problems.empty()) << frame.problems.front();
    const Draw& d = frame.draws.back();
    ASSERT_EQ(d.kind, Draw::Kind::Triangle);
    // Screen x = 160 + x, y = 120 - y.
    EXPECT_GE(d.bounds.x0, 60);
    EXPECT_LE(d.bounds.x1, 261);
    EXPECT_GE(d.bounds.y0, 40);
    EXPECT_LE(d.bounds.y1, 171);

    // A scene's tolerance judges the triangle within its bounds: drawn two pixels narrower on its
    // left (another renderer's sub-pixel rules, at a grazing angle) it passes; missing it fails.
    const ColourImage& drawn = *frame.image(image_at);
    const int32_t triangle = int32_t(frame.draws.size() - 1);
    const Rgba clear = drawn.picture.at(0, 0);
    Picture narrower = drawn.picture, missing = drawn.picture;
    for (uint32_t y = 0; y < 240; y++) {
        uint32_t eroded = 0;
        for (uint32_t x = 0; x < 320; x++) {
            if (drawn.owner[y * 320 + x] != triangle) continue;
            missing.at(x, y) = clear;
            if (eroded < 2) narrower.at(x, y) = clear, eroded++;
        }
    }
    Tolerance scene;
    scene.triangle_share = 0.5;
    const Placement native = Placement::of(drawn.picture, narrower);
    EXPECT_FALSE(compare(drawn, narrower, native).passed);
    EXPECT_TRUE(compare(frame, drawn, narrower, native, scene).passed);
    EXPECT_FALSE(compare(frame, drawn, missing, native, scene).passed);
    EXPECT_NEAR(double(d.written), 200.0 * 130.0 / 2.0, 200.0) << "the area of the triangle";
    EXPECT_EQ(frame.image(image_at)->picture.at(160, 120), (Rgba{0x20, 0xC0, 0x40, 255}));
    EXPECT_EQ(frame.image(image_at)->picture.at(160, 30).g, 0) << "above the apex";
}

// The comparison, on the picture of a small frame and on pictures of it with a fault.
class PictureComparison : public ::testing::Test {
protected:
    // Four texture rectangles of the quadrant texture and a filled box; `fault` changes one.
    OracleFrame frame(int fault = 0) {
        ListWriter w;
        plant_quadrants(w);
        w.start(rgba5551(16, 16, 64));
        w.load_block_16(texture_at, 16, 16);
        for (int32_t k = 0; k < 4; k++) {
            int32_t x = 20 + 40 * k, s = 0;
            if (fault == 2 && k == 1) x += 2;  // moved by two pixels
            if (fault == 3 && k == 2) s = 8;   // texels from elsewhere
            if (fault == 1 && k == 3) continue;  // missing
            w.texture_rectangle(x, 20, x + 16, 36, s, 0);
        }
        w.command(0xFA000000, fault == 4 ? 0x30A030FF : 0x3030A0FF);
        w.command(0xFCFFFFFF, 0xFFFDF6FB);
        w.command(0xF6000000 | (300 * 4) << 12 | 200 * 4, (200 * 4) << 12 | 150 * 4);
        return w.draw();
    }
};

TEST_F(PictureComparison, LetsThroughTheSamePictureAndItsFilteredOrEdgeShiftedForms) {
    const OracleFrame reference = frame();
    const ColourImage& image = *reference.image(image_at);
    EXPECT_TRUE(compare(image, image.picture, Placement::of(image.picture, image.picture)).passed);
    // Twice the size, bilinear: each pixel of the larger picture blends the two or four nearest.
    Picture filtered(640, 480);
    for (uint32_t y = 0; y < 480; y++) {
        for (uint32_t x = 0; x < 640; x++) {
            const float fx = std::clamp((float(x) + 0.5f) / 2.0f - 0.5f, 0.0f, 319.0f), fy = std::clamp((float(y) + 0.5f) / 2.0f - 0.5f, 0.0f, 239.0f);
            const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy), x1 = std::min(x0 + 1, 319u), y1 = std::min(y0 + 1, 239u);
            const float ax = fx - float(x0), ay = fy - float(y0);
            const auto mix = [&](uint8_t Rgba::*c) {
                const float top = float(image.picture.at(x0, y0).*c) * (1 - ax) + float(image.picture.at(x1, y0).*c) * ax;
                const float bottom = float(image.picture.at(x0, y1).*c) * (1 - ax) + float(image.picture.at(x1, y1).*c) * ax;
                return uint8_t(top * (1 - ay) + bottom * ay + 0.5f);
            };
            filtered.at(x, y) = Rgba{mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), 255};
        }
    }
    const Comparison filtered_result = compare(image, filtered, Placement::of(image.picture, filtered));
    EXPECT_TRUE(filtered_result.passed) << filtered_result.report(&reference);
    // The whole picture one pixel to the right: every edge off by a pixel.
    Picture shifted = image.picture;
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 319; x > 0; x--) shifted.at(x, y) = image.picture.at(x - 1, y);
    }
    EXPECT_TRUE(compare(image, shifted, Placement::of(image.picture, shifted)).passed);
    // Widescreen: the native picture in the middle of a wider one.
    Picture wide(428, 240, Rgba{0, 0, 0, 255});
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) wide.at(x + 54, y) = image.picture.at(x, y);
    }
    EXPECT_TRUE(compare(image, wide, Placement::of(image.picture, wide)).passed);
    // A window shrunk to 1272x954 to fit its display: no whole placement follows it, but the
    // picture taken at three times its size again passes.
    Picture shrunk(1272, 954);
    for (uint32_t y = 0; y < shrunk.height; y++) {
        for (uint32_t x = 0; x < shrunk.width; x++) shrunk.at(x, y) = image.picture.at(x * 320 / 1272, y * 240 / 954);
    }
    EXPECT_FALSE(compare(image, shrunk, Placement::of(image.picture, shrunk)).passed);
    const Picture whole = at_whole_scale(shrunk, 320, 240);
    EXPECT_EQ(whole.width, 960u);
    const Comparison whole_result = compare(image, whole, Placement::of(image.picture, whole));
    EXPECT_TRUE(whole_result.passed) << whole_result.report(&reference);
    EXPECT_TRUE(at_whole_scale(filtered, 320, 240) == filtered);
}

TEST_F(PictureComparison, FailsAMissingMovedWronglyTexturedOrColouredDrawAndNamesIt) {
    const OracleFrame reference = frame();
    const ColourImage& image = *reference.image(image_at);
    // The draws: the clear, the four rectangles, the box.
    struct Case {
        int fault;
        int32_t draw;  // the draw the failure must name
    } cases[] = {{1, 4}, {2, 2}, {3, 3}, {4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("fault " + std::to_string(c.fault));
        const Picture wrong = frame(c.fault).image(image_at)->picture;
        for (uint32_t scale : {1u, 2u}) {
            const Comparison result = compare(image, enlarge(wrong, scale), Placement{scale, 0, 0});
            EXPECT_FALSE(result.passed) << "at " << scale << "x";
            bool named = false;
            for (const WrongDraw& f : result.failures) named = named || f.draw == c.draw;
            EXPECT_TRUE(named) << result.report(&reference);
        }
    }
}

// An in-between frame of a bar of two texels, dark blue and light violet, that moved half a
// texel: where it is filtered it shows a blend of the two, which neither neighbour shows whole;
// a colour no two pixels side by side lie around (red) is never between them.
TEST(InBetweenFrames, LieBetweenTheirNeighboursAsBlendsOfTexelsSideBySideOnlyWhenAsked) {
    const Rgba white{255, 255, 255, 255}, dark{50, 30, 160, 255}, light{180, 175, 215, 255}, red{220, 40, 40, 255};
    const auto bar = [&](uint32_t at, Rgba middle) {
        Picture p(16, 4);
        for (Rgba& pixel : p.pixels) pixel = white;
        for (uint32_t y = 0; y < 4; y++) p.at(at, y) = dark, p.at(at + 1, y) = light;
        if (!(middle == white)) p.at(at + 1, 1) = middle;
        return p;
    };
    const Picture previous = bar(4, white), next = bar(6, white);
    const Rgba blend{115, 102, 188, 255};
    struct Case {
        Rgba shown;
        bool blends, passes;
    } cases[] = {{blend, false, false}, {blend, true, true}, {red, true, false}, {dark, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown.r) + (c.blends ? " with blends" : ""));
        const Between between = lies_between(previous, bar(5, c.shown), next, 3, 24, 0, c.blends);
        EXPECT_EQ(between.passed, c.passes) << between.report();
    }
}

// A native picture drawn to its edges, in a picture twice its size and wider: the scene going on
// beside it is widened; black bars beside it, or a native picture that leaves its edges black (a
// scene inside a scissor), are not.
TEST(WidenedPictures, GoOnBesideTheNativePicturesEdges) {
    const Rgba ice{230, 230, 240, 255}, black{0, 0, 0, 255};
    const auto native = [&](uint32_t margin) {
        Picture p(16, 8);
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < 16; x++) p.at(x, y) = (x < margin || x >= 16 - margin) ? black : ice;
        }
        return p;
    };
    const auto wide = [&](bool continued) {
        Picture p(48, 16);
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 48; x++) p.at(x, y) = (continued || (x >= 8 && x < 40)) ? ice : black;
        }
        return p;
    };
    struct Case {
        const char* what;
        uint32_t margin;
        bool continued, widened;
    } cases[] = {{"going on", 0, true, true}, {"black bars", 0, false, false}, {"inside a scissor", 2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture reference = native(c.margin), test = wide(c.continued);
        const Placement placement = Placement::of(reference, test);
        ASSERT_EQ(placement.scale, 2u);
        ASSERT_EQ(placement.offset_x, 8u);
        EXPECT_EQ(continued_beside(reference, test, placement).problem(reference.height).empty(), c.widened);
    }
}

} // namespace
