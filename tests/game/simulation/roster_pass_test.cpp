// The roster pass: penalty entries served, ended and unlinked at the head, middle and tail, a
// team of three serving none, set-aside players back, the line means and change tests, the line
// and goalie changes, the order lists and positions, the users' slots and the taker swaps, with
// user and slot numbers from records that name nothing; and the period start's slot lines.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// Drives the roster routines over two planted teams of five computer skaters and a goalie, and
// reads the results from guest memory, the result registers and the call log. func_800339F8 is the
// whole pass and is reached through run_pass(); the tests of the line mean, the change checks, the
// changes and the period start call their routines directly. A pass rewrites controls, counts and
// role lists, so a test that loops over cases replants what it depends on before each run. Some
// fakes write to the players as well, so the rest of the pass finds them seated or with their
// users moved.
zirera_func_t func_8003327C;
// Takes the team in a0 and a number of lines ahead in a1, and returns as a float the mean shift
// value of the lines the slots would then have.
zirera_func_t func_8003337C;
zirera_func_t func_80033620;
zirera_func_t func_800337A8;
zirera_func_t func_800339F8;
// Takes no arguments; copies each skater's line into its team's slot lines, and a human's slot
// into that user's record unless user_slot_lock is set.
zirera_func_t func_80034F9C;
}

namespace brelk::test::roster_pass_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace mf = ::brelk::game::match_flow;
namespace ms = ::brelk::game::mode_screens;
namespace options = ::brelk::game::front_end;

// The per-team request and setting bytes of the game options, one byte per team index.
constexpr uint32_t line_change_requests = 0x800EA06A;
constexpr uint32_t goalie_change_requests = 0x800EA06C;
constexpr uint32_t change_settings = 0x800EA062;
constexpr uint32_t entries = SimulationTest::scratch;  // penalty entries, 0x20 apart

