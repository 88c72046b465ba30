// The audio microcode's resampler: four-tap interpolation with the filter table, eight lanes a round.
#include "asp_lanes.hpp"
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
    // With the init flag the state is not read: the body starts from silence.
    if (!((w0 >> 16) & flag_init)) m.dma_read(staging, state, 31);
    resample_body(m, w0, w1);
}

namespace {

// What the rounds need and leave behind.
struct Rounds {
    uint32_t out;
    int32_t count;
    int64_t pitch;
    int64_t fraction;  // starting fraction
    int64_t base;      // signed DMEM address of input position 0
    // Results: the last lane's input address and fraction.
    uint32_t last_address;
    int64_t last_fraction;
};

// The rounds lane by lane, for any microcode constants.
void rounds_by_lane(Rounds& r) {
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

    uint32_t out = r.out;
    int32_t count = r.count;
    int64_t previous_integer = 0;
    int64_t previous_fraction = r.fraction;
    bool first = true;
    uint32_t last_address = 0;
    do {
        int32_t sums[8];
        int64_t lane_integer[8];
        int64_t lane_fraction[8];
        for (uint32_t i = 0; i < 8; ++i) {
            int64_t acc = lane_signed[i] * previous_fraction;
            if (!first) acc += lane_signed[i] * previous_integer * 65536;
            acc += step[i] * r.pitch;
            lane_integer[i] = high_result(acc);
            acc += lane_unsigned[i] * position_bias;
            lane_fraction[i] = low_result(acc);
            const uint32_t address = low_result(lane_unsigned[i] * r.base + uint16_t(lane_integer[i]) * sample_stride);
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
    r.last_address = last_address;
    r.last_fraction = previous_fraction;
}

constexpr uint32_t most_lane_rounds = 64;
constexpr uint32_t table_entries = 64;

// What the interpolation of the planned rounds reads and where it writes.
struct Interpolation {
    const int16_t* samples;    // element-order copy of the samples reached
    int32_t position_zero;     // index of input position 0 in samples
    const int16_t* table;      // the filter table in DMEM, coefficients in the order 1 0 3 2
    const int16_t* positions;  // integer part of every lane of every round
    const int16_t* entries;    // filter entry of every lane of every round
    lanes::Vector select[4];   // lanes that take position v of their half
    bool in_order;             // the selectors keep position order
    uint32_t out;
    uint32_t rounds;
};

// Rows of four 16-bit values into four columns of eight lanes.
inline void transpose(const lanes::Vector rows[8], lanes::Vector columns[4]) {
    const lanes::Vector u0 = _mm_unpacklo_epi16(rows[0], rows[1]);
    const lanes::Vector u1 = _mm_unpacklo_epi16(rows[2], rows[3]);
    const lanes::Vector u2 = _mm_unpacklo_epi16(rows[4], rows[5]);
    const lanes::Vector u3 = _mm_unpacklo_epi16(rows[6], rows[7]);
    const lanes::Vector v0 = _mm_unpacklo_epi32(u0, u1);
    const lanes::Vector v1 = _mm_unpackhi_epi32(u0, u1);
    const lanes::Vector v2 = _mm_unpacklo_epi32(u2, u3);
    const lanes::Vector v3 = _mm_unpackhi_epi32(u2, u3);
    columns[0] = _mm_unpacklo_epi64(v0, v2);
    columns[1] = _mm_unpackhi_epi64(v0, v2);
    columns[2] = _mm_unpacklo_epi64(v1, v3);
    columns[3] = _mm_unpackhi_epi64(v1, v3);
}

inline lanes::Vector load_row(const int16_t* row) { return _mm_loadl_epi64(reinterpret_cast<const lanes::Vector*>(row)); }

// Rounds first_round.. one at a time.
void interpolate(const Interpolation& job, uint32_t first_round) {
    using namespace lanes;
    for (uint32_t round = first_round; round < job.rounds; ++round) {
        Vector sample_rows[8], coefficient_rows[8];
        for (uint32_t i = 0; i < 8; ++i) {
            sample_rows[i] = load_row(job.samples + (job.position_zero + job.positions[8 * round + i]));
            coefficient_rows[i] = load_row(job.table + 4 * job.entries[8 * round + i]);
        }
        Vector x[4], h[4];
        transpose(sample_rows, x);
        transpose(coefficient_rows, h);
        const Vector sums = _mm_adds_epi16(_mm_adds_epi16(fraction_multiply(x[0], h[1]), fraction_multiply(x[1], h[0])),
                                           _mm_adds_epi16(fraction_multiply(x[2], h[3]), fraction_multiply(x[3], h[2])));
        Vector output = sums;
        if (!job.in_order) {
            const Vector p0 = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sums, 0x00), 0x00), job.select[0]);
            const Vector p1 = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sums, 0x55), 0x55), job.select[1]);
            const Vector p2 = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sums, 0xAA), 0xAA), job.select[2]);
            const Vector p3 = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sums, 0xFF), 0xFF), job.select[3]);
            output = _mm_add_epi16(_mm_add_epi16(p0, p1), _mm_add_epi16(p2, p3));
        }
        store(job.out + 16 * round, swap_pairs(output));
    }
}

