// The attract sequence: the cycle of screens from the ROM's table that runs until a player
// presses START or joins, its start-up, the segments of the computer-played demo game, the
// credits and title screens, and the front-end entries of the table.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace sprite = brelk::game::graphics::screen_sprite;

namespace {

// One guest word per entry, holding a routine's address. Entry 47, the last, lies at 0x800A353C,
// just below the credits table at 0x800A3540.
constexpr RecordArray attract_table{0x800A3480, 4, 48};
constexpr uint32_t front_end_entry = 0x8000F3F0;  // the entry stepped over while the intro was seen
// Time and period of the demo game outlive its segments here: func_80010A98 plays from them and
// writes them back, so the game resumes after other screens.
constexpr Global<float> demo_time_left{0x800C6BA0};
constexpr Global<float> demo_period{0x800C6BA4};
constexpr uint32_t event_announcer_off = 26;
constexpr uint32_t event_announcer_on = 27;
constexpr uint16_t start_button = 0x1000;
constexpr uint16_t leaving_buttons = 0xD000;  // A, B and START

// The options the cycle overrides, with the user's copies.
constexpr Field<int16_t> play_style = menus::game_option::play_style_option;
// func_8000F634 writes over these options at its start and puts the values of their copy fields
// back when the cycle ends.
constexpr Field<int16_t> skaters = menus::game_option::skaters_per_side;
constexpr Field<int16_t> rules = menus::game_option::rules_option;

// The period length for the options in force: a nonzero play style takes the table's second row,
// and a length choice outside the table its nearest column.
void look_up_period_length(uint8_t* rdram) {
    // The row depends on the play style in force, so this has to run again after that option
    // changes.
    const int32_t row = get(rdram, menus::game_options, play_style) != 0 ? 1 : 0;
    // The choice is clamped so that the table read stays inside its four columns: 5 reads column 3
    // and -2 reads column 0.
    int32_t column = get(rdram, menus::game_options, menus::game_option::period_length_option);
    if (column < 0) column = 0;
    if (column > 3) column = 3;
    set(rdram, menus::game_options, menus::game_option::period_length,
        read_f32(rdram, menus::period_length_entry(row, column)));
}

int16_t score_of(const uint8_t* rdram, uint32_t t) { return get(rdram, teams::team_table.at(t), teams::team::score); }

// The view number and its routine are written together, so the two globals agree on view 0.
void set_view_zero(uint8_t* rdram) {
    set(rdram, graphics::camera_view, int16_t{0});
    set(rdram, graphics::camera_view_routine, read_u32(rdram, menus::camera_view_routines.at(0)));
}

void render_one_frame(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, render_frame, 0);
    call_with(rdram, ctx, end_frame);
}

// The ambient level travels in f12, so the routine is reached through call_address once that
// register has been set.
void set_up_scene(uint8_t* rdram, zirera_context* ctx, float ambient) {
    set_f12(ctx, ambient);
    call_address(rdram, ctx, set_up_screen_scene);
    for (uint32_t t = 0; t < 2; ++t) set(rdram, teams::team_table.at(t), teams::team::goal_flag, uint8_t{0});
}

// The screen's two scene objects and the model texture patched from the logo image.
void place_screen_objects(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t first, uint32_t second,
                          uint32_t image_name, uint32_t part_name) {
    // The entry's result is kept as a halfword in object set 0; the second entry's result goes in
    // the halfword right after it, at offset 2.
    write_u16(rdram, graphics::camera_object_sets.at(0),
              static_cast<uint16_t>(call_with(rdram, ctx, menus::audio::start_named_entry, first, -1)));
    set(rdram, graphics::camera_object_set, int16_t{0});
    write_u16(rdram, graphics::camera_object_sets.at(0) + 2,
              static_cast<uint16_t>(call_with(rdram, ctx, menus::audio::start_named_entry, second, -1)));
    // The second argument is the address of a slot in the caller's guest frame, so the caller must
    // have opened a frame that covers offset 0x18.
    const uint32_t image = call_with(rdram, ctx, kernel::find_image, image_name, frame.local(0x18));
    const uint32_t mesh = call_with(rdram, ctx, kernel::find_object, part_name);
    // Without the image neither the part nor logo_image changes, so logo_image still names the
    // texels last put in.
    if (image == 0) return;
    const uint32_t texels = get(rdram, image, kernel::image_record::texels);
    // The part's current texels, held in logo_image, are passed along with the new ones.
    // logo_image takes the new address after the call, so that the next screen names the right
    // texels to replace.
    call_with(rdram, ctx, graphics::replace_part_image, mesh, texels, get(rdram, logo_image), 0, 0);
    set(rdram, logo_image, texels);
}

