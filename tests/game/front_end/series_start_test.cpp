// Series start, replay and the series driver on the real league engine with every other
// neighbour faked: new blocks, the division order from a seed, continued seasons that rebuild
// the working area of the first run, playoff and broken blocks, the replayed results, and the
// driver's overtime, record offer, quit, playoff and end-of-series paths.
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "screen_recorders.hpp"

extern "C" {
// Runs the series code on a planted memory image: a fixture writes league tables, a schedule and a
// 64-byte series block to fixed addresses, calls a game function, then reads back memory and the
// recorded calls of the fakes. The fixtures form a chain from the series start to the save,
// bracket and season screens, and a later constructor can replace an earlier one's fakes. Driver
// tests feed a queue of segments to the faked period and collect snapshots and saves. Screen tests
// report button channels by frame number and compare the drawn texts.
zirera_func_t func_80078FB0, func_800790E8, func_800795A8, func_80079BBC, func_80079DD4, func_8007A48C, func_8007AC40, func_8007B648, func_8007C6AC, func_8007CCE4, func_8007CE64, func_8007D008, func_8007D24C,
    func_8007D54C, func_8007DE4C;
}

namespace brelk::test::series_start_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

constexpr uint32_t user_table = 0x800CA100;
constexpr uint32_t team_table = 0x800E3670, team_size = 13532;
constexpr uint32_t match_state = 0x800C9A20;
constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t block = 0x80301000;
constexpr int teams_in_league = 26;
// Teams are numbered through the divisions in order, so the first ids are 0, 7, 13 and 20, and the
// sizes add up to teams_in_league. Division 2, for example, holds teams 13 to 19.
constexpr int division_sizes[4] = {7, 6, 7, 6};
uint32_t team(uint32_t t) { return team_table + team_size * t; }

// Fakes of the neighbours the driver calls (the league engine is the real one).
constexpr uint32_t sign_in = 0x80049E5C, prepare_teams = 0x80062CE0, team_select = 0x80065DB4;
constexpr uint32_t reset_users = 0x80047630, clear_teams = 0x8006ED30, reset_teams = 0x8006EB8C;
constexpr uint32_t reset_series_teams = 0x8006EEEC, presentation = 0x80038C1C, play_period = 0x800396B8;
constexpr uint32_t game_over_sound = 0x800136D0, back_to_waiting = 0x8003A670, fight_meters = 0x8003A514;
constexpr uint32_t sign_out = 0x8003A3E0, join_in = 0x8000FE20, statistics = 0x8006A9B0, records = 0x80041A70;
constexpr uint32_t reload_users = 0x8000955C;
constexpr uint32_t option_row9 = 0x800EA064, play_style = 0x800EA04A, period_length = 0x800EA058;

// The schedule: 82 round-robin days over the 26 division-order positions, the short season's
// marker after day 25.
std::vector<int8_t> round_robin_schedule() {
    // Uses the circle method: entry 0 of the ring stays put while the other 25 move on by one a
    // day, so every position plays once a day. Day 0 pairs 0-25, 1-24 and so on; day 1 pairs 0-24
    // and 25-23. After 25 days the pairings repeat.
    std::vector<int8_t> out;
    std::vector<int> ring(teams_in_league);
    for (int i = 0; i < teams_in_league; ++i) ring[static_cast<std::size_t>(i)] = i;
    for (int day = 0; day < 82; ++day) {
        // The marker goes in front of day index 25, behind 25 full days. A reader that stops at
        // -98 sees 25 games per position, and one that passes over it sees 82.
        if (day == 25) out.push_back(-98);
        for (int k = 0; k < teams_in_league / 2; ++k) {
            out.push_back(static_cast<int8_t>(ring[static_cast<std::size_t>(k)]));
            out.push_back(static_cast<int8_t>(ring[static_cast<std::size_t>(teams_in_league - 1 - k)]));
        }
        out.push_back(-2);
        const int last = ring.back();
        // Shifts from the end down so that a value is read before it is replaced. The first step
        // overwrites the last entry, which is why that one is saved beforehand, and stopping at
        // index 2 keeps entry 0 fixed.
        for (int i = teams_in_league - 1; i > 1; --i) ring[static_cast<std::size_t>(i)] = ring[static_cast<std::size_t>(i - 1)];
        ring[1] = last;
    }
    out.push_back(-99);
    return out;
}

// The series generator and the draw below n, written again from their description.
struct Generator {
    // The two bytes form one 16-bit shift register in which low is the upper half: high's top bit
    // moves into low's bottom bit, and the new bit enters at the bottom of high.
    uint8_t high, low;
    int byte() {
        // The new bit is bit 6 of low xor bit 7 of high, inverted. The inversion lets the
        // generator leave 0, where high becomes 1, and makes 0xFFFF the state it can't leave.
        const int feed = (((low << 1) ^ high ^ 0x80) >> 7) & 1;
        const uint8_t h = static_cast<uint8_t>((high << 1) + feed), l = static_cast<uint8_t>((low << 1) + (high >> 7));
        high = h;
        low = l;
        return h ^ l ^ 0xFC;
    }
    int below(int n) {
        // The largest multiple of n within 256. Bytes from there up are thrown away so that no
        // remainder gets more byte values than another. n must be 1 to 256: 0 divides by zero, and
        // a larger n gives limit 0 and an endless loop.
        const int limit = (256 / n) * n;
        int v;
        // From state 0 with n = 7 the limit is 252: the bytes 253 and 255 are rejected, 251 is
        // taken, and 251 % 7 gives 6. With n = 1 the result is 0 whatever the byte, but one byte
        // is still used up.
        do v = byte();
        while (v >= limit);
        return v % n;
    }
};

// One segment of a played game: the scores after it, or a quit from the pause menu.
struct Segment {
    // Running totals, not the goals of one segment, because the period fake writes them straight
    // over the score fields. A game that ends 2-1 can be scripted as 1-0, 1-1, 2-1.
    int16_t goals0, goals1;
    bool quit = false;
};

// Base fixture. The constructor builds a complete starting state with one signed-in user, the
// helpers pack or read single fields, and fake_driver_neighbours adds the scripted surroundings
// for tests that run the driver. The data members are the script and the record of those fakes,
// and a test with several cases resets the ones it uses again.
class SeriesStartTest : public GameTest {
protected:
    SeriesStartTest() : random_(fakes_) {
        load_game_code();
        std::vector<LeagueTeamData> teams;
        int id = 0;
        for (int d = 0; d < 4; ++d) {
            for (int p = 0; p < division_sizes[d]; ++p, ++id) {
                char name[8];
                std::snprintf(name, sizeof name, "T%02d", id);
                teams.push_back({name, name, static_cast<uint8_t>(d), static_cast<uint8_t>(p), {}});
            }
        }
        plant_league(rdram(), league_address, league_block_bytes(teams, {}));
        id = 0;
        // Writes the division sizes and, for each division, a row of seven team ids. There is a
        // fifth row of size 0 that is all 0xFF, and a six-team division ends in 0xFF: row 1 reads
        // 7 to 12, then 0xFF.
        for (uint32_t d = 0; d < 5; ++d) {
            plant_byte(0x800E3564 + d, static_cast<uint8_t>(d < 4 ? division_sizes[d] : 0));
            for (uint32_t p = 0; p < 7; ++p) {
                // The test of d comes first because division_sizes has four entries and row 4 must
                // not index it.
                const bool in = d < 4 && p < static_cast<uint32_t>(division_sizes[d]);
                plant_byte(0x800E3570 + 7 * d + p, static_cast<uint8_t>(in ? id + static_cast<int>(p) : 0xFF));
            }
            if (d < 4) id += division_sizes[d];
        }
        // Default bracket: teams 0-7 and 13-20, so 8-12 and 21-25 are outside it.
        std::vector<uint8_t> bracket;
        for (int i = 0; i < 8; ++i) bracket.push_back(static_cast<uint8_t>(i));
        for (int i = 0; i < 8; ++i) bracket.push_back(static_cast<uint8_t>(13 + i));
        plant_game_data(default_bracket, bracket);
        const auto stream = round_robin_schedule();
        plant_game_data(schedule_stream, std::vector<uint8_t>(stream.begin(), stream.end()));
        plant_game_value(0x800B6348, 65535.0f);
        plant_halfword(series_user.address, 0);
        for (uint32_t u = 0; u < 4; ++u) {
            plant_byte(user_table + 76 * u, 0);
            plant_word(user_table + 76 * u + 0x18, 0);
        }
        plant_byte(user_table, 1);
        plant_byte(user_table + 0x03, 0);
        // Both team records point at the same block, so code that reaches it through either side
        // reads and writes the same 64 bytes.
        plant_word(team(0) + 0x3468, block);
        plant_word(team(1) + 0x3468, block);
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        plant_halfword(option_row9, 1);
        plant_halfword(play_style, 0);
        plant_float(period_length, 120.0f);
        plant_word(0x8012B6B8, 0xFFFFFFFFu);
        // Comes after the league is planted, because set_teams stores pointers worked out from a
        // table base that league_team reads from memory.
        set_teams(user_team_, opponent_team_);
    }

