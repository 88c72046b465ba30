// Shot strength: the spot value of the shooter's place (cell value, ratings, a free shooting
// line, favourite spots), the turn value, the charge value of the hold time for the shot kind,
// and the kind's puck speed; and the spot value a computer holder weighs before it shoots.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Per shot kind: the charge curve K1-K6 (K1, K6 and sometimes K3 are game data), the cell value
// read and the tuning record's speed of the kind.
struct KindParameters {
    uint32_t k1;       // float address
    float k2;
    uint32_t k3;       // float address, 0 for the value below
    float k3_value;
    float k4, k5;
    uint32_t k6;       // float address
    uint32_t cell_value;  // cell offset, 0 for none
    uint32_t speed;    // tuning offset
};
constexpr KindParameters kind_51{0x800B4E58, 6.0f, 0x800B4E5C, 0.0f, 2.0f, 5.0f, 0x800B4E60, 0x08, 0xFC};
constexpr KindParameters kind_52{0x800B4E64, 6.0f, 0, 0.5f, 3.0f, 2.0f, 0x800B4E68, 0x10, 0x104};
constexpr KindParameters kind_53{0x800B4E78, 15.0f, 0x800B4E7C, 0.0f, 10.0f, 1.0f, 0x800B4E80, 0x0C, 0x108};
constexpr KindParameters kind_54{0x800B4E6C, 6.0f, 0x800B4E70, 0.0f, 2.0f, 5.0f, 0x800B4E74, 0x0C, 0x100};
constexpr KindParameters kind_66{0x800B4E84, 6.0f, 0x800B4E88, 0.0f, 2.0f, 5.0f, 0x800B4E8C, 0x14, 0x100};
constexpr KindParameters kind_69{0x800B4E90, 6.0f, 0, 0.5f, 3.0f, 2.0f, 0x800B4E94, 0x14, 0x104};
constexpr KindParameters kind_other{0x800B4E98, 6.0f, 0, 0.5f, 3.0f, 2.0f, 0x800B4E9C, 0, 0x104};

const KindParameters& parameters_of(int32_t kind) {
    switch (kind) {
    case 51: return kind_51;
    case 52: case 55: return kind_52;
    case 53: return kind_53;
    case 54: return kind_54;
    case 66: case 68: return kind_66;
    case 69: case 70: return kind_69;
    default: return kind_other;
    }
}

// Game data: the largest turn counted unchanged (double) and the turn used past it (float).
constexpr uint32_t turn_limit = 0x800B4EA0;
constexpr uint32_t turn_past_limit = 0x800B4EA8;

// Tuning-record tables of the player ratings.
constexpr uint32_t trailing_bonus = 0x5A8;     // 28 bytes per goal of the team's score
constexpr uint32_t base_rating = 0x148, base_rating_b = 0x164;
constexpr uint32_t scoring_rating = 0x1B8, scoring_rating_b = 0x1D4;
constexpr uint32_t block_cone = 0x7D8, block_cone_b = 0x7F4;
constexpr uint32_t clear_line = 0x1F0, clear_line_b = 0x20C;
constexpr uint32_t spot_1_rating = 0x35C, spot_1_rating_b = 0x394;
constexpr uint32_t spot_2_rating = 0x378, spot_2_rating_b = 0x3B0;
constexpr uint32_t turn_rating = 0x228;
constexpr uint32_t early_charge = 0x2B4, late_charge = 0x2D0;

float rating(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint32_t a, uint32_t b = 0) {
    const uint32_t t = get(rdram, tuning_record);
    return call_for_float(rdram, ctx, tuning_value, p, t + a, b != 0 ? t + b : 0u);
}

} // namespace

