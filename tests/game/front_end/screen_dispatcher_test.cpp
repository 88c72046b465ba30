// The screen dispatcher on the fixture: asset preparation and marks, resuming, the set-up frame
// without render or frame end, the frame calls in order, screen changes, the id-1 redirect to
// the pak save screen, ids without a routine, the series result, the Z ticker and the reset of
// the front-end globals.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// Runs the front-end loop with its screen routines replaced by scripted fakes and records what the
// loop does around them. func_80022EF4 takes a first screen id and returns only once the loop
// ends, so each fake must sooner or later change the screen id or set the exit flag. func_80023920
// wraps that loop and repeats it according to the series result, func_8001F474 is the scrolling
// picture ticker, and func_80023954 resets the globals. The fakes and the loop communicate through
// variables in rdram, mainly the screen id and the frame and exit flags.
zirera_func_t func_8001F474, func_80022EF4, func_80023920, func_80023954;
}

namespace brelk::test::screen_dispatcher_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace match = brelk::game::front_end::match_flow::match;

constexpr uint32_t scene_table = 0x800A425C, help_texts = 0x800A3F2C, ticker_names = 0x800A40F4;
constexpr uint32_t strings = 0x80300000;

// Keeps the loop under test real and everything it calls under control: drawing, input and frame
// ends go through the recorders, and assets go through a small model of the heap. calls_ and
// loads_ gather what happened, and a test that dispatches more than once must clear them or allow
// for the earlier entries.
class ScreenDispatcherTest : public GameTest {
protected:
    ScreenDispatcherTest() : driver_(fakes_, rdram()), sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        // These calls get empty fakes: the tests need to know whether and how often they are made,
        // not what they do.
        for (uint32_t a : {graphics::reset_scene, graphics::reset_instances, players::reset_model_nodes,
                           kernel::free_assets, create_menu_background, match_flow::activate_user,
                           match_flow::join_in_check, kernel::start_pak_system}) {
            fakes_.fake(a);
        }
        // Each load moves the heap bottom and registers one more resource directory.
        fakes_.fake(kernel::get_asset_heap_bottom, [this](uint8_t*, zirera_context* c) { set_result(c, heap_); });
        // Raising both the heap bottom and the directory count by a fixed step per load lets the
        // recorded marks show after which load they were taken.
        fakes_.fake(kernel::load_asset, [this](uint8_t* rdram, zirera_context* c) {
            loads_.push_back({arg_s32(c, 0), arg_s32(c, 1)});
            heap_ += 0x1000;
            set(rdram, kernel::directory_count, get(rdram, kernel::directory_count) + 1);
        });
        fill_bytes(rdram(), scene_table, 0xFF, screen_count);
        plant_string(strings, "");
        // Each screen id gets a help text pointer to planted memory, so any screen can be
        // dispatched without further set-up.
        for (uint32_t s = 0; s < screen_count; ++s) plant_word(help_texts + 4 * s, strings);
    }

    // Runs the loop to its end on the calling thread. A fake that never leaves would keep this
    // from returning unless the frame driver stops it.
    uint32_t dispatch(uint32_t start) {
        set_arg(ctx(), 0, start);
        func_80022EF4(rdram(), ctx());
        return result_u32(ctx());
    }

    // A fake screen routine that records the frame and render count of each call and runs `step`
    // with the call number (1 on).
    void fake_screen(uint32_t routine, std::function<void(int)> step) {
        // The call is recorded before step runs, so the count passed to step includes the current
        // call and starts at 1. step is captured by value because the loop uses it long after the
        // caller's temporary is gone.
        fakes_.fake(routine, [this, routine, step](uint8_t*, zirera_context*) {
            calls_.push_back({routine, driver_.frame(), static_cast<int>(driver_.render_arguments().size())});
            int n = 0;
            // Counts this routine's own entries, so two fakes in one test each have their own
            // numbering. Clearing calls_ starts the numbering again.
            for (const auto& c : calls_) n += c.routine == routine;
            step(n);
        });
    }
    // Only changes the id; the loop acts on it after the routine returns, so a fake can still do
    // more work after this call.
    void leave_to(uint16_t screen) { set(rdram(), frontend_screen_id, screen); }

    // frame is the driver's frame number and renders the number of renders made so far. Seen
    // together they show whether a call was preceded by a render and whether the previous frame
    // ended.
    struct Call {
        uint32_t routine;
        int frame, renders;
        bool operator==(const Call&) const = default;
    };
    // The two arguments of one kernel::load_asset call, compared as a pair so that order and mode
    // are both tested.
    struct Load {
        int32_t asset, mode;
        bool operator==(const Load&) const = default;
    };

    FrameDriver driver_;
    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
    std::vector<Call> calls_;
    std::vector<Load> loads_;
    // Starts on a round address and grows by 0x1000, so a heap position such as 0x80208000 reads
    // directly as "after eight loads".
    uint32_t heap_ = 0x80200000;
};

