// The RSP's triangles: every family's triangle commands end here. A triangle joins the draw call
// under construction (closing it when the pair, projection, texture state or attributes changed),
// appends its three vertex indices, and grows the pair's draw areas unless its winding says the
// GPU will cull it. Also the single-vertex draws of the vertex depth test and the conditional
// branches on a vertex's depth or w.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/rsp.hpp"

namespace Tessera {

namespace {

// The lane helpers are small and called once per triangle: always in place.
#define AlwaysInline [[gnu::always_inline]] inline

// Integer lanes of SSE2, which has no 32-bit minimum, maximum or select of its own.
AlwaysInline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}
AlwaysInline __m128i minimum(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), b, a); }
AlwaysInline __m128i maximum(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
// The other pair of lanes in the place of each (lanes 2, 3, 0, 1).
AlwaysInline __m128i otherPair(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)); }

const __m128 TwoTo31 = _mm_set1_ps(2147483648.0f);
const __m128i Int32Max = _mm_set1_epi32(INT32_MAX), Int32Min = _mm_set1_epi32(INT32_MIN);

// float to int32 by truncation, saturating at both ends (NaN lanes are the caller's).
AlwaysInline __m128i truncateSaturated(__m128 v) { return select(_mm_castps_si128(_mm_cmpge_ps(v, TwoTo31)), Int32Max, _mm_cvttps_epi32(v)); }
// float to int32 by ceiling, saturating at both ends: the truncation, one up where it fell below.
AlwaysInline __m128i ceilSaturated(__m128 v) {
    const __m128i truncated = _mm_cvttps_epi32(v);
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(truncated), v));
    return select(_mm_castps_si128(_mm_cmpge_ps(v, TwoTo31)), Int32Max, _mm_sub_epi32(truncated, below));
}
// ceil(v) x 4 truncated to int32, saturating: beyond 2^29 the product leaves the int32 range.
AlwaysInline __m128i ceilTimesFourSaturated(__m128 v) {
    const __m128 limit = _mm_set1_ps(536870912.0f);
    const __m128i scaled = _mm_slli_epi32(ceilSaturated(v), 2);
    const __m128i low = select(_mm_castps_si128(_mm_cmple_ps(v, _mm_sub_ps(_mm_setzero_ps(), limit))), Int32Min, scaled);
    return select(_mm_castps_si128(_mm_cmpge_ps(v, limit)), Int32Max, low);
}

// Lanes (x, y) of three points as two registers, (x0 y0 x1 y1) and (x2 y2 x2 y2), and the lanes
// of points whose x and y are both numbers.
struct PointPairs {
    __m128 first, second;
    __m128i firstValid, secondValid;
};
AlwaysInline PointPairs pointPairs(const float* p0, const float* p1, const float* p2) {
    PointPairs pairs;
    const __m128 a = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p0)));
    const __m128 b = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p1)));
    const __m128 c = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p2)));
    pairs.first = _mm_movelh_ps(a, b);
    pairs.second = _mm_movelh_ps(c, c);
    auto valid = [](__m128 v) {
        const __m128i ordered = _mm_castps_si128(_mm_cmpord_ps(v, v));
        return _mm_and_si128(ordered, _mm_shuffle_epi32(ordered, _MM_SHUFFLE(2, 3, 0, 1)));
    };
    pairs.firstValid = valid(pairs.first);
    pairs.secondValid = valid(pairs.second);
    return pairs;
}

// Lanes (low x, low y, high x, high y) over the valid points of the pairs, from their lows and
// highs; (INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN) when none is valid.
AlwaysInline __m128i mergeBounds(const PointPairs& pairs, __m128i firstLow, __m128i secondLow, __m128i firstHigh, __m128i secondHigh) {
    __m128i low = minimum(select(pairs.firstValid, firstLow, Int32Max), select(pairs.secondValid, secondLow, Int32Max));
    __m128i high = maximum(select(pairs.firstValid, firstHigh, Int32Min), select(pairs.secondValid, secondHigh, Int32Min));
    low = minimum(low, otherPair(low));
    high = maximum(high, otherPair(high));
    return _mm_unpacklo_epi64(low, high);
}

