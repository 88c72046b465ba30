// The framebuffer renderer on a recording device: the order of what a pass records (depth mode
// switches, clears, post-blend passes, vertex depth tests, state only re-issued on change), the
// texture-array bindings across workloads and the GPU tiles, driven as the workload queue does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "raster/raster_shader_cache.hpp"
#include "recording_device.hpp"
#include "shader_library/shader_library.hpp"
#include "workload_harness.hpp"

namespace framebuffer_renderer_test {
namespace {

using namespace tessera_test;
using Tessera::DrawCall;
using Tessera::FixedPointRect;
using Tessera::FramebufferRenderer;
using Tessera::RenderInstance;

// Edges are given in whole pixels and stored in quarters; right and bottom are exclusive, so (0,
// 0, 320, 240) is exactly the full image.
FixedPointRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedPointRect(left * 4, top * 4, right * 4, bottom * 4);
}

constexpr uint32_t Width = 320, Height = 240;
// Bits of the high mode word. The depth bits below belong to the low word, which draw() takes as
// its first argument, so the two groups must not be mixed up.
constexpr uint32_t FillCycle = 3u << 20, CopyCycle = 2u << 20, NoiseDither = 2u << 6;
constexpr uint32_t DepthCompare = 1u << 4, DepthUpdate = 1u << 5, Decal = 3u << 10;

class FramebufferRendererRecording : public ::testing::Test {
protected:
    RecordingDevice device;
    Names names;
    Tessera::ShaderLibrary library{false, false};
    std::unique_ptr<Tessera::RenderWorker> worker;
    // Borrowed: the worker owns the command list, and this pointer keeps the recording type so
    // that tests can read the log.
    RecordingCommandList* list = nullptr;
    std::unique_ptr<Tessera::RasterShaderCache> cache;
    // Declared after the worker and the library it points to, so it is destroyed before them.
    std::unique_ptr<FramebufferRenderer> renderer;
    Tessera::RenderTarget color{0x100000, Tessera::RenderTarget::UsageColor, kiln::RenderMultisampling(), false};
    Tessera::RenderTarget depth{0x200000, Tessera::RenderTarget::UsageDepth, kiln::RenderMultisampling(), false};
    // Filled by hand instead of through a framebuffer cache, which lets a test remove the colour
    // target to get a depth-only pass.
    Tessera::RenderFramebufferCache::Entry entry;
    Tessera::TextureCache textureCache;
    Tessera::FramebufferManager framebufferManager;
    Tessera::Workload w;
    std::vector<std::unique_ptr<kiln::RenderBuffer>> buffers;

    void SetUp() override {
        library.linearSamplers.create(&device, kiln::RenderFilter::LINEAR, false);
        library.nearestSamplers.create(&device, kiln::RenderFilter::NEAREST, false);
        library.rspVertexTestZ.pipeline = std::make_unique<RecordingPipeline>();
        library.rspVertexTestZ.pipelineLayout = std::make_unique<RecordingLayout>();
        names.names[library.rspVertexTestZ.pipeline.get()] = "vertex-test";
        worker = std::make_unique<Tessera::RenderWorker>(&device, "Recording", kiln::RenderCommandListType::DIRECT);
        // The list looks names up while recording, so labels added after this point still show in
        // the log.
        auto recording = std::make_unique<RecordingCommandList>(names);
        list = recording.get();
        worker->commandList = std::move(recording);
        cache = makeCache();
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), &library);
        // The common set exists as soon as the renderer is constructed. The depth sets do not, and
        // are named in record().
        names.names[renderer->commonSet->get()] = "common";

        for (Tessera::RenderTarget* target : {&color, &depth}) {
            target->texture = device.createTexture({});
            target->textureView = target->texture->createTextureView({});
        }
        names.names[color.texture.get()] = "color";
        names.names[depth.texture.get()] = "depth";
        entry.colorTarget = &color;
        entry.depthTarget = &depth;
        entry.framebuffer = device.createFramebuffer({});
        // The renderer picks between the two framebuffers by depth mode; distinct labels make that
        // choice visible in the log.
        entry.readOnlyDepthFramebuffer = device.createFramebuffer({});
        names.names[entry.framebuffer.get()] = "writable";
        names.names[entry.readOnlyDepthFramebuffer.get()] = "read-only";

