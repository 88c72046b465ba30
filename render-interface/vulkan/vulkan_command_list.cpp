// Vulkan command lists: recording with lazily begun render passes and tracked resource states.
#include <algorithm>

#include "kiln/vulkan/vulkan_backend.hpp"
#include "platform/thread.hpp"

namespace kiln {

namespace {

// The cast is unchecked: the texture must have been created by the Vulkan backend. A null pointer
// stays null and fails only when the caller reads a member.
const VulkanTexture* asTexture(const RenderTexture* texture) { return static_cast<const VulkanTexture*>(texture); }
// Unchecked in the same way as asTexture, so callers that accept an empty reference test it for
// null before they cast.
const VulkanBuffer* asBuffer(const RenderBuffer* buffer) { return static_cast<const VulkanBuffer*>(buffer); }

// Resolves a buffer reference to a GPU address for ray-tracing work. A null buffer gives 0 and its
// offset is ignored; a buffer at 0x10000 with offset 256 gives 0x10100.
uint64_t referenceAddress(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

// Names exactly one mip level and one array layer, so copying several layers takes one region per
// layer. The aspect follows from the texture's description.
VkImageSubresourceLayers subresourceLayers(const VulkanTexture* texture, uint32_t mipLevel, uint32_t arrayLayer) {
    return {toImageAspect(texture->desc), mipLevel, arrayLayer, 1};
}

// Used as a mask on push-constant ranges, so a graphics update never names compute or ray-tracing
// stages even when the layout's range covers them.
constexpr VkShaderStageFlags graphicsStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT |
                                              VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT | VK_SHADER_STAGE_GEOMETRY_BIT |
                                              VK_SHADER_STAGE_FRAGMENT_BIT;
// The ray-tracing counterpart of graphicsStages, covering all six ray-tracing shader stages.
constexpr VkShaderStageFlags raytracingStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                                VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR |
                                                VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;

} // namespace

// Gives the list a command pool and a single primary command buffer of its own. Vulkan requires
// external synchronization per pool, so separate pools let different lists be recorded on
// different threads. Failures are only reported, not thrown; a null handle is what remains to show
// them.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue* owner) : queue(owner) {
    VulkanDevice* device = queue->device;
    fn_ = &device->fn;
    VkCommandPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without this flag the buffer could not be reset individually, and begin() resets it on each
    // use.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // The buffer can be submitted only to queues of this family, so the pool is tied to the type
    // of the owning queue.
    poolInfo.queueFamilyIndex = device->familyIndexFor(queue->type);
    VkResult result = fn_->vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateCommandPool", result);
        // Vulkan leaves output handles undefined on failure, so the handle is set to null for the
        // destructor's test. Returning here also avoids allocating from a pool that does not
        // exist.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    result = fn_->vkAllocateCommandBuffers(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateCommandBuffers", result);
        // The pool stays alive in this case and is destroyed by the destructor.
        vk = VK_NULL_HANDLE;
    }
}

// Copes with a partly built list by testing each handle. The queue and its device must still
// exist, and the GPU must have finished with the command buffer, since Vulkan forbids freeing one
// that is pending.
VulkanCommandList::~VulkanCommandList() {
    VkDevice device = queue->device->vk;
    if (vk != VK_NULL_HANDLE) {
        fn_->vkFreeCommandBuffers(device, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        fn_->vkDestroyCommandPool(device, commandPool, nullptr);
    }
}

// Starts a fresh recording. The previous submission of this list must have completed, because a
// pending command buffer may not be reset.
void VulkanCommandList::begin() {
    fn_->vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo beginInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // Each recording is submitted at most once; submitting again requires another begin() and
    // end().
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const VkResult result = fn_->vkBeginCommandBuffer(vk, &beginInfo);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkBeginCommandBuffer", result);
    }
}

