// Player markers and off-screen arrows: the marker floating over a player (its kind tells the user
// which player is theirs, who holds the puck and who fights), and the arrow at the screen edge for
// a human player the camera has lost, whose step is scaled until it comes back.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace object_instance = brelk::game::graphics::object_instance;
namespace model_node = brelk::game::simulation::graphics::model_node;
namespace camera = brelk::game::graphics::camera;
namespace match = brelk::game::simulation::match_flow;

namespace {

// Game data: the marker resource names, the heights a marker floats at and the 3x3 it is built on.
constexpr uint32_t human_marker_name = 0x800B5C70;
constexpr uint32_t computer_marker_name = 0x800B5C80;
constexpr uint32_t computer_marker_second_name = 0x800B5C8C;
constexpr uint32_t fight_colour_name = 0x800B5C9C;
constexpr uint32_t fight_user_word_name = 0x800B5CA4;
constexpr uint32_t fight_marker_height = 0x800B5CAC;
constexpr uint32_t marker_height = 0x800B5CB0;
constexpr uint32_t marker_user_drop = 0x800B5CB4;
// Both the plain copy and the scaled copy start from this matrix, so scales do not compound: a
// marker going from 1.3 to 0.7 ends at 0.7, not 0.91.
constexpr uint32_t base_marker_matrix = ::brelk::game::graphics::identity_matrix3;
// Colour words: kinds 3, 4, 5, 7, 8; kinds 1, 2; then one per team.
constexpr uint32_t plain_colour = 0x800C9A48;
constexpr uint32_t puck_colour = 0x800C9A4C;
constexpr RecordArray team_colours{0x800C9A50, 4, 2};

// Game data (doubles unless named float): the step scale's margin, fixed scale (float), frame-time
// bounds and divisor; the steering limits; the speed the view-chasing correction starts at.
constexpr uint32_t view_margin = 0x800B5CD8;
constexpr uint32_t away_step_scale = 0x800B5CE0;
constexpr uint32_t shortest_frame = 0x800B5CE8;
constexpr uint32_t longest_frame = 0x800B5CF0;
constexpr uint32_t catch_up_time = 0x800B5CF8;
constexpr uint32_t steer_right_limit = 0x800B5D00;
// The datum has two uses in func_8006CB9C: the stick threshold for a player off to the left, and
// the fraction added to the target speed in the view-chasing correction. Changing it moves both.
constexpr uint32_t steer_left_limit = 0x800B5D08;
constexpr uint32_t chase_speed = 0x800B5D10;

constexpr float prediction_time = 0x1.111112p-4f;  // 1/15 s, the bits 0x3D888889
constexpr float large_marker = 1.3f;
constexpr float small_marker = 0.7f;
// Offset in the instance of the kind whose matrix and colours were last applied. It lets
// func_8006C2D0 skip that work while the kind stays the same.
constexpr uint32_t marker_shown_kind = 0x38;
constexpr uint32_t fight_marker_flag = 0x4000;

// Bit 1 picks the variant (kind 5 over 4 for a human, 8 over 7 for a computer player). Bit 2
// outranks it and gives kind 6. During a fight a computer player is marked if one of the low four
// bits is set.
constexpr uint8_t fight_bit_1 = 0x01;
constexpr uint8_t fight_bit_2 = 0x02;
constexpr uint8_t fight_bits = 0x0F;

// The arrow's screen limits: left and right columns, top and bottom rows.
constexpr int16_t left_edge = 12, right_edge = 308, top_edge = 10, bottom_edge = 230;
// The limits are 308 - 32 and 230 - 32, and the offset is half of 32, so an arrow position is the
// low corner of a 32 by 32 area kept inside the edges and centred on the player.
constexpr int16_t arrow_right_x = 276, arrow_bottom_y = 198, arrow_offset = 16;
constexpr uint8_t arrow_byte_18 = 0x80;
// The projected screen point: the x halfword at sp+0xFC of the pass's frame (the screen-width
// hook reads it there), the y after it.
constexpr uint32_t screen_x_slot = 0xFC;
constexpr uint32_t screen_y_slot = 0xFE;

namespace sprite {
constexpr Field<uint32_t> image{0x08};
constexpr Field<int16_t> image_handle{0x0C};
constexpr Field<int16_t> x{0x0E};
constexpr Field<int16_t> y{0x10};
constexpr Field<uint8_t> byte_18{0x18};
// Also serves as state between frames: an arrow that is not hidden while its player is on screen
// means the player has just come back, which triggers the speed correction once.
constexpr Field<uint8_t> hidden{0x19};
} // namespace sprite

int16_t display_of(const uint8_t* rdram, uint32_t instance) { return get(rdram, instance, object_instance::display); }
// Sign-extends before widening, so a halfword of -1 is passed as 0xFFFFFFFF and not as 0x0000FFFF.
uint32_t as_word(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }
float magnitude(float v) { return v < 0.0f ? -v : v; }
double magnitude(double v) { return v < 0.0 ? -v : v; }

} // namespace

