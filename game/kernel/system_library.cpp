// The game's system library: byte and string routines, sine, cosine and square root, and the
// builders of float and fixed-point 4x4 matrices.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;

extern "C" {
void func_8008FAA0(uint8_t* rdram, zirera_context* ctx);
void func_8008FC60(uint8_t* rdram, zirera_context* ctx);
void func_8008FDD0(uint8_t* rdram, zirera_context* ctx);
void func_80093950(uint8_t* rdram, zirera_context* ctx);
void func_80093B10(uint8_t* rdram, zirera_context* ctx);
void func_80093DA0(uint8_t* rdram, zirera_context* ctx);
void func_80093EA0(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// Float matrix element (row, column).
uint32_t element(uint32_t m, int row, int column) { return m + 16u * static_cast<uint32_t>(row) + 4u * static_cast<uint32_t>(column); }
void set(uint8_t* rdram, uint32_t m, int row, int column, float v) { write_f32(rdram, element(m, row, column), v); }

void identity(uint8_t* rdram, uint32_t m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) set(rdram, m, i, j, i == j ? 1.0f : 0.0f);
}

void scale_all(uint8_t* rdram, uint32_t m, float scale) {
    for (int i = 0; i < 16; ++i) write_f32(rdram, m + 4u * static_cast<uint32_t>(i), read_f32(rdram, m + 4u * static_cast<uint32_t>(i)) * scale);
}

// Nearest integer with halves away from zero, as the game reduces its arguments.
double nearest(double d) { return static_cast<double>(trunc_w(d >= 0.0 ? d + 0.5 : d - 0.5)); }

double polynomial(const uint8_t* rdram, uint32_t coefficients, double r) {
    double r2 = r * r;
    double c1 = read_f64(rdram, coefficients), c2 = read_f64(rdram, coefficients + 8);
    double c3 = read_f64(rdram, coefficients + 16), c4 = read_f64(rdram, coefficients + 24);
    return r + r * r2 * (c1 + r2 * (c2 + r2 * (c3 + r2 * c4)));
}

uint32_t exponent_bits(float x) { return (float_to_bits(x) >> 22) & 0x1FFu; }

float sine(const uint8_t* rdram, float x) {
    uint32_t e = exponent_bits(x);
    double dx = x;
    if (e < 0xFF) {
        if (e < 0xE6) return x;
        return to_single(polynomial(rdram, 0x800B6B88, dx));
    }
    if (e >= 0x136) return std::isnan(x) ? read_f32(rdram, 0x800B6F20) : read_f32(rdram, 0x800B6BC0);
    double n = nearest(dx * read_f64(rdram, 0x800B6BA8));
    double r = (dx - n * read_f64(rdram, 0x800B6BB0)) - n * read_f64(rdram, 0x800B6BB8);
    double p = polynomial(rdram, 0x800B6B88, r);
    return to_single((static_cast<int64_t>(n) & 1) ? -p : p);
}

float cosine(const uint8_t* rdram, float x) {
    uint32_t e = exponent_bits(x);
    if (e >= 0x136) return std::isnan(x) ? read_f32(rdram, 0x800B6F20) : read_f32(rdram, 0x800B6C10);
    double a = std::fabs(static_cast<double>(x));
    double n = nearest(a * read_f64(rdram, 0x800B6BF8) + 0.5);
    double r = (a - (n - 0.5) * read_f64(rdram, 0x800B6C00)) - (n - 0.5) * read_f64(rdram, 0x800B6C08);
    double p = polynomial(rdram, 0x800B6BD8, r);
    return to_single((static_cast<int64_t>(n) & 1) ? -p : p);
}

float float_arg(const uint8_t* rdram, const zirera_context* ctx, int n) {
    return n < 4 ? bits_to_float(arg_u32(ctx, n)) : bits_to_float(stack_arg(rdram, ctx, n));
}

// Runs a float builder into a matrix of this frame and converts it into the fixed-point matrix
// at a0; the builder's arguments after its matrix are passed on unchanged (a1..a3 and `stack_words`).
void build_fixed(uint8_t* rdram, zirera_context* ctx, zirera_func_t* builder, int stack_words) {
    uint32_t fixed = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x68);
    for (int i = 4; i < 4 + stack_words; ++i) frame.set_outgoing_arg(i, frame.incoming_arg(i));
    uint32_t matrix = frame.local(0x28);
    set_arg(ctx, 0, matrix);
    builder(rdram, ctx);
    set_arg(ctx, 0, matrix);
    set_arg(ctx, 1, fixed);
    func_80093DA0(rdram, ctx);
}

} // namespace

