// Shared pieces of the preset tests: random preset values and bitwise comparison of records.
#pragma once
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>

#include "presets/draw_call_presets.hpp"
#include "presets/material_presets.hpp"

namespace presets_test {

// For records without padding: floats compared by their bits, so -0 and 0 differ and a NaN
// equals itself.
template <typename T>
bool sameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, Tessera::DrawCallMask>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The mask has padding before its 64-bit member.
inline bool sameBits(const Tessera::DrawCallMask& a, const Tessera::DrawCallMask& b) {
    return a.otherModeL == b.otherModeL && a.otherModeH == b.otherModeH && a.geometryMode == b.geometryMode &&
           a.attribute == b.attribute;
}

// Any finite float, from its bits: signs, subnormals and extreme exponents included.
inline float randomFloat(std::mt19937& random) {
    for (;;) {
        const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (std::isfinite(value)) return value;
    }
}

inline Tessera::PresetFloat3 randomFloat3(std::mt19937& random) {
    return {randomFloat(random), randomFloat(random), randomFloat(random)};
}

inline Tessera::MaterialDescription randomDescription(std::mt19937& random) {
    Tessera::MaterialDescription d;
    for (float* f : {&d.rspLightDiffuseMix, &d.ignoreNormalFactor, &d.uvDetailScale, &d.reflectionFactor,
                     &d.reflectionFresnelFactor, &d.roughnessFactor, &d.refractionFactor, &d.shadowCatcherFactor,
                     &d.specularExponent, &d.solidAlphaMultiplier, &d.shadowAlphaMultiplier, &d.depthOrderBias,
                     &d.depthDecalBias, &d.shadowRayBias}) {
        *f = randomFloat(random);
    }
    d.specularColor = randomFloat3(random);
    d.selfLight = randomFloat3(random);
    d.diffuseColorMix = {randomFloat(random), randomFloat(random), randomFloat(random), randomFloat(random)};
    d.lightGroupMaskBits = static_cast<uint32_t>(random());
    d.enabledAttributes = static_cast<uint32_t>(random());
    return d;
}

inline Tessera::LightDescription randomLight(std::mt19937& random) {
    Tessera::LightDescription l;
    l.position = randomFloat3(random);
    l.direction = randomFloat3(random);
    l.diffuseColor = randomFloat3(random);
    l.specularColor = randomFloat3(random);
    for (float* f : {&l.attenuationRadius, &l.pointRadius, &l.spotFalloffCosine, &l.spotMaxCosine, &l.shadowOffset,
                     &l.attenuationExponent, &l.flickerIntensity}) {
        *f = randomFloat(random);
    }
    l.groupBits = static_cast<uint32_t>(random());
    return l;
}

inline uint64_t random64(std::mt19937& random) {
    return (static_cast<uint64_t>(random()) << 32) | random();
}

} // namespace presets_test
