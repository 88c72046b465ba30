// Goal areas at a period start: the goal geometry with team 0's columns mirrored, the goalie's
// home point and ratings, the clearing set-up, the face-off reset with and without the net
// model's restore, the clock stamp and the crease edges.
#include <cstdint>
#include <vector>

#include "simulation_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
// Takes the address of a point and returns 1 when it lies in team 0's crease, 2 for team 1's and 0
// for neither.
zirera_func_t func_8003F068;
zirera_func_t func_8003F13C;
// Takes the goalie's player record, unlike func_8003F704, which takes a team index, and
// func_8003FA0C, where 1 builds the goal areas and 0 clears them.
zirera_func_t func_8003F16C;
zirera_func_t func_8003F704;
zirera_func_t func_8003FA0C;
}

namespace brelk::test::goal_areas_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;
namespace ms = ::brelk::game::mode_screens;

// Row heights as fractions of the row height 4: aim points use e1 and e2, miss points e3 and e4.
// All are exact in binary, so the tests can compare with EXPECT_EQ instead of a tolerance.
constexpr double e1 = 0.25, e2 = 0.75, e3 = 1.5, e4 = 2.0, e5 = 1.0;

// Plants the constants, ratings and net points the goal code reads, and fakes the functions it
// calls, so expected values follow from the numbers chosen here. Tests that depend on the geometry
// run func_8003F704 or func_8003FA0C themselves.
class GoalAreaTest : public SimulationTest {
protected:
    GoalAreaTest() {
        plant_game_value(0x800A85A8, 6.0f);   // S0
        plant_game_value(0x800A85AC, 5.0f);
        plant_game_value(0x800A85A0, 1.0f);   // S1 = 4
        plant_game_value(0x800AE110, e1);
        plant_game_value(0x800AE118, e2);
        plant_game_value(0x800AE120, e3);
        plant_game_value(0x800AE128, e4);
        plant_game_value(0x800AE130, e5);
        plant_game_value(0x800AE108, 0.5f);
        // The nets sit at z -80 and 80, so a depth factor of 1/80 for both teams shows that the
        // magnitude of z is used, not its sign.
        plant_net_point(0, {1.0f, 0.5f, -80.0f});
        plant_net_point(1, {-1.0f, 0.5f, 80.0f});
        tuning_ = plant_tuning();
        // Each rating names its first table: the tuning value is the table offset / 0x100.
        fakes_.fake(tuning_value, [this](uint8_t*, zirera_context* c) {
            // Addresses are stored relative to the tuning area. A null second table is kept as 0
            // instead of being subtracted, which would wrap to a huge offset.
            lookups_.push_back({arg_u32(c, 1) - tuning_, arg_u32(c, 2) == 0 ? 0 : arg_u32(c, 2) - tuning_});
            set_float_result(c, static_cast<float>(arg_u32(c, 1) - tuning_) / 256.0f);
        });
        fakes_.fake_returning(gfx::build_goalie_model, 0x80250000);
        fakes_.fake(place_player, [](uint8_t*, zirera_context*) {});
        fakes_.fake(reset_action, [](uint8_t*, zirera_context*) {});
        // Unlike the empty fakes above, this one writes the team into the player record, so a
        // goalie cleared during the build still carries its side.
        fakes_.fake(clear_player, [](uint8_t* r, zirera_context* c) {
            set(r, arg_u32(c, 0), player::team, static_cast<int8_t>(arg_u32(c, 1)));
        });
        fakes_.fake_returning(krn::find_object, 0x1234);
        fakes_.fake(gfx::set_display_mesh, [](uint8_t*, zirera_context*) {});
        fakes_.fake(krn::show_display_object, [](uint8_t*, zirera_context*) {});
        // The fill has to really happen, because the clearing test reads the goal areas back and
        // expects zeros.
        fakes_.fake(krn::fill_memory, [](uint8_t* r, zirera_context* c) {
            fill_bytes(r, arg_u32(c, 0), static_cast<uint8_t>(arg_u32(c, 1)), arg_u32(c, 2));
        });
        // League team 3 with goalies 7 and 9; profile 7 rates 0.8 and covers spots 2 and -1.
        plant_word(ms::league_teams.address, scratch);
        plant_halfword(ms::league_team_at(rdram(), 3) + ms::league_team::first_goalie.offset, 7);
        plant_halfword(ms::league_team_at(rdram(), 3) + ms::league_team::second_goalie.offset, 9);
        plant_word(ms::player_profiles.address, scratch + 0x1000);
        const uint32_t profile = ms::player_profile_at(rdram(), 7);
        plant_float(profile + 0x0C, 0.8f);
        plant_float(profile + profile::shot_rating.offset, 3.0f);
        plant_byte(profile + profile::favourite_spot_1.offset, 2);
        // The byte 0xFF is read as signed, which gives the spot -1 expected in weak_aim_b.
        plant_byte(profile + profile::favourite_spot_2.offset, 0xFF);
        // Both sides use league team 3, so their goalies differ only through goalie_in_net: 0
        // picks profile 7 and 1 picks profile 9.
        for (uint32_t t = 0; t < 2; ++t) set(rdram(), team_table.at(t), team::team_id, int8_t{3});
    }
    void plant_net_point(uint32_t t, Vec3 v) {
        // Indexing from &v.x relies on x, y and z being adjacent floats in Vec3.
        for (uint32_t k = 0; k < 3; ++k) plant_game_value(net_points.at(t) + 4 * k, (&v.x)[k]);
    }
    void run(zirera_func_t* f, uint32_t a0) {
        set_arg(ctx(), 0, a0);
        f(rdram(), ctx());
    }

