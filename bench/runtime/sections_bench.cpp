// The patchability check and the function-entry lookup over every function of a table of 1k,
// 4k and 16k functions: with the index built once per table, the cost per function stays flat.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zirera/sections.hpp"

namespace {

constexpr std::size_t funcs_per_section = 256;

// A table of `count` functions at made-up host addresses 32 bytes apart (never called),
// listed in the sections in reverse address order.
struct Table {
    std::vector<zirera::FuncEntry> funcs;
    std::vector<zirera::SectionTableEntry> sections;

    explicit Table(std::size_t count) : funcs(count) {
        for (std::size_t i = 0; i < count; i++) {
            const uintptr_t host = 0x100000 + 32 * (count - i);
            funcs[i] = {reinterpret_cast<zirera_func_t*>(host), static_cast<uint32_t>(4 * (i % funcs_per_section) * 16), 64};
        }
        for (std::size_t s = 0; s * funcs_per_section < count; s++) {
            sections.push_back({static_cast<uint32_t>(0x100000 + s * 0x10000), static_cast<uint32_t>(0x80100000 + s * 0x10000),
                                0x10000, funcs.data() + s * funcs_per_section, funcs_per_section, nullptr, 0,
                                static_cast<uint32_t>(s)});
        }
        zirera::register_overlays({sections.data(), sections.size(), sections.size()}, {nullptr, 0});
    }
};

void BM_PatchableEveryFunction(benchmark::State& state) {
    Table table(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t patchable = 0;
        for (const zirera::FuncEntry& f : table.funcs) patchable += zirera::host_function_patchable(f.func, 16);
        benchmark::DoNotOptimize(patchable);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EntryOfEveryFunction(benchmark::State& state) {
    Table table(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t found = 0;
        zirera::FuncEntry entry;
        for (std::size_t s = 0; s < table.sections.size(); s++)
            for (std::size_t f = 0; f < funcs_per_section; f++)
                found += zirera::get_func_entry(static_cast<uint16_t>(s), table.funcs[s * funcs_per_section + f].offset, entry);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PatchableEveryFunction)->Arg(1024)->Arg(4096)->Arg(16384);
BENCHMARK(BM_EntryOfEveryFunction)->Arg(1024)->Arg(4096)->Arg(16384);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Goal: checking every function of a 16x larger table takes at most 2x the time per
    // function (linear growth of the whole pass, a logarithmic search allowed).
    bool met = true;
    for (const char* name : {"BM_PatchableEveryFunction", "BM_EntryOfEveryFunction"}) {
        auto small = reporter.times.find(std::string(name) + "/1024");
        if (small == reporter.times.end() || small->second <= 0) continue;
        for (int count : {4096, 16384}) {
            auto large = reporter.times.find(std::string(name) + "/" + std::to_string(count));
            if (large == reporter.times.end()) continue;
            const double per_function = (large->second / count) / (small->second / 1024);
            met = met && per_function <= 2.0;
            std::printf("%s: time per function at %d / at 1024 functions: %.2fx\n", name, count, per_function);
        }
    }
    std::printf("goal (patchability checks and entry lookups grow linearly with the table): %s\n", met ? "met" : "not met");
    return 0;
}
