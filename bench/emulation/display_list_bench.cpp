// A synthetic F3D frame (2,000 vertices, 3,000 triangles, 300 draw calls, 100 texture loads)
// interpreted and closed, against copying the draw data it records, and as frames per second
// against the game's 30.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/guest_memory.hpp"
#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/gbi_families.hpp"
#include "emulation/gbi_handlers.hpp"
#include "emulation/interpreter.hpp"
#include "platform/memory.hpp"

namespace {

// The regions must not overlap. The list takes 4,136 commands of 8 bytes, so it ends at 0x308140,
// below the matrix; the 2,000 vertices of 16 bytes end at 0x407D00, below the textures.
constexpr uint32_t ListAt = 0x300000, VerticesAt = 0x400000, MatrixAt = 0x380000, ViewportAt = 0x380100, TextureAt = 0x500000;
// The divisions in writeFrame rely on these being exact: 2000 / 16 gives 125 vertex batches and
// 300 / 100 a texture load every 3 draws.
constexpr uint32_t VertexCount = 2000, DrawCalls = 300, TrianglesPerDraw = 10, Loads = 100;

// The window is reserved once, on the first call, and stays mapped until the process ends, so
// addresses derived from it remain valid. Without it nothing can run, hence the abort.
uint8_t* guestMemory() {
    static uint8_t* const window = [] {
        void* reservation = platform::reserve_address_space(Tessera::RDRAMWindowSize);
        if (reservation == nullptr || !platform::protect(reservation, Tessera::RDRAMWindowSize, platform::Protection::ReadWrite)) {
            std::fprintf(stderr, "The guest window could not be reserved.\n");
            std::abort();
        }
        return static_cast<uint8_t*>(reservation);
    }();
    return window;
}

void storeWord(uint32_t address, uint32_t value) { std::memcpy(guestMemory() + address, &value, 4); }
// Words are kept in host order, so on a little-endian host the half at guest offset 0 of a word
// lies at host offset 2. The XOR swaps the two halves; the address must be even.
void storeHalf(uint32_t address, uint16_t value) { std::memcpy(guestMemory() + (address ^ 2), &value, 2); }

// Hands out the same workload on every call, so each run records over the previous one after
// Frame::run has restarted it.
class Queue : public Tessera::WorkloadQueueInterface {
public:
    Tessera::Workload& writeWorkload() override { return workload; }
    Tessera::Workload workload;
};

// The frame: one matrix pair and viewport, then draw calls of ten triangles each, each with its
// own primitive colour, a vertex load whenever the triangles move to the next 16 vertices and a
// texture load every third draw call.
void writeFrame() {
    uint32_t at = ListAt;
    auto put = [&](uint32_t w0, uint32_t w1) {
        storeWord(at, w0);
        storeWord(at + 4, w1);
        at += 8;
    };
    for (uint32_t k = 0; k < 16; k++) storeWord(MatrixAt + 4 * k, (k % 5 == 0) ? 0x00010000 : 0); // identity, s15.16
    for (uint32_t k = 0; k < 8; k++) storeHalf(ViewportAt + 2 * k, uint16_t(k % 4 == 3 ? 0 : 640));
    for (uint32_t v = 0; v < VertexCount; v++) {
        const uint32_t base = VerticesAt + 16 * v;
        // Negative coordinates are stored as two's complement: vertex 0 has x = -50, written as
        // 0xFFCE.
        storeHalf(base + 0, uint16_t(int16_t(v % 100) - 50));
        storeHalf(base + 2, uint16_t(int16_t(v / 100) - 10));
        storeHalf(base + 4, uint16_t(-int16_t(v % 7)));
        storeHalf(base + 8, uint16_t(v * 32));
        storeHalf(base + 10, uint16_t(v * 16));
        storeWord(base + 12, 0xFF8040FF);
    }
    put(0xFF10013F, 0x00100000);       // colour image
    put(0xFE000000, 0x00200000);       // depth image
    put(0xED000000, (1280 << 12) | 960);
    put(0x01030040, MatrixAt);         // projection, load
    put(0x01020040, MatrixAt);         // model-view, load
    put(0x03800010, ViewportAt);
    put(0xB7000000, 0x00000205);       // depth buffer, shade, smooth
    put(0xBB000001, 0x80008000);       // texture on
    put(0xFC121824, 0xFF33FFFF);
    // No batch has this number, so the first draw call always loads its vertices.
    uint32_t batch = ~0u;
    for (uint32_t d = 0; d < DrawCalls; d++) {
        // Spreads the 125 batches evenly over the 300 draws: draws 0 to 2 give 0, draw 3 gives 375
        // / 300 = 1, and draw 299 gives 124, the last batch. Each batch therefore serves two or
        // three draws.
        const uint32_t wanted = d * (VertexCount / 16) / DrawCalls;
        if (wanted != batch) {
            batch = wanted;
            put(0x04F00100, VerticesAt + batch * 16 * 16); // 16 vertices into slots 0-15
        }
        if (d % (DrawCalls / Loads) == 0) {
            // Loads come at d = 0, 3, 6 and so on, and 3 shares no factor with 7, so they cycle
            // through all seven textures before repeating. Each is 0x800 bytes, which is 32 x 32
            // texels of 16 bits.
            put(0xFD100000 | 31, TextureAt + (d % 7) * 0x800);
            put(0xF5100000, 0x07000000);
            put(0xE6000000, 0);
            put(0xF3000000, 0x07000000 | (1023 << 12) | 256);
            put(0xE7000000, 0);
            put(0xF5100000 | (8 << 9), 0);
            put(0xF2000000, (124 << 12) | 124);
        }
        // The largest d, 299 (0x12B), fits in the twelve zero bits, so every draw gets a different
        // colour word.
        put(0xFA000000, 0x10203000 | d);
        for (uint32_t t = 0; t < TrianglesPerDraw; t++) {
            // The offsets 0, 1 and 5 stay distinct modulo 16, so no triangle repeats a vertex, and
            // every index falls in the 16 loaded slots. With t = 9 and d = 8 they are 1, 2 and 6.
            const uint32_t a = (t + d) % 16, b = (t + d + 1) % 16, c = (t + d + 5) % 16;
            // F3D encodes a vertex index times 10; the largest, 15 * 10 = 150, still fits its
            // byte.
            put(0xBF000000, (a * 10 << 16) | (b * 10 << 8) | c * 10);
        }
    }
    // The full sync has to come before the end command, which stops the interpretation of the
    // list.
    put(0xE9000000, 0);
    put(0xB8000000, 0);
}

// Holds the emulation side with pointers between its own members, so it must not be moved or
// copied once built. The list is written in the constructor, which keeps that cost out of the
// measured runs.
struct Frame {
    Frame() : state(guestMemory(), &mi, nullptr) {
        Tessera::RDPCommands::setupGBI(&f3d, true);
        Tessera::F3D::setup(&f3d);
        f3d.family = uint32_t(Tessera::GBIUCode::F3D);
        interpreter.setEmulationState(&state);
        external.interpreter = &interpreter;
        external.workloadQueue = &queue;
        external.emulatorConfig = &emulatorConfig;
        external.enhancementConfig = &enhancementConfig;
        external.userConfig = &userConfig;
        state.setup(external);
        // The microcode is selected directly, as this list is run without loading one.
        interpreter.currentGBI = &f3d;
        writeFrame();
    }
    // Puts the workload, both processors and the draw state back to their start before
    // interpreting, so that every iteration does the same work on the same list. These resets are
    // part of the measured time.
    void run() {
        queue.workload.start(1);
        state.rsp->reset();
        state.rsp->setGBI(&f3d);
        state.rdp->reset();
        state.drawCall = Tessera::DrawCall();
        state.drawAttributeChanges.assign(Tessera::EmulationState::AllDrawAttributes);
        Tessera::F3D::reset(&state);
        interpreter.processDisplayLists(ListAt, reinterpret_cast<Tessera::DisplayListCommand*>(guestMemory() + ListAt));
    }

