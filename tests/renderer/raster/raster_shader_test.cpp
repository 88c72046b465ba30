/*
 * Checks how a ShaderDescription, made of mode words and flags, turns into pipeline state and
 * shader text. The path is tested in two separate steps: pipelineCreation derives a record of
 * booleans from a description, and graphicsPipelineDesc expands a hand-filled record into the full
 * render description, so a failure points at one step. Further tests cover the module slots, the
 * sample patterns, the generated source and the hash key. The tests call RasterShader without a
 * device and share only constants and two small builders, so their order does not matter.
 */
#include "raster/raster_shader.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace raster_shader_test {
namespace {

using Tessera::RasterShader;
using Tessera::ShaderDescription;

// The cycle type is a two-bit field at bits 20 and 21 of omH, so a description uses exactly one of
// these. They cannot be combined like the omL switches below: TwoCycle | CopyCycle gives
// FillCycle.
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, CopyCycle = 2u << 20, FillCycle = 3u << 20;
// Independent single bits of omL. They can be combined with each other and with a blender() value,
// which occupies only bits 16 to 31.
constexpr uint32_t DepthCompare = 1u << 4, DepthUpdate = 1u << 5, CoverageWrap = 1u << 8, ForceBlend = 1u << 14;
// The depth mode is a two-bit field at bits 10 and 11 of omL, and this value sets both. The cases
// below expect mode 3 to switch the depth test off, while modes 0 and 2 leave it on.
constexpr uint32_t DepthModeDecal = 3u << 10;

// The blender selectors of both cycles in their other-mode positions.
constexpr uint32_t blender(uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1, uint32_t p2, uint32_t a2, uint32_t m2, uint32_t b2) {
    // Each selector takes two bits, with the first and second cycle's fields interleaved. Nothing
    // is masked, so an argument above 3 would spill into the neighbouring field. For example
    // blender(1, 3, 0, 3, 0, 0, 0, 0) is 0x40000000 | 0x0C000000 | 0x000C0000 = 0x4C0C0000.
    return (p1 << 30) | (p2 << 28) | (a1 << 26) | (a2 << 24) | (m1 << 22) | (m2 << 20) | (b1 << 18) | (b2 << 16);
}

// Sets only the two mode words and the flags. ccL and ccH keep whatever a default-constructed
// ShaderDescription holds, so tests that depend on them assign them directly.
ShaderDescription description(uint32_t omL, uint32_t omH, uint32_t flags = 0) {
    ShaderDescription desc;
    desc.omL = omL;
    desc.omH = omH;
    desc.flags = flags;
    return desc;
}

// Blending is expected exactly when the blender result depends on the memory colour. Without
// ForceBlend only P counts, so P = 1 blends even with A = 3 (zero). With ForceBlend both products
// count, and a memory input multiplied by a zero factor does not: P = 1 with A = 3, or M = 1 with
// B = 3, leaves blending off.
TEST(RasterPipelineState, DescriptionsGiveTheirBlendingDepthAndCulling) {
    // Translucent: P pixel, A shade alpha, M memory, B one minus A.
    const uint32_t translucent = blender(0, 0, 1, 0, 0, 0, 1, 0);
    // All selectors are 0, so neither P nor M picks memory in either cycle and blending must stay
    // off even with ForceBlend.
    const uint32_t opaque = blender(0, 0, 0, 0, 0, 0, 0, 0);
    // The rows below are positional, so the order of these booleans is part of the table:
    // inserting or swapping a field silently changes the meaning of every row.
    struct Case {
        const char* label;
        ShaderDescription desc;
        bool blending, culling, depthTest, depthWrite, coverageWrap, disableDepthClip, usesHDR;
    };
    // In two-cycle mode it is enough that one cycle reads memory. The fallback row has a second
    // cycle with P = 1 but A = 3, which reads nothing, and a first cycle with M = 1 and B = 0,
    // which does, so blending is on. Fill and copy ignore the blender; copy also drops depth and
    // culling, while fill keeps them. In the flags, 4 is culling, 2 turns depth clipping off and
    // bit 29 selects the high-precision target.
    const Case cases[] = {
        {"opaque one-cycle", description(opaque | ForceBlend, OneCycle), false, false, false, false, false, false, false},
        {"translucent forced one-cycle", description(translucent | ForceBlend, OneCycle), true, false, false, false, false, false, false},
        {"translucent one-cycle without force blend reads only P", description(translucent, OneCycle), false, false, false, false, false, false, false},
        {"P memory without force blend", description(blender(1, 3, 0, 3, 0, 0, 0, 0), OneCycle), true, false, false, false, false, false, false},
        {"P memory with A zero and force blend", description(blender(1, 3, 0, 3, 0, 0, 0, 0) | ForceBlend, OneCycle), false, false, false, false, false, false, false},
        {"M memory with B zero", description(blender(0, 0, 1, 3, 0, 0, 0, 0) | ForceBlend, OneCycle), false, false, false, false, false, false, false},
        {"two-cycle fog then translucent", description(blender(3, 0, 0, 0, 0, 0, 1, 0) | ForceBlend, TwoCycle), true, false, false, false, false, false, false},
        {"two-cycle second P memory without force blend", description(blender(0, 0, 0, 0, 1, 0, 0, 0), TwoCycle), true, false, false, false, false, false, false},
        {"two-cycle second cycle not reading falls back to the first",
         description(blender(0, 0, 1, 0, 1, 3, 0, 0) | ForceBlend, TwoCycle), true, false, false, false, false, false, false},
        {"two-cycle neither cycle reads", description(blender(0, 0, 0, 0, 1, 3, 0, 0) | ForceBlend, TwoCycle), false, false, false, false, false, false, false},
        {"fill never blends", description(translucent | ForceBlend | DepthCompare | DepthUpdate, FillCycle, 4), false, true, true, true, false, false, false},
        {"copy: no blend, depth or culling but coverage wrap stays",
         description(translucent | ForceBlend | DepthCompare | DepthUpdate | CoverageWrap, CopyCycle, 4 | 2 | (1u << 29)),
         false, false, false, false, true, true, true},
        {"depth compare and update", description(DepthCompare | DepthUpdate, OneCycle), false, false, true, true, false, false, false},
        {"depth mode 3 turns the test off", description(DepthCompare | DepthModeDecal, OneCycle), false, false, false, false, false, false, false},
        {"other depth modes keep it", description(DepthCompare | (2u << 10), OneCycle), false, false, true, false, false, false, false},
        {"update alone", description(DepthUpdate, OneCycle), false, false, false, true, false, false, false},
        {"flags: cull, clip off, high precision", description(0, OneCycle, 4 | 2 | (1u << 29)), false, true, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The four pointers are null, so the state checked here has to come from the description
        // alone.
        const RasterShader::PipelineCreation p = RasterShader::pipelineCreation(c.desc, nullptr, nullptr, nullptr, nullptr, {});
        EXPECT_EQ(p.blending, c.blending);
        EXPECT_EQ(p.culling, c.culling);
        EXPECT_EQ(p.depthTest, c.depthTest);
        EXPECT_EQ(p.depthWrite, c.depthWrite);
        EXPECT_EQ(p.coverageWrap, c.coverageWrap);
        EXPECT_EQ(p.disableDepthClip, c.disableDepthClip);
        EXPECT_EQ(p.usesHDR, c.usesHDR);
        // The parameters reach the shader as generated text, as specializationText shows further
        // down, so no specialization constants may be attached.
        EXPECT_TRUE(p.specConstants.empty());
    }
}

// Fills the record by hand instead of going through pipelineCreation, which also allows
// combinations that no description above produces. Blending is enabled by blending or
// coverageWrap, and depth by depthTest or depthWrite.
TEST(RasterPipelineState, PipelineDescriptionFollowsTheCreationRecord) {
    using kiln::RenderBlend;
    // The first seven booleans are copied into the record and the rest is the expected output.
    // Their order differs from the table in the previous test, so rows cannot be moved between the
    // two.
    struct Case {
        const char* label;
        bool blending, coverageWrap, depthTest, depthWrite, culling, disableDepthClip, usesHDR;
        bool blendEnabled;
        RenderBlend src, dst, srcAlpha, dstAlpha;
        bool depthEnabled;
        kiln::RenderComparisonFunction depthFunction;
    };
    const auto Less = kiln::RenderComparisonFunction::LESS, Always = kiln::RenderComparisonFunction::ALWAYS;
    // With coverage wrap alone the colour factors are ONE and ZERO, so colour is simply
    // overwritten, while alpha uses ONE and ONE and adds up. The same row writes depth without
    // testing it: depth must still be enabled for the write to happen, and ALWAYS lets every
    // fragment pass.
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false, false, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ONE, RenderBlend::ZERO, false, Always},
        {"dual-source blend", true, false, true, false, false, false, false, true, RenderBlend::SRC1_ALPHA, RenderBlend::INV_SRC1_ALPHA, RenderBlend::ONE, RenderBlend::ZERO, true, Less},
        {"coverage wrap alone accumulates alpha", false, true, false, true, false, false, false, true, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ONE, RenderBlend::ONE, true, Always},
        {"blend and wrap", true, true, true, true, true, true, true, true, RenderBlend::SRC1_ALPHA, RenderBlend::INV_SRC1_ALPHA, RenderBlend::ONE, RenderBlend::ONE, true, Less},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterShader::PipelineCreation p;
        p.blending = c.blending;
        p.coverageWrap = c.coverageWrap;
        p.depthTest = c.depthTest;
        p.depthWrite = c.depthWrite;
        p.culling = c.culling;
        p.disableDepthClip = c.disableDepthClip;
        p.usesHDR = c.usesHDR;
        // The pattern is the same for every row, and the last two checks of the loop make sure
        // that its count and its enabled flag are carried over.
        p.multisampling = RasterShader::multisamplingPattern(4, true);
        const kiln::RenderGraphicsPipelineDesc d = RasterShader::graphicsPipelineDesc(p);
        const kiln::RenderBlendDesc& b = d.renderTargetBlend[0];
        EXPECT_EQ(b.blendEnabled, c.blendEnabled);
        EXPECT_EQ(b.srcBlend, c.src);
        EXPECT_EQ(b.dstBlend, c.dst);
        EXPECT_EQ(b.srcBlendAlpha, c.srcAlpha);
        EXPECT_EQ(b.dstBlendAlpha, c.dstAlpha);
        EXPECT_EQ(b.blendOp, kiln::RenderBlendOperation::ADD);
        EXPECT_EQ(b.blendOpAlpha, kiln::RenderBlendOperation::ADD);
        EXPECT_EQ(b.renderTargetWriteMask, 0xF);
        EXPECT_EQ(d.depthEnabled, c.depthEnabled);
        EXPECT_EQ(d.depthWriteEnabled, c.depthWrite);
        EXPECT_EQ(d.depthFunction, c.depthFunction);
        // Culling removes front faces, with clockwise as the front. The two values only make sense
        // together, since changing just one of them would cull the opposite side.
        EXPECT_EQ(d.cullMode, c.culling ? kiln::RenderCullMode::FRONT : kiln::RenderCullMode::NONE);
        EXPECT_EQ(d.frontFace, kiln::RenderFrontFace::CLOCKWISE);
        // The record stores the negative and the description the positive, so the flag has to be
        // inverted on the way.
        EXPECT_EQ(d.depthClipEnabled, !c.disableDepthClip);
        EXPECT_EQ(d.renderTargetCount, 1u);
        EXPECT_EQ(d.renderTargetFormat[0], c.usesHDR ? kiln::RenderFormat::R16G16B16A16_UNORM : kiln::RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(d.depthTargetFormat, kiln::RenderFormat::D32_FLOAT);
        EXPECT_FALSE(d.stencilEnabled);
        EXPECT_FALSE(d.alphaToCoverageEnabled);
        EXPECT_FALSE(d.logicOpEnabled);
        EXPECT_EQ(d.geometryShader, nullptr);
        EXPECT_EQ(d.specConstantsCount, 0u);
        EXPECT_EQ(d.primitiveTopology, kiln::RenderPrimitiveTopology::TRIANGLE_LIST);
        EXPECT_EQ(d.multisampling.sampleCount, 4u);
        EXPECT_TRUE(d.multisampling.sampleLocationsEnabled);
    }
}

// Each attribute comes from a buffer of its own, so slot, location and element index are all k and
// every offset is 0. The strides are the tightly packed element sizes: four floats make 16 bytes,
// two make 8.
TEST(RasterPipelineState, VertexInputIsPositionTexcoordAndColourInThreeSlots) {
    const kiln::RenderGraphicsPipelineDesc d = RasterShader::graphicsPipelineDesc({});
    // The counts are asserted, not just expected, because the loop below indexes three slots and
    // three elements.
    ASSERT_EQ(d.inputSlotsCount, 3u);
    ASSERT_EQ(d.inputElementsCount, 3u);
    const uint32_t strides[] = {16, 8, 16};
    const char* semantics[] = {"POSITION", "TEXCOORD", "COLOR"};
    const kiln::RenderFormat formats[] = {kiln::RenderFormat::R32G32B32A32_FLOAT, kiln::RenderFormat::R32G32_FLOAT,
                                          kiln::RenderFormat::R32G32B32A32_FLOAT};
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(d.inputSlots[k].index, k);
        EXPECT_EQ(d.inputSlots[k].stride, strides[k]);
        EXPECT_EQ(d.inputSlots[k].classification, kiln::RenderInputSlotClassification::PER_VERTEX_DATA);
        // Converting to std::string compares the characters; comparing the two char pointers would
        // only compare addresses.
        EXPECT_EQ(std::string(d.inputElements[k].semanticName), semantics[k]);
        EXPECT_EQ(d.inputElements[k].semanticIndex, 0u);
        EXPECT_EQ(d.inputElements[k].location, k);
        EXPECT_EQ(d.inputElements[k].format, formats[k]);
        EXPECT_EQ(d.inputElements[k].slotIndex, k);
        EXPECT_EQ(d.inputElements[k].alignedByteOffset, 0u);
    }
}

