// Billboards: record reuse and the full table, flat and scene positions, texture coordinates and
// colours, showing and hiding, the image texel lookup and the patching of a mesh level's textures.
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// As the tests drive them, func_80085DE4 builds a billboard and returns its record or 0,
// func_80085B78 rebuilds one, func_80085B64 hides and func_80085B50 shows it. func_8008595C finds
// an image's texels and func_800859A0 patches the texture loads of a mesh level.
zirera_func_t func_8008595C, func_800859A0, func_80085B50, func_80085B64, func_80085B78, func_80085DE4;
}

namespace brelk::test::billboards_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

constexpr uint32_t positions = 0x80340000, colour = 0x80340100, images = 0x80341000, levels = 0x80342000,
                   list = 0x80343000;

class BillboardsTest : public GameTest {
protected:
    BillboardsTest() {
        load_game_code();
        // Image 0x2001 means table 2, entry 1. Entries are 32 bytes long, so its width, height and
        // texel address go at images + 32 plus 0x10, 0x12 and 0x18.
        write_u32(rdram(), kernel::image_tables.at(2), images);
        plant_halfword(images + 32 + 0x10, 16);
        plant_halfword(images + 32 + 0x12, 8);
        plant_word(images + 32 + 0x18, 0x80350000);
        plant_word(colour, 0x11223344);
        // The patching test compares list words with addresses cut to their low 29 bits, so the
        // fake has to apply the same mask.
        fakes_.fake(kernel::os::virtual_to_physical,
                    [](uint8_t*, zirera_context* ctx) { set_result(ctx, arg_u32(ctx, 0) & 0x1FFFFFFF); });
    }
    void corners(std::vector<Vec3> p) {
        for (uint32_t k = 0; k < p.size(); ++k) write_vec3(rdram(), positions + 12 * k, p[k]);
    }
    // The fifth argument travels on the stack at sp + 0x10, after the four in registers. An image
    // of -1 means untextured.
    uint32_t create(uint32_t n = 4, uint32_t flags = 0, int32_t image = -1) {
        set_arg(ctx(), 0, n);
        set_arg(ctx(), 1, positions);
        set_arg(ctx(), 2, static_cast<uint32_t>(image));
        set_arg(ctx(), 3, colour);
        plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, flags);
        func_80085DE4(rdram(), ctx());
        return result_u32(ctx());
    }
    // Returns x, y, z, s and t of corner k. Vertices are 16 bytes apart; the halfword at +6 is
    // left out, and the colour at +12 is checked separately.
    std::vector<int16_t> vertex(uint32_t q, uint32_t k) const {
        uint32_t v = q + billboard::vertices + 16 * k;
        return {read_s16(rdram(), v), read_s16(rdram(), v + 2), read_s16(rdram(), v + 4), read_s16(rdram(), v + 8),
                read_s16(rdram(), v + 10)};
    }
};

