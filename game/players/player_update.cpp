// The per-frame player update: the active-human test of a team, the skater dispatcher that
// drives, moves and poses one skater, and the pass over both teams with the users' switch and
// camera commands.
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
using brelk::game::simulation::puck;
namespace puck_record = brelk::game::simulation::puck_record;
namespace camera = brelk::game::graphics::camera;
namespace model_node = brelk::game::simulation::graphics::model_node;

namespace {

// Game data: the two captions of mode 4 and the model's lift along its up axis (double).
constexpr uint32_t first_caption = 0x800B5C40;
constexpr uint32_t second_caption = 0x800B5C58;
constexpr uint32_t model_lift = 0x800B5D18;
// Nonzero when mode 4 shows its second caption (the front end's series title flag).
constexpr auto second_caption_flag = front_end::series_title_flag;
// The users' two commands.
constexpr int16_t command_switch = 271;
// Both commands are compared with a player's request_code in the pass over the teams, and only for
// a slot whose control is human at that moment.
constexpr int16_t command_camera = 273;
constexpr uint32_t camera_sound = 66;
constexpr uint32_t caption_font = 8;
constexpr uint32_t first_caption_y = 20, second_caption_y = 200;
constexpr uint32_t first_caption_colour = 7, second_caption_colour = 17;
constexpr int32_t demonstration_mode = 4;
constexpr int32_t skater_slot_count = 5;
constexpr float idle_input_time = 10.0f;
// The view handlers; a view outside them starts view 0's.
constexpr int16_t view_count = 7;
// match_state: the word the first pass after a team reset raises.
constexpr Field<uint32_t> players_passed{0x08};

// Only the low four bits of fight_flags count; a player with higher bits alone set is not treated
// as fighting.
bool fighting(const uint8_t* rdram, uint32_t p) { return (get(rdram, p, player::fight_flags) & 0x0F) != 0; }

// The centred x comes back in the result register and depends on the text measured, so the font
// has to be selected before this is called, and the result is read before draw_text runs.
void draw_caption(uint8_t* rdram, zirera_context* ctx, uint32_t text, uint32_t y, uint32_t colour) {
    call_with(rdram, ctx, graphics::centred_text_x, text);
    call_with(rdram, ctx, graphics::draw_text, result_u32(ctx), y, colour, text);
}

// Copies the player's model record back into the player's own matrix and position.
void copy_model_back(uint8_t* rdram, uint32_t p) {
    const uint32_t model = get(rdram, p, player::model_node);
    // The nine matrix floats go to the very start of the player record, 36 bytes from offset 0, so
    // whatever is posed on the model replaces the player's own matrix.
    for (uint32_t k = 0; k < 9; ++k) write_f32(rdram, p + 4 * k, read_f32(rdram, model + model_node::orientation + 4 * k));
    for (uint32_t k = 0; k < 3; ++k) write_f32(rdram, p + player::model_position + 4 * k, read_f32(rdram, model + model_node::position + 4 * k));
}

} // namespace

