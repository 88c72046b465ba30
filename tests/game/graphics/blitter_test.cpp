// The 2D blitter: texture loads (block and tile, cached), colour sources, textured rectangles with
// clipping, offsets, mirroring and double resolution, and filled rectangles.
#include <utility>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// func_800078A0 sets up the blitter and func_80004D60 selects a blend mode. func_80006000 loads a
// texture, func_8000539C a palette or colour pair, func_80005794 draws a textured rectangle and
// func_800055D0 a filled one.
zirera_func_t func_800055D0, func_80005794, func_80006000, func_8000539C, func_800078A0, func_80004D60;
}

namespace brelk::test::blitter_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

constexpr uint32_t image = 0x80300000, colours = 0x80301000;
// These three commands set the cycle type, the render mode and the combiner. The filled rectangle
// test expects the same three when blend 2 is restored.
const Commands blend2_from_scratch = {{0xBA001402, 0}, {0xB900031D, 0x0F0A7008}, {0xFC30FE61, 0x55FEF379}};
constexpr Command lut_off{0xBA000E02, 0};

// The fields stand in argument order, and the lower-right corner is inclusive. Tile 0 selects a
// block load, which takes whole rows whatever lrs says, and tile 1 selects a tile load.
struct Load {
    uint32_t format, size, width, height, uls, ult, lrs, lrt, palette, tile;
};

class BlitterTest : public GameTest {
protected:
    BlitterTest() {
        load_game_code();
        func_800078A0(rdram(), ctx());
        // Taking the mark after the setup call keeps the setup's own commands out of the first
        // comparison.
        mark_ = get(rdram(), overlay_dl_cursor);
    }
    // Returns the commands written since the last call and moves the mark, so each call drains the
    // list. A caller that ignores the result discards those commands.
    Commands emitted() {
        Commands out;
        uint32_t end = get(rdram(), overlay_dl_cursor);
        for (uint32_t a = mark_; a < end; a += 8) out.emplace_back(read_u32(rdram(), a), read_u32(rdram(), a + 4));
        mark_ = end;
        return out;
    }
    // The first four arguments go in registers and the rest on the stack from sp + 0x10, so
    // argument 4 lands at sp + 16.
    void args(std::vector<uint32_t> v) {
        uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        for (uint32_t i = 0; i < v.size(); ++i) {
            if (i < 4) set_arg(ctx(), i, v[i]);
            else plant_word(sp + 4 * i, v[i]);
        }
    }
    void load(uint32_t address, const Load& l) {
        args({address, l.format, l.size, l.width, l.height, l.uls, l.ult, l.lrs, l.lrt, l.palette, l.tile});
        func_80006000(rdram(), ctx());
    }
    void rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, int32_t t) {
        args({uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1), uint32_t(s), uint32_t(t)});
        func_80005794(rdram(), ctx());
    }
    void flags(int32_t f) { set(rdram(), overlay_render_flags, f); }
    // Changes only the recorded mode and emits no commands. A later load or rectangle compares
    // against this record to decide whether blend commands are needed.
    void blend(int32_t m) { set(rdram(), overlay_blend_mode, m); }
    uint32_t mark_ = 0;
};

