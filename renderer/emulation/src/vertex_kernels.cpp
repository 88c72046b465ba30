// The vertex pass's arithmetic vertex by vertex, and several vertices at a time: four per SSE2
// register, eight per AVX2 register as two groups of four, one per 128-bit half (the AVX2
// shuffles work within halves, so both widths share one kernel). The vector forms do the scalar
// form's operations in the same order on the same values, so every lane gives its bits.
#include "vertex_kernels.hpp"

#include <emmintrin.h>
#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>

// The kernels over 256-bit registers are templates shared with the 128-bit ones; they are only
// instantiated inside AVX2 functions that inline them whole, so no 256-bit value is ever passed
// to a function built without AVX.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Tessera {

namespace vertex_kernels {

namespace {

// Fields of a slot at their big-endian offsets.
int16_t slotHalf(const RSPVertex& vertex, uint32_t offset) {
    const uint32_t word = vertex.words[offset >> 2];
    return int16_t((offset & 2) ? (word & 0xFFFF) : (word >> 16));
}

constexpr float TexcoordScale = 1.0f / 2097152.0f; // s x scale is 10.5 times 0.16: 2^-21

void unpackScalar(const Unpack& job) {
    for (uint32_t i = 0; i < job.count; i++) {
        const RSPVertex& slot = job.slots[i];
        job.positions[3 * i] = float(slotHalf(slot, 0));
        job.positions[3 * i + 1] = float(slotHalf(slot, 2));
        job.positions[3 * i + 2] = float(slotHalf(slot, 4));
        const uint32_t color = slot.words[3];
        for (uint32_t c = 0; c < 4; c++) job.colors[4 * i + c] = uint8_t(color >> (24 - 8 * c));
        if (!job.textureGeneration) {
            const int32_t s = int32_t(slotHalf(slot, 8)) * int32_t(job.scaleS);
            const int32_t t = int32_t(slotHalf(slot, 10)) * int32_t(job.scaleT);
            job.texcoords[2 * i] = float(double(s) * (1.0 / 2097152.0));
            job.texcoords[2 * i + 1] = float(double(t) * (1.0 / 2097152.0));
            texelBounds(job.texcoords[2 * i], job.texcoords[2 * i + 1], job.bounds[i].texcoords);
        }
    }
}

void transformScalar(const Transform& job) {
    const Matrix4x4& m = *job.matrix;
    const RSPViewport& viewport = *job.viewport;
    for (uint32_t i = 0; i < job.count; i++) {
        const float* p = job.positions + 3 * i;
        Vector4 q;
        for (int lane = 0; lane < 4; lane++) q[lane] = p[0] * m.m[0][lane] + p[1] * m.m[1][lane] + p[2] * m.m[2][lane] + m.m[3][lane];
        job.transformed[i] = q;
        job.screen[i] = Vector4{q.x / q.w * viewport.scale[0] + viewport.translate[0],
                                -q.y / q.w * viewport.scale[1] + viewport.translate[1],
                                q.z / q.w * viewport.scale[2] + viewport.translate[2], 0.0f};
        job.bounds[i].screen = FixedPointRect::around(job.screen[i].x, job.screen[i].y);
    }
}

// Four vertices per register. Loads and stores take a group's 16-byte pieces; `half` is the
// distance in bytes from a piece of the first four vertices to the same piece of the next four,
// which only the wide registers use.
struct Narrow {
    using F = __m128;
    using I = __m128i;
    static constexpr uint32_t Vertices = 4;

    static I loadInt(const void* p, size_t) { return _mm_loadu_si128(static_cast<const I*>(p)); }
    static F load(const float* p, size_t) { return _mm_loadu_ps(p); }
    static void storeInt(void* p, size_t, I v) { _mm_storeu_si128(static_cast<I*>(p), v); }
    static void store(float* p, size_t, F v) { _mm_storeu_ps(p, v); }