// A record left at its defaults must produce a null pipeline as an ordinary return value, which
// callers can test for.
TEST(RasterPipelineState, CreatingWithoutADeviceGivesNoPipeline) {
    EXPECT_EQ(RasterShader::createPipeline({}), nullptr);
}

// Bit 3 of the flags (value 8) chooses between the module pairs: set gives vertex slot 0 and pixel
// slots 2 and 3, clear gives vertex slot 1 and pixel slots 8 and 9. More than one sample moves on
// to the second pixel slot, so flags 8 with 2 samples gives 3, while 0 samples counts as
// single-sampled and gives 2.
TEST(RasterModuleSlots, FlatColourAndSampleCountPickTheModules) {
    struct Case {
        uint32_t flags, samples, vertexSlot, pixelSlot;
    };
    const Case cases[] = {{0, 1, 1, 8}, {0, 4, 1, 9}, {8, 1, 0, 2}, {8, 2, 0, 3}, {8, 0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " samples " << c.samples);
        EXPECT_EQ(RasterShader::vertexModuleSlot(description(0, 0, c.flags)), c.vertexSlot);
        EXPECT_EQ(RasterShader::pixelModuleSlot(description(0, 0, c.flags), c.samples), c.pixelSlot);
    }
}

// Without support any request collapses to one sample with custom locations off. With support the
// count is passed through unchanged, even 0 or 3, and locations are enabled from two samples up.
// Only 2, 4 and 8 have a position table; 3 and 16 are enabled but keep all positions at zero.
TEST(MultisamplingPattern, CountsAndPositionsFollowTheDevicesSupport) {
    struct Case {
        uint32_t requested;
        bool supported;
        uint32_t count;
        bool enabled;
        std::vector<std::pair<int, int>> positions;
    };
    const Case cases[] = {
        {4, false, 1, false, {}},
        {0, true, 0, false, {}},
        {1, true, 1, false, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
        {16, true, 16, true, {}},
        {3, true, 3, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested << (c.supported ? " supported" : " unsupported"));
        const kiln::RenderMultisampling m = RasterShader::multisamplingPattern(c.requested, c.supported);
        EXPECT_EQ(m.sampleCount, c.count);
        EXPECT_EQ(m.sampleLocationsEnabled, c.enabled);
        for (uint32_t k = 0; k < 16; k++) {
            // All 16 entries are compared, and those past the end of the case's list must be zero.
            // For a count of 2 this checks samples 2 to 15 as well, so leftover positions would be
            // noticed.
            const std::pair<int, int> expected = k < c.positions.size() ? c.positions[k] : std::pair<int, int>(0, 0);
            EXPECT_EQ(m.sampleLocations[k].x, expected.first) << "sample " << k;
            EXPECT_EQ(m.sampleLocations[k].y, expected.second) << "sample " << k;
        }
    }
}

// The text lists omL and omH before ccL and ccH, unlike the order of the struct's fields. The
// distinct values 1 to 4 would reveal any swapped pair. The four words carry a U suffix and flags
// does not.
TEST(RasterShaderText, SpecializationTextWritesTheParametersInDecimal) {
    ShaderDescription desc;
    desc.ccL = 1;
    desc.ccH = 2;
    desc.omL = 3;
    desc.omH = 4;
    desc.flags = 8;
    EXPECT_EQ(RasterShader::specializationText(desc),
              "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 8;");
    // Aggregate initialization follows the field order ccL, ccH, omL, omH, flags. The two large
    // values check that the words are printed as unsigned: 0x80000000 must become 2147483648 and
    // not a negative number.
    desc = {0xFFFFFFFFu, 0, 0x80000000u, 10, 0};
    EXPECT_EQ(RasterShader::specializationText(desc),
              "RenderParams rp;rp.omL = 2147483648U;rp.omH = 10U;rp.ccL = 4294967295U;rp.ccH = 0U;rp.flags = 0;");
}

TEST(RasterShaderText, FlatColourFlagDecidesTheFlatVaryings) {
    const std::string headEnd = "RenderParams getRenderParams() {";
    struct Case {
        uint32_t flags;
        bool flat;
    };
    // 0xFFFFFFF7 has every bit set except bit 3, which shows that only this bit decides and the
    // other flags have no influence.
    for (const Case& c : {Case{0, true}, Case{8, false}, Case{0xFFFFFFF7u, true}}) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags);
        const ShaderDescription desc = description(0x00552048, 0x00102C00, c.flags);
        const Tessera::RasterShaderText text = RasterShader::generateShaderText(desc);
        for (const std::string* shader : {&text.vertexShader, &text.pixelShader}) {
            // Both shaders start with the same 338 characters, so getRenderParams has to begin at
            // that offset. The assertion also guarantees that the texts are longer than the tails
            // cut off with substr below.
            ASSERT_EQ(shader->find(headEnd), 338u) << "the common head";
            // 52 is the full length of the literal including its newline, so this compares the
            // whole first line and nothing after it.
            EXPECT_EQ(shader->compare(0, 52, "uint select_uint(bool cond, uint val1, uint val2) {\n"), 0);
            // The parameter text is inserted right after the opening brace. It already ends in a
            // semicolon, so the result reads ";; return rp; }", where the second semicolon is an
            // empty statement.
            EXPECT_NE(shader->find(headEnd + RasterShader::specializationText(desc) + "; return rp; }"), std::string::npos);
        }
        // The entry point has to follow a semicolon directly. If neither text were found, the left
        // side would be npos and the right side npos + 1, which wraps to 0, so the check would
        // still fail.
        EXPECT_EQ(text.vertexShader.find("[shader(\"vertex\")]void VSMain("), text.vertexShader.find(";[shader") + 1);
        const std::string vsTail = "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
        EXPECT_EQ(text.vertexShader.substr(text.vertexShader.size() - vsTail.size()), vsTail);
        // In the flat case oFlatColor is a second output. Otherwise it becomes a local variable,
        // so the RasterVS call in the tail can be the same text in both cases.
        EXPECT_EQ(text.vertexShader.find("out float4 oSmoothColor : COLOR0, out float4 oFlatColor : COLOR1) {") != std::string::npos, c.flat);
        EXPECT_EQ(text.vertexShader.find("out float4 oSmoothColor : COLOR0) { float4 oFlatColor;") != std::string::npos, !c.flat);
        EXPECT_EQ(text.pixelShader.find("in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1, out float4 pixelColor") != std::string::npos, c.flat);
        // Without the flat varying the pixel shader declares vertexFlatColor itself and fills it
        // from the smooth colour, so the RasterPS call below needs no second version.
        EXPECT_EQ(text.pixelShader.find("SV_TARGET1) {float4 vertexFlatColor = vertexSmoothColor;   float4 resultColor;") != std::string::npos, !c.flat);
        EXPECT_NE(text.pixelShader.find("if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;"), std::string::npos);
        const std::string psTail = "   pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
        EXPECT_EQ(text.pixelShader.substr(text.pixelShader.size() - psTail.size()), psTail);
    }
}

// Flips the lowest and the highest bit of each of the five fields, one at a time. A hash that
// dropped a field or cut off its upper bits would produce a key that is already in the set.
TEST(ShaderDescriptionHash, EveryFieldChangesTheKeyAndEqualDescriptionsShareIt) {
    const ShaderDescription base = {0x00552048, 0x00102C00, 0x0C184240, 0x00102CF0, 0x20000008};
    std::set<uint64_t> keys = {base.hash()};
    for (int field = 0; field < 5; field++) {
        for (uint32_t bit : {0u, 31u}) {
            ShaderDescription changed = base;
            (&changed.ccL)[field] ^= 1u << bit;
            // insert reports false for a key already present, so each changed key is compared with
            // the base key and also with all earlier changed ones.
            EXPECT_TRUE(keys.insert(changed.hash()).second) << "field " << field << " bit " << bit;
        }
    }
    const ShaderDescription copy = base;
    EXPECT_EQ(copy.hash(), base.hash());
}

} // namespace
} // namespace raster_shader_test
