// Face-off play: the computer takers' reaction and draw button, the referee's drop and its skate
// off to the boards, and the draw: the taker whose draw clip started first after the puck came
// down wins and plays it back to a teammate.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;
namespace mf = ::brelk::game::match_flow;
namespace options = ::brelk::game::front_end;
namespace snd = ::brelk::game::audio;

namespace {

// Game data: the computer taker's reaction spread (float) and offsets (doubles), and the draw
// window a clip start must beat.
constexpr uint32_t reaction_spread = 0x800AD54C;
constexpr uint32_t reaction_offset_subtracted = 0x800AD550;
constexpr uint32_t reaction_offset_added = 0x800AD558;
constexpr uint32_t initial_draw_window = 0x800AD560;

constexpr uint32_t restart_without_faceoffs = 0x40;  // bit of the play-rule flags
constexpr int16_t referee_countdown = 87;
constexpr int16_t referee_drop = 90;
constexpr int32_t cue_play_restarts = 50;
constexpr uint32_t goalie_slot = 5;

// The visible screen a referee must stay in, in screen pixels.
constexpr int16_t screen_low = 17;
constexpr uint16_t screen_right = 304;
constexpr uint16_t screen_bottom = 224;

float draw_up_to(uint8_t* rdram, zirera_context* ctx, float limit) {
    return float_call(rdram, ctx, gfx::random_float, limit);
}

bool short_drop_delay(const uint8_t* rdram) {
    return get(rdram, options::game_options, options::game_option::option_row9) != 0;
}

// The period clock starts with play.
void start_period_clock(uint8_t* rdram, zirera_context* ctx) {
    set_f12(ctx, 0.0f);
    call_address(rdram, ctx, mf::set_period_clock);
    set(rdram, play_started, 1u);
}

} // namespace

extern "C" {

// The computer face-off taker (a0 player, a1 1 at the set-up, 0 per frame): the taker picks a
// side at the set-up, keeps a fresh reaction time until the drop and then works the draw
// button; any other computer skater stands still.
void func_80032900(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t setup = arg_u32(ctx, 1);
    GuestFrame frame(rdram, ctx, 0x20);
    if (get(rdram, p, player::control) != control_computer) return;
    const uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, p, player::team)));
    const uint32_t taker = get(rdram, team_table.at(t), team::faceoff_taker);
    if (setup != 0 && p == taker) {
        const float r = draw_up_to(rdram, ctx, 100.0f);
        set(rdram, p, player::stick_x, to_double(r) >= 50.0 ? 1.0f : -1.0f);
        set(rdram, p, player::stick_active, int16_t{1});
        return;
    }
    if (p != taker) {
        set(rdram, p, player::stick_active, int16_t{0});
        set(rdram, p, player::stick_x, 0.0f);
        set(rdram, p, player::stick_y, 0.0f);
        set(rdram, p, player::stick_z, 0.0f);
        return;
    }
    if (get(rdram, puck_dropped) == 0) {
        const float r = draw_up_to(rdram, ctx, read_f32(rdram, reaction_spread));
        const double d1 = read_f64(rdram, reaction_offset_subtracted);
        const double d2 = read_f64(rdram, reaction_offset_added);
        set(rdram, p, player::order_time, to_single((to_double(mf::now(rdram)) + d2) + (to_double(r) - d1)));
    } else if (mf::now(rdram) >= get(rdram, p, player::order_time)) {
        set(rdram, p, player::request_b, static_cast<int16_t>(get(rdram, p, player::request_b) == 0 ? 1 : 0));
    }
}

// The referee's movement: hidden once off screen after the face-off (v0 0), standing still
// until the drop, then skating to the boards on the negative-x side facing the puck (v0 1).
void func_80032ACC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t e = get(rdram, active_referee);
    if (mf::game_state(rdram) != mf::state_faceoff) {
        const uint32_t o = get(rdram, e, player::model_node);
        const uint32_t scratch = frame.local(0x20);
        const uint32_t w = frame.local(0x24);
        call_with(rdram, ctx, gfx::project_to_screen, 0u, o + simulation::graphics::model_node::position,
                  gfx::main_camera, scratch, w);
        const int16_t x = read_s16(rdram, w), y = read_s16(rdram, w + 2);
        const bool on_screen = x >= screen_low && static_cast<uint16_t>(x) < screen_right && y >= screen_low &&
                               static_cast<uint16_t>(y) < screen_bottom;
        if (!on_screen) {
            call_with(rdram, ctx, krn::hide_display_object,
                      static_cast<int32_t>(get(rdram, o, simulation::graphics::model_node::display)), 0u);
            set(rdram, active_referee, 0u);
            set_result(ctx, 0u);
            return;
        }
    }
    if (get(rdram, puck_dropped) == 0) {
        set(rdram, e, player::stick_active, int16_t{0});
    } else {
        const float hw = get(rdram, rink_geometry, rink::half_width);
        set(rdram, e, player::goal_a_x, to_single(-(to_double(hw) - 2.0)));
        set(rdram, e, player::goal_a_y, 0.0f);
        set(rdram, e, player::goal_a_z, get(rdram, e, player::z));
        call_with(rdram, ctx, steer, e, e + player::goal_a, 2.0f, puck_position, 0.5f, 0u);
    }
    set(rdram, e, player::reverse, int8_t{1});
    set_result(ctx, 1u);
}

