// The renderer context's rules: the graphics settings as the renderer's configuration, what a
// change of settings asks for, the resolution scale and camera cuts.
#include "brelk/renderer/context_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace brelk::renderer;
using Tessera::UserConfiguration;
using vesper::renderer::GraphicsConfig;

// Resolution 0 starts from a factor of 1 and resolution 1 from a factor of 2, multiplied by the
// downsampling, where 0 counts as 1. So 1 with downsampling 2 renders at 4.0 and scales down by 2.
// Resolution 2 follows the window and ignores downsampling: 4 still gives 1.
TEST(RendererContextRules, GraphicsSettingsMapOntoTheUserConfiguration) {
    struct Case {
        int32_t resolution, downsampling;
        UserConfiguration::Resolution expected;
        double multiplier;
        int32_t downsample;
    };
    const Case cases[] = {
        {0, 0, UserConfiguration::Resolution::Manual, 1.0, 1},
        {0, 3, UserConfiguration::Resolution::Manual, 3.0, 3},
        {1, 0, UserConfiguration::Resolution::Manual, 2.0, 1},
        {1, 2, UserConfiguration::Resolution::Manual, 4.0, 2},
        {2, 4, UserConfiguration::Resolution::WindowIntegerScale, 7.0, 1},
    };
    for (const Case& c : cases) {
        GraphicsConfig config;
        config.resolution = c.resolution;
        config.downsampling = c.downsampling;
        UserConfiguration user;
        // A value no mapping here produces. In the window-scaled case it must survive, which shows
        // that the multiplier is left alone there.
        user.resolutionMultiplier = 7.0;
        map_graphics_config(config, user);
        EXPECT_EQ(user.resolution, c.expected) << c.resolution << "/" << c.downsampling;
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier) << c.resolution << "/" << c.downsampling;
        EXPECT_EQ(user.downsampleMultiplier, c.downsample) << c.resolution << "/" << c.downsampling;
        EXPECT_EQ(user.displayBuffering, 1);
    }

    GraphicsConfig config;
    config.hud_ratio = 1;
    config.aspect_ratio = 2;
    config.antialiasing = 3;
    config.refresh_rate = 2;
    config.refresh_rate_manual = 144;
    config.high_precision_framebuffer = 1;
    UserConfiguration user;
    map_graphics_config(config, user);
    EXPECT_EQ(user.extAspectRatio, UserConfiguration::AspectRatio::Manual);
    EXPECT_EQ(user.extAspectTarget, 16.0 / 9.0);
    EXPECT_EQ(user.aspectRatio, UserConfiguration::AspectRatio::Manual);
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA8X);
    EXPECT_EQ(user.refreshRate, UserConfiguration::RefreshRate::Manual);
    EXPECT_EQ(user.refreshRateTarget, 144);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::High);

    // `user` still holds the values from the first mapping, so these checks also show that old
    // ones are replaced, for example MSAA8X by None.
    config.hud_ratio = 2;
    config.aspect_ratio = 1;
    config.antialiasing = 4;
    config.refresh_rate = 1;
    config.high_precision_framebuffer = 0;
    map_graphics_config(config, user);
    EXPECT_EQ(user.extAspectRatio, UserConfiguration::AspectRatio::Expand);
    EXPECT_EQ(user.aspectRatio, UserConfiguration::AspectRatio::Expand);
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::None);
    EXPECT_EQ(user.refreshRate, UserConfiguration::RefreshRate::Display);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::Automatic);

    // Numbers outside the known range, negative ones included, fall back to Original for both
    // aspect ratios and the refresh rate. For the framebuffer precision, 2 means Standard,
    // distinct from the Automatic that 0 gives.
    config.hud_ratio = 7;
    config.aspect_ratio = -1;
    config.refresh_rate = 9;
    config.high_precision_framebuffer = 2;
    map_graphics_config(config, user);
    EXPECT_EQ(user.extAspectRatio, UserConfiguration::AspectRatio::Original);
    EXPECT_EQ(user.aspectRatio, UserConfiguration::AspectRatio::Original);
    EXPECT_EQ(user.refreshRate, UserConfiguration::RefreshRate::Original);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::Standard);
}

