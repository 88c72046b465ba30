// The bank and sequence-table patchers: turn the offsets stored in a bank file (and in the
// sequence table) into guest addresses in place, every shared record once.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

namespace {

constexpr int16_t bank_magic = 0x4231;  // "B1"

// Adds a base to the word at a guest address.
void rebase(uint8_t* rdram, uint32_t at, uint32_t base) { write_u32(rdram, at, read_u32(rdram, at) + base); }

} // namespace

extern "C" {

// Patches one instrument: its sounds, their envelopes, key maps and sample descriptors.
void func_80090CD0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t inst = arg_u32(ctx, 0);
    const uint32_t file = arg_u32(ctx, 1);
    const uint32_t table = arg_u32(ctx, 3);
    if (get(rdram, inst, instrument::patched) != 0) return;
    set(rdram, inst, instrument::patched, uint8_t{1});
    const int16_t count = get(rdram, inst, instrument::sound_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = inst + instrument::sounds + 4u * static_cast<uint32_t>(i);
        rebase(rdram, entry, file);
        const uint32_t snd = read_u32(rdram, entry);
        if (get(rdram, snd, sound::patched) != 0) continue;
        set(rdram, snd, sound::patched, uint8_t{1});
        rebase(rdram, snd + sound::envelope, file);
        rebase(rdram, snd + sound::key_map, file);
        rebase(rdram, snd + sound::sample, file);
        const uint32_t sample = get(rdram, snd, sound::sample);
        if (get(rdram, sample, sample_descriptor::patched) != 0) continue;
        set(rdram, sample, sample_descriptor::patched, uint8_t{1});
        rebase(rdram, sample + sample_descriptor::data, table);
        const uint8_t type = get(rdram, sample, sample_descriptor::type);
        if (type == adpcm_sample) {
            rebase(rdram, sample + sample_descriptor::codebook, file);
            if (get(rdram, sample, sample_descriptor::loop) != 0) rebase(rdram, sample + sample_descriptor::loop, file);
        } else if (type == raw_sample) {
            if (get(rdram, sample, sample_descriptor::loop) != 0) rebase(rdram, sample + sample_descriptor::loop, file);
        }
    }
}

// Patches a whole bank file: its banks, their percussion instruments and instruments.
void func_80090DC4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t file = arg_u32(ctx, 0);
    const uint32_t table = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    if (get(rdram, file, bank_file::magic) != bank_magic) return;
    const int16_t banks = get(rdram, file, bank_file::bank_count);
    for (int32_t i = 0; i < banks; ++i) {
        const uint32_t entry = file + bank_file::banks + 4u * static_cast<uint32_t>(i);
        if (read_u32(rdram, entry) == 0) continue;
        rebase(rdram, entry, file);
        const uint32_t b = read_u32(rdram, entry);
        if (get(rdram, b, bank::patched) != 0) continue;
        set(rdram, b, bank::patched, uint8_t{1});
        if (get(rdram, b, bank::percussion) != 0) {
            rebase(rdram, b + bank::percussion, file);
            call_with(rdram, ctx, patch_instrument, get(rdram, b, bank::percussion), file, 0u, table);
        }
        const int16_t count = get(rdram, b, bank::instrument_count);
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t slot = b + bank::instruments + 4u * static_cast<uint32_t>(k);
            if (read_u32(rdram, slot) == 0) continue;
            rebase(rdram, slot, file);
            call_with(rdram, ctx, patch_instrument, read_u32(rdram, slot), file, 0u, table);
        }
    }
}

// Patches the sequence table: every entry's offset becomes base + offset.
void func_80090EC8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const uint32_t base = arg_u32(ctx, 1);
    const int16_t count = get(rdram, t, sequence_table::count);
    for (int32_t i = 0; i < count; ++i) rebase(rdram, t + sequence_table::entries + 8u * static_cast<uint32_t>(i), base);
}

} // extern "C"