// Closes the recording and forgets the bindings, since a command buffer inherits no state from its
// previous recording. Layouts and framebuffer therefore have to be set again after the next
// begin().
void VulkanCommandList::end() {
    // Vulkan does not allow a command buffer to end inside a render pass, and the last draw may
    // have left one open.
    endActiveRenderPass();
    const VkResult result = fn_->vkEndCommandBuffer(vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkEndCommandBuffer", result);
        return;
    }
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens the render pass for the current framebuffer on the first draw or clear that needs it.
// Deferring it until then lets barriers and copies sit between setFramebuffer() and the first draw
// without beginning and ending an empty pass. If a pass is already open, or no framebuffer is set,
// nothing is recorded.
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) {
        return;
    }
    // No clear values are supplied, so the render pass must not use a clear load operation;
    // clearing is done by clearColor() and clearDepth() inside the pass. The render area's offset
    // stays zero from the initializer, covering the whole framebuffer.
    VkRenderPassBeginInfo beginInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    beginInfo.renderArea.extent = {targetFramebuffer->width, targetFramebuffer->height};
    fn_->vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    // Marks the pass as open; the handle is compared with null only, to decide whether an end is
    // owed.
    activeRenderPass = targetFramebuffer->renderPass;
}

// Can be called at any time, as it does nothing when no pass is open. targetFramebuffer is kept,
// so a later draw reopens a pass on the same target.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        fn_->vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Moves resources to new stages and layouts, using the state stored in each resource as the
// "before" side. That state is updated while recording, not when the GPU runs, so lists touching
// the same resource must be recorded in the order in which they will execute.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    // Tested before the pass is ended, so an empty call does not split a render pass in two.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    // Layout changes and general barriers of this kind have to be recorded outside a render pass;
    // the next draw reopens it.
    endActiveRenderPass();
    const RenderDeviceCapabilities& capabilities = queue->device->capabilities;
    const bool geometry = capabilities.geometryShader;
    const bool raytracing = capabilities.raytracing;
    const VkPipelineStageFlags dstStages = toPipelineStages(stages, geometry, raytracing);
    // Vulkan requires a non-zero source mask, and top-of-pipe supplies one that adds no waiting.
    // The loops then add the previous stages of each resource: if one was last used by compute and
    // another by copies, the single barrier waits for both.
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    static platform::ThreadScratch<std::vector<VkBufferMemoryBarrier>> bufferScratchPerThread;
    std::vector<VkBufferMemoryBarrier>& bufferScratch = bufferScratchPerThread.get();
    static platform::ThreadScratch<std::vector<VkImageMemoryBarrier>> imageScratchPerThread;
    std::vector<VkImageMemoryBarrier>& imageScratch = imageScratchPerThread.get();
    // The vectors are static and still hold the entries of an earlier call. Clearing drops those
    // entries but keeps the capacity, so repeated calls need not allocate.
    bufferScratch.clear();
    imageScratch.clear();
    // The generic memory bits cover every kind of access and are valid with any stage, so no
    // per-resource access tracking is needed. The stage masks alone narrow the dependency.
    const VkAccessFlags access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        VulkanBuffer* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier barrier = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        // Equal, ignored family indices mean that no queue-family ownership transfer takes place.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        bufferScratch.push_back(barrier);
        // Must read the old stages before the next line overwrites them, or the barrier would wait
        // for the new users instead of the previous ones.
        srcStages |= toPipelineStages(buffer->barrierStages, geometry, raytracing);
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        VulkanTexture* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        VkImageMemoryBarrier barrier = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        // The old layout is whatever the last recorded barrier stored in the texture. It has to
        // match the image's real layout when the GPU gets here.
        barrier.oldLayout = toImageLayout(texture->textureLayout);
        barrier.newLayout = toImageLayout(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        // Covers all mip levels and array layers, which is what allows a texture to carry one
        // tracked layout instead of one per subresource.
        barrier.subresourceRange = {toImageAspect(texture->desc), 0, texture->desc.mipLevels, 0, texture->desc.arraySize};
        imageScratch.push_back(barrier);
        srcStages |= toPipelineStages(texture->barrierStages, geometry, raytracing);
        // Copies and resolves read this value later to tell Vulkan the current layout, so it must
        // change together with the recorded barrier.
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    // All resources share one command, so the merged stage masks apply to each of them.
    // Bottom-of-pipe keeps the destination mask non-zero and adds no waiting of its own.
    fn_->vkCmdPipelineBarrier(vk, srcStages, dstStages | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                              uint32_t(bufferScratch.size()), bufferScratch.data(), uint32_t(imageScratch.size()),
                              imageScratch.data());
}

void VulkanCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { fn_->vkCmdDispatch(vk, x, y, z); }

// Builds the four shader-table regions from groups that share one table buffer, then launches
// width x height x depth rays. The buffer must have been created for device-address use.
void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groups) {
    const uint64_t tableAddress = referenceAddress(shaderBindingTable);
    auto region = [&](const RenderShaderBindingGroup& group, bool rayGen) {
        VkStridedDeviceAddressRegionKHR result = {};
        if (group.size != 0) {
            // With a table at 0x1000, group offset 64, start index 2 and stride 32, the region
            // starts at 0x1000 + 64 + 64 = 0x1080. The cast keeps the product in 64 bits. An empty
            // group keeps address 0, meaning no table.
            result.deviceAddress = tableAddress + group.offset + uint64_t(group.startIndex) * group.stride;
        }
        result.stride = group.stride;
        // Vulkan requires the ray-generation region to hold exactly one record, so its size equals
        // its stride; startIndex picks which record that is.
        result.size = rayGen ? group.stride : group.size;
        return result;
    };
    const VkStridedDeviceAddressRegionKHR rayGenRegion = region(groups.rayGen, true);
    const VkStridedDeviceAddressRegionKHR missRegion = region(groups.miss, false);
    const VkStridedDeviceAddressRegionKHR hitRegion = region(groups.hitGroup, false);
    const VkStridedDeviceAddressRegionKHR callableRegion = region(groups.callable, false);
    fn_->vkCmdTraceRaysKHR(vk, &rayGenRegion, &missRegion, &hitRegion, &callableRegion, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                      uint32_t startInstance) {
    // Draws are valid only inside a render pass, so one is opened here if needed. A framebuffer
    // must have been set beforehand, as otherwise no pass is begun.
    checkActiveRenderPass();
    fn_->vkCmdDraw(vk, vertexCount, instanceCount, startVertex, startInstance);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                             int32_t baseVertex, uint32_t startInstance) {
    checkActiveRenderPass();
    // baseVertex is signed and is added to each index after it is read, while startIndex counts
    // indices, not bytes.
    fn_->vkCmdDrawIndexed(vk, indexCount, instanceCount, startIndex, baseVertex, startInstance);
}

// Picks the bind point from the pipeline's type. The three bind points are independent, so binding
// a compute pipeline leaves the graphics one in place. The pipeline layout is not taken from here;
// it is set by its own method.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const VulkanPipeline* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    VkPipelineBindPoint bindPoint;
    switch (vulkanPipeline->type) {
    case RenderPipelineType::COMPUTE: bindPoint = VK_PIPELINE_BIND_POINT_COMPUTE; break;
    case RenderPipelineType::GRAPHICS: bindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS; break;
    case RenderPipelineType::RAYTRACING: bindPoint = VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR; break;
    // An unknown type has no bind point, so nothing is bound and the uninitialized variable is
    // never read.
    default: return;
    }
    fn_->vkCmdBindPipeline(vk, bindPoint, vulkanPipeline->handle());
}

// Shared by the compute, graphics and ray-tracing setters. rangeIndex selects a range of the
// layout, and offset is relative to that range: with a range at byte 16, offset 4 and size 8,
// bytes 20 to 27 are written. A size of 0 stands for the range's full size. The layout must be set
// first, because it is dereferenced without a test, and rangeIndex is not checked.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask, uint32_t rangeIndex,
                                      const void* data, uint32_t offset, uint32_t size) {
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // data is read from its first byte; the offset shifts only the destination. The stage mask
    // limits the update to stages of the calling bind point.
    fn_->vkCmdPushConstants(vk, layout->vk, range.stageFlags & stageMask, range.offset + offset,
                            size != 0 ? size : range.size, data);
}

