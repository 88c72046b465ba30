// The filter chain's common header.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {

// Initialises a filter's header: no source, no DMEM addresses, its routines and type.
void func_8009AFB0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t f = arg_u32(ctx, 0);
    set(rdram, f, filter::source, 0u);
    set(rdram, f, filter::input_dmem, int16_t{0});
    set(rdram, f, filter::output_dmem, int16_t{0});
    set(rdram, f, filter::pull, arg_u32(ctx, 1));
    set(rdram, f, filter::set_param, arg_u32(ctx, 2));
    set(rdram, f, filter::type, arg_s32(ctx, 3));
}

} // extern "C"
