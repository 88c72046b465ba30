// Three-skater positioning: routes, the order point in world coordinates, the rules of slots 4,
// 0 and 2 with their exchanges, and the keep-away circle.
#include <cmath>
#include <cstdint>

#include "team_ai_fixture.hpp"

extern "C" {
// Runs the positioning rules of a three-skater side on planted predictions of the players' places
// and checks the target point, the behaviour and the slots left behind. A rule works in its team's
// own frame and writes its point to an output address; func_8004EAD0 chooses the rule by the
// skater's slot and turns the point into world coordinates. A rule can also put a skater on a
// route, which func_8004DBA0 starts and func_8004D9F8 follows. Slots and routes stay changed after
// a call, so the loops over rule cases reset what they depend on.
zirera_func_t func_8004D9F8, func_8004DBA0, func_8004DBC8, func_8004E0A0, func_8004E580, func_8004EAD0;
}

namespace brelk::test::three_skater_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::mode_screens;

constexpr uint32_t back_focus_point = 0x800AF900;
constexpr uint32_t right_focus_point = 0x800AF90C;
constexpr uint32_t left_focus_point = 0x800AF918;
constexpr uint32_t right_offset = 0x800AF9AC;
constexpr uint32_t left_offset = 0x800AF9B0;
constexpr uint32_t keep_away_squared = 0x800AF9B4;
// A route record is the address of its first waypoint followed by the number of waypoints. A
// waypoint takes 16 bytes, x, y, z and a behaviour word, so each _z address lies 8 bytes into a
// first waypoint.
constexpr uint32_t left_partner_route = 0x800A5F98;
constexpr uint32_t left_partner_route_z = 0x800A5F80;
constexpr uint32_t right_partner_route = 0x800A5F60;
constexpr uint32_t right_partner_route_z = 0x800A5F48;
constexpr uint32_t back_route = 0x800A5FB0;
constexpr uint32_t back_route_z = 0x800A5FA8;

class ThreeSkaterTest : public TeamAiTest {
protected:
    static constexpr uint32_t out = scratch;
    static constexpr uint32_t points = scratch + 0x100;

    ThreeSkaterTest() {
        set_three_skater_mode(true);
        plant_game_value(back_focus_point, 1.0f);
        plant_game_value(back_focus_point + 8, -40.0f);
        plant_game_value(right_focus_point, 20.0f);
        plant_game_value(right_focus_point + 8, 50.0f);
        plant_game_value(left_focus_point, -20.0f);
        plant_game_value(left_focus_point + 8, 50.0f);
        plant_game_value(right_offset, 12.0f);
        plant_game_value(left_offset, 12.0f);
        // This is a squared distance: 400 keeps 20 units away. Some back skater cases plant 100,
        // which means 10 units.
        plant_game_value(keep_away_squared, 400.0f);
        // The three game routes: one waypoint each, whose z is the value the rule that starts the
        // route sets first; x 5, 10 and 15, behaviours 6, 7 and 8.
        const uint32_t routes[] = {left_partner_route, right_partner_route, back_route};
        const uint32_t route_z[] = {left_partner_route_z, right_partner_route_z, back_route_z};
        for (uint32_t r = 0; r < 3; ++r) {
            const uint32_t first = route_z[r] - 8;
            plant_game_value(routes[r], first);
            plant_game_value(routes[r] + 4, 1);
            plant_game_value(first, 5.0f * static_cast<float>(r + 1));
            plant_game_value(first + 4, 0.0f);
            plant_game_value(first + 8, 0.0f);
            plant_game_value(first + 12, 6 + r);
        }
        // Player 0 is the back skater in slot 4; players 1 and 2 are the left and right forwards
        // in slots 0 and 2. The predict calls in the tests go by player number, not by slot.
        for (uint32_t t = 0; t < 2; ++t) {
            fill_slot(t, 4, player(t, 0));
            fill_slot(t, 0, player(t, 1));
            fill_slot(t, 2, player(t, 2));
        }
        puck_at(0.0f, 0.0f, player(1, 3));
    }
    void route(uint32_t p, uint32_t r, int32_t step) {
        set(rdram(), p, ai_player::route, r);
        set(rdram(), p, ai_player::route_step, step);
    }
    // Runs a slot rule of team t into `out`, which starts at 9s.
    Point3 rule(zirera_func_t* f, uint32_t t) {
        plant_point(out, {9.0f, 9.0f, 9.0f});
        set_arg(ctx(), 0, team(t));
        set_arg(ctx(), 1, out);
        set_arg(ctx(), 2, 0x80123450u);
        f(rdram(), ctx());
        return point(out);
    }
};