    // Sets the first argument only; the other argument registers keep their earlier contents. A
    // function that needs more, like the calendar cells, is called directly after its own set_arg
    // calls. A result of -1 comes back as 0xFFFFFFFF.
    uint32_t run(zirera_func_t* f, uint32_t a0 = 0) {
        set_arg(ctx(), 0, a0);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    // Stores the team number and the pointer to its league record together. The two have to agree,
    // so a test that changes teams should come through here and not plant the byte alone.
    void set_teams(int user, int opponent) {
        plant_byte(team(0) + 0x344A, static_cast<uint8_t>(user));
        plant_byte(team(1) + 0x344A, static_cast<uint8_t>(opponent));
        plant_word(team(0) + 0x3464, league_team(user));
        plant_word(team(1) + 0x3464, league_team(opponent));
    }
    uint32_t league_team(int t) { return read_u32(rdram(), 0x800E355C) + 82 * static_cast<uint32_t>(t); }
    void seed(uint16_t v) {
        plant_byte(series_rng.at(0), static_cast<uint8_t>(v >> 8));
        plant_byte(series_rng.at(1), static_cast<uint8_t>(v));
    }
    int16_t kind() { return read_s16(rdram(), match_state); }
    void set_code(uint32_t b, uint32_t g, uint8_t code) {
        // Results take two bits each, four to a byte, the first game in the top bits. Game 6 sits
        // in byte 1 at shift (3 - 2) * 2 = 2, and the other three codes of that byte are kept.
        // Code 0 is won, 1 lost, 2 tied and 3 not played.
        const uint32_t shift = (3 - g % 4) * 2, at = b + g / 4;
        write_u8(rdram(), at, static_cast<uint8_t>((read_u8(rdram(), at) & ~(3u << shift)) | (code << shift)));
    }

    // The working area a replay has to rebuild: standings, cursors, day results, division order,
    // bracket, the user's slot, the game pair, the generator and the block.
    std::vector<uint8_t> working_area() {
        // The pieces are joined into one list of 222 bytes with the block as the last 64, so index
        // 158 is the block's byte 0. Both runs are read through this function, so the order
        // matters only for finding a mismatch.
        std::vector<uint8_t> out;
        auto take = [&](uint32_t a, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) out.push_back(read_u8(rdram(), a + i));
        };
        take(0x8012B5E6, 1);
        take(0x8012B5E8, 16 + 26);
        take(0x8012B613, 7);
        take(0x8012B620, 78);
        take(0x8012B670, 26);
        take(0x8012B6B0, 2);
        take(0x8012B700, 2);
        take(block, 64);
        return out;
    }

    // Every neighbour of the driver but the league engine, with a script of segments and the
    // pak's last saved block.
    void fake_driver_neighbours() {
        // Signs in user 0 and, when the driver was started with a negative kind to continue a
        // series, supplies the kind of the saved one. With saved_kind_ at 0 the kind stays
        // negative, as if no series were saved.
        fakes_.fake(sign_in, [this](uint8_t* r, zirera_context* c) {
            write_u8(r, user_table, 1);
            if (static_cast<int16_t>(read_u16(r, match_state)) < 0 && saved_kind_ > 0) write_u16(r, match_state, saved_kind_);
            c->r2 = 1;
        });
        fakes_.fake(prepare_teams);
        fakes_.fake(team_select, [this](uint8_t*, zirera_context*) { set_teams(user_team_, opponent_team_); });
        for (uint32_t a : {reset_users, clear_teams, reset_teams, reset_series_teams, presentation, game_over_sound,
                           back_to_waiting, fight_meters, sign_out, records, reload_users}) {
            fakes_.fake(a);
        }
        fakes_.fake(play_period, [this](uint8_t* r, zirera_context*) {
            // Taken before the scores are written, so a snapshot shows the state as the period
            // starts. One is added per segment, not per game.
            frames_at_play_.push_back(working_area());
            // An empty script acts as a quit, so a driver that plays on past the script comes to
            // an end instead of looping.
            Segment s = segments_.empty() ? Segment{0, 0, true} : segments_.front();
            if (!segments_.empty()) segments_.pop_front();
            write_u16(r, team(0) + 0x3440, static_cast<uint16_t>(s.goals0));
            write_u16(r, team(1) + 0x3440, static_cast<uint16_t>(s.goals1));
            if (s.quit) write_u32(r, match_state + 0x38, 1);
        });
        fakes_.fake_returning(join_in, 1);
        // The statistics screen records the user's finished game, as the real one does.
        fakes_.fake(statistics, [](uint8_t* r, zirera_context* c) {
            // Runs the real booking function once the flag for a finished game is set. After a
            // period that leaves the game open nothing is booked, so one game can't be counted
            // three times.
            if (read_s16(r, match_state + 0x1E) != 0) func_8007DE4C(r, c);
        });
        // Replaces the screen but keeps its side effect, the real simulation of the day's other
        // games, which the standings in the snapshots depend on. The result 1 means go on.
        fakes_.fake(day_results_screen, [](uint8_t* r, zirera_context* c) {
            call_with(r, c, simulate_other_games);
            c->r2 = 1;
        });
        fakes_.fake_returning(standings_screen, 1);
        fakes_.fake_returning(calendar_screen, 1);
        fakes_.fake(bracket_screen);
        fakes_.fake(series_end_presentation);
        fakes_.fake(save_series_screen, [this](uint8_t* r, zirera_context*) {
            // Nothing counts as saved during a replay, the same rule the real save screen keeps,
            // so games that are booked again leave no copy in saves_.
            if (read_u16(r, series_replay.address) == 0) {
                saves_.push_back({});
                for (uint32_t i = 0; i < 64; ++i) saves_.back()[i] = read_u8(r, block + i);
            }
        });
    }

    RandomSource random_;
    std::deque<Segment> segments_;
    std::vector<std::vector<uint8_t>> frames_at_play_;
    std::vector<std::array<uint8_t, 64>> saves_;
    // The kind that the faked sign-in hands to a continuing driver; 0 means nothing is saved. In
    // these tests 1 and 2 are seasons, 3 is the ladder and 4 the playoffs.
    uint16_t saved_kind_ = 0;
    // Team 9 is not in the default bracket, so a new block made with these defaults has to give it
    // a place there.
    int user_team_ = 9, opponent_team_ = 2;
};

// ---------------------------------------------------------------------------------------------
// The new block.

TEST_F(SeriesStartTest, ANewBlockPutsAUserTeamOutsideTheBracketLastInItsGroup) {
    // The second number is 0x18 plus a bracket index: 0x1F is index 7, the last of the first
    // eight, and 0x27 is index 15, the last of the second eight. Teams 3 and 15 are in the bracket
    // already, so it stays as planted.
    struct Case {
        int user;
        uint32_t replaced;  // block byte taking the user, or 0 when the bracket stays
    };
    // Teams 9 (division 1) and 22 (division 3, bit 1 set) are outside the default bracket.
    for (const Case c : {Case{3, 0}, Case{9, 0x1F}, Case{22, 0x27}, Case{15, 0}}) {
        set_teams(c.user, 14);
        plant_halfword(match_state, 2);
        seed(0xBEEF);
        plant_byte(user_table + 0x01, 3);
        plant_byte(user_table + 0x05, 2);
        // Filled with a value that none of the checks expects, so a byte the function leaves
        // unwritten shows up. The checks below together cover all 64 bytes.
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0x5A);
        run(func_8007D24C);
        for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(read_u8(rdram(), block + i), 0xFF) << i;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t dflt = static_cast<uint8_t>(i < 8 ? i : 5 + i);
            const uint8_t expected = 0x18 + i == c.replaced ? static_cast<uint8_t>(c.user) : dflt;
            EXPECT_EQ(read_u8(rdram(), block + 0x18 + i), expected) << "user " << c.user << " byte " << i;
        }
        EXPECT_EQ(read_u8(rdram(), block + 0x28), 2);
        EXPECT_EQ(read_u8(rdram(), block + 0x29), 2) << "the opponent's division";
        EXPECT_EQ(read_u8(rdram(), block + 0x2C), 14);
        EXPECT_EQ(read_u16(rdram(), block + 0x38), 0xBEEF);
        EXPECT_EQ(read_u8(rdram(), block + 0x3E), c.user);
        EXPECT_EQ(read_u8(rdram(), block + 0x3F), 2 + 4 * 3);
        for (uint32_t off : {0x2Au, 0x2Bu, 0x2Du, 0x2Eu, 0x2Fu, 0x30u, 0x31u, 0x32u, 0x33u, 0x34u, 0x35u, 0x36u, 0x37u,
                             0x3Au, 0x3Bu, 0x3Cu, 0x3Du}) {
            EXPECT_EQ(read_u8(rdram(), block + off), 0) << std::hex << off;
        }
    }
}

