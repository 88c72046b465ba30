// The records show: which pages a visit runs for each offer flag and the cycle, skipped visits,
// a record page's scene and camera, and the page runner's eight seconds with START, buttons,
// a clock moved back during the page and the highlight kept while the page is up.
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "front_end/services.hpp"

extern "C" {
// Follows the records show from the visit down to a single page, faking at each level the routines
// below it and checking the calls they receive. func_800414B4 picks the pages of a visit,
// func_800412F4 sets up one page's scene and hands its list routine on, and func_80041108 repeats
// that routine until time or a button ends the page. Time comes from the game clock in memory,
// which the fake end_frame moves, so the number of frames follows from the clock alone.
zirera_func_t func_80041108, func_800412F4, func_800414B4;
}

namespace brelk::test::records_show_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace flow = brelk::game::match_flow;
namespace users = brelk::game::simulation;

class RecordsShowTest : public GameTest {
protected:
    // Scene, sound and frame routines are faked, so the calls are recorded without their effects.
    // The three checks return 0 by default: no user is active and no button is pressed, so a page
    // lasts its full time unless a test changes one of them.
    RecordsShowTest() {
        load_game_code();
        for (uint32_t a : {flow::set_up_screen_scene, kernel::load_asset, audio::event_with_argument, audio::arena_sound,
                           audio::interface_event, flow::catch_up_clock, flow::render_frame, users::admit_users,
                           users::set_default_user_teams, graphics::reset_scene, graphics::set_ambient,
                           graphics::lights_off, graphics::reset_sprite_pool, flow::bind_hud,
                           graphics::create_sprite_chain}) {
            fakes_.fake(a);
        }
        fakes_.fake_returning(flow::join_in_check, 0);
        fakes_.fake_returning(flow::start_pressed, 0);
        fakes_.fake_returning(flow::leave_on_button, 0);
        plant_float(flow::game_clock, 100.0f);
        plant_float(kernel::frame_time, 0.25f);
        // Each frame end advances the clock by a quarter of a second.
        fakes_.fake(flow::end_frame, [](uint8_t* rdram, zirera_context*) {
            write_f32(rdram, flow::game_clock, read_f32(rdram, flow::game_clock) + 0.25f);
        });
    }
    // Reduces the recorded call order to the given pages, keeping their order and any repeats, so
    // a page run twice would show.
    std::vector<uint32_t> pages_run(const std::vector<uint32_t>& pages) {
        std::vector<uint32_t> out;
        for (uint32_t a : fakes_.call_order()) {
            for (uint32_t p : pages) {
                if (a == p) out.push_back(a);
            }
        }
        return out;
    }
    std::vector<uint32_t> show_events() {
        std::vector<uint32_t> e;
        for (const RecordedCall& c : fakes_.calls_to(audio::event_with_argument)) e.push_back(c.a0);
        return e;
    }
    void run_page_runner(uint32_t list_screen) {
        // The list routine is passed in register 17, which is s1, and not in an argument register.
        // The record page test checks the same register from the caller's side.
        ctx()->r17 = list_screen;
        func_80041108(rdram(), ctx());
    }
};

// Addresses unlike those of the named pages, so a cycle case passes only if the page was really
// taken from the table.
constexpr uint32_t cycle_pages[4] = {0x80400100, 0x80400200, 0x80400300, 0x80400400};

