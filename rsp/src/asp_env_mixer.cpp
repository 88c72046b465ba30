// The audio microcode's envelope mixer: ramped left/right volumes into dry and wet buffers.
#include "asp_lanes.hpp"
#include "asp_machine.hpp"

namespace asp {

namespace {
// Mixes one input buffer into dry and wet buffers for left and right, with a volume per side that
// is multiplied by a rate every eight samples and held at a target. env_mixer brings the 80-byte
// state record into staging unless the command is an init, then mix runs the rounds and writes the
// record back. mix tries a vector kernel first and otherwise runs its own lane-by-lane loop; all
// of them step the volumes, limit them, mix one quadword and advance. An init builds its first
// volumes from the parameter fields and uses them without a step.
constexpr uint32_t flag_init = 0x01;
constexpr uint32_t flag_aux = 0x08;
// Four 16-byte vectors (left integers, left fractions, right integers, right fractions) make up
// the first 64 bytes of the record, and the 16 parameter bytes follow at staging + 0x40.
constexpr uint32_t state_bytes = 80;
constexpr uint32_t staged_parameters = staging + 0x40;

// Eight lane volumes of one side in 16.16: signed integer parts and fractions.
struct Side {
    // Lane k stands for integer[k] + fraction[k] / 65536, so 2 with 0x8000 is 2.5. Index k follows
    // sample order; the vector kernels use stored_order to get their own arrangement.
    int32_t integer[8];
    uint32_t fraction[8];
    // Loaded as 0 to 65535; limit_to_target reads it as unsigned or signed depending on the
    // direction of the ramp.
    int32_t target;
    // The rate is a factor applied once per round of eight samples, not an increment: integer 1
    // with fraction 0 holds the volume, 0 with 0x8000 halves it.
    int32_t rate_integer;
    uint32_t rate_fraction;
};

// V * R >> 16 in 16.16 x 16.16: integer part from the whole sum, fraction from the sum without
// the integer product.
inline void times_rate(int32_t& integer, uint32_t& fraction, int32_t rate_integer, uint32_t rate_fraction) {
    // For 100.5 times 1.5 the terms are 100 * 0x8000, 0x8000 * 1 and 0x4000, which make 3325952.
    // Adding 100 * 1 * 65536 gives 9879552, so the integer part is 150 and the fraction 0xC000.
    const int64_t partial = int64_t(integer) * rate_fraction + int64_t(fraction) * rate_integer +
                            ((int64_t(fraction) * rate_fraction) >> 16);
    const int64_t whole = int64_t(integer) * rate_integer * 65536 + partial;
    integer = high_result(whole);
    // The integer product is a multiple of 65536 and cannot change the low 16 bits; taking the
    // partial sum matters only for which sum decides the clamping. The vector versions have to
    // keep this distinction.
    fraction = low_result(partial);
}

// Keeps each lane at or before the target in the ramp's direction; the fraction stays.
inline void limit_to_target(Side& side) {
    // An integer part of 1 or more counts as rising, so a rate of exactly 1.0 takes this branch
    // too; zero and negative integer parts count as falling.
    if (side.rate_integer >= 1) {
        // The comparison is unsigned, so a lane that is negative as a signed value lies above any
        // target up to 0x7FFF and is pulled down to it.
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
    // The signedness of each load matters: targets and rate fractions are unsigned, while integer
    // rates and the two gains are signed.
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
    // Steps a copy of the starting volume, so that `start` remains for the difference: a start of
    // 1000 at rate 1.5 gives 1500, a difference of 500.
    times_rate(next_integer, next_fraction, side.rate_integer, side.rate_fraction);
    const int64_t difference = int64_t(saturate_add(next_integer, -start)) * 65536 + next_fraction;
    for (uint32_t k = 0; k < 8; ++k) {
        // Each lane is its signed entry at 0x050 times the start, plus its unsigned entry at
        // 0x0B0, in 65536ths, of the difference. With a start of 1000 and a difference of 500,
        // entries of 1 and 0x8000 would give 1250.
        const int64_t lane = int64_t(load_half(0x050 + 2 * k)) * start * 65536 +
                             ((difference * int64_t(load_uhalf(0x0B0 + 2 * k))) >> 16);
        // Only the integer part is clamped; the fraction below keeps the low bits of the unclamped
        // value.
        side.integer[k] = clamp16(lane >> 16);
        side.fraction[k] = uint32_t(lane) & 0xFFFF;
    }
}

// The 64-bit weight and sample make both products 64-bit, so even -32768 times -32768 doubled does
// not overflow before the clamp. 0x8000 rounds the shift.
inline int32_t mix_into(int32_t old, int64_t weight, int64_t sample, int32_t gain) {
    return clamp16((old * weight * 2 + 0x8000 + sample * gain * 2) >> 16);
}

// The rate of one side on eight lanes.
struct RateLanes {
    lanes::Vector integer;
    lanes::Vector fraction;
    lanes::Vector integer_negative;  // all ones when the integer part is negative
    // A fraction of 0x8000 or more becomes a negative 16-bit lane here; its bits are unchanged,
    // and the multiplications that use it read it as unsigned.
    explicit RateLanes(const Side& side)
        : integer(lanes::splat(side.rate_integer)), fraction(lanes::splat(int32_t(side.rate_fraction))),
          integer_negative(lanes::splat(side.rate_integer < 0 ? -1 : 0)) {}
};

// times_rate on eight lanes. The 16 x 16 products are split into high and low halves; the
// partial sum's high part needs 18 bits and is summed in 32-bit lanes.
inline void times_rate(lanes::Vector& integer, lanes::Vector& fraction, const RateLanes& rate) {
    using namespace lanes;
    const Vector a_low = _mm_mullo_epi16(integer, rate.fraction);
    const Vector a_high = multiply_high_signed_unsigned(integer, rate.fraction);
    const Vector b_low = _mm_mullo_epi16(fraction, rate.integer);
    // The unsigned multiply reads a negative rate as 65536 too large, which adds one whole
    // `fraction` to the high half. For fraction 0x8000 and rate -1 the high half is 0x7FFF;
    // subtracting 0x8000 leaves 0xFFFF, and with the low half 0x8000 that is -32768.
    const Vector b_high = _mm_sub_epi16(_mm_mulhi_epu16(fraction, rate.integer), _mm_and_si128(rate.integer_negative, fraction));
    // Only the high half is needed, because the scalar formula shifts this product right by 16
    // before adding it.
    const Vector c = _mm_mulhi_epu16(fraction, rate.fraction);
    const Vector p_low = _mm_mullo_epi16(integer, rate.integer);
    const Vector p_high = _mm_mulhi_epi16(integer, rate.integer);
    const Vector zero = _mm_setzero_si128();
    const Vector low_mask = _mm_set1_epi32(0xFFFF);
    // One half of the lanes: the partial sum's bits 16 and up, and the whole sum's.
    auto sums = [&](Vector a, Vector b, Vector c32, Vector p, Vector& whole, Vector& partial) {
        // Three values of at most 65535 add up to at most 196605, so the carry into the upper part
        // is 0, 1 or 2.
        const Vector low = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(a, low_mask), _mm_and_si128(b, low_mask)), c32);
        // Arithmetic shifts keep the sign of the two products' high halves; the carry from the low
        // halves is then added.
        partial = _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)), _mm_srli_epi32(low, 16));
        whole = _mm_add_epi32(p, partial);
    };
    Vector whole_first, partial_first, whole_second, partial_second;
    // Interleaving low and high halves rebuilds the 32-bit products of the first four lanes; the
    // second call takes the last four. Widening `c` with zeros keeps it unsigned.
    sums(_mm_unpacklo_epi16(a_low, a_high), _mm_unpacklo_epi16(b_low, b_high), _mm_unpacklo_epi16(c, zero),
         _mm_unpacklo_epi16(p_low, p_high), whole_first, partial_first);
    sums(_mm_unpackhi_epi16(a_low, a_high), _mm_unpackhi_epi16(b_low, b_high), _mm_unpackhi_epi16(c, zero),
         _mm_unpackhi_epi16(p_low, p_high), whole_second, partial_second);
    // Packing the two halves in this order puts the lanes back in place and saturates the integer
    // part to 16 bits.
    integer = _mm_packs_epi32(whole_first, whole_second);
    const Vector above = _mm_set1_epi32(32767);
    const Vector below = _mm_set1_epi32(-32768);
    // The range is tested on the partial sum, not the whole one, because the fraction depends on
    // the partial sum alone. Packing turns the 32-bit masks into 16-bit ones of all ones or zero.
    const Vector over = _mm_packs_epi32(_mm_cmpgt_epi32(partial_first, above), _mm_cmpgt_epi32(partial_second, above));
    const Vector under = _mm_packs_epi32(_mm_cmplt_epi32(partial_first, below), _mm_cmplt_epi32(partial_second, below));
    // Wraps at 16 bits on purpose: the carries lost here are already counted in the partial sums.
    const Vector low = _mm_add_epi16(_mm_add_epi16(a_low, b_low), c);
    // A partial sum above the range forces the fraction to 0xFFFF and one below it forces 0; no
    // lane can be in both masks.
    fraction = _mm_andnot_si128(under, _mm_or_si128(low, over));
}

