// The game options screen on the fixture: the row lock and the cursor that skips locked rows,
// every row's change with its wraps and effects, the period length, the three scale cycles, a
// hidden code entered, cancelled and released, leaving, and the player panels shown by fights.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "screen_recorders.hpp"

extern "C" {
// Called directly by the tests, in this order: the routine that shows or hides the panel sprites,
// the row lock test, the hidden code and scale handling, the colour of a row, and one whole frame
// of the screen.
zirera_func_t func_8001B4A8, func_8001B544, func_8001B5DC, func_8001BAF0, func_8001C398;
}

namespace brelk::test::game_options_screen_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace option = brelk::game::front_end::game_option;

// The hidden codes' buttons as the screen takes them: Z the code button, R the scale button,
// C-up, C-left and C-right the scale selectors, B the selector of code 2.
constexpr uint16_t code_button = button_z, scale_button = 0x0010;
// The order matters to the scale test: index 0 selects player_part_scale_b, index 1
// player_part_scale_a and index 2 player_part_scale_c.
constexpr uint16_t scale_selector[3] = {0x0008, 0x0002, 0x0001};
constexpr uint16_t code_2_selector = button_b;
// Each code has eight halfwords, 16 bytes, so code n starts at the base plus 16 * n. Code 2 is at
// 0x800A3FD4.
constexpr uint32_t code_2_sequence = 0x800A3FB4 + 16 * 2;
// One word per press, in the order they must be entered after the selector.
constexpr uint16_t code_2_words[8] = {0x0800, 0x0800, 0x0400, 0x0400, 0x0200, 0x0100, 0x0200, 0x0100};

// Drives the screen through guest memory: a test writes options and buttons, runs a routine and
// reads the fields back. Most tests call set_up_on first and then frame; hidden_codes and locked
// go straight to one routine and need no set-up.
class GameOptionsScreenTest : public GameTest {
protected:
    // The league reload is faked so that code 2 can be checked by counting the calls, without
    // running the real reload.
    GameOptionsScreenTest() : sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        fakes_.fake(mode_screens::reload_league_data);
        // Every entry gets a different length, so the period read back tells which one was used:
        // style 0 with length 3 gives 103, style 1 with length 2 gives 202.
        for (uint32_t style = 0; style < 2; ++style) {
            for (uint32_t length = 0; length < 4; ++length) {
                plant_float(period_length_entry(static_cast<int32_t>(style), static_cast<int32_t>(length)),
                            100.0f * static_cast<float>(style + 1) + static_cast<float>(length));
            }
        }
        for (uint32_t k = 0; k < 8; ++k) plant_halfword(code_2_sequence + 2 * k, code_2_words[k]);
        // With 1.0, these two are the values the cycle of player_part_scale_c is expected to take.
        plant_float(0x800AC62C, 0.75f);
        plant_float(0x800AC630, 1.25f);
        // Markers, not real routines: the low digit is the view's index, so a stored pointer shows
        // which table entry was taken. They are compared and not called.
        for (uint32_t v = 0; v < 7; ++v) plant_word(camera_view_routines.at(v), 0x80050000 + v);
        set(rdram(), menu_owner_pad, int16_t{-1});
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        set_option(option::play_style_option, 0);
        set_option(option::skaters_per_side, 3);
    }

    void set_option(Field<int16_t> field, int16_t v) { set(rdram(), game_options, field, v); }
    int16_t option_value(Field<int16_t> field) const { return get(rdram(), game_options, field); }
    float period() const { return get(rdram(), game_options, option::period_length); }

    // Runs one frame of the whole screen. A new press is also put among the held buttons, as on a
    // real pad, and both fields are rewritten each time, so nothing stays pressed from the frame
    // before.
    void frame(uint16_t pressed = 0, uint16_t held = 0) {
        set(rdram(), menu_new_presses, pressed);
        set(rdram(), menu_held_buttons, static_cast<uint16_t>(held | pressed));
        func_8001C398(rdram(), ctx());
    }
    // State 0 makes the next frame the set-up frame, after which the state is 1. The cursor must
    // be written after that frame, because set-up places it itself.
    void set_up_on(int16_t row) {
        set(rdram(), save_screen_state, uint16_t{0});
        frame();
        set(rdram(), menu_cursor, row);
    }
    // The routine returns 0 for a locked row, so the result is inverted here. The call overwrites
    // argument 0 and r2 of the shared context.
    bool locked(int32_t row) {
        set_arg(ctx(), 0, static_cast<uint32_t>(row));
        func_8001B544(rdram(), ctx());
        return ctx()->r2 == 0;
    }
    // Takes the same button fields as frame, but runs the code handling alone, without cursor
    // movement, row changes or leaving.
    void hidden_codes(uint16_t pressed, uint16_t held) {
        set(rdram(), menu_new_presses, pressed);
        set(rdram(), menu_held_buttons, static_cast<uint16_t>(held | pressed));
        func_8001B5DC(rdram(), ctx());
    }

    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

