// The system library's maths, matrix and byte routines on the fixture, with the game's
// constants planted where the ROM image puts them.
#include <cmath>

#include "game_fixture.hpp"

extern "C" {
// These routines are called directly with guest memory and the register context, so the tests
// place arguments in the registers and on the guest stack and read results from a register or from
// guest memory.
zirera_func_t func_8008D804, func_8008FAA0, func_8008FC60, func_80093B10, func_80093DA0, func_80093AA4,
    func_80093F28, func_80093F58, func_80090100, func_8008FDD0, func_80093950, func_8008C27C, func_8008D160,
    func_80095A70;
}

namespace brelk::test::system_library_test {
namespace {

using namespace brelk::game;

constexpr double pi = 3.14159265358979323846;

class SystemLibraryTest : public GameTest {
protected:
    // The routines read their constants from guest memory, so these must be planted before a test
    // calls them. The four coefficients are the sine's Taylor terms -1/3!, 1/5!, -1/7! and 1/9!,
    // planted twice at separate addresses.
    SystemLibraryTest() {
        const double coefficients[4] = {-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0};
        for (uint32_t i = 0; i < 4; ++i) {
            write_f64(rdram(), 0x800B6B88 + 8 * i, coefficients[i]);
            write_f64(rdram(), 0x800B6BD8 + 8 * i, coefficients[i]);
        }
        // Pi is split into its single-precision rounding and the small remainder, about -8.7e-8.
        // Subtracting a multiple of pi in these two parts keeps digits that one rounded constant
        // would lose.
        const double high = static_cast<double>(static_cast<float>(pi));
        for (uint32_t base : {0x800B6BA8u, 0x800B6BF8u}) {
            write_f64(rdram(), base, 1.0 / pi);
            write_f64(rdram(), base + 8, high);
            write_f64(rdram(), base + 16, pi - high);
        }
        // Three different marker values, so that a result shows which constant was returned: 0.25
        // for a sine argument out of range, 0.75 for a cosine argument out of range and 0.5 for
        // NaN.
        write_f32(rdram(), 0x800B6BC0, 0.25f);
        write_f32(rdram(), 0x800B6C10, 0.75f);
        write_f32(rdram(), 0x800B6F20, 0.5f);
        write_f64(rdram(), 0x800B6EC0, pi / 180.0);
    }
    // The first float argument travels in f12, not in a0.
    float call_float(zirera_func_t* f, float x) {
        set_f12(ctx(), x);
        f(rdram(), ctx());
        return float_result(ctx());
    }
    // Four words go in a0 to a3 and the rest on the stack from sp + 0x10, above the 16 bytes kept
    // as home slots for those registers. The matrix stays at 0x80200000 after the call, where a
    // test can still inspect it.
    uint16_t perspective_norm(float n, float f) {
        constexpr uint32_t m = 0x80200000, norm = 0x80200100;
        uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        write_f32(rdram(), sp + 0x10, n);
        write_f32(rdram(), sp + 0x14, f);
        write_f32(rdram(), sp + 0x18, 1.0f);
        set_arg(ctx(), 0, m);
        set_arg(ctx(), 1, norm);
        set_arg(ctx(), 2, float_to_bits(60.0f));
        set_arg(ctx(), 3, float_to_bits(4.0f / 3.0f));
        func_80093B10(rdram(), ctx());
        return read_u16(rdram(), norm);
    }
};

// A tiny argument must come back unchanged, and a huge one must give the planted marker instead of
// a meaningless reduction. For 100 the nearest multiple is 32 pi, which leaves about -0.53 for the
// series.
TEST_F(SystemLibraryTest, SineAndCosineFollowTheGameReduction) {
    EXPECT_EQ(call_float(func_8008FAA0, 1e-5f), 1e-5f);
    EXPECT_EQ(call_float(func_8008FAA0, 3e8f), 0.25f);
    EXPECT_EQ(call_float(func_8008FC60, 3e8f), 0.75f);
    EXPECT_EQ(call_float(func_8008FAA0, NAN), 0.5f);
    for (float x : {0.3f, 1.0f, 2.0f, -2.5f, 10.0f, 100.0f}) {
        EXPECT_NEAR(call_float(func_8008FAA0, x), std::sin(x), 1e-4) << x;
        EXPECT_NEAR(call_float(func_8008FC60, x), std::cos(x), 1e-4) << x;
    }
    // NaN compares unequal to itself, so the check needs isnan.
    EXPECT_TRUE(std::isnan(call_float(func_80090100, -1.0f)));
}

// The expected value is 131072 / (near + far), cut to an integer. A sum of 2 would give 65536,
// which no halfword holds, so 0xFFFF stands in; 1 + 131071 gives exactly 1; 1 + 200000 gives 0.65,
// which is raised from 0 to 1; 10 + 1000 gives 129.
TEST_F(SystemLibraryTest, PerspectiveNormalisationCoversItsEdges) {
    EXPECT_EQ(perspective_norm(1.0f, 1.0f), 0xFFFFu);
    EXPECT_EQ(perspective_norm(1.0f, 131071.0f), 1u);
    EXPECT_EQ(perspective_norm(1.0f, 200000.0f), 1u);
    EXPECT_EQ(perspective_norm(10.0f, 1000.0f), static_cast<uint16_t>(131072.0 / 1010.0));
    // Row 2, column 3 of the matrix left by the last call: it puts -z into w for the perspective
    // divide.
    EXPECT_FLOAT_EQ(read_f32(rdram(), 0x80200000 + 0x2C), -1.0f);
}

// The sixteen integer halves come first and the fraction halves follow at + 0x20. 1.0 is
// 0x00010000 and -0.5 is 0xFFFF8000, so the first word pairs 0x0001 with 0xFFFF and the word at +
// 0x20 pairs 0x0000 with 0x8000.
TEST_F(SystemLibraryTest, FixedPointMatrixSplitsIntegerAndFractionHalves) {
    constexpr uint32_t m = 0x80200000, fixed = 0x80200200, back = 0x80200300;
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram(), m + 4 * i, 0.0f);
    write_f32(rdram(), m, 1.0f);
    write_f32(rdram(), m + 4, -0.5f);
    set_arg(ctx(), 0, m);
    set_arg(ctx(), 1, fixed);
    func_80093DA0(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), fixed), 0x0001FFFFu);
    EXPECT_EQ(read_u32(rdram(), fixed + 0x20), 0x00008000u);
    // The argument order is reversed here: the conversion back takes the float destination first
    // and the fixed-point source second.
    set_arg(ctx(), 0, back);
    set_arg(ctx(), 1, fixed);
    func_80093F58(rdram(), ctx());
    EXPECT_EQ(read_f32(rdram(), back + 4), -0.5f);
    set_arg(ctx(), 0, fixed);
    func_80093F28(rdram(), ctx());
    set_arg(ctx(), 0, back);
    set_arg(ctx(), 1, fixed);
    func_80093F58(rdram(), ctx());
    // In a 4 by 4 matrix the diagonal has the indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(read_f32(rdram(), back + 4u * static_cast<uint32_t>(i)), i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(SystemLibraryTest, FixedPointBuilderRestoresTheStackAndConverts) {
    constexpr uint32_t fixed = 0x80200200;
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    write_f32(rdram(), sp + 0x10, 1.0f);   // top
    write_f32(rdram(), sp + 0x14, -1.0f);  // near
    write_f32(rdram(), sp + 0x18, 1.0f);   // far
    write_f32(rdram(), sp + 0x1C, 1.0f);   // scale
    set_arg(ctx(), 0, fixed);
    set_arg(ctx(), 1, float_to_bits(-1.0f));
    set_arg(ctx(), 2, float_to_bits(1.0f));
    set_arg(ctx(), 3, float_to_bits(-1.0f));
    func_80093AA4(rdram(), ctx());
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp);
    // 2 / (right - left) is 1, so the first integer half is 1 and its zero neighbour fills the low
    // half. The depth scale -2 / (far - near) is -1; it is element 10, whose integer half lies at
    // 10 * 2 = 0x14.
    EXPECT_EQ(read_u32(rdram(), fixed), 0x00010000u);
    EXPECT_EQ(read_u16(rdram(), fixed + 0x14), 0xFFFFu);
}

