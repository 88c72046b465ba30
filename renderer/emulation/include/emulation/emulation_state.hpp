// The renderer's one object that turns the commands of graphics tasks into a frame's workload:
// it owns the emulated RSP and RDP, the draw call being assembled and the display-list side's
// framebuffer objects, and holds the application's handles.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/draw_call.hpp"
#include "common/emulator_configuration.hpp"
#include "common/framebuffer_pair.hpp"
#include "common/guest_memory.hpp"
#include "common/profiling_timer.hpp"
#include "common/user_configuration.hpp"
#include "common/workload.hpp"
#include "emulation/display_list.hpp"
#include "emulation/neighbours.hpp"
#include "emulation/rdp.hpp"
#include "emulation/rsp.hpp"
#include "emulation/vi.hpp"
#include "inspector/debugger.hpp"
#include "presets/draw_attributes.hpp"
#include "presets/draw_call_presets.hpp"
#include "presets/material_presets.hpp"

namespace kiln {
class RenderDevice;
class RenderSwapChain;
} // namespace kiln

namespace Tessera {

class Application;
class ApplicationWindow;
class DisplayListInterpreter;
class RenderWorker;
class ShaderLibrary;
class BufferUploader;
class PresentQueue;
class SharedQueueResources;
class RasterShaderCache;
class TextureCache;
struct Workload;

// An entry of a file dialog's filter list.
struct FileFilter {
    std::u16string name;
    std::u16string pattern;
    // Null when either text is not well-formed UTF-8.
    static std::optional<FileFilter> make(std::string_view name, std::string_view pattern);
};

class EmulationState {
public:
    using InterruptCheck = void (*)();

    // The application's handles; none is owned.
    struct External {
        Application* app = nullptr;
        ApplicationWindow* appWindow = nullptr;
        DisplayListInterpreter* interpreter = nullptr;
        kiln::RenderDevice* device = nullptr;
        kiln::RenderSwapChain* swapChain = nullptr;
        RenderWorker* framebufferGraphicsWorker = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        BufferUploader* drawDataUploader = nullptr;
        BufferUploader* transformsUploader = nullptr;
        WorkloadQueueInterface* workloadQueue = nullptr;
        PresentQueue* presentQueue = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        const EmulatorConfiguration* emulatorConfig = nullptr;
        const EnhancementConfiguration* enhancementConfig = nullptr;
        const UserConfiguration* userConfig = nullptr;
        ProfilingTimer* displayListApiTimer = nullptr;
        ProfilingTimer* screenUpdateApiTimer = nullptr;
        int32_t graphicsAPI = 0;
        // Makes the objects the state owns.
        EmulationComponentFactory* components = nullptr;
        // The full sync's second half; without it a closed frame stays at the write cursor.
        FrameHandOverInterface* frameHandOver = nullptr;
        ShaderDescriptionSinkInterface* shaderDescriptions = nullptr;
    };

    // The deepest nesting of display-list calls the return stack holds.
    static constexpr size_t DisplayListStackDepth = 64;
    static constexpr uint32_t SPInterruptBit = 0x01;
    static constexpr uint32_t DPInterruptBit = 0x20;
    // Every attribute the state tracks (bits 0 to 27): what the first draw call takes.
    static constexpr uint32_t AllDrawAttributes = 0x0FFFFFFFu;

    // emulation_state.cpp: construction, set-up and teardown.
    EmulationState(uint8_t* rdram, uint32_t* miInterruptRegister, InterruptCheck checkInterrupts);
    ~EmulationState();
    EmulationState(const EmulationState&) = delete;
    EmulationState& operator=(const EmulationState&) = delete;
    void setup(const External& external);
    void updateMultisampling();
    // The workload at the queue's write cursor.
    Workload& currentWorkload() { return ext.workloadQueue->writeWorkload(); }
    // The extended values back to their per-frame defaults.
    void resetExtendedState();

    // emulation_services.cpp: services for the command handlers.
    void dpInterrupt();
    void spInterrupt();
    // Host pointer to [address, address + length) of guest memory, or null when the record does
    // not lie inside it; the caller then skips the command.
    uint8_t* fromRDRAM(uint32_t address, uint32_t length) { return guestRange(rdram, address, length); }
    // False, leaving the stack unchanged, when it already holds DisplayListStackDepth entries.
    bool pushReturnAddress(DisplayListCommand* command);
    DisplayListCommand* popReturnAddress();
    void setRefreshRate(uint16_t rate);
    void setRenderToRAM(uint8_t value);
    void setDitherNoiseStrength(float value);
    void setRDRAMDirectAddressing(bool enabled);
    void setInterpolationWrap(uint32_t x, uint32_t y);
    void setExtendedOpcode(uint8_t opcode);
    void clearExtendedOpcode();
    void beginTaggedRange(const void* tag);
    void endTaggedRange();
    void markDrawAttribute(DrawAttribute attribute) { drawAttributeChanges.mask |= drawAttributeBit(attribute); }