class RosterTest : public SimulationTest {
protected:
    RosterTest() {
        // These lists are indexed by a skater's rank among those in play, not by slot: with slot 2
        // out, slots 0, 1, 3 and 4 take 4, 1, 0 and 2 from the four-skater list below.
        plant_game_data(0x800AD518, {4, 2, 0, 1, 3});
        plant_game_data(0x800AD520, {4, 1, 0, 2});
        plant_game_data(0x800AD524, {4, 0, 1});
        plant_game_value(0x800AD564, 0.2f);  // goalie threshold
        plant_game_value(0x800AD568, 0.1f);  // line threshold
        set(rdram(), options::game_options, options::game_option::skaters_per_side, int16_t{5});
        set(rdram(), options::game_options, options::game_option::option_row11, int16_t{1});
        for (uint32_t a : {mf::return_to_play, mf::count_penalty_marks, mf::hand_role_to_teammate, gfx::build_goalie_model}) {
            fakes_.fake(a);
        }
        // Applies the seat, with the position in a1 and the line in a2, so the player is where the
        // pass put it when later steps and the checks read it.
        fakes_.fake(mf::seat_player, [](uint8_t* r, zirera_context* c) {
            set(r, arg_u32(c, 0), player::position, static_cast<int8_t>(arg_u32(c, 1)));
            set(r, arg_u32(c, 0), player::line, static_cast<int8_t>(arg_u32(c, 2)));
        });
        // The user's control moves over; a swap exchanges the two players' users.
        fakes_.fake(move_user_control, [](uint8_t* r, zirera_context* c) {
            const uint32_t from = arg_u32(c, 0), to = arg_u32(c, 1);
            set(r, to, player::control, control_human);
            set(r, to, player::user, get(r, from, player::user));
            set(r, from, player::control, control_computer);
            set(r, from, player::user, int8_t{-1});
        });
        fakes_.fake(swap_identities, [](uint8_t* r, zirera_context* c) {
            const uint32_t a = arg_u32(c, 0), b = arg_u32(c, 1);
            // Holds the first player's user while it is overwritten; without this both players
            // would end with the second one's user.
            const int8_t u = get(r, a, player::user);
            set(r, a, player::user, get(r, b, player::user));
            set(r, b, player::user, u);
        });
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t s = 0; s < 5; ++s) {
                const uint32_t p = plant_player(t, s, control_computer);
                set(rdram(), p, player::position, static_cast<int8_t>(s));
                set(rdram(), p, player::line, int8_t{0});
            }
            plant_player(t, 5, control_goalie);
            set_count(t, 5);
            set(rdram(), team_table.at(t), team::owner, int8_t{-1});
            set(rdram(), team_table.at(t), team::byte_3454, int8_t{-1});
        }
    }
    void set_count(uint32_t t, int8_t n) { set(rdram(), team_table.at(t), team::players_in_play, n); }
    int8_t count(uint32_t t) const { return get(rdram(), team_table.at(t), team::players_in_play); }
    void set_control(uint32_t t, uint32_t s, uint8_t c) { set(rdram(), player(t, s), player::control, c); }
    uint8_t control(uint32_t t, uint32_t s) const { return get(rdram(), player(t, s), player::control); }
    void set_slot_line(uint32_t t, uint32_t s, int8_t l) { write_u8(rdram(), team_table.at(t) + team::slot_lines + s, static_cast<uint8_t>(l)); }
    int8_t slot_line(uint32_t t, uint32_t s) const { return read_s8(rdram(), team_table.at(t) + team::slot_lines + s); }
    void set_shift(uint32_t t, uint32_t line, uint32_t pos, float v) { write_f32(rdram(), gfx::line_fatigue + 60 * t + 20 * line + 4 * pos, v); }
    void set_goalie_shift(uint32_t t, uint32_t g, float v) { write_f32(rdram(), gfx::goalie_fatigue + 8 * t + 4 * g, v); }
    uint32_t position_player(uint32_t t, uint32_t pos) const {
        return read_u32(rdram(), team_table.at(t) + team::role_list + team::role_entry_size * pos);
    }

    // A penalty list of entries i (in order), each for a player with time left, position and line.
    struct Entry {
        uint32_t player;
        float time;
        uint8_t position, line, flags;
    };
    // Links the entries in vector order and sets head and tail together; an empty vector zeroes
    // both, which removes an earlier case's list. It does not change the players' controls, so a
    // test boxes them itself.
    void plant_list(const std::vector<Entry>& list) {
        for (uint32_t i = 0; i < list.size(); ++i) {
            const uint32_t e = entries + 0x20 * i;
            write_u32(rdram(), e, i + 1 < list.size() ? e + 0x20 : 0u);
            write_u32(rdram(), e + 4, list[i].player);
            write_f32(rdram(), e + 8, list[i].time);
            write_u8(rdram(), e + 0xC, list[i].position);
            write_u8(rdram(), e + 0xD, static_cast<uint8_t>(list[i].line << 3 | list[i].flags));
        }
        set(rdram(), mf::hud_indicator_list, list.empty() ? 0u : entries);
        set(rdram(), mf::penalty_list_tail, list.empty() ? 0u : entries + 0x20 * static_cast<uint32_t>(list.size() - 1));
    }
    // The entries still linked, by index.
    std::vector<uint32_t> linked() const {
        std::vector<uint32_t> out;
        // Stops after eight entries, so a list linked into a ring fails the comparison instead of
        // hanging the test.
        for (uint32_t e = get(rdram(), mf::hud_indicator_list); e != 0 && out.size() < 8; e = read_u32(rdram(), e)) {
            out.push_back((e - entries) / 0x20);
        }
        return out;
    }
    void run_pass() {
        // Keeps the pass from altering the slot lines a test planted; the tests that call the
        // change routines directly do not go through here.
        fakes_.fake(change_lines);
        fakes_.clear_calls();
        func_800339F8(rdram(), ctx());
    }
};

// ---------------------------------------------------------------------------------------------
// The penalty list.

