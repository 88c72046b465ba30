// The sample loader's helpers.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {

// Copies count bytes: the first count mod 4 one at a time, then four at a time.
void func_8009AF30(uint8_t* rdram, zirera_context* ctx) {
    uint32_t source = arg_u32(ctx, 0);
    uint32_t destination = arg_u32(ctx, 1);
    const uint32_t count = arg_u32(ctx, 2);
    for (uint32_t i = 0; i < count % 4; ++i) write_u8(rdram, destination++, read_u8(rdram, source++));
    for (uint32_t i = 0; i < count / 4; ++i) {
        for (uint32_t k = 0; k < 4; ++k) write_u8(rdram, destination++, read_u8(rdram, source++));
    }
}

} // extern "C"
