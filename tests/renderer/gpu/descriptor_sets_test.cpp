/*
 * Checks that the descriptor set classes declare the bindings, kinds and immutable samplers
 * expected of them, and that their named index members match. Most tests need no GPU: a set built
 * without a device still has its full description, and the fake device stands in where samplers or
 * set creation are needed. The last fixture repeats the work on a real Vulkan device, where each
 * set is created, has its descriptors written and goes into a pipeline layout. One table of cases,
 * holding a factory and an expected layout text per class, drives both halves. Sets borrow their
 * samplers, so the library is declared before the sets that use it.
 */
#include "gpu/descriptor_sets.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fake_render_device.hpp"
#include "gpu/raster_descriptor_sets.hpp"
#include "vulkan_test_device.hpp"

namespace descriptor_sets_test {
namespace {

using namespace Tessera;
using Range = kiln::RenderDescriptorRangeType;

// The two sampler sets of a library, made on the fake device.
struct FakeLibrary {
    // Declared before the samplers, so it exists when they are created and is destroyed after
    // them.
    tessera_test::FakeRenderDevice device;
    ShaderLibrarySamplers samplers;
    FakeLibrary() {
        // The last argument turns anisotropic filtering on, here for the linear set and not for
        // the nearest one. The SamplerSet test below checks that it ends up in anisotropyEnabled.
        samplers.nearestSamplers.create(&device, kiln::RenderFilter::NEAREST, false);
        samplers.linearSamplers.create(&device, kiln::RenderFilter::LINEAR, true);
    }
};

// A set's ranges as "binding:kind" words, and a check that each is one dense index.
std::string layoutOf(const DescriptorSetBuilder& set) {
    // Lookups go through at(), which throws for a kind missing from this table. A new range type
    // therefore makes the test fail loudly instead of yielding a layout text with a gap.
    static const std::map<Range, const char*> kinds = {
        {Range::CONSTANT_BUFFER, "cb"},   {Range::FORMATTED_BUFFER, "fb"},
        {Range::READ_WRITE_FORMATTED_BUFFER, "rwfb"}, {Range::TEXTURE, "tex"},
        {Range::READ_WRITE_TEXTURE, "rwtex"}, {Range::SAMPLER, "smp"},
        {Range::STRUCTURED_BUFFER, "sb"}, {Range::READ_WRITE_STRUCTURED_BUFFER, "rwsb"},
        {Range::BYTE_ADDRESS_BUFFER, "bab"}, {Range::READ_WRITE_BYTE_ADDRESS_BUFFER, "rwbab"},
        {Range::ACCELERATION_STRUCTURE, "as"}};
    std::string text;
    for (const kiln::RenderDescriptorRange& range : set.descriptorRanges) {
        if (!text.empty()) text += " ";
        // The binding number is printed, not the position in the vector, so a gap or a wrong order
        // in the bindings shows in the text.
        text += std::to_string(range.binding) + ":" + kinds.at(range.type);
        // A count is added only when it differs from one. The boundless texture array, binding 0
        // with 8192 entries, gives "0:tex" followed by "x8192", hence the "texx8192" in the table.
        if (range.count != 1) text += "x" + std::to_string(range.count);
    }
    return text;
}

// One row of the layout table. The factory takes the sampler library in every case, even for sets
// that need none, so that a single loop can build them all through the base class pointer.
struct LayoutCase {
    const char* name;
    std::function<std::unique_ptr<DescriptorSetBuilder>(const ShaderLibrarySamplers*)> make;
    const char* layout;
};

// Factory for sets built with no arguments; the library it is handed is ignored.
template <typename Set>
std::function<std::unique_ptr<DescriptorSetBuilder>(const ShaderLibrarySamplers*)> plain() {
    return [](const ShaderLibrarySamplers*) { return std::make_unique<Set>(); };
}
// Factory for sets that take immutable samplers from the library. The set refers to those
// samplers, so the library must live at least as long as what this returns.
template <typename Set>
std::function<std::unique_ptr<DescriptorSetBuilder>(const ShaderLibrarySamplers*)> withLibrary() {
    return [](const ShaderLibrarySamplers* library) { return std::make_unique<Set>(library); };
}

// Built on the first call and shared by the fake device test and the Vulkan test. The rows hold
// factories rather than sets, so each test gets fresh objects and cannot see what another did to
// them.
const std::vector<LayoutCase>& layoutCases() {
    static const std::vector<LayoutCase> cases = {
        {"BicubicScaling", withLibrary<BicubicScalingDescriptorSet>(), "1:tex 2:rwtex 3:smp"},
        {"BoxFilter", plain<BoxFilterDescriptorSet>(), "1:tex 2:rwtex"},
        {"Compose", withLibrary<ComposeDescriptorSet>(), "0:smp 1:tex 2:tex 3:tex 4:tex 5:tex 6:tex 7:tex"},
        {"FbChangesClear", plain<FbChangesClearDescriptorSet>(), "0:rwsb"},
        {"FbChangesBuffer", plain<FbChangesBufferDescriptorSet>(), "1:fb 2:fb 3:rwsb"},
        {"FbChangesTexture", plain<FbChangesTextureDescriptorSet>(), "0:rwtex 1:rwtex 2:rwtex"},
        {"FbChangesDraw", plain<FbChangesDrawDescriptorSet>(), "1:tex 2:tex 3:tex"},
        {"FbReinterpret", plain<FbReinterpretDescriptorSet>(), "1:tex 2:tex 3:rwtex"},
        {"FbWriteBuffer", plain<FbWriteBufferDescriptorSet>(), "1:rwfb"},
        {"FbWriteTexture", plain<FbWriteTextureDescriptorSet>(), "0:tex"},
        {"TextureFilter", withLibrary<TextureFilterDescriptorSet>(), "1:tex 2:rwtex 3:smp"},
        {"HistogramAverage", plain<HistogramAverageDescriptorSet>(), "1:bab 2:rwtex"},
        {"HistogramClear", plain<HistogramClearDescriptorSet>(), "0:rwbab"},
        {"HistogramSet", plain<HistogramSetDescriptorSet>(), "1:rwtex"},
        {"LuminanceHistogram", plain<LuminanceHistogramDescriptorSet>(), "1:tex 2:rwbab"},
        {"PostProcess", withLibrary<PostProcessDescriptorSet>(), "0:cb 1:tex 2:tex 3:tex 4:smp"},
        {"RenderTargetCopy", plain<RenderTargetCopyDescriptorSet>(), "1:tex"},
        {"RSPModify", plain<RSPModifyDescriptorSet>(), "1:fb 2:rwsb"},
        {"RSPProcess", plain<RSPProcessDescriptorSet>(),
         "1:fb 2:fb 3:fb 4:fb 5:fb 6:fb 7:fb 8:fb 9:fb 10:fb 11:fb 12:fb 13:sb 14:sb 15:sb 16:sb 17:sb 18:sb "
         "19:rwsb 20:rwsb 21:rwsb"},
        {"RSPSmoothNormal", plain<RSPSmoothNormalDescriptorSet>(), "1:sb 2:sb 3:sb 4:rwsb"},
        {"RSPVertexTestZ", plain<RSPVertexTestZDescriptorSet>(), "1:sb 2:sb 3:rwsb"},
        {"RSPWorld", plain<RSPWorldDescriptorSet>(), "1:fb 2:fb 3:fb 4:fb 5:sb 6:sb 7:sb 8:rwsb 9:rwsb 10:rwsb"},
        {"TextureCopy", plain<TextureCopyDescriptorSet>(), "1:tex"},
        {"TextureDecode", plain<TextureDecodeDescriptorSet>(), "1:tex 2:rwtex"},
        {"VideoInterface",
         [](const ShaderLibrarySamplers* library) {
             // This set takes one sampler instead of the whole library, so neither helper fits and
             // the row picks the sampler itself.
             return std::make_unique<VideoInterfaceDescriptorSet>(library->linearSamplers.borderBorder.get());
         },
         "1:tex 2:smp"},
        {"RasterTexture", [](const ShaderLibrarySamplers*) { return std::make_unique<RasterTextureDescriptorSet>(); },
         "0:texx8192"},
        {"RasterFramebuffer", plain<RasterFramebufferDescriptorSet>(), "0:cb 1:tex 2:tex"},
    };
    return cases;
}

// Covers the description alone: the factories pass no device, so the constructor has to finish the
// layout by itself.
TEST(DescriptorSetLayouts, EveryClassDeclaresItsBindingsInOrder) {
    FakeLibrary library;
    for (const LayoutCase& c : layoutCases()) {
        std::unique_ptr<DescriptorSetBuilder> set = c.make(&library.samplers);
        EXPECT_EQ(layoutOf(*set), c.layout) << c.name;
        // The constructor must have closed the description by now, because the pointer and count
        // checked next are what a device would read.
        EXPECT_FALSE(set->open) << c.name;
        // The description points into the set's own vector instead of holding a copy. Adding a
        // range after this point could move the vector's storage and leave the pointer stale.
        EXPECT_EQ(set->descriptorSetDesc.descriptorRanges, set->descriptorRanges.data()) << c.name;
        EXPECT_EQ(set->descriptorSetDesc.descriptorRangesCount, set->descriptorRanges.size()) << c.name;
        // Without a device there is a description and no GPU set.
        EXPECT_EQ(set->get(), nullptr) << c.name;
    }
}

// Index members are positions in the flat descriptor numbering, not shader binding numbers. When
// bindings start at 1, as in RSPProcess, binding 1 has index 0 and binding 21 has index 20; when
// they start at 0, as in Compose, the two agree.
TEST(DescriptorSetLayouts, IndicesAreDenseInBindingOrder) {
    FakeLibrary library;
    const RSPProcessDescriptorSet process;
    EXPECT_EQ(process.srcPos, 0u);
    // Bindings 1 to 12 are the formatted buffers, so the last of them has index 11 and the first
    // structured buffer, at binding 13, follows with index 12.
    EXPECT_EQ(process.srcLookAtIndices, 11u);
    EXPECT_EQ(process.rspViewportVector, 12u);
    EXPECT_EQ(process.dstCol, 20u);
    const BoxFilterDescriptorSet box;
    EXPECT_EQ(box.gInput, 0u);
    EXPECT_EQ(box.gOutput, 1u);
    const ComposeDescriptorSet compose(&library.samplers);
    EXPECT_EQ(compose.gSampler, 0u);
    // Listed in binding order. The sampler takes index 0, so texture i of this array must have
    // index i + 1, which gives 1 to 7.
    const uint32_t textures[] = {compose.unusedTexture, compose.gDiffuse,    compose.gDirectLight, compose.gIndirectLight,
                                 compose.gReflection,   compose.gRefraction, compose.gTransparent};
    for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(textures[i], i + 1);
    const RSPWorldDescriptorSet world;
    EXPECT_EQ(world.srcPos, 0u);
    // The layout has ten ranges, so index 9 is the last one. A range dropped or added before it
    // would shift this value.
    EXPECT_EQ(world.dstVel, 9u);
    const PostProcessDescriptorSet post(&library.samplers);
    EXPECT_EQ(post.RtParams, 0u);
    EXPECT_EQ(post.gSampler, 4u);
}

// Compares pointers, not sampler settings: a set must refer to the very object in the library, and
// to the right one of the nearest and linear variants.
TEST(DescriptorSetLayouts, ImmutableSamplersAreTheLibrarysOwn) {
    FakeLibrary library;
    const ShaderLibrarySamplers& s = library.samplers;
    const struct {
        const char* name;
        std::unique_ptr<DescriptorSetBuilder> set;
        // Position in descriptorRanges, not a binding number. The bicubic sampler has binding 3
        // but is the third range, so 2 is given here.
        uint32_t range;
        const kiln::RenderSampler* sampler;
    } cases[] = {
        {"bicubic", std::make_unique<BicubicScalingDescriptorSet>(&s), 2, s.nearestSamplers.clampClamp.get()},
        {"compose", std::make_unique<ComposeDescriptorSet>(&s), 0, s.linearSamplers.clampClamp.get()},
        {"texture filter", std::make_unique<TextureFilterDescriptorSet>(&s), 2, s.nearestSamplers.clampClamp.get()},
        {"post process", std::make_unique<PostProcessDescriptorSet>(&s), 4, s.linearSamplers.clampClamp.get()},
        {"video interface", std::make_unique<VideoInterfaceDescriptorSet>(s.nearestSamplers.borderBorder.get()), 1,
         s.nearestSamplers.borderBorder.get()},
    };
    for (const auto& c : cases) {
        const kiln::RenderDescriptorRange& range = c.set->descriptorRanges[c.range];
        // Both checks are fatal because the line after them reads through immutableSampler, which
        // would crash on a null pointer.
        ASSERT_EQ(range.type, Range::SAMPLER) << c.name;
        ASSERT_NE(range.immutableSampler, nullptr) << c.name;
        // immutableSampler points at an array with one entry per descriptor of the range; these
        // ranges have a single one, so only entry 0 is read.
        EXPECT_EQ(range.immutableSampler[0], c.sampler) << c.name;
    }
}

// The acceleration structure sits in the middle of the set, at binding 26. Leaving it out moves
// every later index down by one while the bindings keep their numbers, so shaders and index
// members must agree on which variant is in use.
TEST(RasterDescriptorSets, CommonSetHasTheAccelerationStructureOnlyWithRayTracing) {
    FakeLibrary library;
    for (bool raytracing : {false, true}) {
        const RasterCommonDescriptorSet set(&library.samplers, raytracing);
        // Added to the index expected without ray tracing, for each member that lies behind the
        // acceleration structure.
        const uint32_t shift = raytracing ? 1 : 0;
        EXPECT_EQ(set.descriptorRanges.size(), 66u + shift) << raytracing;
        // An absent binding reads as 0, which is also the index of FrParams. The value 0 alone
        // therefore does not tell a caller that the structure is missing; the ray tracing flag has
        // to be known.
        EXPECT_EQ(set.bindingIndices[26], raytracing ? 25u : 0u) << raytracing;
        EXPECT_EQ(set.accelerationStructure, raytracing ? 25u : 0u) << raytracing;
        EXPECT_EQ(set.bindingIndices[27], 25u + shift) << raytracing;
        EXPECT_EQ(set.FrParams, 0u);
        EXPECT_EQ(set.DynamicRenderParams, 5u);
        EXPECT_EQ(set.gLinearWrapWrapSampler, 6u);
        EXPECT_EQ(set.gNearestClampClampSampler, 23u);
        EXPECT_EQ(set.RtParams, 24u);
        // Bindings 46, 60 and 66.
        EXPECT_EQ(set.gShadingPosition, 44u + shift) << raytracing;
        EXPECT_EQ(set.gDepth, 58u + shift) << raytracing;
        EXPECT_EQ(set.gFilteredIndirectLight, 64u + shift) << raytracing;
        // Up to binding 25 every index is the binding minus one, and from 27 on one less again
        // without ray tracing.
        for (uint32_t binding = 1; binding <= RasterCommonDescriptorSet::LastBinding; binding++) {
            // Binding 26 breaks the formula, since it has an index in one variant and none in the
            // other; it was checked above.
            if (binding == 26) continue;
            // Binding 25 gives 24 in both variants. Binding 27 gives 26 with ray tracing and 25
            // without, because the missing binding 26 takes no index.
            const uint32_t expected = binding - 1 - ((binding > 26 && !raytracing) ? 1 : 0);
            EXPECT_EQ(set.bindingIndices[binding], expected) << binding << " " << raytracing;
        }
        // The samplers are the first nine of each library set, linear first.
        EXPECT_EQ(set.descriptorRanges[6].immutableSampler[0], library.samplers.linearSamplers.wrapWrap.get());
        EXPECT_EQ(set.descriptorRanges[14].immutableSampler[0], library.samplers.linearSamplers.clampClamp.get());
        EXPECT_EQ(set.descriptorRanges[15].immutableSampler[0], library.samplers.nearestSamplers.wrapWrap.get());
        EXPECT_EQ(set.descriptorRanges[23].immutableSampler[0], library.samplers.nearestSamplers.clampClamp.get());
    }
}

// The range declared in the layout has a fixed size, while the number of descriptors wanted for
// one particular set goes into boundlessRangeSize. Sets of different sizes thus share one layout,
// and a count of 0 is accepted too.
TEST(RasterDescriptorSets, TextureSetDeclaresTheWholeArrayAsBoundless) {
    for (uint32_t count : {0u, 17u, 8192u}) {
        const RasterTextureDescriptorSet set(nullptr, count);
        ASSERT_EQ(set.descriptorRanges.size(), 1u);
        EXPECT_EQ(set.descriptorRanges[0].count, 8192u);
        EXPECT_EQ(set.descriptorRanges[0].binding, 0u);
        EXPECT_TRUE(set.descriptorSetDesc.lastRangeIsBoundless);
        EXPECT_EQ(set.descriptorSetDesc.boundlessRangeSize, count);
        EXPECT_EQ(set.textureCount, count);
        // Two names for the same index: the set has one array, and both members refer to its
        // start.
        EXPECT_EQ(set.gTextures, 0u);
        EXPECT_EQ(set.gTMEM, 0u);
    }
    // A set with fixed ranges for contrast, whose boundless flag must stay off.
    const RasterFramebufferDescriptorSet framebuffer;
    EXPECT_EQ(framebuffer.FbParams, 0u);
    EXPECT_EQ(framebuffer.gBackgroundDepth, 2u);
    EXPECT_FALSE(framebuffer.descriptorSetDesc.lastRangeIsBoundless);
}

// The expected order of calls is begin, then the additions, then end, after which layoutDesc can
// be read. The builder must own copies of everything it was given, since callers may pass sets
// that are gone before the description is used.
TEST(PipelineLayoutBuilder, CopiedSetsOutliveTheirBuilders) {
    FakeLibrary library;
    PipelineLayoutBuilder layout;
    layout.begin();
    layout.addPushConstant(0, 0, 24, kiln::RenderShaderStageFlag::COMPUTE);
    uint32_t first = 0;
    uint32_t second = 0;
    {
        // Built on the heap and freed, so that AddressSanitizer sees any pointer left into them.
        auto source = std::make_unique<TextureFilterDescriptorSet>(&library.samplers);
        // The return value is the set's index within the layout, counted from 0 in the order of
        // the calls.
        first = layout.addDescriptorSet(*source);
        auto other = std::make_unique<RSPVertexTestZDescriptorSet>();
        second = layout.addDescriptorSet(*other);
        auto framebuffer = std::make_unique<RasterFramebufferDescriptorSet>();
        layout.addDescriptorSet(*framebuffer);
    }
    // Called after the sets were freed, so the pointers inside the description can only be filled
    // in from the builder's own copies.
    layout.end();
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    const kiln::RenderPipelineLayoutDesc& desc = layout.layoutDesc;
    ASSERT_EQ(desc.pushConstantRangesCount, 1u);
    EXPECT_EQ(desc.pushConstantRanges[0].size, 24u);
    EXPECT_EQ(desc.pushConstantRanges[0].offset, 0u);
    // No root descriptor was added, and an empty list is passed as a null pointer.
    EXPECT_EQ(desc.rootDescriptorDescs, nullptr);
    // Fatal, because the three descriptions are indexed next. The same goes for the range counts,
    // on which the reads of range 2 rely.
    ASSERT_EQ(desc.descriptorSetDescsCount, 3u);
    // Each set's description points at its own ranges inside the builder.
    const kiln::RenderDescriptorSetDesc& set0 = desc.descriptorSetDescs[0];
    const kiln::RenderDescriptorSetDesc& set1 = desc.descriptorSetDescs[1];
    const kiln::RenderDescriptorSetDesc& set2 = desc.descriptorSetDescs[2];
    ASSERT_EQ(set0.descriptorRangesCount, 3u);
    ASSERT_EQ(set1.descriptorRangesCount, 3u);
    ASSERT_EQ(set2.descriptorRangesCount, 3u);
    // The ranges of all sets lie one after another in a single vector. With three ranges per set,
    // the sets start at offsets 0, 3 and 6.
    EXPECT_EQ(set0.descriptorRanges, layout.descriptorRanges.data());
    EXPECT_EQ(set1.descriptorRanges, layout.descriptorRanges.data() + 3);
    EXPECT_EQ(set2.descriptorRanges, layout.descriptorRanges.data() + 6);
    EXPECT_EQ(set0.descriptorRanges[2].type, Range::SAMPLER);
    // Reading entry 0 goes through the sampler array itself, so that array must have been copied
    // as well and not only the range pointing at it. The sampler it names is still alive in the
    // library.
    EXPECT_EQ(set0.descriptorRanges[2].immutableSampler[0], library.samplers.nearestSamplers.clampClamp.get());
    EXPECT_EQ(set1.descriptorRanges[2].type, Range::READ_WRITE_STRUCTURED_BUFFER);
    EXPECT_EQ(set2.descriptorRanges[0].type, Range::CONSTANT_BUFFER);
    // Reused after begin: nothing of the first layout remains.
    layout.begin();
    layout.end();
    EXPECT_EQ(layout.layoutDesc.descriptorSetDescsCount, 0u);
    EXPECT_EQ(layout.layoutDesc.descriptorSetDescs, nullptr);
    EXPECT_EQ(layout.layoutDesc.pushConstantRanges, nullptr);
}

// A failed creation is reported only by get() returning null. The description and the index
// members are filled in regardless, so callers must test get() before writing descriptors.
TEST(DescriptorSetCreation, SetTheDeviceCouldNotMakeStaysNull) {
    tessera_test::FakeRenderDevice device;
    device.failDescriptorSets = true;
    const BoxFilterDescriptorSet failed(&device);
    EXPECT_EQ(failed.get(), nullptr);
    EXPECT_EQ(failed.gOutput, 1u);
    device.failDescriptorSets = false;
    const BoxFilterDescriptorSet made(&device);
    EXPECT_NE(made.get(), nullptr);
}

TEST(SamplerSet, TenSamplersDifferOnlyInTheirAddressModes) {
    tessera_test::FakeRenderDevice device;
    ShaderLibrarySamplers library;
    library.nearestSamplers.create(&device, kiln::RenderFilter::NEAREST, false);
    library.linearSamplers.create(&device, kiln::RenderFilter::LINEAR, true);
    using Mode = kiln::RenderTextureAddressMode;
    // In order of creation, which the loop depends on: the nearest set fills descriptions 0 to 9
    // and the linear set 10 to 19. Description 12, for instance, is linear with modes[2], so WRAP
    // in U and CLAMP in V.
    const std::pair<Mode, Mode> modes[] = {{Mode::WRAP, Mode::WRAP},     {Mode::WRAP, Mode::MIRROR},
                                           {Mode::WRAP, Mode::CLAMP},    {Mode::MIRROR, Mode::WRAP},
                                           {Mode::MIRROR, Mode::MIRROR}, {Mode::MIRROR, Mode::CLAMP},
                                           {Mode::CLAMP, Mode::WRAP},    {Mode::CLAMP, Mode::MIRROR},
                                           {Mode::CLAMP, Mode::CLAMP},   {Mode::BORDER, Mode::BORDER}};
    ASSERT_EQ(device.samplerDescs.size(), 20u);
    for (size_t i = 0; i < 20; i++) {
        const kiln::RenderSamplerDesc& desc = device.samplerDescs[i];
        const bool linear = i >= 10;
        EXPECT_EQ(desc.addressU, modes[i % 10].first) << i;
        EXPECT_EQ(desc.addressV, modes[i % 10].second) << i;
        EXPECT_EQ(desc.addressW, Mode::CLAMP) << i;
        EXPECT_EQ(desc.minFilter, linear ? kiln::RenderFilter::LINEAR : kiln::RenderFilter::NEAREST) << i;
        EXPECT_EQ(desc.magFilter, desc.minFilter) << i;
        EXPECT_EQ(desc.mipmapMode, kiln::RenderMipmapMode::LINEAR) << i;
        EXPECT_EQ(desc.mipLODBias, -0.25f) << i;
        EXPECT_EQ(desc.minLOD, 0.0f) << i;
        // The largest finite float, so the sampler puts no practical upper limit on the mip level.
        EXPECT_EQ(desc.maxLOD, 3.4028235e38f) << i;
        // The same in both sets; what sets linear samplers apart is the enable flag on the next
        // line.
        EXPECT_EQ(desc.maxAnisotropy, 16u) << i;
        EXPECT_EQ(desc.anisotropyEnabled, linear) << i;
        EXPECT_FALSE(desc.comparisonEnabled) << i;
        EXPECT_EQ(desc.comparisonFunc, kiln::RenderComparisonFunction::NEVER) << i;
        EXPECT_EQ(desc.borderColor, kiln::RenderBorderColor::OPAQUE_BLACK) << i;
        EXPECT_EQ(desc.shaderVisibility, kiln::RenderShaderVisibility::ALL) << i;
    }
    // The loop above proves the order in which descriptions were made, but not which member
    // received which sampler. This looks into one named slot to tie the two together. The cast is
    // valid because the fake device made the sampler.
    const auto* clamp = static_cast<const tessera_test::FakeSampler*>(library.linearSamplers.clampClamp.get());
    EXPECT_EQ(clamp->desc.addressU, Mode::CLAMP);
    EXPECT_TRUE(clamp->desc.anisotropyEnabled);
    // A second create replaces every slot.
    const kiln::RenderSampler* before = library.nearestSamplers.wrapWrap.get();
    library.nearestSamplers.create(&device, kiln::RenderFilter::NEAREST, false);
    EXPECT_NE(library.nearestSamplers.wrapWrap.get(), before);
}

// ---- on lavapipe ------------------------------------------------------------------------------------

class DescriptorSetsOnDevice : public kiln::test::VulkanTestDevice {
protected:
    void SetUp() override {
        // The base class goes first because it provides the device. When there is none, the
        // resources below stay null.
        VulkanTestDevice::SetUp();
        if (device() == nullptr) return;
        library.nearestSamplers.create(device(), kiln::RenderFilter::NEAREST, false);
        library.linearSamplers.create(device(), kiln::RenderFilter::LINEAR, true);
        // One resource per kind of descriptor, each with the usage flags its kind needs. They are
        // shared by all sets, since a descriptor may refer to a resource that others use too.
        constantBuffer = makeBuffer(1024, kiln::RenderHeapType::DEFAULT, kiln::RenderBufferFlag::CONSTANT);
        formattedBuffer = makeBuffer(1024, kiln::RenderHeapType::DEFAULT, kiln::RenderBufferFlag::FORMATTED);
        formattedView = formattedBuffer->createBufferFormattedView(kiln::RenderFormat::R32_UINT);
        writableFormattedBuffer = makeBuffer(1024, kiln::RenderHeapType::DEFAULT,
                                             kiln::RenderBufferFlag::FORMATTED | kiln::RenderBufferFlag::STORAGE |
                                                 kiln::RenderBufferFlag::UNORDERED_ACCESS);
        writableFormattedView = writableFormattedBuffer->createBufferFormattedView(kiln::RenderFormat::R32_UINT);
        // Serves structured and byte address buffers, read-only and writable alike.
        storageBuffer = makeBuffer(1024, kiln::RenderHeapType::DEFAULT,
                                   kiln::RenderBufferFlag::STORAGE | kiln::RenderBufferFlag::UNORDERED_ACCESS);
        texture = makeTexture2D(8, 8, kiln::RenderFormat::R8G8B8A8_UNORM, kiln::RenderTextureFlag::NONE);
        storageTexture = makeTexture2D(8, 8, kiln::RenderFormat::R32G32B32A32_FLOAT, kiln::RenderTextureFlag::STORAGE);
    }
    // Runs before the fixture's members are destroyed, so everything made from the device has to
    // be released by hand ahead of the base class teardown. Views go before the buffers they were
    // made from.
    void TearDown() override {
        texture.reset();
        storageTexture.reset();
        formattedView.reset();
        writableFormattedView.reset();
        constantBuffer.reset();
        formattedBuffer.reset();
        writableFormattedBuffer.reset();
        storageBuffer.reset();
        // Assigning an empty library drops all the samplers at once.
        library = ShaderLibrarySamplers();
        VulkanTestDevice::TearDown();
    }