    // draw_call_assembly.cpp: the draw call under construction.
    // Closes it into the current projection of the current pair when it holds triangles.
    void flush();
    // True, after flushing, when any draw attribute is marked.
    bool checkDrawAttributes();
    // Copies the marked attributes into the draw call and clears the mask.
    void updateDrawCall();

    // framebuffer_pairs.cpp: closing pairs, the list-start framebuffer check and the texture
    // replay of the full sync.
    void submitFramebufferPair(FlushReason reason);
    void checkFramebufferChanges();
    // Replays the pair's loads into TMEM and hashes its tiles; both cursors advance over the
    // frame's load and draw-tile lists.
    void replayTextureLoads(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor, uint32_t& tileCursor);
    TextureDumpContext textureDumpContext() const;
    // A developer-mode diagnostic into the current workload.
    void addWarning(uint32_t kind, std::string message, uint32_t index0, uint32_t index1 = 0, uint32_t index2 = 0);

    // What a framebuffer pair drew into: its framebuffers, the row widths read back and the
    // rows its drawn areas cover (top rounded down, bottom rounded up).
    struct PairFramebuffers {
        Framebuffer* color = nullptr;
        Framebuffer* depth = nullptr; // null when the pair neither reads nor writes depth
        uint32_t colorRowWidth = 0;
        uint32_t depthRowWidth = 0; // 0: no depth was drawn
        uint32_t colorTop = 0;
        uint32_t colorBottom = 0;
        uint32_t depthTop = 0;
        uint32_t depthBottom = 0;
    };
    // The pair's render targets and the size both must have.
    struct PairTargets {
        PairFramebuffers framebuffers;
        RenderTargetInterface* color = nullptr;
        RenderTargetInterface* depth = nullptr; // null: drawn with dummyDepthTarget
        uint32_t width = 0;
        uint32_t height = 0;
    };
    // False when the pair drew no colour.
    bool checkPairFramebuffers(uint32_t pairIndex, PairFramebuffers& out);

    // pairs_to_ram.cpp, in tessera_workloads (it needs the GPU side): frames rendered into RDRAM
    // at the full sync, pair by pair, so that later pairs' texture loads read what earlier pairs
    // drew. The state's components must be the GPU ones; with others nothing is rendered.
    bool setupPairTargets(uint32_t pairIndex, PairTargets& out);
    // With the flag, grows the targets prepared for this frame to their framebuffers' sizes;
    // targets that grew leave the render-framebuffer cache.
    void resizeRenderTargets(bool resize);
    // Renders pairs [renderedPairCursor, endIndex) of the current workload and writes their drawn
    // rows back into RDRAM.
    void renderFramebufferPairs(uint32_t endIndex);
    // The full sync's GPU work for a frame rendered into RDRAM: draw data, transforms, the pairs
    // rendered and read back between their texture replays, texture eviction. False, having done
    // nothing, when the components are not the GPU ones.
    bool renderFrameToRAM(Workload& workload);

    // shown_framebuffer.cpp, in tessera_workloads: the screen update's check of the framebuffer
    // the VI shows (same width and pixel size). When the CPU changed its bytes since they were
    // drawn, they are uploaded under the present's mutex into the present's texture pool and
    // drawn into its target, the present's operations receive the changes, the new hash is kept
    // and the answer is true. The present thread gives the changes' textures back once shown.
    bool uploadShownFramebuffer(const VI& vi, std::mutex& presentMutex, TemporaryTexturePoolInterface* presentPool,
                                std::vector<FramebufferOperation>& operations);

    // full_sync.cpp: closing the frame at the RDP full sync: the last pair, the tile checks and
    // every draw call's shader description, then the hand-over.
    void fullSync();
    // Starts the next frame: the workload at the write cursor begins under workloadCounter, and
    // the extended opcode and every per-frame extended value go back to their defaults.
    void beginNextFrame();

    // frame_presets.cpp: the presets applied to the closed frame before it is queued.
    // Appends the enabled light presets' lights to the scene lights, then gives every draw call
    // its material block (defaults, then the matched material presets in order) and, after each
    // perspective projection, the sun light estimated from its RSP lights when that is on.
    void applyPresets(Workload& workload);
    // A draw call's material before presets: decals get depth biases, draws without depth light
    // themselves.
    MaterialDescription defaultMaterial(const DrawCall& call) const;
    // game_editor_host.cpp, in tessera_app (it needs the application): one frame of the developer
    // inspector's "Game editor" window over the frame just closed, or while the debugger pauses
    // over the frame the queues replay. Nothing is drawn without an application or an inspector.
    void inspect();