extern "C" {

// Shot strength (a0 the kind, a1 four floats out, the caller's sp+0x0C the turn and sp+0x10
// the hold time, s6 the shooter): spot value, turn value, charge value and the kind's speed.
void func_8005D500(uint8_t* rdram, zirera_context* ctx) {
    const int32_t kind = arg_s32(ctx, 0);
    const uint32_t out = arg_u32(ctx, 1);
    const float turn = bits_to_float(stack_arg(rdram, ctx, 3));
    const float m = bits_to_float(stack_arg(rdram, ctx, 4));
    const uint32_t p = Regs{ctx}.s6();
    GuestFrame frame(rdram, ctx, 0x70);
    const uint32_t w_matrix = frame.local(0x10);
    const uint32_t d_vec = frame.local(0x38);
    const uint32_t e_vec = frame.local(0x44);
    const uint32_t l_vec = frame.local(0x50);

    const KindParameters& k = parameters_of(kind);
    const uint32_t cell = get(rdram, p, player::cell);
    float z = k.cell_value != 0 ? read_f32(rdram, cell + k.cell_value) : 0.0f;
    if (z == 0.0f) {
        z = 25.0f;
        for (const Field<float> spot : {rink_cell::spot_10, rink_cell::spot_14, rink_cell::spot_08, rink_cell::spot_0c}) {
            const float v = get(rdram, cell, spot);
            if (v != 0.0f) {
                z = v;
                break;
            }
        }
    }
    float acc = z;

    const uint32_t own = team_table.at(static_cast<uint32_t>(get(rdram, p, player::team)));
    const uint32_t opposing_index = static_cast<uint32_t>(get(rdram, p, player::opposing_team));
    const uint32_t other = team_table.at(opposing_index);
    const int16_t score = get(rdram, own, team::score);
    if (to_double(z) >= 0.0 && get(rdram, own, team::tuning_flag) != 0 && get(rdram, other, team::tuning_flag) == 0 &&
        score < 3) {
        acc += rating(rdram, ctx, p, trailing_bonus + 28u * static_cast<uint32_t>(score));
    }
    acc += rating(rdram, ctx, p, base_rating, base_rating_b);
    if ((get(rdram, puck, puck_record::flags) & puck_scoring_shot) != 0) acc += rating(rdram, ctx, p, scoring_rating, scoring_rating_b);
    const float cone = rating(rdram, ctx, p, block_cone, block_cone_b);

    // A free shooting line: no opposing skater in the cone toward the net.
    const uint32_t net_record = get(rdram, other, team::net);
    const float goal_line = get(rdram, rink_geometry, rink::goal_line);
    const float range = get(rdram, rink_geometry, rink::reach_distance);
    const Vec3 pos = read_vec3(rdram, p + player::body_position);
    const Vec3 target = read_vec3(rdram, net_record + net::front_point);
    if (to_double(pos.z) <= to_double(goal_line) - 10.0) {
        const Vec3 d{target.x - pos.x, target.y - pos.y, target.z - pos.z};
        const float d2 = d.x * d.x + d.z * d.z;
        if (to_double(d2) >= 400.0 && !(range * range < d2)) {
            write_vec3(rdram, d_vec, d);
            call_with(rdram, ctx, orientation_from_direction, d_vec, w_matrix);
            bool blocked = false;
            for (uint32_t s = 0; s < skater_slots && !blocked; ++s) {
                const uint32_t o = player_at(opposing_index, s);
                const uint8_t c = get(rdram, o, player::control);
                if (c == control_none || c == control_boxed) continue;
                const Vec3 op = read_vec3(rdram, o + player::body_position);
                write_vec3(rdram, e_vec, {op.x - pos.x, op.y - pos.y, op.z - pos.z});
                call_with(rdram, ctx, gfx::matrix_times_vector, e_vec, l_vec, w_matrix);
                const Vec3 l = read_vec3(rdram, l_vec);
                blocked = std::fabs(to_double(l.x)) <= 15.0 * to_double(cone) &&
                          to_double(l.z * l.z) <= to_double(d2) + 9.0 && to_double(l.z) >= -8.0 * to_double(cone);
            }
            if (!blocked) {
                set(rdram, p, player::clear_shot, uint8_t{1});
                acc += rating(rdram, ctx, p, clear_line, clear_line_b);
            }
        }
    }

    // Favourite spots: 1-3 near the net across its width, 4-6 farther out.
    int32_t spot = -1;
    if (std::fabs(pos.z) <= goal_line) {
        write_vec3(rdram, e_vec, {pos.x - target.x, pos.y - target.y, pos.z - target.z});
        call_with(rdram, ctx, gfx::matrix_times_vector, e_vec, l_vec, net_record + net::orientation);
        const Vec3 l = read_vec3(rdram, l_vec);
        if (l.z <= range) {
            const float w = get(rdram, rink_geometry, rink::width) / 6.0f;
            spot = (l.z > range * 0.5f ? 3 : 0) + (l.x < -w ? 1 : (l.x <= w ? 2 : 3));
        }
    }
    const uint32_t profile_record = get(rdram, p, player::profile);
    if (spot == get(rdram, profile_record, profile::favourite_spot_1)) {
        acc += rating(rdram, ctx, p, spot_1_rating, spot_1_rating_b);
    } else if (spot == get(rdram, profile_record, profile::favourite_spot_2)) {
        acc += rating(rdram, ctx, p, spot_2_rating, spot_2_rating_b);
    }
    write_f32(rdram, out, acc);

    // Turn value: g cos 2a.
    float a = std::fabs(turn);
    if (to_double(a) > read_f64(rdram, turn_limit)) a = read_f32(rdram, turn_past_limit);
    const float s = float_call(rdram, ctx, kernel::sine, a);
    const float g = rating(rdram, ctx, p, turn_rating);
    write_f32(rdram, out + 4, to_single(to_double(g) - 2.0 * to_double(g) * to_double(s * s)));

    // Charge value of the hold time.
    const float k1 = read_f32(rdram, k.k1);
    const float k3 = k.k3 != 0 ? read_f32(rdram, k.k3) : k.k3_value;
    float charge = 0.0f;
    uint32_t table = 0;
    if (m <= k1) {
        const float c = k.k2 * (k1 - m);
        charge = c * c;
        table = early_charge;
    } else if (m <= k3) {
        const float c = (m - k1) * k.k4;
        charge = c * c;
        table = late_charge;
    } else if (m <= k.k5) {
        charge = read_f32(rdram, k.k6) * ((k.k5 - k3) - (m - k3));
        table = late_charge;
    }
    write_f32(rdram, out + 8, table != 0 ? rating(rdram, ctx, p, table) * charge : 0.0f);
    write_f32(rdram, out + 12, read_f32(rdram, get(rdram, tuning_record) + k.speed));
}

// Spot value of a shot from the player's grid cell (a0) -> f0, with the kind the cell gives and
// that kind's fixed duration as the hold time.
void func_8005E888(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t q = frame.local(0x18);
    const uint32_t bits = get(rdram, get(rdram, p, player::cell), rink_cell::flags);
    int32_t kind = 51;
    if ((bits & 1) != 0) {
        kind = 51;
    } else if ((bits & 4) != 0) {
        kind = 52;
    } else if ((bits & 2) != 0) {
        kind = 54;
    } else if ((bits & 8) != 0) {
        kind = 53;
    }
    const float m = call_for_float(rdram, ctx, kind_duration, kind);
    frame.set_outgoing_arg(3, float_to_bits(0.0f));
    frame.set_outgoing_arg(4, float_to_bits(m));
    Regs{ctx}.s6() = p;
    set_arg(ctx, 0, static_cast<uint32_t>(kind));
    set_arg(ctx, 1, q);
    call_address(rdram, ctx, shot_strength);
    set_float_result(ctx, read_f32(rdram, q));
}

} // extern "C"
