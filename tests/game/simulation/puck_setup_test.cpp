// Puck set-up and reset: what the period set-up builds and in which order, the reset with and
// without keeping the holder, and the ice marker.
#include <cstdint>
#include <vector>

#include "simulation_fixture.hpp"

extern "C" {
zirera_func_t func_8005AA80, func_8005AB30, func_8005AB38, func_8005AC78, func_8005C704, func_8005D4F0;
}

namespace brelk::test::puck_setup_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

// These records share the fixture's scratch area at fixed offsets. A new one must leave room for
// the highest field that the set-up touches, such as the colour data, which is written at 0x9A.
constexpr uint32_t indicator = SimulationTest::scratch + 0x1000;
constexpr uint32_t highlight = SimulationTest::scratch + 0x2000;
constexpr uint32_t marker = SimulationTest::scratch + 0x2800;
constexpr uint32_t colours_entry = SimulationTest::scratch + 0x3000;
constexpr uint32_t colours_data = SimulationTest::scratch + 0x4000;
constexpr uint32_t word_entry = SimulationTest::scratch + 0x3100;
constexpr uint32_t shadow_entry = SimulationTest::scratch + 0x3200;
constexpr uint32_t root = SimulationTest::scratch + 0x3300;

class PuckSetupTest : public SimulationTest {
protected:
    // The fakes return fixed handles, so a stored pointer can be traced back to the call that
    // produced it. Tests that need other answers, such as the ice marker's, replace a fake after
    // this has run.
    PuckSetupTest() {
        fake_matrix_maths();
        fakes_.fake_returning(simulation::graphics::allocate_model_node, puck_node);
        fakes_.fake(simulation::graphics::create_node_displays);
        fakes_.fake(fill_collision_volume);
        fakes_.fake_returning(kernel::find_object, shadow_entry);
        fakes_.fake(kernel::create_display_object);
        fakes_.fake(kernel::palette_value, [](uint8_t*, zirera_context* c) { set_float_result(c, 0.75f); });
        fakes_.fake(simulation::graphics::reset_node_transform);
        fakes_.fake(step_body);
        // The call is already in the record when the fake runs, so the count is 1 on the first
        // call. The first instance is the indicator and any later one the highlight, which ties
        // the test to that order of creation.
        fakes_.fake(simulation::graphics::take_instance, [this](uint8_t*, zirera_context* c) {
            set_result(c, fakes_.calls_to(simulation::graphics::take_instance).size() == 1 ? indicator : highlight);
        });
        fakes_.fake(simulation::graphics::create_instance_display);
        fakes_.fake(kernel::hide_display_object);
        // Both palette lookups go through one routine, so the fake reads the name's first word in
        // guest memory. Anything that is not the colours name gets word_entry.
        fakes_.fake(kernel::find_palette, [](uint8_t* r, zirera_context* c) {
            set_result(c, read_u32(r, arg_u32(c, 0)) == 0x434F4C00 ? colours_entry : word_entry);
        });
        fakes_.fake(simulation::graphics::set_display_word);
        // The count already includes the current call, so the first billboard is 0x80270048 and
        // not 0x80270000. Each later one lies 0x48 further on.
        fakes_.fake(simulation::graphics::create_billboard, [this](uint8_t*, zirera_context* c) {
            set_result(c, 0x80270000u + 0x48u * static_cast<uint32_t>(fakes_.calls_to(simulation::graphics::create_billboard).size()));
        });
        // Results are numbered by call from 0x80280001, so a stored image pointer tells which
        // lookup filled it.
        fakes_.fake(kernel::find_image, [this](uint8_t*, zirera_context* c) {
            set_result(c, 0x80280000u + static_cast<uint32_t>(fakes_.calls_to(kernel::find_image).size()));
        });
        // The colours resource is told apart by its name's first word.
        plant_game_data(0x800B4D00, {'C', 'O', 'L', 0});
        // The two halves differ so that the test can see which one is copied: only the low half,
        // 0xABCD, ends up in the colour data.
        plant_game_value(0x800A661C, uint32_t{0x1234ABCD});
        plant_game_value(0x800B4DA8, 0.5);
        // The routine reaches the colours through a pointer held at 0x14 in the palette entry, so
        // the entry and its data are planted apart.
        write_u32(rdram(), colours_entry + 0x14, colours_data);
        set(rdram(), simulation::graphics::root_instance, root);
        set(rdram(), root, simulation::graphics::object_instance::display, int16_t{0x33});
        set(rdram(), indicator, simulation::graphics::object_instance::display, int16_t{0x41});
        set(rdram(), highlight, simulation::graphics::object_instance::display, int16_t{0x42});
        set(rdram(), puck_node, simulation::graphics::model_node::display, int16_t{0x50});
        set(rdram(), puck_node, simulation::graphics::model_node::mesh, int16_t{-2});
    }
    // For func_8005AB38 the argument is the keep flag; the tests of the other routines leave it at
    // 0.
    void run(zirera_func_t* routine, uint32_t a0 = 0) {
        set_arg(ctx(), 0, a0);
        routine(rdram(), ctx());
    }
};