// The triangle's screen bounds in 10.2: per point x and y times four truncated for the upper
// left, their ceilings times four for the lower right.
AlwaysInline FixedPointRect screenBounds(const Vector4& p0, const Vector4& p1, const Vector4& p2) {
    const PointPairs pairs = pointPairs(&p0.x, &p1.x, &p2.x);
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128i bounds =
        mergeBounds(pairs, truncateSaturated(_mm_mul_ps(pairs.first, four)), truncateSaturated(_mm_mul_ps(pairs.second, four)),
                    ceilTimesFourSaturated(pairs.first), ceilTimesFourSaturated(pairs.second));
    FixedPointRect rect;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&rect), bounds);
    return rect;
}

// The triangle's texture coordinates truncated (low s, low t) and ceiled (high s, high t).
AlwaysInline __m128i texcoordBounds(const float* t0, const float* t1, const float* t2) {
    const PointPairs pairs = pointPairs(t0, t1, t2);
    return mergeBounds(pairs, truncateSaturated(pairs.first), truncateSaturated(pairs.second), ceilSaturated(pairs.first),
                       ceilSaturated(pairs.second));
}

// Bitwise equality of two plain records (a viewport of not-a-number values equals itself).
template <class T>
bool sameBits(const T& a, const T& b) {
    static_assert(sizeof(T) % 8 == 0);
    uint64_t x[sizeof(T) / 8], y[sizeof(T) / 8];
    std::memcpy(x, &a, sizeof(T));
    std::memcpy(y, &b, sizeof(T));
    uint64_t difference = 0;
    for (size_t k = 0; k < sizeof(T) / 8; k++) difference |= x[k] ^ y[k];
    return difference == 0;
}

int32_t roundAway(float value) {
    const double v = std::round(double(value));
    return v >= 2147483647.0 ? INT32_MAX : (v <= -2147483648.0 ? INT32_MIN : (std::isnan(v) ? 0 : int32_t(v)));
}

#undef AlwaysInline

} // namespace

const FixedPointRect& RSP::guardRect() {
    const RSPViewport& viewport = viewportTop();
    const GuardSource source{{viewport.scale[0], viewport.scale[1], viewport.translate[0], viewport.translate[1]},
                             {clipRatios[0], clipRatios[1], clipRatios[2], clipRatios[3]}};
    if (!guard.valid || !sameBits(source, guard.source)) {
        guard.valid = true;
        guard.source = source;
        const int32_t x1 = roundAway(4.0f * (viewport.translate[0] - float(clipRatios[0]) * viewport.scale[0]));
        const int32_t y1 = roundAway(4.0f * (viewport.translate[1] - float(clipRatios[1]) * viewport.scale[1]));
        const int32_t x2 = roundAway(4.0f * (viewport.translate[0] - float(clipRatios[2]) * viewport.scale[0]));
        const int32_t y2 = roundAway(4.0f * (viewport.translate[1] - float(clipRatios[3]) * viewport.scale[1]));
        guard.rect = FixedPointRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    }
    return guard.rect;
}