    uint8_t* rdram;
    uint32_t* miInterruptRegister;
    InterruptCheck checkInterrupts;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    std::unique_ptr<TextureLoadDumperInterface> textureLoadDumper;
    std::unique_ptr<FramebufferManagerInterface> framebufferManager;
    std::unique_ptr<TemporaryTexturePoolInterface> temporaryTexturePool;
    std::unique_ptr<FramebufferRendererInterface> framebufferRenderer;
    std::unique_ptr<RenderTargetManagerInterface> renderTargetManager;
    std::unique_ptr<RenderFramebufferCacheInterface> renderFramebufferCache;
    std::unique_ptr<RSPProcessorInterface> rspProcessor;
    std::unique_ptr<LightEstimatorInterface> lightEstimator;
    uint64_t workloadCounter = 0;
    std::vector<uint64_t> evictedTextureHashes;
    std::unique_ptr<RenderTargetInterface> dummyDepthTarget;
    // The scratch of rendering frames into RDRAM, made at its first use.
    std::unique_ptr<RAMRenderingScratchInterface> ramRendering;
    uint32_t renderedPairCursor = 0;
    std::vector<Framebuffer*> shownFramebuffers;    // scratch of uploadShownFramebuffer
    std::vector<uint32_t> shownFramebufferDiscards; // scratch of uploadShownFramebuffer
    DrawCall drawCall;
    DrawAttributeChanges drawAttributeChanges;
    TaggedDrawCallRange drawCallTag;
    bool rspLightsActive = false;
    std::vector<FramebufferOperation> pendingFramebufferOperations;
    std::vector<uint32_t> pendingFramebufferDiscards;
    std::vector<DisplayListCommand*> displayListStack;
    std::vector<Framebuffer*> framebuffersToCompare;
    std::vector<FramebufferOperation> uploadedFramebufferOperations; // scratch of the list-start check
    std::vector<LightDescription> presetLights;                       // scratch of applyPresets
    float sunLightIntensity = 1.5f;
    float sunLightDistance = 25000.0f;
    bool sunLightEnabled = false;
    bool rspLightDiffuseMixEnabled = false;
    float rspLightDiffuseMix = 1.0f;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    bool checkRDRAMPending = true;
    uint32_t lastWorkloadCursor = 0;
    VI lastVI;
    uint64_t colorImageHash = 0;
    uint32_t viewsSinceVIChange = 0;
    VIHistory viHistory;
    DrawCallLibrary drawCallLibrary;
    PresetLibrary<PresetLights> lightsLibrary;
    PresetLibrary<PresetMaterial> materialLibrary;
    PresetLibrary<PresetScene> sceneLibrary;
    // The free camera's mouse position (x, y) as of its previous update, then the debugger.
    int32_t lastMousePosition[4] = {};
    DebuggerInspector debugger;
    DrawCallLibraryInspector drawCallLibraryInspector;
    PresetLibraryInspector lightsLibraryInspector;
    PresetLibraryInspector materialLibraryInspector;
    PresetLibraryInspector sceneLibraryInspector;
    uint64_t freeCameraDrag[2] = {};
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
    ProfilingTimer viChangeTimer{120};
    std::u16string textureDumpDirectory; // empty: dumping off
    bool saveConfigurationRequested = false;
    uint64_t lastWorkloadId = 0;
    uint64_t lastPresentId = 0;
    bool skipInterpolation = false;
    bool forcedPresent = false;
    // What of the display-list debugger reaches workloads and presents (the inspector's state
    // is `debugger`, which sets the pause here in developer mode): while it pauses,
    // each screen update shows the last frame again with the current selection and camera.
    struct Debugger {
        std::atomic<bool> paused{false};
        int32_t selectionIndex = -1; // negative: nothing selected
        uint32_t selectionValue = 0;
        DebuggerState highlight;
        FreeCamera freeCamera;
    } debuggerLink;
    uint32_t sampleCountLog2 = 0;
    External ext;

    // Values of the extended commands; they last until the end of the frame's full sync.
    static constexpr float DefaultInterpolationWrap = 8092.0f;
    struct InterpolationWrap {
        float x = DefaultInterpolationWrap;
        float y = DefaultInterpolationWrap;
        uint32_t tail[2] = {};
    } interpolationWrap;
    uint16_t refreshRate = 0xFFFF;      // 0xFFFF: from the VI history
    int8_t renderToRAM = -1;            // -1: follow the emulator configuration
    bool extendedModeActive = false;
    float ditherNoiseStrength = 1.0f;
    bool rdramDirectAddressing = false;

private:
    kiln::RenderMultisampling buildMultisamplingPattern();
    void applyMultisampling();
};

} // namespace Tessera
