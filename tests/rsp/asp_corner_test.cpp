// The audio microcode against the scalar model at the limits of its arithmetic, sizes and dispatch.
//
// Every case runs through both aspMain and the model and compares all of DMEM and guest memory;
// its check then shows that the case reaches its corner: the literal rule gives a result that a
// plainer reading (no saturation, no wrap, another rounding, a signed compare...) would not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "asp_dual_run.hpp"

namespace asp_corner_test {
using namespace asp_fixture;

namespace {

constexpr uint32_t in_offset = 0x100;   // DMEM 0x6C0
constexpr uint32_t out_offset = 0x200;  // DMEM 0x7C0
constexpr uint32_t aux_offset = 0x300;  // DMEM 0x8C0
constexpr uint32_t in_dmem = in_offset + 0x5C0;
constexpr uint32_t out_dmem = out_offset + 0x5C0;
constexpr uint32_t aux_dmem = aux_offset + 0x5C0;
constexpr uint32_t data_guest = 0x004000;   // samples that a case loads
constexpr uint32_t book_guest = 0x006000;   // codebooks and filter coefficients
constexpr uint32_t state_guest = 0x00B000;  // state records
constexpr uint32_t save_guest = 0x040000;   // where SAVE_BUFFER writes

struct Case {
    const char* name;
    void (*build)(CommandList&, Guest&);
    void (*check)(Guest&);
};

void run_cases(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        DualRun run;
        write_ucode_data(run.guest);
        CommandList list;
        c->build(list, run.guest);
        run.run_list(list);
        if (testing::Test::HasFatalFailure()) return;
        c->check(run.guest);
    }
}

template <size_t N>
void run_cases(const Case (&cases)[N]) {
    run_cases(cases, cases + N);
}

// A value of the microcode-data image, by its DMEM address.
void ucode_half(Guest& g, uint32_t a, int32_t v) { g.half(ucode_data_address + a, uint16_t(v)); }
int32_t ucode_value(Guest& g, uint32_t a) { return g.half(ucode_data_address + a); }

void fill_halves(Guest& g, uint32_t at, uint32_t count, int32_t v) {
    for (uint32_t i = 0; i < count; ++i) g.half(at + 2 * i, uint16_t(v));
}

// Loads `bytes` bytes from guest `from` to the buffer at `offset`.
void load(CommandList& l, uint32_t offset, uint32_t from, uint32_t bytes) {
    l.flags_half(op_set_buffer, 0, offset, CommandList::pair(0, bytes));
    l.add(op_load_buffer, 0, from);
}

void set_buffers(CommandList& l, uint32_t in, uint32_t out, uint32_t count) {
    l.flags_half(op_set_buffer, 0, in, CommandList::pair(out, count));
}

int32_t clamp16(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); }
uint32_t low_result(int64_t acc) {
    if (acc >= INT32_MIN && acc <= INT32_MAX) return uint32_t(acc) & 0xFFFF;
    return acc > 0 ? 0xFFFF : 0;
}

// 16.16 volume times 16.16 rate, as the envelope mixer forms it.
struct Volume {
    int32_t integer;
    uint32_t fraction;
};
Volume times_rate(Volume v, int32_t rate_integer, uint32_t rate_fraction, bool saturate_fraction = true) {
    const int64_t partial =
        int64_t(v.integer) * rate_fraction + int64_t(v.fraction) * rate_integer + ((int64_t(v.fraction) * rate_fraction) >> 16);
    const int64_t whole = int64_t(v.integer) * rate_integer * 65536 + partial;
    return {clamp16(whole >> 16), saturate_fraction ? low_result(partial) : uint32_t(partial) & 0xFFFF};
}

// An 80-byte envelope state record: left lanes, right lanes (all eight equal) and the parameters.
void write_envelope_state(Guest& g, uint32_t at, Volume left, Volume right, const int32_t parameters[8]) {
    fill_halves(g, at + 0x00, 8, left.integer);
    fill_halves(g, at + 0x10, 8, int32_t(left.fraction));
    fill_halves(g, at + 0x20, 8, right.integer);
    fill_halves(g, at + 0x30, 8, int32_t(right.fraction));
    for (uint32_t i = 0; i < 8; ++i) g.half(at + 0x40 + 2 * i, uint16_t(parameters[i]));
}

// One envelope-mixer round from a state record: input, dry left and dry right buffers, no aux.
void env_mixer_from_state(CommandList& l, uint32_t count) {
    set_buffers(l, in_offset, out_offset, count);
    l.flags_half(op_set_buffer, 0x08, aux_offset, CommandList::pair(0x380, 0x400));
    l.flags_half(op_env_mixer, 0, 0, state_guest);
}

// ---- accumulator limits ----------------------------------------------------------------------

