// The detail view of one draw call in the debugger's tree: its key, changed attributes, geometry,
// world matrices, loads and tiles (with replacement, tile copies and the TMEM dump), combiner,
// both other-mode words with the blender analysis, geometry mode, colours and shader texts.
#include <imgui.h>

#include <cinttypes>
#include <fstream>

#include "common/workload.hpp"
#include "debugger_texts.hpp"
#include "emulation/draw_call_keys.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "inspector/debugger.hpp"
#include "presets/conversions.hpp"
#include "raster/raster_shader.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

using namespace DebuggerTexts;

namespace {

// Cycle 1 keeps each selector two bits below that of cycle 0: a cycle 0 shift of 30 reads bits
// 30-31, and cycle 1 then reads bits 28-29.
uint32_t blenderInput(uint32_t otherModeL, uint32_t cycle, uint32_t cycle0Shift) { return bits(otherModeL, cycle0Shift - 2 * cycle, 2); }

// Classifies one cycle of (P * A + M * B) from its four selectors. Code 3 is zero for both A and
// B, so one product drops out. Code 0 for B is one minus A, so with P equal to M the weights add
// up to 1 and the colour comes through unchanged.
BlenderAnalysis::Cycle analyseCycle(uint32_t p, uint32_t a, uint32_t m, uint32_t b, bool& simple) {
    BlenderAnalysis::Cycle cycle;
    if (a == 3 || b == 3) cycle.passthrough = true;
    else if (b == 0 && p == m) cycle.passthrough = true;
    else if (b != 0) cycle.numeratorCanOverflow = true;
    // With B as one minus A the weights already sum to 1, so such a cycle counts as simple even
    // when it mixes two different colours.
    simple = cycle.passthrough || b == 0;
    // Code 1 selects the framebuffer colour in both P and M; it is `FRAMEBUFFER_COLOR` in the
    // panel's table.
    cycle.usesFramebufferColor = p == 1 || m == 1;
    return cycle;
}

// The codes act as two flags, 1 for mirror and 2 for clamp, so 3 is both. Larger codes are written
// into `buffer`, which must outlive the result.
const char* clampMirrorName(uint32_t mode, char* buffer, size_t size) {
    static const char* const Names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    if (mode < 4) return Names[mode];
    std::snprintf(buffer, size, "Unknown (%d)", int(mode));
    return buffer;
}

// Shared by the texture loads and the texture tiles, so a change here shows in both sections.
void tileLines(const TileDescriptor& tile) {
    char a[32], b[32];
    nameLine("Addressing S", clampMirrorName(tile.cms, a, sizeof(a)));
    nameLine("Addressing T", clampMirrorName(tile.cmt, b, sizeof(b)));
    ImGui::Text("Mask S %u", uint32_t(tile.masks));
    ImGui::Text("Mask T %u", uint32_t(tile.maskt));
    ImGui::Text("Shift S %u", uint32_t(tile.shifts));
    ImGui::Text("Shift T %u", uint32_t(tile.shiftt));
    // The corners are stored in quarters: a raw 6 is shown as 6 (1.50).
    ImGui::Text("Upper left S %u (%0.2f)", uint32_t(tile.uls), tile.uls / 4.0f);
    ImGui::Text("Upper left T %u (%0.2f)", uint32_t(tile.ult), tile.ult / 4.0f);
    ImGui::Text("Lower right S %u (%0.2f)", uint32_t(tile.lrs), tile.lrs / 4.0f);
    ImGui::Text("Lower right T %u (%0.2f)", uint32_t(tile.lrt), tile.lrt / 4.0f);
    nameLine("Color format:", formatName(tile.fmt, a, sizeof(a)));
    nameLine("Pixel size:", sizeName(tile.siz, b, sizeof(b)));
    ImGui::Text("Line %u", uint32_t(tile.line));
    ImGui::Text("TMEM %u", uint32_t(tile.tmem));
    ImGui::Text("Palette %u", uint32_t(tile.palette));
}

// Writes `bytes` to a file the user chooses; a cancelled dialog or a file that cannot be opened
// writes nothing.
void saveThroughDialog(const char* filterName, const char* pattern, const void* bytes, size_t size, bool binary) {
    const std::filesystem::path path = inspectorDialogs().saveFile({{filterName, pattern}});
    if (path.empty()) return;
    // In text mode some platforms translate line ends, which would alter raw memory; `binary`
    // prevents that for the TMEM dump.
    std::ofstream file(path, binary ? std::ios::binary | std::ios::out : std::ios::out);
    if (file) file.write(static_cast<const char*>(bytes), std::streamsize(size));
}

// Prints nothing when the matrix itself is absent. The address lists may be shorter than the
// matrix list, and a missing address is shown as 0, so 0 on screen does not prove a stored 0.
void worldMatrixLines(const DrawData& data, uint32_t index, const char* which) {
    if (index >= data.worldTransforms.size()) return;
    const uint32_t segmented = index < data.worldTransformSegmentedAddresses.size() ? data.worldTransformSegmentedAddresses[index] : 0;
    const uint32_t physical = index < data.worldTransformPhysicalAddresses.size() ? data.worldTransformPhysicalAddresses[index] : 0;
    ImGui::Text("%s matrix segmented address: 0x%08X", which, segmented);
    ImGui::Text("%s matrix physical address: 0x%08X", which, physical);
    ImGui::Text("%s matrix group:", which);
    // As with view matrices, the matrix index leads to a group index and that to the group; both
    // are checked before use.
    if (index < data.worldTransformGroups.size() && data.worldTransformGroups[index] < data.transformGroups.size()) {
        ImGui::Indent();
        drawTransformGroupLine(data.transformGroups[data.worldTransformGroups[index]]);
        ImGui::Unindent();
    }
    ImGui::Text("%s matrix:", which);
    matrixRows(data.worldTransforms[index]);
}

} // namespace

