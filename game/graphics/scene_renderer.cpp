// The scene pass of each frame: segments, projection, view and lights into the main list, the
// screen sprites' items into the 2D overlay list, then the display objects and the billboards.
#include <algorithm>

#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

namespace brelk::game::graphics {
namespace {

// Indexed by the 64-bit words one image row takes, and gives the rows that draw_item loads per
// strip.
constexpr uint32_t strip_rows_table = 0x800A7BC0;  // u16 by image width, game data

// The list end is looked up again at each call, because it depends on where the cursor points at
// that moment.
void emit_main(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    append_command(rdram, kernel::gfx_dl_cursor, list_end_for(rdram, kernel::gfx_dl_cursor), w0, w1);
}

// Only the low eight bits survive and nothing clamps, so v must stay within 0..255: 127.5 gives
// 127, but 256 would give 0.
uint8_t colour_byte(float v) { return static_cast<uint8_t>(trunc_unsigned(v)); }

// Fills the microcode's light records for n lights (0..2) from view 0 and the scene lights.
void fill_lights(uint8_t* rdram, int32_t n) {
    const uint32_t v = scene_views;
    float level = 255.0f * get(rdram, v, scene_view::ambient);
    for (uint32_t c = 0; c < 3; ++c) {
        uint8_t b = colour_byte(level * read_f32(rdram, v + scene_view::ambient_colour + 4 * c));
        // The microcode's light format wants each colour twice, four bytes apart. Ambient 0.5 with
        // a colour component of 1.0 stores 127 in both places.
        write_u8(rdram, scene_light_buffer + c, b);
        write_u8(rdram, scene_light_buffer + 4 + c, b);
    }
    // With no scene lights func_800884DC still points the microcode at one directional record, so
    // that record is made black. Its direction can stay stale, since black adds nothing.
    if (n == 0) {
        for (uint32_t c = 0; c < 3; ++c) {
            write_u8(rdram, scene_light_buffer + 0x08 + c, 0);
            write_u8(rdram, scene_light_buffer + 0x0C + c, 0);
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        uint32_t light = scene_lights + scene_light_size * static_cast<uint32_t>(i);
        // Light 0 lands at +0x08 and light 1 at +0x18, after the 8-byte ambient record; the caller
        // has already limited n to 2.
        uint32_t out = scene_light_buffer + 0x08 + 16 * static_cast<uint32_t>(i);
        for (uint32_t c = 0; c < 3; ++c) {
            uint8_t b = colour_byte(read_f32(rdram, light + scene_light::colour + 4 * c) * 255.0f);
            write_u8(rdram, out + c, b);
            write_u8(rdram, out + 4 + c, b);
            // Directions are signed bytes scaled by 100, so a component of -1.0 is stored as 0x9C.
            // Components must stay within about 1.27 to fit.
            write_u8(rdram, out + 8 + c,
                     static_cast<uint8_t>(trunc_w(read_f32(rdram, light + scene_light::direction + 4 * c) * 100.0f)));
        }
    }
}

// Draws one screen sprite render item into the overlay list.
void draw_item(uint8_t* rdram, zirera_context* ctx, uint32_t item) {
    int32_t x = get(rdram, item, sprite_item::x), y = get(rdram, item, sprite_item::y);
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    // The item's clip edges are offsets from its own position, so moving an item moves its clip
    // box too.
    call_with(rdram, ctx, set_clip_box, u(x + get(rdram, item, sprite_item::clip_left)),
              u(y + get(rdram, item, sprite_item::clip_top)), u(x + get(rdram, item, sprite_item::clip_right)),
              u(y + get(rdram, item, sprite_item::clip_bottom)));
    uint16_t depth = get(rdram, item, sprite_item::depth);
    if (depth != 0) {
        call_with(rdram, ctx, set_prim_depth, u(depth));
    } else {
        call_with(rdram, ctx, clear_render_flags, u(render_flag::prim_depth));
    }
    uint8_t flags = get(rdram, item, sprite_item::flags);
    call_with(rdram, ctx, (flags & item_mirrored) ? set_render_flags : clear_render_flags, u(render_flag::mirror_x));
    int32_t w = get(rdram, item, sprite_item::width), h = get(rdram, item, sprite_item::height);
    // An empty item still leaves its clip, depth and mirror state set; each drawn item sets these
    // anew. For images, width and height serve only in this test, as the size drawn comes from the
    // image record.
    if (w == 0 || h == 0) return;
    uint8_t alpha = get(rdram, item, sprite_item::alpha);
    uint32_t image = get(rdram, item, sprite_item::image);
    if (image == 0) {
        call_with(rdram, ctx, alpha == 0xFF ? clear_render_flags : set_render_flags, u(render_flag::translucent));
        call_with(rdram, ctx, fill_rectangle, u(x), u(y), u(x + w), u(y + h), get(rdram, item, sprite_item::colour));
        return;
    }
    uint32_t wi = read_u16(rdram, image + 0x10), hi = read_u16(rdram, image + 0x12);
    uint32_t size = read_u16(rdram, image + 0x14), format = read_u16(rdram, image + 0x16);
    // A record of width 0 or an unknown texel size has no strips to draw.
    if (wi == 0 || size > 3) return;
    // The shift turns texels into 64-bit words: a 16-bit image (size 2) 64 wide gives 64 >> 2 =
    // 16, the entry at byte 32.
    uint32_t rows = read_u16(rdram, strip_rows_table + 2 * (wi >> (4 - size)));
    // Colour-indexed images get half the rows, since their palette occupies the upper half of
    // texture memory.
    if (format == 2) rows >>= 1;
    uint32_t tile_mode = 0;
    // A width that is not a whole number of 64-bit words, or a table entry too small, switches to
    // tile mode 1 with a row count from a texel budget. An 8-bit image 100 wide has 100 & 7 = 4,
    // so it gets 2048 / 100 = 20 rows.
    if (rows < 2 || (wi & (15u >> size)) != 0) {
        tile_mode = 1;
        rows = (size == 0 ? 4096 : size <= 2 ? 2048 : 1024) / wi;
    }
    // Zero rows would also make k zero below, and the strip loop would never end.
    rows = std::max(rows, 1u);  // an image too wide for one row per strip still draws row by row
    bool from_top = (flags & 0x08) != 0;
    call_with(rdram, ctx, from_top ? clear_render_flags : set_render_flags, u(render_flag::mirror_y));
    if (alpha == 0xFF) {
        call_with(rdram, ctx, clear_render_flags, u(render_flag::translucent));
    } else {
        call_with(rdram, ctx, set_fade_alpha, u(alpha));
    }
    uint32_t palette_word = get(rdram, item, sprite_item::colour);
    // The top four bits of the handle choose the directory, so 0x3005 uses directory 3.
    uint32_t directory = kernel::data_tables.at(get(rdram, item, sprite_item::handle) >> 12);
    int32_t palette_index = read_s16(rdram, image + 0x1C);
    uint32_t source = 0;
    // Palette choice in order: the item's own entry, the image's index into the directory's
    // 24-byte entries, then the first entry for formats other than 0 if the directory's second
    // word is nonzero. Otherwise source stays 0 and no palette is loaded.
    if (palette_word != 0) {
        source = palette_word;
    } else if (palette_index >= 0) {
        source = read_u32(rdram, directory) + 24 * static_cast<uint32_t>(palette_index);
    } else if (format != 0 && read_u32(rdram, directory + 4) != 0) {
        source = read_u32(rdram, directory);
    }
    if (source != 0) call_with(rdram, ctx, load_colour_source, read_u32(rdram, source + 0x14), format, size, 0u);
    uint32_t texels = read_u32(rdram, image + 0x18);
    int32_t screen_row = y;
    for (uint32_t done = 0; done < hi;) {
        uint32_t k = std::min(rows, hi - done);
        // Screen rows always run downwards while texture rows may be taken from the bottom. With
        // hi 50 and rows 20, t0 runs 0, 20, 40 from the top, or 30, 10, 0 otherwise, where
        // mirror_y is set as well.
        uint32_t t0 = from_top ? done : hi - done - k;
        call_with(rdram, ctx, load_image, texels, format, size, wi, hi, 0u, t0, wi - 1, t0 + k - 1, 0u, tile_mode);
        call_with(rdram, ctx, texture_rectangle, u(x), u(screen_row), u(x + static_cast<int32_t>(wi) - 1),
                  u(screen_row + static_cast<int32_t>(k) - 1), 0u, t0);
        screen_row += static_cast<int32_t>(k);
        done += k;
    }
}

// Packs the first vertex's colour, red in the top byte, as the primitive colour for the whole
// billboard.
uint32_t vertex_colour(const uint8_t* rdram, uint32_t q) {
    uint32_t v = q + billboard::vertices + 12;
    return static_cast<uint32_t>(read_u8(rdram, v)) << 24 | static_cast<uint32_t>(read_u8(rdram, v + 1)) << 16 |
           static_cast<uint32_t>(read_u8(rdram, v + 2)) << 8 | read_u8(rdram, v + 3);
}

void draw_billboards(uint8_t* rdram, zirera_context* ctx) {
    // One buffer per build index, so vertices of the previous frame's list are not overwritten.
    // 0x500 bytes hold exactly 20 billboards of 4 vertices of 16 bytes.
    uint32_t buffer = billboard_vertex_buffers + 0x500 * static_cast<uint32_t>(get(rdram, kernel::gfx_build_index));
    // Remembers which drawing mode was set last, so its commands are sent only on a change: -1
    // none yet, 0 untextured, 1 flat, 2 textured.
    int32_t state = -1;
    for (int32_t i = 0; i < get(rdram, billboard_count); ++i) {
        uint32_t q = billboards.at(static_cast<uint32_t>(i));
        uint32_t f = get(rdram, q, billboard::flags);
        int32_t n = get(rdram, q, billboard::vertex_count);
        // Hidden, never-drawn and free records can lie below the count, so they are passed over
        // here.
        if ((f & 0x8001) != 0 || n == 0) continue;
        if ((f & billboard_flat) == 0) {
            int32_t h = get(rdram, q, billboard::image);
            if (h < 0) {
                if (state != 0) {
                    emit_main(rdram, 0xE7000000, 0);
                    emit_main(rdram, 0xB900031D, 0x00504A50);
                    emit_main(rdram, 0xFCFFFFFF, 0xFFFE793C);
                    state = 0;
                }
            } else {
                uint32_t dir = static_cast<uint32_t>(h) >> 12;
                // load_texture takes its inputs in registers, not as normal arguments. The image
                // handle splits like a sprite's: 0x2005 is record 5, at byte 160, of table 2.
                ctx->r16 = sign_extend(kernel::gfx_dl_cursor.address);
                ctx->r8 = sign_extend(read_u32(rdram, kernel::image_tables.at(dir)) + 32 * (static_cast<uint32_t>(h) & 0xFFF));
                ctx->r13 = sign_extend(read_u32(rdram, kernel::data_tables.at(dir)));
                call_address(rdram, ctx, load_texture);
                emit_main(rdram, 0xE7000000, 0);
                // Sent for each textured billboard even when the mode is unchanged, because the
                // colour can differ between them.
                emit_main(rdram, 0xFA000000, vertex_colour(rdram, q));
                if (state != 2) {
                    emit_main(rdram, 0xB900031D, 0x00504A50);
                    emit_main(rdram, 0xFC119623, 0xFF2FFFFF);
                    state = 2;
                }
            }
            uint32_t un = static_cast<uint32_t>(n);
            call_with(rdram, ctx, kernel::copy_memory, buffer, q + billboard::vertices, 16 * un);
            // Loads the vertices from slot 0 on, with count less one in bits 20-23 and the byte
            // length below: four vertices give 0x04300040.
            emit_main(rdram, 0x04000000 | ((un - 1) & 0xF) << 20 | ((16 * un) & 0xFFFF), buffer);
            buffer += 16 * un;
            // A fan around vertex 0, each triangle sent in both windings so that back-face culling
            // cannot hide it. Indices are scaled by 10 for the microcode. Four vertices give
            // (0,2,1), (0,1,2), (0,3,2), (0,2,3); fewer than three give none.
            for (uint32_t j = 2; j < un; ++j) {
                emit_main(rdram, 0xBF000000, ((10 * j) & 0xFF) << 8 | ((10 * (j - 1)) & 0xFF));
                emit_main(rdram, 0xBF000000, ((10 * (j - 1)) & 0xFF) << 8 | ((10 * j) & 0xFF));
            }
        } else {
            // Of a run of flat billboards with no other drawn kind between them, only the first is
            // drawn.
            if (state == 1) continue;
            uint32_t ox = static_cast<uint32_t>(get(rdram, kernel::screen_offset_x));
            uint32_t oy = static_cast<uint32_t>(get(rdram, kernel::screen_offset_y));
            uint32_t v = q + billboard::vertices;
            uint32_t x0 = read_u16(rdram, v), x1 = read_u16(rdram, v + 16);
            uint32_t y0 = static_cast<uint32_t>(read_s16(rdram, v + 2)), y1 = static_cast<uint32_t>(read_s16(rdram, v + 18));
            emit_main(rdram, 0xE7000000, 0);
            emit_main(rdram, 0xB900031D, 0x00504240);
            emit_main(rdram, 0xFA000000, vertex_colour(rdram, q));
            emit_main(rdram, 0xFCFFFFFF, 0xFFFDF6FB);
            // Vertex 0 is the upper left corner and vertex 1 the lower right, which the command
            // takes first. Shifting by 14 and 2 puts whole pixels into 10.2 fixed point: with zero
            // offsets, (319, 239) gives 0xF64FC3BC.
            emit_main(rdram, 0xF6000000 | ((ox + x1) & 0x3FF) << 14 | ((oy + y1) & 0x3FF) << 2,
                      ((ox + x0) & 0x3FF) << 14 | ((oy + y0) & 0x3FF) << 2);
            emit_main(rdram, 0xE7000000, 0);
            state = 1;
        }
    }
}

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {

// Converts a 4x4 float matrix to the microcode's fixed-point format, its translation in scene units.
void func_80088238(uint8_t* rdram, zirera_context* ctx) {
    uint32_t from = arg_u32(ctx, 0), to = arg_u32(ctx, 1);
    int32_t v[16];
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t column = 0; column < 3; ++column) {
            float x = read_f32(rdram, from + 16 * row + 4 * column);
            // 16.16 fixed point, with the translation row also multiplied by 64: 1.5 in the
            // rotation becomes 0x00018000, a translation of 2.0 becomes 0x00800000. Translations
            // must stay below 512 in magnitude to fit.
            v[4 * row + column] = trunc_w(row < 3 ? x * 65536.0f : x * 4194304.0f);
        }
        // The source's fourth column is ignored and replaced by 0, 0, 0, 1.
        v[4 * row + 3] = row < 3 ? 0 : 0x10000;
    }
    // The format keeps all integer halves in the first 32 bytes and all fractions in the last 32,
    // two elements to a word. The source has been read in full by now, so both addresses may be
    // equal.
    for (uint32_t k = 0; k < 8; ++k) {
        uint32_t a = static_cast<uint32_t>(v[2 * k]), b = static_cast<uint32_t>(v[2 * k + 1]);
        write_u32(rdram, to + 4 * k, (a & 0xFFFF0000) | b >> 16);
        write_u32(rdram, to + 0x20 + 4 * k, a << 16 | (b & 0xFFFF));
    }
}

// Draws the frame's scene.
void func_800884DC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x50);
    const uint32_t v = scene_views;
    set(rdram, loaded_palette_address, 0u);
    set(rdram, tlut_mode, 1);
    call_address(rdram, ctx, kernel::emit_segment_commands);

