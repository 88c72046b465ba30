// Framebuffer pairs, projections and the per-projection light estimate.
#include "common/framebuffer_pair.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessera {

namespace {

// Grows a vector to count entries, reserving twice the count when the capacity is short so that
// storage settles after the first frames.
template <class T>
T& growTo(std::vector<T>& entries, uint32_t count) {
    if (entries.capacity() < count) entries.reserve(size_t(count) * 2);
    if (entries.size() < count) entries.resize(count);
    return entries[count - 1];
}

constexpr uint32_t CycleTypeMask = 0x300000;
constexpr uint32_t FillCycleType = 0x300000;
constexpr uint32_t TwoCycleType = 0x100000;
constexpr uint32_t CopyCycleType = 0x200000;
constexpr uint32_t NoDitherPattern = 3;
constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t ProjectionRectangles = 3;

} // namespace

void LightAccumulator::clear() {
    directional.clear();
    secondary.clear();
    ambient = Vector4();
    ambientCount = 0;
}

void LightAccumulator::addAmbient(const LightRecordBytes& light) {
    for (int k = 0; k < 3; k++) ambient[k] += float(light.color[k]) / 255.0f;
    ambientCount++;
}

void LightAccumulator::addDirectional(const LightRecordBytes& light, bool skipPointLights) {
    if (skipPointLights && light.pointLight != 0) return;
    Vector4 color;
    Vector4 direction;
    for (int k = 0; k < 3; k++) {
        color[k] = float(light.color[k]) / 255.0f;
        direction[k] = float(light.direction[k]) / 127.0f;
    }
    const float intensity = color.x * color.x + color.y * color.y + color.z * color.z;
    for (Directional& entry : directional) {
        if (entry.direction.x == direction.x && entry.direction.y == direction.y && entry.direction.z == direction.z) {
            for (int k = 0; k < 3; k++) entry.colorSum[k] += color[k] * intensity;
            entry.weightSum += intensity;
            return;
        }
    }
    Directional entry;
    entry.direction = direction;
    for (int k = 0; k < 3; k++) entry.colorSum[k] = color[k] * intensity;
    entry.weightSum = intensity;
    directional.push_back(entry);
}

EstimatedLight LightAccumulator::estimate(float intensity, float distance) const {
    static constexpr float DefaultColor[3] = {0.8f, 0.7f, 0.6f};
    static constexpr float DefaultDirection[3] = {0.5f, 1.0f, 0.0f};
    const Directional* pick = nullptr;
    for (const Directional& entry : directional) {
        if (entry.weightSum > 0.0f && (pick == nullptr || entry.weightSum > pick->weightSum)) pick = &entry;
    }
    float color[3];
    float direction[3];
    for (int k = 0; k < 3; k++) {
        color[k] = pick != nullptr ? pick->colorSum[k] / pick->weightSum : DefaultColor[k];
        direction[k] = pick != nullptr ? pick->direction[k] : DefaultDirection[k];
    }
    float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (!(length > 0.0f)) {
        // A light without a direction cannot be placed: it keeps its colour and takes the default direction.
        std::memcpy(direction, DefaultDirection, sizeof(direction));
        length = std::sqrt(DefaultDirection[0] * DefaultDirection[0] + DefaultDirection[1] * DefaultDirection[1]);
    }
    static constexpr uint32_t FarRadiusBits = 0x51BA43B7; // the float nearest 1e11
    EstimatedLight light = {};
    for (int k = 0; k < 3; k++) {
        light.position[k] = direction[k] / length * distance;
        light.direction[k] = direction[k];
        light.diffuseColor[k] = color[k] * intensity;
        light.specularColor[k] = color[k] * intensity * 0.5f;
    }
    std::memcpy(&light.attenuationRadius, &FarRadiusBits, sizeof(float));
    light.pointRadius = distance * 0.01f;
    light.unit[0] = light.unit[1] = 1.0f;
    light.tail[0] = 0.0f;
    light.tail[1] = 1.0f;
    light.flags[0] = 0;
    light.flags[1] = 1;
    return light;
}

void Projection::addDrawCall(const DrawCall& drawCall) {
    drawCallCount++;
    growTo(drawCalls, drawCallCount) = drawCall;
    if (!drawCall.scissor.isNull()) scissorRect.merge(drawCall.scissor);
}

void Projection::addLight(const EstimatedLight& light) {
    lightCount++;
    growTo(lights, lightCount) = light;
}

void FramebufferPair::addDrawCall(const DrawCall& drawCall) {
    Projection& last = projections[projectionCount - 1];
    last.addDrawCall(drawCall);
    // Fill and copy modes neither compare nor update depth, whatever the render mode says: a
    // depth clear fills the depth image as a colour image with the scene's mode still set, and
    // must not count as a pass on the depth image at the same address.
    const uint32_t cycleType = drawCall.otherModeH & CycleTypeMask;
    const bool fillOrCopy = cycleType == FillCycleType || cycleType == CopyCycleType;
    if (!fillOrCopy) {
        depthRead |= uint8_t((drawCall.otherModeL >> 4) & 1);
        depthWrite |= uint8_t((drawCall.otherModeL >> 5) & 1);
    }
    fillRectanglesOnly = uint8_t(fillRectanglesOnly && last.type == ProjectionRectangles && cycleType == FillCycleType);
    drawCallCount++;
    // Fill and copy modes write their bits undithered whatever dither the mode names, and the
    // framebuffer's write-back dithers by the pattern its draws used most: they count as no dither.
    ditherCounts[fillOrCopy ? NoDitherPattern : (drawCall.otherModeH >> 6) & 3]++;
}

bool FramebufferPair::isRegularPass() const {
    if (drawCallCount != 1) return true;
    for (uint32_t p = 0; p < projectionCount; p++) {
        const Projection& projection = projections[p];
        if (projection.type != ProjectionRectangles || projection.drawCallCount == 0) continue;
        const DrawCall& drawCall = projection.drawCalls[0];
        const uint32_t cycleType = drawCall.otherModeH & CycleTypeMask;
        int cycles = cycleType == 0 ? 1 : (cycleType == TwoCycleType ? 2 : 0);
        if ((drawCall.otherModeL & ForceBlend) == 0) cycles = std::max(cycles - 1, 0);
        // Blender A = 0, M = blend colour, B = memory alpha: the blend colour laid over memory.
        const bool firstCycleFade = (drawCall.otherModeL & 0x0CCC0000) == 0x0C840000;
        const bool secondCycleFade = cycles == 2 && (drawCall.otherModeL & 0x03330000) == 0x03210000;
        if (cycles > 0 && (firstCycleFade || secondCycleFade)) return false;
    }
    return true;
}

} // namespace Tessera
