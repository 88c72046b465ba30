// One output frame of a workload on the workload thread: the interpolation stages, the vertex
// passes, the pairs' targets found and grown, their framebuffer operations and draws recorded on
// the workload worker, executed and timed.
#include "app/workload_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/shared_queue_resources.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#include "workloads/framebuffer_geometry.hpp"

namespace Tessera {

namespace {

// Index into drawBuffers.slots of the buffer that receives the GPU tiles; it has to agree with the
// order of the slots there.
constexpr uint32_t TileSlot = 18;
// The stride given to the uploader for gpuTiles. It is written by hand, not taken from the element
// type, so a change to that type's size must be repeated here.
constexpr uint32_t GPUTileStride = 52;

bool readsOrWritesDepth(const FramebufferPair& pair) { return pair.depthRead != 0 || pair.depthWrite != 0; }

// The colour image is drawn as the depth image (a depth clear through the colour image).
bool colorServesAsDepth(const FramebufferPair& pair) { return pair.colorAddress == pair.depthAddress; }

// Grows the target to at least the size; true when it grew (its contents are then gone).
bool grow(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t height) {
    // A null target counts as not grown, so callers can pass the colour target of a depth-only
    // pair without a check.
    return target != nullptr && target->resize(worker, width, height);
}

} // namespace

// The cache is tested because it is still null when setup was not run or returned false; resetting
// the other two is harmless in that state.
WorkloadRenderer::~WorkloadRenderer() {
    // Framebuffers over the targets go before the targets.
    if (framebufferCache != nullptr) framebufferCache->clear();
    framebufferRenderer.reset();
    dummyDepthTarget.reset();
}

// The external pointers are borrowed, so what they point to must outlive the renderer. Only the
// five tested here make setup fail; the texture cache, tile uploader, profiler and ubershader
// flags may be null and are tested where they are used.
bool WorkloadRenderer::setup(const External& external) {
    ext = external;
    if (ext.device == nullptr || ext.workloadGraphicsWorker == nullptr || ext.sharedResources == nullptr ||
        ext.workloads == nullptr || ext.shaderLibrary == nullptr) {
        std::fprintf(stderr, "The workload renderer needs a device, a worker, the shared resources and the shader library.\n");
        return false;
    }
    rspProcessor = std::make_unique<RSPProcessor>(ext.device);
    rspWorldProcessor = std::make_unique<RSPWorldProcessor>(ext.device);
    framebufferRenderer = std::make_unique<FramebufferRenderer>(ext.workloadGraphicsWorker, ext.shaderLibrary);
    framebufferCache = std::make_unique<RenderFramebufferCache>(ext.device);
    // Two queries: one written at the start of the frame's command list, one at its end. A null
    // pool merely turns the timing off.
    timestampQueryPool = ext.device->createQueryPool(2);
    viewProjectionInterpolator.setup(ext.device);
    worldTransformInterpolator.setup(ext.device);
    tileInterpolator.setup(ext.device);
    lookAtInterpolator.setup(ext.device);
    tlutSource = std::make_unique<TextureCacheTLUTSource>(ext.textureCache);
    return true;
}

// Must run before matchFrames and processFrame for a workload. The two frame matchers take turns:
// with matcher 0 current, a new workload makes 0 the previous and 1 the current. A repeat of the
// same slot keeps both, so the previous matcher still describes the workload before it and not the
// workload itself. A repeat naming another slot is treated as new.
void WorkloadRenderer::beginWorkload(uint32_t slot, Workload&, bool repeat) {
    const FrameMatcher& current = frameMatchers[curFrameMatcher];
    if (!repeat || (!current.workloadIndices.empty() && current.workloadIndices[0] != slot)) {
        prevFrameMatcher = curFrameMatcher;
        curFrameMatcher = 1 - curFrameMatcher;
    }
    frameMatchers[curFrameMatcher].groupProjections(ext.workloads, &slot, 1);
    // Cleared for repeats too: a workload that then skips matchFrames must not run the tile and
    // look-at stages or wait for the match uploader on the strength of an earlier workload's
    // flags.
    velocitiesUploaded = tilesChanged = lookAtsChanged = false;
}

void WorkloadRenderer::matchFrames(uint32_t, Workload&) {
    // Compares the current matcher with the previous one chosen by beginWorkload. The three flags
    // passed last are the ones processFrame tests to pick its stages and the uploaders it waits
    // for.
    frameMatchers[curFrameMatcher].matchFrames(ext.workloadGraphicsWorker, ext.workloads, frameMatchers[prevFrameMatcher],
                                               ext.matchUploader, velocitiesUploaded, tilesChanged, lookAtsChanged);
}

// The caller owns the target. With single-sampled targets processFrame draws straight into it in
// place of the displayed pair's colour target; with multisampling it grows it and resolves into
// it.
std::unique_ptr<RenderTarget> WorkloadRenderer::createInterpolationTarget(uint32_t address, bool highPrecision) {
    // Interpolated frames are resolved already: one sample.
    return std::make_unique<RenderTarget>(address, RenderTarget::UsageColor, kiln::RenderMultisampling(), highPrecision);
}

// The cached framebuffers go first because they refer to the targets. Everything dropped here is
// made again on demand by the next processFrame, so setup need not be repeated.
void WorkloadRenderer::releaseTargets() {
    if (framebufferCache != nullptr) framebufferCache->clear();
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) framebufferRenderer->releaseDummyTargets();
}

