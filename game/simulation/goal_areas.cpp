// Goal areas and goalies at a period start: the goal geometry from the rink's net data, the
// goalie's home points and ratings, the goalie reset of every face-off, the clock stamp and the
// crease test.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;
namespace ms = ::brelk::game::mode_screens;

namespace {

// Game data: the lateral limit, the two row heights whose difference is the aim rows' height.
constexpr uint32_t lateral_limit_value = goal_area_half_width;
constexpr uint32_t row_top_value = 0x800A85AC;
constexpr uint32_t row_base_value = 0x800A85A0;
// Game data (doubles): the row factors of the aim points and the miss points' factors.
constexpr uint32_t lower_row_factor = 0x800AE110;
constexpr uint32_t upper_row_factor = 0x800AE118;
constexpr uint32_t miss_side_factor = 0x800AE120;
constexpr uint32_t miss_centre_factor = 0x800AE128;
constexpr uint32_t miss_column_inset = 0x800AE130;
constexpr uint32_t check_threshold_scale = 0x800AE108;  // float
constexpr uint32_t net_resource_name = 0x800ADE60;      // the net model's resource name

constexpr uint32_t goal_area_size = 0xB0;
constexpr uint32_t aim_point_count = 7;

// Tuning tables of the goalie ratings (offsets into the tuning record).
constexpr uint32_t rating_table = 0x2EC;
constexpr uint32_t lead_bonus_first = 0x324, lead_bonus_second = 0x340;
constexpr uint32_t weak_a_first = 0x428, weak_a_second = 0x460;
constexpr uint32_t weak_b_first = 0x444, weak_b_second = 0x47C;
constexpr uint32_t speed_first = 0x3E8, speed_second = 0x404;
constexpr uint32_t range_table = 0x420;
constexpr uint32_t check_table = 0x424;

// A goalie rating from the per-player tuning tables (second 0: one table only).
float rating(uint8_t* rdram, zirera_context* ctx, uint32_t goalie, uint32_t first, uint32_t second) {
    const uint32_t u = get(rdram, tuning_record);
    call_with(rdram, ctx, tuning_value, goalie, u + first, second == 0 ? 0u : u + second);
    return float_result(ctx);
}

void write_point(uint8_t* rdram, uint32_t at, float x, float y, float z) {
    write_f32(rdram, at, x);
    write_f32(rdram, at + 4, y);
    write_f32(rdram, at + 8, z);
}

} // namespace

extern "C" {

void func_8003F16C(uint8_t* rdram, zirera_context* ctx);
void func_8003F2D8(uint8_t* rdram, zirera_context* ctx);
void func_8003F704(uint8_t* rdram, zirera_context* ctx);

// The crease test (a0 a point, x at +0 and z at +8): 1 in team 0's crease, 2 in team 1's, else 0.
void func_8003F068(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t pt = arg_u32(ctx, 0);
    const float x = read_f32(rdram, pt);
    const float z = read_f32(rdram, pt + 8);
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t g = goal_areas.at(t);
        const double gx = to_double(get(rdram, g, goal_area::home_x));
        const float gz = std::fabs(get(rdram, g, goal_area::home_z));
        if (gx - 7.0 <= to_double(x) && to_double(x) <= gx + 7.0 && std::fabs(z) <= gz &&
            to_double(gz) - 10.0 <= to_double(std::fabs(z))) {
            set_result(ctx, t + 1);
            return;
        }
    }
    set_result(ctx, 0u);
}

// Stamps the clock into both goal areas when the period clock starts.
void func_8003F13C(uint8_t* rdram, zirera_context*) {
    const float now = simulation::match_flow::now(rdram);
    for (uint32_t t = 0; t < 2; ++t) set(rdram, goal_areas.at(t), goal_area::clock_start_time, now);
}

