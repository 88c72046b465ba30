// Replacements of the 64-bit arithmetic routines and of the routines that have nothing to do in
// the emulated machine.
#include "vesper/replacements.hpp"

#include <limits>

#include "replacement_args.hpp"

using namespace vesper::replacement;

extern "C" {

// Does 64-bit arithmetic on operands split across the argument registers, a0/a1 and a2/a3, and
// returns the result split across r2 and r3. Inputs for which C++ division is undefined get fixed
// results instead. The remaining routines either leave the registers alone or return 0.
void divide_u64(uint8_t* rdram, zirera_context* ctx) {
    uint64_t dividend = arg_pair(ctx, 0);
    uint64_t divisor = arg_pair(ctx, 2);
    set_result_pair(ctx, divisor == 0 ? ~uint64_t{0} : dividend / divisor);
}

void divide_s64(uint8_t* rdram, zirera_context* ctx) {
    int64_t dividend = static_cast<int64_t>(arg_pair(ctx, 0));
    int64_t divisor = static_cast<int64_t>(arg_pair(ctx, 2));
    int64_t quotient;
    if (divisor == 0) {
        // Division by zero yields a value that depends on the sign: -5 / 0 gives 1, while 5 / 0
        // and 0 / 0 give -1.
        quotient = dividend < 0 ? 1 : -1;
    } else if (divisor == -1 && dividend == std::numeric_limits<int64_t>::min()) {
        // The true quotient, 2^63, does not fit in int64_t, so the dividend is returned, which is
        // that value wrapped to 64 bits.
        quotient = dividend;
    } else {
        quotient = dividend / divisor;
    }
    set_result_pair(ctx, static_cast<uint64_t>(quotient));
}

void multiply_64(uint8_t* rdram, zirera_context* ctx) {
    // The low 64 bits of a product are the same for signed and unsigned operands, so unsigned
    // wraparound serves both: -1 * 2 gives 0xFFFFFFFFFFFFFFFE, which is -2.
    set_result_pair(ctx, arg_pair(ctx, 0) * arg_pair(ctx, 2));
}

void remainder_u64(uint8_t* rdram, zirera_context* ctx) {
    uint64_t dividend = arg_pair(ctx, 0);
    uint64_t divisor = arg_pair(ctx, 2);
    set_result_pair(ctx, divisor == 0 ? dividend : dividend % divisor);
}

void shift_left_64(uint8_t* rdram, zirera_context* ctx) {
    // The count is the low word of the second pair. The mask keeps the C++ shift defined: a count
    // of 64 becomes 0 and returns the value unchanged.
    set_result_pair(ctx, arg_pair(ctx, 0) << (arg_u32(ctx, 3) & 63));
}

// These leave every register as it was; the interrupt routines thereby hand the caller back
// whatever r2 held as its saved interrupt state.
void os_init(uint8_t* rdram, zirera_context* ctx) {}
void os_invalidate_data_cache(uint8_t* rdram, zirera_context* ctx) {}
void os_writeback_data_cache(uint8_t* rdram, zirera_context* ctx) {}
void os_writeback_data_cache_all(uint8_t* rdram, zirera_context* ctx) {}
void os_set_interrupt_mask(uint8_t* rdram, zirera_context* ctx) {}
void os_disable_interrupts(uint8_t* rdram, zirera_context* ctx) {}
void os_restore_interrupts(uint8_t* rdram, zirera_context* ctx) {}
void os_stub_80094950(uint8_t* rdram, zirera_context* ctx) {}
void os_stub_80095D90(uint8_t* rdram, zirera_context* ctx) {}
void os_sp_task_load(uint8_t* rdram, zirera_context* ctx) {}
void os_sp_task_yield(uint8_t* rdram, zirera_context* ctx) {}
void os_dp_set_next_buffer(uint8_t* rdram, zirera_context* ctx) {}
void os_create_vi_manager(uint8_t* rdram, zirera_context* ctx) {}

void os_stub_80094030(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, 0);
}

void os_sp_task_yielded(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, 0);
}

} // extern "C"
