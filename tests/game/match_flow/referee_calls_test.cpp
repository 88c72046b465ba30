// The referee's calls on the fixture: recording a call in every branch, the coincidental
// marking, the processing walk with a substitution that frees its own entry, the face-off spot
// of every code on both rinks, the driver's watchers and fight calls, and a body-contact call
// followed frame by frame from its delay through the stoppage to the player in the box.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/services.hpp"
#include "referee_fixture.hpp"

extern "C" {
// The tests run these by address: func_80076D64 records a call, func_80076D48 makes the delayed
// calls due, func_8007604C tells whether a due call carries time, func_800760A0 processes the
// calls, func_80076868 finds the nearest dot, func_800769A4 chooses the stoppage spot and
// func_80077780 drives one frame.
zirera_func_t func_8007604C, func_800760A0, func_80076868, func_800769A4, func_80076D48, func_80076D64, func_80077780;
}

namespace brelk::test::referee_calls_test {
namespace {

using namespace referee_test;
namespace sound = brelk::game::audio;

constexpr uint32_t m = match_state;
// The literal planted at each address fixes its width. This limit is a double, while the two rink
// values just below it are floats of four bytes each; planting 45.0 as a double at
// large_end_zone_spot would run into the limit.
constexpr uint32_t fight_limit = 0x800B5FF8;
constexpr uint32_t large_far_dot = 0x800B5FF0;
constexpr uint32_t large_end_zone_spot = 0x800B5FF4;

// The constructor gives a plain starting point: play in period 1, 100 seconds left, 300-second
// periods and rules option 1. Each test then changes what it needs. Neighbours are faked, so
// effects are read from game memory or from the calls the fakes recorded.
class CallsTest : public RefereeTest {
protected:
    CallsTest() {
        set_game_state(rdram(), state_play);
        set(rdram(), m, match::period, int16_t{1});
        set(rdram(), m, match::time_left, 100.0f);
        set(rdram(), menus::game_options, menus::game_option::period_length, 300.0f);
        set(rdram(), menus::game_options, menus::game_option::rules_option, int16_t{1});
        set(rdram(), teams::rink_geometry, teams::rink::zone_line, 10.0f);
        plant_game_value(fight_limit, 5.0);
        plant_game_value(large_far_dot, 44.0f);
        plant_game_value(large_end_zone_spot, 45.0f);
        fake_quietly(fakes_, {sound::referee_whistle, roster::reset_player_values, roster::end_fight, hand_role_to_teammate,
                              run_penalty_clocks, withhold_releases, brelk::game::match_flow::simulation::set_up_faceoff});
        // The period counts as undecided unless a test says otherwise, so the driver may start
        // stoppages from period 3 on too.
        fakes_.fake_returning(period_decided, 0);
        // The penalty list's add: a timed call sends its player to the box at the processing.
        fakes_.fake(add_penalty, [this](uint8_t* rdram, zirera_context* ctx) {
            // Stands in for the real add by linking a new entry at the list head and setting the
            // player's to_the_box flag. The processing walk finds that flag afterwards, which is
            // how a recorded call ends with its player boxed.
            const uint32_t p = get(rdram, arg_u32(ctx, 0), call::player);
            // New entries start 0x200 bytes in, which is 32 records of 16 bytes, so they can't
            // overwrite the short lists that plant_penalties lays out from the start of the same
            // area.
            const uint32_t e = entries + 0x200 + 16 * added_++;
            set(rdram, e, penalty_entry::next, get(rdram, penalty_list_head));
            set(rdram, e, penalty_entry::player, p);
            set(rdram, e, penalty_entry::seconds, static_cast<float>(get(rdram, arg_u32(ctx, 0), call::seconds)));
            set(rdram, penalty_list_head, e);
            set(rdram, p, roster::player::penalty_flags, static_cast<uint8_t>(get(rdram, p, roster::player::penalty_flags) | roster::to_the_box));
        });
    }
    void holder_team(int16_t t) { set(rdram(), rink_data::puck, rink_data::puck_record::holder_team, t); }
    // Passes the player, kind and class as the first three arguments. The result is 0 for a
    // refused call; in the cases below it is otherwise the new length of the list the call joined,
    // due or delayed.
    uint32_t record(uint32_t p, uint8_t kind, uint8_t call_class) {
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, kind);
        set_arg(ctx(), 2, call_class);
        func_80076D64(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t added_ = 0;
};

// A call on the team that holds the puck is due at once and one on the other team is delayed, but
// icing and goalie holding are due whoever has it and, with the rules option on, make waiting
// calls due first.
TEST_F(CallsTest, ACallIsDueOrDelayedByWhoHoldsThePuckAndSetsItsSpot) {
    struct Case {
        const char* what;
        uint8_t kind, call_class, team;
        int16_t holder, rules;
        uint8_t due, delayed;
        int32_t state;
        int16_t period;
        float clock;
        uint32_t result;
        uint8_t due_after, delayed_after, spot;
        // The entry index follows from the counts. With 2 delayed calls, an icing call first turns
        // them into due ones, then goes into entry 2 and returns 3. With 1 due and none delayed, a
        // new delayed call goes into entry 1 and returns 1.
        int32_t written;  // entry written, -1 none
    };
    // The last-seconds rule needs period 3 or later, a clock strictly under 5 and a class 2 call:
    // 4.9 is refused, 5.0 is recorded. That refusal leaves spot code 9 as planted, whereas a
    // refusal for a full table of six has already stored the new spot and made the delayed calls
    // due.
    for (const Case& c : std::vector<Case>{
             {"contact on the team without the puck waits", 3, 2, 1, 0, 1, 0, 0, state_play, 1, 100, 1, 0, 1, 3, 0},
             {"contact on the team with the puck is due", 3, 2, 1, 1, 1, 0, 0, state_play, 1, 100, 1, 1, 0, 3, 0},
             {"team 0 with the puck", 3, 2, 0, 0, 1, 0, 0, state_play, 1, 100, 1, 1, 0, 4, 0},
             {"icing on team 0", 6, 1, 0, 1, 1, 0, 0, state_play, 1, 100, 1, 1, 0, 5, 0},
             {"goalie holding on team 1", 7, 1, 1, 1, 1, 0, 0, state_play, 1, 100, 1, 1, 0, 6, 0},
             {"icing flushes the delayed calls", 6, 1, 0, 1, 1, 0, 2, state_play, 1, 100, 3, 3, 0, 7, 2},
             {"holding flushes on team 1", 7, 1, 1, 1, 1, 0, 1, state_play, 1, 100, 2, 2, 0, 8, 1},
             {"a fight call outside play", 2, 3, 0, 1, 1, 0, 0, state_fight, 1, 100, 1, 1, 0, 2, 0},
             {"no call outside play but a fight's", 5, 1, 0, 1, 1, 0, 0, state_after_fight, 1, 100, 0, 0, 0, 9, -1},
             {"no timed call in the last seconds from period 3", 3, 2, 1, 1, 1, 0, 0, state_play, 3, 4.9f, 0, 0, 0, 9, -1},
             {"a stoppage-only call still is", 5, 1, 1, 1, 1, 0, 0, state_play, 3, 4.9f, 1, 1, 0, 3, 0},
             {"the last seconds of period 2", 3, 2, 1, 1, 1, 0, 0, state_play, 2, 4.9f, 1, 1, 0, 3, 0},
             {"five seconds exactly", 3, 2, 1, 1, 1, 0, 0, state_play, 3, 5.0f, 1, 1, 0, 3, 0},
             {"fights are always called", 2, 3, 1, 1, 1, 0, 0, state_play, 4, 1.0f, 1, 1, 0, 2, 0},
             {"a seventh call is refused, keeping its spot", 3, 2, 1, 1, 1, 6, 0, state_play, 1, 100, 0, 6, 0, 3, -1},
             {"and keeping its flush", 6, 1, 0, 1, 1, 0, 6, state_play, 1, 100, 0, 6, 0, 7, -1},
             {"a due call ahead makes it immediate", 3, 2, 1, 0, 1, 1, 0, state_play, 1, 100, 1, 1, 1, 2, 1},
             {"rules 0 never flush", 3, 2, 0, 0, 0, 0, 1, state_play, 1, 100, 1, 1, 1, 4, 0}}) {
        // Six entries of 12 bytes are zeroed so that a non-zero player shows exactly which entry
        // was written. Without this, an entry left by the previous case would fail the check on
        // the untouched ones.
        fill_bytes(rdram(), call_table.base, 0, 12 * 6);
        set_game_state(rdram(), c.state);
        set(rdram(), m, match::period, c.period);
        set(rdram(), m, match::time_left, c.clock);
        set(rdram(), menus::game_options, menus::game_option::rules_option, c.rules);
        holder_team(c.holder);
        set(rdram(), call_count, c.due);
        set(rdram(), delayed_call_count, c.delayed);
        set(rdram(), faceoff_spot_code, uint8_t{9});
        const uint32_t p = player(c.team, 2);
        EXPECT_EQ(record(p, c.kind, c.call_class), c.result) << c.what;
        EXPECT_EQ(get(rdram(), call_count), c.due_after) << c.what;
        EXPECT_EQ(get(rdram(), delayed_call_count), c.delayed_after) << c.what;
        EXPECT_EQ(get(rdram(), faceoff_spot_code), c.spot) << c.what;
        // Looks at the whole table, so a call written to the wrong entry is caught as well as one
        // that was refused but written anyway.
        for (int32_t i = 0; i < 6; ++i) {
            const uint32_t e = call_table.at(static_cast<uint32_t>(i));
            if (i != c.written) {
                EXPECT_EQ(get(rdram(), e, call::player), 0u) << c.what << " entry " << i;
                continue;
            }
            EXPECT_EQ(get(rdram(), e, call::player), p) << c.what;
            EXPECT_EQ(get(rdram(), e, call::kind), c.kind);
            EXPECT_EQ(get(rdram(), e, call::call_class), c.call_class);
            // The minutes come from the class_minutes table planted by the fixture: class 2 gives
            // 2 x 300 / 20 = 30 and class 3 gives 5 x 300 / 20 = 75. Classes 0 and 1 have no
            // minutes and so no time.
            const uint16_t seconds = c.call_class == 2 ? 30 : c.call_class == 3 ? 75 : 0;  // minutes x 300 / 20
            EXPECT_EQ(get(rdram(), e, call::seconds), seconds) << c.what;
        }
    }
}

TEST_F(CallsTest, PenaltyTimeFollowsThePeriodLengthAndANegativeTimeBecomesAllOnes) {
    // The two minutes of class 2 scale with the period: 2 x 310 / 20 = 31. A length of -300 would
    // give -30, which the unsigned 16-bit field receives as 0xFFFF.
    for (auto [length, seconds] : std::vector<std::pair<float, uint16_t>>{{300.0f, 30}, {310.0f, 31}, {-300.0f, 0xFFFF}}) {
        set(rdram(), menus::game_options, menus::game_option::period_length, length);
        set(rdram(), call_count, uint8_t{0});
        // Team 1 must hold the puck so that the call on its own player is due and lands in entry
        // 0, the one read back.
        holder_team(1);
        record(player(1, 0), 3, 2);
        EXPECT_EQ(get(rdram(), call_table.at(0), call::seconds), seconds) << length;
    }
    set_arg(ctx(), 0, 0);
    // The last pass of the loop left one due call with 0xFFFF seconds, and any non-zero time
    // counts here. Setting its seconds to 0 while the call stays counted turns the answer to 0.
    func_8007604C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 1u) << "a due call with time";
    set(rdram(), call_table.at(0), call::seconds, uint16_t{0});
    func_8007604C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0u);
    set(rdram(), call_count, uint8_t{0});
    set(rdram(), delayed_call_count, uint8_t{4});
    // The delayed count is added to the due count and then cleared: 0 due and 4 delayed become 4
    // due and 0 delayed. No entries are planted for this, as the counts are what is checked.
    func_80076D48(rdram(), ctx());
    EXPECT_EQ(get(rdram(), call_count), 4u);
    EXPECT_EQ(get(rdram(), delayed_call_count), 0u);
}

TEST_F(CallsTest, EqualCallsOfTheTwoTeamsCancelOut) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint8_t>> calls;  // team, class
        bool penalty_running;
        std::vector<uint8_t> coincidental;
    };
    // Calls pair off one to one between the teams within the same class. With three minors against
    // one, the first of team 0 pairs with the one of team 1 and the other two stay unmarked. A
    // single minor each is marked when a penalty is already running, but not on an empty list; one
    // fight each is marked either way.
    for (const Case& c : std::vector<Case>{
             {"one minor each on an empty list", {{0, 2}, {1, 2}}, false, {0, 0}},
             {"one minor each with a penalty running", {{0, 2}, {1, 2}}, true, {1, 1}},
             {"three against one", {{0, 2}, {0, 2}, {1, 2}, {0, 2}}, false, {1, 0, 1, 0}},
             {"fights always", {{0, 3}, {1, 3}}, false, {1, 1}},
             {"a minor against a fight", {{0, 2}, {1, 3}}, false, {0, 0}},
             {"stoppage calls are cleared, cancelled ones kept", {{0, 1}, {1, 0}}, false, {0, 1}}}) {
        added_ = 0;
        fakes_.clear_calls();
        std::vector<uint32_t> list;
        if (c.penalty_running) {
            set(rdram(), player(1, 4), teams::player::control, teams::control_boxed);
            // The running penalty belongs to a player in slot 4 who is already boxed. The calls
            // below use slots 0 to 3, so he never receives one of them.
            list = plant_penalties({{player(1, 4), 20.0f}});
        } else {
            plant_penalties({});
        }
        set(rdram(), call_count, static_cast<uint8_t>(c.calls.size()));
        for (uint32_t i = 0; i < c.calls.size(); ++i) {
            // Call i goes to slot i, which keeps the players distinct. Each entry starts with its
            // coincidental mark set, so a 0 afterwards proves that the processing cleared it and
            // did not just leave it alone.
            plant_call(i, player(c.calls[i].first, i), 3, c.calls[i].second, 30);
            set(rdram(), call_table.at(i), call::coincidental, uint8_t{1});
        }
        func_800760A0(rdram(), ctx());
        std::vector<uint8_t> marked;
        std::vector<uint32_t> expected_adds;
        for (uint32_t i = 0; i < c.calls.size(); ++i) {
            marked.push_back(get(rdram(), call_table.at(i), call::coincidental));
            // Calls of class 2 and up are handed to the penalty list in table order whether or not
            // they were marked coincidental; the stoppage classes 0 and 1 are not handed over.
            if (c.calls[i].second >= 2) expected_adds.push_back(call_table.at(i));
        }
        EXPECT_EQ(marked, c.coincidental) << c.what;
        EXPECT_EQ(first_arguments(fakes_, add_penalty), expected_adds) << c.what;
        EXPECT_EQ(get(rdram(), call_count), 0u);
        // Processing boxes the called players and lowers the team counts, so skaters and counts
        // are put back before the next case. The goalie in slot 5 gets no call and needs no reset.
        for (uint32_t slot = 0; slot < 5; ++slot) {
            for (uint32_t t = 0; t < 2; ++t) set(rdram(), player(t, slot), teams::player::control, teams::control_computer);
        }
        for (uint32_t t = 0; t < 2; ++t) set(rdram(), teams::team_table.at(t), teams::team::players_in_play, int8_t{5});
    }
}

