// What the team selection screen shows: the users' and sides' sprites placed each frame, the
// pulsing team cursors, the side texts with the division's team list, the goalie figures, the
// fifteen player cards of each side, the uniforms and logos of the teams under the cursors and
// the turning boards and cards of the screen's scene.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace instance = brelk::game::graphics::object_instance;
namespace user_record = brelk::game::simulation::user_record;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

// Game data.
constexpr uint32_t cursor_name_stem = 0x800B512C, cursor_name_suffixes = 0x800A66AC;
constexpr uint32_t number_format = 0x800B5134, label_format = 0x800B50F8;
// label_rows holds four words: entries 0 and 1 for sides 0 and 1 when two teams have users,
// entries 2 and 3 when one has. label_limits and label_columns hold one word per side.
constexpr uint32_t label_rows = 0x800B50B4, label_limits = 0x800B50B0, label_columns = 0x800B50A8;
constexpr Global<double> blink_scale{0x800B54D0};
// A cursor sprite shows while the fraction of its side's phase times blink_scale is at most this
// share, and hides for the rest of the cycle.
constexpr Global<double> blink_share{0x800B54C8};
constexpr Global<double> pulse_step_limit{0x800B54F8};
constexpr Global<float> pulse_step_fallback{0x800B5500};
constexpr Global<double> pulse_period{0x800B5508};
constexpr Global<double> pulse_resync_limit{0x800B5510};
constexpr Global<float> pulse_angle{0x800B5518};
constexpr Global<double> pulse_brightness{0x800B54F0};
constexpr uint32_t heading_centre = 0x800B515C, heading_text = 0x800B5164;
constexpr uint32_t team_choice_caption = 0x800B516C, line_choice_caption = 0x800B5178, caption_format = 0x800B5184;
constexpr uint32_t list_opening = 0x800B5188, list_heading = 0x800B518C;
constexpr uint32_t team_line_format = 0x800B51AC, team_line_end = 0x800B51B0;
constexpr uint32_t team_15_text = 0x800B5190, team_14_text = 0x800B519C;
// Indexed by side, then by figure: 0 for the goals-against line, 1 for the save percentage line.
constexpr uint32_t goalie_formats[2][2] = {{0x800B5488, 0x800B548C}, {0x800B5490, 0x800B5494}};
// Two parallel byte tables with one entry per card of a side: the roster item to draw and the card
// slot to draw it into. Side 1 uses the same entries with side_cards added to the slot.
constexpr uint32_t card_items = 0x800A66BC, card_slots = 0x800A66CC;
constexpr uint32_t uniform_format = 0x800B51D0;
constexpr uint32_t placeholder_second = 0x800B51D8, placeholder_first = 0x800B51E0;
// Indexed by side, then by twice the uniform pass, plus 0 for the model that takes the image and 1
// for the model that takes the palette.
constexpr uint32_t uniform_models[2][4] = {{0x800B51E8, 0x800B51F8, 0x800B522C, 0x800B523C},
                                           {0x800B5208, 0x800B5218, 0x800B524C, 0x800B525C}};
constexpr uint32_t second_uniform_suffix = 0x800B5228;
constexpr uint32_t logo_suffix = 0x800B526C, second_logo_suffix = 0x800B5274;
constexpr Global<float> team_board_rate{0x800B55C0};
constexpr Global<float> slot_board_rate{0x800B55BC};
constexpr Global<float> goalie_card_rate{0x800B5590};

// Both asset numbers are these bases plus the team id, so team 5 loads roster 62 and logo 32. The
// logo range would reach the first roster at id 30, so ids must stay below that.
constexpr uint32_t roster_asset_first = 57, logo_asset_first = 27;
constexpr uint32_t font_text = 1, font_figures = 6;
constexpr int32_t row_height = 46, screen_width = 320;
// Passed in place of a pen coordinate when the caller has no new one to give. The team list sets x
// for each line and passes this for y.
constexpr int32_t keep_pen = -10000;
constexpr uint16_t bar_colour = 0xF801;

// The frame the drawing routines open: stack arguments from sp + 0x10, then two text buffers and
// two handle words.
constexpr uint32_t frame_size = 0x98;
// Each text buffer has 56 bytes, terminator included: 0x18 to 0x50 and 0x50 to 0x88. A longer text
// in the first would run into the second, and one in the second into the handle words.
constexpr uint32_t buffer_a = 0x18, buffer_b = 0x50, handle_a = 0x88, handle_b = 0x8C;

uint32_t side_at(uint32_t s) { return team_select_sides.at(s); }
uint32_t user_at(int32_t u) { return team_select_users.base + team_select_users.stride * static_cast<uint32_t>(u); }
uint32_t league_record(const uint8_t* rdram, int32_t id) {
    return get(rdram, league_teams) + league_team_size * static_cast<uint32_t>(id);
}
int32_t cursor_team(const uint8_t* rdram, uint32_t s) { return read_s32(rdram, cursor_team_ids.at(s)); }
// In state 1 the side moves its cursor through the teams. In states 2 and 3 it is at the line
// choice, with the users' cursors in the position lists. Other states get no heading.
uint8_t side_state(const uint8_t* rdram, uint32_t s) { return get(rdram, side_at(s), select_side::state); }
int8_t owner_of(const uint8_t* rdram, uint32_t t) { return get(rdram, team_table.at(t), team_choice::owner); }
// A team counts as human when its owner is 0 or more. The result picks the screen's layout: one
// centred column for 1, two columns for 2.
int32_t count_human_sides(const uint8_t* rdram) {
    int32_t n = 0;
    for (uint32_t t = 0; t < team_table.count; ++t) n += owner_of(rdram, t) >= 0;
    return n;
}
// Truncates toward zero, so 2.75 gives 0.75 and a negative input keeps its sign: -1.25 gives
// -0.25.
double fraction(double v) { return v - std::trunc(v); }