// times_rate for a rate below 2.0 (integer part 0 or 1), the usual case, in 16-bit lanes: the
// partial sum is Vi * Rf + (Vf if the integer part is 1) + ((Vf * Rf) >> 16); its bits 16 and up,
// Vi * Rf's high half plus two carries, pass 32767 only when the sum leaves 32 bits upwards, and
// never fall below -32768. `one` is all ones when the integer part is 1.
inline void times_small_rate(lanes::Vector& integer, lanes::Vector& fraction, lanes::Vector rate_fraction,
                             lanes::Vector one) {
    using namespace lanes;
    const Vector a_low = _mm_mullo_epi16(integer, rate_fraction);
    const Vector a_high = multiply_high_signed_unsigned(integer, rate_fraction);
    // With an integer rate of 0 or 1 this product is either nothing or the fraction itself, so it
    // has no high half to track.
    const Vector b = _mm_and_si128(fraction, one);
    const Vector c = _mm_mulhi_epu16(fraction, rate_fraction);
    const Vector t1 = _mm_add_epi16(a_low, b);
    const Vector t2 = _mm_add_epi16(t1, c);
    // All ones where no carry came out of the low halves.
    const Vector no_carry1 = _mm_cmpeq_epi16(_mm_adds_epu16(a_low, b), t1);
    // The saturating and the wrapping sum differ exactly when a carry occurred: 0xF000 + 0x2000
    // gives 0xFFFF against 0x1000. A wrapped sum is at most 0xFFFE, so it cannot match by chance.
    const Vector no_carry2 = _mm_cmpeq_epi16(_mm_adds_epu16(t1, c), t2);
    // Starts from two carries and takes one off for each mask that is all ones (-1), leaving 0, 1
    // or 2.
    const Vector carries = _mm_add_epi16(_mm_add_epi16(splat(2), no_carry1), no_carry2);
    // Moving the carries to the other side of the comparison avoids an addition that could itself
    // pass 32767.
    const Vector over = _mm_cmpgt_epi16(a_high, _mm_sub_epi16(splat(32767), carries));
    // For 100.5 times 1.5 the high half is 50 with no carry, and the masked integer adds 100,
    // giving 150. Saturating the inner sum first loses nothing: it can pass 32767 only for a
    // volume at the top of the range, where the result is clamped anyway.
    integer = _mm_adds_epi16(_mm_and_si128(integer, one), _mm_adds_epi16(a_high, carries));
    fraction = _mm_or_si128(t2, over);
}

