// The series league engine: simulated games against scripted draws, rankings and their
// tie-breaks, playoff pairings and home ice, and whole seasons and playoff rounds of the engine
// compared with a second, independent model of the same rules on a synthetic schedule.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "game_fixture.hpp"
#include "front_end/services.hpp"

extern "C" {
// A game day runs through four of these entries in turn: 8007CA7C finds the user's next game,
// 8007B460 plays the day's other games, 8007DE4C books the user's result and 8007BBE8 answers 0
// while the series goes on. 8007B1F4 plays one simulated game, 8007AA1C ranks, 80077E04 finds a
// playoff opponent and 8007BAFC decides home ice.
zirera_func_t func_80077E04, func_8007AA1C, func_8007B1F4, func_8007B460, func_8007BAFC, func_8007BBE8, func_8007CA7C,
    func_8007DE4C;
}

namespace brelk::test::series_league_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

constexpr uint32_t user_table = 0x800CA100;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
constexpr uint32_t match_state = 0x800C9A20;
constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t block = 0x80301000;
constexpr uint32_t list = 0x80302000;
constexpr uint32_t random_byte = 0x80079A90;
constexpr int teams_in_league = 26;
// Team ids run on through the divisions: 0 to 6, 7 to 12, 13 to 19 and 20 to 25. The sizes have to
// add up to teams_in_league.
constexpr int division_sizes[4] = {7, 6, 7, 6};
uint32_t team(uint32_t t) { return team_table + team_size * t; }

// ---------------------------------------------------------------------------------------------
// The second model: the engine's rules written again over plain host data.
struct Model {
    // The columns are wins, losses and ties, in the order of the engine's three bytes per team, so
    // the two tables can be compared column by column.
    std::array<std::array<int, 3>, teams_in_league> standings{};
    std::array<int, teams_in_league> place{};
    std::array<int, teams_in_league> division{};
    std::vector<int8_t> stream;
    // The schedule names slots, not teams, and this table turns a slot into a team id. With the
    // fixture's order, slot 3 is team 21.
    std::array<int, teams_in_league> order{};
    // The kind picks the marker that ends the simulation, -98 for 1 and -99 for 2, and with 4
    // overtime lasts until a goal.
    int user_slot = 0, user_team = 0, kind = 1;
    uint8_t rng_high = 0, rng_low = 0;
    // schedule_cursor follows the user's own games and sim_cursor the days already simulated. The
    // second trails until simulate_others catches up, and then stands at the start of the next
    // day.
    int schedule_cursor = 0, sim_cursor = 0, day_start = 0, day_count = 0;
    std::array<int, 26> day_scores{};
    int won = 0, lost = 0, tied = 0;
    std::array<int, 16> bracket{};

