// Lights that matched materials append, on random materials, colours and transforms, against
// the Python model of the placement, scaling and tint formulas.
#include <random>

#include "../preset_test_support.hpp"
#include "models.hpp"
#include "presets/material_presets.hpp"

namespace lights_against_model_test {
namespace {

using nlohmann::json;

// A float of moderate size, so that the products stay finite.
float moderate(std::mt19937& random, float low, float high) {
    // The distribution is built anew on each call, so the only state carried from value to value
    // is the generator. It may return low itself and needs low to be no greater than high.
    return std::uniform_real_distribution<float>(low, high)(random);
}

// Three bit strings compare exactly, without a tolerance: a result one rounding step away from the
// model's fails, and so does -0 against 0.
json vectorBits(const Tessera::PresetFloat3& v) { return {models::bits(v.x), models::bits(v.y), models::bits(v.z)}; }

// Works in two passes: the first builds all the cases and their JSON in step, the second applies
// each material and compares. Between them the model runs once for the whole batch, so case i and
// expected[i] are paired by position alone.
TEST(LightsAgainstModel, PositionsRadiiAndTints) {
    SKIP_WITHOUT_MODELS();
    std::mt19937 random(22103);
    // transform has to stay above call, because members are initialised in declaration order and
    // call is built from it. Holding each case by unique_ptr keeps the address of transform the
    // same when the pointer moves into cases.
    struct Case {
        Tessera::PresetMaterial material;
        Tessera::PresetLibrary<Tessera::PresetLights> library;
        std::array<float, 16> transform;
        Tessera::MaterialCall call{transform};
    };
    std::vector<std::unique_ptr<Case>> cases;
    json input = json::array();
    for (int i = 0; i < 60; i++) {
        auto c = std::make_unique<Case>();
        Tessera::PresetMaterial& m = c->material;
        m.lightPresetName = "lights";
        m.lightScale = moderate(random, -4, 4);
        // Factors at, below and above zero: only positive ones apply.
        auto factor = [&] { return random() % 4 == 0 ? (random() % 2 ? 0.0f : -0.5f) : moderate(random, 0, 2); };
        // About one draw in four is not positive, split between 0 and -0.5, so each of the four
        // factors meets its switched-off state many times in 60 cases.
        m.lightPrimColorTint = factor();
        m.lightPrimAlphaAttenuation = factor();
        m.lightEnvColorTint = factor();
        m.lightEnvAlphaAttenuation = factor();
        // All sixteen elements are random though the model later receives just 12 to 14. If
        // another element influenced a light, the result would differ from the model's.
        for (float& f : c->transform) f = moderate(random, -100, 100);
        for (float& f : c->call.primColor) f = moderate(random, 0, 1);
        for (float& f : c->call.envColor) f = moderate(random, 0, 1);
        json lights = json::array();
        Tessera::PresetLights& preset = c->library["lights"];
        // Gives 0 to 4 lights; a count of 0 tests a preset that exists but has nothing to append.
        for (int l = 0, count = random() % 5; l < count; l++) {
            Tessera::PresetLights::Light light;
            light.enabled = random() % 4 != 0;
            Tessera::LightDescription& d = light.description;
            d.position = {moderate(random, -1e3, 1e3), moderate(random, -1e3, 1e3), moderate(random, -1e3, 1e3)};
            d.direction = {moderate(random, -1, 1), moderate(random, -1, 1), moderate(random, -1, 1)};
            d.diffuseColor = {moderate(random, 0, 2), moderate(random, 0, 2), moderate(random, 0, 2)};
            d.specularColor = {moderate(random, 0, 2), moderate(random, 0, 2), moderate(random, 0, 2)};
            // These seven floats share one range, so spotMaxCosine can be far above 1. The values
            // need not describe a sensible light, as they are compared as numbers.
            for (float* f : {&d.attenuationRadius, &d.pointRadius, &d.spotFalloffCosine, &d.spotMaxCosine,
                             &d.shadowOffset, &d.attenuationExponent, &d.flickerIntensity}) {
                *f = moderate(random, 0, 1000);
            }
            d.groupBits = random();
            const std::string name = "light " + std::to_string(random() % 50);
            // With 50 possible names a repeat can occur. It is dropped from both sides, since
            // storing it would replace the light in the preset but add a second element to the
            // model's input.
            if (preset.lights.count(name) != 0) continue;
            preset.lights[name] = light;
            // Floats travel as bit strings, so no decimal conversion can change them on the way to
            // the model.
            json element = {{"name", name}, {"enabled", light.enabled}, {"position", vectorBits(d.position)},
                            {"direction", vectorBits(d.direction)}, {"diffuseColor", vectorBits(d.diffuseColor)},
                            {"specularColor", vectorBits(d.specularColor)}, {"groupBits", d.groupBits}};
            element["attenuationRadius"] = models::bits(d.attenuationRadius);
            element["pointRadius"] = models::bits(d.pointRadius);
            element["spotFalloffCosine"] = models::bits(d.spotFalloffCosine);
            element["spotMaxCosine"] = models::bits(d.spotMaxCosine);
            element["shadowOffset"] = models::bits(d.shadowOffset);
            element["attenuationExponent"] = models::bits(d.attenuationExponent);
            element["flickerIntensity"] = models::bits(d.flickerIntensity);
            lights.push_back(element);
        }
        json caseInput = {{"lights", lights}};
        caseInput["material"] = {{"lightScale", models::bits(m.lightScale)},
                                 {"lightPrimColorTint", models::bits(m.lightPrimColorTint)},
                                 {"lightPrimAlphaAttenuation", models::bits(m.lightPrimAlphaAttenuation)},
                                 {"lightEnvColorTint", models::bits(m.lightEnvColorTint)},
                                 {"lightEnvAlphaAttenuation", models::bits(m.lightEnvAlphaAttenuation)}};
        for (const char* name : {"primColor", "envColor"}) {
            // The std::string makes this a comparison of text; two const char pointers would
            // compare by address.
            const auto& color = std::string(name) == "primColor" ? c->call.primColor : c->call.envColor;
            caseInput[name] = {models::bits(color[0]), models::bits(color[1]), models::bits(color[2]), models::bits(color[3])};
        }
        caseInput["translation"] = {models::bits(c->transform[12]), models::bits(c->transform[13]),
                                    models::bits(c->transform[14])};
        input.push_back(caseInput);
        cases.push_back(std::move(c));
    }
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder.path() / "cases.json", input.dump());
    const json expected = json::parse(models::run("light_model.py", fixtures::quote((folder.path() / "cases.json").string())));
    // Must stop the test on a mismatch, because indexing a const json array past its end is
    // undefined.
    ASSERT_EQ(expected.size(), cases.size());

