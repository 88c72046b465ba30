// The Direct3D 12 backend of the GPU interface (Windows only): interface, device, resources,
// pools, descriptor heaps, queues, fences and semaphores, pipelines and ray-tracing state
// objects, command lists, swap chains and framebuffers.
#pragma once
#include <windows.h>

#include <d3d12.h>
#include <dxgi1_6.h>
#include <dxguids.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiln/d3d12/d3d12_pipeline_rules.hpp"
#include "kiln/d3d12/d3d12_rules.hpp"
#include "kiln/render_interface.hpp"

namespace kiln {

// Declares the classes that carry out the generic render interface on native Direct3D 12 objects.
// The interface creates devices, and a device creates resources, pools, pipelines and queues,
// while queues in turn create command lists and swap chains. Objects refer to their creators
// through raw pointers, so creators must live longer than what they made. The device also owns the
// descriptor heaps from which descriptor sets and framebuffers take ranges. Textures and buffers
// carry their current resource state with them, so that state is shared by whoever uses the
// resource.
class D3D12Device;
class D3D12Pool;

// Calls that return a structure: mingw-w64 passes the result through a pointer.
#if defined(_MSC_VER)
inline D3D12_CPU_DESCRIPTOR_HANDLE cpuHeapStart(ID3D12DescriptorHeap* heap) { return heap->GetCPUDescriptorHandleForHeapStart(); }
inline D3D12_GPU_DESCRIPTOR_HANDLE gpuHeapStart(ID3D12DescriptorHeap* heap) { return heap->GetGPUDescriptorHandleForHeapStart(); }
inline D3D12_RESOURCE_DESC resourceDesc(ID3D12Resource* resource) { return resource->GetDesc(); }
// Visible node mask 0 means a single-adapter device, and the 1 is the number of descs, so the size
// and alignment returned are for this resource alone.
inline D3D12_RESOURCE_ALLOCATION_INFO resourceAllocationInfo(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc) {
    return device->GetResourceAllocationInfo(0, 1, &desc);
}
inline D3D12_HEAP_PROPERTIES customHeapProperties(ID3D12Device* device, D3D12_HEAP_TYPE type) {
    return device->GetCustomHeapProperties(0, type);
}
#else
inline D3D12_CPU_DESCRIPTOR_HANDLE cpuHeapStart(ID3D12DescriptorHeap* heap) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    heap->GetCPUDescriptorHandleForHeapStart(&handle);
    return handle;
}
inline D3D12_GPU_DESCRIPTOR_HANDLE gpuHeapStart(ID3D12DescriptorHeap* heap) {
    D3D12_GPU_DESCRIPTOR_HANDLE handle;
    heap->GetGPUDescriptorHandleForHeapStart(&handle);
    return handle;
}
inline D3D12_RESOURCE_DESC resourceDesc(ID3D12Resource* resource) {
    D3D12_RESOURCE_DESC desc;
    resource->GetDesc(&desc);
    return desc;
}
// Same result as the other branch, but the structure is filled through the leading pointer
// argument; both branches must keep the same signature because callers don't know which one was
// built.
inline D3D12_RESOURCE_ALLOCATION_INFO resourceAllocationInfo(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc) {
    D3D12_RESOURCE_ALLOCATION_INFO info;
    device->GetResourceAllocationInfo(&info, 0, 1, &desc);
    return info;
}
inline D3D12_HEAP_PROPERTIES customHeapProperties(ID3D12Device* device, D3D12_HEAP_TYPE type) {
    D3D12_HEAP_PROPERTIES properties;
    device->GetCustomHeapProperties(&properties, 0, type);
    return properties;
}
#endif

// Whole-string conversions between UTF-8 and UTF-16 (ill-formed input becomes replacement characters).
std::wstring Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::wstring& text);

// Creates the interface, or returns null when no DXGI factory could be made.
std::unique_ptr<RenderInterface> CreateD3D12Interface();

class D3D12Interface : public RenderInterface {
public:
    // Swap chains are created through this factory as well, and it also sets their window
    // association, which DXGI expects on the factory that made the chain.
    IDXGIFactory4* dxgiFactory = nullptr;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    // Read when a swap chain is constructed to choose its flags, so it must be settled before the
    // first one is made.
    bool tearingSupported = false;