// Three entries cover the branches of the walk: a human player going to the box, a substituted
// player whose entry is removed, and a player who carries another flag beside to_the_box.
TEST_F(CallsTest, TheProcessingWalkSurvivesASubstitutionThatFreesItsOwnEntry) {
    set(rdram(), player(0, 0), teams::player::control, teams::control_human);
    set(rdram(), player(0, 0), roster::player::penalty_flags, roster::to_the_box);
    set(rdram(), player(0, 1), roster::player::penalty_flags, roster::substituted);
    set(rdram(), player(1, 0), roster::player::penalty_flags, static_cast<uint8_t>(roster::to_the_box | 0x20));
    const auto list = plant_penalties({{player(0, 0), 30.0f}, {player(0, 1), 30.0f}, {player(1, 0), 30.0f}});
    // Unlinks the entry and points its next field at free_block, as a real free would. A walk that
    // read the next pointer after the removal would go astray there and never reach the third
    // entry. The predecessor is fixed as list[0] because the entry removed is the second one.
    fakes_.fake(remove_penalty, [list](uint8_t* rdram, zirera_context* ctx) {
        const uint32_t e = arg_u32(ctx, 0);
        set(rdram, list[0], penalty_entry::next, get(rdram, e, penalty_entry::next));
        set(rdram, e, penalty_entry::next, free_block);
    });
    set(rdram(), fight_calls_pending, uint8_t{1});
    func_800760A0(rdram(), ctx());
    // The pending fight makes the processing end the fight once, with argument 0, and clears the
    // pending flag so that it isn't ended again later.
    EXPECT_EQ(first_arguments(fakes_, roster::end_fight), (std::vector<uint32_t>{0}));
    EXPECT_EQ(get(rdram(), fight_calls_pending), 0u);
    // The role is handed on for the human player alone. The computer player who also goes to the
    // box triggers no hand-over.
    EXPECT_EQ(first_arguments(fakes_, hand_role_to_teammate), (std::vector<uint32_t>{player(0, 0)}));
    EXPECT_EQ(first_arguments(fakes_, remove_penalty), (std::vector<uint32_t>{list[1]}));
    for (uint32_t p : {player(0, 0), player(1, 0)}) {
        EXPECT_EQ(get(rdram(), p, teams::player::control), teams::control_boxed);
    }
    // Only the to_the_box bit is taken out; the unrelated 0x20 bit must survive, so the flags
    // can't simply be zeroed.
    EXPECT_EQ(get(rdram(), player(1, 0), roster::player::penalty_flags), 0x20u);
    EXPECT_EQ(get(rdram(), player(0, 1), roster::player::penalty_flags), 0u);
    EXPECT_EQ(get(rdram(), player(0, 1), teams::player::control), teams::control_computer);
    // Each team drops from 5 to 4 for its one boxed player. The substituted player of team 0 stays
    // on the ice and doesn't lower its count.
    for (uint32_t t = 0; t < 2; ++t) EXPECT_EQ(get(rdram(), teams::team_table.at(t), teams::team::players_in_play), 4);
    EXPECT_EQ(get(rdram(), sound::uneven_pending), 0u) << "both teams lost one";

    // One team down a player: the announcer is told.
    set(rdram(), player(0, 2), roster::player::penalty_flags, roster::to_the_box);
    plant_penalties({{player(0, 2), 30.0f}});
    // Both teams stand at 4 from the first walk, so boxing one more player of team 0 makes the
    // counts differ and sets the flag.
    func_800760A0(rdram(), ctx());
    EXPECT_EQ(get(rdram(), sound::uneven_pending), 1u);
}

