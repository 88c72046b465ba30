// The pak data screen (front-end screen 17): the six user entries of a port's note with the
// highlighted entry's statistics page, the head-to-head pair records, deleting an entry, and a
// hidden button sequence that shows two more rows.
#include <cstdint>
#include <initializer_list>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
namespace text = brelk::game::graphics;
namespace sounds = brelk::game::front_end::audio;
namespace menus = brelk::game::front_end;

namespace {

// Views the shared save-screen state as a signed 16-bit value: 0 sets the screen up, 1 to 6
// highlight an entry row and 7 highlights the pairs row, so the entry index is the state minus 1.
constexpr Global<int16_t> screen_state{menus::save_screen_state.address};
constexpr Global<float> screen_countdown = menus::screen_countdown;
// Counts the masks matched so far, 0 to 5. Once it reaches 5, further presses leave it alone until
// the screen is entered again.
constexpr Global<uint8_t> pak_hidden_step{0x800C645E};
constexpr uint32_t pak_hidden_sequence = 0x800A3464;  // five u16 button masks (game data)
constexpr uint8_t hidden_steps = 5;

constexpr int16_t state_entering = 0, state_pairs = 7;
constexpr float countdown_start = 900.0f;
constexpr uint16_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000, button_start = 0x1000, button_l = 0x0020,
                   button_r = 0x0010, dpad_up = 0x0800, dpad_down = 0x0400, dpad_left = 0x0200, dpad_right = 0x0100;
constexpr uint32_t sound_question = 60, sound_confirm = 61, sound_cancel = 62, sound_next = 63, sound_previous = 64;
constexpr uint16_t screen_data_menu = 3, screen_manager = 15;
constexpr int32_t error_pages_full = 7, error_directory_full = 8;
constexpr uint32_t entry_count = 6, entry_size = 256, pair_count = 14;

// Texts of the game's data.
constexpr uint32_t header_text = 0x800A9BAC;
constexpr uint32_t unused_entry_text = 0x800A9860;
constexpr uint32_t pairs_row_text = 0x800A986C;
constexpr uint32_t question_text = 0x800A9BB8;
// Each array holds the left answer, then the right one. The current choice picks the array and
// also which of its two labels gets the highlight colour.
constexpr uint32_t answers_choice_1[2] = {0x800A9BC8, 0x800A9BCC};
constexpr uint32_t answers_choice_0[2] = {0x800A9BD0, 0x800A9BD4};
constexpr uint32_t pairs_title = 0x800A9B7C, pair_names_text = 0x800A9B90, pair_counts_text = 0x800A9B98;
constexpr uint32_t delete_hint = 0x800A9B64;

uint32_t current_port(const uint8_t* rdram) { return get(rdram, pak_screen_port); }
// The result is a guest address inside the port's image in memory. Neither index is checked here,
// so i must be 0 to 5.
uint32_t entry_of(uint32_t port, uint32_t i) { return pak_game_files.at(port) + pak_game_file::user_entries.at(i); }
// The first byte of the key text doubles as the in-use flag, so zero-filling an entry is enough to
// free it.
bool used(const uint8_t* rdram, uint32_t entry) { return read_u8(rdram, entry) != 0; }

// A value of an entry: a field of a width and signedness, or a sum built from fields.
enum class Width { u8, u16, s16, u32 };
struct FieldRef {
    uint32_t offset;
    Width width;
};
// Everything is widened to 32 bits, the form in which the text formatter takes its arguments. A
// signed field keeps its sign: 0xFFFE read as s16 becomes 0xFFFFFFFE, still -2, while read as u16
// it is 65534.
uint32_t value(const uint8_t* rdram, uint32_t entry, FieldRef f) {
    switch (f.width) {
    case Width::u8: return read_u8(rdram, entry + f.offset);
    case Width::u16: return read_u16(rdram, entry + f.offset);
    case Width::s16: return static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, entry + f.offset)));
    case Width::u32: return read_u32(rdram, entry + f.offset);
    }
    return 0;
}

