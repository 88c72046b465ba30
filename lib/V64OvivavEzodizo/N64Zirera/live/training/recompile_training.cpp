// The live generator's training run: builds the benchmark block of guest functions and recompiles
// it a number of times, so that the instrumented generator records which of its paths are hot.
#include <cstdio>

#include "guest_block.hpp"

using namespace N64Zirera;
using namespace N64Zirera::testing;

int main() {
    static const uint32_t function_map_generation = 1;
    block = new GuestBlock;
    build_block(*block, &function_map_generation);
    if (!block->failure.empty()) {
        std::fprintf(stderr, "%s\n", block->failure.c_str());
        return 1;
    }
    for (int run = 0; run < 20; ++run) recompile_again(*block);
    return 0;
}