    D3D12Interface();
    ~D3D12Interface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    // Returns a reference to the member, so it is valid only as long as the interface lives.
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

// Memory behind a resource: its own committed heap, or a place in a heap block of a pool.
struct D3D12Allocation {
    D3D12Pool* pool = nullptr;
    D3D12BlockSuballocator::Placement placement;
};

// Heap of descriptors with a free-range allocator; allocate returns 0xFFFFFFFF when full.
class D3D12DescriptorHeapAllocator {
public:
    // Test the result of allocate against this before asking for a handle, as the framebuffer
    // constructor does; the value doesn't name a slot.
    static constexpr uint32_t INVALID_OFFSET = 0xFFFFFFFFu;

    ID3D12DescriptorHeap* heap = nullptr;
    uint32_t heapSize = 0;
    D3D12Device* device = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuDescriptorHandle = {};
    // Only shader-visible heaps have a GPU address. Render-target and depth-stencil heaps can't be
    // shader-visible, so for those only the CPU handle means anything.
    D3D12_GPU_DESCRIPTOR_HANDLE gpuDescriptorHandle = {};
    // Descriptor size varies by device and heap type, so slots are reached by stepping from the
    // heap's start. With a step of 32 bytes, slot 3 lies 96 bytes in.
    uint32_t descriptorHandleIncrement = 0;

    D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t heapSize, D3D12_DESCRIPTOR_HEAP_TYPE heapType);
    ~D3D12DescriptorHeapAllocator();
    // One offset is returned for the whole request, so the slots must be consecutive.
    uint32_t allocate(uint32_t count);
    // Pass the offset and count of an earlier allocate; the caller has to remember both, since the
    // offset alone doesn't tell how long the range was.
    void free(uint32_t offset, uint32_t count);
    // A total over all free ranges, not the largest request that would succeed. Ten free slots
    // split into two runs of five can't satisfy allocate(8).
    uint32_t freeSize() const { return uint32_t(ranges.freeSize()); }
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const;
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const;

private:
    D3D12FreeRangeAllocator ranges;
};

class D3D12Buffer : public RenderBuffer {
public:
    ID3D12Resource* d3d = nullptr;
    // Raw Direct3D 12 state bits, where 0 is COMMON. A transition barrier has to name the state
    // the resource is really in, so this must follow each recorded change.
    uint32_t resourceStates = 0;
    D3D12Device* device = nullptr;
    D3D12Allocation allocation;
    // Kept apart from the allocation because having a pool doesn't mean being placed in it:
    // createResource can also commit a resource in the pool's kind of heap.
    D3D12Pool* pool = nullptr;
    RenderBufferDesc desc;

    D3D12Buffer(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc);
    ~D3D12Buffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

// Carries no descriptor, just the format in which the buffer is to be read. The buffer is not
// owned and must outlive the view.
class D3D12BufferFormattedView : public RenderBufferFormattedView {
public:
    RenderFormat format = RenderFormat::UNKNOWN;
    D3D12Buffer* buffer = nullptr;
    D3D12BufferFormattedView(D3D12Buffer* buffer, RenderFormat format) : format(format), buffer(buffer) {}
};

class D3D12Texture : public RenderTexture {
public:
    // For swap-chain textures this changes on every successful resize and is null between
    // releasing the old buffer and fetching the new one, so read it afresh instead of keeping a
    // copy.
    ID3D12Resource* d3d = nullptr;
    // Tracked next to the layout, and the two must describe the same situation; the swap chain
    // resets both whenever it attaches a new back buffer.
    uint32_t resourceStates = D3D12StateValue::COMMON;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    D3D12Device* device = nullptr;
    D3D12Allocation allocation;
    D3D12Pool* pool = nullptr;
    // Not fixed for swap-chain textures, whose width and height are rewritten on resize.
    // Framebuffers work out their extent from it once, at construction, and so don't follow later
    // changes.
    RenderTextureDesc desc;

    D3D12Texture(D3D12Device* device, D3D12Pool* pool, const RenderTextureDesc& desc);
    // Wraps a resource made elsewhere (a swap-chain buffer); the texture owns its reference.
    D3D12Texture(D3D12Device* device, ID3D12Resource* resource, const RenderTextureDesc& desc);
    ~D3D12Texture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
};

class D3D12TextureView : public RenderTextureView {
public:
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    // Not owned. A framebuffer reads this pointer and the desc while it is constructed, and keeps
    // the texture rather than the view.
    D3D12Texture* texture = nullptr;
    RenderTextureViewDesc desc;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    // Direct3D 12 packs the component swizzle of a shader resource view into one integer, so the
    // mapping is held here in that form.
    uint32_t shader4ComponentMapping = 0;

