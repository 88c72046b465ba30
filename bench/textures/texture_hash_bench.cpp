// The TMEM hash of typical loads against one XXH3 pass over the whole 4096-byte TMEM (the
// system library's), and against the renderer's own hash of all of TMEM, whose XXH3 is built
// with the TMEM hash.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <xxhash.h>

#include "textures/texture_cache.hpp"

namespace {

std::vector<uint8_t> makeTMEM() {
    std::vector<uint8_t> tmem(Tessera::TMEMBytes);
    std::mt19937 random(7);
    for (uint8_t& byte : tmem) byte = static_cast<uint8_t>(random());
    return tmem;
}

void BM_WholeTMEM(benchmark::State& state) {
    std::vector<uint8_t> tmem = makeTMEM();
    for (auto _ : state) benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), tmem.size()));
}

void BM_WholeTMEMOwnHash(benchmark::State& state) {
    std::vector<uint8_t> tmem = makeTMEM();
    for (auto _ : state) benchmark::DoNotOptimize(Tessera::TextureCache::hashRawTMEM(tmem.data(), 0, 4096));
}

// hashTMEM for a load described by (siz, line, width, height, tlut).
void hashLoad(benchmark::State& state, uint8_t siz, uint16_t line, uint16_t width, uint16_t height, uint32_t tlut) {
    std::vector<uint8_t> tmem = makeTMEM();
    Tessera::LoadTile tile;
    tile.siz = siz;
    tile.line = line;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tessera::TextureCache::hashTMEM(tmem.data(), tile, width, height, tlut, 5));
    }
}

void BM_Contiguous16Bit64x32(benchmark::State& state) { hashLoad(state, 2, 16, 64, 32, 0); }
void BM_Rows4Bit60x64(benchmark::State& state) { hashLoad(state, 0, 4, 60, 64, 0); }
void BM_Palette8Bit32x32(benchmark::State& state) { hashLoad(state, 1, 4, 32, 32, 0x8000); }

BENCHMARK(BM_WholeTMEM);
BENCHMARK(BM_WholeTMEMOwnHash);
BENCHMARK(BM_Contiguous16Bit64x32);
BENCHMARK(BM_Rows4Bit60x64);
BENCHMARK(BM_Palette8Bit32x32);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto baseline = reporter.times.find("BM_WholeTMEM");
    if (baseline != reporter.times.end() && baseline->second > 0) {
        bool met = true;
        for (const char* name : {"BM_Contiguous16Bit64x32", "BM_Rows4Bit60x64", "BM_Palette8Bit32x32"}) {
            auto found = reporter.times.find(name);
            if (found != reporter.times.end()) {
                const double ratio = found->second / baseline->second;
                std::printf("%s / XXH3 of all TMEM: %.2fx the time\n", name, ratio);
                if (std::string(name) != "BM_Contiguous16Bit64x32") met = met && ratio <= 1.5;
            }
        }
        std::printf("goal (palette and row loads within 1.5x of a whole-TMEM hash): %s\n", met ? "met" : "not met");
    }
    // How much of the load hashes' cost is their own work (gathering rows, marking palette
    // indices) rather than the hashing itself.
    for (const char* name : {"BM_Contiguous16Bit64x32", "BM_Rows4Bit60x64", "BM_Palette8Bit32x32"}) {
        if (const auto ratio = reporter.ratio(name, "BM_WholeTMEMOwnHash")) {
            std::printf("%s / the renderer's own hash of all TMEM: %.2fx the time\n", name, *ratio);
        }
    }
    return 0;
}
