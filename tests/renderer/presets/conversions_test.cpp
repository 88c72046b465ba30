// Colour and depth conversions at their edges, and the JSON forms of the two RDP records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "presets/conversions.hpp"

namespace conversions_test {
namespace {

using Tessera::colorFloat4ToRGBA32;
using Tessera::colorRGBA16ToFloat4;
using Tessera::colorRGBA32ToFloat4;
using Tessera::depthZ16ToFloat;

// The expected colours fix the layout: red in bits 15 to 11, green in 10 to 6, blue in 5 to 1 and
// alpha in bit 0. For instance 0x07C0 sets exactly the five green bits and gives full green with
// zero alpha.
TEST(ColorConversions, RGBA16WordsGiveTheirChannels) {
    struct Case {
        uint16_t word;
        std::array<float, 4> color;
    };
    const Case cases[] = {
        {0xFFFF, {1, 1, 1, 1}},
        {0xF800, {1, 0, 0, 0}},
        {0x0001, {0, 0, 0, 1}},
        {0x07C0, {0, 1, 0, 0}},
        {0x003E, {0, 0, 1, 0}},
        // 5-bit 16 widens to 0x84.
        {0x8000, {132.0f / 255.0f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorRGBA16ToFloat4(c.word), c.color) << std::hex << c.word;
    }
}

TEST(ColorConversions, RGBA32WordsHaveRedInTheTopByte) {
    // The alpha byte 0x80 is 128, and the divisor is 255, so the result is slightly above one
    // half.
    EXPECT_EQ(colorRGBA32ToFloat4(0xFF000080), (std::array<float, 4>{1, 0, 0, 128.0f / 255.0f}));
    EXPECT_EQ(colorRGBA32ToFloat4(0x00FF0000), (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_EQ(colorRGBA32ToFloat4(0x0000FF00), (std::array<float, 4>{0, 0, 1, 0}));
}

TEST(ColorConversions, FloatsClampAndRoundExactHalvesDown) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 4> color;
        uint32_t word;
    };
    // In the first row 1.5 clamps to FF and -0.2 to 00, while 0.5 * 255 = 127.5 lies exactly
    // between two bytes and goes down to 7F.
    const Case cases[] = {
        {{1.5f, -0.2f, 0.5f, 1.0f}, 0xFF007FFF},
        {{0, 0, 0, 0}, 0x00000000},
        {{1, 1, 1, 1}, 0xFFFFFFFF},
        // A channel that is not a number gives 0 rather than an undefined conversion.
        {{nan, 1, -nan, 1}, 0x00FF00FF},
        {{infinity, -infinity, 0, 0}, 0xFF000000},
        // 1.5 / 255 times 255 is exactly 1.5, which rounds down; the next float up rounds up.
        {{std::bit_cast<float>(0x3BC0C0C1u), std::bit_cast<float>(0x3BC0C0C2u), 0, 0}, 0x01020000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorFloat4ToRGBA32(c.color), c.word) << std::hex << c.word;
    }
}

TEST(DepthConversions, Z16CoversZeroToOneAndIgnoresTheTwoLowBits) {
    EXPECT_EQ(depthZ16ToFloat(0xFFFF), 1.0f);
    EXPECT_EQ(depthZ16ToFloat(0x0000), 0.0f);
    // Steps over the 16384 values with clear low bits and compares each with its three neighbours.
    // The counter is 32 bits wide because a 16-bit one would wrap before reaching 0x10000 and
    // never end the loop.
    for (uint32_t pixel = 0; pixel < 0x10000; pixel += 4) {
        const float depth = depthZ16ToFloat(static_cast<uint16_t>(pixel));
        for (uint32_t low = 1; low < 4; low++) {
            ASSERT_EQ(depthZ16ToFloat(static_cast<uint16_t>(pixel | low)), depth) << std::hex << pixel;
        }
    }
}

TEST(DepthConversions, Z16IsMonotonicAcrossExponents) {
    // Starts below zero so that the first depth, 0, passes the strict comparison. Equal neighbours
    // fail too, so each step of 4 must give a new depth.
    float previous = -1.0f;
    for (uint32_t pixel = 0; pixel < 0x10000; pixel += 4) {
        const float depth = depthZ16ToFloat(static_cast<uint16_t>(pixel));
        ASSERT_GT(depth, previous) << std::hex << pixel;
        previous = depth;
    }
}

// Has the field names that tileToJson reads. Paired fields such as cms and cmt, or masks and
// maskt, hold different values, so writing one in place of the other is noticed.
struct TileRecord {
    uint8_t fmt = 2, siz = 1;
    uint16_t line = 0x1FF, tmem = 0x100;
    uint8_t palette = 15, cms = 2, cmt = 3, masks = 5, maskt = 6, shifts = 10, shiftt = 11;
    uint16_t uls = 0xFFF, ult = 1, lrs = 0x7FC, lrt = 0x3FC;
    // Must not appear in the output; the comparison of whole objects would fail on an extra key.
    int unrelated = 7;
};

struct TextureImageRecord {
    // The top bit is set, so a conversion through a signed 32-bit integer would turn the address
    // negative.
    uint32_t address = 0x80123456;
    uint8_t fmt = 0, siz = 3;
    uint16_t width = 320;
};

TEST(RecordJson, TileDescriptorWritesEveryFieldAsUnsigned) {
    const nlohmann::json json = Tessera::tileToJson(TileRecord());
    const nlohmann::json expected = {{"fmt", 2},    {"siz", 1},     {"line", 0x1FF}, {"tmem", 0x100}, {"palette", 15},
                                     {"cms", 2},    {"cmt", 3},     {"masks", 5},    {"maskt", 6},    {"shifts", 10},
                                     {"shiftt", 11}, {"uls", 0xFFF}, {"ult", 1},      {"lrs", 0x7FC},  {"lrt", 0x3FC}};
    EXPECT_EQ(json, expected);
    // The equality above cannot show this, because the JSON library compares signed and unsigned
    // numbers by value and the expected literals are signed.
    for (const auto& [name, value] : json.items()) EXPECT_TRUE(value.is_number_unsigned()) << name;
}

TEST(RecordJson, TextureImageWritesAddressFormatSizeAndWidth) {
    const nlohmann::json json = Tessera::textureImageToJson(TextureImageRecord());
    EXPECT_EQ(json, (nlohmann::json{{"address", 0x80123456u}, {"fmt", 0}, {"siz", 3}, {"width", 320}}));
    EXPECT_TRUE(json["address"].is_number_unsigned());
}

} // namespace
} // namespace conversions_test
