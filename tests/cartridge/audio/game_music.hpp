// The cartridge's music: the music bank (organ, piano, bass, brass, strings and a drum kit) and
// the 25 songs of the sequence table: menu themes that loop, stings and fanfares played once,
// and the arena organ's short cues.
#pragma once
#include <cstdint>
#include <vector>

#include "sound_bank.hpp"

namespace brelk::cartridge::audio {

constexpr uint32_t song_count = 25;
constexpr uint32_t first_organ_cue = 18;  // songs 18..24: what the arena organ plays in quiet play

BankFileDescription music_bank();
// The standard MIDI file of each song, by number.
std::vector<std::vector<uint8_t>> songs();

} // namespace brelk::cartridge::audio
