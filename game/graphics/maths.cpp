// The game's vector, matrix and angle library: dot products, normalisers on the approximate
// length, row-vector transforms, rotations, Euler-angle and quaternion matrices, angle wrapping
// and the random float. Single precision on guest memory, double steps where the game takes them.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;

namespace {

// Game constants (ROM data).
constexpr uint32_t length_coefficients = 0x800B65E0;  // 8 doubles, one per eighth of small / big
constexpr uint32_t random_divisor = 0x800B6620;
constexpr uint32_t gimbal_epsilon = 0x800B6628;
constexpr uint32_t gimbal_pitch_negative = 0x800B6630;
constexpr uint32_t gimbal_pitch_positive = 0x800B6634;
constexpr uint32_t key_lower_bound = 0x800B6638;
constexpr uint32_t key_upper_bound = 0x800B6640;
constexpr uint32_t turn = 0x800B6648;
// High bound, step down, low bound and step up of the three wrapping routines.
struct WrapConstants {
    uint32_t high, step_down, low, step_up;
};
constexpr WrapConstants wrap_one{0x800B6650, 0x800B6658, 0x800B6660, 0x800B6668};
constexpr WrapConstants wrap_sum{0x800B6670, 0x800B6678, 0x800B6688, 0x800B6680};
constexpr WrapConstants wrap_difference{0x800B6690, 0x800B6698, 0x800B66A8, 0x800B66A0};
constexpr uint32_t normalise_threshold_x = 0x800B66B0;
constexpr uint32_t normalise_threshold_yz = 0x800B66B8;
constexpr uint32_t normalise_threshold_sum = 0x800B66C0;
// Angle windows within which a rotation leaves the matrix unchanged.
constexpr uint32_t window_z = 0x800B66C8;
constexpr uint32_t window_x = 0x800B66D8;
constexpr uint32_t window_y = 0x800B66E8;
constexpr uint32_t window_y_right = 0x800B66F8;

uint32_t at(uint32_t m, int r, int c) { return m + 4u * static_cast<uint32_t>(3 * r + c); }
float element(const uint8_t* rdram, uint32_t m, int r, int c) { return read_f32(rdram, at(m, r, c)); }
float component(const uint8_t* rdram, uint32_t v, int i) { return read_f32(rdram, v + 4u * static_cast<uint32_t>(i)); }

bool exponent_is_finite(float x) { return ((float_to_bits(x) >> 23) & 0xFFu) != 0xFFu; }

// 1 / h for a positive h, else 1.0.
float reciprocal_or_one(float h) { return static_cast<double>(h) <= 0.0 ? 1.0f : to_single(1.0 / static_cast<double>(h)); }

// A rotation in place of two rows (or, from the right, two columns) of a 3x3 matrix.
void rotate_pair(uint8_t* rdram, zirera_context* ctx, float angle, uint32_t m, uint32_t window, int first,
                 int second, bool columns) {
    double a = angle;
    if (a >= read_f64(rdram, window) && a <= read_f64(rdram, window + 8)) return;
    float sn = sine_of(rdram, ctx, angle);
    float cs = cosine_of(rdram, ctx, angle);
    for (int k = 0; k < 3; ++k) {
        uint32_t p1 = columns ? at(m, k, first) : at(m, first, k);
        uint32_t p2 = columns ? at(m, k, second) : at(m, second, k);
        float e1 = read_f32(rdram, p1), e2 = read_f32(rdram, p2);
        write_f32(rdram, p1, e1 * cs - e2 * sn);
        write_f32(rdram, p2, sn * e1 + e2 * cs);
    }
}

// The wrapping loops: down while above the high bound, then up while at or below the low bound.
float wrap(const uint8_t* rdram, float x, const WrapConstants& k) {
    while (static_cast<double>(x) > read_f64(rdram, k.high)) x = to_single(static_cast<double>(x) - read_f64(rdram, k.step_down));
    while (static_cast<double>(x) <= read_f64(rdram, k.low)) x = to_single(static_cast<double>(x) + read_f64(rdram, k.step_up));
    return x;
}

struct Trig {
    float s1, c1, s2, c2, s3, c3;
};
Trig angle_trig(uint8_t* rdram, zirera_context* ctx, uint32_t angles) {
    float g1 = component(rdram, angles, 0), g2 = component(rdram, angles, 1), g3 = component(rdram, angles, 2);
    Trig t;
    t.s1 = sine_of(rdram, ctx, g1);
    t.c1 = cosine_of(rdram, ctx, g1);
    t.s2 = sine_of(rdram, ctx, g2);
    t.c2 = cosine_of(rdram, ctx, g2);
    t.s3 = sine_of(rdram, ctx, g3);
    t.c3 = cosine_of(rdram, ctx, g3);
    return t;
}

void write_rows(uint8_t* rdram, uint32_t m, const float (&e)[9]) {
    for (uint32_t i = 0; i < 9; ++i) write_f32(rdram, m + 4 * i, e[i]);
}

} // namespace