TEST_F(SystemLibraryTest, LookAtPutsTheAxesInColumnsAndTheEyeInTheLastRow) {
    constexpr uint32_t m = 0x80200000;
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    const float stack[6] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};  // target, up
    for (uint32_t i = 0; i < 6; ++i) write_f32(rdram(), sp + 0x10 + 4 * i, stack[i]);
    set_arg(ctx(), 0, m);
    set_arg(ctx(), 1, float_to_bits(3.0f));
    set_arg(ctx(), 2, float_to_bits(0.0f));
    set_arg(ctx(), 3, float_to_bits(0.0f));
    func_8008FDD0(rdram(), ctx());
    // Looking from +x at the origin: right = -z, up = +y, the look axis (towards the eye) = +x.
    const float expected[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -3, 1};
    // Float equality treats -0 and 0 as equal, so the sign of a computed zero does not matter. The
    // -3 in the last row moves the eye at x = 3 to the origin: 3 * 1 - 3 = 0.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(read_f32(rdram(), m + 4 * i), expected[i]) << i;
}

TEST_F(SystemLibraryTest, OrthographicMapsTheBoxAndScalesEveryElement) {
    constexpr uint32_t m = 0x80200000;
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    const float stack[4] = {1.0f, 1.0f, 3.0f, 2.0f};  // top, near, far, scale
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram(), sp + 0x10 + 4 * i, stack[i]);
    set_arg(ctx(), 0, m);
    set_arg(ctx(), 1, float_to_bits(-2.0f));
    set_arg(ctx(), 2, float_to_bits(2.0f));
    set_arg(ctx(), 3, float_to_bits(-1.0f));
    func_80093950(rdram(), ctx());
    // Before scaling, the diagonal is 2/4, 2/2, -2/2 and 1, and the depth offset is -(3 + 1) / (3
    // - 1) = -2. The scale of 2 doubles them all, the corner 1 included.
    const float expected[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 0, 0, -4, 2};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(read_f32(rdram(), m + 4 * i), expected[i]) << i;
}