void show(uint8_t* rdram, zirera_context* ctx, uint32_t s) { if (s != 0) call_with(rdram, ctx, graphics::show_sprite, s); }
void hide(uint8_t* rdram, zirera_context* ctx, uint32_t s) { if (s != 0) call_with(rdram, ctx, graphics::hide_sprite, s); }
// Writes just the coordinates into the sprite record, cut to 16 bits. The callers follow it with a
// show, hide or apply call.
void move(uint8_t* rdram, uint32_t s, int32_t x, int32_t y) {
    set(rdram, s, sprite::x, static_cast<int16_t>(x));
    set(rdram, s, sprite::y, static_cast<int16_t>(y));
}
// Side 1's sprites are mirrored about the screen's middle.
int32_t mirrored_x(const uint8_t* rdram, uint32_t s, int32_t x) { return screen_width - x - get(rdram, s, sprite::width); }
void mirror_item(uint8_t* rdram, zirera_context* ctx, uint32_t s) {
    call_with(rdram, ctx, graphics::mirror_sprite_item, static_cast<uint32_t>(get(rdram, s, sprite::item)), 1u);
}

int32_t centred_x(uint8_t* rdram, zirera_context* ctx, uint32_t text) {
    return static_cast<int32_t>(call_with(rdram, ctx, graphics::centred_text_x, text));
}
void font(uint8_t* rdram, zirera_context* ctx, uint32_t f) { call_with(rdram, ctx, graphics::select_font, f); }
// The fifth argument travels on the stack, so it must be in the frame before the call. A caller
// therefore needs its GuestFrame open with room for the outgoing arguments.
void custom_colour(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t r, uint32_t g, uint32_t b) {
    frame.set_outgoing_arg(4, 255);
    call_with(rdram, ctx, graphics::set_custom_text_colour, 255u, r, g, b);
}

// The profile number of roster item i of team n: line i / 5, position i mod 5.
uint32_t roster_profile(const uint8_t* rdram, int32_t team, uint32_t item) {
    return static_cast<uint32_t>(static_cast<int32_t>(
        read_s16(rdram, league_record(rdram, team) + league_team::skaters + 10 * (item / 5) + 2 * (item % 5))));
}

// Replaces the placeholder's image by the team's in a named model, when all three exist.
void replace_image(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t model_name, uint32_t team_entry,
                   uint32_t placeholder_entry, uint32_t image_field) {
    // image_field is the offset, in both entries, of the word to swap: 0x18 for an image and 0x14
    // for a palette. If the model or either entry is missing, the model keeps what it shows.
    const uint32_t part = call_with(rdram, ctx, kernel::find_object, model_name);
    if (part == 0 || team_entry == 0 || placeholder_entry == 0) return;
    frame.set_outgoing_arg(4, 0);
    call_with(rdram, ctx, graphics::replace_part_image, part, read_u32(rdram, team_entry + image_field),
              read_u32(rdram, placeholder_entry + image_field), 0u);
}

// Turntable callback of one board of the scene.
uint32_t board_turntable(int32_t id, uint32_t& rate) {
    // Maps the id stored in a scene object to its turntable record and to the address of its rate.
    // Ids 0 and 1 are the team boards, 100 to 109 the position slots and 200 and 201 the goalie
    // cards, with the side derived from the id.
    if (id == 0 || id == 1) {
        rate = team_board_rate.address;
        return side_at(static_cast<uint32_t>(id)) + select_side::team_board;
    }
    if (id >= 100 && id <= 109) {
        // The first six ids are three slots per side, the last four are slots 3 and 4 per side. Id
        // 104 gives k 4, side 1, slot 1; id 107 gives k 7, side 0, slot 4; id 108 gives k 8, side
        // 1, slot 3.
        const int32_t k = id - 100;
        const uint32_t side = k < 6 ? static_cast<uint32_t>(k / 3) : static_cast<uint32_t>((k - 6) / 2);
        const uint32_t slot = k < 6 ? static_cast<uint32_t>(k % 3) : static_cast<uint32_t>(3 + (k - 6) % 2);
        rate = slot_board_rate.address;
        return side_at(side) + select_side::slot_boards + 16 * slot;
    }
    if (id == 200 || id == 201) {
        rate = goalie_card_rate.address;
        return side_at(static_cast<uint32_t>(id - 200)) + select_side::goalie_card;
    }
    // For an unknown id rate stays untouched, so the caller must test the returned address before
    // it uses the rate.
    return 0;
}

void run_board(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    // The phase is the low 16 bits of the argument. Nonzero sets the turntable up and zero
    // advances it by one step, so an object needs one nonzero call before the first zero one.
    const int16_t phase = static_cast<int16_t>(arg_u32(ctx, 1));
    uint32_t rate = 0;
    const uint32_t turntable = board_turntable(static_cast<int32_t>(get(rdram, object, instance::user)), rate);
    if (turntable != 0) {
        // A turntable is 16 bytes: two floats that start at zero, the rate, and the address of the
        // rotation routine. The orientation is reset to identity along with it, so the turn starts
        // from a known pose.
        if (phase != 0) {
            write_f32(rdram, turntable, 0.0f);
            write_f32(rdram, turntable + 4, 0.0f);
            write_f32(rdram, turntable + 8, read_f32(rdram, rate));
            write_u32(rdram, turntable + 12, graphics::rotate_about_y);
            call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, object + instance::orientation);
        } else {
            call_with(rdram, ctx, simulation::advance_turntable, turntable, object + instance::orientation);
        }
    }
    // The object is returned whatever its id, including one that has no turntable.
    set_result(ctx, object);
}

