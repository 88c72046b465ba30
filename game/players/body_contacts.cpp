// Body contacts and body checks: the hit reaction that requests a victim's fall or stagger, the
// body check between two touching skaters, the pair response that separates them and the
// contact pass of one skater against the others, the boards and the nets.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
using brelk::game::simulation::puck;
using brelk::game::simulation::user_table;
namespace puck_record = brelk::game::simulation::puck_record;
namespace user_record = brelk::game::simulation::user_record;
namespace option = brelk::game::front_end::game_option;

namespace {

// Game data (doubles unless noted): the quadrant bounds of the hit reaction.
constexpr uint32_t check_front_low = 0x800AFD68;
// The reaction's windows share edges: check_front_low is both the lower bound of the front window
// and the upper bound of the back one, so moving it shifts both. The hit_* set is laid out the
// same way.
constexpr uint32_t check_front_high = 0x800AFD70;
constexpr uint32_t check_left_low = 0x800AFD78;
constexpr uint32_t check_left_high = 0x800AFD80;
constexpr uint32_t check_back_low = 0x800AFD88;
constexpr uint32_t trip_chance = 0x800AFD90;          // float
constexpr uint32_t trip_side_low = 0x800AFD98;
constexpr uint32_t hook_chance = 0x800AFDA0;          // float
constexpr uint32_t hit_front_low = 0x800AFDA8;
constexpr uint32_t hit_front_high = 0x800AFDB0;
constexpr uint32_t hit_left_low = 0x800AFDB8;
constexpr uint32_t hit_left_high = 0x800AFDC0;
constexpr uint32_t hit_back_low = 0x800AFDC8;
constexpr uint32_t hook_release_scale = 0x800AFDD0;
constexpr uint32_t hit_release_scale = 0x800AFDD8;
// The body check's bearing windows, thresholds and release scale.
constexpr uint32_t check_window_low = 0x800AFDE0;
// Tested against the victim's bearing seen from the hitter, while the trip and hook windows below
// are tested against the hitter's bearing seen from the victim.
constexpr uint32_t check_window_high = 0x800AFDE8;
constexpr uint32_t trip_window_a_low = 0x800AFDF0;
constexpr uint32_t trip_window_a_high = 0x800AFDF8;
constexpr uint32_t trip_window_b_low = 0x800AFE00;
constexpr uint32_t trip_window_b_high = 0x800AFE08;
constexpr uint32_t hook_window_a_low = 0x800AFE10;
constexpr uint32_t hook_window_a_high = 0x800AFE18;
constexpr uint32_t hook_window_b_low = 0x800AFE20;
constexpr uint32_t hook_window_b_high = 0x800AFE28;
constexpr uint32_t hard_hit_scale = 0x800AFE30;       // float
constexpr uint32_t knock_down_speed = 0x800AFE38;
constexpr uint32_t check_release_scale = 0x800AFE40;
constexpr uint32_t pass_back_scale = 0x800AFE48;
// The four probe offsets of the board test (three floats each, body frame).
constexpr uint32_t board_probes[] = {0x800AFCAC, 0x800AFCB8, 0x800AFCC4, 0x800AFCD0};

// Tuning record: the per-level power-check cooldown table and the hard-hit threshold.
constexpr uint32_t power_check_cooldowns = 0x570;
// Both offsets are added to the address stored at tuning_record, so that pointer is read first.
constexpr uint32_t hard_hit_threshold = 0x82C;

// A user's statistics record: the hit balances the reaction credits.
constexpr Field<uint32_t> statistics_record{0x18};
// These are 16-bit counters two bytes apart, so they must be read and written as u16; a wider
// write would run into the next one.
constexpr uint32_t power_checks = 0x34;
constexpr uint32_t checks = 0x36;
constexpr uint32_t hooks = 0x38;
constexpr uint32_t trips = 0x3A;

// Reaction codes.
constexpr uint32_t code_check = 48;
// The check, trip and hook codes have the same numbers as the action states body_check looks for
// in the hitter; code_hit stands for a hard ordinary contact.
constexpr uint32_t code_trip = 49;
constexpr uint32_t code_hook = 122;
constexpr uint32_t code_hit = 0x8000;

// Contact flags of a pair.
constexpr uint32_t flag_body = 1;
// Bits, not an enumeration: a pair touching at the body and high carries 1 | 4 = 5.
constexpr uint32_t flag_low = 2;
constexpr uint32_t flag_high = 4;

// Events of the sound reaction.
constexpr uint32_t event_collision = 1;
// Played for trips as well as hooks.
constexpr uint32_t event_hook = 2;
constexpr uint32_t event_board = 3;

constexpr uint32_t message_power_check = 2;
constexpr uint32_t message_big_hit = 4;
constexpr uint32_t caption_sub_kind = 2;
constexpr int32_t users = 4;


// The falls requested by the hit reaction (40 to 47, 50 and 123) lie inside these ranges, but its
// staggers (132 to 135) and hard-hit states (58 to 61) do not, so a staggered victim can be hit
// again at once.
bool down_or_busy_state(int16_t s) { return (s >= 35 && s <= 47) || s == 50 || (s >= 123 && s <= 126); }
bool down_or_busy(const uint8_t* rdram, uint32_t p) {
    // The hit reaction writes next_action, so testing it here turns away a second hit before the
    // fall has even begun.
    return down_or_busy_state(get(rdram, p, player::next_action)) || down_or_busy_state(get(rdram, p, player::requested_action));
}
bool goalie(const uint8_t* rdram, uint32_t p) { return get(rdram, p, player::control) == control_goalie; }
bool computer(const uint8_t* rdram, uint32_t p) { return get(rdram, p, player::control) == control_computer; }
bool off_screen(const uint8_t* rdram, uint32_t p) { return get(rdram, p, player::screen_side) != 0; }
// lo < a <= hi, against a double of the game data.
bool within(const uint8_t* rdram, float a, uint32_t lo, uint32_t hi) {
    // The interval is half open so that adjoining windows do not overlap: an angle equal to
    // check_front_low fails the front window and passes the back one. The float is widened first,
    // as the bounds are doubles.
    const double d = to_double(a);
    return read_f64(rdram, lo) < d && d <= read_f64(rdram, hi);
}

// The user record of a user index 0-3, or 0.
uint32_t user_of(const uint8_t* rdram, uint32_t p) {
    // The index is signed; a negative one, or one of 4 and above, gives 0, which callers must test
    // before using the record.
    const int8_t u = get(rdram, p, player::user);
    return u >= 0 && u < users ? user_table.at(static_cast<uint32_t>(u)) : 0;
}

void sound(uint8_t* rdram, zirera_context* ctx, uint32_t event, uint32_t p, float strength) {
    // The strength travels as raw float bits in an integer argument, not as a converted number.
    call_with(rdram, ctx, audio::player_action_event, event, p + player::body_position, float_to_bits(strength),
              static_cast<uint32_t>(get(rdram, p, player::has_puck)));
}

// V's world velocity scaled by a double constant, handed to the puck release.
void release_puck(uint8_t* rdram, zirera_context* ctx, uint32_t v, uint32_t scratch, uint32_t scale) {
    // Each product is formed in double and rounded to single once; the victim's own velocity is
    // left alone, as the result goes to scratch.
    const double k = read_f64(rdram, scale);
    const uint32_t w = v + player::velocity;
    write_vector(rdram, scratch, to_single(to_double(x_of(rdram, w)) * k), to_single(to_double(y_of(rdram, w)) * k),
                 to_single(to_double(z_of(rdram, w)) * k));
    call_with(rdram, ctx, let_go_of_puck, v, scratch);
}

// The bearing of `to` seen from `from`: atan2 of the offset turned into from's frame.
float bearing(uint8_t* rdram, zirera_context* ctx, uint32_t from, uint32_t to, uint32_t scratch) {
    // Scratch must hold 24 bytes: the world offset in the first 12 and the turned offset in the
    // next 12.
    const uint32_t a = from + player::body_position, b = to + player::body_position;
    write_vector(rdram, scratch, x_of(rdram, b) - x_of(rdram, a), y_of(rdram, b) - y_of(rdram, a), z_of(rdram, b) - z_of(rdram, a));
    call_with(rdram, ctx, graphics::matrix_times_vector, scratch, scratch + 12, from + player::orientation);
    // The sideways x goes in first and the forward z second, so a target straight along the
    // frame's +z axis has bearing 0.
    set_f12(ctx, x_of(rdram, scratch + 12));
    set_f14(ctx, z_of(rdram, scratch + 12));
    call_address(rdram, ctx, graphics::arc_tangent2);
    return float_result(ctx);
}

void local_from_world(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    // The local velocity is a copy of the world velocity in the player's own frame, so this has to
    // follow each direct change to the world velocity or the two disagree.
    call_with(rdram, ctx, graphics::matrix_times_vector, p + player::velocity, p + player::local_velocity, p + player::orientation);
}

// The horizontal unit vector from S to O in `n`; returns the horizontal distance.
float horizontal_direction(uint8_t* rdram, zirera_context* ctx, uint32_t s, uint32_t o, uint32_t n) {
    const uint32_t a = s + player::body_position, b = o + player::body_position;
    // The height difference is dropped before normalising, so a player who is lying or leaning
    // does not tilt the push direction.
    write_vector(rdram, n, x_of(rdram, b) - x_of(rdram, a), 0.0f, z_of(rdram, b) - z_of(rdram, a));
    call_with(rdram, ctx, graphics::flatten_normalise, n);
    return float_result(ctx);
}

// Moves a player back along its own direction of travel by `distance`.
void move_back(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t scratch, float distance) {
    const uint32_t w = p + player::velocity;
    // The velocity is copied to scratch because normalise works in place and would otherwise
    // overwrite the player's speed.
    write_vector(rdram, scratch, x_of(rdram, w), y_of(rdram, w), z_of(rdram, w));
    call_with(rdram, ctx, graphics::normalise, scratch);
    const uint32_t pos = p + player::body_position;
    write_vector(rdram, pos, x_of(rdram, pos) - x_of(rdram, scratch) * distance, y_of(rdram, pos) - y_of(rdram, scratch) * distance,
                 z_of(rdram, pos) - z_of(rdram, scratch) * distance);
}

uint32_t contact_entry(uint32_t p, uint32_t team, uint32_t slot) {
    // Entries are stored in p's own record, indexed by the other player: team 1, slot 2 is entry
    // slots_per_team + 2. The same contact seen from the other side lives in that player's record.
    return p + player::contact_entries + contact_entry_size * (slots_per_team * team + slot);
}
uint32_t group_mask(const uint8_t* rdram, uint32_t entry, uint32_t group) {
    // A nonzero mask means the group touched; the contact pass turns its bits into the pair's
    // flags.
    return get(rdram, entry + contact_entry_groups + contact_group_size * group, contact_group::mask);
}
float group_0_depth(const uint8_t* rdram, uint32_t entry) { return get(rdram, entry + contact_entry_groups, contact_group::depth); }

} // namespace

