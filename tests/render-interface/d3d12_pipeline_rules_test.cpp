// Tests of the Direct3D 12 backend's device-free pipeline, target, swap-chain, sample-position and shader-table rules.
#include "kiln/d3d12/d3d12_pipeline_rules.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace d3d12_pipeline_rules_test {
using namespace kiln;

TEST(D3D12GraphicsPipelines, TopologiesMapToInputAssemblerTypesAndStripCuts) {
    struct Case { RenderPrimitiveTopology topology; uint32_t ia; uint32_t type; uint32_t cut; };
    // A strip shares the primitive type of its list but is the only kind with a cut value:
    // LINE_LIST gives 2, 2, 0 and LINE_STRIP gives 3, 2, 1. A fan has no input-assembler topology,
    // hence 0, yet still counts as triangles. UNKNOWN and the undefined value 9 give 0 throughout.
    const Case cases[] = {
        {RenderPrimitiveTopology::POINT_LIST, 1, 1, 0},
        {RenderPrimitiveTopology::LINE_LIST, 2, 2, 0},
        {RenderPrimitiveTopology::LINE_STRIP, 3, 2, 1},
        {RenderPrimitiveTopology::TRIANGLE_LIST, 4, 3, 0},
        {RenderPrimitiveTopology::TRIANGLE_STRIP, 5, 3, 1},
        {RenderPrimitiveTopology::TRIANGLE_FAN, 0, 3, 0},
        {RenderPrimitiveTopology::UNKNOWN, 0, 0, 0},
        {RenderPrimitiveTopology(9), 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The number added to each check names the failing row, since all rows share these lines.
        EXPECT_EQ(d3d12PrimitiveTopology(c.topology), c.ia) << uint32_t(c.topology);
        EXPECT_EQ(d3d12PrimitiveTopologyType(c.topology), c.type) << uint32_t(c.topology);
        EXPECT_EQ(d3d12IndexBufferStripCut(c.topology), c.cut) << uint32_t(c.topology);
    }
}

TEST(D3D12GraphicsPipelines, EnumerationsOutsideTheirRangeTakeTheSafeNativeValue) {
    struct Case { uint32_t value; uint32_t blend; uint32_t blendOp; uint32_t logicOp; uint32_t comparison; uint32_t stencil; };
    // Blend: ONE..SRC_ALPHA_SAT keep their number, BLEND_FACTOR onwards skip two native values.
    const Case cases[] = {
        {0, 1, 1, 0, 1, 1},   {1, 1, 1, 0, 1, 1},    {2, 2, 2, 1, 2, 2},      {5, 5, 5, 4, 5, 5},
        {8, 8, 1, 7, 8, 8},   {9, 9, 1, 8, 1, 1},    {11, 11, 1, 10, 1, 1},   {12, 14, 1, 11, 1, 1},
        {17, 19, 1, 0, 1, 1}, {16, 18, 1, 15, 1, 1}, {18, 1, 1, 0, 1, 1},     {0xFFFFFFFF, 1, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d12Blend(RenderBlend(c.value)), c.blend) << c.value;
        EXPECT_EQ(d3d12BlendOperation(RenderBlendOperation(c.value)), c.blendOp) << c.value;
        EXPECT_EQ(d3d12LogicOperation(RenderLogicOperation(c.value)), c.logicOp) << c.value;
        EXPECT_EQ(d3d12ComparisonFunction(RenderComparisonFunction(c.value)), c.comparison) << c.value;
        EXPECT_EQ(d3d12StencilOperation(RenderStencilOp(c.value)), c.stencil) << c.value;
    }
}

TEST(D3D12GraphicsPipelines, UnknownCullModeMakesNoPipelineState) {
    RenderGraphicsPipelineDesc desc;
    // Runs one value past each end: 1 to 3 are accepted and keep their number, 0 and 4 are
    // refused.
    for (uint32_t mode = 0; mode <= 4; ++mode) {
        desc.cullMode = RenderCullMode(mode);
        const D3D12GraphicsPipelineValues values = d3d12GraphicsPipelineValues(desc);
        EXPECT_EQ(values.valid, mode >= 1 && mode <= 3) << mode;
        // With `valid` false the remaining values carry no promise, so they are not looked at.
        if (values.valid) {
            EXPECT_EQ(values.cullMode, mode);
        }
    }
}

TEST(D3D12GraphicsPipelines, StateCarriesDepthStencilAndBlendOfEveryTarget) {
    RenderGraphicsPipelineDesc desc;
    // Needed for a valid result: a pipeline whose cull mode is unknown is refused whatever else is
    // set.
    desc.cullMode = RenderCullMode::BACK;
    desc.frontFace = RenderFrontFace::COUNTER_CLOCKWISE;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::GREATER_EQUAL;
    // Wider than the eight bits of the native mask: 0x1F0 has to come out as 0xF0, its low byte.
    desc.stencilReadMask = 0x1F0;
    desc.stencilWriteMask = 0x3C;
    // The operations stand in the order pass, fail, depth-fail. All three differ, so a mix-up
    // between fields shows in the expected 3, 2 and 6.
    desc.stencilFrontFace = {RenderStencilOp::REPLACE, RenderStencilOp::ZERO, RenderStencilOp::INVERT,
                             RenderComparisonFunction::EQUAL};
    desc.depthTargetFormat = RenderFormat::D32_FLOAT_S8_UINT;
    desc.renderTargetCount = 2;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetFormat[1] = RenderFormat::R16G16B16A16_FLOAT;
    // Only the second target blends, which shows that the settings are read for each target and
    // not copied from the first.
    desc.renderTargetBlend[1].blendEnabled = true;
    desc.renderTargetBlend[1].srcBlend = RenderBlend::SRC_ALPHA;
    desc.renderTargetBlend[1].dstBlend = RenderBlend::INV_SRC_ALPHA;
    desc.renderTargetBlend[1].renderTargetWriteMask = RenderColorWriteEnable::RED | RenderColorWriteEnable::ALPHA;
    // Logic operations are set once for the whole pipeline but stored with each target, so both
    // targets must carry this one, the unblended first target included.
    desc.logicOpEnabled = true;
    desc.logicOp = RenderLogicOperation::XOR;
    desc.multisampling.sampleCount = 4;

    const D3D12GraphicsPipelineValues values = d3d12GraphicsPipelineValues(desc);
    EXPECT_TRUE(values.valid);
    EXPECT_TRUE(values.frontCounterClockwise);
    EXPECT_EQ(values.depthWriteMask, D3D12PipelineValue::DEPTH_WRITE_ALL);
    EXPECT_EQ(values.depthFunc, 7u);
    EXPECT_EQ(values.stencilReadMask, 0xF0);
    EXPECT_EQ(values.stencilWriteMask, 0x3C);
    EXPECT_EQ(values.frontFace.passOp, 3u);
    EXPECT_EQ(values.frontFace.failOp, 2u);
    EXPECT_EQ(values.frontFace.depthFailOp, 6u);
    EXPECT_EQ(values.frontFace.func, 3u);
    EXPECT_EQ(values.backFace.func, 8u);  // the default face always passes
    // The depth target takes the depth-stencil form of the format, not a colour or typeless one.
    EXPECT_EQ(values.depthTargetFormat, D3D12FormatValue::D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(values.renderTargetCount, 2u);
    EXPECT_EQ(values.renderTargetFormats[0], toDXGI(RenderFormat::R8G8B8A8_UNORM));
    EXPECT_EQ(values.renderTargetFormats[1], toDXGI(RenderFormat::R16G16B16A16_FLOAT));
    EXPECT_FALSE(values.blend[0].blendEnable);
    EXPECT_TRUE(values.blend[1].blendEnable);
    EXPECT_EQ(values.blend[1].srcBlend, 5u);
    EXPECT_EQ(values.blend[1].dstBlend, 6u);
    // Red is bit 1 and alpha bit 8, which together make 9.
    EXPECT_EQ(values.blend[1].writeMask, 9);
    EXPECT_TRUE(values.blend[0].logicOpEnable && values.blend[1].logicOpEnable);
    EXPECT_EQ(values.blend[1].logicOp, 10u);
    EXPECT_EQ(values.sampleCount, 4u);
}

TEST(D3D12GraphicsPipelines, TargetCountNeverPassesTheEightTargets) {
    RenderGraphicsPipelineDesc desc;
    desc.cullMode = RenderCullMode::NONE;
    desc.renderTargetCount = 12;
    // A count that is too high is cut down and not refused, so code that loops up to it stays
    // within the target limit.
    EXPECT_EQ(d3d12GraphicsPipelineValues(desc).renderTargetCount, RenderMaxRenderTargets);
}

TEST(D3D12GraphicsPipelines, InputElementsStepPerInstanceOnlyForInstanceSlots) {
    // The second entry describes slot 3, so an element has to find its slot by the slot's number
    // and not by its position in this array.
    const RenderInputSlot slots[] = {
        {0, 24, RenderInputSlotClassification::PER_VERTEX_DATA},
        {3, 16, RenderInputSlotClassification::PER_INSTANCE_DATA},
    };
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
        {"TEXCOORD", 1, 5, RenderFormat::R32G32B32A32_FLOAT, 3, 0},
        {"COLOR", 0, 2, RenderFormat::R8G8B8A8_UNORM, 7, 12},  // no slot describes 7
    };
    RenderGraphicsPipelineDesc desc;
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
    std::vector<D3D12InputElementValues> layout;
    // Fills the vector with one entry for each element, in the order given.
    d3d12InputLayout(desc, layout);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_STREQ(layout[0].semanticName, "POSITION");
    EXPECT_EQ(layout[0].format, toDXGI(RenderFormat::R32G32B32_FLOAT));
    EXPECT_EQ(layout[0].classification, D3D12PipelineValue::CLASSIFICATION_PER_VERTEX);
    EXPECT_EQ(layout[0].instanceStepRate, 0u);
    EXPECT_EQ(layout[1].semanticIndex, 1u);
    EXPECT_EQ(layout[1].inputSlot, 3u);
    EXPECT_EQ(layout[1].classification, D3D12PipelineValue::CLASSIFICATION_PER_INSTANCE);
    // One step for each instance; per-vertex elements must have a rate of 0.
    EXPECT_EQ(layout[1].instanceStepRate, 1u);
    // An element whose slot is not described is kept and treated as per-vertex data.
    EXPECT_EQ(layout[2].classification, D3D12PipelineValue::CLASSIFICATION_PER_VERTEX);
    EXPECT_EQ(layout[2].alignedByteOffset, 12u);
}

// Builds a texture of fixed size, 64 by 32 by 8 with four mips, and leaves open what decides the
// view: shape, layers, samples and format. Tests below count on the width of 64 and on mip 2 being
// there.
static RenderTextureDesc textureOf(RenderTextureDimension dimension, uint32_t arraySize, uint32_t samples,
                                   RenderFormat format = RenderFormat::R8G8B8A8_UNORM) {
    RenderTextureDesc desc;
    desc.dimension = dimension;
    desc.width = 64;
    desc.height = 32;
    desc.depth = 8;
    desc.mipLevels = 4;
    desc.arraySize = arraySize;
    desc.multisampling.sampleCount = samples;
    desc.format = format;
    return desc;
}

TEST(D3D12Framebuffers, TargetViewDimensionsFollowTheTextureShape) {
    using namespace D3D12ViewDimensionValue;
    struct Case { RenderTextureDimension dimension; uint32_t layers; uint32_t samples; uint32_t rtv; uint32_t dsv; };
    // More than one layer picks the array form, more than one sample the multisampled form, and
    // both together the combined one. A 3D texture can be a render target but has no depth-stencil
    // view, so its last column is unknown.
    const Case cases[] = {
        {RenderTextureDimension::TEXTURE_1D, 1, 1, RTV_TEXTURE1D, DSV_TEXTURE1D},
        {RenderTextureDimension::TEXTURE_1D, 3, 1, RTV_TEXTURE1DARRAY, DSV_TEXTURE1DARRAY},
        {RenderTextureDimension::TEXTURE_2D, 1, 1, RTV_TEXTURE2D, DSV_TEXTURE2D},
        {RenderTextureDimension::TEXTURE_2D, 1, 4, RTV_TEXTURE2DMS, DSV_TEXTURE2DMS},
        {RenderTextureDimension::TEXTURE_2D, 6, 1, RTV_TEXTURE2DARRAY, DSV_TEXTURE2DARRAY},
        {RenderTextureDimension::TEXTURE_2D, 6, 8, RTV_TEXTURE2DMSARRAY, DSV_TEXTURE2DMSARRAY},
        {RenderTextureDimension::TEXTURE_3D, 1, 1, RTV_TEXTURE3D, DSV_UNKNOWN},
        {RenderTextureDimension::UNKNOWN, 1, 1, RTV_UNKNOWN, DSV_UNKNOWN},
    };
    for (const Case& c : cases) {
        const RenderTextureDesc texture = textureOf(c.dimension, c.layers, c.samples);
        // A null view stands for the whole texture, so the dimension comes from the texture alone.
        EXPECT_EQ(d3d12RenderTargetView(texture, nullptr).dimension, c.rtv) << int(c.dimension) << "/" << c.layers;
        EXPECT_EQ(d3d12DepthStencilView(texture, nullptr).dimension, c.dsv) << int(c.dimension) << "/" << c.layers;
    }
}

TEST(D3D12Framebuffers, ViewsGiveMipAndSlicesWithinTheTexture) {
    RenderTextureViewDesc view;
    view.format = RenderFormat::R8G8B8A8_UNORM;
    view.mipSlice = 2;
    view.arrayIndex = 4;  // of 6 layers: two are left
    const D3D12TargetViewValues arrayed = d3d12RenderTargetView(textureOf(RenderTextureDimension::TEXTURE_2D, 6, 1), &view);
    EXPECT_EQ(arrayed.mipSlice, 2u);
    EXPECT_EQ(arrayed.firstArraySlice, 4u);
    EXPECT_EQ(arrayed.arraySize, 2u);

    // Without a view the target starts at mip 0 and covers all six layers.
    const D3D12TargetViewValues whole = d3d12RenderTargetView(textureOf(RenderTextureDimension::TEXTURE_2D, 6, 1), nullptr);
    EXPECT_EQ(whole.mipSlice, 0u);
    EXPECT_EQ(whole.firstArraySlice, 0u);
    EXPECT_EQ(whole.arraySize, 6u);

    const D3D12TargetViewValues multisampled =
        d3d12RenderTargetView(textureOf(RenderTextureDimension::TEXTURE_2D, 1, 4), &view);
    EXPECT_EQ(multisampled.mipSlice, 0u);  // multisampled views have no mip slice

    // The view still holds array index 4, which must not be taken for a depth slice: the slice
    // range starts at 0.
    const D3D12TargetViewValues volume = d3d12RenderTargetView(textureOf(RenderTextureDimension::TEXTURE_3D, 1, 1), &view);
    EXPECT_EQ(volume.mipSlice, 2u);
    EXPECT_EQ(volume.firstWSlice, 0u);
    EXPECT_EQ(volume.wSize, 1u);  // exactly one depth slice
}

TEST(D3D12Framebuffers, DepthTargetsOfTheStencilFormatUseItsDepthStencilForm) {
    const RenderTextureDesc depth = textureOf(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::D32_FLOAT_S8_UINT);
    // With no view the format comes from the texture and is turned into its depth-stencil form.
    EXPECT_EQ(d3d12DepthStencilView(depth, nullptr).format, D3D12FormatValue::D32_FLOAT_S8X24_UINT);
    RenderTextureViewDesc view;
    view.format = RenderFormat::D32_FLOAT;
    // A view's own format wins over the texture's.
    EXPECT_EQ(d3d12DepthStencilView(depth, &view).format, D3D12FormatValue::D32_FLOAT);
    EXPECT_EQ(d3d12RenderTargetView(textureOf(RenderTextureDimension::TEXTURE_2D, 1, 1), nullptr).format,
              toDXGI(RenderFormat::R8G8B8A8_UNORM));
}

TEST(D3D12Framebuffers, SizeComesFromTheFirstColourAttachmentElseTheDepth) {
    RenderTextureDesc color = textureOf(RenderTextureDimension::TEXTURE_2D, 1, 1);
    RenderTextureDesc depth = color;
    depth.width = 320;
    depth.height = 240;
    // The colour texture is 64 wide and the depth 320, so the result shows which one was used.
    // Depth counts only when there is no colour attachment, and with neither the size is 0.
    EXPECT_EQ(d3d12FramebufferExtent(&color, &depth).width, 64u);
    EXPECT_EQ(d3d12FramebufferExtent(nullptr, &depth).height, 240u);
    EXPECT_EQ(d3d12FramebufferExtent(nullptr, nullptr).width, 0u);
}

TEST(D3D12SwapChains, PresentsPickSyncIntervalAndTearing) {
    const uint32_t tearing = d3d12SwapChainFlags(true);
    const uint32_t plain = d3d12SwapChainFlags(false);
    // The two differ by 0x800, the bit added when tearing is allowed; 0x40 is set either way.
    EXPECT_EQ(tearing, 0x840u);
    EXPECT_EQ(plain, 0x40u);
    struct Case { bool vsync; bool presentWait; uint32_t flags; uint32_t interval; uint32_t presentFlags; };
    // Direct3D accepts a tearing present only with a sync interval of 0 on a swap chain created to
    // allow it. So 0x200 appears only without vertical sync and with the tearing flags; the last
    // row, made without them, presents with no flag.
    const Case cases[] = {
        {true, true, tearing, 0, 0},      // present waits pace the frames
        {false, true, tearing, 0, 0x200}, // no vertical sync: tear where allowed
        {true, false, tearing, 1, 0},
        {false, false, tearing, 0, 0x200},
        {false, false, plain, 0, 0},
    };
    for (const Case& c : cases) {
        const D3D12PresentValues values = d3d12PresentValues(c.vsync, c.presentWait, c.flags);
        EXPECT_EQ(values.syncInterval, c.interval) << c.vsync << c.presentWait << c.flags;
        EXPECT_EQ(values.flags, c.presentFlags) << c.vsync << c.presentWait << c.flags;
    }
}

TEST(D3D12SwapChains, OnlyAMissingSwapChainOrANewWindowSizeNeedsAResize) {
    EXPECT_TRUE(d3d12SwapChainNeedsResize(false, 640, 480, 640, 480));
    EXPECT_FALSE(d3d12SwapChainNeedsResize(true, 640, 480, 640, 480));
    EXPECT_TRUE(d3d12SwapChainNeedsResize(true, 640, 480, 641, 480));
    // A height of 0 is a new size like any other here; whether there is anything to draw into is
    // the separate question asked by the next function.
    EXPECT_TRUE(d3d12SwapChainNeedsResize(true, 640, 480, 640, 0));
    EXPECT_TRUE(d3d12SwapChainIsEmpty(false, 640, 480));
    // A single side of 0 is enough to make the swap chain empty, even though it exists.
    EXPECT_TRUE(d3d12SwapChainIsEmpty(true, 0, 480));
    EXPECT_FALSE(d3d12SwapChainIsEmpty(true, 640, 480));
}

TEST(D3D12SwapChains, BufferCountAndFrameLatencyStayWithinTheFlipModelLimits) {
    struct Case { uint32_t requested; uint32_t buffers; uint32_t latency; };
    // Buffers are held between 2 and 16, while the latency has only the upper limit. A request for
    // 1 therefore gives 2 buffers but a latency of 1, and 40 gives 16 for both.
    const Case cases[] = {{0, 2, 0}, {1, 2, 1}, {2, 2, 2}, {3, 3, 3}, {16, 16, 16}, {40, 16, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(d3d12SwapChainBufferCount(c.requested), c.buffers) << c.requested;
        EXPECT_EQ(d3d12SwapChainFrameLatency(c.requested), c.latency) << c.requested;
    }
}

TEST(D3D12SwapChains, OnlyFlipModelFormatsArePresentable) {
    EXPECT_TRUE(d3d12SwapChainFormatSupported(RenderFormat::B8G8R8A8_UNORM));
    EXPECT_TRUE(d3d12SwapChainFormatSupported(RenderFormat::R8G8B8A8_UNORM));
    EXPECT_TRUE(d3d12SwapChainFormatSupported(RenderFormat::R16G16B16A16_FLOAT));
    // The typeless relative of an accepted format is refused: the match is on the exact format.
    EXPECT_FALSE(d3d12SwapChainFormatSupported(RenderFormat::R8G8B8A8_TYPELESS));
    EXPECT_FALSE(d3d12SwapChainFormatSupported(RenderFormat::D32_FLOAT));
    EXPECT_FALSE(d3d12SwapChainFormatSupported(RenderFormat::UNKNOWN));
}

// Builds a depth target that passes the checks on flag and sample count by default, so a test can
// switch off one condition at a time.
static RenderTextureDesc depthWithPositions(bool enabled, uint32_t samples = 4) {
    RenderTextureDesc desc = textureOf(RenderTextureDimension::TEXTURE_2D, 1, samples, RenderFormat::D32_FLOAT);
    desc.flags = RenderTextureFlag::DEPTH_TARGET;
    desc.multisampling.sampleLocationsEnabled = enabled;
    for (uint32_t i = 0; i < 16; ++i) {
        // Gives sixteen different positions that cover -8 to 7 on both axes: sample 0 is (-8, 7),
        // sample 3 is (-5, 4) and sample 15 is (7, -8). All are filled whatever the sample count,
        // so reading too many would show.
        desc.multisampling.sampleLocations[i] = {int8_t(int(i) - 8), int8_t(7 - int(i))};
    }
    return desc;
}

TEST(D3D12SamplePositions, PositionsAreTheTexturesFirstSamplesAtMostSixteen) {
    RenderMultisamplingLocation positions[16] = {};
    RenderTextureDesc depth = depthWithPositions(true, 4);
    // Returns how many positions were written. Sample 3 has y = 7 - 3 = 4, the value checked
    // below.
    ASSERT_EQ(d3d12SamplePositions(depth.multisampling, positions), 4u);
    EXPECT_EQ(positions[0].x, -8);
    EXPECT_EQ(positions[3].y, 4);
    // More samples than the array has room for: the count must stop at 16, or the write would run
    // past `positions`.
    depth.multisampling.sampleCount = 64;
    EXPECT_EQ(d3d12SamplePositions(depth.multisampling, positions), 16u);
    EXPECT_EQ(d3d12SamplePositions(depthWithPositions(false).multisampling, positions), 0u);
}

TEST(D3D12SamplePositions, OnlyMultisampledDepthTargetsWithPositionsSetThemAroundBarriers) {
    // Three things are needed together: a depth target, more than one sample and positions
    // switched on. Each check below takes away just one of them.
    EXPECT_TRUE(d3d12BarrierNeedsSamplePositions(depthWithPositions(true, 2)));
    EXPECT_FALSE(d3d12BarrierNeedsSamplePositions(depthWithPositions(true, 1)));
    EXPECT_FALSE(d3d12BarrierNeedsSamplePositions(depthWithPositions(false, 4)));
    RenderTextureDesc color = depthWithPositions(true, 4);
    color.flags = RenderTextureFlag::RENDER_TARGET;
    EXPECT_FALSE(d3d12BarrierNeedsSamplePositions(color));
}

TEST(D3D12SamplePositions, DepthPositionsApplyOncePerFramebufferAndAgainAfterAReset) {
    using Action = D3D12SamplePositionAction;
    const RenderTextureDesc depth = depthWithPositions(true);
    const RenderTextureDesc plainDepth = depthWithPositions(false);
    // The tracker remembers two things: whether custom positions are set now, and whether the
    // current framebuffer has had its depth positions applied. Each call returns the native call
    // to make, so unneeded ones are left out.
    D3D12SamplePositionTracker tracker;
    // Starts a new framebuffer, which allows one more applyDepth to take effect.
    tracker.framebufferChanged();
    EXPECT_EQ(tracker.applyDepth(&depth), Action::SET);  // first draw
    EXPECT_EQ(tracker.applyDepth(&depth), Action::NONE); // second draw
    // A copy into a texture without positions restores the defaults; the next draw sets them again.
    EXPECT_EQ(tracker.forTexture(&plainDepth), Action::RESET);
    // The reset for the copy also cleared the mark on the framebuffer; without that, this draw
    // would run with the default positions.
    EXPECT_EQ(tracker.applyDepth(&depth), Action::SET);
    EXPECT_EQ(tracker.reset(), Action::RESET);
    EXPECT_EQ(tracker.reset(), Action::NONE);  // nothing custom is set any more
    // A framebuffer without positions needs no call, and none after that either.
    tracker.framebufferChanged();
    EXPECT_EQ(tracker.applyDepth(&plainDepth), Action::NONE);
    // Marked as applied although no call was needed, so later draws do not decide again.
    EXPECT_TRUE(tracker.depthPositionsApplied());
    tracker.framebufferChanged();
    EXPECT_EQ(tracker.applyDepth(nullptr), Action::NONE);
    // The null depth already settled this framebuffer, so even a texture with positions changes
    // nothing until framebufferChanged is called.
    EXPECT_EQ(tracker.applyDepth(&depth), Action::NONE);
    // Moving from a depth target with positions to a framebuffer without depth restores the defaults.
    tracker.framebufferChanged();
    EXPECT_EQ(tracker.applyDepth(&depth), Action::SET);
    tracker.framebufferChanged();
    // The positions belong to the previous framebuffer and are still set, so they have to be
    // undone here.
    EXPECT_EQ(tracker.applyDepth(nullptr), Action::RESET);
    EXPECT_FALSE(tracker.customPositionsSet());
    // Forgets both facts without returning an action.
    tracker.clear();
    EXPECT_FALSE(tracker.customPositionsSet());
    EXPECT_FALSE(tracker.depthPositionsApplied());
}

TEST(D3D12RaytracingPipelines, HitGroupsTakeTheProgramsOfTheShadersTheyImport) {
    using Type = RenderRaytracingPipelineLibrarySymbolType;
    // The third field is an optional new name: "missMain" is imported but known as "sky" from then
    // on, while a null keeps the imported name.
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"gen", Type::RAYGEN, nullptr, nullptr, 0},
        {"missMain", Type::MISS, "sky", nullptr, 0},
        {"hit", Type::CLOSEST_HIT, nullptr, nullptr, 0},
        {"call", Type::CALLABLE, nullptr, nullptr, 0},
    };
    const RenderRaytracingPipelineLibrary library = {nullptr, symbols, 4};
    const RenderRaytracingPipelineHitGroup hitGroup = {"grp", "hit", nullptr, nullptr};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = &hitGroup;
    desc.hitGroupsCount = 1;
    // Library symbols come first in their own order, then the hit groups. "hit" is missing because
    // a closest-hit shader is reached only through its group, "grp".
    const std::vector<std::string> expected = {"gen", "sky", "call", "grp"};
    EXPECT_EQ(d3d12RaytracingProgramNames(desc), expected);
    EXPECT_STREQ(d3d12RaytracingSymbolName(symbols[1]), "sky");
    EXPECT_STREQ(d3d12RaytracingSymbolName(symbols[0]), "gen");
}

