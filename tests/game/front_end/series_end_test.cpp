// The end-of-series presentation with its neighbours faked: the championship's celebration, the
// key lock and the end time of the elimination and milestone screens (also after a clock
// rebase), the elimination's exit, the season's ticker and trophy images, the milestone set-ups
// with their turning banner, the trophy's logos and the turntable callbacks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "screen_recorders.hpp"

extern "C" {
// func_80077FB4 runs the whole presentation. The others are the logo helper it calls and the
// callbacks that install and turn the models, which the last tests call directly.
zirera_func_t func_80077EFC, func_80077FB4, func_80078DD8, func_80078E64, func_80078EAC, func_80078F68;
}

namespace brelk::test::series_end_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

constexpr uint32_t match_state = 0x800C9A20, user_table = 0x800CA100;
constexpr uint32_t team_table = 0x800E3670;
constexpr uint32_t game_clock = 0x801393F0;
constexpr uint32_t league_teams_word = 0x800E355C, league_address = 0x80280000;
constexpr uint32_t pad = 0x80303000;
// A turntable is four words: the angle, the target at +4, the rate at +8 and one more word set on
// creation. The two lie back to back, 16 bytes apart. end_sprite holds the address of the season's
// trophy sprite.
constexpr uint32_t first_turntable = 0x8012B690, second_turntable = 0x8012B6A0, end_sprite = 0x8012B6B4;

// Neighbours.
constexpr uint32_t play_period = 0x800396B8, back_to_waiting = 0x8003A670;
constexpr uint32_t free_assets = 0x8002C6DC, reset_scene = 0x8008AC74, load_asset = 0x8002C0A4;
constexpr uint32_t reset_instances = 0x8002CCCC, reset_nodes = 0x8000F3CC;
constexpr uint32_t orbit_camera = 0x80018B48, set_ambient = 0x800858FC, add_light = 0x8008583C;
constexpr uint32_t find_palette = 0x80084670, find_image = 0x8008476C, find_object = 0x800849CC;
constexpr uint32_t replace_part_image = 0x800859A0, advance_turntable = 0x8004247C;
constexpr uint32_t centred_on_column = 0x80068128;
// These are the addresses of three routines that are also declared above: the name calls the real
// code, the address lets a test replace it with a fake.
constexpr uint32_t trophy_logos = 0x80077EFC, trophy_turner = 0x80078DD8, banner_turner = 0x80078EAC;

constexpr int user_team = 5, opponent_team = 12;
constexpr float start_clock = 100.0f, step = 0.5f;  // frame k runs at 100 + 0.5 (k - 1)
// All four values differ, so a result shows which of them was read. The elimination's exit moves
// the first turntable by -1.5 and the second by +2.5.
constexpr double swing_first = 1.5, swing_second = 2.5, banner_settled = 0.01, banner_step = 0.75;

// Each port owns 14 consecutive channels, so action 5 on port 3 is channel 47.
uint32_t channel(uint32_t port, uint32_t action) { return 14 * port + action; }

// A clipped string drawn: its text and where.
struct Clipped {
    std::string text;
    int32_t x, y;
};