// Checks the lock of each row together with the colour it is drawn in, since the two must agree.
TEST_F(GameOptionsScreenTest, RowsLockByPauseByPlayStyleAndByMatchMode) {
    struct Case {
        int8_t mode;
        int16_t style;
        int16_t match_mode;
        std::vector<int32_t> locked_rows;
    };
    // The locks add up. A positive pause mode locks rows 0 to 4, play style 1 locks 2 and 6, and
    // match mode 1 or 2 locks 5; the last case has all three and so locks 0 to 6. Mode -1 locks
    // nothing.
    const Case cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {0, 1, 2, 3, 4}},
        {-1, 0, 0, {}},
        {0, 1, 0, {2, 6}},
        {0, 0, 2, {5}},
        {3, 1, 1, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        set(rdram(), pause_menu_mode, c.mode);
        set_option(option::play_style_option, c.style);
        set(rdram(), match_flow::match_state, match_flow::match::mode, c.match_mode);
        std::vector<int32_t> rows;
        for (int32_t r = 0; r < 14; ++r) {
            if (locked(r)) rows.push_back(r);
        }
        EXPECT_EQ(rows, c.locked_rows) << int(c.mode) << " " << c.style << " " << c.match_mode;
        set(rdram(), menu_cursor, int16_t{9});
        for (int32_t r = 0; r < 14; ++r) {
            // Locked rows are expected in 6, the cursor's row in 7, the others in 1. This must
            // come before set_arg, because locked() uses the same argument register.
            const uint32_t colour = locked(r) ? 6u : r == 9 ? 7u : 1u;
            set_arg(ctx(), 0, static_cast<uint32_t>(r));
            func_8001BAF0(rdram(), ctx());
            EXPECT_EQ(static_cast<uint32_t>(ctx()->r2), colour) << r;
        }
    }
}

TEST_F(GameOptionsScreenTest, InThePauseTheCursorStartsPastTheLockedRowsAndSkipsThem) {
    set(rdram(), pause_menu_mode, int8_t{2});
    // Leaves the cursor on locked row 0, so the set-up frame that follows has to move it to row 5
    // by itself.
    set_up_on(0);
    set(rdram(), save_screen_state, uint16_t{0});
    frame();
    EXPECT_EQ(get(rdram(), menu_cursor), 5);
    set(rdram(), match_flow::match_state, match_flow::match::mode, int16_t{1});
    set(rdram(), save_screen_state, uint16_t{0});
    frame();
    EXPECT_EQ(get(rdram(), menu_cursor), 6);
    // Going up from 6 passes the locked rows 5 to 0 and wraps to the last row, 13; going down from
    // 13 wraps to 0 and passes them again to reach 6.
    frame(button_up);
    EXPECT_EQ(get(rdram(), menu_cursor), 13);
    frame(button_down);
    EXPECT_EQ(get(rdram(), menu_cursor), 6);
    // With play style 1 row 6 is locked too.
    set_option(option::play_style_option, 1);
    // The cursor now stands on a row that has just become locked; moving down still takes it to
    // the next open row.
    frame(button_down);
    EXPECT_EQ(get(rdram(), menu_cursor), 7);
    frame(button_up);
    EXPECT_EQ(get(rdram(), menu_cursor), 13);
}

