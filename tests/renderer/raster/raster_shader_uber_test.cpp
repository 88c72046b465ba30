/*
 * Checks the uber shader's pipelines against a fake device that records each pipeline request. A
 * fixture hands the shaders and the layout to RasterShaderUber and keeps raw pointers to them, by
 * which the tests later recognise which request belongs to which shader. The order is the same
 * throughout: construct, call waitForPipelineCreation, and only then read the recorded requests
 * and fetch pipelines, because the building is spread over several threads.
 */
#include "raster/raster_shader_uber.hpp"

#include <gtest/gtest.h>

#include "fake_device.hpp"

namespace raster_shader_uber_test {
namespace {

using Tessera::RasterShader;
using Tessera::RasterShaderUber;
using tessera_test::FakeDevice;
using tessera_test::FakeLayout;
using tessera_test::FakeShader;

// The raw pointers do not own anything; they stay valid only as long as the RasterShaderUber
// returned by make. The device is passed by address, so the fixture has to be declared before that
// object and outlive it.
struct UberFixture {
    FakeDevice device;
    const kiln::RenderShader* vertex = nullptr;
    const kiln::RenderShader* pixel = nullptr;
    const kiln::RenderShader* postBlend[3] = {};
    const kiln::RenderPipelineLayout* layout = nullptr;

