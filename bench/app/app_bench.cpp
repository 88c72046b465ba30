// CPU time per frame of the renderer's two frame threads for a busy synthetic frame: 2,000 draw
// calls of 15 vertices each (30,000 vertices), 40 textures and two framebuffer pairs, written as
// an F3DEX2 display list, a combiner per 500 draws. "DisplayListThread" interprets it through the emulation state up to
// the workload's hand-over (draw data uploaded, textures replayed); "WorkloadThread" matches the
// workload with the one before it and draws its game frame (framebuffers found and grown,
// operations, draws recorded) up to the submission; "InBetweenFrame" is one more output frame of
// the same workload. All on the tests' host-memory device, whose command list writes every call
// into a log, so the recording side is an upper bound (its command lists also carry out the
// buffer copies a GPU's copy engine would, on the thread that submits them). The ratios printed
// at the end are each thread's CPU time over a 16.7 ms frame, against the goals: the display-list
// thread under a quarter of the frame, the workload thread under a fifth. Each benchmark is
// repeated and its fastest repetition taken: on a machine shared with other load, the least
// disturbed one is the closest to the code's own cost.
//
// `--game-frame <base>` adds the same two threads on a frame of the game itself, recorded by the
// picture tests of the whole-program run (`<base>.rdram` and `<base>.json`, for example
// build/tests/pictures/frames/title-menu): its guest memory, its list and the game's microcode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "app/emulation_components.hpp"
#include "app/frame_hand_over.hpp"
#include "app/shared_queue_resources.hpp"
#include "app/workload_renderer.hpp"
#include "bench/ratio_reporter.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/gbi.hpp"
#include "emulation/interpreter.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "raster/raster_shader_cache.hpp"
#include "recording_device.hpp"
#include "rsp_reference.hpp"
#include "scene_encoder.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#ifdef BRELK_BENCH_GAME_FRAMES
#include "pictures/recording.hpp"
#endif

namespace {

using namespace Tessera;

constexpr uint32_t DrawCalls = 2000, VerticesPerDraw = 15, Textures = 40, Pairs = 2;
constexpr uint32_t GuestBytes = 8u << 20;
constexpr uint32_t ColorAt[Pairs] = {0x100000, 0x140000}, DepthAt = 0x180000;
constexpr uint32_t ListAt = 0x200000, MatricesAt = 0x300000, ProjectionAt = 0x2F0000, ViewportAt = 0x2F0040;
constexpr uint32_t VerticesAt = 0x400000, TexturesAt = 0x500000, TextAt = 0x600000, DataAt = 0x601000;
constexpr uint32_t MicrocodeBytes = 0x100, TextureBytes = 32 * 32 * 2;
constexpr double FrameSeconds = 0.0167;

// The prefix of each microcode segment that identifies it in the database.
constexpr uint32_t MicrocodePrefix = 0x100;

// A frame to interpret: its guest memory, the list and the microcode's segments.
struct FrameSource {
    std::vector<uint8_t> memory; // host word order; empty: the busy synthetic frame is written
    uint32_t list = ListAt, text = TextAt, data = DataAt;
    GBIUCode family = GBIUCode::F3DEX2;
};

// The ring the emulation fills: slot `writeSlot` of the queue's four.
class Ring : public WorkloadQueueInterface {
public:
    Workload& writeWorkload() override { return workloads[writeSlot]; }
    Workload workloads[WorkloadRingSize];
    uint32_t writeSlot = 0;
};

// The display-list side of the full sync's hand-over: the GPU preparation, then the next frame.
class PreparingHandOver : public FrameHandOverInterface {
public:
    Ring* ring = nullptr;
    void handOver(EmulationState& state, Workload& workload, const FrameSwitches&) override {
        QueueHandOver preparer(nullptr, nullptr);
        preparer.prepareGPU(state, workload);
        workload.gameFrameRate = 20;
        workload.viResolution[0] = 320;
        workload.viResolution[1] = 240;
        workload.workloadId = ++state.lastWorkloadId;
        // The next frame starts in a slot of its own, as the queue's write cursor moves on.
        ring->writeSlot = 3;
        state.beginNextFrame();
    }
};

struct BusyFrame {
    std::vector<uint8_t> rdram;
    uint32_t listAt, textAt, dataAt;
    tessera_test::RecordingDevice device;
    ShaderLibrary library{false, false};
    std::unique_ptr<RenderWorker> stateWorker, workloadWorker, textureWorker, textureCopyWorker;
    std::unique_ptr<RasterShaderCache> cache;
    std::unique_ptr<BufferUploader> drawDataUploader, transformsUploader, matchUploader, tileUploader;
    std::unique_ptr<TextureCache> textureCache;
    ApplicationComponents components;
    PreparingHandOver handOver;
    Ring ring;
    uint32_t miInterrupt = 0;
    std::unique_ptr<EmulationState> state;
    DisplayListInterpreter interpreter;
    GBIDescriptor descriptor{};
    GBISegment textRow{}, dataRow{};
    GBIDatabase database;
    SharedQueueResources shared;
    WorkloadRenderer renderer;
    WorkloadParameters parameters;
    std::atomic<bool> ubershadersOnly{true}, ubershadersVisible{false};