// On the small rink the dots lie at 14 and 39.5, with the middle at 26.75: exactly 26.75 still
// gives the neutral dot and 26.8 the end-zone one. On the large rink they lie at 24 and 44, so the
// middle is 34.
TEST_F(CallsTest, TheNearestDotIsAnEndZoneDotPastTheMiddleOfTheTwo) {
    struct Case {
        int16_t rink;
        float x, z;
        float out_x, out_z;
        uint32_t end_zone;
    };
    // A coordinate of exactly 0 falls to the negative side, giving -18 and -14. A NaN z fails each
    // comparison, so it ends at the positive neutral dot.
    for (const Case& c : std::vector<Case>{{0, -3, -30, -18, -39.5f, 1}, {0, 3, -26.75f, 18, -14, 0}, {0, 0, 0, -18, -14, 0},
                                           {0, 5, 26.8f, 18, 39.5f, 1}, {1, -3, -30, -22, -24, 0}, {1, 1, 34.5f, 22, 44, 1},
                                           {1, 1, NAN, 22, 24, 0}}) {
        set(rdram(), menus::game_options, menus::game_option::rink_size_option, c.rink);
        const uint32_t pos = 0x80385000, out = 0x80385010;
        plant_float(pos, c.x);
        plant_float(pos + 8, c.z);
        // A marker value in the output's y shows that the routine writes x and z and leaves the
        // word between them untouched.
        plant_float(out + 4, 7.0f);
        set_arg(ctx(), 0, pos);
        set_arg(ctx(), 1, out);
        func_80076868(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.end_zone) << c.rink << " " << c.z;
        EXPECT_EQ(read_f32(rdram(), out), c.out_x);
        EXPECT_EQ(read_f32(rdram(), out + 4), 7.0f) << "y is left alone";
        EXPECT_EQ(read_f32(rdram(), out + 8), c.out_z) << c.rink << " " << c.z;
    }
}