TEST_F(ThreeSkaterTest, RoutesStepOnWithinReachAndEndAtTheirLastPoint) {
    // Team 1 sees the rink turned round: world (-10, -15) is (10, 15) in its frame, 5 short of the
    // first waypoint at (10, 20), and counts as reached. World (10, 15) becomes (-10, -15) and is
    // far off, which catches a distance taken in world coordinates.
    const uint32_t r = scratch + 0x80, p = player(1, 3);
    plant_word(r, points + 0x200);
    plant_word(r + 4, 2);
    plant_point(points + 0x200, {10.0f, 1.0f, 20.0f});
    plant_word(points + 0x200 + 12, 7);
    plant_point(points + 0x210, {30.0f, 2.0f, 40.0f});
    plant_word(points + 0x210 + 12, 8);
    struct Case {
        const char* what;
        int32_t step;
        Point3 at;  // world position of team 1's skater
        int32_t next_step;
        bool route_left;
        Point3 point;
        int16_t behaviour;
    } cases[] = {
        {"far from the first point", 0, {0.0f, 0.0f, 0.0f}, 0, true, {10.0f, 1.0f, 20.0f}, 7},
        {"within reach in the team frame: on to the next", 0, {-10.0f, 0.0f, -15.0f}, 1, true, {30.0f, 2.0f, 40.0f}, 8},
        {"world point within reach is not the team frame", 0, {10.0f, 0.0f, 15.0f}, 0, true, {10.0f, 1.0f, 20.0f}, 7},
        {"the last point reached ends the route and is used", 1, {-30.0f, 0.0f, -40.0f}, 1, false, {30.0f, 2.0f, 40.0f}, 8},
    };
    for (const auto& c : cases) {
        route(p, r, c.step);
        place(p, c.at.x, c.at.z);
        plant_point(out, {9.0f, 9.0f, 9.0f});
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, out);
        func_8004D9F8(rdram(), ctx());
        EXPECT_EQ(get(rdram(), p, ai_player::route_step), c.next_step) << c.what;
        // A finished route is set to 0 while its step stays at 1, so the route field, not the
        // step, tells whether a skater is on a route.
        EXPECT_EQ(get(rdram(), p, ai_player::route) != 0, c.route_left) << c.what;
        expect_point(point(out), c.point, c.what);
        EXPECT_EQ(get(rdram(), p, ai_player::behaviour), c.behaviour) << c.what;
    }

    // A one-point route started within reach ends at once and still gives its point.
    route(p, 0, 5);
    // In the team frame this is (12, 20), 2 from the waypoint at (10, 20). The leftover step 5 has
    // to be reset by the start, as it would index past a route of one point.
    place(p, -12.0f, -20.0f);
    plant_word(r + 4, 1);
    set_arg(ctx(), 0, p);
    set_arg(ctx(), 1, r);
    set_arg(ctx(), 2, out);
    func_8004DBA0(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p, ai_player::route), 0u);
    EXPECT_EQ(get(rdram(), p, ai_player::route_step), 0);
    expect_point(point(out), {10.0f, 1.0f, 20.0f});
}

