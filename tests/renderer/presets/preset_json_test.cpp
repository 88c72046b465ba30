// JSON forms of the four preset kinds: round trips, reading defaults, older forms, and the
// JSON library's errors for values of the wrong type.
#include <gtest/gtest.h>

#include <bit>

#include "preset_test_support.hpp"
#include "presets/draw_call_presets.hpp"
#include "presets/material_presets.hpp"

namespace preset_json_test {
namespace {

using nlohmann::json;
using presets_test::sameBits;
using Tessera::PresetDrawCall;
using Tessera::PresetLights;
using Tessera::PresetMaterial;
using Tessera::PresetScene;

// Writes the preset, turns the object into text and back, and reads it into a fresh preset.
template <typename Preset>
Preset throughText(const Preset& preset, bool* readResult = nullptr) {
    json written = json::object();
    EXPECT_TRUE(preset.writeJson(written));
    Preset read;
    // Going through text includes the printing and parsing of numbers and the escaping of strings,
    // which handing over the JSON object itself would not exercise.
    const bool result = read.readJson(json::parse(written.dump(4)));
    // The result is optional, for callers that compare the preset's contents alone.
    if (readResult != nullptr) *readResult = result;
    return read;
}

// Compares the scene field by field, and the wide vectors by x, y and z, so that any other bytes
// they hold do not matter. A field added to PresetScene has to be added here as well, or the round
// trip will not notice its loss.
bool sameScene(const PresetScene& a, const PresetScene& b) {
    auto wide = [](const Tessera::PresetWideFloat3& x, const Tessera::PresetWideFloat3& y) {
        return sameBits(x.x, y.x) && sameBits(x.y, y.y) && sameBits(x.z, y.z);
    };
    return a.enabled == b.enabled && a.estimateAmbientLight == b.estimateAmbientLight &&
           sameBits(a.ambientLightIntensity, b.ambientLightIntensity) && wide(a.ambientBaseColor, b.ambientBaseColor) &&
           wide(a.ambientNoGIColor, b.ambientNoGIColor) && wide(a.eyeLightDiffuseColor, b.eyeLightDiffuseColor) &&
           wide(a.eyeLightSpecularColor, b.eyeLightSpecularColor) && sameBits(a.giDiffuseStrength, b.giDiffuseStrength) &&
           sameBits(a.giBackgroundStrength, b.giBackgroundStrength) && sameBits(a.tonemapExposure, b.tonemapExposure) &&
           sameBits(a.tonemapWhite, b.tonemapWhite) && sameBits(a.tonemapBlack, b.tonemapBlack) &&
           sameBits(a.minLuminance, b.minLuminance) && sameBits(a.luminanceRange, b.luminanceRange) &&
           sameBits(a.lumaUpdateTime, b.lumaUpdateTime);
}

// The flags follow the round number with the periods 2, 3 and 5, so they do not all change
// together, while the values come from a generator with a fixed seed. Floats are compared by their
// bits, which also tells 0 from -0.
TEST(PresetJson, EveryKindRoundTripsWithBitwiseEqualFloats) {
    std::mt19937 random(24);
    for (int round = 0; round < 64; round++) {
        PresetDrawCall drawCall;
        drawCall.enabled = round % 2 == 0;
        // About a third of the hashes are 0, so that empty slots between others have to keep their
        // place through the text.
        for (uint64_t& hash : drawCall.key.tmemHashes) hash = random() % 3 == 0 ? 0 : presets_test::random64(random);
        drawCall.key.combineL = random();
        drawCall.key.combineH = random();
        drawCall.key.otherModeL = random();
        drawCall.key.otherModeH = random();
        drawCall.key.geometryMode = random();
        drawCall.mask = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                         static_cast<uint32_t>(random()), presets_test::random64(random)};
        // The quotation marks and the two-byte UTF-8 character make the name depend on correct
        // escaping and encoding.
        drawCall.materialPresetName = "material \"" + std::to_string(random()) + "\" \xC3\xA9";
        const PresetDrawCall drawCallRead = throughText(drawCall);
        EXPECT_EQ(drawCallRead.enabled, drawCall.enabled);
        EXPECT_TRUE(sameBits(drawCallRead.key, drawCall.key));
        EXPECT_TRUE(sameBits(drawCallRead.mask, drawCall.mask));
        EXPECT_EQ(drawCallRead.materialPresetName, drawCall.materialPresetName);

        PresetMaterial material;
        material.enabled = round % 3 != 0;
        material.description = presets_test::randomDescription(random);
        material.lightPresetName = "lights " + std::to_string(round);
        // Listing the addresses fills all five light parameters with random values; the same five
        // are compared below.
        for (float* f : {&material.lightPrimColorTint, &material.lightPrimAlphaAttenuation, &material.lightEnvColorTint,
                         &material.lightEnvAlphaAttenuation, &material.lightScale}) {
            *f = presets_test::randomFloat(random);
        }
        material.interpolationEnabled = round % 5 != 0;
        bool materialResult = false;
        const PresetMaterial materialRead = throughText(material, &materialResult);
        EXPECT_TRUE(materialResult);
        EXPECT_EQ(materialRead.enabled, material.enabled);
        EXPECT_TRUE(sameBits(materialRead.description, material.description));
        EXPECT_EQ(materialRead.lightPresetName, material.lightPresetName);
        // Pointers to members pick the same field from both materials, so a field cannot be
        // compared with another by mistake.
        for (auto field : {&PresetMaterial::lightPrimColorTint, &PresetMaterial::lightPrimAlphaAttenuation,
                           &PresetMaterial::lightEnvColorTint, &PresetMaterial::lightEnvAlphaAttenuation,
                           &PresetMaterial::lightScale}) {
            EXPECT_TRUE(sameBits(materialRead.*field, material.*field));
        }
        EXPECT_EQ(materialRead.interpolationEnabled, material.interpolationEnabled);

        PresetLights lights;
        lights.enabled = round % 2 != 0;
        // At least one light is needed, because a preset without lights is written without its
        // list and then does not read back. Names are drawn from a hundred and may coincide, so
        // the expected number is the size of the map, not count.
        for (int i = 0, count = 1 + round % 4; i < count; i++) {
            lights.lights["light " + std::to_string(random() % 100)] = {presets_test::randomLight(random), random() % 2 == 0};
        }
        bool lightsResult = false;
        const PresetLights lightsRead = throughText(lights, &lightsResult);
        EXPECT_TRUE(lightsResult);
        EXPECT_EQ(lightsRead.enabled, lights.enabled);
        ASSERT_EQ(lightsRead.lights.size(), lights.lights.size());
        for (const auto& [name, light] : lights.lights) {
            auto found = lightsRead.lights.find(name);
            ASSERT_NE(found, lightsRead.lights.end()) << name;
            EXPECT_TRUE(sameBits(found->second.description, light.description)) << name;
            EXPECT_EQ(found->second.enabled, light.enabled) << name;
        }

        // Scenes have no result to check here; equality of all fields with a freshly read scene is
        // the whole test.
        PresetScene scene;
        scene.enabled = round % 2 == 0;
        scene.estimateAmbientLight = round % 3 == 0;
        for (float* f : {&scene.ambientLightIntensity, &scene.giDiffuseStrength, &scene.giBackgroundStrength,
                         &scene.tonemapExposure, &scene.tonemapWhite, &scene.tonemapBlack, &scene.minLuminance,
                         &scene.luminanceRange, &scene.lumaUpdateTime}) {
            *f = presets_test::randomFloat(random);
        }
        for (auto* v : {&scene.ambientBaseColor, &scene.ambientNoGIColor, &scene.eyeLightDiffuseColor,
                        &scene.eyeLightSpecularColor}) {
            *v = {presets_test::randomFloat(random), presets_test::randomFloat(random), presets_test::randomFloat(random)};
        }
        EXPECT_TRUE(sameScene(throughText(scene), scene));
    }
}

// The values have their top bit set, where a signed number would turn negative. A 64-bit hash of
// all ones would not survive as a double either, since that rounds it to 2 to the power of 64.
TEST(PresetJson, WordsAreWrittenAsUnsignedIntegers) {
    PresetDrawCall preset;
    preset.key.tmemHashes[0] = 0xFFFFFFFFFFFFFFFFull;
    preset.key.combineL = 0xFFFFFFFFu;
    preset.mask.attribute = 0x8000000000000000ull;
    json written;
    // The writer is given a null value here, not an object, and has to turn it into one.
    preset.writeJson(written);
    EXPECT_TRUE(written["key"]["tmemHashes"][0].is_number_unsigned());
    EXPECT_EQ(written["key"]["tmemHashes"][0].get<uint64_t>(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(written["key"]["combineL"].is_number_unsigned());
    EXPECT_EQ(written["mask"]["attribute"].get<uint64_t>(), 0x8000000000000000ull);

    PresetMaterial material;
    material.description.lightGroupMaskBits = 0xFFFFFFFFu;
    json materialWritten;
    material.writeJson(materialWritten);
    EXPECT_TRUE(materialWritten["description"]["lightGroupMaskBits"].is_number_unsigned());
    // Floats are the float's own value widened, not the decimal they print as.
    PresetScene scene;
    json sceneWritten;
    scene.writeJson(sceneWritten);
    // The float nearest to 0.03 is about 0.0299999993. Widening keeps that value exactly, so it
    // differs from the double 0.03 and reads back to the same float.
    EXPECT_EQ(sceneWritten["ambientLightIntensity"].get<double>(), static_cast<double>(0.03f));
    EXPECT_NE(sceneWritten["ambientLightIntensity"].get<double>(), 0.03);
}

// A fresh preset is enabled, but a text without the flag reads as disabled. The writer then stores
// false explicitly, so the state no longer depends on a default.
TEST(PresetJson, MissingEnabledReadsAsDisabledAndIsWrittenBack) {
    // Works through PresetBase, so one check serves all four kinds. The assertion on the fresh
    // preset makes sure that reading is what changes the flag.
    auto check = [](Tessera::PresetBase& preset, const char* text) {
        ASSERT_TRUE(preset.enabled);
        preset.readJson(json::parse(text));
        EXPECT_FALSE(preset.enabled) << text;
        json written;
        preset.writeJson(written);
        EXPECT_EQ(written.at("enabled"), false) << text;
    };
    // Each text is the smallest form of its kind: a material needs a description and a light
    // preset a list, while the other two accept an empty object.
    PresetDrawCall drawCall;
    check(drawCall, "{}");
    PresetMaterial material;
    check(material, R"({"description": {}})");
    PresetLights lights;
    check(lights, R"({"lights": []})");
    PresetScene scene;
    check(scene, "{}");
}

TEST(PresetJson, VectorsTakeTheirFirstElements) {
    PresetMaterial material;
    // Surplus elements are ignored, so the 4 and the 9 are dropped; a list that is too short is an
    // error, as the next test shows. Integers and exponents are accepted for floats, and 2e3
    // becomes 2000.
    ASSERT_TRUE(material.readJson(json::parse(
        R"({"description": {"specularColor": [1, 2, 3, 4], "diffuseColorMix": [5, 6, 7, 8, 9], "selfLight": [0.5, -1, 2e3]}})")));
    EXPECT_TRUE(sameBits(material.description.specularColor, Tessera::PresetFloat3{1, 2, 3}));
    EXPECT_TRUE(sameBits(material.description.diffuseColorMix, Tessera::PresetFloat4{5, 6, 7, 8}));
    EXPECT_TRUE(sameBits(material.description.selfLight, Tessera::PresetFloat3{0.5f, -1, 2000}));
}

// A list with too few elements gives an out-of-range error; a value of another type gives a type
// error. Neither is turned into a false result, so a caller that reads texts of unknown shape has
// to catch these exceptions.
TEST(PresetJson, ValuesOfTheWrongShapeThrowTheLibrarysErrors) {
    enum class Kind { DrawCall, Material, Lights, Scene };
    enum class Error { Type, OutOfRange };
    struct Case {
        Kind kind;
        const char* text;
        Error error;
    };
    // There is no conversion between types: 1 is not accepted as a flag, nor 3 as a name. Objects
    // are refused where a list is expected, even an empty object for "lights", although a missing
    // "lights" gives false and no error. A top-level value that is not an object, null included,
    // is a type error for a scene.
    const Case cases[] = {
        {Kind::Material, R"({"description": {"specularColor": [1, 2]}})", Error::OutOfRange},
        {Kind::Material, R"({"description": {"specularColor": 1}})", Error::Type},
        {Kind::Material, R"({"description": {"specularColor": {"x": 1}}})", Error::Type},
        {Kind::Material, R"({"description": []})", Error::Type},
        {Kind::Material, R"({"description": {}, "lightPresetName": 3})", Error::Type},
        {Kind::Material, R"({"description": {}, "interpolationEnabled": 1})", Error::Type},
        {Kind::Scene, R"({"tonemapWhite": "bright"})", Error::Type},
        {Kind::Scene, R"({"ambientBaseColor": [1]})", Error::OutOfRange},
        {Kind::Scene, R"({"enabled": "yes"})", Error::Type},
        {Kind::Scene, R"([])", Error::Type},
        {Kind::Scene, R"(5)", Error::Type},
        {Kind::Scene, R"(null)", Error::Type},
        {Kind::DrawCall, R"({"materialPresetName": 5})", Error::Type},
        {Kind::DrawCall, R"({"key": [1]})", Error::Type},
        {Kind::DrawCall, R"({"key": {"tmemHashes": 5}})", Error::Type},
        {Kind::DrawCall, R"({"key": {"tmemHashes": {"a": 1}}})", Error::Type},
        {Kind::DrawCall, R"({"key": {"combineL": "x"}})", Error::Type},
        {Kind::DrawCall, R"({"mask": {"attribute": [1]}})", Error::Type},
        {Kind::DrawCall, R"({"filter": 1})", Error::Type},
        {Kind::Lights, R"({"lights": {}})", Error::Type},
        {Kind::Lights, R"({"lights": 3})", Error::Type},
        {Kind::Lights, R"({"lights": [5]})", Error::Type},
        {Kind::Lights, R"({"lights": [{"name": 1, "description": {}, "enabled": true}]})", Error::Type},
        {Kind::Lights, R"({"lights": [{"name": "a", "description": {"position": [1]}, "enabled": true}]})", Error::OutOfRange},
    };
    for (const Case& c : cases) {
        const json value = json::parse(c.text);
        // Reads into a temporary of the wanted kind. The lambda delays the read until it runs
        // inside EXPECT_THROW.
        auto read = [&] {
            switch (c.kind) {
            case Kind::DrawCall: PresetDrawCall().readJson(value); break;
            case Kind::Material: PresetMaterial().readJson(value); break;
            case Kind::Lights: PresetLights().readJson(value); break;
            case Kind::Scene: PresetScene().readJson(value); break;
            }
        };
        // The two error types are siblings under the library's common exception, so each case has
        // to name the one it expects.
        if (c.error == Error::Type) {
            EXPECT_THROW(read(), json::type_error) << c.text;
        } else {
            EXPECT_THROW(read(), json::out_of_range) << c.text;
        }
    }
}

// Reading writes into the preset field by field and does not undo anything on failure. A caller
// that needs the old state after a failed read has to keep a copy.
TEST(PresetJson, FailedReadsKeepWhatWasReadBeforeTheFailure) {
    PresetMaterial material;
    // Values other than the defaults show whether a field was left alone or overwritten.
    material.lightScale = 7.0f;
    material.description.specularExponent = 9.0f;
    // Without a description only "enabled" is read.
    EXPECT_FALSE(material.readJson(json::parse(R"({"enabled": true, "lightScale": 2})")));
    // The result is false, but the flag was already read. The light scale stays 7 although the
    // text holds 2, because reading stops at the missing description.
    EXPECT_TRUE(material.enabled);
    EXPECT_EQ(material.lightScale, 7.0f);
    EXPECT_EQ(material.description.specularExponent, 9.0f);
    // A type error after the description leaves the description read.
    EXPECT_THROW(material.readJson(json::parse(R"({"description": {"specularExponent": 3}, "lightScale": "x"})")),
                 json::type_error);
    // The text has no "enabled", so the flag was set to false before the bad light scale was
    // reached.
    EXPECT_FALSE(material.enabled);
    EXPECT_EQ(material.description.specularExponent, 3.0f);
    EXPECT_EQ(material.lightScale, 7.0f);
    // Inside the description too: fields before the bad one are replaced, later ones kept.
    material.description.depthOrderBias = 5.0f;
    EXPECT_THROW(material.readJson(json::parse(R"({"description": {"uvDetailScale": 2, "shadowAlphaMultiplier": [1]}})")),
                 json::type_error);
    // The fields are read in a fixed order, here uvDetailScale, specularExponent,
    // shadowAlphaMultiplier, depthOrderBias. The first gets the 2 from the text. The second is
    // missing from the text and falls from 3 to its reading default 1. The third throws, so the
    // fourth keeps 5.
    EXPECT_EQ(material.description.uvDetailScale, 2.0f);
    EXPECT_EQ(material.description.specularExponent, 1.0f);
    EXPECT_EQ(material.description.depthOrderBias, 5.0f);

    PresetScene scene;
    // The null for minLuminance stops the read. Before it, the strength became 4 and the missing
    // ambient colour its reading default 0; lumaUpdateTime comes later and keeps the constructor's
    // 1.1. Null is not treated as a missing member.
    EXPECT_THROW(scene.readJson(json::parse(R"({"giDiffuseStrength": 4, "minLuminance": null})")), json::type_error);
    EXPECT_EQ(scene.giDiffuseStrength, 4.0f);
    EXPECT_EQ(scene.ambientBaseColor.x, 0.0f);
    EXPECT_EQ(scene.lumaUpdateTime, 1.1f);

    PresetLights lights;
    // Without a "lights" member the read returns false, but lights already in the preset stay.
    lights.lights["kept"] = {};
    EXPECT_FALSE(lights.readJson(json::parse(R"({"enabled": true})")));
    EXPECT_TRUE(lights.enabled);
    EXPECT_EQ(lights.lights.count("kept"), 1u);
}

// The fields are first set to other values, since a missing member has to be overwritten with its
// reading default and not left as it was.
TEST(MaterialPresetJson, AnEmptyDescriptionTakesTheReadingDefaults) {
    PresetMaterial material;
    material.lightPresetName = "old";
    material.lightPrimColorTint = 3.0f;
    material.lightScale = 4.0f;
    material.interpolationEnabled = false;
    material.description.rspLightDiffuseMix = 8.0f;
    ASSERT_TRUE(material.readJson(json::parse(R"({"description": {}})")));
    // The specular colour, its exponent and the two alpha multipliers default to 1; the rest of
    // the description defaults to 0.
    const Tessera::MaterialDescription& d = material.description;
    EXPECT_TRUE(sameBits(d.specularColor, Tessera::PresetFloat3{1, 1, 1}));
    EXPECT_EQ(d.specularExponent, 1.0f);
    EXPECT_EQ(d.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(d.shadowAlphaMultiplier, 1.0f);
    // Comparing bits makes sure that the default is 0 and not -0, which == would accept.
    for (float f : {d.rspLightDiffuseMix, d.ignoreNormalFactor, d.uvDetailScale, d.reflectionFactor,
                    d.reflectionFresnelFactor, d.roughnessFactor, d.refractionFactor, d.shadowCatcherFactor,
                    d.depthOrderBias, d.depthDecalBias, d.shadowRayBias}) {
        EXPECT_TRUE(sameBits(f, 0.0f));
    }
    EXPECT_TRUE(sameBits(d.selfLight, Tessera::PresetFloat3{}));
    EXPECT_TRUE(sameBits(d.diffuseColorMix, Tessera::PresetFloat4{}));
    EXPECT_EQ(d.lightGroupMaskBits, 0u);
    EXPECT_EQ(d.enabledAttributes, 0u);
    EXPECT_EQ(material.lightPresetName, "");
    EXPECT_EQ(material.lightPrimColorTint, 0.0f);
    EXPECT_EQ(material.lightScale, 1.0f);
    EXPECT_TRUE(material.interpolationEnabled);
}

// A scene read from an empty object is not a fresh scene: it is disabled, and apart from the
// ambient light intensity its numbers checked here are 0. The constructor sets most of them to
// something else, for example giDiffuseStrength to 1.5.
TEST(ScenePresetJson, ReadingDefaultsDifferFromTheConstructors) {
    PresetScene read;
    ASSERT_TRUE(read.readJson(json::object()));
    EXPECT_FALSE(read.enabled);
    EXPECT_TRUE(read.estimateAmbientLight);
    // These are the bits of 0.03f, the one number checked here for which reading and construction
    // share a default.
    EXPECT_EQ(std::bit_cast<uint32_t>(read.ambientLightIntensity), 0x3CF5C28Fu);
    for (float f : {read.ambientBaseColor.x, read.ambientNoGIColor.y, read.eyeLightDiffuseColor.z,
                    read.eyeLightSpecularColor.x, read.giDiffuseStrength, read.giBackgroundStrength,
                    read.tonemapExposure, read.tonemapWhite, read.tonemapBlack, read.minLuminance,
                    read.luminanceRange, read.lumaUpdateTime}) {
        EXPECT_TRUE(sameBits(f, 0.0f));
    }

    const PresetScene constructed;
    EXPECT_TRUE(constructed.enabled);
    // The constructor's values are given as float bits, so that a default written with another
    // rounding would be noticed. For example, 0x3F8CCCCD is 1.1f and 0x3FC00000 is 1.5f.
    const std::pair<float, uint32_t> defaults[] = {
        {constructed.ambientLightIntensity, 0x3CF5C28F}, {constructed.ambientBaseColor.y, 0x3CF5C28F},
        {constructed.ambientNoGIColor.z, 0x3CF5C28F},    {constructed.eyeLightDiffuseColor.x, 0x3C03126F},
        {constructed.eyeLightSpecularColor.y, 0x3B83126F}, {constructed.tonemapExposure, 0x3EB33333},
        {constructed.tonemapWhite, 0x3F866666},          {constructed.minLuminance, 0x3E99999A},
        {constructed.lumaUpdateTime, 0x3F8CCCCD},        {constructed.giDiffuseStrength, 0x3FC00000},
        {constructed.giBackgroundStrength, 0x3F000000},  {constructed.tonemapBlack, 0},
        {constructed.luminanceRange, 0},
    };
    for (const auto& [value, bits] : defaults) EXPECT_EQ(std::bit_cast<uint32_t>(value), bits);
}

// Reading merges the list into the lights the preset already has. A listed name adds or replaces a
// light, and the light "kept" stays in the cases that do not list it. Skipped elements do not make
// the read fail: the result is true in all cases.
TEST(LightPresetJson, ElementsAreReadByNameAndIncompleteOnesAreSkipped) {
    struct Case {
        const char* name;
        const char* text;
        std::map<std::string, std::pair<bool, float>> lights;  // name -> enabled, attenuation radius
    };
    // A replaced light is replaced as a whole. Reading "kept" with an empty description gives the
    // radius 500, the reading default, and not the 9 it had before. With two elements of one name,
    // the second leaves its radius 2 and its disabled state.
    const Case cases[] = {
        {"later of two alike wins",
         R"({"lights": [{"name": "a", "description": {"attenuationRadius": 1}, "enabled": true},
                        {"name": "a", "description": {"attenuationRadius": 2}, "enabled": false}]})",
         {{"a", {false, 2.0f}}, {"kept", {true, 9.0f}}}},
        {"empty name ignored even when malformed",
         R"({"lights": [{"name": "", "description": 5, "enabled": "no"}, {"name": "b", "description": {}, "enabled": true}]})",
         {{"b", {true, 500.0f}}, {"kept", {true, 9.0f}}}},
        {"missing name, description or enabled skipped",
         R"({"lights": [{"description": {}, "enabled": true}, {"name": "c", "enabled": true},
                        {"name": "d", "description": {}}, {"name": "e", "description": {}, "enabled": true}]})",
         {{"e", {true, 500.0f}}, {"kept", {true, 9.0f}}}},
        {"named light replaced", R"({"lights": [{"name": "kept", "description": {}, "enabled": false}]})",
         {{"kept", {false, 500.0f}}}},
        {"empty list", R"({"lights": []})", {{"kept", {true, 9.0f}}}},
    };
    for (const Case& c : cases) {
        // The light is enabled and has the radius 9, which no text here contains, so a result with
        // 9 must come from before the read.
        PresetLights preset;
        preset.lights["kept"].enabled = true;
        preset.lights["kept"].description.attenuationRadius = 9.0f;
        EXPECT_TRUE(preset.readJson(json::parse(c.text))) << c.name;
        // Name, flag and radius are put into plain pairs so that the whole map is compared at
        // once, including names that should not be there.
        std::map<std::string, std::pair<bool, float>> got;
        for (const auto& [name, light] : preset.lights) got[name] = {light.enabled, light.description.attenuationRadius};
        EXPECT_EQ(got, c.lights) << c.name;
    }
}