TEST(D3D12ShaderTables, RootTableHandlesSitAtTheSetsTablePositions) {
    // Two push-constant ranges, then set 0 with views and samplers, set 1 with samplers only.
    const std::vector<uint32_t> viewRoots = {2, 4};
    // Set 1 has no views, so both lists give 4 for it. Its sampler table owns that position, and
    // the missing view table must not overwrite it.
    const std::vector<uint32_t> samplerRoots = {3, 4};
    D3D12ShaderTableSet sets[2];
    // After the presence flag come offset and count of the views, then offset and count of the
    // samplers.
    sets[0] = {true, 10, 3, 5, 1};
    sets[1] = {true, 0, 0, 7, 2};
    std::vector<uint64_t> handles;
    // The two push-constant ranges take root positions 0 and 1, so a table's place in the result
    // is its root position minus 2: roots 2, 3 and 4 become handles 0, 1 and 2.
    d3d12ShaderTableHandles(viewRoots, samplerRoots, 2, 3, sets, 2, 0x10000, 32, 0x20000, 16, handles);
    ASSERT_EQ(handles.size(), 3u);
    // Heap start plus offset times descriptor size: 0x10000 + 320 for the views. The samplers use
    // their own heap and size, giving 0x20000 + 80 and 0x20000 + 112.
    EXPECT_EQ(handles[0], 0x10000u + 10 * 32);
    EXPECT_EQ(handles[1], 0x20000u + 5 * 16);
    EXPECT_EQ(handles[2], 0x20000u + 7 * 16);

    sets[1].present = false;  // a slot without a set leaves its table empty
    // Reuses the filled vector, so the third entry must be set back to 0 and not keep its old
    // address.
    d3d12ShaderTableHandles(viewRoots, samplerRoots, 2, 3, sets, 2, 0x10000, 32, 0x20000, 16, handles);
    EXPECT_EQ(handles[2], 0u);
}

