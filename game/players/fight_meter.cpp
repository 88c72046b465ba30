// Fight meter and fight start: a hit between opponents fills the victim's meter; a full meter in
// open play starts a fight between hitter and victim, laid out around a fight centre with a ring
// of spectator places, under the fight camera and the fight display.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace match = brelk::game::match_flow::match;
namespace option = brelk::game::front_end::game_option;
namespace sprite = brelk::game::graphics::screen_sprite;

namespace {

// Game data: the weight of each hit kind, the bonuses (doubles) of a puck holder's hit and of a
// late-period or human-against-human hit, and the threshold above which the meter snaps to 100.
constexpr uint32_t hit_kind_weights = 0x800AD660;
constexpr uint32_t holder_bonus = 0x800AD7D8;
constexpr uint32_t late_bonus = 0x800AD7E0;
constexpr uint32_t snap_threshold = 0x800AD7E8;
// The tuning record's per-level table of hit factors.
constexpr uint32_t level_hit_factors = 0x810;
constexpr Field<int8_t> fight_rating{0x1E};
// Game flags: every hit fills the meter, computer players fight each other.
constexpr uint32_t every_hit_fills = 0x2000;
constexpr int32_t refresh_only = -2;
constexpr int32_t match_mode_no_meters = 2;
constexpr float full_meter = 100.0f;
constexpr float bar_units = 44.0f;

// Game data: the spot distance from the centre (double), the ring's angle step, the names of the
// four images of the fight display.
constexpr uint32_t spot_distance = 0x800AD7C0;
constexpr uint32_t ring_angle_step = 0x800AD7D0;
constexpr uint32_t left_image_name = 0x800AD5F0;
constexpr uint32_t right_image_name = 0x800AD5FC;
constexpr uint32_t left_bar_first_user = 0x800AD608;
constexpr uint32_t left_bar_other = 0x800AD614;
constexpr uint32_t right_bar_third_user = 0x800AD620;
constexpr uint32_t right_bar_other = 0x800AD62C;
constexpr uint16_t bar_priority = 0x1C00;
constexpr uint16_t image_priority = 0x2000;

constexpr uint32_t fight_starts_event = 26;
constexpr float centre_height = 4.0f;
constexpr float camera_height = 10.0f;
constexpr float camera_distance = 20.0f;

// Ring place codes: why a place was refused.
constexpr uint32_t ring_boards = 1, ring_net = 2, ring_crease = 4, ring_camera = 8;

bool both_human(const uint8_t* rdram, uint32_t a, uint32_t b) {
    return get(rdram, a, player::control) == control_human && get(rdram, b, player::control) == control_human;
}

uint32_t team_of(const uint8_t* rdram, uint32_t p) { return team_table.at(static_cast<uint32_t>(get(rdram, p, player::team))); }

float add_double(float f, double d) { return to_single(to_double(f) + d); }

// Inside a goal area: past the goal line less 8 and within the area's half width plus 8.
bool in_goal_area(const uint8_t* rdram, uint32_t p) {
    const double z = to_double(std::fabs(get(rdram, p, simulation::players::player::z)));
    const double x = to_double(std::fabs(get(rdram, p, simulation::players::player::x)));
    return z >= to_double(get(rdram, rink_geometry, rink::goal_line)) - 8.0 &&
           x <= to_double(read_f32(rdram, simulation::goal_area_half_width)) + 8.0;
}

float approximate_length(uint8_t* rdram, zirera_context* ctx, float x, float y) {
    set_f12(ctx, x);
    set_f14(ctx, y);
    call_address(rdram, ctx, graphics::approximate_length);
    return float_result(ctx);
}

uint32_t boundary(uint8_t* rdram, zirera_context* ctx, uint32_t point, uint32_t depth) {
    return call_with(rdram, ctx, boundary_code, point, depth) & 0xFFFFu;
}

// Pulls the point `probe` back inside from `from` when it lies beyond the boards: returns the
// move (contact point - probe), zero when it lies inside.
Vec3 pull_inside(uint8_t* rdram, zirera_context* ctx, uint32_t from, uint32_t probe, uint32_t depth, uint32_t contact,
                 bool* outside) {
    const uint32_t code = boundary(rdram, ctx, probe, depth);
    *outside = code != 0;
    if (code == 0) return {0.0f, 0.0f, 0.0f};
    call_with(rdram, ctx, push_off_boards, code, from, probe, contact);
    const Vec3 c = read_vec3(rdram, contact + board_contact::point);
    const Vec3 p = read_vec3(rdram, probe);
    return {c.x - p.x, c.y - p.y, c.z - p.z};
}

// The spectator ring: sixteen places around the centre, each at the first of two radii that is
// clear of the boards, the nets, the creases and the camera point.
void build_ring(uint8_t* rdram, zirera_context* ctx, uint32_t depth, uint32_t offset) {
    const Vec3 m = read_vec3(rdram, fight_centre);
    const Vec3 eye = read_vec3(rdram, fight_camera_point);
    const float step = read_f32(rdram, ring_angle_step);
    float a = 0.0f;
    for (uint32_t i = 0; i < fight_ring.count; ++i) {
        set_f12(ctx, a);
        call_address(rdram, ctx, kernel::sine);
        const float s = float_result(ctx);
        set_f12(ctx, a);
        call_address(rdram, ctx, kernel::cosine);
        const float c = float_result(ctx);
        const uint32_t place = fight_ring.at(i);
        uint32_t code = 0;
        for (int j = 0; j < 2; ++j) {
            const double r = 12.0 + 5.0 * j;
            const Vec3 q{to_single(to_double(m.x) + r * to_double(s)), 0.0f, to_single(to_double(m.z) + r * to_double(c))};
            write_vec3(rdram, place, q);
            if (boundary(rdram, ctx, place, depth) != 0) {
                code = ring_boards;
            } else if (call_with(rdram, ctx, near_net, place, float_to_bits(6.0f)) != 0) {
                code = ring_net;
            } else if (call_with(rdram, ctx, simulation::in_crease, place) != 0) {
                code = ring_crease;
            } else {
                write_vec3(rdram, offset, {q.x - eye.x, q.y - eye.y, q.z - eye.z});
                code = call_for_float(rdram, ctx, graphics::exact_normalise, offset) < camera_distance ? ring_camera : 0;
            }
            write_u32(rdram, fight_ring_codes.at(i), code);
            if (code == 0) break;
        }
        if (code != 0) write_f32(rdram, place + 4, ring_unusable);
        a = a + step;
    }
}

// A fight-display sprite: created from the named image; a full pool gives 0, left alone.
uint32_t display_sprite(uint8_t* rdram, zirera_context* ctx, uint32_t name, int32_t x, int32_t y, uint16_t priority,
                        uint32_t slot) {
    const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, name, x, y);
    write_u32(rdram, fight_sprites.at(slot), s);
    if (s != 0) set(rdram, s, sprite::depth, priority);
    return s;
}

} // namespace

