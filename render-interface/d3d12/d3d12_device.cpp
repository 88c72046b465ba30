// Direct3D 12 interface and device: adapter choice, feature probes, descriptor heaps, build sizes.
#include "kiln/d3d12/d3d12_backend.hpp"

#include <cstdio>
#include <cstring>

#include "kiln/render_rules.hpp"
#include "platform/thread.hpp"

namespace kiln {

// Works in two calls: the first has no output buffer and only returns the number of UTF-16 units,
// the second fills a string of that size. The byte count is passed explicitly, so no terminator is
// counted: the two UTF-8 bytes of "é" give a length of 1. A failed conversion gives an empty
// string.
std::wstring Utf8ToUtf16(const std::string& text) {
    // MultiByteToWideChar treats an input length of zero as an error, so empty text is answered
    // before the call.
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    }
    return wide;
}

// The reverse of Utf8ToUtf16, with the same measure-then-fill pair of calls. Adapter names pass
// through it, so device names are held and compared as UTF-8.
std::string Utf16ToUtf8(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), length, nullptr, nullptr);
    }
    return narrow;
}

// Raw DXGI flag bits are handed to d3d12AdapterListed, so the project's own flag values must equal
// the DXGI ones. A mismatch stops the build.
static_assert(uint32_t(D3D12AdapterFlagValue::REMOTE) == uint32_t(DXGI_ADAPTER_FLAG_REMOTE) &&
              uint32_t(D3D12AdapterFlagValue::SOFTWARE) == uint32_t(DXGI_ADAPTER_FLAG_SOFTWARE));

// Both the name list in the interface and the adapter search in the device use this filter, so an
// adapter left out of one is left out of the other.
static bool isListedAdapter(const DXGI_ADAPTER_DESC1& desc) { return d3d12AdapterListed(desc.Flags); }

// The adapter at an index; false when none is left (or the factory could not give it).
static bool nextAdapter(IDXGIFactory4* factory, UINT index, IDXGIAdapter1*& adapter) {
    // The old pointer is dropped without a release, so the caller must already have released it or
    // taken it over. On success the new pointer carries one reference that belongs to the caller.
    adapter = nullptr;
    const HRESULT res = factory->EnumAdapters1(index, &adapter);
    // This code is the normal end of the enumeration, so it is not reported. Other failures are
    // printed, but they end the caller's loop as well.
    if (res == DXGI_ERROR_NOT_FOUND) {
        return false;
    }
    if (FAILED(res) || adapter == nullptr) {
        std::fprintf(stderr, "EnumAdapters1 failed with error code 0x%lX.\n", res);
        return false;
    }
    return true;
}

// A constructor cannot return a failure, so D3D12Interface leaves dxgiFactory null and this
// function turns that into a null result.
std::unique_ptr<RenderInterface> CreateD3D12Interface() {
    auto renderInterface = std::make_unique<D3D12Interface>();
    if (renderInterface->dxgiFactory == nullptr) {
        return nullptr;
    }
    return renderInterface;
}

// ---- Interface --------------------------------------------------------------------------------

D3D12Interface::D3D12Interface() {
    HRESULT res = CreateDXGIFactory2(0, IID_PPV_ARGS(&dxgiFactory));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateDXGIFactory2 failed with error code 0x%lX.\n", res);
        dxgiFactory = nullptr;
        return;
    }
    // Tearing support can only be asked through the newer factory interface. Where the query for
    // it fails, tearingSupported keeps its initial value and the rest of the setup goes on.
    IDXGIFactory5* factory5 = nullptr;
    if (SUCCEEDED(dxgiFactory->QueryInterface(IID_PPV_ARGS(&factory5)))) {
        BOOL allowTearing = FALSE;
        // The call can succeed and still answer FALSE, so both the result code and the returned
        // value have to be true.
        tearingSupported = SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing,
                                                                    sizeof(allowTearing))) &&
                           allowTearing;
        factory5->Release();
    }
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    IDXGIAdapter1* adapter = nullptr;
    // The index counts all adapters, including those the filter drops. Being listed promises no
    // device: the D3D12 checks are made later, in the D3D12Device constructor.
    for (UINT index = 0; nextAdapter(dxgiFactory, index, adapter); ++index) {
        DXGI_ADAPTER_DESC1 desc = {};
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && isListedAdapter(desc)) {
            deviceNames.push_back(Utf16ToUtf8(desc.Description));
        }
        // Only the name is kept, so the reference from nextAdapter ends here for listed and
        // unlisted adapters alike.
        adapter->Release();
    }
}

