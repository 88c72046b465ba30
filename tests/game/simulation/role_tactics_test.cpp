// One role-tactics frame: the plan (role list, left-right order, marking and zones), the
// defence pair's side latch and the dispatch of the tactic order routines.
#include <cstdint>

#include "computer_skater_fixture.hpp"

extern "C" {
// Checks, over planted guest memory, what func_8002A708 leaves behind after one frame for the team
// index in a0. A test fills both teams with teams(), places the puck and its holder, calls run()
// and then reads the players, the role list and the plan word back. The order matters, because
// teams() zeroes the plan word and the zone boxes, so a standing plan has to be written after it.
// The order routines are recording fakes, so dispatch shows up in the call log and not as
// movement.
zirera_func_t func_8002A708;
}

namespace brelk::test::role_tactics_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Entries lie eight bytes apart, and the constructor writes a routine's address at the start of
// each, so order i is found at 8 * i.
constexpr uint32_t tactic_order_table = 0x800A4430;
constexpr uint32_t side_order_table = 0x800AF970;
constexpr uint32_t pair_suited_score = 0x800ACB60;
// Stand-ins for the six tactic order routines.
constexpr uint32_t order_routine(uint32_t i) { return 0x80029520 + 0x100 * i; }

// Mirrors the four signed zone_box bytes in guest order, so a whole box can be compared with one
// EXPECT_EQ.
struct Zone {
    int8_t x0, z0, x1, z1;
    bool operator==(const Zone&) const = default;
};
// Widens each bound to int, since streaming an int8_t prints a character: a bound of 40 would come
// out as an opening bracket.
std::ostream& operator<<(std::ostream& os, const Zone& z) {
    return os << "(" << int{z.x0} << ", " << int{z.z0} << ", " << int{z.x1} << ", " << int{z.z1} << ")";
}

class RoleTacticsTest : public ComputerSkaterTest {
protected:
    RoleTacticsTest() {
        // Has no effect of its own, so the scores and threats a test plants are not replaced
        // during the run.
        fakes_.fake(evaluate_matchups);
        fakes_.fake_returning(simulation::mode_screens::in_zone_box, 1);
        fakes_.fake_returning(choose_puck_player, 0);
        // The role index of a player in its own team's role list, -1 outside it.
        fakes_.fake(simulation::mode_screens::role_index, [](uint8_t* r, zirera_context* c) {
            const uint32_t p = arg_u32(c, 0);
            const uint32_t tr = team_table.at(get(r, p, player::team) != 0 ? 1u : 0u);
            uint32_t k = 0;
            while (k < 5 && read_u32(r, tr + team::role_list + team::role_entry_size * k) != p) ++k;
            // The loop tests k before it reads, so a sixth entry is not touched; a failed search
            // leaves k at 5, which becomes -1 as an unsigned word.
            set_result(c, k < 5 ? k : static_cast<uint32_t>(-1));
        });
        for (uint32_t i = 0; i < 6; ++i) {
            fakes_.fake(order_routine(i));
            plant_game_data(tactic_order_table + 8 * i, guest_bytes(order_routine(i)));
        }
        // Role 0 keeps role 2 on its +x side, role 1 keeps role 3.
        const int8_t sides[5][4] = {{-1, 2, 0, 0}, {-1, 3, 0, 0}, {0, -1, 0, 0}, {1, -1, 0, 0}, {-1, -1, 0, 0}};
        for (uint32_t j = 0; j < 5; ++j)
            for (uint32_t b = 0; b < 4; ++b) plant_game_data(side_order_table + 4 * j + b, std::vector<uint8_t>{static_cast<uint8_t>(sides[j][b])});
        plant_game_value(pair_suited_score, 0.5);
        set(rdram(), replan_latch, 0u);
    }
    // Own skaters of team t in slots 0-4 with tactic roles 0-4, opposing skaters in the other
    // team's role list; in-play counts as given.
    void teams(uint32_t t, int8_t own_in_play, int8_t other_in_play, uint32_t opposing_roles = 0x1F) {
        const uint32_t o = 1 - t;
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t p = skater(t, i, control_computer, 0.0f, 0.0f);
            set(rdram(), p, player::half_8a0, static_cast<int16_t>(i));
            // Clears the box left by an earlier case, so a zone read afterwards was written by
            // this run.
            for (uint32_t b = 0; b < 4; ++b) write_u8(rdram(), p + tactics_player::zone_box + b, 0);
            set(rdram(), p, tactics_player::flags, uint8_t{0});
            set(rdram(), p, player::behaviour, int16_t{0});
            // Equal positions give the left-right step no reason to swap roles until a test moves
            // a prediction.
            plant_vec3(skater_predictions.at(t) + prediction_size * i, {0.0f, 0.0f, 0.0f});
            const uint32_t q = skater(o, i, control_computer, 0.0f, 0.0f);
            // A cleared bit empties the role, but the skater is still planted: 0x1B is 11011 in
            // binary, which leaves role 2 empty.
            role(o, i, (opposing_roles >> i) & 1 ? q : 0u);
        }
        set(rdram(), team_table.at(t), team::players_in_play, own_in_play);
        set(rdram(), team_table.at(o), team::players_in_play, other_in_play);
        set(rdram(), team_table.at(t), tactics_team::plan_word, 0u);
    }
    void role(uint32_t team, uint32_t k, uint32_t p) {
        write_u32(rdram(), team_table.at(team) + team::role_list + team::role_entry_size * k, p);
    }
    uint32_t role_of(uint32_t team, uint32_t k) const {
        return u32(team_table.at(team) + team::role_list + team::role_entry_size * k);
    }
    Zone zone(uint32_t p) const {
        const uint32_t z = p + tactics_player::zone_box;
        return {read_s8(rdram(), z), read_s8(rdram(), z + 1), read_s8(rdram(), z + 2), read_s8(rdram(), z + 3)};
    }
    // The plan and the side latch live in the team's plan word, so two calls without teams()
    // between them act as successive frames.
    void run(uint32_t t) {
        set_arg(ctx(), 0, t);
        func_8002A708(rdram(), ctx());
    }
};

