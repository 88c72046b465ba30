// The in-match HUD on the fixture: the time text, the summary panel's layout for one and three
// calls, its show-then-draw frames, the rows' bounds, and the countdown boxes' choice of entry.
#include <cstdint>
#include <string>
#include <vector>

#include "referee_fixture.hpp"

extern "C" {
// func_80073F30 formats times; func_80074264 builds the summary panel and func_8007402C shows and
// draws it; func_80074D28 runs the countdown boxes.
zirera_func_t func_80073F30, func_8007402C, func_800741CC, func_80074218, func_80074264, func_8007450C, func_80074548,
    func_80074D28, func_80074EAC, func_80074F10;
}

namespace brelk::test::hud_test {
namespace {

using namespace referee_test;

constexpr uint32_t text_buffer = 0x80384000;

// Uses the referee fixture as it stands. The tests read its records: rectangles_ for the boxes
// requested and drawn_ for the texts, both of which grow until a test clears them.
class HudTest : public RefereeTest {};

TEST_F(HudTest, TimeTextIsMinutesTensAndUnits) {
    struct Case {
        int32_t seconds;
        const char* text;
    };
    // Minutes have no padding and seconds always have two digits: 125 is 2 * 60 + 5, hence 2:05.
    // The routine returns the buffer it was given.
    for (const Case& c : std::vector<Case>{{125, "2:05"}, {59, "0:59"}, {0, "0:00"}, {600, "10:00"}}) {
        set_arg(ctx(), 0, text_buffer);
        set_arg(ctx(), 1, static_cast<uint32_t>(c.seconds));
        func_80073F30(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), text_buffer);
        EXPECT_EQ(read_string(text_buffer), c.text) << c.seconds;
    }
}

TEST_F(HudTest, ThePanelIsLaidOutAroundTheWidestRowsAndDrawnTheFrameAfterItShows) {
    struct Case {
        std::vector<std::pair<uint8_t, uint16_t>> calls;  // kind, seconds (class 2 when timed)
        int32_t height;
        std::vector<int32_t> rows;
        std::vector<std::string> right;
    };
    // Left column "n Pts" is 5 or 6 characters; right "KINDk" or "KINDk m:ss".
    for (const Case& c : std::vector<Case>{
             {{{5, 0}}, 20, {64}, {"KIND5"}},
             {{{3, 30}, {1, 0}, {2, 300}}, 48, {64, 78, 92}, {"KIND3 0:30", "KIND1", "KIND2 5:00"}}}) {
        // The records would otherwise still hold the first case's rectangles and rows, and the
        // exact counts below would fail.
        rectangles_.clear();
        drawn_.clear();
        set(rdram(), call_count, static_cast<uint8_t>(c.calls.size()));
        for (uint32_t i = 0; i < c.calls.size(); ++i) {
            // A call with seconds is planted as class 2, one without as class 1. Only the timed
            // ones get a time after their name.
            plant_call(i, player(1, i), c.calls[i].first, c.calls[i].second != 0 ? 2 : 1, c.calls[i].second);
        }
        func_80074264(rdram(), ctx());
        const int32_t w1 = 8 * 6;  // "11 P11" is the widest left text
        const int32_t w2 = c.calls.size() == 1 ? 8 * 5 : 8 * 10;
        // Characters are 8 pixels wide and the two columns are centred together on a 320 pixel
        // screen. One call gives 48 + 40 = 88 and x1 = 116; three give 48 + 80 = 128 and x1 = 96.
        const int32_t x1 = (320 - w1 - w2) / 2;
        EXPECT_EQ(get(rdram(), summary_column1_x), x1);
        EXPECT_EQ(get(rdram(), summary_column2_x), x1 + w1);
        const int32_t w = w1 + w2, h = c.height;
        // The background comes first, then the top, bottom, left and right borders, each 4 thick.
        // They meet without a gap: for one call the background runs from 112 to 207, where the
        // right border starts, and the top border ends with it at 211. The height is 14 a row plus
        // 6.
        const std::vector<std::vector<int32_t>> expected = {{x1 - 4, 60, w + 7, h},
                                                            {x1 - 8, 56, w + 15, 4},
                                                            {x1 - 8, h + 60, w + 15, 4},
                                                            {x1 - 8, 60, 4, h},
                                                            {x1 + w + 3, 60, 4, h}};
        ASSERT_EQ(rectangles_.size(), 5u);
        for (uint32_t i = 0; i < 5; ++i) {
            const Rectangle& r = rectangles_[i];
            EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}), expected[i]) << "sprite " << i;
            EXPECT_EQ(r.colour, i == 0 ? 0x800A70D8u : 0x800A70DCu);
            // The sprite table keeps the order of creation, so entry 0 is the background here and
            // in the later checks.
            const uint32_t s = read_u32(rdram(), summary_panel_sprites.at(i));
            EXPECT_EQ(get(rdram(), s, sprite::depth), 0xFC00u);
            EXPECT_EQ(get(rdram(), s, sprite::hidden), 1) << "created hidden";
        }
        // First frame of the display: the panel shows, nothing is drawn.
        func_8007402C(rdram(), ctx());
        // The pass that finds the panel hidden only shows it. The texts wait for the next pass, so
        // panel and rows never start in the same frame.
        EXPECT_TRUE(drawn_.empty());
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(get(rdram(), read_u32(rdram(), summary_panel_sprites.at(i)), sprite::hidden), 0);
        // Second frame: the rows.
        func_8007402C(rdram(), ctx());
        ASSERT_EQ(drawn_.size(), 2 * c.calls.size());
        // Each row gives two texts, left before right, so row i is at 2 * i and 2 * i + 1.
        for (uint32_t i = 0; i < c.calls.size(); ++i) {
            const FormattedText& left = drawn_[2 * i];
            const FormattedText& right = drawn_[2 * i + 1];
            EXPECT_EQ(left.text, std::to_string(10 + i) + " P1" + std::to_string(i));
            EXPECT_EQ(left.x, x1);
            EXPECT_EQ(right.x, x1 + w1);
            EXPECT_EQ(left.y, c.rows[i]);
            EXPECT_EQ(right.y, c.rows[i]);
            EXPECT_EQ(right.text, c.right[i]);
            EXPECT_EQ(left.colour, 9u) << "every call here has a class";
        }
    }
}

