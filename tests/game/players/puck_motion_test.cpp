// Puck motion: loose frames against a float model of the frame (sliding, coming to rest, in the
// air), the ice contact, the reflection, the board loop and its cap, contact decisions, the
// receive window and the end of a player's puck handling.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "front_end/services.hpp"
#include "players/services.hpp"
#include "random_source.hpp"
#include "simulation/services.hpp"

extern "C" {
// func_80053940 runs a loose frame, func_80053100 the board and player contacts given the previous
// position, func_80052D9C the ice contact and func_80052C08 the reflection at a board.
// func_80052F7C is the receive attempt, func_80053DF0 ends a player's puck handling and
// func_80053EF8 lets the puck go.
zirera_func_t func_80052C08, func_80052D9C, func_80052F7C, func_80053100, func_80053940, func_80053DF0, func_80053EF8;
}

namespace brelk::test::puck_motion_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace puck_record = brelk::game::simulation::puck_record;
namespace match = brelk::game::simulation::match_flow;
using brelk::game::simulation::puck;

constexpr uint32_t scratch = 0x80240000;
// Planted into the game as a double widened from this float, and widened the same way in the
// model. Writing 0.02 as a double in one of the two places would give another value and could
// break the bitwise match.
constexpr float drag_factor = 0.02f;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

class PuckMotionTest : public GameTest {
protected:
    PuckMotionTest() : random_(fakes_) {
        load_game_code();
        // The type of each value decides how many bytes are planted, so 0.01f and 9.8 cannot be
        // swapped for 0.01 and 9.8f. puck_at passes 20.0 to the body reset, and 20 * 0.01 gives
        // the mass of 0.2.
        plant_game_value(0x800AFCDCu, 0.01f);  // mass scale: mass 0.2
        plant_game_value(0x800AFCE0u, 9.8);     // g
        plant_game_value(0x800AFCE8u, 1.5);
        plant_game_value(0x800AFCF0u, 2.5);
        plant_game_value(0x800AFCF8u, 0.3);
        plant_game_value(0x800AFD00u, 0.5);
        plant_game_value(0x800AFD08u, 0.1);     // ground height
        plant_game_value(0x800AFD10u, 0.5);     // bounce factor
        plant_game_value(0x800AFD18u, 0.05);    // floor test
        plant_game_value(0x800AFD20u, 0.0625f); // floor height
        plant_game_value(0x800AFD24u, 0.6f);
        plant_game_value(0x800AFD28u, 0.4f);
        plant_game_value(0x800AFD30u, 0.2);
        plant_game_value(0x800AFD50u, 0.25f);
        plant_game_value(0x800AFD58u, 0.01);
        plant_game_value(0x800AFD60u, static_cast<double>(drag_factor));
        for (uint32_t k = 0; k < 3; ++k) plant_game_value(0x800AFCA0u + 4 * k, 0.0f);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t k = 0; k < 9; ++k) plant_game_value(graphics::identity_matrix3 + 4 * k, identity[k]);
        fakes_.fake(simulation::audio::match_event);
        fakes_.fake(graphics::direction_to_angles);
        // Every slot is made empty, so that no player meets the puck unless a test puts one there.
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t s = 0; s < 6; ++s) set(rdram(), player_at(t, s), player::control, control_none);
        set(rdram(), front_end::game_options, front_end::game_option::rink_size_option, int16_t{1});
        call_with(rdram(), ctx(), rebuild_rink);
    }
    void vector(uint32_t address, Vec3 v) { write_vec3(rdram(), address, v); }
    Vec3 vec(uint32_t address) const { return read_vec3(rdram(), address); }
    // The puck reset at rest at a point, with a world velocity, its last step dt before now.
    void puck_at(Vec3 p, Vec3 w, float dt) {
        set(rdram(), match_flow::game_clock, 10.0f);
        // The reset comes first because the values written after it have to survive. 0x41A00000 is
        // the bit pattern of 20.0f. The previous position is then set equal to the position, so
        // the puck starts with no path behind it.
        call_with(rdram(), ctx(), body_step, puck + puck_record::body, 0x41A00000u, 1u);
        vector(puck + puck_record::position, p);
        vector(puck + puck_record::previous_position, p);
        vector(puck + puck_record::velocity, w);
        set(rdram(), puck, puck_record::last_step_time, 10.0f - dt);
    }
    RandomSource random_;
};

