// The developer inspector: one Dear ImGui context (and one line-chart context) bound to the
// renderer's window and GPU. The renderer starts and finishes its UI frames, records the finished
// frame into the present pass and forwards window input, part of which the UI may keep.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

struct ImGuiContext;
struct SDL_Window;
union SDL_Event;

namespace kiln {
class RenderCommandList;
class RenderDescriptorSet;
class RenderDevice;
class RenderSwapChain;
class VulkanDevice;
} // namespace kiln

namespace Tessera {

namespace Chart {
struct ChartContext;
}

class Inspector {
public:
    // The graphics APIs the inspector can draw with; any other value gives no renderer backend.
    static constexpr int32_t GraphicsAPID3D12 = 0;
    static constexpr int32_t GraphicsAPIVulkan = 1;

    // What the Vulkan backend draws with: a render pass that matches the swap chain's images and
    // the pool of its one font descriptor set.
    struct VulkanObjects {
        kiln::VulkanDevice* device = nullptr;
        VkRenderPass renderPass = VK_NULL_HANDLE;
        VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
        VulkanObjects() = default;
        VulkanObjects(const VulkanObjects&) = delete;
        VulkanObjects& operator=(const VulkanObjects&) = delete;
        ~VulkanObjects();
    };

    // inspector.cpp: life, frames and input.
    // `sdlWindow` null means a native window SDL does not own: the Win32 backend is used then.
    // Without a device, swap chain or window (a headless test) the matching backend is absent.
    Inspector(kiln::RenderDevice* device, kiln::RenderSwapChain* swapChain, int32_t graphicsAPI, SDL_Window* sdlWindow);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Where ImGui keeps its window placement; the text outlives every inspector.
    void setIniPath(const std::filesystem::path& path);
    // Returns with the frame held; endFrame releases it. The UI is built in between.
    void newFrame();
    void endFrame();
    // Records the last finished frame into the present pass, whose target is already bound.
    void draw(kiln::RenderCommandList* commandList);
    // True when the input belongs to the UI and the game must not see it.
    bool handleWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    bool handleSdlEvent(const SDL_Event* event);

    // inspector_vulkan.cpp: the callbacks given to ImGui's Vulkan backend.
    static void checkVulkanResult(VkResult result);
    // `userData` points at the VkInstance of the device's render interface.
    static PFN_vkVoidFunction loadVulkanFunction(const char* name, void* userData);

    // Whether a renderer backend started; draw records nothing without one.
    bool hasRendererBackend() const { return rendererBackendStarted; }
    bool hasPlatformBackend() const { return platformBackend != PlatformBackend::None; }
    ImGuiContext* imguiContext() const { return context; }
    Chart::ChartContext* chartContext() const { return charts; }

    kiln::RenderDevice* device = nullptr;
    kiln::RenderSwapChain* swapChain = nullptr;
    int32_t graphicsAPI = -1;
    SDL_Window* sdlWindow = nullptr;
    std::unique_ptr<kiln::RenderDescriptorSet> fontDescriptorSet;
    std::unique_ptr<VulkanObjects> vulkanObjects;
    std::mutex frameMutex;

private:
    enum class PlatformBackend { None, SDL2, Win32 };

    // inspector_vulkan.cpp
    bool startVulkanBackend();
    void stopVulkanBackend();
    void recordVulkan(kiln::RenderCommandList* commandList);
    // Platform or renderer setup that failed: one line, and the inspector goes on without it.
    static void reportMissingBackend(const char* what);

    ImGuiContext* context = nullptr;
    Chart::ChartContext* charts = nullptr;
    PlatformBackend platformBackend = PlatformBackend::None;
    bool rendererBackendStarted = false;
    void* nativeWindow = nullptr;
    // The process-wide ImGui lock, held from newFrame to endFrame.
    std::unique_lock<std::mutex> frameImGuiLock;
};

} // namespace Tessera
