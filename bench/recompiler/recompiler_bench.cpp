// Every function of the live generator's differential tests, recompiled, against the same code
// compiled for the host at -O2 (the doubleword assembly against its host model), and the speed
// of recompiling the whole block (MIPS instructions per second). Each function is timed two ways:
// called in a loop by a driver function of the same block (as mod code calls its own functions),
// against the host driver calling the host build; and entered from the host once per call.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "doubleword_models.hpp"
#include "drivers.hpp"
#include "guest_block.hpp"
#include "native_functions.hpp"

namespace {

using namespace N64Zirera;
using namespace N64Zirera::testing;

zirera_context guest_ctx;
std::map<std::string, zirera_func_t*>* guest_functions = nullptr;

uint64_t sign_extended(uint32_t word) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word))); }

// Calls a guest function with up to four word arguments and two float argument slots.
zirera_context& guest(zirera_func_t* f, std::array<uint32_t, 4> args, uint64_t f12 = 0, uint64_t f14 = 0) {
    for (int i = 0; i < 4; ++i) (&guest_ctx.r4)[i] = sign_extended(args[i]);
    guest_ctx.f12.u64 = f12;
    guest_ctx.f14.u64 = f14;
    guest_ctx.r29 = static_cast<uint64_t>(int64_t{-0x7F800000});
    f(block->rdram, &guest_ctx);
    return guest_ctx;
}
zirera_func_t* fn_d_unaligned = nullptr;
zirera_func_t* fn_double_ops = nullptr;
zirera_func_t* fn_double_to_float = nullptr;
zirera_func_t* fn_double_truncate = nullptr;
zirera_func_t* fn_fib = nullptr;
zirera_func_t* fn_int_mix = nullptr;
zirera_func_t* fn_int_to_double = nullptr;
zirera_func_t* fn_pick = nullptr;
zirera_func_t* fn_sum_loop = nullptr;
zirera_func_t* fn_wide_add = nullptr;

uint64_t pair(const zirera_context& c) { return (c.r2 << 32) | (c.r3 & 0xFFFFFFFFu); }

