// The envelope mixer of every physical voice: applies the voice's timed updates at their sample
// times and mixes the voice into the dry and effect-send buffers with a volume ramp and an
// equal-power pan.
#include <cmath>
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
// Declared ahead of their definitions because the local helpers below call several of them by
// function pointer.
void func_800998B8(uint8_t* rdram, zirera_context* ctx);
void func_800999A4(uint8_t* rdram, zirera_context* ctx);
void func_80099A84(uint8_t* rdram, zirera_context* ctx);
void func_80099C54(uint8_t* rdram, zirera_context* ctx);
void func_80099EEC(uint8_t* rdram, zirera_context* ctx);
void func_80093378(uint8_t* rdram, zirera_context* ctx);
void func_800932E0(uint8_t* rdram, zirera_context* ctx);
}

namespace {

constexpr int32_t stopped = 0, playing = 1;
// func_80099C54 picks the first value on the stretch that also sends new volumes and the second on
// a stretch that leaves the ramp running.
constexpr uint32_t envmix_first = 0x09, envmix_continue = 0x08;
constexpr uint32_t setvol_left = 0x06, setvol_right = 0x04, setvol_left_target = 0x02, setvol_right_target = 0x00,
                   setvol_dry_wet = 0x08;
constexpr uint32_t setbuf_aux = 0x08;
// Scale of the small steps in func_80099A84: each step covers 1/2^30 of the exponent, and about
// 2^30 / samples steps are multiplied together.
constexpr double two_to_30 = 1073741824.0;

// The index is not checked here, so callers must keep it inside the table. They read a pair at v
// and 127 - v, which stays within 0..127 when v does; for v = 64 the pair is entries 64 and 63.
int16_t table(const uint8_t* rdram, int32_t index) {
    return read_s16(rdram, equal_power_table + 2u * static_cast<uint32_t>(index));
}

// (a x b) >> 15 on 32-bit words, wrapping as the guest's multiply does.
int16_t scaled(int32_t a, int32_t b) {
    // The product is formed unsigned, where overflow is defined, then shifted as a signed value so
    // the sign survives. For 0x7FFF x 0x7FFF the product is 0x3FFF0001 and the result 0x7FFE, so
    // full scale loses one unit.
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)) >> 15);
}

// Updates taken from the queue go through the mixer's own set-param, so they change its state and
// reach the source exactly as a direct call would.
void own_param(uint8_t* rdram, zirera_context* ctx, uint32_t m, uint32_t code, uint32_t value) {
    call_local(func_800999A4, rdram, ctx, m, code, value);
}

// Here out_offset counts bytes into the output buffers while k counts samples. The returned list
// end must replace the caller's, or the commands just written would be overwritten.
uint32_t partial(uint8_t* rdram, zirera_context* ctx, uint32_t m, uint32_t input, int32_t out_offset, int32_t k,
                 uint32_t s, uint32_t list) {
    return call_local(func_80099C54, rdram, ctx, m, input, static_cast<uint32_t>(out_offset), static_cast<uint32_t>(k),
                      s, list);
}

// The volumes are widened with their sign before they become argument words. The result carries
// only the integer part; the fraction is written to guest memory at fraction_out.
int16_t ramp_rate(uint8_t* rdram, zirera_context* ctx, int16_t current, int16_t target, int32_t samples,
                  uint32_t fraction_out) {
    return static_cast<int16_t>(call_local(func_80099A84, rdram, ctx, static_cast<uint32_t>(int32_t{current}),
                                           static_cast<uint32_t>(int32_t{target}), static_cast<uint32_t>(samples),
                                           fraction_out));
}

// The current volume reached along a ramp, truncated to 16 bits.
int16_t volume_reached(uint8_t* rdram, zirera_context* ctx, int32_t samples, int16_t rate, uint16_t fraction,
                       int16_t current) {
    // The fraction is unsigned and widens without a sign, so 0x8000 counts as +0.5 when
    // func_80099EEC adds it to the integer rate.
    call_local(func_80099EEC, rdram, ctx, static_cast<uint32_t>(samples), static_cast<uint32_t>(int32_t{rate}),
               static_cast<uint32_t>(fraction), cvt_s_w(current));
    return static_cast<int16_t>(trunc_w(float_result(ctx)));
}

} // namespace