// The state words start out non-zero, because a zero afterwards would prove nothing if they had
// been zero before.
TEST_F(PuckSetupTest, TheSetUpBuildsThePuckItsIndicatorTrailAndHighlightInOrder) {
    set(rdram(), highlight_on, 1);
    set(rdram(), highlight_frame, 9);
    set(rdram(), puck_colour_index, 3);
    set(rdram(), trail_last, 4);
    set(rdram(), trail_state, 2);
    write_u32(rdram(), puck_setup_word.address, 7);
    run(func_8005AC78);

    using namespace simulation::graphics;
    // The whole sequence is compared, so an extra, missing or swapped call fails. The puck's node
    // has to exist before the reset, which works on that node.
    std::vector<uint32_t> expected = {
        allocate_model_node, create_node_displays, fill_collision_volume, kernel::find_object,
        kernel::create_display_object, kernel::palette_value,
        reset_node_transform, step_body, copy_matrix,  // the reset
        take_instance, copy_matrix, create_instance_display, kernel::hide_display_object,
        kernel::find_palette, set_display_word, kernel::find_palette,
    };
    // One creation call is expected for each of the six trail billboards, with nothing in between.
    for (int i = 0; i < 6; ++i) expected.push_back(create_billboard);
    expected.insert(expected.end(), {kernel::find_image, kernel::find_image, take_instance, copy_matrix,
                                     create_instance_display, kernel::hide_display_object});
    // These five lookups follow the two made before the highlight, seven in all, which is why the
    // checks below index images up to 6.
    for (int i = 0; i < 5; ++i) expected.push_back(kernel::find_image);
    EXPECT_EQ(fakes_.call_order(), expected);

    // The model: its node, six cleared words, its volume, and the second object under it.
    EXPECT_EQ(u32(puck + puck_record::model_node), puck_node);
    EXPECT_EQ(u32(puck_node + simulation::graphics::model_node::volume.offset), puck_volume);
    EXPECT_EQ(fakes_.calls_to(fill_collision_volume)[0].a1, 0x800B23E0u);
    // The object found by find_object is attached under the display handle of the puck's node,
    // 0x50, so that it follows the puck.
    const RecordedCall second = fakes_.calls_to(kernel::create_display_object)[0];
    EXPECT_EQ(second.a0, shadow_entry);
    EXPECT_EQ(second.a1, identity_matrix3);
    EXPECT_EQ(second.a2, 0x50u);
    // The node's mesh number is a signed 16-bit -2, and it arrives sign-extended to 32 bits.
    EXPECT_EQ(fakes_.calls_to(kernel::palette_value)[0].a0, 0xFFFFFFFEu);
    EXPECT_EQ(get(rdram(), puck, puck_record::shown_size), 0.75f);
    EXPECT_EQ(get(rdram(), puck, puck_record::base_size), 0.75f);

    // The indicator under the root, hidden, with its user word and colour pair.
    EXPECT_EQ(get(rdram(), puck_indicator), indicator);
    // The parent is the display handle read from the root instance, 0x33, and not the instance's
    // address.
    EXPECT_EQ(fakes_.calls_to(create_instance_display)[0].a1, 0x33u);
    EXPECT_EQ(fakes_.calls_to(kernel::hide_display_object)[0].a0, 0x41u);
    EXPECT_EQ(fakes_.calls_to(set_display_word)[0].a0, 0x41u);
    EXPECT_EQ(fakes_.calls_to(set_display_word)[0].a1, word_entry);
    // The slot keeps the address of the colour inside the resource, not a copy, so later writes
    // through it change the resource itself.
    EXPECT_EQ(get(rdram(), indicator_colour_slot), colours_data + 0x9A);
    EXPECT_EQ(read_u16(rdram(), colours_data + 0x9A), 0xABCDu);

    // Six billboards created hidden, points at the origin, half-widths i x 0.5.
    const auto billboards = fakes_.calls_to(create_billboard);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(billboards[i].a0, 4u);
        EXPECT_EQ(billboards[i].a2, 0xFFFFFFFFu);
        // Index 4 is the fifth argument, which this calling convention passes on the stack.
        EXPECT_EQ(billboards[i].arg(4), 0x8000u);
        EXPECT_EQ(u32(trail_billboards.at(i)), 0x80270048u + 0x48u * i);
        // The widths grow evenly from 0 for the first billboard to 5 x 0.5 = 2.5 for the last.
        EXPECT_EQ(f32(trail_widths.at(i)), 0.5f * static_cast<float>(i));
    }
    EXPECT_EQ(get(rdram(), trail_last), 0);
    EXPECT_EQ(get(rdram(), trail_state), 0);
    const auto images = fakes_.calls_to(kernel::find_image);
    EXPECT_EQ(images[0].a1, 0x800D22FCu);
    EXPECT_EQ(images[1].a1, 0x800D22FEu);
    EXPECT_EQ(images[6].a1, 0x800D2310u);
    // The first two lookups returned 0x80280001 and 0x80280002, so the four highlight frames are
    // the third to the sixth. The seventh result is not one of the frames.
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(u32(highlight_frames.at(k)), 0x80280003u + k);

    // The highlight with no parent, hidden; the timers and flags cleared.
    EXPECT_EQ(get(rdram(), puck_highlight), highlight);
    EXPECT_EQ(fakes_.calls_to(create_instance_display)[1].a1, 0xFFFFFFFFu);
    EXPECT_EQ(fakes_.calls_to(kernel::hide_display_object)[1].a0, 0x42u);
    EXPECT_EQ(get(rdram(), highlight_on), 0);
    EXPECT_EQ(get(rdram(), highlight_frame), 0);
    EXPECT_EQ(get(rdram(), puck_colour_index), 0);
    // This timer is set to the current time, not to zero, so the colour's age counts from the
    // set-up.
    EXPECT_EQ(get(rdram(), puck_colour_time), clock());
    EXPECT_EQ(get(rdram(), puck_setup_word), 0u);
}