Commands concat(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(BlitterTest, BlockLoadsMatchTheFontExampleAndCacheTheBand) {
    load(image, {4, 0, 128, 64, 0, 0, 0, 63, 0, 0});
    // 128 by 64 texels of 4 bits are 4096 bytes, or 2048 halfwords, hence the last index 0x7FF. A
    // row is 8 words of 64 bits, and the row step is 2048 / 8 = 0x100.
    const Commands font = {{0xFD900000, image}, {0xF5900000, 0x07000000}, {0xE6000000, 0}, {0xF3000000, 0x077FF100},
                           {0xE7000000, 0},     {0xF5801000, 0},          {0xF2000000, 0x001FC0FC}};
    EXPECT_EQ(emitted(), concat(concat(blend2_from_scratch, {lut_off}), font));
    load(image, {4, 0, 128, 64, 0, 0, 0, 63, 0, 0});
    EXPECT_EQ(emitted(), Commands{});

    // Rows are 64 bytes, so row 10 starts at image + 640. Eleven rows of 32 halfwords make 352,
    // hence the last index 0x15F.
    load(image, {4, 0, 128, 64, 0, 10, 0, 20, 0, 0});
    EXPECT_EQ(emitted(), (Commands{{0xFD900000, image + 640}, {0xF5900000, 0x07000000}, {0xE6000000, 0},
                                   {0xF3000000, 0x0715F100}, {0xE7000000, 0}, {0xF5801000, 0},
                                   {0xF2000028, 0x001FC050}}));
    // The cache remembers the address of the band's first row, not that of the image, so another
    // band of the same image is loaded afresh.
    EXPECT_EQ(get(rdram(), overlay_loaded_image), image + 640);
}

TEST_F(BlitterTest, BlockLoadCountsAndStridesByTexelSize) {
    struct Case {
        const char* name;
        Load load;
        uint32_t advanced;  // image address after the band's first row
        Commands tail;      // from the load block on
    };
    // The row step is 2048 divided by the 64-bit words per row, rounded up: CI8 at 24 wide has 3
    // words, giving 683 or 0x2AB. A row shorter than one word counts as one, so I4 at 8 wide gets
    // 0x800. RGBA32 tiles state half the row length, 4 words for 64 bytes. Palette 19 wraps to
    // slot 3.
    const Case cases[] = {
        {"RGBA16 64 x 64 is cut at 2048 texels", {0, 2, 64, 64, 0, 0, 0, 63, 0, 0}, image,
         {{0xF3000000, 0x077FF080}, {0xE7000000, 0}, {0xF5102000, 0}, {0xF2000000, 0x000FC0FC}}},
        {"RGBA32 rows 2..3 of 16 wide", {0, 3, 16, 8, 0, 2, 0, 3, 0, 0}, image + 2 * 16 * 4,
         {{0xF3000000, 0x0701F100}, {0xE7000000, 0}, {0xF5180800, 0}, {0xF2000008, 0x0003C00C}}},
        {"CI8 rows 1..1 with palette 19", {2, 1, 24, 4, 0, 1, 0, 1, 19, 0}, image + 24,
         {{0xF3000000, 0x0700B2AB}, {0xE7000000, 0}, {0xF5480600, 0x00300000}, {0xF2000004, 0x0005C004}}},
        {"I4 under 16 wide moves a word per row", {4, 0, 8, 8, 0, 3, 0, 4, 0, 0}, image + 12,
         {{0xF3000000, 0x07003800}, {0xE7000000, 0}, {0xF5800200, 0}, {0xF200000C, 0x0001C010}}},
    };
    // The recorded image is cleared before each case, so that no load can be taken for one already
    // in texture memory.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), overlay_loaded_image, 0u);
        load(image, c.load);
        Commands got = emitted();
        ASSERT_GE(got.size(), 4u);
        Commands tail(got.end() - 4, got.end());
        EXPECT_EQ(tail, c.tail);
        // A load is seven commands and the first of them carries the image address. Counting from
        // the end skips the blend and LUT commands in front, whose number differs between cases.
        EXPECT_EQ(got[got.size() - 7].second, c.advanced);
    }
}