        w.start(1);
        w.addFramebufferPair(0x100000, 0, 2, Width, 0x200000);
        w.fbPairCount = 1;
        w.fbPairs[0].scissorRect = pixels(0, 0, Width, Height);
        // Room for everything the draws below read.
        w.drawData.faceIndices.resize(300);
        // Four floats per position, so this is room for 300 CPU vertices.
        w.drawData.rectPositions.resize(4 * 300);
        // Puts a 4096-byte buffer into a slot and labels it, so that the vertex, index and barrier
        // lines can be told apart by their source.
        auto give = [&](std::unique_ptr<kiln::RenderBuffer>& slot, const char* name) {
            kiln::RenderBufferDesc desc;
            desc.size = 4096;
            slot = device.createBuffer(desc);
            names.names[slot.get()] = name;
        };
        // Three vertex streams per source: the outputs of the vertex passes, and the draw buffers
        // from slot 27 on for vertices that come from the CPU.
        for (uint32_t k = 0; k < 3; k++) {
            give(w.outputBuffers[k].buffer, "rsp-vertices");
            give(w.drawBuffers.slots[27 + k].defaultBuffer, "cpu-vertices");
        }
        give(w.outputBuffers[6].buffer, "group-indices");
        // Kept equal to the size of the buffer just created, since the buffer was put in place
        // without going through the code that normally allocates it.
        w.outputBuffers[6].allocatedSize = 4096;
        give(w.drawBuffers.slots[11].defaultBuffer, "faces");
        w.drawData.worldIndices.resize(256);
    }

    std::unique_ptr<Tessera::RasterShaderCache> makeCache() {
        auto made = std::make_unique<Tessera::RasterShaderCache>(1, 1);
        made->setup(&device, kiln::RenderShaderFormat::SPIRV, library, kiln::RenderMultisampling());
        Tessera::RasterShaderUber* uber = made->getUber();
        // The pipelines have to exist before their pointers can be used as keys for the labels.
        uber->waitForPipelineCreation();
        for (uint32_t v = 0; v < Tessera::RasterShaderUber::VariantCount; v++) {
            // The variant number is a set of bits: the first flag is depth compare and the second
            // depth update, so a draw with both shows up as uber3 and one with compare alone as
            // uber1.
            names.names[uber->getPipeline(v & 1, v & 2, v & 4)] = "uber" + std::to_string(v);
        }
        names.names[uber->postBlendPipeline(Tessera::RasterShaderUber::PostBlendAdd)] = "noise-add";
        names.names[uber->postBlendPipeline(Tessera::RasterShaderUber::PostBlendSub)] = "noise-sub";
        names.names[uber->postBlendPipeline(Tessera::RasterShaderUber::PostBlendSubNegative)] = "noise-sub-negative";
        return made;
    }

    // Starts a projection that the following add() calls belong to. The scissor is required, as a
    // projection without one is skipped by the renderer.
    Tessera::Projection& projection(uint32_t type) {
        Tessera::FramebufferPair& pair = w.fbPairs[0];
        const uint32_t index = pair.addProjection(0, type);
        pair.projections[index].scissorRect = pixels(0, 0, Width, Height);
        return pair.projections[index];
    }
    // Builds a draw covering the whole image. The mode words are stored twice, in the draw for the
    // renderer's decisions and in the shader description for the choice of pipeline, and both have
    // to agree.
    static DrawCall draw(uint32_t omL, uint32_t omH = 0, uint32_t triangles = 1) {
        DrawCall dc;
        dc.otherModeL = omL;
        dc.otherModeH = omH;
        dc.shaderDesc.omL = omL;
        dc.shaderDesc.omH = omH;
        dc.triangleCount = triangles;
        dc.scissor = pixels(0, 0, Width, Height);
        dc.rect = pixels(0, 0, Width, Height);
        return dc;
    }
    void add(const DrawCall& dc) {
        // The call names no projection, so projection() has to come first. The workload's own
        // count is raised along with it.
        w.fbPairs[0].addDrawCall(dc);
        w.drawCallCount++;
    }

    FramebufferRenderer::DrawParams params() {
        FramebufferRenderer::DrawParams p;
        p.renderFramebuffer = &entry;
        p.pairIndex = 0;
        p.imageWidth = Width;
        p.targetWidth = Width;
        p.targetHeight = Height;
        // Read at the time of the call, so a test that replaces the cache has to do so before
        // asking for parameters.
        p.shaderCache = cache.get();
        return p;
    }

    // Records the workload as one frame and returns what its passes recorded (from the
    // first transition of the pass's targets on).
    std::vector<std::string> record(FramebufferRenderer::DrawParams p) {
        workload_test::WorkloadHarness harness(worker.get());
        harness.renderer = renderer.get();
        harness.textureCache = &textureCache;
        harness.framebufferManager = &framebufferManager;
        harness.pairs = {p};
        std::vector<std::string> pass;
        harness.afterPasses = [&](uint32_t, kiln::RenderCommandList&) {
            // The search skips the frame's setup, whose lines are not part of the pass. Without a
            // colour target the first transition mentions depth alone. If neither line is found,
            // the result is empty and the caller's comparison fails.
            const auto start = std::find(list->log.begin(), list->log.end(), std::string(entry.colorTarget ? "barrier color:color depth:depth-write" : "barrier depth:depth-write"));
            pass.assign(start, list->log.end());
        };
        harness.render(w, {{0.0f, 1.0f}});
        // The sets belong to the renderer and are kept for later recordings, so labels given here
        // take effect from the next one on.
        if (!renderer->records.empty()) {
            names.names[renderer->records[0].depthReadSet->get()] = "depth-read-set";
            names.names[renderer->records[0].depthWriteSet->get()] = "depth-write-set";
        }
        if (renderer->vertexTestZSet) names.names[renderer->vertexTestZSet->get()] = "vertex-test-set";
        return pass;
    }
    // The same recording with the sets named (they exist only after the first).
    std::vector<std::string> recordNamed(const FramebufferRenderer::DrawParams& p) {
        // The first recording is thrown away; it is needed to create the descriptor sets and give
        // them labels.
        record(p);
        return record(p);
    }

    // Keeps the lines that begin with one of the prefixes, in their order. The break stops a line
    // that matches two prefixes from being kept twice. A prefix can match more than one command:
    // "draw" also keeps "draw-indexed".
    static std::vector<std::string> only(const std::vector<std::string>& log, std::initializer_list<const char*> prefixes) {
        std::vector<std::string> kept;
        for (const std::string& line : log) {
            for (const char* prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
            }
        }
        return kept;
    }
};

