// A 3D frame as the game's scene renderer builds one, written here in the game's microcode
// format: a perspective projection with the view matrix multiplied into it, a model-view of its
// own, a directional light and the ambient, a depth buffer and back-face culling, a lit ground
// under a repeating checker texture drawn in perspective with bilinear filtering, and a lit box
// standing on it. The renderer must draw what the oracle draws, at the native resolution and
// at twice it.
#include <gtest/gtest.h>

#include <cmath>

#include "f3d_writer.hpp"
#include "pictures/compare.hpp"
#include "renderer_frames.hpp"

namespace {

using namespace brelk::pictures;
using namespace brelk::pictures::test;

constexpr uint32_t lights_at = 0x75000, text_at = 0x76000, data_at = 0x77000;

// The frame's start: the microcode's bytes, the depth image cleared to the farthest depth and
// the colour image to the sky's colour, then one-cycle mode.
void clear_with_depth(ListWriter& w) {
    for (uint32_t k = 0; k < 0x100; k++) {
        w.byte(text_at + k, uint8_t(k * 41 + 3));
        w.byte(data_at + k, uint8_t(k * 23 + 9));
    }
    w.command(0xBC000006, 0);
    w.command(0xED000000, 0x005003C0);
    w.command(0xFE000000, depth_at);
    w.command(0xE7000000, 0);
    w.command(0xBA001402, 0x00300000);
    w.command(0xFF10013F, depth_at);
    w.command(0xF7000000, 0xFFFCFFFC);
    w.command(0xF64FC3BC, 0);
    w.command(0xE7000000, 0);
    w.command(0xFF10013F, image_at);
    w.command(0xF7000000, uint32_t(rgba5551(40, 60, 120)) * 0x10001u);
    w.command(0xF64FC3BC, 0);
    w.command(0xE7000000, 0);
    w.command(0xBA001402, 0);                       // one-cycle
}

// The list ended with the full sync, recorded with the registers of a 320 x 240 16-bit screen.
FrameRecording recording(ListWriter& w) {
    w.finish();
    FrameRecording frame;
    frame.memory = w.memory;
    frame.display_list = list_at;
    frame.microcode = text_at;
    frame.microcode_data = data_at;
    frame.vi = {0x311E, image_at + 640, 320, 2, 0, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x002501FF, 0x000E0204, 0x200, 0x400};
    return frame;
}

// The frame: clears, the scene, the full sync.
FrameRecording scene_frame() {
    ListWriter w;
    clear_with_depth(w);
    // A 16 x 16 checker of 4-texel squares, white and red.
    for (uint32_t t = 0; t < 16; t++) {
        for (uint32_t s = 0; s < 16; s++) w.half(texture_at + 2 * (t * 16 + s), ((s / 4 + t / 4) & 1) ? rgba5551(240, 40, 40) : rgba5551(240, 240, 240));
    }
    // Perspective: 45 degrees vertically, 4:3, near 50, far 5000, in row-vector form; the camera
    // 400 units back and 150 up, looking 20 degrees down.
    const float f = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f), near = 50.0f, far = 5000.0f;
    const float projection[16] = {f / (4.0f / 3.0f), 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0,
                                  2 * far * near / (near - far), 0};
    const float a = 20.0f * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    // View: the camera's place moved to the origin, then the world turned up about x by the angle
    // (row vectors), so that the camera at (0, 150, 400) looks at the origin.
    const float view[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, -150 * c + 400 * s, -150 * s - 400 * c, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    w.matrix(matrices_at, projection);
    w.matrix(matrices_at + 64, view);
    w.matrix(matrices_at + 128, identity);
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (int k = 0; k < 8; k++) w.half(viewport_at + 2 * uint32_t(k), uint16_t(viewport[k]));
    // Light 0 white from above and in front, then the ambient record.
    const uint8_t light[16] = {200, 200, 200, 0, 200, 200, 200, 0, 0, 90, 50, 0, 0, 0, 0, 0};
    const uint8_t ambient[8] = {55, 55, 70, 0, 55, 55, 70, 0};
    for (uint32_t k = 0; k < 16; k++) w.byte(lights_at + k, light[k]);
    for (uint32_t k = 0; k < 8; k++) w.byte(lights_at + 16 + k, ambient[k]);
    // The ground: four vertices, normal up, the checker four times over it; the box: five
    // faces of four vertices each, normals out.
    const uint32_t up = 0x007F00FF;
    w.vertex(vertices_at + 0, -300, 0, -300, 0, 0, up);
    w.vertex(vertices_at + 16, 300, 0, -300, 64, 0, up);
    w.vertex(vertices_at + 32, 300, 0, 300, 64, 64, up);
    w.vertex(vertices_at + 48, -300, 0, 300, 0, 64, up);
    struct Face {
        int16_t corners[4][3];
        uint32_t normal;
    } faces[] = {
        {{{-60, 120, 60}, {60, 120, 60}, {60, 120, -60}, {-60, 120, -60}}, 0x007F00FF},  // top
        {{{-60, 0, 60}, {60, 0, 60}, {60, 120, 60}, {-60, 120, 60}}, 0x00007FFF},        // front
        {{{60, 0, 60}, {60, 0, -60}, {60, 120, -60}, {60, 120, 60}}, 0x7F0000FF},        // right
        {{{-60, 0, -60}, {-60, 0, 60}, {-60, 120, 60}, {-60, 120, -60}}, 0x810000FF},    // left
        {{{60, 0, -60}, {-60, 0, -60}, {-60, 120, -60}, {60, 120, -60}}, 0x000081FF},    // back
    };
    for (uint32_t k = 0; k < 5; k++) {
        for (uint32_t v = 0; v < 4; v++) {
            const int16_t* p = faces[k].corners[v];
            w.vertex(vertices_at + 64 + 64 * k + 16 * v, p[0], p[1], p[2], 0, 0, faces[k].normal);
        }
    }

    w.command(0xBA001301, 0x00080000);              // texture perspective
    w.command(0xBA000C02, 0x00002000);              // bilinear
    w.command(0xB900031D, 0x0F0A2230);              // opaque surface with depth compare and update
    w.command(0x01030040, matrices_at);             // projection
    w.command(0x01010040, matrices_at + 64);        // the view multiplied into it
    w.command(0x01020040, matrices_at + 128);       // model-view
    w.command(0x03800010, viewport_at);
    w.command(0xB6000000, 0xFFFFFFFF);
    w.command(0xB7000000, 0x00022205);              // depth, shade, smooth, back-face culling, lighting
    w.command(0xBC000002, 0x80000040);              // one light
    w.command(0x03860010, lights_at);
    w.command(0x03880010, lights_at + 16);
    // The ground: the checker times the shade.
    w.load_block_16(texture_at, 16, 16);
    w.command(0xF5100000 | 4 << 9, 4 << 14 | 4 << 4);  // tile 0: the checker repeating
    w.command(0xBB000001, 0xFFFFFFFF);
    w.command(0xFC127E24, 0xFFFFF9FC);              // colour texel 0 x shade, alpha shade
    w.command(0x04300040, vertices_at);
    w.command(0xBF000000, 0x00001E14);              // (0, 3, 2): counter-clockwise from above
    w.command(0xBF000000, 0x0000140A);              // (0, 2, 1)
    // The box: the shade alone, no texture.
    w.command(0xBB000000, 0);
    w.command(0xFCFFFFFF, 0xFFFE793C);
    for (uint32_t k = 0; k < 5; k++) {
        w.command(0x04300040, vertices_at + 64 + 64 * k);
        w.command(0xBF000000, 0x00000A14);
        w.command(0xBF000000, 0x0000141E);
    }
    return recording(w);
}

// Ice seen from a camera 20 units over it, looking level: far away its depth changes steeply
// from row to row. Three decal strips follow the ice: one lifted a unit off it (as lines on ice
// lie, nearer than it by less than the depth the ice spans across one pixel), one lifted ten
// units (off the surface), one up in the sky over the cleared depth.
constexpr uint32_t ice_colour = 0x808080FF, line_colour = 0xF02020FF, off_colour = 0x2020F0FF, sky_colour = 0x20F020FF;

FrameRecording decal_frame() {
    ListWriter w;
    clear_with_depth(w);
    const float f = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f), near = 50.0f, far = 5000.0f;
    const float projection[16] = {f / (4.0f / 3.0f), 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0,
                                  2 * far * near / (near - far), 0};
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -20, 0, 1};
    w.matrix(matrices_at, projection);
    w.matrix(matrices_at + 64, view);
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (int k = 0; k < 8; k++) w.half(viewport_at + 2 * uint32_t(k), uint16_t(viewport[k]));
    const auto quad = [&](uint32_t at, int16_t x0, int16_t x1, int16_t y, int16_t z0, int16_t z1, uint32_t colour) {
        w.vertex(at, x0, y, z0, 0, 0, colour);
        w.vertex(at + 16, x1, y, z0, 0, 0, colour);
        w.vertex(at + 32, x1, y, z1, 0, 0, colour);
        w.vertex(at + 48, x0, y, z1, 0, 0, colour);
    };
    quad(vertices_at, -2000, 2000, 0, -100, -3000, ice_colour);
    quad(vertices_at + 64, -150, 150, 1, -600, -1000, line_colour);
    quad(vertices_at + 128, 200, 400, 10, -600, -1000, off_colour);
    w.vertex(vertices_at + 192, -400, 40, -1000, 0, 0, sky_colour);
    w.vertex(vertices_at + 208, -200, 40, -1000, 0, 0, sky_colour);
    w.vertex(vertices_at + 224, -200, 60, -1000, 0, 0, sky_colour);
    w.vertex(vertices_at + 240, -400, 60, -1000, 0, 0, sky_colour);
    w.command(0x01030040, matrices_at);
    w.command(0x01020040, matrices_at + 64);
    w.command(0x03800010, viewport_at);
    w.command(0xB6000000, 0xFFFFFFFF);
    w.command(0xB7000000, 0x00000205);              // depth, shade, smooth
    w.command(0xFCFFFFFF, 0xFFFE793C);              // the shade
    w.command(0xB900031D, 0x0F0A2230);              // the ice: depth compare and update
    for (uint32_t k = 0; k < 4; k++) {
        if (k == 1) w.command(0xB900031D, 0x0F0A2E10);  // the strips: decal depth, compare only
        w.command(0x04300040, vertices_at + 64 * k);
        w.command(0xBF000000, 0x00001E14);
        w.command(0xBF000000, 0x0000140A);
    }
    return recording(w);
}

