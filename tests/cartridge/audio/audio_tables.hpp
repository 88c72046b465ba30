// What the game's audio code reads from its own data (loaded with its code from the ROM): the
// audio microcode's data and text with the RSP boot code its task names, the audio library's
// constants and tables, and the sound manager's and commentator's tables of sound ids.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game_sounds.hpp"

namespace brelk::cartridge::audio {

// Bytes of the game's data at a guest address.
struct GuestData {
    uint32_t guest;
    std::vector<uint8_t> bytes;
    std::string what;
};

// The microcode data of the audio task (0x800B8040): constant vectors, the command jump table
// and the resampler's filter table, exactly the 0x2C0 bytes before the next data object.
std::vector<uint8_t> audio_microcode_data();

// Everything above, with the per-id category and length tables of the effects bank.
std::vector<GuestData> audio_guest_data(const EffectsBank& effects);

} // namespace brelk::cartridge::audio
