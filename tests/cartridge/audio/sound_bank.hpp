// The game's bank files: banks of instruments, each a list of sounds with an envelope, a key map
// and an ADPCM sample, written as the tree of offsets that the game's bank patcher turns into
// addresses, with the sample data in a table of its own.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "adpcm.hpp"

namespace brelk::cartridge::audio {

struct Envelope {
    int32_t attack_us = 0;
    int32_t decay_us = 0;  // -1: hold the decay level until stopped
    int32_t release_us = 0;
    uint8_t attack_volume = 127;
    uint8_t decay_volume = 127;
};

struct KeyMap {
    uint8_t velocity_min = 0, velocity_max = 127;
    uint8_t key_min = 0, key_max = 127;
    uint8_t key_base = 60;  // the key that plays the sample at its own pitch
    int8_t detune = 0;      // cents
};

// A sample and its loop, in samples; the loop runs [start, end) `count` times (-1 for ever).
struct SampleLoop {
    uint32_t start = 0, end = 0;
    int32_t count = -1;
};
struct Sample {
    std::vector<int16_t> pcm;  // at the output rate
    std::optional<SampleLoop> loop;
};

// Records of a bank file refer to each other by index into its pools, so that a sample, a key
// map or an envelope can serve several sounds and a sound several instruments.
struct Sound {
    uint32_t envelope = 0, key_map = 0, sample = 0;
    uint8_t pan = 64, volume = 127;
};
struct Instrument {
    uint8_t volume = 127, pan = 64, priority = 5;
    int16_t bend_range = 200;          // cents
    std::vector<uint32_t> sounds;      // in key order: the players search them by key and velocity
};
struct Bank {
    int32_t sample_rate = 22050;       // of its samples; the players do not read it
    std::vector<std::optional<uint32_t>> programs;  // instrument by program number, none for a gap
    std::optional<uint32_t> percussion;
};
struct BankFileDescription {
    std::vector<Envelope> envelopes;
    std::vector<KeyMap> key_maps;
    std::vector<Sample> samples;
    std::vector<Sound> sounds;
    std::vector<Instrument> instruments;
    std::vector<Bank> banks;
};

struct BankFileImage {
    std::vector<uint8_t> file;          // offsets from its start
    std::vector<uint8_t> sample_table;  // offsets from its start; follows the file in the ROM
    std::vector<AdpcmEncoding> encodings;  // per sample, what the game will decode
};
// Writes the bank file and its sample table; every sample is encoded as ADPCM with a codebook of
// its own. The file is padded with zeros to `file_bytes`, the size the game reads; a description
// that does not fit ends the program with a message naming both sizes.
BankFileImage write_bank_file(const BankFileDescription& d, uint32_t file_bytes);

} // namespace brelk::cartridge::audio
