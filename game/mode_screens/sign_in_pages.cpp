// The pages of the sign-in boards, drawn in software into the boards' picture slots: the
// controller notices, the menu, the name and code keys with their text lines, the entry list,
// the ready page and the stored-series question; and the highlight of the current item.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace match = brelk::game::match_flow::match;
namespace pak_user = brelk::game::kernel::pak_user;
namespace user_record = brelk::game::simulation::user_record;
using brelk::game::match_flow::match_state;
using brelk::game::simulation::user_table;

namespace {

// The font is set by its own call and is no argument of the text calls, so a routine selects one
// before its first text and again after switching, as the name line does between these two.
constexpr uint32_t page_font = 1, name_font = 4;
constexpr uint32_t colour_title = 1, colour_lines = 3, colour_no_pak = 5, colour_full_pak = 6;
// A highlight is the same text drawn again at the same place in the other of these two colours;
// nothing else marks the item in the picture.
constexpr uint32_t colour_item = 7, colour_highlighted = 8;
// Subtracted from the screen position: a text centred about x = 160 ends up centred about 160 -
// 124 = 36, the middle of a board 72 pixels wide.
constexpr int32_t slot_centre_shift = 124;  // from screen-centred to centred on the 72-pixel board
// Counted from 0, so the ninth character of the text is overwritten; a replacement text must keep
// its digit there.
constexpr uint32_t port_digit_offset = 8;   // the port digit written into a pak text

// Game texts.
constexpr uint32_t no_controller_texts[2] = {0x800AEC7C, 0x800AEC84};
constexpr uint32_t press_to_join_texts[4] = {0x800AEC90, 0x800AEC98, 0x800AECA0, 0x800AECA4};
constexpr uint32_t guest_entry_text = 0x800AEB64, name_entry_text = 0x800AEB6C;
// Entry 4 is at the base + 24. The four strings take 48 bytes and end exactly where
// code_line_blanks begins, so none may grow past 11 characters and its terminator.
constexpr uint32_t pak_entry_texts = 0x800AEB78;  // entries 2-5, 12 bytes apart
constexpr uint32_t full_pak_texts[4] = {0x800AED08, 0x800AED14, 0x800AED1C, 0x800AED24};
constexpr uint32_t code_titles[2] = {0x800AED2C, 0x800AED34};
constexpr uint32_t ready_alone[2] = {0x800AED48, 0x800AED60};
constexpr uint32_t ready_together[5] = {0x800AED40, 0x800AED54, 0x800AED68, 0x800AED70, 0x800AED7C};
constexpr uint32_t question_texts[6] = {0x800AED88, 0x800AED94, 0x800AEDA0, 0x800AEDA8, 0x800AEDAC, 0x800AEDB0};
// Paired by index with question_texts. The last two lines, at 87 and 107, are 20 apart like the
// two cursor positions in question_step, so moving them means moving that sprite too.
constexpr int32_t question_ys[6] = {18, 29, 40, 51, 87, 107};
constexpr uint32_t no_pak_texts[3] = {0x800AEC50, 0x800AEC58, 0x800AEC64};
constexpr uint32_t pak_title = 0x800AEC70;
constexpr uint32_t name_blanks[3] = {0x800AEC08, 0x800AEC18, 0x800AEC28};
constexpr uint32_t claimed_warnings[2] = {0x800AEC40, 0x800AEC48};
constexpr uint32_t code_line_blanks = 0x800AEBA8;  // six, 16 bytes apart

// The menu's three title lines by series kind -2 .. 4; any other kind takes the kind-0 lines.
constexpr uint32_t menu_titles[7][3] = {
    {0x800AECAC, 0x800AECCC, 0x800AED04}, {0x800AECB8, 0x800AECCC, 0x800AED04}, {0x800AECC8, 0x800AECF8, 0x800AED04},
    {0x800AECC4, 0x800AECD4, 0x800AECFC}, {0x800AECC4, 0x800AECDC, 0x800AECFC}, {0x800AECC4, 0x800AECE4, 0x800AECFC},
    {0x800AECC4, 0x800AECEC, 0x800AED04},
};

// Equals the six entries that the entry list walks through; a pak with this many used entries has
// no place for a new name.
constexpr int32_t pak_full = 6;
// Cursor rows from here on stand for pak entries instead of keys: row 9 is entry 9 - 7 = 2.
constexpr int32_t entry_rows_start = 7;
constexpr uint32_t key_size = 4;

// The frame every drawing routine opens: the text argument at sp + 0x10, a text buffer above.
constexpr uint32_t frame_size = 0x40;
// From 0x18 up to the index word at 0x38 there are 32 bytes, so a text built here may have at most
// 31 characters and its terminator.
constexpr uint32_t buffer_offset = 0x18;
constexpr uint32_t index_offset = 0x38;

int16_t series_kind(const uint8_t* rdram) { return get(rdram, match_state, match::state); }
uint32_t panel_of(int32_t board) { return sign_in_panels.at(static_cast<uint32_t>(board)); }
// A board owns two neighbouring slots and the toggle, 0 or 1, names the one being drawn: board 3
// with toggle 1 uses slot 2 * 3 + 1 = 7. Flipping the toggle therefore redirects later drawing on
// that board.
int32_t board_slot(const uint8_t* rdram, int32_t board) {
    return 2 * board + get(rdram, panel_of(board), sign_in_panel::toggle);
}
// Signed on purpose: a negative value means that the user has no pak, and callers test for it
// before using the value as a port.
int8_t save_slot_of(const uint8_t* rdram, int32_t board) {
    return get(rdram, user_table.at(static_cast<uint32_t>(board)), pak_user::save_slot);
}
// The port must be 0 or more. A port of -1 would turn into a huge unsigned index into the table of
// game files.
uint32_t entry_address(int32_t port, int32_t entry) {
    return kernel::pak_game_files.at(static_cast<uint32_t>(port)) +
           kernel::pak_game_file::user_entries.at(static_cast<uint32_t>(entry));
}

void select_font(uint8_t* rdram, zirera_context* ctx, uint32_t font) {
    call_with(rdram, ctx, graphics::select_font, font);
}

// Draws a text into the board's slot; `frame` is the drawing routine's own.
void draw_at(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, int32_t board, int32_t x, int32_t y,
             uint32_t colour, uint32_t text) {
    // The text is the fifth argument, which the calling convention passes on the stack, so it has
    // to be stored in the frame before the call loads the four register arguments.
    frame.set_outgoing_arg(4, text);
    call_with(rdram, ctx, graphics::render_slot_text, board_slot(rdram, board), x, y, colour);
}
void draw_centred(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, int32_t board, int32_t y, uint32_t colour,
                  uint32_t text) {
    // The width is measured by centred_text_x, so the font in which the text will be drawn must
    // already be selected here.
    const int32_t x = static_cast<int32_t>(call_with(rdram, ctx, graphics::centred_text_x, text)) - slot_centre_shift;
    draw_at(rdram, ctx, frame, board, x, y, colour, text);
}

// Copies at most `count` characters into the frame's buffer, terminated.
uint32_t in_buffer(uint8_t* rdram, GuestFrame& frame, uint32_t source, uint32_t count) {
    // There is one buffer per frame: the returned address is good until the next copy, so a caller
    // draws the text before it builds another.
    const uint32_t buffer = frame.local(buffer_offset);
    uint32_t n = 0;
    for (; n < count; ++n) {
        const uint8_t c = read_u8(rdram, source + n);
        if (c == 0) break;
        write_u8(rdram, buffer + n, c);
    }
    // Here n is at most count, so the buffer needs count + 1 bytes. A source of "AB" with a count
    // of 4 stops at n = 2 and is terminated there; an empty source gives an empty text.
    write_u8(rdram, buffer + n, 0);
    return buffer;
}

// Yields to the rest of the program until no graphics task is queued. The two text-line routines
// wait here because they draw over the slot in use instead of restoring it first.
void wait_for_asset_stream(uint8_t* rdram, zirera_context* ctx) {
    while (get(rdram, kernel::gfx_tasks_queued) != 0) idle_yield(rdram, ctx);
}

void draw_item(uint8_t* rdram, zirera_context* ctx, int32_t board, int32_t item, uint32_t colour) {
    call_with(rdram, ctx, draw_sign_in_item, board, item, colour);
}

} // namespace