    // A shift register over two bytes: both move left, high takes the inverted XOR of its own top
    // bit and bit 6 of low, and low takes the old top bit of high. From 0x12 and 0x34 the feed is
    // 1, the bytes become 0x25 and 0x68, and the draw is 0x25 ^ 0x68 ^ 0xFC = 177.
    int draw() {
        const int feed = ((((rng_low << 1) ^ rng_high ^ 0x80) >> 7) & 1);
        const uint8_t high = static_cast<uint8_t>((rng_high << 1) + feed);
        // This needs the old rng_high, so both new bytes are worked out before either field is
        // changed.
        const uint8_t low = static_cast<uint8_t>((rng_low << 1) + (rng_high >> 7));
        rng_high = high;
        rng_low = low;
        return high ^ low ^ 0xFC;
    }
    void simulate(int home, int visitor) {
        // Place 0 is the top of a division, so a worse home team raises the visitor's share: home
        // place 2 against visitor place 0 gives 48. Places run from 0 to 6, which keeps the
        // threshold between 24 and 60, below the 94 where home goals end.
        const int a = 42 + 3 * (place[home] - place[visitor]);
        int hv = 0, hh = 0;
        for (int k = 0; k < 15; ++k) {
            const int r = draw();
            if (r < a) ++hv;
            else if (r < 94) ++hh;
        }
        // Overtime ends with the first goal. Outside kind 4 it takes two draws at most and may
        // leave a tie. The home range reaches up to 103 here, not 93 as in regular play.
        for (int k = 0; hv == hh && (kind == 4 || k < 2); ++k) {
            const int r = draw();
            if (r < a) ++hv;
            else if (r < 104) ++hh;
        }
        // The table holds 13 pairs, visitor first. A later game still counts in the standings
        // below but has no room here; the caller advances day_count.
        if (day_count < 13) {
            day_scores[2 * day_count] = hv;
            day_scores[2 * day_count + 1] = hh;
        }
        if (hv > hh) {
            ++standings[visitor][0];
            ++standings[home][1];
        } else if (hh > hv) {
            ++standings[home][0];
            ++standings[visitor][1];
        } else {
            ++standings[home][2];
            ++standings[visitor][2];
        }
    }
    // Plays whole days until the user's cursor is passed. Since that cursor stops in the middle of
    // a day, just behind the user's game, one call after next_game plays the rest of exactly that
    // day.
    void simulate_others() {
        while (sim_cursor < schedule_cursor) {
            day_count = 0;
            // Pairs that no game fills stay 255, so a day with the user's game left out ends with
            // its last pair still at 0xFF.
            day_scores.fill(0xFF);
            day_start = sim_cursor;
            bool day = true;
            while (day) {
                const int x = stream[static_cast<std::size_t>(sim_cursor++)];
                // Entries from 0 up come in pairs, visitor before home, while negative entries are
                // single markers. Taking one entry too few or too many would turn every later pair
                // around.
                if (x >= 0) {
                    const int y = stream[static_cast<std::size_t>(sim_cursor++)];
                    if (x != user_slot && y != user_slot) {
                        // simulate wants the home team first, the reverse of the stream's order.
                        simulate(order[static_cast<std::size_t>(y)], order[static_cast<std::size_t>(x)]);
                        ++day_count;
                    }
                } else if ((x == -98 && kind == 1) || (x == -99 && kind == 2)) {
                    // Stepping back leaves the cursor on the end marker, so a further call reads
                    // it again and stops there instead of running into the days behind it. Other
                    // markers, such as -1, or -98 in a long season, are passed over.
                    --sim_cursor;
                    return;
                } else if (x == -2) {
                    day = false;
                }
            }
        }
    }
    // The user's next game: returns the opponent and whether the user is at home.
    std::pair<int, bool> next_game() {
        // There is no exit other than a game of the user, so the stream must still hold one behind
        // the cursor. Both entries of a foreign pair are consumed to stay in step with the pairs.
        for (;;) {
            const int x = stream[static_cast<std::size_t>(schedule_cursor++)];
            if (x < 0) continue;
            const int y = stream[static_cast<std::size_t>(schedule_cursor++)];
            if (x == user_slot) return {order[static_cast<std::size_t>(y)], false};
            if (y == user_slot) return {order[static_cast<std::size_t>(x)], true};
        }
    }
    // Books the user's game for both teams, which simulate_others leaves out. Without this call
    // the user and the opponent would each be one game short for the day.
    void record(int opponent, int user_goals, int opponent_goals) {
        if (user_goals > opponent_goals) {
            ++won;
            ++standings[user_team][0];
            ++standings[opponent][1];
        } else if (user_goals < opponent_goals) {
            ++lost;
            ++standings[user_team][1];
            ++standings[opponent][0];
        } else {
            ++tied;
            ++standings[user_team][2];
            ++standings[opponent][2];
        }
    }
    // Ranks the teams of consecutive divisions together: rank(0, 2) covers ids 0 to 12, the first
    // playoff group, and rank(3, 1) a single division.
    std::vector<int> rank(int first_division, int divisions) {
        std::vector<int> teams;
        for (int d = first_division; d < first_division + divisions; ++d) {
            for (int t = 0; t < teams_in_league; ++t) {
                if (division[t] == d) teams.push_back(t);
            }
        }
        // Insertion with the engine's order: points, wins, the user's team, fewer losses.
        std::vector<int> out;
        // Each new team walks down the list from the top. Where it outranks an entry it takes that
        // place, and the displaced team is carried on and compared with the rest.
        for (int t : teams) {
            out.push_back(t);
            int carry = t;
            for (std::size_t j = 0; j + 1 < out.size(); ++j) {
                const int e = out[j];
                const int kt = 2 * standings[carry][0] + standings[carry][2], ke = 2 * standings[e][0] + standings[e][2];
                const bool wins_equal = standings[e][0] == standings[carry][0];
                // The user's team wins a tie on points and wins only while it is the carried one;
                // once seated, it can be displaced by a team with fewer losses. The outcome
                // therefore depends on the order of insertion, and an ordinary sort with a fixed
                // comparison would not reproduce it.
                if (ke < kt || (ke == kt && standings[e][0] < standings[carry][0]) ||
                    (ke == kt && wins_equal && (carry == user_team || standings[carry][1] < standings[e][1]))) {
                    out[j] = carry;
                    carry = e;
                }
            }
            // The loop stops before the last element, so the team still carried at the end goes
            // there. For the first team this just stores it again.
            out.back() = carry;
        }
        return out;
    }
};

