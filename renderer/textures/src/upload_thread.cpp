// The upload thread "Tessera Texture": batches of TMEM loads copied and decoded on the GPU,
// replacement images bound to the new and the rechecked textures, and the results published
// into the texture map once the GPU has finished.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/platform_utilities.hpp"
#include "gpu/descriptor_sets.hpp"
#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

namespace {

// Numbers in the debug names of new textures; only the upload thread takes them.
uint32_t tmemTextureCounter = 0;
uint32_t rgbaTextureCounter = 0;

// One image to attach once the GPU is done; bindings are collected during the batch and applied to
// textureMap at its end.
struct ReplacementBinding {
    uint64_t hash = 0;
    Texture* texture = nullptr;
    uint32_t shift = 0;
    bool referenced = false;
};

// Sent to the shader as raw push constant bytes, so the order and size of the fields must match
// the shader's block.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address;  // 64-bit TMEM words
    uint32_t stride;   // 64-bit TMEM words
    // Holds the mode from decodeTLUT, not the raw value of the load.
    uint32_t tlut;
    uint32_t palette;
};

// The decode shader's palette mode (2 RGBA16, 3 IA16) from the other-mode bits the loads carry.
uint32_t decodeTLUT(uint32_t tlut) { return tlut > 3 ? (tlut >> 14) & 3 : tlut; }

} // namespace

// Copies the load into the queue and returns without waiting for the GPU, so the caller may reuse
// tmem at once. Null or empty TMEM still queues an entry, which ends up as a texture without
// copied data.
void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* tmem, uint32_t tmemSize,
                                      uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                                      bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    // The upload buffers hold one TMEM each.
    if (tmem != nullptr && tmemSize != 0) upload.tmemBytes.assign(tmem, tmem + std::min(tmemSize, TMEMBytes));
    upload.decodeTMEM = decodeTMEM;
    {
        std::lock_guard lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

// Entries leave uploadQueue only after their textures have been added to the map, so an empty
// queue means that the queued loads are published. Replacement checks and streamed images are not
// waited for. Calling this with loads queued while the same thread holds an UploadThreadPark would
// not return.
void TextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadQueueMutex);
    uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty(); });
}

// Holds the upload thread between batches for as long as the object lives. Requests are counted,
// so several parks may overlap. The count is raised under the lock before waiting, so the thread
// does not take up another batch after the running one, unless it is being stopped.
TextureCache::UploadThreadPark::UploadThreadPark(TextureCache& cache) : cache(cache) {
    std::unique_lock lock(cache.uploadQueueMutex);
    cache.uploadParkRequests++;
    cache.uploadQueueFinished.wait(lock, [&] { return !cache.uploadBatchRunning; });
}

TextureCache::UploadThreadPark::~UploadThreadPark() {
    {
        std::lock_guard lock(cache.uploadQueueMutex);
        cache.uploadParkRequests--;
    }
    cache.uploadQueueChanged.notify_all();
}

