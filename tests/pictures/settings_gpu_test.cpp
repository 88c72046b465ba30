// The game's frames through the renderer with the graphics settings a player changes: a higher
// resolution chosen three ways, supersampling, widescreen expansion, multisampling, high-precision
// targets, the specialised pipelines against the uber ones, a texture replacement pack the test
// makes, and frame interpolation at a high refresh rate. Every picture must match the oracle's
// picture of its frame within the tolerance (a match's as a scene), and every in-between frame
// must lie between its neighbours. The frames are those the whole-program run recorded at its
// moments (the front end's pages and menus; a match's HUD, its play, six frames of play in a row
// and a frame played with the widescreen expansion), and a frame of the game's own 2D routines
// run here (which moves, for the interpolation).
//
// Only the native resolution runs in `make test`; the rest needs BRELK_LONG_TIMELINE (the
// whole-program long target).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <map>
#include <set>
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

// How a frame's picture is judged: the front end's pixel by pixel, a match's scene as far as the
// oracle can judge it; a supersampled picture may blend a thin feature with what lies beside it.
pictures::Tolerance tolerance_for(bool scene, bool supersampled = false) {
    pictures::Tolerance tolerance = scene ? pictures::Tolerance::of_a_scene() : pictures::Tolerance();
    tolerance.blends = supersampled;
    return tolerance;
}

void expect_match(const ColourImage& expected, const OracleFrame& drawn, const Picture& picture, const std::string& what,
                  const pictures::Tolerance& tolerance = {}) {
    ASSERT_FALSE(picture.empty()) << what << ": nothing was shown";
    const pictures::Comparison comparison =
        pictures::compare(drawn, expected, picture, pictures::Placement::of(expected.picture, picture), tolerance);
    if (comparison.passed) return;
    const std::string base = ::testing::TempDir() + "settings-" + what;
    std::string ignored;
    pictures::write_png(base + "-expected.png", expected.picture, ignored);
    pictures::write_png(base + "-drawn.png", picture, ignored);
    pictures::write_png(base + "-wrong.png", comparison.marked, ignored);
    ADD_FAILURE() << what << ":\n" << comparison.report(&drawn) << "pictures in " << base << "-*.png";
}

// The whole-program run's frames, by moment, kept by GamePictures: the short timeline's, and in
// the long run the long timeline's pages and menus and the match's frames too.
struct KeptFrame {
    std::string name;
    FrameRecording frame;
    bool scene = false;   // a match's frame, judged as a scene
    bool widened = false; // recorded with the widescreen expansion: the game drew its scene full width
};
std::vector<KeptFrame> read_kept(const std::vector<std::string>& names, bool scene) {
    std::vector<KeptFrame> out;
    for (const std::string& name : names) {
        KeptFrame kept{name, {}, scene};
        std::string error;
        if (pictures::read_recording((fs::path(BRELK_PICTURE_FRAMES) / name).string(), kept.frame, error)) out.push_back(std::move(kept));
    }
    return out;
}
std::vector<KeptFrame> kept_frames() {
    std::vector<std::string> names = {"credits", "title-menu"};
    if (!long_run()) return read_kept(names, false);
    names.insert(names.end(), {"page-b", "title-card", "data-menu", "pak-screen"});
    std::vector<KeptFrame> out = read_kept(names, false);
    for (KeptFrame& kept : read_kept({"match-hud", "match-play", "match-play-wide"}, true)) {
        kept.widened = kept.name == "match-play-wide";
        out.push_back(std::move(kept));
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
        const Picture picture = render(renderer, {&kept.frame});
        expect_match(*image, drawn, picture, std::string(setting.name) + "-" + kept.name, tolerance_for(kept.scene, s.graphics.downsampling > 1));
        // Widened, the rink fills the window's sides.
        if (kept.widened && s.graphics.aspect_ratio == 1) {
            EXPECT_EQ(pictures::continued_beside(image->picture, picture, pictures::Placement::of(image->picture, picture))
                          .problem(image->picture.height),
                      "")
                << setting.name;
        }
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

// A frame replayed after one from elsewhere in the run (a match's after the front end's, and the
// front end's again) shows what it showed the first time: the replay carries over no more than
// the renderer would across the game's own frames.
TEST(GameFramesReplay, AFrameShowsTheSameAfterOneFromElsewhereInTheRun) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    const std::vector<KeptFrame> frames = kept_frames();
    ASSERT_GE(frames.size(), 2u) << "GamePictures keeps the frames of two moments or more";
    RendererFrames renderer;
    std::string error;
    if (!renderer.start(native(), frames.front().frame, error)) GTEST_SKIP() << error;
    const Picture first = render(renderer, {&frames.front().frame});
    for (size_t k = 1; k < frames.size(); k++) {
        render(renderer, {&frames[k].frame});
        const Picture again = render(renderer, {&frames.front().frame});
        uint32_t differing = 0;
        for (size_t i = 0; i < first.pixels.size() && i < again.pixels.size(); i++) differing += !(first.pixels[i] == again.pixels[i]);
        EXPECT_EQ(differing, 0u) << frames.front().name << " after " << frames[k].name;
    }
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
}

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
            if (largest <= 2) continue;
            const std::string base = ::testing::TempDir() + "pipelines-" + frames[k].name;
            std::string ignored;
            pictures::write_png(base + "-uber.png", uber[k], ignored);
            pictures::write_png(base + "-specialised.png", picture, ignored);
            ADD_FAILURE() << frames[k].name << ": " << differing << " pixels differ, by up to " << largest << "; pictures in " << base
                          << "-*.png";
        }
        for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
    }
}