// Resampler output lane 0 weighs positions 0 and 1 by 0xFFFF each: with full-scale samples the
// sum leaves the 32-bit range and the low result saturates. Lanes 1 and 2 show the two sums.
template <int Sample>
void build_resample_assembly(CommandList& l, Guest& g) {
    ucode_half(g, 0x070, 0xFFFF);
    ucode_half(g, 0x080, 0xFFFF);
    ucode_half(g, 0x070 + 4, 1);  // lane 2: position 0
    ucode_half(g, 0x090 + 4, 0);
    fill_halves(g, data_guest, 64, Sample);
    fill_halves(g, state_guest, 4, Sample);  // history, fraction 0, no carry-over
    load(l, in_offset, data_guest, 128);
    set_buffers(l, in_offset, aux_offset, 16);
    l.flags_half(op_resample, 0, 0x8000, state_guest);
}
void check_resample_assembly(Guest&) {
    const int64_t acc = int64_t(0xFFFF) * dmem_half(aux_dmem + 4) + int64_t(0xFFFF) * dmem_half(aux_dmem + 2);
    EXPECT_EQ(uint16_t(dmem_half(aux_dmem)), low_result(acc));
    EXPECT_NE(low_result(acc), uint32_t(acc) & 0xFFFF) << "the sum stays inside 32 bits";
}

// Pole filter: c0 * y[-2] + c1 * y[-1] = 2^31 wraps to -2^31.
void build_pole_wrap(CommandList& l, Guest& g) {
    fill_halves(g, book_guest, 16, -32768);
    fill_halves(g, state_guest, 4, -32768);
    l.flags_half(op_load_adpcm_book, 0, 0x20, book_guest);
    l.flags_half(op_clear_buffer, 0, in_offset, 32);
    set_buffers(l, in_offset, out_offset, 16);
    l.flags_half(op_pole_filter, 0, 0, state_guest);
}
void check_pole_wrap(Guest& g) {
    const int64_t sum = 2 * int64_t(-32768) * -32768;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dmem_half(out_dmem + 2 * i), clamp16(int32_t(uint32_t(sum)) >> 14)) << i;
    EXPECT_NE(clamp16(int32_t(uint32_t(sum)) >> 14), clamp16(sum >> 14));
    EXPECT_EQ(g.half(state_guest), -32768);
}

// ADPCM: the predictor sum 2^31 wraps the same way before the output scale.
void build_adpcm_wrap(CommandList& l, Guest& g) {
    fill_halves(g, book_guest, 16, -32768);
    fill_halves(g, state_guest, 16, -32768);
    for (uint32_t i = 0; i < 16; ++i) g.byte(data_guest + i, 0);  // scale 0, predictor 0, no residuals
    l.flags_half(op_load_adpcm_book, 0, 0x20, book_guest);
    load(l, in_offset, data_guest, 16);
    set_buffers(l, in_offset, out_offset, 32);
    l.flags_half(op_adpcm, 0, 0, state_guest);
}
void check_adpcm_wrap(Guest& g) {
    const int64_t sum = 2 * int64_t(-32768) * -32768;
    const int64_t scale = ucode_value(g, 0x008);
    const int32_t literal = clamp16((int64_t(int32_t(uint32_t(sum))) * scale) >> 16);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(dmem_half(out_dmem + 32 + 2 * i), literal) << i;
    EXPECT_NE(literal, clamp16((sum * scale) >> 16));
}

// Envelope volume times rate with both 16.16 factors at full scale: the fraction's partial sum
// leaves the 32-bit range upwards on the left and downwards on the right.
void build_envelope_fraction_limit(CommandList& l, Guest& g) {
    const int32_t parameters[8] = {0xFFFF, 0x7FFF, 0xFFFF, 0x8000, -32768, 0xFFFF, 0, 0};
    write_envelope_state(g, state_guest, {0x7FFF, 0xFFFF}, {-32768, 0xFFFF}, parameters);
    env_mixer_from_state(l, 16);
}
void check_envelope_fraction_limit(Guest& g) {
    const Volume left = times_rate({0x7FFF, 0xFFFF}, 0x7FFF, 0xFFFF);
    const Volume right = times_rate({-32768, 0xFFFF}, -32768, 0xFFFF);
    EXPECT_EQ(left.fraction, 0xFFFFu);
    EXPECT_EQ(right.fraction, 0u);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(uint16_t(g.half(state_guest + 0x10 + 2 * k)), left.fraction) << k;
        EXPECT_EQ(uint16_t(g.half(state_guest + 0x30 + 2 * k)), right.fraction) << k;
        EXPECT_EQ(g.half(state_guest + 2 * k), left.integer) << k;
        EXPECT_EQ(g.half(state_guest + 0x20 + 2 * k), right.integer) << k;
    }
    EXPECT_NE(left.fraction, times_rate({0x7FFF, 0xFFFF}, 0x7FFF, 0xFFFF, false).fraction);
    EXPECT_NE(right.fraction, times_rate({-32768, 0xFFFF}, -32768, 0xFFFF, false).fraction);
}

