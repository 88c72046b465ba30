// The game's 2D drawing as the renderer draws it: a frame of text, filled boxes and images in the
// formats and modes the game uses (copy-mode, mirrored, palette, translucent and depth-tested
// blits), written by the game's own text and blitter routines into its overlay list, behind the
// frame prologue's clears and scissor. The oracle works out the picture from the list alone and
// must show what the routines were asked to draw; the renderer must then draw that picture, at the
// native resolution and scaled.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "overlay_frame.hpp"
#include "pictures/compare.hpp"
#include "pictures/oracle.hpp"
#include "renderer_frames.hpp"

namespace brelk::test {
namespace {

using pictures::Rgba;

class OverlayFrames : public OverlayFrameBuilder {
protected:
    static Rgba at(const pictures::ColourImage& image, uint32_t x, uint32_t y) { return image.picture.at(x, y); }
    static constexpr uint32_t framebuffer = framebuffers[0];
};

// What the picture must show, as the routines' callers meant it: checked on the oracle's picture
// of the list the routines wrote.
TEST_F(OverlayFrames, TheListShowsWhatTheRoutinesWereAskedToDraw) {
    const pictures::FrameRecording frame = record(build_frame());
    const pictures::OracleFrame drawn = pictures::draw_display_list(frame.view(), frame.display_list);
    ASSERT_TRUE(drawn.problems.empty()) << drawn.problems.front();
    const pictures::ColourImage* image = drawn.image(framebuffer & 0x3FFFFFF);
    ASSERT_NE(image, nullptr);

    const Rgba clear = pictures::from_5551(0x0843), box{40, 60, 90, 255};
    // The clear outside the scissor, the box inside. The routine's corners are inclusive, but in
    // one-cycle mode the RDP leaves out the lower-right corner's column and row.
    EXPECT_EQ(at(*image, 5, 5), clear);
    EXPECT_EQ(at(*image, 20, 16), box);
    EXPECT_EQ(at(*image, 298, 44), box);
    EXPECT_EQ(at(*image, 299, 44), clear);
    EXPECT_EQ(at(*image, 298, 45), clear);
    // The first glyph, B, drawn at (28, 20): its outline white, its inside the box's colour.
    EXPECT_EQ(at(*image, 28, 20), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(*image, 34, 28), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(*image, 30, 22), box);
    // Its marks: B is 0x42, bits 1 and 6 of the code; mark k at column 29 + k of row 24.
    EXPECT_EQ(at(*image, 30, 24), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(*image, 29, 24).r, at(*image, 31, 24).r);
    EXPECT_NE(at(*image, 29, 24), (Rgba{255, 255, 255, 255}));
    // The second line in colour 9: orange.
    EXPECT_EQ(at(*image, 28, 32), (Rgba{255, 160, 32, 255}));

    // The copy-mode blit: quadrants at their places, the transparent corner left alone.
    EXPECT_EQ(at(*image, 24 + 2, 60 + 2), pictures::from_5551(rgba5551(248, 0, 0)));
    EXPECT_EQ(at(*image, 24 + 31, 60), pictures::from_5551(rgba5551(0, 248, 0)));
    EXPECT_EQ(at(*image, 24, 60 + 31), pictures::from_5551(rgba5551(0, 0, 248)));
    EXPECT_EQ(at(*image, 24 + 31, 60 + 31), pictures::from_5551(rgba5551(248, 248, 0)));
    EXPECT_EQ(at(*image, 24, 60), clear);
    // Mirrored: green on the left, red on the right.
    EXPECT_EQ(at(*image, 64, 60), pictures::from_5551(rgba5551(0, 248, 0)));
    EXPECT_EQ(at(*image, 64 + 31, 60 + 2), pictures::from_5551(rgba5551(248, 0, 0)));
    // The palette image climbs from black to cyan left to right.
    EXPECT_LT(at(*image, 104, 60).g, 16);
    EXPECT_GT(at(*image, 104 + 63, 60).g, 240);
    EXPECT_EQ(at(*image, 104 + 63, 60).r, 0);
    // The translucent checker, upside down: its last row (magenta first) half over the red box.
    const Rgba half = at(*image, 184, 64);
    EXPECT_NEAR(half.r, (255 + 200) / 2, 4);
    EXPECT_NEAR(half.g, (0 + 40) / 2, 4);
    EXPECT_NEAR(half.b, (255 + 40) / 2, 4);
    // Depth: the checker behind the box is hidden, the one in front shows.
    EXPECT_EQ(at(*image, 244, 68), box);
    EXPECT_EQ(at(*image, 258, 82), (pictures::from_5551(rgba5551(248, 248, 248))));
    // Text is cut at the safe area's right edge (x 307).
    EXPECT_NE(at(*image, 307, 110), clear);
    EXPECT_EQ(at(*image, 308, 110), clear);
}

class OverlayFramesOnTheRenderer : public OverlayFrames, public ::testing::WithParamInterface<int32_t> {};

// The renderer's picture of the same list matches the oracle's, at the native resolution and at
// twice it, with no validation message.
TEST_P(OverlayFramesOnTheRenderer, MatchTheOraclesPicture) {
    const pictures::FrameRecording frame = record(build_frame());
    const pictures::OracleFrame drawn = pictures::draw_display_list(frame.view(), frame.display_list);
    const pictures::ColourImage* image = drawn.image(framebuffer & 0x3FFFFFF);
    ASSERT_NE(image, nullptr);

    pictures::RendererSettings settings;
    settings.graphics.resolution = GetParam();
    settings.graphics.downsampling = 1;
    settings.graphics.high_precision_framebuffer = 2;
    pictures::RendererFrames renderer;
    std::string error;
    if (!renderer.start(settings, frame, error)) GTEST_SKIP() << error;
    const uint64_t present = renderer.show(frame);
    std::vector<pictures::ShownPicture> shown = renderer.take(present);
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
    ASSERT_FALSE(shown.empty());
    const pictures::Picture& picture = shown.back().picture;
    const pictures::Comparison comparison = pictures::compare(*image, picture, pictures::Placement::of(image->picture, picture));
    if (!comparison.passed) {
        const std::string base = ::testing::TempDir() + "overlay-" + std::to_string(GetParam());
        std::string ignored;
        pictures::write_png(base + "-expected.png", image->picture, ignored);
        pictures::write_png(base + "-drawn.png", picture, ignored);
        pictures::write_png(base + "-wrong.png", comparison.marked, ignored);
        ADD_FAILURE() << comparison.report(&drawn) << "pictures in " << base << "-*.png";
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, OverlayFramesOnTheRenderer, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return info.param == 0 ? "Original" : "Original2x"; });

} // namespace
} // namespace brelk::test
