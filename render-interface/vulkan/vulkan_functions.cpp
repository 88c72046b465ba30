// The Vulkan loader, opened at run time, and the entry-point tables filled through it.
#include "kiln/vulkan/vulkan_functions.hpp"

#include <cstdio>
#include <mutex>

#include "platform/library.hpp"

namespace kiln {

namespace {

#ifdef _WIN32
// Fills the Vulkan function tables in three stages, each relying on the one before. The loader
// library yields vkGetInstanceProcAddr, which resolves the global functions and, once an instance
// exists, that instance's functions; vkGetDeviceProcAddr then resolves the device's. Only the
// first stage reports failure; the later two store whatever the lookup returns, null included.
constexpr const char* loaderNames[] = {"vulkan-1.dll"};
#else
// Tried in order: the unversioned name is often present only with development packages.
constexpr const char* loaderNames[] = {"libvulkan.so.1", "libvulkan.so"};
#endif

platform::DynamicLibrary& loaderLibrary() {
    // Never closed: instances and devices made by any thread keep using its code.
    static platform::DynamicLibrary* library = new platform::DynamicLibrary();
    return *library;
}

} // namespace

// The lock keeps two threads from opening the library at once. A failed open is retried on the
// next call, and false can leave the table partly filled.
bool loadVulkanLoader(VulkanGlobalFunctions& global) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    platform::DynamicLibrary& library = loaderLibrary();
    if (!library.is_open()) {
        for (const char* name : loaderNames) {
            if (library.open(name)) {
                break;
            }
        }
    }
    if (!library.is_open()) {
        return false;
    }
    global.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(library.symbol("vkGetInstanceProcAddr"));
    if (global.vkGetInstanceProcAddr == nullptr) {
        return false;
    }
// Without an instance, only global commands can be looked up.
#define KILN_VULKAN_LOAD_GLOBAL(name) \
    global.name = reinterpret_cast<PFN_##name>(global.vkGetInstanceProcAddr(VK_NULL_HANDLE, #name));
    KILN_VULKAN_GLOBAL_FUNCTIONS(KILN_VULKAN_LOAD_GLOBAL)
#undef KILN_VULKAN_LOAD_GLOBAL
    return global.vkCreateInstance != nullptr;
}

void loadVulkanInstanceFunctions(const VulkanGlobalFunctions& global, VkInstance instance, VulkanInstanceFunctions& table) {
#define KILN_VULKAN_LOAD_INSTANCE(name) \
    table.name = reinterpret_cast<PFN_##name>(global.vkGetInstanceProcAddr(instance, #name));
    KILN_VULKAN_INSTANCE_FUNCTIONS(KILN_VULKAN_LOAD_INSTANCE)
#undef KILN_VULKAN_LOAD_INSTANCE
}

// Pointers obtained this way are valid only for this device and its child objects, so each device
// needs its own table.
void loadVulkanDeviceFunctions(const VulkanInstanceFunctions& instanceTable, VkDevice device, VulkanDeviceFunctions& table) {
#define KILN_VULKAN_LOAD_DEVICE(name) \
    table.name = reinterpret_cast<PFN_##name>(instanceTable.vkGetDeviceProcAddr(device, #name));
    KILN_VULKAN_DEVICE_FUNCTIONS(KILN_VULKAN_LOAD_DEVICE)
#undef KILN_VULKAN_LOAD_DEVICE
}

void reportVulkanFailure(const char* call, VkResult result) {
    // Error codes are negative, so the cast prints their two's complement: -4 appears as
    // 0xFFFFFFFC.
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, unsigned(result));
}

} // namespace kiln
