// The draw call under construction: closing it into the frame when geometry has changed state,
// and assembling the next one from the attributes marked since, with its tiles and loads.
#include <algorithm>

#include "common/workload.hpp"
#include "emulation/combiner.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/interpreter.hpp"

namespace Tessera {

namespace {

// The texture-coordinate scale of a tile's shift: 1/2^n for 0-10, 2^(16 - n) for 11-15.
float shiftScale(uint8_t shift) {
    shift &= 0xF;
    // A shift of 3 gives 1/8, 11 gives 2^5 = 32 and 15 gives 2. The mask above keeps both shift
    // amounts within 0 to 10.
    return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift));
}

// Texels one axis can sample: the clamped extent, the mask's period, or 0xFFFF when unbounded.
uint16_t sampleExtent(uint8_t mask, uint8_t clampMode, uint16_t ul, uint16_t lr) {
    mask &= 0xF;
    uint32_t clamped = 0xFFFF;
    // Corners are in quarter texels and lr is inclusive, hence the + 4: ul 0 and lr 124 give 128 /
    // 4 = 32 texels. Inverted corners give 1, so the result is at least 1 and the height minus one
    // in updateDrawCall cannot wrap.
    if (mask == 0 || (clampMode & 2)) clamped = uint32_t(std::max<int32_t>((int32_t(lr) - int32_t(ul) + 4) / 4, 1));
    const uint32_t masked = mask != 0 ? (1u << mask) : 0xFFFFu;
    return uint16_t(std::min(clamped, masked));
}

// A clamped axis whose clamp edge falls on the mask's period samples like a native sampler.
bool clampsToPeriod(uint8_t mask, uint8_t clampMode, uint16_t ul, uint16_t lr) {
    mask &= 0xF;
    if (mask == 0 || !(clampMode & 2)) return true;
    // Each edge is rounded down to a whole texel before subtracting, unlike in sampleExtent. With
    // ul 0, lr 124 and mask 5, 32 - 0 equals 1 << 5, so the clamp edge meets the period.
    return ((int32_t(lr) + 4) >> 2) - (int32_t(ul) >> 2) == (int32_t(1) << mask);
}

// Gives codes 1 to 9, leaving 0 to mean that no native sampler fits. Modes 2 and 3 share a row or
// a column, since the clamp bit decides whatever the mirror bit says; s = 2 with t = 0 gives 7.
uint32_t nativeSamplerFor(uint32_t s, uint32_t t) {
    static constexpr uint8_t Table[3][4] = {{1, 2, 3, 3}, {4, 5, 6, 6}, {7, 8, 9, 9}};
    return Table[std::min<uint32_t>(s, 2)][t & 3];
}

const EmulatorConfiguration DefaultEmulatorConfiguration;

} // namespace