extern "C" {

// The code lines of the code page: the series code typed so far, eight characters a line.
void func_80048770(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const int32_t board = arg_s32(ctx, 0);
    const int32_t length = get(rdram, panel_of(board), sign_in_panel::length);
    select_font(rdram, ctx, page_font);
    wait_for_asset_stream(rdram, ctx);
    // The blanks go down before the text, across the whole set of lines, because drawing a shorter
    // line does not by itself remove the characters left over from a longer one.
    for (int32_t k = 0; k < 6; ++k) {
        draw_at(rdram, ctx, frame, board, 0, 140 + 10 * k, colour_lines, code_line_blanks + 16u * static_cast<uint32_t>(k));
    }
    for (int32_t k = 0; k < 6; ++k) {
        // The end is cut to the typed length. With 19 characters the lines end at 8, 16 and 19;
        // from the fourth line on the start (24) is past the end, so the inner loop does not run
        // and an empty text is drawn.
        const int32_t end = 8 * k + 8 < length ? 8 * k + 8 : length;
        const uint32_t buffer = frame.local(buffer_offset);
        int32_t n = 0;
        for (int32_t c = 8 * k; c < end; ++c, ++n) {
            write_u8(rdram, buffer + static_cast<uint32_t>(n), read_u8(rdram, entry_code_text + static_cast<uint32_t>(c)));
        }
        write_u8(rdram, buffer + static_cast<uint32_t>(n), 0);
        draw_centred(rdram, ctx, frame, board, 140 + 10 * k, colour_lines, buffer);
    }
}

// Draws one item of a board: a menu entry, a name key or a code key.
void func_80048964(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const int32_t board = arg_s32(ctx, 0), item = arg_s32(ctx, 1);
    const uint32_t colour = arg_u32(ctx, 2);
    select_font(rdram, ctx, page_font);
    // An item number packs its kind in bits 8-11, its row in bits 4-7 and its column in bits 0-3.
    // item_code_key + 0x81 is thus row 8, column 1 of the code keys.
    const int32_t kind = item & 0xF00, row = (item >> 4) & 0xF, column = item & 0xF;
    if (kind == item_menu_entry) {
        // Menu entries are numbered straight through the low byte and do not use the row and
        // column split.
        const int32_t entry = item & 0xFF;
        if (entry == 0) {
            draw_centred(rdram, ctx, frame, board, 67, colour, guest_entry_text);
        } else if (entry == 1) {
            draw_centred(rdram, ctx, frame, board, 87, colour, name_entry_text);
        } else if (entry <= 5) {
            // Ranks count from 1, so entry 2 asks for the first present port. A negative answer
            // means that there are fewer paks than entries, and the entry is simply not drawn; the
            // menu page relies on this when it asks for entries up to 5.
            const int32_t port = static_cast<int32_t>(call_with(rdram, ctx, kernel::nth_present_port, entry - 1));
            if (port < 0) return;
            const uint32_t text = pak_entry_texts + 12u * static_cast<uint32_t>(entry - 2);
            // The digit is written into the game's own string, so it must be renewed before each
            // drawing: port 2 is shown as '3'.
            write_u8(rdram, text + port_digit_offset, static_cast<uint8_t>('1' + port));
            draw_centred(rdram, ctx, frame, board, 107 + 20 * (entry - 2), colour, text);
        }
    } else if (kind == item_name_key || kind == item_code_key) {
        const uint32_t glyphs = kind == item_name_key ? name_key_glyphs : code_key_glyphs;
        const uint32_t buffer = frame.local(buffer_offset);
        // The glyph tables hold four characters per row, so row 2, column 3 is glyph 11. The
        // character is made into a text of length 1 because the text call takes a string.
        write_u8(rdram, buffer, read_u8(rdram, glyphs + static_cast<uint32_t>(4 * row + column)));
        write_u8(rdram, buffer + 1, 0);
        // Columns are 16 pixels and rows 10 pixels apart. The cursor sprites of the sign-in screen
        // use the same steps, so both places have to change together.
        draw_at(rdram, ctx, frame, board, 16 * column + 8, 10 * row + (kind == item_name_key ? 56 : 41), colour, buffer);
    }
}

// The lower half of the name page: the no-pak notice, or the pak's title and its used entries.
void func_80048CBC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const int32_t board = arg_s32(ctx, 0);
    const int32_t port = save_slot_of(rdram, board);
    select_font(rdram, ctx, page_font);
    // Without a pak there is no game file to read, so the routine must return before any entry
    // address is formed.
    if (port < 0) {
        for (int32_t k = 0; k < 3; ++k) draw_centred(rdram, ctx, frame, board, 160 + 10 * k, colour_no_pak, no_pak_texts[k]);
        return;
    }
    write_u8(rdram, pak_title + port_digit_offset, static_cast<uint8_t>('1' + port));
    draw_centred(rdram, ctx, frame, board, 130, colour_highlighted, pak_title);
    for (int32_t e = 0; e < 6; ++e) {
        const uint32_t entry = entry_address(port, e);
        // An unused entry starts with a zero byte. Its line is left empty and the later ones do
        // not move up, so entry e stays at 140 + 10 * e, where the list cursor expects it.
        if (read_u8(rdram, entry) == 0) continue;
        // The key is copied through the buffer so that at most its 4 characters are drawn, whether
        // or not a zero follows them in the entry.
        draw_centred(rdram, ctx, frame, board, 140 + 10 * e, colour_item, in_buffer(rdram, frame, entry, key_size));
    }
}