// Binds one set at index setIndex, without dynamic offsets. It reads the layout's handle, so the
// matching layout setter has to run earlier in the same recording.
void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    fn_->vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

// Only remembers the layout and records no command. Push constants and descriptor sets recorded
// afterwards use it, while those recorded earlier are unaffected; the graphics and ray-tracing
// versions work alike.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, graphicsStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeRaytracingPipelineLayout, raytracingStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

// A null view leaves the current index buffer bound. The view's offset is in bytes, and its format
// determines the index width.
void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        return;
    }
    const VkBuffer buffer = view->buffer.ref != nullptr ? asBuffer(view->buffer.ref)->vk : VK_NULL_HANDLE;
    fn_->vkCmdBindIndexBuffer(vk, buffer, view->buffer.offset, toIndexType(view->format));
}

// Binds viewCount consecutive slots from startSlot; slot startSlot + i takes views[i]. The input
// slots are ignored, as vkCmdBindVertexBuffers has no stride parameter. Null or empty input leaves
// the earlier bindings alone.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    static platform::ThreadScratch<std::vector<VkBuffer>> buffersPerThread;
    std::vector<VkBuffer>& buffers = buffersPerThread.get();
    static platform::ThreadScratch<std::vector<VkDeviceSize>> offsetsPerThread;
    std::vector<VkDeviceSize>& offsets = offsetsPerThread.get();
    buffers.clear();
    offsets.clear();
    const VulkanDevice* device = queue->device;
    for (uint32_t i = 0; i < viewCount; i++) {
        VkBuffer buffer = VK_NULL_HANDLE;
        if (views[i].buffer.ref != nullptr) {
            buffer = asBuffer(views[i].buffer.ref)->vk;
        } else if (!device->nullDescriptorSupported && device->nullBuffer != nullptr) {
            buffer = asBuffer(device->nullBuffer.get())->vk;
        }
        buffers.push_back(buffer);
        offsets.push_back(views[i].buffer.offset);
    }
    fn_->vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

// Viewports are passed on without conversion, so RenderViewport must have the member order and
// types of VkViewport. The assertion checks only the size, which reordered members would still
// satisfy.
void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    // A count of 0 also takes this path and sets viewport 0, so the pointer must refer to at least
    // one element in any case.
    if (count < 2) {
        fn_->vkCmdSetViewport(vk, 0, 1, reinterpret_cast<const VkViewport*>(viewports));
        return;
    }
    static platform::ThreadScratch<std::vector<VkViewport>> scratchPerThread;
    std::vector<VkViewport>& scratch = scratchPerThread.get();
    scratch.assign(reinterpret_cast<const VkViewport*>(viewports), reinterpret_cast<const VkViewport*>(viewports) + count);
    fn_->vkCmdSetViewport(vk, 0, count, scratch.data());
}

// Converts edge rectangles to Vulkan's offset and extent: left 10 and right 110 give x 10 and
// width 100. Right and bottom must not be smaller than left and top, since a negative difference
// becomes a huge unsigned extent.
void VulkanCommandList::setScissors(const RenderRect* rects, uint32_t count) {
    auto toRect = [](const RenderRect& rect) {
        return VkRect2D{{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}};
    };
    // As with viewports, a count of 0 still reads the first rectangle.
    if (count < 2) {
        const VkRect2D rect = toRect(rects[0]);
        fn_->vkCmdSetScissor(vk, 0, 1, &rect);
        return;
    }
    static platform::ThreadScratch<std::vector<VkRect2D>> scratchPerThread;
    std::vector<VkRect2D>& scratch = scratchPerThread.get();
    scratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        scratch.push_back(toRect(rects[i]));
    }
    fn_->vkCmdSetScissor(vk, 0, count, scratch.data());
}