TEST_F(RecordsShowTest, VisitOrderByOfferFlagAndCycle) {
    struct Case {
        const char* what;
        uint8_t flag;
        int8_t cycle;
        bool user_active;
        std::vector<uint32_t> pages;
        int8_t next_cycle;
        std::vector<uint32_t> events;
    };
    // An offer (flag 1 or 2) runs three pages, starting with the list the flag names, sends events
    // 26 and 27 and sets the cycle to 0. Without an offer one page comes from the table and the
    // cycle moves on, 3 going back to 0. A skipped visit changes the cycle just the same but runs
    // no page and sends no event. Flag 5 sends the events, yet runs nothing and leaves the cycle
    // at 2.
    const Case cases[] = {
        {"user rows", 1, 2, false, {records_page, pair_list_page, value_lists_page}, 0, {26, 27}},
        {"pair rows", 2, 3, false, {pair_list_page, records_page, value_lists_page}, 0, {26, 27}},
        {"cycle 0", 0, 0, false, {cycle_pages[0]}, 1, {}},
        {"cycle 3 wraps", 0, 3, false, {cycle_pages[3]}, 0, {}},
        {"skipped visit still advances", 0, 1, true, {}, 2, {}},
        {"skipped after an offer", 1, 2, true, {}, 0, {}},
        {"unknown flag", 5, 2, false, {}, 2, {26, 27}},
    };
    for (uint32_t p : {records_page, pair_list_page, value_lists_page, records_vs_users_page}) fakes_.fake(p);
    for (uint32_t k = 0; k < 4; ++k) {
        fakes_.fake(cycle_pages[k]);
        plant_game_value<uint32_t>(record_page_table.at(k), cycle_pages[k]);
    }
    // Includes records_vs_users_page, which no case expects, so that a stray run of it would fail
    // the comparison.
    const std::vector<uint32_t> all = {records_page, pair_list_page, value_lists_page, records_vs_users_page,
                                       cycle_pages[0], cycle_pages[1], cycle_pages[2], cycle_pages[3]};
    for (const Case& c : cases) {
        fakes_.clear_calls();
        fakes_.fake_returning(flow::join_in_check, c.user_active ? 2 : 0);
        plant_byte(record_offer_flag, c.flag);
        // The cycle is a signed byte in the game, hence the cast here and read_s8 below.
        plant_byte(record_page_cycle, static_cast<uint8_t>(c.cycle));
        func_800414B4(rdram(), ctx());
        EXPECT_EQ(pages_run(all), c.pages) << c.what;
        EXPECT_EQ(read_s8(rdram(), record_page_cycle), c.next_cycle) << c.what;
        // The flag is cleared on skipped visits too, so an offer is used up even when its pages
        // were not shown.
        EXPECT_EQ(read_u8(rdram(), record_offer_flag), 0) << c.what;
        EXPECT_EQ(show_events(), c.events) << c.what;
        EXPECT_EQ(fakes_.calls_to(flow::set_up_screen_scene).size(), c.user_active ? 0u : 1u) << c.what;
    }
}

TEST_F(RecordsShowTest, RecordPageSetsUpItsSceneRunsItsListAndLeavesItsCamera) {
    // Replaces the page loop, so the test covers the set-up and the handover alone. The loop has
    // its own tests below.
    fakes_.fake(run_record_page);
    plant_game_value<float>(0x800AE2A4, 0.5f);
    // Slot 2 gets a recognisable value, so the check below shows that the routine was looked up
    // with the same index that is stored in camera_view.
    plant_game_value<uint32_t>(camera_view_routines.at(2), 0x80123456);
    func_800412F4(rdram(), ctx());
    const std::vector<uint32_t> expected = {flow::join_in_check,        graphics::reset_scene,   graphics::set_ambient,
                                            graphics::lights_off,       graphics::reset_sprite_pool, flow::bind_hud,
                                            graphics::create_sprite_chain, run_record_page};
    // Compares the whole order, so an extra faked call fails as well as a missing or misplaced
    // one.
    EXPECT_EQ(fakes_.call_order(), expected);
    EXPECT_EQ(fakes_.calls_to(graphics::set_ambient)[0].f12.fl, 0.5f);
    EXPECT_EQ(fakes_.calls_to(flow::bind_hud)[0].a0, 1u);
    const RecordedCall chain = fakes_.calls_to(graphics::create_sprite_chain)[0];
    EXPECT_EQ(std::vector<uint32_t>({chain.a0, chain.a1, chain.a2, chain.a3}), std::vector<uint32_t>({0, 0, 0x800A5490, 3}));
    EXPECT_EQ(fakes_.calls_to(run_record_page)[0].s[1], draw_records);
    EXPECT_EQ(read_s16(rdram(), camera_view), 2);
    EXPECT_EQ(read_u32(rdram(), camera_view_routine), 0x80123456u);
    EXPECT_EQ(get(rdram(), flow::match_state, flow::match::demonstration), 1);

    fakes_.clear_calls();
    // With a user active the page must stop after the check and leave the scene untouched.
    fakes_.fake_returning(flow::join_in_check, 1);
    func_800412F4(rdram(), ctx());
    EXPECT_EQ(fakes_.call_order(), std::vector<uint32_t>{flow::join_in_check});
}

constexpr uint32_t list_screen = 0x80400500;

