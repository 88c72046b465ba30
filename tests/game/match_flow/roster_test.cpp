// Players leaving and re-entering play on the fixture: role codes and the announcer on a return,
// free roster places and their search order, a substitution that takes its own entry, the
// hand-over of a user's control, the seats beside the boards, and a penalised player who serves
// the penalty and comes back.
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Each of these is entered with the memory image and a context. Arguments go into the context
// through set_arg, which run() does, and a result is read back from it with result_u32.
zirera_func_t func_80074A20, func_80074824, func_80075244, func_800754DC, func_80075650, func_80075C14, func_80075F3C,
    func_800757C0, func_80074F3C, func_80074BE4;
}

namespace brelk::test::roster_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace sound = brelk::game::audio;

// Rows of five bytes, one row for each position. A row lists positions in the order in which a
// player of that position tries them, so the row for position 3 starts at preferences + 15.
constexpr uint32_t preferences = 0x800B5F48;

class RosterTest : public GameTest {
protected:
    // Sets up two full teams under computer control, with the calls that leave this group of
    // functions replaced by recorders. place_is_free is not on the list, so the tests that want a
    // fixed answer from it install their own fake.
    RosterTest() {
        load_game_code();
        // The penalty list lives in this pool, so it has to be initialised before penalise() can
        // add an entry or entries() can walk the list.
        call_with(rdram(), ctx(), kernel::init_pool, penalty_pool, penalty_pool_size, penalty_entry_size, 4u);
        for (uint32_t a : {teams::shut_door, teams::close_door, sound::strength_phrase, sound::power_play_phrase,
                           match_flow::players::take_roster_place, player_panel, match_flow::players::pass_control,
                           graphics::destroy_instance, match_flow::simulation::return_to_computer,
                           graphics::pose_at_clip_start, teams::reset_action}) {
            fakes_.fake(a);
        }
        // Hands its first argument back as the result, so a caller that goes on with the returned
        // player keeps the one it passed in.
        fakes_.fake(users::user_player_hook, [](uint8_t*, zirera_context* ctx) { set_result(ctx, arg_u32(ctx, 0)); });
        // The fourth argument is an address, so the three floats are copied while the call is
        // still running. The recorded arguments would keep only the address, and the memory behind
        // it may have changed by the time a test looks.
        fakes_.fake(teams::place_player, [this](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t at = arg_u32(ctx, 3);
            seated_ = {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
        });
        plant_game_data(0x800A70B0, {0, 1, 2, 5});
        set(rdram(), menus::game_options, menus::game_option::period_length, 300.0f);
        set(rdram(), menus::game_options, menus::game_option::skaters_per_side, int16_t{5});
        set(rdram(), kernel::frame_time, 0.5f);
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram(), teams::team_table.at(t), teams::team::players_in_play, int8_t{5});
            // Six players are filled in against a count of five, so slot 5 exists under computer
            // control without being counted. Slot and position start out equal; a test that needs
            // them to differ sets the position itself.
            for (uint32_t k = 0; k < 6; ++k) {
                const uint32_t p = teams::player_at(t, k);
                set(rdram(), p, teams::player::team, static_cast<int8_t>(t));
                set(rdram(), p, teams::player::slot, static_cast<int8_t>(k));
                set(rdram(), p, teams::player::opposing_team, static_cast<int8_t>(1 - t));
                set(rdram(), p, teams::player::user, int8_t{-1});
                set(rdram(), p, teams::player::position, static_cast<int8_t>(k));
                set(rdram(), p, teams::player::control, teams::control_computer);
            }
        }
    }
    // Writes all three arguments even when the function takes fewer. The context is shared by the
    // calls of a test, so a value left from an earlier run would otherwise reach the next
    // function.
    void run(zirera_func_t* f, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        f(rdram(), ctx());
    }
    uint32_t team(uint32_t t) const { return teams::team_table.at(t); }
    int8_t in_play(uint32_t t) const { return get(rdram(), team(t), teams::team::players_in_play); }
    // The role code is kept in half_8a0: func_80074824 searches for it and func_80074A20 rewrites
    // it on a return.
    int16_t role(uint32_t p) const { return get(rdram(), p, teams::player::half_8a0); }
    // Follows the list from the pool's head, oldest entry first. The limit of 30 ends the walk if
    // a broken link makes the list circular, so the test fails on a comparison instead of hanging.
    std::vector<uint32_t> entries() const {
        std::vector<uint32_t> out;
        for (uint32_t e = get(rdram(), penalty_pool, penalty_list::head); e != 0 && out.size() < 30;
             e = get(rdram(), e, penalty_entry::next)) {
            out.push_back(e);
        }
        return out;
    }
    // An entry for a player made the way a call makes it.
    uint32_t penalise(uint32_t p, uint16_t seconds) {
        // The first slot of the call table is reused for each penalty. That works because
        // func_800757C0 has made its entry by the time it returns, before the next call overwrites
        // the slot.
        const uint32_t c = call_table.at(0);
        set(rdram(), c, infraction_call::player, p);
        set(rdram(), c, infraction_call::seconds, seconds);
        set(rdram(), c, infraction_call::call_class, uint8_t{2});
        run(func_800757C0, c);
        // New entries are linked in at the tail, so the last one is the entry just made. back()
        // needs a non-empty list, which holds only if the call did add an entry.
        return entries().back();
    }
    // The position from the latest place_player call; each call replaces the one before.
    std::vector<float> seated_;
};

