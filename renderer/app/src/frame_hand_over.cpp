// Stamping and queueing closed workloads, and the screen update that queues presents.
#include "app/frame_hand_over.hpp"

#include <xxhash.h>

#include <algorithm>
#include <unordered_set>

#include "app/present_queue.hpp"
#include "app/workload_queue.hpp"
#include "common/guest_memory.hpp"
#include "emulation/paused_frames.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "raster/raster_shader_cache.hpp"
#include "textures/texture_cache.hpp"
#include "platform/thread.hpp"

namespace Tessera {

namespace {

// Passes each closed frame from the emulation side to the workload and present queues. A hand-over
// prepares the frame, in RAM or on the GPU, stamps it with ids, rates and debugger data, and only
// then advances the workload ring, after which the workload belongs to the other thread. Screen
// updates compare the VI, the framebuffer and the image bytes with what was seen last, and queue a
// present when something differs or the update is forced. In present-early mode the forced updates
// made by the hand-over are the ones that present, while ordinary ones only record VI history.
bool developerMode(const EmulationState& state) { return state.ext.userConfig != nullptr && state.ext.userConfig->developerMode; }

bool presentEarlyActive(const EmulationState& state, const PresentQueue& presentQueue) {
    return !presentQueue.skipFramebufferLookup.load() && state.ext.enhancementConfig != nullptr &&
           state.ext.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
}

// FNV-1a 64 over the address's four bytes.
struct ColorAddressHash {
    size_t operator()(uint32_t address) const {
        uint64_t hash = 0xCBF29CE484222325ull;
        for (int i = 0; i < 4; i++) {
            // Takes the lowest byte first: 0x80100400 feeds in 0x00, 0x04, 0x10 and then 0x80.
            hash ^= (address >> (8 * i)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
        return size_t(hash);
    }
};

} // namespace

void QueueHandOver::prepareGPU(EmulationState& state, Workload& workload) {
    DrawData& drawData = workload.drawData;
    drawData.gpuTiles.resize(drawData.drawTiles.size());

    RenderWorker* worker = state.ext.framebufferGraphicsWorker;
    BufferUploader* drawDataUploader = state.ext.drawDataUploader;
    BufferUploader* transformsUploader = state.ext.transformsUploader;
    TextureCache* textureCache = state.ext.textureCache;
    const bool uploads = worker != nullptr && worker->isValid() && drawDataUploader != nullptr && transformsUploader != nullptr;
    if (uploads) {
        // The ranges must be current before the uploads below: the view-projection upload takes
        // its begin and end from them.
        workload.updateDrawRanges();
        workload.uploadDrawData(worker, drawDataUploader);
        workload.resizeOutputBuffers(worker);
        // The frame's view-projection transforms and the whole world list.
        static platform::ThreadScratch<std::vector<BufferUpload>> transformsPerThread;
        std::vector<BufferUpload>& transforms = transformsPerThread.get();
        transforms.resize(2);
        const DrawRange& viewProjRange = workload.drawRanges.ranges[ViewProjTransformRange];
        transforms[0] = BufferUpload{drawData.viewProjTransforms.data(), viewProjRange.begin, viewProjRange.end,
                                     sizeof(Matrix4x4), kiln::RenderBufferFlag::STORAGE, {},
                                     &workload.drawBuffers.slots[ViewProjTransformSlot]};
        // Unlike the view-projection entry, which covers just this frame's range, this one starts
        // at 0 and covers the full list.
        transforms[1] = BufferUpload{drawData.worldTransforms.data(), 0, drawData.worldTransforms.size(),
                                     sizeof(Matrix4x4), kiln::RenderBufferFlag::STORAGE, {},
                                     &workload.drawBuffers.slots[WorldTransformSlot]};
        transformsUploader->submit(worker, transforms);
    }

    // Every frame starts its workload afresh, so its loads replay from the first one.
    uint32_t loadCursor = 0;
    uint32_t tileCursor = uint32_t(workload.drawRanges.ranges[DrawTileRange].begin);
    workload.markDrawDataUploaded();
    if (state.ext.rasterShaderCache != nullptr) {
        if (RasterShaderUber* uber = state.ext.rasterShaderCache->getUber()) uber->waitForPipelineCreation();
    }

    // Pairs are not rendered back into RDRAM here: the frame's textures and uploads go to the GPU
    // in one command list before the workload thread draws it.
    for (FramebufferPair& pair : workload.fbPairs) state.replayTextureLoads(workload, pair, loadCursor, tileCursor);
    if (uploads) {
        // Both uploaders record in step into one list: barriers, copies, closing barriers. Both
        // are waited for before the list is executed, and the last wait holds this thread until
        // the worker is done.
        worker->commandList->begin();
        drawDataUploader->commandListBeforeBarriers(worker);
        transformsUploader->commandListBeforeBarriers(worker);
        drawDataUploader->commandListCopyResources(worker);
        transformsUploader->commandListCopyResources(worker);
        drawDataUploader->commandListAfterBarriers(worker);
        transformsUploader->commandListAfterBarriers(worker);
        worker->commandList->end();
        drawDataUploader->wait();
        transformsUploader->wait();
        worker->execute();
        worker->wait();
    }
    if (textureCache != nullptr) {
        textureCache->waitForGPUUploads();
        // Evicted textures are dumped again when they come back.
        if (textureCache->evictTextures(state.workloadCounter, state.evictedTextureHashes) &&
            state.textureLoadDumper != nullptr) {
            // Eviction is the first operand of the condition, so it runs even when there is no
            // dumper to tell.
            state.textureLoadDumper->eraseUploadedHashes(state.evictedTextureHashes);
        }
    }
}

// In developer mode the inspector's debugger decides the pause, highlight and camera that
// workloads carry, and the selection that presents carry: the framebuffer "View Framebuffer"
// picked, when it picked one.
static void takeDebuggerView(EmulationState& state) {
    state.debugger.copyViewInto(state.debuggerLink.highlight, state.debuggerLink.freeCamera);
    state.debuggerLink.selectionIndex = state.debugger.viewFramebufferIndex;
    state.debuggerLink.selectionValue = state.debugger.viewFramebufferAddress;
    state.debuggerLink.paused = state.debugger.paused;
}

void QueueHandOver::handOver(EmulationState& state, Workload& workload, const FrameSwitches& switches) {
    // GPU preparation is skipped only when rendering to RAM was asked for and reported success; a
    // refusal falls back to it.
    if (!(switches.renderToRAM && state.renderFrameToRAM(workload))) prepareGPU(state, workload);
    const VI& vi = state.viHistory.current().vi;
    // A refreshRate of 0xFFFF selects the rate measured from the VI history; any other value is
    // used as it stands.
    workload.gameFrameRate = state.refreshRate != 0xFFFF ? state.refreshRate : state.viHistory.gameFrameRate();
    // With an invisible VI the workload keeps the resolution it already had.
    if (vi.isVisible()) {
        const VIResolution resolution = vi.resolution();
        workload.viResolution[0] = resolution.width;
        workload.viResolution[1] = resolution.height;
    }
    state.applyPresets(workload);
    // The counter is raised before use, so after stamping id 42 lastWorkloadId is also 42. The
    // early present below takes its workloadId from there and so refers to this very frame.
    workload.workloadId = ++state.lastWorkloadId;
    workload.presentId = state.lastPresentId;
    workload.paused = 0;
    stampDebuggerData(state, workload);
    workload.skipMatching = state.skipInterpolation ? 1 : 0;
    // The request holds for one workload only.
    state.skipInterpolation = false;
    // The editor draws over the closed frame before the workload thread may read it; the
    // debugger's view options and camera go with the workload.
    if (developerMode(state)) {
        state.inspect();
        takeDebuggerView(state);
        state.debugger.copyViewInto(workload);
    }
    // The workload belongs to the workload thread once queued: the early present's snapshot is
    // found before.
    const std::optional<VI> early =
        presentQueue != nullptr && presentEarlyActive(state, *presentQueue) ? earlyPresentSnapshot(workload, state.viHistory) : std::nullopt;
    // When the queue does not advance, the early present is dropped and no next frame is begun.
    if (!workloadQueue->advanceToNextWorkload()) return;
    if (early) updateScreen(state, *early, true);
    state.beginNextFrame();
}

// Walks the pairs from last to first and considers only the last pair drawn to each colour
// address. For pairs A, B, A the final A is tried, then B, and the first A is skipped. The address
// is marked as seen before the early-present test, so a final A that fails it also rules out the
// older one. The result is the first history entry whose address, width and pixel size match the
// pair.
std::optional<VI> QueueHandOver::earlyPresentSnapshot(const Workload& workload, const VIHistory& history) {
    static platform::ThreadScratch<std::unordered_set<uint32_t, ColorAddressHash>> seenPerThread;
    std::unordered_set<uint32_t, ColorAddressHash>& seen = seenPerThread.get();
    seen.clear();
    const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
    // The test precedes the decrement, so a count of 0 skips the loop and the unsigned index is
    // not used after wrapping.
    for (uint32_t i = pairCount; i-- > 0;) {
        const FramebufferPair& pair = workload.fbPairs[i];
        if (!seen.insert(pair.colorAddress).second) continue;
        if (!pair.canPresentEarly()) continue;
        for (const VIHistory::Entry& entry : history.entries) {
            const VI& snapshot = entry.vi;
            if (snapshot.fbAddress() == pair.colorAddress && snapshot.resolution().width == pair.colorWidth &&
                snapshot.fbSiz() == pair.colorSize) {
                return snapshot;
            }
        }
    }
    return std::nullopt;
}

uint32_t QueueHandOver::colorImageBytes(const VI& vi) {
    const uint32_t siz = vi.fbSiz();
    if (siz != 2 && siz != 3) return 0;
    const VIResolution resolution = vi.resolution();
    // Size 2 gives two bytes a pixel and size 3 gives four: 320x240 comes to 153600 or 307200
    // bytes. The product is formed in 64 bits before the shift.
    return uint32_t(uint64_t(resolution.width) * resolution.height << (siz - 1));
}

void QueueHandOver::updateScreen(EmulationState& state, const VI& vi, bool forced) {
    if (developerMode(state) && state.debugger.paused) {
        // The debugger writes highlight colours into the replayed workload: the workload thread
        // must be done with it first.
        workloadQueue->waitForWorkloadId(state.lastWorkloadId);
        workloadQueue->syncWithThread();
        state.inspect();
    }
    if (developerMode(state)) takeDebuggerView(state);
    // Returning here leaves the present slot unwritten.
    if (!forced && state.debuggerLink.paused && repeatPausedFrame(state, *workloadQueue, *presentQueue, &vi)) return;
    Present& present = presentQueue->writePresent();
    // Slots of the ring are reused, so what an earlier present left must go first.
    present.framebufferChanges.clear();
    present.ramBytes.clear();
    const bool presentEarly = presentEarlyActive(state, *presentQueue);
    const bool visible = vi.isVisible();
    bool changed = false;
    if (!forced) {
        // The comparison must come before lastVI is overwritten, or no change would ever be seen.
        changed = vi.differs(state.lastVI);
        state.lastVI = vi;
        if (visible && changed) {
            state.viChangeTimer.logAndRestart();
            state.viHistory.push(vi, int32_t(vi.resolution().width));
            // The 1 counts the view that is ending: a change followed by two unchanged views and
            // another change pushes 3.
            state.viHistory.pushFrameCount(state.viewsSinceVIChange + 1);
            state.viewsSinceVIChange = 0;
        } else if (visible) {
            state.viewsSinceVIChange++;
        }
        // The VI and its history are already recorded at this point, which earlyPresentSnapshot
        // depends on.
        if (presentEarly) return;
    }
    state.screenUpdateTimer.start();
    const bool framebufferChanged = visible && state.uploadShownFramebuffer(vi, presentQueue->changesMutex, &presentQueue->changesTexturePool,
                                                                                present.framebufferChanges);
    bool imageChanged = false;
    if (visible) {
        const uint32_t bytes = colorImageBytes(vi);
        // An image that runs past the end of guest memory is not copied at all.
        const uint8_t* image = bytes != 0 ? guestRange(state.rdram, vi.fbAddress(), bytes) : nullptr;
        if (image != nullptr) {
            // The present keeps its own copy, since the guest may write over the image before the
            // present thread gets to it.
            present.ramBytes.assign(image, image + bytes);
            const uint64_t hash = XXH3_64bits(present.ramBytes.data(), present.ramBytes.size());
            // Catches an image redrawn in place while the VI registers stay the same.
            imageChanged = hash != state.colorImageHash;
            state.colorImageHash = hash;
        }
    }
    if (forced || changed || framebufferChanged || imageChanged) {
        present.vi = vi;
        // Ids are taken only for presents about to be queued. When nothing changed, the slot is
        // not advanced either, and the next update fills it again.
        present.presentId = ++state.lastPresentId;
        present.workloadId = state.lastWorkloadId;
        present.paused = false;
        present.skipInterpolation = state.forcedPresent;
        stampDebuggerData(state, present);
        if (presentQueue->advanceToNextPresent() && imageChanged && !forced && !changed && !framebufferChanged) {
            // No 1 is added here: an unchanged visible VI has already counted this view above.
            state.viHistory.pushFrameCount(state.viewsSinceVIChange);
            state.viewsSinceVIChange = 0;
        }
    }
    state.screenUpdateTimer.end();
}

} // namespace Tessera
