// Staging memory for batches of texture uploads: upload-heap buffers kept mapped and cut into
// aligned slices, reused by the next batch once the GPU has run the last one. A batch larger
// than the buffers so far adds one; the next reset folds them into one buffer of the new size.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kiln/render_interface.hpp"

namespace Tessera {

struct StagingSlice {
    kiln::RenderBuffer* buffer = nullptr;
    uint64_t offset = 0;    // of the slice in buffer
    uint8_t* data = nullptr;  // mapped, size bytes long
};

class UploadStaging {
public:
    // chunkSize 0: every slice that does not fit gets a buffer of exactly its size (one-off
    // uploads). A pool, when given, makes the buffers under poolMutex.
    UploadStaging(kiln::RenderDevice* device, uint64_t chunkSize, kiln::RenderPool* pool = nullptr,
                  std::mutex* poolMutex = nullptr);
    ~UploadStaging();
    UploadStaging(const UploadStaging&) = delete;
    UploadStaging& operator=(const UploadStaging&) = delete;

    // A slice of size bytes at an offset aligned to alignment (a power of two); false when no
    // buffer can be made or mapped.
    bool allocate(uint64_t size, uint64_t alignment, StagingSlice& slice);
    // Every slice handed out so far may be reused: call only once the GPU has run them.
    void reset();
    // The one buffer of a staging used for a single upload, for a caller that keeps it until
    // the upload has run; null when the staging holds none or several.
    std::unique_ptr<kiln::RenderBuffer> releaseSingleBuffer();
    // Bytes handed out since the last reset.
    uint64_t usedBytes() const { return used; }

    static constexpr uint64_t CopyPlacementAlignment = 512;

private:
    struct Chunk {
        std::unique_ptr<kiln::RenderBuffer> buffer;
        uint8_t* mapped = nullptr;
        uint64_t size = 0;
        uint64_t top = 0;
    };
    bool addChunk(uint64_t size);
    void releaseChunks();

    kiln::RenderDevice* device;
    uint64_t chunkSize;
    kiln::RenderPool* pool;
    std::mutex* poolMutex;
    std::vector<Chunk> chunks;
    uint64_t used = 0;
};

} // namespace Tessera