// The screen's spinning instance at its place, with its display object; 0 when none was free.
uint32_t place_screen_instance(uint8_t* rdram, zirera_context* ctx, uint32_t name, uint32_t model, uint32_t position) {
    const uint32_t inst = call_with(rdram, ctx, graphics::take_instance, name, model, 0, 0);
    if (inst == 0) return 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // Three floats, x, y and z, at offsets 0, 4 and 8 from the position field.
        write_f32(rdram, inst + graphics::object_instance::position + 4 * i, read_f32(rdram, position + 4 * i));
    }
    call_with(rdram, ctx, graphics::create_instance_display, inst, -1, 0);
    return inst;
}

// The instance's matrix: the base orientation turned about Y.
void turn_instance(uint8_t* rdram, zirera_context* ctx, uint32_t inst, float angle) {
    const uint32_t m = inst + graphics::object_instance::orientation;
    // Starting again from the base orientation makes the angle absolute: turns do not add up from
    // one call to the next.
    call_with(rdram, ctx, graphics::copy_matrix, base_orientation, m);
    // The float goes in f12 and the matrix in the second integer register, as the guest convention
    // places an integer that follows a float. Both are set after copy_matrix, whose own arguments
    // use the same integer registers.
    set_f12(ctx, angle);
    set_arg(ctx, 1, m);
    call_address(rdram, ctx, graphics::rotate_about_y);
}

// Calls a guest routine that takes one single in f12 and hands one back in f0.
float call_float(uint8_t* rdram, zirera_context* ctx, uint32_t routine, float x) {
    set_f12(ctx, x);
    call_address(rdram, ctx, routine);
    return float_result(ctx);
}

} // namespace

extern "C" {

// Runs the front end from screen 1.
void func_8000F3F0(uint8_t* rdram, zirera_context* ctx) { call_with(rdram, ctx, menus::run_front_end, 1); }

// The attract cycle: screen after screen of the table until a player starts or joins.
void func_8000F634(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, menus::game_options, play_style, int16_t{1});
    set(rdram, menus::game_options, skaters, int16_t{3});
    set(rdram, menus::game_options, rules, int16_t{0});
    // Follows the overrides above: play style 1 selects the second row.
    look_up_period_length(rdram);
    set(rdram, attract_seen_index, -1);
    set(rdram, menus::frontend_exit_flag, int16_t{0});
    set(rdram, attract_index, 0);
    // The first entry is chosen after this reset: 47, the table's last, when record_offer_flag is
    // set, otherwise 1.
    call_with(rdram, ctx, menus::reset_menu_input);
    set(rdram, attract_index, get(rdram, menus::record_offer_flag) != 0 ? 47 : 1);
    call_with(rdram, ctx, match_flow::mode_screens::assign_teams);
    set(rdram, attract_start_pad, -1);
    // The flag is looked at between screens, so a screen that sets it must also return for the
    // cycle to end.
    while (get(rdram, menus::frontend_exit_flag) == 0) {
        // The table word holds the address of the screen's routine, and the call lasts as long as
        // the screen does.
        call_table_word(rdram, ctx, attract_table.at(static_cast<uint32_t>(get(rdram, attract_index))));
        // While record_offer_flag stays set the index does not move and the same entry runs again.
        // Once it is clear, entry 47 is followed by (47 + 1) % 48 = 0.
        if (get(rdram, menus::record_offer_flag) == 0) {
            uint32_t next = (static_cast<uint32_t>(get(rdram, attract_index)) + 1) % attract_table.count;
            // Stepping over the front-end entry wraps like any other step.
            if (read_u32(rdram, attract_table.at(next)) == front_end_entry && get(rdram, menus::frontend_intro_seen) != 0) {
                next = (next + 1) % attract_table.count;
            }
            set(rdram, attract_index, static_cast<int32_t>(next));
        }
        call_with(rdram, ctx, users::set_default_user_teams, 0);
    }
    // The value is -1 from the start of the cycle unless a pad was recorded since; pad 0 is a
    // valid number, hence the test for >= 0.
    const int32_t pad = get(rdram, attract_start_pad);
    if (pad >= 0) call_with(rdram, ctx, activate_user, pad);
    set(rdram, match_state, match::demonstration, 0);
    set(rdram, menus::game_options, play_style, get(rdram, menus::game_options, menus::game_option::play_style_copy));
    set(rdram, menus::game_options, skaters, get(rdram, menus::game_options, menus::game_option::skaters_copy));
    set(rdram, menus::game_options, rules, get(rdram, menus::game_options, menus::game_option::rules_copy));
    // The length in force was looked up for the cycle's own play style, so it is looked up again
    // now that the user's options are back.
    look_up_period_length(rdram);
    // The title screen sends the announcer-off event and does not undo it itself, so a cycle that
    // ends there needs this event.
    call_with(rdram, ctx, menus::audio::interface_event, event_announcer_on);
}

