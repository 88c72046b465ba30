// The game's frames through the renderer with the graphics settings a player changes: a higher
// resolution chosen three ways, supersampling, widescreen expansion, multisampling, high-precision
// targets, the specialised pipelines against the uber ones, a texture replacement pack the test
// makes, and frame interpolation at a high refresh rate. Every picture must match the oracle's
// picture of its frame within the tolerance, and every in-between frame must lie between its
// neighbours. The frames are those the whole-program run recorded at its moments, and a frame of
// the game's own 2D routines run here (which moves, for the interpolation).
//
// Only the native resolution runs in `make test`; the rest needs BRELK_LONG_TIMELINE (the
// whole-program long target).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "overlay_frame.hpp"
#include "textures/replacement_database.hpp"
#include "pictures/compare.hpp"
#include "pictures/in_between.hpp"
#include "pictures/oracle.hpp"
#include "renderer_frames.hpp"

namespace brelk::test {
namespace {

namespace fs = std::filesystem;
using pictures::ColourImage;
using pictures::FrameRecording;
using pictures::OracleFrame;
using pictures::Picture;
using pictures::RendererFrames;
using pictures::RendererSettings;

bool long_run() {
    const char* value = std::getenv("BRELK_LONG_TIMELINE");
    return value != nullptr && std::string(value) != "0";
}

struct Setting {
    const char* name;
    std::function<void(RendererSettings&)> apply;
    bool in_make_test = false;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

RendererSettings native() {
    RendererSettings s;
    s.graphics.resolution = 0;
    s.graphics.downsampling = 1;
    s.graphics.aspect_ratio = 0;
    s.graphics.antialiasing = 0;
    s.graphics.refresh_rate = 0;
    s.graphics.refresh_rate_manual = 60;
    s.graphics.high_precision_framebuffer = 2;
    return s;
}

const Setting settings[] = {
    {"Native", [](RendererSettings&) {}, true},
    {"Original2x", [](RendererSettings& s) { s.graphics.resolution = 1; }},
    {"WindowScale3x", [](RendererSettings& s) { s.graphics.resolution = 2, s.window_width = 960, s.window_height = 720; }},
    {"Supersampled3x", [](RendererSettings& s) { s.graphics.downsampling = 3; }},
    {"Widescreen", [](RendererSettings& s) { s.graphics.aspect_ratio = 1, s.window_width = 1280, s.window_height = 720; }},
    {"WidescreenOriginal2x",
     [](RendererSettings& s) { s.graphics.aspect_ratio = 1, s.graphics.resolution = 1, s.window_width = 1280, s.window_height = 720; }},
    {"MSAA4x", [](RendererSettings& s) { s.graphics.antialiasing = 2; }},
    {"MSAA8xOriginal2x", [](RendererSettings& s) { s.graphics.antialiasing = 3, s.graphics.resolution = 1; }},
    {"HighPrecision", [](RendererSettings& s) { s.graphics.high_precision_framebuffer = 1; }},
};

// Runs the frames one after the other, each shown for `ticks` screen updates, and returns what
// the last present showed as its own frame.
Picture render(RendererFrames& renderer, const std::vector<const FrameRecording*>& frames, int ticks = 2) {
    uint64_t present = 0;
    for (const FrameRecording* frame : frames) present = renderer.show(*frame, ticks);
    std::vector<pictures::ShownPicture> shown = renderer.take(present);
    return shown.empty() ? Picture() : shown.back().picture;
}

void expect_match(const ColourImage& expected, const OracleFrame& drawn, const Picture& picture, const std::string& what,
                  bool supersampled = false) {
    ASSERT_FALSE(picture.empty()) << what << ": nothing was shown";
    pictures::Tolerance tolerance;
    tolerance.blends = supersampled;
    const pictures::Comparison comparison =
        pictures::compare(expected, picture, pictures::Placement::of(expected.picture, picture), tolerance);
    if (comparison.passed) return;
    const std::string base = ::testing::TempDir() + "settings-" + what;
    std::string ignored;
    pictures::write_png(base + "-expected.png", expected.picture, ignored);
    pictures::write_png(base + "-drawn.png", picture, ignored);
    pictures::write_png(base + "-wrong.png", comparison.marked, ignored);
    ADD_FAILURE() << what << ":\n" << comparison.report(&drawn) << "pictures in " << base << "-*.png";
}

// The whole-program run's frames, by moment, kept by GamePictures: the short timeline's, and in
// the long run the long timeline's pages and menus too.
struct KeptFrame {
    std::string name;
    FrameRecording frame;
};
std::vector<KeptFrame> kept_frames() {
    std::vector<std::string> names = {"credits", "title-menu"};
    if (long_run()) names.insert(names.end(), {"page-b", "title-card", "data-menu", "pak-screen"});
    std::vector<KeptFrame> out;
    for (const std::string& name : names) {
        KeptFrame kept{name, {}};
        std::string error;
        if (pictures::read_recording((fs::path(BRELK_PICTURE_FRAMES) / name).string(), kept.frame, error)) out.push_back(std::move(kept));
    }
    return out;
}

// Each frame through the renderer with the setting, against the oracle's picture of it.
void check_with_setting(const Setting& setting, const std::vector<KeptFrame>& frames) {
    RendererSettings s = native();
    setting.apply(s);
    RendererFrames renderer;
    std::string error;
    if (!renderer.start(s, frames.front().frame, error)) GTEST_SKIP() << error;
    for (const KeptFrame& kept : frames) {
        const OracleFrame drawn = pictures::draw_display_list(kept.frame.view(), kept.frame.display_list);
        const ColourImage* image = shown_image(drawn, kept.frame);
        ASSERT_NE(image, nullptr) << kept.name;
        expect_match(*image, drawn, render(renderer, {&kept.frame}), std::string(setting.name) + "-" + kept.name,
                     s.graphics.downsampling > 1);
    }
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
}

class GameFramesWithSettings : public ::testing::TestWithParam<Setting> {};

TEST_P(GameFramesWithSettings, MatchTheOraclesPictures) {
    const Setting& setting = GetParam();
    if (!setting.in_make_test && !long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    const std::vector<KeptFrame> frames = kept_frames();
    ASSERT_FALSE(frames.empty()) << "no frame kept in " << BRELK_PICTURE_FRAMES << " (GamePictures records them)";
    check_with_setting(setting, frames);
}

class OverlayFrameWithSettings : public OverlayFrameBuilder, public ::testing::WithParamInterface<Setting> {};

TEST_P(OverlayFrameWithSettings, MatchesTheOraclesPicture) {
    const Setting& setting = GetParam();
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    check_with_setting(setting, {{"overlay", record(build_frame())}});
}

INSTANTIATE_TEST_SUITE_P(Settings, OverlayFrameWithSettings, ::testing::ValuesIn(settings),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Settings, GameFramesWithSettings, ::testing::ValuesIn(settings),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// The same frames through the specialised pipelines, once they are built, give the uber
// pipelines' pictures.
TEST(GameFramesPipelines, SpecialisedPipelinesDrawWhatTheUberPipelinesDraw) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    const std::vector<KeptFrame> frames = kept_frames();
    ASSERT_GE(frames.size(), 2u) << "GamePictures keeps the frames of two moments or more";
    std::vector<Picture> uber;
    for (bool specialised : {false, true}) {
        RendererSettings s = native();
        s.ubershaders_only = !specialised;
        RendererFrames renderer;
        std::string error;
        if (!renderer.start(s, frames.front().frame, error)) GTEST_SKIP() << error;
        if (specialised) {
            // The first showing asks for the pipelines; the second draws with them. A frame is
            // presented when it differs from the one before, so the frames are shown in turn.
            for (const KeptFrame& kept : frames) render(renderer, {&kept.frame});
            ASSERT_TRUE(renderer.wait_for_specialised_pipelines()) << "a specialised pipeline failed to build";
            // A pixel still drawn by an uber pipeline would now show tinted.
            renderer.application().workloadQueue->ubershadersVisible = true;
        }
        for (size_t k = 0; k < frames.size(); k++) {
            const Picture picture = render(renderer, {&frames[k].frame});
            if (!specialised) {
                uber.push_back(picture);
                continue;
            }
            ASSERT_FALSE(picture.empty()) << frames[k].name << " was not shown";
            ASSERT_EQ(picture.width, uber[k].width);
            ASSERT_EQ(picture.height, uber[k].height);
            uint32_t differing = 0;
            int32_t largest = 0;
            for (size_t i = 0; i < picture.pixels.size(); i++) {
                const pictures::Rgba &a = picture.pixels[i], &b = uber[k].pixels[i];
                const int32_t d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                largest = std::max(largest, d);
                differing += d > 0;
            }
            EXPECT_LE(largest, 2) << frames[k].name << ": " << differing << " pixels differ";
        }
        for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
    }
}

// Frames of the game's own 2D routines, one of them moving, shown at 120 Hz while the game runs
// at 30: every present shows in-between frames, each of which lies between the game frames
// around it, and every game frame matches its oracle picture.
class InterpolatedFrames : public OverlayFrameBuilder {};

TEST_F(InterpolatedFrames, InBetweenFramesLieBetweenTheirNeighbours) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    constexpr uint32_t count = 8;
    std::vector<FrameRecording> frames;
    for (uint32_t n = 0; n < count; n++) frames.push_back(record(build_frame(n), n));

    RendererSettings s = native();
    s.graphics.refresh_rate = 2;
    s.graphics.refresh_rate_manual = 120;
    RendererFrames renderer;
    std::string error;
    if (!renderer.start(s, frames.front(), error)) GTEST_SKIP() << error;
    Picture previous;
    uint32_t in_between_seen = 0;
    for (uint32_t n = 0; n < count; n++) {
        const uint64_t present = renderer.show(frames[n], 4);
        std::vector<pictures::ShownPicture> shown = renderer.take(present);
        ASSERT_FALSE(shown.empty()) << "frame " << n;
        const OracleFrame drawn = pictures::draw_display_list(frames[n].view(), frames[n].display_list);
        const ColourImage* image = shown_image(drawn, frames[n]);
        ASSERT_NE(image, nullptr);
        const Picture& current = shown.back().picture;
        expect_match(*image, drawn, current, "interpolated-game-frame-" + std::to_string(n));
        if (!previous.empty()) {
            for (size_t k = 0; k + 1 < shown.size(); k++) {
                const pictures::Between between = pictures::lies_between(previous, shown[k].picture, current, motion + 1);
                EXPECT_TRUE(between.passed) << "frame " << n << ", in-between " << k << ": " << between.report();
                in_between_seen++;
            }
        }
        previous = current;
    }
    EXPECT_GE(in_between_seen, count - 3) << "the renderer showed too few in-between frames at 120 Hz";
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
}

// A texture replacement pack that the test makes: the quadrant image of the game's 2D frame,
// its quadrants turned round, at twice its size. Loaded into the renderer, both draws of the image
// (copy mode and mirrored) must show it, as the oracle draws the frame with the image's texels in
// guest memory turned the same way.
class TextureReplacement : public OverlayFrameBuilder {};

TEST_F(TextureReplacement, APackTheTestMakesReplacesTheGamesImage) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    const FrameRecording frame = record(build_frame());
    // The image turned round: each quadrant takes the next one's colour; the transparent corner
    // stays where it is.
    FrameRecording turned = frame;
    constexpr uint32_t side = 32;
    const uint32_t image = quadrants & 0x3FFFFFF;
    const auto texel = [&](const FrameRecording& f, uint32_t s, uint32_t t) {
        return pictures::GuestView(f.memory.data(), uint32_t(f.memory.size())).half(image + 2 * (t * side + s));
    };
    Picture replacement(2 * side, 2 * side);
    for (uint32_t t = 0; t < side; t++) {
        for (uint32_t s = 0; s < side; s++) {
            const uint16_t original = texel(frame, s, t);
            const uint16_t next = texel(frame, (s + side / 2) % side, t) == 0 ? texel(frame, (s + side / 2 + 2) % side, t)
                                                                              : texel(frame, (s + side / 2) % side, t);
            const uint16_t value = original == 0 ? 0 : next;
            std::memcpy(turned.memory.data() + ((image + 2 * (t * side + s)) ^ 2), &value, 2);
            pictures::Rgba rgba = pictures::from_5551(value);
            for (uint32_t k = 0; k < 4; k++) replacement.at(2 * s + (k & 1), 2 * t + (k >> 1)) = rgba;
        }
    }

