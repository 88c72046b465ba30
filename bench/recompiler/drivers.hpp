// The drivers of drivers.c, built for the host: each calls one test function `n` times.
#pragma once

#include <array>
#include <cstdint>

// Every function with a driver, in the benchmark's order.
#define BRELK_DRIVEN_FUNCTIONS(X)                                                                                       \
    X(int_mix) X(shifts) X(wide_mul_high) X(wide_mul_high_signed) X(wide_add) X(pick) X(fib) X(call_through_pointer) \
    X(sum_loop) X(float_ops) X(double_ops) X(float_compare) X(float_truncate) X(double_truncate) X(int_to_double)     \
    X(double_to_float) X(divide_rounded) X(divide_rounded_double_low) X(load_unaligned) X(store_unaligned)            \
    X(bytes_and_halves) X(d_arith) X(d_shift_variable) X(d_multiply) X(d_divide) X(d_unaligned)

namespace native {
#define BRELK_DECLARE_DRIVER(name) unsigned drive_##name(int n);
BRELK_DRIVEN_FUNCTIONS(BRELK_DECLARE_DRIVER)
#undef BRELK_DECLARE_DRIVER
// The model of d_unaligned's scratch bytes, shared by every host call of it so that it moves in
// step with the guest's.
std::array<uint8_t, 32>& d_unaligned_scratch();
}  // namespace native