// Plants the match, league and text data that the presentation reads, and fakes the scene, model
// and arena calls around it, so that what remains visible is its timing, its drawing and its
// calls. Memory and recorders live as long as the test, so a test that loops over cases must put
// back whatever the last case changed.
class SeriesEndTest : public GameTest {
protected:
    SeriesEndTest() : texts_(fakes_, rdram()), sprites_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        for (uint32_t a : {play_period, back_to_waiting, free_assets, reset_scene, load_asset, reset_instances, reset_nodes,
                           orbit_camera, set_ambient, add_light, replace_part_image, advance_turntable}) {
            fakes_.fake(a);
        }
        // Names come out as "N" plus the team number, for example "N12", which makes text widths
        // predictable. The loop runs one step past the last character to write the terminating
        // zero.
        fakes_.fake(format_team_name, [](uint8_t* r, zirera_context* c) {
            const std::string name = "N" + std::to_string(c->r4);
            for (std::size_t i = 0; i <= name.size(); ++i) write_u8(r, static_cast<uint32_t>(c->r5) + static_cast<uint32_t>(i), i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
        });
        fakes_.fake_returning(playoff_opponent, opponent_team);
        // Centring: half the recorder's width to the left of the column.
        fakes_.fake(centred_on_column, [this](uint8_t* r, zirera_context* c) {
            set_result(c, static_cast<uint32_t>(arg_s32(c, 1) - texts_.width_of(read_string(static_cast<uint32_t>(c->r4))) / 2));
            (void)r;
        });
        // Clipped strings are logged apart from the other texts, and the fake returns the x just
        // past the text, as the real routine does when nothing is cut off. With this in place
        // texts_ no longer sees the sliding lines or the ticker.
        fakes_.fake(draw_clipped_string, [this](uint8_t*, zirera_context* c) {
            const std::string text = read_string(static_cast<uint32_t>(c->r4));
            clipped_.push_back({text, arg_s32(c, 1), arg_s32(c, 2)});
            set_result(c, static_cast<uint32_t>(arg_s32(c, 1) + texts_.width_of(text)));
        });
        reset_driver();
        plant_float(game_clock, start_clock);

        // The series user 0 plays side 1 with the user team, in division 2.
        plant_halfword(series_user.address, 0);
        plant_byte(user_table + 0x03, 1);
        plant_word(user_table + 0x14, pad);
        // The user's record above names side 1, so the team number goes into the second team
        // entry, 13532 bytes after the first.
        plant_byte(team_table + 13532 + 0x344A, user_team);
        // The league data is reached through a pointer, so the pointer must be planted along with
        // the bytes that set_division writes behind it.
        plant_word(league_teams_word, league_address);
        set_division(2);
        // These standings are the numbers printed after the two names: "N5 3" for the user and
        // "N12 4" for the opponent.
        plant_byte(team_standings.at(user_team), 3);
        plant_byte(team_standings.at(opponent_team), 4);

        plant_game_value(0x800B62F8, swing_first);
        plant_game_value(0x800B6300, swing_second);
        plant_game_value(0x800B6308, banner_settled);
        plant_game_value(0x800B6310, banner_step);
        plant_string(0x800B62D8, "BEATEN!!");
        plant_string(0x800B62E4, "%s %d");
        plant_string(0x800B62EC, "%s %d");
        plant_string(0x800B62CC, "C%d");
        plant_string(0x800A7A34, "TICKER");
        // Each remaining text is named after the low 12 bits of its own address in decimal: the
        // one at 0x800B6244 reads "S580", since 0x244 is 580. The sprite and sound names expected
        // below therefore tell which address was used.
        for (uint32_t a : {0x800B6224u, 0x800B6230u, 0x800B623Cu, 0x800B6244u, 0x800B624Cu, 0x800B6254u, 0x800B6260u,
                           0x800B6280u, 0x800B6288u, 0x800B626Cu, 0x800B6274u, 0x800B629Cu, 0x800B62A8u, 0x800B62B0u}) {
            plant_string(a, "S" + std::to_string(a & 0xFFF));
        }
    }

    // A fresh frame driver: frame 0 again, half a second a frame.
    FrameDriver& reset_driver() {
        driver_ = std::make_unique<FrameDriver>(fakes_, rdram());
        driver_->set_frame_time(step);
        // The longest run expected here takes 186 frames, so the limit only matters when a screen
        // fails to end.
        driver_->set_frame_limit(1000);
        return *driver_;
    }
    // League entries are 82 bytes per team with the division at 0x2E, which for team 5 is offset
    // 456.
    void set_division(uint8_t d) { plant_byte(league_address + 82 * user_team + 0x2E, d); }
    // Kind 0 is the season's end, 1 the elimination, 2 a milestone and 3 the title; the detail
    // picks the milestone. The call is made inside the driver because the routine loops over
    // frames itself and returns only when its screen is over.
    void run(int32_t kind, int32_t detail = 0) {
        set_arg(ctx(), 0, static_cast<uint32_t>(kind));
        set_arg(ctx(), 1, static_cast<uint32_t>(detail));
        driver_->run([&] { func_80077FB4(rdram(), ctx()); });
    }
    float target(uint32_t turntable) { return read_f32(rdram(), turntable + 4); }

    std::unique_ptr<FrameDriver> driver_;
    TextRecorder texts_;
    SpritePool sprites_;
    SoundRecorder sounds_;
    std::vector<Clipped> clipped_;
};