    uint32_t mi = 0;
    Tessera::UserConfiguration userConfig;
    Tessera::EmulatorConfiguration emulatorConfig;
    Tessera::EnhancementConfiguration enhancementConfig;
    Queue queue;
    Tessera::GBI f3d;
    Tessera::DisplayListInterpreter interpreter;
    Tessera::EmulationState state;
    Tessera::EmulationState::External external;
};

// Built on first use, ahead of the timing loops, and shared by both benchmarks. It is never
// deleted, so no destructor runs at exit.
Frame& frame() {
    static Frame* const instance = new Frame();
    return *instance;
}

void BM_InterpretAndCloseFrame(benchmark::State& bench) {
    Frame& f = frame();
    for (auto _ : bench) {
        f.run();
        benchmark::DoNotOptimize(f.queue.workload.drawCallCount);
    }
    // The counters describe the last run only, which stands for all of them because each
    // interprets the same list.
    const Tessera::Workload& w = f.queue.workload;
    bench.counters["vertices"] = double(w.drawData.vertexCount());
    bench.counters["triangles"] = double(w.drawData.faceIndices.size() / 3);
    bench.counters["draws"] = double(w.drawCallCount);
    bench.counters["loads"] = double(w.loadOperations.size());
}

// The baseline: copying what the frame recorded into lists that already have their storage.
void BM_CopyRecordedDrawData(benchmark::State& bench) {
    Frame& f = frame();
    // The copy benchmark is registered first and can be selected alone, so it has to record a
    // frame itself before there is anything to copy.
    f.run();
    const Tessera::Workload& source = f.queue.workload;
    auto copy = std::make_unique<Tessera::Workload>(source);
    for (auto _ : bench) {
        copy->drawData = source.drawData;
        copy->fbPairs = source.fbPairs;
        copy->loadOperations = source.loadOperations;
        benchmark::DoNotOptimize(copy->drawData.faceIndices.data());
    }
}

BENCHMARK(BM_CopyRecordedDrawData)->Unit(benchmark::kMicrosecond);
// The microsecond unit matters beyond display: main divides 1e6 by this time to get frames per
// second.
BENCHMARK(BM_InterpretAndCloseFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark filter can leave either one out, so the ratio is printed only when there is a
    // value.
    if (const auto ratio = reporter.ratio("BM_InterpretAndCloseFrame", "BM_CopyRecordedDrawData")) {
        std::printf("interpreting and closing the frame / copying its draw data: %.2fx the time\n", *ratio);
    }
    const auto found = reporter.times.find("BM_InterpretAndCloseFrame");
    if (found != reporter.times.end() && found->second > 0) {
        // For example, 500 microseconds give 2,000 frames per second, or 66.7 times the game's 30.
        // The goal needs more than 900 frames per second, so a frame must take less than about
        // 1,111 microseconds. The verdict is only printed and does not change the exit code.
        const double framesPerSecond = 1e6 / found->second;
        const double overGame = framesPerSecond / 30.0;
        std::printf("frames per second: %.0f, %.1fx the game's 30\n", framesPerSecond, overGame);
        std::printf("goal (above 30x the game's frame rate): %s\n", overGame > 30.0 ? "met" : "not met");
    }
    return 0;
}
