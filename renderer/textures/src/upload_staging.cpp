// Staging memory reused between batches of texture uploads.
#include "textures/upload_staging.hpp"

namespace Tessera {

namespace {

// Hands out slices of mapped upload buffers by moving a top offset through the newest chunk, and
// adds a chunk when that one is full. Slices are not freed one by one: reset rewinds the chunks,
// so it may only run once the GPU has finished reading them. Buffers from a shared pool are
// created and destroyed under the pool's mutex.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

} // namespace

UploadStaging::UploadStaging(kiln::RenderDevice* device, uint64_t chunkSize, kiln::RenderPool* pool, std::mutex* poolMutex)
    : device(device), chunkSize(chunkSize), pool(pool), poolMutex(poolMutex) {}

UploadStaging::~UploadStaging() { releaseChunks(); }

void UploadStaging::releaseChunks() {
    // Unmapping comes first, because clearing the list destroys the buffers.
    for (Chunk& chunk : chunks) {
        if (chunk.mapped != nullptr) chunk.buffer->unmap();
    }
    if (pool != nullptr && poolMutex != nullptr) {
        std::lock_guard lock(*poolMutex);
        chunks.clear();
    } else {
        chunks.clear();
    }
}

bool UploadStaging::addChunk(uint64_t size) {
    kiln::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = kiln::RenderHeapType::UPLOAD;
    Chunk chunk;
    if (pool != nullptr && poolMutex != nullptr) {
        std::lock_guard lock(*poolMutex);
        chunk.buffer = pool->createBuffer(desc);
    } else {
        chunk.buffer = device->createBuffer(desc);
    }
    if (chunk.buffer == nullptr) return false;
    chunk.mapped = static_cast<uint8_t*>(chunk.buffer->map());
    if (chunk.mapped == nullptr) return false;
    chunk.size = size;
    chunks.push_back(std::move(chunk));
    return true;
}

bool UploadStaging::allocate(uint64_t size, uint64_t alignment, StagingSlice& slice) {
    // The mask in alignUp works only for powers of two, so an alignment of 0 or 48 is refused.
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return false;
    // The newest chunk is the only one with room: older ones were full when it was added.
    if (!chunks.empty()) {
        Chunk& chunk = chunks.back();
        const uint64_t offset = alignUp(chunk.top, alignment);
        if (offset <= chunk.size && chunk.size - offset >= size) {
            chunk.top = offset + size;
            used += size;
            slice = {chunk.buffer.get(), offset, chunk.mapped + offset};
            return true;
        }
    }
    // A request larger than chunkSize gets a chunk of its own size. A fresh chunk is used from
    // offset 0, which fits any alignment.
    if (!addChunk(chunkSize > size ? chunkSize : size)) return false;
    Chunk& chunk = chunks.back();
    chunk.top = size;
    used += size;
    slice = {chunk.buffer.get(), 0, chunk.mapped};
    return true;
}

void UploadStaging::reset() {
    if (chunks.size() > 1 && chunkSize != 0) {
        // One buffer large enough for a batch like the last one.
        uint64_t total = 0;
        for (const Chunk& chunk : chunks) total += chunk.size;
        // Chunks of 4 MB and 6 MB are dropped here, and the next allocation makes one of at least
        // 10 MB.
        releaseChunks();
        chunkSize = total;
    }
    for (Chunk& chunk : chunks) chunk.top = 0;
    used = 0;
}

// The caller takes ownership of the buffer, so its chunk leaves the list and releaseChunks no
// longer sees it. With no chunk or several the result is null.
std::unique_ptr<kiln::RenderBuffer> UploadStaging::releaseSingleBuffer() {
    if (chunks.size() != 1) return nullptr;
    Chunk& chunk = chunks.front();
    if (chunk.mapped != nullptr) chunk.buffer->unmap();
    std::unique_ptr<kiln::RenderBuffer> buffer = std::move(chunk.buffer);
    chunks.clear();
    used = 0;
    return buffer;
}

} // namespace Tessera