extern "C" {

// The hit reaction: the victim's fall or stagger by the code and the angle of the hit, the
// users' hit balances and counts, messages, captions and sounds, the puck let go and the fight
// meter fed. Without a hitter (the goalie's calls) nothing of a hitter's user happens.
void func_80053F8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t h = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    const uint32_t code = arg_u32(ctx, 2);
    const float angle = bits_to_float(arg_u32(ctx, 3));
    // The first four arguments come in registers and the rest from the caller's stack, in the
    // order hard, power, closing; body_check must store them in the same slots 4 to 6.
    const uint32_t hard = frame.incoming_arg(4);
    const uint32_t power = frame.incoming_arg(5);
    const float closing = bits_to_float(frame.incoming_arg(6));
    const uint32_t scratch = frame.local(0x20);
    // Leaving before anything is credited means a victim already down gives no balance, count,
    // sound or new state.
    if (down_or_busy(rdram, v)) return;
    const float now = match_flow::now(rdram);
    const bool level_play = get(rdram, front_end::game_options, option::play_style_option) != 0;
    const bool rules = get(rdram, front_end::game_options, option::rules_option) != 0;
    const uint32_t hitter_user = h != 0 ? user_of(rdram, h) : 0;

    // Adds one to the hitter's balance and takes one from the victim's, in match mode 0 only. A
    // hitter without a user or record ends it early, so a computer's hit on a user does not lower
    // that user's balance. The u16 wraps, so a decrement from 0 stores 0xFFFF, which is -1 when
    // read as signed.
    auto credit = [&](uint32_t k) {
        if (hitter_user == 0 || get(rdram, match_flow::match_state, match_flow::match::mode) != 0) return;
        const uint32_t own = get(rdram, hitter_user, statistics_record);
        if (own == 0) return;
        write_u16(rdram, own + k, static_cast<uint16_t>(read_u16(rdram, own + k) + 1));
        // The victim's balance only for a user with a record: a computer victim has none.
        const uint32_t victim_user = user_of(rdram, v);
        if (victim_user == 0) return;
        const uint32_t other = get(rdram, victim_user, statistics_record);
        if (other != 0) write_u16(rdram, other + k, static_cast<uint16_t>(read_u16(rdram, other + k) - 1));
    };
    // Counted only during state_play, so contact after a whistle or in another game state adds
    // nothing.
    auto count = [&] {
        if (hitter_user != 0 && match_flow::game_state(rdram) == match_flow::state_play)
            set(rdram, hitter_user, user_record::counter, static_cast<int8_t>(get(rdram, hitter_user, user_record::counter) + 1));
    };
    // The uses below divide by 32768 or compare with 0x4000, which treats the result as a number
    // from 0 to 32767.
    auto random = [&] {
        call_with(rdram, ctx, kernel::random_number);
        return static_cast<int32_t>(result_u32(ctx));
    };
    // Only with rules on, a known hitter, opposing teams and both slots below 5. The guards come
    // before the draw, so a rejected case uses up no random number.
    auto caption_chance = [&](uint32_t kind) {
        if (!rules || h == 0 || get(rdram, h, player::slot) >= 5 || get(rdram, v, player::slot) >= 5 ||
            get(rdram, h, player::team) == get(rdram, v, player::team))
            return;
        const float r = static_cast<float>(random()) / 32768.0f;
        call_with(rdram, ctx, match_flow::puck_nearness, h);
        // The chance scales inversely with the period length, so shorter periods get more calls
        // per unit of time: a nearness of 0.1 gives 0.1 at length 300 and 0.05 at length 600.
        const float chance = float_result(ctx) * 300.0f / get(rdram, front_end::game_options, option::period_length);
        if (r < chance) call_with(rdram, ctx, match_flow::record_call, h, kind, caption_sub_kind);
    };
    auto request = [&](int16_t s) { set(rdram, v, player::next_action, s); };
    const bool victim_holds = get(rdram, puck, puck_record::holder) == v;

    // Zero means no accounting at the end; 1 stands for a check and 2 for a hook or trip, and
    // account_hit receives the value less one.
    int32_t hitvalue = 0;
    bool severe = false;
    bool reset = true;
    if (code == code_check) {
        credit(checks);
        // With the play style option nonzero, a check is severe at whatever speed; otherwise the
        // closing speed must exceed 45.
        severe = level_play || closing > 45.0f;
        hitvalue = 1;
        count();
        // Column 0 is the stagger, column 1 the power-check fall and column 2 the ordinary fall.
        // With the play style option at 0, a power check closing at 50 is severe but still takes
        // column 2, so a hit inside the front window requests state 40.
        const int column = !severe ? 0 : (power != 0 && level_play) ? 1 : 2;
        static constexpr int16_t reactions[4][3] = {{132, 44, 40}, {135, 47, 43}, {134, 46, 42}, {133, 45, 41}};
        // Row 3 is the default for angles outside the three windows, so no angle is left without a
        // reaction.
        int row = 3;
        if (within(rdram, angle, check_front_low, check_front_high))
            row = 0;
        else if (within(rdram, angle, check_left_low, check_left_high))
            row = 1;
        else if (within(rdram, angle, check_back_low, check_front_low))
            row = 2;
        request(reactions[row][column]);
        // An off-screen victim still gets the fall above; the messages, the sound and the
        // power-check balance depend on the victim being on screen.
        if (!off_screen(rdram, v)) {
            if (power != 0 && level_play) {
                call_with(rdram, ctx, match_flow::show_message, h, message_power_check);
                if (closing > 3.0f) call_with(rdram, ctx, match_flow::show_message, 0u, message_big_hit);
                credit(power_checks);
                sound(rdram, ctx, event_collision, v, closing + 100.0f);
            } else {
                sound(rdram, ctx, event_collision, v, closing);
            }
        }
        // A hard check on the puck holder draws no call; only a victim without the puck gives the
        // hitter a chance of one.
        if (severe && !victim_holds) caption_chance(1);
        set(rdram, v, player::release_stamp_a, now);
    } else if (code == code_hook || code == code_trip) {
        const bool hook = code == code_hook;
        credit(hook ? hooks : trips);
        hitvalue = 2;
        count();
        // With rules off the victim always falls and no random number is drawn. With rules on the
        // fall has to win the draw, and losing it leads to one of the staggers below.
        if (!rules || static_cast<float>(random()) / 32768.0f < read_f32(rdram, hook ? hook_chance : trip_chance)) {
            request(hook ? 123 : 50);
            severe = true;
            if (!off_screen(rdram, v)) sound(rdram, ctx, event_hook, v, closing);
            caption_chance(hook ? 3 : 4);
        } else if (hook) {
            // An even split between two staggers, as 0x4000 is half of 0x8000.
            request(random() < 0x4000 ? 132 : 133);
        } else {
            // Angles above the low bound and up to and including 0 take 134; the rest take 135.
            request(read_f64(rdram, trip_side_low) < to_double(angle) && angle <= 0.0f ? 134 : 135);
        }
        set(rdram, v, player::release_stamp_a, now);
    } else {
        // Only a hard contact gets a new state here. A soft one clears reset, so the victim
        // neither changes state nor loses the puck.
        if (hard != 0) {
            int16_t s = 59;
            if (within(rdram, angle, hit_front_low, hit_front_high))
                s = 58;
            else if (within(rdram, angle, hit_left_low, hit_left_high))
                s = 61;
            else if (within(rdram, angle, hit_back_low, hit_front_low))
                s = 60;
            request(s);
        } else {
            reset = false;
        }
        // A fast hitter (above 48) running into a nearly standing victim (below 5) who lacks the
        // puck may be called.
        if (h != 0 && !victim_holds && get(rdram, h, player::speed) > 48.0f && get(rdram, v, player::speed) < 5.0f &&
            get(rdram, v, player::next_action) != 48)
            caption_chance(0);
        // The closing speed is capped at 80 before 15 is added: 20 gives 35, while 80 and 100 both
        // give 95.
        if (!off_screen(rdram, v)) sound(rdram, ctx, event_collision, v, (closing < 80.0f ? closing : 80.0f) + 15.0f);
    }
    // A hard hit sends the puck off with a scaled share of the victim's velocity. Other reactions
    // just end the handling, unless the soft contact above cleared reset.
    if (hard != 0)
        release_puck(rdram, ctx, v, scratch, code == code_hook ? hook_release_scale : hit_release_scale);
    else if (reset)
        call_with(rdram, ctx, end_puck_handling, v);
    // Falls weigh 1.0 and staggers 0.375. Ordinary contacts leave hitvalue at 0 and are not
    // accounted.
    if (h != 0 && hitvalue > 0)
        call_with(rdram, ctx, account_hit, h, v, static_cast<uint32_t>(hitvalue - 1), float_to_bits(severe ? 1.0f : 0.375f));
}

