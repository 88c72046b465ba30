// The camera's frame against a single-precision model written from the formulas
// (oracle/camera_model.py): seeded random frames of the follow mode, the movement limit with its
// crossing nudge and the vertical guard run through the camera update, and the model recomputes
// eye, target, the previous pair and the eye motion bit for bit.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "model_oracle.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Puts the camera's frame update and its five view routines through thousands of random states and
// lets a separate model judge the results. Each pass writes a state into the emulated memory,
// records it as raw hexadecimal words, runs one routine and appends the words it left behind, so
// one text line holds a whole case. The inputs must be recorded before the call, because the
// routines overwrite the same eye and target words. The model runs once per test, over all the
// gathered lines.
zirera_func_t func_800188E8, func_80014B90, func_800151B8, func_800157BC, func_80015C6C, func_80016094;
}

namespace brelk::test::camera_against_model_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

// Base of the camera block. The tests use +0x24 for the eye, +0x70 for the target, +0xC0 and +0xB0
// for the previous eye and target, each three floats.
constexpr uint32_t cam = 0x800C6EF8;
constexpr uint32_t eye_point = 0x80200000, target_point = 0x80200010;
constexpr int frames = 3000;

class CameraAgainstModelTest : public GameTest {
protected:
    CameraAgainstModelTest() {
        load_game_code();
        fakes_.fake(kernel::look_at);
        fakes_.fake(0x8006C044);
        // The kernel's sine and cosine in double, rounded: the model takes the same.
        fakes_.fake(kernel::sine, [](uint8_t*, zirera_context* c) {
            set_float_result(c, static_cast<float>(std::sin(static_cast<double>(f12(c)))));
        });
        fakes_.fake(kernel::cosine, [](uint8_t*, zirera_context* c) {
            set_float_result(c, static_cast<float>(std::cos(static_cast<double>(f12(c)))));
        });
        fakes_.fake(kernel::square_root, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sqrt(f12(c))); });
        for (uint32_t k = 0; k < 8; ++k) plant_game_value(0x800B65E0 + 8 * k, 0.05 * (k + 1));
        plant_game_value(0x800AAC98, 2.0f);
        plant_game_value(0x800AACA0, 0.01);
    }
    float draw(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // A coordinate: random, or one of a few values that make points meet.
    float coordinate() {
        // One call in four takes a shared value, so two coordinates are equal far more often than
        // random floats would be: about 1/4 x 1/4 x 1/4 = 1/64 for a given pair.
        static const float shared[] = {0.0f, 1.5f, -20.0f, 40.0f};
        return pick(4) == 0 ? shared[pick(4)] : draw(-60.0f, 60.0f);
    }
    // Copies the stored bits and not a printed decimal, so that minus zero and the last bit of the
    // fraction reach the model unchanged.
    void vec(std::ostringstream& line, uint32_t a) {
        for (uint32_t i = 0; i < 3; ++i) word(line, read_u32(rdram(), a + 4 * i));
    }
    static void word(std::ostringstream& line, uint32_t w) {
        char text[12];
        std::snprintf(text, sizeof text, "%08X ", w);
        line << text;
    }
    void put(uint32_t a, float x, float y, float z) {
        write_f32(rdram(), a, x);
        write_f32(rdram(), a + 4, y);
        write_f32(rdram(), a + 8, z);
    }

    std::string model_verdict(const std::string& cases) { return model_output(MODEL_PYTHON, MODEL_SCRIPT, cases, "camera_model_cases"); }

    // The fixed seed repeats the sequence on each run, so a reported difference can be reproduced.
    // Where several draws are arguments of one call, C++ leaves their order open and another
    // compiler may build other cases; each line still records the values actually used.
    std::mt19937 random_{0xCA3E};
};

