// The Vulkan backend of the GPU interface: every class, grouped by the file that implements it.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kiln/render_interface.hpp"
#include "kiln/render_rules.hpp"
#include "kiln/vulkan/vulkan_functions.hpp"
#include "kiln/vulkan/vulkan_memory.hpp"

namespace kiln {

// Declared ahead because the classes point at each other: VulkanQueue holds VulkanCommandQueue
// pointers and VulkanCommandQueue holds VulkanSwapChain pointers, each before the other class is
// defined.
class VulkanCommandQueue;
class VulkanDevice;
class VulkanInterface;
class VulkanSwapChain;

// ---- vulkan_translate.cpp: interface values to Vulkan values -----------------------------------

VkFormat toVk(RenderFormat format);
VkImageLayout toImageLayout(RenderTextureLayout layout);
VkShaderStageFlags toShaderStages(RenderShaderStageFlags stages);
VkDescriptorType toDescriptorType(RenderDescriptorRangeType type);
// Pipeline stages of a barrier's stage bits, given what the device can do.
VkPipelineStageFlags toPipelineStages(RenderBarrierStages stages, bool geometryShader, bool raytracing);
// Vulkan fixes a buffer's usage when it is created, so these bits have to cover every later use,
// including taking its device address.
VkBufferUsageFlags toBufferUsage(RenderBufferFlags flags, RenderHeapType heapType, bool bufferDeviceAddress);
VkImageUsageFlags toImageUsage(RenderTextureFlags flags);
VkImageAspectFlags toImageAspect(const RenderTextureDesc& desc);
// Vulkan has separate view types for arrays and single layers, which is why a layer count is
// passed beside the dimension.
VkImageViewType toImageViewType(RenderTextureViewDimension dimension, uint32_t layerCount);
VkImageViewType toDefaultImageViewType(RenderTextureDimension dimension, uint32_t layerCount);
VkComponentSwizzle toComponentSwizzle(RenderSwizzle swizzle);
VkFilter toFilter(RenderFilter filter);
VkSamplerMipmapMode toMipmapMode(RenderMipmapMode mode);
VkSamplerAddressMode toAddressMode(RenderTextureAddressMode mode);
VkBorderColor toBorderColor(RenderBorderColor color);
VkCompareOp toCompareOp(RenderComparisonFunction function);
VkStencilOp toStencilOp(RenderStencilOp op);
VkBlendFactor toBlendFactor(RenderBlend blend);
VkBlendOp toBlendOp(RenderBlendOperation op);
VkLogicOp toLogicOp(RenderLogicOperation op);
VkPrimitiveTopology toTopology(RenderPrimitiveTopology topology);
VkCullModeFlags toCullMode(RenderCullMode mode);
// Index buffers are bound with a VkIndexType rather than a VkFormat, so index formats need this
// mapping besides toVk.
VkIndexType toIndexType(RenderFormat format);
// Returns a single stage bit, not a mask, because a shader stage of a Vulkan pipeline names
// exactly one stage.
VkShaderStageFlagBits toRaytracingStage(RenderRaytracingPipelineLibrarySymbolType type);
VkSamplerCreateInfo toSamplerCreateInfo(const RenderSamplerDesc& desc);
// Viewport and scissor count of a graphics pipeline.
uint32_t pipelineViewportCount(const RenderGraphicsPipelineDesc& desc);
// Constant depth bias of a pipeline without dynamic depth bias: on when any factor is set.
bool pipelineDepthBiasEnabled(const RenderGraphicsPipelineDesc& desc);

// ---- vulkan_device.cpp: interface, device, queues and acceleration structures ------------------

// Validation for development and tests: the Khronos validation layer with synchronization
// validation, and a messenger that passes every message to `callback`.
struct VulkanDebugOptions {
    bool validation = false;
    // A plain function pointer cannot capture state, hence the `userData` parameter. The options
    // do not own what `userData` points to, so it must stay valid for as long as messages can
    // arrive.
    void (*callback)(const char* message, void* userData) = nullptr;
    void* userData = nullptr;
};

std::unique_ptr<RenderInterface> CreateVulkanInterface();
std::unique_ptr<RenderInterface> CreateVulkanInterface(const VulkanDebugOptions& debugOptions);

// Devices keep a bare pointer to their interface and reach the instance functions through it, so
// the interface must outlive every device made from it.
class VulkanInterface : public RenderInterface {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    VulkanGlobalFunctions global;
    // A table of functions, unlike `vk` in VulkanDevice or VulkanBuffer, which is the native
    // handle. The native handle of this class is `instance`.
    VulkanInstanceFunctions vk;
    VulkanDebugOptions debugOptions;
    // A child of `instance`, so it has to be destroyed before the instance is.
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;

