// Goals: the test of a loose puck crossing into a net, the goal marker that cycles at the net
// while the goal stands, and the shot, save, goal and assist counters of teams, players, users
// and their pak blocks.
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

// Game data: the goal-mouth box of both nets, the marker names of a scoring shot per net, the
// goal marker's own names, its four frame names and its frame delays (doubles).
constexpr uint32_t goal_mouth_box = 0x800A85F8;
constexpr RecordArray scoring_marker_names{0x800B4C40, 0x1C, 2};  // two names 12 bytes apart per net
constexpr uint32_t scoring_marker_second = 0x0C;
constexpr uint32_t marker_name = 0x800B4CA8;
constexpr uint32_t marker_group = 0x800B4CB4;
constexpr RecordArray marker_frame_names{0x800B4C78, 0x0C, 4};
constexpr uint32_t first_frame_delay = 0x800B4DD8;
constexpr uint32_t frame_delay = 0x800B4DE0;
constexpr uint32_t marker_callback = 0x8005C85C;

constexpr uint32_t sound_goal = 219;
constexpr uint32_t message_goal = 5;
constexpr uint32_t message_hat_trick = 1;
constexpr uint32_t message_scorer = 3;
constexpr uint32_t marker_frame_count = 4;
constexpr uint32_t user_count = 4;

// ObjectInstance fields of the marker.
constexpr Field<int16_t> resource_id{0x00};
constexpr uint32_t instance_orientation = 0x04;
constexpr uint32_t instance_position = 0x28;
constexpr Field<int32_t> marker_frame{0x34};
constexpr Field<float> next_frame_time{0x3C};
// Image resource entries: the image.
constexpr Field<uint32_t> entry_image{0x18};
// Pak block counters.
constexpr Field<int16_t> pak_scoring_goals{0x3C};
constexpr Field<int16_t> pak_one_timer_points{0x3E};
// Tuning: the banner's time beyond 1.5 s.
constexpr Field<float> banner_time{0x54C};

constexpr uint32_t frame_size = 0x28;

void add(uint8_t* rdram, uint32_t record, Field<int16_t> field, int16_t n = 1) {
    set(rdram, record, field, static_cast<int16_t>(get(rdram, record, field) + n));
}

bool match_mode_zero(const uint8_t* rdram) {
    return get(rdram, simulation::match_flow::match_state, simulation::match_flow::match::mode) == 0;
}

// The pak block of a user 0-3, or 0.
uint32_t pak_of(const uint8_t* rdram, int32_t user) {
    if (user < 0 || user >= static_cast<int32_t>(user_count)) return 0;
    return get(rdram, user_table.at(static_cast<uint32_t>(user)), user_record::pak_block);
}
uint32_t user_of(int32_t user) { return user_table.at(static_cast<uint32_t>(user)); }
bool is_user(int32_t user) { return user >= 0 && user < static_cast<int32_t>(user_count); }

// A record of 0x60 bytes at `address` lies inside guest memory.
bool names_guest_record(uint32_t address) { return address >= guest_base && address <= 0x80800000u - 0x60u; }

void destroy_marker(uint8_t* rdram, zirera_context* ctx) {
    if (get(rdram, goal_marker) != 0) {
        call_with(rdram, ctx, gfx::destroy_instance, get(rdram, goal_marker));
        set(rdram, goal_marker, 0u);
    }
}

// The crossing test of net n; on a goal the net is knocked, the marker and its sound and
// message shown for a scoring shot, and the goal handed on.
bool test_net(uint8_t* rdram, zirera_context* ctx, uint32_t n) {
    const uint32_t net = goal_nets.at(n);
    call_with(rdram, ctx, box_path_hit, goal_mouth_box, net + net::front_point, net + net::orientation, puck_previous_position,
              puck_position, puck + puck_record::contact, 0u);
    if (Regs{ctx}.v0().u() == 0) return false;

    set(rdram, puck, puck_record::flags, get(rdram, puck, puck_record::flags) & ~puck_shot);
    call_with(rdram, ctx, knock_net_loose, puck_velocity, net);
    // A marker still up from an earlier crossing goes first: goal_marker never loses a live one.
    destroy_marker(rdram, ctx);
    const uint32_t releaser = get(rdram, puck, puck_record::releaser);
    if ((get(rdram, puck, puck_record::flags) & puck_scoring_shot) != 0) {
        const uint32_t names = scoring_marker_names.at(n);
        call_with(rdram, ctx, gfx::take_instance, names, names + scoring_marker_second, marker_callback, 0u);
        set(rdram, goal_marker, Regs{ctx}.v0().u());
        call_with(rdram, ctx, audio::start_sound, sound_goal);
        call_with(rdram, ctx, simulation::match_flow::show_message, 0u, message_goal);
        set(rdram, puck, puck_record::flags, get(rdram, puck, puck_record::flags) & ~puck_scoring_shot);
        if (releaser != 0 && match_mode_zero(rdram)) {
            const uint32_t pak = pak_of(rdram, get(rdram, releaser, player::user));
            if (pak != 0) add(rdram, pak, pak_scoring_goals);
        }
    }
    const uint32_t s = n == 0 ? 1u : 0u;
    const uint32_t t = releaser != 0 ? static_cast<uint32_t>(get(rdram, releaser, player::team)) : s;
    call_with(rdram, ctx, handle_goal, s, t);
    return true;
}

} // namespace