TEST_F(FramebufferRendererRecording, DecalDrawsSwitchToReadOnlyDepthAndBack) {
    projection(4);
    add(draw(DepthCompare | DepthUpdate));
    add(draw(DepthCompare | Decal));
    add(draw(DepthCompare | Decal));
    add(draw(DepthCompare | DepthUpdate));
    // The first draw writes depth and fits the state the pass starts in. The decal draws only
    // compare, so depth becomes readable once for both of them, and the last draw switches back.
    // The barrier, the framebuffer and set 3 always change together.
    const std::vector<std::string> expected = {
        "barrier color:color depth:depth-write", "framebuffer writable", "set 3 depth-write-set",
        "draw 3 from 0",
        "barrier depth:depth-read", "framebuffer read-only", "set 3 depth-read-set", "draw 3 from 0", "draw 3 from 0",
        "barrier depth:depth-write", "framebuffer writable", "set 3 depth-write-set", "draw 3 from 0"};
    EXPECT_EQ(only(recordNamed(params()), {"barrier", "framebuffer", "set 3", "draw"}), expected);
}

TEST_F(FramebufferRendererRecording, StateIsIssuedOnlyWhenItChanges) {
    projection(4);
    // Each step changes one thing: a repeats unchanged, b differs from it in the scissor, and c
    // keeps b's scissor but needs another pipeline.
    DrawCall a = draw(0), b = draw(0), c = draw(DepthCompare | DepthUpdate);
    b.scissor = pixels(0, 0, 100, 100);
    c.scissor = b.scissor;
    add(a);
    add(a);
    add(b);
    add(c);
    // The push carries the index of the draw's instance, which is why it is the one state that
    // repeats for identical draws. The second draw adds nothing but its push, and the fourth no
    // scissor.
    const std::vector<std::string> expected = {"vertices cpu-vertices", "index none", "scissor 0,0,320,240", "pipeline uber0",
                                               "push 0", "draw 3 from 0", "push 1", "draw 3 from 0", "scissor 0,0,100,100", "push 2",
                                               "draw 3 from 0", "pipeline uber3", "push 3", "draw 3 from 0"};
    EXPECT_EQ(only(recordNamed(params()), {"vertices", "index", "scissor", "pipeline", "push", "draw"}), expected);
}

