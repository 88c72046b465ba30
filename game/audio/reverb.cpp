// The reverb effect between the auxiliary and the main bus: the voices' effect sends, folded to
// mono, run through a circular delay line whose sections mix two taps with feed-forward and
// feedback, optionally low-pass filtered and chorus-modulated, into the wet signal.
#include <cmath>
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
// Declared ahead because the wrappers below and func_80098850 call routines whose bodies come
// later.
void func_80098390(uint8_t* rdram, zirera_context* ctx);
void func_80098430(uint8_t* rdram, zirera_context* ctx);
void func_8009AFD0(uint8_t* rdram, zirera_context* ctx);
void func_8009B078(uint8_t* rdram, zirera_context* ctx);
void func_8009B130(uint8_t* rdram, zirera_context* ctx);
void func_8009B2B8(uint8_t* rdram, zirera_context* ctx);
void func_8009B444(uint8_t* rdram, zirera_context* ctx);
void func_8009B880(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// Preset tables of the effect types, game data.
constexpr uint32_t preset_type_1 = 0x800A9180, preset_type_2 = 0x800A91E8, preset_type_3 = 0x800A9298,
                   preset_type_4 = 0x800A92C0, preset_type_5 = 0x800A9270, preset_other = 0x800A92E8;
// The effect type whose preset address comes from the configuration instead of a game table.
constexpr uint32_t custom_effect = 6;
// The records follow a two-word header holding the section count and the line length. A record's
// words are input tap, output tap, feedback, feed-forward, gain, chorus rate, chorus depth and
// low-pass cutoff, and func_8009B668 numbers its fields in the same order.
constexpr uint32_t preset_words_per_section = 8;
// The build divides by this pair and func_8009B668 by the param pair. They are separate words of
// game memory, so a change to one pair does not reach the other path.
constexpr Global<float> chorus_rate_divisor{0x800B6F58};
constexpr Global<double> chorus_depth_divisor{0x800B6F60};
constexpr Global<float> param_rate_divisor{0x800B7030};
constexpr Global<double> param_depth_divisor{0x800B7038};

// Scratch buffers for a section's two tap signals. The pull exchanges their roles by swapping
// addresses, not samples.
constexpr uint32_t work_a = dmem::input, work_b = dmem::loader_out;
constexpr uint32_t fold_left_gain = 0xDA83, fold_right_gain = 0x5A82;
constexpr float fixed_one = 32768.0f;

// A custom preset must have the same layout as the tables, since the builder reads both alike.
// Type 0 and values above 6 get the default table.
uint32_t preset_for(const uint8_t* rdram, uint32_t config) {
    switch (get(rdram, config, synth_config::effect_type)) {
    case 1: return preset_type_1;
    case 2: return preset_type_2;
    case 3: return preset_type_3;
    case 4: return preset_type_4;
    case 5: return preset_type_5;
    case custom_effect: return get(rdram, config, synth_config::custom_preset);
    default: return preset_other;
    }
}

// word1 carries the output address in its high half and the byte count in its low half. Loads
// below name their DMEM buffer through in, saves through the output half.
uint32_t setbuf_count(uint8_t* rdram, uint32_t list, uint32_t in, uint32_t word1) {
    return emit(rdram, list, op_flags(cmd::setbuf, 0, in), word1);
}

// The count here is in samples, and the callee doubles it to bytes. The list is the fifth
// argument, which the callee takes from the guest stack.
uint32_t save_to(uint8_t* rdram, zirera_context* ctx, uint32_t e, uint32_t at, uint32_t buffer, int32_t n,
                 uint32_t list) {
    return call_local(func_8009B130, rdram, ctx, e, at, buffer, static_cast<uint32_t>(n), list);
}
uint32_t load_from(uint8_t* rdram, zirera_context* ctx, uint32_t e, uint32_t at, uint32_t buffer, int32_t n,
                   uint32_t list) {
    return call_local(func_8009B2B8, rdram, ctx, e, at, buffer, static_cast<uint32_t>(n), list);
}

// Chorus gain in samples: the depth over its divisor times the section's tap distance.
float chorus_gain(int32_t depth, double divisor, uint32_t input_tap, uint32_t output_tap) {
    // The subtraction is unsigned, so the output tap must not be smaller than the input tap. A
    // depth of half the divisor with taps 100 and 300 gives a swing of 100 samples.
    return to_single((to_double(cvt_s_w(depth)) / divisor) * cvt_d_uw(output_tap - input_tap));
}

} // namespace

