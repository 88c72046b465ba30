// Vulkan swap chains on window surfaces, framebuffers with their render passes, timestamp pools.
#include <algorithm>
#include <cstdio>

#include "kiln/vulkan/vulkan_backend.hpp"
#include "platform/thread.hpp"

namespace kiln {

// Builds what the renderer draws into on Vulkan and reads GPU timestamps back. A swap chain's
// constructor only picks the surface, alpha mode, format and present mode; resize() makes the real
// chain and its textures, so it must succeed before a texture can be acquired. After that, a frame
// goes through acquireTexture() and present(), and needsResize() tells when the chain no longer
// fits the window or the requested present mode. Framebuffers build a render pass and framebuffer
// from the same attachment list. Query pools turn raw ticks into nanoseconds. Failed Vulkan object
// creation leaves null handles, which the destructors skip.
int chooseSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t formatCount, VkFormat format) {
    // Index of the first entry with the right format but another color space; -1 means none was
    // seen, and is also the result for an empty list.
    int first = -1;
    for (uint32_t i = 0; i < formatCount; i++) {
        if (formats[i].format != format) {
            continue;
        }
        // The sRGB nonlinear color space wins wherever it stands in the list, so the search can
        // end here.
        if (formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return int(i);
        }
        if (first < 0) {
            first = int(i);
        }
    }
    return first;
}

// ---- Swap chains ----------------------------------------------------------------------------------

VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* queue, const RenderSwapChainDesc& swapChainDesc)
    : desc(swapChainDesc), commandQueue(queue) {
    // Each early return below leaves constructed unset, which makes resize() refuse to run. The
    // surface made so far stays in its member for the destructor to free.
    VulkanDevice* device = commandQueue->device;
    const VulkanInstanceFunctions& ivk = device->instanceFunctions();
    surface = createWindowSurface(device->renderInterface, desc.window);
    if (surface == VK_NULL_HANDLE) {
        return;
    }
    // Present support depends on the pair of queue family and surface, so it can only be asked
    // once the surface exists.
    VkBool32 presentSupported = VK_FALSE;
    ivk.vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface, &presentSupported);
    if (!presentSupported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }
    VkSurfaceCapabilitiesKHR surfaceCapabilities;
    ivk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // Opaque is preferred because the window system then ignores the image's alpha. Inherit leaves
    // the blending to the platform's own settings.
    if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    // The requested count is fitted to the surface's limits. In Vulkan a maxImageCount of 0 means
    // there is no upper limit.
    desc.textureCount = chooseSwapChainTextureCount(desc.textureCount, surfaceCapabilities.minImageCount,
                                                    surfaceCapabilities.maxImageCount);

    // Vulkan lists are read in two calls: the first, with a null array, gives the count, and the
    // second fills an array of that size.
    uint32_t formatCount = 0;
    ivk.vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    ivk.vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data());
    uint32_t modeCount = 0;
    ivk.vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    ivk.vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, modes.data());
    for (VkPresentModeKHR mode : modes) {
        immediatePresentModeSupported = immediatePresentModeSupported || mode == VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
    // With wanted format F and a list of (G, sRGB), (F, other), (F, sRGB), the result is 2.
    // Without the last entry it is 1, and without any F it is -1.
    const int formatIndex = chooseSurfaceFormat(formats.data(), formatCount, toVk(desc.format));
    if (formatIndex < 0) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    pickedSurfaceFormat = formats[formatIndex];
    // This must follow the scan of present modes, since the choice reads
    // immediatePresentModeSupported. It only sets the wanted mode; no chain exists yet.
    setVsyncEnabled(true);
    commandQueue->swapChains.insert(this);
    constructed = true;
}

// Teardown runs from the dependent objects to their owners: views, texture wrappers, swap chain,
// surface. Vulkan requires the swap chain to be gone before its surface.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice* device = commandQueue->device;
    // Without a swap chain nothing was presented, so there is no queue work to wait for.
    if (vk != VK_NULL_HANDLE) {
        waitForQueueIdle(device, commandQueue->queue);
    }
    releaseImageViews();
    textures.clear();
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    if (surface != VK_NULL_HANDLE) {
        device->instanceFunctions().vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    }
    // Objects whose constructor returned early were never inserted; erasing an absent key does
    // nothing.
    commandQueue->swapChains.erase(this);
}

