// The pause menu on the fixture: the sprites of opening and closing, the cursor in the game
// states that skip items, the camera views, the panels' slide to rest, the indicator rows, the
// option screens run inside the pause and the way back to item 1, and a full sprite pool.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_builders.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "screen_recorders.hpp"

extern "C" {
// The fixture's open() and close() call func_8001D438 and func_80018E74, and paused_frame() calls
// func_8001DA24. After a close the tests also run func_80018D00 before they count the sprites that
// are left.
zirera_func_t func_80018D00, func_80018DB4, func_80018E74, func_800190A4, func_800195F4, func_8001D438, func_8001DA24;
}

namespace brelk::test::pause_menu_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;
namespace match = brelk::game::front_end::match_flow::match;
namespace sim = brelk::game::simulation;

constexpr uint32_t league_address = 0x80280000;
// Three groups share this area: 26 team names from 0, the five item texts from 0x200 and the view
// names from 0x300. At 0x10 bytes each the team names end at 0x1A0, short of the items.
constexpr uint32_t strings = 0x80300000;
constexpr uint32_t layout = 0x80310000;
constexpr uint32_t indicators = 0x80320000;
// The pausing user's layout: slot k fires through input channel 100 + k.
constexpr uint32_t slot_up = 2, slot_down = 3, slot_accept = 4, slot_resume = 7, slot_back = 8;