extern "C" {

void func_8005C7A4(uint8_t* rdram, zirera_context* ctx);

// Counts a shot (a0 the shooting side, a1 1 a goal or 0 a save, a2 the team whose net faced it):
// team, player, user and pak counters; a goal also starts the goal state and the score banner.
void func_8005A480(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t x = arg_u32(ctx, 0);
    const uint32_t is_goal = arg_u32(ctx, 1);
    const uint32_t y = arg_u32(ctx, 2);
    const uint32_t a = team_table.at(y == 0 ? 1u : 0u);
    const uint32_t scorer = get(rdram, a, team::last_holder);
    const uint32_t passer = get(rdram, a, team::last_passer);
    const uint32_t ms = simulation::match_flow::match_state;
    if (!(to_double(get(rdram, ms, simulation::match_flow::match::time_left)) > 0.0 &&
          simulation::match_flow::game_state(rdram) == simulation::match_flow::state_play)) {
        return;
    }
    const bool shot_by_opponent = x != y;
    if (shot_by_opponent) add(rdram, a, team::shot_counter);
    if (is_goal == 0) {
        if (shot_by_opponent) add(rdram, a, team::saves_since_goal);
    } else {
        set(rdram, ms, simulation::match_flow::match::game_state, simulation::match_flow::state_goal);
        set(rdram, a, team::saves_since_goal, int16_t{0});
        add(rdram, a, team::score);
        set(rdram, a, team::goal_flag, uint8_t{1});
        set(rdram, a, team::shot_pressure, 0.0f);
        bool scorer_counted = false;
        if (shot_by_opponent) {
            if (passer != 0 && passer != scorer) {
                add(rdram, passer, player::game_assists);
                add(rdram, passer, player::series_assists);
                const int32_t u = get(rdram, passer, player::user);
                if (is_user(u)) {
                    add(rdram, user_of(u), user_record::second_counter_c);
                    add(rdram, user_of(u), user_record::counter_c);
                    if (get(rdram, passer, player::one_timer_shot) != 0 && match_mode_zero(rdram)) {
                        const uint32_t pak = pak_of(rdram, u);
                        if (pak != 0) add(rdram, pak, pak_one_timer_points);
                    }
                }
            }
            if (scorer != 0) {
                scorer_counted = true;
                add(rdram, scorer, player::game_goals);
                add(rdram, scorer, player::series_goals);
                const int32_t u = get(rdram, scorer, player::user);
                if (is_user(u)) {
                    add(rdram, user_of(u), user_record::second_counter_b);
                    add(rdram, user_of(u), user_record::counter_b);
                    if (get(rdram, scorer, player::one_timer_shot) != 0 && match_mode_zero(rdram)) {
                        const uint32_t pak = pak_of(rdram, u);
                        if (pak != 0) add(rdram, pak, pak_one_timer_points);
                    }
                    const uint32_t message = get(rdram, scorer, player::series_goals) == 3 ? message_hat_trick : message_scorer;
                    call_with(rdram, ctx, simulation::match_flow::show_message, scorer, message);
                    set(rdram, a, team::byte_3454, static_cast<int8_t>(u));
                }
            }
        }
        set_f12(ctx, to_single(to_double(get(rdram, get(rdram, tuning_record), banner_time)) + 1.5));
        set_arg(ctx, 1, 1u);
        set_arg(ctx, 2, scorer_counted ? scorer : 0u);
        call_address(rdram, ctx, simulation::match_flow::show_banner);
        add(rdram, a, team::goal_run);
        add(rdram, team_table.at(y), team::goal_run, -1);
        call_with(rdram, ctx, goal_follow_up);
    }
    if (scorer != 0 && shot_by_opponent) {
        add(rdram, scorer, player::game_shots);
        add(rdram, scorer, player::series_shots);
        const int32_t u = get(rdram, scorer, player::user);
        if (is_user(u)) {
            add(rdram, user_of(u), user_record::second_counter_a);
            add(rdram, user_of(u), user_record::counter_a);
        }
    }
}

// The goal test of the loose puck (a0 the puck): the net it crossed into, by its z movement.
void func_8005C1F8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);  // holds the crossing test's stack arguments
    if (get(rdram, puck, puck_record::holder) != 0 || get(rdram, play_started) == 0) return;
    const float dz = read_f32(rdram, puck_position + 8) - read_f32(rdram, puck_previous_position + 8);
    if (dz <= 0.0f) {
        if (test_net(rdram, ctx, 0) || dz < 0.0f) return;
    }
    test_net(rdram, ctx, 1);
}

