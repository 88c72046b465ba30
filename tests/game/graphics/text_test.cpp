// Text drawing: glyph rectangles, pen movement and newlines, widths and centring, characters
// without glyphs, the custom colour, font selection and the bounded formatted variants.
#include <string>
#include <tuple>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"

extern "C" {
// Plants a small font in emulated memory, runs the game's text routines on it and compares the
// requested rectangles, the pen and the widths with values worked out by hand. Recording fakes
// stand in for the rectangle, image and colour loaders, so nothing is rasterised. draw() and
// measure() put their string at one fixed address and pass arguments through the CPU context. The
// pen, colour and font index live in emulated memory and carry over between calls, so the order of
// calls inside a test matters.
zirera_func_t func_8000454C, func_8000477C, func_800047A4, func_8000482C, func_80004888, func_800048C8,
    func_80004974, func_800049AC, func_800049EC;
}

namespace brelk::test::text_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

constexpr uint32_t glyphs = 0x80300000, texture = 0x80302000, text = 0x80303000;
constexpr int16_t line_height = 12, spacing = 1;

// Corners are inclusive, so 100 to 104 covers five pixels; s and t are the glyph's top-left texel
// in the font texture.
struct Rectangle {
    int32_t x0, y0, x1, y1, s, t;
    bool operator==(const Rectangle&) const = default;
};

class TextTest : public GameTest {
protected:
    TextTest() {
        load_game_code();
        fakes_.fake(texture_rectangle);
        fakes_.fake(load_image);
        fakes_.fake(load_colour_source);
        uint32_t font = font_table.at(2);
        set(rdram(), font, font::glyphs, glyphs);
        set(rdram(), font, font::texture, texture);
        set(rdram(), font, font::width, int16_t{128});
        set(rdram(), font, font::height, int16_t{64});
        set(rdram(), font, font::line_height, line_height);
        set(rdram(), font, font::glyph_spacing, spacing);
        set(rdram(), text_font_index, 2);
        glyph(' ', 0, 0, 2, 9);
        glyph('A', 10, 0, 14, 9);    // 5 texels wide
        glyph('B', 20, 10, 26, 19);  // 7 wide
        glyph('C', 30, 0, 40, 0);    // no glyph (t1 = 0)
        glyph('W', 0, 20, 100, 29);  // 101 wide: the string measures 101
        glyph('M', 0, 30, 320, 39);  // 321 wide
        set(rdram(), text_flags, 1);
        set(rdram(), text_colour_ptr, text_colour_entry(8));
    }
    void glyph(char ch, int16_t s0, int16_t t0, int16_t s1, int16_t t1) {
        // Records take 8 bytes and start at the space, so 'A' (65) lies at glyphs + 33 * 8. A
        // character below 32 would land before the table.
        uint32_t g = glyphs + (static_cast<uint32_t>(ch) - 32) * 8;
        set(rdram(), g, glyph::s0, s0);
        set(rdram(), g, glyph::t0, t0);
        set(rdram(), g, glyph::s1, s1);
        set(rdram(), g, glyph::t1, t1);
    }
    void draw(int32_t x, int32_t y, int32_t colour, const std::string& s) {
        plant_string(text, s);
        set_arg(ctx(), 0, static_cast<uint32_t>(x));
        set_arg(ctx(), 1, static_cast<uint32_t>(y));
        set_arg(ctx(), 2, static_cast<uint32_t>(colour));
        set_arg(ctx(), 3, text);
        func_8000482C(rdram(), ctx());
    }
    int32_t measure(zirera_func_t* f, const std::string& s) {
        plant_string(text, s);
        set_arg(ctx(), 0, text);
        f(rdram(), ctx());
        return result_s32(ctx());
    }
    std::vector<Rectangle> rectangles() {
        std::vector<Rectangle> out;
        for (const auto& c : fakes_.calls_to(texture_rectangle)) {
            out.push_back({int32_t(c.a0), int32_t(c.a1), int32_t(c.a2), int32_t(c.a3), int32_t(c.arg(4)),
                           int32_t(c.arg(5))});
        }
        // Emptying the record makes the next call return only newer rectangles, which the newline
        // test needs for its second string.
        fakes_.clear_calls();
        return out;
    }
    int32_t pen_x() const { return get(rdram(), text_pen_x); }
    int32_t pen_y() const { return get(rdram(), text_pen_y); }
};

