// Matrix and vector maths: products, inverses, projection analysis, the view/projection split,
// and the transform decomposition with its interpolation.
#include "emulation/matrix_math.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace Tessera {

// Rows of four lanes: each row of a product is a sum of B's rows scaled by A's elements, added in
// element order as the scalar definition adds them.
Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b) {
    // Points are row vectors here, so in a product A * B the effect of A comes first. The
    // unaligned loads and stores put no alignment demand on Matrix4x4.
    const __m128 b0 = _mm_loadu_ps(b.m[0]), b1 = _mm_loadu_ps(b.m[1]), b2 = _mm_loadu_ps(b.m[2]), b3 = _mm_loadu_ps(b.m[3]);
    Matrix4x4 result;
    for (int i = 0; i < 4; i++) {
        const __m128 row = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0), _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1)),
                                                 _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2)),
                                      _mm_mul_ps(_mm_set1_ps(a.m[i][3]), b3));
        _mm_storeu_ps(result.m[i], row);
    }
    return result;
}

// Treats the point as having w = 1: the fourth row is added unscaled and p.w is ignored. The
// result is not divided by its w, which the caller must do for a projective matrix.
Vector4 transformPoint(const Vector4& p, const Matrix4x4& m) {
    const __m128 q = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), _mm_loadu_ps(m.m[0])),
                                                      _mm_mul_ps(_mm_set1_ps(p.y), _mm_loadu_ps(m.m[1]))),
                                           _mm_mul_ps(_mm_set1_ps(p.z), _mm_loadu_ps(m.m[2]))),
                                _mm_loadu_ps(m.m[3]));
    Vector4 result;
    // Writes four floats from x onward, so x, y, z and w must stay adjacent and in this order in
    // Vector4.
    _mm_storeu_ps(&result.x, q);
    return result;
}

