// The per-frame player update: the order of a frame's calls over a mixed roster, the skater
// dispatcher by control value and game state (1, 6, 7, 10) and a boxed skater released by the
// match flow, the time marks, one camera toggle for two users, a view outside the handler
// table, and the first successful switch per team.
#include <algorithm>
#include <cstdint>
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
// The tests enter through four functions. func_8006E5CC runs a whole pass, func_8006D464 handles
// the one player whose address is in argument 0, func_80074BE4 releases the player in argument 0,
// and func_8006D204 takes a team index and leaves its answer in the result register.
zirera_func_t func_8006D204, func_8006D464, func_8006E5CC, func_80074BE4;
}

namespace brelk::test::player_update_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
namespace puck_record = brelk::game::simulation::puck_record;
namespace sim = brelk::game::simulation;

// Guest memory for the model nodes, 0x100 bytes for each of the twelve players. A player's node is
// at models + 0x100 * (6 * team + slot), so team 1 slot 2 owns node 8 at 0x80250800.
constexpr uint32_t models = 0x80250000;
constexpr uint32_t drive_animation = ::brelk::game::match_flow::players::drive_animation;
// Two stand-in view handlers.
constexpr uint32_t view_handler_0 = graphics::follow_mode;
constexpr uint32_t view_handler_3 = graphics::fixed_view;

// Fixture with two full teams whose players have a team, a slot, no user and a model node of their
// own. Control is left for each test to set, so a slot that a test does not fill counts as empty.
class PlayerUpdateTest : public GameTest {
protected:
    PlayerUpdateTest() {
        load_game_code();
        // The callees listed here become recording fakes, so call_order() shows the calls while
        // none of their work happens. skater_frame is not in the list: the dispatcher runs for
        // real and its own calls are recorded, unless a test fakes it as well.
        for (uint32_t a : {open_contact_pass, player_pair_pass, fight_hit_test, check_body, sim::team_ai_frame, sim::goalie_entry,
                           graphics::step_line_fatigue, drive_animation, graphics::update_trail, choose_marker, audio::interface_event,
                           view_handler_0, view_handler_3, human_fight_input, sim::run_behaviour, kernel::player_input,
                           sim::mode_4_guidance, graphics::select_font, graphics::centred_text_x, graphics::draw_text,
                           sim::computer_taker, computer_fight_input, sim::set_aside_return, fighter_frame,
                           sim::movement_step, fighter_pose, skater_motion_step})
            fakes_.fake(a);
        fakes_.fake_returning(active_human_team, 0);
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t s = 0; s < slots_per_team; ++s) {
                const uint32_t p = player_at(t, s);
                set(rdram(), p, player::team, static_cast<int8_t>(t));
                set(rdram(), p, player::slot, static_cast<int8_t>(s));
                set(rdram(), p, player::user, int8_t{-1});
                set(rdram(), p, player::model_node, models + 0x100 * (6 * t + s));
            }
        // A double, the lift of the model along the body's up row. The dispatcher test relies on
        // it: body height 2.0 plus 0.5 times an up component of 1.0 gives 2.5 in the model.
        plant_game_value(0x800B5D18u, 0.5);
        set(rdram(), after_team_table, 1u);
        set(rdram(), match_flow::match_state, match_flow::match::game_state, 1);
    }
    void set_control(uint32_t t, uint32_t s, uint8_t control) { set(rdram(), player_at(t, s), player::control, control); }
    std::vector<uint32_t> run_pass() {
        fakes_.clear_calls();
        func_8006E5CC(rdram(), ctx());
        return fakes_.call_order();
    }
};