TEST_F(RoleTacticsTest, APlanGivesRolesZeroTwoAndFourTheirMarksAndZones) {
    struct Case {
        const char* what;
        uint32_t team;
        int8_t own, other;
        uint32_t opposing_roles;
        int holder_role, previous_role, receiver_role;  // opposing roles, -1 none; 9 a player in no role
        int16_t order0;
        Zone zone0;
        int mark0;  // opposing role marked, -1 none
        int16_t order4;
        Zone zone4;
        // The box bytes keep their sign for either team but the goal point does not: the same
        // short-handed box goes with -60 for team 0 and 60 for team 1.
        float goal4_z;
        int mark4;
    } cases[] = {
        {"even, loose puck", 0, 5, 5, 0x1F, -1, -1, -1, 1, {-40, -90, 0, 100}, 2, 0, {0, 0, 0, 0}, 0.0f, -1},
        {"short-handed, 3 in play", 0, 3, 4, 0x1F, -1, -1, -1, 1, {-40, -30, 0, 100}, 2, 4, {-20, -70, 20, -30}, -60.0f, -1},
        {"short-handed, 4 in play", 0, 4, 5, 0x1F, -1, -1, -1, 1, {-40, -30, 0, 100}, 2, 1, {0, 0, 0, 0}, 0.0f, 0},
        {"no opposing role 2", 0, 5, 5, 0x1B, -1, -1, -1, 1, {-40, -90, 0, 100}, 4, 0, {0, 0, 0, 0}, 0.0f, -1},
        {"uncovered holder", 0, 5, 5, 0x1F, 3, -1, -1, 1, {-40, -90, 0, 100}, 2, 1, {0, 0, 0, 0}, 0.0f, 3},
        {"covered holder: the previous holder", 0, 5, 5, 0x1F, 2, 1, -1, 1, {-40, -90, 0, 100}, 2, 1, {0, 0, 0, 0}, 0.0f, 1},
        {"holder in no role: the puck's other player", 0, 5, 5, 0x1F, 9, -1, 4, 1, {-40, -90, 0, 100}, 2, 1, {0, 0, 0, 0}, 0.0f, 4},
        {"team 1, short-handed", 1, 3, 4, 0x1F, -1, -1, -1, 1, {-40, -30, 0, 100}, 2, 4, {-20, -70, 20, -30}, 60.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes_.clear_calls();
        const uint32_t t = c.team, o = 1 - c.team;
        teams(t, c.own, c.other, c.opposing_roles);
        // Level scores and threats, so no opponent stands out and the marks follow from the roles,
        // the counts and the puck's players.
        for (uint32_t k = 0; k < 5; ++k) {
            write_f32(rdram(), role_threat.at(k), 0.0f);
            for (uint32_t j = 0; j < 5; ++j) write_f32(rdram(), matchup_cell(matchup_scores, j, k), 0.5f);
        }
        plant_vec3(predicted_puck, {0.0f, 0.0f, 0.0f});
        const auto opposing = [&](int k) -> uint32_t {
            if (k < 0) return 0;
            if (k == 9) return player_at(o, 1) + 0;  // planted below outside the role list
            return player_at(o, static_cast<uint32_t>(k));
        };
        // Has to follow teams(), which fills the entry again for each case; slot 1 then holds the
        // puck without appearing in its team's list.
        if (c.holder_role == 9) role(o, 1, 0);
        set(rdram(), puck, puck_record::flags, 0u);
        set(rdram(), puck, puck_record::holder, opposing(c.holder_role));
        set(rdram(), puck, puck_record::previous_holder, opposing(c.previous_role));
        set(rdram(), puck, puck_record::pass_receiver, opposing(c.receiver_role));
        run(t);

        // The mask keeps the low three bits, which hold the in-play count, and bit 0x40: five
        // skaters give 5 | 0x40 = 0x45, the standing plan the later tests plant.
        EXPECT_EQ(get(rdram(), team_table.at(t), tactics_team::plan_word) & 0x47u, static_cast<uint32_t>(c.own) | 0x40u);
        EXPECT_EQ(get(rdram(), manpower_difference), static_cast<int8_t>(c.own - c.other));
        const uint32_t p0 = player_at(t, 0), p4 = player_at(t, 4);
        EXPECT_EQ(role_of(t, 0), p0);
        EXPECT_EQ(get(rdram(), p0, tactics_player::tactic_order), c.order0);
        EXPECT_EQ(zone(p0), c.zone0);
        EXPECT_EQ(get(rdram(), p0, player::marked), opposing(c.mark0));
        EXPECT_EQ(get(rdram(), player_at(t, 2), player::marked), opposing(0));
        EXPECT_EQ(get(rdram(), p4, tactics_player::tactic_order), c.order4);
        EXPECT_EQ(zone(p4), c.zone4);
        EXPECT_EQ(get(rdram(), p4, player::goal_a_z), c.goal4_z);
        EXPECT_EQ(get(rdram(), p4, player::marked), opposing(c.mark4));
        // teams() puts role k in slot k, so the expected slot number equals the number of the
        // marked role.
        EXPECT_EQ(get(rdram(), p4, tactics_player::marked_slot), c.mark4 < 0 ? -1 : c.mark4);
        // Goal point B starts from goal point A for the order routine.
        EXPECT_EQ(get(rdram(), p4, player::goal_b_z), c.goal4_z);
    }
}

TEST_F(RoleTacticsTest, TheRoleListTakesTheLastSkaterOfARoleAndNoneOutsideTheList) {
    teams(0, 5, 5);
    set(rdram(), player_at(0, 3), player::half_8a0, int16_t{1});
    set(rdram(), player_at(0, 4), player::half_8a0, int16_t{7});
    // Slot 4 claims role 7, past the five list entries; a write without a range check would land
    // on this word.
    const uint32_t beyond = team_table.at(0) + team::role_list + team::role_entry_size * 7;
    write_u32(rdram(), beyond, 0x12345678);
    plant_vec3(predicted_puck, {0.0f, 0.0f, 0.0f});
    set(rdram(), puck, puck_record::holder, 0u);
    run(0);
    // Slots 1 and 3 both claim role 1 and the later slot wins, which leaves role 3 with nobody.
    EXPECT_EQ(role_of(0, 1), player_at(0, 3));
    EXPECT_EQ(role_of(0, 3), 0u);
    EXPECT_EQ(role_of(0, 4), 0u);
    EXPECT_EQ(u32(beyond), 0x12345678u);
}

TEST_F(RoleTacticsTest, RolesSwapWhenMoreThanEightUnitsOnTheWrongSide) {
    // The gap x0 - x2 has to exceed 8: 4.0 and -4.0 are exactly 8 apart and stay, 4.1 and -4.0 are
    // 8.1 apart and swap. A gap of -20 is the right way round and stays.
    struct Case {
        float x0, x2;
        bool swapped;
    } cases[] = {{10.0f, -10.0f, true}, {4.0f, -4.0f, false}, {4.1f, -4.0f, true}, {-10.0f, 10.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "role 0 at " << c.x0 << ", role 2 at " << c.x2);
        teams(0, 5, 5);
        plant_vec3(skater_predictions.at(0) + prediction_size * 0, {c.x0, 0.0f, 0.0f});
        plant_vec3(skater_predictions.at(0) + prediction_size * 2, {c.x2, 0.0f, 0.0f});
        plant_vec3(predicted_puck, {0.0f, 0.0f, 0.0f});
        set(rdram(), puck, puck_record::holder, 0u);
        run(0);
        EXPECT_EQ(role_of(0, 0), player_at(0, c.swapped ? 2 : 0));
        EXPECT_EQ(role_of(0, 2), player_at(0, c.swapped ? 0 : 2));
        // The box belongs to whoever ends up in role 0, so after a swap it is slot 2 that carries
        // it.
        EXPECT_EQ(zone(role_of(0, 0)), (Zone{-40, -90, 0, 100}));
    }
}

TEST_F(RoleTacticsTest, TheSideLatchSplitsTheReleasedPairOnceThenKeepsADeadBand) {
    teams(0, 5, 5);
    set(rdram(), team_table.at(0), tactics_team::plan_word, 0x45u);  // a plan stands
    plant_vec3(predicted_puck, {0.0f, 0.0f, -1.0f});
    set(rdram(), puck, puck_record::holder, player_at(1, 0));
    // teams() fills just the opposing list, so the own list that goes with the planted plan is
    // written by hand.
    for (uint32_t k = 0; k < 5; ++k) role(0, k, player_at(0, k));
    const uint32_t p1 = player_at(0, 1), p3 = player_at(0, 3);
    set(rdram(), p1, tactics_player::flags, zone_duty);
    run(0);
    EXPECT_EQ(get(rdram(), team_table.at(0), tactics_team::plan_word), 0x445u);
    EXPECT_EQ(get(rdram(), p1, tactics_player::tactic_order), 2);
    EXPECT_EQ(zone(p1), (Zone{-10, -90, 10, -75}));
    EXPECT_EQ(get(rdram(), p1, player::goal_a_z), -80.0f);
    EXPECT_EQ(get(rdram(), p3, tactics_player::tactic_order), 5);
    EXPECT_EQ(zone(p3), (Zone{0, -100, 40, -60}));

    // The next frame in the middle changes nothing; an order outside the table runs no routine.
    fakes_.clear_calls();
    set(rdram(), p1, tactics_player::tactic_order, int16_t{6});
    set(rdram(), p3, tactics_player::tactic_order, int16_t{-1});
    // x moves from 0 to 5.9 with bit 0x400 still set from the first run; the planted orders 6 and
    // -1 surviving shows that the latch did not hand out orders again.
    plant_vec3(predicted_puck, {5.9f, 0.0f, -1.0f});
    run(0);
    EXPECT_EQ(get(rdram(), p1, tactics_player::tactic_order), 6);
    EXPECT_EQ(get(rdram(), p3, tactics_player::tactic_order), -1);
    // Orders 6 and -1 lie just outside the table's 0 to 5, one at either end, so both bounds are
    // tested.
    for (uint32_t i = 0; i < 6; ++i) {
        for (const auto& call : fakes_.calls_to(order_routine(i))) {
            EXPECT_NE(call.a0, p1);
            EXPECT_NE(call.a0, p3);
        }
    }
}

TEST_F(RoleTacticsTest, EverySkaterInPlayRunsItsOrderRoutine) {
    teams(0, 5, 5);
    set(rdram(), team_table.at(0), tactics_team::plan_word, 0x45u);
    plant_vec3(predicted_puck, {0.0f, 0.0f, -1.0f});
    set(rdram(), puck, puck_record::holder, player_at(1, 0));
    for (uint32_t k = 0; k < 5; ++k) role(0, k, player_at(0, k));
    set(rdram(), player_at(0, 1), player::control, control_human);
    set(rdram(), player_at(0, 4), player::control, uint8_t{5});
    for (uint32_t i = 0; i < 5; ++i) {
        set(rdram(), player_at(0, i), tactics_player::tactic_order, static_cast<int16_t>(i));
        set(rdram(), player_at(0, i), player::marked, i == 2 ? player_at(1, 3) : 0u);
        set(rdram(), player_at(0, i), tactics_player::marked_slot, int16_t{7});
    }
    run(0);
    // Each skater in play ran the routine of the order it holds after the frame's zone orders.
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        const uint32_t p = player_at(0, i);
        int ran = -1, runs = 0;
        for (uint32_t r = 0; r < 6; ++r) {
            for (const auto& call : fakes_.calls_to(order_routine(r))) {
                if (call.a0 != p) continue;
                ran = static_cast<int>(r);
                ++runs;
            }
        }
        // Control value 5 takes slot 4 out of play, while the human in slot 1 is dispatched like
        // the computer skaters.
        EXPECT_EQ(runs, i == 4 ? 0 : 1);
        if (i != 4) {
            EXPECT_EQ(ran, get(rdram(), p, tactics_player::tactic_order));
        }
        // Slot 2 marks opposing slot 3 and gets 3, a null mark gives -1, and slot 4 keeps its
        // planted 7 because it is out of play.
        EXPECT_EQ(get(rdram(), p, tactics_player::marked_slot), i == 4 ? 7 : i == 2 ? 3 : -1);
    }
}

} // namespace
} // namespace brelk::test::role_tactics_test
