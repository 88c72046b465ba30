// Blending of matched transforms between two game frames.
#include "workloads/transform_interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace Tessera {

namespace {

// Measures x, y and z only; w does not count.
float length3(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float dot4(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

} // namespace

// Mode 1 turns blending on and mode 2 decides from the motion; other values turn it off. Mode 2
// compares this frame's movement with the one kept in translationDelta, so it relies on being
// called once per frame in order.
void TransformInterpolation::updatePosition(const Matrix4x4& prev, const Matrix4x4& cur, uint8_t posMode) {
    if (posMode != 2) {
        interpolatePosition = posMode == 1;
        // Forgets the old motion, so a later switch to mode 2 does not compare against a stale
        // one.
        translationDelta = Vector4();
        return;
    }
    Vector4 m;
    // Row 3 of the matrix holds the translation.
    for (int lane = 0; lane < 4; lane++) m[lane] = cur.m[3][lane] - prev.m[3][lane];
    const Vector4& b = translationDelta;
    // The floors keep the divisions below defined when an object stands still.
    const float bLength = std::max(length3(b), 1e-6f);
    const float mLength = std::max(length3(m), 1e-6f);
    const float cosine = (b.x / bLength) * (m.x / mLength) + (b.y / bLength) * (m.y / mLength) + (b.z / bLength) * (m.z / mLength);
    // The distance grows as the direction turns away from the last movement: length 6 at cosine
    // 0.5 counts as 12. A cosine of zero or less is floored, which makes the result huge.
    const float e = length3(m) / std::max(cosine, 1e-6f);
    // A small step passes at once, and a larger one must stay under ten times the last movement. A
    // value of 12 passes after a movement of 2 (ratio 6) but not after one of 1 (ratio 12).
    interpolatePosition = e < 5.0f || e / bLength < 10.0f;
    translationDelta = m;
}

// Mode 2 for scale and skew takes effect only when rotMode is 2 as well; mode 1 works with any
// rotMode.
void TransformInterpolation::updateRotation(const Matrix4x4&, const Matrix4x4&, uint8_t rotMode, uint8_t scaleMode,
                                            uint8_t skewMode) {
    interpolateScale = scaleMode == 1;
    interpolateSkew = skewMode == 1;
    if (rotMode != 2) {
        interpolateRotation = rotMode == 1;
        return;
    }
    interpolateRotation = true;
    interpolateScale = interpolateScale || scaleMode == 2;
    interpolateSkew = interpolateSkew || skewMode == 2;
}

void TransformInterpolation::updatePerspective(uint8_t perspMode) { interpolatePerspective = perspMode == 1; }

// The two entries take turns: the new one overwrites the older, and the other becomes the previous
// frame. A second call in the same frame would push the real previous frame out.
void TransformInterpolation::updateDecomposition(const Matrix4x4& cur, uint8_t decomposeFlag) {
    const uint8_t s = uint8_t(1 - currentDecomposition);
    decompositions[s] = decomposeFlag != 0 ? DecomposedTransform(cur) : DecomposedTransform();
    currentDecomposition = s;
    decompose = decomposeFlag != 0;
}

// A half turn about one axis, with the scales of the other two negated, composes to the same
// matrix. This picks the form whose rotation lies closest to `to`.
DecomposedTransform nearestHalfTurn(const DecomposedTransform& from, const Quaternion& to) {
    const Quaternion& q = from.rotation;
    // q ⊗ i, q ⊗ j and q ⊗ k, with the two scales that keep the matrix the same.
    const Quaternion turns[3] = {
        Quaternion{q.w, q.z, -q.y, -q.x},
        Quaternion{-q.z, q.w, q.x, -q.y},
        Quaternion{q.y, -q.x, q.w, -q.z},
    };
    DecomposedTransform best = from;
    // A quaternion and its negation are the same rotation, so only the size of the dot product
    // matters.
    float bestDot = std::fabs(dot4(q, to));
    for (int axis = 0; axis < 3; axis++) {
        const float d = std::fabs(dot4(turns[axis], to));
        if (d <= bestDot) continue;
        bestDot = d;
        best = from;
        best.rotation = turns[axis];
        for (int lane = 0; lane < 3; lane++) {
            // For axis 0 the scales of lanes 1 and 2 change sign and lane 0 keeps its own.
            if (lane != axis) best.scale[lane] = -from.scale[lane];
        }
    }
    return best;
}

Matrix4x4 TransformInterpolation::interpolate(float weight, const Matrix4x4& prev, const Matrix4x4& cur, bool slerp) const {
    const DecomposedTransform& sc = decompositions[currentDecomposition];
    const DecomposedTransform& other = decompositions[1 - currentDecomposition];
    if (decompose && sc.valid && other.valid) {
        // When only one of the two frames is flipped, their rotations may be a half turn apart for
        // nearly equal matrices, so the previous one is rewritten first.
        const DecomposedTransform sp = other.flipped != sc.flipped ? nearestHalfTurn(other, sc.rotation) : other;
        const DecomposedTransform blended = interpolateTransforms(sp, sc, weight, interpolatePosition, interpolateRotation,
                                                                  interpolateScale, interpolateSkew, interpolatePerspective, slerp);
        return composeMatrix(blended.translation, blended.rotation, blended.scale, blended.skew, blended.perspective);
    }
    // Without two valid decompositions the matrices are blended directly, and the scale, skew and
    // slerp choices have no effect.
    return lerpMatrixParts(prev, cur, interpolatePosition, interpolateRotation, interpolatePerspective, weight);
}

} // namespace Tessera
