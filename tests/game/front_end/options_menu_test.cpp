// The options menu on the fixture: three items in the front end and five in the pause, the
// team flags by the pausing user's team index, the targets with the cursor pushed, the pad chosen
// for the button configuration, going back and the idle time.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "screen_recorders.hpp"

extern "C" {
// Runs one frame of the menu per call, so each test is a series of calls with pad presses planted
// in between. A call made while save_screen_state is 0 enters the screen; the state is then 1
// until a choice, going back or the idle time leaves it and sets it to 0 again.
zirera_func_t func_8001CD94;
}

namespace brelk::test::options_menu_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

// The item texts lie 0x10 bytes apart here, so a longer text would run into the next one.
constexpr uint32_t strings = 0x80300000;
// The two per-team flag pairs of the game options that the pause's items 3 and 4 toggle, one
// byte per team index.
constexpr uint32_t pause_flags_a = 0x800EA06C, pause_flags_b = 0x800EA06A;

class OptionsMenuTest : public GameTest {
protected:
    OptionsMenuTest() : sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        // Only the first three texts are drawn from these tables. In the pause, items 3 and 4 show
        // the flag texts planted further down, so "x" or "y" on the screen would mean that the
        // wrong table entry was used.
        const char* items[5] = {"GAME", "BUTTONS", "SOUND", "x", "y"};
        for (uint32_t k = 0; k < 5; ++k) {
            plant_string(strings + 0x10 * k, items[k]);
            plant_word(0x800A3BB4 + 4 * k, strings + 0x10 * k);
        }
        // The pause's table begins 0xC bytes into the five words just written, so this loop
        // replaces entries 3 and 4 of the first one. It has to run second: the front end keeps
        // three words of its own and the pause gets all five.
        for (uint32_t k = 0; k < 5; ++k) plant_word(0x800A3BC0 + 4 * k, strings + 0x10 * k);
        plant_string(0x800ABF58, "A ON");
        plant_string(0x800ABF6C, "A OFF");
        plant_string(0x800ABF80, "B ON");
        plant_string(0x800ABF94, "B OFF");
        plant_string(0x800ABF4C, "PAD %d");
        plant(0x800A3BD4, {8, 9, 12});
        set(rdram(), menu_owner_pad, int16_t{-1});
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
    }

    // Gives the press to one pad and to the combined word, since the menu reads both. Texts are
    // cleared first, so the recorder holds this frame's drawing alone. With a port above 3 no pad
    // has the press, though the combined word still does.
    void frame(uint16_t pressed = 0, uint32_t port = 0) {
        for (uint32_t p = 0; p < 4; ++p) write_u16(rdram(), kernel::pad_new_presses + 2 * p, p == port ? pressed : 0);
        set(rdram(), menu_new_presses, pressed);
        text_.clear();
        func_8001CD94(rdram(), ctx());
    }
    // Leaves out the pad caption, planted as "PAD %d", by its prefix; an item text starting with
    // PAD would be lost too.
    std::vector<std::string> items_drawn() const {
        std::vector<std::string> out;
        for (const auto& t : text_.texts()) {
            if (t.text.rfind("PAD", 0) != 0) out.push_back(t.text);
        }
        return out;
    }
    int16_t cursor() const { return get(rdram(), menu_cursor); }
    // The pairs are adjacent, B at 0x800EA06A and A at 0x800EA06C, so a team index of 2 in B would
    // read A's first byte.
    uint8_t flag(uint32_t pair, uint32_t team) const { return read_u8(rdram(), pair + team); }

    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

TEST_F(OptionsMenuTest, TheFrontEndListHasThreeItemsThatWrap) {
    frame();
    EXPECT_EQ(items_drawn(), (std::vector<std::string>{"GAME", "BUTTONS", "SOUND"}));
    EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0x0009FFFF}));
    frame(button_up);
    EXPECT_EQ(cursor(), 2);
    frame(button_down);
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{63, 64}));
}

