// Vulkan buffers, textures and their views, memory pools, command queues, fences and semaphores.
#include <algorithm>
#include <cstdio>

#include "kiln/vulkan/vulkan_backend.hpp"
#include "platform/thread.hpp"

namespace kiln {

namespace {

// Wraps Vulkan and allocator objects in classes that acquire a handle in the constructor and
// release it in the destructor. A failed creation is reported and leaves a null handle, which the
// create methods turn into a nullptr result. Buffers and textures take memory through the device's
// allocator, from a pool when one is given, and views point back to their resource, so the
// resource must outlive them. Command queues share the device's queue records: queueRecordsMutex
// guards the choice of a record, while the record's own mutex serializes the submissions and idle
// waits made on it.
VulkanAllocationRequest bufferAllocationRequest(const RenderBufferDesc& desc, VulkanPool* pool) {
    VulkanAllocationRequest request;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT: request.preferDeviceLocal = true; break;
    case RenderHeapType::UPLOAD: request.hostAccess = VulkanHostAccess::SEQUENTIAL_WRITE; break;
    case RenderHeapType::READBACK: request.hostAccess = VulkanHostAccess::RANDOM; break;
    case RenderHeapType::GPU_UPLOAD:
        request.hostAccess = VulkanHostAccess::SEQUENTIAL_WRITE;
        // Unlike the DEFAULT case, which only states a preference, this demands memory that is
        // both device local and visible to the host, so the CPU writes straight into it.
        request.requireDeviceLocalHostVisible = true;
        break;
    default: break;
    }
    request.dedicated = desc.committed;
    // Without a pool, or with one whose creation failed, the request carries a null pool handle.
    request.pool = pool != nullptr ? pool->vk : nullptr;
    return request;
}

} // namespace

// ---- Buffers --------------------------------------------------------------------------------------

VulkanBuffer::VulkanBuffer(VulkanDevice* owner, VulkanPool* fromPool, const RenderBufferDesc& bufferDesc)
    : device(owner), pool(fromPool), desc(bufferDesc) {
    VkBufferCreateInfo createInfo = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    createInfo.size = desc.size;
    createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.usage = toBufferUsage(desc.flags, desc.heapType, device->capabilities.bufferDeviceAddress);
    uint64_t alignment = 0;
    // Vulkan wants shader binding table addresses to be multiples of shaderGroupBaseAlignment, so
    // a value of 64 is passed on as a 64-byte alignment. Other buffers, and devices that report 0,
    // keep alignment 0.
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) && device->rtPipelineProperties.shaderGroupBaseAlignment != 0) {
        alignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    }
    const VkResult result =
        device->allocator->createBuffer(createInfo, bufferAllocationRequest(desc, pool), alignment, &vk, &allocation);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreateBuffer", result);
        // Null handles make the destructor skip the release and let VulkanPool::createBuffer
        // recognise the failure.
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        device->allocator->destroyBuffer(vk, allocation);
    }
}

// Both parameters are ignored, so the same mapping is requested whatever subresource or range is
// given. Callers must check for nullptr, which reports a failed mapping.
void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    void* data = nullptr;
    const VkResult result = device->allocator->map(allocation, &data);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaMapMemory", result);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) { device->allocator->unmap(allocation); }

// The view's constructor cannot return an error, so its handle is tested here and a failed view is
// destroyed before the caller sees it. The view keeps a raw pointer to this buffer and uses it
// again in its destructor.
std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    auto view = std::make_unique<VulkanBufferFormattedView>(this, format);
    if (view->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return view;
}

void VulkanBuffer::setName(const std::string&) {}