TEST_F(ThreeSkaterTest, OrderPointIsTheRulesPointInWorldCoordinates) {
    // A fixed answer stands in for the rule, so the conversion is tested alone: (-30, 0, 20) stays
    // as it is for team 0 and has x and z negated for team 1.
    fakes_.fake(slot_0_rule, [](uint8_t* r, zirera_context* c) {
        const uint32_t o = arg_u32(c, 1);
        write_f32(r, o, -30.0f);
        write_f32(r, o + 4, 0.0f);
        write_f32(r, o + 8, 20.0f);
    });
    fakes_.fake(slot_4_rule);
    fakes_.fake(slot_2_rule);
    struct Case {
        const char* what;
        uint32_t t;
        Point3 order_point;
    } cases[] = {{"team 0", 0, {-30.0f, 0.0f, 20.0f}}, {"team 1 mirrored", 1, {30.0f, 0.0f, -20.0f}}};
    for (const auto& c : cases) {
        const uint32_t p = player(c.t, 1);
        plant_point(p + ai_player::target_direction, {1.0f, 1.0f, 1.0f});
        set_arg(ctx(), 0, p);
        func_8004EAD0(rdram(), ctx());
        expect_point(point(p + ai_player::order_point), c.order_point, c.what);
        expect_point(point(p + ai_player::target_direction), {0.0f, 0.0f, 0.0f}, c.what);
        EXPECT_EQ(fakes_.calls_to(slot_0_rule).back().a0, team(c.t)) << c.what;
    }
    EXPECT_TRUE(fakes_.calls_to(slot_4_rule).empty());

    // A skater in none of slots 0, 2 and 4 keeps its order point.
    const uint32_t q = player(0, 4);
    plant_point(q + ai_player::order_point, {7.0f, 7.0f, 7.0f});
    set_arg(ctx(), 0, q);
    func_8004EAD0(rdram(), ctx());
    expect_point(point(q + ai_player::order_point), {7.0f, 7.0f, 7.0f});
    EXPECT_TRUE(fakes_.calls_to(slot_2_rule).empty());
}

// In the case notes S is the skater to support, zz the depth taken up behind it and D the distance
// between the two in z. The point sits sqrt(r2 - D * D) to the side of S. For S at (30, 10), zz =
// 10 - 15 = -5 and x = 30 - sqrt(400 - 225), about 16.77.
TEST_F(ThreeSkaterTest, BackSkaterRule) {
    const float G = goal_line, L = zone_line;
    const uint32_t d = player(0, 0), left = player(0, 1);
    struct Case {
        const char* what;
        uint32_t focus, holder;
        float puck_z;
        Point3 pd, pl, pr;  // predictions (x, -, z) of the back skater and the two forwards
        float r2;
        Point3 point;
        int16_t behaviour;
        bool route_started;
    } cases[] = {
        {"own goalie holds: in front of the goal", 0, player(0, 5), 0.0f, {10, 0, -50}, {0, 0, 0}, {0, 0, 0}, 400.0f, {0.0f, 0.0f, 15.0f - G}, 5, false},
        // Its own point S = (10, -50): zz = -65, D = 15 and 100 - 225 < 0 counts as 0.
        {"keep-away radius short of the depth: no NaN", 0, player(1, 3), 0.0f, {10, 0, -50}, {0, 0, 0}, {0, 0, 0}, 100.0f, {10.0f, 0.0f, -65.0f}, 5, false},
        // S = left forward (focus) at z 10 < L: zz = min(30, -5) = -5, D = 15, x = 30 - sqrt(400 - 225).
        {"behind the focus forward on the keep-away circle", left, player(1, 3), 0.0f, {10, 0, -50}, {30, 0, 10}, {0, 0, 0}, 400.0f, {30.0f - std::sqrt(175.0f), 0.0f, -5.0f}, 5, false},
        // As focus with both forwards beyond L: the midpoint, z clipped to L + 5.
        {"focus behind both attacking forwards", d, player(1, 3), 0.0f, {10, 0, -50}, {-20, 0, 40}, {40, 0, 60}, 400.0f, {10.0f, 0.0f, L + 5.0f}, 4, false},
        {"focus with no forward ahead: its focus point", d, player(1, 3), 0.0f, {10, 0, -50}, {-20, 0, 0}, {40, 0, 0}, 100.0f, {1.0f, 0.0f, -55.0f}, 4, false},
        // Loose puck at z -50: zlim = -65; S deep at -80 < L: zz = max(min(-65, -95), -97) = -95;
        // D = 15: x = -1 + sqrt(400 - 225), now positive against its own x: round the goal.
        {"crossing behind its own goal starts the route", 0, 0, -50.0f, {-1, 0, -80}, {0, 0, 0}, {0, 0, 0}, 400.0f, {15.0f, 0.0f, 8.0f - G}, 8, true},
    };
    for (const auto& c : cases) {
        // The last case leaves the skater on a route, so this reset is what allows further cases
        // to be added after it.
        route(d, 0, 0);
        set(rdram(), focus_player, c.focus);
        puck_at(0.0f, c.puck_z, c.holder);
        plant_game_value(keep_away_squared, c.r2);
        predict(0, 0, c.pd.x, c.pd.z);
        predict(0, 1, c.pl.x, c.pl.z);
        predict(0, 2, c.pr.x, c.pr.z);
        const Point3 v = rule(func_8004E580, 0);
        EXPECT_FALSE(std::isnan(v.x)) << c.what;
        expect_point(v, c.point, c.what);
        EXPECT_EQ(get(rdram(), d, ai_player::behaviour), c.behaviour) << c.what;
        // The route's point is returned in the same call: x 15 and behaviour 8 come from the
        // waypoint the fixture gave back_route, and 8 - G is the z that the rule writes into it.
        EXPECT_EQ(get(rdram(), d, ai_player::route) == back_route, c.route_started) << c.what;
        if (c.route_started) {
            EXPECT_EQ(read_f32(rdram(), back_route_z), 8.0f - G) << c.what;
        }
    }
}

