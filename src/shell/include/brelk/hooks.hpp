// Host functions that the translated game code calls in place of guest code.
#pragma once
#include <cstdint>

#include "zirera/abi.h"

extern "C" void osPiRawReadIo(uint8_t* rdram, zirera_context* ctx);

namespace brelk::hooks {
void override_rand_seed(uint8_t* rdram, zirera_context* ctx);
void fight_meter_debug(uint8_t* rdram, zirera_context* ctx);
void fight_start_log(uint8_t* rdram, zirera_context* ctx);
void idle_yield(uint8_t* rdram, zirera_context* ctx);
void widen_scissor(uint8_t* rdram, zirera_context* ctx);
void rescale_screen_x(uint8_t* rdram, zirera_context* ctx);
void set_output_aspect(uint32_t width, uint32_t height);
// The open-bus value of a raw cartridge read past the ROM's end.
uint32_t open_bus_value(uint32_t address);
} // namespace brelk::hooks