// Input of frame k (1-based): a channel pressed in that frame.
std::vector<PadFrame> presses(const std::vector<std::pair<int, uint32_t>>& pressed) {
    // Frames without an entry carry no input. Two entries for the same frame do not combine: the
    // later one replaces the earlier.
    std::vector<PadFrame> out(200);
    for (const auto& [k, c] : pressed) out[static_cast<std::size_t>(k - 1)] = press_channel(c);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Kinds without a screen.

TEST_F(SeriesEndTest, TheTitleIsCelebratedInTheArenaWithoutAScreen) {
    // The mode is 4 only while the arena period runs and is back to 0 before the routine returns,
    // so both values have to be caught inside the fake.
    int16_t mode_in_play = 0;
    float length = 0.0f;
    fakes_.fake(play_period, [&](uint8_t* r, zirera_context* c) {
        mode_in_play = read_s16(r, match_state + 0x22);
        length = c->f12.fl;
    });
    run(3);
    EXPECT_EQ(mode_in_play, 4);
    EXPECT_EQ(length, 30.0f);
    EXPECT_EQ(read_s16(rdram(), match_state + 0x22), 0);
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{play_period, back_to_waiting, 0x800112E4}));
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"arena -1 -1 -1"}));
    EXPECT_EQ(driver_->frame_ends(), 0);
}

TEST_F(SeriesEndTest, AnUnknownKindShowsNothing) {
    // Kinds run from 0 to 3, so these lie just below, just above and further above the range.
    for (const int32_t kind : {-1, 4, 7}) {
        fakes_.clear_calls();
        run(kind);
        EXPECT_TRUE(fakes_.calls().empty()) << kind;
    }
}

// ---------------------------------------------------------------------------------------------
// The key lock, the extension and the end time. Keys count from 8 s (frame 18), the screen gives
// up 20 s after the start (frame 42) or after the last extension; the elimination's exit then
// takes 100 frames.

TEST_F(SeriesEndTest, KeysWaitEightSecondsAndTheStayActionsAddTwentySeconds) {
    struct Case {
        int32_t kind;
        std::vector<std::pair<int, uint32_t>> pressed;
        int last_frame;
    };
    // Both limits are strict. Frame 17 runs at exactly 108.0 and is still locked, and frame 41 at
    // exactly 120.0 is still shown. Actions 4, 5 and 7 leave a milestone, 4 and 8 leave the
    // elimination, and 11 and 12 extend either. An extension replaces the end instead of adding to
    // it: frame 60 runs at 129.5, so the end is 149.5 and frame 101 is the last. The elimination's
    // exit counts the leaving frame as its first, so leaving in frame 18 ends in 18 + 99 = 117.
    const Case cases[] = {
        {2, {}, 42},
        {2, {{10, channel(0, 7)}, {17, channel(3, 5)}}, 42},  // inside the lock
        {2, {{18, channel(3, 5)}}, 18},
        {2, {{20, channel(1, 4)}}, 20},
        {2, {{20, channel(2, 8)}}, 42},  // not a leave key of a milestone
        {2, {{30, channel(1, 12)}}, 71},  // the end moves to 114.5 + 20
        {2, {{30, channel(0, 11)}, {60, channel(3, 11)}}, 101},
        {1, {}, 141},
        {1, {{10, channel(2, 4)}}, 141},
        {1, {{18, channel(2, 4)}}, 117},
        {1, {{25, channel(3, 8)}}, 124},
        {1, {{25, channel(3, 5)}}, 141},  // not a leave key of the elimination
        {1, {{30, channel(1, 12)}}, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " case ending at " << c.last_frame);
        plant_float(game_clock, start_clock);
        // Both targets stay in memory between cases. Starting from 0 makes the final values the
        // whole swing, so a swing repeated in each of the 100 exit frames could not pass.
        plant_float(first_turntable + 4, 0.0f);
        plant_float(second_turntable + 4, 0.0f);
        reset_driver();
        driver_->script(presses(c.pressed));
        run(c.kind, 0);
        EXPECT_EQ(driver_->frame_ends(), c.last_frame);
        if (c.kind == 1) {
            EXPECT_FLOAT_EQ(target(first_turntable), -1.5f) << "swung away once";
            EXPECT_FLOAT_EQ(target(second_turntable), 2.5f);
        }
        // The music log grows over all cases, so only its last entry belongs to this run.
        EXPECT_EQ(sounds_.music().back(), 0x40000000u);
    }
}

