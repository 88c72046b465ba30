// Picture slots: set-up copies, software text with colour mixing and background, pastes with
// transparency and palettes, fills, restores and binding, all clipped to the slot.
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Checks in-memory picture editing by planting image records in emulated memory, calling the game
// functions with arguments in registers and on the stack, and reading the pixels back. The fixture
// registers an 8 x 8 picture with two slots through func_80007E6C, and the fill, paste, restore
// and binding calls then work on those slots, so the set-up has to come first. The slots share one
// buffer, which lets a test notice a write that strays into the neighbouring slot. Text drawing is
// separate and writes to a 16 x 8 target of its own.
zirera_func_t func_800040A0, func_80007DF8, func_80007E6C, func_80008168, func_80008490, func_80008590;
}

namespace brelk::test::pictures_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

constexpr uint32_t source = 0x80380000, buffer = 0x80390000, entry = 0x803A0000, paste_entry = 0x803A0100,
                   paste_pixels = 0x803A1000, palette_entry = 0x803A0200, palette = 0x803A2000,
                   glyphs = 0x803B0000, texture = 0x803B1000, text = 0x803B2000, target = 0x803C0000,
                   background = 0x803C1000;
constexpr int32_t W = 8, H = 8;

class PicturesTest : public GameTest {
protected:
    PicturesTest() {
        load_game_code();
        // Width, height and pixel address have to be in the record before set_up() runs at the end
        // of the constructor, because the slots are copied from it.
        plant_halfword(entry + 0x10, W);
        plant_halfword(entry + 0x12, H);
        plant_word(entry + 0x18, source);
        // Pixels are numbered from 0x1000, so a shifted or transposed copy shows up: row 3, column
        // 5 must read 0x101D.
        for (uint32_t i = 0; i < W * H; ++i) plant_halfword(source + 2 * i, static_cast<uint16_t>(0x1000 + i));
        // The name is compared as a plain number: 1 is the picture, 2 the image to paste, and
        // other names give 0, which stands for "not registered".
        fakes_.fake(kernel::find_image, [](uint8_t* rdram, zirera_context* ctx) {
            uint32_t name = arg_u32(ctx, 0);
            set_result(ctx, name == 1 ? entry : name == 2 ? paste_entry : 0u);
        });
        fakes_.fake_returning(kernel::find_palette, palette_entry);
        fakes_.fake_returning(kernel::allocate_asset_memory, buffer);
        set_up(1, 2);
    }
    void set_up(uint32_t name, int32_t count) {
        set_arg(ctx(), 0, name);
        set_arg(ctx(), 1, static_cast<uint32_t>(count));
        func_80007E6C(rdram(), ctx());
    }
    // Slots lie back to back, row by row, two bytes a pixel. Slot 1, row 3, column 5 is pixel 64 +
    // 24 + 5 = 93, so it is read at byte 186 of the buffer.
    uint16_t slot_pixel(int32_t n, int32_t row, int32_t column) const {
        return read_u16(rdram(), buffer + 2 * static_cast<uint32_t>(n * W * H + row * W + column));
    }
    uint16_t source_pixel(int32_t row, int32_t column) const {
        return static_cast<uint16_t>(0x1000 + row * W + column);
    }
    // Follows the MIPS calling convention: the first four arguments go in registers, the rest on
    // the stack at r29 + 4 * i. The fifth therefore sits at r29 + 0x10, after the space kept for
    // the register arguments.
    void args(std::vector<uint32_t> v) {
        for (uint32_t i = 0; i < v.size(); ++i) {
            if (i < 4) set_arg(ctx(), i, v[i]);
            else plant_word(static_cast<uint32_t>(ctx()->r29) + 4 * i, v[i]);
        }
    }
};

