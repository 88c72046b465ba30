// The renderer context: set-up of the Tessera application from the graphics settings, the
// Gfx Thread's display lists and screen updates, configuration changes and teardown.
#include "brelk/renderer/tessera_context.hpp"

#include <cstdio>

#include "platform/process.hpp"
#include "vesper/events.hpp"
#include "vesper/vesper.hpp"

namespace brelk::renderer {

using Tessera::Application;
using Tessera::UserConfiguration;

HostRegisters& host_registers() {
    static HostRegisters registers{};
    return registers;
}

void interrupt_check() {}

TesseraContext::TesseraContext(uint8_t* rdram, vesper::WindowHandle window, bool developer_mode, ContextHost& host,
                               const kiln::VulkanDebugOptions& vulkan_debug)
    : rdram(rdram), host(host) {
    Application::Core core;
    core.window = window.window;
    core.rdram = rdram;
    core.miInterruptRegister = &host_registers().registers[0];
    // The runtime keeps the snapshot of the last screen update in place for the whole run.
    const uint32_t* vi = &vesper::get_vi_registers().status;
    for (int i = 0; i < 14; i++) core.viRegisters[i] = vi + i;
    core.checkInterrupts = &interrupt_check;

    // Every persistent renderer setting comes from the frontend's graphics settings, so the
    // renderer's own settings file is neither read nor written.
    Application::Configuration configuration;
    configuration.appId = "tessera";
    configuration.appDataPath.clear();
    configuration.detectDataPath = true;
    configuration.useConfigurationFile = false;
    configuration.vulkanDebug = vulkan_debug;
    app = std::make_unique<Application>(core, configuration);

    const vesper::renderer::GraphicsConfig config = vesper::renderer::get_graphics_config();
    map_graphics_config(config, app->userConfig);
    app->userConfig.developerMode = developer_mode;
    app->emulatorConfig.postBlendNoiseNegative = true;
    app->userConfig.graphicsAPI = graphics_api_for(config.graphics_api);

    const Application::SetupResult result = app->setup(window.thread_id);
    if (int32_t(result) < 0 || int32_t(result) > 4) {
        std::fprintf(stderr, "Unhandled Tessera::Application::SetupResult\n");
        platform::quick_exit(1);
    }
    setup_result_ = vesper::renderer::SetupResult(int32_t(result));
    chosen_api_ = chosen_api_for(app->chosenGraphicsAPI);
    if (result != Application::SetupResult::Success) {
        app.reset();
        return;
    }
    app->setFullScreen(config.window_mode == 1);
}

TesseraContext::~TesseraContext() = default;

bool TesseraContext::update_config(const vesper::renderer::GraphicsConfig& old_config,
                                   const vesper::renderer::GraphicsConfig& new_config) {
    const ConfigChanges changes = compare_graphics_configs(old_config, new_config);
    if (!changes.any) return false;
    if (app == nullptr) return true;
    if (changes.window_mode) app->setFullScreen(new_config.window_mode == 1);
    // A new API or developer mode takes effect at the next start only.
    map_graphics_config(new_config, app->userConfig);
    app->updateUserConfig(changes.discard);
    if (changes.antialiasing) app->updateMultisampling();
    return true;
}

void TesseraContext::enable_immediate_present() {
    if (app == nullptr) return;
    app->enhancementConfig.presentationMode = Tessera::EnhancementConfiguration::PresentationMode::PresentEarly;
    app->updateEnhancementConfig();
}

void TesseraContext::submit_display_list(const OSTask* task) {
    const uint32_t address = task->data_ptr & AddressMask;
    if (host.display_lists != nullptr) host.display_lists->fetch_add(1);
    host.inspect_display_list(rdram, address);

    double matrix[4][4];
    const bool has_camera = host.find_camera_matrix(rdram, address, matrix);
    const CameraTracker::Cut cut = camera.observe(has_camera ? matrix : nullptr);
    if (cut.logged) {
        std::fprintf(stderr, "[brelk] camera cut at t=%.2f (moved %.0f, turned %.0f degrees): not interpolated\n",
                     host.game_time(), cut.moved, cut.turned);
    }

    // After the teardown the renderer takes nothing more.
    if (!host.should_render() || app == nullptr || app->emulationState == nullptr) return;
    Tessera::EmulationState& state = *app->emulationState;
    // The flag goes with the frame's workload and is cleared when the frame closes.
    if (cut.cut) state.skipInterpolation = true;
    state.rsp->reset();
    app->dlInterpreter->loadUCodeGBI(task->ucode & AddressMask, task->ucode_data & AddressMask, true);
    app->processDisplayLists(rdram, address, 0, true);
}

void TesseraContext::update_screen() {
    if (host.screens != nullptr) host.screens->fetch_add(1);
    const uint32_t origin = vesper::get_vi_registers().origin;
    host.log_screen_frame(origin);
    if (origin != last_origin) {
        last_origin = origin;
        if (host.origin_changes != nullptr) host.origin_changes->fetch_add(1);
    }

    if (!host.should_render() || app == nullptr || app->handOver == nullptr) return;
    const Tessera::SharedQueueResources::SwapChainFacts facts = app->sharedResources->swapChainFacts();
    host.set_output_aspect(facts.width, facts.height);
    const bool overlay = host.overlay_visible();
    // While the overlay is shown it keeps being presented even when the game image stands still.
    if (overlay) {
        app->updateScreen(app->core.copyVI(), true);
    } else {
        const uint64_t presented = app->emulationState->lastPresentId;
        app->updateScreen();
        // The first update after the overlay went shows the picture without it, new or not: a
        // game that sends no new frame would keep the overlay on the screen.
        if (overlay_presented && app->emulationState->lastPresentId == presented) {
            app->updateScreen(app->core.copyVI(), true);
        }
    }
    overlay_presented = overlay;
}

void TesseraContext::shutdown() {
    if (app != nullptr) app->end();
}

uint32_t TesseraContext::display_refresh_rate() {
    if (app == nullptr || app->sharedResources == nullptr) return 60;
    return app->sharedResources->swapChainFacts().rate;
}

float TesseraContext::resolution_scale() {
    if (app == nullptr) return 1.0f;
    const uint32_t height = app->sharedResources != nullptr ? app->sharedResources->swapChainFacts().height : 0;
    return brelk::renderer::resolution_scale(app->userConfig, height);
}

} // namespace brelk::renderer