// A rebase makes both waits start again from the new clock value, and the time already spent does
// not count. Five frames have passed by then, so the plain milestone ends in frame 47 instead of
// 42. The key in frame 20 would be accepted without the rebase but is ignored here.
TEST_F(SeriesEndTest, AClockRebaseTakesTheStartAndTheEndAlong) {
    struct Case {
        int32_t kind;
        std::vector<std::pair<int, uint32_t>> pressed;
        int last_frame;
    };
    // From frame 6 the clock runs from 2.0: the end is 22.0 (frame 47), keys count after 10.0
    // (frame 23).
    const Case cases[] = {
        {2, {}, 47},
        {2, {{20, channel(0, 7)}}, 47},
        {2, {{23, channel(0, 7)}}, 23},
        {1, {}, 146},
        {1, {{23, channel(0, 8)}}, 122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " case ending at " << c.last_frame);
        // The clock starts far above the value it is set to later, so the rebase is a jump
        // backwards. An end time left at 1020 would keep the screen open until the frame limit.
        plant_float(game_clock, 1000.0f);
        reset_driver();
        driver_->script(presses(c.pressed));
        driver_->on_frame_end([this](int frame) {
            if (frame == 5) plant_float(game_clock, 2.0f);
        });
        run(c.kind, 0);
        EXPECT_EQ(driver_->frame_ends(), c.last_frame);
    }
}

// ---------------------------------------------------------------------------------------------
// The elimination.

TEST_F(SeriesEndTest, TheEliminationSetsUpItsSceneAndSlidesTheTeamsIn) {
    run(1);
    EXPECT_EQ(fakes_.calls_to(load_asset).at(0).a0, 15u);
    EXPECT_EQ(fakes_.calls_to(load_asset).at(0).a1, 1u);
    // The checks below rely on the live sprites being listed in the order they were made: left
    // picture first, then right.
    const auto live = sprites_.live();
    ASSERT_EQ(live.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sprites_.name_of(live[i]), i == 0 ? "S580" : "S588");
        EXPECT_EQ(sprites_.x(live[i]), i == 0 ? 16 : 272);
        EXPECT_EQ(read_u16(rdram(), live[i] + 0x12), 0xFC00) << "behind the models";
        EXPECT_EQ(sprites_.events_of(live[i]).back().kind, SpriteEvent::applied);
    }
    EXPECT_EQ(sounds_.entries(), (std::vector<std::string>{"S596"}));
    const auto orbit = fakes_.calls_to(orbit_camera).at(0);
    EXPECT_EQ(orbit.a0, 0x800B619Cu);
    EXPECT_EQ(orbit.a1, 0x800B61A8u);
    EXPECT_EQ(fakes_.calls_to(set_ambient).at(0).f12.fl, 0.25f);
    EXPECT_EQ(fakes_.calls_to(add_light).at(0).a0, 0x800A7AF8u);
    EXPECT_EQ(fakes_.calls_to(add_light).at(0).a1, 0x800A7B04u);
    // One entry starts the song and one follows at the end of the screen; an additional change of
    // music in between would fail the comparison.
    EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0x000DFFFF, 0x40000000}));
    EXPECT_EQ(driver_->input_flushes(), (std::vector<uint32_t>{0}));

    // Frame k: the title drops to y 20, the user's line ("N5 3", 32 pixels) slides in from the
    // left to its rest at 80 - 16, the opponent's ("N12 4", 40 pixels) from the right to 240 - 20.
    struct Frame {
        int k;
        int32_t title_y, user_x, opponent_x;
    };
    // The title falls 8 pixels a frame and stops at 20. The user's line moves 16 pixels a frame:
    // 58 in frame 10, then 74 is held at 64. The opponent's starts at 504 and loses 16 a frame:
    // frame 18 gives 232, and the next step, 216, is held at 220. Frame 40 lies before the exit,
    // so everything is still at rest.
    for (const Frame f : {Frame{1, 8, 16 - 32 - 70, 504}, Frame{2, 16, 32 - 32 - 70, 488}, Frame{3, 20, -54, 472},
                          Frame{10, 20, 58, 360}, Frame{11, 20, 64, 344}, Frame{19, 20, 64, 220}, Frame{40, 20, 64, 220}}) {
        // The title is the only text that reaches this recorder, one entry per frame, so frame k
        // is entry k - 1.
        const auto& title = texts_.texts().at(static_cast<std::size_t>(f.k - 1));
        EXPECT_EQ(title.text, "BEATEN!!");
        EXPECT_EQ(title.y, f.title_y) << f.k;
        EXPECT_EQ(title.x, 160 - 32) << f.k;
        EXPECT_EQ(title.font, 4u);
        EXPECT_EQ(title.colour, 8u);
        // Two clipped strings are drawn each frame, the user's first, so frame k owns entries 2(k
        // - 1) and 2(k - 1) + 1.
        const Clipped& user = clipped_.at(2 * static_cast<std::size_t>(f.k - 1));
        const Clipped& opponent = clipped_.at(2 * static_cast<std::size_t>(f.k - 1) + 1);
        EXPECT_EQ(user.text, "N5 3");
        EXPECT_EQ(user.x, f.user_x) << f.k;
        EXPECT_EQ(user.y, 36);
        EXPECT_EQ(opponent.text, "N12 4");
        EXPECT_EQ(opponent.x, f.opponent_x) << f.k;
    }
}

