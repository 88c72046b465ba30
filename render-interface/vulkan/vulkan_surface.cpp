// Window surfaces of the Vulkan backend, made through SDL for whatever platform it runs on.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cstdio>
#include <mutex>

#include "kiln/vulkan/vulkan_backend.hpp"

namespace kiln {

// Connects SDL windows to Vulkan: it lists the instance extensions SDL needs, creates surfaces and
// reads drawable sizes. The extension list is empty if video is not initialized or an SDL call
// fails. Surface creation needs an existing instance, so the extensions have to be queried before
// that.
std::vector<std::string> surfaceInstanceExtensions() {
    std::vector<std::string> names;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return names;
    }
    // SDL keeps its own reference to the loader; it stays loaded for the process like ours.
    static std::once_flag loaded;
    static bool available = false;
    // The result is remembered, so a failed load is not retried; calls made before video starts
    // return earlier and do not use up the attempt.
    std::call_once(loaded, [] { available = SDL_Vulkan_LoadLibrary(nullptr) == 0; });
    if (!available) {
        return names;
    }
    unsigned int count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) {
        return names;
    }
    std::vector<const char*> list(count);
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, list.data())) {
        return names;
    }
    names.assign(list.begin(), list.begin() + count);
    return names;
}

VkSurfaceKHR createWindowSurface(VulkanInterface* renderInterface, const RenderWindow& window) {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (window.window == nullptr ||
        !SDL_Vulkan_CreateSurface(window.window, renderInterface->instance, &surface)) {
        std::fprintf(stderr, "SDL_Vulkan_CreateSurface failed: %s\n", SDL_GetError());
        return VK_NULL_HANDLE;
    }
    return surface;
}

// Yields 0 by 0 for a missing or minimized window, even if SDL still reports 1280 by 720.
void windowDrawableSize(const RenderWindow& window, uint32_t& width, uint32_t& height) {
    int w = 0;
    int h = 0;
    if (window.window != nullptr) {
        SDL_Vulkan_GetDrawableSize(window.window, &w, &h);
        if (SDL_GetWindowFlags(window.window) & SDL_WINDOW_MINIMIZED) {
            w = 0;
            h = 0;
        }
    }
    // Negative sizes become 0 instead of wrapping to huge unsigned values.
    width = w > 0 ? uint32_t(w) : 0;
    height = h > 0 ? uint32_t(h) : 0;
}

} // namespace kiln
