// The "Debugger" tab: pause, view options, the pass that colours the frame's calls, statistics,
// the VI registers, warnings, the RSP lists and the tree of pairs, projections and calls; and the
// pick popup drawn in every inspector frame.
#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "common/workload.hpp"
#include "emulation/vi.hpp"
#include "inspector/debugger.hpp"
#include "inspector/input_rules.hpp"
#include "debugger_texts.hpp"

namespace Tessera {

using namespace DebuggerTexts;

namespace {

// Draws the debugger's controls and keeps its selection and view options within the current
// workload. drawPopup resolves the picked candidates into a selection and raises focusSelection,
// which stays set until draw has shown the tab once. draw reads the controls, clamps them,
// recolours the calls through updateHighlights, then adds up the statistics and draws the panels
// and the tree. The two paths share hoveredCall: the popup colours that call itself and
// updateHighlights leaves it alone. Stored indices can outlast the workload they came from, so
// they are checked against the live counts.
const char* projectionTypeName(uint32_t type) {
    switch (type) {
    case 1: return "Perspective";
    case 2: return "Orthographic";
    case 3: return "Rectangle";
    case 4: return "Triangle";
    default: return "Unknown";
    }
}

void drawVIPanel(const VI& vi) {
    if (!ImGui::CollapsingHeader("VI")) return;
    static const char* const TypeNames[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char* const AntiAliasNames[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    ImGui::Indent();
    ImGui::Text("Status:");
    ImGui::Indent();
    ImGui::Text("Type:");
    ImGui::SameLine();
    // A two-bit field ranges from 0 to 3, so it cannot run past the four names; the anti-aliasing
    // lookup below relies on the same match.
    ImGui::Text("%s", TypeNames[bits(vi.status, 0, 2)]);
    ImGui::Text("Gamma Dither Enable: %u", bits(vi.status, 2, 1));
    ImGui::Text("Gamma Correction Enable: %u", bits(vi.status, 3, 1));
    ImGui::Text("Divot Enable: %u", bits(vi.status, 4, 1));
    ImGui::Text("V Bus Clock Enable: %u", bits(vi.status, 5, 1));
    ImGui::Text("Serrate: %u", bits(vi.status, 6, 1));
    ImGui::Text("Test Mode: %u", bits(vi.status, 7, 1));
    ImGui::Text("Anti-Aliasing Mode:");
    ImGui::SameLine();
    ImGui::Text("%s", AntiAliasNames[bits(vi.status, 8, 2)]);
    ImGui::Text("Reserved: %u", bits(vi.status, 10, 1));
    ImGui::Text("Diagnostics: %u", bits(vi.status, 11, 1));
    ImGui::Text("Pixel Advance: %u", bits(vi.status, 12, 4));
    ImGui::Text("Dither Filter: %u", bits(vi.status, 16, 1));
    ImGui::Unindent();
    ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
    ImGui::Text("Width: %u", vi.width);
    ImGui::Text("Intr: %u", vi.interruptLine);
    ImGui::Text("V Current Line: %u", vi.currentLine);
    // Leaves the indent open: each call needs its own Unindent after the group's lines, or the
    // rest of the panel drifts to the right.
    auto group = [](const char* title) {
        ImGui::Text("%s", title);
        ImGui::Indent();
    };
    group("Burst:");
    ImGui::Text("H Sync Width: %u", bits(vi.burst, 0, 8));
    ImGui::Text("Color Width: %u", bits(vi.burst, 8, 8));
    ImGui::Text("V Sync Width: %u", bits(vi.burst, 16, 4));
    ImGui::Text("Color Start: %u", bits(vi.burst, 20, 10));
    ImGui::Unindent();
    ImGui::Text("V Sync: %u", vi.verticalSync);
    group("H Sync:");
    ImGui::Text("H Sync: %u", bits(vi.horizontalSync, 0, 12));
    ImGui::Text("Leap: %u", bits(vi.horizontalSync, 16, 5));
    ImGui::Unindent();
    group("Leap:");
    ImGui::Text("Leap A: %u", bits(vi.leap, 16, 12));
    ImGui::Text("Leap B: %u", bits(vi.leap, 0, 12));
    ImGui::Unindent();
    group("H Region:");
    ImGui::Text("H Start: %u", bits(vi.horizontalVideo, 16, 10));
    ImGui::Text("H End: %u", bits(vi.horizontalVideo, 0, 10));
    ImGui::Unindent();
    group("V Region:");
    ImGui::Text("V Start: %u", bits(vi.verticalVideo, 16, 10));
    ImGui::Text("V End: %u", bits(vi.verticalVideo, 0, 10));
    ImGui::Unindent();
    // The v-burst register holds the colour burst's start and end half-lines.
    group("V Burst:");
    ImGui::Text("V Burst Start: %u", bits(vi.verticalBurst, 16, 10));
    ImGui::Text("V Burst End: %u", bits(vi.verticalBurst, 0, 10));
    ImGui::Unindent();
    group("X Transform:");
    // The low 12 bits hold the step and the high half the offset, both in units of 1/1024. A step
    // of 512 prints a scale of 2.0, and an offset of 512 prints 0.5.
    ImGui::Text("X Scale: %f", 1024.0f / float(bits(vi.xScale, 0, 12)));
    ImGui::Text("X Offset: %f", float(bits(vi.xScale, 16, 12)) / 1024.0f);
    ImGui::Unindent();
    group("Y Transform:");
    ImGui::Text("Y Scale: %f", 1024.0f / float(bits(vi.yScale, 0, 12)));
    ImGui::Text("Y Offset: %f", float(bits(vi.yScale, 16, 12)) / 1024.0f);
    ImGui::Unindent();
    ImGui::Unindent();
}


} // namespace

std::string DebuggerInspector::framebufferPairLabel(uint32_t index) { return "Framebuffers #" + std::to_string(index); }

// Indexes the workload without checks, so callers must have compared both indices with the live
// counts first, as drawPopup does.
std::string DebuggerInspector::projectionLabel(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    const Projection& projection = workload.fbPairs[pairIndex].projections[projectionIndex];
    return std::string(projectionTypeName(projection.type)) + " #" + std::to_string(projectionIndex);
}

// Returns focusSelection rather than whether the popup is open, so the result stays true on later
// frames until draw clears the flag. A closed popup drops its candidates.
bool DebuggerInspector::drawPopup(Workload& workload) {
    hoveredCall.reset();
    if (!ImGui::BeginPopup(PopupName)) {
        popupCandidates.clear();
        return focusSelection;
    }
    for (const CallIndices& entry : popupCandidates) {
        // Candidates are plain indices, and the workload may have shrunk since the pick. Each
        // level is checked before the next is indexed, and stale entries are skipped.
        if (entry.framebufferPair >= livePairs(workload)) continue;
        FramebufferPair& pair = workload.fbPairs[entry.framebufferPair];
        if (entry.projection >= liveProjections(pair)) continue;
        Projection& projection = pair.projections[entry.projection];
        if (entry.call >= liveCalls(projection)) continue;
        const std::string label = framebufferPairLabel(entry.framebufferPair) + " - " +
                                  projectionLabel(workload, entry.framebufferPair, entry.projection) + " - Call #" +
                                  std::to_string(entry.call);
        const bool clicked = ImGui::Selectable(label.c_str());
        if (ImGui::IsItemHovered()) {
            projection.drawCalls[entry.call].highlightColor = DebuggerColors::hovered();
            hoveredCall = entry;
        }
        if (clicked) {
            selectedFramebufferPair = entry.framebufferPair;
            selectedProjection = entry.projection;
            selectedCall = entry.call;
            // The load and tile indices refer to the previously selected call, so they are reset
            // to -1 along with the change.
            selectedLoadIndex = -1;
            selectedTileIndex = -1;
            focusSelection = true;
            ImGui::CloseCurrentPopup();
            // Leaves the loop but not the function: EndPopup must still run, because BeginPopup
            // returned true.
            break;
        }
    }
    ImGui::EndPopup();
    return focusSelection;
}

// Brings the options back into range when the workload shrinks or a slider receives a typed value
// beyond its ends. With no pairs lastPair is -1, so the framebuffer choice becomes -1, meaning
// none.
void DebuggerInspector::clampViewOptions(const Workload& workload) {
    const int32_t lastPair = int32_t(livePairs(workload)) - 1;
    viewFramebufferIndex = std::clamp(viewFramebufferIndex, -1, std::max(lastPair, -1));
    viewDrawCall = std::clamp(viewDrawCall, -1, int32_t(workload.drawCallCount));
    interpolationWeight = std::clamp(interpolationWeight, 0.0f, 1.0f);
}

// Rewrites the colour of the live calls on each run, so switching a view off also removes its
// colours: 0 means no highlight. The native sampler view wins when both views are on.
void DebuggerInspector::updateHighlights(Workload& workload) {
    const DrawData& data = workload.drawData;
    for (uint32_t p = 0; p < livePairs(workload); p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        // With the index at -1 no pair matches, and the address keeps its previous value.
        if (int32_t(p) == viewFramebufferIndex) viewFramebufferAddress = viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        for (uint32_t j = 0; j < liveProjections(pair); j++) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < liveCalls(projection); k++) {
                if (hoveredCall && *hoveredCall == CallIndices{p, j, k}) continue;
                DrawCall& call = projection.drawCalls[k];
                uint32_t color = 0;
                if (viewNativeSamplers) {
                    if (call.tileCount == 0) {
                        color = DebuggerColors::noTiles();
                    } else {
                        uint32_t native = 0;
                        for (uint32_t t = 0; t < call.tileCount; t++) {
                            // The sum is made in 64 bits so that a large tileStart cannot wrap
                            // round and pass the bounds check: 0xFFFFFFFF + 1 stays 0x100000000
                            // instead of becoming 0.
                            const uint64_t index = uint64_t(call.tileStart) + t;
                            if (index < data.rdpTiles.size() && data.rdpTiles[index].nativeSampler != 0) native++;
                        }
                        // With three tiles, three native ones give the all-native colour, one or
                        // two the mixed colour, and zero the none-native colour. Tiles outside the
                        // table count as not native.
                        color = native == call.tileCount ? DebuggerColors::allNative()
                                : native > 0             ? DebuggerColors::someNative()
                                                         : DebuggerColors::noneNative();
                    }
                } else if (viewTransformGroups && projection.usesViewport()) {
                    // Two lookups lead to the id: the call's first world matrix gives a group
                    // index, and that index gives the group. If either is out of range the call
                    // stays uncoloured. Id 0xFFFFFFFF is coloured by matrix index, since the id
                    // would not tell such matrices apart.
                    const uint32_t m = call.worldTransformStart;
                    if (m < data.worldTransformGroups.size() && data.worldTransformGroups[m] < data.transformGroups.size()) {
                        const uint32_t id = data.transformGroups[data.worldTransformGroups[m]].id;
                        color = id == 0 ? DebuggerColors::groupZero()
                                : id == 0xFFFFFFFFu ? DebuggerColors::ungroupedMatrix(m)
                                                    : DebuggerColors::group(id);
                    }
                }
                call.highlightColor = color;
            }
        }
    }
}

void DebuggerInspector::draw(const VI& vi, Workload& workload, const FramebufferManager* framebufferManager, TextureCache* textureCache,
                             DrawCallKey& key, bool& createRequested) {
    // Cleared first so that a request from an earlier frame is not seen again.
    createRequested = false;
    ImGui::BeginChild("##debugger");
    // The button is drawn on the left of the ||, so it appears whatever the key does, and a click
    // and a key press in the same frame toggle the pause only once.
    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(InputRules::pauseKeyIndex(), true)) {
        paused = !paused;
    }

