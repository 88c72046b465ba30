// The play-book tactic: the situation mask of the frame, the weighted choice of a play, the
// assignments of its chains over the unit, lateral swaps, and each computer skater's target
// and order routine.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace player = brelk::game::players::player;
namespace team = brelk::game::players::team;
namespace rink = brelk::game::players::rink;
namespace game_option = brelk::game::front_end::game_option;
namespace puck_record = brelk::game::simulation::puck_record;
using brelk::game::front_end::game_options;
using brelk::game::players::control_boxed;
using brelk::game::players::control_computer;
using brelk::game::players::control_human;
using brelk::game::players::control_none;
using brelk::game::players::player_at;
using brelk::game::players::rink_geometry;
using brelk::game::players::team_table;
using brelk::game::simulation::prediction_size;
using brelk::game::simulation::puck;
using brelk::game::simulation::skater_predictions;

namespace {

// The candidate pool shares the loader's scratch area between loads.
constexpr uint32_t play_candidates = kernel::lzss_ring;
constexpr uint32_t candidate_block = 16;
constexpr uint32_t candidate_alignment = 4;

// Game data: the puck look-ahead time (double), the lowest cost of a play, the depth fraction of
// the puck-following order away from the puck's side, and the default approach_b of an order.
constexpr uint32_t puck_look_ahead = 0x800AF9A0;
constexpr uint32_t lowest_play_cost = 0x800AF998;
constexpr uint32_t off_side_depth = 0x800AF99C;
constexpr uint32_t order_approach_b = 0x800AF9A8;

constexpr uint32_t skaters = 5;
constexpr int16_t ordinary_match_mode = 0;
constexpr uint32_t order_routine_count = order_routines.count;

struct Point {
    float x, z;
};

bool active(const uint8_t* rdram, uint32_t p) {
    const uint8_t c = get(rdram, p, player::control);
    return c != control_none && c != control_boxed;
}
bool human(const uint8_t* rdram, uint32_t p) { return get(rdram, p, player::control) == control_human; }

float rink_value(const uint8_t* rdram, Field<float> f) { return get(rdram, rink_geometry, f); }

// The prediction of team t's skater of index i (made in the frame of the play-book team).
Point predicted(const uint8_t* rdram, uint32_t t, uint32_t i) {
    const uint32_t e = skater_predictions.at(t) + prediction_size * i;
    return {read_f32(rdram, e), read_f32(rdram, e + 8)};
}

// The puck's x and z in team t's frame.
Point puck_in_frame(const uint8_t* rdram, uint32_t t) {
    const float x = read_f32(rdram, simulation::puck_position), z = read_f32(rdram, simulation::puck_position + 8);
    return t != 0 ? Point{-x, -z} : Point{x, z};
}

uint32_t neighbour_table(const uint8_t* rdram, uint32_t tr) {
    return get(rdram, tr, team::players_in_play) < 4 ? neighbour_table_small : neighbour_table_large;
}

// A record is the last of its chain when the next record opens another position. A slot
// without a record has no chain to walk.
bool last_of_chain(const uint8_t* rdram, uint32_t rec) {
    return rec != 0 && read_s8(rdram, rec + assignment_size) != further_waypoint;
}

uint32_t team_of(const uint8_t* rdram, uint32_t p) { return get(rdram, p, player::team) != 0 ? 1u : 0u; }

void copy_point(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t c = 0; c < 12; c += 4) write_f32(rdram, to + c, read_f32(rdram, from + c));
}

void swap_players(uint8_t* rdram, uint32_t tr, uint32_t k, uint32_t j) {
    const uint32_t a = unit_slot_at(tr, k), b = unit_slot_at(tr, j);
    const uint32_t p = get(rdram, a, unit_slot::player), q = get(rdram, b, unit_slot::player);
    set(rdram, a, unit_slot::player, q);
    set(rdram, b, unit_slot::player, p);
    set(rdram, p, ai_player::order, new_order);
    set(rdram, q, ai_player::order, new_order);
}

} // namespace