TEST_F(SeriesStartTest, TheDivisionOrderFollowsTheSeedOneDrawPerTeam) {
    for (const uint16_t s : {uint16_t{0}, uint16_t{0x1234}, uint16_t{0xFFFE}}) {
        set_teams(17, 2);
        seed(s);
        run(func_80079BBC);
        Generator g{static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)};
        // first is the lowest team id of the division and out the position in the whole order.
        // Team 17 belongs to division 2, so its slot falls between 13 and 19.
        int out = 0, first = 0, slot = -1;
        for (int d = 0; d < 4; ++d) {
            std::vector<int> scratch;
            for (int p = 0; p < division_sizes[d]; ++p) scratch.push_back(first + p);
            // Counts down to 1 and not 2: the last team of a division is certain, but its draw
            // still moves the generator, and the state compared at the end depends on all 26
            // draws.
            for (int k = division_sizes[d]; k >= 1; --k) {
                const int r = g.below(k);
                const int t = scratch[static_cast<std::size_t>(r)];
                if (t == 17) slot = out;
                EXPECT_EQ(read_u8(rdram(), division_order + static_cast<uint32_t>(out)), t) << "seed " << s << " position " << out;
                ++out;
                // Fills the gap with the last team not yet picked, so the first k - 1 entries are
                // those still to come. For seed 0 the first draw is 6: team 6 takes position 0 and
                // teams 0 to 5 remain in order.
                scratch[static_cast<std::size_t>(r)] = scratch[static_cast<std::size_t>(k - 1)];
            }
            first += division_sizes[d];
        }
        EXPECT_EQ(read_u8(rdram(), series_user_slot.address), slot);
        EXPECT_EQ(read_u8(rdram(), series_rng.at(0)), g.high);
        EXPECT_EQ(read_u8(rdram(), series_rng.at(1)), g.low);
    }
}

TEST_F(SeriesStartTest, TheTablesComeFromTheBlockAndTheLastSignedInUserRunsTheSeries) {
    // With the fixture's user 0, two users are now in state 1, and user 3 gets state 2. The answer
    // has to be 2, the highest user in state 1 and not the highest with any state.
    plant_byte(user_table + 76 * 2, 1);
    plant_byte(user_table + 76 * 2 + 3, 1);
    plant_byte(user_table + 76 * 3, 2);  // admitted, not signed in for the series
    for (uint32_t i = 0; i < 16; ++i) plant_byte(block + 0x18 + i, static_cast<uint8_t>(25 - i));
    // Standings and cursors start above zero, so the zeros expected later come from the call and
    // not from the fixture.
    for (uint32_t k = 0; k < 78; ++k) plant_byte(team_standings.base + k, 7);
    plant_halfword(schedule_cursor.address, 40);
    plant_halfword(sim_cursor.address, 38);
    run(func_8007CE64);
    EXPECT_EQ(read_u16(rdram(), series_user.address), 2);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(read_u8(rdram(), playoff_bracket + i), 25 - i);
    for (uint32_t k = 0; k < 78; ++k) EXPECT_EQ(read_u8(rdram(), team_standings.base + k), 0);
    EXPECT_EQ(read_u16(rdram(), schedule_cursor.address), 0);
    EXPECT_EQ(read_u16(rdram(), sim_cursor.address), 0);
}

// ---------------------------------------------------------------------------------------------
// Continuing and replaying.

// k games played and saved in a first run; the continued run replays them and, at its first
// played game, has rebuilt exactly the working area the first run had at game k + 1.
TEST_F(SeriesStartTest, AContinuedSeasonRebuildsTheWorkingAreaOfTheFirstRun) {
    fake_driver_neighbours();
    for (const int k : {1, 4}) {
        frames_at_play_.clear();
        saves_.clear();
        segments_.clear();
        for (int g = 0; g < k; ++g) {
            // Three regulation periods: a win, a loss, a tie after the overtime, a win.
            const int16_t a = static_cast<int16_t>(g % 3 == 0 ? 3 : g % 3 == 1 ? 1 : 2);
            const int16_t b = static_cast<int16_t>(g % 3 == 0 ? 1 : g % 3 == 1 ? 4 : 2);
            for (int p = 0; p < 3; ++p) segments_.push_back({a, b});
            if (a == b) segments_.push_back({a, b});
        }
        // Starts game k + 1 and quits it in its first segment. That puts a snapshot of the start
        // of that game at the end of the list without adding a save.
        segments_.push_back({0, 0, true});
        // 4660 is 0x1234 and becomes the seed of the first run. The continued run gets no script
        // of its own, as it has to take the seed from the saved block.
        random_.script_floats({4660.0f});
        run(func_8007D54C, 1);
        ASSERT_EQ(saves_.size(), static_cast<std::size_t>(k));
        const std::vector<uint8_t> at_next_game = frames_at_play_.back();

        // The pak keeps the k-th save; the continued series starts from a cleared working area.
        for (uint32_t i = 0; i < 64; ++i) plant_byte(block + i, saves_.back()[i]);
        // The filler is not zero, so a field the replay fails to rebuild differs from the snapshot
        // instead of matching by luck. The fill also covers the word at 0x8012B6B8, which is why
        // that one is put back to the fixture's value next.
        for (uint32_t a = 0x8012B5E0; a < 0x8012B704; ++a) plant_byte(a, 0x33);
        plant_word(0x8012B6B8, 0xFFFFFFFFu);
        plant_halfword(series_user.address, 0);
        saved_kind_ = 1;
        frames_at_play_.clear();
        saves_.clear();
        segments_ = {{0, 0, true}};
        const auto selections = fakes_.calls_to(team_select).size();
        run(func_8007D54C, static_cast<uint32_t>(-2));
        saved_kind_ = 0;
        EXPECT_EQ(fakes_.calls_to(team_select).size(), selections) << "no team selection when continuing";
        // One period is played in the second run. The replayed games don't reach the faked period,
        // so their results have to come from the block.
        ASSERT_EQ(frames_at_play_.size(), 1u);
        EXPECT_EQ(frames_at_play_[0], at_next_game) << k << " games replayed";
        EXPECT_TRUE(saves_.empty()) << "the quit game saves nothing";
    }
}

TEST_F(SeriesStartTest, ContinuingSetsTeamSettingsAndSeedWithTheirFallBacks) {
    struct Case {
        uint8_t team, settings;
        uint16_t seed;
        int8_t want_team;
        uint8_t want_settings;
        uint8_t want_high, want_low;
    };
    // The settings byte holds one setting in its low two bits and the other above them: 2 + 4 * 4
    // is 2 and 4. When either is out of range, a 3 below or a 5 above, both fall back to 0, as in
    // the third and fourth case.
    for (const Case c : {Case{12, 2 + 4 * 4, 0x1234, 12, 2 + 4 * 4, 0x12, 0x34},
                         Case{26, 1, 0x0001, 0, 1, 0x00, 0x01},   // no such team: team 0
                         Case{5, 3, 0x8000, 5, 0, 0x80, 0x00},    // line 3: both settings 0
                         Case{5, 1 + 4 * 5, 0, 5, 0, 0, 0},       // other setting above 4
                         Case{5, 1, 0xFFFF, 5, 1, 0, 0}}) {       // the generator's fixed point
        for (uint32_t k = 0; k < 24; ++k) plant_byte(block + k, 0xFF);
        // 0x3F is the codes 0, 3, 3, 3: the first game won and the next three not played. One
        // played game is enough to switch on the replay checked below.
        plant_byte(block + 0, 0x3F);  // one game won
        plant_byte(block + 0x28, 2);
        plant_byte(block + 0x2A, 0);
        for (uint32_t i = 0; i < 16; ++i) plant_byte(block + 0x18 + i, static_cast<uint8_t>(i));
        plant_byte(block + 0x3E, c.team);
        plant_byte(block + 0x3F, c.settings);
        plant_halfword(block + 0x38, c.seed);
        set_teams(1, 2);
        run(func_8007D008);
        EXPECT_EQ(kind(), 2);
        EXPECT_EQ(read_s8(rdram(), team(0) + 0x344A), c.want_team);
        // The accepted team and settings are written back, so a save made from this block carries
        // the fallback and not the bad value.
        EXPECT_EQ(read_u8(rdram(), block + 0x3E), static_cast<uint8_t>(c.want_team));
        EXPECT_EQ(read_u8(rdram(), block + 0x3F), c.want_settings);
        EXPECT_EQ(read_s8(rdram(), team(0) + 0x344C), c.want_settings & 3);
        EXPECT_EQ(read_s8(rdram(), user_table + 0x05), c.want_settings & 3);
        EXPECT_EQ(read_s8(rdram(), user_table + 0x01), c.want_settings >> 2);
        EXPECT_EQ(read_u16(rdram(), series_replay.address), 1);
        // The order is drawn after the seed is set: the generator has moved on from it.
        Generator g{c.want_high, c.want_low};
        // Repeats the 26 draws from the seed left after the fallback. Starting from 0xFFFF would
        // not end: that state yields 252 for good, and a draw below 7 rejects everything from 252
        // up.
        for (int d = 0; d < 4; ++d) {
            for (int n = division_sizes[d]; n >= 1; --n) g.below(n);
        }
        EXPECT_EQ(read_u8(rdram(), series_rng.at(0)), g.high) << c.seed;
        EXPECT_EQ(read_u8(rdram(), series_rng.at(1)), g.low) << c.seed;
    }
}

