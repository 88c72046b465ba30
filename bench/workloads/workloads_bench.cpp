// A busy frame (2,000 draw calls, 500 world transforms, 30,000 vertices) matched with the frame
// before it, the CPU side of one in-between frame (world and view-projection blending), and the
// recording of one output frame by the framebuffer renderer on a host-memory device (the pair
// recorded, its uploads handed over and its pass replayed into a command list that does
// nothing); the counter "frame_share" is the time as a part of a 16.7 ms frame (goal: under a
// tenth together; the counter prints with a unit of seconds, but it is a plain fraction).
#include <benchmark/benchmark.h>

#include "gpu/render_worker.hpp"
#include "raster/raster_shader_cache.hpp"
#include "recording_device.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#include "workloads/frame_matcher.hpp"
#include "workloads/framebuffer_renderer.hpp"
#include "workloads/interpolation_stages.hpp"

namespace {

using Tessera::Matrix4x4;
using Tessera::Workload;

// The sizes depend on each other: 30000 / 500 gives 60 vertices a transform, which is the 20
// triangles each draw is given below, and 2000 / 500 gives four draws a transform. Transform
// numbers are stored as uint16_t, so Transforms must stay within that range.
constexpr uint32_t Transforms = 500, DrawCalls = 2000, Vertices = 30000;

// `keys` match keys among the draws: 1000 draws most of them twice, as repeated objects are; 1
// makes every draw look alike to the matcher (a particle field, a crowd).
void buildFrame(Workload& w, float time, uint32_t keys = 1000) {
    w.start(1);
    auto& d = w.drawData;
    // One group stays at index 0, so the eight pushed below take indices 1 to 8, the values that 1
    // + t % 8 produces.
    d.transformGroups.resize(1);
    for (uint32_t g = 0; g < 8; g++) {
        Tessera::TransformGroup group;
        // The first four groups share one id and the last four get 0x104 to 0x107, so the
        // transforms are split between a shared id and distinct ones.
        group.id = g < 4 ? 0xFFFFFFFFu : 0x100 + g;
        group.vert = 1;
        group.tc = 1;
        group.tile = 1;
        d.transformGroups.push_back(group);
    }
    // Transform t must land at index t, because the vertices' worldIndices and the draws' start
    // and end refer to it by that number.
    d.worldTransforms.clear();
    d.worldTransformGroups.clear();
    d.worldTransformVertexStarts.clear();
    const uint32_t perTransform = Vertices / Transforms;
    for (uint32_t t = 0; t < Transforms; t++) {
        Matrix4x4 m = Tessera::rotationMatrixY(0.01f * t + time);
        // The transforms stand on a grid of 20 columns, 10 units apart: t = 43 is in column 3, row
        // 2, so x is 30 + time and z is 20. Between the two frames of a match x moves by only 0.5,
        // far less than the distance to a neighbour.
        m.m[3][0] = float(t % 20) * 10.0f + time;
        m.m[3][2] = float(t / 20) * 10.0f;
        d.worldTransforms.push_back(m);
        d.worldTransformGroups.push_back(1 + t % 8);
        d.worldTransformVertexStarts.push_back(t * perTransform);
        for (uint32_t v = 0; v < perTransform; v++) {
            d.positions.insert(d.positions.end(), {float(v) + time, float(t), 0.0f});
            d.positionDeltas.insert(d.positionDeltas.end(), {0, 0, 0});
            d.texcoords.insert(d.texcoords.end(), {float(v), time});
            d.texcoordDeltas.insert(d.texcoordDeltas.end(), {0, 0});
            d.worldIndices.push_back(uint16_t(t));
            d.lookAtIndices.push_back(0);
            // The indices simply count up, so a draw that starts at t * 60 covers the 60 vertices
            // of its own transform.
            d.faceIndices.push_back(t * perTransform + v);
        }
        Tessera::RDPTile tile{};
        tile.masks = 5;
        tile.uls = time;
        // One tile is added per transform, which lets a draw use t as its tileStart.
        d.rdpTiles.push_back(tile);
        d.drawTiles.emplace_back();
    }
    // Recording creates its colour and depth targets with these same two addresses, so change them
    // together.
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    w.fbPairCount = 1;
    auto& pair = w.fbPairs[0];
    for (uint32_t p = 0; p < 4; p++) {
        pair.addProjection(0, 1);
        auto& projection = pair.projections[p];
        for (uint32_t k = 0; k < DrawCalls / 4; k++) {
            // n runs through 0 to 1999 over the four projections. Since a projection holds 500
            // draws, as many as there are transforms, each projection draws every transform once.
            const uint32_t n = p * (DrawCalls / 4) + k;
            const uint32_t t = n % Transforms;
            Tessera::DrawCall dc;
            dc.worldTransformStart = uint16_t(t);
            dc.worldTransformEnd = uint16_t(t);
            dc.triangleCount = 20;
            dc.tileStart = t;
            dc.tileCount = 1;
            // With 1000 keys, draws 5 and 1005 both get 5 and both use transform 5, one in
            // projection 0 and the other in projection 2. `keys` must not be 0, as it is the
            // divisor.
            dc.otherModeL = n % keys;
            dc.faceIndicesStart = t * perTransform;
            projection.addDrawCall(dc);
        }
        pair.drawCallCount += DrawCalls / 4;
    }
}

// Holds the earlier frame in slot 0 and the later one in slot 1, built at times 0 and 0.5, with
// one matcher for each. Slot 3 serves as the empty frame before them, so the ring needs at least
// four slots.
struct Frames {
    Workload ring[Tessera::WorkloadRingSize];
    Tessera::FrameMatcher matchers[2];
    explicit Frames(uint32_t keys = 1000) {
        buildFrame(ring[0], 0.0f, keys);
        buildFrame(ring[1], 0.5f, keys);
        // The previous frame was matched itself (with an empty one), which builds its id table.
        Tessera::FrameMatcher empty;
        ring[3].start(0);
        const uint32_t none = 3, first = 0;
        // A matcher groups its projections before it takes part in a match, on either side, so the
        // empty frame's matcher goes through this step too.
        empty.groupProjections(ring, &none, 1);
        matchers[0].groupProjections(ring, &first, 1);
        bool v, t, l;
        matchers[0].matchFrames(nullptr, ring, empty, nullptr, v, t, l);
    }
    // Repeats the same match of slot 1 against slot 0 on each call. Only matchers[1] is grouped
    // again; matchers[0] keeps the result from the constructor.
    void match() {
        const uint32_t slot = 1;
        bool v, t, l;
        matchers[1].groupProjections(ring, &slot, 1);
        matchers[1].matchFrames(nullptr, ring, matchers[0], nullptr, v, t, l);
    }
};

void shareOfFrame(benchmark::State& state) {
    // The rate is 0.0167 times the iterations divided by the elapsed seconds, and kInvert turns it
    // over, leaving seconds per iteration / 0.0167. A run of 835 microseconds an iteration prints
    // 0.05.
    state.counters["frame_share"] =
        benchmark::Counter(0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MatchFrames(benchmark::State& state) {
    // Built before the loop, so that making the frames is not timed.
    Frames frames;
    for (auto _ : state) frames.match();
    shareOfFrame(state);
}
BENCHMARK(BM_MatchFrames)->Unit(benchmark::kMicrosecond);

void BM_MatchFramesOneKey(benchmark::State& state) {
    // All 2000 draws get otherModeL 0 here, while their transforms, tiles and face indices still
    // differ.
    Frames frames(1);
    for (auto _ : state) frames.match();
    shareOfFrame(state);
}
BENCHMARK(BM_MatchFramesOneKey)->Unit(benchmark::kMicrosecond);

void BM_InBetweenFrameBlending(benchmark::State& state) {
    Frames frames;
    // The input below points at matchers[1], which has matched nothing until this call.
    frames.match();
    Tessera::InterpolationInput input;
    input.workloads = frames.ring;
    input.curMatcher = &frames.matchers[1];
    input.prevMatcher = &frames.matchers[0];
    input.curFrameWeight = 0.5f;
    input.prevFrameWeight = 0.25f;
    Tessera::WorldTransformInterpolator world;
    Tessera::ViewProjectionInterpolator viewProjection;
    Tessera::TileInterpolator tiles;
    for (auto _ : state) {
        world.interpolate(input);
        viewProjection.interpolate(input);
        // Tiles are blended inside the timed loop as well, so the share covers three stages.
        tiles.interpolate(input);
    }
    shareOfFrame(state);
}
BENCHMARK(BM_InBetweenFrameBlending)->Unit(benchmark::kMicrosecond);

// The busy frame's pair on a host-memory device, ready to be recorded frame after frame.
struct Recording {
    // Declared first so that it is destroyed last, after the worker, cache, uploader and textures
    // made from it.
    tessera_test::RecordingDevice device;
    Tessera::ShaderLibrary library{false, false};
    std::unique_ptr<Tessera::RenderWorker> worker;
    std::unique_ptr<Tessera::RasterShaderCache> cache;
    std::unique_ptr<Tessera::FramebufferRenderer> renderer;
    std::unique_ptr<Tessera::BufferUploader> drawDataUploader;
    Tessera::TextureCache textureCache;
    Tessera::RenderTarget color{0x100000, Tessera::RenderTarget::UsageColor, kiln::RenderMultisampling(), false};
    Tessera::RenderTarget depth{0x200000, Tessera::RenderTarget::UsageDepth, kiln::RenderMultisampling(), false};
    Tessera::RenderFramebufferCache::Entry entry;
    Workload w;
    Tessera::FramebufferRenderer::DrawParams params;

    Recording() {
        library.linearSamplers.create(&device, kiln::RenderFilter::LINEAR, false);
        library.nearestSamplers.create(&device, kiln::RenderFilter::NEAREST, false);
        worker = std::make_unique<Tessera::RenderWorker>(&device, "Bench", kiln::RenderCommandListType::DIRECT);
        cache = std::make_unique<Tessera::RasterShaderCache>(1, 1);
        cache->setup(&device, kiln::RenderShaderFormat::SPIRV, library, kiln::RenderMultisampling());
        // Waiting here keeps the creation of the uber pipelines out of the timed frames.
        cache->getUber()->waitForPipelineCreation();
        renderer = std::make_unique<Tessera::FramebufferRenderer>(worker.get(), &library);
        drawDataUploader = std::make_unique<Tessera::BufferUploader>(&device);
        for (Tessera::RenderTarget* target : {&color, &depth}) target->texture = device.createTexture({});
        entry.colorTarget = &color;
        entry.depthTarget = &depth;
        entry.framebuffer = device.createFramebuffer({});
        entry.readOnlyDepthFramebuffer = device.createFramebuffer({});

        buildFrame(w, 0.0f);
        // The rectangle counts in quarter pixels, so 320 by 240 becomes 1280 by 960.
        const Tessera::FixedPointRect screen(0, 0, 320 * 4, 240 * 4);
        auto& pair = w.fbPairs[0];
        pair.scissorRect = screen;
        for (uint32_t p = 0; p < pair.projectionCount; p++) {
            pair.projections[p].scissorRect = screen;
            for (Tessera::DrawCall& dc : pair.projections[p].drawCalls) dc.scissor = screen;
        }
        w.updateDrawRanges();
        w.uploadDrawData(worker.get(), drawDataUploader.get());
        // The draw data is uploaded once and finished here; recordFrame reuses the same buffers,
        // so this upload is not part of its time.
        drawDataUploader->wait();
        w.resizeOutputBuffers(worker.get());

        // These are raw pointers into this object, filled in once and reused for each frame, so a
        // Recording must stay where it was built.
        params.renderFramebuffer = &entry;
        params.workload = &w;
        params.worker = worker.get();
        params.imageWidth = 320;
        params.targetWidth = 640;
        params.targetHeight = 480;
        // The scale has to agree with the sizes above: 320 * 2 is 640 and 240 * 2 is 480.
        params.resolutionScale[0] = params.resolutionScale[1] = 2.0f;
        params.shaderCache = cache.get();
    }

    // Records the same pair from a fresh start on each call: the framebuffers are reset before the
    // pair is added, the commands go between begin and end, and the uploads are waited for before
    // the renderer moves to its next frame.
    void recordFrame() {
        renderer->updateTextureCache(&textureCache);
        renderer->resetFramebuffers(worker.get(), false, 1.0f, kiln::RenderMultisampling());
        renderer->addFramebuffer(params);
        worker->commandList->begin();
        renderer->upload(worker.get(), w.drawBuffers, w.outputBuffers);
        renderer->recordSetup(worker.get(), {}, nullptr, nullptr, w.outputBuffers);
        // Index 0 is the one framebuffer added since the reset.
        renderer->recordFramebuffer(worker.get(), 0);
        worker->commandList->end();
        renderer->waitForUploaders();
        renderer->nextFrame();
    }
};

void BM_RecordOutputFrame(benchmark::State& state) {
    Recording recording;
    // One frame is recorded before timing starts, so first-use work does not count in the result.
    recording.recordFrame();
    for (auto _ : state) recording.recordFrame();
    // Read after the loop, this is a plain value from the renderer's final state, not an average
    // over the iterations.
    state.counters["draws"] = double(recording.renderer->instances.size());
    shareOfFrame(state);
}
BENCHMARK(BM_RecordOutputFrame)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies the main function that runs the benchmarks registered above, and stands outside the
// unnamed namespace because main must be global.
BENCHMARK_MAIN();