// Negative integer rates are left out, since the masks in times_small_rate can express a factor of
// 0 or 1 only.
inline bool is_small_rate(const Side& side) { return side.rate_integer == 0 || side.rate_integer == 1; }

inline lanes::Vector limit_to_target(lanes::Vector integer, const Side& side) {
    // Must choose the direction and signedness exactly as the scalar limit_to_target does, or the
    // kernels would stop a ramp at different values.
    if (side.rate_integer >= 1) return lanes::min_unsigned(integer, lanes::splat(side.target));
    return _mm_max_epi16(integer, lanes::splat(side.target));
}

// Eight element values in stored lane order.
inline lanes::Vector stored_order(const int32_t* e) {
    // The intrinsic lists the highest lane first, so lane 0 receives e[1] and lane 1 receives
    // e[0]: neighbours are swapped. Volumes built by an init thus line up with those read from
    // staging by load, and with the samples.
    return _mm_set_epi16(int16_t(e[6]), int16_t(e[7]), int16_t(e[4]), int16_t(e[5]), int16_t(e[2]), int16_t(e[3]),
                         int16_t(e[0]), int16_t(e[1]));
}
// Reading unsigned values through a signed pointer of the same width is allowed, and only the low
// 16 bits of each are kept.
inline lanes::Vector stored_order(const uint32_t* e) { return stored_order(reinterpret_cast<const int32_t*>(e)); }

