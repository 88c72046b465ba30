// The game's audio manager: start-up from the ROM's banks and sequence table, the audio thread
// that builds one block per vertical blank, and the sound and music command rings that game
// threads fill and the audio thread drains.
#include <array>
#include <cstdint>
#include <cstdio>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
// Declared ahead of the definitions because the ring handlers in the unnamed namespace below call
// several of these routines, and the routines also call one another.
void func_80072338(uint8_t* rdram, zirera_context* ctx);
void func_800723A4(uint8_t* rdram, zirera_context* ctx);
void func_80072400(uint8_t* rdram, zirera_context* ctx);
void func_80072604(uint8_t* rdram, zirera_context* ctx);
void func_8007269C(uint8_t* rdram, zirera_context* ctx);
void func_80072738(uint8_t* rdram, zirera_context* ctx);
void func_800727C4(uint8_t* rdram, zirera_context* ctx);
void func_8007289C(uint8_t* rdram, zirera_context* ctx);
void func_80072970(uint8_t* rdram, zirera_context* ctx);
void func_80073D30(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// ROM layout of the audio data.
constexpr uint32_t music_bank_rom = 0xC2D90;
// The bank ends exactly where its sample data starts: 0xC2D90 + 0x1E00 = 0xC4B90. Start-up copies
// just the bank into memory and passes the sample address on as a ROM base.
constexpr uint32_t music_bank_bytes = 0x1E00;
constexpr uint32_t music_samples_rom = 0xC4B90;
constexpr uint32_t sequence_table_rom = 0xB9710;
constexpr uint32_t effects_bank_rom = 0x512EF0;
// The same layout as the music bank: 0x512EF0 + 0xD060 = 0x51FF50, the start of the effects
// samples.
constexpr uint32_t effects_bank_bytes = 0xD060;
constexpr uint32_t effects_samples_rom = 0x51FF50;

// Only a request: start-up uses the rate that the audio interface returns for the synthesizer and
// the block sizes.
constexpr int32_t requested_rate = 22050;
constexpr uint32_t command_list_bytes = 0x8000;
constexpr uint32_t output_buffers = 0x80000400;  // low guest memory below the game code

// The audio task's microcode.
constexpr uint32_t boot_microcode = kernel::rsp_boot_microcode;
constexpr uint32_t boot_microcode_bytes = 208;
constexpr uint32_t audio_microcode = 0x8009E530;
constexpr uint32_t audio_microcode_data = 0x800B8040;
constexpr uint32_t audio_microcode_data_bytes = 0x800;

// OSTask words.
namespace os_task {
// The offsets are not contiguous. The words at 0x14 and from 0x20 to 0x2C have no field here, and
// fill_frame_task leaves them as they are.
constexpr Field<uint32_t> type{0x00};
constexpr Field<uint32_t> flags{0x04};
constexpr Field<uint32_t> boot{0x08};
constexpr Field<uint32_t> boot_size{0x0C};
constexpr Field<uint32_t> microcode{0x10};
constexpr Field<uint32_t> microcode_data{0x18};
constexpr Field<uint32_t> microcode_data_size{0x1C};
constexpr Field<uint32_t> data{0x30};
constexpr Field<uint32_t> data_size{0x34};
constexpr Field<uint32_t> yield_data{0x38};
constexpr Field<uint32_t> yield_size{0x3C};
} // namespace os_task

// Both masks wrap a ring index, so the slot counts must stay powers of two. One slot is kept empty
// to tell full from empty, which leaves room for 31 sound commands and 15 music commands.
constexpr uint32_t sound_ring_mask = 31;
constexpr uint32_t music_ring_mask = 15;

uint32_t one_block(uint8_t* rdram, zirera_context* ctx, uint32_t bytes, const char* record) {
    return allocate_records(rdram, ctx, audio_heap, 1, bytes, record);
}

void read_rom(uint8_t* rdram, zirera_context* ctx, uint32_t rom, uint32_t ram, uint32_t bytes) {
    call_with(rdram, ctx, kernel::read_rom, rom, ram, bytes);
}

uint32_t sound_player(const uint8_t* rdram) { return get(rdram, sound_player_record); }
uint32_t sequence_player(const uint8_t* rdram) { return get(rdram, sequence_player_ptr); }
bool audio_off(const uint8_t* rdram) { return get(rdram, kernel::sound_disabled) != 0; }

// The 16-bit volume of a level 0..10.
uint32_t level_volume(uint8_t level) { return static_cast<uint32_t>(level * level_step) & 0xFFFFu; }

uint32_t slot_handle_address(const uint8_t* rdram, uint32_t entry) {
    // Handles are 16 bits wide and are found through the entry's fixed index, not its place in the
    // list, because starting a sound reorders the list.
    return get(rdram, slot_handles_ptr) + 2u * static_cast<uint32_t>(get(rdram, entry, voice_entry::index));
}
int16_t slot_handle(const uint8_t* rdram, uint32_t entry) { return read_s16(rdram, slot_handle_address(rdram, entry)); }

// The sound record that sound id plays: entry id of the effects instrument's sound list.
uint32_t effect_sound(const uint8_t* rdram, uint32_t id) {
    // The list holds guest addresses only after start-up has patched the effects bank. There is no
    // range check on id here, so the caller must pass one below the instrument's sound count.
    return read_u32(rdram, get(rdram, effects_instrument_ptr) + instrument::sounds + 4u * id);
}

// Pitch and level of an effect by its class.
struct ClassSettings {
    // Playback ratio, where 1.0 leaves the pitch unchanged.
    float pitch;
    // Volume level, turned into a 16-bit volume by level_volume when the sound starts.
    uint8_t level;
};
ClassSettings class_settings(const uint8_t* rdram, uint32_t id) {
    // The class table holds one byte per sound id. Class 20 and class 10 have levels of their own
    // and the rest share one; only class 10 gets a pitch other than 1.0.
    const uint8_t sound_class = read_u8(rdram, sound_classes + id);
    if (sound_class == 20) return {1.0f, get(rdram, class20_level)};
    if (sound_class != 10) return {1.0f, get(rdram, other_level)};
    const float a = get(rdram, pitch_option_a);
    const float b = get(rdram, pitch_option_b);
    int32_t p;
    // The test order matters: b above 1 selects 8 even when a is below 1, while a above 1 counts
    // only if b is at least 1. With a = 1.2 and b = 0.9 the first test fails and the next branch
    // selects 15.
    if (b > 1.0f || (a > 1.0f && b >= 1.0f)) {
        p = 8;
    } else if (a < 1.0f || b < 1.0f) {
        p = 15;
    } else {
        // Reached when both options are exactly 1.
        p = 10;
    }
    // The three choices 8, 10 and 15 become the pitches 0.4, 0.5 and 0.75.
    return {static_cast<float>(p) / 20.0f, get(rdram, class10_level)};
}

// Block sizes for an output rate: the target rounded up to whole samples and to 16.
void set_block_sizes(uint8_t* rdram, int32_t rate) {
    // Samples per vertical blank at 60 blanks a second. A rate of 22050 gives 367.5, which rounds
    // up to 368, already a multiple of 16; the target is then 368, the minimum 352 and the maximum
    // 464.
    const float q = cvt_s_w(rate) / 60.0f;
    int32_t t = trunc_w(q);
    // Without this step a fraction just above a multiple of 16 would be lost: 368.2 would stay at
    // 368 instead of moving up to 384.
    if (cvt_s_w(t) < q) ++t;
    t = (t + 15) & ~15;
    set(rdram, target_block_samples, t);
    set(rdram, min_block_samples, t - 16);
    set(rdram, max_block_samples, t + 96);
}

// Links the voice table's 16 entries in array order, all free.
void init_voice_table(uint8_t* rdram) {
    // The last entry's next is 0, which ends the list walks. The index is set only here and ties
    // an entry to its slot handle for good, whatever its later place in the list.
    for (uint32_t i = 0; i < voice_entries.count; ++i) {
        const uint32_t e = voice_entries.at(i);
        set(rdram, e, voice_entry::index, static_cast<int16_t>(i));
        set(rdram, e, voice_entry::id, int16_t{-1});
        set(rdram, e, voice_entry::next, i + 1 < voice_entries.count ? voice_entries.at(i + 1) : 0u);
    }
    set(rdram, voice_list_first, voice_entries.at(0));
    set(rdram, voice_list_last, voice_entries.at(voice_entries.count - 1));
}

// Executes the queued sound commands, at most one per id; later commands of a handled id go back
// into the ring for the next wake.
void drain_sound_ring(uint8_t* rdram, zirera_context* ctx) {
    // A command's key is its id without the stop bit, so a start and a stop of the same sound
    // share one key. With 5, 0x8005, 5 queued, this wake starts sound 5 and defers the other two;
    // the next wake stops it and defers the last start again.
    std::array<uint16_t, 32> handled{}, deferred{};
    uint32_t handled_count = 0, deferred_count = 0;
    while (get(rdram, sound_ring_read) != get(rdram, sound_ring_write)) {
        const uint32_t read = get(rdram, sound_ring_read);
        const uint16_t command = read_u16(rdram, sound_ring + 2u * read);
        const uint16_t key = command & 0x7FFF;
        bool seen = false;
        for (uint32_t i = 0; i < handled_count; ++i) seen = seen || handled[i] == key;
        if (seen) {
            deferred[deferred_count++] = command;
        } else {
            // Bit 15 marks a stop. The stop routine gets the bare id, and the key 0x7FFF makes it
            // stop everything.
            if ((command & 0x8000) != 0) {
                call_local(func_8007289C, rdram, ctx, static_cast<uint32_t>(key));
            } else {
                call_local(func_80072970, rdram, ctx, static_cast<uint32_t>(command));
            }
            handled[handled_count++] = key;
        }
        set(rdram, sound_ring_read, static_cast<uint16_t>((read + 1) & sound_ring_mask));
    }
    // Requeued only after the loop has emptied the ring. Putting a command back inside the loop
    // would keep the ring from becoming empty, since its key stays handled and it would be
    // deferred again and again. The order among deferred commands is kept.
    for (uint32_t i = 0; i < deferred_count; ++i) {
        call_local(func_80072738, rdram, ctx, static_cast<uint32_t>(deferred[i]));
    }
}

// Runs the oldest music command; one that cannot run yet stays for the next wake.
void step_music_ring(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t read = get(rdram, music_ring_read);
    if (read == get(rdram, music_ring_write)) return;
    const uint32_t command = read_u32(rdram, music_ring + 4u * read);
    // Stop and volume commands leave this at 1 and so are always consumed. A play command replaces
    // it with its result, where 0 means try again.
    uint32_t r = 1;
    // The top two bits select the kind: 0 plays with a loop, 1 stops, 2 plays once and 3 updates
    // the volume.
    switch (command >> 30) {
        case 0:
            // The sequence number is in the upper half and the signed loop count in the lower. For
            // example 0x0005FFFF is sequence 5 with 0xFFFF sign-extended to -1, an endless loop.
            r = call_local(func_8007269C, rdram, ctx, command >> 16,
                           static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(command & 0xFFFF))));
            break;
        case 2: r = call_local(func_80072604, rdram, ctx, command & 0x7FFF); break;
        case 1: call_local(func_800723A4, rdram, ctx); break;
        default:
            // The level is read when the command runs, not when it was queued, so the latest level
            // applies.
            call_with(rdram, ctx, sequence_post_volume, sequence_player(rdram), level_volume(get(rdram, music_level)));
            break;
    }
    // A command that stays at the head also holds back those queued behind it, which keeps the
    // music commands in order.
    if (r != 0) set(rdram, music_ring_read, static_cast<uint16_t>((read + 1) & music_ring_mask));
}

