// The audio files in their ROM places.
#include "audio_rom.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "audio_tables.hpp"
#include "big_endian_bytes.hpp"
#include "game_music.hpp"
#include "game_sounds.hpp"
#include "sound_bank.hpp"

namespace brelk::cartridge::audio {
namespace {

constexpr uint16_t sequence_table_magic = 0x5331;  // "S1"

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// The sequence table and its songs after it, each song at an even offset from the table.
std::vector<uint8_t> sequence_file() {
    const std::vector<std::vector<uint8_t>> all = songs();
    BigEndianBytes file;
    file.put16(0, sequence_table_magic);
    file.put16(2, static_cast<uint16_t>(all.size()));
    file.reserve(8 * all.size());
    for (std::size_t n = 0; n < all.size(); ++n) {
        if (all[n].size() > sequence_buffer_bytes) {
            throw std::runtime_error("song " + std::to_string(n) + " is " + std::to_string(all[n].size()) +
                                     " bytes, more than the game's " + std::to_string(sequence_buffer_bytes));
        }
        const std::size_t at = file.append(all[n], 2);
        file.put32(4 + 8 * n, static_cast<uint32_t>(at));
        file.put32(8 + 8 * n, static_cast<uint32_t>(all[n].size()));
    }
    return file.take();
}

} // namespace

std::vector<RomPiece> audio_rom_pieces() {
    const EffectsBank effects = effects_bank();
    std::vector<RomPiece> pieces;
    for (GuestData& d : audio_guest_data(effects)) {
        if (d.guest < image_ram || d.guest + d.bytes.size() > image_end) {
            throw std::runtime_error("audio data " + d.what + " at " + hex(d.guest) + " lies outside the game's image");
        }
        pieces.push_back({rom_of_guest(d.guest), std::move(d.bytes), std::move(d.what)});
    }
    pieces.push_back({sequence_table_rom, sequence_file(), "the sequence table and its songs"});
    BankFileImage music = write_bank_file(music_bank(), music_bank_bytes);
    pieces.push_back({music_bank_rom, std::move(music.file), "the music bank file"});
    pieces.push_back({music_samples_rom, std::move(music.sample_table), "the music samples"});
    BankFileImage sounds = write_bank_file(effects.bank, effects_bank_bytes);
    pieces.push_back({effects_bank_rom, std::move(sounds.file), "the effects bank file"});
    pieces.push_back({effects_samples_rom, std::move(sounds.sample_table), "the effects samples"});

    std::sort(pieces.begin(), pieces.end(), [](const RomPiece& a, const RomPiece& b) { return a.rom < b.rom; });
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const RomPiece& before = pieces[i - 1];
        if (before.rom + before.bytes.size() > pieces[i].rom) {
            throw std::runtime_error(before.what + " (" + std::to_string(before.bytes.size()) + " bytes at ROM " +
                                     hex(before.rom) + ") runs into " + pieces[i].what + " at ROM " + hex(pieces[i].rom));
        }
    }
    return pieces;
}

void place_pieces(std::vector<uint8_t>& rom, const std::vector<RomPiece>& pieces) {
    for (const RomPiece& p : pieces) {
        if (rom.size() < p.rom + p.bytes.size()) rom.resize(p.rom + p.bytes.size());
        std::copy(p.bytes.begin(), p.bytes.end(), rom.begin() + p.rom);
    }
}

} // namespace brelk::cartridge::audio