// Closes the draw call with the state it was assembled from, so it must run before updateDrawCall
// overwrites that state in place. Without triangles it does nothing and the draw call stays open,
// loads included. The RSP fields copied first have no attribute mark of their own and are
// therefore read at closing time.
void EmulationState::flush() {
    if (drawCall.triangleCount == 0) return;
    drawCall.noNearClipping = rsp->noNearClipping;
    drawCall.cullBothMask = rsp->cullBothMask;
    drawCall.smoothShadingValue = rsp->smoothShadingValue;
    drawCall.attributeChanges = drawAttributeChanges.mask;
    Workload& workload = currentWorkload();
    // The index is the count before the increment, so it runs across the whole workload and not
    // per framebuffer pair.
    drawCall.instanceIndex = workload.drawCallCount++;

    const uint32_t pairIndex = workload.currentFramebufferPairIndex();
    FramebufferPair& pair = workload.fbPairs[pairIndex];
    // Every draw path opens a projection before its first triangle.
    if (pair.projectionCount > 0) {
        pair.addDrawCall(drawCall);
        const uint32_t projectionIndex = pair.projectionCount - 1;
        Projection& projection = pair.projections[projectionIndex];
        if (drawCallTag.tag != nullptr) {
            // Only the first draw call under a tag records its position; later ones just raise the
            // count. The index is read after addDrawCall, so drawCallCount - 1 names the call just
            // added.
            if (drawCallTag.drawCallCount == 0) {
                drawCallTag.framebufferPairIndex = pairIndex;
                drawCallTag.projectionIndex = projectionIndex;
                drawCallTag.drawCallIndex = projection.drawCallCount - 1;
            }
            drawCallTag.drawCallCount++;
        }
        if (rspLightsActive && lightEstimator) {
            const GBI* gbi = ext.interpreter != nullptr ? ext.interpreter->currentGBI : nullptr;
            const bool pointLighting = gbi != nullptr && gbi->pointLighting != 0 &&
                                       (rsp->geometryModeTop() & RSP::GeometryPointLighting) != 0;
            // The ambient record sits right after the counted lights: with two lights it is
            // lights[2]. Clamping to 7 keeps that index inside the eight slots.
            const int32_t count = std::clamp<int32_t>(rsp->lightCount, 0, RSP::MaxLights);
            for (int32_t i = 0; i < count; i++) lightEstimator->estimateLight(projection, rsp->lights[i].words, pointLighting);
            lightEstimator->estimateAmbientLight(projection, rsp->lights[count].words);
        }
    }

    // Draw calls between an extended draw of type 1 and one of type 2 are gated by a vertex depth
    // test; their indices are counted for it.
    if (drawCall.vertexTestZ == 1) {
        extendedModeActive = true;
    } else if (drawCall.vertexTestZ == 2) {
        extendedModeActive = false;
    } else if (extendedModeActive) {
        // The draws that open and close the gate are not counted themselves. A gated draw of 4
        // triangles adds 12.
        workload.extraIndexCount += 3 * drawCall.triangleCount;
    }

    drawCall.rectDsdx = drawCall.rectDtdy = 0;
    drawCall.loadStart = drawCall.loadCount = 0;
    // A start above the end makes the transform range empty. Fields not reset here carry over to
    // the next draw call, because updateDrawCall refreshes only what is marked.
    drawCall.worldTransformStart = 0xFFFF;
    drawCall.worldTransformEnd = 0;
    drawCall.triangleCount = 0;
}

// True tells the caller that the draw call's attributes are out of date, even when flush had no
// triangles to close. The marks stay set until updateDrawCall consumes them.
bool EmulationState::checkDrawAttributes() {
    if (!drawAttributeChanges.any()) return false;
    flush();
    return true;
}