// Two separate mappings: from the number in the settings to the renderer's enum, and from that
// enum to the runtime's. In the first, 0 and unknown numbers such as 9 both become Automatic, so
// an unexpected value in the settings still gives a usable choice.
TEST(RendererContextRules, GraphicsApiNumbering) {
    EXPECT_EQ(graphics_api_for(1), UserConfiguration::GraphicsAPI::D3D12);
    EXPECT_EQ(graphics_api_for(2), UserConfiguration::GraphicsAPI::Vulkan);
    EXPECT_EQ(graphics_api_for(3), UserConfiguration::GraphicsAPI::Metal);
    EXPECT_EQ(graphics_api_for(0), UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_EQ(graphics_api_for(9), UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_EQ(chosen_api_for(UserConfiguration::GraphicsAPI::Vulkan), vesper::renderer::GraphicsApi::Vulkan);
    EXPECT_EQ(chosen_api_for(UserConfiguration::GraphicsAPI::D3D12), vesper::renderer::GraphicsApi::D3D12);
    EXPECT_EQ(chosen_api_for(UserConfiguration::GraphicsAPI::Metal), vesper::renderer::GraphicsApi::Metal);
    EXPECT_EQ(chosen_api_for(UserConfiguration::GraphicsAPI::Automatic), vesper::renderer::GraphicsApi::Auto);
}

// Each case changes one field, so the flags that come back belong to that field alone.
// Antialiasing is the one that sets two besides `any`: its own and `discard`. The API, the manual
// rate and the developer mode set only `any`.
TEST(RendererContextRules, ChangedSettingsSayWhatTheyNeed) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*change)(GraphicsConfig&);
        bool any, discard, windowMode, antialiasing;
    };
    const Case cases[] = {
        {"nothing", [](GraphicsConfig&) {}, false, false, false, false},
        {"graphics api", [](GraphicsConfig& c) { c.graphics_api = 2; }, true, false, false, false},
        {"manual rate", [](GraphicsConfig& c) { c.refresh_rate_manual = 90; }, true, false, false, false},
        {"window mode", [](GraphicsConfig& c) { c.window_mode = 1; }, true, false, true, false},
        {"antialiasing", [](GraphicsConfig& c) { c.antialiasing = 2; }, true, true, false, true},
        {"resolution", [](GraphicsConfig& c) { c.resolution = 1; }, true, true, false, false},
        {"downsampling", [](GraphicsConfig& c) { c.downsampling = 2; }, true, true, false, false},
        {"hud ratio", [](GraphicsConfig& c) { c.hud_ratio = 1; }, true, true, false, false},
        {"precision", [](GraphicsConfig& c) { c.high_precision_framebuffer = 1; }, true, true, false, false},
        {"developer mode", [](GraphicsConfig& c) { c.developer_mode = true; }, true, false, false, false},
    };
    for (const Case& c : cases) {
        // Both start from the defaults. Should a default ever become the value a case sets, the
        // two would be equal and the case would fail on `any`; pick another value for it then.
        GraphicsConfig before;
        GraphicsConfig after;
        c.change(after);
        const ConfigChanges changes = compare_graphics_configs(before, after);
        EXPECT_EQ(changes.any, c.any) << c.what;
        EXPECT_EQ(changes.discard, c.discard) << c.what;
        EXPECT_EQ(changes.window_mode, c.windowMode) << c.what;
        EXPECT_EQ(changes.antialiasing, c.antialiasing) << c.what;
    }
}

// With resolution 2 the scale is the height divided by 240, rounded up and at least 1: 480 gives
// 2, 481 gives 3, and both 100 and 0 give 1. With the manual settings the height plays no part, so
// resolution 1 with downsampling 2 gives 4 even at height 0.
TEST(RendererContextRules, ResolutionScale) {
    struct Case {
        int32_t resolution, downsampling;
        uint32_t height;
        float expected;
    };
    const Case cases[] = {{2, 0, 0, 1.0f}, {2, 0, 480, 2.0f}, {2, 0, 481, 3.0f}, {2, 0, 100, 1.0f},
                          {0, 3, 480, 3.0f}, {1, 0, 480, 2.0f}, {1, 2, 0, 4.0f}};
    for (const Case& c : cases) {
        GraphicsConfig config;
        config.resolution = c.resolution;
        config.downsampling = c.downsampling;
        UserConfiguration user;
        map_graphics_config(config, user);
        EXPECT_EQ(resolution_scale(user, c.height), c.expected) << c.resolution << " " << c.height;
    }
    UserConfiguration original;
    original.resolution = UserConfiguration::Resolution::Original;
    // Original stays at 1 whatever the height; scaled to the window, 1080 lines would give 5.
    EXPECT_EQ(resolution_scale(original, 1080), 1.0f);
}

