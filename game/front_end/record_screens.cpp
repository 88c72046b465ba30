// The record list screens: the four tables of the top-ten lists (list 1, list 2, the pair list,
// and the three value lists side by side), each row drawn in the colour of the user or team who
// entered it at the last after-game offer; and the record-list browser (screen 14) that pages
// through them.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;

namespace {

constexpr uint32_t table_font = 1;
constexpr uint32_t header_colour = 8;
constexpr int32_t header_y = 72;
constexpr int32_t first_row_y = 85;
constexpr int32_t row_spacing = 13;
constexpr int32_t row_y(uint32_t i) { return first_row_y + row_spacing * static_cast<int32_t>(i); }

// The frame of a list screen: outgoing arguments, then the ten-byte highlight table.
constexpr uint32_t screen_frame = 0x38;
constexpr uint32_t highlight_local = 0x28;

// Fills the highlight table of one list from its owners' marks (users 0-3, or teams 0-1 of the
// pair list, at consecutive bytes), consuming the marks: table[row] = owner + 1, a later owner
// over an earlier one; marks outside 0-9 highlight nothing.
void build_highlight(uint8_t* rdram, zirera_context* ctx, uint32_t table, uint32_t marks, uint32_t owners) {
    call_with(rdram, ctx, kernel::fill_memory, table, 0u, record_list_capacity);
    for (uint32_t o = 0; o < owners; ++o) {
        const int32_t mark = read_s8(rdram, marks + o);
        if (mark >= 0 && mark < static_cast<int32_t>(record_list_capacity)) {
            write_u8(rdram, table + static_cast<uint32_t>(mark), static_cast<uint8_t>(o + 1));
        }
        write_u8(rdram, marks + o, no_record_mark);
    }
}

uint32_t row_colour(const uint8_t* rdram, uint32_t table, uint32_t i) {
    const uint32_t owner = read_u8(rdram, table + i);
    if (owner == 0) return colour_plain;
    return static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, record_highlight_colours.at(owner - 1))));
}

void draw_headers(uint8_t* rdram, zirera_context* ctx, const uint32_t* texts, const int32_t* xs, uint32_t count) {
    call_with(rdram, ctx, graphics::select_font, table_font);
    for (uint32_t h = 0; h < count; ++h) call_with(rdram, ctx, graphics::draw_text, xs[h], header_y, header_colour, texts[h]);
}

// The texts of a won/lost/tied table.
struct RecordTexts {
    uint32_t headers[4];
    uint32_t rank, names, won, lost, tied, points;
};
constexpr int32_t header_xs[4] = {160, 200, 240, 280};
constexpr int32_t rank_x = 20, names_x = 60;

constexpr RecordTexts records_texts{{0x800AE1D0, 0x800AE1D4, 0x800AE1D8, 0x800AE1DC},
                                    0x800AE1E4, 0x800AE1E8, 0x800AE1EC, 0x800AE1F0, 0x800AE1F4, 0x800AE1F8};
constexpr RecordTexts records_vs_users_texts{{0x800AE1FC, 0x800AE200, 0x800AE204, 0x800AE208},
                                             0x800AE210, 0x800AE214, 0x800AE218, 0x800AE21C, 0x800AE220, 0x800AE224};
constexpr RecordTexts pair_texts{{0x800AE228, 0x800AE22C, 0x800AE230, 0x800AE234},
                                 0x800AE23C, 0x800AE240, 0x800AE24C, 0x800AE250, 0x800AE254, 0x800AE258};

