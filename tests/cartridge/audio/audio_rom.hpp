// Everything the game's audio code reads from the cartridge, at the ROM offsets where its code
// reads it: the sequence table with its songs, the music and effects bank files with their
// sample tables, and the audio data of the game's image (loaded with its code).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brelk::cartridge::audio {

// Where the game's audio start-up reads its files.
constexpr uint32_t sequence_table_rom = 0xB9710;
constexpr uint32_t music_bank_rom = 0xC2D90, music_bank_bytes = 0x1E00;
constexpr uint32_t music_samples_rom = 0xC4B90;
constexpr uint32_t effects_bank_rom = 0x512EF0, effects_bank_bytes = 0xD060;
constexpr uint32_t effects_samples_rom = 0x51FF50;
constexpr uint32_t sequence_buffer_bytes = 20000;  // the largest song the game loads

// The game's image (code and initialised data) is loaded from ROM 0x1000 to 0x80001C00.
constexpr uint32_t image_rom = 0x1000, image_ram = 0x80001C00, image_end = 0x800B8390;
constexpr uint32_t rom_of_guest(uint32_t guest) { return guest - image_ram + image_rom; }

struct RomPiece {
    uint32_t rom;
    std::vector<uint8_t> bytes;
    std::string what;
};

// The pieces in ROM order. A piece that would overrun the next file the game reads, or a song
// too long for the game's buffer, ends the program with a message naming both.
std::vector<RomPiece> audio_rom_pieces();

// Writes the pieces into a ROM image, growing it where they reach past its end.
void place_pieces(std::vector<uint8_t>& rom, const std::vector<RomPiece>& pieces);

} // namespace brelk::cartridge::audio
