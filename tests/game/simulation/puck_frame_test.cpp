// The puck frame: a loose puck follows its physics, a picked-up or held one its holder's stick;
// the cage test, the camera-distance scaling and the colour cycle.
#include <cstdint>
#include <vector>

#include "simulation_fixture.hpp"

extern "C" {
// The routines under test: func_8005C4F0 is the whole puck frame, func_8005AFE0 the cage test,
// func_8005B724 the camera-distance scaling and func_8005B6B0 the colour cycle.
zirera_func_t func_8005AFE0, func_8005B6B0, func_8005B724, func_8005C4F0;
}

namespace brelk::test::puck_frame_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// Fakes the larger steps that the puck frame calls, so tests check which ones run, in what order
// and with which arguments. The puck starts loose: the holder is planted, but it has the puck only
// once a test gives it.
class PuckFrameTest : public SimulationTest {
protected:
    PuckFrameTest() {
        fake_matrix_maths();
        fakes_.fake(loose_puck_frame);
        fakes_.fake(scale_for_camera);
        fakes_.fake(kernel::place_display_object);
        fakes_.fake(goal_test);
        fakes_.fake(update_puck_effects);
        plant_puck_model();
        holder_ = plant_player(1, 0, control_computer);
        // The holder turned a quarter about y, its model at (10, 0, 20); the puck node 2 ahead.
        plant_matrix(holder_ + player::orientation, {0, 0, -1, 0, 1, 0, 1, 0, 0});
        plant_vec3(model_node_of(1, 0) + simulation::graphics::model_node::position, {10, 0, 20});
        plant_vec3(puck_node + simulation::graphics::model_node::position, {0, 0.5f, 2});
        // Differs from both the identity and the holder's orientation, so the puck's resulting
        // orientation shows which matrix it came from.
        plant_matrix(puck_node + simulation::graphics::model_node::orientation, {0, 1, 0, -1, 0, 0, 0, 0, 1});
        // Horizontally this is 3 and 4, so the expected speed is exactly 5; the vertical 1 would
        // show if it were counted.
        plant_vec3(holder_ + player::velocity, {3, 1, 4});
        plant_vec3(holder_ + player::body_motion, {5, 6, 7});
        plant_vec3(holder_ + player::body_acceleration, {8, 9, 10});
        plant_vec3(puck_position, {1, 2, 3});
    }
    void frame() { func_8005C4F0(rdram(), ctx()); }
    uint32_t holder_;
};

// A model node of zero marks a puck that is not set up; the frame must then return before its
// first write or call.
TEST_F(PuckFrameTest, BeforeTheSetUpTheFrameDoesNothing) {
    set(rdram(), puck, puck_record::model_node, 0);
    // Taken after the node is cleared, so the test's own write does not count as a change.
    const GuestSnapshot before = snapshot();
    frame();
    EXPECT_TRUE(written_since(before).empty());
    EXPECT_TRUE(fakes_.calls().empty());
}

