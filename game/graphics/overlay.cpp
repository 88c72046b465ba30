// The 2D overlay display list of each frame: its two alternating buffers, opening and closing,
// and the render-state machine (flags, blend modes, clip box, primitive depth, fade alpha) that
// every 2D primitive goes through.
#include <cstdio>

#include "graphics/services.hpp"
#include "kernel/services.hpp"

namespace brelk::game::graphics {

namespace {

constexpr uint32_t commands_per_buffer = overlay_dl_buffer_size / 8;

// Blend-mode words: render mode (G_SETOTHERMODE_L, shift 3, length 29) and combine.
constexpr uint32_t set_render_mode = 0xB900031D;
constexpr uint32_t set_cycle_type = 0xBA001402;
constexpr uint32_t copy_cycle = 0x00200000;
constexpr uint32_t set_alpha_compare = 0xB9000002;
constexpr uint32_t set_depth_source = 0xB9000201;

struct BlendWords {
    uint32_t render, combine0, combine1;
};
constexpr BlendWords opaque_copy{0x0F0A4000, 0xFCFFFFFF, 0xFFFCF279};
// Modes 1-3 by flag case: translucent (0x20), primitive depth (0x10), neither.
constexpr BlendWords blend_table[3][3] = {
    {{0x00504240, 0xFC119623, 0xFF2FFFFF}, {0x00553078, 0xFCFFFFFF, 0xFFFCF279}, {0x0F0A7008, 0xFCFFFFFF, 0xFFFCF279}},
    {{0x00504240, 0xFC119623, 0xFF2FFFFF}, {0x00553078, 0xFC11FE23, 0xFFFFF3F9}, {0x0F0A7008, 0xFC30FE61, 0x55FEF379}},
    {{0x00504240, 0xFC11FE23, 0xFFFFF7FB}, {0x00552230, 0xFC11FE23, 0xFFFFF7FB}, {0x0F0A4000, 0xFC30FE61, 0x55FEF379}},
};

uint32_t buffer_start(const uint8_t* rdram) {
    return overlay_dl_buffers + static_cast<uint32_t>(get(rdram, overlay_dl_index)) * overlay_dl_buffer_size;
}

bool said_overflow = false;

} // namespace

bool emit_overlay(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    uint32_t cursor = get(rdram, overlay_dl_cursor);
    if (cursor == 0) return false;
    // The last command of a buffer is kept for the list's G_ENDDL.
    uint32_t end = buffer_start(rdram) + (commands_per_buffer - 1) * 8;
    if (append_command(rdram, overlay_dl_cursor.address, end, w0, w1)) return true;
    if (!said_overflow) {
        said_overflow = true;
        std::fprintf(stderr, "2D overlay list at 0x%08X is full (%u commands); the frame's further 2D commands are "
                             "dropped\n", buffer_start(rdram), commands_per_buffer);
    }
    return false;
}

} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_80004D60(uint8_t* rdram, zirera_context* ctx);
void func_8000529C(uint8_t* rdram, zirera_context* ctx);
void func_80007834(uint8_t* rdram, zirera_context* ctx);
void func_800078A0(uint8_t* rdram, zirera_context* ctx);

// Adds bits to the flags every string is drawn with.
void func_800049D0(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, text_flags, get(rdram, text_flags) | arg_s32(ctx, 0));
}

// The kernel's close of the frame's overlay list.
void func_80004C18(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    func_80007834(rdram, ctx);
}

// Frame start: opens the overlay list, resets the text state, and steps the pulsing and the
// cycling text colours.
void func_80004C38(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    func_800078A0(rdram, ctx);
    set(rdram, text_colour_ptr, text_colour_entry(8));
    set(rdram, text_flags, 1);
    set(rdram, text_pen_x, 0);
    set(rdram, text_pen_y, 0);
    set(rdram, text_font_index, 0);

    uint32_t frames = static_cast<uint32_t>(get(rdram, kernel::frame_counter));
    uint32_t n = frames & 15;
    uint32_t d = n < 8 ? n : 15 - n;
    uint32_t source = text_colour_entry(9), pulse = text_colour_entry(17);
    for (uint32_t k = 0; k < 3; ++k) {
        write_u8(rdram, pulse + k, static_cast<uint8_t>((read_u8(rdram, source + k) * d) >> 3));
        write_u8(rdram, pulse + 4 + k, static_cast<uint8_t>((read_u8(rdram, source + 4 + k) * d) >> 3));
    }

    if ((frames & 1) == 0) {
        uint32_t index = get(rdram, text_cycle_index) + 1;
        if (index >= 9) index = 0;
        set(rdram, text_cycle_index, index);
        uint32_t from = text_colour_entry(18 + index), to = text_colour_entry(16);
        write_u32(rdram, to, read_u32(rdram, from));
        write_u32(rdram, to + 4, read_u32(rdram, from + 4));
    }
}

