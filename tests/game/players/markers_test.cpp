// Player markers and off-screen arrows: marker kinds, rebuilding only on a change, computer markers
// coming and going, a marker or arrow the pools refuse, arrow sides and positions, the screen-width
// hook, the step scale and the speed correction of a player back on screen.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Drives the routines that pick a player's marker, scale the step of a player outside the view and
// place an arrow at the screen edge. Graphics and kernel calls are replaced by fakes that record
// arguments and return chosen values. A test plants a player, panel and linked nodes, runs a
// frame, then reads back the instance or sprite and the recorded calls. Markers and arrows stay in
// the panel or player between frames, so the order of frames within a test matters.
zirera_func_t func_8006C2D0, func_8006C7FC, func_8006C9A0, func_8006CB9C;
}

namespace brelk::test::markers_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace match = brelk::game::simulation::match_flow;
namespace object_instance = brelk::game::graphics::object_instance;

constexpr uint32_t panel = 0x80240000;
constexpr uint32_t resources = 0x80240100;
constexpr uint32_t model = 0x80240200;
constexpr uint32_t root = 0x80240300;
constexpr uint32_t instance_a = 0x80240400;
constexpr uint32_t instance_b = 0x80240500;
constexpr uint32_t sprite = 0x80240600;
constexpr uint32_t view = 0x80240700;
// Offset from the stack pointer, at the moment the hook runs, of the 16-bit screen x.
constexpr uint32_t screen_point_slot = 0xFC;

// Recognisable values built from an offset, so a wrong result hints at the field it was read from:
// word(0x4C) is 0x104C.
constexpr uint32_t word(uint32_t k) { return 0x1000 + k; }

// What the screen-width hook saw, and the x it leaves.
int16_t hook_seen_x = 0;
// The hook is a plain function without captures, so its input and output live at namespace scope;
// the arrow fixture resets this one.
int16_t hook_new_x = 0;
// Replaces x in place on the game's stack, so the code that follows reads the new value without
// knowing of the hook.
void test_rescale(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t at = static_cast<uint32_t>(ctx->r29) + screen_point_slot;
    hook_seen_x = static_cast<int16_t>(read_u16(rdram, at));
    write_u16(rdram, at, static_cast<uint16_t>(hook_new_x));
}

class MarkersTest : public GameTest {
protected:
    MarkersTest() {
        load_game_code();
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(0x800A7B30u + 4 * k, identity[k]);
        // Marker heights: 4.0 is used for kind 6, 6.0 is the base for the others, and 0.5 is the
        // amount a human's marker is lowered per user number plus one.
        plant_game_value(0x800B5CACu, 4.0f);
        plant_game_value(0x800B5CB0u, 6.0f);
        plant_game_value(0x800B5CB4u, 0.5f);
        plant_word(0x800C9A48, word(48));
        plant_word(0x800C9A4C, word(0x4C));
        plant_word(0x800C9A50, word(0x50));
        plant_word(0x800C9A54, word(0x54));
        plant_word(resources + 0x10, 0x800B9000);
        set(rdram(), panel, marker_panel::resources, resources);
        // The fields run from kind 4 down to kind 1, so kind 4 gets word(0x1C) and kind 1 gets
        // word(0x28).
        const Field<uint32_t> words[] = {marker_panel::word_kind_4, marker_panel::word_kind_3, marker_panel::word_kind_2,
                                         marker_panel::word_kind_1};
        for (uint32_t k = 0; k < 4; ++k) set(rdram(), panel, words[k], word(0x1C + 4 * k));
        set(rdram(), model, object_instance::display, int16_t{77});
        // Only x and z are planted, since the marker's height does not come from the root node.
        plant_float(root + 0x28, 10.0f);
        plant_float(root + 0x30, -20.0f);
        next_instance_ = instance_a;
        // Hands out instance_a once and instance_b from then on, so a replacement marker can be
        // told from the first. A planted 0 stays 0 and stands for a pool that refuses.
        fakes_.fake(graphics::take_instance, [this](uint8_t*, zirera_context* ctx) {
            set_result(ctx, next_instance_);
            if (next_instance_ == instance_a) next_instance_ = instance_b;
        });
        for (uint32_t a : {graphics::create_instance_display, graphics::destroy_instance, graphics::set_display_parameter,
                           graphics::set_display_word, kernel::place_display_object, graphics::set_display_flags, graphics::apply_sprite})
            fakes_.fake(a);
        // Later expectations of 0x4100 are this 0x100 with one more bit set, which shows that
        // existing flags are kept.
        fakes_.fake_returning(graphics::display_flags, 0x100);
        fakes_.fake_returning(kernel::find_palette, word(0xA4));
        // The image comes back through the second argument; 0x2005 then turns up as the colour of
        // kind 6.
        fakes_.fake(kernel::find_image, [](uint8_t* rdram, zirera_context* ctx) { write_u16(rdram, arg_u32(ctx, 1), 0x2005); });
        set_instances(instance_a, 22);
        set_instances(instance_b, 23);
    }
    // Hooks outlive the fixture, so one set by a test would otherwise still run in the next.
    ~MarkersTest() override { set_host_hooks({}); }
    void set_instances(uint32_t i, int16_t display) { set(rdram(), i, object_instance::display, display); }
    // A human's marker is kept in the shared panel and a computer player's in the player itself,
    // which is why both are wired up whatever the control.
    uint32_t player(uint8_t control, uint32_t team = 0) {
        const uint32_t p = player_at(team, 1);
        set(rdram(), p, player::control, control);
        set(rdram(), p, player::team, static_cast<int8_t>(team));
        set(rdram(), p, player::user, int8_t{1});
        set(rdram(), p, player::user_marker, panel);
        set(rdram(), p, player::model_node, model);
        set(rdram(), p, player::root_node, root);
        return p;
    }
    void state(int32_t s) { set(rdram(), match::match_state, match::match::game_state, s); }
    void choose(uint32_t p) {
        set_arg(ctx(), 0, p);
        func_8006C7FC(rdram(), ctx());
    }
    // The instance's word at 0x38 holds the marker kind.
    uint32_t shown(uint32_t instance) const { return read_u32(rdram(), instance + 0x38); }
    uint32_t next_instance_ = 0;
};