// Ends the pass on the old target before switching; the new pass starts with the next draw or
// clear. Passing null leaves no target, after which checkActiveRenderPass() begins nothing.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

// Takes effect only with pipelines that declare depth bias as dynamic state; the others use the
// values built into them.
void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    fn_->vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

// Prepares the areas for both clear methods, each covering layer 0 only. With no rectangles it
// produces one that spans the framebuffer, and only then is the framebuffer pointer read, so a
// full clear needs a target to be set.
static void fillClearRects(std::vector<VkClearRect>& scratch, const RenderRect* rects, uint32_t count,
                           const VulkanFramebuffer* framebuffer) {
    scratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        const RenderRect& rect = rects[i];
        scratch.push_back({{{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}}, 0, 1});
    }
    if (count == 0) {
        scratch.push_back({{{0, 0}, {framebuffer->width, framebuffer->height}}, 0, 1});
    }
}

// Clears inside the render pass, because vkCmdClearAttachments is valid only there. This makes
// partial clears possible and also lets a clear follow draws in the same pass.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor color, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    checkActiveRenderPass();
    static platform::ThreadScratch<std::vector<VkClearRect>> scratchPerThread;
    std::vector<VkClearRect>& scratch = scratchPerThread.get();
    fillClearRects(scratch, clearRects, clearRectsCount, targetFramebuffer);
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // An index into the subpass's color attachments, not a texture or view index.
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color.float32[0] = color.r;
    attachment.clearValue.color.float32[1] = color.g;
    attachment.clearValue.color.float32[2] = color.b;
    attachment.clearValue.color.float32[3] = color.a;
    fn_->vkCmdClearAttachments(vk, 1, &attachment, uint32_t(scratch.size()), scratch.data());
}

void VulkanCommandList::clearDepth(bool clearDepthValue, bool clearStencil, float depthValue, uint32_t stencilValue,
                                   const RenderRect* clearRects, uint32_t clearRectsCount) {
    checkActiveRenderPass();
    VkImageAspectFlags aspect = 0;
    if (clearDepthValue) aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil) aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    // With neither flag set there is nothing to clear, and Vulkan rejects an empty aspect mask.
    // The pass opened above stays open for the next draw.
    if (aspect == 0) {
        return;
    }
    static platform::ThreadScratch<std::vector<VkClearRect>> scratchPerThread;
    std::vector<VkClearRect>& scratch = scratchPerThread.get();
    fillClearRects(scratch, clearRects, clearRectsCount, targetFramebuffer);
    VkClearAttachment attachment = {};
    attachment.aspectMask = aspect;
    attachment.colorAttachment = 0;
    // Both values are filled in regardless; the aspect mask decides which of them is written, so
    // clearing depth alone preserves stencil.
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    fn_->vkCmdClearAttachments(vk, 1, &attachment, uint32_t(scratch.size()), scratch.data());
}

// Takes the destination first, while VkBufferCopy lists the source offset first. Copy commands are
// not allowed inside a render pass, hence the end before it.
void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) {
    endActiveRenderPass();
    const VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    fn_->vkCmdCopyBuffer(vk, asBuffer(srcBuffer.ref)->vk, asBuffer(dstBuffer.ref)->vk, 1, &region);
}

