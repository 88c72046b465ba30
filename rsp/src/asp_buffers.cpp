// The audio microcode's parameter, buffer-moving and mixing commands.
#include "asp_lanes.hpp"
#include "asp_machine.hpp"

namespace asp {

namespace {
// Carries out the commands that fill parameter fields in DMEM, transfer blocks by DMA, rearrange
// buffers and mix samples. The commands share state through those fields: set_buffer stores the
// input, output and count from which load_buffer, save_buffer, interleave and mixer later take
// what they need, so it has to run before them. Offsets in the command words get buffer_base
// added, either when stored in a field or when used directly.
constexpr uint32_t flag_aux = 0x08;
constexpr uint32_t flag_volume = 0x04;
constexpr uint32_t flag_left = 0x02;

uint32_t flags_of(uint32_t w0) { return (w0 >> 16) & 0xFF; }
uint32_t count() { return load_uhalf(field_count); }
} // namespace

// The top byte of w1 picks the table word and the low 24 bits are the base: 0x02123456 puts
// 0x123456 at segment_table + 8.
void set_segment(Machine&, uint32_t, uint32_t w1) { store_word(segment_table + 4 * (w1 >> 24), w1 & 0xFFFFFF); }

// The base is added here, so readers take the fields as finished DMEM addresses; the count is a
// plain byte length.
void set_buffer(Machine&, uint32_t w0, uint32_t w1) {
    if (flags_of(w0) & flag_aux) {
        store_half(field_dry_right, int32_t((w0 & 0xFFFF) + buffer_base));
        store_half(field_wet_left, int32_t((w1 >> 16) + buffer_base));
        store_half(field_wet_right, int32_t((w1 & 0xFFFF) + buffer_base));
    } else {
        store_half(field_input, int32_t((w0 & 0xFFFF) + buffer_base));
        store_half(field_output, int32_t((w1 >> 16) + buffer_base));
        store_half(field_count, int32_t(w1 & 0xFFFF));
    }
}

void set_volume(Machine&, uint32_t w0, uint32_t w1) {
    const uint32_t flags = flags_of(w0);
    const int32_t value = int32_t(w0 & 0xFFFF);
    // The tests run in priority order: without the aux bit, flags 0x06 set the left volume, 0x04
    // the right one, 0x02 the halves from 0x370 and 0 those from 0x376.
    if (flags & flag_aux) {
        store_half(field_dry_gain, value);
        store_half(field_wet_gain, int32_t(w1 & 0xFFFF));
    } else if (flags & flag_volume) {
        store_half((flags & flag_left) ? field_volume_left : field_volume_right, value);
    } else if (flags & flag_left) {
        store_half(0x370, value);
        store_half(0x372, int32_t(w1 >> 16));
        store_half(0x374, int32_t(w1 & 0xFFFF));
    } else {
        store_half(0x376, value);
        store_half(0x378, int32_t(w1 >> 16));
        store_half(0x37A, int32_t(w1 & 0xFFFF));
    }
}

// Stores an already resolved address, so a later segment change does not move the loop. The
// envelope mixer's init reads its parameters from the same field.
void set_loop(Machine& m, uint32_t, uint32_t w1) { store_word(field_envelope, m.resolve(w1)); }

void load_buffer(Machine& m, uint32_t, uint32_t w1) {
    const uint32_t n = count();
    // The DMA length is passed as bytes minus one, so a zero count has to be skipped or it would
    // become -1.
    if (n != 0) m.dma_read(load_uhalf(field_input), m.resolve(w1), int32_t(n) - 1);
}

void save_buffer(Machine& m, uint32_t, uint32_t w1) {
    const uint32_t n = count();
    if (n != 0) m.dma_write(load_uhalf(field_output), m.resolve(w1), int32_t(n) - 1);
}

void load_adpcm_book(Machine& m, uint32_t w0, uint32_t w1) {
    m.dma_read(codebook, m.resolve(w1), int32_t(w0 & 0xFFFF) - 1);
}

void clear_buffer(Machine&, uint32_t w0, uint32_t w1) {
    const uint32_t n = w1 & 0xFFFF;
    const uint32_t start = (w0 & 0xFFFF) + buffer_base;
    // Rounds up to whole 16-byte blocks: n = 20 clears 32 bytes, n = 0 none.
    const uint32_t bytes = 16 * ((n + 15) / 16);
    for (uint32_t i = 0; i < bytes; i += 4) store_word(start + i, 0);
}

void move_dmem(Machine&, uint32_t w0, uint32_t w1) {
    const uint32_t n = w1 & 0xFFFF;
    const uint32_t source = (w0 & 0xFFFF) + buffer_base;
    const uint32_t destination = (w1 >> 16) + buffer_base;
    for (uint32_t block = 0; block < (n + 15) / 16; ++block) {
        uint32_t words[4];
        // A block is read whole before it is written, but blocks go upwards: with the destination
        // 16 bytes above the source, the first block is repeated throughout.
        for (uint32_t i = 0; i < 4; ++i) words[i] = load_word(source + 16 * block + 4 * i);
        for (uint32_t i = 0; i < 4; ++i) store_word(destination + 16 * block + 4 * i, words[i]);
    }
}

void interleave(Machine&, uint32_t, uint32_t w1) {
    const uint32_t n = count();
    uint32_t left = (w1 >> 16) + buffer_base;
    uint32_t right = (w1 & 0xFFFF) + buffer_base;
    uint32_t out = load_uhalf(field_output);
    // The count is bytes per input side, rounded up: 20 gives two rounds, reading 32 bytes from
    // each side and writing 64.
    for (uint32_t round = 0; round < (n + 15) / 16; ++round) {
        int32_t l[8], r[8];
        for (uint32_t k = 0; k < 8; ++k) {
            l[k] = load_half(left + 2 * k);
            r[k] = load_half(right + 2 * k);
        }
        for (uint32_t k = 0; k < 8; ++k) {
            store_half(out + 4 * k, l[k]);
            store_half(out + 4 * k + 2, r[k]);
        }
        left += 16;
        right += 16;
        out += 32;
    }
}

namespace {
// The mix a quadword at a time for 16-byte aligned buffers, in the same order as sample by sample;
// false when the weight is -32768, which could overflow the pair sums.
bool mix_by_vector(int32_t gain, int32_t weight, uint32_t in, uint32_t out, uint32_t samples) {
    using namespace lanes;
    // Declines before the first store, so the sample loop in mixer starts from untouched buffers.
    if (((in | out) & 0xF) != 0 || weight == -32768) return false;
    const Vector weights = splat(weight);
    const Vector gains = splat(gain);
    for (uint32_t i = 0; i < 2 * samples; i += 16)
        store(out + i, multiply_accumulate_pair(load(out + i), weights, load(in + i), gains));
    return true;
}

// The same kernel in the AVX2 encoding (three-operand forms), chosen when the CPU has it.
__attribute__((target("avx2"), flatten)) bool mix_by_vector_avx2(int32_t gain, int32_t weight, uint32_t in, uint32_t out,
                                                                 uint32_t samples) {
    return mix_by_vector(gain, weight, in, out, samples);
}
} // namespace

void mixer(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t n = count();
    const int64_t gain = int16_t(w0 & 0xFFFF);
    const int64_t weight = load_half(0x00C);
    const uint32_t in = (w1 >> 16) + buffer_base;
    const uint32_t out = (w1 & 0xFFFF) + buffer_base;
    // The byte count is rounded up to 32-byte units: n = 40 gives 32 samples.
    const uint32_t samples = 16 * ((n + 31) / 32);
    if (ASP_LANE_KERNEL_CHOICE(m, mix_by_vector, int32_t(gain), int32_t(weight), in, out, samples)) return;
    for (uint32_t i = 0; i < samples; ++i) {
        // Products are doubled and 0x8000 rounds the later shift: old 1000 at weight 32767 plus
        // input 2000 at gain 16384 gives 131102768, stored as 2000.
        const int64_t acc = load_half(out + 2 * i) * weight * 2 + 0x8000 + load_half(in + 2 * i) * gain * 2;
        store_half(out + 2 * i, clamp16(acc >> 16));
    }
}

} // namespace asp
