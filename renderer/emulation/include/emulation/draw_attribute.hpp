// Bit numbers of the emulation state's draw-attribute change mask: what a draw call depends on
// and which setter marked it.
#pragma once
#include <cstdint>

namespace Tessera {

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

// Every attribute the state tracks (bits 0 to 27): what the first draw call takes.
inline constexpr uint32_t AllDrawAttributes = 0x0FFFFFFFu;

} // namespace Tessera
