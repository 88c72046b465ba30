// The cartridge's sound effects: the effects bank of one instrument whose sound list is indexed
// by sound id, and the per-id tables the game keeps beside it (category and length class).
#pragma once
#include <cstdint>
#include <vector>

#include "sound_bank.hpp"

namespace brelk::cartridge::audio {

// Categories of the game's sound starter: each has its own level and 10 also its own pitch.
constexpr uint8_t category_commentary = 20, category_voices = 10, category_effects = 0;

struct EffectsBank {
    BankFileDescription bank;
    std::vector<uint8_t> categories;  // by sound id
    std::vector<double> seconds;      // by sound id: how long it sounds when started
};
EffectsBank effects_bank();

// The lengths the game keeps for its length classes: class k lasts k tenths of a second.
constexpr uint32_t length_classes = 42;
uint8_t length_class(double seconds);

} // namespace brelk::cartridge::audio
