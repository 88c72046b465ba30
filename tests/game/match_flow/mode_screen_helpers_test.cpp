// Mode-screen helpers on the fixture: the join-in and pause pass by user state, user activation
// and the team it claims, the leave-on-button channels and dwell, the START check, random team
// ids, and the team summaries.
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// These guest routines are run directly on emulated memory: a test plants records and arguments,
// calls one routine with rdram() and ctx(), then reads back the result register and the memory it
// changed. Input goes through a fake of the kernel's channel query, which answers from a list the
// test fills and logs what was asked. Loops over cases reuse one fixture, so whatever a routine
// may have changed and the next case depends on is planted again before each call.
zirera_func_t func_8000FE20, func_8000F560, func_8000FB54, func_800100C8, func_8000F948, func_8000F9F4, func_8000FB00,
    func_8000FA48;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;

constexpr uint32_t m = match_state;
constexpr uint32_t pads = 0x80380000;  // four pad records, the join channel 30 + user

// Holds what the tests share: loaded game code, quiet fakes for pad reset and interface sounds,
// and four users with a pad record each. Users 0 and 1 are on team 0, users 2 and 3 on team 1,
// from u / 2.
class HelpersTest : public GameTest {
protected:
    HelpersTest() {
        load_game_code();
        fake_quietly(fakes_, {users::reset_pad_channels, menus::audio::interface_event});
        // Channel queries are logged in call order before they are answered, so a test can check
        // which channels were asked as well as the outcome. The answer is 1 only for a channel
        // listed in pressed_.
        fakes_.fake(kernel::channel_event_in_frame, [this](uint8_t*, zirera_context* ctx) {
            const uint32_t channel = arg_u32(ctx, 0);
            tested_.push_back(channel);
            set_result(ctx, std::count(pressed_.begin(), pressed_.end(), channel) > 0 ? 1u : 0u);
        });
        for (uint32_t u = 0; u < 4; ++u) {
            set(rdram(), users::user_table.at(u), users::user_record::pad_record, pads + 0x20 * u);
            // Each pad record gets its own join channel, so pressing 31 is user 1 alone.
            plant_halfword(pads + 0x20 * u + join_channel_entry, static_cast<uint16_t>(30 + u));
            set(rdram(), users::user_table.at(u), users::user_record::team, static_cast<int8_t>(u / 2));
        }
        // Tests start in the front end; those that need play must set it themselves.
        set_game_state(rdram(), state_front_end);
    }
    // The vector must hold four states, one per user, since it is indexed without a check.
    void states(std::vector<int8_t> s) {
        for (uint32_t u = 0; u < 4; ++u) set(rdram(), users::user_table.at(u), users::user_record::state, s[u]);
    }
    std::vector<int8_t> states() const {
        std::vector<int8_t> out;
        for (uint32_t u = 0; u < 4; ++u) out.push_back(get(rdram(), users::user_table.at(u), users::user_record::state));
        return out;
    }
    // pressed_ is the input a test sets, tested_ the log of queried channels. The log keeps
    // growing until a test clears it.
    std::vector<uint32_t> pressed_, tested_;
};

// In each row the expected result equals the largest user state after the pass: {1, 5, 0, 0} gives
// 5. That last row also shows that presses by users in states 1 and 5 during play neither change a
// state nor pause.
TEST_F(HelpersTest, JoinInPassByUserState) {
    struct Case {
        std::vector<int8_t> before;
        std::vector<uint32_t> pressed;
        int16_t mode, kind;
        int32_t demo, state;
        std::vector<int8_t> after;
        uint32_t result;
        uint8_t pause;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, {}, 0, 0, 0, state_front_end, {0, 0, 0, 0}, 0, 0},
        {{0, 0, 0, 0}, {31}, 0, 0, 0, state_front_end, {0, 1, 0, 0}, 1, 0},
        {{0, 0, 0, 0}, {31}, 0, 0, 1, state_play, {0, 1, 0, 0}, 1, 0},   // a demonstration lets anyone join
        {{0, 0, 0, 0}, {31}, 0, 0, 0, state_play, {0, 0, 0, 0}, 0, 0},   // not during a game
        {{0, 0, 0, 0}, {31}, 0, 2, 0, state_front_end, {0, 0, 0, 0}, 0, 0},
        {{0, 0, 0, 0}, {31}, 4, 0, 0, state_front_end, {0, 0, 0, 0}, 0, 0},
        {{3, 0, 0, 0}, {}, 0, 0, 0, state_play, {1, 0, 0, 0}, 1, 0},     // leaving users wait again
        {{2, 2, 0, 0}, {31}, 0, 0, 0, state_play, {2, 2, 0, 0}, 2, 2},   // user 1 pauses
        {{1, 5, 0, 0}, {30, 31}, 0, 0, 0, state_play, {1, 5, 0, 0}, 5, 0},
    };
    for (const Case& c : cases) {
        states(c.before);
        pressed_ = c.pressed;
        set(rdram(), m, match::mode, c.mode);
        set(rdram(), m, match::kind, c.kind);
        set(rdram(), m, match::demonstration, c.demo);
        set_game_state(rdram(), c.state);
        set(rdram(), menus::pause_flag, uint8_t{0});
        func_8000FE20(rdram(), ctx());
        EXPECT_EQ(states(), c.after);
        EXPECT_EQ(result_u32(ctx()), c.result);
        EXPECT_EQ(get(rdram(), menus::pause_flag), c.pause);
        // The replay request is checked only for the row that pauses.
        if (c.pause != 0) { EXPECT_EQ(get(rdram(), replay_record_request), 1); }
    }
}

