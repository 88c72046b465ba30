// Colour-combiner inputs decoded from SetCombine words assembled field by field in the hardware
// layout, and which texels a combiner reads in each cycle type.
#include <gtest/gtest.h>

#include <random>

#include "emulation/combiner.hpp"

namespace combiner_test {
namespace {

using Tessera::ColorCombiner;
using Tessera::CombinerInput;
using Tessera::OtherMode;

// The sixteen raw fields of SetCombine, per cycle.
struct Fields {
    uint32_t colorA[2], colorB[2], colorC[2], colorD[2];
    uint32_t alphaA[2], alphaB[2], alphaC[2], alphaD[2];
};

// The command as the hardware lays it out: first word with the opcode 0xFC on top.
ColorCombiner assemble(const Fields& f) {
    const uint32_t w0 = 0xFCu << 24 | f.colorA[0] << 20 | f.colorC[0] << 15 | f.alphaA[0] << 12 | f.alphaC[0] << 9 |
                        f.colorA[1] << 5 | f.colorC[1];
    const uint32_t w1 = f.colorB[0] << 28 | f.colorB[1] << 24 | f.alphaA[1] << 21 | f.alphaC[1] << 18 | f.colorD[0] << 15 |
                        f.alphaB[0] << 12 | f.alphaD[0] << 9 | f.colorD[1] << 6 | f.alphaB[1] << 3 | f.alphaD[1];
    return ColorCombiner{w0, w1};
}

// Zero in every input.
Fields zeroFields() {
    Fields f;
    for (int c = 0; c < 2; c++) {
        f.colorA[c] = 15;
        f.colorB[c] = 15;
        f.colorC[c] = 31;
        f.colorD[c] = 7;
        f.alphaA[c] = f.alphaB[c] = f.alphaD[c] = 7;
        f.alphaC[c] = 7;
    }
    return f;
}

OtherMode cycleType(uint32_t type) { return OtherMode{0, type << 20}; }

TEST(Combiner, EveryRawValueOfEveryInputDecodesToItsCode) {
    // Raw value -> code, one row per input kind.
    const std::vector<uint32_t> colorA = {0, 1, 2, 3, 4, 5, 19, 16, 20, 20, 20, 20, 20, 20, 20, 20};
    const std::vector<uint32_t> colorB = {0, 1, 2, 3, 4, 5, 6, 17, 20, 20, 20, 20, 20, 20, 20, 20};
    std::vector<uint32_t> colorC = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18};
    colorC.resize(32, 20);
    const std::vector<uint32_t> colorD = {0, 1, 2, 3, 4, 5, 19, 20};
    const std::vector<uint32_t> alphaABD = {0, 1, 2, 3, 4, 5, 8, 9};
    const std::vector<uint32_t> alphaC = {6, 1, 2, 3, 4, 5, 7, 9};
    struct Input {
        const char* name;
        uint32_t (Fields::*field)[2];
        const std::vector<uint32_t>* codes;
        bool alpha;
        CombinerInput input;
    };
    const Input inputs[] = {
        {"colour A", &Fields::colorA, &colorA, false, CombinerInput::A}, {"colour B", &Fields::colorB, &colorB, false, CombinerInput::B},
        {"colour C", &Fields::colorC, &colorC, false, CombinerInput::C}, {"colour D", &Fields::colorD, &colorD, false, CombinerInput::D},
        {"alpha A", &Fields::alphaA, &alphaABD, true, CombinerInput::A}, {"alpha B", &Fields::alphaB, &alphaABD, true, CombinerInput::B},
        {"alpha C", &Fields::alphaC, &alphaC, true, CombinerInput::C},   {"alpha D", &Fields::alphaD, &alphaABD, true, CombinerInput::D},
    };
    std::mt19937 random(7);
    for (const Input& in : inputs) {
        for (uint32_t cycle = 0; cycle < 2; cycle++) {
            for (uint32_t raw = 0; raw < in.codes->size(); raw++) {
                // The other fields random, so that a decoder reading a neighbour's bits shows.
                Fields f;
                for (auto member : {&Fields::colorA, &Fields::colorB}) (f.*member)[0] = random() % 16, (f.*member)[1] = random() % 16;
                f.colorC[0] = random() % 32;
                f.colorC[1] = random() % 32;
                for (auto member : {&Fields::colorD, &Fields::alphaA, &Fields::alphaB, &Fields::alphaC, &Fields::alphaD}) {
                    (f.*member)[0] = random() % 8;
                    (f.*member)[1] = random() % 8;
                }
                (f.*in.field)[cycle] = raw;
                const ColorCombiner combiner = assemble(f);
                const uint32_t code = in.alpha ? Tessera::decodeAlphaInput(combiner, in.input, cycle)
                                               : Tessera::decodeColorInput(combiner, in.input, cycle);
                EXPECT_EQ(code, (*in.codes)[raw]) << in.name << " cycle " << cycle << " raw " << raw;
            }
        }
    }
    // An input outside A-D is zero.
    EXPECT_EQ(Tessera::decodeColorInput(ColorCombiner{}, CombinerInput(4), 0), Tessera::ColorCodeZero);
    EXPECT_EQ(Tessera::decodeAlphaInput(ColorCombiner{}, CombinerInput(4), 1), Tessera::AlphaCodeZero);
}

TEST(Combiner, TexelUseFollowsTheCycleType) {
    struct Case {
        const char* name;
        Fields fields;
        uint32_t cycleType;
        bool texel0, texel1;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto edit, uint32_t type, bool texel0, bool texel1) {
        Fields f = zeroFields();
        edit(f);
        cases.push_back(Case{name, f, type, texel0, texel1});
    };
    // In the second of two cycles the texels are swapped: texel 0 there reads texel 1.
    add("two cycles, texel 0 in cycle 1 only", [](Fields& f) { f.colorA[1] = 1; }, 1, false, true);
    add("two cycles, texel 0 in cycle 0", [](Fields& f) { f.colorD[0] = 1; }, 1, true, false);
    add("two cycles, texel 1 in cycle 1", [](Fields& f) { f.alphaC[1] = 2; }, 1, true, false);
    // Colour C raw 8 is texel 0 alpha.
    add("two cycles, colour C texel 0 alpha", [](Fields& f) { f.colorC[0] = 8; }, 1, true, false);
    add("one cycle, colour C texel 0 alpha", [](Fields& f) { f.colorC[1] = 8; }, 0, true, false);
    // One cycle reads the second cycle's fields, and either texel counts as texel 0.
    add("one cycle, texel 1 only", [](Fields& f) { f.colorB[1] = 2; }, 0, true, false);
    add("one cycle, texel 1 alpha in colour C", [](Fields& f) { f.colorC[1] = 9; }, 0, true, false);
    add("one cycle, texel only in cycle 0", [](Fields& f) { f.colorA[0] = 1; }, 0, false, false);
    add("copy, no texel named", [](Fields&) {}, 2, true, false);
    add("copy, texel 1 named", [](Fields& f) { f.colorA[0] = f.colorA[1] = 2; }, 2, true, false);
    add("fill, both texels named", [](Fields& f) { f.colorA[0] = 1, f.colorB[1] = 2, f.alphaA[0] = 1; }, 3, false, false);
    for (const Case& c : cases) {
        const ColorCombiner combiner = assemble(c.fields);
        EXPECT_EQ(Tessera::combinerUsesTexel(combiner, cycleType(c.cycleType), 0, false), c.texel0) << c.name;
        EXPECT_EQ(Tessera::combinerUsesTexel(combiner, cycleType(c.cycleType), 1, false), c.texel1) << c.name;
    }
}

TEST(Combiner, AllCyclesReadsOneCycleLikeTheSecondOfTwo) {
    Fields f = zeroFields();
    f.colorB[1] = 2; // texel 1 named in the second cycle only
    const ColorCombiner combiner = assemble(f);
    EXPECT_FALSE(Tessera::combinerUsesTexel(combiner, cycleType(0), 0, true));
    EXPECT_TRUE(Tessera::combinerUsesTexel(combiner, cycleType(0), 1, true));
    EXPECT_FALSE(Tessera::combinerUsesTexel(combiner, cycleType(3), 1, true));
}

} // namespace
} // namespace combiner_test