    static F splat(float value) { return _mm_set1_ps(value); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F bitXor(F a, F b) { return _mm_xor_ps(a, b); }
    static F zero() { return _mm_setzero_ps(); }
    static F toFloat(I v) { return _mm_cvtepi32_ps(v); }
    static F asFloat(I v) { return _mm_castsi128_ps(v); }
    static I asInt(F v) { return _mm_castps_si128(v); }
    static F unpackLow(F a, F b) { return _mm_unpacklo_ps(a, b); }
    static F unpackHigh(F a, F b) { return _mm_unpackhi_ps(a, b); }
    template <int Order>
    static F shuffle(F a, F b) {
        return _mm_shuffle_ps(a, b, Order);
    }

    static I splatInt(int32_t value) { return _mm_set1_epi32(value); }
    static I bitAnd(I a, I b) { return _mm_and_si128(a, b); }
    static I bitOr(I a, I b) { return _mm_or_si128(a, b); }
    static I select(I mask, I ifSet, I ifClear) { return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear)); }
    static I subtract(I a, I b) { return _mm_sub_epi32(a, b); }
    static I truncate(F v) { return _mm_cvttps_epi32(v); }
    static I atLeast(F a, F b) { return _mm_castps_si128(_mm_cmpge_ps(a, b)); }
    static I atMost(F a, F b) { return _mm_castps_si128(_mm_cmple_ps(a, b)); }
    static I below(F a, F b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
    static I ordered(F a, F b) { return _mm_castps_si128(_mm_cmpord_ps(a, b)); }
    static I unpackLow64(I a, I b) { return _mm_unpacklo_epi64(a, b); }
    static I unpackHigh64(I a, I b) { return _mm_unpackhi_epi64(a, b); }
    template <int Bits>
    static I shiftLeft(I v) {
        return _mm_slli_epi32(v, Bits);
    }
    template <int Bits>
    static I shiftRight(I v) {
        return _mm_srli_epi32(v, Bits);
    }
    template <int Bits>
    static I shiftRightSigned(I v) {
        return _mm_srai_epi32(v, Bits);
    }
    // Signed 16-bit halves times unsigned ones, as 32-bit products: low halves of each pair of
    // lanes, then high halves, both in 16-bit lane order.
    static I productLow(I a, I b) { return _mm_unpacklo_epi16(_mm_mullo_epi16(a, b), highProduct(a, b)); }
    static I productHigh(I a, I b) { return _mm_unpackhi_epi16(_mm_mullo_epi16(a, b), highProduct(a, b)); }
    static I highProduct(I a, I b) { return _mm_sub_epi16(_mm_mulhi_epu16(a, b), _mm_and_si128(_mm_srai_epi16(a, 15), b)); }
    static I swapPairs(I v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)); }
};

// Eight vertices per register: vertices 0-3 in the low half, 4-7 in the high half.
#define WIDE [[gnu::target("avx2")]] static
struct Wide {
    using F = __m256;
    using I = __m256i;
    static constexpr uint32_t Vertices = 8;

    WIDE I loadInt(const void* p, size_t half) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bytes + half), reinterpret_cast<const __m128i*>(bytes));
    }
    WIDE F load(const float* p, size_t half) {
        return _mm256_loadu2_m128(reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(p) + half), p);
    }
    WIDE void storeInt(void* p, size_t half, I v) {
        auto* bytes = static_cast<uint8_t*>(p);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(bytes + half), reinterpret_cast<__m128i*>(bytes), v);
    }
    WIDE void store(float* p, size_t half, F v) {
        _mm256_storeu2_m128(reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p) + half), p, v);
    }

    WIDE F splat(float value) { return _mm256_set1_ps(value); }
    WIDE F add(F a, F b) { return _mm256_add_ps(a, b); }
    WIDE F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    WIDE F div(F a, F b) { return _mm256_div_ps(a, b); }
    WIDE F bitXor(F a, F b) { return _mm256_xor_ps(a, b); }
    WIDE F zero() { return _mm256_setzero_ps(); }
    WIDE F toFloat(I v) { return _mm256_cvtepi32_ps(v); }
    WIDE F asFloat(I v) { return _mm256_castsi256_ps(v); }
    WIDE I asInt(F v) { return _mm256_castps_si256(v); }
    WIDE F unpackLow(F a, F b) { return _mm256_unpacklo_ps(a, b); }
    WIDE F unpackHigh(F a, F b) { return _mm256_unpackhi_ps(a, b); }
    template <int Order>
    WIDE F shuffle(F a, F b) {
        return _mm256_shuffle_ps(a, b, Order);
    }

    WIDE I splatInt(int32_t value) { return _mm256_set1_epi32(value); }
    WIDE I bitAnd(I a, I b) { return _mm256_and_si256(a, b); }
    WIDE I bitOr(I a, I b) { return _mm256_or_si256(a, b); }
    WIDE I select(I mask, I ifSet, I ifClear) { return _mm256_blendv_epi8(ifClear, ifSet, mask); }
    WIDE I subtract(I a, I b) { return _mm256_sub_epi32(a, b); }
    WIDE I truncate(F v) { return _mm256_cvttps_epi32(v); }
    WIDE I atLeast(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)); }
    WIDE I atMost(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LE_OQ)); }
    WIDE I below(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    WIDE I ordered(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_ORD_Q)); }
    WIDE I unpackLow64(I a, I b) { return _mm256_unpacklo_epi64(a, b); }
    WIDE I unpackHigh64(I a, I b) { return _mm256_unpackhi_epi64(a, b); }
    template <int Bits>
    WIDE I shiftLeft(I v) {
        return _mm256_slli_epi32(v, Bits);
    }
    template <int Bits>
    WIDE I shiftRight(I v) {
        return _mm256_srli_epi32(v, Bits);
    }
    template <int Bits>
    WIDE I shiftRightSigned(I v) {
        return _mm256_srai_epi32(v, Bits);
    }
    WIDE I productLow(I a, I b) { return _mm256_unpacklo_epi16(_mm256_mullo_epi16(a, b), highProduct(a, b)); }
    WIDE I productHigh(I a, I b) { return _mm256_unpackhi_epi16(_mm256_mullo_epi16(a, b), highProduct(a, b)); }
    WIDE I highProduct(I a, I b) {
        return _mm256_sub_epi16(_mm256_mulhi_epu16(a, b), _mm256_and_si256(_mm256_srai_epi16(a, 15), b));
    }
    WIDE I swapPairs(I v) { return _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)); }
};
#undef WIDE