extern "C" {

zirera_func_t func_80058440;

// Redraws a player's fight-meter bar: 4 to 48 units from the meter.
void func_80036428(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t panel = get(rdram, p, simulation::players::player::user_marker);
    if (panel == 0) return;
    const uint32_t bar = get(rdram, panel, marker_panel::meter_bar);
    if (bar == 0) return;
    const int32_t n = std::min(trunc_w(get(rdram, p, player::fight_meter) * bar_units / 100.0f), 44);
    set(rdram, bar, sprite::clip_right, static_cast<int16_t>(n + 4));
    call_with(rdram, ctx, graphics::apply_sprite, bar);
}

// Lays out the fight: the centre between the fighters kept off the boards, their spots across the
// view, and the camera point on the free side nearer the current eye.
void func_80036C60(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x80);
    SavedRegisters saved(ctx);
    const uint32_t probe = frame.local(0x10), depth = frame.local(0x1C), centre = frame.local(0x20);
    const uint32_t contact = frame.local(0x30), dir = frame.local(0x68);
    const uint32_t a = get(rdram, fighter_a), b = get(rdram, fighter_b);
    const Vec3 pa = read_vec3(rdram, get(rdram, a, simulation::players::player::model_node) + graphics::node::translation);
    const Vec3 pb = read_vec3(rdram, get(rdram, b, simulation::players::player::model_node) + graphics::node::translation);
    const float hx = to_single(to_double(pb.x - pa.x) * 0.5), hz = to_single(to_double(pb.z - pa.z) * 0.5);
    Vec3 m{pa.x + hx, centre_height, pa.z + hz};

    bool outside = false;
    Vec3 p = m;
    p.x = m.x >= 0.0f ? m.x + 10.0f : m.x - 10.0f;
    write_vec3(rdram, centre, m);
    write_vec3(rdram, probe, p);
    Vec3 v = pull_inside(rdram, ctx, centre, probe, depth, contact, &outside);
    if (outside) m = {m.x + v.x, m.y + v.y, m.z + v.z};

    p = m;
    p.z = m.z >= 0.0f ? m.z + 10.0f : m.z - 10.0f;
    write_vec3(rdram, centre, m);
    write_vec3(rdram, probe, p);
    v = pull_inside(rdram, ctx, centre, probe, depth, contact, &outside);
    Vec3 d = p;
    if (outside) {
        m = {m.x + v.x, m.y + v.y, m.z + v.z};
        d = v;
    }
    write_vec3(rdram, fight_centre, m);
    write_vec3(rdram, dir, d);
    call_with(rdram, ctx, graphics::normalise, dir);
    d = read_vec3(rdram, dir);

    const Vec3 u = read_vec3(rdram, vertical_axis);
    const Vec3 perp{d.y * u.z - d.z * u.y, d.z * u.x - d.x * u.z, d.x * u.y - d.y * u.x};
    const double k = read_f64(rdram, spot_distance);
    const Vec3 kp{to_single(k * to_double(perp.x)), to_single(k * to_double(perp.y)), to_single(k * to_double(perp.z))};
    Vec3 sa{m.x + kp.x, m.y + kp.y, m.z + kp.z};
    Vec3 sb{m.x - kp.x, m.y - kp.y, m.z - kp.z};

    const Vec3 e1{m.x + camera_distance * d.x, m.y + camera_distance * d.y, m.z + camera_distance * d.z};
    const Vec3 e2{m.x - camera_distance * d.x, m.y - camera_distance * d.y, m.z - camera_distance * d.z};
    write_vec3(rdram, probe, e1);
    const bool in1 = boundary(rdram, ctx, probe, depth) == 0;
    write_vec3(rdram, probe, e2);
    const bool in2 = boundary(rdram, ctx, probe, depth) == 0;
    bool first = false;
    if (in1 != in2) {
        first = in1;
    } else {
        const Vec3 eye = read_vec3(rdram, graphics::main_camera + graphics::camera::eye);
        const float d1 = approximate_length(rdram, ctx, e1.x - eye.x, e1.z - eye.z);
        const float d2 = approximate_length(rdram, ctx, e2.x - eye.x, e2.z - eye.z);
        first = d1 < d2;
    }
    Vec3 e = first ? e1 : e2;
    e.y = camera_height;
    write_vec3(rdram, fight_camera_point, e);
    set(rdram, fight_camera_side, first ? camera_distance : -camera_distance);
    write_vec3(rdram, fight_view_dir, {m.x - e.x, m.y - e.y, m.z - e.z});
    call_with(rdram, ctx, graphics::normalise, fight_view_dir);

    // Team 0's fighter stands on the same side of the picture whoever started the fight.
    const float s = (m.z - e.z) * (sa.x - m.x) - (sa.z - m.z) * (m.x - e.x);
    const int8_t team_a = get(rdram, a, player::team);
    if ((s > 0.0f && team_a == 0) || (s < 0.0f && team_a == 1)) std::swap(sa, sb);
    write_vec3(rdram, fight_spot_a, sa);
    write_vec3(rdram, fight_spot_b, sb);
}

