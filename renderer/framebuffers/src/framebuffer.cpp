// Framebuffer storage: RDRAM rows into temporary textures and render targets back into RDRAM.
#include "framebuffers/framebuffer.hpp"

#include <algorithm>
#include <cstring>

#include "common/guest_memory.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"

namespace Tessera {

namespace {

// Moves image rows between guest memory and GPU textures. On the way up, guest rows are put into
// N64 byte order, staged, copied to a device buffer and decoded by a compute shader into a value
// texture and a mask. On the way down, a render target is resolved, a compute shader writes its
// pixels into a device buffer, and a host-readable copy is later written back to guest memory.
// Both directions share the upload slots, the last of which holds the contents that a comparing
// upload is measured against. Work recorded by queueReadback must have finished on the GPU before
// the matching copyReadbackToRAM.
std::unique_ptr<kiln::RenderBuffer> makeBuffer(kiln::RenderDevice* device, uint64_t size, kiln::RenderHeapType heap,
                                               kiln::RenderBufferFlags flags) {
    kiln::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    return device->createBuffer(desc);
}

// One set of flags serves both directions, because the same device buffer is shader input for an
// upload and shader output for a readback.
constexpr kiln::RenderBufferFlags DeviceBufferFlags =
    kiln::RenderBufferFlag::STORAGE | kiln::RenderBufferFlag::FORMATTED | kiln::RenderBufferFlag::UNORDERED_ACCESS;

void bufferBarrier(kiln::RenderCommandList* list, kiln::RenderBarrierStages stages, kiln::RenderBuffer* buffer,
                   kiln::RenderBufferAccessBits access) {
    const kiln::RenderBufferBarrier barrier{buffer, access};
    list->barriers(stages, &barrier, 1, nullptr, 0);
}

} // namespace

// Guest memory is held with the bytes of each 32-bit word reversed, so N64 byte A is rdram[A ^ 3]:
// address 0x1001 is found at 0x1002. The whole range is checked before anything is copied, so a
// false return leaves out untouched.
bool readGuestBytes(const uint8_t* rdram, uint32_t address, uint32_t length, uint8_t* out) {
    if (guestRange(rdram, address, length) == nullptr) return false;
    uint32_t i = 0;
    // Whole aligned words reverse at once; the edges go byte by byte.
    for (; i < length && ((address + i) & 3) != 0; i++) out[i] = rdram[(address + i) ^ 3];
    // With address 0x1002 and length 9, the loop above takes i = 0 and 1, this one takes the word
    // at 0x1004 (i = 2 to 5) and the last loop takes i = 6 to 8. Since out + i need not be
    // aligned, the words go through memcpy.
    for (; i + 4 <= length; i += 4) {
        uint32_t word;
        std::memcpy(&word, rdram + address + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + i, &word, 4);
    }
    for (; i < length; i++) out[i] = rdram[(address + i) ^ 3];
    return true;
}

// Exact inverse of readGuestBytes: both the XOR with 3 and the byte swap undo themselves. Partial
// words at the edges are stored one byte at a time, so the neighbouring bytes in those words keep
// their values.
bool writeGuestBytes(uint8_t* rdram, uint32_t address, uint32_t length, const uint8_t* bytes) {
    if (guestRange(rdram, address, length) == nullptr) return false;
    uint32_t i = 0;
    for (; i < length && ((address + i) & 3) != 0; i++) rdram[(address + i) ^ 3] = bytes[i];
    for (; i + 4 <= length; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(rdram + address + i, &word, 4);
    }
    for (; i < length; i++) rdram[(address + i) ^ 3] = bytes[i];
    return true;
}

// Descriptor sets go before the buffers they refer to. The sets inside the upload slots also bind
// changeCountBuffer, so the slots are released before it.
FramebufferStorage::~FramebufferStorage() {
    readbackSlots.clear();
    uploadSlots.clear();
    changeClearDescriptorSet.reset();
    changeCountReadback.reset();
    changeCountBuffer.reset();
}

// A pixel takes 4 << siz bits. There is no 4-bit view, so siz 0 shares the byte view, with two
// pixels in each element. The callers in this class reject siz above 3 before they get here.
kiln::RenderFormat FramebufferStorage::viewFormat(uint32_t siz) {
    switch (siz) {
    case 0:
    case 1: return kiln::RenderFormat::R8_UINT;
    case 2: return kiln::RenderFormat::R16_UINT;
    case 3: return kiln::RenderFormat::R32_UINT;
    default: return kiln::RenderFormat::UNKNOWN;
    }
}

// Starts a new round while keeping the latest contents. With three slots in use, slot 2 is swapped
// into slot 0 and the count drops to 1, so the next upload takes slot 1 and can compare against
// slot 0. The other slots keep their buffers for reuse, so the GPU must be done with them by now.
void FramebufferStorage::resetStagingBuffers() {
    if (uploadSlotCount >= 2) {
        std::swap(uploadSlots[0], uploadSlots[uploadSlotCount - 1]);
        uploadSlotCount = 1;
    }
    // Both counters rewind together, since readbackToRAM pairs its reads with the queue by
    // position alone. Readbacks not yet fetched are dropped.
    readbackQueued = 0;
    readbackRead = 0;
}

// Replaces the slot's device buffer and loses its contents; queueReadback copies the old data over
// itself when it needs it. The staging buffer is left null, because only uploadChanges needs one
// and creates it on demand.
bool FramebufferStorage::resizeUploadSlot(kiln::RenderDevice* device, UploadSlot& slot, uint32_t bytes) {
    slot.descriptorSet.reset();
    slot.readbackView.reset();
    slot.previousView.reset();
    slot.uploadView.reset();
    slot.stagingBuffer.reset();
    slot.deviceBuffer.reset();
    // 0xFF matches no valid siz, so each view is rebuilt for the new buffer at its next use.
    slot.uploadViewSiz = slot.previousViewSiz = slot.readbackViewSiz = 0xFF;
    // Capacity stays 0 if the allocation fails, so the next request tries again instead of
    // trusting a missing buffer.
    slot.capacity = 0;
    slot.deviceBuffer = makeBuffer(device, bytes, kiln::RenderHeapType::DEFAULT, DeviceBufferFlags);
    if (slot.deviceBuffer == nullptr) return false;
    slot.capacity = bytes;
    return true;
}

// Decodes rows that are already in N64 byte order into the texture pair and returns how many
// pixels count as changed. Without a comparison it only records commands and returns width * rows.
// With one it submits the worker's command list and waits for the count. A result of 0 means
// either no difference or a failure. The command list must be open on entry.
uint32_t FramebufferStorage::uploadChanges(RenderWorker* worker, TemporaryTexture* texture, uint32_t width, uint32_t rows,
                                           uint32_t siz, uint32_t fmt, const uint8_t* bytes, bool compare,
                                           const ShaderLibrary* shaderLibrary) {
    const uint32_t len = imageBytes(width, rows, siz);
    if (texture == nullptr || texture->outputSet == nullptr || texture->outputSet->get() == nullptr || len == 0 || siz > 3) {
        return 0;
    }
    kiln::RenderDevice* device = worker->device;
    // The counter is a single 32-bit value shared by all slots, so it and the set that clears it
    // are made once, on first use.
    if (changeCountBuffer == nullptr) {
        changeCountBuffer = makeBuffer(device, 4, kiln::RenderHeapType::DEFAULT,
                                       kiln::RenderBufferFlag::STORAGE | kiln::RenderBufferFlag::UNORDERED_ACCESS);
        changeCountReadback = makeBuffer(device, 4, kiln::RenderHeapType::READBACK, kiln::RenderBufferFlag::NONE);
        changeClearDescriptorSet = std::make_unique<FbChangesClearDescriptorSet>(device);
        if (changeClearDescriptorSet->get() != nullptr && changeCountBuffer != nullptr) {
            const kiln::RenderBufferStructuredView view{4, 0};
            changeClearDescriptorSet->get()->setBuffer(changeClearDescriptorSet->gOutputCount, changeCountBuffer.get(), 4, &view);
        }
    }
    if (changeCountBuffer == nullptr || changeCountReadback == nullptr) return 0;

    const uint32_t previous = uploadSlotCount;
    // Growing the vector can move its elements, so the reference to the slot is taken only after
    // this.
    if (uploadSlots.size() <= previous) uploadSlots.resize(previous + 1);
    uploadSlotCount = previous + 1;
    // The first upload of a storage has nothing to compare with and falls back to a full decode.
    const bool comparing = compare && previous > 0;
    UploadSlot& slot = uploadSlots[previous];
    if (slot.capacity < len && !resizeUploadSlot(device, slot, len)) return 0;
    // Sized to the slot's capacity and not to len, so that a later, longer upload that still fits
    // the slot can use the same staging buffer.
    if (slot.stagingBuffer == nullptr) {
        slot.stagingBuffer = makeBuffer(device, slot.capacity, kiln::RenderHeapType::UPLOAD, kiln::RenderBufferFlag::NONE);
    }
    // The view fixes how many bytes make one element, so a reused slot needs a new one when the
    // pixel size changes.
    if (slot.uploadView == nullptr || slot.uploadViewSiz != siz) {
        slot.uploadView = slot.deviceBuffer->createBufferFormattedView(viewFormat(siz));
        slot.uploadViewSiz = siz;
    }
    if (slot.descriptorSet == nullptr) slot.descriptorSet = std::make_unique<FbChangesBufferDescriptorSet>(device);
    kiln::RenderDescriptorSet* set = slot.descriptorSet->get();
    if (slot.stagingBuffer == nullptr || slot.uploadView == nullptr || set == nullptr) return 0;

    const kiln::RenderBufferStructuredView countView{4, 0};
    // Bound again on every call, because the slot's buffer or view may have been replaced and the
    // slot to compare with can differ.
    set->setBuffer(slot.descriptorSet->gNewInput, slot.deviceBuffer.get(), slot.capacity, nullptr, slot.uploadView.get());
    set->setBuffer(slot.descriptorSet->gOutputCount, changeCountBuffer.get(), 4, &countView);
    const kiln::RenderBufferFormattedView* currentView = slot.uploadView.get();
    const kiln::RenderBuffer* currentBuffer = slot.deviceBuffer.get();
    uint64_t currentSize = slot.capacity;
    if (comparing) {
        UploadSlot& last = uploadSlots[previous - 1];
        if (last.deviceBuffer != nullptr) {
            // The previous slot may have been uploaded with another pixel size. It then gets a
            // second view for the comparison, and its uploadView stays in place because the slot's
            // own descriptor set refers to it.
            if (last.uploadViewSiz != siz) {
                if (last.previousView == nullptr || last.previousViewSiz != siz) {
                    last.previousView = last.deviceBuffer->createBufferFormattedView(viewFormat(siz));
                    last.previousViewSiz = siz;
                }
                currentView = last.previousView.get();
            } else {
                currentView = last.uploadView.get();
            }
            currentBuffer = last.deviceBuffer.get();
            currentSize = last.capacity;
        }
    }
    // Without a previous upload the current input is the new one itself: nothing differs.
    set->setBuffer(slot.descriptorSet->gCurInput, currentBuffer, currentSize, nullptr, currentView);

    void* mapped = slot.stagingBuffer->map();
    if (mapped == nullptr) return 0;
    std::memcpy(mapped, bytes, len);
    const kiln::RenderRange written{0, len};
    slot.stagingBuffer->unmap(0, &written);

    // The comparing shader needs the clear shader as well, as its counter has to start from zero.
    // The full decode's count is not read back, so that path skips the clear.
    const ShaderRecord& decode = comparing ? shaderLibrary->fbChangesCompare : shaderLibrary->fbChangesFull;
    if (!decode.isValid() || (comparing && !shaderLibrary->fbChangesClear.isValid())) return 0;
    kiln::RenderCommandList* list = worker->commandList.get();
    if (comparing) {
        bufferBarrier(list, kiln::RenderBarrierStage::COMPUTE, changeCountBuffer.get(), kiln::RenderBufferAccess::WRITE);
        list->setPipeline(shaderLibrary->fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(shaderLibrary->fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(changeClearDescriptorSet->get(), 0);
        list->dispatch(1, 1, 1);
        // Makes the zero visible before the comparing dispatch touches the counter; otherwise the
        // two dispatches could overlap and give a wrong total.
        bufferBarrier(list, kiln::RenderBarrierStage::COMPUTE, changeCountBuffer.get(), kiln::RenderBufferAccess::WRITE);
    }
    // The staging data must be fully copied before the decode reads it, hence a barrier on each
    // side of the copy.
    bufferBarrier(list, kiln::RenderBarrierStage::COPY, slot.deviceBuffer.get(), kiln::RenderBufferAccess::WRITE);
    list->copyBufferRegion(kiln::RenderBufferReference(slot.deviceBuffer.get()), kiln::RenderBufferReference(slot.stagingBuffer.get()),
                           len);
    bufferBarrier(list, kiln::RenderBarrierStage::COMPUTE, slot.deviceBuffer.get(), kiln::RenderBufferAccess::READ);

    // The same nine-value layout as in queueReadback. The first row and the two dither values stay
    // 0 here, since an upload starts at row 0 and applies no dither.
    const uint32_t constants[9] = {0, 0, width, rows, fmt, siz, 0, 0, shaderLibrary->usesHDR ? 1u : 0u};
    const kiln::RenderBufferBarrier countBarrier{changeCountBuffer.get(), kiln::RenderBufferAccess::WRITE};
    const kiln::RenderTextureBarrier textureBarriers[2] = {{texture->valueTexture.get(), kiln::RenderTextureLayout::GENERAL},
                                                           {texture->maskTexture.get(), kiln::RenderTextureLayout::GENERAL}};
    list->barriers(kiln::RenderBarrierStage::COMPUTE, &countBarrier, 1, textureBarriers, 2);
    list->setPipeline(decode.pipeline.get());
    list->setComputePipelineLayout(decode.pipelineLayout.get());
    list->setComputePushConstants(0, constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(set, 0);
    list->setComputeDescriptorSet(texture->outputSet->get(), 1);
    // One group per 8 by 8 pixels, rounded up so that the right and bottom edges are covered: 320
    // by 237 gives 40 by 30 groups.
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    const kiln::RenderTextureBarrier readBarriers[2] = {{texture->valueTexture.get(), kiln::RenderTextureLayout::SHADER_READ},
                                                        {texture->maskTexture.get(), kiln::RenderTextureLayout::SHADER_READ}};
    list->barriers(kiln::RenderBarrierStage::ALL, nullptr, 0, readBarriers, 2);
    // A full decode treats every pixel as changed, so there is no count to wait for and the
    // commands stay in the open list.
    if (!comparing) return width * rows;

    const kiln::RenderBufferBarrier copyBarriers[2] = {{changeCountBuffer.get(), kiln::RenderBufferAccess::READ},
                                                       {changeCountReadback.get(), kiln::RenderBufferAccess::WRITE}};
    list->barriers(kiln::RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
    list->copyBuffer(changeCountReadback.get(), changeCountBuffer.get());
    // The caller needs the number at once, so everything recorded so far is submitted and waited
    // for. The list is reopened before the count is read, so it is open again on every way out.
    // Pipeline and descriptor bindings made earlier have to be set again.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    const kiln::RenderRange readRange{0, 4};
    const void* counted = changeCountReadback->map(0, &readRange);
    if (counted == nullptr) return 0;
    uint32_t changed;
    std::memcpy(&changed, counted, 4);
    changeCountReadback->unmap();
    return changed;
}

// Records the copy of rows firstRow to endRow of a render target towards the CPU; nothing is
// readable until the command list has run. Rows keep their absolute offsets in the buffers: with
// width 320 and siz 2 a row is 640 bytes, so rows 10 to 20 need a 12800-byte buffer of which bytes
// 6400 to 12799 are copied.
void FramebufferStorage::queueReadback(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t firstRow,
                                       uint32_t endRow, uint32_t siz, uint32_t fmt, uint32_t ditherPattern, uint32_t ditherSeed,
                                       const ShaderLibrary* shaderLibrary) {
    const uint32_t rowBytes = (width << siz) / 2;
    const uint32_t len = endRow * rowBytes;
    if (target == nullptr || target->isEmpty() || endRow <= firstRow || len == 0 || siz > 3) return;
    kiln::RenderDevice* device = worker->device;
    // Must come first, because the descriptor set and the barrier below refer to the resolved
    // texture.
    target->resolve(worker, shaderLibrary);
    if (target->textureWriteDescriptorSet == nullptr) {
        target->textureWriteDescriptorSet = std::make_unique<FbWriteTextureDescriptorSet>(device);
        if (kiln::RenderDescriptorSet* set = target->textureWriteDescriptorSet->get()) {
            set->setTexture(target->textureWriteDescriptorSet->gInput, target->getResolvedTexture(),
                            kiln::RenderTextureLayout::SHADER_READ, target->getResolvedTextureView());
        }
    }
    // Format 5 is depth, which has separate shaders for single-sample and multisampled targets.
    // Colour uses one shader whatever the sample count.
    const ShaderRecord& write = fmt != 5 ? shaderLibrary->fbWriteColor
                                         : (target->multisampling.sampleCount > 1 ? shaderLibrary->fbWriteDepthMS
                                                                                  : shaderLibrary->fbWriteDepth);
    if (!write.isValid() || target->textureWriteDescriptorSet->get() == nullptr) return;

    // The shader writes into an upload slot, so one has to exist even if nothing was uploaded
    // before.
    if (uploadSlots.empty()) {
        uploadSlots.resize(1);
        uploadSlotCount = 1;
    }
    if (uploadSlotCount == 0) uploadSlotCount = 1;
    if (readbackSlots.size() <= readbackQueued) readbackSlots.resize(readbackQueued + 1);
    ReadbackSlot& readback = readbackSlots[readbackQueued];
    readbackQueued++;

    // Writing into the latest slot makes these pixels the reference for the next comparing upload,
    // which then finds only what the CPU changed after the readback.
    UploadSlot* slot = &uploadSlots[uploadSlotCount - 1];
    kiln::RenderBuffer* oldBuffer = nullptr;
    uint32_t oldCapacity = 0;
    std::unique_ptr<kiln::RenderBuffer> keptOld;
    if (slot->capacity < len) {
        if (slot->deviceBuffer != nullptr) {
            // Keep the old slot's contents: take the next slot and copy them over.
            uploadSlotCount++;
            // The resize may move the slots, so both the old slot and the new one are looked up
            // again afterwards. oldBuffer points to the buffer object itself and not into the
            // vector.
            if (uploadSlots.size() < uploadSlotCount) uploadSlots.resize(uploadSlotCount);
            UploadSlot& old = uploadSlots[uploadSlotCount - 2];
            oldBuffer = old.deviceBuffer.get();
            oldCapacity = old.capacity;
            slot = &uploadSlots[uploadSlotCount - 1];
        }
        // The next slot may still own a large enough buffer from an earlier round, in which case
        // it is used as it is.
        if (slot->capacity < len && !resizeUploadSlot(device, *slot, len)) return;
    }
    if (slot->readbackView == nullptr || slot->readbackViewSiz != siz) {
        slot->readbackView = slot->deviceBuffer->createBufferFormattedView(viewFormat(siz));
        slot->readbackViewSiz = siz;
    }
    if (readback.capacity < len) {
        readback.buffer = makeBuffer(device, len, kiln::RenderHeapType::READBACK, kiln::RenderBufferFlag::NONE);
        readback.capacity = readback.buffer != nullptr ? len : 0;
    }
    if (readback.descriptorSet == nullptr) readback.descriptorSet = std::make_unique<FbWriteBufferDescriptorSet>(device);
    kiln::RenderDescriptorSet* set = readback.descriptorSet->get();
    if (set == nullptr || readback.buffer == nullptr || slot->readbackView == nullptr) return;
    set->setBuffer(readback.descriptorSet->gOutput, slot->deviceBuffer.get(), len, nullptr, slot->readbackView.get());

    kiln::RenderCommandList* list = worker->commandList.get();
    // The old slot was smaller than len and the new one holds at least len, so the whole old
    // buffer is carried over. Rows outside firstRow to endRow thus stay available to a later
    // comparison.
    if (oldBuffer != nullptr) {
        const kiln::RenderBufferBarrier barriers[2] = {{oldBuffer, kiln::RenderBufferAccess::READ},
                                                       {slot->deviceBuffer.get(), kiln::RenderBufferAccess::WRITE}};
        list->barriers(kiln::RenderBarrierStage::COPY, barriers, 2, nullptr, 0);
        list->copyBufferRegion(kiln::RenderBufferReference(slot->deviceBuffer.get()), kiln::RenderBufferReference(oldBuffer),
                               std::min(oldCapacity, slot->capacity));
    }
    // Besides preparing the shader write, this orders it after the copy above, which would
    // otherwise be free to overwrite the new rows.
    const kiln::RenderBufferBarrier writeBarrier{slot->deviceBuffer.get(), kiln::RenderBufferAccess::WRITE};
    const kiln::RenderTextureBarrier readTexture{target->getResolvedTexture(), kiln::RenderTextureLayout::SHADER_READ};
    list->barriers(kiln::RenderBarrierStage::COMPUTE, &writeBarrier, 1, &readTexture, 1);
    const uint32_t rows = endRow - firstRow;
    const uint32_t constants[9] = {0, firstRow, width, rows, fmt, siz, ditherPattern, ditherSeed, shaderLibrary->usesHDR ? 1u : 0u};
    list->setPipeline(write.pipeline.get());
    list->setComputePipelineLayout(write.pipelineLayout.get());
    list->setComputePushConstants(0, constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(set, 0);
    list->setComputeDescriptorSet(target->textureWriteDescriptorSet->get(), 1);
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    const kiln::RenderBufferBarrier copyBarriers[2] = {{slot->deviceBuffer.get(), kiln::RenderBufferAccess::READ},
                                                       {readback.buffer.get(), kiln::RenderBufferAccess::WRITE}};
    list->barriers(kiln::RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
    // The same offset is used on both sides, which is where readbackToRAM looks for firstRow.
    list->copyBufferRegion(kiln::RenderBufferReference(readback.buffer.get(), uint64_t(firstRow) * rowBytes),
                           kiln::RenderBufferReference(slot->deviceBuffer.get(), uint64_t(firstRow) * rowBytes),
                           uint64_t(rows) * rowBytes);
}

// Fetches the oldest readback not yet read, so calls must follow the order of queueReadback and
// use the same rows and row size. The GPU work must be complete. The first requested row lands at
// out[0], still in N64 byte order, and a slot counts as read even if the copy fails.
bool FramebufferStorage::readbackToRAM(uint8_t* out, uint32_t rowBytes, uint32_t firstRow, uint32_t endRow) {
    if (readbackRead >= readbackQueued || readbackRead >= readbackSlots.size()) return false;
    ReadbackSlot& readback = readbackSlots[readbackRead++];
    const uint64_t begin = uint64_t(firstRow) * rowBytes, end = uint64_t(endRow) * rowBytes;
    if (readback.buffer == nullptr || end > readback.capacity || end <= begin) return false;
    const kiln::RenderRange range{begin, end};
    const uint8_t* mapped = static_cast<const uint8_t*>(readback.buffer->map(0, &range));
    if (mapped == nullptr) return false;
    std::memcpy(out, mapped + begin, size_t(end - begin));
    readback.buffer->unmap();
    return true;
}

// On a tie the lowest index wins: counts 2, 5, 5, 1 give 1. With no counts at all the result is 0.
uint32_t GPUFramebuffer::mostUsedDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherPatternCounts[i] > ditherPatternCounts[best]) best = i;
    }
    return best;
}

// Fills swapScratch with the framebuffer's rows in N64 byte order. If the range is not readable it
// returns false and the scratch holds zeros.
bool GPUFramebuffer::swapRows(const uint8_t* rdram, uint32_t address, uint32_t rows) {
    const uint32_t bytes = FramebufferStorage::imageBytes(width, rows, siz);
    swapScratch.assign(bytes, 0);
    return readGuestBytes(rdram, address, bytes, swapScratch.data());
}

uint32_t GPUFramebuffer::uploadRAMChanges(RenderWorker* worker, TemporaryTexture* texture, const uint8_t* rdram, uint32_t rows,
                                          uint32_t uploadFmt, bool compare, const ShaderLibrary* shaderLibrary) {
    if (!swapRows(rdram, addressStart, rows)) return 0;
    return storage.uploadChanges(worker, texture, width, rows, siz, uploadFmt, swapScratch.data(), compare, shaderLibrary);
}

// Takes bytes already in N64 order and decodes them all without comparing, so the count is 0 only
// when the upload failed, and nullptr then tells the caller there is nothing to draw. Kind 2
// selects a depth texture.
TemporaryTexture* GPUFramebuffer::copyRAMToTexture(RenderWorker* worker, TemporaryTexturePool* pool, uint32_t kind, uint32_t uploadFmt,
                                                   const uint8_t* n64Bytes, uint32_t rows, const ShaderLibrary* shaderLibrary) {
    if (pool == nullptr || n64Bytes == nullptr || rows == 0) return nullptr;
    TemporaryTexture* texture = pool->get(worker, kind == 2, width, rows, shaderLibrary->usesHDR);
    const uint32_t changed = storage.uploadChanges(worker, texture, width, rows, siz, uploadFmt, n64Bytes, false, shaderLibrary);
    return changed != 0 ? texture : nullptr;
}

TemporaryTexture* GPUFramebuffer::copyLoggedRAMToTexture(RenderWorker* worker, const RDRAMChangeLog& changeLog,
                                                         TemporaryTexturePool* pool, uint32_t kind, uint32_t uploadFmt,
                                                         uint32_t framebufferPairIndex, uint32_t firstRow, uint32_t rows,
                                                         const ShaderLibrary* shaderLibrary) {
    const RDRAMChangeLog::Entry* entry = changeLog.find(framebufferPairIndex, addressStart + firstRow * imageRowBytes(width));
    if (entry == nullptr) return nullptr;
    // Only the rows the snapshot holds.
    const uint32_t rowBytes = imageRowBytes(width);
    if (rowBytes == 0) return nullptr;
    // A 6400-byte snapshot with 640-byte rows allows at most 10 rows. If it holds less than one
    // row, rows becomes 0 and copyRAMToTexture returns nullptr.
    rows = std::min(rows, entry->size / rowBytes);
    const uint32_t bytes = rows * rowBytes;
    swapScratch.assign(bytes, 0);
    // The snapshot is a copy of guest memory as it lies (host word order): N64 byte A + i is
    // snapshot byte ((A + i) ^ 3) - A.
    const uint8_t* logged = changeLog.data(*entry);
    const uint32_t a = entry->address;
    for (uint32_t i = 0; i < bytes; i++) {
        // With A = 0x1002, i = 2 is N64 byte 0x1004, stored at 0x1007, so k = 5. For i = 0 the
        // byte is stored at 0x1001, before the snapshot starts; k is -1 and the pixel data keeps
        // its zero there.
        const int64_t k = int64_t((a + i) ^ 3) - int64_t(a);
        if (k >= 0 && k < int64_t(entry->size)) swapScratch[i] = logged[k];
    }
    return copyRAMToTexture(worker, pool, kind, uploadFmt, swapScratch.data(), rows, shaderLibrary);
}

void GPUFramebuffer::queueReadback(RenderWorker* worker, RenderTarget* target, uint32_t readWidth, uint32_t firstRow,
                                   uint32_t endRow, uint32_t readFmt, uint32_t ditherSeed, const ShaderLibrary* shaderLibrary) {
    storage.queueReadback(worker, target, readWidth, firstRow, endRow, siz, readFmt, mostUsedDitherPattern(), ditherSeed,
                          shaderLibrary);
}

// Second half of queueReadback, to be called with the same width and rows once the GPU has
// finished. If the readback cannot be fetched, guest memory is left as it was.
void GPUFramebuffer::copyReadbackToRAM(uint8_t* rdram, uint32_t readWidth, uint32_t firstRow, uint32_t endRow) {
    const uint32_t rowBytes = (readWidth << siz) / 2;
    // queueReadback queues nothing for an empty row range or zero-byte rows either, so leaving
    // without consuming a slot keeps the two in step.
    if (endRow <= firstRow || rowBytes == 0) return;
    const uint32_t bytes = (endRow - firstRow) * rowBytes;
    swapScratch.assign(bytes, 0);
    if (!storage.readbackToRAM(swapScratch.data(), rowBytes, firstRow, endRow)) return;
    writeGuestBytes(rdram, addressStart + firstRow * rowBytes, bytes, swapScratch.data());
}

} // namespace Tessera
