// The mode screens' utilities: flash factors from the tick word, the random draw, ramp and clamp,
// the placement copy, the screens' sprites and start-up, and the turntable.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "simulation_fixture.hpp"

extern "C" {
// Each routine is called with the guest memory and a register context. Arguments are placed in the
// context before the call, and a result is read back from it or from guest memory.
zirera_func_t func_800421C0, func_8004227C, func_800422A4, func_800422F4, func_80042350, func_8004236C,
    func_800423D0, func_8004241C, func_8004247C, func_80042624;
}

namespace brelk::test::screen_utilities_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;

using ScreenUtilitiesTest = SimulationTest;

// Bit 0x0100 blanks factors 0, 2 and 3 together and leaves 1 lit, while 0x0080 blanks only factor
// 3, 0x0800 only factor 1 and 0x0400 only factor 2.
TEST_F(ScreenUtilitiesTest, FlashFactorsBlankByBitGroupsOfTheTickWord) {
    struct Case {
        uint32_t ticks;
        std::array<float, 4> factors;
    };
    const Case cases[] = {
        {0x0000, {1, 1, 1, 1}},
        {0x0100, {0, 1, 0, 0}},
        {0x0080, {1, 1, 1, 0}},
        {0x0800, {1, 0, 1, 1}},
        {0x0400, {1, 1, 0, 1}},
    };
    // The factors are not reset between cases, so the routine must also write the ones back: after
    // 0x0100 has blanked factors 0 and 2, the 0x0080 case expects both at 1 again.
    for (const Case& c : cases) {
        set(rdram(), simulation::match_flow::clock_ticks, c.ticks);
        func_800421C0(rdram(), ctx());
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f32(screen_flash_factors.at(i)), c.factors[i]) << c.ticks << " " << i;
    }
}

TEST_F(ScreenUtilitiesTest, TheRandomDrawIsOneDrawOfTheGamesSequence) {
    RandomSource random(fakes_);
    // The scripted 2.5 differs from the limit 7, so the result shows that the drawn value comes
    // back unscaled. The count matters too, since an extra draw would shift each later value of
    // the sequence.
    random.script_floats({2.5f});
    set_f12(ctx(), 7.0f);
    func_8004227C(rdram(), ctx());
    EXPECT_EQ(float_result(ctx()), 2.5f);
    ASSERT_EQ(random.draws().size(), 1u);
    EXPECT_EQ(random.draws()[0].limit, 7.0f);
}

TEST_F(ScreenUtilitiesTest, TheRampMapsTheRangeOntoZeroToOne) {
    struct Case {
        float x, lo, hi, expected;
    };
    const Case cases[] = {
        {1.0f, 2.0f, 4.0f, 0.0f},  {2.0f, 2.0f, 4.0f, 0.0f}, {3.0f, 2.0f, 4.0f, 0.5f},
        {4.0f, 2.0f, 4.0f, 1.0f},  {5.0f, 2.0f, 4.0f, 1.0f}, {-1.0f, -2.0f, 2.0f, 0.25f},
    };
    // Inside the range the result is (x - lo) / (hi - lo), and outside it is held at 0 or 1. For
    // -1 in [-2, 2] that is 1 / 4 = 0.25.
    for (const Case& c : cases) {
        set_f12(ctx(), c.x);
        set_f14(ctx(), c.lo);
        // The first two floats travel in f12 and f14. The third goes as raw bits in integer
        // argument 2, as the MIPS o32 calling convention has it.
        set_arg(ctx(), 2, float_to_bits(c.hi));
        func_800422A4(rdram(), ctx());
        EXPECT_EQ(float_result(ctx()), c.expected) << c.x << " in [" << c.lo << ", " << c.hi << "]";
    }
    // Equal limits at x divide 0 by 0: not a number, and no trap.
    set_f12(ctx(), 3.0f);
    set_f14(ctx(), 3.0f);
    set_arg(ctx(), 2, float_to_bits(3.0f));
    func_800422A4(rdram(), ctx());
    // A NaN compares unequal even to itself, so an equality check could not express this.
    EXPECT_TRUE(std::isnan(float_result(ctx())));
}

TEST_F(ScreenUtilitiesTest, TheClampKeepsValuesBetweenZeroAndOne) {
    struct Case {
        float x;
        uint32_t expected_bits;
    };
    const Case cases[] = {
        {0.5f, float_to_bits(0.5f)}, {1.0f, float_to_bits(1.0f)}, {-0.0f, 0u},
        {-3.0f, 0u},                 {7.0f, float_to_bits(1.0f)}, {0.999f, float_to_bits(0.999f)},
    };
    for (const Case& c : cases) {
        set_f12(ctx(), c.x);
        func_800422F4(rdram(), ctx());
        // Bits are compared because -0.0f == 0.0f holds for floats. The clamp must turn negative
        // zero into positive zero, which only the bit pattern shows.
        EXPECT_EQ(float_to_bits(float_result(ctx())), c.expected_bits) << c.x;
    }
}