TEST_F(MarkersTest, HumanMarkerKindsAsATable) {
    const uint32_t p = player(control_human);
    choose(p);  // the first frame creates the panel's marker with kind 3
    EXPECT_EQ(get(rdram(), panel, marker_panel::marker), instance_a);
    EXPECT_EQ(shown(instance_a), 3u);
    const auto created = fakes_.calls_to(graphics::take_instance);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].a0, 0x800B5C70u);
    EXPECT_EQ(created[0].a1, 0x800B9000u);
    EXPECT_EQ(fakes_.calls_to(graphics::create_instance_display)[0].a1, 77u);
    struct Case {
        int32_t game_state;
        uint8_t puck, fight;
        int32_t ready;
        uint32_t kind;
        float scale;
        uint32_t colour, user_word;
    };
    // Outside game state 10 the puck and readiness choose kinds 1 to 4; in state 10 the fight
    // flags 0, 1 and 3 give 4, 5 and 6. Each row's kind differs from the one before it, starting
    // from the 3 made above. Keep it so when adding rows, because an unchanged kind is not rebuilt
    // and the call counts below would fail.
    const Case cases[] = {
        {1, 1, 0, 1, 1, 1.3f, word(0x4C), word(0x28)},
        {1, 1, 0, 0, 2, 1.3f, word(0x4C), word(0x24)},
        {1, 0, 0, 1, 3, 1.0f, word(48), word(0x20)},
        {10, 1, 0, 1, 4, 1.0f, word(48), word(0x1C)},   // a fight overrides the puck
        {10, 0, 1, 0, 5, 0.7f, word(48), word(0x1C)},
        {10, 0, 3, 0, 6, 1.3f, 0x2005, word(0xA4)},
        {1, 0, 0, 0, 4, 1.0f, word(48), word(0x1C)},
    };
    for (const Case& c : cases) {
        state(c.game_state);
        set(rdram(), p, simulation::players::player::has_puck, c.puck);
        set(rdram(), p, player::fight_flags, c.fight);
        set(rdram(), p, player::power_check_ready, c.ready);
        // Drops the previous row's calls so that the counts and the [0] entries belong to this
        // row.
        fakes_.clear_calls();
        choose(p);
        EXPECT_EQ(shown(instance_a), c.kind);
        EXPECT_EQ(read_f32(rdram(), instance_a + 4), c.scale) << c.kind;
        const auto colour = fakes_.calls_to(graphics::set_display_parameter);
        ASSERT_EQ(colour.size(), 1u) << c.kind;
        EXPECT_EQ(colour[0].a0, 22u);
        EXPECT_EQ(colour[0].a1, c.colour) << c.kind;
        EXPECT_EQ(colour[0].a2, 0u);
        EXPECT_EQ(fakes_.calls_to(graphics::set_display_word)[0].a1, c.user_word) << c.kind;
        // Only kind 6 touches the display flags.
        EXPECT_EQ(fakes_.calls_to(graphics::set_display_flags).size(), c.kind == 6 ? 1u : 0u);
        const Vec3 at = read_vec3(rdram(), instance_a + 0x28);
        if (c.kind == 6) {
            EXPECT_EQ(at.y, 4.0f);
            EXPECT_EQ(fakes_.calls_to(graphics::set_display_flags)[0].a1, 0x4100u);
        } else {
            EXPECT_EQ(at.x, 10.0f);
            EXPECT_EQ(at.y, 5.0f);  // 6.0 lowered by (user 1 + 1) x 0.5
            EXPECT_EQ(at.z, -20.0f);
        }
    }
    // The same kind again: not rebuilt, but moved with the root node.
    fakes_.clear_calls();
    plant_float(root + 0x28, 11.0f);
    set(rdram(), p, simulation::players::player::has_puck, uint8_t{1});
    set(rdram(), p, player::power_check_ready, 1);
    choose(p);
    choose(p);
    // The first of the two frames changes kind 4 to 1 and rebuilds; the second finds kind 1
    // already shown and only places it.
    EXPECT_EQ(fakes_.calls_to(graphics::set_display_parameter).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::place_display_object).size(), 2u);
    EXPECT_EQ(read_f32(rdram(), instance_a + 0x28), 11.0f);
}