// A schedule in the stream format: days of 13 games by the circle method, 25 days (every team
// once against every other) before -98, then 57 more days before -99.
std::vector<int8_t> synthetic_schedule() {
    std::vector<int8_t> out;
    std::vector<int> ring(teams_in_league);
    for (int i = 0; i < teams_in_league; ++i) ring[static_cast<std::size_t>(i)] = i;
    for (int day = 0; day < 82; ++day) {
        if (day == 25) out.push_back(-98);
        // This marker means nothing to the model. It checks that both sides skip unknown negative
        // entries between days.
        if (day % 7 == 3) out.push_back(-1);
        for (int k = 0; k < teams_in_league / 2; ++k) {
            const int a = ring[static_cast<std::size_t>(k)], b = ring[static_cast<std::size_t>(teams_in_league - 1 - k)];
            // Swapping the sides on odd days spreads home games. Day 0 starts with 25, 0: slot 25
            // visits slot 0.
            out.push_back(static_cast<int8_t>(day % 2 ? a : b));
            out.push_back(static_cast<int8_t>(day % 2 ? b : a));
        }
        out.push_back(-2);
        const int last = ring.back();
        // The first entry stays fixed while the other 25 turn by one, so after 25 days each pair
        // has met once and the ring is back at its start. Copying from the top down keeps entries
        // from being overwritten before they have moved.
        for (int i = teams_in_league - 1; i > 1; --i) ring[static_cast<std::size_t>(i)] = ring[static_cast<std::size_t>(i - 1)];
        ring[1] = last;
    }
    out.push_back(-99);
    return out;
}