// Fills a frame task's scheduler task and OSTask for a command list.
void fill_frame_task(uint8_t* rdram, uint32_t record, uint32_t list, uint32_t list_end) {
    set(rdram, record, frame_task::task_next, 0u);
    set(rdram, record, frame_task::task_flags, 2u);
    // The OSTask is embedded in the frame record, so its fields are addressed from this inner base
    // and the scheduler's fields from the record itself.
    const uint32_t t = record + frame_task::os_task;
    set(rdram, t, os_task::type, kernel::scheduler_task::type_audio);
    set(rdram, t, os_task::flags, 0u);
    set(rdram, t, os_task::boot, boot_microcode);
    set(rdram, t, os_task::boot_size, boot_microcode_bytes);
    set(rdram, t, os_task::microcode, audio_microcode);
    set(rdram, t, os_task::microcode_data, audio_microcode_data);
    set(rdram, t, os_task::microcode_data_size, audio_microcode_data_bytes);
    set(rdram, t, os_task::data, list);
    set(rdram, t, os_task::data_size, (list_end - list) & ~7u);
    set(rdram, t, os_task::yield_data, 0u);
    set(rdram, t, os_task::yield_size, 0u);
    set(rdram, record, frame_task::reply_queue, task_done_messages);
    set(rdram, record, frame_task::reply_message, record + frame_task::message);
}

} // namespace