extern "C" {

// Builds an envelope mixer: stopped, volume 1, no pending updates.
void func_800982EC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t m = arg_u32(ctx, 0);
    const uint32_t h = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    // The header routine clears the source, so set-param forwards nothing until a param::source
    // call. The 80-byte record taken from heap h next is the one whose translated address goes
    // into each envelope mix command.
    call_with(rdram, ctx, init_filter_header, m, mixer_pull, mixer_param,
              static_cast<uint32_t>(filter_type::envelope_mixer));
    set(rdram, m, mixer::state, allocate_records(rdram, ctx, h, 1, 80, "envelope mixer state"));
    set(rdram, m, mixer::pan, int16_t{0});
    set(rdram, m, mixer::volume, int16_t{1});
    set(rdram, m, mixer::left, int16_t{1});
    set(rdram, m, mixer::right, int16_t{1});
    set(rdram, m, mixer::dry, int16_t{0});
    set(rdram, m, mixer::wet, int16_t{0});
    set(rdram, m, mixer::left_rate_fraction, uint16_t{0});
    set(rdram, m, mixer::left_rate, int16_t{1});
    set(rdram, m, mixer::left_target, int16_t{1});
    set(rdram, m, mixer::right_target, int16_t{1});
    set(rdram, m, mixer::mixed, 0);
    set(rdram, m, mixer::segment, 0);
    set(rdram, m, mixer::first, 1);
    set(rdram, m, mixer::pending_first, 0u);
    set(rdram, m, mixer::pending_last, 0u);
    set(rdram, m, mixer::spare, 0u);
    set(rdram, m, mixer::motion, stopped);
}

// Returns value x 2^exponent (f12 double, a2 exponent; f0).
void func_80099890(uint8_t*, zirera_context* ctx) {
    const double value = FloatRegs{ctx}.f12().d();
    // The double argument takes the first two argument slots, which is why the exponent is read
    // from the third.
    const int32_t exponent = arg_s32(ctx, 2);
    set_double_result(ctx, exponent == 0 ? value : std::ldexp(value, exponent));
}

// Splits a value into a mantissa in [0.5, 1) with its sign and an exponent (f12 double, a2 the
// exponent's address; f0 the mantissa). Zero gives 0 and exponent 0.
void func_800998B8(uint8_t* rdram, zirera_context* ctx) {
    const double value = FloatRegs{ctx}.f12().d();
    const uint32_t exponent_out = arg_u32(ctx, 2);
    int exponent = 0;
    // For example 6.0 gives 0.75 and exponent 3, and -6.0 gives -0.75 and 3. Negative zero also
    // takes the zero branch and comes back as positive zero.
    const double mantissa = value == 0.0 ? 0.0 : std::frexp(value, &exponent);
    write_u32(rdram, exponent_out, static_cast<uint32_t>(exponent));
    set_double_result(ctx, mantissa);
}

// The mixer's set-param: source, reset, queued updates and start; every other code goes to the
// source.
void func_800999A4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t m = arg_u32(ctx, 0);
    const uint32_t code = arg_u32(ctx, 1);
    const uint32_t value = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t source = get(rdram, m, filter::source);
    switch (code) {
    case param::source: set(rdram, m, filter::source, value); break;
    case param::reset:
        set(rdram, m, mixer::first, 1);
        set(rdram, m, mixer::motion, stopped);
        set(rdram, m, mixer::volume, int16_t{1});
        // The reset travels on up the chain so that the source restarts too. The pending list is
        // left alone, so updates already queued still apply.
        if (source != 0) set_filter_param(rdram, ctx, source, code, value);
        break;
    case param::queue_update:
        // A zero pending_last means an empty list. The record's own next link is not cleared here,
        // so it must arrive as 0, and records must be queued in time order because the pull stops
        // at the first one that is not yet due.
        if (get(rdram, m, mixer::pending_last) == 0) {
            set(rdram, m, mixer::pending_first, value);
        } else {
            set(rdram, get(rdram, m, mixer::pending_last), update::next, value);
        }
        set(rdram, m, mixer::pending_last, value);
        break;
    // Starting does not mark the volumes for sending; that depends on the first flag left by the
    // constructor, a reset or an update.
    case param::start:
        set(rdram, m, mixer::motion, playing);
        if (source != 0) set_filter_param(rdram, ctx, source, code, value);
        break;
    default:
        if (source != 0) set_filter_param(rdram, ctx, source, code, value);
        break;
    }
    set_result(ctx, 0u);
}

