// Face-off set-up: every restart of play, either a quick restart at the centre spot or a referee
// face-off with the players lined up, the referee holding the puck and a random drop delay.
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

// Game data: where the referee stands from the spot (x and z used), its 40-byte profile, the
// names of the two draw animations and the period time a decided period is topped up to.
constexpr uint32_t referee_offset = 0x800A4DC8;
// An address, not a value: it is stored as it stands in the referee record's profile field, so the
// record points at this data and holds no copy of it.
constexpr uint32_t referee_profile = 0x800A4D94;
constexpr uint32_t first_draw_clip_name = 0x800AD53C;
constexpr uint32_t second_draw_clip_name = 0x800AD544;
constexpr uint32_t decided_period_time = 0x800AD570;

constexpr uint32_t restart_without_faceoffs = 0x40;  // bit of the play-rule flags
// The bit pattern of the float 1.5707964, kept as an integer because place_player is handed the
// heading as a raw word.
constexpr uint32_t referee_heading_bits = 0x3FC90FDB;  // a quarter turn
constexpr uint32_t line_change_requests = options::game_options + options::game_option::pause_team_flag_b;

constexpr int32_t cue_period_start = 26;
constexpr int32_t cue_after_fight = 49;
constexpr int32_t cue_faceoff = 24;
constexpr int32_t cue_play_restarts = 50;

float draw_up_to(uint8_t* rdram, zirera_context* ctx, float limit) {
    return float_call(rdram, ctx, gfx::random_float, limit);
}

bool short_drop_delay(const uint8_t* rdram) {
    return get(rdram, options::game_options, options::game_option::option_row9) != 0;
}

// Play resumes at once: the restart cue, play, the user's camera view started, the drop time now.
void resume_play(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, snd::faceoff_cue, cue_play_restarts);
    mf::set_game_state(rdram, mf::state_play);
    // The word read here goes into the main camera as its routine, and the call below goes through
    // that same word with 1, so the camera and the started view agree.
    const uint32_t w = get(rdram, gfx::camera_view_routine);
    set(rdram, gfx::main_camera, gfx::camera::routine, w);
    call_table_word(rdram, ctx, gfx::camera_view_routine.address, 1u);
    set(rdram, puck_drop_time, mf::now(rdram));
}

// One slot under human or computer control is enough. A goalie's or referee's control value does
// not count, so a team with only a goalie in its slots gives false.
bool team_has_skater(const uint8_t* rdram, uint32_t t) {
    for (uint32_t s = 0; s < slots_per_team; ++s) {
        const uint8_t c = get(rdram, player_at(t, s), player::control);
        if (c == control_human || c == control_computer) return true;
    }
    return false;
}

} // namespace