    // A failingVariant of 0xFF means that no variant fails. It cannot clash with a real one, since
    // those run from 0 to 7.
    std::unique_ptr<RasterShaderUber> make(uint32_t threads, const kiln::RenderMultisampling& multisampling, bool usesHDR,
                                           uint32_t failingVariant = 0xFF) {
        auto vertexShader = std::make_unique<FakeShader>();
        auto pixelShader = std::make_unique<FakeShader>();
        auto pipelineLayout = std::make_unique<FakeLayout>();
        std::array<std::unique_ptr<kiln::RenderShader>, 3> postBlendShaders;
        for (int k = 0; k < 3; k++) {
            postBlendShaders[k] = std::make_unique<FakeShader>();
            postBlend[k] = postBlendShaders[k].get();
        }
        // The addresses must be taken before the std::move calls below, which leave the local
        // unique_ptrs empty.
        vertex = vertexShader.get();
        pixel = pixelShader.get();
        layout = pipelineLayout.get();
        // The failure is set up before construction because the tests start no build themselves;
        // after make returns they only wait for it to finish.
        if (failingVariant != 0xFF) device.failWhere(pixel, failingVariant);
        return std::make_unique<RasterShaderUber>(&device, std::move(pipelineLayout), std::move(vertexShader),
                                                  std::move(pixelShader), std::move(postBlendShaders), multisampling, usesHDR,
                                                  threads);
    }
};

// Variant k goes to list k % n, where n is the thread count limited to the range 1 to 8. With 3
// threads, list 1 gets 1, 4 and 7, and list 2 only 2 and 5. Zero threads still yields one list, so
// no variant is lost.
TEST(RasterShaderUber, VariantsAreSharedRoundRobinOverAtMostEightThreads) {
    using Lists = std::vector<std::vector<uint32_t>>;
    struct Case {
        uint32_t threads;
        Lists lists;
    };
    const Case cases[] = {
        {0, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {1, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {3, {{0, 3, 6}, {1, 4, 7}, {2, 5}}},
        {8, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}},
        {14, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}},
    };
    for (const Case& c : cases) EXPECT_EQ(RasterShaderUber::jobAssignment(c.threads), c.lists) << c.threads << " threads";
    // The three switches are bits 0, 1 and 2 of the index, in argument order: true, false, true
    // gives 1 + 4 = 5.
    EXPECT_EQ(RasterShaderUber::variantIndex(true, false, true), 5u);
    EXPECT_EQ(RasterShaderUber::variantIndex(false, true, false), 2u);
    EXPECT_EQ(RasterShaderUber::variantIndex(true, true, true), 7u);
}

// Runs with one thread, with fewer threads than variants and with more, since the result must not
// depend on the count. Only the order of the requests may differ.
TEST(RasterShaderUber, BuildsEveryVariantOnceWithVariantZeroFirst) {
    const kiln::RenderMultisampling four = RasterShader::multisamplingPattern(4, true);
    for (uint32_t threads : {1u, 3u, 14u}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        UberFixture f;
        std::unique_ptr<RasterShaderUber> uber = f.make(threads, four, true);
        uber->waitForPipelineCreation();
        uber->waitForPipelineCreation(); // the second call returns at once
        EXPECT_EQ(uber->pipelineThreadCount(), std::min(threads, 8u));
        EXPECT_EQ(uber->layout(), f.layout);

        std::vector<uint32_t> variants;
        for (const FakeDevice::Request& r : f.device.requests()) {
            const kiln::RenderGraphicsPipelineDesc& d = r.desc;
            EXPECT_EQ(d.multisampling.sampleCount, 4u);
            EXPECT_TRUE(d.multisampling.sampleLocationsEnabled);
            EXPECT_EQ(d.renderTargetFormat[0], kiln::RenderFormat::R16G16B16A16_UNORM);
            EXPECT_EQ(d.vertexShader, f.vertex);
            EXPECT_EQ(d.pipelineLayout, f.layout);
            EXPECT_FALSE(d.depthClipEnabled);
            EXPECT_EQ(d.cullMode, kiln::RenderCullMode::NONE);
            // The checks above hold for every request, including the post-blend ones. Those use
            // other pixel shaders and are left out from here on, so that only the uber variants
            // are counted.
            if (d.pixelShader != f.pixel) continue;
            variants.push_back(r.variant());
            EXPECT_EQ(d.renderTargetBlend[0].srcBlend, kiln::RenderBlend::SRC1_ALPHA);
            EXPECT_EQ(d.renderTargetBlend[0].dstBlend, kiln::RenderBlend::INV_SRC1_ALPHA);
        }
        ASSERT_EQ(variants.size(), 8u);
        EXPECT_EQ(variants[0], 0u) << "variant 0 is built before the others";
        // With several threads the order after variant 0 is not fixed, so it is removed by
        // sorting. Eight entries that equal 0 to 7 afterwards mean that each variant was requested
        // exactly once.
        std::sort(variants.begin(), variants.end());
        for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(variants[k], k);
        if (threads == 1) {
            std::vector<uint32_t> order;
            for (const FakeDevice::Request& r : f.device.requests())
                if (r.desc.pixelShader == f.pixel) order.push_back(r.variant());
            EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "one thread builds them in order";
        }
        // The masked bits of k serve as the three on/off arguments: k = 6 passes 0, 2 and 4, so
        // the last two are on. This matches the bit order of variantIndex.
        for (uint32_t k = 0; k < 8; k++) EXPECT_NE(uber->getPipeline(k & 1, k & 2, k & 4), nullptr);
    }
}

// Colour uses ONE and ONE, so ADD gives destination plus source and REV_SUBTRACT gives destination
// minus source. Alpha uses ZERO and ONE, which leaves the destination alpha as it was.
TEST(RasterShaderUber, PostBlendPipelinesAddOrSubtractColourAndKeepAlpha) {
    UberFixture f;
    std::unique_ptr<RasterShaderUber> uber = f.make(2, RasterShader::multisamplingPattern(1, true), false);
    uber->waitForPipelineCreation();
    const kiln::RenderBlendOperation expected[3] = {kiln::RenderBlendOperation::ADD, kiln::RenderBlendOperation::REV_SUBTRACT,
                                                    kiln::RenderBlendOperation::REV_SUBTRACT};
    int found = 0;
    for (const FakeDevice::Request& r : f.device.requests()) {
        // The requests are matched by pixel shader address, because their position in the record
        // depends on how the threads ran.
        for (int k = 0; k < 3; k++) {
            if (r.desc.pixelShader != f.postBlend[k]) continue;
            SCOPED_TRACE(k);
            found++;
            const kiln::RenderBlendDesc& b = r.desc.renderTargetBlend[0];
            EXPECT_TRUE(b.blendEnabled);
            EXPECT_EQ(b.srcBlend, kiln::RenderBlend::ONE);
            EXPECT_EQ(b.dstBlend, kiln::RenderBlend::ONE);
            EXPECT_EQ(b.blendOp, expected[k]);
            EXPECT_EQ(b.srcBlendAlpha, kiln::RenderBlend::ZERO);
            EXPECT_EQ(b.dstBlendAlpha, kiln::RenderBlend::ONE);
            EXPECT_EQ(b.blendOpAlpha, kiln::RenderBlendOperation::ADD);
            EXPECT_EQ(b.renderTargetWriteMask, 0xF);
            EXPECT_FALSE(r.desc.depthEnabled);
            EXPECT_FALSE(r.desc.depthWriteEnabled);
            EXPECT_FALSE(r.desc.stencilEnabled);
            EXPECT_EQ(r.desc.depthFunction, kiln::RenderComparisonFunction::NEVER);
            EXPECT_EQ(r.desc.depthTargetFormat, kiln::RenderFormat::D32_FLOAT);
            EXPECT_EQ(r.desc.renderTargetFormat[0], kiln::RenderFormat::R8G8B8A8_UNORM);
            EXPECT_EQ(r.desc.multisampling.sampleCount, 1u);
            EXPECT_EQ(r.desc.inputElementsCount, 3u);
        }
    }
    // Without this count the test would also pass if no request had matched and none of the checks
    // above had run.
    EXPECT_EQ(found, 3);
    for (int k = 0; k < 3; k++) EXPECT_NE(uber->postBlendPipeline(RasterShaderUber::PostBlend(k)), nullptr);
}

// Variant 0 is the interesting failure, because it is built before the others: they must still be
// built and the wait must still return. Variant 5 stands for a failure among the later ones.
TEST(RasterShaderUber, AFailedVariantIsNullAndHoldsNoThreadBack) {
    for (uint32_t failing : {0u, 5u}) {
        SCOPED_TRACE(::testing::Message() << "variant " << failing << " fails");
        UberFixture f;
        std::unique_ptr<RasterShaderUber> uber = f.make(8, {}, false, failing);
        uber->waitForPipelineCreation();
        for (uint32_t k = 0; k < 8; k++) {
            // Compares two booleans, so it demands null for the failing variant and a real
            // pipeline for each of the other seven.
            EXPECT_EQ(uber->getPipeline(k & 1, k & 2, k & 4) == nullptr, k == failing) << "variant " << k;
        }
    }
}

} // namespace
} // namespace raster_shader_uber_test
