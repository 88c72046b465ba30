// The arena atmosphere: a small state machine on the game clock that plays the arena's cues,
// steps the ambient level and swaps the images of the arena's model parts as play excites the
// crowd and calms it down again.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
using ::brelk::game::front_end::game_options;
namespace game_option = ::brelk::game::front_end::game_option;
namespace flow = brelk::game::simulation::match_flow;
namespace scene = brelk::game::simulation::graphics;

namespace {

// arena_sound_state.
namespace arena {
// 0 is calm and 1 to 5 are the events. Events 2 to 5 write 0 here when they end; event 1 has no
// end of its own and lasts until the state is changed from elsewhere.
constexpr Global<int32_t> state = arena_sound_state;
constexpr Global<uint32_t> flags{0x800C81A4};
constexpr Global<int32_t> mode = arena_sound_mode;
// Position in the current mode table. Oscillation steps stay within 0 to 2; -1 and 2 also serve as
// starting points just before the first step of a ramp or oscillation.
constexpr Global<int32_t> index{0x800C81AC};
constexpr Global<int32_t> direction{0x800C81B0};
constexpr Global<int32_t> phase{0x800C81B4};
// An absolute time on the game clock, not a countdown: a step is due once the clock reaches it, so
// storing the current time makes the step due at once.
constexpr Global<float> next_step_time{0x800C81B8};
constexpr Global<float> last_cue_time{0x800C81BC};
constexpr Global<float> event_start{0x800C81C0};
// Cleared by the calm state and the reset, not when an event ends. If event 3, 4 or 5 follows
// another of them with no calm frame between, it plays no cue and keeps the earlier start time and
// flags.
constexpr Global<int32_t> event_cue_played{0x800C81C4};
constexpr Global<int32_t> level{0x800C81C8};
} // namespace arena

constexpr uint32_t flag_excited = 0x01;
constexpr uint32_t flag_reset = 0x04;
constexpr uint32_t flag_intense = 0x10;
constexpr uint32_t flag_idle_cue = 0x20;
constexpr int32_t phase_excited = 1;
// Serves both directions: the excited flag decides whether the index climbs or falls, so an event
// that starts or ends during a ramp turns it round from its current index.
constexpr int32_t phase_ramp = 2;
constexpr int32_t phase_calm = 4;

// Image pairs of the eight display modes: word 2 (n - 1) for name + "0n", + 1 for name + "0n2".
constexpr uint32_t arena_images = 0x800C8160;
constexpr int32_t mode_count = 8;

// Game data.
constexpr uint32_t base_image_name = 0x800ACA14;
constexpr uint32_t part_names = 0x800A43E0;  // eight name addresses
constexpr uint32_t part_count = 8;
// Two words, read at index 0 and 1, while the calm and excited tables have three each. The three
// lie end to end: calm's 12 bytes end at 0x800ACA34, and these 8 end at 0x800ACA3C.
constexpr uint32_t ramp_modes = 0x800ACA34;
constexpr uint32_t calm_modes = 0x800ACA28;
constexpr uint32_t excited_modes = 0x800ACA3C;
constexpr Global<float> ramp_interval{0x800A4404};
constexpr Global<float> oscillation_interval{0x800A4408};
constexpr Global<float> intense_interval{0x800A440C};
constexpr Global<float> idle_cue_interval{0x800A4410};
constexpr Global<int32_t> event_4_index_limit{0x800A4400};

constexpr float event_time_out = 2.0f;
// Arena sound cues (the second argument of the arena sound call).
constexpr int32_t cue_stop_all = -1;
constexpr int32_t cue_event_4 = 22;
constexpr int32_t cue_event_5 = 23;
constexpr int32_t cue_event_3 = 24;
constexpr int32_t cue_idle = 25;
constexpr int32_t level_intense = 15;
constexpr int32_t game_state_play = 1;

// Modes count from 0 while the image names count from 1, so mode 2, shown with the "03" images, is
// the last at level 4, and mode 5 is the first at level 12.
int32_t level_of_mode(int32_t mode) {
    if (mode <= 2) return 4;
    if (mode <= 4) return 8;
    return 12;
}

void arena_sound(uint8_t* rdram, zirera_context* ctx, int32_t level, int32_t cue, float value) {
    call_with(rdram, ctx, kernel::audio::arena_sound, static_cast<uint32_t>(level), static_cast<uint32_t>(cue), value);
}

void set_mode(uint8_t* rdram, zirera_context* ctx, int32_t mode) { call_with(rdram, ctx, set_arena_sound_mode, static_cast<uint32_t>(mode)); }

// One step of the oscillation over a three-mode table.
void oscillate(uint8_t* rdram, zirera_context* ctx, uint32_t table, float now) {
    // The ends of the table turn the direction round. Calm starts at 2 with direction -1 and
    // visits 1, 0, 1, 2; excited starts at -1 with direction 1 and visits 0, 1, 2, 1. A starting
    // index outside -1 to 2 would break the bounds of the table read below.
    int32_t index = get(rdram, arena::index);
    if (index == 0) {
        index = 1;
        set(rdram, arena::direction, 1);
    } else if (index == 2) {
        index = 1;
        set(rdram, arena::direction, -1);
    } else {
        index += get(rdram, arena::direction);
    }
    set(rdram, arena::index, index);
    set_mode(rdram, ctx, read_s32(rdram, table + 4 * static_cast<uint32_t>(index)));
    // Intense events swing at their own interval. The flag is looked up at each step, so a change
    // of event affects the next interval, not the one already running.
    float interval = (get(rdram, arena::flags) & flag_intense) != 0 ? get(rdram, intense_interval) : get(rdram, oscillation_interval);
    set(rdram, arena::next_step_time, now + interval);
}

// The first frame of an event that starts the excited phase.
void begin_excitement(uint8_t* rdram, uint32_t flags, float now) {
    set(rdram, arena::flags, flags);
    set(rdram, arena::event_start, now);
    // At index 0 the pending wait is dropped, so a falling ramp turns upward in this same frame.
    // From the calm phase the frame step sets the time itself.
    if (get(rdram, arena::index) == 0) set(rdram, arena::next_step_time, now);
}

} // namespace

