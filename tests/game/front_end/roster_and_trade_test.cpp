// The team roster and player trade screens on the fixture: the page to roster mapping of the
// card pictures, the team and page rings with their rebuilds, the ten C-up presses, the goalie
// statistics formats, and the trade's team choice, source team, row choices and applied copies.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_builders.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "screen_recorders.hpp"

extern "C" {
// Drives two screen routines and one card helper against emulated memory, one call per frame, with
// faked pad presses. The fixture plants a numbered league whose names and jerseys encode team and
// player, so a drawn text or a copied record tells which profile it came from. A test writes the
// new presses, calls the frame routine, then reads the screen's own variables, the recorded
// sprites and the texts. State lives in rdram between calls, so the order of frames matters: a
// set-up frame comes first, and a page or team turn is followed by one more frame for the rebuild.
zirera_func_t func_8001E60C, func_8001E7B8, func_80021454;
}

namespace brelk::test::roster_and_trade_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace league = brelk::game::mode_screens;

constexpr uint32_t league_address = 0x80280000;
// Scratch areas in emulated memory, apart from the league block: strings holds the planted texts
// that pointer tables refer to, and buffer receives the card names func_8001E60C writes.
constexpr uint32_t strings = 0x80300000;
constexpr uint32_t buffer = 0x80310000;
// The ring tests rely on this size: stepping back from team 0 lands on 25, and the trade's source
// ring has 24 teams once the two trading teams are taken out.
constexpr int team_count = 26;
// Team t's roster: goalies 100 t and 100 t + 1 ... kept below the profile count by using 17
// profiles per team: profile 17 t + k is team t's player k (two goalies, then 15 skaters).
constexpr int profiles_per_team = 17;

// Loads the game code, plants the league and format strings, and replaces the asset loader and the
// league reload with fakes. The recorders are built on the same fakes_ and rdram, so sprites,
// texts and sounds requested by the routines can be read back. Tests that need another league size
// call plant_teams again.
class RosterTest : public GameTest {
protected:
    RosterTest() : sprites_(fakes_, rdram()), text_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        plant_teams(team_count);
        fakes_.fake(kernel::load_asset_into);
        // The loader's reset of the trade record: nothing chosen.
        fakes_.fake(league::reload_league_data, [](uint8_t* r, zirera_context*) {
            // Fills 15 halfwords for each of the two sides, one per skater row, with 0xFFFF, which
            // reads as -1. Zero would not do as the empty mark, since 0 is itself a valid profile
            // index.
            for (uint32_t d = 0; d < 2; ++d) {
                for (uint32_t k = 0; k < 15; ++k) write_u16(r, league::trade_players.at(d) + 2 * k, 0xFFFF);
            }
        });
        plant(0x800A40EC, {0, 3, 0, 6, 0, 6, 0, 2});
        for (uint32_t p = 0; p < 4; ++p) {
            plant_string(strings + 0x40 + 8 * p, "PG" + std::to_string(p));
            plant_word(0x800A3C14 + 4 * p, strings + 0x40 + 8 * p);
        }
        plant_string(0x800AC250, "%s-G1");
        plant_string(0x800AC258, "%s-G2");
        plant_string(0x800AC260, "%s-0%d");
        plant_string(0x800AC26C, "%s-%d");
        plant_string(0x800AC320, "LOGO");
        plant_string(0x800AC330, "%s");
        plant_string(0x800AC358, "S%d/%d");
        plant_string(0x800AC364, "L%d/%d");
        plant_string(0x800AC370, "A%d/%d");
        // Thirty names reach index 29, the last team the groups give in the 28-team test, although
        // no league planted here holds that many.
        for (uint32_t t = 0; t < 30; ++t) {
            plant_string(strings + 0x100 + 0x10 * t, "N" + std::to_string(t));
            plant_word(team_name_texts.at(t), strings + 0x100 + 0x10 * t);
        }
        set(rdram(), kernel::frame_time, 1.0f / 60.0f);
    }
    // Builds the whole league block and writes it at league_address, so a second call replaces the
    // constructor's league. Profile indices run on across teams: team 2, player 5 is 17 * 2 + 5 =
    // 39.
    void plant_teams(int count) {
        std::vector<LeagueTeamData> teams;
        std::vector<PlayerProfileData> profiles;
        for (int t = 0; t < count; ++t) {
            LeagueTeamData team{"Team " + std::to_string(t), "T" + std::to_string(t), 0, 0, {}};
            for (int k = 0; k < profiles_per_team; ++k) team.players[k] = static_cast<int16_t>(profiles_per_team * t + k);
            teams.push_back(team);
            for (int k = 0; k < profiles_per_team; ++k) {
                // The jersey is k + 5, so goalies wear 5 and 6 and skaters 7 to 21. That gives
                // both one-digit and two-digit numbers for the card formats, and makes two rows of
                // any two teams differ in jersey whenever they differ in row.
                profiles.push_back({"P" + std::to_string(t) + "." + std::to_string(k), static_cast<int8_t>(k + 5)});
            }
        }
        plant_league(rdram(), league_address, league_block_bytes(teams, profiles));
    }
    uint32_t profile(int team, int k) const { return league::player_profile_at(rdram(), static_cast<uint32_t>(profiles_per_team * team + k)); }

    // Runs one roster frame. The flag is put back to normal first, so a frame_set_up read
    // afterwards was written by this call, and the texts are cleared so that drawn() sees this
    // frame alone.
    void roster_frame(uint16_t pressed = 0) {
        set(rdram(), menu_new_presses, pressed);
        set(rdram(), frontend_frame_flag, frame_normal);
        text_.clear();
        func_8001E7B8(rdram(), ctx());
    }
    // Runs one trade frame. Unlike roster_frame it leaves the frame flag alone; the trade's
    // progress is followed through save_screen_state instead.
    void trade_frame(uint16_t pressed = 0) {
        set(rdram(), menu_new_presses, pressed);
        text_.clear();
        func_80021454(rdram(), ctx());
    }
    // Calls the card helper with the output buffer, page and entry as its three arguments. The
    // name comes back through the buffer and the player's profile index through r2, which is read
    // only when the caller asks for it.
    std::string card(int32_t page, uint32_t entry, uint32_t* player = nullptr) {
        set_arg(ctx(), 0, buffer);
        set_arg(ctx(), 1, static_cast<uint32_t>(page));
        set_arg(ctx(), 2, entry);
        func_8001E60C(rdram(), ctx());
        if (player != nullptr) *player = static_cast<uint32_t>(ctx()->r2);
        return read_string(buffer);
    }
    // Compares whole texts, so "P0.2" is not satisfied by a longer text that contains it.
    bool drawn(const std::string& text) const {
        const auto& t = text_.texts();
        return std::any_of(t.begin(), t.end(), [&](const DrawnText& d) { return d.text == text; });
    }

    SpritePool sprites_;
    TextRecorder text_;
    SoundRecorder sounds_;
};

