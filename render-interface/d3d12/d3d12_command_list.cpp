// Direct3D 12 command lists: tracked resource states, sample positions, root-signature bindings, draws,
// dispatches, ray dispatches, clears and copies.
#include "kiln/d3d12/d3d12_backend.hpp"

#include <cstdio>

#include "kiln/render_rules.hpp"
#include "platform/thread.hpp"

namespace kiln {

// The device-free rules carry native values as numbers: they must be the headers' values.
static_assert(uint32_t(D3D12CommandValue::CLEAR_DEPTH) == uint32_t(D3D12_CLEAR_FLAG_DEPTH) &&
              uint32_t(D3D12CommandValue::CLEAR_STENCIL) == uint32_t(D3D12_CLEAR_FLAG_STENCIL));
// resolveTextureRegion() casts the rules' mode straight to D3D12_RESOLVE_MODE, so a differing
// number would silently choose another resolve. Here it stops the build instead.
static_assert(uint32_t(D3D12CommandValue::RESOLVE_MIN) == uint32_t(D3D12_RESOLVE_MODE_MIN) &&
              uint32_t(D3D12CommandValue::RESOLVE_MAX) == uint32_t(D3D12_RESOLVE_MODE_MAX) &&
              uint32_t(D3D12CommandValue::RESOLVE_AVERAGE) == uint32_t(D3D12_RESOLVE_MODE_AVERAGE));

// The default branch would also turn an unknown type into a direct list; the constructor therefore
// rejects such types before it asks.
static D3D12_COMMAND_LIST_TYPE nativeListType(RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COMPUTE: return D3D12_COMMAND_LIST_TYPE_COMPUTE;
    case RenderCommandListType::COPY: return D3D12_COMMAND_LIST_TYPE_COPY;
    default: return D3D12_COMMAND_LIST_TYPE_DIRECT;
    }
}

// Turns a buffer and offset into the address the GPU uses: a buffer at 0x10000 with offset 0x100
// gives 0x10100. Without a buffer the result is 0, whatever the offset, which D3D12 takes as a
// null address.
static uint64_t referenceAddress(const RenderBufferReference& reference) {
    const auto* buffer = static_cast<const D3D12Buffer*>(reference.ref);
    return buffer != nullptr ? buffer->d3d->GetGPUVirtualAddress() + reference.offset : 0;
}

// Creates the allocator and the list, and leaves the list closed, ready for begin(). A failing
// step prints its code and returns instead of throwing, and a type other than the three handled
// ones creates nothing, so construction alone does not prove that there is a list to record into.
D3D12CommandList::D3D12CommandList(D3D12CommandQueue* queue) : device(queue->device), type(queue->type) {
    if (type != RenderCommandListType::DIRECT && type != RenderCommandListType::COMPUTE &&
        type != RenderCommandListType::COPY) {
        return;
    }
    const D3D12_COMMAND_LIST_TYPE listType = nativeListType(type);
    HRESULT res = device->d3d->CreateCommandAllocator(listType, IID_PPV_ARGS(&commandAllocator));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateCommandAllocator failed with error code 0x%lX.\n", res);
        commandAllocator = nullptr;
        return;
    }
    ID3D12GraphicsCommandList* list = nullptr;
    res = device->d3d->CreateCommandList(0, listType, commandAllocator, nullptr, IID_PPV_ARGS(&list));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateCommandList failed with error code 0x%lX.\n", res);
        return;
    }
    // The list is created through the base interface and then asked for the newer one that ray
    // dispatches and sample positions need. The query takes a reference of its own, so the first
    // one is released whether or not the query succeeded.
    res = list->QueryInterface(IID_PPV_ARGS(&d3d));
    list->Release();
    if (FAILED(res)) {
        std::fprintf(stderr, "QueryInterface failed with error code 0x%lX.\n", res);
        d3d = nullptr;
        return;
    }
    // A new list starts out recording, but begin() resets it, and Reset only works on a closed
    // list.
    d3d->Close();
}

D3D12CommandList::~D3D12CommandList() {
    if (d3d != nullptr) {
        d3d->Release();
    }
    if (commandAllocator != nullptr) {
        commandAllocator->Release();
    }
}

