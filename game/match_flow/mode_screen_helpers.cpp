// Helpers every mode screen and the match loop share: the screen's scene set-up, user
// activation, the join-in and pause check, the START and leave-on-button checks, the demo team
// summaries and random team ids, a spinning-object callback and a clock step.
#include <algorithm>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;

namespace {

constexpr uint32_t screen_target = 0x800A7B90;  // the camera's second vector (ROM data)
constexpr uint32_t keep_channel_7 = 0x40404040;
constexpr uint32_t dwell_limit = 0x800AA4F0;    // seconds (ROM double)
constexpr uint32_t spin_rate_y = 0x800AA4D8;    // ROM doubles: the two rates and the heading scale
constexpr uint32_t heading_scale = 0x800AA4E0;
constexpr uint32_t spin_rate_z = 0x800AA4E8;
constexpr uint32_t spin_divisor_y = 0x800A37D4;  // ROM singles
constexpr uint32_t spin_divisor_z = 0x800A37D8;
constexpr Global<float> spin_heading{0x800C6BD8};
constexpr Field<float> instance_time{0x3C};
constexpr uint16_t start_button = 0x1000;
constexpr float special_period_grace = 15.0f;
constexpr uint32_t team_id_count = 26;

// The channels that leave a screen, in the order they are tested: actions 5, 6, 4 and 8 to 13
// of each of the four ports; action 7 never leaves.
constexpr uint8_t leave_actions[] = {5, 6, 4, 8, 9, 10, 11, 12, 13};

uint32_t user_at(int32_t u) { return users::user_table.at(static_cast<uint32_t>(u)); }
int8_t user_state(const uint8_t* rdram, int32_t u) { return get(rdram, user_at(u), users::user_record::state); }

// The user's team takes the user as its controlling user unless an active one holds it.
void claim_team(uint8_t* rdram, int32_t n) {
    const int32_t team = get(rdram, user_at(n), users::user_record::team);
    const uint32_t record = teams::team_table.at(static_cast<uint32_t>(team));
    const int32_t owner = get(rdram, record, teams::team::owner);
    if (owner < 0 || user_state(rdram, owner) == 0) set(rdram, record, teams::team::owner, static_cast<int8_t>(n));
}

} // namespace

extern "C" {

// Spins an object instance about Y (mode 0, keeping its heading) or Z (mode 1) by the time since
// its last update.
void func_8000F410(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t inst = arg_u32(ctx, 0);
    const int16_t first = static_cast<int16_t>(arg_u32(ctx, 1));
    if (first != 0) set(rdram, inst, instance_time, now(rdram));
    const float dt = now(rdram) - get(rdram, inst, instance_time);
    set(rdram, inst, instance_time, now(rdram));
    const uint32_t matrix = inst + graphics::object_instance::orientation;
    switch (get(rdram, inst, graphics::object_instance::user)) {
        case 0: {
            const float angle = to_single(static_cast<double>(dt) * read_f64(rdram, spin_rate_y) /
                                          static_cast<double>(read_f32(rdram, spin_divisor_y)));
            set_f12(ctx, angle);
            set_arg(ctx, 1, matrix);
            call_address(rdram, ctx, graphics::rotate_about_y);
            set_f12(ctx, read_f32(rdram, inst + 0x1C));
            set_f14(ctx, read_f32(rdram, inst + 0x24));
            call_address(rdram, ctx, graphics::arc_tangent2);
            set(rdram, spin_heading, to_single(static_cast<double>(float_result(ctx)) * read_f64(rdram, heading_scale)));
            break;
        }
        case 1: {
            const float angle = to_single(static_cast<double>(dt) * read_f64(rdram, spin_rate_z) /
                                          static_cast<double>(read_f32(rdram, spin_divisor_z)));
            set_f12(ctx, angle);
            set_arg(ctx, 1, matrix);
            call_address(rdram, ctx, graphics::rotate_about_z);
            break;
        }
        default: break;
    }
    set_result(ctx, inst);
}

// Rebases the clock when due, then winds the announcer timer back by the clock.
void func_8000F52C(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, check_clock_limit);
    set_f12(ctx, now(rdram));
    call_address(rdram, ctx, match_flow::audio::wind_announcer_timer);
}