// The body check of a hitter on a victim: a checking state inside its bearing window, or an
// ordinary contact, pushes the victim away and hands it to the hit reaction.
void func_80055044(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x58);
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t h = arg_u32(ctx, 0);
    const uint32_t v = arg_u32(ctx, 1);
    // The direction points from the victim towards the hitter, so subtracting a positive multiple
    // of it from the victim's velocity drives the victim away.
    const uint32_t dir = arg_u32(ctx, 2);
    float closing = bits_to_float(arg_u32(ctx, 3));
    const uint32_t flags = frame.incoming_arg(4);
    const uint32_t scratch = frame.local(0x28);
    // Tested before anything changes, so a goalie or a fallen victim gets neither push nor
    // reaction.
    if (goalie(rdram, v) || down_or_busy(rdram, v)) return;
    // Players moving apart have a negative closing speed; clamping it to 0 keeps the push below
    // from pulling them back together. The negated test also turns a NaN into 0.
    if (!(closing > 0.0f)) closing = 0.0f;
    float push = 0.0f;
    uint32_t code = 0, hard = 0, power = 0;
    bool ordinary = true;
    // Two bearings are needed: a check asks whether the hitter faces the victim, a hook or trip
    // asks on which side of the victim the hitter stands.
    const float a_h = bearing(rdram, ctx, h, v, scratch);
    const float a_v = bearing(rdram, ctx, v, h, scratch);
    // A computer hitter touching a teammate skips the checking states and can only make an
    // ordinary contact; a user's skater may still check a teammate.
    if (!(get(rdram, h, player::team) == get(rdram, v, player::team) && computer(rdram, h))) {
        const int16_t state = get(rdram, h, player::action_state);
        if (state == 48 && within(rdram, a_h, check_window_low, check_window_high)) {
            push = 15.0f;
            code = code_check;
            hard = 1;
            ordinary = false;
            // Only a skater not run by the computer gets a power check. The cooldown end is
            // stamped from the current time plus the tuned value, and power is then passed on to
            // the reaction.
            if (get(rdram, h, player::power_check_ready) != 0 && !computer(rdram, h)) {
                const float now = match_flow::now(rdram);
                set(rdram, h, player::burst_mark, now);
                call_with(rdram, ctx, tuning_value, h, get(rdram, tuning_record) + power_check_cooldowns, 0u);
                set(rdram, h, player::power_check_end, now + float_result(ctx));
                power = 1;
            }
        } else if (state == 122 && (flags & (flag_high | flag_low)) != 0 &&
                   (within(rdram, a_v, hook_window_a_low, hook_window_a_high) || within(rdram, a_v, hook_window_b_low, hook_window_b_high))) {
            // The hooker is pulled 5 units of speed along its own facing and its vertical speed is
            // cleared; the local velocity is then rebuilt to match.
            const uint32_t w = h + player::velocity;
            write_f32(rdram, w, x_of(rdram, w) + 5.0f * get(rdram, h, player::facing_x));
            write_f32(rdram, w + 8, z_of(rdram, w) + 5.0f * get(rdram, h, player::facing_z));
            write_f32(rdram, w + 4, 0.0f);
            local_from_world(rdram, ctx, h);
            // The negative push reverses the direction: the victim is dragged towards the hitter,
            // where a check or trip drives it away.
            push = -20.0f;
            code = code_hook;
            hard = 1;
            ordinary = false;
        } else if (state == 49 && (flags & flag_low) != 0 &&
                   (within(rdram, a_v, trip_window_a_low, trip_window_a_high) || within(rdram, a_v, trip_window_b_low, trip_window_b_high))) {
            push = 10.0f;
            code = code_trip;
            hard = 1;
            ordinary = false;
        }
    }
    if (ordinary) {
        // Without a checking state, a high or low contact alone does nothing; the bodies
        // themselves must touch.
        if ((flags & flag_body) == 0) return;
        const float threshold = read_f32(rdram, hard_hit_scale) * read_f32(rdram, get(rdram, tuning_record) + hard_hit_threshold);
        // The two thresholds are independent. Passing only this one leaves code at 0, so the
        // victim loses the puck but gets no reaction.
        if (closing > threshold) hard = 1;
        if (to_double(closing) > read_f64(rdram, knock_down_speed)) code = code_hit;
    }
    const uint32_t w = v + player::velocity;
    const float dx = x_of(rdram, dir), dy = y_of(rdram, dir), dz = z_of(rdram, dir);
    // Example: with direction (1, 0, 0), a check's push of 15 changes the victim's x speed by -15,
    // and a hook's -20 changes it by +20.
    write_vector(rdram, w, x_of(rdram, w) - dx * push, y_of(rdram, w) - dy * push, z_of(rdram, w) - dz * push);
    // The pair response calls this once for each player, so each takes half of the closing speed.
    // With s at 30 towards a standing o and no push, both end at 15 along the line between them.
    const float half = closing * 0.5f;
    write_vector(rdram, w, x_of(rdram, w) - dx * half, y_of(rdram, w) - dy * half, z_of(rdram, w) - dz * half);
    // Must follow both velocity changes and come before the reaction, so that the local copy
    // includes the whole push.
    local_from_world(rdram, ctx, v);
    if (code == 0) {
        if (hard != 0) release_puck(rdram, ctx, v, scratch, check_release_scale);
        return;
    }
    set_f12(ctx, dx);
    set_f14(ctx, dz);
    call_address(rdram, ctx, graphics::arc_tangent2);
    // Subtracting the victim's facing turns the world direction to the hitter into a relative
    // angle, where 0 means a hit from straight ahead. Wrapping brings the difference back into the
    // range the windows expect.
    set_f12(ctx, float_result(ctx) - get(rdram, v, player::facing_angle));
    call_address(rdram, ctx, graphics::wrap_angle);
    const float angle = float_result(ctx);
    frame.set_outgoing_arg(4, hard);
    frame.set_outgoing_arg(5, power);
    frame.set_outgoing_arg(6, float_to_bits(closing));
    call_with(rdram, ctx, hit_reaction, h, v, code, float_to_bits(angle));
}

