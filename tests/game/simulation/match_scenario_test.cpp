// Match scenarios on real guest memory: the simulation's routines run through the game's own
// function table and reach each other for real; only the neighbours outside the simulation are
// fakes. The physics fakes are deliberately plain:
// - the boards (from the computer-skater fixture) clamp a point into the rink rectangle;
// - the goal mouth's path test is a segment crossing the net's front plane within 3 units of its
//   centre in x, standing in for the players' box-path test;
// - a loose puck flies in a straight line, one velocity step a frame, in place of the puck's
//   integrator, and the goal test sees each step;
// - the players' position prediction is a straight skate at the current velocity.
// The attacking team's AI and the role-list and zone-box lookups of the mode screens are fakes
// too, as are the graphics, audio and match-flow calls, which only record what they were asked.
// ROM data the routines read (order and behaviour tables, the match-up and pass constants) is
// planted at plausible values.
#include <cmath>
#include <cstdint>
#include <vector>

#include "computer_skater_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "register_check.hpp"

namespace brelk::test::match_scenario_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

constexpr uint32_t tactic_order_table = 0x800A4430;
constexpr uint32_t side_order_table = 0x800AF970;
constexpr uint32_t pair_suited_score = 0x800ACB60;
constexpr uint32_t plan_word_global = 0x800A442C;
constexpr uint32_t pak = SimulationTest::scratch + 0x800;
constexpr Field<int16_t> pak_scoring_goals{0x3C};

// Real order routines in the order table's slots: the chase, the marked man, the guard, zone
// coverage, the best-scoring opponent, zone coverage again. The ROM holds the real table; any
// assignment of these routines exercises the same frame.
constexpr uint32_t order_routines[6] = {0x8002A0E0, 0x8002A070, 0x80029DEC, 0x80029520, 0x80029CA0, 0x80029520};

class MatchScenario : public ComputerSkaterTest {
protected:
    MatchScenario() {
        for (uint32_t i = 0; i < 6; ++i) plant_game_data(tactic_order_table + 8 * i, guest_bytes(order_routines[i]));
        const int8_t sides[5][4] = {{-1, 2, 0, 0}, {-1, 3, 0, 0}, {0, -1, 0, 0}, {1, -1, 0, 0}, {-1, -1, 0, 0}};
        for (uint32_t j = 0; j < 5; ++j)
            for (uint32_t b = 0; b < 4; ++b)
                plant_game_data(side_order_table + 4 * j + b, std::vector<uint8_t>{static_cast<uint8_t>(sides[j][b])});
        plant_game_value(pair_suited_score, 0.5);
        set(rdram(), replan_latch, 0u);
        write_u32(rdram(), plan_word_global, 0u);
        set(rdram(), rink_geometry, rink::length, 2.0f * half_length);
        plant_puck_model();
        // The match-up evaluation's ROM constants, at plausible values: the lead of the
        // predictions, the threat shares and zones, and the pursuit model's turn and speeds.
        plant_game_value(0x800ACB34, 0.5f);
        plant_game_value(0x800ACB00, 0.5);
        plant_game_value(0x800ACB08, 1.0f);
        plant_game_value(0x800ACB0C, 0.5f);
        plant_game_value(0x800ACB14, 3.0f);
        plant_game_value(0x800ACB18, 0.2f);
        plant_game_value(0x800ACB20, 0.01);
        plant_game_value(0x800ACB28, 10.0f);
        plant_game_value(0x800ACB2C, 20.0f);
        plant_game_value(0x800ACB30, 30.0f);
    }
};

// ---------------------------------------------------------------------------------------------
// A shot from a released holder flies into the far net: the goal test, the goal and the counters.