// An opponent of -1 means there is none. Three frames must then give exactly three clipped
// strings, since with an opponent there would be six.
TEST_F(SeriesEndTest, AnEliminationWithoutAnOpponentShowsOnlyTheUsersLine) {
    fakes_.fake_returning(playoff_opponent, static_cast<uint32_t>(-1));
    driver_->stop_after(3);
    run(1);
    ASSERT_EQ(clipped_.size(), 3u);
    for (const auto& c : clipped_) EXPECT_EQ(c.text, "N5 3");
}

// ---------------------------------------------------------------------------------------------
// The season's end.

TEST_F(SeriesEndTest, TheTickerEndsByItselfAndRunsThreeTimesAsFastWhileHeld) {
    // The user's record points at this pad block. The three halfwords name the channels that speed
    // up the ticker, and holding any one of them is enough.
    plant_halfword(pad + 0x08, 21);
    plant_halfword(pad + 0x10, 22);
    plant_halfword(pad + 0x0E, 23);
    struct Case {
        uint32_t held;  // 0 none
        int last_frame;
        int32_t step;
    };
    // "TICKER" is 48 pixels: it has left when it starts left of -48.
    for (const Case c : {Case{0, 186, 2}, Case{21, 63, 6}, Case{22, 63, 6}, Case{23, 63, 6}}) {
        // The position is checked from the first entry on, so strings left over from the previous
        // case would shift the whole comparison.
        clipped_.clear();
        sounds_.clear();
        reset_driver();
        if (c.held != 0) {
            PadFrame held;
            held.channels_held = {c.held};
            driver_->script(std::vector<PadFrame>(300, held));
        }
        run(0);
        EXPECT_EQ(driver_->frame_ends(), c.last_frame) << c.held;
        ASSERT_EQ(clipped_.size(), static_cast<std::size_t>(c.last_frame));
        // The string is drawn before the end is tested, so the last position is already past the
        // edge. At 2 pixels a frame, frame 185 draws at -48 and goes on, while frame 186 draws at
        // -50 and ends. At 6 pixels, frame 62 draws at -46 and frame 63 at -52.
        for (std::size_t k = 0; k < clipped_.size(); ++k) {
            EXPECT_EQ(clipped_[k].x, 320 - c.step * static_cast<int32_t>(k)) << k;
            EXPECT_EQ(clipped_[k].y, 24);
        }
        EXPECT_EQ(sounds_.music(), (std::vector<uint32_t>{0x0006FFFF, 0x40000000}));
    }
}

