// Man-to-man defence: an anticipated marking point for every opposing skater, the free own
// skater that reaches it fastest as its marker, and each computer skater's chase or go-to order.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;

namespace {

// Game data.
constexpr uint32_t chase_threshold_base = 0x800ACAD0;  // float
constexpr uint32_t mark_lead_time = 0x800ACAD4;        // float: look-ahead of every marking point
constexpr uint32_t initial_best_time = 0x800ACAD8;     // float
constexpr uint32_t least_chase_speed = 0x800ACAC0;     // double
constexpr uint32_t chase_time_scale = 0x800ACAC8;      // double
constexpr uint32_t continuity_bias = 0x800ACAE0;       // double: share of the time a former marker needs
constexpr uint32_t longest_lead = 0x800ACAE8;          // double

bool fields_a_skater(uint8_t control) { return control == control_human || control == control_computer; }

uint32_t tuning_table(const uint8_t* rdram, uint32_t offset) { return get(rdram, tuning_record) + offset; }

uint32_t mark_point_of(const uint8_t* rdram, uint32_t opponent) {
    return mark_points.at(static_cast<uint32_t>(get(rdram, opponent, player::slot)));
}

} // namespace

extern "C" {

// Gives an own computer skater its order (a0 skater, a1 team, a2 chosen chaser or 0): chase,
// go to the opponent's marking point, or without a mark hold in front of the own goal.
void func_80027910(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t chosen = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t m = get(rdram, p, player::marked);
    set(rdram, p, player::goal_velocity_z, 0.0f);
    set(rdram, p, player::goal_velocity_y, 0.0f);
    set(rdram, p, player::goal_velocity_x, 0.0f);
    if (p == chosen) {
        set(rdram, p, player::behaviour, behaviour_chase);
        return;
    }
    if (m == 0) {
        if (get(rdram, p, player::behaviour) != 0) return;
        set(rdram, p, player::behaviour, behaviour_go_to_point);
        float z = 15.0f - get(rdram, rink_geometry, rink::goal_line);
        if (get(rdram, p, player::team) != 0) z = -z;
        for (uint32_t point : {player::goal_a, player::goal_b}) {
            write_f32(rdram, p + point, 0.0f);
            write_f32(rdram, p + point + 4, 0.0f);
            write_f32(rdram, p + point + 8, z);
        }
        set(rdram, p, player::goal_velocity_x, 0.0f);
        set(rdram, p, player::goal_velocity_y, 0.0f);
        set(rdram, p, player::goal_velocity_z, 0.0f);
        return;
    }
    set(rdram, p, player::behaviour, behaviour_go_to_point);
    if (m == get(rdram, puck, puck_record::holder)) {
        // A slow holder is chased: the threshold speed rises with the time since he took the puck.
        const uint32_t first = tuning_table(rdram, tuning::chase_speed_first);
        const uint32_t second = tuning_table(rdram, tuning::chase_speed_second);
        float limit = call_for_float(rdram, ctx, tuning_value, p, first, second);
        const double least = read_f64(rdram, least_chase_speed);
        if (least <= to_double(limit)) {
            limit = call_for_float(rdram, ctx, tuning_value, p, first, second);
        } else {
            limit = to_single(least);
        }
        const float held = simulation::match_flow::now(rdram) - get(rdram, m, player::possession_time);
        const float threshold = to_single(to_double(held) * read_f64(rdram, chase_time_scale) * (1.0 / to_double(limit)) +
                                          to_double(read_f32(rdram, chase_threshold_base)));
        if (get(rdram, m, player::speed) < threshold) set(rdram, p, player::behaviour, behaviour_chase);
    }
    set(rdram, p, tactics_player::marked_slot, static_cast<int16_t>(get(rdram, m, player::slot)));
    const uint32_t point = mark_point_of(rdram, m);
    copy_bytes(rdram, p + player::goal_a, point, 12);
    copy_bytes(rdram, p + player::goal_b, p + player::goal_a, 12);
}

// Writes an opponent's anticipated marking point (a0 opponent, a1 lead time bits, a2 point out):
// its predicted position moved toward the net it attacks, kept to its role's side of the zone
// and short of the goal line.
void func_80027B74(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = arg_u32(ctx, 0);
    const uint32_t lead = arg_u32(ctx, 1);
    const uint32_t out = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t to_net = frame.local(0x20);

    const float reach = to_single(
        to_double(call_for_float(rdram, ctx, tuning_value, b, tuning_table(rdram, tuning::marking_distance), 0u)) + 20.0);
    call_with(rdram, ctx, predict_position, b + player::body, lead, out);
    float x = read_f32(rdram, out);
    float z = read_f32(rdram, out + 8);

    const uint32_t net_record = get(rdram, team_table.at(static_cast<uint32_t>(get(rdram, b, player::opposing_team))), team::net);
    write_f32(rdram, to_net, read_f32(rdram, net_record + net::front_point) - x);
    write_f32(rdram, to_net + 4, 0.0f);
    write_f32(rdram, to_net + 8, read_f32(rdram, net_record + net::front_point + 8) - z);
    const float dist = call_for_float(rdram, ctx, simulation::graphics::flatten_normalise, to_net);
    const float vx = read_f32(rdram, to_net);
    const float vz = read_f32(rdram, to_net + 8);
    float step_x, step_z;
    if (to_double(dist) <= 2.0 * to_double(reach)) {
        const double half = to_double(dist) * 0.5;
        step_x = to_single(to_double(vx) * half);
        step_z = to_single(to_double(vz) * half);
    } else {
        step_x = vx * reach;
        step_z = vz * reach;
    }
    x = x + step_x;
    z = z + step_z;

    // The role limits hold in the opponent's own team frame.
    const int8_t team_byte = get(rdram, b, player::team);
    if (team_byte != 0) {
        x = x * -1.0f;
        z = z * -1.0f;
    }
    const double zl = to_double(get(rdram, rink_geometry, rink::zone_line));
    if (zl - 5.0 < to_double(z)) {
        z = z + call_for_float(rdram, ctx, tuning_value, b, tuning_table(rdram, tuning::deep_marking_shift), 0u);
    }
    const uint32_t own = team_table.at(team_byte != 0 ? 1u : 0u);
    const auto role_player = [&](uint32_t k) { return read_u32(rdram, own + team::role_list + team::role_entry_size * k); };
    if (role_player(4) == b) {
        if (to_double(z) > zl + 5.0) z = to_single(zl + 5.0);
    } else if (role_player(0) == b) {
        if (to_double(z) < zl + 15.0) z = to_single(zl + 15.0);
        if (to_double(x) > -5.0) x = -5.0f;
    } else if (role_player(2) == b) {
        if (to_double(z) < zl + 15.0) z = to_single(zl + 15.0);
        if (to_double(x) < 5.0) x = 5.0f;
    }
    if (team_byte != 0) {
        x = x * -1.0f;
        z = z * -1.0f;
    }
    const double limit = to_double(get(rdram, rink_geometry, rink::goal_line)) - 5.0;
    if (std::fabs(to_double(z)) > limit) z = z >= 0.0f ? to_single(limit) : -to_single(limit);
    write_f32(rdram, out, x);
    write_f32(rdram, out + 4, 0.0f);
    write_f32(rdram, out + 8, z);
}

// Refreshes the marking points of team a0's human and computer skaters.
void func_80027FC0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t x = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t lead = read_u32(rdram, mark_lead_time);
    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t b = player_at(x, i);
        if (fields_a_skater(get(rdram, b, player::control))) call_with(rdram, ctx, marking_point, b, lead, mark_points.at(i));
    }
}