// The three digits of a value, the point after the first (d0.d1d2) or the second (d0d1.d2).
void write_figure(uint8_t* rdram, uint32_t buffer, const char* label, double g, int point) {
    // Copies the label, then peels digits from hundreds to ones by truncation, without rounding. A
    // g of 275 with point 0 gives "2.75", and 875 with point 1 gives "87.5". g must be
    // non-negative and below 1000 for the three digits to hold it whole, and the buffer needs the
    // label's length plus five bytes.
    uint32_t n = 0;
    for (const char* c = label; *c != 0; ++c) write_u8(rdram, buffer + n++, static_cast<uint8_t>(*c));
    for (int k = 2; k >= 0; --k) {
        const int32_t digit = static_cast<int32_t>(std::trunc(g / std::pow(10.0, k))) % 10;
        write_u8(rdram, buffer + n++, static_cast<uint8_t>('0' + digit));
        // k counts down from 2, so 2 - k is the number of digits already written before this one.
        if (2 - k == point) write_u8(rdram, buffer + n++, '.');
    }
    write_u8(rdram, buffer + n, 0);
}

// func_80065904's core: the side's label with the user's number, shown.
void create_label(uint8_t* rdram, zirera_context* ctx, uint32_t side, uint32_t user) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t name = frame.local(buffer_a);
    // Users are numbered from 0 in the data and from 1 on screen, so user 0 gets the label for 1.
    call_with(rdram, ctx, kernel::print_text, name, label_format, user + 1);
    const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, name, 0u, 0u);
    set(rdram, side, select_side::label, s);
    show(rdram, ctx, s);
}

} // namespace

namespace brelk::game::mode_screens {

// The goalie of each side's cursor team: its goals-against average and save percentage.
void draw_goalie_figures(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t text = frame.local(buffer_a);
    for (uint32_t t = 0; t < team_table.count; ++t) {
        // The league record is found from the team under the cursor, not from the team already
        // chosen, so the figures follow the cursor. The id must be a valid league index here.
        const uint32_t league = league_record(rdram, cursor_team(rdram, t));
        const int8_t shown = get(rdram, team_table.at(t), team_choice::goalie_shown);
        const uint32_t goalie = static_cast<uint32_t>(static_cast<int32_t>(
            shown == 0 ? get(rdram, league, league_team::first_goalie) : get(rdram, league, league_team::second_goalie)));
        const uint32_t profile = player_profile_at(rdram, goalie);
        // A team without an owner is drawn in another colour than one a user controls.
        const uint32_t colour = owner_of(rdram, t) == -1 ? 14u : 7u;
        const int32_t x = t == 0 ? 60 : 224;
        // The average is scaled by 100 so that its three digits read d.dd: 2.75 becomes 275 and
        // prints as "GAA 2.75". The save percentage is a share scaled by 1000: 0.875 becomes 875
        // and prints as "SA% 87.5".
        write_figure(rdram, text, "GAA ", static_cast<double>(read_f32(rdram, profile + 0x10)) * 100.0, 0);
        frame.set_outgoing_arg(4, text);
        call_with(rdram, ctx, graphics::draw_formatted_text, x, 58, colour, goalie_formats[t][0]);
        // Reuses the buffer of the first figure, which works because that text has already been
        // drawn. The stack argument is written again for the second call.
        write_figure(rdram, text, "SA% ", static_cast<double>(read_f32(rdram, profile + 0x0C)) * 1000.0, 1);
        frame.set_outgoing_arg(4, text);
        call_with(rdram, ctx, graphics::draw_formatted_text, x, 66, colour, goalie_formats[t][1]);
    }
}

} // namespace brelk::game::mode_screens

extern "C" {

// Places and blinks the users' cursor sprites in the position lists.
void func_800637C8(uint8_t* rdram, zirera_context* ctx) {
    for (int32_t u = 0; u < 4; ++u) {
        const uint32_t record = user_at(u);
        const uint32_t s = get(rdram, record, select_user::cursor);
        const uint8_t state = get(rdram, record, select_user::state);
        // The cursor belongs to the position lists, so it is hidden outside states 2 and 3. hide
        // accepts a null sprite, which is why the null test can wait until the sprite is about to
        // be moved.
        if (state != 2 && state != 3) {
            hide(rdram, ctx, s);
            continue;
        }
        const uint32_t user = user_table.at(static_cast<uint32_t>(u));
        const uint32_t side = static_cast<uint32_t>(get(rdram, user, user_record::team)) & 1u;
        if (s == 0) continue;
        // Rows are 46 pixels apart and counted from the side's first visible row. Selection 2 with
        // first row 1 gives 1 * 46 + 90 = 136.
        move(rdram, s, side == 0 ? 14 : 226,
             (get(rdram, user, user_record::first_selection) - get(rdram, side_at(side), select_side::first_row)) * row_height + 90);
        // The phase is the side's, not the user's, so two users on one side blink together.
        const double f = fraction(static_cast<double>(read_f32(rdram, cursor_pulse_phase.at(side))) * get(rdram, blink_scale));
        if (f <= get(rdram, blink_share)) {
            show(rdram, ctx, s);
        } else {
            hide(rdram, ctx, s);
        }
    }
}

// Sets the text colour of a side's lines by the user whose colour they take.
void func_800639BC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t s = arg_u32(ctx, 0) & 1u;
    const int32_t brightness = arg_s32(ctx, 1);
    // The floor of 40 keeps the weaker colour components from going black. A higher value brings
    // them nearer to the fixed 220, so the text pales from the user's own hue toward white.
    const uint32_t v = static_cast<uint32_t>(brightness > 40 ? brightness : 40);
    const uint32_t side = side_at(s);
    const int8_t owner = owner_of(rdram, s);
    // A user in states 1 to 3 is taking part in the selection. The owner is preferred, then the
    // partner, whose index differs in the lowest bit: 0 with 1, 2 with 3.
    auto choosing = [&](int32_t u) {
        const uint8_t state = get(rdram, user_at(u), select_user::state);
        return state >= 1 && state <= 3;
    };
    if (owner >= 0) {
        if (choosing(owner)) {
            set(rdram, side, select_side::colour_user, owner);
        } else if (choosing(owner ^ 1)) {
            set(rdram, side, select_side::colour_user, static_cast<int8_t>(owner ^ 1));
        }
    }
    // When neither user of the pair is choosing, or the team has no owner, the last stored user
    // still decides the colour. A value outside 0 to 3 gives plain grey.
    switch (get(rdram, side, select_side::colour_user)) {
    case 0: custom_colour(rdram, ctx, frame, v, v, 220); break;
    case 1: custom_colour(rdram, ctx, frame, 220, 220, v); break;
    case 2: custom_colour(rdram, ctx, frame, 220, v, v); break;
    case 3: custom_colour(rdram, ctx, frame, v, 220, v); break;
    default: custom_colour(rdram, ctx, frame, 80, 80, 80); break;
    }
}

