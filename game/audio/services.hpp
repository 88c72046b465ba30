// Services of the game audio and its audio library: the guest addresses of the library routines
// that the audio manager and the players call, the audio heap and the event queues with their
// record layouts, the sample DMA cache, the MIDI sequence reader, the bank formats, the
// synthesizer with its voices, and the filter chain from the sample loader to the save filter.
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
// The synthesizer (synthesizer.cpp): its record, the clients it calls, its physical voices and
// update records, and the audio frame.
constexpr uint32_t close_synthesizer = 0x800910C4;  // func_800910C4 (synthesizer)
constexpr uint32_t open_synthesizer = 0x800910FC;   // func_800910FC (synthesizer, configuration)
constexpr uint32_t time_to_samples = 0x80093288;    // func_80093288 (synthesizer, microseconds) -> samples, multiple of 16
constexpr uint32_t release_physical_voice = 0x800932E0;  // func_800932E0 (synthesizer, physical voice)
constexpr uint32_t recycle_released_voices = 0x80093318;  // func_80093318 (synthesizer)
constexpr uint32_t give_back_update = 0x80093378;   // func_80093378 (update record)
constexpr uint32_t take_update = 0x80093390;        // func_80093390 () -> update record or 0
constexpr uint32_t audio_frame = 0x800933C8;        // func_800933C8 (list, count out, output, samples) -> list end
constexpr uint32_t setup_synthesizer = 0x80093650;  // func_80093650 (synthesizer, configuration)
constexpr uint32_t clear_clients = 0x800978A0;      // func_800978A0 (synthesizer)

constexpr uint32_t audio_synth = 0x800EA3A0;
constexpr Global<uint32_t> audio_synth_ptr{0x800A9080};  // the open synthesizer, 0 while closed
constexpr Global<double> samples_time_divisor{0x800B6EB0};  // microseconds x rate / this = samples
constexpr Global<double> handler_time_divisor{0x800B6EB8};
namespace synth {
constexpr Field<uint32_t> clients{0x00};
constexpr uint32_t free_voices = 0x04, allocated_voices = 0x0C, released_voices = 0x14;  // AudioLink heads
constexpr Field<int32_t> parameter_time{0x1C};
constexpr Field<int32_t> sample_time{0x20};
constexpr Field<uint32_t> dma_setup{0x24};
constexpr Field<uint32_t> heap_address{0x28};
constexpr Field<uint32_t> free_updates{0x2C};
constexpr Field<uint32_t> main_bus{0x30};
constexpr Field<uint32_t> aux_buses{0x34};
constexpr Field<uint32_t> output_filter{0x38};
constexpr Field<int32_t> voice_count{0x3C};
constexpr Field<int32_t> aux_bus_count{0x40};
constexpr Field<int32_t> output_rate{0x44};
constexpr Field<int32_t> largest_pull{0x48};
constexpr uint32_t size = 76;
} // namespace synth
namespace synth_config {
constexpr Field<int32_t> max_voices{0x04};
constexpr Field<int32_t> update_count{0x08};
constexpr Field<uint32_t> dma_setup{0x10};
constexpr Field<uint32_t> heap_address{0x14};
constexpr Field<int32_t> output_rate{0x18};
constexpr Field<uint8_t> effect_type{0x1C};
constexpr Field<uint32_t> custom_preset{0x20};  // effect type 6
} // namespace synth_config
namespace client {
constexpr Field<uint32_t> next{0x00};
constexpr Field<uint32_t> data{0x04};
constexpr Field<uint32_t> handler{0x08};  // (client) -> microseconds until the next call
constexpr Field<int32_t> next_call{0x10};
constexpr uint32_t size = 20;
} // namespace client
namespace physical_voice {
constexpr Field<uint32_t> owner{0x08};
constexpr Field<uint32_t> channel{0x0C};  // its envelope mixer
constexpr uint32_t loader = 0x10, resampler = 0x58, mixer = 0x8C;
constexpr Field<int32_t> offset{0xD8};  // added to the time of every update posted to it
constexpr uint32_t size = 220;
} // namespace physical_voice
namespace update {
constexpr Field<uint32_t> next{0x00};
constexpr Field<int32_t> time{0x04};
constexpr Field<int16_t> code{0x08};
constexpr Field<int16_t> unity{0x0A};
constexpr Field<uint32_t> value{0x0C};
constexpr Field<int32_t> ramp{0x10};
// A full start's fields.
constexpr Field<float> pitch{0x0C};
constexpr Field<int16_t> volume{0x10};
constexpr Field<uint8_t> pan{0x12};
constexpr Field<uint8_t> fx_mix{0x13};
constexpr Field<int32_t> start_ramp{0x14};
constexpr Field<uint32_t> sample{0x18};
constexpr uint32_t size = 28;
} // namespace update

