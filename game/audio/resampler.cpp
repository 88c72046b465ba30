// The resampler of every physical voice: turns the loader's samples into samples at the output
// rate by the voice's pitch ratio, carrying the fractional input sample from pull to pull.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

constexpr uint32_t input_position = dmem::loader_out;
constexpr float fixed_one = 32768.0f;

// Passes a code the resampler does not keep to its source.
void forward(uint8_t* rdram, zirera_context* ctx, uint32_t r, uint32_t code, uint32_t value) {
    const uint32_t source = get(rdram, r, filter::source);
    if (source != 0) set_filter_param(rdram, ctx, source, code, value);
}

} // namespace

extern "C" {

// Builds a resampler: unity ratio, no carry, first resample pending.
void func_800981BC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t h = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, init_filter_header, r, resampler_pull, resampler_param,
              static_cast<uint32_t>(filter_type::resampler));
    set(rdram, r, resampler::state, allocate_records(rdram, ctx, h, 1, 32, "resampler state"));
    set(rdram, r, resampler::first, 1);
    set(rdram, r, resampler::started, 0);
    set(rdram, r, resampler::unity, 0);
    set(rdram, r, resampler::spare, 0);
    set(rdram, r, resampler::spare2, 0);
    set(rdram, r, resampler::carry, 0.0f);
    set(rdram, r, resampler::ratio, 1.0f);
}

// The resampler's pull: asks the loader for ratio x n input samples at DMEM 0x140 and resamples
// them to n samples at the output position (a plain move at unity pitch).
void func_8009967C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t output_address = arg_u32(ctx, 1);
    const int32_t n = arg_s32(ctx, 2);
    const uint32_t offset = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x30);
    if (n == 0) {
        set_result(ctx, list);
        return;
    }
    const uint32_t input = frame.local(0x28);
    write_u16(rdram, input, static_cast<uint16_t>(input_position));
    const uint32_t source = get(rdram, r, filter::source);
    const uint32_t output = read_u16(rdram, output_address);
    if (get(rdram, r, resampler::unity) != 0) {
        list = pull_from(rdram, ctx, source, input, static_cast<uint32_t>(n), offset, list);
        list = emit_move(rdram, list, read_u16(rdram, input), output, 2u * static_cast<uint32_t>(n));
        set_result(ctx, list);
        return;
    }
    float ratio = get(rdram, r, resampler::ratio);
    if (to_double(ratio) > get(rdram, largest_pitch_ratio)) ratio = get(rdram, capped_pitch_ratio);
    ratio = cvt_s_w(trunc_w(ratio * fixed_one)) / fixed_one;
    set(rdram, r, resampler::ratio, ratio);
    const float wanted = ratio * cvt_s_w(n) + get(rdram, r, resampler::carry);
    const int32_t count = trunc_w(wanted);
    set(rdram, r, resampler::carry, wanted - cvt_s_w(count));
    list = pull_from(rdram, ctx, source, input, static_cast<uint32_t>(count), offset, list);
    list = emit_setbuf(rdram, list, read_u16(rdram, input), output, 2u * static_cast<uint32_t>(n));
    const uint32_t pitch = static_cast<uint32_t>(trunc_w(ratio * fixed_one));
    list = emit(rdram, list,
                op_flags(cmd::resample, static_cast<uint32_t>(get(rdram, r, resampler::first)), pitch),
                translated(rdram, ctx, get(rdram, r, resampler::state)));
    set(rdram, r, resampler::first, 0);
    set_result(ctx, list);
}

// alResampleParam, the resampler's set-param: source, reset, pitch, unity pitch and start; every
// other code goes on to the source.
void func_8009A750(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t r = arg_u32(ctx, 0);
    const uint32_t code = arg_u32(ctx, 1);
    const uint32_t value = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    if (code - 1u >= 9u) {
        forward(rdram, ctx, r, code, value);
        set_result(ctx, 0u);
        return;
    }
    static constexpr JumpTable codes{resampler_param, 0, 9, 1};
    switch (jump_table_case(codes, static_cast<int32_t>(code))) {
    case param::source: set(rdram, r, filter::source, value); break;
    case param::reset:
        set(rdram, r, resampler::first, 1);
        set(rdram, r, resampler::started, 0);
        set(rdram, r, resampler::unity, 0);
        set(rdram, r, resampler::carry, 0.0f);
        forward(rdram, ctx, r, param::reset, 0u);
        break;
    case param::pitch: set(rdram, r, resampler::ratio, bits_to_float(value)); break;
    case param::unity_pitch: set(rdram, r, resampler::unity, 1); break;
    case param::start:
        set(rdram, r, resampler::started, 1);
        forward(rdram, ctx, r, param::start, 0u);
        break;
    default: forward(rdram, ctx, r, code, value); break;
    }
    set_result(ctx, 0u);
}

} // extern "C"