extern "C" {

// Returns at once.
void func_80001D04(uint8_t*, zirera_context*) {}

// Copies count bytes forwards (memcpy), returns the destination.
void func_8008D7B0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0);
    copy_bytes(rdram, dst, arg_u32(ctx, 1), arg_u32(ctx, 2));
    set_result(ctx, dst);
}

// Length of a terminated string.
void func_8008D7DC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = arg_u32(ctx, 0), n = 0;
    while (read_u8(rdram, s + n) != 0) ++n;
    set_result(ctx, n);
}

// First occurrence of a character (low 8 bits) in a string, the terminator included; 0 if none.
void func_8008D804(uint8_t* rdram, zirera_context* ctx) {
    uint32_t s = arg_u32(ctx, 0);
    uint8_t c = static_cast<uint8_t>(arg_u32(ctx, 1));
    for (;; ++s) {
        uint8_t b = read_u8(rdram, s);
        if (b == c) {
            set_result(ctx, s);
            return;
        }
        if (b == 0) {
            set_result(ctx, 0u);
            return;
        }
    }
}

// Sine of f12.
void func_8008FAA0(uint8_t* rdram, zirera_context* ctx) { set_float_result(ctx, sine(rdram, f12(ctx))); }

// Cosine of f12.
void func_8008FC60(uint8_t* rdram, zirera_context* ctx) { set_float_result(ctx, cosine(rdram, f12(ctx))); }

// Look-at view matrix from eye (a1..a3), target and up (stack).
void func_8008FDD0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0);
    float ex = float_arg(rdram, ctx, 1), ey = float_arg(rdram, ctx, 2), ez = float_arg(rdram, ctx, 3);
    float tx = float_arg(rdram, ctx, 4), ty = float_arg(rdram, ctx, 5), tz = float_arg(rdram, ctx, 6);
    float ux = float_arg(rdram, ctx, 7), uy = float_arg(rdram, ctx, 8), uz = float_arg(rdram, ctx, 9);
    identity(rdram, m);
    float lx = tx - ex, ly = ty - ey, lz = tz - ez;
    float inv = to_single(-1.0 / static_cast<double>(std::sqrt(lx * lx + ly * ly + lz * lz)));
    lx *= inv, ly *= inv, lz *= inv;
    float rx = uy * lz - uz * ly, ry = uz * lx - ux * lz, rz = ux * ly - uy * lx;
    inv = 1.0f / std::sqrt(rx * rx + ry * ry + rz * rz);
    rx *= inv, ry *= inv, rz *= inv;
    float vx = ly * rz - lz * ry, vy = lz * rx - lx * rz, vz = lx * ry - ly * rx;
    inv = 1.0f / std::sqrt(vx * vx + vy * vy + vz * vz);
    vx *= inv, vy *= inv, vz *= inv;
    const float r[3] = {rx, ry, rz}, u[3] = {vx, vy, vz}, l[3] = {lx, ly, lz};
    for (int i = 0; i < 3; ++i) {
        set(rdram, m, i, 0, r[i]);
        set(rdram, m, i, 1, u[i]);
        set(rdram, m, i, 2, l[i]);
        set(rdram, m, i, 3, 0.0f);
    }
    set(rdram, m, 3, 0, -(ex * rx + ey * ry + ez * rz));
    set(rdram, m, 3, 1, -(ex * vx + ey * vy + ez * vz));
    set(rdram, m, 3, 2, -(ex * lx + ey * ly + ez * lz));
    set(rdram, m, 3, 3, 1.0f);
}

// Look-at into a fixed-point matrix.
void func_80090088(uint8_t* rdram, zirera_context* ctx) { build_fixed(rdram, ctx, func_8008FDD0, 6); }

// Single-precision square root; negative arguments give NaN.
void func_80090100(uint8_t*, zirera_context* ctx) { set_float_result(ctx, sqrt_s(f12(ctx))); }

