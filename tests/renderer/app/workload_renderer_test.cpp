// The workload renderer on the tests' host-memory device: the scale a pair draws at, and what
// one output frame leaves behind in the shared framebuffers and targets (grown to one size,
// stamped with what the pair wrote, a dummy depth target for a pair without depth, and an
// interpolation target drawn through a framebuffer of its own while it stands in for the
// display target).
#include <gtest/gtest.h>

#include "app/shared_queue_resources.hpp"
#include "app/workload_renderer.hpp"
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"
#include "raster/raster_shader_cache.hpp"
#include "recording_device.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"

namespace workload_renderer_test {
namespace {

using namespace Tessera;

TEST(WorkloadRenderer, APairDrawnHighIsDrawnAtHalfTheScale) {
    struct Case {
        uint32_t viHeight;
        int32_t drawnBottom; // pixels
        float scale;
        uint32_t multiplier;
        float expectedScale;
        uint32_t expectedMultiplier;
    };
    const Case cases[] = {
        {240, 359, 4.0f, 2, 4.0f, 2}, // below 1.5 times the VI height
        {240, 360, 4.0f, 2, 2.0f, 1}, // at it: halved
        {240, 480, 2.0f, 1, 1.0f, 1}, // the multiplier stays at least 1
        {240, 480, 1.5f, 3, 1.5f, 3}, // a vertical scale below 2 keeps everything
        {0, 359, 4.0f, 1, 4.0f, 1},   // without a VI height the limit is 360 lines
        {0, 360, 3.0f, 4, 1.5f, 2},
    };
    for (const Case& c : cases) {
        FramebufferPair pair;
        // Rectangles hold quarter pixels, hence the factor 4 on the pixel counts.
        pair.drawColorRect = FixedPointRect(0, 0, 320 * 4, c.drawnBottom * 4);
        const uint32_t vi[4] = {320, c.viHeight, 0, 0};
        WorkloadParameters parameters;
        parameters.resolutionScale[0] = parameters.resolutionScale[1] = c.scale;
        parameters.downsampleMultiplier = c.multiplier;
        float scale[2];
        uint32_t multiplier = 0;
        WorkloadRenderer::framebufferPairScale(pair, vi, parameters, scale, multiplier);
        SCOPED_TRACE(std::to_string(c.viHeight) + " / " + std::to_string(c.drawnBottom));
        // Exact comparison is fine here, since the scales and their halves (4, 2, 1.5, 1) are all
        // exact in binary floating point.
        EXPECT_EQ(scale[0], c.expectedScale);
        EXPECT_EQ(scale[1], c.expectedScale);
        EXPECT_EQ(multiplier, c.expectedMultiplier);
    }
}

// Runs real frames through one renderer whose collaborators are members of the fixture. The
// renderer is given raw pointers to them, so they must outlive it: members are destroyed in
// reverse order of declaration, which takes the renderer down before the ring, the shared
// resources and the caches, and the device last of all.
class WorkloadRendererFrame : public ::testing::Test {
protected:
    void SetUp() override {
        library.linearSamplers.create(&device, kiln::RenderFilter::LINEAR, false);
        library.nearestSamplers.create(&device, kiln::RenderFilter::NEAREST, false);
        worker = std::make_unique<RenderWorker>(&device, "Workload", kiln::RenderCommandListType::DIRECT);
        cache = std::make_unique<RasterShaderCache>(1, 1);
        cache->setup(&device, kiln::RenderShaderFormat::SPIRV, library, kiln::RenderMultisampling());
        // Waits for the uber shader's pipelines before a test draws, so that frames do not race
        // their creation.
        cache->getUber()->waitForPipelineCreation();
        WorkloadRenderer::External ext;
        ext.device = &device;
        ext.workloadGraphicsWorker = worker.get();
        ext.sharedResources = &shared;
        ext.rasterShaderCache = cache.get();
        ext.textureCache = &textureCache;
        ext.shaderLibrary = &library;
        ext.workloads = ring;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a renderer that was not set up.
        ASSERT_TRUE(renderer.setup(ext));
        // Scale 2 turns the 320 x 240 pair into the 640 x 480 targets the tests expect.
        parameters.resolutionScale[0] = parameters.resolutionScale[1] = 2.0f;
    }

