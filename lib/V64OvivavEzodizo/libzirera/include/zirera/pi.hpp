// Cartridge (PI) DMA between the ROM or save buffers and guest memory.
#pragma once
#include <cstdint>

#include "zirera/abi.h"

extern "C" {
// direction 0: device to guest memory; otherwise guest memory to device.
void do_dma(uint8_t* rdram, uint32_t mq_addr, uint32_t dram_addr, uint32_t physical_addr, uint32_t size, int32_t direction);
// Host replacements of the game's PI routines (translated-code calling convention).
void os_start_pi_dma(uint8_t* rdram, zirera_context* ctx);
void os_create_pi_manager(uint8_t* rdram, zirera_context* ctx);
}

namespace zirera {

// The vector byte swap of device-to-guest transfers: the best one this CPU runs is chosen at
// start; tests and benchmarks select each in turn.
enum class DmaKernels { Sse2, Avx2 };
bool dma_kernels_supported(DmaKernels kernels);
// False (and nothing changes) when this CPU cannot run `kernels`.
bool set_dma_kernels(DmaKernels kernels);
DmaKernels dma_kernels();

// The swizzled ROM copy without a completion message (the code image at game start).
void read_rom(uint8_t* rdram, uint64_t ram_addr, uint32_t physical_addr, uint64_t size);

// What the cartridge bus answers for a 32-bit word at a PI address the ROM does not cover:
// the address's low halfword, then that of the next halfword (as the raw PI read answers).
constexpr uint32_t pi_open_bus_word(uint32_t physical_addr) {
    return (physical_addr << 16) | ((physical_addr + 2) & 0xFFFF);
}

} // namespace zirera