TEST_F(FramebufferRendererRecording, FillDrawsClearWholeTargetOrOneRectangle) {
    struct Case {
        FixedPointRect rect;
        bool colorTarget;
        std::string expected;
    };
    // One missing pixel on any side is enough to turn the clear of the whole target into one of a
    // rectangle, so each side is tried alone. A rectangle that sticks out by 8 pixels is clipped
    // first and still counts as whole.
    const Case cases[] = {
        {pixels(0, 0, Width, Height), true, "clear-color whole"},
        {pixels(1, 0, Width, Height), true, "clear-color 1,0,320,240"},
        {pixels(0, 1, Width, Height), true, "clear-color 0,1,320,240"},
        {pixels(0, 0, Width - 1, Height), true, "clear-color 0,0,319,240"},
        {pixels(0, 0, Width, Height - 1), true, "clear-color 0,0,320,239"},
        {pixels(-8, -8, Width + 8, Height + 8), true, "clear-color whole"}, // clipped to the target
        {pixels(0, 0, Width, Height), false, "clear-depth whole"},
        {pixels(10, 20, 30, 40), false, "clear-depth 10,20,30,40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Drops the projections of the case before; otherwise its clear would be recorded again in
        // front of this one.
        w.fbPairs[0].projectionCount = 0;
        entry.colorTarget = c.colorTarget ? &color : nullptr;
        projection(3);
        DrawCall dc = draw(0, FillCycle);
        dc.rect = c.rect;
        add(dc);
        // Draws are kept in the filter too, so a fill that was recorded as geometry would fail the
        // comparison.
        EXPECT_EQ(only(record(params()), {"clear", "draw"}), std::vector<std::string>{c.expected});
    }
}

TEST_F(FramebufferRendererRecording, FillColoursFollowTheColourImageSize) {
    projection(3);
    DrawCall dc = draw(0, FillCycle);
    // Read as 16 bits, 0xF801 has red 31 of 31, green and blue 0 and alpha 1.
    dc.fillColor = 0xF801F801u; // RGBA 5-5-5-1 red, or 0xF801F801 as 8-8-8-8
    add(dc);
    // The fill colour is still set in this second draw, so the test also shows that the highlight
    // takes its place. Green is its only full colour byte besides alpha.
    dc.highlightColor = 0x00FF00FFu;
    add(dc);
    record(params());
    ASSERT_EQ(renderer->instances.size(), 2u);
    EXPECT_FLOAT_EQ(renderer->instances[0].clearColor[0], 1.0f);
    EXPECT_FLOAT_EQ(renderer->instances[0].clearColor[1], 0.0f);
    EXPECT_FLOAT_EQ(renderer->instances[0].clearColor[3], 1.0f);
    EXPECT_FLOAT_EQ(renderer->instances[1].clearColor[1], 1.0f); // the highlight, as 8-8-8-8
    // Size 3 reads the same word as four bytes, F8 01 F8 01, so green is now 1 / 255 instead of 0.
    w.fbPairs[0].colorSize = 3;
    record(params());
    EXPECT_FLOAT_EQ(renderer->instances[0].clearColor[1], float(0x01) / 255.0f);
}

TEST_F(FramebufferRendererRecording, PostBlendNoisePassesFollowNoiseDitheredRectangles) {
    struct Case {
        bool noise, negative;
        uint32_t omL;
        std::vector<std::string> expected;
    };
    // The noise is added by drawing the same rectangle again with other pipelines: one pass that
    // adds and one that subtracts, or a single subtracting pass in the negative mode. The pipeline
    // then has to be set again for the next draw. With the option off, or for a depth-tested draw,
    // both draws share one pipeline and nothing is inserted.
    const Case cases[] = {
        {true, false, 0, {"pipeline uber0", "draw 3 from 0", "pipeline noise-add", "draw 3 from 0", "pipeline noise-sub", "draw 3 from 0",
                          "pipeline uber0", "draw 3 from 0"}},
        {true, true, 0, {"pipeline uber0", "draw 3 from 0", "pipeline noise-sub-negative", "draw 3 from 0", "pipeline uber0", "draw 3 from 0"}},
        {false, false, 0, {"pipeline uber0", "draw 3 from 0", "draw 3 from 0"}},
        {true, false, DepthCompare, {"pipeline uber1", "draw 3 from 0", "draw 3 from 0"}}, // depth-tested: no passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.noise) + std::to_string(c.negative) + std::to_string(c.omL));
        w.fbPairs[0].projectionCount = 0;
        projection(3);
        add(draw(c.omL, NoiseDither));
        // Shows that the extra passes belong to the first draw alone and that the normal pipeline
        // is back afterwards.
        add(draw(c.omL)); // not dithered with noise
        FramebufferRenderer::DrawParams p = params();
        p.postBlendNoise = c.noise;
        p.postBlendNoiseNegative = c.negative;
        EXPECT_EQ(only(record(p), {"pipeline", "draw"}), c.expected);
    }
}

TEST_F(FramebufferRendererRecording, VertexDepthTestGroupRunsItsDispatchAndDrawsFromItsIndices) {
    Tessera::DrawData& d = w.drawData;
    // Scale and translation of 160 and 120 cover the 320x240 image.
    d.rspViewports[0] = Tessera::RSPViewport{{160.0f, 120.0f, 511.0f}, {160.0f, 120.0f, 511.0f}};
    d.viewportClipRatios[0] = {1, 1, -1, -1}; // the whole image
    if (!d.viewportOrigins.empty()) d.viewportOrigins[0] = Tessera::NoOrigin;
    projection(1);
    // A marker that opens the group: it names the vertex to test, 7, and becomes the dispatch
    // instead of being drawn. Its own faces, from 30, are not part of the copied range, which
    // begins with the first draw inside the group.
    DrawCall open = draw(0);
    open.vertexTestZ = 1;
    open.vertexTestZIndex = 7;
    open.faceIndicesStart = 30;
    add(open);
    // Together with the next draw this makes 1 + 2 triangles, or 9 indices, at 33 to 41 without a
    // gap. The group is handled as one range, with one start and one count.
    DrawCall inside = draw(DepthCompare | DepthUpdate, 0, 1);
    inside.faceIndicesStart = 33;
    add(inside);
    inside.triangleCount = 2;
    inside.faceIndicesStart = 36;
    add(inside);
    // The value 2 ends the group; draws after it read the workload's own index buffer again.
    DrawCall close = draw(0);
    close.vertexTestZ = 2;
    add(close);
    DrawCall after = draw(DepthCompare | DepthUpdate, 0, 1);
    after.faceIndicesStart = 42;
    add(after);

    const std::vector<std::string> pass = recordNamed(params());
    // The two markers have instances as well, so the count equals the number of draws added.
    ASSERT_EQ(renderer->instances.size(), 5u);
    EXPECT_EQ(renderer->instances[0].kind, uint32_t(RenderInstance::VertexTestZ));
    EXPECT_EQ(renderer->instances[0].vertexTestZ.srcIndexStart, 33u);
    // The dispatch writes the group's indices from the start of its own buffer, so the draw at 33
    // is issued from 0 and the one at 36 from 3.
    EXPECT_EQ(renderer->instances[0].vertexTestZ.dstIndexStart, 0u);
    EXPECT_EQ(renderer->instances[0].vertexTestZ.indexCount, 9u);
    EXPECT_EQ(renderer->instances[0].vertexTestZ.vertexIndex, 7u);
    // Depth has to be readable while the dispatch tests against it, and returns to writing before
    // the group's draws, which update depth. The index buffer is writable for the dispatch and
    // readable again before it is bound. After the compute work the graphics layout and set 3 are
    // bound anew. The last draw goes back to the "faces" buffer at its own start, 42.
    const std::vector<std::string> expected = {
        "barrier depth:depth-read", "framebuffer read-only", "set 3 depth-read-set", "barrier group-indices:write",
        "pipeline vertex-test", "compute-layout", "compute-push 24", "compute-set 0 vertex-test-set", "compute-set 1 depth-read-set",
        "dispatch 1,1,1", "barrier group-indices:read", "layout", "set 3 depth-read-set",
        "vertices rsp-vertices", "index group-indices", "barrier depth:depth-write", "framebuffer writable", "set 3 depth-write-set",
        "draw-indexed 3 from 0", "draw-indexed 6 from 3", "vertices rsp-vertices", "index faces", "draw-indexed 3 from 42"};
    // After the pass's transitions, its framebuffer and the group's graphics state.
    ASSERT_GT(pass.size(), 8u);
    EXPECT_EQ(pass[7], "viewport");
    // The longer prefix "pipeline vertex" leaves the draws' own pipelines out of the comparison,
    // so the list shows the compute pipeline alone.
    EXPECT_EQ(only(std::vector<std::string>(pass.begin() + 8, pass.end()),
                   {"barrier", "framebuffer", "set 3", "pipeline vertex", "compute", "dispatch", "layout", "vertices", "index", "draw"}),
              expected);
}

TEST_F(FramebufferRendererRecording, MultisampledTargetsUseTheMultisampledDepthTest) {
    library.rspVertexTestZMS.pipeline = std::make_unique<RecordingPipeline>();
    library.rspVertexTestZMS.pipelineLayout = std::make_unique<RecordingLayout>();
    names.names[library.rspVertexTestZMS.pipeline.get()] = "vertex-test-ms";
    projection(4);
    DrawCall open = draw(0);
    // An opening marker without any draws inside is enough for the test's pipeline to be bound.
    open.vertexTestZ = 1;
    add(open);
    for (uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        // record() has no way to set the sample count, so the harness is set up here by hand.
        workload_test::WorkloadHarness harness(worker.get());
        harness.renderer = renderer.get();
        harness.textureCache = &textureCache;
        harness.framebufferManager = &framebufferManager;
        harness.multisampling.sampleCount = samples;
        harness.pairs = {params()};
        std::vector<std::string> pipelines;
        // The lines are copied inside the callback, at the end of the passes, so that later
        // commands cannot disturb them.
        harness.afterPasses = [&](uint32_t, kiln::RenderCommandList&) { pipelines = only(list->log, {"pipeline"}); };
        harness.render(w, {{0.0f, 1.0f}});
        EXPECT_EQ(pipelines, std::vector<std::string>{samples == 1 ? "pipeline vertex-test" : "pipeline vertex-test-ms"});
    }
}

// The frame's setup: the dummies' first transitions, then every uploader's barriers before the
// copies, the copies, the given uploaders' barriers after them, the vertex passes, the own
// uploader's, and the tile copies' transitions.
TEST_F(FramebufferRendererRecording, SetupRecordsTransfersInUploaderOrder) {
    Tessera::BufferUploader first(&device), second(&device);
    Tessera::BufferPair pairs[2];
    const uint32_t values[4] = {1, 2, 3, 4};
    // Each uploader fills its own buffer pair, and the default buffers exist once submit returns,
    // so they can be named right after it.
    first.submit(worker.get(), {{values, 0, 4, 4, kiln::RenderBufferFlag::STORAGE, {}, &pairs[0]}});
    second.submit(worker.get(), {{values, 0, 2, 4, kiln::RenderBufferFlag::STORAGE, {}, &pairs[1]}});
    names.names[pairs[0].defaultBuffer.get()] = "first";
    names.names[pairs[1].defaultBuffer.get()] = "second";
    // The key 9 is the value that the tile below carries as its textureHash; that is how a tile
    // finds its copy.
    Tessera::TileCopy& copy = framebufferManager.tileCopies[9];
    copy.texture = device.createTexture({});
    names.names[copy.texture.get()] = "tile-copy";
    Tessera::DrawCallTile tile;
    tile.valid = tile.tileCopyUsed = 1;
    tile.textureHash = 9;
    Tessera::GPUTile gpuTile = {};

    renderer->updateTextureCache(&textureCache);
    // Creates the dummy textures, so it has to run before they can be named.
    renderer->resetFramebuffers(worker.get(), false, 1.0f, kiln::RenderMultisampling());
    names.names[renderer->dummyColorTexture.get()] = "dummy-color";
    names.names[renderer->dummyDepthTexture.get()] = "dummy-depth";
    // Notes the tile copy as used by this workload, and the setup then makes its texture readable
    // for the shaders.
    renderer->updateGPUTiles(&tile, 1, &gpuTile, &framebufferManager, &textureCache, 1);
    // The second round shows what is repeated in each frame and what is done once: the dummies
    // keep their layout after the first transition, while the buffers are copied again.
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        worker->commandList->begin();
        // Creates the renderer's own buffers, which is why they are named between this call and
        // the recording.
        renderer->upload(worker.get(), w.drawBuffers, w.outputBuffers);
        names.names[renderer->renderIndicesBuffer.defaultBuffer.get()] = "render-indices";
        names.names[renderer->frameParamsBuffer.defaultBuffer.get()] = "frame-params";
        renderer->recordSetup(worker.get(), {&first, &second}, nullptr, nullptr, w.outputBuffers);
        worker->commandList->end();
        // The uploaders may still be in use until this returns, and the next round uses the same
        // ones again.
        renderer->waitForUploaders();
        std::vector<std::string> expected = {"barrier first:write", "barrier second:write", "barrier frame-params:write",
                                             "copy first", "copy second", "copy frame-params",
                                             "barrier first:read", "barrier second:read", "barrier frame-params:read",
                                             "barrier tile-copy:read"};
        // The transitions of the dummies come before everything else in the first frame.
        if (frame == 0) expected.insert(expected.begin(), {"barrier dummy-color:read", "barrier dummy-depth:depth-read"});
        EXPECT_EQ(list->log, expected);
    }
}