const int32_t kInts[] = {1, -1, 7, -13, 100, 0x12345678, -0x2468ACE, 65535};
const uint64_t kWides[] = {1, ~uint64_t{0}, 0x8000000000000000ull, 0x123456789ABCDEF0ull, 0xFFFFFFFF00000000ull, 63};
const float kFloats[] = {1.5f, -2.25f, 3.0f, 1e10f, -7.75f, 1e-3f};
uint64_t fs(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t ds(double d) { return std::bit_cast<uint64_t>(d); }

// One workload: the same inputs through the host build and through the recompiled code.
struct Workload {
    const char* name;
    bool loop;  // a function whose time is spent in a loop
    std::function<uint64_t()> native;
    std::function<uint64_t()> recompiled;
};

template <typename F>
uint64_t over_ints(F f) {
    uint64_t s = 0;
    for (int32_t a : kInts)
        for (int32_t b : kInts) s += f(a, b);
    return s;
}
template <typename F>
uint64_t over_wides(F f) {
    uint64_t s = 0;
    for (uint64_t a : kWides)
        for (uint64_t b : kWides) s += f(a, b);
    return s;
}
template <typename F>
uint64_t over_floats(F f) {
    uint64_t s = 0;
    for (float a : kFloats)
        for (float b : kFloats) s += f(a, b);
    return s;
}
std::array<uint32_t, 4> wide_args(uint64_t a, uint64_t b) { return {uint32_t(a >> 32), uint32_t(a), uint32_t(b >> 32), uint32_t(b)}; }

std::vector<Workload> workloads() {
    std::vector<Workload> w;
    auto ints = [&](const char* name, auto native, bool loop = false) {
        zirera_func_t* fname = guest_functions->at(name);
        w.push_back({name, loop, [=] { return over_ints([&](int32_t a, int32_t b) { return uint64_t(uint32_t(native(a, b))); }); },
                     [=] { return over_ints([&](int32_t a, int32_t b) { return guest(fname, {uint32_t(a), uint32_t(b), 0, 0}).r2 & 0xFFFFFFFFu; }); }});
    };
    w.push_back({"int_mix", false, [] { return over_ints([](int32_t a, int32_t b) { return uint64_t(uint32_t(native::int_mix(a, b, 3))); }); },
                 [] { return over_ints([](int32_t a, int32_t b) { return guest(fn_int_mix, {uint32_t(a), uint32_t(b), 3, 0}).r2 & 0xFFFFFFFFu; }); }});
    ints("shifts", [](int32_t a, int32_t b) { return native::shifts(a, b); });
    ints("wide_mul_high", [](int32_t a, int32_t b) { return native::wide_mul_high(uint32_t(a), uint32_t(b)); });
    ints("wide_mul_high_signed", [](int32_t a, int32_t b) { return native::wide_mul_high_signed(a, b); });
    w.push_back({"wide_add", false, [] { return over_wides([](uint64_t a, uint64_t b) { return uint64_t(native::wide_add((long long)a, (long long)b)); }); },
                 [] { return over_wides([](uint64_t a, uint64_t b) { return pair(guest(fn_wide_add, wide_args(a, b))); }); }});
    ints("pick", [](int32_t a, int32_t b) { return native::pick(int(uint32_t(a) % 10), b); });
    w.back().recompiled = [] {
        return over_ints([](int32_t a, int32_t b) { return guest(fn_pick, {uint32_t(a) % 10, uint32_t(b), 0, 0}).r2 & 0xFFFFFFFFu; });
    };
    w.push_back({"fib", false, [] { return uint64_t(uint32_t(native::fib(18))); }, [] { return guest(fn_fib, {18, 0, 0, 0}).r2 & 0xFFFFFFFFu; }});
    ints("call_through_pointer", [](int32_t a, int32_t b) { return native::call_through_pointer(a, b); });
    w.push_back({"sum_loop", true, [] { return uint64_t(uint32_t(native::sum_loop(2000))); }, [] { return guest(fn_sum_loop, {2000, 0, 0, 0}).r2 & 0xFFFFFFFFu; }});
    auto floats = [&](const char* name, auto native, auto result) {
        zirera_func_t* fname = guest_functions->at(name);
        w.push_back({name, false, [=] { return over_floats([&](float a, float b) { return uint64_t(uint32_t(native(a, b))); }); },
                     [=] { return over_floats([&](float a, float b) { return uint64_t(result(guest(fname, {}, fs(a), fs(b)))); }); }});
    };
    floats("float_ops", [](float a, float b) { return std::bit_cast<uint32_t>(native::float_ops(a, b)); },
           [](const zirera_context& c) { return std::bit_cast<uint32_t>(c.f0.fl); });
    w.push_back({"double_ops", false,
                 [] { return over_floats([](float a, float b) { return std::bit_cast<uint64_t>(native::double_ops(a, b)); }); },
                 [] { return over_floats([](float a, float b) { return guest(fn_double_ops, {}, ds(a), ds(b)).f0.u64; }); }});
    floats("float_compare", [](float a, float b) { return native::float_compare(a, b); },
           [](const zirera_context& c) { return c.r2 & 0xFFFFFFFFu; });
    floats("float_truncate", [](float a, float) { return native::float_truncate(a); }, [](const zirera_context& c) { return c.r2 & 0xFFFFFFFFu; });
    w.push_back({"double_truncate", false,
                 [] { return over_floats([](float a, float) { return uint64_t(uint32_t(native::double_truncate(a))); }); },
                 [] { return over_floats([](float a, float) { return guest(fn_double_truncate, {}, ds(a)).r2 & 0xFFFFFFFFu; }); }});
    ints("int_to_double", [](int32_t a, int32_t) { return std::bit_cast<uint64_t>(native::int_to_double(a)); });
    w.back().native = [] {
        return over_ints([](int32_t a, int32_t) { return std::bit_cast<uint64_t>(native::int_to_double(a)); });
    };
    w.back().recompiled = [] {
        return over_ints([](int32_t a, int32_t) { return guest(fn_int_to_double, {uint32_t(a), 0, 0, 0}).f0.u64; });
    };
    w.push_back({"double_to_float", false,
                 [] { return over_floats([](float a, float) { return uint64_t(std::bit_cast<uint32_t>(native::double_to_float(a * 1.1))); }); },
                 [] { return over_floats([](float a, float) { return uint64_t(std::bit_cast<uint32_t>(guest(fn_double_to_float, {}, ds(a * 1.1)).f0.fl)); }); }});
    for (const char* name : {"divide_rounded", "divide_rounded_double_low"}) {
        const bool dbl = std::string(name) == "divide_rounded_double_low";
        zirera_func_t* fname = guest_functions->at(name);
        w.push_back({name, false,
                     [=] {
                         uint64_t s = 0;
                         for (int mode = 0; mode < 4; ++mode)
                             for (int num : {1, -2, 10}) s += uint32_t(dbl ? native::divide_rounded_double_low(mode, num, 3) : native::divide_rounded(mode, num, 3));
                         return s;
                     },
                     [=] {
                         uint64_t s = 0;
                         for (int mode = 0; mode < 4; ++mode)
                             for (int num : {1, -2, 10}) s += guest(fname, {uint32_t(mode), uint32_t(num), 3, 0}).r2 & 0xFFFFFFFFu;
                         return s;
                     }});
    }
    auto offsets = [&](const char* name, auto native, bool loop = false) {
        zirera_func_t* fname = guest_functions->at(name);
        w.push_back({name, loop,
                     [=] {
                         uint64_t s = 0;
                         for (int offset = 0; offset < 12; ++offset) s += uint32_t(native(offset));
                         return s;
                     },
                     [=] {
                         uint64_t s = 0;
                         for (int offset = 0; offset < 12; ++offset) s += guest(fname, {uint32_t(offset), uint32_t(-300 + offset), 0, 0}).r2 & 0xFFFFFFFFu;
                         return s;
                     }});
    };
    offsets("load_unaligned", [](int offset) { return native::load_unaligned(offset); });
    offsets("store_unaligned", [](int offset) { return native::store_unaligned(offset, -300 + offset); }, true);
    offsets("bytes_and_halves", [](int offset) { return native::bytes_and_halves(offset, -300 + offset); });
    auto wides = [&](const char* name, uint64_t (*model)(uint64_t, uint64_t)) {
        zirera_func_t* fname = guest_functions->at(name);
        w.push_back({name, false, [=] { return over_wides(model); },
                     [=] { return over_wides([&](uint64_t a, uint64_t b) { return pair(guest(fname, wide_args(a, b))); }); }});
    };
    wides("d_arith", d_arith);
    wides("d_shift_variable", d_shift_variable);
    wides("d_multiply", d_multiply);
    wides("d_divide", d_divide);
    w.push_back({"d_unaligned", false,
                 [] {
                     std::array<uint8_t, 32>& model = native::d_unaligned_scratch();
                     uint64_t s = 0;
                     for (uint32_t from = 0; from < 9; ++from) s += d_unaligned(model, from, from % 13);
                     return s;
                 },
                 [] {
                     uint64_t s = 0;
                     for (uint32_t from = 0; from < 9; ++from) s += pair(guest(fn_d_unaligned, {from, 0, from % 13, 0}));
                     return s;
                 }});
    return w;
}

const std::vector<Workload>& all_workloads() {
    static const std::vector<Workload> w = workloads();
    return w;
}

// Calls made by one driver run.
constexpr int kDriverSteps = 64;

// The same functions called by their drivers: the host driver against the recompiled one.
std::vector<Workload> driver_workloads() {
    std::vector<Workload> w;
    auto add = [&](const char* name, unsigned (*native_driver)(int)) {
        zirera_func_t* guest_driver = guest_functions->at(std::string("drive_") + name);
        // Which functions are loops is read from the host-entry workload of the same name.
        w.push_back({name, false, [=] { return uint64_t(native_driver(kDriverSteps)); },
                     [=] { return guest(guest_driver, {uint32_t(kDriverSteps), 0, 0, 0}).r2 & 0xFFFFFFFFu; }});
    };
#define BRELK_ADD_DRIVER(name) add(#name, &native::drive_##name);
    BRELK_DRIVEN_FUNCTIONS(BRELK_ADD_DRIVER)
#undef BRELK_ADD_DRIVER
    return w;
}

const std::vector<Workload>& all_driver_workloads() {
    static const std::vector<Workload> w = driver_workloads();
    return w;
}

void BM_Native(benchmark::State& state) {
    const Workload& w = all_workloads()[state.range(0)];
    state.SetLabel(w.name);
    for (auto _ : state) benchmark::DoNotOptimize(w.native());
}
void BM_Recompiled(benchmark::State& state) {
    const Workload& w = all_workloads()[state.range(0)];
    state.SetLabel(w.name);
    for (auto _ : state) benchmark::DoNotOptimize(w.recompiled());
}
// A driver pair, the host driver and the recompiled one, timed in turn for a short stretch each
// (about 100 us), over and over for a second; each side's fastest stretch stands for it. On a
// shared machine a neighbour's load slows the benchmark by up to 2x for seconds at a time, so two
// sides timed one after the other can meet different loads; taken in turn, both meet the same,
// and the least disturbed stretch is the closest to the code's own cost.
struct PairTimes {
    double native_ns = 0;      // per driver run
    double recompiled_ns = 0;
};
PairTimes time_in_turn(const Workload& w) {
    using clock = std::chrono::steady_clock;
    auto stretch = [](const std::function<uint64_t()>& f, int runs) {
        const auto start = clock::now();
        for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(f());
        return std::chrono::duration<double, std::nano>(clock::now() - start).count() / runs;
    };
    // (each side run once first, so that the stretch is sized on warm code)
    stretch(w.native, 1);
    stretch(w.recompiled, 1);
    int runs = 1;
    while (runs < (1 << 20) && std::max(stretch(w.native, runs), stretch(w.recompiled, runs)) * runs < 1e5) runs *= 2;
    PairTimes best{1e300, 1e300};
    const auto end = clock::now() + std::chrono::seconds(1);
    while (clock::now() < end) {
        best.native_ns = std::min(best.native_ns, stretch(w.native, runs));
        best.recompiled_ns = std::min(best.recompiled_ns, stretch(w.recompiled, runs));
    }
    return best;
}

size_t instruction_count() {
    size_t n = 0;
    for (const Function& f : block->context.functions) n += f.words.size();
    return n;
}

// (No item rate is set: the statistics of repetitions would take the slowest rate as the "min"
// row; the rate is printed at the end, from the fastest repetition.)
void BM_Recompile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(recompile_again(*block));
}

}  // namespace

