// The workload's GPU side: the draw data handed to the buffer uploader and the output buffers
// the vertex passes write.
#include <vector>

#include "common/workload.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "platform/thread.hpp"

namespace Tessera {

namespace {

using kiln::RenderFormat;
namespace Flag = kiln::RenderBufferFlag;

// One row ties a list of the draw data to its destination buffer, its upload range and the way it
// is viewed.
struct UploadSlot {
    uint32_t slot;
    // Kept apart from the slot because the two numberings diverge after 13: slot 16 uses range 15
    // and slot 27 uses range 26.
    uint32_t range;
    uint32_t stride;
    kiln::RenderBufferFlags flags;
    // The order matters for slot 4, which RSPProcessor reads through view 0 as color and through
    // view 1 as normal.
    RenderFormat formats[2];
    // Zero for structured, index and vertex data, whose formats are then ignored.
    uint32_t formatCount;
};

constexpr kiln::RenderBufferFlags FormattedStorage = Flag::FORMATTED | Flag::STORAGE;

// The 23 uploaded lists in upload order; slot 11's flags gain the acceleration-structure input
// on devices with ray tracing.
constexpr UploadSlot UploadSlots[] = {
    {0, 0, 4, Flag::FORMATTED, {RenderFormat::R32_FLOAT}, 1},
    {1, 1, 4, Flag::FORMATTED, {RenderFormat::R32_FLOAT}, 1},
    {2, 2, 4, Flag::FORMATTED, {RenderFormat::R32_FLOAT}, 1},
    {3, 3, 4, Flag::FORMATTED, {RenderFormat::R32_FLOAT}, 1},
    {4, 4, 1, FormattedStorage, {RenderFormat::R8_UINT, RenderFormat::R8_SINT}, 2},
    {5, 5, 2, FormattedStorage, {RenderFormat::R16_UINT}, 1},
    {6, 6, 2, FormattedStorage, {RenderFormat::R16_UINT}, 1},
    {7, 7, 2, FormattedStorage, {RenderFormat::R16_UINT}, 1},
    {8, 8, 2, FormattedStorage, {RenderFormat::R16_UINT}, 1},
    {9, 9, 1, FormattedStorage, {RenderFormat::R8_UINT}, 1},
    {10, 10, 2, FormattedStorage, {RenderFormat::R16_UINT}, 1},
    {11, 11, 4, Flag::INDEX | Flag::STORAGE, {}, 0},
    {12, 12, 4, Flag::FORMATTED, {RenderFormat::R32_UINT}, 1},
    {13, 13, 128, Flag::STORAGE, {}, 0},
    {16, 15, 20, Flag::STORAGE, {}, 0},
    {17, 18, 64, Flag::STORAGE, {}, 0},
    {19, 21, 24, Flag::STORAGE, {}, 0},
    {20, 22, 8, Flag::STORAGE, {}, 0},
    {21, 23, 48, Flag::STORAGE, {}, 0},
    {22, 24, 24, Flag::STORAGE, {}, 0},
    {27, 26, 4, Flag::VERTEX, {}, 0},
    {28, 27, 4, Flag::VERTEX, {}, 0},
    {29, 28, 4, Flag::VERTEX, {}, 0},
};
constexpr size_t UploadCount = sizeof(UploadSlots) / sizeof(UploadSlots[0]);
// Stops the build when a row is added or dropped without a look at the code that depends on the
// table.
static_assert(UploadCount == 23);

// Needs a case for each slot in UploadSlots. The pointers are borrowed from the draw data, so its
// lists must not be resized while an upload still reads them.
const void* uploadSource(const DrawData& d, uint32_t slot) {
    switch (slot) {
    case 0: return d.positions.data();
    case 1: return d.positionDeltas.data();
    case 2: return d.texcoords.data();
    case 3: return d.texcoordDeltas.data();
    case 4: return d.colors.data();
    case 5: return d.viewProjIndices.data();
    case 6: return d.worldIndices.data();
    case 7: return d.fogIndices.data();
    case 8: return d.lightIndices.data();
    case 9: return d.lightCounts.data();
    case 10: return d.lookAtIndices.data();
    case 11: return d.faceIndices.data();
    case 12: return d.modifyPositions.data();
    case 13: return d.rdpParams.data();
    case 16: return d.renderParams.data();
    case 17: return d.rdpTiles.data();
    case 19: return d.rspViewports.data();
    case 20: return d.rspFog.data();
    case 21: return d.rspLights.data();
    case 22: return d.rspLookAts.data();
    case 27: return d.rectPositions.data();
    case 28: return d.rectTexcoords.data();
    case 29: return d.rectColors.data();
    // Slots such as 14 or 23 have no row in the table, so uploadDrawData does not get here for
    // them.
    default: return nullptr;
    }
}

// All outputs can be written by compute shaders. The flags added on top tell how each is consumed
// afterwards: 0 to 2 as vertex buffers, 3 as ray tracing input where the device supports it, and 6
// as an index buffer.
kiln::RenderBufferFlags outputBufferFlags(uint32_t index, bool raytracing) {
    switch (index) {
    case 0:
    case 1:
    case 2: return Flag::VERTEX | Flag::STORAGE | Flag::UNORDERED_ACCESS;
    case 3: return Flag::STORAGE | Flag::UNORDERED_ACCESS | (raytracing ? Flag::ACCELERATION_STRUCTURE_INPUT : 0u);
    case 6: return Flag::INDEX | Flag::STORAGE | Flag::UNORDERED_ACCESS;
    default: return Flag::STORAGE | Flag::UNORDERED_ACCESS;
    }
}

} // namespace

// Turns each table row into one upload request and submits them together, so the uploader sees all
// slots in a single call.
void Workload::uploadDrawData(RenderWorker* worker, BufferUploader* uploader) {
    const bool raytracing = worker->device->getCapabilities().raytracing;
    // The list is kept per thread so that a steady frame allocates nothing.
    static platform::ThreadScratch<std::vector<BufferUpload>> uploadsPerThread;
    std::vector<BufferUpload>& uploads = uploadsPerThread.get();
    // Entries still hold the values of the previous call on this thread, possibly for another
    // workload, so the loop below has to assign each field again.
    uploads.resize(UploadCount);
    for (size_t i = 0; i < UploadCount; i++) {
        const UploadSlot& slot = UploadSlots[i];
        BufferUpload& upload = uploads[i];
        upload.data = uploadSource(drawData, slot.slot);
        // Begin and end come from the range index, while the data and the destination go by slot.
        upload.begin = drawRanges.ranges[slot.range].begin;
        upload.end = drawRanges.ranges[slot.range].end;
        upload.stride = slot.stride;
        upload.bufferFlags = slot.flags;
        // Added per device because the table is a compile-time constant; slot 11 holds the face
        // indices.
        if (slot.slot == 11 && raytracing) upload.bufferFlags |= Flag::ACCELERATION_STRUCTURE_INPUT;
        // Replaces the old formats and reuses their storage; a count of zero leaves the list
        // empty.
        upload.formats.assign(slot.formats, slot.formats + slot.formatCount);
        // Points into this workload, which must stay in place while the uploader uses the request.
        upload.bufferPair = &drawBuffers.slots[slot.slot];
    }
    uploader->submit(worker, uploads);
}

// Grows the outputs that are too small for this frame and leaves the others alone, so buffers
// never shrink here. It has to run before the vertex passes, which check their writes against
// allocatedSize.
void Workload::resizeOutputBuffers(RenderWorker* worker) {
    const bool raytracing = worker->device->getCapabilities().raytracing;
    for (uint32_t i = 0; i < OutputBufferCount; i++) {
        OutputBuffer& output = outputBuffers[i];
        const uint64_t need = outputBufferNeed(i);
        if (output.allocatedSize >= need) continue;
        // Adds half as much again, so slow growth does not reallocate each frame, then rounds up
        // to 256 bytes: a need of 1000 becomes 1500 and then 1536.
        const uint64_t grown = ((need + need / 2) + 255) & ~uint64_t(255);
        kiln::RenderBufferDesc desc;
        desc.size = grown;
        desc.heapType = kiln::RenderHeapType::DEFAULT;
        desc.flags = outputBufferFlags(i, raytracing);
        // Lets go of the old buffer first, so this slot does not hold both allocations at once.
        // The contents are not carried over.
        output.buffer.reset();
        output.buffer = worker->device->createBuffer(desc);
        // A buffer that could not be made is tried again next frame; its passes record nothing.
        output.allocatedSize = output.buffer != nullptr ? grown : 0;
        // The new buffer is empty, and RSPProcessor::prepare derives its first vertex from this
        // size. An output that was large enough keeps its used size.
        output.usedSize = 0;
    }
}

} // namespace Tessera