// The rate that ramps a volume from current to target over the given samples, as an integer part
// (the result) and a 16-bit fraction stored at the fourth argument.
void func_80099A84(uint8_t* rdram, zirera_context* ctx) {
    const int32_t current = static_cast<int16_t>(arg_u32(ctx, 0));
    const int32_t target = static_cast<int16_t>(arg_u32(ctx, 1));
    const int32_t samples = arg_s32(ctx, 2);
    const uint32_t fraction_out = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x68);
    // This case has to leave before the division by samples below. A jump up gets the largest
    // rate, 0x7FFF with fraction 0xFFFF, and a jump down gets a rate of zero.
    if (samples == 0) {
        if (target >= current) {
            write_u16(rdram, fraction_out, 0xFFFF);
            set_result(ctx, 0x7FFFu);
        } else {
            write_u16(rdram, fraction_out, 0);
            set_result(ctx, 0u);
        }
        return;
    }
    // The lookup is copied to the frame before use, as the guest does.
    const uint32_t lookup = frame.local(0x20);
    for (uint32_t i = 0; i < 8; ++i) write_f64(rdram, lookup + 8 * i, read_f64(rdram, ramp_lookup + 8 * i));
    double g = cvt_d_w(target);
    double v = cvt_d_w(current);
    // Both ends are raised to at least 1, because the ramp multiplies: a zero start could never
    // grow and would also divide by zero. It also keeps the ratio positive, which the lookup index
    // below relies on.
    if (g < 1.0) g = 1.0;
    if (v <= 0.0) v = 1.0;
    // The number of small steps, 2^30 / samples truncated: 1000 samples give 1073741. Above 2^30
    // samples it becomes 0 and the rate stays 1.
    uint32_t j = static_cast<uint32_t>(trunc_w((1.0 / cvt_d_w(samples)) * two_to_30));
    // The eight copied doubles fill frame offsets 0x20 to 0x5F, so the exponent word starts right
    // behind them.
    const uint32_t exponent = frame.local(0x60);
    FloatRegs{ctx}.f12().set_d(g / v);
    call_local(func_800998B8, rdram, ctx, 0u, 0u, exponent);
    const double mantissa = double_result(ctx);
    // The mantissa lies in [0.5, 1), so the index runs from 0 to 7. A ratio of 3 splits into 0.75
    // and exponent 2, giving entry 12 - 8 = 4 plus 2.
    const double x = read_f64(rdram, lookup + 8u * static_cast<uint32_t>(trunc_w(mantissa * 16.0) - 8)) +
                     cvt_d_w(read_s32(rdram, exponent));
    double r = 1.0;
    if (j != 0) {
        // One small step is 1 + y / 2^30, where y is x times the multiplier. Raised to j by
        // repeated squaring it approximates e^(y / samples), the growth factor for a single
        // sample.
        double b = (x * get(rdram, ramp_multiplier)) / two_to_30 + 1.0;
        while (j != 0) {
            if ((j & 1u) != 0) r = r * b;
            b = b * b;
            j >>= 1;
        }
    }
    // Three squarings raise the one-sample factor to its eighth power, so the stored rate covers
    // eight samples. func_80099EEC depends on this when it divides its sample count by 8.
    r = r * r;
    r = r * r;
    r = r * r;
    const int16_t whole = static_cast<int16_t>(trunc_w(r));
    const int16_t fraction = static_cast<int16_t>(trunc_w(get(rdram, ramp_fraction_scale) * (r - cvt_d_w(whole))));
    write_u16(rdram, fraction_out, static_cast<uint16_t>(fraction));
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(whole)));
}

