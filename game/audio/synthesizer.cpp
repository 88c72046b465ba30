// The synthesizer: opening and closing the library, building the filter graph of its physical
// voices and buses, the pools of voices and update records, and the audio frame that calls the
// players' handlers in sample order and pulls the graph into an audio command list.
#include <cstdint>
#include <cstdio>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "vesper/error_handling.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
void func_80093650(uint8_t* rdram, zirera_context* ctx);
void func_800978A0(uint8_t* rdram, zirera_context* ctx);
void func_80093318(uint8_t* rdram, zirera_context* ctx);
}

namespace brelk::game::audio {

void audio_heap_exhausted(const char* record, uint32_t count, uint32_t size) {
    char text[160];
    std::snprintf(text, sizeof text, "The audio heap has no room for the %s (%u x %u bytes)", record, count, size);
    vesper::error_handling::message_box(text);
    vesper::error_handling::quick_exit(__FILE__, __LINE__, "allocate_records", 1);
}

uint32_t allocate_records(uint8_t* rdram, zirera_context* ctx, uint32_t heap, uint32_t count, uint32_t size,
                          const char* record) {
    GuestFrame frame(rdram, ctx, 0x18);
    frame.set_outgoing_arg(4, size);
    const uint32_t block = call_with(rdram, ctx, heap_alloc, 0u, 0u, heap, count);
    if (block == 0) [[unlikely]] audio_heap_exhausted(record, count, size);
    return block;
}

uint32_t translated(uint8_t* rdram, zirera_context* ctx, uint32_t address) {
    return call_with(rdram, ctx, kernel::os::virtual_to_physical, address);
}

} // namespace brelk::game::audio

namespace {

constexpr int32_t sub_frame_samples = 160;
constexpr int32_t no_client_due = 0x7FFFFFFF;

// trunc((float)((double)((float)rate x (float)us) / divisor + 0.5)), single and double steps as
// the guest takes them.
int32_t microseconds_to_samples(int32_t rate, int32_t microseconds, double divisor) {
    const float product = cvt_s_w(rate) * cvt_s_w(microseconds);
    return trunc_w(to_single(to_double(product) / divisor + 0.5));
}

// The client due soonest (the first of equal ones), 0 when none is due within 0x7FFFFFFF samples.
uint32_t client_due_first(const uint8_t* rdram, uint32_t s) {
    const int32_t now = get(rdram, s, synth::sample_time);
    int32_t bound = no_client_due;
    uint32_t picked = 0;
    for (uint32_t c = get(rdram, s, synth::clients); c != 0; c = get(rdram, c, client::next)) {
        const int32_t wait = static_cast<int32_t>(static_cast<uint32_t>(get(rdram, c, client::next_call)) -
                                                  static_cast<uint32_t>(now));
        if (wait < bound) {
            bound = wait;
            picked = c;
        }
    }
    return picked;
}

} // namespace

extern "C" {

// Closes the library: drops the clients and forgets the synthesizer.
void func_800910C4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x18);
    if (get(rdram, audio_synth_ptr) != 0) {
        call_local(func_800978A0, rdram, ctx, s);
        set(rdram, audio_synth_ptr, 0u);
    }
}

// Opens the library once: remembers the synthesizer and builds its graph.
void func_800910FC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t config = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x18);
    if (get(rdram, audio_synth_ptr) == 0) {
        set(rdram, audio_synth_ptr, s);
        call_local(func_80093650, rdram, ctx, s, config);
    }
}

// Empty routine of the synthesizer's object file.
void func_800912B8(uint8_t*, zirera_context*) {}

// Empty routine of the synthesizer's object file.
void func_80093280(uint8_t*, zirera_context*) {}

// Converts microseconds to samples at the output rate, rounded down to a multiple of 16.
void func_80093288(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const int32_t samples = microseconds_to_samples(get(rdram, s, synth::output_rate), arg_s32(ctx, 1),
                                                    get(rdram, samples_time_divisor));
    set_result(ctx, static_cast<uint32_t>(samples) & ~15u);
}

// Moves a physical voice to the list of voices released during this frame.
void func_800932E0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t pv = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, unlink_node, pv);
    call_with(rdram, ctx, link_after, pv, s + synth::released_voices);
}

