// The HUD sprites and the period banner on the fixture: clock digits around a minute, period and
// score images, the blinker and the pause, the binding's gates, and the banner's entry, its
// phases when managed, its refresh and its texts.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"

extern "C" {
// Run as sprite callbacks: func_800506DC for clock digits, func_80050020 and func_80050508 for the
// period, func_800505D4 for score digits, func_80050308 for the blinker. func_8004FF20 binds the
// HUD frame; func_80051010 shows the banner and func_80050C9C steps it.
zirera_func_t func_80050088, func_80050258, func_800506DC, func_80050020, func_80050508, func_80050308, func_800505D4,
    func_8004FF20, func_80051010, func_80050C9C, func_80051418;
}

namespace brelk::test::hud_and_banner_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace menus = brelk::game::front_end;
namespace sprite = brelk::game::graphics::screen_sprite;

constexpr uint32_t m = match_state;
// Any address clear of the planted tables would do. The banner's fake chain creation also returns
// this one, so both fixtures inspect the same sprite.
constexpr uint32_t s = 0x80370000;  // the sprite under test
constexpr uint32_t clock_names = 0x800A5FF0, score_names = 0x800A601C, period_names = 0x800A6044;

// Runs one HUD callback at a time on a single sprite and looks at two effects: the image names it
// asks for, collected in names_, and the sprite's hidden flag.
class HudTest : public GameTest {
protected:
    HudTest() {
        load_game_code();
        fake_quietly(fakes_, {graphics::apply_sprite, graphics::create_sprite_chain});
        // Argument 1 is the image name. Recording it lets a test turn a name back into a table
        // index.
        fakes_.fake(graphics::set_sprite_image, [this](uint8_t*, zirera_context* ctx) { names_.push_back(arg_u32(ctx, 1)); });
        // The hide and show fakes write the flag in game memory, because the callbacks' effect is
        // checked by reading it and the blinker test carries it from one pass to the next.
        fakes_.fake(graphics::hide_sprite, [](uint8_t* rdram, zirera_context* ctx) { set(rdram, arg_u32(ctx, 0), sprite::hidden, int8_t{1}); });
        fakes_.fake(graphics::show_sprite, [](uint8_t* rdram, zirera_context* ctx) { set(rdram, arg_u32(ctx, 0), sprite::hidden, int8_t{0}); });
        // Minutes' tens and units, then the seconds' tens and units.
        plant_game_value(0x800AFC48, 1.0 / 600.0);
        plant_game_value(0x800AFC50, 600.0);
        plant_game_value(0x800AFC58, 1.0 / 60.0);
        plant_game_value(0x800AFC60, 1.0 / 60.0);
        plant_game_value(0x800AFC68, 1.0 / 60.0);
        // Each table entry is its base plus its index, so a recorded name of 0x80360005 means
        // clock image 5. The clock table has an eleventh entry, index 10, for a blank digit.
        for (uint32_t i = 0; i < 11; ++i) plant_game_value(clock_names + 4 * i, 0x80360000u + i);
        for (uint32_t i = 0; i < 10; ++i) plant_game_value(score_names + 4 * i, 0x80361000u + i);
        for (uint32_t i = 0; i < 4; ++i) plant_game_value(period_names + 4 * i, 0x80362000u + i);
        fill_bytes(rdram(), s, 0, 0x40);
    }
    // Calls a callback with the sprite as its argument. Each one must return 1, whether it changed
    // the sprite or not.
    void run(zirera_func_t* f) {
        set_arg(ctx(), 0, s);
        f(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), 1u);
    }
    std::vector<uint32_t> names_;
};

TEST_F(HudTest, ClockDigitsAroundAMinuteWithTheirBlanks) {
    struct Case {
        float left;
        int32_t digits[4];  // the image index each digit sprite shows, 10 blank
    };
    // Time is truncated, not rounded: 59.9 shows 59. 75.5 is one minute and 15 seconds, so only
    // the minutes' tens are blank. Below a minute both minute digits are blank, while the seconds
    // keep their zeros, as 0.0 shows.
    for (const Case& c : std::vector<Case>{{75.5f, {10, 1, 1, 5}}, {59.9f, {10, 10, 5, 9}}, {60.0f, {10, 1, 0, 0}},
                                           {600.0f, {1, 0, 0, 0}}, {0.0f, {10, 10, 0, 0}}}) {
        set(rdram(), m, match::time_left, c.left);
        // The sprite's update argument picks the digit, 1 for the minutes' tens up to 4 for the
        // seconds' units. With user at -1, which is no image index, the pass must set exactly one
        // image.
        for (int32_t n = 1; n <= 4; ++n) {
            set(rdram(), s, sprite::update_argument, n);
            set(rdram(), s, sprite::user, -1);
            names_.clear();
            run(func_800506DC);
            ASSERT_EQ(names_.size(), 1u);
            EXPECT_EQ(names_[0], 0x80360000u + static_cast<uint32_t>(c.digits[n - 1])) << c.left << " digit " << n;
        }
    }
}