D3D12Interface::~D3D12Interface() {
    if (dxgiFactory != nullptr) {
        dxgiFactory->Release();
    }
}

// A null d3d after construction covers both ways to fail: no adapter passed the checks, or a
// descriptor heap could not be created. The device receives a plain pointer to this interface and
// takes no ownership of it.
std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<D3D12Device>(this, preferredDeviceName);
    if (device->d3d == nullptr) {
        return nullptr;
    }
    return device;
}

// ---- Descriptor heaps -------------------------------------------------------------------------

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(D3D12Device* owner, uint32_t size,
                                                           D3D12_DESCRIPTOR_HEAP_TYPE heapType)
    : heapSize(size), device(owner) {
    // Direct3D 12 accepts the shader-visible flag only for these two heap types. Render target and
    // depth heaps are read by the CPU side alone, and creating them with the flag would fail.
    const bool shaderVisible =
        heapType == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || heapType == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = heapType;
    desc.NumDescriptors = size;
    desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    // The distance between two descriptors depends on the device and heap type, so it is asked for
    // once and used in all handle arithmetic.
    descriptorHandleIncrement = device->d3d->GetDescriptorHandleIncrementSize(heapType);
    HRESULT res = device->d3d->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateDescriptorHeap failed with error code 0x%lX.\n", res);
        // A null heap is the failure signal that the device constructor checks. The free ranges
        // are not set up in that case, so nothing should be allocated from this object.
        heap = nullptr;
        return;
    }
    cpuDescriptorHandle = cpuHeapStart(heap);
    // Only a shader-visible heap has a GPU start address to ask for.
    if (shaderVisible) {
        gpuDescriptorHandle = gpuHeapStart(heap);
    }
    ranges.reset(size);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    if (heap != nullptr) {
        heap->Release();
    }
}

// Returns the index of the first of count neighbouring descriptors. The 64-bit failure value is
// tested before narrowing and mapped to INVALID_OFFSET; real offsets lie below the 32-bit heap
// size, so the cast loses nothing.
uint32_t D3D12DescriptorHeapAllocator::allocate(uint32_t count) {
    const uint64_t offset = ranges.allocate(count);
    return offset == D3D12FreeRangeAllocator::INVALID ? INVALID_OFFSET : uint32_t(offset);
}

// The length of a range is not remembered here, so the caller has to keep the count together with
// the offset it got from allocate.
void D3D12DescriptorHeapAllocator::free(uint32_t offset, uint32_t count) { ranges.free(offset, count); }

// Plain address arithmetic with no range check. With an increment of 32, index 3 lies 96 bytes
// after the heap start. The index is widened before the multiplication.
D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getCPUHandleAt(uint32_t index) const {
    return {cpuDescriptorHandle.ptr + SIZE_T(index) * descriptorHandleIncrement};
}

// Meaningful only for the view and sampler heaps, because the constructor sets a GPU start for
// those alone.
D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getGPUHandleAt(uint32_t index) const {
    return {gpuDescriptorHandle.ptr + UINT64(index) * descriptorHandleIncrement};
}

// ---- Device -----------------------------------------------------------------------------------