TEST_F(GameOptionsScreenTest, EveryRowChangesWithItsWraps) {
    struct Case {
        int16_t row;
        Field<int16_t> field;
        int16_t from;
        uint16_t press;
        int16_t to;
    };
    // A steps forward like right, and both ends wrap. The skater count runs from 3 to 5 rather
    // than from 0, so 5 goes to 3 and left from 3 goes to 5.
    const Case cases[] = {
        {1, option::rink_size_option, 0, button_right, 1},
        {1, option::rink_size_option, 1, button_left, 0},
        {1, option::rink_size_option, 5, button_a, 0},
        {2, option::skaters_per_side, 5, button_a, 3},
        {2, option::skaters_per_side, 3, button_left, 5},
        {3, option::computer_level_option, 4, button_right, 0},
        {3, option::computer_level_option, 0, button_left, 4},
        {4, option::period_length_option, 3, button_a, 0},
        {4, option::period_length_option, 0, button_left, 3},
        {6, option::rules_option, 2, button_right, 0},
        {6, option::rules_option, 0, button_left, 2},
        {7, option::option_row7, 0, button_a, 1},
        {9, option::option_row9, 1, button_a, 0},
        {10, option::option_row10, 0, button_left, 1},
        {11, option::option_row11, 0, button_right, 1},
    };
    // The modified flag is cleared before every press, so finding 1 afterwards proves that this
    // very change set it.
    for (const Case& c : cases) {
        set_up_on(c.row);
        set_option(c.field, c.from);
        set(rdram(), kernel::options_modified, uint16_t{0});
        frame(c.press);
        EXPECT_EQ(option_value(c.field), c.to) << "row " << c.row << " from " << c.from;
        EXPECT_EQ(get(rdram(), kernel::options_modified), 1);
    }
    // Left over from the last row 4 case, which went from 0 to 3; the rows changed after it do not
    // touch the period.
    EXPECT_EQ(period(), 103.0f);  // play style 0, length 3
    set_up_on(4);
    set_option(option::period_length_option, 3);
    frame(button_a);
    EXPECT_EQ(period(), 100.0f);
}

TEST_F(GameOptionsScreenTest, PlayStyleOneForcesThreeSkatersAndNoRulesAndSettingItBackKeepsThem) {
    set_up_on(0);
    set_option(option::skaters_per_side, 5);
    set_option(option::rules_option, 2);
    set_option(option::period_length_option, 2);
    // Row 0 goes from 0 to 1. The period is looked up again for the new style with the length
    // option kept at 2: 200 + 2 = 202.
    frame(button_a);
    EXPECT_EQ(option_value(option::play_style_option), 1);
    EXPECT_EQ(option_value(option::skaters_per_side), 3);
    EXPECT_EQ(option_value(option::rules_option), 0);
    EXPECT_EQ(period(), 202.0f);
    EXPECT_TRUE(locked(2));
    EXPECT_TRUE(locked(6));
    // The user copies follow the live fields on every running frame.
    EXPECT_EQ(option_value(option::play_style_copy), 1);
    EXPECT_EQ(option_value(option::skaters_copy), 3);
    // A count of 4 is neither the forced 3 nor the earlier 5, so the check after the switch back
    // shows that the value is left alone, neither forced again nor restored.
    set_option(option::skaters_per_side, 4);
    frame(button_left);
    EXPECT_EQ(option_value(option::play_style_option), 0);
    EXPECT_EQ(option_value(option::skaters_per_side), 4);
    EXPECT_EQ(period(), 102.0f);
}

TEST_F(GameOptionsScreenTest, RowEightAndTheCameraRowsWorkOnTheirOwnValues) {
    set(rdram(), pause_flag, uint8_t{3});  // users 2 and 3: team index 1
    set_up_on(8);
    frame(button_a);
    // Row 8 keeps one byte per team, and the press may change only the byte of the team the pause
    // belongs to.
    EXPECT_EQ(read_u8(rdram(), game_option_team_byte(option::option_row8_team, 1)), 1);
    EXPECT_EQ(read_u8(rdram(), game_option_team_byte(option::option_row8_team, 0)), 0);
    set(rdram(), pause_flag, uint8_t{0});  // outside the pause the same rule gives 1
    frame(button_left);
    EXPECT_EQ(read_u8(rdram(), game_option_team_byte(option::option_row8_team, 1)), 0);

    set(rdram(), camera_view_option, int16_t{6});
    set(rdram(), menu_cursor, int16_t{12});
    // The screen is already running, so moving the cursor by hand is enough. View 6 wraps to 0 and
    // the routine pointer must follow to entry 0.
    frame(button_right);
    EXPECT_EQ(get(rdram(), camera_view_option), 0);
    EXPECT_EQ(get(rdram(), camera_view_routine), 0x80050000u);
    set(rdram(), alt_camera_view_option, int16_t{0});
    set(rdram(), menu_cursor, int16_t{13});
    // The alternative view wraps the other way, from 0 to 6, with its own routine pointer.
    frame(button_left);
    EXPECT_EQ(get(rdram(), alt_camera_view_option), 6);
    EXPECT_EQ(get(rdram(), alt_camera_view_routine), 0x80050006u);
}