    const int32_t pairCount = int32_t(livePairs(workload));
    ImGui::SliderInt("View Framebuffer", &viewFramebufferIndex, -1, pairCount - 1, "%d");
    ImGui::SameLine();
    ImGui::BeginDisabled(viewFramebufferIndex < 0);
    ImGui::Checkbox("View Depth Buffer", &viewDepthBuffer);
    ImGui::EndDisabled();
    ImGui::SliderInt("View Draw Call", &viewDrawCall, -1, int32_t(workload.drawCallCount), "%d");
    ImGui::SliderFloat("Interpolation Weight", &interpolationWeight, 0.0f, 1.0f, "%.3f");
    // Must come after the sliders, which may have written new values, and before updateHighlights,
    // which compares pairs with viewFramebufferIndex.
    clampViewOptions(workload);
    ImGui::Checkbox("View Transform Groups", &viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::Separator();

    updateHighlights(workload);
    uint32_t callTotal = 0, triangleTotal = 0, synchronizations = 0;
    for (uint32_t p = 0; p < uint32_t(pairCount); p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        // The last pair counts even without its flag: three pairs with only the first flagged give
        // 2 synchronizations.
        if (pair.syncRequired != 0 || p + 1 == uint32_t(pairCount)) synchronizations++;
        for (uint32_t j = 0; j < liveProjections(pair); j++) {
            const Projection& projection = pair.projections[j];
            callTotal += projection.drawCallCount;
            for (uint32_t k = 0; k < liveCalls(projection); k++) triangleTotal += projection.drawCalls[k].triangleCount;
        }
    }
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", callTotal);
    ImGui::Text("Triangles: %u", triangleTotal);
    ImGui::Text("Framebuffer Pairs: %u", uint32_t(pairCount));
    ImGui::Text("RDRAM Synchronizations: %u", synchronizations);
    ImGui::Separator();

    // Checkbox writes camera.enabled directly, so the old value is saved first. The camera is
    // taken from a perspective projection (type 1) only on the change from off to on; later frames
    // keep what the user's drags made of it.
    const bool wasEnabled = camera.enabled;
    if (ImGui::Checkbox("Free Camera Enabled", &camera.enabled) && camera.enabled && !wasEnabled) {
        for (uint32_t p = 0; p < uint32_t(pairCount); p++) {
            const FramebufferPair& pair = workload.fbPairs[p];
            for (uint32_t j = 0; j < liveProjections(pair); j++) {
                if (pair.projections[j].type == 1) {
                    setCameraFromProjection(workload, p, j);
                    break;
                }
            }
        }
    }

    drawVIPanel(vi);
    drawWarnings(workload);
    drawS2DCommands(workload, textureCache);
    drawLists(workload);
    ImGui::Separator();
    drawTree(workload, framebufferManager, textureCache, key, createRequested);
    // EndChild is needed whatever BeginChild returned.
    ImGui::EndChild();
    // Cleared last, after the tree has had its chance to use it and drawPopup has reported it to
    // its caller.
    focusSelection = false;
}

} // namespace Tessera
