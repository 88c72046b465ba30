// The sequence file.
#include "audio_rom.hpp"

#include <string>

#include "big_endian_bytes.hpp"
#include "cartridge/cartridge.hpp"
#include "game_music.hpp"

namespace brelk::cartridge::audio {

namespace {
// Lays out the songs behind a table of offset and length pairs, which is given its full size
// before the first song is appended.
constexpr uint16_t sequence_table_magic = 0x5331;  // "S1"
} // namespace

std::vector<uint8_t> sequence_file() {
    const std::vector<std::vector<uint8_t>> all = songs();
    BigEndianBytes file;
    file.put16(0, sequence_table_magic);
    file.put16(2, static_cast<uint16_t>(all.size()));
    // With 2 songs the table ends at 4 + 16 = 20; unreserved, the songs would land where their
    // records go.
    file.reserve(8 * all.size());
    for (std::size_t n = 0; n < all.size(); ++n) {
        if (all[n].size() > sequence_buffer_bytes) {
            throw CartridgeError("song " + std::to_string(n) + " is " + std::to_string(all[n].size()) +
                                 " bytes, more than the game's " + std::to_string(sequence_buffer_bytes));
        }
        // An odd-sized song is followed by a padding byte that its length leaves out.
        const std::size_t at = file.append(all[n], 2);
        file.put32(4 + 8 * n, static_cast<uint32_t>(at));
        file.put32(8 + 8 * n, static_cast<uint32_t>(all[n].size()));
    }
    return file.take();
}

} // namespace brelk::cartridge::audio