extern "C" {

// Empty routine of the audio manager.
void func_800721A0(uint8_t*, zirera_context*) {}

// Sets the music volume from the music level at once.
void func_80072338(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, sequence_post_volume, sequence_player(rdram), level_volume(get(rdram, music_level)));
}

// Stops the music: a playing sequence starts stopping.
void func_800723A4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    if (audio_off(rdram)) return;
    const uint32_t player = sequence_player(rdram);
    // A player that is already stopping or stopped gets no further stop event.
    if (static_cast<int32_t>(call_with(rdram, ctx, sequence_state, player)) == player_playing) {
        call_with(rdram, ctx, sequence_post_stopping, player);
    }
}

// Loads sequence n into the buffer (unless it is there) and starts it: 0 not now (the player is
// still stopping), 1 started, 2 already playing or refused.
void func_80072400(uint8_t* rdram, zirera_context* ctx) {
    uint32_t n = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    if (audio_off(rdram)) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t player = sequence_player(rdram);
    // First of two state checks. If the wanted sequence is playing it is left alone; if another
    // one is, it is told to stop and the second check decides whether the player is free yet.
    if (static_cast<int32_t>(call_with(rdram, ctx, sequence_state, player)) == player_playing) {
        if (n == get(rdram, loaded_sequence)) {
            set_result(ctx, 2u);
            return;
        }
        call_local(func_800723A4, rdram, ctx);
    }
    // Only a stopped player may go on, because the load below overwrites the buffer that the old
    // sequence plays from. The 0 returned here keeps the command in the music ring, so the audio
    // thread tries again on its next wake.
    if (static_cast<int32_t>(call_with(rdram, ctx, sequence_state, player)) != player_stopped) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t table = get(rdram, sequence_table_ptr);
    // A number at or past the table's count falls back to sequence 0: with 20 entries, 25 plays
    // sequence 0.
    if (static_cast<int32_t>(n) >= get(rdram, table, sequence_table::count)) n = 0;
    if (n != get(rdram, loaded_sequence)) {
        // Each entry is 8 bytes: the ROM address, patched at start-up, then the length in bytes.
        const uint32_t entry = table + sequence_table::entries + 8u * n;
        // Rounds an odd length up to an even one: 1001 becomes 1002.
        const uint32_t length = (read_u32(rdram, entry + 4) + 1) & ~1u;
        if (length > sequence_buffer_bytes) {
            // The buffer holds 20000 bytes; a longer sequence would overrun what follows it.
            std::fprintf(stderr, "Sequence %u is %u bytes, more than the %u-byte buffer; not played\n", n, length,
                         sequence_buffer_bytes);
            // The result is 2 and not 0 so that the music ring drops the command. With 0 it would
            // stay at the head and be retried on each wake, blocking the commands behind it.
            set_result(ctx, 2u);
            return;
        }
        set(rdram, sequence_length, length);
        // Skipped when the buffer already holds sequence n; the stored length then still belongs
        // to it.
        read_rom(rdram, ctx, read_u32(rdram, entry), get(rdram, sequence_buffer_ptr), length);
        set(rdram, loaded_sequence, static_cast<uint8_t>(n));
    }
    const uint32_t sequence = get(rdram, midi_sequence_ptr);
    // Set up again on each start, even without a new load, so that a replay begins at the start of
    // the buffer. The sequence and volume are posted before the play event.
    call_with(rdram, ctx, init_midi_sequence, sequence, get(rdram, sequence_buffer_ptr), get(rdram, sequence_length));
    call_with(rdram, ctx, sequence_post_sequence, player, sequence);
    call_with(rdram, ctx, sequence_post_volume, player, level_volume(get(rdram, music_level)));
    call_with(rdram, ctx, sequence_post_play, player);
    set_result(ctx, 1u);
}