extern "C" {

// The record of a position in a play's chain (position mapped for a mirrored play), found among
// the first n records that open a position; 0 when none matches.
void func_8004BD60(uint8_t* rdram, zirera_context* ctx) {
    uint32_t rec = arg_u32(ctx, 0);
    int32_t n = static_cast<int16_t>(arg_u32(ctx, 1));
    int32_t k = static_cast<int16_t>(arg_u32(ctx, 2));
    const bool mirrored = arg_u32(ctx, 3) != 0;
    if (mirrored) {
        if (n == 4) k = k == 0 ? 4 : k == 4 ? 0 : k ^ 2;
        else if (k != 4) k ^= 2;
    }
    if (!(mirrored && n == 4) && n < 3) n = 3;
    int32_t counted = 0;
    for (;; rec += assignment_size) {
        const int8_t position = get(rdram, rec, assignment::position);
        if (position == further_waypoint) continue;
        if (position == k) {
            set_result(ctx, rec);
            return;
        }
        if (++counted >= n) break;
    }
    set_result(ctx, 0u);
}

// Weight of a candidate play: players in play over how far the skaters' predictions lie from
// their boxes (a human's distance eight times over) and the puck role from the puck; doubled
// or halved by who holds the puck.
void func_8004BE34(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t play_address = arg_u32(ctx, 0);
    const uint32_t t = static_cast<uint32_t>(static_cast<int16_t>(arg_u32(ctx, 1)));
    const uint32_t m = arg_u32(ctx, 2) & 0xFF;
    GuestFrame frame(rdram, ctx, 0x50);
    const uint32_t tr = team_table.at(t);
    const int32_t n = get(rdram, tr, team::players_in_play);
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    const Point pk = puck_in_frame(rdram, t);
    const uint32_t chain = get(rdram, play_address, play::chain);

    float sum = 0.0f;
    uint32_t puck_role_skater = 0;
    for (uint32_t i = 0; i < skaters; ++i) {
        const uint32_t p = player_at(t, i);
        if (!active(rdram, p)) continue;
        const Point at = predicted(rdram, t, i);
        const uint32_t rec = call_with(rdram, ctx, find_assignment, chain, static_cast<uint32_t>(n),
                                       static_cast<uint32_t>(get(rdram, p, ai_player::position_number)), m);
        // A position the play has no record for costs nothing.
        if (rec == 0) continue;
        if (get(rdram, rec, assignment::order) == puck_role) {
            puck_role_skater = p;
            if (holder != p) {
                const float dx = at.x - pk.x, dz = at.z - pk.z;
                const float d = dx * dx + dz * dz - 4.0f;
                if (d > 0.0f) sum += d;
            }
        }
        const uint32_t box = rec + assignment::box;
        float cx = to_single(static_cast<double>(read_s8(rdram, box) + read_s8(rdram, box + 2)) / 2.0);
        const float cz = to_single(static_cast<double>(read_s8(rdram, box + 1) + read_s8(rdram, box + 3)) / 2.0);
        if (m == 1) cx = -cx;
        const float dx = at.x - cx, dz = at.z - cz;
        float cost = dx * dx + dz * dz;
        if (human(rdram, p)) cost *= 8.0f;
        if (cost > 0.0f) sum += cost;
    }
    const float lowest = read_f32(rdram, lowest_play_cost);
    if (sum < lowest) sum = lowest;
    float weight = static_cast<float>(n) / sum;
    if (puck_role_skater != 0 && holder != 0) weight = holder == puck_role_skater ? weight * 2.0f : weight * 0.5f;
    set_float_result(ctx, weight);
}

// Candidate list of a situation: every matching play in table order, a mirrorable play a
// second time mirrored.
void func_8004C158(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t pool = arg_u32(ctx, 0), table = arg_u32(ctx, 1), n = arg_u32(ctx, 2), situation = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x28);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t entry = table + play_size * i;
        const uint32_t mask = get(rdram, entry, play::mask);
        if (!play_matches(mask, situation)) continue;
        for (uint32_t mirrored = 0; mirrored < 2; ++mirrored) {
            if (mirrored == 1 && (mask & mask_mirrorable) == 0) break;
            const uint32_t block = call_with(rdram, ctx, kernel::take_block, pool);
            if (block == 0) return;  // the pool is spent: no further candidates
            set(rdram, block, play_candidate::mirrored, mirrored);
            set(rdram, block, play_candidate::play, entry);
            call_with(rdram, ctx, kernel::append_node, pool, block);
        }
    }
}

