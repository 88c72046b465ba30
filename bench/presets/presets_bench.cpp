// The material lookup over a warm frame of 2,000 draw-call keys (1,000 distinct) against one
// XXH3 of each of the same keys: after the first frame a lookup should cost little beyond its hash.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <xxhash.h>

#include "presets/draw_call_presets.hpp"

namespace {

constexpr uint64_t Texture = 1u << 8, Combine = 1u << 7, OtherMode = 1u << 9;

// A frame's keys: 1,000 distinct draw calls, each drawn twice, in a shuffled order.
std::vector<Tessera::DrawCallKey> frameKeys() {
    // The fixed seed gives both benchmarks the same keys in the same order, so their times compare
    // like with like.
    std::mt19937 random(2000);
    std::vector<Tessera::DrawCallKey> distinct(1000);
    for (Tessera::DrawCallKey& key : distinct) {
        // The bound is drawn once per key: zero, one or two hashes are filled in.
        for (uint32_t slot = 0, tiles = random() % 3; slot < tiles; slot++) {
            key.tmemHashes[slot] = (static_cast<uint64_t>(random()) << 32) | random();
        }
        // Sixteen values for each word make 256 pairs for 1,000 keys, so about four keys share a
        // pair and one combiner preset can match several.
        key.combineL = random() % 16;
        key.combineH = random() % 16;
        key.otherModeL = random();
        key.otherModeH = random();
        key.geometryMode = random();
    }
    std::vector<Tessera::DrawCallKey> keys = distinct;
    keys.insert(keys.end(), distinct.begin(), distinct.end());
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}

// Sixty-four presets: some name the textures of frame keys, some combiner words; half match often.
void fillLibrary(Tessera::DrawCallLibrary& library, Tessera::PresetLibrary<Tessera::PresetMaterial>& materials,
                 const std::vector<Tessera::DrawCallKey>& keys) {
    // Materials 0 to 7 are made here, while the presets below cycle through ten names: the twelve
    // whose number ends in 8 or 9 name a material that this function does not add.
    for (int m = 0; m < 8; m++) materials["material " + std::to_string(m)].lightScale = static_cast<float>(m);
    for (int p = 0; p < 64; p++) {
        Tessera::PresetDrawCall preset;
        // Steps through the shuffled frame 31 keys at a time: preset 2 takes key 62 and preset 63
        // key 1953, still inside the 2,000.
        preset.key = keys[static_cast<size_t>(p) * 31 % keys.size()];
        // Cycles with p: preset 0 gets Texture, preset 1 Combine, preset 2 both Combine and
        // OtherMode, and preset 3 Texture again.
        preset.mask.attribute = p % 3 == 0 ? Texture : (p % 3 == 1 ? Combine : Combine | OtherMode);
        preset.mask.otherModeL = 0x0C00;
        preset.materialPresetName = "material " + std::to_string(p % 10);
        library.presets["preset " + std::to_string(p)] = preset;
    }
}

void BM_HashKeysAlone(benchmark::State& state) {
    const std::vector<Tessera::DrawCallKey> keys = frameKeys();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const Tessera::DrawCallKey& key : keys) sum += XXH3_64bits(&key, sizeof(key));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_FindMaterialsWarmFrame(benchmark::State& state) {
    const std::vector<Tessera::DrawCallKey> keys = frameKeys();
    Tessera::DrawCallLibrary library;
    Tessera::PresetLibrary<Tessera::PresetMaterial> materials;
    fillLibrary(library, materials, keys);
    // One untimed pass over every key, so that the timed loop only repeats lookups the library has
    // already answered.
    for (const Tessera::DrawCallKey& key : keys) library.findMaterials(key, materials);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const Tessera::DrawCallKey& key : keys) sum += library.findMaterials(key, materials).size();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

BENCHMARK(BM_HashKeysAlone);
BENCHMARK(BM_FindMaterialsWarmFrame);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both benchmarks go through the same 2,000 keys per iteration, so the ratio of iteration
    // times is also the ratio per key. It is empty, and nothing is printed, when a filter left
    // either one out.
    if (auto ratio = reporter.ratio("BM_FindMaterialsWarmFrame", "BM_HashKeysAlone")) {
        std::printf("findMaterials over a warm frame / hashing its keys alone: %.2fx the time (goal: under 3x)\n", *ratio);
    }
    return 0;
}