TEST_F(RosterTest, CardsMapPageEntriesToTheRoster) {
    set(rdram(), roster_team, 2u);
    struct Case {
        int32_t page;
        uint32_t entry;
        int k;  // the team's player k: 0, 1 goalies, then 2 + 5 line + position
        std::string name;
    };
    const Case cases[] = {
        {0, 0, 2, "T2-07"},  {0, 2, 12, "T2-17"},            // page 0: line i, position 0
        {1, 0, 3, "T2-08"},  {1, 1, 4, "T2-09"}, {1, 5, 14, "T2-19"},  // page 1: line i / 2, positions 1-2
        {2, 0, 5, "T2-10"},  {2, 3, 11, "T2-16"},            // page 2: positions 3-4
        {3, 0, 0, "T2-G1"},  {3, 1, 1, "T2-G2"},
    };
    for (const Case& c : cases) {
        uint32_t player = 0;
        EXPECT_EQ(card(c.page, c.entry, &player), c.name) << c.page << " " << c.entry;
        EXPECT_EQ(player, static_cast<uint32_t>(profiles_per_team * 2 + c.k)) << c.page << " " << c.entry;
    }
}

TEST_F(RosterTest, TheFirstFrameBuildsPageZeroAndThePadTurnsPagesAndTeams) {
    roster_frame();
    ASSERT_EQ(sprites_.count(), 4u);
    EXPECT_EQ(sprites_.name_of(get(rdram(), roster_logo_sprite)), "T0LOGO");
    for (uint32_t i = 0; i < 3; ++i) {
        // The three cards of page 0 stack in one column at x 80, with y 78, 128 and 178.
        const uint32_t s = read_u32(rdram(), roster_card_sprites.at(i));
        EXPECT_EQ(sprites_.y(s), static_cast<int16_t>(78 + 50 * i));
        EXPECT_EQ(sprites_.x(s), 80);
    }
    EXPECT_TRUE(drawn("P0.2"));
    EXPECT_TRUE(drawn("PG0"));
    struct Step {
        uint16_t press;
        uint32_t team;
        int32_t page;
        uint32_t cards;
    };
    const Step steps[] = {
        {button_left, 0, 3, 2}, {button_a, 0, 0, 3}, {button_right, 0, 1, 6},
        {button_up, 25, 1, 6},  {button_down, 0, 1, 6},
    };
    for (const Step& s : steps) {
        roster_frame(s.press);
        // The press changes team or page and asks for a set-up; the sprites are counted after the
        // next frame, which does the rebuild. Team turns keep the page, as the last two steps show
        // with page 1 and its 6 cards.
        EXPECT_EQ(get(rdram(), frontend_frame_flag), frame_set_up);
        roster_frame();  // the rebuild
        EXPECT_EQ(get(rdram(), roster_team), s.team);
        EXPECT_EQ(get(rdram(), roster_page), s.page);
        // One logo plus the page's cards. An exact count also proves that the previous page's
        // sprites were released, not just covered.
        EXPECT_EQ(sprites_.count(), 1u + s.cards);
    }
    EXPECT_EQ(sprites_.name_of(get(rdram(), roster_logo_sprite)), "T0LOGO");
    const auto reloads = fakes_.calls_to(kernel::load_asset_into);
    // Stops the test here if fewer than two loads were made, since the lines below index the list.
    ASSERT_GE(reloads.size(), 2u);
    EXPECT_EQ(reloads[0].a0, 57u);
    EXPECT_EQ(reloads[1].a0, 27u);
}

