// Direct3D 12 buffers, textures, pools, command queues, fences and semaphores.
#include "kiln/d3d12/d3d12_backend.hpp"

#include <cstdio>
#include <cstring>

#include "platform/thread.hpp"


namespace kiln {

static void setResourceName(ID3D12Resource* resource, const std::string& name) {
    if (resource != nullptr) {
        resource->SetName(Utf8ToUtf16(name).c_str());
    }
}

// ---- Resource memory --------------------------------------------------------------------------

ID3D12Resource* D3D12Device::createResource(D3D12Pool* pool, bool committed, const D3D12_RESOURCE_DESC& resourceDesc,
                                            D3D12_HEAP_TYPE heapType, D3D12_RESOURCE_STATES initialState,
                                            const D3D12_CLEAR_VALUE* clearValue, D3D12Allocation& allocation) {
    ID3D12Resource* resource = nullptr;
    HRESULT res;
    // A committed resource gets a heap of its own. It is used without a pool, on request, or when
    // the pool places nothing. allocation stays untouched in that case, so its pool pointer stays
    // null and the owner's destructor has no range to give back.
    if (pool == nullptr || committed || !pool->placesResources) {
        D3D12_HEAP_PROPERTIES heapProperties = {};
        if (pool != nullptr) {
            heapProperties = pool->heapProperties;
        } else {
            heapProperties.Type = heapType;
        }
        res = d3d->CreateCommittedResource(&heapProperties, D3D12_HEAP_FLAG_NONE, &resourceDesc, initialState,
                                           clearValue, IID_PPV_ARGS(&resource));
    } else {
        // This query has no HRESULT: a description the device rejects shows up as a size of
        // UINT64_MAX, which must be caught before it reaches the pool as a real size.
        const D3D12_RESOURCE_ALLOCATION_INFO info = resourceAllocationInfo(d3d, resourceDesc);
        if (info.SizeInBytes == UINT64_MAX) {
            std::fprintf(stderr, "GetResourceAllocationInfo failed with error code 0x%lX.\n", E_INVALIDARG);
            return nullptr;
        }
        ID3D12Heap* heap = nullptr;
        if (!pool->place(info.SizeInBytes, info.Alignment, allocation, heap)) {
            std::fprintf(stderr, "CreateResource failed with error code 0x%lX.\n", E_OUTOFMEMORY);
            return nullptr;
        }
        res = d3d->CreatePlacedResource(heap, allocation.placement.offset, &resourceDesc, initialState, clearValue,
                                        IID_PPV_ARGS(&resource));
        if (FAILED(res)) {
            // place has already reserved the range, so a failed creation hands it back here.
            // Resetting allocation clears its pool pointer; otherwise the owner's destructor would
            // release the same range a second time.
            pool->release(allocation);
            allocation = D3D12Allocation();
        }
    }
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateResource failed with error code 0x%lX.\n", res);
        return nullptr;
    }
    return resource;
}

// ---- Buffers ----------------------------------------------------------------------------------

D3D12Buffer::D3D12Buffer(D3D12Device* owner, D3D12Pool* bufferPool, const RenderBufferDesc& bufferDesc)
    : device(owner), pool(bufferPool), desc(bufferDesc) {
    D3D12_RESOURCE_DESC resourceDesc = {};
    resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    resourceDesc.Width = d3d12BufferWidth(desc);
    // Direct3D 12 demands these fixed values for a buffer: height, depth, mip count and sample
    // count of 1, no format and a row-major layout.
    resourceDesc.Height = 1;
    resourceDesc.DepthOrArraySize = 1;
    resourceDesc.MipLevels = 1;
    resourceDesc.Format = DXGI_FORMAT_UNKNOWN;
    resourceDesc.SampleDesc.Count = 1;
    resourceDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    resourceDesc.Flags = d3d12BufferAllowsUnorderedAccess(desc.flags) ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS
                                                                      : D3D12_RESOURCE_FLAG_NONE;
    resourceStates = d3d12BufferInitialState(desc);
    d3d = device->createResource(pool, desc.committed, resourceDesc, D3D12_HEAP_TYPE(d3d12HeapType(desc.heapType)),
                                 D3D12_RESOURCE_STATES(resourceStates), nullptr, allocation);
}

