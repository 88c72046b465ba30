// Display-list commands: two guest words each, appended at a cursor that a guest word holds.
#pragma once
#include <cstdint>

#include "brelk/game/memory.hpp"

namespace brelk::game {

// Appends the command (w0, w1) at the address held in the guest word `cursor` and advances that
// word, when the command ends at or below `end`. A list that is full (or a cursor past its end)
// takes nothing, and the result says so.
inline bool append_command(uint8_t* rdram, uint32_t cursor, uint32_t end, uint32_t w0, uint32_t w1) {
    uint32_t at = read_u32(rdram, cursor);
    if (at > end || end - at < 8) return false;
    write_u32(rdram, at, w0);
    write_u32(rdram, at + 4, w1);
    write_u32(rdram, cursor, at + 8);
    return true;
}

} // namespace brelk::game