    RendererFrames renderer;
    std::string error;
    if (!renderer.start(native(), frame, error)) GTEST_SKIP() << error;
    render(renderer, {&frame});
    // The image's texture, by its size among the cached ones.
    Tessera::TextureCache& cache = *renderer.application().textureCache;
    uint64_t hash = 0;
    uint32_t found = 0;
    {
        std::lock_guard<std::mutex> lock(cache.textureMutex);
        for (const auto& [h, index] : cache.textureMap.hashMap) {
            const Tessera::Texture* t = cache.textureMap.textures[index];
            if (t != nullptr && t->width == side && t->height == side) hash = h, found++;
        }
    }
    ASSERT_EQ(found, 1u) << "the image's texture is not the one cached texture of its size";
    const fs::path pack = fs::path(::testing::TempDir()) / "brelk-replacement-pack";
    fs::remove_all(pack);
    fs::create_directories(pack / "textures");
    ASSERT_TRUE(pictures::write_png((pack / "textures" / "quadrants.png").string(), replacement, error)) << error;
    {
        std::ofstream database(pack / "tessera.json");
        database << R"({"configuration": {"hashVersion": 5}, "textures": [{"path": "textures/quadrants", "hashes": {"tessera": ")"
                 << Tessera::ReplacementDatabase::hashToString(hash) << R"("}, "operation": "stall"}]})";
    }
    ASSERT_TRUE(cache.loadReplacementDirectory({pack, ""}));
    bool bound = false;
    for (int attempt = 0; attempt < 2000 && !bound; attempt++) {
        {
            std::lock_guard<std::mutex> lock(cache.textureMutex);
            bound = cache.textureMap.use(hash, 1).hasReplacement;
        }
        if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(bound) << "the replacement was not bound";

    const OracleFrame drawn = pictures::draw_display_list(turned.view(), turned.display_list);
    const ColourImage* expected = shown_image(drawn, turned);
    ASSERT_NE(expected, nullptr);
    expect_match(*expected, drawn, render(renderer, {&frame}), "texture-replacement");
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
    fs::remove_all(pack);
}

} // namespace
} // namespace brelk::test