// Code 2 takes the nearest dot. Codes 5 to 8 fix the end and the kind of dot, leaving the puck to
// choose the x side. Codes 3 and 4 follow the nearest dot but fall back to the neutral one at the
// negative and the positive end respectively. Codes 0, 1 and 9 give the centre.
TEST_F(CallsTest, TheStoppageFaceOffSpotOfEveryCodeOnBothRinks) {
    struct Case {
        uint8_t code;
        int16_t rink;
        float puck_x, puck_z;
        float x, z;
    };
    std::vector<Case> cases;
    // Puck at (-3, -30): on the small rink nearest the end-zone dot, on the large one the neutral dot.
    const float small[10][2] = {{0, 0}, {0, 0}, {-18, -39.5f}, {-18, -14}, {-18, -39.5f},
                                {-18, -39.5f}, {-18, 39.5f}, {-18, -14}, {-18, 14}, {0, 0}};
    // Codes 5 and 6 use the separate end-zone value of 45 on the large rink, not the 44 that the
    // nearest-dot search returns.
    const float large[10][2] = {{0, 0}, {0, 0}, {-22, -24}, {-22, -24}, {-22, -24},
                                {-22, -45}, {-22, 45}, {-22, -24}, {-22, 24}, {0, 0}};
    for (uint8_t code = 0; code < 10; ++code) {
        cases.push_back({code, 0, -3, -30, small[code][0], small[code][1]});
        cases.push_back({code, 1, -3, -30, large[code][0], large[code][1]});
    }
    // Past team 1's blue line the code-4 spot comes back to the neutral dot.
    cases.push_back({4, 0, 2, 30, 18, 14});
    // Code 3 has no fallback at this end: with the puck at z 30, past the middle of 26.75, it
    // keeps the end-zone dot at 39.5 where code 4 gives 14.
    cases.push_back({3, 0, 2, 30, 18, 39.5f});
    cases.push_back({4, 1, 2, 40, 22, 24});
    for (const Case& c : cases) {
        set(rdram(), menus::game_options, menus::game_option::rink_size_option, c.rink);
        write_f32(rdram(), rink_data::puck_position, c.puck_x);
        write_f32(rdram(), rink_data::puck_position + 8, c.puck_z);
        // All three coordinates start at 5, so the zeros expected for the centre and for y can't
        // be left over from memory or from an earlier case.
        for (uint32_t k = 0; k < 3; ++k) write_f32(rdram(), chosen_faceoff_spot + 4 * k, 5.0f);
        set(rdram(), faceoff_spot_code, c.code);
        set(rdram(), call_count, uint8_t{0});
        set_game_state(rdram(), state_play);
        func_800769A4(rdram(), ctx());
        EXPECT_EQ(read_f32(rdram(), chosen_faceoff_spot), c.x) << int(c.code) << " rink " << c.rink;
        EXPECT_EQ(read_f32(rdram(), chosen_faceoff_spot + 4), 0.0f);
        EXPECT_EQ(read_f32(rdram(), chosen_faceoff_spot + 8), c.z) << int(c.code) << " rink " << c.rink;
    }
}

