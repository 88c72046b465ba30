// Services of the game audio and its audio library: the guest addresses of the library routines
// that the audio manager and the players call, the audio heap and the event queues with their
// record layouts, the sample DMA cache, the MIDI sequence reader, the bank formats, the
// synthesizer with its voices, and the filter chain from the sample loader to the save filter.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "brelk/game/kit.hpp"
#include "players/services.hpp"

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
constexpr Field<int32_t> physical_voices{0x00};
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

// =============================================================================================
// The game's audio manager (audio_manager.cpp): start-up, the audio thread and the sound and
// music command rings that game threads feed.
namespace brelk::game::audio {

constexpr uint32_t start_up = 0x80073734;       // func_80073734 (): once, from the boot thread
constexpr uint32_t audio_thread_entry = 0x80072D0C;  // func_80072D0C (argument): guest thread 3

// Producers, called by game threads.
constexpr uint32_t push_sound_command = 0x80072738;  // func_80072738 (16-bit command)
constexpr uint32_t push_music_command = 0x80073D30;  // func_80073D30 (32-bit command)
constexpr uint32_t play_music_looped = 0x80073DCC;   // func_80073DCC (sequence, loops)
constexpr uint32_t play_music_once = 0x80073DF4;     // func_80073DF4 (sequence)
constexpr uint32_t stop_music_command = 0x80073D8C;  // func_80073D8C ()
constexpr uint32_t music_volume_command = 0x80073DAC;  // func_80073DAC ()
constexpr uint32_t sound_start_a = 0x80073E5C;       // func_80073E5C (id, ignored)
constexpr uint32_t sound_start_b = 0x80073E84;       // func_80073E84 (id)
constexpr uint32_t sound_start_c = 0x80073EA4;       // func_80073EA4 (id)
constexpr uint32_t queue_sound_start = 0x80073EC4;   // func_80073EC4 (id)
constexpr uint32_t stop_all_sounds = 0x80073EE4;     // func_80073EE4 ()
constexpr uint32_t stop_sound = 0x80073F04;          // func_80073F04 (id)
constexpr uint32_t set_music_volume_now = 0x80072338;  // func_80072338 (): sequence volume from the music level
constexpr uint32_t sound_decay_seconds = 0x80073E18;  // func_80073E18 (id) -> f0 whole seconds of its decay
// The audio thread's side.
constexpr uint32_t stop_music = 0x800723A4;          // func_800723A4 ()
constexpr uint32_t load_and_start_sequence = 0x80072400;  // func_80072400 (n) -> 0 not now, 1 started, 2 playing
constexpr uint32_t play_sequence_once = 0x80072604;  // func_80072604 (n) -> as load-and-start
constexpr uint32_t play_sequence_looped = 0x8007269C;  // func_8007269C (n, loops) -> as load-and-start
constexpr uint32_t stop_effects_now = 0x800727C4;    // func_800727C4 ()
constexpr uint32_t stop_effect = 0x8007289C;         // func_8007289C (id)
constexpr uint32_t start_effect = 0x80072970;        // func_80072970 (id)

// Start-up's records.
constexpr uint32_t audio_heap_block = 0x800EA3F0;
constexpr uint32_t audio_heap_bytes = 0x3E800;
constexpr Global<uint32_t> sound_player_record{0x800A70A0};  // game data: the static SoundPlayer
constexpr Global<uint32_t> command_list_index{0x800A70A8};
constexpr uint32_t command_lists = 0x800EA168;  // two words
constexpr uint32_t frame_tasks = 0x800EA170;    // three words
constexpr uint32_t audio_thread = 0x800EA180;
constexpr uint32_t scheduler_messages = 0x800EA330;  // OSMessageQueue, 8 slots
constexpr uint32_t scheduler_message_slots = 0x800EA348;
constexpr uint32_t task_done_messages = 0x800EA368;  // OSMessageQueue, 8 slots
constexpr uint32_t task_done_message_slots = 0x800EA380;
constexpr Global<uint32_t> sequence_table_ptr{0x80128BF0};
constexpr Global<uint32_t> sequence_player_ptr{0x80128BF4};
constexpr Global<uint32_t> midi_sequence_ptr{0x80128BF8};
constexpr Global<uint32_t> sequence_buffer_ptr{0x80128BFC};
constexpr Global<uint32_t> sequence_length{0x80128C00};
constexpr uint32_t loop_start_marker = 0x80128C08;
constexpr uint32_t loop_end_marker = 0x80128C18;
constexpr uint32_t sound_player_config = 0x80128C28;
constexpr Global<uint32_t> slot_handles_ptr{0x80128C34};
constexpr Global<uint32_t> effects_bank_ptr{0x80128C38};
constexpr Global<uint32_t> effects_instrument_ptr{0x80128C40};
constexpr uint32_t audio_thread_stack_top = sample_dma_state;
constexpr Global<int32_t> min_block_samples{0x8012AEDC};
constexpr Global<int32_t> target_block_samples{0x8012AEE0};
constexpr Global<int32_t> max_block_samples{0x8012AEE4};
constexpr Global<uint8_t> loaded_sequence{0x8012B334};
constexpr uint32_t sequence_buffer_bytes = 20000;
constexpr uint8_t no_sequence = 0xFF;

namespace frame_task {
constexpr Field<uint32_t> buffer{0x00};
constexpr Field<int16_t> samples{0x04};
constexpr uint32_t task = 0x08;  // the scheduler task
constexpr Field<uint32_t> task_next{0x08};
constexpr Field<uint32_t> task_flags{0x10};
constexpr uint32_t os_task = 0x18;
constexpr Field<uint32_t> reply_queue{0x58};
constexpr Field<uint32_t> reply_message{0x5C};
constexpr Field<int16_t> message_type{0x60};
constexpr uint32_t message = 0x60;
constexpr Field<uint32_t> self{0x64};
constexpr uint32_t size = 0x80;
} // namespace frame_task

// The command rings and the voice table.
constexpr uint32_t sound_ring = 0x8012AEF8;  // 32 halfwords
constexpr Global<uint16_t> sound_ring_read{0x8012AEEC};
constexpr Global<uint16_t> sound_ring_write{0x8012AEEE};
constexpr Global<uint16_t> sound_ring_busy{0x8012AEF0};
constexpr uint32_t music_ring = 0x8012AFC8;  // 16 words
constexpr Global<uint16_t> music_ring_read{0x8012AFC0};
constexpr Global<uint16_t> music_ring_write{0x8012AFC2};
constexpr RecordArray voice_entries{0x8012AF40, 8, 16};
constexpr Global<uint32_t> voice_list_first{0x8012AF38};
constexpr Global<uint32_t> voice_list_last{0x8012AF3C};
namespace voice_entry {
constexpr Field<int16_t> index{0x00};
constexpr Field<int16_t> id{0x02};  // -1: free
constexpr Field<uint32_t> next{0x04};
} // namespace voice_entry
constexpr uint32_t sound_classes = 0x800B5E20;  // game data: a class byte per sound id
// The four sound levels 0..10 the option menus set.
constexpr RecordArray sound_levels{0x800C71AC, 1, 4};
constexpr Global<uint8_t> class20_level{sound_levels.at(0)};
constexpr Global<uint8_t> class10_level{sound_levels.at(1)};
constexpr Global<uint8_t> music_level{sound_levels.at(2)};
constexpr Global<uint8_t> other_level{sound_levels.at(3)};
constexpr Global<float> pitch_option_b{0x800EA074};
constexpr Global<float> pitch_option_a{0x800EA078};
constexpr int32_t level_step = 3276;
constexpr uint16_t stop_all_command = 0xFFFF;
constexpr int16_t survives_stop_all = 101;

} // namespace brelk::game::audio