// Runs the guest menu with its drawing, sound and input replaced by recorders and fakes. The
// constructor leaves a match in play between teams 3 and 4, paused by user 1, and each test then
// opens the menu at the item it needs.
class PauseMenuTest : public GameTest {
protected:
    PauseMenuTest() : sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        std::vector<LeagueTeamData> teams;
        std::vector<PlayerProfileData> profiles;
        for (int t = 0; t < 26; ++t) teams.push_back({"Team " + std::to_string(t), "T" + std::to_string(t), 0, 0, {}});
        for (int p = 0; p < 20; ++p) profiles.push_back({"P" + std::to_string(p), static_cast<int8_t>(p)});
        // Player slots start at 2 for the skaters, so skater n of team 3 has profile n and is
        // drawn as "Pn". Team 4's first skater has profile 19, a name that team 3 can't produce,
        // which tells the two rows apart.
        for (int k = 0; k < 15; ++k) teams[3].players[2 + k] = static_cast<int16_t>(k);
        teams[4].players[2] = 19;
        plant_league(rdram(), league_address, league_block_bytes(teams, profiles));
        for (uint32_t t = 0; t < 26; ++t) {
            plant_string(strings + 0x10 * t, "N" + std::to_string(t));
            plant_word(team_name_texts.at(t), strings + 0x10 * t);
        }
        const char* items[5] = {"RESUME", "OPTIONS", "REPLAY", "CAMERA", "QUIT"};
        for (uint32_t i = 0; i < 5; ++i) {
            plant_string(strings + 0x200 + 0x10 * i, items[i]);
            plant_word(0x800A4044 + 4 * i, strings + 0x200 + 0x10 * i);
            plant_halfword(0x800A4070 + 2 * i, 60);
        }
        plant_string(0x800AC570, "TITLE");
        plant_string(0x800AC540, "LOGO");
        plant_string(0x800AC548, "%d");
        plant_string(0x800AC554, "%d");
        plant_string(0x800AC560, "%d");
        // The six palette names share one text, so it is their addresses that tell them apart.
        for (uint32_t a : {0x800AC578u, 0x800AC584u, 0x800AC5ACu, 0x800AC5B8u, 0x800AC5C0u, 0x800AC5CCu}) plant_string(a, "PAL");
        sprites_.set_image_size("TITLE", 112, 20);
        // Returns the address of the name it was asked for, so a sprite's colour field holds that
        // address and a test can compare it directly, such as 0x800AC578 for the item selected on
        // opening.
        fakes_.fake(kernel::find_palette, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0)); });
        fakes_.fake(match_flow::delete_hud_texts);
        fakes_.fake(match_flow::regroup_hud_indicators);
        fakes_.fake_returning(match_flow::hud_item_active, 0);
        // Writes the second argument as a plain number with an "s", 30 becoming "30s". The loop
        // runs one step past the text to write the closing zero.
        fakes_.fake(match_flow::format_minutes_seconds, [](uint8_t* r, zirera_context* c) {
            const std::string text = std::to_string(arg_s32(c, 1)) + "s";
            for (uint32_t i = 0; i <= text.size(); ++i) write_u8(r, arg_u32(c, 0) + i, i < text.size() ? text[i] : 0);
        });
        fakes_.fake(sim::reset_pad_channels);
        fakes_.fake(kernel::hide_display_object);
        fakes_.fake(kernel::show_display_object);
        // Answers from fired_ at the time of the call, so paused_frame() decides which channels
        // fire without registering the fake again.
        fakes_.fake(kernel::channel_event_in_frame, [this](uint8_t*, zirera_context* c) {
            set_result(c, fired_.count(arg_u32(c, 0)) != 0 ? 1u : 0u);
        });
        // Each view gets a name, "V0" to "V6", and a routine address of its own that is faked, so
        // the test can see which view's routine was called and with what argument.
        for (uint32_t v = 0; v < 7; ++v) {
            plant_string(strings + 0x300 + 8 * v, "V" + std::to_string(v));
            plant_word(camera_view_names.at(v), strings + 0x300 + 8 * v);
            plant_word(camera_view_routines.at(v), 0x80050000 + 0x10 * v);
            fakes_.fake(0x80050000 + 0x10 * v);
        }
        // The layout is hung on user 1 because the pause flag below is 2: the flag holds the
        // user's index plus one. Changing one without the other would leave the menu reading a
        // user without these channels.
        for (uint32_t k = 0; k < 14; ++k) plant_halfword(layout + 2 * k, static_cast<uint16_t>(100 + k));
        set(rdram(), sim::user_table.at(1), sim::user_record::pad_record, layout);
        set(rdram(), pause_flag, uint8_t{2});
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
        set(rdram(), match_flow::match_state, match::game_state, match_flow::state_play);
        for (uint32_t t = 0; t < 2; ++t) set(rdram(), players::team_table.at(t), players::team::team_id, static_cast<uint8_t>(3 + t));
    }

    // Opens the menu with the given item selected, so a test can start anywhere in the list
    // without pressing its way there.
    void open(uint32_t item) {
        set_arg(ctx(), 0, item);
        func_8001D438(rdram(), ctx());
    }
    // With keep 1 the sprite of item 2 outlives the menu; with 0 the tests expect none of the item
    // sprites to stay.
    void close(uint32_t keep) {
        set_arg(ctx(), 0, keep);
        func_80018E74(rdram(), ctx());
    }
    // One paused frame with these layout slots firing.
    void paused_frame(std::set<uint32_t> slots = {}) {
        fired_.clear();
        for (uint32_t s : slots) fired_.insert(100 + s);
        text_.clear();
        func_8001DA24(rdram(), ctx());
    }
    uint32_t item_sprite(uint32_t i) const { return read_u32(rdram(), pause_item_sprites.at(i)); }
    // A team has seven words of sprite addresses, 28 bytes. Short panels fill six of them and tall
    // ones seven, so k must stay below 7 or the read lands in the other team's row or beyond.
    uint32_t panel(uint32_t team, uint32_t k) const { return read_u32(rdram(), 0x800C7168 + 28 * team + 4 * k); }
    // While the pause menu is up, save_screen_state holds its cursor. The option screens use the
    // same word for their own state, so item() has its meaning only when pause_menu_mode is 0.
    int16_t item() const { return static_cast<int16_t>(get(rdram(), save_screen_state)); }

    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
    std::set<uint32_t> fired_;
};