extern "C" {

// Play resumes at once after a quick restart: cue, play state, camera and drop time.
void func_80032C30(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    resume_play(rdram, ctx);
}

// Restarts play (a0 1 builds the referee record and model, 0 reuses them): a quick restart at
// the centre spot, or a referee face-off at the spot of the stoppage.
void func_80034A74(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t build = arg_u32(ctx, 0);
    GuestFrame frame(rdram, ctx, 0x40);
    // This is stack memory of the frame above, so the address is good only until the function
    // returns; it is filled just before place_player reads it.
    const uint32_t p = frame.local(0x28);  // the referee's place
    const Vec3 v = read_vec3(rdram, referee_offset);

    // A non-zero answer leaves before the nets, the puck or the game state are touched, and the
    // line-change requests are not cleared either.
    call_with(rdram, ctx, mf::period_decided);
    if (Regs{ctx}.v0().u() != 0) return;
    call_with(rdram, ctx, mf::reset_replay);
    call_with(rdram, ctx, put_net_back, goal_nets.at(0));
    call_with(rdram, ctx, put_net_back, goal_nets.at(1));
    call_with(rdram, ctx, mf::reset_hud_transients);

    for (uint32_t t = 0; t < 2; ++t) {
        // One team without a skater, or a non-zero match mode, is enough to skip the face-off. The
        // flag is only ever set here, so a value left from an earlier call also counts.
        if (!team_has_skater(rdram, t) || get(rdram, mf::match_state, mf::match::mode) != 0) {
            set(rdram, faceoff_skip, uint8_t{1});
        }
    }

    // There are three outcomes: a quick restart, a full face-off, or neither. The last comes when
    // the state is already face-off and build is 0; the line-up and the drop time then stay as
    // they are, and only the resets above and the final clear take effect.
    if ((get(rdram, mf::game_flags) & restart_without_faceoffs) != 0 || get(rdram, faceoff_skip) != 0) {
        call_with(rdram, ctx, place_for_faceoff, 2u);
        set(rdram, active_referee, 0u);
        write_vec3(rdram, puck_position, {0.0f, 0.0f, 0.0f});
        set(rdram, puck_dropped, 1);
        // When play is already running the skaters are not reset for a face-off, but the puck
        // still is.
        if (mf::game_state(rdram) != mf::state_play) call_with(rdram, ctx, reset_for_faceoff);
        call_with(rdram, ctx, reset_puck, 0u);
        set(rdram, clock_start_pending, 1);
        resume_play(rdram, ctx);
    } else if (!(mf::game_state(rdram) == mf::state_faceoff && build == 0)) {
        call_with(rdram, ctx, mf::period_decided);
        if (Regs{ctx}.v0().u() != 0 &&
            read_f32(rdram, decided_period_time) > get(rdram, mf::match_state, mf::match::time_left)) {
            set(rdram, mf::match_state, mf::match::time_left, read_f32(rdram, decided_period_time));
        }
        call_with(rdram, ctx, snd::track_strength, 1u);
        call_with(rdram, ctx, place_for_faceoff, 0u);
        call_with(rdram, ctx, snd::track_strength, 0u);

        const double left = to_double(get(rdram, mf::match_state, mf::match::time_left));
        const double length = to_double(get(rdram, options::game_options, options::game_option::period_length));
        // A stoppage in the first second of a period counts as its start. With a length of 300,
        // 299.5 left passes the test (299.5 >= 299) and takes the 3.0 base delay, while 298 falls
        // through to the tests below.
        if (left >= length - 1.0) {
            set(rdram, drop_base_delay, 3.0f);
            call_with(rdram, ctx, snd::faceoff_cue, cue_period_start);
        } else if (mf::game_state(rdram) == mf::state_fight) {
            set(rdram, drop_base_delay, 2.0f);
            call_with(rdram, ctx, snd::faceoff_cue, cue_after_fight);
        } else {
            call_with(rdram, ctx, snd::faceoff_cue, cue_faceoff);
            set(rdram, drop_base_delay, 2.0f);
        }
        // This must follow the cue choice above, which still needs the old state to tell a restart
        // after a fight from an ordinary one.
        mf::set_game_state(rdram, mf::state_faceoff);
        call_with(rdram, ctx, reset_puck, 0u);

        const uint32_t e = referee_record;
        set(rdram, active_referee, e);
        if (build != 0) {
            // Clearing comes first, since the model node and control value are written into the
            // cleared record afterwards. The other branch writes neither, so it relies on an
            // earlier call with build 1.
            call_with(rdram, ctx, clear_player, e, 0u, 0u);
            call_with(rdram, ctx, gfx::build_referee_model, e);
            set(rdram, e, player::model_node, Regs{ctx}.v0().u());
            set(rdram, e, player::control, control_referee);
        } else {
            const uint32_t model = get(rdram, e, player::model_node);
            call_with(rdram, ctx, krn::show_display_object,
                      static_cast<int32_t>(get(rdram, model, simulation::graphics::model_node::display)), 0u);
        }
        set(rdram, e, player::profile, referee_profile);
        set(rdram, e, player::requested_state, int16_t{0});
        set(rdram, e, player::queued_state, get(rdram, e, player::requested_state));
        set(rdram, e, players::player::action_state, int16_t{0});
        call_with(rdram, ctx, gfx::pose_at_clip_start, e);

        const float spot_x = read_f32(rdram, faceoff_spot), spot_z = read_f32(rdram, faceoff_spot + 8);
        // The height is forced to 0 and only x and z are added: a spot at x 20 with an offset of 2
        // puts the referee at x 22.
        write_vec3(rdram, p, {v.x + spot_x, 0.0f, v.z + spot_z});
        call_with(rdram, ctx, place_player, e, 1u, referee_heading_bits, p);
        set(rdram, e, player::release_flag, uint8_t{0});
        call_with(rdram, ctx, give_puck, e);
        call_with(rdram, ctx, reset_for_faceoff);

        const uint32_t t0 = get(rdram, team_table.at(0), team::faceoff_taker);
        const uint32_t t1 = get(rdram, team_table.at(1), team::faceoff_taker);
        call_with(rdram, ctx, krn::find_asset_entry, first_draw_clip_name);
        // Only the low 16 bits of the lookup result are kept. Each result must be stored before
        // the next lookup, which overwrites v0.
        write_u16(rdram, faceoff_clip_ids.at(0), static_cast<uint16_t>(Regs{ctx}.v0().u()));
        call_with(rdram, ctx, krn::find_asset_entry, second_draw_clip_name);
        write_u16(rdram, faceoff_clip_ids.at(1), static_cast<uint16_t>(Regs{ctx}.v0().u()));
        set(rdram, faceoff_ready, 0);
        set(rdram, puck_dropped, 0);

        // The short delay leaves out the base delay altogether. At time 100 with a draw of 1.2 the
        // puck drops at 101.2; otherwise a base of 2.0 makes it 103.2, and the period-start base
        // of 3.0 makes it 104.2.
        if (short_drop_delay(rdram)) {
            const float r = draw_up_to(rdram, ctx, 1.5f);
            set(rdram, puck_drop_time, mf::now(rdram) + r);
        } else {
            const float r = draw_up_to(rdram, ctx, 2.5f);
            set(rdram, puck_drop_time, (get(rdram, drop_base_delay) + mf::now(rdram)) + r);
        }
        // Both takers are handled only once the drop time and the cleared ready and dropped flags
        // are in place.
        call_with(rdram, ctx, computer_taker, t0, 1u);
        call_with(rdram, ctx, computer_taker, t1, 1u);
        set(rdram, team_table.at(0), tactics_team::offence, 0u);
        set(rdram, team_table.at(1), tactics_team::offence, 0u);
    }
    // Clears two bytes, and does so on every path except the early return at the top, even when
    // the face-off was left as it stood.
    call_with(rdram, ctx, krn::fill_memory, line_change_requests, 0u, 2u);
}

} // extern "C"