void RSP::drawIndexedTriangle(uint32_t first, uint32_t second, uint32_t third, bool raw) {
    const uint32_t g = geometryModeTop();
    if (cullBothMask != 0 && (g & cullBothMask) == cullBothMask) return;
    if (!raw && (first >= SlotCount || second >= SlotCount || third >= SlotCount)) return;
    {
        // A slot loaded in an earlier frame names no vertex of this workload.
        const size_t vertices = state->currentWorkload().drawData.worldIndices.size();
        const uint32_t indices[3] = {raw ? first : vertexIndices[first], raw ? second : vertexIndices[second],
                                     raw ? third : vertexIndices[third]};
        for (uint32_t index : indices) {
            if (index >= vertices) return;
        }
    }

    RDP& rdp = *state->rdp;
    rdp.checkFramebufferPair();
    const uint32_t type = projectionType();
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
    if (state->checkDrawAttributes()) state->updateDrawCall();

    // Culled front faces are recorded in reverse order.
    uint32_t order[3] = {first, second, third};
    if ((g & cullBothMask) == cullFrontValue) std::swap(order[0], order[2]);
    if (!raw) {
        for (uint32_t& slot : order) {
            vertexUsed[slot / 64] |= uint64_t(1) << (slot % 64);
            slot = vertexIndices[slot];
        }
    }

    Workload& workload = state->currentWorkload();
    DrawData& drawData = workload.drawData;
    if (drawCall.tileCount != 0) {
        const float* texcoords = drawData.texcoords.data();
        int32_t bounds[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bounds), texcoordBounds(texcoords + 2 * size_t(order[0]),
                                                                            texcoords + 2 * size_t(order[1]),
                                                                            texcoords + 2 * size_t(order[2])));
        rdp.mergeTexcoordBounds(drawData, bounds);
    }
    for (uint32_t index : order) {
        drawData.faceIndices.push_back(index);
        drawCall.worldTransformStart = std::min(drawCall.worldTransformStart, drawData.worldIndices[index]);
        drawCall.worldTransformEnd = std::max(drawCall.worldTransformEnd, drawData.worldIndices[index]);
    }

    bool counts = true;
    const Vector4& p0 = drawData.screenPositions[order[0]];
    const Vector4& p1 = drawData.screenPositions[order[1]];
    const Vector4& p2 = drawData.screenPositions[order[2]];
    if ((g & cullBothMask) != 0) {
        // The GPU culls by the winding; only triangles it keeps count for the draw areas.
        const float e1x = p1.x - p0.x, e1y = p1.y - p0.y, e2x = p2.x - p0.x, e2y = p2.y - p0.y;
        const float cross = e1y * e2x - e2y * e1x;
        if (cross < 0.0f || std::isnan(cross)) counts = false;
    }
    const FixedPointRect scissor = rdp.scissor().rect;
    if (counts && !scissor.isNull()) {
        FramebufferPair& pair = workload.currentFramebufferPair();
        pair.scissorRect.merge(scissor);
        const FixedPointRect drawn = guardRect().intersection(scissor.intersection(screenBounds(p0, p1, p2)));
        if (!drawn.isNull()) {
            pair.drawColorRect.merge(drawn);
            if (otherModeTop().L & 0x20) pair.drawDepthRect.merge(drawn);
        }
    }
    drawCall.triangleCount++;
}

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
    drawIndexedTriangle(extendedIndex, extendedIndex, extendedIndex, true);
    extendedType = 0;
    state->markDrawAttribute(DrawAttribute::Extended);
}

bool RSP::branchForced() const {
    return forceBranch || (state->ext.enhancementConfig != nullptr && state->ext.enhancementConfig->forceBranch);
}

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
        if (!(float(value) * (1.0f / 65536.0f) > z * 1024.0f)) return;
    }
    branchTo(address, cursor);
}

void RSP::branchOnW(uint32_t address, uint16_t slot, uint32_t value, DisplayListCommand** cursor) {
    if (slot >= SlotCount) return;
    if (!branchForced()) {
        const DrawData& drawData = state->currentWorkload().drawData;
        const uint32_t index = vertexIndices[slot];
        if (index >= drawData.transformedPositions.size()) return;
        if (!(float(value) > drawData.transformedPositions[index].w)) return;
    }
    branchTo(address, cursor);
}

void RSP::setNoNearClipping(bool enabled) {
    const uint8_t value = enabled ? 1 : 0;
    if (value == noNearClipping) return;
    state->flush();
    noNearClipping = value;
}

} // namespace Tessera
