// A start with a synthetic ROM through the runtime, with the frontend's renderer context on
// lavapipe (the validation layer failing the test on any message): the Gfx Thread creates the
// renderer on a window made for Vulkan, runs the game's graphics task, the VI screen updates are
// presented, and the quit tears it all down.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "brelk/renderer/tessera_context.hpp"
#include "hooks/render_hooks.hpp"
#include "test_game.hpp"
#include "vesper/vesper.hpp"
#include "vulkan_test_device.hpp"
#include "zirera/rom.hpp"

// Last: the X11 headers it pulls in define macros such as None and Success.
#include <SDL2/SDL_syswm.h>
#undef None
#undef Success

namespace runtime_start_gpu_test {
namespace {

using namespace brelk::renderer;

std::atomic<int> hookDraws{0};
std::atomic<int> hookDeinits{0};
void drawHook(kiln::RenderCommandList*, kiln::RenderFramebuffer*) { hookDraws++; }
void deinitHook() { hookDeinits++; }

class QuietHost : public ContextHost {
public:
    QuietHost() {
        display_lists = &dls;
        screens = &screen_count;
        origin_changes = &origins;
    }
    void inspect_display_list(uint8_t*, uint32_t) override {}
    bool find_camera_matrix(const uint8_t*, uint32_t, double[4][4]) override { return false; }
    void log_screen_frame(uint32_t) override {}
    bool should_render() override { return true; }
    void set_output_aspect(uint32_t, uint32_t) override {}
    bool overlay_visible() override { return false; }
    double game_time() override { return 0.0; }

    std::atomic<uint64_t> dls{0}, screen_count{0}, origins{0};
};

QuietHost host;
kiln::test::ValidationLog validation;
SDL_Window* window = nullptr;
std::atomic<int> contexts{0};

vesper::WindowHandle create_window(void*) {
    window = SDL_CreateWindow("start", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320, 240,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (window == nullptr) return vesper::WindowHandle{nullptr, 0};
    void* native = window;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        native = reinterpret_cast<void*>(info.info.x11.window);
    }
#endif
    return vesper::WindowHandle{native, 0};
}

std::unique_ptr<vesper::renderer::RendererContext> create_context(uint8_t* rdram, vesper::WindowHandle handle,
                                                                  bool developer_mode) {
    contexts++;
    kiln::VulkanDebugOptions debug;
    debug.validation = true;
    debug.callback = &kiln::test::ValidationLog::record;
    debug.userData = &validation;
    return std::make_unique<TesseraContext>(rdram, handle, developer_mode, host, debug);
}

TEST(RuntimeStartWithRenderer, SyntheticGameIsPresentedAndQuitsCleanly) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        GTEST_SKIP() << "no display for windows";
    }
    // The test game's data folder with its stored synthetic ROM.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brelk_renderer_start_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    zirera::set_app_folder_path(folder);
    const std::vector<uint8_t> rom = test_game::synthetic_rom();
    std::ofstream(folder / (std::string(test_game::game_id) + ".z64"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    zirera::register_game(test_game::game_entry());
    test_game::register_sections();
    vesper::set_speed_multiplier(20);
    Tessera::SetRenderHooks(nullptr, &drawHook, &deinitHook);

    test_game::add_default_steps();
    // The game keeps taking VIs until a screen update has been presented.
    test_game::steps().push_back([](const test_game::MainThread& self) {
        for (int vi = 0; vi < 600 && hookDraws.load() == 0; vi++) self.receive(3);
        self.log(hookDraws.load() > 0 ? "presented" : "nothing presented");
    });
    zirera::Configuration configuration = test_game::configuration();
    configuration.renderer_callbacks.create_render_context = create_context;
    configuration.gfx_callbacks.create_window = create_window;
    zirera::start_game(test_game::game_id, "");
    zirera::start(configuration);

    const std::vector<std::string>& log = test_game::observations().log;
    EXPECT_NE(std::find(log.begin(), log.end(), "graphics task done"), log.end()) << testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "presented"), log.end()) << testing::PrintToString(log);
    EXPECT_EQ(contexts, 1);
    EXPECT_EQ(host.dls, 1u);
    EXPECT_GT(host.screen_count, 0u);
    EXPECT_GE(hookDraws, 1);
    // The Gfx Thread shut the renderer down before it destroyed the context.
    EXPECT_EQ(hookDeinits, 1);
    for (const std::string& message : validation.take()) ADD_FAILURE() << "validation: " << message;

    Tessera::SetRenderHooks(nullptr, nullptr, nullptr);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace runtime_start_gpu_test