TEST_F(HudTest, AnUnknownKindHasNoNameAndALongProfileTextStaysInItsRow) {
    set(rdram(), call_count, uint8_t{2});
    // Two unknown kinds, one without class or time and one timed. The second shows that a missing
    // name does not suppress the time.
    plant_call(0, player(0, 0), 9, 0, 0);
    plant_call(1, player(1, 1), 200, 2, 30);
    // A profile text that runs past its field (no terminator before the number byte).
    const uint32_t profile = get(rdram(), player(0, 0), roster::player::profile);
    // The 300 letters run over the number byte too, and the letter A is 65, so the row starts with
    // 65 in place of the player's number.
    plant_string(profile, std::string(300, 'A'));
    func_80074264(rdram(), ctx());
    func_8007402C(rdram(), ctx());
    func_8007402C(rdram(), ctx());
    ASSERT_EQ(drawn_.size(), 4u);
    // Three characters of number and space, then at most 22 of the name: 25 in all, however far
    // the profile text runs on.
    EXPECT_EQ(drawn_[0].text.size(), std::string("65 ").size() + 22) << drawn_[0].text;
    EXPECT_EQ(drawn_[0].colour, 1u) << "a call without class";
    EXPECT_EQ(drawn_[1].text, "");
    // The name is empty but the separating space stays, so the text starts with a blank.
    EXPECT_EQ(drawn_[3].text, " 0:30");
}

