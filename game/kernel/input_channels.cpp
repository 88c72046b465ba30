// Controller input channels: pad readings turned into held words, new presses, stick bytes and
// 56 time-stamped channels, the queries over time windows, menu auto-repeat, and the frame
// input step that fixes each frame's window and keeps the stored times small.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
namespace skaters = brelk::game::simulation::players;

namespace {

constexpr uint32_t history_length = 8;
constexpr uint32_t channel_count = 56;
// Times a forgotten history holds: far before any window.
constexpr float forgotten_time = -512.0f;
// The frame step rebases every stored time once the clock passes this.
constexpr double rebase_limit = 6.5;
constexpr double rebase_step = 6.0;
// A flush argument that keeps the history of channel 7 of every port.
constexpr uint32_t keep_channel_7 = 0x40404040;
constexpr uint32_t kept_channel = 7;

// Auto-repeat flags.
constexpr uint32_t repeat_queried = 1;
constexpr uint32_t repeat_fired = 2;
constexpr uint32_t repeat_armed = 4;
constexpr uint32_t repeat_first_delay_passed = 8;

// Stick bytes beyond these give D-pad bits.
constexpr int8_t stick_dpad_threshold = 40;
// Game data: the catch-up offset of a repeat that fell more than one interval behind.
constexpr uint32_t repeat_catch_up = 0x800AC9A8;

constexpr uint16_t dpad_left = 0x0200, dpad_right = 0x0100, dpad_down = 0x0400, dpad_up = 0x0800;

uint32_t channel_address(int32_t channel) { return input_channels.base + static_cast<uint32_t>(channel) * input_channels.stride; }
uint8_t state_entry(const uint8_t* rdram, uint32_t channel, uint32_t i) { return read_u8(rdram, channel + input_channel::states + i); }
uint32_t time_entry(uint32_t channel, uint32_t i) { return channel + input_channel::times + 4 * i; }

bool kinds_match(uint8_t state, int32_t kinds) {
    return state == 0 ? (kinds & static_cast<int32_t>(event_press)) != 0 : (kinds & static_cast<int32_t>(event_release)) != 0;
}

// The no-op interrupt mask of the OS library, raised around each read of shared input state.
uint32_t raise_mask(uint8_t* rdram, zirera_context* ctx) { return call_with(rdram, ctx, os::set_interrupt_mask, 1u); }
void restore_mask(uint8_t* rdram, zirera_context* ctx, uint32_t mask) { call_with(rdram, ctx, os::set_interrupt_mask, mask); }

float rebased(float t) { return to_single(to_double(t) - rebase_step); }
void rebase_at(uint8_t* rdram, uint32_t address) { write_f32(rdram, address, rebased(read_f32(rdram, address))); }

void forget_channel(uint8_t* rdram, uint32_t channel) {
    set(rdram, channel, input_channel::repeat_flags, 0u);
    for (uint32_t i = 0; i < history_length; ++i) write_f32(rdram, time_entry(channel, i), forgotten_time);
}

} // namespace