// Defending-zone support: 1 when an active skater that is not closely marked is predicted
// between the puck's depth less 10 and the zone line.
void func_8004C24C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(static_cast<int16_t>(arg_u32(ctx, 0)));
    const float pz = puck_in_frame(rdram, t).z;
    const float L = rink_value(rdram, rink::zone_line);
    for (uint32_t i = 0; i < skaters; ++i) {
        const uint32_t p = player_at(t, i);
        if (!active(rdram, p)) continue;
        const float z = predicted(rdram, t, i).z;
        if (z < L && z > pz - 10.0f && (get(rdram, p, ai_player::flags) & closely_marked) == 0) {
            set_result(ctx, 1u);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Order routine that does nothing.
void func_8004C4C0(uint8_t*, zirera_context*) {}

// A point at fractions of a box (team frame), mirrored with the play and turned into world
// coordinates for team 1.
void func_8004C4C8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t box = arg_u32(ctx, 0), out = arg_u32(ctx, 3);
    const float fx = bits_to_float(arg_u32(ctx, 1)), fz = bits_to_float(arg_u32(ctx, 2));
    const bool mirrored = stack_arg(rdram, ctx, 4) != 0, world = stack_arg(rdram, ctx, 5) != 0;
    const int32_t x_min = read_s8(rdram, box), z_min = read_s8(rdram, box + 1);
    const int32_t x_max = read_s8(rdram, box + 2), z_max = read_s8(rdram, box + 3);
    float x = fx * static_cast<float>(x_max - x_min) + static_cast<float>(mirrored ? -x_max : x_min);
    float z = static_cast<float>(z_min) + fz * static_cast<float>(z_max - z_min);
    if (world) {
        x = -x;
        z = -z;
    }
    write_f32(rdram, out, x);
    write_f32(rdram, out + 4, 0.0f);
    write_f32(rdram, out + 8, z);
}

// Order routine: follow the puck across the box, and down it while the puck is on the skater's
// side; nothing while a holder has not yet come near the goal line.
void func_8004C61C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t t = team_of(rdram, p);
    const Point pk = puck_in_frame(rdram, t);
    if (get(rdram, puck, puck_record::holder) != 0 && !(pk.z > rink_value(rdram, rink::goal_line) - 15.0f)) return;
    const int32_t k = static_cast<int32_t>(call_with(rdram, ctx, unit_slot_of, p));
    if (k < 0 || k >= static_cast<int32_t>(unit_slot_count)) return;
    const uint32_t slot = unit_slot_at(team_table.at(t), static_cast<uint32_t>(k));
    const uint32_t rec = get(rdram, slot, unit_slot::assignment);
    if (rec == 0) return;
    const float fx = pk.x / (2.0f * rink_value(rdram, rink::half_width));
    const bool right_side = (k & 2) != 0;
    float fz;
    if ((fx < 0.0f && !right_side) || (fx > 0.0f && right_side)) {
        const float L = rink_value(rdram, rink::zone_line);
        fz = (pk.z - L) / (rink_value(rdram, rink::half_length) - L);
    } else {
        fz = read_f32(rdram, off_side_depth);
    }
    frame.set_outgoing_arg(4, get(rdram, slot, unit_slot::mirrored));
    frame.set_outgoing_arg(5, t);
    call_with(rdram, ctx, point_in_box, rec + assignment::box, float_to_bits(fx + 0.5f), float_to_bits(fz), p + ai_player::move_target);
}