// A float model of one loose frame on the ice or in the air (identity orientation, no spin), with
// no contact beyond the ice: what the frame leaves in the velocity and position.
struct FrameModel {
    Vec3 p, w;
    float dt, inverse, weight_y;
    bool stopped = false;
    void run() {
        // The order of the additions is part of the model. Float addition rounds at each step, so
        // summing x, y and z in another order could change the last bit.
        const float speed = std::sqrt(w.z * w.z + (w.x * w.x + w.y * w.y));
        Vec3 force{0.0f, 0.0f + weight_y, 0.0f};
        Vec3 local = w;
        if (p.y <= 0.125f) {
            Vec3 support{-0.0f, -weight_y, -0.0f};
            if (speed < 1.0f) {
                local = w = {0, 0, 0};
                stopped = true;
            } else {
                // Dividing by the larger horizontal component gives a unit direction only when the
                // velocity lies along one axis. The sliding cases move along x or z alone; a
                // diagonal one would get a direction longer than 1 here.
                const float ax = std::abs(local.x), az = std::abs(local.z);  // one horizontal axis: exact
                const float k = static_cast<float>(1.0 / static_cast<double>(ax > az ? ax : az));
                const Vec3 u{local.x * k, local.y * k, local.z * k};
                // Drag grows with the square of the speed but is at least 3: speed 30 gives 900 *
                // 0.02 = 18, and speed 2.5 gives 0.125, which is raised to 3.
                float drag = static_cast<float>(static_cast<double>(speed * speed) * static_cast<double>(drag_factor));
                if (drag < 3.0f) drag = 3.0f;
                const Vec3 acc{0.0f + u.x * -drag, 0.0f + u.y * -drag, 0.0f + u.z * -drag};
                support = {support.x + acc.x, support.y + acc.y, support.z + acc.z};
            }
            force = {force.x + support.x, force.y + support.y, force.z + support.z};
        }
        // Above 8 a rising puck has its vertical force scaled by its height over 8, plus 1. At 9.5
        // that is 2.5 times, and just above 8 it is close to 1, so the force does not jump there.
        // A falling puck keeps the plain force.
        if (w.y > 0.0f && p.y > 8.0f) force.y = static_cast<float>(static_cast<double>(force.y) * ((static_cast<double>(p.y) - 8.0) + 1.0));
        const Vec3 a{force.x * inverse, force.y * inverse, force.z * inverse};
        // The velocity is advanced first and the position then uses the new velocity. Using the
        // old one would shift the expected positions.
        local = {local.x + a.x * dt, local.y + a.y * dt, local.z + a.z * dt};
        w = local;
        p = {p.x + w.x * dt, p.y + w.y * dt, p.z + w.z * dt};
    }
};

TEST_F(PuckMotionTest, LooseFramesMatchTheFloatModelBitForBit) {
    struct Case {
        const char* what;
        Vec3 p, w;
        float dt;
    };
    const Case cases[] = {
        {"sliding fast", {0, 0.0625f, 0}, {30, 0, 0}, 1.0f / 30.0f},
        {"sliding slowly: drag at least 3", {5, 0.0625f, 5}, {0, 0, -2.5f}, 1.0f / 60.0f},
        {"slower than 1: at rest", {0, 0.0625f, 0}, {0.5f, 0, 0.5f}, 1.0f / 30.0f},
        {"in the air, rising above 8", {0, 9.5f, 0}, {3, 4, 0}, 1.0f / 30.0f},
        {"in the air, falling", {0, 9.5f, 0}, {3, -4, 0}, 1.0f / 30.0f},
    };
    for (const Case& c : cases) {
        puck_at(c.p, c.w, c.dt);
        // The ice contact draws two random floats at or below the ground height of 0.1, as the
        // next test counts. Scripted zeros keep chance out of a frame that the model has to match.
        if (c.p.y <= 0.1f) random_.script_floats({0.0f, 0.0f});
        const uint32_t b = puck + puck_record::body;
        // The game's time step is the clock minus last_step_time, so the model repeats that
        // subtraction in float. 10.0f - (10.0f - dt) is not the same float as dt when dt is 1/30.
        FrameModel model{c.p, c.w, 10.0f - (10.0f - c.dt), get(rdram(), b, body::inverse_mass), read_f32(rdram(), b + body::weight + 4)};
        model.run();
        set_arg(ctx(), 0, puck);
        func_80053940(rdram(), ctx());
        const Vec3 w = vec(puck + puck_record::velocity), p = vec(puck + puck_record::position);
        EXPECT_EQ(bits(w.x), bits(model.w.x)) << c.what;
        EXPECT_EQ(bits(w.z), bits(model.w.z)) << c.what;
        EXPECT_EQ(bits(p.x), bits(model.p.x)) << c.what;
        EXPECT_EQ(bits(p.z), bits(model.p.z)) << c.what;
        // The model has no floor, so y is compared with it in the air alone. On the ice the weight
        // is held up, and the height must come out as the planted floor height.
        if (c.p.y > 1.0f) {
            EXPECT_EQ(bits(w.y), bits(model.w.y)) << c.what;
            EXPECT_EQ(bits(p.y), bits(model.p.y)) << c.what;
        } else {
            EXPECT_EQ(w.y, 0.0f) << c.what;          // supported on the ice
            EXPECT_EQ(p.y, 0.0625f) << c.what;
        }
        if (c.p.y <= 0.25f) {
            EXPECT_EQ(read_f32(rdram(), puck + puck_record::orientation), 1.0f) << c.what;  // flat on the ice
        }
    }
}