// Starts a new recording in the same memory. Resetting the allocator reclaims the commands of the
// previous recording, so the GPU must have finished executing them before this is called. Failures
// are printed and do not reach the caller.
void D3D12CommandList::begin() {
    HRESULT res = commandAllocator->Reset();
    if (FAILED(res)) {
        std::fprintf(stderr, "ID3D12CommandAllocator::Reset failed with error code 0x%lX.\n", res);
    }
    // No initial pipeline is given, so setPipeline() has to come before the first draw or
    // dispatch.
    res = d3d->Reset(commandAllocator, nullptr);
    if (FAILED(res)) {
        std::fprintf(stderr, "ID3D12GraphicsCommandList::Reset failed with error code 0x%lX.\n", res);
    }
}

void D3D12CommandList::end() {
    // This may still record a command, so it has to run before the list is closed.
    resetSamplePositions();
    const HRESULT res = d3d->Close();
    if (FAILED(res)) {
        std::fprintf(stderr, "Close failed with error code 0x%lX.\n", res);
    }
    // The members from here on mirror what has been set on the native list. A reset list starts
    // with nothing bound, so they must be forgotten too: if descriptorHeapsSet stayed true, for
    // example, the next recording would bind descriptor tables without ever setting the heaps.
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    descriptorHeapsSet = false;
    // Zero is the undefined topology, so the first draw with a real one records it. The stencil
    // reference of a fresh list is 0 as well, so a pipeline that uses 0 needs no call.
    activeTopology = 0;
    activeStencilReference = 0;
    samplePositions.clear();
}

// Turns the decision of the samplePositions tracker into a native call. The tracker has already
// moved on when this runs, so callers pass its result straight in. SET without a texture records
// nothing.
void D3D12CommandList::recordSamplePositions(D3D12SamplePositionAction action, const RenderTextureDesc* texture) {
    // Only direct lists can change sample positions; the tracked state still moves on elsewhere.
    if (type != RenderCommandListType::DIRECT) {
        return;
    }
    if (action == D3D12SamplePositionAction::SET && texture != nullptr) {
        // Sixteen is the most positions D3D12 accepts in one call. The array is per thread, so
        // lists recorded on different threads do not overwrite each other's positions.
        thread_local RenderMultisamplingLocation positions[16];
        const uint32_t count = d3d12SamplePositions(texture->multisampling, positions);
        // A pixel count of 1 applies the same pattern to every pixel. The cast relies on
        // RenderMultisamplingLocation having the memory layout of D3D12_SAMPLE_POSITION.
        d3d->SetSamplePositions(count, 1, reinterpret_cast<D3D12_SAMPLE_POSITION*>(positions));
    } else if (action == D3D12SamplePositionAction::RESET) {
        // Zero counts and a null pointer bring back the standard sample pattern.
        d3d->SetSamplePositions(0, 0, nullptr);
    }
}

// Used around barriers, copies and resolves, and paired there with resetSamplePositions(). A null
// texture reaches the tracker as a null description.
void D3D12CommandList::setSamplePositions(const D3D12Texture* texture) {
    const RenderTextureDesc* desc = texture != nullptr ? &texture->desc : nullptr;
    recordSamplePositions(samplePositions.forTexture(desc), desc);
}

void D3D12CommandList::resetSamplePositions() { recordSamplePositions(samplePositions.reset(), nullptr); }

// Follows the depth target of the bound framebuffer, because D3D12 ties the contents of a
// multisampled depth buffer to the positions it was rendered with. Without a framebuffer or a
// depth target the tracker gets null. Draws and clears call this just before their own command.
void D3D12CommandList::applyDepthSamplePositions() {
    const D3D12Texture* depth = targetFramebuffer != nullptr ? targetFramebuffer->depthTarget : nullptr;
    const RenderTextureDesc* desc = depth != nullptr ? &depth->desc : nullptr;
    recordSamplePositions(samplePositions.applyDepth(desc), desc);
}

