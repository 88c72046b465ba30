// How one matched transform is blended between two game frames: which of its components may
// move, and its newest two decompositions, so that rotating objects turn instead of shrinking.
#pragma once
#include <cstdint>

#include "common/matrix.hpp"
#include "emulation/matrix_math.hpp"

namespace Tessera {

struct TransformInterpolation {
    DecomposedTransform decompositions[2];
    Vector4 translationDelta; // the last change of row 3, for the jump test
    uint8_t currentDecomposition = 0;
    bool interpolatePosition = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    bool decompose = true;
    uint32_t prevIndex = 0;
    bool matched = false;

    // Modes are the transform group's bytes: 0 off, 1 on, 2 automatic.
    void updatePosition(const Matrix4x4& prev, const Matrix4x4& cur, uint8_t posMode);
    void updateRotation(const Matrix4x4& prev, const Matrix4x4& cur, uint8_t rotMode, uint8_t scaleMode, uint8_t skewMode);
    void updatePerspective(uint8_t perspMode);
    // Decomposes cur into the other slot and makes it current.
    void updateDecomposition(const Matrix4x4& cur, uint8_t decomposeFlag);
    // The matrix at `weight` (0 prev, 1 cur): by decomposition when both slots hold one, else
    // element by element.
    Matrix4x4 interpolate(float weight, const Matrix4x4& prev, const Matrix4x4& cur, bool slerp) const;
};

// The rotation of `from` made the nearest of the four equal descriptions (itself, or a half
// turn about x, y or z with two scales negated) to `to`'s rotation; used when only one of the
// two was mirrored.
DecomposedTransform nearestHalfTurn(const DecomposedTransform& from, const Quaternion& to);

} // namespace Tessera