// Orthographic projection, scaled.
void func_80093950(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0);
    float l = float_arg(rdram, ctx, 1), r = float_arg(rdram, ctx, 2), b = float_arg(rdram, ctx, 3);
    float t = float_arg(rdram, ctx, 4), n = float_arg(rdram, ctx, 5), f = float_arg(rdram, ctx, 6);
    float scale = float_arg(rdram, ctx, 7);
    identity(rdram, m);
    set(rdram, m, 0, 0, 2.0f / (r - l));
    set(rdram, m, 1, 1, 2.0f / (t - b));
    set(rdram, m, 2, 2, -2.0f / (f - n));
    set(rdram, m, 3, 0, -(l + r) / (r - l));
    set(rdram, m, 3, 1, -(t + b) / (t - b));
    set(rdram, m, 3, 2, -(f + n) / (f - n));
    set(rdram, m, 3, 3, 1.0f);
    scale_all(rdram, m, scale);
}

// Orthographic projection into a fixed-point matrix.
void func_80093AA4(uint8_t* rdram, zirera_context* ctx) { build_fixed(rdram, ctx, func_80093950, 4); }

// Perspective projection, scaled, with the optional normalisation value for the microcode.
void func_80093B10(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0), norm = arg_u32(ctx, 1);
    float fovy = float_arg(rdram, ctx, 2), aspect = float_arg(rdram, ctx, 3);
    float n = float_arg(rdram, ctx, 4), f = float_arg(rdram, ctx, 5), scale = float_arg(rdram, ctx, 6);
    identity(rdram, m);
    float a = to_single(read_f64(rdram, 0x800B6EC0) * static_cast<double>(fovy));
    float h = a / 2.0f;
    float k = cosine(rdram, h) / sine(rdram, h);
    set(rdram, m, 0, 0, k / aspect);
    set(rdram, m, 1, 1, k);
    set(rdram, m, 2, 2, (n + f) / (n - f));
    set(rdram, m, 2, 3, -1.0f);
    set(rdram, m, 3, 2, 2.0f * n * f / (n - f));
    set(rdram, m, 3, 3, 0.0f);
    scale_all(rdram, m, scale);
    if (norm != 0) {
        if (n + f <= 2.0f) {
            write_u16(rdram, norm, 0xFFFF);
        } else {
            uint16_t v = static_cast<uint16_t>(trunc_w(131072.0 / static_cast<double>(n + f)));
            write_u16(rdram, norm, v == 0 ? 1 : v);
        }
    }
}

// Perspective projection into a fixed-point matrix.
void func_80093D40(uint8_t* rdram, zirera_context* ctx) { build_fixed(rdram, ctx, func_80093B10, 3); }

// Float matrix (a0) to the microcode's fixed-point matrix (a1).
void func_80093DA0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0), fixed = arg_u32(ctx, 1);
    for (uint32_t k = 0; k < 16; k += 2) {
        uint32_t e0 = static_cast<uint32_t>(trunc_w(read_f32(rdram, m + 4 * k) * 65536.0f));
        uint32_t e1 = static_cast<uint32_t>(trunc_w(read_f32(rdram, m + 4 * k + 4) * 65536.0f));
        write_u32(rdram, fixed + 2 * k, (e0 & 0xFFFF0000u) | (e1 >> 16));
        write_u32(rdram, fixed + 0x20 + 2 * k, (e0 << 16) | (e1 & 0xFFFFu));
    }
}

// Identity float matrix.
void func_80093EA0(uint8_t* rdram, zirera_context* ctx) { identity(rdram, arg_u32(ctx, 0)); }

// Identity fixed-point matrix.
void func_80093F28(uint8_t* rdram, zirera_context* ctx) {
    uint32_t fixed = arg_u32(ctx, 0);
    for (uint32_t k = 0; k < 16; k += 2) {
        uint32_t row = k / 4, column = k % 4;
        uint32_t high = (row == column ? 0x00010000u : 0u) | (row == column + 1 ? 1u : 0u);
        write_u32(rdram, fixed + 2 * k, high);
        write_u32(rdram, fixed + 0x20 + 2 * k, 0);
    }
}