// Activates user n: its button layout, the waiting state, and its team when that is free.
void func_8000F560(uint8_t* rdram, zirera_context* ctx) {
    const int32_t n = arg_s32(ctx, 0);
    const uint32_t user = user_at(n);
    call_with(rdram, ctx, users::reset_pad_channels, get(rdram, user, users::user_record::pad_record));
    set(rdram, user, users::user_record::state, int8_t{1});
    claim_team(rdram, n);
}

// The standard scene of a mode screen: assets, pools, view 0 with the given ambient light,
// input, the HUD graphics and the camera.
void func_8000F89C(uint8_t* rdram, zirera_context* ctx) {
    const float ambient = f12(ctx);
    call_with(rdram, ctx, kernel::free_assets, 0, 0);
    call_with(rdram, ctx, kernel::load_asset, 1, 1);
    call_with(rdram, ctx, match_flow::audio::reset_announcer);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    call_with(rdram, ctx, graphics::reset_instances);
    call_with(rdram, ctx, teams::reset_model_nodes);
    set_f12(ctx, get(rdram, kernel::default_fov_x));
    set_f14(ctx, get(rdram, kernel::default_fov_y));
    set_arg(ctx, 2, 0);
    call_address(rdram, ctx, graphics::set_view_degrees);
    set_f12(ctx, ambient);
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::lights_off);
    call_with(rdram, ctx, kernel::flush_input, keep_channel_7);
    call_with(rdram, ctx, bind_hud, 1);
    call_with(rdram, ctx, graphics::place_camera, screen_eye, screen_target, 0);
}

// A random team id below 26 other than the one to avoid.
void func_8000F948(uint8_t* rdram, zirera_context* ctx) {
    const int32_t avoid = arg_s32(ctx, 0);
    int32_t r;
    do {
        set_f12(ctx, static_cast<float>(team_id_count));
        call_address(rdram, ctx, graphics::random_float);
        r = trunc_w(float_result(ctx));
        if (static_cast<double>(r) >= 26.0) r = 25;
    } while (r == avoid);
    set_result(ctx, r);
}

// Saves the team fields that survive a reset of the team records.
void func_8000F9F4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team = arg_u32(ctx, 0), dst = arg_u32(ctx, 1);
    set(rdram, dst, team_summary::goal_time, read_u32(rdram, team + teams::team::goal_time));
    set(rdram, dst, team_summary::score, static_cast<uint16_t>(get(rdram, team, teams::team::score)));
    set(rdram, dst, team_summary::shot_counter, static_cast<uint16_t>(get(rdram, team, teams::team::shot_counter)));
    set(rdram, dst, team_summary::third_half, static_cast<uint16_t>(get(rdram, team, teams::team::half_3444)));
    set(rdram, dst, team_summary::team_id, static_cast<uint8_t>(get(rdram, team, teams::team::team_id)));
    set(rdram, dst, team_summary::side, static_cast<uint8_t>(get(rdram, team, teams::team::byte_344b)));
    const uint8_t last = static_cast<uint8_t>(get(rdram, team, teams::team::default_line));
    set(rdram, dst, team_summary::default_line, last);
    set_result(ctx, last);
}

// Clears both teams, saves their summaries and gives them two different random team ids.
void func_8000FA48(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, teams::clear_teams_keeping_owners);
    call_with(rdram, ctx, save_team_summary, teams::team_table.at(0), demo_team_saves.at(0));
    call_with(rdram, ctx, save_team_summary, teams::team_table.at(1), demo_team_saves.at(1));
    const uint32_t first = call_with(rdram, ctx, draw_team_id, -1);
    set(rdram, demo_team_saves.at(0), team_summary::team_id, static_cast<uint8_t>(first));
    const int32_t avoid = static_cast<int8_t>(get(rdram, demo_team_saves.at(0), team_summary::team_id));
    const uint32_t second = call_with(rdram, ctx, draw_team_id, avoid);
    set(rdram, demo_team_saves.at(1), team_summary::team_id, static_cast<uint8_t>(second));
}

