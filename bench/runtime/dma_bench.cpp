// Cartridge DMA into guest memory against a plain memcpy of the same size, from 4 KiB to 1 MiB,
// with each vector form of the byte swap, to an aligned and to an unaligned guest address.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.hpp"
#include "vesper/messages.hpp"
#include "zirera/pi.hpp"
#include "zirera/rom.hpp"
#include "zirera/save.hpp"

// The OS emulation is not part of this benchmark: completion messages go nowhere.
void vesper::enqueue_external_message(uint32_t, uint32_t, bool, int) {}

// Only ROM transfers are measured. Weak, so the real save memory takes their place when the
// library carries it.
[[gnu::weak]] bool zirera::sram_allowed() {
    return false;
}
[[gnu::weak]] void zirera::save_read(uint8_t*, uint32_t, uint32_t) {}
[[gnu::weak]] void zirera::save_write(const uint8_t*, uint32_t, uint32_t) {}

namespace {

constexpr uint32_t destination = 0x80400000;
constexpr uint32_t sizes[] = {4u << 10, 16u << 10, 64u << 10, 256u << 10, 1u << 20};

uint8_t* guest_memory() {
    static uint8_t* window = [] {
        auto* base = static_cast<uint8_t*>(platform::reserve_address_space(std::size_t{4} << 30));
        if (base == nullptr || !platform::protect(base, std::size_t{512} << 20, platform::Protection::ReadWrite)) {
            std::fprintf(stderr, "cannot reserve guest memory\n");
            std::exit(1);
        }
        std::vector<uint8_t> rom(4u << 20);
        std::mt19937 random(1);
        for (auto& byte : rom) byte = static_cast<uint8_t>(random());
        zirera::set_rom_contents(std::move(rom));
        return base;
    }();
    return window;
}

// range(0): the size; range(1): the guest misalignment; range(2): the kernels.
void BM_DmaCopy(benchmark::State& state) {
    uint8_t* rdram = guest_memory();
    const auto size = static_cast<uint32_t>(state.range(0));
    const auto kernels = static_cast<zirera::DmaKernels>(state.range(2));
    if (!zirera::set_dma_kernels(kernels)) {
        state.SkipWithError("kernels not supported here");
        return;
    }
    for (auto _ : state) {
        do_dma(rdram, 0x80001000, destination + static_cast<uint32_t>(state.range(1)), 0x10000000 + 0x1000, size, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{size} * state.iterations());
}

void BM_Memcpy(benchmark::State& state) {
    uint8_t* rdram = guest_memory();
    const auto size = static_cast<uint32_t>(state.range(0));
    const uint8_t* rom = zirera::get_rom().data();
    for (auto _ : state) {
        std::memcpy(rdram + (destination - 0x80000000u), rom + 0x1000, size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{size} * state.iterations());
}

void sizes_of(benchmark::internal::Benchmark* b) {
    for (uint32_t size : sizes) b->Arg(size);
}
void transfers_of(benchmark::internal::Benchmark* b) {
    for (int kernels : {0, 1})
        for (int misalignment : {0, 1})
            for (uint32_t size : sizes) b->Args({size, misalignment, kernels});
}

BENCHMARK(BM_Memcpy)->Apply(sizes_of);
BENCHMARK(BM_DmaCopy)->Apply(transfers_of);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Goal: with the form chosen at start (the best this CPU runs), every transfer of 4 KiB and
    // more within 2x the time of memcpy of the same size.
    const int chosen = zirera::dma_kernels_supported(zirera::DmaKernels::Avx2) ? 1 : 0;
    bool all_met = true;
    for (int kernels : {0, 1})
        for (int misalignment : {0, 1})
            for (uint32_t size : sizes) {
                auto baseline = reporter.times.find("BM_Memcpy/" + std::to_string(size));
                auto found = reporter.times.find("BM_DmaCopy/" + std::to_string(size) + "/" + std::to_string(misalignment) +
                                                 "/" + std::to_string(kernels));
                if (baseline == reporter.times.end() || found == reporter.times.end() || baseline->second <= 0) continue;
                const double ratio = found->second / baseline->second;
                if (kernels == chosen) all_met = all_met && ratio <= 2.0;
                std::printf("DMA %s%s / memcpy of %u KiB: %.2fx the time\n", kernels ? "AVX2" : "SSE2",
                            misalignment ? " unaligned" : "", size >> 10, ratio);
            }
    std::printf("goal (DMA with the %s form within 2x of memcpy from 4 KiB up): %s\n", chosen ? "AVX2" : "SSE2",
                all_met ? "met" : "not met");
    return 0;
}
