// Goal handling: whether a puck reaching a net counts and the goal chain when it does; the
// net-block object that stands in for a goalie after a run of saves; the goalie knocked into
// its own net.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;

namespace {

// Game data: the net-block object's resource names and the knocked-in goalie's look.
constexpr uint32_t net_block_name = 0x800ADE88;
constexpr uint32_t net_block_group = 0x800ADE98;
constexpr uint32_t knocked_in_look = 0x800ADEA4;

// All three stage values contain bit 0x100, so func_8003AEB0 can recognise any stage of the
// sequence with one mask.
constexpr uint32_t knocked_in_flag = 0x100;    // goal area flags while a goalie is knocked in
constexpr uint32_t knocked_in_running = 0x110;
constexpr uint32_t knocked_in_over = 0x111;    // bit 0: the next reset restores look and net
// This value and block_finish lie outside the ranges 2 to 6 and -5 to -1 that play_net_block
// counts through in the same flags field, so neither can be taken for a frame step.
constexpr int32_t block_step_down = 0x80;
constexpr int32_t block_finish = -0x80;
constexpr int32_t event_goal = 24;
constexpr int32_t event_net_block = 3;
constexpr int32_t event_covered = 32;
constexpr int32_t arena_goal = 3;
constexpr uint32_t sound_knocked_in = 229;
constexpr int16_t action_net_block = 32;

// Only the low byte of the status is compared: 0xFF marks the end, whatever the upper bits hold.
bool animation_ended(const uint8_t* rdram, uint32_t p) {
    return (get(rdram, get(rdram, p, player::animation), gfx::anim::status) & 0xFFu) == 0xFFu;
}
int32_t display_of(const uint8_t* rdram, uint32_t node) {
    return get(rdram, node, simulation::graphics::model_node::display);
}
void frame_block(uint8_t* rdram, zirera_context* ctx, int32_t n) {
    set_arg(ctx, 0, static_cast<uint32_t>(n));
    call_address(rdram, ctx, frame_net_block);
}

} // namespace