TEST_F(MarkersTest, ComputerMarkersComeWithThePuckOrAFightAndGo) {
    const uint32_t p = player(control_computer, 1);
    state(1);
    choose(p);  // neither the puck nor a fight: nothing
    EXPECT_TRUE(fakes_.calls_to(graphics::take_instance).empty());
    set(rdram(), p, simulation::players::player::has_puck, uint8_t{1});
    choose(p);
    EXPECT_EQ(get(rdram(), p, player::own_marker), instance_a);
    EXPECT_EQ(shown(instance_a), 7u);
    // A computer's marker is taken with a fixed address, where a human's uses the one from the
    // panel's resources.
    EXPECT_EQ(fakes_.calls_to(graphics::take_instance)[0].a1, 0x800B5C8Cu);
    EXPECT_EQ(fakes_.calls_to(graphics::set_display_word).back().a1, word(0x54));  // team 1's colour
    EXPECT_EQ(read_f32(rdram(), instance_a + 0x2C), 6.0f);                          // not lowered
    state(10);
    set(rdram(), p, player::fight_flags, uint8_t{1});
    // The puck is still held, so this also shows that the fight wins. The existing instance is
    // reused and only its kind changes.
    choose(p);
    EXPECT_EQ(shown(instance_a), 8u);
    EXPECT_EQ(read_f32(rdram(), instance_a + 4), 0.7f);
    state(1);
    set(rdram(), p, simulation::players::player::has_puck, uint8_t{0});
    choose(p);  // lost the puck outside a fight: removed
    EXPECT_EQ(get(rdram(), p, player::own_marker), 0u);
    EXPECT_EQ(fakes_.calls_to(graphics::destroy_instance).back().a0, instance_a);
    // A computer player becoming human loses its own marker at once.
    set(rdram(), p, simulation::players::player::has_puck, uint8_t{1});
    choose(p);
    // This second marker is instance_b, so the last check below cannot be met by the earlier
    // removal of instance_a.
    const uint32_t own = get(rdram(), p, player::own_marker);
    ASSERT_NE(own, 0u);
    set(rdram(), p, player::control, control_human);
    choose(p);
    EXPECT_EQ(get(rdram(), p, player::own_marker), 0u);
    EXPECT_EQ(fakes_.calls_to(graphics::destroy_instance).back().a0, own);
}

