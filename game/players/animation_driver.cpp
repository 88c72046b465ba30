// The animation driver: each frame it maps a player's requested and current action states to
// clips of its animation set, decides whether the requested state takes over now, through a
// transition or at the running clip's end, steps the animation, fires clip events, commits the
// state change and keeps the physics body in line with the clip. Also the event callbacks the
// animation data names, the event table's reset and the model node reset of a screen.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace anim = brelk::game::graphics::anim;
namespace node = brelk::game::graphics::node;

namespace {

// Game data: the rate of states 29 and 30 from the body value, its floor and what replaces a rate
// below it; the blend time of one blend unit; the model-size height offsets; the clip part's name
// and turn; the end-of-clip turn's thresholds and its half-turn offset.
constexpr uint32_t rate_base = 0x800A9F30;
constexpr uint32_t rate_factor = 0x800A9F38;
// Read as a double, like the base and the floor, while the value substituted below the floor is
// read as a float; changing a width here means changing the matching read as well.
constexpr uint32_t rate_floor = 0x800A9F40;
constexpr uint32_t rate_at_floor = 0x800A9F48;
constexpr uint32_t blend_unit = 0x800A9F50;
constexpr uint32_t size_height_offset = 0x800A9F58;
constexpr uint32_t stretch_height_offset = 0x800A9F60;
constexpr uint32_t clip_part_name = 0x800A9EB0;
constexpr uint32_t clip_part_turn = 0x800A9F68;
constexpr uint32_t upright_limit = 0x800A9F70;
constexpr uint32_t overturned_limit = 0x800A9F78;
constexpr uint32_t half_turn = 0x800A9F80;

constexpr float rate_ceiling = 1.25f;
constexpr float clip_part_height = -3.75f;
constexpr int16_t fast_state_a = 29;
constexpr int16_t fast_state_b = 30;
constexpr uint8_t clip_ended = 0xFF;

// What of a player the driver reads beyond the players' shared fields.
namespace driven {
constexpr Field<uint32_t> model{0x30};
constexpr Field<uint32_t> size_node{0x38};
constexpr Field<uint32_t> clip_part{0x3C};
constexpr Field<uint32_t> animation{0x54};
constexpr Field<uint32_t> set{0x6C};
constexpr Field<float> rate_input{0x9C};
// Written at each state commit with the action state being left, so a callback that runs after the
// commit can still report it.
constexpr Field<int16_t> previous_state{0x146};
constexpr Field<int16_t> started_clip{0x148};
constexpr Field<uint32_t> profile{0x294};
// Shared by the sound callbacks: the once-per-latch ones do nothing while it is nonzero, and the
// callback that writes 0 re-arms them.
constexpr Field<uint8_t> event_latch{0x2B5};
constexpr Field<uint8_t> event_bits{0x2B8};
} // namespace driven
constexpr uint32_t profile_variant = 23;
constexpr uint32_t model_position = 0x28;
// The vertical component of the vector that starts at model_position: x is at 0x28, height at
// 0x2C, z at 0x30.
constexpr uint32_t node_height = 0x2C;
constexpr uint32_t node_matrix = node::orientation;

// Entries are four bytes, with the clip number in the second halfword, so state 29 reads at table
// + 118. There is no range check: the state is sign-extended, and -1 would read two bytes before
// the table.
uint16_t clip_of_state(const uint8_t* rdram, uint32_t table, int16_t state) {
    return read_u16(rdram, table + 4u * static_cast<uint32_t>(static_cast<int32_t>(state)) + 2u);
}

bool ended(const uint8_t* rdram, uint32_t state) { return (get(rdram, state, anim::status) & 0xFFu) == clip_ended; }

// Calls the event's callback when the event names a filled slot of the table.
void fire_event(uint8_t* rdram, zirera_context* ctx, int32_t event, uint32_t player) {
    // Event numbers come from the animation data, and -1 stands for no event, so callers may pass
    // it without testing first.
    if (event < 0 || event >= static_cast<int32_t>(kernel::event_callback_count)) return;
    const uint32_t slot = kernel::event_callbacks + 4u * static_cast<uint32_t>(event);
    if (read_u32(rdram, slot) == 0) return;
    // Takes the address of the slot, not the word tested above.
    call_table_word(rdram, ctx, slot, player);
}

// The scale word of a display object; a missing object (-1) is left alone.
void set_display_scale(uint8_t* rdram, int32_t handle, float scale) {
    // The upper bound matters too: a handle at or past the capacity would write outside the
    // display object array.
    if (handle < 0 || static_cast<uint32_t>(handle) >= graphics::display_object_capacity) return;
    set(rdram, graphics::display_objects.at(static_cast<uint32_t>(handle)), graphics::display_object::size, scale);
}

// The matrix is both source and destination, so a second call on the same matrix scales what the
// first one left, while the display size is overwritten, not multiplied.
void scale_node(uint8_t* rdram, zirera_context* ctx, uint32_t n, float scale) {
    call_with(rdram, ctx, graphics::scale_matrix, n + node_matrix, n + node_matrix, scale);
    set_display_scale(rdram, get(rdram, n, node::display), scale);
}

// Scales the height about the level -k instead of about zero, so a node at -k stays where it is.
// With k = 6 and scale 1.5, a height of 4 becomes (4 + 6) * 1.5 - 6 = 9. The sum is done in double
// and rounded to single once, at the end.
void correct_height(uint8_t* rdram, uint32_t n, float scale, uint32_t offset) {
    const double k = read_f64(rdram, offset);
    const float height = read_f32(rdram, n + node_height);
    write_f32(rdram, n + node_height, to_single((to_double(height) + k) * to_double(scale) - k));
}

// The three model-size options of the game options.
void apply_size_options(uint8_t* rdram, zirera_context* ctx, uint32_t player) {
    const uint8_t control = get(rdram, player, player::control);
    if (control < control_human || control > control_boxed) return;
    // Option a works independently of the other two, but b takes precedence over c: with a = 1.2,
    // b = 1.5 and c = 0.8, only a and b are applied. A value of exactly 1.0 means no change and
    // skips the work.
    const float a = get(rdram, front_end::game_options, front_end::game_option::player_part_scale_a);
    const float b = get(rdram, front_end::game_options, front_end::game_option::player_part_scale_b);
    const float c = get(rdram, front_end::game_options, front_end::game_option::player_part_scale_c);
    if (a != 1.0f) {
        const uint32_t n = get(rdram, player, driven::size_node);
        // The node may be absent; the player's own display object below is resized either way.
        if (n != 0) scale_node(rdram, ctx, n, a);
        set_display_scale(rdram, get(rdram, player, player::display_key), a);
    }
    const uint32_t root = get(rdram, player, player::root_node);
    if (root == 0) return;
    if (b != 1.0f) {
        scale_node(rdram, ctx, root, b);
        correct_height(rdram, root, b, size_height_offset);
    } else if (c != 1.0f) {
        // These offsets are 12 bytes apart, the same element in three successive rows of the
        // matrix, so c stretches along one axis only, whereas b hands the whole matrix to
        // scale_matrix.
        for (uint32_t element : {0x08u, 0x14u, 0x20u}) {
            write_f32(rdram, root + element, read_f32(rdram, root + element) * c);
        }
        set_display_scale(rdram, get(rdram, root, node::display), c);
        correct_height(rdram, root, c, stretch_height_offset);
    }
}

// The clip part: hidden while a clip has just started, else shown in the clips that show it.
void update_clip_part(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t state) {
    const uint32_t part = get(rdram, player, driven::clip_part);
    if (part == 0) return;
    const int16_t display = get(rdram, part, node::display);
    const int16_t clip = get(rdram, state, anim::clip);
    // Evaluated after the step, so this compares the clip the step has left running with the one
    // before it.
    const bool changed = get(rdram, state, anim::previous_clip) != clip;
    // Track entries are eight bytes per clip, and a nonzero second byte means the part is visible:
    // clip 5 looks at byte 41. As a lambda, the table is read only when the test before it has not
    // already decided to hide the part.
    const auto shown = [&] {
        return read_u8(rdram, get(rdram, part, node::track_clips) + 8u * static_cast<uint32_t>(clip) + 1u) != 0;
    };
    // Goalies are exempt from hiding on a clip change; for them only the track table decides.
    if ((changed && get(rdram, player, player::control) != control_goalie) || !shown()) {
        call_with(rdram, ctx, kernel::hide_display_object, static_cast<int32_t>(display), 1u);
        return;
    }
    const int16_t named = static_cast<int16_t>(call_with(rdram, ctx, kernel::find_object, clip_part_name));
    // The fixed height applies to one mesh, recognised by looking up its name; a part with another
    // mesh keeps its own height.
    if (get(rdram, part, node::mesh) == named) write_f32(rdram, part + node_height, clip_part_height);
    if (get(rdram, state, anim::mirror) != 0) {
        set_f12(ctx, read_f32(rdram, clip_part_turn));
        // Under the MIPS O32 calling convention the leading float in f12 also uses up the first
        // integer argument, so the matrix address goes into argument 1.
        set_arg(ctx, 1, part + node_matrix);
        call_address(rdram, ctx, graphics::rotate_about_y);
    }
    call_with(rdram, ctx, kernel::show_display_object, static_cast<int32_t>(display), 0u);
}

void body_position_from_model(uint8_t* rdram, uint32_t player, uint32_t model) {
    write_f32(rdram, player + player::body_position, read_f32(rdram, model + model_position));
    // The height is forced to zero: vertical movement in the clip shows on the model but never
    // reaches the body.
    write_f32(rdram, player + player::body_position + 4, 0.0f);
    write_f32(rdram, player + player::body_position + 8, read_f32(rdram, model + model_position + 8));
}

// At the end of a clip that waits for its end, the body takes over the clip's turn.
void take_clip_turn(uint8_t* rdram, zirera_context* ctx, uint32_t player, uint32_t state, uint32_t model,
                    bool root_moved) {
    set(rdram, state, anim::redecode, int16_t{3});
    const uint32_t root = get(rdram, player, player::root_node);
    // Offsets 0x1C, 0x20 and 0x24 form one matrix row. In a pure rotation a row has length one, so
    // as the middle element nears 1 or -1 the outer two shrink to zero and no longer give a
    // heading. Past either limit the row at 0x10 supplies the angle instead, with a half turn
    // added on the negative side.
    const float m20 = read_f32(rdram, root + 0x20);
    float angle;
    if (to_double(m20) > read_f64(rdram, upright_limit)) {
        set_f12(ctx, read_f32(rdram, root + 0x10));
        set_f14(ctx, read_f32(rdram, root + 0x18));
        call_address(rdram, ctx, graphics::arc_tangent2);
        angle = float_result(ctx);
    } else if (to_double(m20) < read_f64(rdram, overturned_limit)) {
        set_f12(ctx, read_f32(rdram, root + 0x10));
        set_f14(ctx, read_f32(rdram, root + 0x18));
        call_address(rdram, ctx, graphics::arc_tangent2);
        angle = to_single(to_double(float_result(ctx)) + read_f64(rdram, half_turn));
    } else {
        set_f12(ctx, read_f32(rdram, root + 0x1C));
        set_f14(ctx, read_f32(rdram, root + 0x24));
        call_address(rdram, ctx, graphics::arc_tangent2);
        angle = float_result(ctx);
    }
    set_f12(ctx, angle);
    set_arg(ctx, 1, player + player::orientation);
    call_address(rdram, ctx, graphics::rotate_about_y);
    // Must come after the rotation call, because it uses the orientation that call has just built
    // to turn the local velocity into the new velocity.
    call_with(rdram, ctx, graphics::matrix_times_vector, player + player::velocity, player + player::local_velocity,
              player + player::orientation);
    // If this frame's step has already applied root motion, the body position was taken from the
    // model before this call; applying it again would move the player twice.
    if (!root_moved) {
        call_with(rdram, ctx, graphics::apply_root_motion, root, model, state);
        body_position_from_model(rdram, player, model);
    }
}

} // namespace

