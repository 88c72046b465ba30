// The buffer uploader: buffer growth on submit, the staging copy on "Tessera Buffer", and the
// barriers and copies recorded into the caller's command list.
#include "gpu/buffer_uploader.hpp"

#include <cstdio>
#include <cstring>

#include "common/platform_utilities.hpp"
#include "gpu/render_worker.hpp"
#include "platform/thread.hpp"

namespace Tessera {

namespace {

// Whether an upload is copied and recorded this time.
bool takesPart(const BufferUpload& upload) { return upload.data != nullptr && upload.begin < upload.end; }

// Returns the pair to its unbuilt state. The views go first, since they were created from the
// default buffer. A null default buffer is what makes resizeBuffers build the pair again at the
// next submit.
void emptyPair(BufferPair& pair) {
    pair.formattedViews.clear();
    pair.defaultBuffer.reset();
    pair.uploadBuffer.reset();
    pair.allocatedSize = 0;
}

// Scratch barrier lists, emptied and reused on every call.
platform::ThreadScratch<std::vector<kiln::RenderBufferBarrier>> beforeBarriersPerThread;
platform::ThreadScratch<std::vector<kiln::RenderBufferBarrier>> afterBarriersPerThread;

// Shared by the steps before and after the copy, which differ only in access and stages. Uploads
// that were dropped or have nothing to copy get no barrier, and if none is left the command list
// is not touched.
void recordBarriers(RenderWorker* worker, const std::vector<BufferUpload>& uploads,
                    std::vector<kiln::RenderBufferBarrier>& barriers, kiln::RenderBufferAccessBits access,
                    kiln::RenderBarrierStages stages) {
    barriers.clear();
    for (const BufferUpload& upload : uploads) {
        if (takesPart(upload)) barriers.push_back({upload.bufferPair->defaultBuffer.get(), access});
    }
    if (!barriers.empty()) {
        worker->commandList->barriers(stages, barriers.data(), static_cast<uint32_t>(barriers.size()), nullptr, 0);
    }
}

} // namespace

// Gives half as much room again, at least 256 bytes, rounded up to a multiple of 256, so that an
// array growing a little each time is not rebuilt at every submit. 1000 bytes become 1500 and then
// 1536; 0 bytes become 256. Returns false, leaving size unset, when three times bytes does not fit
// in 64 bits.
bool BufferUploader::allocationSize(uint64_t bytes, uint64_t& size) {
    uint64_t tripled = 0;
    if (__builtin_mul_overflow(bytes, uint64_t(3), &tripled)) return false;
    uint64_t grown = tripled >> 1;
    if (grown < 257) grown = 256;
    if (grown > UINT64_MAX - 255) return false;
    size = (grown + 255) & ~uint64_t(255);
    return true;
}

// The flag is set before the thread starts, because the loop returns as soon as it sees it false.
BufferUploader::BufferUploader(kiln::RenderDevice* device) : device(device) {
    running = true;
    uploadThread = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Changing the flag under the mutex keeps it from falling between the thread's test of its
        // condition and its going to sleep, which would lose the wake-up and hang the join.
        std::lock_guard<std::mutex> lock(uploadMutex);
        running = false;
    }
    uploadCondition.notify_all();
    uploadThread.join();
}

// Buffers are made and mapped here, on the caller's thread; only the memory copy is left to the
// upload thread. The list is copied but the arrays it points at are not, so they must stay
// readable and unchanged until wait returns. The call blocks while a copy is running, since the
// thread holds uploadMutex throughout.
void BufferUploader::submit(RenderWorker* worker, const std::vector<BufferUpload>& list) {
    {
        std::lock_guard<std::mutex> lock(uploadMutex);
        // A submission the thread has not taken yet is replaced: release its mappings first.
        if (pending) unmapStagingBuffers();
        uploads = list;
        resizeBuffers(worker);
        mapStagingBuffers();
        pending = true;
    }
    uploadCondition.notify_all();
}