TEST_F(PicturesTest, SlotsStartAsCopiesAndAreRestored) {
    auto allocations = fakes_.calls_to(kernel::allocate_asset_memory);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].a0, 2u * W * H * 2);
    EXPECT_EQ(slot_pixel(1, 3, 5), source_pixel(3, 5));
    // Slot 1, x 0, y 0, two wide, one high. y counts up from the bottom edge, so the fill lands in
    // row 7.
    args({1, 0, 0, 2, 1, 0xABCD});
    func_80008490(rdram(), ctx());
    EXPECT_EQ(slot_pixel(1, 7, 0), 0xABCD);
    EXPECT_EQ(slot_pixel(1, 7, 1), 0xABCD);
    EXPECT_EQ(slot_pixel(1, 7, 2), source_pixel(7, 2));
    EXPECT_EQ(slot_pixel(1, 6, 0), source_pixel(6, 0));
    // Outside the slot nothing is written, whichever side.
    auto before = snapshot();
    args({1, static_cast<uint32_t>(-3), static_cast<uint32_t>(-2), 0, 0, 0x1111});
    func_80008490(rdram(), ctx());
    args({1, 6, 6, 20, 20, 0x2222});
    func_80008490(rdram(), ctx());
    auto written = written_since(before);
    // Slot 1 covers bytes 128 to 255 of the buffer. A lower address would mean that a negative
    // start reached back into slot 0, a higher one that the 20 x 20 fill ran on past the end.
    for (const auto& r : written) {
        if (r.address >= static_cast<uint32_t>(ctx()->r29)) continue;  // the planted stack arguments
        EXPECT_GE(r.address, buffer + 2 * W * H);
        EXPECT_LT(r.address, buffer + 4 * W * H);
    }
    set_arg(ctx(), 0, 1);
    func_80008590(rdram(), ctx());
    EXPECT_EQ(slot_pixel(1, 7, 0), source_pixel(7, 0));
    // A picture that is not registered changes nothing.
    before = snapshot();
    set_up(9, 2);
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(PicturesTest, PastesShowTheSourceThroughTransparentPixels) {
    plant_halfword(paste_entry + 0x10, 4);
    plant_halfword(paste_entry + 0x12, 2);
    plant_halfword(paste_entry + 0x16, 0);
    plant_word(paste_entry + 0x18, paste_pixels);
    // The lowest bit of a 16-bit colour is its opacity. The values 0xF001 + 2 * i keep it set,
    // while 0x0002 at pixel 5 has it clear.
    for (uint32_t i = 0; i < 8; ++i) plant_halfword(paste_pixels + 2 * i, i == 5 ? 0x0002 : static_cast<uint16_t>(0xF001 + 2 * i));
    // At x 1 the 4 x 2 image covers columns 1 to 4 of the two bottom rows. Pixel 5 is its row 1,
    // column 1, and so falls on slot row 7, column 2.
    args({2, 1, 0, 0});
    func_80008168(rdram(), ctx());
    EXPECT_EQ(slot_pixel(0, 6, 1), 0xF001);
    EXPECT_EQ(slot_pixel(0, 6, 4), 0xF007);
    EXPECT_EQ(slot_pixel(0, 7, 2), source_pixel(7, 2));  // image pixel 5 is transparent
    EXPECT_EQ(slot_pixel(0, 7, 4), 0xF00F);
    EXPECT_EQ(slot_pixel(0, 6, 5), source_pixel(6, 5));
    EXPECT_EQ(slot_pixel(0, 5, 1), source_pixel(5, 1));

    // An indexed image takes its colours from the palette of the same name; at x = 6 it is cut.
    plant_halfword(paste_entry + 0x16, 2);
    plant_word(palette_entry + 0x14, palette);
    plant_halfword(palette + 2 * 3, 0x07C1);
    for (uint32_t i = 0; i < 8; ++i) plant_byte(paste_pixels + i, 3);
    // Only columns 6 and 7 are inside the slot. Without the cut the other two pixels of a row
    // would wrap into the start of the next one.
    args({2, 6, 0, 0});
    func_80008168(rdram(), ctx());
    EXPECT_EQ(slot_pixel(0, 6, 7), 0x07C1);
    EXPECT_EQ(slot_pixel(0, 7, 6), 0x07C1);
}

