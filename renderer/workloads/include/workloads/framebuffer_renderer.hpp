// The framebuffer pairs of a workload as GPU work on one command list: one render pass per pair,
// one draw, clear or vertex depth test per draw call. A pair's draws are recorded once per
// workload (pipelines, scissors, vertex ranges, screen transforms) and replayed for every output
// frame, which differ only through what the uploads and vertex passes put in the buffers.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/draw_call.hpp"
#include "common/gpu_records.hpp"
#include "common/workload.hpp"
#include "emulation/neighbours.hpp"
#include "framebuffers/render_target.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/descriptor_sets.hpp"
#include "gpu/raster_descriptor_sets.hpp"
#include "kiln/render_interface.hpp"
#include "workloads/framebuffer_geometry.hpp"

namespace Tessera {

class FramebufferManager;
class RasterShaderCache;
class RenderWorker;
class RSPProcessor;
class RSPWorldProcessor;
class ShaderLibrary;
class TextureCache;
struct Texture;

// The push constants of the vertex depth test.
struct RSPVertexTestZCB {
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t vertexIndex = 0;
    uint32_t srcIndexStart = 0;
    uint32_t dstIndexStart = 0;
    uint32_t indexCount = 0;
};
static_assert(sizeof(RSPVertexTestZCB) == 24);

// One recorded draw.
struct RenderInstance {
    enum Kind : uint32_t {
        None = 0,
        RSPTriangles = 2, // indexed triangles of processed RSP vertices
        RDPTriangles = 3, // triangles from CPU vertices
        Rectangle = 4,    // a rectangle from CPU vertices
        Clear = 5,        // a fill-cycle draw
        VertexTestZ = 6,  // the depth test of a group's vertices
    };
    enum Flag : uint8_t {
        VertexTestGroup = 1,   // drawn from the group's indices (index view 1)
        PostBlendNoise = 2,    // dither-noise passes follow the draw
        PostBlendNegative = 4, // one subtract-negative pass instead of add then subtract
    };

    uint32_t kind = None;
    // Kinds 2-4.
    ShaderDescription shaderDesc;
    const kiln::RenderPipeline* pipeline = nullptr;
    // Kind 5: the rectangle in target pixels and the colour (the depth in the first channel).
    PixelRect clearRect;
    float clearColor[4] = {};
    // Kind 6.
    RSPVertexTestZCB vertexTestZ;
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
    // The horizontal factor the draw's geometry is placed with (the widescreen narrowing, else 1).
    float horizontalFactor = 1.0f;
    PixelRect scissor;
    uint32_t first = 0;
    uint32_t triangleCount = 0;
    uint8_t flags = 0;
};

// One pair's recorded pass, kept and reused across workloads.
struct FramebufferRecord {
    std::unique_ptr<kiln::RenderBuffer> framebufferParamsBuffer;
    std::unique_ptr<RasterFramebufferDescriptorSet> depthReadSet;
    std::unique_ptr<RasterFramebufferDescriptorSet> depthWriteSet;
    const RenderFramebufferCache::Entry* renderFramebuffer = nullptr;
    // Lists of instance indices; only the first groupOrder.size() are in use this workload.
    std::vector<std::vector<uint32_t>> groups;
    struct GroupEntry {
        uint32_t groupIndex = 0;
        uint8_t flag = 0;
    };
    std::vector<GroupEntry> groupOrder;
    kiln::RenderViewport viewport;
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
};

// The emulation state holds its own renderer through FramebufferRendererInterface.
class FramebufferRenderer : public FramebufferRendererInterface {
public:
    struct DrawParams {
        RenderWorker* worker = nullptr;
        const RenderFramebufferCache::Entry* renderFramebuffer = nullptr;
        Workload* workload = nullptr;
        uint32_t pairIndex = 0;
        uint32_t imageWidth = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        RasterShaderCache* shaderCache = nullptr;
        float resolutionScale[2] = {1.0f, 1.0f};
        float originalAspectRatio = 4.0f / 3.0f;
        float targetAspectRatio = 4.0f / 3.0f;
        float extAspectPercentage = 0.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        uint32_t drawCallLimit = UINT32_MAX;
        // Read by the workload queue, not here.
        float prevFrameWeight = 0.0f;
        float curFrameWeight = 1.0f;
        float timeStep = 0.0f;
        uint32_t frameNumber = 0;
    };

    // The texture cache's binding state at the last copy.
    std::vector<uint32_t> cacheTextureVersions;
    std::vector<Texture*> cacheTextures;
    std::vector<Texture*> cacheReplacements;
    std::vector<uint32_t> freeTextureIndices;
    uint32_t textureCount = 0;
    uint32_t cacheVersion = 0;
    uint32_t replacementMode = 0;