// The offside and icing watchers need rules option 1. The goalie watcher doesn't depend on that
// option: it runs with play style 0 and is left out in mode 2.
TEST_F(CallsTest, TheDriverRunsTheWatchersByTheRulesOption) {
    fake_quietly(fakes_, {offside_watcher, icing_watcher, goalie_watcher});
    struct Case {
        int16_t rules, style, mode;
        bool line_watchers, goalie;
    };
    for (const Case& c : std::vector<Case>{{1, 0, 0, true, true}, {2, 0, 0, false, true}, {0, 0, 0, false, true},
                                           {1, 1, 0, true, false}, {1, 0, 2, true, false}}) {
        fakes_.clear_calls();
        set(rdram(), menus::game_options, menus::game_option::rules_option, c.rules);
        set(rdram(), menus::game_options, menus::game_option::play_style_option, c.style);
        set(rdram(), m, match::mode, c.mode);
        set(rdram(), icing_state, uint8_t{1});
        set(rdram(), offside_state, uint8_t{1});
        func_80077780(rdram(), ctx());
        EXPECT_EQ(fakes_.calls_to(run_penalty_clocks).size(), 1u);
        std::vector<uint32_t> expected;
        if (c.line_watchers) expected = {offside_watcher, icing_watcher};
        if (c.goalie) expected.push_back(goalie_watcher);
        std::vector<uint32_t> watchers;
        // Other faked calls made in the frame are filtered out, leaving the watchers in the order
        // they ran. The comparison therefore checks the order too: offside, icing, then goalie.
        for (uint32_t a : fakes_.call_order()) {
            if (a == offside_watcher || a == icing_watcher || a == goalie_watcher) watchers.push_back(a);
        }
        EXPECT_EQ(watchers, expected) << c.rules << " " << c.style << " " << c.mode;
        // When the line watchers don't run, the driver resets both their states to 0, so an
        // offside or icing in progress doesn't linger. When they do run, the fakes leave the
        // planted 1 in place.
        EXPECT_EQ(get(rdram(), icing_state), c.line_watchers ? 1u : 0u);
        EXPECT_EQ(get(rdram(), offside_state), c.line_watchers ? 1u : 0u);
    }
    // In play a delayed call becomes due when its team takes the puck, but never with rules 0.
    fakes_.fake(start_stoppage);
    // Planting the entry once is enough for both passes, since the faked start_stoppage neither
    // processes nor clears it. Only the counts are set again.
    plant_call(0, player(1, 0), 3, 2, 30);
    holder_team(1);
    for (int16_t rules : {int16_t{0}, int16_t{2}}) {
        fakes_.clear_calls();
        set(rdram(), menus::game_options, menus::game_option::rules_option, rules);
        set(rdram(), call_count, uint8_t{0});
        set(rdram(), delayed_call_count, uint8_t{1});
        func_80077780(rdram(), ctx());
        EXPECT_EQ(get(rdram(), call_count), rules != 0 ? 1u : 0u) << rules;
        EXPECT_EQ(fakes_.calls_to(start_stoppage).size(), rules != 0 ? 1u : 0u) << "the display starts the same frame";
    }
    // A goal: delayed calls become due with the rules option and the face-off is at the centre.
    fakes_.clear_calls();
    set(rdram(), call_count, uint8_t{0});
    // The rules option is still 2 from the loop above, which lets the delayed call become due.
    // Code 1 is one of the codes that the stoppage turns into the centre spot.
    set_game_state(rdram(), state_goal);
    set(rdram(), delayed_call_count, uint8_t{1});
    func_80077780(rdram(), ctx());
    EXPECT_EQ(get(rdram(), call_count), 1u);
    EXPECT_EQ(get(rdram(), faceoff_spot_code), 1u);
    EXPECT_EQ(fakes_.calls_to(start_stoppage).size(), 1u);
    // From period 3 a decided period starts no stoppage.
    fakes_.clear_calls();
    set(rdram(), m, match::period, int16_t{3});
    // The due call of the goal step is still counted, so it is the decided period that holds the
    // stoppage back.
    fakes_.fake_returning(period_decided, 1);
    func_80077780(rdram(), ctx());
    EXPECT_TRUE(fakes_.calls_to(start_stoppage).empty());
}