    // Writes every descriptor of the set with a resource of its kind (immutable samplers and
    // acceleration structures have nothing to write).
    void writeEveryDescriptor(const DescriptorSetBuilder& set) {
        kiln::RenderDescriptorSet* gpu = set.get();
        // A fatal failure leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_NE(gpu, nullptr);
        // Flat index of the current range's first descriptor, the same numbering as the index
        // members of the sets.
        uint32_t index = 0;
        const kiln::RenderBufferStructuredView structured = {16, 0};
        for (const kiln::RenderDescriptorRange& range : set.descriptorRanges) {
            // A boundless array gets its first, a middle and its last entry.
            const uint32_t count = set.descriptorSetDesc.lastRangeIsBoundless ? set.descriptorSetDesc.boundlessRangeSize
                                                                              : range.count;
            // With 64 entries this writes 0, 32 and 63. With 2 it writes 0, 1 and 1 again, which
            // does no harm. For a count of 0 the subtraction wraps around, but the loop leaves
            // before using the result.
            for (uint32_t element : {0u, count / 2, count - 1}) {
                if (count == 0) break;
                const uint32_t at = index + element;
                switch (range.type) {
                case Range::CONSTANT_BUFFER: gpu->setBuffer(at, constantBuffer.get()); break;
                // A formatted buffer is bound through its view, which carries the element format;
                // the structured view argument is null.
                case Range::FORMATTED_BUFFER: gpu->setBuffer(at, formattedBuffer.get(), 0, nullptr, formattedView.get()); break;
                case Range::READ_WRITE_FORMATTED_BUFFER:
                    gpu->setBuffer(at, writableFormattedBuffer.get(), 0, nullptr, writableFormattedView.get());
                    break;
                case Range::STRUCTURED_BUFFER:
                case Range::READ_WRITE_STRUCTURED_BUFFER: gpu->setBuffer(at, storageBuffer.get(), 0, &structured); break;
                case Range::BYTE_ADDRESS_BUFFER:
                case Range::READ_WRITE_BYTE_ADDRESS_BUFFER: gpu->setBuffer(at, storageBuffer.get()); break;
                case Range::TEXTURE: gpu->setTexture(at, texture.get(), kiln::RenderTextureLayout::SHADER_READ); break;
                case Range::READ_WRITE_TEXTURE:
                    gpu->setTexture(at, storageTexture.get(), kiln::RenderTextureLayout::GENERAL);
                    break;
                default: break;
                }
                // All three positions would be 0, so one write is enough.
                if (count == 1) break;
            }
            // Advances by the declared count even for ranges that were not written, because
            // samplers and acceleration structures take up indices too.
            index += range.count;
        }
    }

