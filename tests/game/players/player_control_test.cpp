// Player control and roster: switch candidates at the bar, what a handover writes, an exchange
// done twice, a team without a free skater slot, a stored user slot out of range, the action
// reset and the activity test.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_8006D1A4, func_8006DA54, func_8006DDF0, func_8006E08C, func_8006E328, func_8006F014;
}

namespace brelk::test::player_control_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
using brelk::game::simulation::user_table;
namespace puck_record = brelk::game::simulation::puck_record;

// Address of a panel record in otherwise unused memory. The word at offset 4 holds its marker
// instance, and zero there means it has none.
constexpr uint32_t panel = 0x80244000;

// Runs the real roster routines with their outward calls faked, so that a test can check both the
// bytes they change and the arguments they pass on.
class PlayerControlTest : public GameTest {
protected:
    // The faked routines only record their calls. Without this the switch test would carry out
    // real handovers, and the byte comparisons would include what the called routines write.
    PlayerControlTest() {
        load_game_code();
        for (uint32_t a : {hand_over, fight_meter_bar, place_in_slot, graphics::destroy_instance, graphics::reparent_display,
                           audio::player_action_event, ::brelk::game::match_flow::simulation::return_to_computer})
            fakes_.fake(a);
        set(rdram(), match_flow::game_clock, 50.0f);
        set(rdram(), match_flow::match_state, match_flow::match::game_state, 1);
        // The routines receive bare record addresses and read team and slot from the record
        // itself, so these must agree with the position in the table. A user of -1 means that no
        // user drives the player.
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t s = 0; s < slots_per_team; ++s) {
                const uint32_t p = player_at(t, s);
                set(rdram(), p, player::team, static_cast<int8_t>(t));
                set(rdram(), p, player::slot, static_cast<int8_t>(s));
                set(rdram(), p, player::user, int8_t{-1});
            }
    }
    // Sets x alone, so in the switch test the distances to the puck can be read straight from the
    // table.
    void place_on_x(uint32_t p, float x) { set(rdram(), p, player::x, x); }
    // Forgets earlier calls first, so the counts a test checks belong to this one call. Arguments
    // that aren't given are passed as 0.
    uint32_t call(zirera_func_t* f, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
        fakes_.clear_calls();
        set_arg(ctx(), 0, a0);
        set_arg(ctx(), 1, a1);
        set_arg(ctx(), 2, a2);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    // Collects the event number, the first argument, in the order of the calls, so an empty list
    // means silence.
    std::vector<uint32_t> sounds() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes_.calls_to(audio::player_action_event)) out.push_back(c.a0);
        return out;
    }
};