TEST_F(ScreenUtilitiesTest, AWordIsClearedOnlyWithTheFlag) {
    for (uint32_t flag : {0u, 1u}) {
        // The word is planted again on each pass, so neither flag's outcome depends on the pass
        // before.
        plant_word(scratch, 0x12345678);
        set_arg(ctx(), 0, scratch);
        set_arg(ctx(), 1, flag);
        func_80042350(rdram(), ctx());
        EXPECT_EQ(u32(scratch), flag != 0 ? 0u : 0x12345678u);
    }
}

TEST_F(ScreenUtilitiesTest, APlacementCopiesTheSourcesOrientationAndPosition) {
    fake_matrix_maths();
    // The record holds the source's address in its first word, then nine floats of orientation at
    // +4. These take 36 bytes, so the position follows at 0x28, the same offset as in the source.
    const uint32_t record = scratch, source = scratch + 0x100;
    plant_matrix(source + 4, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    plant_vec3(source + 0x28, {10, 11, 12});
    set_arg(ctx(), 0, record);
    set_arg(ctx(), 1, source);
    func_8004236C(rdram(), ctx());
    EXPECT_EQ(u32(record), source);
    EXPECT_EQ(matrix(record + 4), matrix(source + 4));
    EXPECT_EQ(vec3(record + 0x28).y, 11.0f);
    EXPECT_EQ(fakes_.calls_to(simulation::graphics::copy_matrix)[0].a0, source + 4);
}

TEST_F(ScreenUtilitiesTest, TheExtraSpritesAndTheScreenStartMakeTheirSprites) {
    // The call is already recorded when the fake runs, so the first sprite is 0x80260001 and the
    // second 0x80260002. Distinct results show which sprite lands in which slot.
    fakes_.fake(simulation::graphics::create_sprite, [this](uint8_t*, zirera_context* c) {
        set_result(c, 0x80260000u + static_cast<uint32_t>(fakes_.calls_to(simulation::graphics::create_sprite).size()));
    });
    fakes_.fake(simulation::graphics::create_sprite_chain);
    func_800423D0(rdram(), ctx());
    const auto sprites = fakes_.calls_to(simulation::graphics::create_sprite);
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].a0, 0x800AE310u);
    EXPECT_EQ(sprites[0].a1, 0u);
    EXPECT_EQ(sprites[1].a0, 0x800AE31Cu);
    EXPECT_EQ(sprites[1].a1, 0x100u);
    EXPECT_EQ(sprites[1].a2, 0u);
    EXPECT_EQ(u32(screen_extra_sprites.at(0)), 0x80260001u);
    EXPECT_EQ(u32(screen_extra_sprites.at(1)), 0x80260002u);

    set_arg(ctx(), 0, 3);
    // The byte 0x5A occurs neither in the mode word 3 nor in -512.0f (0xC4000000), so each written
    // byte differs from its old value and the ranges come out whole. The word at 0x800C9F74 must
    // keep its fill.
    for (uint32_t a = 0x800C9F70; a < 0x800C9F88; a += 4) plant_word(a, 0x5A5A5A5A);
    const GuestSnapshot before = snapshot();
    func_80042624(rdram(), ctx());
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{0x800C9F70, 4}, {0x800C9F78, 16}}));
    for (uint32_t a = 0x800C9F78; a < 0x800C9F88; a += 4) EXPECT_EQ(f32(a), -512.0f);
    EXPECT_EQ(get(rdram(), screen_mode), 3);
    const auto chain = fakes_.calls_to(simulation::graphics::create_sprite_chain);
    ASSERT_EQ(chain.size(), 1u);
    // The OR is zero only if both arguments are zero.
    EXPECT_EQ(chain[0].a0 | chain[0].a1, 0u);
    EXPECT_EQ(chain[0].a2, 0x800A5610u);
    EXPECT_EQ(chain[0].a3, 10u);
}