// The response of a touching pair: a pass-back of two skaters closing fast, the separation, the
// two body checks and the collision sound.
void func_80055814(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x68);
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t o = arg_u32(ctx, 1);
    const uint32_t es = arg_u32(ctx, 2);
    const uint32_t eo = arg_u32(ctx, 3);
    const uint32_t flags = frame.incoming_arg(4);
    const uint32_t n = frame.local(0x20), first = frame.local(0x2C), second = frame.local(0x38), scratch = frame.local(0x44);
    // Both players must have contact checking on; one that is switched off takes neither
    // separation nor push from the pair.
    if (get(rdram, s, player::contact_check) == 0 || get(rdram, o, player::contact_check) == 0) return;
    float d = horizontal_direction(rdram, ctx, s, o, n);
    const uint32_t ws = s + player::velocity, wo = o + player::velocity;
    const float vs = x_of(rdram, ws) * x_of(rdram, n) + z_of(rdram, ws) * z_of(rdram, n);
    const float vo = x_of(rdram, wo) * x_of(rdram, n) + z_of(rdram, wo) * z_of(rdram, n);
    // Positive means approaching: vs is s's speed towards o and vo is o's speed away from s, so 20
    // and -10 give 30.
    const float closing = vs - vo;
    const bool other_goalie = goalie(rdram, o);
    // Bodies that overlap while both move apart quickly, such as vs -20 and vo 15 for a closing of
    // -35, have already gone through each other within a step. They are moved back along their
    // paths so the response acts from the side they came from.
    if ((flags & flag_body) != 0 && closing < -30.0f && vs <= 0.0f && vo >= 0.0f) {
        float a = to_single(to_double(d) * read_f64(rdram, pass_back_scale));
        // A goalie as o is not moved, so s takes the whole distance: twice what it moves when both
        // share it.
        if (other_goalie) a = a + a;
        move_back(rdram, ctx, s, scratch, a / 2.0f);
        if (!other_goalie) move_back(rdram, ctx, o, scratch, a / 2.0f);
        // The old direction is kept for the check on o. Once the players are back on their
        // original sides it points from o to s, as the negated one does in the other branch.
        write_vector(rdram, first, x_of(rdram, n), y_of(rdram, n), z_of(rdram, n));
        // The positions have changed, so the distance and direction used by the separation must be
        // taken again. The closing speed is not; it stays negative and body_check clamps it to 0.
        d = horizontal_direction(rdram, ctx, s, o, n);
        write_vector(rdram, second, x_of(rdram, n), y_of(rdram, n), z_of(rdram, n));
    } else {
        write_vector(rdram, first, -x_of(rdram, n), -y_of(rdram, n), -z_of(rdram, n));
        write_vector(rdram, second, x_of(rdram, n), y_of(rdram, n), z_of(rdram, n));
    }
    if ((flags & flag_body) != 0) {
        const float ds = group_0_depth(rdram, es), dot = group_0_depth(rdram, eo);
        // A quarter of the deeper overlap, plus up to 1 more when the centres are closer than 2.
        // Depths 2 and 4 at a distance of 1 give 1.0 + 0.5 = 1.5 for each moved player.
        float m = 0.25f * (ds < dot ? dot : ds);
        if (d < 2.0f) m = m + (1.0f - d / 2.0f);
        const uint32_t ps = s + player::body_position, po = o + player::body_position;
        const float nx = x_of(rdram, n), ny = y_of(rdram, n), nz = z_of(rdram, n);
        write_vector(rdram, ps, x_of(rdram, ps) - nx * m, y_of(rdram, ps) - ny * m, z_of(rdram, ps) - nz * m);
        // During a fight, or when o is a goalie, only s is moved.
        if (match_flow::game_state(rdram) != match_flow::state_fight && !other_goalie)
            write_vector(rdram, po, x_of(rdram, po) + nx * m, y_of(rdram, po) + ny * m, z_of(rdram, po) + nz * m);
    }
    frame.set_outgoing_arg(4, flags);
    // The check on o is skipped for a goalie, while the goalie's contact on s still goes through
    // the second call.
    if (!other_goalie) call_with(rdram, ctx, body_check, s, o, first, float_to_bits(closing));
    frame.set_outgoing_arg(4, flags);
    call_with(rdram, ctx, body_check, o, s, second, float_to_bits(closing));
    const float now = match_flow::now(rdram);
    // The time stamp is shared by all pairs, so a pile-up plays at most one of these sounds per
    // unit of time. It is set before the screen test, so an off-screen collision also uses up the
    // turn.
    if (closing > 10.0f && now >= get(rdram, contact_sound_time) + 1.0f) {
        set(rdram, contact_sound_time, now);
        if (!off_screen(rdram, s)) sound(rdram, ctx, event_collision, s, closing);
    }
}