TEST_F(SeriesStartTest, TheReplayStartsOnlyWhenTheBlockHoldsPlayedGames) {
    struct Case {
        uint8_t kind, history0, round, round_won, round_lost, lost_byte;
        uint16_t replay;
        int16_t play_style_after;
    };
    // 0x7F is a lost game and three not played. In the fourth case 0x81 holds two things: bit 7
    // brings back the play style, and the low bits count one lost playoff game. The third case has
    // a finished round behind it but no game in the new one.
    for (const Case c : {Case{1, 0xFF, 0, 0, 0, 0, 0, 0},     // a season without a recorded game
                         Case{1, 0x7F, 0, 0, 0, 0, 1, 0},     // one game lost
                         Case{4, 0xFF, 1, 0, 0, 0, 0, 0},     // a new round: nothing to replay
                         Case{4, 0xFF, 1, 2, 1, 0x81, 1, 1},  // three games of the round, play style
                         Case{3, 0xFF, 0, 0, 0, 0, 0, 0}}) {  // the ladder never replays
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        for (uint32_t k = 0; k < 24; ++k) plant_byte(block + k, 0xFF);
        plant_byte(block + 0, c.history0);
        plant_byte(block + 0x28, c.kind);
        plant_byte(block + 0x2A, c.round);
        plant_byte(block + 0x2C, 4);
        plant_byte(block + 0x3C, c.round_won);
        plant_byte(block + 0x3D, c.round_lost);
        plant_byte(block + 0x3B, c.lost_byte);
        // Cleared for each case, because the playoff case leaves both the play style and the
        // replay flag at 1.
        plant_halfword(play_style, 0);
        plant_halfword(series_replay.address, 0);
        set_teams(1, 2);
        run(func_8007D008);
        EXPECT_EQ(kind(), c.kind);
        EXPECT_EQ(read_u16(rdram(), series_replay.address), c.replay) << int{c.kind};
        EXPECT_EQ(read_s16(rdram(), play_style), c.play_style_after) << int{c.kind};
    }
}

// Blocks whose fields would index past the league's tables are not continued: the kind goes
// back to "no saved series" and the block stays as it was.
TEST_F(SeriesStartTest, ABrokenBlockIsNotContinued) {
    struct Case {
        const char* what;
        uint32_t offset;
        uint8_t value;
    };
    // The numbers are an offset into the block and the bad value. 0x0F at byte 6 adds two played
    // games to the 24 in bytes 0 to 5, one more than the 25 of a short season.
    const Case cases[] = {
        {"kind 5", 0x28, 5},
        {"kind 0", 0x28, 0},
        {"playoff round 4", 0x2A, 4},
        {"bracket team 26", 0x18 + 5, 26},
        {"bracket team 0xFF", 0x27, 0xFF},
        {"short season with 26 games", 6, 0x0F},
        {"ladder division row 5", 0x29, 5},
        {"ladder opponent 31", 0x2C, 31},
        {"ladder opponent -1", 0x2C, 0xFF},
        {"ladder stage 7 in a division of 7", 0x2B, 7},
    };
    for (const Case& c : cases) {
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        for (uint32_t k = 0; k < 24; ++k) plant_byte(block + k, 0xFF);
        for (uint32_t i = 0; i < 16; ++i) plant_byte(block + 0x18 + i, static_cast<uint8_t>(i));
        // Offset 6 marks the one case about the history. The others start as a ladder block, so a
        // bad playoff round or bracket entry is refused there too, although a ladder doesn't play
        // them.
        const bool season = c.offset == 6;
        plant_byte(block + 0x28, season ? 1 : 3);
        if (season) {
            for (uint32_t k = 0; k < 6; ++k) plant_byte(block + k, 0);  // 24 games won
        }
        plant_byte(block + 0x2C, 14);  // division 2: seven teams
        // Planted last so that the case's byte wins over the valid ones set above, such as the
        // kind or opponent 14.
        plant_byte(block + c.offset, c.value);
        std::array<uint8_t, 64> before{};
        for (uint32_t i = 0; i < 64; ++i) before[i] = read_u8(rdram(), block + i);
        plant_halfword(match_state, read_u8(rdram(), block + 0x28));
        plant_halfword(series_replay.address, 0);
        set_teams(1, 2);
        run(func_8007D008);
        EXPECT_EQ(kind(), -1) << c.what;
        for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(read_u8(rdram(), block + i), before[i]) << c.what << " byte " << i;
        EXPECT_EQ(read_u16(rdram(), series_replay.address), 0) << c.what;
    }
    // The limits themselves are fine: 25 games of a short season, the ladder done, stage 6 of 7.
    for (const Case& c : {Case{"25 games", 6, 0x3F}, Case{"ladder complete", 0x2C, 30}, Case{"stage 6", 0x2B, 6}}) {
        // These sit one step inside the limits: 0x3F at byte 6 makes 25 games where 0x0F made 26,
        // opponent 30 passes where 31 was refused, and stage 6 where 7 was. The bracket is left
        // all zero and the block is still accepted, so repeated team ids don't count as broken.
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        for (uint32_t k = 0; k < 24; ++k) plant_byte(block + k, 0xFF);
        const bool season = c.offset == 6;
        plant_byte(block + 0x28, season ? 1 : 3);
        if (season) {
            for (uint32_t k = 0; k < 6; ++k) plant_byte(block + k, 0);
            plant_byte(block + 6, 0x3F);
        }
        plant_byte(block + 0x2C, 14);
        if (!season) plant_byte(block + c.offset, c.value);
        set_teams(1, 2);
        run(func_8007D008);
        EXPECT_EQ(kind(), season ? 1 : 3) << c.what;
    }
}

TEST_F(SeriesStartTest, TheDriverStartsANewLadderInPlaceOfABrokenBlock) {
    fake_driver_neighbours();
    plant_byte(block + 0x28, 2);
    plant_byte(block + 0x2A, 9);
    saved_kind_ = 2;
    // 100 ends up as the seed of the new block. No segments are scripted, so the first period
    // quits and the block is still there for the checks.
    random_.script_floats({100.0f});
    run(func_8007D54C, static_cast<uint32_t>(-2));
    EXPECT_EQ(fakes_.calls_to(team_select).size(), 1u);
    EXPECT_EQ(read_u8(rdram(), block + 0x28), 3) << "a new ladder";
    EXPECT_EQ(read_u16(rdram(), block + 0x38), 100);
}

TEST_F(SeriesStartTest, AReplayedSeasonResultBooksTheGameAndTheStreaks) {
    struct Case {
        uint8_t code;
        std::array<uint8_t, 3> user, opponent;
        uint8_t streak, without_win;
        std::array<uint8_t, 3> block_wlt;
    };
    // The arrays are won, lost and tied. From a streak of 2 and 4 games without a win, a win gives
    // 3 and 0, a loss or a tie gives 0 and 5, and code 3 leaves both alone.
    for (const Case c : {Case{0, {1, 0, 0}, {0, 1, 0}, 3, 0, {1, 0, 0}}, Case{1, {0, 1, 0}, {1, 0, 0}, 0, 5, {0, 1, 0}},
                         Case{2, {0, 0, 1}, {0, 0, 1}, 0, 5, {0, 0, 1}}, Case{3, {0, 0, 0}, {0, 0, 0}, 2, 4, {0, 0, 0}}}) {
        plant_halfword(match_state, 1);
        set_teams(5, 11);
        for (uint32_t k = 0; k < 78; ++k) plant_byte(team_standings.base + k, 0);
        for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
        plant_byte(block + 0x2D, 2);
        plant_byte(block + 0x2E, 4);
        // The code has to be read from the replay target. The block's own history is all zero here
        // and would read as a win in every case.
        for (uint32_t k = 0; k < 24; ++k) plant_byte(series_replay_target + k, 0xFF);
        set_code(series_replay_target, 6, c.code);
        plant_halfword(series_replay_game.address, 6);
        run(func_8007C6AC);
        for (uint32_t col = 0; col < 3; ++col) {
            EXPECT_EQ(read_u8(rdram(), team_standings.at(5) + col), c.user[col]) << int{c.code};
            EXPECT_EQ(read_u8(rdram(), team_standings.at(11) + col), c.opponent[col]) << int{c.code};
            EXPECT_EQ(read_u8(rdram(), block + 0x2F + col), c.block_wlt[col]) << int{c.code};
        }
        EXPECT_EQ(read_u8(rdram(), block + 0x2D), c.streak) << int{c.code};
        EXPECT_EQ(read_u8(rdram(), block + 0x2E), c.without_win) << int{c.code};
        // The game number moves on even for code 3, where nothing is booked.
        EXPECT_EQ(read_u16(rdram(), series_replay_game.address), 7);
    }
}