// Chooses between three copies by the location types: buffer to texture, texture to buffer, and
// otherwise texture to texture. No layout transition is recorded, so barriers() must already have
// put each texture in a layout that permits the copy.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    endActiveRenderPass();
    const bool dstIsTexture = dstLocation.type == RenderTextureCopyType::SUBRESOURCE;
    const bool srcIsTexture = srcLocation.type == RenderTextureCopyType::SUBRESOURCE;
    // Upload: the footprint describes the data in the buffer and also sets the extent, so srcBox
    // plays no part here. dstX, dstY and dstZ place the result in the texture.
    if (dstIsTexture && srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const VulkanTexture* dst = asTexture(dstLocation.texture);
        const auto& footprint = srcLocation.placedFootprint;
        VkBufferImageCopy region = {};
        region.bufferOffset = footprint.offset;
        // Vulkan expects the row length in texels, not bytes, so the footprint's row width is
        // converted according to its format.
        region.bufferRowLength = footprintRowLength(footprint.format, footprint.rowWidth);
        region.bufferImageHeight = footprintRowLength(footprint.format, footprint.height);
        region.imageSubresource = subresourceLayers(dst, dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex);
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        fn_->vkCmdCopyBufferToImage(vk, asBuffer(srcLocation.buffer)->vk, dst->vk, toImageLayout(dst->textureLayout), 1,
                                    &region);
        return;
    }
    if (srcIsTexture && dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        // Reading a texture back into a buffer: the footprint says where its texels land.
        const VulkanTexture* src = asTexture(srcLocation.texture);
        const auto& footprint = dstLocation.placedFootprint;
        VkBufferImageCopy region = {};
        region.bufferOffset = footprint.offset;
        region.bufferRowLength = footprintRowLength(footprint.format, footprint.rowWidth);
        region.bufferImageHeight = footprintRowLength(footprint.format, footprint.height);
        region.imageSubresource = subresourceLayers(src, srcLocation.subresource.mipLevel, srcLocation.subresource.arrayIndex);
        // The box selects the part of the texture to read, with exclusive far edges: left 16 and
        // right 80 give a width of 64. Without it, the footprint's size is read from the texture's
        // origin. The destination coordinates are not used in this direction.
        if (srcBox != nullptr) {
            region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.imageExtent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                                  uint32_t(srcBox->back - srcBox->front)};
        } else {
            region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        }
        fn_->vkCmdCopyImageToBuffer(vk, src->vk, toImageLayout(src->textureLayout), asBuffer(dstLocation.buffer)->vk, 1,
                                    &region);
        return;
    }
    // Reached for any other pair of types, and both texture pointers are dereferenced, so both
    // locations have to name textures.
    const VulkanTexture* dst = asTexture(dstLocation.texture);
    const VulkanTexture* src = asTexture(srcLocation.texture);
    VkImageCopy region = {};
    region.srcSubresource = subresourceLayers(src, srcLocation.subresource.mipLevel, srcLocation.subresource.arrayIndex);
    region.dstSubresource = subresourceLayers(dst, dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex);
    if (srcBox != nullptr) {
        region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                         uint32_t(srcBox->back - srcBox->front)};
    } else {
        // This is the size of level 0, so a copy from a smaller mip level must pass a box that
        // fits that level.
        region.extent = {src->desc.width, src->desc.height, src->desc.depth};
    }
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    fn_->vkCmdCopyImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout), 1,
                        &region);
}

// Copies as many bytes as the destination holds, so the source must be at least that large.
void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endActiveRenderPass();
    const VkBufferCopy region = {0, 0, asBuffer(dstBuffer)->desc.size};
    fn_->vkCmdCopyBuffer(vk, asBuffer(srcBuffer)->vk, asBuffer(dstBuffer)->vk, 1, &region);
}

// Copies the whole mip chain with one region per level, all in a single command. The loop and the
// extents follow the destination, so the source needs at least as many levels and matching sizes.
// Each region names array layer 0.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endActiveRenderPass();
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    static platform::ThreadScratch<std::vector<VkImageCopy>> regionsPerThread;
    std::vector<VkImageCopy>& regions = regionsPerThread.get();
    regions.clear();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageCopy region = {};
        region.srcSubresource = subresourceLayers(src, level, 0);
        region.dstSubresource = subresourceLayers(dst, level, 0);
        region.extent = {mipExtent(dst->desc.width, level), mipExtent(dst->desc.height, level),
                         mipExtent(dst->desc.depth, level)};
        regions.push_back(region);
    }
    fn_->vkCmdCopyImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout),
                        uint32_t(regions.size()), regions.data());
}

