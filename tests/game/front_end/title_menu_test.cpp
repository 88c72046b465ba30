// The title menu on the fixture: its set-up and bands, the cursor, every choice with its next
// screen, flags, sounds and activated user, the idle time, the cursor restored from the stack,
// a full sprite pool, and a whole front-end run from the main loop's entry.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// The first runs a single frame of the title menu. The second takes a screen id as its argument
// and runs the front end until it is left.
zirera_func_t func_80021F48, func_80023920;
}

namespace brelk::test::title_menu_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace match = brelk::game::front_end::match_flow::match;

constexpr uint32_t league_address = 0x80280000;
// Base of the planted texts, in slots of 8 bytes: item texts from 0, band names from 0x40 and the
// shared help text at 0x80. New strings must keep clear of these ranges.
constexpr uint32_t strings = 0x80300000;
constexpr uint32_t match_state = match_flow::match_state;

class TitleMenuTest : public GameTest {
protected:
    TitleMenuTest() : driver_(fakes_, rdram()), sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        // With a fake in its place, each call is recorded with its arguments, so tests can tell
        // which pad was activated.
        fakes_.fake(match_flow::activate_user);
        // The short names T0 to T25 carry the team number, so a logo's sprite name shows which
        // team it belongs to. The tests count on 26 teams for the wrap from T25 to T0.
        std::vector<LeagueTeamData> teams;
        for (int t = 0; t < 26; ++t) teams.push_back({"Team " + std::to_string(t), "T" + std::to_string(t), 0, 0, {}});
        plant_league(rdram(), league_address, league_block_bytes(teams, {}));
        plant_string(0x800ABF3C, "TA");
        plant_string(0x800ABF40, "TB");
        // The two formats give a logo a different ending by where its name was made: L at set-up
        // and R when it comes back at the right. Team 6 coming back is therefore T6R.
        plant_string(0x800ABF44, "%sL");
        plant_string(0x800ABF48, "%sR");
        plant_string(0x800ABDE0, "PNL");
        // The menu reads its item texts through a table of pointers, so both the string and the
        // word that points to it are planted.
        for (uint32_t k = 0; k < 5; ++k) {
            plant_string(strings + 8 * k, "I" + std::to_string(k));
            plant_word(0x800A3B4C + 4 * k, strings + 8 * k);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            plant_string(strings + 0x40 + 8 * k, "B" + std::to_string(k));
            plant_word(0x800A3F90 + 4 * k, strings + 0x40 + 8 * k);
        }
        set(rdram(), frontend_screen_id, screen_title_menu);
    }

    // One frame of the title menu with these new presses and held buttons on pad 0.
    void frame(uint16_t pressed = 0, uint16_t held = 0) {
        // The press goes into the pad words as well as the menu words, so both places agree on the
        // input of this frame.
        write_u16(rdram(), kernel::pad_new_presses, pressed);
        write_u16(rdram(), kernel::pad_held_buttons, held | pressed);
        set(rdram(), menu_new_presses, pressed);
        set(rdram(), menu_held_buttons, static_cast<uint16_t>(held | pressed));
        func_80021F48(rdram(), ctx());
    }
    // The set-up frame, then the cursor moved to `cursor` without a sound in the log.
    void set_up_on(int16_t cursor) {
        // Set-up writes the cursor itself, so it has to run before the wanted row is set. It also
        // logs its music command, which is why the logs are cleared afterwards.
        frame();
        set(rdram(), menu_cursor, cursor);
        sounds_.clear();
        fakes_.clear_calls();
    }
    // Slots 0 and 1 hold the two titles, 2 to 5 the lower band and 6 to 11 the team logos. A slot
    // holds 0 when no sprite could be made.
    uint32_t title_sprite(uint32_t k) const { return read_u32(rdram(), title_sprites.at(k)); }

    FrameDriver driver_;
    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

