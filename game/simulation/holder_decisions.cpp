// The computer puck holder's decisions, once a frame: hold or release a started shot, take a
// shot chance, arm a one-timer, pass forward or out of pressure, or dump the puck on goal; all
// by pressing request A or B as a controller would.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace options = ::brelk::game::front_end;

namespace {

int16_t option(const uint8_t* rdram, Field<int16_t> field) { return get(rdram, options::game_options, field); }

// Presses request B toward a teammate unless a pass is already requested.
void request_pass(uint8_t* rdram, uint32_t p, uint32_t receiver) {
    // A request already pending keeps its receiver, so a second call cannot redirect the pass. The
    // receiver is stored as a slot number, not as a player address.
    if (get(rdram, p, player::request_b) != 0) return;
    set(rdram, p, player::request_b, int16_t{1});
    set(rdram, p, player::pass_receiver, get(rdram, receiver, player::slot));
    set(rdram, receiver, player::relay_word, int16_t{0});
}

// Multiplying a z difference by this mirrors the rink for team 1, so that positive always means
// toward the net the player attacks.
float team_sign(const uint8_t* rdram, uint32_t p) { return get(rdram, p, player::team) != 0 ? -1.0f : 1.0f; }

} // namespace

extern "C" {

// The puck holder's decisions (a0 player).
void func_80031180(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);

    // Everything below assumes p has the puck, so a call for another player ends here without
    // touching any state.
    if (get(rdram, puck, puck_record::holder) != p) return;
    if (get(rdram, p, player::one_timer) != 0) return;
    // The requested state is tested as well as the current one, so a pass that has been asked for
    // but not yet entered also blocks new decisions.
    if (is_pass_state(get(rdram, p, player::action_state)) || is_pass_state(get(rdram, p, player::requested_state))) return;
    if (get(rdram, p, player::request_b) != 0) return;
    const uint32_t team = static_cast<uint32_t>(get(rdram, p, player::team));
    if (get(rdram, p, player::request_a) != 0) {
        // A shot is being held: by the holder itself, or on a teammate's button.
        const int8_t r = get(rdram, p, player::pass_receiver);
        // A negative receiver slot means no teammate's button is involved, and hold_shot alone
        // decides how the holder's own shot goes on.
        if (r < 0) {
            call_with(rdram, ctx, hold_shot, p);
            return;
        }
        set(rdram, p, player::hold_time,
            get(rdram, p, player::hold_time) + (get(rdram, kernel::input_clock) - get(rdram, p, player::input_time)));
        // While the teammate in slot r still has request A set, the shot stays held and only its
        // hold time grows. Once that clears, the holder's own request is cleared too, which is the
        // release.
        if (get(rdram, player_at(team, static_cast<uint32_t>(r)), player::request_a) != 0) return;
        set(rdram, p, player::request_a, int16_t{0});
        // Both outcomes end the frame's decisions, so the pass and shot logic below never runs
        // while a shot is held.
        return;
    }

    const uint32_t tr = team_table.at(team);
    const uint8_t human = get(rdram, tr, team::tuning_flag);
    const float possession = get(rdram, p, player::possession_time);
    float pass_gate, shot_gate;
    if (human != 0) {
        // Gates are clock times, not durations. With possession taken at 100.0, this side may pass
        // after 106.0 and shoot after 110.0.
        pass_gate = to_single(to_double(possession) + 6.0);
        shot_gate = to_single(to_double(possession) + 10.0);
    } else {
        // In the last two seconds the shot starts whatever the distance, lane or possession time.
        if (to_double(get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::time_left)) < 2.0) {
            call_with(rdram, ctx, start_shot, p);
            return;
        }
        const uint32_t tuning = get(rdram, tuning_record);
        const float v = call_for_float(rdram, ctx, tuning_value, p, tuning + tuning::pass_delay, 0u);
        float w = v * 0.5f;
        // Half the tuned delay is used, but never less than one second: a delay of 1.2 gives 1.0,
        // a delay of 3.0 gives 1.5.
        if (w < 1.0f) {
            w = 1.0f;
        } else {
            w = 0.5f * call_for_float(rdram, ctx, tuning_value, p, tuning + tuning::pass_delay, 0u);
        }
        pass_gate = possession + w;
        // There is no extra wait for a shot here; any clock value later than the moment of
        // possession passes this gate.
        shot_gate = possession;
    }
    const float goal_line = get(rdram, rink_geometry, rink::goal_line);
    const float zone_line = get(rdram, rink_geometry, rink::zone_line);
    const float half_length = get(rdram, rink_geometry, rink::half_length);
    const float zone_depth = get(rdram, rink_geometry, rink::reach_distance);
    const Vec3 puck_at = read_vec3(rdram, puck_position);
    // The absolute value makes this hold at both ends: the puck must be more than 2 units short of
    // either goal line.
    const bool inside = goal_line - 2.0f > std::fabs(puck_at.z);
    const float sign = team_sign(rdram, p);
    const uint32_t attacked = static_cast<uint32_t>(get(rdram, p, player::opposing_team));
    const uint32_t net_record = get(rdram, team_table.at(attacked), team::net);
    const Vec3 np = read_vec3(rdram, net_record + net::front_point);
    // Depth from the puck to the front of the attacked net, along z only. For team 1, a net at -80
    // and a puck at -60 give (-80 + 60) * -1 = 20; a puck behind that point gives a negative
    // value.
    const float d = (np.z - puck_at.z) * sign;
    const uint32_t free = call_with(rdram, ctx, shooting_lane_clear, p);
    const float vp = call_for_float(rdram, ctx, spot_value, p);
    const bool large = option(rdram, options::game_option::rink_size_option) != 0;
    const int16_t play_style = option(rdram, options::game_option::play_style_option);
    const bool line_rule = option(rdram, options::game_option::rules_option) == 1;

    // Shot chance: near the net at once, farther out by the spot value against a draw.
    if (simulation::match_flow::now(rdram) > shot_gate && inside && goal_line > d) {
        const float e = (np.x - puck_at.x) * sign;
        if (15.0f > d && static_cast<float>(large ? 25 : 15) > e) {
            call_with(rdram, ctx, start_shot, p);
        } else {
            const int32_t k = large ? 550 : 400;
            // The factor 2^-15 turns a draw of 16384 into 0.5.
            const float u = static_cast<float>(static_cast<int32_t>(call_with(rdram, ctx, kernel::random_number))) * 0x1p-15f;
            // A spot value of 100 gives 100 / 400 = 0.25 on the smaller rink, so a draw below 8192
            // shoots; the larger divisor makes the same spot less likely to. The checks below
            // still run in the same frame.
            if (vp / static_cast<float>(k) > u) call_with(rdram, ctx, start_shot, p);
        }
    }

    // One-timer: a computer teammate in a better spot near the net is armed and passed to.
    if (human == 0 && zone_depth > d) {
        for (uint32_t i = 0; i < skater_slots; ++i) {
            const uint32_t q = player_at(team, i);
            const float dq = (np.z - get(rdram, q, player::z)) * team_sign(rdram, q);
            if (q == p || get(rdram, q, player::control) != control_computer || is_down_state(get(rdram, p, player::action_state))) continue;
            // Candidates must be less than 30 units from the net in depth and less than 25 from
            // the rink's long axis.
            if (!(30.0f > dq && 25.0f > std::fabs(get(rdram, q, player::x)))) continue;
            const float vq = call_for_float(rdram, ctx, spot_value, q);
            bool chosen;
            if (play_style == 0) {
                // With style 0 the teammate's spot must beat the holder's by more than 10: 51
                // against 40 qualifies, 50 does not.
                chosen = (vq + 0.0f) - vp > 10.0f;
            } else {
                const uint32_t tuning = get(rdram, tuning_record);
                const float tv = call_for_float(rdram, ctx, tuning_value, p, tuning + tuning::one_timer_margin, 0u);
                // The 12 added here lowers the bar: with a tuned margin of 15, a teammate only has
                // to be more than 3 better.
                chosen = (vq + 12.0f) - vp > tv;
            }
            if (!chosen) continue;
            if (get(rdram, p, player::request_b) == 0) {
                set(rdram, p, player::request_b, int16_t{1});
                set(rdram, p, player::pass_receiver, get(rdram, q, player::slot));
                set(rdram, q, player::relay_word, int16_t{0});
            }
            set(rdram, q, player::one_timer, 1u);
            set(rdram, q, player::one_timer_time, simulation::match_flow::now(rdram));
            // The first teammate in slot order that qualifies is taken, not the best one, and the
            // ordinary pass and dump checks are skipped.
            return;
        }
    }

    // A receiver short of the own goal line and (under the line rule, when it applies) short of
    // the zone line.
    auto receiver_in_bounds = [&](uint32_t o) {
        // In the teammate's own team frame the goal it defends lies at -goal_line, so one pair of
        // comparisons serves both teams.
        const float zo = get(rdram, o, player::z) * team_sign(rdram, o);
        if (!(zo > -goal_line)) return false;
        if (line_rule && get(rdram, simulation::match_flow::line_flag) != 0 && !(zone_line > zo)) return false;
        return true;
    };
    // Tested before the pass gate because the dump at the end needs the result as well.
    const uint32_t pressed = call_with(rdram, ctx, pressure_test, p, 1, 6.0f, 15.0f, 10.0f);
    if (simulation::match_flow::now(rdram) > pass_gate) {
        // Forward pass.
        const uint32_t o = call_with(rdram, ctx, choose_pass_receiver, p, 0.1f, 0.0f, half_length, 8.0f);
        if (o != 0) {
            // Style 0 reads a flag bit from the receiver, while other styles run the same pressure
            // test on it as on the holder.
            const bool covered = play_style != 0 ? call_with(rdram, ctx, pressure_test, o, 1, 6.0f, 15.0f, 10.0f) != 0
                                                 : (get(rdram, o, player::flags_2c0) & 1u) != 0;
            if (!covered && receiver_in_bounds(o)) {
                const float dz = (get(rdram, o, player::z) - get(rdram, p, player::z)) * sign;
                if (half_length > dz) {
                    // A gain of more than 10 units toward the net justifies the pass by itself.
                    if (dz > 10.0f) return request_pass(rdram, p, o);
                    // For a gain of 10 or less, the pass needs a reason: the holder's shooting
                    // lane is blocked and the receiver's is clear. Otherwise control falls through
                    // to the pressure pass.
                    if (dz > 0.0f && free == 0 && call_with(rdram, ctx, shooting_lane_clear, o) != 0) return request_pass(rdram, p, o);
                }
            }
        }
        // Pass out of pressure.
        if (pressed != 0) {
            float zmin = -10.0f;
            if (zone_depth > d) {
                const float over = std::fabs(get(rdram, p, player::z)) - zone_line - 2.0f;
                // The bound is -15 or lower: 30 units past the zone line gives over = 28 and zmin
                // = -28, while 10 past gives over = 8 and zmin = -15.
                zmin = to_single(-std::max(to_double(over), 15.0));
            }
            const uint32_t o2 = call_with(rdram, ctx, choose_pass_receiver, p, 0.1f, zmin, half_length, 8.0f);
            if (o2 != 0 && receiver_in_bounds(o2)) {
                const float ex = get(rdram, p, player::x) - get(rdram, o2, player::x);
                const float ez = get(rdram, p, player::z) - get(rdram, o2, player::z);
                // Squared distance avoids a root; 144 is 12 units. Offsets of 5 and 12 give 169
                // and pass, offsets of 5 and 8 give 89 and are refused as too close.
                if (to_double(ex * ex + ez * ez) > 144.0 && call_with(rdram, ctx, pressure_test, o2, 0, 8.0f, 15.0f, 8.0f) == 0) {
                    return request_pass(rdram, p, o2);
                }
            }
        }
    }

    // Dump the puck on goal when pressed inside the goal lines.
    if (pressed != 0 && inside && simulation::match_flow::now(rdram) > pass_gate + 1.0f &&
        call_with(rdram, ctx, pressure_test, p, 1, 1.0f, 5.0f, 5.0f) != 0) {
        bool shoot;
        if (!line_rule) {
            shoot = true;
        } else if (zone_depth > d) {
            // With the line rule on, a puck this near the net may be shot whatever the line flag
            // says.
            shoot = true;
        } else if (d < goal_line && get(rdram, simulation::match_flow::line_flag) == 0) {
            shoot = true;
        } else {
            // What remains is a puck farther out with the flag set, or one at least goal_line
            // away. It is shot only when the opponents have strictly more players in play, such as
            // 5 against 4.
            shoot = get(rdram, team_table.at(attacked), team::players_in_play) > get(rdram, tr, team::players_in_play);
        }
        if (shoot) call_with(rdram, ctx, start_shot, p);
    }
}

} // extern "C"