TEST_F(HudTest, PeriodImagesAndTheirLimits) {
    // The image index is the period less one, held between 0 and 3: period 0 and 1 both give 0,
    // and 4, 5 and 9 all give 3.
    for (auto [period, image] : std::vector<std::pair<int16_t, uint32_t>>{{0, 0}, {1, 0}, {3, 2}, {4, 3}, {5, 3}, {9, 3}}) {
        set(rdram(), m, match::period, period);
        // Both callbacks must agree on the image, so each runs from the same starting state with a
        // cleared record.
        for (zirera_func_t* f : {func_80050020, func_80050508}) {
            set(rdram(), s, sprite::user, -1);
            names_.clear();
            run(f);
            ASSERT_EQ(names_.size(), 1u);
            EXPECT_EQ(names_[0], 0x80362000u + image) << period;
        }
    }
}

TEST_F(HudTest, ScoreDigitsHideTheTensBelowTen) {
    struct Case {
        int16_t score;
        uint32_t tens, units;
        int8_t tens_hidden;
    };
    // Only two digits are shown, so 105 looks like a hidden tens digit and a 5. Negative scores
    // use image 0 for both digits; -3 hides the tens like any score below ten, but -12 leaves them
    // visible.
    for (const Case& c : std::vector<Case>{{7, 0, 7, 1}, {10, 1, 0, 0}, {105, 0, 5, 1}, {99, 9, 9, 0}, {-3, 0, 0, 1}, {-12, 0, 0, 0}}) {
        set(rdram(), teams::team_table.at(0), teams::team::byte_344b, int8_t{1});
        set(rdram(), teams::team_table.at(0), teams::team::score, c.score);
        // Here 1 asks for the tens and 0 for the units. The hidden flag is cleared before each
        // pass, so a hidden tens digit was hidden by this pass and not by the case before.
        for (int32_t tens : {1, 0}) {
            set(rdram(), s, sprite::update_argument, tens);  // side bit clear: the team whose side is 1
            set(rdram(), s, sprite::hidden, int8_t{0});
            names_.clear();
            run(func_800505D4);
            ASSERT_EQ(names_.size(), 1u);
            EXPECT_EQ(names_[0], 0x80361000u + (tens ? c.tens : c.units)) << c.score;
            if (tens) { EXPECT_EQ(get(rdram(), s, sprite::hidden), c.tens_hidden) << c.score; }
        }
    }
}

TEST_F(HudTest, PausedSpritesHideAndComeBackAfterThePause) {
    set(rdram(), menus::pausing_user, uint8_t{1});
    // The sprite starts visible each time, so the flag found at the end can only come from the
    // callback noticing the pause.
    for (zirera_func_t* f : {func_800506DC, func_80050508, func_80050308}) {
        set(rdram(), s, sprite::hidden, int8_t{0});
        run(f);
        EXPECT_EQ(get(rdram(), s, sprite::hidden), 1);
    }
    set(rdram(), menus::pausing_user, uint8_t{0});
    set(rdram(), hud_blink_enable, 0);
    // The sprite is still hidden from the last pass of the loop. With the pause over and blinking
    // off, one pass must bring it back.
    run(func_80050308);
    EXPECT_EQ(get(rdram(), s, sprite::hidden), 0);
}