    struct Lookup {
        uint32_t first, second;
        bool operator==(const Lookup&) const = default;
    };
    uint32_t tuning_ = 0;
    std::vector<Lookup> lookups_;
};

TEST_F(GoalAreaTest, GeometryMirrorsTeamZerosColumnsButNotItsRows) {
    for (uint32_t t = 0; t < 2; ++t) {
        run(func_8003F704, t);
        const uint32_t s = goalie_states.at(t);
        EXPECT_EQ(get(rdram(), s, goalie_state::lateral_limit), 6.0f);
        EXPECT_EQ(get(rdram(), s, goalie_state::row_height), 4.0f);
        EXPECT_EQ(get(rdram(), s, goalie_state::depth_factor), 1.0f / 80.0f);
        EXPECT_EQ(get(rdram(), s, goalie_state::net), goal_nets.at(t));
        EXPECT_EQ(vec3(s + goalie_state::net_point).z, t == 0 ? -80.0f : 80.0f);
        const float mirror = t == 0 ? -1.0f : 1.0f;
        // Point 0 is the origin, points 1 to 3 form the lower row and 4 to 6 the upper, each
        // running through columns -1, 0 and 1. For team 0 the mirrored zero column becomes -0.0,
        // which still compares equal to 0.
        const int k[7] = {0, -1, 0, 1, -1, 0, 1};
        const double r[7] = {0, e1, e1, e1, e2, e2, e2};
        for (uint32_t i = 0; i < 7; ++i) {
            const Vec3 a = vec3(s + goalie_state::aim_points + 12 * i);
            const Vec3 b = vec3(s + goalie_state::miss_points + 12 * i);
            SCOPED_TRACE(testing::Message() << "team " << t << " point " << i);
            EXPECT_EQ(a.x, mirror * static_cast<float>(k[i]) * 3.0f);
            EXPECT_EQ(a.y, 4.0f * static_cast<float>(r[i]));
            EXPECT_EQ(a.z, 0.0f);
            EXPECT_EQ(b.x, mirror * static_cast<float>(k[i]) * 5.0f);
            // A miss point's height depends on its column, not its row: the centre goes to 4 x 2.0
            // = 8 and the sides to 4 x 1.5 = 6. Points 1 and 4 therefore share one miss point.
            EXPECT_EQ(b.y, 4.0f * static_cast<float>(k[i] == 0 ? e4 : e3));
            EXPECT_EQ(b.z, 0.0f);
        }
    }
}

