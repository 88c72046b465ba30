// Shot judgement: the aim point in the defending net from the shooter's requested spot, moved
// to the side the puck comes from, and the rolls of whether the shot is on target and whether
// it is a scoring chance or a save, handed to the goalie through its goal area.
#include <algorithm>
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

namespace {

// Game data: the aim-index mirror of team 1's shooters (eight words), the factors of the first
// scoring model (floats), and the doubles of the second model, the side adjustment and the
// miss draw.
constexpr uint32_t aim_mirror = 0x800ADEB0;
// The eight 4-byte words from 0x800ADEB0 end at 0x800ADED0, which is where small_lead_factor
// starts, so index 8 would read half of that double as an aim index.
constexpr int32_t aim_mirror_entries = 8;
constexpr uint32_t one_timer_factor = 0x800ADEE8;
constexpr uint32_t skill_factor_own = 0x800ADEEC;
constexpr uint32_t skill_factor_other = 0x800ADEF0;
constexpr uint32_t zone_factor = 0x800ADEF4;
constexpr uint32_t facing_factor = 0x800ADEF8;
constexpr uint32_t shooter_factor = 0x800ADEFC;
constexpr uint32_t goalie_factor = 0x800ADF00;
constexpr uint32_t score_factor = 0x800ADF04;
constexpr uint32_t small_lead_factor = 0x800ADED0;
constexpr uint32_t pressure_factor_early = 0x800ADED8;
constexpr uint32_t pressure_factor_late = 0x800ADEE0;
constexpr uint32_t far_side_low = 0x800ADF08;
constexpr uint32_t far_side_high = 0x800ADF10;
constexpr uint32_t miss_index_offset = 0x800ADF18;

// Tuning tables of the second model.
constexpr uint32_t score_gap_table = 0x27C, score_gap_table_b = 0x298;
constexpr uint32_t pressure_table = 0x244, pressure_table_b = 0x260;
constexpr uint32_t late_pressure_table = 0x180, late_pressure_table_b = 0x19C;

constexpr uint32_t goalie_model_word = 0x2BB4;  // TeamRecord: the slot-5 player's model node
constexpr uint32_t model_facing = 0x1C;         // third row of the model node's orientation
constexpr uint32_t pak_block_shots = 0x40;      // 16-bit counter in the user's pak block
constexpr float miss_margin = 100.0f;
// Held as a float because the save count is converted to float before it is compared.
constexpr float net_block_saves = 5.0f;
constexpr int16_t late_period = 4;

// The points argument is a byte offset inside the goalie state record and selects the table of
// 12-byte vectors, either aim_points or miss_points. The entries are offsets from net_point, so
// index 2 reads 24 bytes into the table. The index is not range-checked here.
Vec3 aim_point(const uint8_t* rdram, uint32_t states, uint32_t points, int32_t i) {
    const Vec3 n = read_vec3(rdram, states + goalie_state::net_point);
    const Vec3 a = read_vec3(rdram, states + points + static_cast<uint32_t>(12 * i));
    return {n.x + a.x, n.y + a.y, n.z + a.z};
}

// The puck's direction from the aim point, normalised as the game does.
Vec3 puck_direction(uint8_t* rdram, zirera_context* ctx, uint32_t scratch, Vec3 at) {
    const Vec3 k = read_vec3(rdram, puck_position);
    // The vector runs from the aim point out to the puck. It is normalised in place in guest
    // memory, so it has to be read back after the call.
    write_vec3(rdram, scratch, {k.x - at.x, k.y - at.y, k.z - at.z});
    call_with(rdram, ctx, gfx::normalise, scratch);
    return read_vec3(rdram, scratch);
}

} // namespace