// Prepares the attract sequence at game start: a demonstration from the first demo period.
void func_8000FAB4(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, match_state, match::demonstration, 1);
    set(rdram, demo_period, 1.0f);
    set(rdram, demo_time_left, get(rdram, menus::game_options, menus::game_option::period_length));
    call_with(rdram, ctx, new_demo_teams);
}

// The credits screen: heading and entry pictures sliding in and out with their texts under a
// sweeping light, until the last entry, A, B or START.
void func_80010120(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    // Must be open before place_screen_objects, which hands the slot at 0x18 to find_image.
    GuestFrame frame(rdram, ctx, 0x28);
    constexpr uint32_t credits = 0x800A3540;  // 37 entries: image name, two texts
    constexpr uint32_t entry_count = 37;
    constexpr uint32_t light = 0x800A3720;
    // Entries are three words, 12 bytes, long: credit(1, 2) reads 0x800A3540 + 12 + 8 =
    // 0x800A3554. An entry whose first word is 0 has no picture and serves as a heading.
    auto credit = [&](uint32_t e, uint32_t word) { return read_u32(rdram, credits + 12 * e + 4 * word); };
    const float elev = read_f32(rdram, 0x800AA4F8);
    // The light's elevation stays fixed, so its sine and cosine are worked out once; the loop
    // changes the azimuth alone.
    const float sin_elev = call_float(rdram, ctx, kernel::sine, elev);
    const float cos_elev = call_float(rdram, ctx, kernel::cosine, elev);
    float azim = read_f32(rdram, 0x800AA4FC);
    float step = read_f32(rdram, 0x800AA500);
    call_with(rdram, ctx, menus::audio::music_command, 8, -1);
    set_up_scene(rdram, ctx, 0.25f);
    place_screen_objects(rdram, ctx, frame, 0x800AA42C, 0x800AA434, 0x800AA43C, 0x800AA448);
    const uint32_t inst = place_screen_instance(rdram, ctx, 0x800AA458, 0x800AA45C, 0x800A3714);
    call_with(rdram, ctx, kernel::load_asset, 25, 0);
    call_with(rdram, ctx, kernel::load_asset, 5, 1);
    if (inst != 0) {
        call_with(rdram, ctx, menus::audio::start_named_entry, 0x800AA464u,
                  static_cast<int32_t>(get(rdram, inst, graphics::object_instance::display)));
        // The model is turned once and then stands still; in the loop it is the light that moves.
        turn_instance(rdram, ctx, inst, read_f32(rdram, 0x800AA504));
    }
    call_with(rdram, ctx, graphics::place_camera, 0x800A36FCu, 0x800A3708u, 0);
    call_with(rdram, ctx, graphics::add_light, light, 0x800A372Cu, 1);
    render_one_frame(rdram, ctx);
    // The picture starts at x = -80 and slides in from the left. Entry 0 is the first heading, so
    // the first picture is that of entry 1.
    const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, credit(1, 0), -80, 150);
    // State 1 slides the heading and then the picture in, 2 holds them, 3 drops the picture out
    // and steps to the next entry, and 4 slides the heading out.
    int state = 1;
    int32_t heading_x = 320;
    uint32_t heading_entry = 0;
    uint32_t entry = 1;
    float timer = 0.0f;
    for (;;) {
        // The exit flag set here also ends the loop in func_8000F634, while the return after
        // leave_on_button sets no flag in this routine.
        if (call_with(rdram, ctx, start_pressed) != 0) {
            set(rdram, menus::frontend_exit_flag, int16_t{1});
            return;
        }
        if (call_with(rdram, ctx, leave_on_button) != 0) return;
        if (s != 0) {
            auto x = [&] { return static_cast<int32_t>(get(rdram, s, sprite::x)); };
            auto y = [&] { return static_cast<int32_t>(get(rdram, s, sprite::y)); };
            auto move_to = [&](int32_t nx, int32_t ny) {
                set(rdram, s, sprite::x, static_cast<int16_t>(nx));
                set(rdram, s, sprite::y, static_cast<int16_t>(ny));
                call_with(rdram, ctx, graphics::apply_sprite, s);
            };
            switch (state) {
                case 1:
                    // The heading moves from 320 in steps of 15 to 125; the next step gives 110,
                    // which is pulled back to 120. It then stays there for the following pictures
                    // until state 4.
                    if (heading_x >= 121) {
                        heading_x -= 15;
                        if (heading_x < 120) {
                            heading_x = 120;
                            call_with(rdram, ctx, users::audio::start_sound, 4);
                        }
                    }
                    if (heading_x <= 120) {
                        // Starting in the same pass as the heading's arrival, the picture moves
                        // from -80 to 70 in ten steps, and the eleventh stops it at 85.
                        move_to(x() + 15, y());
                        if (x() >= 80) {
                            timer = 2.0f;
                            state = 2;
                            call_with(rdram, ctx, users::audio::start_sound, 4);
                        }
                    }
                    break;
                case 2:
                    timer -= get(rdram, kernel::frame_time);
                    if (timer <= 0.0f) {
                        state = 3;
                        call_with(rdram, ctx, users::audio::start_sound, 6);
                    }
                    break;
                case 3:
                    // From y = 150 the seventh step reaches 255, past the limit of 241; 240 after
                    // the sixth is not yet enough.
                    move_to(x(), y() + 15);
                    if (y() >= 241) {
                        entry = static_cast<uint16_t>(entry + 1);
                        // The index is compared with entry_count first, so that no word is read
                        // past the table.
                        if (entry < entry_count && credit(entry, 0) == 0) {
                            state = 4;
                        } else if (entry < entry_count) {
                            // The picture goes back to its starting place before the next image is
                            // set, ready for state 1. The heading is already at 120 unless state 4
                            // has just replaced it.
                            move_to(-80, 150);
                            state = 1;
                            call_with(rdram, ctx, graphics::show_sprite, s);
                            call_with(rdram, ctx, graphics::set_sprite_image, s, credit(entry, 0), 1);
                        } else if (entry == entry_count) {
                            // Reached when entry becomes 37. The test before drawing then fails in
                            // this same pass, so the deleted sprite is not read again.
                            call_with(rdram, ctx, graphics::delete_sprite_chain, s);
                        }
                    }
                    break;
                case 4:
                    // From 120 the twenty-fifth step gives -255 and ends the slide, as -240 itself
                    // does not pass the test.
                    heading_x -= 15;
                    if (heading_x < -240) {
                        heading_entry = entry;
                        heading_x = 320;
                        // The picture is still below the limit at y = 255, so state 3 steps past
                        // the heading entry on its next pass, and the following picture slides in
                        // together with the new heading.
                        state = 3;
                    }
                    break;
                default: break;
            }
        }
        // The light sweeps back and forth.
        azim += step;
        // Past either limit the azimuth is set to a stored value and the step changes sign, which
        // turns the sweep round.
        if (static_cast<double>(azim) > read_f64(rdram, 0x800AA508)) {
            azim = read_f32(rdram, 0x800AA510);
            step = -step;
        } else if (static_cast<double>(azim) < read_f64(rdram, 0x800AA518)) {
            azim = read_f32(rdram, 0x800AA520);
            step = -step;
        }
        // The direction is (cos e sin a, sin e, cos e cos a) for elevation e and azimuth a, which
        // has length 1. All three words are written before set_light is given their address.
        write_f32(rdram, light, cos_elev * call_float(rdram, ctx, kernel::sine, azim));
        write_f32(rdram, light + 4, sin_elev);
        write_f32(rdram, light + 8, cos_elev * call_float(rdram, ctx, kernel::cosine, azim));
        call_with(rdram, ctx, graphics::set_light, 0, light, 0, 1);
        const uint16_t presses = get(rdram, menus::menu_new_presses);
        // Drawing goes on while entries remain and none of A, B and START is newly pressed;
        // otherwise the pass falls through to the way out below.
        if (entry < entry_count && (presses & leaving_buttons) == 0) {
            call_with(rdram, ctx, graphics::select_font, 8);
            const int32_t sy = s != 0 ? get(rdram, s, sprite::y) : 0;
            const int32_t sx = s != 0 ? get(rdram, s, sprite::x) : 0;
            // The texts move against the picture: at sx = -80 they stand at 240 + 138 = 378, and
            // at sx = 85 at (-15 >> 1) + 138 = 130. They share its y, so they drop out with it.
            const int32_t x2 = ((240 - 3 * sx) >> 1) + 138;
            call_with(rdram, ctx, graphics::draw_text, heading_x, 110, 9, credit(heading_entry, 1));
            call_with(rdram, ctx, graphics::draw_text, x2, sy, 9, credit(entry, 1));
            call_with(rdram, ctx, graphics::draw_text, x2, sy + 20, 9, credit(entry, 2));
            render_one_frame(rdram, ctx);
            continue;
        }
        // START also ends the attract cycle; after A, B or the last entry the flag is left alone
        // here.
        if ((presses & start_button) != 0) {
            set(rdram, menus::frontend_exit_flag, int16_t{1});
            call_with(rdram, ctx, join_in_check);
        }
        call_with(rdram, ctx, menus::audio::stop_song);
        render_one_frame(rdram, ctx);
        return;
    }
}