// Rows of four lanes into columns (within each half).
template <class L>
inline void transpose(typename L::F& a, typename L::F& b, typename L::F& c, typename L::F& d) {
    const typename L::F ab0 = L::unpackLow(a, b), cd0 = L::unpackLow(c, d);
    const typename L::F ab1 = L::unpackHigh(a, b), cd1 = L::unpackHigh(c, d);
    a = L::template shuffle<_MM_SHUFFLE(1, 0, 1, 0)>(ab0, cd0);
    b = L::template shuffle<_MM_SHUFFLE(3, 2, 3, 2)>(ab0, cd0);
    c = L::template shuffle<_MM_SHUFFLE(1, 0, 1, 0)>(ab1, cd1);
    d = L::template shuffle<_MM_SHUFFLE(3, 2, 3, 2)>(ab1, cd1);
}

// Three lists of four into four triples: (x, y, z) columns to x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3.
template <class L>
inline void interleaveTriples(typename L::F x, typename L::F y, typename L::F z, typename L::F& a, typename L::F& b,
                              typename L::F& c) {
    a = L::template shuffle<_MM_SHUFFLE(2, 0, 1, 0)>(L::unpackLow(x, y), L::template shuffle<_MM_SHUFFLE(1, 1, 0, 0)>(z, x));
    b = L::template shuffle<_MM_SHUFFLE(2, 0, 2, 0)>(L::template shuffle<_MM_SHUFFLE(1, 1, 1, 1)>(y, z),
                                                       L::template shuffle<_MM_SHUFFLE(2, 2, 2, 2)>(x, y));
    c = L::template shuffle<_MM_SHUFFLE(3, 2, 2, 0)>(L::template shuffle<_MM_SHUFFLE(3, 3, 2, 2)>(z, x), L::unpackHigh(y, z));
}

// The inverse: four triples into their x, y and z columns.
template <class L>
inline void deinterleaveTriples(typename L::F a, typename L::F b, typename L::F c, typename L::F& x, typename L::F& y,
                                typename L::F& z) {
    x = L::template shuffle<_MM_SHUFFLE(2, 1, 3, 0)>(a, L::template shuffle<_MM_SHUFFLE(0, 1, 2, 0)>(b, c));
    y = L::template shuffle<_MM_SHUFFLE(2, 0, 2, 0)>(L::template shuffle<_MM_SHUFFLE(0, 0, 0, 1)>(a, b),
                                                       L::template shuffle<_MM_SHUFFLE(0, 2, 0, 3)>(b, c));
    z = L::template shuffle<_MM_SHUFFLE(2, 0, 2, 0)>(L::template shuffle<_MM_SHUFFLE(0, 1, 0, 2)>(a, b),
                                                       L::template shuffle<_MM_SHUFFLE(0, 3, 0, 0)>(c, c));
}