// With the period started at 100, clocks 100 and 115 leave the 30 on the timer, while 115.5 and 99
// set it to 0. The grace thus spans 0 to 15 with both ends included, and a clock before the start
// counts as outside. The press does not raise the pause flag here.
TEST_F(HelpersTest, ModeFourJoinChannelEndsTheSpecialPeriodOutsideItsGrace) {
    struct Case {
        float clock;
        float left;
    };
    for (const Case& c : std::vector<Case>{{100.0f, 30.0f}, {115.0f, 30.0f}, {115.5f, 0.0f}, {99.0f, 0.0f}}) {
        states({2, 0, 0, 0});
        pressed_ = {30};
        set(rdram(), m, match::mode, int16_t{4});
        set(rdram(), m, match::special_start, 100.0f);
        set(rdram(), m, match::time_left, 30.0f);
        set(rdram(), game_clock, c.clock);
        func_8000FE20(rdram(), ctx());
        EXPECT_EQ(get(rdram(), m, match::time_left), c.left) << c.clock;
        EXPECT_EQ(get(rdram(), menus::pause_flag), 0);
    }
}

// User 1 is on team 0. It takes the team when there is no owner (-1) or when owner 0 is in state
// 0, but not when owner 0 is in state 2. It moves to state 1 in all three cases, whether or not it
// got the team.
TEST_F(HelpersTest, AJoiningUserTakesItsTeamOnlyFromAnInactiveOwner) {
    struct Case {
        int8_t owner, owner_state;
        int8_t after;
    };
    for (const Case& c : std::vector<Case>{{-1, 0, 1}, {0, 0, 1}, {0, 2, 0}}) {
        states({c.owner_state, 0, 0, 0});
        set(rdram(), teams::team_table.at(0), teams::team::owner, c.owner);
        set_arg(ctx(), 0, 1);
        func_8000F560(rdram(), ctx());
        EXPECT_EQ(get(rdram(), teams::team_table.at(0), teams::team::owner), c.after);
        EXPECT_EQ(states()[1], 1);
    }
    // The pad whose channels are reset last is user 1's own record, one 0x20 step past the first.
    EXPECT_EQ(first_arguments(fakes_, users::reset_pad_channels).back(), pads + 0x20);
}

TEST_F(HelpersTest, LeavingNeedsATestedChannelAndTheDwell) {
    plant_game_value(0x800AA4F0, 1.0);
    set(rdram(), attract_index, 3);
    set(rdram(), attract_seen_index, 3);
    set(rdram(), attract_dwell_start, 10.0f);
    struct Case {
        std::vector<uint32_t> pressed;
        float clock;
        uint32_t result;
    };
    // A channel is the action plus 14 times the port, so 47 is action 5 on port 3 and 21, 35 and
    // 49 are action 7 on ports 1 to 3. The dwell began at 10: 10.5 is too early, and 11.0, exactly
    // 1.0 later, is enough.
    for (const Case& c : std::vector<Case>{{{7}, 20.0f, 0}, {{21, 35, 49}, 20.0f, 0},  // action 7 never leaves
                                           {{47}, 20.0f, 1}, {{47}, 10.5f, 0}, {{55}, 11.0f, 1}, {{}, 20.0f, 0}}) {
        pressed_ = c.pressed;
        tested_.clear();
        set(rdram(), game_clock, c.clock);
        func_8000FB54(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.result) << c.clock;
    }
    // Every channel but action 7's, action by action over the four ports.
    pressed_ = {};
    // Dropping the earlier log leaves the channels of one call, and with nothing pressed no hit
    // can cut the scan short.
    tested_.clear();
    func_8000FB54(rdram(), ctx());
    EXPECT_EQ(tested_, (std::vector<uint32_t>{5, 19, 33, 47, 6, 20, 34, 48, 4, 18, 32, 46, 8, 22, 36, 50, 9, 23,
                                              37, 51, 10, 24, 38, 52, 11, 25, 39, 53, 12, 26, 40, 54, 13, 27, 41, 55}));
    // A new attract entry restarts the dwell.
    set(rdram(), attract_index, 4);
    set(rdram(), game_clock, 30.0f);
    // Channel 5 would leave once the dwell is over, so the 0 result comes from the restart at 30.
    pressed_ = {5};
    func_8000FB54(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0u);
    EXPECT_EQ(get(rdram(), attract_dwell_start), 30.0f);
    EXPECT_EQ(get(rdram(), attract_seen_index), 4);
}

