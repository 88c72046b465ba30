// Rewriting a few bytes of loaded host machine code, and the file names of native libraries.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Copies `size` bytes over code at `address`: the pages stay executable while they are
// writable (other threads may be running code on them), their previous rights are restored
// afterwards and instruction fetch sees the new bytes. False when the rights could not be
// changed; nothing is written then.
bool write_code(void* address, const void* bytes, std::size_t size);

// The file extension of native libraries on this system, with its dot (".so", ".dll").
const char* native_library_extension();

} // namespace platform
