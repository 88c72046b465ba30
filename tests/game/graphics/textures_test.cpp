// Scene texture loads: block loads by format and size, the look-up table mode, palettes loaded
// once, and narrow images.
#include <utility>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Runs the texture loader on hand-planted image and palette records and compares the display-list
// commands it appends, word for word. load() returns only the commands added since the previous
// load, using mark_ as the start. The table mode, the loaded palette address and the list cursor
// persist between loads, so later expectations in a test depend on earlier calls.
zirera_func_t func_800867D0;
}

namespace brelk::test::textures_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

constexpr uint32_t frame = 0x80380000, records = 0x80390000, palettes = 0x80391000, colours = 0x80392000;

class TexturesTest : public GameTest {
protected:
    TexturesTest() {
        load_game_code();
        set(rdram(), kernel::frame_dl_base, frame);
        set(rdram(), kernel::gfx_dl_cursor, frame + kernel::dl_start_offset);
        mark_ = frame + kernel::dl_start_offset;
        set(rdram(), tlut_mode, 1);
        set(rdram(), loaded_palette_address, 0u);
        // The bytes 16 and 31 fit a range of entries: the palette commands below use table address
        // 0x100 + 16 = 0x110 and a count field of 31 - 16 = 15, shifted to 0x3C000.
        plant_byte(palettes + 0x10, 16);
        plant_byte(palettes + 0x11, 31);
        plant_word(palettes + 0x14, colours);
    }
    uint32_t record(uint32_t k, uint16_t w, uint16_t h, uint16_t size, uint16_t format, int16_t palette) {
        uint32_t r = records + 32 * k;
        plant_halfword(r + 0x10, w);
        plant_halfword(r + 0x12, h);
        plant_halfword(r + 0x14, size);
        plant_halfword(r + 0x16, format);
        plant_word(r + 0x18, 0x80300000 + 0x1000 * k);
        plant_halfword(r + 0x1C, static_cast<uint16_t>(palette));
        return r;
    }
    Commands load(uint32_t r) {
        // The routine takes its inputs in r16, r8 and r13 instead of the usual argument registers,
        // so all three must be set before the call.
        ctx()->r16 = sign_extend(kernel::gfx_dl_cursor.address);
        ctx()->r8 = sign_extend(r);
        ctx()->r13 = sign_extend(palettes);
        func_800867D0(rdram(), ctx());
        Commands out;
        uint32_t end = get(rdram(), kernel::gfx_dl_cursor);
        for (uint32_t a = mark_; a < end; a += 8) out.emplace_back(read_u32(rdram(), a), read_u32(rdram(), a + 4));
        mark_ = end;
        return out;
    }
    uint32_t mark_;
};

const Commands palette_load = {{0xFD100000, colours}, {0xE8000000, 0}, {0xF5000110, 0x07000000}, {0xE6000000, 0},
                               {0xF0000000, 0x0703C000}, {0xE7000000, 0}};

TEST_F(TexturesTest, IndexedImagesShareTheirPaletteAcrossAColourImage) {
    uint32_t indexed = record(0, 16, 16, 1, 2, 0), colour = record(1, 64, 64, 2, 0, -1);
    // The 256 bytes move as 128 16-bit texels, so the load block holds 127 (0x7F). A row is two
    // 64-bit words, giving a step of 2048 / 2 = 0x400. No mode command leads because the fixture
    // starts with the table on.
    Commands want = {{0xFD500000, 0x80300000}, {0xF5500000, 0x07000000}, {0xE6000000, 0}, {0xF3000000, 0x0707F400},
                     {0xE7000000, 0},          {0xF5480400, 0},          {0xF2000000, 0x0003C03C}};
    want.insert(want.end(), palette_load.begin(), palette_load.end());
    EXPECT_EQ(load(indexed), want);
    Commands second = load(colour);
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second[0], (Command{0xBA000E02, 0}));
    // The 64 * 64 = 4096 texels exceed the field's limit, so the last index is held at 2047
    // (0x7FF). Rows of 16 words give a step of 2048 / 16 = 0x80.
    EXPECT_EQ(second[4], (Command{0xF3000000, 0x077FF080}));
    EXPECT_EQ(second[6], (Command{0xF5102000, 0}));
    Commands third = load(indexed);
    ASSERT_EQ(third.size(), 8u);  // the table on again, the load, and no palette
    EXPECT_EQ(third[0], (Command{0xBA000E02, 0x8000}));
}

TEST_F(TexturesTest, NarrowImagesMoveOneWordPerRow) {
    struct Case {
        uint16_t w, h, size, format;
        uint32_t load_block;
    };
    // The first three have rows shorter than 8 bytes, which count as one word and give the step
    // 0x800 instead of a division by zero. The last has 16-byte rows, two words, hence 0x400.
    for (const Case& c : {Case{4, 4, 1, 2, 0x07007800}, Case{8, 2, 0, 4, 0x07003800}, Case{1, 3, 2, 0, 0x07002800},
                          Case{32, 2, 0, 4, 0x0700F400}}) {
        SCOPED_TRACE(c.w);
        Commands got = load(record(2, c.w, c.h, c.size, c.format, -1));
        ASSERT_GE(got.size(), 4u);
        // Counting from the end works whether or not a table mode command comes first; palette -1
        // keeps palette commands from following.
        EXPECT_EQ(got[got.size() - 4], (Command{0xF3000000, c.load_block}));
    }
}

TEST_F(TexturesTest, AnUnknownFormatLoadsOnlyItsPalette) {
    EXPECT_EQ(load(record(3, 16, 16, 1, 3, 0)), palette_load);
    EXPECT_EQ(load(record(3, 16, 16, 1, 3, 0)), Commands{});
    ctx()->r16 = sign_extend(kernel::gfx_dl_cursor.address);
    ctx()->r8 = 0;
    func_800867D0(rdram(), ctx());
    EXPECT_EQ(get(rdram(), kernel::gfx_dl_cursor), mark_);
}

TEST_F(TexturesTest, TheMainListKeepsRoomForTheFramesEnd) {
    // The last three commands before the sub-lists are the frame's G_DL, G_RDPFULLSYNC and G_ENDDL.
    const uint32_t reserved = frame + kernel::dl_upper_offset - 24;
    set(rdram(), kernel::gfx_dl_cursor, reserved - 16);
    // Two commands fit before the reserved space, so the load's remaining commands must be dropped
    // and the marker word left intact.
    mark_ = reserved - 16;
    plant_word(reserved, 0xCAFEF00D);
    Commands got = load(record(4, 16, 16, 1, 2, -1));
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(read_u32(rdram(), reserved), 0xCAFEF00Du);
}

} // namespace
} // namespace brelk::test::textures_test