// After an init the first round spreads one falling step (with a fraction) over the lanes; the
// second round multiplies those 16.16 lanes by the rate, so their fractions reach the state.
constexpr int32_t init_volume = 0x1000;
constexpr uint32_t init_rate = 0x0000C001;
void build_envelope_init_fraction(CommandList& l, Guest&) {
    set_buffers(l, in_offset, out_offset, 16);
    l.flags_half(op_set_buffer, 0x08, aux_offset, CommandList::pair(0x380, 0x400));
    l.flags_half(op_set_volume, 0x06, init_volume, 0);
    l.flags_half(op_set_volume, 0x04, init_volume, 0);
    l.flags_half(op_set_volume, 0x02, 0, init_rate);
    l.flags_half(op_set_volume, 0x00, 0, init_rate);
    l.flags_half(op_set_volume, 0x08, 0, 0);
    l.flags_half(op_env_mixer, 0x01, 0, state_guest);
}
void check_envelope_init_fraction(Guest& g) {
    const int32_t rate_integer = int16_t(init_rate >> 16);
    const uint32_t rate_fraction = init_rate & 0xFFFF;
    const Volume next = times_rate({init_volume, 0}, rate_integer, rate_fraction);
    const int64_t step = int64_t(clamp16(next.integer - init_volume)) * 65536 + next.fraction;
    bool fraction_matters = false;
    for (uint32_t k = 0; k < 8; ++k) {
        const int64_t lane = int64_t(ucode_value(g, 0x050 + 2 * k)) * init_volume * 65536 +
                             ((step * int64_t(uint16_t(ucode_value(g, 0x0B0 + 2 * k)))) >> 16);
        const Volume first{clamp16(lane >> 16), uint32_t(lane) & 0xFFFF};
        const Volume second = times_rate(first, rate_integer, rate_fraction);
        EXPECT_EQ(g.half(state_guest + 2 * k), second.integer) << k;
        EXPECT_EQ(uint16_t(g.half(state_guest + 0x10 + 2 * k)), second.fraction) << k;
        const Volume without = times_rate({first.integer, 0}, rate_integer, rate_fraction);
        fraction_matters |= without.integer != second.integer || without.fraction != second.fraction;
    }
    EXPECT_TRUE(fraction_matters) << "the first round's fractions do not reach the state";
}

// MIXER rounds a tie (low half exactly 0x8000) upwards: +0x8000 before the shift, not +0x7FFF.
constexpr int16_t tie_inputs[4] = {1, -1, 3, -3};
void build_mixer_tie(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 16; ++i) g.half(data_guest + 2 * i, uint16_t(tie_inputs[i % 4]));
    load(l, in_offset, data_guest, 32);
    l.flags_half(op_clear_buffer, 0, out_offset, 32);
    set_buffers(l, 0, 0, 32);
    l.flags_half(op_mixer, 0, 0x4000, CommandList::pair(in_offset, out_offset));
}
void check_mixer_tie(Guest&) {
    for (uint32_t i = 0; i < 16; ++i) {
        const int64_t product = int64_t(tie_inputs[i % 4]) * 0x4000 * 2;
        EXPECT_EQ(dmem_half(out_dmem + 2 * i), clamp16((product + 0x8000) >> 16)) << i;
        EXPECT_NE(clamp16((product + 0x8000) >> 16), clamp16((product + 0x7FFF) >> 16));
    }
}

// RESAMPLE adds C50 * C60[0] to each lane after its integer part is taken: the bias reaches the
// fraction (and the filter entry) but its carry does not reach the integer part.
constexpr int32_t position_bias = 0x0100;
constexpr uint32_t bias_pitch = 0x0FFF;
void build_resample_bias(CommandList& l, Guest& g) {
    ucode_half(g, 0x060, position_bias);
    for (uint32_t i = 0; i < 64; ++i) g.half(data_guest + 2 * i, uint16_t(int16_t(i * 700 - 20000)));
    load(l, in_offset, data_guest, 128);
    set_buffers(l, in_offset, aux_offset, 32);
    l.flags_half(op_resample, 0x01, bias_pitch, state_guest);
}
void check_resample_bias(Guest& g) {
    const int64_t c50 = ucode_value(g, 0x050 + 14);
    const int64_t step = clamp16(clamp16(ucode_value(g, 0x040 + 14) - c50) - c50);
    auto last_fraction = [&](int64_t bias) {
        int64_t acc = step * bias_pitch;  // first round from fraction 0
        int64_t integer = acc >> 16;
        int64_t fraction = (acc + c50 * bias) & 0xFFFF;
        acc = c50 * fraction + c50 * integer * 65536 + step * bias_pitch;
        return (acc + c50 * bias) & 0xFFFF;
    };
    EXPECT_EQ(uint16_t(g.half(state_guest + 8)), last_fraction(position_bias));
    EXPECT_NE(last_fraction(position_bias), last_fraction(0));
    EXPECT_NE(last_fraction(position_bias), (last_fraction(0) + position_bias) & 0xFFFF) << "carry reaches the integer";
}

// ---- envelope limits -------------------------------------------------------------------------

