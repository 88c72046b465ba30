// One audio frame of 24 voices with reverb through aspMain, against the scalar model as baseline;
// the counter realtime is seconds of audio produced per second of CPU.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "asp_fixture.hpp"
#include "reference/reference_model.hpp"
#include "rsp/rsp.hpp"

using namespace asp_fixture;

namespace {

constexpr uint32_t voices = 24;
constexpr uint32_t frames_per_task = FrameLayout::mix_bytes / 2;  // stereo frames per audio frame
constexpr double game_rate = 32000.0;                              // the higher of the game's rates

RspUcodeFunc* choose(const OSTask*) { return aspMain; }

struct Workload {
    Guest guest;
    std::vector<CommandList> lists;
    Workload() {
        write_ucode_data(guest);
        write_voice_data(guest, voices, 5);
        // Later frames continue every voice's state; the first one starts them.
        for (uint32_t task = 0; task < 8; ++task) lists.push_back(build_frame(voices, task == 0 ? 0 : 1 + task, 5, false));
    }
};

void report(benchmark::State& state) {
    const double seconds_of_audio = double(state.iterations()) * frames_per_task / game_rate;
    state.counters["realtime"] = benchmark::Counter(seconds_of_audio, benchmark::Counter::kIsRate);
}

void BM_aspMain(benchmark::State& state) {
    Workload work;
    zirera::rsp::set_callbacks({choose});
    uint32_t task = 0;
    for (auto _ : state) {
        const CommandList& list = work.lists[task == 0 ? 0 : 1 + task % 7];
        list.write(work.guest);
        write_task(work.guest, list.bytes());
        if (!zirera::rsp::run_task(work.guest.rdram(), reinterpret_cast<const OSTask*>(work.guest.rdram() + task_address)))
            state.SkipWithError("task failed");
        ++task;
    }
    report(state);
}
BENCHMARK(BM_aspMain)->Unit(benchmark::kMicrosecond);

// Baseline: the sample-by-sample model of the same commands over a plain DMEM copy.
void BM_scalar_model(benchmark::State& state) {
    Workload work;
    reference::Dmem model_dmem{};
    uint32_t task = 0;
    for (auto _ : state) {
        const CommandList& list = work.lists[task == 0 ? 0 : 1 + task % 7];
        list.write(work.guest);
        write_task(work.guest, list.bytes());
        for (uint32_t i = 0; i < 64; ++i) model_dmem.bytes[0xFC0 + i] = work.guest.byte(task_address + i);
        for (uint32_t j = 0; j < 0xF80; ++j) model_dmem.bytes[j] = work.guest.byte(ucode_data_address + j);
        if (reference::run_task(model_dmem, work.guest.rdram()) != 1) state.SkipWithError("task failed");
        ++task;
    }
    report(state);
}
BENCHMARK(BM_scalar_model)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
