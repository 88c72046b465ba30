// What the application and the present thread ask of the developer inspector: its layout file,
// the input it may consume and its drawing over each presented frame. In developer mode F1
// makes the ImGui inspector (developer_inspector.hpp); tests may inject the counting stand-in
// below instead.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

union SDL_Event;
struct SDL_Window;

namespace kiln {
class RenderCommandList;
class RenderDevice;
class RenderSwapChain;
} // namespace kiln

namespace Tessera {

class Inspector;

class InspectorInterface {
public:
    virtual ~InspectorInterface() = default;
    virtual void setIniPath(const std::filesystem::path& path) = 0;
    // True when the inspector consumed the input.
    virtual bool handleWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    virtual bool handleSdlEvent(const SDL_Event* event) = 0;
    // Records the inspector into the present's open command list.
    virtual void draw(kiln::RenderCommandList* list) = 0;
    // The ImGui inspector the game editor draws into; null for one that has no UI.
    virtual Inspector* userInterface() { return nullptr; }
};

// What an inspector is made from.
struct InspectorSetup {
    kiln::RenderDevice* device = nullptr;
    kiln::RenderSwapChain* swapChain = nullptr;
    uint32_t graphicsAPI = 0;
    SDL_Window* sdlWindow = nullptr;
};
using InspectorFactory = std::function<std::unique_ptr<InspectorInterface>(const InspectorSetup&)>;

// The stand-in: consumes nothing, draws nothing, counts every call.
class CountingInspector : public InspectorInterface {
public:
    void setIniPath(const std::filesystem::path& path) override {
        iniPath = path;
        iniPathCalls++;
    }
    bool handleWindowMessage(uint32_t, uint64_t, int64_t) override {
        windowMessages++;
        return false;
    }
    bool handleSdlEvent(const SDL_Event*) override {
        sdlEvents++;
        return false;
    }
    void draw(kiln::RenderCommandList*) override { draws++; }

    std::filesystem::path iniPath;
    std::atomic<int> iniPathCalls{0};
    std::atomic<int> windowMessages{0};
    std::atomic<int> sdlEvents{0};
    std::atomic<int> draws{0};
};

} // namespace Tessera