// A missing flag skips the element, but a flag of the wrong type throws. Light a was stored before
// the error at b, and c is not reached, so one light remains.
TEST(LightPresetJson, AnEnabledFlagThatIsNotBooleanStopsTheReadKeepingEarlierLights) {
    PresetLights preset;
    // Catches the error by hand instead of using EXPECT_THROW, because the message is checked as
    // well. It shows that the flag is read as a boolean and that 1 is not converted.
    try {
        preset.readJson(json::parse(R"({"lights": [{"name": "a", "description": {}, "enabled": true},
                                                   {"name": "b", "description": {}, "enabled": 1},
                                                   {"name": "c", "description": {}, "enabled": true}]})"));
        FAIL() << "no error";
    } catch (const json::type_error& error) {
        EXPECT_NE(std::string(error.what()).find("type must be boolean, but is number"), std::string::npos) << error.what();
    }
    EXPECT_EQ(preset.lights.size(), 1u);
    EXPECT_EQ(preset.lights.count("a"), 1u);
}

// The writer leaves out an empty list, while the reader needs the member and returns false without
// it. A light preset therefore has to hold at least one light to survive saving and loading.
TEST(LightPresetJson, APresetWithoutLightsIsWrittenWithoutTheMemberAndDoesNotReadBack) {
    PresetLights empty;
    json written = json::object();
    empty.writeJson(written);
    EXPECT_FALSE(written.contains("lights"));
    PresetLights read;
    EXPECT_FALSE(read.readJson(written));

    // Written twice into one object, the lights are not repeated.
    PresetLights two;
    two.lights["b"] = {};
    two.lights["a"] = {};
    json object = json::object();
    two.writeJson(object);
    two.writeJson(object);
    ASSERT_EQ(object["lights"].size(), 2u);
    // Light b was added first, but the list is written in name order.
    EXPECT_EQ(object["lights"][0]["name"], "a");
    EXPECT_EQ(object["lights"][1]["name"], "b");
}