TEST(D3D12ShaderTables, RecordsHoldTheIdentifierThenTheTableHandles) {
    uint8_t identifiers[3][32];
    for (int p = 0; p < 3; ++p) {
        // Each identifier is filled with its own byte, A0, A1 or A2, so comparing 32 bytes tells
        // which program a record belongs to.
        std::memset(identifiers[p], 0xA0 + p, 32);
    }
    const void* identifierPointers[] = {identifiers[0], identifiers[1], nullptr};
    const uint64_t handles[] = {0x1122334455667788ull, 0x99};
    const RenderPipelineProgram rayGen[] = {0};
    const RenderPipelineProgram miss[] = {1, 0, 2, 7};  // 2 has no identifier, 7 does not exist
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 4};
    RenderShaderBindingTableInfo info;
    // Ray generation has one record and miss has four, laid out one after the other; the hit group
    // is left empty.
    d3d12BuildShaderBindingTable(info, groups, identifierPointers, 3, handles, 2);

    const uint32_t stride = 64;  // 32 + 2 x 8 rounded to 64
    EXPECT_EQ(info.groups.rayGen.offset, 0u);
    EXPECT_EQ(info.groups.rayGen.size, stride);
    EXPECT_EQ(info.groups.miss.offset, stride);
    EXPECT_EQ(info.groups.miss.size, 4u * stride);
    EXPECT_EQ(info.groups.miss.stride, stride);
    // An empty group gets zeros throughout, not the offset at which it would have started.
    EXPECT_EQ(info.groups.hitGroup.offset, 0u);
    EXPECT_EQ(info.groups.hitGroup.size, 0u);
    EXPECT_EQ(info.groups.hitGroup.stride, 0u);
    EXPECT_EQ(info.tableBufferData.size(), 512u);  // 320 bytes rounded up to 256

    const uint8_t* data = info.tableBufferData.data();
    EXPECT_EQ(std::memcmp(data, identifiers[0], 32), 0);
    // The handles follow the 32-byte identifier, at offsets 32 and 40, and the remaining 16 bytes
    // of the record are padding.
    uint64_t handle = 0;
    std::memcpy(&handle, data + 32, 8);
    EXPECT_EQ(handle, handles[0]);
    std::memcpy(&handle, data + 40, 8);
    EXPECT_EQ(handle, handles[1]);
    // Miss records follow the order of the list, not the program numbers: program 1 at offset 64,
    // then program 0 at 128.
    EXPECT_EQ(std::memcmp(data + stride, identifiers[1], 32), 0);
    EXPECT_EQ(std::memcmp(data + 2 * stride, identifiers[0], 32), 0);
    const uint8_t zeros[32] = {};
    // A program with no identifier, at 192, and one past the end, at 256, both leave 32 zero
    // bytes. Direct3D takes a zero identifier as a record that runs no shader.
    EXPECT_EQ(std::memcmp(data + 3 * stride, zeros, 32), 0);
    EXPECT_EQ(std::memcmp(data + 4 * stride, zeros, 32), 0);
    // The table handles are written even into a record without a shader, so all records have the
    // same layout.
    std::memcpy(&handle, data + 4 * stride + 32, 8);
    EXPECT_EQ(handle, handles[0]);
}

