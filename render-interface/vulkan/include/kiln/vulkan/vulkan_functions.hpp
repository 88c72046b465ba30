// Vulkan entry-point tables, filled from the loader opened at run time.
#pragma once
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#ifndef VK_ENABLE_BETA_EXTENSIONS
#define VK_ENABLE_BETA_EXTENSIONS
#endif
#include <vulkan/vulkan.h>

namespace kiln {

// Entry points reached before an instance exists.
#define KILN_VULKAN_GLOBAL_FUNCTIONS(X) \
    X(vkCreateInstance)                  \
    X(vkEnumerateInstanceExtensionProperties) \
    X(vkEnumerateInstanceLayerProperties) \
    X(vkEnumerateInstanceVersion)

// Each X(...) entry becomes one member of VulkanInstanceFunctions, so a name must be spelled
// exactly as Vulkan spells it, and each line but the last needs its trailing backslash. The calls
// here act on an instance or a physical device. The surface and debug-utils entries belong to
// extensions: Vulkan returns null for them when the instance did not enable the extension, so
// check them before use. vkGetDeviceProcAddr is listed here because it is the query that hands out
// device-level entry points.
#define KILN_VULKAN_INSTANCE_FUNCTIONS(X)           \
    X(vkDestroyInstance)                            \
    X(vkEnumeratePhysicalDevices)                   \
    X(vkGetPhysicalDeviceProperties)                \
    X(vkGetPhysicalDeviceProperties2)               \
    X(vkGetPhysicalDeviceFeatures2)                 \
    X(vkGetPhysicalDeviceQueueFamilyProperties)     \
    X(vkGetPhysicalDeviceMemoryProperties)          \
    X(vkGetPhysicalDeviceFormatProperties)          \
    X(vkEnumerateDeviceExtensionProperties)         \
    X(vkCreateDevice)                               \
    X(vkGetDeviceProcAddr)                          \
    X(vkDestroySurfaceKHR)                          \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)         \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)    \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)         \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)    \
    X(vkCreateDebugUtilsMessengerEXT)               \
    X(vkDestroyDebugUtilsMessengerEXT)

// These calls act on a device, a queue or a command buffer; one that takes a VkPhysicalDevice
// belongs in the instance list, because vkGetDeviceProcAddr does not serve it. The swapchain,
// present-wait, GOOGLE display-timing, acceleration-structure and ray-tracing entries come from
// extensions, so a caller must know that the extension was enabled before calling through them.
// The order of entries sets only the order of the members in the table.
#define KILN_VULKAN_DEVICE_FUNCTIONS(X)             \
    X(vkDestroyDevice)                              \
    X(vkGetDeviceQueue)                             \
    X(vkDeviceWaitIdle)                             \
    X(vkQueueSubmit)                                \
    X(vkQueueWaitIdle)                              \
    X(vkAllocateMemory)                             \
    X(vkFreeMemory)                                 \
    X(vkMapMemory)                                  \
    X(vkUnmapMemory)                                \
    X(vkCreateBuffer)                               \
    X(vkDestroyBuffer)                              \
    X(vkGetBufferMemoryRequirements)                \
    X(vkBindBufferMemory)                           \
    X(vkCreateImage)                                \
    X(vkDestroyImage)                               \
    X(vkGetImageMemoryRequirements)                 \
    X(vkBindImageMemory)                            \
    X(vkCreateImageView)                            \
    X(vkDestroyImageView)                           \
    X(vkCreateBufferView)                           \
    X(vkDestroyBufferView)                          \
    X(vkGetBufferDeviceAddress)                     \
    X(vkCreateFence)                                \
    X(vkDestroyFence)                               \
    X(vkWaitForFences)                              \
    X(vkResetFences)                                \
    X(vkCreateSemaphore)                            \
    X(vkDestroySemaphore)                           \
    X(vkCreateDescriptorSetLayout)                  \
    X(vkDestroyDescriptorSetLayout)                 \
    X(vkCreateDescriptorPool)                       \
    X(vkDestroyDescriptorPool)                      \
    X(vkAllocateDescriptorSets)                     \
    X(vkUpdateDescriptorSets)                       \
    X(vkCreatePipelineLayout)                       \
    X(vkDestroyPipelineLayout)                      \
    X(vkCreateShaderModule)                         \
    X(vkDestroyShaderModule)                        \
    X(vkCreateSampler)                              \
    X(vkDestroySampler)                             \
    X(vkCreateComputePipelines)                     \
    X(vkCreateGraphicsPipelines)                    \
    X(vkDestroyPipeline)                            \
    X(vkCreateRenderPass)                           \
    X(vkDestroyRenderPass)                          \
    X(vkCreateFramebuffer)                          \
    X(vkDestroyFramebuffer)                         \
    X(vkCreateQueryPool)                            \
    X(vkDestroyQueryPool)                           \
    X(vkGetQueryPoolResults)                        \
    X(vkCreateCommandPool)                          \
    X(vkDestroyCommandPool)                         \
    X(vkAllocateCommandBuffers)                     \
    X(vkFreeCommandBuffers)                         \
    X(vkResetCommandBuffer)                         \
    X(vkBeginCommandBuffer)                         \
    X(vkEndCommandBuffer)                           \
    X(vkCmdPipelineBarrier)                         \
    X(vkCmdDispatch)                                \
    X(vkCmdDraw)                                    \
    X(vkCmdDrawIndexed)                             \
    X(vkCmdBindPipeline)                            \
    X(vkCmdPushConstants)                           \
    X(vkCmdBindDescriptorSets)                      \
    X(vkCmdBindIndexBuffer)                         \
    X(vkCmdBindVertexBuffers)                       \
    X(vkCmdSetViewport)                             \
    X(vkCmdSetScissor)                              \
    X(vkCmdSetDepthBias)                            \
    X(vkCmdBeginRenderPass)                         \
    X(vkCmdEndRenderPass)                           \
    X(vkCmdClearAttachments)                        \
    X(vkCmdCopyBuffer)                              \
    X(vkCmdCopyBufferToImage)                       \
    X(vkCmdCopyImageToBuffer)                       \
    X(vkCmdCopyImage)                               \
    X(vkCmdResolveImage)                            \
    X(vkCmdResetQueryPool)                          \
    X(vkCmdWriteTimestamp)                          \
    X(vkCreateSwapchainKHR)                         \
    X(vkDestroySwapchainKHR)                        \
    X(vkGetSwapchainImagesKHR)                      \
    X(vkAcquireNextImageKHR)                        \
    X(vkQueuePresentKHR)                            \
    X(vkWaitForPresentKHR)                          \
    X(vkGetRefreshCycleDurationGOOGLE)              \
    X(vkCreateAccelerationStructureKHR)             \
    X(vkDestroyAccelerationStructureKHR)            \
    X(vkGetAccelerationStructureBuildSizesKHR)      \
    X(vkCmdBuildAccelerationStructuresKHR)          \
    X(vkCreateRayTracingPipelinesKHR)               \
    X(vkGetRayTracingShaderGroupHandlesKHR)         \
    X(vkCmdTraceRaysKHR)