// Applies a blend mode: cycle type, render mode and combine for modes 0-3; any mode becomes the
// current one.
void func_80004D60(uint8_t* rdram, zirera_context* ctx) {
    int32_t mode = arg_s32(ctx, 0);
    int32_t old = get(rdram, overlay_blend_mode);
    int32_t f = get(rdram, overlay_render_flags);
    if (mode >= 0 && mode <= 3) {
        BlendWords w = opaque_copy;
        if (mode == 0) {
            if (old != 0) emit_overlay(rdram, set_cycle_type, copy_cycle);
        } else {
            if (old <= 0) emit_overlay(rdram, set_cycle_type, 0);
            uint32_t flag_case = (f & render_flag::translucent) ? 0 : (f & render_flag::prim_depth) ? 1 : 2;
            w = blend_table[mode - 1][flag_case];
        }
        emit_overlay(rdram, set_render_mode, w.render);
        emit_overlay(rdram, w.combine0, w.combine1);
    }
    set(rdram, overlay_blend_mode, mode);
}

// Clears render-state flags and emits what the first matching bit changes.
void func_800051A8(uint8_t* rdram, zirera_context* ctx) {
    int32_t bits = arg_s32(ctx, 0);
    int32_t flags = get(rdram, overlay_render_flags);
    if ((flags & bits) == 0) return;
    GuestFrame frame(rdram, ctx, 0x18);
    set(rdram, overlay_render_flags, flags & ~bits);
    if (bits == render_flag::solid_colour) {
        int32_t mode = get(rdram, overlay_blend_mode);
        set(rdram, overlay_blend_mode, -1);
        set_arg(ctx, 0, static_cast<uint32_t>(mode));
        func_80004D60(rdram, ctx);
    } else if (bits & render_flag::alpha_compare) {
        emit_overlay(rdram, set_alpha_compare, 0);
    } else if (bits & render_flag::prim_depth) {
        emit_overlay(rdram, set_depth_source, 0);
        set_arg(ctx, 0, static_cast<uint32_t>(get(rdram, overlay_blend_mode)));
        func_80004D60(rdram, ctx);
    } else if (bits & render_flag::translucent) {
        set_arg(ctx, 0, static_cast<uint32_t>(get(rdram, overlay_blend_mode)));
        func_80004D60(rdram, ctx);
    }
}

// Sets render-state flags and emits what the first matching bit changes.
void func_8000529C(uint8_t* rdram, zirera_context* ctx) {
    int32_t bits = arg_s32(ctx, 0);
    int32_t flags = get(rdram, overlay_render_flags);
    if ((flags & bits) == bits) return;
    GuestFrame frame(rdram, ctx, 0x18);
    set(rdram, overlay_render_flags, flags | bits);
    if (bits & render_flag::solid_colour) {
        emit_overlay(rdram, 0xFCFFFFFF, 0xFFFDF6FB);
    } else if (bits & render_flag::alpha_compare) {
        emit_overlay(rdram, set_alpha_compare, 1);
    } else if (bits & render_flag::prim_depth) {
        emit_overlay(rdram, set_depth_source, 4);
        set_arg(ctx, 0, static_cast<uint32_t>(get(rdram, overlay_blend_mode)));
        func_80004D60(rdram, ctx);
    } else if (bits & render_flag::translucent) {
        set_arg(ctx, 0, static_cast<uint32_t>(get(rdram, overlay_blend_mode)));
        func_80004D60(rdram, ctx);
    }
}

// Forces the next colour or palette load to be emitted.
void func_800076E8(uint8_t* rdram, zirera_context*) {
    set(rdram, overlay_colour_source, 0u);
}