class Page {
public:
    // The page borrows the caller's frame and values() writes argument words into it, so the frame
    // must outlive the page.
    Page(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame) : rdram_(rdram), ctx_(ctx), frame_(frame) {}
    void label(int32_t x, int32_t y, uint32_t colour, uint32_t text_address) {
        call_with(rdram_, ctx_, text::draw_text, static_cast<uint32_t>(x), static_cast<uint32_t>(y), colour, text_address);
    }
    // A label named by a word of a game-data table; a word outside guest memory names nothing.
    void label_from_table(int32_t x, int32_t y, uint32_t table, uint32_t index) {
        // The index comes straight from a byte of the entry and is not limited to the table's
        // length, so the word found there is tested before it is used as a text address. Index 3
        // reads the word at table + 12.
        uint32_t address = read_u32(rdram_, table + 4 * index);
        if (!is_guest_range(address, 1) || address >= game_ram_end) return;
        label(x, y, 1, address);
    }
    void values(int32_t x, int32_t y, uint32_t format, std::initializer_list<uint32_t> arguments) {
        // x, y, colour and format take the four argument registers, so the formatted values start
        // at stack argument 4. Their number and order must match what the format text expects.
        int n = 4;
        for (uint32_t a : arguments) frame_.set_outgoing_arg(n++, a);
        call_with(rdram_, ctx_, text::draw_formatted_text, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1u, format);
    }

private:
    uint8_t* rdram_;
    zirera_context* ctx_;
    GuestFrame& frame_;
};

// Based one byte before the first byte used, because kinds 1 to 3 index it directly: kind 1 reads
// 0x800A3444.
constexpr uint32_t kind_bytes = 0x800A3443;     // + kind
constexpr uint32_t series_labels = 0x800A3454;  // words, by byte +0x88
constexpr uint32_t cup_labels = menus::playoff_round_titles;  // words, by byte +0x8A

