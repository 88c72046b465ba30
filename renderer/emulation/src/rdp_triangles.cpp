// RDP triangle commands: the edge walker's start values and slopes and the attribute coefficients
// turned back into three vertices with position, depth, w, texture coordinate and colour.
#include <cmath>

#include "emulation/emulation_state.hpp"
#include "emulation/rdp_commands.hpp"

namespace Tessera::RDPCommands {

namespace {

// An s15.16 value from its integer and fraction halves, taken from the high or low half of each
// of two words.
int32_t splitValue(uint32_t integerWord, uint32_t fractionWord, bool high) {
    const uint32_t integer = high ? (integerWord >> 16) : (integerWord & 0xFFFF);
    const uint32_t fraction = high ? (fractionWord >> 16) : (fractionWord & 0xFFFF);
    return int32_t(integer << 16 | fraction);
}

// One interpolated attribute: its value at the start of the major edge, its step along the major
// edge per line and across per pixel.
struct Attribute {
    float value, de, dx;
};

// Block layout of the shade and texture coefficients: value integers at words 0-1, X derivative
// integers at 2-3, value fractions at 4-5, X fractions at 6-7, E integers at 8-9, E fractions at
// 12-13. Value k (0-3) sits in word k / 2, high half for even k.
Attribute blockAttribute(const uint32_t* block, uint32_t k) {
    const uint32_t word = k / 2;
    const bool high = (k & 1) == 0;
    constexpr float Unit = 1.0f / 65536.0f;
    return Attribute{float(splitValue(block[word], block[4 + word], high)) * Unit,
                     float(splitValue(block[8 + word], block[12 + word], high)) * Unit,
                     float(splitValue(block[2 + word], block[6 + word], high)) * Unit};
}

} // namespace

DisplayListCommand* drawTriangles(EmulationState* state, DisplayListCommand* command, uint32_t budgetWords) {
    const uint32_t* words = reinterpret_cast<const uint32_t*>(command);
    const uint32_t id = (words[0] >> 24) & 0x3F;
    if (id < 0x08 || id > 0x0F) return command;
    const bool shade = (id & 4) != 0, texture = (id & 2) != 0, depth = (id & 1) != 0;
    const uint32_t length = 4 + (shade ? 8 : 0) + (texture ? 8 : 0) + (depth ? 2 : 0);
    if (length > budgetWords) return command;
    DisplayListCommand* const next = command + length;

    const float yl = float(int16_t(words[0] & 0xFFFF)) / 4.0f;
    const float ym = float(int32_t(words[1]) >> 16) / 4.0f;
    const float yh = float(int16_t(words[1] & 0xFFFF)) / 4.0f;
    const float xl = float(int32_t(words[2])) / 65536.0f;
    const float xh = float(int32_t(words[4])) / 65536.0f;
    const float slope = float(int32_t(words[5])) / 65536.0f;

    // The major edge x(y) = slope * y + base is given at the first whole line y0.
    const float y0 = std::floor(yh);
    const float base = xh - slope * y0;
    auto majorX = [slope, base](float y) { return slope * y + base; };
    const float x[3] = {majorX(yh), majorX(yl), xl};
    const float y[3] = {yh, yl, ym};
    const float along[3] = {yh - y0, yl - y0, ym - y0};
    const float across[3] = {0.0f, 0.0f, xl - majorX(ym)};
    auto at = [&](const Attribute& a, int v) { return a.value + a.de * along[v] + (v == 2 ? a.dx * across[v] : 0.0f); };

    const uint32_t* block = words + 8;
    float colors[12] = {};
    if (shade) {
        for (uint32_t k = 0; k < 4; k++) {
            const Attribute channel = blockAttribute(block, k);
            for (int v = 0; v < 3; v++) colors[v * 4 + k] = at(channel, v) * 0.003921569f;
        }
        block += 16;
    }

    float w[3] = {1.0f, 1.0f, 1.0f};
    float texcoords[6] = {};
    if (texture) {
        const Attribute s = blockAttribute(block, 0), t = blockAttribute(block, 1), q = blockAttribute(block, 2);
        const bool perspective = (state->rdp->otherMode.H >> 19) & 1;
        for (int v = 0; v < 3; v++) {
            const float sv = at(s, v), tv = at(t, v), wv = at(q, v);
            if (perspective) {
                w[v] = 65536000.0f / wv;
                if (wv == 0.0f || !std::isfinite(w[v])) return next;
                texcoords[v * 2] = sv / wv * 1024.0f;
                texcoords[v * 2 + 1] = tv / wv * 1024.0f;
            } else {
                texcoords[v * 2] = sv / 16.0f;
                texcoords[v * 2 + 1] = tv / 16.0f;
            }
        }
        block += 16;
    }

    float z[3] = {0.0f, 0.0f, 0.0f};
    if (depth) {
        constexpr float Unit = 4.656613e-10f; // 2^-31
        const Attribute d{float(int32_t(block[0])) * Unit, float(int32_t(block[2])) * Unit, float(int32_t(block[1])) * Unit};
        for (int v = 0; v < 3; v++) z[v] = at(d, v);
    }

    RDP& rdp = *state->rdp;
    auto fit = [](std::vector<float>& scratch, size_t needed) {
        if (scratch.size() < needed) scratch.resize(needed + needed / 2);
    };
    fit(rdp.trianglePositions, 12);
    fit(rdp.triangleTexcoords, 6);
    fit(rdp.triangleColors, 12);
    for (int v = 0; v < 3; v++) {
        float* position = &rdp.trianglePositions[size_t(v) * 4];
        position[0] = x[v];
        position[1] = y[v];
        position[2] = z[v];
        position[3] = w[v];
        rdp.triangleTexcoords[size_t(v) * 2] = texcoords[v * 2];
        rdp.triangleTexcoords[size_t(v) * 2 + 1] = texcoords[v * 2 + 1];
        for (int c = 0; c < 4; c++) rdp.triangleColors[size_t(v) * 4 + c] = colors[v * 4 + c];
    }
    rdp.drawTriangles(1, rdp.trianglePositions.data(), rdp.triangleTexcoords.data(), rdp.triangleColors.data(),
                      uint8_t((words[0] >> 16) & 7), uint8_t((words[0] >> 19) & 7));
    return next;
}

} // namespace Tessera::RDPCommands