// float to int32 by truncation, saturating at both ends (not-a-number lanes are the caller's).
template <class L>
inline typename L::I truncateSaturated(typename L::F v) {
    return L::select(L::atLeast(v, L::splat(2147483648.0f)), L::splatInt(INT32_MAX), L::truncate(v));
}
// float to int32 by ceiling, saturating: the truncation, one up where it fell below.
template <class L>
inline typename L::I ceilSaturated(typename L::F v) {
    const typename L::I truncated = L::truncate(v);
    const typename L::I up = L::below(L::toFloat(truncated), v);
    return L::select(L::atLeast(v, L::splat(2147483648.0f)), L::splatInt(INT32_MAX), L::subtract(truncated, up));
}
// ceil(v) x 4 to int32, saturating: beyond 2^29 the product leaves the int32 range.
template <class L>
inline typename L::I ceilTimesFourSaturated(typename L::F v) {
    const typename L::I scaled = L::template shiftLeft<2>(ceilSaturated<L>(v));
    const typename L::I low = L::select(L::atMost(v, L::splat(-536870912.0f)), L::splatInt(INT32_MIN), scaled);
    return L::select(L::atLeast(v, L::splat(536870912.0f)), L::splatInt(INT32_MAX), low);
}

// Vertices [0, count - count % Vertices) of the job; returns where it stopped.
template <class L>
inline uint32_t unpackGroups(const Unpack& job) {
    using F = typename L::F;
    using I = typename L::I;
    constexpr size_t SlotHalf = 4 * sizeof(RSPVertex);
    const I scales = L::splatInt(int32_t(uint32_t(job.scaleS) << 16 | job.scaleT));
    const F texcoordScale = L::splat(TexcoordScale);
    const I byte1 = L::splatInt(0x00FF0000), byte2 = L::splatInt(0x0000FF00);
    uint32_t i = 0;
    for (; i + L::Vertices <= job.count; i += L::Vertices) {
        // The four words of each slot into one register per word.
        const RSPVertex* slots = job.slots + i;
        F w0 = L::asFloat(L::loadInt(&slots[0], SlotHalf)), w1 = L::asFloat(L::loadInt(&slots[1], SlotHalf));
        F w2 = L::asFloat(L::loadInt(&slots[2], SlotHalf)), w3 = L::asFloat(L::loadInt(&slots[3], SlotHalf));
        transpose<L>(w0, w1, w2, w3);
        const I xy = L::asInt(w0), zFlag = L::asInt(w1), st = L::asInt(w2), color = L::asInt(w3);

        const F x = L::toFloat(L::template shiftRightSigned<16>(xy));
        const F y = L::toFloat(L::template shiftRightSigned<16>(L::template shiftLeft<16>(xy)));
        const F z = L::toFloat(L::template shiftRightSigned<16>(zFlag));
        F a, b, c;
        interleaveTriples<L>(x, y, z, a, b, c);
        float* positions = job.positions + 3 * i;
        L::store(positions, 48, a);
        L::store(positions + 4, 48, b);
        L::store(positions + 8, 48, c);

        // Red, green, blue, alpha in guest order: each word's bytes reversed.
        const I reversed = L::bitOr(L::bitOr(L::template shiftLeft<24>(color), L::template shiftRight<24>(color)),
                                    L::bitOr(L::bitAnd(L::template shiftLeft<8>(color), byte1),
                                             L::bitAnd(L::template shiftRight<8>(color), byte2)));
        L::storeInt(job.colors + 4 * i, 16, reversed);

        if (!job.textureGeneration) {
            // Each word holds s in its high half and t in its low one, as do the scales: (s, t)
            // of vertices 0 and 1, then of 2 and 3.
            float* texcoords = job.texcoords + 2 * i;
            const F first = L::mul(L::toFloat(L::swapPairs(L::productLow(st, scales))), texcoordScale);
            const F second = L::mul(L::toFloat(L::swapPairs(L::productHigh(st, scales))), texcoordScale);
            L::store(texcoords, 32, first);
            L::store(texcoords + 4, 32, second);
            // The coordinates are products of 16-bit values and always numbers.
            constexpr size_t BoundsHalf = 4 * sizeof(VertexBounds);
            const I firstLow = truncateSaturated<L>(first), firstHigh = ceilSaturated<L>(first);
            const I secondLow = truncateSaturated<L>(second), secondHigh = ceilSaturated<L>(second);
            L::storeInt(job.bounds[i].texcoords, BoundsHalf, L::unpackLow64(firstLow, firstHigh));
            L::storeInt(job.bounds[i + 1].texcoords, BoundsHalf, L::unpackHigh64(firstLow, firstHigh));
            L::storeInt(job.bounds[i + 2].texcoords, BoundsHalf, L::unpackLow64(secondLow, secondHigh));
            L::storeInt(job.bounds[i + 3].texcoords, BoundsHalf, L::unpackHigh64(secondLow, secondHigh));
        }
    }
    return i;
}