// The side texts: the heading with the step being chosen, and the cursor's division as a list
// with the cursor's team pulsing.
void func_80063BBC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    // The count is also stored, because the label placement in func_8006428C reads the stored
    // value instead of counting again. This or func_80064064 has to run first for the two layouts
    // to agree.
    const int32_t humans = count_human_sides(rdram);
    set(rdram, human_side_count, humans);
    for (uint32_t s = 0; s < team_select_sides.count; ++s) {
        // With one human team the other side gets no text at all, and with none nothing is drawn.
        if (humans == 1 && owner_of(rdram, s) < 0) continue;
        if (humans == 0) break;
        // One human team uses a column about the screen's middle. With two, side 0 starts at x 120
        // and side 1 ends at x 200, lower down, so the two lists sit one above the other.
        const int32_t column_x = humans == 1 ? 160 : s == 0 ? 120 : 200;
        const int32_t column_y = humans == 1 ? 90 : s == 0 ? 42 : 132;
        const uint32_t side = side_at(s);
        const uint8_t state = side_state(rdram, s);
        font(rdram, ctx, font_text);
        // Brightness 0 is raised to the floor of 40, which gives the user's strongest hue for the
        // heading and for list lines that set no colour of their own.
        call_with(rdram, ctx, side_text_colour, s, 0u);
        if (state >= 1 && state <= 3) {
            const int32_t y = humans == 1 ? column_y - 28 : s == 0 ? column_y - 20 : 208;
            call_with(rdram, ctx, graphics::set_text_pen, centred_x(rdram, ctx, heading_centre), y);
            call_with(rdram, ctx, graphics::draw_text, keep_pen, keep_pen, 0u, heading_text);
            const uint32_t caption = state == 1 ? team_choice_caption : line_choice_caption;
            call_with(rdram, ctx, graphics::set_text_pen, centred_x(rdram, ctx, caption), keep_pen);
            call_with(rdram, ctx, graphics::print_at_pen, caption_format, caption);
        }
        call_with(rdram, ctx, graphics::set_text_pen, column_x, column_y);
        call_with(rdram, ctx, graphics::draw_text, keep_pen, keep_pen, 0u, list_opening);
        font(rdram, ctx, font_text);
        call_with(rdram, ctx, graphics::draw_text, keep_pen, keep_pen, 0u, list_heading);
        const int32_t division = get(rdram, side, select_side::division);
        // A division outside the table would index past the team counts, so such a side keeps its
        // heading and has no list.
        if (division < 0 || division >= static_cast<int32_t>(division_count)) continue;
        const uint32_t count = read_u8(rdram, division_team_counts.at(static_cast<uint32_t>(division)));
        for (uint32_t place = 0; place < count; ++place) {
            const int32_t id = read_u8(rdram, division_places.at(static_cast<uint32_t>(division)) + place);
            // Ids 14 and 15 take fixed texts here in place of the names in the league record.
            const uint32_t name = id == 15 ? team_15_text : id == 14 ? team_14_text : league_record(rdram, id) + league_team::name;
            int32_t x = column_x;
            if (humans == 1) {
                x = centred_x(rdram, ctx, name);
            } else if (s == 1) {
                // Side 1 is right-aligned on its column: a name 60 pixels wide starts at 200 - 60
                // = 140.
                x = column_x - static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, name));
            }
            if (id == cursor_team(rdram, s)) {
                // A pulse value of 1 gives brightness 0, the strongest hue, and 0 gives the full
                // brightness, the palest. Once the team is chosen the pulse is held at 0, so the
                // line stops changing.
                const double pulse = state == 1 ? (1.0 - read_f32(rdram, cursor_pulse_values.at(s))) * get(rdram, pulse_brightness) : 0.0;
                call_with(rdram, ctx, side_text_colour, s, static_cast<uint32_t>(trunc_w(pulse)));
            } else if (state == 1) {
                // While the team is being chosen the other names are near white, so the coloured
                // cursor line stands out. In later states this is skipped and they are left in the
                // colour set before.
                custom_colour(rdram, ctx, frame, 220, 220, 220);
            }
            call_with(rdram, ctx, graphics::set_text_pen, x, keep_pen);
            call_with(rdram, ctx, graphics::print_at_pen, team_line_format, name);
            call_with(rdram, ctx, graphics::print_at_pen, team_line_end);
        }
    }
}