// Prepares the fighter in s1: a computer fighter borrows the user of its team's first human
// skater; its body comes to rest and its FighterRecord starts over.
void func_8003739C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = Regs{ctx}.s1();
    const uint32_t t = static_cast<uint32_t>(get(rdram, p, player::team));
    const uint32_t f = fighter_table.at(t);
    set(rdram, f, fighter::lender, 0u);
    if (get(rdram, p, player::control) != control_human) {
        uint32_t h = 0;
        for (uint32_t s = 0; s < simulation::players::skater_slots && h == 0; ++s)
            if (get(rdram, player_at(t, s), player::control) == control_human) h = player_at(t, s);
        if (h != 0) {
            set(rdram, f, fighter::lender, h);
            const uint32_t marker = get(rdram, p, player::own_marker);
            if (marker != 0) call_with(rdram, ctx, graphics::destroy_instance, marker);
            set(rdram, p, player::own_marker, 0u);
            set(rdram, p, player::control, control_human);
            set(rdram, p, player::user, get(rdram, h, player::user));
            set(rdram, p, simulation::players::player::pad, get(rdram, h, simulation::players::player::pad));
            set(rdram, p, simulation::players::player::user_marker, get(rdram, h, simulation::players::player::user_marker));
            set(rdram, h, player::control, control_computer);
            const uint32_t panel = get(rdram, p, simulation::players::player::user_marker);
            if (panel != 0) {
                const uint32_t instance = get(rdram, panel, marker_panel::marker);
                if (instance != 0) call_with(rdram, ctx, graphics::destroy_instance, instance);
                set(rdram, panel, marker_panel::marker, 0u);
            }
        }
    }
    write_u32(rdram, p + player::local_velocity, 0);
    for (uint32_t o = 0x80; o <= 0x9C; o += 4) write_f32(rdram, p + o, 0.0f);
    for (const uint32_t o : {0xB8u, 0xBCu, 0xC0u, 0xF0u}) write_f32(rdram, p + o, 0.0f);
    for (const Field<int32_t> field : {fighter::phase, fighter::hand, fighter::damage, fighter::landed, fighter::incoming,
                                       fighter::outcome, fighter::equipment_stage})
        set(rdram, f, field, 0);
    set(rdram, f, fighter::punch_spent, 1);
    set(rdram, f, fighter::beaten_time, 0.0f);
    set(rdram, f, fighter::player, p);
    set(rdram, f, fighter::mesh_user, static_cast<int32_t>(get(rdram, p, player::user)));
    set(rdram, p, player::fight_flags, uint8_t{1});
    set(rdram, p, player::next_action, int16_t{1});
    set(rdram, p, player::requested_action, int16_t{1});
    set(rdram, p, simulation::players::player::input_time, get(rdram, kernel::input_clock));
}