TEST_F(SeriesEndTest, TheSeasonTrophyStepsThroughItsImagesEveryEighthFrame) {
    // Nine image changes fit into 72 frames, well before the ticker would end the screen in frame
    // 186.
    driver_->stop_after(8 * 9);
    run(0);
    const uint32_t trophy = read_u32(rdram(), end_sprite);
    ASSERT_NE(trophy, 0u);
    EXPECT_EQ(sprites_.name_of(trophy), "C2") << "renamed in frame 72";
    EXPECT_EQ(sprites_.x(trophy), 138);
    EXPECT_EQ(sprites_.y(trophy), 99);
    std::vector<std::string> images;
    for (const auto& e : sprites_.events_of(trophy)) {
        if (e.kind == SpriteEvent::image_set) images.push_back(e.name);
    }
    // The images run up to 5 and back down to 1 without repeating either end. The first change is
    // already to C2, which puts the start at image 1.
    EXPECT_EQ(images, (std::vector<std::string>{"C2", "C3", "C4", "C5", "C4", "C3", "C2", "C1", "C2"}));
    EXPECT_EQ(sprites_.live().size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// The milestones.

TEST_F(SeriesEndTest, EachMilestoneShowsItsSpritesLogosAndSong) {
    // Division images and their widths per division.
    for (uint32_t d = 0; d < 4; ++d) {
        plant_string(0x80307000 + 16 * d, "D" + std::to_string(d));
        // Two tables are indexed by division: four-byte pointers to the image names, and two-byte
        // widths used for centring. Division 2 is 120 wide and lands at 160 - 60 = 100, division 1
        // is 110 wide and lands at 105.
        plant_word(0x800A7B10 + 4 * d, 0x80307000 + 16 * d);
        plant_halfword(0x800A7B20 + 2 * d, static_cast<uint16_t>(100 + 10 * d));
    }
    // Only the request for a logo matters here, so the helper is replaced and its argument
    // collected. Its own work has a separate test.
    fakes_.fake(trophy_logos);
    struct Case {
        int32_t detail;
        uint8_t division;
        std::vector<std::string> names;  // after the two backdrop rectangles
        std::vector<int32_t> xs;
        std::vector<uint32_t> logos;
        uint32_t song;
    };
    // Detail 1 names the division in both its image and its position. Detail 2 keeps the same
    // sprites but asks for its logo in division 2 and not in division 1, and detail 0 asks for
    // none.
    const Case cases[] = {
        {1, 2, {"S640", "D2", "S648"}, {96, 100, 68}, {0x800B6294}, 0x0001FFFF},
        {1, 1, {"S640", "D1", "S648"}, {96, 105, 68}, {0x800B6294}, 0x0001FFFF},
        {0, 2, {"S620", "S628"}, {96, 96}, {}, 0x000BFFFF},
        {2, 2, {"S668", "S680", "S688"}, {32, 96, 68}, {0x800B62BC}, 0x0001FFFF},
        {2, 1, {"S668", "S680", "S688"}, {32, 96, 68}, {}, 0x0001FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "detail " << c.detail << " division " << int{c.division});
        fakes_.clear_calls();
        sounds_.clear();
        set_division(c.division);
        reset_driver();
        driver_->stop_after(1);
        run(2, c.detail);
        const auto live = sprites_.live();
        // The count is exact, so one sprite too many fails even if all the expected ones are
        // there.
        ASSERT_EQ(live.size(), 2 + c.names.size());
        // The backdrop is two rectangles side by side, 256 and 64 wide, which together cover the
        // 320 by 240 screen.
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(sprites_.x(live[i]), i == 0 ? 0 : 256);
            EXPECT_EQ(read_s16(rdram(), live[i] + 0x14), i == 0 ? 256 : 64);
            EXPECT_EQ(read_s16(rdram(), live[i] + 0x16), 240);
            EXPECT_EQ(read_u32(rdram(), live[i] + 0x04), 0x800A7B28u);
            EXPECT_EQ(read_u16(rdram(), live[i] + 0x12), 0xFC00);
        }
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(sprites_.name_of(live[2 + i]), c.names[i]);
            EXPECT_EQ(sprites_.x(live[2 + i]), c.xs[i]);
        }
        std::vector<uint32_t> logos;
        for (const auto& call : fakes_.calls_to(trophy_logos)) logos.push_back(call.a0);
        EXPECT_EQ(logos, c.logos);
        EXPECT_EQ(sounds_.entries(), (std::vector<std::string>{"S608"}));
        EXPECT_EQ(fakes_.calls_to(orbit_camera).at(0).a0, 0x800B61B4u);
        EXPECT_EQ(sounds_.music().front(), c.song);
    }
}

// A step is added only while angle and target are within the settled distance of 0.01. After the
// first step of 0.75 the angle has to catch up before the next one counts, so the test has to move
// the turntable itself.
TEST_F(SeriesEndTest, TheBannerTurnsOnFromFrameFiveOnceSettled) {
    struct Case {
        int32_t detail;
        float angle;  // the turntable's angle while its target starts at 0
        float last_target;
    };
    // Leaving in frame 18: frames 5-18 each add a step when the banner has settled.
    for (const Case c : {Case{1, 0.0f, 14 * 0.75f}, Case{2, 0.0f, 14 * 0.75f}, Case{0, 0.0f, 0.0f}, Case{1, 3.0f, 0.0f}}) {
        fakes_.fake(trophy_logos);
        // The previous case left the clock 18 frames on and the turntable turned, so both go back
        // to their starting values.
        plant_float(game_clock, start_clock);
        plant_float(first_turntable, c.angle);
        plant_float(first_turntable + 4, 0.0f);
        // The turntable follows its target in the frame end, unless it is held off.
        reset_driver();
        driver_->script(presses({{18, channel(0, 7)}}));
        // Copying the target into the angle settles the banner before the next frame, giving 14
        // steps or 10.5. With the angle held at 3.0 against a target of 0 it never settles and the
        // target stays at 0. Detail 0 adds no steps even though it is settled.
        driver_->on_frame_end([this, held = c.angle != 0.0f](int) {
            if (!held) plant_float(first_turntable, target(first_turntable));
        });
        run(2, c.detail);
        EXPECT_EQ(driver_->frame_ends(), 18);
        EXPECT_FLOAT_EQ(target(first_turntable), c.last_target) << c.detail << " " << c.angle;
    }
}