TEST_F(PlayerUpdateTest, AFrameVisitsEveryoneInItsOrder) {
    // Team 0 fills slots 0, 1, 2, 4 and 5 and leaves slot 3 empty; team 1 fills 0 and 5. That
    // makes five skaters, counting the boxed one and the referee, and two goalies, and the repeat
    // counts below follow from those numbers.
    set_control(0, 0, control_human);
    set_control(0, 1, control_computer);
    set_control(0, 2, control_boxed);
    set_control(0, 4, control_referee);
    set_control(0, 5, control_goalie);
    set_control(1, 0, control_computer);
    set_control(1, 5, control_goalie);
    set(rdram(), player_at(0, 0), player::user, int8_t{0});
    set(rdram(), after_team_table, 0u);
    set(rdram(), front_end::game_options, front_end::game_option::option_row11, int16_t{1});
    std::vector<uint32_t> expected = {open_contact_pass, player_pair_pass};
    for (int i = 0; i < 12; ++i) expected.push_back(check_body);
    expected.insert(expected.end(), {active_human_team, active_human_team, sim::team_ai_frame});
    expected.insert(expected.end(), {skater_frame, skater_frame, skater_frame, skater_frame, sim::goalie_entry, graphics::step_line_fatigue});
    expected.insert(expected.end(), {skater_frame, sim::goalie_entry, graphics::step_line_fatigue});
    for (int i = 0; i < 7; ++i) expected.push_back(drive_animation);
    // The contact passes run a second time once the skaters and goalies have had their frames. In
    // state 10 the count further down is one instead of two.
    expected.insert(expected.end(), {open_contact_pass, player_pair_pass, graphics::update_trail});
    for (int i = 0; i < 5; ++i) expected.push_back(choose_marker);
    // The dispatcher is real: fake it to see it in the order.
    fakes_.fake(skater_frame);
    EXPECT_EQ(run_pass(), expected);
    EXPECT_EQ(get(rdram(), match_flow::match_state, Field<uint32_t>{0x08}), 1u);
    // The bodies of empty slots are checked too, in slot order.
    const auto checks = fakes_.calls_to(check_body);
    ASSERT_EQ(checks.size(), 12u);
    EXPECT_EQ(checks[3].a0, player_at(0, 3) + player::body);
    EXPECT_EQ(checks[11].a0, player_at(1, 5) + player::body);
    // In a fight the hit test comes first; no team AI outside play.
    set(rdram(), after_team_table, 1u);
    set(rdram(), match_flow::match_state, match_flow::match::game_state, 10);
    const auto fight = run_pass();
    ASSERT_FALSE(fight.empty());
    EXPECT_EQ(fight[0], fight_hit_test);
    EXPECT_EQ(std::count(fight.begin(), fight.end(), sim::team_ai_frame), 0);
    EXPECT_EQ(std::count(fight.begin(), fight.end(), open_contact_pass), 1);
    // A non-empty slot gets its model copied back: matrix and position.
    plant_float(models + 0x04, 0.75f);
    // The model keeps its 3x3 matrix from +0x04 and its position from +0x28, and the copy moves
    // both 4 bytes down into the player. So +0x04 lands at +0x00, and +0x30, the z of the
    // position, at +0x2C.
    plant_float(models + 0x30, -8.0f);
    run_pass();
    EXPECT_EQ(read_f32(rdram(), player_at(0, 0)), 0.75f);
    EXPECT_EQ(read_f32(rdram(), player_at(0, 0) + 0x2C), -8.0f);
}