// The resource goes first and its heap range second, because once the pool has the range back
// another thread may place a new resource there. A committed buffer has no allocation.pool and
// skips the second step.
D3D12Buffer::~D3D12Buffer() {
    if (d3d != nullptr) {
        d3d->Release();
    }
    if (allocation.pool != nullptr) {
        allocation.pool->release(allocation);
    }
}

// A null readRange is passed on as null, which tells Direct3D that the CPU may read the whole
// subresource; a range whose begin equals its end says that nothing will be read. Returns null if
// mapping fails.
void* D3D12Buffer::map(uint32_t subresource, const RenderRange* readRange) {
    D3D12_RANGE range = {};
    if (readRange != nullptr) {
        range.Begin = SIZE_T(readRange->begin);
        range.End = SIZE_T(readRange->end);
    }
    void* data = nullptr;
    HRESULT res = d3d->Map(subresource, readRange != nullptr ? &range : nullptr, &data);
    if (FAILED(res)) {
        std::fprintf(stderr, "Map failed with error code 0x%lX.\n", res);
        return nullptr;
    }
    return data;
}

// A null writtenRange means the CPU may have changed the whole subresource, while an empty range
// declares that nothing was written.
void D3D12Buffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    D3D12_RANGE range = {};
    if (writtenRange != nullptr) {
        range.Begin = SIZE_T(writtenRange->begin);
        range.End = SIZE_T(writtenRange->end);
    }
    d3d->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string& name) { setResourceName(d3d, name); }

uint64_t D3D12Buffer::getDeviceAddress() const { return d3d->GetGPUVirtualAddress(); }

// ---- Textures ---------------------------------------------------------------------------------

static D3D12_RESOURCE_DIMENSION resourceDimension(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D: return D3D12_RESOURCE_DIMENSION_TEXTURE1D;
    case RenderTextureDimension::TEXTURE_2D: return D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    case RenderTextureDimension::TEXTURE_3D: return D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    default: return D3D12_RESOURCE_DIMENSION_UNKNOWN;
    }
}

D3D12Texture::D3D12Texture(D3D12Device* owner, D3D12Pool* texturePool, const RenderTextureDesc& textureDesc)
    : device(owner), pool(texturePool), desc(textureDesc) {
    desc.optimizedClearValue = nullptr;  // the caller's record need not outlive the call
    D3D12_RESOURCE_DESC resourceDesc = {};
    resourceDesc.Dimension = resourceDimension(textureDesc.dimension);
    resourceDesc.Width = textureDesc.width;
    resourceDesc.Height = textureDesc.height;
    // Direct3D keeps depth and layer count in one field, so a 3D texture stores its depth there
    // and the other dimensions their arraySize.
    const uint32_t depthOrArraySize =
        textureDesc.dimension == RenderTextureDimension::TEXTURE_3D ? textureDesc.depth : textureDesc.arraySize;
    resourceDesc.DepthOrArraySize = UINT16(depthOrArraySize & 0xFFFF);
    resourceDesc.MipLevels = UINT16(textureDesc.mipLevels & 0xFFFF);
    resourceDesc.Format = DXGI_FORMAT(toDXGI(textureDesc.format));
    resourceDesc.SampleDesc.Count = textureDesc.multisampling.sampleCount;
    resourceDesc.SampleDesc.Quality = 0;
    resourceDesc.Layout = textureDesc.textureArrangement == RenderTextureArrangement::ROW_MAJOR
                              ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                              : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    int flags = D3D12_RESOURCE_FLAG_NONE;
    if (textureDesc.flags & RenderTextureFlag::RENDER_TARGET) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    }
    if (textureDesc.flags & RenderTextureFlag::DEPTH_TARGET) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    }
    if (textureDesc.flags & RenderTextureFlag::UNORDERED_ACCESS) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    }
    resourceDesc.Flags = D3D12_RESOURCE_FLAGS(flags);
    D3D12_CLEAR_VALUE clearValue = {};
    if (textureDesc.optimizedClearValue != nullptr) {
        clearValue.Format = DXGI_FORMAT(toDXGI(textureDesc.optimizedClearValue->format));
        static_assert(sizeof(clearValue.Color) == 16);
        std::memcpy(clearValue.Color, &textureDesc.optimizedClearValue->color, sizeof(clearValue.Color));
        // Color and DepthStencil share storage in a union, so depth and stencil must be written
        // after the colour copy, which would otherwise overwrite them.
        if (textureDesc.flags & RenderTextureFlag::DEPTH_TARGET) {
            clearValue.DepthStencil.Depth = textureDesc.optimizedClearValue->depth;
            clearValue.DepthStencil.Stencil = textureDesc.optimizedClearValue->stencil;
        }
    }
    // Multisampled textures are always committed: their placement alignment wastes blocks.
    const bool committed = textureDesc.committed || resourceDesc.SampleDesc.Count > 1;
    d3d = device->createResource(pool, committed, resourceDesc, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_COMMON,
                                 textureDesc.optimizedClearValue != nullptr ? &clearValue : nullptr, allocation);
}