D3D12Device::D3D12Device(D3D12Interface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    // Each adapter is probed in full before it is offered to the chooser, and the best one so far
    // is held in d3d and adapter. The objects shared by the whole device are built after the loop,
    // once the choice is final. If this fails, d3d stays or becomes null.
    IDXGIAdapter1* candidate = nullptr;
    D3D12AdapterChooser chooser(preferredDeviceName);
    for (UINT index = 0; nextAdapter(renderInterface->dxgiFactory, index, candidate); ++index) {
        DXGI_ADAPTER_DESC1 adapterDesc = {};
        // Each path that skips an adapter has to release what it obtained so far: here the adapter
        // only, further down the trial device too.
        if (FAILED(candidate->GetDesc1(&adapterDesc)) || !isListedAdapter(adapterDesc)) {
            candidate->Release();
            continue;
        }
        ID3D12Device8* candidateDevice = nullptr;
        // Feature level 11_0 is the minimum, and the driver and runtime must also offer
        // ID3D12Device8. An adapter lacking either fails here and is passed over.
        if (FAILED(D3D12CreateDevice(candidate, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&candidateDevice)))) {
            candidate->Release();
            continue;
        }
        // The field is input and output: it goes in as the highest model of interest and comes
        // back lowered to what the device supports. A runtime that does not know the requested
        // value answers E_INVALIDARG, which is tolerated below and recorded as shader model 0.
        D3D12_FEATURE_DATA_SHADER_MODEL shaderModelData = {D3D_SHADER_MODEL_6_0};
        HRESULT res = candidateDevice->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModelData,
                                                           sizeof(shaderModelData));
        if (FAILED(res) && res != E_INVALIDARG) {
            candidateDevice->Release();
            candidate->Release();
            continue;
        }
        // This and the following queries are optional. A failed one means the feature counts as
        // absent, and the adapter remains a candidate.
        D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
        const bool optionsQuery =
            SUCCEEDED(candidateDevice->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
        const bool sampleLocations =
            optionsQuery && options2.ProgrammableSamplePositionsTier > D3D12_PROGRAMMABLE_SAMPLE_POSITIONS_TIER_NOT_SUPPORTED;
        D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
        const bool options5Query =
            SUCCEEDED(candidateDevice->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)));
        const bool raytracing = options5Query && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_0;
        // Strictly above tier 1.0, since adding to an existing state object came with tier 1.1. A
        // tier 1.0 device gets raytracing true and this false.
        const bool raytracingStateUpdate = options5Query && options5.RaytracingTier > D3D12_RAYTRACING_TIER_1_0;
        D3D12_FEATURE_DATA_D3D12_OPTIONS options = {};
        // Tier 1 is the fallback because it is the more restrictive: its heaps may not mix
        // buffers, render target textures and other textures.
        const uint32_t heapTier =
            SUCCEEDED(candidateDevice->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options)))
                ? uint32_t(options.ResourceHeapTier)
                : 1u;
        D3D12_FEATURE_DATA_ARCHITECTURE architecture = {};
        const bool uma = SUCCEEDED(candidateDevice->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture,
                                                                       sizeof(architecture))) &&
                         architecture.UMA;
        const std::string name = Utf16ToUtf8(adapterDesc.Description);
        // A refused candidate is dropped with its trial device, leaving the earlier choice
        // untouched.
        if (!chooser.offer(name, adapterDesc.DedicatedVideoMemory)) {
            candidateDevice->Release();
            candidate->Release();
            continue;
        }
        // An accepted candidate displaces the earlier choice. Device and adapter are released as a
        // pair, so the two fields stay matched.
        if (d3d != nullptr) {
            d3d->Release();
            adapter->Release();
        }
        // The references move from the local variables into the fields without an extra AddRef, so
        // the candidate must not be released after this point.
        d3d = candidateDevice;
        adapter = candidate;
        // Here res still holds the outcome of the shader model query.
        shaderModel = SUCCEEDED(res) ? uint32_t(shaderModelData.HighestShaderModel) : 0;
        // Starts again from defaults, so that nothing recorded for a displaced adapter survives.
        // The description gets the same treatment below.
        capabilities = RenderDeviceCapabilities();
        capabilities.geometryShader = true;
        capabilities.raytracing = raytracing;
        capabilities.raytracingStateUpdate = raytracingStateUpdate;
        capabilities.sampleLocations = sampleLocations;
        capabilities.optionsQuery = optionsQuery;
        capabilities.resolveModes = sampleLocations;
        capabilities.triangleFan = false;
        capabilities.dynamicDepthBias = false;
        capabilities.uma = uma;
        // With memory shared by CPU and GPU, GPU upload heaps are offered through a custom pool.
        // The fallback flag makes createBuffer and createPool take that route.
        capabilities.gpuUploadHeap = uma;
        gpuUploadHeapFallback = uma;
        resourceHeapTier = heapTier;
        description = RenderDeviceDescription();
        description.name = name;
        description.dedicatedVideoMemory = adapterDesc.DedicatedVideoMemory;
        description.vendor = adapterDesc.VendorId;
        LARGE_INTEGER driverVersion = {};
        // DXGI reports the driver version as a side result of this interface check. If the call
        // fails, the default version stays.
        if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &driverVersion))) {
            description.driverVersion = uint64_t(driverVersion.QuadPart);
        }
        // Until the chooser reports that it is done, the search goes on, because a later adapter
        // may still displace the current one.
        if (chooser.done()) {
            break;
        }
    }
    if (d3d == nullptr) {
        std::fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return;
    }

    // This has to wait until after the loop, since createPipelineLayout works on the chosen
    // device.
    if (capabilities.raytracing) {
        // Ray-tracing state objects take these as their global and default local root signatures.
        rtDummyGlobalPipelineLayout = createPipelineLayout(RenderPipelineLayoutDesc());
        RenderPipelineLayoutDesc localDesc;
        localDesc.isLocal = true;
        rtDummyLocalPipelineLayout = createPipelineLayout(localDesc);
    }

    // These values do not depend on the probes. They are set after the loop because it resets
    // capabilities whenever it accepts a candidate.
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.bufferDeviceAddress = true;
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.presentWait = true;
    capabilities.reservedCapability = true;
    capabilities.displayTiming = false;
    capabilities.maxTextureSize = 16384;
    // Depends on the memory size of the final adapter, which is known only now.
    capabilities.preferHDR = prefersHDR(description.dedicatedVideoMemory);

    // A command list can have just one view heap and one sampler heap bound at a time, so the
    // whole device shares one large heap of each type and hands out ranges from it. The sizes are
    // fixed here and the allocators do not grow.
    viewHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 65536, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 1024, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    if (viewHeapAllocator->heap == nullptr || samplerHeapAllocator->heap == nullptr ||
        colorTargetHeapAllocator->heap == nullptr || depthTargetHeapAllocator->heap == nullptr) {
        // A device without its heaps could not hold a single descriptor: hand out none.
        rtDummyGlobalPipelineLayout.reset();
        rtDummyLocalPipelineLayout.reset();
        viewHeapAllocator.reset();
        samplerHeapAllocator.reset();
        colorTargetHeapAllocator.reset();
        depthTargetHeapAllocator.reset();
        // The objects made from the device are gone by now. Clearing both pointers makes
        // createDevice return null and keeps the destructor from releasing them a second time.
        d3d->Release();
        d3d = nullptr;
        adapter->Release();
        adapter = nullptr;
        return;
    }

    // createBuffer sends GPU upload buffers to this pool, so it exists exactly when the fallback
    // flag is set.
    if (gpuUploadHeapFallback) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::GPU_UPLOAD;
        customUploadPool = std::make_unique<D3D12Pool>(this, poolDesc, true);
    }

    // Direct3D 12 gives the timestamp frequency through a queue, so a direct queue is created for
    // this one question and released again. A failure is reported, but the device remains usable.
    D3D12_COMMAND_QUEUE_DESC queueDesc = {};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ID3D12CommandQueue* queue = nullptr;
    HRESULT res = d3d->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&queue));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateCommandQueue failed with error code 0x%lX.\n", res);
    } else {
        UINT64 frequency = 0;
        res = queue->GetTimestampFrequency(&frequency);
        if (FAILED(res)) {
            std::fprintf(stderr, "GetTimestampFrequency failed with error code 0x%lX. Timestamps will be inaccurate.\n", res);
        } else if (frequency != 0) {
            timestampFrequency = frequency;
        }
        queue->Release();
    }
}