TEST_F(CameraAgainstModelTest, FramesMatchTheModelBitForBit) {
    static const float frame_times[] = {0.0f, 1.0f / 60.0f, 1.0f / 30.0f, 0.05f};
    std::string cases;
    for (int n = 0; n < frames; ++n) {
        float dt = pick(5) == 0 ? draw(0.0f, 0.2f) : frame_times[pick(4)];
        int32_t view = pick(8);
        int32_t smoothing = std::vector<int32_t>{-1, 0, 1, 1, 1}[static_cast<size_t>(pick(5))];
        int32_t follow = pick(2);
        set(rdram(), kernel::frame_time, dt);
        write_u16(rdram(), 0x800A39B8, static_cast<uint16_t>(view));
        write_u16(rdram(), cam + 0x9C, static_cast<uint16_t>(smoothing));
        write_u32(rdram(), cam + 0xA0, follow != 0 ? follow_mode : 0u);
        // Points near each other now and then, so that limits, dead zones and the guard all come up.
        float ex = coordinate(), ez = coordinate();
        put(cam + 0x24, ex, draw(0.0f, 60.0f), ez);
        // The target takes the eye's x and z independently, one time in six each. When both hit,
        // the two points share one vertical line, which is the case for the vertical guard.
        put(cam + 0x70, pick(6) == 0 ? ex : coordinate(), draw(-2.0f, 5.0f), pick(6) == 0 ? ez : coordinate());
        // Reads the height back from the eye, so the eye must be written first; the move is then
        // level. A previous z of -ez, say -40 for 40, puts the two eyes on either side of the
        // centre line, as the crossing nudge needs.
        put(cam + 0xC0, ex + draw(-3.0f, 3.0f), read_f32(rdram(), cam + 0x28), pick(3) == 0 ? -ez : ez + draw(-3.0f, 3.0f));
        put(cam + 0xB0, coordinate(), 0.0f, coordinate());
        int32_t eye_set = pick(5) != 0, target_set = pick(5) != 0;
        put(eye_point, coordinate(), draw(2.0f, 30.0f), coordinate());
        put(target_point, coordinate(), draw(-1.0f, 3.0f), coordinate());
        write_u32(rdram(), cam + 0xD4, eye_set != 0 ? eye_point : 0u);
        write_u32(rdram(), cam + 0xD8, target_set != 0 ? target_point : 0u);
        // The two corners cannot swap: x and z of the lower one end at -5 and those of the upper
        // start at 5, while the heights meet at 2 at most.
        put(cam + 0xE8, draw(-50.0f, -5.0f), draw(-1.0f, 2.0f), draw(-50.0f, -5.0f));
        put(cam + 0xF8, draw(5.0f, 50.0f), draw(2.0f, 6.0f), draw(5.0f, 50.0f));
        write_f32(rdram(), cam + 0xE0, draw(0.0f, 20.0f));
        write_f32(rdram(), cam + 0xE4, draw(10.0f, 40.0f));
        write_f32(rdram(), cam + 0x104, pick(2) == 0 ? 0.0f : draw(0.0f, 3.0f));
        write_f32(rdram(), cam + 0x108, draw(0.5f, 4.0f));

        std::ostringstream line;
        word(line, float_to_bits(dt));
        for (int32_t v : {view, smoothing, follow, eye_set, target_set}) word(line, static_cast<uint32_t>(v));
        for (uint32_t a : {cam + 0x24, cam + 0x70, cam + 0xC0, cam + 0xB0, eye_point, target_point, cam + 0xE8, cam + 0xF8}) {
            vec(line, a);
        }
        for (uint32_t a : {cam + 0xE0, cam + 0xE4, cam + 0x104, cam + 0x108}) word(line, read_u32(rdram(), a));
        line << "-> ";
        func_800188E8(rdram(), ctx());
        for (uint32_t a : {cam + 0x24, cam + 0x70, cam + 0xC0, cam + 0xB0, cam + 0x84}) vec(line, a);
        word(line, read_u32(rdram(), cam + 0x90));
        // Read as signed and widened, so that -1 would appear as FFFFFFFF, the same form in which
        // the input side writes it.
        word(line, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram(), cam + 0x9C))));
        cases += line.str() + "\n";
    }
    const std::string verdict = model_verdict(cases);
    // The leading space matters: without it a verdict of 10 differ would pass as well.
    EXPECT_NE(verdict.find(" 0 differ"), std::string::npos) << verdict;
}

