// Scenery objects: doors over scripted frames, the door callback's scenery flags, binding the
// scenery groups (exactly four and two, more, fewer), the handle recorder's rows, the beacons and
// the callback lookup.
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_80070AC0, func_80070CC4, func_80070CE8, func_80070CFC, func_80070D10, func_8007101C, func_800717FC,
    func_80071AC0, func_80071D48, func_80071D54;
}

namespace brelk::test::scenery_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace object_instance = brelk::game::graphics::object_instance;
namespace display_object = brelk::game::graphics::display_object;

constexpr uint32_t instances = 0x80240000;
constexpr uint32_t names = 0x80241000;
constexpr uint32_t entries = 0x80242000;
constexpr uint32_t angle0 = 0x800EA098, angle1 = 0x800EA09C;
constexpr uint32_t motion0 = 0x800EA0E0, motion1 = 0x800EA0E1;
constexpr uint32_t list_a0 = 0x800EA0B0, list_b0 = 0x800EA0D0;

class SceneryTest : public GameTest {
protected:
    SceneryTest() {
        load_game_code();
        plant_game_value(0x800B5DB0u, 2.0);     // rate
        plant_game_value(0x800B5DA0u, -1.0);    // door 0's limit
        plant_game_value(0x800B5D98u, -1.25f);  // door 0's rest
        plant_game_value(0x800B5DA8u, 1.75f);   // door 1's rest
        plant_game_value(0x800B5DB8u, 0.0f);
        plant_game_value(0x800B5DC0u, 0.0);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(graphics::identity_matrix3 + 4 * k, identity[k]);
        set(rdram(), kernel::frame_time, 0.25f);
        fakes_.fake(graphics::rotate_about_y);
        fakes_.fake(graphics::scale_matrix);
    }
    float at(uint32_t a) const { return read_f32(rdram(), a); }
    void door(zirera_func_t* f, uint32_t n) {
        set_arg(ctx(), 0, n);
        f(rdram(), ctx());
    }
    uint32_t callback(zirera_func_t* f, uint32_t instance, uint32_t creating) {
        set_arg(ctx(), 0, instance);
        set_arg(ctx(), 1, creating);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t record(uint32_t i) const { return graphics::display_objects.at(i); }
    uint32_t flags(uint32_t i) const { return get(rdram(), record(i), display_object::flags); }
    // Display object i of the scene, its resource named in directory 1.
    void scene_object(uint32_t i, const std::string& name, uint32_t flag_word = 0) {
        plant_string(entries + 24 * i, name);
        set(rdram(), record(i), display_object::mesh, static_cast<int16_t>(0x1000 | i));
        set(rdram(), record(i), display_object::flags, flag_word);
    }
};

TEST_F(SceneryTest, DoorsOpenToTheirRestAndCloseBackOverFrames) {
    door(func_80070CFC, 0);
    door(func_80070CFC, 1);
    // dt x rate = 0.5 a frame: door 0 -0.5, -1.0, then past -1.0 to its rest; door 1 to 1.75 past 2.0.
    const struct {
        float a0, a1;
        uint8_t m0, m1;
    } open_frames[] = {{-0.5f, 0.5f, 1, 1}, {-1.25f, 1.0f, 0, 1}, {-1.25f, 1.5f, 0, 1}, {-1.25f, 1.75f, 0, 0}};
    for (const auto& f : open_frames) {
        func_80070AC0(rdram(), ctx());
        EXPECT_EQ(at(angle0), f.a0);
        EXPECT_EQ(at(angle1), f.a1);
        EXPECT_EQ(read_u8(rdram(), motion0), f.m0);
        EXPECT_EQ(read_u8(rdram(), motion1), f.m1);
    }
    // Opening an open door changes nothing.
    door(func_80070CFC, 0);
    func_80070AC0(rdram(), ctx());
    EXPECT_EQ(at(angle0), -1.25f);
    EXPECT_EQ(read_u8(rdram(), motion0), 0);
    door(func_80070CE8, 0);
    door(func_80070CE8, 1);
    const struct {
        float a0, a1;
        uint8_t m0, m1;
    } close_frames[] = {{-0.75f, 1.25f, 2, 2}, {-0.25f, 0.75f, 2, 2}, {0.0f, 0.25f, 0, 2}, {0.0f, 0.0f, 0, 0}};
    for (const auto& f : close_frames) {
        func_80070AC0(rdram(), ctx());
        EXPECT_EQ(at(angle0), f.a0);
        EXPECT_EQ(at(angle1), f.a1);
        EXPECT_EQ(read_u8(rdram(), motion0), f.m0);
        EXPECT_EQ(read_u8(rdram(), motion1), f.m1);
    }
    // Closing a closed door stops at once; shutting is immediate.
    door(func_80070CE8, 1);
    func_80070AC0(rdram(), ctx());
    EXPECT_EQ(read_u8(rdram(), motion1), 0);
    plant_float(angle1, 1.0f);
    write_u8(rdram(), motion1, 1);
    door(func_80070CC4, 1);
    EXPECT_EQ(at(angle1), 0.0f);
    EXPECT_EQ(read_u8(rdram(), motion1), 0);
}

TEST_F(SceneryTest, DoorCallbackShowsTheSceneryOfAnOpenOrClosedDoorAndSkipsUnboundWords) {
    const uint32_t d = instances;
    set(rdram(), d, object_instance::user, 0u);
    set(rdram(), d, object_instance::display, int16_t{5});
    for (uint32_t k = 0; k < 3; ++k) plant_word(list_a0 + 4 * k, record(10 + k));  // the fourth word unbound
    plant_word(list_a0 + 12, 0);
    plant_word(list_b0, record(20));
    plant_word(list_b0 + 4, 0);
    write_vec3(rdram(), 0x800A7088, {8.0f, 3.0f, -16.0f});
    set(rdram(), front_end::game_options, front_end::game_option::rink_size_option, int16_t{0});
    EXPECT_EQ(callback(func_80070D10, d, 1), d);
    EXPECT_EQ(read_f32(rdram(), d + 0x28), 8.0f * 0.828125f);  // the smaller rink: shrunk, on the ice
    EXPECT_EQ(read_f32(rdram(), d + 0x2C), 0.0f);
    EXPECT_EQ(read_f32(rdram(), d + 0x30), -16.0f * 0.828125f);
    const uint32_t before_zero = read_u32(rdram(), 0x80000000);
    plant_float(angle0, -0.5f);
    callback(func_80070D10, d, 0);  // open
    EXPECT_EQ(flags(5) & 0x200, 0u);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(flags(10 + k) & 0x200, 0x200u);
    EXPECT_EQ(flags(20) & 0x100, 0u);
    door(func_80070CC4, 0);
    callback(func_80070D10, d, 0);  // shut: the closed scenery on the next frame
    EXPECT_EQ(flags(5) & 0x200, 0x200u);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(flags(10 + k) & 0x200, 0u);
    EXPECT_EQ(flags(20) & 0x100, 0x100u);
    EXPECT_EQ(read_u32(rdram(), 0x80000000), before_zero);
}

TEST_F(SceneryTest, BindingTakesAtMostFourAndTwoPerGroup) {
    // Prefixes "AB" and "AC"; group 0's parts "door" and "wall", group 1's "gate" and "post"; suffix "X".
    plant_string(names, "AB");
    plant_string(names + 0x10, "AC");
    plant_string(names + 0x20, "door");
    plant_string(names + 0x30, "wall");
    plant_string(names + 0x40, "gate");
    plant_string(names + 0x50, "post");
    plant_string(names + 0x60, "X");
    plant_word(0x800A7070, names);
    plant_word(0x800A7074, names + 0x10);
    for (uint32_t k = 0; k < 4; ++k) plant_word(0x800A7078 + 4 * k, names + 0x20 + 0x10 * k);
    plant_string(0x800B5D94, "X");
    plant_word(kernel::object_name_tables.at(1), entries);
    set(rdram(), front_end::game_options, front_end::game_option::rink_size_option, int16_t{1});
    // Large rink: names begin with 'L'. Group 0: six open-door parts (only four bound), three
    // closed-door parts (two bound); group 1: one of each.
    const std::vector<std::string> scene = {"LBdoor", "LBdoor", "LCwall", "LBdoorX", "LCwall", "LBdoorX", "LBdoor",
                                            "LBdoorX", "LCwall", "LBgate", "LBgateX", "ABdoor"};
    for (uint32_t i = 0; i < scene.size(); ++i) scene_object(i, scene[i]);
    // Each open-door part's parent display object sits 40 records further on, without a mesh.
    for (uint32_t i = 0; i < scene.size(); ++i) {
        set(rdram(), record(40 + i), display_object::mesh, int16_t{0});
        set(rdram(), record(40 + i), display_object::flags, 0x200u);
    }
    set(rdram(), graphics::display_object_count, static_cast<int32_t>(scene.size()));
    fakes_.fake(graphics::display_parent, [](uint8_t*, zirera_context* ctx) { set_result(ctx, arg_u32(ctx, 0) + 40); });
    for (uint32_t k = 0; k < 4; ++k) plant_word(list_a0 + 16 + 4 * k, 0xDEAD);
    func_8007101C(rdram(), ctx());
    const uint32_t a0[4] = {record(40), record(41), record(46), record(42)};  // the doors first (k = 0), then the walls
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(read_u32(rdram(), list_a0 + 4 * k), a0[k]) << k;
    EXPECT_EQ(read_u32(rdram(), list_b0), record(3));
    EXPECT_EQ(read_u32(rdram(), list_b0 + 4), record(5));
    EXPECT_EQ(flags(7) & 0x100, 0x100u);  // the third closed-door part is flagged but not bound
    EXPECT_EQ(flags(48) & 0x200, 0u);     // so is the fifth open-door part
    // Group 1: one of each, the rest of its lists left 0.
    EXPECT_EQ(read_u32(rdram(), list_a0 + 16), record(49));
    for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(read_u32(rdram(), list_a0 + 16 + 4 * k), 0u);
    EXPECT_EQ(read_u32(rdram(), list_b0 + 8), record(10));
    EXPECT_EQ(read_u32(rdram(), list_b0 + 12), 0u);
    // The small-rink name is not bound on the large rink.
    EXPECT_EQ(flags(51) & 0x200, 0x200u);
}

TEST_F(SceneryTest, HandleRecorderWritesOnlyTheTablesRows) {
    set(rdram(), front_end::backdrop_model_index, int16_t{-1});
    const uint32_t table = front_end::backdrop_models.base;
    for (uint32_t k = 0; k < 24; ++k) plant_halfword(table + 2 * k, 0xEEEE);
    struct Step {
        uint32_t column;
        int16_t display;
    };
    const Step steps[] = {{0, 7}, {1, 8}, {5, 9}, {0, 10}, {2, 11}, {0, 12}, {1, 13}};
    for (uint32_t k = 0; k < 7; ++k) {
        const uint32_t i = instances + 0x80 * k;
        set(rdram(), i, object_instance::user, steps[k].column);
        set(rdram(), i, object_instance::display, steps[k].display);
        EXPECT_EQ(callback(func_800717FC, i, 1), i);
    }
    EXPECT_EQ(read_u16(rdram(), table), 7);
    EXPECT_EQ(read_u16(rdram(), table + 2), 9);
    EXPECT_EQ(read_u16(rdram(), table + 10), 10);
    EXPECT_EQ(read_u16(rdram(), table + 12), 10);
    EXPECT_EQ(read_u16(rdram(), table + 16), 12);
    // A third row lies beyond the table: nothing is written there.
    for (uint32_t k = 12; k < 24; ++k) EXPECT_EQ(read_u16(rdram(), table + 2 * k), 0xEEEE) << k;
    EXPECT_EQ(get(rdram(), front_end::backdrop_model_index), 2);
}

TEST_F(SceneryTest, BeaconsLightAndTurnAndAFifthIsNotRecorded) {
    fakes_.fake_returning(kernel::find_image, 0);
    fakes_.fake(graphics::replace_part_image);
    fakes_.fake(kernel::show_display_object);
    fakes_.fake(kernel::hide_display_object);
    plant_game_value(0x800B5DF0u, 4.0);
    for (uint32_t k = 0; k < 4; ++k) plant_word(::brelk::game::match_flow::replay_overlay_state + 4 * k, 0);
    uint32_t b[5];
    for (uint32_t k = 0; k < 5; ++k) {
        b[k] = instances + 0x80 * k;
        callback(func_80071AC0, b[k], 1);
    }
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(read_u32(rdram(), ::brelk::game::match_flow::replay_overlay_state + 4 * k), b[k]);
    EXPECT_TRUE(fakes_.calls_to(kernel::show_display_object).empty());
    set(rdram(), team_table.at(1), team::goal_flag, uint8_t{1});
    fakes_.clear_calls();
    for (uint32_t k = 0; k < 5; ++k) callback(func_80071AC0, b[k], 0);
    EXPECT_EQ(fakes_.calls_to(kernel::show_display_object).size(), 5u);
    EXPECT_EQ(fakes_.calls_to(graphics::rotate_about_y).size(), 5u);  // the fifth turns too
    EXPECT_EQ(read_u32(rdram(), b[4] + 0x38), 1u);
    // Each beacon lighting restarts the angle; once all are lit only the leading one adds its step.
    for (uint32_t k = 0; k < 5; ++k) callback(func_80071AC0, b[k], 0);
    EXPECT_EQ(read_f32(rdram(), 0x800EA080), 1.0f);
    EXPECT_EQ(fakes_.calls_to(graphics::rotate_about_y).size(), 10u);
    // The demonstration keeps them dark.
    set(rdram(), simulation::match_flow::match_state, simulation::match_flow::match::mode, int16_t{4});
    for (uint32_t k = 0; k < 5; ++k) callback(func_80071AC0, b[k], 0);
    EXPECT_EQ(fakes_.calls_to(kernel::hide_display_object).size(), 5u);
    EXPECT_EQ(read_u32(rdram(), b[0] + 0x38), 0u);
    EXPECT_EQ(read_f32(rdram(), 0x800EA080), 0.0f);
}

TEST_F(SceneryTest, CallbackLookupFallsBackToEntryZero) {
    for (uint32_t k = 0; k < 10; ++k) {
        plant_word(0x800A6FF0 + 8 * k, 0x80071000 + 0x10 * k);
        plant_word(0x800A6FF0 + 8 * k + 4, 100 + k);
    }
    plant_word(0x800A6FF0 + 8 * 7 + 4, 103);  // a repeated key: the first entry wins
    const struct {
        uint32_t key, callback;
    } cases[] = {{100, 0x80071000}, {103, 0x80071030}, {109, 0x80071090}, {55, 0x80071000}, {0x10000 + 104, 0x80071040}};
    for (const auto& c : cases) {
        set_arg(ctx(), 0, c.key);
        func_80071D54(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.callback) << c.key;
    }
    EXPECT_EQ(callback(func_80071D48, instances, 1), instances);
}

} // namespace
} // namespace brelk::test::scenery_test