    // One pair drawing colour over 320 x 240 and writing depth when asked.
    Workload& pairWorkload(uint32_t slot, bool depth) {
        Workload& w = ring[slot];
        w.start(slot + 1);
        w.viResolution[0] = 320;
        w.viResolution[1] = 240;
        // Without depth the pair still names a depth address, a different one, so that a test can
        // check that no framebuffer gets made there.
        w.addFramebufferPair(0x100000, 0, 2, 320, depth ? 0x200000 : 0x300000);
        w.fbPairCount = 1;
        FramebufferPair& pair = w.fbPairs[0];
        // In pixels this spans (8, 4) to (100, 240). Its bottom edge gives the framebuffer its
        // height of 240, and at scale 2 the rectangle becomes (16, 8) to (200, 480).
        pair.drawColorRect = FixedPointRect(8 * 4, 4 * 4, 100 * 4, 240 * 4);
        pair.drawDepthRect = pair.drawColorRect;
        // The depth rectangle is set in both variants; this flag alone tells a pair with depth
        // from one without.
        pair.depthWrite = depth ? 1 : 0;
        pair.colorSync = 1;
        return w;
    }

    // Drives one output frame in the order the renderer needs: begin the workload, match it
    // against the previous one if asked, then process the frame. The frame is taken by value
    // because its parameters pointer is redirected to the fixture's.
    void render(uint32_t slot, WorkloadFrame frame, bool match = false) {
        frame.parameters = &parameters;
        renderer.beginWorkload(slot, ring[slot], false);
        if (match) renderer.matchFrames(slot, ring[slot]);
        // The frame mutex covers only the processing, which touches the shared framebuffers and
        // targets; beginning and matching the workload happen before it is taken.
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        renderer.processFrame(slot, ring[slot], frame);
    }

