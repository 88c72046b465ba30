// JSON forms of material, light and scene presets, each key with its reading default.
#include "presets/material_presets.hpp"

#include <type_traits>

#include "preset_fields.hpp"

namespace Tessera {

namespace {

using fields::json;
using fields::number;
using fields::read;
using fields::vector;


// Each field of a record with its key, in the record's order, as (key, field of target, same
// field of other): the one list from which both the reader and the writer work.
template <typename Description, typename Other, typename Visit>
void eachField(Description& d, Other& o, Visit&& visit) {
    // Constness is stripped because the writer passes const records and the reader mutable ones.
    // Each branch is compiled only for its own type, so the others may name fields this record
    // lacks. The strings are the saved format: renaming one makes existing files fall back to the
    // default for that field. A field added here is both read and written.
    if constexpr (std::is_same_v<std::remove_const_t<Description>, MaterialDescription>) {
        visit("rspLightDiffuseMix", d.rspLightDiffuseMix, o.rspLightDiffuseMix);
        visit("ignoreNormalFactor", d.ignoreNormalFactor, o.ignoreNormalFactor);
        visit("uvDetailScale", d.uvDetailScale, o.uvDetailScale);
        visit("reflectionFactor", d.reflectionFactor, o.reflectionFactor);
        visit("reflectionFresnelFactor", d.reflectionFresnelFactor, o.reflectionFresnelFactor);
        visit("roughnessFactor", d.roughnessFactor, o.roughnessFactor);
        visit("refractionFactor", d.refractionFactor, o.refractionFactor);
        visit("shadowCatcherFactor", d.shadowCatcherFactor, o.shadowCatcherFactor);
        visit("specularColor", d.specularColor, o.specularColor);
        visit("specularExponent", d.specularExponent, o.specularExponent);
        visit("solidAlphaMultiplier", d.solidAlphaMultiplier, o.solidAlphaMultiplier);
        visit("shadowAlphaMultiplier", d.shadowAlphaMultiplier, o.shadowAlphaMultiplier);
        visit("depthOrderBias", d.depthOrderBias, o.depthOrderBias);
        visit("depthDecalBias", d.depthDecalBias, o.depthDecalBias);
        visit("shadowRayBias", d.shadowRayBias, o.shadowRayBias);
        visit("selfLight", d.selfLight, o.selfLight);
        visit("lightGroupMaskBits", d.lightGroupMaskBits, o.lightGroupMaskBits);
        visit("diffuseColorMix", d.diffuseColorMix, o.diffuseColorMix);
        visit("enabledAttributes", d.enabledAttributes, o.enabledAttributes);
    } else if constexpr (std::is_same_v<std::remove_const_t<Description>, LightDescription>) {
        visit("position", d.position, o.position);
        visit("direction", d.direction, o.direction);
        visit("diffuseColor", d.diffuseColor, o.diffuseColor);
        visit("attenuationRadius", d.attenuationRadius, o.attenuationRadius);
        visit("pointRadius", d.pointRadius, o.pointRadius);
        visit("spotFalloffCosine", d.spotFalloffCosine, o.spotFalloffCosine);
        visit("spotMaxCosine", d.spotMaxCosine, o.spotMaxCosine);
        visit("specularColor", d.specularColor, o.specularColor);
        visit("shadowOffset", d.shadowOffset, o.shadowOffset);
        visit("attenuationExponent", d.attenuationExponent, o.attenuationExponent);
        visit("flickerIntensity", d.flickerIntensity, o.flickerIntensity);
        visit("groupBits", d.groupBits, o.groupBits);
    } else {
        // Stops the build for a record type without a list of its own. The "enabled" flag is
        // missing from the scene's list because PresetBase reads and writes it.
        static_assert(std::is_same_v<std::remove_const_t<Description>, PresetScene>);
        visit("estimateAmbientLight", d.estimateAmbientLight, o.estimateAmbientLight);
        visit("ambientLightIntensity", d.ambientLightIntensity, o.ambientLightIntensity);
        visit("ambientBaseColor", d.ambientBaseColor, o.ambientBaseColor);
        visit("ambientNoGIColor", d.ambientNoGIColor, o.ambientNoGIColor);
        visit("eyeLightDiffuseColor", d.eyeLightDiffuseColor, o.eyeLightDiffuseColor);
        visit("eyeLightSpecularColor", d.eyeLightSpecularColor, o.eyeLightSpecularColor);
        visit("giDiffuseStrength", d.giDiffuseStrength, o.giDiffuseStrength);
        visit("giBackgroundStrength", d.giBackgroundStrength, o.giBackgroundStrength);
        visit("tonemapExposure", d.tonemapExposure, o.tonemapExposure);
        visit("tonemapWhite", d.tonemapWhite, o.tonemapWhite);
        visit("tonemapBlack", d.tonemapBlack, o.tonemapBlack);
        visit("minLuminance", d.minLuminance, o.minLuminance);
        visit("luminanceRange", d.luminanceRange, o.luminanceRange);
        visit("lumaUpdateTime", d.lumaUpdateTime, o.lumaUpdateTime);
    }
}

// eachField hands over fields of different types, and overload resolution picks the conversion.
// Floats go through number, so 0.1f is written as about 0.10000000149 and reads back as the same
// float.
json toJson(float value) { return number(value); }
json toJson(uint32_t value) { return value; }
json toJson(bool value) { return value; }
// Takes whatever has no exact overload above, meant for the vector types that fields::vector
// accepts. A new scalar field type needs its own overload, or it would be sent here.
template <typename Vector>
json toJson(const Vector& value) {
    return vector(value);
}

// Every field replaced, in order, by its key's value or its reading default; a failure leaves the
// fields before it replaced.
template <typename Record>
void readFields(const json& object, Record& record, const Record& defaults) {
    // The type of the fallback selects the reader: vectors take their own overloads of read,
    // scalars the template. An absent key resets the field to its default, so no value from an
    // earlier read survives.
    eachField(record, defaults, [&](const char* key, auto& field, const auto& fallback) { field = read(object, key, fallback); });
}

// Adds the record's keys to the object passed in and returns it; keys already there that the
// record does not name are kept. The record is passed to eachField twice only because the visitor
// expects a second field, which is ignored here.
template <typename Record>
json writeFields(const Record& record, json object = json::object()) {
    eachField(record, record, [&](const char* key, const auto& field, const auto&) { object[key] = toJson(field); });
    return object;
}

// The scene's reading defaults: zero but for the estimate switch and the ambient intensity.
const PresetScene& sceneReadingDefaults() {
    // Built once on first use; the reference stays valid for the rest of the program. Defaults for
    // reading are kept apart from PresetScene's own initial values, so a scene created in code and
    // one read from an object without these keys can differ. Fields not assigned here keep the
    // initial value.
    static const PresetScene defaults = [] {
        PresetScene scene;
        scene.ambientBaseColor = {};
        scene.ambientNoGIColor = {};
        scene.eyeLightDiffuseColor = {};
        scene.eyeLightSpecularColor = {};
        scene.giDiffuseStrength = 0.0f;
        scene.giBackgroundStrength = 0.0f;
        scene.tonemapExposure = 0.0f;
        scene.tonemapWhite = 0.0f;
        scene.minLuminance = 0.0f;
        scene.lumaUpdateTime = 0.0f;
        return scene;
    }();
    return defaults;
}

} // namespace

// Returns false when there is no description; by then only the "enabled" flag has been replaced.
// Values of the wrong type throw instead, so a caller has to expect both kinds of failure.
bool PresetMaterial::readJson(const json& object) {
    PresetBase::readJson(object);
    const json* descriptionObject = fields::member(object, "description");
    if (descriptionObject == nullptr) return false;
    readFields(*descriptionObject, description, MaterialDescription());
    lightPresetName = read<std::string>(object, "lightPresetName", std::string());
    lightPrimColorTint = read(object, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = read(object, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = read(object, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = read(object, "lightEnvAlphaAttenuation", 0.0f);
    // The scale defaults to 1 because it multiplies light offsets and radii: 0 would put every
    // light at the object's origin with no radius. The tints and attenuations above default to 0,
    // which switches them off.
    lightScale = read(object, "lightScale", 1.0f);
    interpolationEnabled = read(object, "interpolationEnabled", true);
    return true;
}

bool PresetMaterial::writeJson(json& object) const {
    PresetBase::writeJson(object);
    // The record gets an object of its own, which readJson requires; the light settings stay
    // beside it at the top level.
    object["description"] = writeFields(description);
    object["lightPresetName"] = lightPresetName;
    object["lightPrimColorTint"] = number(lightPrimColorTint);
    object["lightPrimAlphaAttenuation"] = number(lightPrimAlphaAttenuation);
    object["lightEnvColorTint"] = number(lightEnvColorTint);
    object["lightEnvAlphaAttenuation"] = number(lightEnvAlphaAttenuation);
    object["lightScale"] = number(lightScale);
    object["interpolationEnabled"] = interpolationEnabled;
    return true;
}

// Elements are merged into the lights already held: a name not in the array keeps its light. False
// means the "lights" key is absent; a value there that is not an array throws. Skipped elements do
// not change the result, so true does not promise that any light was read.
bool PresetLights::readJson(const json& object) {
    PresetBase::readJson(object);
    const json* elements = fields::member(object, "lights");
    if (elements == nullptr) return false;
    for (const json& element : fields::array(*elements)) {
        const json* name = fields::member(element, "name");
        if (name == nullptr) continue;
        // A name that is not a string throws and ends the read, whereas an absent or empty one
        // only skips its element.
        std::string lightName = name->get<std::string>();
        if (lightName.empty()) continue;
        // An element without its description or its flag is skipped like one without a name.
        const json* descriptionObject = fields::member(element, "description");
        const json* enabledFlag = fields::member(element, "enabled");
        if (descriptionObject == nullptr || enabledFlag == nullptr) continue;
        Light light;
        // Filled in a local first, so an element that throws never leaves a half-read light in the
        // map. Lights from earlier elements stay.
        readFields(*descriptionObject, light.description, LightDescription());
        light.enabled = enabledFlag->get<bool>();
        // With two elements of the same name, the later one replaces the earlier.
        lights.insert_or_assign(std::move(lightName), light);
    }
    return true;
}

bool PresetLights::writeJson(json& object) const {
    PresetBase::writeJson(object);
    // The array is rebuilt, so writing twice into one object does not repeat lights.
    object.erase("lights");
    for (const auto& [name, light] : lights) {
        json element = json::object();
        element["name"] = name;
        element["description"] = writeFields(light.description);
        element["enabled"] = light.enabled;
        // After the erase, the first access creates a null value, which push_back turns into an
        // array.
        object["lights"].push_back(std::move(element));
    }
    return true;
}

// Scene fields sit at the top level beside "enabled", with no nested description to require. An
// object without any of them is therefore valid and yields the reading defaults.
bool PresetScene::readJson(const json& object) {
    PresetBase::readJson(object);
    readFields(object, *this, sceneReadingDefaults());
    return true;
}

bool PresetScene::writeJson(json& object) const {
    PresetBase::writeJson(object);
    // The object is moved through writeFields and assigned back, which keeps the "enabled" key
    // written just before. Leaving the argument out would start from an empty object and lose it.
    object = writeFields(*this, std::move(object));
    return true;
}

} // namespace Tessera