// Gathering input is faked so that the planted presses stand as they are. Only 0x1000 counts as
// START, and it stores pad 2 from the faked accepting pad; otherwise the stored pad stays -1.
TEST_F(HelpersTest, StartCheckRemembersThePadThatPressed) {
    fakes_.fake(menus::gather_menu_input);
    fakes_.fake_returning(menus::accepting_pad, 2);
    for (auto [presses, result, pad] : std::vector<std::tuple<uint16_t, uint32_t, int32_t>>{
             {0x8000, 0, -1}, {0x1000, 1, 2}}) {
        set(rdram(), attract_start_pad, -1);
        set(rdram(), menus::menu_new_presses, presses);
        func_800100C8(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), result);
        EXPECT_EQ(get(rdram(), attract_start_pad), pad);
    }
    // One sound over both passes means the rejected press made none.
    EXPECT_EQ(first_arguments(fakes_, menus::audio::interface_event), (std::vector<uint32_t>{61}));
}

// Draws are cut to whole numbers: 26.0 is out of range, 25.9 and 25.0 both give the excluded 25,
// and 24.99 gives 24. Each rejected value costs another draw, hence four.
TEST_F(HelpersTest, RandomTeamIdsAvoidTheGivenOneAndStayBelow26) {
    RandomSource random(fakes_);
    random.script_floats({26.0f, 25.9f, 25.0f, 24.99f});
    set_arg(ctx(), 0, 25);
    func_8000F948(rdram(), ctx());
    EXPECT_EQ(result_s32(ctx()), 24);
    EXPECT_EQ(random.float_draws(), 4u);
}

// The summary's layout pinned at the offsets its record gives: team +0x343C word, +0x3440,
// +0x3442, +0x3444 halfwords, +0x344A..+0x344C bytes into summary +0x00, +0x04, +0x06, +0x08 and
// +0x0A..+0x0C; the team bytes between them are not taken.
TEST_F(HelpersTest, TeamSummariesSurviveATeamReset) {
    const uint32_t team = 0x800E3670 + 13532;
    const uint32_t summary = 0x800C6BA8 + 16;
    struct Copied {
        uint32_t team_offset, summary_offset, size;
    };
    const Copied copied[] = {{0x343C, 0x00, 4}, {0x3440, 0x04, 2}, {0x3442, 0x06, 2}, {0x3444, 0x08, 2},
                             {0x344A, 0x0A, 1}, {0x344B, 0x0B, 1}, {0x344C, 0x0C, 1}};
    // Each byte has its own value, so a byte copied from the wrong place shows. Team +0x344A, for
    // example, holds 0x6E and must land at summary +0x0A.
    for (uint32_t k = 0; k < 0x20; ++k) plant_byte(team + 0x343C + k, static_cast<uint8_t>(0x60 + k));
    // 0xEE lies outside the pattern's 0x60 to 0x7F, so a summary byte that was not written cannot
    // match.
    for (uint32_t k = 0; k < 16; ++k) plant_byte(summary + k, 0xEE);
    set_arg(ctx(), 0, team);
    set_arg(ctx(), 1, summary);
    func_8000F9F4(rdram(), ctx());
    for (const Copied& c : copied) {
        for (uint32_t k = 0; k < c.size; ++k) {
            EXPECT_EQ(read_u8(rdram(), summary + c.summary_offset + k), static_cast<uint8_t>(0x60 + c.team_offset - 0x343C + k))
                << "saved team +0x" << std::hex << c.team_offset + k;
        }
    }
    // The reset must come before the snapshot, so that only the restore's writes count as changes.
    // The saved bytes are all nonzero, so each one restored over a zero is visible.
    fill_bytes(rdram(), team + 0x343C, 0, 0x20);
    const GuestSnapshot before = snapshot();
    set_arg(ctx(), 0, summary);
    set_arg(ctx(), 1, team);
    func_8000FB00(rdram(), ctx());
    for (const Copied& c : copied) {
        for (uint32_t k = 0; k < c.size; ++k) {
            EXPECT_EQ(read_u8(rdram(), team + c.team_offset + k), read_u8(rdram(), summary + c.summary_offset + k))
                << "restored team +0x" << std::hex << c.team_offset + k;
        }
    }
    // The first range is the word and three halfwords, 4 + 2 + 2 + 2 = 10 bytes, the second the
    // three single bytes. The gap from +0x3446 to +0x3449 must stay untouched.
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{team + 0x343C, 10}, {team + 0x344A, 3}}));
}

// 7.5 gives the first team 7; 7.2 also cuts to 7 and is drawn again, so the second team gets 9.
TEST_F(HelpersTest, NewDemoTeamsGetTwoDifferentIds) {
    fakes_.fake(teams::clear_teams_keeping_owners);
    RandomSource random(fakes_);
    random.script_floats({7.5f, 7.2f, 9.0f});
    func_8000FA48(rdram(), ctx());
    EXPECT_EQ(get(rdram(), demo_team_saves.at(0), team_summary::team_id), 7);
    EXPECT_EQ(get(rdram(), demo_team_saves.at(1), team_summary::team_id), 9);
}

} // namespace
} // namespace brelk::test