// Fixed-point matrix (a1) back to floats (a0).
void func_80093F58(uint8_t* rdram, zirera_context* ctx) {
    uint32_t m = arg_u32(ctx, 0), fixed = arg_u32(ctx, 1);
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t integer = read_u16(rdram, fixed + 2 * k), fraction = read_u16(rdram, fixed + 0x20 + 2 * k);
        write_f32(rdram, m + 4 * k, static_cast<float>(static_cast<int32_t>((integer << 16) | fraction)) / 65536.0f);
    }
}

// Stores count zero bytes.
void func_80094A30(uint8_t* rdram, zirera_context* ctx) { fill_bytes(rdram, arg_u32(ctx, 0), 0, arg_u32(ctx, 1)); }

// Returns the word at 0x800A9170.
void func_800956F0(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, read_u32(rdram, 0x800A9170)); }

// Builds the controller-read request for every channel in the 64-byte buffer at 0x8013BFF0:
// per channel the read command with its reply bytes preset to 0xFF, then the end mark.
void func_8008C27C(uint8_t* rdram, zirera_context*) {
    constexpr uint32_t buffer = 0x8013BFF0;
    fill_bytes(rdram, buffer, 0, 64);
    write_u32(rdram, buffer + 0x3C, 1);
    const uint32_t channels = read_u8(rdram, 0x8013C031);
    uint32_t p = buffer;
    for (uint32_t channel = 0; channel < channels; ++channel, p += 8) {
        write_u8(rdram, p, 0xFF);
        write_u8(rdram, p + 1, 0x01);
        write_u8(rdram, p + 2, 0x04);
        write_u8(rdram, p + 3, 0x01);
        write_u16(rdram, p + 4, 0xFFFF);
        write_u8(rdram, p + 6, 0xFF);
        write_u8(rdram, p + 7, 0xFF);
    }
    write_u8(rdram, p, 0xFE);
}

// Copies a task record to 0x8013D290 and turns its nonzero addresses into physical ones.
void func_8008D160(uint8_t* rdram, zirera_context* ctx) {
    constexpr uint32_t copy = 0x8013D290;
    constexpr uint32_t address_fields[] = {0x10, 0x18, 0x20, 0x28, 0x2C, 0x30, 0x38};
    call_with(rdram, ctx, 0x80095A70, arg_u32(ctx, 0), copy, 64u);
    for (uint32_t field : address_fields) {
        const uint32_t address = read_u32(rdram, copy + field);
        if (address != 0) write_u32(rdram, copy + field, call_with(rdram, ctx, kernel::os::virtual_to_physical, address));
    }
    set_result(ctx, copy);
}

// Copies count bytes from a0 to a1, correct for overlapping ranges.
void func_80095A70(uint8_t* rdram, zirera_context* ctx) {
    uint32_t src = arg_u32(ctx, 0), dst = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    if (dst > src) {
        for (uint32_t i = n; i-- > 0;) write_u8(rdram, dst + i, read_u8(rdram, src + i));
    } else {
        copy_bytes(rdram, dst, src, n);
    }
    set_result(ctx, dst);
}

// 16-bit wrapping sum of count bytes.
void func_80095EC0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t p = arg_u32(ctx, 0);
    int32_t count = arg_s32(ctx, 1);
    uint16_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + read_u8(rdram, p + static_cast<uint32_t>(i)));
    set_result(ctx, uint32_t{sum});
}

// 16-bit sums of 14 halfwords and of their complements.
void func_80095F3C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t block = arg_u32(ctx, 0);
    uint16_t sum = 0, inverted = 0;
    for (uint32_t i = 0; i < 14; ++i) {
        uint16_t h = read_u16(rdram, block + 2 * i);
        sum = static_cast<uint16_t>(sum + h);
        inverted = static_cast<uint16_t>(inverted + static_cast<uint16_t>(~h));
    }
    write_u16(rdram, arg_u32(ctx, 1), sum);
    write_u16(rdram, arg_u32(ctx, 2), inverted);
    set_result(ctx, 0u);
}

// Decrements a nonzero counter and returns 1; returns 0 for a zero counter.
void func_8009BBF0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t counter = arg_u32(ctx, 0);
    uint32_t value = read_u32(rdram, counter);
    if (value == 0) {
        set_result(ctx, 0u);
        return;
    }
    write_u32(rdram, counter, value - 1);
    set_result(ctx, 1u);
}

} // extern "C"
