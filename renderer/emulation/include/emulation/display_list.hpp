// Display-list commands as they lie in RDRAM, and the handlers the interpreter hands them to.
#pragma once
#include <cstdint>

namespace Tessera {

class EmulationState;

// One 64-bit command: w0 at the lower guest address, w1 at the next word, both in host order as
// RDRAM stores them; the opcode is w0 bits 24-31 and the RDP command id its low six bits.
struct DisplayListCommand {
    uint32_t w0;
    uint32_t w1;

    uint8_t opcode() const { return uint8_t(w0 >> 24); }
    uint8_t rdpCommandId() const { return uint8_t((w0 >> 24) & 0x3F); }
};
static_assert(sizeof(DisplayListCommand) == 8);

// (word >> shift) AND ((1 << width) - 1), for shift 0-31 and width 1-32.
constexpr uint32_t field(uint32_t word, uint32_t shift, uint32_t width) {
    return uint32_t((uint64_t(word) >> shift) & ((uint64_t(1) << width) - 1));
}

// A handler may leave the cursor, move it over extra commands it consumed, set it to the command
// before a jump target, or clear it to end an RSP display list.
using GBICommandHandler = void (*)(EmulationState* state, DisplayListCommand** cursor);

} // namespace Tessera