extern "C" {

void func_8006C2D0(uint8_t* rdram, zirera_context* ctx);

// Shows the player's marker of a kind, creating the instance when none is given; a negative kind
// removes the player's own marker. An instance the pool refuses is neither stored nor shown: the
// next frame asks again.
void func_8006C2D0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x48);
    SavedRegisters saved(ctx);
    uint32_t instance = arg_u32(ctx, 0);
    const uint32_t p = arg_u32(ctx, 1);
    int32_t kind = arg_s32(ctx, 2);
    // Removal ignores the instance argument and works on the player's own marker alone; a marker
    // stored in a user's panel is left as it is.
    if (kind < 0) {
        const uint32_t own = get(rdram, p, player::own_marker);
        if (own != 0) call_with(rdram, ctx, graphics::destroy_instance, own);
        set(rdram, p, player::own_marker, 0u);
        return;
    }
    const uint8_t control = get(rdram, p, player::control);
    const uint32_t panel = get(rdram, p, player::user_marker);
    const uint32_t model = get(rdram, p, player::model_node);
    // The new instance is stored where the next call will look for it: in the user's panel for a
    // human, in the player record otherwise. On failure the return comes before the store, so the
    // field stays zero and creation is tried again.
    if (instance == 0) {
        if (control == control_human) {
            const uint32_t second = read_u32(rdram, get(rdram, panel, marker_panel::resources) + 0x10);
            instance = call_with(rdram, ctx, graphics::take_instance, human_marker_name, second, 0u, 0u);
            if (instance == 0) return;
            set(rdram, panel, marker_panel::marker, instance);
        } else {
            instance = call_with(rdram, ctx, graphics::take_instance, computer_marker_name, computer_marker_second_name, 0u, 0u);
            if (instance == 0) return;
            set(rdram, p, player::own_marker, instance);
        }
        // No drawable kind equals -1, so the comparison below fails on the first pass and a new
        // instance gets its matrix and colours.
        write_u32(rdram, instance + marker_shown_kind, 0xFFFFFFFFu);
        call_with(rdram, ctx, graphics::create_instance_display, instance, as_word(get(rdram, model, object_instance::display)), 0u);
    }
    uint32_t team_colour = 0;
    // Kinds are narrowed to those with colours for this control type. A computer player asked for
    // kind 3 gets 7, while 6 and 8 pass through. A human asked for 7 or more gets 1 or 2, the same
    // choice func_8006C7FC makes for a human with the puck.
    if (control != control_human) {
        team_colour = read_u32(rdram, team_colours.at(static_cast<uint32_t>(get(rdram, p, player::team))));
        if (control == control_computer && kind < 6) kind = 7;
    } else if (kind > 6) {
        kind = get(rdram, p, player::power_check_ready) != 0 ? 1 : 2;
    }
    Vec3 at;
    // Kind 6 sits at a fixed point and does not read the root node; the other kinds take x and z
    // from the root node and a height from game data.
    if (kind == 6) {
        at = {0.0f, read_f32(rdram, fight_marker_height), 1.0f};
    } else {
        const Vec3 root = read_vec3(rdram, get(rdram, p, player::root_node) + model_node::position);
        float y = read_f32(rdram, marker_height);
        // The drop is multiplied by user + 1, so user 0 is lowered by one step and user 3 by four,
        // which keeps the heights of different users' markers apart.
        if (control == control_human)
            y -= static_cast<float>(get(rdram, p, player::user) + 1) * read_f32(rdram, marker_user_drop);
        at = {root.x, y, root.z};
    }
    write_vec3(rdram, instance + object_instance::position, at);
    const uint32_t display = as_word(display_of(rdram, instance));
    // The matrix and colours are rebuilt when the kind changes. A kind outside 1 to 8 leaves the
    // look and the stored kind untouched, yet the marker is still placed below.
    if (kind != read_s32(rdram, instance + marker_shown_kind) && kind >= 1 && kind <= 8) {
        const uint32_t matrix = instance + object_instance::orientation;
        float scale = 1.0f;
        uint32_t colour = read_u32(rdram, plain_colour);
        uint32_t user_word = 0;
        switch (kind) {
        case 1: scale = large_marker, colour = read_u32(rdram, puck_colour), user_word = get(rdram, panel, marker_panel::word_kind_1); break;
        case 2: scale = large_marker, colour = read_u32(rdram, puck_colour), user_word = get(rdram, panel, marker_panel::word_kind_2); break;
        case 3: user_word = get(rdram, panel, marker_panel::word_kind_3); break;
        case 4: user_word = get(rdram, panel, marker_panel::word_kind_4); break;
        // Shares the word of kind 4, so 4 and 5 differ in size alone.
        case 5: scale = small_marker, user_word = get(rdram, panel, marker_panel::word_kind_4); break;
        case 6: {
            scale = large_marker;
            // One halfword slot serves both lookups. It is zeroed first, and the colour is read
            // out before the slot is handed to the second call.
            const uint32_t handle = frame.local(0x18);
            write_u16(rdram, handle, 0);
            call_with(rdram, ctx, kernel::find_image, fight_colour_name, handle);
            colour = as_word(static_cast<int16_t>(read_u16(rdram, handle)));
            user_word = call_with(rdram, ctx, kernel::find_palette, fight_user_word_name, handle);
            // This changes the display of the player's model, not of the marker. The flags are
            // read first and the new bit is ORed in, so the others survive.
            const uint32_t model_display = as_word(get(rdram, model, object_instance::display));
            const uint32_t flags = call_with(rdram, ctx, graphics::display_flags, model_display);
            call_with(rdram, ctx, graphics::set_display_flags, model_display, flags | fight_marker_flag);
            break;
        }
        case 7: user_word = team_colour; break;
        default: scale = small_marker, user_word = team_colour; break;
        }
        if (scale == 1.0f)
            call_with(rdram, ctx, graphics::copy_matrix, base_marker_matrix, matrix);
        else
            call_with(rdram, ctx, graphics::scale_matrix, base_marker_matrix, matrix, scale);
        call_with(rdram, ctx, graphics::set_display_parameter, display, colour, 0u);
        call_with(rdram, ctx, graphics::set_display_word, display, user_word);
        // Stored after the matrix and colours are applied, so a repeat call with the same kind
        // goes straight to the placement.
        write_u32(rdram, instance + marker_shown_kind, static_cast<uint32_t>(kind));
    }
    // Outside the kind test because the position written above can change on each call even when
    // the kind does not.
    call_with(rdram, ctx, kernel::place_display_object, display, instance + object_instance::orientation);
}

