// Menu widgets shared by the front-end screens, the pause menu and the series screens: the
// self-measuring menu list, the framed panel laid around it, the sliding help bar, two small
// text helpers and the replay viewer's label.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;

namespace {

constexpr int32_t screen_width = 320;

// The panel's colour entries (4 bytes; the fourth is the sprite's alpha) and its picture.
constexpr uint32_t panel_fill_colour = 0x800A3F24;
constexpr uint32_t panel_edge_colour = 0x800A3F28;
constexpr uint32_t panel_picture_name = 0x800ABDE0;
constexpr uint16_t panel_depth = 0xFC00;

// The help bar: help texts per screen id, the strip's seven pictures with their x and rest
// heights, and how far it slides.
constexpr uint32_t screen_help_texts = 0x800A3F2C;
constexpr uint32_t help_bar_rest_heights = 0x800A3F88;  // 7 signed bytes
constexpr RecordArray help_bar_picture_names{0x800ABEE4, 8, 7};
constexpr int16_t help_bar_picture_x[7] = {-23, 24, 71, 118, 170, 220, 270};
constexpr uint16_t help_bar_depth = 0x1800;
constexpr int32_t help_bar_rise = 56;
constexpr int32_t help_bar_step = 6;
constexpr int32_t help_bar_limit_roster = 48;
constexpr uint32_t help_font = 4;

// The replay viewer's label slides up to this line.
constexpr int16_t viewer_label_rest_y = 38;

uint32_t sprite_in(const uint8_t* rdram, uint32_t slot) { return read_u32(rdram, slot); }

// Places one panel sprite and shows it; a sprite the pool could not make is skipped.
void place_panel_sprite(uint8_t* rdram, zirera_context* ctx, uint32_t s, int32_t x, int32_t y, int32_t width,
                        int32_t height, uint32_t colour) {
    if (s == 0) return;
    set(rdram, s, sprite::x, static_cast<int16_t>(x));
    set(rdram, s, sprite::y, static_cast<int16_t>(y));
    set(rdram, s, sprite::width, static_cast<int16_t>(width));
    set(rdram, s, sprite::height, static_cast<int16_t>(height));
    set(rdram, s, sprite::depth, panel_depth);
    set(rdram, s, sprite::colour, colour);
    call_with(rdram, ctx, graphics::show_sprite, s);
}

// A rectangle sprite of the panel, hidden until the panel is placed.
uint32_t create_hidden_rectangle(uint8_t* rdram, zirera_context* ctx, uint32_t colour) {
    GuestFrame frame(rdram, ctx, 0x20);
    frame.set_outgoing_arg(4, colour);
    const uint32_t s = call_with(rdram, ctx, graphics::create_rectangle, 0u, 0u, 0u, 0u);
    if (s != 0) call_with(rdram, ctx, graphics::hide_sprite, s);
    return s;
}

int32_t rest_height(const uint8_t* rdram, uint32_t k) { return read_s8(rdram, help_bar_rest_heights + k); }

// The help text of a screen; ids beyond the table have none.
uint32_t help_text_of(const uint8_t* rdram, uint32_t screen) {
    if (screen >= screen_count) return 0;
    const uint32_t text = read_u32(rdram, screen_help_texts + 4 * screen);
    return read_u8(rdram, text) == 0 ? 0 : text;
}

void set_help_font_spacing(uint8_t* rdram, int16_t spacing) {
    set(rdram, graphics::font_table.at(help_font), graphics::font::glyph_spacing, spacing);
}

} // namespace

extern "C" {

// Draws a string centred in a 68-pixel column starting at a0, in the highlight colour.
void func_80019044(uint8_t* rdram, zirera_context* ctx) {
    const int32_t column = arg_s32(ctx, 0), y = arg_s32(ctx, 1);
    const uint32_t string = arg_u32(ctx, 3);
    const int32_t width = static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, string));
    const int32_t x = column + (68 - width) / 2;
    call_with(rdram, ctx, graphics::draw_text, x, y, colour_highlight, string);
}

