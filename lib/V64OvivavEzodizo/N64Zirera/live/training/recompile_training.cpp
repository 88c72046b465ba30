// The live generator's training run: builds the benchmark block of guest functions and recompiles
// it a number of times, so that the instrumented generator records which of its paths are hot.
#include <cstdio>
#include <sstream>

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
    for (int run = 0; run < 20; ++run) {
        LiveGeneratorInputs inputs;
        inputs.get_function = &lookup_function;
        inputs.local_section_addresses = block->section_addresses.data();
        inputs.reference_section_addresses = block->section_addresses.data();
        inputs.function_map_generation = &function_map_generation;
        inputs.switch_error = [](const char*, uint32_t, uint32_t) { std::abort(); };
        LiveGenerator generator(block->context.functions.size(), inputs);
        std::ostringstream text;
        for (size_t i = 0; i < block->context.functions.size(); ++i)
            recompile_function_live(generator, block->context, i, text, nullptr, true);
        generator.finish();
    }
    return 0;
}