// A continued playoff block: the target's round results are replayed wins first; a round the
// working block has not reached yet counts as won 4-0 at once.
TEST_F(SeriesStartTest, APlayoffReplayWinsFirstThenLosesAndCatchesUp) {
    plant_halfword(match_state, 4);
    set_teams(5, 11);
    for (uint32_t k = 0; k < 78; ++k) plant_byte(team_standings.base + k, 0);
    for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
    plant_byte(block + 0x28, 4);
    plant_byte(block + 0x2A, 1);
    plant_byte(block + 0x3C, 2);
    plant_byte(block + 0x3D, 1);
    plant_byte(block + 0x3B, 0x82);
    plant_byte(block + 0x2F, 3);
    // Sets the block up as the target and rewinds the working copy, so the round score returns to
    // 0-0. The playoff wins come out as 4 for the finished round plus 2 in the current one, 6. The
    // season's 3 wins and 0 losses are lifted to 6 and 2.
    run(func_8007CCE4, block);
    EXPECT_EQ(read_u8(rdram(), block + 0x3A), 6);
    EXPECT_EQ(read_u8(rdram(), block + 0x3C), 0);
    EXPECT_EQ(read_u8(rdram(), block + 0x3D), 0);
    EXPECT_EQ(read_u8(rdram(), block + 0x2F), 6) << "raised to the playoff wins";
    EXPECT_EQ(read_u8(rdram(), block + 0x30), 2) << "raised to the playoff losses";
    plant_halfword(series_replay.address, 1);
    plant_byte(block + 0x2A, 0);  // the working block is a round behind
    run(func_8007C6AC);
    // A target that is already a round further on means the user won this round, so one call books
    // four wins for the user and four losses for the opponent.
    EXPECT_EQ(read_u8(rdram(), team_standings.at(5)), 4);
    EXPECT_EQ(read_u8(rdram(), team_standings.at(11) + 1), 4);
    plant_byte(block + 0x2A, 1);
    for (uint32_t k = 0; k < 78; ++k) plant_byte(team_standings.base + k, 0);
    const char expected[] = {'w', 'w', 'l'};
    for (int g = 0; g < 3; ++g) {
        // Decides before each game whether the replay goes on, and the call after it books one
        // result. The target stands at 2-1, so the flag holds for three checks and falls at the
        // fourth.
        run(func_80078FB0);
        EXPECT_EQ(read_u16(rdram(), series_replay.address), 1) << g;
        run(func_8007C6AC);
        EXPECT_EQ(read_u8(rdram(), team_standings.at(5)), g < 2 ? g + 1 : 2) << expected[g];
        EXPECT_EQ(read_u8(rdram(), team_standings.at(5) + 1), g < 2 ? 0 : 1) << expected[g];
    }
    run(func_80078FB0);
    EXPECT_EQ(read_u16(rdram(), series_replay.address), 0) << "caught up with the round";
}

TEST_F(SeriesStartTest, ASeasonTargetCountsItsHistoryAndTheBlockStartsFromNoGame) {
    for (uint32_t k = 0; k < 64; ++k) plant_byte(block + k, 0);
    for (uint32_t k = 0; k < 24; ++k) plant_byte(block + k, 0xFF);
    const uint8_t codes[] = {0, 0, 1, 2, 0, 1};
    for (uint32_t g = 0; g < 6; ++g) set_code(block, g, codes[g]);
    plant_byte(block + 0x28, 1);
    plant_byte(block + 0x2D, 1);
    plant_byte(block + 0x2E, 1);
    plant_byte(block + 0x2F, 9);
    run(func_8007CCE4, block);
    EXPECT_EQ(read_u8(rdram(), series_replay_target + 0x2F), 3);
    EXPECT_EQ(read_u8(rdram(), series_replay_target + 0x30), 2);
    EXPECT_EQ(read_u8(rdram(), series_replay_target + 0x31), 1);
    for (uint32_t off : {0x2Au, 0x2Du, 0x2Eu, 0x2Fu, 0x30u, 0x31u}) EXPECT_EQ(read_u8(rdram(), block + off), 0) << off;
    // The totals are rewound but the codes stay in the block, so the history is still there while
    // its games are booked again.
    for (uint32_t g = 0; g < 6; ++g) EXPECT_EQ((read_u8(rdram(), block + g / 4) >> ((3 - g % 4) * 2)) & 3u, codes[g]);
}

// ---------------------------------------------------------------------------------------------
// The driver.

TEST_F(SeriesStartTest, OvertimeIsOneSegmentInASeasonAndRepeatsInThePlayoffs) {
    struct Case {
        int16_t kind, play_style;
        std::vector<Segment> segments;
        std::vector<float> lengths;
    };
    // The scores are those after each segment, and the lengths are what the driver should pass on.
    // In a season a tie after three periods gets one overtime of 300, or 30 with the play style,
    // and then stands. In the playoffs overtime is repeated until a team leads, at the normal 120
    // or at 30.
    const Case cases[] = {
        {1, 0, {{1, 1}, {1, 1}, {2, 2}, {2, 2}}, {120.0f, 120.0f, 120.0f, 300.0f}},
        {1, 1, {{1, 1}, {1, 1}, {2, 2}, {2, 2}}, {120.0f, 120.0f, 120.0f, 30.0f}},
        {1, 0, {{1, 0}, {1, 0}, {2, 0}}, {120.0f, 120.0f, 120.0f}},
        {4, 0, {{1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 2}, {3, 2}}, {120.0f, 120.0f, 120.0f, 120.0f, 120.0f, 120.0f}},
        {4, 1, {{1, 1}, {1, 1}, {2, 2}, {3, 2}}, {120.0f, 120.0f, 120.0f, 30.0f}},
    };
    fake_driver_neighbours();
    fakes_.fake(set_up_next_game);
    fakes_.fake_returning(after_game_update, static_cast<uint32_t>(-1));
    fakes_.fake(clear_series_block);
    for (const Case& c : cases) {
        fakes_.clear_calls();
        plant_halfword(play_style, static_cast<uint16_t>(c.play_style));
        segments_.assign(c.segments.begin(), c.segments.end());
        random_.script_floats({0.0f});
        saved_kind_ = 0;
        // Registered anew for each case because it holds a reference to the loop's c. It sets the
        // kind at team selection, so the game is played as the case's kind.
        fakes_.fake(team_select, [&c](uint8_t* r, zirera_context*) { write_u16(r, match_state, static_cast<uint16_t>(c.kind)); });
        run(func_8007D54C, static_cast<uint32_t>(c.kind));
        const auto periods = fakes_.calls_to(play_period);
        ASSERT_EQ(periods.size(), c.lengths.size()) << c.kind << " " << c.play_style;
        for (std::size_t i = 0; i < periods.size(); ++i) EXPECT_EQ(periods[i].f12.fl, c.lengths[i]) << i;
        // Together with the count of periods this shows that the driver used exactly the scripted
        // segments, neither stopping early nor asking for one more.
        EXPECT_TRUE(segments_.empty());
        EXPECT_EQ(fakes_.calls_to(statistics).size(), c.lengths.size());
        EXPECT_EQ(fakes_.calls_to(records).size(), 1u) << "the record offer after the last segment only";
        EXPECT_EQ(fakes_.calls_to(save_series_screen).size(), 1u);
    }
}

