// The two functions the overlay hands to ImGui's Vulkan backend.
#pragma once
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

namespace brelk::ui {

// Prints "[brelk] ui: ImGui Vulkan backend error 0x%X" for any result but VK_SUCCESS.
void check_vulkan_result(VkResult result);
// ImGui's function loader: vkGetInstanceProcAddr on the instance that `user_data` points to.
PFN_vkVoidFunction load_vulkan_function(const char* name, void* user_data);

} // namespace brelk::ui