// What both lane kernels start from: buffers, parameters and the first lane volumes in stored
// order. False when the buffers are not 16-byte aligned or the weight is -32768 (which could
// overflow the pair sums); the lane-by-lane body then runs.
struct LaneStart {
    bool init, aux;
    int32_t weight, dry_gain, wet_gain, count;
    // A wet_step of 0 keeps both wet pointers on the one discard quadword for the whole command
    // when there is no aux output.
    uint32_t in, dry_left, dry_right, wet_left, wet_right, wet_step;
    // The kernels take rates and targets from these; the arrays inside are filled by an init only,
    // and the running volumes are the vectors below.
    Side left, right;
    lanes::Vector left_integer, left_fraction, right_integer, right_fraction;
    // The parameter vector as the command read it; the save writes it back as read.
    lanes::Vector parameters;
};

bool start_lanes(uint32_t w0, LaneStart& s) {
    using namespace lanes;
    const uint32_t flags = (w0 >> 16) & 0xFF;
    s.init = flags & flag_init;
    s.aux = flags & flag_aux;
    s.weight = load_half(0x00C);
    s.in = load_uhalf(field_input);
    s.dry_left = load_uhalf(field_output);
    s.dry_right = load_uhalf(field_dry_right);
    // Without aux both wet sides point to the same discard area, so the rounds can do the wet mix
    // without a branch.
    s.wet_left = s.aux ? load_uhalf(field_wet_left) : wet_discard;
    s.wet_right = s.aux ? load_uhalf(field_wet_right) : wet_discard;
    s.wet_step = s.aux ? 16 : 0;
    // This test has to stay ahead of the first store: when it fails, mix starts again from the
    // same DMEM contents.
    if (((s.in | s.dry_left | s.dry_right | s.wet_left | s.wet_right) & 0xF) != 0 || s.weight == -32768) return false;
    if (s.init) {
        // The parameters are copied to staging first and read from there, so they become part of
        // the record and a later command without init finds them.
        store(staged_parameters, load(field_envelope));
        load_parameters(s.left, s.right, s.dry_gain, s.wet_gain, staged_parameters);
        // Needs the rates from load_parameters, so it cannot move above that call.
        interpolate_first_round(s.left, load_half(field_volume_left));
        interpolate_first_round(s.right, load_half(field_volume_right));
        s.left_integer = stored_order(s.left.integer);
        s.left_fraction = stored_order(s.left.fraction);
        s.right_integer = stored_order(s.right.integer);
        s.right_fraction = stored_order(s.right.fraction);
    } else {
        load_parameters(s.left, s.right, s.dry_gain, s.wet_gain, staged_parameters);
        // These vectors are already in stored order because save_lanes wrote them that way, so no
        // swap is needed.
        s.left_integer = load(staging);
        s.left_fraction = load(staging + 0x10);
        s.right_integer = load(staging + 0x20);
        s.right_fraction = load(staging + 0x30);
    }
    // Taken before the first round, since an output buffer may reach into the staging area.
    s.parameters = load(staged_parameters);
    s.count = load_half(field_count);
    return true;
}