// Lays the panel around the texts drawn last and shows its fill and its four edges.
void func_80019698(uint8_t* rdram, zirera_context* ctx) {
    const int32_t left = get(rdram, menu_panel_left), top = get(rdram, menu_panel_top);
    const int32_t right = get(rdram, menu_panel_right), bottom = get(rdram, menu_panel_bottom);
    const uint32_t fill = sprite_in(rdram, menu_panel_sprites.at(0));
    if (fill != 0) set(rdram, fill, sprite::alpha, read_u8(rdram, panel_fill_colour + 3));
    place_panel_sprite(rdram, ctx, fill, left - 4, top - 4, right - left + 8, bottom - top + 8, panel_fill_colour);
    place_panel_sprite(rdram, ctx, sprite_in(rdram, menu_panel_sprites.at(1)), left - 7, top - 7,
                       right - left + 14, 3, panel_edge_colour);
    place_panel_sprite(rdram, ctx, sprite_in(rdram, menu_panel_sprites.at(2)), left - 7, top - 7, 3,
                       bottom - top + 14, panel_edge_colour);
    place_panel_sprite(rdram, ctx, sprite_in(rdram, menu_panel_sprites.at(3)), left - 7, bottom + 4,
                       right - left + 14, 3, panel_edge_colour);
    place_panel_sprite(rdram, ctx, sprite_in(rdram, menu_panel_sprites.at(4)), right + 4, top - 7, 3,
                       bottom - top + 14, panel_edge_colour);
}

// Text colour of a list item: the highlight for the cursor's item, plain for the others.
void func_80019A58(uint8_t* rdram, zirera_context* ctx) {
    const int32_t item = arg_s32(ctx, 0);
    set_result(ctx, item == get(rdram, menu_cursor) ? colour_highlight : colour_plain);
}

// Draws a vertical menu list of a1 / 4 strings, centred or left-aligned, and records the box of
// its texts for the panel.
void func_80019CF0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t table = arg_u32(ctx, 0);
    const int32_t items = arg_s32(ctx, 1) / 4;
    const uint32_t flags = arg_u32(ctx, 2) & 0xFFFF;
    set(rdram, menu_panel_left, static_cast<int16_t>(screen_width));
    set(rdram, menu_panel_right, 0);
    const int32_t rows = (flags & 0xC) == 0 ? 2 : 1;
    const int32_t base = (flags & 0x10) != 0 ? 28 : 30;
    const int32_t first_row = static_cast<int32_t>(static_cast<uint32_t>(base) - static_cast<uint32_t>(items * rows)) >> 1;
    const int32_t offset_x = get(rdram, menu_list_offset_x);
    const int32_t top = 8 * first_row + get(rdram, menu_list_offset_y);
    set(rdram, menu_panel_top, static_cast<int16_t>(top));
    const int32_t spacing = (flags & 8) != 0 ? 8 : (flags & 4) != 0 ? 10 : 16;
    for (int32_t i = 0; i < items; ++i) {
        const uint32_t string = read_u32(rdram, table + 4 * static_cast<uint32_t>(i));
        uint32_t colour;
        if ((flags & 1) != 0) {
            colour = i == get(rdram, menu_cursor) ? colour_highlight : colour_plain;
        } else {
            colour = (flags & (0x100u << (static_cast<uint32_t>(i) & 31))) != 0 ? colour_marked : colour_highlight;
        }
        const int32_t centred = static_cast<int32_t>(call_with(rdram, ctx, graphics::centred_text_x, string));
        const int32_t column = (flags & 2) != 0 ? 32 : centred;
        const int32_t x = column + offset_x;
        call_with(rdram, ctx, graphics::draw_text, x, top + i * spacing, colour, string);
        if (x < get(rdram, menu_panel_left)) set(rdram, menu_panel_left, static_cast<int16_t>(x));
        const int32_t text_end = screen_width - 2 * centred + x;
        if (text_end > get(rdram, menu_panel_right)) set(rdram, menu_panel_right, static_cast<int16_t>(text_end));
    }
    set(rdram, menu_panel_bottom, static_cast<int16_t>(top + items * spacing));
}