// Resets a goalie for a face-off (a0 the goalie): its goal area's state, the net model when a
// knock-in asked for it, and the goalie placed at its home point under goalie control.
void func_8003F16C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t goalie = arg_u32(ctx, 0);
    const uint32_t team_index = static_cast<uint32_t>(get(rdram, goalie, player::team));
    const uint32_t g = goal_areas.at(team_index);
    call_with(rdram, ctx, reset_action, goalie);

    const float now = simulation::match_flow::now(rdram);
    set(rdram, g, goal_area::state, 0);
    set(rdram, g, goal_area::request, 0);
    set(rdram, g, goal_area::shot_result, 0);
    set(rdram, g, goal_area::holds_puck, 0);
    set(rdram, g, goal_area::threat, 0u);
    set(rdram, g, goal_area::pass_target, 0u);
    set(rdram, g, goal_area::called_slot, -1);
    set(rdram, g, goal_area::called_time, now);

    if ((get(rdram, g, goal_area::flags) & 1u) != 0) {
        call_with(rdram, ctx, krn::find_object, net_resource_name);
        const int16_t k = static_cast<int16_t>(Regs{ctx}.v0().u());
        const uint32_t display = get(rdram, goalie, player::display_record);
        write_u16(rdram, display, static_cast<uint16_t>(k));
        call_with(rdram, ctx, gfx::set_display_mesh, static_cast<int32_t>(read_s16(rdram, display + 2)),
                  static_cast<int32_t>(k));
        const uint32_t net_record = get(rdram, goalie_states.at(team_index), goalie_state::net);
        const uint32_t model = get(rdram, net_record, net::goal_frame);
        call_with(rdram, ctx, krn::show_display_object,
                  static_cast<int32_t>(get(rdram, model, simulation::graphics::model_node::display)), 0u);
        write_f32(rdram, model + simulation::graphics::model_node::position + 4, 2.0f);
        set(rdram, net_record, net::front_y, 2.0f);
    }
    set(rdram, g, goal_area::flags, 0u);

    call_with(rdram, ctx, place_player, goalie, 1u, 0u, g + goal_area::home);
    set(rdram, goalie, player::control, control_goalie);
    set(rdram, goalie, player::behaviour, int16_t{0});
    set(rdram, goalie, player::pass_receiver, int8_t{-1});
    set(rdram, goalie, player::release_flag, uint8_t{0});
    set(rdram, goalie, player::action_state, int16_t{0});
    set(rdram, goalie, player::queued_state, int16_t{0});
    set(rdram, goalie, player::order_time, now);
}

// Builds a team's goalie and goal area (a0 the team): the goalie record and model, its home
// point in front of the net and its ratings.
void func_8003F2D8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const uint32_t g = goal_areas.at(t);
    const uint32_t team_record = team_table.at(t);
    const uint32_t goalie = player_at(t, 5);
    set(rdram, g, goal_area::team, static_cast<int32_t>(t));
    set(rdram, g, goal_area::goalie, goalie);
    call_with(rdram, ctx, clear_player, goalie, t, 5u);
    set(rdram, goalie, player::reach_radius, 3.0f);

    const int32_t id = get(rdram, team_record, team::team_id);
    const uint32_t line_up = ms::league_team_at(rdram, static_cast<uint32_t>(id));
    const int16_t h = get(rdram, team_record, team::goalie_in_net) == 0 ? get(rdram, line_up, ms::league_team::first_goalie)
                                                                         : get(rdram, line_up, ms::league_team::second_goalie);
    set(rdram, goalie, player::profile, get(rdram, ms::player_profiles) + ms::player_profile_size * static_cast<uint32_t>(h));
    call_with(rdram, ctx, gfx::build_goalie_model, goalie, t);
    set(rdram, goalie, player::model_node, Regs{ctx}.v0().u());

    const uint32_t n = goalie_states.at(t) + goalie_state::net_point;
    const float nx = read_f32(rdram, n), ny = read_f32(rdram, n + 4), nz = read_f32(rdram, n + 8);
    const float z1 = nz >= 0.0f ? to_single(to_double(nz) - 2.0) : to_single(to_double(nz) + 2.0);
    write_point(rdram, g + goal_area::home, nx, ny, z1);
    const double d = to_double(z1) > 0.0 ? 1.0 : -1.0;
    const float z2 = to_single(to_double(z1) + d * -2.5);
    write_point(rdram, g + goal_area::target, nx, ny, z2);
    write_point(rdram, g + goal_area::current, nx, ny, z2);

    set_arg(ctx, 0, goalie);
    func_8003F16C(rdram, ctx);

    set(rdram, g, goal_area::yaw, 0.0f);
    set(rdram, g, goal_area::last_entry_time, 0.0f);
    set(rdram, g, goal_area::last_puck_event, 0.0f);
    set(rdram, g, goal_area::end_sign, t == 0 ? 1.0f : -1.0f);

    const uint32_t p = get(rdram, goalie, player::profile);
    set(rdram, g, goal_area::rating, to_single(to_double(read_f32(rdram, p + 0x0C)) * 100.0));
    const float scaled = get(rdram, p, profile::shot_rating) * rating(rdram, ctx, goalie, rating_table, rating_table);
    set(rdram, g, goal_area::lead_threshold, static_cast<int32_t>(std::trunc(to_double(scaled) + 0.5)));
    set(rdram, g, goal_area::lead_bonus, rating(rdram, ctx, goalie, lead_bonus_first, lead_bonus_second));
    set(rdram, g, goal_area::weak_aim_a, static_cast<int32_t>(get(rdram, p, profile::favourite_spot_1)));
    set(rdram, g, goal_area::weak_aim_b, static_cast<int32_t>(get(rdram, p, profile::favourite_spot_2)));
    set(rdram, g, goal_area::weak_reduction_a, rating(rdram, ctx, goalie, weak_a_first, weak_a_second));
    set(rdram, g, goal_area::weak_reduction_b, rating(rdram, ctx, goalie, weak_b_first, weak_b_second));
    set(rdram, g, goal_area::speed_bonus, rating(rdram, ctx, goalie, speed_first, speed_second));
    set(rdram, g, goal_area::threat_range, rating(rdram, ctx, goalie, range_table, 0));
    set(rdram, g, goal_area::check_threshold, read_f32(rdram, check_threshold_scale) * rating(rdram, ctx, goalie, check_table, 0));
    set(rdram, g, goal_area::clock_start_time, simulation::match_flow::now(rdram));
}