// The stop for an audio-heap allocation that found no room: names the record and the request.
[[noreturn]] void audio_heap_exhausted(const char* record, uint32_t count, uint32_t size);
// count x size bytes from a heap for a record of the library's graph; no room ends the program.
uint32_t allocate_records(uint8_t* rdram, zirera_context* ctx, uint32_t heap, uint32_t count, uint32_t size,
                          const char* record);

// ---------------------------------------------------------------------------------------------
// Voice operations (voices.cpp).
constexpr uint32_t add_client = 0x800978B0;        // func_800978B0 (synthesizer, client)
constexpr uint32_t stop_voice = 0x80097900;        // func_80097900 (synthesizer, voice)
constexpr uint32_t free_voice = 0x80097980;        // func_80097980 (synthesizer, voice)
constexpr uint32_t set_voice_volume = 0x80097A30;  // func_80097A30 (synthesizer, voice, volume, ramp us)
constexpr uint32_t set_voice_pitch = 0x80097AD0;   // func_80097AD0 (synthesizer, voice, ratio as float bits)
constexpr uint32_t obtain_physical_voice = 0x80097B60;  // func_80097B60 (synthesizer, result out, priority) -> 1 stolen
constexpr uint32_t allocate_voice = 0x80097C48;    // func_80097C48 (synthesizer, voice, configuration) -> 1 bound
constexpr uint32_t cents_to_ratio = 0x80097D90;    // func_80097D90 (cents) -> f0 ratio
constexpr uint32_t start_voice_full = 0x80097DE0;  // func_80097DE0 (synthesizer, voice, sample, pitch bits, sp+0x10 volume, pan, fx mix, ramp us)
constexpr uint32_t set_voice_pan = 0x80097ED0;     // func_80097ED0 (synthesizer, voice, pan)
constexpr uint32_t set_voice_fx_mix = 0x80097F60;  // func_80097F60 (synthesizer, voice, amount)
constexpr uint32_t set_voice_priority = 0x80098000;  // func_80098000 (synthesizer, voice, priority)
constexpr uint32_t start_voice = 0x80098010;       // func_80098010 (synthesizer, voice, sample)

constexpr Global<float> cents_factor_up{0x800B6F30};
constexpr Global<float> cents_factor_down{0x800B6F34};
namespace voice {
constexpr Field<uint32_t> physical{0x08};
constexpr Field<uint32_t> cleared{0x0C};
constexpr Field<uint32_t> owner{0x10};
constexpr Field<int16_t> state{0x14};
constexpr Field<int16_t> priority{0x16};
constexpr Field<int16_t> effect_bus{0x18};
constexpr Field<int16_t> unity{0x1A};
constexpr uint32_t size = 28;
} // namespace voice
namespace voice_config {
constexpr Field<int16_t> priority{0x00};
constexpr Field<int16_t> effect_bus{0x02};
constexpr Field<uint8_t> unity{0x04};
} // namespace voice_config
constexpr int32_t stolen_voice_delay = 512;  // samples a stolen voice sounds on for its old owner
constexpr int32_t stolen_voice_fade = 448;