D3D12Device::~D3D12Device() {
    // Members would otherwise be destroyed after this body, when the device reference is already
    // released. The explicit resets make heaps, layouts and pool go first. After a failed
    // construction they are empty and the resets do nothing.
    viewHeapAllocator.reset();
    samplerHeapAllocator.reset();
    colorTargetHeapAllocator.reset();
    depthTargetHeapAllocator.reset();
    rtDummyGlobalPipelineLayout.reset();
    rtDummyLocalPipelineLayout.reset();
    customUploadPool.reset();
    if (d3d != nullptr) {
        d3d->Release();
    }
    if (adapter != nullptr) {
        adapter->Release();
    }
}

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<D3D12DescriptorSet>(this, desc);
}

// Copies the bytecode and the entry point name, so the caller may free both afterwards. Nothing is
// compiled or checked here: null data gives a shader with empty code, and a null name becomes an
// empty string.
std::unique_ptr<RenderShader> D3D12Device::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    auto shader = std::make_unique<D3D12Shader>();
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes != nullptr) {
        shader->d3d12Code.assign(bytes, bytes + size);
    }
    shader->entryPointName = entryPointName != nullptr ? entryPointName : "";
    shader->device = this;
    shader->format = format;
    return shader;
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<D3D12Sampler>(this, desc);
}
// The pattern of most factories below: the constructor marks failure by leaving its main D3D12
// object null, and the wrapper then destroys the half-built object and returns null. Callers
// therefore have to test the result.
std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    auto pipeline = std::make_unique<D3D12ComputePipeline>(this, desc);
    if (pipeline->d3d == nullptr) {
        return nullptr;
    }
    return pipeline;
}
std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<D3D12GraphicsPipeline>(this, desc);
    if (pipeline->d3d == nullptr) {
        return nullptr;
    }
    return pipeline;
}
// Ray tracing pipelines are built as state objects, so that is the member to test.
std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                      const RenderPipeline* previousPipeline) {
    auto pipeline = std::make_unique<D3D12RaytracingPipeline>(this, desc, previousPipeline);
    if (pipeline->stateObject == nullptr) {
        return nullptr;
    }
    return pipeline;
}
std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    auto layout = std::make_unique<D3D12PipelineLayout>(this, desc);
    if (layout->rootSignature == nullptr) {
        return nullptr;
    }
    return layout;
}
std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<D3D12Framebuffer>(this, desc);
}
// Needs two objects to be useful, the query heap and the buffer its results are read back from.
// Missing either one counts as failure.
std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    auto pool = std::make_unique<D3D12QueryPool>(this, queryCount);
    if (pool->d3d == nullptr || pool->readbackBuffer == nullptr) {
        return nullptr;
    }
    return pool;
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<D3D12CommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& desc) {
    // Only GPU upload buffers under the fallback go to the custom pool. Other heap types, and
    // devices without the fallback, pass a null pool.
    D3D12Pool* pool = desc.heapType == RenderHeapType::GPU_UPLOAD && gpuUploadHeapFallback ? customUploadPool.get() : nullptr;
    auto buffer = std::make_unique<D3D12Buffer>(this, pool, desc);
    if (buffer->d3d == nullptr) {
        return nullptr;
    }
    return buffer;
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<D3D12Texture>(this, static_cast<D3D12Pool*>(nullptr), desc);
    if (texture->d3d == nullptr) {
        return nullptr;
    }
    return texture;
}