extern "C" {

// Empties the animation event table.
void func_8000E780(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    // Zero is the empty mark fire_event tests for, so events have no effect until slots are filled
    // again.
    for (uint32_t k = 0; k < kernel::event_callback_count; ++k) write_u32(rdram, kernel::event_callbacks + 4 * k, 0);
}

// The low two bits of the event bits become 2.
void func_8000E7B0(uint8_t* rdram, zirera_context* ctx) {
    // The upper six bits survive: 0x17 becomes 0x16.
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, driven::event_bits, static_cast<uint8_t>((get(rdram, p, driven::event_bits) & ~3u) | 2u));
}

// The low two bits of the event bits become 1.
void func_8000E7CC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    set(rdram, p, driven::event_bits, static_cast<uint8_t>((get(rdram, p, driven::event_bits) & ~3u) | 1u));
}

// Once per latch: the sound reaction to the current state.
void func_8000E7E8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    // Repeated events stay silent until the latch is cleared, so one clip can name the event
    // several times and sound once.
    if (get(rdram, p, driven::event_latch) != 0) return;
    set(rdram, p, driven::event_latch, uint8_t{1});
    call_with(rdram, ctx, audio::player_event_sound, static_cast<int32_t>(get(rdram, p, player::action_state)),
              animation_sound_event, static_cast<uint32_t>(get(rdram, p, player::control)));
}

