// Where the game's audio start-up reads its files from the ROM, and the sequence file: the
// sequence table with the songs after it.
#pragma once
#include <cstdint>
#include <vector>

namespace brelk::cartridge::audio {

constexpr uint32_t sequence_table_rom = 0xB9710;
constexpr uint32_t music_bank_rom = 0xC2D90, music_bank_bytes = 0x1E00;
constexpr uint32_t music_samples_rom = 0xC4B90;
constexpr uint32_t effects_bank_rom = 0x512EF0, effects_bank_bytes = 0xD060;
constexpr uint32_t effects_samples_rom = 0x51FF50;
constexpr uint32_t sequence_buffer_bytes = 20000;  // the largest song the game loads

// The table (offsets from its start) and every song at an even offset after it; a song too long
// for the game's buffer is refused.
std::vector<uint8_t> sequence_file();

} // namespace brelk::cartridge::audio
