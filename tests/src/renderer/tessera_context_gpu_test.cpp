// The renderer context on lavapipe under the test display, the validation layer failing the test
// on any message: set-up on a host window made for Vulkan, the instruments and camera cuts in
// front of every display list, screen updates presented with and without the overlay, capture
// pacing, configuration changes, the refused Direct3D 12 and the teardown.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brelk/renderer/tessera_context.hpp"
#include "hooks/render_hooks.hpp"
#include "vesper/events.hpp"
#include "vesper/vesper.hpp"
#include "vulkan_test_device.hpp"

// Last: the X11 headers it pulls in define macros such as None and Success, which the names
// of the result enumerations need.
#include <SDL2/SDL_syswm.h>
#undef None
#undef Success

namespace {

using namespace brelk::renderer;
using vesper::renderer::GraphicsConfig;

std::atomic<int> hookDraws{0};
std::atomic<int> hookDeinits{0};
void drawHook(kiln::RenderCommandList*, kiln::RenderFramebuffer*) { hookDraws++; }
void deinitHook() { hookDeinits++; }

// Records what the context asked of the program.
class FakeHost : public ContextHost {
public:
    FakeHost() {
        display_lists = &dls;
        screens = &screen_count;
        origin_changes = &origins;
    }
    void inspect_display_list(uint8_t*, uint32_t address) override { inspected.push_back(address); }
    bool find_camera_matrix(const uint8_t*, uint32_t, double matrix[4][4]) override {
        if (!has_camera) return false;
        std::memcpy(matrix, camera, sizeof(camera));
        return true;
    }
    void log_screen_frame(uint32_t origin) override { logged_origins.push_back(origin); }
    bool should_render() override { return render; }
    void set_output_aspect(uint32_t width, uint32_t height) override {
        aspect_width = width;
        aspect_height = height;
    }
    bool overlay_visible() override { return overlay; }
    double game_time() override { return 12.5; }

    // A camera at x = `x` looking down -z: clip = (x, y, z, 1) x M.
    void place_camera(double x) {
        has_camera = true;
        const double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {-x, 0, 0, 0}};
        std::memcpy(camera, m, sizeof(camera));
    }

    std::atomic<uint64_t> dls{0}, screen_count{0}, origins{0};
    std::vector<uint32_t> inspected;
    std::vector<uint32_t> logged_origins;
    bool has_camera = false;
    double camera[4][4] = {};
    bool render = true;
    bool overlay = false;
    uint32_t aspect_width = 0;
    uint32_t aspect_height = 0;
};

class ContextOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            GTEST_SKIP() << "no display for windows";
        }
        // As the shell makes it: resizable and marked for Vulkan, known by its native handle.
        window = SDL_CreateWindow("context", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
        native = window;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11) native = reinterpret_cast<void*>(info.info.x11.window);
#endif
        Tessera::SetRenderHooks(nullptr, &drawHook, &deinitHook);
        hookDraws = hookDeinits = 0;
        debug.validation = true;
        debug.callback = &kiln::test::ValidationLog::record;
        debug.userData = &log;
        vesper::renderer::set_graphics_config(GraphicsConfig{});
        registers() = vesper::ViRegisters{};
    }
    void TearDown() override {
        Tessera::SetRenderHooks(nullptr, nullptr, nullptr);
        for (const std::string& message : log.take()) ADD_FAILURE() << "validation: " << message;
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The runtime's snapshot of the last screen update, which the context reads in place.
    static vesper::ViRegisters& registers() { return const_cast<vesper::ViRegisters&>(vesper::get_vi_registers()); }
    // A visible 16-bit 320x240 picture at `origin`.
    static void show_image(uint32_t origin) {
        registers() = vesper::ViRegisters{2, origin, 320, 0, 0, 0, 0, 0, 0, (0x6C << 16) | 0x2EC, (0x25 << 16) | 0x1FF,
                                          0, 0x200, 0x400};
    }

    std::unique_ptr<TesseraContext> make_context() {
        return std::make_unique<TesseraContext>(rdram.data(), vesper::WindowHandle{native, 0}, false, host, debug);
    }

    // A graphics task whose list is one end command, under a microcode the renderer does not know.
    OSTask task_at(uint32_t list) {
        const uint32_t end[2] = {0xDF000000u, 0};
        std::memcpy(rdram.data() + list, end, sizeof(end));
        OSTask task{};
        task.type = 1;
        task.ucode = 0x80010000u;
        task.ucode_data = 0x80018000u;
        task.data_ptr = 0x80000000u | list;
        return task;
    }

    kiln::test::ValidationLog log;
    kiln::VulkanDebugOptions debug;
    FakeHost host;
    std::vector<uint8_t> rdram = std::vector<uint8_t>(1 << 20);
    SDL_Window* window = nullptr;
    void* native = nullptr;
};