TEST_F(PauseMenuTest, OpeningMakesTheTitleTheItemsAndTheTwoPanelsAndClosingRemovesThem) {
    set(rdram(), graphics::camera_state, int16_t{5});
    // Opening puts camera state 1 in place of the 5 set above and has to remember the 5, since
    // closing must bring it back.
    open(0);
    EXPECT_EQ(get(rdram(), graphics::camera_state), 1);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"arena -1 -1 -1", "music 0x40000000", "sound command 0xFFFF", "event 61"}));
    const uint32_t title = sprites_.find("TITLE");
    ASSERT_NE(title, 0u);
    // The x centres the 112 pixel title on a screen 320 wide: (320 - 112) / 2 = 104.
    EXPECT_EQ((std::vector<int16_t>{sprites_.x(title), sprites_.y(title)}), (std::vector<int16_t>{104, 44}));
    EXPECT_EQ(get(rdram(), title, sprite::alpha), 0xC0);
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_NE(item_sprite(i), 0u);
        EXPECT_EQ(sprites_.x(item_sprite(i)), 130);
        EXPECT_EQ(sprites_.y(item_sprite(i)), static_cast<int16_t>(90 + 20 * i));
        EXPECT_EQ(get(rdram(), item_sprite(i), sprite::colour), i == 0 ? 0x800AC578u : 0x800AC584u);
    }
    // Short panels (no rules, no indicators): fill, four lines and the logo, far out to the sides.
    EXPECT_EQ(get(rdram(), Global<int16_t>{0x800C71A2}), 6);
    // The panels start 200 pixels from their centre position of 122, at -78 and 322. The second
    // lies wholly beyond the right edge of a 320 pixel screen, and both slide inwards in the
    // frames that follow.
    EXPECT_EQ(sprites_.x(panel(0, 0)), 122 - 200);
    EXPECT_EQ(sprites_.x(panel(1, 0)), 122 + 200);
    EXPECT_EQ(sprites_.y(panel(0, 0)), (240 - 78) / 2);
    EXPECT_EQ(sprites_.name_of(panel(0, 5)), "T3LOGO");
    EXPECT_EQ(sprites_.name_of(panel(1, 5)), "T4LOGO");
    // One title, five items and two panels of six sprites make 18.
    EXPECT_EQ(sprites_.count(), 1u + 5u + 12u);

    close(1);
    EXPECT_EQ(get(rdram(), graphics::camera_state), 5);
    EXPECT_NE(item_sprite(2), 0u);
    for (uint32_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(item_sprite(i), 0u);
    func_80018D00(rdram(), ctx());
    EXPECT_EQ(sprites_.count(), 1u);  // item 2 kept as the replay's caption
    EXPECT_EQ(panel(0, 0), 0u);
}

TEST_F(PauseMenuTest, TheCursorSkipsItemsInFightsAndAfterGoals) {
    struct Case {
        int32_t state;
        int16_t from;
        uint32_t slot;
        int16_t to;
    };
    // State 1 allows all five items and wraps. State 10 passes over 2 and 3, so up from 4 lands on
    // 1. States 5 and 7 pass over item 3 alone, so down from 2 lands on 4 while down from 1 still
    // stops at 2.
    const Case cases[] = {
        {1, 0, slot_up, 4},  {1, 4, slot_down, 0}, {1, 2, slot_down, 3},
        {10, 4, slot_up, 1}, {10, 1, slot_down, 4},
        {5, 4, slot_up, 2},  {7, 2, slot_down, 4}, {7, 1, slot_down, 2},
    };
    for (const Case& c : cases) {
        set(rdram(), match_flow::match_state, match::game_state, c.state);
        open(static_cast<uint32_t>(c.from));
        paused_frame({c.slot});
        EXPECT_EQ(item(), c.to) << "state " << c.state << " from " << c.from;
        // The newly selected item takes one palette after a move up and another after a move down,
        // neither of them the one it gets when the menu opens on it.
        EXPECT_EQ(get(rdram(), item_sprite(static_cast<uint32_t>(c.to)), sprite::colour), c.slot == slot_up ? 0x800AC5ACu : 0x800AC5C0u);
        // Both calls are needed before the next case, which opens the menu anew and would
        // otherwise find sprites of this one.
        close(0);
        func_80018D00(rdram(), ctx());
    }
}