template <class L>
inline uint32_t transformGroups(const Transform& job) {
    using F = typename L::F;
    using I = typename L::I;
    const Matrix4x4& m = *job.matrix;
    F rows[4][4];
    for (int r = 0; r < 4; r++) {
        for (int lane = 0; lane < 4; lane++) rows[r][lane] = L::splat(m.m[r][lane]);
    }
    const RSPViewport& viewport = *job.viewport;
    const F scaleX = L::splat(viewport.scale[0]), scaleY = L::splat(viewport.scale[1]), scaleZ = L::splat(viewport.scale[2]);
    const F translateX = L::splat(viewport.translate[0]), translateY = L::splat(viewport.translate[1]);
    const F translateZ = L::splat(viewport.translate[2]);
    const F sign = L::splat(-0.0f), four = L::splat(4.0f);
    uint32_t i = 0;
    for (; i + L::Vertices <= job.count; i += L::Vertices) {
        const float* positions = job.positions + 3 * i;
        F x, y, z;
        deinterleaveTriples<L>(L::load(positions, 48), L::load(positions + 4, 48), L::load(positions + 8, 48), x, y, z);
        auto column = [&](int lane) {
            return L::add(L::add(L::add(L::mul(x, rows[0][lane]), L::mul(y, rows[1][lane])), L::mul(z, rows[2][lane])),
                          rows[3][lane]);
        };
        F q[4] = {column(0), column(1), column(2), column(3)};
        F sx = L::add(L::mul(L::div(q[0], q[3]), scaleX), translateX);
        F sy = L::add(L::mul(L::div(L::bitXor(q[1], sign), q[3]), scaleY), translateY);
        F sz = L::add(L::mul(L::div(q[2], q[3]), scaleZ), translateZ);
        F sw = L::zero();

        // Bounds: x and y times four truncated, their ceilings times four; none without numbers.
        const I valid = L::bitAnd(L::ordered(sx, sx), L::ordered(sy, sy));
        const I lowest = L::splatInt(INT32_MAX), highest = L::splatInt(INT32_MIN);
        F bounds[4] = {L::asFloat(L::select(valid, truncateSaturated<L>(L::mul(sx, four)), lowest)),
                       L::asFloat(L::select(valid, truncateSaturated<L>(L::mul(sy, four)), lowest)),
                       L::asFloat(L::select(valid, ceilTimesFourSaturated<L>(sx), highest)),
                       L::asFloat(L::select(valid, ceilTimesFourSaturated<L>(sy), highest))};
        transpose<L>(bounds[0], bounds[1], bounds[2], bounds[3]);
        constexpr size_t BoundsHalf = 4 * sizeof(VertexBounds);
        for (uint32_t k = 0; k < 4; k++) L::storeInt(&job.bounds[i + k].screen, BoundsHalf, L::asInt(bounds[k]));

        transpose<L>(q[0], q[1], q[2], q[3]);
        transpose<L>(sx, sy, sz, sw);
        float* transformed = reinterpret_cast<float*>(job.transformed + i);
        float* screen = reinterpret_cast<float*>(job.screen + i);
        constexpr size_t Half = 4 * sizeof(Vector4);
        L::store(transformed, Half, q[0]);
        L::store(transformed + 4, Half, q[1]);
        L::store(transformed + 8, Half, q[2]);
        L::store(transformed + 12, Half, q[3]);
        L::store(screen, Half, sx);
        L::store(screen + 4, Half, sy);
        L::store(screen + 8, Half, sz);
        L::store(screen + 12, Half, sw);
    }
    return i;
}

