// Recompiled guest functions against the same C compiled for the host at -O2, and the speed of
// recompiling the whole block (MIPS instructions per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "guest_block.hpp"
#include "native_functions.hpp"

namespace {

using namespace N64Zirera;
using namespace N64Zirera::testing;

zirera_context guest_ctx;

uint32_t guest_call(zirera_func_t* f, uint32_t a0, uint32_t a1) {
    guest_ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a0)));
    guest_ctx.r5 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a1)));
    guest_ctx.r29 = static_cast<uint64_t>(int64_t{-0x7F800000});
    f(block->rdram, &guest_ctx);
    return static_cast<uint32_t>(guest_ctx.r2);
}

struct Workload {
    const char* name;
    uint32_t (*native)(uint32_t);
    uint32_t a0;
};

const Workload kWorkloads[] = {
    {"fib", [](uint32_t n) { return uint32_t(native::fib(int(n))); }, 20},
    {"sum_loop", [](uint32_t n) { return uint32_t(native::sum_loop(int(n))); }, 5000},
    {"pick", [](uint32_t k) {
         uint32_t s = 0;
         for (int i = 0; i < 64; ++i) s += uint32_t(native::pick(int((k + i) % 10), i));
         return s;
     }, 3},
};

uint32_t run_guest(const Workload& w) {
    zirera_func_t* f = block->by_name.at(w.name);
    if (std::string(w.name) != "pick") return guest_call(f, w.a0, 0);
    uint32_t s = 0;
    for (int i = 0; i < 64; ++i) s += guest_call(f, (w.a0 + i) % 10, i);
    return s;
}

void BM_Native(benchmark::State& state) {
    const Workload& w = kWorkloads[state.range(0)];
    state.SetLabel(w.name);
    for (auto _ : state) benchmark::DoNotOptimize(w.native(w.a0));
}
void BM_Recompiled(benchmark::State& state) {
    const Workload& w = kWorkloads[state.range(0)];
    state.SetLabel(w.name);
    for (auto _ : state) benchmark::DoNotOptimize(run_guest(w));
}

size_t instruction_count() {
    size_t n = 0;
    for (const Function& f : block->context.functions) n += f.words.size();
    return n;
}

void recompile_block() {
    LiveGeneratorInputs inputs;
    inputs.get_function = &lookup_function;
    inputs.local_section_addresses = block->section_addresses.data();
    inputs.reference_section_addresses = block->section_addresses.data();
    inputs.switch_error = [](const char*, uint32_t, uint32_t) { std::abort(); };
    LiveGenerator generator(block->context.functions.size(), inputs);
    for (size_t i = 0; i < block->context.functions.size(); ++i) {
        std::ostringstream text;
        recompile_function_live(generator, block->context, i, text, nullptr, true);
    }
    LiveGeneratorOutput output = generator.finish();
    benchmark::DoNotOptimize(output.code_size);
}

void BM_Recompile(benchmark::State& state) {
    for (auto _ : state) recompile_block();
    state.SetItemsProcessed(int64_t(state.iterations() * instruction_count()));
}

template <typename F>
double seconds_per_call(F f, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

}  // namespace

BENCHMARK(BM_Native)->DenseRange(0, 2);
BENCHMARK(BM_Recompiled)->DenseRange(0, 2);
BENCHMARK(BM_Recompile);

int main(int argc, char** argv) {
    block = new GuestBlock;
    build_block(*block);
    if (!block->failure.empty()) {
        std::fprintf(stderr, "%s\n", block->failure.c_str());
        return 1;
    }
    guest_ctx.f_odd = zirera::odd_float_pointer(&guest_ctx, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Ratios against the host build (1.0 = as fast as native -O2 code).
    for (const Workload& w : kWorkloads) {
        const double native_time = seconds_per_call([&] { benchmark::DoNotOptimize(w.native(w.a0)); }, 2000);
        const double guest_time = seconds_per_call([&] { benchmark::DoNotOptimize(run_guest(w)); }, 2000);
        std::printf("%-10s recompiled / native time: %.2f\n", w.name, guest_time / native_time);
    }
    const double t = seconds_per_call(recompile_block, 50);
    std::printf("recompilation: %.0f MIPS instructions per second (%zu per block)\n", double(instruction_count()) / t,
                instruction_count());
    benchmark::Shutdown();
    delete block;
    return 0;
}