// ---------------------------------------------------------------------------------------------
// The trophy's logos and the turntable callbacks.

TEST_F(SeriesEndTest, TheLogosReplaceThePlaceholdersOfTheirParts) {
    constexpr uint32_t name = 0x80307800;
    plant_string(name, "LOGO");
    // These are the placeholder and part names the routine looks up; the one at 0x800B61DC names
    // the first part, as the object fake below relies on.
    for (uint32_t a : {0x800B61CCu, 0x800B61D4u, 0x800B61DCu, 0x800B61ECu}) plant_string(a, "P" + std::to_string(a & 0xFF));
    struct Case {
        // The two images decide about part 0x9001 and the two palettes about part 0x9002. A
        // replacement needs its new entry, its placeholder and its part; if one is missing, only
        // that replacement is skipped and the other still happens.
        bool image, placeholder_image, palette, placeholder_palette, first_part, second_part;
        std::vector<uint32_t> parts;  // the parts whose images were replaced
    };
    const Case cases[] = {
        {true, true, true, true, true, true, {0x9001, 0x9002}},
        {true, false, true, true, true, true, {0x9002}},
        {true, true, false, true, true, true, {0x9001}},
        {true, true, true, true, false, true, {0x9002}},
        {false, false, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        // The returned fake tells the two lookups apart by the name's address. It copies both
        // entries, because it is called after this function has returned and its parameters are
        // gone.
        auto finder = [](uint32_t entry_for_name, uint32_t entry_for_placeholder) {
            return [=](uint8_t* r, zirera_context* ctx) {
                set_result(ctx, static_cast<uint32_t>(ctx->r4) == 0x80307800u ? entry_for_name : entry_for_placeholder);
                (void)r;
            };
        };
        fakes_.fake(find_image, finder(c.image ? 0x80308000 : 0, c.placeholder_image ? 0x80308100 : 0));
        fakes_.fake(find_palette, finder(c.palette ? 0x80308200 : 0, c.placeholder_palette ? 0x80308300 : 0));
        fakes_.fake(find_object, [&c](uint8_t*, zirera_context* ctx) {
            const bool first = static_cast<uint32_t>(ctx->r4) == 0x800B61DCu;
            set_result(ctx, first ? (c.first_part ? 0x9001u : 0u) : (c.second_part ? 0x9002u : 0u));
        });
        // The address handed on sits inside the entry, at 0x18 for an image and at 0x14 for a
        // palette. Four different markers reveal swapped arguments or a wrong offset.
        plant_word(0x80308000 + 0x18, 0xA000);
        plant_word(0x80308100 + 0x18, 0xA100);
        plant_word(0x80308200 + 0x14, 0xA200);
        plant_word(0x80308300 + 0x14, 0xA300);
        set_arg(ctx(), 0, name);
        func_80077EFC(rdram(), ctx());
        std::vector<uint32_t> parts;
        for (const auto& call : fakes_.calls_to(replace_part_image)) {
            parts.push_back(call.a0);
            EXPECT_EQ(call.a1, call.a0 == 0x9001 ? 0xA000u : 0xA200u) << "the name's image";
            EXPECT_EQ(call.a2, call.a0 == 0x9001 ? 0xA100u : 0xA300u) << "the placeholder's image";
            EXPECT_EQ(call.a3, 0u);
            EXPECT_EQ(call.arg(4), 0u);
        }
        EXPECT_EQ(parts, c.parts);
    }
}

// Only the low 16 bits of the event count: 0xFFFF installs the turner but 0x10000 is taken as 0.
// After installing, the callback calls the turner at once, passing event 1 whatever nonzero event
// it was given itself.
TEST_F(SeriesEndTest, TheSetUpCallbacksInstallTheirTurnersOnANonzeroEvent) {
    constexpr uint32_t object = 0x80309000;
    struct Case {
        zirera_func_t* callback;
        uint32_t event;
        uint32_t installed;  // 0: nothing installed
    };
    for (const Case c : {Case{func_80078E64, 1, trophy_turner}, Case{func_80078E64, 0, 0}, Case{func_80078E64, 0x10000, 0},
                         Case{func_80078E64, 0xFFFF, trophy_turner}, Case{func_80078F68, 1, banner_turner},
                         Case{func_80078F68, 0, 0}}) {
        fakes_.clear_calls();
        // The marker proves that an event of 0 leaves the object's callback word untouched, which
        // a zero there could not show.
        plant_word(object + 0x40, 0x12345678);
        std::vector<uint32_t> turned;  // the events the turners were called with
        // Both turners are faked, so installing the wrong one is noticed too. Each hands the
        // object back, and that is what the set-up callback has to return.
        for (const uint32_t turner : {trophy_turner, banner_turner}) {
            fakes_.fake(turner, [&turned](uint8_t*, zirera_context* ctx) {
                turned.push_back(static_cast<uint32_t>(ctx->r5));
                set_result(ctx, static_cast<uint32_t>(ctx->r4));
            });
        }
        set_arg(ctx(), 0, object);
        set_arg(ctx(), 1, c.event);
        c.callback(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), object);
        EXPECT_EQ(read_u32(rdram(), object + 0x40), c.installed != 0 ? c.installed : 0x12345678u) << c.event;
        EXPECT_EQ(turned, c.installed != 0 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}) << c.event;
        if (c.installed != 0) {
            EXPECT_EQ(fakes_.calls().at(0).address, c.installed);
        }
    }
}