    explicit VulkanInterface(const VulkanDebugOptions& debugOptions);
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;
};

// One native queue of a family, shared by the command queues that submit through it.
struct VulkanQueue {
    // Fetched from the device, not created: Vulkan has no call to destroy a queue, and the handle
    // dies with the device.
    VkQueue queue = VK_NULL_HANDLE;
    // Vulkan lets only one thread at a time submit to or present on a queue, so everyone sharing
    // this record must lock here. It sits behind a pointer because std::mutex cannot be moved,
    // while the records live in a vector; it is null until created.
    std::unique_ptr<std::mutex> mutex;
    // Guarded by the device's queueRecordsMutex and not by `mutex` above, which covers use of the
    // native queue.
    std::unordered_set<VulkanCommandQueue*> virtualQueues;
};

// Vulkan places an acceleration structure inside a range of an existing buffer. No field here
// keeps that buffer alive, so its owner must do so for as long as the structure is used.
class VulkanAccelerationStructure : public RenderAccelerationStructure {
public:
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

// The objects made from a device keep a bare pointer to it, directly or through their buffer,
// texture or queue. They must all be gone before the device is destroyed.
class VulkanDevice : public RenderDevice {
public:
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    // Members are destroyed only after the body of ~VulkanDevice has run. Whatever still needs
    // `vk`, such as this allocator and nullBuffer, therefore has to be released inside that body
    // before the native device goes.
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    // Same order as the roles of chooseQueueFamilies, whose answer may repeat a family: a device
    // with a single family that does everything gives 0 in all three slots.
    uint32_t queueFamilyIndices[3] = {0, 0, 0};  // direct, compute, copy
    // Indexed by family, then by queue within the family. VulkanCommandQueue and
    // VulkanCommandSemaphore hold bare pointers to VulkanQueue records, so these vectors must not
    // be resized while such a pointer is in use.
    std::vector<std::vector<VulkanQueue>> queueFamilies;
    // Guards every record's virtualQueues and the creation of its mutex: command queues are made
    // and destroyed on several threads.
    std::mutex queueRecordsMutex;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Carries shaderGroupHandleSize, shaderGroupHandleAlignment and shaderGroupBaseAlignment, the
    // three values that buildShaderBindingTable takes for its layout.
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    std::unique_ptr<RenderBuffer> nullBuffer;
    // The load and store operations NONE come from an extension, so a render pass may name them
    // only when this is true.
    bool loadStoreOpNoneSupported = false;
    // Without the null-descriptor feature Vulkan forbids writing a null handle into a buffer or
    // image descriptor, so code that fills an empty slot must look here first.
    bool nullDescriptorSupported = false;
    // Command lists keep a pointer to a table of this type in fn_, so it must stay at the same
    // address while any list exists.
    VulkanDeviceFunctions fn;

    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;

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
    // First of two steps: the info filled here is what VulkanCommandList::buildBottomLevelAS later
    // takes to record the build. The structure and scratch buffers have to exist by then, so their
    // sizes must be known from this step.
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    // Pairs with VulkanCommandList::buildTopLevelAS. The GPU reads the instance records from the
    // buffer passed there, so they must have been written to it before the build executes.
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    // Lays the table out in CPU memory only. The programs come from the pipeline's getProgram, the
    // finished bytes have to be copied into a buffer, and traceRays then takes that buffer with
    // the group ranges.
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override;
    const RenderDeviceDescription& getDescription() const override;
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool reservedQuery1() const override;
    bool reservedQuery2() const override;

