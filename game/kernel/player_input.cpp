// Player control input: what a human-controlled skater does from the input channels: a
// movement direction relative to the view, an action chosen by timed button patterns, and two
// button holds with the primary hold's duration.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;
namespace skaters = brelk::game::simulation::players;
namespace flow = brelk::game::simulation::match_flow;
namespace users = brelk::game::simulation;

namespace {

// InputPattern (game data).
namespace pattern {
// Added to the span and a ROM constant to set how far before now a pattern's search begins.
constexpr Field<float> look_back{0x00};
// Widens the search window and, when positive, also caps the age of the pattern's oldest counted
// input; zero or less drops only the cap.
constexpr Field<float> span{0x04};
constexpr Field<uint32_t> exclusions{0x0C};  // s16 slots, ended by the first value <= 0
constexpr Field<uint32_t> sequences{0x10};   // four sequence addresses, one per user
constexpr Field<int16_t> action{0x16};
} // namespace pattern
// Step flags of a sequence.
constexpr uint8_t step_held_now = 0x80;
// Such a press may lie anywhere in the current window and leaves the window's start alone. With
// neither this bit nor step_held_now set, the flag byte itself is the set of event kinds to look
// for.
constexpr uint8_t step_pressed_in_window = 0x04;
constexpr uint32_t used_slot_marks = 16;

// The trigger tables: pattern addresses followed by their count word.
struct TriggerTable {
    uint32_t table;
    // The address of the count word, not the count, so it is read from guest memory on each pass.
    uint32_t count;
};
constexpr TriggerTable fight_triggers{0x800A5B48, 0x800A5B58};
constexpr TriggerTable carrier_triggers{0x800A5B38, 0x800A5B44};
constexpr TriggerTable team_puck_triggers{0x800A5B18, 0x800A5B34};
constexpr TriggerTable faceoff_triggers{0x800A5B5C, 0x800A5B68};
// From 0x800A5AF0 to the count word at 0x800A5B14 is 36 bytes, room for nine pattern addresses.
constexpr TriggerTable default_triggers{0x800A5AF0, 0x800A5B14};

constexpr Global<int32_t> view_orientation{0x800C6F78};
// 4 orientations x 11 entries x {f32 x, f32 z}.
constexpr uint32_t direction_table = 0x800AC820;
// Eleven entries of 8 bytes. Four rows take 352 (0x160) bytes, so the table ends at 0x800AC980,
// where the look-back double begins.
constexpr uint32_t direction_row_size = 88;
constexpr uint32_t direction_entry_size = 8;
constexpr uint32_t pattern_look_back = 0x800AC980;  // double
// The hold windows: K0 .. K6.
constexpr uint32_t hold_constants = 0x800AC988;
constexpr int8_t stick_dead_zone = 15;

// K0, K1, K2 and K5 reach back before the previous pass for events, K3 and K6 are the least age of
// a press that starts a hold, and K4 is taken off the first duration.
float hold_constant(const uint8_t* rdram, uint32_t k) { return read_f32(rdram, hold_constants + 4 * k); }
// A ControlConfig is read as an array of s16 channel numbers indexed by slot, so the slot must not
// be negative.
int32_t config_channel(const uint8_t* rdram, uint32_t config, int32_t slot) {
    return read_s16(rdram, config + 2 * static_cast<uint32_t>(slot));
}

} // namespace

extern "C" {

void func_80024F50(uint8_t* rdram, zirera_context* ctx);
void func_80025154(uint8_t* rdram, zirera_context* ctx);
void func_800255AC(uint8_t* rdram, zirera_context* ctx);

} // extern "C"

