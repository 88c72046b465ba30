// Float matrices and vectors of the renderer: 4x4 matrices stored by rows, points as row vectors
// (p' = p x M) with the translation in row 3, so that A x B applies A first.
#pragma once
#include <cstdint>

namespace Tessera {

struct alignas(16) Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    float& operator[](int lane) { return (&x)[lane]; }
    float operator[](int lane) const { return (&x)[lane]; }
    friend bool operator==(const Vector4&, const Vector4&) = default;
};

struct alignas(16) Matrix4x4 {
    float m[4][4] = {};

    static constexpr Matrix4x4 identity() {
        Matrix4x4 result;
        for (int i = 0; i < 4; i++) result.m[i][i] = 1.0f;
        return result;
    }
    // Element k in row-major order.
    float& operator[](int k) { return m[k >> 2][k & 3]; }
    float operator[](int k) const { return m[k >> 2][k & 3]; }
    friend bool operator==(const Matrix4x4&, const Matrix4x4&) = default;
};

static_assert(sizeof(Matrix4x4) == 64 && sizeof(Vector4) == 16);

} // namespace Tessera