TEST_F(PlayerUpdateTest, TheDispatcherFollowsControlAndGameState) {
    const uint32_t p = player_at(1, 2);
    // Each row sets the values the dispatcher branches on and lists the complete sequence of
    // calls. The fight byte matters in state 10: 2 sends a human and 1 a computer player down the
    // fighter path, while 0x10 or 0 leaves them with the behaviour and movement calls.
    const struct {
        const char* what;
        uint8_t control;
        int32_t state;
        uint8_t fight;
        int16_t mode;
        uint8_t flags;  // the flags byte at +0x2C0
        std::vector<uint32_t> calls;
    } cases[] = {
        {"human in play", 1, 1, 0, 0, 0, {kernel::player_input, sim::movement_step, skater_motion_step}},
        {"human fighter", 1, 10, 2, 0, 0, {human_fight_input, fighter_frame, fighter_pose}},
        {"human by a fight", 1, 10, 0x10, 0, 0, {sim::run_behaviour, sim::movement_step, skater_motion_step}},
        {"human in mode 4", 1, 1, 0, 4, 0,
         {graphics::select_font, graphics::centred_text_x, graphics::draw_text, sim::mode_4_guidance, sim::movement_step, skater_motion_step}},
        {"computer at a face-off", 2, 6, 0, 0, 0, {sim::computer_taker, sim::movement_step, skater_motion_step}},
        {"computer fighter", 2, 10, 1, 0, 0, {computer_fight_input, fighter_frame, fighter_pose}},
        {"computer by a fight", 2, 10, 0, 0, 0, {sim::run_behaviour, sim::movement_step, skater_motion_step}},
        {"computer in state 7", 2, 7, 0, 0, 0, {sim::run_behaviour, sim::movement_step, skater_motion_step}},
        {"boxed, walking the gate", 5, 1, 0, 0, 0x20, {sim::set_aside_return, sim::movement_step, skater_motion_step}},
        {"boxed", 5, 1, 0, 0, 0x1F, {sim::movement_step, skater_motion_step}},
        {"the referee", 4, 6, 0, 0, 0, {sim::movement_step, skater_motion_step}},
    };
    for (const auto& c : cases) {
        set(rdram(), p, player::control, c.control);
        set(rdram(), match_flow::match_state, match_flow::match::game_state, c.state);
        set(rdram(), match_flow::match_state, match_flow::match::mode, c.mode);
        set(rdram(), p, player::fight_flags, c.fight);
        // Bit 0x20 sends a boxed skater through set_aside_return. The plain boxed row has 0x1F,
        // all the lower bits set, to show that none of them does so.
        write_u8(rdram(), p + 0x2C0, c.flags);
        fakes_.clear_calls();
        set_arg(ctx(), 0, p);
        func_8006D464(rdram(), ctx());
        EXPECT_EQ(fakes_.call_order(), c.calls) << c.what;
        const auto moves = fakes_.calls_to(sim::movement_step);
        // The second argument of movement_step is 1 in state 6 and 0 in the other states listed.
        // Fighters skip the movement step, so their rows have nothing to check here.
        if (!moves.empty()) { EXPECT_EQ(moves[0].a1, c.state == 6 ? 1u : 0u) << c.what; }
    }
    // The model sits at the body, lifted along its up row by the constant.
    write_f32(rdram(), p + player::body_position + 4, 2.0f);
    write_f32(rdram(), p + player::orientation + 16, 1.0f);
    set_arg(ctx(), 0, p);
    func_8006D464(rdram(), ctx());
    EXPECT_EQ(read_f32(rdram(), models + 0x100 * 8 + 0x2C), 2.5f);
    EXPECT_EQ(read_f32(rdram(), models + 0x100 * 8 + 0x14), 1.0f);
}

TEST_F(PlayerUpdateTest, ASkaterReleasedFromThePenaltyBoxWalksTheGate) {
    // The match flow's release marks the boxed skater's flags byte; the dispatcher reads it.
    const uint32_t p = player_at(0, 3);
    set(rdram(), p, player::control, control_boxed);
    set_arg(ctx(), 0, p);
    func_8006D464(rdram(), ctx());
    EXPECT_TRUE(fakes_.calls_to(sim::set_aside_return).empty());
    set_arg(ctx(), 0, p);
    func_80074BE4(rdram(), ctx());
    fakes_.clear_calls();
    set_arg(ctx(), 0, p);
    func_8006D464(rdram(), ctx());
    ASSERT_EQ(fakes_.calls_to(sim::set_aside_return).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(sim::set_aside_return)[0].a0, p);
}