TEST_F(CameraAgainstModelTest, ViewFramesMatchTheModelBitForBit) {
    // One view routine with the addresses of its nine-float parameter block and of its angles; an
    // address of 0 means that nothing is written for that angle.
    struct Kind {
        zirera_func_t* routine;
        uint32_t params, pitch, yaw;
    };
    // End view 2, end view 3 (its yaw is 0), the fixed view, side views A and B.
    const Kind kinds[] = {{func_80014B90, 0x800C7098, 0x800AAC00, 0x800AAC04}, {func_800151B8, 0x800C7074, 0x800AAC08, 0},
                          {func_800157BC, 0x800C7050, 0x800AAC0C, 0x800AAC10}, {func_80015C6C, 0x800C702C, 0, 0},
                          {func_80016094, 0x800C7008, 0, 0}};
    static const float frame_times[] = {0.0f, 1.0f / 60.0f, 1.0f / 30.0f};
    std::string cases;
    for (int n = 0; n < frames; ++n) {
        int32_t kind = pick(5);
        const Kind& k = kinds[kind];
        float dt = pick(4) == 0 ? draw(0.0f, 0.2f) : frame_times[pick(3)];
        int32_t view = pick(8), state = std::vector<int32_t>{0, 0, 1, -1}[static_cast<size_t>(pick(4))];
        float pitch = draw(-1.2f, 1.2f), yaw = kind == 1 ? 0.0f : draw(-3.2f, 3.2f);
        set(rdram(), kernel::frame_time, dt);
        write_u16(rdram(), 0x800A39B8, static_cast<uint16_t>(view));
        write_u32(rdram(), 0x800A3A04, static_cast<uint32_t>(state));
        if (k.pitch != 0) write_f32(rdram(), k.pitch, pitch);
        if (k.yaw != 0) write_f32(rdram(), k.yaw, yaw);
        float p[9];
        if (kind < 2) {
            float lo = draw(-60.0f, -20.0f), hi = draw(20.0f, 60.0f);
            // Both start bands are the first stop band plus 0 to 8, so with a stop of 5 they lie
            // between 5 and 13 and never below it. The other stop band is drawn on its own.
            float stop = draw(3.0f, 10.0f);
            const float values[9] = {draw(60.0f, 100.0f), draw(4.0f, 12.0f), lo, hi, stop + draw(0.0f, 8.0f),
                                     stop + draw(0.0f, 8.0f), stop, draw(3.0f, 10.0f), kind == 0 ? draw(-80.0f, -40.0f) : draw(40.0f, 80.0f)};
            std::copy(values, values + 9, p);
        } else if (kind == 2) {
            const float values[9] = {draw(60.0f, 100.0f), draw(-15.0f, -5.0f), draw(5.0f, 15.0f), draw(-60.0f, -20.0f),
                                     draw(20.0f, 60.0f), draw(6.0f, 12.0f), draw(6.0f, 12.0f), draw(3.0f, 6.0f), draw(3.0f, 6.0f)};
            std::copy(values, values + 9, p);
        } else {
            const float values[9] = {draw(-60.0f, -20.0f), draw(20.0f, 60.0f), draw(-70.0f, -30.0f), draw(30.0f, 70.0f),
                                     draw(6.0f, 12.0f), draw(3.0f, 7.0f), draw(5.0f, 15.0f), draw(60.0f, 90.0f), draw(20.0f, 50.0f)};
            std::copy(values, values + 9, p);
        }
        for (uint32_t i = 0; i < 9; ++i) write_f32(rdram(), k.params + 4 * i, p[i]);
        write_u32(rdram(), 0x800D20EC, 0);  // a loose puck: the focus is its position
        float tx = coordinate(), tz = coordinate();
        put(0x800D21A4, pick(4) == 0 ? tx + draw(-6.0f, 6.0f) : coordinate(), draw(0.0f, 2.0f),
            pick(4) == 0 ? tz + draw(-9.0f, 9.0f) : coordinate());
        put(cam + 0x24, coordinate(), draw(0.0f, 60.0f), coordinate());
        put(cam + 0x70, tx, draw(-1.0f, 3.0f), tz);

        std::ostringstream line;
        // The leading word tells these cases from the plain frames, whose lines begin with a
        // hexadecimal number.
        line << "view ";
        for (int32_t v : {kind, view, state}) word(line, static_cast<uint32_t>(v));
        // An angle the view lacks is recorded as 0, since the number drawn for it was never
        // stored.
        for (float v : {dt, k.pitch != 0 ? pitch : 0.0f, k.yaw != 0 ? yaw : 0.0f}) word(line, float_to_bits(v));
        for (float v : p) word(line, float_to_bits(v));
        for (uint32_t a : {0x800D21A4u, cam + 0x24, cam + 0x70}) vec(line, a);
        line << "-> ";
        // Argument 0 asks for a frame. With 1 the routine would fill its own parameter block and
        // replace the values written above.
        set_arg(ctx(), 0, 0);
        k.routine(rdram(), ctx());
        for (uint32_t a : {cam + 0x24, cam + 0x70}) vec(line, a);
        word(line, read_u32(rdram(), 0x800A3A04));
        cases += line.str() + "\n";
    }
    const std::string verdict = model_verdict(cases);
    EXPECT_NE(verdict.find(" 0 differ"), std::string::npos) << verdict;
}

} // namespace
} // namespace brelk::test::camera_against_model_test