namespace brelk::game::simulation {

// Advances the net block by at most one frame per call, with the goal area's flags read as a
// signed step. From 0 it waits for the goalie's animation, 2 to 5 raise the block, 6 holds it,
// 0x80 starts the way down, -5 to -1 lower it and -0x80 swaps the goalie back in. net_block_state
// runs beside it: 0 waiting, 1 puck arrived, 2 announced.
void play_net_block(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t p) {
    const float now = match_flow::now(rdram);
    int32_t a = static_cast<int32_t>(get(rdram, g, goal_area::flags));
    if (a == 0) {
        if (get(rdram, net_block_object) == 0) {
            frame_block(rdram, ctx, 0);
            set(rdram, net_block_frame, int16_t{0});
            set(rdram, net_block_state, int16_t{0});
            set(rdram, net_block_time, now);
        }
        // Repeated on each call while flags is 0, so the block stays out of sight until the
        // goalie's animation has ended.
        call_with(rdram, ctx, krn::hide_display_object, display_of(rdram, get(rdram, net_block_object)), 0u);
        if (get(rdram, p, player::action_state) == action_net_block && animation_ended(rdram, p)) {
            set(rdram, g, goal_area::flags, 2u);
            call_with(rdram, ctx, krn::hide_display_object, display_of(rdram, get(rdram, p, player::model_node)), 0u);
            call_with(rdram, ctx, krn::show_display_object, display_of(rdram, get(rdram, net_block_object)), 0u);
        }
        // Read again because the swap above may have stored 2; the first raised frame then appears
        // in this same call, with no gap after the goalie's model is hidden.
        a = static_cast<int32_t>(get(rdram, g, goal_area::flags));
    }
    // Step 2 shows frame 1 and stores 3; step 5 shows frame 4 and stores 6. The local a moves on
    // too, so the hold test at the end can already pass in the call that shows frame 4.
    if (a >= 2 && a <= 5) {
        set(rdram, net_block_frame, static_cast<int16_t>(a - 1));
        frame_block(rdram, ctx, a - 1);
        set(rdram, g, goal_area::flags, static_cast<uint32_t>(a + 1));
        a = a + 1;
    }

    // The local a is still 0x80 here, so the first lowering frame is drawn on the next call.
    if (a == block_step_down) {
        set(rdram, g, goal_area::flags, static_cast<uint32_t>(-5));
    } else if (a < -5) {
        // The object is removed before the goalie's model returns, and clearing both state and
        // request takes the goal area out of the net-block state. Other steps below -5 change
        // nothing.
        if (a == block_finish) {
            frame_block(rdram, ctx, -1);
            call_with(rdram, ctx, krn::show_display_object, display_of(rdram, get(rdram, p, player::model_node)), 0u);
            set(rdram, g, goal_area::state, 0);
            set(rdram, g, goal_area::request, 0);
        }
    } else if (a < 0) {
        set(rdram, net_block_frame, static_cast<int16_t>(-1 - a));
        frame_block(rdram, ctx, -1 - a);
        // Step -5 shows frame 4 and step -1 shows frame 0. The step after -1 would be 0, which
        // means waiting to rise, so block_finish is stored instead.
        const int32_t next = a + 1;
        set(rdram, g, goal_area::flags, static_cast<uint32_t>(next >= 0 ? block_finish : next));
    } else if (get(rdram, net_block_state) == 2) {
        // In state 2 net_block_time holds the moment of the announcement, so the block stands for
        // half a second more before it goes down.
        if (to_double(now - get(rdram, net_block_time)) > 0.5) {
            set(rdram, g, goal_area::flags, static_cast<uint32_t>(block_step_down));
            set(rdram, g, goal_area::last_puck_event, now);
            set(rdram, net_block_state, int16_t{0});
        }
    } else if (a >= 6 && !(get(rdram, net_block_state) == 0 && to_double(now - get(rdram, net_block_time)) <= 2.0)) {
        // State 1, set when a puck reaches the net, gets here at once; state 0 must first be more
        // than 2 seconds past the object's creation. The team passed is the one opposite this goal
        // area.
        call_with(rdram, ctx, audio::announce_save, event_net_block, g == goal_areas.at(0) ? 1u : 0u,
                  float_to_bits(get(rdram, g, goal_area::shot_margin)));
        set(rdram, net_block_state, int16_t{2});
        set(rdram, net_block_time, now);
    }
}

// Runs the goalie's fall into the net: the first call does all the setup and reports the goal,
// later calls only wait for the animation to end. Moving flags on to knocked_in_running before the
// goal is reported keeps the setup from running twice.
void play_knocked_in(uint8_t* rdram, zirera_context* ctx, uint32_t g, uint32_t p) {
    const uint32_t flags = get(rdram, g, goal_area::flags);
    if (flags == knocked_in_flag) {
        call_with(rdram, ctx, krn::find_object, knocked_in_look);
        // The result register is read before the next call can overwrite it; only its low 16 bits
        // are kept, as a signed index.
        const int16_t k = static_cast<int16_t>(Regs{ctx}.v0().u());
        const uint32_t display = get(rdram, p, player::display_record);
        write_u16(rdram, display, static_cast<uint16_t>(k));
        call_with(rdram, ctx, gfx::set_display_mesh, static_cast<int32_t>(read_s16(rdram, display + 2)),
                  static_cast<int32_t>(k));
        const uint32_t team_index = static_cast<uint32_t>(get(rdram, p, player::team));
        const uint32_t net_record = get(rdram, goalie_states.at(team_index), goalie_state::net);
        const uint32_t model = get(rdram, net_record, net::goal_frame);
        call_with(rdram, ctx, krn::hide_display_object, display_of(rdram, model), 0u);
        // The hidden frame and the net record's front_y get the same height, so the drawn net and
        // its record agree.
        write_f32(rdram, model + simulation::graphics::model_node::position + 4, -8.0f);
        set(rdram, net_record, net::front_y, -8.0f);
        set(rdram, g, goal_area::flags, knocked_in_running);
        call_with(rdram, ctx, give_puck, p);
        call_with(rdram, ctx, knock_net_loose, puck_velocity, net_record);
        call_with(rdram, ctx, audio::start_sound, sound_knocked_in);
        const uint32_t scorers = team_index == 0 ? 1u : 0u;
        const uint32_t releaser = get(rdram, puck, puck_record::releaser);
        // With no releaser the goal is credited to the opposing team; otherwise to the releaser's
        // team, which may be the goalie's own.
        const uint32_t credited = releaser != 0 ? static_cast<uint32_t>(get(rdram, releaser, player::team)) : scorers;
        call_with(rdram, ctx, handle_goal, scorers, credited);
    } else if (flags == knocked_in_running) {
        if (animation_ended(rdram, p)) set(rdram, g, goal_area::flags, knocked_in_over);
    }
}

} // namespace brelk::game::simulation

