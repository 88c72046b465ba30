// Moves arrays of CPU records into GPU buffers that shaders read: each target gets an upload-heap
// staging buffer and a default-heap buffer large enough for its array; the changed element
// range is copied into the staging buffer on the uploader's own thread "Tessera Buffer" while
// the caller records the barriers and buffer copies that move it into the GPU buffer.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/buffer_pair.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

class RenderWorker;

// One array to upload; a plain value record.
struct BufferUpload {
    // Element 0 of the source array; null: nothing to copy this time.
    const void* data = nullptr;
    // The elements [begin, end) are copied; end × stride bytes must fit in the buffers.
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t stride = 0;
    kiln::RenderBufferFlags bufferFlags = kiln::RenderBufferFlag::NONE;
    std::vector<kiln::RenderFormat> formats;
    // The caller's pair; it outlives the upload.
    BufferPair* bufferPair = nullptr;
};

class BufferUploader {
public:
    explicit BufferUploader(kiln::RenderDevice* device);
    // Stops and joins the thread.
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Takes the list as the current submission, grows the buffers where needed (with the
    // worker's device) and wakes the thread. An upload whose size overflows, or whose buffers,
    // views or staging mapping cannot be made, is dropped with one line on standard error; its
    // pair is left empty, so that the next submit makes it again and copies the whole array.
    void submit(RenderWorker* worker, const std::vector<BufferUpload>& uploads);
    // Recorded on the worker's command list by the thread that submitted, in this order (with
    // several uploaders: every uploader's before-barriers, then all copies, then all
    // after-barriers), before the list ends.
    void commandListBeforeBarriers(RenderWorker* worker);
    void commandListCopyResources(RenderWorker* worker);
    void commandListAfterBarriers(RenderWorker* worker);
    // Blocks until the thread has copied the current submission into the staging buffers; call
    // it after ending the command list and before executing it.
    void wait();

    // The size both buffers of a pair get for `bytes`: one and a half times, at least 256, rounded
    // up to a multiple of 256. False when that does not fit in 64 bits.
    static bool allocationSize(uint64_t bytes, uint64_t& size);

private:
    void resizeBuffers(RenderWorker* worker);
    void mapStagingBuffers();
    void unmapStagingBuffers();
    void threadLoop();

    std::thread uploadThread;
    std::atomic<bool> running{false};
    // Set by submit, cleared by the thread once it has copied that submission.
    std::atomic<bool> pending{false};
    std::mutex uploadMutex;
    std::mutex pendingMutex;
    std::condition_variable uploadCondition;
    std::condition_variable pendingCondition;
    kiln::RenderDevice* device;
    std::vector<BufferUpload> uploads;
    // Per upload: its staging buffer mapped by submit, null when the upload takes no part.
    std::vector<uint8_t*> mappedStaging;
};

} // namespace Tessera