// One call does the set-up and the first running step, so the values expected here already include
// one frame of movement and time.
TEST_F(TitleMenuTest, SetUpMakesThePanelTitlesAndBandsAndRunsTheFirstStep) {
    frame();
    EXPECT_EQ(get(rdram(), save_screen_state), 1);
    // One frame of 1/60 s has already been taken off the 180 seconds.
    EXPECT_EQ(get(rdram(), screen_countdown), 180.0f - 1.0f / 60.0f);
    EXPECT_EQ(get(rdram(), menu_cursor), 0);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"music 0x6FFFF"}));
    // The 12 are the sprites reachable through title_sprite: 2 titles, 4 band pictures and 6
    // logos.
    EXPECT_EQ(sprites_.count(), 6u + 12u);
    EXPECT_EQ(sprites_.name_of(title_sprite(0)), "TA");
    EXPECT_EQ((std::vector<int16_t>{sprites_.x(title_sprite(0)), sprites_.y(title_sprite(0)), sprites_.x(title_sprite(1)),
                                    sprites_.y(title_sprite(1))}),
              (std::vector<int16_t>{0, 91, 224, 116}));
    EXPECT_EQ(get(rdram(), title_sprite(1), graphics::screen_sprite::alpha), 0xC0);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(sprites_.name_of(title_sprite(2 + k)), "B" + std::to_string(k));
        // The pictures start 92 apart from -46 and move right by 2 each frame, so after one step
        // they stand at -44, 48, 140 and 232.
        EXPECT_EQ(sprites_.x(title_sprite(2 + k)), -46 + 92 * static_cast<int32_t>(k) + 2) << k;
        EXPECT_EQ(sprites_.y(title_sprite(2 + k)), 170);
    }
    // Logo 0 reached -50 in the first step and came back at the right with team 6.
    EXPECT_EQ(sprites_.name_of(title_sprite(6)), "T6R");
    // Six logos spaced 62 apart make a loop of 372, and -50 + 372 is 322, so the spacing is kept
    // when a logo returns.
    EXPECT_EQ(sprites_.x(title_sprite(6)), 322);
    for (uint32_t k = 1; k < 6; ++k) {
        EXPECT_EQ(sprites_.name_of(title_sprite(6 + k)), "T" + std::to_string(k) + "L");
        // Logos move left by 2 each frame, so logo 1 goes from 14 to 12 and logo 5 from 262 to
        // 260.
        EXPECT_EQ(sprites_.x(title_sprite(6 + k)), -48 + 62 * static_cast<int32_t>(k) - 2) << k;
        EXPECT_EQ(sprites_.y(title_sprite(6 + k)), 16);
    }
    // Teams 0 to 5 were used by the set-up, and 6 is the one just given to the returning logo.
    EXPECT_EQ(get(rdram(), title_logo_team), 6);
    EXPECT_EQ(text_.strings(), (std::vector<std::string>{"I0", "I1", "I2", "I3", "I4"}));
    // The item under the cursor is drawn in colour 7 and another item in colour 1.
    EXPECT_EQ(text_.texts()[0].colour, 7u);
    EXPECT_EQ(text_.texts()[1].colour, 1u);
}

// Logo 3 is used because it keeps its set-up name, while logo 0 is renamed with the other format
// in the very first step.
TEST_F(TitleMenuTest, ALogoNameLongerThanItsBufferIsCutToIt) {
    plant_string(0x800ABF44, "%s-with-a-format-far-longer-than-the-name-buffer");
    frame();
    // The name keeps 31 characters, which with the closing zero fill 32 bytes.
    const std::string expected = std::string("T3-with-a-format-far-longer-than-the-name-buffer").substr(0, 31);
    EXPECT_EQ(sprites_.name_of(title_sprite(6 + 3)), expected);
    // The position is still the normal one, 136, so the long name did not disturb it.
    EXPECT_EQ(sprites_.x(title_sprite(6 + 3)), -48 + 62 * 3 - 2);
}

