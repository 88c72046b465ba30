// Capsule volumes of the players' contact code (a segment with a radius), their test for touching
// by the closest approach of the two axes, and the real quadratic solver of the tactics code.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;

namespace {

constexpr uint32_t shortest_segment = 0x800B65C0;  // double (ROM data)

float component(const uint8_t* rdram, uint32_t v, uint32_t i) { return read_f32(rdram, v + 4 * i); }

} // namespace

extern "C" {

// Moves a volume into world coordinates by a 4x3 matrix.
void func_80081F10(uint8_t* rdram, zirera_context* ctx) {
    uint32_t v = arg_u32(ctx, 0), m = arg_u32(ctx, 1);
    point_times_transform(rdram, v + segment_volume::local_centre, v + segment_volume::world_centre, m);
    vector_times_matrix(rdram, v + segment_volume::local_axis, v + segment_volume::world_axis, m);
}

// Sets a volume up from two end points and a radius in local coordinates.
void func_80081F50(uint8_t* rdram, zirera_context* ctx) {
    uint32_t v = arg_u32(ctx, 0), p = arg_u32(ctx, 1), q = arg_u32(ctx, 2);
    float radius = bits_to_float(arg_u32(ctx, 3));
    float d[3];
    for (uint32_t k = 0; k < 3; ++k) d[k] = component(rdram, q, k) - component(rdram, p, k);
    float length = square_root_of(rdram, ctx, (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
    float half;
    if (static_cast<double>(length) >= read_f64(rdram, shortest_segment)) {
        for (uint32_t k = 0; k < 3; ++k) {
            write_f32(rdram, v + segment_volume::local_axis + 4 * k, d[k] / length);
            write_f32(rdram, v + segment_volume::local_centre + 4 * k, component(rdram, p, k) + d[k] / 2.0f);
        }
        half = length / 2.0f;
    } else {
        write_vec3(rdram, v + segment_volume::local_axis, {0.0f, 0.0f, 1.0f});
        write_vec3(rdram, v + segment_volume::local_centre, read_vec3(rdram, p));
        half = 0.0f / 2.0f;
    }
    set(rdram, v, segment_volume::radius, radius);
    copy_words(rdram, v + segment_volume::world_centre, v + segment_volume::local_centre, 4);
    set(rdram, v, segment_volume::reach, half + radius);
    copy_words(rdram, v + segment_volume::world_axis + 4, v + segment_volume::local_axis + 4, 2);
}

// Whether two volumes touch: 0.0, or the overlap (rA + rB)^2 - d^2 of their closest approach.
void func_800820FC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    uint32_t va = arg_u32(ctx, 0), vb = arg_u32(ctx, 1);
    Vec3 ca = read_vec3(rdram, va + segment_volume::world_centre);
    Vec3 cb = read_vec3(rdram, vb + segment_volume::world_centre);
    Vec3 d{cb.x - ca.x, cb.y - ca.y, cb.z - ca.z};
    float reach_a = get(rdram, va, segment_volume::reach), reach_b = get(rdram, vb, segment_volume::reach);
    float r = reach_b + reach_a;
    if ((d.y * d.y + d.x * d.x) + d.z * d.z > r * r) {
        set_float_result(ctx, 0.0f);
        return;
    }
    Vec3 a = read_vec3(rdram, va + segment_volume::world_axis);
    Vec3 b = read_vec3(rdram, vb + segment_volume::world_axis);
    Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    float nn = (n.y * n.y + n.x * n.x) + n.z * n.z;
    float radius_a = get(rdram, va, segment_volume::radius), radius_b = get(rdram, vb, segment_volume::radius);
    float s = 0.0f, t = 0.0f;
    if (nn != 0.0f) {
        // The triple products take their rows from guest memory.
        uint32_t rd = frame.local(0x10), ra = frame.local(0x1C), rb = frame.local(0x28), rn = frame.local(0x34);
        write_vec3(rdram, rd, d);
        write_vec3(rdram, ra, a);
        write_vec3(rdram, rb, b);
        write_vec3(rdram, rn, n);
        s = determinant_of(rdram, rd, rb, rn) / nn;
        if (!(-reach_a <= s + radius_b && s - radius_b <= reach_a)) {
            set_float_result(ctx, 0.0f);
            return;
        }
        t = determinant_of(rdram, rd, ra, rn) / nn;
        if (!(-reach_b <= t + radius_a && t - radius_a <= reach_b)) {
            set_float_result(ctx, 0.0f);
            return;
        }
    }
    Vec3 p{ca.x + s * a.x, ca.y + s * a.y, ca.z + s * a.z};
    Vec3 q{cb.x + t * b.x, cb.y + t * b.y, cb.z + t * b.z};
    Vec3 v{q.x - p.x, q.y - p.y, q.z - p.z};
    write_vec3(rdram, contact_vector, v);
    v = read_vec3(rdram, contact_vector);
    float d2 = (v.x * v.x + v.y * v.y) + v.z * v.z;
    float k = radius_b + radius_a;
    k = k * k;
    set_float_result(ctx, k > d2 ? k - d2 : 0.0f);
}

// The real roots of a t^2 + b t + k = 0: their count, the roots written through the addresses.
void func_80082D50(uint8_t* rdram, zirera_context* ctx) {
    float a = f12(ctx), b = f14(ctx);
    float k = bits_to_float(arg_u32(ctx, 2));
    uint32_t root1 = arg_u32(ctx, 3), root2 = stack_arg(rdram, ctx, 4);
    if (a != 0.0f) {
        float d = b * b;
        float f = (a * 4.0f) * k;
        if (f > d) {
            set_result(ctx, 0u);
            return;
        }
        float s = square_root_of(rdram, ctx, d - f);
        float h = 0.5f / a;
        write_f32(rdram, root1, ((-b) - s) * h);
        write_f32(rdram, root2, (s - b) * h);
        set_result(ctx, 2u);
    } else if (b != 0.0f) {
        write_f32(rdram, root1, -k / b);
        set_result(ctx, 1u);
    } else {
        set_result(ctx, 0u);
    }
}

} // extern "C"