// The lane volumes with which the last round was mixed, and the parameters, to the state record.
void save_lanes(Machine& m, uint32_t state, lanes::Vector left_integer, lanes::Vector left_fraction,
                lanes::Vector right_integer, lanes::Vector right_fraction, lanes::Vector parameters) {
    // Writes all of staging again from registers, so anything the rounds stored there does not get
    // into the record. The DMA length is again bytes minus one.
    lanes::store(staging, left_integer);
    lanes::store(staging + 0x10, left_fraction);
    lanes::store(staging + 0x20, right_integer);
    lanes::store(staging + 0x30, right_fraction);
    lanes::store(staged_parameters, parameters);
    m.dma_write(staging, state, int32_t(state_bytes) - 1);
}

// The rounds eight lanes at a time, one side after the other.
bool env_mixer_lanes(Machine& m, uint32_t w0, uint32_t state) {
    using namespace lanes;
    LaneStart s;
    if (!start_lanes(w0, s)) return false;
    const Side& left = s.left;
    const Side& right = s.right;
    Vector left_integer = s.left_integer, left_fraction = s.left_fraction;
    Vector right_integer = s.right_integer, right_fraction = s.right_fraction;
    const RateLanes left_rate(left), right_rate(right);
    // The rates do not change within a command, so the choice of step is made once, for each side
    // on its own.
    const bool left_small = is_small_rate(left), right_small = is_small_rate(right);
    const Vector left_one = splat(left.rate_integer == 1 ? -1 : 0), right_one = splat(right.rate_integer == 1 ? -1 : 0);
    const Vector weights = splat(s.weight);
    const Vector dry = splat(s.dry_gain);
    const Vector wet = splat(s.wet_gain);
    uint32_t in = s.in, dry_left = s.dry_left, dry_right = s.dry_right, wet_left = s.wet_left, wet_right = s.wet_right;
    int32_t count = s.count;
    // The volumes of an init are already those of its first round; stepping them before use would
    // skip that round.
    bool init_round = s.init;
    for (;;) {
        if (!init_round) {
            if (left_small)
                times_small_rate(left_integer, left_fraction, left_rate.fraction, left_one);
            else
                times_rate(left_integer, left_fraction, left_rate);
            if (right_small)
                times_small_rate(right_integer, right_fraction, right_rate.fraction, right_one);
            else
                times_rate(right_integer, right_fraction, right_rate);
        }
        // Applies to an init's first round as well, so interpolated volumes beyond the target are
        // cut before they are used.
        left_integer = limit_to_target(left_integer, left);
        right_integer = limit_to_target(right_integer, right);
        // All five quadwords are loaded before the first store, so overlapping buffers see the
        // values from before this round.
        const Vector sample = load(in);
        const Vector dl = load(dry_left);
        const Vector dr = load(dry_right);
        const Vector wl = load(wet_left);
        const Vector wr = load(wet_right);
        // The side's volume is multiplied by the dry or wet gain first, and the product weights
        // the sample. Where outputs overlap, the later of the four stores wins, so their order has
        // to match the other bodies.
        store(dry_left, multiply_accumulate_pair(dl, weights, sample, fraction_multiply(left_integer, dry)));
        store(dry_right, multiply_accumulate_pair(dr, weights, sample, fraction_multiply(right_integer, dry)));
        store(wet_left, multiply_accumulate_pair(wl, weights, sample, fraction_multiply(left_integer, wet)));
        store(wet_right, multiply_accumulate_pair(wr, weights, sample, fraction_multiply(right_integer, wet)));
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += s.wet_step;
        wet_right += s.wet_step;
        // The count is in bytes, and one round uses 16 of them for eight samples.
        count -= 16;
        // The first round of an init skips the count test, so an init runs at least two rounds: a
        // count of 16 mixes 16 samples with init and 8 without. A count of 0 without init still
        // mixes one round.
        if (init_round) {
            init_round = false;
            continue;
        }
        if (count <= 0) break;
    }
    // Saves the volumes just used, not the next ones; a following command without init steps them
    // before its first round.
    save_lanes(m, state, left_integer, left_fraction, right_integer, right_fraction, s.parameters);
    return true;
}