    tessera_test::RecordingDevice device;
    ShaderLibrary library{false, false};
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RasterShaderCache> cache;
    TextureCache textureCache;
    SharedQueueResources shared;
    Workload ring[WorkloadRingSize];
    WorkloadRenderer renderer;
    WorkloadParameters parameters;
};

TEST_F(WorkloadRendererFrame, AFrameGrowsStampsAndLoadsThePairsFramebuffers) {
    pairWorkload(0, true);
    render(0, {});
    GPUFramebuffer* color = shared.framebufferManager.find(0x100000);
    GPUFramebuffer* depth = shared.framebufferManager.find(0x200000);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_TRUE(depth->usedAsDepth);
    EXPECT_EQ(color->height, 240u);
    // All rows count as loaded once the frame has run, so none of the grown height is left waiting
    // for a load.
    EXPECT_EQ(color->loadedRows, color->height);
    EXPECT_EQ(color->lastWriteType, RenderTarget::UsageColor);
    EXPECT_EQ(depth->lastWriteType, RenderTarget::UsageDepth);
    EXPECT_EQ(depth->fmt, 5);
    // Colour and depth of one pair get separate timestamps, colour first, which makes depth the
    // later write.
    EXPECT_LT(color->lastWriteTimestamp, depth->lastWriteTimestamp);
    // The drawn rectangle in target pixels (scale 2).
    EXPECT_EQ(color->drawnRect, FixedPointRect(16 * 4, 8 * 4, 200 * 4, 480 * 4));

    // The key is address, width, pixel size and usage, so colour and depth at one address would be
    // different targets.
    RenderTarget* colorTarget = shared.renderTargetManager.get({0x100000, 320, 2, RenderTarget::UsageColor});
    RenderTarget* depthTarget = shared.renderTargetManager.get({0x200000, 320, 2, RenderTarget::UsageDepth});
    EXPECT_EQ(colorTarget->width, 640u);
    EXPECT_EQ(colorTarget->height, 480u);
    EXPECT_EQ(depthTarget->width, colorTarget->width);
    EXPECT_EQ(depthTarget->height, colorTarget->height);
    EXPECT_EQ(renderer.dummyDepthTarget, nullptr) << "the pair has depth of its own";
    EXPECT_EQ(renderer.framebufferCache->entries.size(), 1u);
}

TEST_F(WorkloadRendererFrame, APairWithoutDepthDrawsOverTheDummyDepthTarget) {
    pairWorkload(0, false);
    render(0, {});
    // A pair without depth still gets a depth attachment: the renderer makes a dummy one and puts
    // it in the cached framebuffer next to the colour target.
    ASSERT_NE(renderer.dummyDepthTarget, nullptr);
    EXPECT_EQ(shared.framebufferManager.find(0x300000), nullptr) << "no depth framebuffer is made";
    ASSERT_EQ(renderer.framebufferCache->entries.size(), 1u);
    EXPECT_EQ(renderer.framebufferCache->entries.begin()->second.depthTarget, renderer.dummyDepthTarget.get());
    // Only a lower bound is checked: the dummy has to cover the 640-wide colour target but may be
    // larger.
    EXPECT_GE(renderer.dummyDepthTarget->width, 640u);
}

TEST_F(WorkloadRendererFrame, AnInterpolationTargetStandsInForTheDisplayTargetForOneFrame) {
    pairWorkload(0, true);
    // A plain first frame creates the display target and its cached framebuffer, the first of the
    // two entries counted below.
    render(0, {});
    std::unique_ptr<RenderTarget> in = renderer.createInterpolationTarget(0x100000, false);
    WorkloadFrame frame;
    frame.interpolationTarget = in.get();
    // The frame number ends up as the discriminator in the framebuffer cache key, which keeps this
    // framebuffer apart from the display target's own.
    frame.frameNumber = 1;
    frame.displayPair = 0;
    frame.prevFrameWeight = 1.0f / 3.0f;
    frame.curFrameWeight = 2.0f / 3.0f;
    render(0, frame);
    EXPECT_EQ(in->width, 640u) << "grown like the target it stands for";
    EXPECT_TRUE(shared.renderTargetManager.overrideTargets.empty()) << "the stand-in ends with the frame";
    ASSERT_EQ(renderer.framebufferCache->entries.size(), 2u);
    bool own = false;
    for (const auto& [key, entry] : renderer.framebufferCache->entries) {
        if (entry.colorTarget == in.get()) own = key.discriminator == 1;
    }
    EXPECT_TRUE(own) << "the interpolation target's framebuffer is keyed by its frame number";
    // Cached framebuffers hold plain pointers to their targets, so they are dropped here while the
    // interpolation target is still alive; it is freed when the test returns.
    renderer.releaseTargets();
    EXPECT_TRUE(renderer.framebufferCache->entries.empty());
}

TEST_F(WorkloadRendererFrame, WorldTransformsBlendAsSoonAsAWorkloadIsMatched) {
    // The frame before was not matched (no target rate then); this one is.
    for (uint32_t slot : {0u, 1u}) {
        pairWorkload(slot, true).drawData.worldTransforms = {Matrix4x4::identity()};
    }
    render(0, {});
    // A frame of an unmatched workload has nothing to blend with and uploads no world transforms.
    EXPECT_TRUE(renderer.worldTransformInterpolator.uploads.empty());
    WorkloadFrame frame;
    frame.prevFrameWeight = 0.0f;
    frame.curFrameWeight = 1.0f / 3.0f;
    render(1, frame, true);
    // The matcher of slot 0 has become the previous one and is still unmatched, so the uploads
    // below can only depend on the current workload's match.
    EXPECT_FALSE(renderer.frameMatchers[renderer.prevFrameMatcher].matched);
    EXPECT_TRUE(renderer.frameMatchers[renderer.curFrameMatcher].matched);
    EXPECT_FALSE(renderer.worldTransformInterpolator.uploads.empty()) << "the first matched workload blends its world transforms";
}

} // namespace
} // namespace workload_renderer_test