class ShotScenario : public MatchScenario {
protected:
    ShotScenario() {
        for (uint32_t a : {knock_net_loose, audio::start_sound, simulation::match_flow::show_message, gfx::destroy_instance,
                           gfx::replace_part_image, gfx::create_instance_display, gfx::copy_matrix,
                           simulation::match_flow::show_banner, goal_follow_up, simulation::match_flow::shorten_penalty,
                           reset_player_values, audio::announce_save, gfx::shooter_view}) {
            fakes_.fake(a);
        }
        fakes_.fake_returning(gfx::take_instance, scratch + 0x400);
        fakes_.fake(box_path_hit, [](uint8_t* r, zirera_context* c) {
            const Vec3 front = read_vec3(r, arg_u32(c, 1));
            const Vec3 a = read_vec3(r, puck_previous_position), b = read_vec3(r, puck_position);
            const bool crosses = (a.z - front.z) * (b.z - front.z) <= 0.0f && a.z != b.z;
            bool hit = false;
            if (crosses) {
                const float t = (front.z - a.z) / (b.z - a.z);
                hit = std::fabs(a.x + t * (b.x - a.x) - front.x) < 3.0f;
            }
            set_result(c, hit ? 1u : 0u);
        });
        plant_vec3(goal_nets.at(0) + net::front_point, {0.0f, 0.0f, -goal_line});
        plant_vec3(goal_nets.at(1) + net::front_point, {0.0f, 0.0f, goal_line});
        plant_identity(goal_nets.at(0) + net::orientation);
        plant_identity(goal_nets.at(1) + net::orientation);
        set(rdram(), play_started, 1u);
        set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 60.0f);
    }

    // Releases the holder's shot from (x, z) with velocity (vx, vz) and flies it for up to
    // `frames` frames; returns the frame the goal was handed on, -1 none.
    int fly(uint32_t shooter, float x, float z, float vx, float vz, int frames) {
        set(rdram(), puck, puck_record::holder, 0u);
        set(rdram(), puck, puck_record::releaser, shooter);
        set(rdram(), puck, puck_record::flags, puck_shot | puck_scoring_shot);
        plant_vec3(puck_position, {x, 0.0f, z});
        plant_vec3(puck_previous_position, {x, 0.0f, z});
        plant_vec3(puck_velocity, {vx, 0.0f, vz});
        for (int f = 0; f < frames; ++f) {
            const Vec3 p = vec3(puck_position);
            plant_vec3(puck_previous_position, p);
            plant_vec3(puck_position, {p.x + vx, 0.0f, p.z + vz});
            set_arg(ctx(), 0, puck);
            call_address(rdram(), ctx(), goal_test);
            if (!fakes_.calls_to(simulation::match_flow::shorten_penalty).empty()) return f;
        }
        return -1;
    }
};

TEST_F(ShotScenario, AShotIntoTheFarNetScoresOnceAndCountsConsistently) {
    struct Case {
        const char* what;
        uint8_t control;
        int16_t mode;
        int16_t pak_after;  // the shooter's user's pak counter, from 4
    } cases[] = {
        {"computer shooter, mode 0", control_computer, 0, 4},
        {"human shooter, mode 0", control_human, 0, 5},
        {"human shooter, mode 1", control_human, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes_.clear_calls();
        set_game_state(simulation::match_flow::state_play);
        set_match_mode(c.mode);
        const uint32_t shooter = skater(0, 2, c.control, 5.0f, 40.0f);
        set(rdram(), shooter, player::user, c.control == control_human ? int8_t{1} : int8_t{-1});
        set(rdram(), user_table.at(1), user_record::pak_block, pak);
        set(rdram(), pak, pak_scoring_goals, int16_t{4});
        const uint32_t us = team_table.at(0), them = team_table.at(1);
        set(rdram(), us, team::last_holder, shooter);
        const int16_t score = get(rdram(), us, team::score), their_score = get(rdram(), them, team::score);
        const int16_t shots = get(rdram(), shooter, player::game_shots);
        const int16_t goals = get(rdram(), shooter, player::game_goals);
        set(rdram(), goal_marker, 0u);

        // 50 units to the goal line at 2.5 a frame, aimed at the middle of the net.
        const int frame = fly(shooter, 5.0f, 40.0f, -0.25f, 2.5f, 40);
        EXPECT_EQ(frame, 19);
        EXPECT_EQ(get(rdram(), us, team::score), score + 1);
        EXPECT_EQ(get(rdram(), them, team::score), their_score);
        EXPECT_EQ(get(rdram(), shooter, player::game_shots), shots + 1);
        EXPECT_EQ(get(rdram(), shooter, player::game_goals), goals + 1);
        EXPECT_EQ(get(rdram(), pak, pak_scoring_goals), c.pak_after);
        EXPECT_EQ(simulation::match_flow::game_state(rdram()), simulation::match_flow::state_goal);
        EXPECT_EQ(get(rdram(), puck, puck_record::flags) & (puck_shot | puck_scoring_shot), 0u);
        EXPECT_EQ(fakes_.calls_to(simulation::match_flow::shorten_penalty).size(), 1u);

        // The puck going on past the line does not score again.
        fly(shooter, vec3(puck_position).x, vec3(puck_position).z, 0.0f, 0.5f, 4);
        EXPECT_EQ(get(rdram(), us, team::score), score + 1);
    }
}

TEST_F(ShotScenario, AShotWideOfTheNetIsNoGoal) {
    const uint32_t shooter = skater(0, 2, control_computer, 20.0f, 40.0f);
    EXPECT_EQ(fly(shooter, 20.0f, 40.0f, 0.0f, 2.5f, 40), -1);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::score), 0);
    EXPECT_EQ(get(rdram(), shooter, player::game_shots), 0);
}

