// The rule watchers: goalie holding, icing (per frame and on every puck touch) and offside,
// each a small state machine that reports its infraction to the referee.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace rink_data = brelk::game::simulation;

namespace {

constexpr float goalie_hold_limit = 3.0f;
constexpr float icing_low_puck = 4.0f;
constexpr float crease_radius_squared = 36.0f;
constexpr float offside_margin = 1.5f;
constexpr float offside_loose_margin = 10.0f;
constexpr uint32_t skater_slots = 5;

int8_t team_of(const uint8_t* rdram, uint32_t p) { return get(rdram, p, teams::player::team); }
bool is_goalie(const uint8_t* rdram, uint32_t p) { return get(rdram, p, teams::player::slot) == 5; }
uint32_t holder(const uint8_t* rdram) { return get(rdram, rink_data::puck, rink_data::puck_record::holder); }
float puck_x(const uint8_t* rdram) { return read_f32(rdram, rink_data::puck_position); }
float puck_z(const uint8_t* rdram) { return read_f32(rdram, rink_data::puck_position + 8); }
int8_t in_play(const uint8_t* rdram, int32_t team) {
    return get(rdram, teams::team_table.at(static_cast<uint32_t>(team)), teams::team::players_in_play);
}

// A z seen from a team: team 1 attacks toward -z, so its values have the sign flipped.
float team_relative(float z, int32_t team) { return team == 0 ? z : -z; }

void report(uint8_t* rdram, zirera_context* ctx, uint32_t p, uint8_t kind) {
    call_with(rdram, ctx, record_call, p, uint32_t{kind}, uint32_t{class_stoppage});
}

// The first skater of the controlling team beyond the attacking blue line, 0 when none.
uint32_t skater_beyond_line(const uint8_t* rdram, int32_t team, uint32_t controller, float blue) {
    for (uint32_t slot = 0; slot < skater_slots; ++slot) {
        const uint32_t s = teams::player_at(static_cast<uint32_t>(team), slot);
        const uint8_t control = get(rdram, s, teams::player::control);
        if (control != teams::control_human && control != teams::control_computer) continue;
        if (s == controller) continue;
        const float z = read_f32(rdram, s + teams::player::body_position + 8);
        if (team_relative(z, team) > blue + offside_margin) return s;
    }
    return 0;
}

} // namespace

extern "C" {

// Goalie holding: a goalie who keeps the puck more than three seconds is called.
void func_800770B0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t h = holder(rdram);
    if (h != 0 && is_goalie(rdram, h) &&
        get(rdram, rink_data::goal_areas.at(static_cast<uint32_t>(team_of(rdram, h))), rink_data::goal_area::state) != 2) {
        const uint32_t held = get(rdram, goalie_holding);
        if (held == h || held == 0) {
            set(rdram, goalie_hold_time, get(rdram, goalie_hold_time) + get(rdram, kernel::frame_time));
            set(rdram, goalie_holding, h);
            if (get(rdram, goalie_hold_time) > goalie_hold_limit) {
                report(rdram, ctx, h, kind_goalie_holding);
                set(rdram, goalie_holding, 0u);
                set(rdram, goalie_hold_time, 0.0f);
            }
            return;
        }
    }
    set(rdram, goalie_holding, 0u);
    set(rdram, goalie_hold_time, 0.0f);
}

