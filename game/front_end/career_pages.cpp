// The career statistics pages (screen 13): a book of thirteen pages in a ring (a title page,
// seven season tables, a page of two small tables and four lists), each with its picture on
// the left and its texts in columns on the right; all texts and values are game data.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;
namespace league = brelk::game::mode_screens;

namespace {

// Shows a thirteen-page book one page at a time and lets the pad or the A button turn its pages.
// func_8001FCA0 does one frame per call and works through three states: set up loads the title
// page's picture and creates its sprite, turn swaps the image and place of that same sprite, and
// running draws the texts and reads the buttons. Texts are drawn anew on each running frame, while
// the picture changes just on a turn. draw_page picks the drawing routine from the page number,
// and the routines share one 64-byte frame buffer for centred text. Set up has to come first,
// since a turn reuses the sprite whose handle it stored in title_sprites.
constexpr Global<int8_t> shown_page{0x800C7164};
// A button press changes this at once, while shown_page follows on the next running frame, so the
// two differ during a turn.
constexpr Global<int8_t> current_page{0x800C7165};
// The book opens on page 13 and reads on through 1, 2 and so forth, which makes page 12 the end
// for a reader who starts at the title page.
constexpr int8_t first_page = 1, last_page = 13, closing_page = 12;

// The page's picture: asset 86 + a byte per page, its name formatted from that byte, its place.
constexpr uint32_t picture_bytes = 0x800A3E24;
// The picture tables are indexed by the page number itself, counted from 1, so page 1's x offset
// is the byte at 0x800A3E35 and entry 0 is not used.
constexpr uint32_t picture_x_offsets = 0x800A3E34;
constexpr uint32_t picture_y_offsets = 0x800A3E44;
constexpr uint32_t first_picture_format = 0x800ABC44, later_picture_format = 0x800ABC4C;
constexpr uint32_t picture_asset_first = 86;
constexpr uint32_t picture_mark = 3;

// The title page.
struct PlacedText {
    uint32_t text;
    // The column is the one the line is centred on, not its left edge.
    int32_t column, y;
    uint32_t colour;
};
constexpr PlacedText title_page[] = {{0x800ABD0C, 160, 64, 7},  {0x800ABD24, 160, 74, 7},  {0x800ABD34, 160, 84, 7},
                                     {0x800ABD38, 213, 120, 8}, {0x800ABD4C, 213, 128, 8}, {0x800ABD5C, 213, 136, 8},
                                     {0x800ABD6C, 213, 152, 8}, {0x800ABD74, 213, 160, 8}, {0x800ABD80, 213, 168, 8}};

// The season tables: per season row a team and six value columns (the fifth the sum of the
// third and fourth), and a second line for rows with its flag; column headings and offsets.
constexpr uint32_t season_heading = 0x800ABC54;
constexpr uint32_t season_label_format = 0x800ABC68;
constexpr uint32_t season_team_names = 0x800A3D48;
constexpr uint32_t season_team_bytes = 0x800A3D30;
// Five arrays feed seven columns, because column 0 is the team and column 4 a sum. The last base
// lies 12 bytes early since its column starts at row 12: that row reads 0x800A3D18 + 12 =
// 0x800A3D24, just after the 24 bytes from 0x800A3D0C.
constexpr uint32_t first_line_values[5] = {0x800A3CC4, 0x800A3CDC, 0x800A3CF4, 0x800A3D0C, 0x800A3D18};
constexpr uint32_t first_line_formats[7] = {0x800ABC70, 0x800ABC74, 0x800ABC78, 0x800ABC7C, 0x800ABC80, 0x800ABC84, 0x800ABC88};
// Laid out like the first-line arrays, with the last base again 12 bytes early. The first array
// doubles as the flag: a zero byte means the row has no second line.
constexpr uint32_t second_line_values[5] = {0x800A3D64, 0x800A3D7C, 0x800A3D94, 0x800A3DAC, 0x800A3DB8};
constexpr uint32_t second_line_formats[7] = {0x800ABC8C, 0x800ABC9C, 0x800ABCA0, 0x800ABCA4, 0x800ABCA8, 0x800ABCAC, 0x800ABCB0};
constexpr uint32_t second_line_text = 0x800ABC90;
constexpr uint32_t column_headings = 0x800A3DE8;
constexpr uint32_t column_offsets = 0x800A3E1C;
constexpr int32_t season_rows = 22;
// Rows from this one on have a seventh column; earlier rows stop after six.
constexpr int32_t seven_column_row = 12;

// The page of two small tables.
constexpr uint32_t tables_heading = 0x800ABCB4;
constexpr uint32_t tables_first_heading = 0x800ABCCC;
constexpr uint32_t tables_second_heading = 0x800ABCDC;
constexpr uint32_t table_labels = 0x800A3E04;
constexpr uint32_t first_table_values = 0x800A3DD0, second_table_values = 0x800A3DDC;
constexpr uint32_t first_table_format = 0x800ABCD8, second_table_format = 0x800ABCE8;

// The four list pages: heading, the strings (first and last pointer) and, for the grouped
// pages, where the second group starts.
struct ListPage {
    uint32_t heading;
    // Both ends are addresses of string pointers and both are drawn: 0x800A3E54 to 0x800A3E7C is
    // 0x28 / 4 + 1 = 11 strings.
    uint32_t first, last;
    uint32_t second_group;  // 0 for the pages coloured by initial
    int32_t column;
};
constexpr ListPage list_pages[4] = {{0x800ABCEC, 0x800A3E54, 0x800A3E7C, 0, 219},
                                    {0x800ABCF4, 0x800A3E80, 0x800A3EB8, 0, 219},
                                    {0x800ABCFC, 0x800A3EBC, 0x800A3EE4, 0x800A3ECC, 219},
                                    {0x800ABD04, 0x800A3EE8, 0x800A3F1C, 0x800A3F08, 213}};

constexpr uint32_t heading_font = 1, table_font = 6;
constexpr uint16_t state_set_up = 0, state_turn = 1, state_running = 2;
constexpr uint32_t text_size = 0x40;

// Copies a game text into the frame's buffer (cut to it) for drawing.
uint32_t in_buffer(uint8_t* rdram, uint32_t buffer, uint32_t text) {
    uint32_t n = 0;
    // Stops at 63 characters so that the terminator still fits in the 64-byte buffer; an empty
    // text leaves just the terminator.
    for (; n + 1 < text_size; ++n) {
        const uint8_t c = read_u8(rdram, text + n);
        if (c == 0) break;
        write_u8(rdram, buffer + n, c);
    }
    write_u8(rdram, buffer + n, 0);
    return buffer;
}

// The text is copied first because both the centring and the drawing work on the buffer. Each call
// overwrites the previous text, so draw_text has to be done with the buffer when it returns. The
// font is left to the caller, who must select it beforehand.
void draw_centred(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, uint32_t text, int32_t column, int32_t y, uint32_t colour) {
    in_buffer(rdram, buffer, text);
    const uint32_t x = call_with(rdram, ctx, league::centred_on_column, buffer, column);
    call_with(rdram, ctx, graphics::draw_text, x, y, colour, buffer);
}

void font(uint8_t* rdram, zirera_context* ctx, uint32_t f) { call_with(rdram, ctx, graphics::select_font, f); }

uint32_t picture_byte(const uint8_t* rdram, int32_t page) { return read_u8(rdram, picture_bytes + static_cast<uint32_t>(page)); }

// Reloads the page's picture asset and formats its picture name into the buffer.
uint32_t load_picture(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, int32_t page, uint32_t format) {
    const uint32_t b = picture_byte(rdram, page);
    call_with(rdram, ctx, kernel::load_asset_into, picture_asset_first + b, read_u32(rdram, asset_mark_positions.at(picture_mark)),
              read_u32(rdram, asset_mark_counts.at(picture_mark)));
    call_with(rdram, ctx, kernel::print_text, buffer, format, b);
    return buffer;
}
// Offsets are signed bytes around a base of 20, so a byte of 0xF6 counts as -10 and gives x = 10.
int32_t picture_x(const uint8_t* rdram, int32_t page) { return 20 + read_s8(rdram, picture_x_offsets + static_cast<uint32_t>(page)); }
int32_t picture_y(const uint8_t* rdram, int32_t page) { return 60 + read_s8(rdram, picture_y_offsets + static_cast<uint32_t>(page)); }

int32_t column_x(const uint8_t* rdram, int32_t k) { return 122 + read_s8(rdram, column_offsets + static_cast<uint32_t>(k)); }

// One values line of a season row: the team or the second-line text, then the value columns.
void draw_values_line(uint8_t* rdram, zirera_context* ctx, int32_t n, int32_t y, bool second) {
    const uint32_t* values = second ? second_line_values : first_line_values;
    const uint32_t* formats = second ? second_line_formats : first_line_formats;
    const int32_t columns = n < seven_column_row ? 6 : 7;
    const uint32_t row = static_cast<uint32_t>(n);
    const uint32_t first = second ? second_line_text : read_u32(rdram, season_team_names + 4u * read_u8(rdram, season_team_bytes + row));
    // Kept in variables because both values are shown and their sum fills column 4. The sum is
    // taken in 32 bits, so 200 + 100 gives 300 and does not wrap at 256.
    const uint32_t v2 = read_u8(rdram, values[1] + row), v3 = read_u8(rdram, values[2] + row);
    // For rows before 12 the last entry is read from the preceding array's bytes, but the column
    // count of 6 keeps it from being drawn.
    const uint32_t column_values[7] = {first, read_u8(rdram, values[0] + row), v2, v3, v2 + v3, read_u8(rdram, values[3] + row),
                                       read_u8(rdram, values[4] + row)};
    for (int32_t k = 0; k < columns; ++k) {
        call_with(rdram, ctx, graphics::draw_formatted_text, column_x(rdram, k), y, 8u, formats[k], column_values[k]);
    }
}

void draw_season_page(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, int32_t page) {
    font(rdram, ctx, heading_font);
    draw_centred(rdram, ctx, buffer, season_heading, 213, 64, 8);
    int32_t line = 2;
    // Page 1 takes four rows, 0 to 3, and each later page three: page 2 gives 4 to 6 and page 7
    // gives 19 to 21, which ends the 22 rows.
    const int32_t first = page == 1 ? 0 : 3 * page - 2, last = page == 1 ? 3 : 3 * page;
    for (int32_t n = first; n <= last && n < season_rows; ++n) {
        const int32_t columns = n < seven_column_row ? 6 : 7;
        // Rows 3 and 21 get no label or headings and continue the block of the row above, as
        // second entries of the same season.
        if (n != 3 && n != season_rows - 1) {
            // Row 3 takes up an index without starting a new season, so rows before it need one
            // more than rows after it. Row 2 gives 1975 + 2 + 1 = 1978 and 79, and row 4 gives
            // 1979 and 80, with no gap.
            const int32_t k = n < 4 ? 1 : 0;
            font(rdram, ctx, heading_font);
            call_with(rdram, ctx, kernel::print_text, buffer, season_label_format, 1975 + n + k, 76 + n + k);
            const uint32_t x = call_with(rdram, ctx, league::centred_on_column, buffer, 213u);
            call_with(rdram, ctx, graphics::draw_text, x, 64 + 8 * line, 7u, buffer);
            ++line;
            // The label was drawn in the heading font, so the table font is selected again before
            // the column headings.
            font(rdram, ctx, table_font);
            for (int32_t c = 0; c < columns; ++c) {
                call_with(rdram, ctx, graphics::draw_text, column_x(rdram, c), 64 + 8 * line, 8u,
                          read_u32(rdram, column_headings + 4u * static_cast<uint32_t>(c)));
            }
            ++line;
        }
        font(rdram, ctx, table_font);
        draw_values_line(rdram, ctx, n, 64 + 8 * line, false);
        ++line;
        if (read_u8(rdram, second_line_values[0] + static_cast<uint32_t>(n)) != 0) {
            draw_values_line(rdram, ctx, n, 64 + 8 * line, true);
            ++line;
        }
    }
}

void draw_tables_page(uint8_t* rdram, zirera_context* ctx, uint32_t buffer) {
    font(rdram, ctx, heading_font);
    draw_centred(rdram, ctx, buffer, tables_heading, 213, 56, 8);
    draw_centred(rdram, ctx, buffer, tables_first_heading, 213, 72, 7);
    const struct {
        uint32_t values, format;
        int32_t first_y;
    } tables[2] = {{first_table_values, first_table_format, 76}, {second_table_values, second_table_format, 136}};
    for (uint32_t t = 0; t < 2; ++t) {
        // The second heading waits until the first table is drawn, and the heading font must be
        // selected again because the first pass left the table font active.
        if (t == 1) {
            font(rdram, ctx, heading_font);
            draw_centred(rdram, ctx, buffer, tables_second_heading, 213, 132, 7);
        }
        font(rdram, ctx, table_font);
        for (uint32_t k = 0; k < 6; ++k) {
            // Six cells fill a grid of three columns and two rows, each label with its value 8
            // below. In the first table k = 4 gives x = 162 + 40 = 202 and y = 76 + 24 = 100, with
            // the value at 108.
            const int32_t x = 162 + 40 * static_cast<int32_t>(k % 3);
            const int32_t y = tables[t].first_y + (k < 3 ? 0 : 24);
            call_with(rdram, ctx, graphics::draw_text, x, y, 8u, read_u32(rdram, table_labels + 4 * k));
            // Both tables share the six labels but have their own values, which are signed 16-bit
            // numbers two bytes apart.
            call_with(rdram, ctx, graphics::draw_formatted_text, x, y + 8, 8u, tables[t].format,
                      static_cast<int32_t>(read_s16(rdram, tables[t].values + 2 * k)));
        }
    }
}

void draw_list_page(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, const ListPage& list) {
    font(rdram, ctx, heading_font);
    // The heading stays centred on 219 even for the last list, whose strings are centred on 213.
    draw_centred(rdram, ctx, buffer, list.heading, 219, 64, 8);
    font(rdram, ctx, table_font);
    int32_t y = 80;
    // The bound is inclusive because last points at the final string, not past it. The longest
    // list has 15 strings and ends at y = 80 + 8 * 14 = 192.
    for (uint32_t at = list.first; at <= list.last; at += 4, y += 8) {
        const uint32_t text = read_u32(rdram, at);
        uint32_t colour = 8;
        if (list.second_group == 0) {
            const uint8_t initial = read_u8(rdram, text);
            // Strings starting with a capital stand out in colour 7; others, including an empty
            // one, keep colour 8.
            if (initial >= 'A' && initial <= 'Z') colour = 7;
        } else if (at == list.first || at == list.second_group) {
            colour = 7;
        }
        draw_centred(rdram, ctx, buffer, text, list.column, y, colour);
    }
}

// A page number outside 1 to 13 draws nothing. The lists are indexed from page 9, so list_pages
// must keep four entries in page order.
void draw_page(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, int32_t page) {
    if (page == last_page) {
        font(rdram, ctx, heading_font);
        for (const PlacedText& t : title_page) draw_centred(rdram, ctx, buffer, t.text, t.column, t.y, t.colour);
    } else if (page >= 1 && page <= 7) {
        draw_season_page(rdram, ctx, buffer, page);
    } else if (page == 8) {
        draw_tables_page(rdram, ctx, buffer);
    } else if (page >= 9 && page <= 12) {
        draw_list_page(rdram, ctx, buffer, list_pages[page - 9]);
    }
}

} // namespace

