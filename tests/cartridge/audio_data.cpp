// The cartridge's audio data: everything the game's audio code reads from the ROM, at the ROM
// offsets where its code reads it (the audio data of the game's image, the sequence table with
// its songs, and the music and effects bank files, each followed by its sample table), and the
// scene directories that the audio manager's scene routines search.
#include "audio_rom.hpp"
#include "audio_tables.hpp"
#include "cartridge/assets.hpp"
#include "cartridge/game_cartridge.hpp"
#include "game_music.hpp"
#include "game_sounds.hpp"
#include "sound_bank.hpp"

namespace brelk::cartridge {

void add_audio_data(Cartridge& cartridge) {
    namespace a = audio;
    const auto put = [&](uint32_t rom, const std::vector<uint8_t>& bytes, const std::string& name) {
        cartridge.place(rom, static_cast<uint32_t>(bytes.size()), name).bytes(0, bytes);
    };
    const a::EffectsBank effects = a::effects_bank();
    for (const a::GuestData& d : a::audio_guest_data(effects)) {
        cartridge.place_guest(d.guest, static_cast<uint32_t>(d.bytes.size()), d.what).bytes(0, d.bytes);
    }
    put(a::sequence_table_rom, a::sequence_file(), "sequence table and songs");
    const a::BankFileImage music = a::write_bank_file(a::music_bank(), a::music_bank_bytes);
    put(a::music_bank_rom, music.file, "music bank file");
    put(a::music_samples_rom, music.sample_table, "music samples");
    const a::BankFileImage sounds = a::write_bank_file(effects.bank, a::effects_bank_bytes);
    put(a::effects_bank_rom, sounds.file, "effects bank file");
    put(a::effects_samples_rom, sounds.sample_table, "effects samples");
    // The 17 scene directories (the asset loader's "sound-name tables"), each a count and its
    // entries: empty here; the domains that build scenes (the match's, the statistics screen's)
    // put their own in place later. In an empty one the scene routines find no scene and build
    // nothing.
    for (uint32_t n = 0; n < sound_name_table_count; ++n) {
        add_sound_name_table(cartridge, n, std::vector<uint8_t>(4, 0), "scene directory (no scenes)");
    }
}

} // namespace brelk::cartridge