TEST_F(ThreeSkaterTest, BackSkaterSkipsAnEmptyForwardSlot) {
    // The other forward is at (30, 40). Fifteen units behind it would be 25, but the depth is held
    // at zone_line + 5 = 30, so D is 10 and x = 30 - sqrt(400 - 100), about 12.68.
    fill_slot(0, 0, 0);
    set(rdram(), focus_player, player(0, 0));
    predict(0, 0, 10.0f, -50.0f);
    predict(0, 2, 30.0f, 40.0f);
    const Point3 v = rule(func_8004E580, 0);
    // Supports the other forward, on the keep-away circle 10 behind it.
    expect_point(v, {30.0f - std::sqrt(300.0f), 0.0f, zone_line + 5.0f});
}

// The two forward rules mirror each other in x: slot 0 stays to the left of its partner and slot 2
// to the right. Q in the case notes is the partner's prediction, which together with the back
// skater's is planted for each case.
TEST_F(ThreeSkaterTest, ForwardRules) {
    const float W = half_width, L = zone_line, G = goal_line, H = half_length;
    const uint32_t back = player(0, 0), left = player(0, 1), right = player(0, 2);
    struct Case {
        const char* what;
        bool slot_0;      // the slot-0 rule, else the slot-2 rule
        uint32_t focus, holder;
        Point3 q;         // the partner's prediction
        Point3 r;         // the back skater's prediction
        Point3 point;
        int16_t behaviour;
        uint32_t slot0, slot2, slot4;  // the players in the slots afterwards
    } cases[] = {
        {"the focus forward goes to its focus point, puck loose", true, left, 0, {0, 0, 0}, {0, 0, 0}, {-20.0f, 0.0f, 50.0f}, 3, left, right, back},
        {"and with the puck held", false, right, player(1, 3), {0, 0, 0}, {0, 0, 0}, {20.0f, 0.0f, 50.0f}, 4, left, right, back},
        // Partner in the neutral zone: level with it one half width across, z capped at G - 10.
        {"beside the partner", true, right, player(1, 3), {20, 0, 10}, {0, 0, 0}, {20.0f - W, 0.0f, 10.0f}, 5, left, right, back},
        // Partner deep in attack: fr = (100 - 70) / 75 = 0.4, x from 5 toward -10.
        {"in attack toward the slot", true, right, player(1, 3), {45, 0, 70}, {0, 0, 0},
         {-10.0f - 0.6f * (5.0f - 10.0f), 0.0f, L + 0.75f * (H - L) * 0.4f}, 5, left, right, back},
        {"partner in its own zone: half way to the zone line", false, left, player(1, 3), {-20, 0, -45}, {0, 0, 0}, {W - 20.0f, 0.0f, (-45.0f - L) / 2.0f}, 5, left, right, back},
        // The partner has come over: clamped to -W + 2 and crowded.
        {"crowded at Q.z = -L: exchange without a route", true, right, player(1, 3), {-30, 0, -25}, {0, 0, 0}, {-W + 2.0f, 0.0f, -25.0f}, 5, right, left, back},
        {"crowded near the own end: route and exchange", true, right, player(1, 3), {-30, 0, 0}, {0, 0, 0}, {10.0f, 0.0f, G - 17.0f}, 5, right, left, back},
        {"crowded deep in attack: the three rotate", true, right, player(1, 3), {-30, 0, 50}, {0, 0, 0}, {-W + 2.0f, 0.0f, 50.0f}, 5, back, left, right},
        {"slot 2 rotates the other way", false, left, player(1, 3), {30, 0, 50}, {0, 0, 0}, {W - 2.0f, 0.0f, 50.0f}, 5, right, back, left},
        {"no focus forward: ahead of the back skater", true, 0, player(1, 3), {0, 0, 0}, {5, 0, -40}, {-7.0f, 0.0f, -28.0f}, 5, left, right, back},
        {"too wide: straight ahead of it", true, 0, player(1, 3), {0, 0, 0}, {-30, 0, -40}, {-30.0f, 0.0f, -40.0f + W}, 5, left, right, back},
        {"slot 2 on its side", false, 0, player(1, 3), {0, 0, 0}, {5, 0, -40}, {17.0f, 0.0f, -28.0f}, 5, left, right, back},
    };
    // In the deep attack case H is 100 and L is 25, so x = -10 + 0.6 * 5 = -7 and z = 25 + 0.75 *
    // 75 * 0.4 = 47.5. Ahead of the back skater at (5, -40) the offset of 12 gives x -7 or 17 and
    // z -28; from x -30 it would lead to -42, so that skater goes straight ahead.
    for (const auto& c : cases) {
        // Exchanges move players between slots, so each case starts again from the full line-up.
        // Routes are cleared too, because a forward still on one follows it and ignores the
        // planted positions, as the last test shows.
        fill_slot(0, 4, back);
        fill_slot(0, 0, left);
        fill_slot(0, 2, right);
        for (uint32_t i = 0; i < 3; ++i) route(player(0, i), 0, 0);
        set(rdram(), focus_player, c.focus);
        puck_at(0.0f, 0.0f, c.holder);
        const uint32_t partner = c.slot_0 ? 2 : 1;
        predict(0, partner, c.q.x, c.q.z);
        predict(0, 0, c.r.x, c.r.z);
        const Point3 v = rule(c.slot_0 ? func_8004E0A0 : func_8004DBC8, 0);
        expect_point(v, c.point, c.what);
        // In the route case the point is the waypoint of right_partner_route, x 10 with z set to G
        // - 17, yet the behaviour reads 5 and not the waypoint's 7.
        EXPECT_EQ(get(rdram(), c.slot_0 ? left : right, ai_player::behaviour), c.behaviour) << c.what;
        // A plain exchange swaps slots 0 and 2. In a rotation the skater takes its partner's slot,
        // the partner drops to slot 4 and the back skater moves up into the skater's old slot;
        // this holds for both rules.
        EXPECT_EQ(slot_player(0, 0), c.slot0) << c.what;
        EXPECT_EQ(slot_player(0, 2), c.slot2) << c.what;
        EXPECT_EQ(slot_player(0, 4), c.slot4) << c.what;
    }
}

TEST_F(ThreeSkaterTest, AForwardOnARouteFollowsIt) {
    const uint32_t left = player(0, 1);
    // The waypoint (10, 0, 0) is about 51 units from (0, -50), too far to count as reached, so the
    // skater keeps heading for it. Without the route, a focus of 0 would give a point ahead of the
    // back skater.
    route(left, right_partner_route, 0);
    place(left, 0.0f, -50.0f);
    set(rdram(), focus_player, 0u);
    const Point3 v = rule(func_8004E0A0, 0);
    expect_point(v, {10.0f, 0.0f, 0.0f});
    EXPECT_EQ(get(rdram(), left, ai_player::behaviour), 7);
}

} // namespace
} // namespace brelk::test::three_skater_test