    // The frame block opens with three 64-byte matrices: projection at +0, view at +0x40, identity
    // at +0x80.
    uint32_t m = get(rdram, kernel::frame_dl_base);
    if (get(rdram, v, scene_view::type) == 0) {
        uint32_t normalisation = frame.local(0x30);
        // Near and far are multiplied by 64 to match the translation scale of fixed_point_matrix.
        // The call fills the normalisation halfword on the guest stack, so it must come before the
        // command that reads it.
        call_with(rdram, ctx, kernel::perspective, m, normalisation, get(rdram, kernel::default_fov_y),
                  get(rdram, v, scene_view::screen_width) / get(rdram, v, scene_view::screen_height),
                  get(rdram, v, scene_view::near_plane) * 64.0f, get(rdram, v, scene_view::far_plane) * 64.0f, 1.0f);
        emit_main(rdram, 0xB4000000, read_u16(rdram, normalisation));
    } else {
        double w = get(rdram, v, scene_view::screen_width), h = get(rdram, v, scene_view::screen_height);
        call_with(rdram, ctx, kernel::orthographic, m, to_single(0.5 * -w), to_single(0.5 * w), to_single(-h * 0.5),
                  to_single(h * 0.5), get(rdram, v, scene_view::near_plane) * 64.0f,
                  get(rdram, v, scene_view::far_plane) * 64.0f, 1.0f);
    }
    emit_main(rdram, 0x01030040, m);
    call_with(rdram, ctx, fixed_point_matrix, simulation::graphics::main_camera + 0x30, m + 0x40);
    // Multiplies the view onto the projection just loaded, so the order of these two commands
    // matters; the modelview then starts as identity.
    emit_main(rdram, 0x01010040, m + 0x40);
    call_with(rdram, ctx, kernel::fixed_identity, m + 0x80);
    emit_main(rdram, 0x01020040, m + 0x80);

