// Preset texts as Python's json module reads them: every float the exact float32 widened, the
// defaults those of the preset tables, and Python's own rewrite read back bit for bit.
#include <random>

#include "../preset_test_support.hpp"
#include "models.hpp"
#include "presets/draw_call_presets.hpp"
#include "presets/material_presets.hpp"

namespace preset_json_against_python_test {
namespace {

using nlohmann::json;
using presets_test::sameBits;

// Collects [path, bits] for every float in a written preset whose value came from one.
void addFloat(json& floats, const json& path, float value) { floats.push_back({path, models::bits(value)}); }

// Appends each component's index to a copy of the path, so that the path itself stays the same for
// the next one. For example [4, "lights", 0, "description", "position"] yields three entries
// ending in 0, 1 and 2.
void addVector(json& floats, json path, std::initializer_list<float> values) {
    int index = 0;
    for (float value : values) {
        json element = path;
        element.push_back(index++);
        addFloat(floats, element, value);
    }
}

// One document carries the default presets and 60 random ones to the script. A second list names
// the exact bits expected at chosen paths, and a third file brings back the script's rewrite,
// which is read into new presets and compared with the originals kept here.
TEST(PresetJsonAgainstPython, WrittenFloatsAndDefaultsReadExactlyInPython) {
    SKIP_WITHOUT_MODELS();
    std::mt19937 random(22101);
    json document = json::object();
    // Taking the base class lets one lambda serve all four preset types through writeJson, which
    // fills the object it is handed.
    auto written = [](const Tessera::PresetBase& preset) {
        json object = json::object();
        preset.writeJson(object);
        return object;
    };
    // The scene goes in twice, as constructed and as read from an object without keys, so that the
    // defaults of the constructor and those of readJson are checked separately.
    document["sceneConstructed"] = written(Tessera::PresetScene());
    Tessera::PresetScene sceneRead;
    sceneRead.readJson(json::object());
    document["sceneRead"] = written(sceneRead);
    Tessera::PresetMaterial materialRead;
    // The description is present but empty, so it is the fields inside it that have to take their
    // defaults.
    materialRead.readJson(json::parse(R"({"description": {}})"));
    document["materialRead"] = written(materialRead);
    Tessera::PresetLights lightRead;
    // The list needs one light with an empty description; an empty list would write no light
    // fields to check.
    lightRead.readJson(json::parse(R"({"lights": [{"name": "a", "description": {}, "enabled": true}]})"));
    document["lightRead"] = written(lightRead);
    Tessera::PresetDrawCall drawCallRead;
    drawCallRead.readJson(json::object());
    document["drawCallRead"] = written(drawCallRead);

    std::vector<Tessera::PresetMaterial> materials;
    std::vector<Tessera::PresetLights> lightPresets;
    std::vector<Tessera::PresetScene> scenes;
    // Each round appends a material, a lights preset and a scene, in that order, so round i owns
    // elements 3i, 3i + 1 and 3i + 2. The read-back loop at the end relies on this.
    json randomPresets = json::array();
    json floats = json::array();
    for (int i = 0; i < 20; i++) {
        Tessera::PresetMaterial material;
        material.description = presets_test::randomDescription(random);
        material.lightScale = presets_test::randomFloat(random);
        material.lightEnvColorTint = presets_test::randomFloat(random);
        // The size before the push is the index the material is about to get: 0 in round 0, 3 in
        // round 1. It must therefore be taken before randomPresets grows. The braces make a
        // one-element array, hence at[0] below.
        const json at = {static_cast<int>(randomPresets.size())};
        const auto& d = material.description;
        // A sample of fields is enough here, since the whole description is compared after the
        // rewrite.
        addFloat(floats, {at[0], "description", "roughnessFactor"}, d.roughnessFactor);
        addFloat(floats, {at[0], "description", "depthDecalBias"}, d.depthDecalBias);
        addVector(floats, {at[0], "description", "specularColor"}, {d.specularColor.x, d.specularColor.y, d.specularColor.z});
        addVector(floats, {at[0], "description", "diffuseColorMix"},
                  {d.diffuseColorMix.x, d.diffuseColorMix.y, d.diffuseColorMix.z, d.diffuseColorMix.w});
        addFloat(floats, {at[0], "lightScale"}, material.lightScale);
        addFloat(floats, {at[0], "lightEnvColorTint"}, material.lightEnvColorTint);
        randomPresets.push_back(written(material));
        materials.push_back(material);

        Tessera::PresetLights lights;
        // With a single light in the preset, its place in the written array is certain, and the
        // paths below can use index 0.
        lights.lights["only"] = {presets_test::randomLight(random), true};
        const auto& l = lights.lights["only"].description;
        const int lightsAt = static_cast<int>(randomPresets.size());
        addVector(floats, {lightsAt, "lights", 0, "description", "position"}, {l.position.x, l.position.y, l.position.z});
        addFloat(floats, {lightsAt, "lights", 0, "description", "attenuationRadius"}, l.attenuationRadius);
        addFloat(floats, {lightsAt, "lights", 0, "description", "flickerIntensity"}, l.flickerIntensity);
        randomPresets.push_back(written(lights));
        lightPresets.push_back(lights);

        Tessera::PresetScene scene;
        scene.tonemapWhite = presets_test::randomFloat(random);
        scene.ambientNoGIColor = {presets_test::randomFloat(random), presets_test::randomFloat(random),
                                  presets_test::randomFloat(random)};
        const int sceneAt = static_cast<int>(randomPresets.size());
        addFloat(floats, {sceneAt, "tonemapWhite"}, scene.tonemapWhite);
        addVector(floats, {sceneAt, "ambientNoGIColor"}, {scene.ambientNoGIColor.x, scene.ambientNoGIColor.y,
                                                          scene.ambientNoGIColor.z});
        randomPresets.push_back(written(scene));
        scenes.push_back(scene);
    }
    document["random"] = randomPresets;

    fixtures::TemporaryFolder folder;
    const auto documentPath = folder.path() / "presets.json";
    const auto floatsPath = folder.path() / "floats.json";
    const auto rewrittenPath = folder.path() / "rewritten.json";
    fixtures::writeFile(documentPath, document.dump(4));
    fixtures::writeFile(floatsPath, floats.dump());
    // The script takes its arguments by position: the document, the expected floats, then the path
    // it writes to.
    const std::string verdict = models::run("preset_json_check.py", fixtures::quote(documentPath.string()) + " " +
                                                                        fixtures::quote(floatsPath.string()) + " " +
                                                                        fixtures::quote(rewrittenPath.string()));
    // The output must be exactly this, newline included, so any extra line from the script fails
    // and appears in the message.
    EXPECT_EQ(verdict, "ok\n");

    const std::vector<uint8_t> rewrittenBytes = fixtures::readFile(rewrittenPath);
    const json rewritten = json::parse(rewrittenBytes.begin(), rewrittenBytes.end());
    // Guards the indexing below: 20 rounds of three presets make 60 elements, and the last one
    // used is 3 * 19 + 2 = 59.
    ASSERT_EQ(rewritten.size(), randomPresets.size());
    for (size_t i = 0; i < materials.size(); i++) {
        Tessera::PresetMaterial material;
        ASSERT_TRUE(material.readJson(rewritten[3 * i]));
        EXPECT_TRUE(sameBits(material.description, materials[i].description)) << i;
        EXPECT_TRUE(sameBits(material.lightScale, materials[i].lightScale)) << i;
        Tessera::PresetLights lights;
        ASSERT_TRUE(lights.readJson(rewritten[3 * i + 1]));
        // at() throws if the light got lost, whereas operator[] would insert a default one and
        // compare that.
        EXPECT_TRUE(sameBits(lights.lights.at("only").description, lightPresets[i].lights.at("only").description)) << i;
        Tessera::PresetScene scene;
        ASSERT_TRUE(scene.readJson(rewritten[3 * i + 2]));
        EXPECT_TRUE(sameBits(scene.tonemapWhite, scenes[i].tonemapWhite)) << i;
        EXPECT_TRUE(sameBits(scene.ambientNoGIColor.y, scenes[i].ambientNoGIColor.y)) << i;
    }
}

} // namespace
} // namespace preset_json_against_python_test