    D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc);
};

// A pool of heap blocks that resources are placed in; the blocks are native heaps.
class D3D12Pool : public RenderPool {
public:
    D3D12Device* device = nullptr;
    RenderPoolDesc desc;
    D3D12_HEAP_PROPERTIES heapProperties = {};
    // Heap flags restrict which kinds of resource a heap accepts, so they have to suit what will
    // be placed in the pool's blocks.
    D3D12_HEAP_FLAGS heapFlags = D3D12_HEAP_FLAG_NONE;
    // Does the bookkeeping of offsets within blocks, while the native memory sits in the heaps
    // vector. A change to one has to be matched in the other.
    D3D12BlockSuballocator blocks;
    std::vector<ID3D12Heap*> heaps;
    // False on devices whose heaps cannot hold every kind of resource the pool may get.
    bool placesResources = true;
    bool valid = true;

    D3D12Pool(D3D12Device* device, const RenderPoolDesc& desc, bool gpuUploadHeapFallback);
    ~D3D12Pool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    // Places a resource of the given size and alignment; false when the pool is full.
    bool place(uint64_t size, uint64_t alignment, D3D12Allocation& allocation, ID3D12Heap*& heap);
    // Takes the allocation that place filled in on this same pool. The resource occupying it must
    // be gone first, as the range may be handed out again.
    void release(const D3D12Allocation& allocation);

private:
    // Having a mutex as a member also makes the pool impossible to copy or move, which suits the
    // raw pool pointers that buffers, textures and allocations hold.
    std::mutex heapMutex;
};

class D3D12Shader : public RenderShader {
public:
    // A vector, so the shader holds its own bytes and doesn't point into the data given to
    // createShader.
    std::vector<uint8_t> d3d12Code;
    std::string entryPointName;
    D3D12Device* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
};

class D3D12Sampler : public RenderSampler {
public:
    // Direct3D 12 has no sampler object, only descriptors in a sampler heap, so the description is
    // kept for writing into whichever slot a descriptor set assigns.
    D3D12_SAMPLER_DESC samplerDesc = {};
    D3D12Device* device = nullptr;
    // Kept as an enum, along with the visibility below, because static samplers in a root
    // signature need both and D3D12_SAMPLER_DESC has neither.
    RenderBorderColor borderColor = RenderBorderColor::UNKNOWN;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;

    D3D12Sampler(D3D12Device* device, const RenderSamplerDesc& desc);
};

// A descriptor set: one range of the device's view heap and one of its sampler heap.
class D3D12DescriptorSet : public RenderDescriptorSet {
public:
    // Offset 0 is a real slot, so an empty allocation is recognised by its count of 0, not by its
    // offset.
    struct Allocation {
        uint32_t offset = 0;
        uint32_t count = 0;
    };
    D3D12Device* device = nullptr;
    // Views and samplers need separate ranges because Direct3D 12 keeps samplers in a heap type of
    // their own. A set with only one kind needs only one range.
    Allocation viewAllocation;
    Allocation samplerAllocation;
    D3D12DescriptorSetLayout layout;

    D3D12DescriptorSet(D3D12Device* device, const RenderDescriptorSetDesc& desc);
    ~D3D12DescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

private:
    // CPU handle of a descriptor's view-heap slot; false when the set holds no such slot.
    bool viewHandle(uint32_t descriptorIndex, D3D12_CPU_DESCRIPTOR_HANDLE& handle) const;
};

class D3D12PipelineLayout : public RenderPipelineLayout {
public:
    ID3D12RootSignature* rootSignature = nullptr;
    D3D12Device* device = nullptr;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    // Descriptor tables can't mix samplers with other descriptors, so a set may need two root
    // parameters. These two vectors hold the root indices of each kind.
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    // Root descriptors are bound by address straight into the root signature, through a different
    // call for each type, so the type is kept with the root index.
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptorRootIndicesAndTypes;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;

    D3D12PipelineLayout(D3D12Device* device, const RenderPipelineLayoutDesc& desc);
    ~D3D12PipelineLayout() override;
};