    explicit BusyFrame(const FrameSource& source)
        : rdram(std::max<size_t>(GuestBytes, source.memory.size())), listAt(source.list), textAt(source.text), dataAt(source.data) {
        library.linearSamplers.create(&device, kiln::RenderFilter::LINEAR, false);
        library.nearestSamplers.create(&device, kiln::RenderFilter::NEAREST, false);
        stateWorker = std::make_unique<RenderWorker>(&device, "State", kiln::RenderCommandListType::DIRECT);
        workloadWorker = std::make_unique<RenderWorker>(&device, "Workload", kiln::RenderCommandListType::DIRECT);
        textureWorker = std::make_unique<RenderWorker>(&device, "Texture", kiln::RenderCommandListType::DIRECT);
        textureCopyWorker = std::make_unique<RenderWorker>(&device, "Texture Copy", kiln::RenderCommandListType::COPY);
        textureCache = std::make_unique<TextureCache>(textureWorker.get(), textureCopyWorker.get(), 1, &library);
        cache = std::make_unique<RasterShaderCache>(1, 1);
        cache->setup(&device, kiln::RenderShaderFormat::SPIRV, library, kiln::RenderMultisampling());
        cache->getUber()->waitForPipelineCreation();
        drawDataUploader = std::make_unique<BufferUploader>(&device);
        transformsUploader = std::make_unique<BufferUploader>(&device);
        matchUploader = std::make_unique<BufferUploader>(&device);
        tileUploader = std::make_unique<BufferUploader>(&device);
        if (source.memory.empty()) {
            writeScene();
        } else {
            std::copy(source.memory.begin(), source.memory.end(), rdram.begin());
        }
        // The frame's microcode as the one known build of its family.
        descriptor.family = uint32_t(source.family);
        textRow = {MicrocodePrefix, XXH3_64bits(rdram.data() + (textAt & ~7u), MicrocodePrefix), {&descriptor}, 1};
        dataRow = {MicrocodePrefix, XXH3_64bits(rdram.data() + (dataAt & ~7u), MicrocodePrefix), {&descriptor}, 1};
        database = {{&textRow, 1}, {&dataRow, 1}};
        handOver.ring = &ring;

        state = std::make_unique<EmulationState>(rdram.data(), &miInterrupt, nullptr);
        interpreter.setEmulationState(state.get());
        interpreter.gbiManager.database = &database;
        EmulationState::External ext;
        ext.interpreter = &interpreter;
        ext.device = &device;
        ext.framebufferGraphicsWorker = stateWorker.get();
        ext.shaderLibrary = &library;
        ext.drawDataUploader = drawDataUploader.get();
        ext.transformsUploader = transformsUploader.get();
        ext.workloadQueue = &ring;
        ext.rasterShaderCache = cache.get();
        ext.textureCache = textureCache.get();
        ext.components = &components;
        ext.frameHandOver = &handOver;
        state->setup(ext);
        state->rdp->setGBI();

        WorkloadRenderer::External workloadExt;
        workloadExt.device = &device;
        workloadExt.workloadGraphicsWorker = workloadWorker.get();
        workloadExt.matchUploader = matchUploader.get();
        workloadExt.tileUploader = tileUploader.get();
        workloadExt.sharedResources = &shared;
        workloadExt.rasterShaderCache = cache.get();
        workloadExt.textureCache = textureCache.get();
        workloadExt.shaderLibrary = &library;
        workloadExt.workloads = ring.workloads;
        workloadExt.ubershadersOnly = &ubershadersOnly;
        workloadExt.ubershadersVisible = &ubershadersVisible;
        renderer.setup(workloadExt);
        parameters.resolutionScale[0] = parameters.resolutionScale[1] = 2.0f;
        parameters.targetRate = 60;
    }