TEST_F(RosterTest, EndedEntriesLeaveTheListAtHeadMiddleAndTail) {
    struct Case {
        std::vector<bool> ended;
        std::vector<uint32_t> left;
        uint32_t tail;  // entry index, 9 none
    };
    const Case cases[] = {
        {{true, false, false}, {1, 2}, 2},      {{false, true, false}, {0, 2}, 2},
        {{false, false, true}, {0, 1}, 1},      {{true, true, true}, {}, 9},
        {{true, false, true}, {1}, 1},          {{false, false, false}, {0, 1, 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ended[0] << c.ended[1] << c.ended[2]);
        // Set again for each case, because a pass recounts the team and would leave 5 here.
        set_count(0, 3);  // too few to serve: the entries with time left stay untouched
        std::vector<Entry> list;
        for (uint32_t i = 0; i < 3; ++i) list.push_back({player(0, i), c.ended[i] ? 0.0f : 5.0f, static_cast<uint8_t>(i), 0, 0});
        plant_list(list);
        run_pass();
        EXPECT_EQ(linked(), c.left);
        // Dropping the last entry moves the tail back to the nearest entry kept: with 0 and 2
        // ended it becomes entry 1, and with all three ended it is zero.
        EXPECT_EQ(get(rdram(), mf::penalty_list_tail), c.tail == 9 ? 0u : entries + 0x20 * c.tail);
        for (uint32_t i = 0; i < 3; ++i) {
            if (c.ended[i]) {
                // Unlinking overwrites the entry's own link with all ones, which differs from the
                // 0 of a last entry still in the list.
                EXPECT_EQ(read_u32(rdram(), entries + 0x20 * i), 0xFFFFFFFFu);
            }
            EXPECT_EQ(control(0, i), control_computer);
        }
        // Each ended player was already in play at its entry's position and line, so there is
        // nothing to reseat.
        EXPECT_TRUE(fakes_.calls_to(mf::seat_player).empty());
        EXPECT_EQ(fakes_.calls_to(mf::count_penalty_marks).size(), 2u);
    }
}

TEST_F(RosterTest, PenaltiesServedWhileTheTeamHasFourSkaters) {
    // Four is the smallest count that lets a penalty start: serving the first one brings the team
    // to three, and the next entry has to wait.
    set_count(0, 4);
    set_control(0, 1, control_human);
    set(rdram(), player(0, 1), player::user, int8_t{0});
    set_control(0, 4, control_none);
    plant_list({{player(0, 1), 5.0f, 1, 2, 0},   // served: the user goes to a teammate first
                {player(0, 2), 5.0f, 2, 0, 0},   // three left now: waits
                {player(1, 0), 5.0f, 0, 0, 1}}); // flag bits: waits
    run_pass();
    // Serving does not unlink an entry; it stays in the list until its time has ended.
    EXPECT_EQ(linked(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(control(0, 1), control_boxed);
    EXPECT_EQ(control(0, 2), control_computer);
    EXPECT_EQ(control(1, 0), control_computer);
    const auto seated = fakes_.calls_to(mf::seat_player);
    ASSERT_EQ(seated.size(), 1u);
    EXPECT_EQ(seated[0].a0, player(0, 1));
    EXPECT_EQ(seated[0].a1, 1u);
    EXPECT_EQ(seated[0].a2, 2u);
    const auto order = fakes_.call_order();
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 2), (std::vector<uint32_t>{mf::seat_player, mf::hand_role_to_teammate}));
    EXPECT_EQ(count(0), 3);  // recounted: slots 0, 2 and 3
}

TEST_F(RosterTest, EndedPenaltiesReturnPlayersOrReseatMisplacedOnes) {
    // One list covers four situations: slot 0 is boxed and comes back, slot 1 is in place and gets
    // no seat call, and slots 2 and 3 are in play but out of place. Slot 1's time of -1.0 shows
    // that a value below zero ends a penalty too.
    set_control(0, 0, control_boxed);
    set_count(0, 4);
    set(rdram(), player(0, 2), player::position, int8_t{3});  // slot 2 playing position 3
    set(rdram(), player(0, 3), player::line, int8_t{1});      // slot 3 on line 1, its slot on 0
    plant_list({{player(0, 0), 0.0f, 0, 1, 0}, {player(0, 1), -1.0f, 1, 0, 0}, {player(0, 2), 0.0f, 2, 0, 0},
                {player(0, 3), 0.0f, 3, 0, 0}});
    run_pass();
    EXPECT_EQ(linked(), std::vector<uint32_t>{});
    EXPECT_EQ(control(0, 0), control_computer);
    std::vector<uint32_t> seated;
    for (const auto& c : fakes_.calls_to(mf::seat_player)) seated.push_back(c.a0);
    EXPECT_EQ(seated, (std::vector<uint32_t>{player(0, 0), player(0, 2), player(0, 3)}));
}

TEST_F(RosterTest, PenaltyMarksClearedFirst) {
    set(rdram(), player(1, 3), tactics_player::flags, uint8_t{0x21});
    run_pass();
    const auto returned = fakes_.calls_to(mf::return_to_play);
    // The mark is planted on a player for whom this test makes no penalty entry, so it has to be
    // found from the player's own flags.
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].a0, player(1, 3));
    EXPECT_EQ(returned[0].a1, 0u);
}

