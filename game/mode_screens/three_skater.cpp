// Three-skater positioning: fixed rules per unit slot that place each computer skater of the
// play-book team, exchange the two forwards' duties and lead skaters round the goal on short
// waypoint routes.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace player = brelk::game::players::player;
namespace rink = brelk::game::players::rink;
namespace puck_record = brelk::game::simulation::puck_record;
using brelk::game::players::player_at;
using brelk::game::players::rink_geometry;
using brelk::game::players::team_table;
using brelk::game::simulation::float_call;
using brelk::game::simulation::prediction_size;
using brelk::game::simulation::puck;
using brelk::game::simulation::skater_predictions;

namespace {

// Game data: the focus points of slots 4, 2 and 0, the lateral offsets of slots 2 and 0 from the
// slot-4 skater, and the slot-4 skater's squared keep-away radius.
constexpr uint32_t back_focus_point = 0x800AF900;
constexpr uint32_t right_focus_point = 0x800AF90C;
constexpr uint32_t left_focus_point = 0x800AF918;
constexpr uint32_t right_offset = 0x800AF9AC;
constexpr uint32_t left_offset = 0x800AF9B0;
constexpr uint32_t keep_away_squared = 0x800AF9B4;
// Game data: the three route records and the waypoint value each rule sets before starting it.
constexpr uint32_t left_partner_route = 0x800A5F98;    // started by the slot-2 rule for slot 0
constexpr uint32_t left_partner_route_z = 0x800A5F80;
constexpr uint32_t right_partner_route = 0x800A5F60;   // started by the slot-0 rule for slot 2
constexpr uint32_t right_partner_route_z = 0x800A5F48;
constexpr uint32_t back_route = 0x800A5FB0;
constexpr uint32_t back_route_z = 0x800A5FA8;

constexpr float route_reach = 9.0f;
constexpr uint32_t goalie_index = 5;

struct Vec {
    float x, y, z;
};

Vec read_point(const uint8_t* rdram, uint32_t a) { return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)}; }
void write_point(uint8_t* rdram, uint32_t a, Vec v) {
    write_f32(rdram, a, v.x);
    write_f32(rdram, a + 4, v.y);
    write_f32(rdram, a + 8, v.z);
}

uint32_t team_of_record(uint32_t tr) { return tr == team_table.at(1) ? 1u : 0u; }
uint32_t slot_player(const uint8_t* rdram, uint32_t tr, uint32_t k) { return get(rdram, unit_slot_at(tr, k), unit_slot::player); }
void set_slot_player(uint8_t* rdram, uint32_t tr, uint32_t k, uint32_t p) { set(rdram, unit_slot_at(tr, k), unit_slot::player, p); }

// A skater's prediction (team frame of the play-book team).
Vec predicted(const uint8_t* rdram, uint32_t p) {
    const uint32_t t = get(rdram, p, player::team) != 0 ? 1u : 0u;
    return read_point(rdram, skater_predictions.at(t) + prediction_size * static_cast<uint32_t>(get(rdram, p, player::slot)));
}

float puck_z_in_frame(const uint8_t* rdram, uint32_t t) {
    const float z = read_f32(rdram, simulation::puck_position + 8);
    return t != 0 ? -z : z;
}

float rink_value(const uint8_t* rdram, Field<float> f) { return get(rdram, rink_geometry, f); }

// The slot-0 and slot-2 rules differ by side: sign -1 is slot 0 (smaller x), +1 slot 2.
struct ForwardSide {
    uint32_t own, partner;
    uint32_t focus_point;
    float sign;
    uint32_t partner_route_z, partner_route;
    uint32_t offset;
};
constexpr ForwardSide left_side{0, 2, left_focus_point, -1.0f, right_partner_route_z, right_partner_route, left_offset};
constexpr ForwardSide right_side{2, 0, right_focus_point, 1.0f, left_partner_route_z, left_partner_route, right_offset};