    // Queue family that command lists of a type record for.
    uint32_t familyIndexFor(RenderCommandListType type) const;
    // Dereferences renderInterface, so it can be used only after the constructor has set that
    // pointer.
    const VulkanInstanceFunctions& instanceFunctions() const { return renderInterface->vk; }
};

// ---- vulkan_resources.cpp: buffers, textures, pools, command queues, fences, semaphores --------

class VulkanPool;

class VulkanBuffer : public RenderBuffer {
public:
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // VulkanPool has its own createBuffer and createTexture; this pointer ties a resource to such
    // a pool, which must then outlive it.
    VulkanPool* pool = nullptr;
    // Vulkan keeps a buffer and its memory as separate objects: destroying `vk` does not give the
    // memory back, so the allocation has to be released as well, and not before the buffer.
    VulkanAllocation* allocation = nullptr;
    RenderBufferDesc desc;
    // A Vulkan barrier names source and destination stages, while VulkanCommandList::barriers is
    // passed a single set. The other side has to come from state kept with the resource.
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    // Vulkan gives an address only for a buffer created with the device-address usage, which
    // toBufferUsage decides when the buffer is made.
    uint64_t getDeviceAddress() const override;
};

// Refers to the buffer by bare pointer and reaches the device through it, so the view must be
// destroyed before its buffer.
class VulkanBufferFormattedView : public RenderBufferFormattedView {
public:
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

class VulkanTexture : public RenderTexture {
public:
    VkImage vk = VK_NULL_HANDLE;
    // The default view, made by createDefaultView and dropped by releaseDefaultView; null between
    // the two. Views for part of a texture are separate VulkanTextureView objects.
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VulkanAllocation* allocation = nullptr;
    // One value for the whole texture: this record cannot describe mip levels or layers that are
    // in different layouts. Vulkan needs the current layout to move an image to another one
    // without losing its contents.
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;
    // False by default, which suits a default-constructed swap-chain texture: its image belongs to
    // the VkSwapchainKHR and must not be passed to vkDestroyImage.
    bool ownership = false;
    RenderTextureDesc desc;

    // A swap-chain texture: wraps an image that something else owns.
    VulkanTexture() = default;
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    ~VulkanTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
    // Creates the default view over the whole texture; false (after the message) on failure.
    bool createDefaultView();
    // A view has to go before the image it was made from. As a step of its own it also serves
    // textures whose image is destroyed elsewhere, as in a swap chain.
    void releaseDefaultView();
};

// Holds its texture by bare pointer and has no device pointer of its own, so the texture must
// outlive the view.
class VulkanTextureView : public RenderTextureView {
public:
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;