TEST_F(FramebufferRendererRecording, EmptyPairsAndLimitsRecordNoDraws) {
    projection(4);
    add(draw(0));
    w.fbPairs[0].projections[0].scissorRect.reset(); // a projection without a scissor is skipped
    // The pass still moves its targets and binds its framebuffer, but no group of draws follows.
    EXPECT_EQ(record(params()), (std::vector<std::string>{"barrier color:color depth:depth-write", "framebuffer writable"}));
    EXPECT_TRUE(renderer->records[0].groupOrder.empty());

    // Starts over with a projection that has a scissor, so that the limit alone can be the reason
    // for the missing draws.
    w.fbPairs[0].projectionCount = 0;
    projection(4);
    add(draw(0));
    FramebufferRenderer::DrawParams p = params();
    p.drawCallLimit = 0;
    // The resolution given to the shaders is the target size divided by the scale: 640 / 2 = 320
    // across and 240 / 1 = 240 down.
    p.targetWidth = 640;
    p.resolutionScale[0] = 2.0f;
    record(p);
    EXPECT_TRUE(renderer->instances.empty());
    EXPECT_TRUE(renderer->records[0].groupOrder.empty());
    const auto* bytes = static_cast<FakeBuffer*>(renderer->records[0].framebufferParamsBuffer.get())->bytes.data();
    Tessera::FramebufferParams written;
    std::memcpy(&written, bytes, sizeof(written));
    EXPECT_FLOAT_EQ(written.resolution[0], 320.0f);
    EXPECT_FLOAT_EQ(written.resolution[1], 240.0f);
    EXPECT_FLOAT_EQ(written.resolutionScale[0], 2.0f);
}