// The AVX2 kernel: both sides at once, the left side in the low 128 bits and the right one in
// the high ones; the same steps as env_mixer_lanes.
using lanes::Wide;
using lanes::wide_splat;
// The cast leaves the upper half undefined, and the insert then fills it with the right side.
ASP_WIDE Wide sides(lanes::Vector left, lanes::Vector right) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(left), right, 1);
}
ASP_WIDE Wide sides(int32_t left, int32_t right) { return sides(lanes::splat(left), lanes::splat(right)); }
ASP_WIDE lanes::Vector left_of(Wide v) { return _mm256_castsi256_si128(v); }
ASP_WIDE lanes::Vector right_of(Wide v) { return _mm256_extracti128_si256(v, 1); }

ASP_WIDE void times_rate(Wide& integer, Wide& fraction, Wide rate_integer, Wide rate_fraction, Wide integer_negative) {
    const Wide a_low = _mm256_mullo_epi16(integer, rate_fraction);
    // Corrects the unsigned multiply for a negative volume: the shift by 15 makes a mask of the
    // sign, and the rate fraction is subtracted where it is set.
    const Wide a_high = _mm256_sub_epi16(_mm256_mulhi_epu16(integer, rate_fraction),
                                         _mm256_and_si256(_mm256_srai_epi16(integer, 15), rate_fraction));
    const Wide b_low = _mm256_mullo_epi16(fraction, rate_integer);
    const Wide b_high = _mm256_sub_epi16(_mm256_mulhi_epu16(fraction, rate_integer), _mm256_and_si256(integer_negative, fraction));
    const Wide c = _mm256_mulhi_epu16(fraction, rate_fraction);
    const Wide p_low = _mm256_mullo_epi16(integer, rate_integer);
    const Wide p_high = _mm256_mulhi_epi16(integer, rate_integer);
    const Wide zero = _mm256_setzero_si256();
    const Wide low_mask = _mm256_set1_epi32(0xFFFF);
    Wide whole[2], partial[2];
    // The wide unpacks work within each 128-bit half, so h picks the first or last four lanes of
    // both sides at once.
    for (int h = 0; h < 2; ++h) {
        const Wide a = h ? _mm256_unpackhi_epi16(a_low, a_high) : _mm256_unpacklo_epi16(a_low, a_high);
        const Wide b = h ? _mm256_unpackhi_epi16(b_low, b_high) : _mm256_unpacklo_epi16(b_low, b_high);
        const Wide c32 = h ? _mm256_unpackhi_epi16(c, zero) : _mm256_unpacklo_epi16(c, zero);
        const Wide p = h ? _mm256_unpackhi_epi16(p_low, p_high) : _mm256_unpacklo_epi16(p_low, p_high);
        const Wide low = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(a, low_mask), _mm256_and_si256(b, low_mask)), c32);
        partial[h] = _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16)),
                                      _mm256_srli_epi32(low, 16));
        whole[h] = _mm256_add_epi32(p, partial[h]);
    }
    // Packing also stays within the 128-bit halves, which undoes the unpacking without a permute
    // and keeps left and right apart.
    integer = _mm256_packs_epi32(whole[0], whole[1]);
    const Wide above = _mm256_set1_epi32(32767);
    const Wide below = _mm256_set1_epi32(-32768);
    const Wide over = _mm256_packs_epi32(_mm256_cmpgt_epi32(partial[0], above), _mm256_cmpgt_epi32(partial[1], above));
    // AVX2 has only a greater-than comparison for these lanes, so the operands are swapped to test
    // for below.
    const Wide under = _mm256_packs_epi32(_mm256_cmpgt_epi32(below, partial[0]), _mm256_cmpgt_epi32(below, partial[1]));
    const Wide low = _mm256_add_epi16(_mm256_add_epi16(a_low, b_low), c);
    fraction = _mm256_andnot_si256(under, _mm256_or_si256(low, over));
}