extern "C" {

// One frame of the career statistics pages.
void func_8001FCA0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18 + text_size);
    // The buffer starts above the frame's first 0x18 bytes and takes the remaining 64, the size
    // in_buffer cuts to.
    const uint32_t buffer = frame.local(0x18);
    const uint16_t state = get(rdram, save_screen_state);
    if (state == state_set_up) {
        set(rdram, current_page, last_page);
        const uint32_t name = load_picture(rdram, ctx, buffer, last_page, first_picture_format);
        // The handle is kept in game memory because later frames need it to change the picture.
        write_u32(rdram, title_sprites.at(0),
                  call_with(rdram, ctx, graphics::create_sprite, name, picture_x(rdram, last_page), picture_y(rdram, last_page)));
        set(rdram, save_screen_state, state_running);
        set(rdram, screen_countdown, menu_idle_seconds);
    } else if (state == state_turn) {
        while (get(rdram, kernel::gfx_tasks_queued) != 0) idle_yield(rdram, ctx);
        const int32_t page = get(rdram, current_page);
        const uint32_t name = load_picture(rdram, ctx, buffer, page, later_picture_format);
        const uint32_t s = read_u32(rdram, title_sprites.at(0));
        // Without a sprite the turn still completes and the texts of the new page are shown.
        if (s != 0) {
            call_with(rdram, ctx, graphics::set_sprite_image, s, name, 1u);
            set(rdram, s, sprite::x, static_cast<int16_t>(picture_x(rdram, page)));
            set(rdram, s, sprite::y, static_cast<int16_t>(picture_y(rdram, page)));
            call_with(rdram, ctx, graphics::apply_sprite, s);
        }
        set(rdram, save_screen_state, state_running);
        set(rdram, screen_countdown, menu_idle_seconds);
    } else if (state != state_running) {
        return;
    }
    // The local state still holds the value read on entry, so set up and turn frames end here and
    // the texts first appear on the following frame.
    if (get(rdram, save_screen_state) != state_running || state != state_running) return;

    const int8_t page = get(rdram, current_page);
    set(rdram, shown_page, page);
    // Drawn before the buttons are read, so a press in this frame still shows the old page once
    // more.
    draw_page(rdram, ctx, buffer, page);

    const uint16_t pressed = get(rdram, menu_new_presses);
    set(rdram, screen_countdown, pressed != 0 ? menu_idle_seconds : get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    // A works like right, except on page 12, where it leaves the screen. Right and down still go
    // on from 12 to the title page.
    const bool accept_turns = (pressed & button_a) != 0 && page != closing_page;
    bool turned = false;
    // Left and up are tested first and win when pressed together with right, down or A. From page
    // 1 they wrap to 13.
    if ((pressed & (button_left | button_up)) != 0) {
        call_with(rdram, ctx, audio::interface_event, event_cursor_up);
        set(rdram, current_page, static_cast<int8_t>(page <= first_page ? last_page : page - 1));
        turned = true;
    } else if ((pressed & (button_right | button_down)) != 0 || accept_turns) {
        call_with(rdram, ctx, audio::interface_event, event_cursor_down);
        set(rdram, current_page, static_cast<int8_t>(page >= last_page ? first_page : page + 1));
        turned = true;
    }
    // A turn ends the frame here, so it takes precedence over a back or start press in the same
    // frame.
    if (turned) {
        set(rdram, frontend_frame_flag, frame_set_up);
        set(rdram, save_screen_state, state_turn);
        return;
    }
    // Leaving resets the shared screen state to set up, so the next screen that uses it begins
    // with its own set up; the game options screen does so too. The countdown must fall below
    // zero, and any press restarts it.
    if ((pressed & buttons_back_or_start) != 0 || get(rdram, screen_countdown) < 0.0f || ((pressed & button_a) != 0 && page == closing_page)) {
        call_with(rdram, ctx, audio::interface_event, event_back);
        set(rdram, save_screen_state, state_set_up);
        set(rdram, frontend_screen_id, screen_data_menu);
    }
}

} // extern "C"