TEST_F(FramebufferRendererRecording, DrawsWithoutAPipelineAreSkipped) {
    // The flag is on just while the cache builds its pipelines, so that the failure is limited to
    // them and later objects are created normally.
    device.failPipelines = true;
    cache = makeCache();
    device.failPipelines = false;
    projection(4);
    add(draw(0));
    DrawCall copy = draw(DepthCompare | DepthUpdate, CopyCycle);
    add(copy);
    const std::vector<std::string> pass = record(params());
    EXPECT_TRUE(only(pass, {"draw", "pipeline"}).empty());
    // The draws still get their instances; they are left out when the commands are recorded,
    // because the pipeline is null.
    ASSERT_EQ(renderer->instances.size(), 2u);
    EXPECT_EQ(renderer->instances[0].pipeline, nullptr);
}

TEST_F(FramebufferRendererRecording, SpecialisedShadersAreUsedUnlessUbershadersOnly) {
    projection(4);
    DrawCall dc = draw(0);
    // A combiner value of its own gives this draw a description to build a specialised shader for.
    dc.shaderDesc.ccL = 0x1234;
    add(dc);
    RecordingPipeline* built = nullptr;
    // Replaces the real compilation and keeps the pipeline's address, so the test can recognise it
    // later. The shader owns the pipeline.
    cache->setBuilder([&](const Tessera::ShaderDescription& desc) {
        auto pipeline = std::make_unique<RecordingPipeline>();
        built = pipeline.get();
        return std::make_unique<Tessera::RasterShader>(desc, &device, std::move(pipeline));
    });
    cache->submit(dc.shaderDesc);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The shader is built in the background, so the test polls for it, for at most 30 seconds. The
    // check after the loop stops the test if it never arrived.
    while (cache->getGPUShader(dc.shaderDesc) == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(cache->getGPUShader(dc.shaderDesc), nullptr);
    record(params());
    EXPECT_EQ(renderer->instances[0].pipeline, built);
    // The same draw with the finished shader still in the cache: the option alone makes the
    // renderer fall back to the general pipeline.
    FramebufferRenderer::DrawParams p = params();
    p.ubershadersOnly = true;
    record(p);
    EXPECT_EQ(renderer->instances[0].pipeline, cache->getUber()->getPipeline(false, false, false));
}

TEST_F(FramebufferRendererRecording, TileCopyIndexIsReboundToTheCacheTextureOnceTheCacheUsesIt) {
    Tessera::TextureMap& map = textureCache.textureMap;
    auto cached = [&](const char* name) {
        auto* texture = new Tessera::Texture();
        texture->texture = device.createTexture({});
        texture->width = texture->height = 8;
        names.names[texture->texture.get()] = name;
        return texture;
    };
    map.add(0xA, 0, cached("a"));
    map.add(0xB, 0, cached("b"));
    // Marks a as used at 100, so evicting at 100 removes just b. Index 0 stays taken and index 1
    // becomes free, which is where the tile copy will go.
    map.use(0xA, 100);
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(100, evicted)); // b goes, index 1 is free
    ASSERT_EQ(map.freeSpaces, std::vector<uint32_t>{1});

    Tessera::TileCopy& copy = framebufferManager.tileCopies[77];
    copy.texture = device.createTexture({});
    copy.width = 64, copy.height = 32, copy.textureWidth = 64, copy.textureHeight = 32;
    names.names[copy.texture.get()] = "tile-copy";
    Tessera::DrawCallTile tile;
    tile.valid = 1;
    tile.tileCopyUsed = 1;
    tile.textureHash = 77;
    tile.tileCopyWidth = 32;
    tile.tileCopyHeight = 32;
    w.drawData.drawTiles = {tile};
    // One GPU tile for each entry of drawTiles, to be written by the renderer.
    w.drawData.gpuTiles.resize(1);
    projection(4);
    add(draw(0));

    // Returns the texture bindings written since the last call and then clears them, so each check
    // sees the changes of one recording rather than the whole set.
    auto bindings = [&] {
        std::vector<std::string> seen;
        auto* set = static_cast<RecordingDescriptorSet*>(renderer->textureSet->get());
        for (const auto& b : set->textures) seen.push_back(std::to_string(b.index) + " " + names(b.texture));
        set->textures.clear();
        return seen;
    };
    // The cache's texture a keeps index 0, and the tile copy borrows the free index 1. Its texture
    // coordinates are scaled by 64 / 32 = 2, the copy's width over the tile's.
    record(params());
    EXPECT_EQ(bindings(), (std::vector<std::string>{"0 a", "1 tile-copy"}));
    EXPECT_EQ(w.drawData.gpuTiles[0].textureIndex, 1u);
    EXPECT_FLOAT_EQ(w.drawData.gpuTiles[0].tcScale[0], 2.0f);

    // The next workload uses no tile copy and the cache puts a texture at index 1.
    w.drawData.drawTiles.clear();
    // c takes the free index 1, which the descriptor set still links to the tile copy. The
    // renderer has to write that index again, or draws using c would sample the tile copy.
    map.add(0xC, 100, cached("c"));
    record(params());
    EXPECT_EQ(bindings(), std::vector<std::string>{"1 c"});
    record(params());
    EXPECT_TRUE(bindings().empty()); // nothing changed
}