// In the first row the free team-mates stand at 60, 40, 70 and 90, so slot 2 at 40 wins and the
// table says 3, its slot plus one.
TEST_F(PlayerControlTest, SwitchTakesTheNearestFreeTeamMateInsideTheBar) {
    const uint32_t me = player_at(0, 0);
    // The puck at x = 0; the user's skater 30 away: the bar is 80.
    const struct {
        const char* what;
        float x[5];
        uint8_t control[5];
        int16_t state[5];
        // Adding one to the slot leaves 0 free for no holder. Eleven lies outside the range 1 to 5
        // and marks the opponent in slot 0.
        uint32_t holder;  // 0, or the holder's slot + 1 on team 0, or 11: an opponent
        uint32_t expected;  // slot + 1, 0 none
    } cases[] = {
        {"nearest of two", {30, 60, 40, 70, 90}, {1, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, 0, 3},
        {"exactly at the bar is not taken", {30, 80, 90, 80, 85}, {1, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, 0, 0},
        {"just inside the bar", {30, 79.5f, 90, 80, 85}, {1, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, 0, 2},
        {"a fallen team-mate is never chosen", {30, 1, 50, 90, 90}, {1, 2, 2, 2, 2}, {0, 40, 0, 0, 0}, 0, 3},
        {"states 123-126 and 35 too", {30, 1, 2, 3, 4}, {1, 2, 2, 2, 2}, {0, 123, 126, 35, 50}, 0, 0},
        {"humans and boxed skaters are no candidates", {30, 1, 2, 90, 90}, {1, 1, 5, 2, 2}, {0, 0, 0, 0, 0}, 0, 0},
        {"a computer team-mate with the puck, however far", {30, 1, 2, 3, 500}, {1, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, 5, 5},
        {"a human holder is no shortcut", {30, 1, 2, 3, 500}, {1, 2, 2, 2, 1}, {0, 0, 0, 0, 0}, 5, 2},
        {"an opponent's puck is no shortcut", {30, 200, 10, 300, 400}, {1, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, 11, 3},
        {"the user's own skater never", {0, 200, 300, 300, 400}, {1, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, 0, 0},
    };
    set(rdram(), player_at(1, 0), player::control, control_computer);
    for (const auto& c : cases) {
        // Position, control and state are rewritten for the five skaters in every case, so no case
        // depends on the order of the table.
        for (uint32_t s = 0; s < 5; ++s) {
            const uint32_t p = player_at(0, s);
            place_on_x(p, c.x[s]);
            set(rdram(), p, player::control, c.control[s]);
            set(rdram(), p, player::action_state, c.state[s]);
        }
        // Turns the code of the table into a record address: 5 becomes slot 4 of team 0, and 0
        // becomes a null holder.
        const uint32_t holder = c.holder == 0 ? 0 : c.holder == 11 ? player_at(1, 0) : player_at(0, c.holder - 1);
        set(rdram(), puck, puck_record::holder, holder);
        const uint32_t switched = call(func_8006E328, me);
        const auto handovers = fakes_.calls_to(hand_over);
        EXPECT_EQ(switched, c.expected != 0 ? 1u : 0u) << c.what;
        // Stops the test on a wrong count, because the checks below read the first recorded call
        // and there may be none.
        ASSERT_EQ(handovers.size(), c.expected != 0 ? 1u : 0u) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(handovers[0].a0, me) << c.what;
            EXPECT_EQ(handovers[0].a1, player_at(0, c.expected - 1)) << c.what;
        }
        // Exactly one event per request: 45 when the switch happens, 46 when no team-mate
        // qualifies.
        EXPECT_EQ(sounds(), std::vector<uint32_t>{c.expected != 0 ? 45u : 46u}) << c.what;
    }
    // Only a human outside game state 7 may ask, and then silently.
    set(rdram(), puck, puck_record::holder, 0u);
    set(rdram(), me, player::control, control_computer);
    EXPECT_EQ(call(func_8006E328, me), 0u);
    EXPECT_TRUE(sounds().empty());
    set(rdram(), me, player::control, control_human);
    set(rdram(), match_flow::match_state, match_flow::match::game_state, 7);
    EXPECT_EQ(call(func_8006E328, me), 0u);
    EXPECT_TRUE(sounds().empty());
}

// Seeds both records with different patterns, hands the user over once and compares the complete
// list of changed bytes. A field that is copied, exchanged or left alone can then be told apart.
TEST_F(PlayerControlTest, AHandoverMovesWhatTravelsWithTheUserAndNothingElse) {
    const uint32_t from = player_at(0, 1), to = player_at(0, 3);
    // Byte 1 of the user's record holds the slot the user plays in. It starts at 1, the slot of
    // the old player, and has to follow to 3.
    const uint32_t user = user_table.at(1);
    set(rdram(), from, player::control, control_human);
    set(rdram(), to, player::control, control_computer);
    set(rdram(), from, player::user, int8_t{1});
    set(rdram(), user, Field<int8_t>{0x01}, int8_t{1});
    plant_word(from + 0x2C4, 0x80250000);
    plant_word(to + 0x2C4, 0x12345678);
    plant_word(from + 0x2C8, panel);
    plant_word(to + 0x2C8, 0x23456789);
    // Each byte differs between the two players and within its own block, so a copy that is too
    // short or shifted shows up. The block at 0x284 is expected to change in the new player only.
    for (uint32_t i = 0; i < 16; ++i) {
        plant_byte(from + 0x284 + i, static_cast<uint8_t>(0x41 + i));
        plant_byte(to + 0x284 + i, static_cast<uint8_t>(0x91 + i));
    }
    // Another block that is copied to the new player while the old one keeps its own bytes.
    for (uint32_t i = 0; i < 48; ++i) {
        plant_byte(from + 0x184 + i, static_cast<uint8_t>(0x11 + i));
        plant_byte(to + 0x184 + i, static_cast<uint8_t>(0x80 + i));
    }
    // This word is exchanged rather than copied, which is why the two values are read back from
    // both sides below.
    plant_word(from + 0x17C, 0x31323334);
    plant_word(to + 0x17C, 0x21222324);
    // The same nonzero pattern goes into both records, because a byte that already held its new
    // value would be missing from the list of changes.
    for (uint32_t off : {0x154u, 0x158u, 0x164u, 0x168u}) {
        plant_word(from + off, 0x11111111);
        plant_word(to + off, 0x11111111);
    }
    set(rdram(), from, player::burst_mark, 49.75f);  // a burst a quarter second old
    set(rdram(), from, player::power_check_end, 10.0f);
    // These two words lie between the seeded pairs. They change in the new player but not in the
    // old one, so there the list has one range of 24 bytes and here two ranges of 8.
    plant_word(to + 0x15C, 0x55667788);
    plant_word(to + 0x160, 0x55667788);
    plant_word(from + 0x29C, 0x01020304);
    const auto before = snapshot();
    call(func_8006E08C, from, to);
    // The panel has no marker yet: nothing to re-attach.
    EXPECT_TRUE(fakes_.calls_to(graphics::reparent_display).empty());
    // The clock is at 50 and the burst began at 49.75. The end time of 10.0 arrives as 9.75, a
    // quarter second lower.
    EXPECT_EQ(get(rdram(), to, player::power_check_end), 9.75f) << "lowered by what the burst has left";
    const auto back = fakes_.calls_to(::brelk::game::match_flow::simulation::return_to_computer);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].a1, from);
    EXPECT_EQ(fakes_.calls_to(fight_meter_bar).at(0).a0, to);
    // Neighbouring changed bytes count as one range, so the two words at 0x2C4 and 0x2C8 appear as
    // a single entry of 8 bytes.
    const std::vector<ByteRange> expected = {
        {user + 1, 1},                                                    // the user's slot: 1 -> 3
        {from + 0x154, 8}, {from + 0x164, 8}, {from + 0x17C, 4}, {from + 0x29C, 4}, {from + 0x2B9, 1},
        {to + 0x154, 24}, {to + 0x17C, 4}, {to + 0x184, 48}, {to + 0x284, 16}, {to + 0x2A9, 1}, {to + 0x2B4, 1}, {to + 0x2C4, 8},
    };
    // The list above is grouped by record, but the comparison needs the ranges in order of
    // address.
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end(), [](const ByteRange& a, const ByteRange& b) { return a.address < b.address; });
    // Equality works in both directions: a byte that should have moved and didn't fails the test,
    // and so does a byte that changed without being listed.
    EXPECT_EQ(written_since(before), sorted);
    EXPECT_EQ(read_u32(rdram(), from + 0x17C), 0x21222324u);
    EXPECT_EQ(read_u32(rdram(), to + 0x17C), 0x31323334u);
    // With users on the other side the timers stay the new player's own.
    set(rdram(), team_table.at(1), team::human_team, uint8_t{1});
    set(rdram(), to, player::burst_mark, 3.0f);
    // Team 1 now counts as a human team. The new player's burst mark of 3.0 survives, though the
    // first handover did overwrite its timers.
    call(func_8006E08C, from, to);
    EXPECT_EQ(get(rdram(), to, player::burst_mark), 3.0f);
}

// An exchange is its own inverse. The checks after the first call prove that something moved,
// since the final comparison alone would also hold for a routine that did nothing.
TEST_F(PlayerControlTest, AnExchangeDoneTwiceRestoresBothRecords) {
    const uint32_t a = player_at(1, 0), b = player_at(1, 4);
    set(rdram(), a, player::user, int8_t{2});
    set(rdram(), user_table.at(2), Field<int8_t>{0x01}, int8_t{0});
    set(rdram(), a, player::control, control_human);
    set(rdram(), b, player::control, control_computer);
    for (uint32_t i = 0; i < 48; ++i) plant_byte(a + 0x184 + i, static_cast<uint8_t>(i + 1));
    for (uint32_t i = 0; i < 16; ++i) plant_byte(b + 0x284 + i, static_cast<uint8_t>(0xA0 + i));
    plant_word(a + 0x2C4, 0x80250000);
    // The marked panel starts with b and moves to a, so one re-attachment is expected. The old
    // panel word of a leads to no second one.
    plant_word(b + 0x2C8, panel);
    plant_word(panel + 4, 0x80245000);  // a marker instance: re-attached under b's model
    plant_word(a + 0x30, 0x80246000);
    plant_word(b + 0x30, 0x80246100);
    plant_word(a + 0x17C, 7);
    const auto before = snapshot();
    call(func_8006F014, a, b);
    EXPECT_EQ(get(rdram(), b, player::user), 2);
    EXPECT_EQ(get(rdram(), a, player::user), -1);
    EXPECT_EQ(get(rdram(), a, player::control), control_human) << "control bytes stay";
    // User 2 moved from slot 0 to slot 4, and its own record has to say so, or user and player
    // would point at different places.
    EXPECT_EQ(read_s8(rdram(), user_table.at(2) + 1), 4);
    EXPECT_EQ(read_u32(rdram(), b + 0x17C), 7u);
    EXPECT_EQ(fakes_.calls_to(graphics::reparent_display).size(), 1u) << "a's panel is now the marked one";
    // The bar is updated once for each of the two players, as either may have gained or lost its
    // user.
    EXPECT_EQ(fakes_.calls_to(fight_meter_bar).size(), 2u);
    call(func_8006F014, a, b);
    // Compares the end with the state before the first call, so this demands that every byte came
    // back, including those no line above names.
    EXPECT_EQ(written_since(before), std::vector<ByteRange>{});
}

TEST_F(PlayerControlTest, AFullTeamGetsNoComputerPlayer) {
    // Slot 2 is boxed and the other four belong to the computer. A boxed skater still occupies his
    // slot, so none is free.
    for (uint32_t s = 0; s < 5; ++s) set(rdram(), player_at(0, s), player::control, s == 2 ? control_boxed : control_computer);
    const auto before = snapshot();
    // The first argument is 0 where a user record would go, which asks for a computer player. The
    // answer 0 means that nobody was placed, and no byte may have changed.
    EXPECT_EQ(call(func_8006DA54, 0, 0, 9), 0u);
    EXPECT_EQ(written_since(before), std::vector<ByteRange>{});
    EXPECT_TRUE(fakes_.calls_to(place_in_slot).empty());
    // A free slot 3: the team's line choice for it, the computer as controller.
    set(rdram(), player_at(0, 3), player::control, control_none);
    // One choice byte per slot: the 2 written at slot 3 has to arrive as the fourth argument of
    // the placing call.
    plant_byte(mode_screens::position_line_choices.at(0) + 3, 2);
    EXPECT_EQ(call(func_8006DA54, 0, 0, 9), player_at(0, 3));
    const auto placed = fakes_.calls_to(place_in_slot);
    ASSERT_EQ(placed.size(), 1u);
    // A 1 here goes with an empty slot. The next test expects 0, where a computer skater already
    // stands in the slot.
    EXPECT_EQ(placed[0].a1, 1u);
    // Minus one as an unsigned word: no user drives the new player.
    EXPECT_EQ(placed[0].a2, 0xFFFFFFFFu);
    EXPECT_EQ(placed[0].a3, 2u);
    // The third argument of the request is handed on unchanged.
    EXPECT_EQ(placed[0].arg(4), 9u);
    EXPECT_EQ(get(rdram(), player_at(0, 3), player::user), -1);
}

// The side count is set to 7, so the stored slots 5 and 6 lie below it and would pass a check
// against that count. They must be refused all the same, because the skaters end at slot 4.
TEST_F(PlayerControlTest, AStoredSlotOutsideTheSkatersIsIgnored) {
    const uint32_t user = user_table.at(0), other = user_table.at(1);
    set(rdram(), front_end::game_options, front_end::game_option::skaters_per_side, int16_t{7});
    set(rdram(), team_table.at(1), team::first_user, int8_t{0});
    set(rdram(), team_table.at(1), team::second_user, int8_t{1});
    set(rdram(), other, Field<int8_t>{0x00}, int8_t{2});
    set(rdram(), other, Field<int8_t>{0x01}, int8_t{0});
    set(rdram(), user, Field<int8_t>{0x05}, int8_t{-1});
    const struct {
        int8_t stored;
        uint32_t slot;
    } cases[] = {{6, 1}, {5, 1}, {-1, 1}, {3, 3}};
    // The other user of the team is recorded in slot 0, and the replacement for a bad slot is
    // expected to be slot 1. A stored 3 is a valid skater slot and is used as it is.
    for (const auto& c : cases) {
        set(rdram(), user, Field<int8_t>{0x01}, c.stored);
        // Gives the team back to the computer before each request, slot 5 included, so a case
        // doesn't inherit the player taken in the one before.
        for (uint32_t s = 0; s < 6; ++s) set(rdram(), player_at(1, s), player::control, control_computer);
        EXPECT_EQ(call(func_8006DA54, user, 1, 0), player_at(1, c.slot)) << int(c.stored);
        // The user's record is corrected as well, so a bad slot doesn't survive the request.
        EXPECT_EQ(read_s8(rdram(), user + 1), static_cast<int8_t>(c.slot));
        EXPECT_EQ(get(rdram(), player_at(1, c.slot), player::user), 0);
        EXPECT_EQ(fakes_.calls_to(place_in_slot).at(0).a1, 0u) << "a computer skater is already in play";
    }
}

TEST_F(PlayerControlTest, ActionResetAndActivity) {
    const uint32_t p = player_at(0, 2);
    // A one in every byte shows exactly which halves and single bytes the reset clears, since
    // several of these words are shared with fields that must stay.
    for (uint32_t off : {0x140u, 0x144u, 0x1A0u, 0x1A4u, 0x2B4u, 0x2B8u, 0x164u, 0x174u}) plant_word(p + off, 0x01010101);
    // In mode 2 one second is taken off the clock, but only if the result isn't negative: 1.0
    // becomes 0.0, while 0.5 stays 0.5 instead of turning into -0.5.
    const struct {
        int16_t mode;
        float clock, expected;
    } clocks[] = {{0, 50.0f, 50.0f}, {2, 50.0f, 49.0f}, {2, 0.5f, 0.5f}, {2, 1.0f, 0.0f}};
    for (const auto& c : clocks) {
        set(rdram(), match_flow::match_state, match_flow::match::mode, c.mode);
        set(rdram(), match_flow::game_clock, c.clock);
        call(func_8006DDF0, p);
        EXPECT_EQ(get(rdram(), p, player::possession_time), c.expected) << c.mode << " " << c.clock;
    }
    EXPECT_EQ(read_u32(rdram(), p + 0x140), 0u);
    EXPECT_EQ(read_u32(rdram(), p + 0x144), 0u);
    // Words are big-endian, so the upper half is the halfword at 0x1A0, which stays, and the one
    // at 0x1A2 is cleared.
    EXPECT_EQ(read_u32(rdram(), p + 0x1A0), 0x01010000u) << "the drive flag stays";
    // The other way round here: the halfword at 0x1A4 is cleared and the one at 0x1A6 stays.
    EXPECT_EQ(read_u32(rdram(), p + 0x1A4), 0x00000101u) << "the command half stays";
    EXPECT_EQ(read_u32(rdram(), p + 0x2B4), 0x01000000u) << "the control byte stays";
    // Only the first byte, at 0x2B8, is cleared; the three after it keep their values.
    EXPECT_EQ(read_u32(rdram(), p + 0x2B8), 0x00010101u);
    EXPECT_EQ(read_u32(rdram(), p + 0x164), 0u);
    EXPECT_EQ(read_u32(rdram(), p + 0x174), 0u);
    set(rdram(), kernel::input_clock, 100.0f);
    // The input clock stands at 100. A human whose last input is 9.5 seconds old counts as active,
    // and at exactly 10 seconds no longer does. A computer player gives 2 however old the stamp
    // is, and controls 3 and 5 give 0 even with input one second old.
    const struct {
        uint8_t control;
        float stamp;
        uint32_t result;
    } activity[] = {{2, 0.0f, 2}, {1, 90.5f, 1}, {1, 90.0f, 0}, {3, 99.0f, 0}, {5, 99.0f, 0}};
    for (const auto& c : activity) {
        set(rdram(), p, player::control, c.control);
        set(rdram(), p, player::input_stamp, c.stamp);
        EXPECT_EQ(call(func_8006D1A4, p), c.result) << int(c.control) << " " << c.stamp;
    }
}

} // namespace
} // namespace brelk::test::player_control_test