// Wraps a resource created elsewhere and takes over one reference to it, which the destructor
// releases. allocation keeps its default, so no heap range is returned to a pool.
D3D12Texture::D3D12Texture(D3D12Device* owner, ID3D12Resource* resource, const RenderTextureDesc& textureDesc)
    : d3d(resource), device(owner), desc(textureDesc) {
    desc.optimizedClearValue = nullptr;
}

D3D12Texture::~D3D12Texture() {
    if (d3d != nullptr) {
        d3d->Release();
    }
    if (allocation.pool != nullptr) {
        allocation.pool->release(allocation);
    }
}

std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<D3D12TextureView>(this, viewDesc);
}

void D3D12Texture::setName(const std::string& name) { setResourceName(d3d, name); }

D3D12TextureView::D3D12TextureView(D3D12Texture* viewTexture, const RenderTextureViewDesc& viewDesc)
    : texture(viewTexture), desc(viewDesc) {
    // The stored format is the one for shader reads: a D32_FLOAT view is kept as R32_FLOAT. desc
    // still holds the format that was asked for.
    format = DXGI_FORMAT(d3d12ViewReadFormat(toDXGI(viewDesc.format)));
    dimension = viewDesc.dimension;
    const D3D12ViewRange range = d3d12ViewRange(texture->desc, viewDesc);
    mipSlice = range.mipSlice;
    mipLevels = range.mipLevels;
    arrayIndex = range.arrayIndex;
    arraySize = range.arraySize;
    shader4ComponentMapping = d3d12ComponentMapping(viewDesc.componentMapping);
}

// ---- Pools ------------------------------------------------------------------------------------

static D3D12BlockSuballocator::Config poolConfig(const RenderPoolDesc& desc) {
    D3D12BlockSuballocator::Config config;
    config.minBlockCount = desc.minBlockCount;
    config.maxBlockCount = desc.maxBlockCount;
    config.linear = desc.useLinearAlgorithm;
    return config;
}