TEST_F(ScreenDispatcherTest, TheIntroScreensLoadTheCommonAssetsAndTheirOwnOnly) {
    for (uint32_t start : {0u, 1u, 2u}) {
        loads_.clear();
        // Ids 0, 1 and 2 each have their own routine, which leaves on its first call, so the list
        // holds the loads of one screen only.
        fake_screen(start == 0 ? intro_screen : start == 1 ? attract_page_a : attract_title_card,
                    [this](int) { leave_to(screen_leave); });
        EXPECT_EQ(dispatch(start), 1u);
        EXPECT_EQ(loads_, (std::vector<Load>{{18, 0}, {8, -1}, {9, -1}, {10, -1}, {11, -1}, {12, -1}, {13, -1}, {14, -1}, {26, 0}}))
            << start;
        EXPECT_EQ(fakes_.calls_to(kernel::free_assets).size(), 1u);
        // Clears the call log so that the free_assets count of 1 applies to each run and not to
        // the sum of the runs.
        fakes_.clear_calls();
    }
}

TEST_F(ScreenDispatcherTest, TheTitleMenuLoadsTheSwappableAssetsRecordingTheirFourMarks) {
    fake_screen(title_menu, [this](int) { leave_to(screen_leave); });
    set(rdram(), kernel::directory_count, 5);
    dispatch(screen_title_menu);
    // Skips the first eight loads, which are the common ones already checked by the intro test.
    EXPECT_EQ(std::vector<Load>(loads_.begin() + 8, loads_.end()),
              (std::vector<Load>{{27, 0}, {28, 0}, {1, 0}, {7, 0}, {57, 0}, {97, 0}}));
    // Common asset and seven tables before mark 0; then 27 | 28, 1, 7 | 57 | 97.
    const uint32_t positions[4] = {0x80208000, 0x80209000, 0x8020C000, 0x8020D000};
    // The count starts at 5 and each load adds one. Mark 0 follows eight loads, giving 13; asset
    // 27 makes 14; 28, 1 and 7 make 17; 57 makes 18. Asset 97 comes after the last mark and so
    // appears in none of them.
    const uint32_t counts[4] = {13, 14, 17, 18};
    for (uint32_t m = 0; m < 4; ++m) {
        EXPECT_EQ(read_u32(rdram(), asset_mark_positions.at(m)), positions[m]) << m;
        EXPECT_EQ(read_u32(rdram(), asset_mark_counts.at(m)), counts[m]) << m;
    }
}

TEST_F(ScreenDispatcherTest, AScreensFirstCallHasNoRenderAndNoFrameEnd) {
    fake_screen(title_menu, [this](int n) {
        if (n == 4) leave_to(screen_leave);
    });
    EXPECT_EQ(dispatch(screen_title_menu), 1u);
    // The first two calls share frame 0 because the set-up call does not end its frame. The second
    // call is the first to have a render before it, and from there both numbers rise together.
    EXPECT_EQ(calls_, (std::vector<Call>{{title_menu, 0, 0}, {title_menu, 0, 1}, {title_menu, 1, 2}, {title_menu, 2, 3}}));
    // The frame on which the screen leaves still ends.
    EXPECT_EQ(driver_.frame_ends(), 3);
    EXPECT_EQ(driver_.render_arguments(), (std::vector<int32_t>{0, 0, 0}));
    // Four calls but three frame ends: the clock is checked on the set-up call too.
    EXPECT_EQ(driver_.clock_checks(), 4);
    EXPECT_EQ(get(rdram(), frontend_last_screen), screen_title_menu);
    EXPECT_EQ(get(rdram(), frontend_frame_flag), 0);
}