extern "C" {

void func_80024F50(uint8_t* rdram, zirera_context* ctx);
void func_80025F38(uint8_t* rdram, zirera_context* ctx);
void func_800262EC(uint8_t* rdram, zirera_context* ctx);
void func_80026454(uint8_t* rdram, zirera_context* ctx);
void func_800265CC(uint8_t* rdram, zirera_context* ctx);
void func_80026614(uint8_t* rdram, zirera_context* ctx);

// Finds an event of the given kinds with from < time <= to, newest or oldest first; its time
// goes to the sixth argument.
void func_80024F50(uint8_t* rdram, zirera_context* ctx) {
    uint32_t channel = channel_address(static_cast<int16_t>(arg_u32(ctx, 0)));
    float from = bits_to_float(arg_u32(ctx, 1)), to = bits_to_float(arg_u32(ctx, 2));
    int32_t kinds = static_cast<int16_t>(arg_u32(ctx, 3));
    bool newest_first = static_cast<int16_t>(stack_arg(rdram, ctx, 4)) != 0;
    uint32_t out = stack_arg(rdram, ctx, 5);
    if (newest_first) {
        for (uint32_t i = 0; i < history_length; ++i) {
            uint32_t mask = raise_mask(rdram, ctx);
            float time = read_f32(rdram, time_entry(channel, i));
            uint8_t state = state_entry(rdram, channel, i);
            restore_mask(rdram, ctx, mask);
            if (time > to) continue;
            if (time <= from) break;
            if (kinds_match(state, kinds)) {
                write_f32(rdram, out, time);
                set_result(ctx, 1u);
                return;
            }
        }
    } else {
        for (uint32_t i = history_length; i-- > 0;) {
            uint32_t mask = raise_mask(rdram, ctx);
            float time = read_f32(rdram, time_entry(channel, i));
            uint8_t state = state_entry(rdram, channel, i);
            restore_mask(rdram, ctx, mask);
            if (from < time && time <= to && kinds_match(state, kinds)) {
                write_f32(rdram, out, time);
                set_result(ctx, 1u);
                return;
            }
        }
    }
    set_result(ctx, 0u);
}

// Whether the channel is held now.
void func_80025154(uint8_t* rdram, zirera_context* ctx) {
    uint32_t channel = channel_address(static_cast<int16_t>(arg_u32(ctx, 0)));
    set_result(ctx, state_entry(rdram, channel, 0) == 0 ? 1u : 0u);
}

// Whether an event of the kinds lies inside the current frame window.
void func_80025EE0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t channel = arg_u32(ctx, 0), kinds = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x28);
    frame.set_outgoing_arg(4, 1u);
    frame.set_outgoing_arg(5, frame.local(0x20));
    set_arg(ctx, 0, channel);
    set_arg(ctx, 1, float_to_bits(get(rdram, input_frame_window_start)));
    set_arg(ctx, 2, float_to_bits(get(rdram, input_frame_window_end)));
    set_arg(ctx, 3, kinds);
    func_80024F50(rdram, ctx);
}

// Whether the channel was held at some moment of (from, at].
void func_80025F38(uint8_t* rdram, zirera_context* ctx) {
    uint32_t channel = channel_address(static_cast<int16_t>(arg_u32(ctx, 0)));
    float from = bits_to_float(arg_u32(ctx, 1)), at = bits_to_float(arg_u32(ctx, 2));
    for (uint32_t i = 0; i < history_length; ++i) {
        float time = read_f32(rdram, time_entry(channel, i));
        if (time > at) continue;
        // A change inside the window means it was held on one side of it.
        if (time > from) set_result(ctx, 1u);
        else set_result(ctx, state_entry(rdram, channel, i) == 0 ? 1u : 0u);
        return;
    }
    set_result(ctx, 1u);
}

// Whether the channel was held at some moment of the current frame window.
void func_80026034(uint8_t* rdram, zirera_context* ctx) {
    set_arg(ctx, 1, float_to_bits(get(rdram, input_frame_window_start)));
    set_arg(ctx, 2, float_to_bits(get(rdram, input_frame_window_end)));
    func_80025F38(rdram, ctx);
}