    void putHalf(uint32_t address, uint16_t value) { std::memcpy(rdram.data() + (address ^ 2), &value, 2); }

    void writeScene() {
        for (uint32_t k = 0; k < MicrocodeBytes; k++) {
            rdram[(TextAt + k) ^ 3] = uint8_t(k * 29 + 3);
            rdram[(DataAt + k) ^ 3] = uint8_t(k * 13 + 5);
        }

        reference::FixedMatrix projection{};
        const double diagonal[4] = {0.01, 0.01, 0.001, 1.0};
        for (int k = 0; k < 4; k++) projection[k * 5] = reference::toFixed(diagonal[k]);
        reference::writeMatrix(rdram.data(), ProjectionAt, projection);
        const int16_t scale[3] = {640, 480, 511}, translate[3] = {640, 480, 511};
        reference::writeViewport(rdram.data(), ViewportAt, scale, translate);
        for (uint32_t k = 0; k < Textures * TextureBytes; k++) rdram[(TexturesAt + k) ^ 3] = uint8_t(k * 7 + (k >> 9));
        for (uint32_t v = 0; v < DrawCalls * VerticesPerDraw; v++) {
            const int16_t x = int16_t(int32_t(v % 37) * 2 - 36), y = int16_t(int32_t(v % 29) * 2 - 28);
            const reference::Vertex vertex = {x, y, int16_t(v % 50), int16_t((v % 32) << 5), int16_t((v % 31) << 5),
                                              {uint8_t(v), uint8_t(v * 3), uint8_t(v * 5), 255}};
            reference::writeVertex(rdram.data(), VerticesAt + 16 * v, vertex);
        }
        writeMatrices(0);

        const uint32_t a = 15, b = 15, c = 31, d = 1, aa = 7, ab = 7, ac = 7; // texel 0 (d = 1) alone
        const uint32_t L = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
        const uint32_t H = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (d << 9) | (d << 6) | (ab << 3) | d;
        scene::Encoder list(scene::Family::F3DEX2);
        list.depthImage(DepthAt);
        for (uint32_t p = 0; p < Pairs; p++) {
            list.colorImage(0, 2, 320, ColorAt[p]);
            list.rdp(0xED000000, (1280u << 12) | 960u);
            list.otherModeH(20, 2, 3u << 20);
            list.rdp(0xF7000000, 0x00010001);
            list.rdp(0xF6000000 | (1276u << 12) | 956u, 0);
            list.rdp(0xE7000000, 0);
            list.otherModeH(20, 2, 0);
            list.otherModeL(3, 29, 0x00552078);
            list.rdp(0xFC000000 | L, H);
            list.matrix(ProjectionAt, true, true, false);
            list.viewport(ViewportAt);
            list.clearGeometryMode(0xFFFFFFFF);
            list.setGeometryMode(0x1 | 0x4 | 0x200000);
            list.texture(0x8000, 0x8000, 0, true);
            for (uint32_t k = 0; k < DrawCalls / Pairs; k++) {
                const uint32_t draw = p * (DrawCalls / Pairs) + k;
                if (draw % (DrawCalls / Textures) == 0) {
                    const uint32_t texture = draw / (DrawCalls / Textures);
                    list.textureImage(0, 2, 32, TexturesAt + texture * TextureBytes);
                    list.rdp(0xF5100000, 0x07000000);
                    list.rdp(0xE6000000, 0);
                    list.rdp(0xF3000000, 0x07000000 | (1023u << 12) | 256u);
                    list.rdp(0xE7000000, 0);
                    list.rdp(0xF5100000 | (8u << 9), 0);
                    list.rdp(0xF2000000, (124u << 12) | 124u);
                }
                // A combiner of its own for every 500 draws (most objects drawn four times, as
                // repeated objects are): the alpha inputs carry the number, texel 0 the colour.
                const uint32_t variant = draw % 500;
                const uint32_t va = variant & 7, vb = (variant >> 3) & 7, vc = (variant >> 6) & 7;
                const uint32_t vL = (a << 20) | (c << 15) | (va << 12) | (vc << 9) | (a << 5) | c;
                const uint32_t vH = (b << 28) | (b << 24) | (va << 21) | (vc << 18) | (d << 15) | (vb << 12) | (d << 9) | (d << 6) | (vb << 3) | d;
                list.rdp(0xFC000000 | vL, vH);
                list.matrix(MatricesAt + 64 * draw, false, true, false);
                list.vertices(VerticesAt + 16 * VerticesPerDraw * draw, VerticesPerDraw, 0);
                list.triangles({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}, {12, 13, 14}});
            }
        }
        list.rdp(0xE9000000, 0);
        list.end();
        uint32_t address = ListAt;
        for (const scene::Command& command : list.commands) {
            std::memcpy(rdram.data() + address, &command.w0, 4);
            std::memcpy(rdram.data() + address + 4, &command.w1, 4);
            address += 8;
        }
    }