TEST_F(ContextOnDevice, PresentsScreenUpdatesAndRunsDisplayListsBehindTheInstruments) {
    GraphicsConfig config;
    config.resolution = 2; // Auto: the window's integer scale
    vesper::renderer::set_graphics_config(config);
    std::unique_ptr<TesseraContext> context = make_context();
    ASSERT_TRUE(context->is_valid());
    EXPECT_EQ(context->setup_result(), vesper::renderer::SetupResult::Success);
    // Automatic comes out as Vulkan: this build has no Direct3D 12.
    EXPECT_EQ(context->app->userConfig.graphicsAPI, Tessera::UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_EQ(context->chosen_graphics_api(), vesper::renderer::GraphicsApi::Vulkan);
    EXPECT_TRUE(context->app->emulatorConfig.postBlendNoiseNegative);
    EXPECT_FALSE(context->app->useConfigurationFile);
    EXPECT_FALSE(context->app->appWindow->fullScreen);
    // No swap-chain image has been made yet.
    EXPECT_EQ(context->resolution_scale(), 1.0f);
    EXPECT_EQ(context->display_refresh_rate(), context->app->sharedResources->swapChainFacts().rate);

    // With the overlay shown every update is presented, even of a picture that stands still, and
    // each present shows exactly one frame.
    host.overlay = true;
    show_image(0x1000);
    context->update_screen();
    context->update_screen();
    Tessera::EmulationState& state = *context->app->emulationState;
    Tessera::PresentQueue& presents = *context->app->presentQueue;
    auto lastPresent = [&]() -> const Tessera::Present& { return presents.presents[presents.previousWriteCursor()]; };
    EXPECT_EQ(state.lastPresentId, 2u);
    EXPECT_TRUE(state.forcedPresent);
    EXPECT_TRUE(lastPresent().skipInterpolation);
    presents.waitForPresentId(2);
    EXPECT_GE(hookDraws, 1);

    // Without it only a new VI or a new picture is. The window's size, known once presented,
    // goes to the widescreen hooks; its 480 lines make two times 240.
    host.overlay = false;
    context->update_screen();
    const uint64_t afterVI = state.lastPresentId;
    EXPECT_EQ(afterVI, 3u);
    EXPECT_FALSE(state.forcedPresent);
    EXPECT_FALSE(lastPresent().skipInterpolation);
    EXPECT_EQ(host.aspect_width, 640u);
    EXPECT_EQ(host.aspect_height, 480u);
    EXPECT_EQ(context->resolution_scale(), 2.0f);
    context->update_screen();
    EXPECT_EQ(state.lastPresentId, afterVI);
    rdram[0x1000] = 0xFF;
    context->update_screen();
    EXPECT_EQ(state.lastPresentId, afterVI + 1);
    show_image(0x2000);
    context->update_screen();
    EXPECT_EQ(host.screen_count, 6u);
    EXPECT_EQ(host.origins, 2u);
    EXPECT_EQ(host.logged_origins, (std::vector<uint32_t>{0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x2000}));

    // Capture pacing between capture points: counted and logged, not presented.
    host.render = false;
    const uint64_t presented = state.lastPresentId;
    show_image(0x3000);
    context->update_screen();
    EXPECT_EQ(state.lastPresentId, presented);
    EXPECT_EQ(host.screen_count, 7u);
    EXPECT_EQ(host.origins, 3u);

    // A display list skipped by the pacing still runs the instruments, but no microcode is loaded.
    OSTask task = task_at(0x4000);
    context->submit_display_list(&task);
    EXPECT_EQ(host.dls, 1u);
    EXPECT_EQ(host.inspected, (std::vector<uint32_t>{0x4000}));
    EXPECT_EQ(context->app->dlInterpreter->currentTextAddress, 0u);
    host.render = true;
    host.has_camera = false;
    context->submit_display_list(&task);
    EXPECT_EQ(host.dls, 2u);
    EXPECT_EQ(context->app->dlInterpreter->currentTextAddress, 0x10000u);
    EXPECT_EQ(context->app->dlInterpreter->currentDataAddress, 0x18000u);
    EXPECT_FALSE(state.skipInterpolation);

    // Camera cuts: the first camera silently, then only a jump past 400 units.
    testing::internal::CaptureStderr();
    host.place_camera(0.0);
    context->submit_display_list(&task);
    EXPECT_TRUE(state.skipInterpolation);
    state.skipInterpolation = false;
    host.place_camera(400.0);
    context->submit_display_list(&task);
    EXPECT_FALSE(state.skipInterpolation);
    host.place_camera(801.0);
    context->submit_display_list(&task);
    EXPECT_TRUE(state.skipInterpolation);
    const std::string cuts = testing::internal::GetCapturedStderr();
    EXPECT_NE(cuts.find("[brelk] camera cut at t=12.50 (moved 401, turned 0 degrees): not interpolated\n"),
              std::string::npos)
        << cuts;
    EXPECT_EQ(cuts.find("camera cut", cuts.find("camera cut") + 1), std::string::npos) << cuts;

    // The end with presents queued leaves nothing alive; the render hook is told once.
    host.overlay = true;
    for (int i = 0; i < 3; i++) context->update_screen();
    context->shutdown();
    EXPECT_EQ(hookDeinits, 1);
    // The runtime may still ask for the rates after the teardown.
    EXPECT_EQ(context->display_refresh_rate(), 60u);
    context.reset();
}

// The game paused under the settings and resumed, but sending no new frame (stalled, loading):
// the picture that stands still is presented once more without the overlay, and then no more.
TEST_F(ContextOnDevice, HiddenOverlayLeavesTheScreenWithOneMorePresentOfTheStillPicture) {
    std::unique_ptr<TesseraContext> context = make_context();
    ASSERT_TRUE(context->is_valid());
    Tessera::EmulationState& state = *context->app->emulationState;
    show_image(0x1000);
    context->update_screen();
    context->update_screen();
    const uint64_t still = state.lastPresentId;
    EXPECT_EQ(still, 1u);
    host.overlay = true;
    context->update_screen();
    context->update_screen();
    EXPECT_EQ(state.lastPresentId, still + 2);
    host.overlay = false;
    context->update_screen();
    EXPECT_EQ(state.lastPresentId, still + 3);
    context->update_screen();
    context->update_screen();
    EXPECT_EQ(state.lastPresentId, still + 3);
    // Back to the game's own updates, which are not forced.
    EXPECT_FALSE(state.forcedPresent);
    context->app->presentQueue->waitForPresentId(still + 3);
    context->shutdown();
}

TEST_F(ContextOnDevice, ConfigurationChangesApplyOnlyWhatDiffers) {
    std::unique_ptr<TesseraContext> context = make_context();
    ASSERT_TRUE(context->is_valid());
    Tessera::Application& app = *context->app;
    // Original at downsampling 0 renders at 240 lines.
    EXPECT_EQ(context->resolution_scale(), 1.0f);

    const GraphicsConfig original;
    EXPECT_FALSE(context->update_config(original, original));

    // A new API waits for the next start.
    GraphicsConfig api = original;
    api.graphics_api = 1;
    EXPECT_TRUE(context->update_config(original, api));
    EXPECT_EQ(app.chosenGraphicsAPI, Tessera::UserConfiguration::GraphicsAPI::Vulkan);
    EXPECT_EQ(app.userConfig.graphicsAPI, Tessera::UserConfiguration::GraphicsAPI::Automatic);

    // A new refresh target reaches the queues and keeps the targets.
    GraphicsConfig rate = original;
    rate.refresh_rate = 2;
    rate.refresh_rate_manual = 90;
    EXPECT_TRUE(context->update_config(original, rate));
    {
        std::lock_guard<std::mutex> lock(app.sharedResources->configMutex);
        EXPECT_EQ(app.sharedResources->userConfig.refreshRateTarget, 90);
        EXPECT_EQ(app.sharedResources->userConfig.refreshRate, Tessera::UserConfiguration::RefreshRate::Manual);
        EXPECT_FALSE(app.sharedResources->discardTargets);
    }

    // Original 2x at downsampling 0, antialiasing and full screen, then back.
    GraphicsConfig changed = rate;
    changed.resolution = 1;
    changed.antialiasing = 1;
    changed.window_mode = 1;
    EXPECT_TRUE(context->update_config(rate, changed));
    EXPECT_EQ(context->resolution_scale(), 2.0f);
    EXPECT_TRUE(app.appWindow->fullScreen);
    EXPECT_TRUE(context->update_config(changed, rate));
    EXPECT_FALSE(app.appWindow->fullScreen);

    context->enable_immediate_present();
    {
        std::lock_guard<std::mutex> lock(app.sharedResources->configMutex);
        EXPECT_EQ(app.sharedResources->enhancementConfig.presentationMode,
                  Tessera::EnhancementConfiguration::PresentationMode::PresentEarly);
    }
    context->shutdown();
}

TEST_F(ContextOnDevice, ExplicitDirect3D12FailsSetUpWithASentence) {
    GraphicsConfig config;
    config.graphics_api = 1;
    vesper::renderer::set_graphics_config(config);
    testing::internal::CaptureStderr();
    std::unique_ptr<TesseraContext> context = make_context();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(context->is_valid());
    EXPECT_EQ(context->app, nullptr);
    EXPECT_EQ(context->setup_result(), vesper::renderer::SetupResult::GraphicsAPINotFound);
    // The API the renderer had resolved is still reported.
    EXPECT_EQ(context->chosen_graphics_api(), vesper::renderer::GraphicsApi::D3D12);
    EXPECT_NE(said.find("Direct3D 12 is not available in this build."), std::string::npos) << said;
    // Nothing of the renderer is left to run or tear down.
    context->shutdown();
    EXPECT_EQ(context->resolution_scale(), 1.0f);
    EXPECT_EQ(hookDeinits, 0);
}

} // namespace