extern "C" {

// Initialises a low-pass from its cutoff: gain and the coefficients of a one-pole response.
void func_80098390(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t lp = arg_u32(ctx, 0);
    // h is the feedback factor with 16384 as one, and the gain is one minus it, so a steady signal
    // keeps its level. A cutoff of 16384 gives h = 8192 and a gain of 8192, one half each.
    const int32_t h = get(rdram, lp, low_pass::cutoff) >> 1;
    set(rdram, lp, low_pass::gain, static_cast<int16_t>(0x4000 - h));
    set(rdram, lp, low_pass::first, 1);
    // The first row weights the output before last, which a one-pole filter does not use, so it
    // stays zero. The second row weights the last output.
    for (uint32_t k = 0; k < 8; ++k) write_u16(rdram, lp + low_pass::coefficients + 2 * k, 0);
    write_u16(rdram, lp + low_pass::coefficients + 16, static_cast<uint16_t>(h));
    const double f = cvt_d_w(h) / 16384.0;
    double p = f;
    // Entry k holds f to the power k - 7, because eight outputs are computed together from the
    // last output before them. With f = 0.5 the row runs 8192, 4096, 2048 down to 64. The power is
    // kept in double and only the stored value is truncated, so rounding does not build up.
    for (uint32_t k = 9; k < 16; ++k) {
        p = p * f;
        write_u16(rdram, lp + low_pass::coefficients + 2 * k, static_cast<uint16_t>(trunc_w(p * 16384.0)));
    }
}

// Builds the effect from the preset of the configuration's effect type: the delay line, cleared,
// and its sections with their chorus and low-pass records.
void func_80098430(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    const uint32_t config = arg_u32(ctx, 1);
    const uint32_t h = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x38);
    call_with(rdram, ctx, init_filter_header, e, 0u, effect_param, static_cast<uint32_t>(filter_type::reverb));
    set(rdram, e, filter::pull, effect_pull);
    set(rdram, e, effect::section_param, effect_section_param);
    const uint32_t preset = preset_for(rdram, config);
    // Only the low byte of the count word is kept, and the allocation and the loop both use that
    // reduced value.
    const uint8_t count = static_cast<uint8_t>(read_u32(rdram, preset));
    // Length is in samples of two bytes. Taps are offsets back from the write position and must
    // not exceed it, because the save and load routines correct an address below the line only
    // once.
    const int32_t length = read_s32(rdram, preset + 4);
    set(rdram, e, effect::section_count, count);
    set(rdram, e, effect::length, length);
    const uint32_t sections = allocate_records(rdram, ctx, h, count, effect_section::size, "reverb sections");
    set(rdram, e, effect::sections, sections);
    const uint32_t line = allocate_records(rdram, ctx, h, static_cast<uint32_t>(length), 2, "reverb delay line");
    set(rdram, e, effect::base, line);
    set(rdram, e, effect::write, line);
    // Cleared with a counter as wide as the length, so that any length ends.
    for (int32_t i = 0; i < length; ++i) write_u16(rdram, line + 2u * static_cast<uint32_t>(i), 0);

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sec = sections + i * effect_section::size;
        // Section 1 starts at word 2 + 8 = 10, which is 40 bytes into the preset.
        const uint32_t words = preset + 4u * (2 + i * preset_words_per_section);
        const auto word = [&](uint32_t j) { return read_s32(rdram, words + 4 * j); };
        set(rdram, sec, effect_section::input_tap, static_cast<uint32_t>(word(0)));
        set(rdram, sec, effect_section::output_tap, static_cast<uint32_t>(word(1)));
        set(rdram, sec, effect_section::feedback, static_cast<int16_t>(word(2)));
        set(rdram, sec, effect_section::feed_forward, static_cast<int16_t>(word(3)));
        set(rdram, sec, effect_section::gain, static_cast<int16_t>(word(4)));
        const int32_t rate = word(5);
        // The taps must already be stored, because the gain is computed from the values read back.
        // A phase of 1 makes the triangle start at zero modulation. Rate 0 leaves the chorus
        // pointer null, which later selects the plain tap load.
        if (rate != 0) {
            set(rdram, sec, effect_section::chorus_increment, cvt_s_w(rate) / get(rdram, chorus_rate_divisor));
            set(rdram, sec, effect_section::chorus_phase, 1.0f);
            set(rdram, sec, effect_section::chorus_offset, 0);
            set(rdram, sec, effect_section::chorus_gain,
                chorus_gain(word(6), get(rdram, chorus_depth_divisor), get(rdram, sec, effect_section::input_tap),
                            get(rdram, sec, effect_section::output_tap)));
            // The record borrows the resampler layout only for its state, carry and first flag. No
            // filter header is set up in it, so it must not be pulled as a filter.
            const uint32_t chorus = allocate_records(rdram, ctx, h, 1, resampler::size, "reverb chorus");
            set(rdram, sec, effect_section::chorus, chorus);
            set(rdram, chorus, resampler::state, allocate_records(rdram, ctx, h, 1, 32, "reverb chorus state"));
            set(rdram, chorus, resampler::carry, 0.0f);
            set(rdram, chorus, resampler::first, 1);
        } else {
            set(rdram, sec, effect_section::chorus, 0u);
        }
        const int32_t cutoff = word(7);
        if (cutoff != 0) {
            const uint32_t lp = allocate_records(rdram, ctx, h, 1, low_pass::size, "reverb low-pass");
            set(rdram, sec, effect_section::low_pass, lp);
            set(rdram, lp, low_pass::state, allocate_records(rdram, ctx, h, 1, 8, "reverb low-pass state"));
            set(rdram, lp, low_pass::cutoff, static_cast<int16_t>(cutoff));
            // The cutoff has to be stored first, since the gain and coefficients are derived from
            // it.
            call_local(func_80098390, rdram, ctx, lp);
        } else {
            set(rdram, sec, effect_section::low_pass, 0u);
        }
    }
}