    // Every draw's own model-view, moved a little with the frame.
    void writeMatrices(uint32_t frame) {
        for (uint32_t draw = 0; draw < DrawCalls; draw++) {
            reference::FixedMatrix modelView{};
            for (int k = 0; k < 4; k++) modelView[k * 5] = reference::toFixed(1.0);
            modelView[12] = reference::toFixed(double(int32_t(draw % 40) * 4 - 80) + 0.5 * frame);
            modelView[13] = reference::toFixed(double(int32_t(draw / 40) * 2 - 50));
            reference::writeMatrix(rdram.data(), MatricesAt + 64 * draw, modelView);
        }
    }

    void runDisplayList(uint32_t slot) {
        ring.writeSlot = slot;
        ring.workloads[slot].start(state->workloadCounter);
        state->rsp->reset();
        interpreter.loadUCodeGBI(textAt, dataAt, true);
        interpreter.processDisplayLists(listAt, reinterpret_cast<DisplayListCommand*>(rdram.data() + listAt));
    }

    void drawWorkload(uint32_t slot, float prevWeight, float curWeight, bool begin) {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        if (begin) {
            renderer.beginWorkload(slot, ring.workloads[slot], false);
            renderer.matchFrames(slot, ring.workloads[slot]);
        }
        WorkloadFrame frame;
        frame.parameters = &parameters;
        frame.prevFrameWeight = prevWeight;
        frame.curFrameWeight = curWeight;
        frame.timeStep = 1.0f / 60.0f;
        renderer.processFrame(slot, ring.workloads[slot], frame);
    }
};

BusyFrame& busyFrame() {
    static BusyFrame frame{FrameSource{}};
    return frame;
}

// The display-list thread on one frame, in a workload slot of its own.
void runDisplayListThread(benchmark::State& benchState, BusyFrame& f) {
    for (auto _ : benchState) f.runDisplayList(2);
    const Workload& w = f.ring.workloads[2];
    benchState.counters["draws"] = double(w.drawCallCount);
    benchState.counters["pairs"] = double(w.fbPairCount);
    benchState.counters["vertices"] = double(w.drawData.vertexCount());
}
void BM_DisplayListThread(benchmark::State& benchState) { runDisplayListThread(benchState, busyFrame()); }
// Repetitions of the frame, reported by their fastest one.
void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK(BM_DisplayListThread)->Apply(repeated);