class D3D12Pipeline : public RenderPipeline {
public:
    D3D12Device* device = nullptr;
    // Tells which derived class a pipeline is, since setPipeline receives only the base pointer
    // and the native binding call differs by kind.
    RenderPipelineType type = RenderPipelineType::UNKNOWN;
};

class D3D12ComputePipeline : public D3D12Pipeline {
public:
    ID3D12PipelineState* d3d = nullptr;

    D3D12ComputePipeline(D3D12Device* device, const RenderComputePipelineDesc& desc);
    ~D3D12ComputePipeline() override;
    void setName(const std::string& name) const override;
    // Named programs exist only for ray-tracing pipelines, so the name is ignored here.
    RenderPipelineProgram getProgram(const std::string&) const override { return 0; }
};

// ---- Graphics pipelines and ray-tracing state objects (d3d12_pipelines.cpp) ---------------------

class D3D12GraphicsPipeline : public D3D12Pipeline {
public:
    ID3D12PipelineState* d3d = nullptr;
    std::vector<RenderInputSlot> inputSlots;
    // The pipeline state fixes only the topology class, such as triangles. The exact form, list or
    // strip, is set on the command list, so it has to travel with the pipeline.
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    // Direct3D 12 takes the stencil reference on the command list rather than in the pipeline
    // state, so it is kept here to be applied when the pipeline is used.
    uint32_t stencilReference = 0;

    D3D12GraphicsPipeline(D3D12Device* device, const RenderGraphicsPipelineDesc& desc);
    ~D3D12GraphicsPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string&) const override { return 0; }
};

// A ray-tracing state object; program i is the shader identifier at position i.
class D3D12RaytracingPipeline : public D3D12Pipeline {
public:
    ID3D12StateObject* stateObject = nullptr;
    // A second interface on the same state object, needed to look up shader identifiers, with a
    // reference of its own.
    ID3D12StateObjectProperties* stateObjectProperties = nullptr;
    // The identifiers live in memory of the state object, so these pointers are good only while
    // that object is alive.
    std::vector<void*> programShaderIdentifiers;
    std::unordered_map<std::string, RenderPipelineProgram> nameProgramMap;
    // Not owned; the layout must stay alive as long as the pipeline is in use.
    const D3D12PipelineLayout* pipelineLayout = nullptr;

    // With `stateUpdateEnabled` and a previous pipeline, the programs are added to its state object.
    D3D12RaytracingPipeline(D3D12Device* device, const RenderRaytracingPipelineDesc& desc,
                            const RenderPipeline* previousPipeline);
    ~D3D12RaytracingPipeline() override;
    void setName(const std::string& name) const override;
    // The program of a name; 0 for a name without one.
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

// ---- Framebuffers (d3d12_swap_chain.cpp) --------------------------------------------------------

// Render-target and depth-stencil descriptors of a set of attachments, bound by setFramebuffer.
class D3D12Framebuffer : public RenderFramebuffer {
public:
    D3D12Device* device = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // Runs parallel to colorHandles and colorHeapIndices: entry i of each describes the same
    // target. The textures are not owned and must outlive the framebuffer's use.
    std::vector<const D3D12Texture*> colorTargets;
    const D3D12Texture* depthTarget = nullptr;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    // Meaningful only when depthTarget is set; without a depth descriptor it stays zero.
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};
    std::vector<uint32_t> colorHeapIndices;
    // INVALID_OFFSET means that no slot is held. Zero would not do as the empty value, since it is
    // a real slot that the destructor would free.
    uint32_t depthHeapIndex = D3D12DescriptorHeapAllocator::INVALID_OFFSET;

    D3D12Framebuffer(D3D12Device* device, const RenderFramebufferDesc& desc);
    ~D3D12Framebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

// Timestamp queries, resolved into a readback buffer as they are written.
class D3D12QueryPool : public RenderQueryPool {
public:
    D3D12Device* device = nullptr;
    ID3D12QueryHeap* d3d = nullptr;
    std::vector<uint64_t> results;
    // The CPU can't read a query heap directly, so values are resolved into this buffer first.
    // They are ready only after the GPU has finished the command list that wrote them.
    std::unique_ptr<RenderBuffer> readbackBuffer;