// Topology and stencil reference belong to the pipeline object here but are separate list state in
// D3D12. They are recorded at draw time and only when they differ from the last recorded value, so
// switching pipelines without drawing adds no such calls. Every draw method has to call this
// first.
void D3D12CommandList::prepareDraw() {
    if (activeGraphicsPipeline != nullptr) {
        if (uint32_t(activeGraphicsPipeline->topology) != activeTopology) {
            d3d->IASetPrimitiveTopology(activeGraphicsPipeline->topology);
            activeTopology = uint32_t(activeGraphicsPipeline->topology);
        }
        if (activeGraphicsPipeline->stencilReference != activeStencilReference) {
            d3d->OMSetStencilRef(activeGraphicsPipeline->stencilReference);
            activeStencilReference = activeGraphicsPipeline->stencilReference;
        }
    }
    applyDepthSamplePositions();
}

void D3D12CommandList::setDescriptorHeaps() {
    if (descriptorHeapsSet) {
        return;
    }
    // Both heaps go into one call because each SetDescriptorHeaps replaces the whole set; setting
    // them one after the other would leave only the second bound.
    ID3D12DescriptorHeap* heaps[] = {device->viewHeapAllocator->heap, device->samplerHeapAllocator->heap};
    d3d->SetDescriptorHeaps(2, heaps);
    descriptorHeapsSet = true;
}

// For a UAV barrier the two states are ignored, since it only orders unordered accesses to the
// resource. A transition covers all subresources because one state is tracked for the whole
// resource.
static D3D12_RESOURCE_BARRIER nativeBarrier(ID3D12Resource* resource, D3D12BarrierAction action, uint32_t before,
                                            uint32_t after) {
    D3D12_RESOURCE_BARRIER barrier = {};
    if (action == D3D12BarrierAction::UAV) {
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
        barrier.UAV.pResource = resource;
    } else {
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
        barrier.Transition.pResource = resource;
        barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
        barrier.Transition.StateBefore = D3D12_RESOURCE_STATES(before);
        barrier.Transition.StateAfter = D3D12_RESOURCE_STATES(after);
    }
    return barrier;
}

// Updates the tracked state of each resource and gathers the native barriers into one batch at the
// end. Multisampled depth textures are the exception: they are recorded inside the loop, ahead of
// the batch, because each needs its own sample positions in force.
void D3D12CommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                uint32_t textureBarriersCount) {
    static platform::ThreadScratch<std::vector<D3D12_RESOURCE_BARRIER>> recordedPerThread;
    // The vector belongs to the calling thread and keeps its capacity between calls, so it still
    // holds the previous call's barriers until it is cleared.
    std::vector<D3D12_RESOURCE_BARRIER>& recorded = recordedPerThread.get();
    recorded.clear();
    for (uint32_t i = 0; i < bufferBarriersCount; ++i) {
        auto* buffer = static_cast<D3D12Buffer*>(bufferBarriers[i].buffer);
        const uint32_t target = d3d12BufferBarrierTarget(buffer->desc, bufferBarriers[i].access, stages);
        const bool unordered =
            (buffer->desc.flags & (RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::ACCELERATION_STRUCTURE)) != 0;
        // Read before d3d12TrackBarrier runs, because the native barrier must name the state the
        // resource is leaving.
        const uint32_t before = buffer->resourceStates;
        const D3D12BarrierAction action = d3d12TrackBarrier(type, buffer->resourceStates, target, unordered);
        // Tracking has already taken place here, so a buffer without a native resource only misses
        // the recorded barrier.
        if (action != D3D12BarrierAction::NONE && buffer->d3d != nullptr) {
            recorded.push_back(nativeBarrier(buffer->d3d, action, before, target));
        }
    }
    bool recordedWithPositions = false;
    for (uint32_t i = 0; i < textureBarriersCount; ++i) {
        auto* texture = static_cast<D3D12Texture*>(textureBarriers[i].texture);
        const uint32_t target = d3d12TextureLayoutState(textureBarriers[i].layout, texture->desc.flags, stages);
        const bool unordered = (texture->desc.flags & RenderTextureFlag::UNORDERED_ACCESS) != 0;
        const uint32_t before = texture->resourceStates;
        const D3D12BarrierAction action = d3d12TrackBarrier(type, texture->resourceStates, target, unordered);
        // The layout is stored before the early exit below, so it is up to date even when no
        // native barrier is needed.
        texture->layout = textureBarriers[i].layout;
        // A swap-chain texture whose resize failed has no resource to record a barrier on.
        if (action == D3D12BarrierAction::NONE || texture->d3d == nullptr) {
            continue;
        }
        const D3D12_RESOURCE_BARRIER barrier = nativeBarrier(texture->d3d, action, before, target);
        if (d3d12BarrierNeedsSamplePositions(texture->desc)) {
            // Multisampled depth is transitioned under the positions it was rendered with.
            setSamplePositions(texture);
            // Recorded at once rather than batched: by the time the batch is recorded, the
            // positions set for this texture are gone.
            d3d->ResourceBarrier(1, &barrier);
            recordedWithPositions = true;
        } else {
            recorded.push_back(barrier);
        }
    }
    // One reset after the loop is enough, since each such texture sets its own positions first. It
    // comes before the batch, whose barriers do not depend on special positions.
    if (recordedWithPositions) {
        resetSamplePositions();
    }
    if (!recorded.empty()) {
        d3d->ResourceBarrier(UINT(recorded.size()), recorded.data());
    }
}