// A camera at `position` turned `yaw` degrees about the vertical, with a simple perspective
// (clip w = -view z), as a row-vector matrix.
struct Camera {
    // Starts as all zeros, and the loop below skips column 2, so clip z doesn't depend on the
    // point at all.
    double m[4][4] = {};
    Camera(double x, double y, double z, double yawDegrees) {
        const double yaw = yawDegrees * 3.14159265358979 / 180.0;
        // World to view: (p - C) R, with R a rotation about y.
        const double r[3][3] = {{std::cos(yaw), 0, -std::sin(yaw)}, {0, 1, 0}, {std::sin(yaw), 0, std::cos(yaw)}};
        const double c[3] = {x, y, z};
        for (int i = 0; i < 3; i++) {
            m[i][0] = r[i][0];
            m[i][1] = r[i][1];
            // The view z goes, negated, into column 3, which is clip w, rather than into the depth
            // column.
            m[i][3] = -r[i][2];
        }
        for (int k = 0; k < 3; k++) {
            // The translation is -C·R, so that the camera's own point maps to zero. For a camera
            // at (10, 20, 30) with yaw 0 the last row is (-10, -20, 1, 30): the point (10, 20, 30)
            // then gives x = 0, y = 0 and w = -30 + 30 = 0. That common zero is what marks the
            // camera position in such a matrix.
            double t = 0;
            for (int i = 0; i < 3; i++) t -= c[i] * r[i][k];
            const int column = k == 2 ? 3 : k;
            m[3][column] = k == 2 ? -t : t;
        }
        // The only entry in the depth column. Without it that column would be all zeros and the
        // matrix couldn't be inverted.
        m[3][2] = 1;
    }
};

// Both limits are exclusive, so exactly 400 units or 25 degrees is still the same shot. They are
// also judged separately: a move and a turn that each just reach their limit don't add up to a
// cut.
TEST(CameraTracker, CutsAtMoreThan400UnitsOr25Degrees) {
    struct Case {
        const char* what;
        Camera next;
        bool cut;
    };
    const Case cases[] = {
        {"still", Camera(0, 0, 0, 0), false},
        {"400 units", Camera(400, 0, 0, 0), false},
        {"400.5 units", Camera(400.5, 0, 0, 0), true},
        {"25 degrees", Camera(0, 0, 0, 25), false},
        {"25.1 degrees", Camera(0, 0, 0, 25.1), true},
        {"both at the limit", Camera(0, 400, 0, 25), false},
    };
    for (const Case& c : cases) {
        // A new tracker for each case, so that the camera at the origin is what the next one is
        // compared with, not the previous case's camera.
        CameraTracker tracker;
        const Camera first(0, 0, 0, 0);
        const CameraTracker::Cut start = tracker.observe(first.m);
        EXPECT_TRUE(start.cut) << "a first camera is a silent cut";
        // `logged` stays false because there is no earlier camera to measure a movement from.
        // Later cuts in this test are always logged, hence the comparison with c.cut below.
        EXPECT_FALSE(start.logged);
        const CameraTracker::Cut result = tracker.observe(c.next.m);
        EXPECT_EQ(result.cut, c.cut) << c.what << ": moved " << result.moved << ", turned " << result.turned;
        EXPECT_EQ(result.logged, c.cut) << c.what;
    }
}

TEST(CameraTracker, FramesWithoutACameraForgetThePreviousOne) {
    CameraTracker tracker;
    const Camera camera(10, 20, 30, 5);
    tracker.observe(camera.m);
    // A null matrix stands for a frame without a camera. It isn't a cut itself, but it drops the
    // stored camera, so the next one counts as a first camera again and gives a silent cut,
    // although it hasn't moved.
    EXPECT_FALSE(tracker.observe(nullptr).cut);
    EXPECT_FALSE(tracker.previous_valid);
    const CameraTracker::Cut again = tracker.observe(camera.m);
    EXPECT_TRUE(again.cut);
    EXPECT_FALSE(again.logged);
    // The position is recovered from the matrix alone, here with a yaw of 5 degrees mixed in, so
    // it is compared with a small tolerance for rounding.
    EXPECT_NEAR(tracker.previous_position[0], 10, 1e-9);
    EXPECT_NEAR(tracker.previous_position[1], 20, 1e-9);
    EXPECT_NEAR(tracker.previous_position[2], 30, 1e-9);

    // An orthographic matrix has no camera point.
    double flat[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Clip w is 1 for every point under this matrix, so no point makes x, y and w all zero. The
    // tracker then treats the frame like one without a camera and forgets the valid one it had
    // just stored.
    EXPECT_FALSE(tracker.observe(flat).cut);
    EXPECT_FALSE(tracker.previous_valid);
}

} // namespace