    D3D12QueryPool(D3D12Device* device, uint32_t queryCount);
    ~D3D12QueryPool() override;
    void queryResults() override;
    // Points into the results member, so the values change with the next queryResults and the
    // pointer ends with the pool.
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
};

class D3D12AccelerationStructure : public RenderAccelerationStructure {
public:
    D3D12Device* device = nullptr;
    const D3D12Buffer* buffer = nullptr;
    // Direct3D 12 has no object for an acceleration structure, just a range of a buffer known by
    // its GPU address. For a buffer at 0x10000 and offset 0x200 that address is 0x10200.
    uint64_t offset = 0;
    uint64_t size = 0;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
};

class D3D12CommandFence : public RenderCommandFence {
public:
    ID3D12Fence* d3d = nullptr;
    D3D12Device* device = nullptr;
    HANDLE fenceEvent = nullptr;
    // A Direct3D 12 fence is a counter, and a wait for 3 ends at once if it has already reached 3.
    // Each new signal therefore needs a higher value than the one before.
    uint64_t fenceValue = 0;

    explicit D3D12CommandFence(D3D12Device* device);
    ~D3D12CommandFence() override;
};

// Built on the same native fence type as D3D12CommandFence but without an event, because queues
// wait for it on the GPU and no CPU thread has to sleep.
class D3D12CommandSemaphore : public RenderCommandSemaphore {
public:
    ID3D12Fence* d3d = nullptr;
    D3D12Device* device = nullptr;
    uint64_t semaphoreValue = 0;

    explicit D3D12CommandSemaphore(D3D12Device* device);
    ~D3D12CommandSemaphore() override;
};

// Declared ahead because the command list constructor below takes a queue pointer, while the queue
// class itself comes later.
class D3D12CommandQueue;

// ---- Command lists (d3d12_command_list.cpp) -----------------------------------------------------

// A command list of a queue: tracks resource states, bound pipeline state and sample positions.
class D3D12CommandList : public RenderCommandList {
public:
    ID3D12GraphicsCommandList4* d3d = nullptr;
    // Holds the memory of the recorded commands, so it must not be reset while the GPU may still
    // be executing them.
    ID3D12CommandAllocator* commandAllocator = nullptr;
    D3D12Device* device = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    // Compute and graphics have separate root signature bindings in Direct3D 12, so setting one
    // layout leaves the other in force and both are tracked.
    const D3D12PipelineLayout* activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline* activeGraphicsPipeline = nullptr;
    // Binding descriptor heaps can be costly on some hardware, so it is worth knowing whether this
    // recording has already done it. Bindings don't carry over to a new recording.
    bool descriptorHeapsSet = false;
    uint32_t activeTopology = 0;
    uint32_t activeStencilReference = 0;
    D3D12SamplePositionTracker samplePositions;

    D3D12CommandList(D3D12CommandQueue* queue);
    ~D3D12CommandList() override;
    // A command list can have just one view heap and one sampler heap bound at a time, which is
    // why descriptor sets are ranges of heaps shared by the whole device.
    void setDescriptorHeaps();
    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    // Ray tracing uses the compute root signature in Direct3D 12, so the ray-tracing setters
    // forward to the compute ones. Setting a layout here therefore replaces the compute layout as
    // well.
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override { setComputePipelineLayout(pipelineLayout); }
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override {
        setComputePushConstants(rangeIndex, data, offset, size);
    }
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override {
        setComputeDescriptorSet(descriptorSet, setIndex);
    }
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    // Depth bias is part of the pipeline state in this backend.
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t attachmentIndex, RenderColor color, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture* srcTexture,
                              const RenderRect* srcRect, RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferReference scratchBuffer,
                         RenderBufferReference instancesBuffer, const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    // Nothing to record: Direct3D 12 timestamp queries can be written again without a reset.
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

private:
    // Common path of the compute and graphics setters; the flag picks which of the two root
    // signatures is addressed.
    void setDescriptorSet(bool compute, RenderDescriptorSet* descriptorSet, uint32_t setIndex);
    void setPushConstants(bool compute, uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size);
    // Records what keeps the sample positions right; `texture` gives the positions to SET.
    void recordSamplePositions(D3D12SamplePositionAction action, const RenderTextureDesc* texture);
    void setSamplePositions(const D3D12Texture* texture);
    void resetSamplePositions();
    void applyDepthSamplePositions();
    void prepareDraw();
};

class D3D12CommandQueue : public RenderCommandQueue {
public:
    // A swap chain hands this native queue to DXGI when it is created, so a queue without one
    // can't produce a working swap chain.
    ID3D12CommandQueue* d3d = nullptr;
    D3D12Device* device = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    D3D12CommandQueue(D3D12Device* device, RenderCommandListType type);
    ~D3D12CommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    // The swap chain keeps a pointer to this queue and reaches the device through it, so the queue
    // must outlive the swap chain.
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
};

// ---- Swap chains (d3d12_swap_chain.cpp) ---------------------------------------------------------

// A flip-model swap chain of a window, paced by its frame-latency waitable object. Its textures
// stay the same objects across resizes; only their resources are replaced.
class D3D12SwapChain : public RenderSwapChain {
public:
    // A copy of the caller's desc whose texture count is adjusted in the constructor, so it may
    // differ from what was asked for.
    RenderSwapChainDesc desc;
    // Null when creation failed. That is the test the other methods use, as the constructor
    // reports errors only on stderr.
    IDXGISwapChain3* d3d = nullptr;
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue* commandQueue = nullptr;
    // Held through unique_ptr so that the pointers returned by getTexture stay valid across a
    // resize; code that keeps them needs no update.
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    DXGI_FORMAT nativeFormat = DXGI_FORMAT_UNKNOWN;
    // Size at creation or at the last successful buffer resize, not the live window size.
    // needsResize compares the two.
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    // Kept because ResizeBuffers needs the creation flags again, and present consults them to
    // choose its own flags.
    uint32_t swapChainFlags = 0;