// Three forms are read: a "filter" object, a key with older members, and the current key and mask.
// Where old and new members stand side by side, the older ones win.
TEST(DrawCallPresetJson, OlderFormsAndListLengths) {
    struct Case {
        const char* name;
        const char* text;
        std::array<uint64_t, 8> hashes;
        uint32_t combineL, combineH;
        Tessera::DrawCallMask mask;
    };
    const uint64_t ones = 0xFFFFFFFFFFFFFFFFull;
    // With "filter", key and mask are ignored: combineL is 1 and not 5, and the mask words become
    // all ones. Its attributes are sign-extended from 32 bits, so 2147483648, or 0x80000000,
    // becomes 0xFFFFFFFF80000000, while 384 stays 384. A 64-bit "combine" is split, its low half
    // 0x9ABCDF00 going to combineL and its high half 0x12345678 to combineH. Lists are cut after
    // eight hashes, and shorter ones leave the remaining slots 0.
    const Case cases[] = {
        {"filter form", R"({"filter": {"tmemHashes": [7], "combineL": 1, "otherModeL": 2, "enabledAttributes": 2147483648},
                           "key": {"combineL": 5}, "mask": {"attribute": 1}})",
         {7}, 1, 0, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFF80000000ull}},
        {"filter form without attributes", R"({"filter": {}})", {}, 0, 0, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}},
        {"filter form with small attributes", R"({"filter": {"enabledAttributes": 384}})", {}, 0, 0,
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 384}},
        {"texture hashes", R"({"key": {"textureHashes": [], "tmemHashes": [1, 2]}})",
         {ones, ones, ones, ones, ones, ones, ones, ones}, 0, 0, {}},
        {"combined combiner", R"({"key": {"combine": 1311768467463790336, "combineL": 1, "combineH": 2}})", {},
         0x9ABCDF00u, 0x12345678u, {}},
        {"ten hashes", R"({"key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}})", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, {}},
        {"three hashes", R"({"key": {"tmemHashes": [1, 2, 3]}})", {1, 2, 3}, 0, 0, {}},
        {"current form", R"({"key": {"combineL": 3, "combineH": 4}, "mask": {"otherModeL": 5, "attribute": 128}})", {}, 3, 4,
         {5, 0, 0, 128}},
        {"nothing", R"({})", {}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        PresetDrawCall preset;
        // These leftovers have to disappear in all cases: a member missing from the text resets
        // its field instead of keeping the old value.
        preset.key.combineH = 99;
        preset.mask.geometryMode = 99;
        preset.materialPresetName = "old";
        EXPECT_TRUE(preset.readJson(json::parse(c.text))) << c.name;
        EXPECT_EQ(preset.key.tmemHashes, c.hashes) << c.name;
        EXPECT_EQ(preset.key.combineL, c.combineL) << c.name;
        EXPECT_EQ(preset.key.combineH, c.combineH) << c.name;
        EXPECT_TRUE(sameBits(preset.mask, c.mask)) << c.name;
        EXPECT_EQ(preset.materialPresetName, "") << c.name;
    }
}