// Gives opponent a0 the free skater of team a1 that reaches its marking point fastest, a former
// marker of the same slot favoured; the point is then recomputed with that skater's time as lead.
void func_800280B8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t b = arg_u32(ctx, 0);
    const uint32_t t = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t distance_out = frame.local(0x20);
    const uint32_t closing_out = frame.local(0x24);

    float best = read_f32(rdram, initial_best_time);
    uint32_t best_player = 0;
    float best_time = 0.0f;
    const double bias = read_f64(rdram, continuity_bias);
    const int8_t b_slot = get(rdram, b, player::slot);
    const uint32_t target = mark_point_of(rdram, b);
    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t p = player_at(t, i);
        if (!fields_a_skater(get(rdram, p, player::control))) continue;
        if (read_u32(rdram, marker_by_slot.at(i)) != 0) continue;
        const float time = call_for_float(rdram, ctx, time_to_reach, p, target, b + player::velocity_x.offset, distance_out, closing_out);
        float score = time;
        if (get(rdram, p, tactics_player::marked_slot) == b_slot) score = to_single(to_double(time) * bias);
        if (score < best) {
            best = score;
            best_player = p;
            best_time = time;
        }
    }
    if (best_player == 0) return;
    const double longest = read_f64(rdram, longest_lead);
    if (longest <= to_double(best_time)) best_time = to_single(longest);
    call_with(rdram, ctx, marking_point, b, float_to_bits(best_time), target);
    write_u32(rdram, marker_by_slot.at(static_cast<uint32_t>(get(rdram, best_player, player::slot))), b);
    set(rdram, best_player, player::marked, b);
}

// Redoes team a0's marking: every mark cleared, each opposing skater assigned, and the first own
// skater left without a mark sent after the puck.
void func_800282BC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x28);
    const uint32_t other = t == 0 ? 1u : 0u;
    for (uint32_t i = 0; i < skater_slots; ++i) {
        write_u32(rdram, marker_by_slot.at(i), 0);
        const uint32_t p = player_at(t, i);
        set(rdram, p, player::marked, 0u);
        set(rdram, p, player::behaviour, int16_t{0});
    }
    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t b = player_at(other, i);
        if (fields_a_skater(get(rdram, b, player::control))) call_with(rdram, ctx, assign_marker, b, t);
    }
    for (uint32_t i = 0; i < skater_slots; ++i) {
        const uint32_t p = player_at(t, i);
        if (get(rdram, p, player::marked) == 0) {
            set(rdram, p, player::behaviour, behaviour_chase);
            break;
        }
    }
}

} // extern "C"