// Creates the effect of an auxiliary bus and puts it between that bus and the main bus.
void func_80098850(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t b = arg_u32(ctx, 1);
    const uint32_t config = arg_u32(ctx, 2);
    const uint32_t h = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t bus_element = get(rdram, s, synth::aux_buses) + bus::aux_size * b;
    // The effect lives inside the auxiliary bus record, so it needs no allocation of its own.
    const uint32_t e = bus_element + effect::in_aux_bus;
    call_local(func_80098430, rdram, ctx, e, config, h);
    // The effect takes the bus as its source and the main bus takes the effect as an input, so a
    // pull runs from the main bus through the effect to the auxiliary bus. Both links are made
    // after the effect is built.
    call_local(func_8009B880, rdram, ctx, e, param::source, bus_element);
    call_with(rdram, ctx, main_bus_param, get(rdram, s, synth::main_bus), param::add_input, e);
    set_result(ctx, e);
}

// The chorus modulation of a section over n samples: a triangle between -gain and +gain.
void func_8009AFD0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t sec = arg_u32(ctx, 0);
    const int32_t n = arg_s32(ctx, 1);
    float phase = get(rdram, sec, effect_section::chorus_phase) +
                  get(rdram, sec, effect_section::chorus_increment) * cvt_s_w(n);
    // The phase runs from -2 to 2, and |phase| - 1 turns it into the triangle. A step from 1.9 to
    // 2.2 becomes -1.8, giving 0.8 on the way down. One subtraction suffices only while the
    // increment times n is at most 4.
    if (to_double(phase) > 2.0) phase = to_single(to_double(phase) - 4.0);
    set(rdram, sec, effect_section::chorus_phase, phase);
    set_float_result(ctx, get(rdram, sec, effect_section::chorus_gain) * (std::fabs(phase) - 1.0f));
}

// Low-passes n samples of a DMEM buffer in place.
void func_8009B078(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t lp = arg_u32(ctx, 0);
    const uint32_t d = arg_u32(ctx, 1);
    const uint32_t n = arg_u32(ctx, 2);
    uint32_t list = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x20);
    // Input and output are the same buffer. This and the 32 bytes of coefficients must precede the
    // filter command, which works from both.
    list = emit(rdram, list, op_flags(cmd::setbuf, 0, d), pair16(d, 2 * n));
    list = emit(rdram, list, op_24(cmd::loadbook, 32), translated(rdram, ctx, lp + low_pass::coefficients));
    // The first flag starts the filter without earlier state. It is cleared as the list is built,
    // so the next block continues from the saved state.
    list = emit(rdram, list,
                op_flags(cmd::pole_filter, static_cast<uint32_t>(get(rdram, lp, low_pass::first)),
                         static_cast<uint16_t>(get(rdram, lp, low_pass::gain))),
                translated(rdram, ctx, get(rdram, lp, low_pass::state)));
    set(rdram, lp, low_pass::first, 0);
    set_result(ctx, list);
}