// The fight time must be non-zero and strictly under the planted limit of 5. A negative zero
// compares equal to zero and calls nothing, while -1 does call the fight; rules option 0 calls
// none at all.
TEST_F(CallsTest, AFightIsCalledOnBothFightersOnceItsTimeIsUnderTheLimit) {
    struct Case {
        float fight_time;
        int16_t rules;
        bool called;
    };
    for (const Case& c : std::vector<Case>{{1.0f, 1, true}, {0.0f, 1, false}, {-0.0f, 1, false}, {5.0f, 1, false},
                                           {-1.0f, 2, true}, {1.0f, 0, false}}) {
        fakes_.clear_calls();
        // The fixture keeps adding to this vector, so it is emptied for the count of five panel
        // rectangles to belong to this case alone.
        rectangles_.clear();
        set_game_state(rdram(), state_fight);
        set(rdram(), call_count, uint8_t{0});
        set(rdram(), fight_calls_pending, uint8_t{0});
        set(rdram(), menus::game_options, menus::game_option::rules_option, c.rules);
        set(rdram(), roster::fight_time, c.fight_time);
        set(rdram(), roster::first_fighter, player(0, 3));
        set(rdram(), roster::second_fighter, player(1, 3));
        func_80077780(rdram(), ctx());
        EXPECT_EQ(get(rdram(), fight_calls_pending), c.called ? 1u : 0u) << c.fight_time;
        if (!c.called) {
            EXPECT_EQ(get(rdram(), call_count), 0u);
            continue;
        }
        // Both fighters are recorded in the same frame, the first in entry 0 and the second in
        // entry 1, so the two calls can later pair off as coincidental.
        EXPECT_EQ(get(rdram(), call_count), 2u);
        EXPECT_EQ(get(rdram(), call_table.at(0), call::player), player(0, 3));
        EXPECT_EQ(get(rdram(), call_table.at(1), call::player), player(1, 3));
        EXPECT_EQ(get(rdram(), call_table.at(1), call::kind), kind_fight);
        EXPECT_EQ(get(rdram(), call_table.at(1), call::call_class), class_fight);
        EXPECT_EQ(game_state(rdram()), state_fight) << "the display runs in the fight's state";
        EXPECT_EQ(get(rdram(), summary_timer), 4.0f);
        // The added 6 seconds also keep the fight from being called twice: 1 becomes 7 and -1
        // becomes 5, and neither is under the limit any more.
        EXPECT_EQ(get(rdram(), roster::fight_time), c.fight_time + 6.0f);
        EXPECT_EQ(get(rdram(), faceoff_spot_code), 2u);
        EXPECT_EQ(fakes_.calls_to(sound::referee_whistle).size(), 1u);
        EXPECT_EQ(rectangles_.size(), 5u);
    }
}