    std::vector<RenderInstance> instances;
    std::vector<RenderIndices> renderIndices;
    struct TileCopyBinding {
        kiln::RenderTexture* texture = nullptr;
        uint32_t index = 0;
        kiln::RenderTextureView* view = nullptr;
    };
    std::vector<TileCopyBinding> tileCopyBindings;
    std::vector<kiln::RenderTextureBarrier> tileCopyBarriers;
    std::unique_ptr<BufferUploader> uploader;
    kiln::RenderInputSlot inputSlots[3];
    kiln::RenderVertexBufferView processedVertexViews[3];
    kiln::RenderVertexBufferView cpuVertexViews[3];
    kiln::RenderIndexBufferView indexViews[2];
    BufferPair renderIndicesBuffer;
    BufferPair frameParamsBuffer;
    const kiln::RenderPipelineLayout* pipelineLayout = nullptr;
    const kiln::RenderPipeline* postBlendPipelines[3] = {};
    std::unique_ptr<RasterCommonDescriptorSet> commonSet;
    std::unique_ptr<RasterTextureDescriptorSet> textureSet;
    std::unique_ptr<kiln::RenderTexture> dummyColorTexture;
    std::unique_ptr<kiln::RenderTexture> dummyDepthTexture;
    std::unique_ptr<kiln::RenderTextureView> dummyColorView;
    std::unique_ptr<kiln::RenderTextureView> dummyDepthView;
    bool dummyColorReady = false;
    bool dummyDepthReady = false;
    std::vector<uint32_t> boundTextureVersions;
    uint32_t boundCacheVersion = 0;
    uint32_t boundReplacementMode = 0;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestZSet;
    FrameParams frameParams = {0, 0, 1.0f};
    const ShaderLibrary* shaderLibrary = nullptr;
    std::vector<FramebufferRecord> records;
    std::vector<BufferUploader*> lastUploaders;
    uint32_t recordCount = 0;

    FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* shaderLibrary);
    ~FramebufferRenderer() override;
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    // Starts a workload; makes the dummy targets when there are none.
    void resetFramebuffers(RenderWorker* worker, bool ubershadersVisible, float ditherNoiseStrength,
                           const kiln::RenderMultisampling& multisampling);
    // Copies the texture cache's binding state under its mutex.
    void updateTextureCache(TextureCache* textureCache);
    // Records one pair: record i belongs to the i-th pair added since resetFramebuffers.
    void addFramebuffer(const DrawParams& params);
    // The GPU side of every loaded draw tile: a texture-cache texture or a tile copy.
    void updateGPUTiles(const DrawCallTile* drawTiles, uint32_t count, GPUTile* gpuTiles, FramebufferManager* framebufferManager,
                        TextureCache* textureCache, uint64_t textureUseFrame);
    // Per output frame: hands the instance records and frame constants to the uploader and
    // points the descriptor sets at this workload's buffers and textures.
    void upload(RenderWorker* worker, const DrawBuffers& drawBuffers, const OutputBuffer* outputBuffers);
    // Per output frame: the uploaders' transfers and the vertex passes.
    void recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders, RSPProcessor* rspProcessor,
                     RSPWorldProcessor* worldProcessor, OutputBuffer* outputBuffers);
    // Per output frame and pair: the pair's render pass.
    void recordFramebuffer(RenderWorker* worker, uint32_t recordIndex);
    void waitForUploaders();
    void nextFrame() { frameParams.frameCount++; }
    // After a multisampling change; the next resetFramebuffers makes them again.
    void releaseDummyTargets() override;


private:
    void recordGroup(RenderWorker* worker, const FramebufferRecord& record, const std::vector<uint32_t>& group, bool& depthReadOnly);
    void bindGraphicsState(kiln::RenderCommandList* list, const FramebufferRecord& record, bool depthReadOnly);
    std::vector<uint32_t>& nextGroup(FramebufferRecord& record);

    kiln::RenderDevice* device = nullptr;
    uint32_t sampleCount = 1;
    // Where the vertex-test groups of the workload put their indices in output buffer 6.
    uint32_t vertexTestIndexCount = 0;
    // The buffers of the frame being recorded, from upload.
    const DrawBuffers* frameDrawBuffers = nullptr;
    const OutputBuffer* frameOutputBuffers = nullptr;
    // Bound where a list of this frame has no buffer yet, so that no descriptor is left empty.
    std::unique_ptr<kiln::RenderBuffer> placeholderBuffer;
    std::vector<BufferUpload> uploads;
};

} // namespace Tessera