namespace brelk::game::graphics {

float sine_of(uint8_t* rdram, zirera_context* ctx, float x) { return call_float(rdram, ctx, kernel::sine, x); }
float cosine_of(uint8_t* rdram, zirera_context* ctx, float x) { return call_float(rdram, ctx, kernel::cosine, x); }
float square_root_of(uint8_t* rdram, zirera_context* ctx, float x) { return call_float(rdram, ctx, kernel::square_root, x); }

float approximate_length_of(const uint8_t* rdram, float x, float y) {
    float ax = static_cast<double>(x) < 0.0 ? -x : x;
    float ay = static_cast<double>(y) < 0.0 ? -y : y;
    float big = ax < ay ? ay : ax;
    float small = ay <= ax ? ay : ax;
    double b = big, s = small;
    uint32_t k;
    if (s > 0.5 * b) {
        if (s <= 0.75 * b) k = s > 0.625 * b ? 5 : 4;
        else k = s > 0.875 * b ? 7 : 6;
    } else {
        if (s <= 0.25 * b) k = s <= 0.125 * b ? 0 : 1;
        else k = s <= 0.375 * b ? 2 : 3;
    }
    return to_single(read_f64(rdram, length_coefficients + 8 * k) * s + b);
}

float normalise_vector(uint8_t* rdram, uint32_t v) {
    float l = approximate_length_of(rdram, approximate_length_of(rdram, component(rdram, v, 0), component(rdram, v, 2)),
                                    component(rdram, v, 1));
    float k = reciprocal_or_one(l);
    for (int i = 0; i < 3; ++i) write_f32(rdram, v + 4u * static_cast<uint32_t>(i), component(rdram, v, i) * k);
    return l;
}

float exact_normalise_vector(uint8_t* rdram, zirera_context* ctx, uint32_t v) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float c = component(rdram, v, i);
        double threshold = read_f64(rdram, i == 0 ? normalise_threshold_x : normalise_threshold_yz);
        if (exponent_is_finite(c) && std::fabs(static_cast<double>(c)) > threshold) sum = c * c + sum;
    }
    if (!exponent_is_finite(sum) || !(static_cast<double>(sum) > read_f64(rdram, normalise_threshold_sum))) return 0.0f;
    float l = square_root_of(rdram, ctx, sum);
    float k = to_single(1.0 / static_cast<double>(l));
    for (int i = 0; i < 3; ++i) write_f32(rdram, v + 4u * static_cast<uint32_t>(i), component(rdram, v, i) * k);
    return l;
}

void vector_times_matrix(uint8_t* rdram, uint32_t v, uint32_t out, uint32_t m) {
    for (int j = 0; j < 3; ++j) {
        float r = (component(rdram, v, 0) * element(rdram, m, 0, j) + component(rdram, v, 1) * element(rdram, m, 1, j)) +
                  component(rdram, v, 2) * element(rdram, m, 2, j);
        write_f32(rdram, out + 4u * static_cast<uint32_t>(j), r);
    }
}

void point_times_transform(uint8_t* rdram, uint32_t p, uint32_t out, uint32_t m) {
    for (int j = 0; j < 3; ++j) {
        float r = ((component(rdram, p, 0) * element(rdram, m, 0, j) + component(rdram, p, 1) * element(rdram, m, 1, j)) +
                   component(rdram, p, 2) * element(rdram, m, 2, j)) +
                  element(rdram, m, 3, j);
        write_f32(rdram, out + 4u * static_cast<uint32_t>(j), r);
    }
}

void matrix_times_column(uint8_t* rdram, uint32_t v, uint32_t out, uint32_t m) {
    for (int i = 0; i < 3; ++i) {
        float r = (element(rdram, m, i, 0) * component(rdram, v, 0) + element(rdram, m, i, 1) * component(rdram, v, 1)) +
                  element(rdram, m, i, 2) * component(rdram, v, 2);
        write_f32(rdram, out + 4u * static_cast<uint32_t>(i), r);
    }
}