// Menu auto-repeat: fires on a fresh press, then after the delay, then every interval while
// the channel stays held and is asked every frame.
void func_8002606C(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 0));
    float delay = bits_to_float(arg_u32(ctx, 1)), interval = bits_to_float(arg_u32(ctx, 2));
    uint32_t channel = channel_address(n);
    float now = get(rdram, input_clock);
    float window_start = get(rdram, input_frame_window_start), window_end = get(rdram, input_frame_window_end);

    GuestFrame frame(rdram, ctx, 0x28);
    set_arg(ctx, 0, static_cast<uint32_t>(n));
    set_arg(ctx, 1, float_to_bits(window_start));
    set_arg(ctx, 2, float_to_bits(window_end));
    func_80025F38(rdram, ctx);
    bool held = result_u32(ctx) != 0;
    frame.set_outgoing_arg(4, 1u);
    frame.set_outgoing_arg(5, frame.local(0x20));
    set_arg(ctx, 0, static_cast<uint32_t>(n));
    set_arg(ctx, 1, float_to_bits(window_start));
    set_arg(ctx, 2, float_to_bits(window_end));
    set_arg(ctx, 3, event_press);
    func_80024F50(rdram, ctx);
    bool pressed = result_u32(ctx) != 0;

    uint32_t flags = get(rdram, channel, input_channel::repeat_flags);
    if (!held) {
        set(rdram, channel, input_channel::repeat_flags, 0u);
        set_result(ctx, 0u);
        return;
    }
    if ((flags & repeat_queried) != 0) {
        set_result(ctx, (flags & repeat_fired) != 0 ? 1u : 0u);
        return;
    }
    flags |= repeat_queried;
    set(rdram, channel, input_channel::repeat_flags, flags);
    float reference = get(rdram, channel, input_channel::repeat_reference);
    if (!pressed && (flags & repeat_armed) != 0 && reference <= now &&
        delay == get(rdram, channel, input_channel::repeat_delay) &&
        interval == get(rdram, channel, input_channel::repeat_interval)) {
        if ((flags & repeat_first_delay_passed) == 0) {
            if (reference + delay <= now) {
                set(rdram, channel, input_channel::repeat_reference, reference + delay);
                set(rdram, channel, input_channel::repeat_flags, flags | repeat_first_delay_passed | repeat_fired);
                set_result(ctx, 1u);
            } else {
                set_result(ctx, 0u);
            }
            return;
        }
        if (reference + interval <= now) {
            reference = reference + interval;
            // More than one interval behind: start counting from now.
            if (reference + interval <= now) {
                double k = read_f64(rdram, repeat_catch_up);
                reference = to_single(to_double(now) + k - to_double(interval));
            }
            set(rdram, channel, input_channel::repeat_reference, reference);
            set(rdram, channel, input_channel::repeat_flags, flags | repeat_fired);
            set_result(ctx, 1u);
        } else {
            set_result(ctx, 0u);
        }
        return;
    }
    set(rdram, channel, input_channel::repeat_delay, delay);
    set(rdram, channel, input_channel::repeat_interval, interval);
    set(rdram, channel, input_channel::repeat_reference, now);
    flags = repeat_queried | repeat_armed;
    if (pressed) flags |= repeat_fired;
    set(rdram, channel, input_channel::repeat_flags, flags);
    set_result(ctx, pressed ? 1u : 0u);
}

// Turns the pad readings into held buttons (with the stick's D-pad bits), accumulated new
// presses and stick bytes.
void func_800262EC(uint8_t* rdram, zirera_context*) {
    for (uint32_t p = 0; p < 4; ++p) {
        int8_t m = read_s8(rdram, pad_port_map + p);
        uint16_t buttons = 0;
        uint32_t stick = pad_sticks + 2 * p;
        if (m == -1) {
            write_u8(rdram, stick, 0);
            write_u8(rdram, stick + 1, 0);
        } else {
            uint32_t reading = pad_readings + static_cast<uint32_t>(m) * controller_pad_size;
            buttons = get(rdram, reading, controller_pad::buttons);
            int8_t x = get(rdram, reading, controller_pad::stick_x);
            int8_t y = get(rdram, reading, controller_pad::stick_y);
            write_u8(rdram, stick, static_cast<uint8_t>(x));
            write_u8(rdram, stick + 1, static_cast<uint8_t>(y));
            if (x < -stick_dpad_threshold) buttons |= dpad_left;
            if (x > stick_dpad_threshold) buttons |= dpad_right;
            if (y < -stick_dpad_threshold) buttons |= dpad_down;
            if (y > stick_dpad_threshold) buttons |= dpad_up;
        }
        uint32_t held = pad_held_buttons + 2 * p, accumulator = pad_press_accumulator + 2 * p;
        write_u16(rdram, accumulator,
                  static_cast<uint16_t>(read_u16(rdram, accumulator) | (buttons & ~read_u16(rdram, held))));
        write_u16(rdram, held, buttons);
    }
}

// The channel update after a controller read: the announcer's playback step, the pad words,
// then every channel's state change stamped with the input clock.
void func_80026454(uint8_t* rdram, zirera_context* ctx) {
    call_address(rdram, ctx, kernel::audio::announcer_playback_step);
    func_800262EC(rdram, ctx);
    float now = get(rdram, input_clock);
    for (uint32_t p = 0; p < 4; ++p) {
        uint16_t held = read_u16(rdram, pad_held_buttons + 2 * p);
        for (uint32_t k = 0; k < channels_per_port; ++k) {
            uint16_t mask = read_u16(rdram, channel_button_masks + 2 * (p * channels_per_port + k));
            uint8_t state = (held & mask) == mask ? 0 : 1;
            uint32_t channel = input_channels.at(p * channels_per_port + k);
            if (state == state_entry(rdram, channel, 0)) continue;
            for (uint32_t i = history_length - 1; i > 0; --i) {
                write_u8(rdram, channel + input_channel::states + i, state_entry(rdram, channel, i - 1));
                write_u32(rdram, time_entry(channel, i), read_u32(rdram, time_entry(channel, i - 1)));
            }
            write_u8(rdram, channel + input_channel::states, state);
            write_f32(rdram, time_entry(channel, 0), now);
        }
    }
}