// Rising (rate 1.0): left 0x7000 under target 0x9000 stays (unsigned compare), right -100 is above
// target 0x4000 unsigned and is limited. Falling (rate just under 1.0): compared signed, so left
// passes target 0x9000 freely and right -100 is raised to 0x4000.
template <uint32_t Rate>
void build_envelope_limits(CommandList& l, Guest& g) {
    const int32_t parameters[8] = {0x9000, int16_t(Rate >> 16), Rate & 0xFFFF, 0x4000, int16_t(Rate >> 16), Rate & 0xFFFF,
                                   0x2000, 0};
    write_envelope_state(g, state_guest, {0x7000, 0}, {-100, 0}, parameters);
    fill_halves(g, data_guest, 8, 0x4000);
    load(l, in_offset, data_guest, 16);
    env_mixer_from_state(l, 16);
}
template <uint32_t Rate>
void check_envelope_limits(Guest& g) {
    const bool rising = (Rate >> 16) >= 1;
    const Volume left = times_rate({0x7000, 0}, int16_t(Rate >> 16), Rate & 0xFFFF);
    const Volume right = times_rate({-100, 0}, int16_t(Rate >> 16), Rate & 0xFFFF);
    // Both ways the left lanes pass and the right lanes stop at their target.
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(g.half(state_guest + 2 * k), left.integer) << k;
        EXPECT_EQ(g.half(state_guest + 0x20 + 2 * k), 0x4000) << k;
    }
    if (rising) {
        EXPECT_GT(left.integer, int16_t(0x9000)) << "a signed compare would limit the left side";
        EXPECT_LT(right.integer, 0x4000) << "a signed compare would keep the right side";
    } else {
        EXPECT_LT(uint16_t(left.integer), 0x9000) << "an unsigned compare would limit the left side";
        EXPECT_GT(uint16_t(right.integer), 0x4000) << "an unsigned compare would keep the right side";
    }
    EXPECT_NE(dmem_half(out_dmem), 0) << "the limited volume mixes";
}

// ---- counts of 0x8000 and above ------------------------------------------------------------

// The signal-processing commands read the count as a signed halfword, so 0x8000 is "0 or less".
void build_resample_count_8000(CommandList& l, Guest& g) {
    fill_halves(g, data_guest, 32, 0x7777);
    load(l, aux_offset, data_guest, 64);
    set_buffers(l, in_offset, aux_offset, 0x8000);
    l.flags_half(op_resample, 0x01, 0x8000, state_guest);
}
void check_resample_count_8000(Guest&) {
    EXPECT_NE(dmem_half(aux_dmem + 14), 0x7777) << "the one round";
    EXPECT_EQ(dmem_half(aux_dmem + 16), 0x7777) << "an unsigned count would run 2048 rounds";
}

void build_env_count_8000(CommandList& l, Guest& g) {
    fill_halves(g, data_guest, 32, 0x7777);
    load(l, out_offset, data_guest, 64);
    set_buffers(l, in_offset, out_offset, 0x8000);
    l.flags_half(op_set_buffer, 0x08, aux_offset, CommandList::pair(0x380, 0x400));
    l.flags_half(op_set_volume, 0x08, 0, 0);
    l.flags_half(op_env_mixer, 0x01, 0, state_guest);
}
void check_env_count_8000(Guest&) {
    EXPECT_NE(dmem_half(out_dmem + 30), 0x7777) << "the init round and one more";
    EXPECT_EQ(dmem_half(out_dmem + 32), 0x7777) << "an unsigned count would run 2048 rounds";
}

void build_adpcm_count_8000(CommandList& l, Guest& g) {
    fill_halves(g, data_guest, 32, 0x7777);
    fill_halves(g, state_guest, 16, 0x1234);
    load(l, out_offset, data_guest, 64);
    set_buffers(l, in_offset, out_offset, 0x8000);
    l.flags_half(op_adpcm, 0x01, 0, state_guest);
}
void check_adpcm_count_8000(Guest& g) {
    EXPECT_EQ(dmem_half(out_dmem + 32), 0x7777) << "an unsigned count would decode 1024 frames";
    EXPECT_EQ(g.half(state_guest), 0) << "the zeroed history is saved";
}

// The buffer commands take their counts unsigned: 0x8000 bytes run over DMEM eight times.
void build_save_count_8000(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 64; ++i) g.byte(data_guest + i, uint8_t(i + 1));
    load(l, out_offset, data_guest, 64);
    set_buffers(l, 0, out_offset, 0x8000);
    l.add(op_save_buffer, 0, save_guest);
}
void check_save_count_8000(Guest& g) {
    EXPECT_EQ(g.byte(save_guest + 0x7000), 1) << "DMEM repeats every 4096 bytes";
    EXPECT_EQ(g.byte(save_guest + 0x7FFF), dmem[((out_dmem + 0x7FFF) & 0xFFF) ^ 3]);
    EXPECT_EQ(g.byte(save_guest + 0x8000), 0);
}

void build_mixer_count_8000(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 64; ++i) g.half(data_guest + 2 * i, uint16_t(int16_t(i * 500 - 16000)));
    load(l, in_offset, data_guest, 128);
    set_buffers(l, 0, 0, 0x8000);
    l.flags_half(op_mixer, 0, 0x4000, CommandList::pair(in_offset, out_offset));
}
void check_mixer_count_8000(Guest&) {
    EXPECT_NE(dmem_word(0xFF0), list_address) << "the output ran over the whole of DMEM";
}

// ---- zero sizes ------------------------------------------------------------------------------

void build_resample_count_0(CommandList& l, Guest& g) {
    fill_halves(g, data_guest, 32, 0x7777);
    fill_halves(g, state_guest, 16, 0x7777);
    load(l, aux_offset, data_guest, 64);
    set_buffers(l, in_offset, aux_offset, 0);
    l.flags_half(op_resample, 0x01, 0x8000, state_guest);
}
void check_resample_count_0(Guest& g) {
    EXPECT_NE(dmem_half(aux_dmem + 14), 0x7777) << "one round";
    EXPECT_EQ(dmem_half(aux_dmem + 16), 0x7777);
    EXPECT_EQ(g.half(state_guest), 0) << "the state is saved";
    EXPECT_EQ(dmem_word(0xFD0), state_guest);
}