TEST_F(RosterTest, RoleCodesOfAPlayerBackFromTheBox) {
    struct Case {
        uint32_t team_flags;
        int8_t count;
        int16_t returning, teammate;  // role codes afterwards; the teammate started with the code looked for
    };
    // Without team flags the code follows the count before the return: 4 gives 2, 3 gives 0, and 2
    // leaves the old 9. With a flag set, the returning player takes the special code from the
    // teammate holding it, and the teammate drops to the plain code for that count. For 0x020 at
    // count 3 the teammate's 1 moves to the returning player and the teammate gets 0; for 0x200 at
    // count 4 it is 3 and 2. At count 5 both codes stay.
    for (const Case& c : std::vector<Case>{{0, 4, 2, 7}, {0, 3, 0, 7}, {0, 2, 9, 7}, {0x020, 3, 1, 0}, {0x200, 4, 3, 2}, {0x220, 5, 9, 7}}) {
        const uint32_t p = teams::player_at(0, 4), q = teams::player_at(0, 2);
        set(rdram(), team(0), users::tactics_team::plan_word, c.team_flags);
        set(rdram(), team(0), teams::team::players_in_play, c.count);
        set(rdram(), p, teams::player::control, teams::control_boxed);
        set(rdram(), p, teams::player::half_8a0, int16_t{9});
        set(rdram(), p, teams::player::penalty_flags, player_released);
        set(rdram(), q, teams::player::half_8a0, static_cast<int16_t>(c.count == 3 ? 1 : c.count == 4 ? 3 : 7));
        // Replaces the code chosen just above, so in the cases without flags no teammate holds a
        // special code and the 7 must come through unchanged.
        if (c.team_flags == 0) set(rdram(), q, teams::player::half_8a0, int16_t{7});
        run(func_80074A20, p, 1);
        // The cast makes the count print as a number; an int8_t would be streamed as a character.
        EXPECT_EQ(role(p), c.returning) << c.team_flags << " " << int(c.count);
        EXPECT_EQ(role(q), c.teammate) << c.team_flags << " " << int(c.count);
        // The return adds one without stopping at five: the last case goes from 5 to 6.
        EXPECT_EQ(in_play(0), c.count + 1);
        EXPECT_EQ(get(rdram(), p, teams::player::control), teams::control_computer);
        EXPECT_EQ(get(rdram(), p, teams::player::penalty_flags), 0u);
    }
}

