// The audio microcode's resampler: four-tap interpolation with the filter table, eight lanes a round.
#include "asp_machine.hpp"

namespace asp {

namespace {
constexpr uint32_t flag_init = 0x01;
constexpr uint32_t flag_loop = 0x02;
constexpr uint32_t filter_table = 0x0C0;
} // namespace

void resample(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t state = m.resolve(w1);
    store_word(resample_state_address, state);
    if ((w0 >> 16) & flag_init) {
        // History samples and fraction start at zero; the rest of the staging area stays.
        store_word(staging, 0);
        store_word(staging + 4, 0);
        store_half(staging + 8, 0);
    } else {
        m.dma_read(staging, state, 31);
    }
    resample_body(m, w0, w1);
}

void resample_body(Machine& m, uint32_t w0, uint32_t) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const int64_t pitch = w0 & 0xFFFF;
    const uint32_t input = load_uhalf(field_input);
    uint32_t start = input;
    if (flags & flag_loop) {
        for (uint32_t i = 0; i < 16; i += 4) store_word(uint16_t(input - 16 + i), load_word(staging + 0x10 + i));
        start = uint16_t(input - load_uhalf(staging + 0x0A));
    }
    for (uint32_t i = 0; i < 8; i += 2) store_half(uint16_t(start - 8 + i), load_half(staging + i));
    const int64_t fraction = load_uhalf(staging + 8);
    const int64_t base = int16_t(uint16_t(start - 8));

    int64_t step[8], lane_signed[8], lane_unsigned[8], weights[4][8];
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t c50 = load_half(0x050 + 2 * i);
        lane_signed[i] = c50;
        lane_unsigned[i] = uint16_t(c50);
        step[i] = saturate_add(saturate_add(load_half(0x040 + 2 * i), -c50), -c50);
        for (uint32_t v = 0; v < 4; ++v) weights[v][i] = load_uhalf(0x070 + 16 * v + 2 * i);
    }
    const int64_t position_bias = load_half(0x060);
    const int64_t sample_stride = load_half(0x064);
    const int64_t entry_stride = load_half(0x068);

    uint32_t out = load_uhalf(field_output);
    int32_t count = load_half(field_count);
    int64_t previous_integer = 0;
    int64_t previous_fraction = fraction;
    bool first = true;
    uint32_t last_address = 0;
    do {
        int32_t sums[8];
        int64_t lane_integer[8];
        int64_t lane_fraction[8];
        for (uint32_t i = 0; i < 8; ++i) {
            int64_t acc = lane_signed[i] * previous_fraction;
            if (!first) acc += lane_signed[i] * previous_integer * 65536;
            acc += step[i] * pitch;
            lane_integer[i] = high_result(acc);
            acc += lane_unsigned[i] * position_bias;
            lane_fraction[i] = low_result(acc);
            const uint32_t address = low_result(lane_unsigned[i] * base + uint16_t(lane_integer[i]) * sample_stride);
            const int64_t entry_index = (lane_fraction[i] * 64) >> 16;
            const uint32_t entry = low_result(entry_index * entry_stride + lane_unsigned[i] * filter_table);
            int32_t products[4];
            for (uint32_t k = 0; k < 4; ++k)
                products[k] = fraction_multiply(load_half(address + 2 * k), load_half(entry + 2 * k));
            sums[i] = saturate_add(saturate_add(products[0], products[1]), saturate_add(products[2], products[3]));
            last_address = address;
        }
        // Work vector v holds positions v and v + 4; the weights pick one position per lane.
        for (uint32_t k = 0; k < 8; ++k) {
            const int64_t acc = weights[0][k] * sums[(k & 4) + 0] + weights[1][k] * sums[(k & 4) + 1] +
                                weights[2][k] * sums[(k & 4) + 2] + weights[3][k] * sums[(k & 4) + 3];
            store_half(out + 2 * k, int32_t(low_result(acc)));
        }
        previous_integer = int16_t(lane_integer[7]);
        previous_fraction = lane_fraction[7];
        first = false;
        out += 16;
        count -= 16;
    } while (count > 0);

    // The next round's base position: its four samples, its fraction and the read-ahead block.
    const uint32_t position = uint16_t(last_address);
    for (uint32_t i = 0; i < 8; i += 2) store_half(staging + i, load_half(position + i));
    store_half(staging + 8, int32_t(previous_fraction));
    const uint32_t t = uint16_t(position + 8 - input) & 0x0F;
    store_half(staging + 0x0A, t == 0 ? 0 : int32_t(16 - t));
    for (uint32_t i = 0; i < 16; ++i) store_byte(staging + 0x10 + i, load_byte(uint16_t(position + 8 - t + i)));
    m.dma_write(staging, load_word(resample_state_address), 31);
}

} // namespace asp