TEST_F(RosterTest, TheLastTeamIsTheLastOneTheLeagueHolds) {
    set(rdram(), extra_team_groups, uint8_t{1});
    // Overwrites the constructor's 26 teams while the group setting allows more, so the ring's end
    // must come from the league block.
    plant_teams(28);
    roster_frame();
    roster_frame(button_up);
    roster_frame();
    EXPECT_EQ(get(rdram(), roster_team), 27u);  // 29 by the groups, but the league has 28 teams
    roster_frame(button_down);
    roster_frame();
    EXPECT_EQ(get(rdram(), roster_team), 0u);
}

TEST_F(RosterTest, TenCUpPressesOpenTheTradeOnlyWhenUnlocked) {
    constexpr uint16_t c_up = 0x0008;
    roster_frame();
    for (int i = 0; i < 12; ++i) roster_frame(c_up);
    EXPECT_EQ(get(rdram(), frontend_screen_id), 0);
    set(rdram(), trade_unlocked, uint8_t{1});
    // The twelve presses made while locked must not count: nine more still leave the screen, and
    // the tenth opens the trade.
    for (int i = 0; i < 9; ++i) roster_frame(c_up);
    EXPECT_EQ(get(rdram(), frontend_screen_id), 0);
    roster_frame(c_up);
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_player_trade);
    EXPECT_EQ(get(rdram(), save_screen_state), 0);
    // The count starts again at the next visit.
    set(rdram(), frontend_screen_id, screen_team_roster);
    roster_frame();
    // Nine presses after the reopening frame stay on the roster; a count carried over from the
    // last visit would have opened the trade again.
    for (int i = 0; i < 9; ++i) roster_frame(c_up);
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_team_roster);
}

TEST_F(RosterTest, GoalieStatisticsSplitIntoWholeAndHundredths) {
    roster_frame();
    roster_frame(button_left);  // page 0 back to page 3, the goalies
    // The numbers go into the profile records before the frame that draws them. 2.5 becomes 250
    // hundredths, hence 2 and 50; 0.05 becomes 5, hence 0 and 5. The value at 0x0C is scaled by
    // 100 first, so 3.25 shows as 325 and 0.
    write_f32(rdram(), profile(0, 0) + 0x10, 2.5f);
    write_f32(rdram(), profile(0, 1) + 0x10, 0.05f);
    write_f32(rdram(), profile(0, 0) + 0x0C, 3.25f);
    roster_frame();
    EXPECT_EQ(get(rdram(), roster_page), 3);
    EXPECT_TRUE(drawn("L2/50"));  // 250: the two-digit hundredths format
    EXPECT_TRUE(drawn("S0/5"));   // 5: the one-digit format
    EXPECT_TRUE(drawn("A325/0"));
}

TEST_F(RosterTest, BackLeavesForTheDataMenu) {
    roster_frame();
    roster_frame(button_b);
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_data_menu);
    EXPECT_EQ(sounds_.events().back(), 62u);
}