// Three players of team 1 carry code 3, two boxed and one with no control, and none of them counts
// as its holder at first. The search then answers 0.
TEST_F(RosterTest, RoleHolderSkipsPlayersInTheBoxUnlessReleased) {
    const uint32_t boxed = teams::player_at(1, 0), released = teams::player_at(1, 3);
    for (uint32_t p : {boxed, released}) {
        set(rdram(), p, teams::player::half_8a0, int16_t{3});
        set(rdram(), p, teams::player::control, teams::control_boxed);
    }
    set(rdram(), teams::player_at(1, 1), teams::player::half_8a0, int16_t{3});
    set(rdram(), teams::player_at(1, 1), teams::player::control, teams::control_none);
    run(func_80074824, 1, 3);
    EXPECT_EQ(result_u32(ctx()), 0u);
    // The player's control is not touched by the test here, so the release alone makes the second
    // search find it. The other boxed player has the same code and is still passed over.
    run(func_80074BE4, released);
    run(func_80074824, 1, 3);
    EXPECT_EQ(result_u32(ctx()), released);
}

TEST_F(RosterTest, TheAnnouncerSaysTheStrengthWhenTheLastPlayerIsBack) {
    struct Case {
        int8_t own, other;  // counts in play before the return
        int16_t skaters;
        uint32_t phrase, a0, a1;
    };
    // The phrase depends on the counts after the return. 4 against 4 becomes 5 against 4, which
    // brings the power play phrase; the other cases leave the returning team level or behind and
    // bring the strength phrase. Its second argument falls as the team fills up: 70 for three in
    // play, 69 for four, 68 for five.
    for (const Case& c : std::vector<Case>{{4, 5, 5, sound::strength_phrase, 0, 68},
                                           {4, 4, 5, sound::power_play_phrase, 1, 0},
                                           {3, 5, 4, sound::strength_phrase, 1, 69},
                                           {2, 5, 5, sound::strength_phrase, 0, 70}}) {
        fakes_.clear_calls();
        const uint32_t p = teams::player_at(1, 1);
        set(rdram(), menus::game_options, menus::game_option::skaters_per_side, c.skaters);
        set(rdram(), team(1), teams::team::players_in_play, c.own);
        set(rdram(), team(0), teams::team::players_in_play, c.other);
        set(rdram(), p, teams::player::control, teams::control_boxed);
        run(func_80074A20, p, 1);
        // The door closes before the phrase is spoken, and exactly one phrase follows.
        EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{teams::close_door, c.phrase})) << int(c.own) << int(c.other);
        const auto calls = fakes_.calls_to(c.phrase);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a0, c.a0);
        // The second argument belongs to the strength phrase alone, so the 0 in the power play row
        // is only a filler and is not compared.
        if (c.phrase == sound::strength_phrase) {
            EXPECT_EQ(calls[0].a1, c.a1);
        }
    }
}

// Slot 3 is marked released but is not back yet, so this return raises the count from 3 to 4 and
// leaves both the door and the announcer for the last player to come back.
TEST_F(RosterTest, AReturnWhileATeammateIsOnTheWayBackChangesNothingElse) {
    const uint32_t p = teams::player_at(0, 1);
    set(rdram(), p, teams::player::control, teams::control_boxed);
    set(rdram(), team(0), teams::team::players_in_play, int8_t{3});
    set(rdram(), teams::player_at(0, 3), teams::player::penalty_flags, player_released);
    run(func_80074A20, p, 1);
    EXPECT_EQ(in_play(0), 4);
    EXPECT_TRUE(fakes_.calls().empty());
    // At a face-off (flag 0) with nobody on the way back the gate is shut, and no phrase follows.
    set(rdram(), teams::player_at(0, 3), teams::player::penalty_flags, uint8_t{0});
    set(rdram(), p, teams::player::control, teams::control_boxed);
    // No clear_calls() is needed before this run, because the check above has just shown that
    // nothing was recorded.
    run(func_80074A20, p, 0);
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{teams::shut_door}));
    EXPECT_EQ(fakes_.calls()[0].a0, 0u);
}