// Game frames in a row shown at 120 Hz while the game runs at 30: every present shows in-between
// frames, each of which must lie between the game frames around it (within `reach` pixels of
// where either shows its colour; unknown motion is measured from the two frames' pictures when
// `reach` is 0), and every game frame must match its oracle picture. A match's scene is judged
// as a scene, and its filtered textures, moved by fractions of a texel, may show blends of the
// texels its neighbours show; as the camera and the skaters move, its in-between frames must
// differ from both neighbours.
void check_interpolation(const std::vector<FrameRecording>& frames, const std::string& what, bool scene, int32_t reach) {
    RendererSettings s = native();
    s.graphics.refresh_rate = 2;
    s.graphics.refresh_rate_manual = 120;
    RendererFrames renderer;
    std::string error;
    if (!renderer.start(s, frames.front(), error)) GTEST_SKIP() << error;
    Picture previous;
    uint32_t in_between_seen = 0, moved = 0;
    for (size_t n = 0; n < frames.size(); n++) {
        const uint64_t present = renderer.show(frames[n], 4);
        std::vector<pictures::ShownPicture> shown = renderer.take(present);
        ASSERT_FALSE(shown.empty()) << what << " frame " << n;
        const OracleFrame drawn = pictures::draw_display_list(frames[n].view(), frames[n].display_list);
        const ColourImage* image = shown_image(drawn, frames[n]);
        ASSERT_NE(image, nullptr);
        const Picture& current = shown.back().picture;
        expect_match(*image, drawn, current, what + "-game-frame-" + std::to_string(n), tolerance_for(scene));
        if (!previous.empty()) {
            const int32_t apart = reach > 0 ? reach : pictures::largest_motion(previous, current, 64) + 1;
            for (size_t k = 0; k + 1 < shown.size(); k++) {
                const pictures::Between between =
                    pictures::lies_between(previous, shown[k].picture, current, apart, 24, 0, scene);
                moved += !(shown[k].picture == previous) && !(shown[k].picture == current);
                if (between.passed) continue;
                const std::string base = ::testing::TempDir() + what + "-" + std::to_string(n) + "-" + std::to_string(k);
                std::string ignored;
                pictures::write_png(base + "-previous.png", previous, ignored);
                pictures::write_png(base + "-in-between.png", shown[k].picture, ignored);
                pictures::write_png(base + "-next.png", current, ignored);
                ADD_FAILURE() << what << " frame " << n << ", in-between " << k << " (reach " << apart << "): " << between.report()
                              << "; pictures in " << base << "-*.png";
            }
            in_between_seen += uint32_t(shown.size() - 1);
        }
        previous = current;
    }
    EXPECT_GE(in_between_seen, frames.size() - 3) << "the renderer showed too few in-between frames at 120 Hz";
    if (scene) {
        EXPECT_GE(moved, in_between_seen / 2) << "most in-between frames of the match show one of their neighbours unmoved";
    }
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
}