extern "C" {

// Stops every arena sound.
void func_80026C70(uint8_t* rdram, zirera_context* ctx) { arena_sound(rdram, ctx, 0, cue_stop_all, 0.0f); }

// Sets the display mode and the ambient level, and gives the arena's model parts the mode's
// images.
void func_80026C98(uint8_t* rdram, zirera_context* ctx) {
    int32_t mode = arg_s32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, arena::mode, mode);
    // The intense flag overrides the mode's own level, so the frame step must update the flags
    // before it changes the mode.
    int32_t level = (get(rdram, arena::flags) & flag_intense) != 0 ? level_intense : level_of_mode(mode);
    // The sound call is made on a change alone: going from mode 3 to 4 keeps level 8 and sends
    // nothing. After a reset to level 0 the first mode set does send one, as no mode gives 0.
    if (level != get(rdram, arena::level)) {
        set(rdram, arena::level, level);
        arena_sound(rdram, ctx, level, 0, 0.0f);
    }
    // Only the eight modes have image pairs; another mode sets the level alone.
    if (mode < 0 || mode >= mode_count) return;
    bool large_rink = get(rdram, game_options, game_option::rink_size_option) != 0;
    for (uint32_t i = 0; i < part_count; ++i) {
        uint32_t name = read_u32(rdram, part_names + 4 * i);
        // Overwrites the first letter of the name in guest memory, so the same eight strings find
        // the parts of either rink. It must come before the lookup.
        write_u8(rdram, name, large_rink ? 'L' : 'A');
        uint32_t handle = call_with(rdram, ctx, find_object, name);
        for (uint32_t o = 0; o < 2; ++o) {
            // The fifth argument goes into the guest stack frame, as the other four fill the
            // argument registers. For mode 3 the two passes read words 6 and 7 of the image table,
            // the "04" and "042" images.
            frame.set_outgoing_arg(4, 1u);
            call_with(rdram, ctx, scene::replace_part_image, handle,
                      read_u32(rdram, arena_images + 4 * (2 * static_cast<uint32_t>(mode) + o)), 0u, o);
        }
    }
}

