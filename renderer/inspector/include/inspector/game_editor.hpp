// The "Game editor" window: the renderer's three configurations edited while the game runs,
// texture packs loaded, saved and dumped, the display-list debugger, and frame timings with the
// device's facts. It is drawn on the display-list thread once per emulated frame (and at every
// screen update while the debugger is paused), only while an inspector exists.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "common/emulator_configuration.hpp"
#include "common/profiling_timer.hpp"
#include "common/user_configuration.hpp"
#include "inspector/debugger.hpp"

namespace kiln {
class RenderDevice;
class RenderSwapChain;
} // namespace kiln

namespace Tessera {

class FramebufferManager;
class Inspector;
class TextureCache;
struct DrawCallLibraryInspector;
struct VI;
struct Workload;

// What the window needs of the renderer around it; the renderer answers through its queues,
// shared resources and application.
class GameEditorHost {
public:
    virtual ~GameEditorHost() = default;
    // The present queue's mutex and the inspector it guards (null while none is open).
    virtual std::recursive_mutex& presentMutex() = 0;
    virtual Inspector* inspector() = 0;
    // The application's flag that the inspector has just been opened, answered and cleared.
    virtual bool takeInspectorOpened() = 0;
    // Rebuilds what depends on the sample count after the antialiasing changed.
    virtual void updateMultisampling() = 0;
    // Each under the shared queue resources' mutex: the user configuration with its discard
    // flag (raising the changed flag and clearing the acknowledgement), and the other two.
    virtual void handOverUserConfig(const UserConfiguration& config, bool discard) = 0;
    virtual void handOverEnhancementConfig(const EnhancementConfiguration& config) = 0;
    virtual void handOverEmulatorConfig(const EmulatorConfiguration& config) = 0;
    // Under the same mutex: the resolution scale and whether the VI's own resolution is shown.
    virtual void presentationScale(float scale[2], bool& useVIResolution) = 0;
    // The refresh rate detected for the window's monitor.
    virtual uint32_t windowRefreshRate() = 0;
    virtual uint32_t specializedShaderCount() = 0;
    // The texture-dump folder (empty: not dumping) and the hashes already dumped.
    virtual std::filesystem::path textureDumpDirectory() = 0;
    virtual void setTextureDumpDirectory(const std::filesystem::path& directory) = 0;
    virtual void clearDumpedTextureHashes() = 0;
};

// The frame-time rings the "Render" tab plots, in its order; a null timer is left out.
struct GameEditorTimers {
    static constexpr uint32_t Count = 10;
    const ProfilingTimer* timers[Count] = {};
    static const char* const Names[Count];
    static const char* const AverageFormats[Count];
};

struct GameEditor {
    struct Frame {
        GameEditorHost* host = nullptr;
        UserConfiguration* userConfig = nullptr;
        EmulatorConfiguration* emulatorConfig = nullptr;
        EnhancementConfiguration* enhancementConfig = nullptr;
        kiln::RenderDevice* device = nullptr;
        kiln::RenderSwapChain* swapChain = nullptr;
        // The shader library's colour precision and its hardware-resolve switch.
        bool highPrecisionColor = false;
        bool* hardwareResolveSwitch = nullptr;
        TextureCache* textureCache = nullptr;
        DebuggerInspector* debugger = nullptr;
        DrawCallLibraryInspector* drawCallLibraryInspector = nullptr;
        int32_t* lastMousePosition = nullptr; // x, y of the previous camera update
        const VI* vi = nullptr;
        Workload* workload = nullptr;
        const FramebufferManager* framebufferManager = nullptr;
        GameEditorTimers timers;
        std::atomic<bool>* ubershadersOnly = nullptr;
        std::atomic<bool>* ubershadersVisible = nullptr;
        // Raised when the user configuration changed: the application writes its file later.
        bool* userConfigChanged = nullptr;
        // The API the inspector runs on (the user configuration's numbering).
        int32_t graphicsAPI = 0;
    };

    // The flags one frame of the window raised.
    struct Changes {
        bool user = false;
        bool discard = false;
        bool emulator = false;
        bool enhancement = false;
    };

    // One frame of the window, from taking the present queue's mutex to the hand-overs.
    static void inspect(const Frame& frame);
    // The window inside a UI frame: the free camera, picking, the pick popup and the tabs.
    static Changes drawWindow(const Frame& frame);
    // After the UI frame, the present queue's mutex released: the multisampling rebuild and the
    // configurations handed to the queues.
    static void handOver(const Frame& frame, const Changes& changes, uint32_t sampleCountBefore);

    // The tab bar inside the window; `selectDebugger` makes "Debugger" the selected tab.
    static void drawTabs(const Frame& frame, Changes& changes, bool selectDebugger);

    // game_editor_tabs.cpp: the tabs, each drawn only while open.
    static void drawConfigurationTab(const Frame& frame, Changes& changes);
    static void drawTexturesTab(const Frame& frame);
    static void drawRenderTab(const Frame& frame);
    // The cursor in the native output's pixels, as the present pass shows the game image.
    static void pickingPoint(const Frame& frame, const float mouse[2], float point[2]);
    // The colour format remembered at the first showing of the Configuration tab (3: none).
    static int32_t& rememberedColorFormat();
};

} // namespace Tessera