TEST_F(HudTest, TheBlinkerTogglesPastItsLimitOnlyForTheFlaggedSide) {
    // With a frame of 1/60 second and 60 ticks per second, each pass adds about one count, which
    // lets the toggles be listed as frame numbers.
    plant_game_value(0x800AFC70, 60.0);  // ticks per second
    plant_game_value(0x800AFC78, 10.0);  // limits while hidden and shown
    plant_game_value(0x800AFC80, 20.0);
    plant_game_value(0x800AFC88, 1.0);
    set(rdram(), kernel::frame_time, 1.0f / 60.0f);
    set(rdram(), hud_blink_enable, 1);
    set(rdram(), teams::team_table.at(1), teams::team::goal_flag, uint8_t{1});
    set(rdram(), teams::team_table.at(1), teams::team::byte_344b, int8_t{1});
    set(rdram(), s, sprite::update_argument, 0);  // blinks for side 1
    std::vector<int> toggles;
    // Frames count from 0, so the toggle at 20 happens on the 21st pass. The cycle repeats every
    // 21 frames, giving 41 next; a third pair would start at 62, past the end of the loop.
    for (int f = 0; f < 60; ++f) {
        const int8_t before = get(rdram(), s, sprite::hidden);
        run(func_80050308);
        if (get(rdram(), s, sprite::hidden) != before) toggles.push_back(f);
    }
    // Past 21 counts it hides, and the next frame's pass shows it again.
    EXPECT_EQ(toggles, (std::vector<int>{20, 21, 41, 42}));
    set(rdram(), s, sprite::update_argument, 0x10);  // the other side never blinks
    set(rdram(), s, sprite::hidden, int8_t{0});
    // Same flags and same length of run as above, with only the side bit changed. The sprite was
    // made visible first and must still be so after 60 passes.
    for (int f = 0; f < 60; ++f) run(func_80050308);
    EXPECT_EQ(get(rdram(), s, sprite::hidden), 0);
}

TEST_F(HudTest, TheHudFrameIsBoundOnlyInAnOrdinaryMatch) {
    fakes_.fake(kernel::find_image);
    struct Case {
        int32_t state, demo;
        int16_t mode;
        uint32_t flag;
        size_t chains;
    };
    // The first case is the one that binds. Each later case changes one thing from it: the state,
    // the demonstration, the mode or the flag, so a failure points at a single gate.
    for (const Case& c : std::vector<Case>{{state_play, 0, 0, 1, 1}, {state_front_end, 0, 0, 1, 0}, {state_presentation, 0, 0, 1, 0},
                                           {state_after_period, 0, 0, 1, 0}, {state_play, 1, 0, 1, 0}, {state_play, 0, 4, 1, 0},
                                           {state_play, 0, 0, 0, 0}}) {
        fakes_.clear_calls();
        set_game_state(rdram(), c.state);
        set(rdram(), m, match::demonstration, c.demo);
        set(rdram(), m, match::mode, c.mode);
        set_arg(ctx(), 0, c.flag);
        func_8004FF20(rdram(), ctx());
        EXPECT_EQ(fakes_.calls_to(graphics::create_sprite_chain).size(), c.chains) << c.state;
        // A bound frame looks up 11 images and a refused one none, so the gates must be tested
        // before any lookup is made.
        EXPECT_EQ(fakes_.calls_to(kernel::find_image).size(), c.chains * 11);
    }
}