TEST_F(PicturesTest, SoftwareTextMixesTheEntrysColoursByIntensity) {
    uint32_t font = font_table.at(0);
    set(rdram(), text_font_index, 0);
    set(rdram(), font, font::glyphs, glyphs);
    set(rdram(), font, font::texture, texture);
    set(rdram(), font, font::width, int16_t{8});
    set(rdram(), font, font::line_height, int16_t{3});
    set(rdram(), font, font::glyph_spacing, int16_t{0});
    // Glyph records are 8 bytes each and start at the space, so 'A' (65) is record 33. The corners
    // are inclusive: s from 0 to 3 is four texels wide.
    auto glyph_at = [&](char ch, int16_t s0, int16_t t0, int16_t s1, int16_t t1) {
        uint32_t g = glyphs + (static_cast<uint32_t>(ch) - 32) * 8;
        set(rdram(), g, glyph::s0, s0), set(rdram(), g, glyph::t0, t0);
        set(rdram(), g, glyph::s1, s1), set(rdram(), g, glyph::t1, t1);
    };
    glyph_at(' ', 0, 0, 1, 1);
    glyph_at('A', 0, 0, 3, 1);  // 4 x 2 texels: row 0 intensities 15, 7, 1, 0; row 1 all 15
    // Two 4-bit texels share a byte, the left one in the high half: 0xF7 is 15 then 7. With a font
    // width of 8 a row takes four bytes, so row 1 starts at the fifth.
    plant(texture, {0xF7, 0x10, 0, 0, 0xFF, 0xFF, 0, 0});
    plant(text_colour_entry(12), {255, 0, 0, 255, 0, 0, 255, 255});
    for (uint32_t i = 0; i < 16 * 8; ++i) plant_halfword(background + 2 * i, 0x0BB0);
    for (uint32_t i = 0; i < 16 * 8; ++i) plant_halfword(target + 2 * i, 0x0EE0);
    plant_string(text, "A A");
    auto px = [&](int32_t row, int32_t column) { return read_u16(rdram(), target + 2 * static_cast<uint32_t>(row * 16 + column)); };
    args({background, target, 16, 8, 0, 0, 12, text});
    func_800040A0(rdram(), ctx());
    EXPECT_EQ(get(rdram(), text_colour_ptr), text_colour_entry(12));
    // Red and blue trade places as the intensity falls: 15 gives red 31, 7 gives red 14 and blue
    // 17, 1 gives red 2 and blue 29, and 0 shows the background. Texel row 0 is expected in row 7,
    // the lowest, so glyph rows are laid upwards.
    EXPECT_EQ((std::vector<uint16_t>{px(7, 0), px(7, 1), px(7, 2), px(7, 3)}),
              (std::vector<uint16_t>{0xF801, 0x7023, 0x103B, 0x0BB0}));
    EXPECT_EQ(px(6, 0), 0xF801);
    // The space cell (2 wide, line height 3) is restored from the background, then the next A.
    EXPECT_EQ(px(5, 4), 0x0BB0);
    EXPECT_EQ(px(5, 5), 0x0BB0);
    EXPECT_EQ(px(7, 6), 0xF801);
    EXPECT_EQ(px(4, 4), 0x0EE0);

    // Without a background intensity 0 leaves the pixel; a glyph past the right edge is cut, and
    // text below the image writes nothing.
    for (uint32_t i = 0; i < 16 * 8; ++i) plant_halfword(target + 2 * i, 0x0EE0);
    plant_string(text, "A");
    auto before = snapshot();
    // y 7 puts texel row 0 in the top row of the target; texel row 1 would fall above it. At x 14
    // only two of the four columns fit.
    args({0, target, 16, 8, 14, 7, 12, text});
    func_800040A0(rdram(), ctx());
    EXPECT_EQ(px(0, 14), 0xF801);
    EXPECT_EQ(px(0, 15), 0x7023);
    args({background, target, 16, 8, 0, 9, 12, text});
    func_800040A0(rdram(), ctx());
    for (const auto& r : written_since(before)) {
        // The snapshot precedes both draws, so this covers them together. Writes far from the
        // target, such as planted arguments, are left out by the window around it.
        if (r.address >= target - 0x100 && r.address < target + 0x200) {
            EXPECT_TRUE(r.address >= target && r.address + r.size <= target + 16 * 8 * 2) << std::hex << r.address;
        }
    }
}

TEST_F(PicturesTest, BindingPointsTheModelsTexturesAtTheSlot) {
    fakes_.fake_returning(kernel::find_object, 0x2005);
    fakes_.fake(replace_part_image);
    set_arg(ctx(), 0, 0x80300000);
    set_arg(ctx(), 1, 1);
    func_80007DF8(rdram(), ctx());
    auto calls = fakes_.calls_to(replace_part_image);
    ASSERT_EQ(calls.size(), 1u);
    // Slot 1 starts 128 bytes into the buffer. Its address is passed together with that of the
    // original pixels.
    EXPECT_EQ((std::vector<uint32_t>{calls[0].a0, calls[0].a1, calls[0].a2, calls[0].a3, calls[0].arg(4)}),
              (std::vector<uint32_t>{0x2005, buffer + W * H * 2, source, 0, 0}));
}

} // namespace
} // namespace brelk::test::pictures_test
