// The RSP's triangles: every family's triangle commands end here. A triangle joins the draw call
// under construction (closing it when the pair, projection, texture state or attributes changed),
// appends its three vertex indices, and grows the pair's draw areas unless its winding says the
// GPU will cull it. Also the single-vertex draws of the vertex depth test and the conditional
// branches on a vertex's depth or w.
#include <algorithm>
#include <cmath>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/rsp.hpp"

namespace Tessera {

namespace {

// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. Converting an out-of-range double
// to int is undefined, hence the saturation; NaN fails both comparisons and ends as 0.
int32_t roundAway(float value) {
    const double v = std::round(double(value));
    return v >= 2147483647.0 ? INT32_MAX : (v <= -2147483648.0 ? INT32_MIN : (std::isnan(v) ? 0 : int32_t(v)));
}

} // namespace

void RSP::makeGuardRect(const GuardSource& source) {
    guard.valid = true;
    guard.source = source;
    const RSPViewport& viewport = viewportTop();
    const int32_t x1 = roundAway(4.0f * (viewport.translate[0] - float(clipRatios[0]) * viewport.scale[0]));
    const int32_t y1 = roundAway(4.0f * (viewport.translate[1] - float(clipRatios[1]) * viewport.scale[1]));
    const int32_t x2 = roundAway(4.0f * (viewport.translate[0] - float(clipRatios[2]) * viewport.scale[0]));
    const int32_t y2 = roundAway(4.0f * (viewport.translate[1] - float(clipRatios[3]) * viewport.scale[1]));
    // The corners are sorted because a negative viewport scale or swapped clip ratios would turn
    // the rectangle inside out.
    guard.rect = FixedPointRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// With raw set, the three numbers are vertex indices of the current workload; otherwise they are
// slots, looked up through vertexIndices. Every rejection comes before the draw call or the
// workload is touched.
void RSP::drawIndexedTriangle(uint32_t first, uint32_t second, uint32_t third, bool raw) {
    const uint32_t g = geometryModeTop();
    // The test for zero is needed because, without cull bits, the masked comparison would hold for
    // every triangle and drop them all.
    if (cullBothMask != 0 && (g & cullBothMask) == cullBothMask) return;
    if (!raw && (first >= SlotCount || second >= SlotCount || third >= SlotCount)) return;
    {
        // A slot loaded in an earlier frame names no vertex of this workload.
        const size_t vertices = state->currentWorkload().drawData.worldIndices.size();
        const uint32_t indices[3] = {raw ? first : vertexIndices[first], raw ? second : vertexIndices[second],
                                     raw ? third : vertexIndices[third]};
        for (uint32_t index : indices) {
            // This bound also protects the per-vertex arrays that are indexed further down.
            if (index >= vertices) return;
        }
    }

    RDP& rdp = *state->rdp;
    rdp.checkFramebufferPair();
    const uint32_t type = projectionType();
    // The triangles gathered so far belong to the old projection, so they are flushed before the
    // new one is added.
    if (!state->currentWorkload().currentFramebufferPair().matchesLastProjection(viewProjIndex, type)) {
        state->flush();
        addProjection(type);
    }
    DrawCall& drawCall = state->drawCall;
    if (drawCall.textured != textureOn || drawCall.textureTile != textureTile || drawCall.textureLevels != textureLevels) {
        drawCall.textured = textureOn;
        drawCall.textureTile = textureTile;
        drawCall.textureLevels = textureLevels;
        state->markDrawAttribute(DrawAttribute::Texture);
    }
    // This has to come after the texture comparison, which may mark an attribute, and before any
    // index is appended, so that the triangle falls into the updated draw call.
    if (state->checkDrawAttributes()) state->updateDrawCall();

    // Culled front faces are recorded in reverse order.
    uint32_t order[3] = {first, second, third};
    // Swapping the outer two vertices turns 0, 1, 2 into 2, 1, 0 and so reverses the winding. One
    // cull direction then serves both modes.
    if ((g & cullBothMask) == cullFrontValue) std::swap(order[0], order[2]);
    if (!raw) {
        for (uint32_t& slot : order) {
            // The use is marked while the number is still a slot; the next line replaces it with a
            // vertex index. Slot 70 sets bit 6 of word 1.
            vertexUsed[slot / 64] |= uint64_t(1) << (slot % 64);
            slot = vertexIndices[slot];
        }
    }

    Workload& workload = state->currentWorkload();
    DrawData& drawData = workload.drawData;
    const VertexBounds& b0 = drawData.vertexBounds[order[0]];
    const VertexBounds& b1 = drawData.vertexBounds[order[1]];
    const VertexBounds& b2 = drawData.vertexBounds[order[2]];
    if (drawCall.tileCount != 0) {
        int32_t bounds[4];
        // Entries 0 and 1 hold the minima and entries 2 and 3 the maxima, one pair for each
        // texture axis.
        for (int k = 0; k < 2; k++) {
            bounds[k] = std::min({b0.texcoords[k], b1.texcoords[k], b2.texcoords[k]});
            bounds[2 + k] = std::max({b0.texcoords[2 + k], b1.texcoords[2 + k], b2.texcoords[2 + k]});
        }
        rdp.mergeTexcoordBounds(drawData.drawTiles, bounds);
    }
    for (uint32_t index : order) drawData.faceIndices.push_back(index);
    const uint16_t w0 = drawData.worldIndices[order[0]], w1 = drawData.worldIndices[order[1]], w2 = drawData.worldIndices[order[2]];
    // Both ends are inclusive, and the range only grows while triangles join the draw call.
    drawCall.worldTransformStart = std::min({drawCall.worldTransformStart, w0, w1, w2});
    drawCall.worldTransformEnd = std::max({drawCall.worldTransformEnd, w0, w1, w2});

    bool counts = true;
    const Vector4& p0 = drawData.screenPositions[order[0]];
    const Vector4& p1 = drawData.screenPositions[order[1]];
    const Vector4& p2 = drawData.screenPositions[order[2]];
    if ((g & cullBothMask) != 0) {
        // The GPU culls by the winding; only triangles it keeps count for the draw areas.
        const float e1x = p1.x - p0.x, e1y = p1.y - p0.y, e2x = p2.x - p0.x, e2y = p2.y - p0.y;
        // The sign follows the order after the swap above. Points (0,0), (0,1), (1,0) give 1 and
        // count; exchanging the last two gives -1 and does not. A zero area still counts, while
        // NaN does not.
        const float cross = e1y * e2x - e2y * e1x;
        if (cross < 0.0f || std::isnan(cross)) counts = false;
    }
    const FixedPointRect scissor = rdp.scissor().rect;
    if (counts && !scissor.isNull()) {
        FramebufferPair& pair = workload.currentFramebufferPair();
        pair.scissorRect.merge(scissor);
        // The triangle's bounds (those of its vertices with numbers), cut by the scissor and the
        // guard at once: a rectangle that is null or misses another leaves the result inverted.
        const FixedPointRect& guard = guardRect();
        const FixedPointRect drawn(std::max({guard.ulx, scissor.ulx, std::min({b0.screen.ulx, b1.screen.ulx, b2.screen.ulx})}),
                                   std::max({guard.uly, scissor.uly, std::min({b0.screen.uly, b1.screen.uly, b2.screen.uly})}),
                                   std::min({guard.lrx, scissor.lrx, std::max({b0.screen.lrx, b1.screen.lrx, b2.screen.lrx})}),
                                   std::min({guard.lry, scissor.lry, std::max({b0.screen.lry, b1.screen.lry, b2.screen.lry})}));
        if (!drawn.isNull()) {
            pair.drawColorRect.merge(drawn);
            // The depth area grows only when bit 0x20 of the low mode word is set; the colour area
            // grows either way.
            if (otherModeTop().L & 0x20) pair.drawDepthRect.merge(drawn);
        }
    }
    // Culled triangles are counted as well, since their three indices were appended and the count
    // must match them.
    drawCall.triangleCount++;
}

// The vertex is drawn as a triangle with three equal corners. The type is set and marked before
// the draw so the draw call picks it up, then cleared and marked again so later triangles do not
// inherit it. extendedIndex stays set for repeatExtendedVertex.
void RSP::drawExtendedVertex(uint32_t slot) {
    const uint32_t s = slot & 0xFF;
    extendedType = 1;
    extendedIndex = vertexIndices[s];
    state->markDrawAttribute(DrawAttribute::Extended);
    drawIndexedTriangle(s, s, s, false);
    extendedType = 0;
    state->markDrawAttribute(DrawAttribute::Extended);
}

void RSP::repeatExtendedVertex() {
    extendedType = 2;
    state->markDrawAttribute(DrawAttribute::Extended);
    // The remembered vertex index is passed raw, because its slot may have been loaded with
    // another vertex since.
    drawIndexedTriangle(extendedIndex, extendedIndex, extendedIndex, true);
    extendedType = 0;
    state->markDrawAttribute(DrawAttribute::Extended);
}

bool RSP::branchForced() const {
    return forceBranch || (state->ext.enhancementConfig != nullptr && state->ext.enhancementConfig->forceBranch);
}

// If the target cannot be read the cursor stays where it is, and the list continues as though the
// branch had not been taken.
void RSP::branchTo(uint32_t address, DisplayListCommand** cursor) {
    const uint32_t physical = segmentedToPhysicalAligned(address);
    uint8_t* target = state->fromRDRAM(physical, sizeof(DisplayListCommand));
    if (target == nullptr) return;
    // The interpreter's advance lands on the target.
    *cursor = reinterpret_cast<DisplayListCommand*>(target) - 1;
}

void RSP::branchOnZ(uint32_t address, uint16_t slot, uint32_t value, DisplayListCommand** cursor) {
    if (slot >= SlotCount) return;
    if (!branchForced()) {
        const DrawData& drawData = state->currentWorkload().drawData;
        const uint32_t index = vertexIndices[slot];
        if (index >= drawData.screenPositions.size()) return;
        const float z = drawData.screenPositions[index].z;
        // The value carries 16 fraction bits and z is scaled by 1024: 0x02000000 is 512, so the
        // branch is taken for z below 0.5. Written as a negated comparison, it also stays put on
        // equality and on NaN.
        if (!(float(value) * (1.0f / 65536.0f) > z * 1024.0f)) return;
    }
    branchTo(address, cursor);
}

void RSP::branchOnW(uint32_t address, uint16_t slot, uint32_t value, DisplayListCommand** cursor) {
    if (slot >= SlotCount) return;
    // A forced branch skips the vertex lookup, so it is taken even when the slot names no vertex
    // of this workload.
    if (!branchForced()) {
        const DrawData& drawData = state->currentWorkload().drawData;
        const uint32_t index = vertexIndices[slot];
        if (index >= drawData.transformedPositions.size()) return;
        // Here the value is compared as a whole number without scaling: 1000 branches when w is
        // below 1000.
        if (!(float(value) > drawData.transformedPositions[index].w)) return;
    }
    branchTo(address, cursor);
}

void RSP::setNoNearClipping(bool enabled) {
    const uint8_t value = enabled ? 1 : 0;
    if (value == noNearClipping) return;
    // The flush comes before the change so that triangles already gathered keep the old setting.
    // Setting the same value again returns earlier and does not split the draw call.
    state->flush();
    noNearClipping = value;
}

} // namespace Tessera
