// The texture cache's construction and teardown, and its texture map operations under the
// texture mutex.
#include "textures/texture_cache.hpp"

#include "gpu/descriptor_sets.hpp"
#include "gpu/render_worker.hpp"

namespace Tessera {

// Owns the upload thread, the stream workers and the GPU objects they need, and guards the texture
// map for its callers. Stream workers take requests from one queue and put finished textures in
// another, which the destructor empties once the threads are gone. Map operations each take the
// texture mutex for their whole length. A lock counter beside the map decides when evicted
// textures are destroyed.
TextureCache::TextureCache() = default;

TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                           ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    copyCommandList = copyWorker->commandQueue->createCommandList();
    copyCommandFence = copyWorker->device->createCommandFence();
    copySemaphore = directWorker->device->createCommandSemaphore();
    kiln::RenderPoolDesc poolDesc;
    poolDesc.heapType = kiln::RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 0;
    poolDesc.maxBlockCount = 0;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    uploadPool = directWorker->device->createPool(poolDesc);
    replacementStaging = std::make_unique<UploadStaging>(copyWorker->device, TextureStreamWorker::StagingChunkSize);

    // Raised before the thread exists, so that a destructor right after construction always
    // finds it set and has something to clear.
    uploadThreadRunning = true;
    uploadThread = std::make_unique<std::thread>(&TextureCache::uploadThreadLoop, this);

    // Both counts must be set before the first worker exists: each worker's thread starts in its
    // constructor, lowers the active count before its first wait and divides the queue by the
    // worker count.
    activeStreamWorkers = int32_t(streamThreadCount);
    streamWorkerCount = streamThreadCount;
    for (uint32_t i = 0; i < streamThreadCount; i++) streamWorkers.push_back(std::make_unique<TextureStreamWorker>(this));
}

TextureCache::~TextureCache() {
    // Pending requests are dropped, but batches already taken are finished first.
    if (!streamWorkers.empty()) waitForStreamWorkers(true);
    // The workers are joined before the upload thread stops, because they push to its result queue
    // and signal its condition variable.
    streamWorkers.clear();
    // A default-constructed cache has no upload thread to join.
    if (uploadThread != nullptr) {
        {
            std::lock_guard lock(uploadQueueMutex);
            uploadThreadRunning = false;
        }
        uploadQueueChanged.notify_all();
        uploadThread->join();
        uploadThread.reset();
    }
    // Results still queued hold plain pointers, so nothing else would free these textures.
    for (TextureStreamResult& result : streamResultQueue) delete result.texture;
    streamResultQueue.clear();
    decodeDescriptorSets.clear();
    tmemUploadBuffers.clear();
    // From here on, objects are released in the reverse of the order in which the constructor made
    // them.
    replacementStaging.reset();
    uploadPool.reset();
    copySemaphore.reset();
    copyCommandFence.reset();
    copyCommandList.reset();
}

void TextureCache::waitForStreamWorkers(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard lock(streamMutex);
        streamQueue = {};
    }
    waitForStreamWorkersIdle();
}

void TextureCache::waitForStreamWorkersIdle() {
    // Idle means no worker serving and nothing left for them: a worker that has just taken a
    // request counts as active before it lets go of the mutex.
    std::unique_lock lock(streamMutex);
    // With no workers nobody would ever drain the queue, so a filled queue must not hold up the
    // wait.
    streamIdle.wait(lock, [&] { return activeStreamWorkers <= 0 && (streamQueue.empty() || streamWorkerCount == 0); });
}

TextureUse TextureCache::useTexture(uint64_t hash, uint64_t frame) {
    std::lock_guard lock(textureMutex);
    return textureMap.use(hash, frame);
}

bool TextureCache::useTextureIndex(uint64_t hash, uint64_t frame, uint32_t& index) {
    std::lock_guard lock(textureMutex);
    TextureUse use = textureMap.use(hash, frame);
    // The index is written even when the hash is not found, so callers must go by the return
    // value.
    index = use.index;
    return use.found;
}

Texture* TextureCache::getTexture(uint32_t index) {
    std::lock_guard lock(textureMutex);
    return index < textureMap.textures.size() ? textureMap.textures[index] : nullptr;
}

bool TextureCache::evictTextures(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard lock(textureMutex);
    return textureMap.evict(frame, evictedHashes);
}

void TextureCache::incrementLock() {
    std::lock_guard lock(textureMutex);
    lockCounter++;
}

void TextureCache::decrementLock() {
    std::lock_guard lock(textureMutex);
    lockCounter--;
    // Every decrement must pair with an increment. With two holders the first release leaves 1 and
    // destroys nothing; the second reaches 0 and frees what was evicted.
    if (lockCounter == 0) textureMap.destroyEvicted();
}

void TextureCache::setMemoryLimit(uint64_t bytes) {
    std::lock_guard lock(textureMutex);
    // Only the limit is stored; this call evicts nothing itself.
    textureMap.replacementMap.memoryLimit = bytes;
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(textureMutex);
    const auto& maps = textureMap.replacementMap.resolvedPathMaps;
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        if (it->find(hash) != it->end()) return true;
    }
    return false;
}

} // namespace Tessera