// Sets the clip box, clamped to the safe area.
void func_800076F4(uint8_t* rdram, zirera_context* ctx) {
    int32_t left = arg_s32(ctx, 0), top = arg_s32(ctx, 1), right = arg_s32(ctx, 2), bottom = arg_s32(ctx, 3);
    set(rdram, overlay_clip_box, clip_box::left, left < 12 ? 12 : left);
    set(rdram, overlay_clip_box, clip_box::top, top < 10 ? 10 : top);
    set(rdram, overlay_clip_box, clip_box::right, right > 307 ? 307 : right);
    set(rdram, overlay_clip_box, clip_box::bottom, bottom > 229 ? 229 : bottom);
}

// Fade alpha: the fade colour pair becomes primitive and environment colour, alpha-scaled.
void func_8000777C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t alpha = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    if ((alpha & 0xFFFF) != get(rdram, overlay_fade_alpha)) {
        set(rdram, overlay_fade_alpha, static_cast<uint8_t>(alpha));
        set(rdram, overlay_colour_source, 0u);
    }
    call_with(rdram, ctx, load_colour_source, overlay_fade_colour, 4u, 1u, 0u);
    set_arg(ctx, 0, static_cast<uint32_t>(render_flag::translucent));
    func_8000529C(rdram, ctx);
}

// Primitive depth: emitted when it changes; depth then comes from the primitive.
void func_800077D4(uint8_t* rdram, zirera_context* ctx) {
    uint32_t z = arg_u32(ctx, 0) & 0xFFFF;
    GuestFrame frame(rdram, ctx, 0x18);
    if (z != get(rdram, overlay_prim_depth)) {
        emit_overlay(rdram, 0xEE000000, z << 16);
        set(rdram, overlay_prim_depth, static_cast<uint16_t>(z));
    }
    set_arg(ctx, 0, static_cast<uint32_t>(render_flag::prim_depth));
    func_8000529C(rdram, ctx);
}

// Closes the open overlay list with G_ENDDL; the list's start, or 0 when none was open.
void func_80007834(uint8_t* rdram, zirera_context* ctx) {
    uint32_t start = overlay_dl_buffers + static_cast<uint32_t>(get(rdram, overlay_dl_index)) * overlay_dl_buffer_size;
    uint32_t cursor = get(rdram, overlay_dl_cursor);
    if (cursor == 0) {
        set_result(ctx, 0u);
        return;
    }
    write_u32(rdram, cursor, 0xB8000000);
    write_u32(rdram, cursor + 4, 0);
    set(rdram, overlay_dl_cursor, 0u);
    set_result(ctx, start);
}

// Opens an overlay list in the other buffer, unless one is open, with the render state reset.
void func_800078A0(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, overlay_dl_cursor) != 0) return;
    GuestFrame frame(rdram, ctx, 0x18);
    set(rdram, overlay_render_flags, 0);
    set(rdram, overlay_clip_box, clip_box::left, 0);
    set(rdram, overlay_clip_box, clip_box::top, 0);
    set(rdram, overlay_clip_box, clip_box::right, 319);
    set(rdram, overlay_clip_box, clip_box::bottom, 239);
    set(rdram, overlay_prim_depth, uint16_t{0});
    set(rdram, overlay_fade_alpha, uint8_t{0xFF});
    set(rdram, overlay_loaded_image, 0u);
    set(rdram, overlay_loaded_key_high, 0u);
    set(rdram, overlay_loaded_key_low, 0u);

    int32_t index = get(rdram, overlay_dl_index) + 1;
    if (index > 1) index = 0;
    set(rdram, overlay_dl_index, index);
    set(rdram, overlay_dl_cursor, overlay_dl_buffers + static_cast<uint32_t>(index) * overlay_dl_buffer_size);

    set(rdram, overlay_blend_mode, -1);
    set(rdram, overlay_tlut_state, -1);
    set(rdram, overlay_colour_source, 0u);

    emit_overlay(rdram, 0xE7000000, 0);
    emit_overlay(rdram, 0xBA001301, 0);
    emit_overlay(rdram, 0xB6000000, 0xFFFFFFFF);
    set_arg(ctx, 0, static_cast<uint32_t>(render_flag::alpha_compare));
    func_8000529C(rdram, ctx);
}

} // extern "C"