// The per-frame step: the event's cue and time-out, the ramps and oscillations of the display
// mode, the idle cue, then the announcer's step.
void func_80026E30(uint8_t* rdram, zirera_context* ctx) {
    // Read first, because the calls below may replace the register; the cues and the announcer's
    // step all need the entry value.
    float value = f12(ctx);
    SavedFloatRegisters saved(ctx);
    float now = get(rdram, match_flow::game_clock);
    int32_t game_state = flow::game_state(rdram);
    uint32_t flags = get(rdram, arena::flags);
    bool first_cue = get(rdram, arena::event_cue_played) == 0;
    // The switch settles the flags before the display mode is stepped. An event that writes state
    // 0 here keeps its excited flag for the rest of this frame; the calm case drops it on the
    // next.
    switch (get(rdram, arena::state)) {
    case 1:
        if ((flags & flag_excited) == 0) begin_excitement(rdram, flag_excited, now);
        break;
    case 2:
        // The time must be exceeded: an event started at 10.0 still holds at 12.0 and ends on the
        // first frame after it.
        if ((flags & flag_excited) == 0) begin_excitement(rdram, flag_excited, now);
        else if (now - get(rdram, arena::event_start) > event_time_out) set(rdram, arena::state, 0);
        break;
    case 3:
        if (first_cue) {
            arena_sound(rdram, ctx, -1, cue_event_3, value);
            set(rdram, arena::event_cue_played, 1);
            // Replaces the flags whole, so an idle-cue bit left from the calm state goes too. This
            // event has no time limit: it ends when the game state is outside 5 to 7 and the
            // passed value is positive.
            begin_excitement(rdram, flag_excited | flag_intense, now);
        } else if ((game_state < 5 || game_state > 7) && value > 0.0f) {
            set(rdram, arena::state, 0);
        }
        break;
    case 4:
        // Sets its flags and start time directly, so a pending step time is kept even at index 0.
        // It can end before the time-out: with a limit of 3, as soon as the index reaches 2.
        if (first_cue) {
            arena_sound(rdram, ctx, -1, cue_event_4, value);
            set(rdram, arena::event_cue_played, 1);
            set(rdram, arena::flags, flag_excited);
            set(rdram, arena::event_start, now);
        } else if (get(rdram, arena::index) + 1 == get(rdram, event_4_index_limit) ||
                   now - get(rdram, arena::event_start) > event_time_out) {
            set(rdram, arena::state, 0);
        }
        break;
    case 5:
        if (first_cue) {
            arena_sound(rdram, ctx, -1, cue_event_5, value);
            set(rdram, arena::event_cue_played, 1);
            begin_excitement(rdram, flag_excited | flag_intense, now);
        } else if (now - get(rdram, arena::event_start) > event_time_out) {
            set(rdram, arena::state, 0);
        }
        break;
    default:  // calm, and every value outside 1-5
        set(rdram, arena::event_cue_played, 0);
        set(rdram, arena::flags, flag_reset);
        // Holds the idle timer at zero outside play, so the wait for the idle cue counts calm play
        // alone.
        if (game_state != game_state_play) set(rdram, arena::last_cue_time, now);
        break;
    }

    int32_t phase = get(rdram, arena::phase);
    // The flags are read again because the switch may have changed them; the local copy is from
    // before it.
    if ((get(rdram, arena::flags) & flag_excited) == 0) {
        if (phase != phase_calm) {
            if (phase != phase_ramp) {
                set(rdram, arena::phase, phase_ramp);
                set(rdram, arena::index, 2);
                set(rdram, arena::next_step_time, now);
            }
            if (get(rdram, arena::next_step_time) <= now) {
                // Falling from excited, the index goes from 2 to 1 and 0, showing those ramp modes
                // one interval apart, then to -1, which shows nothing and hands over to the calm
                // oscillation on the next frame.
                int32_t index = get(rdram, arena::index) - 1;
                set(rdram, arena::index, index);
                if (index < 0) {
                    set(rdram, arena::phase, phase_calm);
                    set(rdram, arena::index, 2);
                    set(rdram, arena::direction, -1);
                    set(rdram, arena::next_step_time, now);
                } else {
                    set_mode(rdram, ctx, read_s32(rdram, ramp_modes + 4 * static_cast<uint32_t>(index)));
                    set(rdram, arena::next_step_time, now + get(rdram, ramp_interval));
                }
            }
        } else if (get(rdram, arena::next_step_time) <= now) {
            oscillate(rdram, ctx, calm_modes, now);
        }
    } else {
        if (phase != phase_excited) {
            if (phase != phase_ramp) {
                set(rdram, arena::phase, phase_ramp);
                set(rdram, arena::index, -1);
                set(rdram, arena::next_step_time, now);
            }
            if (get(rdram, arena::next_step_time) <= now) {
                // The climb mirrors the fall: from -1 to 0 and 1, then 2 lies past the two ramp
                // modes and starts the excited phase.
                int32_t index = get(rdram, arena::index) + 1;
                set(rdram, arena::index, index);
                if (index < 2) {
                    set_mode(rdram, ctx, read_s32(rdram, ramp_modes + 4 * static_cast<uint32_t>(index)));
                    set(rdram, arena::next_step_time, now + get(rdram, ramp_interval));
                } else {
                    set(rdram, arena::phase, phase_excited);
                    set(rdram, arena::index, -1);
                    set(rdram, arena::direction, 1);
                    set(rdram, arena::next_step_time, now);
                }
            }
        } else if (get(rdram, arena::next_step_time) <= now) {
            oscillate(rdram, ctx, excited_modes, now);
        }
        set(rdram, arena::last_cue_time, now);
    }

    // Excited frames keep moving the last cue time to now, so this can pass only after a full
    // interval without excitement. The bit it sets lasts until the calm state next rewrites the
    // flags.
    if (now - get(rdram, arena::last_cue_time) > get(rdram, idle_cue_interval)) {
        set(rdram, arena::flags, get(rdram, arena::flags) | flag_idle_cue);
        arena_sound(rdram, ctx, -1, cue_idle, value);
        set(rdram, arena::last_cue_time, now);
    }
    set_f12(ctx, value);
    call_address(rdram, ctx, kernel::audio::announcer_step);
}

