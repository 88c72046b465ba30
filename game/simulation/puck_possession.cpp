// Puck possession: who may touch the loose puck, who may take it, and how the puck changes hands
// (released from one holder, attached to the next).
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;

namespace {

// Game data: the windows of the touch and take rules (doubles, seconds).
constexpr uint32_t shot_untouchable_time = 0x800B4D88;
constexpr uint32_t pass_untouchable_time = 0x800B4D90;
constexpr uint32_t wind_up_steal_hold_time = 0x800B4D98;
constexpr uint32_t shot_untakeable_time = 0x800B4DA0;

// Action states that the rules name.
bool is_dive(int16_t s) { return s >= 124 && s <= 126; }
bool is_pass_or_draw(int16_t s) { return (s >= 77 && s <= 81) || s == 84 || s == 85; }
bool is_wind_up_or_release(int16_t s) { return (s >= 51 && s <= 55) || (s >= 65 && s <= 70) || s == 75; }
bool is_down_or_busy(int16_t s) { return (s >= 35 && s <= 50) || (s >= 122 && s <= 126); }

int8_t team_of(const uint8_t* rdram, uint32_t p) { return get(rdram, p, players::player::team); }

// Seconds since the puck was last launched or reset (a single difference).
float since_release(const uint8_t* rdram) {
    return simulation::match_flow::now(rdram) - get(rdram, puck, puck_record::release_time);
}
// Whether a player's last possession change lies less than a second back.
bool within_possession_window(const uint8_t* rdram, uint32_t p) {
    const float elapsed = simulation::match_flow::now(rdram) - get(rdram, p, players::player::possession_time);
    return to_double(elapsed) < 1.0;
}

// After a goalie's release the player who lost the puck last keeps off it for a second.
bool kept_from_goalie_release(const uint8_t* rdram, uint32_t p, uint32_t flags) {
    return (flags & puck_goalie_release) != 0 && p == get(rdram, puck, puck_record::previous_holder) &&
           within_possession_window(rdram, p);
}

} // namespace

