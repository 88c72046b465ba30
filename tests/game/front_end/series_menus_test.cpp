// The series, mode and data menus on the fixture: item counts and start cursors with and without
// a pak, wrap-around, what START does on each menu, the series kinds handed to the driver and its
// result, the match mode chosen, the data menu's targets with the pak port, and going back.
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// In this order the mode menu, the series menu and the data menu. Each call runs one frame.
zirera_func_t func_80021210, func_80021BA0, func_80022594;
}

namespace brelk::test::series_menus_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

constexpr uint32_t match_state = 0x800C9A20;
// The addresses just have to differ from zero; the deletion of the sprites is faked.
constexpr uint32_t sprite_a = 0x80300000, sprite_b = 0x80300100;

class SeriesMenusTest : public GameTest {
protected:
    SeriesMenusTest() {
        load_game_code();
        for (uint32_t a : {draw_menu_list, place_menu_panel, create_menu_panel, audio::interface_event, audio::music_command,
                           match_flow::activate_user, match_flow::end_frame, delete_menu_panel_sprites,
                           graphics::delete_sprite_chain}) {
            fakes_.fake(a);
        }
        // The pad that presses is on port 3. The tests look for this number in the activated user
        // and in the pak port.
        fakes_.fake_returning(accepting_pad, 3);
        fakes_.fake_returning(run_series, 1);
        // One frame takes half a second off the countdown, so 0.25 runs out within a frame and
        // 0.75 does not.
        plant_float(kernel::frame_time.address, 0.5f);
        plant_byte(kernel::pak_port_count.address, 0);
        // A value no test port has, so an untouched port can be told from one that was set.
        plant_byte(kernel::pak_screen_port.address, 0x77);
        plant_byte(match_state + 0x25, 0);
        set(rdram(), save_screen_state, uint16_t{0});
        set(rdram(), menu_cursor_depth, int8_t{0});
        // The data menu's target screens by item: item 0 leads to screen 10 and item 4 to screen
        // 17.
        plant_game_data(0x800A3BEC, {10, 13, 14, 15, 17});
    }
    // Presses are written anew for each frame, so a button from the frame before does not act
    // twice.
    uint32_t frame(zirera_func_t* menu, uint16_t presses = 0) {
        set(rdram(), menu_new_presses, presses);
        menu(rdram(), ctx());
        return result_u32(ctx());
    }
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(audio::interface_event)) out.push_back(c.a0);
        return out;
    }
};

TEST_F(SeriesMenusTest, TheSeriesMenuHasSixItemsOnlyWithAPak) {
    struct Case {
        uint8_t pak;
        uint32_t list_bytes;
        int16_t start, after_down;
    };
    // The list takes four bytes an item, so 20 bytes are five items and 24 are six. With a pak the
    // cursor starts on the sixth, and one step down wraps to item 0.
    for (const Case c : {Case{0, 20, 0, 1}, Case{1, 24, 5, 0}}) {
        fakes_.clear_calls();
        plant_byte(kernel::pak_port_count.address, c.pak);
        set(rdram(), save_screen_state, uint16_t{0});
        // State 0 makes the first call set the menu up; input takes effect from the next frame.
        EXPECT_EQ(frame(func_80021BA0), 1u);
        EXPECT_TRUE(fakes_.calls_to(draw_menu_list).empty()) << "the set-up frame runs nothing else";
        EXPECT_EQ(get(rdram(), menu_cursor), c.start);
        EXPECT_EQ(fakes_.calls_to(audio::music_command)[0].a0, 15u);
        frame(func_80021BA0, button_down);
        EXPECT_EQ(fakes_.calls_to(draw_menu_list)[0].a1, c.list_bytes);
        EXPECT_EQ(get(rdram(), menu_cursor), c.after_down);
        set(rdram(), menu_cursor, int16_t{0});
        frame(func_80021BA0, button_up);
        EXPECT_EQ(get(rdram(), menu_cursor), static_cast<int16_t>(c.list_bytes / 4 - 1)) << "wraps from the first item to the last";
    }
}

