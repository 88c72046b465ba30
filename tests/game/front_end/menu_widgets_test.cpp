// Menu widgets on the fixture: the self-measuring list, the panel around it, the sliding help
// bar, the column text, the item colour and the replay viewer's label.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// Checks where the menu's widgets put their text and sprites, using a text recorder and a sprite
// pool in place of real drawing. The tests plant strings, tables and state words, call a routine
// and compare recorded positions and colours with literal values. The list leaves its measured
// bounds in four panel words, which are also the input from which the panel is laid out. The help
// bar keeps its sprites and offset between calls, so its tests repeat the call once per frame.
zirera_func_t func_80019044, func_80019698, func_80019A58, func_80019CF0, func_80019F70, func_8001D648, func_8001E560,
    func_8001E588;
}

namespace brelk::test::menu_widgets_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;

// Scratch layout: the pointer table has 0x100 bytes, room for 64 items, before the strings begin.
// The 24 items of the longest list end at 0x80300280, well below help_text.
constexpr uint32_t table = 0x80300000, strings = 0x80300100;
constexpr uint32_t fill_colour = 0x800A3F24, edge_colour = 0x800A3F28;
// The 0x5C bytes from help_texts to rest_heights hold 23 pointers, one per screen id from 0 to 22.
constexpr uint32_t help_texts = 0x800A3F2C, rest_heights = 0x800A3F88, help_pictures = 0x800ABEE4;
constexpr uint32_t help_text = 0x80300800;

// The base fixture is constructed first, so fakes_ and rdram() are ready when the recorder and the
// pool are built from them.
class MenuWidgetsTest : public GameTest {
protected:
    MenuWidgetsTest() : text_(fakes_, rdram()), sprites_(fakes_, rdram()) {}

    // A table of n string pointers "I0", "I1", ... whose widths are 10, 20, ...
    void plant_items(uint32_t n) {
        // Widths differ per item, so a centred x identifies its item: item 0 is 10 wide and starts
        // at 160 - 5 = 155. Each string gets 16 bytes.
        for (uint32_t i = 0; i < n; ++i) {
            const std::string item = "I" + std::to_string(i);
            plant_string(strings + 16 * i, item);
            plant_word(table + 4 * i, strings + 16 * i);
            text_.set_width(item, static_cast<int32_t>(10 * (i + 1)));
        }
    }
    void draw_list(uint32_t n, uint32_t flags) {
        set_arg(ctx(), 0, table);
        // The routine takes the size of the table in bytes, not the number of items.
        set_arg(ctx(), 1, 4 * n);
        set_arg(ctx(), 2, flags);
        func_80019CF0(rdram(), ctx());
    }
    std::vector<int16_t> box() const {
        return {get(rdram(), menu_panel_left), get(rdram(), menu_panel_top), get(rdram(), menu_panel_right),
                get(rdram(), menu_panel_bottom)};
    }
    void plant_help_bar(uint32_t screen, const std::string& help) {
        plant_string(help_text, help);
        plant_string(help_text + 0x100, "");
        // Only the chosen screen gets a text; the others point at an empty string, which is
        // different from a null pointer.
        for (uint32_t s = 0; s < screen_count; ++s) plant_word(help_texts + 4 * s, s == screen ? help_text : help_text + 0x100);
        for (uint32_t k = 0; k < 7; ++k) {
            // Every picture has its own rest height, 40 to 46, so a mix-up between pictures shows
            // in their y.
            plant_byte(rest_heights + k, static_cast<uint8_t>(40 + k));
            plant_string(help_pictures + 8 * k, "HB" + std::to_string(k));
        }
        set(rdram(), frontend_screen_id, static_cast<uint16_t>(screen));
    }
    // Mode 1 creates the bar if there is none and otherwise moves it by one frame; mode 0 removes
    // it.
    void help_bar(uint32_t mode) {
        set_arg(ctx(), 0, mode);
        func_8001D648(rdram(), ctx());
    }
    uint32_t help_sprite(uint32_t k) const { return read_u32(rdram(), help_bar_sprites.at(k)); }

    TextRecorder text_;
    SpritePool sprites_;
};