// One second per frame makes the timer easy to follow: it starts at 3 when the display begins,
// drops by 1 in each unpaused frame and triggers the processing on reaching 0.
TEST_F(CallsTest, ABodyContactCallWaitsForThePuckThenStopsPlayUntilThePlayerIsInTheBox) {
    set(rdram(), kernel::frame_time, 1.0f);
    set(rdram(), m, match::clock_running, int16_t{1});
    holder_team(0);
    const uint32_t offender = player(1, 2);
    // The offender's team doesn't have the puck, so the call waits. Its spot code is nevertheless
    // stored now, and the stoppage uses it several frames later.
    EXPECT_EQ(record(offender, 3, 2), 1u);
    EXPECT_EQ(get(rdram(), delayed_call_count), 1u);
    EXPECT_EQ(get(rdram(), faceoff_spot_code), 3u);

    struct Frame {
        int16_t holder;
        uint8_t paused;
        int32_t state;       // after the frame
        float timer;         // after the frame
        size_t rows_drawn;   // texts drawn in the frame
        bool hidden;         // the panel after the frame
        bool processed;
    };
    const std::vector<Frame> frames = {
        {0, 0, state_play, 0.0f, 0, true, false},         // team 0 still has the puck
        {1, 0, state_after_fight, 3.0f, 0, true, false},  // team 1 takes it: the display starts
        {1, 0, state_after_fight, 2.0f, 0, false, false}, // the panel shows
        {1, 1, state_after_fight, 2.0f, 0, true, false},  // paused: hidden, the time stands
        {1, 0, state_after_fight, 1.0f, 0, false, false}, // shown again
        {1, 0, state_after_fight, 0.0f, 2, false, true},  // the rows, then the calls are processed
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        // Emptied each frame so that the row count is per frame. After the loop it still holds the
        // texts of the last frame, which the check on the penalty row relies on.
        drawn_.clear();
        holder_team(f.holder);
        set(rdram(), menus::pause_flag, f.paused);
        func_80077780(rdram(), ctx());
        EXPECT_EQ(game_state(rdram()), f.state) << "frame " << i;
        // The timer has no expected value during play, so it is compared only once the display has
        // taken over the state.
        if (f.state == state_after_fight) { EXPECT_EQ(get(rdram(), summary_timer), f.timer) << "frame " << i; }
        EXPECT_EQ(drawn_.size(), f.rows_drawn) << "frame " << i;
        // Until the first rectangle has been created there is no panel, and the sprite slot has no
        // address to follow.
        if (!rectangles_.empty()) {
            EXPECT_EQ(get(rdram(), read_u32(rdram(), summary_panel_sprites.at(0)), sprite::hidden) != 0, f.hidden) << "frame " << i;
        }
        // The recorded calls are not cleared between frames, so this count is a running total: it
        // must stay 0 up to the last frame and be exactly 1 there.
        EXPECT_EQ(fakes_.calls_to(brelk::game::match_flow::simulation::set_up_faceoff).size(), f.processed ? 1u : 0u)
            << "frame " << i;
    }
    // One whistle over the six frames means that the display was started once, and that pausing
    // and showing the panel again didn't restart it.
    EXPECT_EQ(fakes_.calls_to(sound::referee_whistle).size(), 1u);
    EXPECT_EQ(get(rdram(), m, match::clock_running), 0) << "play stopped with the display";
    // Kind 3 picks the planted name and the 30 seconds are split into 0 minutes and the digits 3
    // and 0.
    EXPECT_EQ(drawn_[1].text, "KIND3 0:30");
    EXPECT_EQ(get(rdram(), call_count), 0u);
    // The end of the chain: the faked add set the to_the_box flag, and the walk in the same
    // processing boxed the player, cleared the flag and took him off the count. With 4 against 5
    // the uneven flag is set.
    EXPECT_EQ(get(rdram(), offender, teams::player::control), teams::control_boxed);
    EXPECT_EQ(get(rdram(), offender, roster::player::penalty_flags), 0u);
    EXPECT_EQ(get(rdram(), teams::team_table.at(1), teams::team::players_in_play), 4);
    EXPECT_EQ(get(rdram(), sound::uneven_pending), 1u);
    // As many deletions as the panel has rectangles, so none of its sprites is left behind in the
    // pool.
    EXPECT_EQ(fakes_.calls_to(graphics::delete_sprite_chain).size(), 5u) << "the panel is deleted";
    // The spot: code 3 with the puck at the centre is team 0's neutral dot on the small rink.
    EXPECT_EQ(read_f32(rdram(), chosen_faceoff_spot + 8), -14.0f);
}

} // namespace
} // namespace brelk::test::referee_calls_test