// Plays sequence n once.
void func_80072604(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    // A loop count of 0 means no repeats, so this shares the looping path and passes on its
    // result.
    set_result(ctx, call_local(func_8007269C, rdram, ctx, n, 0u));
}

// Plays sequence n with a loop over the whole track, `loops` more times (-1: for ever).
void func_8007269C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t loops = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t r = call_local(func_80072400, rdram, ctx, n);
    // Markers and loop are set only for a sequence started by this call. When the result is 2 the
    // playing sequence keeps the loop it had, and a new count is ignored.
    if (r == 1) {
        const uint32_t sequence = get(rdram, midi_sequence_ptr);
        call_with(rdram, ctx, make_sequence_marker, sequence, loop_start_marker, 0u);
        // The largest unsigned position serves as the end, so the loop covers the track without
        // its length being known.
        call_with(rdram, ctx, make_sequence_marker, sequence, loop_end_marker, 0xFFFFFFFFu);
        call_with(rdram, ctx, sequence_post_loop, sequence_player(rdram), loop_start_marker, loop_end_marker, loops);
    }
    set_result(ctx, r);
}

// Queues a sound command unless the ring is busy or full.
void func_80072738(uint8_t* rdram, zirera_context* ctx) {
    const uint16_t command = static_cast<uint16_t>(arg_u32(ctx, 0));
    // A command that finds the ring busy is dropped, not delayed, and the caller gets no sign of
    // it.
    if (get(rdram, sound_ring_busy) != 0) return;
    set(rdram, sound_ring_busy, uint16_t{1});
    const uint32_t write = get(rdram, sound_ring_write);
    // Full when advancing the write index would meet the read index: with write at 31 and read at
    // 0, (31 + 1) & 31 is 0 and the command is dropped.
    if (((write + 1) & sound_ring_mask) != get(rdram, sound_ring_read)) {
        // The command is stored before the write index moves, so the reader does not see the slot
        // as filled too early.
        write_u16(rdram, sound_ring + 2u * write, command);
        set(rdram, sound_ring_write, static_cast<uint16_t>((write + 1) & sound_ring_mask));
    }
    set(rdram, sound_ring_busy, uint16_t{0});
}