TEST_F(MarkersTest, AMarkerThePoolRefusesIsNeitherStoredNorShownAndIsAskedForAgain) {
    for (uint8_t control : {control_human, control_computer}) {
        const uint32_t p = player(control);
        set(rdram(), panel, marker_panel::marker, 0u);
        set(rdram(), p, player::own_marker, 0u);
        set(rdram(), p, simulation::players::player::has_puck, uint8_t{1});
        state(1);
        // The pool now refuses until an instance is planted again.
        next_instance_ = 0;
        fakes_.clear_calls();
        // Taken after the set-up, so whatever differs later was written by the refused frame
        // itself.
        const auto before = snapshot();
        choose(p);
        EXPECT_TRUE(written_since(before).empty()) << int(control);
        EXPECT_TRUE(fakes_.calls_to(graphics::create_instance_display).empty());
        EXPECT_TRUE(fakes_.calls_to(kernel::place_display_object).empty());
        // Nothing else changes before the next frame, so a marker now proves that the request is
        // repeated.
        next_instance_ = instance_b;
        choose(p);
        EXPECT_EQ(control == control_human ? get(rdram(), panel, marker_panel::marker) : get(rdram(), p, player::own_marker), instance_b);
    }
}

// Adds a chosen screen point and a fixed step scale, so the arrow pass can be tested apart from
// the projection and the scale calculation.
class ArrowPassTest : public MarkersTest {
protected:
    ArrowPassTest() {
        fakes_.fake(graphics::project_to_screen, [this](uint8_t* rdram, zirera_context* ctx) {
            // The output address is the fifth argument, which the calling convention puts on the
            // stack at offset 0x10.
            const uint32_t out = read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 0x10);
            write_u16(rdram, out, static_cast<uint16_t>(x_));
            write_u16(rdram, out + 2, static_cast<uint16_t>(y_));
        });
        // The fixed 1.5 differs from the 1.0 of a player on screen, so the tests can see which
        // path set the step scale.
        fakes_.fake(offscreen_step_scale, [](uint8_t* rdram, zirera_context* ctx) {
            write_u32(rdram, arg_u32(ctx, 1), 1);
            set_float_result(ctx, 1.5f);
        });
        // Setting sprite_ to 0 makes the sprite pool refuse.
        fakes_.fake(graphics::create_sprite, [this](uint8_t*, zirera_context* ctx) { set_result(ctx, sprite_); });
        set(rdram(), panel, marker_panel::image_handle, int16_t{0x33});
        set(rdram(), panel, marker_panel::right_image, word(0x30));
        set(rdram(), panel, marker_panel::left_image, word(0x34));
        set(rdram(), panel, marker_panel::top_image, word(0x38));
        set(rdram(), panel, marker_panel::bottom_image, word(0x3C));
        plant_game_value(0x800B5D00u, 0.0);
        plant_game_value(0x800B5D08u, 0.2);
        plant_game_value(0x800B5D10u, 1.0);
        // The pass takes no arguments and finds this player itself.
        p_ = player(control_human);
        hook_new_x = 0;
    }
    void pass(int16_t x, int16_t y) {
        x_ = x, y_ = y;
        func_8006CB9C(rdram(), ctx());
    }
    uint32_t p_ = 0;
    int16_t x_ = 0, y_ = 0;
    uint32_t sprite_ = sprite;
};