// The draw: among the two takers, the one whose draw clip started first after the puck was last
// high wins (team 0 on a tie), takes the puck and plays it to its pass receiver.
void func_80032C8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    const float now = mf::now(rdram);
    if (to_double(read_f32(rdram, puck + puck_record::height.offset)) > 0.5) set(rdram, puck_high_time, now);
    float best = read_f32(rdram, initial_draw_window);
    uint32_t winner = 0;
    const int16_t clip_a = read_s16(rdram, faceoff_clip_ids.at(0));
    const int16_t clip_b = read_s16(rdram, faceoff_clip_ids.at(1));
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t k = get(rdram, team_table.at(t), team::faceoff_taker);
        if (k == 0) continue;
        const uint8_t c = get(rdram, k, player::control);
        if (c == control_none || c == control_boxed) continue;
        set(rdram, k, player::possession_time, mf::now(rdram));
        const uint32_t a = get(rdram, k, player::animation);
        const int16_t q = get(rdram, a, gfx::anim::clip);
        const float started = get(rdram, a, gfx::anim::start_time);
        if ((q == clip_a || q == clip_b) && started > get(rdram, puck_high_time) && best > started) {
            winner = k;
            best = started;
        }
    }
    if (winner == 0) return;

    call_with(rdram, ctx, snd::faceoff_cue, cue_play_restarts);
    mf::set_game_state(rdram, mf::state_play);
    set(rdram, gfx::main_camera, gfx::camera::routine, get(rdram, gfx::camera_view_routine));
    call_table_word(rdram, ctx, gfx::camera_view_routine.address, 1u);
    set(rdram, puck_drop_time, mf::now(rdram));
    call_with(rdram, ctx, give_puck, winner);

    // A winner without a pass receiver plays the puck back to its goalie.
    const int8_t s = get(rdram, winner, player::pass_receiver);
    const uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, winner, player::team)));
    const uint32_t m = player_at(t, s < 0 ? goalie_slot : static_cast<uint32_t>(s));
    call_with(rdram, ctx, pass_puck, m);
    if (get(rdram, winner, player::draw_by_code) != 0) {
        set(rdram, winner, player::draw_by_code, 0);
        if (get(rdram, m, player::control) == control_computer) {
            set(rdram, m, player::one_timer, 1u);
            set(rdram, m, player::one_timer_time, mf::now(rdram));
        }
    }
}

// One face-off frame: the draw, the drop timing and the referee's drop states, the clock start
// after a quick restart, and the referee's movement while it is on the ice.
void func_80032EAC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    if (mf::game_state(rdram) == mf::state_faceoff) {
        call_with(rdram, ctx, resolve_draw);
        if (get(rdram, puck_dropped) != 0) {
            if (get(rdram, mf::match_state, mf::match::clock_running) == 0) start_period_clock(rdram, ctx);
        } else if (get(rdram, faceoff_ready) == 0) {
            if (short_drop_delay(rdram)) {
                const float r = draw_up_to(rdram, ctx, 1.5f);
                set(rdram, puck_drop_time, mf::now(rdram) + r);
            } else {
                const float r = draw_up_to(rdram, ctx, 2.5f);
                set(rdram, puck_drop_time, (get(rdram, drop_base_delay) + mf::now(rdram)) + r);
            }
        } else {
            const uint32_t e = referee_record;
            if (mf::now(rdram) >= get(rdram, puck_drop_time)) {
                set(rdram, puck_dropped, 1);
                set(rdram, e, player::requested_state, referee_drop);
            } else {
                set(rdram, e, player::requested_state, referee_countdown);
            }
            set(rdram, e, player::queued_state, get(rdram, e, player::requested_state));
            set(rdram, e, player::skip_step, int8_t{1});
        }
    } else if (((get(rdram, mf::game_flags) & restart_without_faceoffs) != 0 || get(rdram, faceoff_skip) != 0) &&
               get(rdram, clock_start_pending) != 0) {
        set(rdram, clock_start_pending, 0);
        start_period_clock(rdram, ctx);
    }
    const uint32_t e = get(rdram, active_referee);
    if (e != 0) {
        call_with(rdram, ctx, move_referee);
        if (Regs{ctx}.v0().u() != 0) {
            call_with(rdram, ctx, skater_dispatch, e);
            call_with(rdram, ctx, mf::players::drive_animation, e);
        }
    }
}

} // extern "C"