// Places the division labels: one centred label with one human team, two with two.
void func_80064064(uint8_t* rdram, zirera_context* ctx) {
    const int32_t humans = count_human_sides(rdram);
    set(rdram, human_side_count, humans);
    // The images are set in a first pass, before any label is placed, because the placing below
    // depends on the sprites' widths.
    for (uint32_t s = 0; s < team_select_sides.count; ++s) {
        const uint32_t label = get(rdram, side_at(s), select_side::division_label);
        if (label == 0) continue;
        const int32_t division = get(rdram, side_at(s), select_side::division);
        call_with(rdram, ctx, graphics::set_sprite_image, label,
                  read_u32(rdram, division_label_names + 4u * static_cast<uint32_t>(division)), 1u);
    }
    // The label is moved in any state but shown in state 1 alone, so it disappears as soon as the
    // side goes on to the lines.
    auto place = [&](uint32_t s, int32_t x, int32_t y) {
        const uint32_t label = get(rdram, side_at(s), select_side::division_label);
        if (label == 0) return;
        move(rdram, label, x, y);
        if (side_state(rdram, s) == 1) {
            show(rdram, ctx, label);
        } else {
            hide(rdram, ctx, label);
        }
    };
    auto width = [&](uint32_t s) {
        const uint32_t label = get(rdram, side_at(s), select_side::division_label);
        return label == 0 ? 0 : static_cast<int32_t>(get(rdram, label, sprite::width));
    };
    // One human team centres its label: width 80 gives x 160 - 40 = 120. With two, side 1's label
    // ends at x 200, so width 80 also gives 120. With no human team the labels are left as they
    // are.
    if (humans == 1) {
        const uint32_t s = owner_of(rdram, 0) < 0 ? 1u : 0u;
        if (s == 1) hide(rdram, ctx, get(rdram, side_at(0), select_side::division_label));
        place(s, 160 - width(s) / 2, 90);
    } else if (humans == 2) {
        place(0, 120, 42);
        place(1, 200 - width(1), 132);
    }
}

// Places the side labels next to the cursor line and the users' numbers in the position lists.
void func_8006428C(uint8_t* rdram, zirera_context* ctx) {
    const int32_t humans = get(rdram, human_side_count);
    for (uint32_t s = 0; s < team_select_sides.count; ++s) {
        const uint32_t side = side_at(s);
        const uint8_t state = side_state(rdram, s);
        if (state == 1) {
            const uint32_t label = get(rdram, side, select_side::label);
            if (label == 0) continue;
            // Moves the index to the second pair of rows in label_rows, used for the single
            // centred list.
            const uint32_t m = humans == 1 ? 2 : 0;
            // List lines are 8 pixels apart, so place 3 puts the label 24 pixels below the list's
            // first row.
            const int32_t y = read_s32(rdram, label_rows + 4 * (s + m)) + 8 * get(rdram, side, select_side::place);
            int32_t x;
            if (humans == 1) {
                // The label sits 19 pixels left of the centred team name. The limit caps x, so a
                // short name, which starts further right, cannot pull the label past it.
                x = centred_x(rdram, ctx, league_record(rdram, cursor_team(rdram, s)) + league_team::name) - 19;
                const int32_t limit = read_s32(rdram, label_limits + 4 * s);
                if (x > limit) x = limit;
            } else {
                x = read_s32(rdram, label_columns + 4 * s);
            }
            if (s == 1) {
                // The position is worked out as for side 0 and then reflected: x 20 with width 30
                // gives 320 - 20 - 30 = 270. The sprite's item is flipped as well, so the label
                // faces the list from the other side.
                x = mirrored_x(rdram, label, x);
                mirror_item(rdram, ctx, label);
            }
            move(rdram, label, x, y);
            call_with(rdram, ctx, graphics::apply_sprite, label);
        } else if (state == 2 || state == 3) {
            // Side 0 holds users 0 and 1, side 1 users 2 and 3.
            for (uint32_t u = 2 * s; u < 2 * s + 2; ++u) {
                const uint32_t number = get(rdram, user_at(static_cast<int32_t>(u)), select_user::number);
                if (number == 0) continue;
                int32_t x = read_s32(rdram, label_columns + 4 * s);
                if (s == 1) {
                    x = mirrored_x(rdram, number, x);
                    mirror_item(rdram, ctx, number);
                }
                // The same row formula as the cursor sprites in func_800637C8, but 16 pixels
                // lower, so the two must change together.
                const int32_t y =
                    (get(rdram, user_table.at(u), user_record::first_selection) - get(rdram, side, select_side::first_row)) * row_height + 106;
                move(rdram, number, x, y);
                // y below 106 means the selection lies above the first visible row, so the number
                // is hidden until the list scrolls back to it.
                if (y < 106) {
                    hide(rdram, ctx, number);
                } else {
                    show(rdram, ctx, number);
                }
            }
        }
    }
}