void func_8000E824(uint8_t*, zirera_context*) {}

void func_8000E830(uint8_t*, zirera_context*) {}

// Latches, and reports the previous state to the sound reaction whether latched before or not.
void func_8000E83C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    // Unlike in the once-per-latch callbacks, the latch does not gate the sound here; setting it
    // only silences those callbacks afterwards.
    if (get(rdram, p, driven::event_latch) == 0) set(rdram, p, driven::event_latch, uint8_t{1});
    call_with(rdram, ctx, audio::player_event_sound, static_cast<int32_t>(get(rdram, p, driven::previous_state)),
              animation_sound_event, static_cast<uint32_t>(get(rdram, p, player::control)));
}

// Once per latch: the sound reaction to the current state.
void func_8000E878(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    if (get(rdram, p, driven::event_latch) != 0) return;
    set(rdram, p, driven::event_latch, uint8_t{1});
    call_with(rdram, ctx, audio::player_event_sound, static_cast<int32_t>(get(rdram, p, player::action_state)),
              animation_sound_event, static_cast<uint32_t>(get(rdram, p, player::control)));
}

// Silences the once-per-latch sounds without playing one.
void func_8000E8B4(uint8_t* rdram, zirera_context* ctx) { set(rdram, arg_u32(ctx, 0), driven::event_latch, uint8_t{1}); }