TEST_F(SeriesMenusTest, TheSeriesMenuRunsTheKindOfTheItemAndPassesTheResultOn) {
    struct Case {
        int16_t item;
        uint16_t button;
        // The kinds do not follow the items: items 0 to 3 run kinds 3, 1, 2 and 4, and the last
        // two pass -1 and -2. The last case also has the driver return 0, which must leave the
        // byte at match_state + 0x25 at 0.
        uint32_t kind, result;
        uint8_t back_to_attract;
    };
    plant_byte(kernel::pak_port_count.address, 1);
    for (const Case c : {Case{0, button_a, 3, 1, 1}, Case{1, button_start, 1, 1, 1}, Case{2, button_a, 2, 1, 1},
                         Case{3, button_a, 4, 1, 1}, Case{4, button_start, static_cast<uint32_t>(-1), 1, 1},
                         Case{5, button_a, static_cast<uint32_t>(-2), 0, 0}}) {
        fakes_.clear_calls();
        plant_byte(match_state + 0x25, 0);
        fakes_.fake_returning(run_series, c.result);
        // The fields start with values other than those expected, so the checks below see real
        // writes and not leftovers.
        for (uint32_t u = 0; u < 4; ++u) plant_byte(0x800CA100 + 76 * u, 2);
        plant_byte(0x800E6AC7, 1);
        plant_byte(0x800E9FA3, 0);
        set(rdram(), save_screen_state, uint16_t{1});
        set(rdram(), menu_cursor, c.item);
        EXPECT_EQ(frame(func_80021BA0, c.button), c.result);
        const auto runs = fakes_.calls_to(run_series);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].a0, c.kind);
        // The user who is activated is the one whose pad made the choice, port 3.
        EXPECT_EQ(fakes_.calls_to(match_flow::activate_user)[0].a0, 3u);
        for (uint32_t u = 0; u < 4; ++u) EXPECT_EQ(read_u8(rdram(), 0x800CA100 + 76 * u), 0);
        EXPECT_EQ(read_s8(rdram(), 0x800E6AC7), -1);
        EXPECT_EQ(read_s8(rdram(), 0x800E9FA3), -1);
        EXPECT_EQ(events(), (std::vector<uint32_t>{61}));
        EXPECT_EQ(fakes_.call_order().back(), run_series) << "the driver runs after the frame end";
        EXPECT_EQ(get(rdram(), frontend_screen_id), screen_leave);
        EXPECT_EQ(get(rdram(), frontend_frame_flag), 2);
        EXPECT_EQ(read_u8(rdram(), match_state + 0x25), c.back_to_attract);
        EXPECT_EQ(get(rdram(), save_screen_state), 1) << "left running: the dispatcher clears it";
    }
}

// B or the idle time go back on every menu; START goes back on the mode and data menus only.
TEST_F(SeriesMenusTest, BackToTheTitleMenu) {
    struct Case {
        zirera_func_t* menu;
        uint16_t presses;
        // A countdown of 100 keeps the idle time out of the cases that test a button.
        float countdown;
        bool back;
    };
    for (const Case c : {Case{func_80021BA0, button_b, 100.0f, true}, Case{func_80021BA0, 0, 0.25f, true},
                         Case{func_80021BA0, 0, 0.75f, false}, Case{func_80021210, button_start, 100.0f, true},
                         Case{func_80021210, button_b, 100.0f, true}, Case{func_80021210, 0, 0.25f, true},
                         Case{func_80022594, button_start, 100.0f, true}, Case{func_80022594, 0, 0.25f, true}}) {
        fakes_.clear_calls();
        set(rdram(), frontend_screen_id, uint16_t{42});
        set(rdram(), save_screen_state, uint16_t{1});
        set(rdram(), menu_cursor, int16_t{0});
        set(rdram(), screen_countdown, c.countdown);
        frame(c.menu, c.presses);
        // 42 is planted before the frame, and finding it again shows that the menu did not change
        // screens.
        EXPECT_EQ(get(rdram(), frontend_screen_id), c.back ? screen_title_menu : 42);
        EXPECT_EQ(get(rdram(), save_screen_state), c.back ? 0 : 1);
        EXPECT_TRUE(fakes_.calls_to(run_series).empty());
        if (c.back) { EXPECT_EQ(events(), (std::vector<uint32_t>{62})); }
    }
}