TEST_F(FramebufferRendererRecording, GPUTilesFromTheCacheAndFromTileCopies) {
    Tessera::TextureMap& map = textureCache.textureMap;
    auto* texture = new Tessera::Texture();
    // The texture has no GPU object, since only its size matters for the tile's description.
    texture->width = 16, texture->height = 8;
    map.add(0x51, 0, texture);
    Tessera::TileCopy& copy = framebufferManager.tileCopies[5];
    copy.texture = device.createTexture({});
    // The copied area, 80x60, is smaller than its texture, 96x64. The coordinate scale comes from
    // the area and the reported size from the texture.
    copy.width = 80, copy.height = 60, copy.textureWidth = 96, copy.textureHeight = 64;
    copy.ulScaleS = 1, copy.ulScaleT = 0;
    copy.texelShift[0] = 3, copy.texelMask[1] = 0xF;

    struct Case {
        const char* name;
        uint8_t valid, fromCopy, rawTMEM, fmt;
        uint64_t hash;
        Tessera::GPUTile expected;
    };
    // Filled with values that no case would produce, so a tile that is not loaded shows that its
    // entry was left alone.
    const Tessera::GPUTile untouched = {{9, 9}, {9, 9}, {9, 9}, {9, 9}, 99, {9, 9, 9}, 0xFFC0u | 0x3F};
    // For the tile copy, the scale is 80 / 40 = 2 and 60 / 30 = 2, and an ulScaleS of 1 doubles
    // the first ulScale while 0 leaves the second at 1. It gets index 1, behind the cached texture
    // at 0. An absent copy falls back to neutral values: index 0, a size of 1 and masks that let
    // all bits through.
    const Case cases[] = {
        {"not loaded", 0, 0, 0, 0, 0x51, untouched},
        {"cached", 1, 0, 1, 0, 0x51, {{1, 1}, {1, 1}, {0, 0}, {~0u, ~0u}, 0, {16, 8, 1}, 0xFFC0u | 8}},
        {"tile copy", 1, 1, 0, 2, 5, {{2, 1}, {2, 2}, {3, 0}, {~0u, 0xF}, 1, {96, 64, 1}, 0xFFC0u | 0x20 | 5}},
        {"absent tile copy", 1, 1, 0, 2, 6, {{1, 1}, {1, 1}, {0, 0}, {~0u, ~0u}, 0, {1, 1, 1}, 0xFFC0u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run before each case, so that the indices given to tile copies start again from the
        // cache's own textures.
        renderer->updateTextureCache(&textureCache);
        Tessera::DrawCallTile tile;
        tile.valid = c.valid;
        tile.tileCopyUsed = c.fromCopy;
        tile.rawTMEM = c.rawTMEM;
        tile.tileCopyFmt = c.fmt;
        tile.textureHash = c.hash;
        tile.tileCopyWidth = 40, tile.tileCopyHeight = 30;
        Tessera::GPUTile g = untouched;
        renderer->updateGPUTiles(&tile, 1, &g, &framebufferManager, &textureCache, 1);
        // Compares the bytes of the whole structure, so fields that the message does not print can
        // also make it fail.
        EXPECT_EQ(std::memcmp(&g, &c.expected, sizeof(g)), 0)
            << g.ulScale[0] << " " << g.ulScale[1] << " " << g.tcScale[0] << " " << g.textureIndex << " " << std::hex << g.flags;
    }
}

} // namespace
} // namespace framebuffer_renderer_test