// The contact pass of one skater: the touching pairs found by the pair test, then the boards
// and the nets, at most one probe resolved per frame.
void func_80055D14(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x98);
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t centre = frame.local(0x20), probe = frame.local(0x2C), depth = frame.local(0x38);
    const uint32_t contact = frame.local(0x40), scratch = frame.local(0x80);
    // Switching contacts off skips the pairs and the net test, but the boards are still tested.
    const bool contacts_on = get(rdram, p, player::contact_check) != 0;
    if (get(rdram, p, player::control) != control_referee && contacts_on) {
        const uint32_t own_team = static_cast<uint32_t>(get(rdram, p, player::team));
        const uint32_t own_slot = static_cast<uint32_t>(get(rdram, p, player::slot));
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t k = 0; k < slots_per_team; ++k) {
                const uint32_t q = player_at(t, k);
                if (q == p) continue;
                const uint8_t control = get(rdram, q, player::control);
                if (control == control_none || control == control_boxed) continue;
                const uint32_t e = contact_entry(p, t, k);
                // The first word of an entry is zero when the pair test found nothing or the pair
                // has already been answered.
                if (read_u32(rdram, e) == 0) continue;
                const uint32_t g0 = group_mask(rdram, e, 0), g1 = group_mask(rdram, e, 1), g2 = group_mask(rdram, e, 2);
                const uint32_t g3 = group_mask(rdram, e, 3), g4 = group_mask(rdram, e, 4);
                uint32_t flags = 0;
                // One mask can set several flags: g0 = 0x10000 gives body and high (5), while g4 =
                // 0x10000 alone gives only low (2), which matters only to a hook or a trip.
                if (g0 != 0 || (g1 & 7) != 0 || (g2 & 7) != 0) flags |= flag_body;
                if ((g0 & 0x10000) != 0 || (g3 & 7) != 0) flags |= flag_high;
                if ((g3 & 0x7E00) != 0 || (g4 & 0x10000) != 0) flags |= flag_low;
                if (flags == 0) continue;
                // The other player's entry about p; the response needs the overlap depths from
                // both sides.
                const uint32_t back = contact_entry(q, own_team, own_slot);
                frame.set_outgoing_arg(4, flags);
                call_with(rdram, ctx, pair_response, p, q, e, back);
                // Both sides are cleared so that the pass of q does not answer the same contact a
                // second time.
                write_u32(rdram, e, 0);
                write_u32(rdram, back, 0);
            }
    }
    const uint32_t pos = p + player::body_position;
    const uint32_t node = get(rdram, p, player::root_node);
    // The row product turns a body-frame offset into world axes, the opposite way to
    // matrix_times_vector in the bearing and local velocity helpers.
    call_with(rdram, ctx, graphics::row_times_matrix, node + simulation::graphics::model_node::position, centre, p + player::orientation);
    write_vector(rdram, centre, x_of(rdram, centre) + x_of(rdram, pos), 0.0f, z_of(rdram, centre) + z_of(rdram, pos));
    call_with(rdram, ctx, boundary_code, centre, depth);
    // Cheap way out for most of the ice: a centre at a depth of -4 or less is skipped unless it
    // lies near a net, since a net can be hit far from the boards.
    if (read_f32(rdram, depth) <= -4.0f) {
        call_with(rdram, ctx, near_net, centre, float_to_bits(5.0f));
        if (result_u32(ctx) == 0) return;
    }
    for (uint32_t offset : board_probes) {
        call_with(rdram, ctx, graphics::row_times_matrix, offset, probe, p + player::orientation);
        write_vector(rdram, probe, x_of(rdram, probe) + x_of(rdram, centre), 0.0f, z_of(rdram, probe) + z_of(rdram, centre));
        call_with(rdram, ctx, boundary_code, probe, depth);
        uint32_t code = result_u32(ctx);
        // The nets are tried only when the boards report nothing for this probe, so the boards win
        // when both would be hit.
        if (code == 0 && get(rdram, p, player::contact_check) != 0) {
            call_with(rdram, ctx, net_part_hit, pos, probe, float_to_bits(3.0f));
            code = result_u32(ctx);
        }
        if (code == 0) continue;
        call_with(rdram, ctx, push_off_boards, code, pos, probe, contact);
        const uint32_t point = contact + board_contact::point;
        // The whole body shifts by the distance from the probe to the contact point, which puts
        // the probe on the surface: a probe at x 10.5 with its point at 10 moves the player by
        // -0.5.
        write_vector(rdram, pos, x_of(rdram, pos) - (x_of(rdram, probe) - x_of(rdram, point)),
                     y_of(rdram, pos) - (y_of(rdram, probe) - y_of(rdram, point)),
                     z_of(rdram, pos) - (z_of(rdram, probe) - z_of(rdram, point)));
        reflect_off_frame(rdram, ctx, pos, p + player::body, contact, scratch, 0.0f, 0.0f);
        const int16_t state = get(rdram, p, player::action_state);
        // These are the fall states the hit reaction requests for severe checks, trips and hooks,
        // so only a fallen player thuds into the boards.
        if ((state >= 40 && state <= 47) || state == 50 || state == 123) sound(rdram, ctx, event_board, p, 0.0f);
        // The position and velocity have changed, so the remaining probes would start from a stale
        // centre; they wait for the next pass.
        return;
    }
}

} // extern "C"