// Decides from the two other-mode words how many blender cycles run, how many have to be computed,
// and whether the simple emulation is enough. Where it is not, two known selector patterns get an
// approximation number.
BlenderAnalysis BlenderAnalysis::analyse(uint32_t otherModeL, uint32_t otherModeH) {
    BlenderAnalysis result;
    const uint32_t cycleType = bits(otherModeH, 20, 2);
    // Type 0 is one cycle and type 1 is two; the copy and fill types, 2 and 3, use no blender
    // cycle.
    result.cyclesUsed = cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0;
    const bool forceBlend = bits(otherModeL, 14, 1) != 0;
    // Without the force bit the last cycle is not computed, so two cycles become 1 and one becomes
    // 0. The max keeps copy and fill, with 0 cycles, from reaching -1.
    result.cyclesComputed = forceBlend ? result.cyclesUsed : std::max(result.cyclesUsed - 1, 0);
    // With nothing to compute the result is simple, and the per-cycle flags keep their initial
    // values.
    if (result.cyclesComputed == 0) {
        result.simpleEmulation = true;
        return result;
    }
    // The selectors of both cycles are read up front, but those of cycle 1 matter only when two
    // cycles are computed.
    uint32_t p[2], a[2], m[2], b[2];
    for (uint32_t c = 0; c < 2; c++) {
        p[c] = blenderInput(otherModeL, c, 30);
        a[c] = blenderInput(otherModeL, c, 26);
        m[c] = blenderInput(otherModeL, c, 22);
        b[c] = blenderInput(otherModeL, c, 18);
    }
    bool simple0 = false, simple1 = false;
    result.cycles[0] = analyseCycle(p[0], a[0], m[0], b[0], simple0);
    if (result.cyclesComputed == 1) {
        // A single computed cycle is simple if its weights need no division, or if it does not
        // read the framebuffer colour at all.
        result.simpleEmulation = simple0 || !result.cycles[0].usesFramebufferColor;
        return result;
    }
    result.cycles[1] = analyseCycle(p[1], a[1], m[1], b[1], simple1);
    const Cycle& c0 = result.cycles[0];
    const Cycle& c1 = result.cycles[1];
    // The first of two cycles may name the framebuffer colour only if it is a passthrough. The
    // second may use it as long as its numerator cannot overflow.
    result.simpleEmulation = (!c0.usesFramebufferColor || c0.passthrough) && !(c1.numeratorCanOverflow && c1.usesFramebufferColor);
    if (!result.simpleEmulation) {
        // The first pattern also satisfies the second, so it must be tested first or approximation
        // 1 would not be reached. For example, low word 0x00504000 with high word 0x00100000
        // computes two cycles with M = 1 and the other selectors 0, which gives 1.
        if (m[0] == 1 && m[1] == 1 && p[0] == 0 && p[1] == 0 && a[0] == 0 && a[1] == 0 && b[0] == 0 && b[1] == 0) {
            result.approximation = 1;
        } else if (m[0] == 1 && m[1] == 1 && b[1] == 0 && p[0] != 1 && b[0] == 0 && p[1] == 0) {
            result.approximation = 2;
        }
    }
    return result;
}

