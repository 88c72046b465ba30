/* Drivers: each calls one test function in a loop, the way mod code calls another function of
   its own block. Built for the guest into the same block as the test functions, and for the host
   against their host builds (another translation unit, so the host calls are real calls too).
   Every driver takes the loop count and returns the sum of the results' bits. */
#ifdef __mips__
typedef unsigned int u32;
typedef unsigned long long u64;
#include "../../tests/lib/V64OvivavEzodizo/N64Zirera/live/fixtures/guest_functions.h"
/* The doubleword functions of doubleword.S. */
long long d_arith(long long a, long long b);
long long d_shift_variable(long long a, long long b);
long long d_multiply(long long a, long long b);
long long d_divide(long long a, long long b);
long long d_unaligned(u32 from, u32 unused, u32 to);
#else
typedef unsigned int u32;
typedef unsigned long long u64;
#endif

static inline u32 float_bits(float f) {
    union { float f; u32 u; } b;
    b.f = f;
    return b.u;
}
static inline u32 double_bits(double d) {
    union { double d; u64 u; } b;
    b.d = d;
    return (u32)b.u ^ (u32)(b.u >> 32);
}
static inline u32 folded(long long v) { return (u32)v ^ (u32)((u64)v >> 32); }

/* Inputs that change with the step: a spread word, a small signed value, a float and a wide. */
#define SPREAD(i) ((int)((u32)(i) * 0x9E3779B9u))
#define SMALL(i) ((i) - 40)
#define FLOAT_A(i) ((float)SMALL(i) * 0.25f + 0.5f)
#define FLOAT_B(i) ((float)((i) & 7) + 1.25f)
#define WIDE(i) ((long long)((u64)(u32)SPREAD(i) << 32 | (u32)SPREAD((i) + 1)))

#define DRIVER(name, expression)          \
    u32 drive_##name(int n) {             \
        u32 s = 0;                        \
        for (int i = 0; i < n; ++i) s += (expression); \
        return s;                         \
    }

DRIVER(int_mix, (u32)int_mix(SPREAD(i), SMALL(i), 3))
DRIVER(shifts, (u32)shifts(SPREAD(i), i))
DRIVER(wide_mul_high, wide_mul_high((u32)SPREAD(i), (u32)i * 977u))
DRIVER(wide_mul_high_signed, (u32)wide_mul_high_signed(SPREAD(i), SMALL(i) * 977))
DRIVER(wide_add, folded(wide_add(WIDE(i), WIDE(i + 7))))
DRIVER(pick, (u32)pick((int)((u32)i % 10u), SPREAD(i)))
DRIVER(fib, (u32)fib(8 + (i & 7)))
DRIVER(call_through_pointer, (u32)call_through_pointer(i, SMALL(i)))
DRIVER(sum_loop, (u32)sum_loop(100 + (i & 7)))
DRIVER(float_ops, float_bits(float_ops(FLOAT_A(i), FLOAT_B(i))))
DRIVER(double_ops, double_bits(double_ops((double)FLOAT_A(i), (double)FLOAT_B(i))))
DRIVER(float_compare, (u32)float_compare(FLOAT_A(i), FLOAT_B(i)))
DRIVER(float_truncate, (u32)float_truncate(FLOAT_A(i) * 3.0f))
DRIVER(double_truncate, (u32)double_truncate((double)FLOAT_A(i) * 1.1))
DRIVER(int_to_double, double_bits(int_to_double(SPREAD(i))))
DRIVER(double_to_float, float_bits(double_to_float((double)FLOAT_A(i) * 1.1)))
DRIVER(divide_rounded, divide_rounded(i & 3, SMALL(i), 3))
DRIVER(divide_rounded_double_low, divide_rounded_double_low(i & 3, SMALL(i), 3))
DRIVER(load_unaligned, (u32)load_unaligned((int)((u32)i % 12u)))
DRIVER(store_unaligned, (u32)store_unaligned((int)((u32)i % 12u), -300 + (int)((u32)i % 12u)))
DRIVER(bytes_and_halves, (u32)bytes_and_halves((int)((u32)i % 12u), -300 + (int)((u32)i % 12u)))
DRIVER(d_arith, folded(d_arith(WIDE(i), WIDE(i + 3))))
DRIVER(d_shift_variable, folded(d_shift_variable(WIDE(i), (long long)i)))
DRIVER(d_multiply, folded(d_multiply(WIDE(i), WIDE(i + 5))))
DRIVER(d_divide, folded(d_divide(WIDE(i), (long long)SMALL(i))))
DRIVER(d_unaligned, folded(d_unaligned((u32)i % 9u, 0, (u32)i * 5u % 17u)))