// ---------------------------------------------------------------------------------------------
// A face-off draw won by team 0: play resumes with the winner holding the puck, which it passes
// on to its receiver; the pass, flown in a straight line, reaches the receiver's stick.

class FaceoffScenario : public MatchScenario {
protected:
    static constexpr uint32_t anim_area = SimulationTest::scratch + 0x3000;
    static constexpr int16_t clip_a = 31, clip_b = 32, other_clip = 5;
    static constexpr float fixed_low = 20.0f;

    FaceoffScenario() {
        for (uint32_t a : {audio::faceoff_cue, audio::start_sound, audio::match_event, players::draw_puck_spin,
                           simulation::match_flow::launch_caption, gfx::follow_mode, simulation::graphics::bind_node_track,
                           simulation::graphics::reparent_display}) {
            fakes_.fake(a);
        }
        plant_word(gfx::camera_view_routine.address, gfx::follow_mode);
        // Where a standing or steadily skating receiver will be after t seconds.
        fakes_.fake(players::predict_position, [](uint8_t* r, zirera_context* c) {
            const uint32_t p = arg_u32(c, 0) - players::player::body;
            const float t = bits_to_float(arg_u32(c, 1));
            write_vec3(r, arg_u32(c, 2), {get(r, p, player::x) + t * get(r, p, player::velocity_x), 0.0f,
                                          get(r, p, player::z) + t * get(r, p, player::velocity_z)});
        });
        write_u16(rdram(), faceoff_clip_ids.at(0), clip_a);
        write_u16(rdram(), faceoff_clip_ids.at(1), clip_b);
        plant_game_value(0x800AD560, 1000.0f);  // the draw window
        plant_game_value(0x800B4DEC, fixed_low);
        plant_game_value(0x800B4DF0, 0.05);  // shortest flight time
        plant_game_value(0x800B4DF8, 0.9);   // too slow: a shorter flight
        plant_game_value(0x800B4E00, 1.1);   // too fast: a longer flight
        set_tuning(tuning::pass_flight_time, 0.9f);
        set(rdram(), puck_high_time, 50.0f);
        plant_vec3(puck_position, {0.0f, 0.1f, 0.0f});
        set_game_state(simulation::match_flow::state_faceoff);
        for (uint32_t t = 0; t < 2; ++t) {
            takers_[t] = skater(t, 1, control_computer, 0.0f, t == 0 ? -1.5f : 1.5f);
            set(rdram(), takers_[t], player::animation, anim_area + 0x100 * t);
            set(rdram(), team_table.at(t), team::faceoff_taker, takers_[t]);
            set(rdram(), anim_area + 0x100 * t, gfx::anim::clip, t == 0 ? clip_a : other_clip);
            set(rdram(), anim_area + 0x100 * t, gfx::anim::start_time, 51.0f);
        }
    }
    uint32_t takers_[2] = {};
};