TEST_F(PlayerUpdateTest, TimeMarksAdvanceOnlyWhileTheClockFlagIsClear) {
    const uint32_t p = player_at(0, 1);
    set(rdram(), p, player::control, control_computer);
    set(rdram(), kernel::frame_time, 0.25f);
    set(rdram(), match_flow::game_clock, 10.0f);
    // With the clock at 10.0 and a frame of 0.25, flag 0 moves both marks on by one frame and flag
    // 1 leaves them. Ready is decided after the move by a strict comparison: 9.0 becomes 9.25,
    // still before 10.0, and gives 1, while 9.75 becomes exactly 10.0 and gives 0.
    const struct {
        int16_t flag;
        float end_before, mark_after, end_after;
        int32_t ready;
    } cases[] = {{0, 9.0f, 1.25f, 9.25f, 1}, {0, 9.75f, 1.25f, 10.0f, 0}, {1, 9.0f, 1.0f, 9.0f, 1}, {1, 10.0f, 1.0f, 10.0f, 0}};
    for (const auto& c : cases) {
        set(rdram(), match_flow::match_state, match_flow::match::clock_running, c.flag);
        set(rdram(), p, player::burst_mark, 1.0f);
        set(rdram(), p, player::power_check_end, c.end_before);
        set_arg(ctx(), 0, p);
        func_8006D464(rdram(), ctx());
        EXPECT_EQ(get(rdram(), p, player::burst_mark), c.mark_after);
        EXPECT_EQ(get(rdram(), p, player::power_check_end), c.end_after);
        EXPECT_EQ(get(rdram(), p, player::power_check_ready), c.ready) << c.flag << " " << c.end_before;
    }
    // In state 7 the puck's designated player drives toward the opposing net's forward row.
    set(rdram(), match_flow::match_state, match_flow::match::game_state, 7);
    set(rdram(), puck, puck_record::releaser, p);
    set(rdram(), p, player::opposing_team, int8_t{1});
    // Offset 32 is the last element of the net's 3x3 orientation, the z of its forward row. The
    // net is picked by the player's opposing_team, 1 here, so stick_z must come out as the planted
    // -1.0.
    plant_float(goal_nets.at(1) + net::orientation + 32, -1.0f);
    set_arg(ctx(), 0, p);
    func_8006D464(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p, player::stick_active), 1);
    EXPECT_EQ(get(rdram(), p, player::stick_z), -1.0f);
}

TEST_F(PlayerUpdateTest, TwoUsersToggleTheCameraOnce) {
    set_control(0, 0, control_human);
    set_control(1, 3, control_human);
    set_control(1, 5, control_goalie);
    set(rdram(), player_at(0, 0), player::request_code, int16_t{273});
    set(rdram(), player_at(1, 3), player::request_code, int16_t{273});
    set(rdram(), player_at(1, 5), player::request_code, int16_t{273});
    std::vector<uint8_t> table;
    for (uint32_t v = 0; v < 7; ++v) {
        const uint32_t w = v == 3 ? view_handler_3 : view_handler_0;
        for (int k = 3; k >= 0; --k) table.push_back(static_cast<uint8_t>(w >> (8 * k)));
    }
    plant_game_data(graphics::camera_view_routines, table);
    set(rdram(), front_end::camera_view_option, int16_t{3});
    set(rdram(), front_end::alt_camera_view_option, int16_t{9});
    // From view 1 the toggle goes to camera_view_option, and from that option to
    // alt_camera_view_option. The alternative, 9, lies past the seven entries of the table, and
    // view_handler_0 is expected for it.
    const struct {
        int16_t view_before, view_after;
        uint32_t handler;
    } cases[] = {{1, 3, view_handler_3}, {3, 9, view_handler_0}};
    for (const auto& c : cases) {
        set(rdram(), graphics::camera_view, c.view_before);
        set(rdram(), graphics::camera_cut, 0);
        run_pass();
        const auto sounds = fakes_.calls_to(audio::interface_event);
        // Two humans ask in the same pass. Toggling twice would go from 1 to 3 and on to 9, so a
        // single sound and a final view of 3 show that the second request had no effect.
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].a0, 66u);
        EXPECT_EQ(get(rdram(), graphics::camera_view), c.view_after);
        EXPECT_EQ(get(rdram(), graphics::camera_cut), 1);
        EXPECT_EQ(get(rdram(), graphics::main_camera, graphics::camera::routine), c.handler);
        const auto started = fakes_.calls_to(c.handler);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].a0, 1u);
    }
    // A goalie's command alone does nothing.
    set(rdram(), player_at(0, 0), player::request_code, int16_t{0});
    set(rdram(), player_at(1, 3), player::request_code, int16_t{0});
    run_pass();
    EXPECT_TRUE(fakes_.calls_to(audio::interface_event).empty());
}

