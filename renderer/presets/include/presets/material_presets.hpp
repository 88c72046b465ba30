// Material, light and scene presets: their fields, JSON forms and reading defaults, and how a
// matched material and its light preset become draw-call properties and lights.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "presets/preset_base.hpp"

namespace Tessera {

// Surface properties of a material. Member values are the JSON reading defaults. A field takes
// effect on a draw call only when its switch bit (beside it) is set in enabledAttributes; bit 12
// and bits 19 to 31 switch nothing.
struct MaterialDescription {
    float rspLightDiffuseMix = 0.0f;                  // 17
    float ignoreNormalFactor = 0.0f;                  // 0
    float uvDetailScale = 0.0f;                       // 1
    float reflectionFactor = 0.0f;                    // 2
    float reflectionFresnelFactor = 0.0f;             // 3
    float roughnessFactor = 0.0f;                     // 4
    float refractionFactor = 0.0f;                    // 5
    float shadowCatcherFactor = 0.0f;                 // 6
    PresetFloat3 specularColor = {1.0f, 1.0f, 1.0f};  // 7
    float specularExponent = 1.0f;                    // 8
    float solidAlphaMultiplier = 1.0f;                // 9
    float shadowAlphaMultiplier = 1.0f;               // 10
    float depthOrderBias = 0.0f;                      // 11
    float depthDecalBias = 0.0f;                      // 18
    float shadowRayBias = 0.0f;                       // 13
    PresetFloat3 selfLight = {};                      // 14
    uint32_t lightGroupMaskBits = 0;                  // 15
    PresetFloat4 diffuseColorMix = {};                // 16
    uint32_t enabledAttributes = 0;
};

// One point or spot light, in the layout the renderer uploads. Member values are the JSON
// reading defaults.
struct LightDescription {
    PresetFloat3 position = {};
    PresetFloat3 direction = {0.0f, -10.0f, 0.0f};
    PresetFloat3 diffuseColor = {1.0f, 1.0f, 1.0f};
    float attenuationRadius = 500.0f;
    float pointRadius = 5.0f;
    float spotFalloffCosine = 1.0f;
    float spotMaxCosine = 1.0f;
    PresetFloat3 specularColor = {0.5f, 0.5f, 0.5f};
    float shadowOffset = 5.0f;
    float attenuationExponent = 1.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 1;
};

static_assert(sizeof(LightDescription) == 80, "lights travel to the renderer in this layout");

// material_presets.cpp
// Overrides chosen surface properties of the draw calls a draw-call preset selects and can attach
// a light preset to them. Reading fails (false) without a "description" object.
class PresetMaterial : public PresetBase {
public:
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;

    MaterialDescription description;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

// A named set of lights. Reading fails (false) without a "lights" member; lights the JSON does
// not name stay in the preset.
class PresetLights : public PresetBase {
public:
    struct Light {
        LightDescription description;
        bool enabled = false;
    };

    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;

    std::map<std::string, Light> lights;
};

// Frame-wide ambient, eye-light, global-illumination and tone-mapping parameters. The member
// values are the constructor defaults, which every renderer part that needs scene parameters
// uses; reading from JSON has its own defaults (zero for most fields).
class PresetScene : public PresetBase {
public:
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    PresetWideFloat3 ambientBaseColor = {0.03f, 0.03f, 0.03f};
    PresetWideFloat3 ambientNoGIColor = {0.03f, 0.03f, 0.03f};
    PresetWideFloat3 eyeLightDiffuseColor = {0.008f, 0.008f, 0.008f};
    PresetWideFloat3 eyeLightSpecularColor = {0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;
};

// material_application.cpp
// What material application reads of a draw call: its transform (4x4, row-major, translation in
// the last row) and its primitive and environment colours (red, green, blue, alpha in 0 to 1).
struct MaterialCall {
    std::span<const float, 16> transform;
    std::array<float, 4> primColor = {};
    std::array<float, 4> envColor = {};
};

// Applies one matched material to a draw call whose material was reset to the emulation's
// defaults: copies the switched fields of its description (enabledAttributes of the target is
// left alone), sets the interpolation switch and, when its light preset exists in the library,
// appends each enabled light of it, in name order, placed, scaled and tinted for the call.
void applyMaterial(const PresetMaterial& material, const PresetLibrary<PresetLights>& lightLibrary,
                   const MaterialCall& call, MaterialDescription& target, bool& interpolationEnabled,
                   std::vector<LightDescription>& lights);

} // namespace Tessera