// Each half carries its own `one` mask, so a side with integer rate 0 and one with 1 can be
// stepped together.
ASP_WIDE void times_small_rate(Wide& integer, Wide& fraction, Wide rate_fraction, Wide one) {
    const Wide a_low = _mm256_mullo_epi16(integer, rate_fraction);
    const Wide a_high = _mm256_sub_epi16(_mm256_mulhi_epu16(integer, rate_fraction),
                                         _mm256_and_si256(_mm256_srai_epi16(integer, 15), rate_fraction));
    const Wide b = _mm256_and_si256(fraction, one);
    const Wide c = _mm256_mulhi_epu16(fraction, rate_fraction);
    const Wide t1 = _mm256_add_epi16(a_low, b);
    const Wide t2 = _mm256_add_epi16(t1, c);
    const Wide no_carry1 = _mm256_cmpeq_epi16(_mm256_adds_epu16(a_low, b), t1);
    const Wide no_carry2 = _mm256_cmpeq_epi16(_mm256_adds_epu16(t1, c), t2);
    const Wide carries = _mm256_add_epi16(_mm256_add_epi16(wide_splat(2), no_carry1), no_carry2);
    const Wide over = _mm256_cmpgt_epi16(a_high, _mm256_sub_epi16(wide_splat(32767), carries));
    integer = _mm256_adds_epi16(_mm256_and_si256(integer, one), _mm256_adds_epi16(a_high, carries));
    fraction = _mm256_or_si256(t2, over);
}

__attribute__((target("avx2"))) bool env_mixer_lanes_avx2(Machine& m, uint32_t w0, uint32_t state) {
    using namespace lanes;
    LaneStart s;
    if (!start_lanes(w0, s)) return false;
    const Side& left = s.left;
    const Side& right = s.right;
    Wide integer = sides(s.left_integer, s.right_integer);
    Wide fraction = sides(s.left_fraction, s.right_fraction);
    const Wide rate_integer = sides(left.rate_integer, right.rate_integer);
    const Wide rate_fraction = sides(int32_t(left.rate_fraction), int32_t(right.rate_fraction));
    const Wide integer_negative = sides(left.rate_integer < 0 ? -1 : 0, right.rate_integer < 0 ? -1 : 0);
    // The two sides share one step, so the short form is used only when both qualify; otherwise
    // times_rate handles both, including a side whose rate is small.
    const bool small = is_small_rate(left) && is_small_rate(right);
    const Wide one = sides(left.rate_integer == 1 ? -1 : 0, right.rate_integer == 1 ? -1 : 0);
    // A rising side is limited from above (unsigned), a falling one from below (signed); the
    // other bound of each side lets every value pass.
    const Wide floor = sides(left.rate_integer >= 1 ? -32768 : left.target, right.rate_integer >= 1 ? -32768 : right.target);
    // As an unsigned bound 0xFFFF lets every 16-bit value through, just as -32768 does for the
    // signed maximum.
    const Wide ceiling = sides(left.rate_integer >= 1 ? left.target : 0xFFFF, right.rate_integer >= 1 ? right.target : 0xFFFF);
    const Wide weights = wide_splat(s.weight);
    const Wide dry = wide_splat(s.dry_gain);
    const Wide wet = wide_splat(s.wet_gain);
    uint32_t in = s.in, dry_left = s.dry_left, dry_right = s.dry_right, wet_left = s.wet_left, wet_right = s.wet_right;
    int32_t count = s.count;
    bool init_round = s.init;
    for (;;) {
        if (!init_round) {
            if (small)
                times_small_rate(integer, fraction, rate_fraction, one);
            else
                times_rate(integer, fraction, rate_integer, rate_fraction, integer_negative);
        }
        // For a rising side only the unsigned minimum has an effect, for a falling one only the
        // signed maximum, so one pair of operations serves both directions.
        integer = _mm256_min_epu16(_mm256_max_epi16(integer, floor), ceiling);
        // The same eight samples go to both halves, one copy for each side.
        const Wide sample = _mm256_broadcastsi128_si256(load(in));
        const Wide dry_sides = sides(load(dry_left), load(dry_right));
        const Wide wet_sides = sides(load(wet_left), load(wet_right));
        const Wide dry_mixed = multiply_accumulate_pair(dry_sides, weights, sample, fraction_multiply(integer, dry));
        const Wide wet_mixed = multiply_accumulate_pair(wet_sides, weights, sample, fraction_multiply(integer, wet));
        // Keeps the store order of env_mixer_lanes: dry left, dry right, wet left, wet right.
        store(dry_left, left_of(dry_mixed));
        store(dry_right, right_of(dry_mixed));
        store(wet_left, left_of(wet_mixed));
        store(wet_right, right_of(wet_mixed));
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += s.wet_step;
        wet_right += s.wet_step;
        count -= 16;
        if (init_round) {
            init_round = false;
            continue;
        }
        if (count <= 0) break;
    }
    save_lanes(m, state, left_of(integer), left_of(fraction), right_of(integer), right_of(fraction), s.parameters);
    return true;
}

