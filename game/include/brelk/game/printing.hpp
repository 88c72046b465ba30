// The game's formatted printing into guest memory, for host callers that know their buffer's size.
#pragma once
#include <cstdint>

#include "zirera/abi.h"

namespace brelk::game {

// printing.cpp: formats the guest text at `format` with the guest argument list at `arguments`
// into the `capacity` bytes at `buffer`, as the game's formatter does; text beyond capacity - 1
// bytes is cut and the buffer is always terminated (capacity 0 writes nothing). Returns the
// length of the text, the bytes before the buffer's first zero byte.
uint32_t format_guest_text(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, uint32_t capacity, uint32_t format,
                           uint32_t arguments);

} // namespace brelk::game
