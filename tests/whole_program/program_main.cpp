// The program as shipped, with two seams for the synthetic cartridge: it accepts the digest that
// the test hands it (BRELK_TEST_ROM_XXH3) instead of the real game's, and its microcode database
// has one row more in each table, for the cartridge's graphics microcode, mapped to the game's
// own microcode family. Everything else is the shipped program's own path, beside a sampler of
// the run's own figures.
#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "brelk/shell.hpp"
#include "cartridge/game_cartridge.hpp"
#include "emulation/gbi.hpp"
#include "game_microcode.hpp"
#include "run_figures.hpp"

namespace brelk {

uint64_t accepted_rom_xxh3() {
    const char* digest = std::getenv("BRELK_TEST_ROM_XXH3");
    return digest != nullptr ? std::strtoull(digest, nullptr, 16) : 0;
}

} // namespace brelk

namespace Tessera {

namespace {

// The hash the manager computes: over the segment as it lies in guest memory, each 32-bit word
// in host order.
uint64_t guest_order_hash(const std::vector<uint8_t>& big_endian) {
    std::vector<uint8_t> words(big_endian.size());
    for (std::size_t i = 0; i < big_endian.size(); ++i) words[i ^ 3] = big_endian[i];
    return XXH3_64bits(words.data(), words.size());
}

} // namespace

const GBIDatabase& programGBIDatabase() {
    static const GBIDatabase database = [] {
        static std::vector<GBISegment> text, data;
        const GBIDatabase& built_in = builtInGBIDatabase();
        text.assign(built_in.textRows.begin(), built_in.textRows.end());
        data.assign(built_in.dataRows.begin(), built_in.dataRows.end());
        const GBIDescriptor* game_build = &brelk::whole_program::game_microcode_build();
        const brelk::cartridge::MicrocodeSegments segments = brelk::cartridge::graphics_microcode_segments();
        text.push_back({static_cast<uint32_t>(segments.text.size()), guest_order_hash(segments.text), {game_build}, 1});
        data.push_back({static_cast<uint32_t>(segments.data.size()), guest_order_hash(segments.data), {game_build}, 1});
        auto by_size = [](const GBISegment& a, const GBISegment& b) { return a.size < b.size; };
        std::stable_sort(text.begin(), text.end(), by_size);
        std::stable_sort(data.begin(), data.end(), by_size);
        return GBIDatabase{text, data};
    }();
    return database;
}

} // namespace Tessera

int main(int argc, char** argv) {
    brelk::whole_program::FigureSampler figures;
    return brelk::run(argc, argv);
}
