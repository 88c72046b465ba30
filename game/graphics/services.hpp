// Services of the game graphics: the guest addresses of its routines that other subsystems call,
// its globals and records with their layouts, and the host cores its files share.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"

namespace brelk::game::graphics {

// ---------------------------------------------------------------------------------------------
// Vector, matrix and angle maths (maths.cpp). Vectors are three floats, 3x3 matrices nine floats
// row-major, 4x3 matrices add a translation row at +0x24; points are row vectors on the left.
constexpr uint32_t approximate_length = 0x80082E34;  // func_80082E34 (f12 x, f14 y) -> f0
constexpr uint32_t random_float = 0x80083068;        // func_80083068 (f12 limit) -> f0 in [0, limit)
constexpr uint32_t seed_random = 0x800830B4;         // func_800830B4 (seed)
constexpr uint32_t matrix_to_angles = 0x800830D4;    // func_800830D4 (matrix, 3 floats out)
constexpr uint32_t interpolate_keys = 0x80083234;    // func_80083234 (f12 t, key0, key1, out)
constexpr uint32_t quaternion_to_matrix = 0x800833E8;  // func_800833E8 (matrix out, quaternion, flag)
constexpr uint32_t angles_to_matrix = 0x800835B4;    // func_800835B4 (matrix out, 3 angles)
constexpr uint32_t angles_to_matrix_second_order = 0x8008370C;  // func_8008370C (matrix out, 3 angles)
constexpr uint32_t wrap_turn = 0x80083840;           // func_80083840 (f12 angle) -> f0 in [0, one turn)
constexpr uint32_t wrap_angle = 0x800838B4;          // func_800838B4 (f12 angle) -> f0 wrapped
constexpr uint32_t angle_sum = 0x80083944;           // func_80083944 (f12 a, f14 b) -> f0 wrapped a + b
constexpr uint32_t angle_difference = 0x800839E0;    // func_800839E0 (f12 a, f14 b) -> f0 wrapped a - b
constexpr uint32_t direction_to_angles = 0x80083A7C;  // func_80083A7C (vector, yaw out, pitch out)
constexpr uint32_t determinant = 0x80083AEC;         // func_80083AEC (row 0, row 1, row 2) -> f0
constexpr uint32_t flatten_normalise = 0x80083BD8;   // func_80083BD8 (vector) -> f0 horizontal length
constexpr uint32_t exact_normalise = 0x80083C68;     // func_80083C68 (vector) -> f0 length or 0
constexpr uint32_t normalise = 0x80083E0C;           // func_80083E0C (vector) -> f0 approximate length
constexpr uint32_t transform_point = 0x80083EB4;     // func_80083EB4 (p, out, 4x3 M): out = p M + t
constexpr uint32_t row_times_matrix = 0x80083F6C;    // func_80083F6C (v, out, M): out = v M
constexpr uint32_t dot_row_2 = 0x8008400C;           // func_8008400C (v, M) -> f0 v . M row 2
constexpr uint32_t dot = 0x80084040;                 // func_80084040 (a, b) -> f0
constexpr uint32_t matrix_times_vector = 0x80084074;  // func_80084074 (v, out, M): out = M v
constexpr uint32_t multiply_transforms = 0x80084114;  // func_80084114 (A, B, out): out = B then A
constexpr uint32_t rotate_about_z = 0x8008422C;      // func_8008422C (f12 angle, a1 matrix)
constexpr uint32_t rotate_about_x = 0x80084314;      // func_80084314 (f12 angle, a1 matrix)
constexpr uint32_t rotate_about_y = 0x800843FC;      // func_800843FC (f12 angle, a1 matrix)
constexpr uint32_t rotate_about_y_right = 0x800844E4;  // func_800844E4 (f12 angle, a1 matrix)
constexpr uint32_t scale_matrix = 0x800845CC;        // func_800845CC (source, destination, scale bits)
constexpr uint32_t copy_matrix = 0x80084620;         // func_80084620 (source, destination)

// Inverse trigonometric functions and the tangent (inverse_trig.cpp).
constexpr uint32_t arc_sine_kernel = 0x80081900;     // func_80081900 (f24 x, s1 0 sine / 1 cosine) -> f0, f12
constexpr uint32_t arc_cosine = 0x80081B24;          // func_80081B24 (f12 x) -> f0
constexpr uint32_t arc_sine = 0x80081B84;            // func_80081B84 (f12 x) -> f0
constexpr uint32_t arc_tangent_kernel = 0x80081BF0;  // func_80081BF0 (f12 small x) -> f0
constexpr uint32_t arc_tangent_positive = 0x80081CD8;  // func_80081CD8 (f12 x >= 0) -> f0
constexpr uint32_t arc_tangent = 0x80081DAC;         // func_80081DAC (f12 x) -> f0
constexpr uint32_t arc_tangent2 = 0x80081DF0;        // func_80081DF0 (f12 y, f14 x) -> f0
constexpr uint32_t tangent = 0x800851F0;             // func_800851F0 (f12 x) -> f0

// Segment volumes and contact (contact.cpp).
constexpr uint32_t move_volume = 0x80081F10;         // func_80081F10 (volume, 4x3 matrix)
constexpr uint32_t set_up_volume = 0x80081F50;       // func_80081F50 (volume, p, q, radius bits)
constexpr uint32_t volume_contact = 0x800820FC;      // func_800820FC (volume A, volume B) -> f0 overlap
// func_80082D50 (f12 a, f14 b, a2 k bits, a3 root 1 address, sp+0x10 root 2 address) -> root count
constexpr uint32_t solve_quadratic = 0x80082D50;
constexpr uint32_t contact_vector = 0x801382C0;      // 3 floats: closest approach of the last test
// SegmentVolume (56 bytes).
namespace segment_volume {
constexpr uint32_t local_centre = 0x00;
constexpr uint32_t local_axis = 0x0C;
constexpr uint32_t world_centre = 0x18;
constexpr uint32_t world_axis = 0x24;
constexpr Field<float> reach{0x30};
constexpr Field<float> radius{0x34};
} // namespace segment_volume

// Line fatigue (line_fatigue.cpp).
constexpr uint32_t step_line_fatigue = 0x8007E250;   // func_8007E250 (team)
constexpr uint32_t rest_line_fatigue = 0x8007E898;   // func_8007E898 ()
// f32 [2 teams][3 lines][5 positions], f32 [2 teams][2 goalies].
constexpr uint32_t line_fatigue = 0x8012B710;
constexpr uint32_t goalie_fatigue = 0x8012B788;

// ---------------------------------------------------------------------------------------------
// Host cores shared by the files of the folder.

// Three floats at a guest address.
struct Vec3 {
    float x, y, z;
};
inline Vec3 read_vec3(const uint8_t* rdram, uint32_t a) {
    return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)};
}
inline void write_vec3(uint8_t* rdram, uint32_t a, Vec3 v) {
    write_f32(rdram, a, v.x);
    write_f32(rdram, a + 4, v.y);
    write_f32(rdram, a + 8, v.z);
}
inline void copy_words(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) write_u32(rdram, dst + 4 * i, read_u32(rdram, src + 4 * i));
}