// Reading an older form and writing it again converts it to the current one. The number 4294967298
// is 2 to the power of 32 plus 2, so it is split into combineH 1 and combineL 2. The value of
// textureHashes is not even a list here, since its presence alone counts.
TEST(DrawCallPresetJson, TheWriterUsesTheCurrentForm) {
    PresetDrawCall preset;
    ASSERT_TRUE(preset.readJson(json::parse(R"({"filter": {"textureHashes": 1, "combine": 4294967298}, "enabled": true})")));
    json written;
    preset.writeJson(written);
    // The four members are the key, the mask, the material name and the flag.
    EXPECT_EQ(written.size(), 4u);
    EXPECT_FALSE(written.contains("filter"));
    // The six members are the hash list and the five words, so the key's tail is not written. All
    // eight hash slots are written, whatever they hold.
    EXPECT_EQ(written["key"].size(), 6u);
    EXPECT_EQ(written["key"]["tmemHashes"].size(), 8u);
    EXPECT_EQ(written["key"]["combineL"], 2u);
    EXPECT_EQ(written["key"]["combineH"], 1u);
    EXPECT_EQ(written["mask"].size(), 4u);
    EXPECT_EQ(written["mask"]["otherModeL"], 0xFFFFFFFFu);
    EXPECT_EQ(written["materialPresetName"], "");
    EXPECT_EQ(written["enabled"], true);
}

} // namespace
} // namespace preset_json_test