namespace {

// The call goes through the guest registers and replaces argument 0 and the result, so callers set
// their own result again after it.
bool held_now(uint8_t* rdram, zirera_context* ctx, int32_t channel) {
    set_arg(ctx, 0, static_cast<uint32_t>(channel));
    func_80025154(rdram, ctx);
    return result_u32(ctx) != 0;
}

// An event of the kinds on a channel in (from, to]; its time in `time`.
bool find_event(uint8_t* rdram, zirera_context* ctx, int32_t channel, float from, float to, uint32_t kinds,
                bool newest_first, float& time) {
    // Arguments five and six go on the guest stack, and the sixth points to the local at 0x18 that
    // receives the time. When no event is found, `time` keeps its old value.
    GuestFrame frame(rdram, ctx, 0x20);
    frame.set_outgoing_arg(4, newest_first ? 1u : 0u);
    frame.set_outgoing_arg(5, frame.local(0x18));
    set_arg(ctx, 0, static_cast<uint32_t>(channel));
    set_arg(ctx, 1, float_to_bits(from));
    set_arg(ctx, 2, float_to_bits(to));
    set_arg(ctx, 3, kinds);
    func_80024F50(rdram, ctx);
    if (result_u32(ctx) == 0) return false;
    time = read_f32(rdram, frame.local(0x18));
    return true;
}

float newest_time(const uint8_t* rdram, int32_t channel) {
    return read_f32(rdram, input_channels.base + static_cast<uint32_t>(channel) * input_channels.stride + input_channel::times);
}

} // namespace

extern "C" {

// Matches a timed button pattern for a user: the action code when every step of the user's
// sequence happened in order inside the pattern's window and no excluded slot was touched.
void func_8002518C(uint8_t* rdram, zirera_context* ctx) {
    uint32_t p = arg_u32(ctx, 0), config = arg_u32(ctx, 1), earliest_out = arg_u32(ctx, 2);
    uint32_t user = arg_u32(ctx, 3);
    bool used[used_slot_marks] = {};
    float now = get(rdram, input_clock);
    float earliest = now;
    // Written before any test, so the caller has a valid time even when the pattern fails at once.
    write_f32(rdram, earliest_out, earliest);
    float hold_min = now;
    // The sum and subtraction are done in double and rounded to single once, at the end.
    float from = to_single(to_double(now) - (to_double(get(rdram, p, pattern::look_back)) +
                                             to_double(get(rdram, p, pattern::span)) + read_f64(rdram, pattern_look_back)));
    uint32_t step = read_u32(rdram, get(rdram, p, pattern::sequences) + 4 * user);
    set_result(ctx, 0u);
    // A sequence that starts with a negative slot is empty and yields 0, never the pattern's
    // action.
    if (read_s8(rdram, step) < 0) return;

    float last = now;
    // Each step is two bytes, a signed slot and its flags; a negative slot ends the sequence.
    for (bool first = true; read_s8(rdram, step) >= 0; step += 2, first = false) {
        int8_t slot = read_s8(rdram, step);
        uint8_t flags = read_u8(rdram, step + 1);
        int32_t channel = config_channel(rdram, config, slot);
        float t = 0.0f;
        if ((flags & step_held_now) != 0) {
            if (!held_now(rdram, ctx, channel)) { set_result(ctx, 0u); return; }
            t = newest_time(rdram, channel);
            // Only the first step may be a button held since before the window; a later held step
            // must have begun no earlier than the last ordered event.
            if (!first && t < from) { set_result(ctx, 0u); return; }
            if (t < hold_min) hold_min = t;
            // A later held step lowers hold_min but not earliest, so it does not widen the stretch
            // searched for excluded buttons.
            if (first && t < earliest) earliest = t;
        } else if ((flags & step_pressed_in_window) != 0) {
            if (!find_event(rdram, ctx, channel, from, now, event_press, false, t)) { set_result(ctx, 0u); return; }
            if (t < earliest) earliest = t;
        } else {
            if (!find_event(rdram, ctx, channel, from, now, flags, false, t)) { set_result(ctx, 0u); return; }
            // Moving the window's start to this event enforces the order: with a window from 9.0
            // to 10.0 and a match at 9.5, the next step is searched only after 9.5.
            from = t;
            if (t < earliest) earliest = t;
        }
        write_f32(rdram, earliest_out, earliest);
        last = t;
        // The marks cover the sixteen slots a configuration can name; the sequences come with the
        // ROM, so a slot beyond them is not marked.
        if (static_cast<uint8_t>(slot) < used_slot_marks) used[static_cast<uint8_t>(slot)] = true;
    }

    // Zero ends this list as well as negative values, so slot 0 cannot be excluded.
    for (uint32_t e = get(rdram, p, pattern::exclusions);; e += 2) {
        int16_t slot = read_s16(rdram, e);
        if (slot <= 0) break;
        // A slot that the sequence itself uses is exempt, otherwise the pattern would reject its
        // own buttons.
        if (static_cast<uint16_t>(slot) < used_slot_marks && used[slot]) continue;
        int32_t channel = config_channel(rdram, config, slot);
        // An excluded button that is down now, and whose time precedes the last step's, spoils the
        // pattern even if it had no event since the earliest step.
        if (held_now(rdram, ctx, channel) && newest_time(rdram, channel) < last) { set_result(ctx, 0u); return; }
        float t;
        if (find_event(rdram, ctx, channel, earliest, now, event_press | event_release, false, t)) {
            set_result(ctx, 0u);
            return;
        }
    }
    if (earliest < hold_min) hold_min = earliest;
    float span = get(rdram, p, pattern::span);
    // The limit is inclusive: with span 0.5 and now 10.0, an oldest time of 9.5 passes and 9.25
    // fails.
    if (span > 0.0f && now - hold_min > span) { set_result(ctx, 0u); return; }
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(get(rdram, p, pattern::action))));
}