// Drives the banner as the game would: show() starts it, then step() moves the clock on by a tenth
// of a second and runs its callback. The fakes keep just enough sprite state, position and chain
// address, to follow the slides.
class BannerTest : public GameTest {
protected:
    // random_ hooks into the base fixture's fakes_, which is already constructed by the time this
    // class's members are.
    BannerTest() : random_(fakes_) {
        load_game_code();
        fake_quietly(fakes_, {graphics::apply_sprite, graphics::delete_sprite_chain, graphics::hide_sprite,
                              graphics::show_sprite, match_flow::simulation::set_up_faceoff, graphics::create_sprite,
                              stop_period_clock});
        // Adds the offsets to the head sprite's position, so the distance slid can be read from x
        // and y. The other sprites of the chain are not tracked.
        fakes_.fake(graphics::move_sprite_chain, [](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t c = arg_u32(ctx, 0);
            set(rdram, c, sprite::x, static_cast<int16_t>(get(rdram, c, sprite::x) + arg_s32(ctx, 1)));
            set(rdram, c, sprite::y, static_cast<int16_t>(get(rdram, c, sprite::y) + arg_s32(ctx, 2)));
        });
        // Zeroes the sprite and hands back the same address each time, so every banner starts at
        // position 0, 0 and the tests can use s without asking for the chain.
        fakes_.fake(graphics::create_sprite_chain, [](uint8_t* rdram, zirera_context* ctx) {
            fill_bytes(rdram, s, 0, 0x40);
            set_result(ctx, s);
        });
        // Two teams named in the league table.
        set(rdram(), brelk::game::mode_screens::league_teams, 0x80300000u);
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram(), teams::team_table.at(t), teams::team::team_id, static_cast<int8_t>(t));
            set(rdram(), teams::team_table.at(t), teams::team::byte_344b, static_cast<int8_t>(t));
        }
        // League entries are 82 bytes apart with the name 0x20 bytes in, so team 1's name is at 82
        // + 0x20 from the table.
        plant_string(0x80300000 + 0x20, "HOME");
        plant_string(0x80300000 + 82 + 0x20, "AWAY");
        plant_string(0x800AFB18, "-A");
        plant_string(0x800AFB20, "-B");
        set(rdram(), kernel::frame_time, 0.1f);
        set(rdram(), game_clock, 100.0f);
        func_80051418(rdram(), ctx());
        // The face-off state is the starting point for a managed banner. The test of a face-off
        // under way replaces it before showing the banner.
        set_game_state(rdram(), state_faceoff);
    }
    // The time goes in f12 and the managed flag in argument 1, since under the MIPS O32 convention
    // a leading float also takes up the first integer slot. The scripted draw chooses the entry
    // side: 75 comes from below, 25 from the left.
    void show(float time, uint32_t managed, float draw) {
        random_.script_floats({draw});
        set_f12(ctx(), time);
        set_arg(ctx(), 1, managed);
        func_80051010(rdram(), ctx());
    }
    // The clock moves before the callback runs, so after f steps the callback has seen f tenths of
    // a second since the banner was shown. frame_time stays at the 0.1 set by the fixture.
    void step() {
        set(rdram(), game_clock, get(rdram(), game_clock) + 0.1f);
        set_arg(ctx(), 0, s);
        func_80050C9C(rdram(), ctx());
    }
    RandomSource random_;
};

TEST_F(BannerTest, AManagedBannerReleasesPlaySetsUpTheFaceOffAndSlidesOut) {
    show(4.0f, 1, 75.0f);  // from below
    EXPECT_EQ(get(rdram(), banner_chain), s);
    // Showing the banner already runs one pass: at 120 pixels a second, 0.1 s takes 12 off the
    // starting offset, leaving 108.
    EXPECT_EQ(get(rdram(), s, sprite::y), 120 - 12);  // moved down by 120, then the first callback's step
    std::vector<int> releases, faceoffs;
    int exit_slide = -1, deleted = -1;
    for (int f = 1; f <= 45 && deleted < 0; ++f) {
        // Call counts are taken before and after the step, so each call is tied to the frame that
        // made it.
        const size_t r = fakes_.calls_to(stop_period_clock).size(), fo = fakes_.calls_to(match_flow::simulation::set_up_faceoff).size();
        step();
        if (fakes_.calls_to(stop_period_clock).size() > r) releases.push_back(f);
        if (fakes_.calls_to(match_flow::simulation::set_up_faceoff).size() > fo) {
            faceoffs.push_back(f);
            // The fake set-up leaves the state alone, so the test changes it by hand. A banner
            // leaves play alone in this state, and exactly one set-up is expected below.
            set_game_state(rdram(), state_play);  // the set-up makes the state 1
        }
        const uint32_t slot = get(rdram(), s, sprite::user_pointer);
        // The banner came in from below with y falling, so a positive vertical speed can only be
        // the slide out. The slot pointer may be zero, in which case there is no speed to read.
        if (exit_slide < 0 && slot != 0 && get(rdram(), slot, slide_slot::speed_y) > 0.0f) exit_slide = f;
        if (get(rdram(), banner_chain) == 0) deleted = f;
    }
    ASSERT_FALSE(releases.empty());
    // Frame 25, at 2.5 s, is the last that may stop the clock; frame 26 would be 2.6 and over the
    // margin.
    EXPECT_LE(releases.back() * 0.1f, 2.5f + 0.05f);
    ASSERT_EQ(faceoffs.size(), 1u);
    EXPECT_NEAR(faceoffs[0] * 0.1f, 2.5f, 0.15f);
    // These times are for a 4 second banner, with a margin of one and a half frames. An event that
    // never came leaves its -1, which gives -0.1 and fails.
    EXPECT_NEAR(exit_slide * 0.1f, 3.5f, 0.15f);
    EXPECT_NEAR(deleted * 0.1f, 4.0f, 0.15f);
    EXPECT_EQ(get(rdram(), hud_blink_enable), 0);
}