TEST_F(MenuWidgetsTest, ListsAreCentredOnTheirRowsAndMeasured) {
    struct Item {
        int32_t x, y;
        uint32_t colour;
    };
    const struct {
        const char* name;
        uint32_t items, flags;
        int16_t cursor, offset_x, offset_y;
        std::vector<Item> drawn;
        std::vector<int16_t> box;
    } cases[] = {
        {"five items with the cursor highlighted: two rows each, 16 pixels apart", 5, 0x1, 2, 0, 4,
         {{155, 84, 1}, {150, 100, 1}, {145, 116, 7}, {140, 132, 1}, {135, 148, 1}},
         {135, 84, 185, 164}},
        {"three items left-aligned at 32, 10 apart, offset right", 3, 0x6, 0, 8, 0,
         {{40, 104, 7}, {40, 114, 7}, {40, 124, 7}},
         {40, 104, 70, 134}},
        {"items 1 and 2 marked", 3, 0x600, 0, 0, 0,
         {{155, 96, 7}, {150, 112, 6}, {145, 128, 6}},
         {145, 96, 175, 144}},
    };
    for (const auto& c : cases) {
        // The recorder keeps texts from earlier cases, so without this the count and the indexes
        // below would be wrong.
        text_.clear();
        plant_items(c.items);
        set(rdram(), menu_cursor, c.cursor);
        set(rdram(), menu_list_offset_x, c.offset_x);
        set(rdram(), menu_list_offset_y, c.offset_y);
        draw_list(c.items, c.flags);
        ASSERT_EQ(text_.texts().size(), c.drawn.size()) << c.name;
        for (std::size_t i = 0; i < c.drawn.size(); ++i) {
            EXPECT_EQ(text_.texts()[i].x, c.drawn[i].x) << c.name << " item " << i;
            EXPECT_EQ(text_.texts()[i].y, c.drawn[i].y) << c.name << " item " << i;
            EXPECT_EQ(text_.texts()[i].colour, c.drawn[i].colour) << c.name << " item " << i;
            EXPECT_EQ(text_.texts()[i].text, "I" + std::to_string(i)) << c.name;
        }
        // The bottom is one full step past the last item's y: 148 + 16 = 164 in the first case,
        // 124 + 10 = 134 in the second.
        EXPECT_EQ(box(), c.box) << c.name;
    }
}

TEST_F(MenuWidgetsTest, TwentyFourLinesWithFlags18FillTheScreenEightPixelsApart) {
    plant_items(24);
    set(rdram(), menu_list_offset_y, 8);
    draw_list(24, 0x18);
    ASSERT_EQ(text_.texts().size(), 24u);
    for (int32_t i = 0; i < 24; ++i) {
        // The last line starts at 24 + 8 * 23 = 208, so the box ends at 216.
        EXPECT_EQ(text_.texts()[static_cast<std::size_t>(i)].y, 24 + 8 * i) << i;
        EXPECT_EQ(text_.texts()[static_cast<std::size_t>(i)].colour, 7u) << i;
    }
    EXPECT_EQ(get(rdram(), menu_panel_top), 24);
    EXPECT_EQ(get(rdram(), menu_panel_bottom), 24 + 24 * 8);
}