TEST_F(ArrowPassTest, SidesAtTheScreenEdgesAndTheArrowThere) {
    struct Case {
        int16_t x, y;
        uint8_t side;
        int16_t arrow_x, arrow_y;
        uint32_t image;
    };
    // On screen means x from 12 to 307 and y from 10 to 229, and each limit is tried on both
    // sides. When both coordinates are outside, x decides: (5, 5) is side 1, not 3. The arrow is
    // set 16 back from the point, so 100 becomes 84, then kept within 12..276 and 10..198: for x =
    // 400, 384 is cut to 276.
    const Case cases[] = {
        {12, 10, 0, 0, 0, 0},          {307, 229, 0, 0, 0, 0},
        {11, 100, 1, 12, 84, word(0x34)},  {308, 100, 2, 276, 84, word(0x30)},
        {100, 9, 3, 84, 10, word(0x38)},   {100, 230, 4, 84, 198, word(0x3C)},
        {5, 5, 1, 12, 10, word(0x34)},     {400, 300, 2, 276, 198, word(0x30)},  // clamped
    };
    state(1);
    for (const Case& c : cases) {
        set(rdram(), panel, marker_panel::arrow, 0u);
        fakes_.clear_calls();
        pass(c.x, c.y);
        EXPECT_EQ(get(rdram(), p_, player::screen_side), c.side) << c.x << " " << c.y;
        if (c.side == 0) {
            EXPECT_EQ(get(rdram(), p_, player::step_scale), 1.0f);
            EXPECT_EQ(get(rdram(), p_, player::contact_flag), 1u);
            continue;
        }
        EXPECT_EQ(get(rdram(), panel, marker_panel::arrow), sprite);
        // The sprite is created with the left image whatever the side; the right one is put in
        // afterwards, as checked below.
        EXPECT_EQ(fakes_.calls_to(graphics::create_sprite)[0].a0, word(0x34));
        EXPECT_EQ(read_u8(rdram(), sprite + 0x18), 0x80);
        // 0 at this byte means shown and 1 means hidden.
        EXPECT_EQ(read_u8(rdram(), sprite + 0x19), 0);
        EXPECT_EQ(static_cast<int16_t>(read_u16(rdram(), sprite + 0x0E)), c.arrow_x) << c.x << " " << c.y;
        EXPECT_EQ(static_cast<int16_t>(read_u16(rdram(), sprite + 0x10)), c.arrow_y) << c.x << " " << c.y;
        EXPECT_EQ(read_u32(rdram(), sprite + 0x08), c.image);
        EXPECT_EQ(read_u16(rdram(), sprite + 0x0C), 0x33);
        EXPECT_EQ(fakes_.calls_to(graphics::apply_sprite).size(), 1u);
        EXPECT_EQ(get(rdram(), p_, player::step_scale), 1.5f);
        EXPECT_EQ(get(rdram(), p_, player::contact_flag), 0u);
    }
    // The arrow left by the last row is still in the panel, so this pass hides an existing sprite.
    state(6);
    pass(5, 100);
    EXPECT_EQ(read_u8(rdram(), sprite + 0x19), 1);  // hidden outside play
}

TEST_F(ArrowPassTest, TheScreenWidthHookSeesXAtItsSlotAndDecidesTheSide) {
    set_host_hooks({.rescale_screen_x = test_rescale});
    hook_new_x = 100;
    pass(5, 100);
    EXPECT_EQ(hook_seen_x, 5);
    // The projected 5 alone would give side 1, so side 0 proves that the hook runs before the side
    // is chosen.
    EXPECT_EQ(get(rdram(), p_, player::screen_side), 0u);
    // The opposite way round: 200 is on screen, but the hook's 310 is past 307.
    hook_new_x = 310;
    pass(200, 100);
    EXPECT_EQ(hook_seen_x, 200);
    EXPECT_EQ(get(rdram(), p_, player::screen_side), 2u);
}

TEST_F(ArrowPassTest, AnArrowThePoolRefusesIsNeitherStoredNorShown) {
    sprite_ = 0;
    state(1);
    pass(5, 100);
    EXPECT_EQ(get(rdram(), panel, marker_panel::arrow), 0u);
    EXPECT_TRUE(fakes_.calls_to(graphics::apply_sprite).empty());
    EXPECT_EQ(get(rdram(), p_, player::step_scale), 1.5f);  // the step scale still applies
    // With no arrow stored, the next frame off screen asks the pool again.
    sprite_ = sprite;
    pass(5, 100);
    EXPECT_EQ(get(rdram(), panel, marker_panel::arrow), sprite);
}

TEST_F(ArrowPassTest, BackOnScreenTheArrowHidesAndAFastPlayerIsSlowedToTheCamera) {
    state(1);
    // Needed first, because the slowdown below happens on the frame that hides a shown arrow.
    pass(5, 100);  // off screen: the arrow shows
    for (uint32_t k = 0; k < 6; ++k) plant_float(p_ + 0x7C + 4 * k, 1.0f + k);
    // 0x90 is the sixth value of the loop above (0x7C + 4 x 5), so its 6.0 is replaced by 20.0.
    plant_float(p_ + 0x90, 20.0f);
    plant_float(p_ + 0xF0, 10.0f);
    // The camera's 5.0 is below the player's 10.0, so the correction applies.
    plant_float(graphics::main_camera + 0x8C, 5.0f);
    fakes_.clear_calls();
    pass(100, 100);
    // m = 5, factor = (5 x 0.2 + 5) / 10 = 0.6.
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(read_f32(rdram(), p_ + 0x7C + 4 * k), static_cast<float>((1.0f + k) * 0.6)) << k;
    EXPECT_EQ(read_f32(rdram(), p_ + 0x90), static_cast<float>(20.0f * 0.6));
    EXPECT_EQ(read_f32(rdram(), p_ + 0xF0), 6.0f);
    EXPECT_EQ(read_u8(rdram(), sprite + 0x19), 1);
    EXPECT_EQ(fakes_.calls_to(graphics::apply_sprite).size(), 1u);
    // Hidden now: the next frame on screen leaves the body alone.
    fakes_.clear_calls();
    pass(100, 100);
    // 6.0 is still above the camera's 5.0, so an unchanged value shows that the hidden arrow, not
    // the speed, stops a second correction.
    EXPECT_EQ(read_f32(rdram(), p_ + 0xF0), 6.0f);
    EXPECT_TRUE(fakes_.calls_to(graphics::apply_sprite).empty());
}