TEST_F(SeriesMenusTest, TheModeMenuSetsTheMatchModeOfTheItem) {
    for (int16_t item = 0; item < 3; ++item) {
        fakes_.clear_calls();
        set(rdram(), save_screen_state, uint16_t{0});
        plant_word(menu_backdrop_sprites.at(0), sprite_a);
        // For item 1 the second sprite is missing. The menu then has to delete just one chain, yet
        // both entries end as 0.
        plant_word(menu_backdrop_sprites.at(1), item == 1 ? 0 : sprite_b);
        frame(func_80021210);
        EXPECT_EQ(get(rdram(), save_screen_state), 1);
        set(rdram(), menu_cursor, item);
        frame(func_80021210, button_a);
        // The match modes count from 1, so items 0 to 2 give 1 to 3.
        EXPECT_EQ(read_s16(rdram(), match_state + 0x22), item + 1);
        EXPECT_EQ(get(rdram(), frontend_screen_id), screen_leave);
        EXPECT_EQ(get(rdram(), save_screen_state), 0);
        EXPECT_EQ(fakes_.calls_to(delete_menu_panel_sprites).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(graphics::delete_sprite_chain).size(), item == 1 ? 1u : 2u);
        EXPECT_EQ(read_u32(rdram(), menu_backdrop_sprites.at(0)), 0u);
        EXPECT_EQ(read_u32(rdram(), menu_backdrop_sprites.at(1)), 0u);
    }
}

TEST_F(SeriesMenusTest, TheDataMenuOpensItsTargetsAndThePakScreensOnThePressingPort) {
    struct Case {
        int16_t item;
        uint16_t screen;
        // The first two cases leave 0x77 in place, while screens 15 and 17 need the port of the
        // pad that pressed.
        uint8_t port;
    };
    for (const Case c : {Case{0, 10, 0x77}, Case{2, 14, 0x77}, Case{3, 15, 3}, Case{4, 17, 3}}) {
        plant_byte(kernel::pak_screen_port.address, 0x77);
        set(rdram(), save_screen_state, uint16_t{0});
        set(rdram(), menu_cursor_depth, int8_t{1});
        frame(func_80022594);
        // At depth 1 nothing is stored for this menu yet, so it starts on the first item and the
        // depth stays as it is.
        EXPECT_EQ(get(rdram(), menu_cursor), 0);
        set(rdram(), menu_cursor, c.item);
        frame(func_80022594, button_a);
        EXPECT_EQ(get(rdram(), frontend_screen_id), c.screen);
        EXPECT_EQ(read_u8(rdram(), kernel::pak_screen_port.address), c.port);
        // Opening a target stores the item at entry 1 and raises the depth to 2. The next set-up
        // frame reads the item back and lowers the depth again.
        EXPECT_EQ(get(rdram(), menu_cursor_depth), 2);
        EXPECT_EQ(read_s16(rdram(), menu_cursor_stack.at(1)), c.item);
        // Back from the target screen, the menu starts on the same item.
        set(rdram(), save_screen_state, uint16_t{0});
        frame(func_80022594);
        EXPECT_EQ(get(rdram(), menu_cursor), c.item);
        EXPECT_EQ(get(rdram(), menu_cursor_depth), 1);
    }
}

} // namespace
} // namespace brelk::test::series_menus_test
