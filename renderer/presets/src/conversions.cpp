// Colour and depth conversions between RDP pixel words and floats.
#include "presets/conversions.hpp"

#include <bit>

namespace Tessera {

std::array<float, 4> colorRGBA16ToFloat4(uint16_t color) {
    auto widen = [](uint32_t x) { return static_cast<float>((x << 3) | (x >> 2)) / 255.0f; };
    return {widen((color >> 11) & 31u), widen((color >> 6) & 31u), widen((color >> 1) & 31u),
            (color & 1u) != 0 ? 1.0f : 0.0f};
}

std::array<float, 4> colorRGBA32ToFloat4(uint32_t color) {
    return {static_cast<float>(color >> 24) / 255.0f, static_cast<float>((color >> 16) & 255u) / 255.0f,
            static_cast<float>((color >> 8) & 255u) / 255.0f, static_cast<float>(color & 255u) / 255.0f};
}

namespace {

uint32_t channelByte(float value) {
    // The float just below 2: a fraction times it truncates to 1 only when it is above one half.
    const float justBelowTwo = std::bit_cast<float>(0x3FFFFFFFu);
    float x = value * 255.0f;
    if (x > 255.0f) x = 255.0f;
    // Also catches a channel that is not a number, which has no integer conversion.
    if (!(x >= 0.0f)) x = 0.0f;
    const uint32_t whole = static_cast<uint32_t>(x);
    const float fraction = x - static_cast<float>(whole);
    return static_cast<uint32_t>(fraction * justBelowTwo) == 1u ? whole + 1 : whole;
}

} // namespace

uint32_t colorFloat4ToRGBA32(const std::array<float, 4>& color) {
    return (channelByte(color[0]) << 24) | (channelByte(color[1]) << 16) | (channelByte(color[2]) << 8) |
           channelByte(color[3]);
}

float depthZ16ToFloat(uint16_t depth) {
    const uint32_t exponent = depth >> 13;
    const uint32_t mantissa = (depth >> 2) & 0x7FFu;
    const uint32_t shift = exponent <= 6 ? 6 - exponent : 0;
    const uint32_t expanded = (mantissa << shift) + 0x40000u - (0x40000u >> exponent);
    return static_cast<float>(expanded) / 262143.0f;
}

} // namespace Tessera
