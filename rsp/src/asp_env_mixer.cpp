// The audio microcode's envelope mixer: ramped left/right volumes into dry and wet buffers.
#include "asp_machine.hpp"

namespace asp {

namespace {
constexpr uint32_t flag_init = 0x01;
constexpr uint32_t flag_aux = 0x08;
constexpr uint32_t state_bytes = 80;
constexpr uint32_t staged_parameters = staging + 0x40;

// Eight lane volumes of one side in 16.16: signed integer parts and fractions.
struct Side {
    int32_t integer[8];
    uint32_t fraction[8];
    int32_t target;
    int32_t rate_integer;
    uint32_t rate_fraction;
};

// V * R >> 16 in 16.16 x 16.16: integer part from the whole sum, fraction from the sum without
// the integer product.
inline void times_rate(int32_t& integer, uint32_t& fraction, int32_t rate_integer, uint32_t rate_fraction) {
    const int64_t partial = int64_t(integer) * rate_fraction + int64_t(fraction) * rate_integer +
                            ((int64_t(fraction) * rate_fraction) >> 16);
    const int64_t whole = int64_t(integer) * rate_integer * 65536 + partial;
    integer = high_result(whole);
    fraction = low_result(partial);
}

// Keeps each lane at or before the target in the ramp's direction; the fraction stays.
inline void limit_to_target(Side& side) {
    if (side.rate_integer >= 1) {
        const uint32_t target = uint16_t(side.target);
        for (int32_t& v : side.integer)
            if (uint16_t(v) > target) v = int16_t(target);
    } else {
        const int32_t target = int16_t(side.target);
        for (int32_t& v : side.integer)
            if (v < target) v = target;
    }
}

void load_parameters(Side& left, Side& right, int32_t& dry_gain, int32_t& wet_gain, uint32_t from) {
    left.target = int32_t(load_uhalf(from));
    left.rate_integer = load_half(from + 2);
    left.rate_fraction = load_uhalf(from + 4);
    right.target = int32_t(load_uhalf(from + 6));
    right.rate_integer = load_half(from + 8);
    right.rate_fraction = load_uhalf(from + 10);
    dry_gain = load_half(from + 12);
    wet_gain = load_half(from + 14);
}

// First round after an init: one step from the starting volume, spread over the eight lanes.
void interpolate_first_round(Side& side, int32_t start) {
    int32_t next_integer = start;
    uint32_t next_fraction = 0;
    times_rate(next_integer, next_fraction, side.rate_integer, side.rate_fraction);
    const int64_t difference = int64_t(saturate_add(next_integer, -start)) * 65536 + next_fraction;
    for (uint32_t k = 0; k < 8; ++k) {
        const int64_t lane = int64_t(load_half(0x050 + 2 * k)) * start * 65536 +
                             ((difference * int64_t(load_uhalf(0x0B0 + 2 * k))) >> 16);
        side.integer[k] = clamp16(lane >> 16);
        side.fraction[k] = uint32_t(lane) & 0xFFFF;
    }
}

inline int32_t mix_into(int32_t old, int64_t weight, int64_t sample, int32_t gain) {
    return clamp16((old * weight * 2 + 0x8000 + sample * gain * 2) >> 16);
}

} // namespace

void env_mixer(Machine& m, uint32_t w0, uint32_t w1) {
    if (!((w0 >> 16) & flag_init)) m.dma_read(staging, m.resolve(w1), int32_t(state_bytes) - 1);
    env_mixer_body(m, w0, w1);
}

void env_mixer_body(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const bool init = flags & flag_init;
    const bool aux = flags & flag_aux;
    Side left, right;
    int32_t dry_gain, wet_gain;
    if (init) {
        for (uint32_t i = 0; i < 16; i += 4) store_word(staged_parameters + i, load_word(field_envelope + i));
        load_parameters(left, right, dry_gain, wet_gain, staged_parameters);
        interpolate_first_round(left, load_half(field_volume_left));
        interpolate_first_round(right, load_half(field_volume_right));
    } else {
        load_parameters(left, right, dry_gain, wet_gain, staged_parameters);
        for (uint32_t k = 0; k < 8; ++k) {
            left.integer[k] = load_half(staging + 2 * k);
            left.fraction[k] = load_uhalf(staging + 0x10 + 2 * k);
            right.integer[k] = load_half(staging + 0x20 + 2 * k);
            right.fraction[k] = load_uhalf(staging + 0x30 + 2 * k);
        }
    }
    const int64_t weight = load_half(0x00C);
    uint32_t in = load_uhalf(field_input);
    uint32_t dry_left = load_uhalf(field_output);
    uint32_t dry_right = load_uhalf(field_dry_right);
    uint32_t wet_left = aux ? load_uhalf(field_wet_left) : wet_discard;
    uint32_t wet_right = aux ? load_uhalf(field_wet_right) : wet_discard;
    const uint32_t wet_step = aux ? 16 : 0;
    int32_t count = load_half(field_count);
    bool init_round = init;
    for (;;) {
        if (!init_round) {
            for (uint32_t k = 0; k < 8; ++k) {
                times_rate(left.integer[k], left.fraction[k], left.rate_integer, left.rate_fraction);
                times_rate(right.integer[k], right.fraction[k], right.rate_integer, right.rate_fraction);
            }
        }
        limit_to_target(left);
        limit_to_target(right);
        int32_t sample[8], dl[8], dr[8], wl[8], wr[8];
        load_lanes(in, sample);
        load_lanes(dry_left, dl);
        load_lanes(dry_right, dr);
        load_lanes(wet_left, wl);
        load_lanes(wet_right, wr);
        for (uint32_t k = 0; k < 8; ++k) {
            const int32_t vl = left.integer[k];
            const int32_t vr = right.integer[k];
            dl[k] = mix_into(dl[k], weight, sample[k], fraction_multiply(vl, dry_gain));
            dr[k] = mix_into(dr[k], weight, sample[k], fraction_multiply(vr, dry_gain));
            wl[k] = mix_into(wl[k], weight, sample[k], fraction_multiply(vl, wet_gain));
            wr[k] = mix_into(wr[k], weight, sample[k], fraction_multiply(vr, wet_gain));
        }
        store_lanes(dry_left, dl);
        store_lanes(dry_right, dr);
        store_lanes(wet_left, wl);
        store_lanes(wet_right, wr);
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_step;
        wet_right += wet_step;
        count -= 16;
        if (init_round) {
            init_round = false;
            continue;
        }
        if (count <= 0) break;
    }
    for (uint32_t k = 0; k < 8; ++k) {
        store_half(staging + 2 * k, left.integer[k]);
        store_half(staging + 0x10 + 2 * k, int32_t(left.fraction[k]));
        store_half(staging + 0x20 + 2 * k, right.integer[k]);
        store_half(staging + 0x30 + 2 * k, int32_t(right.fraction[k]));
    }
    m.dma_write(staging, m.resolve(w1), int32_t(state_bytes) - 1);
}

} // namespace asp