int main(int argc, char** argv) {
    block = new GuestBlock;
    // The runtime gives the generator its function map counter; so does the benchmark (the map
    // never changes here).
    static const uint32_t function_map_generation = 1;
    build_block(*block, &function_map_generation);
    if (!block->failure.empty()) {
        std::fprintf(stderr, "%s\n", block->failure.c_str());
        return 1;
    }
    guest_functions = &block->by_name;
    fn_d_unaligned = block->by_name.at("d_unaligned");
    fn_double_ops = block->by_name.at("double_ops");
    fn_double_to_float = block->by_name.at("double_to_float");
    fn_double_truncate = block->by_name.at("double_truncate");
    fn_fib = block->by_name.at("fib");
    fn_int_mix = block->by_name.at("int_mix");
    fn_int_to_double = block->by_name.at("int_to_double");
    fn_pick = block->by_name.at("pick");
    fn_sum_loop = block->by_name.at("sum_loop");
    fn_wide_add = block->by_name.at("wide_add");

    guest_ctx.f_odd = zirera::odd_float_pointer(&guest_ctx, false);
    const auto& w = all_workloads();
    const auto& d = all_driver_workloads();
    for (const auto* set : {&w, &d}) {
        for (const Workload& workload : *set) {
            if (workload.native() != workload.recompiled()) {
                std::fprintf(stderr, "%s%s: the recompiled result differs from the host build\n", workload.name,
                             set == &d ? " (driver)" : "");
                return 1;
            }
        }
    }
    // The recompilation is timed first, as it runs when mods load: a core that has run the
    // timing pairs below for a minute can run a third slower on a host that lowers its clock
    // under sustained load, which would time the clock rather than the recompiler. It is
    // repeated in many short repetitions and its fastest one taken, for the same reason the
    // driver pairs are timed in turn: a neighbour's load on a shared machine comes and goes by
    // the second.
    benchmark::RegisterBenchmark("BM_Recompile", BM_Recompile)
        ->MinTime(0.01)
        ->Repetitions(100)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    // Each host build runs right before the recompiled code it is held against, so that a ratio
    // compares times taken under the same load.
    for (int i = 0; i < int(w.size()); ++i) {
        benchmark::RegisterBenchmark("BM_Native", BM_Native)->Arg(i);
        benchmark::RegisterBenchmark("BM_Recompiled", BM_Recompiled)->Arg(i);
    }
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Goals: every function within 2x of the host build (loops within 1.5x), and recompilation
    // at 5 million MIPS instructions per second or more.
    // Host entries are timed by the benchmark thread's CPU time, which other load disturbs least;
    // the driver pairs in turn, by their fastest stretches.
    auto ratio_of = [&](const char* native_name, const char* guest_name, size_t i) {
        auto native_time = reporter.cpu_times.find(std::string(native_name) + "/" + std::to_string(i));
        auto guest_time = reporter.cpu_times.find(std::string(guest_name) + "/" + std::to_string(i));
        if (native_time == reporter.cpu_times.end() || guest_time == reporter.cpu_times.end() || native_time->second <= 0)
            return -1.0;
        return guest_time->second / native_time->second;
    };
    // The goal is judged on the in-block figure: mod code calls its functions from its own code
    // far more often than the host enters them, and a host entry also pays for filling the
    // register record and reading the results back, which no native call does. The host-entry
    // figure stands beside it.
    bool met = true, measured = false;
    std::printf("%-26s %24s %22s\n", "recompiled / native", "called in the block", "entered from the host");
    for (size_t i = 0; i < w.size(); ++i) {
        size_t k = 0;
        while (k < d.size() && std::string(d[k].name) != w[i].name) ++k;
        const double entered = ratio_of("BM_Native", "BM_Recompiled", i);
        double in_block = -1.0;
        if (k < d.size()) {
            const PairTimes times = time_in_turn(d[k]);
            if (times.native_ns > 0) in_block = times.recompiled_ns / times.native_ns;
        }
        if (in_block < 0 && entered < 0) continue;
        if (in_block >= 0) {
            measured = true;
            met = met && in_block <= (w[i].loop ? 1.5 : 2.0);
        }
        char block_text[32] = "-", entered_text[32] = "-";
        if (in_block >= 0) std::snprintf(block_text, sizeof block_text, "%.2f", in_block);
        if (entered >= 0) std::snprintf(entered_text, sizeof entered_text, "%.2f", entered);
        std::printf("%-26s %24s %22s%s\n", w[i].name, block_text, entered_text, w[i].loop ? " (loop)" : "");
    }
    if (measured)
        std::printf("goal (every function within 2x of native, loops within 1.5x, judged on the in-block calls): %s\n",
                    met ? "met" : "not met");
    // Recompilation runs on the benchmark's thread: its CPU time is the work done, while wall
    // time also counts whatever else the machine runs. The goal is judged on the CPU time.
    auto recompile_wall = reporter.times.find("BM_Recompile");
    auto recompile_cpu = reporter.cpu_times.find("BM_Recompile");
    if (recompile_wall != reporter.times.end() && recompile_cpu != reporter.cpu_times.end() && recompile_wall->second > 0 &&
        recompile_cpu->second > 0) {
        // Times are in the benchmark's unit (ns).
        const double per_wall_second = double(instruction_count()) / (recompile_wall->second * 1e-9);
        const double per_cpu_second = double(instruction_count()) / (recompile_cpu->second * 1e-9);
        std::printf("recompilation: %.0f MIPS instructions per second of the thread's CPU time, %.0f per second of wall time (%zu per block)\n",
                    per_cpu_second, per_wall_second, instruction_count());
        std::printf("goal (recompilation at 5 M MIPS instructions per second, judged on CPU time): %s\n",
                    per_cpu_second >= 5e6 ? "met" : "not met");
    }
    delete block;
    return 0;
}