extern "C" {

// Touch rule: 1 when the player may touch the loose puck.
void func_80059F50(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    const uint32_t p = arg_u32(ctx, 0);
    if (simulation::match_flow::game_state(rdram) == simulation::match_flow::state_faceoff) {
        set_result(ctx, 0u);
        return;
    }
    if (is_dive(get(rdram, p, player::action_state))) {
        set_result(ctx, 1u);
        return;
    }
    const uint32_t flags = get(rdram, puck, puck_record::flags);
    const double t = to_double(since_release(rdram));
    const uint32_t releaser = get(rdram, puck, puck_record::releaser);
    if ((flags & puck_shot) != 0) {
        if (t < read_f64(rdram, shot_untouchable_time) ||
            (releaser != 0 && t < 0.5 && team_of(rdram, p) == team_of(rdram, releaser))) {
            set_result(ctx, 0u);
            return;
        }
    }
    if ((flags & puck_pass) != 0 && releaser != 0 && t < read_f64(rdram, pass_untouchable_time) &&
        team_of(rdram, p) != team_of(rdram, releaser)) {
        set_result(ctx, 0u);
        return;
    }
    set_result(ctx, kept_from_goalie_release(rdram, p, flags) ? 0u : 1u);
}

// Take rule: 1 when the player may take the puck, from its holder or off the ice.
void func_8005A0D0(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    if (p == holder) {
        set_result(ctx, 1u);
        return;
    }
    if (holder != 0 && get(rdram, holder, player::control) == control_goalie) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t flags = get(rdram, puck, puck_record::flags);
    if (within_possession_window(rdram, p)) {
        const uint32_t releaser = get(rdram, puck, puck_record::releaser);
        const bool teammate_pass = (flags & puck_pass) != 0 && releaser != 0 && releaser != p &&
                                   team_of(rdram, releaser) == team_of(rdram, p);
        if (!teammate_pass) {
            set_result(ctx, 0u);
            return;
        }
    }
    if (get(rdram, puck, puck_record::height) > 2.0f) {
        set_result(ctx, 0u);
        return;
    }
    if (holder != 0) {
        const int16_t held = get(rdram, holder, player::action_state);
        if (team_of(rdram, p) == team_of(rdram, holder) || is_pass_or_draw(held) ||
            (is_wind_up_or_release(held) &&
             to_double(get(rdram, holder, player::hold_time)) < read_f64(rdram, wind_up_steal_hold_time))) {
            set_result(ctx, 0u);
            return;
        }
    } else {
        if (call_with(rdram, ctx, may_touch_puck, p) == 0) {
            set_result(ctx, 0u);
            return;
        }
        if ((flags & puck_shot) != 0 && to_double(since_release(rdram)) < read_f64(rdram, shot_untakeable_time)) {
            set_result(ctx, 0u);
            return;
        }
        if (kept_from_goalie_release(rdram, p, flags)) {
            set_result(ctx, 0u);
            return;
        }
    }
    set_result(ctx, is_down_or_busy(get(rdram, p, player::action_state)) ? 0u : 1u);
}

// Brackets the take tests of the loose-puck contact loop.
void func_8005A474(uint8_t* rdram, zirera_context* ctx) {
    write_u32(rdram, puck_contact_check, arg_u32(ctx, 0));
}

// Detaches the puck from a player; with the flag set its display object returns to the scene root.
void func_8005A8DC(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t reparent = arg_u32(ctx, 1);
    set(rdram, p, player::puck_attached, 0);
    write_u32(rdram, get(rdram, p, player::held_object), 0);
    if ((reparent & 0xFFFFu) != 0) {
        const uint32_t node = get(rdram, puck, puck_record::model_node);
        const uint32_t root = get(rdram, simulation::graphics::root_instance);
        call_with(rdram, ctx, simulation::graphics::reparent_display, get(rdram, node, simulation::graphics::model_node::display),
                  get(rdram, root, simulation::graphics::object_instance::display), 1);
    }
}

// Attaches the puck to a player: the puck node joins the player's model where the puck lies now.
void func_8005A930(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    namespace node_field = simulation::graphics::model_node;
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t m = get(rdram, p, player::model_node);
    const uint32_t node = get(rdram, puck, puck_record::model_node);
    set(rdram, p, player::puck_attached, 1);

    const uint32_t offset = frame.local(0x20);
    const Vec3 at = read_vec3(rdram, puck_position);
    const Vec3 model = read_vec3(rdram, m + node_field::position);
    write_vec3(rdram, offset, {at.x - model.x, at.y - model.y, at.z - model.z});
    call_with(rdram, ctx, simulation::graphics::matrix_times_vector, offset, node + node_field::position, m + node_field::orientation);
    copy_words(rdram, node + node_field::local_position, node + node_field::position, 3);

    const uint32_t animation = get(rdram, p, player::animation);
    if (animation != 0) {
        call_with(rdram, ctx, simulation::graphics::bind_node_track, node, get(rdram, animation, simulation::graphics::animation_state::animation),
                  get(rdram, p, player::holding_clip));
    } else {
        set(rdram, node, node_field::track, 0);
    }
    call_with(rdram, ctx, simulation::graphics::reparent_display, get(rdram, node, node_field::display),
              get(rdram, m, node_field::display), 1);
    write_u32(rdram, get(rdram, p, player::held_object), node);

    const uint8_t control = get(rdram, p, player::control);
    if ((control == control_human || control == control_computer) && get(rdram, p, player::one_timer) == 0) {
        call_with(rdram, ctx, audio::announcer_holder, get(rdram, p, player::team), get(rdram, p, player::position),
                  get(rdram, p, player::line), m + node_field::position);
    } else {
        call_with(rdram, ctx, audio::announcer_holder, -1, 0, 0, 0);
    }
}

// Gives the puck to a player, or to nobody with 0: releases the holder, attaches the new one and
// hands a human's control to a computer carrier where the options ask for it.
void func_8005CB70(uint8_t* rdram, zirera_context* ctx) {
    using namespace players;
    const uint32_t n = arg_u32(ctx, 0);
    const int32_t state = simulation::match_flow::game_state(rdram);
    if (state == simulation::match_flow::state_fight || state == simulation::match_flow::state_after_fight) return;

    const uint32_t holder = get(rdram, puck, puck_record::holder);
    int32_t former_team = -1;
    if (holder != 0) {
        if (n != 0) {
            const uint8_t control = get(rdram, n, player::control);
            if (control == control_human || control == control_computer || control == control_goalie) {
                call_with(rdram, ctx, audio::start_sound, audio::sound_puck_taken);
                call_with(rdram, ctx, audio::match_event, audio::event_puck_taken, puck_position,
                          read_u32(rdram, puck + puck_record::speed));
            }
        }
        call_with(rdram, ctx, detach_puck, holder, n == 0 ? 1u : 0u);
        const float now = simulation::match_flow::now(rdram);
        set(rdram, puck, puck_record::previous_holder, holder);
        set(rdram, holder, player::has_puck, 0);
        set(rdram, holder, player::release_flag, 0);
        set(rdram, holder, player::puck_attached, 0);
        set(rdram, holder, player::possession_time, now);
        set(rdram, holder, player::release_stamp_a, now);
        set(rdram, holder, player::release_stamp_b, now);
        set(rdram, holder, player::request_a, 0);
        set(rdram, holder, player::request_b, 0);
        former_team = team_of(rdram, holder);
        set(rdram, puck, puck_record::holder, 0);
        call_with(rdram, ctx, simulation::graphics::copy_matrix, simulation::graphics::identity_matrix3, puck_orientation);
        call_with(rdram, ctx, simulation::graphics::matrix_times_vector, puck_velocity, puck_body_velocity, puck_orientation);
        set(rdram, team_table.at(0), team::puck_player_slot, -1);
        set(rdram, team_table.at(1), team::puck_player_slot, -1);
    }
    if (n == 0 || simulation::match_flow::game_state(rdram) == simulation::match_flow::state_goal) return;

    call_with(rdram, ctx, attach_puck, n);
    set(rdram, puck, puck_record::holder, n);
    set(rdram, n, player::has_puck, 1);
    set(rdram, n, player::possession_time, simulation::match_flow::now(rdram));
    const int8_t new_team = team_of(rdram, n);
    const int8_t slot = get(rdram, n, player::slot);
    set(rdram, puck, puck_record::holder_team, new_team);
    set(rdram, puck, puck_record::holder_slot, slot);
    const uint32_t team_record = team_table.at(static_cast<uint32_t>(new_team));
    set(rdram, team_record, team::puck_player_slot, slot);
    set(rdram, team_record, team::last_holder, n);
    if (former_team >= 0 && former_team != new_team) {
        set(rdram, team_table.at(static_cast<uint32_t>(former_team)), team::last_passer, 0);
    }
    set(rdram, puck, puck_record::flags, 0);
    set(rdram, puck, puck_record::pass_receiver, 0);

    // The human of the team takes over the computer carrier: the first human skater after the
    // slot switched to last. Five slots are searched at most, so a team without a human skater
    // ends the search with no switch.
    if (get(rdram, front_end::game_options, front_end::game_option::option_row7) != 0 &&
        get(rdram, team_record, team::human_team) != 0 && get(rdram, n, player::control) == control_computer) {
        uint32_t s = get(rdram, team_record, team::last_switched_slot);
        for (uint32_t tried = 0; tried < skater_slots; ++tried) {
            s = s + 1 >= skater_slots ? 0 : s + 1;
            const uint32_t candidate = player_at(static_cast<uint32_t>(new_team), s);
            if (get(rdram, candidate, player::control) == control_human) {
                call_with(rdram, ctx, switch_request, candidate);
                set(rdram, team_record, team::last_switched_slot, static_cast<uint8_t>(s));
                break;
            }
        }
    }
}

} // extern "C"