// Restores a team's summary fields.
void func_8000FB00(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t src = arg_u32(ctx, 0), team = arg_u32(ctx, 1);
    write_u32(rdram, team + teams::team::goal_time, get(rdram, src, team_summary::goal_time));
    set(rdram, team, teams::team::score, static_cast<int16_t>(get(rdram, src, team_summary::score)));
    set(rdram, team, teams::team::shot_counter, static_cast<int16_t>(get(rdram, src, team_summary::shot_counter)));
    set(rdram, team, teams::team::half_3444, static_cast<int16_t>(get(rdram, src, team_summary::third_half)));
    set(rdram, team, teams::team::team_id, static_cast<int8_t>(get(rdram, src, team_summary::team_id)));
    set(rdram, team, teams::team::byte_344b, static_cast<int8_t>(get(rdram, src, team_summary::side)));
    const uint8_t last = get(rdram, src, team_summary::default_line);
    set(rdram, team, teams::team::default_line, static_cast<int8_t>(last));
    set_result(ctx, last);
}

// 1 when a leaving button was pressed and the screen has been up for the dwell time.
void func_8000FB54(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, attract_index) != get(rdram, attract_seen_index)) {
        set(rdram, attract_dwell_start, now(rdram));
        set(rdram, attract_seen_index, get(rdram, attract_index));
    }
    bool pressed = false;
    for (uint8_t action : leave_actions) {
        for (uint32_t port = 0; port < 4 && !pressed; ++port) {
            const uint32_t channel = port * kernel::channels_per_port + action;
            pressed = call_with(rdram, ctx, kernel::channel_event_in_frame, channel, 1) != 0;
        }
        if (pressed) break;
    }
    const bool long_enough =
        static_cast<double>(now(rdram) - get(rdram, attract_dwell_start)) >= read_f64(rdram, dwell_limit);
    set_result(ctx, pressed && long_enough ? 1u : 0u);
}

// The join-in and pause check over the four users; the highest user state after the pass.
void func_8000FE20(uint8_t* rdram, zirera_context* ctx) {
    int32_t highest = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t user = user_at(i);
        const uint32_t pad = get(rdram, user, users::user_record::pad_record);
        const int32_t channel = read_s16(rdram, pad + join_channel_entry);
        switch (user_state(rdram, i)) {
            case 0:
                if (call_with(rdram, ctx, kernel::channel_event_in_frame, channel, 1) != 0 &&
                    get(rdram, match_state, match::mode) != mode_direct_steering &&
                    get(rdram, match_state, match::kind) == 0 &&
                    (get(rdram, match_state, match::demonstration) != 0 || game_state(rdram) == state_front_end)) {
                    call_with(rdram, ctx, menus::audio::interface_event, menus::event_accept);
                    call_with(rdram, ctx, users::reset_pad_channels, pad);
                    set(rdram, user, users::user_record::state, int8_t{1});
                    claim_team(rdram, i);
                }
                break;
            case 2:
                if (call_with(rdram, ctx, kernel::channel_event_in_frame, channel, 1) == 0) break;
                if (get(rdram, match_state, match::mode) == mode_direct_steering) {
                    const double clock = now(rdram);
                    const double t = get(rdram, match_state, match::special_start);
                    if (clock > t + special_period_grace || clock < t) set(rdram, match_state, match::time_left, 0.0f);
                } else {
                    call_with(rdram, ctx, users::reset_pad_channels, pad);
                    set(rdram, menus::pause_flag, static_cast<uint8_t>(i + 1));
                    set(rdram, replay_record_request, uint8_t{1});
                }
                break;
            case 3:
                call_with(rdram, ctx, users::reset_pad_channels, pad);
                set(rdram, user, users::user_record::state, int8_t{1});
                break;
            default: break;
        }
        highest = std::max<int32_t>(highest, user_state(rdram, i));
    }
    set_result(ctx, highest);
}

// 1 when START was newly pressed: remembers the pad that pressed A or START first.
void func_800100C8(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, menus::gather_menu_input);
    if ((get(rdram, menus::menu_new_presses) & start_button) == 0) {
        set_result(ctx, 0u);
        return;
    }
    set(rdram, attract_start_pad, static_cast<int32_t>(call_with(rdram, ctx, menus::accepting_pad)));
    call_with(rdram, ctx, menus::audio::interface_event, menus::event_accept);
    set_result(ctx, 1u);
}

} // extern "C"