TEST(D3D12ShaderTables, EmptyGroupsTraceWithoutAnAddress) {
    RenderShaderBindingGroup group;
    // A group of size 0 gives address 0 and not the start of the buffer, since there are no
    // records to point at.
    EXPECT_EQ(d3d12ShaderTableGroupAddress(0x40000, group), 0u);
    // Offset 128, size 192, stride 64, starting at record 1: the address skips one record and
    // lands at 0x40000 + 192.
    group = {128, 192, 64, 1};
    EXPECT_EQ(d3d12ShaderTableGroupAddress(0x40000, group), 0x40000u + 128 + 64);
}

TEST(D3D12CommandLists, PushConstantsRoundToWholeValuesAndFallBackToTheRangeSize) {
    struct Case { uint32_t offset, size, rangeSize, values, first; };
    // Offsets and sizes are in bytes and round up to values of four bytes: size 10 becomes 3
    // values and offset 6 becomes value 2. In the second row the size is 0, so the range's 6 bytes
    // are used and become 2 values.
    const Case cases[] = {
        {6, 10, 64, 3, 2},
        {0, 0, 6, 2, 0},   // size 0: the whole range
        {16, 4, 32, 1, 4},
    };
    for (const Case& c : cases) {
        const D3D12RootConstantWrite write = d3d12PushConstantWrite(c.offset, c.size, c.rangeSize);
        EXPECT_EQ(write.valueCount, c.values) << c.offset << " " << c.size;
        EXPECT_EQ(write.firstValue, c.first) << c.offset << " " << c.size;
    }
}