// Stops every effect but sound 101.
void func_800727C4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    if (audio_off(rdram)) return;
    const uint32_t player = sound_player(rdram);
    for (uint32_t e = get(rdram, voice_list_first); e != 0; e = get(rdram, e, voice_entry::next)) {
        const int16_t id = get(rdram, e, voice_entry::id);
        // Free entries have id -1 and no sound to stop.
        if (id == -1 || id == survives_stop_all) continue;
        // The post calls act on the player's current sound, so the slot has to be selected first.
        // The entry keeps its id and handle; func_80072970 reclaims it once the slot reports that
        // it has stopped.
        call_with(rdram, ctx, sound_set_current, player, static_cast<int32_t>(slot_handle(rdram, e)));
        call_with(rdram, ctx, sound_post_stop, player);
    }
}

// Stops every voice playing sound id; id 0x7FFF stops all.
void func_8007289C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0) & 0xFFFF;
    GuestFrame frame(rdram, ctx, 0x20);
    if (audio_off(rdram)) return;
    if (id == 0x7FFF) {
        call_local(func_800727C4, rdram, ctx);
        return;
    }
    const uint32_t player = sound_player(rdram);
    for (uint32_t i = 0; i < voice_entries.count; ++i) {
        const uint32_t e = voice_entries.at(i);
        // A free entry's -1 reads as 0xFFFF here and cannot match an id from the sound ring, which
        // is at most 0x7FFE at this point.
        if (static_cast<uint16_t>(get(rdram, e, voice_entry::id)) != id) continue;
        call_with(rdram, ctx, sound_set_current, player, static_cast<int32_t>(slot_handle(rdram, e)));
        call_with(rdram, ctx, sound_post_stop, player);
    }
}

// Starts sound id on the least recently started voice entry whose sound has finished.
void func_80072970(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0) & 0xFFFF;
    GuestFrame frame(rdram, ctx, 0x20);
    if (audio_off(rdram)) return;
    // An id past the effects instrument's sounds would read a sound record from beyond its list.
    if (static_cast<int32_t>(id) >= get(rdram, get(rdram, effects_instrument_ptr), instrument::sound_count)) return;
    // Older voices with this id are stopped first, so a repeated effect restarts rather than
    // piling up. The stop is only posted, so such an entry can be reused below only if its slot
    // already reports stopped.
    call_local(func_8007289C, rdram, ctx, id);
    const uint32_t player = sound_player(rdram);
    uint32_t taken = 0;
    // The walk begins at the head, where the entries that have gone longest without being moved to
    // the end tend to be, and takes the first one that is free or finished.
    for (uint32_t e = get(rdram, voice_list_first); e != 0 && taken == 0; e = get(rdram, e, voice_entry::next)) {
        if (get(rdram, e, voice_entry::id) == -1) {
            taken = e;
            break;
        }
        const int32_t handle = slot_handle(rdram, e);
        call_with(rdram, ctx, sound_set_current, player, handle);
        if (static_cast<int32_t>(call_with(rdram, ctx, sound_slot_state, player)) == slot_stopped) {
            // The finished sound still holds its slot in the player. It is given back before the
            // entry is reused, as the allocation below needs a slot and the entry's old handle is
            // about to be overwritten.
            call_with(rdram, ctx, sound_free_slot, player, handle);
            taken = e;
        }
    }
    // With all 16 entries still sounding the request is dropped; no playing sound is cut off for
    // it.
    if (taken == 0) return;
    // Rotates the list so that the taken entry becomes the last. From A B C D with B taken, D is
    // linked to A, the list starts at C and ends at B: C D A B. Entries passed over before B move
    // along with it. If the taken entry is already last, the order stays.
    if (taken != get(rdram, voice_list_last)) {
        set(rdram, get(rdram, voice_list_last), voice_entry::next, get(rdram, voice_list_first));
        set(rdram, voice_list_last, taken);
        set(rdram, voice_list_first, get(rdram, taken, voice_entry::next));
        set(rdram, taken, voice_entry::next, 0u);
    }
    set(rdram, taken, voice_entry::id, static_cast<int16_t>(id));
    const int32_t slot = static_cast<int32_t>(call_with(rdram, ctx, sound_allocate_slot, player, effect_sound(rdram, id)));
    write_u16(rdram, slot_handle_address(rdram, taken), static_cast<uint16_t>(slot));
    // No slot was available. The entry is marked free again so that neither the stop routines nor
    // the next search uses its negative handle.
    if (slot < 0) {
        set(rdram, taken, voice_entry::id, int16_t{-1});
        return;
    }
    const ClassSettings settings = class_settings(rdram, id);
    // The search may have left another slot selected, so the new one is made current before its
    // settings are posted. Play comes last, after pitch, effects mix, pan and volume.
    call_with(rdram, ctx, sound_set_current, player, slot);
    call_with(rdram, ctx, sound_post_pitch, player, settings.pitch);
    call_with(rdram, ctx, sound_post_fx_mix, player, 0u);
    // 64 is the middle of the 0 to 127 pan range.
    call_with(rdram, ctx, sound_post_pan, player, 64u);
    call_with(rdram, ctx, sound_post_volume, player, level_volume(settings.level));
    call_with(rdram, ctx, sound_post_play, player);
}