// Runs the turntable on a record and a matrix in scratch memory, with the screen's rotation
// routine replaced by one that only logs its angle. The matrix therefore shows what the turntable
// itself wrote before rotating.
class TurntableTest : public SimulationTest {
protected:
    static constexpr float turn = 6.2831855f;
    TurntableTest() {
        fake_matrix_maths();
        fakes_.fake(rotation_, [this](uint8_t*, zirera_context* c) { rotations_.push_back(f12(c)); });
        // Plain subtraction without wrapping is enough here, because no case puts angle and target
        // more than 2 radians apart.
        fakes_.fake(simulation::graphics::angle_difference, [](uint8_t*, zirera_context* c) { set_float_result(c, f12(c) - f14(c)); });
        // Brings an angle into [0, turn): 7.25 loses one turn and becomes about 0.967.
        fakes_.fake(simulation::graphics::wrap_turn, [](uint8_t*, zirera_context* c) {
            float a = f12(c);
            while (a >= turn) a -= turn;
            while (a < 0.0f) a += turn;
            set_float_result(c, a);
        });
        plant_game_value(0x800AE328, 0.001);
        set(rdram(), kernel::frame_time, 0.5f);
        set(rdram(), table_, turntable::rate, 1.0f);
        set(rdram(), table_, turntable::rotate, rotation_);
    }
    // The log is emptied first, so its size afterwards counts the rotations of this call alone.
    void advance() {
        rotations_.clear();
        set_arg(ctx(), 0, table_);
        set_arg(ctx(), 1, matrix_);
        func_8004247C(rdram(), ctx());
    }
    void place(float angle, float target) {
        set(rdram(), table_, turntable::angle, angle);
        set(rdram(), table_, turntable::target, target);
    }
    float angle() const { return get(rdram(), table_, turntable::angle); }
    float target() const { return get(rdram(), table_, turntable::target); }

    static constexpr uint32_t table_ = scratch, matrix_ = scratch + 0x40;
    static constexpr uint32_t rotation_ = 0x80250000;  // a screen's rotation routine
    std::vector<float> rotations_;
};

TEST_F(TurntableTest, StartingSetsAngleAndTargetAndRotatesTheIdentity) {
    // The nines make sure the identity found later was written by the start routine.
    plant_matrix(matrix_, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    set_arg(ctx(), 0, table_);
    set_arg(ctx(), 1, matrix_);
    set_arg(ctx(), 2, float_to_bits(1.25f));
    func_8004241C(rdram(), ctx());
    EXPECT_EQ(angle(), 1.25f);
    EXPECT_EQ(target(), 1.25f);
    EXPECT_EQ(matrix(matrix_), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const auto calls = fakes_.calls_to(rotation_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].f12.fl, 1.25f);
    // The angle comes first and travels in f12 but still uses up the first argument slot, so the
    // matrix arrives in a1 and the table in a2.
    EXPECT_EQ(calls[0].a1, matrix_);
    EXPECT_EQ(calls[0].a2, table_);
}

TEST_F(TurntableTest, ATurntableStepsTowardItsTargetAndSnapsOnceThere) {
    struct Case {
        const char* name;
        float rate, angle, target;
        float rotated;  // the angle the matrix is rotated by
        float angle_after, target_after;
    };
    // A step is rate times the frame time of 0.5, so rate 1 moves 0.5 and rate 0.002 moves 0.001.
    // From 2.75 a full step would pass 3.0, so it stops there. The snap follows the rotation: the
    // matrix is turned by 7.25 or 1.001 while the stored angle becomes 7.25 - turn or 1.005.
    const Case cases[] = {
        {"a step forward", 1.0f, 1.0f, 3.0f, 1.5f, 1.5f, 3.0f},
        {"a step back", 1.0f, 3.0f, 1.0f, 2.5f, 2.5f, 1.0f},
        {"one step short reaches the target and snaps", 1.0f, 2.75f, 3.0f, 3.0f, 3.0f, 3.0f},
        {"at the target it is rebuilt and snapped", 1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f},
        {"snapped into the first turn", 1.0f, 7.0f, 7.25f, 7.25f, 7.25f - turn, 7.25f - turn},
        {"short of the target in the same 90th it snaps", 0.002f, 1.0f, 1.005f, 1.001f, 1.005f, 1.005f},
        {"short of the target in another 90th it goes on", 0.002f, 1.0f, 1.02f, 1.001f, 1.001f, 1.02f},
    };
    for (const Case& c : cases) {
        set(rdram(), table_, turntable::rate, c.rate);
        // Both values are set anew for each case because a snap rewrites the target as well as the
        // angle.
        place(c.angle, c.target);
        advance();
        // This must stop the test on failure, since the next check reads the first entry.
        ASSERT_EQ(rotations_.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(rotations_[0], c.rotated) << c.name;
        EXPECT_FLOAT_EQ(angle(), c.angle_after) << c.name;
        EXPECT_FLOAT_EQ(target(), c.target_after) << c.name;
        // The rotation receives the whole angle, not the step, so the matrix has to restart from
        // the identity each time or the turns would add up.
        EXPECT_EQ(matrix(matrix_), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1})) << c.name;
    }
}

TEST_F(TurntableTest, ARotationWordNamingNoFunctionEndsTheProgram) {
    set(rdram(), table_, turntable::rotate, 0x80250010);
    // The rotation is looked up by address when called, and only 0x80250000 has a fake. The exit
    // check runs the call in a child process, so the test program itself carries on.
    place(1.0f, 2.0f);
    EXPECT_EXIT(advance(), ::testing::ExitedWithCode(1), "Failed to find function at 0x80250010");
}

} // namespace
} // namespace brelk::test::screen_utilities_test