TEST_F(ScreenDispatcherTest, EachFrameChecksTheClockRendersGathersInputAndEndsAroundTheRoutine) {
    fake_screen(title_menu, [this](int n) {
        if (n == 2) leave_to(screen_leave);
    });
    dispatch(screen_title_menu);
    std::vector<uint32_t> frame_calls;
    // Keeps five chosen calls out of everything the loop makes, so set-up work such as loading
    // does not disturb the comparison of the order.
    for (uint32_t a : fakes_.call_order()) {
        if (a == match_flow::check_clock_limit || a == match_flow::render_frame || a == graphics::select_font ||
            a == title_menu || a == match_flow::end_frame) {
            frame_calls.push_back(a);
        }
    }
    EXPECT_EQ(frame_calls,
              (std::vector<uint32_t>{match_flow::check_clock_limit, graphics::select_font, title_menu,
                                     match_flow::check_clock_limit, match_flow::render_frame, graphics::select_font,
                                     title_menu, match_flow::end_frame}));
    EXPECT_EQ(text_.fonts_selected(), (std::vector<uint32_t>{8, 8}));
}

TEST_F(ScreenDispatcherTest, AScreenChangeBuildsTheNextScreenWithItsOwnSetUpFrame) {
    fake_screen(title_menu, [this](int) { leave_to(screen_options_menu); });
    fake_screen(options_menu, [this](int n) {
        // Read inside the routine, so the offsets must already be in place for the set-up call and
        // not be written after it.
        EXPECT_EQ(get(rdram(), menu_list_offset_x), -56);
        EXPECT_EQ(get(rdram(), menu_list_offset_y), 12);
        if (n == 2) leave_to(screen_leave);
    });
    dispatch(screen_title_menu);
    // The title menu leaves during its set-up call, so it never gets a render. The options menu
    // then starts with a set-up call of its own, with the render count still 0.
    EXPECT_EQ(calls_, (std::vector<Call>{{title_menu, 0, 0}, {options_menu, 0, 0}, {options_menu, 0, 1}}));
    EXPECT_EQ(driver_.input_flushes(), (std::vector<uint32_t>{0, 0, 0, 0}));
    // Two screens were entered, so the background and the scene are built twice, once for each.
    EXPECT_EQ(fakes_.calls_to(create_menu_background).size(), 2u);
    EXPECT_EQ(fakes_.calls_to(graphics::reset_scene).size(), 2u);
}

TEST_F(ScreenDispatcherTest, AResumedRunStartsAtTheLastScreenAndKeepsTheCursorStack) {
    set(rdram(), frontend_resume_flag, 1);
    set(rdram(), frontend_last_screen, static_cast<int16_t>(screen_mode_menu));
    write_u16(rdram(), menu_cursor_stack.at(0), 3);
    set(rdram(), menu_cursor_depth, 1);
    fake_screen(mode_menu, [this](int) { leave_to(screen_leave); });
    // The argument is the title menu, yet the first routine called is the mode menu: with the
    // resume flag set, the saved screen wins. The flag is used up by this run, which is why the
    // next dispatch starts normally.
    dispatch(screen_title_menu);
    EXPECT_EQ(calls_.at(0).routine, mode_menu);
    EXPECT_EQ(get(rdram(), frontend_resume_flag), 0);
    EXPECT_EQ(read_u16(rdram(), menu_cursor_stack.at(0)), 3);
    EXPECT_EQ(get(rdram(), menu_cursor_depth), 1);

    // Without the flag the stack is cleared and the argument is the first screen.
    calls_.clear();
    // Replaces the title menu's fake and reuses the cursor state left by the first run, so the -1
    // values below must come from this dispatch.
    fake_screen(title_menu, [this](int) { leave_to(screen_leave); });
    dispatch(screen_title_menu);
    EXPECT_EQ(calls_.at(0).routine, title_menu);
    for (uint32_t level = 0; level < 4; ++level) EXPECT_EQ(read_s16(rdram(), menu_cursor_stack.at(level)), -1);
    EXPECT_EQ(get(rdram(), menu_cursor_depth), 0);
}