D3D12Pool::D3D12Pool(D3D12Device* owner, const RenderPoolDesc& poolDesc, bool gpuUploadHeapFallback)
    : device(owner), desc(poolDesc), blocks(poolConfig(poolDesc)) {
    // With the fallback on, a GPU_UPLOAD pool uses custom properties derived from the upload type.
    // desc.heapType still says GPU_UPLOAD, so only heapProperties tells which kind of heap is
    // really used.
    if (gpuUploadHeapFallback && desc.heapType == RenderHeapType::GPU_UPLOAD) {
        heapProperties = customHeapProperties(device->d3d, D3D12_HEAP_TYPE_UPLOAD);
    } else {
        heapProperties.Type = D3D12_HEAP_TYPE(d3d12HeapType(desc.heapType));
    }
    heapFlags = desc.allowOnlyBuffers ? D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS : D3D12_HEAP_FLAG_NONE;
    placesResources = d3d12PoolPlacesResources(device->resourceHeapTier, desc.allowOnlyBuffers);
    if (!placesResources) {
        return;  // no blocks: each resource is committed in a heap of the pool's kind
    }
    for (uint32_t i = 0; i < desc.minBlockCount; ++i) {
        // A request for 0 bytes yields a block of the configured size, as smaller sizes are raised
        // to it. Blocks and heaps grow in pairs: heaps[i] must back block i, because place looks
        // the heap up by block index.
        const uint32_t block = blocks.addBlock(0);
        D3D12_HEAP_DESC heapDesc = {};
        heapDesc.SizeInBytes = blocks.blockSizeOf(block);
        heapDesc.Properties = heapProperties;
        heapDesc.Alignment = D3D12BlockSuballocator::PLACEMENT_ALIGNMENT;
        heapDesc.Flags = heapFlags;
        ID3D12Heap* heap = nullptr;
        HRESULT res = device->d3d->CreateHeap(&heapDesc, IID_PPV_ARGS(&heap));
        if (FAILED(res)) {
            std::fprintf(stderr, "CreatePool failed with error code 0x%lX.\n", res);
            // The block that got no heap is removed so that both lists stay equally long. Heaps
            // from earlier rounds remain in the list and are released by the destructor.
            blocks.dropLastBlock();
            valid = false;
            return;
        }
        heaps.push_back(heap);
    }
}

// Buffers and textures placed here keep a pointer to this pool and call release from their
// destructors, so they must be destroyed before it.
D3D12Pool::~D3D12Pool() {
    for (ID3D12Heap* heap : heaps) {
        heap->Release();
    }
}

// Reserves a range and, if that opened a new block, creates the heap behind it. The outputs are
// written only on success. heapMutex covers the whole sequence: otherwise two threads could add
// blocks and heaps in different orders, and a block index would pick the wrong heap.
bool D3D12Pool::place(uint64_t size, uint64_t alignment, D3D12Allocation& allocation, ID3D12Heap*& heap) {
    std::lock_guard<std::mutex> lock(heapMutex);
    bool newBlock = false;
    const D3D12BlockSuballocator::Placement placement = blocks.allocate(size, alignment, newBlock);
    if (!placement.valid) {
        return false;
    }
    // A new block has the index heaps.size(), so the push_back below lands in the matching slot.
    // The heap size comes from the block, which can be larger than the request.
    if (newBlock) {
        D3D12_HEAP_DESC heapDesc = {};
        heapDesc.SizeInBytes = blocks.blockSizeOf(placement.block);
        heapDesc.Properties = heapProperties;
        heapDesc.Alignment = D3D12BlockSuballocator::PLACEMENT_ALIGNMENT;
        heapDesc.Flags = heapFlags;
        ID3D12Heap* created = nullptr;
        HRESULT res = device->d3d->CreateHeap(&heapDesc, IID_PPV_ARGS(&created));
        if (FAILED(res)) {
            std::fprintf(stderr, "CreateHeap failed with error code 0x%lX.\n", res);
            // Dropping the block also discards the placement just made in it. It is still the last
            // block because heapMutex has been held since allocate.
            blocks.dropLastBlock();
            return false;
        }
        heaps.push_back(created);
    }
    allocation.pool = this;
    allocation.placement = placement;
    heap = heaps[placement.block];
    return true;
}

void D3D12Pool::release(const D3D12Allocation& allocation) {
    std::lock_guard<std::mutex> lock(heapMutex);
    blocks.free(allocation.placement);
}

// The constructor reports failure only through a null d3d, so that is tested here and the caller
// gets null. The discarded object's destructor then has neither a resource nor a range to release.
std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& bufferDesc) {
    auto buffer = std::make_unique<D3D12Buffer>(device, this, bufferDesc);
    if (buffer->d3d == nullptr) {
        return nullptr;
    }
    return buffer;
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& textureDesc) {
    auto texture = std::make_unique<D3D12Texture>(device, this, textureDesc);
    if (texture->d3d == nullptr) {
        return nullptr;
    }
    return texture;
}