void build_pole_count_0(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 16; ++i) g.half(book_guest + 2 * i, uint16_t(int16_t(1000 * i - 7000)));
    fill_halves(g, state_guest, 4, 0x1234);
    fill_halves(g, data_guest, 16, 0x7777);
    l.flags_half(op_load_adpcm_book, 0, 0x20, book_guest);
    load(l, out_offset, data_guest, 32);
    set_buffers(l, in_offset, out_offset, 0);
    l.flags_half(op_pole_filter, 0, 0x2000, state_guest);
}
void check_pole_count_0(Guest& g) {
    EXPECT_EQ(dmem_half(out_dmem), 0x7777);
    EXPECT_EQ(g.half(state_guest + 6), 0x1234);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dmem_half(0x4D0 + 2 * i), int16_t(1000 * (8 + i) - 7000)) << i;
}

// The scaled coefficients replace c1 at DMEM 0x4D0 before the rounds: a filter whose input lies
// there reads them, not c1.
constexpr int32_t coefficient_gain = 0x2000;
int32_t feedback_coefficient(uint32_t k) { return int32_t(k * 2100) - 7000; }
void build_pole_over_coefficients(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 8; ++i) g.half(book_guest + 2 * i, uint16_t(int16_t(300 * i)));
    for (uint32_t i = 0; i < 8; ++i) g.half(book_guest + 16 + 2 * i, uint16_t(int16_t(feedback_coefficient(i))));
    l.flags_half(op_load_adpcm_book, 0, 0x20, book_guest);
    set_buffers(l, 0x4D0 + 0x1000 - 0x5C0, out_offset, 16);
    l.flags_half(op_pole_filter, 0x01, coefficient_gain, state_guest);
}
void check_pole_over_coefficients(Guest&) {
    const int64_t scaled_gain = (4 * coefficient_gain) & 0xFFFF;
    int32_t d[8], c1[8];
    for (uint32_t k = 0; k < 8; ++k) {
        c1[k] = feedback_coefficient(k);
        d[k] = int32_t((c1[k] * scaled_gain) >> 16);
    }
    auto filtered = [&](const int32_t* x, uint32_t i) {
        int64_t sum = int64_t(int16_t(coefficient_gain)) * x[i];
        for (uint32_t j = 0; j < i; ++j) sum += int64_t(d[i - 1 - j]) * x[j];
        return clamp16(int64_t(int32_t(uint32_t(sum))) >> 14);
    };
    bool differs = false;
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(dmem_half(out_dmem + 2 * i), filtered(d, i)) << i;
        EXPECT_EQ(dmem_half(0x4D0 + 2 * i), d[i]) << i;
        differs |= filtered(d, i) != filtered(c1, i);
    }
    EXPECT_TRUE(differs) << "reading c1 gives the same";
}

// ---- segments and DMEM moves -----------------------------------------------------------------

// Segment 16 is the word of the input and output fields.
void build_segment_16(CommandList& l, Guest& g) {
    const uint32_t base = ((in_dmem << 16) | out_dmem) & 0xFFFFF8;
    for (uint32_t i = 0; i < 16; ++i) g.byte(base + 0x40 + i, uint8_t(0xC0 + i));
    set_buffers(l, in_offset, out_offset, 16);
    l.add(op_load_buffer, 0, 16u << 24 | 0x40);
}
void check_segment_16(Guest&) {
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(dmem[(in_dmem + i) ^ 3], 0xC0 + i) << i;
}

// SET_SEGMENT 17 writes the count and left volume fields; 255 writes inside the buffer area.
void build_segment_writes(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 32; ++i) g.byte(data_guest + i, uint8_t(0x30 + i));
    load(l, out_offset, data_guest, 32);
    set_buffers(l, in_offset, out_offset, 0);
    l.add(op_set_segment, 0, 17u << 24 | 0x200000);  // count 0x20, left volume 0
    l.add(op_save_buffer, 0, save_guest);
    l.add(op_set_segment, 0, 255u << 24 | 0xABCDEF);
}
void check_segment_writes(Guest& g) {
    EXPECT_EQ(g.byte(save_guest + 31), 0x30 + 31);
    EXPECT_EQ(dmem_half(0x364), 0x20);
    EXPECT_EQ(dmem_word(0x320 + 4 * 255), 0xABCDEFu);
    EXPECT_EQ(dmem_word(0x320 + 4 * 15), 0u) << "segment numbers are not masked to 15";
    EXPECT_EQ(dmem_word(0x320 + 4 * 1), 0u);
}