TEST_F(RosterTest, SetAsidePlayersReturnUnlessAnEntryHoldsThemAtTheirPositionAndLine) {
    struct Case {
        const char* name;
        bool entry;
        uint8_t position, line;
        int16_t examined;
        bool returns;
    };
    const Case cases[] = {
        {"no entry", false, 0, 0, 5, true},
        {"held", true, 2, 1, 5, false},
        {"entry at another position", true, 3, 1, 5, true},
        {"entry on another line", true, 2, 0, 5, true},
        {"slot not examined", false, 0, 0, 2, false},
        {"no slots examined", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_control(1, 2, control_boxed);
        set(rdram(), player(1, 2), player::position, int8_t{2});
        set(rdram(), player(1, 2), player::line, int8_t{1});
        set_slot_line(1, 2, 1);
        set(rdram(), options::game_options, options::game_option::skaters_per_side, c.examined);
        // Flag 1 keeps the entry waiting, so no penalty starts in this pass; the other branch
        // empties the list, which may still hold the previous case's entry.
        if (c.entry) plant_list({{player(1, 2), 3.0f, c.position, c.line, 1}});
        else plant_list({});
        run_pass();
        EXPECT_EQ(control(1, 2), c.returns ? control_computer : control_boxed);
    }
}

// ---------------------------------------------------------------------------------------------
// Line and goalie changes.

TEST_F(RosterTest, LineMeanAheadCountsNonzeroValues) {
    for (uint32_t s = 0; s < 5; ++s) set_slot_line(0, s, static_cast<int8_t>(s % 3));
    // With k = 1 slots 0-4 look at lines 1, 2, 0, 1, 2.
    set_shift(0, 1, 0, 0.5f);
    set_shift(0, 2, 1, 0.0f);
    set_shift(0, 0, 2, 0.25f);
    // NaN compares unequal to zero, so it is counted and makes the whole mean NaN.
    set_shift(0, 1, 3, std::numeric_limits<float>::quiet_NaN());
    set_shift(0, 2, 4, 0.75f);
    set_arg(ctx(), 0, 0);
    set_arg(ctx(), 1, 1);
    func_8003337C(rdram(), ctx());
    EXPECT_TRUE(std::isnan(float_result(ctx())));
    set_shift(0, 1, 3, 0.0f);
    // Runs on the arguments still in the context from the first call, so the routine has to leave
    // a0 and a1 as they were.
    func_8003337C(rdram(), ctx());
    // The sum 1.5 is divided by the three counted values and gives 0.5; dividing by all five slots
    // would give 0.3.
    EXPECT_EQ(float_result(ctx()), (0.5f + 0.25f + 0.75f) / 3.0f);
    set_arg(ctx(), 1, 0);  // lines 0, 1, 2, 0, 1: all 0.0
    func_8003337C(rdram(), ctx());
    // Nothing is counted here, and the result is 0.0 instead of the NaN that 0 / 0 would give.
    EXPECT_EQ(float_result(ctx()), 0.0f);
}

// Beyond the settings, the mean must be above 0.25 and past the next line's mean by more than the
// planted 0.1. So 0.5 against 0.3 is due, 0.5 against 0.45 is not, and 0.25 against 0.0 clears the
// margin but not the floor.
TEST_F(RosterTest, LineChangeDueByTheMeanOfThePlayersInPlay) {
    struct Case {
        const char* name;
        int16_t automatic;
        // A human team needs both the game option and its own setting byte; a computer team needs
        // the option alone.
        uint8_t human_team, setting;
        float value;  // of every skater in play on line 0
        float ahead;  // of line 1
        uint32_t due;
    };
    const Case cases[] = {
        {"tired past the next line", 1, 0, 0, 0.5f, 0.3f, 1},
        {"within the threshold", 1, 0, 0, 0.5f, 0.45f, 0},
        {"a quarter is not tired", 1, 0, 0, 0.25f, 0.0f, 0},
        {"all zero", 1, 0, 0, 0.0f, 0.0f, 0},
        {"automatic changes off", 0, 0, 0, 0.5f, 0.0f, 0},
        {"a human team without the setting", 1, 1, 0, 0.5f, 0.0f, 0},
        {"a human team with the setting", 1, 1, 1, 0.5f, 0.0f, 1},
    };
    set_control(0, 4, control_boxed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), options::game_options, options::game_option::option_row11, c.automatic);
        set(rdram(), team_table.at(0), team::human_team, c.human_team);
        write_u8(rdram(), change_settings, c.setting);
        for (uint32_t pos = 0; pos < 4; ++pos) {
            set_shift(0, 0, pos, c.value);
            set_shift(0, 1, pos, c.ahead);
        }
        // Counted in, it would lift the mean of the second case from 0.5 to (4 * 0.5 + 9) / 5 =
        // 2.2 and make that change due.
        set_shift(0, 0, 4, 9.0f);  // the set-aside skater's value counts for nothing
        set_shift(0, 1, 4, c.ahead);
        set_arg(ctx(), 0, 0);
        func_80033620(rdram(), ctx());
        EXPECT_EQ(Regs{ctx()}.v0().u(), c.due);
    }
}

