// The flags word of a draw's shader description, as the raster shaders read it.
#pragma once
#include <cstdint>

namespace Tessera::RenderFlags {

inline constexpr uint32_t Rect = 1u << 0;
inline constexpr uint32_t NoNearClipping = 1u << 1;
inline constexpr uint32_t Culling = 1u << 2;
inline constexpr uint32_t SmoothShade = 1u << 3;
inline constexpr uint32_t LinearFiltering = 1u << 4;
inline constexpr uint32_t BlenderApproximationShift = 5; // 2 bits: 0 none, 1 or 2
inline constexpr uint32_t DynamicTiles = 1u << 7;
inline constexpr uint32_t RawTMEM = 1u << 8;
inline constexpr uint32_t Tile0CmsShift = 9;
inline constexpr uint32_t Tile0CmtShift = 11;
inline constexpr uint32_t Tile1CmsShift = 13;
inline constexpr uint32_t Tile1CmtShift = 15;
inline constexpr uint32_t UsesTexture0 = 1u << 17;
inline constexpr uint32_t UsesTexture1 = 1u << 18;
inline constexpr uint32_t Tile0NativeSamplerShift = 19; // 4 bits
inline constexpr uint32_t Tile1NativeSamplerShift = 23; // 4 bits
inline constexpr uint32_t Upscale2D = 1u << 27;
inline constexpr uint32_t ScaleLOD = 1u << 28;
inline constexpr uint32_t UsesHDR = 1u << 29;
inline constexpr uint32_t SampleCountShift = 30;

// Bits 7-16 and 19-26: everything that describes the draw's tiles.
inline constexpr uint32_t TileBits = 0x07F9FF80u;
// Bits 9-16 and 19-26: the per-tile clamp modes and native samplers.
inline constexpr uint32_t TileModeBits = 0x07F9FE00u;

} // namespace Tessera::RenderFlags