// Builds a goal's fixed geometry (a0 the team): the lateral limit, the aim and miss points and
// the net point and record.
void func_8003F704(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t t = arg_u32(ctx, 0);
    const uint32_t s = goalie_states.at(t);
    const float s0 = read_f32(rdram, lateral_limit_value);
    const float s1 = read_f32(rdram, row_top_value) - read_f32(rdram, row_base_value);
    set(rdram, s, goalie_state::lateral_limit, s0);
    set(rdram, s, goalie_state::row_height, s1);
    set(rdram, s, goalie_state::depth_factor, to_single(1.0 / to_double(std::fabs(read_f32(rdram, net_points.at(0) + 8)))));
    set(rdram, s, goalie_state::net, goal_nets.at(t));

    const double e1 = read_f64(rdram, lower_row_factor), e2 = read_f64(rdram, upper_row_factor);
    const double e3 = read_f64(rdram, miss_side_factor), e4 = read_f64(rdram, miss_centre_factor);
    const double e5 = read_f64(rdram, miss_column_inset);
    for (uint32_t i = 0; i < aim_point_count; ++i) {
        float k = 0.0f, r = 0.0f;
        if (i >= 1 && i <= 3) {
            k = static_cast<float>(static_cast<int32_t>(i) - 2);
            r = to_single(e1);
        } else if (i >= 4) {
            k = static_cast<float>(static_cast<int32_t>(i) - 5);
            r = to_single(e2);
        }
        if (t == 0) k = -k;
        write_point(rdram, s + goalie_state::aim_points + 12 * i, to_single(to_double(k * s0) * 0.5), s1 * r, 0.0f);
        write_point(rdram, s + goalie_state::miss_points + 12 * i, to_single((to_double(s0) - e5) * to_double(k)),
                    to_single(to_double(s1) * (k != 0.0f ? e3 : e4)), 0.0f);
    }
    copy_words(rdram, s + goalie_state::net_point, net_points.at(t), 3);
}

// The period set-up of both goals (a0 1 builds the goalies, 0 only clears the goal areas).
void func_8003FA0C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t build = arg_u32(ctx, 0);
    for (uint32_t t = 0; t < 2; ++t) {
        set_arg(ctx, 0, t);
        func_8003F704(rdram, ctx);
        if (build == 0) {
            call_with(rdram, ctx, krn::fill_memory, goal_areas.at(t), 0u, goal_area_size);
        } else {
            set_arg(ctx, 0, t);
            func_8003F2D8(rdram, ctx);
        }
    }
    set(rdram, goalie_aim_index, 0);
    set(rdram, net_block_object, 0u);
    set(rdram, net_block_time, 0.0f);
    set(rdram, net_block_state, int16_t{0});
    // The instance pool was reset just before: a goal marker of the last period names nothing now.
    set(rdram, goal_marker, 0u);
}

} // extern "C"
