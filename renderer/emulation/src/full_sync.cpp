// Closing the frame at the RDP full sync: the last framebuffer pair, the checks of the frame's
// texture tiles, every draw call's shader description with its render flags and blender
// analysis; then the hand-over of the workload and the start of the next frame.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/workload.hpp"
#include "emulation/combiner.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/interpreter.hpp"
#include "emulation/render_flags.hpp"

namespace Tessera {

namespace {

// Fallbacks for when no configuration is attached. They have static storage, so fullSync can bind
// references to them just as it does to the attached ones.
const EmulatorConfiguration DefaultEmulatorConfiguration;
const EnhancementConfiguration DefaultEnhancementConfiguration;

// vsnprintf cuts the text to 511 characters plus the terminator, so an overlong message is
// shortened and cannot overrun the buffer. The return builds a std::string before the local buffer
// goes away.
std::string format(const char* text, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, text);
    std::vsnprintf(buffer, sizeof(buffer), text, arguments);
    va_end(arguments);
    return buffer;
}

// Callers fill in only the message; the kind and the tile index are set here. The warning is taken
// by value and moved on, so a caller's own object is spent after the call.
void recordTileWarning(Workload& workload, WorkloadWarning warning, uint32_t tileIndex) {
    warning.kind = WorkloadWarning::TextureTile;
    warning.indices[0] = tileIndex;
    workload.tileWarnings.push_back(std::move(warning));
}

// Turns the RDP's four-bit shift code into a factor: 0 to 10 shift right, 11 to 15 shift left.
// Code 3 gives 1/8, code 11 gives 2^5 = 32 and code 15 gives 2.
double shiftScale(uint8_t shift) {
    shift &= 0xF;
    return shift <= 10 ? 1.0 / double(1u << shift) : double(1u << (16 - shift));
}

// A mask of zero means the axis has no repeat period, so it counts as clamped even when the clamp
// bit is not set.
bool clamped(uint8_t clampMode, uint8_t mask) { return (clampMode & 2) != 0 || (mask & 0xF) == 0; }

// The texels one axis of a tile can sample, [low, high), from the texture coordinates the draws
// reached: open bounds are INT32_MIN and INT32_MAX.
void sampledExtent(int32_t minCoord, int32_t maxCoord, uint8_t shift, uint16_t ul, uint16_t lr, uint8_t clampMode, uint8_t mask,
                   int32_t& low, int32_t& high) {
    // A minimum above the maximum means no coordinate range was gathered, so both bounds stay
    // open. Otherwise the low end is truncated and the high end rounded up after scaling, and the
    // tile's origin is subtracted; ul carries two fractional bits, hence the shift by 2.
    if (minCoord <= maxCoord) {
        const double scale = shiftScale(shift);
        low = int32_t(std::trunc(double(minCoord) * scale)) - (ul >> 2);
        high = int32_t(std::trunc(std::ceil(double(maxCoord) * scale))) - (ul >> 2);
    } else {
        low = INT32_MIN;
        high = INT32_MAX;
    }
    // Clamping keeps samples inside the tile. The size is in quarter texels and is rounded up: ul
    // 0 and lr 126 give 129 >> 2 = 32.
    if (clamped(clampMode, mask)) {
        low = std::max(low, 0);
        high = std::min(high, (int32_t(lr) - int32_t(ul) + 3) >> 2);
    }
    mask &= 0xF;
    // A wrapped axis repeats every 2^mask texels. A range that starts below zero reaches back into
    // the previous repeat, so its upper bound becomes the full period: mask 5 with low -4 and high
    // 10 gives 32. As mask 0 always takes the clamp above, high never leaves here as INT32_MAX.
    if (mask != 0) {
        const int32_t period = int32_t(1) << mask;
        high = low < 0 ? period : std::min(high, period);
    }
}

// Settles for each valid tile whether it samples from a tile copy or from raw TMEM. It has to run
// before the draw loop of fullSync, which turns these two fields into render flags and the pair's
// sync request. Developer mode only adds warnings and does not change the outcome.
void checkTiles(Workload& workload, bool developerMode) {
    std::vector<DrawCallTile>& tiles = workload.drawData.drawTiles;
    for (uint32_t i = 0; i < uint32_t(tiles.size()); i++) {
        DrawCallTile& d = tiles[i];
        if (d.valid != 1) continue;
        const TileDescriptor& t = d.tile;
        if (developerMode) {
            if (clamped(t.cms, t.masks) && t.uls > t.lrs) {
                WorkloadWarning warning;
                warning.message = format("Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value "
                                         "than the right coordinate. Only one column of pixels can be used.",
                                         i);
                recordTileWarning(workload, std::move(warning), i);
            }
            if (clamped(t.cmt, t.maskt) && t.ult > t.lrt) {
                WorkloadWarning warning;
                warning.message = format("Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value "
                                         "than the bottom coordinate. Only one row of pixels can be used.",
                                         i);
                recordTileWarning(workload, std::move(warning), i);
            }
        }
        if (d.tileCopyUsed || d.rawTMEM) {
            int32_t sLow, sHigh, tLow, tHigh;
            sampledExtent(d.minTexcoord[0], d.maxTexcoord[0], t.shifts, t.uls, t.lrs, t.cms, t.masks, sLow, sHigh);
            sampledExtent(d.minTexcoord[1], d.maxTexcoord[1], t.shiftt, t.ult, t.lrt, t.cmt, t.maskt, tLow, tHigh);
            if (d.tileCopyUsed) {
                // The copy is usable only if it covers everything the draws can reach on both
                // axes. Then raw TMEM access is not needed; if not, the copy is given up and
                // rawTMEM keeps the value it came with.
                if (sHigh <= int32_t(d.tileCopyWidth) && tHigh <= int32_t(d.tileCopyHeight)) {
                    d.rawTMEM = 0;
                } else {
                    d.tileCopyUsed = 0;
                }
            }
            // Only tiles with a sample size above 4096 on some axis are measured again, now with
            // the extent that the draws really reach. Smaller ones keep their flag.
            if (d.rawTMEM && (d.sampleWidth > 4096 || d.sampleHeight > 4096)) {
                d.sampleWidth = uint16_t(sHigh);
                d.sampleHeight = uint16_t(tHigh);
                // 32-bit RGBA texels are split over the two halves of TMEM, and a palette occupies
                // the upper half, so in both cases only 2048 of the 4096 bytes can hold the texels
                // addressed here.
                const int64_t limit = ((t.fmt == 0 && t.siz == 3) || d.tlut != 0) ? 2048 : 4096;
                const int64_t bytes = ((int64_t(uint16_t(sHigh)) << std::min<uint32_t>(t.siz & 3, 2)) >> 1) +
                                      (int64_t(uint16_t(tHigh)) * 8 - 8) * t.line;
                d.rawTMEM = bytes > limit ? 1 : 0;
            }
        }
        // Tested after the flag has been settled, so a tile that was just cleared gives no
        // warning.
        if (developerMode && d.rawTMEM) {
            WorkloadWarning warning;
            warning.message = format("Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big "
                                     "mask or big clamp coordinates. Unable to provide a fast path for texture sampling.",
                                     i);
            recordTileWarning(workload, std::move(warning), i);
        }
    }
}

// The four selectors of one blender cycle, which computes p * a + m * b. Selector 3 for a or b is
// a zero weight, b == 0 is one minus a, and p or m == 1 is the framebuffer colour. A cycle passes
// when one weight is zero or when both inputs are the same colour with weights that add up to one.
struct BlenderCycle {
    uint32_t p, a, m, b;
    bool pass() const { return a == 3 || b == 3 || (b == 0 && p == m); }
    bool standard() const { return pass() || b == 0; }
    bool readsMemory() const { return p == 1 || m == 1; }
};

struct BlenderAnalysis {
    bool fastPath;
    uint32_t approximation;
};

// Decides whether the blend can take the fast path and, if it can't, which approximation fits.
// Approximation 0 together with no fast path means that neither was found, which is what fullSync
// warns about.
BlenderAnalysis analyseBlender(uint32_t omL, uint32_t cycleType) {
    int32_t blendCycles = cycleType == 0 ? 1 : (cycleType == 1 ? 2 : 0);
    // Without the force-blend bit the last cycle is not counted: two cycles become one and one
    // becomes none. Copy and fill start at zero, so the max keeps them from reaching -1.
    if ((omL & (1u << 14)) == 0) blendCycles = std::max(blendCycles - 1, 0);
    const BlenderCycle c0{field(omL, 30, 2), field(omL, 26, 2), field(omL, 22, 2), field(omL, 18, 2)};
    const BlenderCycle c1{field(omL, 28, 2), field(omL, 24, 2), field(omL, 20, 2), field(omL, 16, 2)};
    BlenderAnalysis result{false, 0};
    switch (blendCycles) {
    case 0: result.fastPath = true; break;
    case 1: result.fastPath = c0.standard() || !c0.readsMemory(); break;
    default:
        // The first cycle may read memory only if it passes an input through, while the second may
        // also mix with weights a and one minus a. For 0xC8104000 in two-cycle mode the first
        // cycle has p 3 and m 0 and never reads memory, and the second has b 0, so the fast path
        // holds.
        result.fastPath = (c0.pass() || !c0.readsMemory()) && (c1.standard() || !c1.readsMemory());
        if (!result.fastPath) {
            // The order matters, because each case that meets this test also meets the looser one
            // below. 0x00504000 in two-cycle mode has m 1 and all other selectors 0 in both
            // cycles, which gives approximation 1; with p 3 in the first cycle it would give 2.
            if (c0.m == 1 && c1.m == 1 && c0.p == 0 && c0.b == 0 && c1.p == 0 && c0.a == 0 && c1.a == 0 && c1.b == 0) {
                result.approximation = 1;
            } else if (c0.m == 1 && c1.m == 1 && c1.b == 0 && c0.p != 1 && c0.b == 0 && c1.p == 0) {
                result.approximation = 2;
            }
        }
        break;
    }
    return result;
}

// Rectangle steps are s5.10 fixed point, so these are +1.0 and -1.0 texel per pixel. The cast lets
// the negative step be compared by its bits.
bool unscaledStep(int16_t step) { return uint16_t(step) == 0x0400 || uint16_t(step) == 0xFC00; }

} // namespace

