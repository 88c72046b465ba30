// The game's own library routines: strings, memory, binary search, float splits, the random
// generator, singly linked lists and the fixed-size block pool.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;

namespace {


// Copies a terminated string, terminator included.
void copy_string(uint8_t* rdram, uint32_t dst, uint32_t src) {
    uint8_t c;
    do {
        c = read_u8(rdram, src++);
        write_u8(rdram, dst++, c);
    } while (c != 0);
}

uint32_t string_end(const uint8_t* rdram, uint32_t s) {
    while (read_u8(rdram, s) != 0) ++s;
    return s;
}

// Integral magnitude of |x| for the splits: rounded in the current mode, never above |x|,
// zero given as -0.0.
template <typename T>
T integral_magnitude(T ax) {
    T m = static_cast<T>(round_integral(static_cast<double>(ax), rounding_mode()));
    if (m > ax) m -= T(1);
    if (!(m > T(0))) m = -m;
    if (ax - m == T(1)) m += T(1);
    return m;
}

} // namespace

extern "C" {

// String copy: copies a1 onto a0 with its terminator, returns a0.
void func_8000C140(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0);
    copy_string(rdram, dst, arg_u32(ctx, 1));
    set_result(ctx, dst);
}

// String append: copies a1 onto a0's terminator, returns a0.
void func_8000C180(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0);
    copy_string(rdram, string_end(rdram, dst), arg_u32(ctx, 1));
    set_result(ctx, dst);
}

// Bounded string copy: writes exactly n bytes, the source then zeros.
void func_8000C1D0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0), src = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    uint32_t i = 0;
    for (; i < n; ++i) {
        uint8_t c = read_u8(rdram, src + i);
        if (c == 0) break;
        write_u8(rdram, dst + i, c);
    }
    for (; i < n; ++i) write_u8(rdram, dst + i, 0);
    set_result(ctx, dst);
}

// String compare: difference of the first differing bytes, 0 for equal strings.
void func_8000C230(uint8_t* rdram, zirera_context* ctx) {
    uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 1);
    for (;; ++a, ++b) {
        int32_t ca = read_u8(rdram, a), cb = read_u8(rdram, b);
        if (ca != cb || ca == 0) {
            set_result(ctx, ca - cb);
            return;
        }
    }
}

// Bounded string compare over at most n bytes.
void func_8000C280(uint8_t* rdram, zirera_context* ctx) {
    uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    if (n == 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t k = 0;
    for (; k < n - 1; ++k) {
        uint8_t ca = read_u8(rdram, a + k), cb = read_u8(rdram, b + k);
        if (ca != cb || ca == 0 || cb == 0) break;
    }
    set_result(ctx, int32_t{read_u8(rdram, a + k)} - int32_t{read_u8(rdram, b + k)});
}

// Append behind the first string: the copy lands one past a terminator within n bytes, or at d + n.
void func_8000C300(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0), src = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    uint32_t at = dst;
    if (n != 0) {
        at = dst + n;
        for (uint32_t j = 0; j < n; ++j) {
            if (read_u8(rdram, dst + j) == 0) {
                at = dst + j + 1;
                break;
            }
        }
    }
    copy_string(rdram, at, src);
    set_result(ctx, dst);
}

// Bounded string append: at most n characters onto the terminator, always terminated.
void func_8000C368(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0), src = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    if (n != 0) {
        uint32_t at = string_end(rdram, dst);
        uint32_t i = 0;
        for (; i < n; ++i) {
            uint8_t c = read_u8(rdram, src + i);
            if (c == 0) break;
            write_u8(rdram, at + i, c);
        }
        write_u8(rdram, at + i, 0);
    }
    set_result(ctx, dst);
}

// Binary search with a guest compare function given as the fifth argument.
void func_8000C3E0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t key = arg_u32(ctx, 0), base = arg_u32(ctx, 1), n = arg_u32(ctx, 2), size = arg_u32(ctx, 3);
    uint32_t compare = stack_arg(rdram, ctx, 4);
    if (n == 0 || size == 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t end = base + n * size;
    auto compare_at = [&](uint32_t element) { return static_cast<int32_t>(call_with(rdram, ctx, compare, key, element)); };
    while (n != 0) {
        uint32_t h = n / 2;
        uint32_t p = base + h * size;
        int32_t r = compare_at(p);
        if (r < 0) {
            n = h;
        } else if (r == 0) {
            set_result(ctx, p);
            return;
        } else {
            base = p + size;
            n = (n & 1) ? h : h - 1;
        }
    }
    if (base < end && compare_at(base) == 0) {
        set_result(ctx, base);
        return;
    }
    set_result(ctx, 0u);
}

// Memory fill with the low byte of a1; zero fills go by words between byte edges.
void func_8000C510(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0), n = arg_u32(ctx, 2);
    uint8_t value = static_cast<uint8_t>(arg_u32(ctx, 1));
    uint32_t p = dst;
    if (value == 0) {
        while (n != 0 && (p & 3) != 0) {
            write_u8(rdram, p++, 0);
            --n;
        }
        while (n >= 4) {
            write_u32(rdram, p, 0);
            p += 4;
            n -= 4;
        }
    }
    while (n != 0) {
        write_u8(rdram, p++, value);
        --n;
    }
    set_result(ctx, dst);
}

