// The debugger panels' texts and checks: combiner formulas for every value of every field in
// both cycles, and where a replacement image may come from.
#include <gtest/gtest.h>

#include <filesystem>

#include "inspector/debugger.hpp"
#include "textures/replacement_map.hpp"

namespace panels_test {
namespace {

using namespace Tessera;

// Input names by colour field value, as the RDP's combiner muxes them.
const char* const ColorA[16] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT", "C_ONE", "C_NOISE",
                                "C_ZERO",     "C_ZERO",   "C_ZERO",   "C_ZERO",      "C_ZERO",  "C_ZERO",        "C_ZERO", "C_ZERO"};
// Matches ColorA except at 6 and 7, where B reads the key center and K4 while A reads one and
// noise. The tables therefore can't be shared between the two fields.
const char* const ColorB[16] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT", "C_KEY_CENTER", "C_K4",
                                "C_ZERO",     "C_ZERO",   "C_ZERO",   "C_ZERO",      "C_ZERO",  "C_ZERO",        "C_ZERO",       "C_ZERO"};
// The C field is five bits wide, so it needs 32 names; values 16 to 31 all read as zero.
const char* const ColorC[32] = {"C_COMBINED",       "C_TEXEL0",       "C_TEXEL1",      "C_PRIMITIVE",     "C_SHADE",
                                "C_ENVIRONMENT",    "C_KEY_SCALE",    "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA",
                                "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA", "C_ENV_ALPHA",   "C_LOD_FRACTION",  "C_PRIM_LOD_FRAC",
                                "C_K5",             "C_ZERO",         "C_ZERO",        "C_ZERO",          "C_ZERO",
                                "C_ZERO",           "C_ZERO",         "C_ZERO",        "C_ZERO",          "C_ZERO",
                                "C_ZERO",           "C_ZERO",         "C_ZERO",        "C_ZERO",          "C_ZERO",
                                "C_ZERO",           "C_ZERO"};
const char* const ColorD[8] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT", "C_ONE", "C_ZERO"};
// Serves the alpha A, B and D fields alike; only C has its own table.
const char* const AlphaABD[8] = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT", "A_ONE", "A_ZERO"};
// Value 0 is the LOD fraction here, not the combined alpha, so an alpha formula whose C field is
// left at 0 prints A_LOD_FRACTION(0). Value 6 differs from the other table too.
const char* const AlphaC[8] = {"A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

// Where each field of each cycle lies: word (0 L, 1 H), first bit, width.
struct Field {
    int word;
    uint32_t shift, width;
};
// Rows are cycles and columns are A, B, C, D, the same order as the name tables in the test. For
// example {0, 20, 4} puts cycle 0's A in bits 20 to 23 of L.
const Field ColorFields[2][4] = {{{0, 20, 4}, {1, 28, 4}, {0, 15, 5}, {1, 15, 3}}, {{0, 5, 4}, {1, 24, 4}, {0, 0, 5}, {1, 6, 3}}};
// Cycle 0 splits its alpha fields between both words, while cycle 1 keeps all four in H.
const Field AlphaFields[2][4] = {{{0, 12, 3}, {1, 12, 3}, {0, 9, 3}, {1, 9, 3}}, {{1, 21, 3}, {1, 3, 3}, {1, 18, 3}, {1, 0, 3}}};

// Sets one field and relies on a new ColorCombiner holding zero in both words, since the test
// expects value 0 in the other fields. The value isn't masked, so it must fit the field's width or
// it spills into the neighbouring bits.
ColorCombiner place(const Field& field, uint32_t value) {
    ColorCombiner combiner;
    (field.word == 0 ? combiner.L : combiner.H) = value << field.shift;
    return combiner;
}

std::string term(const char* name, uint32_t value) { return std::string(name) + "(" + std::to_string(value) + ")"; }

// Walks 72 colour values and 32 alpha values per cycle, 208 formulas in all. With a single field
// set at a time, a wrong shift or width shows up as a wrong number in some term.
TEST(CombinerFormulas, EveryValueOfEveryFieldInBothCycles) {
    const char* const* colorNames[4] = {ColorA, ColorB, ColorC, ColorD};
    const char* const* alphaNames[4] = {AlphaABD, AlphaABD, AlphaC, AlphaABD};
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int f = 0; f < 4; f++) {
            for (bool alpha : {false, true}) {
                const Field& field = alpha ? AlphaFields[cycle][f] : ColorFields[cycle][f];
                const char* const* names = alpha ? alphaNames[f] : colorNames[f];
                for (uint32_t value = 0; value < (1u << field.width); value++) {
                    const ColorCombiner combiner = place(field, value);
                    std::string parts[4];
                    for (int g = 0; g < 4; g++) {
                        // A field left at 0 still names an input, so the expected text takes entry
                        // 0 of that field's own table rather than a zero input.
                        const char* zeroName = alpha ? alphaNames[g][0] : colorNames[g][0];
                        parts[g] = g == f ? term(names[value], value) : term(zeroName, 0);
                    }
                    const std::string expected = "(" + parts[0] + " - " + parts[1] + ") * " + parts[2] + " + " + parts[3];
                    const std::string text = alpha ? alphaCombinerFormula(combiner, cycle == 1) : colorCombinerFormula(combiner, cycle == 1);
                    EXPECT_EQ(text, expected) << "cycle " << cycle << " field " << f << " alpha " << alpha << " value " << value;
                }
            }
        }
    }
}