// The normal set-up hides two displays, the indicator and the highlight. Mode 4 adds a third call
// for the puck's own node.
TEST_F(PuckSetupTest, InDirectSteeringModeThePuckIsCreatedHidden) {
    set_match_mode(4);
    run(func_8005AC78);
    const auto hides = fakes_.calls_to(kernel::hide_display_object);
    // The size check must stop the test on failure, because hides[2] would otherwise read past the
    // end.
    ASSERT_EQ(hides.size(), 3u);
    EXPECT_EQ(hides[2].a0, 0x50u);
    EXPECT_EQ(hides[2].a1, 0u);
}

TEST_F(PuckSetupTest, ResettingWithoutKeepFreesTheHolder) {
    // A held puck hangs under its holder's display, so freeing it has to move its display. The
    // constructor does not fake that call, as the set-up never makes it.
    fakes_.fake(simulation::graphics::reparent_display);
    plant_puck_model();
    const uint32_t h = plant_player(1, 3, control_computer);
    plant_holder(h);
    set(rdram(), h, player::request_a, 1);
    set(rdram(), h, player::request_b, 1);
    set(rdram(), puck, puck_record::flags, puck_shot);
    // This matrix swaps x and y, which would turn the velocity (3, 0, 4) into one with x 0. The
    // body velocity is expected to keep x 3.
    plant_matrix(puck_orientation, {0, 1, 0, 1, 0, 0, 0, 0, 1});
    plant_vec3(puck_velocity, {3, 0, 4});
    plant_vec3(puck_node + simulation::graphics::model_node::position, {5, 6, 7});
    run(func_8005AB38, 0);

    // The first three calls belong to letting go of the holder and are absent when the reset keeps
    // it. The other three are the reset shared by both forms, which the set-up also runs.
    EXPECT_EQ(fakes_.call_order(),
              (std::vector<uint32_t>{simulation::graphics::reparent_display, simulation::graphics::copy_matrix, simulation::graphics::matrix_times_vector,
                                     simulation::graphics::reset_node_transform, step_body, simulation::graphics::copy_matrix}));
    EXPECT_EQ(get(rdram(), h, player::has_puck), 0);
    EXPECT_EQ(get(rdram(), h, player::puck_attached), 0);
    // The former holder's time is stamped with the clock. func_800435BC compares the same field
    // before a poke at a loose puck, so the skater cannot poke again at once.
    EXPECT_EQ(get(rdram(), h, player::possession_time), clock());
    EXPECT_EQ(get(rdram(), h, player::request_a), 0);
    EXPECT_EQ(get(rdram(), h, player::request_b), 0);
    // The holder is recorded in three places: the skater's own fields, this word for its team and
    // slot, and the puck record. All must be cleared together or they disagree.
    EXPECT_EQ(u32(held_word_of(1, 3)), 0u);
    EXPECT_EQ(u32(puck + puck_record::holder), 0u);
    EXPECT_EQ(get(rdram(), puck, puck_record::flags), 0u);
    EXPECT_EQ(get(rdram(), puck, puck_record::release_time), clock());
    EXPECT_EQ(get(rdram(), puck, puck_record::contact_time), clock());
    EXPECT_EQ(vec3(puck_body_velocity).x, 3.0f);
    EXPECT_EQ(fakes_.calls_to(step_body)[0].a0, puck);
    EXPECT_EQ(fakes_.calls_to(step_body)[0].a1, 1u);
    EXPECT_EQ(vec3(puck_node + simulation::graphics::model_node::position).y, 0.0f);
    EXPECT_EQ(matrix(puck_node + simulation::graphics::model_node::orientation), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// Keeping concerns only the skater's side. The puck record still loses its holder, while the
// skater goes on saying that it has the puck, so a caller that passes 1 is left with that mismatch
// to settle.
TEST_F(PuckSetupTest, ResettingWithKeepLeavesTheFormerHolderUntouched) {
    plant_puck_model();
    const uint32_t h = plant_player(0, 2, control_human);
    plant_holder(h);
    set(rdram(), h, player::possession_time, 42.0f);
    set(rdram(), h, player::request_b, 1);
    // Non-zero values are planted so that the clearing of these four puck words can be seen.
    for (uint32_t field : {0x08u, 0x0Cu, 0x10u, 0x14u}) write_u32(rdram(), puck + field, 0x80290000);
    set(rdram(), puck, puck_record::holder_team, int16_t{1});
    set(rdram(), puck, puck_record::holder_slot, int16_t{4});
    plant_vec3(puck_previous_position, {1, 2, 3});

    // The snapshot has to come after the last planted value, or the test's own writes would be
    // counted as the routine's.
    const GuestSnapshot before = snapshot();
    run(func_8005AB38, 1);

    EXPECT_EQ(fakes_.call_order(),
              (std::vector<uint32_t>{simulation::graphics::reset_node_transform, step_body, simulation::graphics::copy_matrix}));
    EXPECT_EQ(u32(puck + puck_record::holder), 0u);
    for (uint32_t field : {0x08u, 0x0Cu, 0x10u, 0x14u}) EXPECT_EQ(u32(puck + field), 0u) << field;
    EXPECT_EQ(get(rdram(), puck, puck_record::holder_team), 0);
    EXPECT_EQ(get(rdram(), puck, puck_record::holder_slot), 0);
    EXPECT_EQ(vec3(puck_previous_position).z, 0.0f);
    // Nothing of the former holder is written.
    EXPECT_EQ(writes_outside(before, {{puck, 0x140}, {puck_node, 0x100}}), std::vector<ByteRange>{});
    EXPECT_EQ(get(rdram(), h, player::has_puck), 1);
    // The planted 42 survives, whereas the reset without keep replaces it with the clock.
    EXPECT_EQ(get(rdram(), h, player::possession_time), 42.0f);
}

TEST_F(PuckSetupTest, TheIceMarkerIsCreatedHiddenAtTheOrigin) {
    // This replaces the constructor's fake, which would hand out the indicator on the first call.
    fakes_.fake_returning(simulation::graphics::take_instance, marker);
    set(rdram(), marker, simulation::graphics::object_instance::display, int16_t{0x44});
    // The position starts away from the origin so that the move to zero shows.
    plant_vec3(marker + simulation::graphics::object_instance::position, {1, 2, 3});
    run(func_8005C704);
    EXPECT_EQ(get(rdram(), puck_ice_marker), marker);
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::take_instance)[0].a0, 0x800B4CC4u);
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::take_instance)[0].a1, 0x800B4CD0u);
    EXPECT_EQ(vec3(marker + simulation::graphics::object_instance::position).x, 0.0f);
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::create_instance_display)[0].a1, 0xFFFFFFFFu);
    // The handle 0x44 is the marker's own display, so the new instance is hidden and not some
    // earlier one.
    EXPECT_EQ(fakes_.calls_to(kernel::hide_display_object)[0].a0, 0x44u);
}

// Both routines must stay callable, and the snapshot shows that they leave guest memory as it was.
TEST_F(PuckSetupTest, TheEmptyRoutinesWriteNothing) {
    const GuestSnapshot before = snapshot();
    run(func_8005AB30);
    run(func_8005D4F0);
    EXPECT_TRUE(written_since(before).empty());
}

} // namespace
} // namespace brelk::test::puck_setup_test