// The skater's direction from the stick or the four direction slots; directions A and B go to
// the caller's s1 and s2, the ControlConfig is in its s3.
void func_800255AC(uint8_t* rdram, zirera_context* ctx) {
    Regs r{ctx};
    uint32_t direction_a = r.s1(), direction_b = r.s2(), config = r.s3();
    // The port comes from the channel in slot 0, so that slot must hold a channel of the pad whose
    // stick is meant.
    int32_t port = config_channel(rdram, config, 0) / static_cast<int32_t>(channels_per_port);
    uint8_t mode = read_u8(rdram, pad_stick_modes + static_cast<uint32_t>(port));
    int32_t orientation = get(rdram, view_orientation);
    uint32_t result = 0;
    // Mode 0 reads only the direction slots and mode 2 only the stick; other modes try the stick
    // first and fall back to the slots when it is centred.
    if (mode != 0) {
        uint32_t stick = pad_sticks + 2 * static_cast<uint32_t>(port);
        int8_t x = read_s8(rdram, stick), y = read_s8(rdram, stick + 1);
        // Values from -14 to 14 count as centred, while 15 passes. The zero is also stored back,
        // so later readers of the pad stick see it centred too.
        if (x > -stick_dead_zone && x < stick_dead_zone) { x = 0; write_u8(rdram, stick, 0); }
        if (y > -stick_dead_zone && y < stick_dead_zone) { y = 0; write_u8(rdram, stick + 1, 0); }
        float a = -static_cast<float>(x), b = static_cast<float>(y);
        set_f12(ctx, a * a + b * b);
        call_address(rdram, ctx, square_root);
        float length = float_result(ctx);
        // A centred stick has length 0; skipping it avoids the division and leaves result at 0.
        if (length != 0.0f) {
            a = a / length;
            b = b / length;
            // Together the two tests map (a, b) to itself for orientation 0, (-a, -b) for 1, (b,
            // -a) for 2 and (-b, a) for 3.
            if ((orientation & 2) != 0) {
                float swapped = a;
                a = b;
                b = -swapped;
            }
            if (orientation == 1 || orientation == 3) {
                a = -a;
                b = -b;
            }
            result = 1;
        }
        // With the stick, both directions receive the same view-adjusted unit vector on the ground
        // plane, its y always 0.
        for (uint32_t d : {direction_a, direction_b}) {
            write_f32(rdram, d, b);
            write_f32(rdram, d + 4, 0.0f);
            write_f32(rdram, d + 8, a);
        }
    }
    if (result == 0 && mode != 2) {
        // Slots 0 and 1 give 4 and 8, slots 2 and 3 add 1 and 2. Slots 0 and 3 held make 6, which
        // in orientation 1 is 88 + 48 = 136 bytes into the table.
        uint32_t code = 0;
        if (held_now(rdram, ctx, config_channel(rdram, config, 0))) code = 4;
        if (held_now(rdram, ctx, config_channel(rdram, config, 1))) code |= 8;
        if (held_now(rdram, ctx, config_channel(rdram, config, 2))) code += 1;
        if (held_now(rdram, ctx, config_channel(rdram, config, 3))) code += 2;
        uint32_t entry_a = direction_table + static_cast<uint32_t>(orientation) * direction_row_size + code * direction_entry_size;
        // Direction B always uses row 2, whatever the view, while direction A follows the
        // orientation.
        uint32_t entry_b = direction_table + 2 * direction_row_size + code * direction_entry_size;
        write_f32(rdram, direction_a, read_f32(rdram, entry_a));
        write_f32(rdram, direction_a + 4, 0.0f);
        write_f32(rdram, direction_a + 8, read_f32(rdram, entry_a + 4));
        write_f32(rdram, direction_b, read_f32(rdram, entry_b));
        write_f32(rdram, direction_b + 4, 0.0f);
        write_f32(rdram, direction_b + 8, read_f32(rdram, entry_b + 4));
        // With no slot held, entry 0 is still copied to both directions, but the result reports
        // that no direction was given.
        result = code != 0 ? 1 : 0;
    }
    set_result(ctx, result);
}