TEST_F(BannerTest, AnUnmanagedBannerNeverTouchesPlayAndLeavesWithoutAnExitSlide) {
    show(4.0f, 0, 25.0f);  // from the left
    EXPECT_EQ(get(rdram(), s, sprite::x), -320 + 32);  // 320 px a second at 0.1 s
    for (int f = 0; f < 45 && get(rdram(), banner_chain) != 0; ++f) {
        step();
        const uint32_t slot = get(rdram(), s, sprite::user_pointer);
        // A slide from the left has positive speed, about 320 pixels a second. The two bounds rule
        // out a reversal and a faster exit slide right up to deletion.
        if (slot != 0) { EXPECT_GT(get(rdram(), slot, slide_slot::speed_x), 0.0f); }
        if (slot != 0) { EXPECT_LT(get(rdram(), slot, slide_slot::speed_x), 400.0f); }
    }
    EXPECT_EQ(get(rdram(), banner_chain), 0u);
    // The entry slide must stop exactly at the resting place, with no overshoot from adding whole
    // frame steps.
    EXPECT_EQ(get(rdram(), s, sprite::x), 0);
    EXPECT_TRUE(fakes_.calls_to(stop_period_clock).empty());
    EXPECT_TRUE(fakes_.calls_to(match_flow::simulation::set_up_faceoff).empty());
}

TEST_F(BannerTest, AFaceOffUnderWayKeepsPlayAndTheFaceOffAlone) {
    set_game_state(rdram(), state_play);
    // The banner is managed, as in the first test, so only the state differs; that alone must keep
    // both calls from being made.
    show(4.0f, 1, 75.0f);
    for (int f = 0; f < 45 && get(rdram(), banner_chain) != 0; ++f) step();
    EXPECT_TRUE(fakes_.calls_to(stop_period_clock).empty());
    EXPECT_TRUE(fakes_.calls_to(match_flow::simulation::set_up_faceoff).empty());
}

TEST_F(BannerTest, ACallWhileTheBannerIsUpOnlyRetimesIt) {
    show(4.0f, 0, 75.0f);
    step();
    // The second call differs in time, managed flag and scripted draw. The first two must take
    // effect; the draw must stay unused, because the banner has already entered.
    show(10.0f, 1, 25.0f);
    EXPECT_EQ(fakes_.calls_to(graphics::create_sprite_chain).size(), 1u);
    EXPECT_EQ(get(rdram(), banner_end), get(rdram(), game_clock) + 10.0f);
    // The managed flag lives in the sprite's update argument, so it changes here from 0 to 1 while
    // the chain stays the same.
    EXPECT_EQ(get(rdram(), s, Field<int32_t>{sprite::update_argument.offset}), 1);
    EXPECT_EQ(random_.float_draws(), 1u);  // no second entry draw
}

TEST_F(BannerTest, TeamTextsStayInTheirBuffersAndGoToTheirSides) {
    plant_string(0x80300000 + 0x20, "AVERYLONGTEAMNAMEINDEED");
    plant_string(0x80300000 + 82 + 0x20, "ANOTHERLONGNAME");
    set(rdram(), teams::team_table.at(0), teams::team::byte_344b, int8_t{1});
    set(rdram(), teams::team_table.at(1), teams::team::byte_344b, int8_t{0});
    const auto before = snapshot();
    show(4.0f, 0, 75.0f);
    // Each address holds a pointer to the text, so it is read in two steps. The team with side 1
    // goes right and the other left, which is the reverse of the fixture's own set-up.
    const std::string right = read_string(read_u32(rdram(), 0x800A60D4));
    const std::string left = read_string(read_u32(rdram(), 0x800A6074));
    // The two buffers differ in length: 15 and 11 characters, or 16 and 12 bytes with the
    // terminator. Both planted names are longer than that.
    EXPECT_EQ(right, "AVERYLONGTEAMNA");  // team 0, 15 characters
    EXPECT_EQ(left, "ANOTHERLONG");       // team 1, 11 characters
    (void)before;
}

} // namespace
} // namespace brelk::test::hud_and_banner_test
