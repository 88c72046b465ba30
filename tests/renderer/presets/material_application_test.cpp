// Applying matched materials to a draw call: each switch bit and its field, the interpolation
// switch, and the lights of the material's light preset.
#include <gtest/gtest.h>

#include "preset_test_support.hpp"
#include "presets/draw_call_presets.hpp"

namespace material_application_test {
namespace {

using presets_test::sameBits;
using Tessera::LightDescription;
using Tessera::MaterialCall;
using Tessera::MaterialDescription;
using Tessera::PresetLights;
using Tessera::PresetMaterial;

// Leaves a position where it is; the light test below puts its translation into elements 12 to 14.
const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The fields of a material description, each by the switch bit that selects it.
struct Field {
    uint32_t bit;
    // Byte position and length let fields of different types be compared by one memcmp: 4 bytes
    // for a float or a word, 12 for three floats, 16 for four.
    size_t offset;
    size_t size;
};
// The bits do not follow one run: 12 has no field, while 17 and 18 stand among the lower ones. The
// loop below ends at bit 31, so the row with 32 is not selected there, and enabledAttributes has
// to keep the target's old value. A field without a row here is not checked.
const Field fields[] = {
    {17, offsetof(MaterialDescription, rspLightDiffuseMix), 4},
    {0, offsetof(MaterialDescription, ignoreNormalFactor), 4},
    {1, offsetof(MaterialDescription, uvDetailScale), 4},
    {2, offsetof(MaterialDescription, reflectionFactor), 4},
    {3, offsetof(MaterialDescription, reflectionFresnelFactor), 4},
    {4, offsetof(MaterialDescription, roughnessFactor), 4},
    {5, offsetof(MaterialDescription, refractionFactor), 4},
    {6, offsetof(MaterialDescription, shadowCatcherFactor), 4},
    {7, offsetof(MaterialDescription, specularColor), 12},
    {8, offsetof(MaterialDescription, specularExponent), 4},
    {9, offsetof(MaterialDescription, solidAlphaMultiplier), 4},
    {10, offsetof(MaterialDescription, shadowAlphaMultiplier), 4},
    {11, offsetof(MaterialDescription, depthOrderBias), 4},
    {18, offsetof(MaterialDescription, depthDecalBias), 4},
    {13, offsetof(MaterialDescription, shadowRayBias), 4},
    {14, offsetof(MaterialDescription, selfLight), 12},
    {15, offsetof(MaterialDescription, lightGroupMaskBits), 4},
    {16, offsetof(MaterialDescription, diffuseColorMix), 16},
    {32, offsetof(MaterialDescription, enabledAttributes), 4},  // never switched
};

// Material and target get different random descriptions, and one bit at a time is switched on. A
// selected field must then hold the material's bytes, and the others the bytes the target had
// before.
TEST(MaterialApplication, EachSwitchBitChangesItsFieldAndOnlyIt) {
    std::mt19937 random(103);
    const Tessera::PresetLibrary<PresetLights> noLights;
    const MaterialCall call{identity};
    for (uint32_t bit = 0; bit < 32; bit++) {
        PresetMaterial material;
        material.description = presets_test::randomDescription(random);
        // Set after the random fill, which would otherwise leave arbitrary switches on.
        material.description.enabledAttributes = 1u << bit;
        // The interpolation flag has no switch bit: it has to arrive as false for each of the 32
        // bits, also for those that select no field.
        material.interpolationEnabled = false;
        const MaterialDescription before = presets_test::randomDescription(random);
        MaterialDescription target = before;
        bool interpolation = true;
        std::vector<LightDescription> lights;
        Tessera::applyMaterial(material, noLights, call, target, interpolation, lights);
        EXPECT_FALSE(interpolation) << bit;
        EXPECT_TRUE(lights.empty());
        bool anyChanged = false;
        for (const Field& field : fields) {
            // Bytes are compared instead of floats, so that a NaN equals itself and 0 differs from
            // -0.
            const auto* got = reinterpret_cast<const uint8_t*>(&target) + field.offset;
            const auto* from = reinterpret_cast<const uint8_t*>(&material.description) + field.offset;
            const auto* old = reinterpret_cast<const uint8_t*>(&before) + field.offset;
            const bool expectCopied = field.bit == bit;
            EXPECT_EQ(std::memcmp(got, expectCopied ? from : old, field.size), 0) << "bit " << bit << " field at " << field.offset;
            // Tells whether the bit had a visible effect at all, which the check after the loop
            // compares with the bits known to select a field.
            anyChanged |= std::memcmp(got, old, field.size) != 0;
        }
        // Bit 12 and bits 19 to 31 switch nothing.
        EXPECT_EQ(anyChanged, bit <= 18 && bit != 12) << bit;
    }
}

// The presets "1" and "2" apply a, then b. Material a writes exponent 2 and alpha multiplier 3; b
// writes exponent 4 and, with bit 9 off, leaves the 3 alone. The interpolation flag is overwritten
// by both, so b's true is what remains.
TEST(MaterialApplication, LaterMaterialsOverwriteEarlierOnes) {
    Tessera::DrawCallLibrary library;
    Tessera::PresetLibrary<PresetMaterial> materials;
    materials["a"].description.enabledAttributes = (1u << 8) | (1u << 9);
    materials["a"].description.specularExponent = 2.0f;
    materials["a"].description.solidAlphaMultiplier = 3.0f;
    materials["a"].interpolationEnabled = false;
    materials["b"].description.enabledAttributes = 1u << 8;
    materials["b"].description.specularExponent = 4.0f;
    library.presets["1"].materialPresetName = "a";
    library.presets["2"].materialPresetName = "b";
    // The order comes from the names of the draw call presets, not from those of the materials.
    const auto indices = library.findMaterials(Tessera::DrawCallKey(), materials);
    ASSERT_EQ(indices.size(), 2u);
    MaterialDescription target;
    bool interpolation = false;
    std::vector<LightDescription> lights;
    // The indices refer to the library's own material copies, so they have to be applied by the
    // library that returned them.
    library.applyMaterials(indices, {}, MaterialCall{identity}, target, interpolation, lights);
    EXPECT_EQ(target.specularExponent, 4.0f);
    EXPECT_EQ(target.solidAlphaMultiplier, 3.0f);
    EXPECT_TRUE(interpolation);
}

// With no switch set, none of the random description may reach the target, which is compared bit
// by bit. The interpolation flag still goes from true to false, because it does not depend on a
// switch.
TEST(MaterialApplication, NoSwitchesAndNoLightPresetChangeOnlyTheInterpolationSwitch) {
    std::mt19937 random(7);
    Tessera::PresetLibrary<PresetLights> lightLibrary;
    lightLibrary[""].lights["x"].enabled = true;
    PresetMaterial material;
    material.description = presets_test::randomDescription(random);
    material.description.enabledAttributes = 0;
    material.interpolationEnabled = false;
    const MaterialDescription before = presets_test::randomDescription(random);
    MaterialDescription target = before;
    bool interpolation = true;
    std::vector<LightDescription> lights;
    Tessera::applyMaterial(material, lightLibrary, MaterialCall{identity}, target, interpolation, lights);
    EXPECT_TRUE(sameBits(target, before));
    EXPECT_FALSE(interpolation);
    EXPECT_TRUE(lights.empty());
}

// Light b is put in first, but a is appended first, and c is left out as disabled. The position is
// scaled before it is transformed: (1, 2, 3) times 2 is (2, 4, 6), and the translation by (10, 20,
// 30) gives (12, 24, 36). The other order would give (22, 44, 66).
TEST(MaterialApplication, EnabledLightsAreAppendedInNameOrderPlacedByTheTransform) {
    Tessera::PresetLibrary<PresetLights> lightLibrary;
    PresetLights& preset = lightLibrary["room"];
    preset.enabled = false;  // a light preset's own flag is not consulted
    preset.lights["b"].enabled = true;
    preset.lights["b"].description.position = {1, 2, 3};
    preset.lights["b"].description.groupBits = 2;
    preset.lights["a"].enabled = true;
    preset.lights["a"].description.groupBits = 1;
    preset.lights["c"].enabled = false;
    PresetMaterial material;
    material.enabled = false;  // nor is the material's
    material.lightPresetName = "room";
    material.lightScale = 2.0f;
    std::array<float, 16> transform = identity;
    // Elements 12 to 14 hold the translation; the rest stays identity, so the light's direction
    // has to come out unchanged.
    transform[12] = 10;
    transform[13] = 20;
    transform[14] = 30;
    MaterialDescription target;
    bool interpolation = false;
    // Starts with one light in the list to show that lights are appended behind those already
    // there instead of replacing them.
    std::vector<LightDescription> lights(1);
    Tessera::applyMaterial(material, lightLibrary, MaterialCall{transform}, target, interpolation, lights);
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[1].groupBits, 1u);
    EXPECT_EQ(lights[2].groupBits, 2u);
    EXPECT_TRUE(sameBits(lights[2].position, Tessera::PresetFloat3{12, 24, 36}));
    EXPECT_EQ(lights[2].attenuationRadius, 1000.0f);
    EXPECT_TRUE(sameBits(lights[2].direction, LightDescription().direction));