// The goalie in net must be above 0.25 and past the other by more than 0.2. So 0.5 against 0.2 is
// due and 0.5 against 0.3 is not; 0.25 against 0.0 and 0.2 against -1.0 clear the margin but not
// the floor.
TEST_F(RosterTest, GoalieChangeDueWhenTheGoalieInNetIsTired) {
    struct Case {
        int8_t choice;
        float in_net, other;
        uint32_t due;
    };
    const Case cases[] = {{0, 0.5f, 0.2f, 1}, {0, 0.5f, 0.3f, 0}, {1, 0.3f, 0.0f, 1}, {1, 0.25f, 0.0f, 0}, {0, 0.2f, -1.0f, 0}};
    for (const Case& c : cases) {
        set(rdram(), team_table.at(1), team::goalie_in_net, c.choice);
        set_goalie_shift(1, static_cast<uint32_t>(c.choice), c.in_net);
        set_goalie_shift(1, static_cast<uint32_t>(c.choice ^ 1), c.other);
        set_arg(ctx(), 0, 1);
        func_8003327C(rdram(), ctx());
        EXPECT_EQ(Regs{ctx()}.v0().u(), c.due) << int{c.choice} << " " << c.in_net << " " << c.other;
    }
}

TEST_F(RosterTest, RequestedChangesHappenWithoutAutomaticChanges) {
    set(rdram(), options::game_options, options::game_option::option_row11, int16_t{0});
    // Each line advances by one and wraps from 2 to 0, which gives the advanced array below.
    const int8_t lines[5] = {0, 1, 2, 0, 2};
    for (uint32_t s = 0; s < 5; ++s) set_slot_line(0, s, lines[s]);
    // The slot's line still moves on from 0 to 1, but the boxed player is not seated and is
    // missing from the seated list.
    set_control(0, 3, control_boxed);
    write_u8(rdram(), line_change_requests, 1);
    write_u8(rdram(), goalie_change_requests + 1, 1);
    // Returns 0 for position 1, and slot 1 then advances its line without a seat_player call.
    fakes_.fake(mf::player_in_seat, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 1) == 1 ? 0u : 1u); });
    fakes_.fake_returning(gfx::build_goalie_model, 0x80250000);
    // League team 6 with goalies 11 and 13.
    set(rdram(), team_table.at(1), team::team_id, int8_t{6});
    set(rdram(), team_table.at(1), team::goalie_in_net, int8_t{0});
    plant_word(ms::league_teams.address, scratch + 0x1000);
    plant_halfword(ms::league_team_at(rdram(), 6) + ms::league_team::first_goalie.offset, 11);
    plant_halfword(ms::league_team_at(rdram(), 6) + ms::league_team::second_goalie.offset, 13);
    plant_word(ms::player_profiles.address, scratch + 0x2000);
    func_800337A8(rdram(), ctx());

    const int8_t advanced[5] = {1, 2, 0, 1, 0};
    for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(slot_line(0, s), advanced[s]) << s;
    for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(slot_line(1, s), 0) << s;
    std::vector<uint32_t> seated;
    for (const auto& c : fakes_.calls_to(mf::seat_player)) {
        seated.push_back(c.a0);
        EXPECT_EQ(c.a2, static_cast<uint32_t>(advanced[c.a1]));
    }
    EXPECT_EQ(seated, (std::vector<uint32_t>{player(0, 0), player(0, 2), player(0, 4)}));
    EXPECT_EQ(get(rdram(), team_table.at(1), team::goalie_in_net), 1);
    // The change goes from goalie 0 to goalie 1, so the second goalie's number, 13, picks the
    // profile.
    EXPECT_EQ(get(rdram(), player(1, 5), player::profile), ms::player_profile_at(rdram(), 13));
    EXPECT_EQ(get(rdram(), player(1, 5), player::model_node), 0x80250000u);
    ASSERT_EQ(fakes_.calls_to(gfx::build_goalie_model).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(gfx::build_goalie_model)[0].a1, 1u);
    EXPECT_EQ(read_u8(rdram(), goalie_change_requests + 1), 0);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::goalie_in_net), 0);
}

