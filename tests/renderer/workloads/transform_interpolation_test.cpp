// Blending of matched transforms: the component switches, and the decomposed blend against a
// reference decomposed with numpy and rotated with scipy's Slerp.
#include "workloads/transform_interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace transform_interpolation_test {
namespace {

using Tessera::Matrix4x4;
using Tessera::Quaternion;
using Tessera::TransformInterpolation;
using Tessera::Vector4;

// Vectors are rows here, so the translation sits in row 3; t.w is ignored.
Matrix4x4 translated(Vector4 t) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// Four independent normal values scaled to length one give a direction uniform on the 4D sphere,
// and so a rotation that favours no axis.
Quaternion randomRotation(std::mt19937& random) {
    std::normal_distribution<float> normal;
    Quaternion q{normal(random), normal(random), normal(random), normal(random)};
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quaternion{q.x / length, q.y / length, q.z / length, q.w / length};
}

// A transform from random components; `mirror` makes one scale negative.
Matrix4x4 randomTransform(std::mt19937& random, bool skewed, bool mirror) {
    // Scales stay at 0.5 or more in size, which keeps the matrix well away from singular so that
    // it can be decomposed.
    std::uniform_real_distribution<float> scale(0.5f, 2.0f), skew(-0.3f, 0.3f), position(-50.0f, 50.0f);
    Vector4 s{scale(random), scale(random), scale(random), 0.0f};
    // One negative scale flips the sign of the determinant, which a rotation alone cannot do. The
    // extra random draw happens only for mirrored transforms.
    if (mirror) s[int(random() % 3)] *= -1.0f;
    const Vector4 k = skewed ? Vector4{skew(random), skew(random), skew(random), 0.0f} : Vector4();
    // C++ leaves open which of the two arguments draws its random numbers first, so tests should
    // rely on the ranges and not on particular values for a seed.
    return Tessera::composeMatrix(Vector4{position(random), position(random), position(random), 0.0f}, randomRotation(random),
                                  s, k, Vector4{0.0f, 0.0f, 0.0f, 1.0f});
}

// A record that has seen prev, then cur, with every component switched on.
TransformInterpolation blendOf(const Matrix4x4& prev, const Matrix4x4& cur) {
    TransformInterpolation t;
    t.updateDecomposition(prev, 1);
    t.updatePosition(prev, cur, 1);
    t.updateRotation(prev, cur, 1, 1, 1);
    t.updatePerspective(1);
    t.updateDecomposition(cur, 1);
    return t;
}

// Compares all 16 elements, translation included, so one limit has to cover entries near 1 and
// entries near 50.
float maxDifference(const Matrix4x4& a, const Matrix4x4& b) {
    float d = 0.0f;
    for (int k = 0; k < 16; k++) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

TEST(TransformInterpolation, PositionJumpTest) {
    struct Case {
        const char* label;
        Vector4 previousDelta;
        Vector4 movement;
        bool interpolated;
    };
    // All of these run in mode 2. Length alone does not decide: 150 after 100 in line is accepted,
    // while 20 after 0.1 is taken for a jump. Direction counts too, as 0.1 at a right angle to a
    // delta of 1 is refused.
    const Case cases[] = {
        {"on in the same direction", {1, 0, 0, 0}, {0.5f, 0, 0, 0}, true},
        {"back against the previous delta", {1, 0, 0, 0}, {-0.5f, 0, 0, 0}, false},
        {"first small movement after standing", {0, 0, 0, 0}, {0.01f, 0, 0, 0}, false},
        {"standing still", {0, 0, 0, 0}, {0, 0, 0, 0}, true},
        {"a right angle", {1, 0, 0, 0}, {0, 0.1f, 0, 0}, false},
        {"long but in line with a long delta", {100, 0, 0, 0}, {150, 0, 0, 0}, true},
        {"long after a short delta", {0.1f, 0, 0, 0}, {20, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        TransformInterpolation t;
        t.translationDelta = c.previousDelta;
        // Starting away from the origin shows that the delta is cur minus prev and not the
        // position itself: going from x = 3 to 3.5 must store 0.5.
        const Matrix4x4 prev = translated({3, 4, 5, 0});
        const Matrix4x4 cur = translated({3 + c.movement.x, 4 + c.movement.y, 5 + c.movement.z, 0});
        t.updatePosition(prev, cur, 2);
        EXPECT_EQ(t.interpolatePosition, c.interpolated) << c.label;
        // The delta is stored even when blending is refused, so the next movement is judged
        // against this one. The tolerance covers the rounding of 3 + 0.01 - 3.
        EXPECT_NEAR(t.translationDelta.x, c.movement.x, 1e-6f) << c.label;
    }
    // Only mode 1 switches blending on without a test. All three modes reset the stored delta to
    // zero, so a later mode 2 call starts without a direction.
    for (uint8_t mode : {0, 1, 3}) {
        TransformInterpolation t;
        t.translationDelta = {1, 2, 3, 0};
        t.updatePosition(translated({}), translated({1, 0, 0, 0}), mode);
        EXPECT_EQ(t.interpolatePosition, mode == 1);
        EXPECT_EQ(t.translationDelta, Vector4());
    }
}

TEST(TransformInterpolation, RotationModeTwoLetsScaleAndSkewModeTwoBlend) {
    struct Case {
        uint8_t rot, sca, skew;
        bool rotation, scale, skewing;
    };
    // Scale or skew in mode 2 follows only a rotation in mode 2: {1,2,2} blends the rotation
    // alone, {2,2,2} all three. Mode 1 needs no such support, as {0,1,0} still blends the scale,
    // and mode 0 stays off even beside rotation mode 2.
    const Case cases[] = {
        {1, 2, 2, true, false, false}, {2, 2, 2, true, true, true}, {2, 0, 1, true, false, true},
        {0, 1, 0, false, true, false}, {3, 2, 2, false, false, false},
    };
    const Matrix4x4 m = Matrix4x4::identity();
    for (const Case& c : cases) {
        TransformInterpolation t;
        t.updateRotation(m, m, c.rot, c.sca, c.skew);
        EXPECT_EQ(t.interpolateRotation, c.rotation) << int(c.rot) << int(c.sca) << int(c.skew);
        EXPECT_EQ(t.interpolateScale, c.scale) << int(c.rot) << int(c.sca) << int(c.skew);
        EXPECT_EQ(t.interpolateSkew, c.skewing) << int(c.rot) << int(c.sca) << int(c.skew);
    }
}

TEST(TransformInterpolation, EndWeightsGiveTheTwoMatrices) {
    std::mt19937 random(3);
    for (int i = 0; i < 50; i++) {
        const Matrix4x4 prev = randomTransform(random, true, false), cur = randomTransform(random, true, false);
        const TransformInterpolation t = blendOf(prev, cur);
        // At the end weights the blend still goes through decomposing and recomposing, so the
        // result is compared within a tolerance and not for equality.
        EXPECT_LT(maxDifference(t.interpolate(1.0f, prev, cur, true), cur), 2e-4f) << i;
        EXPECT_LT(maxDifference(t.interpolate(0.0f, prev, cur, true), prev), 2e-4f) << i;
    }
}

TEST(TransformInterpolation, UndecomposableOrFirstMatchesBlendElementByElement) {
    Matrix4x4 prev = translated({0, 0, 0, 0}), cur = translated({10, 20, 30, 0});
    // A stretched x axis gives the upper rows something to blend: halfway between 1 and 3 is 2, as
    // halfway between 0 and 10 is 5.
    cur.m[0][0] = 3.0f;
    // First match: only the current slot holds a decomposition.
    TransformInterpolation first;
    first.updatePosition(prev, cur, 1);
    // Scale mode 0 does not hold back the fallback: element (0, 0) is still expected to reach 2,
    // because whole elements are blended there and no separate scale exists.
    first.updateRotation(prev, cur, 1, 0, 0);
    first.updateDecomposition(cur, 1);
    const Matrix4x4 half = first.interpolate(0.5f, prev, cur, true);
    EXPECT_EQ(half.m[3][0], 5.0f);
    EXPECT_EQ(half.m[0][0], 2.0f);

    // Element (3, 3) = 0 is never decomposed.
    Matrix4x4 flat = cur;
    flat.m[3][3] = 0.0f;
    // Only cur is undecomposable here, and that is enough to send the pair down the element path
    // although prev decomposes. Element (3, 3) then runs from 1 to 0 and reads 0.5 at half weight.
    TransformInterpolation t = blendOf(prev, flat);
    EXPECT_FALSE(t.decompositions[t.currentDecomposition].valid);
    const Matrix4x4 blended = t.interpolate(0.5f, prev, flat, true);
    EXPECT_EQ(blended.m[3][0], 5.0f);
    EXPECT_EQ(blended.m[3][3], 0.5f); // the perspective column is blended too
}

TEST(TransformInterpolation, EveryHalfTurnDescribesTheSameMatrix) {
    std::mt19937 random(5);
    for (int i = 0; i < 20; i++) {
        const Matrix4x4 m = randomTransform(random, false, i % 2 == 1);
        // Odd rounds are mirrored, so both signs of the determinant are covered.
        const Tessera::DecomposedTransform d(m);
        ASSERT_TRUE(d.valid);
        for (int target = 0; target < 4; target++) {
            Quaternion axis;
            axis[target] = 1.0f;
            // A target near each candidate picks it; all recompose to m.
            Quaternion q = d.rotation, to;
            // These are q multiplied on the right by nothing and by a half turn about x, y and z.
            // For q = (0, 0, 0, 1) they are (0, 0, 0, 1), (1, 0, 0, 0), (0, 1, 0, 0) and (0, 0, 1,
            // 0). As 4D vectors they are at right angles to each other, so a target equal to one
            // of them leaves no doubt about the nearest.
            const Quaternion turns[4] = {q, {q.w, q.z, -q.y, -q.x}, {-q.z, q.w, q.x, -q.y}, {q.y, -q.x, q.w, -q.z}};
            to = turns[target];
            const Tessera::DecomposedTransform c = Tessera::nearestHalfTurn(d, to);
            // Exact equality is possible because a half turn only reorders components and changes
            // signs, which brings no rounding.
            EXPECT_EQ(c.rotation, to) << i << " " << target;
            // A half turn negates two axes, and negating the two matching scales cancels it. The
            // matrix therefore comes back only if the scale is changed together with the rotation.
            const Matrix4x4 back = Tessera::composeMatrix(c.translation, c.rotation, c.scale, c.skew, c.perspective);
            EXPECT_LT(maxDifference(back, m), 1e-4f) << i << " " << target;
        }
    }
}

TEST(TransformInterpolation, AMirroredPairTakesTheNearestHalfTurn) {
    std::mt19937 random(9);
    for (int i = 0; i < 40; i++) {
        // Cur turns a little from a mirror image of prev.
        const Matrix4x4 prev = randomTransform(random, false, true);
        Matrix4x4 cur = prev;
        // Negating row 0 undoes the sign of the mirrored determinant, so prev and cur differ in
        // handedness and some scale has to pass through zero on the way.
        for (int lane = 0; lane < 3; lane++) cur.m[0][lane] = -cur.m[0][lane];
        // The quaternion holds half the angle, so this is a turn of 0.1 radians about y.
        const Matrix4x4 turn = Tessera::composeMatrix({}, Quaternion{0.0f, std::sin(0.05f), 0.0f, std::cos(0.05f)},
                                                      {1, 1, 1, 0}, {}, {0, 0, 0, 1});
        cur = Tessera::multiply(cur, turn);
        const TransformInterpolation t = blendOf(prev, cur);
        // No step between neighbouring weights swings the rows far.
        Matrix4x4 last = t.interpolate(0.0f, prev, cur, true);
        // Entries of the three rows are at most about 2 in size, so the mirrored row changes by up
        // to about 4 in total, or 0.4 in each of ten steps. The limit of 1 leaves room above that.
        // The translation row is left out, as the turn moves it by a distance that depends on the
        // position.
        for (int step = 1; step <= 10; step++) {
            const Matrix4x4 next = t.interpolate(step / 10.0f, prev, cur, true);
            float rowStep = 0.0f;
            for (int r = 0; r < 3; r++)
                for (int lane = 0; lane < 3; lane++) rowStep = std::max(rowStep, std::fabs(next.m[r][lane] - last.m[r][lane]));
            EXPECT_LT(rowStep, 1.0f) << i << " step " << step;
            last = next;
        }
        // The tenth step has weight 1, so the last blend must have arrived at cur.
        EXPECT_LT(maxDifference(last, cur), 2e-4f) << i;
    }
}

#ifdef SCIPY_PYTHON
TEST(TransformInterpolation, DecomposedBlendMatchesScipy) {
    struct Case {
        Matrix4x4 prev, cur;
        float weight;
    };
    std::mt19937 random(17);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    std::vector<Case> cases;
    for (int i = 0; i < 300; i++) {
        // The periods 3 and 4 share no factor, so every mix of skewed and mirrored comes up within
        // 12 rounds.
        const bool skewed = i % 3 != 0, mirrored = i % 4 == 3;
        Matrix4x4 prev = randomTransform(random, skewed, false);
        Matrix4x4 cur = randomTransform(random, skewed, false);
        if (mirrored) {
            // Both mirrored the same way, so neither needs a half turn.
            for (Matrix4x4* m : {&prev, &cur})
                for (int lane = 0; lane < 3; lane++) m->m[2][lane] = -m->m[2][lane];
        }
        cases.push_back({prev, cur, weight(random)});
    }
    const std::string input = testing::TempDir() + "transform_blend_input.bin";
    const std::string output = testing::TempDir() + "transform_blend_output.bin";
    {
        // Each case is 64 + 64 + 4 = 132 bytes with no header or padding, a layout the script has
        // to share. The enclosing block closes the stream, so everything is on disk before the
        // script starts.
        std::ofstream out(input, std::ios::binary);
        for (const Case& c : cases) {
            out.write(reinterpret_cast<const char*>(c.prev.m), 64);
            out.write(reinterpret_cast<const char*>(c.cur.m), 64);
            out.write(reinterpret_cast<const char*>(&c.weight), 4);
        }
    }
    const std::string command = std::string(SCIPY_PYTHON) + " " + TRANSFORM_BLEND_SCRIPT + " " + input + " " + output;
    // Stops here when the script fails, so that an output file left by an earlier run is not
    // compared.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(output, std::ios::binary);
    for (size_t i = 0; i < cases.size(); i++) {
        Matrix4x4 expected;
        in.read(reinterpret_cast<char*>(expected.m), 64);
        // One 64-byte matrix is expected per case, in the order written. The check inside the loop
        // catches an output that ends early.
        ASSERT_TRUE(in.good());
        const Case& c = cases[i];
        const Matrix4x4 blended = blendOf(c.prev, c.cur).interpolate(c.weight, c.prev, c.cur, true);
        // The polynomial sine and arc cosine bound the rotation's error.
        EXPECT_LT(maxDifference(blended, expected), 5e-3f) << i << " weight " << c.weight;
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
}
#endif

} // namespace
} // namespace transform_interpolation_test
