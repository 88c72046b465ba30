// Serial-interface controller calls: device information, controller status and pad
// readings from the frontend's input callbacks, and virtual-to-physical translation.
#pragma once
#include <cstdint>

// The frontend's input callback set, vesper::input::Callbacks, and its set_callbacks.
#include "vesper/vesper.hpp"

namespace vesper {

constexpr int controller_ports = 4;
constexpr uint8_t controller_errno_no_response = 8;

// One port's reading as the frontend reports it, already mapped onto the stick's octagon.
struct ControllerPadReading {
    uint16_t buttons;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t err_no;
};

// Guest record sizes: OSControllerStatus and OSControllerPad.
constexpr uint32_t controller_status_size = 4;
constexpr uint32_t controller_pad_size = 6;

// controller.cpp
uint64_t get_connected_device_info(uint32_t port);
// Fills the four guest status records; returns 0 and the bit pattern of ports that answered.
int32_t controller_init(uint8_t* rdram, int32_t queue, uint8_t* bit_pattern, int32_t status_array);
int32_t controller_start_query(int32_t queue);
void controller_get_query(uint8_t* rdram, int32_t status_array);
int32_t controller_start_read(int32_t queue);
void controller_get_read_data(ControllerPadReading pads[controller_ports]);
// Maps a stick deflection onto the N64 stick's octagon (radius 82 on the axes).
void map_stick_to_octagon(float x, float y, int8_t& stick_x, int8_t& stick_y);
// Called by the graphics thread after each graphics task; the controllers need nothing then.
void input_after_graphics_task();
uint32_t virtual_to_physical(uint32_t address);

} // namespace vesper
