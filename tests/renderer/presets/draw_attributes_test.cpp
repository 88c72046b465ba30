// The draw-attribute change mask, its bit names and the unit texture-step test.
#include <gtest/gtest.h>

#include <map>

#include "presets/draw_attributes.hpp"

namespace draw_attributes_test {
namespace {

using Tessera::DrawAttributeChanges;

TEST(DrawAttributeChanges, NamesCoverTheNamedBitsAndCallTheRestUnknown) {
    const std::map<uint32_t, std::string> named = {
        {0, "Zero"},       {1, "UID"},        {2, "Tris"},       {5, "Scissor"},    {7, "Combine"},
        {8, "Texture"},    {9, "OtherMode"},  {11, "GeometryMode"}, {12, "PrimColor"}, {13, "EnvColor"},
        {14, "FogColor"},  {15, "FillColor"}, {16, "BlendColor"}, {18, "Lights"},     {26, "Extended"}};
    // Goes past bit 31 on purpose. Names are not looked up modulo 32 as test() does: 33 would wrap
    // to 1 and be called UID, but it has to be Unknown.
    for (uint32_t bit = 0; bit < 40; bit++) {
        auto found = named.find(bit);
        EXPECT_EQ(DrawAttributeChanges::name(bit), found != named.end() ? found->second : "Unknown") << bit;
    }
    EXPECT_EQ(DrawAttributeChanges::name(100), "Unknown");
    EXPECT_EQ(DrawAttributeChanges::name(0xFFFFFFFFu), "Unknown");
}

TEST(DrawAttributeChanges, MaskOperations) {
    DrawAttributeChanges changes;
    EXPECT_FALSE(changes.any());
    changes.assign(0x80);
    EXPECT_TRUE(changes.any());
    // 0x80 is bit 7 alone, so the other 31 bits must read as clear.
    for (uint32_t bit = 0; bit < 32; bit++) EXPECT_EQ(changes.test(bit), bit == 7) << bit;
    // The bit number is taken modulo 32.
    EXPECT_TRUE(changes.test(39));
    // Covers both ends of the mask, where a shift by 31 or by 0 could go wrong.
    changes.assign(0x80000001u);
    EXPECT_TRUE(changes.test(31));
    EXPECT_TRUE(changes.test(0));
    changes.clear();
    EXPECT_FALSE(changes.any());
    EXPECT_EQ(changes.mask, 0u);
}

TEST(DrawAttributeChanges, BitNumbersMatchTheirAttributes) {
    using Tessera::DrawAttribute;
    // The mask is one shifted left by the attribute's number: Combine is 7, so 1 << 7 = 0x80.
    EXPECT_EQ(Tessera::drawAttributeBit(DrawAttribute::Combine), 0x80u);
    EXPECT_EQ(Tessera::drawAttributeBit(DrawAttribute::Texture), 0x100u);
    EXPECT_EQ(Tessera::drawAttributeBit(DrawAttribute::OtherMode), 0x200u);
    EXPECT_EQ(Tessera::drawAttributeBit(DrawAttribute::GeometryMode), 0x800u);
    EXPECT_EQ(DrawAttributeChanges::name(static_cast<uint32_t>(DrawAttribute::Extended)), "Extended");
    // An attribute can have an enumerator and still no name, so the enumeration and the name table
    // need not agree.
    EXPECT_EQ(DrawAttributeChanges::name(static_cast<uint32_t>(DrawAttribute::ExtendedFlags)), "Unknown");
}

TEST(TextureSteps, OnlyPlusAndMinusOneAreUnit) {
    struct Case {
        uint16_t dsdx, dtdy;
        bool unit;
    };
    // With 0x0400 as one, 0xFC00 is -1024 as a signed number and so minus one. The two steps may
    // differ in sign, but both must be exact: 0xFC01 is -1023 and fails.
    const Case cases[] = {
        {0x0400, 0xFC00, true}, {0x0400, 0x0200, false}, {0xFC00, 0xFC00, true}, {0x0400, 0x0400, true},
        {0x0000, 0x0400, false}, {0x0401, 0x0400, false}, {0x0800, 0x0400, false}, {0xFC01, 0xFC00, false},
    };
    for (const Case& c : cases) {
        // The table holds unsigned words because 0xFC00 does not fit an int16_t initialiser; the
        // casts restore the sign.
        EXPECT_EQ(Tessera::hasUnitTextureSteps(static_cast<int16_t>(c.dsdx), static_cast<int16_t>(c.dtdy)), c.unit)
            << std::hex << c.dsdx << " " << c.dtdy;
    }
}

} // namespace
} // namespace draw_attributes_test
