// Swap-chain upkeep, the shown framebuffer's choice and one presented frame.
#include "app/swap_chain_surface.hpp"

#include <algorithm>
#include <cstdio>

#include "app/shared_queue_resources.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "gpu/render_worker.hpp"
#include "hooks/render_hooks.hpp"

namespace Tessera {

SwapChainSurface::~SwapChainSurface() {
    ramTarget.reset();
    swapChainFramebuffers.clear();
    presentSemaphores.clear();
    acquireSemaphore.reset();
}

// ext is stored first because ensureSemaphores reads the device and the swap chain from it. A
// false return leaves whatever was created so far in the members.
bool SwapChainSurface::setup(const External& external) {
    ext = external;
    acquireSemaphore = ext.device->createCommandSemaphore();
    if (acquireSemaphore == nullptr || !ensureSemaphores()) {
        std::fprintf(stderr, "Unable to create the present semaphores.\n");
        return false;
    }
    return true;
}

// Grows the list to one semaphore per swap-chain texture, so that the index of an acquired texture
// also picks its semaphore. Going from two textures to three adds one; a smaller count removes
// none. A failed creation is not stored, so the entries are non-null and a later call carries on
// where this one stopped.
bool SwapChainSurface::ensureSemaphores() {
    while (presentSemaphores.size() < ext.swapChain->getTextureCount()) {
        std::unique_ptr<kiln::RenderCommandSemaphore> semaphore = ext.device->createCommandSemaphore();
        if (semaphore == nullptr) return false;
        presentSemaphores.push_back(std::move(semaphore));
    }
    return true;
}

// Submits an empty command list so that the wait has a submission of its own to wait for. It
// reuses the worker's single command list, so no other recording may be open on it.
void SwapChainSurface::flushWorker() {
    RenderWorker* worker = ext.presentWorker;
    worker->commandList->begin();
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

bool SwapChainSurface::needsResize() { return ext.swapChain->needsResize(); }

// The worker is waited for before the swap chain changes, since its framebuffers refer to the old
// textures. They are dropped even when the resize fails, and drawFrame rebuilds them after its
// next acquire. The texture count may have grown, hence the new look at the semaphores.
bool SwapChainSurface::resize() {
    flushWorker();
    const bool valid = ext.swapChain->resize();
    swapChainFramebuffers.clear();
    if (valid) ensureSemaphores();
    return valid;
}

uint32_t SwapChainSurface::width() { return ext.swapChain->getWidth(); }
uint32_t SwapChainSurface::height() { return ext.swapChain->getHeight(); }
bool SwapChainSurface::isEmpty() { return ext.swapChain->isEmpty(); }
uint32_t SwapChainSurface::displayTimingRate() { return ext.swapChain->getRefreshRate(); }
bool SwapChainSurface::displayTimingSupported() { return ext.device->getCapabilities().displayTiming; }
bool SwapChainSurface::presentWaitSupported() { return ext.device->getCapabilities().presentWait; }

// Copies the settings once under the mutex, so that the framebuffer changes, the choice of source
// and every frame drawn for this present work with the same values. It has to run before them. The
// resolution scale is the one WorkloadQueue::updateParameters stored for the latest workload.
void SwapChainSurface::beginPresent() {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard<std::mutex> lock(shared.configMutex);
    filtering = uint32_t(shared.userConfig.filtering);
    removeBlackBorders = shared.enhancementConfig.removeBlackBorders;
    resolutionScale[0] = shared.resolutionScale[0];
    resolutionScale[1] = shared.resolutionScale[1];
    presentationMode = shared.enhancementConfig.presentationMode;
}

// Replays the present's recorded framebuffer operations on the render targets at the scale
// beginPresent copied. Without a present queue, a shader library or a valid worker nothing is
// applied, and the temporary textures of the changes still wait for releaseFramebufferChanges.
void SwapChainSurface::applyFramebufferChanges(Present& present) {
    if (ext.presentQueue == nullptr || ext.shaderLibrary == nullptr || !ext.presentWorker->isValid()) return;
    SharedQueueResources& shared = *ext.sharedResources;
    // The workload thread draws into the same targets with the frame and framebuffer locks held.
    std::lock_guard<std::mutex> targetLock(shared.renderTargetMutex);
    std::lock_guard<std::mutex> frameLock(shared.frameMutex);
    std::lock_guard<std::mutex> framebuffersLock(shared.framebufferManagerMutex);
    TextureCacheTLUTSource noPalettes(nullptr);
    resizedTargets.clear();
    // Declared after the locks, so it is destroyed before they are released and its whole lifetime
    // falls under them.
    RenderWorkerExecution execution(ext.presentWorker);
    shared.framebufferManager.prepareAndPerformOperations(ext.presentWorker, &ext.presentQueue->changesTexturePool, nullptr,
                                                          ext.shaderLibrary, &noPalettes, present.framebufferChanges,
                                                          &shared.renderTargetManager, resolutionScale, 0, 0, resizedTargets);
}

// Gives the textures of WriteChanges operations back to the present queue's pool. It belongs after
// applyFramebufferChanges, which is handed the same operations and the same pool and may still
// need the textures.
void SwapChainSurface::releaseFramebufferChanges(Present& present) {
    if (ext.presentQueue == nullptr) return;
    for (const FramebufferOperation& operation : present.framebufferChanges) {
        if (operation.type == FramebufferOperation::WriteChanges) {
            ext.presentQueue->changesTexturePool.release(operation.writeChanges.temporaryTextureId);
        }
    }
}

// Builds ramTarget from the guest memory copied with the present, for images that no rendered
// framebuffer covers. True means that ramTarget can be shown, even if no row was copied and it
// holds just the clear colour. False means there was no shader library, no valid worker or an
// empty target.
bool SwapChainSurface::showRAMImage(const Present& present) {
    RenderWorker* worker = ext.presentWorker;
    if (ext.shaderLibrary == nullptr || !worker->isValid()) return false;
    SharedQueueResources& shared = *ext.sharedResources;
    const VIResolution resolution = present.vi.resolution();
    const uint32_t siz = present.vi.fbSiz();
    const uint32_t address = present.vi.fbAddress();
    displayFramebuffer.addressStart = address;
    displayFramebuffer.width = resolution.width;
    displayFramebuffer.height = resolution.height;
    displayFramebuffer.siz = uint8_t(siz);
    displayFramebuffer.addressEnd = address + displayFramebuffer.imageRowBytes(resolution.width) * resolution.height;
    const bool usesHDR = shared.renderTargetManager.usesHDR;
    // The target is kept from one present to the next and replaced when the HDR setting differs,
    // since that setting is given at construction. Address and size are brought up to date below
    // instead.
    if (ramTarget == nullptr || ramTarget->usesHDR != usesHDR) {
        ramTarget = std::make_unique<RenderTarget>(address, RenderTarget::UsageColor, kiln::RenderMultisampling{}, usesHDR);
    }
    ramTarget->addressForName = int32_t(address);
    ramTarget->resize(worker, resolution.width, resolution.height);
    // The image has one pixel per guest pixel. drawFrame passes this scale on to the VI renderer,
    // and a multiplier of 1 sends it down the resolve path instead of the downsample path.
    ramTarget->resolutionScale[0] = ramTarget->resolutionScale[1] = 1.0f;
    ramTarget->downsampleMultiplier = 1;
    if (ramTarget->isEmpty()) return false;
    displayFramebuffer.storage.resetStagingBuffers();

    // The copy holds guest memory as it lies (host word order); the upload takes guest byte
    // order. Bytes whose swapped place falls outside the copy stay zero.
    const uint32_t rowBytes = displayFramebuffer.imageRowBytes(resolution.width);
    // Counts the complete rows in the copy and drops a partial last one. With 640-byte rows, 240
    // lines and a copy of 100000 bytes, the division gives 156 rows, so 99840 bytes are uploaded.
    // The test for zero keeps an empty row from causing a division by zero.
    const uint32_t rows = rowBytes != 0 ? std::min<uint32_t>(resolution.height, uint32_t(present.ramBytes.size() / rowBytes)) : 0;
    const uint32_t bytes = rows * rowBytes;
    ramImage.assign(bytes, 0);
    for (uint32_t i = 0; i < bytes; i++) {
        // The swap applies to the guest address, not to the index, so an image that starts inside
        // a word still comes out right. At address 0x1000, byte 0 is read from place 3. At 0x1002,
        // byte 0 would come from 0x1001, which is place -1 and outside the copy, while byte 2
        // comes from place 5. The difference is signed for that reason.
        const int64_t k = int64_t((address + i) ^ 3) - int64_t(address);
        if (k >= 0 && k < int64_t(present.ramBytes.size())) ramImage[i] = present.ramBytes[size_t(k)];
    }
    {
        RenderWorkerExecution execution(worker);
        // The clear covers the rows that the copy lacks, and the whole picture when siz is neither
        // 2 nor 3 or no texture could be made.
        ramTarget->clearColor(worker);
        if (rows != 0 && (siz == 2 || siz == 3)) {
            TemporaryTexture* texture = displayFramebuffer.copyRAMToTexture(worker, &ramTexturePool, RenderTarget::UsageColor, 0,
                                                                            ramImage.data(), rows, ext.shaderLibrary);
            if (texture != nullptr) ramTarget->copyFromChanges(worker, *texture, resolution.width, rows, 0, ext.shaderLibrary);
        }
    }
    // Placed after the execution's scope, because the work recorded there reads a texture taken
    // from this pool.
    ramTexturePool.resetUsed();
    return true;
}

// Sets source, the target that drawFrame shows for a negative slot, and leaves it null when
// nothing can be shown. True means that the picture comes from a framebuffer marked as displayed.
// False does not mean an empty screen: source may still be the RAM image or an older framebuffer.
// frameLock must arrive unlocked with a mutex attached; the RAM path locks it and leaves it locked
// for the caller.
bool SwapChainSurface::chooseSource(Present& present, bool skipFramebufferLookup, std::unique_lock<std::mutex>& frameLock) {
    SharedQueueResources& shared = *ext.sharedResources;
    source = nullptr;
    const VIResolution resolution = present.vi.resolution();
    if (!present.vi.isVisible() || resolution.width == 0 || resolution.height == 0) return false;

    std::unique_lock<std::mutex> lock(shared.framebufferManagerMutex);
    FramebufferManager& manager = shared.framebufferManager;
    GPUFramebuffer* origin = skipFramebufferLookup ? nullptr : manager.find(present.vi.fbAddress());
    GPUFramebuffer* early = present.earlyPresent ? manager.find(present.earlyAddress) : nullptr;
    // An early present names its own framebuffer, which goes before the one at the VI's address.
    // The VI's framebuffer must exist all the same, because its width goes into the history below.
    // Skipping the lookup therefore leads to the RAM image even for an early present.
    GPUFramebuffer* wanted = early != nullptr ? early : origin;
    if (origin == nullptr || wanted == nullptr) {
        // No rendered framebuffer covers the image: it is shown from the present's RDRAM copy.
        lock.unlock();
        // The framebuffer lock is given up before this one is taken. applyFramebufferChanges takes
        // the frame mutex first and the framebuffer mutex second, and holding them in the opposite
        // order here could deadlock the threads.
        frameLock.lock();
        if (showRAMImage(present)) source = ramTarget.get();
        if (!present.paused) rememberShownVI(present.vi, resolution.width);
        return false;
    }

    // The last workload's framebuffers, last pair first. "Skip Buffering" shows the newest one the
    // VI has shown lately with this output, without waiting for the VI to come back to it.
    const ShownFramebuffer shown = findShownFramebuffer(manager, shared.displayedColorAddresses, wanted, present.earlyPresent,
                                                        presentationMode, viHistory, present.vi);
    // Recorded after the choice, so that shownLately compared against earlier presents and not
    // against this one. The width is that of the framebuffer at the VI's address, even when
    // another one is shown. Paused presents stay out of the history.
    if (!present.paused) rememberShownVI(present.vi, origin->width);

    // The caller holds the render-target mutex.
    GPUFramebuffer& framebuffer = *shown.framebuffer;
    RenderTarget* target = shared.renderTargetManager.get(
        RenderTargetKey{framebuffer.addressStart, framebuffer.width, framebuffer.siz, RenderTarget::UsageColor}, true);
    if (target != nullptr && !target->isEmpty()) source = target;
    // When the last write went to another kind of target, the colour target is behind and has to
    // be brought up to date before it is shown.
    if (source != nullptr && framebuffer.isLastWriteDifferent(RenderTarget::UsageColor)) showLastWrite(framebuffer, *source);
    return shown.found && source != nullptr;
}

// Fetches the target that the framebuffer's last write went to, found by the same address, width
// and size but with lastWriteType, and copies the drawn area into the colour target. If any piece
// is missing or nothing was drawn, the colour target keeps its older picture.
void SwapChainSurface::showLastWrite(const GPUFramebuffer& framebuffer, RenderTarget& target) {
    RenderWorker* worker = ext.presentWorker;
    const FixedPointRect& drawn = framebuffer.drawnRect;
    if (ext.shaderLibrary == nullptr || !worker->isValid() || drawn.isNull() || drawn.isEmpty()) return;
    SharedQueueResources& shared = *ext.sharedResources;
    RenderTarget* written = shared.renderTargetManager.get(
        RenderTargetKey{framebuffer.addressStart, framebuffer.width, framebuffer.siz, framebuffer.lastWriteType}, true);
    if (written == nullptr || written->isEmpty()) return;
    // The drawn area is kept in target pixels.
    RenderWorkerExecution execution(worker);
    target.copyFromTarget(worker, written, drawn.left(false), drawn.top(false), drawn.width(false, true), drawn.height(false, true),
                          ext.shaderLibrary);
}

// Walks the addresses that WorkloadQueue::findDisplayPair collected and moves the displayed flag
// to the framebuffer chosen. With addresses A, B and C and B wanted, A loses its flag, B gains it
// and C is not visited. findDisplayPair reads these flags for the next workload to find the pair
// worth interpolating. wanted must not be null.
SwapChainSurface::ShownFramebuffer SwapChainSurface::findShownFramebuffer(FramebufferManager& manager,
                                                                          const std::vector<uint32_t>& displayedColorAddresses,
                                                                          GPUFramebuffer* wanted, bool earlyPresent,
                                                                          EnhancementConfiguration::PresentationMode mode,
                                                                          const VIHistory& history, const VI& vi) {
    // An early present has already named its framebuffer, so the Skip Buffering search does not
    // apply to it.
    const bool skipBuffering = !earlyPresent && mode == EnhancementConfiguration::PresentationMode::SkipBuffering;
    for (uint32_t address : displayedColorAddresses) {
        GPUFramebuffer* framebuffer = manager.find(address);
        if (framebuffer == nullptr) continue;
        framebuffer->displayed = false;
        if ((skipBuffering && shownLately(*framebuffer, history, vi)) || framebuffer == wanted) {
            // The framebuffers past it keep their flags.
            framebuffer->displayed = true;
            return ShownFramebuffer{framebuffer, true};
        }
    }
    // The last workload did not draw the wanted framebuffer. It is still shown, and found repeats
    // the flag left by an earlier present.
    return ShownFramebuffer{wanted, wanted->displayed};
}

// The history value is the framebuffer width that rememberShownVI stored. Address, width, pixel
// size and VI layout must all agree, so a buffer reused with another shape, or one the VI reads
// from an offset, does not count as shown.
bool SwapChainSurface::shownLately(const Framebuffer& framebuffer, const VIHistory& history, const VI& vi) {
    for (const VIHistory::Entry& entry : history.entries) {
        if (entry.vi.fbAddress() == framebuffer.addressStart && uint32_t(entry.value) == framebuffer.width &&
            entry.vi.fbSiz() == framebuffer.siz && entry.vi.sameLayout(vi)) {
            return true;
        }
    }
    return false;
}

// Pushes an entry when the VI or the width differs from the current one. A still picture presented
// many times thus takes one entry and does not drive the other buffers out.
void SwapChainSurface::rememberShownVI(const VI& vi, uint32_t width) {
    const VIHistory::Entry& current = viHistory.current();
    if (current.vi != vi || uint32_t(current.value) != width) viHistory.push(vi, int32_t(width));
}

// Acquires a swap-chain texture, draws one picture into it and waits for the GPU; presentFrame
// then shows it. beginPresent and chooseSource must have run, since the settings and source come
// from them. A slot of 0 or more picks that interpolation target instead of source.
bool SwapChainSurface::drawFrame(const Present& present, int32_t interpolationSlot) {
    SharedQueueResources& shared = *ext.sharedResources;
    RenderWorker* worker = ext.presentWorker;
    acquired = ext.swapChain->acquireTexture(acquireSemaphore.get(), &acquiredIndex);
    if (!acquired) return false;
    const uint32_t textureCount = ext.swapChain->getTextureCount();
    // Empty on the first frame and after a resize. The framebuffers are made in texture order, so
    // the acquired index fits them directly.
    if (swapChainFramebuffers.empty()) {
        for (uint32_t i = 0; i < textureCount; i++) {
            const kiln::RenderTexture* attachments[] = {ext.swapChain->getTexture(i)};
            kiln::RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(ext.device->createFramebuffer(desc));
        }
    }
    if (acquiredIndex >= swapChainFramebuffers.size() || swapChainFramebuffers[acquiredIndex] == nullptr ||
        acquiredIndex >= presentSemaphores.size()) {
        return false;
    }

    RenderTarget* target = source;
    // A slot past the end of the list gives no target, and the frame then shows black instead of
    // reading outside the vector.
    if (interpolationSlot >= 0) {
        target = size_t(interpolationSlot) < shared.interpolationTargets.size()
                     ? shared.interpolationTargets[size_t(interpolationSlot)].get()
                     : nullptr;
    }

    kiln::RenderCommandList* list = worker->commandList.get();
    kiln::RenderTexture* swapTexture = ext.swapChain->getTexture(acquiredIndex);
    kiln::RenderFramebuffer* framebuffer = swapChainFramebuffers[acquiredIndex].get();
    list->begin();
    const kiln::RenderTextureBarrier toWrite = {swapTexture, kiln::RenderTextureLayout::COLOR_WRITE};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    kiln::RenderTexture* shown = nullptr;
    uint32_t shownSize[2] = {0, 0};
    uint32_t multiplier = 1;
    // The downsampled texture is smaller than its target, so the size handed to the VI renderer
    // shrinks with it: a 1280 by 960 target with a multiplier of 2 is shown as 640 by 480. Below 2
    // the resolved texture is used at full size.
    if (target != nullptr && !target->isEmpty() && ext.shaderLibrary != nullptr) {
        if (target->downsampleMultiplier < 2) {
            target->resolve(worker, ext.shaderLibrary);
            shown = target->getResolvedTexture();
            shownSize[0] = target->width;
            shownSize[1] = target->height;
        } else {
            target->downsample(worker, ext.shaderLibrary);
            shown = target->downsampledTexture.get();
            multiplier = target->downsampleMultiplier;
            shownSize[0] = target->width / multiplier;
            shownSize[1] = target->height / multiplier;
        }
    }
    // Bound after the resolve or downsample, so that the clear and the draws below go to the
    // swap-chain texture. The black clear is the entire picture when there is nothing to show,
    // apart from what the hook and the inspector draw.
    list->setFramebuffer(framebuffer);
    list->clearColor(0, kiln::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    if (shown != nullptr) {
        const kiln::RenderTextureBarrier toRead = {shown, kiln::RenderTextureLayout::SHADER_READ};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        VIRenderer::RenderParams params;
        params.device = ext.device;
        params.commandList = list;
        params.texture = shown;
        params.swapChain = ext.swapChain;
        params.shaderLibrary = ext.shaderLibrary;
        // Taken from the target and not from the copy made by beginPresent, because the RAM image
        // has a scale of 1 whatever the configuration says.
        params.resolutionScale[0] = target->resolutionScale[0];
        params.resolutionScale[1] = target->resolutionScale[1];
        params.downsampleMultiplier = multiplier;
        params.textureSize[0] = shownSize[0];
        params.textureSize[1] = shownSize[1];
        params.filtering = filtering;
        params.vi = present.vi;
        params.removeBlackBorders = removeBlackBorders ? 1 : 0;
        viRenderer.render(params);
    }
    // Filled for the length of the hook call and emptied right after, so that no pointer to the
    // texture outlives the frame. The texture is null when the frame is black.
    shownFrame = ShownFrame{shown, shownSize[0], shownSize[1], interpolationSlot, present.presentId};
    if (RenderHookDraw hook = GetRenderHookDraw()) hook(list, framebuffer);
    shownFrame = ShownFrame();
    if (ext.presentQueue != nullptr) {
        // The lock spans both the null test and the draw, so the inspector cannot be taken away
        // between them by a thread that holds this mutex. It is drawn after the hook and thus lies
        // on top.
        std::lock_guard<std::recursive_mutex> lock(ext.presentQueue->inspectorMutex);
        if (ext.presentQueue->inspector != nullptr) ext.presentQueue->inspector->draw(list);
    }
    const kiln::RenderTextureBarrier toPresent = {swapTexture, kiln::RenderTextureLayout::PRESENT};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
    list->end();
    const kiln::RenderCommandList* lists[] = {list};
    kiln::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    kiln::RenderCommandSemaphore* signals[] = {presentSemaphores[acquiredIndex].get()};
    // The GPU waits for the acquired texture and then signals the semaphore that presentFrame
    // waits on. The fence wait that follows is needed because the next frame records into the same
    // command list and uses the same acquire semaphore.
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
    worker->wait();
    return true;
}

void SwapChainSurface::waitForPresent() { ext.swapChain->wait(); }

// Needs a texture acquired by drawFrame. The flag is cleared before presenting, so a second call
// without a new acquire returns false and does not present the same index twice.
bool SwapChainSurface::presentFrame() {
    if (!acquired) return false;
    acquired = false;
    kiln::RenderCommandSemaphore* waits[] = {presentSemaphores[acquiredIndex].get()};
    return ext.swapChain->present(acquiredIndex, waits, 1);
}

// Acquires one more texture without presenting it. The empty-handed submission waits on the
// acquire semaphore, which uses up its signal, and the fence wait makes sure that the GPU is done
// on return. The index stays local and acquired is not set, so presentFrame will not show this
// texture.
void SwapChainSurface::finish() {
    RenderWorker* worker = ext.presentWorker;
    uint32_t index = 0;
    if (!ext.swapChain->acquireTexture(acquireSemaphore.get(), &index)) return;
    kiln::RenderCommandList* list = worker->commandList.get();
    list->begin();
    const kiln::RenderTextureBarrier toWrite = {ext.swapChain->getTexture(index), kiln::RenderTextureLayout::COLOR_WRITE};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    list->end();
    const kiln::RenderCommandList* lists[] = {list};
    kiln::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
    worker->wait();
}

} // namespace Tessera
