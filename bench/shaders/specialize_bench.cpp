// Benchmark: specialising the largest shader module (the combiner test shader until the raster
// uber-shader exists) against spirv-opt's freeze, propagation and dead-code passes on it.
#include "shaders/spirv_specializer.hpp"

#include "benchCombinerPS.hpp"

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"
#include <spirv-tools/optimizer.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// These values and the first flag of ReferencePasses describe the same five constants, in hex here
// and in decimal there: 0x14352 is 82770 and 0x2C9E4 is 182756. Change both together, or the two
// benchmarks specialise the module differently and their ratio means nothing.
const std::vector<Tessera::SpecConstant> Constants = {
    {0, {0x14352}}, {1, {0x2C9E4}}, {2, {0x5671}}, {3, {0x1D3B}}, {4, {3}},
};

// The order matters: the defaults are replaced first, then frozen into ordinary constants, and
// only then can propagation fold them and the last two passes drop the code that became
// unreachable or unused.
const std::vector<std::string> ReferencePasses = {
    "--set-spec-const-default-value=0:82770 1:182756 2:22129 3:7483 4:3",
    "--freeze-spec-const",
    "--ccp",
    "--eliminate-dead-branches",
    "--eliminate-dead-code-aggressive",
};

// Parsed once, on the first call, and shared after that, so the timed loop of Specialize contains
// no parsing. Parse measures that cost by itself.
const Tessera::SpirvSpecializer &parsedModule() {
    static const Tessera::SpirvSpecializer module = [] {
        Tessera::SpirvSpecializer parsed;
        if (!parsed.parse(Tessera::shaders::benchCombinerPSSPIRV, Tessera::shaders::benchCombinerPSSPIRVSize)) {
            fprintf(stderr, "the benchmark module does not parse\n");
        }
        return parsed;
    }();
    return module;
}

void Specialize(benchmark::State &state) {
    const Tessera::SpirvSpecializer &module = parsedModule();
    // Kept outside the loop, so later iterations can reuse the buffer of earlier ones.
    std::vector<uint8_t> output;
    for (auto _ : state) {
        module.specialize(Constants.data(), static_cast<uint32_t>(Constants.size()), output, true);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["words"] = static_cast<double>(module.spirvWordCount);
    // The output is a byte vector and a SPIR-V word has four bytes, hence the division; it makes
    // the counter comparable with the one of SpirvOptReference, which already counts words.
    state.counters["output words"] = static_cast<double>(output.size() / 4);
}

void Parse(benchmark::State &state) {
    for (auto _ : state) {
        Tessera::SpirvSpecializer module;
        benchmark::DoNotOptimize(module.parse(Tessera::shaders::benchCombinerPSSPIRV, Tessera::shaders::benchCombinerPSSPIRVSize));
    }
}

void SpirvOptReference(benchmark::State &state) {
    // The size constant is in bytes, so a quarter of it gives the end of the word array.
    const std::vector<uint32_t> input(Tessera::shaders::benchCombinerPSSPIRV,
                                      Tessera::shaders::benchCombinerPSSPIRV + Tessera::shaders::benchCombinerPSSPIRVSize / 4);
    std::vector<uint32_t> output;
    for (auto _ : state) {
        // A new optimizer is built in each iteration, so registering the passes counts towards the
        // reference time, along with the reading and writing of the binary inside Run.
        spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_0);
        optimizer.RegisterPassesFromFlags(ReferencePasses);
        optimizer.Run(input.data(), input.size(), &output);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["output words"] = static_cast<double>(output.size());
}

BENCHMARK(Specialize);
BENCHMARK(Parse);
BENCHMARK(SpirvOptReference);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.times.find("Specialize");
    const auto theirs = reporter.times.find("SpirvOptReference");
    // Either entry is absent when a filter on the command line leaves its benchmark out; then no
    // ratio is printed. A value above 1 means that Specialize took less time.
    if (ours != reporter.times.end() && theirs != reporter.times.end() && ours->second > 0) {
        printf("spirv-opt reference / specialize: %.1fx (module of %zu bytes)\n", theirs->second / ours->second,
               static_cast<size_t>(Tessera::shaders::benchCombinerPSSPIRVSize));
    }
    return 0;
}