// MOVE_DMEM copies forward block by block, each block read whole before it is written.
template <uint32_t Source, uint32_t Destination, uint32_t Bytes>
void build_move(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 128; ++i) g.byte(data_guest + i, uint8_t(i + 1));
    load(l, 0x100, data_guest, 128);
    l.flags_half(op_move_dmem, 0, Source, CommandList::pair(Destination, Bytes));
}
// The 128 loaded bytes after the move of `bytes` from s to d (offsets into them), copied in
// 16-byte blocks in the given order.
void moved(uint8_t out[128], uint32_t s, uint32_t d, uint32_t bytes, bool backwards) {
    for (uint32_t i = 0; i < 128; ++i) out[i] = uint8_t(i + 1);
    const int32_t blocks = int32_t((bytes + 15) / 16);
    for (int32_t k = 0; k < blocks; ++k) {
        const uint32_t block = 16 * uint32_t(backwards ? blocks - 1 - k : k);
        uint8_t copy[16];
        std::memcpy(copy, out + s + block, 16);
        std::memcpy(out + d + block, copy, 16);
    }
}
template <uint32_t Source, uint32_t Destination, uint32_t Bytes>
void check_move(Guest&) {
    const uint32_t s = Source - 0x100, d = Destination - 0x100;
    uint8_t forward[128], backward[128], plain[128];
    moved(forward, s, d, Bytes, false);
    moved(backward, s, d, Bytes, true);
    for (uint32_t i = 0; i < 128; ++i) plain[i] = uint8_t(i + 1);
    std::memmove(plain + d, plain + s, 16 * ((Bytes + 15) / 16));
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(dmem[(0x6C0 + i) ^ 3], forward[i]) << i;
    const bool differs = std::memcmp(forward, plain, 128) != 0 || std::memcmp(forward, backward, 128) != 0;
    EXPECT_TRUE(differs) << "a memmove and a backward copy give the same";
}

// SET_LOOP keeps the full resolved word (bit 24 set); the DMA of the loop state drops it.
void build_loop_above_24_bits(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 16; ++i) g.half(0x000020 + 2 * i, uint16_t(0x0101 * (i + 1)));
    l.add(op_set_segment, 0, 3u << 24 | 0xFFFFF8);
    l.add(op_set_loop, 0, 3u << 24 | 0x000028);
    set_buffers(l, in_offset, out_offset, 0);
    l.flags_half(op_adpcm, 0x02, 0, state_guest);
}
void check_loop_above_24_bits(Guest& g) {
    EXPECT_EQ(dmem_word(0x370), 0x01000020u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(g.half(state_guest + 2 * i), int16_t(0x0101 * (i + 1))) << i;
}

// ---- ADPCM -----------------------------------------------------------------------------------

// The init flag zeroes a history area that holds other samples before decoding.
void build_adpcm_init_over_history(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 32; ++i) g.half(book_guest + 2 * i, uint16_t(int16_t(900 * i - 12000)));
    fill_halves(g, data_guest, 16, 0x5555);
    for (uint32_t i = 0; i < 16; ++i) g.byte(data_guest + 0x40 + i, 0);
    fill_halves(g, state_guest, 16, 0x3333);
    l.flags_half(op_load_adpcm_book, 0, 0x40, book_guest);
    load(l, out_offset, data_guest, 32);
    load(l, in_offset, data_guest + 0x40, 16);
    set_buffers(l, in_offset, out_offset, 32);
    l.flags_half(op_adpcm, 0x01, 0, state_guest);
}
void check_adpcm_init_over_history(Guest& g) {
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(dmem_half(out_dmem + 2 * i), 0) << i;
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(g.half(state_guest + 2 * i), 0) << i;
    EXPECT_NE(dmem_half(0x4C0 + 16 + 14), 0) << "a kept history would predict from a non-zero book";
}

// ---- dispatch --------------------------------------------------------------------------------

// Jump-table entries that land on a resume point after a state load run the command's body with
// the staging area as the previous command left it, and save where that command's state went.
void build_resample_resume(CommandList& l, Guest& g) {
    ucode_half(g, 0x010, 0x18C8);  // opcode 0
    for (uint32_t i = 0; i < 64; ++i) g.half(data_guest + 2 * i, uint16_t(int16_t(i * 500 - 16000)));
    load(l, in_offset, data_guest, 128);
    set_buffers(l, in_offset, aux_offset, 32);
    l.flags_half(op_resample, 0x01, 0x6000, state_guest);
    l.flags_half(0, 0, 0x6000, state_guest + 0x100);
}
void check_resample_resume(Guest& g) {
    for (uint32_t i = 0; i < 32; i += 2) EXPECT_EQ(g.half(state_guest + 0x100 + i), 0) << i;
    EXPECT_NE(g.half(state_guest + 2), 0) << "the resumed command saves to the first state";
}

void build_pole_resume(CommandList& l, Guest& g) {
    ucode_half(g, 0x010, 0x1790);
    for (uint32_t i = 0; i < 16; ++i) g.half(book_guest + 2 * i, uint16_t(int16_t(500 * i - 4000)));
    for (uint32_t i = 0; i < 16; ++i) g.half(data_guest + 2 * i, uint16_t(int16_t(i * 1500 - 9000)));
    fill_halves(g, state_guest, 4, 0x2000);
    l.flags_half(op_load_adpcm_book, 0, 0x20, book_guest);
    load(l, in_offset, data_guest, 32);
    set_buffers(l, in_offset, out_offset, 32);
    l.flags_half(op_pole_filter, 0, 0x3000, state_guest);
    l.flags_half(0, 0, 0x3000, state_guest + 0x100);
}
void check_pole_resume(Guest& g) {
    EXPECT_EQ(g.half(state_guest + 0x106), dmem_half(out_dmem + 30)) << "the resumed filter saves to its own state";
    EXPECT_NE(g.half(state_guest + 6), g.half(state_guest + 0x106));
}

// ---- buffers over the staging area and the segment table ------------------------------------