TEST(D3D12CommandLists, ClearsResolvesAndVertexStridesTakeTheirNativeValues) {
    EXPECT_EQ(d3d12ClearFlags(false, false), 0u);
    EXPECT_EQ(d3d12ClearFlags(true, false), D3D12CommandValue::CLEAR_DEPTH);
    EXPECT_EQ(d3d12ClearFlags(true, true), D3D12CommandValue::CLEAR_DEPTH | D3D12CommandValue::CLEAR_STENCIL);
    EXPECT_EQ(d3d12ResolveMode(RenderResolveMode::MIN), D3D12CommandValue::RESOLVE_MIN);
    EXPECT_EQ(d3d12ResolveMode(RenderResolveMode::MAX), D3D12CommandValue::RESOLVE_MAX);
    EXPECT_EQ(d3d12ResolveMode(RenderResolveMode::AVERAGE), D3D12CommandValue::RESOLVE_AVERAGE);
    // A mode outside the enumeration falls back to averaging.
    EXPECT_EQ(d3d12ResolveMode(RenderResolveMode(7)), D3D12CommandValue::RESOLVE_AVERAGE);

    RenderInputSlot slots[3];
    // The first field is the slot number and the entries are out of order, so the stride of slot 0
    // has to come from the second entry, 32, and that of slot 1 from the third, 8.
    slots[0] = {2, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    slots[1] = {0, 32, RenderInputSlotClassification::PER_VERTEX_DATA};
    slots[2] = {1, 8, RenderInputSlotClassification::PER_INSTANCE_DATA};
    EXPECT_EQ(d3d12VertexStride(slots, 3, 0), 32u);
    EXPECT_EQ(d3d12VertexStride(slots, 3, 1), 8u);
    EXPECT_EQ(d3d12VertexStride(slots, 2, 1), 0u);  // only the first `count` slots are looked at
    // A null array gives 0 even when the count says 3.
    EXPECT_EQ(d3d12VertexStride(nullptr, 3, 0), 0u);
}

} // namespace d3d12_pipeline_rules_test