// Sets all four fields at once, which the sweep above never does, and spells the expected text out
// by hand so that it doesn't depend on the name tables.
TEST(CombinerFormulas, WorkedExamples) {
    // Colour cycle 0 with A = 1, B = 8, C = 4, D = 7.
    ColorCombiner c0;
    // A sits at bit 20 and C at bit 15 of L; B and D go into H on the next line.
    c0.L = (1u << 20) | (4u << 15);
    c0.H = (8u << 28) | (7u << 15);
    EXPECT_EQ(colorCombinerFormula(c0, false), "(C_TEXEL0(1) - C_ZERO(8)) * C_SHADE(4) + C_ZERO(7)");
    // Alpha cycle 0 with A = 7, B = 7, C = 7, D = 6.
    ColorCombiner a0;
    a0.L = (7u << 12) | (7u << 9);
    a0.H = (7u << 12) | (6u << 9);
    EXPECT_EQ(alphaCombinerFormula(a0, false), "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_ONE(6)");
    // This takes an input number, not a field value: 21 is unknown here, whereas the value 21 in
    // the colour C field prints as C_ZERO(21).
    EXPECT_EQ(combinerInputName(21), "C_UNKNOWN");
    EXPECT_EQ(combinerInputName(0xFFFFFFFFu), "C_UNKNOWN");
}

// None of these files is created, so the answer has to come from the paths alone. Accepted images
// come back relative to the pack with forward slashes, and with any ".." resolved.
TEST(ReplacementPaths, OnlyImagesInsideThePackFolderAreAccepted) {
    const std::filesystem::path pack = std::filesystem::temp_directory_path() / "inspector-pack";
    struct Case {
        std::filesystem::path image;
        std::optional<std::string> relative;
    };
    // The folder inspector-pack-other begins with the pack's own name, so a plain text prefix
    // comparison would wrongly accept it; the check has to compare whole path components.
    const Case cases[] = {
        {pack / "a.png", "a.png"},
        {pack / "textures" / "b.dds", "textures/b.dds"},
        {pack / "textures" / ".." / "c.png", "c.png"},
        {pack / ".." / "x.png", std::nullopt},  // climbs out of the pack
        {pack / ".." / "inspector-pack-other" / "x.png", std::nullopt},
        {pack, std::nullopt},                   // the folder itself
        {"/elsewhere/x.png", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replacementRelativePath(c.image, pack), c.relative) << c.image;
    }
}

// The number of directories is decided before the hash version: without a single directory,
// version 4 still gives DirectoryOnly and not Outdated. Both fields are set for each case because
// the map is shared between them.
TEST(ReplacementPaths, ReplaceNeedsOneCurrentPack) {
    ReplacementMap map;
    struct Case {
        bool single;
        uint32_t hashVersion;
        ReplaceStep step;
    };
    const Case cases[] = {
        {false, 5, ReplaceStep::DirectoryOnly},
        {false, 4, ReplaceStep::DirectoryOnly},
        {true, 4, ReplaceStep::Outdated},
        {true, 1, ReplaceStep::Outdated},
        {true, 5, ReplaceStep::ChooseFile},
    };
    for (const Case& c : cases) {
        map.singleDirectory = c.single;
        map.database.configuration.hashVersion = c.hashVersion;
        EXPECT_EQ(replaceStep(map), c.step) << c.single << " " << c.hashVersion;
    }
}

} // namespace
} // namespace panels_test
