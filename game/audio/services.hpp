// Services of the game audio and its audio library: the guest addresses of the library routines
// that the audio manager and the players call, the audio heap and the event queues with their
// record layouts, the sample DMA cache, and the MIDI sequence reader.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"

namespace brelk::game::audio {

// ---------------------------------------------------------------------------------------------
// Sample DMA cache (sample_dma.cpp).
constexpr uint32_t allocate_array = 0x80072230;      // func_80072230 (heap, count, size) -> block or 0
constexpr uint32_t sample_dma_setup = 0x80072268;    // func_80072268 (state out) -> request routine
constexpr uint32_t sample_dma_request = 0x80073594;  // func_80073594 (rom address, length, state) -> physical address

// The cache state record, its 32 lines and their 2048-byte buffers.
constexpr uint32_t sample_dma_state = 0x8012AC48;
namespace dma_state {
constexpr Field<uint8_t> initialised{0x00};
constexpr Field<uint32_t> used_head{0x04};  // sorted by ascending ROM start
constexpr Field<uint32_t> free_head{0x08};
} // namespace dma_state
constexpr RecordArray sample_dma_lines{0x8012AC58, 20, 32};
namespace dma_line {
constexpr Field<uint32_t> next{0x00};
constexpr Field<uint32_t> prev{0x04};
constexpr Field<uint32_t> rom_start{0x08};
constexpr Field<uint32_t> stamp{0x0C};   // frame counter of the last use
constexpr Field<uint32_t> buffer{0x10};  // KSEG0 address of the line's bytes
} // namespace dma_line
constexpr uint32_t sample_dma_line_bytes = 0x800;
constexpr RecordArray sample_dma_io_messages{0x8012B008, 20, 32};
constexpr uint32_t sample_dma_completions = 0x8012B288;  // OSMessageQueue, 32 slots
constexpr uint32_t sample_dma_completion_slots = 0x8012B2A0;
constexpr Global<uint32_t> sample_dma_requests{0x800A70A4};  // requests since the last frame build
constexpr Global<uint32_t> audio_frame_counter{0x8012AED8};  // one per block built

// The audio thread's bookkeeping before it builds a frame: takes (without waiting) as many DMA
// completions as requests were made, releases the lines the previous build did not use, and
// clears the request count.
void prepare_sample_dma_for_frame(uint8_t* rdram, zirera_context* ctx);

// ---------------------------------------------------------------------------------------------
// MIDI sequence reader (midi_reader.cpp).
constexpr uint32_t save_sequence_position = 0x80090510;     // func_80090510 (sequence, marker out)
constexpr uint32_t restore_sequence_position = 0x8009052C;  // func_8009052C (sequence, marker)
constexpr uint32_t sequence_ticks = 0x80090548;             // func_80090548 (sequence) -> ticks
constexpr uint32_t sequence_reader_stub = 0x80090550;       // func_80090550 (): empty
constexpr uint32_t read_variable_quantity = 0x80090558;     // func_80090558 (sequence) -> value
constexpr uint32_t read_midi_event = 0x800905A4;            // func_800905A4 (sequence, event out)
constexpr uint32_t make_sequence_marker = 0x80090728;       // func_80090728 (sequence, marker out, ticks)
constexpr uint32_t seconds_to_ticks = 0x80090848;           // func_80090848 (sequence, a1 seconds as float bits, tempo) -> ticks
constexpr uint32_t ticks_to_seconds = 0x8009092C;           // func_8009092C (sequence, ticks, tempo) -> f0 seconds
constexpr uint32_t peek_midi_delta = 0x80090980;            // func_80090980 (sequence, delta out) -> 1 read, 0 at end
constexpr uint32_t read_midi_word = 0x800909D8;             // func_800909D8 (sequence) -> big-endian word
constexpr uint32_t read_midi_half = 0x80090A28;             // func_80090A28 (sequence) -> sign-extended halfword
constexpr uint32_t init_midi_sequence = 0x80090A58;         // func_80090A58 (sequence, file, length)

namespace midi_sequence {
constexpr Field<uint32_t> file{0x00};
constexpr Field<uint32_t> track_start{0x04};
constexpr Field<uint32_t> cursor{0x08};
constexpr Field<uint32_t> ticks{0x0C};
constexpr Field<uint32_t> length{0x10};
constexpr Field<float> tick_scale{0x14};  // 1 / division
constexpr Field<int16_t> division{0x18};
constexpr Field<int16_t> running_status{0x1A};
constexpr uint32_t size = 28;
} // namespace midi_sequence
namespace sequence_marker {
constexpr Field<uint32_t> cursor{0x00};
constexpr Field<uint32_t> ticks_before{0x04};  // the ticks a restore sets
constexpr Field<uint32_t> ticks_at{0x08};
constexpr Field<int16_t> running_status{0x0C};
constexpr uint32_t size = 16;
} // namespace sequence_marker
namespace midi_event {
constexpr Field<int16_t> type{0x00};
constexpr Field<uint32_t> delta{0x04};
constexpr Field<uint8_t> status{0x08};
constexpr Field<uint8_t> first{0x09};
constexpr Field<uint8_t> second{0x0A};
constexpr uint32_t tempo_bytes = 0x0B;  // three bytes, big-endian microseconds per quarter note
} // namespace midi_event
constexpr int16_t midi_channel_event = 1;
constexpr int16_t midi_tempo_event = 3;
constexpr int16_t midi_end_of_track = 4;

// ---------------------------------------------------------------------------------------------
// Audio heap, list links and event queues (heap_and_events.cpp).
constexpr uint32_t heap_alloc = 0x80090C20;   // func_80090C20 (0, 0, heap, count, sp+0x10 size) -> block or 0
constexpr uint32_t heap_init = 0x80090C80;    // func_80090C80 (heap, block start, length)
constexpr uint32_t heap_stub = 0x80090CC0;    // func_80090CC0 (): empty
constexpr uint32_t unlink_node = 0x80091070;       // func_80091070 (node)
constexpr uint32_t link_after = 0x800910A0;   // func_800910A0 (node, position)
constexpr uint32_t remove_events_of_type = 0x80097560;  // func_80097560 (queue, type)
constexpr uint32_t remove_all_events = 0x8009760C;      // func_8009760C (queue)
constexpr uint32_t post_event = 0x8009767C;             // func_8009767C (queue, event, delta us)
constexpr uint32_t next_event = 0x800977A0;             // func_800977A0 (queue, event out) -> delta
constexpr uint32_t init_event_queue = 0x8009782C;       // func_8009782C (queue, items, count)

constexpr uint32_t audio_heap = 0x8012B320;
namespace heap {
constexpr Field<uint32_t> base{0x00};
constexpr Field<uint32_t> cur{0x04};
constexpr Field<int32_t> len{0x08};
constexpr Field<int32_t> unused{0x0C};
constexpr uint32_t size = 16;
} // namespace heap
namespace audio_link {
constexpr Field<uint32_t> next{0x00};
constexpr Field<uint32_t> prev{0x04};
} // namespace audio_link
namespace event {
constexpr Field<int16_t> type{0x00};
constexpr Field<uint32_t> word1{0x04};
constexpr Field<uint32_t> word2{0x08};
constexpr Field<uint32_t> word3{0x0C};
constexpr uint32_t size = 16;
} // namespace event
constexpr int16_t no_event = -1;
namespace event_item {
constexpr Field<int32_t> delta{0x08};
constexpr uint32_t event = 0x0C;
constexpr uint32_t size = 28;
} // namespace event_item
namespace event_queue {
constexpr uint32_t free_list = 0x00;  // AudioLink heads
constexpr uint32_t timed_list = 0x08;
constexpr Field<uint32_t> unused{0x10};
constexpr uint32_t size = 20;
} // namespace event_queue

// ---------------------------------------------------------------------------------------------
// Bank files and the sequence table (bank_formats.cpp): offsets until patched, addresses after.
constexpr uint32_t patch_instrument = 0x80090CD0;  // func_80090CD0 (instrument, file, -, sample table base)
constexpr uint32_t patch_bank_file = 0x80090DC4;   // func_80090DC4 (file, sample table base)
constexpr uint32_t patch_sequence_table = 0x80090EC8;  // func_80090EC8 (table, base)

namespace bank_file {
constexpr Field<int16_t> magic{0x00};
constexpr Field<int16_t> bank_count{0x02};
constexpr uint32_t banks = 0x04;  // words
} // namespace bank_file
namespace bank {
constexpr Field<int16_t> instrument_count{0x00};
constexpr Field<uint8_t> patched{0x02};
constexpr Field<uint32_t> percussion{0x08};
constexpr uint32_t instruments = 0x0C;  // words, by program number
} // namespace bank
namespace instrument {
constexpr Field<uint8_t> volume{0x00};
constexpr Field<uint8_t> pan{0x01};
constexpr Field<uint8_t> priority{0x02};
constexpr Field<uint8_t> patched{0x03};
constexpr uint32_t tremolo = 0x04;  // type, three parameters
constexpr uint32_t vibrato = 0x08;
constexpr Field<int16_t> bend_range{0x0C};
constexpr Field<int16_t> sound_count{0x0E};
constexpr uint32_t sounds = 0x10;  // words
} // namespace instrument
namespace sound {
constexpr Field<uint32_t> envelope{0x00};
constexpr Field<uint32_t> key_map{0x04};
constexpr Field<uint32_t> sample{0x08};
constexpr Field<uint8_t> pan{0x0C};
constexpr Field<uint8_t> volume{0x0D};
constexpr Field<uint8_t> patched{0x0E};
} // namespace sound
namespace envelope {
constexpr Field<int32_t> attack_time{0x00};
constexpr Field<int32_t> decay_time{0x04};  // -1: hold until stopped
constexpr Field<int32_t> release_time{0x08};
constexpr Field<uint8_t> attack_volume{0x0C};
constexpr Field<uint8_t> decay_volume{0x0D};
} // namespace envelope
namespace key_map {
constexpr Field<uint8_t> velocity_min{0x00};
constexpr Field<uint8_t> velocity_max{0x01};
constexpr Field<uint8_t> key_min{0x02};
constexpr Field<uint8_t> key_max{0x03};
constexpr Field<uint8_t> key_base{0x04};
constexpr Field<int8_t> detune{0x05};
} // namespace key_map
namespace sample_descriptor {
constexpr Field<uint32_t> data{0x00};
constexpr Field<int32_t> length{0x04};
constexpr Field<uint8_t> type{0x08};  // 0 ADPCM, 1 raw 16-bit
constexpr Field<uint8_t> patched{0x09};
constexpr Field<uint32_t> loop{0x0C};
constexpr Field<uint32_t> codebook{0x10};  // ADPCM only
} // namespace sample_descriptor
namespace sequence_table {
constexpr Field<int16_t> count{0x02};
constexpr uint32_t entries = 0x04;  // offset word, signed length word
} // namespace sequence_table

// ---------------------------------------------------------------------------------------------
// Sample loader (sample_loader.cpp).
constexpr uint32_t byte_copy = 0x8009AF30;  // func_8009AF30 (source, destination, count)

// ---------------------------------------------------------------------------------------------
// The filter chain (filter_chain.cpp): the header every filter starts with, its set-param
// codes, and the audio commands the filters append to the command list.
constexpr uint32_t init_filter_header = 0x8009AFB0;  // func_8009AFB0 (filter, pull, set-param, type)

namespace filter {
constexpr Field<uint32_t> source{0x00};
constexpr Field<uint32_t> pull{0x04};       // (filter, dmem position address, samples, offset, sp+0x10 list) -> list end
constexpr Field<uint32_t> set_param{0x08};  // (filter, code, value)
constexpr Field<int16_t> input_dmem{0x0C};
constexpr Field<int16_t> output_dmem{0x0E};
constexpr Field<int32_t> type{0x10};
constexpr uint32_t header_size = 20;
} // namespace filter
namespace filter_type {
constexpr int32_t loader = 0, resampler = 1, save = 3, envelope_mixer = 4, reverb = 5, aux_bus = 6, main_bus = 7;
} // namespace filter_type
namespace param {
constexpr uint32_t release_voice = 0, source = 1, add_input = 2, queue_update = 3, reset = 4, sample = 5,
                   output_address = 6, pitch = 7, unity_pitch = 8, start = 9, volume = 11, pan = 12,
                   start_full = 13, start_voice = 14, stop_voice = 15, fx_mix = 16;
} // namespace param

// Opcodes of the audio commands (bits 24-31 of word 0).
namespace cmd {
constexpr uint32_t adpcm = 0x01, clear = 0x02, envmix = 0x03, load = 0x04, resample = 0x05, save = 0x06,
                   segment = 0x07, setbuf = 0x08, setvol = 0x09, move = 0x0A, loadbook = 0x0B, mix = 0x0C,
                   interleave = 0x0D, pole_filter = 0x0E, setloop = 0x0F;
} // namespace cmd

// DMEM addresses the library's commands rely on.
namespace dmem {
constexpr uint32_t input = 0x000, loader_out = 0x140, chorus_load = 0x280, main_left = 0x440,
                   main_right = 0x580, aux_left = 0x6C0, aux_right = 0x800;
} // namespace dmem

// Mix buses and the save filter (buses.cpp).
constexpr uint32_t save_filter_new = 0x800980D0;  // func_800980D0 (filter)
constexpr uint32_t main_bus_new = 0x80098114;     // func_80098114 (bus, input array, maximum)
constexpr uint32_t aux_bus_new = 0x80098168;      // func_80098168 (bus, input array, maximum)
constexpr uint32_t main_bus_param = 0x800988F0;   // func_800988F0 (bus, code, value) -> 0
constexpr uint32_t main_bus_pull = 0x80098920;
constexpr uint32_t aux_bus_param = 0x8009A4F0;    // func_8009A4F0 (bus, code, value) -> 0
constexpr uint32_t aux_bus_pull = 0x8009A520;
constexpr uint32_t save_filter_param = 0x8009A600;  // func_8009A600 (filter, code, value) -> 0
constexpr uint32_t save_filter_pull = 0x8009A634;
constexpr uint32_t store_word_bytes = 0x8009A6F0;   // func_8009A6F0 (value, destination)
constexpr uint32_t load_word_bytes = 0x8009A720;    // func_8009A720 (source) -> value
namespace bus {
constexpr Field<int32_t> inputs{0x14};
constexpr Field<int32_t> max_inputs{0x18};
constexpr Field<uint32_t> input_array{0x1C};
constexpr uint32_t main_size = 32;
constexpr uint32_t aux_size = 76;  // the bus's reverb effect from +0x20
} // namespace bus
namespace save_filter {
constexpr Field<uint32_t> output{0x14};
constexpr Field<int32_t> flag{0x18};
constexpr uint32_t size = 28;
} // namespace save_filter

// Appends one command at `list` and returns the address after it.
inline uint32_t emit(uint8_t* rdram, uint32_t list, uint32_t word0, uint32_t word1) {
    write_u32(rdram, list, word0);
    write_u32(rdram, list + 4, word1);
    return list + 8;
}
// Word 0 with an 8-bit flags field and a 16-bit field, or with a 24-bit field.
constexpr uint32_t op_flags(uint32_t op, uint32_t flags, uint32_t low16) {
    return (op << 24) | ((flags & 0xFFu) << 16) | (low16 & 0xFFFFu);
}
constexpr uint32_t op_24(uint32_t op, uint32_t low24) { return (op << 24) | (low24 & 0xFFFFFFu); }
constexpr uint32_t pair16(uint32_t high, uint32_t low) { return ((high & 0xFFFFu) << 16) | (low & 0xFFFFu); }
constexpr uint32_t physical_address(uint32_t address) { return address & 0x1FFFFFFFu; }

// The commands the filters share.
inline uint32_t emit_clear(uint8_t* rdram, uint32_t list, uint32_t at, uint32_t count) {
    return emit(rdram, list, op_24(cmd::clear, at), count & 0xFFFFu);
}
inline uint32_t emit_setbuf(uint8_t* rdram, uint32_t list, uint32_t in, uint32_t out, uint32_t count) {
    return emit(rdram, list, op_flags(cmd::setbuf, 0, in), pair16(out, count));
}
inline uint32_t emit_mix(uint8_t* rdram, uint32_t list, uint32_t gain, uint32_t in, uint32_t out) {
    return emit(rdram, list, op_flags(cmd::mix, 0, gain), pair16(in, out));
}
inline uint32_t emit_move(uint8_t* rdram, uint32_t list, uint32_t from, uint32_t to, uint32_t count) {
    return emit(rdram, list, op_24(cmd::move, from), pair16(to, count));
}

// Pulls `samples` samples from a filter through the pull routine its header names: the list
// goes to the caller's sp + 0x10, so the caller's GuestFrame must hold it; returns the list end.
inline uint32_t pull_from(uint8_t* rdram, zirera_context* ctx, uint32_t source, uint32_t dmem_position,
                          uint32_t samples, uint32_t offset, uint32_t list) {
    write_u32(rdram, static_cast<uint32_t>(ctx->r29) + 0x10, list);
    return call_table_word(rdram, ctx, source + filter::pull, source, dmem_position, samples, offset);
}
// Calls a filter's set-param routine with a code and a value.
inline void set_filter_param(uint8_t* rdram, zirera_context* ctx, uint32_t f, uint32_t code, uint32_t value) {
    call_table_word(rdram, ctx, f + filter::set_param, f, code, value);
}

} // namespace brelk::game::audio