void D3D12CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { d3d->Dispatch(x, y, z); }

// Builds the four shader table ranges from one buffer address and the group descriptions. Ray
// dispatches read their root arguments from the compute side, so layout, constants and sets must
// be bound with the compute methods, and a ray tracing pipeline must have been set.
void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                                 const RenderShaderBindingGroupsInfo& groups) {
    const uint64_t tableAddress = referenceAddress(shaderBindingTable);
    D3D12_DISPATCH_RAYS_DESC desc = {};
    // Ray generation is a single record with a start and a size; the other three are tables and
    // also need the stride between their records.
    desc.RayGenerationShaderRecord.StartAddress = d3d12ShaderTableGroupAddress(tableAddress, groups.rayGen);
    desc.RayGenerationShaderRecord.SizeInBytes = groups.rayGen.size;
    auto table = [tableAddress](const RenderShaderBindingGroup& group) {
        D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE range = {};
        range.StartAddress = d3d12ShaderTableGroupAddress(tableAddress, group);
        range.SizeInBytes = group.size;
        range.StrideInBytes = group.stride;
        return range;
    };
    desc.MissShaderTable = table(groups.miss);
    desc.HitGroupTable = table(groups.hitGroup);
    desc.CallableShaderTable = table(groups.callable);
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    d3d->DispatchRays(&desc);
}

void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                                     uint32_t startInstanceLocation) {
    prepareDraw();
    d3d->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    prepareDraw();
    d3d->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                              startInstanceLocation);
}

// Sets the native state for the pipeline's kind; null and unknown kinds change nothing. Only a
// graphics pipeline is remembered, as prepareDraw() reads its topology and stencil reference
// later, so that object has to stay alive while the list is being recorded.
void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* native = static_cast<const D3D12Pipeline*>(pipeline);
    if (native == nullptr) {
        return;
    }
    switch (native->type) {
    case RenderPipelineType::COMPUTE: d3d->SetPipelineState(static_cast<const D3D12ComputePipeline*>(native)->d3d); break;
    case RenderPipelineType::GRAPHICS:
        activeGraphicsPipeline = static_cast<const D3D12GraphicsPipeline*>(native);
        d3d->SetPipelineState(activeGraphicsPipeline->d3d);
        break;
    case RenderPipelineType::RAYTRACING:
        // Ray tracing pipelines are state objects and have their own setter; SetPipelineState does
        // not accept them.
        d3d->SetPipelineState1(static_cast<const D3D12RaytracingPipeline*>(native)->stateObject);
        break;
    default: break;
    }
}

// Remembers the layout because the later binding calls look up root indices and ranges in it. The
// argument must not be null, and the layout must outlive the recording. Changing to a different
// root signature drops earlier root arguments, so constants and sets are bound after this call.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetComputeRootSignature(activeComputePipelineLayout->rootSignature);
}

// Compute and graphics keep separate root signatures and arguments, so this leaves the compute
// bindings alone and needs its own constants and sets afterwards.
void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetGraphicsRootSignature(activeGraphicsPipelineLayout->rootSignature);
}