TEST_F(BlitterTest, TileLoadsKeyOnTheLowerRightCornerOnly) {
    flags(1);
    blend(2);
    set(rdram(), overlay_tlut_state, 0);
    // 4-bit texels are loaded as bytes, so x is halved in the load command: 8 and 23 become 0x010
    // and 0x02E in quarter units. The tile size keeps full texels, 0x020 and 0x05C. The 16 texels
    // from 8 to 23 fill one 64-bit word per row.
    load(image, {4, 0, 64, 32, 8, 4, 23, 11, 0, 1});
    EXPECT_EQ(emitted(), (Commands{{0xFD88001F, image}, {0xF5880200, 0x07000000}, {0xE6000000, 0},
                                   {0xF4010010, 0x0702E02C}, {0xE7000000, 0}, {0xF5800200, 0},
                                   {0xF2020010, 0x0005C02C}}));
    // The cache key packs lrs into the upper half and lrt into the lower. The upper-left corner
    // has no part in it, which is why the next load emits nothing.
    EXPECT_EQ(get(rdram(), overlay_loaded_key_low), (23u << 16) + 11);
    // Another uls and ult with the same lower-right corner count as loaded.
    load(image, {4, 0, 64, 32, 0, 0, 23, 11, 0, 1});
    EXPECT_EQ(emitted(), Commands{});
    // A cached load under another blend still changes the blend.
    flags(0);
    load(image, {4, 0, 64, 32, 0, 0, 23, 11, 0, 1});
    // Only the render mode and the combiner are sent; the texture itself stays in place.
    EXPECT_EQ(emitted(), (Commands{{0xB900031D, 0x0F0A4000}, {0xFC30FE61, 0x55FEF379}}));

    // RGBA16 rectangle; a colour image after flags 1 alone is a copy-mode blit.
    flags(1);
    load(image, {0, 2, 40, 40, 2, 3, 9, 5, 0, 1});
    // Corners are in quarter texels: 2, 3, 9 and 5 become 0x008, 0x00C, 0x024 and 0x014. Eight
    // RGBA16 texels per row are 16 bytes, so the line field holds two words, 0x400.
    EXPECT_EQ(emitted(), (Commands{{0xBA001402, 0x00200000}, {0xB900031D, 0x0F0A4000}, {0xFCFFFFFF, 0xFFFCF279},
                                   {0xFD100027, image}, {0xF5100400, 0x07000000}, {0xE6000000, 0},
                                   {0xF400800C, 0x07024014}, {0xE7000000, 0}, {0xF5100400, 0},
                                   {0xF200800C, 0x00024014}}));
    // A CI image switches the texture LUT on once.
    load(image + 0x100, {2, 1, 16, 16, 0, 0, 15, 15, 3, 1});
    Commands got = emitted();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (Command{0xBA000E02, 0x8000}));
    EXPECT_EQ(got.back(), (Command{0xF2000000, 0x0003C03C}));
    // The new address forces a real load, so its first command can show that the LUT mode is not
    // sent a second time.
    load(image + 0x200, {2, 1, 16, 16, 0, 0, 15, 15, 3, 1});
    EXPECT_NE(emitted()[0], (Command{0xBA000E02, 0x8000}));
}

// Kind 2 loads a palette, where variant 1 has 256 colours and variant 0 has 16; kind 4 sets the
// primitive and environment colours from eight bytes. Palette slots are 16 entries apart from
// 0x100, and slot 19 wraps to 3, giving 0x130.
TEST_F(BlitterTest, ColourSourcesLoadPalettesAndColourPairsOnce) {
    plant(colours, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        const char* name;
        int32_t kind, variant;
        uint32_t palette;
        Commands want;
    };
    const Case cases[] = {
        {"256 colours", 2, 1, 0,
         {{0xFD100000, colours}, {0xE8000000, 0}, {0xF5000100, 0x07000000}, {0xE6000000, 0}, {0xF0000000, 0x073FC000},
          {0xE7000000, 0}}},
        {"16 colours in slot 3 of 19", 2, 0, 19,
         {{0xFD100000, colours}, {0xE8000000, 0}, {0xF5000130, 0x07000000}, {0xE6000000, 0}, {0xF0000000, 0x0703C000},
          {0xE7000000, 0}}},
        {"colour pair", 4, 0, 0, {{0xFA000000, 0x01020304}, {0xFB000000, 0x05060708}}},
        {"unknown variant", 2, 5, 0, {}},
        {"unknown kind", -1, -1, 0, {}},
    };
    // The recorded source is cleared each time because the cases share one address, which would
    // otherwise count as already loaded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), overlay_colour_source, 0u);
        args({colours, uint32_t(c.kind), uint32_t(c.variant), c.palette});
        func_8000539C(rdram(), ctx());
        EXPECT_EQ(emitted(), c.want);
        // The address is recorded even when the kind or variant is unknown and nothing is emitted.
        // For the known kinds it is what silences the repeated call below.
        EXPECT_EQ(get(rdram(), overlay_colour_source), colours);
        func_8000539C(rdram(), ctx());
        EXPECT_EQ(emitted(), Commands{});
    }
}

