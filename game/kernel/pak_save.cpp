// The game's Controller Pak note: one in-memory image per port, found, created, checked, read,
// written and deleted through the pak calls while the serial bus is taken from the controller
// thread, and the game options copied between an image and the live option variables.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
using ::brelk::game::front_end::game_options;
namespace users = brelk::game::simulation;

namespace {

constexpr uint32_t note_size = 1792;
constexpr uint32_t checksum_start = 0x0C;
constexpr uint32_t checksum_words = (note_size - checksum_start) / 4;  // 445
constexpr uint32_t signature_size = 8;
constexpr uint32_t template_size = 32;
constexpr uint8_t note_version = 1;
constexpr uint32_t reread_size = 96;
constexpr uint32_t wait_queue_messages = 0x800C6068;
constexpr uint32_t wait_queue_length = 8;
constexpr uint32_t pak_identity = 0x0C;  // 32 bytes of an OSPfs record
constexpr uint32_t pak_identity_size = 32;
constexpr uint32_t pfs_queue_field = 0x04;

// The pak calls' results that this code tells apart.
constexpr int32_t pfs_ok = 0;
constexpr int32_t pfs_new_pak = 2;  // counts as success
constexpr int32_t pfs_not_found = 5;
constexpr int32_t bad_contents = -1;
constexpr uint32_t pfs_read = 0, pfs_write = 1;

// Controller status bits.
constexpr uint8_t status_pak_inserted = 0x01;
constexpr uint8_t error_no_response = 0x08;
constexpr uint16_t button_start = 0x1000;

// The option bytes of an image and the live variables behind them.
struct OptionByte {
    uint32_t offset;
    uint32_t variable;  // halfword
};
constexpr OptionByte option_bytes[] = {
    {0x0D, screen_offset_x},       {0x0E, screen_offset_y},       {0x0F, game_options + 0x06},
    {0x10, game_options + 0x08},   {0x11, game_options + 0x0A},   {0x12, game_options + 0x0C},
    {0x13, game_options + 0x10},   {0x14, game_options + 0x1A},   {0x15, game_options + 0x1C},
    {0x17, game_options + 0x20},   {0x18, game_options + 0x22},   {0x19, game_options + 0x24},
    {0x1B, game_options + 0x18},
};
// Two bytes hold two options each, one per nibble.
constexpr uint32_t packed_byte_a = 0x16;
constexpr uint32_t packed_a_high = game_options + 0x1E;  // byte
constexpr uint32_t packed_a_low = game_options + 0x1F;   // byte
constexpr uint32_t packed_byte_b = 0x1A;
constexpr uint32_t packed_b_high = ::brelk::game::front_end::alt_camera_view_option;  // halfword
constexpr uint32_t packed_b_low = ::brelk::game::front_end::camera_view_option;   // halfword
// What start does with the options of the first pak: three pairs of halfwords swapped, and a
// word taken from a table of the game's data.
constexpr uint32_t swapped_options[3][2] = {
    {game_options + 0x00, game_options + 0x06}, {game_options + 0x04, game_options + 0x1A}, {game_options + 0x02, game_options + 0x0A}};
constexpr uint32_t option_table = ::brelk::game::front_end::period_length_table;  // 16 bytes a row, 4 a column
constexpr uint32_t option_table_word = game_options + 0x14;
constexpr uint32_t option_table_row = game_options + 0x06;
constexpr uint32_t option_table_column = game_options + 0x10;

uint32_t image_of(uint32_t port) { return pak_game_files.at(port); }
uint32_t record_of(uint32_t port) { return pak_records.at(port); }
uint32_t file_state_of(uint32_t file) { return pak_file_states.at(file); }
int8_t file_number(const uint8_t* rdram, uint32_t port) { return read_s8(rdram, pak_file_numbers + port); }
void set_file_number(uint8_t* rdram, uint32_t port, int32_t n) { write_u8(rdram, pak_file_numbers + port, static_cast<uint8_t>(n)); }
void set_error(uint8_t* rdram, uint32_t port, int32_t code) { write_u8(rdram, pak_error_codes + port, static_cast<uint8_t>(code)); }
int8_t error_of(const uint8_t* rdram, uint32_t port) { return read_s8(rdram, pak_error_codes + port); }

uint32_t checksum(const uint8_t* rdram, uint32_t image) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < checksum_words; ++i) sum += read_u32(rdram, image + checksum_start + 4 * i);
    return sum;
}

} // namespace

