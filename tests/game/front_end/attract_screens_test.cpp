// The intro and attract screens on the fixture: display times, which presses cut them short
// before and after the intro has been seen, the pak start-up of the first intro, the text pages'
// lists, and the leave with START.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
zirera_func_t func_8001F67C, func_80022804, func_80022920, func_80022A68;
}

namespace brelk::test::attract_screens_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

constexpr uint32_t strings = 0x80300000;

class AttractScreensTest : public GameTest {
protected:
    AttractScreensTest() : driver_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        fakes_.fake(match_flow::join_in_check);
        fakes_.fake(kernel::start_pak_system);
        driver_.set_frame_time(1.0f);
        for (uint32_t table : {0x800A3A80u, 0x800A3AE0u}) {
            for (uint32_t line = 0; line < 24; ++line) {
                plant_string(strings + 8 * line, "L" + std::to_string(line));
                plant_word(table + 4 * line, strings + 8 * line);
            }
        }
    }

    // Runs `screen` once per frame from its set-up, pressing `presses`[n] on call n + 1 (none
    // past the list), until it leaves or `limit` calls; returns the number of calls.
    int run(zirera_func_t* screen, const std::vector<uint16_t>& presses, int limit = 100) {
        set(rdram(), frontend_screen_id, 7);
        set(rdram(), save_screen_state, 0);
        int calls = 0;
        while (get(rdram(), frontend_screen_id) == 7 && calls < limit) {
            const uint16_t pressed = static_cast<std::size_t>(calls) < presses.size() ? presses[static_cast<std::size_t>(calls)] : 0;
            set(rdram(), menu_new_presses, pressed);
            ++calls;
            screen(rdram(), ctx());
        }
        return calls;
    }

    FrameDriver driver_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

TEST_F(AttractScreensTest, TheFirstIntroRunsUncutAndStartsThePakSystemOnItsFourthFrame) {
    std::vector<int> pak_starts;
    fakes_.fake(kernel::start_pak_system, [&](uint8_t*, zirera_context*) { pak_starts.push_back(0); });
    const std::vector<uint16_t> every_choice = {button_a, button_b, button_start, button_a, button_b, button_start};
    EXPECT_EQ(run(func_80022A68, every_choice), 6);
    EXPECT_EQ(fakes_.calls_to(kernel::start_pak_system).size(), 1u);
    EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0x80000010}));
    // START on the frame on which the time ran out leaves with START.
    EXPECT_EQ(get(rdram(), frontend_screen_id), 99);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 1);
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 1);
    EXPECT_EQ(fakes_.calls_to(match_flow::join_in_check).size(), 1u);
    EXPECT_EQ(get(rdram(), save_screen_state), 0);
}

TEST_F(AttractScreensTest, TheIntroFindsThePakStartUpOnlyOnItsFourthCall) {
    int call = 0, started_on = 0;
    fakes_.fake(kernel::start_pak_system, [&](uint8_t*, zirera_context*) { started_on = call; });
    set(rdram(), frontend_screen_id, 7);
    for (call = 1; call <= 6; ++call) func_80022A68(rdram(), ctx());
    EXPECT_EQ(started_on, 4);
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 0);  // left by the time alone
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 0);
}

TEST_F(AttractScreensTest, ALaterIntroSkipsThePakSystemAndIsCutByABOrStart) {
    const struct {
        uint16_t press;
        int16_t exit_flag;
    } cases[] = {{button_a, 0}, {button_b, 0}, {button_start, 1}, {button_z, -1}};
    for (const auto& c : cases) {
        fakes_.clear_calls();
        set(rdram(), frontend_intro_seen, 1);
        set(rdram(), frontend_exit_flag, 0);
        const int calls = run(func_80022A68, {0, c.press});
        EXPECT_EQ(calls, c.exit_flag < 0 ? 6 : 2) << c.press;
        EXPECT_EQ(fakes_.calls_to(kernel::start_pak_system).size(), 0u) << c.press;
        EXPECT_EQ(get(rdram(), frontend_exit_flag), c.exit_flag < 0 ? 0 : c.exit_flag) << c.press;
    }
}

TEST_F(AttractScreensTest, PageAIsKeptUpByOtherPressesAndCutOnlyOnceTheIntroHasBeenSeen) {
    // Time alone: 4 seconds from the set-up call.
    EXPECT_EQ(run(func_80022920, {}), 5);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 1);
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 0);

    // Pad presses every third frame keep it up.
    set(rdram(), frontend_intro_seen, 0);
    std::vector<uint16_t> pad(40, 0);
    for (std::size_t i = 2; i < pad.size(); i += 3) pad[i] = button_right;
    EXPECT_EQ(run(func_80022920, pad), 43);

    // Before the intro is seen B only restarts the time and START is ignored; after, B cuts it.
    set(rdram(), frontend_intro_seen, 0);
    EXPECT_EQ(run(func_80022920, {0, button_b, button_start, button_start}), 6);
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 0);
    EXPECT_EQ(run(func_80022920, {0, button_b}), 2);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 1);
}

TEST_F(AttractScreensTest, PageADrawsItsTwentyFourLinesEveryRunningFrame) {
    run(func_80022920, {}, 3);
    // The set-up call draws nothing; the next two draw all 24 lines in font 6.
    ASSERT_EQ(text_.texts().size(), 48u);
    EXPECT_EQ(text_.texts()[0], (DrawnText{152, 24, 7, 6, "L0"}));
    EXPECT_EQ(text_.texts()[23].y, 24 + 23 * 8);
    EXPECT_EQ(get(rdram(), menu_list_offset_y), 8);
    EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0x80000011}));
}

TEST_F(AttractScreensTest, PageBIsCutByAnyChoiceAtAnyTimeAndStopsTheMusic) {
    EXPECT_EQ(run(func_8001F67C, {0, button_start}), 2);
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 1);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 1);
    EXPECT_EQ(fakes_.calls_to(match_flow::join_in_check).size(), 1u);
    EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0x80000011, 0x40000000}));
    sounds_.clear();
    set(rdram(), frontend_exit_flag, 0);
    EXPECT_EQ(run(func_8001F67C, {}), 5);
    EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0x80000011, 0x40000000}));
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 0);
}

TEST_F(AttractScreensTest, TheTitleCardCannotBeCutOnItsFirstFourFrames) {
    EXPECT_EQ(run(func_80022804, {button_start, button_a, button_b, button_start, button_a}), 5);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"music 0x80000000", "phrase", "announcer cleared", "music 0x40000000"}));
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 0);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 0);
    sounds_.clear();
    // Without presses: 16 seconds once the countdown runs, from the fifth call.
    EXPECT_EQ(run(func_80022804, {}), 4 + 17);
    EXPECT_EQ(sounds_.log().back(), "music 0x40000000");
}

} // namespace
} // namespace brelk::test::attract_screens_test