// Each round takes what is queued, records TMEM copies and replacement uploads on the copy list,
// decodes on the direct list, waits for the GPU and then publishes into textureMap under
// textureMutex. Upload buffers, descriptor sets and staging are reused from round to round, which
// works only because the round waits for the GPU before it ends.
void TextureCache::uploadThreadLoop() {
    Thread::setCurrentThreadName("Tessera Texture");
    std::vector<TextureUpload> uploads;
    std::vector<ReplacementResolvedPath> checks;
    std::vector<TextureStreamResult> results;
    std::vector<std::pair<uint64_t, Texture*>> newTextures;
    std::vector<kiln::RenderTextureBarrier> copyBarriers, preBarriers, postBarriers;
    std::vector<ReplacementBinding> binds;
    std::vector<TextureStreamRequest> streamRequests;
    std::vector<uint8_t> scratch;
    ReplacementMap& replacements = textureMap.replacementMap;
    kiln::RenderCommandList* copyList = copyWorker->commandList.get();
    kiln::RenderCommandList* directList = directWorker->commandList.get();

    while (true) {
        if (!uploadThreadRunning) break;
        checks.clear();
        results.clear();
        postBarriers.clear();
        {
            std::unique_lock lock(uploadQueueMutex);
            uploadQueueChanged.wait(lock, [&] {
                // A stop ends the wait even when parked or idle; the round then runs through with
                // whatever was queued, and the test at the top of the loop ends the thread.
                if (!uploadThreadRunning) return true;
                if (uploadParkRequests > 0) return false;
                return !uploadQueue.empty() || !replacementCheckQueue.empty() || !streamResultQueue.empty();
            });
            // This is a copy, not a move: the entries must stay in uploadQueue until they are
            // published, or waitForGPUUploads would return too early. Loads that arrive meanwhile
            // are appended behind the first n.
            uploads = uploadQueue;
            checks.insert(checks.end(), replacementCheckQueue.begin(), replacementCheckQueue.end());
            replacementCheckQueue.clear();
            for (TextureStreamResult& result : streamResultQueue) results.push_back(std::move(result));
            streamResultQueue.clear();
            uploadBatchRunning = true;
        }
        const size_t n = uploads.size();

        // Stream results: their images join the loaded table, and the checks parked on them
        // come back to be bound in this batch.
        if (!results.empty()) {
            std::lock_guard lock(textureMutex);
            for (TextureStreamResult& result : results) {
                const bool added =
                    replacements.addLoadedTexture(result.texture, result.directoryIndex, result.relativePath, !result.fromPreload);
                // The memory of a preload image is added to the totals here, and only when the
                // table took the image, so that a duplicate is not counted twice.
                if (added && result.fromPreload) {
                    replacements.usedMemory += result.texture->memorySize;
                    replacements.cachedMemory += result.texture->memorySize;
                }
            }
        }
        for (TextureStreamResult& result : results) {
            postBarriers.push_back({result.texture->texture.get(), kiln::RenderTextureLayout::SHADER_READ});
            if (result.directoryIndex < replacements.waitingChecks.size()) {
                auto& waiting = replacements.waitingChecks[result.directoryIndex];
                auto [first, last] = waiting.equal_range(result.relativePath);
                // Checks that waited for this image rejoin the list and now find it in
                // loadedTextures; erasing them keeps them from being bound again later.
                for (auto it = first; it != last; ++it) checks.push_back(it->second);
                waiting.erase(first, last);
            }
        }

        // Each stream result left a post barrier, so this test covers results too. The running
        // flag must be cleared and announced on this path as well, or a park would wait for a
        // batch that never ends.
        if (uploads.empty() && checks.empty() && postBarriers.empty()) {
            {
                std::lock_guard lock(uploadQueueMutex);
                uploadBatchRunning = false;
            }
            uploadQueueFinished.notify_all();
            continue;
        }

        {
            std::lock_guard lock(uploadPoolMutex);
            // Each load of the batch needs its own buffer, since all the copies are recorded
            // before the GPU runs any of them. The list grows to the largest batch so far and is
            // then reused.
            while (tmemUploadBuffers.size() < n) {
                kiln::RenderBufferDesc desc;
                desc.size = TMEMBytes;
                desc.heapType = kiln::RenderHeapType::UPLOAD;
                tmemUploadBuffers.push_back(uploadPool != nullptr ? uploadPool->createBuffer(desc)
                                                                  : directWorker->device->createBuffer(desc));
            }
        }
        // A set is read when the GPU runs the dispatch, so loads sharing one would all see the
        // last textures written to it.
        while (decodeDescriptorSets.size() < n) {
            decodeDescriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker->device));
        }

        copyList->begin();
        newTextures.clear();
        copyBarriers.clear();
        preBarriers.clear();
        binds.clear();
        for (size_t i = 0; i < n; i++) {
            const TextureUpload& upload = uploads[i];
            auto* texture = new Texture();
            texture->creationFrame = upload.creationFrame;
            texture->format = uint32_t(kiln::RenderFormat::R8_UINT);
            texture->width = upload.width;
            texture->height = upload.height;
            // newTextures keeps the order of uploads, so the same index finds the load, its
            // buffer, its descriptor set and its texture in the loops below. Ownership passes to
            // textureMap at the end of the batch.
            newTextures.emplace_back(upload.hash, texture);
            // The decode shader reads TMEM as 32-bit words, four bytes in memory order each.
            kiln::RenderTextureDesc desc;
            desc.dimension = kiln::RenderTextureDimension::TEXTURE_1D;
            // Bytes are rounded up to whole words: 10 bytes give 3 texels. A texture cannot have
            // width 0, so an empty load gets one texel.
            desc.width = upload.tmemBytes.empty() ? 1 : uint32_t((upload.tmemBytes.size() + 3) / 4);
            desc.height = 1;
            desc.depth = 1;
            desc.mipLevels = 1;
            desc.arraySize = 1;
            desc.format = kiln::RenderFormat::R32_UINT;
            texture->tmemTexture = copyWorker->device->createTexture(desc);
            if (texture->tmemTexture != nullptr) texture->tmemTexture->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCounter));
            tmemTextureCounter++;
            texture->tmemBytes = upload.tmemBytes;
            texture->tlut = upload.tlut;
            texture->loadTile = upload.loadTile;
            texture->decodeTMEM = upload.decodeTMEM;
            if (!upload.tmemBytes.empty() && tmemUploadBuffers[i] != nullptr) {
                auto* mapped = static_cast<uint8_t*>(tmemUploadBuffers[i]->map());
                // The copy takes whole words, so up to three bytes past the load are read;
                // clearing the buffer keeps an earlier batch's bytes out of them.
                std::memset(mapped, 0, TMEMBytes);
                std::memcpy(mapped, upload.tmemBytes.data(), upload.tmemBytes.size());
                tmemUploadBuffers[i]->unmap();
            }
            if (texture->tmemTexture != nullptr) copyBarriers.push_back({texture->tmemTexture.get(), kiln::RenderTextureLayout::COPY_DEST});
        }
        copyList->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, copyBarriers.data(), uint32_t(copyBarriers.size()));

        const bool canDecode = shaderLibrary != nullptr && shaderLibrary->textureDecode.isValid();
        for (size_t i = 0; i < n; i++) {
            const TextureUpload& upload = uploads[i];
            Texture* texture = newTextures[i].second;
            if (texture->tmemTexture == nullptr) continue;
            if (!upload.tmemBytes.empty() && tmemUploadBuffers[i] != nullptr) {
                const uint32_t words = uint32_t((upload.tmemBytes.size() + 3) / 4);
                copyList->copyTextureRegion(kiln::RenderTextureCopyLocation::Subresource(texture->tmemTexture.get()),
                                            kiln::RenderTextureCopyLocation::PlacedFootprint(
                                                tmemUploadBuffers[i].get(), kiln::RenderFormat::R32_UINT, words, 1, 1, words, 0));
            }
            // The copy list does not make this change; it is kept for the direct list, which runs
            // after the copies.
            preBarriers.push_back({texture->tmemTexture.get(), kiln::RenderTextureLayout::SHADER_READ});
            if (upload.decodeTMEM && upload.width > 0 && upload.height > 0) {
                texture->format = uint32_t(kiln::RenderFormat::R8G8B8A8_UNORM);
                kiln::RenderTextureDesc desc;
                desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
                desc.width = upload.width;
                desc.height = upload.height;
                desc.depth = 1;
                desc.mipLevels = 1;
                desc.arraySize = 1;
                desc.format = kiln::RenderFormat::R8G8B8A8_UNORM;
                desc.flags = kiln::RenderTextureFlag::STORAGE | kiln::RenderTextureFlag::UNORDERED_ACCESS;
                texture->texture = directWorker->device->createTexture(desc);
                if (texture->texture != nullptr) {
                    texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(rgbaTextureCounter));
                    kiln::RenderDescriptorSet* set = decodeDescriptorSets[i]->get();
                    if (set != nullptr) {
                        set->setTexture(decodeDescriptorSets[i]->TMEM, texture->tmemTexture.get(), kiln::RenderTextureLayout::SHADER_READ);
                        set->setTexture(decodeDescriptorSets[i]->RGBA32, texture->texture.get(), kiln::RenderTextureLayout::GENERAL);
                    }
                    preBarriers.push_back({texture->texture.get(), kiln::RenderTextureLayout::GENERAL});
                }
                rgbaTextureCounter++;
            }
            // Runs before the loop below, which handles the checks gathered here together with the
            // queued ones, while the copy list is still open for their images.
            checkReplacement(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.tmemBytes,
                             upload.decodeTMEM, checks, 0);
        }

        // Replacement checks: bind what is loaded, load Preload and Stall images here, ask the
        // stream workers for Stream images and let the low-mip image stand in meanwhile.
        for (const ReplacementResolvedPath& check : checks) {
            if (check.directoryIndex >= replacements.fileSystems.size()) continue;
            Texture* loaded = nullptr;
            auto found = replacements.loadedTextures.find(ReplacementMap::replacementKey(check.directoryIndex, check.relativePath));
            if (found != replacements.loadedTextures.end()) loaded = found->second.texture;
            Texture* lowMip = nullptr;
            if (loaded == nullptr && check.operation == ReplacementOperation::Stream) {
                auto low = replacements.lowMipMap.find(check.relativePath);
                if (low != replacements.lowMipMap.end() && low->second.texture != nullptr) {
                    lowMip = low->second.texture;
                    // The low-mip image is changed to SHADER_READ once, on its first use; the flag
                    // stays set for later batches.
                    if (!low->second.transitioned) {
                        postBarriers.push_back({lowMip->texture.get(), kiln::RenderTextureLayout::SHADER_READ});
                        low->second.transitioned = true;
                    }
                }
            }
            if (loaded == nullptr && check.operation != ReplacementOperation::Stream) {
                FileSystem& fileSystem = *replacements.fileSystems[check.directoryIndex];
                // Preload and Stall images are read and decoded on this thread, so the whole batch
                // waits for the file. If either step fails, the check is dropped and the texture
                // keeps what it had bound.
                if (!fileSystem.read(check.relativePath, MaximumReplacementFileSize, scratch)) continue;
                Texture* texture = decodeReplacement(copyWorker->device, copyList, scratch, *replacementStaging);
                if (texture == nullptr) continue;
                // A Preload image met before the pack loader's own copy arrived is bound without
                // a reference, so it must never become evictable.
                const bool preload = check.operation == ReplacementOperation::Preload;
                {
                    std::lock_guard lock(textureMutex);
                    const bool added = replacements.addLoadedTexture(texture, check.directoryIndex, check.relativePath, !preload);
                    if (added && preload) {
                        replacements.usedMemory += texture->memorySize;
                        replacements.cachedMemory += texture->memorySize;
                    }
                    // The image the table holds is the one bound; one that lost to it goes.
                    loaded = replacements.getFromRelativePath(check.directoryIndex, check.relativePath);
                }
                postBarriers.push_back({texture->texture.get(), kiln::RenderTextureLayout::SHADER_READ});
            }
            if (loaded == nullptr) {
                // Stream: one request per image; every check waits for it.
                if (check.directoryIndex < replacements.requestedPaths.size() &&
                    replacements.requestedPaths[check.directoryIndex].insert(check.relativePath).second) {
                    // insert reports true only for a path not yet in the set, so ten textures
                    // waiting for one image cause one request.
                    streamRequests.push_back({check.directoryIndex, check.relativePath, false});
                }
                if (check.directoryIndex < replacements.waitingChecks.size()) {
                    replacements.waitingChecks[check.directoryIndex].emplace(check.relativePath, check);
                }
                if (lowMip == nullptr) continue;
            }
            Texture* bound = loaded != nullptr ? loaded : lowMip;
            binds.push_back({check.hash, bound, uint32_t(check.shift),
                             check.operation != ReplacementOperation::Preload && bound != lowMip});
        }

        // The batch's requests reach the workers together, so that each takes a full share.
        if (!streamRequests.empty()) {
            {
                std::lock_guard lock(streamMutex);
                for (TextureStreamRequest& request : streamRequests) streamQueue.push_back(std::move(request));
            }
            streamRequests.clear();
            streamChanged.notify_all();
        }

        copyList->end();
        {
            const kiln::RenderCommandList* lists[] = {copyList};
            kiln::RenderCommandSemaphore* signal[] = {copySemaphore.get()};
            // No fence is passed: the direct list waits on copySemaphore, so the fence of that
            // second submission covers the copies too.
            copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, signal, copySemaphore != nullptr ? 1 : 0, nullptr);
        }

        directList->begin();
        directList->barriers(kiln::RenderBarrierStage::GRAPHICS | kiln::RenderBarrierStage::COMPUTE, nullptr, 0,
                             preBarriers.data(), uint32_t(preBarriers.size()));
        for (size_t j = 0; j < n; j++) {
            const TextureUpload& upload = uploads[j];
            Texture* texture = newTextures[j].second;
            if (!upload.decodeTMEM || texture->texture == nullptr) continue;
            if (canDecode && decodeDescriptorSets[j]->get() != nullptr) {
                // The shader takes the TMEM address and row stride in 64-bit words, as the tile does.
                const TextureDecodeCB constants = {{upload.width, upload.height}, upload.loadTile.fmt, upload.loadTile.siz,
                                                   uint32_t(upload.loadTile.tmem), uint32_t(upload.loadTile.line),
                                                   decodeTLUT(upload.tlut), upload.loadTile.palette};
                directList->setPipeline(shaderLibrary->textureDecode.pipeline.get());
                directList->setComputePipelineLayout(shaderLibrary->textureDecode.pipelineLayout.get());
                directList->setComputePushConstants(0, &constants, 0, sizeof(constants));
                directList->setComputeDescriptorSet(decodeDescriptorSets[j]->get(), 0);
                // The group count is rounded up in steps of 8 texels so that the edge is included:
                // 33 by 20 takes 5 by 3 groups.
                directList->dispatch((upload.width + 7) / 8, (upload.height + 7) / 8, 1);
            }
            // Also done when the dispatch was skipped, so that each RGBA texture created here
            // leaves the batch in the layout for reading.
            postBarriers.push_back({texture->texture.get(), kiln::RenderTextureLayout::SHADER_READ});
        }
        if (!postBarriers.empty()) {
            directList->barriers(kiln::RenderBarrierStage::GRAPHICS | kiln::RenderBarrierStage::COMPUTE, nullptr, 0,
                                 postBarriers.data(), uint32_t(postBarriers.size()));
        }
        directList->end();
        {
            const kiln::RenderCommandList* lists[] = {directList};
            kiln::RenderCommandSemaphore* wait[] = {copySemaphore.get()};
            directWorker->commandQueue->executeCommandLists(lists, 1, wait, copySemaphore != nullptr ? 1 : 0, nullptr, 0,
                                                            directWorker->commandFence.get());
        }
        // Until this returns, the GPU may still read the upload buffers, descriptor sets and
        // staging memory. The wait also means that textures reach the map only after their copies
        // and decodes have run.
        directWorker->wait();
        replacementStaging->reset();

        {
            std::lock_guard lock(textureMutex);
            // Textures are added before the bindings, because replace ignores a hash that the map
            // does not hold. A check whose texture has been evicted since is dropped in the same
            // way.
            for (auto& [hash, texture] : newTextures) textureMap.add(hash, texture->creationFrame, texture);
            for (const ReplacementBinding& bind : binds) {
                textureMap.replace(bind.hash, bind.texture, bind.shift == uint32_t(ReplacementShift::Half), bind.referenced);
            }
            // Comes after the bindings, so that images just bound already hold their references.
            replacements.evict(textureMap.evictedTextures);
        }
        newTextures.clear();

        {
            std::lock_guard lock(uploadQueueMutex);
            // Only the first n entries belong to this batch; later arrivals stay for the next
            // round.
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + std::ptrdiff_t(n));
            uploadBatchRunning = false;
        }
        uploads.clear();
        // Wakes both waitForGPUUploads and a starting UploadThreadPark, which wait on the same
        // condition.
        uploadQueueFinished.notify_all();
    }
}

} // namespace Tessera