// A full resolve is the region version with no offset and no source rectangle.
void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// Resolves mip level 0 of layer 0 from a multisampled source to a single-sampled destination. The
// mode argument is unnamed and does not influence the result.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect, RenderResolveMode) {
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    static platform::ThreadScratch<std::vector<VkImageResolve>> regionsPerThread;
    std::vector<VkImageResolve>& regions = regionsPerThread.get();
    regions.clear();
    VkImageResolve region = {};
    region.srcSubresource = subresourceLayers(src, 0, 0);
    region.dstSubresource = subresourceLayers(dst, 0, 0);
    region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
    if (srcRect != nullptr) {
        region.srcOffset = {srcRect->left, srcRect->top, 0};
        // The rectangle gives width and height only; the depth comes from the destination. Without
        // a rectangle the destination's full size is used, so the source must cover it.
        region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top), dst->desc.depth};
    } else {
        region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
    }
    regions.push_back(region);
    fn_->vkCmdResolveImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout),
                           uint32_t(regions.size()), regions.data());
}

// Records a full build over all meshes in one geometry info. The destination and scratch buffer
// must already be large enough for this build, and the scratch reference must be non-null, as a
// null one yields address 0.
void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo& buildInfo) {
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    // Vulkan does not accept both preferences at once, so a caller sets at most one of them.
    if (buildInfo.preferFastTrace) geometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    if (buildInfo.preferFastBuild) geometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    geometryInfo.geometryCount = buildInfo.meshCount;
    // buildData is a byte store that must already contain meshCount consecutive
    // VkAccelerationStructureGeometryKHR records. It has to stay alive during this call, which
    // reads them while recording.
    geometryInfo.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    geometryInfo.scratchData.deviceAddress = referenceAddress(scratchBuffer);
    // One build range per mesh; a single-mesh record may carry only the total.
    static platform::ThreadScratch<std::vector<VkAccelerationStructureBuildRangeInfoKHR>> rangesPerThread;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR>& ranges = rangesPerThread.get();
    ranges.clear();
    for (uint32_t i = 0; i < buildInfo.meshCount; i++) {
        // With one mesh, an empty primitiveCounts and primitiveCount 500, the range gets 500
        // primitives. Where per-mesh counts exist, they take precedence.
        const uint32_t count = i < buildInfo.primitiveCounts.size() ? buildInfo.primitiveCounts[i] : buildInfo.primitiveCount;
        ranges.push_back({count, 0, 0, 0});
    }
    // Vulkan wants an array of pointers, one per geometry info, each leading to that info's
    // ranges. With a single info, the address of this one pointer serves as the array.
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    fn_->vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &rangePointer);
}

// Builds over a single geometry that holds all instances. The geometry, info and range are locals,
// which is enough because Vulkan reads these host structures during recording; the instance buffer
// is read later by the GPU and must live until then.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    // The nested structure lives in a union and has its own sType, which the outer initializer
    // does not set.
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the instance records themselves, tightly packed, rather than addresses of
    // records.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = referenceAddress(instancesBuffer);
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    if (buildInfo.preferFastTrace) geometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    if (buildInfo.preferFastBuild) geometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    geometryInfo.scratchData.deviceAddress = referenceAddress(scratchBuffer);
    // For an instance geometry the primitive count is the number of instances.
    const VkAccelerationStructureBuildRangeInfoKHR range = {buildInfo.instanceCount, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = &range;
    fn_->vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &rangePointer);
}

void VulkanCommandList::discardTexture(const RenderTexture*) {}

// Queries must be reset before they are written again, and this reset happens in GPU order with
// the surrounding commands.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) {
    fn_->vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, queryFirstIndex, queryCount);
}

// Bottom-of-pipe makes the GPU write the time once all earlier commands have finished, so the
// difference of two timestamps spans the work recorded between them. The value is in device ticks,
// not nanoseconds.
void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    fn_->vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool*>(queryPool)->vk,
                             queryIndex);
}

} // namespace kiln