// =============================================================================================
// The two players (sound_player.cpp, sequence_player.cpp) and their controls (player_controls.cpp).
namespace brelk::game::audio {

// Sound player controls: (player, ...).
constexpr uint32_t sound_set_current = 0x80090110;  // func_80090110 (player, index)
constexpr uint32_t sound_post_stop = 0x80090130;    // func_80090130 (player)
constexpr uint32_t sound_slot_state = 0x80090180;   // func_80090180 (player) -> state of the current slot
constexpr uint32_t sound_free_slot = 0x800901A0;    // func_800901A0 (player, index)
constexpr uint32_t sound_allocate_slot = 0x800901F0;  // func_800901F0 (player, sound) -> index or -1
constexpr uint32_t sound_post_pitch = 0x80090290;   // func_80090290 (player, pitch as float bits)
constexpr uint32_t sound_post_fx_mix = 0x800902F0;  // func_800902F0 (player, amount)
constexpr uint32_t sound_post_pan = 0x80090350;     // func_80090350 (player, pan)
constexpr uint32_t sound_post_volume = 0x800903B0;  // func_800903B0 (player, volume)
constexpr uint32_t sound_post_play_after = 0x80090410;  // func_80090410 (player, delay us)
constexpr uint32_t sound_post_play = 0x80090460;    // func_80090460 (player): only for a stopped slot
// Sequence player controls: (player, ...).
constexpr uint32_t sequence_state = 0x800904D0;     // func_800904D0 (player) -> state
constexpr uint32_t sequence_post_stopping = 0x800904E0;  // func_800904E0 (player)
constexpr uint32_t sequence_post_loop = 0x80090B30;  // func_80090B30 (player, start marker, end marker, count)
constexpr uint32_t sequence_post_volume = 0x80090B70;  // func_80090B70 (player, volume)
constexpr uint32_t sequence_post_sequence = 0x80090BB0;  // func_80090BB0 (player, MidiSequence)
constexpr uint32_t sequence_post_play = 0x80090BF0;  // func_80090BF0 (player)

// Sequence player (sequence_player.cpp).
constexpr uint32_t sequence_player_create = 0x800928E4;  // func_800928E4 (player, configuration)
constexpr uint32_t sequence_player_set_bank = 0x80092A70;  // func_80092A70 (player, bank)
constexpr uint32_t sequence_player_handler = 0x8009214C;  // func_8009214C (client) -> us until the next call
constexpr Global<float> tick_time_factor{0x800B6E68};    // us per tick = 1/division x this

namespace seq_player {
constexpr uint32_t client = 0x00;
constexpr Field<uint32_t> synth{0x14};
constexpr Field<uint32_t> sequence{0x18};
constexpr Field<int32_t> time{0x1C};
constexpr Field<uint32_t> bank{0x20};
constexpr Field<int32_t> tick_us{0x24};
constexpr Field<int32_t> last_delta{0x28};
constexpr Field<int32_t> state{0x2C};
constexpr Field<uint16_t> unused_ff{0x30};
constexpr Field<int16_t> volume{0x32};
constexpr Field<uint8_t> channel_count{0x34};
constexpr Field<uint8_t> config_byte{0x35};
constexpr uint32_t current = 0x38;  // the event being handled
constexpr uint32_t queue = 0x48;
constexpr Field<int32_t> frame_time{0x5C};
constexpr Field<uint32_t> channels{0x60};
constexpr Field<uint32_t> voices_first{0x64};
constexpr Field<uint32_t> voices_last{0x68};
constexpr Field<uint32_t> voices_free{0x6C};
constexpr Field<uint32_t> osc_setup{0x70};
constexpr Field<uint32_t> osc_step{0x74};
constexpr Field<uint32_t> osc_stop{0x78};
constexpr Field<uint32_t> loop_start{0x7C};
constexpr Field<uint32_t> loop_end{0x80};
constexpr Field<int32_t> loop_count{0x84};
constexpr uint32_t size = 0x88;
} // namespace seq_player
namespace seq_player_config {
constexpr Field<int32_t> voices{0x00};
constexpr Field<int32_t> events{0x04};
constexpr Field<uint8_t> channels{0x08};
constexpr Field<uint8_t> config_byte{0x09};
constexpr Field<uint32_t> heap{0x0C};
constexpr Field<uint32_t> osc_setup{0x10};
constexpr Field<uint32_t> osc_step{0x14};
constexpr Field<uint32_t> osc_stop{0x18};
} // namespace seq_player_config
namespace seq_event {
constexpr int16_t next = 0, midi = 1, send_midi = 2, tempo = 3, seq_end = 4, note_end = 5, envelope = 6,
                  send_meta = 7, tick = 9, volume = 10, loop = 11, channel_priority = 12, set_sequence = 13,
                  set_bank = 14, play = 15, stop = 16, stopping = 17, tremolo = 22, vibrato = 23;
} // namespace seq_event
constexpr int32_t player_stopped = 0, player_playing = 1, player_stopping = 2;

// Sound player (sound_player.cpp).
constexpr uint32_t sound_player_create = 0x80093084;   // func_80093084 (player, configuration)
constexpr uint32_t sound_player_handler = 0x80092B3C;  // func_80092B3C (client) -> us until the next call
constexpr uint32_t remove_slot_events = 0x80092AB0;    // func_80092AB0 (queue, slot)
constexpr Global<double> scaled_time_limit{0x800B6E70};
constexpr Global<double> smallest_pitch{0x800B6EA0};
constexpr Global<float> smallest_pitch_replacement{0x800B6EA8};

namespace snd_player {
constexpr uint32_t client = 0x00;
constexpr uint32_t queue = 0x14;
constexpr uint32_t current_event = 0x28;
constexpr Field<uint32_t> synth{0x38};
constexpr Field<int32_t> current{0x40};
constexpr Field<uint32_t> slots{0x44};
constexpr Field<int32_t> slot_count{0x48};
constexpr Field<int32_t> frame_time{0x4C};
constexpr Field<int32_t> last_delta{0x50};
constexpr Field<int32_t> time{0x54};
} // namespace snd_player
namespace snd_player_config {
constexpr Field<int32_t> slots{0x00};
constexpr Field<int32_t> events{0x04};
constexpr Field<uint32_t> heap{0x08};
} // namespace snd_player_config
namespace sound_slot {
constexpr uint32_t voice = 0x00;
constexpr Field<uint32_t> sound{0x1C};
constexpr Field<int16_t> priority{0x20};
constexpr Field<float> pitch{0x24};
constexpr Field<int32_t> state{0x28};
constexpr Field<int16_t> volume{0x2C};
constexpr Field<uint8_t> pan{0x2E};
constexpr Field<uint8_t> fx_mix{0x2F};
constexpr uint32_t size = 48;
} // namespace sound_slot
namespace snd_event {
constexpr int16_t play = 0, stop = 1, pan = 2, volume = 3, pitch = 4, tick = 5, decay = 6, end = 7, fx_mix = 8;
} // namespace snd_event
constexpr int32_t slot_stopped = 0, slot_playing = 1, slot_stopping = 2;

} // namespace brelk::game::audio

