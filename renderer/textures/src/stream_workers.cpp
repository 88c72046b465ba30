// The stream workers "Tessera Stream": replacement images read, decoded and uploaded in the
// background in batches, newest request first; and the decoding of an image file into a texture
// record.
#include <algorithm>
#include <cstring>

#include "common/platform_utilities.hpp"
#include "common/timer.hpp"
#include "gpu/render_worker.hpp"
#include "textures/texture_cache.hpp"
#include "textures/upload_staging.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Tessera {

namespace {

constexpr uint32_t DDSMagic = 0x20534444;
constexpr uint32_t PNGMagic = 0x474E5089;
// The largest PNG the decoder is asked to expand; beyond the texture limits of every device.
constexpr uint64_t MaximumPNGSide = 16384;

} // namespace

TextureStreamWorker::TextureStreamWorker(TextureCache* textureCache)
    : textureCache(textureCache), staging(textureCache->directWorker->device, StagingChunkSize) {
    worker = std::make_unique<RenderWorker>(textureCache->directWorker->device, "Tessera Stream Worker",
                                            kiln::RenderCommandListType::COPY);
    running = true;
    thread = std::make_unique<std::thread>(&TextureStreamWorker::threadLoop, this);
}

TextureStreamWorker::~TextureStreamWorker() {
    {
        std::lock_guard lock(textureCache->streamMutex);
        running = false;
    }
    textureCache->streamChanged.notify_all();
    thread->join();
    thread.reset();
    staging.reset();
    worker.reset();
}

void TextureStreamWorker::threadLoop() {
    Thread::setCurrentThreadName("Tessera Stream");
    Thread::setCurrentThreadPriority(Thread::Priority::Low);
    std::vector<uint8_t> bytes;
    std::vector<TextureStreamRequest> requests;
    std::vector<TextureStreamResult> results;
    TextureCache& cache = *textureCache;
    while (running) {
        requests.clear();
        {
            std::unique_lock lock(cache.streamMutex);
            if (--cache.activeStreamWorkers == 0) cache.streamIdle.notify_all();
            cache.streamChanged.wait(lock, [&] { return !running || !cache.streamQueue.empty(); });
            cache.activeStreamWorkers++;
            // A share of the queue, newest first, so that the other workers get theirs.
            const size_t workers = std::max<size_t>(cache.streamWorkerCount, 1);
            const size_t share = std::min((cache.streamQueue.size() + workers - 1) / workers, MaximumBatchImages);
            for (size_t i = 0; i < share; i++) {
                requests.push_back(std::move(cache.streamQueue.back()));
                cache.streamQueue.pop_back();
            }
        }
        if (requests.empty()) continue;

        // One command list, one submission and one wait per batch, its images staged together;
        // a batch whose staging outgrows its bound is run and the rest follows in the next.
        size_t next = 0;
        while (next < requests.size()) {
            worker->commandList->begin();
            results.clear();
            while (next < requests.size()) {
                TextureStreamRequest& request = requests[next++];
                if (request.relativePath.empty()) continue;
                const uint64_t start = Timer::current();
                // The pack lists change only while every worker is idle (the pack operations wait).
                auto& fileSystems = cache.textureMap.replacementMap.fileSystems;
                const bool read = request.directoryIndex < fileSystems.size() &&
                                  fileSystems[request.directoryIndex]->read(request.relativePath,
                                                                            TextureCache::MaximumReplacementFileSize, bytes);
                {
                    std::lock_guard lock(cache.streamStatsMutex);
                    const int64_t elapsed = Timer::deltaMicroseconds(start);
                    cache.streamLoadMicroseconds += elapsed > 0 ? uint64_t(elapsed) : 0;
                    cache.streamLoadCount++;
                }
                if (!read) continue;
                Texture* texture = TextureCache::decodeReplacement(worker->device, worker->commandList.get(), bytes, staging);
                if (texture == nullptr) continue;
                results.push_back({texture, request.directoryIndex, std::move(request.relativePath), request.fromPreload});
                if (staging.usedBytes() >= MaximumBatchBytes) break;
            }
            worker->commandList->end();
            if (results.empty()) continue;
            {
                // The device may run every queue in turn: one stream batch on it at a time keeps
                // the upload thread's next batch behind at most one of ours.
                std::lock_guard submitLock(cache.streamSubmitMutex);
                worker->execute();
                worker->wait();
            }
            staging.reset();
            {
                std::lock_guard lock(cache.uploadQueueMutex);
                for (TextureStreamResult& result : results) cache.streamResultQueue.push_back(std::move(result));
            }
            cache.uploadQueueChanged.notify_all();
        }
        results.clear();
    }
    bytes = {};
}

Texture* TextureCache::decodeReplacement(kiln::RenderDevice* device, kiln::RenderCommandList* commandList,
                                         const std::vector<uint8_t>& bytes, std::unique_ptr<kiln::RenderBuffer>& uploadBuffer,
                                         kiln::RenderPool* pool, std::mutex* poolMutex) {
    UploadStaging staging(device, 0, pool, poolMutex);
    Texture* texture = decodeReplacement(device, commandList, bytes, staging);
    if (texture != nullptr) uploadBuffer = staging.releaseSingleBuffer();
    return texture;
}

Texture* TextureCache::decodeReplacement(kiln::RenderDevice* device, kiln::RenderCommandList* commandList,
                                         const std::vector<uint8_t>& bytes, UploadStaging& staging) {
    if (bytes.size() < 4) return nullptr;
    const uint32_t magic = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    auto texture = std::make_unique<Texture>();
    if (magic == DDSMagic) {
        if (!texture->setDDS(device, commandList, bytes.data(), bytes.size(), staging)) return nullptr;
        return texture.release();
    }
    if (magic == PNGMagic) {
        if (bytes.size() > uint64_t(INT32_MAX)) return nullptr;
        // The size in the header is checked before anything is expanded.
        int width = 0, height = 0, channels = 0;
        if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels)) return nullptr;
        if (width <= 0 || height <= 0 || uint64_t(width) > MaximumPNGSide || uint64_t(height) > MaximumPNGSide) return nullptr;
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
        if (pixels == nullptr) return nullptr;
        const bool made =
            texture->setRGBA8(device, commandList, pixels, uint32_t(width), uint32_t(height), uint32_t(width) * 4, staging);
        stbi_image_free(pixels);
        if (!made) return nullptr;
        return texture.release();
    }
    return nullptr;
}

} // namespace Tessera