    D3D12SwapChain(D3D12CommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~D3D12SwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    // Only stores the choice. It takes effect at the next present, with no need to recreate the
    // chain.
    void setVsyncEnabled(bool enabled) override { vsyncEnabled = enabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override;
    // Zero when the constructor stopped early, because the wrappers are created only after the
    // chain itself is ready.
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return desc.window; }
    bool isEmpty() const override;
    // No display rate is looked up, so callers must treat 0 as unknown.
    uint32_t getRefreshRate() const override { return 0; }

private:
    HWND windowHandle() const { return static_cast<HWND>(desc.window.nativeHandle); }
    // Gives every texture its back buffer again, at the current size.
    bool fetchBackBuffers();
    // Drops the references but keeps the wrapper objects, and may be called repeatedly because
    // pointers already null are passed over.
    void releaseBackBuffers();
};

class D3D12Device : public RenderDevice {
public:
    ID3D12Device8* d3d = nullptr;
    // Not owned. The swap chain goes through it for the DXGI factory and tearing support, so the
    // interface must outlive the device.
    D3D12Interface* renderInterface = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    uint32_t shaderModel = 0;
    std::unique_ptr<RenderPipelineLayout> rtDummyGlobalPipelineLayout;
    std::unique_ptr<RenderPipelineLayout> rtDummyLocalPipelineLayout;
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    // Separate from the view and sampler heaps because Direct3D 12 requires a heap type of its own
    // for render targets, and another for depth-stencil views. Each framebuffer attachment takes
    // one slot, so the heap's size bounds how many can exist at once.
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;
    std::unique_ptr<D3D12Pool> customUploadPool;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Timestamp ticks per second, used to turn query values into time: 25,000 ticks at 25,000,000
    // per second are 1 ms. Starting from 1 keeps such a division defined before the real rate is
    // known.
    uint64_t timestampFrequency = 1;
    bool gpuUploadHeapFallback = false;
    // Resource heap tier of the device (1: buffers and textures need heaps of their own).
    uint32_t resourceHeapTier = 1;

    D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName);
    ~D3D12Device() override;
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool reservedQuery1() const override { return false; }
    bool reservedQuery2() const override { return false; }

    // Waits until a Win32 event or waitable object is signalled; gives up when the device is
    // removed, which would never signal it.
    void waitForSignal(HANDLE handle) const;
    // Creates a resource: placed in the pool's blocks, or committed (in the pool's kind of heap
    // when there is one) without a pool or when `committed` asks for it.
    ID3D12Resource* createResource(D3D12Pool* pool, bool committed, const D3D12_RESOURCE_DESC& resourceDesc,
                                   D3D12_HEAP_TYPE heapType, D3D12_RESOURCE_STATES initialState,
                                   const D3D12_CLEAR_VALUE* clearValue, D3D12Allocation& allocation);
};

} // namespace kiln