    // `aspectOverride` replaces the aspect the texture's flags give (0: keep it).
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc, VkImageAspectFlags aspectOverride = 0);
    ~VulkanTextureView() override;
};

// Resources placed in a pool keep a bare pointer to it and use its memory, so they must be
// destroyed before the pool.
class VulkanPool : public RenderPool {
public:
    // An object of the memory allocator and not a native Vulkan handle, despite the field's name.
    VulkanMemoryPool* vk = nullptr;
    VulkanDevice* device = nullptr;

    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

// A virtual queue: several of these can share one VulkanQueue record, whose virtualQueues set
// lists them. Submitting through any of them uses the same native queue and so needs the record's
// mutex.
class VulkanCommandQueue : public RenderCommandQueue {
public:
    // Owned by the device. familyIndex and queueIndex say which native queue of the device this
    // is.
    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    // Bare pointers, matched by VulkanSwapChain::commandQueue in the other direction. A swap chain
    // that goes away has to leave this set, or the queue would keep a dangling pointer.
    std::unordered_set<VulkanSwapChain*> swapChains;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    // Semaphores order this work against other GPU work, while the fence tells the CPU when it is
    // finished. Vulkan requires the fence to be unsignalled and not in use by another submission,
    // and a wait on a binary semaphore needs a signal that was submitted earlier.
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    // Blocks the calling thread. A Vulkan fence stays signalled until it is reset, so it needs a
    // reset between this wait and its next submission.
    void waitForCommandFence(RenderCommandFence* fence) override;
};

// Records `record` into a one-time command buffer of its own (from a transient pool of the
// queue's family), submits it on the queue under the queue's lock and waits for it: for work done
// once outside any command list, such as a font upload. False (after the message) when a call
// failed, or when `record` returned false, in which case nothing was submitted.
bool submitOnce(VulkanDevice* device, VulkanCommandQueue* queue, const std::function<bool(VkCommandBuffer)>& record);

// Waits, under the queue's lock, until everything submitted or presented on the queue is done.
// Nothing else tells when the presentation engine is finished with a present's wait semaphores
// and image, so whatever a present used waits for this before it goes.
void waitForQueueIdle(VulkanDevice* device, VulkanQueue* queue);

class VulkanCommandFence : public RenderCommandFence {
public:
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
};

class VulkanCommandSemaphore : public RenderCommandSemaphore {
public:
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // The queue a present last waited on the semaphore on, null before any; the semaphore's end
    // waits for that queue to be idle.
    VulkanQueue* presentQueue = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
};

// ---- vulkan_descriptors.cpp: descriptor sets and pipeline layouts ------------------------------

class VulkanDescriptorSetLayout {
public:
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    // Kept after the layout is created because a descriptor write must give the binding number and
    // type. The range position from indexTable selects the entry here.
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    RenderDescriptorIndexTable indexTable;  // flat index to range position and array element
    VulkanDevice* device = nullptr;

    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
};

// A pool for exactly one set, sized by descriptor type; null (after the message) on failure.
VkDescriptorPool createDescriptorPool(VulkanDevice* device, const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts,
                                      bool lastRangeIsBoundless);

// Each set has a layout and a pool of its own. Vulkan forbids freeing the pool while submitted
// work still uses the set, so a set must outlive the command lists that bind it.
class VulkanDescriptorSet : public RenderDescriptorSet {
public:
    VkDescriptorSet vk = VK_NULL_HANDLE;
    // VulkanPipelineLayout creates its own layouts rather than sharing this one. Binding works
    // because Vulkan accepts identically defined layouts as compatible, so both descriptions must
    // have the same ranges, types and counts.
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    // Destroying the pool also frees `vk`; the set needs no freeing of its own.
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    // The descriptor's type decides what is written: texel-buffer types take the formatted view,
    // other buffer types take a buffer with offset and range.
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    // `textureLayout` is the layout the image will have when a shader reads the descriptor, which
    // need not be its layout at the time of this call.
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure* accelerationStructure) override;

private:
    // Common end of the four setters. The type decides which pointer counts: image info for
    // textures and samplers, buffer info for plain buffers, a texel view for formatted ones, and
    // `next` for acceleration structures, which Vulkan takes through a chained struct. With ranges
    // of 2 and 3 descriptors, index 3 means range 1, element 1.
    void write(uint32_t descriptorIndex, const VkDescriptorImageInfo* imageInfo, const VkDescriptorBufferInfo* bufferInfo,
               const VkBufferView* texelBufferView, const void* next);
};

class VulkanPipelineLayout : public RenderPipelineLayout {
public:
    VkPipelineLayout vk = VK_NULL_HANDLE;
    // The rangeIndex of the push-constant setters selects an entry here. Vulkan wants the stage
    // flags of a push to agree with the range declared in the layout, so the ranges must be kept.
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;

    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
};

// ---- vulkan_pipelines.cpp: shaders, samplers and pipelines --------------------------------------

class VulkanShader : public RenderShader {
public:
    // Needed only while pipelines are being created from it; Vulkan lets the module be destroyed
    // afterwards.
    VkShaderModule vk = VK_NULL_HANDLE;
    // An owned copy: pipeline creation takes the name as a bare character pointer, which must stay
    // valid during that call.
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format);
    ~VulkanShader() override;
};

class VulkanSampler : public RenderSampler {
public:
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
};

// Common base that lets a command list bind a pipeline without knowing its class: `type` tells
// which bind point it belongs to and handle() gives the native object.
class VulkanPipeline : public RenderPipeline {
public:
    VulkanDevice* device = nullptr;
    RenderPipelineType type = RenderPipelineType::UNKNOWN;