struct ColourCounts {
    int line = 0, off = 0, sky = 0;
};

ColourCounts count_strips(const Picture& p) {
    const auto near = [](const Rgba& c, uint32_t rgba) {
        return std::abs(int(c.r) - int(rgba >> 24)) < 24 && std::abs(int(c.g) - int((rgba >> 16) & 255)) < 24 &&
               std::abs(int(c.b) - int((rgba >> 8) & 255)) < 24;
    };
    ColourCounts n;
    for (uint32_t y = 0; y < p.height; y++) {
        for (uint32_t x = 0; x < p.width; x++) {
            n.line += near(p.at(x, y), line_colour), n.off += near(p.at(x, y), off_colour), n.sky += near(p.at(x, y), sky_colour);
        }
    }
    return n;
}

TEST(SceneFrame, TheOracleDrawsADecalOnASteepSurfaceOnlyWhereItLiesOnIt) {
    const FrameRecording frame = decal_frame();
    const OracleFrame drawn = draw_display_list(frame.view(), frame.display_list);
    ASSERT_TRUE(drawn.problems.empty()) << drawn.problems.front();
    const ColourCounts n = count_strips(drawn.image(image_at)->picture);
    EXPECT_GT(n.line, 100);
    EXPECT_EQ(n.off, 0);
    EXPECT_EQ(n.sky, 0);
}