// func_80075244 takes team, position and line and answers 1 for a free place. A skater under
// computer or human control takes the place when both position and line match; a boxed one does
// not.
TEST_F(RosterTest, APlaceIsTakenBySkatersInPlayAndByTheTeamsPenalties) {
    const uint32_t p = teams::player_at(0, 2);  // position 2, line 0
    struct Case {
        uint8_t state;
        int8_t position, line;
        uint32_t free;
    };
    for (const Case& c : std::vector<Case>{{teams::control_computer, 2, 0, 0}, {teams::control_human, 2, 0, 0},
                                           {teams::control_boxed, 2, 0, 1}, {teams::control_computer, 2, 1, 1},
                                           {teams::control_computer, 3, 0, 1}}) {
        // Takes the five skaters out of play first, so that only the player under test can occupy
        // the place.
        for (uint32_t k = 0; k < 5; ++k) set(rdram(), teams::player_at(0, k), teams::player::control, teams::control_none);
        set(rdram(), p, teams::player::control, c.state);
        run(func_80075244, 0, static_cast<uint32_t>(c.position), static_cast<uint32_t>(c.line));
        EXPECT_EQ(result_u32(ctx()), c.free) << int(c.state) << " " << int(c.position) << "," << int(c.line);
    }
    // A penalty made at a place keeps it taken for its team only.
    set(rdram(), p, teams::player::control, teams::control_boxed);
    set(rdram(), p, teams::player::line, int8_t{2});
    penalise(p, 30);
    run(func_80075244, 0, 2, 2);
    EXPECT_EQ(result_u32(ctx()), 0u);
    run(func_80075244, 1, 2, 2);
    EXPECT_EQ(result_u32(ctx()), 1u);
}

TEST_F(RosterTest, FreePlacesAreTriedByPreferenceFromTheCurrentLine) {
    const uint32_t p = teams::player_at(1, 3);
    plant_game_data(preferences + 5 * 3, {2, 0, 1, 3, 4});
    // current_lines holds one byte for each position. Different start lines for positions 2 and 0
    // show that the line is looked up anew for each position.
    write_u8(rdram(), team(1) + teams::team::current_lines + 2, 1);
    write_u8(rdram(), team(1) + teams::team::current_lines + 0, 2);
    std::vector<std::pair<uint32_t, uint32_t>> tried;
    uint32_t free_after = 4;
    fakes_.fake(place_is_free, [&](uint8_t*, zirera_context* ctx) {
        // The try is stored before it is counted, so free_after is one-based: 4 means the fourth
        // question gets the yes.
        tried.emplace_back(arg_u32(ctx, 1), arg_u32(ctx, 2));
        set_result(ctx, tried.size() == free_after ? 1u : 0u);
    });
    set(rdram(), p, teams::player::user, int8_t{1});
    run(func_800754DC, p);
    EXPECT_EQ(result_u32(ctx()), 1u);
    EXPECT_EQ(tried, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}, {2, 2}, {2, 0}, {0, 2}}));
    // The recorded call has the position in its third argument and the line in its fourth, here 0
    // and 2. As the fake adds no player itself, the correction for the extra count shows up below
    // as 5 going down to 4.
    const auto taken = fakes_.calls_to(match_flow::players::take_roster_place);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].a0, p);
    EXPECT_EQ(taken[0].a1, 0u);
    EXPECT_EQ(taken[0].a2, 0u);
    EXPECT_EQ(taken[0].a3, 2u);
    EXPECT_EQ(taken[0].arg(4), 0u);
    // The place keeps the team's count (the model builder counted the record once more) and the
    // user's panel is redrawn.
    EXPECT_EQ(in_play(1), 4);
    EXPECT_EQ(fakes_.calls_to(player_panel).size(), 1u);
    // Nothing free in the fifteen tries.
    tried.clear();
    // Higher than the number of tries, so the answer stays no throughout: five positions times
    // three lines make the fifteen questions expected below.
    free_after = 99;
    run(func_800754DC, p);
    EXPECT_EQ(result_u32(ctx()), 0u);
    EXPECT_EQ(tried.size(), 15u);
}