// Two rounds at a time in 256-bit registers (round r in the low half, r + 1 in the high one).
__attribute__((target("avx2"))) void interpolate_wide(const Interpolation& job) {
    using namespace lanes;
    const Wide select[4] = {_mm256_broadcastsi128_si256(job.select[0]), _mm256_broadcastsi128_si256(job.select[1]),
                            _mm256_broadcastsi128_si256(job.select[2]), _mm256_broadcastsi128_si256(job.select[3])};
    uint32_t round = 0;
    for (; round + 2 <= job.rounds; round += 2) {
        Wide sample_rows[8], coefficient_rows[8];
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t a = 8 * round + i, b = a + 8;
            sample_rows[i] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(load_row(job.samples + (job.position_zero + job.positions[a]))),
                load_row(job.samples + (job.position_zero + job.positions[b])), 1);
            coefficient_rows[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(load_row(job.table + 4 * job.entries[a])),
                                                          load_row(job.table + 4 * job.entries[b]), 1);
        }
        Wide x[4], h[4];
        for (int t = 0; t < 2; ++t) {
            const Wide* rows = t ? coefficient_rows : sample_rows;
            Wide* columns = t ? h : x;
            const Wide u0 = _mm256_unpacklo_epi16(rows[0], rows[1]);
            const Wide u1 = _mm256_unpacklo_epi16(rows[2], rows[3]);
            const Wide u2 = _mm256_unpacklo_epi16(rows[4], rows[5]);
            const Wide u3 = _mm256_unpacklo_epi16(rows[6], rows[7]);
            const Wide v0 = _mm256_unpacklo_epi32(u0, u1);
            const Wide v1 = _mm256_unpackhi_epi32(u0, u1);
            const Wide v2 = _mm256_unpacklo_epi32(u2, u3);
            const Wide v3 = _mm256_unpackhi_epi32(u2, u3);
            columns[0] = _mm256_unpacklo_epi64(v0, v2);
            columns[1] = _mm256_unpackhi_epi64(v0, v2);
            columns[2] = _mm256_unpacklo_epi64(v1, v3);
            columns[3] = _mm256_unpackhi_epi64(v1, v3);
        }
        const Wide sums = _mm256_adds_epi16(_mm256_adds_epi16(fraction_multiply(x[0], h[1]), fraction_multiply(x[1], h[0])),
                                            _mm256_adds_epi16(fraction_multiply(x[2], h[3]), fraction_multiply(x[3], h[2])));
        Wide output = sums;
        if (!job.in_order) {
            const Wide p0 = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sums, 0x00), 0x00), select[0]);
            const Wide p1 = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sums, 0x55), 0x55), select[1]);
            const Wide p2 = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sums, 0xAA), 0xAA), select[2]);
            const Wide p3 = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sums, 0xFF), 0xFF), select[3]);
            output = _mm256_add_epi16(_mm256_add_epi16(p0, p1), _mm256_add_epi16(p2, p3));
        }
        output = swap_pairs(output);
        store(job.out + 16 * round, _mm256_castsi256_si128(output));
        store(job.out + 16 * (round + 1), _mm256_extracti128_si256(output, 1));
    }
    interpolate(job, round);
}

