// The mix buses and the save filter that close the filter chain: the auxiliary bus gathers the
// voices' effect sends, the main bus adds its inputs into the dry mix, and the save filter
// interleaves the dry mix into the output block.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

constexpr uint32_t unity_gain = 0x7FFF;

// A bus constructor: the header, no inputs, the given array and maximum.
void new_bus(uint8_t* rdram, zirera_context* ctx, uint32_t pull, uint32_t param, int32_t type) {
    const uint32_t b = arg_u32(ctx, 0);
    const uint32_t array = arg_u32(ctx, 1);
    const int32_t maximum = arg_s32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, init_filter_header, b, pull, param, static_cast<uint32_t>(type));
    set(rdram, b, bus::inputs, 0);
    set(rdram, b, bus::max_inputs, maximum);
    set(rdram, b, bus::input_array, array);
}

// A bus's set-param: adds an input; an input beyond the array's maximum is refused.
void bus_param(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = arg_u32(ctx, 0);
    if (arg_u32(ctx, 1) == param::add_input) {
        const int32_t n = get(rdram, b, bus::inputs);
        if (n >= 0 && n < get(rdram, b, bus::max_inputs)) {
            write_u32(rdram, get(rdram, b, bus::input_array) + 4u * static_cast<uint32_t>(n), arg_u32(ctx, 2));
            set(rdram, b, bus::inputs, n + 1);
        }
    }
    set_result(ctx, 0u);
}

// Pulls every input of a bus in the order added; returns the list end.
uint32_t pull_inputs(uint8_t* rdram, zirera_context* ctx, uint32_t b, uint32_t position, uint32_t n, uint32_t offset,
                     uint32_t list, bool mix_into_main) {
    const int32_t count = get(rdram, b, bus::inputs);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t input = read_u32(rdram, get(rdram, b, bus::input_array) + 4u * static_cast<uint32_t>(i));
        list = pull_from(rdram, ctx, input, position, n, offset, list);
        if (mix_into_main) {
            list = emit_setbuf(rdram, list, 0, 0, 2 * n);
            list = emit_mix(rdram, list, unity_gain, dmem::aux_left, dmem::main_left);
            list = emit_mix(rdram, list, unity_gain, dmem::aux_right, dmem::main_right);
        }
    }
    return list;
}

} // namespace

extern "C" {

// Builds the save filter: no output address yet.
void func_800980D0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t f = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, init_filter_header, f, save_filter_pull, save_filter_param,
              static_cast<uint32_t>(filter_type::save));
    set(rdram, f, save_filter::output, 0u);
    set(rdram, f, save_filter::flag, 1);
}

// Builds the main bus over an input array.
void func_80098114(uint8_t* rdram, zirera_context* ctx) {
    new_bus(rdram, ctx, main_bus_pull, main_bus_param, filter_type::main_bus);
}

// Builds the auxiliary bus over an input array.
void func_80098168(uint8_t* rdram, zirera_context* ctx) {
    new_bus(rdram, ctx, aux_bus_pull, aux_bus_param, filter_type::aux_bus);
}

// The main bus's set-param: adds an input.
void func_800988F0(uint8_t* rdram, zirera_context* ctx) { bus_param(rdram, ctx); }

// The main bus's pull: clears the dry mix and adds every input into it.
void func_80098920(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = arg_u32(ctx, 0);
    const uint32_t position = arg_u32(ctx, 1);
    const uint32_t n = arg_u32(ctx, 2);
    const uint32_t offset = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x30);
    list = emit_clear(rdram, list, dmem::main_left, 2 * n);
    list = emit_clear(rdram, list, dmem::main_right, 2 * n);
    set_result(ctx, pull_inputs(rdram, ctx, b, position, n, offset, list, true));
}

// The auxiliary bus's set-param: adds an input.
void func_8009A4F0(uint8_t* rdram, zirera_context* ctx) { bus_param(rdram, ctx); }

// The auxiliary bus's pull: clears the effect-send mix and pulls every voice's mixer into it.
void func_8009A520(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = arg_u32(ctx, 0);
    const uint32_t position = arg_u32(ctx, 1);
    const uint32_t n = arg_u32(ctx, 2);
    const uint32_t offset = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x30);
    list = emit_clear(rdram, list, dmem::aux_left, 2 * n);
    list = emit_clear(rdram, list, dmem::aux_right, 2 * n);
    set_result(ctx, pull_inputs(rdram, ctx, b, position, n, offset, list, false));
}

// The save filter's set-param: its source and its output address.
void func_8009A600(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t f = arg_u32(ctx, 0);
    const uint32_t code = arg_u32(ctx, 1);
    if (code == param::source) set(rdram, f, filter::source, arg_u32(ctx, 2));
    else if (code == param::output_address) set(rdram, f, save_filter::output, arg_u32(ctx, 2));
    set_result(ctx, 0u);
}

// The save filter's pull: the source's commands, then the interleave and the store of 4n bytes.
void func_8009A634(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t f = arg_u32(ctx, 0);
    const uint32_t position = arg_u32(ctx, 1);
    const uint32_t n = arg_u32(ctx, 2);
    const uint32_t offset = arg_u32(ctx, 3);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x20);
    list = pull_from(rdram, ctx, get(rdram, f, filter::source), position, n, offset, list);
    list = emit_setbuf(rdram, list, 0, 0, 2 * n);
    list = emit(rdram, list, op_24(cmd::interleave, 0), pair16(dmem::main_left, dmem::main_right));
    list = emit_setbuf(rdram, list, 0, 0, 4 * n);
    list = emit(rdram, list, op_24(cmd::save, 0), get(rdram, f, save_filter::output));
    set_result(ctx, list);
}

// Stores a word as four bytes, most significant first.
void func_8009A6F0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t v = arg_u32(ctx, 0);
    const uint32_t d = arg_u32(ctx, 1);
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, d + i, static_cast<uint8_t>(v >> (24 - 8 * i)));
}

// Reads four bytes, most significant first, as a word.
void func_8009A720(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | read_u8(rdram, s + i);
    set_result(ctx, v);
}

} // extern "C"