// With no free place, func_80075650 looks for another entry of the same team and position to take
// over, and falls back on the entry it was given. The own entry is placed between two others so
// that unlinking it has to join its neighbours.
TEST_F(RosterTest, ASubstitutionThatTakesItsOwnEntryFreesItAndKeepsTheList) {
    fakes_.fake_returning(place_is_free, 0);
    const uint32_t before = penalise(teams::player_at(1, 1), 40);
    const uint32_t p = teams::player_at(1, 2);
    set(rdram(), p, teams::player::line, int8_t{1});
    const uint32_t own = penalise(p, 30);
    // Same position as the entry under test but the other team, so it must not be chosen.
    const uint32_t after = penalise(teams::player_at(0, 2), 20);
    set(rdram(), p, teams::player::control, teams::control_computer);
    run(func_80075650, own);
    // No free place and no earlier entry at position 2 of team 1: the entry is its own fallback.
    EXPECT_EQ(entries(), (std::vector<uint32_t>{before, after}));
    EXPECT_EQ(read_u32(rdram(), own), free_block);
    // The flag can still be read although the block is already back in the pool.
    EXPECT_NE(get(rdram(), own, penalty_entry::flags) & penalty_withheld, 0);
    const auto taken = fakes_.calls_to(match_flow::players::take_roster_place);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].a2, 2u);
    EXPECT_EQ(taken[0].a3, 1u);
    // Another entry at the position is taken over: its seconds move into this entry.
    const uint32_t q = teams::player_at(1, 4);
    set(rdram(), q, teams::player::position, int8_t{1});
    // This player's position was changed to 1, which matches the first entry of the test, worth 40
    // seconds. That entry is removed and its time added: 25 + 40 = 65. It was also the head of the
    // list, so the head has to move on to the next entry.
    const uint32_t second = penalise(q, 25);
    run(func_80075650, second);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{after, second}));
    EXPECT_EQ(get(rdram(), second, penalty_entry::seconds), 65.0f);
    EXPECT_EQ(get(rdram(), penalty_pool, penalty_list::head), after);
}

// The search starts at the slot after the given player, wraps from 4 to 0 and takes the first
// skater under computer control. From slot 1 with slot 2 boxed it reaches 3. Slot 5 is under
// computer control throughout and is still not picked, as the last case shows by finding nobody.
TEST_F(RosterTest, ControlPassesToTheNextComputerSkaterBySlot) {
    struct Case {
        uint32_t from;
        std::vector<uint8_t> states;  // slots 0-4
        int to;                       // -1 nobody
    };
    const uint8_t c = teams::control_computer, h = teams::control_human, b = teams::control_boxed;
    for (const Case& x : std::vector<Case>{{4, {c, c, c, c, h}, 0}, {4, {b, c, c, c, h}, 1}, {4, {b, b, b, c, h}, 3},
                                           {1, {c, h, b, c, c}, 3}, {2, {b, h, h, b, b}, -1}}) {
        fakes_.clear_calls();
        for (uint32_t k = 0; k < 5; ++k) set(rdram(), teams::player_at(0, k), teams::player::control, x.states[k]);
        run(func_80075C14, teams::player_at(0, x.from));
        const auto calls = fakes_.calls_to(match_flow::players::pass_control);
        if (x.to < 0) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << x.from;
        EXPECT_EQ(calls[0].a0, teams::player_at(0, x.from));
        EXPECT_EQ(calls[0].a1, teams::player_at(0, static_cast<uint32_t>(x.to)));
    }
}