// Resets the machine to the calm oscillation at level 0 and silences the arena's loop.
void func_800276D0(uint8_t* rdram, zirera_context* ctx) {
    // The index is left as it was: with direction 1, the oscillation brings any value from -1 to 2
    // back into the table. The step time of now makes the next calm frame set a mode, and with it
    // the images, which this reset does not touch.
    float now = get(rdram, match_flow::game_clock);
    set(rdram, arena::state, 0);
    set(rdram, arena::flags, flag_reset);
    set(rdram, arena::mode, 0);
    set(rdram, arena::direction, 1);
    set(rdram, arena::phase, phase_calm);
    set(rdram, arena::next_step_time, now);
    set(rdram, arena::last_cue_time, now);
    set(rdram, arena::event_start, now);
    set(rdram, arena::event_cue_played, 0);
    set(rdram, arena::level, 0);
    arena_sound(rdram, ctx, 1, 0, 0.0f);
    arena_sound(rdram, ctx, 5, 0, 0.0f);
}

// Match set-up: the reset, then the images of the eight display modes found by name.
void func_8002777C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    func_800276D0(rdram, ctx);
    uint32_t name = frame.local(0x18), handle = frame.local(0x38);
    call_with(rdram, ctx, copy_string_bounded, name, base_image_name, 16u);
    // Finds the terminating zero, where each suffix is written over the last. The name has 32
    // bytes before the handle at 0x38, enough for the 16 copied and a four-byte suffix.
    uint32_t end = call_with(rdram, ctx, find_character, name, 0u);
    for (uint32_t n = 1; n <= static_cast<uint32_t>(mode_count); ++n) {
        write_u8(rdram, end, static_cast<uint8_t>('0' + n / 10));
        write_u8(rdram, end + 1, static_cast<uint8_t>('0' + n % 10));
        // Cuts off the '2' left by the previous round; without it the search for "04" would look
        // for "042".
        write_u8(rdram, end + 2, 0);
        call_with(rdram, ctx, find_image, name, handle);
        uint32_t image = call_with(rdram, ctx, kernel::graphics::image_of_handle, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, handle))));
        // Each mode takes 8 bytes: n = 3 fills offsets 16 and 20, which the mode setter reads as
        // mode 2.
        write_u32(rdram, arena_images + 8 * (n - 1), image);
        write_u8(rdram, end + 2, '2');
        write_u8(rdram, end + 3, 0);
        call_with(rdram, ctx, find_image, name, handle);
        image = call_with(rdram, ctx, kernel::graphics::image_of_handle, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, handle))));
        write_u32(rdram, arena_images + 8 * (n - 1) + 4, image);
    }
}

} // extern "C"