void BufferUploader::resizeBuffers(RenderWorker* worker) {
    kiln::RenderDevice* creator = worker->device;
    for (BufferUpload& upload : uploads) {
        BufferPair& pair = *upload.bufferPair;
        uint64_t bytes = 0;
        uint64_t size = 0;
        // The later steps multiply begin and end by the stride without checking, and rely on this
        // test.
        if (__builtin_mul_overflow(upload.end, upload.stride, &bytes) || !allocationSize(bytes, size)) {
            std::fprintf(stderr, "Buffer upload dropped: %llu elements of %llu bytes do not fit in a buffer.\n",
                         static_cast<unsigned long long>(upload.end), static_cast<unsigned long long>(upload.stride));
            // A null data pointer marks the upload as dropped: takesPart then skips it when
            // mapping, copying and recording. Only the uploader's own copy of the list is changed.
            upload.data = nullptr;
            continue;
        }
        // A pair with no default buffer is built even when there is nothing to copy, so an empty
        // array still gets a 256-byte buffer. Otherwise the pair is rebuilt only when the bytes
        // needed exceed its allocation: one of 1536 bytes serves up to 1536, and 1537 makes a new
        // one of 2560.
        const bool rebuild = pair.defaultBuffer == nullptr || (takesPart(upload) && pair.allocatedSize < bytes);
        if (!rebuild) continue;

        pair.formattedViews.clear();
        pair.allocatedSize = size;
        kiln::RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = kiln::RenderHeapType::UPLOAD;
        desc.flags = kiln::RenderBufferFlag::NONE;
        desc.committed = false;
        pair.uploadBuffer = creator->createBuffer(desc);
        desc.heapType = kiln::RenderHeapType::DEFAULT;
        desc.flags = upload.bufferFlags;
        pair.defaultBuffer = pair.uploadBuffer != nullptr ? creator->createBuffer(desc) : nullptr;
        bool made = pair.uploadBuffer != nullptr && pair.defaultBuffer != nullptr;
        for (size_t i = 0; made && i < upload.formats.size(); i++) {
            std::unique_ptr<kiln::RenderBufferFormattedView> view =
                pair.defaultBuffer->createBufferFormattedView(upload.formats[i]);
            made = view != nullptr;
            pair.formattedViews.push_back(std::move(view));
        }
        if (!made) {
            std::fprintf(stderr,
                         "Buffer upload dropped: a buffer of %llu bytes or one of its views could not be created; "
                         "it is made again at the next submit.\n",
                         static_cast<unsigned long long>(size));
            // Also discards a null view, which the loop above stores before it stops.
            emptyPair(pair);
            upload.data = nullptr;
            continue;
        }
        // The fresh buffers hold nothing yet: the whole array is copied.
        upload.begin = 0;
    }
}

// Keeps mappedStaging parallel to uploads: entry i is the mapping of upload i, or null when there
// is nothing to copy or unmap.
void BufferUploader::mapStagingBuffers() {
    mappedStaging.assign(uploads.size(), nullptr);
    for (size_t i = 0; i < uploads.size(); i++) {
        BufferUpload& upload = uploads[i];
        if (!takesPart(upload)) continue;
        void* mapped = upload.bufferPair->uploadBuffer->map(0, nullptr);
        if (mapped == nullptr) {
            std::fprintf(stderr,
                         "Buffer upload dropped: its staging buffer of %llu bytes could not be mapped; it is made "
                         "again at the next submit.\n",
                         static_cast<unsigned long long>(upload.bufferPair->allocatedSize));
            // An earlier upload of the same pair loses its mapping with the buffer.
            for (size_t j = 0; j < i; j++) {
                if (uploads[j].bufferPair == upload.bufferPair) {
                    mappedStaging[j] = nullptr;
                    // Clearing the data as well keeps the recording steps away from the emptied
                    // pair.
                    uploads[j].data = nullptr;
                }
            }
            emptyPair(*upload.bufferPair);
            upload.data = nullptr;
            continue;
        }
        mappedStaging[i] = static_cast<uint8_t*>(mapped);
    }
}