TEST_F(RosterTest, TradeTeamsSkipEachOtherAndTheSourceSkipsBoth) {
    trade_frame();  // set-up
    EXPECT_EQ(fakes_.calls_to(league::reload_league_data).size(), 1u);
    trade_frame(button_left);
    EXPECT_EQ(read_s16(rdram(), trade_team_fields.at(0)), 25);
    // Puts the other side on 25, the team that a step left from 0 would reach, so the next press
    // has to pass over it to 24.
    write_u16(rdram(), trade_team_fields.at(1), 25);
    write_u16(rdram(), trade_team_fields.at(0), 0);
    trade_frame(button_left);
    EXPECT_EQ(read_s16(rdram(), trade_team_fields.at(0)), 24);
    trade_frame(button_down);
    // The cursor is now on the second side. From 25 the step wraps to 0, which is free because the
    // first side is on 24.
    trade_frame(button_right);
    EXPECT_EQ(read_s16(rdram(), trade_team_fields.at(1)), 0);
    trade_frame(button_right);
    EXPECT_EQ(read_s16(rdram(), trade_team_fields.at(1)), 1);
    write_u16(rdram(), trade_team_fields.at(0), 0);
    trade_frame(button_a);
    EXPECT_EQ(get(rdram(), save_screen_state), 2);
    EXPECT_EQ(read_s16(rdram(), league::trade_team_ids.at(0)), 0);
    EXPECT_EQ(read_s16(rdram(), league::trade_team_ids.at(1)), 1);
    // The first team that is neither 0 nor 1 becomes the source.
    EXPECT_EQ(get(rdram(), trade_source_team), 2);
    std::vector<int16_t> sources;
    // In this state B steps the source team instead of cancelling. Press i gives 3 + i, so index
    // 22 is team 25, and index 23 wraps past 0 and 1 to 2.
    for (int i = 0; i < 25; ++i) {
        trade_frame(button_b);
        sources.push_back(get(rdram(), trade_source_team));
    }
    EXPECT_EQ(sources.front(), 3);
    EXPECT_EQ(sources[22], 25);
    EXPECT_EQ(sources[23], 2);
}

TEST_F(RosterTest, TradedRowsTakeTheNewRecordsAndKeepTheirJerseys) {
    trade_frame();
    write_u16(rdram(), trade_team_fields.at(0), 4);
    write_u16(rdram(), trade_team_fields.at(1), 7);
    trade_frame(button_a);  // teams 4 and 7; source team 0
    // Team 4, row 2 <- source row 5; row 2 again <- source row 6; row 9 <- source row 0.
    auto choose = [&](int16_t row, int16_t source_row) {
        // After the teams are confirmed, the same two fields hold the row and the source row, so
        // they are written directly instead of moving the cursor. A then records the pair.
        write_u16(rdram(), trade_team_fields.at(0), static_cast<uint16_t>(row));
        write_u16(rdram(), trade_team_fields.at(1), static_cast<uint16_t>(source_row));
        trade_frame(button_a);
    };
    choose(2, 5);
    choose(2, 6);
    choose(9, 0);
    trade_frame(static_cast<uint16_t>(button_down | button_start));  // with a cursor move: nothing
    EXPECT_EQ(get(rdram(), trade_side), 0);
    trade_frame(button_start);
    EXPECT_EQ(get(rdram(), trade_side), 1);
    choose(0, 1);  // team 7, row 0 <- source row 1
    trade_frame(button_start);
    // The second start only moves to state 3; the next frame returns to the roster and the records
    // are checked after it.
    EXPECT_EQ(get(rdram(), save_screen_state), 3);
    trade_frame();
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_team_roster);
    EXPECT_EQ(get(rdram(), save_screen_state), 0);
    struct Expect {
        int team, k;
        std::string name;
        int8_t jersey;
    };
    // Source row r of team 0 is profile 2 + r, so row 6 gives P0.8. That player wears 13, while
    // team 4's row 2 keeps its own 9, which shows the jersey is left out of the copy.
    const Expect expected[] = {
        {4, 2 + 2, "P0.8", 2 + 2 + 5},  // the last choice of the row, jersey kept
        {4, 2 + 9, "P0.2", 2 + 9 + 5},
        {4, 2 + 3, "P4.5", 2 + 3 + 5},  // untouched
        {7, 2 + 0, "P0.3", 2 + 0 + 5},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(read_string(profile(e.team, e.k)), e.name) << e.team << " " << e.k;
        EXPECT_EQ(read_s8(rdram(), profile(e.team, e.k) + 0x16), e.jersey) << e.team << " " << e.k;
    }
}

TEST_F(RosterTest, CancellingTheTradeChangesNothing) {
    trade_frame();
    // B in the team choice cancels; the screen is left by the frame after it.
    trade_frame(button_b);
    trade_frame();
    EXPECT_EQ(get(rdram(), frontend_screen_id), screen_team_roster);
    EXPECT_EQ(read_string(profile(0, 2)), "P0.2");
}

} // namespace
} // namespace brelk::test::roster_and_trade_test
