// The audio microcode's ADPCM decoder: 9-byte frames of 16 samples through a predictor codebook.
#include "asp_lanes.hpp"
#include "asp_machine.hpp"

namespace asp {

namespace {
constexpr uint32_t flag_init = 0x01;
constexpr uint32_t flag_loop = 0x02;
// The decoding loop eight samples at a time, for 16-byte aligned output. The frames are read
// from DMEM one by one, as the lane-by-lane loop does, so that output landing on later input or
// on the codebook is seen. Returns the address of the last frame written, or false when the
// lane-by-lane loop must run.
bool decode_by_vector(uint32_t out, uint32_t in, int32_t count, uint32_t& last_frame) {
    using namespace lanes;
    if ((out & 0xF) != 0) return false;
    const int32_t output_scale = load_half(0x008);
    const int32_t residual_weight = load_half(0x00A);
    // The nibble masks and multipliers, each repeated for the two halves of a residual vector.
    const Vector masks_multipliers = swap_pairs(load(0x030));
    const Vector mask = _mm_unpacklo_epi64(masks_multipliers, masks_multipliers);
    const Vector multiplier = _mm_unpackhi_epi64(masks_multipliers, masks_multipliers);
    Vector weight_at[8];
    for (uint32_t j = 0; j < 8; ++j) weight_at[j] = TriangularPredictor::weight_in_lane(j, residual_weight);
    // Output scaling: a power of two 2^k (the usual case) is an arithmetic shift by 16 - k;
    // otherwise sum_high * scale + ((sum_low * scale) >> 16), the latter unsigned by signed.
    int32_t scale_shift = -1;
    for (int32_t k = 0; k <= 14; ++k)
        if (output_scale == 1 << k) scale_shift = 16 - k;
    const Vector shift_right = _mm_cvtsi32_si128(scale_shift);
    const Vector scale = splat(output_scale);
    const Vector scale_negative = splat(output_scale < 0 ? -1 : 0);
    const Vector scale_and_one = _mm_set1_epi32(int32_t(uint32_t(uint16_t(output_scale)) | 1u << 16));
    auto scaled = [&](Vector low, Vector high) {
        if (scale_shift >= 0) return _mm_packs_epi32(_mm_sra_epi32(low, shift_right), _mm_sra_epi32(high, shift_right));
        const Vector sum_high = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
        const Vector sum_low = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                                               _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
        const Vector low_part = _mm_sub_epi16(_mm_mulhi_epu16(sum_low, scale), _mm_and_si128(scale_negative, sum_low));
        return _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(sum_high, low_part), scale_and_one),
                               _mm_madd_epi16(_mm_unpackhi_epi16(sum_high, low_part), scale_and_one));
    };

    // Lanes 6 and 7 of the previous group as one 32-bit pair in every lane: (before2, before1).
    Vector history = TriangularPredictor::history_of(load_half(out + 28), load_half(out + 30));
    // When the output stays clear of the compressed frames, they are copied once in guest byte
    // order; otherwise each frame is read from DMEM when its turn comes.
    const uint32_t frames = count > 0 ? uint32_t(count + 31) / 32 : 0;
    alignas(16) uint8_t frame_bytes[0x1000 + 32];
    const uint8_t* frame_byte = nullptr;
    const uint32_t out_end = out + 32 + 32 * frames;
    const uint32_t in_end = in + 9 * frames;
    if (in_end <= 0x1000 && out_end <= 0x1000 && (in_end <= out || out_end <= in)) {
        const uint32_t first = in & ~0xFu;
        for (uint32_t a = first; a < in_end; a += 16) {
            const Vector words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(load(a), 0xB1), 0xB1);
            _mm_store_si128(reinterpret_cast<Vector*>(frame_bytes + (a - first)),
                            _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8)));
        }
        frame_byte = frame_bytes + (in - first);
    }

    uint32_t frame_out = out + 32;
    last_frame = out;
    while (count > 0) {
        uint32_t header;
        Vector packed;
        if (frame_byte) {
            header = frame_byte[0];
            const Vector bytes = _mm_loadl_epi64(reinterpret_cast<const Vector*>(frame_byte + 1));
            packed = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
            frame_byte += 9;
        } else {
            header = load_byte(in);
            uint64_t halves = 0;
            for (uint32_t j = 0; j < 4; ++j) {
                const uint64_t half = uint64_t(load_byte(in + 1 + 2 * j)) << 8 | load_byte(in + 2 + 2 * j);
                halves |= half << (16 * j);
            }
            packed = _mm_cvtsi64_si128(int64_t(halves));
        }
        const uint32_t book = codebook + 32 * (header & 0x0F);
        const Vector c0 = swap_pairs(load(book));
        const Vector c1 = swap_pairs(load(book + 16));
        const Vector doubled = _mm_unpacklo_epi16(packed, packed);
        const uint32_t frame_scale = header >> 4;
        const Vector shift = _mm_cvtsi32_si128(frame_scale <= 11 ? int32_t(12 - frame_scale) : 0);
        auto residuals = [&](Vector spread) { return _mm_sra_epi16(_mm_mullo_epi16(_mm_and_si128(spread, mask), multiplier), shift); };
        const Vector residual[2] = {residuals(_mm_unpacklo_epi32(doubled, doubled)),
                                    residuals(_mm_unpackhi_epi32(doubled, doubled))};
        const TriangularPredictor predictor(c0, c1, c1, weight_at);
        for (uint32_t group = 0; group < 2; ++group) {
            Vector low, high;
            predictor.sums(residual[group], history, low, high);
            const Vector samples = scaled(low, high);
            store(frame_out + 16 * group, swap_pairs(samples));
            history = TriangularPredictor::history_of(samples);
        }
        last_frame = frame_out;
        frame_out += 32;
        in += 9;
        count -= 32;
    }
    return true;
}

// The same kernel in the AVX2 encoding (three-operand forms), chosen when the CPU has it.
__attribute__((target("avx2"), flatten)) bool decode_by_vector_avx2(uint32_t out, uint32_t in, int32_t count, uint32_t& last_frame) { return decode_by_vector(out, in, count, last_frame); }

// The frames from the history at the output on; the last 32 output bytes go to `state`.
void decode(Machine& m, uint32_t state) {
    const uint32_t out = load_uhalf(field_output);
    uint32_t in = load_uhalf(field_input);
    int32_t count = load_half(field_count);
    uint32_t vector_last_frame;
    if (ASP_LANE_KERNEL_CHOICE(m, decode_by_vector, out, in, count, vector_last_frame)) {
        m.dma_write(vector_last_frame, state, 31);
        return;
    }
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

} // namespace

void adpcm(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    // Resolved before the history load, which may land on the segment table.
    const uint32_t state = m.resolve(w1);
    const uint32_t out = load_uhalf(field_output);
    for (uint32_t i = 0; i < 32; i += 4) store_word(out + i, 0);
    if (!(flags & flag_init)) {
        const uint32_t source = (flags & flag_loop) ? load_word(field_envelope) : state;
        m.dma_read(out, source, 31);
    }
    decode(m, state);
}

void adpcm_body(Machine& m, uint32_t, uint32_t w1) { decode(m, m.resolve(w1)); }

} // namespace asp