    VulkanPipeline(VulkanDevice* device, RenderPipelineType type);
    void setName(const std::string& name) const override;
    // VulkanRaytracingPipeline overrides this with a lookup by name; the other two pipeline
    // classes inherit this version.
    RenderPipelineProgram getProgram(const std::string& name) const override;
    // Pure virtual because each subclass stores its own handle. It must therefore not be called
    // from this class's constructor or destructor, when the subclass part does not exist.
    virtual VkPipeline handle() const = 0;
};

class VulkanComputePipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
    ~VulkanComputePipeline() override;
    VkPipeline handle() const override { return vk; }
};

class VulkanGraphicsPipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;
    // Vulkan allows drawing only when this pass is compatible with the one that is open. The
    // framebuffer has its own render pass, so attachment formats and sample counts of the two must
    // agree.
    VkRenderPass renderPass = VK_NULL_HANDLE;

    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
    VkPipeline handle() const override { return vk; }
};

class VulkanRaytracingPipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;
    // Maps a name to the program number that buildShaderBindingTable uses as an index into the
    // shader group handles.
    std::unordered_map<std::string, RenderPipelineProgram> nameProgramMap;
    // Tells how many handles there are to fetch from the pipeline. Every program number must lie
    // below it, or the table builder would read past the end of the handles.
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;

    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);
    ~VulkanRaytracingPipeline() override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
    VkPipeline handle() const override { return vk; }
};

// A render pass with one subpass that loads and stores every attachment; null on failure.
VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits sampleCount);

// ---- vulkan_command_list.cpp --------------------------------------------------------------------

class VulkanFramebuffer;
class VulkanQueryPool;

// Recording runs from begin to end. Draws need an open render pass, while dispatches, ray tracing,
// copies and acceleration structure builds must be recorded outside one, so the pass is opened
// late by checkActiveRenderPass and closed by endActiveRenderPass when other work comes in
// between.
class VulkanCommandList : public RenderCommandList {
public:
    VkCommandBuffer vk = VK_NULL_HANDLE;
    // A Vulkan command pool may be used by only one thread at a time, along with every buffer from
    // it. A pool per list allows different lists to be recorded on different threads.
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanCommandQueue* queue = nullptr;
    // Not owned. The framebuffer must stay alive while it is the target, and after that until the
    // GPU has finished the submitted list.
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    // One layout for each of the three bind points, because Vulkan records push constants and
    // descriptor sets against a layout. The layout must be set before the calls that depend on it.
    const VulkanPipelineLayout* activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* activeRaytracingPipelineLayout = nullptr;
    // VK_NULL_HANDLE means that no render pass is open; this is how checkActiveRenderPass can tell
    // whether it has to begin one.
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;

    explicit VulkanCommandList(VulkanCommandQueue* queue);
    ~VulkanCommandList() override;
    void begin() override;
    // Vulkan does not allow a command buffer to end inside a render pass, so a pass that is still
    // open has to be closed first.
    void end() override;
    // Inside a render pass Vulkan permits a barrier only if the subpass declares a dependency on
    // itself, so layout changes belong between passes.
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    // `shaderBindingTable` is the start of the table in GPU memory; the groups info locates ray
    // generation, miss, hit and callable records relative to it.
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    // The compute, graphics and ray tracing bind points are independent in Vulkan, so binding a
    // pipeline of one type leaves those of the other types bound.
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    // An open pass belongs to the previous framebuffer and has to end before the target changes.
    // The pass for the new target begins when checkActiveRenderPass next runs.
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    // Has an effect only with a pipeline made with dynamic depth bias; for the others the
    // constants fixed at creation apply.
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    // The render pass loads its attachments instead of clearing them, so a clear is a command of
    // its own. `attachmentIndex` counts the framebuffer's colour attachments.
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
    // This build reads the bottom-level structures that the instances refer to. If they are built
    // in the same list, a barrier must separate the two builds.
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferReference scratchBuffer,
                         RenderBufferReference instancesBuffer, const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    // Vulkan requires a query to be reset before it is written again, and the reset must be
    // recorded outside a render pass.
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // Begins the target framebuffer's render pass unless one is open.
    void checkActiveRenderPass();
    // Counterpart of checkActiveRenderPass. activeRenderPass must be null again afterwards, or the
    // next draw would be recorded without a pass.
    void endActiveRenderPass();

private:
    // Shared by the compute, graphics and ray tracing setters, which differ in the layout and the
    // shader stages they pass on.
    void pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask, uint32_t rangeIndex,
                       const void* data, uint32_t offset, uint32_t size);
    // Shared by the three descriptor set setters; the layout must be the active one of the same
    // bind point.
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                           RenderDescriptorSet* descriptorSet, uint32_t setIndex);
    // Borrowed from the device, which must therefore outlive the list.
    const VulkanDeviceFunctions* fn_ = nullptr;
};

