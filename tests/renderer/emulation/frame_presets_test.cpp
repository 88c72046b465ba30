// Presets applied to a closed frame: material defaults by depth mode, the switch bits of a
// matched material (the dead bit 12 and depthDecalBias on bit 18), later matches winning, the
// lights of enabled light presets and of a material's light preset placed at the draw's world
// transform, and a transform index outside the frame's list.
#include <gtest/gtest.h>

#include <cstring>

#include "emulation_harness.hpp"

namespace frame_presets_test {
namespace {

using Tessera::DrawCall;
using Tessera::MaterialDescription;

// The material block's fields by float index (the layout of the workload's list).
enum Field : size_t {
    // An index counts words of four bytes, so LightGroupMaskBits at 21 starts at byte 84 of the
    // 108-byte record.
    RspLightDiffuseMix = 0,
    IgnoreNormalFactor = 2,
    UvDetailScale = 3,
    ReflectionFresnelFactor = 5,
    SpecularColorR = 9,
    SpecularExponent = 12,
    DepthOrderBias = 15,
    DepthDecalBias = 16,
    ShadowRayBias = 17,
    SelfLightR = 18,
    LightGroupMaskBits = 21,
};

constexpr uint32_t ZCompare = 1u << 4, ZUpdate = 1u << 5, ZModeDecal = 3u << 10;
constexpr uint32_t Combine = 0x00FC1234u;

float floatAt(const std::array<uint8_t, 108>& block, size_t index) {
    float value;
    std::memcpy(&value, block.data() + index * 4, 4);
    return value;
}
// The group mask is compared as an integer: its all-ones pattern read as a float is a NaN, which
// equals nothing, not even itself.
uint32_t wordAt(const std::array<uint8_t, 108>& block, size_t index) {
    uint32_t value;
    std::memcpy(&value, block.data() + index * 4, 4);
    return value;
}

struct PresetBench : harness::Bench {
    // draw() indexes fbPairs[0], so a pair must exist before the first draw.
    PresetBench() { workload().addFramebufferPair(0x100000, 0, 2, 320, 0x200000); }