TEST_F(RosterTest, SeatsBesideTheBoards) {
    set(rdram(), teams::rink_geometry, teams::rink::half_width, 20.0f);
    struct Case {
        uint32_t team, seat;
        int16_t rink;
        float x, z;
    };
    // With a half width of 20, x is -(20 + 3.5) for rink option 0 and -(20 + 4) for option 1. The
    // distance along the boards is 12 for seat 0 and 7 for seat 1 on option 0, and 14 for seat 0
    // on option 1; it is negative for team 0 and positive for team 1.
    for (const Case& c : std::vector<Case>{{1, 1, 0, -23.5f, 7.0f}, {0, 1, 0, -23.5f, -7.0f}, {1, 0, 1, -24.0f, 14.0f},
                                           {0, 0, 1, -24.0f, -14.0f}, {0, 0, 0, -23.5f, -12.0f}}) {
        fakes_.clear_calls();
        const uint32_t p = teams::player_at(c.team, 2);
        set(rdram(), menus::game_options, menus::game_option::rink_size_option, c.rink);
        set(rdram(), p, teams::player::own_marker, 0x80310000u);
        set(rdram(), p, teams::player::control, teams::control_computer);
        run(func_80075F3C, p, c.seat);
        EXPECT_EQ(seated_, (std::vector<float>{c.x, 0.0f, c.z})) << c.team << c.seat << c.rink;
        EXPECT_EQ(get(rdram(), p, teams::player::control), teams::control_boxed);
        EXPECT_EQ(get(rdram(), p, teams::player::own_marker), 0u);
        // The order counts: the marker goes and control returns to the computer before the pose
        // and action are reset, and the player is moved last.
        EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{graphics::destroy_instance, match_flow::simulation::return_to_computer,
                                                              graphics::pose_at_clip_start, teams::reset_action,
                                                              teams::place_player}));
        // The field reads 0 by now, so this shows that the old marker was passed on before it was
        // cleared. The value is only a number to the fake, which does not look behind it.
        EXPECT_EQ(fakes_.calls_to(graphics::destroy_instance)[0].a0, 0x80310000u);
        const auto placed = fakes_.calls_to(teams::place_player)[0];
        EXPECT_EQ(placed.a1, 1u);
        EXPECT_EQ(placed.a2, 0x3FC90FDBu);
        const auto computer = fakes_.calls_to(match_flow::simulation::return_to_computer)[0];
        EXPECT_EQ(computer.a0, c.team);
        EXPECT_EQ(computer.a1, p);
        EXPECT_EQ(computer.a2, 0u);
    }
}

// Runs a penalty from the call to the return through the same functions the other tests check one
// at a time. The steps between them that belong to other code are set by hand.
TEST_F(RosterTest, APenalisedPlayerServesThePenaltyAndReturns) {
    const uint32_t p = teams::player_at(1, 3);
    const uint32_t e = penalise(p, 2);
    ASSERT_EQ(get(rdram(), p, teams::player::penalty_flags), player_to_box);
    // The processing sends the player to the box; the face-off seats it.
    set(rdram(), p, teams::player::penalty_flags, uint8_t{0});
    set(rdram(), p, teams::player::control, teams::control_boxed);
    set(rdram(), team(1), teams::team::players_in_play, int8_t{4});
    // Seating comes before the clock starts here, and its recorded calls are the reason the list
    // is cleared ahead of the return.
    run(func_80075F3C, p, 0);
    // Four frames of half a second: the clock runs out; the fifth walk releases the player.
    for (int f = 0; f < 4; ++f) run(func_80074F3C, 0);
    // 2 seconds less four times 0.5 is exactly 0, with no rounding. Reaching zero does not release
    // the player yet; the entry is still there and the next walk finds it run out.
    EXPECT_EQ(get(rdram(), e, penalty_entry::seconds), 0.0f);
    EXPECT_EQ(get(rdram(), p, teams::player::penalty_flags) & player_released, 0);
    run(func_80074F3C, 0);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(get(rdram(), p, teams::player::penalty_flags), player_released);
    // Skating back it reaches the ice: in play again, at even strength.
    fakes_.clear_calls();
    run(func_80074A20, p, 1);
    EXPECT_EQ(get(rdram(), p, teams::player::control), teams::control_computer);
    EXPECT_EQ(get(rdram(), p, teams::player::penalty_flags), 0u);
    EXPECT_EQ(in_play(1), 5);
    // Four in play before the return and no team flags give code 2, as in the first case of the
    // role code test.
    EXPECT_EQ(role(p), 2);
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{teams::close_door, sound::strength_phrase}));
    EXPECT_EQ(fakes_.calls_to(sound::strength_phrase)[0].a1, 68u);
}

} // namespace
} // namespace brelk::test::roster_test