TEST_F(HudTest, PanelSpritesThatCouldNotBeMadeAreSkipped) {
    // Makes the first two rectangle requests fail, which leaves the background and the top border
    // without a sprite.
    refused_rectangles_ = 2;
    set(rdram(), call_count, uint8_t{1});
    plant_call(0, player(0, 0), 3, 2, 30);
    func_80074264(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), summary_panel_sprites.at(0)), 0u);
    EXPECT_EQ(read_u32(rdram(), summary_panel_sprites.at(1)), 0u);
    fakes_.clear_calls();
    func_80074218(rdram(), ctx());
    func_800741CC(rdram(), ctx());
    // Only the three sprites that exist are hidden and deleted; a zero entry must not reach either
    // call. The pool hands out 0x40 bytes per request and the refused ones count too, so the third
    // request is at 0xC0.
    EXPECT_EQ(fakes_.calls_to(graphics::hide_sprite).size(), 3u);
    EXPECT_EQ(first_arguments(fakes_, graphics::delete_sprite_chain),
              (std::vector<uint32_t>{sprite_pool + 0xC0, sprite_pool + 0x100, sprite_pool + 0x140}));
    // Without a background the rows are drawn at once.
    func_8007402C(rdram(), ctx());
    // With no background to wait for, a single pass draws the row's two texts.
    EXPECT_EQ(drawn_.size(), 2u);
}

TEST_F(HudTest, TheCountdownShowsTheSoonestReturningBoxedPlayerFromTheSecondFrame) {
    for (uint32_t slot : {0u, 1u}) set(rdram(), player(0, slot), teams::player::control, teams::control_boxed);
    // The sooner entry is second in the list, so taking the first match would show the wrong time.
    const auto list = plant_penalties({{player(0, 0), 6.5f}, {player(0, 1), 4.2f}});
    func_80074D28(rdram(), ctx());
    ASSERT_EQ(rectangles_.size(), 1u);
    EXPECT_EQ((std::vector<int32_t>{rectangles_[0].x, rectangles_[0].y, rectangles_[0].width, rectangles_[0].height}),
              (std::vector<int32_t>{124, 30, 12, 14}));
    EXPECT_EQ(rectangles_[0].colour, 0x800A70B4u);
    EXPECT_TRUE(drawn_.empty()) << "the first frame only creates the box";
    func_80074D28(rdram(), ctx());
    ASSERT_EQ(drawn_.size(), 1u);
    // Adding 0.99 before truncating rounds up nearly all fractions, so 4.2 shows as 5, while a
    // whole 4.0 would still show as 4.
    EXPECT_EQ(drawn_[0].text, "5");  // trunc(0.99 + 4.2)
    EXPECT_EQ(drawn_[0].x, 126);
    EXPECT_EQ(drawn_[0].y, 31);
    set(rdram(), list[1], penalty_entry::seconds, 0.0f);
    // A finished entry is passed over, and the longer one takes its place. The box already exists,
    // so the text is drawn in this same pass.
    func_80074D28(rdram(), ctx());
    EXPECT_EQ(drawn_.back().text, "7");  // trunc(0.99 + 6.5)
    // No qualifying entry any more: the box goes.
    set(rdram(), list[0], penalty_entry::seconds, 0.0f);
    func_80074D28(rdram(), ctx());
    // The box is deleted once and its pointer cleared, so a later countdown starts again by
    // creating one.
    EXPECT_EQ(first_arguments(fakes_, graphics::delete_sprite_chain), (std::vector<uint32_t>{sprite_pool + 0x40}));
    EXPECT_EQ(read_u32(rdram(), countdown_boxes.at(0)), 0u);
}

