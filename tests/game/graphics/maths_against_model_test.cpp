// The maths library and the segment volume contact test against a single-precision model written
// from the formulas (oracle/maths_model.py): scripted and seeded random frames run through the
// routines, and the model recomputes every word they wrote and every result, bit for bit. The
// model also holds the rotation builders against scipy and the quadratic against numpy.roots.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "model_oracle.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

namespace brelk::test::maths_against_model_test {
namespace {

using namespace brelk::game;
namespace gfx = brelk::game::graphics;

// Runs maths routines on a small block of guest memory and writes each call down as a line of
// text, which an outside model then recomputes. The fixture plants the constants and records them
// in the same text, so they come before the cases that need them. Each case holds the arguments,
// the block before and after the call, and the two result registers. Frames reuse the block, so a
// routine often works on what the previous ones left. The text goes to the model once, at the very
// end, and its verdict decides the test.
constexpr uint32_t scratch = 0x80200000;
// The cases share these 64 words by index: vectors from 0, matrices at 12, 24 and 36, angles at
// 48, and later volumes at 24 and 38. A write past word 63 does not reach the model.
constexpr uint32_t scratch_words = 64;
// The model's copy of contact_vector around a contact test.
constexpr uint32_t contact_vector_word = 60;
constexpr double pi = 3.14159265358979323846;

uint32_t word_address(uint32_t index) { return scratch + 4 * index; }
uint32_t float_bits(float x) { return std::bit_cast<uint32_t>(x); }

class MathsAgainstModel : public GameTest {
protected:
    MathsAgainstModel() {
        load_game_code();
        // The kernel's sine, cosine and square root, and the arc tangent, as the C library gives
        // them: the model computes the same.
        fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* c) {
            set_float_result(c, static_cast<float>(std::sin(static_cast<double>(f12(c)))));
        });
        fakes_.fake(kernel::cosine, [](uint8_t*, zirera_context* c) {
            set_float_result(c, static_cast<float>(std::cos(static_cast<double>(f12(c)))));
        });
        fakes_.fake(kernel::square_root, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sqrt(f12(c))); });
        fakes_.fake(gfx::arc_tangent2, [](uint8_t*, zirera_context* c) {
            set_float_result(c, static_cast<float>(std::atan2(static_cast<double>(f12(c)), static_cast<double>(c->f14.fl))));
        });
        // Returns whatever next_random_ holds at the time of the call, so a case has to set it
        // first and pass the same number to the model as an argument.
        fakes_.fake(kernel::random_number, [this](uint8_t*, zirera_context* c) { set_result(c, next_random_); });
        const double coefficients[8] = {0.0077, 0.0466, 0.1213, 0.2015, 0.2815, 0.3592, 0.4336, 0.4985};
        for (uint32_t k = 0; k < 8; ++k) constant(0x800B65E0 + 8 * k, coefficients[k]);
        constant(0x800B65C0, 1e-4);  // set-up length floor
        constant(0x800B6620, 32768.0);
        constant(0x800B6628, 1e-6);
        single(0x800B6630, -1.5707964f);
        single(0x800B6634, 1.5707964f);
        constant(0x800B6638, 0.0);
        constant(0x800B6640, 1.0);
        constant(0x800B6648, 2 * pi);
        for (uint32_t base : {0x800B6650u, 0x800B6670u, 0x800B6690u}) {
            constant(base, pi);
            constant(base + 8, 2 * pi);
            // The first table keeps its low bound before the step up, the other two the step up
            // before the low bound; with the slots swapped, a wrap would compare against the step.
            constant(base + 0x10, base == 0x800B6650u ? -pi : 2 * pi);
            constant(base + 0x18, base == 0x800B6650u ? 2 * pi : -pi);
        }
        constant(0x800B66B0, 1e-10);
        constant(0x800B66B8, 1e-12);
        constant(0x800B66C0, 1e-20);
        for (uint32_t base = 0x800B66C8; base <= 0x800B66F8; base += 0x10) {
            // The bounds differ in size, so a routine that compared the absolute angle with one of
            // them would show. The angles 2e-5, 2.1e-5, -1e-5 and -1.1e-5 used below lie around
            // them.
            constant(base, -1e-5);
            constant(base + 8, 2e-5);
        }
    }

    // Plants the value and records its bits in hexadecimal, so the model works with the same
    // number and no decimal rounding comes between. A constant planted without this line would be
    // unknown to the model.
    void constant(uint32_t address, double value) {
        plant_game_value(address, value);
        char line[64];
        std::snprintf(line, sizeof line, "double %08X %016llX\n", address,
                      static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
        cases_ += line;
    }
    void single(uint32_t address, float value) {
        plant_game_value(address, value);
        char line[48];
        std::snprintf(line, sizeof line, "single %08X %08X\n", address, float_bits(value));
        cases_ += line;
    }

    std::string scratch_words_text() const {
        std::string text;
        char word[12];
        for (uint32_t i = 0; i < scratch_words; ++i) {
            std::snprintf(word, sizeof word, " %08X", read_u32(rdram(), word_address(i)));
            text += word;
        }
        return text;
    }

    // Runs one case: the routine sees the scratch as it stands, the model gets it before and after.
    void run(const std::string& name, const std::vector<uint32_t>& args, const std::function<void()>& call) {
        // Builds "name args | words before | words after | f0 r2". Arguments that are addresses
        // for the routine are given here as word indexes, and floats as their bits, so the list
        // must be kept in step with the call by hand. The words before must be read before the
        // call runs.
        std::string line = name;
        char word[12];
        for (uint32_t a : args) {
            std::snprintf(word, sizeof word, " %08X", a);
            line += word;
        }
        line += " |" + scratch_words_text() + " |";
        // Both result registers get known contents, so a routine that sets just one of them, or
        // neither, leaves a value the model can expect instead of a leftover from the case before.
        ctx()->f0.fl = std::numeric_limits<float>::quiet_NaN();
        ctx()->r2 = 0xDEAD;
        call();
        char tail[40];
        std::snprintf(tail, sizeof tail, " | %08X %08X\n", float_bits(float_result(ctx())), result_u32(ctx()));
        cases_ += line + scratch_words_text() + tail;
    }

    // Takes from one seeded generator, so an added or moved draw changes the numbers after it.
    // Several draws in one braced list run from left to right; as plain function arguments their
    // order would be open.
    float draw(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
    void fill_scratch() {
        for (uint32_t i = 0; i < scratch_words; ++i) write_f32(rdram(), word_address(i), draw(-4.0f, 4.0f));
    }
    void put(uint32_t index, std::initializer_list<float> values) {
        for (float v : values) write_f32(rdram(), word_address(index++), v);
    }

    std::string model_verdict() { return model_output(MODEL_PYTHON, MODEL_SCRIPT, cases_, "maths_model_cases"); }

    std::mt19937 random_{0x6D5};
    uint32_t next_random_ = 0;
    std::string cases_;
};

// The float edge values every scalar routine sees, besides the random ones.
const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 3.0f, 4.0f, -5.0f, 1e-30f, -1e-30f, 1e30f, 3.1415927f, -3.1415927f,
                       6.2831855f, 7.0f, -7.0f, 0.5f, 1.0000001f, -1.0000001f, 1e-5f, -1e-5f, 2e-5f, 2.1e-5f};

