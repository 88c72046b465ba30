// Replacements of the address-translation, audio-interface, controller and Controller Pak
// routines: arguments out of the guest registers, stack and memory, results into r2.
#include <vector>

#include "guest_bytes.hpp"
#include "replacement_args.hpp"
#include "vesper/audio_interface.hpp"
#include "vesper/controller.hpp"
#include "vesper/controller_pak.hpp"
#include "vesper/replacements.hpp"

using namespace vesper;
using namespace vesper::replacement;

namespace {

// The pak record argument, checked before any field of it is read.
int32_t pak_record(const zirera_context* ctx, const char* routine) {
    // Guest addresses travel as int32_t, so one such as 0x80100000 is negative here and is cast
    // back to unsigned for the range check.
    int32_t pfs = arg(ctx, 0);
    check_guest_pointer(routine, static_cast<uint32_t>(pfs), pfs_record_size);
    return pfs;
}

// Name and extension of a note, copied out of guest memory in guest byte order.
struct NoteName {
    uint8_t game_name[pfs_game_name_size];
    uint8_t ext_name[pfs_ext_name_size];
};

// Checks both ranges before copying either. The arrays have exactly the field sizes and get no
// terminator, so users must go by the size constants.
NoteName note_name(uint8_t* rdram, uint32_t game_name, uint32_t ext_name, const char* routine) {
    check_guest_pointer(routine, game_name, pfs_game_name_size);
    check_guest_pointer(routine, ext_name, pfs_ext_name_size);
    NoteName name;
    copy_from_guest(name.game_name, rdram, game_name, pfs_game_name_size);
    copy_from_guest(name.ext_name, rdram, ext_name, pfs_ext_name_size);
    return name;
}

} // namespace

extern "C" {

void os_virtual_to_physical(uint8_t* rdram, zirera_context* ctx) {
    // Zero extension keeps the upper half of r2 clear even if bit 31 of the result is set.
    set_result_zero_extended(ctx, virtual_to_physical(arg_u32(ctx, 0)));
}

void os_ai_set_frequency(uint8_t* rdram, zirera_context* ctx) {
    uint32_t rate = arg_u32(ctx, 0);
    set_audio_frequency(rate);
    // The game gets back the rate it asked for, whatever set_audio_frequency did with it.
    set_result_zero_extended(ctx, rate);
}

void os_ai_set_next_buffer(uint8_t* rdram, zirera_context* ctx) {
    uint32_t buffer = arg_u32(ctx, 0);
    uint32_t length = arg_u32(ctx, 1);
    // Lengths 0 and 1 skip the check, so such a call may carry any buffer address; it is still
    // passed on to the queue.
    if (length >= 2) {
        check_guest_pointer(__func__, buffer, length);
    }
    queue_audio_buffer(rdram, static_cast<int32_t>(buffer), length);
    set_result(ctx, 0);
}

void os_ai_get_length(uint8_t* rdram, zirera_context* ctx) {
    set_result_zero_extended(ctx, get_remaining_audio_bytes());
}

void os_controller_init(uint8_t* rdram, zirera_context* ctx) {
    uint32_t bit_pattern_address = arg_u32(ctx, 1);
    uint32_t status_array = arg_u32(ctx, 2);
    check_guest_pointer(__func__, bit_pattern_address, 1);
    // The range covers the records of all ports, however many controllers are connected.
    check_guest_pointer(__func__, status_array, controller_ports * controller_status_size);
    // The pattern is gathered in a host byte and stored with write_u8, while the status array is
    // handed over as a guest address. It starts at 0, so a defined value is stored whatever
    // controller_init does.
    uint8_t bit_pattern = 0;
    int32_t result = controller_init(rdram, arg(ctx, 0), &bit_pattern, static_cast<int32_t>(status_array));
    write_u8(rdram, bit_pattern_address, bit_pattern);
    set_result(ctx, result);
}

void os_controller_start_read(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, controller_start_read(arg(ctx, 0)));
}

void os_controller_get_read_data(uint8_t* rdram, zirera_context* ctx) {
    uint32_t pad_array = arg_u32(ctx, 0);
    check_guest_pointer(__func__, pad_array, controller_ports * controller_pad_size);
    // Ports that are not read at all count as failed and keep their guest records.
    ControllerPadReading pads[controller_ports];
    for (ControllerPadReading& pad : pads) {
        pad = {0, 0, 0, controller_errno_no_response};
    }
    controller_get_read_data(pads);
    for (int port = 0; port < controller_ports; port++) {
        if (pads[port].err_no != 0) {
            continue;
        }
        // Records lie back to back, so port 2 starts at pad_array + 2 * controller_pad_size. The
        // writes below fill buttons at bytes 0 and 1, the stick at 2 and 3, and a zero error at 4.
        uint32_t record = pad_array + port * controller_pad_size;
        write_u16(rdram, record + 0, pads[port].buttons);
        // The cast keeps the bit pattern of a negative deflection: -1 is stored as 0xFF.
        write_u8(rdram, record + 2, static_cast<uint8_t>(pads[port].stick_x));
        write_u8(rdram, record + 3, static_cast<uint8_t>(pads[port].stick_y));
        write_u8(rdram, record + 4, 0);
    }
}

void os_controller_start_query(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, controller_start_query(arg(ctx, 0)));
}

void os_controller_get_query(uint8_t* rdram, zirera_context* ctx) {
    uint32_t status_array = arg_u32(ctx, 0);
    check_guest_pointer(__func__, status_array, controller_ports * controller_status_size);
    controller_get_query(rdram, static_cast<int32_t>(status_array));
}