// Does not test whether the entry is in use. A zero-filled entry draws zero counts and, having
// kind 0, ends in the last branch with a single label.
void draw_main_page(uint8_t* rdram, zirera_context* ctx, Page& page, uint32_t e) {
    auto u16 = [&](uint32_t o) { return value(rdram, e, {o, Width::u16}); };
    auto s16 = [&](uint32_t o) { return value(rdram, e, {o, Width::s16}); };
    auto u32 = [&](uint32_t o) { return value(rdram, e, {o, Width::u32}); };
    auto u8 = [&](uint32_t o) { return value(rdram, e, {o, Width::u8}); };
    page.label(150, 50, 8, 0x800A996C);
    page.label(80, 60, 1, 0x800A9980);
    // The fourth number is derived, not stored: twice the first count plus the third, the rule
    // draw_pair_page applies to won and tied. Counts of 10, 5 and 3 give 23.
    page.values(150, 60, 0x800A9988, {u16(0x04), u16(0x06), u16(0x08), u16(0x08) + 2 * u16(0x04)});
    page.label(80, 70, 1, 0x800A999C);
    page.values(150, 70, 0x800A99A8, {u16(0x0A), u16(0x0C), u16(0x0E), u16(0x0E) + 2 * u16(0x0A)});
    page.label(80, 80, 1, 0x800A99BC);
    page.values(150, 80, 0x800A99C8, {u16(0x24), u16(0x26), u16(0x28)});
    page.label(80, 90, 1, 0x800A99D8);
    page.values(193, 90, 0x800A99E0, {u16(0x04) + u16(0x06) + u16(0x08)});
    page.label(80, 100, 1, 0x800A99E4);
    page.values(193, 100, 0x800A99F4, {u32(0x18)});
    page.label(80, 110, 1, 0x800A99F8);
    page.values(193, 110, 0x800A9A00, {u32(0x1C)});
    page.label(80, 120, 1, 0x800A9A04);
    page.values(193, 120, 0x800A9A0C, {u32(0x20)});
    page.label(80, 130, 1, 0x800A9A10);
    page.values(193, 130, 0x800A9A18, {u32(0x1C) + u32(0x20)});
    page.label(80, 140, 1, 0x800A9A1C);
    page.values(193, 140, 0x800A9A28, {s16(0x10)});
    page.label(20, 150, 4, 0x800A9A2C);
    page.label(150, 150, 4, 0x800A9A3C);
    page.values(20, 160, 0x800A9A54, {u16(0x42)});
    page.values(150, 160, 0x800A9A60, {u16(0x44), u16(0x46), u16(0x48)});
    page.label(20, 170, 4, 0x800A9A70);
    uint32_t kind = u8(0x84);
    // The byte at +0x84 decides how the bytes after it are read: 1 to 3 share one layout, 4 has
    // another, and other values show no details.
    if (kind >= 1 && kind <= 3) {
        uint32_t k = read_u8(rdram, kind_bytes + kind);
        // Kind 3 takes just the first count as the total, the other two kinds take the sum of
        // three. With a table byte k of 20 and counts 10, 5 and 3, kinds 1 and 2 draw 18 and 2,
        // while kind 3 draws 10 and 10.
        uint32_t s = kind == 3 ? u8(0x8F) : u8(0x8F) + u8(0x90) + u8(0x91);
        page.label(150, 170, 4, 0x800A9A9C);
        page.label_from_table(20, 180, series_labels, u8(0x88));
        page.values(150, 180, 0x800A9AB0, {u8(0x8F), u8(0x90), u8(0x91), u8(0x91) + 2 * u8(0x8F)});
        page.label(20, 190, 1, kind == 3 ? 0x800A9A80 : 0x800A9A8C);
        page.values(150, 190, 0x800A9AC4, {s, k - s});
        page.values(20, 200, 0x800A9AD8, {u16(0x92), u16(0x94), s16(0x96)});
    } else if (kind == 4) {
        page.label(150, 170, 4, 0x800A9B00);
        page.label(20, 180, 1, 0x800A9B10);
        // The top bit of +0x9B is not part of the number and is masked off: 0x83 is drawn as 3.
        page.values(150, 180, 0x800A9B1C, {u8(0x9C), u8(0x9D), u8(0x9A), u8(0x9B) & 0x7F});
        page.label_from_table(20, 190, cup_labels, u8(0x8A));
        page.values(20, 200, 0x800A9B34, {u16(0x92), u16(0x94), s16(0x96)});
    } else {
        page.label(20, 180, 1, 0x800A9B5C);
    }
}

void draw_alternative_page(uint8_t* rdram, zirera_context* ctx, Page& page, uint32_t e) {
    auto u16 = [&](uint32_t o) { return value(rdram, e, {o, Width::u16}); };
    auto s16 = [&](uint32_t o) { return value(rdram, e, {o, Width::s16}); };
    // These rows and their heading need the completed sequence; the rest of the page keeps its
    // positions whether they are drawn or not.
    if (get(rdram, pak_hidden_step) == hidden_steps) {
        page.label(200, 50, 8, 0x800A9874);
        page.label(80, 60, 1, 0x800A987C);
        page.values(200, 60, 0x800A9884, {u16(0x2C), u16(0x2E)});
        page.label(80, 70, 1, 0x800A9890);
        page.values(200, 70, 0x800A989C, {u16(0x30), u16(0x32)});
    }
    page.label(80, 90, 1, 0x800A98A8);
    page.values(200, 90, 0x800A98B4, {u16(0x4A)});
    // The time in seconds, truncated as the guest's conversion does.
    int32_t t = trunc_w(read_f32(rdram, e + 0x5C));
    page.label(80, 100, 1, 0x800A98B8);
    // Minutes, then the seconds left over: 125.9 is cut to 125 and drawn as 2 and 5.
    page.values(200, 100, 0x800A98C8, {static_cast<uint32_t>(t / 60), static_cast<uint32_t>(t % 60)});
    page.label(80, 120, 1, 0x800A98D0);
    page.values(200, 120, 0x800A98E0, {s16(0x34)});
    page.label(80, 130, 1, 0x800A98E8);
    page.values(200, 130, 0x800A98F8, {s16(0x36)});
    page.label(80, 140, 1, 0x800A9900);
    page.values(200, 140, 0x800A990C, {s16(0x38)});
    page.label(80, 150, 1, 0x800A9914);
    page.values(200, 150, 0x800A9920, {s16(0x3A)});
    page.label(80, 170, 1, 0x800A9928);
    page.values(200, 170, 0x800A9938, {u16(0x40)});
    page.label(80, 180, 1, 0x800A9940);
    page.values(200, 180, 0x800A994C, {u16(0x3C)});
    page.label(80, 190, 1, 0x800A9954);
    page.values(200, 190, 0x800A9964, {u16(0x3E)});
}