// Shared by the compute and graphics variants. Without an active layout on the chosen side, or
// with an index past its ranges, the call is dropped silently, so the layout has to be set first.
void D3D12CommandList::setPushConstants(bool compute, uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    const D3D12PipelineLayout* layout = compute ? activeComputePipelineLayout : activeGraphicsPipelineLayout;
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        return;
    }
    const D3D12RootConstantWrite write = d3d12PushConstantWrite(offset, size, layout->pushConstantRanges[rangeIndex].size);
    // The range index is passed on as the root parameter index, so the root signature must hold
    // the push constant ranges as its first parameters, in the same order.
    if (compute) {
        d3d->SetComputeRoot32BitConstants(rangeIndex, write.valueCount, data, write.firstValue);
    } else {
        d3d->SetGraphicsRoot32BitConstants(rangeIndex, write.valueCount, data, write.firstValue);
    }
}

void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    setPushConstants(true, rangeIndex, data, offset, size);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    setPushConstants(false, rangeIndex, data, offset, size);
}

// Views and samplers live in different heaps, so one set can fill up to two root tables. A part
// without descriptors is skipped, and its root index is then not read. The bounds test looks only
// at the view indices, so the layout must keep the sampler index list equally long.
void D3D12CommandList::setDescriptorSet(bool compute, RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    const D3D12PipelineLayout* layout = compute ? activeComputePipelineLayout : activeGraphicsPipelineLayout;
    const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    if (layout == nullptr || set == nullptr || setIndex >= layout->setViewRootIndices.size()) {
        return;
    }
    // The heaps have to be set before the tables, because the handles below point into them. Only
    // the first call in a recording records anything.
    setDescriptorHeaps();
    if (set->viewAllocation.count != 0) {
        // The set stores just its offset in the shared heap; the allocator turns that into the
        // handle the GPU uses.
        const auto handle = device->viewHeapAllocator->getGPUHandleAt(set->viewAllocation.offset);
        if (compute) {
            d3d->SetComputeRootDescriptorTable(layout->setViewRootIndices[setIndex], handle);
        } else {
            d3d->SetGraphicsRootDescriptorTable(layout->setViewRootIndices[setIndex], handle);
        }
    }
    if (set->samplerAllocation.count != 0) {
        const auto handle = device->samplerHeapAllocator->getGPUHandleAt(set->samplerAllocation.offset);
        if (compute) {
            d3d->SetComputeRootDescriptorTable(layout->setSamplerRootIndices[setIndex], handle);
        } else {
            d3d->SetGraphicsRootDescriptorTable(layout->setSamplerRootIndices[setIndex], handle);
        }
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(true, descriptorSet, setIndex);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(false, descriptorSet, setIndex);
}

void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) {
    if (activeGraphicsPipelineLayout == nullptr ||
        rootDescriptorIndex >= activeGraphicsPipelineLayout->rootDescriptorRootIndicesAndTypes.size()) {
        return;
    }
    // The caller's index counts root descriptors only. This list maps it to the real root
    // parameter index and to the type, which decides the native call; constants and tables take up
    // root parameters as well, so the two numbers can differ.
    const auto& [rootIndex, rootType] = activeGraphicsPipelineLayout->rootDescriptorRootIndicesAndTypes[rootDescriptorIndex];
    const uint64_t address = referenceAddress(bufferReference);
    switch (rootType) {
    case RenderRootDescriptorType::CONSTANT_BUFFER: d3d->SetGraphicsRootConstantBufferView(rootIndex, address); break;
    case RenderRootDescriptorType::SHADER_RESOURCE: d3d->SetGraphicsRootShaderResourceView(rootIndex, address); break;
    case RenderRootDescriptorType::UNORDERED_ACCESS: d3d->SetGraphicsRootUnorderedAccessView(rootIndex, address); break;
    default: break;
    }
}

// Null unbinds the index buffer. Otherwise the view is copied into the native structure, so the
// caller's view need not outlive the call, though the buffer itself must live until the GPU has
// used it.
void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        d3d->IASetIndexBuffer(nullptr);
        return;
    }
    D3D12_INDEX_BUFFER_VIEW native = {};
    native.BufferLocation = referenceAddress(view->buffer);
    native.SizeInBytes = view->size;
    native.Format = DXGI_FORMAT(toDXGI(view->format));
    d3d->IASetIndexBuffer(&native);
}