// Advances the two cursor pulses; a side whose grid changed takes the other side's phase.
void func_80064500(uint8_t* rdram, zirera_context*) {
    const float clock = get(rdram, match_flow::game_clock);
    double dt = static_cast<double>(clock - get(rdram, cursor_pulse_clock));
    // A long gap between calls, such as a load, would make the pulse jump, so an overlong step is
    // replaced by a fixed one.
    if (dt >= get(rdram, pulse_step_limit)) dt = get(rdram, pulse_step_fallback);
    auto phase = [&](uint32_t k) { return read_f32(rdram, cursor_pulse_phase.at(k)); };
    auto set_phase = [&](uint32_t k, double v) { write_f32(rdram, cursor_pulse_phase.at(k), to_single(v)); };
    const double period = get(rdram, pulse_period);
    // With both flags set there is no running phase to copy. Both restart at 0, and with the flags
    // now clear the loop below adds the step to each, so they stay equal.
    if (read_u8(rdram, grid_dirty.at(0)) != 0 && read_u8(rdram, grid_dirty.at(1)) != 0) {
        set_phase(0, 0.0);
        set_phase(1, 0.0);
        write_u8(rdram, grid_dirty.at(0), 0);
        write_u8(rdram, grid_dirty.at(1), 0);
    }
    for (uint32_t k = 0; k < 2; ++k) {
        if (read_u8(rdram, grid_dirty.at(k)) == 0) {
            set_phase(k, phase(k) + dt);
            continue;
        }
        const uint32_t other = k ^ 1;
        // Takes the other side's place in its cycle, shortened to three quarters: 0.4 of a cycle
        // gives 0.3. Past the limit side k restarts at 0 instead and the other side keeps its
        // phase.
        const double r = fraction(phase(other) * period) * 0.75;
        if (r >= get(rdram, pulse_resync_limit)) {
            set_phase(k, 0.0);
        } else {
            set_phase(k, r + dt);
            // Both sides must end this call at r + dt. When k is 0 the loop has still to add dt to
            // side 1, so that side gets r alone. When k is 1 side 0 has had its turn already, so
            // it gets the step here.
            set_phase(other, k == 0 ? r : r + dt);
        }
        write_u8(rdram, grid_dirty.at(k), 0);
    }
    const double angle = get(rdram, pulse_angle);
    for (uint32_t k = 0; k < 2; ++k) {
        const double f = fraction(phase(k) * period);
        // A raised cosine, which turns the range -1 to 1 into 0 to 1. As f nears 1 the cosine's
        // argument nears 0 and the value nears 1. The clamp holds the result inside 0 to 1
        // whatever the rounding.
        double v = (std::cos(angle * (1.0 - f)) + 1.0) * 0.5;
        v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
        write_f32(rdram, cursor_pulse_values.at(k), to_single(v));
    }
    set(rdram, cursor_pulse_clock, clock);
}

// Both cursors on one team blink in step; when they part both restart together.
void func_800647E8(uint8_t* rdram, zirera_context* ctx) {
    const bool first = side_state(rdram, 0) == 1, second = side_state(rdram, 1) == 1;
    // When neither side is choosing a team, the shared flag keeps its last value.
    if (!first && !second) return;
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t count = read_u8(rdram, division_team_counts.at(d));
        for (int32_t place = static_cast<int32_t>(count) - 1; place >= 0; --place) {
            const int32_t id = read_u8(rdram, division_places.at(d) + static_cast<uint32_t>(place));
            // Counts just the sides still in state 1. When one side settles on the shared team,
            // the count falls to 1, which is treated as the cursors parting.
            const int pointing = (first && cursor_team(rdram, 0) == id) + (second && cursor_team(rdram, 1) == id);
            if (pointing == 2) {
                // Restarts the pulses on the change alone. Doing it on every call while the
                // cursors stay together would hold both phases near 0 and stop the blinking.
                if (get(rdram, cursors_shared) == 0) {
                    write_u8(rdram, grid_dirty.at(0), 1);
                    write_u8(rdram, grid_dirty.at(1), 1);
                    call_with(rdram, ctx, update_cursor_pulses);
                }
                set(rdram, cursors_shared, static_cast<uint8_t>(1));
            } else if (pointing == 1 && get(rdram, cursors_shared) == 1) {
                set(rdram, cursors_shared, static_cast<uint8_t>(0));
                // The flag is already cleared above, so when the loop meets the team under the
                // second cursor it does not restart the pulses again.
                write_u8(rdram, grid_dirty.at(0), 1);
                write_u8(rdram, grid_dirty.at(1), 1);
                call_with(rdram, ctx, update_cursor_pulses);
            }
        }
    }
}

// Puts the team's uniform images on the side's models and reloads its logo.
void func_800649D8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const int32_t team = arg_s32(ctx, 0);
    const uint32_t s = arg_u32(ctx, 1) & 1u;
    const uint32_t short_name = league_record(rdram, team) + league_team::short_name;
    const uint32_t name = frame.local(buffer_a);
    const uint32_t handle = frame.local(handle_a);
    call_with(rdram, ctx, kernel::print_text, name, uniform_format, short_name);
    // The placeholders are the same for both uniforms, so they are looked up once before the loop.
    const uint32_t placeholder_image = call_with(rdram, ctx, kernel::find_image, placeholder_second, frame.local(handle_b));
    const uint32_t placeholder_palette = call_with(rdram, ctx, kernel::find_palette, placeholder_first, frame.local(handle_b));
    // Pass 0 uses the plain uniform name. Pass 1 appends a suffix to the same buffer, so the
    // passes cannot be swapped or repeated without building the name again.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) call_with(rdram, ctx, kernel::append_string, name, second_uniform_suffix);
        const uint32_t team_image = call_with(rdram, ctx, kernel::find_image, name, handle);
        const uint32_t team_palette = call_with(rdram, ctx, kernel::find_palette, name, handle);
        replace_image(rdram, ctx, frame, uniform_models[s][2 * pass], team_image, placeholder_image, 0x18);
        replace_image(rdram, ctx, frame, uniform_models[s][2 * pass + 1], team_palette, placeholder_palette, 0x14);
    }
    const uint32_t side = side_at(s);
    const uint32_t logo = get(rdram, side, select_side::logo);
    // Without a logo sprite the side's logo asset is not loaded either.
    if (logo == 0) return;
    const uint32_t logo_name = frame.local(buffer_b);
    call_with(rdram, ctx, kernel::copy_string, logo_name, short_name);
    call_with(rdram, ctx, kernel::append_string, logo_name, logo_suffix);
    // The load goes to the side's own heap and registry marks, replacing the logo loaded there
    // before. It has to come before the sprite is given the image's name, so that the name finds
    // the new image.
    call_with(rdram, ctx, kernel::load_asset_into, logo_asset_first + static_cast<uint32_t>(team),
              get(rdram, side, select_side::logo_heap_mark), get(rdram, side, select_side::logo_registry_mark));
    call_with(rdram, ctx, graphics::set_sprite_image, logo, logo_name, 1u);
    // logo_refresh_enabled is 0 during set-up in func_80065A0C, where side 1 is loaded straight
    // after side 0 and needs no repair. The repair uses side 1's assigned team id, not the team
    // under its cursor.
    const uint32_t other_logo = get(rdram, side_at(1), select_side::logo);
    // Reloading side 0's asset drops side 1's later resources: side 1 names its logo again.
    if (s == 0 && other_logo != 0 && get(rdram, logo_refresh_enabled) == 1) {
        const int32_t other_team = get(rdram, team_table.at(1), team_choice::team_id);
        call_with(rdram, ctx, kernel::copy_string, logo_name, league_record(rdram, other_team) + league_team::short_name);
        call_with(rdram, ctx, kernel::append_string, logo_name, second_logo_suffix);
        call_with(rdram, ctx, graphics::set_sprite_image, other_logo, logo_name, 1u);
    }
}