TEST_F(BillboardsTest, FreedRecordsAreReusedAndTheTwentyFirstIsRefused) {
    corners({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(create(), billboards.at(i));
    set(rdram(), billboards.at(1), billboard::vertex_count, int16_t{0});
    // A vertex count of 0 marks a record as free, and the search takes the first free one. Reuse
    // does not extend the table, so the count stays at 3.
    EXPECT_EQ(create(), billboards.at(1));
    EXPECT_EQ(get(rdram(), billboard_count), 3);
    for (uint32_t i = 3; i < 20; ++i) EXPECT_EQ(create(), billboards.at(i));
    set(rdram(), billboard_peak, 0);
    // The peak was set to 0 before this snapshot, so a refused create that still raised it would
    // show up as a write.
    auto before = snapshot();
    EXPECT_EQ(create(), 0u);
    EXPECT_TRUE(written_since(before).empty());
    EXPECT_EQ(get(rdram(), billboard_count), 20);
    // A refused billboard's owner shows, hides and rebuilds nothing.
    for (zirera_func_t* f : {func_80085B50, func_80085B64, func_80085B78}) {
        set_arg(ctx(), 0, 0);
        f(rdram(), ctx());
    }
    EXPECT_TRUE(written_since(before).empty());
}

// Flat positions drop the fraction and leave z alone, so the planted 0x1234 survives. Scene
// positions are scaled by 64 with x negated: (1, 0.5, -2) becomes (-64, 32, -128).
TEST_F(BillboardsTest, PositionsAreFlatPixelsOrMirroredSceneUnits) {
    plant(billboards.at(0) + billboard::vertices + 4, {0x12, 0x34});
    corners({{10.7f, 20.2f, 5.0f}});
    uint32_t flat = create(1, billboard_flat);
    EXPECT_EQ(vertex(flat, 0), (std::vector<int16_t>{10, 20, 0x1234, 0, 0}));
    corners({{1.0f, 0.5f, -2.0f}, {-0.01f, 0, 0}});
    uint32_t scene = create(2);
    EXPECT_EQ(vertex(scene, 0), (std::vector<int16_t>{-64, 32, -128, 0, 0}));
    // -0.01 times -64 is 0.64, which is cut to 0, not rounded to 1.
    EXPECT_EQ(vertex(scene, 1)[0], 0);
    EXPECT_EQ(read_u32(rdram(), scene + billboard::vertices + 16 + 12), 0x11223344u);
    EXPECT_EQ(get(rdram(), scene, billboard::image), -1);
}

TEST_F(BillboardsTest, TexturedQuadsSpanTheirImage) {
    corners({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    uint32_t q = create(4, 0, 0x2001);
    // Texture coordinates carry five fraction bits, so 16 by 8 texels become 512 by 256. Corner 0
    // gets the full width and height and corner 2 gets the origin.
    const int16_t w = 16 << 5, h = 8 << 5;
    EXPECT_EQ(vertex(q, 0)[3], w);
    EXPECT_EQ(vertex(q, 0)[4], h);
    EXPECT_EQ(vertex(q, 1)[3], w);
    EXPECT_EQ(vertex(q, 1)[4], 0);
    EXPECT_EQ(vertex(q, 2)[3], 0);
    EXPECT_EQ(vertex(q, 2)[4], 0);
    EXPECT_EQ(vertex(q, 3)[3], 0);
    EXPECT_EQ(vertex(q, 3)[4], h);
    set_arg(ctx(), 0, 0x2001);
    func_8008595C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0x80350000u);

    // A rebuild that keeps everything but the flags.
    set_arg(ctx(), 0, q);
    set_arg(ctx(), 1, 0);
    set_arg(ctx(), 2, 0);
    // Image -2 keeps the current image, as distinct from -1 for none. The zeros before it and on
    // the stack likewise leave the old values, so the count is still 4 afterwards.
    set_arg(ctx(), 3, static_cast<uint32_t>(-2));
    plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, 0);
    plant_word(static_cast<uint32_t>(ctx()->r29) + 0x14, 0x10002);
    func_80085B78(rdram(), ctx());
    // Only the low bits of 0x10002 are stored, which leaves 2.
    EXPECT_EQ(get(rdram(), q, billboard::flags), 2);
    EXPECT_EQ(get(rdram(), q, billboard::image), 0x2001);
    EXPECT_EQ(get(rdram(), q, billboard::vertex_count), 4);
    set_arg(ctx(), 0, q);
    func_80085B64(rdram(), ctx());
    EXPECT_EQ(get(rdram(), q, billboard::flags), 0x8002);
    // Hiding sets bit 0x8000 and showing clears it, with the other flags kept. Argument 0 is not
    // set again here, so this call relies on the previous one leaving it in place.
    func_80085B50(rdram(), ctx());
    EXPECT_EQ(get(rdram(), q, billboard::flags), 2);
}

TEST_F(BillboardsTest, PatchingReplacesTheChosenTextureLoads) {
    constexpr uint32_t old_image = 0x80360000, new_image = 0x80361000, other = 0x80362000;
    // Mesh 0x1003 is table 1, entry 3: table pointers are 8 bytes apart and entries 52 bytes long.
    write_u32(rdram(), 0x80139400 + 8 * 1, levels);
    plant_word(levels + 52 * 3, 2);                  // two levels
    plant_word(levels + 52 * 3 + 0x0C + 12, list);   // level 1's list
    // With this base, segment address 0x05000100 resolves to 0x80360000, which is old_image. The
    // patch must therefore resolve segments before comparing.
    write_u32(rdram(), kernel::segment_table + 4 * 5, 0x80360000 - 0x100);
    // Each patch overwrites the list, so it is planted anew every time. The last load sits behind
    // the 0xB8 end command and must never change.
    auto plant_list = [&] {
        const uint32_t words[] = {0xFD100000, old_image & 0x1FFFFFFF, 0xE7000000, 0, 0xFD100000, other & 0x1FFFFFFF,
                                  0xFD100000, 0x05000100,  // the old image through segment 5
                                  0xFD100000, old_image & 0x1FFFFFFF, 0xB8000000, 0, 0xFD100000, old_image & 0x1FFFFFFF};
        for (uint32_t i = 0; i < 14; ++i) plant_word(list + 4 * i, words[i]);
    };
    auto patch = [&](uint32_t old_address, int32_t level, int16_t skip) {
        plant_list();
        set_arg(ctx(), 0, 0x1003);
        set_arg(ctx(), 1, new_image);
        set_arg(ctx(), 2, old_address);
        set_arg(ctx(), 3, static_cast<uint32_t>(level));
        // The skip count is zero-extended, so -1 arrives as 0x0000FFFF and the callee has to read
        // the low half as signed.
        plant_word(static_cast<uint32_t>(ctx()->r29) + 0x10, static_cast<uint16_t>(skip));
        func_800859A0(rdram(), ctx());
        std::vector<bool> replaced;
        // Commands 0, 2, 3, 4 and 6 are the texture loads; 1 and 5 are other commands.
        for (uint32_t c : {0u, 2u, 3u, 4u, 6u}) replaced.push_back(read_u32(rdram(), list + 8 * c + 4) == (new_image & 0x1FFFFFFF));
        return replaced;
    };
    // A skip of -1 replaces the first match alone. A skip of n passes over n matches and replaces
    // all later ones up to the end command, so 0 replaces every match.
    EXPECT_EQ(patch(old_image, 1, -1), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(patch(old_image, 1, 1), (std::vector<bool>{false, false, true, true, false}));
    EXPECT_EQ(patch(old_image, 1, 0), (std::vector<bool>{true, false, true, true, false}));
    // An old address of 0 matches any load, so the skip of 2 also counts the load of the other
    // image.
    EXPECT_EQ(patch(0, 1, 2), (std::vector<bool>{false, false, true, true, false}));
    // Level 2 does not exist in a mesh of two levels, so nothing is patched.
    EXPECT_EQ(patch(old_image, 2, 0), (std::vector<bool>{false, false, false, false, false}));
}

} // namespace
} // namespace brelk::test::billboards_test
