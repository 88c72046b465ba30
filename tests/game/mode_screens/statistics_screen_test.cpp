// The statistics screen in its frame loop: what a finished game records and writes, the pages
// each user turns through by the transition table, practice and intermission pages, the board
// callbacks and the board clear.
#include <cstdint>
#include <tuple>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// Runs the statistics screen func_8006A9B0 in a scripted frame loop and calls three of its helpers
// on their own. The page builder is replaced by a fake that notes user, page and slot, so the
// tests check which pages are chosen and not how they look. The recording functions and the pak
// write are faked too and checked by their calls. Most of the setup turns on the match state: its
// kind, the game-over flag at +0x1E and the practice flag at +0x22. The fixture starts with a
// finished ordinary game and no users.
zirera_func_t func_8006A9B0, func_8006A2E8, func_8006A958, func_8006BB3C;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
constexpr uint32_t match_state = 0x800C9A20;
constexpr uint32_t pad_records = 0x80310000;
constexpr uint32_t write_save_slot = 0x8000ABD4;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t team(uint32_t t) { return team_table + team_size * t; }
uint32_t panel(uint32_t i) { return stats_panels.at(i); }
// User 1's next is channel 14 * 1 + 4 = 18.
uint32_t channel(uint32_t u, uint32_t action) { return 14 * u + action; }
// Lets several users, or several buttons of one user, act in the same frame.
PadFrame presses(std::vector<std::pair<uint32_t, uint32_t>> user_actions) {
    PadFrame f;
    for (auto [u, a] : user_actions) f.channel_presses.push_back(channel(u, a));
    return f;
}
enum : uint32_t { next = 4, finish = 7, other = 9 };

// A built page: user, page, slot.
using Built = std::tuple<uint32_t, int32_t, int32_t>;

class StatisticsScreenTest : public GameTest {
protected:
    StatisticsScreenTest() : driver_(fakes_, rdram()), sounds_(fakes_), slots_(fakes_, rdram()), sprites_(fakes_, rdram()) {
        load_game_code();
        for (uint32_t a : {0x8002C6DCu, 0x8002C0A4u, 0x8002CCCCu, 0x8000F3CCu, 0x8008668Cu, 0x800858FCu, 0x80018AC0u,
                           0x80042624u, 0x800421C0u, 0x8004FF20u, add_user_result, add_pair_result, update_series_record}) {
            fakes_.fake(a);
        }
        // Pak writes succeed.
        fakes_.fake_returning(write_save_slot, 1);
        fakes_.fake(build_stats_page, [this](uint8_t* rdram, zirera_context* ctx) {
            // The page and the slot arrive in registers s3 and fp, outside the ordinary arguments.
            Regs regs{ctx};
            const uint32_t u = arg_u32(ctx, 1);
            built_.emplace_back(u, regs.s3().s(), regs.fp().s());
            // The real builder also leaves the slot at +0x14 of the board. The fake has to do the
            // same, or the board would not know which slot it shows.
            write_u32(rdram, arg_u32(ctx, 2) + 0x14, regs.fp().u());
        });
        for (uint32_t u = 0; u < 4; ++u) {
            for (uint32_t k = 0; k < 76; ++k) plant_byte(user(u) + k, 0);
            // Has to follow the zero fill, because a 0 here would mean pak 0 and not no pak.
            plant_byte(user(u) + 0x08, 0xFF);
            plant_byte(user(u) + 0x03, static_cast<uint8_t>(u / 2));
            plant_word(user(u) + 0x14, pad_records + 28 * u);
            // Fourteen channel numbers a user, so that a lookup through his table ends at the
            // channel that presses fills in.
            for (uint32_t a = 0; a < 14; ++a) plant_halfword(pad_records + 28 * u + 2 * a, static_cast<uint16_t>(channel(u, a)));
        }
        for (uint32_t t = 0; t < 2; ++t) {
            plant_byte(team(t) + 0x344A, static_cast<uint8_t>(3 + t));
            plant_byte(team(t) + 0x3455, 0);
            plant_word(team(t) + 0x346C, 0);
            plant_word(team(t) + 0x3470, 0);
        }
        plant_halfword(match_state, 0);
        // The game counts as over unless a test clears this flag for an intermission.
        plant_halfword(match_state + 0x1E, 1);
        plant_halfword(match_state + 0x22, 0);
        // Step A, the turn of a board after a finished game. The 0.5 on the next line is step B,
        // used in an intermission.
        plant_game_value(0x800B5B08, 1.0);
        plant_game_value(0x800B5B00, 0.5);
        driver_.on_frame_end([this](int) {
            // Copies the target at +0x08 over the current value at +0x04. Keys are ignored while a
            // board turns, so without this a script could not press in consecutive frames.
            for (uint32_t i = 0; i < 4; ++i) plant_float(panel(i) + 0x04, read_f32(rdram(), panel(i) + 0x08));
        });
        driver_.set_frame_limit(200);
    }
    // State 1 takes part in paging; state 2 gets a page but does not keep the screen open.
    void join(uint32_t u, uint8_t state = 1) { plant_byte(user(u), state); }
    void run(std::vector<PadFrame> script) {
        driver_.script(std::move(script));
        driver_.run([&] { func_8006A9B0(rdram(), ctx()); });
    }
    // The pages of one user in the order built, beginning with the one set up before a key is
    // pressed. The list grows over several runs until built_ is cleared.
    std::vector<int32_t> pages_of(uint32_t u) const {
        std::vector<int32_t> out;
        for (const auto& [user, page, slot] : built_) {
            if (user == u) out.push_back(page);
        }
        return out;
    }
    // Lists the port of each write in call order, repeats included.
    std::vector<uint32_t> writes() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(write_save_slot)) out.push_back(c.a0);
        return out;
    }

    FrameDriver driver_;
    SoundRecorder sounds_;
    PictureSlotRecorder slots_;
    SpritePool sprites_;
    std::vector<Built> built_;
};

