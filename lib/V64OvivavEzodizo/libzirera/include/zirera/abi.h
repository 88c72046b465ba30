/* The translated-code interface: the register record every translated function and host
   replacement works on. Native mod libraries use the same record, so its layout is fixed. */
#ifndef ZIRERA_ABI_H
#define ZIRERA_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t gpr;

/* One floating register: a double, or a single / 32-bit integer in the low half. */
typedef union {
    double d;
    struct {
        float fl;
        float fh;
    };
    struct {
        uint32_t u32l;
        uint32_t u32h;
    };
    uint64_t u64;
} fpr;

typedef struct zirera_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15,
        r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15,
        f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
    /* Multiply/divide results; translated code keeps them in locals. */
    uint64_t hi, lo;
    /* Where odd register f1's single lives: odd register n is at f_odd + (n - 1) * 2 words.
       FR clear: the high half of f0; FR set: f1's low half. */
    uint32_t* f_odd;
    uint32_t cop0_status;
    uint8_t float_mode_fr;
} zirera_context;

/* A translated guest function or host replacement: arguments and results in the context. */
typedef void(zirera_func_t)(uint8_t* rdram, zirera_context* ctx);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(zirera_context) == 544, "zirera_context layout is fixed");
static_assert(offsetof(zirera_context, f0) == 0x100, "zirera_context layout is fixed");
static_assert(offsetof(zirera_context, hi) == 0x200, "zirera_context layout is fixed");
static_assert(offsetof(zirera_context, f_odd) == 0x210, "zirera_context layout is fixed");
static_assert(offsetof(zirera_context, cop0_status) == 0x218, "zirera_context layout is fixed");
static_assert(offsetof(zirera_context, float_mode_fr) == 0x21C, "zirera_context layout is fixed");

namespace zirera {

/* The two forms of f_odd (FR clear / FR set). */
inline uint32_t* odd_float_pointer(zirera_context* ctx, bool fr) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) + 0x104 + (fr ? 4 : 0));
}

} // namespace zirera
#endif

#endif