TEST_F(TitleMenuTest, TheLogoBandShowsEveryTeamInOrderAndTheOtherBandWraps) {
    std::vector<std::string> renewed;
    // A logo returns on frame 1 and then every 31 frames, 62 pixels at 2 a frame, which gives 26
    // returns in 800 frames. At 1/60 s each, that is about 13 seconds, far below the idle limit.
    for (int f = 0; f < 800; ++f) frame();
    for (const auto& e : sprites_.events()) {
        // Names given at set-up are not among these events, so the list begins with the first
        // returning logo, T6R.
        if (e.kind == SpriteEvent::image_set) renewed.push_back(e.name);
    }
    ASSERT_GE(renewed.size(), 22u);
    // The count starts at team 6, so entry 19 is T25, entry 20 is T0 and entry 21 is T1. Fewer
    // than 21 entries would not reach the wrap.
    for (std::size_t i = 0; i < 22; ++i) EXPECT_EQ(renewed[i], "T" + std::to_string((6 + i) % 26) + "R") << i;
    for (uint32_t k = 0; k < 4; ++k) {
        const int16_t x = sprites_.x(title_sprite(2 + k));
        // The range from -46 up to but not including 322 is 368 wide, exactly four pictures at 92
        // apart.
        EXPECT_GE(x, -46);
        EXPECT_LT(x, 322);
    }
}

// Up logs event 63 and down event 64, also on the presses that wrap between items 0 and 4.
TEST_F(TitleMenuTest, TheCursorWrapsAtBothEndsWithItsSounds) {
    set_up_on(0);
    frame(button_up);
    EXPECT_EQ(get(rdram(), menu_cursor), 4);
    frame(button_down);
    EXPECT_EQ(get(rdram(), menu_cursor), 0);
    frame(button_down);
    EXPECT_EQ(get(rdram(), menu_cursor), 1);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"event 63", "event 64", "event 64"}));
    EXPECT_EQ(get(rdram(), save_screen_state), 1);
}