// Creates no GPU object: the structure merely describes a range inside the given buffer. The
// buffer is not owned, so it has to outlive the structure.
std::unique_ptr<RenderAccelerationStructure> D3D12Device::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    auto structure = std::make_unique<D3D12AccelerationStructure>();
    structure->device = this;
    structure->buffer = static_cast<const D3D12Buffer*>(desc.buffer.ref);
    structure->offset = desc.buffer.offset;
    structure->size = desc.size;
    structure->type = desc.type;
    return structure;
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& desc) {
    // Passes on the same fallback flag that the device used for its own upload pool.
    auto pool = std::make_unique<D3D12Pool>(this, desc, gpuUploadHeapFallback);
    if (!pool->valid) {
        return nullptr;
    }
    return pool;
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    auto fence = std::make_unique<D3D12CommandFence>(this);
    if (fence->d3d == nullptr) {
        return nullptr;
    }
    return fence;
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    auto semaphore = std::make_unique<D3D12CommandSemaphore>(this);
    if (semaphore->d3d == nullptr) {
        return nullptr;
    }
    return semaphore;
}

// GPU address of a buffer reference. A base of 0x10000 with offset 256 gives 0x10100. For a
// missing buffer the result is 0 and the offset is ignored, so a null reference never turns into a
// small bogus address.
static uint64_t bufferAddress(const RenderBufferReference& reference) {
    const auto* buffer = static_cast<const D3D12Buffer*>(reference.ref);
    return buffer != nullptr && buffer->d3d != nullptr ? buffer->d3d->GetGPUVirtualAddress() + reference.offset : 0;
}

