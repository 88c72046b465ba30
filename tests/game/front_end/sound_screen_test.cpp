// The sound screen on the fixture: the cursor skipping the caption row, the wraps of the two
// numbers and the levels, the hold repeat, A on each kind of row with the music level toggle,
// and leaving with what was tested stopped.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "screen_recorders.hpp"

extern "C" {
// One call runs one frame of the screen under test. It takes its input from the menu button words
// in RDRAM, so frame() has to write those first.
zirera_func_t func_8001A0A0;
}

namespace brelk::test::sound_screen_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

// Signed 16-bit, running from 0 to 259 on this screen and wrapping at both ends.
constexpr Global<int16_t> sound_number{0x800C71C8};
// Runs from 0 to 24, again with a wrap at both ends.
constexpr Global<int16_t> song_number{0x800C71D0};

class SoundScreenTest : public GameTest {
protected:
    // The recorders are built before this body runs, so they are already in place when the first
    // frame is called. Every test therefore starts on a screen that is past its set-up, with an
    // empty sound log.
    SoundScreenTest() : sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        set(rdram(), menu_owner_pad, int16_t{-1});
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        // These are the same values that A brings back on rows 3 to 6 in the toggle test.
        const uint8_t levels[4] = {7, 8, 7, 5};
        for (uint32_t k = 0; k < 4; ++k) write_u8(rdram(), sound_levels.at(k), levels[k]);
        frame();  // set-up and the first running step
        sounds_.clear();
    }
    // A button pressed in this frame also counts as held in it, and calling with no arguments
    // means that everything has been let go.
    void frame(uint16_t pressed = 0, uint16_t held = 0) {
        set(rdram(), menu_new_presses, pressed);
        set(rdram(), menu_held_buttons, static_cast<uint16_t>(held | pressed));
        func_8001A0A0(rdram(), ctx());
    }
    int16_t cursor() const { return get(rdram(), menu_cursor); }
    // The index is the cursor row minus 3, so the music level on row 5 is level 2.
    uint8_t level(uint32_t k) const { return read_u8(rdram(), sound_levels.at(k)); }

    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

// Row 2 is the one to skip: up from 3 lands on 1 and down from 1 lands on 3. The case from 4 to 3
// shows that a normal step still moves by one row.
TEST_F(SoundScreenTest, TheCursorNeverRestsOnTheCaptionRow) {
    const struct {
        int16_t from;
        uint16_t press;
        int16_t to;
    } cases[] = {{3, button_up, 1}, {1, button_down, 3}, {0, button_up, 6}, {6, button_down, 0}, {4, button_up, 3}};
    for (const auto& c : cases) {
        set(rdram(), menu_cursor, c.from);
        frame(c.press);
        EXPECT_EQ(cursor(), c.to) << c.from;
    }
}

// Every case plants a value, presses once, then checks both the new value and the complete sound
// log of that frame.
TEST_F(SoundScreenTest, NumbersAndLevelsWrapAtBothEnds) {
    struct Case {
        int16_t row;
        uint16_t press;
        int32_t from, to;
        std::vector<std::string> log;
    };
    // Row 0 changes without a sound, while the other rows log event 63 for right and 64 for left.
    // Row 5 also sends a music command, because its level acts on the music. The row 6 case, 4 to
    // 5, is a plain step with no wrap.
    const Case cases[] = {
        {0, button_right, 259, 0, {}},
        {0, button_left, 0, 259, {}},
        {1, button_right, 24, 0, {"event 63"}},
        {1, button_left, 0, 24, {"event 64"}},
        {3, button_right, 10, 0, {"event 63"}},
        {4, button_left, 0, 10, {"event 64"}},
        {6, button_right, 4, 5, {"event 63"}},
        {5, button_right, 10, 0, {"event 63", "music 0xC0000000"}},
        {5, button_left, 0, 10, {"event 64", "music 0xC0000000"}},
    };
    for (const Case& c : cases) {
        set(rdram(), menu_cursor, c.row);
        auto value = [&]() -> int32_t {
            if (c.row == 0) return get(rdram(), sound_number);
            if (c.row == 1) return get(rdram(), song_number);
            // Only rows 3 to 6 may reach this line. Row 2 has no value, and its index would wrap
            // around as an unsigned number.
            return level(static_cast<uint32_t>(c.row - 3));
        };
        if (c.row == 0) set(rdram(), sound_number, static_cast<int16_t>(c.from));
        else if (c.row == 1) set(rdram(), song_number, static_cast<int16_t>(c.from));
        else write_u8(rdram(), sound_levels.at(static_cast<uint32_t>(c.row - 3)), static_cast<uint8_t>(c.from));
        // The log is compared as a whole, so entries from the case before must go first.
        sounds_.clear();
        frame(c.press);
        EXPECT_EQ(value(), c.to) << "row " << c.row << " from " << c.from;
        EXPECT_EQ(sounds_.log(), c.log) << "row " << c.row;
    }
}

