// Goal net objects: start-up values, the goal frame fixing its net's place, putting a net back,
// knocking it loose (the threshold, a second hit, a net not yet created, no goal frame yet) and the
// net callback's frames.
#include <bit>
#include <cmath>
#include <cstdint>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "random_source.hpp"

extern "C" {
zirera_func_t func_80060B60, func_800712B8, func_80071530, func_80071664, func_80071880;
}

namespace brelk::test::goal_nets_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace object_instance = brelk::game::graphics::object_instance;

constexpr uint32_t frames = 0x80240000;
constexpr uint32_t movable = 0x80240100;
constexpr uint32_t impact = 0x80240200;
constexpr uint32_t net_places = 0x800A7040;

class GoalNetsTest : public GameTest {
protected:
    GoalNetsTest() : random_(fakes_) {
        load_game_code();
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(graphics::identity_matrix3 + 4 * k, identity[k]);
        // Places: small rink nets at z -50 and 50, large rink at -80 and 80.
        const float places[12] = {0, 0, -50, 0, 0, 50, 0, 0, -80, 0, 0, 80};
        for (uint32_t k = 0; k < 12; ++k) plant_game_value(net_places + 4 * k, places[k]);
        plant_game_value(0x800B5DC8u, 0.75f);
        plant_game_value(0x800B5DD0u, 10.0);
        plant_game_value(0x800B5DD8u, 0.5);
        plant_game_value(0x800B5DE0u, 0.25);
        plant_game_value(0x800B5DE8u, 0.5f);
        plant_game_value(0x800AFCDCu, 0.01f);
        fakes_.fake(loose_puck_frame);
        // The turn about the vertical: half a turn whatever the angle.
        fakes_.fake(graphics::rotate_about_y, [](uint8_t* rdram, zirera_context* ctx) {
            write_f32(rdram, arg_u32(ctx, 1), -1.0f);
            write_f32(rdram, arg_u32(ctx, 1) + 32, -1.0f);
        });
        fakes_.fake_returning(graphics::display_flags, 0x100);
        fakes_.fake(graphics::set_display_flags);
        func_80060B60(rdram(), ctx());
    }
    void rink(int16_t size) { set(rdram(), front_end::game_options, front_end::game_option::rink_size_option, size); }
    uint32_t instance(uint32_t base, uint32_t n) {
        const uint32_t i = base + 0x80 * n;
        set(rdram(), i, object_instance::user, n);
        set(rdram(), i, object_instance::display, static_cast<int16_t>(40 + n));
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t k = 0; k < 9; ++k) plant_float(i + 4 + 4 * k, identity[k]);
        return i;
    }
    void callback(zirera_func_t* f, uint32_t i, uint32_t creating) {
        set_arg(ctx(), 0, i);
        set_arg(ctx(), 1, creating);
        f(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), i);
    }
    uint32_t state(uint32_t i) const { return read_u32(rdram(), i + 0x38); }
    void knock(Vec3 v, uint32_t net) {
        write_vec3(rdram(), impact, v);
        set_arg(ctx(), 0, impact);
        set_arg(ctx(), 1, net);
        func_80071664(rdram(), ctx());
    }
    RandomSource random_;
};

TEST_F(GoalNetsTest, StartUpValuesAndTheGoalFrameFixingItsNet) {
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t net = goal_nets.at(n);
        EXPECT_EQ(get(rdram(), net, net::box), net_box);
        EXPECT_EQ(get(rdram(), net, net::movable_object), 0u);
        EXPECT_EQ(get(rdram(), net, net::loose_object), loose_nets.at(n));
        EXPECT_EQ(read_f32(rdram(), net + net::orientation + 16), 1.0f);
    }
    // Any nonzero rink size takes the large rink's places.
    for (int16_t size : {int16_t{0}, int16_t{1}, int16_t{5}}) {
        rink(size);
        const uint32_t f0 = instance(frames, 0), f1 = instance(frames, 1);
        callback(func_80071880, f0, 1);
        callback(func_80071880, f1, 1);
        const float z = size == 0 ? 50.0f : 80.0f;
        EXPECT_EQ(read_f32(rdram(), goal_nets.at(0) + net::front_point + 8), -z) << size;
        EXPECT_EQ(read_f32(rdram(), goal_nets.at(1) + net::front_point + 8), z) << size;
        EXPECT_EQ(read_f32(rdram(), f1 + 0x28 + 8), z);
        EXPECT_EQ(get(rdram(), goal_nets.at(1), net::goal_frame), f1);
        // Net 1's frame is turned; the net takes its orientation.
        EXPECT_NE(read_f32(rdram(), f1 + 4), 1.0f);
        for (uint32_t k = 0; k < 9; ++k) {
            EXPECT_EQ(read_u32(rdram(), goal_nets.at(1) + net::orientation + 4 * k), read_u32(rdram(), f1 + 4 + 4 * k));
            EXPECT_EQ(read_u32(rdram(), goal_nets.at(1) + net::orientation_copy + 4 * k), read_u32(rdram(), f1 + 4 + 4 * k));
        }
        EXPECT_EQ(read_f32(rdram(), f0 + 4), 1.0f);
    }
    // Later frames change nothing.
    const auto before = snapshot();
    callback(func_80071880, frames, 0);
    EXPECT_TRUE(written_since(before).empty());
}