TEST_F(GameOptionsScreenTest, ScaleButtonCyclesTheScaleOfTheSelectorHeldAlone) {
    struct Case {
        uint16_t selector;
        Field<float> scale;
        std::vector<float> values;
    };
    // The values expected after successive presses. Scale a takes four values, b two and c three,
    // so the fourth press on c comes back to 0.75.
    const Case cases[] = {
        {scale_selector[0], option::player_part_scale_b, {0.5f, 1.0f, 0.5f, 1.0f}},  // never 1.5
        {scale_selector[1], option::player_part_scale_a, {1.5f, 2.0f, 0.5f, 1.0f}},
        {scale_selector[2], option::player_part_scale_c, {0.75f, 1.25f, 1.0f, 0.75f}},
    };
    for (const Case& c : cases) {
        // Nothing is reset between presses: each starts from the scale the one before it left.
        for (float expected : c.values) {
            hidden_codes(scale_button, c.selector);
            EXPECT_EQ(get(rdram(), game_options, c.scale), expected) << c.selector;
        }
    }
    // Two selectors held, or none: nothing cycles.
    const float before = get(rdram(), game_options, option::player_part_scale_a);
    // Here two selectors are held at once, which must count as no selection.
    hidden_codes(scale_button, static_cast<uint16_t>(scale_selector[1] | scale_selector[2]));
    hidden_codes(scale_button, 0);
    EXPECT_EQ(get(rdram(), game_options, option::player_part_scale_a), before);
}

TEST_F(GameOptionsScreenTest, CodeTwoReloadsTheLeagueAndTogglesTheTrade) {
    set_up_on(9);
    // The selector has to come first, with the code button held; it picks the sequence the
    // following presses are compared with.
    frame(code_2_selector, code_button);
    EXPECT_EQ(get(rdram(), frontend_screen_id), 0);  // B with the code button held does not leave
    EXPECT_EQ(get(rdram(), save_screen_state), 1);
    // One word per frame. The code button stays held throughout, since letting it go would cancel
    // the entry, and the eighth word completes the code.
    for (uint16_t word : code_2_words) frame(word, code_button);
    EXPECT_EQ(fakes_.calls_to(mode_screens::reload_league_data).size(), 1u);
    EXPECT_EQ(get(rdram(), trade_unlocked), 1);
    // Code n sets bit 5 + n, so code 2 sets bit 7, 0x80.
    EXPECT_EQ(get(rdram(), hidden_code_flags), 0x20u << 2);
    // The flag line now shows, after the values.
    text_.clear();
    plant_string(0x800AC074, "CODES:");
    plant_string(0x800AC080, "1");
    plant_string(0x800AC084, "0");
    frame(0, code_button);
    // The sixteen flags are drawn lowest bit first: bit 7 is the eighth digit, after seven zeros.
    EXPECT_EQ(text_.texts().back(), (DrawnText{40, 202, 1, 1, "CODES:0000000100000000"}));
}

TEST_F(GameOptionsScreenTest, CodeOneEndsTheGameForTheTeamWithoutAUserOnlyInPlay) {
    constexpr uint32_t code_1_sequence = 0x800A3FB4 + 16 * 1;
    // Eight equal words keep the entry simple; the test is about the effect of the code and not
    // its sequence.
    for (uint32_t k = 0; k < 8; ++k) plant_halfword(code_1_sequence + 2 * k, button_down);
    struct Case {
        int32_t state;
        int8_t owner0, owner1;
        bool applies;
        int16_t score0, score1;
    };
    // An owner of -1 means no user. With a user on team 0 alone, 5 to 5 becomes 0 to 1, a win for
    // the other team. With users on both teams or on neither, or in game state 8, the score stays.
    const Case cases[] = {
        {1, 0, -1, true, 0, 1}, {1, -1, 2, true, 1, 0}, {1, 0, 2, false, 5, 5}, {1, -1, -1, false, 5, 5}, {8, 0, -1, false, 5, 5},
    };
    for (const Case& c : cases) {
        set(rdram(), match_flow::match_state, match_flow::match::game_state, c.state);
        set(rdram(), match_flow::match_state, match_flow::match::period, int16_t{1});
        set(rdram(), match_flow::match_state, match_flow::match::stoppage_time, 12.0f);
        set(rdram(), players::team_table.at(0), players::team::owning_user, c.owner0);
        set(rdram(), players::team_table.at(1), players::team::owning_user, c.owner1);
        for (uint32_t t = 0; t < 2; ++t) set(rdram(), players::team_table.at(t), players::team::score, int16_t{5});
        set(rdram(), hidden_code_flags, uint16_t{0});
        hidden_codes(button_a, code_button);  // code 1's selector
        for (uint32_t k = 0; k < 8; ++k) hidden_codes(button_down, code_button);
        // The flag is set in every case, even where the code has no effect on the match.
        EXPECT_EQ(get(rdram(), hidden_code_flags), 0x20u << 1) << c.state << " " << int(c.owner0) << " " << int(c.owner1);
        EXPECT_EQ(get(rdram(), players::team_table.at(0), players::team::score), c.score0);
        EXPECT_EQ(get(rdram(), players::team_table.at(1), players::team::score), c.score1);
        // Where the code applies, the match jumps from period 1 to 3 with no stoppage time left.
        EXPECT_EQ(get(rdram(), match_flow::match_state, match_flow::match::period), c.applies ? 3 : 1);
        EXPECT_EQ(get(rdram(), match_flow::match_state, match_flow::match::stoppage_time), c.applies ? 0.0f : 12.0f);
    }
}

