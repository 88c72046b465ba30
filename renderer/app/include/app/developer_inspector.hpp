// The application's inspector in developer mode: the ImGui inspector behind the interface the
// application and the present thread use. Its UI frames are built by the game editor on the
// display-list thread; this side only forwards the layout file, input and drawing.
#pragma once
#include "app/inspector.hpp"
#include "inspector/inspector.hpp"

namespace Tessera {

class DeveloperInspector : public InspectorInterface {
public:
    explicit DeveloperInspector(const InspectorSetup& setup);

    void setIniPath(const std::filesystem::path& path) override { inspector.setIniPath(path); }
    bool handleWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) override {
        return inspector.handleWindowMessage(message, wParam, lParam);
    }
    bool handleSdlEvent(const SDL_Event* event) override { return inspector.handleSdlEvent(event); }
    void draw(kiln::RenderCommandList* list) override { inspector.draw(list); }
    Inspector* userInterface() override { return &inspector; }

private:
    Inspector inspector;
};

// The application's default factory.
std::unique_ptr<InspectorInterface> makeDeveloperInspector(const InspectorSetup& setup);

} // namespace Tessera