TEST_F(RecordsShowTest, PageRunnerLastsEightSeconds) {
    fakes_.fake(list_screen);
    run_page_runner(list_screen);
    // Eight seconds at a quarter of a second per frame: the clock goes from 100 to 108 in 32
    // steps, with one draw for each frame end.
    EXPECT_EQ(fakes_.calls_to(list_screen).size(), 32u);
    EXPECT_EQ(fakes_.calls_to(flow::end_frame).size(), 32u);
    // The idle start is the clock value at the beginning of the page, not at its end.
    EXPECT_EQ(read_f32(rdram(), flow::attract_dwell_start), 100.0f);
    const auto arena = fakes_.calls_to(audio::arena_sound);
    ASSERT_EQ(arena.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>({arena[0].a0, arena[0].a1, arena[0].a2}), std::vector<uint32_t>({15, 24, 0}));
    EXPECT_EQ(std::vector<uint32_t>({arena[1].a0, arena[1].a1, arena[1].a2}), std::vector<uint32_t>({0, 0xFFFFFFFF, 0}));
    EXPECT_EQ(fakes_.calls_to(users::set_default_user_teams).size(), 1u);
}

TEST_F(RecordsShowTest, PageRunnerEndsOnStartOrAnyButton) {
    struct Case {
        const char* what;
        // The checks run before the list is drawn. Passes 1 to 3 draw it and the fourth ends the
        // page first, which gives the three draws expected below.
        uint32_t check;  // the check that fires on the fourth pass
        int16_t exit_flag;
        std::vector<uint32_t> events;
    };
    // START raises the exit flag and makes no interface sound; another button sends event 62 and
    // leaves the flag at 0.
    const Case cases[] = {{"START", flow::start_pressed, 1, {}}, {"a button", flow::leave_on_button, 0, {62}}};
    for (const Case& c : cases) {
        fakes_.clear_calls();
        plant_halfword(frontend_exit_flag, 0);
        // The case before has moved the clock on and may have left the exit flag set, so both
        // start afresh.
        plant_float(flow::game_clock, 100.0f);
        fakes_.fake(list_screen);
        int passes = 0;
        fakes_.fake(c.check, [&passes](uint8_t*, zirera_context* ctx) { set_result(ctx, ++passes == 4 ? 1u : 0u); });
        run_page_runner(list_screen);
        EXPECT_EQ(fakes_.calls_to(list_screen).size(), 3u) << c.what;
        EXPECT_EQ(read_s16(rdram(), frontend_exit_flag), c.exit_flag) << c.what;
        std::vector<uint32_t> events;
        for (const RecordedCall& e : fakes_.calls_to(audio::interface_event)) events.push_back(e.a0);
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(fakes_.calls_to(users::set_default_user_teams).size(), 1u) << c.what;
        // The fake above holds a reference to passes, which ends with this iteration, so it has to
        // be replaced before the next case runs the same check.
        fakes_.fake_returning(c.check, 0);
    }
}

TEST_F(RecordsShowTest, ClockMovedBackDuringAPageMovesItsEndAndIdleStart) {
    fakes_.fake(list_screen);
    int frame = 0;
    fakes_.fake(flow::end_frame, [&frame](uint8_t* rdram, zirera_context*) {
        float clock = read_f32(rdram, flow::game_clock) + 0.25f;
        // On the fifth frame the clock reads 101.25 and falls to 37.25. The page's start moves
        // along from 100 to 36 and its end from 108 to 44, so 27 more frames finish it and the
        // total stays 32. With the end left at 108 it would take 283 more.
        if (++frame == 5) clock -= 64.0f;
        write_f32(rdram, flow::game_clock, clock);
    });
    run_page_runner(list_screen);
    EXPECT_EQ(fakes_.calls_to(list_screen).size(), 32u);
    EXPECT_EQ(read_f32(rdram(), flow::attract_dwell_start), 36.0f);
}

TEST_F(RecordsShowTest, PageKeepsTheHighlightItBuiltOnItsFirstFrame) {
    // This fixture does not clear the marks in its constructor, so the test does it before
    // planting its own.
    for (uint32_t i = 0; i < 20; ++i) plant_byte(record_new_marks.at(i), 0xFF);
    plant_byte(record_new_mark(0, 2), 6);
    std::vector<uint32_t> seen;
    // Notes the mark as it stands when the list is called, then clears it. Seeing 6 on all 32
    // frames means the runner puts the mark back before each call.
    fakes_.fake(list_screen, [&seen](uint8_t* rdram, zirera_context*) {
        seen.push_back(read_u8(rdram, record_new_mark(0, 2)));
        write_u8(rdram, record_new_mark(0, 2), 0xFF);  // consumed as the list screens do
    });
    run_page_runner(list_screen);
    EXPECT_EQ(seen, std::vector<uint32_t>(32, 6));
    // After the last draw the mark is not put back, so the highlight does not carry over to a
    // later page.
    EXPECT_EQ(read_u8(rdram(), record_new_mark(0, 2)), 0xFF);
}

} // namespace
} // namespace brelk::test::records_show_test