extern "C" {

// A puck reached the net of the team other than k (a0 k, a1 the team credited): covered by the
// goalie before play has started, else a goal with its chain.
void func_8003AEB0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t k = arg_u32(ctx, 0);
    const uint32_t credited = arg_u32(ctx, 1);
    // d is the defending team, whose goal area is used below: k 0 gives 1, any other k gives 0.
    const uint32_t d = k == 0 ? 1u : 0u;
    const uint32_t g = goal_areas.at(d);
    const bool knocked_in = (get(rdram, g, goal_area::flags) & knocked_in_flag) != 0;
    // A held puck doesn't count, except when the goalie was knocked in, where play_knocked_in has
    // just given that goalie the puck.
    if (get(rdram, puck, puck_record::holder) != 0 && !knocked_in) return;
    // Done before the play_started test, so even a puck that ends up covered cuts short the
    // block's 2-second wait.
    if (get(rdram, g, goal_area::state) == goalie_state_net_block) set(rdram, net_block_state, int16_t{1});
    if (get(rdram, play_started) == 0 && get(rdram, g, goal_area::goalie) != 0) {
        if (get(rdram, team_table.at(k & 1u), team::goal_flag) == 0) {
            // goalie_takes_puck receives the goal area in s0 rather than in an argument register.
            Regs{ctx}.s0() = g;
            call_address(rdram, ctx, goalie_takes_puck);
            call_with(rdram, ctx, audio::announce_save, event_covered, k, float_to_bits(get(rdram, g, goal_area::shot_margin)));
        }
        return;
    }
    call_with(rdram, ctx, simulation::match_flow::shorten_penalty, d);
    set(rdram, kernel::arena_sound_state, arena_goal);
    call_with(rdram, ctx, reset_player_values);
    call_with(rdram, ctx, count_shot, credited, 1u, d);
    call_with(rdram, ctx, audio::announce_save, event_goal, k, 0u);
    // A knocked-in goalie keeps the puck; otherwise it is left without a holder.
    if (!knocked_in) call_with(rdram, ctx, give_puck, 0u);
    set(rdram, g, goal_area::request, goalie_state_goal_reaction);
    call_with(rdram, ctx, gfx::shooter_view, k + 1);
    if (get(rdram, g, goal_area::shot_result) == shot_saved) {
        set(rdram, goals_after_save_count, get(rdram, goals_after_save_count) + 1);
    }
}

// Frames the net-block object (a0 frame 0-4), creating it behind the goal line of the puck's
// end on first use; a negative a0 removes it.
void func_8003C45C(uint8_t* rdram, zirera_context* ctx) {
    const int32_t n = static_cast<int32_t>(arg_u32(ctx, 0));
    // Removal may be repeated: with no object present nothing happens.
    if (n < 0) {
        if (get(rdram, net_block_object) != 0) {
            call_with(rdram, ctx, gfx::destroy_instance, get(rdram, net_block_object));
            set(rdram, net_block_object, 0u);
        }
        return;
    }
    if (get(rdram, net_block_object) == 0) {
        const float pz = read_f32(rdram, puck_position + 8);
        // The net whose end has the puck's sign; when neither does, the end the puck is on.
        uint32_t j = pz < 0.0f ? 0u : 1u;
        for (uint32_t i = 0; i < net_obstacles.count; ++i) {
            const float sign = get(rdram, read_u32(rdram, net_obstacles.at(i)), net::front_z);
            // Zero counts as positive on both sides, so a puck at z 0 matches the net at the
            // positive end. The first match wins, and its list index also selects the goal area
            // below.
            if ((pz >= 0.0f) == (sign >= 0.0f)) {
                j = i;
                break;
            }
        }
        call_with(rdram, ctx, gfx::take_instance, net_block_name, net_block_group, 0u, 0u);
        const uint32_t m = Regs{ctx}.v0().u();
        set(rdram, net_block_object, m);
        set(rdram, net_block_base_frame, read_s16(rdram, m));
        call_with(rdram, ctx, gfx::copy_matrix, simulation::graphics::identity_matrix3, m + simulation::graphics::model_node::orientation);
        const uint32_t at = m + simulation::graphics::model_node::position;
        copy_words(rdram, at, goal_areas.at(j) + goal_area::home, 3);
        write_f32(rdram, at + 4, 0.0f);
        const float z = read_f32(rdram, at + 8);
        // Moves the block one unit away from centre: -80 becomes -81 and 80 becomes 81, while
        // exactly 0 goes to -1.
        write_f32(rdram, at + 8, to_double(z) <= 0.0 ? to_single(to_double(z) - 1.0) : to_single(to_double(z) + 1.0));
        call_with(rdram, ctx, gfx::create_instance_display, m, static_cast<uint32_t>(-1), 0u);
    }
    const uint32_t m = get(rdram, net_block_object);
    // The frame is an offset from the index read at creation, so the five meshes must be
    // consecutive: base 40 with frame 4 selects 44.
    call_with(rdram, ctx, gfx::set_display_mesh, static_cast<int32_t>(read_s16(rdram, m + 2)),
              static_cast<int32_t>(static_cast<int16_t>(get(rdram, net_block_base_frame) + n)));
}

} // extern "C"