TEST_F(OptionsMenuTest, InThePauseFiveItemsShowThePausingTeamsFlags) {
    struct Case {
        uint8_t pause_flag;
        uint32_t team;
    };
    // Pause flags 1 and 2 must lead to team 0's bytes, 3 and 4 to team 1's. The state is zeroed
    // for each case so that the menu is entered again with the cursor at 0; the case before leaves
    // it at 3.
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{4, 1}}) {
        set(rdram(), save_screen_state, uint16_t{0});
        set(rdram(), pause_flag, c.pause_flag);
        for (uint32_t t = 0; t < 2; ++t) {
            write_u8(rdram(), pause_flags_a + t, 0);
            write_u8(rdram(), pause_flags_b + t, 0);
        }
        // One byte of the four is set, so a wrong team index or swapped pairs would change the two
        // flag texts expected below.
        write_u8(rdram(), pause_flags_b + c.team, 1);
        frame();
        EXPECT_EQ(items_drawn(), (std::vector<std::string>{"GAME", "BUTTONS", "SOUND", "A OFF", "B ON"})) << int(c.pause_flag);
        // Up from 0 reaches the last flag item; A there toggles the team's flag and stays.
        frame(button_up);
        EXPECT_EQ(cursor(), 4);
        frame(button_a);
        EXPECT_EQ(flag(pause_flags_b, c.team), 0);
        EXPECT_EQ(flag(pause_flags_b, 1 - c.team), 0);
        frame(button_up);
        frame(button_a);
        EXPECT_EQ(flag(pause_flags_a, c.team), 1);
        EXPECT_EQ(flag(pause_flags_a, 1 - c.team), 0);
        EXPECT_EQ(cursor(), 3);
        EXPECT_EQ(get(rdram(), save_screen_state), 1);
        frame();
        EXPECT_EQ(items_drawn(), (std::vector<std::string>{"GAME", "BUTTONS", "SOUND", "A ON", "B OFF"}));
    }
}

TEST_F(OptionsMenuTest, AChoiceLeadsToItsScreenWithTheCursorPushed) {
    struct Case {
        int16_t cursor;
        uint16_t screen;
    };
    // Item 1 is absent because its pad choice has a test of its own. The last case leaves cursor 2
    // on the stack, which the return after the loop relies on.
    for (const Case c : {Case{0, 8}, Case{2, 12}}) {
        set(rdram(), save_screen_state, uint16_t{0});
        set(rdram(), menu_cursor_depth, int8_t{1});
        frame();
        set(rdram(), menu_cursor, c.cursor);
        frame(button_a);
        EXPECT_EQ(get(rdram(), frontend_screen_id), c.screen);
        EXPECT_EQ(get(rdram(), save_screen_state), 0);
        EXPECT_EQ(get(rdram(), menu_cursor_depth), 2);
        EXPECT_EQ(read_s16(rdram(), menu_cursor_stack.at(1)), c.cursor);
    }
    // Coming back restores the cursor from the stack.
    frame();
    EXPECT_EQ(cursor(), 2);
    EXPECT_EQ(get(rdram(), menu_cursor_depth), 1);
}

TEST_F(OptionsMenuTest, TheButtonConfigurationTakesTheLowestPadThatPressedA) {
    frame();
    set(rdram(), menu_cursor, int16_t{1});
    // Written by hand because frame() gives a press to a single port. Pads 1 and 3 both press A,
    // and menu_next_screen must come out as 1, the lower of them.
    write_u16(rdram(), kernel::pad_new_presses + 2 * 1, button_a);
    write_u16(rdram(), kernel::pad_new_presses + 2 * 3, button_a);
    set(rdram(), menu_new_presses, button_a);
    func_8001CD94(rdram(), ctx());
    EXPECT_EQ(get(rdram(), frontend_screen_id), 9);
    EXPECT_EQ(get(rdram(), menu_next_screen), 1);
}

TEST_F(OptionsMenuTest, BackAndTheIdleTimeReturnToTheTitleMenuAlsoInThePause) {
    for (uint8_t paused : {uint8_t{0}, uint8_t{2}}) {
        set(rdram(), pause_flag, paused);
        set(rdram(), save_screen_state, uint16_t{0});
        frame();
        frame(button_b);
        EXPECT_EQ(get(rdram(), frontend_screen_id), screen_title_menu);
        EXPECT_EQ(get(rdram(), save_screen_state), 0);
        set(rdram(), frontend_screen_id, uint16_t{7});
        frame();
        int frames = 0;
        // The limit is one second beyond the expected 180 * 60 = 10800 frames, so a menu that
        // never times out ends the loop and fails the check. The tolerance of 2 leaves room for
        // rounding in the summed frame times.
        while (get(rdram(), save_screen_state) == 1 && frames < 60 * 181) {
            frame();
            ++frames;
        }
        EXPECT_NEAR(frames, 180 * 60, 2);
        EXPECT_EQ(get(rdram(), frontend_screen_id), screen_title_menu);
        EXPECT_EQ(sounds_.events().back(), 62u);
    }
}

} // namespace
} // namespace brelk::test::options_menu_test