TEST_F(MenuWidgetsTest, ThePanelIsCreatedHiddenAndLaidFourPixelsAroundTheTextsWithThreePixelEdges) {
    plant(fill_colour, {10, 20, 30, 0x80});
    plant(edge_colour, {200, 200, 200, 0xFF});
    plant_string(0x800ABDE0, "PANELPIC");
    func_80019F70(rdram(), ctx());
    const uint32_t fill = read_u32(rdram(), menu_panel_sprites.at(0));
    const uint32_t picture = get(rdram(), panel_picture);
    // Stops the test here if the fill is missing, since its address is used for field reads below.
    ASSERT_NE(fill, 0u);
    // One fill, four edges and the picture.
    EXPECT_EQ(sprites_.count(), 6u);
    for (uint32_t s : sprites_.live()) EXPECT_TRUE(sprites_.hidden(s));
    EXPECT_EQ(sprites_.name_of(picture), "PANELPIC");
    EXPECT_EQ(sprites_.x(picture), 220);
    EXPECT_EQ(sprites_.y(picture), 100);

    set(rdram(), menu_panel_left, 100);
    set(rdram(), menu_panel_top, 80);
    set(rdram(), menu_panel_right, 220);
    set(rdram(), menu_panel_bottom, 160);
    func_80019698(rdram(), ctx());
    // The text box is 120 by 80. Four pixels on each side give a fill of 128 by 88 at (96, 76).
    // The edges lie outside it: the top one starts at 96 - 3 = 93 and is 128 + 6 = 134 wide, and
    // the bottom one starts at 76 + 88 = 164.
    const struct {
        const char* name;
        uint32_t slot;
        int16_t x, y, width, height;
        uint32_t colour;
    } cases[] = {
        {"fill", 0, 96, 76, 128, 88, fill_colour},   {"top edge", 1, 93, 73, 134, 3, edge_colour},
        {"left edge", 2, 93, 73, 3, 94, edge_colour}, {"bottom edge", 3, 93, 164, 134, 3, edge_colour},
        {"right edge", 4, 224, 73, 3, 94, edge_colour},
    };
    for (const auto& c : cases) {
        const uint32_t s = read_u32(rdram(), menu_panel_sprites.at(c.slot));
        EXPECT_EQ(sprites_.x(s), c.x) << c.name;
        EXPECT_EQ(sprites_.y(s), c.y) << c.name;
        EXPECT_EQ(get(rdram(), s, sprite::width), c.width) << c.name;
        EXPECT_EQ(get(rdram(), s, sprite::height), c.height) << c.name;
        EXPECT_EQ(get(rdram(), s, sprite::depth), 0xFC00) << c.name;
        // The sprite holds the address of its colour, not the colour bytes.
        EXPECT_EQ(get(rdram(), s, sprite::colour), c.colour) << c.name;
        EXPECT_FALSE(sprites_.hidden(s)) << c.name;
    }
    // The fourth byte planted at fill_colour.
    EXPECT_EQ(get(rdram(), fill, sprite::alpha), 0x80);
    // Laying out the panel shows the fill and the edges but leaves the picture hidden.
    EXPECT_TRUE(sprites_.hidden(picture));
}

TEST_F(MenuWidgetsTest, APanelOnAFullPoolMakesNoSpriteAndIsPlacedWithoutOne) {
    // With room for two, both sprites go to edges while the fill and the picture get 0, so the
    // edges are created before those two.
    sprites_.set_capacity(2);
    func_80019F70(rdram(), ctx());
    EXPECT_EQ(sprites_.count(), 2u);
    EXPECT_EQ(read_u32(rdram(), menu_panel_sprites.at(0)), 0u);
    EXPECT_EQ(get(rdram(), panel_picture), 0u);
    const auto before = snapshot();
    func_80019698(rdram(), ctx());
    // Only the two edges that exist are laid out.
    uint32_t shown = 0;
    for (const auto& e : sprites_.events()) shown += e.kind == SpriteEvent::shown;
    EXPECT_EQ(shown, 2u);
    // Records are 60 bytes each. A write through one of the empty sprite slots would start outside
    // the first two records and fail here.
    for (const auto& range : written_since(before)) {
        EXPECT_GE(range.address, SpritePool::records) << range;
        EXPECT_LT(range.address, SpritePool::records + 2 * 60) << range;
    }
}