TEST_F(HudTest, OnlyARunningEntryOfABoxedPlayerWithNineSecondsOrLessQualifies) {
    struct Case {
        float seconds;
        uint8_t flags, control;
        bool shows;
    };
    // An entry qualifies above 0 and up to 9 seconds. At 9.0 the text is trunc(9.99) = 9, still
    // one digit, while 9.5 would need two. Held and withheld entries are refused, but the flag
    // 0x01 makes no difference.
    for (const Case& c : std::vector<Case>{{9.5f, 0, teams::control_boxed, false},
                                           {9.0f, 0, teams::control_boxed, true},
                                           {0.0f, 0, teams::control_boxed, false},
                                           {3.0f, penalty_held, teams::control_boxed, false},
                                           {3.0f, penalty_withheld, teams::control_boxed, false},
                                           {3.0f, 0x01, teams::control_boxed, true},
                                           {3.0f, 0, teams::control_computer, false}}) {
        rectangles_.clear();
        // Forgets the box from the previous case; otherwise a qualifying entry would reuse it and
        // no new rectangle would be recorded.
        write_u32(rdram(), countdown_boxes.at(1), 0u);
        set(rdram(), player(1, 2), teams::player::control, c.control);
        plant_penalties({{player(1, 2), c.seconds}}, c.flags);
        func_80074D28(rdram(), ctx());
        EXPECT_EQ(rectangles_.size(), c.shows ? 1u : 0u) << c.seconds << " " << int(c.flags);
        // Team 1's box is at 184, against 124 for team 0 in the test above.
        if (c.shows) { EXPECT_EQ(rectangles_[0].x, 184); }
    }
}

TEST_F(HudTest, BoxesAreDeletedOrForgottenAndTheRefereeStartsAndResets) {
    write_u32(rdram(), countdown_boxes.at(1), sprite_pool);
    // This routine deletes the sprite and clears the pointer. func_80074F10 below only clears the
    // pointer and makes no delete call.
    func_80074EAC(rdram(), ctx());
    EXPECT_EQ(first_arguments(fakes_, graphics::delete_sprite_chain), (std::vector<uint32_t>{sprite_pool}));
    EXPECT_EQ(read_u32(rdram(), countdown_boxes.at(1)), 0u);
    write_u32(rdram(), countdown_boxes.at(0), sprite_pool);
    fakes_.clear_calls();
    func_80074F10(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), countdown_boxes.at(0)), 0u);
    EXPECT_TRUE(fakes_.calls_to(graphics::delete_sprite_chain).empty());

    // Slots 0 to 4 are the skaters and slot 5 the goalie. All six get the same flags, so the start
    // routine's clearing of the first five alone is visible.
    for (uint32_t slot = 0; slot < 6; ++slot) set(rdram(), player(1, slot), roster::player::penalty_flags, uint8_t{0x38});
    set(rdram(), faceoff_spot_code, uint8_t{6});
    func_80074548(rdram(), ctx());
    EXPECT_EQ(get(rdram(), penalty_list_head), 0u);
    EXPECT_EQ(read_u32(rdram(), penalty_pool + 0xC), 24u);
    for (uint32_t slot = 0; slot < 5; ++slot) EXPECT_EQ(get(rdram(), player(1, slot), roster::player::penalty_flags), 0u);
    EXPECT_EQ(get(rdram(), player(1, 5), roster::player::penalty_flags), 0x38u) << "the goalie's byte is kept";
    EXPECT_EQ(get(rdram(), faceoff_spot_code), 0u);

    set(rdram(), icing_state, uint8_t{2});
    set(rdram(), offside_state, uint8_t{1});
    set(rdram(), call_count, uint8_t{3});
    set(rdram(), delayed_call_count, uint8_t{1});
    set(rdram(), fight_calls_pending, uint8_t{1});
    set(rdram(), goalie_hold_time, 2.5f);
    set(rdram(), faceoff_spot_code, uint8_t{5});
    // Clears the calls and the rule states but keeps the face-off spot, unlike the start routine
    // above, which sets the spot back to 0. Code that needs the spot after this reset can still
    // read it.
    func_8007450C(rdram(), ctx());
    EXPECT_EQ(get(rdram(), icing_state), 0u);
    EXPECT_EQ(get(rdram(), call_count), 0u);
    EXPECT_EQ(get(rdram(), delayed_call_count), 0u);
    EXPECT_EQ(get(rdram(), fight_calls_pending), 0u);
    EXPECT_EQ(get(rdram(), goalie_hold_time), 0.0f);
    EXPECT_EQ(get(rdram(), offside_state), 0u);
    EXPECT_EQ(get(rdram(), faceoff_spot_code), 5u);
}

} // namespace
} // namespace brelk::test::hud_test