    // A name the library does not hold adds nothing.
    material.lightPresetName = "Room";
    // Names are compared with case: "Room" does not find "room", and the list keeps the three
    // lights of the first call.
    Tessera::applyMaterial(material, lightLibrary, MaterialCall{transform}, target, interpolation, lights);
    EXPECT_EQ(lights.size(), 3u);
}

// A tint t and a colour c multiply each channel by 1 - t + t * c. With t = 0.5 and c = (0.5, 1, 0)
// white becomes (0.75, 1, 0.5). Both tints multiply: 0.5 times (0.5, 1, 0) is (0.25, 0.5, 0). A
// tint of -1 with black would give 2 by this formula, but the light has to stay white, so a
// negative tint has no effect.
TEST(MaterialApplication, ColourTintsMoveLightsTowardTheDrawCallsColours) {
    struct Case {
        float primTint, envTint;
        std::array<float, 4> prim, env;
        Tessera::PresetFloat3 diffuse;
    };
    const Case cases[] = {
        {1.0f, 0.0f, {0.5f, 1, 0, 1}, {0, 0, 0, 1}, {0.5f, 1, 0}},
        {0.5f, 0.0f, {0.5f, 1, 0, 1}, {0, 0, 0, 1}, {0.75f, 1, 0.5f}},
        {0.0f, 1.0f, {0, 0, 0, 1}, {0.25f, 0.5f, 1, 1}, {0.25f, 0.5f, 1}},
        {1.0f, 1.0f, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 1, 0, 1}, {0.25f, 0.5f, 0}},
        {-1.0f, 0.0f, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Tessera::PresetLibrary<PresetLights> lightLibrary;
        // The light keeps its default white colour, so the expected colour is the tint factor
        // itself.
        lightLibrary["l"].lights["white"].enabled = true;
        PresetMaterial material;
        material.lightPresetName = "l";
        material.lightPrimColorTint = c.primTint;
        material.lightEnvColorTint = c.envTint;
        MaterialDescription target;
        bool interpolation = false;
        std::vector<LightDescription> lights;
        Tessera::applyMaterial(material, lightLibrary, MaterialCall{identity, c.prim, c.env}, target, interpolation, lights);
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_TRUE(sameBits(lights[0].diffuseColor, c.diffuse)) << c.primTint << " " << c.envTint;
    }
}

TEST(MaterialApplication, AlphaAttenuationScalesTheRadius) {
    Tessera::PresetLibrary<PresetLights> lightLibrary;
    lightLibrary["l"].lights["one"].enabled = true;
    lightLibrary["l"].lights["one"].description.attenuationRadius = 100.0f;
    PresetMaterial material;
    material.lightPresetName = "l";
    material.lightPrimAlphaAttenuation = 1.0f;
    material.lightEnvAlphaAttenuation = 0.5f;
    MaterialDescription target;
    bool interpolation = false;
    std::vector<LightDescription> lights;
    Tessera::applyMaterial(material, lightLibrary, MaterialCall{identity, {1, 1, 1, 0.5f}, {1, 1, 1, 0.0f}}, target,
                           interpolation, lights);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].attenuationRadius, 25.0f);
}

} // namespace
} // namespace material_application_test
