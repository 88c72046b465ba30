// The inspector's Vulkan renderer backend: a render pass and a descriptor pool of its own, ImGui's
// backend started on the swap chain's queue with its fonts uploaded once, and the finished frame
// recorded into the present pass's command buffer.
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>

#include "inspector/inspector.hpp"
#include "inspector/inspector_faults.hpp"
#include "kiln/vulkan/vulkan_backend.hpp"

namespace Tessera {

namespace {

// Kept at file level because loadVulkanFunction is a plain callback whose only context is the
// instance. startVulkanBackend sets it before handing that callback to ImGui.
PFN_vkGetInstanceProcAddr instanceProcAddr = nullptr;
InspectorFaults::Step pendingFault = InspectorFaults::Step::None;

// Uploads ImGui's fonts in a command buffer of its own on the swap chain's queue and waits for it.
bool uploadFonts(kiln::VulkanDevice* device, kiln::VulkanCommandQueue* commandQueue) {
    const bool uploaded =
        kiln::submitOnce(device, commandQueue, [](VkCommandBuffer buffer) { return ImGui_ImplVulkan_CreateFontsTexture(buffer); });
    // The staging buffer must outlive the copy, so it goes only after submitOnce has returned, and
    // it goes whether or not the upload succeeded.
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return uploaded;
}

} // namespace

namespace InspectorFaults {

// Holds one step at a time: a second call replaces the first, and Step::None cancels it.
void failNext(Step step) { pendingFault = step; }

// Answers true once for the pending step and clears it; other steps leave it waiting. After
// failNext(FontUpload), the render pass, pool and backend start proceed normally, the upload
// fails, and the next start is unaffected.
bool take(Step step) {
    if (pendingFault != step) return false;
    pendingFault = Step::None;
    return true;
}

} // namespace InspectorFaults

// Copes with a half-built set, because startVulkanBackend may give up after filling in only the
// device or the device and render pass.
Inspector::VulkanObjects::~VulkanObjects() {
    if (device == nullptr) return;
    if (renderPass != VK_NULL_HANDLE) device->fn.vkDestroyRenderPass(device->vk, renderPass, nullptr);
    if (descriptorPool != VK_NULL_HANDLE) device->fn.vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
}

void Inspector::checkVulkanResult(VkResult result) {
    // Only reports, so the caller carries on. Negative results print in two's complement: -4
    // appears as 0xFFFFFFFC.
    if (result != 0) std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", static_cast<uint32_t>(result));
}

PFN_vkVoidFunction Inspector::loadVulkanFunction(const char* name, void* userData) {
    if (instanceProcAddr == nullptr || userData == nullptr) return nullptr;
    // userData is the address of the VkInstance handle, not the handle itself, hence the extra
    // dereference.
    return instanceProcAddr(*static_cast<VkInstance*>(userData), name);
}

// Runs under the constructor's ImGui lock with the context current. Each failure goes through
// fail, which releases whatever vulkanObjects already holds and lets the constructor continue.
bool Inspector::startVulkanBackend() {
    auto* vulkanDevice = dynamic_cast<kiln::VulkanDevice*>(device);
    auto* vulkanSwapChain = dynamic_cast<kiln::VulkanSwapChain*>(swapChain);
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "The inspector runs without its Vulkan renderer backend: %s.\n", why);
        vulkanObjects.reset();
        return false;
    };
    if (vulkanDevice == nullptr || vulkanSwapChain == nullptr || vulkanSwapChain->commandQueue == nullptr) {
        return fail("the device or swap chain is not a Vulkan one");
    }
    kiln::VulkanInterface* renderInterface = vulkanDevice->renderInterface;
    instanceProcAddr = renderInterface->global.vkGetInstanceProcAddr;
    // ImGui's backend reaches Vulkan through the pointers loaded here, so this has to come before
    // ImGui_ImplVulkan_Init.
    if (!ImGui_ImplVulkan_LoadFunctions(&Inspector::loadVulkanFunction, &renderInterface->instance)) {
        return fail("its Vulkan functions could not be loaded");
    }
    vulkanObjects = std::make_unique<VulkanObjects>();
    vulkanObjects->device = vulkanDevice;
    const VkFormat colorFormat = vulkanSwapChain->pickedSurfaceFormat.format;
    if (!InspectorFaults::take(InspectorFaults::Step::RenderPass)) {
        // ImGui builds its pipeline against this pass but draws inside the command list's own
        // pass. The two must stay compatible, so it has the swap chain's colour format, no depth
        // format and one sample.
        vulkanObjects->renderPass = kiln::createRenderPass(vulkanDevice, &colorFormat, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    }
    if (vulkanObjects->renderPass == VK_NULL_HANDLE) return fail("no render pass");
    if (!InspectorFaults::take(InspectorFaults::Step::DescriptorPool)) {
        // Room for a single image descriptor, which the font texture takes. Further textures
        // registered with ImGui's backend would need a larger pool.
        vulkanObjects->descriptorPool = kiln::createDescriptorPool(vulkanDevice, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, false);
    }
    if (vulkanObjects->descriptorPool == VK_NULL_HANDLE) return fail("no descriptor pool");

    kiln::VulkanCommandQueue* commandQueue = vulkanSwapChain->commandQueue;
    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = renderInterface->instance;
    info.PhysicalDevice = vulkanDevice->physicalDevice;
    info.Device = vulkanDevice->vk;
    info.QueueFamily = commandQueue->familyIndex;
    info.Queue = commandQueue->queue->queue;
    info.PipelineCache = VK_NULL_HANDLE;
    info.DescriptorPool = vulkanObjects->descriptorPool;
    info.Subpass = 0;
    // ImGui cycles through ImageCount sets of vertex and index buffers, and requires at least two
    // images here.
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.Allocator = nullptr;
    info.CheckVkResultFn = &Inspector::checkVulkanResult;
    // The fault is tested first, so a forced failure skips Init and there is no backend to shut
    // down on this path.
    if (InspectorFaults::take(InspectorFaults::Step::BackendStart) || !ImGui_ImplVulkan_Init(&info, vulkanObjects->renderPass)) {
        return fail("ImGui's backend did not start");
    }
    if (InspectorFaults::take(InspectorFaults::Step::FontUpload) || !uploadFonts(vulkanDevice, commandQueue)) {
        // Init has succeeded by now, so ImGui's backend must go before fail destroys the render
        // pass and descriptor pool it was given.
        ImGui_ImplVulkan_Shutdown();
        return fail("its fonts could not be uploaded");
    }
    return true;
}

void Inspector::stopVulkanBackend() {
    // Nothing the backend made may still be in use on the GPU when it goes.
    auto* vulkanSwapChain = static_cast<kiln::VulkanSwapChain*>(swapChain);
    // The plain static_cast above relies on startVulkanBackend having checked the type, as this
    // runs only after a successful start.
    kiln::waitForQueueIdle(vulkanObjects->device, vulkanSwapChain->commandQueue->queue);
    ImGui_ImplVulkan_Shutdown();
    vulkanObjects.reset();
}

// draw calls this with its locks held and the draw data known to be present.
void Inspector::recordVulkan(kiln::RenderCommandList* commandList) {
    auto* list = dynamic_cast<kiln::VulkanCommandList*>(commandList);
    if (list == nullptr) return;
    list->checkActiveRenderPass();
    // ImGui's draw commands are valid only inside a render pass, so without an active one the
    // frame is left out.
    if (list->activeRenderPass == VK_NULL_HANDLE) return;
    ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), list->vk);
}

} // namespace Tessera