extern "C" {

// 1 when the team has users placed and a skater of slots 0-4 with a user's recent input.
void func_8006D204(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t team_index = arg_u32(ctx, 0);
    uint32_t result = 0;
    // A team with no users placed gives 0 without looking at its slots, however recent their input
    // stamps are.
    if (get(rdram, team_table.at(team_index), team::human_team) > 0) {
        const float now = get(rdram, kernel::input_clock);
        for (uint32_t s = 0; s < static_cast<uint32_t>(skater_slot_count); ++s) {
            const uint32_t p = player_at(team_index, s);
            // The limit is exclusive: with the clock at 100, a stamp of 90.5 is 9.5 old and
            // counts, while a stamp of 90 is exactly 10 old and does not. One match settles the
            // result.
            if (get(rdram, p, player::control) == control_human && now - get(rdram, p, player::input_stamp) < idle_input_time) {
                result = 1;
                break;
            }
        }
    }
    set_result(ctx, result);
}

// One frame of a skater (or the referee): its time marks, who drives it, its movement and its
// action step, and its model placed at the body.
void func_8006D464(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    // While the match clock is stopped, both time marks are pushed on by the frame time, so a
    // stoppage does not use up what is left of them. A mark of 103 becomes 103.5 after a stopped
    // frame of 0.5. This comes before the comparison with now, which must see the moved mark.
    if (get(rdram, match_flow::match_state, match_flow::match::clock_running) == 0) {
        const float dt = get(rdram, kernel::frame_time);
        set(rdram, p, player::burst_mark, get(rdram, p, player::burst_mark) + dt);
        set(rdram, p, player::power_check_end, get(rdram, p, player::power_check_end) + dt);
    }
    set(rdram, p, player::power_check_ready, match_flow::now(rdram) > get(rdram, p, player::power_check_end) ? 1 : 0);
    const int32_t state = match_flow::game_state(rdram);
    // Sampled once, before the input routines run. If those change the fight flags, the choice of
    // movement and pose below still follows the value from the start of the frame, so the two stay
    // a matching pair.
    const bool fight_frame = state == match_flow::state_fight && fighting(rdram, p);
    switch (get(rdram, p, player::control)) {
    case control_human:
        if (state == match_flow::state_fight) {
            // During a fight, a user's skater who is not one of the fighters is driven by the
            // computer behaviour, so the user's normal input is not read for it.
            call_with(rdram, ctx, fighting(rdram, p) ? human_fight_input : simulation::run_behaviour, p);
        } else if (get(rdram, match_flow::match_state, match_flow::match::mode) == demonstration_mode) {
            call_with(rdram, ctx, graphics::select_font, caption_font);
            draw_caption(rdram, ctx, first_caption, first_caption_y, first_caption_colour);
            if (get(rdram, second_caption_flag) != 0) draw_caption(rdram, ctx, second_caption, second_caption_y, second_caption_colour);
            call_with(rdram, ctx, simulation::mode_4_guidance, p, 0u);
        } else {
            call_with(rdram, ctx, kernel::player_input, p, 0u);
        }
        break;
    case control_computer:
        if (state == match_flow::state_faceoff)
            call_with(rdram, ctx, simulation::computer_taker, p, 0u);
        else if (fight_frame)
            call_with(rdram, ctx, computer_fight_input, p);
        else
            call_with(rdram, ctx, simulation::run_behaviour, p);
        break;
    case control_boxed:
        // A boxed player gets no driver unless bit 0x20 is set, yet it still goes through the
        // movement, pose and model steps below.
        if ((get(rdram, p, player::flags_2c0) & 0x20) != 0) call_with(rdram, ctx, simulation::set_aside_return, p);
        break;
    default:
        break;
    }
    // After a goal, the player who released the puck has his stick overwritten here. The step sits
    // after the input switch and before movement, so it overrides whatever the driver chose.
    if (state == match_flow::state_goal && get(rdram, puck, puck_record::releaser) == p) {
        set(rdram, p, player::stick_active, int16_t{1});
        // Byte offset 24 skips six floats, which selects the third row of the net's 3x3 matrix as
        // the stick direction.
        const uint32_t row = goal_nets.at(static_cast<uint32_t>(get(rdram, p, player::opposing_team))) + net::orientation + 24;
        for (uint32_t k = 0; k < 3; ++k) write_f32(rdram, p + player::stick + 4 * k, read_f32(rdram, row + 4 * k));
    }
    if (fight_frame)
        call_with(rdram, ctx, fighter_frame, p);
    else
        call_with(rdram, ctx, simulation::movement_step, p, state == match_flow::state_faceoff ? 1u : 0u);
    call_with(rdram, ctx, fight_frame ? fighter_pose : skater_motion_step, p);
    const uint32_t model = get(rdram, p, player::model_node);
    // The model is placed only after movement and pose, so it shows this frame's body. Position
    // and orientation are copied first because the lift below adds to that position and reads its
    // axis from that orientation.
    for (uint32_t k = 0; k < 3; ++k)
        write_f32(rdram, model + model_node::position + 4 * k, read_f32(rdram, p + player::body_position + 4 * k));
    for (uint32_t k = 0; k < 9; ++k)
        write_f32(rdram, model + model_node::orientation + 4 * k, read_f32(rdram, p + player::orientation + 4 * k));
    const double lift = read_f64(rdram, model_lift);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = model + model_node::position + 4 * k;
        // Byte offset 12 selects the second matrix row, the up axis. With up at (0, 1, 0) only the
        // second coordinate moves; a leaning skater is shifted along his own lean.
        const float up = read_f32(rdram, model + model_node::orientation + 12 + 4 * k);
        write_f32(rdram, at, to_single(to_double(read_f32(rdram, at)) + to_double(up) * lift));
    }
}