// Drops the views but keeps the texture objects. Views must go before the swap chain that owns
// their images, both in resize() and in the destructor.
void VulkanSwapChain::releaseImageViews() {
    for (auto& texture : textures) {
        texture->releaseDefaultView();
    }
}

void VulkanSwapChain::getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const {
    windowDrawableSize(desc.window, windowWidth, windowHeight);
}

// Queues the image for display once the given semaphores are signaled. A false result covers an
// out-of-date chain as well as real errors, so the caller should check needsResize() and rebuild.
bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) {
    static platform::ThreadScratch<std::vector<VkSemaphore>> waitsPerThread;
    std::vector<VkSemaphore>& waits = waitsPerThread.get();
    // The scratch vector is static and still holds the previous call's semaphores, so it is
    // emptied first; its capacity is kept.
    waits.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto* semaphore = static_cast<VulkanCommandSemaphore*>(waitSemaphores[i]);
        // Leaves a note on the semaphore of which queue its pending wait was handed to.
        semaphore->presentQueue = commandQueue->queue;
        waits.push_back(semaphore->vk);
    }
    VkPresentInfoKHR presentInfo = {VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    presentInfo.waitSemaphoreCount = uint32_t(waits.size());
    presentInfo.pWaitSemaphores = waits.empty() ? nullptr : waits.data();
    presentInfo.swapchainCount = 1;
    // The info structure holds only pointers, here to a member and a parameter, which stay valid
    // until the present call returns.
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId = {VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    if (desc.presentWait) {
        // Ids must grow with each present on a swap chain, so the counter advances before use.
        // wait() derives its target from the same counter. With presentWait off, no id is attached
        // and the counter stands still.
        currentPresentId++;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        presentInfo.pNext = &presentId;
    }
    VkResult result;
    {
        // Vulkan demands that access to a queue is externally synchronized, and other code may
        // submit to the same queue. The lock covers just the call, not the preparation above.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        result = commandQueue->device->fn.vkQueuePresentKHR(commandQueue->queue->queue, &presentInfo);
    }
    // Suboptimal still means that the image was presented, so it counts as success.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

// Limits how far the CPU runs ahead of the display by waiting for an earlier present, chosen from
// the latest id and the allowed frame latency. It does nothing when the target is 0 or the device
// lacks the function.
void VulkanSwapChain::wait() {
    const uint64_t target = presentWaitTarget(currentPresentId, desc.maxFrameLatency);
    if (target == 0 || commandQueue->device->fn.vkWaitForPresentKHR == nullptr) {
        return;
    }
    // The timeout is in nanoseconds, so 100000000 is 100 ms. The result is ignored: on a timeout
    // the frame simply goes on.
    commandQueue->device->fn.vkWaitForPresentKHR(commandQueue->device->vk, vk, target, 100000000ull);
}

// Creates the first swap chain or replaces the current one. Pointers from getTexture() and views
// of the old images are invalid afterwards. Returning false does not mean that the old state is
// intact, since views are released before creation is tried.
bool VulkanSwapChain::resize() {
    if (!constructed) {
        return false;
    }
    VulkanDevice* device = commandQueue->device;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    // A minimized window can have zero size, and Vulkan does not allow a zero extent. Returning
    // before anything is released keeps the current chain as it is.
    if (windowWidth == 0 || windowHeight == 0) {
        return false;
    }
    // The old images' views and the old swap chain go below, and the callers' per-image present
    // semaphores pass to the new images: the presents made so far must be done.
    if (vk != VK_NULL_HANDLE) {
        waitForQueueIdle(device, commandQueue->queue);
    }
    releaseImageViews();

    VkSurfaceCapabilitiesKHR surfaceCapabilities;
    device->instanceFunctions().vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface,
                                                                         &surfaceCapabilities);
    // The extent must lie within the surface's limits. A window 5000 wide with a maximum of 4096
    // gives 4096, and a surface whose minimum and maximum are both 800 forces 800.
    const uint32_t clampedWidth = std::clamp(windowWidth, surfaceCapabilities.minImageExtent.width,
                                             surfaceCapabilities.maxImageExtent.width);
    const uint32_t clampedHeight = std::clamp(windowHeight, surfaceCapabilities.minImageExtent.height,
                                              surfaceCapabilities.maxImageExtent.height);

    // The member is assigned as a whole, so fields not set below return to zero instead of keeping
    // values from the last resize.
    createInfo = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    createInfo.surface = surface;
    // This is a lower bound; the driver may create more images, which is handled after creation.
    createInfo.minImageCount = desc.textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {clampedWidth, clampedHeight};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Passing the old chain lets the driver reuse its resources. It is null on the first call, and
    // the old chain must still be destroyed separately.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult result = device->fn.vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSwapchainKHR", result);
        return false;
    }
    // Recorded only after creation succeeds, so a failed attempt does not make needsResize()
    // believe that the new mode is in use.
    presentMode = requiredPresentMode;
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    vk = created;
    width = clampedWidth;
    height = clampedHeight;
    // The unclamped window size is kept beside the real extent for needsResize() to compare
    // against.
    madeForWidth = windowWidth;
    madeForHeight = windowHeight;

    uint32_t imageCount = 0;
    device->fn.vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    if (imageCount < desc.textureCount) {
        device->fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        std::fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // If 2 images were asked for and the driver made 3, the count becomes 3. Callers must size
    // per-image data from getTextureCount() after resizing, and the next resize asks for at least
    // 3.
    desc.textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    result = device->fn.vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        device->fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        reportVulkanFailure("vkGetSwapchainImagesKHR", result);
        return false;
    }

    textures.resize(imageCount);
    for (uint32_t i = 0; i < imageCount; i++) {
        // Replacing the pointer destroys the old wrapper. Its view was already released above,
        // before the old chain was destroyed.
        textures[i] = std::make_unique<VulkanTexture>();
        VulkanTexture& texture = *textures[i];
        texture.vk = images[i];
        texture.device = device;
        // The images belong to the swap chain and are freed with it, so the wrapper must not
        // destroy them.
        texture.ownership = false;
        texture.desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.desc.depth = 1;
        texture.desc.mipLevels = 1;
        texture.desc.arraySize = 1;
        texture.desc.format = desc.format;
        texture.desc.flags = RenderTextureFlag::RENDER_TARGET;
        texture.imageFormat = pickedSurfaceFormat.format;
        texture.imageSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // New swap chain images start in an undefined layout. toImageLayout() turns UNKNOWN into
        // VK_IMAGE_LAYOUT_UNDEFINED, so the first barrier starts from the right state.
        texture.textureLayout = RenderTextureLayout::UNKNOWN;
        texture.barrierStages = RenderBarrierStage::NONE;
        texture.createDefaultView();
    }
    return true;
}