// Empty routine of the audio manager.
void func_80072CF4(uint8_t*, zirera_context*) {}

// Guest thread 3: one block of audio per vertical blank, handed to the audio interface one
// vertical blank after it was built; every wake drains the command rings.
void func_80072D0C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    // The scheduler is given this address in the thread's own stack frame. It stays valid because
    // the loop below never returns.
    const uint32_t client_node = frame.local(0x10);
    const uint32_t message_slot = frame.local(0x18);
    const uint32_t done_slot = frame.local(0x1C);
    const uint32_t command_count = frame.local(0x20);
    set(rdram, sound_ring_busy, uint16_t{0});
    set(rdram, sound_ring_read, uint16_t{0});
    set(rdram, sound_ring_write, uint16_t{0});
    set(rdram, music_ring_read, uint16_t{0});
    set(rdram, music_ring_write, uint16_t{0});
    uint32_t frames_built = 0;
    // Record of the block whose task has completed but which has not yet been handed to the audio
    // interface; 0 until the first block is done, so the first vertical blank submits nothing.
    uint32_t finished = 0;
    call_with(rdram, ctx, kernel::scheduler_add_client, kernel::game_scheduler, client_node, scheduler_messages);
    for (;;) {
        kernel::os::receive(rdram, ctx, scheduler_messages, message_slot, kernel::os::block);
        // Other messages build no block but still fall through to the command rings below.
        if (kernel::os::message_type(rdram, message_slot) == kernel::message_vblank) {
            prepare_sample_dma_for_frame(rdram, ctx);
            // The three records take turns, so the buffer being written is not the one handed over
            // in this pass or the one before it.
            const uint32_t record = read_u32(rdram, frame_tasks + 4u * (frames_built % 3));
            const uint32_t output = translated(rdram, ctx, get(rdram, record, frame_task::buffer));
            if (finished != 0) {
                // A sample is a stereo pair of 16-bit values, hence 4 bytes each.
                call_with(rdram, ctx, kernel::os::ai_set_next_buffer, get(rdram, finished, frame_task::buffer),
                          static_cast<uint32_t>(get(rdram, finished, frame_task::samples)) * 4u);
            }
            const uint32_t queued = call_with(rdram, ctx, kernel::os::ai_get_length);
            // The more is still waiting to play, the shorter the new block. With a target of 368,
            // an empty queue gives 464, the most a buffer holds, and 400 queued bytes are 100
            // samples and give 364, cut to 352. The mask keeps a multiple of 16.
            int16_t samples = static_cast<int16_t>(
                (get(rdram, target_block_samples) - static_cast<int32_t>(queued / 4) + 96) & 0xFFF0);
            // A long queue can push the result below the minimum or even negative: 2000 queued
            // bytes give 368 - 500 + 96 = -36, which becomes -48 after the mask and is raised to
            // 352.
            if (samples < get(rdram, min_block_samples)) samples = static_cast<int16_t>(get(rdram, min_block_samples));
            set(rdram, record, frame_task::samples, samples);
            const uint32_t list = read_u32(rdram, command_lists + 4u * get(rdram, command_list_index));
            // The return value is the end of the list written; its distance from the start becomes
            // the task's data size.
            const uint32_t list_end = call_with(rdram, ctx, audio_frame, list, command_count, output,
                                                static_cast<int32_t>(samples));
            fill_frame_task(rdram, record, list, list_end);
            const uint32_t task_queue = call_with(rdram, ctx, kernel::scheduler_task_queue, kernel::game_scheduler);
            kernel::os::send(rdram, ctx, task_queue, record + frame_task::task, kernel::os::block);
            set(rdram, command_list_index, get(rdram, command_list_index) ^ 1u);
            ++frames_built;
            set(rdram, audio_frame_counter, get(rdram, audio_frame_counter) + 1);
            // Waits for the task just sent, so its command list and record are no longer in use
            // when the loop goes on. The rings are not drained during this wait.
            kernel::os::receive(rdram, ctx, task_done_messages, done_slot, kernel::os::block);
            // The reply points at the message inside the frame record, and the word 4 bytes into
            // it leads back to the record, whose address start-up stored there.
            finished = read_u32(rdram, read_u32(rdram, done_slot) + 4);
        }
        // Runs after the block is built, so sounds and music started here are heard in the next
        // block at the earliest.
        drain_sound_ring(rdram, ctx);
        step_music_ring(rdram, ctx);
    }
}