// The holder can appear in the middle of a frame. The puck frame has to look again after the loose
// step and carry on with the stick placement, or the puck would lag one frame behind.
TEST_F(PuckFrameTest, APuckPickedUpInItsLooseFrameIsPlacedOnTheStickAtOnce) {
    // Stands in for a pick-up during the loose step by giving the puck a holder and marking it
    // attached.
    fakes_.fake(loose_puck_frame, [this](uint8_t* r, zirera_context*) {
        set(r, puck, puck_record::holder, holder_);
        set(r, holder_, player::puck_attached, 1);
    });
    set(rdram(), puck, puck_record::last_held_time, 3.0f);
    frame();
    EXPECT_EQ(fakes_.call_order(),
              (std::vector<uint32_t>{loose_puck_frame, simulation::graphics::row_times_matrix, simulation::graphics::approximate_length,
                                     scale_for_camera, kernel::place_display_object, goal_test, update_puck_effects}));
    EXPECT_EQ(fakes_.calls_to(loose_puck_frame)[0].a0, puck);
    // The position from before the frame is saved ahead of the placement; the cage test uses it as
    // the start of the puck's path.
    const Vec3 previous = vec3(puck_previous_position);
    EXPECT_EQ(previous.x, 1.0f);
    EXPECT_EQ(previous.z, 3.0f);
    // (0, 0.5, 2) x the holder's orientation, plus its model position.
    const Vec3 at = vec3(puck_position);
    // The holder's third row is (1, 0, 0), so the local z of 2 is added to x: 10 + 2 = 12.
    EXPECT_EQ(at.x, 12.0f);
    EXPECT_EQ(at.y, 0.5f);
    EXPECT_EQ(at.z, 20.0f);
    // The orientation is the node's own matrix, copied without multiplying in the holder's.
    EXPECT_EQ(matrix(puck_orientation), (std::array<float, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(vec3(puck_velocity).z, 4.0f);
    EXPECT_EQ(vec3(puck + puck_record::held_motion).y, 6.0f);
    EXPECT_EQ(vec3(puck + puck_record::acceleration).z, 10.0f);
    EXPECT_EQ(get(rdram(), puck, puck_record::speed), 5.0f);
    EXPECT_EQ(get(rdram(), puck, puck_record::last_step_time), clock());
    // Picked up in this frame: not yet a frame in which the puck was held.
    EXPECT_EQ(get(rdram(), puck, puck_record::last_held_time), 3.0f);
    // The node keeps its local position in the holder's frame.
    EXPECT_EQ(vec3(puck_node + simulation::graphics::model_node::position).z, 2.0f);
    // The scaling reads the puck's orientation and writes the node's, so the unscaled matrix is
    // kept and the scale does not accumulate over frames.
    const RecordedCall scale = fakes_.calls_to(scale_for_camera)[0];
    EXPECT_EQ(scale.a0, puck_position);
    EXPECT_EQ(scale.a1, puck_orientation);
    EXPECT_EQ(scale.a2, puck_node + simulation::graphics::model_node::orientation);
    EXPECT_EQ(fakes_.calls_to(kernel::place_display_object)[0].a0, 0x50u);
    EXPECT_EQ(fakes_.calls_to(goal_test)[0].a0, puck);
}

// Attachment governs the stick placement alone. Because the puck is held when the frame starts,
// the loose step is skipped and the held time is stamped, unlike in a frame of pick-up.
TEST_F(PuckFrameTest, AHeldPuckNotYetAttachedKeepsItsPlaceButIsStillScaledAndTested) {
    plant_holder(holder_);
    set(rdram(), holder_, player::puck_attached, 0);
    frame();
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{scale_for_camera, kernel::place_display_object, goal_test,
                                                          update_puck_effects}));
    EXPECT_EQ(vec3(puck_position).x, 1.0f);
    EXPECT_EQ(vec3(puck_node + simulation::graphics::model_node::position).z, 2.0f);
    EXPECT_EQ(get(rdram(), puck, puck_record::last_held_time), clock());
}

// With no holder the node's position is in world space and is overwritten with the puck's; doing
// this to a held puck would destroy its local offset.
TEST_F(PuckFrameTest, ALoosePuckCarriesItsModelNode) {
    frame();
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{loose_puck_frame, scale_for_camera,
                                                          kernel::place_display_object, goal_test, update_puck_effects}));
    const Vec3 node = vec3(puck_node + simulation::graphics::model_node::position);
    EXPECT_EQ(node.x, 1.0f);
    EXPECT_EQ(node.y, 2.0f);
    EXPECT_EQ(node.z, 3.0f);
}

// Tests the cage routine against a faked path test that reports a contact for one chosen net.
class CageTest : public PuckFrameTest {
protected:
    CageTest() {
        // The boxes lie 0x100 apart, so the address in the first argument tells the fake which net
        // is being tested.
        for (uint32_t n = 0; n < 2; ++n) set(rdram(), goal_nets.at(n), net::box, scratch + 0x100 * n);
        set(rdram(), puck, puck_record::shown_size, 0.5f);
        plant_vec3(puck_position, {1, 2, 3});
    }
    // Net n reports a contact at (4, 0, 90) with the contact frame turned so that up is +z.
    void hit_on(int net_hit) {
        // A net number of 2 matches neither box and so makes both tests miss. On a miss nothing is
        // written, which the unchanged-memory check relies on.
        fakes_.fake(box_path_hit, [this, net_hit](uint8_t* r, zirera_context* c) {
            const bool hit = arg_u32(c, 0) == scratch + 0x100 * static_cast<uint32_t>(net_hit);
            if (hit) {
                // The sixth argument, the contact record, is passed on the stack: under the MIPS
                // calling convention the first four have slots up to 0x0C, the fifth is at 0x10
                // and this one at 0x14.
                const uint32_t contact = read_u32(r, static_cast<uint32_t>(c->r29) + 0x14);
                // The 36 bytes of this matrix end just where the contact point begins, at 0x28.
                // Its second row, the up direction, is +z.
                plant_matrix(contact + 0x04, {1, 0, 0, 0, 0, 1, 0, -1, 0});
                plant_vec3(contact + 0x28, {4, 0, 90});
            }
            set_result(c, hit ? 1u : 0u);
        });
    }
};

