// The shader library on lavapipe: every entry made for one and four samples, the targets the
// pipelines draw into, and what a sample-count change keeps.
#include <gtest/gtest.h>

#include "library_fixture.hpp"
#include "shader_library/embedded_shaders.hpp"

namespace shader_library_test {
namespace {

using library_test::LibraryTest;
using Tessera::ShaderLibrary;
using Tessera::ShaderRecord;

// Sets up shader libraries on the fixture's device and checks which records hold a pipeline and a
// layout after each setup step. The tests walk one list of named records, so a failure prints
// which record it was. The multisampled copies are not in that list, because a one-sample setup
// leaves their pipelines empty; the tests check them by hand. A test that builds its own library
// calls the common setup first and the multisampling setup after it. The list holds plain pointers
// into the library and must not outlive it.
std::vector<std::pair<const char*, const ShaderRecord*>> entries(const ShaderLibrary& l) {
    return {{"bicubicScaling", &l.bicubicScaling},
            {"boxFilter", &l.boxFilter},
            {"compose", &l.compose},
            {"rtVisualization", &l.rtVisualization},
            {"fbChangesClear", &l.fbChangesClear},
            {"fbChangesDrawColor", &l.fbChangesDrawColor},
            {"fbChangesDrawDepth", &l.fbChangesDrawDepth},
            {"fbChangesCompare", &l.fbChangesCompare},
            {"fbChangesFull", &l.fbChangesFull},
            {"fbReinterpret", &l.fbReinterpret},
            {"fbWriteColor", &l.fbWriteColor},
            {"fbWriteDepth", &l.fbWriteDepth},
            {"fbWriteDepthMS", &l.fbWriteDepthMS},
            {"textureFilter", &l.textureFilter},
            {"histogramAverage", &l.histogramAverage},
            {"histogramClear", &l.histogramClear},
            {"histogramSet", &l.histogramSet},
            {"idle", &l.idle},
            {"luminanceHistogram", &l.luminanceHistogram},
            {"postProcess", &l.postProcess},
            {"rspModify", &l.rspModify},
            {"rspProcess", &l.rspProcess},
            {"rspSmoothNormal", &l.rspSmoothNormal},
            {"rspVertexTestZ", &l.rspVertexTestZ},
            {"rspVertexTestZMS", &l.rspVertexTestZMS},
            {"rspWorld", &l.rspWorld},
            {"renderTargetCopyColorToDepth", &l.renderTargetCopyColorToDepth},
            {"renderTargetCopyDepthToColor", &l.renderTargetCopyDepthToColor},
            {"textureDecode", &l.textureDecode},
            {"textureCopy", &l.textureCopy},
            {"videoInterfaceLinear", &l.videoInterfaceLinear},
            {"videoInterfaceNearest", &l.videoInterfaceNearest},
            {"videoInterfacePixel", &l.videoInterfacePixel}};
}

// A render interface whose shader format the library has no blobs for.
class OtherFormatInterface : public kiln::RenderInterface {
public:
    // The test passes the fixture's own device beside this interface, so no device has to come
    // from here.
    std::unique_ptr<kiln::RenderDevice> createDevice(const std::string&) override { return nullptr; }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const kiln::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
    // The getter returns a reference, so the empty list has to live as long as the interface.
    std::vector<std::string> names;
    // UNKNOWN is the format that the last test of this file expects the library not to hold.
    kiln::RenderInterfaceCapabilities capabilities{kiln::RenderShaderFormat::UNKNOWN};
};

TEST_F(LibraryTest, EveryEntryIsMadeForOneSample) {
    const ShaderLibrary* l = library();
    for (const auto& [name, record] : entries(*l)) EXPECT_TRUE(record->isValid()) << name;
    // One sampler of each filter is looked at, with a different address mode in each.
    EXPECT_NE(l->linearSamplers.clampClamp, nullptr);
    EXPECT_NE(l->nearestSamplers.borderBorder, nullptr);
    // Multisampled copies exist only once a count of 2, 4 or 8 was set up.
    EXPECT_EQ(l->textureCopyMS.pipeline, nullptr);
    EXPECT_EQ(l->renderTargetCopyDepthToColorMS.pipeline, nullptr);
    // This layout is there before its pipeline: a one-sample setup already makes it, and only the
    // pipeline waits for a higher count.
    EXPECT_NE(l->renderTargetCopyDepthToColorMS.pipelineLayout, nullptr);
}

TEST_F(LibraryTest, FourSamplesMakeTheMultisampledCopiesAndACountOfOneKeepsThem) {
    // The flag changes the colour format that the library reports, so the whole sequence runs once
    // for each format.
    for (bool hdr : {false, true}) {
        ShaderLibrary l(hdr, false);
        l.setupCommonShaders(renderInterface(), device());
        kiln::RenderMultisampling four;
        four.sampleCount = 4;
        l.setupMultisamplingShaders(renderInterface(), device(), four);
        for (const auto& [name, record] : entries(l)) EXPECT_TRUE(record->isValid()) << name;
        EXPECT_TRUE(l.textureCopyMS.isValid());
        EXPECT_TRUE(l.renderTargetCopyDepthToColorMS.isValid());
        EXPECT_TRUE(l.renderTargetCopyColorToDepthMS.isValid());
        EXPECT_EQ(l.colorFormat(), hdr ? kiln::RenderFormat::R16G16B16A16_UNORM : kiln::RenderFormat::R8G8B8A8_UNORM);

        // The addresses are kept only to be compared after the second setup. An equal address
        // means that the object was kept, and none of these pointers is followed.
        const kiln::RenderPipeline* copyMS = l.textureCopyMS.pipeline.get();
        const kiln::RenderPipelineLayout* copyMSLayout = l.textureCopyMS.pipelineLayout.get();
        const kiln::RenderPipeline* depthToColorMS = l.renderTargetCopyDepthToColorMS.pipeline.get();
        const kiln::RenderPipeline* vertexTest = l.rspVertexTestZ.pipeline.get();
        // A default description stands for one sample, so this is the step down from four samples
        // to one.
        l.setupMultisamplingShaders(renderInterface(), device(), kiln::RenderMultisampling());
        EXPECT_EQ(l.textureCopyMS.pipeline.get(), copyMS);
        EXPECT_EQ(l.textureCopyMS.pipelineLayout.get(), copyMSLayout);
        EXPECT_EQ(l.renderTargetCopyDepthToColorMS.pipeline.get(), depthToColorMS);
        // Unlike the copies above, this pipeline is made anew when the count changes, and its
        // record must be complete again afterwards.
        EXPECT_NE(l.rspVertexTestZ.pipeline.get(), vertexTest);
        EXPECT_TRUE(l.rspVertexTestZ.isValid());
    }
}

TEST_F(LibraryTest, AFormatWithoutBlobsLeavesEveryEntryEmpty) {
    OtherFormatInterface other;
    ShaderLibrary l(false, false);
    // The device is the working one and only the interface differs, so empty records come from the
    // shader format and not from a failing device.
    l.setupCommonShaders(&other, device());
    kiln::RenderMultisampling four;
    four.sampleCount = 4;
    l.setupMultisamplingShaders(&other, device(), four);
    for (const auto& [name, record] : entries(l)) {
        // Pipeline and layout are checked separately, so a record that was only half filled also
        // fails.
        EXPECT_EQ(record->pipeline, nullptr) << name;
        EXPECT_EQ(record->pipelineLayout, nullptr) << name;
    }
    // Samplers are made without any shader blob, so the format does not keep them from existing.
    EXPECT_NE(l.linearSamplers.wrapWrap, nullptr);
}

TEST(ShaderFormats, SpirvIsAlwaysHeldAndDxilOnlyWhenEveryShaderHasIt) {
    EXPECT_TRUE(ShaderLibrary::holdsShaderFormat(kiln::RenderShaderFormat::SPIRV));
    // The expected answer is worked out from the embedded table, so the test holds for builds with
    // and without DXIL. A single shader with a DXIL size of 0 is enough to make it false.
    bool everyDxil = true;
    for (const Tessera::EmbeddedShader& shader : Tessera::embeddedShaders()) everyDxil = everyDxil && shader.dxilSize > 0;
    EXPECT_EQ(ShaderLibrary::holdsShaderFormat(kiln::RenderShaderFormat::DXIL), everyDxil);
    EXPECT_FALSE(ShaderLibrary::holdsShaderFormat(kiln::RenderShaderFormat::UNKNOWN));
}

} // namespace
} // namespace shader_library_test