// The name line of the name page: the typed name (with the warning when its entry is held by a
// user) or the key of the entry under the cursor.
void func_80048F98(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const int32_t board = arg_s32(ctx, 0);
    const uint32_t panel = panel_of(board);
    const uint32_t name = panel + sign_in_panel::name;
    // The typed name is cut at its current length before it is looked up or shown, so characters
    // left behind a deletion do not take part.
    write_u8(rdram, name + static_cast<uint32_t>(get(rdram, panel, sign_in_panel::length)), 0);
    wait_for_asset_stream(rdram, ctx);
    select_font(rdram, ctx, page_font);
    // The first two blanks clear the warning lines in the page font and the third clears the name
    // in its own larger-numbered font; each blank uses the font of the text it covers.
    draw_at(rdram, ctx, frame, board, 0, 12, colour_lines, name_blanks[0]);
    draw_at(rdram, ctx, frame, board, 0, 20, colour_lines, name_blanks[1]);
    select_font(rdram, ctx, name_font);
    draw_at(rdram, ctx, frame, board, 0, 30, colour_lines, name_blanks[2]);
    const int32_t row = get(rdram, panel, sign_in_panel::row);
    const int32_t port = save_slot_of(rdram, board);
    uint32_t shown = name;
    if (row < entry_rows_start) {
        const uint32_t index = frame.local(index_offset);
        // The order of the two tests matters: the index word is filled by the search, so it may be
        // read only after the search has reported a match.
        if (call_with(rdram, ctx, kernel::find_user_entry, port, name, index) != 0 &&
            call_with(rdram, ctx, entry_claimed, port, read_u32(rdram, index)) != 0) {
            select_font(rdram, ctx, page_font);
            draw_at(rdram, ctx, frame, board, 20, 12, colour_lines, claimed_warnings[0]);
            draw_at(rdram, ctx, frame, board, 16, 20, colour_lines, claimed_warnings[1]);
        }
    } else {
        // Entry rows are reached with a pak selected, so the port is valid here; the typed name is
        // left alone and just not shown.
        shown = entry_address(port, row - entry_rows_start);
    }
    const uint32_t buffer = in_buffer(rdram, frame, shown, key_size);
    // The font is selected again because the warning above may have switched to the page font.
    select_font(rdram, ctx, name_font);
    draw_centred(rdram, ctx, frame, board, 30, colour_lines, buffer);
}