TEST_F(TextTest, GlyphsAreDrawnAndThePenAdvancesByWidthAndSpacing) {
    // A takes 5 + 1 and B 7 + 1, which makes 14, and the gap after the last glyph is taken off
    // again. The pen keeps that gap and ends at 100 + 14 = 114.
    EXPECT_EQ(measure(func_800048C8, "AB"), 13);
    set(rdram(), overlay_clip_box, clip_box::left, 0);
    draw(100, 30, 0, "AB");
    EXPECT_EQ(rectangles(), (std::vector<Rectangle>{{100, 30, 104, 39, 10, 0}, {106, 30, 112, 39, 20, 10}}));
    EXPECT_EQ(pen_x(), 114);
    EXPECT_EQ(pen_y(), 30);
    // Text is always clipped to the safe area.
    EXPECT_EQ(get(rdram(), overlay_clip_box, clip_box::left), 12);
    EXPECT_EQ(get(rdram(), overlay_render_flags), 1);
}

TEST_F(TextTest, TheWholeFontIsLoadedAndTheCurrentColourSelected) {
    draw(50, 20, 9, "A");
    auto loads = fakes_.calls_to(load_image);
    ASSERT_EQ(loads.size(), 1u);
    std::vector<uint32_t> args;
    for (int n = 0; n < 11; ++n) args.push_back(loads[0].arg(n));
    EXPECT_EQ(args, (std::vector<uint32_t>{texture, 4, 0, 128, 64, 0, 0, 127, 63, 0, 0}));
    auto colours = fakes_.calls_to(load_colour_source);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].a0, text_colour_entry(9));
    EXPECT_EQ(colours[0].a1, 4u);
}

TEST_F(TextTest, NewlinesReturnToWhereTheCallBegan) {
    // The newline adds line_height to y, 20 + 12 = 32, and puts x back at 50 rather than at zero.
    draw(50, 20, 0, "A\nB");
    EXPECT_EQ(rectangles(), (std::vector<Rectangle>{{50, 20, 54, 29, 10, 0}, {50, 32, 56, 41, 20, 10}}));
    EXPECT_EQ(pen_x(), 58);
    // A second call continues at the end of the first; its newline returns to x = 58.
    plant_string(text, "A\nA");
    set_arg(ctx(), 0, text);
    func_8000454C(rdram(), ctx());
    EXPECT_EQ(rectangles(), (std::vector<Rectangle>{{58, 32, 62, 41, 10, 0}, {58, 44, 62, 53, 10, 0}}));
}

TEST_F(TextTest, CharactersWithoutGlyphsAdvanceLikeASpace) {
    const std::string odd = std::string(" C\x7F\x80\xFF\x01", 6);
    // Each of the six odd characters advances by the space's own 3 pixels with no spacing added,
    // while A adds 5 + 1. Less the last gap, that is 18 + 6 - 1 = 23.
    EXPECT_EQ(measure(func_800048C8, odd + "A"), 6 * 3 + 6 - spacing);
    // With alpha compare on, spaces draw nothing.
    draw(20, 50, 0, odd);
    EXPECT_TRUE(rectangles().empty());
    EXPECT_EQ(pen_x(), 20 + 6 * 3);
    // Without it each one draws the space glyph.
    set(rdram(), text_flags, 0);
    draw(20, 50, 0, "C\x80");
    EXPECT_EQ(rectangles(), (std::vector<Rectangle>{{20, 50, 22, 59, 0, 0}, {23, 50, 25, 59, 0, 0}}));
    // The trailing gap is subtracted even when nothing was measured, so a caller can get a
    // negative width.
    EXPECT_EQ(measure(func_800048C8, ""), -spacing);
}

TEST_F(TextTest, CentringTruncatesTowardZero) {
    // Half of 320 - 321 is -0.5, which becomes 0, where an arithmetic shift would give -1. For W
    // it is 219 / 2 = 109.
    EXPECT_EQ(measure(func_80004974, "M"), 0);  // 321 pixels
    EXPECT_EQ(measure(func_80004974, "W"), 109);  // 101 pixels
}

TEST_F(TextTest, CoordinatesBelowTheLimitKeepThePenAndColour) {
    set(rdram(), text_pen_x, 77);
    set(rdram(), text_colour_ptr, text_colour_entry(3));
    // The empty string lets the test see the stored position without any advance. An x of -10000
    // already means keep the pen, while -9999 below is stored.
    draw(-10000, 40, 0, "");
    EXPECT_EQ(pen_x(), 77);
    EXPECT_EQ(pen_y(), 40);
    EXPECT_EQ(get(rdram(), text_colour_ptr), text_colour_entry(3));
    set_arg(ctx(), 0, static_cast<uint32_t>(-9999));
    set_arg(ctx(), 1, static_cast<uint32_t>(-10001));
    func_8000477C(rdram(), ctx());
    EXPECT_EQ(pen_x(), -9999);
    EXPECT_EQ(pen_y(), 40);
    draw(5, 6, -2, "");
    EXPECT_EQ(get(rdram(), text_colour_ptr), text_colour_entry(3));
}