    size_t appendedTotal = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = *cases[i];
        Tessera::MaterialDescription target;
        bool interpolation = false;
        std::vector<Tessera::LightDescription> lights;
        Tessera::applyMaterial(c.material, c.library, c.call, target, interpolation, lights);
        ASSERT_EQ(lights.size(), expected[i].size()) << "case " << i;
        // Lights are matched by index, so the order in which they are appended is tested along
        // with their values.
        for (size_t l = 0; l < lights.size(); l++) {
            const Tessera::LightDescription& d = lights[l];
            const json& want = expected[i][l];
            EXPECT_EQ(vectorBits(d.position), want["position"]) << i << " " << l;
            EXPECT_EQ(vectorBits(d.direction), want["direction"]) << i << " " << l;
            EXPECT_EQ(vectorBits(d.diffuseColor), want["diffuseColor"]) << i << " " << l;
            EXPECT_EQ(vectorBits(d.specularColor), want["specularColor"]) << i << " " << l;
            EXPECT_EQ(models::bits(d.attenuationRadius), want["attenuationRadius"]) << i << " " << l;
            EXPECT_EQ(models::bits(d.pointRadius), want["pointRadius"]);
            EXPECT_EQ(models::bits(d.spotFalloffCosine), want["spotFalloffCosine"]);
            EXPECT_EQ(models::bits(d.spotMaxCosine), want["spotMaxCosine"]);
            EXPECT_EQ(models::bits(d.shadowOffset), want["shadowOffset"]);
            EXPECT_EQ(models::bits(d.attenuationExponent), want["attenuationExponent"]);
            EXPECT_EQ(models::bits(d.flickerIntensity), want["flickerIntensity"]);
            EXPECT_EQ(d.groupBits, want["groupBits"].get<uint32_t>());
        }
        appendedTotal += lights.size();
    }
    // If both sides returned no lights, every comparison above would pass. The 60 cases draw about
    // 120 lights, of which about 90 are enabled, so 50 leaves room for dropped names and chance.
    EXPECT_GT(appendedTotal, 50u);
}

} // namespace
} // namespace lights_against_model_test