// Vulkan only allows this query on a buffer created with the device address usage bit, which is
// why the constructor passes the bufferDeviceAddress capability to toBufferUsage.
uint64_t VulkanBuffer::getDeviceAddress() const {
    VkBufferDeviceAddressInfo info = {VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = vk;
    return device->fn.vkGetBufferDeviceAddress(device->vk, &info);
}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* owner, RenderFormat format) : buffer(owner) {
    VkBufferViewCreateInfo createInfo = {VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    createInfo.buffer = buffer->vk;
    createInfo.format = toVk(format);
    createInfo.offset = 0;
    // The view spans the whole buffer, in bytes. Vulkan requires an explicit range to be a
    // multiple of the format's texel size: 256 bytes viewed with a 4-byte format give 64 elements.
    createInfo.range = buffer->desc.size;
    const VkResult result = buffer->device->fn.vkCreateBufferView(buffer->device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateBufferView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        buffer->device->fn.vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

// ---- Textures -------------------------------------------------------------------------------------

VulkanTexture::VulkanTexture(VulkanDevice* owner, VulkanPool* fromPool, const RenderTextureDesc& textureDesc)
    : device(owner), pool(fromPool), ownership(true), desc(textureDesc) {
    VkImageCreateInfo createInfo = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    // VkImageType counts from 0 for 1D, one below the dimension's own values: a dimension of 2
    // becomes 1, which is VK_IMAGE_TYPE_2D. A dimension of 0 would wrap around and must not reach
    // this point.
    createInfo.imageType = VkImageType(uint32_t(desc.dimension) - 1);
    createInfo.format = toVk(desc.format);
    createInfo.extent = {desc.width, desc.height, desc.depth};
    createInfo.mipLevels = desc.mipLevels;
    createInfo.arrayLayers = desc.arraySize;
    // The cast works because each sample count bit has the value of its count, 4 being
    // VK_SAMPLE_COUNT_4_BIT. The count must therefore be a power of two, with 1 for no
    // multisampling.
    createInfo.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    createInfo.tiling = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? VK_IMAGE_TILING_LINEAR
                                                                                       : VK_IMAGE_TILING_OPTIMAL;
    createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts without defined contents, so a barrier or render pass has to move it to a
    // usable layout before its first access.
    createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    createInfo.usage = toImageUsage(desc.flags);
    // Custom sample locations on a depth image have to be announced at creation; the flag cannot
    // be added later.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        createInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    // Cube views can only be made from images created with this flag, which in turn requires a 2D
    // image with equal width and height and at least six array layers.
    if (desc.flags & RenderTextureFlag::CUBE) {
        createInfo.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }

    VulkanAllocationRequest request;
    request.preferDeviceLocal = true;
    request.dedicated = desc.committed;
    request.pool = pool != nullptr ? pool->vk : nullptr;
    const VkResult result = device->allocator->createImage(createInfo, request, &vk, &allocation);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreateImage", result);
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
        // Stopping here keeps createDefaultView from being called on a null image.
        return;
    }
    // These two fields must be set before createDefaultView, which reads the format and range from
    // them and not from the description.
    imageFormat = createInfo.format;
    imageSubresourceRange = {toImageAspect(desc), 0, desc.mipLevels, 0, desc.arraySize};
    // The result is dropped because a failed view stays visible as a null imageView, which
    // VulkanPool::createTexture checks.
    createDefaultView();
}

VulkanTexture::~VulkanTexture() {
    // The view refers to the image, so it goes first. It is released even when ownership is false,
    // since that flag covers only the image and its allocation.
    releaseDefaultView();
    if (ownership && vk != VK_NULL_HANDLE) {
        device->allocator->destroyImage(vk, allocation);
    }
}

// Builds a view over the mips and layers in imageSubresourceRange, with the view type derived from
// the dimension and layer count. It overwrites imageView without destroying an earlier one, so
// call releaseDefaultView first when replacing a view.
bool VulkanTexture::createDefaultView() {
    VkImageViewCreateInfo createInfo = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    createInfo.image = vk;
    createInfo.viewType = toDefaultImageViewType(desc.dimension, imageSubresourceRange.layerCount);
    createInfo.format = imageFormat;
    createInfo.subresourceRange = imageSubresourceRange;
    const VkResult result = device->fn.vkCreateImageView(device->vk, &createInfo, nullptr, &imageView);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateImageView", result);
        imageView = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

void VulkanTexture::releaseDefaultView() {
    if (imageView != VK_NULL_HANDLE) {
        device->fn.vkDestroyImageView(device->vk, imageView, nullptr);
        // Clearing the handle makes a repeated call harmless, including the one from the
        // destructor.
        imageView = VK_NULL_HANDLE;
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    auto view = std::make_unique<VulkanTextureView>(this, viewDesc);
    if (view->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return view;
}

void VulkanTexture::setName(const std::string&) {}

// Creates a view from the caller's description instead of the texture's defaults. A nonzero
// aspectOverride replaces the aspect that would otherwise be chosen from the texture's flags.
VulkanTextureView::VulkanTextureView(VulkanTexture* owner, const RenderTextureViewDesc& viewDesc,
                                     VkImageAspectFlags aspectOverride)
    : texture(owner), desc(viewDesc) {
    // The range is resolved against the texture's own description first, and the resolved layer
    // count then decides the view type as well as the subresource range.
    const RenderSubresourceRange range = resolveViewRange(texture->desc, desc);
    VkImageViewCreateInfo createInfo = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    createInfo.image = texture->vk;
    createInfo.format = toVk(desc.format);
    createInfo.viewType = toImageViewType(desc.dimension, range.arrayLayerCount);
    createInfo.components = {toComponentSwizzle(desc.componentMapping.r), toComponentSwizzle(desc.componentMapping.g),
                             toComponentSwizzle(desc.componentMapping.b), toComponentSwizzle(desc.componentMapping.a)};
    // The choice follows the texture's DEPTH_TARGET flag and not the view's format, so a view of a
    // depth target selects depth alone by default.
    createInfo.subresourceRange.aspectMask = (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                                                   : VK_IMAGE_ASPECT_COLOR_BIT;
    // Zero means no override. Passing VK_IMAGE_ASPECT_STENCIL_BIT, for instance, yields a view of
    // stencil alone, because the mask is replaced and not combined.
    if (aspectOverride != 0) {
        createInfo.subresourceRange.aspectMask = aspectOverride;
    }
    createInfo.subresourceRange.baseMipLevel = range.baseMipLevel;
    createInfo.subresourceRange.levelCount = range.mipLevelCount;
    createInfo.subresourceRange.baseArrayLayer = range.baseArrayLayer;
    createInfo.subresourceRange.layerCount = range.arrayLayerCount;
    const VkResult result = texture->device->fn.vkCreateImageView(texture->device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateImageView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        texture->device->fn.vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

// ---- Pools ----------------------------------------------------------------------------------------

VulkanPool::VulkanPool(VulkanDevice* owner, const RenderPoolDesc& desc) : device(owner) {
    VulkanAllocationRequest request;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT: request.preferDeviceLocal = true; break;
    case RenderHeapType::UPLOAD: request.hostAccess = VulkanHostAccess::SEQUENTIAL_WRITE; break;
    case RenderHeapType::READBACK: request.hostAccess = VulkanHostAccess::RANDOM; break;
    default: break;
    }
    VulkanMemoryPoolDesc poolDesc;
    // All 32 mask bits are set because no resource exists yet whose requirements could narrow the
    // choice. The request alone steers the selection.
    VkResult result = device->allocator->findMemoryTypeIndex(0xFFFFFFFFu, request, &poolDesc.memoryType);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaFindMemoryTypeIndex", result);
        return;
    }
    poolDesc.linear = desc.useLinearAlgorithm;
    poolDesc.minBlockCount = desc.minBlockCount;
    poolDesc.maxBlockCount = desc.maxBlockCount;
    result = device->allocator->createPool(poolDesc, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreatePool", result);
        vk = nullptr;
    }
}

// Buffers and textures allocated from the pool must be destroyed before it, as the allocator
// expects a pool to have no live allocations when it is destroyed.
VulkanPool::~VulkanPool() {
    if (vk != nullptr) {
        device->allocator->destroyPool(vk);
    }
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    auto buffer = std::make_unique<VulkanBuffer>(device, this, desc);
    if (buffer->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return buffer;
}

// A texture counts as created only if both the image and its default view exist. When just the
// view failed, the image is released by the destructor as the unique_ptr goes out of scope.
std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<VulkanTexture>(device, this, desc);
    if (texture->vk == VK_NULL_HANDLE || texture->imageView == VK_NULL_HANDLE) {
        return nullptr;
    }
    return texture;
}

// ---- Command queues -------------------------------------------------------------------------------

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* owner, RenderCommandListType listType)
    : device(owner), type(listType) {
    familyIndex = device->familyIndexFor(type);
    // With no queue in the family, the constructor returns before registering anything, and the
    // destructor relies on a null queue to skip the removal.
    if (familyIndex >= device->queueFamilies.size() || device->queueFamilies[familyIndex].empty()) {
        return;
    }
    std::vector<VulkanQueue>& records = device->queueFamilies[familyIndex];
    // The lock covers the size comparison, the lazy mutex creation and the insertion, so two
    // threads cannot pick a record from stale counts or create its mutex twice.
    std::lock_guard<std::mutex> lock(device->queueRecordsMutex);
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < records.size(); i++) {
        // The strict comparison keeps the lowest index on ties: with 2, 1 and 1 virtual queues,
        // record 1 is chosen.
        if (records[i].virtualQueues.size() < records[chosen].virtualQueues.size()) {
            chosen = i;
        }
    }
    VulkanQueue& record = records[chosen];
    if (record.mutex == nullptr) {
        record.mutex = std::make_unique<std::mutex>();
    }
    record.virtualQueues.insert(this);
    // This pointer goes into the device's vector, so that vector must not reallocate or shrink
    // while command queues exist.
    queue = &record;
    queueIndex = chosen;
}

VulkanCommandQueue::~VulkanCommandQueue() {
    if (queue != nullptr) {
        std::lock_guard<std::mutex> lock(device->queueRecordsMutex);
        // Leaving the set lowers the count that later constructors compare, which makes this
        // record attractive again.
        queue->virtualQueues.erase(this);
    }
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    auto list = std::make_unique<VulkanCommandList>(this);
    if (list->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return list;
}

// Success is read from the constructed flag here, not from a handle as in the other create
// methods.
std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    auto swapChain = std::make_unique<VulkanSwapChain>(this, desc);
    if (!swapChain->constructed) {
        return nullptr;
    }
    return swapChain;
}

// Sends the command lists as one batch, in array order, after the wait semaphores; the signal
// semaphores and the optional fence fire once the whole batch has finished. The constructor must
// have found a queue, because the record is dereferenced without a test.
void VulkanCommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore* const* signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    // The four scratch vectors are kept per thread and reused between calls, so concurrent
    // submissions do not share them.
    static platform::ThreadScratch<std::vector<VkSemaphore>> waitsPerThread;
    std::vector<VkSemaphore>& waits = waitsPerThread.get();
    static platform::ThreadScratch<std::vector<VkPipelineStageFlags>> waitStagesPerThread;
    std::vector<VkPipelineStageFlags>& waitStages = waitStagesPerThread.get();
    static platform::ThreadScratch<std::vector<VkSemaphore>> signalsPerThread;
    std::vector<VkSemaphore>& signals = signalsPerThread.get();
    static platform::ThreadScratch<std::vector<VkCommandBuffer>> buffersPerThread;
    std::vector<VkCommandBuffer>& buffers = buffersPerThread.get();
    // Handles from this thread's previous submission may still be in the vectors, so they are
    // emptied before being filled.
    waits.clear();
    waitStages.clear();
    signals.clear();
    buffers.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<const VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // Every stage waits: a submission chained to a copy may begin with a compute dispatch or a
        // transfer, which a wait at the colour-attachment stage alone would let run early.
        waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<const VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        buffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }
    VkSubmitInfo submitInfo = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    if (!waits.empty()) {
        submitInfo.waitSemaphoreCount = uint32_t(waits.size());
        submitInfo.pWaitSemaphores = waits.data();
        submitInfo.pWaitDstStageMask = waitStages.data();
    }
    submitInfo.commandBufferCount = uint32_t(buffers.size());
    submitInfo.pCommandBuffers = buffers.empty() ? nullptr : buffers.data();
    if (!signals.empty()) {
        submitInfo.signalSemaphoreCount = uint32_t(signals.size());
        submitInfo.pSignalSemaphores = signals.data();
    }
    // Without a fence the submission still runs, but the caller gets no completion signal to pass
    // to waitForCommandFence.
    const VkFence fence = signalFence != nullptr ? static_cast<VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;
    VkResult result;
    {
        // Vulkan requires access to a queue to be externally synchronized. The mutex belongs to
        // the shared record, so it also covers other VulkanCommandQueue objects on the same queue,
        // and the scope ends before any error is reported.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = device->fn.vkQueueSubmit(queue->queue, 1, &submitInfo, fence);
    }
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkQueueSubmit", result);
    }
}

// Blocks without a time limit until the fence signals, then resets it for the next submission.
// Each wait needs its own submission: a second wait with none in between would find the fence
// unsignaled and not return.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    VkFence handle = static_cast<VulkanCommandFence*>(fence)->vk;
    const VkResult result = device->fn.vkWaitForFences(device->vk, 1, &handle, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkWaitForFences", result);
        return;
    }
    device->fn.vkResetFences(device->vk, 1, &handle);
}