float determinant_of(const uint8_t* rdram, uint32_t r0, uint32_t r1, uint32_t r2) {
    Vec3 a = read_vec3(rdram, r0), b = read_vec3(rdram, r1), c = read_vec3(rdram, r2);
    float t1 = (a.x * b.y) * c.z, t2 = (a.y * b.z) * c.x, t3 = (a.z * b.x) * c.y;
    float t4 = (b.y * c.x) * a.z, t5 = (b.z * c.y) * a.x, t6 = (b.x * c.z) * a.y;
    return ((((t1 + t2) + t3) - t4) - t5) - t6;
}

void direction_angles(uint8_t* rdram, zirera_context* ctx, uint32_t v, uint32_t yaw, uint32_t pitch) {
    write_f32(rdram, yaw, arc_tangent2_of(rdram, ctx, component(rdram, v, 0), component(rdram, v, 2)));
    float h = approximate_length_of(rdram, component(rdram, v, 0), component(rdram, v, 2));
    write_f32(rdram, pitch, arc_tangent2_of(rdram, ctx, component(rdram, v, 1), h));
}

} // namespace brelk::game::graphics

extern "C" {

// Approximate length of (x, y): the larger part plus a per-ratio fraction of the smaller.
void func_80082E34(uint8_t* rdram, zirera_context* ctx) { set_float_result(ctx, approximate_length_of(rdram, f12(ctx), f14(ctx))); }

// A random float from 0 up to about the limit.
void func_80083068(uint8_t* rdram, zirera_context* ctx) {
    float x = f12(ctx);
    uint32_t r = call_with(rdram, ctx, kernel::random_number) & 0x7FFFu;
    set_float_result(ctx, to_single(static_cast<double>(cvt_s_w(static_cast<int32_t>(r)) * x) / read_f64(rdram, random_divisor)));
}

// Seeds the game's random generator.
void func_800830B4(uint8_t* rdram, zirera_context* ctx) { call_with(rdram, ctx, kernel::set_random_state, arg_u32(ctx, 0)); }

// The three angles of the first Euler order from a matrix.
void func_800830D4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0), out = arg_u32(ctx, 1);
    double e = read_f64(rdram, gimbal_epsilon);
    float g1, g2, g3;
    if (std::fabs(static_cast<double>(element(rdram, m, 1, 2))) < e && std::fabs(static_cast<double>(element(rdram, m, 2, 2))) < e) {
        g1 = arc_tangent2_of(rdram, ctx, element(rdram, m, 2, 1), element(rdram, m, 1, 1));
        g2 = read_f32(rdram, element(rdram, m, 0, 2) >= 0.0f ? gimbal_pitch_positive : gimbal_pitch_negative);
        g3 = 0.0f;
    } else {
        float m22 = element(rdram, m, 2, 2), m12 = element(rdram, m, 1, 2);
        g1 = m22 >= 0.0f ? arc_tangent2_of(rdram, ctx, -m12, m22) : arc_tangent2_of(rdram, ctx, m12, -m22);
        float q = element(rdram, m, 2, 2) / cosine_of(rdram, ctx, g1);
        g2 = arc_tangent2_of(rdram, ctx, -element(rdram, m, 0, 2), q);
        g3 = arc_tangent2_of(rdram, ctx, -element(rdram, m, 0, 1) / q, element(rdram, m, 0, 0) / q);
    }
    write_vec3(rdram, out, {g1, g2, g3});
}

// Interpolates two 4-float keys (quaternions), each component kept within (-1, 1].
void func_80083234(uint8_t* rdram, zirera_context* ctx) {
    float t = f12(ctx);
    uint32_t k0 = arg_u32(ctx, 1), k1 = arg_u32(ctx, 2), out = arg_u32(ctx, 3);
    if (static_cast<double>(t) < read_f64(rdram, key_lower_bound)) {
        copy_words(rdram, out, k0, 4);
        return;
    }
    if (static_cast<double>(t) > read_f64(rdram, key_upper_bound)) {
        copy_words(rdram, out, k1, 4);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        float a = read_f32(rdram, k0 + 4 * i), b = read_f32(rdram, k1 + 4 * i);
        float v = (b - a) * t + a;
        if (static_cast<double>(v) > 1.0) v = to_single(static_cast<double>(v) - 2.0);
        else if (static_cast<double>(v) < -1.0) v = to_single(static_cast<double>(v) + 2.0);
        write_f32(rdram, out + 4 * i, v);
    }
}