// Finds the buffers through uploads, so submit must call this before it replaces the list. Both
// callers hold uploadMutex.
void BufferUploader::unmapStagingBuffers() {
    for (size_t i = 0; i < mappedStaging.size(); i++) {
        if (mappedStaging[i] != nullptr) uploads[i].bufferPair->uploadBuffer->unmap(0, nullptr);
        mappedStaging[i] = nullptr;
    }
}

// First of the three recording steps; the copies and then the after barriers follow. They read the
// list left by submit, including its dropped uploads and widened ranges, without locking, so they
// must come after submit and not overlap another. Recording does not need the staging bytes, but
// the GPU does: call wait before executing the list.
void BufferUploader::commandListBeforeBarriers(RenderWorker* worker) {
    recordBarriers(worker, uploads, beforeBarriersPerThread.get(), kiln::RenderBufferAccess::WRITE,
                   kiln::RenderBarrierStage::COPY);
}

void BufferUploader::commandListCopyResources(RenderWorker* worker) {
    for (const BufferUpload& upload : uploads) {
        if (!takesPart(upload)) continue;
        // The staging and default buffers share one layout, so one offset serves both. With begin
        // 2, end 5 and stride 16, 48 bytes are copied at offset 32.
        const uint64_t offset = upload.begin * upload.stride;
        const BufferPair& pair = *upload.bufferPair;
        worker->commandList->copyBufferRegion(kiln::RenderBufferReference(pair.defaultBuffer.get(), offset),
                                              kiln::RenderBufferReference(pair.uploadBuffer.get(), offset),
                                              (upload.end - upload.begin) * upload.stride);
    }
}

void BufferUploader::commandListAfterBarriers(RenderWorker* worker) {
    recordBarriers(worker, uploads, afterBarriersPerThread.get(), kiln::RenderBufferAccess::READ,
                   kiln::RenderBarrierStage::GRAPHICS | kiln::RenderBarrierStage::COMPUTE |
                       kiln::RenderBarrierStage::COPY);
}

// Returns once the last submission has been copied or discarded, and at once if none is pending.
void BufferUploader::wait() {
    std::unique_lock<std::mutex> lock(pendingMutex);
    pendingCondition.wait(lock, [this] { return !pending; });
}

void BufferUploader::threadLoop() {
    Thread::setCurrentThreadName("Tessera Buffer");
    std::unique_lock<std::mutex> lock(uploadMutex);
    for (;;) {
        // The mutex is released only while waiting here, so a submission cannot change during its
        // copy.
        uploadCondition.wait(lock, [this] { return !running || pending; });
        if (pending) {
            if (running) {
                for (size_t i = 0; i < uploads.size(); i++) {
                    uint8_t* mapped = mappedStaging[i];
                    if (mapped == nullptr) continue;
                    const BufferUpload& upload = uploads[i];
                    const uint64_t first = upload.begin * upload.stride;
                    const uint64_t last = upload.end * upload.stride;
                    // Data points at element 0 of the array, not at element begin, so the same
                    // offset applies to source and destination.
                    std::memcpy(mapped + first, static_cast<const uint8_t*>(upload.data) + first, last - first);
                    const kiln::RenderRange written = {first, last};
                    upload.bufferPair->uploadBuffer->unmap(0, &written);
                    // Marks the mapping as released, so that unmapStagingBuffers does not unmap it
                    // a second time.
                    mappedStaging[i] = nullptr;
                }
            } else {
                // Stopping: nothing is copied, but the mappings are released.
                unmapStagingBuffers();
            }
            {
                std::lock_guard<std::mutex> pendingLock(pendingMutex);
                pending = false;
            }
            pendingCondition.notify_all();
        }
        // Tested after the pending work, so that a submission caught by the stop still has its
        // mappings released and its waiters woken.
        if (!running) return;
    }
}

} // namespace Tessera