TEST_F(PuckMotionTest, IceContactBouncesStopsAndKeepsTheFloor) {
    struct Case {
        float y, vy;
        float new_vy, new_y;
    };
    // A fall of 2.0 or faster is turned round at half its speed by the planted 0.5, so -4.0
    // becomes 2.0. The height is settled separately: a falling puck is raised to 0.0625 from 0.04
    // but not from 0.08, while one that is not falling is put there even from 0.09.
    const Case cases[] = {
        {0.2f, -4.0f, -4.0f, 0.2f},     // above the ground height: nothing
        {0.08f, -4.0f, 2.0f, 0.08f},    // bounces; above the floor test: stays
        {0.04f, -2.0f, 1.0f, 0.0625f},  // -2.0 bounces too; below the floor test
        {0.04f, -1.9f, 0.0f, 0.0625f},  // slower: stops falling
        {0.09f, 0.0f, 0.0f, 0.0625f},   // not falling: put on the floor below the ground height
        {0.09f, 1.0f, 1.0f, 0.0625f},
    };
    for (const Case& c : cases) {
        vector(puck + puck_record::position, {1.0f, c.y, 2.0f});
        vector(puck + puck_record::velocity, {3.0f, c.vy, 0.0f});
        if (c.y <= 0.1f) random_.script_floats({0.0f, 0.0f});
        const size_t draws = random_.float_draws();
        set_arg(ctx(), 0, puck);
        func_80052D9C(rdram(), ctx());
        EXPECT_EQ(read_f32(rdram(), puck + puck_record::velocity + 4), c.new_vy) << c.y << " " << c.vy;
        EXPECT_EQ(read_f32(rdram(), puck + puck_record::height.offset), c.new_y) << c.y << " " << c.vy;
        // Two draws at or below the ground height, whether or not the puck bounces, and none above
        // it. Another count would shift every random number drawn afterwards.
        EXPECT_EQ(random_.float_draws() - draws, c.y > 0.1f ? 0u : 2u);
    }
}

