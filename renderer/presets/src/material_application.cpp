// Applying a matched material to a draw call: its switched fields, the interpolation switch and
// the lights of its light preset placed, scaled and tinted for the call.
#include "presets/material_presets.hpp"

namespace Tessera {

namespace {

// Each field with its switch bit in enabledAttributes.
void copySwitchedFields(const MaterialDescription& from, uint32_t switches, MaterialDescription& to) {
    // Fields whose bit is clear keep what the target already holds. Switches of 0x12, bits 1 and
    // 4, copy uvDetailScale and roughnessFactor alone. Bit 12 has no field here, so setting it
    // copies nothing.
    auto on = [switches](uint32_t bit) { return (switches & (1u << bit)) != 0; };
    if (on(0)) to.ignoreNormalFactor = from.ignoreNormalFactor;
    if (on(1)) to.uvDetailScale = from.uvDetailScale;
    if (on(2)) to.reflectionFactor = from.reflectionFactor;
    if (on(3)) to.reflectionFresnelFactor = from.reflectionFresnelFactor;
    if (on(4)) to.roughnessFactor = from.roughnessFactor;
    if (on(5)) to.refractionFactor = from.refractionFactor;
    if (on(6)) to.shadowCatcherFactor = from.shadowCatcherFactor;
    if (on(7)) to.specularColor = from.specularColor;
    if (on(8)) to.specularExponent = from.specularExponent;
    if (on(9)) to.solidAlphaMultiplier = from.solidAlphaMultiplier;
    if (on(10)) to.shadowAlphaMultiplier = from.shadowAlphaMultiplier;
    if (on(11)) to.depthOrderBias = from.depthOrderBias;
    if (on(13)) to.shadowRayBias = from.shadowRayBias;
    if (on(14)) to.selfLight = from.selfLight;
    if (on(15)) to.lightGroupMaskBits = from.lightGroupMaskBits;
    if (on(16)) to.diffuseColorMix = from.diffuseColorMix;
    if (on(17)) to.rspLightDiffuseMix = from.rspLightDiffuseMix;
    if (on(18)) to.depthDecalBias = from.depthDecalBias;
}

void tint(PresetFloat3& color, float strength, const std::array<float, 4>& by) {
    color.x *= 1.0f + strength * (by[0] - 1.0f);
    color.y *= 1.0f + strength * (by[1] - 1.0f);
    color.z *= 1.0f + strength * (by[2] - 1.0f);
}

} // namespace

// When several materials are applied in turn, later ones override the fields they switch on. The
// interpolation flag has no switch bit, so the last material decides it. Lights are appended, so
// those already in the vector stay.
void applyMaterial(const PresetMaterial& material, const PresetLibrary<PresetLights>& lightLibrary,
                   const MaterialCall& call, MaterialDescription& target, bool& interpolationEnabled,
                   std::vector<LightDescription>& lights) {
    copySwitchedFields(material.description, material.description.enabledAttributes, target);
    interpolationEnabled = material.interpolationEnabled;
    if (material.lightPresetName.empty()) return;
    auto preset = lightLibrary.find(material.lightPresetName);
    // An unknown light preset only means no lights; the fields and the flag above are already
    // applied.
    if (preset == lightLibrary.end()) return;

    const float scale = material.lightScale;
    // Elements 12 to 14 are used as the translation. The rest of the transform is not applied, so
    // a light's offset and direction do not turn with the object.
    const float translationX = call.transform[12];
    const float translationY = call.transform[13];
    const float translationZ = call.transform[14];
    for (const auto& [name, light] : preset->second.lights) {
        if (!light.enabled) continue;
        // Works on a copy, since the preset in the library serves other draw calls too.
        LightDescription placed = light.description;
        // The offset is scaled before the translation is added: offset 2, scale 10 and translation
        // 100 give 120.
        placed.position.x = placed.position.x * scale + translationX;
        placed.position.y = placed.position.y * scale + translationY;
        placed.position.z = placed.position.z * scale + translationZ;
        placed.attenuationRadius *= scale;
        if (material.lightPrimAlphaAttenuation > 0.0f) {
            // The same blend as in tint, driven by alpha: a radius of 50 with strength 0.5 and
            // alpha 0.2 shrinks to 30. The environment factor below multiplies the result again
            // when both are on.
            placed.attenuationRadius *= 1.0f + material.lightPrimAlphaAttenuation * (call.primColor[3] - 1.0f);
        }
        if (material.lightEnvAlphaAttenuation > 0.0f) {
            placed.attenuationRadius *= 1.0f + material.lightEnvAlphaAttenuation * (call.envColor[3] - 1.0f);
        }
        if (material.lightPrimColorTint > 0.0f) {
            tint(placed.diffuseColor, material.lightPrimColorTint, call.primColor);
            tint(placed.specularColor, material.lightPrimColorTint, call.primColor);
        }
        if (material.lightEnvColorTint > 0.0f) {
            tint(placed.diffuseColor, material.lightEnvColorTint, call.envColor);
            tint(placed.specularColor, material.lightEnvColorTint, call.envColor);
        }
        lights.push_back(placed);
    }
}

} // namespace Tessera