TEST_F(GoalNetsTest, PutBackInFrontOfAndBesideItsPlace) {
    rink(1);
    // Not created yet: nothing.
    const auto before = snapshot();
    set_arg(ctx(), 0, goal_nets.at(0));
    func_800712B8(rdram(), ctx());
    EXPECT_TRUE(written_since(before).empty());

    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t i = instance(movable, n);
        callback(func_80071530, i, 1);  // creation puts it back
        const Vec3 p = read_vec3(rdram(), i + object_instance::position);
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 0.75f);
        EXPECT_EQ(p.z, n == 0 ? -79.5f : 79.5f);
        const uint32_t r = loose_nets.at(n);
        EXPECT_EQ(read_f32(rdram(), r + 0xBC + 8), p.z);
        EXPECT_EQ(read_f32(rdram(), r + 0x114 + 8), p.z);
        EXPECT_EQ(state(i), 0u);
        EXPECT_EQ(get(rdram(), goal_nets.at(n), net::movable_object), i);
    }
    // No goal frame yet: no display flag to set.
    EXPECT_TRUE(fakes_.calls_to(graphics::set_display_flags).empty());
    callback(func_80071880, instance(frames, 0), 1);
    callback(func_80071530, movable, 1);
    ASSERT_EQ(fakes_.calls_to(graphics::set_display_flags).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(graphics::set_display_flags)[0].a0, 40u);
    EXPECT_EQ(fakes_.calls_to(graphics::set_display_flags)[0].a1, 0x8100u);
}

TEST_F(GoalNetsTest, KnockLooseAboveTheThresholdOnceAndNotBeforeTheNetExists) {
    rink(0);
    knock({20, 0, 0}, goal_nets.at(0));  // no net object yet
    EXPECT_EQ(read_f32(rdram(), loose_nets.at(0) + 0x2C), 0.0f);
    const uint32_t i = instance(movable, 0);
    callback(func_80071530, i, 1);
    struct Case {
        float x;
        uint32_t loose;
    };
    // No goal frame yet: the threshold applies (10.0, strictly above).
    for (const Case c : {Case{9.0f, 0}, Case{10.0f, 0}}) {
        knock({c.x, 0, 0}, goal_nets.at(0));
        EXPECT_EQ(state(i), c.loose) << c.x;
    }
    random_.script_floats({0.5f, 0.25f});
    knock({12.0f, 0, 0}, goal_nets.at(0));
    EXPECT_EQ(state(i), 0xBABEu);
    const uint32_t r = loose_nets.at(0);
    EXPECT_EQ(read_f32(rdram(), r + 0x2C), 6.0f);      // 12 x 0.5
    EXPECT_EQ(read_f32(rdram(), r + 0x2C + 4), 6.0f);  // upwards k x s although the impact is flat
    EXPECT_EQ(read_f32(rdram(), r + 0x20), -6.0f);     // the local velocity's x and z negated
    EXPECT_EQ(read_f32(rdram(), r + 0x24), 6.0f);
    ASSERT_EQ(random_.float_draws(), 2u);
    EXPECT_EQ(read_f32(rdram(), r + 0x68), 0.5f);
    // A second hit on a loose net does nothing.
    knock({40.0f, 0, 0}, goal_nets.at(0));
    EXPECT_EQ(read_f32(rdram(), r + 0x2C), 6.0f);
    // A goal frame below the ice lets even a soft hit knock it loose.
    set_arg(ctx(), 0, goal_nets.at(0));
    func_800712B8(rdram(), ctx());
    const uint32_t f = instance(frames, 0);
    callback(func_80071880, f, 1);
    plant_float(f + 0x2C, -1.0f);
    random_.script_floats({0.0f, 0.0f});
    knock({1.0f, 0, 0}, goal_nets.at(0));
    EXPECT_EQ(state(i), 0xBABEu);
}

TEST_F(GoalNetsTest, NetFramesMoveALooseNetAndKeepAStandingOneAtRest) {
    rink(0);
    const uint32_t i = instance(movable, 1);
    callback(func_80071530, i, 1);
    set(rdram(), match_flow::game_clock, 42.0f);
    callback(func_80071530, i, 0);
    EXPECT_EQ(read_f32(rdram(), loose_nets.at(1) + 0x18), 42.0f);
    EXPECT_TRUE(fakes_.calls_to(loose_puck_frame).empty());
    plant_word(i + 0x38, 0xBABE);
    write_vec3(rdram(), loose_nets.at(1) + 0xBC, {3.0f, 0.5f, 40.0f});
    callback(func_80071530, i, 0);
    ASSERT_EQ(fakes_.calls_to(loose_puck_frame).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(loose_puck_frame)[0].a0, loose_nets.at(1));
    EXPECT_EQ(read_f32(rdram(), i + 0x28), 3.0f);
    EXPECT_EQ(read_f32(rdram(), loose_nets.at(1) + 0x114 + 8), 40.0f);
}

} // namespace
} // namespace brelk::test::goal_nets_test