TEST_F(ScreenDispatcherTest, LeavingPageAWithPortsPendingGoesToTheSaveScreenEvenAfterStart) {
    set(rdram(), kernel::pak_manager_ports, 0x4);
    fake_screen(attract_page_a, [this](int n) {
        // Two plain calls come first; the third sets the exit flag and leaves at once, as a press
        // of start would.
        if (n < 3) return;
        set(rdram(), frontend_exit_flag, 1);
        leave_to(screen_leave);
    });
    fake_screen(kernel::pak_save_screen, [this](int) { leave_to(screen_leave); });
    EXPECT_EQ(dispatch(screen_attract_page_a), 1u);
    // Three calls of page A and one of the save screen. The pending port outranks the exit flag,
    // which must be cleared or the loop would end before the save screen runs.
    ASSERT_EQ(calls_.size(), 4u);
    EXPECT_EQ(calls_.back().routine, kernel::pak_save_screen);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 1);
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 0);
    // The save screen brings its own asset, loaded after everything page A needed.
    EXPECT_EQ(loads_.back(), (Load{7, 0}));
    EXPECT_EQ(fakes_.calls_to(create_menu_background).size(), 1u);  // the save screen's background
}

TEST_F(ScreenDispatcherTest, LeavingPageAWithoutPendingPortsLeavesTheFrontEnd) {
    fake_screen(attract_page_a, [this](int) {
        set(rdram(), frontend_exit_flag, 1);
        leave_to(screen_leave);
    });
    EXPECT_EQ(dispatch(screen_attract_page_a), 1u);
    EXPECT_EQ(calls_.size(), 1u);
    // With no port pending the exit flag survives for the caller, and the intro is not marked as
    // seen.
    EXPECT_EQ(get(rdram(), frontend_exit_flag), 1);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 0);
}

TEST_F(ScreenDispatcherTest, TheExitFlagEndsTheLoopAtOnce) {
    // The id is left unchanged, so the flag alone has to end the loop, with no second call and no
    // change of screen.
    fake_screen(title_menu, [this](int) { set(rdram(), frontend_exit_flag, 1); });
    EXPECT_EQ(dispatch(screen_title_menu), 1u);
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_title_menu);
}

TEST_F(ScreenDispatcherTest, AnIdWithoutARoutineRunsFramesOnTheBackdropAloneLoggedOnce) {
    // No routine means nothing will ever change the screen id, so the driver has to cut the loop
    // after five frames. run() then reports false, meaning that dispatch did not return by itself.
    driver_.stop_after(5);
    // The capture must surround the whole run: the message is compared in full, so a second copy
    // from a later frame would fail the test.
    testing::internal::CaptureStderr();
    const bool ended = driver_.run([&] { dispatch(4); });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ended);
    EXPECT_EQ(driver_.render_arguments().size(), 5u);
    EXPECT_EQ(log, "Front-end screen 4 has no routine; its frames show the backdrop alone\n");
    EXPECT_EQ(fakes_.calls_to(create_menu_background).size(), 1u);
}