// Rotation matrix of a quaternion (x, y, z, w); flag 0 scales by its norm, else assumes a unit one.
void func_800833E8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0), q = arg_u32(ctx, 1);
    float x = read_f32(rdram, q), y = read_f32(rdram, q + 4), z = read_f32(rdram, q + 8), w = read_f32(rdram, q + 12);
    float s;
    if (arg_u32(ctx, 2) == 0) {
        float n = ((y * y + x * x) + z * z) + w * w;
        s = static_cast<double>(n) <= 0.0 ? 0.0f : to_single(2.0 / static_cast<double>(n));
    } else {
        s = 2.0f;
    }
    float xs = x * s, ys = y * s, zs = z * s;
    float xx = xs * x, yy = y * ys, zz = z * zs;
    float e[9];
    e[0] = to_single(1.0 - static_cast<double>(yy + zz));
    e[4] = to_single(1.0 - static_cast<double>(xx + zz));
    e[8] = to_single(1.0 - static_cast<double>(yy + xx));
    float p = x * ys, r = zs * w;
    e[1] = -(p + r);
    e[3] = r - p;
    p = y * zs;
    r = w * xs;
    e[5] = -(p + r);
    e[7] = r - p;
    p = x * zs;
    r = w * ys;
    e[2] = p - r;
    e[6] = r + p;
    write_rows(rdram, m, e);
}

// Matrix of three Euler angles, first order.
void func_800835B4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0);
    Trig t = angle_trig(rdram, ctx, arg_u32(ctx, 1));
    float e[9];
    e[0] = t.c3 * t.c2;
    e[1] = -(t.s3 * t.c2);
    e[2] = -t.s2;
    e[3] = t.s3 * t.c1 - (t.c3 * t.s2) * t.s1;
    e[4] = t.c1 * t.c3 + (t.s2 * t.s3) * t.s1;
    e[5] = -(t.c2 * t.s1);
    e[6] = (t.c3 * t.s2) * t.c1 + t.s1 * t.s3;
    e[7] = t.s1 * t.c3 - (t.s2 * t.s3) * t.c1;
    e[8] = t.c2 * t.c1;
    write_rows(rdram, m, e);
}

// Matrix of three Euler angles, second order (the animation's).
void func_8008370C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0);
    Trig t = angle_trig(rdram, ctx, arg_u32(ctx, 1));
    float e[9];
    e[0] = t.c3 * t.c2;
    e[1] = -(t.c1 * t.s3) - (t.s1 * t.s2) * t.c3;
    e[2] = t.s3 * t.s1 - t.c3 * (t.c1 * t.s2);
    e[3] = t.s3 * t.c2;
    e[4] = t.c1 * t.c3 - t.s3 * (t.s1 * t.s2);
    e[5] = -(t.s1 * t.c3) - t.s3 * (t.c1 * t.s2);
    e[6] = t.s2;
    e[7] = t.s1 * t.c2;
    e[8] = t.c1 * t.c2;
    write_rows(rdram, m, e);
}

// An angle wrapped into [0, one turn).
void func_80083840(uint8_t* rdram, zirera_context* ctx) {
    float x = f12(ctx);
    double t = read_f64(rdram, turn);
    while (static_cast<double>(x) >= t) x = to_single(static_cast<double>(x) - t);
    while (static_cast<double>(x) < 0.0) x = to_single(static_cast<double>(x) + t);
    set_float_result(ctx, x);
}

// An angle wrapped into its half-open window.
void func_800838B4(uint8_t* rdram, zirera_context* ctx) { set_float_result(ctx, wrap(rdram, f12(ctx), wrap_one)); }

// The wrapped sum of two angles.
void func_80083944(uint8_t* rdram, zirera_context* ctx) { set_float_result(ctx, wrap(rdram, f12(ctx) + f14(ctx), wrap_sum)); }

// The wrapped difference of two angles.
void func_800839E0(uint8_t* rdram, zirera_context* ctx) {
    set_float_result(ctx, wrap(rdram, f12(ctx) - f14(ctx), wrap_difference));
}

// Yaw and pitch of a direction.
void func_80083A7C(uint8_t* rdram, zirera_context* ctx) {
    direction_angles(rdram, ctx, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2));
}

// Determinant of the matrix of three rows.
void func_80083AEC(uint8_t* rdram, zirera_context* ctx) {
    set_float_result(ctx, determinant_of(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2)));
}

