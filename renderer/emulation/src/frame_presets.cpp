// The light and material presets applied to a closed frame: the enabled light presets as scene
// lights, and every draw call's surface properties from its defaults and the material presets
// its key matches, with the lights those materials carry placed at the draw's transform.
#include <cstring>

#include "common/workload.hpp"
#include "emulation/draw_call_keys.hpp"
#include "emulation/emulation_state.hpp"

namespace Tessera {

namespace {

// A draw call's material block in the workload's list: the preset description's fields in
// order, with one spare float after the first that no switch bit selects.
struct DrawMaterialRecord {
    float rspLightDiffuseMix;
    float spare;
    float ignoreNormalFactor;
    float uvDetailScale;
    float reflectionFactor;
    float reflectionFresnelFactor;
    float roughnessFactor;
    float refractionFactor;
    float shadowCatcherFactor;
    float specularColor[3];
    float specularExponent;
    float solidAlphaMultiplier;
    float shadowAlphaMultiplier;
    float depthOrderBias;
    float depthDecalBias;
    float shadowRayBias;
    float selfLight[3];
    uint32_t lightGroupMaskBits;
    float diffuseColorMix[4];
    uint32_t enabledAttributes;
};
static_assert(sizeof(DrawMaterialRecord) == 108);
static_assert(sizeof(std::array<uint8_t, 108>) == 108);

std::array<uint8_t, 108> materialBlock(const MaterialDescription& m) {
    const DrawMaterialRecord record{m.rspLightDiffuseMix,
                                    0.0f,
                                    m.ignoreNormalFactor,
                                    m.uvDetailScale,
                                    m.reflectionFactor,
                                    m.reflectionFresnelFactor,
                                    m.roughnessFactor,
                                    m.refractionFactor,
                                    m.shadowCatcherFactor,
                                    {m.specularColor.x, m.specularColor.y, m.specularColor.z},
                                    m.specularExponent,
                                    m.solidAlphaMultiplier,
                                    m.shadowAlphaMultiplier,
                                    m.depthOrderBias,
                                    m.depthDecalBias,
                                    m.shadowRayBias,
                                    {m.selfLight.x, m.selfLight.y, m.selfLight.z},
                                    m.lightGroupMaskBits,
                                    {m.diffuseColorMix.x, m.diffuseColorMix.y, m.diffuseColorMix.z, m.diffuseColorMix.w},
                                    m.enabledAttributes};
    std::array<uint8_t, 108> block;
    std::memcpy(block.data(), &record, sizeof(record));
    return block;
}

// Scene lights travel in the light description's 80-byte layout.
static_assert(sizeof(EstimatedLight) == sizeof(LightDescription));
EstimatedLight sceneLight(const LightDescription& light) {
    EstimatedLight out;
    std::memcpy(&out, &light, sizeof(out));
    return out;
}

constexpr uint32_t ZCompareBit = 1u << 4;
constexpr uint32_t ZUpdateBit = 1u << 5;
constexpr uint32_t ZModeShift = 10;
constexpr uint32_t ZModeDecal = 3;

const Matrix4x4 NoTransform = Matrix4x4::identity();

} // namespace

MaterialDescription EmulationState::defaultMaterial(const DrawCall& call) const {
    MaterialDescription m;
    m.rspLightDiffuseMix = rspLightDiffuseMixEnabled ? rspLightDiffuseMix : 0.0f;
    m.ignoreNormalFactor = 0.0f;
    m.uvDetailScale = 1.0f;
    m.reflectionFactor = 0.0f;
    m.reflectionFresnelFactor = 1.0f;
    m.roughnessFactor = 0.0f;
    m.refractionFactor = 0.0f;
    m.shadowCatcherFactor = 0.0f;
    m.specularColor = {0.5f, 0.5f, 0.5f};
    m.specularExponent = 5.0f;
    m.solidAlphaMultiplier = 1.0f;
    m.shadowAlphaMultiplier = 1.0f;
    m.depthOrderBias = 0.0f;
    m.depthDecalBias = 0.0f;
    m.shadowRayBias = 1.0f;
    m.selfLight = {0.0f, 0.0f, 0.0f};
    m.lightGroupMaskBits = 0xFFFFFFFFu;
    m.diffuseColorMix = {0.0f, 0.0f, 0.0f, 0.0f};
    m.enabledAttributes = 0;
    if (((call.otherModeL >> ZModeShift) & 3) == ZModeDecal) {
        m.depthOrderBias = 0.02f;
        m.depthDecalBias = 0.02f;
    } else if ((call.otherModeL & (ZCompareBit | ZUpdateBit)) == 0) {
        // Drawn without depth: a sky or an overlay that lights itself.
        m.selfLight = {1.0f, 1.0f, 1.0f};
        m.lightGroupMaskBits = 0;
    }
    return m;
}

void EmulationState::applyPresets(Workload& W) {
    // Enabled light presets go in unchanged, presets and lights in name order.
    for (const auto& [presetName, preset] : lightsLibrary) {
        if (!preset.enabled) continue;
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) W.sceneLights.push_back(sceneLight(light.description));
        }
    }

    const std::vector<Matrix4x4>& worldTransforms = W.drawData.worldTransforms;
    const std::span<const DrawCallTile> drawTiles(W.drawData.drawTiles);
    for (uint32_t p = 0; p < W.fbPairCount && p < W.fbPairs.size(); p++) {
        FramebufferPair& pair = W.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount && k < projection.drawCalls.size(); k++) {
                DrawCall& call = projection.drawCalls[k];
                MaterialDescription material = defaultMaterial(call);
                const std::span<const uint32_t> matches = drawCallLibrary.findMaterials(drawCallKey(call, drawTiles), materialLibrary);
                if (!matches.empty()) {
                    // Rectangles and draws without triangles have no transform of their own; an
                    // index past the frame's transforms places their lights at the origin.
                    const uint32_t index = call.worldTransformStart;
                    const Matrix4x4& transform = index < worldTransforms.size() ? worldTransforms[index] : NoTransform;
                    MaterialCall materialCall{std::span<const float, 16>(&transform.m[0][0], 16), {}, {}};
                    for (int c = 0; c < 4; c++) {
                        materialCall.primColor[c] = call.rdpParams.primColor[c];
                        materialCall.envColor[c] = call.rdpParams.envColor[c];
                    }
                    bool interpolation = call.interpolationEnabled != 0;
                    presetLights.clear();
                    drawCallLibrary.applyMaterials(matches, lightsLibrary, materialCall, material, interpolation, presetLights);
                    call.interpolationEnabled = interpolation ? 1 : 0;
                    for (const LightDescription& light : presetLights) W.sceneLights.push_back(sceneLight(light));
                }
                W.drawData.rdpExtraRecords.push_back(materialBlock(material));
            }
            if (projection.type == 1 && sunLightEnabled) {
                projection.addLight(projection.lightAccumulator.estimate(sunLightIntensity, sunLightDistance));
            }
        }
    }
}

} // namespace Tessera