// Creates the menu panel: four edges, the fill and the panel picture, all hidden.
void func_80019F70(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t edge = 1; edge <= 4; ++edge) {
        write_u32(rdram, menu_panel_sprites.at(edge), create_hidden_rectangle(rdram, ctx, panel_edge_colour));
    }
    write_u32(rdram, menu_panel_sprites.at(0), create_hidden_rectangle(rdram, ctx, panel_fill_colour));
    const uint32_t picture = call_with(rdram, ctx, graphics::create_sprite, panel_picture_name, 220u, 100u);
    set(rdram, panel_picture, picture);
    if (picture != 0) call_with(rdram, ctx, graphics::hide_sprite, picture);
}

// The help bar: a0 = 1 creates it or slides it down a step and draws the screen's help text
// one frame behind it; a0 = 0 removes it.
void func_8001D648(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t mode = arg_u32(ctx, 0) & 0xFFFF;
    if (mode == 0) {
        if (read_u32(rdram, help_bar_sprites.at(0)) != 0) {
            for (uint32_t k = 0; k < help_bar_sprites.count; ++k) {
                const uint32_t s = sprite_in(rdram, help_bar_sprites.at(k));
                if (s != 0) call_with(rdram, ctx, graphics::delete_sprite_chain, s);
            }
            write_u32(rdram, help_bar_sprites.at(0), 0);
        }
        return;
    }
    const uint32_t screen = get(rdram, frontend_screen_id);
    const uint32_t text = help_text_of(rdram, screen);
    if (text == 0) return;
    call_with(rdram, ctx, graphics::select_font, help_font);
    int32_t offset;
    if (read_u32(rdram, help_bar_sprites.at(0)) == 0) {
        set(rdram, help_bar_offset, 0);
        for (uint32_t k = 0; k < help_bar_sprites.count; ++k) {
            const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, help_bar_picture_names.at(k),
                                         static_cast<int32_t>(help_bar_picture_x[k]), rest_height(rdram, k) - help_bar_rise);
            write_u32(rdram, help_bar_sprites.at(k), s);
            if (s == 0) continue;
            set(rdram, s, sprite::depth, help_bar_depth);
            call_with(rdram, ctx, graphics::apply_sprite, s);
        }
        offset = 0;
    } else {
        offset = get(rdram, help_bar_offset);
        const int32_t limit = screen == screen_team_roster ? help_bar_limit_roster : help_bar_rise;
        if (offset < limit) {
            int32_t moved = offset + help_bar_step;
            if (moved > limit) moved = limit;
            set(rdram, help_bar_offset, moved);
            for (uint32_t k = 0; k < help_bar_sprites.count; ++k) {
                const uint32_t s = sprite_in(rdram, help_bar_sprites.at(k));
                if (s != 0) set(rdram, s, sprite::y, static_cast<int16_t>(moved + rest_height(rdram, k) - help_bar_rise));
            }
        }
        for (uint32_t k = 0; k < help_bar_sprites.count; ++k) {
            const uint32_t s = sprite_in(rdram, help_bar_sprites.at(k));
            if (s != 0) call_with(rdram, ctx, graphics::show_sprite, s);
        }
    }
    if (screen == screen_career_pages) set_help_font_spacing(rdram, 0);
    int32_t x = 170;
    if (screen == screen_pak_save || screen == screen_pak_load) x = 150;
    else if (screen == screen_player_trade || screen == screen_career_pages) x = 160;
    const int32_t y = offset - 31;
    if (y > 0) call_with(rdram, ctx, graphics::draw_text, x, y, colour_help, text);
    if (screen == screen_career_pages) set_help_font_spacing(rdram, 1);
}

// Deletes the replay viewer's label (the pause menu's item 2 sprite chain).
void func_8001E560(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, graphics::delete_sprite_chain, read_u32(rdram, viewer_label_sprite));
}

// Slides the replay viewer's label up by three pixels per VI of the last frame, to y = 38.
void func_8001E588(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = read_u32(rdram, viewer_label_sprite);
    if (s == 0) return;
    const int32_t y = get(rdram, s, sprite::y);
    if (y > viewer_label_rest_y) {
        int32_t moved = static_cast<int32_t>(static_cast<uint32_t>(y) - 3u * get(rdram, kernel::frame_vi_count));
        if (moved < viewer_label_rest_y) moved = viewer_label_rest_y;
        set(rdram, s, sprite::y, static_cast<int16_t>(moved));
    }
    call_with(rdram, ctx, graphics::apply_sprite, s);
}

} // extern "C"