// The workload thread on the frame in slot 1 after the frame in slot 0: each round matches the
// frame against the one before again and draws it.
void runWorkloadThread(benchmark::State& benchState, BusyFrame& f) {
    f.drawWorkload(0, 0.0f, 1.0f, true);
    const uint32_t previous = f.renderer.curFrameMatcher;
    for (auto _ : benchState) {
        f.renderer.curFrameMatcher = previous;
        f.drawWorkload(1, 0.0f, 1.0f / 3.0f, true);
    }
    benchState.counters["matched"] = f.renderer.frameMatchers[f.renderer.curFrameMatcher].matched ? 1.0 : 0.0;
}
void BM_WorkloadThread(benchmark::State& benchState) {
    BusyFrame& f = busyFrame();
    // The frame before it and the frame itself, moved a little.
    f.writeMatrices(0);
    f.runDisplayList(0);
    f.writeMatrices(1);
    f.runDisplayList(1);
    runWorkloadThread(benchState, f);
}
BENCHMARK(BM_WorkloadThread)->Apply(repeated);

void BM_InBetweenFrame(benchmark::State& benchState) {
    BusyFrame& f = busyFrame();
    f.drawWorkload(1, 0.0f, 1.0f / 3.0f, true);
    for (auto _ : benchState) f.drawWorkload(1, 1.0f / 3.0f, 2.0f / 3.0f, false);
}
BENCHMARK(BM_InBetweenFrame)->Apply(repeated);

#ifdef BRELK_BENCH_GAME_FRAMES
// The recorded game frame of `--game-frame <base>`, its two benchmarks registered; false with a
// message when the recording cannot be read.
bool registerGameFrame(const std::string& base) {
    brelk::pictures::FrameRecording recording;
    std::string error;
    if (!brelk::pictures::read_recording(base, recording, error)) {
        std::fprintf(stderr, "bench_app: %s\n", error.c_str());
        return false;
    }
    FrameSource source;
    source.memory = std::move(recording.memory);
    source.list = recording.display_list & 0x3FFFFFF;
    source.text = recording.microcode & 0x3FFFFFF;
    source.data = recording.microcode_data & 0x3FFFFFF;
    source.family = GBIUCode::F3D; // the game's microcode family
    static std::unique_ptr<BusyFrame> game;
    game = std::make_unique<BusyFrame>(source);
    benchmark::RegisterBenchmark("BM_GameFrameDisplayListThread", [](benchmark::State& s) {
        runDisplayListThread(s, *game);
    })->Apply(repeated);
    benchmark::RegisterBenchmark("BM_GameFrameWorkloadThread", [](benchmark::State& s) {
        game->runDisplayList(0);
        game->runDisplayList(1);
        runWorkloadThread(s, *game);
    })->Apply(repeated);
    return true;
}
#endif

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int k = 1; k < argc; k++) {
        if (std::strcmp(argv[k], "--game-frame") != 0) continue;
#ifdef BRELK_BENCH_GAME_FRAMES
        if (k + 1 >= argc || !registerGameFrame(argv[k + 1])) return 1;
        k++;
#else
        std::fprintf(stderr, "bench_app: --game-frame needs the picture tests' library in the build\n");
        return 1;
#endif
    }
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU time per frame over a %.1f ms frame:\n", FrameSeconds * 1000.0);
    struct Goal {
        const char* name;
        double below; // 0: none
    };
    for (const Goal& goal : {Goal{"BM_DisplayListThread", 0.25}, Goal{"BM_WorkloadThread", 0.2}, Goal{"BM_InBetweenFrame", 0.0},
                             Goal{"BM_GameFrameDisplayListThread", 0.0}, Goal{"BM_GameFrameWorkloadThread", 0.0}}) {
        auto found = reporter.cpu_times.find(goal.name);
        if (found == reporter.cpu_times.end()) continue;
        // The reporter's times are in the benchmark's unit (milliseconds).
        const double ratio = found->second / (FrameSeconds * 1000.0);
        if (goal.below > 0.0) {
            std::printf("  %-30s %.3f (goal: under %.2f): %s\n", goal.name, ratio, goal.below, ratio < goal.below ? "met" : "not met");
        } else {
            std::printf("  %-30s %.3f\n", goal.name, ratio);
        }
    }
    benchmark::Shutdown();
    return 0;
}
