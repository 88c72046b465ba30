// The detail view of one draw call in the debugger's tree.
#include <imgui.h>

#include "common/workload.hpp"
#include "debugger_texts.hpp"
#include "emulation/draw_call_keys.hpp"
#include "inspector/debugger.hpp"

namespace Tessera {

using namespace DebuggerTexts;

void DebuggerInspector::drawCallPanel(Workload& workload, uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex,
                                      const FramebufferManager* framebufferManager, TextureCache* textureCache, DrawCallKey& key,
                                      bool& createRequested) {
    const DrawCall& call = workload.fbPairs[pairIndex].projections[projectionIndex].drawCalls[callIndex];
    if (ImGui::Button("Create draw call mod")) {
        key = drawCallKey(call, workload.drawData.drawTiles);
        createRequested = true;
    }
    ImGui::Separator();
    ImGui::Text("Triangle count: %u", call.triangleCount);
}

} // namespace Tessera