// The three indices must name a live call, which the loops in `drawTree` ensure. Apart from the
// selection fields it reads for focusing, the panel answers through `key` and `createRequested`.
void DebuggerInspector::drawCallPanel(Workload& workload, uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex,
                                      const FramebufferManager* framebufferManager, TextureCache* textureCache, DrawCallKey& key,
                                      bool& createRequested) {
    const FramebufferPair& pair = workload.fbPairs[pairIndex];
    const Projection& projection = pair.projections[projectionIndex];
    const DrawCall& call = projection.drawCalls[callIndex];
    const DrawData& data = workload.drawData;
    char a[32], b[32];

    // 1. The key for a draw-call preset.
    if (ImGui::Button("Create draw call mod")) {
        // Both outputs are written only in the frame of the click. The flag is set here but not
        // cleared, so resetting it is the caller's task.
        key = drawCallKey(call, data.drawTiles);
        createRequested = true;
    }

    // 2. What changed before the call.
    DrawAttributeChanges changes;
    changes.assign(call.attributeChanges);
    if (changes.any()) {
        ImGui::Text("Draw Attributes Changed");
        ImGui::Indent();
        // Flags 0 to 27 are listed, 28 in all; a further attribute needs this limit raised.
        for (uint32_t bit = 0; bit <= 27; bit++) {
            if (changes.test(bit)) ImGui::Text("%s", DrawAttributeChanges::name(bit).c_str());
        }
        ImGui::Unindent();
    }

    // 3.-5. Geometry.
    if (projection.type == 3) {
        ImGui::Separator();
        const FixedPointRect& r = call.rect;
        // The coordinates are quarter pixels: a raw 50 appears as 12.50 in the brackets.
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0f, r.uly / 4.0f, r.lrx / 4.0f,
                    r.lry / 4.0f);
        // A step of 1024 means 1.0. The raw number is printed unsigned, so a step of -1024 would
        // read 4294966272 beside -1.000000.
        ImGui::Text("Dsdx: %u (%0.6f)", uint32_t(int32_t(call.rectDsdx)), call.rectDsdx / 1024.0f);
        ImGui::Text("Dtdy: %u (%0.6f)", uint32_t(int32_t(call.rectDtdy)), call.rectDtdy / 1024.0f);
    }
    ImGui::Separator();
    ImGui::Text("Triangle count: %u", call.triangleCount);
    // Widening before the multiplication keeps a huge triangle count from wrapping to a small
    // vertex count.
    const uint64_t vertexCount = uint64_t(call.triangleCount) * 3;
    if (projection.usesViewport()) {
        const uint32_t f = call.faceIndicesStart;
        ImGui::Text("Face Indices Start: %u", f);
        if (ImGui::TreeNode("Vertex contents")) {
            // Only the part of the call's faces that lies inside the workload's lists is shown.
            const uint64_t end = std::min<uint64_t>(uint64_t(f) + vertexCount, data.faceIndices.size());
            // If the call starts beyond the end of the list, `end` is below `l` and the loop does
            // not run.
            for (uint64_t l = f; l < end; l++) {
                const uint32_t v = data.faceIndices[l];
                // The lists differ in entries per vertex: vertex 10 needs position floats 30 to
                // 32, texture coordinates 20 and 21 and colour bytes 40 to 43. A vertex that fails
                // one of these checks is left out and the listing goes on, since the next index
                // may point anywhere.
                if (v >= data.vertexCount() || size_t(v) * 3 + 2 >= data.positions.size() || size_t(v) * 2 + 1 >= data.texcoords.size() ||
                    size_t(v) * 4 + 3 >= data.colors.size() || v >= data.viewProjIndices.size() || v >= data.fogIndices.size() ||
                    v >= data.lightIndices.size() || v >= data.lightCounts.size() || v >= data.lookAtIndices.size() ||
                    v >= data.transformedPositions.size() || v >= data.screenPositions.size()) {
                    continue;
                }
                const float* p = &data.positions[size_t(v) * 3];
                const float* t = &data.texcoords[size_t(v) * 2];
                const uint8_t* c = &data.colors[size_t(v) * 4];
                const Vector4& tf = data.transformedPositions[v];
                const Vector4& s = data.screenPositions[v];
                ImGui::Text("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u LIGHT %u/%u "
                            "LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                            uint32_t(l), v, p[0], p[1], p[2], t[0], t[1], c[0], c[1], c[2], c[3], uint32_t(data.viewProjIndices[v]),
                            uint32_t(data.worldIndices[v]), uint32_t(data.fogIndices[v]), uint32_t(data.lightIndices[v]),
                            uint32_t(data.lightCounts[v]), uint32_t(data.lookAtIndices[v]), tf.x, tf.y, tf.z, tf.w, s.x, s.y, s.z);
            }
            ImGui::TreePop();
        }
        // The first string is the node's fixed ID and the second its visible text, so the node
        // stays open when the numbers change from one workload to the next.
        if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", uint32_t(call.worldTransformStart),
                            uint32_t(call.worldTransformEnd))) {
            // The end index is itself a matrix to show, not one past the last. Only the two ends
            // of the range are listed, not the matrices between them.
            worldMatrixLines(data, call.worldTransformStart, "Min");
            worldMatrixLines(data, call.worldTransformEnd, "Max");
            ImGui::TreePop();
        }
        ImGui::Separator();
    } else if (ImGui::TreeNode("Triangle contents")) {
        // These vertices are stored one after another without an index list, starting at
        // `cpuVertexStart`.
        const uint64_t first = call.cpuVertexStart;
        for (uint64_t l = first; l < first + vertexCount; l++) {
            // The vertices are consecutive, so once one of them lies outside a list the later ones
            // do too; hence a break here where the indexed listing above skips.
            if ((l + 1) * 4 > data.rectPositions.size() || (l + 1) * 2 > data.rectTexcoords.size() || (l + 1) * 4 > data.rectColors.size()) break;
            const float* p = &data.rectPositions[l * 4];
            const float* t = &data.rectTexcoords[l * 2];
            const float* c = &data.rectColors[l * 4];
            ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", uint32_t(l), p[0], p[1], p[2], p[3], t[0],
                        t[1], c[0], c[1], c[2], c[3]);
        }
        ImGui::TreePop();
    }

    // 6. Texture loads.
    for (uint32_t l = 0; l < call.loadCount; l++) {
        // `l` counts within the call and serves for the ID and the title. `g` is the position in
        // the workload's list, which is what `drawWarnings` stores as the selection.
        const uint64_t g = uint64_t(call.loadStart) + l;
        if (g >= workload.loadOperations.size()) break;
        const LoadOperation& load = workload.loadOperations[g];
        ImGui::PushID(int(l));
        // Compared as signed 64-bit, so a selection of -1 matches no load.
        const bool forced = focusSelection && int64_t(g) == selectedLoadIndex;
        // While focusing, this closes the loads that are not selected.
        if (focusSelection) ImGui::SetNextItemOpen(forced);
        const bool open = ImGui::TreeNode("Load operation", "Load operation #%d:", int(l));
        if (forced) ImGui::SetScrollHereY(0.0f);
        if (open) {
            ImGui::Indent();
            ImGui::Text("Texture");
            ImGui::Indent();
            ImGui::Text("Address: 0x%08X", load.textureImage.address);
            nameLine("Color format:", formatName(load.textureImage.fmt, a, sizeof(a)));
            nameLine("Pixel size:", sizeName(load.textureImage.siz, b, sizeof(b)));
            ImGui::Text("Width: %u", uint32_t(load.textureImage.width));
            ImGui::Unindent();
            ImGui::Text("Tile");
            ImGui::Indent();
            tileLines(load.tile);
            ImGui::Unindent();
            ImGui::Text("Operation");
            ImGui::Indent();
            ImGui::Text("Type:");
            ImGui::SameLine();
            if (load.type == LoadOperation::TLUT) ImGui::Text("TLUT");
            else if (load.type == LoadOperation::Block) ImGui::Text("Block");
            else if (load.type == LoadOperation::Tile) ImGui::Text("Tile");
            else ImGui::NewLine();
            // This relies on the order of the enum: a type above `TLUT` has no known fields, so
            // only the "Type:" line appears.
            if (load.type <= LoadOperation::TLUT) {
                ImGui::Text("Tile #%u", uint32_t(load.tileIndex));
                ImGui::Text("Upper left S %u", uint32_t(load.uls));
                ImGui::Text("Upper left T %u", uint32_t(load.ult));
                ImGui::Text("Lower right S %u", uint32_t(load.lrs));
                // A block load carries its DXT value in the field that holds the lower right T for
                // the other types.
                if (load.type == LoadOperation::Block) ImGui::Text("DXT %u", uint32_t(load.lrt));
                else ImGui::Text("Lower right T %u", uint32_t(load.lrt));
            }
            ImGui::Unindent();
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    // 7. Texture tiles.
    const bool filtered = bits(call.otherModeH, 12, 2) != 0 && bits(call.otherModeH, 20, 2) != 2;
    for (uint32_t k = 0; k < call.tileCount; k++) {
        // Works like `g` for the loads: the workload-wide index is compared with the selection,
        // while the call's own number is used for the ID.
        const uint64_t h = uint64_t(call.tileStart) + k;
        if (h >= data.drawTiles.size()) break;
        const DrawCallTile& tile = data.drawTiles[h];
        ImGui::PushID(int(k));
        const bool forced = focusSelection && int64_t(h) == selectedTileIndex;
        if (focusSelection) ImGui::SetNextItemOpen(forced);
        const bool open = ImGui::TreeNode("Texture tile", "Texture tile #%d:", int(k));
        if (forced) ImGui::SetScrollHereY(0.0f);
        if (open) {
            ImGui::Indent();
            tileLines(tile.tile);
            ImGui::Text("Sample Width %u", uint32_t(tile.sampleWidth));
            ImGui::Text("Sample Height %u", uint32_t(tile.sampleHeight));
            // A maximum below the minimum on either axis is not a usable range, so both lines are
            // left out.
            if (tile.maxTexcoord[0] >= tile.minTexcoord[0] && tile.maxTexcoord[1] >= tile.minTexcoord[1]) {
                ImGui::Text("Min Texcoord: %d %d", tile.minTexcoord[0], tile.minTexcoord[1]);
                ImGui::Text("Max Texcoord: %d %d", tile.maxTexcoord[0], tile.maxTexcoord[1]);
            }
            // A tile fed by a framebuffer copy is looked up among the manager's copies by its
            // hash. Without a manager or a matching entry nothing is shown for it; other tiles get
            // the replacement panel.
            if (tile.tileCopyUsed != 0) {
                if (framebufferManager != nullptr) {
                    auto found = framebufferManager->tileCopies.find(tile.textureHash);
                    if (found != framebufferManager->tileCopies.end() &&
                        ImGui::TreeNode("Tile Copy", "Tile Copy ID %" PRIu64, found->second.id)) {
                        const TileCopy& copy = found->second;
                        ImGui::Text("Address %u / 0x%X", copy.address, copy.address);
                        ImGui::Text("Left %u", copy.left);
                        ImGui::Text("Top %u", copy.top);
                        ImGui::Text("Width %u", copy.width);
                        ImGui::Text("Height %u", copy.height);
                        ImGui::TreePop();
                    }
                }
            } else {
                TextureReplacementPopups popups;
                popups.textureCache = textureCache;
                // Only a tile that is filtered, so neither point sampled nor drawn in copy mode,
                // uses the automatic shift.
                drawTextureReplacementPanel(popups, tile.textureHash, filtered ? ReplacementShift::Auto : ReplacementShift::None);
            }
            // The button stands first in the condition, so it is drawn even without a texture
            // cache; a click then has no effect.
            if (ImGui::Button("Dump TMEM") && textureCache != nullptr) {
                uint32_t index = 0;
                // A hash the cache cannot resolve leaves `index` unused, and no dialog opens.
                if (textureCache->useTextureIndex(tile.textureHash, workload.textureUseFrame, index)) {
                    Texture* texture = textureCache->getTexture(index);
                    if (texture != nullptr) saveThroughDialog("BIN Files", "bin", texture->tmemBytes.data(), texture->tmemBytes.size(), true);
                }
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    // 8. Combiner.
    if (ImGui::TreeNode("Combine", "Combine: %u %u", call.colorCombiner.L, call.colorCombiner.H)) {
        // Both cycles are printed whatever the cycle type, so in one-cycle mode the second is
        // shown as well. The flag passed below selects the second cycle.
        for (uint32_t cycle = 0; cycle < 2; cycle++) {
            ImGui::Text("Cycle #%u:", cycle);
            ImGui::Indent();
            ImGui::Text("Color: %s", colorCombinerFormula(call.colorCombiner, cycle == 1).c_str());
            ImGui::Text("Alpha: %s", alphaCombinerFormula(call.colorCombiner, cycle == 1).c_str());
            ImGui::Unindent();
        }
        ImGui::TreePop();
    }

    // 9. Other mode low and the blender.
    const uint32_t L = call.otherModeL;
    const uint32_t H = call.otherModeH;
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", L)) {
        ImGui::Indent();
        // Each of these tables has four entries and is indexed by a two-bit field, so no range
        // check is needed.
        static const char* const AlphaCompare[] = {"Alpha compare: G_AC_NONE", "Alpha compare: G_AC_THRESHOLD", "Alpha compare: UNKNOWN",
                                                   "Alpha compare: G_AC_DITHER"};
        static const char* const CoverageDestination[] = {"Coverage destination: CVG_DST_CLAMP", "Coverage destination: CVG_DST_WRAP",
                                                          "Coverage destination: CVG_DST_FULL", "Coverage destination: CVG_DST_SAVE"};
        static const char* const ZMode[] = {"Z mode: ZMODE_OPA", "Z mode: ZMODE_INTER", "Z mode: ZMODE_XLU", "Z mode: ZMODE_DEC"};
        ImGui::Text("%s", AlphaCompare[bits(L, 0, 2)]);
        ImGui::Text("%s", CoverageDestination[bits(L, 8, 2)]);
        ImGui::Text("Coverage multiply alpha: %d", int(bits(L, 12, 1)));
        ImGui::Text("Alpha coverage select: %d", int(bits(L, 13, 1)));
        ImGui::Text("Color on coverage: %d", int(bits(L, 7, 1)));
        ImGui::Text("Anti-aliasing enabled: %d", int(bits(L, 3, 1)));
        ImGui::Text("%s", bits(L, 2, 1) != 0 ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
        ImGui::Text("Z compare: %d", int(bits(L, 4, 1)));
        ImGui::Text("Z update: %d", int(bits(L, 5, 1)));
        ImGui::Text("%s", ZMode[bits(L, 10, 2)]);
        ImGui::Text("Force blender: %d", int(bits(L, 14, 1)));
        // The analysis needs the high word too, because the cycle type is stored there.
        const BlenderAnalysis blender = BlenderAnalysis::analyse(L, H);
        ImGui::Text("Blender cycles used: %d", blender.cyclesUsed);
        ImGui::Text("Blender cycles computed: %d", blender.cyclesComputed);
        ImGui::Text("Blender simple emulation: %d", int(blender.simpleEmulation));
        if (!blender.simpleEmulation) ImGui::Text("Blender approximation: %d", blender.approximation);
        // P and M share one table, but A and B do not: code 0 is `CC_ALPHA` for A and
        // `ONE_MINUS_A` for B.
        static const char* const PM[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
        static const char* const AN[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
        static const char* const BN[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
        for (uint32_t cycle = 0; cycle < 2; cycle++) {
            const uint32_t p = blenderInput(L, cycle, 30), am = blenderInput(L, cycle, 26), m = blenderInput(L, cycle, 22),
                           bm = blenderInput(L, cycle, 18);
            ImGui::Text("Cycle #%d:", int(cycle));
            ImGui::Indent();
            ImGui::Text("P: %s", PM[p]);
            ImGui::Text("M: %s", PM[m]);
            ImGui::Text("A: %s", AN[am]);
            ImGui::Text("B: %s", BN[bm]);
            ImGui::Text("Color = (%s * %s + %s * %s)", PM[p], AN[am], PM[m], BN[bm]);
            // Only the last computed cycle is shown with its division by A + B. With 0 cycles
            // computed the right side is -1, which no cycle equals; the signed cast is needed for
            // that.
            if (int32_t(cycle) == blender.cyclesComputed - 1) {
                ImGui::SameLine();
                ImGui::Text(" / (%s + %s)", AN[am], BN[bm]);
            }
            // These flags come from the analysis. When only one cycle was computed, cycle 1 still
            // shows its initial values.
            if (!blender.simpleEmulation) {
                ImGui::Text("Passthrough: %d", int(blender.cycles[cycle].passthrough));
                ImGui::Text("Numerator can overflow: %d", int(blender.cycles[cycle].numeratorCanOverflow));
                ImGui::Text("Uses framebuffer color: %d", int(blender.cycles[cycle].usesFramebufferColor));
            }
            ImGui::Unindent();
        }
        ImGui::Unindent();
        ImGui::TreePop();
    }

    // 10. Other mode high.
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", H)) {
        ImGui::Indent();
        // One row describes a two-bit field: its label, its lowest bit and the names of its four
        // values in numeric order.
        struct Row {
            const char* label;
            uint32_t shift;
            const char* names[4];
        };
        static const Row Rows[] = {
            {"Cycle type:", 20, {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"}},
            {"Texture filtering:", 12, {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"}},
            {"Texture detail:", 17, {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"}},
            {"Texture LUT:", 14, {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"}},
            {"Alpha Dither:", 4, {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"}},
            {"RGB Dither:", 6, {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"}},
        };
        // For example, a high word of 0x00102000 gives "G_CYC_2CYCLE" from bits 20-21 and
        // "G_TF_BILERP" from bits 12-13.
        for (const Row& row : Rows) nameLine(row.label, row.names[bits(H, row.shift, 2)]);
        ImGui::Text("Combiner key: %s", bits(H, 8, 1) != 0 ? "G_CK_KEY" : "G_CK_NONE");
        ImGui::Text("Texture LOD: %s", bits(H, 16, 1) != 0 ? "G_TL_LOD" : "G_TL_TILE");
        ImGui::Text("Texture perspective: %s", bits(H, 19, 1) != 0 ? "G_TP_PERSP" : "G_TP_NONE");
        ImGui::Unindent();
        ImGui::TreePop();
    }

    // 11. Geometry mode.
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", call.geometryMode)) {
        const uint32_t g = call.geometryMode;
        ImGui::Text("Lighting: %d", int(bits(g, 17, 1)));
        ImGui::Text("Point lighting: %d", int(bits(g, 22, 1)));
        ImGui::Text("Texture gen: %d", int(bits(g, 18, 1)));
        ImGui::Text("Texture gen linear: %d", int(bits(g, 19, 1)));
        ImGui::Text("Fog: %d", int(bits(g, 16, 1)));
        // The culling mask and the smooth-shading bit are taken from the call itself, unlike the
        // fixed bit positions used for the other flags.
        ImGui::Text("Cull flags: %u", g & call.cullBothMask);
        ImGui::Text("Shading: %u", bits(g, 2, 1));
        ImGui::Text("Shading smooth: %u", (g & call.smoothShadingValue) != 0 ? 1u : 0u);
        ImGui::TreePop();
    }

    // 12. Colours and state.
    const RDPParams& rdp = call.rdpParams;
    ImGui::Text("Prim color: %f %f %f %f", rdp.primColor[0], rdp.primColor[1], rdp.primColor[2], rdp.primColor[3]);
    ImGui::Text("Prim LOD (Frac/Min): %f %f", rdp.primLOD[0], rdp.primLOD[1]);
    ImGui::Text("Prim depth (Z/DZ): %f %f", rdp.primDepth[0], rdp.primDepth[1]);
    ImGui::Text("Env color: %f %f %f %f", rdp.envColor[0], rdp.envColor[1], rdp.envColor[2], rdp.envColor[3]);
    ImGui::Text("Fog color: %f %f %f %f", rdp.fogColor[0], rdp.fogColor[1], rdp.fogColor[2], rdp.fogColor[3]);
    // The fill word is read in the format of the pair's colour image: size code 3 is 32 bits per
    // pixel and takes the whole word, while other sizes use only its low 16 bits.
    const std::array<float, 4> fill =
        pair.colorSize == 3 ? colorRGBA32ToFloat4(call.fillColor) : colorRGBA16ToFloat4(uint16_t(call.fillColor & 0xFFFF));
    ImGui::Text("Fill color: %f %f %f %f", fill[0], fill[1], fill[2], fill[3]);
    ImGui::Text("Blend color: %f %f %f %f", rdp.blendColor[0], rdp.blendColor[1], rdp.blendColor[2], rdp.blendColor[3]);
    ImGui::Text("Convert K: %d %d %d %d %d %d", rdp.convertK[0], rdp.convertK[1], rdp.convertK[2], rdp.convertK[3], rdp.convertK[4],
                rdp.convertK[5]);
    ImGui::Text("Key center: %f %f %f", rdp.keyCenter[0], rdp.keyCenter[1], rdp.keyCenter[2]);
    ImGui::Text("Key scale: %f %f %f", rdp.keyScale[0], rdp.keyScale[1], rdp.keyScale[2]);
    ImGui::Text("Scissor: %d %d %d %d", call.scissor.ulx, call.scissor.uly, call.scissor.lrx, call.scissor.lry);
    ImGui::Text("Scissor Mode: %u", uint32_t(call.scissorMode));

    // 13. Shader texts.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    ImGui::SameLine();
    // Each button result is stored first, so both buttons are drawn side by side before either
    // click is handled.
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if (pixel || vertex) {
        // The text is generated only after a click, not in each frame the panel is open.
        const RasterShaderText text = RasterShader::generateShaderText(call.shaderDesc);
        // The reference points into `text`, so saving has to happen while that object is still in
        // scope.
        const std::string& chosen = pixel ? text.pixelShader : text.vertexShader;
        saveThroughDialog("HLSL", "hlsl", chosen.data(), chosen.size(), false);
    }
}

} // namespace Tessera
