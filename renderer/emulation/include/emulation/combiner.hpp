// The colour combiner's inputs as unified codes, and whether a combiner reads texel 0 or texel 1
// in the cycle type of an other mode.
#pragma once
#include <cstdint>

#include "common/draw_call.hpp"

namespace Tessera {

// Colour codes: 0 combined, 1 texel 0, 2 texel 1, 3 primitive, 4 shade, 5 environment, 6 centre,
// 7 scale, 8 combined alpha, 9 texel 0 alpha, 10 texel 1 alpha, 11 primitive alpha, 12 shade
// alpha, 13 environment alpha, 14 LOD fraction, 15 primitive LOD fraction, 16 noise, 17 K4,
// 18 K5, 19 one, 20 zero. Alpha codes: 0 combined, 1 texel 0, 2 texel 1, 3 primitive, 4 shade,
// 5 environment, 6 LOD fraction, 7 primitive LOD fraction, 8 one, 9 zero.
enum class CombinerInput : uint32_t { A = 0, B = 1, C = 2, D = 3 };

inline constexpr uint32_t ColorCodeZero = 20;
inline constexpr uint32_t AlphaCodeZero = 9;

// cycle 0 or 1; an input outside A-D decodes as zero.
uint32_t decodeColorInput(const ColorCombiner& combiner, CombinerInput input, uint32_t cycle);
uint32_t decodeAlphaInput(const ColorCombiner& combiner, CombinerInput input, uint32_t cycle);
// texel 0 or 1. With allCycles a one-cycle combiner is read like the second cycle of two.
bool combinerUsesTexel(const ColorCombiner& combiner, const OtherMode& otherMode, uint32_t texel, bool allCycles);

} // namespace Tessera