TEST(SceneFrame, TheOracleDrawsTheGroundAndTheLitBox) {
    const FrameRecording frame = scene_frame();
    const OracleFrame drawn = draw_display_list(frame.view(), frame.display_list);
    ASSERT_TRUE(drawn.problems.empty()) << drawn.problems.front();
    const Picture& p = drawn.image(image_at)->picture;
    std::string ignored;
    write_png(::testing::TempDir() + "scene-oracle.png", p, ignored);
    // The box's top, lit from above, is brighter than its front face; the ground shows both
    // checker colours; the sky stays the clear colour.
    const Rgba top = p.at(160, 85), front = p.at(160, 140);
    EXPECT_GT(int(top.r) + top.g + top.b, int(front.r) + front.g + front.b);
    EXPECT_EQ(p.at(160, 10), from_5551(rgba5551(40, 60, 120)));
    int red = 0, white = 0;
    for (uint32_t x = 0; x < 320; x++) {
        const Rgba& c = p.at(x, 220);
        red += c.r > 100 && c.g < 60;
        white += c.r > 100 && c.g > 100;
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 20);
    // The ground's two triangles name the checker they sample, as loaded; the box's, no texture.
    uint32_t named = 0, untextured = 0;
    for (const Draw& d : drawn.draws) {
        if (d.kind != Draw::Kind::Triangle) continue;
        if (d.texture_image == 0) {
            untextured++;
            continue;
        }
        EXPECT_EQ(d.texture_image, texture_at);
        EXPECT_EQ(d.texture_bytes, 16u * 16u * 2u);
        EXPECT_EQ(d.texture_format, 0u);
        EXPECT_EQ(d.texture_size, 2u);
        named++;
    }
    EXPECT_EQ(named, 2u);
    EXPECT_GT(untextured, 0u);
}

