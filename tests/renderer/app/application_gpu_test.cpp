// The renderer application on lavapipe under the test display, the validation layer of its own
// Vulkan interface failing the test on any message: set-up in its own window, screen updates
// presented with the host's hook, the hotkeys, and teardown with work queued.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "app/application.hpp"
#include "hooks/render_hooks.hpp"
#include "textures/emulation_texture_dumper.hpp"
#include "vulkan_test_device.hpp"

namespace application_gpu_test {
namespace {

using namespace Tessera;

std::atomic<int> hookDraws{0};
std::atomic<int> hookInits{0};
std::atomic<int> hookDeinits{0};
void initHook(kiln::RenderInterface*, kiln::RenderDevice*) { hookInits++; }
void drawHook(kiln::RenderCommandList*, kiln::RenderFramebuffer*) { hookDraws++; }
void deinitHook() { hookDeinits++; }

class ApplicationOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            GTEST_SKIP() << "no display for windows";
        }
        SetRenderHooks(&initHook, &drawHook, &deinitHook);
        hookDraws = hookInits = hookDeinits = 0;
        for (uint32_t i = 0; i < 14; i++) core.viRegisters[i] = &vi[i];
        core.rdram = rdram.data();
        core.miInterruptRegister = &miInterrupt;
        configuration.detectDataPath = false;
        configuration.useConfigurationFile = false;
        configuration.vulkanDebug.validation = true;
        configuration.vulkanDebug.callback = &kiln::test::ValidationLog::record;
        configuration.vulkanDebug.userData = &log;
    }
    void TearDown() override {
        SetRenderHooks(nullptr, nullptr, nullptr);
        for (const std::string& message : log.take()) ADD_FAILURE() << "validation: " << message;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A visible 16-bit 320x240 picture at `origin`.
    void showImage(uint32_t origin) {
        const uint32_t registers[14] = {2, origin, 320, 0, 0, 0, 0, 0, 0, (0x6C << 16) | 0x2EC, (0x25 << 16) | 0x1FF, 0, 0x200, 0x400};
        std::memcpy(vi, registers, sizeof(vi));
    }

    kiln::test::ValidationLog log;
    std::vector<uint8_t> rdram = std::vector<uint8_t>(1 << 20);
    uint32_t vi[14] = {};
    uint32_t miInterrupt = 0;
    Application::Core core;
    Application::Configuration configuration;
};

TEST_F(ApplicationOnDevice, ScreenUpdatesArePresentedInItsOwnWindow) {
    auto app = std::make_unique<Application>(core, configuration);
    app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    ASSERT_EQ(app->setup(0), Application::SetupResult::Success);
    EXPECT_EQ(app->chosenGraphicsAPI, UserConfiguration::GraphicsAPI::Vulkan);
    EXPECT_EQ(hookInits, 1);
    ASSERT_NE(app->appWindow->sdlWindow, nullptr);

    // The GPU objects of the display-list side, handed to the emulation state with its dumper.
    ASSERT_NE(app->shaderLibrary, nullptr);
    ASSERT_NE(app->rasterShaderCache, nullptr);
    ASSERT_NE(app->textureCache, nullptr);
    RasterShaderUber* uber = app->rasterShaderCache->getUber();
    ASSERT_NE(uber, nullptr);
    const EmulationState::External& ext = app->emulationState->ext;
    EXPECT_EQ(ext.shaderLibrary, app->shaderLibrary.get());
    EXPECT_EQ(ext.rasterShaderCache, app->rasterShaderCache.get());
    EXPECT_EQ(ext.textureCache, app->textureCache.get());
    EXPECT_EQ(ext.drawDataUploader, app->stateUploaders[0].get());
    EXPECT_EQ(ext.transformsUploader, app->stateUploaders[1].get());
    EXPECT_NE(dynamic_cast<EmulationTextureDumper*>(app->emulationState->textureLoadDumper.get()), nullptr);
    // Without programmable sample locations a multisampling change keeps what exists.
    if (!app->device->getCapabilities().sampleLocations) {
        app->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
        app->updateMultisampling();
        EXPECT_EQ(app->rasterShaderCache->getUber(), uber);
        EXPECT_EQ(app->multisampling.sampleCount, 1u);
    }

    showImage(0x1000);
    app->updateScreen();
    app->updateScreen();
    EXPECT_EQ(app->emulationState->lastPresentId, 1u);
    rdram[0x1000] = 0xFF;
    app->updateScreen();
    EXPECT_EQ(app->emulationState->lastPresentId, 2u);
    app->presentQueue->waitForPresentId(2);
    EXPECT_GE(hookDraws, 1);
    // The present thread made the swap chain at the window's size.
    EXPECT_EQ(app->sharedResources->swapChainFacts().width, uint32_t(ApplicationWindow::DefaultWidth));

    // A display list without a microcode draws nothing; the RSP still reports it done (the DP
    // interrupt waits for a full sync).
    app->processDisplayLists(rdram.data(), 0, 0, true);
    EXPECT_EQ(miInterrupt, EmulationState::SPInterruptBit);
    // Raw RDP lists that leave guest memory or run backwards are not read.
    app->processDisplayLists(rdram.data(), 0x100, 0x30000000, false);
    app->processDisplayLists(rdram.data(), 0x200, 0x100, false);
    EXPECT_EQ(miInterrupt, EmulationState::SPInterruptBit);

    // F3 flips the framebuffer lookup; F1 without developer mode only says so.
    app->processHotkey(2);
    EXPECT_TRUE(app->presentQueue->skipFramebufferLookup);
    app->processHotkey(0);
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
    // F4 switches the texture map's replacements off and on again.
    app->processHotkey(3);
    EXPECT_FALSE(app->textureCache->textureMap.replacementMapEnabled);
    app->processHotkey(3);
    EXPECT_TRUE(app->textureCache->textureMap.replacementMapEnabled);

    // The end with presents still queued leaves nothing alive.
    for (int i = 0; i < 3; i++) {
        rdram[0x1000] = uint8_t(i);
        app->updateScreen();
    }
    app->end();
    EXPECT_EQ(hookDeinits, 1);
    SDL_Window* window = app->appWindow->sdlWindow;
    app.reset();
    SDL_DestroyWindow(window);
}