TEST_F(PauseMenuTest, CameraViewsCycleBothWaysAndAreTakenAtOnce) {
    open(3);
    set(rdram(), camera_view, int16_t{6});
    // View 6 is the last of the seven, so accepting steps to 0, and back then steps from 0 to 6.
    // Each press must reach the view, its saved option and the routine in the same frame.
    paused_frame({slot_accept});
    EXPECT_EQ(get(rdram(), camera_view), 0);
    EXPECT_EQ(get(rdram(), camera_view_option), 0);
    EXPECT_EQ(get(rdram(), camera_view_routine), 0x80050000u);
    ASSERT_EQ(fakes_.calls_to(0x80050000).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(0x80050000)[0].a0, 1u);
    EXPECT_EQ(get(rdram(), paused_camera_update), 1);
    paused_frame({slot_back});
    EXPECT_EQ(get(rdram(), camera_view), 6);
    EXPECT_EQ(sounds_.events().back(), 65u);
    // The name shows for three seconds.
    int shown = 0;
    // At 60 frames a second three seconds are 180 frames. Running 400 shows that the name also
    // goes away; the tolerance of 1 covers the frame of the press, which isn't counted, and
    // rounding of the timer.
    for (int f = 0; f < 400; ++f) {
        paused_frame();
        for (const auto& t : text_.texts()) shown += t.text == "V6" ? 1 : 0;
    }
    EXPECT_NEAR(shown, 180, 1);
    // B on another item only flushes the layout; outside play the routine is not called.
    set(rdram(), match_flow::match_state, match::game_state, 8);
    set(rdram(), save_screen_state, uint16_t{1});
    // Drops the calls of the first part, so the two checks below count only what happens in state
    // 8.
    fakes_.clear_calls();
    paused_frame({slot_back});
    EXPECT_EQ(get(rdram(), camera_view), 6);
    EXPECT_EQ(fakes_.calls_to(sim::reset_pad_channels).size(), 1u);
    set(rdram(), save_screen_state, uint16_t{3});
    // Accepting moves from view 6 to 0, whose routine is the one at 0x80050000. It would be called
    // in state_play, so an empty list here shows that the state held it back.
    paused_frame({slot_accept});
    EXPECT_TRUE(fakes_.calls_to(0x80050000).empty());
}

TEST_F(PauseMenuTest, ThePanelsSlideNinePixelsAFrameToRestAtNinetyEight) {
    open(0);
    // Opening plays event 61 as well. Without clearing it, the check at the end couldn't tell the
    // sound of the panels coming to rest.
    sounds_.clear();
    std::vector<int16_t> offsets;
    // From 200 the offset falls by 9 a frame: 191, 182 and so on to 101 after eleven frames. The
    // twelfth step would give 92 and is held at 98, so 20 frames also show that the panels stay
    // there. The fill then lies at 122 - 98 = 24 and 122 + 98 = 220.
    for (int f = 0; f < 20; ++f) {
        paused_frame();
        offsets.push_back(get(rdram(), Global<int16_t>{0x800C71A0}));
    }
    EXPECT_EQ(offsets[0], 191);
    EXPECT_EQ(offsets[1], 182);
    EXPECT_EQ(offsets.back(), 98);
    EXPECT_EQ(sprites_.x(panel(0, 0)), 24);
    EXPECT_EQ(sprites_.x(panel(1, 0)), 220);
    EXPECT_EQ(sprites_.x(panel(0, 5)), 24 + 18);
    EXPECT_EQ(sounds_.events(), (std::vector<uint32_t>{61}));
}