// Chooses and shows the player's marker: a human's from its user's panel, a computer player's
// own while it holds the puck or fights.
void func_8006C7FC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint8_t control = get(rdram, p, player::control);
    const bool fight = match::game_state(rdram) == match::state_fight;
    const uint8_t fighting = get(rdram, p, player::fight_flags);
    const bool holds_puck = get(rdram, p, player::has_puck) != 0;
    const bool ready = get(rdram, p, player::power_check_ready) != 0;
    if (control == control_human) {
        const uint32_t own = get(rdram, p, player::own_marker);
        // A human is shown the panel's marker, so an own marker left on the player is destroyed
        // and its field cleared; otherwise the player would carry two, and the field would name a
        // destroyed instance.
        if (own != 0) {
            call_with(rdram, ctx, graphics::destroy_instance, own);
            set(rdram, p, player::own_marker, 0u);
        }
        const uint32_t marker = get(rdram, get(rdram, p, player::user_marker), marker_panel::marker);
        int32_t kind;
        // With no panel marker yet, kind 3 is requested whatever the player is doing; the kind
        // that fits the situation is picked on a later call, once the marker exists.
        if (marker == 0)
            kind = 3;
        else if (fight)
            kind = (fighting & fight_bit_2) != 0 ? 6 : 4 + (fighting & fight_bit_1);
        else if (holds_puck)
            kind = ready ? 1 : 2;
        else
            kind = ready ? 3 : 4;
        call_with(rdram, ctx, show_marker, marker, p, static_cast<uint32_t>(kind));
        return;
    }
    if (control == control_referee) return;
    // During a fight the puck does not count, and outside a fight the fight flags do not decide
    // whether the player is marked.
    const bool marked = fight ? (fighting & fight_bits) != 0 : holds_puck;
    const uint32_t own = get(rdram, p, player::own_marker);
    if (marked) {
        // An own marker of zero is fine here, since the show routine creates one. Flags of 0x04
        // alone still mark the player in a fight, with kind 7.
        const int32_t kind = (fighting & fight_bit_2) != 0 ? 6 : ((fighting & fight_bit_1) != 0 ? 8 : 7);
        call_with(rdram, ctx, show_marker, own, p, static_cast<uint32_t>(kind));
    } else if (own != 0) {
        // The negative kind asks for removal; testing own first avoids a call for each unmarked
        // player.
        call_with(rdram, ctx, show_marker, own, p, static_cast<uint32_t>(-1));
    }
}