void EmulationState::fullSync() {
    // 1-3: the last draw call and pair.
    flush();
    // Must follow the flush, so that the last draw call is already in the pair when the pair is
    // closed.
    submitFramebufferPair(FlushReason::ProcessedAllLists);
    Workload& W = currentWorkload();

    // 4: framebuffer work found after the last pair goes to it, or to a pair made for it.
    if (!pendingFramebufferOperations.empty() || !pendingFramebufferDiscards.empty()) {
        // A frame without any pair still needs a place for its pending work, so one is made from
        // the current colour and depth images. Without it the index below would be fbPairCount - 1
        // with a count of zero.
        if (W.fbPairCount == 0) {
            W.addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz, rdp->colorImage.width,
                                 rdp->depthImage.address);
        }
        FramebufferPair& last = W.fbPairs[W.fbPairCount - 1];
        last.startOperations.insert(last.startOperations.end(), pendingFramebufferOperations.begin(),
                                    pendingFramebufferOperations.end());
        last.discardAddresses.insert(last.discardAddresses.end(), pendingFramebufferDiscards.begin(),
                                     pendingFramebufferDiscards.end());
        // Both lists have been copied to the pair; leaving them filled would apply the same work
        // again in the next frame.
        pendingFramebufferOperations.clear();
        pendingFramebufferDiscards.clear();
    }

    // 5-6: the frame's values and switches.
    W.ditherNoiseStrength = ditherNoiseStrength;
    W.texcoordWrapPeriod[0] = interpolationWrap.x;
    W.texcoordWrapPeriod[1] = interpolationWrap.y;
    W.texcoordWrapTail[0] = interpolationWrap.tail[0];
    W.texcoordWrapTail[1] = interpolationWrap.tail[1];
    const EmulatorConfiguration& emulator = ext.emulatorConfig != nullptr ? *ext.emulatorConfig : DefaultEmulatorConfiguration;
    const EnhancementConfiguration& enhancements =
        ext.enhancementConfig != nullptr ? *ext.enhancementConfig : DefaultEnhancementConfiguration;
    FrameSwitches switches;
    // -1 leaves the choice to the configuration; any other value overrides it, with 0 as off.
    switches.renderToRAM = renderToRAM == -1 ? emulator.renderToRAM : renderToRAM != 0;
    switches.developerMode = ext.userConfig != nullptr && ext.userConfig->developerMode;
    switches.linearFilteringForced = ext.userConfig != nullptr && !ext.userConfig->threePointFiltering;
    const UserConfiguration::Upscale2D upscale2D =
        ext.userConfig != nullptr ? ext.userConfig->upscale2D : UserConfiguration::Upscale2D::ScaledOnly;
    // Asked once before the loop, so all draws of the frame carry the same UsesHDR flag.
    const bool highPrecision = ext.components != nullptr && ext.components->highPrecisionColor(ext.shaderLibrary);

    // 7: the tiles.
    checkTiles(W, switches.developerMode);

    // 8: the draw calls, in pair, projection and draw order.
    DrawData& drawData = W.drawData;
    // The two lists run in parallel: tileStart + i names the same tile in both.
    const std::vector<DrawCallTile>& drawTiles = drawData.drawTiles;
    const std::vector<RDPTile>& rdpTiles = drawData.rdpTiles;
    // The draws' geometry was appended in this order; every workload starts its lists empty.
    uint32_t faceIndexCounter = 0;
    uint32_t cpuVertexCounter = 0;
    for (uint32_t p = 0; p < W.fbPairCount; p++) {
        FramebufferPair& pair = W.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            const bool viewport = projection.usesViewport();
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall& dc = projection.drawCalls[k];
                dc.interpolationEnabled = 1;
                dc.frameWord = 0;
                // Each draw owns three entries per triangle in the list its projection uses, so
                // the starts are running sums. Viewport draws of 2 and 4 triangles start at 0 and
                // 6, and the next one at 18. Skipping a draw here would shift the start of every
                // later one.
                if (viewport) {
                    dc.faceIndicesStart = faceIndexCounter;
                    faceIndexCounter += 3 * dc.triangleCount;
                } else {
                    dc.cpuVertexStart = cpuVertexCounter;
                    cpuVertexCounter += 3 * dc.triangleCount;
                }

                ShaderDescription& desc = dc.shaderDesc;
                desc.ccL = dc.colorCombiner.L;
                desc.ccH = dc.colorCombiner.H;
                desc.omL = dc.otherModeL;
                desc.omH = dc.otherModeH;
                uint32_t flags = 0;
                const uint32_t cycleType = field(dc.otherModeH, 20, 2);

                const auto blender = analyseBlender(dc.otherModeL, cycleType);
                // An approximated blend is accepted silently. The warning goes into the same list
                // as the tile warnings, with its kind telling them apart and its indices naming
                // pair, projection and draw.
                if (switches.developerMode && !blender.fastPath && blender.approximation == 0) {
                    WorkloadWarning warning;
                    warning.kind = WorkloadWarning::DrawCall;
                    warning.message = "Unable to provide a fast rendering path for blender with non-standard behavior. The render "
                                      "mode might not be intentional.";
                    warning.indices[0] = p;
                    warning.indices[1] = j;
                    warning.indices[2] = k;
                    W.tileWarnings.push_back(std::move(warning));
                }

                const bool rect = projection.type == 3;
                if (rect) flags |= RenderFlags::Rect;
                if (viewport) {
                    if (dc.noNearClipping) flags |= RenderFlags::NoNearClipping;
                    // The masks come with the draw because microcodes place these geometry mode
                    // bits differently. One matching cull bit is enough.
                    if (dc.geometryMode & dc.cullBothMask) flags |= RenderFlags::Culling;
                    if (dc.geometryMode & dc.smoothShadingValue) flags |= RenderFlags::SmoothShade;
                } else {
                    flags |= RenderFlags::NoNearClipping | RenderFlags::SmoothShade;
                }
                // Mode 2 asks for linear filtering outright, mode 1 only where the draw itself
                // selects bilinear; the user's switch overrides both.
                const uint32_t filterMode = field(dc.extendedFlags, 1, 2);
                const bool bilinear = field(dc.otherModeH, 12, 2) == 2;
                if (filterMode == 2 || (filterMode == 1 && bilinear) || switches.linearFilteringForced) {
                    flags |= RenderFlags::LinearFiltering;
                }
                // A one-cycle combiner reads only its own cycle.
                const OtherMode otherMode{dc.otherModeL, dc.otherModeH};
                if (combinerUsesTexel(dc.colorCombiner, otherMode, 0, false)) flags |= RenderFlags::UsesTexture0;
                if (combinerUsesTexel(dc.colorCombiner, otherMode, 1, false)) flags |= RenderFlags::UsesTexture1;
                flags |= blender.approximation << RenderFlags::BlenderApproximationShift;
                if (highPrecision) flags |= RenderFlags::UsesHDR;
                flags |= (sampleCountLog2 & 3) << RenderFlags::SampleCountShift;
                const bool lod = field(dc.otherModeH, 16, 1) != 0;
                if (lod && (enhancements.scaleLOD || (dc.extendedFlags & 8) != 0)) flags |= RenderFlags::ScaleLOD;
                bool upscale = true;
                // Triangles, and rectangles under All, are always upscaled. Other rectangles
                // follow bit 0 of their extended flags, and ScaledOnly adds those not drawn one to
                // one: a step of 0x0200, half a texel per pixel, turns it on.
                if (rect && upscale2D != UserConfiguration::Upscale2D::All) {
                    upscale = (dc.extendedFlags & 1) != 0;
                    if (upscale2D == UserConfiguration::Upscale2D::ScaledOnly && !(unscaledStep(dc.rectDsdx) && unscaledStep(dc.rectDtdy))) {
                        upscale = true;
                    }
                }
                if (upscale) flags |= RenderFlags::Upscale2D;

                // Tiles.
                const uint32_t tileCount = dc.tileCount;
                const uint32_t tileStart = dc.tileStart;
                // The sum is done in size_t so that it can't wrap at 32 bits, and both parallel
                // lists must hold the tile.
                auto inRange = [&](uint32_t i) { return size_t(tileStart) + i < drawTiles.size() && size_t(tileStart) + i < rdpTiles.size(); };
                if (tileCount == 0) {
                    flags &= ~RenderFlags::TileBits;
                } else {
                    for (uint32_t i = 0; i < tileCount && inRange(i); i++) {
                        const DrawCallTile& tile = drawTiles[tileStart + i];
                        // One raw tile is enough to mark the whole draw. A framebuffer texture
                        // without a usable copy makes the pair ask for a sync, and no later draw
                        // takes that back.
                        if (tile.rawTMEM) flags |= RenderFlags::RawTMEM;
                        if (tile.framebufferTexture == 1 && tile.tileCopyUsed == 0) pair.syncRequired = 1;
                    }
                    auto tileModes = [](const RDPTile& tile, uint32_t cmsShift, uint32_t cmtShift, uint32_t samplerShift) {
                        return (uint32_t(tile.cms & 3) << cmsShift) | (uint32_t(tile.cmt & 3) << cmtShift) |
                               ((tile.nativeSampler & 0xF) << samplerShift);
                    };
                    if (inRange(0)) {
                        const RDPTile& first = rdpTiles[tileStart];
                        const RDPTile& second = (tileCount >= 2 && inRange(1)) ? rdpTiles[tileStart + 1] : first;
                        bool dynamic = false;
                        // With LOD the tile can change from pixel to pixel, so fixed modes are
                        // valid only if the tiles agree in clamp modes, format and size. One that
                        // differs makes the draw dynamic, and its mode bits are left zero.
                        if (tileCount >= 2 && lod) {
                            for (uint32_t i = 1; i < tileCount && inRange(i); i++) {
                                const RDPTile& other = rdpTiles[tileStart + i];
                                if (other.cms != first.cms || other.cmt != first.cmt || other.fmt != first.fmt || other.siz != first.siz) {
                                    dynamic = true;
                                }
                            }
                        }
                        if (dynamic) {
                            flags |= RenderFlags::DynamicTiles;
                            flags &= ~RenderFlags::TileModeBits;
                        } else {
                            // Under LOD the tiles were just found to agree, so the first stands
                            // for both slots. Without LOD the second slot takes its own tile, or
                            // the first again when the draw has only one.
                            const RDPTile& tile1 = (tileCount >= 2 && lod) ? first : second;
                            flags |= tileModes(first, RenderFlags::Tile0CmsShift, RenderFlags::Tile0CmtShift,
                                               RenderFlags::Tile0NativeSamplerShift);
                            flags |= tileModes(tile1, RenderFlags::Tile1CmsShift, RenderFlags::Tile1CmtShift,
                                               RenderFlags::Tile1NativeSamplerShift);
                        }
                    }
                }
                desc.flags = flags;

                // Fill draws submit no shader description, but the two lists below still get an
                // entry for them, which keeps one entry per draw in draw order.
                if (cycleType != 3 && ext.shaderDescriptions != nullptr) ext.shaderDescriptions->submit(desc);
                drawData.rdpParams.push_back(dc.rdpParams);
                drawData.renderParams.push_back(RenderParams{desc.ccL, desc.ccH, desc.omL, desc.omH, desc.flags});
            }
        }
    }

    // The rest of the full sync belongs to the application: uploads, presets, the queue and the
    // start of the next frame. Without one the finished workload stays at the write cursor.
    if (ext.frameHandOver != nullptr) ext.frameHandOver->handOver(*this, W, switches);
}

// Starts the workload at the write cursor with the current counter value and then advances it: at
// 7 the workload gets 7 and the counter becomes 8. The interpreter may be absent, but rsp and rdp
// have to be set.
void EmulationState::beginNextFrame() {
    currentWorkload().start(workloadCounter);
    workloadCounter++;
    if (ext.interpreter != nullptr) ext.interpreter->extendedOpcode = 0;
    resetExtendedState();
    rsp->resetExtended();
    rdp->resetExtended();
}

} // namespace Tessera