// Order routine: cover the neighbours that are out of their cover boxes by pulling the target
// toward the middle of their boxes.
void func_8004C928(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x40);
    const uint32_t t = team_of(rdram, p);
    const uint32_t tr = team_table.at(t);
    const int32_t k = static_cast<int32_t>(call_with(rdram, ctx, unit_slot_of, p));
    const bool in_unit = k >= 0 && k < static_cast<int32_t>(unit_slot_count);
    const uint32_t boxes = in_unit ? get(rdram, unit_slot_at(tr, static_cast<uint32_t>(k)), unit_slot::cover_boxes) : 0u;
    int32_t sx = 0, sz = 0, n = 0;
    if (boxes != 0) {
        for (uint32_t b = 0; b < 4; ++b) {
            const int32_t j = read_s8(rdram, neighbour_table(rdram, tr) + 4u * static_cast<uint32_t>(k) + b);
            if (j == -1) continue;
            const uint32_t q = get(rdram, unit_slot_at(tr, static_cast<uint32_t>(j)), unit_slot::player);
            if (q == 0) continue;  // a listed slot without a player has nobody to cover
            const uint32_t box = boxes + 4u * static_cast<uint32_t>(j);
            if (call_with(rdram, ctx, in_zone_box, q + player::body_position, box, t, 0u) != 0) continue;
            int32_t cx = (read_s8(rdram, box) + read_s8(rdram, box + 2)) / 2;
            int32_t cz = (read_s8(rdram, box + 1) + read_s8(rdram, box + 3)) / 2;
            if (t == 1) {
                cx = -cx;
                cz = -cz;
            }
            sx += cx;
            sz += cz;
            ++n;
        }
    }
    if (n > 0) {
        const float share = static_cast<float>(n + 1);
        write_f32(rdram, p + ai_player::move_target, (read_f32(rdram, p + ai_player::order_point) + static_cast<float>(sx)) / share);
        write_f32(rdram, p + ai_player::move_target + 8, (read_f32(rdram, p + ai_player::order_point + 8) + static_cast<float>(sz)) / share);
    }
    set(rdram, p, ai_player::approach_a, 1.0f);
    set(rdram, p, ai_player::approach_b, 0.0f);
}

// Order routines that do nothing.
void func_8004CB7C(uint8_t*, zirera_context*) {}
void func_8004CB84(uint8_t*, zirera_context*) {}
void func_8004CB8C(uint8_t*, zirera_context*) {}

// Marked and inside-box flags of the unit: closely marked when a marking opponent is predicted
// just around the skater; inside when the skater stands in its assignment box.
void func_8004CB94(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(static_cast<int16_t>(arg_u32(ctx, 0)));
    GuestFrame frame(rdram, ctx, 0x48);
    const uint32_t other = t == 0 ? 1u : 0u;
    for (uint32_t i = 0; i < skaters; ++i) {
        const uint32_t p = player_at(t, i);
        if (!active(rdram, p)) continue;
        call_with(rdram, ctx, simulation::fill_separation, p);
        set(rdram, p, ai_player::flags, static_cast<uint8_t>(get(rdram, p, ai_player::flags) & ~closely_marked));
        const Point own = predicted(rdram, t, i);
        for (uint32_t j = 0; j < skaters; ++j) {
            const uint32_t o = player_at(other, j);
            if (!active(rdram, o) || get(rdram, o, ai_player::marked_player) != p) continue;
            const Point at = predicted(rdram, other, j);
            if (own.x - 15.0f < at.x && at.x < own.x + 15.0f && own.z - 10.0f < at.z && at.z < own.z + 25.0f) {
                set(rdram, p, ai_player::flags, static_cast<uint8_t>(get(rdram, p, ai_player::flags) | closely_marked));
                break;
            }
        }
    }
    const uint32_t tr = team_table.at(t);
    for (uint32_t k = 0; k < unit_slot_count; ++k) {
        const uint32_t slot = unit_slot_at(tr, k);
        const uint32_t p = get(rdram, slot, unit_slot::player), rec = get(rdram, slot, unit_slot::assignment);
        if (p == 0 || rec == 0) continue;
        const bool inside = call_with(rdram, ctx, in_zone_box, p + player::body_position, rec + assignment::box, t,
                                      static_cast<uint32_t>(get(rdram, slot, unit_slot::mirrored))) != 0;
        const uint8_t flags = get(rdram, p, ai_player::flags);
        set(rdram, p, ai_player::flags, static_cast<uint8_t>(inside ? flags | inside_box : flags & ~inside_box));
    }
}

