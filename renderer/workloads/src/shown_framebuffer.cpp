// The screen update's check of the framebuffer the VI shows: bytes the CPU wrote into it since
// it was rendered are uploaded and drawn into its target, and the present carries the same
// changes for the targets it shows.
#include <unordered_set>

#include <xxhash.h>

#include "common/guest_memory.hpp"
#include "emulation_gpu_side.hpp"
#include "framebuffers/framebuffer_manager.hpp"

namespace Tessera {

bool EmulationState::uploadShownFramebuffer(const VI& vi, std::mutex& presentMutex, TemporaryTexturePoolInterface* presentPool,
                                            std::vector<FramebufferOperation>& operations) {
    GPUSide gpu(*this);
    auto* pool = dynamic_cast<TemporaryTexturePool*>(presentPool);
    if (pool == nullptr || gpu.framebuffers == nullptr || gpu.targets == nullptr || gpu.worker == nullptr ||
        !gpu.worker->isValid()) {
        return false;
    }
    GPUFramebuffer* framebuffer = gpu.framebuffers->find(vi.fbAddress());
    if (framebuffer == nullptr || framebuffer->width != vi.resolution().width || framebuffer->siz != vi.fbSiz() ||
        framebuffer->maxDrawnBytes == 0) {
        return false;
    }
    // Only bytes inside guest memory are hashed; a framebuffer reaching past it counts as unchanged.
    const uint8_t* bytes = guestRange(rdram, framebuffer->addressStart, framebuffer->maxDrawnBytes);
    if (bytes == nullptr) return false;
    const uint64_t hash = XXH3_64bits(bytes, framebuffer->maxDrawnBytes);
    if (hash == framebuffer->ramHash) return false;

    // The present thread shares the pool and the entry's operations; the worker's list has run
    // before either is handed over. The present thread gives the textures back once it has
    // applied the changes.
    std::lock_guard<std::mutex> lock(presentMutex);
    {
        RenderWorkerExecution execution(gpu.worker);
        shownFramebuffers.assign(1, framebuffer);
        gpu.framebuffers->uploadRAM(gpu.worker, shownFramebuffers, pool, rdram, false, operations, shownFramebufferDiscards,
                                    ext.shaderLibrary);
        shownFramebufferDiscards.clear();
        const float scale[2] = {1.0f, 1.0f};
        TextureCacheTLUTSource tlutSource(ext.textureCache);
        std::unordered_set<RenderTarget*> resized;
        gpu.framebuffers->prepareAndPerformOperations(gpu.worker, pool, nullptr, ext.shaderLibrary, &tlutSource, operations,
                                                      gpu.targets, scale, 0, workloadCounter, resized);
        if (gpu.cache != nullptr) {
            for (RenderTarget* target : resized) gpu.cache->removeTarget(target);
        }
    }
    if (!operations.empty() && operations.front().type == FramebufferOperation::WriteChanges) {
        framebuffer->ramHash = hash;
        return true;
    }
    // Nothing to show: no present carries these operations, so their textures go back here.
    for (const FramebufferOperation& operation : operations) {
        if (operation.type == FramebufferOperation::WriteChanges) pool->release(operation.writeChanges.temporaryTextureId);
    }
    operations.clear();
    return false;
}

} // namespace Tessera