// True while there is no chain, when the window size has changed, or when setVsyncEnabled() chose
// a mode that the chain was not made with.
bool VulkanSwapChain::needsResize() const {
    if (vk == VK_NULL_HANDLE) {
        return true;
    }
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    // Comparing with the clamped extent would never settle: a 5000 wide window on a 4096 wide
    // chain would ask for a resize every frame.
    if (windowWidth != madeForWidth || windowHeight != madeForHeight) {
        return true;
    }
    return requiredPresentMode != presentMode;
}

// Takes effect at the next resize(), because a chain's present mode is fixed at creation. FIFO is
// the fallback since Vulkan guarantees it on surfaces that can present.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    requiredPresentMode = (vsyncEnabled || !immediatePresentModeSupported) ? VK_PRESENT_MODE_FIFO_KHR
                                                                          : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Reports the mode of the existing chain, not the requested one, so the answer changes only after
// a successful resize().
bool VulkanSwapChain::isVsyncEnabled() const {
    return presentMode == VK_PRESENT_MODE_FIFO_KHR || presentMode == VK_PRESENT_MODE_MAILBOX_KHR;
}

uint32_t VulkanSwapChain::getWidth() const { return width; }

uint32_t VulkanSwapChain::getHeight() const { return height; }

// Returns null for an index out of range, which includes any index before the first resize(). The
// swap chain keeps ownership.
RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