// Audio start-up: the heap, the banks and sequence table from the ROM, the synthesizer at the
// interface's rate, the block sizes, the audio thread, both players and the voice table.
void func_80073734(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x78);
    const uint32_t synth_config = frame.local(0x20);
    const uint32_t seq_config = frame.local(0x48);
    // Must come first: the banks, tables, buffers and players below all take their memory from
    // this heap.
    call_with(rdram, ctx, heap_init, audio_heap, audio_heap_block, audio_heap_bytes);

    const uint32_t music_bank = one_block(rdram, ctx, music_bank_bytes, "music bank");
    read_rom(rdram, ctx, music_bank_rom, music_bank, music_bank_bytes);
    // Turns the offsets inside the bank into guest addresses, while sample data offsets become ROM
    // addresses because the samples are not copied into memory.
    call_with(rdram, ctx, patch_bank_file, music_bank, music_samples_rom);

    set(rdram, sequence_table_ptr, one_block(rdram, ctx, 4, "sequence table header"));
    read_rom(rdram, ctx, sequence_table_rom, get(rdram, sequence_table_ptr), 8);
    // The first read is only for the count, which gives the size of the whole table: 10 sequences
    // need 10 * 8 + 4 = 84 bytes. The table is then read again into a block of that size.
    const int32_t sequences = get(rdram, get(rdram, sequence_table_ptr), sequence_table::count);
    set(rdram, sequence_length, static_cast<uint32_t>(sequences * 8 + 4));
    set(rdram, sequence_table_ptr, one_block(rdram, ctx, get(rdram, sequence_length), "sequence table"));
    read_rom(rdram, ctx, sequence_table_rom, get(rdram, sequence_table_ptr), get(rdram, sequence_length));
    // After this each entry holds a full ROM address, which func_80072400 passes straight to the
    // ROM read.
    call_with(rdram, ctx, patch_sequence_table, get(rdram, sequence_table_ptr), sequence_table_rom);

    set(rdram, sequence_buffer_ptr, one_block(rdram, ctx, sequence_buffer_bytes, "sequence buffer"));
    set(rdram, loaded_sequence, no_sequence);

    const int32_t rate = static_cast<int32_t>(call_with(rdram, ctx, kernel::os::ai_set_frequency, requested_rate));
    set(rdram, synth_config, synth_config::physical_voices, 24);
    set(rdram, synth_config, synth_config::max_voices, 24);
    set(rdram, synth_config, synth_config::update_count, 80);
    set(rdram, synth_config, synth_config::dma_setup, sample_dma_setup);
    set(rdram, synth_config, synth_config::heap_address, audio_heap);
    set(rdram, synth_config, synth_config::output_rate, rate);
    set(rdram, synth_config, synth_config::effect_type, uint8_t{1});
    // Needs the rate returned above and has to run before the output buffers are laid out, as
    // their spacing comes from the maximum block size.
    set_block_sizes(rdram, rate);
    call_with(rdram, ctx, open_synthesizer, audio_synth, synth_config);

    for (uint32_t i = 0; i < 2; ++i) {
        write_u32(rdram, command_lists + 4 * i, one_block(rdram, ctx, command_list_bytes, "audio command list"));
    }
    // Sized for the largest block the audio thread can ask for: at 22050 that is 464 samples, or
    // 1856 bytes for each of the three buffers.
    const uint32_t buffer_bytes = 4u * static_cast<uint32_t>(get(rdram, max_block_samples));
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t record = one_block(rdram, ctx, frame_task::size, "audio frame task");
        write_u32(rdram, frame_tasks + 4 * i, record);
        set(rdram, record, frame_task::message_type, int16_t{kernel::message_task_done});
        set(rdram, record, frame_task::self, record);
        set(rdram, record, frame_task::buffer, output_buffers + i * buffer_bytes);
    }

    // The queues exist before the thread starts, because its loop receives from the scheduler
    // queue at once and from the task queue after each block.
    call_with(rdram, ctx, kernel::os::create_message_queue, task_done_messages, task_done_message_slots, 8u);
    call_with(rdram, ctx, kernel::os::create_message_queue, scheduler_messages, scheduler_message_slots, 8u);
    call_with(rdram, ctx, kernel::os::create_message_queue, sample_dma_completions, sample_dma_completion_slots, 32u);
    kernel::os::create_thread_in(rdram, ctx, frame, audio_thread, 3, audio_thread_entry, 0, audio_thread_stack_top, 16);
    call_with(rdram, ctx, kernel::os::start_thread, audio_thread);

    set(rdram, seq_config, seq_player_config::voices, 24);
    set(rdram, seq_config, seq_player_config::events, 700);
    set(rdram, seq_config, seq_player_config::channels, uint8_t{16});
    set(rdram, seq_config, seq_player_config::heap, audio_heap);
    set(rdram, seq_config, seq_player_config::osc_setup, 0u);
    set(rdram, seq_config, seq_player_config::osc_step, 0u);
    set(rdram, seq_config, seq_player_config::osc_stop, 0u);
    set(rdram, sequence_player_ptr, one_block(rdram, ctx, seq_player::size, "sequence player"));
    call_with(rdram, ctx, sequence_player_create, get(rdram, sequence_player_ptr), seq_config);
    set(rdram, midi_sequence_ptr, one_block(rdram, ctx, midi_sequence::size, "MIDI sequence"));
    // The player gets the first bank of the file, whose address is valid because the music bank
    // was patched above.
    call_with(rdram, ctx, sequence_player_set_bank, get(rdram, sequence_player_ptr),
              read_u32(rdram, music_bank + bank_file::banks));

    set(rdram, sound_player_config, snd_player_config::slots, 16);
    set(rdram, sound_player_config, snd_player_config::events, 64);
    set(rdram, sound_player_config, snd_player_config::heap, audio_heap);
    // The player has 16 slots, one for each entry of the voice table.
    call_with(rdram, ctx, sound_player_create, sound_player(rdram), sound_player_config);

    set(rdram, effects_bank_ptr, one_block(rdram, ctx, effects_bank_bytes, "sound-effect bank"));
    read_rom(rdram, ctx, effects_bank_rom, get(rdram, effects_bank_ptr), effects_bank_bytes);
    call_with(rdram, ctx, patch_bank_file, get(rdram, effects_bank_ptr), effects_samples_rom);
    // Effects use only the first instrument of the first bank, so a sound id is an index into that
    // instrument's sound list. The bank must be patched before these pointers are followed.
    const uint32_t first_bank = read_u32(rdram, get(rdram, effects_bank_ptr) + bank_file::banks);
    set(rdram, effects_instrument_ptr, read_u32(rdram, first_bank + bank::instruments));

    set(rdram, slot_handles_ptr, one_block(rdram, ctx, 32, "slot handles"));
    // 0xFFFF reads back as handle -1, meaning no slot.
    for (uint32_t i = 0; i < 16; ++i) write_u16(rdram, get(rdram, slot_handles_ptr) + 2 * i, 0xFFFF);
    init_voice_table(rdram);
}