TEST_F(StatisticsScreenTest, WithoutPagingUsersTheFirstFrameEndsTheScreen) {
    join(2, 2);
    run({});
    EXPECT_EQ(driver_.frame_ends(), 2) << "the set-up frame and one more";
    EXPECT_EQ(pages_of(2), std::vector<int32_t>{1}) << "a user in state 2 gets a page but holds nothing up";
    EXPECT_EQ(sounds_.events().back(), 62u);
    EXPECT_EQ(sounds_.music().back(), 0x40000000u);
}

TEST_F(StatisticsScreenTest, FinishAndNextInOneFrameGoFromTheSummaryToTheFinalPageAndOnToTheCard) {
    join(0);
    plant_string(user(0) + 0x09, "ABC");
    // Finish is handled before next, so one frame builds page 7 and then page 2. The last finish
    // builds page 7 again, which makes three turns of 1.0.
    run({presses({{0, finish}, {0, next}}), {}, presses({{0, finish}})});
    EXPECT_EQ(pages_of(0), (std::vector<int32_t>{1, 7, 2, 7}));
    EXPECT_FLOAT_EQ(read_f32(rdram(), panel(0) + 0x08), 3.0f) << "three steps A of a finished game";
    EXPECT_EQ(std::get<2>(built_[1]), 1) << "the slots alternate";
    EXPECT_EQ(std::get<2>(built_[2]), 0);
}

