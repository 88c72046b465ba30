// The inspector's life, its UI frames and the input it takes from the window.
#include "inspector/inspector.hpp"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hooks/imgui_lock.hpp"
#include "inspector/input_rules.hpp"
#include "inspector/line_chart.hpp"
#include "inspector_backends.hpp"
#include "kiln/render_interface.hpp"
#include "presets/debug_draw.hpp"

namespace Tessera {

namespace {

// ImGui keeps only a pointer to the settings path, so the text lives as long as the process.
std::string& iniPathText() {
    // The one string serves all inspectors in the process. Assigning to it can move its buffer, so
    // IniFilename has to be pointed at c_str() again after each change.
    static std::string text;
    return text;
}

} // namespace

// Builds in dependency order: the ImGui and chart contexts, then the platform backend, then the
// renderer backend. A backend that fails to start is reported and left out, and the inspector goes
// on without it; only a library mismatch ends the process.
Inspector::Inspector(kiln::RenderDevice* device, kiln::RenderSwapChain* swapChain, int32_t graphicsAPI, SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    std::lock_guard<std::mutex> imguiLock(GetImGuiMutex());
    // The macro compares struct sizes as well as the version text. It comes before the first
    // context, since a mismatch would have both sides read the same memory differently.
    if (!IMGUI_CHECKVERSION()) {
        std::fprintf(stderr, "The ImGui library (%s) does not match the inspector's headers (%s).\n", ImGui::GetVersion(), IMGUI_VERSION);
        std::abort();
    }
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    // No layout file until the application names one: ImGui's own default would be written
    // into whatever folder the program runs in.
    ImGui::GetIO().IniFilename = nullptr;
    charts = Chart::CreateContext();
    Chart::SetCurrentContext(charts);
    ImGui::StyleColorsDark();

    // A given SDL window takes precedence, and the swap chain's native window is used only without
    // one. The choice also decides which of handleSdlEvent and handleWindowMessage accepts input.
    if (sdlWindow != nullptr) {
        const bool started = graphicsAPI == GraphicsAPIVulkan ? ImGui_ImplSDL2_InitForVulkan(sdlWindow) : ImGui_ImplSDL2_InitForD3D(sdlWindow);
        if (started) {
            platformBackend = PlatformBackend::SDL2;
            // ImGui's key indices come from the platform backend: SDL counts by scancode, Win32 by
            // virtual key. The index is therefore set only once the matching backend has started.
            InputRules::pauseKeyIndex() = InputRules::SdlScancodeF4;
        }
        else reportMissingBackend("SDL2 platform backend");
    } else if (swapChain != nullptr) {
        nativeWindow = swapChain->getWindow().nativeHandle;
        if (InspectorBackends::startWin32(nativeWindow)) {
            platformBackend = PlatformBackend::Win32;
            InputRules::pauseKeyIndex() = InputRules::Win32VirtualKeyF4;
        }
        else reportMissingBackend("Win32 platform backend");
    }

    if (device != nullptr && swapChain != nullptr) {
        if (graphicsAPI == GraphicsAPIVulkan) {
            // startVulkanBackend prints its own reason on failure, so unlike the Direct3D branch
            // nothing is reported here.
            rendererBackendStarted = startVulkanBackend();
        } else if (graphicsAPI == GraphicsAPID3D12) {
            rendererBackendStarted = InspectorBackends::startD3D12(*this);
            if (!rendererBackendStarted) reportMissingBackend("Direct3D 12 renderer backend");
        }
    }
    if (!rendererBackendStarted) {
        // Frames are still built without a renderer backend; only the font atlas must exist.
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels is what builds the atlas. The results go unused and ImGui keeps
        // owning the memory.
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
}

// Tears down in reverse: renderer backend, platform backend, charts, ImGui. It takes the ImGui
// mutex, so it must not run on a thread that is between newFrame and endFrame.
Inspector::~Inspector() {
    {
        std::lock_guard<std::mutex> imguiLock(GetImGuiMutex());
        ImGui::SetCurrentContext(context);
        Chart::SetCurrentContext(charts);
        if (rendererBackendStarted) {
            if (graphicsAPI == GraphicsAPIVulkan) stopVulkanBackend();
            else InspectorBackends::stopD3D12();
            rendererBackendStarted = false;
        }
        if (platformBackend == PlatformBackend::SDL2) ImGui_ImplSDL2_Shutdown();
        else if (platformBackend == PlatformBackend::Win32) InspectorBackends::stopWin32();
        platformBackend = PlatformBackend::None;
        Chart::DestroyContext(charts);
        charts = nullptr;
        ImGui::DestroyContext(context);
        context = nullptr;
    }
    vulkanObjects.reset();
    // Released only after the renderer backend has stopped, since the Direct3D 12 backend is
    // started with this set.
    fontDescriptorSet.reset();
}

void Inspector::setIniPath(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> imguiLock(GetImGuiMutex());
    ImGui::SetCurrentContext(context);
    const std::u8string text = path.u8string();
    // u8string yields char8_t, so the bytes are copied over one by one into a plain string, which
    // stays UTF-8 as ImGui expects of file names.
    iniPathText().assign(text.begin(), text.end());
    ImGui::GetIO().IniFilename = iniPathText().c_str();
}

// Leaves both mutexes locked until endFrame, which must follow on the same thread. Between the
// two, that thread must not call draw, setIniPath or the input handlers, as they lock the same
// non-recursive ImGui mutex.
void Inspector::newFrame() {
    frameMutex.lock();
    frameImGuiLock = std::unique_lock<std::mutex>(GetImGuiMutex());
    ImGui::SetCurrentContext(context);
    Chart::SetCurrentContext(charts);
    // The backends go before ImGui::NewFrame, which reads the display size and elapsed time that
    // the platform backend supplies.
    if (platformBackend == PlatformBackend::SDL2) ImGui_ImplSDL2_NewFrame();
    else if (platformBackend == PlatformBackend::Win32) InspectorBackends::win32NewFrame();
    if (rendererBackendStarted) {
        if (graphicsAPI == GraphicsAPIVulkan) ImGui_ImplVulkan_NewFrame();
        else InspectorBackends::d3d12NewFrame();
    }
    ImGui::NewFrame();
    DebugDrawContext::current->beginFrame();
}

void Inspector::endFrame() {
    ImGui::Render();
    DebugDrawContext::current->endFrame();
    frameImGuiLock.unlock();
    frameMutex.unlock();
}

// Records the last finished frame. Holding frameMutex keeps newFrame from invalidating the draw
// data meanwhile, and the locks are taken in newFrame's order so that the two cannot deadlock.
// Before the first finished frame the draw data is null and nothing is recorded.
void Inspector::draw(kiln::RenderCommandList* commandList) {
    std::lock_guard<std::mutex> frame(frameMutex);
    std::lock_guard<std::mutex> imguiLock(GetImGuiMutex());
    ImGui::SetCurrentContext(context);
    ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData == nullptr || !rendererBackendStarted || commandList == nullptr) return;
    if (graphicsAPI == GraphicsAPIVulkan) recordVulkan(commandList);
    else InspectorBackends::d3d12Record(*this, commandList, drawData);
}

bool Inspector::handleWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (platformBackend != PlatformBackend::Win32) return false;
    std::lock_guard<std::mutex> imguiLock(GetImGuiMutex());
    ImGui::SetCurrentContext(context);
    return InspectorBackends::win32Message(nativeWindow, message, wParam, lParam) != 0;
}

bool Inspector::handleSdlEvent(const SDL_Event* event) {
    if (platformBackend != PlatformBackend::SDL2 || event == nullptr) return false;
    std::lock_guard<std::mutex> imguiLock(GetImGuiMutex());
    ImGui::SetCurrentContext(context);
    // ImGui sees the event first, even if the application gets it too; the capture flags then help
    // decide whether it is consumed.
    const bool processed = ImGui_ImplSDL2_ProcessEvent(event);
    const ImGuiIO& io = ImGui::GetIO();
    return InputRules::consumesSdlEvent(event->type, processed, io.WantCaptureMouse, io.WantCaptureKeyboard);
}

void Inspector::reportMissingBackend(const char* what) {
    std::fprintf(stderr, "The inspector runs without its %s.\n", what);
}

} // namespace Tessera