// Draws a won/lost/tied table of ten storage rows; a pair row shows both names.
void draw_record_table(uint8_t* rdram, zirera_context* ctx, const RecordTexts& texts, RecordArray rows, uint32_t marks,
                       uint32_t owners, bool pairs) {
    GuestFrame frame(rdram, ctx, screen_frame);
    const uint32_t table = frame.local(highlight_local);
    build_highlight(rdram, ctx, table, marks, owners);
    const Field<uint16_t> won = pairs ? pair_record_row::won : record_row::won;
    const Field<uint16_t> lost = pairs ? pair_record_row::lost : record_row::lost;
    const Field<uint16_t> tied = pairs ? pair_record_row::tied : record_row::tied;
    for (uint32_t i = 0; i < record_list_capacity; ++i) {
        if (i == 0) draw_headers(rdram, ctx, texts.headers, header_xs, 4);
        const uint32_t row = rows.at(i);
        const uint32_t colour = row_colour(rdram, table, i), y = static_cast<uint32_t>(row_y(i));
        const uint32_t w = get(rdram, row, won), l = get(rdram, row, lost), t = get(rdram, row, tied);
        call_with(rdram, ctx, graphics::draw_formatted_text, rank_x, y, colour, texts.rank, i + 1);
        if (pairs) {
            call_with(rdram, ctx, graphics::draw_formatted_text, names_x, y, colour, texts.names,
                      row + pair_record_row::first_name, row + pair_record_row::second_name);
        } else {
            call_with(rdram, ctx, graphics::draw_formatted_text, names_x, y, colour, texts.names, row + record_row::name);
        }
        call_with(rdram, ctx, graphics::draw_formatted_text, header_xs[0], y, colour, texts.won, w);
        call_with(rdram, ctx, graphics::draw_formatted_text, header_xs[1], y, colour, texts.lost, l);
        call_with(rdram, ctx, graphics::draw_formatted_text, header_xs[2], y, colour, texts.tied, t);
        call_with(rdram, ctx, graphics::draw_formatted_text, header_xs[3], y, colour, texts.points, 2 * w + t);
    }
}

// One of the three value columns: its rows, marks, texts and places.
struct ValueColumn {
    RecordArray rows;
    uint32_t mark_slot;
    uint32_t header, rank, name, value;  // rank 0: no rank numbers
    int32_t header_x, rank_x, name_x, value_x;
};
constexpr ValueColumn value_columns[3] = {
    {goal_rows, 2, 0x800AE25C, 0x800AE268, 0x800AE26C, 0x800AE270, 25, 25, 45, 80},
    {assist_rows, 3, 0x800AE274, 0, 0x800AE284, 0x800AE288, 125, 0, 140, 175},
    {difference_rows, 4, 0x800AE28C, 0, 0x800AE298, 0x800AE29C, 235, 0, 235, 270},
};

void draw_value_column(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, const ValueColumn& column) {
    const uint32_t table = frame.local(highlight_local);
    build_highlight(rdram, ctx, table, record_new_mark(column.mark_slot, 0), 4);
    for (uint32_t i = 0; i < record_list_capacity; ++i) {
        if (i == 0) draw_headers(rdram, ctx, &column.header, &column.header_x, 1);
        const uint32_t row = column.rows.at(i);
        const uint32_t colour = row_colour(rdram, table, i), y = static_cast<uint32_t>(row_y(i));
        if (column.rank != 0) {
            call_with(rdram, ctx, graphics::draw_formatted_text, column.rank_x, y, colour, column.rank, i + 1);
        }
        call_with(rdram, ctx, graphics::draw_formatted_text, column.name_x, y, colour, column.name,
                  row + value_record_row::name);
        const int32_t value = get(rdram, row, value_record_row::value);
        call_with(rdram, ctx, graphics::draw_formatted_text, column.value_x, y, colour, column.value, value);
    }
}

// ---------------------------------------------------------------------------------------------
// The browser's pages: title place and text, and the list screen of each.
struct BrowserPage {
    int32_t title_x;
    uint32_t title;
    uint32_t list_screen;
};
constexpr BrowserPage browser_pages[4] = {
    {100, 0x800ABD94, draw_records},
    {50, 0x800ABDA4, draw_records_vs_users},
    {70, 0x800ABDBC, draw_pair_list},
    {90, 0x800ABDD0, draw_value_lists},
};
constexpr uint32_t browser_font = 4;
constexpr int32_t title_y = 52;
constexpr uint32_t title_colour = 9;
constexpr uint16_t last_browser_page = 4;
constexpr uint16_t buttons_next_page = button_a | button_down | button_right;
constexpr uint16_t buttons_next_on_last = button_down | button_right;
constexpr uint16_t buttons_previous_page = button_up | button_left;

// The highlight of the page on show: the list screens consume the marks on the first frame, and
// the browser puts the marks it saw back before every later frame of the same page, so that a
// page keeps its highlight until it turns.
struct HeldMarks {
    bool held = false;
    uint8_t bytes[record_pair_marks.count + record_new_marks.count];
};
HeldMarks browser_marks;

constexpr uint32_t first_mark = record_pair_marks.base;
constexpr uint32_t mark_bytes = record_pair_marks.count + record_new_marks.count;
static_assert(record_pair_marks.base + record_pair_marks.count == record_new_marks.base);

