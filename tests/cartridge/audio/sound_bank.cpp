// Bank file writing: every record at an aligned offset of the file, parents before children, each
// shared record once; sample data in its own table.
#include "sound_bank.hpp"

#include <string>

#include "big_endian_bytes.hpp"
#include "cartridge/cartridge.hpp"

namespace brelk::cartridge::audio {
namespace {

// Turns the pools of a bank description into one big-endian file whose records point to each other
// by file offset, and a separate table of encoded sample frames. A first pass reserves room for
// the records and notes their offsets in vectors parallel to the pools; samples are encoded and
// written in that same pass. A second pass fills in the other records, replacing pool indices with
// the noted offsets. Walking the pools rather than the references is what stores a shared record
// once. A bad index, a bad loop or an oversized file throws CartridgeError.
constexpr uint16_t bank_file_magic = 0x4231;  // "B1"
constexpr uint8_t adpcm_kind = 0;

// Record sizes as the game lays them out (each padded to its alignment).
constexpr std::size_t bank_header = 0x0C, instrument_header = 0x10, sound_bytes = 0x10, envelope_bytes = 0x10,
                      key_map_bytes = 0x08, sample_bytes = 0x18, loop_bytes = 0x30, codebook_header = 0x08;

// The writer calls this for its check and drops the returned reference: the offset vectors are as
// long as their pools, so an index that passes here is also good for them. Index 3 in a pool of 3
// throws with "3 of 3" in the message.
template <typename T>
const T& pick(const std::vector<T>& pool, uint32_t index, const char* what) {
    if (index >= pool.size()) {
        throw CartridgeError(std::string("bank file: ") + what + " " + std::to_string(index) + " of " +
                                 std::to_string(pool.size()));
    }
    return pool[index];
}

} // namespace

BankFileImage write_bank_file(const BankFileDescription& d, uint32_t file_bytes) {
    BankFileImage image;
    BigEndianBytes file, table;

    file.put16(0, bank_file_magic);
    file.put16(2, static_cast<uint16_t>(d.banks.size()));
    // Room for the bank offsets that the second pass writes at 4 + 4 * b, so it has to come
    // straight after the four bytes above.
    file.reserve(4 * d.banks.size());

    // Sample descriptors, loops and codebooks come last; their offsets are known once the
    // records above them are placed, so the parents are patched in a second pass.
    std::vector<std::size_t> bank_at, instrument_at(d.instruments.size()), sound_at(d.sounds.size()),
        envelope_at(d.envelopes.size()), key_map_at(d.key_maps.size()), sample_at(d.samples.size());
    for (const Bank& b : d.banks) bank_at.push_back(file.reserve(bank_header + 4 * b.programs.size(), 4));
    // An instrument's room depends on its sound count: three sounds take 0x10 + 4 * 3 = 28 bytes.
    for (std::size_t i = 0; i < d.instruments.size(); ++i) {
        instrument_at[i] = file.reserve(instrument_header + 4 * d.instruments[i].sounds.size(), 4);
    }
    for (std::size_t i = 0; i < d.sounds.size(); ++i) sound_at[i] = file.reserve(sound_bytes, 4);
    for (std::size_t i = 0; i < d.envelopes.size(); ++i) envelope_at[i] = file.reserve(envelope_bytes, 4);
    for (std::size_t i = 0; i < d.key_maps.size(); ++i) key_map_at[i] = file.reserve(key_map_bytes, 4);

    for (std::size_t i = 0; i < d.samples.size(); ++i) {
        const Sample& s = d.samples[i];
        const Codebook book = design_codebook(s.pcm);
        // The reference e is good only until the next emplace_back, which may move the vector's
        // elements, so it must not outlive this round of the loop.
        AdpcmEncoding& e = image.encodings.emplace_back(encode_adpcm(s.pcm, book));
        const std::size_t data = table.append(e.frames, 8);
        const std::size_t at = sample_at[i] = file.reserve(sample_bytes, 8);
        // This offset counts from the start of the sample table, while the loop and codebook
        // offsets below count from the start of the file.
        file.put32(at + 0x00, static_cast<uint32_t>(data));
        file.put32(at + 0x04, static_cast<uint32_t>(e.frames.size()));
        file.put8(at + 0x08, adpcm_kind);
        if (s.loop) {
            // The end is exclusive, so it may equal the decoded length; an empty loop such as 100
            // to 100 is refused.
            if (s.loop->start >= s.loop->end || s.loop->end > e.decoded.size()) {
                throw CartridgeError("bank file: sample " + std::to_string(i) + " loops from " +
                                         std::to_string(s.loop->start) + " to " + std::to_string(s.loop->end) +
                                         " of its " + std::to_string(e.decoded.size()) + " samples");
            }
            const std::size_t loop = file.reserve(loop_bytes, 8);
            file.put32(at + 0x0C, static_cast<uint32_t>(loop));
            file.put32(loop + 0x00, s.loop->start);
            file.put32(loop + 0x04, s.loop->end);
            file.put32(loop + 0x08, static_cast<uint32_t>(s.loop->count));
            // The decoder restarts after the frame that holds the loop start, from that frame's
            // decoded samples.
            const std::size_t frame = s.loop->start / adpcm_frame_samples * adpcm_frame_samples;
            for (std::size_t k = 0; k < adpcm_frame_samples; ++k) {
                file.put16(loop + 0x0C + 2 * k, static_cast<uint16_t>(e.decoded[frame + k]));
            }
        }
        // A predictor takes 32 bytes, two rows of eight 16-bit coefficients: with two predictors
        // the record takes 8 + 64 = 72 bytes, and the second one's rows start at 40 and 56.
        const std::size_t codebook = file.reserve(codebook_header + 32 * book.size(), 8);
        file.put32(at + 0x10, static_cast<uint32_t>(codebook));
        file.put32(codebook + 0x00, adpcm_order);
        file.put32(codebook + 0x04, static_cast<uint32_t>(book.size()));
        for (std::size_t p = 0; p < book.size(); ++p) {
            for (std::size_t k = 0; k < 8; ++k) {
                file.put16(codebook + codebook_header + 32 * p + 2 * k, static_cast<uint16_t>(book[p].c0[k]));
                file.put16(codebook + codebook_header + 32 * p + 16 + 2 * k, static_cast<uint16_t>(book[p].c1[k]));
            }
        }
    }

    for (std::size_t b = 0; b < d.banks.size(); ++b) {
        const Bank& bank = d.banks[b];
        const std::size_t at = bank_at[b];
        file.put32(4 + 4 * b, static_cast<uint32_t>(at));
        file.put16(at + 0x00, static_cast<uint16_t>(bank.programs.size()));
        file.put32(at + 0x04, static_cast<uint32_t>(bank.sample_rate));
        // Without percussion the field keeps its reserved zero, which cannot be mistaken for a
        // record since offset 0 holds the file's magic.
        if (bank.percussion) {
            pick(d.instruments, *bank.percussion, "percussion instrument");
            file.put32(at + 0x08, static_cast<uint32_t>(instrument_at[*bank.percussion]));
        }
        for (std::size_t p = 0; p < bank.programs.size(); ++p) {
            // A gap keeps its slot, so the slot's position still equals the program number.
            if (!bank.programs[p]) continue;
            pick(d.instruments, *bank.programs[p], "instrument");
            file.put32(at + bank_header + 4 * p, static_cast<uint32_t>(instrument_at[*bank.programs[p]]));
        }
    }
    for (std::size_t i = 0; i < d.instruments.size(); ++i) {
        const Instrument& inst = d.instruments[i];
        const std::size_t at = instrument_at[i];
        file.put8(at + 0x00, inst.volume);
        file.put8(at + 0x01, inst.pan);
        file.put8(at + 0x02, inst.priority);
        file.put16(at + 0x0C, static_cast<uint16_t>(inst.bend_range));
        file.put16(at + 0x0E, static_cast<uint16_t>(inst.sounds.size()));
        for (std::size_t k = 0; k < inst.sounds.size(); ++k) {
            pick(d.sounds, inst.sounds[k], "sound");
            file.put32(at + instrument_header + 4 * k, static_cast<uint32_t>(sound_at[inst.sounds[k]]));
        }
    }
    for (std::size_t i = 0; i < d.sounds.size(); ++i) {
        const Sound& s = d.sounds[i];
        const std::size_t at = sound_at[i];
        pick(d.envelopes, s.envelope, "envelope");
        pick(d.key_maps, s.key_map, "key map");
        pick(d.samples, s.sample, "sample");
        file.put32(at + 0x00, static_cast<uint32_t>(envelope_at[s.envelope]));
        file.put32(at + 0x04, static_cast<uint32_t>(key_map_at[s.key_map]));
        file.put32(at + 0x08, static_cast<uint32_t>(sample_at[s.sample]));
        file.put8(at + 0x0C, s.pan);
        file.put8(at + 0x0D, s.volume);
    }
    for (std::size_t i = 0; i < d.envelopes.size(); ++i) {
        const Envelope& e = d.envelopes[i];
        const std::size_t at = envelope_at[i];
        file.put32(at + 0x00, static_cast<uint32_t>(e.attack_us));
        // The cast keeps the bit pattern, so a decay of -1 is stored as 0xFFFFFFFF.
        file.put32(at + 0x04, static_cast<uint32_t>(e.decay_us));
        file.put32(at + 0x08, static_cast<uint32_t>(e.release_us));
        file.put8(at + 0x0C, e.attack_volume);
        file.put8(at + 0x0D, e.decay_volume);
    }
    for (std::size_t i = 0; i < d.key_maps.size(); ++i) {
        const KeyMap& k = d.key_maps[i];
        const std::size_t at = key_map_at[i];
        file.put8(at + 0x00, k.velocity_min);
        file.put8(at + 0x01, k.velocity_max);
        file.put8(at + 0x02, k.key_min);
        file.put8(at + 0x03, k.key_max);
        file.put8(at + 0x04, k.key_base);
        file.put8(at + 0x05, static_cast<uint8_t>(k.detune));
    }

    // This check must precede the padding: the subtraction below is unsigned and would wrap to a
    // huge size for a file that is too long.
    if (file.size() > file_bytes) {
        throw CartridgeError("bank file: " + std::to_string(file.size()) + " bytes, more than the " +
                                 std::to_string(file_bytes) + " the game reads");
    }
    file.reserve(file_bytes - file.size());
    image.file = file.take();
    // Rounds the table's length up to a multiple of 16: 40 bytes of frames become 48.
    table.align(16);
    image.sample_table = table.take();
    return image;
}

} // namespace brelk::cartridge::audio
