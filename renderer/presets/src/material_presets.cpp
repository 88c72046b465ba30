// JSON forms of material, light and scene presets, each key with its reading default.
#include "presets/material_presets.hpp"

#include "preset_fields.hpp"

namespace Tessera {

namespace {

using fields::json;
using fields::number;
using fields::read;
using fields::vector;

MaterialDescription readDescription(const json& object) {
    const MaterialDescription defaults;
    MaterialDescription d;
    d.rspLightDiffuseMix = read(object, "rspLightDiffuseMix", defaults.rspLightDiffuseMix);
    d.ignoreNormalFactor = read(object, "ignoreNormalFactor", defaults.ignoreNormalFactor);
    d.uvDetailScale = read(object, "uvDetailScale", defaults.uvDetailScale);
    d.reflectionFactor = read(object, "reflectionFactor", defaults.reflectionFactor);
    d.reflectionFresnelFactor = read(object, "reflectionFresnelFactor", defaults.reflectionFresnelFactor);
    d.roughnessFactor = read(object, "roughnessFactor", defaults.roughnessFactor);
    d.refractionFactor = read(object, "refractionFactor", defaults.refractionFactor);
    d.shadowCatcherFactor = read(object, "shadowCatcherFactor", defaults.shadowCatcherFactor);
    d.specularColor = read(object, "specularColor", defaults.specularColor);
    d.specularExponent = read(object, "specularExponent", defaults.specularExponent);
    d.solidAlphaMultiplier = read(object, "solidAlphaMultiplier", defaults.solidAlphaMultiplier);
    d.shadowAlphaMultiplier = read(object, "shadowAlphaMultiplier", defaults.shadowAlphaMultiplier);
    d.depthOrderBias = read(object, "depthOrderBias", defaults.depthOrderBias);
    d.depthDecalBias = read(object, "depthDecalBias", defaults.depthDecalBias);
    d.shadowRayBias = read(object, "shadowRayBias", defaults.shadowRayBias);
    d.selfLight = read(object, "selfLight", defaults.selfLight);
    d.lightGroupMaskBits = read(object, "lightGroupMaskBits", defaults.lightGroupMaskBits);
    d.diffuseColorMix = read(object, "diffuseColorMix", defaults.diffuseColorMix);
    d.enabledAttributes = read(object, "enabledAttributes", defaults.enabledAttributes);
    return d;
}

json writeDescription(const MaterialDescription& d) {
    json object = json::object();
    object["rspLightDiffuseMix"] = number(d.rspLightDiffuseMix);
    object["ignoreNormalFactor"] = number(d.ignoreNormalFactor);
    object["uvDetailScale"] = number(d.uvDetailScale);
    object["reflectionFactor"] = number(d.reflectionFactor);
    object["reflectionFresnelFactor"] = number(d.reflectionFresnelFactor);
    object["roughnessFactor"] = number(d.roughnessFactor);
    object["refractionFactor"] = number(d.refractionFactor);
    object["shadowCatcherFactor"] = number(d.shadowCatcherFactor);
    object["specularColor"] = vector(d.specularColor);
    object["specularExponent"] = number(d.specularExponent);
    object["solidAlphaMultiplier"] = number(d.solidAlphaMultiplier);
    object["shadowAlphaMultiplier"] = number(d.shadowAlphaMultiplier);
    object["depthOrderBias"] = number(d.depthOrderBias);
    object["depthDecalBias"] = number(d.depthDecalBias);
    object["shadowRayBias"] = number(d.shadowRayBias);
    object["selfLight"] = vector(d.selfLight);
    object["lightGroupMaskBits"] = d.lightGroupMaskBits;
    object["diffuseColorMix"] = vector(d.diffuseColorMix);
    object["enabledAttributes"] = d.enabledAttributes;
    return object;
}

LightDescription readLight(const json& object) {
    const LightDescription defaults;
    LightDescription l;
    l.position = read(object, "position", defaults.position);
    l.direction = read(object, "direction", defaults.direction);
    l.diffuseColor = read(object, "diffuseColor", defaults.diffuseColor);
    l.attenuationRadius = read(object, "attenuationRadius", defaults.attenuationRadius);
    l.pointRadius = read(object, "pointRadius", defaults.pointRadius);
    l.spotFalloffCosine = read(object, "spotFalloffCosine", defaults.spotFalloffCosine);
    l.spotMaxCosine = read(object, "spotMaxCosine", defaults.spotMaxCosine);
    l.specularColor = read(object, "specularColor", defaults.specularColor);
    l.shadowOffset = read(object, "shadowOffset", defaults.shadowOffset);
    l.attenuationExponent = read(object, "attenuationExponent", defaults.attenuationExponent);
    l.flickerIntensity = read(object, "flickerIntensity", defaults.flickerIntensity);
    l.groupBits = read(object, "groupBits", defaults.groupBits);
    return l;
}

json writeLight(const LightDescription& l) {
    json object = json::object();
    object["position"] = vector(l.position);
    object["direction"] = vector(l.direction);
    object["diffuseColor"] = vector(l.diffuseColor);
    object["attenuationRadius"] = number(l.attenuationRadius);
    object["pointRadius"] = number(l.pointRadius);
    object["spotFalloffCosine"] = number(l.spotFalloffCosine);
    object["spotMaxCosine"] = number(l.spotMaxCosine);
    object["specularColor"] = vector(l.specularColor);
    object["shadowOffset"] = number(l.shadowOffset);
    object["attenuationExponent"] = number(l.attenuationExponent);
    object["flickerIntensity"] = number(l.flickerIntensity);
    object["groupBits"] = l.groupBits;
    return object;
}

} // namespace

bool PresetMaterial::readJson(const json& object) {
    PresetBase::readJson(object);
    const json* descriptionObject = fields::member(object, "description");
    if (descriptionObject == nullptr) return false;
    description = readDescription(*descriptionObject);
    lightPresetName = read<std::string>(object, "lightPresetName", std::string());
    lightPrimColorTint = read(object, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = read(object, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = read(object, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = read(object, "lightEnvAlphaAttenuation", 0.0f);
    lightScale = read(object, "lightScale", 1.0f);
    interpolationEnabled = read(object, "interpolationEnabled", true);
    return true;
}

bool PresetMaterial::writeJson(json& object) const {
    PresetBase::writeJson(object);
    object["description"] = writeDescription(description);
    object["lightPresetName"] = lightPresetName;
    object["lightPrimColorTint"] = number(lightPrimColorTint);
    object["lightPrimAlphaAttenuation"] = number(lightPrimAlphaAttenuation);
    object["lightEnvColorTint"] = number(lightEnvColorTint);
    object["lightEnvAlphaAttenuation"] = number(lightEnvAlphaAttenuation);
    object["lightScale"] = number(lightScale);
    object["interpolationEnabled"] = interpolationEnabled;
    return true;
}

bool PresetLights::readJson(const json& object) {
    PresetBase::readJson(object);
    const json* elements = fields::member(object, "lights");
    if (elements == nullptr) return false;
    for (const json& element : fields::array(*elements)) {
        const json* name = fields::member(element, "name");
        if (name == nullptr) continue;
        std::string lightName = name->get<std::string>();
        if (lightName.empty()) continue;
        // An element without its description or its flag is skipped like one without a name.
        const json* descriptionObject = fields::member(element, "description");
        const json* enabledFlag = fields::member(element, "enabled");
        if (descriptionObject == nullptr || enabledFlag == nullptr) continue;
        Light light;
        light.description = readLight(*descriptionObject);
        light.enabled = enabledFlag->get<bool>();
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
        element["description"] = writeLight(light.description);
        element["enabled"] = light.enabled;
        object["lights"].push_back(std::move(element));
    }
    return true;
}

bool PresetScene::readJson(const json& object) {
    PresetBase::readJson(object);
    estimateAmbientLight = read(object, "estimateAmbientLight", true);
    ambientLightIntensity = read(object, "ambientLightIntensity", 0.03f);
    ambientBaseColor = read(object, "ambientBaseColor", PresetWideFloat3());
    ambientNoGIColor = read(object, "ambientNoGIColor", PresetWideFloat3());
    eyeLightDiffuseColor = read(object, "eyeLightDiffuseColor", PresetWideFloat3());
    eyeLightSpecularColor = read(object, "eyeLightSpecularColor", PresetWideFloat3());
    giDiffuseStrength = read(object, "giDiffuseStrength", 0.0f);
    giBackgroundStrength = read(object, "giBackgroundStrength", 0.0f);
    tonemapExposure = read(object, "tonemapExposure", 0.0f);
    tonemapWhite = read(object, "tonemapWhite", 0.0f);
    tonemapBlack = read(object, "tonemapBlack", 0.0f);
    minLuminance = read(object, "minLuminance", 0.0f);
    luminanceRange = read(object, "luminanceRange", 0.0f);
    lumaUpdateTime = read(object, "lumaUpdateTime", 0.0f);
    return true;
}

bool PresetScene::writeJson(json& object) const {
    PresetBase::writeJson(object);
    object["estimateAmbientLight"] = estimateAmbientLight;
    object["ambientLightIntensity"] = number(ambientLightIntensity);
    object["ambientBaseColor"] = vector(ambientBaseColor);
    object["ambientNoGIColor"] = vector(ambientNoGIColor);
    object["eyeLightDiffuseColor"] = vector(eyeLightDiffuseColor);
    object["eyeLightSpecularColor"] = vector(eyeLightSpecularColor);
    object["giDiffuseStrength"] = number(giDiffuseStrength);
    object["giBackgroundStrength"] = number(giBackgroundStrength);
    object["tonemapExposure"] = number(tonemapExposure);
    object["tonemapWhite"] = number(tonemapWhite);
    object["tonemapBlack"] = number(tonemapBlack);
    object["minLuminance"] = number(minLuminance);
    object["luminanceRange"] = number(luminanceRange);
    object["lumaUpdateTime"] = number(lumaUpdateTime);
    return true;
}

} // namespace Tessera