TEST_F(PuckMotionTest, ReflectionKeepsEOfAHeadOnNormalSpeedAndNeverSendsItBackIn) {
    fakes_.fake(graphics::arc_tangent2, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, std::atan2(f12(ctx), f14(ctx))); });
    fakes_.fake(kernel::cosine, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, std::cos(f12(ctx))); });
    const uint32_t contact = scratch, body = scratch + 0x100, position = scratch + 0x200, w = scratch + 0x210;
    // Frame rows (1,0,0), (0,0,-1) the normal, (0,1,0): a board at +z facing the rink.
    const float frame[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (uint32_t k = 0; k < 9; ++k) plant_float(contact + board_contact::frame + 4 * k, frame[k]);
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; ++k) plant_float(body + body::orientation + 4 * k, id[k]);
    // This vector is read in the contact frame, whose middle row is the normal (0, 0, -1), so 0.5
    // along the normal moves the position from z 0 to -0.5.
    vector(0x800AFCA0, {0.0f, 0.5f, 0.0f});
    struct Case {
        Vec3 v;
        float e, g;
    };
    const Case cases[] = {{{0, 0, 10}, 0.6f, 0.0f}, {{3, 0, 10}, 0.6f, 0.5f}, {{8, 0, 1}, 0.9f, 1.0f}, {{0, 0, 10}, 0.0f, 0.0f},
                          {{5, 0, -2}, 0.6f, 0.5f}};
    for (const Case& c : cases) {
        vector(body + body::world_velocity, c.v);
        vector(position, {0.0f, 0.0f, 0.0f});
        // The function takes its inputs in registers outside the usual argument order: position in
        // s0, body in s4, contact in a3, the output w in s1, and e and g in f24 and f22.
        Regs r{ctx()};
        r.s0() = position;
        r.s4() = body;
        r.a3() = contact;
        r.s1() = w;
        FloatRegs f{ctx()};
        f.f24() = c.e;
        f.f22() = c.g;
        func_80052C08(rdram(), ctx());
        EXPECT_EQ(vec(position).z, -0.5f);  // nudged along the normal
        EXPECT_EQ(vec(w).y, -c.v.z);        // the incoming normal velocity
        const Vec3 out = vec(body + body::world_velocity);
        if (c.v.z <= 0.0f) {
            EXPECT_EQ(out.z, c.v.z);  // leaving already: the velocity is kept
            continue;
        }
        // An oblique hit is checked for direction alone. Head-on, the speed is checked too, within
        // rounding: 10 with e at 0.6 comes back as -6.
        EXPECT_LE(out.z, 0.0f) << c.v.x;  // never back into the board
        if (c.v.x == 0.0f) {
            EXPECT_NEAR(out.z, -c.e * c.v.z, 1e-5);
        }
        EXPECT_EQ(vec(body + body::local_velocity).z, out.z);
    }
}

TEST_F(PuckMotionTest, BoardLoopStopsAfterSixtyFourPasses) {
    // The two boundary fakes report a contact at every pass, with a point 1 further along x each
    // time, so the loop finds no clear position and it is the cap that ends it.
    fakes_.fake_returning(boundary_code, 2);
    fakes_.fake(push_off_boards, [](uint8_t* rdram, zirera_context* ctx) {
        const uint32_t p = arg_u32(ctx, 2), q = arg_u32(ctx, 3);
        const Vec3 v = read_vec3(rdram, p);
        write_vec3(rdram, q + board_contact::point, {v.x - 1.0f, v.y, v.z});
        const float frame[9] = {0, 0, 1, -1, 0, 0, 0, 1, 0};
        for (uint32_t k = 0; k < 9; ++k) write_f32(rdram, q + board_contact::frame + 4 * k, frame[k]);
    });
    fakes_.fake(graphics::arc_tangent2, [](uint8_t*, zirera_context* ctx) { set_float_result(ctx, std::atan2(f12(ctx), f14(ctx))); });
    random_.script_floats(std::vector<float>(4, 0.0f));
    puck_at({40, 0.0625f, 0}, {30, 0, 0}, 0.0f);
    set_arg(ctx(), 0, puck);
    set_arg(ctx(), 1, puck + puck_record::previous_position);
    func_80053100(rdram(), ctx());
    EXPECT_EQ(fakes_.calls_to(push_off_boards).size(), 64u);
}