    DrawCall& draw(uint32_t projectionType, uint32_t omL, uint32_t combineL = Combine) {
        Tessera::FramebufferPair& p = workload().fbPairs[0];
        // A projection is added only when the type differs from the last one: types 1, 3, 1 in
        // turn give three projections, while two draws of type 1 in a row share one.
        if (!p.matchesLastProjection(0, projectionType)) p.addProjection(0, projectionType);
        DrawCall d;
        d.otherModeL = omL;
        d.colorCombiner.L = combineL;
        d.triangleCount = 1;
        p.addDrawCall(d);
        Tessera::Projection& projection = p.projections[p.projectionCount - 1];
        return projection.drawCalls[projection.drawCallCount - 1];
    }
    // A draw-call preset matching the combiner's first word, giving the named material.
    void matchCombiner(const std::string& presetName, uint32_t combineL, const std::string& material) {
        Tessera::PresetDrawCall preset;
        preset.key.combineL = combineL;
        // The draws do not set the combiner's high word, so a preset that still matches shows that
        // this word takes no part in the comparison.
        preset.key.combineH = 0xDEADBEEF;
        preset.mask.attribute = Tessera::drawAttributeBit(Tessera::DrawAttribute::Combine);
        preset.materialPresetName = material;
        state.drawCallLibrary.presets[presetName] = preset;
    }
    // Holds one record per draw call in the order of drawing once applyPresets has run; the tests
    // check the size before they index it.
    const std::vector<std::array<uint8_t, 108>>& blocks() { return drawData().rdpExtraRecords; }
};

TEST(FramePresets, DefaultsFollowTheDepthMode) {
    struct Case {
        const char* name;
        uint32_t omL;
        float depthBias, selfLight;
        uint32_t groupMask;
    };
    // The decal mode alone gives the bias of 0.02 in both depth fields, with or without the
    // compare bit. A draw with none of these bits gets a self light of 1 and an empty light group
    // mask; the others keep 0 and a full mask.
    const Case cases[] = {
        {"depth tested and written", ZCompare | ZUpdate, 0.0f, 0.0f, 0xFFFFFFFFu},
        {"depth tested only", ZCompare, 0.0f, 0.0f, 0xFFFFFFFFu},
        {"decal", ZCompare | ZModeDecal, 0.02f, 0.0f, 0xFFFFFFFFu},
        {"decal without depth", ZModeDecal, 0.02f, 0.0f, 0xFFFFFFFFu},
        {"no depth", 0, 0.0f, 1.0f, 0u},
    };
    PresetBench bench;
    for (const Case& c : cases) bench.draw(1, c.omL);
    // The mix is a setting of the state and not of a material: once enabled, its 0.25 becomes the
    // default in each of the five records.
    bench.state.rspLightDiffuseMixEnabled = true;
    bench.state.rspLightDiffuseMix = 0.25f;
    bench.state.applyPresets(bench.workload());
    ASSERT_EQ(bench.blocks().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        const auto& block = bench.blocks()[i];
        EXPECT_EQ(floatAt(block, DepthOrderBias), cases[i].depthBias);
        EXPECT_EQ(floatAt(block, DepthDecalBias), cases[i].depthBias);
        EXPECT_EQ(floatAt(block, SelfLightR), cases[i].selfLight);
        EXPECT_EQ(wordAt(block, LightGroupMaskBits), cases[i].groupMask);
        EXPECT_EQ(floatAt(block, RspLightDiffuseMix), 0.25f);
        EXPECT_EQ(floatAt(block, UvDetailScale), 1.0f);
        EXPECT_EQ(floatAt(block, ReflectionFresnelFactor), 1.0f);
        EXPECT_EQ(floatAt(block, SpecularColorR), 0.5f);
        EXPECT_EQ(floatAt(block, SpecularExponent), 5.0f);
        EXPECT_EQ(floatAt(block, ShadowRayBias), 1.0f);
    }
}

TEST(FramePresets, MaterialSwitchBitsSelectTheFieldsThatChange) {
    struct Case {
        const char* name;
        // A set bit lets a field of the material through to the record; a field without its bit
        // keeps the default, whatever the material holds.
        uint32_t enabled;
        size_t field;
        float expected;
    };
    const Case cases[] = {
        {"bit 12 switches nothing", 1u << 12, DepthDecalBias, 0.0f},
        {"bit 12 leaves the order bias too", 1u << 12, DepthOrderBias, 0.0f},
        {"bit 18 sets the decal bias", 1u << 18, DepthDecalBias, 0.7f},
        {"bit 11 sets the order bias", 1u << 11, DepthOrderBias, 0.7f},
        {"bit 0 sets the normal factor", 1u, IgnoreNormalFactor, 0.7f},
        {"bit 17 sets the diffuse mix", 1u << 17, RspLightDiffuseMix, 0.7f},
        {"no bit", 0, IgnoreNormalFactor, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetBench bench;
        DrawCall& call = bench.draw(1, ZCompare | ZUpdate);
        // A control draw with another combiner: it has to keep its defaults while the first one is
        // matched.
        DrawCall& other = bench.draw(1, ZCompare | ZUpdate, 0x11111111u);
        (void)other;
        Tessera::PresetMaterial material;
        MaterialDescription& d = material.description;
        // With 0.7 in four fields at once, an expected 0 shows that the value was there and was
        // held back for want of its bit.
        d.depthDecalBias = d.depthOrderBias = d.ignoreNormalFactor = d.rspLightDiffuseMix = 0.7f;
        d.enabledAttributes = c.enabled;
        // This switch does not depend on enabledAttributes: it takes effect in the case without
        // any bit too.
        material.interpolationEnabled = false;
        bench.state.materialLibrary["m"] = material;
        bench.matchCombiner("p", Combine, "m");
        bench.state.applyPresets(bench.workload());
        ASSERT_EQ(bench.blocks().size(), 2u);
        EXPECT_EQ(floatAt(bench.blocks()[0], c.field), c.expected);
        // The preset's interpolation switch reaches the matched draw only.
        EXPECT_EQ(call.interpolationEnabled, 0);
        EXPECT_EQ(bench.workload().fbPairs[0].projections[0].drawCalls[1].interpolationEnabled, 1);
        EXPECT_EQ(floatAt(bench.blocks()[1], IgnoreNormalFactor), 0.0f);
    }
}

TEST(FramePresets, LaterMatchOverridesEarlierOne) {
    PresetBench bench;
    bench.draw(1, ZCompare | ZUpdate);
    Tessera::PresetMaterial first, second;
    first.description.specularExponent = 10.0f;
    first.description.uvDetailScale = 3.0f;
    // Bit 8 lets the exponent through and bit 1 the detail scale. The second material has bit 8
    // alone, so the exponent goes from 10 to 20 while the first one's 3.0 survives.
    first.description.enabledAttributes = (1u << 8) | (1u << 1);
    second.description.specularExponent = 20.0f;
    second.description.enabledAttributes = 1u << 8;
    bench.state.materialLibrary["first"] = first;
    bench.state.materialLibrary["second"] = second;
    bench.matchCombiner("a", Combine, "first");
    bench.matchCombiner("b", Combine, "second");
    bench.state.applyPresets(bench.workload());
    ASSERT_EQ(bench.blocks().size(), 1u);
    EXPECT_EQ(floatAt(bench.blocks()[0], SpecularExponent), 20.0f);
    EXPECT_EQ(floatAt(bench.blocks()[0], UvDetailScale), 3.0f);
}

TEST(FramePresets, LightsOfPresetsAndMaterialsReachTheSceneLights) {
    PresetBench bench;
    Tessera::DrawData& d = bench.drawData();
    Tessera::Matrix4x4 moved = Tessera::Matrix4x4::identity();
    // The translation lies in row 3, so points are multiplied as row vectors.
    moved.m[3][0] = 100.0f;
    moved.m[3][1] = -50.0f;
    moved.m[3][2] = 7.0f;
    d.worldTransforms = {Tessera::Matrix4x4::identity(), moved};
    DrawCall& placed = bench.draw(1, ZCompare | ZUpdate);
    placed.worldTransformStart = 1;
    DrawCall& rectangle = bench.draw(3, 0); // no transform of its own
    rectangle.colorCombiner.L = Combine;
    DrawCall& stray = bench.draw(1, ZCompare | ZUpdate);
    stray.worldTransformStart = 9; // past the frame's transforms

    Tessera::PresetLights lamp;
    Tessera::PresetLights::Light bulb;
    bulb.enabled = true;
    bulb.description.position = {1.0f, 2.0f, 3.0f};
    bulb.description.attenuationRadius = 10.0f;
    lamp.lights["bulb"] = bulb;
    // A light switched off inside its preset is left out even when the preset is used; otherwise
    // each lamp would add two lights.
    Tessera::PresetLights::Light off = bulb;
    off.enabled = false;
    lamp.lights["off"] = off;
    lamp.enabled = false; // reached only through the material
    bench.state.lightsLibrary["lamp"] = lamp;
    Tessera::PresetLights sun;
    Tessera::PresetLights::Light sky = bulb;
    sky.description.position = {0.0f, 1000.0f, 0.0f};
    sun.lights["sky"] = sky;
    sun.enabled = true;
    bench.state.lightsLibrary["sun"] = sun;

    Tessera::PresetMaterial material;
    material.lightPresetName = "lamp";
    material.lightScale = 2.0f;
    bench.state.materialLibrary["lit"] = material;
    Tessera::PresetMaterial unknownLights;
    unknownLights.lightPresetName = "nowhere";
    bench.state.materialLibrary["unlit"] = unknownLights;
    bench.matchCombiner("a", Combine, "lit");
    // The second match names a light preset that does not exist. It adds nothing and does not take
    // back the lamp of the first match.
    bench.matchCombiner("b", Combine, "unlit");
    bench.state.applyPresets(bench.workload());

    const std::vector<Tessera::EstimatedLight>& lights = bench.workload().sceneLights;
    // One light comes from the enabled preset and one from the lamp for each of the three draws: 1
    // + 3 = 4.
    ASSERT_EQ(lights.size(), 4u);
    // The enabled preset first, unchanged.
    EXPECT_EQ(lights[0].position[1], 1000.0f);
    EXPECT_EQ(lights[0].attenuationRadius, 10.0f);
    // Scaled and moved to the draw's transform.
    EXPECT_EQ(lights[1].position[0], 102.0f);
    // The scale comes before the move: 1 * 2 + 100 = 102, 2 * 2 - 50 = -46 and 3 * 2 + 7 = 13.
    // Moving first would give 202 for x. The radius is scaled as well: 10 * 2 = 20.
    EXPECT_EQ(lights[1].position[1], -46.0f);
    EXPECT_EQ(lights[1].position[2], 13.0f);
    EXPECT_EQ(lights[1].attenuationRadius, 20.0f);
    // The rectangle and the stray index both place at the origin.
    for (size_t i : {size_t(2), size_t(3)}) {
        EXPECT_EQ(lights[i].position[0], 2.0f);
        EXPECT_EQ(lights[i].position[1], 4.0f);
        EXPECT_EQ(lights[i].position[2], 6.0f);
    }
    // The rectangle and the stray draw get their records like the placed one.
    EXPECT_EQ(bench.blocks().size(), 3u);
}

TEST(FramePresets, SunLightFollowsEachPerspectiveProjection) {
    PresetBench bench;
    bench.draw(1, ZCompare);
    bench.draw(3, 0);
    bench.state.sunLightEnabled = true;
    bench.state.applyPresets(bench.workload());
    const Tessera::FramebufferPair& pair = bench.workload().fbPairs[0];
    // Types 1 and 3 give two projections; the sun adds a light to the first, the perspective one,
    // and none to the second.
    EXPECT_EQ(pair.projections[0].lightCount, 1u);
    EXPECT_EQ(pair.projections[1].lightCount, 0u);
}

} // namespace
} // namespace frame_presets_test
