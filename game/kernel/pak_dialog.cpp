// The Controller Pak error dialog: takes over the screen with its own frame loop, explains the
// failing port's error, and lets that port's player retry (A) or give the pak up (L with R),
// keeping alive the data the game still points at inside the given-up image.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
namespace users = brelk::game::simulation;
namespace text = brelk::game::graphics;
namespace sounds = brelk::game::front_end::audio;
namespace flow = brelk::game::match_flow;

namespace {

constexpr uint16_t button_a = 0x8000, button_l = 0x0020, button_r = 0x0010;
constexpr uint32_t sound_confirm = 61, sound_cancel = 62;
constexpr uint32_t dialog_font = 8;
// Error codes are stored as bytes and read back signed, so a stored 0xFF compares equal to this
// value.
constexpr int32_t error_bad_contents = -1;
constexpr int32_t error_pak_check = 3;
constexpr int32_t error_note_damaged = 6;
constexpr int32_t error_pages_full = 7;
constexpr uint32_t note_pages = 7;

// Fallback buffers for data of a given-up image that the teams still point at.
constexpr uint32_t pair_record_fallback = ::brelk::game::mode_screens::pair_records_ram.base;  // one 16-byte record per team
// A single block with no team index, unlike the pair fallback, which has a record for each team.
constexpr uint32_t pak_data_fallback = ::brelk::game::players::default_team_data;     // 64 bytes
constexpr uint32_t pair_record_size = 16;
constexpr uint32_t series_block_size = 64;
namespace team_pointers {
// These team fields hold guest addresses that may point into a pak image, so they have to be
// redirected before the image is given up. Zero in a pair record field means no record.
constexpr Field<uint32_t> series_block{0x3468};
constexpr Field<uint32_t> pair_record_a{0x346C};
constexpr Field<uint32_t> pair_record_b{0x3470};
} // namespace team_pointers

// Texts of the game's data.
constexpr uint32_t title_text = 0x800A9570;
constexpr uint32_t footer_a = 0x800A97B8;
constexpr uint32_t footer_b = 0x800A97D0;

// The kind decides what goes into argument slot 4 before drawing: the error code for
// formatted_code, the page count for formatted_pages, and nothing new for the other two.
struct Line {
    int32_t x, y;
    uint32_t colour;
    uint32_t text;
    enum Kind { plain, formatted, formatted_code, formatted_pages } kind;
};
struct Message {
    int32_t code;
    Line lines[4];
    // Lines past this count are zero-filled and must not be drawn.
    uint32_t count;
};
// Searched in order by code. Codes -1 and 6 are missing because message_of handles them first; a
// code in neither place, such as 9, gets the generic message with its number.
constexpr Message messages[] = {
    {1, {{40, 80, 8, 0x800A9580, Line::plain}, {40, 120, 12, 0x800A9594, Line::plain}}, 2},
    {2, {{30, 80, 8, 0x800A95AC, Line::plain}, {30, 120, 12, 0x800A95C8, Line::plain}}, 2},
    {3, {{40, 80, 8, 0x800A95E8, Line::plain}, {40, 120, 12, 0x800A9604, Line::plain}}, 2},
    {4, {{40, 80, 8, 0x800A961C, Line::plain}, {40, 120, 12, 0x800A9630, Line::plain}}, 2},
    {5, {{40, 80, 8, 0x800A9648, Line::plain}, {40, 120, 12, 0x800A9658, Line::plain}}, 2},
    {7,
     {{40, 60, 8, 0x800A9698, Line::plain},
      {40, 80, 8, 0x800A96B0, Line::formatted_pages},
      {40, 100, 12, 0x800A96C0, Line::plain},
      {40, 120, 12, 0x800A96D8, Line::plain}},
     4},
    {8,
     {{40, 60, 8, 0x800A96E8, Line::plain},
      {40, 80, 8, 0x800A9700, Line::plain},
      {40, 100, 12, 0x800A9714, Line::plain},
      {40, 120, 12, 0x800A972C, Line::plain}},
     4},
    {10, {{40, 80, 8, 0x800A973C, Line::plain}, {40, 120, 12, 0x800A9754, Line::plain}}, 2},
    {11, {{40, 80, 8, 0x800A976C, Line::plain}, {40, 120, 12, 0x800A977C, Line::plain}}, 2},
};
constexpr Message damaged_message{error_bad_contents,
                                  {{40, 80, 8, 0x800A9670, Line::formatted}, {40, 120, 12, 0x800A967C, Line::plain}}, 2};
constexpr Message generic_message{0, {{40, 80, 8, 0x800A9794, Line::formatted_code}, {40, 120, 12, 0x800A97A0, Line::plain}}, 2};

const Message& message_of(int32_t code) {
    // Both codes show the same text, but A treats them differently: 6 deletes and recreates the
    // note, while -1 just closes the dialog.
    if (code == error_bad_contents || code == error_note_damaged) return damaged_message;
    for (const Message& m : messages) {
        if (m.code == code) return m;
    }
    return generic_message;
}

void draw_message(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t port, int32_t code) {
    call_with(rdram, ctx, text::select_font, dialog_font);
    // Ports count from 0 in the code and from 1 on screen, so port 0 is drawn as 1.
    frame.set_outgoing_arg(4, port + 1);
    call_with(rdram, ctx, text::draw_formatted_text, 80, 40, 17, title_text);
    const Message& m = message_of(code);
    for (uint32_t i = 0; i < m.count; ++i) {
        const Line& l = m.lines[i];
        uint32_t x = static_cast<uint32_t>(l.x), y = static_cast<uint32_t>(l.y);
        switch (l.kind) {
        case Line::plain: call_with(rdram, ctx, text::draw_text, x, y, l.colour, l.text); break;
        // Sets no argument of its own; slot 4 was last set to the port number for the title.
        case Line::formatted: call_with(rdram, ctx, text::draw_formatted_text, x, y, l.colour, l.text); break;
        case Line::formatted_code:
            frame.set_outgoing_arg(4, static_cast<uint32_t>(code));
            call_with(rdram, ctx, text::draw_formatted_text, x, y, l.colour, l.text);
            break;
        case Line::formatted_pages:
            frame.set_outgoing_arg(4, note_pages);
            call_with(rdram, ctx, text::draw_formatted_text, x, y, l.colour, l.text);
            break;
        }
    }
    call_with(rdram, ctx, text::draw_text, 40, 150, 11, footer_a);
    call_with(rdram, ctx, text::draw_text, 40, 170, 11, footer_b);
}

// The area runs from the first pair record up to, but not including, the first user entry, so this
// relies on the records lying before the entries in the image. Pointers into another port's image
// fail the test and are left alone.
bool in_pair_area(uint32_t address, uint32_t image) {
    return address >= image + pak_game_file::pair_records.base && address < image + pak_game_file::user_entries.base;
}

// Gives the port's pak up: the game forgets the note and keeps what the teams point at.
void give_up(uint8_t* rdram, zirera_context* ctx, uint32_t port) {
    call_with(rdram, ctx, sounds::interface_event, sound_cancel);
    // Clears this port's bit and keeps the others: giving up port 1 turns 0b0011 into 0b0001. The
    // pak data screen sees the cleared bit and opens the pak again on a later visit.
    set_pak_present_mask(rdram, static_cast<uint8_t>(get(rdram, pak_present_mask) & ~(1u << port)));
    write_u8(rdram, pak_file_numbers + port, 0xFF);
    uint32_t image = pak_game_files.at(port);
    for (uint32_t k = 0; k < users::players::team_table.count; ++k) {
        uint32_t team = users::players::team_table.at(k);
        // Team k owns one 16-byte record, so team 1 uses the base plus 16.
        uint32_t fallback = pair_record_fallback + pair_record_size * k;
        uint32_t a = get(rdram, team, team_pointers::pair_record_a);
        if (in_pair_area(a, image)) {
            // Copy first, redirect second: the old address is the source of the copy.
            call_with(rdram, ctx, copy_memory, fallback, a, pair_record_size);
            set(rdram, team, team_pointers::pair_record_a, fallback);
        }
        uint32_t b = get(rdram, team, team_pointers::pair_record_b);
        if (in_pair_area(b, image)) {
            // The team's one fallback record goes to the second pointer only when the first
            // does not hold it already.
            if (get(rdram, team, team_pointers::pair_record_a) == 0) {
                // Reached when the first pointer is zero, so the fallback record is free. With a
                // nonzero first pointer, wherever it leads, the second one is dropped to zero
                // instead, since both cannot share one record.
                call_with(rdram, ctx, copy_memory, fallback, b, pair_record_size);
                set(rdram, team, team_pointers::pair_record_b, fallback);
            } else {
                set(rdram, team, team_pointers::pair_record_b, 0u);
            }
        }
    }
    for (uint32_t u = 0; u < users::user_table.count; ++u) {
        uint32_t user = users::user_table.at(u);
        // Only users saved on this port are detached; those on other ports keep their slot and
        // entry.
        if (get(rdram, user, pak_user::save_slot) != static_cast<int8_t>(port)) continue;
        uint32_t entry = get(rdram, user, users::user_record::pak_block);
        if (entry != 0) {
            // The signed team byte goes through uint8_t first, so it is not sign-extended into a
            // huge index. The result is not range checked.
            uint32_t team = users::players::team_table.at(static_cast<uint32_t>(static_cast<uint8_t>(get(rdram, user, users::user_record::team))));
            // The block is copied only if the team still points at this very entry's block; a team
            // using other data keeps its pointer. This has to happen before the user's entry
            // address is cleared below.
            if (entry + pak_user_entry::series_block == get(rdram, team, team_pointers::series_block)) {
                call_with(rdram, ctx, copy_memory, pak_data_fallback, entry + pak_user_entry::series_block, series_block_size);
                set(rdram, team, team_pointers::series_block, pak_data_fallback);
            }
        }
        set(rdram, user, pak_user::save_slot, -1);
        set(rdram, user, users::user_record::pak_block, 0u);
    }
}

} // namespace