uint32_t VulkanSwapChain::getTextureCount() const { return desc.textureCount; }

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    const VkSemaphore semaphore =
        signalSemaphore != nullptr ? static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk : VK_NULL_HANDLE;
    // The timeout of UINT64_MAX makes this block until an image is available. The index can come
    // back before the image is ready for writing; the semaphore marks that moment, so rendering
    // must wait on it.
    const VkResult result = commandQueue->device->fn.vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX,
                                                                           semaphore, VK_NULL_HANDLE, textureIndex);
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

RenderWindow VulkanSwapChain::getWindow() const { return desc.window; }

bool VulkanSwapChain::isEmpty() const { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }

// Returns 0 when the rate is unknown: no extension function, no chain yet, or a failed query.
uint32_t VulkanSwapChain::getRefreshRate() const {
    VulkanDevice* device = commandQueue->device;
    if (device->fn.vkGetRefreshCycleDurationGOOGLE == nullptr || vk == VK_NULL_HANDLE) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration = {};
    const VkResult result = device->fn.vkGetRefreshCycleDurationGOOGLE(device->vk, vk, &duration);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetRefreshCycleDurationGOOGLE", result);
        return 0;
    }
    // The duration is one refresh cycle in nanoseconds, about 16.67 million at 60 Hz.
    return refreshRateFromCycle(duration.refreshDuration);
}

// ---- Framebuffers ---------------------------------------------------------------------------------

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* owner, const RenderFramebufferDesc& desc)
    : device(owner), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    static platform::ThreadScratch<std::vector<VkAttachmentDescription>> attachmentsPerThread;
    std::vector<VkAttachmentDescription>& attachments = attachmentsPerThread.get();
    static platform::ThreadScratch<std::vector<VkAttachmentReference>> colorReferencesPerThread;
    std::vector<VkAttachmentReference>& colorReferences = colorReferencesPerThread.get();
    static platform::ThreadScratch<std::vector<VkImageView>> imageViewsPerThread;
    std::vector<VkImageView>& imageViews = imageViewsPerThread.get();
    // The scratch vectors keep the last framebuffer's entries, so they must be emptied.
    // Attachments and image views are then filled in the same order, since Vulkan matches them by
    // index.
    attachments.clear();
    colorReferences.clear();
    imageViews.clear();

    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        // A view given for a slot takes precedence over the texture in that slot, and the texture
        // array is then not read for it.
        const VulkanTextureView* view = desc.colorAttachmentViews != nullptr && desc.colorAttachmentViews[i] != nullptr
                                            ? static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i])
                                            : nullptr;
        const VulkanTexture* texture = view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        const VkFormat format = view != nullptr ? toVk(view->desc.format) : texture->imageFormat;
        imageViews.push_back(view != nullptr ? view->vk : texture->imageView);
        colorAttachments.push_back(texture);
        // The first color attachment sets the framebuffer size; the depth attachment does so only
        // when there are no color attachments.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        VkAttachmentDescription attachment = {};
        attachment.format = format;
        // The cast works because each Vulkan sample count bit equals its count: 4 samples is the
        // value 4.
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        // Load and store keep the existing contents, so the pass itself never clears a color
        // attachment.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // With equal initial and final layouts the pass makes no layout transition. The image must
        // already be in this layout when the pass begins.
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }

    VkAttachmentReference depthReference = {};
    const bool hasDepth = desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr;
    if (hasDepth) {
        const VulkanTextureView* view = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
        const VulkanTexture* texture = view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.depthAttachment);
        RenderTextureViewDesc viewDesc;
        VkImageView imageView = texture->imageView;
        if (view != nullptr) {
            viewDesc = view->desc;
            imageView = view->vk;
        } else {
            viewDesc.format = texture->desc.format;
            // The cast relies on both dimension enumerations giving the same number to the same
            // dimension.
            viewDesc.dimension = RenderTextureViewDimension(uint32_t(texture->desc.dimension));
        }
        if (viewDesc.format == RenderFormat::D32_FLOAT_S8_UINT) {
            // Texture views carry only the depth aspect; attaching the combined format needs both.
            depthView.reset();
            depthView = std::make_unique<VulkanTextureView>(const_cast<VulkanTexture*>(texture), viewDesc,
                                                            VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
            imageView = depthView->vk;
        }
        depthAttachment = texture;
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        imageViews.push_back(imageView);
        const VkImageLayout layout = depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                             : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // A plain store counts as a write even in a read-only layout. Where the device supports
        // it, the NONE operations avoid that access for a depth buffer that is only tested or
        // sampled.
        const bool none = depthAttachmentReadOnly && device->loadStoreOpNoneSupported;
        VkAttachmentDescription attachment = {};
        attachment.format = toVk(viewDesc.format);
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        attachment.loadOp = none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = none ? VK_ATTACHMENT_STORE_OP_NONE_EXT : VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = attachment.loadOp;
        attachment.stencilStoreOp = attachment.storeOp;
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        attachments.push_back(attachment);
        // Depth comes after the colors in both lists: with 2 color attachments at 0 and 1, its
        // index is 2.
        depthReference = {desc.colorAttachmentsCount, layout};
    }

    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    // A null pointer tells Vulkan that the subpass has no depth attachment.
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;
    VkRenderPassCreateInfo passInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    passInfo.attachmentCount = uint32_t(attachments.size());
    passInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    VkResult result = device->fn.vkCreateRenderPass(device->vk, &passInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRenderPass", result);
        renderPass = VK_NULL_HANDLE;
        // No framebuffer can be made without the render pass. If only the framebuffer fails below,
        // the render pass stays for the destructor to free.
        return;
    }
    VkFramebufferCreateInfo framebufferInfo = {VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(imageViews.size());
    framebufferInfo.pAttachments = imageViews.empty() ? nullptr : imageViews.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    result = device->fn.vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFramebuffer", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        device->fn.vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
    // The framebuffer refers to this view, so it is released only after the framebuffer is
    // destroyed.
    depthView.reset();
}

