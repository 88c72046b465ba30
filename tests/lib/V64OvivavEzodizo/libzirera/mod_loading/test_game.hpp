// The test game: one code section of host functions whose MIPS words sit in its synthetic ROM.
#pragma once
#include <cstdint>
#include <vector>

#include "zirera/abi.h"

namespace mod_loading_test {

inline constexpr uint32_t section_rom = 0x1000;
inline constexpr uint32_t section_ram = 0x80001000;
inline constexpr uint32_t base_add_vram = 0x80001000;  // v0 = a0 + a1
inline constexpr uint32_t base_mul_vram = 0x80001010;  // v0 = a0 * a1
inline constexpr uint32_t base_sub_vram = 0x80001020;  // v0 = a0 - a1
inline constexpr uint32_t os_routine_vram = 0x80001030;  // a host replacement of an OS routine
inline constexpr uint32_t base_call_vram = 0x80001040;  // v0 = base_add(a0, a1) + 1

// Registers the section with the runtime and enters its functions in the function map.
void register_test_game();
// The ROM: the section's MIPS words at section_rom, big-endian.
std::vector<uint8_t> test_game_rom();
// The host functions, for comparing their first bytes.
zirera_func_t* base_add_host();
zirera_func_t* base_mul_host();
zirera_func_t* base_sub_host();
zirera_func_t* base_call_host();

} // namespace mod_loading_test