extern "C" {

void func_80008660(uint8_t* rdram, zirera_context* ctx);
void func_8000869C(uint8_t* rdram, zirera_context* ctx);
void func_800086FC(uint8_t* rdram, zirera_context* ctx);
void func_800087EC(uint8_t* rdram, zirera_context* ctx);
void func_8000892C(uint8_t* rdram, zirera_context* ctx);
void func_80008990(uint8_t* rdram, zirera_context* ctx);
void func_80008A30(uint8_t* rdram, zirera_context* ctx);
void func_8000B5D8(uint8_t* rdram, zirera_context* ctx);
void func_8000B6FC(uint8_t* rdram, zirera_context* ctx);

} // extern "C"

namespace {

void acquire_bus(uint8_t* rdram, zirera_context* ctx) { func_8000892C(rdram, ctx); }
// Every release writes the two steps out.
void release_bus(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, pak_busy_flag, 0);
    call_with(rdram, ctx, os::send_message, serial_event_queue, pak_release_message, os::block);
}

// The note's identity as the name calls take it: company, game code, name, then from sp+0x10 the
// extension and the further arguments.
void identity_arguments(zirera_context* ctx, uint32_t port) {
    set_arg(ctx, 0, record_of(port));
    set_arg(ctx, 1, pak_company_code);
    set_arg(ctx, 2, pak_game_code);
    set_arg(ctx, 3, pak_game_name);
}

int32_t read_write(uint8_t* rdram, zirera_context* ctx, uint32_t port, int32_t file, uint32_t flag, uint32_t offset,
                   uint32_t count, uint32_t buffer) {
    GuestFrame frame(rdram, ctx, 0x20);
    frame.set_outgoing_arg(4, count);
    frame.set_outgoing_arg(5, buffer);
    return static_cast<int32_t>(call_with(rdram, ctx, os::pfs_read_write_file, record_of(port), static_cast<uint32_t>(file),
                                          flag, offset));
}

int32_t create_note(uint8_t* rdram, zirera_context* ctx, uint32_t port) {
    SavedRegisters saved(ctx);
    Regs{ctx}.s1() = port;
    func_800087EC(rdram, ctx);
    return result_s32(ctx);
}
int32_t delete_note(uint8_t* rdram, zirera_context* ctx, uint32_t port, int32_t file) {
    SavedRegisters saved(ctx);
    Regs r{ctx};
    r.s0() = port;
    r.t0() = static_cast<uint32_t>(file);
    func_80008990(rdram, ctx);
    return result_s32(ctx);
}
// The error dialog for a port: 1 when the player gave the pak up.
uint32_t run_error_dialog(uint8_t* rdram, zirera_context* ctx, uint32_t port) {
    SavedRegisters saved(ctx);
    Regs{ctx}.s7() = port;
    call_address(rdram, ctx, pak_error_dialog);
    return result_u32(ctx);
}
// The options and the checksum of a port's image, before it goes out.
void seal_image(uint8_t* rdram, zirera_context* ctx, uint32_t port) {
    uint32_t image = image_of(port);
    call_with(rdram, ctx, write_options_header, image);
    set_arg(ctx, 0, port);
    func_8000869C(rdram, ctx);
    write_u32(rdram, image + pak_game_file::checksum, result_u32(ctx));
}

} // namespace

extern "C" {

// Gives the serial bus back to the controller thread.
void func_80008660(uint8_t* rdram, zirera_context* ctx) { release_bus(rdram, ctx); }

// The checksum of a port's image: the words after the checksum field, summed.
void func_8000869C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t port = arg_u32(ctx, 0);
    set_result(ctx, checksum(rdram, image_of(port)));
}

// Writes the option bytes of an image from the live options.
void func_800086FC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t image = arg_u32(ctx, 0);
    for (const OptionByte& o : option_bytes) write_u8(rdram, image + o.offset, static_cast<uint8_t>(read_u16(rdram, o.variable)));
    write_u8(rdram, image + packed_byte_a,
             static_cast<uint8_t>((read_u8(rdram, packed_a_high) << 4) | (read_u8(rdram, packed_a_low) & 0x0F)));
    write_u8(rdram, image + packed_byte_b,
             static_cast<uint8_t>((read_u16(rdram, packed_b_high) << 4) | (read_u16(rdram, packed_b_low) & 0x0F)));
    set(rdram, options_modified, 0);
}