// Shows the goal marker in frame a0 (0-3), creating it when needed; a negative a0 removes it.
void func_8005C7A4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const int32_t n = static_cast<int32_t>(arg_u32(ctx, 0));
    if (n < 0) {
        destroy_marker(rdram, ctx);
        return;
    }
    if (get(rdram, goal_marker) == 0) {
        call_with(rdram, ctx, gfx::take_instance, marker_name, marker_group, marker_callback, 0u);
        set(rdram, goal_marker, Regs{ctx}.v0().u());
    }
    const uint32_t marker = get(rdram, goal_marker);
    const uint32_t entry = read_u32(rdram, marker_frames + 4 * static_cast<uint32_t>(n));
    call_with(rdram, ctx, gfx::replace_part_image, static_cast<int32_t>(get(rdram, marker, resource_id)),
              get(rdram, entry, entry_image), 0u, 0u, 0u);
}

// The goal marker's callback (a0 the instance, a1 the event): placed at the net on the puck's
// end at creation, then steps its frames while the goal stands; gone in any other game state.
void func_8005C85C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t marker = arg_u32(ctx, 0);
    const int16_t event = static_cast<int16_t>(arg_u32(ctx, 1));
    const float now = simulation::match_flow::now(rdram);
    if (event != 0) {
        const uint32_t handle = frame.local(0x18);
        for (uint32_t k = 0; k < marker_frame_count; ++k) {
            call_with(rdram, ctx, krn::find_image, marker_frame_names.at(k), handle);
            write_u32(rdram, marker_frames + 4 * k, Regs{ctx}.v0().u());
        }
        const float pz = read_f32(rdram, puck_position + 8);
        uint32_t r = 0;
        for (uint32_t i = 0; i < net_obstacles.count && r == 0; ++i) {
            const uint32_t candidate = read_u32(rdram, net_obstacles.at(i));
            if ((pz >= 0.0f) == (get(rdram, candidate, net::front_z) >= 0.0f)) r = candidate;
        }
        if (r == 0) {
            // The third word of the list, when it names a record; else the net on the puck's end.
            r = read_u32(rdram, net_points.at(0));
            if (!names_guest_record(r)) r = goal_nets.at(pz < 0.0f ? 0u : 1u);
        }
        call_with(rdram, ctx, gfx::copy_matrix, r + net::orientation, marker + instance_orientation);
        copy_words(rdram, marker + instance_position, r + net::front_point, 3);
        call_with(rdram, ctx, gfx::create_instance_display, marker, static_cast<uint32_t>(-1), 0u);
        set(rdram, marker, marker_frame, 0);
        set(rdram, marker, next_frame_time, to_single(to_double(now) + read_f64(rdram, first_frame_delay)));
        set_result(ctx, marker);
        return;
    }
    if (now > get(rdram, marker, next_frame_time)) {
        int32_t k = get(rdram, marker, marker_frame) + 1;
        set(rdram, marker, marker_frame, k);
        if (k >= static_cast<int32_t>(marker_frame_count)) {
            set(rdram, marker, marker_frame, 0);
            k = 0;
        }
        set_arg(ctx, 0, static_cast<uint32_t>(k));
        func_8005C7A4(rdram, ctx);
        set(rdram, marker, next_frame_time, to_single(to_double(now) + read_f64(rdram, frame_delay)));
    }
    if (simulation::match_flow::game_state(rdram) != simulation::match_flow::state_goal) {
        set_arg(ctx, 0, static_cast<uint32_t>(-1));
        func_8005C7A4(rdram, ctx);
        set_result(ctx, 0u);
        return;
    }
    set_result(ctx, marker);
}

} // extern "C"