uint32_t VulkanFramebuffer::getWidth() const { return width; }

uint32_t VulkanFramebuffer::getHeight() const { return height; }

// ---- Query pools ----------------------------------------------------------------------------------

VulkanQueryPool::VulkanQueryPool(VulkanDevice* owner, uint32_t queryCount) : device(owner) {
    VkQueryPoolCreateInfo createInfo = {VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    createInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    createInfo.queryCount = queryCount;
    const VkResult result = device->fn.vkCreateQueryPool(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateQueryPool", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Sized only on success, so a failed pool reports a count of 0. The entries start at zero.
    results.resize(queryCount);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyQueryPool(device->vk, vk, nullptr);
    }
}

// Copies all timestamps in one call and converts them. Nothing here waits for the GPU: if a query
// is not available yet, the call does not return success and the previous results stay.
void VulkanQueryPool::queryResults() {
    static platform::ThreadScratch<std::vector<uint64_t>> ticksPerThread;
    std::vector<uint64_t>& ticks = ticksPerThread.get();
    ticks.resize(results.size());
    // The values are tightly packed 64-bit integers: 4 queries need 32 bytes, at offsets 0, 8, 16
    // and 24.
    const VkResult result = device->fn.vkGetQueryPoolResults(device->vk, vk, 0, uint32_t(results.size()),
                                                             ticks.size() * sizeof(uint64_t), ticks.data(),
                                                             sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetQueryPoolResults", result);
        return;
    }
    // timestampPeriod is the number of nanoseconds per tick and varies by device, so raw ticks are
    // not comparable between devices. The factor is worked out once for the whole loop.
    const uint64_t factor = timestampTickFactor(device->physicalDeviceProperties.limits.timestampPeriod);
    for (size_t i = 0; i < results.size(); i++) {
        results[i] = timestampToNanoseconds(ticks[i], factor);
    }
}

// The pointer leads into the pool's own storage, so the next successful queryResults() overwrites
// what it shows and it dies with the pool.
const uint64_t* VulkanQueryPool::getResults() const { return results.data(); }

uint32_t VulkanQueryPool::getCount() const { return uint32_t(results.size()); }

} // namespace kiln
