// The Controller Pak manager (front-end screen 15): lists every note on a port's pak with the
// free pages, lets the player delete notes, and makes sure the pak holds the game's note when
// the player leaves; at start-up it shows each port that asked for it in turn.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
namespace text = brelk::game::graphics;
namespace sounds = brelk::game::front_end::audio;
namespace menus = brelk::game::front_end;

namespace {

// The front end's screen state and countdown, read as the manager's signed state.
constexpr Global<int16_t> screen_state{menus::save_screen_state.address};
constexpr Global<float> screen_countdown = menus::screen_countdown;
// Chosen once in state_entry and used only on leaving, because the port mask it is derived from is
// emptied while the screen runs.
constexpr Global<int16_t> pak_return_screen{0x800C6024};
constexpr Global<int16_t> pak_file_count{0x800C643C};
constexpr Global<int32_t> pak_free_pages{0x800C6438};
constexpr uint32_t name_buffer = 0x800C6448;
constexpr uint32_t pak_char_table = 0x800A3344;

// Texts of the game's data.
constexpr uint32_t header_text = 0x800A9BD8;
constexpr uint32_t summary_text = 0x800A9BE4;
constexpr uint32_t pages_text = 0x800A9C0C;
constexpr uint32_t prompt_text = 0x800A9C10;
constexpr uint32_t question_text = 0x800A9C28;
constexpr uint32_t answer_no_left = 0x800A9C38, answer_yes_right = 0x800A9C3C;
constexpr uint32_t answer_no_left_lit = 0x800A9C40, answer_yes_right_dim = 0x800A9C44;

// The states from state_entry to state_directory can run through in one call; state_list,
// state_question and state_error each wait for the player over many frames.
constexpr int16_t state_entry = 0, state_next_port = 1, state_open = 2, state_directory = 3, state_list = 4,
                  state_question = 5, state_error = 10;
// The countdown loses frame_time on each list or question frame and restarts from here when a
// button press is acted on without leaving the screen.
constexpr float countdown_start = 900.0f;
constexpr uint16_t button_a = 0x8000, button_b = 0x4000, button_start = 0x1000, button_l = 0x0020, button_r = 0x0010;
constexpr uint16_t dpad_up = 0x0800, dpad_down = 0x0400, dpad_left = 0x0200, dpad_right = 0x0100;
constexpr uint32_t sound_question = 60, sound_confirm = 61, sound_cancel = 62, sound_up = 63, sound_down = 64;
constexpr int16_t screen_after_start_up = 99, screen_data_menu = 3;
constexpr uint32_t note_count = 16;
// From the file state call this means that the slot is empty, which is no failure of the pak.
constexpr int32_t pfs_not_found = 5;
constexpr int32_t row_top = 60, row_step = 9, prompt_bottom = 210;

uint32_t current_port(const uint8_t* rdram) { return get(rdram, pak_screen_port); }
// Codes are stored as one byte and read back with their sign, so the -1 that pak_save.cpp stores
// for bad contents (0xFF) comes back as -1.
int8_t error_of(const uint8_t* rdram, uint32_t port) { return read_s8(rdram, pak_error_codes + port); }
void set_error(uint8_t* rdram, uint32_t port, int32_t code) { write_u8(rdram, pak_error_codes + port, static_cast<uint8_t>(code)); }
// Size 0 marks an empty slot. The directory read stores it, and drawing and cursor movement rely
// on it to skip slots.
uint32_t note_size(const uint8_t* rdram, uint32_t n) { return get(rdram, pak_file_states.at(n), pfs_file_state::size); }
void sound(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, sounds::interface_event, id); }
// Must follow each acquire_serial_bus, also when the pak call failed. The flag drops before the
// message is sent, so a thread woken by the message no longer sees this hold.
void release_bus(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, pak_busy_flag, 0);
    call_with(rdram, ctx, os::send_message, serial_event_queue, pak_release_message, os::block);
}
void clear_port_bit(uint8_t* rdram, Global<uint8_t> mask, uint32_t port) {
    set(rdram, mask, static_cast<uint8_t>(get(rdram, mask) & ~(1u << port)));
}

} // namespace