// An empty routine.
void func_800087E4(uint8_t*, zirera_context*) {}

// Allocates and writes a fresh note on the port in s1: the template header, the options, zeros.
void func_800087EC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t port = Regs{ctx}.s1();
    uint32_t image = image_of(port);
    GuestFrame frame(rdram, ctx, 0x28);
    set_file_number(rdram, port, -1);
    write_u32(rdram, pak_file_cursor, 0xFFFFFFFFu);
    identity_arguments(ctx, port);
    frame.set_outgoing_arg(4, pak_extension_name);
    frame.set_outgoing_arg(5, note_size);
    frame.set_outgoing_arg(6, pak_file_cursor);
    call_address(rdram, ctx, os::pfs_allocate_file);
    int32_t result = result_s32(ctx);
    if (result != pfs_ok) {
        set_error(rdram, port, result);
        set_result(ctx, result);
        return;
    }
    set_error(rdram, port, pfs_ok);
    call_with(rdram, ctx, fill_memory, image + template_size, 0u, note_size - template_size);
    call_with(rdram, ctx, copy_memory, image, pak_template_header, template_size);
    seal_image(rdram, ctx, port);
    int32_t file = read_s32(rdram, pak_file_cursor);
    result = read_write(rdram, ctx, port, file, pfs_write, 0, note_size, image);
    if (result != pfs_ok) {
        set_error(rdram, port, result);
    } else {
        set_error(rdram, port, pfs_ok);
        set_file_number(rdram, port, file);
    }
    set_result(ctx, result);
}

// Takes the serial bus: raises the busy flag and, when the controller thread is reading, waits
// for it to finish.
void func_8000892C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t mask = call_with(rdram, ctx, os::set_interrupt_mask, 1u);
    uint8_t reading = get(rdram, controller_read_active);
    set(rdram, pak_busy_flag, 1);
    call_with(rdram, ctx, os::set_interrupt_mask, mask);
    if (reading != 0) os::receive(rdram, ctx, pak_wait_queue, frame.local(0x18), os::block);
}

// Deletes note t0 (as its description names it) from the pak of port s0; the caller holds the bus.
void func_80008990(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    uint32_t port = r.s0();
    int32_t file = r.t0().s();
    GuestFrame frame(rdram, ctx, 0x20);
    if (file_number(rdram, port) == file) set_file_number(rdram, port, -1);
    uint32_t state = file_state_of(static_cast<uint32_t>(file));
    frame.set_outgoing_arg(4, state + pfs_file_state::extension);
    int32_t result = static_cast<int32_t>(call_with(rdram, ctx, os::pfs_delete_file, record_of(port),
                                                    uint32_t{get(rdram, state, pfs_file_state::company_code)},
                                                    get(rdram, state, pfs_file_state::game_code), state + pfs_file_state::name));
    set_error(rdram, port, result);
    set_result(ctx, result);
}