// =============================================================================================
// The announcer and the arena sounds (announcer.cpp, arena_sounds.cpp).
namespace brelk::game::audio {
constexpr uint32_t announcer_playback_step = 0x80013E80;  // func_80013E80 (): with every input-channel update
constexpr uint32_t arena_sound = 0x800112E4;     // func_800112E4 (level, mode, remaining time as float bits)
constexpr uint32_t announcer_step = 0x800131F8;  // func_800131F8 (f12 remaining time): the per-frame arena step
constexpr uint32_t referee_whistle = 0x80011A98;  // func_80011A98 (): sound 245, a stoppage with a penalty call
constexpr uint32_t announcer_flush = 0x80010F5C;  // func_80010F5C (): empties the phrase queue
constexpr uint32_t interface_event = 0x80013C4C;  // func_80013C4C (event)
constexpr uint32_t event_with_argument = 0x800126DC;  // func_800126DC (event, unused, index)
constexpr uint32_t start_sound = 0x80010F28;      // func_80010F28 (id): unless bit 15 is set
constexpr uint32_t clear_followup = 0x80010D48;   // func_80010D48 (four ignored arguments)
constexpr uint32_t front_end_phrase = 0x800136D8;  // func_800136D8 ()
constexpr uint32_t instantiate_scene = 0x800721A8;  // func_800721A8 (scene name, parent object) -> root object

// Play-by-play reactions the match simulation raises.
constexpr uint32_t player_event_sound = 0x80011584;   // (previous action state, player event, control byte)
constexpr uint32_t match_event = 0x80011888;          // (event, position address, speed bits)
constexpr uint32_t player_action_event = 0x80011F58;  // (event, position address, strength bits, flag)
constexpr uint32_t fight_event = 0x80011AEC;          // (event, position address or 0)
constexpr uint32_t announce_save = 0x80010F74;        // (event, 1 for team 0, margin bits): goalie and goal reactions
constexpr uint32_t sound_puck_taken = 222;
constexpr uint32_t event_puck_taken = 43;
constexpr uint32_t event_skid_stop = 19;
constexpr uint32_t event_timed_effect = 44;
constexpr uint32_t event_shot_on_goal = 12;
constexpr uint32_t event_one_timer = 13;
constexpr uint32_t event_clearing_shot = 17;

// The names the front end and the simulation call these by.
constexpr uint32_t announcer_holder = clear_followup;
constexpr uint32_t announcer_phrase = front_end_phrase;
constexpr uint32_t clear_announcer_timers = announcer_flush;
constexpr uint32_t start_named_entry = instantiate_scene;
constexpr uint32_t stop_song = stop_music_command;
constexpr uint32_t music_command = play_music_looped;  // (sequence, loops)
constexpr uint32_t start_song = play_music_once;
constexpr uint32_t arena_sound_control = arena_sound;  // (level, mode, value bits)
constexpr uint32_t queue_effect = queue_sound_start;
constexpr uint32_t queue_effect_stop = stop_sound;
constexpr uint32_t stop_all_effects = stop_all_sounds;
constexpr uint32_t apply_music_level = music_volume_command;
constexpr uint32_t event_option_changed = 31;  // with func_800126DC
constexpr uint32_t event_team_changed = 29;    // with func_800126DC
} // namespace brelk::game::audio