// ---------------------------------------------------------------------------------------------
// Sample loader (sample_loader.cpp).
constexpr uint32_t loader_new = 0x80098244;    // func_80098244 (loader, DMA set-up routine, heap)
constexpr uint32_t loader_param = 0x80098A40;  // func_80098A40 (loader, code, value)
constexpr uint32_t raw_loader_pull = 0x80098C14;
constexpr uint32_t adpcm_loader_pull = 0x800990EC;
constexpr uint32_t byte_copy = 0x8009AF30;  // func_8009AF30 (source, destination, count)
namespace loader {
constexpr Field<uint32_t> state{0x14};
constexpr Field<uint32_t> loop_state{0x18};
constexpr Field<uint32_t> loop_start{0x1C};
constexpr Field<uint32_t> loop_end{0x20};
constexpr Field<int32_t> loop_count{0x24};  // -1 endless, 0 play through
constexpr Field<uint32_t> sample{0x28};
constexpr Field<int32_t> book_size{0x2C};
constexpr Field<uint32_t> request{0x30};    // (ROM address, bytes, DMA state) -> physical address
constexpr Field<uint32_t> dma_state{0x34};
constexpr Field<int32_t> position{0x38};
constexpr Field<int32_t> consumed{0x3C};   // samples of the current 16-sample frame used
constexpr Field<int32_t> first{0x40};
constexpr Field<uint32_t> read_position{0x44};
constexpr uint32_t size = 72;
} // namespace loader
namespace sample_loop {
constexpr Field<uint32_t> start{0x00};
constexpr Field<uint32_t> end{0x04};
constexpr Field<int32_t> count{0x08};
constexpr uint32_t state = 0x0C;  // ADPCM: 32 bytes of decoder state at the loop start
} // namespace sample_loop
namespace codebook {
constexpr Field<int32_t> order{0x00};
constexpr Field<int32_t> predictors{0x04};
constexpr uint32_t coefficients = 0x08;
} // namespace codebook
constexpr uint8_t adpcm_sample = 0, raw_sample = 1;  // sample descriptor kinds

// ---------------------------------------------------------------------------------------------
// Resampler (resampler.cpp).
constexpr uint32_t resampler_new = 0x800981BC;   // func_800981BC (resampler, heap)
constexpr uint32_t resampler_pull = 0x8009967C;
constexpr uint32_t resampler_param = 0x8009A750;  // alResampleParam (resampler, code, value) -> 0
constexpr Global<double> largest_pitch_ratio{0x800B6F98};
constexpr Global<float> capped_pitch_ratio{0x800B6FA0};
namespace resampler {
constexpr Field<uint32_t> state{0x14};
constexpr Field<float> ratio{0x18};
constexpr Field<int32_t> unity{0x1C};
constexpr Field<float> carry{0x20};
constexpr Field<int32_t> first{0x24};
constexpr Field<int32_t> spare{0x28};
constexpr Field<int32_t> spare2{0x2C};
constexpr Field<int32_t> started{0x30};
constexpr uint32_t size = 52;
} // namespace resampler

// ---------------------------------------------------------------------------------------------
// Envelope mixer (envelope_mixer.cpp).
constexpr uint32_t mixer_new = 0x800982EC;     // func_800982EC (mixer, heap)
constexpr uint32_t mixer_param = 0x800999A4;   // func_800999A4 (mixer, code, value) -> 0
constexpr uint32_t mixer_pull = 0x80099F9C;
constexpr uint32_t equal_power_table = 0x800A9310;  // 128 halfwords
constexpr uint32_t ramp_lookup = 0x800A9410;        // 8 doubles
constexpr Global<double> ramp_multiplier{0x800B6FB0};
constexpr Global<double> ramp_fraction_scale{0x800B6FB8};
namespace mixer {
constexpr Field<uint32_t> state{0x14};
constexpr Field<int16_t> pan{0x18};
constexpr Field<int16_t> volume{0x1A};
constexpr Field<int16_t> left{0x1C};
constexpr Field<int16_t> right{0x1E};
constexpr Field<int16_t> dry{0x20};
constexpr Field<int16_t> wet{0x22};
constexpr Field<uint16_t> left_rate_fraction{0x24};
constexpr Field<int16_t> left_rate{0x26};
constexpr Field<int16_t> left_target{0x28};
constexpr Field<uint16_t> right_rate_fraction{0x2A};
constexpr Field<int16_t> right_rate{0x2C};
constexpr Field<int16_t> right_target{0x2E};
constexpr Field<int32_t> mixed{0x30};
constexpr Field<int32_t> segment{0x34};
constexpr Field<int32_t> first{0x38};
constexpr Field<uint32_t> pending_first{0x3C};
constexpr Field<uint32_t> pending_last{0x40};
constexpr Field<uint32_t> spare{0x44};
constexpr Field<int32_t> motion{0x48};
constexpr uint32_t size = 76;
} // namespace mixer