TEST_F(FaceoffScenario, TheWinnerHoldsThenPassesWithinTheSpeedBoundsToItsReceiver) {
    struct Case {
        const char* what;
        float x, z, vz;  // the receiver
    } cases[] = {
        {"a standing winger", -15.0f, -20.0f, 0.0f},
        {"a winger skating up ice", 18.0f, -25.0f, 6.0f},
        {"a defender far back", 5.0f, -60.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes_.clear_calls();
        set_game_state(simulation::match_flow::state_faceoff);
        plant_vec3(puck_position, {0.0f, 0.1f, 0.0f});
        set(rdram(), puck, puck_record::holder, 0u);
        set(rdram(), puck, puck_record::flags, 0u);
        const uint32_t receiver = skater(0, 3, control_computer, c.x, c.z);
        set(rdram(), receiver, player::velocity_z, c.vz);
        set(rdram(), receiver, player::step_scale, 1.0f);
        plant_vec3(receiver + player::facing, {0.0f, 0.0f, 1.0f});
        set(rdram(), takers_[0], player::pass_receiver, int8_t{3});
        set(rdram(), takers_[0], player::draw_by_code, 0);

        EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { call_address(rdram(), ctx(), resolve_draw); }));
        EXPECT_EQ(simulation::match_flow::game_state(rdram()), simulation::match_flow::state_play);
        // The winner held the puck: it is the team's last passer, and the releaser of the pass.
        EXPECT_EQ(get(rdram(), team_table.at(0), team::last_passer), takers_[0]);
        EXPECT_EQ(get(rdram(), puck, puck_record::releaser), takers_[0]);
        EXPECT_EQ(get(rdram(), puck, puck_record::holder), 0u);
        EXPECT_EQ(get(rdram(), puck, puck_record::pass_receiver), receiver);
        EXPECT_NE(get(rdram(), puck, puck_record::flags) & puck_pass, 0u);

        const Vec3 v = vec3(puck_velocity);
        const float speed = std::sqrt(v.x * v.x + v.z * v.z);
        EXPECT_GE(speed, fixed_low);
        EXPECT_LE(speed, 132.0f);

        // Fly the pass at 60 frames a second with the receiver skating on; it passes within a
        // unit of the point the pass leads it to (6 along its facing) within the second that
        // bounds the flight time.
        Vec3 p = vec3(puck_position);
        float nearest = 1e9f;
        int nearest_frame = -1;
        for (int f = 1; f <= 90; ++f) {
            p = {p.x + v.x / 60.0f, 0.0f, p.z + v.z / 60.0f};
            const float rx = c.x, rz = c.z + c.vz * static_cast<float>(f) / 60.0f + 6.0f;
            const float d = std::hypot(p.x - rx, p.z - rz);
            if (d < nearest) nearest = d, nearest_frame = f;
        }
        EXPECT_LE(nearest, 1.0f);
        EXPECT_GT(nearest_frame, 0);
        EXPECT_LE(nearest_frame, 60);  // within the flight-time limit of a second
    }
}

// ---------------------------------------------------------------------------------------------
// The team AI of whole frames with a computer holder on team 0 and team 1 defending in role
// tactics: every frame writes only the team, player and planning records, and keeps the
// callee-saved registers.

class TeamFrameScenario : public MatchScenario {
protected:
    TeamFrameScenario() {
        fakes_.fake(simulation::mode_screens::attacking_team_ai);
        // A point strictly inside a zone box of signed bytes (team frame, as stored).
        fakes_.fake(simulation::mode_screens::in_zone_box, [](uint8_t* r, zirera_context* c) {
            const Vec3 p = read_vec3(r, arg_u32(c, 0));
            const uint32_t box = arg_u32(c, 1);
            const float x0 = read_s8(r, box), z0 = read_s8(r, box + 1), x1 = read_s8(r, box + 2), z1 = read_s8(r, box + 3);
            set_result(c, p.x > x0 && p.x < x1 && p.z > z0 && p.z < z1 ? 1u : 0u);
        });
        fakes_.fake(simulation::mode_screens::role_index, [](uint8_t* r, zirera_context* c) {
            const uint32_t p = arg_u32(c, 0);
            const uint32_t tr = team_table.at(get(r, p, player::team) != 0 ? 1u : 0u);
            uint32_t k = 0;
            while (k < 5 && read_u32(r, tr + team::role_list + team::role_entry_size * k) != p) ++k;
            set_result(c, k < 5 ? k : static_cast<uint32_t>(-1));
        });
        set(rdram(), front_end::game_options, front_end::game_option::play_style_option, int16_t{0});
        const float xs[5] = {-15.0f, -10.0f, 12.0f, 8.0f, 0.0f};
        const float zs[5] = {55.0f, 20.0f, 50.0f, 25.0f, 70.0f};
        for (uint32_t t = 0; t < 2; ++t) {
            set(rdram(), team_table.at(t), team::players_in_play, int8_t{5});
            set(rdram(), team_table.at(t), tactics_team::plan_word, 0u);
            for (uint32_t i = 0; i < 5; ++i) {
                // Team 0 attacks toward +z; team 1 stands between them and its net at +90.
                const float z = t == 0 ? zs[i] - 15.0f : zs[i] + 8.0f;
                const uint32_t p = skater(t, i, control_computer, xs[i] + (t == 0 ? 3.0f : 0.0f), z);
                set(rdram(), p, player::half_8a0, static_cast<int16_t>(i));
                set(rdram(), p, player::velocity_z, t == 0 ? 0.4f : -0.1f);
                write_u32(rdram(), team_table.at(t) + team::role_list + team::role_entry_size * i, p);
            }
        }
        holder_ = player(0, 2);
        plant_holder(holder_);
        plant_vec3(puck_position, vec3(holder_ + player::x));
    }