TEST_F(MenuWidgetsTest, TheHelpBarSlidesDownSixPixelsAFrameAndItsTextFollowsOneFrameBehind) {
    plant_help_bar(7, "PRESS A");
    std::vector<int32_t> offsets;
    std::vector<int16_t> first_y;
    std::vector<std::size_t> texts;
    for (int call = 0; call < 12; ++call) {
        help_bar(1);
        offsets.push_back(get(rdram(), help_bar_offset));
        first_y.push_back(sprites_.y(help_sprite(0)));
        texts.push_back(text_.texts().size());
    }
    // The first call only creates the bar at offset 0. Later calls add 6 until 54 + 6 = 60 is cut
    // to 56, where the offset stays.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 56, 56}));
    // A picture's y is offset + rest height - 56, so picture 0 goes from 0 + 40 - 56 = -16 to its
    // rest height of 40.
    EXPECT_EQ(first_y, (std::vector<int16_t>{-16, -10, -4, 2, 8, 14, 20, 26, 32, 38, 40, 40}));
    // Text is placed from the offset before the step, at that offset - 31. The eighth call is the
    // first to draw: it starts from 36, giving y 5, while the call before started from 30, which
    // would give -1.
    EXPECT_EQ(texts, (std::vector<std::size_t>{0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(text_.texts()[0], (DrawnText{170, 5, 5, 4, "PRESS A"}));
    // The fifth text comes from the twelfth call, the first to start from the full offset of 56.
    EXPECT_EQ(text_.texts()[4].y, 56 - 31);
    for (uint32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(sprites_.name_of(help_sprite(k)), "HB" + std::to_string(k));
        EXPECT_EQ(get(rdram(), help_sprite(k), sprite::depth), 0x1800);
        EXPECT_EQ(sprites_.y(help_sprite(k)), 56 + 40 + static_cast<int32_t>(k) - 56);
    }
    EXPECT_EQ(sprites_.x(help_sprite(0)), -23);
    EXPECT_EQ(sprites_.x(help_sprite(6)), 270);
}

TEST_F(MenuWidgetsTest, TheHelpBarStopsAt48OnTheRosterAndPlacesItsTextPerScreen) {
    const struct {
        uint32_t screen;
        int32_t limit, x;
    } cases[] = {{16, 48, 170}, {15, 56, 150}, {17, 56, 150}, {10, 56, 160}, {13, 56, 160}, {3, 56, 170}};
    for (const auto& c : cases) {
        sprites_.set_capacity(60);
        // A zero in the first slot means there is no bar, so the next call creates one.
        write_u32(rdram(), help_bar_sprites.at(0), 0);
        text_.clear();
        plant_help_bar(c.screen, "HELP");
        // Offset 56 is reached on the eleventh call and the text catches up on the twelfth, so 14
        // calls settle both limits.
        for (int call = 0; call < 14; ++call) help_bar(1);
        EXPECT_EQ(get(rdram(), help_bar_offset), c.limit) << c.screen;
        ASSERT_FALSE(text_.texts().empty()) << c.screen;
        EXPECT_EQ(text_.texts().back().x, c.x) << c.screen;
        EXPECT_EQ(text_.texts().back().y, c.limit - 31) << c.screen;
        help_bar(0);
    }
}

TEST_F(MenuWidgetsTest, TheCareerPagesDrawTheirHelpTextWithoutGlyphSpacing) {
    plant_help_bar(13, "CAREER");
    const uint32_t spacing = graphics::font_table.at(4) + graphics::font::glyph_spacing;
    // A non-zero spacing is planted so that both the change to 0 and the later restore can be
    // seen.
    plant_halfword(spacing, 1);
    std::vector<int16_t> seen;
    // Eight calls bring the bar to the point where its text is drawn, so the ninth is sure to
    // draw.
    for (int call = 0; call < 8; ++call) help_bar(1);
    // Reads the spacing at the moment of drawing; after the call it is already back to 1, which
    // the last check confirms.
    fakes_.fake(graphics::draw_text, [&](uint8_t* rdram, zirera_context*) { seen.push_back(read_s16(rdram, spacing)); });
    help_bar(1);
    EXPECT_EQ(seen, (std::vector<int16_t>{0}));
    EXPECT_EQ(read_s16(rdram(), spacing), 1);
}

TEST_F(MenuWidgetsTest, AScreenWithoutHelpTextGetsNoBar) {
    // Screen 7 has an empty help text, while 23 and 99 lie past the 23 entries that fit in the
    // table.
    for (uint32_t screen : {7u, 23u, 99u}) {
        plant_help_bar(5, "ONLY FIVE");
        set(rdram(), frontend_screen_id, static_cast<uint16_t>(screen));
        const auto before = snapshot();
        help_bar(1);
        EXPECT_TRUE(written_since(before).empty()) << screen;
        EXPECT_EQ(sprites_.count(), 0u) << screen;
        EXPECT_TRUE(text_.texts().empty()) << screen;
        EXPECT_TRUE(text_.fonts_selected().empty()) << screen;
    }
}

TEST_F(MenuWidgetsTest, RemovingTheHelpBarDeletesItsSevenPictures) {
    plant_help_bar(7, "HELP");
    help_bar(1);
    EXPECT_EQ(sprites_.count(), 7u);
    help_bar(0);
    EXPECT_EQ(sprites_.count(), 0u);
    EXPECT_EQ(help_sprite(0), 0u);
    sprites_.clear_events();
    // Removing a bar that is already gone must not delete anything a second time.
    help_bar(0);
    EXPECT_TRUE(sprites_.events().empty());
}

TEST_F(MenuWidgetsTest, AHelpBarOnAFullPoolIsMadeOfThePicturesThatFit) {
    plant_help_bar(7, "HELP");
    sprites_.set_capacity(3);
    for (int call = 0; call < 3; ++call) help_bar(1);
    EXPECT_EQ(sprites_.count(), 3u);
    EXPECT_EQ(help_sprite(3), 0u);
    // The third call leaves the offset at 12, so picture 2, with rest height 42, is at -2.
    EXPECT_EQ(sprites_.y(help_sprite(2)), 12 + 42 - 56);
    help_bar(0);
    EXPECT_EQ(sprites_.count(), 0u);
}

TEST_F(MenuWidgetsTest, ColumnTextIsCentredInSixtyEightPixels) {
    const struct {
        // x is column + (68 - width) / 2, rounded toward zero. Width 21 gives 47 / 2 = 23, so x is
        // 123; width 69 gives -1 / 2 = 0 and stays at 40; width 80 gives -6 and starts left of the
        // column.
        int32_t width, column, x;
    } cases[] = {{20, 100, 124}, {21, 100, 123}, {68, 40, 40}, {69, 40, 40}, {80, 40, 34}};
    plant_string(strings, "COL");
    for (const auto& c : cases) {
        text_.clear();
        text_.set_width("COL", c.width);
        set_arg(ctx(), 0, static_cast<uint32_t>(c.column));
        set_arg(ctx(), 1, 90);
        set_arg(ctx(), 3, strings);
        func_80019044(rdram(), ctx());
        EXPECT_EQ(text_.texts().at(0), (DrawnText{c.x, 90, 7, 0, "COL"})) << c.width;
    }
}

TEST_F(MenuWidgetsTest, TheCursorsItemIsHighlighted) {
    set(rdram(), menu_cursor, 3);
    // Item -1 matches no cursor position here and gets the plain colour 1.
    for (const auto& [item, colour] : std::vector<std::pair<int32_t, int32_t>>{{3, 7}, {2, 1}, {-1, 1}}) {
        set_arg(ctx(), 0, static_cast<uint32_t>(item));
        func_80019A58(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), colour) << item;
    }
}

TEST_F(MenuWidgetsTest, TheViewerLabelSlidesUpThreePixelsPerVideoFrameToLine38) {
    plant_string(strings, "LABEL");
    // From 40 one frame would give 37, which is cut to 38. A label already above the line, at 20,
    // is not pulled back down to it.
    const struct {
        int16_t y;
        uint32_t vis;
        int16_t after;
    } cases[] = {{100, 2, 94}, {40, 1, 38}, {41, 3, 38}, {38, 2, 38}, {20, 2, 20}};
    for (const auto& c : cases) {
        const uint32_t s = call_with(rdram(), ctx(), graphics::create_sprite, strings, 0u, static_cast<uint32_t>(c.y));
        plant_word(viewer_label_sprite, s);
        set(rdram(), kernel::frame_vi_count, c.vis);
        // Drops the events of the creation above, leaving only those of the call under test.
        sprites_.clear_events();
        func_8001E588(rdram(), ctx());
        EXPECT_EQ(sprites_.y(s), c.after) << c.y;
        // The sprite is applied once per call even when its y does not change, as at 38 and 20.
        EXPECT_EQ(sprites_.events(), (std::vector<SpriteEvent>{{SpriteEvent::applied, s}})) << c.y;
    }
    // With no label in the slot the routine must write nothing and touch no sprite.
    plant_word(viewer_label_sprite, 0);
    sprites_.clear_events();
    const auto before = snapshot();
    func_8001E588(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());
    EXPECT_TRUE(sprites_.events().empty());
}

TEST_F(MenuWidgetsTest, DeletingTheViewerLabelDeletesItsChain) {
    plant_string(strings, "LABEL");
    const uint32_t s = call_with(rdram(), ctx(), graphics::create_sprite, strings, 0u, 0u);
    plant_word(viewer_label_sprite, s);
    func_8001E560(rdram(), ctx());
    // An empty pool shows that nothing of the label's chain is left.
    EXPECT_EQ(sprites_.count(), 0u);
    EXPECT_EQ(sprites_.events().back(), (SpriteEvent{SpriteEvent::deleted, s}));
}

} // namespace
} // namespace brelk::test::menu_widgets_test
