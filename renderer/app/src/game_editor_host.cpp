// The game editor's hold on the application, and one frame of the editor drawn for the emulation
// state: its configurations, the debugger and the frame-time rings of both queues.
#include "app/game_editor_host.hpp"

#include <algorithm>
#include <iterator>

#include "app/application.hpp"
#include "app/present_queue.hpp"
#include "app/shared_queue_resources.hpp"
#include "app/workload_queue.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "raster/raster_shader_cache.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/emulation_texture_dumper.hpp"

namespace Tessera {

// Gives the game editor access to the running application and assembles the frame it draws.
// Configuration edits are copied into the resources shared by the queues, and values the queues
// own are read back under the same configMutex. For each inspected frame, EmulationState::inspect
// gathers pointers to live configurations, timers and debugger state and passes them to the editor
// in one call, so changes made through them act directly on the application.
std::recursive_mutex& ApplicationEditorHost::presentMutex() { return app->presentQueue->inspectorMutex; }

Inspector* ApplicationEditorHost::inspector() {
    // The mutex is recursive, so a caller already holding presentMutex() may call this. The lock
    // here ends on return; a caller that goes on using the pointer holds that mutex itself.
    std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
    return app->presentQueue->inspector != nullptr ? app->presentQueue->inspector->userInterface() : nullptr;
}

// Reading also clears the flag in one atomic step, so one opening is reported once.
bool ApplicationEditorHost::takeInspectorOpened() { return app->inspectorOpened.exchange(false); }

void ApplicationEditorHost::updateMultisampling() { app->updateMultisampling(); }

void ApplicationEditorHost::handOverUserConfig(const UserConfiguration& config, bool discard) {
    app->sharedResources->handOverUserConfig(config, discard);
}

void ApplicationEditorHost::handOverEnhancementConfig(const EnhancementConfiguration& config) {
    // The whole structure is copied under the lock, so a reader that takes configMutex does not
    // see it half written.
    std::lock_guard<std::mutex> lock(app->sharedResources->configMutex);
    app->sharedResources->enhancementConfig = config;
}

void ApplicationEditorHost::handOverEmulatorConfig(const EmulatorConfiguration& config) {
    std::lock_guard<std::mutex> lock(app->sharedResources->configMutex);
    app->sharedResources->emulatorConfig = config;
}

// As the present pass shows the game image: the queues' resolution scale, and the VI's own
// resolution when black borders are removed.
void ApplicationEditorHost::presentationScale(float scale[2], bool& useVIResolution) {
    SharedQueueResources& shared = *app->sharedResources;
    // One lock covers all three values, so the scale and the border choice come from the same
    // moment.
    std::lock_guard<std::mutex> lock(shared.configMutex);
    scale[0] = shared.resolutionScale[0];
    scale[1] = shared.resolutionScale[1];
    useVIResolution = shared.enhancementConfig.removeBlackBorders;
}

uint32_t ApplicationEditorHost::windowRefreshRate() {
    // 0 stands for having no window.
    return app->appWindow != nullptr ? app->appWindow->getRefreshRate() : 0;
}

uint32_t ApplicationEditorHost::specializedShaderCount() {
    return app->rasterShaderCache != nullptr ? app->rasterShaderCache->shaderCount() : 0;
}

std::filesystem::path ApplicationEditorHost::textureDumpDirectory() { return std::filesystem::path(state->textureDumpDirectory); }

void ApplicationEditorHost::setTextureDumpDirectory(const std::filesystem::path& directory) {
    state->textureDumpDirectory = directory.u16string();
}

void ApplicationEditorHost::clearDumpedTextureHashes() {
    // The cast gives null for a missing dumper as well as for one of another type, and then there
    // is nothing to clear.
    if (auto* dumper = dynamic_cast<EmulationTextureDumper*>(state->textureLoadDumper.get())) dumper->dumper.dumpedHashes.clear();
}

// Drawn for the frame just closed, or while paused for the frame the queues replay.
void EmulationState::inspect() {
    Application* app = ext.app;
    // The editor needs its host and both queues; without any one of them the call draws nothing.
    if (app == nullptr || app->editorHost == nullptr || app->workloadQueue == nullptr || app->presentQueue == nullptr) return;
    WorkloadQueue& queue = *app->workloadQueue;
    GameEditor::Frame frame;
    frame.host = app->editorHost.get();
    frame.userConfig = &app->userConfig;
    frame.emulatorConfig = &app->emulatorConfig;
    frame.enhancementConfig = &app->enhancementConfig;
    frame.device = ext.device;
    frame.swapChain = ext.swapChain;
    if (ext.shaderLibrary != nullptr) {
        // The HDR state is copied for display, while the resolve switch goes by address so that
        // the editor can change it.
        frame.highPrecisionColor = ext.shaderLibrary->usesHDR;
        frame.hardwareResolveSwitch = &ext.shaderLibrary->usesHardwareResolve;
    }
    frame.textureCache = ext.textureCache;
    frame.debugger = &debugger;
    frame.drawCallLibraryInspector = &drawCallLibraryInspector;
    frame.lastMousePosition = lastMousePosition;
    frame.vi = &lastVI;
    // While paused, the workload shown is the one in the slot before the write cursor, the last
    // one queued, instead of the one being built.
    frame.workload = debugger.paused ? &queue.workloads[queue.previousWriteCursor()] : &currentWorkload();
    // The display-list side's own book of framebuffers: this thread's, so read without a lock.
    frame.framebufferManager = dynamic_cast<const FramebufferManager*>(framebufferManager.get());
    // Position decides which timer is which, so this order must match GameEditorTimers. Too many
    // entries would not compile, but too few would leave null pointers at the end.
    const ProfilingTimer* timers[GameEditorTimers::Count] = {
        &app->presentQueue->presentProfiler, &queue.rendererCPUProfiler, &queue.rendererGPUProfiler, &queue.matchingProfiler,
        &queue.workloadProfiler,             ext.displayListApiTimer,    &displayListTimer,          ext.screenUpdateApiTimer,
        &viChangeTimer,                      &screenUpdateTimer,
    };
    std::copy(std::begin(timers), std::end(timers), frame.timers.timers);
    frame.ubershadersOnly = &queue.ubershadersOnly;
    frame.ubershadersVisible = &queue.ubershadersVisible;
    frame.userConfigChanged = &saveConfigurationRequested;
    frame.graphicsAPI = ext.graphicsAPI;
    GameEditor::inspect(frame);
}

} // namespace Tessera