static D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS buildFlags(bool preferFastBuild, bool preferFastTrace) {
    int flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE;
    if (preferFastBuild) {
        flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD;
    }
    if (preferFastTrace) {
        flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    }
    return D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS(flags);
}

// Translates the meshes into D3D12 geometry descriptions, then asks the driver how much memory a
// build would need. The descriptions stay in buildInfo as raw bytes, beside the sizes and options.
// Nothing is built here.
void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                            uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) {
    // The array gets its full size at once because the typed pointer below points into it;
    // resizing it later in this method would leave that pointer dangling.
    buildInfo.buildData.assign(sizeof(D3D12_RAYTRACING_GEOMETRY_DESC) * meshCount, 0);
    auto* geometries = reinterpret_cast<D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    for (uint32_t i = 0; i < meshCount; ++i) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        D3D12_RAYTRACING_GEOMETRY_DESC& geometry = geometries[i];
        geometry.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
        geometry.Flags = D3D12_RAYTRACING_GEOMETRY_FLAGS(
            D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION |
            (mesh.isOpaque ? D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE : D3D12_RAYTRACING_GEOMETRY_FLAG_NONE));
        // A null transform means the vertices are used as they stand.
        geometry.Triangles.Transform3x4 = 0;
        geometry.Triangles.IndexFormat = DXGI_FORMAT(toDXGI(mesh.indexFormat));
        geometry.Triangles.VertexFormat = DXGI_FORMAT(toDXGI(mesh.vertexFormat));
        geometry.Triangles.IndexCount = mesh.indexCount;
        geometry.Triangles.VertexCount = mesh.vertexCount;
        geometry.Triangles.IndexBuffer = bufferAddress(mesh.indexBuffer);
        geometry.Triangles.VertexBuffer.StartAddress = bufferAddress(mesh.vertexBuffer);
        geometry.Triangles.VertexBuffer.StrideInBytes = mesh.vertexStride;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    inputs.Flags = buildFlags(preferFastBuild, preferFastTrace);
    inputs.NumDescs = meshCount;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    inputs.pGeometryDescs = geometries;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = {};
    // A size query on the CPU: it reads the descriptions but not the vertex or index data in GPU
    // memory.
    d3d->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    buildInfo.meshCount = meshCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Both sizes pass through the alignment helper before they are stored, so callers should size
    // their buffers from these fields.
    buildInfo.scratchSize = d3d12AccelerationStructureAlign(info.ScratchDataSizeInBytes);
    buildInfo.accelerationStructureSize = d3d12AccelerationStructureAlign(info.ResultDataMaxSizeInBytes);
}

// Packs the instances into CPU bytes that still have to be copied to a GPU buffer, and asks for
// the sizes of a build with that many instances.
void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                         uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) {
    // The count is widened before the multiplication, so a large one cannot wrap in 32 bits. The
    // whole block, including any alignment padding, starts as zeros.
    buildInfo.instancesBufferData.assign(
        d3d12AccelerationStructureAlign(uint64_t(instanceCount) * RenderInstanceRecordSize), 0);
    for (uint32_t i = 0; i < instanceCount; ++i) {
        // Record i starts at i times the record size. An instance without a bottom level structure
        // gets address 0, which DXR treats as an inactive instance.
        packAccelerationStructureInstance(instances[i], bufferAddress(instances[i].bottomLevelAS),
                                          buildInfo.instancesBufferData.data() + i * RenderInstanceRecordSize);
    }
    // The address of the instance records stays null: the size query depends on their number, and
    // the GPU buffer for them is not known here.
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    inputs.Flags = buildFlags(preferFastBuild, preferFastTrace);
    inputs.NumDescs = instanceCount;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = {};
    d3d->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = d3d12AccelerationStructureAlign(info.ScratchDataSizeInBytes);
    buildInfo.accelerationStructureSize = d3d12AccelerationStructureAlign(info.ResultDataMaxSizeInBytes);
}

