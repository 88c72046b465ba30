// Float matrix and vector maths of the RSP, the frame matching and the debugger: products and
// inverses, the split of a projection that carries a view, and the decomposition of a transform
// into translation, rotation, scale, skew and perspective with its interpolation.
#pragma once
#include <cstdint>

#include "common/matrix.hpp"

namespace Tessera {

using Quaternion = Vector4;

// Row by row: row i of A x B = A[i][0] B0 + A[i][1] B1 + A[i][2] B2 + A[i][3] B3.
Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b);
// p' = p x M for the point (x, y, z, 1).
Vector4 transformPoint(const Vector4& p, const Matrix4x4& m);
// General inverse by cofactors, without a singularity check; the second form also gives the
// determinant the cofactors make, the value determinant() returns.
Matrix4x4 inverse(const Matrix4x4& m);
Matrix4x4 inverse(const Matrix4x4& m, float& determinant);
float determinant(const Matrix4x4& m);

Matrix4x4 translationMatrix(const Vector4& v);
Matrix4x4 rotationMatrixY(float angle);
Matrix4x4 rotationMatrixX(float angle);

struct RotationRows {
    Vector4 rows[3];
};
// Rows 0-2 with lane 3 cleared.
RotationRows extractRotationRows(const Matrix4x4& m);
// Each row divided (all four lanes) by the length of its lanes 0-2.
RotationRows normalizeRows(const RotationRows& rows);

float matrixDiagonalSum(const Matrix4x4& m);
float matrixDifference(const Matrix4x4& a, const Matrix4x4& b);
bool isAffine(const Matrix4x4& m);
bool isIdentity(const Matrix4x4& m);
bool hasProjectiveW(const Matrix4x4& m);
Matrix4x4 lerpMatrix(const Matrix4x4& a, const Matrix4x4& b, float t);
Matrix4x4 lerpMatrixParts(const Matrix4x4& from, const Matrix4x4& to, bool translation, bool rotation, bool column, float t);

float projectionNear(const Matrix4x4& p);
float projectionFar(const Matrix4x4& p);
float projectionFov(const Matrix4x4& p);

// A linear congruential step; returns a value in [0, 1).
float nextRandom(uint32_t& state);

struct BarycentricWeights {
    float u; // weight of b
    float v; // weight of c
};
BarycentricWeights barycentric(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c);

// Splits a projection that has a view folded in into a view and a projection; a split with any
// non-finite element gives the identity view and the matrix itself.
void decomposeViewProjection(const Matrix4x4& m, Matrix4x4& view, Matrix4x4& projection);

struct DecomposedTransform {
    Quaternion rotation;
    Vector4 scale;
    Vector4 skew;
    Vector4 translation;
    Vector4 perspective;
    uint8_t flipped = 0; // the determinant was negative: scales and rows negated
    uint8_t valid = 0;   // the decomposition succeeded

    DecomposedTransform() = default;
    explicit DecomposedTransform(const Matrix4x4& m);
};

Matrix4x4 composeMatrix(const Vector4& translation, const Quaternion& rotation, const Vector4& scale, const Vector4& skew,
                        const Vector4& perspective);
DecomposedTransform interpolateTransforms(const DecomposedTransform& from, const DecomposedTransform& to, float t,
                                          bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                          bool spherical);
// One-weight approximate spherical interpolation; the caller normalises.
Quaternion slerpApprox(const Quaternion& q0, const Quaternion& q1, float u);
float fastAcos(float x);
float approximateSine(float x);

} // namespace Tessera