// Saves n samples of a DMEM buffer at a delay-line position, in two pieces across the line's end.
void func_8009B130(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    uint32_t a = arg_u32(ctx, 1);
    const uint32_t d = arg_u32(ctx, 2);
    const uint32_t n = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t base = get(rdram, e, effect::base);
    const uint32_t span = 2u * static_cast<uint32_t>(get(rdram, e, effect::length));
    const uint32_t end = base + span;
    // A tap reaching back past the start continues from the end of the line. With 1000 samples, a
    // write position 400 bytes in and a tap of 300, the address is 200 bytes before base and
    // becomes base + 1800.
    if (a < base) a += span;
    if (a + 2 * n > end) {
        // With a 2000-byte line, a at base + 1900 and n = 160, the first piece is 100 bytes and
        // the second is 220 bytes at base.
        const uint32_t before = (end - a) & ~1u;
        list = setbuf_count(rdram, list, 0, pair16(d, before));
        list = emit(rdram, list, op_24(cmd::save, 0), translated(rdram, ctx, a));
        list = setbuf_count(rdram, list, 0, pair16(d + before, (a + 2 * n - end) & 0xFFFEu));
        list = emit(rdram, list, op_24(cmd::save, 0), translated(rdram, ctx, base));
        // The split left the count of the second piece in force. The mixes that follow a save take
        // their length from it, so the whole block's count is put back.
        list = setbuf_count(rdram, list, 0, (2 * n) & 0xFFFFu);
    } else {
        list = setbuf_count(rdram, list, 0, pair16(d, 2 * n));
        list = emit(rdram, list, op_24(cmd::save, 0), translated(rdram, ctx, a));
    }
    set_result(ctx, list);
}

// Loads n samples from a delay-line position into a DMEM buffer, in two pieces across the end.
void func_8009B2B8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    uint32_t a = arg_u32(ctx, 1);
    const uint32_t d = arg_u32(ctx, 2);
    const uint32_t n = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t base = get(rdram, e, effect::base);
    const uint32_t span = 2u * static_cast<uint32_t>(get(rdram, e, effect::length));
    const uint32_t end = base + span;
    if (a < base) a += span;
    if (a + 2 * n > end) {
        const uint32_t before = (end - a) & 0xFFFEu;
        list = setbuf_count(rdram, list, d, before);
        list = emit(rdram, list, op_24(cmd::load, 0), translated(rdram, ctx, a));
        // The rest goes directly behind the first piece in DMEM, so the buffer reads as one
        // unbroken run. The division and doubling keep it to whole samples.
        list = setbuf_count(rdram, list, d + before, (2 * ((a + 2 * n - end) / 2)) & 0xFFFFu);
        list = emit(rdram, list, op_24(cmd::load, 0), translated(rdram, ctx, base));
    } else {
        list = setbuf_count(rdram, list, d, (2 * n) & 0xFFFFu);
        list = emit(rdram, list, op_24(cmd::load, 0), translated(rdram, ctx, a));
    }
    // Restores the full count after either path, since the caller may mix straight after the load.
    list = setbuf_count(rdram, list, 0, (2 * n) & 0xFFFFu);
    set_result(ctx, list);
}

