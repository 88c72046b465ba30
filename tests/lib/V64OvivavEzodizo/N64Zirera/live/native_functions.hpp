// Host builds of the guest test functions (fixtures/guest_functions.c).
#pragma once

#include <cstdint>

namespace native {
int int_mix(int a, int b, int c);
int shifts(int a, int b);
unsigned wide_mul_high(unsigned a, unsigned b);
int wide_mul_high_signed(int a, int b);
long long wide_add(long long a, long long b);
int pick(int k, int v);
int fib(int n);
int call_through_pointer(int which, int x);
int sum_loop(int n);
float float_ops(float a, float b);
double double_ops(double a, double b);
int float_compare(float a, float b);
int float_truncate(float a);
int double_truncate(double a);
double int_to_double(int a);
float double_to_float(double a);
unsigned divide_rounded(int mode, int num, int den);
unsigned divide_rounded_double_low(int mode, int num, int den);
int load_unaligned(int offset);
int store_unaligned(int offset, int value);
int bytes_and_halves(int offset, int value);
}  // namespace native
