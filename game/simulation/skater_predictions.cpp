// Look-ahead data of the computer players: each skater's predicted point a short time ahead,
// the separation table (distance and bearing to every player and to the own goal line), and the
// time a skater needs to reach the puck with where the puck will be by then.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;

namespace {

// Game data: the offset, in the boards' contact frame, at which a prediction beyond the boards
// is put back.
constexpr uint32_t board_return_offset = 0x800ACCA0;

bool in_play(uint8_t control) { return control != control_none && control != control_boxed; }

// Pulls a point beyond the boards back inside: to the contact point of the path from `from`,
// moved by the return offset in the contact frame.
void pull_inside_boards(uint8_t* rdram, zirera_context* ctx, uint32_t point, uint32_t from, uint32_t depth,
                        uint32_t contact, uint32_t offset) {
    const int16_t code = static_cast<int16_t>(call_with(rdram, ctx, boundary_code, point, depth));
    if (code == 0) return;
    call_with(rdram, ctx, push_off_boards, static_cast<int32_t>(code), from, point, contact);
    call_with(rdram, ctx, gfx::row_times_matrix, board_return_offset, offset, contact + board_contact::frame);
    const Vec3 v = read_vec3(rdram, offset);
    const Vec3 c = read_vec3(rdram, contact + board_contact::point);
    write_vec3(rdram, point, {v.x + c.x, v.y + c.y, v.z + c.z});
}

} // namespace

extern "C" {

// Refills the predicted points of a team's five skaters (a0 team, a1 look-ahead bits, a2 mirror).
void func_8002CE10(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const float ahead = bits_to_float(arg_u32(ctx, 1));
    const uint32_t mirror = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x80);
    const uint32_t depth = frame.local(0x18);
    const uint32_t contact = frame.local(0x20);
    const uint32_t offset = frame.local(0x58);

    // A holder of this team skating toward its own end shortens the whole team's look-ahead.
    float look = ahead;
    const uint32_t holder = get(rdram, puck, puck_record::holder);
    if (holder != 0 && static_cast<int32_t>(get(rdram, holder, player::team)) == static_cast<int32_t>(t)) {
        float v = get(rdram, holder, player::velocity_z);
        if (get(rdram, holder, player::team) != 0) v = -v;
        if (v < 0.0f) look = ahead * 0.25f;
    }
    for (uint16_t s = 0; s < skater_slots; ++s) {
        const uint32_t p = player_at(t, s);
        const uint32_t e = skater_predictions.at(t) + prediction_size * s;
        if (in_play(get(rdram, p, player::control))) {
            call_with(rdram, ctx, predict_position, p + player::body, look, e);
            if (mirror != 0) {
                write_f32(rdram, e, to_single(to_double(read_f32(rdram, e)) * -1.0));
                write_f32(rdram, e + 8, to_single(to_double(read_f32(rdram, e + 8)) * -1.0));
            }
        }
        // Stale entries of players out of play are pulled inside too.
        pull_inside_boards(rdram, ctx, e, p + player::body_position, depth, contact, offset);
    }
}

// Time for a skater to reach the puck (a0 player, a1 out point) -> f0; writes where the puck
// will be by then, inside the boards.
void func_8002D084(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t out = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x80);
    const uint32_t distance = frame.local(0x18);
    const uint32_t closing = frame.local(0x1C);
    const uint32_t depth = frame.local(0x20);
    const uint32_t contact = frame.local(0x24);

    float t = call_for_float(rdram, ctx, time_to_reach, p, puck_position, puck_velocity, distance, closing);
    float k;
    if (to_double(read_f32(rdram, distance)) < 8.0) {
        t = 0.0f;
        k = 0.0f;
    } else {
        k = 0.75 > to_double(t) ? t : 0.75f;
    }
    const Vec3 at = read_vec3(rdram, puck_position);
    const Vec3 v = read_vec3(rdram, puck_velocity);
    const float vx = v.x * k;
    const float vz = v.z * k;
    write_vec3(rdram, out, {at.x + vx, 0.0f, at.z + vz});
    const int16_t code = static_cast<int16_t>(call_with(rdram, ctx, boundary_code, out, depth));
    if (code != 0) {
        call_with(rdram, ctx, push_off_boards, static_cast<int32_t>(code), puck_position, out, contact);
        copy_words(rdram, out, contact + board_contact::point, 3);
    }
    set_float_result(ctx, t);
}

// Refills a skater's separation table (a0 player): distance and bearing to every player in play
// and to the centre of the goal line of its half. The team stride of five entries makes team 0's
// goalie share team 1's record 0 entry, and team 1's goalie share the goal-line entry.
void func_8002E5C8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const float px = get(rdram, p, player::x);
    const float pz = get(rdram, p, player::z);
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t k = 0; k < slots_per_team; ++k) {
            const uint32_t q = player_at(t, k);
            if (q == p || !in_play(get(rdram, q, player::control))) continue;
            set_f12(ctx, get(rdram, q, player::x) - px);
            set_f14(ctx, get(rdram, q, player::z) - pz);
            set_arg(ctx, 2, p + player::separation + player::separation_team_stride * t + player::separation_entry_size * k);
            call_address(rdram, ctx, polar_offset);
        }
    }
    const float line = get(rdram, rink_geometry, rink::goal_line);
    const float g = pz >= 0.0f ? line : -line;
    set_f12(ctx, -get(rdram, p, player::x));
    set_f14(ctx, g - get(rdram, p, player::z));
    set_arg(ctx, 2, p + player::goal_line_separation);
    call_address(rdram, ctx, polar_offset);
}

} // extern "C"