// Draws page m of a board into the board's current slot; pages 8 and above leave it blank.
void func_800491CC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const int32_t board = arg_s32(ctx, 0), page = arg_s32(ctx, 1);
    // Restoring the slot first removes the page drawn there before, so each case below has only
    // its own texts to draw and a page without a case stays blank.
    call_with(rdram, ctx, graphics::restore_slot, board_slot(rdram, board));
    const int16_t kind = series_kind(rdram);
    switch (page) {
    case 0:
        // With a series kind other than 0 the notice is left out and the board shows the restored,
        // empty picture.
        if (kind != 0) break;
        select_font(rdram, ctx, page_font);
        draw_centred(rdram, ctx, frame, board, 90, colour_item, no_controller_texts[0]);
        draw_centred(rdram, ctx, frame, board, 105, colour_item, no_controller_texts[1]);
        break;
    case 1:
        if (kind != 0) break;
        select_font(rdram, ctx, page_font);
        for (int32_t k = 0; k < 4; ++k) draw_centred(rdram, ctx, frame, board, 75 + 15 * k, colour_item, press_to_join_texts[k]);
        break;
    case 2: {
        select_font(rdram, ctx, page_font);
        // Kind 3 uses row 3 + 2 = 5 of the table. The range test comes first because the index
        // would otherwise leave the seven rows.
        const uint32_t* titles = kind >= -2 && kind <= 4 ? menu_titles[kind + 2] : menu_titles[2];
        for (int32_t k = 0; k < 3; ++k) draw_centred(rdram, ctx, frame, board, 18 + 11 * k, colour_title, titles[k]);
        // When a series is continued from a pak the guest and name entries are left out, which is
        // why the menu cursor also starts at 2 and wraps back to 2 for that kind.
        for (int32_t entry = kind == -2 ? 2 : 0; entry < 6; ++entry) draw_item(rdram, ctx, board, item_menu_entry + entry, colour_item);
        break;
    }
    case 3:
    case 5: {
        const int32_t port = save_slot_of(rdram, board);
        // The port is tested first so that the entries are not counted for a negative port. A full
        // pak gets a notice in place of the keys, since a new name could not be stored.
        if (port < 0 || static_cast<int32_t>(call_with(rdram, ctx, kernel::used_entry_count, port)) != pak_full) {
            for (int32_t row = 0; row < 7; ++row) {
                for (int32_t column = 0; column < 4; ++column) {
                    draw_item(rdram, ctx, board, item_name_key + 16 * row + column, colour_item);
                }
            }
        } else {
            select_font(rdram, ctx, page_font);
            const int32_t ys[4] = {66, 76, 96, 106};
            for (int32_t k = 0; k < 4; ++k) draw_centred(rdram, ctx, frame, board, ys[k], colour_full_pak, full_pak_texts[k]);
        }
        call_with(rdram, ctx, draw_name_line, board);
        call_with(rdram, ctx, draw_entry_list, board);
        break;
    }
    case 4:
        select_font(rdram, ctx, page_font);
        draw_centred(rdram, ctx, frame, board, 8, colour_title, code_titles[0]);
        draw_centred(rdram, ctx, frame, board, 18, colour_title, code_titles[1]);
        for (int32_t row = 0; row < 8; ++row) {
            for (int32_t column = 0; column < 4; ++column) draw_item(rdram, ctx, board, item_code_key + 16 * row + column, colour_item);
        }
        // The ninth row has just two keys, at columns 0 and 1; the cursor movement in code_step
        // handles that short row specially.
        draw_item(rdram, ctx, board, item_code_key + 0x80, colour_item);
        draw_item(rdram, ctx, board, item_code_key + 0x81, colour_item);
        call_with(rdram, ctx, draw_code_lines, board);
        break;
    case 6: {
        int32_t users = 0;
        // Users with any state other than 0 are counted; with fewer than two the texts for a lone
        // user are shown.
        for (uint32_t u = 0; u < user_table.count; ++u) users += get(rdram, user_table.at(u), user_record::state) != 0;
        select_font(rdram, ctx, page_font);
        if (users < 2) {
            draw_centred(rdram, ctx, frame, board, 72, colour_item, ready_alone[0]);
            draw_centred(rdram, ctx, frame, board, 87, colour_item, ready_alone[1]);
        } else {
            for (int32_t k = 0; k < 5; ++k) draw_centred(rdram, ctx, frame, board, 72 + 15 * k, colour_item, ready_together[k]);
        }
        break;
    }
    case 7:
        select_font(rdram, ctx, page_font);
        for (int32_t k = 0; k < 6; ++k) draw_centred(rdram, ctx, frame, board, question_ys[k], colour_item, question_texts[k]);
        break;
    default:
        break;
    }
}