// One stretch of the voice: the resampler's and loader's commands, the buffers offset by the
// position in the sub-frame, the volumes and ramps when they changed, and the envelope mix.
void func_80099C54(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t m = arg_u32(ctx, 0);
    const uint32_t input = arg_u32(ctx, 1);
    const uint32_t o = arg_u32(ctx, 2);
    const int32_t k = arg_s32(ctx, 3);
    const uint32_t s = stack_arg(rdram, ctx, 4);
    uint32_t list = stack_arg(rdram, ctx, 5);
    GuestFrame frame(rdram, ctx, 0x30);
    // A stopped voice or an empty stretch adds no commands, does not pull the source and leaves
    // the mixed count and the input address unchanged.
    if (get(rdram, m, mixer::motion) != playing || k == 0) {
        set_result(ctx, list);
        return;
    }
    const uint32_t count = 2u * static_cast<uint32_t>(k);
    list = pull_from(rdram, ctx, get(rdram, m, filter::source), input, static_cast<uint32_t>(k), s, list);
    // The input address is read only after the source's pull, so any change the source makes to
    // that cell is honoured. The offset o moves all four output buffers by the same number of
    // bytes.
    list = emit_setbuf(rdram, list, read_u16(rdram, input), dmem::main_left + o, count);
    list = emit(rdram, list, op_flags(cmd::setbuf, setbuf_aux, dmem::main_right + o),
                pair16(dmem::aux_left + o, dmem::aux_right + o));
    uint32_t flags = envmix_continue;
    if (get(rdram, m, mixer::first) != 0) {
        set(rdram, m, mixer::first, 0);
        // Each target is stored before its rate is computed, since ramp_rate reads it back. The
        // fractions are written straight into the mixer's fields through their addresses, ready
        // for the commands below.
        const int16_t volume = get(rdram, m, mixer::volume);
        const int16_t pan = get(rdram, m, mixer::pan);
        const int32_t segment = get(rdram, m, mixer::segment);
        set(rdram, m, mixer::left_target, scaled(volume, table(rdram, pan)));
        set(rdram, m, mixer::left_rate,
            ramp_rate(rdram, ctx, get(rdram, m, mixer::left), get(rdram, m, mixer::left_target), segment,
                      m + mixer::left_rate_fraction));
        set(rdram, m, mixer::right_target, scaled(volume, table(rdram, 127 - pan)));
        set(rdram, m, mixer::right_rate,
            ramp_rate(rdram, ctx, get(rdram, m, mixer::right), get(rdram, m, mixer::right_target), segment,
                      m + mixer::right_rate_fraction));
        // Cutting to 16 bits before widening stops a negative value from spreading its sign into
        // the upper half of the command word.
        const auto u16 = [](int16_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v)); };
        list = emit(rdram, list, op_flags(cmd::setvol, setvol_left, u16(get(rdram, m, mixer::left))), 0u);
        list = emit(rdram, list, op_flags(cmd::setvol, setvol_right, u16(get(rdram, m, mixer::right))), 0u);
        list = emit(rdram, list, op_flags(cmd::setvol, setvol_left_target, u16(get(rdram, m, mixer::left_target))),
                    pair16(u16(get(rdram, m, mixer::left_rate)), get(rdram, m, mixer::left_rate_fraction)));
        list = emit(rdram, list, op_flags(cmd::setvol, setvol_right_target, u16(get(rdram, m, mixer::right_target))),
                    pair16(u16(get(rdram, m, mixer::right_rate)), get(rdram, m, mixer::right_rate_fraction)));
        list = emit(rdram, list, op_flags(cmd::setvol, setvol_dry_wet, u16(get(rdram, m, mixer::dry))),
                    u16(get(rdram, m, mixer::wet)));
        flags = envmix_first;
    }
    list = emit(rdram, list, op_flags(cmd::envmix, flags, 0), translated(rdram, ctx, get(rdram, m, mixer::state)));
    // Moves the input on by the bytes just used, so the next stretch of the same pull continues
    // where this one ended.
    write_u16(rdram, input, static_cast<uint16_t>(read_u16(rdram, input) + count));
    set(rdram, m, mixer::mixed, wrapping_add(get(rdram, m, mixer::mixed), k));
    set_result(ctx, list);
}

// The volume reached after some samples of a ramp (a3 the current volume as float bits; f0).
void func_80099EEC(uint8_t*, zirera_context* ctx) {
    const int32_t samples = arg_s32(ctx, 0);
    const int32_t rate = arg_s32(ctx, 1);
    const int32_t fraction = arg_s32(ctx, 2);
    const float current = bits_to_float(arg_u32(ctx, 3));
    // The rate covers eight samples, so only whole groups of eight count; with fewer than eight
    // the current volume comes back unchanged.
    uint32_t q = static_cast<uint32_t>(samples >> 3);
    if (q == 0) {
        set_float_result(ctx, current);
        return;
    }
    // Joins the two parts into one factor, which the loop raises to the power q by squaring. Rate
    // 1 with fraction 0x8000 is 1.5, so after 16 samples (q = 2) a volume of 100 has become 225.
    float a = (cvt_s_w(static_cast<int32_t>(static_cast<uint32_t>(rate) << 16)) + cvt_s_w(fraction)) * (1.0f / 65536.0f);
    float p = 1.0f;
    for (int i = 0; i < 32 && q != 0; ++i) {
        if ((q & 1u) != 0) p = p * a;
        a = a * a;
        q >>= 1;
    }
    set_float_result(ctx, p * current);
}

