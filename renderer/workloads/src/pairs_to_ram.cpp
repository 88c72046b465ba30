// Frames rendered into RDRAM at the full sync: the display-list thread draws the framebuffer
// pairs itself, batch by batch, and writes their drawn rows back into guest memory before the
// next pair's texture loads are replayed, so that a load from a framebuffer the frame drew reads
// what was drawn. These are members of the emulation state defined here, beside the GPU side
// they drive.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "raster/raster_shader_cache.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#include "workloads/framebuffer_renderer.hpp"
#include "workloads/rsp_processor.hpp"
#include "emulation_gpu_side.hpp"

namespace Tessera {

namespace {

const EmulatorConfiguration DefaultEmulatorConfiguration;

// Draw ranges and buffer slots of the uploads made here.
constexpr size_t ViewProjTransformRange = 16;
constexpr size_t DrawTileRange = 20;
constexpr size_t GPUTileSlot = 18;
constexpr size_t WorldTransformSlot = 23;
constexpr size_t ViewProjTransformSlot = 24;
constexpr uint32_t DepthWriteFormat = 5;

// What the steps of one frame share; kept by the state so that nothing is allocated per frame
// once the lists have grown.
class RAMRendering : public RAMRenderingScratchInterface {
public:
    explicit RAMRendering(kiln::RenderDevice* device) : tileUploader(device) {}

