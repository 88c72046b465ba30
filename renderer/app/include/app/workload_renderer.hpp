// The GPU side of the workload thread: the frame matchers and interpolation stages, the RSP and
// world vertex passes, and one output frame of a workload drawn pair by pair into the shared
// render targets through the framebuffer renderer, with each pair's framebuffer operations.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "app/workload_queue.hpp"
#include "common/profiling_timer.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "workloads/frame_matcher.hpp"
#include "workloads/framebuffer_renderer.hpp"
#include "workloads/interpolation_stages.hpp"
#include "workloads/rsp_processor.hpp"

namespace Tessera {

class BufferUploader;
class RasterShaderCache;
class RenderWorker;
class ShaderLibrary;
class TextureCache;
struct SharedQueueResources;

class WorkloadRenderer : public WorkloadFrameProcessor {
public:
    struct External {
        kiln::RenderDevice* device = nullptr;
        RenderWorker* workloadGraphicsWorker = nullptr;
        BufferUploader* matchUploader = nullptr;
        BufferUploader* tileUploader = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        // The queue's ring of WorkloadRingSize workloads.
        Workload* workloads = nullptr;
        // The inspector's toggles, owned by the workload queue.
        const std::atomic<bool>* ubershadersOnly = nullptr;
        const std::atomic<bool>* ubershadersVisible = nullptr;
        uint32_t graphicsAPI = 0;
        // Receives the GPU time of every frame; may be null.
        ProfilingTimer* gpuProfiler = nullptr;
    };

    // What one framebuffer pair draws into in the frame being rendered.
    struct PairTargets {
        bool drawing = false;
        uint32_t colorAddress = 0;
        uint32_t depthAddress = 0;
        bool hasColor = false;
        bool hasDepth = false;
        RenderTarget* colorTarget = nullptr;
        // The pair's depth target, or the dummy one when it has no depth image.
        RenderTarget* depthTarget = nullptr;
        RenderFramebufferKey framebufferKey;
        float resolutionScale[2] = {1.0f, 1.0f};
        // The frame's target aspect ratio as the rounding of the horizontal scale leaves it.
        float targetAspectRatio = 4.0f / 3.0f;
        uint32_t downsampleMultiplier = 1;
        int32_t misalignX = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    WorkloadRenderer() = default;
    ~WorkloadRenderer() override;
    WorkloadRenderer(const WorkloadRenderer&) = delete;
    WorkloadRenderer& operator=(const WorkloadRenderer&) = delete;

    // Creates the passes, the framebuffer renderer, the framebuffer cache and the timestamp pool;
    // false when the device or the worker is missing.
    bool setup(const External& external);

    // WorkloadFrameProcessor
    void beginWorkload(uint32_t slot, Workload& workload, bool repeat) override;
    void matchFrames(uint32_t slot, Workload& workload) override;
    void processFrame(uint32_t slot, Workload& workload, const WorkloadFrame& frame) override;
    std::unique_ptr<RenderTarget> createInterpolationTarget(uint32_t address, bool highPrecision) override;
    void releaseTargets() override;
    void idleDispatch() override;

    // The scale and downsample multiplier a pair draws at: the frame's, halved (each kept at
    // least 1) for a pair drawn as high as 1.5 times the VI's height (360 lines without one)
    // when the vertical scale is 2 or more.
    static void framebufferPairScale(const FramebufferPair& pair, const uint32_t viResolution[4],
                                     const WorkloadParameters& parameters, float scale[2], uint32_t& multiplier);

    FrameMatcher frameMatchers[2];
    uint32_t prevFrameMatcher = 1;
    uint32_t curFrameMatcher = 0;
    bool velocitiesUploaded = false;
    bool tilesChanged = false;
    bool lookAtsChanged = false;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferCache> framebufferCache;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<RSPWorldProcessor> rspWorldProcessor;
    TileInterpolator tileInterpolator;
    LookAtInterpolator lookAtInterpolator;
    WorldTransformInterpolator worldTransformInterpolator;
    ViewProjectionInterpolator viewProjectionInterpolator;
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    std::unique_ptr<kiln::RenderQueryPool> timestampQueryPool;
    TemporaryTexturePool texturePool;
    // The GPU time of the last frame, in milliseconds.
    double lastGPUMilliseconds = 0.0;

private:
    bool setupFramebufferPair(Workload& workload, uint32_t pairIndex, const WorkloadFrame& frame, PairTargets& out);
    // Clears, converts or loads from RDRAM what the pair's targets must hold before it draws.
    void bringTargetUpToDate(Workload& workload, uint32_t pairIndex, GPUFramebuffer* framebuffer, RenderTarget* target,
                             RenderTarget* otherTarget, bool sync, uint32_t writeType);

    External ext;
    std::unique_ptr<TextureCacheTLUTSource> tlutSource;
    // Per-frame scratch, emptied and reused.
    std::vector<PairTargets> pairTargets;
    std::unordered_set<RenderTarget*> grownTargets;
    std::vector<BufferUploader*> waitList;
    std::vector<BufferUpload> tileUploads;
};

} // namespace Tessera