// The play-book tactic of one frame.
void func_8004CE74(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(static_cast<int16_t>(arg_u32(ctx, 0)));
    GuestFrame frame(rdram, ctx, 0x80);
    const uint32_t tr = team_table.at(t), other = team_table.at(t == 0 ? 1u : 0u);
    const float L = rink_value(rdram, rink::zone_line), G = rink_value(rdram, rink::goal_line);
    const int32_t in_play = get(rdram, tr, team::players_in_play);

    // 1. Manpower.
    int32_t d = 0;
    if (get(rdram, match_flow::match_state, match_flow::match::mode) == ordinary_match_mode) {
        d = in_play - get(rdram, other, team::players_in_play);
    }
    set(rdram, manpower_difference, static_cast<int8_t>(d));
    d = get(rdram, manpower_difference);

    // 2. Situation.
    const Point pk = puck_in_frame(rdram, t);
    uint32_t situation;
    bool transition = false;
    if (!(pk.z < -L)) {
        const bool forward_check = d == -2 || pk.z < 0.0f ||
                                   (get(rdram, game_options, game_option::rules_option) == 1 && pk.z < L + 0.5f);
        situation = mask_always | mask_attacking;
        if (forward_check) {
            bool ahead = false;
            for (uint32_t i = 0; i < skaters && !ahead; ++i) {
                ahead = active(rdram, player_at(t, i)) && predicted(rdram, t, i).z > pk.z;
            }
            float vz = read_f32(rdram, simulation::puck_velocity + 8);
            if (t != 0) vz = -vz;
            const float zt = to_single(static_cast<double>(pk.z) + static_cast<double>(vz) * read_f64(rdram, puck_look_ahead));
            if (ahead || zt < L) {
                situation = mask_always | mask_transition;
                transition = true;
            }
        }
    } else if (d < 0 || pk.z < 15.0f - G || call_with(rdram, ctx, defending_support, t) == 0) {
        situation = mask_always | mask_defending;
    } else {
        situation = mask_always | mask_transition;
        transition = true;
    }

    // 3. The rest of the mask.
    situation |= in_play < 4 ? 3u : static_cast<uint32_t>(in_play);
    if (d > 0 && (situation & mask_attacking) != 0) situation |= mask_outnumbering;
    if (get(rdram, game_options, game_option::rink_size_option) != 0) situation |= mask_large_rink;

    // 4. The play's time runs down.
    set(rdram, play_timer, get(rdram, play_timer) - get(rdram, kernel::frame_time));

    // 5. Re-plan when the situation no longer fits the play or its time is up.
    const uint32_t current = get(rdram, tr, team_ai::play_mask);
    if ((current & situation) != situation || (current & mask_exact_bits) != (situation & mask_exact_bits) ||
        get(rdram, play_timer) < 0.0f) {
        call_with(rdram, ctx, kernel::init_pool, play_candidates, play_candidate_pool_size, candidate_block, candidate_alignment);
        call_with(rdram, ctx, build_play_candidates, play_candidates, play_table, play_count, situation);
        const uint32_t first = read_u32(rdram, play_candidates);
        // Patched plays may leave a situation without a candidate: the current play stays.
        if (first != 0) {
            float total = 0.0f;
            for (uint32_t c = first; c != 0; c = get(rdram, c, play_candidate::next)) {
                const float w = call_for_float(rdram, ctx, play_weight, get(rdram, c, play_candidate::play), t,
                                               static_cast<uint32_t>(get(rdram, c, play_candidate::mirrored_byte)));
                set(rdram, c, play_candidate::weight, w);
                total += w;
            }
            float r = static_cast<float>(call_with(rdram, ctx, kernel::random_number)) * (1.0f / 32768.0f);
            uint32_t chosen = first;
            // Without a finite, nonzero total the shares mean nothing: the first candidate.
            if (std::isfinite(total) && total != 0.0f) {
                for (uint32_t c = first; c != 0; c = get(rdram, c, play_candidate::next)) {
                    r -= get(rdram, c, play_candidate::weight) / total;
                    if (!(r > 0.0f)) {
                        chosen = c;
                        break;
                    }
                }
            }
            const uint32_t chosen_play = get(rdram, chosen, play_candidate::play);
            const uint8_t mirrored = get(rdram, chosen, play_candidate::mirrored_byte);
            const uint32_t chosen_mask = get(rdram, chosen_play, play::mask);

            for (uint32_t k = 0; k < unit_slot_count; ++k) set(rdram, unit_slot_at(tr, k), unit_slot::player, 0u);
            for (uint32_t i = 0; i < skaters; ++i) {
                const uint32_t p = player_at(t, i);
                if (!active(rdram, p)) continue;
                const uint32_t k = static_cast<uint32_t>(get(rdram, p, ai_player::position_number));
                const uint32_t rec = call_with(rdram, ctx, find_assignment, get(rdram, chosen_play, play::chain),
                                               static_cast<uint32_t>(in_play), k, static_cast<uint32_t>(mirrored));
                const uint32_t slot = unit_slot_at(tr, k);
                const uint32_t old = get(rdram, slot, unit_slot::assignment);
                bool same_box = rec != 0;
                if (same_box && old != 0) {
                    for (uint32_t b = 0; b < 4; ++b) {
                        same_box = same_box && read_s8(rdram, old + assignment::box + b) == read_s8(rdram, rec + assignment::box + b);
                    }
                }
                if (!(chosen_mask == current && same_box && mirrored == get(rdram, slot, unit_slot::mirrored))) {
                    set(rdram, p, ai_player::order, new_order);
                }
                set(rdram, slot, unit_slot::player, p);
                set(rdram, slot, unit_slot::assignment, rec);
                set(rdram, slot, unit_slot::cover_boxes, get(rdram, chosen_play, play::cover_boxes));
                set(rdram, slot, unit_slot::mirrored, mirrored);
            }
            set(rdram, play_timer, 3.0f + static_cast<float>(call_with(rdram, ctx, kernel::random_number)) * (1.0f / 8192.0f));
            set(rdram, tr, team_ai::play_mask, chosen_mask);
        }
    }

    // 6. Marked and inside-box flags.
    call_with(rdram, ctx, refresh_unit_flags, t);

    // 7. Lateral swaps of neighbours that have crossed.
    for (uint32_t k = 0; k < unit_slot_count; ++k) {
        const uint32_t slot = unit_slot_at(tr, k);
        const uint32_t p = get(rdram, slot, unit_slot::player);
        if (p == 0) continue;
        const uint32_t rec = get(rdram, slot, unit_slot::assignment);
        if (!(human(rdram, p) || (last_of_chain(rdram, rec) && !transition))) continue;
        const uint32_t entry = neighbour_table(rdram, tr) + 4 * k;
        for (uint32_t side = 0; side < 2; ++side) {
            const int32_t j = read_s8(rdram, entry + side);
            if (j == -1) continue;
            const uint32_t ps = get(rdram, slot, unit_slot::player);
            const uint32_t q = get(rdram, unit_slot_at(tr, static_cast<uint32_t>(j)), unit_slot::player);
            if (q == 0) continue;
            if (!(human(rdram, q) || (last_of_chain(rdram, rec) && (!transition || human(rdram, ps))))) continue;
            const float px = predicted(rdram, t, static_cast<uint32_t>(get(rdram, ps, player::slot))).x;
            const float qx = predicted(rdram, t, static_cast<uint32_t>(get(rdram, q, player::slot))).x;
            const bool crossed = side == 0 ? px < qx - 8.0f : qx + 8.0f < px;
            if (crossed) swap_players(rdram, tr, k, static_cast<uint32_t>(j));
        }
    }

    // 8. Orders of the computer skaters.
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    for (uint32_t k = 0; k < unit_slot_count; ++k) {
        const uint32_t slot = unit_slot_at(tr, k);
        const uint32_t p = get(rdram, slot, unit_slot::player);
        if (p == 0 || get(rdram, p, player::control) != control_computer) continue;
        uint32_t rec = get(rdram, slot, unit_slot::assignment);
        if (rec == 0) continue;  // the play has no record for this position: no order
        const uint32_t mirrored = get(rdram, slot, unit_slot::mirrored);
        if ((get(rdram, p, ai_player::flags) & inside_box) != 0 && !last_of_chain(rdram, rec)) {
            rec += assignment_size;
            set(rdram, slot, unit_slot::assignment, rec);
            set(rdram, p, ai_player::order, new_order);
        }
        if (get(rdram, p, ai_player::order) == new_order) {
            const uint32_t r1 = call_with(rdram, ctx, kernel::random_number);
            const uint32_t r2 = call_with(rdram, ctx, kernel::random_number);
            frame.set_outgoing_arg(4, mirrored);
            frame.set_outgoing_arg(5, t);
            call_with(rdram, ctx, point_in_box, rec + assignment::box,
                      float_to_bits(0.25f + static_cast<float>(r1) / 65536.0f),
                      float_to_bits(0.25f + static_cast<float>(r2) / 65536.0f), p + ai_player::order_point);
            set(rdram, p, ai_player::arrived, int16_t{0});
            set(rdram, p, ai_player::behaviour_restart, int16_t{1});
            set(rdram, p, ai_player::ai_time, 0.0f);
            set(rdram, p, ai_player::order, static_cast<int16_t>(get(rdram, rec, assignment::order)));
        }
        copy_point(rdram, p + ai_player::move_target, p + ai_player::order_point);
        set(rdram, p, ai_player::behaviour, behaviour_move);
        for (uint32_t c = 0; c < 12; c += 4) write_f32(rdram, p + ai_player::target_direction + c, 0.0f);
        set(rdram, p, ai_player::approach_a, 2.0f);
        set(rdram, p, ai_player::approach_b, read_f32(rdram, order_approach_b));

        // The puck carrier heads past the attacking zone line.
        if (holder == p) {
            const uint32_t tz = p + ai_player::move_target + 8;
            const double z = read_f32(rdram, tz), line = L;
            if (t == 0) {
                if (z < line + 0.5) write_f32(rdram, tz, to_single(line + 10.5));
            } else if (z > -(line + 0.5)) {
                write_f32(rdram, tz, to_single(-(line + 10.5)));
            }
        }

        if (holder == 0 && p == get(rdram, focus_player)) {
            set(rdram, p, ai_player::behaviour, behaviour_chase_puck);
            continue;
        }
        // An order index outside the routine table (patched data) runs no routine.
        const int32_t order = get(rdram, p, ai_player::order);
        if (order < 0 || order >= static_cast<int32_t>(order_routine_count)) continue;
        call_table_word(rdram, ctx, order_routines.at(static_cast<uint32_t>(order)), p);
    }
}

} // extern "C"