// Flattens a vector onto the ice and normalises it by its approximate length; returns that length.
void func_80083BD8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t v = arg_u32(ctx, 0);
    float h = approximate_length_of(rdram, component(rdram, v, 0), component(rdram, v, 2));
    float k = reciprocal_or_one(h);
    write_f32(rdram, v + 4, 0.0f);
    write_f32(rdram, v, component(rdram, v, 0) * k);
    write_f32(rdram, v + 8, component(rdram, v, 2) * k);
    set_float_result(ctx, h);
}

// Normalises a vector by its true length, leaving out tiny and non-finite components.
void func_80083C68(uint8_t* rdram, zirera_context* ctx) { set_float_result(ctx, exact_normalise_vector(rdram, ctx, arg_u32(ctx, 0))); }

// Normalises a vector by its approximate length; returns that length.
void func_80083E0C(uint8_t* rdram, zirera_context* ctx) { set_float_result(ctx, normalise_vector(rdram, arg_u32(ctx, 0))); }

// A point through a 4x3 transform.
void func_80083EB4(uint8_t* rdram, zirera_context* ctx) { point_times_transform(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2)); }

// A row vector times a 3x3 matrix.
void func_80083F6C(uint8_t* rdram, zirera_context* ctx) { vector_times_matrix(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2)); }

// Dot product of a vector with row 2 of a matrix.
void func_8008400C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t v = arg_u32(ctx, 0), m = arg_u32(ctx, 1);
    set_float_result(ctx, (component(rdram, v, 0) * element(rdram, m, 2, 0) + component(rdram, v, 1) * element(rdram, m, 2, 1)) +
                              component(rdram, v, 2) * element(rdram, m, 2, 2));
}

// Dot product of two vectors.
void func_80084040(uint8_t* rdram, zirera_context* ctx) {
    uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 1);
    set_float_result(ctx, (component(rdram, a, 0) * component(rdram, b, 0) + component(rdram, a, 1) * component(rdram, b, 1)) +
                              component(rdram, a, 2) * component(rdram, b, 2));
}

// A 3x3 matrix times a column vector.
void func_80084074(uint8_t* rdram, zirera_context* ctx) { matrix_times_column(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2)); }

// The 4x3 transform B followed by A.
void func_80084114(uint8_t* rdram, zirera_context* ctx) {
    uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 1), out = arg_u32(ctx, 2);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float r = (element(rdram, b, i, 0) * element(rdram, a, 0, j) + element(rdram, b, i, 1) * element(rdram, a, 1, j)) +
                      element(rdram, b, i, 2) * element(rdram, a, 2, j);
            write_f32(rdram, at(out, i, j), r);
        }
        float t = ((element(rdram, b, 3, 0) * element(rdram, a, 0, i) + element(rdram, b, 3, 1) * element(rdram, a, 1, i)) +
                   element(rdram, b, 3, 2) * element(rdram, a, 2, i)) +
                  element(rdram, a, 3, i);
        write_f32(rdram, at(out, 3, i), t);
    }
}

// Rotates a matrix about Z in place.
void func_8008422C(uint8_t* rdram, zirera_context* ctx) { rotate_pair(rdram, ctx, f12(ctx), arg_u32(ctx, 1), window_z, 0, 1, false); }

// Rotates a matrix about X in place.
void func_80084314(uint8_t* rdram, zirera_context* ctx) { rotate_pair(rdram, ctx, f12(ctx), arg_u32(ctx, 1), window_x, 1, 2, false); }

// Rotates a matrix about Y in place.
void func_800843FC(uint8_t* rdram, zirera_context* ctx) { rotate_pair(rdram, ctx, f12(ctx), arg_u32(ctx, 1), window_y, 0, 2, false); }

// Rotates a matrix about Y from the right, in place.
void func_800844E4(uint8_t* rdram, zirera_context* ctx) {
    rotate_pair(rdram, ctx, f12(ctx), arg_u32(ctx, 1), window_y_right, 0, 2, true);
}

// Scales a 3x3 matrix into another.
void func_800845CC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0), out = arg_u32(ctx, 1);
    float s = bits_to_float(arg_u32(ctx, 2));
    for (uint32_t i = 0; i < 9; ++i) write_f32(rdram, out + 4 * i, read_f32(rdram, m + 4 * i) * s);
}

// Copies a 3x3 matrix.
void func_80084620(uint8_t* rdram, zirera_context* ctx) { copy_words(rdram, arg_u32(ctx, 1), arg_u32(ctx, 0), 9); }

} // extern "C"