// Starts a fight between the hitter in s1 and the victim in s4: state 10, the clock stopped, the
// puck out of play, both fighters prepared, the scene laid out and the fight display shown.
void func_8003752C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t a = Regs{ctx}.s1(), b = Regs{ctx}.s4();
    for (uint32_t n = 0; n < fight_equipment_nodes.count; ++n)
        for (uint32_t t = 0; t < 2; ++t) write_u32(rdram, equipment_node(n, t), 0);
    const uint32_t ta = team_of(rdram, a);
    set(rdram, ta, team::fights_started, static_cast<int16_t>(get(rdram, ta, team::fights_started) + 1));
    func_80058440(rdram, ctx);
    set(rdram, kernel::arena_sound_state, 1);
    call_with(rdram, ctx, audio::fight_event, fight_starts_event, 0);
    set(rdram, match_flow::match_state, match::clock_running, int16_t{0});
    set(rdram, match_flow::play_released, 0u);
    set(rdram, fight_camera_side, 0.0f);
    set(rdram, fight_end_timer, 0.0f);
    set(rdram, fighter_a, a);
    set(rdram, fighter_b, b);
    set(rdram, fight_winner, 0u);
    Regs{ctx}.s1() = a;
    func_8003739C(rdram, ctx);
    Regs{ctx}.s1() = b;
    func_8003739C(rdram, ctx);
    set(rdram, fight_tie_flag, 1);
    func_80036C60(rdram, ctx);
    {
        GuestFrame frame(rdram, ctx, 0x28);
        build_ring(rdram, ctx, frame.local(0x10), frame.local(0x18));
    }
    match_flow::set_game_state(rdram, match_flow::state_fight);
    call_with(rdram, ctx, graphics::place_camera, graphics::main_camera + graphics::camera::eye, fight_centre,
              graphics::fight_view);
    call_with(rdram, ctx, simulation::reset_puck, 0);
    const uint32_t puck_object = get(rdram, simulation::puck, simulation::puck_record::model_node);
    call_with(rdram, ctx, kernel::hide_display_object, static_cast<int32_t>(get(rdram, puck_object, graphics::node::display)), 0);
    const float now = get(rdram, match_flow::game_clock);
    set(rdram, match_flow::banner_end, now);
    set(rdram, fight_start_time, now);
    call_with(rdram, ctx, kernel::flush_all_input);
    call_with(rdram, ctx, kernel::reset_player_input_timing);
    const bool first_user_left = get(rdram, fighter_table.at(0), fighter::mesh_user) == 0;
    const bool third_user_right = get(rdram, fighter_table.at(1), fighter::mesh_user) == 2;
    display_sprite(rdram, ctx, left_image_name, 32, 32, image_priority, left_image_sprite);
    display_sprite(rdram, ctx, right_image_name, 160, 32, image_priority, right_image_sprite);
    display_sprite(rdram, ctx, first_user_left ? left_bar_first_user : left_bar_other, 32, 37, bar_priority, left_bar_sprite);
    display_sprite(rdram, ctx, third_user_right ? right_bar_third_user : right_bar_other, 160, 37, bar_priority,
                   right_bar_sprite);
}