extern "C" {

void func_800096CC(uint8_t* rdram, zirera_context* ctx);
void func_8000972C(uint8_t* rdram, zirera_context* ctx);

// Moves the cursor to the next note, upwards and wrapping; it stays without another note.
void func_800096CC(uint8_t* rdram, zirera_context*) {
    if (get(rdram, pak_file_count) == 0) return;
    int32_t cursor = get(rdram, pak_file_cursor);
    // Steps 1 to 15 visit the other slots once and never the cursor's own. From cursor 14 the
    // search tries 15, then (14 + 2) % 16 = 0.
    for (uint32_t step = 1; step < note_count; ++step) {
        uint32_t n = (static_cast<uint32_t>(cursor) + step) % note_count;
        if (note_size(rdram, n) != 0) {
            set(rdram, pak_file_cursor, static_cast<int32_t>(n));
            return;
        }
    }
}

// Converts n pak characters into text, blanks the zeros before the last character and returns
// the length up to it.
void func_8000972C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t destination = arg_u32(ctx, 0), source = arg_u32(ctx, 1), n = arg_u32(ctx, 2);
    // Starting at -1 covers a name without characters: the blanking loop does not run and the
    // returned length is 0.
    int32_t last = -1;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = read_u8(rdram, pak_char_table + read_u8(rdram, source + i));
        write_u8(rdram, destination + i, c);
        // The test is on the converted character, not on the pak's own code, so a code that the
        // table maps to 0 counts as a gap or as padding.
        if (c != 0) last = static_cast<int32_t>(i);
    }
    // Only gaps inside the name become spaces; zeros after the last character stay and end the
    // text. Converted A, B, 0, C, 0 gives last = 3, the text "AB C" and length 4.
    for (int32_t i = 0; i < last; ++i) {
        if (read_u8(rdram, destination + static_cast<uint32_t>(i)) == 0) write_u8(rdram, destination + static_cast<uint32_t>(i), ' ');
    }
    set_result(ctx, static_cast<uint32_t>(last + 1));
}

} // extern "C"

namespace {

// Passes the arguments through the guest registers that func_8000972C reads, so their earlier
// contents are lost with each call.
uint32_t convert_name(uint8_t* rdram, zirera_context* ctx, uint32_t destination, uint32_t source, uint32_t n) {
    set_arg(ctx, 0, destination);
    set_arg(ctx, 1, source);
    set_arg(ctx, 2, n);
    func_8000972C(rdram, ctx);
    return result_u32(ctx);
}

} // namespace

