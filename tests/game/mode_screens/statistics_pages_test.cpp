// The statistics pages in their picture slots: the player card of a user without a name, the
// ladder's rows and logo, the final page's captions by period and score, the summary's third
// counter, and the slot each page goes into.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "game_fixture.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// Calls the page builder func_80068310 directly and checks what it puts into a picture slot. Page
// and slot travel in registers s3 and fp, the user and his board in the second and third
// arguments; build sets them up. The recorder keeps the slot calls in order, and the helpers of
// the fixture pick texts and pastes from them. Calls add up until slots_.clear, so a test that
// builds twice clears in between.
zirera_func_t func_80068310;
}

namespace brelk::test::statistics_pages_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

constexpr uint32_t user_table = 0x800CA100, user_size = 76;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
constexpr uint32_t match_state = 0x800C9A20;
constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t block = 0x80301000;
uint32_t user(uint32_t u) { return user_table + user_size * u; }
uint32_t team(uint32_t t) { return team_table + team_size * t; }

// A text written into a slot: x, y, colour, text.
using Written = std::tuple<int32_t, int32_t, int32_t, std::string>;

class StatisticsPagesTest : public GameTest {
protected:
    StatisticsPagesTest() : text_(fakes_, rdram()), slots_(fakes_, rdram()) {
        load_game_code();
        std::vector<LeagueTeamData> teams;
        for (int i = 0; i < 26; ++i) {
            char name[8];
            // Names T00 to T25, seven teams to a division: T09 is in division 1 at place 2.
            std::snprintf(name, sizeof name, "T%02d", i);
            teams.push_back({name, name, static_cast<uint8_t>(i / 7), static_cast<uint8_t>(i % 7), {}});
        }
        plant_league(rdram(), league_address, league_block_bytes(teams, {{"PLAYER", 9}}));
        // Zeros leave the name at +0x09 empty, which makes user 1 the user without a name.
        for (uint32_t k = 0; k < 76; ++k) plant_byte(user(1) + k, 0);
        plant_byte(user(1) + 0x03, 0);
        for (uint32_t t = 0; t < 2; ++t) {
            // Team 0 is league team 2 and team 1 is league team 9, so they show as T02 and T09.
            plant_byte(team(t) + 0x344A, static_cast<uint8_t>(t == 0 ? 2 : 9));
            // Both teams share one series block, so a test plants its bytes once.
            plant_word(team(t) + 0x3468, block);
        }
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        plant_halfword(match_state, 0);
        plant_halfword(match_state + 0x04, 1);
        plant_halfword(match_state + 0x22, 0);
        plant_halfword(0x800EA05E, 0);
        // Every label and format of the pages is "%d" so that values show as numbers.
        for (uint32_t a = 0x800B5684; a < 0x800B59E0; a += 4) plant_game_data(a, {'%', 'd', 0, 0});
        plant_game_data(0x800B5968, {'O', 'T', 0, 0});
        plant_game_data(0x800B595C, {'P', '%', 'd', 0});
        plant_game_data(0x800B5938, {'E', 'N', 'D', 0});
        plant_game_data(0x800B588C, {'%', 's', 0, 0});
        // Five pointers to one of the planted formats.
        for (uint32_t d = 0; d < 5; ++d) plant_game_data(0x800A6680 + 4 * d, guest_bytes(uint32_t{0x800B5700}));
    }
    // The page and the slot are not ordinary arguments, so they are set through Regs while set_arg
    // covers the user and the board.
    void build(int32_t page, int32_t slot) {
        Regs regs{ctx()};
        regs.s3() = page;
        regs.fp() = slot;
        set_arg(ctx(), 1, 1);
        set_arg(ctx(), 2, stats_panels.at(1));
        func_80068310(rdram(), ctx());
    }
    std::vector<Written> written() const {
        std::vector<Written> out;
        for (const auto& c : slots_.calls()) {
            // args[0] is the slot, so the position starts at args[1].
            if (c.kind == SlotCall::draw_text) out.emplace_back(c.args[1], c.args[2], c.args[3], c.text);
        }
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& w : written()) out.push_back(std::get<3>(w));
        return out;
    }
    int pastes() const {
        int n = 0;
        // The comparison adds 1 for a paste and 0 for other calls.
        for (const auto& c : slots_.calls()) n += c.kind == SlotCall::paste;
        return n;
    }
    static int32_t on_column(const std::string& s, int32_t column) {
        // A character is 8 wide, so centring moves the text left by 4 for each one. T20 on column
        // 36 has cx = 148 and half its width is 12, which gives x = 24; an empty text stays on its
        // column.
        const int32_t cx = (320 - 8 * static_cast<int32_t>(s.size())) / 2;
        return column - (320 - 2 * cx) / 2;
    }

    TextRecorder text_;
    PictureSlotRecorder slots_;
};

TEST_F(StatisticsPagesTest, EveryPageRestoresItsSlotAndRecordsIt) {
    for (int32_t page : {1, 9}) {
        // Leaves just the calls of page 9 for the size check after the loop.
        slots_.clear();
        build(page, 3);
        EXPECT_EQ(read_s32(rdram(), stats_panels.at(1) + 0x14), 3);
        ASSERT_FALSE(slots_.calls().empty());
        EXPECT_EQ(slots_.calls()[0].kind, SlotCall::restore);
        EXPECT_EQ(slots_.calls()[0].args[0], 3);
    }
    EXPECT_EQ(slots_.calls().size(), 1u) << "a page outside 1-8 draws nothing more";
}