TEST_F(MarkersTest, StepScaleByHowFarOutsideTheViewAndWhetherSteeringBack) {
    fakes_.fake_returning(graphics::view_address, view);
    // Real functions stand behind the trigonometry calls, so the expected scales can be worked out
    // with the same mathematics.
    fakes_.fake(graphics::arc_tangent2, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, std::atan2(f12(ctx), f14(ctx))); });
    fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, std::sin(f12(ctx))); });
    plant_float(view + 4, 1.0f);  // half angle 0.5
    // The margin beyond the half angle: scaling starts past 0.5 + 0.2 = 0.7 on either side.
    plant_game_value(0x800B5CD8u, 0.2);
    plant_game_value(0x800B5CE0u, 0.75f);
    plant_game_value(0x800B5CE8u, 1.0 / 60.0);
    plant_game_value(0x800B5CF0u, 0.1);
    set(rdram(), kernel::frame_time, 1.0f / 30.0f);
    struct Case {
        float angle;
        uint32_t not_back;
        double catch_up;
        double scale;
        uint32_t flag;
    };
    // Twice the sine of the angle beyond the margin, times the distance 1 / cos(angle), over the
    // frame time times catch_up. For 1.0 and 20: 2 x sin(0.3) = 0.591, divided by cos(1.0) =
    // 1.094, divided by 0.667 = 1.64.
    const auto steering = [](double angle, double catch_up) {
        const double r = 2.0 * std::abs(std::sin(angle - 0.5 - 0.2)) / std::cos(angle) / ((1.0 / 30.0) * catch_up);
        return std::clamp(r, 1.0, 2.0);
    };
    // The last two rows hit the limits: catch_up 5 gives about 6.56, cut to 2.0, and 100 gives
    // about 0.33, raised to 1.0.
    const Case cases[] = {
        {0.1f, 0, 20.0, 1.0, 0},     {-0.45f, 1, 20.0, 1.0, 0},  // inside the view
        {0.6f, 1, 20.0, 1.0, 0},     {-0.65f, 0, 20.0, 1.0, 0},  // within the margin
        {1.0f, 1, 20.0, 0.75, 1},                                 // away: the fixed scale
        {1.0f, 0, 20.0, steering(1.0, 20.0), 1},                  // steering back
        {1.0f, 0, 5.0, 2.0, 1},      {1.0f, 0, 100.0, 1.0, 1},   // limited to 1.0..2.0
    };
    const uint32_t c = 0x80240800, flag = 0x80240810;
    for (const Case& k : cases) {
        plant_game_value(0x800B5CF8u, k.catch_up);
        // With z = 1 the point's angle from straight ahead is exactly k.angle.
        plant_float(c, std::tan(k.angle));
        plant_float(c + 4, 0.0f);
        plant_float(c + 8, 1.0f);
        // Neither 0 nor 1, so the check below fails if the routine leaves the flag unwritten.
        plant_word(flag, 7);
        set_arg(ctx(), 0, c);
        set_arg(ctx(), 1, flag);
        set_arg(ctx(), 2, k.not_back);
        func_8006C9A0(rdram(), ctx());
        EXPECT_NEAR(float_result(ctx()), k.scale, 2e-3) << k.angle << " " << k.not_back << " " << k.catch_up;
        EXPECT_EQ(read_u32(rdram(), flag), k.flag) << k.angle;
    }
}

} // namespace
} // namespace brelk::test::markers_test