void os_pfs_init(uint8_t* rdram, zirera_context* ctx) {
    // The pak record is the second argument here, so pak_record, which reads the first, cannot be
    // used.
    int32_t pfs = arg(ctx, 1);
    check_guest_pointer(__func__, static_cast<uint32_t>(pfs), pfs_record_size);
    set_result(ctx, pfs_init(rdram, arg(ctx, 0), pfs, arg(ctx, 2)));
}

void os_pfs_stub_ok(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, 0);
}

void os_pfs_allocate_file(uint8_t* rdram, zirera_context* ctx) {
    int32_t pfs = pak_record(ctx, __func__);
    // Arguments after the fourth lie on the caller's stack. The first 16 bytes there are reserved
    // for a0 to a3, so the fifth is at sp + 0x10, the sixth at 0x14 and the seventh at 0x18.
    NoteName name = note_name(rdram, arg_u32(ctx, 3), stack_arg(rdram, ctx, 0x10, __func__), __func__);
    int32_t size = static_cast<int32_t>(stack_arg(rdram, ctx, 0x14, __func__));
    uint32_t file_no = stack_arg(rdram, ctx, 0x18, __func__);
    // The file number is an output: pfs_allocate_file gets its guest address, so the word is
    // checked before the call can change the pak.
    check_guest_pointer(__func__, file_no, 4);
    // Only the low 16 bits of the second argument are used: 0x00012345 becomes 0x2345.
    set_result(ctx, pfs_allocate_file(rdram, pfs, static_cast<uint16_t>(arg_u32(ctx, 1)), arg_u32(ctx, 2),
                                      name.game_name, name.ext_name, size, static_cast<int32_t>(file_no)));
}

void os_pfs_find_file(uint8_t* rdram, zirera_context* ctx) {
    int32_t pfs = pak_record(ctx, __func__);
    NoteName name = note_name(rdram, arg_u32(ctx, 3), stack_arg(rdram, ctx, 0x10, __func__), __func__);
    // There is no size argument in this call, so the output address comes one slot earlier than in
    // os_pfs_allocate_file.
    uint32_t file_no = stack_arg(rdram, ctx, 0x14, __func__);
    check_guest_pointer(__func__, file_no, 4);
    set_result(ctx, pfs_find_file(rdram, pfs, static_cast<uint16_t>(arg_u32(ctx, 1)), arg_u32(ctx, 2),
                                  name.game_name, name.ext_name, static_cast<int32_t>(file_no)));
}

void os_pfs_delete_file(uint8_t* rdram, zirera_context* ctx) {
    int32_t pfs = pak_record(ctx, __func__);
    NoteName name = note_name(rdram, arg_u32(ctx, 3), stack_arg(rdram, ctx, 0x10, __func__), __func__);
    set_result(ctx, pfs_delete_file(rdram, pfs, static_cast<uint16_t>(arg_u32(ctx, 1)), arg_u32(ctx, 2),
                                    name.game_name, name.ext_name));
}

// Moves data through a host buffer: a write copies guest bytes in before the pak call, a read
// copies them out after it. The pak code thus works on plain host bytes and the guest byte order
// is dealt with here alone.
void os_pfs_read_write_file(uint8_t* rdram, zirera_context* ctx) {
    int32_t pfs = pak_record(ctx, __func__);
    int32_t file_no = arg(ctx, 1);
    // The flag is cut to 8 bits before it is compared, so 0x100 counts as 0, a read.
    uint8_t flag = static_cast<uint8_t>(arg_u32(ctx, 2));
    int32_t offset = arg(ctx, 3);
    int32_t count = static_cast<int32_t>(stack_arg(rdram, ctx, 0x10, __func__));
    uint32_t buffer = stack_arg(rdram, ctx, 0x14, __func__);
    if (count < 0) {
        // No host buffer can be sized for it: refused before the game's buffer is touched.
        set_result(ctx, pfs_invalid);
        return;
    }
    bool touches_buffer = flag == 0 || flag == 1;
    if (touches_buffer) {
        check_guest_pointer(__func__, buffer, static_cast<uint32_t>(count));
    }
    // Flags other than read and write do nothing, so they need no buffer.
    std::vector<uint8_t> data(touches_buffer ? static_cast<size_t>(count) : 0, 0);
    if (flag == 1) {
        copy_from_guest(data.data(), rdram, buffer, static_cast<uint32_t>(count));
    }
    int32_t result = pfs_read_write_file(rdram, pfs, file_no, flag, offset, count, data.data());
    // The copy back does not depend on the result. The buffer was zero-filled, so bytes the pak
    // call did not supply reach the game as zeros.
    if (flag == 0) {
        copy_to_guest(rdram, buffer, data.data(), static_cast<uint32_t>(count));
    }
    set_result(ctx, result);
}

void os_pfs_file_state(uint8_t* rdram, zirera_context* ctx) {
    int32_t pfs = pak_record(ctx, __func__);
    uint32_t state = arg_u32(ctx, 2);
    // The whole state record is checked up front because pfs_file_state receives only its guest
    // address.
    check_guest_pointer(__func__, state, pfs_file_state_size);
    set_result(ctx, pfs_file_state(rdram, pfs, arg(ctx, 1), static_cast<int32_t>(state)));
}

void os_pfs_free_blocks(uint8_t* rdram, zirera_context* ctx) {
    int32_t pfs = pak_record(ctx, __func__);
    uint32_t bytes_free = arg_u32(ctx, 1);
    check_guest_pointer(__func__, bytes_free, 4);
    // The free byte count goes out through the checked guest word, and r2 carries only the status.
    set_result(ctx, pfs_free_blocks(rdram, pfs, static_cast<int32_t>(bytes_free)));
}

} // extern "C"