TEST_F(MathsAgainstModel, RoutinesMatchTheFormulasBitForBit) {
    auto a = word_address;
    // Scalar routines over the edge table crossed with itself, then random pairs.
    std::vector<std::pair<float, float>> pairs;
    for (float x : edges)
        for (float y : edges) pairs.push_back({x, y});
    for (int i = 0; i < 300; ++i) pairs.push_back({draw(-20.0f, 20.0f), draw(-20.0f, 20.0f)});
    for (int i = 0; i < 200; ++i) {
        const float x = draw(0.0f, 1.0f), r = draw(0.0f, 1.0f);
        // For i % 8 = 3 and r = 0.5 the ratio y / x is 3.5 / 8 = 0.4375, inside the interval from
        // 3/8 to 4/8. Each of the eight intervals gets 25 pairs.
        pairs.push_back({x, x * (static_cast<float>(i % 8) + r) / 8.0f});  // every ratio interval
    }
    fill_scratch();
    for (auto [x, y] : pairs) {
        const std::vector<uint32_t> args{float_bits(x), float_bits(y)};
        run("approximate_length", args, [&] { gfx::call_float2(rdram(), ctx(), gfx::approximate_length, x, y); });
        for (uint32_t mask : {0x7FFFu, 0x12345u, 0u}) {
            // The masks flip the low fifteen bits, a mix of low and higher bits, or nothing, so
            // one y gives three different draws.
            next_random_ = float_bits(y) ^ mask;
            run("random_float", {args[0], next_random_}, [&] { gfx::call_float(rdram(), ctx(), gfx::random_float, x); });
        }
        // At 1e30 a step of about 6.28 is lost in rounding, so stepping would make no progress.
        // The length and random cases above still see such values.
        if (std::fabs(x) > 1e3f || std::fabs(y) > 1e3f) continue;  // the wraps step one turn at a time
        run("angle_sum", args, [&] { gfx::call_float2(rdram(), ctx(), gfx::angle_sum, x, y); });
        run("angle_difference", args, [&] { gfx::call_float2(rdram(), ctx(), gfx::angle_difference, x, y); });
        run("wrap_turn", {args[0]}, [&] { gfx::call_float(rdram(), ctx(), gfx::wrap_turn, x); });
        run("wrap_angle", {args[0]}, [&] { gfx::call_float(rdram(), ctx(), gfx::wrap_angle, x); });
    }

    // Vector and matrix routines on random scratch frames with edge values planted.
    const float angle_edges[] = {0.0f, 1e-5f, 2e-5f, 2.1e-5f, -1e-5f, -1.1e-5f, 1.5707964f, -1.5707964f, 3.1415927f};
    for (int frame = 0; frame < 240; ++frame) {
        fill_scratch();
        // One frame in six keeps its random vector. The others get a zero x and z, components
        // around the small floors, a NaN, an infinity or a zero vector.
        if (frame % 6 == 1) put(0, {0.0f, 7.0f, 0.0f});
        if (frame % 6 == 2) put(0, {1e-11f, 1e-13f, -1e-13f});
        if (frame % 6 == 3) put(0, {std::numeric_limits<float>::quiet_NaN(), 2.0f, 1.0f});
        if (frame % 6 == 4) put(0, {std::numeric_limits<float>::infinity(), 2.0f, 1.0f});
        if (frame % 6 == 5) put(0, {0.0f, 0.0f, 0.0f});
        // The first nine frames walk through angle_edges, one entry each. A longer table needs a
        // larger bound here and in the Euler angles below.
        const float angle = frame < 9 ? angle_edges[frame] : draw(-7.0f, 7.0f);
        // Every fifth frame lands exactly on 0, 0.5 or 1, and the rest also reach below 0 and
        // above 1, past both key interpolation bounds.
        const float t = frame % 5 == 0 ? static_cast<float>(frame % 3) * 0.5f : draw(-0.2f, 1.2f);
        const float s = draw(-3.0f, 3.0f);
        const auto snap = [&](const std::string& name, const std::vector<uint32_t>& args,
                              const std::function<void()>& call) { run(name, args, call); };
        snap("flatten_normalise", {0}, [&] { call_with(rdram(), ctx(), gfx::flatten_normalise, a(0)); });
        // The flattened vector is spent, so normalise starts from fresh numbers. It overwrites
        // them in turn, which is why the tiny and NaN vectors are planted again for
        // exact_normalise.
        fill_scratch();
        snap("normalise", {0}, [&] { call_with(rdram(), ctx(), gfx::normalise, a(0)); });
        if (frame % 6 == 2) put(0, {1e-11f, 1e-13f, -1e-13f});
        if (frame % 6 == 3) put(0, {std::numeric_limits<float>::quiet_NaN(), 2.0f, 1.0f});
        snap("exact_normalise", {0}, [&] { call_with(rdram(), ctx(), gfx::exact_normalise, a(0)); });
        snap("dot", {0, 3}, [&] { call_with(rdram(), ctx(), gfx::dot, a(0), a(3)); });
        snap("dot_row_2", {0, 12}, [&] { call_with(rdram(), ctx(), gfx::dot_row_2, a(0), a(12)); });
        snap("determinant", {0, 3, 6}, [&] { call_with(rdram(), ctx(), gfx::determinant, a(0), a(3), a(6)); });
        // The output lies apart from the input, on top of it, or one word further on, so words 1
        // to 3 are written while 0 to 2 are read. The order of reads and writes then shows in the
        // result.
        for (uint32_t o : {36u, 0u, 1u}) {
            snap("row_times_matrix", {0, o, 12}, [&] { call_with(rdram(), ctx(), gfx::row_times_matrix, a(0), a(o), a(12)); });
            snap("transform_point", {0, o, 12}, [&] { call_with(rdram(), ctx(), gfx::transform_point, a(0), a(o), a(12)); });
            snap("matrix_times_vector", {0, o, 12},
                 [&] { call_with(rdram(), ctx(), gfx::matrix_times_vector, a(0), a(o), a(12)); });
        }
        snap("multiply_transforms", {12, 24, 36},
             [&] { call_with(rdram(), ctx(), gfx::multiply_transforms, a(12), a(24), a(36)); });
        snap("scale_matrix", {12, 36, float_bits(s)},
             [&] { call_with(rdram(), ctx(), gfx::scale_matrix, a(12), a(36), float_bits(s)); });
        snap("copy_matrix", {12, 36}, [&] { call_with(rdram(), ctx(), gfx::copy_matrix, a(12), a(36)); });
        const std::pair<const char*, uint32_t> rotations[] = {{"rotate_about_z", gfx::rotate_about_z},
                                                              {"rotate_about_x", gfx::rotate_about_x},
                                                              {"rotate_about_y", gfx::rotate_about_y},
                                                              {"rotate_about_y_right", gfx::rotate_about_y_right}};
        for (auto [name, address] : rotations) {
            // The angle goes in f12 and takes the place of the first argument, so the matrix
            // address goes in argument 1. The four rotations build up on the same matrix.
            snap(name, {float_bits(angle), 12}, [&] {
                set_f12(ctx(), angle);
                set_arg(ctx(), 1, a(12));
                call_address(rdram(), ctx(), address);
            });
        }
        put(0, {draw(-1.5f, 1.5f), draw(-1.5f, 1.5f), draw(-3.1f, 3.1f)});
        // Replaces the random angles while the edge table lasts; frame 6 gives plus and minus a
        // quarter turn, where the matrix no longer fixes the three angles by itself.
        if (frame < 9) put(0, {angle, -angle, angle});
        snap("angles_to_matrix", {36, 0}, [&] { call_with(rdram(), ctx(), gfx::angles_to_matrix, a(36), a(0)); });
        snap("matrix_to_angles", {36, 48}, [&] { call_with(rdram(), ctx(), gfx::matrix_to_angles, a(36), a(48)); });
        snap("matrix_to_angles", {12, 48}, [&] { call_with(rdram(), ctx(), gfx::matrix_to_angles, a(12), a(48)); });
        snap("angles_to_matrix_second_order", {36, 0},
             [&] { call_with(rdram(), ctx(), gfx::angles_to_matrix_second_order, a(36), a(0)); });
        put(24, {1e-7f, 0.0f, 1e-7f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, -1e-7f});  // the gimbal case
        snap("matrix_to_angles", {24, 48}, [&] { call_with(rdram(), ctx(), gfx::matrix_to_angles, a(24), a(48)); });
        // Flag 1 goes with a quaternion scaled to length 1 here, flag 0 with whatever words 0 to 3
        // hold, of any length.
        const uint32_t flag = frame % 3 == 0 ? 1u : 0u;
        if (flag) {
            float q[4] = {draw(-1, 1), draw(-1, 1), draw(-1, 1), draw(-1, 1)};
            const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            put(0, {q[0] / n, q[1] / n, q[2] / n, q[3] / n});
        }
        // Frame 5 is no multiple of three, so the zero quaternion is passed with flag 0.
        if (frame == 5) put(0, {0.0f, 0.0f, 0.0f, 0.0f});
        snap("quaternion_to_matrix", {36, 0, flag},
             [&] { call_with(rdram(), ctx(), gfx::quaternion_to_matrix, a(36), a(0), flag); });
        snap("interpolate_keys", {float_bits(t), 0, 4, 36}, [&] {
            set_f12(ctx(), t);
            set_arg(ctx(), 1, a(0));
            set_arg(ctx(), 2, a(4));
            set_arg(ctx(), 3, a(36));
            call_address(rdram(), ctx(), gfx::interpolate_keys);
        });
        snap("direction_to_angles", {0, 36, 37},
             [&] { call_with(rdram(), ctx(), gfx::direction_to_angles, a(0), a(36), a(37)); });

        // Two volumes set up, moved and tested; the second is placed near the first half the time.
        const float radius_a = draw(0.1f, 1.0f), radius_b = draw(0.1f, 1.0f);
        // With word 0 to 2 at zero, a second vector of at most 1e-5 keeps the length under the
        // planted floor of 1e-4.
        if (frame % 7 == 0) put(3, {draw(-1, 1) * 1e-5f, 0.0f, 0.0f});
        if (frame % 7 == 0) put(0, {0.0f, 0.0f, 0.0f});
        snap("set_up_volume", {24, 0, 3, float_bits(radius_a)},
             [&] { call_with(rdram(), ctx(), gfx::set_up_volume, a(24), a(0), a(3), float_bits(radius_a)); });
        // Odd frames put the second volume within 1 of the origin on each axis; even ones keep the
        // draws of up to 4. The parallel case comes last and replaces either.
        if (frame % 2) put(6, {draw(-1, 1), draw(-1, 1), draw(-1, 1), draw(-1, 1), draw(-1, 1), draw(-1, 1)});
        if (frame % 11 == 0) put(6, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f});  // parallel to a (0, 0, 1) axis
        snap("set_up_volume", {38, 6, 9, float_bits(radius_b)},
             [&] { call_with(rdram(), ctx(), gfx::set_up_volume, a(38), a(6), a(9), float_bits(radius_b)); });
        if (frame % 3 == 0) {
            snap("move_volume", {24, 12}, [&] { call_with(rdram(), ctx(), gfx::move_volume, a(24), a(12)); });
        }
        // The routine reports through a global outside the recorded block. Words 60 to 62 are
        // copied there first and copied back inside the call, so the words before and after also
        // show whether the routine wrote it.
        for (uint32_t w = contact_vector_word; w < contact_vector_word + 3; ++w)
            write_u32(rdram(), gfx::contact_vector + 4 * (w - contact_vector_word), read_u32(rdram(), word_address(w)));
        snap("volume_contact", {24, 38}, [&] {
            call_with(rdram(), ctx(), gfx::volume_contact, a(24), a(38));
            for (uint32_t w = contact_vector_word; w < contact_vector_word + 3; ++w)
                write_u32(rdram(), word_address(w), read_u32(rdram(), gfx::contact_vector + 4 * (w - contact_vector_word)));
        });

        // The quadratic: random coefficients, exact small-integer ones and a zero leading term.
        float qa = draw(-3.0f, 3.0f), qb = draw(-3.0f, 3.0f), qk = draw(-3.0f, 3.0f);
        if (frame % 4 == 1) qa = 0.0f;
        if (frame % 8 == 2) qa = qb = 0.0f;
        // Comes after the zero cases and replaces them: frame 13 has a leading 2, not 0. Frame 8
        // gives 3, -1 and 0, with roots 0 and 1/3.
        if (frame % 5 == 3) {
            qa = static_cast<float>(frame % 3 + 1);
            qb = -static_cast<float>(frame % 7);
            qk = static_cast<float>(frame % 4);
        }
        snap("solve_quadratic", {float_bits(qa), float_bits(qb), float_bits(qk), 0, 1}, [&] {
            // The fifth argument goes on the stack at 0x10 above the stack pointer, so the frame
            // must be opened before the write and stay open during the call. The third coefficient
            // travels as bits in argument 2.
            GuestFrame frame_words(rdram(), ctx(), 0x20);
            write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, a(1));
            set_f12(ctx(), qa);
            set_f14(ctx(), qb);
            set_arg(ctx(), 2, float_bits(qk));
            set_arg(ctx(), 3, a(0));
            call_address(rdram(), ctx(), gfx::solve_quadratic);
        });
    }
    const std::string verdict = model_verdict();
    // The space before the 0 matters: without it "10 differ" would pass as well.
    EXPECT_NE(verdict.find(" 0 differ"), std::string::npos) << verdict;
}

} // namespace
} // namespace brelk::test::maths_against_model_test
