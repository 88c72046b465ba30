// Fixed-point rectangles, guest matrix conversion, and the float matrix maths: projection
// analysis, the view/projection split, decomposition and composition, interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "common/fixed_point_rect.hpp"
#include "emulation/matrix_math.hpp"
#include "emulation/n64_matrix.hpp"
#include "emulation_harness.hpp"
#include "rsp_reference.hpp"

namespace {

using Tessera::FixedPointRect;
using Tessera::Matrix4x4;
using Tessera::Vector4;

// A default rectangle is null and acts as the neutral element of merge: merging into it yields the
// other rectangle unchanged. In an intersection it absorbs instead, and either side being null
// gives the default rectangle back.
TEST(FixedPointRect, EdgeCases) {
    const FixedPointRect null;
    EXPECT_TRUE(null.isNull());
    FixedPointRect merged;
    merged.merge(FixedPointRect(0, 0, 1280, 960));
    EXPECT_EQ(merged, FixedPointRect(0, 0, 1280, 960));
    EXPECT_EQ(null.intersection(FixedPointRect(0, 0, 10, 10)), FixedPointRect());
    EXPECT_EQ(FixedPointRect(0, 0, 10, 10).intersection(null), FixedPointRect());
    // Disjoint rectangles are not normalised: the result is the larger upper-left corner with the
    // smaller lower-right one, (20, 20, 10, 10). Its corners are inverted, which is what makes it
    // count as null.
    EXPECT_EQ(FixedPointRect(0, 0, 10, 10).intersection(FixedPointRect(20, 20, 30, 30)), FixedPointRect(20, 20, 10, 10));

    struct Case {
        FixedPointRect rect;
        bool empty, isNull;
    };
    // Empty and null differ. A zero width, 4 to 4, is empty but not null; inverted corners, 8 to
    // 4, are both. A caller that has to skip rectangles without area therefore needs isEmpty,
    // since isNull lets the first case through.
    for (const Case& c : {Case{{4, 4, 4, 8}, true, false}, Case{{8, 4, 4, 8}, true, true}, Case{{0, 0, 4, 4}, false, false}}) {
        EXPECT_EQ(c.rect.isEmpty(), c.empty);
        EXPECT_EQ(c.rect.isNull(), c.isNull);
    }
    // Coordinates are in quarter pixels and the flag picks rounding up. 5 is 1.25 pixels, so left
    // gives 1 rounded down and 2 rounded up. For -1, rounding down must give -1; a division that
    // truncates towards zero would give 0.
    EXPECT_EQ(FixedPointRect(5, 0, 0, 0).left(false), 1);
    EXPECT_EQ(FixedPointRect(5, 0, 0, 0).left(true), 2);
    EXPECT_EQ(FixedPointRect(-1, 0, 0, 0).left(false), -1);
    // The two flags round the two edges separately. Width: 3 rounds down to 0 and 13 rounds up to
    // 4, so 4 pixels. Height: 5 rounds up to 2 and 21 rounds down to 5, so 3 pixels.
    EXPECT_EQ(FixedPointRect(3, 5, 13, 21).width(false, true), 4 - 0);
    EXPECT_EQ(FixedPointRect(3, 5, 13, 21).height(true, false), 5 - 2);
    const FixedPointRect box(0, 0, 8, 8);
    // The lower-right edge counts as inside for a point, so (8, 8) lies in a box that ends there.
    // The default rectangle contains no point, not even the origin.
    EXPECT_TRUE(box.contains(8, 8));
    EXPECT_FALSE(FixedPointRect(8, 8, 8, 8).isNull());
    EXPECT_TRUE(FixedPointRect(8, 8, 8, 8).isEmpty());
    EXPECT_FALSE(null.contains(0, 0));
    EXPECT_TRUE(box.contains(FixedPointRect(0, 4, 8, 8)));
    EXPECT_FALSE(box.contains(FixedPointRect(0, 4, 9, 8)));
    // Scaling first rounds outwards to whole pixels: 5 goes down to pixel 1 and 9 up to pixel 3.
    // Times two that is pixels 2 and 6, or 8 and 24 in quarter pixels. Scaling before rounding
    // would end at 20 instead of 24.
    EXPECT_EQ(FixedPointRect(5, 5, 9, 9).scaled(2.0f, 2.0f), FixedPointRect(8, 8, 24, 24));
}

// Guest elements are signed 16.16 numbers, so the float is the integer divided by 65536. The
// reference writer lays them out in guest memory, which keeps the expected layout independent of
// the converter under test.
TEST(N64Matrix, ConversionAndHalfEdits) {
    harness::Bench bench;
    reference::FixedMatrix fixed = {};
    fixed[0] = int32_t(0x00018000);  // 1.5
    fixed[5] = int32_t(0xFFFF8000);  // -0.5
    fixed[15] = 0x7FFFFFFF;          // the largest element
    fixed[12] = int32_t(0x80000000); // the smallest
    reference::writeMatrix(harness::guestMemory(), 0x1000, fixed);
    Matrix4x4 m;
    Tessera::N64Matrix::toFloat(harness::guestMemory(), 0x1000, m);
    EXPECT_EQ(m[0], 1.5f);
    EXPECT_EQ(m[5], -0.5f);
    EXPECT_EQ(m[12], -32768.0f);
    // 0x7FFFFFFF is just below 32768, but its 31 significant bits do not fit a float's 24, so the
    // nearest float is 32768 itself. The smallest element is a power of two and converts exactly.
    EXPECT_FLOAT_EQ(m[15], 32768.0f);
    EXPECT_EQ(m[1], 0.0f);

    // A matrix of whole words is read a word at a time, one at a half-word offset half by half:
    // the same elements either way.
    uint32_t state = 12345;
    // Full 32-bit patterns fill both halves of the elements and both signs, so a swapped half or a
    // lost sign extension shows up.
    for (int32_t& element : fixed) {
        state = state * 1664525u + 1013904223u;
        element = int32_t(state);
    }
    reference::writeMatrix(harness::guestMemory(), 0x2000, fixed);
    reference::writeMatrix(harness::guestMemory(), 0x3002, fixed);
    Matrix4x4 aligned, unaligned;
    Tessera::N64Matrix::toFloat(harness::guestMemory(), 0x2000, aligned);
    Tessera::N64Matrix::toFloat(harness::guestMemory(), 0x3002, unaligned);
    for (int k = 0; k < 16; k++) {
        // Exact comparison holds because the conversion to float is the one step that rounds;
        // dividing by 65536 changes just the exponent.
        EXPECT_EQ(aligned[k], float(fixed[k]) / 65536.0f) << k;
        EXPECT_EQ(aligned[k], unaligned[k]) << k;
    }

    Matrix4x4 e;
    e.m[0][0] = 1.25f;
    // Each setter replaces one half of the 16.16 element and keeps the other: integer 2 turns 1.25
    // into 2.25, and fraction 0x4000, a quarter, turns 1.75 into 1.25.
    Tessera::N64Matrix::setInteger(e, 0, 0, 2);
    EXPECT_EQ(e.m[0][0], 2.25f);
    e.m[0][0] = 1.75f;
    Tessera::N64Matrix::setFraction(e, 0, 0, 0x4000);
    EXPECT_EQ(e.m[0][0], 1.25f);
    e.m[1][2] = -0.5f;
    // The halves are those of the two's complement number, not of the magnitude. -0.5 is
    // 0xFFFF8000, integer half -1 and fraction +0.5, so writing integer 3 gives 3.5 and not 2.5.
    Tessera::N64Matrix::setInteger(e, 1, 2, 3);
    EXPECT_EQ(e.m[1][2], 3.5f);
}

// Builds the projection for row vectors, with the translation in elements 12 to 14. A default
// matrix is all zeros, so just the non-zero elements are set; p[11] = -1 makes clip w equal to -z,
// and p[15] stays 0. far must differ from near, because both depth terms divide by their
// difference.
Matrix4x4 perspective(float near, float far, float fovY, float aspect) {
    Matrix4x4 p;
    const float f = 1.0f / std::tan(fovY / 2.0f);
    p[0] = f / aspect;
    p[5] = f;
    p[10] = -(far + near) / (far - near);
    p[11] = -1.0f;
    p[14] = -2.0f * far * near / (far - near);
    return p;
}

TEST(MatrixMaths, ProjectionAnalysis) {
    const Matrix4x4 p = perspective(1.0f, 100.0f, 1.0f, 4.0f / 3.0f);
    // Near is p[14] / (p[10] - 1) and far is p[14] / (p[10] + 1). For 1 and 100, p[10] is about
    // -1.0202, so far rests on the small difference -0.0202 and loses digits, hence its wider
    // tolerance.
    EXPECT_NEAR(Tessera::projectionNear(p), 1.0f, 1e-4f);
    EXPECT_NEAR(Tessera::projectionFar(p), 100.0f, 1e-2f);
    EXPECT_NEAR(Tessera::projectionFov(p), 1.0f, 1e-5f);
    const Matrix4x4 zero;
    // A zero matrix holds no planes, yet both results must stay above a small positive floor, so
    // that code dividing by them or by their ratio gets a finite value.
    EXPECT_GE(Tessera::projectionNear(zero), 1e-5f);
    EXPECT_GE(Tessera::projectionFar(zero), 1e-4f);
    // The blend of identity and zero has 0.5 as its last element, and that is what gets reported.
    // A perspective matrix, with 0 there, and the identity, with 1, both give false, although the
    // first does make w depend on z.
    EXPECT_TRUE(Tessera::hasProjectiveW(Tessera::lerpMatrix(Matrix4x4::identity(), zero, 0.5f)));
    EXPECT_FALSE(Tessera::hasProjectiveW(p));
    EXPECT_FALSE(Tessera::hasProjectiveW(Matrix4x4::identity()));
    EXPECT_TRUE(Tessera::isAffine(Matrix4x4::identity()));
    EXPECT_FALSE(Tessera::isAffine(p));
    EXPECT_FLOAT_EQ(Tessera::matrixDiagonalSum(p), p[0] + p[5] + p[10]);
    // Four diagonal elements differ by 1 each and the differences are summed, not averaged. Limits
    // compared with this value elsewhere in these tests are thus totals over sixteen elements.
    EXPECT_FLOAT_EQ(Tessera::matrixDifference(Matrix4x4::identity(), zero), 4.0f);
}

TEST(MatrixMaths, RandomAndBarycentricWeights) {
    uint32_t state = 0;
    // From state 0 the generator's step leaves just its increment. The returned number is the low
    // 24 bits of the new state over 2^24, which a float holds exactly and which stays below 1.
    EXPECT_EQ(Tessera::nextRandom(state), float(1013904223u & 0xFFFFFF) / 16777216.0f);
    EXPECT_EQ(state, 1013904223u);
    const Tessera::BarycentricWeights w =
        Tessera::barycentric(Vector4{1.0f, 1.0f, 0, 0}, Vector4{0, 0, 0, 0}, Vector4{4.0f, 0, 0, 0}, Vector4{0, 4.0f, 0, 0});
    // For the point (1, 1) in the triangle (0, 0), (4, 0), (0, 4), u and v weigh the second and
    // third corners, a quarter each. The first corner has the remaining half.
    EXPECT_FLOAT_EQ(w.u, 0.25f);
    EXPECT_FLOAT_EQ(w.v, 0.25f);
}

TEST(MatrixMaths, LerpOfSelectedParts) {
    Matrix4x4 from, to;
    // With 0 on one side and 2 on the other, a blended element is 0.25 x 2 = 0.5, while one copied
    // from either side is 0 or 2. Counting the 0.5s by region shows which elements were blended.
    for (int k = 0; k < 16; k++) from[k] = 0.0f, to[k] = 2.0f;
    struct Case {
        bool translation, rotation, column;
        int blendedRotation, blendedTranslation, blendedColumn;
    };
    for (const Case c : {Case{true, false, false, 0, 3, 0}, Case{false, true, false, 9, 0, 0}, Case{false, false, true, 0, 0, 4}}) {
        const Matrix4x4 r = Tessera::lerpMatrixParts(from, to, c.translation, c.rotation, c.column, 0.25f);
        int rotation = 0, translation = 0, column = 0;
        for (int row = 0; row < 4; row++)
            for (int lane = 0; lane < 4; lane++) {
                if (r.m[row][lane] != 0.5f) continue;
                // The column test comes first, so the corner element m[3][3] counts with the last
                // column. That gives 4 there, 3 for the translation and 9 for the rotation.
                if (lane == 3) column++;
                else if (row == 3) translation++;
                else rotation++;
            }
        EXPECT_EQ(rotation, c.blendedRotation);
        EXPECT_EQ(translation, c.blendedTranslation);
        EXPECT_EQ(column, c.blendedColumn);
    }
}

TEST(MatrixMaths, AViewFoldedIntoAProjectionSplitsBack) {
    // With row vectors the left factor applies first: the view rotates, then translates, and the
    // projection follows.
    const Matrix4x4 view = Tessera::multiply(Tessera::rotationMatrixY(0.4f), Tessera::translationMatrix(Vector4{10.0f, -5.0f, -200.0f, 0}));
    const Matrix4x4 projection = perspective(5.0f, 5000.0f, 0.9f, 1.5f);
    const Matrix4x4 m = Tessera::multiply(view, projection);
    Matrix4x4 v, p;
    Tessera::decomposeViewProjection(m, v, p);
    EXPECT_LT(Tessera::matrixDifference(Tessera::multiply(v, p), m), 1e-2f);
    EXPECT_NEAR(p[0], projection[0], 1e-5f);
    EXPECT_NEAR(p[5], projection[5], 1e-5f);
    // These two are compared exactly because the split has to return a projection whose w is -z
    // and nothing else; a remainder in p[15] would mean part of the view was left in it.
    EXPECT_EQ(p[11], -1.0f);
    EXPECT_EQ(p[15], 0.0f);

    // A split with a non-finite element keeps the matrix whole.
    for (float m3 : {0.0f, INFINITY}) {
        Matrix4x4 broken = m;
        broken[3] = m3;
        Tessera::decomposeViewProjection(broken, v, p);
        // The fallback puts the identity in the view and the input in the projection, so the
        // product of the two still equals the matrix given.
        EXPECT_TRUE(Tessera::isIdentity(v)) << m3;
        EXPECT_EQ(p, broken);
    }
}

// Scale and skew act first, then the rotation, and the translation is written over the last row at
// the end. Skew sits below the diagonal, so the determinant is the product of the three scales, at
// least 0.027 in size: the matrices stay invertible. Negating one scale makes the determinant
// negative, a mirrored matrix.
Matrix4x4 randomAffine(std::mt19937& random, bool mirrored) {
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), scale(0.3f, 3.0f), shift(-100.0f, 100.0f), skew(-0.5f, 0.5f);
    Matrix4x4 m = Tessera::multiply(Tessera::rotationMatrixX(angle(random)), Tessera::rotationMatrixY(angle(random)));
    Matrix4x4 s = Matrix4x4::identity();
    s.m[0][0] = scale(random) * (mirrored ? -1.0f : 1.0f);
    s.m[1][1] = scale(random);
    s.m[2][2] = scale(random);
    s.m[1][0] = skew(random);
    s.m[2][0] = skew(random);
    m = Tessera::multiply(s, m);
    m.m[3][0] = shift(random), m.m[3][1] = shift(random), m.m[3][2] = shift(random);
    return m;
}