// What a texture rectangle means: the pixels it covers and the texel at each corner.
struct RectangleMeaning {
    bool flipped;
    int32_t x0, y0, x1, y1;  // covered pixels, inclusive, in screen (double-resolution) units
    int32_t s, t;            // texel at the first pixel, whole texels
    int32_t ds, dt;          // step per pixel in 1/1024 texel
};
// Turns a three-command rectangle back into pixels and texels, as a check on the expected words
// that does not depend on their packing. In one-cycle mode a right edge of 0x070 is 112 / 4 = 28,
// so the last pixel is 27; copy mode stores 27 directly as 0x06C.
RectangleMeaning decode(const Commands& c, bool copy) {
    RectangleMeaning m{};
    m.flipped = (c[0].first >> 24) == 0xE5;
    int32_t lrx = (c[0].first >> 12) & 0xFFF, lry = c[0].first & 0xFFF;
    m.x0 = ((c[0].second >> 12) & 0xFFF) >> 2, m.y0 = (c[0].second & 0xFFF) >> 2;
    // One-cycle corners are exclusive, copy-mode corners inclusive.
    m.x1 = (lrx >> 2) - (copy ? 0 : 1), m.y1 = (lry >> 2) - (copy ? 0 : 1);
    // The 16-bit casts keep the sign, so the step 0xFC00 of a mirrored rectangle reads as -0x400,
    // one texel backwards per pixel.
    m.s = static_cast<int16_t>(c[1].second >> 16) >> 5, m.t = static_cast<int16_t>(c[1].second & 0xFFFF) >> 5;
    m.ds = static_cast<int16_t>(c[2].second >> 16), m.dt = static_cast<int16_t>(c[2].second & 0xFFFF);
    return m;
}