extern "C" {

// The error dialog for the port in s7: 0 when the error was cleared and the caller may retry,
// 1 when the player gave the pak up.
void func_80008DB8(uint8_t* rdram, zirera_context* ctx) {
    // Read before any guest call can change s7.
    uint32_t port = Regs{ctx}.s7();
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x28);
    // Kept in a local because the byte is cleared while the dialog is up. The local chooses both
    // the message and what A does, and it changes when a retry fails differently.
    int32_t code = read_s8(rdram, pak_error_codes + port);
    if (code == 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t result = 0;
    bool restart = true;
    // A restart begins the dialog afresh for a new code: the error byte is cleared again and old
    // input is flushed, so the press that caused the retry cannot answer the next message.
    while (restart) {
        restart = false;
        set(rdram, pak_error_port, static_cast<int8_t>(port));
        // With the byte at zero, a nonzero value found after a retry can only be a new error.
        write_u8(rdram, pak_error_codes + port, 0);
        call_with(rdram, ctx, flush_input, 0u);
        for (bool done = false; !done && !restart;) {
            // The dialog has to end frames itself, because the caller's frame loop does not run
            // until it returns. Input is read after that, and the message drawn at the bottom of
            // the loop belongs to the following frame.
            call_address(rdram, ctx, flow::check_clock_limit);
            call_address(rdram, ctx, flow::end_frame);
            uint16_t pressed = read_u16(rdram, pad_new_presses + 2 * port);
            uint16_t held = read_u16(rdram, pad_held_buttons + 2 * port);
            if ((pressed & button_a) != 0) {
                call_with(rdram, ctx, sounds::interface_event, sound_confirm);
                // Code 3 first repeats the pak check and opens the note only if that passes. Both
                // steps report through the port's error byte, which is why it is tested twice.
                if (code == error_pak_check) {
                    call_address(rdram, ctx, acquire_serial_bus);
                    set_arg(ctx, 0, pak_records.at(port));
                    os_pfs_stub_ok(rdram, ctx);
                    // Stored before the release message is sent, because that call would replace
                    // the result register.
                    write_u8(rdram, pak_error_codes + port, static_cast<uint8_t>(result_u32(ctx)));
                    set(rdram, pak_busy_flag, 0);
                    // Pairs with acquire_serial_bus. It is sent before the result is examined, so
                    // the bus is handed back on failure as well, and before open_pak_file is
                    // called.
                    call_with(rdram, ctx, os::send_message, serial_event_queue, pak_release_message, os::block);
                    if (read_s8(rdram, pak_error_codes + port) == 0) {
                        Regs{ctx}.s6() = port;
                        frame.set_outgoing_arg(1, 1u);
                        call_address(rdram, ctx, open_pak_file);
                    }
                    if (read_s8(rdram, pak_error_codes + port) == 0) {
                        done = true;
                    } else {
                        // The new error replaces the old one before the restart clears the byte,
                        // so the dialog goes on with the right message.
                        code = read_s8(rdram, pak_error_codes + port);
                        restart = true;
                    }
                } else if (code == error_note_damaged) {
                    call_address(rdram, ctx, acquire_serial_bus);
                    Regs r{ctx};
                    r.s0() = port;
                    // The delete routine takes the port in s0 and the file cursor in t0, so both
                    // are set after the bus is acquired and directly before the call.
                    r.t0() = static_cast<uint32_t>(get(rdram, pak_file_cursor));
                    call_address(rdram, ctx, delete_pak_file);
                    int32_t deleted = result_s32(ctx);
                    set(rdram, pak_busy_flag, 0);
                    call_with(rdram, ctx, os::send_message, serial_event_queue, pak_release_message, os::block);
                    if (deleted != 0) {
                        // No restart here: the loop continues and draws the message for the new
                        // code in this same pass. Creation is not attempted, as the damaged note
                        // is still there.
                        code = deleted;
                    } else {
                        // Deleting released the bus, so creating the note has to acquire it again.
                        call_address(rdram, ctx, acquire_serial_bus);
                        Regs{ctx}.s1() = port;
                        call_address(rdram, ctx, create_pak_file);
                        int32_t created = result_s32(ctx);
                        set(rdram, pak_busy_flag, 0);
                        call_with(rdram, ctx, os::send_message, serial_event_queue, pak_release_message, os::block);
                        // If creation fails, the dialog stays open with the creation error, and
                        // the next A acts on that code rather than deleting again.
                        if (created == 0) done = true;
                        else code = created;
                    }
                } else {
                    // Other codes need no work here. The dialog returns 0 and the pak data screen
                    // then opens the pak again, or goes to the manager for codes 7 and 8.
                    done = true;
                }
                if (done || restart) break;
            } else if (((pressed & button_l) != 0 && (held & button_r) != 0) ||
                       ((pressed & button_r) != 0 && (held & button_l) != 0)) {
                // One of L and R must be newly pressed while the other is held, in either order,
                // so having both down since before the dialog opened does not give the pak up.
                give_up(rdram, ctx, port);
                result = 1;
                done = true;
                break;
            }
            draw_message(rdram, ctx, frame, port, code);
        }
    }
    set(rdram, pak_error_port, -1);
    // Set at the very end, since the guest calls above leave their own values in the result
    // register.
    set_result(ctx, result);
}

} // extern "C"
