// Shot judgement: the draws of each path, the empty net, the rates of the first model over many
// draws, the side adjustment, the mirrored aim of team 1 (and the raw zones past the mirror),
// the shot without an aim, and the net block of the second model.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "front_end/services.hpp"
#include "random_source.hpp"
#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_8003B068;
}

namespace brelk::test::shot_judgement_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

constexpr uint32_t cell_record = SimulationTest::scratch;
constexpr uint32_t profile_record = SimulationTest::scratch + 0x100;
constexpr uint32_t out = SimulationTest::scratch + 0x200;
constexpr uint32_t pak_block = SimulationTest::scratch + 0x300;
constexpr Vec3 net_point{0.0f, 0.0f, 90.0f};

class JudgementTest : public SimulationTest {
protected:
    JudgementTest() {
        fake_matrix_maths();
        plant_tuning();
        // First model: every factor neutral but the goalie's: chance = 100 - rating.
        plant_game_value(0x800ADEF4, 1.0f);  // zone factor (cell value 1.0)
        plant_game_value(0x800ADF00, 1.0f);  // goalie factor
        plant_game_value(0x800ADF08, -0.9);
        plant_game_value(0x800ADF10, 0.9);
        plant_game_value(0x800ADF18, 0.5);
        // The mirror of team 1's aim indices: q becomes 7 - q.
        for (uint32_t q = 0; q < 8; ++q) plant_word(0x800ADEB0 + 4 * q, 7 - q);
        shooter_ = plant_player(0, 2, control_human);
        goalie_ = plant_player(1, 5, control_goalie);
        set(rdram(), shooter_, player::cell, cell_record);
        set(rdram(), shooter_, player::profile, profile_record);
        set(rdram(), shooter_, player::play_level, int32_t{3});
        set(rdram(), cell_record, rink_cell::spot_08, 1.0f);
        set(rdram(), profile_record, profile::shot_rating, 30.0f);
        set(rdram(), team_table.at(0), team::human_team, uint8_t{1});
        set(rdram(), team_table.at(1), team::human_team, uint8_t{1});
        defend(1);
        plant_vec3(puck_position, {0.0f, 0.0f, 60.0f});
        plant_vec3(model_node_of(1, 5) + 0x1C, {0.0f, 0.0f, -1.0f});
        fakes_.fake(tuning_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 0.0f); });
    }
    // The defending goal: the net point, aim points A(i) = (i, 0.5 i, 0), miss points
    // B(i) = (10 + i, 1, 0), and the goalie with a rating.
    void defend(uint32_t team, float rating = 70.0f) {
        const uint32_t s = goalie_states.at(team);
        plant_vec3(s + goalie_state::net_point, net_point);
        for (uint32_t i = 0; i < 7; ++i) plant_vec3(s + goalie_state::aim_points + 12 * i, {float(i), 0.5f * float(i), 0.0f});
        for (uint32_t i = 0; i < 7; ++i) plant_vec3(s + goalie_state::miss_points + 12 * i, {10.0f + float(i), 1.0f, 0.0f});
        set(rdram(), goal_areas.at(team), goal_area::goalie, player(team, 5));
        set(rdram(), goal_areas.at(team), goal_area::rating, rating);
    }
    uint32_t judge(float strength, int32_t aim) {
        set_arg(ctx(), 0, shooter_);
        set_arg(ctx(), 1, float_to_bits(strength));
        set_arg(ctx(), 2, static_cast<uint32_t>(aim));
        set_arg(ctx(), 3, out);
        func_8003B068(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t area() const { return goal_areas.at(1); }

    uint32_t shooter_, goalie_;
};

TEST_F(JudgementTest, AnEmptyNetTakesTheExactAimPointWithoutADraw) {
    RandomSource random(fakes_);
    set(rdram(), area(), goal_area::goalie, 0u);
    const auto before = snapshot();
    EXPECT_EQ(judge(50.0f, 3), 1u);
    EXPECT_EQ(random.draws().size(), 0u);
    EXPECT_EQ(vec3(out).x, 3.0f);
    EXPECT_EQ(vec3(out).y, 1.5f);
    EXPECT_EQ(vec3(out).z, 90.0f);
    EXPECT_TRUE(writes_outside(before, {{out, 12}}).empty());
}

TEST_F(JudgementTest, DrawsPerPath) {
    struct Case {
        float strength, roll;
        int32_t aim;
        uint32_t on_target;
        int32_t result;
        float margin;
        std::vector<float> misses;  // the further draws of a miss
    } cases[] = {
        {50.0f, 20.0f, 2, 1, shot_chance, 0.0f, {}},       // on target, chance 30 > 20
        {50.0f, 40.0f, 2, 1, shot_saved, 10.0f, {}},       // on target, saved by 10
        {50.0f, 50.0f, 2, 0, shot_saved, 100.0f, {1.0f, 0.1f}},
        {50.0f, 60.0f, 0, 0, shot_saved, 100.0f, {2.7f, 1.0f, 0.1f}},  // a miss at the centre draws an index
    };
    for (const Case& c : cases) {
        RandomSource random(fakes_);
        std::vector<float> script{c.roll};
        script.insert(script.end(), c.misses.begin(), c.misses.end());
        random.script_floats(script);
        EXPECT_EQ(judge(c.strength, c.aim), c.on_target);
        EXPECT_EQ(random.float_draws(), script.size());
        EXPECT_EQ(random.draws()[0].limit, 100.0f);
        EXPECT_EQ(get(rdram(), area(), goal_area::request), goalie_state_save);
        EXPECT_EQ(get(rdram(), area(), goal_area::shot_result), c.result);
        EXPECT_EQ(get(rdram(), area(), goal_area::shot_margin), c.margin);
        if (c.on_target == 0) {
            // The miss point scattered by the last two draws.
            const size_t n = c.misses.size();
            const int32_t index = c.aim == 0 ? static_cast<int32_t>(c.misses[0] + 0.5f) : c.aim;
            EXPECT_FLOAT_EQ(vec3(out).x, (10.0f + float(index)) * (c.misses[n - 2] + 1.0f));
            EXPECT_FLOAT_EQ(vec3(out).y, 1.0f * (c.misses[n - 1] + 1.0f));
            EXPECT_EQ(random.draws()[1].limit, c.aim == 0 ? 6.0f : 2.0f);
        }
    }
}

TEST_F(JudgementTest, TheFirstModelsRatesFollowStrengthAndChance) {
    std::mt19937 engine(17);
    fakes_.fake(::brelk::game::graphics::random_float, [&engine](uint8_t*, zirera_context* c) {
        set_float_result(c, std::uniform_real_distribution<float>(0.0f, f12(c))(engine));
    });
    struct Case {
        float strength, chance;
    } cases[] = {{60.0f, 30.0f}, {25.0f, 70.0f}, {90.0f, 55.0f}};
    constexpr int trials = 4000;
    for (const Case& c : cases) {
        defend(1, 100.0f - c.chance);
        int on_target = 0, chances = 0;
        for (int n = 0; n < trials; ++n) {
            if (judge(c.strength, 2) != 0) {
                ++on_target;
                if (get(rdram(), area(), goal_area::shot_result) == shot_chance) ++chances;
            }
        }
        const auto near = [&](int count, float p) {
            const double sigma = std::sqrt(p * (1.0 - p) / trials);
            return std::fabs(double(count) / trials - p) < 4.0 * sigma + 1e-3;
        };
        EXPECT_TRUE(near(on_target, c.strength / 100.0f)) << on_target;
        EXPECT_TRUE(near(chances, std::min(c.strength, c.chance) / 100.0f)) << chances;
    }
}

TEST_F(JudgementTest, TheSideThePuckComesFromMovesTheAim) {
    // With every aim point at the net point, the puck's direction alone decides.
    for (uint32_t i = 0; i < 7; ++i) plant_vec3(goalie_states.at(1) + goalie_state::aim_points + 12 * i, {0, 0, 0});
    struct Case {
        float side;  // x of the puck's unit direction from the aim point (team 1 defends: e = x)
        int32_t aim, adjusted;
    } cases[] = {
        {-0.95f, 2, 1}, {-0.95f, 6, 4}, {-0.95f, 0, 1}, {-0.8f, 3, 2}, {-0.8f, 1, 1}, {-0.8f, 4, 4},
        {-0.8f, 0, 0},  {0.0f, 3, 3},   {0.8f, 2, 3},   {0.8f, 3, 3},  {0.8f, 6, 6},  {0.8f, 5, 6},
        {0.89f, 4, 5},   {0.95f, 1, 3},  {0.95f, 5, 6},  {0.95f, 0, 3},
    };
    RandomSource random(fakes_);
    for (const Case& c : cases) {
        plant_vec3(puck_position, {net_point.x + c.side, 0.0f, net_point.z - std::sqrt(1.0f - c.side * c.side)});
        random.script_floats({0.0f});
        EXPECT_EQ(judge(50.0f, c.aim), 1u);
        EXPECT_EQ(get(rdram(), goalie_aim_index), c.adjusted) << c.side << " " << c.aim;
    }
    // Defending team 0 sees the side mirrored.
    shooter_ = plant_player(1, 2, control_human);
    set(rdram(), shooter_, player::cell, cell_record);
    set(rdram(), shooter_, player::profile, profile_record);
    defend(0);
    for (uint32_t i = 0; i < 7; ++i) plant_vec3(goalie_states.at(0) + goalie_state::aim_points + 12 * i, {0, 0, 0});
    plant_player(0, 5, control_goalie);
    plant_vec3(puck_position, {net_point.x + 0.95f, 0.0f, net_point.z - std::sqrt(1.0f - 0.95f * 0.95f)});
    random.script_floats({0.0f});
    judge(50.0f, 7);  // mirrored to 0
    EXPECT_EQ(get(rdram(), goalie_aim_index), 1);
}

TEST_F(JudgementTest, TeamOnesAimIsMirroredAndItsRawZonesAreNot) {
    shooter_ = plant_player(1, 2, control_computer);
    set(rdram(), shooter_, player::cell, cell_record);
    set(rdram(), shooter_, player::profile, profile_record);
    set(rdram(), goal_areas.at(0), goal_area::goalie, 0u);  // an empty net shows the index
    const uint32_t s = goalie_states.at(0);
    plant_vec3(s + goalie_state::net_point, net_point);
    for (uint32_t i = 0; i < 11; ++i) plant_vec3(s + goalie_state::aim_points + 12 * i, {float(i), 0.0f, 0.0f});
    // The doubles after the mirror table: read as words they would be wild indices.
    plant_game_value(0x800ADED0, 1.0e300);
    plant_game_value(0x800ADED8, -3.0e-300);
    struct Case {
        int32_t q;
        float x;
    } cases[] = {{0, 7}, {3, 4}, {7, 0}, {8, 8}, {10, 10}, {-1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(judge(50.0f, c.q), 1u);
        EXPECT_EQ(vec3(out).x, c.x) << c.q;
    }
}

TEST_F(JudgementTest, AShotWithoutAnAimCountsForTheUserAndMayKnockTheGoalieIn) {
    RandomSource random(fakes_);
    set(rdram(), shooter_, player::user, int8_t{1});
    set(rdram(), user_table.at(1), user_record::pak_block, pak_block);
    write_u16(rdram(), pak_block + 0x40, 6);
    random.script_floats({10.0f});
    EXPECT_EQ(judge(50.0f, -1), 1u);
    EXPECT_EQ(get(rdram(), area(), goal_area::shot_result), shot_chance_no_aim);
    EXPECT_EQ(read_u16(rdram(), pak_block + 0x40), 7);
    EXPECT_EQ(get(rdram(), goalie_aim_index), 0);
    // Not counted in a special match-flow mode, or without a user.
    set_match_mode(2);
    random.script_floats({10.0f});
    judge(50.0f, -1);
    EXPECT_EQ(read_u16(rdram(), pak_block + 0x40), 7);
}

TEST_F(JudgementTest, TheSecondModelBlocksTheNetAfterFiveSaves) {
    RandomSource random(fakes_);
    set(rdram(), ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::play_style_option, int16_t{1});
    set(rdram(), area(), goal_area::puck_distance, 20.0f);
    set(rdram(), area(), goal_area::clock_start_time, -100.0f);
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::time_left, 100.0f);
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::period, int16_t{1});
    // Facing the shot from straight ahead: f = 1, so k = rating 70 and the chance S - 70.
    for (uint32_t i = 0; i < 7; ++i) plant_vec3(goalie_states.at(1) + goalie_state::aim_points + 12 * i, {0, 0, 0});
    set(rdram(), team_table.at(0), team::saves_since_goal, int16_t{5});
    random.script_floats({10.0f});  // roll 20
    EXPECT_EQ(judge(50.0f, 2), 1u);
    EXPECT_EQ(random.draws()[0].limit, 80.0f);
    EXPECT_EQ(get(rdram(), area(), goal_area::request), goalie_state_net_block);
    EXPECT_EQ(get(rdram(), area(), goal_area::shot_margin), 40.0f);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::saves_since_goal), 6);
    // Any other count of saves, or the goalie near the puck: an ordinary save.
    random.script_floats({10.0f});
    judge(50.0f, 2);
    EXPECT_EQ(get(rdram(), area(), goal_area::request), goalie_state_save);
    set(rdram(), team_table.at(0), team::saves_since_goal, int16_t{5});
    set(rdram(), area(), goal_area::puck_distance, 15.0f);
    random.script_floats({10.0f});
    judge(50.0f, 2);
    EXPECT_EQ(get(rdram(), area(), goal_area::request), goalie_state_save);
}

} // namespace
} // namespace brelk::test::shot_judgement_test