// ---- Fences and semaphores --------------------------------------------------------------------

D3D12CommandFence::D3D12CommandFence(D3D12Device* owner) : device(owner) {
    // The fence starts at 0 and the first value signalled is 1, so no submission counts as
    // complete before the GPU reaches its signal.
    HRESULT res = device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateFence failed with error code 0x%lX.\n", res);
        d3d = nullptr;
        return;
    }
    // The first FALSE makes the event reset itself when a wait is released, so no explicit reset
    // is needed between submissions. The second leaves it unsignalled at first.
    fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (fenceEvent == nullptr) {
        std::fprintf(stderr, "CreateEvent failed with error code 0x%lX.\n", HRESULT_FROM_WIN32(GetLastError()));
        d3d->Release();
        d3d = nullptr;
        return;
    }
    fenceValue = 1;
}

D3D12CommandFence::~D3D12CommandFence() {
    if (d3d != nullptr) {
        d3d->Release();
    }
    if (fenceEvent != nullptr) {
        CloseHandle(fenceEvent);
    }
}

D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device* owner) : device(owner) {
    // The fence starts at the same value as semaphoreValue, so waiting on a semaphore that was
    // never signalled passes at once. The first signal raises both to 2, and later waits ask for
    // 2.
    HRESULT res = device->d3d->CreateFence(1, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateFence failed with error code 0x%lX.\n", res);
        d3d = nullptr;
        return;
    }
    semaphoreValue = 1;
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

// ---- Query pools ------------------------------------------------------------------------------

D3D12QueryPool::D3D12QueryPool(D3D12Device* owner, uint32_t queryCount) : device(owner) {
    D3D12_QUERY_HEAP_DESC heapDesc = {};
    heapDesc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    heapDesc.Count = queryCount;
    HRESULT res = device->d3d->CreateQueryHeap(&heapDesc, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateQueryHeap failed with error code 0x%lX.\n", res);
        d3d = nullptr;
        return;
    }
    RenderBufferDesc bufferDesc;
    // Each timestamp is a 64-bit tick count, hence 8 bytes per query: 100 queries take 800 bytes.
    // Readback memory lets queryResults map them.
    bufferDesc.size = uint64_t(queryCount) * 8;
    bufferDesc.heapType = RenderHeapType::READBACK;
    readbackBuffer = device->createBuffer(bufferDesc);
    results.resize(queryCount);
}

D3D12QueryPool::~D3D12QueryPool() {
    readbackBuffer.reset();
    if (d3d != nullptr) {
        d3d->Release();
    }
}

// Converts the ticks in the readback buffer to nanoseconds. It does not wait, so the GPU must have
// finished writing that buffer. If the buffer is missing or cannot be mapped, the earlier results
// stay as they are.
void D3D12QueryPool::queryResults() {
    if (readbackBuffer == nullptr) {
        return;
    }
    const auto* ticks = static_cast<const uint64_t*>(readbackBuffer->map());
    if (ticks == nullptr) {
        return;
    }
    for (size_t i = 0; i < results.size(); ++i) {
        results[i] = d3d12TicksToNanoseconds(ticks[i], device->timestampFrequency);
    }
    readbackBuffer->unmap();
}

// ---- Command queues ---------------------------------------------------------------------------

D3D12CommandQueue::D3D12CommandQueue(D3D12Device* owner, RenderCommandListType listType) : device(owner), type(listType) {
    D3D12_COMMAND_QUEUE_DESC queueDesc = {};
    switch (type) {
    case RenderCommandListType::DIRECT: queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT; break;
    case RenderCommandListType::COMPUTE: queueDesc.Type = D3D12_COMMAND_LIST_TYPE_COMPUTE; break;
    case RenderCommandListType::COPY: queueDesc.Type = D3D12_COMMAND_LIST_TYPE_COPY; break;
    default: return;
    }
    queueDesc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    HRESULT res = device->d3d->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateCommandQueue failed with error code 0x%lX.\n", res);
        d3d = nullptr;
    }
}