// A routine of one float argument in f12 with a float result, called by guest address.
inline float call_float(uint8_t* rdram, zirera_context* ctx, uint32_t address, float x) {
    set_f12(ctx, x);
    call_address(rdram, ctx, address);
    return float_result(ctx);
}
// A routine of two float arguments in f12 and f14 with a float result.
inline float call_float2(uint8_t* rdram, zirera_context* ctx, uint32_t address, float x, float y) {
    set_f12(ctx, x);
    set_f14(ctx, y);
    call_address(rdram, ctx, address);
    return float_result(ctx);
}
// A routine of integer arguments with a float result.
template <typename... Args>
inline float call_for_float(uint8_t* rdram, zirera_context* ctx, uint32_t address, Args... args) {
    call_with(rdram, ctx, address, args...);
    return float_result(ctx);
}

// The kernel's sine, cosine and square root.
float sine_of(uint8_t* rdram, zirera_context* ctx, float x);
float cosine_of(uint8_t* rdram, zirera_context* ctx, float x);
float square_root_of(uint8_t* rdram, zirera_context* ctx, float x);

// The maths routines as host cores (maths.cpp); each behaves as its guest routine.
float approximate_length_of(const uint8_t* rdram, float x, float y);
float normalise_vector(uint8_t* rdram, uint32_t v);        // func_80083E0C
float exact_normalise_vector(uint8_t* rdram, zirera_context* ctx, uint32_t v);  // func_80083C68
void vector_times_matrix(uint8_t* rdram, uint32_t v, uint32_t out, uint32_t m);  // func_80083F6C
void point_times_transform(uint8_t* rdram, uint32_t p, uint32_t out, uint32_t m);  // func_80083EB4
void matrix_times_column(uint8_t* rdram, uint32_t v, uint32_t out, uint32_t m);  // func_80084074
float determinant_of(const uint8_t* rdram, uint32_t r0, uint32_t r1, uint32_t r2);
void direction_angles(uint8_t* rdram, zirera_context* ctx, uint32_t v, uint32_t yaw, uint32_t pitch);
float arc_tangent2_of(uint8_t* rdram, zirera_context* ctx, float y, float x);

} // namespace brelk::game::graphics