// The title screen: the spinning title model for 16 s of clock or until a button.
void func_8001070C(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    SavedFloatRegisters saved_floats(ctx);
    GuestFrame frame(rdram, ctx, 0x28);
    call_with(rdram, ctx, menus::audio::interface_event, event_announcer_off);
    set_up_scene(rdram, ctx, 0.5f);
    place_screen_objects(rdram, ctx, frame, 0x800AA488, 0x800AA490, 0x800AA498, 0x800AA4A4);
    const uint32_t inst = place_screen_instance(rdram, ctx, 0x800AA4B4, 0x800AA4B8, 0x800A3768);
    call_with(rdram, ctx, kernel::load_asset, 0, 1);
    call_with(rdram, ctx, kernel::load_asset, 5, 1);
    if (inst != 0) {
        call_with(rdram, ctx, menus::audio::start_named_entry, 0x800AA4C8u,
                  static_cast<int32_t>(get(rdram, inst, graphics::object_instance::display)));
    }
    call_with(rdram, ctx, graphics::place_camera, 0x800A375Cu, 0x800A3750u, 0);
    call_with(rdram, ctx, graphics::add_light, 0x800A3738u, 0x800A3744u, 1);
    call_with(rdram, ctx, graphics::create_sprite_chain, 0, 0, 0x800A3774u, 3);
    call_with(rdram, ctx, menus::audio::start_song, 1);
    float angle = 300.0f;
    // This frame is drawn before the clock is read, so the set-up time counts neither towards the
    // 16 s nor in the first turn step.
    render_one_frame(rdram, ctx);
    constexpr Field<float> last_update{0x3C};
    if (inst != 0) set(rdram, inst, last_update, now(rdram));
    // The sum is made in double and rounded to single, the precision of the clock value it is
    // compared with.
    const float end = to_single(static_cast<double>(now(rdram)) + 16.0);
    const double full_turn = read_f64(rdram, 0x800AA530);
    while (end > now(rdram)) {
        if (call_with(rdram, ctx, start_pressed) != 0) {
            set(rdram, menus::frontend_exit_flag, int16_t{1});
            // Leaves the loop rather than the routine, so the demonstration state, the camera view
            // and the song are still dealt with below.
            break;
        }
        if (call_with(rdram, ctx, leave_on_button) != 0) break;
        if (inst != 0) {
            const float dt = now(rdram) - get(rdram, inst, last_update);
            set(rdram, inst, last_update, now(rdram));
            // A quarter of full_turn is added per second, so one turn takes 4 s and the 16 s hold
            // four. The step follows the clock, not the number of frames.
            angle = to_single(static_cast<double>(angle) + static_cast<double>(dt) * full_turn * 0.25);
            // One subtraction is enough as long as less than 4 s passed since the last update,
            // since the step is then shorter than a full turn.
            if (static_cast<double>(angle) >= full_turn) angle = to_single(static_cast<double>(angle) - full_turn);
            turn_instance(rdram, ctx, inst, to_single(static_cast<double>(angle) * read_f64(rdram, 0x800AA528)));
            // Comes after turn_instance, so the display object is placed with the matrix just
            // made.
            call_with(rdram, ctx, kernel::place_display_object,
                      static_cast<int32_t>(get(rdram, inst, graphics::object_instance::display)),
                      inst + graphics::object_instance::orientation);
        }
        call_with(rdram, ctx, users::admit_users);
        render_one_frame(rdram, ctx);
    }
    set(rdram, match_state, match::demonstration, 2);
    set_view_zero(rdram);
    call_with(rdram, ctx, menus::audio::stop_song);
}