// Keeps two copies of one league, the engine's tables in guest memory and model_. The helpers
// set_kind, set_user and seed change both together; writing to one side alone makes the
// comparisons fail.
class SeriesLeagueTest : public GameTest {
protected:
    SeriesLeagueTest() {
        load_game_code();
        std::vector<LeagueTeamData> teams;
        int id = 0;
        for (int d = 0; d < 4; ++d) {
            for (int p = 0; p < division_sizes[d]; ++p, ++id) {
                char name[8];
                std::snprintf(name, sizeof name, "T%02d", id);
                teams.push_back({name, name, static_cast<uint8_t>(d), static_cast<uint8_t>(p), {}});
                model_.division[static_cast<std::size_t>(id)] = d;
                model_.place[static_cast<std::size_t>(id)] = p;
            }
        }
        plant_league(rdram(), league_address, league_block_bytes(teams, {}));
        // Division tables and the division-ordered list with its starts.
        id = 0;
        for (uint32_t d = 0; d < 5; ++d) {
            // The fifth division is empty: size 0, start 26 and 0xFF in all its seven entries. The
            // starts come out as 0, 7, 13, 20 and 26.
            plant_byte(0x800E3564 + d, static_cast<uint8_t>(d < 4 ? division_sizes[d] : 0));
            plant_game_data(division_starts + 4 * d, guest_bytes(static_cast<uint32_t>(id)));
            for (uint32_t p = 0; p < 7; ++p) {
                const bool in = d < 4 && p < static_cast<uint32_t>(division_sizes[d]);
                plant_byte(0x800E3570 + 7 * d + p, static_cast<uint8_t>(in ? id + static_cast<int>(p) : 0xFF));
                if (in) plant_game_data(division_ordered_teams + static_cast<uint32_t>(id) + p, {static_cast<uint8_t>(id + static_cast<int>(p))});
            }
            if (d < 4) id += division_sizes[d];
        }
        plant_halfword(0x8012B5E4, 0);
        plant_byte(user_table + 0x03, 0);
        plant_word(user_table + 0x18, 0);
        // Both team records point to the same block, so the user's results land there whichever
        // record the user plays.
        plant_word(team(0) + 0x3468, block);
        plant_word(team(1) + 0x3468, block);
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        for (uint32_t k = 0; k < 78; ++k) plant_byte(team_standings.base + k, 0);
        for (int p = 0; p < teams_in_league; ++p) {
            // As 7 and 26 share no factor, this is a permutation, and it differs from the identity
            // everywhere but at slots 0 and 13. A mix-up of slots and team ids therefore shows in
            // the standings.
            plant_byte(division_order + static_cast<uint32_t>(p), static_cast<uint8_t>((p * 7) % teams_in_league));
            model_.order[static_cast<std::size_t>(p)] = (p * 7) % teams_in_league;
        }
    }
    void set_kind(int16_t kind) {
        plant_halfword(match_state, static_cast<uint16_t>(kind));
        model_.kind = kind;
    }
    void set_user(int slot) {
        plant_byte(series_user_slot.address, static_cast<uint8_t>(slot));
        model_.user_slot = slot;
        // Reads the order table, which the constructor has filled by now: slot 3 gives team 21 and
        // slot 10 gives team 18.
        model_.user_team = model_.order[static_cast<std::size_t>(slot)];
        plant_byte(team(0) + 0x344A, static_cast<uint8_t>(model_.user_team));
    }
    void seed(uint8_t high, uint8_t low) {
        plant_byte(series_rng.at(0), high);
        plant_byte(series_rng.at(1), low);
        model_.rng_high = high;
        model_.rng_low = low;
    }
    uint32_t run(zirera_func_t* f, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    // Writes the engine's table alone. Tests that use it check against fixed expectations and not
    // with expect_same_as_model.
    void set_standing(int t, int w, int l, int ti) {
        plant_byte(team_standings.at(static_cast<uint32_t>(t)), static_cast<uint8_t>(w));
        plant_byte(team_standings.at(static_cast<uint32_t>(t)) + 1, static_cast<uint8_t>(l));
        plant_byte(team_standings.at(static_cast<uint32_t>(t)) + 2, static_cast<uint8_t>(ti));
    }
    void expect_same_as_model(const char* when) {
        for (int t = 0; t < teams_in_league; ++t) {
            for (uint32_t c = 0; c < 3; ++c) {
                // A failed ASSERT leaves this helper but not the test that called it, so the
                // checks below are skipped while the caller goes on.
                ASSERT_EQ(read_u8(rdram(), team_standings.at(static_cast<uint32_t>(t)) + c), model_.standings[static_cast<std::size_t>(t)][c])
                    << when << ": team " << t << " column " << c;
            }
        }
        EXPECT_EQ(read_u16(rdram(), schedule_cursor.address), model_.schedule_cursor) << when;
        EXPECT_EQ(read_u16(rdram(), sim_cursor.address), model_.sim_cursor) << when;
        EXPECT_EQ(read_u16(rdram(), day_start.address), model_.day_start) << when;
        EXPECT_EQ(read_u8(rdram(), day_game_count.address), model_.day_count) << when;
        for (uint32_t k = 0; k < 26; ++k) EXPECT_EQ(read_u8(rdram(), day_scores.base + k), model_.day_scores[k]) << when << " score byte " << k;
        EXPECT_EQ(read_u8(rdram(), series_rng.at(0)), model_.rng_high) << when;
    }
    // The user's result k: win, loss, tie by a fixed pattern.
    static std::pair<int, int> user_result(int k) { return k % 3 == 0 ? std::pair{3, 1} : k % 3 == 1 ? std::pair{0, 2} : std::pair{2, 2}; }

    Model model_;
};

TEST_F(SeriesLeagueTest, SimulatedGamesUseTheThresholdsOfTheirPlaces) {
    set_kind(1);
    std::deque<uint32_t> script;
    // Replaces the engine's random source. Once the script runs out it hands out 200, which lies
    // above both goal ranges, so no unplanned goal can fall.
    fakes_.fake(random_byte, [&script](uint8_t*, zirera_context* ctx) {
        set_result(ctx, script.empty() ? 200u : script.front());
        if (!script.empty()) script.pop_front();
    });
    const struct {
        const char* name;
        int home, visitor;  // places 0 and 0, or 2 and 0
        // A game takes 15 draws and then overtime if level. In the second case the threshold is 42
        // + 3 * 2 = 48: 47 scores for the visitor, 48 for the home team, and the sixteenth draw,
        // 103, decides the game in overtime.
        std::vector<uint32_t> draws;
        int visitor_goals, home_goals;
    } cases[] = {
        {"41 is a visiting goal, 42 and 93 home goals, 94 none", 0, 7, {41, 42, 93, 94, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 1, 2},
        {"a place of difference moves the threshold by 3", 2, 7, {47, 48, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 103}, 1, 2},
        {"a tie after two overtime draws stays a tie", 0, 7, std::vector<uint32_t>(17, 200), 0, 0},
        {"an overtime draw of 103 is a home goal", 0, 7, [] { std::vector<uint32_t> v(15, 200); v.push_back(103); return v; }(), 0, 1},
    };
    for (const auto& c : cases) {
        script.assign(c.draws.begin(), c.draws.end());
        // With one game already counted, the result has to go into the second pair of day_scores.
        plant_byte(day_game_count.address, 1);
        for (uint32_t k = 0; k < 78; ++k) plant_byte(team_standings.base + k, 0);
        run(func_8007B1F4, static_cast<uint32_t>(c.home), static_cast<uint32_t>(c.visitor));
        EXPECT_EQ(read_u8(rdram(), day_scores.at(1)), c.visitor_goals) << c.name;
        EXPECT_EQ(read_u8(rdram(), day_scores.at(1) + 1), c.home_goals) << c.name;
        // A leftover entry would mean that the engine stopped before the 15 regular draws or the
        // expected overtime were done.
        EXPECT_TRUE(script.empty()) << c.name << ": every draw taken";
        const int column = c.home_goals > c.visitor_goals ? 0 : c.home_goals < c.visitor_goals ? 1 : 2;
        EXPECT_EQ(read_u8(rdram(), team_standings.at(static_cast<uint32_t>(c.home)) + static_cast<uint32_t>(column)), 1) << c.name;
    }
}

TEST_F(SeriesLeagueTest, APlayoffGameIsPlayedUntilSomeoneScores) {
    set_kind(4);
    // Fifteen regular draws and five in overtime bring no goal, then 10 lies under the threshold
    // of 42 and the visitor scores. The script has nothing after that, so the engine must stop
    // drawing at the goal.
    std::deque<uint32_t> script(20, 200);
    script.push_back(10);
    fakes_.fake(random_byte, [&script](uint8_t*, zirera_context* ctx) {
        set_result(ctx, script.front());
        script.pop_front();
    });
    // Thirteen games fill the day's table, so the game played next is the fourteenth.
    plant_byte(day_game_count.address, 13);
    const auto before = snapshot();
    run(func_8007B1F4, 0, 7);
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(read_u8(rdram(), team_standings.at(7)), 1) << "the visitor won";
    for (const auto& range : written_since(before)) {
        // Half-open ranges overlap when each starts before the other ends; this catches a write
        // that merely touches the 26 score bytes.
        EXPECT_FALSE(range.address < day_scores.base + 26 && range.address + range.size > day_scores.base)
            << "a fourteenth game of a day is booked but not stored";
    }
}

TEST_F(SeriesLeagueTest, RankingBreaksTiesByWinsThenTheUsersTeamThenLosses) {
    set_user(0);  // the user's team is 0 (position 0 holds team 0)
    set_standing(0, 3, 2, 2);  // 8 points, 3 wins
    set_standing(1, 4, 1, 0);  // 8 points, 4 wins
    set_standing(2, 3, 1, 2);  // 8 points, 3 wins, 1 loss
    set_standing(3, 3, 3, 2);  // 8 points, 3 wins, 3 losses
    set_standing(4, 1, 0, 0);
    set_standing(5, 3, 1, 2);  // as team 2
    set_standing(6, 5, 0, 0);
    // Before team 6 enters, the order is 1, 2, 5, 0, 3, 4. It pushes team 1 down, which pushes
    // team 2; that one cannot pass its equal, team 5, but does pass team 0. The user's team is
    // then the carried one and takes the place of team 3.
    run(func_8007AA1C, 0, 0, list);
    std::vector<uint32_t> ranked;
    for (uint32_t k = 0; k < 7; ++k) ranked.push_back(read_u32(rdram(), list + 4 * k));
    // Team 2 has fewer losses than the user's team, which goes first only while it is the team
    // being placed; team 5 displaces the user's team and the carried team 2 then stays behind it.
    EXPECT_EQ(ranked, (std::vector<uint32_t>{6, 1, 5, 2, 0, 3, 4}));
}

TEST_F(SeriesLeagueTest, PlayoffPairingsFollowTheRound) {
    // Slot k holds team 10 + k, so each group of eight starts at 10 or 18. In round 0 slot i meets
    // slot 7 - i of its group, in round 1 slot 3 - i, in round 2 the first two meet, and in round
    // 3 the opponent is the first slot of the other group.
    for (uint32_t k = 0; k < 16; ++k) plant_byte(playoff_bracket + k, static_cast<uint8_t>(10 + k));
    const struct {
        uint8_t round;
        uint32_t team, opponent;
    } cases[] = {{0, 10, 17}, {0, 13, 14}, {0, 21, 22}, {1, 10, 13}, {1, 11, 12}, {2, 18, 19}, {3, 10, 18}, {3, 18, 10}, {3, 12, 18}};
    for (const auto& c : cases) {
        plant_byte(block + 0x2A, c.round);
        EXPECT_EQ(run(func_80077E04, c.team), c.opponent) << int{c.round} << " " << c.team;
    }
    EXPECT_EQ(static_cast<int32_t>(run(func_80077E04, 3)), -1) << "a team outside the bracket";
}

TEST_F(SeriesLeagueTest, TheTeamListedFirstHasHomeIceInGamesOneTwoFiveAndSeven) {
    for (uint32_t k = 0; k < 16; ++k) plant_byte(playoff_bracket + k, static_cast<uint8_t>(k));
    plant_byte(block + 0x2A, 0);
    // Indexed by the games already played: entry 0 stands for game one and entry 4 for game five.
    const uint32_t expected_first[8] = {1, 1, 0, 0, 1, 0, 1, 1};
    for (uint32_t games = 0; games < 8; ++games) {
        // The wins and losses of the pair give the number of games played. After five, team 0
        // stands at 2-3 and team 7 at 3-2.
        set_standing(0, static_cast<int>(games / 2), static_cast<int>(games - games / 2), 0);
        set_standing(7, static_cast<int>(games - games / 2), static_cast<int>(games / 2), 0);
        EXPECT_EQ(run(func_8007BAFC, 0), expected_first[games]) << games << " games played";
        EXPECT_EQ(run(func_8007BAFC, 7), 1 - expected_first[games]) << games << " games played";
    }
}

TEST_F(SeriesLeagueTest, AWholeShortSeasonMatchesTheModel) {
    model_.stream = synthetic_schedule();
    plant_game_data(schedule_stream, std::vector<uint8_t>(model_.stream.begin(), model_.stream.end()));
    set_kind(1);
    set_user(3);
    seed(0x12, 0x34);
    // The model repeats the engine's steps in the same order. Both have to take their random draws
    // for the same games in the same sequence, or all later scores would drift apart.
    for (int k = 0; k < 25; ++k) {
        run(func_8007CA7C);
        const auto [opponent, home] = model_.next_game();
        ASSERT_EQ(read_s8(rdram(), team(1) + 0x344A), opponent) << k;
        EXPECT_EQ(read_s8(rdram(), team(0) + 0x344B), home ? 1 : 0) << k;
        run(func_8007B460);
        model_.simulate_others();
        const auto [user_goals, opponent_goals] = user_result(k);
        // The goals go into the two team records, where 8007DE4C finds them: record 0 is the user
        // here and record 1 the opponent.
        plant_halfword(team(0) + 0x3440, static_cast<uint16_t>(user_goals));
        plant_halfword(team(1) + 0x3440, static_cast<uint16_t>(opponent_goals));
        run(func_8007DE4C);
        model_.record(opponent, user_goals, opponent_goals);
        const int32_t result = static_cast<int32_t>(run(func_8007BBE8));
        if (k < 24) {
            ASSERT_EQ(result, 0) << k;
            expect_same_as_model("during the season");
        } else {
            // After the last day sim_cursor is already ahead of the user's cursor, and
            // simulate_others would do nothing. A jump longer than one day makes it run once more:
            // it clears the day's scores and count and stops on the end marker.
            model_.schedule_cursor += 99;
            model_.simulate_others();
            expect_same_as_model("at the season's end");
            int booked = 0;
            for (uint32_t k = 0; k < 78; ++k) booked += read_u8(rdram(), team_standings.base + k);
            EXPECT_EQ(booked, 2 * 13 * 25) << "every game of the 25 days is booked once for each team";
            EXPECT_EQ(model_.stream[static_cast<std::size_t>(model_.sim_cursor)], -98) << "left on the short season's marker";
            // The bracket: each group's first eight in rank order.
            const auto group0 = model_.rank(0, 2), group1 = model_.rank(2, 2);
            for (uint32_t i = 0; i < 8; ++i) {
                EXPECT_EQ(read_u8(rdram(), block + 0x18 + i), group0[i]) << i;
                EXPECT_EQ(read_u8(rdram(), block + 0x20 + i), group1[i]) << i;
            }
            const int user = model_.user_team;
            const auto division = model_.rank(model_.division[static_cast<std::size_t>(user)], 1);
            const auto& group = model_.division[static_cast<std::size_t>(user)] < 2 ? group0 : group1;
            // The first eight of a group of 13 go on to the playoffs. The group is the user's own:
            // divisions 0 and 1, or 2 and 3.
            const bool qualified = std::find(group.begin(), group.begin() + 8, user) != group.begin() + 8;
            // Leading the group outranks leading the division, so 2 is tested before 1.
            const int32_t detail = group[0] == user ? 2 : division[0] == user ? 1 : 0;
            EXPECT_EQ(result, qualified ? 1 : -1);
            EXPECT_EQ(read_s32(rdram(), series_end_kind.address), qualified ? 2 : 0);
            EXPECT_EQ(read_s32(rdram(), series_end_detail.address), qualified ? detail : 0);
        }
    }
    EXPECT_EQ(read_u8(rdram(), block + 0x2F), model_.won);
    EXPECT_EQ(read_u8(rdram(), block + 0x30), model_.lost);
    EXPECT_EQ(read_u8(rdram(), block + 0x31), model_.tied);
}

TEST_F(SeriesLeagueTest, ALongSeasonRunsToEightyTwoGames) {
    model_.stream = synthetic_schedule();
    plant_game_data(schedule_stream, std::vector<uint8_t>(model_.stream.begin(), model_.stream.end()));
    set_kind(2);
    set_user(10);
    seed(0xA5, 0x0F);
    int32_t result = 0;
    for (int k = 0; k < 82; ++k) {
        run(func_8007CA7C);
        const auto [opponent, home] = model_.next_game();
        (void)home;
        run(func_8007B460);
        model_.simulate_others();
        // Shifting the pattern by one starts this season with a loss. The 82 games come to 27
        // wins, 28 losses and 27 ties.
        const auto [user_goals, opponent_goals] = user_result(k + 1);
        plant_halfword(team(0) + 0x3440, static_cast<uint16_t>(user_goals));
        plant_halfword(team(1) + 0x3440, static_cast<uint16_t>(opponent_goals));
        run(func_8007DE4C);
        model_.record(opponent, user_goals, opponent_goals);
        result = static_cast<int32_t>(run(func_8007BBE8));
        if (k < 81) { ASSERT_EQ(result, 0) << k; }
    }
    model_.schedule_cursor += 99;
    model_.simulate_others();
    expect_same_as_model("at the long season's end");
    EXPECT_EQ(model_.stream[static_cast<std::size_t>(model_.sim_cursor)], -99);
    EXPECT_NE(result, 0);
}

TEST_F(SeriesLeagueTest, ThePlayoffRoundsSimulateTheOtherPairsAndAdvanceTheWinners) {
    set_kind(4);
    set_user(0);
    const int user = model_.user_team;
    seed(0x5A, 0xC3);
    // The faked call leaves the planted order untouched and lets the test count one call per
    // finished round.
    fakes_.fake(build_division_order);
    std::array<uint8_t, 16> bracket{};
    // A swap puts the user's team into slot 0 and keeps each id in the bracket once. For user 0 it
    // changes nothing.
    for (uint32_t k = 0; k < 16; ++k) bracket[k] = static_cast<uint8_t>(k == 0 ? user : k == static_cast<uint32_t>(user) ? 0 : k);
    for (uint32_t k = 0; k < 16; ++k) {
        plant_byte(playoff_bracket + k, bracket[k]);
        plant_byte(block + 0x18 + k, bracket[k]);
    }
    for (uint8_t round = 0; round < 4; ++round) {
        plant_byte(block + 0x2A, round);
        int32_t result = 0;
        // The user wins each game 4-1, so four games settle a series.
        for (int game = 0; game < 4; ++game) {
            run(func_8007CA7C);
            plant_halfword(team(0) + 0x3440, 4);
            plant_halfword(team(1) + 0x3440, 1);
            run(func_8007DE4C);
            result = static_cast<int32_t>(run(func_8007BBE8));
            if (round == 3 && game == 3) break;
            if (game < 3) { ASSERT_EQ(result, 0); }
        }
        if (round < 3) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(read_u8(rdram(), block + 0x2A), round + 1);
            EXPECT_EQ(read_u8(rdram(), playoff_bracket), user) << "the user's team leads its group";
            // Eight, four and two teams per group play in rounds 0 to 2, and half of them advance.
            // Their ids must match in the bracket and in the block's copy.
            const uint32_t per_group = 8u >> round;
            for (uint32_t g = 0; g < 2; ++g) {
                for (uint32_t i = 0; i < per_group / 2; ++i) {
                    EXPECT_EQ(read_u8(rdram(), playoff_bracket + 8 * g + i), read_u8(rdram(), block + 0x18 + 8 * g + i));
                }
            }
            // In the playoffs the standings count the games of the current series, so leftovers
            // would upset the next round's home ice and wins.
            for (uint32_t k = 0; k < 78; ++k) ASSERT_EQ(read_u8(rdram(), team_standings.base + k), 0) << "standings start again";
            EXPECT_EQ(fakes_.calls_to(build_division_order).size(), round + 1u);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(read_s32(rdram(), series_end_kind.address), 3);
        }
    }
}

TEST_F(SeriesLeagueTest, UserResultsGoIntoTheHistoryBitsAndTheBlocksCounters) {
    set_kind(1);
    set_user(0);
    plant_byte(team(1) + 0x344A, 9);
    // With the user on record 1, g1 holds the user's goals and g0 the opponent's.
    plant_byte(user_table + 0x03, 1);  // the user plays team record 1
    plant_byte(team(1) + 0x344A, static_cast<uint8_t>(model_.user_team));
    plant_byte(team(0) + 0x344A, 9);
    const struct {
        int16_t g0, g1;
        uint8_t code;
    } games[] = {{1, 3, 0}, {2, 0, 1}, {1, 1, 2}, {0, 5, 0}, {4, 0, 1}};
    for (const auto& g : games) {
        plant_halfword(team(0) + 0x3440, static_cast<uint16_t>(g.g0));
        plant_halfword(team(1) + 0x3440, static_cast<uint16_t>(g.g1));
        run(func_8007DE4C);
    }
    // Two bits per game, the earliest on top: 0 for a win, 1 for a loss, 2 for a tie. The first
    // four games give 0x18, and the fifth opens the next byte.
    EXPECT_EQ(read_u8(rdram(), block), (0u << 6) | (1u << 4) | (2u << 2) | 0u);
    EXPECT_EQ(read_u8(rdram(), block + 1) >> 6, 1u);
    EXPECT_EQ(read_u8(rdram(), block + 0x2F), 2);
    EXPECT_EQ(read_u8(rdram(), block + 0x30), 2);
    EXPECT_EQ(read_u8(rdram(), block + 0x31), 1);
    // The goal difference seen from the user's side, which comes to 1.
    EXPECT_EQ(read_s16(rdram(), block + 0x36), 2 - 2 + 0 + 5 - 4);
    EXPECT_EQ(read_u8(rdram(), block + 0x2D), 0);
    EXPECT_EQ(read_u8(rdram(), block + 0x2E), 1);
    EXPECT_EQ(read_u8(rdram(), team_standings.at(9)), 2) << "the opponent's wins";
}

} // namespace
} // namespace brelk::test::series_league_test