extern "C" {

// Judges a shot (a0 the shooter, a1 the strength bits, a2 the aim index or -1, a3 the aim
// point out) -> 1 on target or into an empty net, 0 for a miss.
void func_8003B068(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const float strength = bits_to_float(arg_u32(ctx, 1));
    const int32_t q = arg_s32(ctx, 2);
    const uint32_t out = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t scratch = frame.local(0x18);

    const uint32_t t = static_cast<uint32_t>(get(rdram, p, player::team));
    // Teams are numbered 0 and 1, so 1 - t is the defending side; its goal area and goalie state
    // are used from here on.
    const uint32_t u = 1 - t;
    const uint32_t g = goal_areas.at(u);
    const uint32_t s = goalie_states.at(u);
    const uint32_t shooting = team_table.at(t);
    const uint32_t defending = team_table.at(u);

    // With no requested aim the index becomes 0, the same as a centre aim. The flag keeps the two
    // apart and later selects the shot_chance_no_aim result.
    bool no_aim = false;
    int32_t i;
    if (q == -1) {
        i = 0;
        no_aim = true;
    } else if (t == 0) {
        i = q;
    } else if (q >= 0 && q < aim_mirror_entries) {
        i = read_s32(rdram, aim_mirror + 4u * static_cast<uint32_t>(q));
    } else {
        // A computer shooter's raw zone can reach past the mirror table, whose next words are
        // other data; those zones stay unmirrored, as for team 0.
        i = q;
    }

    // An empty net returns before any roll: the requested point is written without the side
    // adjustment, and the goalie request, aim index, shot pressure and on-target count stay as
    // they were.
    if (get(rdram, g, goal_area::goalie) == 0) {
        write_vec3(rdram, out, aim_point(rdram, s, goalie_state::aim_points, i));
        set_result(ctx, 1u);
        return;
    }

    const Vec3 v = puck_direction(rdram, ctx, scratch, aim_point(rdram, s, goalie_state::aim_points, i));
    const Vec3 m = read_vec3(rdram, read_u32(rdram, defending + goalie_model_word) + model_facing);
    // Dot product of the direction to the puck and the goalie model's facing row: positive when
    // the puck is on the side he faces, negative when it is behind him.
    const float f = (v.x * m.x + v.y * m.y) + v.z * m.z;
    const float su = cvt_s_w(get(rdram, defending, team::score));
    const float st = cvt_s_w(get(rdram, shooting, team::score));
    float ct = cvt_s_w(get(rdram, shooting, team::saves_since_goal));
    const uint32_t tuning = get(rdram, tuning_record);

    float chance, roll;
    if (get(rdram, ::brelk::game::front_end::game_options, ::brelk::game::front_end::game_option::play_style_option) == 0) {
        // First model: a product of percentages against a roll of 0..100.
        const float fa = get(rdram, p, player::one_timer_shot) == 0 ? 1.0f : read_f32(rdram, one_timer_factor);
        // Level 3 is neutral: it gives skill 0 and leaves fb at 1. When neither team is human both
        // adjustments apply, so level 5 gives 1 + 2 * own - 2 * other.
        const float skill = cvt_s_w(static_cast<int32_t>(get(rdram, p, player::play_level)) - 3);
        float fb = 1.0f;
        if (get(rdram, shooting, team::human_team) == 0) fb = read_f32(rdram, skill_factor_own) * skill + 1.0f;
        if (get(rdram, defending, team::human_team) == 0) fb = fb - read_f32(rdram, skill_factor_other) * skill;
        // Clearing the save count here keeps the net-block branch below, which needs a count of 5,
        // out of reach under the first model.
        ct = 0.0f;
        float fc = read_f32(rdram, zone_factor) * get(rdram, get(rdram, p, player::cell), rink_cell::spot_08);
        if (fc < 0.0f) fc = 0.0f;
        // Only a puck behind the goalie's facing counts. With f at 0.4 the factor stays 1; with f
        // at -0.5 it is 1 minus half of facing_factor.
        const float fd = read_f32(rdram, facing_factor) * std::min(f, 0.0f) + 1.0f;
        const float fe = 1.0f - read_f32(rdram, shooter_factor) *
                                    (30.0f - get(rdram, get(rdram, p, player::profile), profile::shot_rating));
        // The one term on a percentage scale; the others multiply it. Strength does not enter this
        // product, it only decides below whether the shot is on target.
        const float ff = 100.0f - read_f32(rdram, goalie_factor) * get(rdram, g, goal_area::rating);
        const float fg = 1.0f - read_f32(rdram, score_factor) * (st - su);
        chance = (((((fg * ff) * fb) * fa) * fd) * fe) * fc;
        roll = float_call(rdram, ctx, gfx::random_float, 100.0f);
    } else {
        // Second model: ratings summed against a roll of 10..90.
        float k = get(rdram, g, goal_area::rating);
        const float threshold = cvt_s_w(get(rdram, g, goal_area::lead_threshold));
        // k is the goalie's side of the sum, so raising it lowers the chance. With a threshold of
        // 2, a shooting team on 6 goals gives w = 4 and the full bonus, one on 4 goals gives w = 2
        // and twice the bonus scaled by small_lead_factor, and one on 2 or fewer adds nothing.
        const float w = st - threshold;
        if (w > 3.0f) {
            k = get(rdram, g, goal_area::lead_bonus) + k;
        } else if (threshold < st) {
            k = to_single(to_double(w * get(rdram, g, goal_area::lead_bonus)) * read_f64(rdram, small_lead_factor) + to_double(k));
        }
        // Index 0 never matches a weak spot, which also covers shots without a requested aim. If
        // both weak spots name the same index, both reductions apply.
        if (i > 0) {
            if (i == get(rdram, g, goal_area::weak_aim_a)) k = k - get(rdram, g, goal_area::weak_reduction_a);
            if (i == get(rdram, g, goal_area::weak_aim_b)) k = k - get(rdram, g, goal_area::weak_reduction_b);
        }
        // The goalie loses nothing at f = 1, 50 at f = 0 and 100 at f = -1.
        k = to_single(to_double(k) - (1.0 - to_double(f)) * 50.0);
        const float now = simulation::match_flow::now(rdram);
        if (ct == 0.0f && to_double(now - get(rdram, g, goal_area::clock_start_time)) < 4.0) {
            k = get(rdram, tuning, tuning::goalie_quick_bonus) + k;
        }
        // Halving comes after all the other adjustments to k, so it scales their total: 80 becomes
        // 40 and the chance rises by 40.
        if (to_double(get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::time_left)) <= 2.0) {
            k = to_single(to_double(k) * 0.5);
        }
        const float t1 = call_for_float(rdram, ctx, tuning_value, p, tuning + score_gap_table, tuning + score_gap_table_b);
        // Uses the pressure built up before this shot; the addition below counts from the next
        // one. Trailing by 2 with t1 = 3, pressure 4, strength 60 and k = 50 gives 4 + 6 + 10 =
        // 20.
        chance = (get(rdram, shooting, team::shot_pressure) + (su - st) * t1) + (strength - k);
        const float t2 = call_for_float(rdram, ctx, tuning_value, p, tuning + pressure_table, tuning + pressure_table_b);
        // The clamp limits only the pressure gain; the chance above and the on-target test below
        // use the raw strength.
        const double clamped = std::clamp(to_double(strength), 0.0, 100.0);
        float add;
        if (get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::period) < late_period) {
            add = to_single(to_double(t2) * clamped * read_f64(rdram, pressure_factor_early));
        } else {
            const float t3 =
                call_for_float(rdram, ctx, tuning_value, p, tuning + late_pressure_table, tuning + late_pressure_table_b);
            add = to_single(to_double(t2) * clamped * read_f64(rdram, pressure_factor_late)) + t3;
        }
        set(rdram, shooting, team::shot_pressure, get(rdram, shooting, team::shot_pressure) + add);
        // The roll starts at 10, so a strength of 10 or less always misses in this model. Pressure
        // has already been added by now, whether the shot hits or misses.
        roll = to_single(to_double(float_call(rdram, ctx, gfx::random_float, 80.0f)) + 10.0);
    }

    // The side the puck comes from moves the aim along its row (1-3 low, 4-6 high, 0 centre).
    const Vec3 side = puck_direction(rdram, ctx, scratch, aim_point(rdram, s, goalie_state::aim_points, i));
    // The sign flips for team 0's net, so the same index steps serve both ends.
    const float e = u == 1 ? side.x : -side.x;
    if (to_double(e) < read_f64(rdram, far_side_low)) {
        // Jumps to the end of the row, 2 to 1 or 5 to 4. A centre aim of 0 moves too, to 1, unlike
        // in the milder case below.
        i = i < 4 ? 1 : 4;
    } else if (e < -0.75f) {
        // Indices 1 and 4 already end their rows; stepping 4 down would land on 3, the opposite
        // end of the low row.
        if (i != 0 && i != 1 && i != 4) i -= 1;
    } else if (to_double(e) <= read_f64(rdram, far_side_high)) {
        if (e > 0.75f && i != 0 && i != 3 && i != 6) i += 1;
    } else {
        i = i < 4 ? 3 : 6;
    }

    // One roll decides both questions. With strength 70 and chance 30, a roll of 20 is a scoring
    // chance, 50 is a save with margin 20, and 80 is a miss.
    if (roll < strength) {
        set(rdram, goalie_aim_index, i);
        if (chance > roll) {
            if (!no_aim) {
                set(rdram, g, goal_area::request, goalie_state_save);
                set(rdram, g, goal_area::shot_result, shot_chance);
                set(rdram, g, goal_area::shot_margin, 0.0f);
            } else {
                const int8_t user = get(rdram, p, player::user);
                // The user number must be tested before it indexes user_table, and a zero pak
                // block means there is no counter to raise.
                if (user >= 0 && get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == 0) {
                    const uint32_t block = get(rdram, user_table.at(static_cast<uint32_t>(user)), user_record::pak_block);
                    if (block != 0) {
                        write_u16(rdram, block + pak_block_shots, static_cast<uint16_t>(read_u16(rdram, block + pak_block_shots) + 1));
                    }
                }
                set(rdram, g, goal_area::request, goalie_state_save);
                set(rdram, g, goal_area::shot_result, shot_chance_no_aim);
                set(rdram, g, goal_area::shot_margin, 0.0f);
            }
        } else {
            const float margin = roll - chance;
            // ct is the count read at the start. This branch raises the stored count to 6, so the
            // exact match fails until the count is back at 5.
            if (ct == net_block_saves && to_double(get(rdram, g, goal_area::puck_distance)) > 15.0) {
                set(rdram, g, goal_area::request, goalie_state_net_block);
                set(rdram, g, goal_area::shot_result, shot_saved);
                set(rdram, g, goal_area::shot_margin, margin);
                set(rdram, shooting, team::saves_since_goal, static_cast<int16_t>(get(rdram, shooting, team::saves_since_goal) + 1));
            } else {
                set(rdram, g, goal_area::request, goalie_state_save);
                set(rdram, g, goal_area::shot_result, shot_saved);
                set(rdram, g, goal_area::shot_margin, margin);
            }
        }
        write_vec3(rdram, out, aim_point(rdram, s, goalie_state::aim_points, i));
        set(rdram, goalie_on_target_count, get(rdram, goalie_on_target_count) + 1);
        set_result(ctx, 1u);
        return;
    }

    set(rdram, g, goal_area::request, goalie_state_save);
    set(rdram, goalie_aim_index, i);
    set(rdram, g, goal_area::shot_result, shot_saved);
    set(rdram, g, goal_area::shot_margin, miss_margin);
    // The goalie's aim index is already stored, so a redraw changes only where the puck goes, not
    // what the goalie was told.
    if (i == 0 || i == 5) {
        i = trunc_w(to_double(float_call(rdram, ctx, gfx::random_float, 6.0f)) + read_f64(rdram, miss_index_offset));
    }
    Vec3 miss = aim_point(rdram, s, goalie_state::miss_points, i);
    // The scale applies to the whole point, net position included, so x grows one to three times
    // away from zero: 4 with a draw of 0.5 becomes 6. Height grows by at most a quarter and z is
    // unchanged.
    miss.x = miss.x * to_single(to_double(float_call(rdram, ctx, gfx::random_float, 2.0f)) + 1.0);
    miss.y = miss.y * to_single(to_double(float_call(rdram, ctx, gfx::random_float, 0.25f)) + 1.0);
    write_vec3(rdram, out, miss);
    set_result(ctx, 0u);
}

} // extern "C"
