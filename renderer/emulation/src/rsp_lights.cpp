// Lights, fog and look-at as the guest wrote them, and their GPU records, appended to the draw
// data once per change.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/interpreter.hpp"
#include "emulation/n64_matrix.hpp"
#include "emulation/rsp.hpp"

namespace Tessera {

namespace {

// d.x R0 + d.y R1 + d.z R2, first three components.
void rotate(const Vector4 rows[3], float x, float y, float z, float out[3]) {
    // The vectors are rows, so x scales the first matrix row, and the fourth component of each row
    // is left out. A translation in the matrix therefore never reaches a direction.
    for (int lane = 0; lane < 3; lane++) out[lane] = x * rows[0][lane] + y * rows[1][lane] + z * rows[2][lane];
}

} // namespace

// A slot out of range or an unreadable address leaves the old light in place and raises no change.
void RSP::setLight(uint8_t slot, uint32_t address) {
    if (slot >= LightSlots) return;
    const uint32_t physical = segmentedToPhysicalAligned(address);
    if (state->fromRDRAM(physical, 16) == nullptr) return;
    // Word for word in host order; copied by guest bytes so that any alignment reads right.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(lights[slot].words);
    // The index k ^ 3 reverses the bytes inside each word: guest bytes 12 34 56 78 land at host
    // offsets 3, 2, 1, 0, which a little-endian host reads as 0x12345678.
    for (uint32_t k = 0; k < 16; k++) bytes[k ^ 3] = guestByteAt(state->rdram, physical + k);
    lightsChanged = true;
}

void RSP::setLightColor(uint8_t slot, uint32_t value) {
    if (slot >= LightSlots) return;
    // The colour goes into both words because recordLights reads two colours, from bytes 0 to 2
    // and 4 to 6. Bytes 3 and 7 are overwritten too, and point lighting reads those as kc and kl.
    lights[slot].words[0] = value;
    lights[slot].words[1] = value;
    lightsChanged = true;
}

void RSP::setLightCount(uint32_t count) {
    // The eight slots hold at most seven lights and the ambient record.
    lightCount = std::min<int32_t>(int32_t(count & 0xFF), MaxLights);
    lightsChanged = true;
}

void RSP::setFog(uint32_t multiplier, uint32_t offset) {
    // Only the low half counts, as a signed number: 0xFFFF becomes -1.
    fogMultiplier = float(int16_t(multiplier & 0xFFFF));
    fogOffset = float(int16_t(offset & 0xFFFF));
    fogChanged = true;
}

void RSP::setLookAt(uint32_t which, uint32_t address) {
    const uint32_t physical = segmentedToPhysicalAligned(address);
    if (state->fromRDRAM(physical, 16) == nullptr) return;
    const float x = float(int8_t(guestByteAt(state->rdram, physical + 8)));
    const float y = float(int8_t(guestByteAt(state->rdram, physical + 9)));
    const float z = float(int8_t(guestByteAt(state->rdram, physical + 10)));
    // Any value of which other than 1 selects the X vector.
    float* target = which == 1 ? lookAtY : lookAtX;
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero vector has no direction; storing zeros avoids a division by zero that would put NaN
    // into the records.
    if (length == 0.0f) {
        target[0] = target[1] = target[2] = 0.0f;
    } else {
        target[0] = x / length;
        target[1] = y / length;
        target[2] = z / length;
    }
    lookAtChanged = true;
}

// Unlike setLookAt, this takes the vectors at the length the caller gives them.
void RSP::setLookAtVectors(const float x[3], const float y[3]) {
    std::memcpy(lookAtX, x, sizeof(lookAtX));
    std::memcpy(lookAtY, y, sizeof(lookAtY));
    lookAtChanged = true;
}

void RSP::recordLights(DrawData& drawData) {
    const GBI* gbi = state->ext.interpreter != nullptr ? state->ext.interpreter->currentGBI : nullptr;
    const bool pointLighting = (geometryModeTop() & GeometryPointLighting) && gbi != nullptr && gbi->pointLighting;
    // The start index has to be taken before the first push. The list then holds lightCount lights
    // followed by the ambient record, hence the inclusive loop below.
    lightListIndex = int32_t(drawData.rspLights.size());
    lightListCount = lightCount + 1;
    for (int32_t k = 0; k <= lightCount; k++) {
        const RSPLightRecord& light = lights[k];
        RSPLight record = {};
        for (uint32_t c = 0; c < 3; c++) {
            record.col[c] = float(light.byte(c)) / 255.0f;
            record.colc[c] = float(light.byte(4 + c)) / 255.0f;
        }
        // A nonzero byte 3 makes this a point light, whose position is three signed big-endian
        // halves: FF 38 reads as -200. The position is stored unrotated, while the directions in
        // the other branch are signed bytes turned by extendedRotation.
        if (pointLighting && light.byte(3) != 0) {
            auto half = [&](uint32_t offset) { return float(int16_t(uint16_t(light.byte(offset) << 8 | light.byte(offset + 1)))); };
            record.posDir[0] = half(8);
            record.posDir[1] = half(10);
            record.posDir[2] = half(12);
            record.kc = light.byte(3);
            record.kl = light.byte(7);
            record.kq = light.byte(14);
        } else {
            rotate(extendedRotation, float(int8_t(light.byte(8))), float(int8_t(light.byte(9))), float(int8_t(light.byte(10))),
                   record.posDir);
        }
        drawData.rspLights.push_back(record);
    }
    state->markDrawAttribute(DrawAttribute::Lights);
    lightsChanged = false;
}

void RSP::recordFog(DrawData& drawData) {
    fogListIndex = int32_t(drawData.rspFog.size());
    drawData.rspFog.push_back(RSPFog{fogMultiplier, fogOffset});
    fogChanged = false;
}

void RSP::recordLookAt(DrawData& drawData) {
    lookAtListIndex = int32_t(drawData.rspLookAts.size());
    RSPLookAt record;
    // The stored record is already rotated, so a new extended matrix makes it stale;
    // deriveExtendedMatrices raises lookAtChanged for that reason.
    rotate(extendedRotation, lookAtX[0], lookAtX[1], lookAtX[2], record.x);
    rotate(extendedRotation, lookAtY[0], lookAtY[1], lookAtY[2], record.y);
    drawData.rspLookAts.push_back(record);
    lookAtChanged = false;
}

} // namespace Tessera