// Hit accounting: the victim's meter rises by the hit's value; a full meter in open play away
// from the goals and the referee starts a fight. Kind -2 only refreshes a human hitter's bar.
void func_80037A04(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    SavedRegisters saved(ctx);
    const uint32_t hitter = arg_u32(ctx, 0), victim = arg_u32(ctx, 1);
    const int32_t kind = arg_s32(ctx, 2);
    const float scale = bits_to_float(arg_u32(ctx, 3));
    if (get(rdram, front_end::game_options, option::fights_option) == 0) return;
    if (kind == refresh_only) {
        if (get(rdram, hitter, player::control) == control_human) {
            set_arg(ctx, 0, hitter);
            func_80036428(rdram, ctx);
        }
        return;
    }
    const int32_t mode_word = get(rdram, match_flow::match_state, match::demonstration);
    if (match_flow::game_state(rdram) != match_flow::state_play || get(rdram, hitter, player::team) == get(rdram, victim, player::team) ||
        mode_word == match_mode_no_meters)
        return;
    const bool every_hit = (get(rdram, match_flow::game_flags) & every_hit_fills) != 0;
    const uint32_t t0 = team_table.at(0), t1 = team_table.at(1);
    const int32_t fights0 = get(rdram, t0, team::fights_started), fights1 = get(rdram, t1, team::fights_started);
    const bool no_fights = fights0 == 0 && fights1 == 0;
    float h = full_meter;
    if (!every_hit) {
        const float r = static_cast<float>(get(rdram, get(rdram, victim, simulation::players::player::profile), fight_rating));
        const float w = read_f32(rdram, hit_kind_weights + 4u * static_cast<uint32_t>(kind));
        h = (30.0f + (r - 30.0f) / 4.0f) * (w * scale);
        float f = 1.0f;
        if (get(rdram, t0, team::human_team) == 0 || get(rdram, t1, team::human_team) == 0)
            f = call_for_float(rdram, ctx, tuning_value, victim, get(rdram, tuning_record) + level_hit_factors, 0);
        if (get(rdram, victim, simulation::players::player::has_puck) != 0) f = add_double(f, read_f64(rdram, holder_bonus));
        if (mode_word != 0 && no_fights) f = add_double(f, 0.5);
        if (get(rdram, match_flow::match_state, match::period) > 2 && no_fights) f = add_double(f, read_f64(rdram, late_bonus));
        if (both_human(rdram, hitter, victim)) f = add_double(f, read_f64(rdram, late_bonus));
        if (f > 0.0f) h = h * f;
        h = std::min(h, 25.0f);
    }
    float i = (120.0f / get(rdram, front_end::game_options, option::period_length)) * h;
    if (get(rdram, front_end::game_options, option::play_style_option) == 0) i = i / static_cast<float>(fights0 + fights1 + 1);
    set(rdram, victim, player::fight_meter, get(rdram, victim, player::fight_meter) + i);
    Regs{ctx}.a3() = victim;
    call_hook(host_hooks().fight_meter_debug, rdram, ctx);
    if (to_double(get(rdram, victim, player::fight_meter)) >= read_f64(rdram, snap_threshold))
        set(rdram, victim, player::fight_meter, full_meter);
    if (get(rdram, victim, player::control) == control_human) {
        set_arg(ctx, 0, victim);
        func_80036428(rdram, ctx);
    }

    if (get(rdram, match_flow::match_state, match::time_left) < 15.0f) return;
    if (in_goal_area(rdram, hitter) || in_goal_area(rdram, victim)) return;
    if (to_double(get(rdram, victim, player::fight_meter)) < 100.0) return;
    if (mode_word == 0 && !every_hit && get(rdram, hitter, player::control) == control_computer &&
        get(rdram, victim, player::control) == control_computer)
        return;
    const uint32_t referee = get(rdram, simulation::active_referee);
    if (referee != 0) {
        const float dx = get(rdram, referee, simulation::players::player::x) - get(rdram, victim, simulation::players::player::x);
        const float dz = get(rdram, referee, simulation::players::player::z) - get(rdram, victim, simulation::players::player::z);
        if (dx * dx + dz * dz < 100.0f) return;
    }
    call_hook(host_hooks().fight_start_log, rdram, ctx);
    Regs{ctx}.s1() = hitter;
    Regs{ctx}.s4() = victim;
    func_8003752C(rdram, ctx);
}

// Clears the timer fields of every skater (goalies untouched).
void func_80058440(uint8_t* rdram, zirera_context*) {
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < simulation::players::skater_slots; ++s) {
            const uint32_t p = player_at(t, s);
            set(rdram, p, player::power_check_ready, 0);
            set(rdram, p, simulation::players::player::timed_kind, 0);
            set(rdram, p, simulation::players::player::extra_effort, 0);
            set(rdram, p, player::burst_impulse, 0.0f);
        }
    }
}

} // extern "C"