TEST_F(TextTest, FontSelectionIgnoresIndicesOfTenAndAbove) {
    // Each row starts from the font the previous one left, so their order matters. 0xFFFFFFFF
    // would pass a signed comparison with ten as -1. A rejected index still returns the current
    // font.
    for (auto [index, previous, after] : {std::tuple{9u, 2, 9}, std::tuple{10u, 9, 9}, std::tuple{0xFFFFFFFFu, 9, 9},
                                          std::tuple{0u, 9, 0}}) {
        set_arg(ctx(), 0, index);
        func_800049AC(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), previous);
        EXPECT_EQ(get(rdram(), text_font_index), after);
    }
}

TEST_F(TextTest, TheCustomColourIsWrittenOnlyWhenItDiffers) {
    const uint32_t current = text_colour_entry(5), custom = text_colour_entry(0);
    plant(current, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        uint32_t which;
        std::vector<uint8_t> rgba, want;
    };
    // A selector of 0 replaces the first four bytes, 1 the last four and 0x102 both. The custom
    // entry still holds the previous row's result, so the 1, 2, 3, 4 wanted in the second row can
    // only come from the current colour.
    for (const Case& c : {Case{0, {9, 9, 9, 9}, {9, 9, 9, 9, 5, 6, 7, 8}}, Case{1, {9, 9, 9, 9}, {1, 2, 3, 4, 9, 9, 9, 9}},
                          Case{0x102, {9, 9, 9, 9}, {9, 9, 9, 9, 9, 9, 9, 9}}}) {
        SCOPED_TRACE(c.which);
        set(rdram(), text_colour_ptr, current);
        set(rdram(), overlay_colour_source, custom);
        uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        auto call = [&] {
            set_arg(ctx(), 0, c.which);
            // The extra high bits here and in the stack word must be dropped: 0x109 is stored as
            // 9. The fourth channel is the fifth argument, hence its place at sp + 0x10.
            for (uint32_t i = 0; i < 3; ++i) set_arg(ctx(), i + 1, 0x100u | c.rgba[i]);
            plant_word(sp + 0x10, 0xFF00u | c.rgba[3]);
            func_800049EC(rdram(), ctx());
        };
        call();
        std::vector<uint8_t> got;
        for (uint32_t i = 0; i < 8; ++i) got.push_back(read_u8(rdram(), custom + i));
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(get(rdram(), text_colour_ptr), custom);
        EXPECT_EQ(get(rdram(), overlay_colour_source), 0u);
        // Again from the custom entry: it already shows the colour, so nothing is written.
        auto before = snapshot();
        call();
        EXPECT_TRUE(written_since(before).empty());
    }
}

TEST_F(TextTest, FormattedTextIsBoundedToItsBuffer) {
    constexpr uint32_t format = 0x80305000, long_text = 0x80306000;
    plant_string(format, "%s");
    plant_string(long_text, std::string(400, 'A'));
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    set_arg(ctx(), 0, 10);
    set_arg(ctx(), 1, 20);
    set_arg(ctx(), 2, 0);
    set_arg(ctx(), 3, format);
    plant_word(sp + 0x10, long_text);
    func_800047A4(rdram(), ctx());
    // The 400 characters are cut to 255, as a 256-byte buffer with a terminator would hold.
    EXPECT_EQ(rectangles().size(), 255u);
    EXPECT_EQ(pen_y(), 20);

    // The newline comes in through %c and still moves the pen, so newlines are handled after
    // formatting. Setting x to 30 first undoes the long advance of the 255 glyphs.
    plant_string(format, "B%cA");
    set(rdram(), text_pen_x, 30);
    set_arg(ctx(), 0, format);
    set_arg(ctx(), 1, '\n');
    func_80004888(rdram(), ctx());
    EXPECT_EQ(rectangles(), (std::vector<Rectangle>{{30, 20, 36, 29, 20, 10}, {30, 32, 34, 41, 10, 0}}));
}

} // namespace
} // namespace brelk::test::text_test