// One input pass of a human-controlled skater: direction, action request and the two holds.
void func_80025878(uint8_t* rdram, zirera_context* ctx) {
    uint32_t q = arg_u32(ctx, 0);
    uint32_t reset = arg_u32(ctx, 1);
    uint32_t config = get(rdram, q, skaters::player::pad);
    // Without a ControlConfig nothing is touched, not even by a requested reset.
    if (config == 0) return;
    SavedRegisters saved(ctx);
    GuestFrame frame(rdram, ctx, 0x30);
    float now = get(rdram, input_clock);
    if ((reset & 0xFFFF) != 0) {
        set(rdram, q, player_input_block::previous_pass, now);
        set(rdram, q, skaters::player::request_a, 0);
        set(rdram, q, skaters::player::request_b, 0);
        set(rdram, q, skaters::player::hold_time, 0.0f);
        set(rdram, q, player_input_block::next_action_time, 0.0f);
    }

    // func_800255AC takes its inputs in s1 to s3, which is why the registers were saved above.
    Regs r{ctx};
    r.s1() = q + player_input_block::direction_a;
    r.s2() = q + player_input_block::direction_b;
    r.s3() = config;
    func_800255AC(rdram, ctx);
    int16_t direction = static_cast<int16_t>(result_u32(ctx));
    set(rdram, q, player_input_block::direction_given, direction);
    // The time is left alone when no direction is given, so it keeps the last pass that had one.
    if (direction == 1) set(rdram, q, player_input_block::direction_time, now);

    set(rdram, q, player_input_block::action_request, 0);
    int32_t game_state = flow::game_state(rdram);
    uint32_t holder = get(rdram, users::puck, users::puck_record::holder);
    int8_t team = get(rdram, q, skaters::player::team);
    bool team_holds = holder != 0 && get(rdram, holder, skaters::player::team) == team;
    TriggerTable triggers = default_triggers;
    // The order decides: a fight overrides possession, the carrier's table comes before the
    // team's, and the face-off table applies only while the skater's team has no puck.
    if (game_state == flow::state_fight) triggers = fight_triggers;
    else if (holder == q) triggers = carrier_triggers;
    else if (team_holds) triggers = team_puck_triggers;
    else if (game_state == flow::state_faceoff) triggers = faceoff_triggers;
    uint32_t user = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, q, skaters::player::user)));
    uint32_t next_time = frame.local(0x28);
    // The user is the fifth argument of the trigger scan and must be on the stack before the call.
    frame.set_outgoing_arg(4, user);
    int16_t action = static_cast<int16_t>(call_with(rdram, ctx, users::scan_input_triggers, config, triggers.table,
                                                    read_u32(rdram, triggers.count), next_time));
    set(rdram, q, player_input_block::action_request, action);

    // The primary hold.
    float ref = get(rdram, q, player_input_block::previous_pass);
    int32_t primary = read_s16(rdram, users::user_first_buttons.at(user));
    int32_t alternate = read_s16(rdram, users::user_second_buttons.at(user));
    int32_t channel_a = config_channel(rdram, config, primary);
    int16_t active = get(rdram, q, skaters::player::request_a);
    float duration = get(rdram, q, skaters::player::hold_time);
    float t = 0.0f;
    // A hold starts only on a pass without an action; one already running is not stopped by an
    // action.
    if (active == 0 && action == 0) {
        // The search reaches back past the previous pass because a press must age by K3 before it
        // counts, so one that was too young earlier has to be found again.
        bool found = find_event(rdram, ctx, channel_a, ref - hold_constant(rdram, 1), now, event_press, true, t);
        if (!found && alternate != -1) {
            found = find_event(rdram, ctx, config_channel(rdram, config, alternate), ref - hold_constant(rdram, 2), now,
                               event_press, true, t);
        }
        if (!found) {
            active = 0;
        } else if (t + hold_constant(rdram, 3) <= now) {
            active = 1;
            duration = (now - t) - hold_constant(rdram, 4);
        }
    } else if (active == 0) {
        active = 0;
    } else {
        // The hold's length grows up to the release: with duration 0.5, the previous pass at 10.0
        // and a release at 10.25 it becomes 0.75. The final value stays in hold_time after the
        // hold ends.
        if (find_event(rdram, ctx, channel_a, ref - hold_constant(rdram, 0), now, event_release, true, t)) {
            active = 0;
            duration = duration + (t - ref);
        }
        if (held_now(rdram, ctx, channel_a)) duration = duration + (now - ref);
        else active = 0;
    }
    set(rdram, q, skaters::player::request_a, active);
    set(rdram, q, skaters::player::hold_time, duration);

    // The secondary hold, while the skater's team has the puck or at a face-off.
    bool own_team_puck = holder != 0 && get(rdram, holder, skaters::player::team) == team;
    // In other situations request_b is not written and keeps its value.
    if (own_team_puck || game_state == flow::state_faceoff) {
        int32_t channel_c = config_channel(rdram, config, read_s16(rdram, users::user_third_buttons.at(user)));
        int16_t secondary = get(rdram, q, skaters::player::request_b);
        if (secondary == 0 && action == 0) {
            if (find_event(rdram, ctx, channel_c, ref - hold_constant(rdram, 5), now, event_press, true, t)) {
                // A press younger than K6 leaves the request at 0, to be found again on a later
                // pass while K5 still reaches it.
                if (t + hold_constant(rdram, 6) <= now) secondary = 1;
            } else {
                secondary = 0;
            }
        } else if (secondary == 0) {
            secondary = 0;
        } else if (!held_now(rdram, ctx, channel_c)) {
            secondary = 0;
        }
        set(rdram, q, skaters::player::request_b, secondary);
    }

    set(rdram, q, player_input_block::previous_pass, now);
    // The holds above have already seen this action, so it keeps a new hold from starting even
    // when the request is cleared here.
    if (action != 0) {
        // Actions are spaced by the time the scan left in next_time: with next_action_time 10.5,
        // an action at 10.0 is dropped and the stored time stays.
        if (get(rdram, q, player_input_block::next_action_time) <= now) {
            set(rdram, q, player_input_block::next_action_time, read_f32(rdram, next_time));
        } else {
            set(rdram, q, player_input_block::action_request, 0);
        }
    }
}

// Resets the input timing of the five skaters of both teams (the goalies keep theirs).
void func_80025E20(uint8_t* rdram, zirera_context*) {
    float now = get(rdram, input_clock);
    for (uint32_t team = 0; team < skaters::team_table.count; ++team) {
        for (uint32_t slot = 0; slot < skaters::skater_slots; ++slot) {
            // The same five fields as the reset in func_80025878, but without asking for a
            // ControlConfig; the direction fields are left alone. Setting previous_pass to now
            // keeps the time before the reset out of later hold durations.
            uint32_t q = skaters::player_at(team, slot);
            set(rdram, q, player_input_block::previous_pass, now);
            set(rdram, q, skaters::player::request_a, 0);
            set(rdram, q, skaters::player::request_b, 0);
            set(rdram, q, skaters::player::hold_time, 0.0f);
            set(rdram, q, player_input_block::next_action_time, 0.0f);
        }
    }
}

} // extern "C"