// Copies only the marked attributes into the draw call; the others keep their values from the
// previous one. The combiner and other mode have to be copied before the tile block, which reads
// them back from the draw call.
void EmulationState::updateDrawCall() {
    const uint32_t mask = drawAttributeChanges.mask;
    auto marked = [mask](DrawAttribute attribute) { return (mask & drawAttributeBit(attribute)) != 0; };
    RDP& r = *rdp;
    DrawCall& d = drawCall;
    RDPParams& p = d.rdpParams;
    auto copyColor = [](float (&out)[4], const ColorFloat& color) {
        out[0] = color.r;
        out[1] = color.g;
        out[2] = color.b;
        out[3] = color.a;
    };

    if (marked(DrawAttribute::Combine)) d.colorCombiner = r.combinerStack.top();
    if (marked(DrawAttribute::OtherMode)) {
        d.otherModeL = r.otherMode.L;
        d.otherModeH = r.otherMode.H;
    }
    if (marked(DrawAttribute::GeometryMode)) d.geometryMode = rsp->geometryModeTop();
    if (marked(DrawAttribute::PrimColor)) {
        copyColor(p.primColor, r.primColorStack.top());
        p.primLOD[0] = r.primLODStack.top().fraction;
        p.primLOD[1] = r.primLODStack.top().minimumLevel;
    }
    if (marked(DrawAttribute::PrimDepth)) {
        p.primDepth[0] = r.primDepth[0];
        p.primDepth[1] = r.primDepth[1];
    }
    if (marked(DrawAttribute::EnvColor)) copyColor(p.envColor, r.envColorStack.top());
    if (marked(DrawAttribute::FogColor)) copyColor(p.fogColor, r.fogColorStack.top());
    if (marked(DrawAttribute::BlendColor)) copyColor(p.blendColor, r.blendColorStack.top());
    if (marked(DrawAttribute::FillColor)) d.fillColor = r.fillColorStack.top();
    if (marked(DrawAttribute::Convert)) std::copy(std::begin(r.convertK), std::end(r.convertK), p.convertK);
    if (marked(DrawAttribute::Key)) {
        std::copy(std::begin(r.keyCenter), std::end(r.keyCenter), p.keyCenter);
        std::copy(std::begin(r.keyScale), std::end(r.keyScale), p.keyScale);
    }
    if (marked(DrawAttribute::Scissor)) {
        const ScissorEntry& scissor = r.scissor();
        d.scissor = scissor.rect;
        d.scissorMode = scissor.mode;
        d.scissorLeftOrigin = scissor.leftOrigin;
        d.scissorRightOrigin = scissor.rightOrigin;
    }

    if (marked(DrawAttribute::Combine) || marked(DrawAttribute::OtherMode) || marked(DrawAttribute::Texture)) {
        Workload& workload = currentWorkload();
        DrawData& drawData = workload.drawData;
        const OtherMode otherMode{d.otherModeL, d.otherModeH};
        uint32_t count;
        // With texture LOD enabled, each level gets a tile. Otherwise the combiner decides, and
        // using texel 1 alone still takes two tiles, because a tile's position in the range is its
        // texel number.
        if ((d.otherModeH >> 16) & 1) {
            count = d.textureLevels;
        } else {
            const bool texel0 = combinerUsesTexel(d.colorCombiner, otherMode, 0, false);
            const bool texel1 = combinerUsesTexel(d.colorCombiner, otherMode, 1, false);
            count = texel1 ? 2 : (texel0 ? 1 : 0);
        }
        const uint32_t first = uint32_t(drawData.rdpTiles.size());
        // Both arrays grow together so that one index names the same tile in each. New entries are
        // appended, leaving the ranges of earlier draw calls intact, and the references in the
        // loop are taken only after this growth, which may move the elements.
        drawData.rdpTiles.resize(first + count, RDPTile{});
        drawData.drawTiles.resize(first + count, DrawCallTile::zeroed());
        d.tileStart = first;
        d.tileCount = count;
        const EmulatorConfiguration& emulator = ext.emulatorConfig != nullptr ? *ext.emulatorConfig : DefaultEmulatorConfiguration;
        const uint32_t tlut = d.otherModeH & 0xC000;

        for (uint32_t i = 0; i < count; i++) {
            // Tile numbers wrap within the eight descriptors: the tile after 7 is 0.
            const uint32_t j = (d.textureTile + i) & 7;
            const TileDescriptor& tile = r.tiles[j];
            DrawCallTile& D = drawData.drawTiles[first + i];
            RDPTile& G = drawData.rdpTiles[first + i];
            if (tile.line == 0) continue; // kept, but invalid
            const uint32_t siz = tile.siz & 3;
            const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
            D.tile = tile;
            D.tlut = tlut;
            // Minimum above maximum is the empty range, so the first coordinate merged in sets
            // both ends.
            D.minTexcoord[0] = D.minTexcoord[1] = INT32_MAX;
            D.maxTexcoord[0] = D.maxTexcoord[1] = INT32_MIN;
            D.valid = 1;
            D.lineWidth = uint16_t(uint32_t(tile.line) << (4 + (rgba32 ? 1 : 0) - siz));
            D.sampleWidth = sampleExtent(tile.masks, tile.cms, tile.uls, tile.lrs);
            D.sampleHeight = sampleExtent(tile.maskt, tile.cmt, tile.ult, tile.lrt);
            // A palette takes the upper half of TMEM and RGBA32 uses both halves in parallel, so
            // either leaves 2048 bytes of address range.
            const uint64_t limit = (tlut != 0 || rgba32) ? 2048 : 4096;
            const uint64_t bytes = ((uint64_t(D.sampleWidth) << std::min<uint32_t>(siz, 2)) >> 1) +
                                   (uint64_t(D.sampleHeight) - 1) * 8 * tile.line;
            D.rawTMEM = bytes > limit ? 1 : 0;

            G.fmt = tile.fmt;
            G.siz = tile.siz;
            G.stride = int32_t(tile.line) * 8;
            G.address = int32_t(tile.tmem) * 8;
            G.palette = tile.palette;
            G.masks = (tile.masks & 0xF) != 0 ? (1 << (tile.masks & 0xF)) : 0;
            G.maskt = (tile.maskt & 0xF) != 0 ? (1 << (tile.maskt & 0xF)) : 0;
            G.shifts = shiftScale(tile.shifts);
            G.shiftt = shiftScale(tile.shiftt);
            G.uls = float(tile.uls);
            G.ult = float(tile.ult);
            // An axis without a mask has no period to repeat, so it is made to clamp.
            G.cms = tile.cms | (G.masks == 0 ? 2 : 0);
            G.cmt = tile.cmt | (G.maskt == 0 ? 2 : 0);
            if (d.textured) {
                G.lrs = float(tile.lrs);
                G.lrt = float(tile.lrt);
            } else {
                // Untextured draws collapse the tile to its upper-left corner and clamp both axes
                // to it.
                G.lrs = G.uls;
                G.lrt = G.ult;
                G.cms |= 2;
                G.cmt |= 2;
            }
            const bool powerOfTwo = clampsToPeriod(tile.masks, tile.cms, tile.uls, tile.lrs) &&
                                    clampsToPeriod(tile.maskt, tile.cmt, tile.ult, tile.lrt);

            // The TMEM words the tile samples; a range past the end of its space is all of it.
            const uint32_t space = rgba32 ? 256 : 512;
            // Masking wraps the start into the usable space: with a palette, word 256 becomes 0.
            uint64_t firstWord = (tlut != 0 || rgba32) ? (tile.tmem & 0xFF) : (tile.tmem & 0x1FF);
            uint64_t endWord = firstWord + bytes / 8;
            if (endWord > space) {
                firstWord = 0;
                endWord = space;
            }
            TMEMTileCopy copy;
            if (framebufferManager) {
                copy = framebufferManager->checkRegionsTMEM(uint32_t(firstWord), uint32_t(endWord), D.lineWidth, tile.siz,
                                                            tile.fmt, tlut != 0, tile.palette);
            }
            D.framebufferTexture = copy.fromFramebufferArea ? 1 : 0;
            // textureHash holds the copy's id on this path and the tile's replacement hash on the
            // other; tileCopyUsed tells which.
            if (copy.width != 0 && emulator.copyWithGPU) {
                D.tileCopyUsed = 1;
                D.textureHash = copy.tileCopyId;
                D.tileCopyWidth = uint16_t(copy.width);
                D.tileCopyHeight = uint16_t(copy.height);
                D.tileCopySiz = copy.siz;
                D.tileCopyFmt = copy.fmt;
                D.reinterpret = (copy.reinterpret || tlut != 0) ? 1 : 0;
                G.nativeSampler = 0;
            } else {
                D.tileCopyUsed = 0;
                D.textureHash = r.tileReplacementHashes[j];
                // The tile holds framebuffer data but will not be sampled from a GPU copy, so the
                // pair is marked as needing a sync.
                if (D.framebufferTexture) workload.currentFramebufferPair().syncRequired = 1;
                // Built from the descriptor's modes, not from G.cms and G.cmt, which the
                // untextured case above may have forced to clamp.
                G.nativeSampler = powerOfTwo ? nativeSamplerFor(tile.cms | (G.masks == 0 ? 2u : 0u), tile.cmt | (G.maskt == 0 ? 2u : 0u))
                                             : 0;
            }
        }

        // The loads recorded since the last assembly join this draw call.
        const uint32_t loads = uint32_t(workload.loadOperations.size());
        // The count adds up because assembly can run again before any triangle is drawn. With 7
        // loads assigned and 10 recorded, the range is 3 loads from 7; if 2 more follow before a
        // flush, it becomes 5 from 7.
        d.loadCount += loads - workload.loadOperationsAssigned;
        d.loadStart = loads - d.loadCount;
        workload.loadOperationsAssigned = loads;
    }

    if (marked(DrawAttribute::Lights)) rspLightsActive = rsp->lightCount > 0;
    if (marked(DrawAttribute::ObjectRenderMode)) d.objectRenderMode = rsp->objectRenderMode;
    if (marked(DrawAttribute::Extended)) {
        d.vertexTestZ = rsp->extendedType;
        d.vertexTestZIndex = rsp->extendedIndex;
    }
    if (marked(DrawAttribute::ExtendedFlags)) d.extendedFlags = r.extendedFlags;
    // Later marks are changes against this draw call, and checkDrawAttributes returns false until
    // one is set.
    drawAttributeChanges.clear();
}

} // namespace Tessera