// Binds viewCount consecutive slots beginning at startSlot; a null view array unbinds those same
// slots.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot* inputSlots) {
    if (views == nullptr) {
        d3d->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    static platform::ThreadScratch<std::vector<D3D12_VERTEX_BUFFER_VIEW>> nativesPerThread;
    std::vector<D3D12_VERTEX_BUFFER_VIEW>& natives = nativesPerThread.get();
    natives.assign(viewCount, D3D12_VERTEX_BUFFER_VIEW{});
    for (uint32_t i = 0; i < viewCount; ++i) {
        natives[i].BufferLocation = referenceAddress(views[i].buffer);
        natives[i].SizeInBytes = views[i].size;
        // D3D12 takes the stride from the view, while callers describe it per input slot. The
        // lookup goes by slot number, not by position in the array: with startSlot 2, the second
        // view (i = 1) asks for slot 3.
        natives[i].StrideInBytes = d3d12VertexStride(inputSlots, viewCount, startSlot + i);
    }
    d3d->IASetVertexBuffers(startSlot, viewCount, natives.data());
}

// Each call replaces the whole set of viewports, so all those needed by the next draws must be
// passed together.
void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    static platform::ThreadScratch<std::vector<D3D12_VIEWPORT>> nativesPerThread;
    std::vector<D3D12_VIEWPORT>& natives = nativesPerThread.get();
    natives.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        natives[i] = {viewports[i].x, viewports[i].y, viewports[i].width, viewports[i].height, viewports[i].minDepth,
                      viewports[i].maxDepth};
    }
    d3d->RSSetViewports(count, natives.data());
}

// Fills the caller's vector and returns a pointer into it, valid until that vector changes. A
// count of 0 returns null and never reads `rects`, which lets the clear methods pass a null array.
static const D3D12_RECT* nativeRects(const RenderRect* rects, uint32_t count, std::vector<D3D12_RECT>& natives) {
    natives.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        natives[i] = {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
    }
    return count != 0 ? natives.data() : nullptr;
}

// Replaces all scissor rectangles at once. D3D12 applies the scissor test to every draw, so a
// recording has to set rectangles before it draws.
void D3D12CommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    static platform::ThreadScratch<std::vector<D3D12_RECT>> nativesPerThread;
    std::vector<D3D12_RECT>& natives = nativesPerThread.get();
    d3d->RSSetScissorRects(count, nativeRects(scissorRects, count, natives));
}

// Binds the colour and depth targets and keeps the framebuffer, whose handles the clear methods
// and sample positions use later; it must therefore stay alive until end() or the next call. Null
// unbinds all targets, after which clears are ignored.
void D3D12CommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    targetFramebuffer = static_cast<const D3D12Framebuffer*>(framebuffer);
    if (targetFramebuffer == nullptr) {
        d3d->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        return;
    }
    const auto& colors = targetFramebuffer->colorHandles;
    const bool hasDepth = targetFramebuffer->depthTarget != nullptr;
    // FALSE says that the colour handles are a list of separate descriptors, not the start of one
    // contiguous range.
    d3d->OMSetRenderTargets(UINT(colors.size()), colors.empty() ? nullptr : colors.data(), FALSE,
                            hasDepth ? &targetFramebuffer->depthHandle : nullptr);
    // Only tells the tracker about the change. The positions themselves are recorded by the next
    // draw or clear, through applyDepthSamplePositions().
    samplePositions.framebufferChanged();
}

// Clears one colour attachment of the bound framebuffer. Without a framebuffer, or with an index
// past its colour handles, nothing is recorded.
void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor color, const RenderRect* clearRects,
                                  uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) {
        return;
    }
    applyDepthSamplePositions();
    static platform::ThreadScratch<std::vector<D3D12_RECT>> rectsPerThread;
    std::vector<D3D12_RECT>& rects = rectsPerThread.get();
    // A null array forces the count to 0, whatever the caller passed, so no rectangle is read and
    // the whole attachment is cleared.
    const uint32_t count = clearRects != nullptr ? clearRectsCount : 0;
    const FLOAT rgba[4] = {color.r, color.g, color.b, color.a};
    d3d->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], rgba, count,
                               nativeRects(clearRects, count, rects));
}