void forward_rule(uint8_t* rdram, zirera_context* ctx, const ForwardSide& side) {
    const uint32_t tr = arg_u32(ctx, 0), out = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x40);
    const float W = rink_value(rdram, rink::half_width), L = rink_value(rdram, rink::zone_line);
    const float G = rink_value(rdram, rink::goal_line), H = rink_value(rdram, rink::half_length);
    const uint32_t s = slot_player(rdram, tr, side.own), partner = slot_player(rdram, tr, side.partner);
    const uint32_t focus = get(rdram, focus_player);
    write_point(rdram, out, {0.0f, 0.0f, 0.0f});

    if (s == focus) {
        write_point(rdram, out, read_point(rdram, side.focus_point));
        const bool loose = get(rdram, puck, puck_record::holder) == 0;
        set(rdram, s, ai_player::behaviour, loose ? behaviour_chase_puck : behaviour_carry_puck);
    } else if (get(rdram, s, ai_player::route) != 0) {
        call_with(rdram, ctx, follow_route, s, out);
    } else {
        set(rdram, s, ai_player::behaviour, behaviour_support);
        if (partner != 0 && partner == focus) {
            const Vec q = predicted(rdram, partner);
            Vec o{q.x + side.sign * W, 0.0f, q.z};
            bool exchanged = false;
            const float bound = side.sign * (W - 2.0f);
            if (side.sign < 0.0f ? o.x < -W + 2.0f : o.x > bound) {
                o.x = side.sign < 0.0f ? -W + 2.0f : bound;
                write_point(rdram, out, o);
                const float gap = side.sign < 0.0f ? q.x - o.x : o.x - q.x;
                if (gap < 0.75f * W) {
                    exchanged = true;
                    if (q.z < L + 10.0f || q.z >= G) {
                        if (!(q.z <= -L)) {
                            write_f32(rdram, side.partner_route_z, G - 17.0f);
                            set(rdram, partner, ai_player::route, side.partner_route);
                            set(rdram, partner, ai_player::route_step, 0);
                            call_with(rdram, ctx, follow_route, partner, out);
                        }
                        set_slot_player(rdram, tr, side.own, partner);
                        set_slot_player(rdram, tr, side.partner, s);
                    } else {
                        const uint32_t back = slot_player(rdram, tr, 4);
                        set_slot_player(rdram, tr, side.own, back);
                        set_slot_player(rdram, tr, side.partner, s);
                        set_slot_player(rdram, tr, 4, partner);
                    }
                }
            }
            if (!exchanged) {
                if (L < q.z) {
                    const float fr = (H - q.z) / (H - L);
                    o.z = L + 0.75f * (H - L) * fr;
                    const float ax = o.x < 0.0f ? -o.x : o.x;
                    o.x = side.sign * (10.0f + (1.0f - fr) * (ax - 10.0f));
                }
                if (q.z >= -L) {
                    if (G - 10.0f < o.z) o.z = G - 10.0f;
                } else {
                    o.z = (q.z - L) / 2.0f;
                }
                write_point(rdram, out, o);
            }
        } else {
            const uint32_t back = slot_player(rdram, tr, 4);
            if (back != 0) {
                const Vec r = predicted(rdram, back);
                const float k = read_f32(rdram, side.offset);
                const float x = r.x + side.sign * k;
                const bool crowded = side.sign < 0.0f ? x < -W + 2.0f : x > W - 2.0f;
                write_point(rdram, out, crowded ? Vec{r.x, 0.0f, r.z + W} : Vec{x, 0.0f, r.z + k});
            }
        }
    }
    if (read_f32(rdram, out + 8) > G) write_f32(rdram, out + 8, G);
}

} // namespace

extern "C" {

// Follows the skater's route one step: on to the next waypoint once within reach of the current
// one, the route ending at its last; the point and its behaviour become the skater's.
void func_8004D9F8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0), out = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t r = get(rdram, p, ai_player::route);
    if (r == 0) return;  // no route to follow
    float x = get(rdram, p, player::x), z = get(rdram, p, player::z);
    if (get(rdram, p, player::team) != 0) {
        x = -x;
        z = -z;
    }
    int32_t step = get(rdram, p, ai_player::route_step);
    uint32_t wp = get(rdram, r, route::points) + route_point_size * static_cast<uint32_t>(step);
    const float reach = float_call(rdram, ctx, graphics::approximate_length, get(rdram, wp, route_point::x) - x,
                                   get(rdram, wp, route_point::z) - z);
    if (reach < route_reach) {
        if (step + 1 < get(rdram, r, route::count)) {
            ++step;
            set(rdram, p, ai_player::route_step, step);
            wp += route_point_size;
        } else {
            set(rdram, p, ai_player::route, 0u);
        }
    }
    write_point(rdram, out, read_point(rdram, wp));
    set(rdram, p, ai_player::behaviour, static_cast<int16_t>(get(rdram, wp, route_point::behaviour)));
}

// Starts a route at its first waypoint and follows it.
void func_8004DBA0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0), r = arg_u32(ctx, 1), out = arg_u32(ctx, 2);
    set(rdram, p, ai_player::route, r);
    set(rdram, p, ai_player::route_step, 0);
    call_with(rdram, ctx, follow_route, p, out);
}

// Rule of slot 2: the forward at larger x.
void func_8004DBC8(uint8_t* rdram, zirera_context* ctx) { forward_rule(rdram, ctx, right_side); }

// Rule of slot 0: the forward at smaller x.
void func_8004E0A0(uint8_t* rdram, zirera_context* ctx) { forward_rule(rdram, ctx, left_side); }

