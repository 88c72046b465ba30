// The goalie state machine: the goalie taking the puck, the admission of state requests with the
// save style of a judged shot, and the per-frame update that turns situations into requests and
// plays the current state (saves, stick play, challenges, holding and playing the puck, goal
// and fight reactions).
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace fe = ::brelk::game::front_end;

namespace {

// Game data: the collision volumes of a scoring chance, the rebound speeds (floats) and height
// limit (double), the play-the-puck heading window, the poke speed factor (float), the
// challenge turn window, team 0's heading mirror, the challenge action thresholds and the save
// style remap of a scoring chance (7 words).
constexpr uint32_t scoring_chance_volumes = 0x800B1F30;
constexpr uint32_t rebound_speed_boards = 0x800AE094;
constexpr uint32_t rebound_speed = 0x800AE098;
constexpr uint32_t rebound_height_limit = 0x800AE0A0;
constexpr uint32_t play_window_high = 0x800AE0A8;
constexpr uint32_t play_window_low = 0x800AE0B0;
constexpr uint32_t poke_speed_factor = 0x800AE0B8;
constexpr uint32_t challenge_window_high = 0x800AE0C0;
constexpr uint32_t challenge_window_low = 0x800AE0C8;
constexpr uint32_t team_0_heading_mirror = 0x800AE0D0;
constexpr uint32_t challenge_turn_left = 0x800AE0D8;
constexpr uint32_t challenge_turn_right = 0x800AE0E0;
constexpr RecordArray save_style_remap{0x800ADE6C, 4, 7};

constexpr uint32_t board_contact_bits = 0x16C00;  // contact-word bits of a puck off the boards or net
// Kept as raw float bits because launch_puck is handed its speed as an integer word, as the poke
// does through float_to_bits.
constexpr uint32_t clearance_speed = 0x4212AAAB;  // 36.666668
constexpr int32_t event_catch = 32;
constexpr int32_t event_rebound = 33;
constexpr int32_t arena_save_cheer = 4;
// The same flag makes the positioning skip its pick-up and stick requests, so a poked puck is not
// taken straight back.
constexpr uint32_t poked_by_goalie = puck_goalie_release;

// Goalie actions.
constexpr int16_t action_none = 0;
constexpr int16_t action_play_puck = 15;
constexpr int16_t action_stick_short = 16;
constexpr int16_t action_stick_call = 17;
constexpr int16_t action_reaction_even = 18;
constexpr int16_t action_reaction_odd = 19;
constexpr int16_t action_shuffle_left = 23;
constexpr int16_t action_shuffle_right = 24;
constexpr int16_t action_watch_fight = 31;
constexpr int16_t action_net_block = 32;
constexpr int16_t action_knocked_in = 33;

// The frame's locals: a point and a direction.
constexpr uint32_t frame_size = 0x48;
// Both locals are three floats, so they end at 0x2C and 0x3C, inside the frame and clear of each
// other.
constexpr uint32_t local_point = 0x20;
constexpr uint32_t local_direction = 0x30;

// Only asks for the action; nothing here starts the animation itself.
void act(uint8_t* rdram, uint32_t p, int16_t action) { set(rdram, p, player::requested_state, action); }

bool animation_ended(const uint8_t* rdram, uint32_t p) {
    return (get(rdram, get(rdram, p, player::animation), gfx::anim::status) & 0xFFu) == 0xFFu;
}

// Sets the state directly, past the admission rules of func_8003D524. The request is replaced as
// well, since one left standing would be considered again at the next update.
void to_state(uint8_t* rdram, uint32_t g, int32_t state, int32_t request) {
    set(rdram, g, goal_area::state, state);
    set(rdram, g, goal_area::request, request);
}

uint32_t holder(const uint8_t* rdram) { return get(rdram, puck, puck_record::holder); }
float puck_axis(const uint8_t* rdram, uint32_t k) { return read_f32(rdram, puck_position + 4 * k); }

// A threat close enough to challenge: nearer than the range and not marked quiet.
bool threat_in_range(const uint8_t* rdram, uint32_t g, uint32_t threat) {
    // Reads the threat's record, so callers must rule out a zero threat first.
    return get(rdram, g, goal_area::threat_distance) < get(rdram, g, goal_area::threat_range) &&
           get(rdram, threat, player::quiet) == 0;
}
// The zero test comes first, which lets callers chain threat_in_range after this with a
// short-circuiting and.
bool is_opponent(const uint8_t* rdram, uint32_t threat, uint32_t team_index) {
    return threat != 0 && static_cast<uint32_t>(get(rdram, threat, player::team)) != team_index;
}

void take_puck(uint8_t* rdram, zirera_context* ctx, uint32_t g);

void attach_volumes(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t table) {
    set(rdram, p, player::volume_table, table);
    // The table has to be stored before this call, which is given the player and not the table.
    call_with(rdram, ctx, set_up_collision_volumes, p, 0u);
    set(rdram, p, player::volume_byte, uint8_t{0});
}

bool puck_touches(uint8_t* rdram, zirera_context* ctx, uint32_t p) {
    call_with(rdram, ctx, puck_touches_body, p);
    return Regs{ctx}.v0().u() != 0;
}

// The sounds and the count of a save.
void announce(uint8_t* rdram, zirera_context* ctx, uint32_t g, int32_t event, uint32_t team_index, uint32_t shooters) {
    call_with(rdram, ctx, audio::match_event, event, puck_position, float_to_bits(get(rdram, puck, puck_record::speed)));
    call_with(rdram, ctx, audio::announce_save, event, team_index == 0 ? 1u : 0u, float_to_bits(get(rdram, g, goal_area::shot_margin)));
    // A catch skips this block because take_puck stamps the event time itself; a rebound may have
    // no such call after it.
    if (event == event_rebound) {
        set(rdram, kernel::arena_sound_state, arena_save_cheer);
        set(rdram, g, goal_area::last_puck_event, simulation::match_flow::now(rdram));
    }
    call_with(rdram, ctx, count_shot, shooters, 0u, team_index);
}

// State 1: the save of a judged shot, caught or rebounded.
void play_save(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t p, uint32_t team_index) {
    const uint32_t releaser = get(rdram, puck, puck_record::releaser);
    // With no recorded releaser the shot is counted under the goalie's own team index.
    const uint32_t shooters = releaser != 0 ? static_cast<uint32_t>(get(rdram, releaser, player::team)) : team_index;
    const uint32_t h = holder(rdram);
    // Another player's hold moves the goalie to settling, but the tests below still run in this
    // update.
    if (h != 0 && h != p) to_state(rdram, g, goalie_state_settle, goalie_state_settle);
    if (get(rdram, g, goal_area::holds_puck) != 0) {
        to_state(rdram, g, goalie_state_settle, goalie_state_settle);
        return;
    }
    const int32_t k = get(rdram, g, goal_area::shot_result);
    // A chance without an aim point cannot be saved here: a touch requests the knocked-in state,
    // which the next update's admission takes up.
    if (k == shot_chance_no_aim) {
        if (puck_touches(rdram, ctx, p)) set(rdram, g, goal_area::request, goalie_state_knocked_in);
        return;
    }
    if (simulation::match_flow::game_state(rdram) == simulation::match_flow::state_goal) return;

    // The admission sets rebound to 1 and clears it for the catching styles, so this branch is the
    // clean catch. A scoring chance goes past it whatever the style.
    if (get(rdram, g, goal_area::rebound) != 1 && k != shot_chance) {
        if (puck_touches(rdram, ctx, p)) {
            // Announced before the puck is taken, because the announcement reads the puck's
            // current speed.
            announce(rdram, ctx, g, event_catch, team_index, shooters);
            take_puck(rdram, ctx, g);
            to_state(rdram, g, goalie_state_settle, goalie_state_settle);
        }
        return;
    }

    // The special volumes are for the touch test below and are put back at the end. No path
    // between the two returns; a new early return would leave them attached.
    if (k == shot_chance) attach_volumes(rdram, ctx, p, scoring_chance_volumes);
    if (puck_touches(rdram, ctx, p)) {
        announce(rdram, ctx, g, event_rebound, team_index, shooters);
        // The contact word is read before the puck is put back in play, so it still describes the
        // touch.
        const bool off_boards = (read_u32(rdram, puck + puck_record::contact) & board_contact_bits) != 0;
        set_f12(ctx, read_f32(rdram, off_boards ? rebound_speed_boards : rebound_speed));
        set_f14(ctx, 0.25f);
        call_address(rdram, ctx, put_puck_in_play);
        to_state(rdram, g, goalie_state_settle, goalie_state_settle);

        const uint32_t vy = puck_velocity + 4;
        // A puck above the height limit and falling is turned upward, vertical speed -3 becoming
        // 3. The body-frame velocity is then derived again so the two agree.
        if (to_double(puck_axis(rdram, 1)) > read_f64(rdram, rebound_height_limit) && read_f32(rdram, vy) < 0.0f) {
            write_f32(rdram, vy, -read_f32(rdram, vy));
            call_with(rdram, ctx, gfx::matrix_times_vector, puck_velocity, puck_body_velocity, puck_orientation);
        }
        // end_sign points out from the goal, so v is the speed back toward it. With end_sign 1, a
        // z velocity of -8 gives v 8.
        const float v = read_f32(rdram, puck_velocity + 8) * -get(rdram, g, goal_area::end_sign);
        // A rebound still heading goalward at least as fast as it moves sideways or vertically is
        // smothered instead: v 8 against a sideways 5 is taken. Scoring chances are exempt.
        if (k != shot_chance &&
            (v >= std::fabs(read_f32(rdram, puck_velocity)) || v >= std::fabs(read_f32(rdram, vy)))) {
            take_puck(rdram, ctx, g);
        }
    }
    if (k == shot_chance) attach_volumes(rdram, ctx, p, goalie_volumes);
}

// States 3 and 4: covering a loose puck near the stick or poking it from its holder.
void play_stick(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, uint32_t g, uint32_t p, uint32_t team_index) {
    // A challenge comes before stick play. The state stays 3 or 4 for now, and the next admission
    // accepts the change from either.
    const uint32_t threat = get(rdram, g, goal_area::threat);
    if (is_opponent(rdram, threat, team_index) && threat_in_range(rdram, g, threat)) {
        set(rdram, g, goal_area::request, goalie_state_challenge);
        return;
    }
    const uint32_t point = frame.local(local_point), direction = frame.local(local_direction);
    const float now = simulation::match_flow::now(rdram);
    call_with(rdram, ctx, node_world_position, p, point);
    const float jx = read_f32(rdram, point) - puck_axis(rdram, 0);
    const float jz = read_f32(rdram, point + 8) - puck_axis(rdram, 2);
    const float q = float_call(rdram, ctx, gfx::approximate_length, jx, jz);

    // A reach of zero marks that no teammate's call supplied a direction; the fallback below
    // depends on it.
    float reach = 0.0f, factor = 0.0f;
    const int32_t slot = get(rdram, g, goal_area::called_slot);
    if (slot >= 0 && to_double(now - get(rdram, g, goal_area::called_time)) < 1.0) {
        const uint32_t caller = player_at(team_index, static_cast<uint32_t>(slot));
        // How far the caller is in front of the goal line: home z 80 and caller z -60 give 20.
        // Only values between 0 and 30 make the call count.
        const float d = to_single(to_double(std::fabs(get(rdram, g, goal_area::home_z))) -
                                  to_double(std::fabs(get(rdram, caller, player::z))));
        if (0.0f < d && to_double(d) < 30.0) {
            // The direction runs from the puck to the caller, not from the goalie, so the poke
            // travels toward that teammate.
            for (uint32_t k = 0; k < 3; ++k) {
                write_f32(rdram, direction + 4 * k, read_f32(rdram, caller + player::body_position + 4 * k) - puck_axis(rdram, k));
            }
            call_with(rdram, ctx, gfx::normalise, direction);
            reach = 3.0f;
            factor = 40.0f;
        }
    }
    if (reach == 0.0f) {
        // Byte 24 is the seventh word, so these three words are the third row of the model's
        // orientation, used when there is no caller to aim at.
        copy_words(rdram, direction, get(rdram, p, player::model_node) + simulation::graphics::model_node::orientation + 24, 3);
        reach = 2.0f;
        factor = 10.0f;
    }

    if (q < reach && to_double(puck_axis(rdram, 1)) < 2.0) {
        // A loose puck is taken, not poked, but no sooner than 1.0 after the last event. Until
        // then the goalie stays in this state.
        if (holder(rdram) == 0) {
            if (to_double(now - get(rdram, g, goal_area::last_puck_event)) > 1.0) take_puck(rdram, ctx, g);
            return;
        }
        set(rdram, g, goal_area::last_puck_event, now);
        // The holder is cleared before the launch, so the puck leaves free of its old holder. The
        // factor makes a called poke four times as fast as an uncalled one, 40 against 10.
        call_with(rdram, ctx, give_puck, 0u);
        call_with(rdram, ctx, launch_puck, p, direction, float_to_bits(read_f32(rdram, poke_speed_factor) * factor));
        set(rdram, puck, puck_record::flags, poked_by_goalie);
        return;
    }
    // A missed play waits for its animation, while a goalie that now has the puck goes to state 0
    // at once and is sent on to holding from there.
    if (get(rdram, g, goal_area::holds_puck) == 0 && !animation_ended(rdram, p)) return;
    to_state(rdram, g, 0, 0);
}

// State 5: turning to the threat and checking it.
void play_challenge(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t g, uint32_t p, uint32_t team_index) {
    const uint32_t threat = get(rdram, g, goal_area::threat);
    // Challenges begin below the threat range but end one unit beyond it, so a threat hovering at
    // the edge does not switch the state back and forth. With a range of 10, one at 10.5 is still
    // pursued.
    if (threat == 0 || !(to_double(get(rdram, g, goal_area::threat_distance)) <
                         to_double(get(rdram, g, goal_area::threat_range)) + 1.0)) {
        to_state(rdram, g, 0, 0);
        return;
    }
    // Replaces the yaw the positioning chose earlier in this update, which leans toward the puck,
    // with the threat's direction itself.
    const float bearing = get(rdram, g, goal_area::threat_direction);
    set(rdram, g, goal_area::target_yaw, bearing);
    float a = float_call(rdram, ctx, gfx::wrap_angle, bearing - get(rdram, g, goal_area::yaw));
    // Flipping team 0's sign lets one window and one pair of turn thresholds serve both teams.
    if (team_index == 0) a = -a;
    const double ad = to_double(a);
    // The check waits until the goalie has turned far enough; until then the function does no more
    // than set the yaw.
    if (!(read_f64(rdram, challenge_window_low) < ad && ad < read_f64(rdram, challenge_window_high))) return;

    const uint32_t direction = frame.local(local_direction);
    for (uint32_t k = 0; k < 3; ++k) {
        write_f32(rdram, direction + 4 * k,
                  read_f32(rdram, threat + player::body_position + 4 * k) - read_f32(rdram, g + goal_area::current + 4 * k));
    }
    call_with(rdram, ctx, gfx::normalise, direction);
    const float dx = read_f32(rdram, direction), dz = read_f32(rdram, direction + 8);
    // Both speeds are taken along the line to the threat, so w - u is the closing speed: a threat
    // coming in at u -6 and a goalie advancing at w 2 close at 8.
    const float u = get(rdram, threat, player::velocity_x) * dx + get(rdram, threat, player::velocity_z) * dz;
    const float w = get(rdram, p, player::velocity_x) * dx + get(rdram, p, player::velocity_z) * dz;

    const float h = get(rdram, threat, player::facing_angle);
    float turn = team_index == 0
                     ? to_single((read_f64(rdram, team_0_heading_mirror) - to_double(h)) - to_double(bearing))
                     : -(h - bearing);
    turn = float_call(rdram, ctx, gfx::wrap_angle, turn);

    float m = 20.0f;
    int32_t v = -1;
    const bool teammate = static_cast<uint32_t>(get(rdram, threat, player::team)) == team_index;
    // The harder check needs an opponent, a puck not held by the goalie's team and enough closing
    // speed. It also makes v non-negative, which selects the other set of actions below.
    if (!teammate && get(rdram, puck, puck_record::holder_team) != static_cast<int16_t>(team_index) &&
        get(rdram, g, goal_area::check_threshold) <= w - u) {
        m = 25.0f;
        v = 48;
    }
    const uint32_t push = frame.local(local_point);
    for (uint32_t k = 0; k < 3; ++k) write_f32(rdram, push + 4 * k, read_f32(rdram, direction + 4 * k) * m);
    call_with(rdram, ctx, shove_player, threat, push);

    // A soft check plays 28 to 30 and a hard one 25 to 27. Within each set the remaining turn
    // picks the sided version, and 30 or 25 is for a threat nearly straight ahead.
    int16_t action = v < 0 ? 30 : 25;
    if (ad > read_f64(rdram, challenge_turn_left)) {
        action = v < 0 ? 29 : 27;
    } else if (ad < read_f64(rdram, challenge_turn_right)) {
        action = v < 0 ? 28 : 26;
    }
    act(rdram, p, action);
    // A threat can be a teammate, who is shoved but produces no body contact.
    if (!teammate) {
        call_with(rdram, ctx, body_contact, 0u, threat, v, float_to_bits(turn), 1u, 0u, float_to_bits(m));
    }
    to_state(rdram, g, 6, 0);
}

// State 7: holding the puck until a pass or a clearance can start.
void play_holding(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t p, uint32_t team_index) {
    act(rdram, p, action_none);
    // Something else may have taken the puck since the last update, so the flag is brought back in
    // line with the real holder first.
    if (holder(rdram) != p) {
        set(rdram, g, goal_area::holds_puck, 0);
        to_state(rdram, g, 0, 0);
        return;
    }
    const uint32_t threat = get(rdram, g, goal_area::threat);
    if (is_opponent(rdram, threat, team_index) && threat_in_range(rdram, g, threat)) {
        set(rdram, g, goal_area::request, goalie_state_challenge);
        return;
    }
    const float held = simulation::match_flow::now(rdram) - get(rdram, g, goal_area::last_puck_event);
    // goalie_pass_choice expects the goal area in s7; its choice is then read from pass_target.
    Regs{ctx}.s7() = g;
    call_address(rdram, ctx, goalie_pass_choice);
    if (get(rdram, g, goal_area::pass_target) == 0) {
        if (to_double(held) <= 2.0) return;
        // Without a target the goalie clears the puck after 2.0, except when the option and the
        // match mode are both zero: then it goes on holding.
        if (read_s16(rdram, fe::game_options + fe::game_option::play_style_option) == 0 &&
            get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == 0) {
            return;
        }
    }
    const double d = to_double(get(rdram, g, goal_area::target_yaw) - get(rdram, g, goal_area::yaw));
    // A receiver of -1, as set when the puck is taken, means nobody was named, and the goalie then
    // waits at least 0.25 before playing it.
    if (get(rdram, p, player::pass_receiver) < 0 && to_double(held) <= 0.25) return;
    const bool facing = read_f64(rdram, play_window_low) < d && d < read_f64(rdram, play_window_high);
    // The goalie normally turns into the window before playing the puck, but after 2.0 it plays it
    // regardless.
    if (!facing && to_double(held) <= 2.0) return;
    act(rdram, p, action_play_puck);
    set(rdram, p, player::release_flag, uint8_t{0});
    set(rdram, g, goal_area::holds_puck, 0);
    // State 8 has to be set directly because the admission ignores a request for it. The release
    // flag was cleared just before, since state 8 waits for it to become nonzero.
    to_state(rdram, g, 8, 0);
}

// State 8: the pass or the clearance at the action's release event.
void play_puck(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t p) {
    if (holder(rdram) != p) {
        set(rdram, g, goal_area::holds_puck, 0);
        to_state(rdram, g, 0, 0);
        return;
    }
    if (get(rdram, p, player::release_flag) == 0) return;
    const uint32_t target = get(rdram, g, goal_area::pass_target);
    if (target == 0) {
        // With no pass target the puck is detached and launched along the third row of the model's
        // orientation.
        call_with(rdram, ctx, give_puck, 0u);
        call_with(rdram, ctx, launch_puck, p, get(rdram, p, player::model_node) + simulation::graphics::model_node::orientation + 24,
                  clearance_speed);
    } else {
        call_with(rdram, ctx, pass_puck, target);
    }
    set(rdram, g, goal_area::pass_target, 0u);
    set(rdram, p, player::release_flag, uint8_t{2});
    act(rdram, p, action_none);
    // The event time stamped after this keeps the positioning from going for the puck again during
    // the next 1.0, unless it stays within 2.0.
    to_state(rdram, g, 0, 0);
    set(rdram, g, goal_area::last_puck_event, simulation::match_flow::now(rdram));
}

// State 9: the reaction to the other team's goal, by the parity of its score.
void play_goal_reaction(uint8_t* rdram, uint32_t g, uint32_t p, uint32_t team_index) {
    const uint32_t other = team_table.at(1 - team_index);
    // The reaction lasts as long as the other team's goal flag is 1, whatever step it has reached.
    if (get(rdram, other, team::goal_flag) != 1) {
        to_state(rdram, g, 0, 0);
        return;
    }
    // Steps run 0, 1, 2: start the action, wait for its end, then stand. The step keeps the action
    // from being asked for again in each update.
    switch (get(rdram, g, goal_area::reaction_step)) {
    case 0: {
        // A score of 4 plays the even reaction and 3 the odd one, so successive goals alternate.
        const int32_t parity = get(rdram, other, team::score) % 2;
        if (parity == 0) act(rdram, p, action_reaction_even);
        if (parity == 1) act(rdram, p, action_reaction_odd);
        set(rdram, g, goal_area::reaction_step, 1);
        break;
    }
    case 1:
        if (animation_ended(rdram, p)) set(rdram, g, goal_area::reaction_step, 2);
        break;
    case 2:
        act(rdram, p, action_none);
        break;
    default:
        break;
    }
}

// The goalie takes the puck: the holds-puck flag, the event time and no pass receiver.
void take_puck(uint8_t* rdram, zirera_context* ctx, uint32_t g) {
    Regs{ctx}.s0() = g;
    call_address(rdram, ctx, goalie_takes_puck);
}

} // namespace