// ---------------------------------------------------------------------------------------------
// Positions, users and the taker.

TEST_F(RosterTest, PositionsFollowTheOrderListOfTheSkaterCount) {
    struct Case {
        const char* name;
        std::vector<uint32_t> out;  // slots not in play
        int16_t variant, examined;
        std::vector<int32_t> position_of_slot;  // -1 not placed
    };
    // The list is chosen by the number in play and handed out in slot order. When the last
    // examined slot is set aside, the last two positions trade: of three skaters, slots 0, 1 and 2
    // get 4, 1, 0 in place of 4, 0, 1. With 7 examined the last one is not slot 4 and the plain
    // order stands; with two skaters it stands as well.
    const Case cases[] = {
        {"five", {}, 0, 5, {4, 2, 0, 1, 3}},
        {"four", {2}, 0, 5, {4, 1, -1, 0, 2}},
        {"three", {1, 3}, 0, 3, {4, -1, 0, -1, 1}},
        {"three of the variant", {1, 3}, 1, 3, {4, -1, 2, -1, 0}},
        {"three, last examined slot set aside", {3, 4}, 0, 5, {4, 1, 0, -1, -1}},
        {"three, examined slots past the team", {3, 4}, 0, 7, {4, 0, 1, -1, -1}},
        {"two", {2, 3, 4}, 0, 5, {4, 0, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t s = 0; s < 5; ++s) {
            set_control(0, s, control_computer);
            set(rdram(), player(0, s), player::half_8a0, int16_t{-7});
        }
        // Slots out of play are set aside, held there by penalties with flags.
        std::vector<Entry> held;
        for (uint32_t s : c.out) {
            set_control(0, s, control_boxed);
            // An entry at the player's own position and line is needed, or the pass would put the
            // boxed player back in play.
            held.push_back({player(0, s), 9.0f, static_cast<uint8_t>(s), 0, 1});
        }
        plant_list(held);
        set(rdram(), options::game_options, options::game_option::play_style_option, c.variant);
        set(rdram(), options::game_options, options::game_option::skaters_per_side, c.examined);
        // Dirties the second word of each 16-byte entry, which the pass must clear even for
        // positions left empty.
        for (uint32_t pos = 0; pos < 5; ++pos) write_u32(rdram(), team_table.at(0) + team::role_list + 16 * pos + 4, 0xABCDu);
        run_pass();
        const int8_t expected_count = static_cast<int8_t>(5 - c.out.size());
        EXPECT_EQ(count(0), expected_count);
        for (uint32_t pos = 0; pos < 5; ++pos) {
            EXPECT_EQ(read_u32(rdram(), team_table.at(0) + team::role_list + 16 * pos + 4), 0u);
        }
        for (uint32_t s = 0; s < 5; ++s) {
            const int32_t pos = c.position_of_slot[s];
            EXPECT_EQ(get(rdram(), player(0, s), player::half_8a0), pos < 0 ? -7 : pos) << s;
            if (pos >= 0) {
                EXPECT_EQ(position_player(0, static_cast<uint32_t>(pos)), player(0, s)) << s;
            }
        }
        uint32_t empty = 0;
        for (uint32_t pos = 0; pos < 5; ++pos) empty += position_player(0, pos) == 0 ? 1 : 0;
        EXPECT_EQ(empty, 5u - static_cast<uint32_t>(expected_count));
    }
}

TEST_F(RosterTest, UsersMoveToTheirChosenSlots) {
    struct Case {
        const char* name;
        int8_t user_slot;             // the slot user 0 (on slot 1) chose
        uint8_t chosen_control;       // the control of that slot's player
        // Decides whether user 1 can make room: a computer skater's slot frees the wanted one, the
        // asking player's slot 1 gives a swap, and the other choices listed leave both users where
        // they are.
        int8_t second_user_slot;      // the slot user 1 (on that player) chose
        uint8_t second_chosen_control;
        std::vector<uint32_t> moves;  // pairs: from, to
        bool swapped;
    };
    const uint32_t a = player(0, 1), b = player(0, 3), c2 = player(0, 0);
    // In the third case user 1 moves from b to c2 before user 0 moves from a to b; the other order
    // would put user 0 on b while user 1 is still there.
    const Case cases[] = {
        {"a computer skater", 3, control_computer, 0, control_computer, {a, b}, false},
        {"the slot it has", 1, control_computer, 0, control_computer, {}, false},
        {"a human whose user goes to a computer", 3, control_human, 0, control_computer, {b, c2, a, b}, false},
        {"two humans trading", 3, control_human, 1, control_human, {}, true},
        {"a human going elsewhere", 3, control_human, 4, control_human, {}, false},
        {"an empty slot", 3, control_none, 0, control_computer, {}, false},
        {"no such slot", 9, control_computer, 0, control_computer, {}, false},
        {"a negative slot", -1, control_computer, 0, control_computer, {}, false},
        {"the other user names no slot", 3, control_human, 6, control_computer, {}, false},
    };
    set(rdram(), team_table.at(0), team::human_team, uint8_t{1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t s = 0; s < 5; ++s) {
            set_control(0, s, control_computer);
            set(rdram(), player(0, s), player::user, int8_t{-1});
        }
        set_control(0, 1, control_human);
        set(rdram(), a, player::user, int8_t{0});
        set(rdram(), user_table.at(0), user_record::slot, c.user_slot);
        set(rdram(), user_table.at(0), user_record::first_selection, int8_t{-1});
        // Slot 1 is left out, since writing user 1 there would erase user 0 from the asking
        // player.
        if (c.user_slot >= 0 && c.user_slot < 5 && c.user_slot != 1) {
            set_control(0, static_cast<uint32_t>(c.user_slot), c.chosen_control);
            set(rdram(), player(0, static_cast<uint32_t>(c.user_slot)), player::user, int8_t{1});
        }
        set(rdram(), user_table.at(1), user_record::slot, c.second_user_slot);
        if (c.second_user_slot != 1 && c.second_user_slot >= 0 && c.second_user_slot < 5) {
            set_control(0, static_cast<uint32_t>(c.second_user_slot), c.second_chosen_control);
        }
        run_pass();
        std::vector<uint32_t> moves;
        for (const auto& m : fakes_.calls_to(move_user_control)) {
            moves.push_back(m.a0);
            moves.push_back(m.a1);
        }
        EXPECT_EQ(moves, c.moves);
        const auto swaps = fakes_.calls_to(swap_identities);
        ASSERT_EQ(swaps.size(), c.swapped ? 1u : 0u);
        if (c.swapped) {
            EXPECT_EQ(swaps[0].a0, a);
            EXPECT_EQ(swaps[0].a1, b);
        }
    }
}

TEST_F(RosterTest, PlayerOfAUserWithoutARecordMovesNobody) {
    set(rdram(), team_table.at(0), team::human_team, uint8_t{1});
    set_control(0, 2, control_human);
    // -1 is no user, 4 is the first number past user records 0 to 3, and 100 lies far beyond; a
    // table lookup with one of these would read some other memory.
    for (int8_t u : {int8_t{-1}, int8_t{4}, int8_t{100}}) {
        set(rdram(), player(0, 2), player::user, u);
        run_pass();
        EXPECT_TRUE(fakes_.calls_to(move_user_control).empty()) << int{u};
    }
}

TEST_F(RosterTest, ChosenTakerGoesToPositionFour) {
    // Five skaters: positions 0-4 hold slots 2, 3, 1, 4, 0.
    struct Case {
        const char* name;
        std::vector<uint32_t> out;  // slots set aside
        int8_t taker_slot;
        std::vector<int32_t> slot_at;  // by position, -1 empty
    };
    // A taker from position 0 or 2 trades places with slot 0. From position 1 or 3 the gap is
    // filled by the skater one position lower, and slot 0 takes that skater's place: with slot 3
    // chosen, slot 2 goes from position 0 to 1 and slot 0 goes to position 0.
    const Case cases[] = {
        {"already the taker", {}, 0, {2, 3, 1, 4, 0}},
        {"from position 0", {}, 2, {0, 3, 1, 4, 2}},
        {"from position 2", {}, 1, {2, 3, 0, 4, 1}},
        {"from position 1", {}, 3, {0, 2, 1, 4, 3}},
        {"from position 3", {}, 4, {2, 3, 0, 1, 4}},
        // Four skaters (slot 4 set aside, so the last two positions trade): slots 3, 1, 2, -, 0.
        {"four: from position 0", {4}, 3, {0, 1, 2, -1, 3}},
        {"four: from position 1", {4}, 1, {0, 3, 2, -1, 1}},
        {"four: a set-aside taker leaves position 4 empty", {4}, 4, {0, 1, 2, 3, -1}},
        {"no such slot", {}, 8, {2, 3, 1, 4, 0}},
    };
    set(rdram(), team_table.at(1), team::human_team, uint8_t{1});
    set(rdram(), team_table.at(1), team::owner, int8_t{2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t s = 0; s < 5; ++s) set_control(1, s, control_computer);
        for (uint32_t s : c.out) set_control(1, s, control_boxed);
        set(rdram(), user_table.at(2), user_record::first_selection, c.taker_slot);
        set(rdram(), user_table.at(2), user_record::slot, int8_t{-1});
        plant_list({{player(1, 4), 9.0f, 4, 0, 1}});  // keeps a set-aside slot 4 out
        run_pass();
        for (uint32_t pos = 0; pos < 5; ++pos) {
            const int32_t s = c.slot_at[pos];
            EXPECT_EQ(position_player(1, pos), s < 0 ? 0u : player(1, static_cast<uint32_t>(s))) << pos;
        }
    }
}

TEST_F(RosterTest, TakerUserComesFromTheOwnerOrTheTeamsUserByte) {
    struct Case {
        uint8_t human_team;
        int8_t user_byte, owner;
        int8_t expected_user;  // -1: no swap
    };
    // With human_team 1 the owner's user chooses. With 2 the team's byte_3454 does; -1 there falls
    // back to the owner, but 5 names no user and gets no fallback, so slot 0 stays the taker.
    const Case cases[] = {{1, 3, 2, 2}, {2, 3, 2, 3}, {2, -1, 2, 2}, {2, 5, 2, -1}, {1, 3, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.human_team} << " " << int{c.user_byte} << " " << int{c.owner});
        set(rdram(), team_table.at(0), team::human_team, c.human_team);
        set(rdram(), team_table.at(0), team::byte_3454, c.user_byte);
        set(rdram(), team_table.at(0), team::owner, c.owner);
        for (uint32_t u = 0; u < 4; ++u) {
            set(rdram(), user_table.at(u), user_record::slot, int8_t{-1});
            set(rdram(), user_table.at(u), user_record::first_selection, static_cast<int8_t>(u == 2 ? 2 : 1));
        }
        run_pass();
        // Slot 2 holds position 0, slot 1 position 2; slot 0 position 4.
        const uint32_t taker = position_player(0, 4);
        EXPECT_EQ(taker, c.expected_user < 0 ? player(0, 0) : player(0, c.expected_user == 2 ? 2u : 1u));
    }
}