// START starts a game from any item except 1, which opens the series menu, while A follows the
// item under the cursor. Only START can set the quick start, and only together with Z, a C button
// or B.
TEST_F(TitleMenuTest, EveryChoiceLeadsToItsScreenWithItsFlagsAndSounds) {
    const std::vector<std::string> game_start = {"music 0x40000000", "event 61"};
    const struct {
        const char* name;
        int16_t cursor;
        uint16_t pressed, held;
        uint16_t next;
        uint8_t quick_start, back_to_attract;
        // The match state is planted as 5 before each case, so 0 here means that the choice reset
        // it and 5 that it was left alone.
        int16_t exit_flag, match_state;
        std::vector<std::string> sounds;
        bool activates;
    } cases[] = {
        {"START on item 0 starts a game", 0, button_start, 0, 99, 0, 0, 0, 0, game_start, true},
        {"START on item 1 opens the series menu", 1, button_start, 0, 6, 0, 0, 0, 5, game_start, true},
        {"START on item 2 starts a game", 2, button_start, 0, 99, 0, 0, 0, 0, game_start, true},
        {"START on item 3 starts a game", 3, button_start, 0, 99, 0, 0, 0, 0, game_start, true},
        {"START on item 4 starts a game", 4, button_start, 0, 99, 0, 0, 0, 0, game_start, true},
        {"START with Z held is a quick start", 3, button_start, button_z, 99, 1, 0, 0, 0, game_start, true},
        {"START with a C button held is a quick start", 0, button_start, 0x0002, 99, 1, 0, 0, 0, game_start, true},
        {"START with B pressed too is a quick start", 0, button_start | button_b, 0, 99, 1, 0, 0, 0, game_start, true},
        {"START with only the pad held is not", 0, button_start, button_up, 99, 0, 0, 0, 0, game_start, true},
        {"A on item 0 starts a game", 0, button_a, 0, 99, 0, 0, 0, 0, game_start, true},
        {"A with Z held never sets the quick start", 0, button_a, button_z, 99, 0, 0, 0, 0, game_start, true},
        {"A on item 1 opens the series menu", 1, button_a, 0, 6, 0, 0, 0, 5, game_start, true},
        {"A on item 2 opens the mode menu", 2, button_a, 0, 11, 0, 0, 0, 5, game_start, true},
        {"A on item 3 opens the data menu", 3, button_a, 0, 3, 0, 0, 0, 5, game_start, false},
        {"A on item 4 opens the option menu", 4, button_a, 0, 7, 0, 0, 0, 5, game_start, false},
        {"B goes back to the attract sequence", 2, button_b, 0, 99, 0, 1, 1, 5, {"event 62", "event 61"}, false},
    };
    // Each case begins again from the set-up: state 0 makes the next frame a set-up frame, and an
    // empty cursor stack makes the depth of 1 checked at the end come from this case alone.
    for (const auto& c : cases) {
        set(rdram(), save_screen_state, 0);
        set(rdram(), menu_cursor_depth, 0);
        set(rdram(), frontend_exit_flag, 0);
        set(rdram(), frontend_screen_id, screen_title_menu);
        set(rdram(), match_state, match::state, 5);
        set(rdram(), match_state, match::quick_start, 0);
        set(rdram(), match_state, match::back_to_attract, 0);
        // This also clears the recorded calls, so the count of activations below belongs to this
        // case only.
        set_up_on(c.cursor);
        frame(c.pressed, c.held);
        EXPECT_EQ(get(rdram(), frontend_screen_id), c.next) << c.name;
        EXPECT_EQ(get(rdram(), match_state, match::quick_start), c.quick_start) << c.name;
        EXPECT_EQ(get(rdram(), match_state, match::back_to_attract), c.back_to_attract) << c.name;
        EXPECT_EQ(get(rdram(), frontend_exit_flag), c.exit_flag) << c.name;
        EXPECT_EQ(get(rdram(), match_state, match::state), c.match_state) << c.name;
        EXPECT_EQ(sounds_.log(), c.sounds) << c.name;
        const auto activations = fakes_.calls_to(match_flow::activate_user);
        EXPECT_EQ(activations.size(), c.activates ? 1u : 0u) << c.name;
        // A failed EXPECT does not end the test, so the list is checked before its first entry is
        // read. The argument is 0 because frame() presses on pad 0.
        if (c.activates && !activations.empty()) {
            EXPECT_EQ(activations[0].a0, 0u) << c.name;
        }
        // The leave step saves the cursor at level 0.
        EXPECT_EQ(get(rdram(), save_screen_state), 0) << c.name;
        EXPECT_EQ(read_s16(rdram(), menu_cursor_stack.at(0)), c.cursor) << c.name;
        EXPECT_EQ(get(rdram(), menu_cursor_depth), 1) << c.name;
    }
}

// With frames of one second, the number of calls can be read as seconds. The limit of 1000 ends
// the loop if the menu never leaves.
TEST_F(TitleMenuTest, The180SecondIdleTimeLeavesAsBDoesAndAnyPressRestartsIt) {
    driver_.set_frame_time(1.0f);
    int calls = 0;
    while (get(rdram(), frontend_screen_id) == screen_title_menu && calls < 1000) {
        ++calls;
        frame(calls == 100 ? uint16_t{0x0002} : uint16_t{0});
    }
    // 180 s from the set-up call, restarted by the ignored C-left press on call 100.
    EXPECT_EQ(calls, 100 + 181);
    EXPECT_EQ(get(rdram(), frontend_screen_id), 99);
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 1);
    EXPECT_EQ(get(rdram(), match_state, match::back_to_attract), 1);
    // These are the events of the B choice, in the same order. Only event numbers are compared, so
    // the music command from the set-up does not matter.
    EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{62, 61}));
}