extern "C" {

// One frame of the Controller Pak manager.
void func_800097C4(uint8_t* rdram, zirera_context* ctx) {
    // Set up before s0, s1, s6 and s7 are loaded below as arguments for the pak routines, since
    // the caller's values would otherwise be overwritten.
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t port = current_port(rdram);
    Regs r{ctx};
    // Resetting the state as well makes the next visit start at state_entry and choose its return
    // screen anew.
    auto leave_to_return_screen = [&] {
        set(rdram, screen_state, state_entry);
        set(rdram, menus::frontend_screen_id, static_cast<uint16_t>(get(rdram, pak_return_screen)));
    };

    // Before state_open the port may still change, so no header is drawn on a frame that begins
    // there. Ports count from 0 and are shown from 1.
    if (get(rdram, screen_state) >= state_open) {
        frame.set_outgoing_arg(4, port + 1);
        call_with(rdram, ctx, text::draw_formatted_text, 20, 20, 17, header_text);
    }
    // The local copy is advanced together with the stored state, which lets the following blocks
    // run on from entry to directory within one call.
    int16_t state = get(rdram, screen_state);
    // The mask has to be tested here, before state_next_port takes bits out of it: a non-empty
    // mask means the start-up round, an empty one a visit from the menu.
    if (state == state_entry) {
        set(rdram, screen_state, state_next_port);
        set(rdram, pak_return_screen, get(rdram, pak_manager_ports) != 0 ? screen_after_start_up : screen_data_menu);
        state = state_next_port;
    }
    if (state == state_next_port) {
        uint8_t ports = get(rdram, pak_manager_ports);
        // Takes the lowest waiting port and removes its bit: a mask of 1010 binary selects port 1
        // and leaves 1000. With an empty mask the loop would find no bit, and pak_screen_port
        // keeps the port already set.
        if (ports != 0) {
            uint32_t p = 0;
            while ((ports >> p & 1) == 0) ++p;
            set(rdram, pak_screen_port, static_cast<uint8_t>(p));
            set(rdram, pak_manager_ports, static_cast<uint8_t>(ports & ~(1u << p)));
            // The local was read at the top of the call, before this port was chosen, and the
            // steps below use it.
            port = p;
        }
        set(rdram, screen_state, state_open);
        state = state_open;
    }
    if (state == state_open) {
        set(rdram, pak_file_cursor, 0);
        // An error already recorded for the port, for instance while the notes were opened at
        // start-up, goes to the dialog on the next frame without another open.
        if (error_of(rdram, port) != 0) {
            set(rdram, screen_state, state_error);
            return;
        }
        // The open routine takes the port in s6 and the creation flag from the caller's sp + 4, as
        // func_80008A30 reads them. Without creation a missing note leaves error 0 and file number
        // -1, which the leaving step looks for.
        r.s6() = port;
        frame.set_outgoing_arg(1, 0u);  // no creation
        call_address(rdram, ctx, open_pak_file);
        if (error_of(rdram, port) != 0) {
            set(rdram, screen_state, state_error);
            return;
        }
        set(rdram, screen_state, state_directory);
        state = state_directory;
    }
    switch (state) {
    case state_directory: {
        // The open step can end without an error, yet the directory is read only while the port's
        // bit says that its pak is in use.
        if ((get(rdram, pak_present_mask) >> port & 1) == 0) {
            set(rdram, screen_state, state_error);
            return;
        }
        set(rdram, screen_countdown, countdown_start);
        set(rdram, screen_state, state_list);
        // The bus stays taken over all sixteen slot queries and the free space query, and is given
        // back once after them.
        call_address(rdram, ctx, acquire_serial_bus);
        set(rdram, pak_file_count, 0);
        uint32_t record = pak_records.at(port);
        // state_list is already stored at this point, so a failing slot can replace it with
        // state_error. The loop still visits the remaining slots, which gives each one a fresh
        // size or 0.
        for (uint32_t n = 0; n < note_count; ++n) {
            uint32_t file_state = pak_file_states.at(n);
            int32_t result = static_cast<int32_t>(call_with(rdram, ctx, os::pfs_file_state, record, n, file_state));
            set_error(rdram, port, result);
            if (result == pfs_not_found) {
                // Takes back the code stored just above, so that an empty slot does not count as
                // an error of the port.
                set_error(rdram, port, 0);
                set(rdram, file_state, pfs_file_state::size, 0u);
            } else if (result != 0) {
                set(rdram, file_state, pfs_file_state::size, 0u);
                set(rdram, screen_state, state_error);
            } else {
                set(rdram, pak_file_count, static_cast<int16_t>(get(rdram, pak_file_count) + 1));
            }
        }
        uint32_t free_bytes = frame.local(0x20);
        // The call writes the free space in bytes to the frame's local word. It is then rounded up
        // to pages of 256: 256 bytes give 1 page, 257 give 2.
        call_with(rdram, ctx, os::pfs_free_blocks, record, free_bytes);
        set(rdram, pak_free_pages, (read_s32(rdram, free_bytes) + 255) / 256);
        release_bus(rdram, ctx);
        // Opening the pak may have left the cursor on the game's own note, and it stays there if
        // that slot is in use. From an empty slot it moves on; on a pak without notes it does not
        // move.
        if (note_size(rdram, static_cast<uint32_t>(get(rdram, pak_file_cursor))) == 0) func_800096CC(rdram, ctx);
        return;
    }
    case state_list:
    // The question is drawn over the same list and shares its countdown and leaving buttons; only
    // the prompt and the answer handling differ.
    case state_question: {
        call_with(rdram, ctx, text::select_font, 1u);
        int16_t count = get(rdram, pak_file_count);
        frame.set_outgoing_arg(4, static_cast<uint32_t>(count));
        // The ASCII space or letter s, for the plural: only a count of exactly 1 gets the space,
        // so 0 takes the s too.
        frame.set_outgoing_arg(5, count == 1 ? 0x20u : 0x73u);
        frame.set_outgoing_arg(6, static_cast<uint32_t>(get(rdram, pak_free_pages)));
        call_with(rdram, ctx, text::draw_formatted_text, 62, 50, 3, summary_text);
        int32_t y = row_top;
        // Input is handled after drawing, so a cursor moved in this call is first shown on the
        // next frame.
        int32_t cursor = get(rdram, pak_file_cursor);
        for (uint32_t n = 0; n < note_count; ++n) {
            uint32_t size = note_size(rdram, n);
            // An empty slot takes no row, because y advances only at the end of the loop; a row's
            // position therefore does not tell its slot number.
            if (size == 0) continue;
            uint32_t colour = static_cast<int32_t>(n) == cursor ? 7 : 1;
            // Size in pages, rounded up: the game's own note of 1792 bytes shows as 7.
            frame.set_outgoing_arg(4, (size + 255) / 256);
            call_with(rdram, ctx, text::draw_formatted_text, 62, static_cast<uint32_t>(y), colour, pages_text);
            uint32_t state_record = pak_file_states.at(n);
            uint32_t length = convert_name(rdram, ctx, name_buffer, state_record + pfs_file_state::name, 16);
            // The dot overwrites the first byte after the name. For a name of 6 characters it
            // lands at 6, the extension at 7 to 10 and the final zero at 11; the longest name, 16
            // characters, needs 22 bytes in all.
            write_u8(rdram, name_buffer + length, '.');
            convert_name(rdram, ctx, name_buffer + length + 1, state_record + pfs_file_state::extension, 4);
            write_u8(rdram, name_buffer + length + 5, 0);
            call_with(rdram, ctx, text::draw_text, 100, static_cast<uint32_t>(y), colour, name_buffer);
            y += row_step;
        }
        call_with(rdram, ctx, text::select_font, 8u);
        y += row_step;
        // Centres the prompt between the list and prompt_bottom. Three notes leave y at 96 and
        // give 96 + 114 / 2 = 153; sixteen leave it at 213, past the bottom, and give 213 - 1 =
        // 212.
        uint32_t prompt_y = static_cast<uint32_t>(y + (prompt_bottom - y) / 2);
        if (state == state_list) {
            if (count != 0) call_with(rdram, ctx, text::draw_text, 60, prompt_y, 11, prompt_text);
        } else {
            call_with(rdram, ctx, text::draw_text, 60, prompt_y, 17, question_text);
            // A nonzero choice means that A will delete the note; the chosen answer is drawn in
            // colour 7, the other in colour 1.
            if (get(rdram, pak_confirm_choice) != 0) {
                call_with(rdram, ctx, text::draw_text, 200, prompt_y, 1, answer_no_left);
                call_with(rdram, ctx, text::draw_text, 240, prompt_y, 7, answer_yes_right);
            } else {
                call_with(rdram, ctx, text::draw_text, 200, prompt_y, 7, answer_no_left_lit);
                call_with(rdram, ctx, text::draw_text, 240, prompt_y, 1, answer_yes_right_dim);
            }
        }

        uint16_t pressed = read_u16(rdram, pad_new_presses + 2 * port);
        // Held buttons serve only the L and R pair, which need not go down on the same frame. The
        // other buttons use new presses, so holding one does not repeat it.
        uint16_t held = read_u16(rdram, pad_held_buttons + 2 * port);
        float countdown = get(rdram, screen_countdown) - get(rdram, frame_time);
        set(rdram, screen_countdown, countdown);
        // Tested before the other buttons: B or Start pressed together with A leaves the question
        // without deleting.
        if (countdown <= 0.0f || (pressed & (button_start | button_b)) != 0) {
            sound(rdram, ctx, sound_cancel);
            if (get(rdram, pak_manager_ports) != 0) {
                set(rdram, screen_state, state_next_port);
                return;
            }
            // A negative file number means that the open step found no note of the game, or that
            // the player deleted it here. It is created now, with the bus held and the port in s1.
            if (read_s8(rdram, pak_file_numbers + port) < 0) {
                call_address(rdram, ctx, acquire_serial_bus);
                r.s1() = port;
                call_address(rdram, ctx, create_pak_file);
                set_error(rdram, port, result_s32(ctx));
                release_bus(rdram, ctx);
            }
            // Covers the creation just tried as well as an error recorded earlier; only without
            // one does the screen close.
            if (error_of(rdram, port) != 0) set(rdram, screen_state, state_error);
            else leave_to_return_screen();
            return;
        }
        if (state == state_question) {
            if ((pressed & button_a) != 0) {
                set(rdram, screen_countdown, countdown_start);
                if (get(rdram, pak_confirm_choice) != 0) {
                    sound(rdram, ctx, sound_confirm);
                    call_address(rdram, ctx, acquire_serial_bus);
                    // The delete routine takes the port in s0 and the slot in t0, and expects its
                    // caller to hold the bus.
                    r.s0() = port;
                    r.t0() = static_cast<uint32_t>(get(rdram, pak_file_cursor));
                    call_address(rdram, ctx, delete_pak_file);
                    // Read before release_bus, whose message call can overwrite the result
                    // register.
                    int32_t result = result_s32(ctx);
                    release_bus(rdram, ctx);
                    if (result != 0) {
                        set_error(rdram, port, result);
                        set(rdram, screen_state, state_error);
                    } else {
                        // Going back to state_open opens the pak again and rereads the directory,
                        // so the list, the count and the free pages follow the deletion.
                        set_error(rdram, port, 0);
                        set(rdram, screen_state, state_open);
                        func_800096CC(rdram, ctx);
                    }
                } else {
                    sound(rdram, ctx, sound_cancel);
                    set(rdram, screen_state, state_list);
                }
                return;
            }
            // With only two answers, left and right both simply switch to the other one.
            if ((pressed & (dpad_left | dpad_right)) != 0) {
                sound(rdram, ctx, sound_up);
                set(rdram, pak_confirm_choice, static_cast<int8_t>(get(rdram, pak_confirm_choice) == 0 ? 1 : 0));
                set(rdram, screen_countdown, countdown_start);
                return;
            }
        } else if (count != 0 && (held & button_l) != 0 && (held & button_r) != 0) {
            // The question starts on the choice that deletes nothing, so pressing A at once only
            // returns to the list.
            sound(rdram, ctx, sound_question);
            set(rdram, pak_confirm_choice, 0);
            set(rdram, screen_countdown, countdown_start);
            set(rdram, screen_state, state_question);
            return;
        }
        // Also reached from the question: moving the cursor drops back to the list, so a
        // confirmation never carries over to a different note.
        if ((pressed & dpad_up) != 0 && count != 0) {
            sound(rdram, ctx, sound_up);
            set(rdram, screen_countdown, countdown_start);
            for (uint32_t step = 1; step < note_count; ++step) {
                // Adding note_count first keeps the value from falling below zero: from cursor 0,
                // step 1 gives (0 + 16 - 1) % 16 = 15.
                uint32_t n = (static_cast<uint32_t>(cursor) + note_count - step) % note_count;
                if (note_size(rdram, n) != 0) {
                    set(rdram, pak_file_cursor, static_cast<int32_t>(n));
                    break;
                }
            }
            set(rdram, screen_state, state_list);
            return;
        }
        if ((pressed & dpad_down) != 0 && count != 0) {
            sound(rdram, ctx, sound_down);
            set(rdram, screen_countdown, countdown_start);
            func_800096CC(rdram, ctx);
            set(rdram, screen_state, state_list);
        }
        return;
    }
    case state_error: {
        // The dialog takes the port in s7 and is called again each frame while this state lasts.
        r.s7() = port;
        call_address(rdram, ctx, pak_error_dialog);
        // Nonzero means that the player gave the pak up. Its present bit is then cleared, so
        // func_8000B6FC no longer counts the port, and the next waiting port or the return screen
        // follows.
        if (result_u32(ctx) != 0) {
            clear_port_bit(rdram, pak_failed_ports, port);
            set_pak_present_mask(rdram, static_cast<uint8_t>(get(rdram, pak_present_mask) & ~(1u << port)));
            if (get(rdram, pak_manager_ports) != 0) set(rdram, screen_state, state_next_port);
            else leave_to_return_screen();
        } else {
            // The player wants another try: the failure mark goes, and the next frame starts again
            // from the open step.
            clear_port_bit(rdram, pak_failed_ports, port);
            set(rdram, screen_state, state_open);
            func_800096CC(rdram, ctx);
        }
        return;
    }
    default:
        return;
    }
}

} // extern "C"