void D3D12CommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                  const RenderRect* clearRects, uint32_t clearRectsCount) {
    const uint32_t flags = d3d12ClearFlags(clearDepth, clearStencil);
    // With neither depth nor stencil requested there is nothing to clear, and D3D12 expects at
    // least one flag.
    if (targetFramebuffer == nullptr || targetFramebuffer->depthTarget == nullptr || flags == 0) {
        return;
    }
    applyDepthSamplePositions();
    static platform::ThreadScratch<std::vector<D3D12_RECT>> rectsPerThread;
    std::vector<D3D12_RECT>& rects = rectsPerThread.get();
    const uint32_t count = clearRects != nullptr ? clearRectsCount : 0;
    // The stencil value is cut to its low eight bits, so 0x1FF clears to 0xFF.
    d3d->ClearDepthStencilView(targetFramebuffer->depthHandle, D3D12_CLEAR_FLAGS(flags), depthValue,
                               UINT8(stencilValue & 0xFF), count, nativeRects(clearRects, count, rects));
}

// Both references must name a buffer, since they are dereferenced untested. The copy does not
// transition anything: the caller brings the buffers into copy states with barriers() beforehand.
void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) {
    const auto* dst = static_cast<const D3D12Buffer*>(dstBuffer.ref);
    const auto* src = static_cast<const D3D12Buffer*>(srcBuffer.ref);
    d3d->CopyBufferRegion(dst->d3d, dstBuffer.offset, src->d3d, srcBuffer.offset, size);
}

// Describes one side of a copy, either as image rows placed in a buffer or as one subresource of a
// texture. A missing buffer or texture gives a null resource instead of a crash here.
static D3D12_TEXTURE_COPY_LOCATION nativeCopyLocation(const RenderTextureCopyLocation& location) {
    D3D12_TEXTURE_COPY_LOCATION native = {};
    if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const auto* buffer = static_cast<const D3D12Buffer*>(location.buffer);
        const auto& footprint = location.placedFootprint;
        native.pResource = buffer != nullptr ? buffer->d3d : nullptr;
        native.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        native.PlacedFootprint.Offset = footprint.offset;
        native.PlacedFootprint.Footprint.Format = DXGI_FORMAT(toDXGI(footprint.format));
        native.PlacedFootprint.Footprint.Width = footprintRowLength(footprint.format, footprint.width);
        native.PlacedFootprint.Footprint.Height = footprintRowLength(footprint.format, footprint.height);
        native.PlacedFootprint.Footprint.Depth = footprint.depth;
        // The pitch comes from rowWidth rather than width, so the rows in the buffer may be longer
        // than the part being copied.
        native.PlacedFootprint.Footprint.RowPitch = d3d12FootprintRowPitch(footprint.format, footprint.rowWidth);
    } else {
        const auto* texture = static_cast<const D3D12Texture*>(location.texture);
        native.pResource = texture != nullptr ? texture->d3d : nullptr;
        native.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // Subresources are numbered mip by mip within each array layer: mip 2 of layer 3 in a
        // texture with 10 mips is 2 + 3 * 10 = 32.
        native.SubresourceIndex = texture != nullptr
                                      ? location.subresource.mipLevel + location.subresource.arrayIndex * texture->desc.mipLevels
                                      : 0;
    }
    return native;
}

void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    const D3D12_TEXTURE_COPY_LOCATION dst = nativeCopyLocation(dstLocation);
    const D3D12_TEXTURE_COPY_LOCATION src = nativeCopyLocation(srcLocation);
    // The box is only passed on when the caller gave one; a null box copies the whole source
    // subresource.
    D3D12_BOX box = {};
    if (srcBox != nullptr) {
        box = {UINT(srcBox->left), UINT(srcBox->top), UINT(srcBox->front), UINT(srcBox->right), UINT(srcBox->bottom),
               UINT(srcBox->back)};
    }
    // The positions follow the destination texture, not the source.
    setSamplePositions(static_cast<const D3D12Texture*>(dstLocation.texture));
    d3d->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, srcBox != nullptr ? &box : nullptr);
    // Ends the special positions so that they do not carry over into later commands; the next draw
    // or clear applies those of its depth target again.
    resetSamplePositions();
}