// The frame drawn by the renderer at a resolution setting and an antialiasing setting: the last
// picture shown, or false with the reason the renderer could not start. Validation messages fail
// the test.
bool draw_on_renderer(const FrameRecording& frame, int32_t resolution, int32_t antialiasing, Picture& picture, std::string& error) {
    RendererSettings settings;
    settings.graphics.resolution = resolution;
    settings.graphics.downsampling = 1;
    settings.graphics.high_precision_framebuffer = 2;
    settings.graphics.antialiasing = antialiasing;
    RendererFrames renderer;
    if (!renderer.start(settings, frame, error)) return false;
    const uint64_t present = renderer.show(frame);
    std::vector<ShownPicture> shown = renderer.take(present);
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
    if (shown.empty()) {
        ADD_FAILURE() << "nothing was shown";
        return true;
    }
    picture = std::move(shown.back().picture);
    return true;
}

// The renderer's picture matches the oracle's within the tolerance; otherwise the three pictures
// are written beside the test under `name`.
void expect_the_oracles_picture(const OracleFrame& drawn, const ColourImage& image, const Picture& picture, const std::string& name) {
    const Comparison comparison = compare(image, picture, Placement::of(image.picture, picture));
    if (comparison.passed) return;
    const std::string base = ::testing::TempDir() + name;
    std::string ignored;
    write_png(base + "-expected.png", image.picture, ignored);
    write_png(base + "-drawn.png", picture, ignored);
    write_png(base + "-wrong.png", comparison.marked, ignored);
    ADD_FAILURE() << comparison.report(&drawn) << "pictures in " << base << "-*.png";
}

class SceneFrameOnTheRenderer : public ::testing::TestWithParam<int32_t> {};

TEST_P(SceneFrameOnTheRenderer, MatchesTheOracle) {
    const FrameRecording frame = scene_frame();
    const OracleFrame drawn = draw_display_list(frame.view(), frame.display_list);
    const ColourImage* image = drawn.image(image_at);
    ASSERT_NE(image, nullptr);
    Picture picture;
    std::string error;
    if (!draw_on_renderer(frame, GetParam(), 0, picture, error)) GTEST_SKIP() << error;
    expect_the_oracles_picture(drawn, *image, picture, "scene-" + std::to_string(GetParam()));
}

// The renderer draws the decal that lies on the steep ice, as the oracle does, and neither the
// one off it nor the one over the cleared depth, at the native resolution, at twice it and
// multisampled (where the stored depth is a sample's, not the pixel centre's).
TEST_P(SceneFrameOnTheRenderer, DrawsADecalOnASteepSurfaceOnlyWhereItLiesOnIt) {
    const FrameRecording frame = decal_frame();
    const OracleFrame drawn = draw_display_list(frame.view(), frame.display_list);
    const ColourImage* image = drawn.image(image_at);
    ASSERT_NE(image, nullptr);
    const ColourCounts expected = count_strips(image->picture);
    ASSERT_GT(expected.line, 100);
    for (const int32_t antialiasing : {0, 2}) {
        SCOPED_TRACE(antialiasing == 0 ? "one sample" : "4x MSAA");
        Picture picture;
        std::string error;
        if (!draw_on_renderer(frame, GetParam(), antialiasing, picture, error)) GTEST_SKIP() << error;
        const Placement placement = Placement::of(image->picture, picture);
        const ColourCounts n = count_strips(picture);
        const int area = int(placement.scale * placement.scale);
        EXPECT_GT(n.line, expected.line * area * 9 / 10);
        EXPECT_EQ(n.off, 0);
        EXPECT_EQ(n.sky, 0);
        expect_the_oracles_picture(drawn, *image, picture, "decal-" + std::to_string(GetParam()) + "-" + std::to_string(antialiasing));
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SceneFrameOnTheRenderer, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return info.param == 0 ? "Original" : "Original2x"; });

} // namespace