TEST_F(ScreenDispatcherTest, TheSeriesMenusZeroResultRunsTheFrontEndAgainFromTheSameId) {
    int runs = 0;
    fakes_.fake(series_menu, [&](uint8_t* rdram, zirera_context* c) {
        EXPECT_EQ(get(rdram, menu_list_offset_x), 72);
        EXPECT_EQ(get(rdram, menu_list_offset_y), -6);
        // The first call finds state 0 and acts as the set-up, returning 1. A later call finds
        // state 1 and gives the result that is being tested.
        if (get(rdram, save_screen_state) == 0) {
            set(rdram, save_screen_state, 1);
            set_result(c, 1u);
            return;
        }
        // Counts finished series frames. The first gives 0, which makes the wrapper run the front
        // end again; the second gives 7, which ends it and is handed back unchanged.
        ++runs;
        set(rdram, frontend_frame_flag, 2);
        leave_to(screen_leave);
        set_result(c, runs == 1 ? 0u : 7u);
    });
    set_arg(ctx(), 0, screen_series_menu);
    func_80023920(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 7u);
    EXPECT_EQ(runs, 2);
    // Assets are freed once per run, so two frees confirm that the repeat is a complete new run
    // and not a jump back into the old one.
    EXPECT_EQ(fakes_.calls_to(kernel::free_assets).size(), 2u);
    // Each run: a set-up frame and the series frame, whose frame end is skipped.
    EXPECT_EQ(driver_.frame_ends(), 0);
}

TEST_F(ScreenDispatcherTest, TheMenuScreensRunTheTickerFirstAndTakeTheirListOffsets) {
    const struct {
        uint32_t screen, routine;
        bool ticker;
        int16_t x, y;
    } cases[] = {
        {3, data_menu, true, 0, 0},         {7, options_menu, true, -56, 12},   {8, game_options_screen, true, 0, 0},
        {9, button_screen, false, 0, 0},    {10, player_trade_screen, false, 0, 0}, {11, mode_menu, true, 98, -24},
        {12, sound_screen, true, 118, 20},  {13, career_pages, false, 0, 0},    {14, record_browser, false, 0, 0},
        {16, team_roster_screen, true, 0, 0}, {17, kernel::pak_data_screen, false, 0, 0}, {22, attract_page_b, false, 0, 0},
    };
    // The cases run on the same memory one after another, so an offset left behind would be
    // noticed: screen 7 uses -56 and 12, and screen 8 directly after it expects 0 and 0.
    for (const auto& c : cases) {
        // The real ticker is replaced so that its place in the call order can be seen without any
        // pictures being made.
        fakes_.fake(picture_ticker);
        fakes_.fake(c.routine, [&](uint8_t* rdram, zirera_context*) {
            EXPECT_EQ(get(rdram, menu_list_offset_x), c.x) << c.screen;
            EXPECT_EQ(get(rdram, menu_list_offset_y), c.y) << c.screen;
            leave_to(screen_leave);
        });
        fakes_.clear_calls();
        dispatch(c.screen);
        std::vector<uint32_t> order;
        for (uint32_t a : fakes_.call_order()) {
            if (a == picture_ticker || a == c.routine) order.push_back(a);
        }
        // Each routine leaves on its first call, so the list holds one frame. It shows that the
        // ticker runs before the routine even on the set-up frame.
        EXPECT_EQ(order, c.ticker ? (std::vector<uint32_t>{picture_ticker, c.routine}) : (std::vector<uint32_t>{c.routine}))
            << c.screen;
    }
}

