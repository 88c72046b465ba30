// The one object through which the frontend reaches the renderer: it opens or adopts the window,
// creates the device, the swap chain and the queues with their threads, and then takes screen
// updates, display lists and configuration changes from the runtime's "Gfx Thread" until `end`.
//
// What runs so far: the window with its input filter and hotkeys, the device and its driver
// workarounds, the shader library, raster shader cache and texture cache with the sample-count
// change that rebuilds them, the frame pipeline presenting to the swap chain with the host's render hook
// (the frontend's overlay) on top, screen updates, configuration hand-over and the settings
// file, and display lists run through the emulation into workloads that the workload thread
// draws, with in-between frames up to the display's rate.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/application_window.hpp"
#include "app/emulation_components.hpp"
#include "app/frame_hand_over.hpp"
#include "app/game_editor_host.hpp"
#include "app/present_queue.hpp"
#include "app/shared_queue_resources.hpp"
#include "app/swap_chain_surface.hpp"
#include "app/workload_queue.hpp"
#include "app/workload_renderer.hpp"
#include "common/emulator_configuration.hpp"
#include "common/profiling_timer.hpp"
#include "common/user_configuration.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/interpreter.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "raster/raster_shader_cache.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#include "kiln/render_interface.hpp"
#include "kiln/vulkan/vulkan_backend.hpp"

namespace Tessera {

class Application : public ApplicationWindow::Listener {
public:
    enum class SetupResult : int32_t {
        Success = 0,
        DynamicLibrariesNotFound = 1,
        InvalidGraphicsAPI = 2,
        GraphicsAPINotFound = 3,
        GraphicsDeviceNotFound = 4,
    };

    // Host pointers; none is owned.
    struct Core {
        // The host's window, or null for a window of the renderer's own.
        void* window = nullptr;
        uint8_t* rdram = nullptr;
        uint32_t* miInterruptRegister = nullptr;
        // The 14 VI registers in hardware order.
        const uint32_t* viRegisters[14] = {};
        void (*checkInterrupts)() = nullptr;

        // A snapshot of the VI registers; zero for a register without a pointer.
        VI copyVI() const;
    };

    struct Configuration {
        std::filesystem::path appId = "tessera";
        std::filesystem::path appDataPath;
        // Derive the data folder from the application id when appDataPath is empty.
        bool detectDataPath = true;
        bool useConfigurationFile = true;
        // Development: the validation layer on the Vulkan interface, its messages to a callback.
        kiln::VulkanDebugOptions vulkanDebug;
        // The clock of the workload and present threads (budgets and pacing); null is the
        // platform's. It must outlive the application.
        TimeSource* timeSource = nullptr;
        // Makes the developer inspector on F1; empty makes the ImGui one.
        InspectorFactory inspectorFactory;
    };

    Application(const Core& core, const Configuration& configuration);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Once, on the Gfx Thread; `threadId` owns the host's window.
    SetupResult setup(uint32_t threadId);
    void processDisplayLists(uint8_t* rdram, uint32_t startAddress, uint32_t endAddress, bool highLevel);
    void updateScreen();
    // A screen update with the host's VI snapshot, forced or not.
    void updateScreen(const VI& vi, bool forced);
    void updateUserConfig(bool discardTargets);
    void updateEnhancementConfig();
    void updateMultisampling();
    void setFullScreen(bool fullScreen);
    void end();
    bool loadConfiguration();
    bool saveConfiguration();
    void processHotkey(int32_t index);

    // ApplicationWindow::Listener
    bool filtersWindowMessages() override { return userConfig.developerMode; }
    bool sdlEventFilter(SDL_Event* event) override;
    bool windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) override;

    Core core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    std::filesystem::path appId;
    std::filesystem::path appDataPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
    kiln::VulkanDebugOptions vulkanDebug;
    TimeSource* timeSource = nullptr;
    InspectorFactory inspectorFactory;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    // The data folder and the settings file in it; empty without a data folder.
    std::filesystem::path dataPath;
    std::filesystem::path userConfigPath;
    bool usesHDR = false;
    // Hardware threads, at least 1: the compiler, pipeline and texture-stream threads follow it.
    uint32_t threadCount = 1;
    bool useHardwareResolve = true;
    std::unique_ptr<DisplayListInterpreter> dlInterpreter;
    std::unique_ptr<EmulationState> emulationState;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<kiln::RenderInterface> renderInterface;
    std::unique_ptr<kiln::RenderDevice> device;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    // Draw data and transforms of the display-list thread; the workload thread's three.
    std::unique_ptr<BufferUploader> stateUploaders[3];
    std::unique_ptr<BufferUploader> workloadUploaders[3];
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<kiln::RenderSwapChain> swapChain;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> textureCache;
    // The sample count in use and its sample positions.
    kiln::RenderMultisampling multisampling;
    std::unique_ptr<SharedQueueResources> sharedResources;
    // Draws the workloads on the workload thread.
    std::unique_ptr<WorkloadRenderer> frameProcessor;
    // The emulation state's parts.
    std::unique_ptr<ApplicationComponents> emulationComponents;
    std::unique_ptr<RasterShaderSink> shaderSink;
    std::unique_ptr<SwapChainSurface> presentSurface;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<QueueHandOver> handOver;
    // What the game editor asks of the application; made at set-up.
    std::unique_ptr<ApplicationEditorHost> editorHost;
    // Raised when F1 makes an inspector; the game editor's next frame takes it.
    std::atomic<bool> inspectorOpened{false};
    ProfilingTimer displayListApiProfiler{120};
    ProfilingTimer updateScreenApiProfiler{120};

private:
    // Saves the settings file when the inspector changed the configuration and the workload
    // thread has applied it; the request is then cleared.
    void saveChangedConfiguration();
    // Hands input to the inspector when developer mode is on, one exists and no file dialog is
    // open; true when it consumed it.
    bool inspectorConsumes(const std::function<bool(InspectorInterface&)>& handle);
    // The sample pattern for the configured antialiasing and the device's sample locations.
    kiln::RenderMultisampling buildMultisampling() const;
    // Creates the interface and device for an API; false with the failure's result set.
    bool createDevice(UserConfiguration::GraphicsAPI api, SetupResult& result);
    void releaseAll();
};

// application_folders.cpp, apart because the utilities' header and the emulation's both name a
// FileFilter: the local application-data folder joined with the id, and making a folder.
std::filesystem::path applicationLocalDataFolder(const std::filesystem::path& appId);
bool applicationCreateDataFolder(const std::filesystem::path& folder);
// Whether one of the renderer's file dialogs is on screen.
bool applicationFileDialogOpen();

// Inverts an atomic flag in one step; returns the new value.
inline bool invertFlag(std::atomic<bool>& flag) {
    bool value = flag.load();
    while (!flag.compare_exchange_weak(value, !value)) {
    }
    return !value;
}

} // namespace Tessera