// A card's four rating bars, each one row high and 18 to 35 pixels long.
void func_80064D48(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t slot = arg_u32(ctx, 0);
    const int32_t team = arg_s32(ctx, 1);
    const uint32_t item = arg_u32(ctx, 2);
    const uint32_t profile = player_profile_at(rdram, roster_profile(rdram, team, item));
    // Each row gives a value, the range it is measured against and the bar's top line in the card;
    // the tops are 9 lines apart. Offset 0x10 is a rating from 3 to 27 here, while
    // draw_goalie_figures reads the same offset of a goalie as the average.
    const struct {
        float value, lo, hi;
        int32_t y0;
    } bars[4] = {
        {static_cast<float>(read_s8(rdram, profile + 0x1A)), 20.0f, 90.0f, 7},
        {read_f32(rdram, profile + 0x10), 3.0f, 27.0f, 16},
        {static_cast<float>(read_s8(rdram, profile + 0x1E)), 20.0f, 70.0f, 25},
        {static_cast<float>(read_s8(rdram, profile + 0x1D)), 20.0f, 75.0f, 34},
    };
    for (const auto& bar : bars) {
        // The first two floats go in f12 and f14 and the third as raw bits in the third integer
        // argument, as the MIPS calling convention has it. The result must be read before another
        // call replaces it.
        set_f12(ctx, bar.value);
        set_f14(ctx, bar.lo);
        set_arg(ctx, 2, float_to_bits(bar.hi));
        call_address(rdram, ctx, simulation::ramp);
        const float t = float_result(ctx);
        frame.set_outgoing_arg(4, static_cast<uint32_t>(bar.y0 + 1));
        frame.set_outgoing_arg(5, bar_colour);
        // The bar starts at x 40 and its right edge runs from 58 to 75 as t goes from 0 to 1. A
        // value of 55 in the range 20 to 90 is halfway, t 0.5, and 66.5 is cut to 66.
        call_with(rdram, ctx, graphics::fill_slot, slot, 40u, static_cast<uint32_t>(bar.y0),
                  static_cast<uint32_t>(trunc_w(58.0f + 17.0f * t)));
    }
}

// A card's player name, centred on the 76-pixel card.
void func_80064FB4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t slot = arg_u32(ctx, 0);
    const int32_t team = arg_s32(ctx, 1);
    const uint32_t item = arg_u32(ctx, 2);
    const uint32_t name = player_profile_at(rdram, roster_profile(rdram, team, item)) + player_profile::name;
    font(rdram, ctx, font_text);
    frame.set_outgoing_arg(4, name);
    // centred_x centres on the 320-pixel screen; taking off 122, which is 160 - 38, moves the
    // centre to the card's. A name 40 pixels wide starts at 140 on the screen and at 18 on the
    // card.
    call_with(rdram, ctx, graphics::render_slot_text, slot, static_cast<uint32_t>(centred_x(rdram, ctx, name) - 122), 36u, 8u);
}

// A card's jersey-number image.
void func_80065118(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t slot = arg_u32(ctx, 0);
    const int32_t team = arg_s32(ctx, 1);
    const uint32_t item = arg_u32(ctx, 2);
    const uint32_t name = frame.local(buffer_a);
    // The image name is built from the team's short name and the player's number, so the team's
    // roster asset has to be loaded before the paste can find it. func_800651D0 keeps that order.
    call_with(rdram, ctx, jersey_image_name, name, league_record(rdram, team) + league_team::short_name,
              roster_profile(rdram, team, item));
    call_with(rdram, ctx, graphics::paste_into_slot, name, 0u, 0u, slot);
}

// Loads a side's roster asset and redraws its fifteen cards and its team's models.
void func_800651D0(uint8_t* rdram, zirera_context* ctx) {
    // The wait that follows lets the queued graphics tasks finish before the load and the redraw
    // overwrite images they may still be using.
    const uint32_t s = arg_u32(ctx, 0) & 1u;
    while (get(rdram, kernel::gfx_tasks_queued) != 0) idle_yield(rdram, ctx);
    const uint32_t side = side_at(s);
    const int32_t team = cursor_team(rdram, s);
    // Loading at the side's own marks replaces its previous roster, so repeated cursor moves reuse
    // the same space.
    call_with(rdram, ctx, kernel::load_asset_into, roster_asset_first + static_cast<uint32_t>(team),
              get(rdram, side, select_side::roster_heap_mark), get(rdram, side, select_side::roster_registry_mark));
    for (uint32_t k = 0; k < side_cards; ++k) {
        const uint32_t slot = read_u8(rdram, card_slots + k) + side_cards * s;
        const uint32_t item = read_u8(rdram, card_items + k);
        // The slot is restored first, since number, name and bars are drawn onto it and would
        // otherwise pile up on the last team's card.
        call_with(rdram, ctx, graphics::restore_slot, slot);
        call_with(rdram, ctx, paste_card_number, slot, team, item);
        call_with(rdram, ctx, write_card_name, slot, team, item);
        call_with(rdram, ctx, draw_card_bars, slot, team, item);
    }
    call_with(rdram, ctx, dress_side, team, s);
}