// The step scale of a human player outside the view (a0 camera-space offset, a1 flag word, a2
// not-steering-back flag; f0 the scale): 1.0 within the margin, else the flag word is raised and
// the player moves at the fixed scale, or, steering back, at 1.0 to 2.0 times its step.
void func_8006C9A0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x28);
    SavedRegisters saved(ctx);
    const Vec3 c = read_vec3(rdram, arg_u32(ctx, 0));
    const uint32_t flag = arg_u32(ctx, 1);
    const uint32_t not_back = arg_u32(ctx, 2);
    // Cleared before the tests so that both early returns of 1.0 report a player who needs no
    // correction.
    write_u32(rdram, flag, 0);
    call_with(rdram, ctx, graphics::view_address, 0u);
    const float half = read_f32(rdram, result_u32(ctx) + 4) * 0.5f;
    // With x first and z second the angle is zero straight ahead and takes the sign of x, so it
    // can be compared with half the view angle on either side.
    set_f12(ctx, c.x);
    set_f14(ctx, c.z);
    call_address(rdram, ctx, graphics::arc_tangent2);
    const float a = float_result(ctx);
    if (-half < a && a < half) return set_float_result(ctx, 1.0f);
    // Taking magnitudes makes left and right alike: half = 0.5 and a = -0.7 give e = 0.2, the
    // angle past the view's edge.
    const float e = magnitude(a) - magnitude(half);
    const double margin = read_f64(rdram, view_margin);
    if (to_double(e) < margin) return set_float_result(ctx, 1.0f);
    write_u32(rdram, flag, 1);
    if (not_back != 0) return set_float_result(ctx, read_f32(rdram, away_step_scale));
    // The sine of the angle past the margin, times the horizontal distance, is the perpendicular
    // distance back to the margin line. At distance 100 and 0.1 rad past it, that is about 10.
    set_f12(ctx, to_single(to_double(e) - margin));
    call_address(rdram, ctx, kernel::sine);
    const float sine = magnitude(float_result(ctx));
    set_f12(ctx, c.x * c.x + c.z * c.z);
    call_address(rdram, ctx, kernel::square_root);
    const float lateral = sine * float_result(ctx);
    // Bounding the frame time keeps a single very short or very long frame from swinging the ratio
    // below.
    double t = to_double(get(rdram, kernel::frame_time));
    t = std::max(t, read_f64(rdram, shortest_frame));
    t = std::min(t, read_f64(rdram, longest_frame));
    // The ratio is doubled and then clamped: a lateral distance of 0.75 times the divisor product
    // gives 1.5, 0.3 times gives 0.6 and is raised to 1.0, and 1.4 times gives 2.8 and is cut to
    // 2.0.
    const double r = 2.0 * to_double(lateral) / (t * read_f64(rdram, catch_up_time));
    set_float_result(ctx, to_single(std::clamp(r, 1.0, 2.0)));
}