    // Per pair of the frame; a pair without a colour target is not drawn.
    std::vector<EmulationState::PairTargets> pairTargets;
    // The (framebuffer, target) pairs prepared this frame and the targets that grew.
    std::vector<std::pair<Framebuffer*, RenderTarget*>> preparedTargets;
    std::unordered_set<RenderTarget*> resizedTargets;
    // Uploaders the next batch's setup copies and waits for.
    std::vector<BufferUploader*> uploaders;
    BufferUploader tileUploader;
    std::vector<BufferUpload> tileUploads = std::vector<BufferUpload>(1);
    std::vector<BufferUpload> transformUploads = std::vector<BufferUpload>(2);
    bool firstBatch = true;
};

RAMRendering& scratchOf(EmulationState& state) {
    if (state.ramRendering == nullptr) state.ramRendering = std::make_unique<RAMRendering>(state.ext.device);
    return static_cast<RAMRendering&>(*state.ramRendering);
}

const EmulatorConfiguration& emulatorOf(const EmulationState& state) {
    return state.ext.emulatorConfig != nullptr ? *state.ext.emulatorConfig : DefaultEmulatorConfiguration;
}

// The per-batch resets: pooled textures free again, a new command list, the renderer starting
// its records from the first.
void beginBatch(GPUSide& gpu, Workload& workload) {
    gpu.pool->resetUsed();
    gpu.worker->commandList->begin();
    gpu.framebuffers->resetReinterpretCount();
    gpu.renderer->resetFramebuffers(gpu.worker, false, workload.ditherNoiseStrength, gpu.targets->multisampling());
}

// Brings a pair's target up to date with its framebuffer before the pair draws into it: a
// framebuffer last written as the other kind is copied over from that target, a target holding
// nothing valid is cleared, and rows not yet in the target come from the RDRAM logged when the
// pair's lists started.
void refreshTarget(EmulationState& state, GPUSide& gpu, Workload& workload, uint32_t pairIndex, Framebuffer& framebuffer,
                   RenderTarget& target, uint32_t writeType, uint32_t fmt, bool invalidated) {
    const ShaderLibrary* library = state.ext.shaderLibrary;
    // An invalidated framebuffer (resized, or drawn over by another one) keeps nothing of what
    // its target holds: it is loaded again from RDRAM.
    if (invalidated) {
        framebuffer.resetWriteType();
        framebuffer.loadedRows = 0;
    }
    if (framebuffer.isLastWriteDifferent(writeType)) {
        const uint32_t otherUsage = writeType == RenderTarget::UsageColor ? RenderTarget::UsageDepth : RenderTarget::UsageColor;
        RenderTarget* other = gpu.targets->get(RenderTargetKey{framebuffer.addressStart, framebuffer.width, framebuffer.siz, otherUsage});
        if (other != nullptr && !other->isEmpty()) {
            target.copyFromTarget(gpu.worker, other, 0, 0, int32_t(std::min(target.width, other->width)),
                                  int32_t(std::min(target.height, other->height)), library);
            framebuffer.loadedRows = std::max(framebuffer.loadedRows, framebuffer.height);
        }
    }
    // A new, grown or invalidated target holds nothing of the framebuffer.
    if (framebuffer.loadedRows == 0) {
        if (writeType == RenderTarget::UsageColor) {
            target.clearColor(gpu.worker);
        } else {
            target.clearDepth(gpu.worker);
        }
    }
    if (framebuffer.loadedRows < framebuffer.height) {
        auto* gpuFramebuffer = static_cast<GPUFramebuffer*>(&framebuffer);
        const uint32_t rows = framebuffer.height - framebuffer.loadedRows;
        const uint32_t kind = writeType == RenderTarget::UsageDepth ? 1 : 0;
        if (TemporaryTexture* changes = gpuFramebuffer->copyLoggedRAMToTexture(gpu.worker, workload.ramChangeLog, gpu.pool, kind, fmt,
                                                                               pairIndex, framebuffer.loadedRows, rows, library)) {
            target.copyFromChanges(gpu.worker, *changes, framebuffer.width, rows, framebuffer.loadedRows, library);
        }
        framebuffer.loadedRows = framebuffer.height;
    }
}

void mergeDrawnRect(Framebuffer& framebuffer, const FixedPointRect& drawn, uint32_t writeType, uint64_t timestamp) {
    if (framebuffer.lastWriteType != writeType) framebuffer.drawnRect.reset();
    framebuffer.drawnRect.merge(drawn);
    framebuffer.lastWriteType = writeType;
    framebuffer.lastWriteTimestamp = timestamp;
}

} // namespace

bool EmulationState::setupPairTargets(uint32_t pairIndex, PairTargets& out) {
    out = PairTargets();
    GPUSide gpu(*this);
    if (gpu.targets == nullptr || gpu.framebuffers == nullptr || !checkPairFramebuffers(pairIndex, out.framebuffers)) return false;
    Framebuffer* color = out.framebuffers.color;
    RenderTarget* colorTarget = gpu.targets->get(RenderTargetKey{color->addressStart, color->width, color->siz, RenderTarget::UsageColor});
    out.color = colorTarget;
    out.width = std::max(color->width, colorTarget->width);
    out.height = std::max(color->height, colorTarget->height);
    if (Framebuffer* depth = out.framebuffers.depth) {
        // The book is the GPU one (the target manager is), so its framebuffers carry storage.
        static_cast<GPUFramebuffer*>(depth)->usedAsDepth = true;
        RenderTarget* depthTarget = gpu.targets->get(RenderTargetKey{depth->addressStart, depth->width, 2, RenderTarget::UsageDepth});
        out.depth = depthTarget;
        out.width = std::max(out.width, depthTarget->width);
        out.height = std::max(out.height, depthTarget->height);
    }
    return true;
}

void EmulationState::resizeRenderTargets(bool resize) {
    GPUSide gpu(*this);
    RAMRendering& scratch = scratchOf(*this);
    if (resize && gpu.worker != nullptr) {
        for (auto& [framebuffer, target] : scratch.preparedTargets) {
            if (target->resize(gpu.worker, framebuffer->width, framebuffer->height)) {
                framebuffer->loadedRows = 0;
                scratch.resizedTargets.insert(target);
            }
        }
    }
    if (gpu.cache != nullptr) {
        for (RenderTarget* target : scratch.resizedTargets) gpu.cache->removeTarget(target);
    }
    scratch.resizedTargets.clear();
}

void EmulationState::renderFramebufferPairs(uint32_t endIndex) {
    GPUSide gpu(*this);
    if (!gpu.complete()) return;
    RAMRendering& scratch = scratchOf(*this);
    Workload& workload = currentWorkload();
    endIndex = std::min(endIndex, workload.fbPairCount);
    const uint32_t begin = renderedPairCursor;
    if (begin >= endIndex) {
        // Nothing collected: the batch's list still runs, so that the next batch begins anew.
        gpu.worker->commandList->end();
        gpu.worker->execute();
        gpu.worker->wait();
        return;
    }
    RenderWorker* worker = gpu.worker;
    const ShaderLibrary* library = ext.shaderLibrary;
    const EmulatorConfiguration& emulator = emulatorOf(*this);
    const float scale[2] = {1.0f, 1.0f};
    TextureCacheTLUTSource tlutSource(ext.textureCache);

    // 1-2: the pairs' framebuffer operations prepared, with the targets they grew.
    for (uint32_t i = begin; i < endIndex; i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        gpu.framebuffers->prepareOperations(worker, pair.startOperations, scale, gpu.targets, scratch.resizedTargets);
        gpu.framebuffers->prepareOperations(worker, pair.endOperations, scale, gpu.targets, scratch.resizedTargets);
    }
    resizeRenderTargets(!scratch.resizedTargets.empty());

    // 3: one renderer record per pair with targets.
    for (uint32_t i = begin; i < endIndex; i++) {
        PairTargets& targets = scratch.pairTargets[i];
        if (targets.color == nullptr) continue;
        auto* colorTarget = static_cast<RenderTarget*>(targets.color);
        auto* depthTarget = targets.depth != nullptr ? static_cast<RenderTarget*>(targets.depth)
                                                     : static_cast<RenderTarget*>(dummyDepthTarget.get());
        const Framebuffer& color = *targets.framebuffers.color;
        RenderFramebufferKey key;
        key.colorKey = RenderTargetKey{color.addressStart, color.width, color.siz, RenderTarget::UsageColor};
        key.depthKey = targets.depth != nullptr
                           ? RenderTargetKey{targets.framebuffers.depth->addressStart, color.width, 2, RenderTarget::UsageDepth}
                           : RenderTargetKey{0, 0, 0, RenderTarget::UsageDepth};
        const RenderFramebufferCache::Entry& entry = gpu.cache->get(key, colorTarget, depthTarget);
        FramebufferRenderer::DrawParams params;
        params.worker = worker;
        params.renderFramebuffer = &entry;
        params.workload = &workload;
        params.pairIndex = i;
        params.imageWidth = color.width;
        params.targetWidth = colorTarget->width;
        params.targetHeight = colorTarget->height;
        params.shaderCache = ext.rasterShaderCache;
        params.originalAspectRatio = params.targetAspectRatio = 1.0f;
        params.postBlendNoise = emulator.postBlendNoise;
        params.postBlendNoiseNegative = emulator.postBlendNoiseNegative;
        gpu.renderer->addFramebuffer(params);
    }

    // 4-5: textures, tiles and the per-pair parameters. The tiles of the pairs drawn now were
    // hashed by their replay just before, so every batch brings the GPU tiles up to date.
    if (ext.textureCache != nullptr) {
        ext.textureCache->waitForGPUUploads();
        gpu.renderer->updateTextureCache(ext.textureCache);
    }
    DrawData& drawData = workload.drawData;
    if (!drawData.drawTiles.empty()) {
        gpu.renderer->updateGPUTiles(drawData.drawTiles.data(), uint32_t(drawData.drawTiles.size()), drawData.gpuTiles.data(),
                                     gpu.framebuffers, ext.textureCache, workload.textureUseFrame);
        scratch.tileUploads[0] = BufferUpload{drawData.gpuTiles.data(), 0, drawData.gpuTiles.size(), sizeof(GPUTile),
                                              kiln::RenderBufferFlag::STORAGE, {}, &workload.drawBuffers.slots[GPUTileSlot]};
        scratch.tileUploader.submit(worker, scratch.tileUploads);
        if (std::find(scratch.uploaders.begin(), scratch.uploaders.end(), &scratch.tileUploader) == scratch.uploaders.end()) {
            scratch.uploaders.push_back(&scratch.tileUploader);
        }
    }
    if (scratch.firstBatch) {
        if (ext.drawDataUploader != nullptr) scratch.uploaders.push_back(ext.drawDataUploader);
        if (ext.transformsUploader != nullptr) scratch.uploaders.push_back(ext.transformsUploader);
    }
    gpu.renderer->upload(worker, workload.drawBuffers, workload.outputBuffers);

    // 6: the setup pass (the vertex pass with the first batch only), then pair by pair.
    gpu.renderer->recordSetup(worker, scratch.uploaders, scratch.firstBatch ? gpu.rsp : nullptr, nullptr, workload.outputBuffers);
    scratch.firstBatch = false;
    uint32_t recordIndex = 0;
    for (uint32_t i = begin; i < endIndex; i++) {
        FramebufferPair& pair = workload.fbPairs[i];
        gpu.framebuffers->performOperations(worker, gpu.pool, &workload.ramChangeLog, library, &tlutSource, pair.startOperations,
                                            gpu.targets, scale, i, workloadCounter);
        PairTargets& targets = scratch.pairTargets[i];
        if (targets.color != nullptr) {
            Framebuffer& color = *targets.framebuffers.color;
            auto& colorTarget = *static_cast<RenderTarget*>(targets.color);
            refreshTarget(*this, gpu, workload, i, color, colorTarget, RenderTarget::UsageColor, pair.colorFormat, pair.colorSync != 0);
            Framebuffer* depth = targets.framebuffers.depth;
            auto* depthTarget = static_cast<RenderTarget*>(targets.depth);
            if (depth != nullptr && depthTarget != nullptr) {
                refreshTarget(*this, gpu, workload, i, *depth, *depthTarget, RenderTarget::UsageDepth, DepthWriteFormat,
                              pair.depthSync != 0);
            }
            gpu.renderer->recordFramebuffer(worker, recordIndex++);
            const uint64_t timestamp = gpu.framebuffers->nextWriteTimestamp();
            mergeDrawnRect(color, pair.drawColorRect, RenderTarget::UsageColor, timestamp);
            const uint32_t seed = uint32_t(workloadCounter);
            const uint32_t colorEnd = std::min(color.height, targets.framebuffers.colorBottom);
            static_cast<GPUFramebuffer&>(color).queueReadback(worker, &colorTarget, targets.framebuffers.colorRowWidth,
                                                              targets.framebuffers.colorTop, colorEnd, pair.colorFormat, seed, library);
            if (depth != nullptr && depthTarget != nullptr && targets.framebuffers.depthRowWidth != 0) {
                mergeDrawnRect(*depth, pair.drawDepthRect, RenderTarget::UsageDepth, timestamp);
                const uint32_t depthEnd = std::min(depth->height, targets.framebuffers.depthBottom);
                static_cast<GPUFramebuffer*>(depth)->queueReadback(worker, depthTarget, targets.framebuffers.depthRowWidth,
                                                                   targets.framebuffers.depthTop, depthEnd, DepthWriteFormat, seed,
                                                                   library);
            }
        }
        gpu.framebuffers->performOperations(worker, gpu.pool, &workload.ramChangeLog, library, &tlutSource, pair.endOperations,
                                            gpu.targets, scale, i, workloadCounter);
    }

    // 7: everything recorded runs before any row is read back.
    worker->commandList->end();
    gpu.renderer->waitForUploaders();
    worker->execute();
    worker->wait();
    scratch.uploaders.clear();

    // 8: the drawn rows into guest memory, in the order they were queued. The framebuffer's
    // storage writes only what lies inside guest memory.
    for (uint32_t i = begin; i < endIndex; i++) {
        PairTargets& targets = scratch.pairTargets[i];
        if (targets.color == nullptr) continue;
        auto& color = static_cast<GPUFramebuffer&>(*targets.framebuffers.color);
        color.copyReadbackToRAM(rdram, targets.framebuffers.colorRowWidth, targets.framebuffers.colorTop,
                                std::min(color.height, targets.framebuffers.colorBottom));
        if (targets.framebuffers.depth != nullptr && targets.depth != nullptr && targets.framebuffers.depthRowWidth != 0) {
            auto& depth = static_cast<GPUFramebuffer&>(*targets.framebuffers.depth);
            depth.copyReadbackToRAM(rdram, targets.framebuffers.depthRowWidth, targets.framebuffers.depthTop,
                                    std::min(depth.height, targets.framebuffers.depthBottom));
        }
    }
    renderedPairCursor = endIndex;
}

bool EmulationState::renderFrameToRAM(Workload& W) {
    GPUSide gpu(*this);
    if (!gpu.complete() || ext.drawDataUploader == nullptr || ext.transformsUploader == nullptr) return false;
    RAMRendering& scratch = scratchOf(*this);
    RenderWorker* worker = gpu.worker;
    DrawData& drawData = W.drawData;
    TextureCache* textureCache = ext.textureCache;

    // The frame's tiles, draw data and transforms.
    drawData.gpuTiles.resize(drawData.drawTiles.size());
    W.updateDrawRanges();
    W.uploadDrawData(worker, ext.drawDataUploader);
    W.resizeOutputBuffers(worker);
    const DrawRange& viewProjRange = W.drawRanges.ranges[ViewProjTransformRange];
    scratch.transformUploads[0] = BufferUpload{drawData.viewProjTransforms.data(), viewProjRange.begin, viewProjRange.end,
                                               sizeof(Matrix4x4), kiln::RenderBufferFlag::STORAGE, {},
                                               &W.drawBuffers.slots[ViewProjTransformSlot]};
    scratch.transformUploads[1] = BufferUpload{drawData.worldTransforms.data(), 0, drawData.worldTransforms.size(), sizeof(Matrix4x4),
                                               kiln::RenderBufferFlag::STORAGE, {}, &W.drawBuffers.slots[WorldTransformSlot]};
    ext.transformsUploader->submit(worker, scratch.transformUploads);

    // The vertex pass at the game's own frame.
    if (gpu.rsp != nullptr) {
        W.clearProcessOutputs();
        gpu.rsp->prepare(worker, drawData, W.drawBuffers, W.outputBuffers, 0.0f, 1.0f);
    }
    uint32_t loadCursor = 0;
    uint32_t tileCursor = uint32_t(W.drawRanges.ranges[DrawTileRange].begin);
    W.markDrawDataUploaded();
    if (ext.rasterShaderCache != nullptr) {
        if (RasterShaderUber* uber = ext.rasterShaderCache->getUber()) uber->waitForPipelineCreation();
    }

    // Every pair's targets, grown to what it needs.
    scratch.pairTargets.assign(W.fbPairCount, PairTargets());
    scratch.preparedTargets.clear();
    scratch.resizedTargets.clear();
    scratch.uploaders.clear();
    scratch.firstBatch = true;
    for (uint32_t i = 0; i < W.fbPairCount; i++) {
        PairTargets targets;
        if (!setupPairTargets(i, targets)) continue;
        auto* colorTarget = static_cast<RenderTarget*>(targets.color);
        auto* color = static_cast<GPUFramebuffer*>(targets.framebuffers.color);
        color->storage.resetStagingBuffers();
        if (colorTarget->resize(worker, targets.width, targets.height)) {
            scratch.resizedTargets.insert(colorTarget);
            color->loadedRows = 0;
        }
        scratch.preparedTargets.emplace_back(color, colorTarget);
        if (targets.framebuffers.depth == nullptr) {
            if (dummyDepthTarget == nullptr) {
                auto dummy = std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth, gpu.targets->multisampling(), gpu.targets->usesHDR);
                dummy->setupDepth(worker, targets.width, targets.height);
                dummyDepthTarget = std::move(dummy);
            }
            auto* dummy = static_cast<RenderTarget*>(dummyDepthTarget.get());
            if (dummy->resize(worker, targets.width, targets.height)) scratch.resizedTargets.insert(dummy);
        } else {
            auto* depth = static_cast<GPUFramebuffer*>(targets.framebuffers.depth);
            auto* depthTarget = static_cast<RenderTarget*>(targets.depth);
            depth->storage.resetStagingBuffers();
            scratch.preparedTargets.emplace_back(depth, depthTarget);
            if (depthTarget->resize(worker, targets.width, targets.height)) {
                scratch.resizedTargets.insert(depthTarget);
                depth->loadedRows = 0;
            }
        }
        scratch.pairTargets[i] = targets;
    }
    resizeRenderTargets(true);