// The rounds eight lanes at a time, for the usual constants: every lane one position apart
// (C50 = 1), samples 2 bytes apart and filter entries 8 bytes apart, output selectors of 0 or 1,
// and buffers that neither wrap nor overlap the samples or the filter table. The positions are
// worked out first; the samples they reach are then gathered from a copy in element order.
// False leaves the work to rounds_by_lane.
bool rounds_by_vector(Rounds& r, bool wide) {
    using namespace lanes;
    const int32_t position_bias = load_half(0x060);
    if (load_half(0x064) != 2 || load_half(0x068) != 8 || (r.base & 1) != 0) return false;
    // Element order: C40, C50 and the output selectors C70..CA0.
    const Vector c50 = swap_pairs(load(0x050));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(c50, splat(1))) != 0xFFFF) return false;
    const Vector step = _mm_subs_epi16(_mm_subs_epi16(swap_pairs(load(0x040)), c50), c50);
    const Vector pitch = splat(int32_t(r.pitch));
    const Vector step_low = _mm_mullo_epi16(step, pitch);
    const Vector step_high = multiply_high_signed_unsigned(step, pitch);
    const Vector step_first = _mm_unpacklo_epi16(step_low, step_high);  // steps times the pitch, lanes 0..3
    const Vector step_second = _mm_unpackhi_epi16(step_low, step_high);
    const Vector step_limit = _mm_set1_epi32((1 << 29) - 1);
    const Vector step_floor = _mm_set1_epi32(-(1 << 29) + 1);
    const Vector out_of_range =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(step_first, step_limit), _mm_cmpgt_epi32(step_second, step_limit)),
                     _mm_or_si128(_mm_cmplt_epi32(step_first, step_floor), _mm_cmplt_epi32(step_second, step_floor)));
    if (_mm_movemask_epi8(out_of_range) != 0) return false;
    // Output selectors of 0 or 1: masks of the lanes that take position v of their half.
    Vector select[4];
    bool in_order = true;
    for (uint32_t v = 0; v < 4; ++v) {
        const Vector weight = swap_pairs(load(0x070 + 16 * v));
        select[v] = _mm_cmpeq_epi16(weight, splat(1));
        if (_mm_movemask_epi8(_mm_or_si128(select[v], _mm_cmpeq_epi16(weight, _mm_setzero_si128()))) != 0xFFFF)
            return false;
        const Vector position_v = _mm_or_si128(_mm_load_si128(reinterpret_cast<const Vector*>(one_lane[v])),
                                               _mm_load_si128(reinterpret_cast<const Vector*>(one_lane[4 + v])));
        in_order = in_order && _mm_movemask_epi8(_mm_cmpeq_epi16(select[v], position_v)) == 0xFFFF;
    }
    const uint32_t rounds = r.count <= 16 ? 1 : uint32_t(r.count + 15) / 16;
    if (rounds > most_lane_rounds || (r.out & 0xF) != 0 || r.out + 16 * rounds > 0x1000) return false;
    const uint32_t out_end = r.out + 16 * rounds;
    if (r.out < filter_table + 8 * table_entries && out_end > filter_table) return false;

    // Positions: integer parts and filter entries of every lane of every round.
    alignas(16) int16_t positions[most_lane_rounds * 8];
    alignas(16) int16_t entries[most_lane_rounds * 8];
    const Vector bias = _mm_set1_epi32(position_bias);
    // Each round starts from lane 7 of the one before: its integer part (bits 16 and up of its
    // sum) with its biased fraction. Integer parts stay far inside 16 bits (the DMEM range check
    // below refuses anything else), so every sum stays inside 32 bits: |start| <= 2^30,
    // |step| < 2^29, |bias| <= 2^15.
    Vector start = _mm_set1_epi32(int32_t(r.fraction));
    Vector lowest = splat(32767), highest = splat(-32768);
    Vector last_fraction = _mm_setzero_si128();
    const Vector low_half = _mm_set1_epi32(0xFFFF);
    for (uint32_t round = 0; round < rounds; ++round) {
        const Vector first = _mm_add_epi32(start, step_first);
        const Vector second = _mm_add_epi32(start, step_second);
        const Vector integer = _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
        const Vector biased_first = _mm_add_epi32(first, bias);
        const Vector biased_second = _mm_add_epi32(second, bias);
        const Vector fraction = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(biased_first, 16), 16),
                                                _mm_srai_epi32(_mm_slli_epi32(biased_second, 16), 16));
        _mm_store_si128(reinterpret_cast<Vector*>(positions + 8 * round), integer);
        _mm_store_si128(reinterpret_cast<Vector*>(entries + 8 * round), _mm_srli_epi16(fraction, 10));
        lowest = _mm_min_epi16(lowest, integer);
        highest = _mm_max_epi16(highest, integer);
        last_fraction = biased_second;
        // Without a bias lane 7's sum carries on as it is.
        start = position_bias == 0 ? _mm_shuffle_epi32(second, 0xFF)
                                   : _mm_shuffle_epi32(_mm_or_si128(_mm_andnot_si128(low_half, second),
                                                                    _mm_and_si128(biased_second, low_half)),
                                                       0xFF);
    }
    auto reduce = [](Vector v, auto pick) {
        v = pick(v, _mm_shuffle_epi32(v, 0x4E));
        v = pick(v, _mm_shuffle_epi32(v, 0xB1));
        v = pick(v, _mm_shufflelo_epi16(v, 0xB1));
        return int32_t(int16_t(_mm_cvtsi128_si32(v)));
    };
    const int32_t lowest_position = reduce(lowest, [](Vector x, Vector y) { return _mm_min_epi16(x, y); });
    const int32_t highest_position = reduce(highest, [](Vector x, Vector y) { return _mm_max_epi16(x, y); });
    const int32_t previous_fraction = int32_t(uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(last_fraction, 0xFF))) & 0xFFFF);
    // The samples reached, in DMEM: no wrap, no overlap with the output.
    const int32_t base = int32_t(r.base & 0xFFF);
    const int32_t first_byte = base + 2 * lowest_position;
    const int32_t end_byte = base + 2 * highest_position + 8;
    if (first_byte < 0 || end_byte > 0x1000) return false;
    if (first_byte < int32_t(out_end) && end_byte > int32_t(r.out)) return false;

    // An element-order copy of the samples. The filter table is read in place: its entries are
    // 8-byte aligned, so each holds its coefficients in the order 1 0 3 2.
    alignas(16) int16_t samples[0x800];
    const int16_t* table = reinterpret_cast<const int16_t*>(dmem + filter_table);
    const uint32_t copy_start = uint32_t(first_byte) & ~0xFu;
    for (uint32_t a = copy_start; a < uint32_t(end_byte); a += 16)
        _mm_store_si128(reinterpret_cast<Vector*>(samples + (a - copy_start) / 2), swap_pairs(load(a)));
    const int32_t position_zero = (base - int32_t(copy_start)) / 2;  // index of input position 0

    Interpolation job{samples, position_zero, table, positions, entries, {select[0], select[1], select[2], select[3]},
                      in_order, r.out, rounds};
    if (wide)
        interpolate_wide(job);
    else
        interpolate(job, 0);
    r.last_address = uint32_t(r.base + 2 * int64_t(uint16_t(positions[8 * rounds - 1]))) & 0xFFFF;
    r.last_fraction = uint16_t(previous_fraction);
    return true;
}