TEST_F(ApplicationOnDevice, HostWindowIsPresentedToWithoutDeveloperMode) {
    // The host's window, known to the renderer only by its native handle.
    class Quiet : public ApplicationWindow::Listener {
        bool filtersWindowMessages() override { return false; }
        bool sdlEventFilter(SDL_Event*) override { return false; }
        bool windowMessageFilter(uint32_t, uint64_t, int64_t) override { return false; }
    } quiet;
    ApplicationWindow host;
    ASSERT_TRUE(host.setup("host", &quiet));
    core.window = host.windowHandle;
    auto app = std::make_unique<Application>(core, configuration);
    app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    app->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA8X;
    ASSERT_EQ(app->setup(7), Application::SetupResult::Success);
    // Eight samples stay only when both the colour and the depth format have them.
    const bool eight = (app->device->getSampleCountsSupported(colorTargetFormat(app->usesHDR)) &
                        app->device->getSampleCountsSupported(kiln::RenderFormat::D32_FLOAT) & 8) != 0;
    EXPECT_EQ(app->userConfig.antialiasing,
              eight ? UserConfiguration::Antialiasing::MSAA8X : UserConfiguration::Antialiasing::None);
    EXPECT_EQ(app->multisampling.sampleCount, eight ? 8u : 1u);
    EXPECT_EQ(app->chosenGraphicsAPI, UserConfiguration::GraphicsAPI::Vulkan) << "automatic is Vulkan without DXIL";
    EXPECT_EQ(app->appWindow->sdlWindow, nullptr) << "no input filter without developer mode";
    showImage(0x2000);
    app->updateScreen();
    app->presentQueue->waitForPresentId(1);
    app->end();
    app.reset();
    SDL_DestroyWindow(host.sdlWindow);
}

TEST_F(ApplicationOnDevice, F1TogglesTheInspectorWhichSeesInputAndDrawsOverPresents) {
    std::atomic<int> made{0};
    CountingInspector* last = nullptr;
    configuration.appDataPath = std::filesystem::temp_directory_path() / "tessera-inspector-test";
    configuration.inspectorFactory = [&](const InspectorSetup& setup) {
        EXPECT_NE(setup.device, nullptr);
        EXPECT_NE(setup.swapChain, nullptr);
        made++;
        auto inspector = std::make_unique<CountingInspector>();
        last = inspector.get();
        return inspector;
    };
    auto app = std::make_unique<Application>(core, configuration);
    app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    app->userConfig.developerMode = true;
    ASSERT_EQ(app->setup(0), Application::SetupResult::Success);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_F1;
    EXPECT_TRUE(app->sdlEventFilter(&key));
    ASSERT_EQ(made, 1);
    EXPECT_EQ(last->iniPath, configuration.appDataPath / "tessera-imgui.ini");
    // Input reaches the inspector first; the stand-in consumes none, so F-keys still work.
    SDL_Event other{};
    other.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(app->sdlEventFilter(&other));
    EXPECT_EQ(last->sdlEvents, 1);
    EXPECT_FALSE(app->windowMessageFilter(0x200, 0, 0));
    EXPECT_EQ(last->windowMessages, 1);

    showImage(0x3000);
    app->updateScreen();
    app->presentQueue->waitForPresentId(1);
    EXPECT_GE(last->draws, 1) << "drawn over the presented frame";

    app->processHotkey(0);
    {
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        EXPECT_EQ(app->presentQueue->inspector, nullptr) << "a second F1 closes it";
    }
    EXPECT_EQ(made, 1);
    app->end();
    SDL_Window* window = app->appWindow->sdlWindow;
    app.reset();
    SDL_DestroyWindow(window);
    std::error_code ignored;
    std::filesystem::remove_all(configuration.appDataPath, ignored);
}

TEST_F(ApplicationOnDevice, UnusableGraphicsApisFailBeforeAnyDevice) {
    struct Case {
        UserConfiguration::GraphicsAPI api;
        Application::SetupResult result;
    };
    const Case cases[] = {{UserConfiguration::GraphicsAPI::Metal, Application::SetupResult::InvalidGraphicsAPI},
                          {UserConfiguration::GraphicsAPI::D3D12, Application::SetupResult::GraphicsAPINotFound},
                          {UserConfiguration::GraphicsAPI(7), Application::SetupResult::InvalidGraphicsAPI}};
    for (const Case& c : cases) {
        auto app = std::make_unique<Application>(core, configuration);
        app->userConfig.graphicsAPI = c.api;
        EXPECT_EQ(app->setup(0), c.result) << int(c.api);
        EXPECT_EQ(app->device, nullptr);
        ASSERT_NE(app->appWindow, nullptr) << "the window exists already";
        SDL_Window* window = app->appWindow->sdlWindow;
        app.reset();
        SDL_DestroyWindow(window);
    }
    EXPECT_EQ(hookInits, 0);
}

} // namespace
} // namespace application_gpu_test
