// The draw-attribute change mask of the display-list emulation, its bit names, and the
// texture-rectangle step test of a draw call.
#pragma once
#include <cstdint>
#include <string>

namespace Tessera {

// Bit numbers of the change mask: which part of the RDP and RSP state a draw call depends on.
enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPair = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjectRenderMode = 25,
    Extended = 26,
    ExtendedFlags = 27,
};

constexpr uint32_t drawAttributeBit(DrawAttribute attribute) {
    return 1u << static_cast<uint32_t>(attribute);
}

// draw_attributes.cpp
// Bit n set: draw attribute n changed since the draw parameters were last brought up to date.
struct DrawAttributeChanges {
    uint32_t mask = 0;

    DrawAttributeChanges() = default;
    void clear() { mask = 0; }
    void assign(uint32_t value) { mask = value; }
    // The bit number is taken modulo 32.
    bool test(uint32_t bit) const { return ((mask >> (bit & 31u)) & 1u) != 0; }
    bool any() const { return mask != 0; }
    // The debugger's display name of a bit; "Unknown" for every bit without one.
    static std::string name(uint32_t bit);
};

// Whether both texture-rectangle steps (s5.10) are exactly +1.0 or -1.0. A draw call's
// hasUnitTextureSteps() answers with its Dsdx and Dtdy.
constexpr bool hasUnitTextureSteps(int16_t dsdx, int16_t dtdy) {
    auto unit = [](int16_t step) { return step == 0x0400 || step == static_cast<int16_t>(0xFC00); };
    return unit(dsdx) && unit(dtdy);
}

} // namespace Tessera