TEST_F(GoalAreaTest, BuildingSetsHomePointsRatingsAndTheGoalieGlobals) {
    // These globals start with stale nonzero values, so the zeros expected after the build prove
    // that it resets them.
    plant_word(goalie_aim_index.address, 0x25);
    plant_word(net_block_object.address, 0x80260000);
    plant_halfword(net_block_state.address, 2);
    plant_word(goal_marker.address, 0x80260100);
    set(rdram(), team_table.at(1), team::goalie_in_net, int8_t{1});
    run(func_8003FA0C, 1);
    EXPECT_EQ(get(rdram(), goalie_aim_index), 0);
    EXPECT_EQ(get(rdram(), net_block_object), 0u);
    EXPECT_EQ(get(rdram(), net_block_state), 0);
    EXPECT_EQ(get(rdram(), goal_marker), 0u);
    EXPECT_TRUE(fakes_.calls_to(gfx::destroy_instance).empty());  // the pool was reset: nothing to destroy
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t g = goal_areas.at(t);
        const uint32_t goalie = player_at(t, 5);
        SCOPED_TRACE(t);
        EXPECT_EQ(get(rdram(), g, goal_area::goalie), goalie);
        EXPECT_EQ(get(rdram(), g, goal_area::team), static_cast<int32_t>(t));
        EXPECT_EQ(get(rdram(), goalie, player::model_node), 0x80250000u);
        EXPECT_EQ(get(rdram(), goalie, player::reach_radius), 3.0f);
        EXPECT_EQ(get(rdram(), goalie, player::control), control_goalie);
        EXPECT_EQ(get(rdram(), goalie, player::profile), ms::player_profile_at(rdram(), t == 0 ? 7 : 9));
        // Home lies 2 units in front of the net and the target 4.5, both toward centre ice: -80 +
        // 2 = -78 and -80 + 4.5 = -75.5 for team 0, with the signs reversed for team 1.
        const float z = t == 0 ? -78.0f : 78.0f, z2 = t == 0 ? -75.5f : 75.5f;
        EXPECT_EQ(vec3(g + goal_area::home).z, z);
        EXPECT_EQ(vec3(g + goal_area::target).z, z2);
        EXPECT_EQ(vec3(g + goal_area::current).z, z2);
        EXPECT_EQ(get(rdram(), g, goal_area::end_sign), t == 0 ? 1.0f : -1.0f);
        EXPECT_EQ(get(rdram(), g, goal_area::clock_start_time), clock());
    }
    // Team 0's ratings from profile 7: 0.8 x 100, trunc(3 x (0x2EC / 256) + 0.5) = 9.
    const uint32_t g = goal_areas.at(0);
    EXPECT_FLOAT_EQ(get(rdram(), g, goal_area::rating), 80.0f);
    // 0x2EC / 256 is 2.921875; times the shot rating 3 that is 8.765625, and adding 0.5 before
    // truncation rounds it to 9.
    EXPECT_EQ(get(rdram(), g, goal_area::lead_threshold), 9);
    EXPECT_EQ(get(rdram(), g, goal_area::weak_aim_a), 2);
    EXPECT_EQ(get(rdram(), g, goal_area::weak_aim_b), -1);
    EXPECT_EQ(get(rdram(), g, goal_area::threat_range), 0x420 / 256.0f);
    EXPECT_EQ(get(rdram(), g, goal_area::check_threshold), 0.5f * (0x424 / 256.0f));
    const std::vector<Lookup> order{{0x2EC, 0x2EC}, {0x324, 0x340}, {0x428, 0x460}, {0x444, 0x47C},
                                    {0x3E8, 0x404}, {0x420, 0}, {0x424, 0}};
    // Team 0 is built first, so its seven lookups lead the list; team 1's follow and are left out.
    // Comparing vectors checks the order as well as the table pairs.
    EXPECT_EQ(std::vector<Lookup>(lookups_.begin(), lookups_.begin() + 7), order);
}

TEST_F(GoalAreaTest, ClearingSetUpLeavesEveryGoalAreaFieldZero) {
    // The 0xAB pattern makes a word the clearing skipped show up, since untouched memory might
    // already be zero.
    for (uint32_t t = 0; t < 2; ++t) fill_bytes(rdram(), goal_areas.at(t), 0xAB, 0xB0);
    run(func_8003FA0C, 0);
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t o = 0; o < 0xB0; o += 4) EXPECT_EQ(u32(goal_areas.at(t) + o), 0u) << t << " +" << o;
    EXPECT_EQ(fakes_.calls_to(clear_player).size(), 0u);
    // The geometry is still set up when clearing, although no goalie is created.
    EXPECT_EQ(get(rdram(), goalie_states.at(1), goalie_state::net), goal_nets.at(1));
}

