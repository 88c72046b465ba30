// Blocked heading intervals: the polar form of an offset, the nearest free heading, and the
// insertion of blocked intervals (with their wrapped copies) into a sorted list.
#include <bit>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;

namespace {

// Game data: the angle range of the nearest free heading and of the wrapped insertion, nine
// consecutive floats.
constexpr uint32_t heading_range_data = 0x800B4B80;
constexpr uint32_t heading_low_limit = heading_range_data + 0x00;
constexpr uint32_t heading_low_shift = heading_range_data + 0x04;
constexpr uint32_t heading_high_limit = heading_range_data + 0x08;
constexpr uint32_t heading_high_shift = heading_range_data + 0x0C;
constexpr uint32_t interval_high_limit = heading_range_data + 0x10;
constexpr uint32_t interval_high_shift = heading_range_data + 0x14;
constexpr uint32_t interval_low_limit = heading_range_data + 0x18;
constexpr uint32_t interval_low_start_shift = heading_range_data + 0x1C;
constexpr uint32_t interval_low_end_shift = heading_range_data + 0x20;

constexpr uint32_t free_block = 0xFFFFFFFFu;

float start_of(const uint8_t* rdram, uint32_t node) { return get(rdram, node, heading_interval::start); }
float end_of(const uint8_t* rdram, uint32_t node) { return get(rdram, node, heading_interval::end); }
uint32_t next_of(const uint8_t* rdram, uint32_t node) { return get(rdram, node, heading_interval::next); }

uint32_t take_node(uint8_t* rdram, zirera_context* ctx, uint32_t list) { return call_with(rdram, ctx, kernel::take_block, list); }

// Folds the successors that now overlap n into it, returning their nodes to the pool. When the
// tail is folded away, n becomes the tail: a stale tail would be a free block, and the next append
// would link the new node behind it, out of the list.
void merge_following(uint8_t* rdram, uint32_t list, uint32_t n) {
    for (uint32_t m = next_of(rdram, n); m != 0 && start_of(rdram, m) <= end_of(rdram, n); m = next_of(rdram, n)) {
        const float end = end_of(rdram, m);
        if (end_of(rdram, n) < end) set(rdram, n, heading_interval::end, end);
        set(rdram, n, heading_interval::next, next_of(rdram, m));
        if (get(rdram, list, heading_list::tail) == m) set(rdram, list, heading_list::tail, n);
        set(rdram, m, heading_interval::next, free_block);
    }
}

} // namespace

extern "C" {

void func_80059C60(uint8_t* rdram, zirera_context* ctx);

// Polar form of a horizontal offset: its length and its signed heading from +z toward +x.
void func_800598C0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const float dx = f12(ctx);
    const float dz = f14(ctx);
    const uint32_t out = arg_u32(ctx, 2);
    const float length = graphics::square_root_of(rdram, ctx, dz * dz + dx * dx);
    write_f32(rdram, out, length);
    const float abs_dz = dz < 0.0f ? -dz : dz;
    float angle = 0.0f;
    if (!(length <= abs_dz)) angle = graphics::call_float(rdram, ctx, graphics::arc_cosine, dz / length);
    write_f32(rdram, out + 4, angle);
    if (dx < 0.0f) write_u32(rdram, out + 4, std::bit_cast<uint32_t>(angle) ^ 0x80000000u);
}

// Nearest free heading to h: h itself, or the nearer end of the interval that blocks it, brought
// back into the angle range.
void func_8005997C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t list = arg_u32(ctx, 0);
    const float h = bits_to_float(arg_u32(ctx, 1));
    uint32_t n = get(rdram, list, heading_list::head);
    if (n == 0) {
        set_float_result(ctx, h);
        return;
    }
    float q = h;
    for (; n != 0; n = next_of(rdram, n)) {
        const float start = start_of(rdram, n), end = end_of(rdram, n);
        if (start >= h) break;
        if (start < h && h < end) {
            q = (end - h) > (h - start) ? start : end;
            break;
        }
    }
    if (q < read_f32(rdram, heading_low_limit))
        q = q + read_f32(rdram, heading_low_shift);
    else if (q > read_f32(rdram, heading_high_limit))
        q = q - read_f32(rdram, heading_high_shift);
    set_float_result(ctx, q);
}

// Inserts one blocked interval (record in s1) into the sorted list (in s2), merging overlaps.
void func_80059C60(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    const uint32_t list = regs.s2();
    const uint32_t interval = regs.s1();
    const float s = start_of(rdram, interval), e = end_of(rdram, interval);
    uint32_t n = get(rdram, list, heading_list::head);
    if (n == 0) {
        const uint32_t node = take_node(rdram, ctx, list);
        if (node == 0) return;
        set(rdram, node, heading_interval::start, s);
        set(rdram, node, heading_interval::end, e);
        set(rdram, list, heading_list::head, node);
        set(rdram, list, heading_list::tail, node);
        return;
    }
    for (;;) {
        if (start_of(rdram, n) > e) {
            const uint32_t b = take_node(rdram, ctx, list);
            if (b == 0) return;
            copy_bytes(rdram, b, n, heading_interval_size);
            set(rdram, n, heading_interval::next, b);
            set(rdram, n, heading_interval::start, s);
            set(rdram, n, heading_interval::end, e);
            if (get(rdram, list, heading_list::tail) == n) set(rdram, list, heading_list::tail, b);
            return;
        }
        if (s < start_of(rdram, n)) {
            set(rdram, n, heading_interval::start, s);
            if (end_of(rdram, n) < e) set(rdram, n, heading_interval::end, e);
            break;
        }
        if (end_of(rdram, n) < s) {
            if (next_of(rdram, n) == 0) {
                const uint32_t node = take_node(rdram, ctx, list);
                if (node == 0) return;
                set(rdram, node, heading_interval::start, s);
                set(rdram, node, heading_interval::end, e);
                call_with(rdram, ctx, kernel::append_node, list, node);
                return;
            }
            n = next_of(rdram, n);
            continue;
        }
        if (e <= end_of(rdram, n)) return;
        set(rdram, n, heading_interval::end, e);
        break;
    }
    merge_following(rdram, list, n);
}

// Inserts a blocked interval and, where it reaches past either end of the angle range, its copy
// shifted by a turn.
void func_80059E68(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    const uint32_t list = arg_u32(ctx, 0);
    const uint32_t interval = arg_u32(ctx, 1);
    const uint32_t shifted = frame.local(0x18);
    const float s = start_of(rdram, interval), e = end_of(rdram, interval);
    regs.s2() = list;
    regs.s1() = interval;
    func_80059C60(rdram, ctx);
    if (s >= read_f32(rdram, interval_high_limit)) {
        const float shift = read_f32(rdram, interval_high_shift);
        set(rdram, shifted, heading_interval::start, s - shift);
        set(rdram, shifted, heading_interval::end, e - shift);
        regs.s2() = list;
        regs.s1() = shifted;
        func_80059C60(rdram, ctx);
    }
    if (e <= read_f32(rdram, interval_low_limit)) {
        set(rdram, shifted, heading_interval::start, s + read_f32(rdram, interval_low_start_shift));
        set(rdram, shifted, heading_interval::end, e + read_f32(rdram, interval_low_end_shift));
        regs.s2() = list;
        regs.s1() = shifted;
        func_80059C60(rdram, ctx);
    }
}

} // extern "C"