// The same kernel in the AVX2 encoding, interpolating two rounds at a time; chosen when the CPU has it.
__attribute__((target("avx2"), flatten)) bool rounds_by_vector_avx2(Rounds& r, bool) { return rounds_by_vector(r, true); }

} // namespace

void resample_body(Machine& m, uint32_t w0, uint32_t) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const uint32_t input = load_uhalf(field_input);
    // The history and fraction: zero after an init, else the staged state, taken before the
    // loop's carry-over bytes are put back. The staging area itself keeps its bytes until the save.
    const bool init = flags & flag_init;
    int32_t history[4] = {};
    if (!init)
        for (uint32_t i = 0; i < 4; ++i) history[i] = load_half(staging + 2 * i);
    const uint32_t fraction = init ? 0 : load_uhalf(staging + 8);
    uint32_t start = input;
    if (flags & flag_loop) {
        for (uint32_t i = 0; i < 16; i += 4) store_word(uint16_t(input - 16 + i), load_word(staging + 0x10 + i));
        start = uint16_t(input - load_uhalf(staging + 0x0A));
    }
    for (uint32_t i = 0; i < 4; ++i) store_half(uint16_t(start - 8 + 2 * i), history[i]);

    Rounds r{};
    r.out = load_uhalf(field_output);
    r.count = load_half(field_count);
    r.pitch = w0 & 0xFFFF;
    r.fraction = fraction;
    r.base = int16_t(uint16_t(start - 8));
    if (!ASP_LANE_KERNEL_CHOICE(m, rounds_by_vector, r, false)) rounds_by_lane(r);

    // The next round's base position: its four samples, its fraction and the read-ahead block.
    // Everything is read before the staging area is written.
    const uint32_t position = uint16_t(r.last_address);
    const uint32_t t = uint16_t(position + 8 - input) & 0x0F;
    int32_t next_history[4];
    uint8_t carry[16];
    for (uint32_t i = 0; i < 4; ++i) next_history[i] = load_half(position + 2 * i);
    for (uint32_t i = 0; i < 16; ++i) carry[i] = load_byte(uint16_t(position + 8 - t + i));
    for (uint32_t i = 0; i < 4; ++i) store_half(staging + 2 * i, next_history[i]);
    store_half(staging + 8, int32_t(r.last_fraction));
    store_half(staging + 0x0A, t == 0 ? 0 : int32_t(16 - t));
    for (uint32_t i = 0; i < 16; ++i) store_byte(staging + 0x10 + i, carry[i]);
    m.dma_write(staging, load_word(resample_state_address), 31);
}

} // namespace asp
