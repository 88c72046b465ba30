// The drivers built for the host, calling the host builds of the test functions.
#include "drivers.hpp"

#include "doubleword_models.hpp"
#include "native_functions.hpp"

namespace native {

std::array<uint8_t, 32>& d_unaligned_scratch() {
    static std::array<uint8_t, 32> model = [] {
        std::array<uint8_t, 32> m;
        for (int i = 0; i < 32; ++i) m[i] = uint8_t(i + 1);
        return m;
    }();
    return model;
}

// The doubleword functions exist on the host only as models in a header: these out-of-line
// forms are called like the other host builds, never inlined into the drivers.
__attribute__((noipa)) long long d_arith(long long a, long long b) { return (long long)N64Zirera::testing::d_arith(a, b); }
__attribute__((noipa)) long long d_shift_variable(long long a, long long b) {
    return (long long)N64Zirera::testing::d_shift_variable(a, b);
}
__attribute__((noipa)) long long d_multiply(long long a, long long b) { return (long long)N64Zirera::testing::d_multiply(a, b); }
__attribute__((noipa)) long long d_divide(long long a, long long b) { return (long long)N64Zirera::testing::d_divide(a, b); }
__attribute__((noipa)) long long d_unaligned(unsigned from, unsigned, unsigned to) {
    return (long long)N64Zirera::testing::d_unaligned(d_unaligned_scratch(), from, to);
}

#include "drivers.c"

}  // namespace native