// Byte search: the full 32-bit value against each unsigned byte.
void func_8000C5B0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t p = arg_u32(ctx, 0), value = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    for (uint32_t i = 0; i < n; ++i) {
        if (read_u8(rdram, p + i) == value) {
            set_result(ctx, p + i);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Overlapping copy: downward when the destination lies inside the source range.
void func_8000C5F0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t dst = arg_u32(ctx, 0), src = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    if (src < dst && dst < src + n) {
        for (uint32_t i = n; i-- > 0;) write_u8(rdram, dst + i, read_u8(rdram, src + i));
    } else {
        copy_bytes(rdram, dst, src, n);
    }
    set_result(ctx, dst);
}

// Memory compare: difference of the first differing bytes.
void func_8000C680(uint8_t* rdram, zirera_context* ctx) {
    uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    for (uint32_t k = 0; k < n; ++k) {
        int32_t ca = read_u8(rdram, a + k), cb = read_u8(rdram, b + k);
        if (ca != cb) {
            set_result(ctx, ca - cb);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Float split: integral part (toward zero) stored at a1, fractional part returned.
void func_8000C7A0(uint8_t* rdram, zirera_context* ctx) {
    float x = f12(ctx);
    uint32_t out = arg_u32(ctx, 1);
    float ax = std::fabs(x);
    if (ax >= 8388608.0f) {
        write_f32(rdram, out, x);
        set_float_result(ctx, 0.0f);
        return;
    }
    float m = integral_magnitude(ax);
    if (x >= 0.0f) {
        write_f32(rdram, out, m);
        set_float_result(ctx, x - m);
    } else {
        write_f32(rdram, out, -m);
        set_float_result(ctx, x + m);
    }
}

// Double split: as the float split with the limit 2^52, the double stored at a2.
void func_8000C880(uint8_t* rdram, zirera_context* ctx) {
    double x = ctx->f12.d;
    uint32_t out = arg_u32(ctx, 2);
    double ax = std::fabs(x);
    if (ax >= 4503599627370496.0) {
        write_f64(rdram, out, x);
        set_double_result(ctx, 0.0);
        return;
    }
    double m = integral_magnitude(ax);
    if (x >= 0.0) {
        write_f64(rdram, out, m);
        set_double_result(ctx, x - m);
    } else {
        write_f64(rdram, out, -m);
        set_double_result(ctx, x + m);
    }
}

// Seeds the random generator.
void func_8000C970(uint8_t* rdram, zirera_context* ctx) { write_u32(rdram, kernel::rng_state, arg_u32(ctx, 0)); }

// Random number 0..32767 from the linear congruential generator.
void func_8000C97C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t state = read_u32(rdram, kernel::rng_state) * 1103515245u + 12345u;
    write_u32(rdram, kernel::rng_state, state);
    set_result(ctx, (state >> 16) & 0x7FFFu);
}

// List append: the node becomes the tail (its own next is left as it is).
void func_80047880(uint8_t* rdram, zirera_context* ctx) {
    uint32_t list = arg_u32(ctx, 0), node = arg_u32(ctx, 1);
    if (read_u32(rdram, list) == 0) {
        write_u32(rdram, list, node);
    } else {
        write_u32(rdram, read_u32(rdram, list + 4), node);
    }
    write_u32(rdram, list + 4, node);
}

// List prepend: the node becomes the head.
void func_800478B4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t list = arg_u32(ctx, 0), node = arg_u32(ctx, 1);
    uint32_t head = read_u32(rdram, list);
    if (head != 0) {
        write_u32(rdram, node, head);
    } else {
        write_u32(rdram, list + 4, node);
    }
    write_u32(rdram, list, node);
}

// Takes the first free block of a pool, or 0.
void func_800478E0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t pool = arg_u32(ctx, 0);
    uint32_t size = read_u32(rdram, pool + 8), count = read_u32(rdram, pool + 0xC);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t block = pool + 0x10 + i * size;
        if (read_u32(rdram, block) == 0xFFFFFFFFu) {
            write_u32(rdram, block, 0);
            set_result(ctx, block);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Sets up a pool of aligned blocks in a region, every block free.
void func_80047944(uint8_t* rdram, zirera_context* ctx) {
    uint32_t pool = arg_u32(ctx, 0), region = arg_u32(ctx, 1), element = arg_u32(ctx, 2);
    uint32_t align = arg_u32(ctx, 3) & 0xFFu;
    if (align == 0) do_break(kernel::init_pool);
    uint32_t size = (element + align - 1) / align * align;
    write_u32(rdram, pool, 0);
    write_u32(rdram, pool + 4, 0);
    write_u32(rdram, pool + 8, size);
    if (size == 0) do_break(kernel::init_pool);
    uint32_t count = (region - 16) / size;
    write_u32(rdram, pool + 0xC, count);
    for (uint32_t i = 0; i < count; ++i) write_u32(rdram, pool + 0x10 + i * size, 0xFFFFFFFFu);
}

} // extern "C"