// The envelope mixer's dry left buffer lies on the staged parameter vector (DMEM 0xFD0): the
// round mixes into it, and the save still writes the parameters as the command read them.
constexpr int32_t staged_parameters[8] = {0x4000, 1, 0, 0x4000, 1, 0, 0x4000, 0x2000};
void build_env_over_staged_parameters(CommandList& l, Guest& g) {
    write_envelope_state(g, state_guest, {0x3000, 0}, {0x3000, 0}, staged_parameters);
    fill_halves(g, data_guest, 8, 0x5000);
    load(l, in_offset, data_guest, 16);
    set_buffers(l, in_offset, 0xFD0 - 0x5C0, 16);
    l.flags_half(op_set_buffer, 0x08, aux_offset, CommandList::pair(0x380, 0x400));
    l.flags_half(op_env_mixer, 0, 0, state_guest);
}
void check_env_over_staged_parameters(Guest& g) {
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(g.half(state_guest + 0x40 + 2 * i), int16_t(staged_parameters[i])) << i;
    const int64_t send = (2 * int64_t(0x3000) * staged_parameters[6] + 0x8000) >> 16;
    const int64_t mixed = clamp16((int64_t(staged_parameters[0]) * ucode_value(g, 0x00C) * 2 + 0x8000 + 0x5000 * send * 2) >> 16);
    EXPECT_NE(mixed, staged_parameters[0]) << "the round changes what lies in the parameters' place";
}

// A resampler input running on into the staging area (DMEM 0xF90): with the init flag the
// state is not read, and the staging area keeps the samples loaded there.
void build_resample_init_over_staging(CommandList& l, Guest& g) {
    fill_halves(g, data_guest, 32, 0x4000);
    load(l, 0xF80 - 0x5C0, data_guest, 64);
    set_buffers(l, 0xF80 - 0x5C0, out_offset, 32);
    l.flags_half(op_resample, 0x01, 0xFFFF, state_guest);
}
void check_resample_init_over_staging(Guest&) {
    for (uint32_t k = 8; k < 16; ++k) EXPECT_GT(dmem_half(out_dmem + 2 * k), 0x3F00) << "second round, lane " << k - 8;
}

// A pole filter whose output lands on the segment table: the state goes where its address
// pointed when the command started.
void build_pole_over_segments(CommandList& l, Guest& g) {
    for (uint32_t i = 0; i < 8; ++i) g.half(data_guest + 2 * i, uint16_t(0x0100 * (i + 1)));
    l.add(op_set_segment, 0, 1u << 24 | state_guest);
    l.flags_half(op_load_adpcm_book, 0, 0x20, book_guest);  // all coefficients 0
    load(l, in_offset, data_guest, 16);
    set_buffers(l, in_offset, 0x1320 - 0x5C0, 16);  // DMEM 0x320
    l.flags_half(op_pole_filter, 0x01, 0x4000, 1u << 24);
}
void check_pole_over_segments(Guest& g) {
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g.half(state_guest + 2 * i), int16_t(0x0100 * (i + 5))) << i;
    EXPECT_NE(dmem_word(0x324), uint32_t(state_guest)) << "the output replaced segment 1";
}

} // namespace

TEST(AudioMicrocodeCorners, AccumulatorLimitsMatchTheModel) {
    const Case cases[] = {
        {"resampler output assembly saturates upwards", build_resample_assembly<0x7FFF>, check_resample_assembly},
        {"resampler output assembly saturates downwards", build_resample_assembly<-0x8000>, check_resample_assembly},
        {"pole filter sum wraps at 32 bits", build_pole_wrap, check_pole_wrap},
        {"ADPCM predictor sum wraps at 32 bits", build_adpcm_wrap, check_adpcm_wrap},
        {"envelope volume fraction saturates both ways", build_envelope_fraction_limit, check_envelope_fraction_limit},
        {"envelope init round keeps its lane fractions", build_envelope_init_fraction, check_envelope_init_fraction},
        {"mixer rounds a tie upwards", build_mixer_tie, check_mixer_tie},
        {"resampler position bias reaches the fraction only", build_resample_bias, check_resample_bias},
    };
    run_cases(cases);
}

TEST(AudioMicrocodeCorners, EnvelopeLimitsCompareRisingUnsignedFallingSigned) {
    const Case cases[] = {
        {"rising", build_envelope_limits<0x00010000>, check_envelope_limits<0x00010000>},
        {"falling", build_envelope_limits<0x0000FFFF>, check_envelope_limits<0x0000FFFF>},
    };
    run_cases(cases);
}

TEST(AudioMicrocodeCorners, CountsOf0x8000AreSignedForSignalCommandsUnsignedForBuffers) {
    const Case cases[] = {
        {"resample runs one round", build_resample_count_8000, check_resample_count_8000},
        {"envelope mixer runs its two init rounds", build_env_count_8000, check_env_count_8000},
        {"ADPCM decodes nothing", build_adpcm_count_8000, check_adpcm_count_8000},
        {"save buffer writes 32 KB", build_save_count_8000, check_save_count_8000},
        {"mixer runs 1024 rounds", build_mixer_count_8000, check_mixer_count_8000},
    };
    run_cases(cases);
}