    // Pairs are drawn in batches: a pair that samples what earlier pairs drew (or, without copies
    // on the GPU, every pair after the first) first has the pairs before it drawn and read back.
    if (textureCache != nullptr) textureCache->incrementLock();
    renderedPairCursor = 0;
    beginBatch(gpu, W);
    const bool copyWithGPU = emulatorOf(*this).copyWithGPU;
    for (uint32_t i = 0; i < W.fbPairCount; i++) {
        FramebufferPair& pair = W.fbPairs[i];
        if (!copyWithGPU) pair.syncRequired = i == 0 ? 0 : 1;
        if (pair.syncRequired && i > renderedPairCursor) {
            renderFramebufferPairs(i);
            beginBatch(gpu, W);
        }
        replayTextureLoads(W, pair, loadCursor, tileCursor);
    }
    renderFramebufferPairs(W.fbPairCount);

    if (textureCache != nullptr) {
        if (textureCache->evictTextures(workloadCounter, evictedTextureHashes) && textureLoadDumper != nullptr) {
            textureLoadDumper->eraseUploadedHashes(evictedTextureHashes);
        }
        textureCache->decrementLock();
    }
    gpu.framebuffers->storeRAMHashes(rdram);
    gpu.renderer->nextFrame();
    checkRDRAMPending = true;
    return true;
}

} // namespace Tessera
