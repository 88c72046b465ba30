// Writes the synthetic cartridge: brelk_cartridge OUTPUT.z64. Prints the image's XXH3 digest
// (as 0x and 16 hexadecimal digits) on standard output.
#include <xxhash.h>

#include <cinttypes>
#include <cstdio>

#include "cartridge/game_cartridge.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brelk_cartridge OUTPUT.z64\n");
        return 2;
    }
    try {
        const brelk::cartridge::Cartridge cartridge = brelk::cartridge::build_game_cartridge();
        std::string error;
        if (!cartridge.write_z64(argv[1], error)) {
            std::fprintf(stderr, "brelk_cartridge: %s\n", error.c_str());
            return 1;
        }
        std::printf("0x%016" PRIX64 "\n", static_cast<uint64_t>(XXH3_64bits(cartridge.bytes().data(), cartridge.bytes().size())));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brelk_cartridge: %s\n", error.what());
        return 1;
    }
}