// The statistics follow the second join-in check of a segment; the record offer follows the game
// over on its own, so users who all left during the last segment still see it.
TEST_F(SeriesStartTest, AFinishedGameOffersItsRecordsWhateverTheJoinInCheckSays) {
    struct Case {
        const char* name;
        std::vector<uint32_t> join_in;  // results in call order, three calls a segment
        std::size_t periods, statistics, records;
    };
    // In the second case the last three answers are 1, 0, 0: that segment's statistics are
    // skipped, which leaves two, but the records are still offered. In the third case one period
    // is played and neither screen follows it.
    const Case cases[] = {
        {"every user stays", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 3, 1},
        {"every user leaves during the last segment", {1, 1, 1, 1, 1, 1, 1, 0, 0}, 3, 2, 1},
        {"every user leaves during the first segment", {1, 0, 0}, 1, 0, 0},
    };
    fake_driver_neighbours();
    fakes_.fake(set_up_next_game);
    fakes_.fake_returning(after_game_update, static_cast<uint32_t>(-1));
    fakes_.fake(clear_series_block);
    std::deque<uint32_t> answers;
    // Takes the place of the constant answer from fake_driver_neighbours. The assertion leaves the
    // lambda before front() could be read from an empty queue.
    fakes_.fake(join_in, [&answers](uint8_t*, zirera_context* c) {
        ASSERT_FALSE(answers.empty()) << "a join-in check beyond the script";
        set_result(c, answers.front());
        answers.pop_front();
    });
    std::vector<uint32_t> states_at_statistics, states_at_records;
    fakes_.fake(statistics, [&](uint8_t* r, zirera_context*) { states_at_statistics.push_back(read_u32(r, match_state + 0x14)); });
    fakes_.fake(records, [&](uint8_t* r, zirera_context*) { states_at_records.push_back(read_u32(r, match_state + 0x14)); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.clear_calls();
        states_at_statistics.clear();
        states_at_records.clear();
        answers.assign(c.join_in.begin(), c.join_in.end());
        segments_ = {{1, 0}, {1, 0}, {2, 0}};
        random_.script_floats({0.0f});
        EXPECT_EQ(run(func_8007D54C, 1), 1u);
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(fakes_.calls_to(play_period).size(), c.periods);
        EXPECT_EQ(states_at_statistics, std::vector<uint32_t>(c.statistics, 8u));
        EXPECT_EQ(states_at_records, std::vector<uint32_t>(c.records, 9u));
        EXPECT_EQ(fakes_.calls_to(after_game_update).size(), 1u) << "the game counts as finished";
        EXPECT_EQ(fakes_.calls_to(save_series_screen).size(), 1u);
    }
}

TEST_F(SeriesStartTest, AQuitGameEndsTheSeriesWithoutUpdateOrSave) {
    fake_driver_neighbours();
    fakes_.fake(set_up_next_game);
    fakes_.fake(after_game_update);
    segments_ = {{1, 0}, {1, 0, true}};
    random_.script_floats({0.0f});
    EXPECT_EQ(run(func_8007D54C, 1), 1u);
    EXPECT_TRUE(fakes_.calls_to(after_game_update).empty());
    EXPECT_TRUE(fakes_.calls_to(save_series_screen).empty());
    EXPECT_EQ(fakes_.calls_to(reload_users).size(), 1u);
    EXPECT_EQ(read_u32(rdram(), match_state + 0x18), 1u);
    // The statistics fake books a game when this flag is set, so a quit that set it would count as
    // a played game.
    EXPECT_EQ(read_s16(rdram(), match_state + 0x1E), 0);
}

TEST_F(SeriesStartTest, TheSignInLeftReturnsZeroAndTouchesNoBlock) {
    fake_driver_neighbours();
    fakes_.fake_returning(sign_in, 0);
    plant_byte(block + 0x28, 2);
    EXPECT_EQ(run(func_8007D54C, 2), 0u);
    EXPECT_EQ(read_u8(rdram(), block + 0x28), 2);
    EXPECT_TRUE(fakes_.calls_to(team_select).empty());
}

// Outcome 1 turns the season into the playoffs (screens, end presentation, then the bracket);
// outcome -1 clears the block and saves it cleared, with no standings shown.
TEST_F(SeriesStartTest, TheSeasonTurnsIntoThePlayoffsAndTheEndSavesAnEmptyBlock) {
    fake_driver_neighbours();
    fakes_.fake(set_up_next_game);
    std::deque<int32_t> outcomes = {1, -1};
    // Stands in for the update after a game. Its first answer ends the season and leaves a bracket
    // of teams 20 down to 5 and two words of 2, the values expected later as the arguments of the
    // end presentation.
    fakes_.fake(after_game_update, [&](uint8_t* r, zirera_context* c) {
        // Widened through a signed type so that -1 fills the 64-bit register, as the processor
        // keeps 32-bit results sign-extended.
        c->r2 = static_cast<uint64_t>(static_cast<int64_t>(outcomes.front()));
        if (outcomes.front() == 1) {
            write_u32(r, 0x8012B6B8, 2);
            write_u32(r, 0x8012B6BC, 2);
            for (uint32_t i = 0; i < 16; ++i) write_u8(r, block + 0x18 + i, static_cast<uint8_t>(20 - i));
        } else {
            write_u32(r, 0x8012B6B8, 1);
        }
        outcomes.pop_front();
    });
    plant_halfword(play_style, 1);
    segments_ = {{2, 1}, {2, 1}, {3, 1}, {2, 1}, {2, 1}, {3, 1}};
    random_.script_floats({0.0f});
    fakes_.fake(team_select, [this](uint8_t* r, zirera_context*) {
        write_u16(r, match_state, 2);
        set_teams(user_team_, opponent_team_);
    });
    run(func_8007D54C, 2);
    EXPECT_EQ(kind(), 4);
    std::vector<uint32_t> screens;
    // Keeps the screen calls in their order. The day results are in the filter too, so their
    // absence from the expected list is checked as well.
    for (const auto& call : fakes_.calls()) {
        if (call.address == day_results_screen || call.address == standings_screen || call.address == calendar_screen ||
            call.address == bracket_screen || call.address == series_end_presentation || call.address == save_series_screen) {
            screens.push_back(call.address);
        }
    }
    EXPECT_EQ(screens, (std::vector<uint32_t>{standings_screen, calendar_screen, series_end_presentation, bracket_screen,
                                              save_series_screen, series_end_presentation, save_series_screen}));
    const auto ends = fakes_.calls_to(series_end_presentation);
    EXPECT_EQ(ends[0].a0, 2u);
    EXPECT_EQ(ends[0].a1, 2u);
    ASSERT_EQ(saves_.size(), 2u);
    EXPECT_EQ(saves_[0][0x28], 4);
    EXPECT_EQ(saves_[0][0x2A], 0);
    EXPECT_EQ(saves_[0][0x3B], 0x80) << "the playoffs are played with the play style";
    EXPECT_EQ(saves_[0][0x18], 20);
    EXPECT_EQ(read_u8(rdram(), playoff_bracket), 20) << "the working bracket from the seeded block";
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(saves_[1][i], 0) << "cleared before the last save, byte " << i;
    const auto save_calls = fakes_.calls_to(save_series_screen);
    // The argument tells the save screen whether the series has ended: 0 while the playoffs are
    // still to come, 1 once the block is cleared.
    EXPECT_EQ(save_calls[0].a0, 0u);
    EXPECT_EQ(save_calls[1].a0, 1u);
}

// ---------------------------------------------------------------------------------------------
// The save screen.

constexpr uint32_t free_assets = 0x8002C6DC, write_save_slot = 0x8000ABD4, build_code = 0x80051FC8;
constexpr uint32_t create_sprite = 0x80082758, find_resource = 0x80084670, channel_event = 0x80025EE0;
constexpr uint32_t interface_sound = 0x80013C4C, end_frame = 0x80047B00;
constexpr uint32_t pad = 0x80303000, sprite = 0x80304000, resource = 0x80305000;

// Adds what the save screen draws with: faked assets and sprites, planted texts, and a pad whose
// channel numbers 21, 22 and 23 let a fake tell the buttons apart. Presses are not set up here; a
// test that needs them installs its own channel_event.
class SaveScreenTest : public SeriesStartTest {
protected:
    SaveScreenTest() : texts_(fakes_, rdram()) {
        for (uint32_t a : {free_assets, 0x8008AC74u, 0x8002C0A4u, 0x8002CCCCu, 0x8000F3CCu, 0x80082CE0u, 0x80085738u,
                           0x80047A30u, end_frame, interface_sound}) {
            fakes_.fake(a);
        }
        fakes_.fake_returning(write_save_slot, 1);
        fakes_.fake_returning(create_sprite, sprite);
        fakes_.fake_returning(find_resource, resource);
        plant_word(resource + 0x14, 0x80306000);
        plant_word(user_table + 0x14, pad);
        plant_halfword(pad + 0x08, 21);
        plant_halfword(pad + 0x0E, 22);
        plant_halfword(pad + 0x10, 23);
        // The code: 11 symbols k shown as glyph 'A' + k.
        fakes_.fake(build_code, [](uint8_t* r, zirera_context*) {
            // Leaves a length of 11 and the symbols 0 to 10 in memory. Through the glyph table
            // planted below they read A to K.
            write_u8(r, 0x800CC520, 11);
            for (uint32_t i = 0; i < 11; ++i) write_u8(r, 0x800CC528 + i, static_cast<uint8_t>(i));
        });
        for (uint32_t k = 0; k < 32; ++k) plant_game_data(0x800A5BC8 + k, {static_cast<uint8_t>('A' + k)});
        for (uint32_t a : {0x800B6160u, 0x800B6170u, 0x800B6180u, 0x800B618Cu}) plant_string(a, "T" + std::to_string(a & 0xFF));
    }
    TextRecorder texts_;
};

TEST_F(SaveScreenTest, NothingIsShownDuringAReplayOrWithoutASlotAtTheEnd) {
    struct Case {
        int8_t slot;
        uint32_t ended;
        uint16_t replay;
        bool shown;
    };
    fakes_.fake_returning(channel_event, 1);
    // Slot -1 means none. A replay hides the screen whatever the slot. Without a replay, the one
    // hidden case is an ended series with no slot; a running series without a slot is still shown.
    for (const Case c : {Case{-1, 1, 0, false}, Case{-1, 0, 1, false}, Case{2, 0, 1, false}, Case{2, 1, 1, false},
                         Case{2, 1, 0, true}, Case{-1, 0, 0, true}}) {
        fakes_.clear_calls();
        plant_byte(user_table + 0x08, static_cast<uint8_t>(c.slot));
        plant_halfword(series_replay.address, c.replay);
        run(func_800790E8, c.ended);
        EXPECT_EQ(fakes_.calls_to(free_assets).size(), c.shown ? 1u : 0u) << int{c.slot} << " " << c.ended << " " << c.replay;
    }
}

TEST_F(SaveScreenTest, WithASlotTheBlockIsWrittenInOneFrame) {
    plant_byte(user_table + 0x08, 3);
    plant_halfword(series_replay.address, 0);
    run(func_800790E8, 0);
    const auto writes = fakes_.calls_to(write_save_slot);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].a0, 3u);
    EXPECT_EQ(fakes_.calls_to(end_frame).size(), 1u);
    EXPECT_EQ(texts_.strings(), (std::vector<std::string>{"T112", "T128", "T140"}));
    EXPECT_EQ(read_u32(rdram(), sprite + 0x04), 0x80306000u) << "the right backdrop takes the named resource's image";
}