extern "C" {

void func_8003D524(uint8_t* rdram, zirera_context* ctx);

// The record's goalie takes the puck (s0 the goal area).
void func_8003AE60(uint8_t* rdram, zirera_context* ctx) {
    // Shared with the positioning, which calls it for a puck within reach. It works from the
    // record's goalie, so s0 is its only input.
    const uint32_t g = Regs{ctx}.s0().u();
    set(rdram, g, goal_area::holds_puck, 1);
    set(rdram, g, goal_area::last_puck_event, simulation::match_flow::now(rdram));
    const uint32_t goalie = get(rdram, g, goal_area::goalie);
    call_with(rdram, ctx, give_puck, goalie);
    set(rdram, goalie, player::release_flag, uint8_t{0});
    set(rdram, goalie, player::pass_receiver, int8_t{-1});
}

// Admits the goal area's request into its state and starts the state's action (a0 the goal
// area, a1 the goalie).
void func_8003D524(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t g = arg_u32(ctx, 0);
    const uint32_t p = arg_u32(ctx, 1);
    // Unsigned, so a negative request falls to the default. A refusal usually leaves the request
    // standing, to be tried again in the next update.
    const uint32_t r = static_cast<uint32_t>(get(rdram, g, goal_area::request));
    const int32_t s = get(rdram, g, goal_area::state);
    const bool free_or_shuffling = s == 0 || s == 10 || s == 11;
    switch (r) {
    case 1: {
        if (s == 1 || s == 14 || s == 15) break;
        set(rdram, g, goal_area::rebound, 1);
        const uint32_t aim = static_cast<uint32_t>(get(rdram, goalie_aim_index));
        uint32_t k = aim & 0xFu;
        // The remap has seven entries, hence the bound. It changes the style alone; the aim index
        // keeps its own low bits.
        if (get(rdram, g, goal_area::shot_result) == shot_chance && k < 7) k = read_u32(rdram, save_style_remap.at(k));
        const double v = to_double(get(rdram, g, goal_area::shot_margin));
        int16_t action = 6;
        uint32_t flag = 0;
        bool catches = false;
        // The style gives the family of action and the shot margin the variant. Styles 0 and 7 to
        // 15 use the default, a catch with action 6 and no flag.
        switch (k) {
        case 1:
            if (v > 40.0) action = 2; else { action = 1; flag = 0x10; }
            break;
        case 2:
            if (v > 40.0) action = 7; else { action = 6; catches = true; flag = 0x10; }
            break;
        case 3:
            if (v > 40.0) action = 11; else { action = 10; catches = true; flag = 0x10; }
            break;
        case 4:
            // The bounds are uneven: a margin of 25 or 40 gives action 3, 41 gives 5, and exactly
            // 10 still gives 4.
            if (v > 10.0 && v <= 40.0) { action = 3; flag = 0x10; }
            else if (v > 40.0) action = 5;
            else { action = 4; flag = 0x20; }
            break;
        case 5:
            if (v > 15.0) action = 8; else { action = 9; flag = 0x10; }
            break;
        case 6:
            if (v <= 10.0) { action = 13; flag = 0x20; }
            else if (v > 40.0) action = 12;
            else { action = 14; flag = 0x10; }
            break;
        default:
            action = 6;
            catches = true;
            break;
        }
        // rebound was preset to 1 above, so styles that do not catch need no code of their own.
        if (catches) set(rdram, g, goal_area::rebound, 0);
        // The flag goes above the four index bits; readers of the index mask it off.
        if (flag != 0) set(rdram, goalie_aim_index, static_cast<int32_t>(aim | flag));
        act(rdram, p, action);
        set(rdram, g, goal_area::state, 1);
        break;
    }
    case 3:
    case 4:
        if (!free_or_shuffling) break;
        set(rdram, g, goal_area::state, static_cast<int32_t>(r));
        act(rdram, p, r == 3 ? action_stick_short : action_stick_call);
        break;
    case 5:
        // Stick play and holding can be broken off for a challenge, while saves, settling and
        // reactions cannot.
        if (!(free_or_shuffling || s == 3 || s == 4 || s == 7)) break;
        // These conditions cancel the request instead of leaving it to be tried again.
        if (get(rdram, g, goal_area::threat) == 0 || simulation::match_flow::game_state(rdram) == simulation::match_flow::state_faceoff) {
            set(rdram, g, goal_area::request, 0);
        } else {
            set(rdram, g, goal_area::state, goalie_state_challenge);
        }
        break;
    case 7:
        if (!(free_or_shuffling || s == 2)) break;
        if (get(rdram, g, goal_area::holds_puck) == 0) {
            set(rdram, g, goal_area::request, 0);
        } else {
            set(rdram, p, player::release_flag, uint8_t{0});
            set(rdram, g, goal_area::state, goalie_state_holding);
        }
        break;
    case 9:
        // A save finishes its animation before the reaction starts. State 9 is refused because the
        // request is renewed while the goal flag is up, and accepting it would set the step back
        // to 0.
        if (s == 1 ? !animation_ended(rdram, p) : (s == 2 || s == 9 || s == 14 || s == 15)) break;
        set(rdram, g, goal_area::reaction_step, 0);
        set(rdram, g, goal_area::state, goalie_state_goal_reaction);
        break;
    case 10:
    case 11:
        if (!(free_or_shuffling || s == 7)) break;
        set(rdram, g, goal_area::state, static_cast<int32_t>(r));
        act(rdram, p, r == 10 ? action_shuffle_left : action_shuffle_right);
        break;
    case 12:
        if (s == 14 || s == 15) break;
        set(rdram, g, goal_area::state, goalie_state_fight);
        act(rdram, p, action_watch_fight);
        break;
    case 14:
        // Accepted from every state but its own, even from 15, which the save and fight requests
        // cannot interrupt.
        if (s == 14) break;
        set(rdram, g, goal_area::rebound, 1);
        act(rdram, p, action_net_block);
        set(rdram, g, goal_area::flags, 0u);
        set(rdram, g, goal_area::state, goalie_state_net_block);
        break;
    case 15:
        if (s == 15) break;
        act(rdram, p, action_knocked_in);
        set(rdram, g, goal_area::flags, 0x100u);
        set(rdram, g, goal_area::state, goalie_state_knocked_in);
        break;
    default:
        break;  // 0, 2, 6, 8, 13 and 16 on ask for nothing
    }
}

// One goalie update (s3 the goalie): the match's requests, their admission, the positioning
// and the current state's behaviour.
void func_8003DA64(uint8_t* rdram, zirera_context* ctx) {
    // Holds the point and direction whose guest addresses the stick play and the challenge pass to
    // the functions they call.
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t p = Regs{ctx}.s3().u();
    const uint32_t team_index = static_cast<uint32_t>(get(rdram, p, player::team));
    const uint32_t g = goal_areas.at(team_index);

    // Catches a puck that reached the goalie without func_8003AE60, so the flag and the event time
    // still match the holder.
    if (holder(rdram) == p && get(rdram, g, goal_area::holds_puck) == 0) {
        set(rdram, g, goal_area::holds_puck, 1);
        set(rdram, g, goal_area::last_puck_event, simulation::match_flow::now(rdram));
    }
    // A goal takes precedence over a fight. If neither applies, the request left by the last
    // update stands.
    if (get(rdram, team_table.at(1 - team_index), team::goal_flag) == 1) {
        set(rdram, g, goal_area::request, goalie_state_goal_reaction);
    } else if (simulation::match_flow::game_state(rdram) == simulation::match_flow::state_fight) {
        set(rdram, g, goal_area::request, goalie_state_fight);
    }

    // Admission comes before positioning so that the target is worked out for the new state.
    // Requests raised by the positioning or the behaviour below wait for the next update, where a
    // goal or a fight can replace them.
    set_arg(ctx, 0, g);
    set_arg(ctx, 1, p);
    func_8003D524(rdram, ctx);
    Regs{ctx}.s2() = g;
    call_address(rdram, ctx, goalie_positioning);

    // Read after the admission, which may just have changed it.
    const uint32_t s = static_cast<uint32_t>(get(rdram, g, goal_area::state));
    switch (s) {
    case 1:
        play_save(rdram, ctx, g, p, team_index);
        break;
    case 2:
        // Settling ends as soon as either the animation is over or more than 3.0 has passed since
        // the last puck event.
        if (to_double(simulation::match_flow::now(rdram) - get(rdram, g, goal_area::last_puck_event)) <= 3.0 &&
            !animation_ended(rdram, p)) {
            break;
        }
        to_state(rdram, g, 0, 0);
        break;
    case 3:
    case 4:
        play_stick(rdram, ctx, frame, g, p, team_index);
        break;
    case 5:
        play_challenge(rdram, ctx, frame, g, p, team_index);
        break;
    case 6:
        if (animation_ended(rdram, p)) to_state(rdram, g, 0, 0);
        break;
    case 7:
        play_holding(rdram, ctx, g, p, team_index);
        break;
    case 8:
        play_puck(rdram, ctx, g, p);
        break;
    case 9:
        play_goal_reaction(rdram, g, p, team_index);
        break;
    case 10:
    case 11:
        if (!animation_ended(rdram, p)) break;
        // A goalie who shuffled with the puck goes back to holding through a request, which the
        // admission accepts from 10 and 11.
        if (get(rdram, g, goal_area::holds_puck) == 0) {
            act(rdram, p, action_none);
            to_state(rdram, g, 0, 0);
        } else {
            set(rdram, g, goal_area::request, goalie_state_holding);
        }
        break;
    case 12:
        act(rdram, p, action_watch_fight);
        break;
    case 14:
        play_net_block(rdram, ctx, g, p);
        break;
    case 15:
        play_knocked_in(rdram, ctx, g, p);
        break;
    default: {
        act(rdram, p, action_none);
        // Holding comes before a challenge here. The threat is not checked for its team, so a
        // crowding teammate can be challenged too.
        const uint32_t threat = get(rdram, g, goal_area::threat);
        if (get(rdram, g, goal_area::holds_puck) != 0) {
            set(rdram, g, goal_area::request, goalie_state_holding);
        } else if (threat != 0 && threat_in_range(rdram, g, threat)) {
            set(rdram, g, goal_area::request, goalie_state_challenge);
        }
        break;
    }
    }
}

} // extern "C"