// Set-up takes the cursor from entry 0 whatever the depth, then lowers the depth by one. With
// depth 2 and entries 2 and 5 the cursor becomes 2, not 5, and the depth 1. At depth 0 the entries
// are ignored, and cursor and depth stay 0.
TEST_F(TitleMenuTest, TheCursorComesBackFromLevelZeroOfTheStack) {
    const struct {
        int8_t depth;
        int16_t entry0, entry1;
        int16_t cursor;
        int8_t depth_after;
    } cases[] = {{0, 3, 2, 0, 0}, {1, 4, -1, 4, 0}, {2, 2, 5, 2, 1}};
    for (const auto& c : cases) {
        set(rdram(), save_screen_state, 0);
        set(rdram(), menu_cursor_depth, c.depth);
        write_u16(rdram(), menu_cursor_stack.at(0), static_cast<uint16_t>(c.entry0));
        write_u16(rdram(), menu_cursor_stack.at(1), static_cast<uint16_t>(c.entry1));
        frame();
        // The depth is widened to int because an int8_t would be printed as a character.
        EXPECT_EQ(get(rdram(), menu_cursor), c.cursor) << int{c.depth};
        EXPECT_EQ(get(rdram(), menu_cursor_depth), c.depth_after) << int{c.depth};
    }
}

// With no sprite to be had, every slot stays 0, and both the movement and the choices must cope
// with that.
TEST_F(TitleMenuTest, AFullSpritePoolLeavesTheMenuWithoutPicturesButWorking) {
    sprites_.set_capacity(0);
    // Forty frames go past frames 1 and 32, when logos would come back and get a new picture.
    for (int f = 0; f < 40; ++f) frame();
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(title_sprite(k), 0u) << k;
    frame(button_down);
    // The cursor is on item 1 after the press down, so A opens the series menu just as it does
    // with pictures.
    frame(button_a);
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_series_menu);
}

// Here the input comes from the driver's script and not from frame(), so the path from the pads to
// the menu is tested as well.
TEST_F(TitleMenuTest, FromTheMainLoopStartOnItemZeroLeavesWithId99AndMatchStateZero) {
    constexpr uint32_t scene_table = 0x800A425C, help_texts = 0x800A3F2C;
    // These services are faked so that the run does not depend on their real work.
    for (uint32_t a : {graphics::reset_scene, graphics::reset_instances, players::reset_model_nodes, kernel::free_assets,
                       kernel::load_asset, kernel::get_asset_heap_bottom, create_menu_background}) {
        fakes_.fake(a);
    }
    fill_bytes(rdram(), scene_table, 0xFF, screen_count);
    plant_string(strings + 0x80, "");
    // Each screen's entry points to the same planted text, so no help pointer is left unset.
    for (uint32_t s = 0; s < screen_count; ++s) plant_word(help_texts + 4 * s, strings + 0x80);
    set(rdram(), match_state, match::state, 4);
    // Four frames without input come before START on pad 2, which makes the five frame ends
    // expected below.
    auto script = frames(4);
    script.push_back(press(button_start, 2));
    driver_.script(script);
    set_arg(ctx(), 0, screen_title_menu);
    func_80023920(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 1u);
    EXPECT_EQ(get(rdram(), frontend_screen_id), 99);
    EXPECT_EQ(get(rdram(), match_state, match::state), 0);
    EXPECT_EQ(get(rdram(), match_state, match::quick_start), 0);
    // Starting a game leaves the exit flag at 0, unlike going back with B, which sets it to 1 with
    // the same screen id 99.
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 0);
    EXPECT_EQ(driver_.frame_ends(), 5);
    const auto activations = fakes_.calls_to(match_flow::activate_user);
    ASSERT_EQ(activations.size(), 1u);
    // The activated user is the pad that pressed START, 2 here, where the tests using frame() get
    // 0.
    EXPECT_EQ(activations[0].a0, 2u);
    // Nothing clears the log in this run, so the music command of the set-up comes first, followed
    // by the same pair as for any game start.
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"music 0x6FFFF", "music 0x40000000", "event 61"}));
}

} // namespace
} // namespace brelk::test::title_menu_test