TEST(AudioMicrocodeCorners, ZeroSizes) {
    const Case cases[] = {
        {"resample with count 0 runs one round", build_resample_count_0, check_resample_count_0},
        {"pole filter with count 0 touches nothing", build_pole_count_0, check_pole_count_0},
    };
    run_cases(cases);
}

TEST(AudioMicrocodeCorners, PoleFilterInputOverItsScaledCoefficients) {
    const Case cases[] = {
        {"input at DMEM 0x4D0", build_pole_over_coefficients, check_pole_over_coefficients},
    };
    run_cases(cases);
}

TEST(AudioMicrocodeCorners, ListOfZeroOrNegativeSizeRunsTheCommandAt0x380) {
    for (const int32_t size : {0, -8, -1}) {
        SCOPED_TRACE(size);
        DualRun run;
        write_ucode_data(run.guest);
        CommandList list;
        list.add(op_set_segment, 0, 4u << 24 | 0x444);  // never loaded
        list.write(run.guest);
        write_task(run.guest, uint32_t(size));
        run.guest.word(ucode_data_address + 0x380, op_set_segment << 24);
        run.guest.word(ucode_data_address + 0x384, 5u << 24 | 0x555);
        run.run_and_compare("list size");
        EXPECT_EQ(dmem_word(0x334), 0x555u);
        EXPECT_EQ(dmem_word(0x330), 0u);
    }
}

TEST(AudioMicrocodeCorners, SegmentsAndMovesMatchTheModel) {
    const Case cases[] = {
        {"segment 16 resolves through the buffer fields", build_segment_16, check_segment_16},
        {"segments 17 and 255 write past the table", build_segment_writes, check_segment_writes},
        {"move to 16 bytes ahead repeats the first block", build_move<0x100, 0x110, 48>, check_move<0x100, 0x110, 48>},
        {"move to 8 bytes ahead reads each block whole", build_move<0x100, 0x108, 32>, check_move<0x100, 0x108, 32>},
        {"move to 16 bytes behind copies forwards", build_move<0x120, 0x110, 32>, check_move<0x120, 0x110, 32>},
        {"loop address above 24 bits", build_loop_above_24_bits, check_loop_above_24_bits},
        {"ADPCM init zeroes a non-zero history", build_adpcm_init_over_history, check_adpcm_init_over_history},
    };
    run_cases(cases);
}

// Jump-table entries on resume points that are not command handlers: the list goes on from the
// command after the one that jumped there. Task start (also the first continuation after a list
// load) clears segment 0 again.
TEST(AudioMicrocodeCorners, ContinueTargetsGoOnWithTheNextCommand) {
    for (const uint32_t entry : {0x1118u, 0x1240u, 0x1280u, 0x12BCu, 0x16F8u, 0x1868u, 0x1B24u, 0x1E10u, 0x1178u,
                                 0x10C0u, 0x1130u, 0xF118u, 0x0130u}) {
        SCOPED_TRACE(entry);
        DualRun run;
        write_ucode_data(run.guest);
        ucode_half(run.guest, 0x010, int32_t(entry));
        CommandList list;
        list.add(op_set_segment, 0, 0x111);
        list.add(op_set_segment, 0, 4u << 24 | 0x444);
        list.add(0, 0, 0);
        list.add(op_set_segment, 0, 5u << 24 | 0x555);
        list.add(0, 0, 0);
        list.add(op_set_segment, 0, 6u << 24 | 0x666);
        run.run_list(list);
        EXPECT_EQ(dmem_word(0x320), entry == 0x10C0 || entry == 0x1178 ? 0u : 0x111u);
        EXPECT_EQ(dmem_word(0x330), 0x444u);
        EXPECT_EQ(dmem_word(0x334), 0x555u);
        EXPECT_EQ(dmem_word(0x338), 0x666u);
    }
}

// After a later chunk load the stored continuation is the chunk fetch, which leaves segment 0.
TEST(AudioMicrocodeCorners, ContinuationAfterALaterChunkLoadKeepsSegmentZero) {
    DualRun run;
    write_ucode_data(run.guest);
    ucode_half(run.guest, 0x010, 0x1178);
    CommandList list;
    for (uint32_t i = 0; i < 41; ++i) list.add(op_set_segment, 0, 0x100 + i);
    list.add(0, 0, 0);
    list.add(op_set_segment, 0, 5u << 24 | 0x555);
    run.run_list(list);
    EXPECT_EQ(dmem_word(0x320), 0x100u + 40);
    EXPECT_EQ(dmem_word(0x334), 0x555u);
}

TEST(AudioMicrocodeCorners, StateLoadResumePointsRunTheBodyOnTheStagedState) {
    const Case cases[] = {
        {"resample resumes and saves to the kept state address", build_resample_resume, check_resample_resume},
        {"pole filter resumes from the staged history", build_pole_resume, check_pole_resume},
    };
    run_cases(cases);
}

TEST(AudioMicrocodeCorners, BuffersOverTheStagingAreaAndTheSegmentTable) {
    const Case cases[] = {
        {"envelope mixer saves the parameters it read", build_env_over_staged_parameters, check_env_over_staged_parameters},
        {"resampler init leaves the staged bytes", build_resample_init_over_staging, check_resample_init_over_staging},
        {"pole filter saves to the address resolved at its start", build_pole_over_segments, check_pole_over_segments},
    };
    run_cases(cases);
}

} // namespace asp_corner_test
