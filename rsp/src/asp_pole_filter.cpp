// The audio microcode's two-pole filter with gain, eight samples a round.
#include "asp_lanes.hpp"
#include "asp_machine.hpp"

namespace asp {

namespace {
constexpr uint32_t flag_init = 0x01;
constexpr uint32_t coefficients_history = codebook;
constexpr uint32_t coefficients_feedback = codebook + 0x10;

// The rounds eight samples at a time for 16-byte aligned buffers; each round reads its input
// from DMEM after the previous round's output (and first the scaled coefficients) is stored, as
// the lane-by-lane loop does. Returns
// the last output address, or false when the lane-by-lane loop must run.
bool filter_by_vector(uint32_t w0, int32_t before2, int32_t before1, uint32_t& last) {
    using namespace lanes;
    uint32_t in = load_uhalf(field_input);
    uint32_t out = load_uhalf(field_output);
    if (((in | out) & 0xF) != 0) return false;
    const uint32_t rounds = (load_uhalf(field_count) + 15) / 16;
    const int32_t gain = int16_t(w0 & 0xFFFF);
    const Vector c0 = swap_pairs(load(coefficients_history));
    const Vector c1 = swap_pairs(load(coefficients_feedback));
    const Vector d = multiply_high_signed_unsigned(c1, splat(int32_t((4 * (w0 & 0xFFFF)) & 0xFFFF)));
    Vector weight_at[8];
    for (uint32_t j = 0; j < 8; ++j) weight_at[j] = TriangularPredictor::weight_in_lane(j, gain);
    const TriangularPredictor predictor(c0, c1, d, weight_at);
    Vector history = TriangularPredictor::history_of(before2, before1);
    // The scaled feedback coefficients replace c1 before the rounds, and stay there.
    store(coefficients_feedback, swap_pairs(d));
    last = out;
    for (uint32_t round = 0; round < rounds; ++round) {
        Vector low, high;
        predictor.sums(swap_pairs(load(in)), history, low, high);
        const Vector y = _mm_packs_epi32(_mm_srai_epi32(low, 14), _mm_srai_epi32(high, 14));
        store(out, swap_pairs(y));
        history = TriangularPredictor::history_of(y);
        last = out;
        in += 16;
        out += 16;
    }
    return true;
}

// The same kernel in the AVX2 encoding (three-operand forms), chosen when the CPU has it.
__attribute__((target("avx2"), flatten)) bool filter_by_vector_avx2(uint32_t w0, int32_t before2, int32_t before1,
                                                                    uint32_t& last) {
    return filter_by_vector(w0, before2, before1, last);
}

// `state` is the state address, resolved when the command starts.
void filter(Machine& m, uint32_t w0, uint32_t state, int32_t before2, int32_t before1) {
    uint32_t vector_last;
    if (ASP_LANE_KERNEL_CHOICE(m, filter_by_vector, w0, before2, before1, vector_last)) {
        m.dma_write(vector_last + 8, state, 7);
        return;
    }
    const uint32_t count = load_uhalf(field_count);
    const int32_t gain = int16_t(w0 & 0xFFFF);
    const int64_t scaled_gain = (4 * (w0 & 0xFFFF)) & 0xFFFF;
    int32_t c0[8], c1[8], d[8];
    for (uint32_t i = 0; i < 8; ++i) {
        c0[i] = load_half(coefficients_history + 2 * i);
        c1[i] = load_half(coefficients_feedback + 2 * i);
        d[i] = int32_t((c1[i] * scaled_gain) >> 16);
    }
    // The scaled feedback coefficients replace c1 before the rounds, and stay there.
    for (uint32_t i = 0; i < 8; ++i) store_half(coefficients_feedback + 2 * i, d[i]);
    uint32_t in = load_uhalf(field_input);
    uint32_t out = load_uhalf(field_output);
    uint32_t last = out;
    for (uint32_t round = 0; round < (count + 15) / 16; ++round) {
        int32_t x[8], y[8];
        for (uint32_t i = 0; i < 8; ++i) x[i] = load_half(in + 2 * i);
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t sum = uint32_t(c0[i] * before2) + uint32_t(c1[i] * before1) + uint32_t(gain * x[i]);
            for (uint32_t j = 0; j < i; ++j) sum += uint32_t(d[i - 1 - j] * x[j]);
            y[i] = clamp16(int64_t(int32_t(sum)) >> 14);
        }
        for (uint32_t i = 0; i < 8; ++i) store_half(out + 2 * i, y[i]);
        before2 = y[6];
        before1 = y[7];
        last = out;
        in += 16;
        out += 16;
    }
    m.dma_write(last + 8, state, 7);
}

} // namespace

void pole_filter(Machine& m, uint32_t w0, uint32_t w1) {
    if (load_uhalf(field_count) == 0) return;
    const uint32_t state = m.resolve(w1);
    if ((w0 >> 16) & flag_init) {
        filter(m, w0, state, 0, 0);
        return;
    }
    m.dma_read(staging, state, 7);
    filter(m, w0, state, load_half(staging + 4), load_half(staging + 6));
}

void pole_filter_body(Machine& m, uint32_t w0, uint32_t w1) {
    if (load_uhalf(field_count) == 0) return;
    filter(m, w0, m.resolve(w1), load_half(staging + 4), load_half(staging + 6));
}

} // namespace asp
