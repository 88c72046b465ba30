// The stop for a function-table entry whose translated function is not built yet.
#include <cstdio>
#include <cstdlib>

#include "brelk/game/calls.hpp"

namespace brelk::game {

void missing_function(uint32_t address) {
    std::fprintf(stderr, "Translated function at 0x%08X is not built\n", address);
    std::fflush(stderr);
    std::exit(1);
}

} // namespace brelk::game