// flipped is not passed on, so for a mirrored matrix the reflection must already be contained in
// the five parts.
Matrix4x4 recompose(const Tessera::DecomposedTransform& d) {
    return Tessera::composeMatrix(d.translation, d.rotation, d.scale, d.skew, d.perspective);
}

TEST(MatrixMaths, ComposingADecompositionGivesTheMatrixBack) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> persp(-0.01f, 0.01f);
    for (int k = 0; k < 200; k++) {
        const int kind = k % 3; // affine, with perspective terms, mirrored
        Matrix4x4 m = randomAffine(random, kind == 2);
        if (kind == 1) {
            m.m[0][3] = persp(random), m.m[1][3] = persp(random), m.m[2][3] = persp(random);
            m.m[3][3] = 1.5f;
        }
        const Tessera::DecomposedTransform d(m);
        ASSERT_TRUE(d.valid) << k;
        EXPECT_EQ(d.flipped, kind == 2 ? 1 : 0) << k;
        Matrix4x4 expected = m;
        // A decomposition normalises by the last element, so the recomposed matrix ends in 1. With
        // m[15] = 1.5 it can match the input only after the same division.
        for (int e = 0; e < 16; e++) expected[e] = m[e] / m[15];
        const Matrix4x4 back = recompose(d);
        // The tolerance is absolute below 1 and relative above: a translation of 100 may be off by
        // 0.02, an element of 0.5 by 0.0002.
        for (int e = 0; e < 16; e++) EXPECT_NEAR(back[e], expected[e], 2e-4f * std::max(1.0f, std::fabs(expected[e]))) << k << " " << e;
    }
}