// Frames of the game's own 2D routines, one of them moving.
class InterpolatedFrames : public OverlayFrameBuilder {};

TEST_F(InterpolatedFrames, InBetweenFramesLieBetweenTheirNeighbours) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    std::vector<FrameRecording> frames;
    for (uint32_t n = 0; n < 8; n++) frames.push_back(record(build_frame(n), n));
    check_interpolation(frames, "interpolated", false, motion + 1);
}

// Consecutive frames of a match's play, kept by GamePictures: the skaters and the camera move.
TEST_F(InterpolatedFrames, InAMatchInBetweenFramesLieBetweenTheirNeighbours) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    std::vector<FrameRecording> frames;
    for (const KeptFrame& kept : read_kept({"match-play-0", "match-play-1", "match-play-2", "match-play-3", "match-play-4", "match-play-5"}, true)) {
        frames.push_back(kept.frame);
    }
    ASSERT_EQ(frames.size(), 6u) << "GamePictures keeps six frames of a match's play in a row in " << BRELK_PICTURE_FRAMES;
    check_interpolation(frames, "interpolated-match", true, 0);
}

// The hashes of the textures the renderer has cached.
std::set<uint64_t> cached_textures(Tessera::TextureCache& cache) {
    std::set<uint64_t> out;
    std::lock_guard<std::mutex> lock(cache.textureMutex);
    for (const auto& [hash, index] : cache.textureMap.hashMap) out.insert(hash);
    return out;
}

// Makes a replacement pack of one image for the texture `hash`, loads it into the renderer and
// waits until the replacement is bound.
void install_pack(Tessera::TextureCache& cache, uint64_t hash, const Picture& replacement, const std::string& name) {
    const fs::path pack = fs::path(::testing::TempDir()) / ("brelk-replacement-pack-" + name);
    fs::remove_all(pack);
    fs::create_directories(pack / "textures");
    std::string error;
    ASSERT_TRUE(pictures::write_png((pack / "textures" / (name + ".png")).string(), replacement, error)) << error;
    {
        std::ofstream database(pack / "tessera.json");
        database << R"({"configuration": {"hashVersion": 5}, "textures": [{"path": "textures/)" << name << R"(", "hashes": {"tessera": ")"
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
    fs::remove_all(pack);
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
    install_pack(cache, hash, replacement, "quadrants");
    if (::testing::Test::HasFatalFailure()) return;

    const OracleFrame drawn = pictures::draw_display_list(turned.view(), turned.display_list);
    const ColourImage* expected = shown_image(drawn, turned);
    ASSERT_NE(expected, nullptr);
    expect_match(*expected, drawn, render(renderer, {&frame}), "texture-replacement");
    for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
}