// Shows the number sprites of the side's joined users.
void func_8006587C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0) & 1u;
    for (uint32_t u = 2 * s; u < 2 * s + 2; ++u) {
        // Tests the user's general record, not the selection record, whose state field has a
        // different meaning.
        if (get(rdram, user_table.at(u), user_record::state) == 1) {
            show(rdram, ctx, get(rdram, user_at(static_cast<int32_t>(u)), select_user::number));
        }
    }
}

// The side's label with the user's number (side record in s0, user in a3).
void func_80065904(uint8_t* rdram, zirera_context* ctx) {
    // The side record arrives in a saved register and not as an argument, so it has to be read
    // before anything changes s0.
    create_label(rdram, ctx, Regs{ctx}.s0(), arg_u32(ctx, 3));
}

// Loads both sides' cards and models at set-up.
void func_80065A0C(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, logo_refresh_enabled, static_cast<uint8_t>(0));
    // Side 0 goes first because loading its assets drops the resources side 1 loaded later. The
    // flag is off meanwhile, so the logo of side 1 is not renamed before its own load.
    call_with(rdram, ctx, load_side, 0u);
    call_with(rdram, ctx, load_side, 1u);
    set(rdram, logo_refresh_enabled, static_cast<uint8_t>(1));
}

// Moves the goalie cards into place and lowers the title bar.
void func_80065BFC(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t s = 0; s < team_select_sides.count; ++s) {
        const uint32_t card = get(rdram, side_at(s), select_side::goalie_card_object);
        // Adds to the stored coordinate, so a second call on the same cards would move them
        // another 10 units.
        if (card != 0) write_f32(rdram, card + 0x30, read_f32(rdram, card + 0x30) + 10.0f);
    }
    const uint32_t bar = get(rdram, select_title_bar);
    if (bar == 0) return;
    set(rdram, bar, sprite::depth, static_cast<uint16_t>(648));
    call_with(rdram, ctx, graphics::apply_sprite, bar);
}

// Creates the four users' cursor and number sprites, hidden.
void func_80065CD8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t name = frame.local(buffer_a);
    for (uint32_t u = 0; u < team_select_users.count; ++u) {
        const uint32_t record = team_select_users.at(u);
        call_with(rdram, ctx, kernel::copy_string, name, cursor_name_stem);
        call_with(rdram, ctx, kernel::append_string, name, read_u32(rdram, cursor_name_suffixes + 4 * u));
        set(rdram, record, select_user::state, static_cast<uint8_t>(0));
        // The name buffer is used again for the number sprite below, so the cursor has to be
        // created before the next text is printed into it.
        const uint32_t cursor = call_with(rdram, ctx, graphics::create_sprite, name, 0u, 0u);
        set(rdram, record, select_user::cursor, cursor);
        hide(rdram, ctx, cursor);
        call_with(rdram, ctx, kernel::print_text, name, number_format, u + 1);
        const uint32_t number = call_with(rdram, ctx, graphics::create_sprite, name, 0u, 0u);
        set(rdram, record, select_user::number, number);
        hide(rdram, ctx, number);
    }
}

// Turntable routines of the scene's goalie cards, position-slot boards and team boards.
void func_80067BF8(uint8_t* rdram, zirera_context* ctx) { run_board(rdram, ctx); }
// The three routines share one body because run_board picks the turntable and the rate from the
// object's id. Which of them is installed does not change the result.
void func_80067CF4(uint8_t* rdram, zirera_context* ctx) { run_board(rdram, ctx); }
void func_80067E38(uint8_t* rdram, zirera_context* ctx) { run_board(rdram, ctx); }

// Creation callback of the screen's scene objects: records each board and card in its side and
// installs its turntable routine.
void func_80067F08(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    const int16_t phase = static_cast<int16_t>(arg_u32(ctx, 1));
    // Acts on phase 1 alone; for other phases the object is returned unchanged.
    if (phase == 1) {
        const int32_t id = static_cast<int32_t>(get(rdram, object, instance::user));
        uint32_t routine = 0;
        if (id == 0 || id == 1) {
            set(rdram, side_at(static_cast<uint32_t>(id)), select_side::team_board_object, object);
            routine = team_board_routine;
        } else if (id >= 100 && id <= 109) {
            // The same split of ids as in board_turntable. The two must stay in step, or an object
            // would be recorded under one slot and turn with the record of another.
            const int32_t k = id - 100;
            const uint32_t side = k < 6 ? static_cast<uint32_t>(k / 3) : static_cast<uint32_t>((k - 6) / 2);
            const uint32_t slot = k < 6 ? static_cast<uint32_t>(k % 3) : static_cast<uint32_t>(3 + (k - 6) % 2);
            write_u32(rdram, side_at(side) + select_side::slot_objects + 4 * slot, object);
            routine = slot_board_routine;
        } else if (id == 200 || id == 201) {
            routine = goalie_card_routine;
        }
        if (routine != 0) {
            set(rdram, object, instance::callback, routine);
            // Runs the new routine once with a nonzero phase, so the turntable has its rate and
            // rotation before the first call that advances it.
            call_with(rdram, ctx, routine, object, 1u);
            // func_80065BFC finds the goalie cards through this field and skips a side where it is
            // zero.
            if (id == 200 || id == 201) set(rdram, side_at(static_cast<uint32_t>(id - 200)), select_side::goalie_card_object, object);
        }
    }
    set_result(ctx, object);
}

} // extern "C"