// Makes the voices released during the frame free again.
void func_80093318(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    for (uint32_t pv = read_u32(rdram, s + synth::released_voices); pv != 0;
         pv = read_u32(rdram, s + synth::released_voices)) {
        call_with(rdram, ctx, unlink_node, pv);
        call_with(rdram, ctx, link_after, pv, s + synth::free_voices);
    }
}

// Returns an update record to the open synthesizer's pool.
void func_80093378(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t u = arg_u32(ctx, 0);
    const uint32_t s = get(rdram, audio_synth_ptr);
    set(rdram, u, update::next, get(rdram, s, synth::free_updates));
    set(rdram, s, synth::free_updates, u);
}

// Takes an update record from the open synthesizer's pool; 0 when it is empty.
void func_80093390(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = get(rdram, audio_synth_ptr);
    const uint32_t u = get(rdram, s, synth::free_updates);
    if (u != 0) {
        set(rdram, s, synth::free_updates, get(rdram, u, update::next));
        set(rdram, u, update::next, 0u);
    }
    set_result(ctx, u);
}

// Empty routine of the synthesizer's object file.
void func_800933C0(uint8_t*, zirera_context*) {}

// Builds one audio frame: calls every client's handler when it falls due, in sample order, then
// pulls the graph in sub-frames of at most 160 samples into the command list.
void func_800933C8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t start = arg_u32(ctx, 0);
    const uint32_t count_out = arg_u32(ctx, 1);
    uint32_t output = arg_u32(ctx, 2);
    int32_t remaining = arg_s32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t s = get(rdram, audio_synth_ptr);
    if (get(rdram, s, synth::clients) == 0) {
        write_u32(rdram, count_out, 0u);
        set_result(ctx, start);
        return;
    }
    uint32_t due = client_due_first(rdram, s);
    // With every client 0x7FFFFFFF samples or more away, none is picked and none is called.
    if (due != 0) set(rdram, s, synth::parameter_time, get(rdram, due, client::next_call));
    while (due != 0 && static_cast<int32_t>(static_cast<uint32_t>(get(rdram, due, client::next_call)) -
                                            static_cast<uint32_t>(get(rdram, s, synth::sample_time))) < remaining) {
        set(rdram, s, synth::parameter_time, get(rdram, s, synth::parameter_time) & ~15);
        const int32_t wait = static_cast<int32_t>(call_table_word(rdram, ctx, due + client::handler, due));
        const int32_t n =
            microseconds_to_samples(get(rdram, s, synth::output_rate), wait, get(rdram, handler_time_divisor));
        set(rdram, due, client::next_call,
            static_cast<int32_t>(static_cast<uint32_t>(get(rdram, due, client::next_call)) + static_cast<uint32_t>(n)));
        due = client_due_first(rdram, s);
        if (due != 0) set(rdram, s, synth::parameter_time, get(rdram, due, client::next_call));
    }

    const uint32_t position = frame.local(0x20);
    uint32_t list = start;
    while (remaining > 0) {
        const int32_t n = remaining < sub_frame_samples ? remaining : sub_frame_samples;
        list = emit(rdram, list, op_24(cmd::segment, 0), 0u);
        const uint32_t save = get(rdram, s, synth::output_filter);
        set_filter_param(rdram, ctx, save, param::output_address, output);
        write_u16(rdram, position, 0);
        list = pull_from(rdram, ctx, save, position, static_cast<uint32_t>(n),
                         static_cast<uint32_t>(get(rdram, s, synth::sample_time)), list);
        remaining -= n;
        output += 4u * static_cast<uint32_t>(n);
        set(rdram, s, synth::sample_time, wrapping_add(get(rdram, s, synth::sample_time), n));
    }
    write_u32(rdram, count_out, (list - start) / 8);
    call_local(func_80093318, rdram, ctx, s);
    set_result(ctx, list);
}

