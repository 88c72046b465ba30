// The GPU interface: abstract devices, queues, command lists, resources and pipelines.
// Every object is made by a factory operation that returns an owning pointer (null when the
// object could not be made) and must be destroyed before the object that made it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kiln/render_types.hpp"

namespace kiln {

// Gives calling code one abstract contract for driving a GPU, so that it never names a backend
// type. Control starts at RenderInterface, which makes a device; the device makes queues, pools,
// resources and pipelines, and a queue makes its command lists and swap chains. Work is recorded
// into a command list between begin and end, then handed to executeCommandLists, with semaphores
// and fences ordering it against other work. Factories pass ownership out as unique_ptr, while
// objects used as arguments go in as plain pointers or references.
class RenderBufferFormattedView;
class RenderTextureView;
class RenderAccelerationStructure;
class RenderCommandList;
class RenderCommandFence;
class RenderCommandSemaphore;
class RenderCommandQueue;
class RenderDescriptorSet;
class RenderDevice;
class RenderFramebuffer;
class RenderPipeline;
class RenderPool;
class RenderQueryPool;
class RenderSwapChain;

class RenderBufferFormattedView {
public:
    // Must stay virtual: owners hold a unique_ptr to this base, and deleting a backend's object
    // through it would otherwise be undefined behaviour.
    virtual ~RenderBufferFormattedView() = default;
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // Direct3D 12 cannot map memory of the default heap type, so CPU access needs a buffer on a
    // heap such as upload or readback. A buffer has a single subresource there, hence the default
    // of 0.
    virtual void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) = 0;
    // Mirrors map: readRange covers what the CPU is going to read, writtenRange what it has
    // written.
    virtual void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
    // A GPU address, not something the CPU can dereference; map gives the CPU pointer.
    virtual uint64_t getDeviceAddress() const = 0;
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
};

// Has no map, unlike RenderBuffer: CPU data reaches a texture through a mapped buffer and a
// recorded copyTextureRegion.
class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) = 0;
    virtual void setName(const std::string& name) = 0;
};

class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
};

// Offers the same two factories as RenderDevice. Under Direct3D 12, d3d12PoolPlacesResources(1,
// false) is false, so a mixed pool on heap tier 1 commits each resource separately, while (1,
// true) and (2, false) place them in shared blocks.
class RenderPool {
public:
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
    // Reserved: does nothing in either backend.
    virtual void reserved() {}
};

// D3D12StaticSampler keeps only a plain pointer to an immutable sampler, so the sampler must stay
// alive while a layout that names it is being built.
class RenderSampler {
public:
    virtual ~RenderSampler() = default;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    // Const, unlike the setName of buffers and textures, so a pipeline held by const pointer can
    // still be named.
    virtual void setName(const std::string& name) const = 0;
    virtual RenderPipelineProgram getProgram(const std::string& name) const = 0;
};

class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    // The index is flat across the whole set. In the Direct3D 12 layout, if the last entry is 3
    // and belongs to a boundless range, index 5 is the third descriptor of that range. The
    // structured view is a plain description, the formatted view an object made by the buffer;
    // both may be left null.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView* bufferStructuredView = nullptr,
                           const RenderBufferFormattedView* bufferFormattedView = nullptr) = 0;
    // The caller states the layout because RenderTexture offers no way to ask for it.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView = nullptr) = 0;
    // Samplers share the flat numbering of the other descriptors, although Direct3D 12 stores them
    // in a heap of their own with separate slots.
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure* accelerationStructure) = 0;
};

class RenderQueryPool {
public:
    virtual ~RenderQueryPool() = default;
    // Call once the GPU has finished the timestamps, for example after waiting on the fence of
    // their submission, and before getResults, which is const and takes no part in fetching.
    virtual void queryResults() = 0;
    // The pool keeps ownership of the array; getCount bounds the index. For Direct3D 12,
    // d3d12TicksToNanoseconds turns 250 ticks at 10,000,000 per second into 25,000 ns.
    virtual const uint64_t* getResults() const = 0;
    virtual uint32_t getCount() const = 0;
};

class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
};