TEST_F(GoalAreaTest, ResetRestoresTheNetModelOnlyWhenAsked) {
    // Planted as a computer skater so that the change to control_goalie can be seen after the
    // reset.
    const uint32_t goalie = plant_player(1, 5, control_computer);
    const uint32_t display = scratch + 0x2000, net_model = scratch + 0x2100;
    set(rdram(), goalie, player::display_record, display);
    plant_halfword(display + 2, 0x44);
    run(func_8003F704, 1);
    set(rdram(), goal_nets.at(1), net::goal_frame, net_model);
    plant_halfword(net_model + 2, 0x55);
    const uint32_t g = goal_areas.at(1);
    // The loop value serves as the flag itself and as the expected number of show_display_object
    // calls: 0 leaves the net model alone, 1 restores it.
    for (uint32_t restore = 0; restore < 2; ++restore) {
        fakes_.clear_calls();
        set(rdram(), g, goal_area::flags, restore);
        set(rdram(), g, goal_area::state, 5);
        set(rdram(), g, goal_area::called_slot, 2);
        // Zeroed on each pass, so a height of 2.0 can only come from the reset just run.
        plant_float(net_model + 0x2C, 0.0f);
        run(func_8003F16C, goalie);
        EXPECT_EQ(get(rdram(), g, goal_area::state), 0);
        EXPECT_EQ(get(rdram(), g, goal_area::called_slot), -1);
        EXPECT_EQ(get(rdram(), g, goal_area::flags), 0u);
        EXPECT_EQ(get(rdram(), goalie, player::control), control_goalie);
        EXPECT_EQ(get(rdram(), goalie, player::pass_receiver), -1);
        ASSERT_EQ(fakes_.calls_to(place_player).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(place_player)[0].a3, g + goal_area::home);
        EXPECT_EQ(fakes_.calls_to(krn::show_display_object).size(), restore);
        EXPECT_EQ(f32(net_model + 0x2C), restore != 0 ? 2.0f : 0.0f);
        if (restore != 0) {
            // 0x1234 is what the faked find_object returns, so the goalie's display record must
            // have received the looked-up object.
            EXPECT_EQ(read_u16(rdram(), display), 0x1234u);
            EXPECT_EQ(fakes_.calls_to(gfx::set_display_mesh)[0].a0, 0x44u);
            EXPECT_EQ(fakes_.calls_to(krn::show_display_object)[0].a0, 0x55u);
            EXPECT_EQ(f32(goal_nets.at(1) + 0x58), 2.0f);  // the net point's height
        }
    }
}

TEST_F(GoalAreaTest, ClockStampAndCreaseEdges) {
    // The argument is 0, yet both goal areas must be stamped.
    run(func_8003F13C, 0);
    EXPECT_EQ(get(rdram(), goal_areas.at(0), goal_area::clock_start_time), clock());
    EXPECT_EQ(get(rdram(), goal_areas.at(1), goal_area::clock_start_time), clock());

    // The crease is measured from the home point: up to 7 units to either side and from home's
    // depth to 10 units further out. For team 0 that is x from -6 to 8 and depth from 68 to 78, so
    // x = 8.5 falls outside.
    plant_vec3(goal_areas.at(0) + goal_area::home, {1.0f, 0.0f, -78.0f});
    plant_vec3(goal_areas.at(1) + goal_area::home, {-1.0f, 0.0f, 78.0f});
    struct Case {
        float x, z;
        uint32_t crease;
    } cases[] = {
        {1.0f, -78.0f, 1}, {8.0f, -70.0f, 1}, {-6.0f, -68.0f, 1},  // edges included
        {8.5f, -75.0f, 0}, {1.0f, -78.5f, 0}, {1.0f, -67.5f, 0},   // beyond x, behind home, too far out
        {-8.0f, 78.0f, 2}, {-7.5f, 70.0f, 2}, {-8.5f, 70.0f, 0}, {0.0f, 0.0f, 0},
        {6.0f, 70.0f, 1},  // depths are compared as magnitudes: team 0, tested first, takes it
    };
    const uint32_t pt = scratch + 0x3000;
    // The last case fits both creases: x = 6 is 5 from team 0's home and exactly 7 from team 1's,
    // and depth 70 suits both. Testing team 1 first would return 2 instead of 1.
    for (const Case& c : cases) {
        plant_vec3(pt, {c.x, 0.0f, c.z});
        run(func_8003F068, pt);
        EXPECT_EQ(Regs{ctx()}.v0().u(), c.crease) << c.x << ", " << c.z;
    }
}

} // namespace
} // namespace brelk::test::goal_areas_test