// ---------------------------------------------------------------------------------------------
// Reverb effect (reverb.cpp).
constexpr uint32_t create_effect = 0x80098850;  // func_80098850 (synthesizer, bus index, configuration, heap) -> effect
constexpr uint32_t effect_new = 0x80098430;     // func_80098430 (effect, configuration, heap)
constexpr uint32_t effect_param = 0x8009B880;   // func_8009B880 (effect, code, value) -> 0
constexpr uint32_t effect_section_param = 0x8009B668;  // func_8009B668 (effect, code, value address) -> 0
constexpr uint32_t effect_pull = 0x8009B898;
namespace effect {
constexpr Field<uint32_t> base{0x14};
constexpr Field<uint32_t> write{0x18};
constexpr Field<int32_t> length{0x1C};
constexpr Field<uint32_t> sections{0x20};
constexpr Field<uint8_t> section_count{0x24};
constexpr Field<uint32_t> section_param{0x28};
constexpr uint32_t size = 44;
constexpr uint32_t in_aux_bus = 0x20;
} // namespace effect
namespace effect_section {
constexpr Field<uint32_t> input_tap{0x00};
constexpr Field<uint32_t> output_tap{0x04};
constexpr Field<int16_t> feed_forward{0x08};
constexpr Field<int16_t> feedback{0x0A};
constexpr Field<int16_t> gain{0x0C};
constexpr Field<float> chorus_increment{0x10};
constexpr Field<float> chorus_phase{0x14};
constexpr Field<int32_t> chorus_offset{0x18};
constexpr Field<float> chorus_gain{0x1C};
constexpr Field<uint32_t> low_pass{0x20};
constexpr Field<uint32_t> chorus{0x24};  // a resampler record
constexpr uint32_t size = 40;
} // namespace effect_section
namespace low_pass {
constexpr Field<int16_t> cutoff{0x00};
constexpr Field<int16_t> gain{0x02};
constexpr uint32_t coefficients = 0x08;  // 16 halfwords
constexpr Field<uint32_t> state{0x28};
constexpr Field<int32_t> first{0x2C};
constexpr uint32_t size = 48;
} // namespace low_pass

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
// A 32-bit sum that wraps as the guest's addu does (sample counters run on for ever).
constexpr int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Calls a routine of this folder by its symbol with arguments as call_with places them.
template <typename... Args>
inline uint32_t call_local(zirera_func_t* routine, uint8_t* rdram, zirera_context* ctx, Args... args) {
    detail::put_arguments(rdram, ctx, args...);
    routine(rdram, ctx);
    return result_u32(ctx);
}
// The physical address of a guest address, through the OS's translation.
uint32_t translated(uint8_t* rdram, zirera_context* ctx, uint32_t address);

// Calls a filter's set-param routine with a code and a value.
inline void set_filter_param(uint8_t* rdram, zirera_context* ctx, uint32_t f, uint32_t code, uint32_t value) {
    call_table_word(rdram, ctx, f + filter::set_param, f, code, value);
}

} // namespace brelk::game::audio