// Icing per frame: a tracked shot is cancelled by a touch or by a path that ends at the net,
// called when the first touch after the far goal line is an opponent skater's.
void func_800771C4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    const uint8_t s = get(rdram, icing_state);
    if (s == 0) return;
    const uint32_t shooter = get(rdram, icing_shooter);
    const uint32_t h = holder(rdram);
    if (h != 0) {
        if (s == 1) {
            set(rdram, icing_state, uint8_t{0});
        } else if (team_of(rdram, h) == team_of(rdram, shooter) || is_goalie(rdram, h)) {
            set(rdram, icing_state, uint8_t{0});
        } else {
            report(rdram, ctx, shooter, kind_icing);
            set(rdram, icing_state, uint8_t{0});
        }
        return;
    }
    if (s != 1) return;
    const int32_t team = team_of(rdram, shooter);
    const float z = puck_z(rdram);
    const float zr = team_relative(z, team);
    const float gl = get(rdram, teams::rink_geometry, teams::rink::goal_line);
    if (zr > 0.0f && get(rdram, rink_data::puck, rink_data::puck_record::height) <= icing_low_puck) {
        const float px = puck_x(rdram);
        const float vx = read_f32(rdram, rink_data::puck_velocity), vz = read_f32(rdram, rink_data::puck_velocity + 8);
        float dx, dz, ux, uz;
        if (team == 0) dx = px, dz = z - gl, ux = vx, uz = vz;
        else dx = -px, dz = gl - z, ux = -vx, uz = -vz;
        const float r2 = dx * dx + dz * dz;
        const float a = ux * ux + uz * uz;
        if (a == 0.0f) {
            if (dz < 0.0f && r2 <= crease_radius_squared) {
                set(rdram, icing_state, uint8_t{0});
                return;
            }
        } else {
            const float b = 2.0f * (ux * dx + uz * dz);
            const float e = r2 - crease_radius_squared;
            const uint32_t root1 = frame.local(0x18), root2 = frame.local(0x1C);
            set_f12(ctx, a);
            set_f14(ctx, b);
            set_arg(ctx, 2, float_to_bits(e));
            set_arg(ctx, 3, root1);
            frame.set_outgoing_arg(4, root2);
            call_address(rdram, ctx, graphics::solve_quadratic);
            if (result_s32(ctx) >= 1) {
                const float t1 = read_f32(rdram, root1), t2 = read_f32(rdram, root2);
                const float t = t1 < t2 ? t1 : t2;
                if (t < 0.0f && dz + t * uz < 0.0f) {
                    set(rdram, icing_state, uint8_t{0});
                    return;
                }
            }
        }
    }
    if (zr > gl) set(rdram, icing_state, uint8_t{2});
}

// Offside: a skater of the controlling team beyond the blue line before the puck is tracked, and
// called when the puck follows him in.
void func_80077480(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t h = holder(rdram);
    const uint32_t q = h != 0 ? h : get(rdram, rink_data::puck, rink_data::puck_record::previous_holder);
    if (q == 0) return;
    const int32_t team = team_of(rdram, q);
    const float zp = team_relative(puck_z(rdram), team);
    const float blue = get(rdram, teams::rink_geometry, teams::rink::zone_line);
    const uint8_t state = get(rdram, offside_state);
    if (state == 0) {
        if (static_cast<double>(blue) - 0.5 <= static_cast<double>(zp)) return;
        const uint32_t s = skater_beyond_line(rdram, team, q, blue);
        if (s != 0) {
            set(rdram, offside_player, s);
            set(rdram, offside_state, uint8_t{1});
        }
    } else if (state == 1) {
        const uint32_t tracked = get(rdram, offside_player);
        if (team_of(rdram, tracked) != team) {
            set(rdram, offside_state, uint8_t{0});
            return;
        }
        if (zp > blue + offside_loose_margin || (h != 0 && zp > blue + offside_margin)) {
            set(rdram, offside_state, uint8_t{0});
            report(rdram, ctx, tracked, kind_offside);
            return;
        }
        const uint32_t s = skater_beyond_line(rdram, team, q, blue);
        if (s != 0) set(rdram, offside_player, s);
        else set(rdram, offside_state, uint8_t{0});
    }
}

// Icing on a touch of the puck: a shot from the own half starts tracking, unless the team is
// short-handed; the first opponent skater's touch after the goal line is called.
void func_80077A20(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t p = arg_u32(ctx, 0);
    const uint8_t s = get(rdram, icing_state);
    const uint32_t shooter = get(rdram, icing_shooter);
    const int8_t team = team_of(rdram, p);
    if (s != 0 && is_goalie(rdram, p) && team != team_of(rdram, shooter)) {
        set(rdram, icing_state, uint8_t{0});
        return;
    }
    if (s == 2 && team != team_of(rdram, shooter)) {
        set(rdram, icing_state, uint8_t{0});
        report(rdram, ctx, shooter, kind_icing);
        return;
    }
    if (team_relative(puck_z(rdram), team) < 0.0f &&
        !(in_play(rdram, team) < in_play(rdram, get(rdram, p, teams::player::opposing_team)))) {
        set(rdram, icing_state, uint8_t{1});
        set(rdram, icing_shooter, p);
        return;
    }
    set(rdram, icing_state, uint8_t{0});
}

} // extern "C"