TEST_F(SaveScreenTest, WithoutASlotTheCodeIsShownUntilAPress) {
    plant_byte(user_table + 0x08, 0xFF);
    plant_halfword(series_replay.address, 0);
    int frames = 0;
    fakes_.fake(end_frame, [&](uint8_t*, zirera_context*) { ++frames; });
    // Presses the button at pad offset 8 once two frames are done. The frame of the press is still
    // finished, which is why 3 frames are counted in the end.
    fakes_.fake(channel_event, [&](uint8_t*, zirera_context* c) {
        c->r2 = frames == 2 && static_cast<uint32_t>(c->r4) == 21 ? 1 : 0;
        ASSERT_EQ(static_cast<uint32_t>(c->r5), 1u);
        ASSERT_LT(frames, 10) << "the screen never left";
    });
    run(func_800790E8, 0);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(fakes_.calls_to(write_save_slot).empty());
    const auto sounds = fakes_.calls_to(interface_sound);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].a0, 62u);
    std::vector<DrawnText> last(texts_.texts().end() - 7, texts_.texts().end());
    EXPECT_EQ(last[0].text, "T96");
    EXPECT_EQ(last[0].y, 60);
    EXPECT_EQ(last[1].text, "ABCDEFGH");
    EXPECT_EQ(last[1].y, 80);
    EXPECT_EQ(last[1].colour, 8u);
    EXPECT_EQ(last[2].text, "IJK");
    EXPECT_EQ(last[2].y, 96);
    for (int l = 3; l < 7; ++l) EXPECT_EQ(last[static_cast<std::size_t>(l)].text, "") << l;
}

// ---------------------------------------------------------------------------------------------
// The bracket screen.

class BracketScreenTest : public SaveScreenTest {
protected:
    BracketScreenTest() {
        for (uint32_t a : {update_help_bar, 0x80026B34u, 0x80073DCCu, 0x80073D8Cu, 0x80082A74u}) fakes_.fake(a);
        // Pairs a team with 25 minus its number, so team 0 meets 25 and team 10 meets 15, and a
        // test can work out the opponent's name.
        fakes_.fake(playoff_opponent, [](uint8_t*, zirera_context* c) { c->r2 = 25 - static_cast<uint32_t>(c->r4); });
        for (uint32_t t = 0; t < 26; ++t) {
            plant_string(0x80307000 + 8 * t, "N" + std::to_string(t));
            plant_word(0x800A3C24 + 4 * t, 0x80307000 + 8 * t);
        }
        for (uint32_t r = 0; r < 4; ++r) {
            plant_string(0x80307100 + 8 * r, "R" + std::to_string(r));
            plant_word(0x800A3448 + 4 * r, 0x80307100 + 8 * r);
        }
        plant_string(0x800B6020, "%d-%d");
        for (uint32_t i = 0; i < 16; ++i) plant_byte(playoff_bracket + i, static_cast<uint8_t>(i < 8 ? i : 2 + i));
        for (uint32_t k = 0; k < 78; ++k) plant_byte(team_standings.base + k, 0);
        plant_byte(team_standings.at(3), 2);
        plant_byte(team_standings.at(3) + 1, 1);
        plant_halfword(series_replay.address, 0);
        fakes_.fake(end_frame, [this](uint8_t*, zirera_context*) { ++frames_; });
        fakes_.fake(channel_event, [this](uint8_t*, zirera_context* c) { c->r2 = frames_ == 2 && c->r4 == 22 ? 1 : 0; });
    }
    int frames_ = 0;
};

TEST_F(BracketScreenTest, EachRoundShowsItsPairsAndMakesTheLinesOnce) {
    struct Case {
        uint8_t round;
        uint32_t pairs_per_group, groups;
        int32_t first_y;
        uint32_t title_colour;
    };
    for (const Case c : {Case{0, 4, 2, 56, 7}, Case{1, 2, 2, 68, 7}, Case{2, 1, 2, 74, 7}, Case{3, 1, 1, 80, 17}}) {
        fakes_.clear_calls();
        texts_.clear();
        frames_ = 0;
        plant_byte(block + 0x2A, c.round);
        set_teams(3, 9);
        run(func_800795A8);
        EXPECT_EQ(frames_, 3);
        const uint32_t pairs = c.pairs_per_group * c.groups;
        // The screen runs for three frames, so a count of four lines per pair, 32 in round 0,
        // shows that they aren't made again in each frame.
        EXPECT_EQ(fakes_.calls_to(0x80082A74).size(), 4 * pairs) << "lines of round " << int{c.round} << " made once";
        const auto& t = texts_.texts();
        ASSERT_EQ(t.size(), 3 * (1 + 3 * pairs));
        EXPECT_EQ(t[0].text, "R" + std::to_string(c.round));
        EXPECT_EQ(t[0].colour, c.title_colour);
        EXPECT_EQ(t[0].y, 48 + 3 * c.round);
        // The first pair: team 0 of group 0, its score, then its opponent below.
        EXPECT_EQ(t[1].text, "N0");
        EXPECT_EQ(t[1].y, c.first_y);
        EXPECT_EQ(t[1].x, c.round == 3 ? 97 : 30);
        EXPECT_EQ(t[3].text, "N25");
        EXPECT_EQ(t[3].y, c.first_y + 24);
        // After the title the texts repeat as team, score, opponent, so k % 3 == 2 is a score,
        // which the colour check passes over. Team 3 is the user's, and its 2-1 comes from the
        // planted standings.
        for (std::size_t k = 1; k < 1 + 3 * pairs; ++k) {
            const bool user = t[k].text == "N3";
            if (k % 3 != 2) { EXPECT_EQ(t[k].colour, user ? 7u : 8u) << t[k].text; }
            if (t[k].text == "N3") { EXPECT_EQ(t[k + 1].text, "2-1"); }
        }
        if (c.groups == 2) {
            // Steps over the title and the left group, to index 13 in round 0, where the second
            // half of the bracket begins with team 10.
            const auto right = t[1 + 3 * c.pairs_per_group];
            EXPECT_EQ(right.text, "N10");
            EXPECT_EQ(right.x + texts_.width_of("N10"), 290) << "right-aligned in the right column";
        }
    }
}

TEST_F(BracketScreenTest, NothingIsShownWhileReplaying) {
    plant_halfword(series_replay.address, 1);
    run(func_800795A8);
    EXPECT_EQ(frames_, 0);
    EXPECT_TRUE(fakes_.calls_to(free_assets).empty());
}

// ---------------------------------------------------------------------------------------------
// The season screens.

class SeasonScreensTest : public BracketScreenTest {
protected:
    SeasonScreensTest() {
        plant_halfword(pad + 0x00, 31);
        plant_halfword(pad + 0x02, 32);
        fakes_.fake(channel_event, [this](uint8_t*, zirera_context* c) {
            const std::size_t f = static_cast<std::size_t>(frames_);
            // Looks the key up by frame, so a press lasts for one whole frame and polls for other
            // channels get 0. Past the end of keys_ nothing is pressed.
            c->r2 = f < keys_.size() && static_cast<uint32_t>(c->r4) == keys_[f] ? 1 : 0;
            ASSERT_LT(f, 50u) << "the screen never left";
        });
        fakes_.fake(simulate_other_games);
        for (uint32_t p = 0; p < 26; ++p) plant_byte(division_order + p, static_cast<uint8_t>(p));
        for (uint32_t d = 0; d < 4; ++d) {
            plant_string(0x80307200 + 8 * d, "D" + std::to_string(d));
            plant_word(0x800A6680 + 4 * d, 0x80307200 + 8 * d);
        }
        for (uint32_t a : {0x800B60F8u, 0x800B60FCu, 0x800B6100u, 0x800B6104u, 0x800B6134u, 0x800B6138u, 0x800B6144u}) {
            plant_string(a, "%d");
        }
        plant_string(0x800B6120, "%s %d - %s %d");
        plant_string(0x800B6130, " ");
        plant_string(0x800B613C, "-");
        plant_string(0x800B6140, " ");
    }
    std::vector<uint32_t> keys_;  // the channel pressed in each frame, 0 none
};

TEST_F(SeasonScreensTest, TheDayResultsShowTheOtherGamesInTheirColoursAndMoveTheDayOn) {
    // Positions 10 to 21 of the stream: three pairs, the middle one the user's (slot 4).
    const std::vector<uint8_t> stream = {0xFE, 1, 2, 4, 5, 0xFF, 7, 8, 6, 9, 0xFE};
    // The day holds the pairs 1-2, 4-5, 7-8 and 6-9. The one with the user's slot 4 gets no line,
    // and neither does the 0xFF. The -2 at position 20 closes the day, so the next one starts at
    // 21.
    plant_game_data(schedule_stream + 10, stream);
    plant_halfword(day_start.address, 10);
    plant_halfword(sim_cursor.address, 21);
    plant_byte(series_user_slot.address, 4);
    // Scores of the three shown games in schedule order, 3-1, 0-2 and 2-2, with no gap for the
    // user's own game.
    const uint8_t scores[] = {3, 1, 0, 2, 2, 2};
    for (uint32_t k = 0; k < 6; ++k) plant_byte(day_scores.base + k, scores[k]);
    keys_ = {0, 23};
    EXPECT_EQ(run(func_8007B648), 0u) << "back";
    EXPECT_EQ(fakes_.calls_to(simulate_other_games).size(), 1u);
    EXPECT_EQ(read_u16(rdram(), day_start.address), 21);
    ASSERT_EQ(texts_.texts().size(), 2u * 3 * 5);
    struct Line {
        std::string first, second;
        uint32_t c1, c2;
        int32_t y;
    };
    const Line lines[3] = {{"N1", "N2", 7, 1, 64}, {"N7", "N8", 1, 7, 76}, {"N6", "N9", 8, 8, 88}};
    for (uint32_t k = 0; k < 3; ++k) {
        const auto& t = texts_.texts();
        // A line is five texts: name, score, dash, name, score. Three lines make 15, so the second
        // frame starts at index 15.
        const std::size_t at = 15 + 5 * k;  // the second frame
        EXPECT_EQ(t[at].text, lines[k].first);
        EXPECT_EQ(t[at].colour, lines[k].c1);
        EXPECT_EQ(t[at + 1].colour, lines[k].c1);
        EXPECT_EQ(t[at + 2].text, "-");
        EXPECT_EQ(t[at + 2].colour, 8u);
        EXPECT_EQ(t[at + 3].text, lines[k].second);
        EXPECT_EQ(t[at + 3].colour, lines[k].c2);
        EXPECT_EQ(t[at + 4].colour, lines[k].c2);
        EXPECT_EQ(t[at].y, lines[k].y);
        EXPECT_LT(t[at].x, t[at + 1].x);
        EXPECT_LT(t[at + 3].x, t[at + 4].x);
    }
}

