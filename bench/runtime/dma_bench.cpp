// Cartridge DMA of 1 MiB into guest memory against a plain memcpy of the same size.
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

constexpr uint32_t copy_size = 1u << 20;
constexpr uint32_t destination = 0x80400000;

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

void dma_copy(benchmark::State& state, uint32_t guest_misalignment) {
    uint8_t* rdram = guest_memory();
    for (auto _ : state) {
        do_dma(rdram, 0x80001000, destination + guest_misalignment, 0x10000000 + 0x1000, copy_size, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{copy_size} * state.iterations());
}

void BM_DmaCopy(benchmark::State& state) {
    dma_copy(state, 0);
}

void BM_DmaCopyUnaligned(benchmark::State& state) {
    dma_copy(state, 1);
}

void BM_Memcpy(benchmark::State& state) {
    uint8_t* rdram = guest_memory();
    const uint8_t* rom = zirera::get_rom().data();
    for (auto _ : state) {
        std::memcpy(rdram + (destination - 0x80000000u), rom + 0x1000, copy_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{copy_size} * state.iterations());
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_DmaCopy);
BENCHMARK(BM_DmaCopyUnaligned);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto baseline = reporter.times.find("BM_Memcpy");
    if (baseline != reporter.times.end() && baseline->second > 0) {
        for (const char* name : {"BM_DmaCopy", "BM_DmaCopyUnaligned"}) {
            auto found = reporter.times.find(name);
            if (found != reporter.times.end()) {
                std::printf("%s / memcpy of 1 MiB: %.2fx the time\n", name, found->second / baseline->second);
            }
        }
    }
    return 0;
}