// One segment of the demo game: the saved teams play on from the demo period's time left.
void func_80010A98(uint8_t* rdram, zirera_context* ctx) {
    // The demo is played with rink size option 0, so the user's choice is kept here and put back
    // after the period.
    const int16_t kept_rink = get(rdram, menus::game_options, menus::game_option::rink_size_option);
    set(rdram, match_state, match::abort, 0);
    call_with(rdram, ctx, users::set_default_user_teams, 0);
    // Clearing has to come before the two restores, which would otherwise be wiped out.
    call_with(rdram, ctx, teams::clear_teams_keeping_owners);
    call_with(rdram, ctx, restore_team_summary, demo_team_saves.at(0), teams::team_table.at(0));
    call_with(rdram, ctx, restore_team_summary, demo_team_saves.at(1), teams::team_table.at(1));
    call_with(rdram, ctx, match_flow::mode_screens::assign_teams);
    set(rdram, match_state, match::period, static_cast<int16_t>(trunc_w(get(rdram, demo_period))));
    // The rink is rebuilt for the demo, and again afterwards, just when the user's option differs
    // from 0.
    if (kept_rink != 0) {
        set(rdram, menus::game_options, menus::game_option::rink_size_option, int16_t{0});
        call_with(rdram, ctx, match_flow::players::rebuild_rink);
    }
    set(rdram, match_state, match::kind, int16_t{0});
    // The period resumes with the time the last segment left, passed in f12. When play_period
    // returns, the time still left is read from match_state.
    set_f12(ctx, get(rdram, demo_time_left));
    call_address(rdram, ctx, play_period);
    if (kept_rink != 0) {
        set(rdram, menus::game_options, menus::game_option::rink_size_option, kept_rink);
        call_with(rdram, ctx, match_flow::players::rebuild_rink);
    }
    if (call_with(rdram, ctx, join_in_check) != 0) set(rdram, menus::frontend_exit_flag, int16_t{1});
    set(rdram, demo_time_left, get(rdram, match_state, match::time_left));
    // The teams go back to the slots they were restored from, so the next segment carries on with
    // this state.
    call_with(rdram, ctx, save_team_summary, teams::team_table.at(0), demo_team_saves.at(0));
    call_with(rdram, ctx, save_team_summary, teams::team_table.at(1), demo_team_saves.at(1));
    const bool scores_differ = score_of(rdram, 0) != score_of(rdram, 1);
    // A period counts as over with less than 6.0 left, so no segment starts with just a few
    // moments to play: 5.9 ends it, 6.0 does not. From period 4 on, a difference in score ends it
    // as well, whatever time is left.
    const bool period_over = 6.0 > static_cast<double>(get(rdram, demo_time_left)) ||
                             (get(rdram, demo_period) >= 4.0f && scores_differ);
    if (period_over) {
        set(rdram, demo_time_left, get(rdram, menus::game_options, menus::game_option::period_length));
        set(rdram, demo_period, get(rdram, demo_period) + 1.0f);
        const float p = get(rdram, demo_period);
        if (p > 4.0f || (p == 3.0f && scores_differ)) {
            set(rdram, demo_period, 1.0f);
            // The period is back at 1.0 and the time at the full length, the same state
            // func_8000FAB4 sets up before it makes this call.
            call_with(rdram, ctx, new_demo_teams);
        }
    }
    call_with(rdram, ctx, menus::audio::interface_event, event_announcer_on);
}

// Runs the front end from screen 2 as a demonstration with the first camera view.
void func_80010CA8(uint8_t* rdram, zirera_context* ctx) {
    call_with(rdram, ctx, menus::run_front_end, 2);
    set(rdram, match_state, match::demonstration, 1);
    // Follows run_front_end, so view 0 holds whatever view the front end left behind.
    set_view_zero(rdram);
    // The routine address that set_view_zero has just stored is left in v0 as the result.
    set_result(ctx, get(rdram, graphics::camera_view_routine));
}

// Runs the front end from screen 0.
void func_80010CFC(uint8_t* rdram, zirera_context* ctx) { call_with(rdram, ctx, menus::run_front_end, 0); }

// Runs the front end from screen 22.
void func_80010D1C(uint8_t* rdram, zirera_context* ctx) { call_with(rdram, ctx, menus::run_front_end, 22); }

} // extern "C"