// Queues a music command unless the ring is full.
void func_80073D30(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t command = arg_u32(ctx, 0);
    const uint32_t write = get(rdram, music_ring_write);
    // A full ring drops the command without telling the caller. There is no busy flag here, unlike
    // in the sound ring.
    if (((write + 1) & music_ring_mask) == get(rdram, music_ring_read)) return;
    write_u32(rdram, music_ring + 4u * write, command);
    set(rdram, music_ring_write, static_cast<uint16_t>((write + 1) & music_ring_mask));
}

// Queues the music stop.
void func_80073D8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    // Top bits 01 select the stop in step_music_ring.
    call_local(func_80073D30, rdram, ctx, 0x40000000u);
}

// Queues a music volume update from the music level.
void func_80073DAC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    // Top bits 11 select the volume update. The command carries no level, since the level is read
    // when it runs.
    call_local(func_80073D30, rdram, ctx, 0xC0000000u);
}

// Queues sequence n with a whole-track loop of `loops` more passes.
void func_80073DCC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t loops = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x18);
    // Sequence 5 with -1 loops packs into 0x0005FFFF. n must stay below 0x4000, or its upper bits
    // would change the command kind.
    call_local(func_80073D30, rdram, ctx, (n << 16) | (loops & 0xFFFF));
}

// Queues sequence n to play once.
void func_80073DF4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    // Top bits 10 select a single play. Only the low 15 bits of n reach the player, so n must stay
    // below 0x8000.
    call_local(func_80073D30, rdram, ctx, n | 0x80000000u);
}

// The decay time of sound id's envelope in whole seconds, as a float.
void func_80073E18(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0) & 0xFFFF;
    // Follows patched addresses, so it works only after start-up has loaded the effects bank. The
    // id is not checked against the sound count.
    const uint32_t env = get(rdram, effect_sound(rdram, id), sound::envelope);
    // The stored time is in microseconds and the division is an integer one, so 2500000 gives 2.0
    // and anything under a second gives 0.0.
    set_float_result(ctx, cvt_s_w(get(rdram, env, envelope::decay_time) / 1000000));
}

// Queues the start of a sound; the second argument is not used.
void func_80073E5C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    // The id must be below 0x8000, because bit 15 would turn the start into a stop when the ring
    // is drained.
    call_local(func_80072738, rdram, ctx, id & 0xFFFF);
}

// Queues the start of a sound.
void func_80073E84(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    call_local(func_80072738, rdram, ctx, id & 0xFFFF);
}

// Queues the start of a sound.
void func_80073EA4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    call_local(func_80072738, rdram, ctx, id & 0xFFFF);
}

// Queues the start of a sound.
void func_80073EC4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    call_local(func_80072738, rdram, ctx, id & 0xFFFF);
}

// Queues the stop of every effect.
void func_80073EE4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    // Goes through the same ring as the starts, so it takes its turn behind commands queued
    // earlier.
    call_local(func_80072738, rdram, ctx, uint32_t{stop_all_command});
}

// Queues the stop of a sound.
void func_80073F04(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t id = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    // Setting bit 15 makes it a stop: sound 5 is queued as 0x8005.
    call_local(func_80072738, rdram, ctx, (id | 0x8000) & 0xFFFF);
}

} // extern "C"