    int32_t lights = get(rdram, scene_light_count);
    // -1 turns lighting off and 0..2 turn it on; any other count leaves the lighting mode as it
    // was.
    if (lights == -1) {
        emit_main(rdram, 0xB6000000, 0x00020000);
    } else if (lights >= 0 && lights <= 2) {
        fill_lights(rdram, lights);
        emit_main(rdram, 0xB7000000, 0x00020000);
        if (lights < 2) {
            // The light count is encoded as 32 * (n + 1), so 0x40 means one light and 0x60 two.
            // The ambient record goes in the slot after the last directional light.
            emit_main(rdram, 0xBC000002, 0x80000040);
            emit_main(rdram, 0x03860010, scene_light_buffer + 0x08);
            emit_main(rdram, 0x03880010, scene_light_buffer);
        } else {
            emit_main(rdram, 0xBC000002, 0x80000060);
            emit_main(rdram, 0x03860010, scene_light_buffer + 0x08);
            emit_main(rdram, 0x03880010, scene_light_buffer + 0x18);
            emit_main(rdram, 0x038A0010, scene_light_buffer);
        }
    }

    for (uint32_t item = screen_sprite_items.base;
         item < screen_sprite_items.base + screen_sprite_items.stride * static_cast<uint32_t>(get(rdram, screen_sprite_item_count));
         item += screen_sprite_items.stride) {
        if (get(rdram, item, sprite_item::state) == item_drawn) draw_item(rdram, ctx, item);
    }

    int32_t root = get(rdram, display_order);
    // A negative root means an empty scene. The pause menu suppresses only the display objects;
    // billboards are still drawn.
    if (get(rdram, front_end::pause_menu_mode) == 0 && root >= 0) {
        call_with(rdram, ctx, draw_display_tree, kernel::gfx_dl_cursor.address,
                  display_objects.at(static_cast<uint32_t>(root)), 0u, 0u, 1u, 0u, 0u);
    }
    // Billboard vertices carry colours in the bytes that lighting would read as normals, so
    // lighting is off while they are drawn. Both bits are set again afterwards, whatever the light
    // count.
    emit_main(rdram, 0xB6000000, 0x00020200);
    draw_billboards(rdram, ctx);
    emit_main(rdram, 0xB7000000, 0x00020200);
}

} // extern "C"