TEST_F(ScreenDispatcherTest, TheIntroAndTitleCardCreateTheirFixedPictures) {
    const char* names[5] = {"IA", "IB", "IC", "ID", "IE"};
    for (uint32_t k = 0; k < 5; ++k) plant_string(0x800AC51C + 8 * k, names[k]);
    fake_screen(intro_screen, [this](int) { leave_to(screen_leave); });
    dispatch(screen_intro);
    const int16_t xy[5][2] = {{96, 11}, {28, 53}, {30, 132}, {100, 132}, {200, 126}};
    for (uint32_t k = 0; k < 5; ++k) {
        // Sprites are looked up by picture name, so the test does not depend on the order in which
        // the five are created. A result of 0 means not found and stops the test before the
        // position is read.
        const uint32_t s = sprites_.find(names[k]);
        ASSERT_NE(s, 0u) << names[k];
        EXPECT_EQ(sprites_.x(s), xy[k][0]);
        EXPECT_EQ(sprites_.y(s), xy[k][1]);
    }
    EXPECT_EQ(fakes_.calls_to(create_menu_background).size(), 0u);

    plant_string(strings + 0x10, "CARD1");
    plant_string(strings + 0x20, "CARD2");
    // The card records are 32 bytes apart, with the name pointer first and the x position as a
    // halfword at offset 4. Only the second record gets an x, so 160 cannot have come from the
    // first.
    plant_word(0x800A4324, strings + 0x10);
    plant_word(0x800A4324 + 32, strings + 0x20);
    plant_halfword(0x800A4324 + 32 + 4, 160);
    fake_screen(attract_title_card, [this](int) { leave_to(screen_leave); });
    dispatch(screen_title_card);
    // Two sprites in the pool also means that none of the five intro pictures is left from the
    // dispatch before.
    EXPECT_EQ(sprites_.count(), 2u);
    EXPECT_EQ(sprites_.x(sprites_.find("CARD2")), 160);
    EXPECT_EQ(fakes_.calls_to(create_menu_background).size(), 0u);
}

// The ticker's pictures: names P0..P17.
class TickerTest : public ScreenDispatcherTest {
protected:
    // Plants the 18 picture names behind the pointer table and drops earlier sprite events, so the
    // tests see the ticker's own sprites only.
    TickerTest() {
        for (uint32_t i = 0; i < 18; ++i) {
            plant_string(strings + 0x100 + 8 * i, "P" + std::to_string(i));
            plant_word(ticker_names + 4 * i, strings + 0x100 + 8 * i);
        }
        sprites_.clear_events();
    }
    // Runs ticker frames, pressing Z on the first; returns the names of the sprites it created.
    std::vector<std::string> press_z_and_scroll(int frames) {
        // Names are collected from the event log and not from the pool, so a group that replaces
        // another within one frame, with the sprite count unchanged, is still noticed.
        std::vector<std::string> made;
        for (int f = 0; f < frames; ++f) {
            set(rdram(), menu_new_presses, f == 0 ? button_z : 0);
            const std::size_t before = sprites_.events().size();
            func_8001F474(rdram(), ctx());
            for (std::size_t e = before; e < sprites_.events().size(); ++e) {
                if (sprites_.events()[e].kind == SpriteEvent::created) made.push_back(sprites_.events()[e].name);
            }
        }
        return made;
    }
};

TEST_F(TickerTest, SuccessiveZPressesShowOnePictureAtATimeThenPairsThenFour) {
    std::vector<std::vector<std::string>> groups;
    // A thousand frames per press is ample. Sprites move 2 pixels a frame, so even the fourth of a
    // group, starting at 320 + 3 * 64 = 512, reaches -64 after 288 frames.
    for (int press = 0; press < 10; ++press) groups.push_back(press_z_and_scroll(1000));
    // Four single pictures, five pairs and one group of four use up 4 + 10 + 4 = 18 pictures,
    // after which the next picture is 0 again.
    EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"P0"}, {"P1"}, {"P2"}, {"P3"}, {"P4", "P5"}, {"P6", "P7"},
                                                             {"P8", "P9"}, {"P10", "P11"}, {"P12", "P13"},
                                                             {"P14", "P15", "P16", "P17"}}));
    EXPECT_EQ(get(rdram(), ticker_next_picture), 0);
    EXPECT_EQ(press_z_and_scroll(1), (std::vector<std::string>{"P0"}));
}