TEST_F(RosterTest, PeriodStartTakesEachSlotsLineAndEachHumansSlot) {
    const int8_t lines[5] = {2, 0, 1, 1, 0};
    for (uint32_t s = 0; s < 5; ++s) set(rdram(), player(1, s), player::line, lines[s]);
    set_control(1, 3, control_human);
    set(rdram(), player(1, 3), player::user, int8_t{2});
    // This human's slot has no record to go to, so nothing may be written for it.
    set_control(1, 4, control_human);
    set(rdram(), player(1, 4), player::user, int8_t{9});  // names no user record
    set(rdram(), user_table.at(2), user_record::slot, int8_t{-1});
    const auto before = snapshot();
    func_80034F9C(rdram(), ctx());
    for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(slot_line(1, s), lines[s]) << s;
    EXPECT_EQ(get(rdram(), user_table.at(2), user_record::slot), 3);
    // Allows five line bytes for each team and the single slot byte of user 2; a write for user 9,
    // or a line for the goalie in slot 5, would show up here.
    EXPECT_EQ(writes_outside(before, {{team_table.at(0) + team::slot_lines, 5},
                                      {team_table.at(1) + team::slot_lines, 5},
                                      {user_table.at(2) + 2, 1}}),
              std::vector<ByteRange>{});

    set(rdram(), user_slot_lock, uint8_t{1});
    set(rdram(), user_table.at(2), user_record::slot, int8_t{-1});
    func_80034F9C(rdram(), ctx());
    // With the lock set the user's slot is left at -1, although the same player is still human in
    // slot 3.
    EXPECT_EQ(get(rdram(), user_table.at(2), user_record::slot), -1);
}

} // namespace
} // namespace brelk::test::roster_pass_test