// Builds the synthesizer's graph: save filter, auxiliary and main buses, the effect, the physical
// voices with their loader, resampler and envelope mixer, and the pool of update records.
void func_80093650(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t config = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t h = get(rdram, config, synth_config::heap_address);
    const int32_t voices = get(rdram, config, synth_config::max_voices);
    const uint32_t p = static_cast<uint32_t>(voices);

    set(rdram, s, synth::clients, 0u);
    set(rdram, s, synth::sample_time, 0);
    set(rdram, s, synth::parameter_time, 0);
    set(rdram, s, synth::voice_count, voices);
    set(rdram, s, synth::largest_pull, sub_frame_samples);
    set(rdram, s, synth::output_rate, get(rdram, config, synth_config::output_rate));
    set(rdram, s, synth::dma_setup, get(rdram, config, synth_config::dma_setup));

    const uint32_t save = allocate_records(rdram, ctx, h, 1, save_filter::size, "save filter");
    call_with(rdram, ctx, save_filter_new, save);
    set(rdram, s, synth::output_filter, save);

    const uint32_t aux = allocate_records(rdram, ctx, h, 1, bus::aux_size, "auxiliary bus");
    set(rdram, s, synth::aux_buses, aux);
    set(rdram, s, synth::aux_bus_count, 1);
    const uint32_t aux_inputs = allocate_records(rdram, ctx, h, p, 4, "auxiliary bus inputs");
    call_with(rdram, ctx, aux_bus_new, aux, aux_inputs, p);

    const uint32_t main = allocate_records(rdram, ctx, h, 1, bus::main_size, "main bus");
    set(rdram, s, synth::main_bus, main);
    const uint32_t main_inputs = allocate_records(rdram, ctx, h, p, 4, "main bus inputs");
    call_with(rdram, ctx, main_bus_new, main, main_inputs, p);

    if (get(rdram, config, synth_config::effect_type) == 0) {
        call_with(rdram, ctx, main_bus_param, main, param::add_input, aux);
    } else {
        call_with(rdram, ctx, create_effect, s, 0u, config, h);
    }

    for (uint32_t head : {synth::free_voices, synth::allocated_voices, synth::released_voices}) {
        write_u32(rdram, s + head, 0u);
        write_u32(rdram, s + head + 4, 0u);
    }

    const uint32_t pvs = allocate_records(rdram, ctx, h, p, physical_voice::size, "physical voices");
    const uint32_t dma_setup = get(rdram, s, synth::dma_setup);
    for (uint32_t i = 0; i < p; ++i) {
        const uint32_t pv = pvs + i * physical_voice::size;
        call_with(rdram, ctx, link_after, pv, s + synth::free_voices);
        set(rdram, pv, physical_voice::owner, 0u);
        call_with(rdram, ctx, loader_new, pv + physical_voice::loader, dma_setup, h);
        call_with(rdram, ctx, loader_param, pv + physical_voice::loader, param::source, 0u);
        call_with(rdram, ctx, resampler_new, pv + physical_voice::resampler, h);
        call_with(rdram, ctx, resampler_param, pv + physical_voice::resampler, param::source,
                  pv + physical_voice::loader);
        call_with(rdram, ctx, mixer_new, pv + physical_voice::mixer, h);
        call_with(rdram, ctx, mixer_param, pv + physical_voice::mixer, param::source, pv + physical_voice::resampler);
        call_with(rdram, ctx, aux_bus_param, aux, param::add_input, pv + physical_voice::mixer);
        set(rdram, pv, physical_voice::channel, pv + physical_voice::mixer);
    }

    call_with(rdram, ctx, save_filter_param, save, param::source, main);

    const uint32_t records = static_cast<uint32_t>(get(rdram, config, synth_config::update_count));
    const uint32_t updates = allocate_records(rdram, ctx, h, records, update::size, "update records");
    set(rdram, s, synth::free_updates, 0u);
    for (uint32_t i = 0; i < records; ++i) {
        const uint32_t u = updates + i * update::size;
        set(rdram, u, update::next, get(rdram, s, synth::free_updates));
        set(rdram, s, synth::free_updates, u);
    }
    set(rdram, s, synth::heap_address, h);
}

// Drops every client of the synthesizer.
void func_800978A0(uint8_t* rdram, zirera_context* ctx) { set(rdram, arg_u32(ctx, 0), synth::clients, 0u); }

} // extern "C"