// Publishes the new presses gathered since the last frame step.
void func_800265CC(uint8_t* rdram, zirera_context*) {
    for (uint32_t p = 0; p < 4; ++p) {
        write_u16(rdram, pad_new_presses + 2 * p, read_u16(rdram, pad_press_accumulator + 2 * p));
        write_u16(rdram, pad_press_accumulator + 2 * p, 0);
    }
}

// The frame input step: new presses, the frame's window, auto-repeat upkeep, and the rebase of
// every stored time once the clock passes 6.5 s.
void func_80026614(uint8_t* rdram, zirera_context* ctx) {
    func_800265CC(rdram, ctx);
    set(rdram, input_frame_window_start, get(rdram, input_frame_window_end));
    set(rdram, input_frame_window_end, get(rdram, input_clock));
    float window_start = get(rdram, input_frame_window_start), window_end = get(rdram, input_frame_window_end);
    for (uint32_t n = 0; n < channel_count; ++n) {
        uint32_t channel = input_channels.at(n);
        set_arg(ctx, 0, n);
        set_arg(ctx, 1, float_to_bits(window_start));
        set_arg(ctx, 2, float_to_bits(window_end));
        func_80025F38(rdram, ctx);
        uint32_t flags = get(rdram, channel, input_channel::repeat_flags);
        if (result_u32(ctx) == 1 && (flags & repeat_queried) != 0) {
            set(rdram, channel, input_channel::repeat_flags, flags & ~(repeat_queried | repeat_fired));
        } else {
            set(rdram, channel, input_channel::repeat_flags, 0u);
        }
    }
    if (to_double(get(rdram, input_clock)) > rebase_limit) {
        uint32_t mask = raise_mask(rdram, ctx);
        rebase_at(rdram, input_clock);
        restore_mask(rdram, ctx, mask);
        rebase_at(rdram, input_frame_window_end);
        rebase_at(rdram, input_frame_window_start);
        for (uint32_t team = 0; team < skaters::team_table.count; ++team) {
            for (uint32_t slot = 0; slot < skaters::skater_slots; ++slot) {
                uint32_t player = skaters::player_at(team, slot);
                rebase_at(rdram, player + player_input_block::previous_pass);
                rebase_at(rdram, player + player_input_block::next_action_time);
                rebase_at(rdram, player + player_input_block::direction_time);
            }
        }
        for (uint32_t n = 0; n < channel_count; ++n) {
            uint32_t channel = input_channels.at(n);
            for (uint32_t i = 0; i < history_length; ++i) rebase_at(rdram, time_entry(channel, i));
            rebase_at(rdram, channel + input_channel::repeat_reference);
        }
    }
}

// Forgets one channel's history; its current state stays, so the held-now query still answers.
void func_80026AD4(uint8_t* rdram, zirera_context* ctx) {
    forget_channel(rdram, channel_address(static_cast<int16_t>(arg_u32(ctx, 0))));
}

// Forgets every history (channel 7 of each port kept for 0x40404040); with 0 the next frame
// window is empty.
void func_80026B34(uint8_t* rdram, zirera_context* ctx) {
    uint32_t keep = arg_u32(ctx, 0);
    uint32_t mask = raise_mask(rdram, ctx);
    func_80026454(rdram, ctx);
    for (uint32_t n = 0; n < channel_count; ++n) {
        if (keep == keep_channel_7 && n % channels_per_port == kept_channel) continue;
        forget_channel(rdram, input_channels.at(n));
    }
    restore_mask(rdram, ctx, mask);
    if (keep == 0) set(rdram, input_frame_window_end, get(rdram, input_clock));
    func_80026614(rdram, ctx);
}

// Forgets every history.
void func_80026C50(uint8_t* rdram, zirera_context* ctx) {
    set_arg(ctx, 0, 0u);
    func_80026B34(rdram, ctx);
}

} // extern "C"
