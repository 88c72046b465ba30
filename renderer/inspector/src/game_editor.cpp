// One frame of the "Game editor" window: the inspector frame under the present queue's mutex,
// the free camera, picking and the pick popup, the four tabs, and the configuration hand-overs
// once that mutex is released.
#include <imgui.h>

#include <cmath>

#include "common/workload.hpp"
#include "emulation/vi.hpp"
#include "inspector/game_editor.hpp"
#include "inspector/inspector.hpp"
#include "presets/draw_call_presets.hpp"

namespace Tessera {

// Runs one editor frame and passes on what the user changed. inspect draws through drawWindow,
// whose widgets write straight into the configurations that Frame points to, while Changes records
// which hand-overs are due. handOver then turns those flags, and a sample count taken before
// drawing, into calls on the host. The two tables here are indexed by the same timer number as
// Frame's timers, so their entries must keep the same order.
const char* const GameEditorTimers::Names[Count] = {
    "Present",         "Renderer (CPU)",      "Renderer (GPU)", "Matching", "Workload", "Display List (API)", "Display List (CPU)",
    "Update Screen (API)", "Update Screen (VI Changed)", "Update Screen (CPU)",
};

// Each string is a format for two doubles, the average in milliseconds and the rate, so 20 ms
// prints as 50.0 FPS.
const char* const GameEditorTimers::AverageFormats[Count] = {
    "Average Present (OS): %fms (%.1f FPS)\n",
    "Average Renderer (CPU): %fms (%.1f FPS)\n",
    "Average Renderer (GPU): %fms (%.1f FPS)\n",
    "Average Matching (CPU): %fms (%.1f FPS)\n",
    "Average Workload: %fms (%.1f FPS)\n",
    "Average Display List (API): %fms (%.1f FPS)\n",
    "Average Display List (CPU): %fms (%.1f FPS)\n",
    "Average Update Screen (API): %fms (%.1f FPS)\n",
    "Average Update Screen (VI Changed): %fms (%.1f FPS)\n",
    "Average Update Screen (CPU): %fms (%.1f FPS)\n",
};

// 3 lies outside the combo's indices 0 to 2 and means that no format has been remembered yet. The
// returned reference lets the configuration tab store into the static.
int32_t& GameEditor::rememberedColorFormat() {
    static int32_t format = 3;
    return format;
}

// Measures the mouse from the viewport's centre in half-sizes, then scales that to the VI's half
// resolution. With both scales 1, a viewport at x 160 that is 960 wide and a VI 320 wide, mouse x
// 880 gives (880 - 640) / 480 = 0.5, then 0.5 * 160 + 160 = 240. Nothing is clamped, so a position
// beside the viewport gives a point outside the VI.
void GameEditor::pickingPoint(const Frame& frame, const float mouse[2], float point[2]) {
    float scale[2] = {1.0f, 1.0f};
    bool useVIResolution = false;
    frame.host->presentationScale(scale, useVIResolution);
    // Raised to at least 1 while still signed, since a negative value cast to uint32_t would
    // become a huge factor.
    const uint32_t downsample = uint32_t(std::max(frame.userConfig->downsampleMultiplier, 1));
    const VIOutput output = VI::outputViewport(*frame.swapChain, *frame.vi, scale, downsample, useVIResolution);
    const VIResolution resolution = frame.vi->resolution();
    const float hx = float(resolution.width) / 2.0f;
    const float hy = float(resolution.height) / 2.0f;
    const kiln::RenderViewport& v = output.viewport;
    const float nx = (mouse[0] - (v.x + v.width / 2.0f)) / (v.width / 2.0f) * (scale[0] / scale[1]);
    const float ny = (mouse[1] - (v.y + v.height / 2.0f)) / (v.height / 2.0f);
    point[0] = nx * hx + hx;
    point[1] = ny * hy + hy;
}

void GameEditor::inspect(const Frame& frame) {
    Changes changes;
    // Taken before the widgets run, because the antialiasing list writes to this same
    // configuration.
    const uint32_t sampleCount = frame.userConfig->msaaSampleCount();
    {
        std::lock_guard<std::recursive_mutex> presentLock(frame.host->presentMutex());
        Inspector* inspector = frame.host->inspector();
        if (inspector == nullptr) return;
        inspector->newFrame();
        changes = drawWindow(frame);
        inspector->endFrame();
    }
    handOver(frame, changes, sampleCount);
}

GameEditor::Changes GameEditor::drawWindow(const Frame& frame) {
    Changes changes;
    Workload& workload = *frame.workload;
    DebuggerInspector& debugger = *frame.debugger;
    if (frame.host->takeInspectorOpened()) debugger.camera.enabled = false;
    const ImGuiIO& io = ImGui::GetIO();
    if (debugger.camera.enabled) {
        // Without a pointer over the window ImGui reports no position (-FLT_MAX, past any
        // integer): the last one stands, so that nothing moves and the next drag starts there.
        const bool pointer = ImGui::IsMousePosValid();
        const int32_t mouse[2] = {pointer ? int32_t(io.MousePos.x) : frame.lastMousePosition[0],
                                  pointer ? int32_t(io.MousePos.y) : frame.lastMousePosition[1]};
        const int32_t display[2] = {int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)};
        debugger.camera.update(frame.lastMousePosition, mouse, display);
    }
    // A click that ImGui wants for its own windows is not a pick, and pickingPoint dereferences
    // the swap chain.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && !io.WantCaptureMouse && frame.swapChain != nullptr) {
        const float mouse[2] = {io.MousePos.x, io.MousePos.y};
        float point[2];
        pickingPoint(frame, mouse, point);
        // A VI whose output has no size yet gives no point to pick at.
        if (std::isfinite(point[0]) && std::isfinite(point[1])) debugger.pickDrawCalls(workload, point);
    }
    // Runs whether or not there was a click; its result selects the Debugger tab in this same
    // frame.
    const bool selectDebugger = debugger.drawPopup(workload);
    if (ImGui::Begin("Game editor")) drawTabs(frame, changes, selectDebugger);
    // ImGui requires End even when Begin returns false, unlike the tab calls below, which are
    // closed only after returning true.
    ImGui::End();
    return changes;
}

void GameEditor::drawTabs(const Frame& frame, Changes& changes, bool selectDebugger) {
    if (!ImGui::BeginTabBar("##tabs")) return;
    if (ImGui::BeginTabItem("Configuration")) {
        drawConfigurationTab(frame, changes);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Textures")) {
        drawTexturesTab(frame);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
        DrawCallKey key;
        bool createRequested = false;
        frame.debugger->draw(*frame.vi, *frame.workload, frame.framebufferManager, frame.textureCache, key, createRequested);
        if (createRequested && frame.drawCallLibraryInspector != nullptr) frame.drawCallLibraryInspector->prepareFromKey(key);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Render")) {
        drawRenderTab(frame);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

void GameEditor::handOver(const Frame& frame, const Changes& changes, uint32_t sampleCountBefore) {
    if (frame.userConfig->msaaSampleCount() != sampleCountBefore) frame.host->updateMultisampling();
    // Resolution and aspect ratio edits raise discard alone, so either flag must lead here.
    if (changes.user || changes.discard) {
        if (frame.userConfigChanged != nullptr) *frame.userConfigChanged = true;
        frame.userConfig->validate();
        frame.host->handOverUserConfig(*frame.userConfig, changes.discard);
    }
    if (changes.enhancement) frame.host->handOverEnhancementConfig(*frame.enhancementConfig);
    if (changes.emulator) frame.host->handOverEmulatorConfig(*frame.emulatorConfig);
}

} // namespace Tessera