// Submits a single compute group and blocks until the GPU has finished it. It begins and ends the
// worker's own command list, so it must not be called while a frame is being recorded on that
// worker.
void WorkloadRenderer::idleDispatch() {
    const ShaderRecord& idle = ext.shaderLibrary->idle;
    RenderWorker* worker = ext.workloadGraphicsWorker;
    if (!idle.isValid() || !worker->isValid()) return;
    worker->commandList->begin();
    worker->commandList->setPipeline(idle.pipeline.get());
    worker->commandList->setComputePipelineLayout(idle.pipelineLayout.get());
    worker->commandList->dispatch(1, 1, 1);
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

// Gives the scale a pair is drawn at, halving it for images much taller than the video output.
// With a viResolution[1] of 240 the limit is 3 * 240 / 2 = 360: a pair drawn down to row 480 at
// scale 4 and multiplier 4 gets scale 2 and multiplier 2, while one drawn to row 240 keeps both.
void WorkloadRenderer::framebufferPairScale(const FramebufferPair& pair, const uint32_t viResolution[4],
                                            const WorkloadParameters& parameters, float scale[2], uint32_t& multiplier) {
    scale[0] = parameters.resolutionScale[0];
    scale[1] = parameters.resolutionScale[1];
    multiplier = std::max<uint32_t>(parameters.downsampleMultiplier, 1);
    const int32_t drawnHeight = pair.drawColorRect.bottom(true);
    // Without a known output height the limit is 360, the same as for a height of 240.
    const int32_t highLimit = viResolution[1] != 0 ? int32_t(3 * viResolution[1] / 2) : 360;
    // Below a vertical scale of 2 nothing is halved. The maxima keep the horizontal scale and the
    // multiplier from dropping under 1 when they were smaller than the vertical scale.
    if (drawnHeight >= highLimit && scale[1] >= 2.0f) {
        scale[0] = std::max(scale[0] / 2.0f, 1.0f);
        scale[1] = std::max(scale[1] / 2.0f, 1.0f);
        multiplier = std::max<uint32_t>(multiplier / 2, 1);
    }
}

// Finds or creates the framebuffers and targets of one pair and works out its scale and size,
// without resizing anything; processFrame does the growing. The caller must hold the framebuffer
// manager's lock, and any target override must already be set, since the targets are looked up
// here.
bool WorkloadRenderer::setupFramebufferPair(Workload& workload, uint32_t pairIndex, const WorkloadFrame& frame, PairTargets& out) {
    const FramebufferPair& pair = workload.fbPairs[pairIndex];
    // The entries are reused from frame to frame, so old pointers and flags are wiped before the
    // early return for a pair that draws nothing.
    out = PairTargets();
    if (pair.drawColorRect.isEmpty()) return false;
    SharedQueueResources& shared = *ext.sharedResources;
    FramebufferManager& framebuffers = shared.framebufferManager;
    RenderTargetManager& targets = shared.renderTargetManager;

    framebufferPairScale(pair, workload.viResolution, *frame.parameters, out.resolutionScale, out.downsampleMultiplier);
    const uint32_t width = pair.colorWidth;
    // A negative bottom edge is raised to 0 first; converted directly to unsigned it would become
    // a huge height.
    const uint32_t drawnHeight = uint32_t(std::max(pair.drawColorRect.bottom(true), 0));
    const bool asDepth = colorServesAsDepth(pair);
    GPUFramebuffer* depthFramebuffer = nullptr;
    GPUFramebuffer* colorFramebuffer = nullptr;
    // When colour and depth share an address the image is handled as depth alone and gets no
    // colour framebuffer. So there is at least one framebuffer for each drawing pair, which the
    // height lookup further down relies on.
    if (readsOrWritesDepth(pair) || asDepth) {
        out.depthAddress = asDepth ? pair.colorAddress : pair.depthAddress;
        depthFramebuffer = framebuffers.get(out.depthAddress, 2, width, drawnHeight);
        depthFramebuffer->usedAsDepth = true;
        out.hasDepth = true;
    }
    if (!asDepth) {
        out.colorAddress = pair.colorAddress;
        colorFramebuffer = framebuffers.get(out.colorAddress, pair.colorSize, width, drawnHeight);
        out.hasColor = true;
    }

    RenderTargetKey colorKey{};
    RenderTargetKey depthKey{};
    if (colorFramebuffer != nullptr) {
        // The key uses the width and size held by the framebuffer the manager returned, not those
        // of the pair. A missing image leaves its key empty in the framebuffer key.
        colorKey = RenderTargetKey{out.colorAddress, colorFramebuffer->width, colorFramebuffer->siz, RenderTarget::UsageColor};
        out.colorTarget = targets.get(colorKey);
    }
    if (depthFramebuffer != nullptr) {
        depthKey = RenderTargetKey{out.depthAddress, depthFramebuffer->width, depthFramebuffer->siz, RenderTarget::UsageDepth};
        out.depthTarget = targets.get(depthKey);
    }
    out.framebufferKey.colorKey = colorKey;
    out.framebufferKey.depthKey = depthKey;
    // Each interpolation target gets a framebuffer of its own.
    if (out.colorTarget != nullptr && out.colorTarget == frame.interpolationTarget) out.framebufferKey.discriminator = frame.frameNumber;

    // Kept because alignResolutionScale changes the scale in place, and the aspect ratio has to be
    // corrected by both the wanted and the aligned value.
    const float wantedScaleX = out.resolutionScale[0];
    RenderTarget::alignResolutionScale(width, out.resolutionScale);
    out.targetAspectRatio = roundedTargetAspectRatio(frame.parameters->targetAspectRatio, wantedScaleX, out.resolutionScale[0]);
    const uint32_t height = colorFramebuffer != nullptr ? colorFramebuffer->height : depthFramebuffer->height;
    const ScaledSize scaled = RenderTarget::computeScaledSize(width, height, out.resolutionScale);
    out.width = scaled.width;
    out.height = scaled.height;
    // Existing targets are not shrunk. If the pair needs 640x480 and its depth target is already
    // 960x720, the pair's size becomes 960x720, so that colour and depth can share one
    // framebuffer.
    for (const RenderTarget* target : {out.colorTarget, out.depthTarget}) {
        if (target == nullptr) continue;
        out.width = std::max(out.width, target->width);
        out.height = std::max(out.height, target->height);
    }
    out.misalignX = scaled.misalignment;
    // A depth target beside a colour target only takes the scale; the downsample multiplier and
    // misalignment go to the main target, which is the depth target only when there is no colour.
    if (out.depthTarget != nullptr) {
        out.depthTarget->resolutionScale[0] = out.resolutionScale[0];
        out.depthTarget->resolutionScale[1] = out.resolutionScale[1];
    }
    RenderTarget* main = out.colorTarget != nullptr ? out.colorTarget : out.depthTarget;
    if (main != nullptr) {
        main->resolutionScale[0] = out.resolutionScale[0];
        main->resolutionScale[1] = out.resolutionScale[1];
        main->downsampleMultiplier = out.downsampleMultiplier;
        main->misalignX = out.misalignX;
        const int32_t verticalScale = std::max(int32_t(std::lround(out.resolutionScale[1])), 1);
        // The rest of the misalignment up to the rounded vertical scale: at scale 4 a misalignment
        // of 1 gives 3. Zero stays 0 and does not become 4.
        main->invMisalignX = out.misalignX != 0 ? uint32_t(verticalScale - out.misalignX) : 0;
    }
    out.drawing = true;
    return true;
}

// Makes a target hold what memory holds before the pair draws on it: cleared for a sync, or copied
// from the pair's other target when the image was last written as the other type, then filled with
// rows not yet loaded. It records on the worker's command list, which must be open. A missing
// framebuffer or a target without a size is left alone.
void WorkloadRenderer::bringTargetUpToDate(Workload& workload, uint32_t pairIndex, GPUFramebuffer* framebuffer,
                                           RenderTarget* target, RenderTarget* otherTarget, bool sync, uint32_t writeType) {
    if (framebuffer == nullptr || target == nullptr || target->isEmpty()) return;
    RenderWorker* worker = ext.workloadGraphicsWorker;
    const ShaderLibrary* library = ext.shaderLibrary;
    if (sync) {
        framebuffer->resetWriteType();
        if (writeType == RenderTarget::UsageColor) {
            target->clearColor(worker);
        } else {
            target->clearDepth(worker);
        }
        // Makes the block below load the full height again over the cleared target.
        framebuffer->loadedRows = 0;
    } else if (framebuffer->isLastWriteDifferent(writeType)) {
        // The drawn rectangle is already in target pixels, so it is used for the copy without
        // scaling. With nothing drawn there is nothing to carry over, but the write type is still
        // reset.
        if (otherTarget != nullptr && !otherTarget->isEmpty() && !framebuffer->drawnRect.isNull() &&
            !framebuffer->drawnRect.isEmpty()) {
            const FixedPointRect rect = framebuffer->drawnRect;
            target->copyFromTarget(worker, otherTarget, rect.left(false), rect.top(false), rect.width(false, true),
                                   rect.height(false, true), library);
        }
        framebuffer->resetWriteType();
    }
    // Only the missing rows are loaded: with 200 of 240 rows done, 40 rows starting at row 200.
    // This is what makes a framebuffer that grew in height cheap to extend.
    if (framebuffer->loadedRows < framebuffer->height) {
        const uint32_t first = framebuffer->loadedRows;
        const uint32_t rows = framebuffer->height - first;
        // Depth does not use the framebuffer's own format, which may still be that of an earlier
        // colour write; the same 5 is stored when depth is written.
        const uint32_t fmt = writeType == RenderTarget::UsageColor ? framebuffer->fmt : 5;
        TemporaryTexture* logged = framebuffer->copyLoggedRAMToTexture(worker, workload.ramChangeLog, &texturePool, writeType, fmt,
                                                                       pairIndex, first, rows, library);
        if (logged != nullptr) target->copyFromChanges(worker, *logged, framebuffer->width, rows, first, library);
        // Marked as loaded even when the log gave no texture, so later pairs do not search for the
        // same rows again.
        framebuffer->loadedRows = framebuffer->height;
    }
}

// Renders one output frame and returns only after the GPU has finished it. The targets are found
// and grown before recording starts, because the framebuffers handed to the renderer are built
// over their final textures. The texture cache lock and the target override taken on the way are
// undone at the end, so an early return added in between would leave them in place.
void WorkloadRenderer::processFrame(uint32_t, Workload& workload, const WorkloadFrame& frame) {
    SharedQueueResources& shared = *ext.sharedResources;
    RenderWorker* worker = ext.workloadGraphicsWorker;
    const WorkloadParameters& parameters = *frame.parameters;
    FrameMatcher& current = frameMatchers[curFrameMatcher];
    const FrameMatcher& previous = frameMatchers[prevFrameMatcher];
    // World transforms blend when this workload was paired with the one before it (the first
    // matched workload after one that was not included, or its in-between frames would show
    // every object at its game-frame place).
    const bool matched = current.matched;

    InterpolationInput input;
    input.worker = worker;
    input.workloads = ext.workloads;
    input.curMatcher = &current;
    input.prevMatcher = &previous;
    input.curFrameWeight = frame.curFrameWeight;
    input.prevFrameWeight = frame.prevFrameWeight;
    input.aspectRatioScale = parameters.aspectRatioScale;
    // Collects the uploaders this frame depends on. The list goes to recordSetup, and the uploads
    // must be done before the command list is executed.
    waitList.clear();
    // View and projection need new values even for an unmatched workload when the aspect ratio is
    // altered or a free camera is in use. The tolerance keeps rounding in the ratio from counting
    // as a change.
    if (std::fabs(parameters.aspectRatioScale - 1.0f) > 1e-6f || matched || current.usesFreeCamera(ext.workloads)) {
        viewProjectionInterpolator.interpolate(input);
        viewProjectionInterpolator.upload(input);
        waitList.push_back(viewProjectionInterpolator.uploader.get());
    }
    if (matched) {
        worldTransformInterpolator.interpolate(input);
        worldTransformInterpolator.upload(input);
        waitList.push_back(worldTransformInterpolator.uploader.get());
    }
    if (tilesChanged) {
        tileInterpolator.interpolate(input);
        tileInterpolator.upload(input);
        waitList.push_back(tileInterpolator.uploader.get());
    }
    if (lookAtsChanged) {
        lookAtInterpolator.interpolate(input);
        lookAtInterpolator.upload(input);
        waitList.push_back(lookAtInterpolator.uploader.get());
    }

    // The present thread looks up framebuffers and targets under this lock.
    std::lock_guard<std::mutex> framebuffersLock(shared.framebufferManagerMutex);
    // The lock above lasts until the function returns, GPU wait included, so whoever takes it next
    // finds the frame finished and the override removed.
    FramebufferManager& framebuffers = shared.framebufferManager;
    RenderTargetManager& targets = shared.renderTargetManager;
    framebuffers.resetFramebufferUsage();
    const uint32_t sampleCount = targets.multisampling().sampleCount;
    RenderTargetKey displayKey{};
    bool overridden = false;
    // A negative or too large displayPair leaves the key empty, which also rules out the override
    // below.
    if (frame.displayPair >= 0 && uint32_t(frame.displayPair) < workload.fbPairs.size()) {
        const FramebufferPair& display = workload.fbPairs[frame.displayPair];
        displayKey = RenderTargetKey{display.colorAddress, display.colorWidth, display.colorSize, RenderTarget::UsageColor};
    }
    // With one sample per pixel the interpolation target stands in for the displayed colour
    // target, and the pair draws into it with no copy. This has to come before the pairs look up
    // their targets. With more samples the pair keeps its own target, which is resolved after
    // drawing.
    if (sampleCount < 2 && frame.interpolationTarget != nullptr && !displayKey.isEmpty()) {
        targets.setOverride(displayKey, frame.interpolationTarget);
        overridden = true;
    }

    // Vertex passes of the workload.
    workload.clearProcessOutputs();
    rspProcessor->prepare(worker, workload.drawData, workload.drawBuffers, workload.outputBuffers, frame.prevFrameWeight,
                          frame.curFrameWeight);
    if (matched) {
        workload.clearWorldOutputs();
        rspWorldProcessor->prepare(workload.drawData, workload.drawBuffers, workload.outputBuffers, frame.curFrameWeight,
                                   frame.prevFrameWeight);
    }

    const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
    const int32_t lastPair = workload.debuggerState.lastFramebufferPair;
    const int32_t lastDraw = workload.debuggerState.lastDrawCall;
    // The debugger's indices are inclusive and a negative one means no limit: a last pair of 2 out
    // of 5 renders 3 pairs, and a last draw of 9 allows 10 draws over the whole workload.
    const uint32_t pairLimit = lastPair < 0 ? pairCount : std::min<uint32_t>(uint32_t(lastPair) + 1, pairCount);
    const uint32_t drawLimit = lastDraw < 0 ? workload.drawCallCount : uint32_t(lastDraw) + 1;

    // The pairs' framebuffers and targets, grown to what they draw.
    pairTargets.resize(pairLimit);
    // Targets whose textures were replaced this frame; cached framebuffers over them are dropped
    // once all growing is done.
    grownTargets.clear();
    for (uint32_t p = 0; p < pairLimit; p++) {
        PairTargets& t = pairTargets[p];
        FramebufferPair& pair = workload.fbPairs[p];
        if (setupFramebufferPair(workload, p, frame, t)) {
            GPUFramebuffer* color = t.hasColor ? framebuffers.find(t.colorAddress) : nullptr;
            GPUFramebuffer* depth = t.hasDepth ? framebuffers.find(t.depthAddress) : nullptr;
            if (color != nullptr) color->storage.resetStagingBuffers();
            if (depth != nullptr) depth->storage.resetStagingBuffers();
            if (grow(worker, t.colorTarget, t.width, t.height)) {
                grownTargets.insert(t.colorTarget);
                // Growing lost the contents, so all rows have to be loaded again when the pair is
                // recorded.
                if (color != nullptr) color->loadedRows = 0;
            }
            // Pairs without depth share one dummy, so that each drawing pair has a depth
            // attachment. hasDepth stays false, which is how the later steps tell the dummy from a
            // real depth image.
            if (t.depthTarget == nullptr) {
                if (dummyDepthTarget == nullptr) {
                    dummyDepthTarget = std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth, targets.multisampling(), targets.usesHDR);
                    dummyDepthTarget->setupDepth(worker, t.width, t.height);
                    grownTargets.insert(dummyDepthTarget.get());
                }
                t.depthTarget = dummyDepthTarget.get();
            }
            if (grow(worker, t.depthTarget, t.width, t.height)) {
                grownTargets.insert(t.depthTarget);
                if (depth != nullptr) depth->loadedRows = 0;
            }
        }
        // Done for pairs that draw nothing as well, because their operations are still performed
        // during recording.
        framebuffers.prepareOperations(worker, pair.startOperations, t.resolutionScale, &targets, grownTargets);
        framebuffers.prepareOperations(worker, pair.endOperations, t.resolutionScale, &targets, grownTargets);
    }
    // Colour and depth of a pair share one size.
    for (uint32_t p = 0; p < pairLimit; p++) {
        // A second pass is needed because pairs can share targets, and a later pair may have grown
        // one after this pair's size was noted. A 640x480 colour target with a 960x720 depth
        // target is grown to 960x720 here.
        PairTargets& t = pairTargets[p];
        if (!t.drawing) continue;
        uint32_t width = t.depthTarget->width, height = t.depthTarget->height;
        if (t.colorTarget != nullptr) {
            width = std::max(width, t.colorTarget->width);
            height = std::max(height, t.colorTarget->height);
        }
        for (RenderTarget* target : {t.colorTarget, t.depthTarget}) {
            if (grow(worker, target, width, height)) grownTargets.insert(target);
        }
        t.width = width;
        t.height = height;
    }
    // Must come before the framebuffers are fetched below, or the cache could return one built
    // over a texture that no longer exists.
    for (RenderTarget* target : grownTargets) framebufferCache->removeTarget(target);

    TextureCache* textureCache = ext.textureCache;
    if (textureCache != nullptr) {
        // Held until the GPU has finished, then released by decrementLock, so the textures the
        // frame uses stay in place while it runs.
        textureCache->incrementLock();
        framebufferRenderer->updateTextureCache(textureCache);
    }
    for (uint32_t p = 0; p < pairLimit; p++) framebuffers.discardFramebuffers(workload.fbPairs[p].discardAddresses);
    texturePool.resetUsed();
    framebuffers.resetReinterpretCount();
    // Each flag is read once, so every pair of the frame sees the same value even if another
    // thread switches it meanwhile.
    const bool ubershadersVisible = ext.ubershadersVisible != nullptr && ext.ubershadersVisible->load();
    const bool ubershadersOnly = ext.ubershadersOnly != nullptr && ext.ubershadersOnly->load();
    framebufferRenderer->resetFramebuffers(worker, ubershadersVisible, workload.ditherNoiseStrength, targets.multisampling());

    uint32_t drawsLeft = drawLimit;
    for (uint32_t p = 0; p < pairLimit; p++) {
        PairTargets& t = pairTargets[p];
        if (!t.drawing) continue;
        const FramebufferPair& pair = workload.fbPairs[p];
        RenderFramebufferCache::Entry& entry = framebufferCache->get(t.framebufferKey, t.colorTarget, t.depthTarget);
        FramebufferRenderer::DrawParams params;
        params.worker = worker;
        params.renderFramebuffer = &entry;
        params.workload = &workload;
        params.pairIndex = p;
        params.imageWidth = pair.colorWidth;
        params.targetWidth = t.width;
        params.targetHeight = t.height;
        params.shaderCache = ext.rasterShaderCache;
        params.resolutionScale[0] = t.resolutionScale[0];
        params.resolutionScale[1] = t.resolutionScale[1];
        params.originalAspectRatio = parameters.originalAspectRatio;
        params.targetAspectRatio = t.targetAspectRatio;
        params.extAspectPercentage = parameters.extAspectPercentage;
        params.horizontalMisalignment = float(t.misalignX);
        params.ubershadersOnly = ubershadersOnly;
        params.postBlendNoise = parameters.postBlendNoise;
        params.postBlendNoiseNegative = parameters.postBlendNoiseNegative;
        // The draw limit is spent pair by pair. With 10 draws left, a pair of 6 takes 6 and a
        // following pair of 8 gets 4; pairs after that are still added, with 0 draws.
        params.drawCallLimit = std::min(pair.drawCallCount, drawsLeft);
        params.prevFrameWeight = frame.prevFrameWeight;
        params.curFrameWeight = frame.curFrameWeight;
        params.timeStep = frame.timeStep;
        params.frameNumber = frame.frameNumber;
        drawsLeft -= params.drawCallLimit;
        framebufferRenderer->addFramebuffer(params);
    }

    if (!workload.drawData.drawTiles.empty()) {
        DrawData& drawData = workload.drawData;
        // The GPU tiles match the draw tiles one to one and are written in place, so their array
        // must have its full size before the update.
        drawData.gpuTiles.resize(drawData.drawTiles.size());
        framebufferRenderer->updateGPUTiles(drawData.drawTiles.data(), uint32_t(drawData.drawTiles.size()), drawData.gpuTiles.data(),
                                            &framebuffers, textureCache, workload.textureUseFrame);
        if (ext.tileUploader != nullptr) {
            // The upload list is a member, not a local, and it points into gpuTiles; neither may
            // be changed until the uploader has been waited for.
            tileUploads.resize(1);
            tileUploads[0] = BufferUpload{drawData.gpuTiles.data(), 0, drawData.gpuTiles.size(), GPUTileStride,
                                          kiln::RenderBufferFlag::STORAGE, {}, &workload.drawBuffers.slots[TileSlot]};
            ext.tileUploader->submit(worker, tileUploads);
            waitList.push_back(ext.tileUploader);
        }
    }
    if (velocitiesUploaded && ext.matchUploader != nullptr) waitList.push_back(ext.matchUploader);

    // The frame on one command list; the caller holds the worker.
    kiln::RenderCommandList* list = worker->commandList.get();
    list->begin();
    if (timestampQueryPool != nullptr) {
        // Queries have to be reset before they can be written again.
        list->resetQueryPool(timestampQueryPool.get(), 0, 2);
        list->writeTimestamp(timestampQueryPool.get(), 0);
    }
    framebufferRenderer->upload(worker, workload.drawBuffers, workload.outputBuffers);
    // The world processor is passed only for a matched workload, since its buffers were prepared
    // only in that case.
    framebufferRenderer->recordSetup(worker, waitList, rspProcessor.get(), matched ? rspWorldProcessor.get() : nullptr,
                                     workload.outputBuffers);
    const ShaderLibrary* library = ext.shaderLibrary;
    uint32_t record = 0;
    for (uint32_t p = 0; p < pairLimit; p++) {
        PairTargets& t = pairTargets[p];
        const FramebufferPair& pair = workload.fbPairs[p];
        // Start operations run before the pair's draws and end operations after them, also for
        // pairs that draw nothing, in the order of the pairs.
        framebuffers.performOperations(worker, &texturePool, &workload.ramChangeLog, library, tlutSource.get(), pair.startOperations,
                                       &targets, t.resolutionScale, p, workload.textureUseFrame);
        if (t.drawing) {
            // Discards above may have taken a framebuffer away; it is then not brought up to date.
            GPUFramebuffer* color = t.hasColor ? framebuffers.find(t.colorAddress) : nullptr;
            GPUFramebuffer* depth = t.hasDepth ? framebuffers.find(t.depthAddress) : nullptr;
            // Null for the dummy depth target, so it is neither filled from memory nor used as a
            // source for the colour image.
            RenderTarget* ownDepth = t.hasDepth ? t.depthTarget : nullptr;
            bringTargetUpToDate(workload, p, color, t.colorTarget, ownDepth, pair.colorSync != 0, RenderTarget::UsageColor);
            // A pair drawn as depth only has its image in the colour slot, so its colour sync flag
            // decides.
            const bool depthSync = t.hasColor ? pair.depthSync != 0 : pair.colorSync != 0;
            bringTargetUpToDate(workload, p, depth, ownDepth, t.colorTarget, depthSync, RenderTarget::UsageDepth);
            // Records are numbered in the order of addFramebuffer, which skipped pairs that do not
            // draw: if pair 1 of 0 to 2 is skipped, pair 2 is record 1. Both loops must skip the
            // same pairs.
            framebufferRenderer->recordFramebuffer(worker, record++);
            kiln::RenderTextureBarrier barriers[2];
            uint32_t barrierCount = 0;
            if (t.colorTarget != nullptr && t.colorTarget->texture != nullptr) {
                barriers[barrierCount++] = {t.colorTarget->texture.get(), kiln::RenderTextureLayout::SHADER_READ};
            }
            // The depth target needs no null check here, as every drawing pair was given at least
            // the dummy.
            if (t.depthTarget->texture != nullptr) {
                barriers[barrierCount++] = {t.depthTarget->texture.get(), kiln::RenderTextureLayout::DEPTH_READ};
            }
            if (barrierCount > 0) list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, barrierCount);
            // The multisampled image is resolved straight after the displayed pair, before its end
            // operations or a later pair can change it.
            if (int32_t(p) == frame.displayPair && sampleCount > 1 && frame.interpolationTarget != nullptr &&
                t.colorTarget != nullptr) {
                RenderTarget* in = frame.interpolationTarget;
                in->resolutionScale[0] = t.colorTarget->resolutionScale[0];
                in->resolutionScale[1] = t.colorTarget->resolutionScale[1];
                in->downsampleMultiplier = t.colorTarget->downsampleMultiplier;
                grow(worker, in, t.colorTarget->width, t.colorTarget->height);
                in->resolveFromTarget(worker, t.colorTarget, library);
            }
            // What the pair wrote, in target pixels.
            auto stamp = [&](GPUFramebuffer* framebuffer, uint32_t writeType, uint8_t fmt, const FixedPointRect& drawn) {
                if (framebuffer == nullptr) return;
                // bringTargetUpToDate compares this type with the next use to decide whether the
                // contents must be copied between colour and depth.
                framebuffer->lastWriteType = writeType;
                framebuffer->fmt = fmt;
                framebuffer->lastWriteTimestamp = framebuffers.nextWriteTimestamp();
                // Stored in target pixels: a drawn area of 320x240 at scale 2 is merged in as
                // 640x480. A pair that drew nothing of this type leaves the rectangle as it was.
                if (!drawn.isNull()) framebuffer->drawnRect.merge(drawn.scaled(t.resolutionScale[0], t.resolutionScale[1]));
            };
            stamp(color, RenderTarget::UsageColor, pair.colorFormat, pair.drawColorRect);
            // Depth that was only read keeps its earlier stamp, so it does not pass for newly
            // written.
            if (pair.depthWrite != 0 || colorServesAsDepth(pair)) stamp(depth, RenderTarget::UsageDepth, 5, pair.drawDepthRect);
        }
        framebuffers.performOperations(worker, &texturePool, &workload.ramChangeLog, library, tlutSource.get(), pair.endOperations,
                                       &targets, t.resolutionScale, p, workload.textureUseFrame);
    }
    if (timestampQueryPool != nullptr) list->writeTimestamp(timestampQueryPool.get(), 1);
    list->end();
    // The draws read the uploaded buffers, so the uploads have to finish before the list is
    // submitted.
    framebufferRenderer->waitForUploaders();
    worker->execute();
    // The query results, the texture cache lock and the reuse of this frame's buffers all depend
    // on the GPU being done.
    worker->wait();

    if (timestampQueryPool != nullptr) {
        timestampQueryPool->queryResults();
        const uint64_t* results = timestampQueryPool->getResults();
        // Without results, or with an end before the start, the last measured time is kept. The
        // difference is in nanoseconds: 16600000 gives 16.6 milliseconds.
        if (results != nullptr && results[1] >= results[0]) {
            lastGPUMilliseconds = double(results[1] - results[0]) / 1000000.0;
            if (ext.gpuProfiler != nullptr) ext.gpuProfiler->logValue(lastGPUMilliseconds);
        }
    }
    if (textureCache != nullptr) textureCache->decrementLock();
    // Later lookups of the displayed image must find its own target again and not this frame's
    // interpolation target.
    if (overridden) targets.removeOverride(displayKey);
    framebufferRenderer->nextFrame();
}

} // namespace Tessera