TEST_F(StatisticsScreenTest, TransitionsFollowTheUsersClassAndTheGameKind) {
    const struct {
        const char* name;
        int16_t kind;
        bool named, both_user_teams, over;
        // A key builds one page, so the list of pages is one longer than the list of keys.
        std::vector<uint32_t> keys;  // one key a frame, starting on the summary
        std::vector<int32_t> pages;
    } cases[] = {
        {"an unnamed user of an ordinary game: the card's next ends", 0, false, false, true, {next, next}, {1, 2, 7}},
        {"an unnamed user: the card's other goes back", 0, false, false, true, {other, other, finish}, {1, 2, 1, 7}},
        {"a named user: card, career, against users", 0, true, true, true, {next, next, next, next}, {1, 2, 3, 6, 7}},
        {"a named user without user teams: career then final", 0, true, false, true, {next, next, next}, {1, 2, 3, 7}},
        {"a series game: card, series record, career", 1, true, false, true, {next, next, next, finish}, {1, 2, 4, 3, 7}},
        {"the ladder: series record, ladder, back", 3, false, false, true, {next, next, next, other, finish}, {1, 2, 4, 5, 1, 7}},
        {"an intermission: the card is class S", 1, true, false, false, {next, next}, {1, 2, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // pages_of reads the whole list, so the pages of the case before have to go.
        built_.clear();
        plant_halfword(match_state, static_cast<uint16_t>(c.kind));
        plant_halfword(match_state + 0x1E, c.over ? 1 : 0);
        // The name alone makes a user named or unnamed; it decides whether the career page follows
        // the card.
        plant_string(user(0) + 0x09, c.named ? "ABC" : "");
        // Both teams need the mark before the page against users, 6, comes between the career page
        // and the final one.
        plant_byte(team(0) + 0x3455, c.both_user_teams ? 1 : 0);
        plant_byte(team(1) + 0x3455, c.both_user_teams ? 1 : 0);
        // The state is set again for each case, since the same user goes through the screen seven
        // times.
        join(0);
        // The driver counts frames over the runs: the script starts at the frame now due.
        std::vector<PadFrame> script(static_cast<std::size_t>(driver_.frame_ends()));
        for (uint32_t key : c.keys) script.push_back(presses({{0, key}}));
        run(script);
        EXPECT_EQ(pages_of(0), c.pages);
    }
}

TEST_F(StatisticsScreenTest, APracticeGameShowsItsCardAndOnlyNextOrFinishEndIt) {
    plant_halfword(match_state + 0x22, 1);
    join(1);
    // The first press, other, builds no page; next then leads from the card, page 8, to the final
    // page.
    run({presses({{1, other}}), presses({{1, next}})});
    EXPECT_EQ(pages_of(1), (std::vector<int32_t>{8, 7}));
    EXPECT_TRUE(fakes_.calls_to(add_user_result).empty());
}

TEST_F(StatisticsScreenTest, AnIntermissionRecordsNothingAndTurnsWithStepB) {
    plant_halfword(match_state + 0x1E, 0);
    // A pak and a pair link are planted, so that missing records and writes are due to the cleared
    // game-over flag and not to missing data.
    plant_byte(user(0) + 0x08, 1);
    plant_word(team(0) + 0x346C, 0x80301000);
    join(0);
    run({presses({{0, finish}})});
    EXPECT_TRUE(fakes_.calls_to(add_user_result).empty());
    EXPECT_TRUE(fakes_.calls_to(add_pair_result).empty());
    EXPECT_TRUE(writes().empty());
    // One turn of step B.
    EXPECT_FLOAT_EQ(read_f32(rdram(), panel(0) + 0x08), 0.5f);
    EXPECT_EQ(fakes_.calls_to(update_series_record).size(), 1u) << "the series record checks the game-over flag itself";
}

TEST_F(StatisticsScreenTest, AFinishedGameRecordsEveryoneAndWritesASharedSlotOnce) {
    join(0);
    join(1);
    join(2);
    // Users 0 and 1 share pak 2 and user 2 has pak 0. The writes come out as 0, 2: by port, not by
    // user, and with the shared pak once.
    plant_byte(user(0) + 0x08, 2);
    plant_byte(user(1) + 0x08, 2);
    plant_byte(user(2) + 0x08, 0);
    plant_word(team(0) + 0x346C, 0x80301000);
    plant_word(team(0) + 0x3470, 0x80301010);
    plant_byte(team(1) + 0x3455, 1);
    run({presses({{0, finish}, {1, finish}, {2, finish}})});
    EXPECT_EQ(writes(), (std::vector<uint32_t>{0, 2}));
    const auto users = fakes_.calls_to(add_user_result);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[2].a3, user(2));
    const auto pairs = fakes_.calls_to(add_pair_result);
    // Team 0 has both links set and gives two calls, one a link; team 1 has none and gives none.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].a2, 0x80301010u);
    const auto series = fakes_.calls_to(update_series_record);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].a1, team(1)) << "team 0 has no user count, so team 1 is recorded";
}

TEST_F(StatisticsScreenTest, ASeriesGameIsRecordedButNotWritten) {
    plant_halfword(match_state, 2);
    // With a pak in place the missing write can come from the game kind alone.
    plant_byte(user(0) + 0x08, 1);
    join(0);
    run({presses({{0, finish}})});
    EXPECT_EQ(fakes_.calls_to(add_user_result).size(), 1u);
    EXPECT_TRUE(writes().empty());
}