TEST_F(PuckMotionTest, PlayerContactDecisions) {
    const uint32_t p = player_at(1, 2);
    set(rdram(), p, player::control, control_computer);
    puck_at({0, 0.0625f, 0}, {0, 0, 0}, 0.0f);
    uint32_t part_bits = 0;
    // The fake notes the player in cleared_word itself. After the call the word is 0 if the
    // contact was handled, and still the player if may_touch_puck refused.
    fakes_.fake(puck_touches_player, [&](uint8_t* rdram, zirera_context* ctx) {
        write_u32(rdram, puck + puck_record::contact, part_bits);
        set(rdram, puck, puck_record::cleared_word, arg_u32(ctx, 0));
        set_result(ctx, part_bits);
    });
    fakes_.fake(simulation::set_puck_contact_check);
    fakes_.fake(simulation::give_puck);
    fakes_.fake(relaunch_puck);
    fakes_.fake(match::launch_caption);
    struct Case {
        const char* what;
        uint32_t bits;
        int32_t state;
        uint32_t may_touch, may_take, received;
        uint32_t gives, relaunches;
        float e;
        uint32_t sound;
    };
    // A stick bit leads to a receive attempt; the faked one hands over no puck, so gives stays 0
    // even when received. A blade bit gives the puck if it may be taken and otherwise relaunches
    // it with e 0.6, or 0.4 in state 6. A body hit relaunches with 0.4.
    const Case cases[] = {
        {"stick: received", 0x0400, 1, 1, 1, 1, 0, 0, 0, 7},
        {"stick: not received", 0x2000, 1, 1, 1, 0, 0, 0, 0, 0},
        {"blade: taken", 0x10000, 1, 1, 1, 0, 1, 0, 0, 8},
        {"blade: may not take", 0x10000, 1, 1, 0, 0, 0, 1, 0.6f, 8},
        {"blade in the face-off", 0x10000, 6, 1, 1, 0, 0, 1, 0.4f, 9},
        {"body", 0x0002, 1, 1, 1, 0, 0, 1, 0.4f, 9},
        {"may not touch", 0x0002, 1, 0, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        part_bits = c.bits;
        set(rdram(), match::match_state, match::match::game_state, c.state);
        fakes_.fake_returning(simulation::may_touch_puck, c.may_touch);
        fakes_.fake_returning(simulation::may_take_puck, c.may_take);
        fakes_.fake_returning(receive_attempt, c.received);
        fakes_.clear_calls();
        random_.script_floats({0.0f, 0.0f});
        set_arg(ctx(), 0, puck);
        set_arg(ctx(), 1, puck + puck_record::previous_position);
        func_80053100(rdram(), ctx());
        EXPECT_EQ(fakes_.calls_to(simulation::give_puck).size(), c.gives) << c.what;
        const auto relaunches = fakes_.calls_to(relaunch_puck);
        ASSERT_EQ(relaunches.size(), c.relaunches) << c.what;
        if (c.relaunches != 0) {
            EXPECT_EQ(relaunches[0].f12.fl, c.e) << c.what;
            EXPECT_EQ(relaunches[0].f14.fl, 0.75f) << c.what;
        }
        const auto sounds = fakes_.calls_to(simulation::audio::match_event);
        EXPECT_EQ(sounds.size(), c.sound != 0 ? 1u : 0u) << c.what;
        if (c.sound != 0 && !sounds.empty()) {
            EXPECT_EQ(sounds[0].a0, c.sound) << c.what;
        }
        const auto checks = fakes_.calls_to(simulation::set_puck_contact_check);
        ASSERT_EQ(checks.size(), 2u) << c.what;
        // The contact check is set to 1 and then back to 0 in every row, also when the puck may
        // not be touched, so no exit may leave it on.
        EXPECT_EQ(checks[0].a0, 1u);
        EXPECT_EQ(checks[1].a0, 0u);
        EXPECT_EQ(get(rdram(), puck, puck_record::cleared_word), c.may_touch != 0 ? 0u : p) << c.what;
    }
}

TEST_F(PuckMotionTest, ReceiveWindowAndSide) {
    const uint32_t p = player_at(0, 1), q = scratch;
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; ++k) plant_float(p + player::orientation + 4 * k, id[k]);
    vector(p + player::body_position, {10.0f, 0.0f, 20.0f});
    fakes_.fake(simulation::give_puck);
    struct Case {
        float lx, lz;
        uint32_t window, may_take, received;
        int16_t action;
    };
    // With an identity orientation the offsets from the body at (10, 0, 20) are already local. The
    // window takes x from -3 to 3 and z from -2.5 to 3, limits included, so 3.01 and -2.51 fail. A
    // window argument of 0 skips the test, and (9, 9) is received. A negative x gives action 56,
    // otherwise 57.
    const Case cases[] = {
        {3.0f, 3.0f, 1, 1, 1, 57},   {-3.0f, -2.5f, 1, 1, 1, 56}, {0.0f, 0.0f, 1, 1, 1, 57},
        {3.01f, 0.0f, 1, 1, 0, 0},   {0.0f, -2.51f, 1, 1, 0, 0},  {0.0f, 3.01f, 1, 1, 0, 0},
        {9.0f, 9.0f, 0, 1, 1, 57},   {0.0f, 0.0f, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        set(rdram(), p, player::next_action, int16_t{0});
        fakes_.fake_returning(simulation::may_take_puck, c.may_take);
        fakes_.clear_calls();
        vector(q, {10.0f + c.lx, 1.0f, 20.0f + c.lz});
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, q);
        set_arg(ctx(), 2, c.window);
        func_80052F7C(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.received) << c.lx << " " << c.lz;
        EXPECT_EQ(get(rdram(), p, player::next_action), c.action) << c.lx << " " << c.lz;
        EXPECT_EQ(fakes_.calls_to(simulation::give_puck).size(), c.received) << c.lx;
        if (c.received != 0) {
            EXPECT_EQ(vec(puck + puck_record::position).x, 10.0f + c.lx);
        }
    }
}