TEST_F(SystemLibraryTest, CharacterSearchUsesTheLowByte) {
    plant_string(0x80200000, "xyAz");
    set_arg(ctx(), 0, 0x80200000);
    // The low byte of 0x141 is 0x41, the letter A, at index 2. Searching for 0 must find the
    // terminator at index 4 rather than report a failure.
    set_arg(ctx(), 1, 0x141);
    func_8008D804(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0x80200002u);
    set_arg(ctx(), 1, 0);
    func_8008D804(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0x80200004u);
}

TEST_F(SystemLibraryTest, ControllerReadRequestHasOneCommandPerChannelThenTheEndMark) {
    constexpr uint32_t buffer = 0x8013BFF0;
    // The buffer starts out filled with a pattern, so a byte the routine fails to write shows up
    // in the comparison, zeros included.
    for (uint32_t i = 0; i < 64; i += 4) plant_word(buffer + i, 0xA5A5A5A5);
    write_u8(rdram(), 0x8013C031, 2);
    func_8008C27C(rdram(), ctx());
    std::vector<uint8_t> bytes(64);
    for (uint32_t i = 0; i < 64; ++i) bytes[i] = read_u8(rdram(), buffer + i);
    std::vector<uint8_t> expected(64, 0);
    const uint8_t request[8] = {0xFF, 0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(request, request + 8, expected.begin());
    std::copy(request, request + 8, expected.begin() + 8);
    // Two channels of eight bytes each put the end mark at offset 16.
    expected[16] = 0xFE;
    expected[63] = 1;  // the last word is 1
    EXPECT_EQ(bytes, expected);
}

TEST_F(SystemLibraryTest, TaskCopyTurnsOnlyNonzeroAddressesPhysical) {
    constexpr uint32_t task = 0x80200000, copy = 0x8013D290;
    // Each word carries its own offset, so a word copied to the wrong place is noticed.
    for (uint32_t i = 0; i < 64; i += 4) plant_word(task + i, 0x80100000 + i);
    plant_word(task + 0x2C, 0);
    fakes_.fake(0x8008C7B0, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0) & 0x1FFFFFFF); });
    fakes_.fake(0x80095A70, [](uint8_t* r, zirera_context* c) { func_80095A70(r, c); });
    set_arg(ctx(), 0, task);
    func_8008D160(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), copy);
    for (uint32_t i = 0; i < 64; i += 4) {
        const bool address = i == 0x10 || i == 0x18 || i == 0x20 || i == 0x28 || i == 0x30 || i == 0x38;
        const uint32_t expected = i == 0x2C ? 0u : address ? 0x00100000 + i : 0x80100000 + i;
        EXPECT_EQ(read_u32(rdram(), copy + i), expected) << std::hex << i;
    }
    // One conversion for each of the six address offsets listed above; sizes and flags must not
    // pass through it.
    EXPECT_EQ(fakes_.calls_to(0x8008C7B0).size(), 6u);
}

} // namespace
} // namespace brelk::test::system_library_test
