// The RSP vertex pass over a workload's draw data.
#include "workloads/rsp_processor.hpp"

#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"

namespace Tessera {

namespace {

// Gives null for an index past the slot's views, so a caller may ask for view 1 of a slot that has
// only one. The pair keeps ownership of the view.
const kiln::RenderBufferFormattedView* view(const BufferPair& pair, size_t index) {
    return index < pair.formattedViews.size() ? pair.formattedViews[index].get() : nullptr;
}

// Binds a formatted view of a slot; false when the slot has no buffer or not that view.
bool bindFormatted(kiln::RenderDescriptorSet* set, uint32_t binding, const BufferPair& pair, size_t viewIndex) {
    const kiln::RenderBufferFormattedView* v = view(pair, viewIndex);
    if (pair.defaultBuffer == nullptr || v == nullptr) return false;
    set->setBuffer(binding, pair.defaultBuffer.get(), pair.allocatedSize, nullptr, v);
    return true;
}

// Leaves the descriptor as it was when the buffer is null or the size is zero, and reports that
// with false.
bool bindStructured(kiln::RenderDescriptorSet* set, uint32_t binding, kiln::RenderBuffer* buffer, uint64_t size, uint32_t stride) {
    if (buffer == nullptr || size == 0) return false;
    const kiln::RenderBufferStructuredView structured{stride, 0};
    set->setBuffer(binding, buffer, size, &structured, nullptr);
    return true;
}

// Covers the whole allocation rather than the bytes in use, so the shader's range is limited by
// the counts in the push constants.
bool bindSlot(kiln::RenderDescriptorSet* set, uint32_t binding, const BufferPair& pair, uint32_t stride) {
    return bindStructured(set, binding, pair.defaultBuffer.get(), pair.allocatedSize, stride);
}

bool bindOutput(kiln::RenderDescriptorSet* set, uint32_t binding, const OutputBuffer& output, uint32_t stride) {
    return bindStructured(set, binding, output.buffer.get(), output.allocatedSize, stride);
}

// The same test as bindFormatted without the binding, which lets prepare check each input before
// it touches the set.
bool hasFormatted(const BufferPair& pair, size_t viewIndex) { return pair.defaultBuffer != nullptr && view(pair, viewIndex) != nullptr; }

} // namespace

RSPProcessor::RSPProcessor(kiln::RenderDevice* device)
    : processSet(std::make_unique<RSPProcessDescriptorSet>(device)), modifySet(std::make_unique<RSPModifyDescriptorSet>(device)) {}

RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

// Settles the counts and descriptors of both passes, and must run before recordCommandList with
// the same output buffers. A count of zero is how it tells recordCommandList to leave a pass out.
void RSPProcessor::prepare(RenderWorker*, const DrawData& drawData, const DrawBuffers& drawBuffers, OutputBuffer* outputBuffers,
                           float prevFrameWeight, float curFrameWeight) {
    const BufferPair* s = drawBuffers.slots;
    // Vertices are appended after those already in the outputs, at 16 bytes per position. A used
    // size of 1600 gives a start of 100, and with 250 world indices 150 vertices remain to be
    // processed.
    const uint32_t vertexStart = uint32_t(outputBuffers[0].usedSize / 16);
    // Each vertex has one world index, so the length of that list is the vertex total.
    const uint32_t vertices = uint32_t(drawData.worldIndices.size());
    processConstants.vertexStart = vertexStart;
    // Used sizes beyond the vertex count (a smaller frame in a reused slot) process nothing.
    processConstants.vertexCount = vertices > vertexStart ? vertices - vertexStart : 0;
    processConstants.prevFrameWeight = prevFrameWeight;
    processConstants.curFrameWeight = curFrameWeight;

    // Every input and output must exist before anything is bound: a pass with a hole records
    // nothing rather than reading a null binding.
    bool complete = processSet != nullptr && processSet->get() != nullptr;
    for (uint32_t slot = 0; slot <= 10 && complete; slot++) complete = hasFormatted(s[slot], 0);
    // Slot 4 is read twice, through view 0 as color and through view 1 as normal, so both views
    // are required.
    complete = complete && hasFormatted(s[4], 1);
    // These slots are bound as structured buffers and need no formatted view.
    for (uint32_t slot : {19u, 20u, 21u, 22u, 23u, 24u}) complete = complete && s[slot].defaultBuffer != nullptr;
    for (uint32_t i = 0; i < 3 && complete; i++) {
        // The strides 16, 8 and 16 must agree with the used size increments and the bindOutput
        // calls below. With 1600 bytes used and 150 new vertices, output 0 needs at least 1600 +
        // 2400 = 4000 allocated bytes.
        const uint64_t stride = i == 1 ? 8 : 16;
        complete = outputBuffers[i].buffer != nullptr &&
                   outputBuffers[i].usedSize + stride * processConstants.vertexCount <= outputBuffers[i].allocatedSize;
    }
    // The used sizes have not moved yet, so an incomplete pass leaves the outputs' bookkeeping as
    // it found it.
    if (!complete) processConstants.vertexCount = 0;
    if (processConstants.vertexCount > 0) {
        // Advancing the sizes here keeps a repeated prepare from processing the same vertices
        // again: 1600 + 2400 = 4000 bytes gives a start of 250, and none of the 250 vertices are
        // left.
        outputBuffers[0].usedSize += 16ull * processConstants.vertexCount;
        outputBuffers[1].usedSize += 8ull * processConstants.vertexCount;
        outputBuffers[2].usedSize += 16ull * processConstants.vertexCount;
        RSPProcessDescriptorSet& p = *processSet;
        kiln::RenderDescriptorSet* set = p.get();
        bindFormatted(set, p.srcPos, s[0], 0);
        bindFormatted(set, p.srcVel, s[1], 0);
        bindFormatted(set, p.srcTc, s[2], 0);
        bindFormatted(set, p.srcTcVel, s[3], 0);
        bindFormatted(set, p.srcCol, s[4], 0);
        bindFormatted(set, p.srcNorm, s[4], 1);
        bindFormatted(set, p.srcViewProjIndices, s[5], 0);
        bindFormatted(set, p.srcWorldIndices, s[6], 0);
        bindFormatted(set, p.srcFogIndices, s[7], 0);
        bindFormatted(set, p.srcLightIndices, s[8], 0);
        bindFormatted(set, p.srcLightCounts, s[9], 0);
        bindFormatted(set, p.srcLookAtIndices, s[10], 0);
        // The strides of slots 19 to 22 repeat those in the UploadSlots table of
        // workload_buffers.cpp and have to change together with them.
        bindSlot(set, p.rspViewportVector, s[19], 24);
        bindSlot(set, p.rspFogVector, s[20], 8);
        bindSlot(set, p.rspLightVector, s[21], 48);
        bindSlot(set, p.rspLookAtVector, s[22], 24);
        // The slot numbers run against the order of the bindings: view-projection matrices are in
        // slot 24 and world matrices in slot 23.
        bindSlot(set, p.viewProjTransforms, s[24], 64);
        bindSlot(set, p.worldTransforms, s[23], 64);
        bindOutput(set, p.dstPos, outputBuffers[0], 16);
        bindOutput(set, p.dstTc, outputBuffers[1], 8);
        bindOutput(set, p.dstCol, outputBuffers[2], 16);
    }

    // Two list entries make one modification, and an odd last entry is dropped: 7 entries give a
    // count of 3.
    modifyConstants.modifyCount = uint32_t(drawData.modifyPositions.size()) / 2;
    // This does not depend on vertexCount, so modifications can still run when the vertex pass has
    // nothing to add.
    const bool modifiable = modifySet != nullptr && modifySet->get() != nullptr && hasFormatted(s[12], 0) &&
                            outputBuffers[0].buffer != nullptr;
    if (!modifiable) modifyConstants.modifyCount = 0;
    if (modifyConstants.modifyCount > 0) {
        bindFormatted(modifySet->get(), modifySet->srcModifyPos, s[12], 0);
        // This is the buffer that the vertex pass fills as dstPos, which is why the modify pass
        // has to be recorded second.
        bindOutput(modifySet->get(), modifySet->screenPos, outputBuffers[0], 16);
    }
}

// Reads the counts left by prepare and records up to two compute passes, each skipped when its
// count is zero or its pipeline is missing.
void RSPProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* shaderLibrary, OutputBuffer* outputBuffers) {
    kiln::RenderCommandList* list = worker->commandList.get();
    if (processConstants.vertexCount > 0 && shaderLibrary->rspProcess.pipeline != nullptr) {
        kiln::RenderBufferBarrier barriers[3];
        for (uint32_t i = 0; i < 3; i++) barriers[i] = {outputBuffers[i].buffer.get(), kiln::RenderBufferAccess::WRITE};
        list->barriers(kiln::RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
        list->setPipeline(shaderLibrary->rspProcess.pipeline.get());
        list->setComputePipelineLayout(shaderLibrary->rspProcess.pipelineLayout.get());
        list->setComputePushConstants(0, &processConstants, 0, sizeof(processConstants));
        list->setComputeDescriptorSet(processSet->get(), 0);
        // Rounds up to groups of 64 so that a partial last group still runs: 150 vertices give 213
        // / 64 = 3 groups.
        list->dispatch((processConstants.vertexCount + 63) / 64, 1, 1);
        // The same three barriers are reused with read access, so later graphics work waits for
        // the finished vertices.
        for (uint32_t i = 0; i < 3; i++) barriers[i].access = kiln::RenderBufferAccess::READ;
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, barriers, 3, nullptr, 0);
    }
    if (modifyConstants.modifyCount > 0 && shaderLibrary->rspModify.pipeline != nullptr) {
        kiln::RenderBufferBarrier barrier{outputBuffers[0].buffer.get(), kiln::RenderBufferAccess::WRITE};
        // Output 0 may just have been handed to the graphics stage by the first pass, so it is
        // taken back for compute writes here.
        list->barriers(kiln::RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
        list->setPipeline(shaderLibrary->rspModify.pipeline.get());
        list->setComputePipelineLayout(shaderLibrary->rspModify.pipelineLayout.get());
        list->setComputePushConstants(0, &modifyConstants, 0, sizeof(modifyConstants));
        list->setComputeDescriptorSet(modifySet->get(), 0);
        list->dispatch((modifyConstants.modifyCount + 63) / 64, 1, 1);
        barrier.access = kiln::RenderBufferAccess::READ;
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, &barrier, 1, nullptr, 0);
    }
}

} // namespace Tessera
