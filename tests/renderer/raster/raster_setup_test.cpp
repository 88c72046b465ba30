// Setting up the raster pipelines without a GPU: the cache's setup by shader format, and a
// specialised build that cannot make its shaders.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "raster/raster_shader_cache.hpp"

namespace raster_setup_test {
namespace {

using Tessera::RasterShader;
using Tessera::RasterShaderCache;
using Tessera::ShaderDescription;

const ShaderDescription TwoCycle = {0x00267E04u, 0x1F0CFDFFu, 0x0C184240u, 0x00102C00u, (1u << 17) | (1u << 3)};

void waitForOutcome(const RasterShaderCache& cache, const ShaderDescription& desc) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cache.getGPUShader(desc) == nullptr && cache.failureCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(RasterSetup, SpecialisationFollowsTheShaderFormat) {
    const Tessera::ShaderLibrary library(false, false);
    struct Row {
        kiln::RenderShaderFormat format;
        bool specialises;
    };
    // SPIR-V reads the embedded modules; this build has no DXIL raster libraries; an unknown
    // format has no raster shaders at all.
    const Row rows[] = {{kiln::RenderShaderFormat::SPIRV, true}, {kiln::RenderShaderFormat::DXIL, false},
                        {kiln::RenderShaderFormat::UNKNOWN, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.format));
        RasterShaderCache cache(1, 2);
        EXPECT_EQ(cache.getUber(), nullptr);
        cache.setup(nullptr, row.format, library, kiln::RenderMultisampling());
        ASSERT_NE(cache.getUber(), nullptr);
        cache.getUber()->waitForPipelineCreation();
        EXPECT_EQ(cache.specializationEnabled(), row.specialises);
        // Without a device nothing exists to draw with: every variant and post-blend pipeline is
        // null, so the draws are skipped.
        for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(cache.getUber()->getPipeline(k & 1, k & 2, k & 4), nullptr);
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(cache.getUber()->postBlendPipeline(Tessera::RasterShaderUber::PostBlend(k)), nullptr);
    }
}

TEST(RasterSetup, ASecondSetupReplacesTheUberShader) {
    const Tessera::ShaderLibrary library(false, false);
    RasterShaderCache cache(1, 1);
    cache.setup(nullptr, kiln::RenderShaderFormat::SPIRV, library, RasterShader::multisamplingPattern(1, true));
    const Tessera::RasterShaderUber* first = cache.getUber();
    cache.discardQueueAndWait();
    cache.reset();
    cache.setup(nullptr, kiln::RenderShaderFormat::SPIRV, library, RasterShader::multisamplingPattern(4, true));
    ASSERT_NE(cache.getUber(), nullptr);
    EXPECT_NE(cache.getUber(), first);
    EXPECT_TRUE(cache.specializationEnabled());
}

TEST(RasterSetup, ABuildWhoseDeviceMakesNoPipelineStoresNothing) {
    // Real modules, no device: the shaders cannot be created, so the build yields no pipeline;
    // nothing is stored, the failure is counted and the draws keep the uber pipelines.
    const Tessera::ShaderLibrary library(false, false);
    RasterShaderCache cache(1, 1);
    cache.setup(nullptr, kiln::RenderShaderFormat::SPIRV, library, kiln::RenderMultisampling());
    cache.submit(TwoCycle);
    waitForOutcome(cache, TwoCycle);
    cache.discardQueueAndWait();
    EXPECT_EQ(cache.getGPUShader(TwoCycle), nullptr);
    EXPECT_EQ(cache.shaderCount(), 0u);
    EXPECT_EQ(cache.failureCount(), 1u);
}

TEST(RasterSetup, BuildsThatCannotMakeTheirShadersThrow) {
    // Unparsed modules cannot be specialised (a partly edited module never reaches the driver);
    // missing modules, missing libraries and unknown formats throw as well.
    std::array<Tessera::SpirvSpecializer, Tessera::RasterModuleSlotCount> unparsed;
    const kiln::RenderMultisampling one;
    EXPECT_THROW(RasterShader::build(nullptr, TwoCycle, nullptr, kiln::RenderShaderFormat::SPIRV, one, nullptr, unparsed.data()),
                 std::runtime_error);
    EXPECT_THROW(RasterShader::build(nullptr, TwoCycle, nullptr, kiln::RenderShaderFormat::SPIRV, one, nullptr, nullptr), std::runtime_error);
    Tessera::ShaderCompiler compiler;
    EXPECT_THROW(RasterShader::build(nullptr, TwoCycle, nullptr, kiln::RenderShaderFormat::DXIL, one, &compiler, nullptr), std::runtime_error);
    EXPECT_THROW(RasterShader::build(nullptr, TwoCycle, nullptr, kiln::RenderShaderFormat::UNKNOWN, one, &compiler, nullptr), std::runtime_error);
}

} // namespace
} // namespace raster_setup_test