// Drawing this page can also change the image, since records without results are cleared on the
// way. The 14 rows run from y 60 to y 190.
void draw_pair_page(uint8_t* rdram, zirera_context* ctx, Page& page, uint32_t port) {
    page.label(150, 50, 8, pairs_title);
    for (uint32_t k = 0; k < pair_count; ++k) {
        uint32_t record = pak_game_files.at(port) + pak_game_file::pair_records.at(k);
        int32_t y = 60 + 10 * static_cast<int32_t>(k);
        uint32_t a = get(rdram, record, pair_record::won), b = get(rdram, record, pair_record::lost),
                 c = get(rdram, record, pair_record::tied);
        // A record without results is marked unused.
        if (a + b + c == 0) write_u8(rdram, record, 0);
        // Tested after the clearing step, so a record just found empty loses its names in this
        // same frame. Its counts are still drawn, as four zeros.
        if (read_u8(rdram, record) != 0) {
            page.values(80, y, pair_names_text, {record + pair_record::first_name, record + pair_record::second_name});
        }
        // Two points for a win and one for a tie: 3 won, 1 lost and 2 tied give 8.
        page.values(150, y, pair_counts_text, {a, b, c, c + 2 * a});
    }
}

} // namespace

extern "C" {

// The statistics page of entry a1 of the current port's image: the alternative page while Z is
// held.
void func_8000A280(uint8_t* rdram, zirera_context* ctx) {
    // The index is taken before any guest call can reuse the argument registers. It is not range
    // checked, so the caller must pass 0 to 5.
    uint32_t n = arg_u32(ctx, 1);
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x40);
    uint32_t port = current_port(rdram);
    uint32_t entry = entry_of(port, n);
    Page page(rdram, ctx, frame);
    call_with(rdram, ctx, text::select_font, 1u);
    // Held buttons are tested, not new presses, so the page switches back on the first frame after
    // Z is released. The masks are 16 bits wide, hence two bytes per port.
    if ((read_u16(rdram, pad_held_buttons + 2 * port) & button_z) != 0) draw_alternative_page(rdram, ctx, page, entry);
    else draw_main_page(rdram, ctx, page, entry);
    call_with(rdram, ctx, text::select_font, 8u);
    // The hint follows the same used() test that guards the delete question, so it is not shown
    // for a row that cannot be deleted.
    if (used(rdram, entry)) page.label(60, 210, 11, delete_hint);
}