// A held puck leaves the routine before either net is looked at.
TEST_F(CageTest, AHeldPuckIsNotTested) {
    plant_holder(holder_);
    func_8005AFE0(rdram(), ctx());
    EXPECT_TRUE(fakes_.calls().empty());
}

// One contact settles the matter, so the second net must not be asked. The tested path runs from
// the previous position to the present one.
TEST_F(CageTest, AContactWithTheFirstNetEndsTheTestAndMovesThePuck) {
    hit_on(0);
    func_8005AFE0(rdram(), ctx());
    const auto calls = fakes_.calls_to(box_path_hit);
    ASSERT_EQ(calls.size(), 1u);
    const uint32_t net0 = goal_nets.at(0);
    EXPECT_EQ(calls[0].a0, scratch);
    EXPECT_EQ(calls[0].a1, net0 + net::front_point);
    EXPECT_EQ(calls[0].a2, net0 + net::orientation);
    EXPECT_EQ(calls[0].a3, puck_previous_position);
    EXPECT_EQ(calls[0].arg(4), puck_position);
    EXPECT_EQ(calls[0].arg(6), float_to_bits(0.0f));
    // (0, 0.5, 0) through the contact frame lifts the contact point by 0.5 along +z.
    const Vec3 at = vec3(puck_position);
    EXPECT_EQ(at.x, 4.0f);
    EXPECT_EQ(at.y, 0.0f);
    // The lift is the puck's shown size, 0.5, along the contact's up direction: 90 + 0.5.
    EXPECT_EQ(at.z, 90.5f);
}

// Two halves: first a miss followed by a hit on the second net, then two misses, after which guest
// memory must be unchanged.
TEST_F(CageTest, TheSecondNetIsTestedOnlyAfterAMissAndAMissOfBothLeavesThePuck) {
    hit_on(1);
    func_8005AFE0(rdram(), ctx());
    ASSERT_EQ(fakes_.calls_to(box_path_hit).size(), 2u);
    EXPECT_EQ(fakes_.calls_to(box_path_hit)[1].a1, goal_nets.at(1) + net::front_point);
    EXPECT_EQ(vec3(puck_position).z, 90.5f);

    fakes_.clear_calls();
    hit_on(2);
    // The first half moved the puck, so its position is put back before the snapshot.
    plant_vec3(puck_position, {1, 2, 3});
    const GuestSnapshot before = snapshot();
    func_8005AFE0(rdram(), ctx());
    EXPECT_EQ(fakes_.calls_to(box_path_hit).size(), 2u);
    EXPECT_TRUE(written_since(before).empty());
}