void func_8000E8D0(uint8_t* rdram, zirera_context* ctx) { set(rdram, arg_u32(ctx, 0), driven::event_latch, uint8_t{0}); }

void func_8000E8DC(uint8_t*, zirera_context*) {}

// The first of `count` transition entries from `first` whose key is `key` or -1 (any), else 0.
void func_8000E8E4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t table = arg_u32(ctx, 0);
    const int32_t first = arg_s32(ctx, 1);
    const int32_t count = arg_s32(ctx, 2);
    const int32_t key = arg_s32(ctx, 3);
    // The first match wins, so the order of the data matters: with keys 7, -1, 12, a search for 12
    // stops at the -1 entry. A count of zero or less finds nothing.
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t entry = table + transition_size * static_cast<uint32_t>(first + k);
        const int32_t word = static_cast<int32_t>(read_u32(rdram, entry));
        if (word == key || word == -1) return set_result(ctx, entry);
    }
    set_result(ctx, 0u);
}

// One frame of a player's animation.
void func_8000EA04(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    // The order below is fixed: choose a start record n and an event, set the speed, step the
    // animation, adjust the model, commit the state, fire the event, then move the body. Later
    // steps rely on what the step call reports.
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t set_record = get(rdram, p, driven::set);
    const uint32_t state = get(rdram, p, driven::animation);
    const uint32_t model = get(rdram, p, driven::model);
    const bool variant = read_u8(rdram, get(rdram, p, driven::profile) + profile_variant) != 0;
    const uint32_t states = variant ? get(rdram, set_record, animation_set::variant_states)
                                    : get(rdram, set_record, animation_set::states);
    const int16_t requested_state = get(rdram, p, player::requested_action);
    // Requests are compared by clip number, not by state, so two states that map to the same clip
    // count as no change in the tests below.
    const uint16_t requested = clip_of_state(rdram, states, requested_state);
    const uint16_t current = clip_of_state(rdram, states, get(rdram, p, player::action_state));
    // Can differ from the current state's clip, because follow-on clips run without changing the
    // action state.
    const int16_t running = get(rdram, state, anim::clip);
    // A clip record begins with the same fields as a start record, which is why r is also read
    // through clip_start and can serve as n.
    const uint32_t r = get(rdram, set_record, animation_set::clip_records) + clip_record_size * static_cast<uint16_t>(running);
    const uint32_t s = get(rdram, set_record, animation_set::start_records) + clip_start_size * requested;

    const uint32_t entry = call_with(rdram, ctx, find_transition, get(rdram, set_record, animation_set::transitions),
                                     static_cast<uint32_t>(get(rdram, r, clip_record::first_transition)),
                                     static_cast<uint32_t>(get(rdram, r, clip_record::transition_count)),
                                     static_cast<uint32_t>(requested));

    // Zero means no start record was chosen: the running clip is simply advanced.
    uint32_t n = 0;
    int32_t event = -1;
    uint32_t immediate = 0;
    bool continuing = false;
    bool event_before_step = false;
    // How firmly the running clip holds on when no transition entry applies: 0 yields to any
    // different clip, 1 yields only if the requested clip's start record is marked immediate, and
    // higher values do not yield, leaving the request to the branches further down.
    const uint16_t level = get(rdram, r, clip_start::immediate);
    const bool waits = (get(rdram, r, clip_record::flags) & clip_waits_for_end) != 0;
    const bool silent = get(rdram, r, clip_record::events) == clip_without_events;
    // An exact key is taken even when requested equals current, which lets a transition lead back
    // from a follow-on clip. A wildcard needs a real change; otherwise it would match on each
    // frame of an unchanged state.
    if (entry != 0 && (static_cast<int32_t>(read_u32(rdram, entry)) == requested ||
                       (static_cast<int32_t>(read_u32(rdram, entry)) == -1 && requested != current))) {
        // The start record lies directly behind the entry's four-byte key.
        n = entry + 4;
        event = get(rdram, n, clip_start::event);
        immediate = get(rdram, n, clip_start::immediate) != 0 ? 1u : 0u;
    } else if (requested != current && (level == 0 || (level == 1 && get(rdram, s, clip_start::immediate) != 0))) {
        n = s;
        event = get(rdram, s, clip_start::event);
        immediate = 1;
    } else if (get(rdram, r, clip_start::clip_plus_one) != 0) {
        // The running clip goes on into its follow-on.
        continuing = true;
        event = get(rdram, r, clip_start::event);
        if (silent) {
            // n stays zero here, so a silent clip is only advanced.
            event = -1;
        } else if (event >= 0) {
            if (ended(rdram, state)) {
                n = r;
                // The event belongs to the clip that has ended, so it fires before the step can
                // start the follow-on.
                event_before_step = true;
            } else {
                event = -1;
            }
        } else if (!waits || ended(rdram, state)) {
            n = r;
        }
    } else {
        // Reached when the clip is unchanged or the running clip refused the change, and it has no
        // follow-on. A clip that waits for its end holds the request back until then, and
        // immediate stays 0.
        event = get(rdram, s, clip_start::event);
        if (silent || (waits && !ended(rdram, state))) {
            event = -1;
        } else {
            n = s;
        }
    }

    float rate = 1.0f;
    // Tests the requested state, not the current one, so the rate already applies while another
    // clip is still running.
    if (requested_state == fast_state_a || requested_state == fast_state_b) {
        double d = (read_f64(rdram, rate_base) - to_double(get(rdram, p, driven::rate_input))) * read_f64(rdram, rate_factor);
        // The ceiling is applied before the floor test: 1.4 becomes 1.25, while a value under the
        // floor is replaced by the stored rate, not by the floor itself.
        if (d > to_double(rate_ceiling)) d = to_double(rate_ceiling);
        rate = d < read_f64(rdram, rate_floor) ? read_f32(rdram, rate_at_floor) : to_single(d);
    }
    set(rdram, state, anim::speed, rate);

    int32_t started = -1;
    uint32_t result;
    if (n == 0) {
        result = call_with(rdram, ctx, graphics::step_animation, state, model, -1, 0u, 0.0f, immediate, 1u);
    } else {
        // Clip numbers are stored one higher so that 0 can mean none: 1 starts clip 0, and 0 gives
        // -1, which starts nothing.
        started = static_cast<int32_t>(get(rdram, n, clip_start::clip_plus_one)) - 1;
        if (started == running) {
            // The wanted clip is already running and is not restarted. The commit after the step
            // requires a started clip, so a pending state change has to be committed here.
            started = -1;
            if (requested != current && !continuing) {
                set(rdram, p, driven::previous_state, get(rdram, p, player::action_state));
                set(rdram, p, player::action_state, requested_state);
            }
        }
        if (event_before_step) {
            fire_event(rdram, ctx, event, p);
            // Keeps the same event from firing again after the step.
            event = -1;
        }
        const float blend = to_single(static_cast<double>(get(rdram, n, clip_start::blend)) * read_f64(rdram, blend_unit));
        result = call_with(rdram, ctx, graphics::step_animation, state, model, started,
                           static_cast<uint32_t>(get(rdram, n, clip_start::mode)), blend, immediate, 1u);
    }

    apply_size_options(rdram, ctx, p);
    update_clip_part(rdram, ctx, p, state);

    const bool reported = (result & (graphics::step_started | graphics::step_stopped)) != 0;
    // Without a report from the step nothing is committed, and the next frame chooses again from
    // the request then in force. A follow-on changes the clip but leaves the action state alone.
    if (started != -1 && reported && !continuing) {
        set(rdram, p, driven::started_clip, static_cast<int16_t>(started));
        set(rdram, p, driven::previous_state, get(rdram, p, player::action_state));
        set(rdram, p, player::action_state, get(rdram, p, player::requested_action));
    }
    // Comes after the commit, so callbacks that read the action state see the new one.
    if (reported || ended(rdram, state)) fire_event(rdram, ctx, event, p);

    const bool root_moved = (result & graphics::step_root_motion) != 0;
    if (root_moved) body_position_from_model(rdram, p, model);

    // Read again because the step may have switched clips, in which case r no longer describes the
    // running one.
    const int16_t now_running = get(rdram, state, anim::clip);
    const uint32_t now_record =
        get(rdram, set_record, animation_set::clip_records) + clip_record_size * static_cast<uint16_t>(now_running);
    if (ended(rdram, state) && (get(rdram, now_record, clip_record::flags) & clip_waits_for_end) != 0) {
        take_clip_turn(rdram, ctx, p, state, model, root_moved);
    }
    set_result(ctx, 1u);
}

// Empties the model node pool before a screen or match builds its models.
void func_8000F3CC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, graphics::reset_model_nodes);
}

} // extern "C"