// Drains everything submitted to the underlying queue, including work from other
// VulkanCommandQueue objects sharing it. The mutex is held throughout, so their submissions block
// until the wait ends, and a caller already holding it would deadlock.
void waitForQueueIdle(VulkanDevice* device, VulkanQueue* queue) {
    VkResult result;
    {
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = device->fn.vkQueueWaitIdle(queue->queue);
    }
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkQueueWaitIdle", result);
    }
}

// Records and runs one command buffer synchronously, with a temporary pool and fence. It returns
// true only after the GPU has finished; a false result from the callback still ends the buffer but
// skips the submission.
bool submitOnce(VulkanDevice* device, VulkanCommandQueue* queue, const std::function<bool(VkCommandBuffer)>& record) {
    const VulkanDeviceFunctions& fn = device->fn;
    VkCommandPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = queue->familyIndex;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkResult result = fn.vkCreateCommandPool(device->vk, &poolInfo, nullptr, &pool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateCommandPool", result);
        return false;
    }
    // Both handles start null and failures fall through the chain below without returning, so one
    // cleanup block at the end serves every outcome.
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    bool submitted = false;
    VkCommandBufferAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkFenceCreateInfo fenceInfo = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if ((result = fn.vkAllocateCommandBuffers(device->vk, &allocateInfo, &buffer)) != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateCommandBuffers", result);
    } else if ((result = fn.vkCreateFence(device->vk, &fenceInfo, nullptr, &fence)) != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFence", result);
    } else {
        VkCommandBufferBeginInfo beginInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        fn.vkBeginCommandBuffer(buffer, &beginInfo);
        const bool recorded = record(buffer);
        fn.vkEndCommandBuffer(buffer);
        if (recorded) {
            VkSubmitInfo submit = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &buffer;
            {
                std::lock_guard<std::mutex> queueLock(*queue->queue->mutex);
                result = fn.vkQueueSubmit(queue->queue->queue, 1, &submit, fence);
            }
            if (result != VK_SUCCESS) {
                reportVulkanFailure("vkQueueSubmit", result);
            } else if ((result = fn.vkWaitForFences(device->vk, 1, &fence, VK_TRUE, UINT64_MAX)) != VK_SUCCESS) {
                reportVulkanFailure("vkWaitForFences", result);
            } else {
                submitted = true;
            }
        }
    }
    if (fence != VK_NULL_HANDLE) fn.vkDestroyFence(device->vk, fence, nullptr);
    // Destroying the pool also frees the command buffer allocated from it, so no separate free is
    // needed.
    fn.vkDestroyCommandPool(device->vk, pool, nullptr);
    return submitted;
}

// ---- Fences and semaphores -------------------------------------------------------------------------

VulkanCommandFence::VulkanCommandFence(VulkanDevice* owner) : device(owner) {
    VkFenceCreateInfo createInfo = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    const VkResult result = device->fn.vkCreateFence(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFence", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyFence(device->vk, vk, nullptr);
    }
}

// With no type structure chained in, this is a binary semaphore: each signal is consumed by one
// wait.
VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* owner) : device(owner) {
    VkSemaphoreCreateInfo createInfo = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    const VkResult result = device->fn.vkCreateSemaphore(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSemaphore", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk == VK_NULL_HANDLE) {
        return;
    }
    // A fence from a submission does not show when a present has finished with its semaphore.
    // Draining the present queue first keeps the semaphore from being destroyed while still in
    // use, but the destructor can block and must not run with that queue's mutex held.
    if (presentQueue != nullptr) {
        waitForQueueIdle(device, presentQueue);
    }
    device->fn.vkDestroySemaphore(device->vk, vk, nullptr);
}

} // namespace kiln