// Checks the scale factor against depth, using tuning values that give simple numbers. The
// identity view makes a point's depth its z distance from the eye.
class ScalingTest : public SimulationTest {
protected:
    ScalingTest() {
        fake_matrix_maths();
        plant_tuning();
        set_tuning(tuning::camera_near, 2.0f);
        set_tuning(tuning::camera_far, 3.0f);
        set_tuning(tuning::camera_depth, 100.0f);
        plant_game_value(0x800B4DB0, 1.0);
        plant_game_value(0x800B4DB8, 0.5);
        plant_identity(simulation::graphics::main_camera + simulation::graphics::camera::view_rotation);
        set(rdram(), puck, puck_record::base_size, 2.0f);
        set(rdram(), puck, puck_record::shown_size, 7.0f);
        // Nine different elements, the first of them 1, so a scaled copy can be told from a plain
        // one and the last element must become 9 times the factor.
        plant_matrix(source_, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    }
    // Scales the source for a point at depth z ahead of an eye at height e; returns the factor
    // (the destination's first element), or 0 when the source was copied unchanged.
    float scale(float z, float e) {
        plant_vec3(simulation::graphics::main_camera + simulation::graphics::camera::eye, {0, e, 0});
        plant_vec3(point_, {0, e, z});
        fakes_.clear_calls();
        set_arg(ctx(), 0, point_);
        set_arg(ctx(), 1, source_);
        set_arg(ctx(), 2, destination_);
        func_8005B724(rdram(), ctx());
        // Zero cannot be mistaken for a real factor, because the factor has a floor of a quarter
        // of the near tuning value.
        if (!fakes_.calls_to(simulation::graphics::copy_matrix).empty()) return 0.0f;
        return bits_to_float(fakes_.calls_to(simulation::graphics::scale_matrix).at(0).a2);
    }
    static constexpr uint32_t point_ = scratch, source_ = scratch + 0x20, destination_ = scratch + 0x60;
};

// In the rows with the eye at 5, 40 is taken off z: 90 gives a depth of 50 and (0.5 + 0.5) x 2 =
// 2, and 130 gives (0.9 + 0.5) x 2 = 2.8. With near at 4 the latter is 5.6 and is cut to 3. The
// eye at 20 takes off 20 x 0.5 + 34 = 44, so 94 also gives 50.
TEST_F(ScalingTest, TheFactorFollowsTheDepthWithinItsClamps) {
    struct Case {
        const char* name;
        float z, eye, near;
        float factor;  // 0: copied unchanged
    };
    const Case cases[] = {
        {"at the depth threshold the matrix is copied", 140, 5, 2, 0},
        {"halfway: (50 / 100 + 0.5) x near", 90, 5, 2, 2.0f},
        {"close: the factor's floor of 0.25 x near", -60, 5, 2, 0.5f},
        {"below the far cap", 130, 5, 2, 2.8f},
        {"capped at far", 130, 5, 4, 3.0f},
        {"a high eye lowers the depth by e x 0.5 + 34", 94, 20, 2, 2.0f},
    };
    for (const Case& c : cases) {
        // The near value is set for every case because one row uses 4 and would otherwise affect
        // the next.
        set_tuning(tuning::camera_near, c.near);
        set(rdram(), puck, puck_record::shown_size, 7.0f);
        const float factor = scale(c.z, c.eye);
        EXPECT_FLOAT_EQ(factor, c.factor) << c.name;
        if (c.factor == 0.0f) {
            // The copying path leaves the shown size alone, so the planted 7 must survive.
            EXPECT_EQ(get(rdram(), puck, puck_record::shown_size), 7.0f) << c.name;
            EXPECT_EQ(matrix(destination_), matrix(source_)) << c.name;
        } else {
            // The shown size is the factor times the base size of 2; the cage test lifts the puck
            // by this same field.
            EXPECT_EQ(get(rdram(), puck, puck_record::shown_size), factor * 2.0f) << c.name;
            EXPECT_FLOAT_EQ(matrix(destination_)[8], 9.0f * factor) << c.name;
        }
    }
}

// Uses the depth that gave a plain copy in the first row above, so the result of 0.5 proves that a
// face-off is decided before any depth is computed. The shown size is 0.5 x 2 = 1.
TEST_F(ScalingTest, DuringAFaceOffTheFactorIsExactlyHalf) {
    set_game_state(simulation::match_flow::state_faceoff);
    EXPECT_EQ(scale(140, 5), 0.5f);
    EXPECT_TRUE(fakes_.calls_to(simulation::graphics::matrix_times_vector).empty());
    EXPECT_EQ(get(rdram(), puck, puck_record::shown_size), 1.0f);
}

TEST_F(SimulationTest, TheColourCycleStepsThroughFourColours) {
    plant_puck_model();
    fakes_.fake(simulation::graphics::set_display_colour);
    // Covers a first step, the step onto the last index and the wrap from 3 back to 0.
    for (int32_t from : {0, 2, 3}) {
        fakes_.clear_calls();
        set(rdram(), puck_colour_index, from);
        func_8005B6B0(rdram(), ctx());
        const int32_t n = from == 3 ? 0 : from + 1;
        EXPECT_EQ(get(rdram(), puck_colour_index), n);
        // The entry pointer moves with the index, one word for each colour: index 3 gives
        // 0x800A65F0, and the wrap returns it to 0x800A65E4. The same address goes to the display
        // call.
        EXPECT_EQ(get(rdram(), puck_colour_entry), 0x800A65E4u + 4u * static_cast<uint32_t>(n));
        const auto calls = fakes_.calls_to(simulation::graphics::set_display_colour);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a0, 0x50u);
        EXPECT_EQ(calls[0].a1, 0x800A65E4u + 4u * static_cast<uint32_t>(n));
    }
}

} // namespace
} // namespace brelk::test::puck_frame_test