// Removes a board's highlight: the highlighted item is drawn plain again.
void func_800499C0(uint8_t* rdram, zirera_context* ctx) {
    const int32_t board = arg_s32(ctx, 0);
    const uint32_t panel = panel_of(board);
    const int32_t item = get(rdram, panel, sign_in_panel::highlighted);
    if (item == -1) return;
    // The item is drawn into the slot the toggle names now. A page change must therefore remove
    // the highlight before it flips the toggle, or the plain item would land on the other picture.
    draw_item(rdram, ctx, board, item, colour_item);
    set(rdram, panel, sign_in_panel::highlighted, -1);
}

// Highlights the item under a board's cursor; the rows past the keys are shown by the cursor
// sprites alone.
void func_80049AC8(uint8_t* rdram, zirera_context* ctx) {
    const int32_t board = arg_s32(ctx, 0);
    const uint32_t panel = panel_of(board);
    const int32_t row = get(rdram, panel, sign_in_panel::row), column = get(rdram, panel, sign_in_panel::column);
    int32_t item = 0;
    // The numbers are the board states of the sign-in screen: 2 is the menu, 3 the code entry and
    // 4 the name entry. Renumbering that enum breaks this choice.
    switch (get(rdram, panel, sign_in_panel::state)) {
    case 2: item = item_menu_entry + get(rdram, panel, sign_in_panel::cursor); break;
    case 3: item = item_code_key + 16 * row + column; break;
    case 4: item = item_name_key + 16 * row + column; break;
    default: break;
    }
    const int32_t current = get(rdram, panel, sign_in_panel::highlighted);
    // Calling this every frame costs no drawing while the cursor rests on an item that is already
    // highlighted.
    if (current == item) return;
    if (current != -1) call_with(rdram, ctx, remove_highlight, board);
    // The old highlight is gone by now, so -1 is stored for rows from 7 on and a later removal has
    // nothing to redraw. The limit also covers rows 7 and 8 of the code page.
    if (row < entry_rows_start) {
        draw_item(rdram, ctx, board, item, colour_highlighted);
        set(rdram, panel, sign_in_panel::highlighted, item);
    } else {
        set(rdram, panel, sign_in_panel::highlighted, -1);
    }
}

} // extern "C"
