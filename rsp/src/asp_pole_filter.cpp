// The audio microcode's two-pole filter with gain, eight samples a round.
#include "asp_machine.hpp"

namespace asp {

namespace {
constexpr uint32_t flag_init = 0x01;
constexpr uint32_t coefficients_history = codebook;
constexpr uint32_t coefficients_feedback = codebook + 0x10;

void filter(Machine& m, uint32_t w0, uint32_t w1, int32_t before2, int32_t before1) {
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
    m.dma_write(last + 8, m.resolve(w1), 7);
}

} // namespace

void pole_filter(Machine& m, uint32_t w0, uint32_t w1) {
    if (load_uhalf(field_count) == 0) return;
    if ((w0 >> 16) & flag_init) {
        filter(m, w0, w1, 0, 0);
        return;
    }
    m.dma_read(staging, m.resolve(w1), 7);
    pole_filter_body(m, w0, w1);
}

void pole_filter_body(Machine& m, uint32_t w0, uint32_t w1) {
    if (load_uhalf(field_count) == 0) return;
    filter(m, w0, w1, load_half(staging + 4), load_half(staging + 6));
}

} // namespace asp
