// Decoding the eight inputs of each combiner cycle from the SetCombine words (first word L, second
// word H) into the unified codes, and the texel-use test of the draw-call assembly.
#include "emulation/combiner.hpp"

#include "emulation/display_list.hpp"

namespace Tessera {

namespace {

constexpr uint8_t ColorA[16] = {0, 1, 2, 3, 4, 5, 19, 16, 20, 20, 20, 20, 20, 20, 20, 20};
constexpr uint8_t ColorB[16] = {0, 1, 2, 3, 4, 5, 6, 17, 20, 20, 20, 20, 20, 20, 20, 20};
constexpr uint8_t ColorC[32] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 18,
                                20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
constexpr uint8_t ColorD[8] = {0, 1, 2, 3, 4, 5, 19, 20};
constexpr uint8_t AlphaABD[8] = {0, 1, 2, 3, 4, 5, 8, 9};
constexpr uint8_t AlphaC[8] = {6, 1, 2, 3, 4, 5, 7, 9};

} // namespace

uint32_t decodeColorInput(const ColorCombiner& combiner, CombinerInput input, uint32_t cycle) {
    const bool first = cycle == 0;
    switch (input) {
    case CombinerInput::A: return ColorA[first ? field(combiner.L, 20, 4) : field(combiner.L, 5, 4)];
    case CombinerInput::B: return ColorB[first ? field(combiner.H, 28, 4) : field(combiner.H, 24, 4)];
    case CombinerInput::C: return ColorC[first ? field(combiner.L, 15, 5) : field(combiner.L, 0, 5)];
    case CombinerInput::D: return ColorD[first ? field(combiner.H, 15, 3) : field(combiner.H, 6, 3)];
    }
    return ColorCodeZero;
}

uint32_t decodeAlphaInput(const ColorCombiner& combiner, CombinerInput input, uint32_t cycle) {
    const bool first = cycle == 0;
    switch (input) {
    case CombinerInput::A: return AlphaABD[first ? field(combiner.L, 12, 3) : field(combiner.H, 21, 3)];
    case CombinerInput::B: return AlphaABD[first ? field(combiner.H, 12, 3) : field(combiner.H, 3, 3)];
    case CombinerInput::C: return AlphaC[first ? field(combiner.L, 9, 3) : field(combiner.H, 18, 3)];
    case CombinerInput::D: return AlphaABD[first ? field(combiner.H, 9, 3) : field(combiner.H, 0, 3)];
    }
    return AlphaCodeZero;
}

namespace {

constexpr CombinerInput Inputs[4] = {CombinerInput::A, CombinerInput::B, CombinerInput::C, CombinerInput::D};

// Whether one cycle reads the texel of colour code `code` (colour C also through its alpha).
bool cycleReads(const ColorCombiner& combiner, uint32_t cycle, uint32_t code) {
    for (CombinerInput input : Inputs) {
        const uint32_t color = decodeColorInput(combiner, input, cycle);
        if (color == code || (input == CombinerInput::C && color == code + 8)) return true;
        if (decodeAlphaInput(combiner, input, cycle) == code) return true;
    }
    return false;
}

} // namespace

bool combinerUsesTexel(const ColorCombiner& combiner, const OtherMode& otherMode, uint32_t texel, bool allCycles) {
    const uint32_t cycleType = (otherMode.H >> 20) & 3;
    if (cycleType == 2) return texel == 0;
    if (cycleType == 0 && !allCycles) {
        // One cycle reads the second cycle's fields; either texel code counts as texel 0.
        if (texel != 0) return false;
        for (CombinerInput input : Inputs) {
            const uint32_t color = decodeColorInput(combiner, input, 1) & ~8u;
            const uint32_t alpha = decodeAlphaInput(combiner, input, 1);
            if (color == 1 || color == 2 || alpha == 1 || alpha == 2) return true;
        }
        return false;
    }
    if (cycleType == 3) return false;
    // Two cycles: the second cycle sees the two texels swapped.
    if (cycleType == 1) return cycleReads(combiner, 0, texel + 1) || cycleReads(combiner, 1, 2 - texel);
    return cycleReads(combiner, 1, texel + 1);
}

} // namespace Tessera