// The off-screen arrow pass over skater slots 0-4 of both teams: which screen edge each player
// left by, the arrow and step scale of a human player off screen, and the speed correction of
// one back on screen while its arrow still shows.
void func_8006CB9C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x108);
    SavedRegisters saved(ctx);
    const uint32_t screen = frame.local(screen_x_slot);
    const uint32_t predicted = frame.local(0x20), offset = frame.local(0x2C), c_at = frame.local(0x38);
    const uint32_t s_at = frame.local(0x44), flag = frame.local(0x50);
    const uint32_t cam = graphics::main_camera;
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t slot = 0; slot < skater_slots; ++slot) {
            // The defaults are written before any skip, so a scale or cleared flag from the
            // previous pass does not linger on a player who is back on screen or no longer human.
            const uint32_t p = player_at(t, slot);
            set(rdram, p, player::contact_flag, uint8_t{1});
            set(rdram, p, player::step_scale, 1.0f);
            if (get(rdram, p, player::root_node) == 0 || get(rdram, p, player::model_node) == 0) continue;
            frame.set_outgoing_arg(4, screen);
            call_with(rdram, ctx, graphics::project_to_screen, 0u, p + player::body_position, cam, 0u);
            // Must run between the projection and the reads below, so that the edge tests and the
            // arrow use the rescaled x.
            call_hook(host_hooks().rescale_screen_x, rdram, ctx);
            int16_t x = static_cast<int16_t>(read_u16(rdram, screen));
            int16_t y = static_cast<int16_t>(read_u16(rdram, frame.local(screen_y_slot)));
            // Columns are tested before rows, so a corner counts as left or right: x = 5, y = 235
            // gives side 1. Side 0 covers x from 12 to 307 and y from 10 to 229.
            uint8_t side = 0;
            if (x < left_edge)
                side = 1;
            else if (x >= right_edge)
                side = 2;
            else if (y < top_edge)
                side = 3;
            else if (y >= bottom_edge)
                side = 4;
            set(rdram, p, player::screen_side, side);
            // The side is stored for computer players too; what follows needs a user's panel.
            if (get(rdram, p, player::control) != control_human) continue;
            const uint32_t panel = get(rdram, p, player::user_marker);
            uint32_t arrow = get(rdram, panel, marker_panel::arrow);
            const bool playing = match::game_state(rdram) == match::state_play;
            if (side != 0) {
                // The scale is worked out from the predicted position, while the side and the
                // arrow come from the current one.
                call_with(rdram, ctx, predict_position, p + player::body, prediction_time, predicted);
                const Vec3 eye = read_vec3(rdram, cam + camera::eye);
                const Vec3 ahead = read_vec3(rdram, predicted);
                write_vec3(rdram, offset, {ahead.x - eye.x, ahead.y - eye.y, ahead.z - eye.z});
                call_with(rdram, ctx, graphics::matrix_times_vector, offset, c_at, cam + camera::rows);
                // A point behind the camera is moved onto its plane, which limits the angle to a
                // quarter turn to either side.
                if (read_f32(rdram, c_at + 8) < 0.0f) write_f32(rdram, c_at + 8, 0.0f);
                // The stick is a direction, so it is rotated into camera space without subtracting
                // the eye.
                call_with(rdram, ctx, graphics::matrix_times_vector, p + player::stick, s_at,
                          cam + camera::rows);
                const float cx = read_f32(rdram, c_at), sx = read_f32(rdram, s_at);
                // Steering back means pushing the stick against the side the player is on. With cx
                // at zero neither test holds, but the angle is then zero as well.
                const bool toward = (cx > 0.0f && to_double(sx) < read_f64(rdram, steer_right_limit)) ||
                                    (cx < 0.0f && to_double(sx) > read_f64(rdram, steer_left_limit));
                call_with(rdram, ctx, offscreen_step_scale, c_at, flag, toward ? 0u : 1u);
                set(rdram, p, player::step_scale, float_result(ctx));
                // The flag is raised only past the margin, so a player just over the edge keeps
                // the contact flag and a scale of 1.0.
                if (read_u32(rdram, flag) != 0) set(rdram, p, player::contact_flag, uint8_t{0});
                // The arrow is created on first need and kept in the panel. If creation fails, the
                // step scale is already stored and the next pass tries again.
                if (arrow == 0) {
                    arrow = call_with(rdram, ctx, graphics::create_sprite, get(rdram, panel, marker_panel::left_image), 0u, 0u);
                    if (arrow == 0) continue;
                    set(rdram, panel, marker_panel::arrow, arrow);
                    set(rdram, arrow, sprite::byte_18, arrow_byte_18);
                }
                set(rdram, arrow, sprite::hidden, static_cast<uint8_t>(playing ? 0 : 1));
                Field<uint32_t> image = marker_panel::right_image;
                // The side fixes one coordinate and the other follows the player, less 16 to
                // centre the arrow: side 1 at y = 120 gives 12, 104. The clamps below then keep it
                // on screen, so side 4 at x = 20 gives 4, raised to 12.
                switch (side) {
                case 1: x = left_edge, y = static_cast<int16_t>(y - arrow_offset), image = marker_panel::left_image; break;
                case 2: x = arrow_right_x, y = static_cast<int16_t>(y - arrow_offset), image = marker_panel::right_image; break;
                case 3: y = top_edge, x = static_cast<int16_t>(x - arrow_offset), image = marker_panel::top_image; break;
                default: y = arrow_bottom_y, x = static_cast<int16_t>(x - arrow_offset), image = marker_panel::bottom_image; break;
                }
                set(rdram, arrow, sprite::image_handle, get(rdram, panel, marker_panel::image_handle));
                set(rdram, arrow, sprite::image, get(rdram, panel, image));
                set(rdram, arrow, sprite::x, std::clamp(x, left_edge, arrow_right_x));
                set(rdram, arrow, sprite::y, std::clamp(y, top_edge, arrow_bottom_y));
                call_with(rdram, ctx, graphics::apply_sprite, arrow);
                continue;
            }
            // Reached with the player on screen. A missing or already hidden arrow means there is
            // no return to handle.
            if (arrow == 0 || get(rdram, arrow, sprite::hidden) != 0) continue;
            if (playing) {
                const double limit = read_f64(rdram, chase_speed);
                const float vz = read_f32(rdram, p + player::velocity + 8);
                const float w = read_f32(rdram, cam + camera::motion + 8);
                // Both tests must hold: the player moves fast along z, and its z velocity differs
                // from the camera's by more than the limit.
                if (magnitude(to_double(vz)) > limit && magnitude(to_double(w - vz)) > limit) {
                    // The limit is a floor, so a camera at rest does not bring the player to a
                    // stop.
                    const double m = std::max(magnitude(to_double(w)), limit);
                    // The factor turns the current speed into m times (1 + the datum). With m =
                    // 20, a datum of 0.1 and a speed of 44, it is 22 / 44 = 0.5.
                    const double factor = (m * read_f64(rdram, steer_left_limit) + m) / to_double(get(rdram, p, player::speed));
                    // Walks word by word from the local velocity to the end of the world velocity,
                    // so it relies on their order in the record. One factor for both vectors and
                    // the speed keeps them consistent and leaves the direction unchanged.
                    for (uint32_t f = player::local_velocity; f <= player::velocity + 8; f += 4)
                        write_f32(rdram, p + f, to_single(to_double(read_f32(rdram, p + f)) * factor));
                    set(rdram, p, player::speed,
                        to_single(to_double(get(rdram, p, player::speed)) * factor));
                }
            }
            set(rdram, arrow, sprite::hidden, uint8_t{1});
            // Hiding the arrow just above also ends the correction: the next pass finds it hidden
            // and skips the player, so the factor is not applied again.
            call_with(rdram, ctx, graphics::apply_sprite, arrow);
        }
    }
}

} // extern "C"