void hold_marks(uint8_t* rdram) {
    if (!browser_marks.held) {
        for (uint32_t i = 0; i < mark_bytes; ++i) browser_marks.bytes[i] = read_u8(rdram, first_mark + i);
        browser_marks.held = true;
    } else {
        for (uint32_t i = 0; i < mark_bytes; ++i) write_u8(rdram, first_mark + i, browser_marks.bytes[i]);
    }
}

void turn_page(uint8_t* rdram, zirera_context* ctx, uint32_t event, uint16_t page) {
    call_with(rdram, ctx, audio::interface_event, event);
    set(rdram, save_screen_state, page);
    set(rdram, screen_countdown, menu_idle_seconds);
    browser_marks.held = false;
}

void leave_browser(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, audio::interface_event, event_back);
    set(rdram, save_screen_state, 0);
    set(rdram, frontend_screen_id, screen_data_menu);
    browser_marks.held = false;
}

} // namespace

extern "C" {

// Empty routine.
void func_8003FAD0(uint8_t*, zirera_context*) {}

// Lists 4, 5 and 6 (goals, assists, goal difference) side by side, the ranks in the first.
void func_8003FAE8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, screen_frame);
    for (const ValueColumn& column : value_columns) draw_value_column(rdram, ctx, frame, column);
}

// Empty routine.
void func_8003FF90(uint8_t*, zirera_context*) {}

// The pair list (list 3), rows marked by team.
void func_8003FF98(uint8_t* rdram, zirera_context* ctx) {
    draw_record_table(rdram, ctx, pair_texts, pair_record_rows, record_pair_marks.base, record_pair_marks.count, true);
}

// Empty routine.
void func_800401EC(uint8_t*, zirera_context*) {}

// List 2: users' records over the games against users' teams.
void func_800401F4(uint8_t* rdram, zirera_context* ctx) {
    draw_record_table(rdram, ctx, records_vs_users_texts, user_record_rows_vs_users, record_new_mark(1, 0), 4, false);
}

// Empty routine.
void func_80040474(uint8_t*, zirera_context*) {}

// List 1: users' records over all games.
void func_8004047C(uint8_t* rdram, zirera_context* ctx) {
    draw_record_table(rdram, ctx, records_texts, user_record_rows, record_new_mark(0, 0), 4, false);
}

// Screen 14, the record-list browser: four pages, turned by the pad or A; B, START or three
// minutes without a page turn go back to the data menu. On the last page A leaves as well.
void func_8001F7B8(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, graphics::select_font, browser_font);
    const uint16_t page = get(rdram, save_screen_state);
    if (page == 0) {
        set(rdram, screen_countdown, menu_idle_seconds);
        set(rdram, save_screen_state, 1);
        browser_marks.held = false;
        return;
    }
    if (page > last_browser_page) return;
    set(rdram, screen_countdown, get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    const BrowserPage& shown = browser_pages[page - 1];
    call_with(rdram, ctx, graphics::draw_formatted_text, shown.title_x, title_y, title_colour, shown.title);
    hold_marks(rdram);
    call_with(rdram, ctx, shown.list_screen);
    const uint16_t pressed = get(rdram, menu_new_presses);
    if (page < last_browser_page) {
        if ((pressed & buttons_next_page) != 0) {
            turn_page(rdram, ctx, event_cursor_down, static_cast<uint16_t>(page + 1));
        } else if ((pressed & buttons_previous_page) != 0) {
            turn_page(rdram, ctx, event_cursor_up, page == 1 ? last_browser_page : static_cast<uint16_t>(page - 1));
        } else if ((pressed & buttons_back_or_start) != 0 || get(rdram, screen_countdown) < 0.0f) {
            leave_browser(rdram, ctx);
        }
        return;
    }
    // The last page: the three steps are taken one after another on the same frame.
    if ((pressed & buttons_next_on_last) != 0) turn_page(rdram, ctx, event_cursor_down, 1);
    if ((pressed & buttons_previous_page) != 0) {
        turn_page(rdram, ctx, event_cursor_up, static_cast<uint16_t>(get(rdram, save_screen_state) - 1));
    }
    if ((pressed & buttons_any_choice) != 0 || get(rdram, screen_countdown) < 0.0f) leave_browser(rdram, ctx);
}

} // extern "C"