// Loads a section's output tap into a DMEM buffer; with a chorus, resampled by the modulation
// from the drifting tap.
void func_8009B444(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    const uint32_t sec = arg_u32(ctx, 1);
    const uint32_t d = arg_u32(ctx, 2);
    const int32_t n = arg_s32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t write = get(rdram, e, effect::write);
    const uint32_t output_tap = get(rdram, sec, effect_section::output_tap);
    const uint32_t chorus = get(rdram, sec, effect_section::chorus);
    if (chorus == 0) {
        set_result(ctx, load_from(rdram, ctx, e, write - 2 * output_tap, d, n, list));
        return;
    }
    // This divides the modulation below, so a section with a chorus needs two different taps.
    const int32_t distance = static_cast<int32_t>(output_tap - get(rdram, sec, effect_section::input_tap));
    call_local(func_8009AFD0, rdram, ctx, sec, static_cast<uint32_t>(n));
    const float modulation = float_result(ctx);
    // The ratio is rounded to the steps the resample command can take, so the count of input
    // samples agrees with the pitch sent. Modulation 20 over distance 200 gives q = 3276 and a
    // ratio of about 0.90002.
    const int32_t q = trunc_w((modulation / cvt_s_w(distance)) * fixed_one);
    const float ratio = to_single(1.0 - cvt_d_w(q) / 32768.0);
    const float x = get(rdram, chorus, resampler::carry) + ratio * cvt_s_w(n);
    // For n = 160 at that ratio x is about 144.004, so 144 samples are consumed and the fraction
    // is carried into the next block. Dropping it would let the read position slip.
    const int32_t k = trunc_w(x);
    set(rdram, chorus, resampler::carry, x - cvt_s_w(k));
    // The offset sums k - n over past blocks. After taking 144 samples for 160 it is -16, so once
    // the write position has moved on by 160 the next read starts exactly 144 samples further,
    // where the last one ended.
    const uint32_t a =
        write - 2u * (output_tap - static_cast<uint32_t>(get(rdram, sec, effect_section::chorus_offset)));
    // Loads start on an 8-byte boundary. An address ending in 6 gives a skew of 3, so the load
    // begins 6 bytes earlier, fetches 3 more samples, and the resampler's input starts past them.
    const uint32_t skew = (a & 7u) >> 1;
    list = load_from(rdram, ctx, e, a - 2 * skew, dmem::chorus_load, k + static_cast<int32_t>(skew), list);
    // This must follow the load, which leaves its own count behind. The count here is that of the
    // output, n samples, not the k consumed.
    list = setbuf_count(rdram, list, dmem::chorus_load + 2 * skew, pair16(d, 2u * static_cast<uint32_t>(n)));
    list = emit(rdram, list,
                op_flags(cmd::resample, static_cast<uint32_t>(get(rdram, chorus, resampler::first)),
                         static_cast<uint32_t>(trunc_w(ratio * fixed_one))),
                translated(rdram, ctx, get(rdram, chorus, resampler::state)));
    set(rdram, chorus, resampler::first, 0);
    set(rdram, sec, effect_section::chorus_offset, get(rdram, sec, effect_section::chorus_offset) + (k - n));
    set_result(ctx, list);
}

// Changes one field of one section by parameter code; codes of sections outside the array are
// ignored.
void func_8009B668(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    const int32_t i = static_cast<int32_t>(arg_u32(ctx, 1) - 2u);
    // The third argument is the address of the value, not the value. It is read before the range
    // check, so it must be readable even for a code that is then ignored.
    const int32_t v = read_s32(rdram, arg_u32(ctx, 2));
    set_result(ctx, 0u);
    // Each section takes eight consecutive codes starting at 2. Code 13 gives i = 11, which is
    // section 1, field 3, the feed-forward gain.
    const int32_t index = i / 8;
    if (index < 0 || index >= static_cast<int32_t>(get(rdram, e, effect::section_count))) return;
    const uint32_t sec = get(rdram, e, effect::sections) + static_cast<uint32_t>(index) * effect_section::size;
    switch (i & 7) {
    case 0: set(rdram, sec, effect_section::input_tap, static_cast<uint32_t>(v)); break;
    case 1: set(rdram, sec, effect_section::output_tap, static_cast<uint32_t>(v)); break;
    case 2: set(rdram, sec, effect_section::feedback, static_cast<int16_t>(v)); break;
    case 3: set(rdram, sec, effect_section::feed_forward, static_cast<int16_t>(v)); break;
    case 4: set(rdram, sec, effect_section::gain, static_cast<int16_t>(v)); break;
    // This changes only the speed. A rate of 0 holds the modulation at its present phase and does
    // not remove the chorus, and a section built without one gains none.
    case 5:
        set(rdram, sec, effect_section::chorus_increment, cvt_s_w(v) / get(rdram, param_rate_divisor));
        break;
    // The swing is computed from the taps as they are now, so new taps must be set before the
    // depth.
    case 6:
        set(rdram, sec, effect_section::chorus_gain,
            chorus_gain(v, get(rdram, param_depth_divisor), get(rdram, sec, effect_section::input_tap),
                        get(rdram, sec, effect_section::output_tap)));
        break;
    default: {
        const uint32_t lp = get(rdram, sec, effect_section::low_pass);
        if (lp != 0) set(rdram, lp, low_pass::cutoff, static_cast<int16_t>(v));
        break;
    }
    }
}

// The effect's set-param: its source.
void func_8009B880(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    // Other codes stop here, whereas the resampler passes on those it does not handle.
    if (arg_u32(ctx, 1) == param::source) set(rdram, e, filter::source, arg_u32(ctx, 2));
    set_result(ctx, 0u);
}

