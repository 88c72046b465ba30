// The present thread's GPU side on a real swap chain: its upkeep, the choice of the framebuffer
// the VI shows, and one frame drawn through the VI renderer with the host's hook on top.
#pragma once
#include <memory>
#include <unordered_set>
#include <vector>

#include "app/present_queue.hpp"
#include "common/emulator_configuration.hpp"
#include "framebuffers/framebuffer.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "framebuffers/vi_renderer.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

class FramebufferManager;
class RenderTarget;
class RenderWorker;
class ShaderLibrary;
struct SharedQueueResources;

class SwapChainSurface : public PresentSurface {
public:
    struct External {
        kiln::RenderDevice* device = nullptr;
        kiln::RenderSwapChain* swapChain = nullptr;
        // Its queue owns the swap chain.
        RenderWorker* presentWorker = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        // Null draws no picture (only black and the host's hook).
        const ShaderLibrary* shaderLibrary = nullptr;
        // Its inspector is drawn over every frame; may be null.
        PresentQueue* presentQueue = nullptr;
    };

    // False, with a message on standard error, when the semaphores cannot be made.
    bool setup(const External& external);
    ~SwapChainSurface() override;

    bool needsResize() override;
    bool resize() override;
    uint32_t width() override;
    uint32_t height() override;
    bool isEmpty() override;
    uint32_t displayTimingRate() override;
    bool displayTimingSupported() override;
    bool presentWaitSupported() override;
    void beginPresent() override;
    void applyFramebufferChanges(Present& present) override;
    void releaseFramebufferChanges(Present& present) override;
    bool chooseSource(Present& present, bool skipFramebufferLookup, std::unique_lock<std::mutex>& frameLock) override;
    bool drawFrame(const Present& present, int32_t interpolationSlot) override;
    void waitForPresent() override;
    bool presentFrame() override;
    void finish() override;

    // What the frame being drawn shows, for the host's render hook while it runs: the texture
    // the VI pass scaled (null for black, in the shader-read layout), its size, the
    // interpolation slot (-1: the present's own frame) and the present.
    struct ShownFrame {
        kiln::RenderTexture* texture = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t interpolationSlot = -1;
        uint64_t presentId = 0;
    };
    ShownFrame shownFrame;

    // The framebuffer a present shows, and whether it counts as found (its frame's in-between
    // frames follow it). The last workload's colour images are walked in the given order (last
    // pair first), each existing one losing its `displayed` flag, until one is `wanted` or, with
    // "Skip Buffering" and no framebuffer shown in place of the VI's (`earlyPresent`), one the VI
    // history showed lately with the same output as `vi`: that one is shown and gets the flag.
    // Without one, `wanted` is shown and counts as found only when its flag was already set.
    // `wanted` is not null.
    struct ShownFramebuffer {
        GPUFramebuffer* framebuffer = nullptr;
        bool found = false;
    };
    static ShownFramebuffer findShownFramebuffer(FramebufferManager& manager, const std::vector<uint32_t>& displayedColorAddresses,
                                                 GPUFramebuffer* wanted, bool earlyPresent,
                                                 EnhancementConfiguration::PresentationMode mode, const VIHistory& history,
                                                 const VI& vi);
    // Whether one of the history's VIs showed the framebuffer (address, width and pixel size)
    // with the same output as `vi`.
    static bool shownLately(const Framebuffer& framebuffer, const VIHistory& history, const VI& vi);

private:
    void flushWorker();
    bool ensureSemaphores();
    // The present's RDRAM copy of the VI's image drawn into ramTarget at scale 1; false when
    // there is nothing to draw it with.
    bool showRAMImage(const Present& present);
    // A shown framebuffer whose last drawing was not as colour (the game drew into its address as
    // a depth image) shows that drawing: the target written last is converted into `target` over
    // the framebuffer's drawn area.
    void showLastWrite(const GPUFramebuffer& framebuffer, RenderTarget& target);
    // Records a shown VI with its image width, unless it is the one recorded last.
    void rememberShownVI(const VI& vi, uint32_t width);

    External ext;
    std::unique_ptr<kiln::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<kiln::RenderCommandSemaphore>> presentSemaphores;
    std::vector<std::unique_ptr<kiln::RenderFramebuffer>> swapChainFramebuffers;
    VIRenderer viRenderer;
    // What chooseSource picked; null shows black.
    RenderTarget* source = nullptr;
    // The output settings of the present being shown.
    uint32_t filtering = 1;
    bool removeBlackBorders = false;
    float resolutionScale[2] = {1.0f, 1.0f};
    EnhancementConfiguration::PresentationMode presentationMode = EnhancementConfiguration::PresentationMode::SkipBuffering;
    // The last three VIs shown, with their images' widths.
    VIHistory viHistory;
    // The VI's image shown from RDRAM when no rendered framebuffer covers it: the framebuffer
    // record its upload goes through, the textures of the upload, and a single-sampled target of
    // its own, so that a game target at the same address keeps its contents and scale.
    GPUFramebuffer displayFramebuffer;
    TemporaryTexturePool ramTexturePool;
    std::unique_ptr<RenderTarget> ramTarget;
    std::vector<uint8_t> ramImage; // the present's bytes in guest byte order
    std::unordered_set<RenderTarget*> resizedTargets; // scratch of applyFramebufferChanges
    uint32_t acquiredIndex = 0;
    bool acquired = false;
};

} // namespace Tessera
