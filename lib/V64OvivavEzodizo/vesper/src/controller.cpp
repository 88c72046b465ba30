// Controller status and pad readings for the game, answered from the frontend's input callbacks.
#include "vesper/controller.hpp"

#include <cmath>

#include "vesper/guest_memory.hpp"
#include "vesper/messages.hpp"

namespace vesper {

namespace {

// Answers the game's controller calls from a stored copy of the frontend's callbacks.
// controller_init sets the port count and fills the guest's status records; before it, the loops
// over the ports cover none. The two start calls send the SI message within the call itself, and
// the matching get calls fetch the data from the callbacks afterwards.
input::Callbacks input_callbacks{};
// 0 until the game's first controller init, 4 afterwards.
int controller_count = 0;

// Refreshes the status records of the first `controller_count` ports; marks answering ports in
// `bit_pattern` when one is given.
void fill_controller_status(uint8_t* rdram, uint32_t status_array, uint8_t* bit_pattern) {
    for (int port = 0; port < controller_count; port++) {
        uint32_t record = status_array + port * controller_status_size;
        if (input_callbacks.get_connected_device_info == nullptr) {
            // Type and accessory keep their earlier values here, so the error byte has to be
            // looked at first.
            write_u8(rdram, record + 3, controller_errno_no_response);
            continue;
        }
        uint64_t info = input_callbacks.get_connected_device_info(port);
        uint32_t device_type = static_cast<uint32_t>(info);
        uint32_t accessory = static_cast<uint32_t>(info >> 32);
        if (device_type == 0) {
            write_u8(rdram, record + 3, controller_errno_no_response);
            continue;
        }
        // A non-zero type other than 1 still answers without an error, but is reported as 0.
        write_u16(rdram, record + 0, device_type == 1 ? 5 : 0);
        write_u8(rdram, record + 2, accessory != 0 ? 1 : 0);
        write_u8(rdram, record + 3, 0);
        if (bit_pattern != nullptr) {
            *bit_pattern |= static_cast<uint8_t>(1u << port);
        }
    }
}

} // namespace

void input::set_callbacks(const Callbacks& callbacks) {
    input_callbacks = callbacks;
}

uint64_t get_connected_device_info(uint32_t port) {
    if (input_callbacks.get_connected_device_info == nullptr) {
        return 0;
    }
    return input_callbacks.get_connected_device_info(static_cast<int>(port));
}

int32_t controller_init(uint8_t* rdram, int32_t queue, uint8_t* bit_pattern, int32_t status_array) {
    // Set before the fill, whose loop would touch no record while the count is 0.
    controller_count = controller_ports;
    *bit_pattern = 0;
    fill_controller_status(rdram, static_cast<uint32_t>(status_array), bit_pattern);
    return 0;
}

int32_t controller_start_query(int32_t queue) {
    send_si_message();
    return 0;
}

void controller_get_query(uint8_t* rdram, int32_t status_array) {
    fill_controller_status(rdram, static_cast<uint32_t>(status_array), nullptr);
}

int32_t controller_start_read(int32_t queue) {
    if (input_callbacks.poll_input != nullptr) {
        input_callbacks.poll_input();
    }
    send_si_message();
    return 0;
}

void map_stick_to_octagon(float x, float y, int8_t& stick_x, int8_t& stick_y) {
    // The stick's travel is an octagon: 82 units on the axes, 69.58 per component on the
    // diagonals, straight edges between; inside it the reading scales with the deflection.
    float magnitude = std::fmin(1.0f, std::sqrt(x * x + y * y));
    float angle = std::atan2(y, x);
    // The added full turn keeps fmod from returning a negative value for angles below the x axis.
    // Folding at 45 degrees then leaves the distance to the nearest axis: 60 degrees gives 30.
    float in_quarter = std::fmod(angle + 6.2831855f, 1.5707964f);
    float from_axis = in_quarter > 0.7853982f ? 1.5707964f - in_quarter : in_quarter;
    // Law of sines along one octagon edge: 80.7239 is 82 * sin(1.3941457). Full deflection at 45
    // degrees gives a radius of 98.4, so 69.58 per component, which the casts below cut to 69.
    float radius = 80.7239f / std::sin(3.1415927f - from_axis - 1.3941457f) * magnitude;
    stick_x = static_cast<int8_t>(static_cast<int>(std::cos(angle) * radius));
    stick_y = static_cast<int8_t>(static_cast<int>(std::sin(angle) * radius));
}

void controller_get_read_data(ControllerPadReading pads[controller_ports]) {
    if (input_callbacks.get_connected_device_info == nullptr) {
        for (int port = 0; port < controller_count; port++) {
            pads[port].err_no = controller_errno_no_response;
        }
        return;
    }
    for (int port = 0; port < controller_count; port++) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        // The cast drops the accessory half, so the device type alone decides. The tests run in
        // this order, and get_input is not called for an empty port.
        if (static_cast<uint32_t>(input_callbacks.get_connected_device_info(port)) == 0 ||
            input_callbacks.get_input == nullptr || !input_callbacks.get_input(port, &buttons, &x, &y)) {
            pads[port].err_no = controller_errno_no_response;
            continue;
        }
        map_stick_to_octagon(x, y, pads[port].stick_x, pads[port].stick_y);
        pads[port].buttons = buttons;
        pads[port].err_no = 0;
    }
}

void input_after_graphics_task() {}

uint32_t virtual_to_physical(uint32_t address) {
    // Both direct-mapped segments drop their top three bits: 0x80200000 and 0xA0200000 become
    // 0x00200000.
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        return address & 0x1FFFFFFFu;
    }
    return address;
}

} // namespace vesper