// Clipping moves the texel along with the edge: x 5 cut to 12 turns s 5 into 12. Mirroring counts
// from the far edge before clipping, so at x 12 with right edge 320, s is 5 + 308 = 313. Flag 4
// mirrors across and 8 down, while 2 flips and overrides the mirroring of 4.
TEST_F(BlitterTest, RectanglesClipOffsetAndMirror) {
    struct Case {
        const char* name;
        // The clip edges are inclusive: with 307 as the right edge, pixel 307 is still drawn.
        int32_t flags, mode, clip[4];  // clip left, top, right, bottom
        // The offset is added after clipping and before doubling. Left edge 10 is clipped to 12,
        // moved by 3 to 15 and doubled to 30, while s has advanced by the 2 clipped pixels. Double
        // resolution also halves the texel step to 0x200.
        int16_t offset_x, offset_y;
        int32_t x0, y0, x1, y1, s, t;
        Commands want;
        // Left empty for the rectangles that are rejected, which emit nothing and so have nothing
        // to decode.
        RectangleMeaning meaning;
    };
    const Case cases[] = {
        {"one cycle", 1, 2, {0, 0, 319, 239}, 0, 0, 20, 30, 27, 41, 5, 6,
         {{0xE40700A8, 0x00050078}, {0xB3000000, 0x00A000C0}, {0xB2000000, 0x04000400}},
         {false, 20, 30, 27, 41, 5, 6, 0x400, 0x400}},
        {"copy", 1, 0, {0, 0, 319, 239}, 0, 0, 20, 30, 27, 41, 5, 6,
         {{0xE406C0A4, 0x00050078}, {0xB3000000, 0x00A000C0}, {0xB2000000, 0x10000400}},
         {false, 20, 30, 27, 41, 5, 6, 0x1000, 0x400}},
        {"mirrored", 5, 2, {0, 0, 319, 239}, 0, 0, 20, 30, 27, 41, 5, 6,
         {{0xE40700A8, 0x00050078}, {0xB3000000, 0x018000C0}, {0xB2000000, 0xFC000400}},
         {false, 20, 30, 27, 41, 12, 6, -0x400, 0x400}},
        {"clipped to the safe area", 1, 2, {12, 10, 307, 229}, 0, 0, 5, 3, 320, 240, 5, 6,
         {{0xE44D0398, 0x00030028}, {0xB3000000, 0x018001A0}, {0xB2000000, 0x04000400}},
         {false, 12, 10, 307, 229, 12, 13, 0x400, 0x400}},
        {"clipped and mirrored both ways", 0xD, 2, {12, 10, 307, 229}, 0, 0, 5, 3, 320, 240, 5, 6,
         {{0xE44D0398, 0x00030028}, {0xB3000000, 0x27201D80}, {0xB2000000, 0xFC00FC00}},
         {false, 12, 10, 307, 229, 313, 236, -0x400, -0x400}},
        {"offset after clipping, double resolution", 0x8001, 2, {12, 10, 307, 229}, 3, -2, 10, 20, 13, 21, 0, 0,
         {{0xE408409C, 0x00078090}, {0xB3000000, 0x00400000}, {0xB2000000, 0x02000200}},
         {false, 30, 36, 32, 38, 2, 0, 0x200, 0x200}},
        {"flipped is not mirrored", 0x7, 2, {0, 0, 319, 239}, 0, 0, 20, 30, 27, 41, 5, 6,
         {{0xE50700A8, 0x00050078}, {0xB3000000, 0x00A000C0}, {0xB2000000, 0x04000400}},
         {true, 20, 30, 27, 41, 5, 6, 0x400, 0x400}},
        {"right of the clip box", 1, 2, {12, 10, 307, 229}, 0, 0, 310, 20, 330, 30, 0, 0, {}, {}},
        {"inverted", 1, 2, {0, 0, 319, 239}, 0, 0, 50, 20, 49, 30, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All of the state a rectangle depends on is set for every case, so no case inherits
        // clipping or offsets from the one before.
        flags(c.flags);
        blend(c.mode);
        set(rdram(), overlay_clip_box, clip_box::left, c.clip[0]);
        set(rdram(), overlay_clip_box, clip_box::top, c.clip[1]);
        set(rdram(), overlay_clip_box, clip_box::right, c.clip[2]);
        set(rdram(), overlay_clip_box, clip_box::bottom, c.clip[3]);
        set(rdram(), kernel::screen_offset_x, c.offset_x);
        set(rdram(), kernel::screen_offset_y, c.offset_y);
        rectangle(c.x0, c.y0, c.x1, c.y1, c.s, c.t);
        Commands got = emitted();
        EXPECT_EQ(got, c.want);
        if (got.size() != 3) continue;
        // Blend mode 0 draws in copy mode here. Its horizontal step is 0x1000, four texels,
        // because copy mode handles four pixels at a time.
        RectangleMeaning m = decode(got, c.mode == 0);
        EXPECT_EQ(m.flipped, c.meaning.flipped);
        EXPECT_EQ((std::vector<int32_t>{m.x0, m.y0, m.x1, m.y1, m.s, m.t, m.ds, m.dt}),
                  (std::vector<int32_t>{c.meaning.x0, c.meaning.y0, c.meaning.x1, c.meaning.y1, c.meaning.s,
                                        c.meaning.t, c.meaning.ds, c.meaning.dt}));
    }
}

TEST_F(BlitterTest, FilledRectanglesUseThePrimitiveColourAndRestoreTheBlend) {
    plant(colours, {0x10, 0x20, 0x30, 0x40});
    args({2});
    func_80004D60(rdram(), ctx());
    // Discards the commands from selecting blend 2, so that the comparison below starts with the
    // fill.
    emitted();
    set(rdram(), overlay_clip_box, clip_box::left, 12);
    set(rdram(), kernel::screen_offset_x, int16_t{1});
    // Only the left clip edge and the x offset are set here; the other edges keep what the
    // constructor left. x runs from 0, clipped to 12, plus 1 = 13 or 0x034, to 41 or 0x0A4. Both
    // corners are inclusive, so no extra pixel is added.
    args({0, 5, 40, 9, colours});
    func_800055D0(rdram(), ctx());
    EXPECT_EQ(emitted(), (Commands{{0xE7000000, 0}, {0xFA000000, 0x10203040}, {0xFCFFFFFF, 0xFFFDF6FB},
                                   {0xF60A4024, 0x00034014}, {0xE7000000, 0}, {0xBA001402, 0},
                                   {0xB900031D, 0x0F0A7008}, {0xFC30FE61, 0x55FEF379}}));
    // The fill takes over the colour source record, because it replaces the primitive colour that
    // an earlier colour pair may have set.
    EXPECT_EQ(get(rdram(), overlay_colour_source), colours);
    // The fill uses a combiner of its own, so the mode and flags must read as before and the last
    // three commands must bring the hardware back in line with them.
    EXPECT_EQ(get(rdram(), overlay_blend_mode), 2);
    EXPECT_EQ(get(rdram(), overlay_render_flags), render_flag::alpha_compare);
    // x 320 lies right of the clip box, so the fill returns before sending any sync, colour or
    // blend command.
    args({320, 5, 400, 9, colours});
    func_800055D0(rdram(), ctx());
    EXPECT_EQ(emitted(), Commands{});
}

} // namespace
} // namespace brelk::test::blitter_test
