// One audio frame of 24 voices with reverb through aspMain with each kernel choice, against the
// scalar model as baseline. Prints the real-time factor: seconds of audio produced per second
// of CPU on one core (the goal is above 200).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asp_fixture.hpp"
#include "bench/ratio_reporter.hpp"
#include "reference/reference_model.hpp"
#include "rsp/rsp.hpp"

using namespace asp_fixture;

namespace {

constexpr uint32_t voices = 24;
constexpr uint32_t frames_per_task = FrameLayout::mix_bytes / 2;  // stereo frames per audio frame
constexpr double game_rate = 32000.0;                              // the higher of the game's rates
constexpr double seconds_per_task = frames_per_task / game_rate;
constexpr uint32_t list_count = 8;
constexpr uint32_t list_spacing = 0x1000;  // each list below the sound data

RspUcodeFunc* choose(const OSTask*) { return aspMain; }

// The game's side of a frame: its command lists are in guest memory before the task runs, one
// per audio frame; the first starts every voice, the later ones continue them.
struct Workload {
    Guest guest;
    std::vector<CommandList> lists;
    Workload() {
        write_ucode_data(guest);
        write_voice_data(guest, voices, 5);
        for (uint32_t task = 0; task < list_count; ++task) {
            lists.push_back(build_frame(voices, task == 0 ? 0 : 1 + task, 5, false));
            lists.back().write(guest, list_address + task * list_spacing);
        }
    }
    // The list of the n-th task: the starting one once, then the continuing ones in turn.
    uint32_t list_of(uint32_t task) const { return task == 0 ? 0 : 1 + (task - 1) % (list_count - 1); }
    void prepare(uint32_t task) {
        const uint32_t list = list_of(task);
        write_task(guest, lists[list].bytes(), list_address + list * list_spacing);
    }
};

void report(benchmark::State& state) {
    const double seconds_of_audio = double(state.iterations()) * seconds_per_task;
    state.counters["realtime"] = benchmark::Counter(seconds_of_audio, benchmark::Counter::kIsRate);
}

void run_asp_main(benchmark::State& state, zirera::rsp::AudioKernels kernels) {
    if (!zirera::rsp::set_audio_kernels(kernels)) {
        state.SkipWithError("the CPU lacks these kernels");
        return;
    }
    Workload work;
    zirera::rsp::set_callbacks({choose});
    uint32_t task = 0;
    for (auto _ : state) {
        work.prepare(task);
        if (!zirera::rsp::run_task(work.guest.rdram(), reinterpret_cast<const OSTask*>(work.guest.rdram() + task_address)))
            state.SkipWithError("task failed");
        ++task;
    }
    report(state);
}

void BM_aspMain_avx2(benchmark::State& state) { run_asp_main(state, zirera::rsp::AudioKernels::Avx2); }
void BM_aspMain_sse2(benchmark::State& state) { run_asp_main(state, zirera::rsp::AudioKernels::Sse2); }
void BM_aspMain_scalar(benchmark::State& state) { run_asp_main(state, zirera::rsp::AudioKernels::Scalar); }
BENCHMARK(BM_aspMain_avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_aspMain_sse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_aspMain_scalar)->Unit(benchmark::kMicrosecond);

// Baseline: the sample-by-sample model of the same commands over a plain DMEM copy.
void BM_scalar_model(benchmark::State& state) {
    Workload work;
    reference::Dmem model_dmem{};
    uint32_t task = 0;
    for (auto _ : state) {
        work.prepare(task);
        for (uint32_t i = 0; i < 64; ++i) model_dmem.bytes[0xFC0 + i] = work.guest.byte(task_address + i);
        for (uint32_t j = 0; j < 0xF80; ++j) model_dmem.bytes[j] = work.guest.byte(ucode_data_address + j);
        if (reference::run_task(model_dmem, work.guest.rdram()) != 1) state.SkipWithError("task failed");
        ++task;
    }
    report(state);
}
BENCHMARK(BM_scalar_model)->Unit(benchmark::kMicrosecond);

// Also keeps each benchmark's real-time counter, which counts CPU time, not wall time: of its
// run, or the median of its repetitions when they are asked for.
class RealTimeFactorReporter : public brelk::bench::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find("realtime");
            if (run.error_occurred || counter == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                factors[name] = counter->second.value;
                medians[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !medians[name]) {
                factors[name] = counter->second.value;
            }
        }
    }
    std::map<std::string, double> factors;
    std::map<std::string, bool> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RealTimeFactorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto model = reporter.factors.find("BM_scalar_model");
    std::printf("Real-time factor, seconds of audio per second of CPU (%u voices with reverb, goal above 200):\n",
                voices);
    for (const char* name : {"BM_aspMain_avx2", "BM_aspMain_sse2", "BM_aspMain_scalar", "BM_scalar_model"}) {
        const auto found = reporter.factors.find(name);
        if (found == reporter.factors.end() || found->second <= 0) continue;
        std::printf("  %-18s %7.1fx real time", name, found->second);
        if (model != reporter.factors.end() && model->second > 0)
            std::printf(", %5.2fx the speed of the scalar model", found->second / model->second);
        std::printf("\n");
    }
    return 0;
}