namespace {

// The cofactor expansion shared by the inverse and the determinant.
struct Cofactors {
    // Already transposed, so that dividing by the determinant gives the inverse directly. For the
    // diagonal 2, 4, 5, 1, c[0] is 4 * 5 * 1 = 20 and the determinant 2 * 20 = 40, which makes the
    // inverse's first element 20 / 40 = 0.5.
    float c[16];
    float determinant;
};

Cofactors cofactors(const Matrix4x4& matrix) {
    float m[16];
    for (int k = 0; k < 16; k++) m[k] = matrix[k];
    Cofactors r;
    float* inv = r.c;
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of the matrix times the first column of c, hence the steps of four in inv.
    r.determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    return r;
}

float length3(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot4(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
Vector4 cross3(const Vector4& a, const Vector4& b) {
    return Vector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
Vector4 scaled(const Vector4& v, float s) { return Vector4{v.x * s, v.y * s, v.z * s, v.w * s}; }
Vector4 minus(const Vector4& a, const Vector4& b) { return Vector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vector4 lerp(const Vector4& a, const Vector4& b, float t) {
    return Vector4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

constexpr float Epsilon = 1.1920929e-7f; // 2^-23

} // namespace

// A singular matrix is not rejected: the scale becomes infinite and the elements infinite or NaN.
// Callers that can meet one must look at the determinant, as DecomposedTransform does before it
// inverts.
Matrix4x4 inverse(const Matrix4x4& m, float& determinantOut) {
    const Cofactors c = cofactors(m);
    determinantOut = c.determinant;
    const float scale = 1.0f / c.determinant;
    Matrix4x4 result;
    for (int k = 0; k < 16; k++) result[k] = c.c[k] * scale;
    return result;
}

Matrix4x4 inverse(const Matrix4x4& m) {
    float unused;
    return inverse(m, unused);
}

float determinant(const Matrix4x4& matrix) {
    // The expansion along the first row needs only the first column of cofactors, the same
    // products in the same order as the inverse's.
    float m[16];
    for (int k = 0; k < 16; k++) m[k] = matrix[k];
    const float c0 = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
                     m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    const float c4 = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
                     m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    const float c8 = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
                     m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    const float c12 = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
                      m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    return m[0] * c0 + m[1] * c4 + m[2] * c8 + m[3] * c12;
}

// The offset goes in the fourth row, which transformPoint adds to the point as it is.
Matrix4x4 translationMatrix(const Vector4& v) {
    Matrix4x4 result = Matrix4x4::identity();
    result.m[3][0] = v.x;
    result.m[3][1] = v.y;
    result.m[3][2] = v.z;
    return result;
}

// A positive angle turns +x towards +z: at a quarter turn the first row is (0, 0, 1). This is the
// opposite sense to a quaternion with positive y in composeMatrix, where element [0][2] is -2yw.
Matrix4x4 rotationMatrixY(float angle) {
    Matrix4x4 result = Matrix4x4::identity();
    result[0] = std::cos(angle);
    result[2] = std::sin(angle);
    result[8] = -std::sin(angle);
    result[10] = std::cos(angle);
    return result;
}

// A positive angle turns +y towards -z, again opposite to a quaternion with positive x in
// composeMatrix.
Matrix4x4 rotationMatrixX(float angle) {
    Matrix4x4 result = Matrix4x4::identity();
    result[5] = std::cos(angle);
    result[6] = -std::sin(angle);
    result[9] = std::sin(angle);
    result[10] = std::cos(angle);
    return result;
}

RotationRows extractRotationRows(const Matrix4x4& m) {
    RotationRows rows;
    for (int r = 0; r < 3; r++) rows.rows[r] = Vector4{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
    return rows;
}

// The length counts three lanes while the division covers all four; rows from extractRotationRows
// have a zero fourth lane, which stays zero. A row of zero length gives NaN, so the rows must be
// nonzero.
RotationRows normalizeRows(const RotationRows& rows) {
    RotationRows result;
    for (int r = 0; r < 3; r++) {
        const float length = length3(rows.rows[r]);
        for (int lane = 0; lane < 4; lane++) result.rows[r][lane] = rows.rows[r][lane] / length;
    }
    return result;
}

// Leaves out m[15]. For a pure rotation by an angle a the sum is 1 + 2 cos(a), from 3 for no turn
// down to -1 for a half turn.
float matrixDiagonalSum(const Matrix4x4& m) { return m[0] + m[5] + m[10]; }

float matrixDifference(const Matrix4x4& a, const Matrix4x4& b) {
    float sum = 0.0f;
    for (int k = 0; k < 16; k++) sum += std::fabs(a[k] - b[k]);
    return sum;
}

// Compares exactly, without a tolerance: a matrix with m[15] = 2 that is otherwise affine does not
// pass.
bool isAffine(const Matrix4x4& m) { return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f; }

bool isIdentity(const Matrix4x4& m) { return m == Matrix4x4::identity(); }

// True when m[15] is neither about 0, as in a plain perspective projection, nor about 1, as in an
// affine matrix. A value of 0.5 passes.
bool hasProjectiveW(const Matrix4x4& m) { return std::fabs(m[15]) >= 1e-6f && std::fabs(1.0f - m[15]) >= 1e-6f; }

// Blends each element alone, so rotations do not stay rotations: halfway between the identity and
// a half turn about z, the x and y rows are zero. interpolateTransforms blends a quaternion
// instead.
Matrix4x4 lerpMatrix(const Matrix4x4& a, const Matrix4x4& b, float t) {
    Matrix4x4 result;
    for (int k = 0; k < 16; k++) result[k] = a[k] + (b[k] - a[k]) * t;
    return result;
}

// Parts that are not selected come from the target, not from the start. The three parts cover the
// sixteen elements without overlap, so with all flags set the result equals lerpMatrix.
Matrix4x4 lerpMatrixParts(const Matrix4x4& from, const Matrix4x4& to, bool translation, bool rotation, bool column, float t) {
    Matrix4x4 result = to;
    auto blend = [&](int r, int lane) { result.m[r][lane] = from.m[r][lane] + (to.m[r][lane] - from.m[r][lane]) * t; };
    if (rotation) {
        for (int r = 0; r < 3; r++)
            for (int lane = 0; lane < 3; lane++) blend(r, lane);
    }
    if (translation) {
        for (int lane = 0; lane < 3; lane++) blend(3, lane);
    }
    if (column) {
        for (int r = 0; r < 4; r++) blend(r, 3);
    }
    return result;
}

// Clip z is z * p[10] + p[14] and clip w is z * p[11] + p[15]; solving z = -w for the distance -z
// gives this quotient, and z = w gives the far one. With p[10] = -2, p[11] = -1, p[14] = -3 and
// p[15] = 0, near is -3 / -3 = 1 and far is -3 / -1 = 3. The limit stands first in std::max so
// that a NaN quotient yields the limit.
float projectionNear(const Matrix4x4& p) { return std::max(1e-5f, (p[15] + p[14]) / (p[10] + p[11])); }
float projectionFar(const Matrix4x4& p) { return std::max(1e-4f, (p[14] - p[15]) / (p[10] - p[11])); }
// The full vertical angle in radians. With p[11] = -1 and p[5] = 1 it is 2 * atan(1), a right
// angle; an orthographic matrix has p[11] = 0 and gets the lower limit.
float projectionFov(const Matrix4x4& p) { return std::max(0.01f, 2.0f * std::atan(-p[11] / p[5])); }

// Advances the caller's state, which wraps modulo 2^32, so equal seeds give equal sequences. The
// low 24 bits fit a float exactly, which keeps the result below 1: state 0 becomes 1013904223,
// whose low bits are 7271263, giving about 0.4334.
float nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return float(state & 0xFFFFFF) * (1.0f / 16777216.0f);
}

// Works in x and y only. The first weight belongs to b and the second to c, leaving 1 - u - v for
// a: with a = (0, 0), b = (1, 0) and c = (0, 1) they are p.x and p.y. The divisor is twice the
// signed area, so the triangle must not be degenerate.
BarycentricWeights barycentric(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c) {
    const float l = (c.x - b.x) * a.y - c.x * b.y + (b.y - c.y) * a.x + b.x * c.y;
    const float u = (c.x * a.y - c.y * a.x + (c.y - a.y) * p.x + (a.x - c.x) * p.y) / l;
    const float v = (b.y * a.x - b.x * a.y + (a.y - b.y) * p.x + (b.x - a.x) * p.y) / l;
    return BarycentricWeights{u, v};
}

// Splits a product view * projection, assuming a rigid view and a centred perspective whose clip w
// is minus the view z. The product's fourth column is then the view's third column negated, and
// the other terms follow from it.
void decomposeViewProjection(const Matrix4x4& m, Matrix4x4& view, Matrix4x4& projection) {
    Matrix4x4 v = Matrix4x4::identity();
    Matrix4x4 p = Matrix4x4::identity();
    p[11] = -1.0f;
    p[15] = 0.0f;
    v[2] = -m[3];
    v[6] = -m[7];
    v[10] = -m[11];
    v[14] = -m[15];
    // In the first row the product's third element is v[2] * p[10], because the view's fourth
    // column is zero there. The fourth row adds p[14], so that one is solved second.
    p[10] = m[2] / -m[3];
    p[14] = m[14] - p[10] * v[14];
    // The first two columns of a rigid view's rotation have length one, so a column's length in
    // the product is the projection's scale. The root is positive, which leaves any mirroring in
    // the view.
    p[0] = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    p[5] = std::sqrt(m[1] * m[1] + m[5] * m[5] + m[9] * m[9]);
    v[0] = m[0] / p[0];
    v[4] = m[4] / p[0];
    v[8] = m[8] / p[0];
    v[12] = m[12] / p[0];
    v[1] = m[1] / p[5];
    v[5] = m[5] / p[5];
    v[9] = m[9] / p[5];
    v[13] = m[13] / p[5];
    for (int k = 0; k < 16; k++) {
        // A zero m[3] or a zero column makes a quotient infinite or NaN. The whole matrix then
        // goes into the projection with an identity view, so the product of the two is still m.
        if (!std::isfinite(v[k]) || !std::isfinite(p[k])) {
            view = Matrix4x4::identity();
            projection = m;
            return;
        }
    }
    view = v;
    projection = p;
}

// Finds the parts from which composeMatrix rebuilds the matrix, up to the division by its last
// element. The valid mark is set only at the end, so an early return leaves the fields at their
// defaults and callers must test it.
DecomposedTransform::DecomposedTransform(const Matrix4x4& input) {
    if (std::fabs(input[15]) < Epsilon) return;
    Matrix4x4 m;
    for (int k = 0; k < 16; k++) m[k] = input[k] / input[15];

    Matrix4x4 q = m;
    q[3] = q[7] = q[11] = 0.0f;
    q[15] = 1.0f;
    // With the fourth column replaced, this is the determinant of the upper three by three part.
    // Near zero an axis has collapsed, and the divisions by the scales below would fail.
    if (std::fabs(determinant(q)) < Epsilon) return;

    if (std::fabs(m[3]) < Epsilon && std::fabs(m[7]) < Epsilon && std::fabs(m[11]) < Epsilon) {
        perspective = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        // Solve Q p = c for the column vector p.
        const Matrix4x4 qi = inverse(q);
        // The fourth column of the matrix is Q times the perspective column, so the inverse of Q
        // recovers it. Translation takes part through Q's fourth row, and composeMatrix puts it
        // back by the same product.
        const float c[4] = {m[3], m[7], m[11], m[15]};
        for (int i = 0; i < 4; i++) {
            perspective[i] = qi.m[i][0] * c[0] + qi.m[i][1] * c[1] + qi.m[i][2] * c[2] + qi.m[i][3] * c[3];
        }
    }

    translation = Vector4{m[12], m[13], m[14], 0.0f};

    Vector4 rows[3];
    for (int r = 0; r < 3; r++) rows[r] = Vector4{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
    // Gram-Schmidt: each row loses its share along the earlier ones, the shares become skews and
    // the remaining lengths scales. For rows (2, 0, 0), (3, 4, 0), (0, 0, 5) the scales are 2, 4,
    // 5 and skew.z is 3 / 4 = 0.75. Each skew is divided by its own row's scale because
    // composeMatrix scales after skewing the rows.
    scale.x = length3(rows[0]);
    rows[0] = scaled(rows[0], 1.0f / scale.x);
    skew.z = dot3(rows[0], rows[1]);
    rows[1] = minus(rows[1], scaled(rows[0], skew.z));
    scale.y = length3(rows[1]);
    rows[1] = scaled(rows[1], 1.0f / scale.y);
    skew.z /= scale.y;
    skew.y = dot3(rows[0], rows[2]);
    rows[2] = minus(rows[2], scaled(rows[0], skew.y));
    skew.x = dot3(rows[1], rows[2]);
    rows[2] = minus(rows[2], scaled(rows[1], skew.x));
    scale.z = length3(rows[2]);
    rows[2] = scaled(rows[2], 1.0f / scale.z);
    skew.y /= scale.z;
    skew.x /= scale.z;

    // A quaternion cannot hold a mirroring. Negating all three rows turns a left-handed set into a
    // right-handed one, and negating the scales as well keeps their product, and the skews,
    // unchanged.
    if (dot3(rows[0], cross3(rows[1], rows[2])) < 0.0f) {
        flipped = 1;
        scale = scaled(scale, -1.0f);
        for (Vector4& row : rows) row = scaled(row, -1.0f);
    }

    // r[i][j]: lane j of row i.
    auto r = [&](int i, int j) { return rows[i][j]; };
    const float trace = r(0, 0) + r(1, 1) + r(2, 2);
    if (trace > 0.0f) {
        // The root is 2w, so f is 1 / (4w), and each difference of opposite elements is 4w times
        // one component.
        const float root = std::sqrt(trace + 1.0f);
        const float f = 0.5f / root;
        rotation = Quaternion{(r(1, 2) - r(2, 1)) * f, (r(2, 0) - r(0, 2)) * f, (r(0, 1) - r(1, 0)) * f, root / 2.0f};
    } else {
        // With a trace of zero or less, w may be near zero, so the largest component is solved
        // first to keep the divisor away from zero. A half turn about z has the diagonal -1, -1,
        // 1: i is 2, the root is 2 and the z component 1.
        int i = 0;
        if (r(1, 1) > r(0, 0)) i = 1;
        if (r(2, 2) > r(i, i)) i = 2;
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const float root = std::sqrt(r(i, i) - r(j, j) - r(k, k) + 1.0f);
        const float f = 0.5f / root;
        rotation[i] = root / 2.0f;
        rotation[j] = (r(i, j) + r(j, i)) * f;
        rotation[k] = (r(i, k) + r(k, i)) * f;
        rotation.w = (r(j, k) - r(k, j)) * f;
    }
    valid = 1;
}

// Each new factor is multiplied on the left, so a point meets them in reverse order of the code:
// scale, skew, rotation, translation, perspective. A mirrored transform needs no flag here, as its
// scales are negative.
Matrix4x4 composeMatrix(const Vector4& translation, const Quaternion& q, const Vector4& scale, const Vector4& skew,
                        const Vector4& perspective) {
    Matrix4x4 m = Matrix4x4::identity();
    // The perspective's w replaces the identity's last element, so it must be 1 when there is no
    // perspective.
    for (int r = 0; r < 4; r++) m.m[r][3] = perspective[r];
    m = multiply(translationMatrix(translation), m);

    // Rows of the rotation for row vectors: the transpose of the column-vector form.
    Matrix4x4 rotation = Matrix4x4::identity();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rotation.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    rotation.m[0][1] = 2.0f * (x * y + z * w);
    rotation.m[0][2] = 2.0f * (x * z - y * w);
    rotation.m[1][0] = 2.0f * (x * y - z * w);
    rotation.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    rotation.m[1][2] = 2.0f * (y * z + x * w);
    rotation.m[2][0] = 2.0f * (x * z + y * w);
    rotation.m[2][1] = 2.0f * (y * z - x * w);
    rotation.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    m = multiply(rotation, m);

    // The order of the skews matters: row 2 must take its share of row 1 before skew.z changes row
    // 1, because the decomposition measured skew.x against the row already made orthogonal.
    if (skew.x != 0.0f) {
        Matrix4x4 k = Matrix4x4::identity();
        k.m[2][1] = skew.x;
        m = multiply(k, m);
    }
    if (skew.y != 0.0f) {
        Matrix4x4 k = Matrix4x4::identity();
        k.m[2][0] = skew.y;
        m = multiply(k, m);
    }
    if (skew.z != 0.0f) {
        Matrix4x4 k = Matrix4x4::identity();
        k.m[1][0] = skew.z;
        m = multiply(k, m);
    }
    // Scales rows in place, the same as a diagonal matrix on the left. The fourth lane belongs to
    // the product too and has to be included.
    for (int r = 0; r < 3; r++)
        for (int lane = 0; lane < 4; lane++) m.m[r][lane] *= scale[r];
    return m;
}

// Parts that are not selected, and the flipped mark, come from the target. The result is marked
// valid without looking at the inputs, so the caller has to check both first.
DecomposedTransform interpolateTransforms(const DecomposedTransform& from, const DecomposedTransform& to, float t,
                                          bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                          bool spherical) {
    DecomposedTransform result = to;
    result.translation = translation ? lerp(from.translation, to.translation, t) : to.translation;
    result.scale = scale ? lerp(from.scale, to.scale, t) : to.scale;
    result.skew = skew ? lerp(from.skew, to.skew, t) : to.skew;
    result.perspective = perspective ? lerp(from.perspective, to.perspective, t) : to.perspective;
    if (rotation) {
        // The shorter way round.
        const Quaternion target = dot4(from.rotation, to.rotation) > 0.0f ? to.rotation : scaled(to.rotation, -1.0f);
        // slerpApprox counts its parameter down from 1 at the start to 0 at the target, hence 1 -
        // t. Neither blend keeps unit length, so the result is normalised below, as composeMatrix
        // needs a unit quaternion.
        Quaternion r = spherical ? slerpApprox(from.rotation, target, 1.0f - t) : lerp(from.rotation, target, t);
        const float length = std::sqrt(dot4(r, r));
        result.rotation = scaled(r, 1.0f / length);
    }
    result.valid = 1;
    return result;
}

float approximateSine(float x) {
    const float turns = x * 0.15915494f;
    const float n = std::trunc(turns);
    // Brings x to within half a turn of zero; the factor just under 2 keeps exactly half a turn
    // from rounding up to a whole one. For x = 4, turns is 0.637, one turn is taken off and -2.283
    // remains, which the folding below turns into -0.858, an angle with the same sine.
    float reduced = x - 6.2831855f * (n + std::trunc((turns - n) * 1.9999999f));
    if (reduced > 1.5707964f) reduced = 3.1415927f - reduced;
    if (reduced < -1.5707964f) reduced = -3.1415927f - reduced;
    const float square = reduced * reduced;
    return reduced * (1.0f + square * (-0.16665578f + square * (0.0083109383f + square * -0.00018447748f)));
}

// The polynomial serves only |x|, and negative inputs use acos(-a) = pi - acos(a). The input must
// lie within -1 to 1, or the square root is NaN.
float fastAcos(float x) {
    const float a = std::fabs(x);
    float r = std::sqrt(1.0f - a) *
              (((((-0.0043601324f * a + 0.019467467f) * a - 0.045130268f) * a + 0.087973088f) * a - 0.21453293f) * a +
               1.5707964f);
    if (x < 0.0f) r = 3.1415927f - r;
    return r;
}

Quaternion slerpApprox(const Quaternion& q0, const Quaternion& q1, float u) {
    // Rounding can carry the product of two unit quaternions slightly past 1, which fastAcos
    // cannot take.
    const float c = std::clamp(dot4(q0, q1), -1.0f, 1.0f);
    const float theta = fastAcos(c);
    const float sineFrom = approximateSine(theta * (1.0f - u));
    const float sineTheta = approximateSine(theta);
    // Equal quaternions give an angle of zero, where the quotient would be 0 / 0; the plain linear
    // weight takes its place.
    const float k = sineTheta == 0.0f ? 1.0f - u : sineFrom / sineTheta;
    return lerp(q0, q1, k);
}

} // namespace Tessera
