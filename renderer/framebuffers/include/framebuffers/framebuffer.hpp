// A framebuffer's GPU side: its bookkeeping record together with the storage that moves its
// pixels between RDRAM and the GPU (uploads decoded into temporary textures with change counts,
// and readbacks of render targets in N64 pixel formats).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/framebuffer.hpp"
#include "common/rdram_change_log.hpp"
#include "gpu/descriptor_sets.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

class RenderTarget;
class RenderWorker;
class ShaderLibrary;
class TemporaryTexturePool;
struct TemporaryTexture;

class FramebufferStorage {
public:
    struct UploadSlot {
        std::unique_ptr<kiln::RenderBuffer> deviceBuffer;
        std::unique_ptr<kiln::RenderBuffer> stagingBuffer;
        std::unique_ptr<kiln::RenderBufferFormattedView> uploadView;
        std::unique_ptr<kiln::RenderBufferFormattedView> previousView;
        std::unique_ptr<kiln::RenderBufferFormattedView> readbackView;
        std::unique_ptr<FbChangesBufferDescriptorSet> descriptorSet;
        uint32_t capacity = 0;
        uint32_t uploadViewSiz = 0xFF;
        uint32_t previousViewSiz = 0xFF;
        uint32_t readbackViewSiz = 0xFF;
    };
    struct ReadbackSlot {
        std::unique_ptr<FbWriteBufferDescriptorSet> descriptorSet;
        std::unique_ptr<kiln::RenderBuffer> buffer;
        uint32_t capacity = 0;
    };

    std::unique_ptr<kiln::RenderBuffer> changeCountBuffer;
    std::unique_ptr<kiln::RenderBuffer> changeCountReadback;
    std::unique_ptr<FbChangesClearDescriptorSet> changeClearDescriptorSet;
    std::vector<UploadSlot> uploadSlots;
    std::vector<ReadbackSlot> readbackSlots;
    uint32_t uploadSlotCount = 0;
    uint32_t readbackQueued = 0;
    uint32_t readbackRead = 0;

    FramebufferStorage() = default;
    ~FramebufferStorage();
    FramebufferStorage(const FramebufferStorage&) = delete;
    FramebufferStorage& operator=(const FramebufferStorage&) = delete;

    static uint32_t imageBytes(uint32_t width, uint32_t rows, uint32_t siz) { return rows * ((width << siz) / 2); }
    static kiln::RenderFormat viewFormat(uint32_t siz);

    // Once per workload: the last upload slot becomes slot 0, the counters restart.
    void resetStagingBuffers();
    // Decodes N64-order bytes into the temporary texture; the number of changed pixels (every
    // pixel without comparison). A compared upload submits the worker's list and waits.
    uint32_t uploadChanges(RenderWorker* worker, TemporaryTexture* texture, uint32_t width, uint32_t rows, uint32_t siz,
                           uint32_t fmt, const uint8_t* bytes, bool compare, const ShaderLibrary* shaderLibrary);
    // Records the copy of rows [firstRow, endRow) of the target into a readback buffer.
    void queueReadback(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t firstRow, uint32_t endRow,
                       uint32_t siz, uint32_t fmt, uint32_t ditherPattern, uint32_t ditherSeed, const ShaderLibrary* shaderLibrary);
    // The next finished readback's bytes of rows [firstRow, endRow), N64 order; false when none.
    bool readbackToRAM(uint8_t* out, uint32_t rowBytes, uint32_t firstRow, uint32_t endRow);

private:
    bool resizeUploadSlot(kiln::RenderDevice* device, UploadSlot& slot, uint32_t bytes);
};

// The framebuffer record with its storage. Guest memory moves in both directions byte by byte as
// N64 address A <-> host byte A ^ 3, for any start and length; ranges that leave guest memory
// move nothing.
class GPUFramebuffer : public Framebuffer {
public:
    FramebufferStorage storage;
    std::vector<uint8_t> swapScratch;
    // The framebuffer serves as the depth image of a framebuffer pair (set by the workload thread).
    bool usedAsDepth = false;

    uint32_t mostUsedDitherPattern() const;
    bool overlaps(uint32_t start, uint32_t end) const { return start < addressEnd && addressStart < end; }

    // `rows` rows from addressStart into the scratch in N64 order; false when they leave guest
    // memory (the scratch is then zero).
    bool swapRows(const uint8_t* rdram, uint32_t address, uint32_t rows);

    uint32_t uploadRAMChanges(RenderWorker* worker, TemporaryTexture* texture, const uint8_t* rdram, uint32_t rows, uint32_t fmt,
                              bool compare, const ShaderLibrary* shaderLibrary);
    // A temporary texture holding `rows` rows of N64-order bytes, or null when nothing was made.
    TemporaryTexture* copyRAMToTexture(RenderWorker* worker, TemporaryTexturePool* pool, uint32_t kind, uint32_t fmt,
                                       const uint8_t* n64Bytes, uint32_t rows, const ShaderLibrary* shaderLibrary);
    TemporaryTexture* copyLoggedRAMToTexture(RenderWorker* worker, const RDRAMChangeLog& changeLog, TemporaryTexturePool* pool,
                                             uint32_t kind, uint32_t fmt, uint32_t framebufferPairIndex, uint32_t firstRow,
                                             uint32_t rows, const ShaderLibrary* shaderLibrary);
    void queueReadback(RenderWorker* worker, RenderTarget* target, uint32_t readWidth, uint32_t firstRow, uint32_t endRow,
                       uint32_t readFmt, uint32_t ditherSeed, const ShaderLibrary* shaderLibrary);
    // Writes the next finished readback into guest memory.
    void copyReadbackToRAM(uint8_t* rdram, uint32_t readWidth, uint32_t firstRow, uint32_t endRow);
};

// N64-order bytes [address, address + length) of guest memory into `out`, or back; false (and
// nothing moved) when the range leaves guest memory.
bool readGuestBytes(const uint8_t* rdram, uint32_t address, uint32_t length, uint8_t* out);
bool writeGuestBytes(uint8_t* rdram, uint32_t address, uint32_t length, const uint8_t* bytes);

} // namespace Tessera