// One frame of the pak data screen.
void func_8000AD68(uint8_t* rdram, zirera_context* ctx) {
    // Runs in a fixed order: make the note available or leave, set up on the first frame, count
    // down and read the pad, draw the rows, then handle either the delete question or the
    // highlighted row's page and navigation. The pak check comes first because everything after it
    // reads the port's image.
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x40);
    Regs r{ctx};
    uint32_t port = current_port(rdram);
    // Resetting the state makes the next visit run the setup step again instead of resuming on the
    // old row.
    auto leave = [&](uint16_t screen) {
        set(rdram, screen_state, state_entering);
        set(rdram, menus::frontend_screen_id, screen);
    };
    // open_pak_file takes the port in s6 and a word in argument slot 1 of the frame, so both must
    // be set immediately before the call.
    auto open_creating = [&] {
        r.s6() = port;
        frame.set_outgoing_arg(1, 1u);
        call_address(rdram, ctx, open_pak_file);
    };

    // The mask has one bit per port: for port 2, a mask of 0b0100 shifts down to 1 and the open is
    // skipped.
    if ((get(rdram, pak_present_mask) >> port & 1) == 0) open_creating();
    while (read_s8(rdram, pak_error_codes + port) != 0) {
        // Copied before the dialog runs, because the dialog clears this byte and the choice below
        // still needs the code.
        int32_t code = read_s8(rdram, pak_error_codes + port);
        r.s7() = port;
        call_address(rdram, ctx, pak_error_dialog);
        if (result_u32(ctx) != 0) {
            leave(screen_data_menu);
            return;
        }
        // Retrying cannot free pages or directory slots, so these two codes lead to the manager
        // screen instead of another open.
        if (code == error_pages_full || code == error_directory_full) {
            leave(screen_manager);
            return;
        }
        // The open may store a new error, which the loop condition picks up. The loop ends when
        // the byte is zero or the player leaves.
        open_creating();
    }

    call_with(rdram, ctx, text::select_font, 8u);
    frame.set_outgoing_arg(4, port + 1);
    call_with(rdram, ctx, text::draw_formatted_text, 20, 20, 17, header_text);

    int16_t state = get(rdram, screen_state);
    // The setup frame returns before reading any button, so the press that brought the player here
    // does not act on a row. The next frame starts with entry 1 highlighted.
    if (state == state_entering) {
        set(rdram, pak_hidden_step, 0);
        set(rdram, screen_state, 1);
        set(rdram, pak_confirm_choice, -1);
        set(rdram, screen_countdown, countdown_start);
        call_address(rdram, ctx, publish_new_presses);
        return;
    }

    // The tests below use this local value, so restarting the countdown later in the frame takes
    // effect from the next frame.
    float countdown = get(rdram, screen_countdown) - get(rdram, frame_time);
    set(rdram, screen_countdown, countdown);
    uint16_t pressed = read_u16(rdram, pad_new_presses + 2 * port);
    uint16_t held = read_u16(rdram, pad_held_buttons + 2 * port);
    uint8_t step = get(rdram, pak_hidden_step);
    // The whole press mask must equal the expected one, so two buttons pressed together count as a
    // miss. A miss returns to step 0 even if that press would match the first mask. Frames without
    // a press change nothing, and the bound keeps the read within the five masks.
    if (step < hidden_steps && pressed != 0) {
        set(rdram, pak_hidden_step, pressed == read_u16(rdram, pak_hidden_sequence + 2 * step) ? step + 1 : 0);
    }

    call_with(rdram, ctx, text::select_font, 1u);
    for (uint32_t i = 0; i < entry_count; ++i) {
        uint32_t entry = entry_of(port, i);
        // State 1 lights index 0. In state 7 the compared value is 6, which no entry row has, so
        // just the pairs row is lit.
        uint32_t colour = static_cast<int32_t>(i) == state - 1 ? 7 : 1;
        uint32_t y = 50 + 10 * i;
        // An entry's key is drawn as it is: it is not a format.
        if (used(rdram, entry)) call_with(rdram, ctx, text::draw_text, 20, y, colour, entry);
        else call_with(rdram, ctx, text::draw_formatted_text, 20, y, colour, unused_entry_text);
    }
    call_with(rdram, ctx, text::draw_formatted_text, 20, 110, state == state_pairs ? 7u : 1u, pairs_row_text);

    Page page(rdram, ctx, frame);
    // A choice of -1 means no question is open; 0 is the left answer and 1 the right one, which
    // deletes.
    if (get(rdram, pak_confirm_choice) >= 0) {
        call_with(rdram, ctx, text::select_font, 8u);
        page.label(100, 100, 17, question_text);
        const uint32_t* answers = get(rdram, pak_confirm_choice) == 1 ? answers_choice_1 : answers_choice_0;
        bool right_lit = get(rdram, pak_confirm_choice) == 1;
        page.label(100, 120, right_lit ? 1 : 7, answers[0]);
        page.label(180, 120, right_lit ? 7 : 1, answers[1]);
        // A timeout closes the question without restarting the countdown, so the next frame finds
        // it expired and leaves the screen.
        if (countdown <= 0.0f || (pressed & (button_start | button_b)) != 0) {
            set(rdram, pak_confirm_choice, -1);
        } else if ((pressed & (dpad_left | dpad_right)) != 0) {
            call_with(rdram, ctx, sounds::interface_event, sound_next);
            set(rdram, screen_countdown, countdown_start);
            set(rdram, pak_confirm_choice, static_cast<int8_t>(get(rdram, pak_confirm_choice) == 0 ? 1 : 0));
        } else if ((pressed & button_a) != 0) {
            call_with(rdram, ctx, sounds::interface_event, sound_confirm);
            if (get(rdram, pak_confirm_choice) == 1) {
                // The question opens for rows 1 to 6 and navigation is skipped while it is open,
                // so state - 1 is still the entry the player was asked about. Clearing must
                // precede the write, so that the image passed on already has the entry unused.
                call_with(rdram, ctx, fill_memory, entry_of(port, static_cast<uint32_t>(state - 1)), 0u, entry_size);
                // A result of 0 leaves the screen; another result stays here and closes the
                // question.
                if (call_with(rdram, ctx, write_save_slot, port) == 0) {
                    leave(screen_data_menu);
                    return;
                }
            }
            set(rdram, pak_confirm_choice, -1);
        }
        // Returning here keeps the statistics page from being drawn over the question and keeps
        // its button presses from also moving the highlight.
        return;
    }

    if (state == state_pairs) {
        draw_pair_page(rdram, ctx, page, port);
    } else {
        // The page function takes the entry index in a1, like a guest caller would pass it.
        set_arg(ctx, 1, static_cast<uint32_t>(state - 1));
        func_8000A280(rdram, ctx);
    }
    bool rows = state >= 1 && state <= 6;
    // Leaving is tested first, so it wins over the other actions when buttons are combined. A on
    // the pairs row leaves too, while on an entry row it moves down.
    if (countdown <= 0.0f || (pressed & (button_start | button_b)) != 0 || ((pressed & button_a) != 0 && state == state_pairs)) {
        call_with(rdram, ctx, sounds::interface_event, sound_cancel);
        leave(screen_data_menu);
    } else if (rows && (held & button_l) != 0 && (held & button_r) != 0 &&
               used(rdram, entry_of(port, static_cast<uint32_t>(state - 1)))) {
        set(rdram, pak_confirm_choice, 0);
        set(rdram, screen_countdown, countdown_start);
        // The question starts on answer 0, so pressing A straight away deletes nothing; the player
        // has to move to the other answer first.
        call_with(rdram, ctx, sounds::interface_event, sound_question);
    } else if ((pressed & dpad_down) != 0 || ((pressed & button_a) != 0 && rows)) {
        set(rdram, screen_countdown, countdown_start);
        // The highlight wraps at both ends: down from 7 goes to 1, and up from 1 goes to 7.
        call_with(rdram, ctx, sounds::interface_event, sound_next);
        set(rdram, screen_state, static_cast<int16_t>(state == state_pairs ? 1 : state + 1));
    } else if ((pressed & dpad_up) != 0) {
        set(rdram, screen_countdown, countdown_start);
        call_with(rdram, ctx, sounds::interface_event, sound_previous);
        set(rdram, screen_state, static_cast<int16_t>(state <= 1 ? state_pairs : state - 1));
    } else if (pressed != 0) {
        set(rdram, screen_countdown, countdown_start);
    }
}

} // extern "C"