// The rounds from the staged or initial envelope; `state` was resolved when the command started.
void mix(Machine& m, uint32_t w0, uint32_t state) {
    // A kernel that declines has stored nothing, so the loop below can start from the beginning.
    if (ASP_LANE_KERNEL_CHOICE(m, env_mixer_lanes, m, w0, state)) return;
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const bool init = flags & flag_init;
    const bool aux = flags & flag_aux;
    Side left, right;
    int32_t dry_gain, wet_gain;
    if (init) {
        // Same staging copy as in start_lanes: load_parameters reads the copy, and the final save
        // includes it.
        for (uint32_t i = 0; i < 16; i += 4) store_word(staged_parameters + i, load_word(field_envelope + i));
        load_parameters(left, right, dry_gain, wet_gain, staged_parameters);
        interpolate_first_round(left, load_half(field_volume_left));
        interpolate_first_round(right, load_half(field_volume_right));
    } else {
        load_parameters(left, right, dry_gain, wet_gain, staged_parameters);
        for (uint32_t k = 0; k < 8; ++k) {
            // Half-by-half loads give sample order, so lane k here belongs to sample k without the
            // swap the vectors need.
            left.integer[k] = load_half(staging + 2 * k);
            left.fraction[k] = load_uhalf(staging + 0x10 + 2 * k);
            right.integer[k] = load_half(staging + 0x20 + 2 * k);
            right.fraction[k] = load_uhalf(staging + 0x30 + 2 * k);
        }
    }
    // The parameter vector as read; the rounds may overwrite the staging area, the save does not.
    uint32_t parameters[4];
    for (uint32_t i = 0; i < 4; ++i) parameters[i] = load_word(staged_parameters + 4 * i);
    // Kept in 64 bits so that a weight of -32768, which the vector kernels refuse, can be mixed
    // here.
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
        // Reads every buffer before the mixing loop and the stores, as the kernels do, so overlaps
        // give the same result.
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
        // Whole quadwords are stored one buffer after another; interleaving these stores by lane
        // would change the outcome for overlapping outputs.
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
        // Passes over the count test after an init's first round, matching the kernels' minimum of
        // two rounds.
        if (init_round) {
            init_round = false;
            continue;
        }
        if (count <= 0) break;
    }
    // The running volumes live in `left` and `right`, so staging is brought up to date only here,
    // before the DMA.
    for (uint32_t k = 0; k < 8; ++k) {
        store_half(staging + 2 * k, left.integer[k]);
        store_half(staging + 0x10 + 2 * k, int32_t(left.fraction[k]));
        store_half(staging + 0x20 + 2 * k, right.integer[k]);
        store_half(staging + 0x30 + 2 * k, int32_t(right.fraction[k]));
    }
    // Puts back the parameters as they were before the rounds, in case an output buffer covered
    // them.
    for (uint32_t i = 0; i < 4; ++i) store_word(staged_parameters + 4 * i, parameters[i]);
    m.dma_write(staging, state, int32_t(state_bytes) - 1);
}

} // namespace

void env_mixer(Machine& m, uint32_t w0, uint32_t w1) {
    // Resolved once and used for both the load and the final save, so both refer to the same
    // record.
    const uint32_t state = m.resolve(w1);
    // An init needs no old record, because its volumes and parameters come from DMEM fields.
    if (!((w0 >> 16) & flag_init)) m.dma_read(staging, state, int32_t(state_bytes) - 1);
    mix(m, w0, state);
}

// Does no load of its own: without the init flag the rounds start from whatever staging holds, so
// the state record must already be there.
void env_mixer_body(Machine& m, uint32_t w0, uint32_t w1) { mix(m, w0, m.resolve(w1)); }

} // namespace asp
