// The digest of the one ROM the program accepts: the build setting. Alone in its file, so that a
// test program can link its own digest in its place; the shipped program has no other.
#include "brelk/shell.hpp"
#include "zirera/supported_rom.hpp"

namespace brelk {

uint64_t accepted_rom_xxh3() { return zirera::supported_rom_xxh3; }

} // namespace brelk