TEST(MatrixMaths, DecompositionOfATranslationAndOfDegenerateMatrices) {
    const Matrix4x4 t = Tessera::translationMatrix(Vector4{1.0f, 2.0f, 3.0f, 0});
    const Tessera::DecomposedTransform d(t);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.scale, (Vector4{1, 1, 1, 0}));
    EXPECT_EQ(d.rotation, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(d.skew, (Vector4{0, 0, 0, 0}));
    EXPECT_EQ(d.perspective, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(recompose(d), t);

    Matrix4x4 flat = Matrix4x4::identity();
    // A zero scale on z leaves no third axis to take a rotation from, and a zero last element
    // cannot be divided out. Both must come back as not valid, so callers have to check that flag
    // before using the parts.
    flat.m[2][2] = 0.0f;
    EXPECT_FALSE(Tessera::DecomposedTransform(flat).valid);
    Matrix4x4 noW = Matrix4x4::identity();
    noW.m[3][3] = 0.0f;
    EXPECT_FALSE(Tessera::DecomposedTransform(noW).valid);
}

TEST(MatrixMaths, InterpolationBlendsOnlyTheChosenComponents) {
    std::mt19937 random(9);
    const Tessera::DecomposedTransform a(randomAffine(random, false)), b(randomAffine(random, false));
    const Tessera::DecomposedTransform same = Tessera::interpolateTransforms(a, a, 0.3f, true, true, true, true, true, true);
    for (int lane = 0; lane < 4; lane++) EXPECT_NEAR(same.rotation[lane], a.rotation[lane], 1e-5f);
    // Here just the translation is chosen. Parts that are not chosen are taken from the second
    // transform unchanged, which is why rotation and scale compare exactly with b.
    const Tessera::DecomposedTransform half = Tessera::interpolateTransforms(a, b, 0.5f, true, false, false, false, false, true);
    EXPECT_FLOAT_EQ(half.translation.x, (a.translation.x + b.translation.x) / 2.0f);
    EXPECT_EQ(half.rotation, b.rotation);
    EXPECT_EQ(half.scale, b.scale);
    EXPECT_TRUE(half.valid);
    for (bool spherical : {false, true}) {
        const Tessera::DecomposedTransform r = Tessera::interpolateTransforms(a, b, 0.5f, false, true, false, false, false, spherical);
        const float length = std::sqrt(r.rotation.x * r.rotation.x + r.rotation.y * r.rotation.y + r.rotation.z * r.rotation.z +
                                       r.rotation.w * r.rotation.w);
        // A plain linear blend of two different unit quaternions is shorter than 1, so the
        // non-spherical path has to normalise as well; otherwise the rotation would also scale.
        EXPECT_NEAR(length, 1.0f, 1e-5f);
    }
}

TEST(MatrixMaths, PolynomialApproximationsStayNearLibm) {
    float worstAcos = 0.0f, worstSine = 0.0f;
    for (int k = -1000; k <= 1000; k++) {
        const float x = float(k) / 1000.0f;
        worstAcos = std::max(worstAcos, std::fabs(Tessera::fastAcos(x) - std::acos(x)));
    }
    // From -20 to 20 covers more than three periods on each side of zero, so the reduction of the
    // angle to one period is tested along with the polynomial.
    for (int k = -2000; k <= 2000; k++) {
        const float x = float(k) / 100.0f;
        worstSine = std::max(worstSine, std::fabs(Tessera::approximateSine(x) - std::sin(x)));
    }
    EXPECT_LT(worstAcos, 1e-4f);
    EXPECT_LT(worstSine, 1e-4f);
    // Outside [-1, 1] the result is NaN as in libm, not clamped, so callers must limit a dot
    // product that rounding has pushed past 1.
    EXPECT_TRUE(std::isnan(Tessera::fastAcos(1.5f)));
}

TEST(MatrixMaths, ApproximateSlerpFollowsTheTrueArc) {
    const Vector4 q0{0, 0, 0, 1};
    const float angle = 1.2f;
    // The angle between the quaternions is half the rotation angle, 0.6 here, so the weights below
    // use angle / 2.
    const Vector4 q1{0, std::sin(angle / 2), 0, std::cos(angle / 2)};
    for (float u : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        Vector4 r = Tessera::slerpApprox(q0, q1, u);
        const float length = std::sqrt(r.y * r.y + r.w * r.w);
        // Weight k = sin((1 - u) theta) / sin(theta) towards q1; the normalised result lies on the arc.
        const float k = std::sin((1.0f - u) * angle / 2) / std::sin(angle / 2);
        // The result is q0 + (q1 - q0) x k and is not normalised. u runs backwards: 0 gives k = 1
        // and q1, 1 gives k = 0 and q0. At 0.5, k = sin(0.3) / sin(0.6) = 0.523, so y is about
        // 0.296 and w about 0.909, a length of about 0.955.
        const float expectedY = k * q1.y, expectedW = 1.0f + (q1.w - 1.0f) * k;
        EXPECT_NEAR(r.y, expectedY, 1e-4f) << u;
        EXPECT_NEAR(r.w, expectedW, 1e-4f) << u;
        EXPECT_GT(length, 0.0f);
    }
    // Equal rotations: the angle is 0 and the weight is 1 - u.
    const Vector4 r = Tessera::slerpApprox(q1, q1, 0.3f);
    // With both ends equal the choice of weight does not matter; what counts is that it is finite.
    // The sine quotient is 0 / 0 at angle 0, and its NaN would fail these lanes.
    for (int lane = 0; lane < 4; lane++) EXPECT_FLOAT_EQ(r[lane], q1[lane]);
}

TEST(MatrixMaths, InverseAndProducts) {
    std::mt19937 random(3);
    for (int k = 0; k < 20; k++) {
        const Matrix4x4 m = randomAffine(random, k % 2 == 1);
        const Matrix4x4 product = Tessera::multiply(m, Tessera::inverse(m));
        EXPECT_LT(Tessera::matrixDifference(product, Matrix4x4::identity()), 1e-4f) << k;
    }
    // The translation is in the last row and is scaled by the point's w, 1 here.
    const Vector4 p = Tessera::transformPoint(Vector4{1, 2, 3, 1}, Tessera::translationMatrix(Vector4{10, 20, 30, 0}));
    EXPECT_EQ(p, (Vector4{11, 22, 33, 1}));

    // Row i of A x B is A[i][0] B0 + A[i][1] B1 + A[i][2] B2 + A[i][3] B3, added in that order,
    // bit for bit, and a point (x, y, z, 1) is (x, y, z) times rows 0-2 plus row 3.
    std::uniform_real_distribution<float> element(-1000.0f, 1000.0f);
    for (int k = 0; k < 50; k++) {
        Matrix4x4 a, b;
        for (int e = 0; e < 16; e++) {
            a[e] = element(random);
            b[e] = element(random);
        }
        // The determinant alone is the one the inverse's cofactors give.
        float fromInverse;
        Tessera::inverse(a, fromInverse);
        const float alone = Tessera::determinant(a);
        // Bits are compared instead of values, so results that differ by one rounding step, or
        // just in the sign of a zero, fail. Both ways of getting the determinant have to do the
        // same operations in the same order.
        EXPECT_EQ(std::memcmp(&alone, &fromInverse, sizeof(float)), 0) << k;
        const Matrix4x4 product = Tessera::multiply(a, b);
        const Vector4 point{element(random), element(random), element(random), 1.0f};
        const Vector4 moved = Tessera::transformPoint(point, b);
        for (int lane = 0; lane < 4; lane++) {
            for (int i = 0; i < 4; i++) {
                // C++ adds these from left to right, which fixes the order that multiply has to
                // follow. Adding in pairs could round differently and fail the comparison.
                const float sum = a.m[i][0] * b.m[0][lane] + a.m[i][1] * b.m[1][lane] + a.m[i][2] * b.m[2][lane] +
                                  a.m[i][3] * b.m[3][lane];
                EXPECT_EQ(std::memcmp(&product.m[i][lane], &sum, sizeof(float)), 0) << k;
            }
            // Row 3 is added without a product, as w is 1.
            const float sum = point.x * b.m[0][lane] + point.y * b.m[1][lane] + point.z * b.m[2][lane] + b.m[3][lane];
            EXPECT_EQ(std::memcmp(&moved.x + lane, &sum, sizeof(float)), 0) << k;
        }
    }
}

} // namespace