// ---- vulkan_swap_chain.cpp: swap chains, framebuffers and query pools ----------------------------

class VulkanSwapChain : public RenderSwapChain {
public:
    RenderSwapChainDesc desc;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    // The swap chain is made on this surface, so it must be destroyed first, then the surface, and
    // the instance last.
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    // The window's drawable size the images were made for. The images take the surface's own
    // extent, which may differ (a full-screen request no window manager carried out): comparing
    // with them would ask for a new swap chain at every frame.
    uint32_t madeForWidth = 0;
    uint32_t madeForHeight = 0;
    // A plain struct of handles and pointers: whatever it points to must still be valid when it is
    // used again to create a swap chain.
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    // A swap chain's present mode is fixed at creation, so a different wish can take effect only
    // with the next one. That is why the mode in use and the required mode are separate. FIFO is
    // the default because Vulkan guarantees it on every surface that can present.
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // The wrappers are owned here, the images inside them by `vk`. getTexture hands out bare
    // pointers, so callers must not delete them.
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    // Present ids have to grow with each present on the same swap chain, because waiting for an id
    // means waiting until that value or a greater one is reached.
    uint64_t currentPresentId = 0;
    bool immediatePresentModeSupported = false;
    bool constructed = false;  // the surface and its choices are ready for resize

    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    // `textureIndex` must be one that acquireTexture returned and that has not been presented
    // since. The rendering into it has to signal the semaphores that are waited on here.
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    // Making new images invalidates the old ones, so framebuffers and views built on the old
    // textures must be rebuilt and must no longer be in use by the GPU.
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    // The index is known before the image is ready. The first work that writes to the image must
    // wait on `signalSemaphore`, and callers must not assume that indices come in rotation.
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

private:
    void getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const;
    // Has to run while the images still exist, so before the VkSwapchainKHR that owns them is
    // destroyed.
    void releaseImageViews();
};

// The surface format to use among a surface's formats: the first entry of `format` in the sRGB
// non-linear colour space, else the first entry of `format`; -1 when there is none.
int chooseSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t formatCount, VkFormat format);

class VulkanFramebuffer : public RenderFramebuffer {
public:
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    // Belongs to this framebuffer and is separate from the pass in each VulkanGraphicsPipeline;
    // compatible formats and sample counts are what let them work together.
    VkRenderPass renderPass = VK_NULL_HANDLE;
    // Attachments are not owned: a VkFramebuffer only refers to image views, so these textures
    // must outlive it.
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    // Unlike the colour attachments, this view is owned here. It is released after the
    // destructor's body, so it outlives a framebuffer handle destroyed in that body, as Vulkan
    // needs.
    std::unique_ptr<VulkanTextureView> depthView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
};

class VulkanQueryPool : public RenderQueryPool {
public:
    VulkanDevice* device = nullptr;
    // CPU copy of the query values. getResults points into this vector, so what it shows is only
    // as recent as the last queryResults call.
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;

    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    // Call it once the lists that wrote the timestamps have finished on the GPU; before that
    // Vulkan has no final values to give.
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
};

// ---- vulkan_surface.cpp: window surfaces through SDL ---------------------------------------------

// Instance extensions SDL needs for window surfaces; empty when SDL's video is not running.
std::vector<std::string> surfaceInstanceExtensions();
// Creates a surface for the window; VK_NULL_HANDLE after the message on failure.
VkSurfaceKHR createWindowSurface(VulkanInterface* renderInterface, const RenderWindow& window);
// Drawable size of the window in pixels.
void windowDrawableSize(const RenderWindow& window, uint32_t& width, uint32_t& height);

} // namespace kiln