// =============================================================================================
// The announcer state block and its phrase queue (announcer.cpp), shared with the reactions and
// the arena sounds (arena_sounds.cpp).
namespace brelk::game::audio {

constexpr uint32_t enqueue_line = 0x80010D74;  // func_80010D74 (a0 count, t0 ids address, f12 wait, f14 duration)
constexpr uint32_t phrase_builder = 0x800123E0;  // func_800123E0 (list of ids ended by -1)
constexpr uint32_t announcer_reset = 0x80013A20;  // func_80013A20 ()

constexpr RecordArray announcer_queue{0x800C6C58, 16, 25};
namespace announcer_entry {
constexpr Field<int32_t> count{0x0};
constexpr uint32_t ids = 0x4;  // four halfwords
constexpr Field<uint16_t> first_id{0x4};
constexpr Field<float> duration{0xC};
} // namespace announcer_entry
constexpr Global<float> announcer_timer{0x800C6DE8};
constexpr Global<int32_t> announcer_count{0x800C6DEC};
constexpr Global<float> announcer_request_time{0x800C6DF0};
constexpr Global<float> music_cue_time{0x800C6DF4};
constexpr Global<int32_t> announcer_enabled{0x800C6DF8};
constexpr Global<int32_t> arena_sequence_enabled{0x800C6DFC};
constexpr uint32_t sound_length_classes = 0x800A3890;  // game data: a byte per sound id
constexpr uint32_t sound_class_lengths = 0x800A37E8;   // game data: a float per class

constexpr Global<int32_t> arena_state6{0x800C6BE0};
constexpr Global<int32_t> crowd_level{0x800C6BE4};
constexpr Global<int32_t> arena_sequence_index{0x800C6BE8};
constexpr Global<int32_t> arena_mode_sound{0x800C6BEC};
constexpr Global<int32_t> arena_timed_state{0x800C6BF0};
constexpr Global<float> arena_timed_end{0x800C6BF4};
constexpr Global<int32_t> countdown_state{0x800C6BF8};
constexpr Global<float> match_event_gate{0x800C6BFC};
constexpr Global<float> quarter_second_gate{0x800C6C00};
constexpr Global<float> one_second_gate{0x800C6C04};
constexpr Global<float> announcer_followup_time{0x800C6C08};
constexpr Global<int32_t> player_event12_count{0x800C6C0C};
constexpr Global<int32_t> announcer_followup_pending{0x800C6C10};
constexpr Global<int32_t> full_reset_word{0x800C6C14};
constexpr Global<uint16_t> cleared_half_a{0x800C6C18};
constexpr Global<float> cleared_float{0x800C6C1C};
constexpr Global<uint16_t> cleared_half_b{0x800C6C20};
constexpr Global<float> fight_sound_gate{0x800C6C24};
constexpr Global<float> arena_start_time{0x800C6C28};
constexpr Global<uint16_t> arena_timed_sound{0x800C6C2C};
constexpr uint32_t action_rotations = 0x800C6C2E;     // 4 bytes
constexpr uint32_t player_event_history = 0x800C6C38;  // 5 halfwords
constexpr uint32_t event_rotations = 0x800C6C42;      // 5 bytes
constexpr uint32_t goalie_history = 0x800C6C48;       // 5 halfwords
constexpr uint32_t goal_rotations = 0x800C6C52;       // 6 bytes
constexpr Global<uint8_t> followup_rotation{0x800C6C45};
constexpr Global<uint8_t> music_cue_rotation{0x800C6C57};
constexpr Global<uint8_t> rotations_cleared{0x800A37E4};  // game data: 0 until the first reset
constexpr uint32_t team_names_first = 0x800AA540;   // game data: a name id per team id
constexpr uint32_t team_names_second = 0x800AA57C;  // game data: the names' second reading

constexpr uint16_t no_sound = 0xFFFF;

// Stops the line playing now when it would still run for more than `k` seconds.
void cut_off_long_line(uint8_t* rdram, zirera_context* ctx, double k);
// A line request: stamps the request time and, while the announcer is enabled, queues one id.
void request_line(uint8_t* rdram, zirera_context* ctx, uint16_t id, float wait, float duration);
// Starts a sound through the sound ring unless its bit 15 is set.
void start_unless_silent(uint8_t* rdram, zirera_context* ctx, uint16_t id);
// Queues an entry of `count` ids read from guest memory, with no stamp and no enable test.
void enqueue_ids(uint8_t* rdram, zirera_context* ctx, uint32_t count, uint32_t ids, float wait, float duration);
// The entry of a line table at its rotation byte; the byte moves on, wrapping at `entries`.
uint16_t next_line(uint8_t* rdram, uint32_t table, uint32_t entries, uint32_t rotation);
// A reaction's five most recent lines: whether `id` is among them, and the shift that adds one.
bool in_history(const uint8_t* rdram, uint32_t history, uint16_t id);
void remember_line(uint8_t* rdram, uint32_t history, uint16_t id);
// Builds a phrase from ids (ended by -1 here) in the caller's frame and hands it to the builder.
void say_phrase(uint8_t* rdram, zirera_context* ctx, std::initializer_list<int16_t> ids);

// ---------------------------------------------------------------------------------------------
// The face-off announcer and the strength tracking around a face-off's set-up (team_phrases.cpp).
constexpr uint32_t faceoff_cue = 0x80012D00;     // func_80012D00 (cue: 24, 26, 49 or 50)
constexpr uint32_t track_strength = 0x8001307C;  // func_8001307C (1 before the players are placed, 0 after)
// Strength flags of the announcer block (team_phrases.cpp); the match start raises the first.
constexpr Global<uint8_t> uneven_pending{0x800C6E00};  // announce the power play at the next face-off
constexpr uint32_t strength_phrase = 0x80012800;    // func_80012800 (team, 68 even, 69 full strength, 70 still short)
constexpr uint32_t power_play_phrase = 0x80012BBC;  // func_80012BBC (team with more players)

} // namespace brelk::game::audio

// =============================================================================================
// Neighbours whose folders do not name these yet.
namespace brelk::game::audio::players {
constexpr uint32_t behaviour_routine = ::brelk::game::players::object_type_callback;  // func_80071D54 (kind) -> behaviour routine address
} // namespace brelk::game::audio::players