// Collects the GPU descriptor handles that the pipeline's root tables need, then passes them with
// the shader identifiers to the table builder.
void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                            const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                            uint32_t descriptorSetCount) {
    const auto* raytracing = static_cast<const D3D12RaytracingPipeline*>(pipeline);
    // The cast checks nothing at run time, so the type tag has to. A null pipeline or one of
    // another kind gives an empty table description.
    if (raytracing == nullptr || raytracing->type != RenderPipelineType::RAYTRACING) {
        tableInfo = RenderShaderBindingTableInfo();
        return;
    }
    const D3D12PipelineLayout* layout = raytracing->pipelineLayout;
    uint32_t firstTable = 0;
    uint32_t tableCount = 0;
    // The scratch vectors are kept per thread, so concurrent calls do not share them and repeated
    // calls can reuse their memory. They still hold the previous call's contents and must be
    // cleared first.
    static platform::ThreadScratch<std::vector<D3D12ShaderTableSet>> setsPerThread;
    std::vector<D3D12ShaderTableSet>& sets = setsPerThread.get();
    static platform::ThreadScratch<std::vector<uint64_t>> handlesPerThread;
    std::vector<uint64_t>& handles = handlesPerThread.get();
    sets.clear();
    handles.clear();
    if (layout != nullptr) {
        // Table parameters are counted from just after the push constants. With 7 root parameters,
        // 2 push constant ranges and 1 root descriptor, firstTable is 2 and tableCount is 4. The
        // comparison keeps the unsigned subtraction from wrapping.
        firstTable = uint32_t(layout->pushConstantRanges.size());
        const uint32_t rootDescriptors = uint32_t(layout->rootDescriptorRootIndicesAndTypes.size());
        tableCount = layout->rootCount > firstTable + rootDescriptors ? layout->rootCount - firstTable - rootDescriptors : 0;
        // One entry for each set in the layout, at first marked as not supplied. Missing or null
        // sets keep that state, and sets beyond the layout's count are ignored.
        sets.assign(layout->setCount, D3D12ShaderTableSet());
        for (uint32_t i = 0; i < layout->setCount && i < descriptorSetCount && descriptorSets != nullptr; ++i) {
            const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSets[i]);
            if (set != nullptr) {
                sets[i] = {true, set->viewAllocation.offset, set->viewAllocation.count, set->samplerAllocation.offset,
                           set->samplerAllocation.count};
            }
        }
        // The sets hold only offsets into the shared heaps. The heap starts and increments go
        // along so that the offsets can become GPU handles.
        d3d12ShaderTableHandles(layout->setViewRootIndices, layout->setSamplerRootIndices, firstTable, tableCount,
                                sets.data(), uint32_t(sets.size()), viewHeapAllocator->gpuDescriptorHandle.ptr,
                                viewHeapAllocator->descriptorHandleIncrement, samplerHeapAllocator->gpuDescriptorHandle.ptr,
                                samplerHeapAllocator->descriptorHandleIncrement, handles);
    }
    // Without a layout, tableCount is 0 and no handles are passed, so the records carry no
    // descriptor tables.
    d3d12BuildShaderBindingTable(tableInfo, groups,
                                 const_cast<const void* const*>(raytracing->programShaderIdentifiers.data()),
                                 uint32_t(raytracing->programShaderIdentifiers.size()), handles.data(), tableCount);
}

// Returns a bit mask in which each supported count is its own bit. Doubling from 1 to 64 visits
// exactly those powers of two: support for 1, 4 and 8 samples gives 13.
RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    RenderSampleCounts counts = 0;
    for (uint32_t count = 1; count <= 64; count <<= 1) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
        levels.Format = DXGI_FORMAT(toDXGI(format));
        levels.SampleCount = count;
        // The query can succeed and still report zero quality levels, which means the count is not
        // supported for this format.
        if (SUCCEEDED(d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
            levels.NumQualityLevels > 0) {
            counts |= count;
        }
    }
    return counts;
}

} // namespace kiln