// Turns one list entry into a null-initialized member by token pasting: vkCreateFence expands to
// PFN_vkCreateFence vkCreateFence = nullptr; with the type taken from the Vulkan headers. The
// semicolon is part of the macro, which is why the lists carry no separators. A misspelled name
// fails to compile, since no matching PFN_ type exists.
#define KILN_VULKAN_DECLARE_FUNCTION(name) PFN_##name name = nullptr;

// The root of the three tables: its pointers need no VkInstance, and the instance table is filled
// through it.
struct VulkanGlobalFunctions {
    // Kept out of the X-macro list because it is the function by which the others are looked up,
    // so it has to be found first and by other means.
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    // vkEnumerateInstanceVersion can be null here: a Vulkan 1.0 loader does not offer it, and that
    // absence is itself the sign of version 1.0.
    KILN_VULKAN_GLOBAL_FUNCTIONS(KILN_VULKAN_DECLARE_FUNCTION)
};

// Valid for the one instance it was filled for. Pointers must not be called after that instance is
// destroyed, nor with objects of another instance.
struct VulkanInstanceFunctions {
    // Members start as null, so a table that was never filled can be told apart from a filled one.
    KILN_VULKAN_INSTANCE_FUNCTIONS(KILN_VULKAN_DECLARE_FUNCTION)
};

// Pointers obtained for a device may lead straight into its driver, so each VkDevice needs a table
// of its own. Users such as VulkanMemoryAllocator and VulkanCommandList keep a reference or
// pointer to the table instead of a copy, so it must stay at the same address and outlive them.
struct VulkanDeviceFunctions {
    // Adding a device function starts with its list entry, which creates the member here; no
    // second declaration is needed.
    KILN_VULKAN_DEVICE_FUNCTIONS(KILN_VULKAN_DECLARE_FUNCTION)
};

// Opens the system's Vulkan loader (once per process; it stays loaded) and fills the global
// table. Returns false when the loader or its entry point is missing.
bool loadVulkanLoader(VulkanGlobalFunctions& global);
// Fills the instance table through the loader after the instance was created.
void loadVulkanInstanceFunctions(const VulkanGlobalFunctions& global, VkInstance instance, VulkanInstanceFunctions& table);
// Fills the device table after the device was created; entry points of extensions that the
// device did not enable stay null.
void loadVulkanDeviceFunctions(const VulkanInstanceFunctions& instanceTable, VkDevice device, VulkanDeviceFunctions& table);

// Prints "<call> failed with error code 0x%X.\n" on standard error.
void reportVulkanFailure(const char* call, VkResult result);

} // namespace kiln
