// Helpers the family and extended handlers share: the words of the command at the cursor, jumps,
// the return stack and the check that the commands a handler consumes lie in guest memory.
#pragma once
#include <cstdint>

#include "common/guest_memory.hpp"
#include "emulation/display_list.hpp"

namespace Tessera {

class EmulationState;

namespace family {

inline uint32_t word0(DisplayListCommand* const* cursor) { return (*cursor)->w0; }
inline uint32_t word1(DisplayListCommand* const* cursor) { return (*cursor)->w1; }

// Moves the cursor to the command before the one at the physical address, or ends the list when
// the address lies outside guest memory.
void jumpTo(EmulationState* state, DisplayListCommand** cursor, uint32_t physical);
// Pushes the command at the cursor as the return address; a stack already at its depth ends the
// list with a message.
bool pushReturn(EmulationState* state, DisplayListCommand** cursor);
// Whether `count` commands starting at the cursor lie inside guest memory.
bool followingCommands(EmulationState* state, DisplayListCommand* const* cursor, uint32_t count);

} // namespace family

} // namespace Tessera