// The last vertices of a job, fewer than a group, as one group over copies padded with zeros.
template <class L>
inline void unpackTail(const Unpack& job, uint32_t from) {
    const uint32_t left = job.count - from;
    if (left == 0) return;
    RSPVertex slots[L::Vertices] = {};
    float positions[3 * L::Vertices], texcoords[2 * L::Vertices];
    uint8_t colors[4 * L::Vertices];
    VertexBounds bounds[L::Vertices];
    std::memcpy(slots, job.slots + from, left * sizeof(RSPVertex));
    unpackGroups<L>({slots, L::Vertices, positions, colors, texcoords, bounds, job.textureGeneration, job.scaleS, job.scaleT});
    std::memcpy(job.positions + 3 * from, positions, 3 * left * sizeof(float));
    std::memcpy(job.colors + 4 * from, colors, 4 * left);
    if (!job.textureGeneration) {
        std::memcpy(job.texcoords + 2 * from, texcoords, 2 * left * sizeof(float));
        for (uint32_t k = 0; k < left; k++) std::memcpy(job.bounds[from + k].texcoords, bounds[k].texcoords, sizeof(bounds[k].texcoords));
    }
}
template <class L>
inline void transformTail(const Transform& job, uint32_t from) {
    const uint32_t left = job.count - from;
    if (left == 0) return;
    float positions[3 * L::Vertices] = {};
    Vector4 transformed[L::Vertices], screen[L::Vertices];
    VertexBounds bounds[L::Vertices];
    std::memcpy(positions, job.positions + 3 * from, 3 * left * sizeof(float));
    transformGroups<L>({positions, L::Vertices, job.matrix, job.viewport, transformed, screen, bounds});
    std::memcpy(job.transformed + from, transformed, left * sizeof(Vector4));
    std::memcpy(job.screen + from, screen, left * sizeof(Vector4));
    for (uint32_t k = 0; k < left; k++) job.bounds[from + k].screen = bounds[k].screen;
}

void unpackNarrow(const Unpack& job) { unpackTail<Narrow>(job, unpackGroups<Narrow>(job)); }
void transformNarrow(const Transform& job) { transformTail<Narrow>(job, transformGroups<Narrow>(job)); }
[[gnu::target("avx2"), gnu::flatten]] void unpackWide(const Unpack& job) { unpackTail<Wide>(job, unpackGroups<Wide>(job)); }
[[gnu::target("avx2"), gnu::flatten]] void transformWide(const Transform& job) {
    transformTail<Wide>(job, transformGroups<Wide>(job));
}

} // namespace

void unpack(RSP::VertexKernels kernels, const Unpack& job) {
    if (job.textureGeneration) {
        const float s = float(job.scaleS), t = float(job.scaleT);
        int32_t bounds[4];
        texelBounds(s, t, bounds);
        for (uint32_t i = 0; i < job.count; i++) {
            job.texcoords[2 * i] = s;
            job.texcoords[2 * i + 1] = t;
            std::memcpy(job.bounds[i].texcoords, bounds, sizeof(bounds));
        }
    }
    switch (kernels) {
    case RSP::VertexKernels::Scalar: unpackScalar(job); break;
    case RSP::VertexKernels::Sse2: unpackNarrow(job); break;
    case RSP::VertexKernels::Avx2: unpackWide(job); break;
    }
}

void transform(RSP::VertexKernels kernels, const Transform& job) {
    switch (kernels) {
    case RSP::VertexKernels::Scalar: transformScalar(job); break;
    case RSP::VertexKernels::Sse2: transformNarrow(job); break;
    case RSP::VertexKernels::Avx2: transformWide(job); break;
    }
}

} // namespace vertex_kernels

namespace {

RSP::VertexKernels fastestVertexKernels() {
    return RSP::vertexKernelsSupported(RSP::VertexKernels::Avx2) ? RSP::VertexKernels::Avx2 : RSP::VertexKernels::Sse2;
}
// Set by tests and benchmarks, read at the start of each vertex load.
std::atomic<RSP::VertexKernels> selectedVertexKernels{fastestVertexKernels()};

} // namespace

bool RSP::vertexKernelsSupported(VertexKernels kernels) {
    // The CPU model may not be read yet when this runs from a static initialiser.
    __builtin_cpu_init();
    return kernels != VertexKernels::Avx2 || __builtin_cpu_supports("avx2");
}

bool RSP::setVertexKernels(VertexKernels kernels) {
    if (!vertexKernelsSupported(kernels)) return false;
    selectedVertexKernels.store(kernels, std::memory_order_relaxed);
    return true;
}

RSP::VertexKernels RSP::vertexKernels() { return selectedVertexKernels.load(std::memory_order_relaxed); }

} // namespace Tessera