// Opens the game's note on the port in s6 (creating it when the caller's sp+4 word is set):
// checks the pak, finds and reads the note, remakes one of the wrong size or version, and
// checks its signature and checksum.
void func_80008A30(uint8_t* rdram, zirera_context* ctx) {
    uint32_t port = Regs{ctx}.s6();
    bool create = read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4) != 0;
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t record = record_of(port), image = image_of(port);

    acquire_bus(rdram, ctx);
    write_u32(rdram, record + pfs_queue_field, 0);
    set_arg(ctx, 0, pak_wait_queue);
    set_arg(ctx, 1, record);
    set_arg(ctx, 2, port);
    os_pfs_init(rdram, ctx);
    int32_t outcome = read_u32(rdram, record + pfs_queue_field) == 0 ? 1 : result_s32(ctx);
    if (outcome == pfs_new_pak) outcome = pfs_ok;
    if (outcome != pfs_ok) {
        set_error(rdram, port, outcome);
        release_bus(rdram, ctx);
        set(rdram, controller_rescan_request, 1);
        set(rdram, input_skip_request, 1);
        return;
    }
    set_error(rdram, port, pfs_ok);

    // Another port that answers with the same pak loses it.
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == port || (get(rdram, pak_present_mask) >> i & 1) == 0) continue;
        if (call_with(rdram, ctx, compare_memory, record_of(i) + pak_identity, record + pak_identity, pak_identity_size) != 0) continue;
        set_file_number(rdram, i, -1);
        set_pak_present_mask(rdram, static_cast<uint8_t>(get(rdram, pak_present_mask) & ~(1u << i)));
    }
    set_pak_present_mask(rdram, static_cast<uint8_t>(get(rdram, pak_present_mask) | (1u << port)));

    identity_arguments(ctx, port);
    frame.set_outgoing_arg(4, pak_extension_name);
    frame.set_outgoing_arg(5, pak_file_cursor);
    call_address(rdram, ctx, os::pfs_find_file);
    int32_t result = result_s32(ctx);
    if (result != pfs_ok) {
        set_error(rdram, port, result);
        set_file_number(rdram, port, -1);
        if (result == pfs_not_found) {
            set_error(rdram, port, pfs_ok);
            if (create) create_note(rdram, ctx, port);
        }
        release_bus(rdram, ctx);
        return;
    }

    int32_t file = read_s32(rdram, pak_file_cursor);
    set_file_number(rdram, port, file);
    outcome = static_cast<int32_t>(call_with(rdram, ctx, os::pfs_file_state, record, static_cast<uint32_t>(file),
                                             file_state_of(static_cast<uint32_t>(file))));
    if (outcome == pfs_ok) {
        bool remake = get(rdram, file_state_of(static_cast<uint32_t>(file)), pfs_file_state::size) != note_size;
        if (!remake) {
            outcome = read_write(rdram, ctx, port, file, pfs_read, 0, note_size, image);
            remake = outcome == pfs_ok && read_u8(rdram, image + pak_game_file::version) != note_version;
        }
        if (remake) {
            // A note of another size or version is made afresh.
            outcome = delete_note(rdram, ctx, port, file);
            if (outcome == pfs_ok) outcome = create_note(rdram, ctx, port);
        } else if (outcome == pfs_ok) {
            bool signature = call_with(rdram, ctx, compare_strings_bounded, image, pak_template_header, signature_size) == 0;
            set_arg(ctx, 0, port);
            func_8000869C(rdram, ctx);
            bool sum = read_u32(rdram, image + pak_game_file::checksum) == result_u32(ctx);
            if (!signature || !sum) outcome = bad_contents;
        }
    }
    set_error(rdram, port, outcome);
    if (outcome == pfs_ok) call_with(rdram, ctx, kernel::front_end::merge_pak_records, port);
    release_bus(rdram, ctx);
}

// Re-reads the first 96 bytes of every bound user's entry from its pak.
void func_8000955C(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t u = 0; u < users::user_table.count; ++u) {
        uint32_t user = users::user_table.at(u);
        for (;;) {
            uint32_t entry = get(rdram, user, users::user_record::pak_block);
            if (entry == 0) break;
            uint32_t slot = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, user, pak_user::save_slot)));
            acquire_bus(rdram, ctx);
            int32_t result = read_write(rdram, ctx, slot, file_number(rdram, slot), pfs_read, entry - image_of(slot),
                                        reread_size, entry);
            release_bus(rdram, ctx);
            if (result == pfs_ok) {
                set_error(rdram, slot, pfs_ok);
                break;
            }
            set_error(rdram, slot, result);
            if (run_error_dialog(rdram, ctx, slot) != 0) break;
        }
    }
}