void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    d3d->CopyResource(static_cast<const D3D12Buffer*>(dstBuffer)->d3d, static_cast<const D3D12Buffer*>(srcBuffer)->d3d);
}

// Copies every subresource, so both textures must match in size, mip count and layers, with
// compatible formats. The copy runs under the destination's sample positions.
void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    setSamplePositions(dst);
    d3d->CopyResource(dst->d3d, static_cast<const D3D12Texture*>(srcTexture)->d3d);
    resetSamplePositions();
}

// Resolves only subresource 0, the first mip of the first layer, using the destination's format.
void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    setSamplePositions(dst);
    d3d->ResolveSubresource(dst->d3d, 0, static_cast<const D3D12Texture*>(srcTexture)->d3d, 0,
                            DXGI_FORMAT(toDXGI(dst->desc.format)));
    resetSamplePositions();
}

// Unlike resolveTexture(), this can take part of the source, place it at dstX, dstY and choose how
// samples are combined. A null srcRect resolves the whole source; only subresource 0 is involved
// on either side.
void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode resolveMode) {
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    D3D12_RECT rect = {};
    if (srcRect != nullptr) {
        rect = {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    }
    const uint32_t mode = d3d12ResolveMode(resolveMode);
    setSamplePositions(dst);
    d3d->ResolveSubresourceRegion(dst->d3d, 0, dstX, dstY, static_cast<const D3D12Texture*>(srcTexture)->d3d, 0,
                                  srcRect != nullptr ? &rect : nullptr, DXGI_FORMAT(toDXGI(dst->desc.format)),
                                  D3D12_RESOLVE_MODE(mode));
    resetSamplePositions();
}

// D3D12 treats the two preferences as mutually exclusive, so a build should ask for one at most.
// Asking for neither gives no flags.
static D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS asBuildFlags(bool preferFastBuild, bool preferFastTrace) {
    return D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS(
        (preferFastTrace ? D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE : 0) |
        (preferFastBuild ? D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD : 0));
}

// An acceleration structure occupies part of a buffer, so its address is the buffer's plus its
// offset. Neither the structure nor its buffer may be null.
static uint64_t structureAddress(const RenderAccelerationStructure* structure) {
    const auto* native = static_cast<const D3D12AccelerationStructure*>(structure);
    return native->buffer->d3d->GetGPUVirtualAddress() + native->offset;
}

void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                          RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo& buildInfo) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = structureAddress(dstAccelerationStructure);
    desc.ScratchAccelerationStructureData = referenceAddress(scratchBuffer);
    desc.Inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    desc.Inputs.Flags = asBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    desc.Inputs.NumDescs = buildInfo.meshCount;
    desc.Inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // buildData must already hold an array of native geometry descriptions, at least meshCount of
    // them. The array is read while recording, but the GPU buffers it points to must stay alive
    // until the build has run.
    desc.Inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    d3d->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                       RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                       const RenderTopLevelASBuildInfo& buildInfo) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = structureAddress(dstAccelerationStructure);
    desc.ScratchAccelerationStructureData = referenceAddress(scratchBuffer);
    desc.Inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    desc.Inputs.Flags = asBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    desc.Inputs.NumDescs = buildInfo.instanceCount;
    desc.Inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // The instances are read from GPU memory when the build executes, not while recording. The
    // buffer must therefore be filled before then and left unchanged until the build is done.
    desc.Inputs.InstanceDescs = referenceAddress(instancesBuffer);
    d3d->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

// A timestamp has no beginning, so only EndQuery is recorded. The value is then copied to the
// pool's readback buffer and can be read once the GPU has executed the list.
void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    d3d->EndQuery(pool->d3d, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    // Each timestamp takes 8 bytes, so query 3 lands at byte 24.
    d3d->ResolveQueryData(pool->d3d, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1,
                          static_cast<const D3D12Buffer*>(pool->readbackBuffer.get())->d3d, uint64_t(queryIndex) * 8);
}

// The null region covers the whole resource. Its contents are undefined afterwards, so it must be
// cleared or fully written before it is read.
void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    d3d->DiscardResource(static_cast<const D3D12Texture*>(texture)->d3d, nullptr);
}

} // namespace kiln