// The effect's pull: folds the effect sends into the delay line, runs the sections into the
// right auxiliary buffer and leaves the wet signal in both.
void func_8009B898(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t e = arg_u32(ctx, 0);
    const uint32_t position = arg_u32(ctx, 1);
    const int32_t n = arg_s32(ctx, 2);
    const uint32_t offset = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x48);
    const uint32_t bytes = 2u * static_cast<uint32_t>(n);
    // The source must run first, because the folds read what it leaves in the two auxiliary
    // buffers.
    list = pull_from(rdram, ctx, get(rdram, e, filter::source), position, static_cast<uint32_t>(n), offset, list);
    list = setbuf_count(rdram, list, 0, bytes & 0xFFFFu);
    // Left is scaled before right is added. In the other order right would be scaled a second
    // time.
    list = emit_mix(rdram, list, fold_left_gain, dmem::aux_left, dmem::aux_left);
    list = emit_mix(rdram, list, fold_right_gain, dmem::aux_right, dmem::aux_left);
    list = save_to(rdram, ctx, e, get(rdram, e, effect::write), dmem::aux_left, n, list);
    // Right is already folded in and saved, so its buffer is free to collect the sections' output,
    // which is added up from silence.
    list = emit_clear(rdram, list, dmem::aux_right, bytes);

    uint32_t a = work_a, b = work_b;
    uint32_t previous = 0;
    const uint32_t sections = get(rdram, e, effect::sections);
    const uint32_t count = get(rdram, e, effect::section_count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sec = sections + i * effect_section::size;
        const uint32_t write = get(rdram, e, effect::write);
        const uint32_t in = write - 2u * get(rdram, sec, effect_section::input_tap);
        const uint32_t out = write - 2u * get(rdram, sec, effect_section::output_tap);
        if (in == previous) {
            const uint32_t swap = a;
            a = b;
            b = swap;
        } else {
            list = load_from(rdram, ctx, e, in, a, n, list);
        }
        // From here a holds the signal at the input tap and b the signal at the output tap.
        list = call_local(func_8009B444, rdram, ctx, e, sec, b, static_cast<uint32_t>(n), list);
        const uint32_t chorus = get(rdram, sec, effect_section::chorus);
        const uint32_t lp = get(rdram, sec, effect_section::low_pass);
        const int16_t feed_forward = get(rdram, sec, effect_section::feed_forward);
        if (feed_forward != 0) {
            // b takes its share of a before a takes its share of the new b. With a = 1000, b = 400
            // and gains of -0.5 and 0.5, b becomes -100 and then a becomes 950. Opposite gains
            // like these form an all-pass section.
            list = emit_mix(rdram, list, static_cast<uint16_t>(feed_forward), a, b);
            if (chorus == 0 && lp == 0) list = save_to(rdram, ctx, e, out, b, n, list);
        }
        const int16_t feedback = get(rdram, sec, effect_section::feedback);
        if (feedback != 0) {
            list = emit_mix(rdram, list, static_cast<uint16_t>(feedback), b, a);
            list = save_to(rdram, ctx, e, in, a, n, list);
        }
        // The filter runs after the feedback mix, so the feedback uses unfiltered samples while
        // the line and the wet signal get filtered ones.
        if (lp != 0) list = call_local(func_8009B078, rdram, ctx, lp, b, static_cast<uint32_t>(n), list);
        // With a chorus, b was resampled from a drifting position and does not correspond to the
        // samples at out, so it is not written back.
        if (chorus == 0) list = save_to(rdram, ctx, e, out, b, n, list);
        const int16_t gain = get(rdram, sec, effect_section::gain);
        // A gain of 0 keeps a section out of the wet signal, though it may still change the line
        // for later sections.
        if (gain != 0) list = emit_mix(rdram, list, static_cast<uint16_t>(gain), b, dmem::aux_right);
        // The forward position, as the game forms it (plus, where the tap itself is minus).
        previous = write + 2u * get(rdram, sec, effect_section::output_tap);
    }
    const uint32_t base = get(rdram, e, effect::base);
    const uint32_t span = 2u * static_cast<uint32_t>(get(rdram, e, effect::length));
    // Moved only now, so that all sections measure their taps from the start of the same block.
    // One subtraction is enough while a block is no longer than the line.
    uint32_t write = get(rdram, e, effect::write) + bytes;
    if (write > base + span) write -= span;
    set(rdram, e, effect::write, write);
    // This overwrites the mono fold in the left buffer, which is already in the delay line, so
    // both channels carry the same wet signal.
    list = emit_move(rdram, list, dmem::aux_right, dmem::aux_left, bytes);
    set_result(ctx, list);
}

} // extern "C"