// Rule of slot 4: the skater at the back supports the forward with the puck from behind, keeps
// its distance, and goes round its own goal when it has to cross behind it.
void func_8004E580(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t tr = arg_u32(ctx, 0), out = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x48);
    const uint32_t t = team_of_record(tr);
    const float L = rink_value(rdram, rink::zone_line), G = rink_value(rdram, rink::goal_line);
    const float H = rink_value(rdram, rink::half_length);
    const uint32_t d = slot_player(rdram, tr, 4), left = slot_player(rdram, tr, 0), right = slot_player(rdram, tr, 2);
    const uint32_t focus = get(rdram, focus_player), holder = get(rdram, puck, puck_record::holder);

    set(rdram, d, ai_player::behaviour, behaviour_support);
    float zlim = L + 5.0f;
    if (holder == 0) {
        const float behind_puck = puck_z_in_frame(rdram, t) - 15.0f;
        if (behind_puck < zlim) zlim = behind_puck;
    }

    // The supported point; an empty slot supports nothing.
    Vec s;
    if (d == focus) {
        s = read_point(rdram, back_focus_point);
        const bool left_ahead = left != 0 && predicted(rdram, left).z > L;
        const bool right_ahead = right != 0 && predicted(rdram, right).z > L;
        if (left_ahead) {
            s = predicted(rdram, left);
            if (right_ahead) {
                const Vec r = predicted(rdram, right);
                s = {(s.x + r.x) / 2.0f, 0.0f, (s.z + r.z) / 2.0f};
            }
        } else if (right_ahead) {
            s = predicted(rdram, right);
        }
        set(rdram, d, ai_player::behaviour, behaviour_carry_puck);
    } else {
        s = predicted(rdram, d);
        if (get(rdram, d, ai_player::route) != 0) {
            call_with(rdram, ctx, follow_route, d, out);
        } else {
            if (left != 0 && left == focus) s = predicted(rdram, left);
            if (right != 0 && right == focus) s = predicted(rdram, right);
        }
    }

    // With the own goalie holding the puck the back skater waits in front of the goal.
    if (holder != 0 && get(rdram, holder, player::team) == static_cast<int8_t>(t) &&
        static_cast<uint32_t>(get(rdram, holder, player::slot)) == goalie_index) {
        write_point(rdram, out, {0.0f, 0.0f, 15.0f - G});
        return;
    }

    float zz = zlim;
    if (s.z < L) {
        if (s.z - 15.0f < zz) zz = s.z - 15.0f;
        if (zz < 3.0f - H) zz = 3.0f - H;
    }
    write_point(rdram, out, {s.x, 0.0f, zz});

    const float depth = s.z - zz;
    if (depth < 25.0f) {
        const float x = read_f32(rdram, out);
        const float sign = x >= 0.0f ? 1.0f : -1.0f;
        // A keep-away radius shorter than the depth leaves the point level with S, never a NaN.
        float square = read_f32(rdram, keep_away_squared) - depth * depth;
        if (!(square > 0.0f)) square = 0.0f;
        const float nx = x - sign * float_call(rdram, ctx, kernel::square_root, square);
        write_f32(rdram, out, nx);
        const float own_sign = predicted(rdram, d).x >= 0.0f ? 1.0f : -1.0f;
        const float new_sign = nx >= 0.0f ? 1.0f : -1.0f;
        if (read_f32(rdram, out + 8) < -G && new_sign != own_sign) {
            write_f32(rdram, back_route_z, 8.0f - G);
            set(rdram, d, ai_player::route, back_route);
            set(rdram, d, ai_player::route_step, 0);
            call_with(rdram, ctx, follow_route, d, out);
        }
    }
    if (read_f32(rdram, out + 8) > L + 5.0f) write_f32(rdram, out + 8, L + 5.0f);
}

// Positions one computer skater of the three-skater mode by the rule of its unit slot and
// stores the point as its order point.
void func_8004EAD0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t t = get(rdram, p, player::team) != 0 ? 1u : 0u;
    const uint32_t tr = team_table.at(t);
    const uint32_t point = frame.local(0x18);
    uint32_t rule;
    if (p == slot_player(rdram, tr, 4)) rule = slot_4_rule;
    else if (p == slot_player(rdram, tr, 0)) rule = slot_0_rule;
    else if (p == slot_player(rdram, tr, 2)) rule = slot_2_rule;
    else return;  // outside slots 0, 2 and 4 no rule places it: its order point stays
    call_with(rdram, ctx, rule, tr, point, p);
    Vec v = read_point(rdram, point);
    if (t == 1) {
        v.x = -v.x;
        v.z = -v.z;
    }
    write_point(rdram, p + ai_player::target_direction, {0.0f, 0.0f, 0.0f});
    write_point(rdram, p + ai_player::order_point, v);
}

} // extern "C"
