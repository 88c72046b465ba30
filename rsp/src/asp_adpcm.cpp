// The audio microcode's ADPCM decoder: 9-byte frames of 16 samples through a predictor codebook.
#include "asp_machine.hpp"

namespace asp {

namespace {
constexpr uint32_t flag_init = 0x01;
constexpr uint32_t flag_loop = 0x02;
} // namespace

void adpcm(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const uint32_t out = load_uhalf(field_output);
    for (uint32_t i = 0; i < 32; i += 4) store_word(out + i, 0);
    if (!(flags & flag_init)) {
        const uint32_t source = (flags & flag_loop) ? load_word(field_envelope) : m.resolve(w1);
        m.dma_read(out, source, 31);
    }
    adpcm_body(m, w0, w1);
}

void adpcm_body(Machine& m, uint32_t, uint32_t w1) {
    const uint32_t state = m.resolve(w1);
    const uint32_t out = load_uhalf(field_output);
    uint32_t in = load_uhalf(field_input);
    int32_t count = load_half(field_count);
    const int64_t output_scale = load_half(0x008);
    const int32_t residual_weight = load_half(0x00A);
    uint32_t masks[4];
    uint32_t multipliers[4];
    for (uint32_t i = 0; i < 4; ++i) {
        masks[i] = load_uhalf(0x030 + 2 * i);
        multipliers[i] = load_uhalf(0x038 + 2 * i);
    }
    int32_t before2 = load_half(out + 28);
    int32_t before1 = load_half(out + 30);
    uint32_t frame_out = out + 32;
    uint32_t last_frame = out;
    while (count > 0) {
        const uint32_t header = load_byte(in);
        const uint32_t scale = header >> 4;
        const uint32_t book = codebook + 32 * (header & 0x0F);
        int32_t c0[8], c1[8];
        for (uint32_t i = 0; i < 8; ++i) {
            c0[i] = load_half(book + 2 * i);
            c1[i] = load_half(book + 16 + 2 * i);
        }
        int32_t residual[16];
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t half = uint32_t(load_byte(in + 1 + 2 * (k >> 2))) << 8 | load_byte(in + 2 + 2 * (k >> 2));
            const int32_t r = int16_t(uint16_t((half & masks[k & 3]) * multipliers[k & 3]));
            residual[k] = scale <= 11 ? (r * int32_t(0x8000 >> (11 - scale))) >> 16 : r;
        }
        for (uint32_t group = 0; group < 2; ++group) {
            const int32_t* s = residual + 8 * group;
            int32_t samples[8];
            for (uint32_t i = 0; i < 8; ++i) {
                uint32_t sum = uint32_t(c0[i] * before2) + uint32_t(c1[i] * before1) + uint32_t(residual_weight * s[i]);
                for (uint32_t j = 0; j < i; ++j) sum += uint32_t(c1[i - 1 - j] * s[j]);
                samples[i] = clamp16((int64_t(int32_t(sum)) * output_scale) >> 16);
            }
            for (uint32_t i = 0; i < 8; ++i) store_half(frame_out + 16 * group + 2 * i, samples[i]);
            before2 = samples[6];
            before1 = samples[7];
        }
        last_frame = frame_out;
        frame_out += 32;
        in += 9;
        count -= 32;
    }
    m.dma_write(last_frame, state, 31);
}

} // namespace asp