// Writes a port's image to its note, with the error dialog on failure: 1 written, 0 given up.
void func_8000ABD4(uint8_t* rdram, zirera_context* ctx) {
    int32_t port = arg_s32(ctx, 0);
    if (port < 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t p = static_cast<uint32_t>(port), image = image_of(p);
    write_u8(rdram, pak_slot_modified + p, 0);
    seal_image(rdram, ctx, p);
    for (;;) {
        acquire_bus(rdram, ctx);
        int32_t result = read_write(rdram, ctx, p, file_number(rdram, p), pfs_write, 0, note_size, image);
        release_bus(rdram, ctx);
        if (result == pfs_ok) {
            set_error(rdram, p, pfs_ok);
            set_result(ctx, 1u);
            return;
        }
        set_error(rdram, p, result);
        if (run_error_dialog(rdram, ctx, p) != 0) {
            set_result(ctx, 0u);
            return;
        }
    }
}

// An empty routine.
void func_8000AD60(uint8_t*, zirera_context*) {}

// Reads the option bytes of an image into the live options.
void func_8000B5D8(uint8_t* rdram, zirera_context* ctx) {
    uint32_t image = arg_u32(ctx, 0);
    for (const OptionByte& o : option_bytes) write_u16(rdram, o.variable, static_cast<uint16_t>(read_s8(rdram, image + o.offset)));
    uint8_t a = read_u8(rdram, image + packed_byte_a), b = read_u8(rdram, image + packed_byte_b);
    write_u8(rdram, packed_a_high, a >> 4);
    write_u8(rdram, packed_a_low, a & 0x0F);
    write_u16(rdram, packed_b_high, b >> 4);
    write_u16(rdram, packed_b_low, b & 0x0F);
    set(rdram, options_modified, 0);
}

// The n-th port (from 1, in port order) whose pak the game uses, or -1.
void func_8000B6FC(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = arg_s32(ctx, 0);
    uint8_t mask = get(rdram, pak_present_mask);
    for (uint32_t p = 0; p < 4; ++p) {
        if ((mask >> p & 1) == 0) continue;
        if (--n == 0) {
            set_result(ctx, p);
            return;
        }
    }
    set_result(ctx, -1);
}

// Starts the pak system: opens (or creates) the note on every port with a pak, marks the ports
// for the Controller Pak manager, and takes the options of the first pak.
void func_8000B750(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    write_u16(rdram, pak_release_message, static_cast<uint16_t>(message_pak_release));
    call_with(rdram, ctx, os::create_message_queue, pak_wait_queue, wait_queue_messages, wait_queue_length);
    set_pak_present_mask(rdram, 0);
    set(rdram, pak_manager_ports, 0);
    set(rdram, pak_failed_ports, 0);
    set(rdram, pak_busy_flag, 0);
    set(rdram, pak_error_port, -1);
    for (uint32_t p = 0; p < 4; ++p) {
        write_u8(rdram, pak_slot_modified + p, 0);
        set_file_number(rdram, p, -1);
        uint32_t status = pad_status + 4 * p;
        if ((get(rdram, status, controller_status::error) & error_no_response) != 0) continue;
        if ((read_u16(rdram, pad_held_buttons + 2 * p) & button_start) != 0) {
            set(rdram, pak_manager_ports, static_cast<uint8_t>(get(rdram, pak_manager_ports) | (1u << p)));
        }
        if ((get(rdram, status, controller_status::status) & status_pak_inserted) == 0) continue;
        {
            SavedRegisters saved(ctx);
            Regs{ctx}.s6() = p;
            frame.set_outgoing_arg(1, 1u);  // the create flag at this frame's sp + 4
            func_80008A30(rdram, ctx);
        }
        if (error_of(rdram, p) != 0) {
            set(rdram, pak_manager_ports, static_cast<uint8_t>(get(rdram, pak_manager_ports) | (1u << p)));
            set(rdram, pak_failed_ports, static_cast<uint8_t>(get(rdram, pak_failed_ports) | (1u << p)));
            set_pak_present_mask(rdram, static_cast<uint8_t>(get(rdram, pak_present_mask) & ~(1u << p)));
        }
    }
    set_arg(ctx, 0, 1u);
    func_8000B6FC(rdram, ctx);
    int32_t first = result_s32(ctx);
    if (first < 0) return;
    set_arg(ctx, 0, image_of(static_cast<uint32_t>(first)));
    func_8000B5D8(rdram, ctx);
    for (const auto& pair : swapped_options) {
        uint16_t a = read_u16(rdram, pair[0]);
        write_u16(rdram, pair[0], read_u16(rdram, pair[1]));
        write_u16(rdram, pair[1], a);
    }
    uint32_t row = read_u16(rdram, option_table_row), column = read_u16(rdram, option_table_column);
    write_u32(rdram, option_table_word, read_u32(rdram, option_table + 16 * row + 4 * column));
}

} // extern "C"