TEST_F(PlayerUpdateTest, OnlyTheFirstSuccessfulSwitchOfATeamHappens) {
    for (uint32_t s : {0u, 1u, 2u}) {
        set_control(0, s, control_human);
        set(rdram(), player_at(0, s), player::request_code, int16_t{271});
    }
    set_control(1, 4, control_human);
    set(rdram(), player_at(1, 4), player::request_code, int16_t{271});
    set_control(1, 1, control_computer);
    set(rdram(), player_at(1, 1), player::request_code, int16_t{271});
    // In the second row slot 0 is refused and slot 1 succeeds, so slot 2 is not asked and the
    // third answer goes to team 1's slot 4. In the third row each refusal passes the question on
    // to the next human. A success on one team does not stop the other.
    const struct {
        std::vector<uint32_t> results;  // in call order
        std::vector<uint32_t> asked;
    } cases[] = {
        {{1, 1}, {player_at(0, 0), player_at(1, 4)}},
        {{0, 1, 0}, {player_at(0, 0), player_at(0, 1), player_at(1, 4)}},
        {{0, 0, 0, 1}, {player_at(0, 0), player_at(0, 1), player_at(0, 2), player_at(1, 4)}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> results = c.results;
        size_t next = 0;
        // Answers are handed out in call order and fall back to 0 when they run out. The fake
        // holds references to results and next, which live for one iteration, so it is installed
        // again in each.
        fakes_.fake(switch_request, [&](uint8_t*, zirera_context* ctx) { set_result(ctx, next < results.size() ? results[next++] : 0u); });
        run_pass();
        std::vector<uint32_t> asked;
        for (const auto& call : fakes_.calls_to(switch_request)) asked.push_back(call.a0);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(PlayerUpdateTest, AnActiveHumanNeedsAUserAndRecentInputInSlotsZeroToFour) {
    set(rdram(), kernel::input_clock, 100.0f);
    // The last input must be less than 10 old: with the clock at 100.0 a stamp of 90.5 counts and
    // 90.0 does not. The other refusals come from human_team being 0, from slot 5 and from control
    // 2.
    const struct {
        uint8_t placed;
        uint32_t slot;
        uint8_t control;
        float stamp;
        uint32_t result;
    } cases[] = {{1, 0, 1, 95.0f, 1}, {0, 0, 1, 95.0f, 0}, {1, 4, 1, 90.5f, 1}, {1, 4, 1, 90.0f, 0}, {1, 5, 1, 99.0f, 0}, {1, 2, 2, 99.0f, 0}};
    for (const auto& c : cases) {
        // The whole team is reset for each row, since a human left over from the row before could
        // otherwise answer for the slot under test.
        for (uint32_t s = 0; s < slots_per_team; ++s) set_control(1, s, control_computer);
        set(rdram(), team_table.at(1), team::human_team, c.placed);
        set_control(1, c.slot, c.control);
        set(rdram(), player_at(1, c.slot), player::input_stamp, c.stamp);
        set_arg(ctx(), 0, 1u);
        func_8006D204(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.result) << int(c.placed) << " slot " << c.slot << " " << c.stamp;
    }
}

} // namespace
} // namespace brelk::test::player_update_test