TEST_F(StatisticsPagesTest, TheSummaryShowsTheThirdCounterOnlyWithItsOption) {
    plant_halfword(team(0) + 0x3440, 4);
    // The 6 must be missing from the first list, which has a name and two counters a team, and
    // appear once the option is set.
    plant_halfword(team(0) + 0x3448, 6);
    build(1, 2);
    EXPECT_EQ(texts(), (std::vector<std::string>{"T02", "4", "0", "T09", "0", "0"}));
    slots_.clear();
    plant_halfword(0x800EA05E, 1);
    build(1, 2);
    EXPECT_EQ(texts(), (std::vector<std::string>{"T02", "4", "0", "6", "T09", "0", "0", "0"}));
    EXPECT_EQ(pastes(), 5);
}

TEST_F(StatisticsPagesTest, TheCardOfAnUnnamedUserWritesAnEmptyName) {
    plant_halfword(user(1) + 0x46, 2);
    plant_halfword(user(1) + 0x48, 3);
    build(2, 0);
    const auto w = written();
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[1], (Written{on_column("", 25), 111, 8, ""}));
    EXPECT_EQ(std::get<3>(w[2]), "PLAYER");
    // The two planted halfwords add up to the points: 2 + 3 = 5.
    EXPECT_EQ(std::get<3>(w[9]), "5") << "points of the second set";
}

TEST_F(StatisticsPagesTest, TheLadderColoursTheBeatenTeamsAndShowsNoLogoOnceFinished) {
    plant_halfword(match_state, 3);
    // Bytes 1 and 2 of the block, planted next, select entry 5 * 1 + 2 = 7 of this table, which
    // names division 3.
    plant_game_data(0x800B5620 + 5 * 1 + 2, {3});
    plant_byte(block + 0x29, 1);
    // Two teams are beaten, so the last two of the four rows change colour.
    plant_byte(block + 0x2A, 2);
    plant_byte(block + 0x2B, 2);
    // Team 12 is the opponent whose logo is pasted. The 26 planted later is one past the last
    // team, T25, and means the ladder is finished.
    plant_byte(block + 0x2C, 12);
    plant_byte(0x800E3564 + 3, 4);
    // Divisions take seven bytes each, so division 3 starts at 7 * 3 = 21. Its four places hold
    // teams 20 to 23.
    for (uint32_t p = 0; p < 4; ++p) plant_byte(0x800E3570 + 21 + p, static_cast<uint8_t>(20 + p));
    build(5, 1);
    std::vector<Written> rows;
    for (const auto& w : written()) {
        // Finding T2 at position 0 is a prefix test; it keeps the rows of teams 20 to 23 and drops
        // the other texts.
        if (std::get<3>(w).rfind("T2", 0) == 0) rows.push_back(w);
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Written{on_column("T20", 36), 80, 8, "T20"}));
    EXPECT_EQ(std::get<2>(rows[2]), 1) << "the last two places are beaten";
    EXPECT_EQ(std::get<2>(rows[3]), 1);
    // The first row is at 80 and the fourth at 50, so later places stand at smaller y values.
    EXPECT_EQ(std::get<1>(rows[3]), 50);
    EXPECT_EQ(pastes(), 3) << "two images and the opponent's logo";

    slots_.clear();
    plant_byte(block + 0x2C, 26);
    plant_byte(0x800E3564 + 3, 0);
    build(5, 1);
    EXPECT_EQ(pastes(), 2);
    EXPECT_EQ(written().size(), 3u) << "an empty division leaves the name and the captions";
}

TEST_F(StatisticsPagesTest, TheFinalPageCaptionFollowsPeriodScoreAndKind) {
    const struct {
        const char* name;
        int16_t kind, period, own, other;
        std::string caption;
    } cases[] = {
        {"after period 1 the next period follows", 0, 1, 1, 0, "P2"},
        {"period 3 with equal scores goes to overtime", 1, 3, 2, 2, "OT"},
        {"period 3 with a winner ends the game", 1, 3, 2, 1, "END"},
        {"overtime over outside the playoffs", 0, 4, 2, 2, "END"},
        {"a tied playoff game goes on in overtime", 4, 4, 2, 2, "OT"},
    };
    for (const auto& c : cases) {
        slots_.clear();
        plant_halfword(match_state, static_cast<uint16_t>(c.kind));
        plant_halfword(match_state + 0x04, static_cast<uint16_t>(c.period));
        // Own is the score of team 0 and other that of team 1. Equal scores decide between OT and
        // END after period 3; after period 4 the kind decides as well.
        plant_halfword(team(0) + 0x3440, static_cast<uint16_t>(c.own));
        plant_halfword(team(1) + 0x3440, static_cast<uint16_t>(c.other));
        build(7, 0);
        const auto t = texts();
        // The caption is looked up by content, so its place among the page's other texts does not
        // matter.
        EXPECT_NE(std::find(t.begin(), t.end(), c.caption), t.end()) << c.name;
    }
}

TEST_F(StatisticsPagesTest, ThePracticeCardEndsTheGame) {
    plant_halfword(match_state + 0x22, 1);
    // The game-over flag starts at 0, so the 1 checked below is written while the page is built.
    plant_halfword(match_state + 0x1E, 0);
    plant_game_data(0x800A6758, guest_bytes(uint32_t{0x800B5700}));
    build(8, 0);
    EXPECT_EQ(read_s16(rdram(), match_state + 0x1E), 1);
}

} // namespace
} // namespace brelk::test::statistics_pages_test