TEST_F(PauseMenuTest, AFullIndicatorRowShowsTwelveNamesAndNeverReadsTheNextRow) {
    set(rdram(), match_flow::hud_indicator_list, 1u);
    for (uint32_t k = 0; k < 12; ++k) {
        const uint32_t entry = indicators + 0x10 * k;
        set(rdram(), entry, match_flow::hud_indicator::player, players::player_at(0, 0));
        set(rdram(), entry, match_flow::hud_indicator::time, k == 0 ? 0.0f : 30.0f);
        set(rdram(), entry, match_flow::hud_indicator::index, static_cast<uint8_t>(k % 5));
        set(rdram(), entry, match_flow::hud_indicator::line, static_cast<uint8_t>((k / 5) << 3 | (k == 1 ? 2 : 0)));
        write_u32(rdram(), match_flow::hud_indicators_by_team.at(0) + 4 * k, entry);
    }
    // Team 1's row right after it holds one indicator, of team 1's first skater.
    const uint32_t other = indicators + 0x10 * 12;
    set(rdram(), other, match_flow::hud_indicator::player, players::player_at(1, 0));
    write_u32(rdram(), match_flow::hud_indicators_by_team.at(1), other);
    // A row that isn't full ends at a zero word, here after one indicator.
    write_u32(rdram(), match_flow::hud_indicators_by_team.at(1) + 4, 0);
    set(rdram(), players::player_at(0, 0), players::player::team, int8_t{0});
    set(rdram(), players::player_at(1, 0), players::player::team, int8_t{1});
    open(0);
    EXPECT_EQ(get(rdram(), Global<int16_t>{0x800C71A2}), 7);  // tall panels with the divider
    paused_frame();
    std::vector<DrawnText> names;
    for (const auto& t : text_.texts()) {
        if (t.text.size() >= 2 && t.text[0] == 'P') names.push_back(t);
    }
    // Twelve names of team 0 and one of team 1. Reading past the first row would draw team 1's
    // skater in both panels, giving 14 names and P19 twice.
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const DrawnText& n) { return n.text == "P19"; }), 1);
    EXPECT_EQ(names[0].text, "P0");
    EXPECT_EQ(names[0].colour, 4u);   // no time
    EXPECT_EQ(names[1].colour, 15u);  // flagged
    EXPECT_EQ(names[2].colour, 6u);
    EXPECT_EQ(names[7].text, "P7");   // line 1, index 2: skater 5 + 2
    // The twelve names are 8 pixels apart, so the last is 11 * 8 = 88 below the first.
    EXPECT_EQ(names[11].y, names[0].y + 88);
}

TEST_F(PauseMenuTest, TheOptionScreensRunInThePauseAndTheWayBackSelectsItemOne) {
    // The fakes stand for the player's choices: the options menu leads at once to screen 9, and
    // the button screen leads straight back. The pause mode therefore goes from 1 to 3 and to 1
    // again, one change per frame.
    fakes_.fake(options_menu, [](uint8_t* r, zirera_context*) { set(r, frontend_screen_id, uint16_t{9}); });
    fakes_.fake(button_screen, [](uint8_t* r, zirera_context*) { set(r, frontend_screen_id, screen_options_menu); });
    fakes_.fake(update_help_bar);
    open(0);
    // Down selects item 1 and accept opens it. These two frames also slide the panels by 9 each,
    // and the offset of 182 must survive the visit to the option screens.
    paused_frame({slot_down});
    paused_frame({slot_accept});
    EXPECT_EQ(get(rdram(), pause_menu_mode), 1);
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_options_menu);
    EXPECT_EQ(get(rdram(), menu_owner_pad), 1);
    EXPECT_EQ(panel(0, 0), 0u);
    EXPECT_NE(read_u32(rdram(), menu_backdrop_sprites.at(0)), 0u);
    paused_frame();
    EXPECT_EQ(get(rdram(), pause_menu_mode), 3);
    EXPECT_EQ(get(rdram(), menu_list_offset_x), 0);
    EXPECT_EQ(get(rdram(), menu_list_offset_y), 15);
    paused_frame();
    EXPECT_EQ(get(rdram(), pause_menu_mode), 1);
    // Replaces the first fake, so the next frame leaves for the title menu. Inside the pause that
    // means returning to the pause list, and it takes two frames: the mode is -1 after the first,
    // and the second rebuilds the list as mode 0.
    fakes_.fake(options_menu, [](uint8_t* r, zirera_context*) { set(r, frontend_screen_id, screen_title_menu); });
    paused_frame();
    EXPECT_EQ(get(rdram(), pause_menu_mode), -1);
    paused_frame();
    EXPECT_EQ(get(rdram(), pause_menu_mode), 0);
    EXPECT_EQ(item(), 1);
    EXPECT_EQ(read_u32(rdram(), menu_backdrop_sprites.at(0)), 0u);
    EXPECT_NE(item_sprite(1), 0u);
    EXPECT_EQ(get(rdram(), item_sprite(1), sprite::colour), 0x800AC578u);
    EXPECT_NE(panel(0, 0), 0u);
    EXPECT_EQ(get(rdram(), Global<int16_t>{0x800C71A0}), 200 - 2 * 9);  // where the two list frames left it
}