// A nonzero event creates: it sets the turntable's angle, target and rate and gives the object an
// identity matrix, without turning anything. Event 0 is the regular call, which passes the
// turntable and the object's matrix to the turning routine.
TEST_F(SeriesEndTest, TheTurnersResetTheirTurntableOnCreationAndTurnItAfter) {
    constexpr uint32_t object = 0x80309000;
    plant_game_value(0x800B6318, 0.5f);
    plant_game_value(0x800B631C, 1.25f);
    plant_game_value(0x800B6320, -1.75f);
    plant_game_value(0x800B6324, 0.625f);
    for (uint32_t i = 0; i < 9; ++i) plant_game_value(0x800A7B30 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    struct Case {
        zirera_func_t* turner;
        uint32_t user_word;
        uint32_t turntable;
        float target, rate;
    };
    // The trophy's turner uses the first turntable whatever the user word is. The banner's turner
    // takes the first for word 1 and the second for the values 0 and 2, with a different starting
    // target for each.
    for (const Case c : {Case{func_80078DD8, 0, first_turntable, 0.0f, 0.5f}, Case{func_80078DD8, 2, first_turntable, 0.0f, 0.5f},
                         Case{func_80078EAC, 1, first_turntable, 1.25f, 0.625f},
                         Case{func_80078EAC, 2, second_turntable, -1.75f, 0.625f},
                         Case{func_80078EAC, 0, second_turntable, -1.75f, 0.625f}}) {
        SCOPED_TRACE(::testing::Message() << "user word " << c.user_word);
        fakes_.clear_calls();
        // Filling both turntables with a marker ensures that the zeros found afterwards were
        // really written, and that a stray write to the other one is noticed.
        for (uint32_t t : {first_turntable, second_turntable}) {
            for (uint32_t k = 0; k < 4; ++k) plant_word(t + 4 * k, 0x7F7F7F7F);
        }
        // No element of the planted identity matrix is 9, so each of the nine entries must have
        // been overwritten to pass.
        for (uint32_t i = 0; i < 9; ++i) plant_float(object + 4 + 4 * i, 9.0f);
        plant_word(object + 0x34, c.user_word);
        set_arg(ctx(), 0, object);
        set_arg(ctx(), 1, 1);
        c.turner(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), object);
        EXPECT_EQ(read_f32(rdram(), c.turntable), 0.0f);
        EXPECT_EQ(read_f32(rdram(), c.turntable + 4), c.target);
        EXPECT_EQ(read_f32(rdram(), c.turntable + 8), c.rate);
        EXPECT_EQ(read_u32(rdram(), c.turntable + 12), 0x800843FCu);
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(read_f32(rdram(), object + 4 + 4 * i), i % 4 == 0 ? 1.0f : 0.0f) << i;
        const uint32_t other = c.turntable == first_turntable ? second_turntable : first_turntable;
        EXPECT_EQ(read_u32(rdram(), other + 4), 0x7F7F7F7Fu) << "the other turntable is left alone";
        EXPECT_TRUE(fakes_.calls_to(advance_turntable).empty());

        // The arguments are set again because the first call is free to change the argument
        // registers.
        set_arg(ctx(), 0, object);
        set_arg(ctx(), 1, 0);
        c.turner(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), object);
        const auto turns = fakes_.calls_to(advance_turntable);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_EQ(turns[0].a0, c.turntable);
        EXPECT_EQ(turns[0].a1, object + 4);
    }
}

} // namespace
} // namespace brelk::test::series_end_test