TEST_F(PuckMotionTest, EndOfPuckHandlingByActionState) {
    const uint32_t p = player_at(0, 2);
    fakes_.fake(simulation::cancel_shot_action);
    fakes_.fake(simulation::cancel_pass_action);
    struct Case {
        int16_t state;
        size_t shot, pass;
    };
    // The rows sit on the edges of the ranges: 55 and 75 still cancel a shot, 56 and 76 cancel
    // nothing, and 77 to 85 cancel a pass.
    const Case cases[] = {{51, 1, 0}, {55, 1, 0}, {65, 1, 0}, {70, 1, 0}, {75, 1, 0}, {77, 0, 1},
                          {81, 0, 1}, {84, 0, 1}, {85, 0, 1}, {56, 0, 0}, {76, 0, 0}, {3, 0, 0}};
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set(rdram(), p, player::action_state, c.state);
        set(rdram(), p, player::next_action, int16_t{12});
        set(rdram(), p, player::requested_action, int16_t{0});
        set(rdram(), p, player::reverse_window, int8_t{1});
        set(rdram(), p, player::reverse, int8_t{1});
        set_arg(ctx(), 0, p);
        func_80053DF0(rdram(), ctx());
        EXPECT_EQ(fakes_.calls_to(simulation::cancel_shot_action).size(), c.shot) << c.state;
        EXPECT_EQ(fakes_.calls_to(simulation::cancel_pass_action).size(), c.pass) << c.state;
        // The waiting next_action, 12, moves into requested_action when nothing was cancelled, as
        // in states 56, 76 and 3. After a cancelled shot or pass requested_action stays 0.
        EXPECT_EQ(get(rdram(), p, player::requested_action), c.shot + c.pass == 0 ? 12 : 0) << c.state;
        EXPECT_EQ(get(rdram(), p, player::skip_step), 1);
        EXPECT_EQ(get(rdram(), p, player::reverse_window), 0);
        EXPECT_EQ(get(rdram(), p, player::reverse), 0);
    }
    // Letting go: the holder hands the puck on with the velocity; anybody else only notes the time.
    fakes_.fake(simulation::give_puck);
    set(rdram(), match_flow::game_clock, 33.0f);
    vector(scratch, {1.0f, 2.0f, 3.0f});
    set(rdram(), puck, puck_record::holder, player_at(1, 1));
    set_arg(ctx(), 0, p);
    set_arg(ctx(), 1, scratch);
    func_80053EF8(rdram(), ctx());
    EXPECT_EQ(get(rdram(), p, player::possession_time), 33.0f);
    EXPECT_TRUE(fakes_.calls_to(simulation::give_puck).empty());
    set(rdram(), puck, puck_record::holder, p);
    set_arg(ctx(), 0, p);
    set_arg(ctx(), 1, scratch);
    func_80053EF8(rdram(), ctx());
    EXPECT_EQ(vec(puck + puck_record::velocity).z, 3.0f);
    ASSERT_EQ(fakes_.calls_to(simulation::give_puck).size(), 1u);
    // Argument 0 of give_puck is the new holder, and 0 stands for nobody, so the puck is loose.
    EXPECT_EQ(fakes_.calls_to(simulation::give_puck)[0].a0, 0u);
}

} // namespace
} // namespace brelk::test::puck_motion_test
