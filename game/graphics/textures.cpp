// Texture and palette loading for the scene: one block load of a registry image, then its
// palette as a look-up table unless that palette is the one loaded last.
#include <algorithm>

#include "graphics/services.hpp"
#include "kernel/services.hpp"

namespace brelk::game::graphics {

uint32_t list_end_for(const uint8_t* rdram, uint32_t cursor_variable) {
    uint32_t base = get(rdram, kernel::frame_dl_base);
    uint32_t sub_lists = base + kernel::dl_upper_offset;
    // The main list keeps room for the frame's closing G_DL, G_RDPFULLSYNC and G_ENDDL, the
    // sub-list area for the G_ENDDL of an open sub-list.
    return read_u32(rdram, cursor_variable) < sub_lists ? sub_lists - 24 : base + frame_block_size - 8;
}

namespace {

struct LoadWords {
    uint32_t image, load_tile, render_tile;
};

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_80086714(uint8_t* rdram, zirera_context* ctx);

// Loads a palette entry's colours as the look-up table, unless they are loaded already.
void func_80086714(uint8_t* rdram, zirera_context* ctx) {
    uint32_t cursor = arg_u32(ctx, 0), entry = arg_u32(ctx, 1);
    uint32_t colours = read_u32(rdram, entry + 0x14);
    if (colours == get(rdram, loaded_palette_address)) return;
    set(rdram, loaded_palette_address, colours);
    uint32_t first = read_u8(rdram, entry + 0x10), last = read_u8(rdram, entry + 0x11);
    uint32_t end = list_end_for(rdram, cursor);
    append_command(rdram, cursor, end, 0xFD100000, colours);
    append_command(rdram, cursor, end, 0xE8000000, 0);
    append_command(rdram, cursor, end, 0xF5000100 | first, 0x07000000);
    append_command(rdram, cursor, end, 0xE6000000, 0);
    append_command(rdram, cursor, end, 0xF0000000, 0x07000000 | ((last - first) & 0x3FF) << 14);
    append_command(rdram, cursor, end, 0xE7000000, 0);
}

// Emits the block load of the image record in t0 at the cursor whose variable is in s0, then its
// palette from the directory entries in t5.
void func_800867D0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t variable = static_cast<uint32_t>(ctx->r16);
    const uint32_t record = static_cast<uint32_t>(ctx->r8);
    const uint32_t palettes = static_cast<uint32_t>(ctx->r13);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t cur = frame.local(0x18);
    write_u32(rdram, cur, read_u32(rdram, variable));
    if (record != 0) {
        const uint32_t end = list_end_for(rdram, variable);
        uint32_t w = read_u16(rdram, record + 0x10), h = read_u16(rdram, record + 0x12);
        uint32_t size = read_u16(rdram, record + 0x14), format = read_u16(rdram, record + 0x16);
        bool known = true;
        if (format == 2) {
            if (get(rdram, tlut_mode) != 1) {
                append_command(rdram, cur, end, 0xBA000E02, 0x00008000);
                set(rdram, tlut_mode, 1);
            }
        } else if (format == 0 || format == 4) {
            if (get(rdram, tlut_mode) != 0) {
                append_command(rdram, cur, end, 0xBA000E02, 0);
                set(rdram, tlut_mode, 0);
            }
        } else {
            known = false;
        }
        if (known) {
            LoadWords words{};
            uint32_t texels = w * h, per_row, limit, line;
            if (format == 0) {
                bool s16 = size == 2;
                words = s16 ? LoadWords{0xFD100000, 0xF5100000, 0xF5100000} : LoadWords{0xFD180000, 0xF5180000, 0xF5180000};
                per_row = s16 ? w >> 2 : w >> 1;
                limit = s16 ? 4 : 2;
                line = (2 * w + 7) >> 3;
            } else {
                bool eight = size == 1;
                uint32_t f = format == 2 ? 0x00500000 : 0x00900000;
                uint32_t r = format == 2 ? (eight ? 0xF5480000 : 0xF5400000) : (eight ? 0xF5880000 : 0xF5800000);
                words = LoadWords{0xFD000000 | f, 0xF5000000 | f, r};
                texels = eight ? (w * h + 1) >> 1 : (w * h + 3) >> 2;
                per_row = eight ? w >> 3 : w >> 4;
                // 4-bit images under 16 texels wide move at least one word per row.
                limit = eight ? 8 : 16;
                line = eight ? (w + 7) >> 3 : ((w >> 1) + 7) >> 3;
            }
            uint32_t dxt = w < limit ? 0x800 : (0x7FF + per_row) / per_row;
            int32_t count = std::min(static_cast<int32_t>(texels) - 1, 0x7FF);
            append_command(rdram, cur, end, words.image, read_u32(rdram, record + 0x18));
            append_command(rdram, cur, end, words.load_tile, 0x07000000);
            append_command(rdram, cur, end, 0xE6000000, 0);
            append_command(rdram, cur, end, 0xF3000000,
                           0x07000000 | (static_cast<uint32_t>(count) & 0xFFF) << 12 | (dxt & 0xFFF));
            append_command(rdram, cur, end, 0xE7000000, 0);
            append_command(rdram, cur, end, words.render_tile | (line & 0x1FF) << 9, 0);
            append_command(rdram, cur, end, 0xF2000000, ((w - 1) & 0x3FF) << 14 | ((4 * h - 4) & 0xFFC));
        }
        int32_t palette = read_s16(rdram, record + 0x1C);
        if (palette >= 0 && palettes != 0) {
            call_with(rdram, ctx, load_palette, cur, palettes + 24 * static_cast<uint32_t>(palette));
        }
    }
    write_u32(rdram, variable, read_u32(rdram, cur));
}

} // extern "C"