    ShaderLibrarySamplers library;
    std::unique_ptr<kiln::RenderBuffer> constantBuffer, formattedBuffer, writableFormattedBuffer, storageBuffer;
    std::unique_ptr<kiln::RenderBufferFormattedView> formattedView, writableFormattedView;
    std::unique_ptr<kiln::RenderTexture> texture, storageTexture;
};

TEST_F(DescriptorSetsOnDevice, EverySetIsCreatedWrittenAndLaidOutCleanly) {
    for (const LayoutCase& c : layoutCases()) {
        // The next test makes this set with explicit array sizes.
        if (std::string(c.name) == "RasterTexture") continue;
        std::unique_ptr<DescriptorSetBuilder> set = c.make(&library);
        // The constructor ran without a device, so this also covers creating the GPU set in a
        // separate, later step.
        set->create(device());
        writeEveryDescriptor(*set);
        PipelineLayoutBuilder layout;
        layout.begin();
        layout.addPushConstant(0, 0, 16, kiln::RenderShaderStageFlag::COMPUTE);
        layout.addDescriptorSet(*set);
        layout.end();
        EXPECT_NE(device()->createPipelineLayout(layout.layoutDesc), nullptr) << c.name;
    }
}

// Combines the raster sets as one layout: the common set, two texture arrays and the framebuffer
// set.
TEST_F(DescriptorSetsOnDevice, RasterSetsMakeTheRasterLayout) {
    const bool raytracing = device()->getCapabilities().raytracing;
    for (bool withRaytracing : {false, true}) {
        // The variant with an acceleration structure needs device support; elsewhere only the
        // plain one with 66 ranges is tried.
        if (withRaytracing && !raytracing) continue;
        RasterCommonDescriptorSet common(&library, withRaytracing, device());
        EXPECT_EQ(common.descriptorRanges.size(), withRaytracing ? 67u : 66u);
        writeEveryDescriptor(common);
        RasterTextureDescriptorSet textures(device(), RasterTextureDescriptorSet::TextureArraySize);
        writeEveryDescriptor(textures);
        // The same class with a much smaller array, which must still fit the shared layout
        // description.
        RasterTextureDescriptorSet tmem(device(), 64);
        writeEveryDescriptor(tmem);
        RasterFramebufferDescriptorSet framebuffer(device());
        writeEveryDescriptor(framebuffer);
        PipelineLayoutBuilder layout;
        layout.begin();
        layout.addDescriptorSet(common);
        // These temporaries have no device and die at the end of the statement. That is enough for
        // a layout, since the builder copies the description and needs no GPU set.
        layout.addDescriptorSet(RasterTextureDescriptorSet());
        layout.addDescriptorSet(RasterTextureDescriptorSet());
        layout.addDescriptorSet(RasterFramebufferDescriptorSet());
        layout.end();
        EXPECT_NE(device()->createPipelineLayout(layout.layoutDesc), nullptr);
    }
}

} // namespace
} // namespace descriptor_sets_test