// The per-frame pass over both teams: contacts, fight hits, body checks, team AI and goalies,
// every player's dispatcher and animation, the users' camera and switch commands and the markers.
void func_8006E5CC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    auto contact_passes = [&] {
        call_with(rdram, ctx, open_contact_pass);
        call_with(rdram, ctx, player_pair_pass);
    };
    // Contacts normally carry over from the run near the end of the previous pass. When this word
    // is zero they are run here as well, so the hit test and body checks below have contacts to
    // work from.
    if (get(rdram, after_team_table) == 0) {
        set(rdram, match_flow::match_state, players_passed, 1u);
        contact_passes();
    }
    const int32_t state = match_flow::game_state(rdram);
    if (state == match_flow::state_fight) call_with(rdram, ctx, fight_hit_test);
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t s = 0; s < slots_per_team; ++s) call_with(rdram, ctx, check_body, player_at(t, s) + player::body);
    // Both flags are stored before the team AI and the player dispatchers run, so those steps work
    // with this frame's answer for either team.
    for (uint32_t t = 0; t < 2; ++t) {
        call_with(rdram, ctx, active_human_team, t);
        set(rdram, team_table.at(t), team::tuning_flag, static_cast<uint8_t>(result_u32(ctx)));
    }
    if (state == match_flow::state_play) call_with(rdram, ctx, simulation::team_ai_frame);
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            const uint8_t control = get(rdram, p, player::control);
            if (control == control_none) continue;
            // Goalies have their own entry and the other controls share the skater dispatcher.
            // Both paths are followed by the copy back, so the player's matrix matches the model
            // before animation starts.
            call_with(rdram, ctx, control == control_goalie ? simulation::goalie_entry : skater_frame, p);
            copy_model_back(rdram, p);
        }
        if (get(rdram, front_end::game_options, front_end::game_option::option_row11) != 0) call_with(rdram, ctx, graphics::step_line_fatigue, t);
    }
    // A separate loop, so animation begins only once both teams have moved; control is read afresh
    // for each slot.
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            if (get(rdram, p, player::control) != control_none) call_with(rdram, ctx, ::brelk::game::match_flow::players::drive_animation, p);
        }
    contact_passes();
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            if (get(rdram, p, player::user) >= 0) call_with(rdram, ctx, graphics::update_trail, p);
        }
    // Both loops stop at the first request. Two users asking in the same frame therefore cause one
    // change of view, where two changes would cancel out.
    bool toggle = false;
    for (uint32_t t = 0; t < 2 && !toggle; ++t)
        for (uint32_t s = 0; s < slots_per_team && !toggle; ++s) {
            const uint32_t p = player_at(t, s);
            toggle = get(rdram, p, player::control) == control_human && get(rdram, p, player::request_code) == command_camera;
        }
    if (toggle) {
        call_with(rdram, ctx, audio::interface_event, camera_sound);
        set(rdram, graphics::camera_cut, 1);
        const int16_t first = get(rdram, front_end::camera_view_option);
        // With options 2 and 5, view 2 becomes 5 and view 5 becomes 2; a view matching neither,
        // such as 3, also goes to 2.
        const int16_t view = get(rdram, graphics::camera_view) == first ? get(rdram, front_end::alt_camera_view_option) : first;
        set(rdram, graphics::camera_view, view);
        // A view outside the handler table starts view 0's handler.
        const uint32_t index = view >= 0 && view < view_count ? static_cast<uint32_t>(view) : 0u;
        const uint32_t handler_word = graphics::camera_view_routines + 4 * index;
        set(rdram, graphics::main_camera, camera::routine, read_u32(rdram, handler_word));
        // The chosen handler is both stored as the camera's routine and called at once with 1, so
        // the new view is started within this pass.
        call_table_word(rdram, ctx, handler_word, 1u);
    }
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            const uint8_t control = get(rdram, p, player::control);
            if (control != control_none && control != control_goalie) call_with(rdram, ctx, choose_marker, p);
        }
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t s = 0; s < slots_per_team; ++s) {
            const uint32_t p = player_at(t, s);
            if (get(rdram, p, player::control) != control_human || get(rdram, p, player::request_code) != command_switch) continue;
            call_with(rdram, ctx, switch_request, p);
            // The break leaves only the slot loop. Each team can have one accepted switch per
            // pass, a refused request lets the scan go on to the next slot, and the second team is
            // still looked at.
            if (result_u32(ctx) != 0) break;
        }
}

} // extern "C"