TEST_F(GameOptionsScreenTest, AWrongPressOrReleasingTheCodeButtonCancelsTheCode) {
    set_up_on(9);
    // Both variants enter the selector and the first four words correctly, then break off: the
    // first with a button that is not the fifth word, the second by releasing everything for a
    // frame.
    for (int variant = 0; variant < 2; ++variant) {
        frame(code_2_selector, code_button);
        for (int k = 0; k < 4; ++k) frame(code_2_words[k], code_button);
        if (variant == 0) frame(button_a, code_button);
        else frame(0, 0);
        // The remaining four words bring the correct presses to eight, which would complete the
        // code if the break had not discarded the first half.
        for (int k = 4; k < 8; ++k) frame(code_2_words[k], code_button);
        EXPECT_EQ(fakes_.calls_to(mode_screens::reload_league_data).size(), 0u) << variant;
        EXPECT_EQ(get(rdram(), hidden_code_flags), 0u);
    }
}

TEST_F(GameOptionsScreenTest, StartBOrTheIdleTimeLeaveToTheOptionsMenu) {
    // The screen id is set to another value after each pass, so the second button cannot succeed
    // on what the first one left.
    for (uint16_t press : {button_start, button_b}) {
        set_up_on(9);
        frame(press);
        EXPECT_EQ(get(rdram(), frontend_screen_id), screen_options_menu);
        EXPECT_EQ(get(rdram(), save_screen_state), 0);
        set(rdram(), frontend_screen_id, uint16_t{8});
    }
    set_up_on(9);
    int frames = 0;
    // The limit of 181 seconds ends the loop even if the screen does not leave by itself.
    while (get(rdram(), save_screen_state) == 1 && frames < 60 * 181) {
        frame();
        ++frames;
    }
    // 180 seconds at 60 frames are 10800. The tolerance allows for rounding, as 1/60 is not exact
    // in a float.
    EXPECT_NEAR(frames, 180 * 60, 2);
    EXPECT_EQ(sounds_.events().back(), 62u);
}

TEST_F(GameOptionsScreenTest, FightsShowOrHideEveryPlayersPanelSpriteAndSkipMissingOnes) {
    const uint32_t panels = 0x80330000;
    std::vector<uint32_t> sprites;
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t p = 0; p < 6; ++p) {
            // Two of the twelve players have a gap: player 2 of team 1 has no panel, and player 4
            // of team 0 has a panel without a sprite. That leaves ten sprites to check.
            const uint32_t player = players::player_at(t, p);
            const uint32_t panel = panels + 0x40 * (6 * t + p);
            set(rdram(), player, players::player::user_marker, (t == 1 && p == 2) ? 0u : panel);
            const uint32_t s = (t == 0 && p == 4) ? 0u : 0x80340000 + 0x40 * (6 * t + p);
            set(rdram(), panel, players::panel_record_sprite, s);
            if (s != 0 && !(t == 1 && p == 2)) sprites.push_back(s);
        }
    }
    for (int16_t fights : {int16_t{0}, int16_t{1}}) {
        set_option(option::fights_option, fights);
        sprites_.clear_events();
        func_8001B4A8(rdram(), ctx());
        for (uint32_t s : sprites) EXPECT_EQ(read_s8(rdram(), s + graphics::screen_sprite::hidden), fights == 0 ? 1 : 0);
        // Exactly one event for each of the ten sprites, so neither gap led to a sprite call.
        EXPECT_EQ(sprites_.events().size(), sprites.size());
    }
}

} // namespace
} // namespace brelk::test::game_options_screen_test
