// The "Debugger" tab's lower parts: warnings that select what they name, the S2D commands, the
// RSP lists, and the tree of framebuffer pairs, projections and draw calls with its hover
// colours and forced opening along the selected path.
#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "common/workload.hpp"
#include "debugger_texts.hpp"
#include "inspector/debugger.hpp"

namespace Tessera {

using namespace DebuggerTexts;

namespace {

// The colour is stored in the calls themselves, so the workload has to be mutable wherever
// hovering is handled.
void colorAllCalls(FramebufferPair& pair, uint32_t color) {
    for (uint32_t j = 0; j < liveProjections(pair); j++) {
        Projection& projection = pair.projections[j];
        for (uint32_t k = 0; k < liveCalls(projection); k++) projection.drawCalls[k].highlightColor = color;
    }
}


// Draws one collapsible list. `suffix` serves both as visible text and as ID, which keeps a pair's
// "(Start)" and "(End)" lists apart. An empty list returns before the ID is pushed, so the stack
// stays balanced.
void drawFramebufferOperations(const std::vector<FramebufferOperation>& source, const char* suffix) {
    if (source.empty()) return;
    // The loop works on a copy, so its size and references hold for the whole drawing whatever
    // happens to the source list.
    const std::vector<FramebufferOperation> operations = source;
    ImGui::PushID(suffix);
    char label[64];
    std::snprintf(label, sizeof(label), "Framebuffer Operations%s", suffix);
    if (ImGui::TreeNode(label)) {
        char a[32], b[32];
        for (size_t i = 0; i < operations.size(); i++) {
            const FramebufferOperation& operation = operations[i];
            ImGui::PushID(int(i));
            const std::string node = "Operation #" + std::to_string(i);
            if (ImGui::TreeNode(node.c_str())) {
                // `type` decides which of the three payload members is read; an unknown type reads
                // none of them.
                switch (operation.type) {
                case FramebufferOperation::WriteChanges:
                    ImGui::Text("WriteChanges");
                    ImGui::Text("Address: 0x%08X", operation.writeChanges.address);
                    ImGui::Text("Tile ID: %" PRIu64, operation.writeChanges.temporaryTextureId);
                    break;
                case FramebufferOperation::CreateTileCopy: {
                    const auto& copy = operation.createTileCopy;
                    ImGui::Text("CreateTileCopy");
                    ImGui::Text("Address (Operation): 0x%08X", copy.address);
                    ImGui::Text("Tile ID: %" PRIu64, copy.id);
                    ImGui::Text("Address (Tile): 0x%08X", copy.tile.address);
                    ImGui::Text("Left: %u", copy.tile.left);
                    ImGui::Text("Top: %u", copy.tile.top);
                    ImGui::Text("Right: %u", copy.tile.right);
                    ImGui::Text("Bottom: %u", copy.tile.bottom);
                    nameLine("Pixel Size:", sizeName(copy.tile.siz, a, sizeof(a)));
                    nameLine("Pixel Format:", formatName(copy.tile.fmt, b, sizeof(b)));
                    break;
                }
                case FramebufferOperation::ReinterpretTile: {
                    const auto& r = operation.reinterpretTile;
                    ImGui::Text("ReinterpretTile");
                    ImGui::Text("Source Tile ID: %" PRIu64, r.sourceId);
                    nameLine("Source Pixel Size:", sizeName(r.sourceSiz, a, sizeof(a)));
                    nameLine("Source Pixel Format:", formatName(r.sourceFmt, b, sizeof(b)));
                    ImGui::Text("Destination Tile ID: %" PRIu64, r.destinationId);
                    // Buffer `a` can be used again because the source line above has already been
                    // formatted by ImGui.
                    nameLine("Destination Pixel Size:", sizeName(r.destinationSiz, a, sizeof(a)));
                    nameLine("Destination Pixel Format:", formatName(r.destinationFmt, b, sizeof(b)));
                    ImGui::Text("UL Scale S: %d", int(r.ulScaleS));
                    ImGui::Text("UL Scale T: %d", int(r.ulScaleT));
                    ImGui::Text("Texel Shift: %u %u", r.texelShift[0], r.texelShift[1]);
                    ImGui::Text("Texel Mask: 0x%X 0x%X", r.texelMask[0], r.texelMask[1]);
                    ImGui::Text("TLUT Hash: 0x%016" PRIx64, r.tlutHash);
                    break;
                }
                default: ImGui::Text("Unknown"); break;
                }
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
        // TreePop belongs only to an opened node, whereas the PopID below runs for open and closed
        // nodes alike.
        ImGui::TreePop();
    }
    ImGui::PopID();
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t roundHalfAway(float value) { return int32_t(std::lround(value)); }

} // namespace

// Clicking a warning only stores a selection and sets `focusSelection`. `drawTree` and
// `drawCallPanel` read these to open the path to the selected item and scroll to it.
void DebuggerInspector::drawWarnings(Workload& workload) {
    if (workload.tileWarnings.empty() || !ImGui::CollapsingHeader("Warnings")) return;
    ImGui::Indent();
    for (size_t w = 0; w < workload.tileWarnings.size(); w++) {
        const WorkloadWarning& warning = workload.tileWarnings[w];
        // The ID comes from the position, so two warnings with the same message remain separate
        // items.
        ImGui::PushID(int(w));
        if (ImGui::Selectable(warning.message.c_str())) {
            // These two kinds carry an index into a workload-wide list, not a call, so the owning
            // call has to be searched for.
            if (warning.kind == WorkloadWarning::LoadOperation || warning.kind == WorkloadWarning::TextureTile) {
                const bool load = warning.kind == WorkloadWarning::LoadOperation;
                const uint32_t index = warning.indices[0];
                // The search does not stop at a match: if several calls cover the index, the last
                // of them stays selected. If no call covers it, the selection does not change.
                for (uint32_t p = 0; p < livePairs(workload); p++) {
                    const FramebufferPair& pair = workload.fbPairs[p];
                    for (uint32_t j = 0; j < liveProjections(pair); j++) {
                        const Projection& projection = pair.projections[j];
                        for (uint32_t k = 0; k < liveCalls(projection); k++) {
                            const DrawCall& call = projection.drawCalls[k];
                            const uint64_t first = load ? call.loadStart : call.tileStart;
                            const uint64_t count = load ? call.loadCount : call.tileCount;
                            // The range is half open: start 4 with count 3 covers 4, 5 and 6, and
                            // a count of 0 covers nothing. The 64-bit variables keep the sum from
                            // wrapping.
                            if (index < first || index >= first + count) continue;
                            (load ? selectedLoadIndex : selectedTileIndex) = int32_t(index);
                            selectedFramebufferPair = p;
                            selectedProjection = j;
                            selectedCall = k;
                            focusSelection = true;
                        }
                    }
                }
            } else if (warning.kind == WorkloadWarning::DrawCall) {
                // This kind names its call directly by pair, projection and call index, so no
                // search is needed.
                selectedFramebufferPair = warning.indices[0];
                selectedProjection = warning.indices[1];
                selectedCall = warning.indices[2];
                // -1 equals no load or tile index in `drawCallPanel`, so only the call itself is
                // opened.
                selectedLoadIndex = -1;
                selectedTileIndex = -1;
                focusSelection = true;
            }
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

void DebuggerInspector::drawS2DCommands(Workload& workload, TextureCache* textureCache) {
    const std::vector<TaggedDrawCallRange>& commands = workload.taggedDrawCallRanges;
    if (commands.empty()) return;
    // A command whose calls no longer fit the workload colours what is left of them.
    auto hover = [&](const TaggedDrawCallRange& command) {
        // A command naming a pair or projection outside the live counts colours nothing.
        if (command.framebufferPairIndex >= livePairs(workload)) return;
        FramebufferPair& pair = workload.fbPairs[command.framebufferPairIndex];
        if (command.projectionIndex >= liveProjections(pair)) return;
        Projection& projection = pair.projections[command.projectionIndex];
        // With first call 5, count 4 and 7 live calls, `end` is min(9, 7) = 7, so calls 5 and 6
        // are coloured. A first call at or beyond `end` gives an empty loop.
        const uint64_t end = std::min<uint64_t>(uint64_t(command.drawCallIndex) + command.drawCallCount, liveCalls(projection));
        for (uint64_t k = command.drawCallIndex; k < end; k++) projection.drawCalls[k].highlightColor = DebuggerColors::hovered();
    };
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    // ImGui answers this for the last item submitted, so it has to follow the header directly.
    // Hovering the section header colours the calls of all commands, even while the section is
    // closed.
    if (ImGui::IsItemHovered()) {
        for (const TaggedDrawCallRange& command : commands) hover(command);
    }
    // Leaving earlier would lose the hover colouring of a closed section.
    if (!open) return;
    ImGui::Indent();
    TextureReplacementPopups popups;
    popups.textureCache = textureCache;
    for (size_t i = 0; i < commands.size(); i++) {
        ImGui::PushID(int(i));
        const std::string label = "Command #" + std::to_string(i);
        // The open state is kept in a variable so that the hover test can come before the panel
        // submits further items.
        const bool commandOpen = ImGui::CollapsingHeader(label.c_str());
        if (ImGui::IsItemHovered()) hover(commands[i]);
        if (commandOpen) drawTextureReplacementPanel(popups, commands[i].textureHash(), ReplacementShift::Auto);
        ImGui::PopID();
    }
    ImGui::Unindent();
}

// Prints the lists without changing the workload. In each condition the size test comes first, so
// a list with nothing to show does not even submit its header.
void DebuggerInspector::drawLists(const Workload& workload) {
    const DrawData& data = workload.drawData;
    if (!data.rspFog.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspFog.size(); i++) ImGui::Text("Fog #%zu: Mul %f Offset %f", i, data.rspFog[i].mul, data.rspFog[i].offset);
        ImGui::Unindent();
    }
    if (!data.rspLights.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspLights.size(); i++) {
            const RSPLight& l = data.rspLights[i];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, l.posDir[0], l.posDir[1], l.posDir[2],
                        l.col[0], l.col[1], l.col[2], l.colc[0], l.colc[1], l.colc[2], l.kc, l.kl, l.kq);
        }
        ImGui::Unindent();
    }
    if (!data.rspLookAts.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspLookAts.size(); i++) {
            const RSPLookAt& l = data.rspLookAts[i];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, l.x[0], l.x[1], l.x[2], l.y[0], l.y[1], l.y[2]);
        }
        ImGui::Unindent();
    }
    if (data.modifyPositions.size() >= 2 && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        // The list holds pairs of words. A last word without a partner is ignored, so 5 entries
        // give 2 lines.
        for (size_t i = 0; i + 1 < data.modifyPositions.size(); i += 2) {
            const uint32_t w = data.modifyPositions[i];
            const uint32_t v = data.modifyPositions[i + 1];
            // The lowest bit of the first word selects the kind and the remaining bits are the
            // number shown: 13 gives "Modify Z" and #6.
            ImGui::Text("%s", (w & 1) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", w >> 1, v);
        }
        ImGui::Unindent();
    }
}

// Walks pairs, projections and calls, limited to their live counts, and passes open calls to
// `drawCallPanel` with valid indices. `key` and `createRequested` are only handed through for that
// panel to fill. Hovering writes highlight colours into the calls as the tree is drawn.
void DebuggerInspector::drawTree(Workload& workload, const FramebufferManager* framebufferManager, TextureCache* textureCache,
                                 DrawCallKey& key, bool& createRequested) {
    const DrawData& data = workload.drawData;
    char a[32], b[32];
    for (uint32_t o = 0; o < livePairs(workload); o++) {
        FramebufferPair& pair = workload.fbPairs[o];
        ImGui::PushID(int(o));
        // This acts on the next header only, so it must precede it. While focusing, it also closes
        // the pairs that are not selected, leaving a single open path.
        if (focusSelection) ImGui::SetNextItemOpen(o == selectedFramebufferPair);
        const std::string pairLabel = framebufferPairLabel(o);
        const bool pairOpen = ImGui::CollapsingHeader(pairLabel.c_str());
        // The answer is stored now because later items replace the "last item"; it is used again
        // for each projection below.
        const bool pairHovered = ImGui::IsItemHovered();
        if (!pairOpen) {
            // A closed pair draws none of its children, so its calls have to be coloured here.
            if (pairHovered) colorAllCalls(pair, DebuggerColors::hovered());
            // The early exit needs its own PopID, or the IDs of the following pairs would be
            // nested in this one.
            ImGui::PopID();
            continue;
        }
        ImGui::Indent();
        ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
        ImGui::Text("Display List Counter: %" PRIu64, pair.displayListCounter);
        ImGui::Text("Flush Reason:");
        ImGui::SameLine();
        ImGui::Text("%s", flushReasonText(pair.flushReason));
        ImGui::Separator();
        ImGui::Text("Color:");
        ImGui::Indent();
        ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
        nameLine("Color format:", formatName(pair.colorFormat, a, sizeof(a)));
        nameLine("Pixel size:", sizeName(pair.colorSize, b, sizeof(b)));
        ImGui::Text("Width: %u", uint32_t(pair.colorWidth));
        ImGui::Unindent();
        ImGui::Text("Depth:");
        ImGui::Indent();
        ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
        ImGui::Text("Read: %d", int(pair.depthRead));
        ImGui::Text("Write: %d", int(pair.depthWrite));
        ImGui::Unindent();
        ImGui::Text("Draw Color Area: %d %d %d %d", pair.drawColorRect.ulx, pair.drawColorRect.uly, pair.drawColorRect.lrx, pair.drawColorRect.lry);
        ImGui::Text("Draw Depth Area: %d %d %d %d", pair.drawDepthRect.ulx, pair.drawDepthRect.uly, pair.drawDepthRect.lrx, pair.drawDepthRect.lry);
        ImGui::Separator();
        drawFramebufferOperations(pair.startOperations, "(Start)");
        drawFramebufferOperations(pair.endOperations, "(End)");

        // A second indent level sets the projections off from the pair's own details; both levels
        // are undone after the loop.
        ImGui::Indent();
        for (uint32_t j = 0; j < liveProjections(pair); j++) {
            Projection& projection = pair.projections[j];
            ImGui::PushID(int(j));
            if (focusSelection) ImGui::SetNextItemOpen(o == selectedFramebufferPair && j == selectedProjection);
            const std::string label = projectionLabel(workload, o, j);
            const bool projectionOpen = ImGui::CollapsingHeader(label.c_str());
            // A hovered pair passes its state down, so its calls are coloured whether or not this
            // projection is hovered itself.
            const bool hoverCalls = pairHovered || ImGui::IsItemHovered();
            if (!projectionOpen) {
                if (hoverCalls) {
                    // The calls of a closed projection are not reached by the loop further down,
                    // so they are coloured here.
                    for (uint32_t k = 0; k < liveCalls(projection); k++) projection.drawCalls[k].highlightColor = DebuggerColors::hovered();
                }
                ImGui::PopID();
                continue;
            }
            ImGui::Indent();
            const FixedPointRect& s = projection.scissorRect;
            ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
            ImGui::Separator();
            const uint32_t v = projection.transformIndex;
            // The same index is used in several lists whose lengths may differ, so each is checked
            // before it is read.
            if (projection.usesViewport() && v < data.rspViewports.size() && v < data.viewportClipRatios.size()) {
                const RSPViewport& viewport = data.rspViewports[v];
                const auto& r = data.viewportClipRatios[v];
                // An edge is translate - ratio * scale, times 4 for quarter pixels, the unit of
                // the scissor above. With translate 160, scale 160 and ratios 1 and -1, x0 is 0
                // and x1 is (160 + 160) * 4 = 1280.
                const int32_t x0 = roundHalfAway((viewport.translate[0] - float(r[0]) * viewport.scale[0]) * 4.0f);
                const int32_t y0 = roundHalfAway((viewport.translate[1] - float(r[1]) * viewport.scale[1]) * 4.0f);
                const int32_t x1 = roundHalfAway((viewport.translate[0] - float(r[2]) * viewport.scale[0]) * 4.0f);
                const int32_t y1 = roundHalfAway((viewport.translate[1] - float(r[3]) * viewport.scale[1]) * 4.0f);
                ImGui::Separator();
                ImGui::Text("Viewport Scale: %f %f %f", viewport.scale[0], viewport.scale[1], viewport.scale[2]);
                ImGui::Text("Viewport Translate: %f %f %f", viewport.translate[0], viewport.translate[1], viewport.translate[2]);
                ImGui::Text("Viewport Clip Ratios: %d %d %d %d", r[0], r[1], r[2], r[3]);
                // The signs of the ratios and the scale decide which edge is the smaller, so each
                // pair is ordered before printing.
                ImGui::Text("Viewport Rect: %d %d %d %d", std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
                ImGui::Separator();
                ImGui::Text("Matrix group:");
                // The group is found in two steps: the transform index gives a group index, which
                // then selects the group. Both steps are checked, and a failure leaves only the
                // title.
                if (v < data.viewProjTransformGroups.size() && data.viewProjTransformGroups[v] < data.transformGroups.size()) {
                    ImGui::Indent();
                    drawTransformGroupLine(data.transformGroups[data.viewProjTransformGroups[v]]);
                    ImGui::Unindent();
                }
                // `lists` and `titles` run in parallel and must keep the same order. A matrix
                // missing from its list still shows its title.
                const std::vector<Matrix4x4>* lists[] = {&data.viewTransforms, &data.projTransforms, &data.viewProjTransforms};
                const char* titles[] = {"View (estimate):", "Projection (estimate):", "Merged projection (RSP):"};
                for (int m = 0; m < 3; m++) {
                    ImGui::Text("%s", titles[m]);
                    if (v < lists[m]->size()) matrixRows((*lists[m])[v]);
                    ImGui::Separator();
                }
                ImGui::Separator();
            }
            ImGui::Unindent();
            for (uint32_t i = 0; i < liveCalls(projection); i++) {
                ImGui::PushID(int(i));
                // True for at most one call in the whole tree, the one where all three selected
                // indices meet.
                const bool forced = focusSelection && o == selectedFramebufferPair && j == selectedProjection && i == selectedCall;
                // While focusing, a false value closes the other calls, so that the selected one
                // stands alone.
                if (focusSelection) ImGui::SetNextItemOpen(forced);
                const std::string callLabel = "Call #" + std::to_string(i);
                const bool callOpen = ImGui::CollapsingHeader(callLabel.c_str());
                // Called after the header, this scrolls to the header's line; 0.0 places it at the
                // top of the view.
                if (forced) ImGui::SetScrollHereY(0.0f);
                // Colouring happens for open and closed calls, since the header is submitted in
                // both cases.
                if (hoverCalls || ImGui::IsItemHovered()) projection.drawCalls[i].highlightColor = DebuggerColors::hovered();
                if (callOpen) {
                    ImGui::Indent();
                    drawCallPanel(workload, o, j, i, framebufferManager, textureCache, key, createRequested);
                    ImGui::Unindent();
                }
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
        ImGui::Unindent();
        ImGui::PopID();
    }
}

} // namespace Tessera