TEST_F(TickerTest, AGroupScrollsInFromTheRightAndAPressIsTakenOnlyOnceItHasGone) {
    set(rdram(), ticker_next_picture, 4);
    EXPECT_EQ(press_z_and_scroll(1), (std::vector<std::string>{"P4", "P5"}));
    const uint32_t first = read_u32(rdram(), ticker_sprites.at(0)), second = read_u32(rdram(), ticker_sprites.at(1));
    // The first picture starts at the right edge of a 320-pixel screen and the next 64 further
    // right, so they enter one after the other.
    EXPECT_EQ(sprites_.x(first), 320);
    EXPECT_EQ(sprites_.x(second), 384);
    EXPECT_EQ(sprites_.y(first), 180);
    EXPECT_EQ(sprites_.item_flags(first) & 4, 4);
    EXPECT_EQ(sprites_.item_flags(second) & 4, 4);
    // 192 steps bring the first to -64 (hidden); the second reaches it 32 steps later and both go.
    for (int f = 0; f < 192; ++f) EXPECT_EQ(press_z_and_scroll(1), std::vector<std::string>{}) << f;
    EXPECT_EQ(sprites_.x(first), -64);
    EXPECT_TRUE(sprites_.hidden(first));
    // Hiding the first picture does not shorten the group: both sprites stay counted until the
    // last one has gone.
    EXPECT_EQ(get(rdram(), ticker_sprite_count), 2);
    // Each of these calls presses Z as well, and so did the 192 before them, yet no new group
    // appears. After 192 + 31 = 223 steps the second picture is at 384 - 446 = -62, one step short
    // of leaving.
    for (int f = 0; f < 31; ++f) press_z_and_scroll(1);
    EXPECT_EQ(sprites_.count(), 2u);
    set(rdram(), menu_new_presses, button_z);
    func_8001F474(rdram(), ctx());
    // The group left and the press in the same frame starts the next one.
    EXPECT_EQ(sprites_.count(), 2u);
    EXPECT_EQ(sprites_.name_of(read_u32(rdram(), ticker_sprites.at(0))), "P6");
}

TEST_F(TickerTest, APictureThePoolCannotMakeIsLeftOutOfTheGroup) {
    set(rdram(), ticker_next_picture, 14);
    // Leaves room for two of the four pictures that start at 14.
    sprites_.set_capacity(2);
    EXPECT_EQ(press_z_and_scroll(1), (std::vector<std::string>{"P14", "P15"}));
    EXPECT_EQ(get(rdram(), ticker_sprite_count), 2);
    // The next picture moves on by the full group of four, from 14 to 18 and so back to 0,
    // although only two sprites were made.
    EXPECT_EQ(get(rdram(), ticker_next_picture), 0);
    // The press on the first of these frames is ignored because the short group is still
    // scrolling. 400 frames outlast the 224 it needs, and both sprites are then given back.
    press_z_and_scroll(400);
    EXPECT_EQ(get(rdram(), ticker_sprite_count), 0);
    EXPECT_EQ(sprites_.count(), 0u);
}

TEST_F(ScreenDispatcherTest, TheMainLoopResetSetsTheFrontEndDefaults) {
    set(rdram(), frontend_resume_flag, -1);
    set(rdram(), frontend_intro_seen, -1);
    set(rdram(), match_flow::match_state, match::mode, -1);
    set(rdram(), extra_team_groups, 2);
    set(rdram(), trade_unlocked, 1);
    // Taken after the globals were given values other than their defaults, so the reset's writes
    // show up as changes and the test's own writes do not.
    const auto before = snapshot();
    func_80023954(rdram(), ctx());
    // The list is compared whole, so a write outside these four ranges fails the test just as a
    // missing one does.
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{0x800C71AC, 8}, {0x800C7205, 2},
                                                             {0x800C74F0, 4}, {0x800C9A42, 2}}));
    EXPECT_EQ(get(rdram(), match_flow::match_state, match::mode), 0);
    EXPECT_EQ(get(rdram(), frontend_resume_flag), 0);
    EXPECT_EQ(get(rdram(), frontend_intro_seen), 0);
    EXPECT_EQ((std::vector<uint8_t>{read_u8(rdram(), sound_levels.at(0)), read_u8(rdram(), sound_levels.at(1)),
                                    read_u8(rdram(), sound_levels.at(2)), read_u8(rdram(), sound_levels.at(3))}),
              (std::vector<uint8_t>{7, 8, 7, 5}));
    // All four pads get stick mode 1, not just the first.
    for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(read_u8(rdram(), kernel::pad_stick_modes + p), 1);
}

} // namespace
} // namespace brelk::test::screen_dispatcher_test