TEST_F(SeasonScreensTest, WhileReplayingTheDayIsSimulatedAndNothingShown) {
    plant_halfword(series_replay.address, 1);
    EXPECT_EQ(run(func_8007B648), 1u);
    EXPECT_EQ(fakes_.calls_to(simulate_other_games).size(), 1u);
    EXPECT_TRUE(fakes_.calls_to(free_assets).empty());
    EXPECT_EQ(run(func_8007AC40), 1u);
    EXPECT_TRUE(fakes_.calls_to(free_assets).empty());
}

TEST_F(SeasonScreensTest, TheStandingsCycleThroughTheDivisionsAndReRank) {
    // The ranking is the league engine's; here each division in id order.
    fakes_.fake(rank_teams, [](uint8_t* r, zirera_context* c) {
        const uint32_t d = static_cast<uint32_t>(c->r4), list = static_cast<uint32_t>(c->r6);
        uint32_t first = 0;
        for (uint32_t k = 0; k < d; ++k) first += static_cast<uint32_t>(division_sizes[k]);
        for (uint32_t i = 0; i < static_cast<uint32_t>(division_sizes[d]); ++i) write_u32(r, list + 4 * i, first + i);
    });
    set_teams(8, 2);  // division 1
    plant_byte(team_standings.at(8), 5);
    plant_byte(team_standings.at(8) + 2, 1);
    // Right, right, right, right (back to 1), left, then confirm.
    keys_ = {32, 32, 32, 32, 0, 31, 22};
    EXPECT_EQ(run(func_8007AC40), 1u);
    std::vector<uint32_t> ranked;
    for (const auto& c : fakes_.calls()) {
        if (c.address == rank_teams) ranked.push_back(c.a0);
    }
    // One ranking when the screen opens on the user's division and one after each turn, wrapping
    // from 3 to 0. The frame without a press adds none.
    EXPECT_EQ(ranked, (std::vector<uint32_t>{1, 2, 3, 0, 1, 0}));
    // The last frame shows division 0: its name and its seven rows.
    std::vector<DrawnText> last;
    // D0 opens a frame that shows division 0, so clearing there leaves just the last of them: the
    // name, five more texts and seven rows of five.
    for (const auto& t : texts_.texts()) {
        if (t.text == "D0") last.clear();
        last.push_back(t);
    }
    EXPECT_EQ(last.size(), 1u + 5u + 7u * 5u);
    bool user_seen = false;
    set_teams(8, 2);
    keys_ = {23};
    frames_ = 0;
    texts_.clear();
    EXPECT_EQ(run(func_8007AC40), 0u) << "back";
    for (std::size_t k = 0; k < texts_.texts().size(); ++k) {
        const auto& t = texts_.texts()[k];
        if (t.text != "N8") continue;
        user_seen = true;
        EXPECT_EQ(t.colour, 7u);
        // A row is the name, won, lost, tied and points, so the points come four texts after the
        // name: 2 * 5 + 1 = 11.
        EXPECT_EQ(texts_.texts()[k + 4].text, "11") << "points: two a win, one a tie";
    }
    EXPECT_TRUE(user_seen);
}

// The calendar cells of a page: the user (slot 0) plays every day of the round-robin schedule.
TEST_F(SeasonScreensTest, CalendarCellsFollowTheWeeksAndEndAtTheSeasonsMarker) {
    constexpr uint32_t show = 0x80082538, hide = 0x80082558, set_image = 0x80082A18;
    for (uint32_t a : {show, hide, set_image}) fakes_.fake(a);
    constexpr uint32_t logos = 0x80308000, cells = 0x80308100, sprites = 0x80309000;
    for (uint32_t k = 0; k < 9; ++k) {
        plant_word(cells + 4 * k, sprites + 0x40 * k);
        plant_word(logos + 4 * k, sprites + 0x1000 + 0x40 * k);
    }
    plant_byte(series_user_slot.address, 0);
    struct Case {
        int16_t kind;
        uint32_t page, games;
    };
    // A page starts 6 days after the one before and shows up to 9 days. A season of 25 days has
    // day 24 alone on page 4. One of 82 has days 78 to 81 on page 13, and page 20 would start at
    // day 120, past the end.
    for (const Case c : {Case{1, 0, 9}, Case{1, 4, 1}, Case{2, 4, 9}, Case{2, 13, 4}, Case{2, 20, 0}}) {
        fakes_.clear_calls();
        plant_halfword(match_state, static_cast<uint16_t>(c.kind));
        set_arg(ctx(), 0, 0);
        set_arg(ctx(), 1, c.page);
        set_arg(ctx(), 2, logos);
        set_arg(ctx(), 3, cells);
        func_80079DD4(rdram(), ctx());
        EXPECT_EQ(fakes_.calls_to(show).size(), 2 * c.games) << c.kind << " page " << c.page;
        EXPECT_EQ(fakes_.calls_to(hide).size(), 2 * (9 - c.games)) << c.kind << " page " << c.page;
        for (uint32_t j = 0; j < c.games; ++j) {
            const uint32_t day = 6 * c.page + j;
            // Six columns, 43 apart in both directions: day 7 on page 0 is column 1 of row 1, at x
            // 99 and y 129.
            EXPECT_EQ(read_s16(rdram(), sprites + 0x40 * j + 0x0E), 56 + 43 * static_cast<int32_t>(day % 6));
            EXPECT_EQ(read_s16(rdram(), sprites + 0x40 * j + 0x10), 86 + 43 * static_cast<int32_t>(day / 6 - c.page));
        }
    }
    // Pass 1 writes the results of played games and the opponents of the others.
    plant_halfword(match_state, 1);
    for (uint32_t k = 0; k < 24; ++k) plant_byte(block + k, 0xFF);
    plant_byte(block, 0x1B);  // won, lost, tied, then not played
    for (const auto& [a, t] : {std::pair{0x800B603Cu, "W"}, std::pair{0x800B6040u, "L"}, std::pair{0x800B6048u, "T"},
                               std::pair{0x800B6054u, "@"}, std::pair{0x800B604Cu, "H"}}) {
        plant_string(a, t);
    }
    texts_.clear();
    set_arg(ctx(), 0, 1);
    set_arg(ctx(), 1, 0);
    set_arg(ctx(), 2, logos);
    set_arg(ctx(), 3, cells);
    func_80079DD4(rdram(), ctx());
    const auto strings = texts_.strings();
    ASSERT_GE(strings.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(strings.begin(), strings.begin() + 3), (std::vector<std::string>{"W", "L", "T"}));
    EXPECT_EQ(strings[3].substr(0, 1), "N");
    EXPECT_TRUE(strings[4] == "@" || strings[4] == "H");
}

TEST_F(SeasonScreensTest, TheCalendarStartsAWeekBeforeTheNextGameAndTurnsItsPages) {
    std::vector<uint32_t> pages;
    fakes_.fake(fill_calendar_cells, [&](uint8_t*, zirera_context* c) {
        // The first argument is the pass, and noting the page for pass 0 alone keeps the other
        // pass from entering it a second time.
        if (c->r4 == 0) pages.push_back(static_cast<uint32_t>(c->r5));
    });
    for (uint32_t a : {0x80082538u, 0x80082558u, 0x80082A18u}) fakes_.fake(a);
    plant_halfword(match_state, 1);
    // Past the first 20 days: whole weeks 3, so the first page is 2.
    uint32_t at = 0, days = 0;
    // Stops just behind the 20th end-of-day mark, and the cursor is then set 3 bytes further,
    // inside the next day. 20 / 6 gives 3 whole weeks, and the screen opens one week earlier, on
    // page 2.
    while (days < 20) {
        if (read_s8(rdram(), schedule_stream + at++) == -2) ++days;
    }
    plant_halfword(schedule_cursor.address, static_cast<uint16_t>(at + 3));
    // Forward six times (the short season stops at page 7), back once, then back out.
    plant_halfword(pad + 0x06, 41);
    plant_halfword(pad + 0x04, 42);
    keys_ = {41, 41, 41, 41, 41, 41, 42, 23};
    EXPECT_EQ(run(func_8007A48C), 0u);
    // Five presses forward lead from 2 to 7 and the sixth leaves the page there, so 7 appears
    // twice before the turn back to 6.
    EXPECT_EQ(pages, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 7, 6}));
    plant_halfword(series_replay.address, 1);
    EXPECT_EQ(run(func_8007A48C), 1u);
}

} // namespace
} // namespace brelk::test::series_start_test