// The mixer's pull: applies each pending update that falls within these n samples at its time,
// mixing the stretches between them.
void func_80099F9C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t m = arg_u32(ctx, 0);
    int32_t n = arg_s32(ctx, 2);
    const uint32_t s = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x48);
    // One 16-bit cell in the frame holds the input address for all stretches of this pull; it is
    // set back to dmem::input on every call.
    const uint32_t input = frame.local(0x40);
    write_u16(rdram, input, static_cast<uint16_t>(dmem::input));
    int32_t o = 0;
    uint32_t t = s;
    while (get(rdram, m, mixer::pending_first) != 0) {
        const uint32_t u = get(rdram, m, mixer::pending_first);
        const uint32_t time = static_cast<uint32_t>(get(rdram, u, update::time));
        // The unsigned difference read as signed stays right when the sample clock wraps: time
        // 0x10 after t = 0xFFFFFFF0 gives 32.
        const int32_t k = static_cast<int32_t>(time - t);
        t = time;
        // A later update stays queued for a following pull. With n = 160 and updates at s + 40 and
        // s + 200, the first leaves o = 80 and n = 120, the second is 160 away and ends the loop,
        // and the last 120 samples are mixed at byte 80. An update exactly n away is still applied
        // now.
        if (k > n) break;
        const uint32_t code = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, u, update::code)));
        const uint32_t value = get(rdram, u, update::value);
        switch (code) {
        // The value is a physical voice. No stretch is mixed, though o and n still advance below,
        // so this voice adds nothing to the span before the release.
        case param::release_voice: {
            set(rdram, value, physical_voice::offset, 0);
            call_local(func_800932E0, rdram, ctx, get(rdram, audio_synth_ptr), value);
            break;
        }
        case param::volume:
        case param::pan:
        case param::fx_mix: {
            // The stretch up to the update is mixed with the old settings first. Afterwards left
            // and right must hold the volumes really reached, because the next stretch sends them
            // as the start of a new ramp.
            list = partial(rdram, ctx, m, input, o, k, s, list);
            const int32_t mixed = get(rdram, m, mixer::mixed);
            // Still inside the ramp, so the reached volumes are computed from the rates. Otherwise
            // the ramp has finished and the targets become the current volumes; they are worked
            // out again because a voice that mixed no stretch may not have stored them.
            if (mixed < get(rdram, m, mixer::segment)) {
                set(rdram, m, mixer::left,
                    volume_reached(rdram, ctx, mixed, get(rdram, m, mixer::left_rate),
                                   get(rdram, m, mixer::left_rate_fraction), get(rdram, m, mixer::left)));
                set(rdram, m, mixer::right,
                    volume_reached(rdram, ctx, mixed, get(rdram, m, mixer::right_rate),
                                   get(rdram, m, mixer::right_rate_fraction), get(rdram, m, mixer::right)));
            } else {
                const int16_t volume = get(rdram, m, mixer::volume);
                const int16_t pan = get(rdram, m, mixer::pan);
                set(rdram, m, mixer::left_target, scaled(volume, table(rdram, pan)));
                set(rdram, m, mixer::right_target, scaled(volume, table(rdram, 127 - pan)));
                set(rdram, m, mixer::mixed, get(rdram, m, mixer::segment));
                set(rdram, m, mixer::left, get(rdram, m, mixer::left_target));
                set(rdram, m, mixer::right, get(rdram, m, mixer::right_target));
            }
            // A ramp multiplies the volume, so one that started at 0 would stay there; 1 is the
            // smallest usable start.
            if (get(rdram, m, mixer::left) == 0) set(rdram, m, mixer::left, int16_t{1});
            if (get(rdram, m, mixer::right) == 0) set(rdram, m, mixer::right, int16_t{1});
            // Only a volume update restarts the mixed count and takes a new ramp length. Its value
            // is squared, so 0x4000 becomes 0x2000; the effect mix reads dry and wet from opposite
            // ends of the pan table.
            if (code == param::pan) {
                set(rdram, m, mixer::pan, static_cast<int16_t>(value));
            } else if (code == param::volume) {
                set(rdram, m, mixer::mixed, 0);
                set(rdram, m, mixer::volume, scaled(static_cast<int32_t>(value), static_cast<int32_t>(value)));
                set(rdram, m, mixer::segment, get(rdram, u, update::ramp));
            } else {
                set(rdram, m, mixer::dry, table(rdram, static_cast<int32_t>(value)));
                set(rdram, m, mixer::wet, table(rdram, 127 - static_cast<int32_t>(value)));
            }
            set(rdram, m, mixer::first, 1);
            break;
        }
        case param::start_full: {
            // The unity pitch and the sample are handed over before the start, so the source has
            // both when it begins. Nothing is mixed for the span before the start.
            if (get(rdram, u, update::unity) != 0) own_param(rdram, ctx, m, param::unity_pitch, 0u);
            own_param(rdram, ctx, m, param::sample, get(rdram, u, update::sample));
            own_param(rdram, ctx, m, param::start, 0u);
            set(rdram, m, mixer::first, 1);
            set(rdram, m, mixer::mixed, 0);
            set(rdram, m, mixer::segment, get(rdram, u, update::start_ramp));
            const int16_t volume = get(rdram, u, update::volume);
            set(rdram, m, mixer::volume, scaled(volume, volume));
            const int16_t pan = get(rdram, u, update::pan);
            set(rdram, m, mixer::pan, pan);
            const int32_t fx = get(rdram, u, update::fx_mix);
            set(rdram, m, mixer::dry, table(rdram, fx));
            set(rdram, m, mixer::wet, table(rdram, 127 - fx));
            // With a ramp the voice climbs from 1. Without one it begins at the same product the
            // next stretch computes as its target, and the zero segment then yields the largest
            // rate, so there is no audible climb.
            if (get(rdram, u, update::start_ramp) != 0) {
                set(rdram, m, mixer::left, int16_t{1});
                set(rdram, m, mixer::right, int16_t{1});
            } else {
                set(rdram, m, mixer::left, scaled(table(rdram, pan), get(rdram, m, mixer::volume)));
                set(rdram, m, mixer::right, scaled(table(rdram, 127 - pan), get(rdram, m, mixer::volume)));
            }
            const uint32_t source = get(rdram, m, filter::source);
            if (source != 0) set_filter_param(rdram, ctx, source, param::pitch, get(rdram, u, update::value));
            break;
        }
        // Unlike the full start, this takes just a sample from the value and keeps the mixer's
        // present volume, pan and effect mix.
        case param::start_voice:
            if (get(rdram, u, update::unity) != 0) own_param(rdram, ctx, m, param::unity_pitch, 0u);
            own_param(rdram, ctx, m, param::sample, value);
            own_param(rdram, ctx, m, param::start, 0u);
            break;
        case param::stop_voice:
            // The voice is mixed up to its stop time before the reset; after it the mixer is
            // stopped, so later stretches add nothing until a new start.
            list = partial(rdram, ctx, m, input, o, k, s, list);
            own_param(rdram, ctx, m, param::reset, 0u);
            break;
        default:
            // Mixing first makes the change, a new pitch for instance, take effect at its own
            // sample time rather than from the start of the pull.
            list = partial(rdram, ctx, m, input, o, k, s, list);
            own_param(rdram, ctx, m, code, value);
            break;
        }
        // The output offset grows by two bytes per sample while the remaining count falls in
        // samples.
        o += 2 * k;
        n -= k;
        set(rdram, m, mixer::pending_first, get(rdram, u, update::next));
        // The next link is read before the record is given up below. Clearing pending_last on an
        // empty list matters because set-param would otherwise chain a new update onto the record
        // just given up.
        if (get(rdram, m, mixer::pending_first) == 0) set(rdram, m, mixer::pending_last, 0u);
        call_local(func_80093378, rdram, ctx, u);
    }
    list = partial(rdram, ctx, m, input, o, n, s, list);
    // Capping the count keeps it from growing for as long as the voice plays, while the test for a
    // finished ramp gives the same answer.
    if (get(rdram, m, mixer::mixed) > get(rdram, m, mixer::segment)) {
        set(rdram, m, mixer::mixed, get(rdram, m, mixer::segment));
    }
    set_result(ctx, list);
}

} // extern "C"