D3D12CommandQueue::~D3D12CommandQueue() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    auto list = std::make_unique<D3D12CommandList>(this);
    if (list->d3d == nullptr) {
        return nullptr;
    }
    return list;
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    auto swapChain = std::make_unique<D3D12SwapChain>(this, desc);
    if (swapChain->d3d == nullptr) {
        return nullptr;
    }
    return swapChain;
}

// The queue processes work in the order issued here: waits, command lists, semaphore signals, then
// the fence signal. The lists therefore start after the waits are met, and the signals are reached
// once the lists are done. A failed wait or signal is printed and the remaining steps still run.
void D3D12CommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore* const* signalSemaphores,
                                            uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    auto report = [](const char* call, HRESULT res) {
        if (FAILED(res)) {
            std::fprintf(stderr, "%s failed with error code 0x%lX.\n", call, res);
        }
    };
    for (uint32_t i = 0; i < waitSemaphoreCount; ++i) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(waitSemaphores[i]);
        // This waits for the semaphore's latest signal value as of now, so the signalling
        // submission has to be issued before this one.
        report("Wait", d3d->Wait(semaphore->d3d, semaphore->semaphoreValue));
    }
    static platform::ThreadScratch<std::vector<ID3D12CommandList*>> nativeListsPerThread;
    std::vector<ID3D12CommandList*>& nativeLists = nativeListsPerThread.get();
    nativeLists.clear();
    for (uint32_t i = 0; i < commandListCount; ++i) {
        nativeLists.push_back(static_cast<const D3D12CommandList*>(commandLists[i])->d3d);
    }
    // Without command lists only the native execute call is skipped; waits and signals still go
    // through, so an empty submission can serve purely for synchronisation.
    if (!nativeLists.empty()) {
        d3d->ExecuteCommandLists(UINT(nativeLists.size()), nativeLists.data());
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; ++i) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(signalSemaphores[i]);
        // The increment comes first so that each signal uses a new, higher value. Signalling the
        // old value again would let waiters pass immediately.
        report("Signal", d3d->Signal(semaphore->d3d, ++semaphore->semaphoreValue));
    }
    if (signalFence != nullptr) {
        auto* fence = static_cast<D3D12CommandFence*>(signalFence);
        report("Signal", d3d->Signal(fence->d3d, fence->fenceValue));
        // If the GPU has already reached the value, the event is set at once, so arming it after
        // the signal misses nothing. fenceValue is raised last because both calls need the same
        // number: 1, then 2.
        report("SetEventOnCompletion", fence->d3d->SetEventOnCompletion(fence->fenceValue, fence->fenceEvent));
        fence->fenceValue++;
    }
}

// Blocks the CPU until a submission that was given this fence completes. The event resets itself,
// so a second wait needs another submission with the fence.
void D3D12CommandQueue::waitForCommandFence(RenderCommandFence* commandFence) {
    device->waitForSignal(static_cast<D3D12CommandFence*>(commandFence)->fenceEvent);
}

// Ends in one of three ways: the handle is signalled, the wait itself fails, or the device is
// reported removed. The last two are printed, and the caller gets no result to tell them apart.
void D3D12Device::waitForSignal(HANDLE handle) const {
    // A removed device never signals again: wait in steps and give up once the device is gone.
    constexpr DWORD STEP_MILLISECONDS = 1000;
    for (;;) {
        const DWORD result = WaitForSingleObjectEx(handle, STEP_MILLISECONDS, FALSE);
        if (result == WAIT_OBJECT_0) {
            return;
        }
        if (result != WAIT_TIMEOUT) {
            std::fprintf(stderr, "WaitForSingleObjectEx failed with error code 0x%lX.\n",
                         HRESULT_FROM_WIN32(GetLastError()));
            return;
        }
        // The reason stays a success code while the device works, so a slow but healthy GPU is
        // waited for without a limit.
        const HRESULT removed = d3d->GetDeviceRemovedReason();
        if (FAILED(removed)) {
            std::fprintf(stderr, "GetDeviceRemovedReason failed with error code 0x%lX.\n", removed);
            return;
        }
    }
}

} // namespace kiln
