// The draw-call library editor: preparing a new preset from a draw call the debugger picked.
#include "presets/draw_call_presets.hpp"

#include <imgui.h>

namespace Tessera {

void DrawCallLibraryInspector::prepareFromKey(const DrawCallKey& key) {
    editedPreset.key = key;
    editedPreset.mask.otherModeL = 0xFFFFFFFFu;
    editedPreset.mask.otherModeH = 0xFFFFFFFFu;
    editedPreset.mask.geometryMode = 0xFFFFFFFFu;
    editedPreset.mask.attribute = 0xFFFFFFFFFFFFFFFFull;
    creationPending = true;
    // The request only reaches a running user interface; without one there is no window to show.
    if (ImGui::GetCurrentContext() != nullptr) {
        ImGui::SetWindowCollapsed(windowTitle, false);
        ImGui::SetWindowFocus(windowTitle);
    }
}

} // namespace Tessera