TEST_F(StatisticsScreenTest, TheMusicStartsOnTheSecondFrameAndKeysWaitForAStandingBoard) {
    join(0);
    driver_.on_frame_end([this](int frame) {
        // The board only stands again two frames after each turn.
        if (frame % 3 == 0) plant_float(panel(0) + 0x04, read_f32(rdram(), panel(0) + 0x08));
    });
    run({presses({{0, next}}), presses({{0, next}}), presses({{0, next}}), presses({{0, next}})});
    EXPECT_EQ(sounds_.music().front(), 0x0003FFFFu);
    // Two of the four presses count: one turns from the summary to the card, the other from the
    // card to the final page.
    EXPECT_EQ(pages_of(0), (std::vector<int32_t>{1, 2, 7})) << "the presses while it turned were ignored";
}

TEST_F(StatisticsScreenTest, TheOtherButtonsAndTheBoardCallbacks) {
    // Seven buttons give 1. Next, action 4, gives 0 here although it turns pages in the screen
    // itself.
    for (uint32_t action : {8u, 5u, 9u, 10u, 13u, 11u, 12u, 4u}) {
        driver_.script({presses({{0, action}})});
        // The function takes the address of a pad table, here that of user 0.
        set_arg(ctx(), 0, pad_records);
        func_8006A2E8(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), action == 4u ? 0u : 1u) << action;
    }
    fakes_.fake(graphics::copy_matrix);
    plant_game_value(0x800B5C24, 2.0f);
    constexpr uint32_t object = 0x80330000;
    // The word at +0x34 tells which board the object is. 2 is a valid board and gets the turntable
    // callback; 4 is past the last board, 3, and gets the idle one.
    for (uint32_t n : {2u, 4u}) {
        plant_word(object + 0x34, n);
        set_arg(ctx(), 0, object);
        set_arg(ctx(), 1, 1);
        func_8006BB3C(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), object);
        EXPECT_EQ(read_u32(rdram(), object + 0x40), n == 2 ? stats_board_turntable : players::idle_instance_callback);
    }
    // Read after both calls, so this also shows that the second call left board 2 alone.
    EXPECT_EQ(read_u32(rdram(), panel(2) + 0x18), object);
    EXPECT_EQ(read_f32(rdram(), panel(2) + 0x0C), 2.0f);
    EXPECT_EQ(read_u32(rdram(), panel(2) + 0x10), graphics::rotate_about_x);
}

// The board clear (flag in s2) through the game's conditional word clear: flag 1 clears the board
// word +0x18 of each of the four 28-byte panels at 0x800E3600 and nothing else; flag 0 clears
// nothing.
class PanelBoardsTest : public GameTest {
protected:
    PanelBoardsTest() { load_game_code(); }
};

TEST_F(PanelBoardsTest, FlagOneClearsTheFourBoardWordsOnly) {
    for (uint32_t flag : {0u, 1u}) {
        SCOPED_TRACE(flag);
        // The pattern runs from 0xA0 to 0xFF and on from 0x00 to 0x0F. Its one zero byte, at k =
        // 96, lies outside the board words, so a cleared word differs from the pattern in all four
        // bytes.
        for (uint32_t k = 0; k < 4 * 28; ++k) plant_byte(0x800E3600 + k, static_cast<uint8_t>(0xA0 + k));
        // The flag comes in s2, a register that a function normally preserves for its caller, so
        // it is set before the call and named in the check of saved registers.
        Regs{ctx()}.s2() = flag;
        // Taken after the pattern is planted, so that the comparison shows the writes of the call
        // alone.
        const GuestSnapshot before = snapshot();
        EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { func_8006A958(rdram(), ctx()); }, {}, {SavedRegister::s2}));
        std::vector<ByteRange> cleared;
        if (flag != 0) {
            // The words are at 0x800E3618, 0x800E3634, 0x800E3650 and 0x800E366C. The last one
            // ends at 0x800E3670, where the team records begin, so a fifth step would write into
            // team 0.
            for (uint32_t i = 0; i < 4; ++i) cleared.push_back({0x800E3600 + 28 * i + 0x18, 4});
        }
        EXPECT_EQ(written_since(before), cleared);
        for (const ByteRange& r : cleared) EXPECT_EQ(read_u32(rdram(), r.address), 0u);
    }
}

} // namespace
} // namespace brelk::test