// The gaps between changes shrink from 30 frames to 10, then 5 and 5, and then stay at 2.
TEST_F(SoundScreenTest, HoldingRightRepeatsAfterThirtyFortyFortyFiveFiftyThenEverySecondFrame) {
    set(rdram(), menu_cursor, int16_t{1});
    std::vector<int> changes;
    frame(button_right);  // the press itself: frame 0
    changes.push_back(0);
    for (int f = 1; f <= 56; ++f) {
        // Comparing with the value just before the frame finds a step even when the song number
        // wraps from 24 to 0.
        const int16_t before = get(rdram(), song_number);
        frame(0, button_right);
        if (get(rdram(), song_number) != before) changes.push_back(f);
    }
    EXPECT_EQ(changes, (std::vector<int>{0, 30, 40, 45, 50, 52, 54, 56}));
    // Letting go restarts the count.
    frame();
    const int16_t before = get(rdram(), song_number);
    // This holds for 29 frames, one short of the first repeat. Had the count carried on from the
    // 56 frames before, the number would already be changing every second frame.
    for (int f = 1; f < 30; ++f) frame(0, button_right);
    EXPECT_EQ(get(rdram(), song_number), before);
}

// The parts build on each other: the song tested on row 1 is the one that the music level restarts
// later, so their order matters.
TEST_F(SoundScreenTest, ATestsSoundsAndSongsAndTogglesTheLevels) {
    set(rdram(), menu_cursor, int16_t{0});
    set(rdram(), sound_number, int16_t{12});
    frame(button_a);
    set(rdram(), sound_number, int16_t{13});
    // The number has changed since the last test, so the old sound is stopped first: 0x800C is 12
    // with bit 0x8000 set. Then 13 starts as 0xD.
    frame(button_a);
    // Testing the same number again sends 0xD without a stop before it, which is why three presses
    // give four commands.
    frame(button_a);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"sound command 0xC", "sound command 0x800C", "sound command 0xD",
                                                        "sound command 0xD"}));
    sounds_.clear();
    set(rdram(), menu_cursor, int16_t{1});
    set(rdram(), song_number, int16_t{4});
    frame(button_a);
    // Unlike a sound, a song is stopped with 0x40000000 before it starts again, even when the
    // number is the same. The start command is 0x80000000 plus the song number.
    frame(button_a);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"music 0x80000004", "music 0x40000000", "music 0x80000004"}));

    // The music level: 7 to 0 stops the music, back to 7 restarts the last tested song.
    sounds_.clear();
    set(rdram(), menu_cursor, int16_t{5});
    frame(button_a);
    EXPECT_EQ(level(2), 0);
    frame(button_a);
    EXPECT_EQ(level(2), 7);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"event 61", "music 0x40000000", "event 61", "music 0x80000004"}));
    // A gives 0 only when the level is at its row's own value, and otherwise sets that value: on
    // row 3, 7 becomes 0 but 2 becomes 7, and on row 6, 9 becomes 5. Row 5 is covered by the steps
    // above.
    const struct {
        int16_t row;
        uint8_t from, to;
    } levels[] = {{3, 7, 0}, {3, 2, 7}, {4, 8, 0}, {4, 0, 8}, {6, 5, 0}, {6, 9, 5}};
    for (const auto& c : levels) {
        set(rdram(), menu_cursor, c.row);
        write_u8(rdram(), sound_levels.at(static_cast<uint32_t>(c.row - 3)), c.from);
        frame(button_a);
        EXPECT_EQ(level(static_cast<uint32_t>(c.row - 3)), c.to) << c.row;
    }
}

// The cursor is not set here, so the test relies on set-up leaving it on row 0, where A plays the
// sound number.
TEST_F(SoundScreenTest, LeavingStopsTheTestedSoundAndTheMusic) {
    set(rdram(), sound_number, int16_t{7});
    frame(button_a);
    sounds_.clear();
    frame(button_b);
    // Sound 7 is stopped as 0x8007, and the music stop is sent even though no song was tested. The
    // event for B comes last.
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"sound command 0x8007", "music 0x40000000", "event 62"}));
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_options_menu);
    EXPECT_EQ(get(rdram(), save_screen_state), 0);
}

} // namespace
} // namespace brelk::test::sound_screen_test