// Orders GPU work and presentation; unlike a fence, it has no call here that lets the CPU wait on
// it.
class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    // Expects the index that acquireTexture stored; the wait semaphores hold presentation back
    // until rendering has signalled them.
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) = 0;
    virtual void wait() = 0;
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    // A borrowed pointer: the swap chain owns its textures, so callers must not delete it, and
    // should fetch it again after a resize.
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    // The index comes back through textureIndex; check the returned bool before using it.
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    virtual uint32_t getRefreshRate() const = 0;
};

class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // The Direct3D 12 rules compare with a tracked state: moving from 0x0 to 0x400 on a non-copy
    // list is a transition, and asking for 0x400 again records nothing unless shaders write the
    // resource. d3d12TrackBarrier advances that state at the call, not when the GPU runs the list,
    // so lists sharing a resource depend on being submitted in recording order.
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                          const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) = 0;
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    // The base vertex is signed and added to each index: index 10 with base -4 reads vertex 6.
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                                      int32_t baseVertexLocation, uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline* pipeline) = 0;
    // Bind the layout before its push constants and sets: in Direct3D 12, changing the root
    // signature discards the arguments set under the old one.
    virtual void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0, uint32_t size = 0) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0, uint32_t size = 0) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    // Counts root descriptors alone, not native root parameters, where push constants and set
    // tables come first.
    virtual void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) = 0;
    // Direct3D 12 ray tracing reads the compute root signature, so there this layout and the
    // compute layout displace each other.
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0, uint32_t size = 0) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView* view) = 0;
    // The first view goes to startSlot: a start of 2 with three views fills slots 2, 3 and 4.
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                  const RenderInputSlot* inputSlots) = 0;
    virtual void setViewports(const RenderViewport* viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect* scissorRects, uint32_t count) = 0;
    virtual void setFramebuffer(const RenderFramebuffer* framebuffer) = 0;
    virtual void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) = 0;
    virtual void clearColor(uint32_t attachmentIndex, RenderColor color, const RenderRect* clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    virtual void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                            const RenderRect* clearRects = nullptr, uint32_t clearRectsCount = 0) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    // Buffer footprints count whole blocks for compressed formats: a BC1 row 10 texels wide takes
    // 3 blocks of 8 bytes, 24 in all, where a 4-byte format takes 40.
    virtual void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                                   uint32_t dstX = 0, uint32_t dstY = 0, uint32_t dstZ = 0,
                                   const RenderBox* srcBox = nullptr) = 0;
    virtual void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture* srcTexture, const RenderRect* srcRect,
                                      RenderResolveMode resolveMode) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo& buildInfo) = 0;
    // The bottom-level structures that the instances refer to must be built first, with a barrier
    // between the builds.
    virtual void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                 RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                 const RenderTopLevelASBuildInfo& buildInfo) = 0;
    virtual void discardTexture(const RenderTexture* texture) = 0;
    virtual void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) = 0;
    virtual void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) = 0;
    // Wait semaphores gate the start of the lists; signal semaphores and the fence fire after they
    // complete.
    virtual void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore* const* waitSemaphores = nullptr, uint32_t waitSemaphoreCount = 0,
                                     RenderCommandSemaphore* const* signalSemaphores = nullptr, uint32_t signalSemaphoreCount = 0,
                                     RenderCommandFence* signalFence = nullptr) = 0;
    virtual void waitForCommandFence(RenderCommandFence* fence) = 0;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    virtual std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline = nullptr) = 0;
    // The type is fixed here and createCommandList takes none, so lists follow their queue.
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                           uint32_t meshCount, bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                        uint32_t instanceCount, bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    // With Direct3D 12 the record stride grows with the root tables: one table gives 40 bytes,
    // rounded up to 64; five give 72, rounded up to 128.
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                           const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                           uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceCapabilities& getCapabilities() const = 0;
    virtual const RenderDeviceDescription& getDescription() const = 0;
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    virtual bool reservedQuery1() const = 0;
    virtual bool reservedQuery2() const = 0;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // For Direct3D 12, adapters of 2, 8 and 8 GiB yield the second, as an equal does not replace
    // it; a name match wins even with 2 GiB.
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName = std::string()) = 0;
    virtual const std::vector<std::string>& getDeviceNames() const = 0;
    virtual const RenderInterfaceCapabilities& getCapabilities() const = 0;
};

} // namespace kiln