    // The records a team-AI frame may write: both teams' records (players included), the
    // predictions, the planning arrays, marking tables and the plan globals.
    static std::vector<ByteRange> team_frame_records() {
        return {
            {team_table.at(0), 2 * team_record_size},
            {skater_predictions.at(0), 2 * 60},
            {marker_by_slot.at(0), predicted_puck + 12 - marker_by_slot.at(0)},  // marking, match-up, coverage, predicted puck
            {0x800CBA44, 1},                                   // manpower difference
            {replan_latch, 4},
            {plan_word_global, 4},
        };
    }

    uint32_t holder_ = 0;
};

TEST_F(TeamFrameScenario, FramesWriteOnlyTheTeamRecordsAndKeepTheCalleeSavedRegisters) {
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        fakes_.clear_calls();
        const GuestSnapshot before = snapshot();
        EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { call_address(rdram(), ctx(), team_ai_frame); }));
        EXPECT_EQ(writes_outside(before, team_frame_records()), (std::vector<ByteRange>{}));
        ASSERT_EQ(fakes_.calls_to(simulation::mode_screens::attacking_team_ai).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(simulation::mode_screens::attacking_team_ai)[0].a0, 0u);
        EXPECT_EQ(get(rdram(), team_table.at(0), tactics_team::offence), 1u);
        EXPECT_EQ(get(rdram(), team_table.at(1), tactics_team::offence), 0u);

        // Every defender has an order in range and a finite goal point.
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t d = player(1, i);
            const int16_t order = get(rdram(), d, tactics_player::tactic_order);
            EXPECT_TRUE(order >= 0 && order < 6) << "slot " << i << " order " << order;
            const Vec3 g = vec3(d + player::goal_b_x);
            EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z)) << "slot " << i;
            const int16_t b = get(rdram(), d, player::behaviour);
            EXPECT_TRUE(b == behaviour_chase || b == behaviour_go_to_point || b == 9) << "slot " << i << " behaviour " << b;
        }
        // The skaters move on a little, as the players' step would move them.
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t i = 0; i < 5; ++i) {
                const uint32_t p = player(t, i);
                set(rdram(), p, player::z, get(rdram(), p, player::z) + get(rdram(), p, player::velocity_z));
            }
    }
    // Somebody marks the holder.
    bool marked = false;
    for (uint32_t i = 0; i < 5; ++i) marked = marked || get(rdram(), player(1, i), player::marked) == holder_;
    EXPECT_TRUE(marked);
}

TEST_F(TeamFrameScenario, EachDefendersBehaviourRunWritesOnlyTheTeamRecordsAndKeepsTheCalleeSavedRegisters) {
    // The behaviour table is ROM data: the chase at 3, the ordered point at 7, coasting elsewhere.
    // The nets stand on the goal lines, their boxes 3 wide and 2 deep.
    for (uint32_t n = 0; n < 2; ++n) {
        const float z = n == 0 ? -goal_line : goal_line;
        plant_net(goal_nets.at(n), scratch + 0x1000 + 0x40 * n, {0.0f, 0.0f, z}, {-3.0f, 0.0f, -2.0f}, {3.0f, 1.0f, 0.0f}, 1.0f);
        plant_game_value(net_obstacles.at(n), goal_nets.at(n));
    }
    for (uint32_t i = 0; i < behaviour_table.count; ++i)
        plant_word(behaviour_table.at(i), i == behaviour_chase ? 0x8003208Cu : i == behaviour_go_to_point ? 0x80031DF8u : 0x8003200Cu);
    call_address(rdram(), ctx(), team_ai_frame);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        set_arg(ctx(), 0, player(1, i));
        const GuestSnapshot before = snapshot();
        EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { call_address(rdram(), ctx(), run_behaviour); }));
        // A skater's steering also works in the heading-interval pool.
        std::vector<ByteRange> allowed = team_frame_records();
        allowed.push_back({heading_interval_pool, heading_interval_pool_size});
        EXPECT_EQ(writes_outside(before, allowed), (std::vector<ByteRange>{}));
    }
}

TEST_F(TeamFrameScenario, TheDefendingTeamEntryKeepsTheCalleeSavedRegisters) {
    set_arg(ctx(), 0, 1u);
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { call_address(rdram(), ctx(), defending_team_ai); }, {}, {}));
}

} // namespace
} // namespace brelk::test::match_scenario_test