TEST_F(PauseMenuTest, ResumeReplayAndQuitEndThePause) {
    struct Case {
        int16_t item;
        uint32_t slot;
        uint8_t pausing_user;
        uint32_t quit;
        uint32_t sound;
    };
    // Accept resumes on item 0, while slot_resume does so from item 3 too. Replay leaves
    // pausing_user at 2, the value pause_flag had before it was cleared, and quit raises the
    // request. Each way out must clear the flag and remove the panels.
    const Case cases[] = {{0, slot_accept, 0, 0, 62}, {3, slot_resume, 0, 0, 62}, {2, slot_accept, 2, 0, 61}, {4, slot_accept, 0, 1, 67}};
    for (const Case& c : cases) {
        set(rdram(), pause_flag, uint8_t{2});
        set(rdram(), pausing_user, uint8_t{0});
        set(rdram(), match_flow::match_state, match::quit_request, 0u);
        open(static_cast<uint32_t>(c.item));
        // Forgets the sounds of opening, so the first event found is the one of the choice.
        sounds_.clear();
        paused_frame({c.slot});
        EXPECT_EQ(get(rdram(), pause_flag), 0) << c.item;
        EXPECT_EQ(get(rdram(), pausing_user), c.pausing_user) << c.item;
        EXPECT_EQ(get(rdram(), match_flow::match_state, match::quit_request), c.quit) << c.item;
        EXPECT_EQ(sounds_.events().front(), c.sound) << c.item;
        EXPECT_EQ(panel(0, 0), 0u);
        close(0);
    }
}

TEST_F(PauseMenuTest, AFullSpritePoolLeavesTheMenuWorkingWithoutItsPictures) {
    // The menu wants 18 sprites. The three sizes give it none, fewer than its title and items
    // need, and enough for those six but not for both panels.
    for (uint32_t capacity : {0u, 3u, 9u}) {
        sprites_.set_capacity(capacity);
        open(0);
        for (int f = 0; f < 30; ++f) paused_frame();
        paused_frame({slot_down});
        EXPECT_EQ(item(), 1) << capacity;
        close(0);
        func_80018D00(rdram(), ctx());
        // These two run on the same short pool and must cope with sprites they can't get.
        func_800195F4(rdram(), ctx());
        func_80018DB4(rdram(), ctx());
        EXPECT_LE(sprites_.count(), capacity);
        // Backdrop sprites can be left at this point. They are deleted by hand and their words
        // zeroed, so that the next capacity starts without stale addresses and the final count of
        // 0 shows that nothing else was left behind.
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t s = read_u32(rdram(), menu_backdrop_sprites.at(k));
            if (s != 0) call_with(rdram(), ctx(), graphics::delete_sprite_chain, s);
            write_u32(rdram(), menu_backdrop_sprites.at(k), 0);
        }
        EXPECT_EQ(sprites_.count(), 0u);
    }
}

} // namespace
} // namespace brelk::test::pause_menu_test