// The same with an image of a match: of the frame kept as `name`, the 16-bit image that the
// draws of `kind` show most, its colours inverted (transparent texels kept), at twice its size.
// The texture to replace is found as the one the renderer caches anew when the frame is shown
// after the frame with the image inverted in guest memory; the oracle draws the frame with the
// inverted image.
void check_replacement_in_a_match(const std::string& name, pictures::Draw::Kind kind) {
    const std::vector<KeptFrame> kept = read_kept({name}, true);
    ASSERT_EQ(kept.size(), 1u) << "GamePictures keeps the match's frame " << name << " in " << BRELK_PICTURE_FRAMES;
    const FrameRecording& frame = kept.front().frame;
    const OracleFrame original = pictures::draw_display_list(frame.view(), frame.display_list);
    const ColourImage* original_image = shown_image(original, frame);
    ASSERT_NE(original_image, nullptr);

    // The frame's 16-bit RGBA images by the pixels they write.
    std::map<uint32_t, uint32_t> written;
    std::map<uint32_t, uint32_t> loaded;
    for (const pictures::Draw& d : original.draws) {
        if (d.kind != kind || d.texture_image == 0 || d.texture_format != 0 || d.texture_size != 2 || d.texture_bytes < 2) continue;
        written[d.texture_image] += d.written;
        loaded[d.texture_image] = d.texture_bytes;
    }
    std::vector<std::pair<uint32_t, uint32_t>> images(written.begin(), written.end());
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    ASSERT_FALSE(images.empty()) << name << " draws no 16-bit RGBA image with " << pictures::kind_name(kind) << "s";

    for (size_t candidate = 0; candidate < images.size() && candidate < 4; candidate++) {
        // A renderer of its own for each image tried, whose cache holds the inverted frame's
        // textures alone when the frame is shown.
        RendererFrames renderer;
        std::string error;
        if (!renderer.start(native(), frame, error)) GTEST_SKIP() << error;
        Tessera::TextureCache& cache = *renderer.application().textureCache;
        const uint32_t image = images[candidate].first, bytes = loaded[image];
        FrameRecording inverted = frame;
        const pictures::GuestView view = frame.view();
        for (uint32_t at = image; at + 1 < image + bytes; at += 2) {
            const uint16_t value = view.half(at);
            const uint16_t turned = value == 0 ? uint16_t(0) : uint16_t((~value & 0xFFFE) | (value & 1));
            std::memcpy(inverted.memory.data() + (at ^ 2), &turned, 2);
        }
        render(renderer, {&inverted});
        const std::set<uint64_t> before = cached_textures(cache);
        render(renderer, {&frame});
        std::vector<uint64_t> anew;
        for (uint64_t hash : cached_textures(cache)) {
            if (!before.contains(hash)) anew.push_back(hash);
        }
        // One texture of the whole image, row after row.
        uint32_t width = 0, height = 0;
        if (anew.size() == 1) {
            std::lock_guard<std::mutex> lock(cache.textureMutex);
            const Tessera::Texture* t = cache.textureMap.textures[cache.textureMap.hashMap.at(anew.front())];
            if (t != nullptr && t->width * t->height * 2 == bytes) width = t->width, height = t->height;
        }
        if (width == 0) {
            std::printf("the image at 0x%06X is not one texture of its own (%zu cached anew)\n", image, anew.size());
            for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
            continue;
        }
        std::printf("replacing the image at 0x%06X, %ux%u\n", image, width, height);
        Picture replacement(2 * width, 2 * height);
        const pictures::GuestView turned_view = inverted.view();
        for (uint32_t t = 0; t < height; t++) {
            for (uint32_t s = 0; s < width; s++) {
                const pictures::Rgba rgba = pictures::from_5551(turned_view.half(image + 2 * (t * width + s)));
                for (uint32_t k = 0; k < 4; k++) replacement.at(2 * s + (k & 1), 2 * t + (k >> 1)) = rgba;
            }
        }
        install_pack(cache, anew.front(), replacement, name + "-image");
        if (::testing::Test::HasFatalFailure()) return;

        const OracleFrame drawn = pictures::draw_display_list(inverted.view(), inverted.display_list);
        const ColourImage* expected = shown_image(drawn, inverted);
        ASSERT_NE(expected, nullptr);
        // The replacement must show: the inverted image changes the picture where it is drawn.
        uint32_t changed = 0;
        for (size_t i = 0; i < expected->picture.pixels.size(); i++) changed += !(expected->picture.pixels[i] == original_image->picture.pixels[i]);
        EXPECT_GE(changed, 16u) << "the inverted image hardly changes the picture";
        expect_match(*expected, drawn, render(renderer, {&frame}), "texture-replacement-" + name, tolerance_for(true));
        for (const std::string& message : renderer.finish()) ADD_FAILURE() << "validation: " << message;
        return;
    }
    FAIL() << "none of the largest images of " << name << " is one texture of its own";
}

// An image of the HUD over the face-off, drawn by texture rectangles.
TEST_F(TextureReplacement, APackTheTestMakesReplacesAnImageOfAMatch) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    check_replacement_in_a_match("match-hud", pictures::Draw::Kind::TextureRectangle);
}

// A texture of the rink or its boards in a frame of play, drawn by triangles in perspective.
TEST_F(TextureReplacement, APackTheTestMakesReplacesATextureOfTheRink) {
    if (!long_run()) GTEST_SKIP() << "runs in `make whole-program-long`";
    check_replacement_in_a_match("match-play", pictures::Draw::Kind::Triangle);
}

} // namespace
} // namespace brelk::test
