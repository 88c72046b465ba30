// The pause menu: five picture items under a title, two team panels sliding in from the sides
// with each team's name, logo, score and player indicators; its driver also runs the option
// screens inside the paused frame. Every sprite the pool could not make is left alone.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;
namespace match = brelk::game::front_end::match_flow::match;
namespace league = brelk::game::mode_screens;

namespace {

// The list: item pictures and their widths, the title picture and the palettes that mark the
// selected item (on opening, and when the cursor moves up or down).
constexpr uint32_t item_count = 5;
// Each 4-byte record holds the address of a picture name, which func_8001D438 copies into its
// frame before creating the sprite.
constexpr RecordArray item_picture_names{0x800A4044, 4, item_count};
// Signed 16-bit pixel widths, used to centre each picture on the 320-pixel line before its sprite
// exists.
constexpr RecordArray item_picture_widths{0x800A4070, 2, item_count};
constexpr uint32_t title_picture_name = 0x800AC570;
constexpr uint32_t palette_selected = 0x800AC578, palette_other = 0x800AC584;
constexpr uint32_t palette_up_new = 0x800AC5AC, palette_up_old = 0x800AC5B8;
constexpr uint32_t palette_down_new = 0x800AC5C0, palette_down_old = 0x800AC5CC;
constexpr uint8_t title_alpha = 0xC0;

// Texts of the list frame.
constexpr uint32_t title_text = 0x800AC58C;
constexpr uint32_t title_text_size = 10;
constexpr uint32_t title_format = 0x800AC598;
constexpr uint32_t pausing_user_format = 0x800AC59C;
constexpr uint32_t pausing_user_print_format = 0x800AC5A8;

// The team panels: their sprites, where they are and how many each has; their texts.
constexpr RecordArray pause_team_panels{0x800C7168, 28, 2};  // seven sprite words per team
// Half the distance between the two panels: the left fill stands at x 122 minus this, the right
// one at 122 plus it. func_800190A4 shrinks it frame by frame, and a rebuild for an item other
// than 0 starts from the value left here.
constexpr Global<int16_t> pause_panel_offset{0x800C71A0};
// How many of a team's seven words are in use: 7 with the divider, 6 without it. Deleting and
// sliding loop to this count, so it must match what func_8001D18C last built.
constexpr Global<int16_t> pause_panel_count{0x800C71A2};
// The camera state in force before func_8001D438 set it to 1; func_80018E74 puts it back.
constexpr Global<uint32_t> pause_saved_camera_state{0x800C71A4};
constexpr Global<float> camera_caption_timer{0x800C71A8};
// Besides being shown, the title's width decides where the sliding panels come to rest.
constexpr Global<uint32_t> pause_title_sprite{0x800C7294};
constexpr uint32_t score_format = 0x800AC548, shots_format = 0x800AC554, third_format = 0x800AC560;
constexpr uint32_t logo_suffix = 0x800AC540;
constexpr uint32_t fill_colour = 0x800A4364, line_colour = 0x800A4368, divider_colour = 0x800A436C;
// Address of a float added to an indicator's time before it is cut to a whole number.
constexpr uint32_t time_bias = 0x800AC5D4;
// At 200 the left fill starts at x -78 and its right frame line ends at 0; the right fill starts
// at 322 with its left line at 320. Both panels are then just outside a 320-pixel picture.
constexpr int16_t fresh_panel_offset = 200;

// The menu background's two halves.
constexpr uint32_t background_left_name = 0x800ABDE8, background_right_name = 0x800ABDF0;
constexpr uint32_t background_palette_name = 0x800ABDF8;
constexpr uint16_t background_depth = 0xFE00;

// Slots of the pausing user's button layout the list reads.
constexpr uint32_t slot_up = 2, slot_down = 3, slot_accept = 4, slot_resume = 7, slot_back = 8;

// Sound events of the pause beyond the menus' own.
constexpr uint32_t event_camera_back = 65, event_camera_forward = 66, event_quit = 67;

// The menu's own routines, called by address as the game does.
constexpr uint32_t delete_team_panels = 0x80018D00;
constexpr uint32_t draw_team_panels = 0x800190A4;
constexpr uint32_t build_team_panels = 0x8001D18C;

constexpr float caption_seconds = 3.0f;
constexpr uint32_t name_buffer_size = 32;
constexpr uint32_t text_buffer_size = 64;

// The frame of the routines that format and draw: a handle slot, two text buffers.
constexpr uint32_t frame_size = 0x18 + 8 + name_buffer_size + text_buffer_size;
// The frame is laid out as 8 bytes for the palette handle at 0x18, the name buffer at 0x20 and the
// text buffer at 0x40, which ends at frame_size, 0x80. A change to one size moves everything
// behind it.
constexpr uint32_t handle_slot = 0x18;
constexpr uint32_t name_buffer = 0x20;
constexpr uint32_t text_buffer = name_buffer + name_buffer_size;

// Word 0 is the fill. A zero in team 0's word 0 is also the sign that no panels exist.
uint32_t panel_sprite(const uint8_t* rdram, uint32_t team, uint32_t k) { return read_u32(rdram, pause_team_panels.at(team) + 4 * k); }
uint32_t item_sprite(const uint8_t* rdram, uint32_t item) { return read_u32(rdram, pause_item_sprites.at(item)); }

void event(uint8_t* rdram, zirera_context* ctx, uint32_t id) { call_with(rdram, ctx, audio::interface_event, id); }

// Clearing the slot after the delete makes a second call harmless, so callers need not know
// whether the sprite still exists.
void delete_chain_at(uint8_t* rdram, zirera_context* ctx, uint32_t slot) {
    const uint32_t s = read_u32(rdram, slot);
    if (s == 0) return;
    call_with(rdram, ctx, graphics::delete_sprite_chain, s);
    write_u32(rdram, slot, 0);
}

// Copies a string into a buffer of `size` bytes, cut to it.
void copy_cut(uint8_t* rdram, uint32_t buffer, uint32_t size, uint32_t string, uint32_t at = 0) {
    // Starting at `at` lets the same routine append: pass the current length and the copy
    // overwrites the old terminator.
    uint32_t n = at;
    // One byte is kept back for the terminator, so a 32-byte buffer takes at most 31 characters.
    for (uint32_t i = 0; n + 1 < size; ++i) {
        const uint8_t c = read_u8(rdram, string + i);
        if (c == 0) break;
        write_u8(rdram, buffer + n++, c);
    }
    // Written even when nothing was copied, so the buffer always ends in a zero as long as `at` is
    // below `size`.
    write_u8(rdram, buffer + n, 0);
}
uint32_t text_length(const uint8_t* rdram, uint32_t string) {
    uint32_t n = 0;
    while (read_u8(rdram, string + n) != 0) ++n;
    return n;
}

// Gives a sprite the palette named `name`.
void set_palette(uint8_t* rdram, zirera_context* ctx, uint32_t s, uint32_t name, uint32_t handle) {
    // The lookup runs even when there is no sprite to colour; only the store depends on it.
    // Callers apply the sprite afterwards.
    const uint32_t palette = call_with(rdram, ctx, kernel::find_palette, name, handle);
    if (s != 0) set(rdram, s, sprite::colour, palette);
}

int32_t game_state(const uint8_t* rdram) { return get(rdram, match_flow::match_state, match::game_state); }

// The pausing user's button layout, 0 when nobody pauses.
uint32_t pausing_layout(const uint8_t* rdram) {
    // The flag is the pausing user's number counted from 1, so 1 selects user record 0 and 4
    // selects record 3. The mask keeps the index within four records.
    const uint32_t flag = get(rdram, pause_flag);
    if (flag == 0) return 0;
    return get(rdram, simulation::user_table.at((flag - 1) & 3u), simulation::user_record::pad_record);
}

bool slot_fires(uint8_t* rdram, zirera_context* ctx, uint32_t layout, uint32_t slot) {
    // A layout is an array of signed 16-bit channel numbers, one per action: slot 4, accept, is
    // read at byte 8. The list therefore follows the user's own button assignment.
    const int32_t channel = read_s16(rdram, layout + 2 * slot);
    return call_with(rdram, ctx, kernel::channel_event_in_frame, channel, kernel::event_press) != 0;
}

// The chosen camera view is taken at once: saved as the option, its routine installed, its
// name shown for three seconds; during play the routine starts on it.
void apply_view(uint8_t* rdram, zirera_context* ctx) {
    // The view is used as a table index, so callers wrap it to 0 up to camera_view_count - 1 and
    // store it before coming here.
    const uint32_t view = static_cast<uint32_t>(get(rdram, camera_view));
    set(rdram, camera_view_option, static_cast<int16_t>(view));
    const uint32_t routine = read_u32(rdram, camera_view_routines.at(view));
    set(rdram, camera_view_routine, routine);
    set(rdram, camera_caption_timer, caption_seconds);
    // The routine is called directly with 1 only in the play state; in other states it is just
    // installed.
    if (game_state(rdram) == match_flow::state_play) call_with(rdram, ctx, routine, 1u);
    set(rdram, paused_camera_update, uint8_t{1});
}

// A text centred in a panel's 68-pixel column.
int32_t centred_in_panel(uint8_t* rdram, zirera_context* ctx, int32_t column, uint32_t text) {
    // The column is the 76-pixel fill less 4 pixels on each side. A text 40 pixels wide starts 14
    // pixels into it.
    return column + (68 - static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, text))) / 2;
}

void draw_centred_format(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, int32_t column, int32_t y, uint32_t format,
                         int32_t value) {
    // The text has to be in the buffer first, because the centring on the next line measures the
    // buffer. Whatever the caller had there is overwritten.
    call_with(rdram, ctx, kernel::print_text, buffer, format, value);
    call_with(rdram, ctx, graphics::draw_text, centred_in_panel(rdram, ctx, column, buffer), y, 7u, buffer);
}

// The indicator rows of a team's panel: each indicator's player name and time. A row of the
// regrouped table holds twelve pointers, so at most twelve are read.
void draw_indicators(uint8_t* rdram, zirera_context* ctx, uint32_t team, int32_t x, int32_t y, uint32_t buffer) {
    // The rows come from the table that func_8001D18C has regrouped on a fresh pause, one row per
    // team.
    const uint32_t row = match_flow::hud_indicators_by_team.at(team);
    for (uint32_t k = 0; k < match_flow::hud_indicator_row_length; ++k) {
        const uint32_t entry = read_u32(rdram, row + 4 * k);
        // A zero pointer ends a row that is not full.
        if (entry == 0) break;
        const int32_t line_y = y + 88 + 8 * static_cast<int32_t>(k);
        const uint8_t line = get(rdram, entry, match_flow::hud_indicator::line);
        const float time = get(rdram, entry, match_flow::hud_indicator::time);
        // Bit 1 of the line byte wins and gives colour 15; otherwise a time of exactly zero gives
        // 4 and a running time gives 6.
        const uint32_t colour = (line & 0x02) != 0 ? 15u : time == 0.0f ? 4u : 6u;
        const uint32_t player = get(rdram, entry, match_flow::hud_indicator::player);
        const int8_t side = get(rdram, player, players::player::team);
        // The team is taken from the player, not from the panel, and the mask keeps the index to
        // the two teams.
        const uint32_t id = get(rdram, players::team_table.at(static_cast<uint32_t>(side) & 1u), players::team::team_id);
        const uint32_t line_up = league::league_team_at(rdram, id);
        // The bits above the lowest three pick a group of five 16-bit player numbers, and the
        // index picks one within it. A line byte of 0x10 gives group 2, so with index 3 the number
        // is read at 20 + 6 = 26 bytes into the skaters.
        const int16_t profile = read_s16(rdram, line_up + league::league_team::skaters + 10u * (line >> 3) +
                                                    2u * get(rdram, entry, match_flow::hud_indicator::index));
        call_with(rdram, ctx, graphics::draw_text, x, line_y, colour,
                  league::player_profile_at(rdram, static_cast<uint32_t>(static_cast<int32_t>(profile))));
        // The leading space counts in the width measured below, which keeps a gap between the time
        // and whatever is drawn to its left. The time itself is written from the second byte.
        write_u8(rdram, buffer, ' ');
        call_with(rdram, ctx, match_flow::format_minutes_seconds, buffer + 1, trunc_w(time + read_f32(rdram, time_bias)));
        const int32_t width = static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, buffer));
        // Aligns the time to the right edge of the column: a text 30 pixels wide starts at x + 38.
        call_with(rdram, ctx, graphics::draw_text, x + 68 - width, line_y, colour, buffer);
    }
}

} // namespace

extern "C" {

// Deletes the two team panels.
void func_80018D00(uint8_t* rdram, zirera_context* ctx) {
    // Makes repeated calls harmless; func_8001DA24 can ask for the deletion twice in one frame
    // when the options item is accepted.
    if (panel_sprite(rdram, 0, 0) == 0) return;
    const int32_t count = get(rdram, pause_panel_count);
    for (uint32_t t = 0; t < 2; ++t) {
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t s = panel_sprite(rdram, t, static_cast<uint32_t>(k));
            // A word may be zero inside the count when its sprite could not be created.
            if (s != 0) call_with(rdram, ctx, graphics::delete_sprite_chain, s);
        }
    }
    // Only the first word is cleared, because it is the one tested for existing panels. The other
    // words keep old handles, so they must not be used before that test.
    write_u32(rdram, pause_team_panels.at(0), 0);
}

// Creates the two halves of the menu background; outside the pause they lie behind everything.
void func_80018DB4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    // Accepting the options item sets the mode to 1 before it asks for a background, so there the
    // halves keep the depth they were created with.
    const bool behind = get(rdram, pause_menu_mode) == 0;
    const uint32_t left = call_with(rdram, ctx, graphics::create_sprite, background_left_name, 0u, 0u);
    write_u32(rdram, menu_backdrop_sprites.at(0), left);
    if (left != 0) {
        // Depth and palette are written before the sprite is applied, in both halves.
        if (behind) set(rdram, left, sprite::depth, background_depth);
        call_with(rdram, ctx, graphics::apply_sprite, left);
    }
    const uint32_t right = call_with(rdram, ctx, graphics::create_sprite, background_right_name, 256u, 0u);
    write_u32(rdram, menu_backdrop_sprites.at(1), right);
    if (right != 0) {
        // Only the right half is given a palette by name; the left one keeps its own.
        set_palette(rdram, ctx, right, background_palette_name, frame.local(handle_slot));
        if (behind) set(rdram, right, sprite::depth, background_depth);
        call_with(rdram, ctx, graphics::apply_sprite, right);
    }
}

// Closes the pause menu's sprites: the camera gets its state back, the title and the items go
// (item 2 stays when it becomes the replay's caption).
void func_80018E74(uint8_t* rdram, zirera_context* ctx) {
    // Nonzero leaves item 2's sprite alive and its slot filled; the other four items are deleted
    // and their slots cleared.
    const uint32_t keep = arg_u32(ctx, 0);
    set(rdram, paused_camera_update, uint8_t{0});
    set(rdram, graphics::camera_state, static_cast<int16_t>(get(rdram, pause_saved_camera_state)));
    const uint32_t title = get(rdram, pause_title_sprite);
    if (title != 0) call_with(rdram, ctx, graphics::delete_sprite_chain, title);
    for (uint32_t i = 0; i < item_count; ++i) {
        if (i == 2 && keep != 0) continue;
        delete_chain_at(rdram, ctx, pause_item_sprites.at(i));
    }
}

// The panels' texts (name, score, shots, the third counter and the indicator rows), and one
// step of their slide toward rest.
void func_800190A4(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t buffer = frame.local(text_buffer);
    // Without panels there is nothing to label and nothing to slide.
    if (panel_sprite(rdram, 0, 0) == 0) return;
    call_with(rdram, ctx, graphics::select_font, 6u);
    const bool rules = get(rdram, game_options, game_option::rules_option) != 0;
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t fill = panel_sprite(rdram, t, 0);
        if (fill == 0) continue;
        // Text positions are taken from the fill sprite, so the texts travel with the panel during
        // the slide. They are drawn before this frame's step, at the place the fill had on entry.
        const int32_t x = get(rdram, fill, sprite::x) + 4, y = get(rdram, fill, sprite::y) + 6;
        const uint32_t team = players::team_table.at(t);
        call_with(rdram, ctx, format_team_name, static_cast<uint32_t>(get(rdram, team, players::team::team_id)), buffer);
        call_with(rdram, ctx, graphics::draw_text, centred_in_panel(rdram, ctx, x, buffer), y, 8u, buffer);
        draw_centred_format(rdram, ctx, buffer, x, y + 52, score_format, get(rdram, team, players::team::score));
        draw_centred_format(rdram, ctx, buffer, x, y + 60, shots_format, get(rdram, team, players::team::shots));
        if (rules) draw_centred_format(rdram, ctx, buffer, x, y + 68, third_format, get(rdram, team, players::team::third_counter));
        // The indicator rows start at y + 88, below the counters.
        if (rules || get(rdram, match_flow::hud_indicator_list) != 0) draw_indicators(rdram, ctx, t, x, y, buffer);
    }

    const uint32_t title = get(rdram, pause_title_sprite);
    const int32_t title_width = title != 0 ? get(rdram, title, sprite::width) : 0;
    // The rest position follows the title's width: a title of 160 pixels gives half 120 and target
    // 122, which puts the left fill at x 0 and the right one at 244. With no title sprite the
    // target is 42.
    const int32_t half = (title_width + 80) / 2;
    const int32_t target = half + 2;
    const int32_t offset = get(rdram, pause_panel_offset);
    // At rest the routine ends here, so the sound at the bottom is not repeated on later frames.
    if (offset <= target) return;
    // Speed is in pixels per unit of frame time and drops as the title gets wider. With half 120
    // it is 390, so a frame time of 0.02 gives 7.8 + 0.5, rounded to a step of 8.
    int32_t step = round_w(get(rdram, kernel::frame_time) * static_cast<float>(990 - 5 * half) + 0.5f);
    // Shortens the last step to land exactly on the target: at offset 128 with target 122, a step
    // of 8 would reach 120, so it becomes 6.
    if (offset - step < target) step = offset - target;
    const int32_t count = get(rdram, pause_panel_count);
    for (uint32_t t = 0; t < 2; ++t) {
        for (int32_t k = 0; k < count; ++k) {
            // Each sprite of a panel moves by the same step, the left panel rightwards and the
            // right one leftwards, so fill, lines and logo stay together.
            const uint32_t s = panel_sprite(rdram, t, static_cast<uint32_t>(k));
            if (s == 0) continue;
            set(rdram, s, sprite::x, static_cast<int16_t>(get(rdram, s, sprite::x) + (t == 0 ? step : -step)));
            call_with(rdram, ctx, graphics::apply_sprite, s);
        }
    }
    set(rdram, pause_panel_offset, static_cast<int16_t>(offset - step));
    // Plays once, on the frame the panels arrive. The step test leaves out a frame in which
    // nothing moved.
    if (offset - step == target && step != 0) event(rdram, ctx, event_accept);
}

// Deletes the menu panel's sprites: the item or edge sprites, the fill and the panel picture.
void func_800195F4(uint8_t* rdram, zirera_context* ctx) {
    // These are the slots the pause list also uses. func_8001D438 writes them without deleting
    // what they hold, so they have to be emptied before the list is opened again.
    for (uint32_t i = 0; i < item_count; ++i) delete_chain_at(rdram, ctx, pause_item_sprites.at(i));
    delete_chain_at(rdram, ctx, menu_panel_sprites.at(0));
    delete_chain_at(rdram, ctx, panel_picture);
}

// Builds the two team panels: fill, frame lines, a divider when the panels show the indicator
// list, and the team's logo; a fresh pause starts them far out.
void func_8001D18C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    const uint32_t item = arg_u32(ctx, 0);
    // Item 0 stands for a fresh pause. Coming back from the option screens passes 1, which keeps
    // the offset, so the panels reappear where they were instead of sliding in again.
    if (item == 0) {
        set(rdram, pause_panel_offset, fresh_panel_offset);
        call_with(rdram, ctx, match_flow::regroup_hud_indicators);
    }
    // Any one of the three conditions makes the panel tall; hud_item_active is called only when
    // the first two are both false.
    const bool tall = get(rdram, game_options, game_option::rules_option) != 0 ||
                      get(rdram, match_flow::hud_indicator_list) != 0 || call_with(rdram, ctx, match_flow::hud_item_active) != 0;
    const int32_t offset = get(rdram, pause_panel_offset);
    const int32_t h = tall ? 138 : 78;
    // Centres the panel on 240 lines: a height of 138 gives y 51, a height of 78 gives y 81.
    const int32_t y = (240 - h) / 2;
    for (uint32_t t = 0; t < 2; ++t) {
        const int32_t x = t == 0 ? 122 - offset : 122 + offset;
        uint32_t k = 0;
        // Stores each new rectangle in the team's next word and advances k, so the order of the
        // calls below is the order of the words.
        auto rectangle = [&](int32_t rx, int32_t ry, int32_t w, int32_t rh, uint32_t colour) {
            // The colour is the fifth argument and travels in the frame, so it must be set again
            // before each call.
            frame.set_outgoing_arg(4, colour);
            write_u32(rdram, pause_team_panels.at(t) + 4 * k++, call_with(rdram, ctx, graphics::create_rectangle_at, rx, ry, w, rh));
        };
        // The fill has to come first: the other routines read word 0 for the panel's position and
        // as the sign that it exists.
        rectangle(x, y, 76, h, fill_colour);
        rectangle(x - 2, y - 2, 80, 2, line_colour);
        rectangle(x - 2, y + h, 80, 2, line_colour);
        rectangle(x - 2, y, 2, h, line_colour);
        rectangle(x + 76, y, 2, h, line_colour);
        // The divider takes word 5 when present and moves the logo to word 6; this is where the
        // counts 7 and 6 come from.
        if (tall) rectangle(x + 4, y + 86, 68, 2, divider_colour);
        const uint32_t id = get(rdram, players::team_table.at(t), players::team::team_id);
        const uint32_t name = frame.local(name_buffer);
        copy_cut(rdram, name, name_buffer_size, league::league_team_at(rdram, id) + league::league_team::short_name);
        // Appends the suffix to the team's short name to form the picture's name. Both copies
        // share the 32-byte limit, so a long name is cut rather than written past the buffer.
        copy_cut(rdram, name, name_buffer_size, logo_suffix, text_length(rdram, name));
        write_u32(rdram, pause_team_panels.at(t) + 4 * k, call_with(rdram, ctx, graphics::create_sprite, name, x + 18, y + 14));
    }
    set(rdram, pause_panel_count, static_cast<int16_t>(tall ? 7 : 6));
}

// Opens the pause menu on an item: the camera held, the arena and music stopped (and on a
// fresh pause every effect), the title, the five items and the team panels.
void func_8001D438(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    // The item to open on, which also tells a fresh pause, 0, from a return out of the option
    // screens.
    const uint32_t item = arg_u32(ctx, 0);
    set(rdram, paused_camera_update, uint8_t{0});
    set(rdram, pause_saved_camera_state, static_cast<uint32_t>(static_cast<int32_t>(get(rdram, graphics::camera_state))));
    set(rdram, graphics::camera_state, int16_t{1});
    set(rdram, camera_caption_timer, 0.0f);
    call_with(rdram, ctx, audio::arena_sound_control, -1, -1, -1.0f);
    call_with(rdram, ctx, audio::stop_song);
    // Skipped on a return, where only the arena sound and the song are stopped.
    if (item == 0) call_with(rdram, ctx, audio::stop_all_effects);
    set(rdram, save_screen_state, static_cast<uint16_t>(item));

    const uint32_t title = call_with(rdram, ctx, graphics::create_sprite, title_picture_name, 104u, 44u);
    set(rdram, pause_title_sprite, title);
    if (title != 0) {
        set(rdram, title, sprite::alpha, title_alpha);
        call_with(rdram, ctx, graphics::apply_sprite, title);
    }
    const uint32_t name = frame.local(name_buffer);
    for (uint32_t i = 0; i < item_count; ++i) {
        copy_cut(rdram, name, name_buffer_size, read_u32(rdram, item_picture_names.at(i)));
        // A picture 100 pixels wide is placed at x 110. The five rows stand 20 pixels apart, from
        // y 90 to y 170.
        const int32_t w = read_s16(rdram, item_picture_widths.at(i));
        const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, name, (320 - w) / 2, 90 + 20 * static_cast<int32_t>(i));
        write_u32(rdram, pause_item_sprites.at(i), s);
        // The palette is set before the sprite is applied; only the item opened on gets the
        // selected one.
        set_palette(rdram, ctx, s, i == item ? palette_selected : palette_other, frame.local(handle_slot));
        if (s != 0) call_with(rdram, ctx, graphics::apply_sprite, s);
    }
    // The item is handed on so that the panels can tell a fresh pause from a return.
    call_with(rdram, ctx, build_team_panels, item);
    if (item == 0) {
        event(rdram, ctx, event_accept);
        // The HUD texts are deleted on a fresh pause only; a return does not repeat it.
        call_with(rdram, ctx, match_flow::delete_hud_texts);
    }
}

// Does nothing; nothing calls it.
void func_8001D640(uint8_t* rdram, zirera_context* ctx) {
    (void)rdram;
    (void)ctx;
}

// One paused frame: the option screens while one runs, else the pause list with its panels,
// texts and the pausing user's buttons.
void func_8001DA24(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    // Zero shows the pause list, 1 the options menu, 2 to 4 the screens reached from it, and -1
    // the step back to the list. The value is read once, so a change made below takes effect on
    // the next frame.
    const int8_t mode = get(rdram, pause_menu_mode);
    if (mode != 0) {
        call_with(rdram, ctx, gather_menu_input);
        // The -1 step is left out, since it turns the help bar off itself.
        if (mode > 0) call_with(rdram, ctx, update_help_bar, 1u);
        // Both ways out of a screen need the old panel's sprites gone before another mode runs,
        // because the next screen builds its own.
        auto leave_to = [&](int8_t next) {
            call_with(rdram, ctx, delete_menu_panel_sprites);
            set(rdram, pause_menu_mode, next);
        };
        const uint16_t screen = get(rdram, frontend_screen_id);
        switch (mode) {
        // One frame between the options menu and the list: the mode is back to 0, the two
        // background halves are deleted, and the list opens on item 1, the one that led to the
        // options.
        case -1:
            set(rdram, pause_menu_mode, int8_t{0});
            call_with(rdram, ctx, update_help_bar, 0u);
            for (uint32_t k = 0; k < menu_backdrop_sprites.count; ++k) delete_chain_at(rdram, ctx, menu_backdrop_sprites.at(k));
            set(rdram, save_screen_state, uint16_t{1});
            call_with(rdram, ctx, open_pause_menu, 1u);
            return;
        case 1: {
            set(rdram, menu_list_offset_x, int16_t{0});
            set(rdram, menu_list_offset_y, int16_t{15});
            call_with(rdram, ctx, options_menu);
            call_with(rdram, ctx, place_menu_panel);
            // Read again because options_menu may have changed it. Screen ids 8, 9 and 12 lead to
            // modes 2, 3 and 4; the title menu's id means the user is leaving the options.
            const uint16_t next = get(rdram, frontend_screen_id);
            if (next == 8) leave_to(2);
            else if (next == 9) leave_to(3);
            else if (next == 12) leave_to(4);
            else if (next == screen_title_menu) leave_to(-1);
            return;
        }
        case 2:
            call_with(rdram, ctx, game_options_screen);
            // The screen reports that it is finished by setting the id back to the options menu,
            // which returns to mode 1.
            if (get(rdram, frontend_screen_id) == screen_options_menu) leave_to(1);
            return;
        case 3:
            call_with(rdram, ctx, button_screen);
            if (get(rdram, frontend_screen_id) == screen_options_menu) leave_to(1);
            return;
        // Like the options menu, this screen is given its list offsets before it runs and has its
        // panel placed afterwards.
        case 4:
            set(rdram, menu_list_offset_x, int16_t{50});
            set(rdram, menu_list_offset_y, int16_t{15});
            call_with(rdram, ctx, sound_screen);
            call_with(rdram, ctx, place_menu_panel);
            if (get(rdram, frontend_screen_id) == screen_options_menu) leave_to(1);
            return;
        // A mode outside the known ones falls through to the pause list.
        default: (void)screen; break;
        }
    }

    call_with(rdram, ctx, draw_team_panels);
    const uint32_t hidden = get(rdram, match_flow::pause_hidden_object);
    // The handle is kept for the end of the routine, where the object may have to be shown again.
    const int32_t hidden_handle = hidden != 0 ? get(rdram, hidden, simulation::graphics::object_instance::display) : 0;
    // Repeated every frame while somebody pauses or pausing_user is still set.
    if ((get(rdram, pause_flag) != 0 || get(rdram, pausing_user) != 0) && hidden != 0) {
        call_with(rdram, ctx, kernel::hide_display_object, hidden_handle, 0u);
    }

    const uint32_t buffer = frame.local(text_buffer);
    call_with(rdram, ctx, graphics::select_font, 4u);
    copy_bytes(rdram, buffer, title_text, title_text_size);
    // Centring on column 160 needs the finished text, so each line is built in the buffer first
    // and measured before it is drawn.
    int32_t x = static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, buffer, 160u));
    call_with(rdram, ctx, graphics::draw_formatted_text, x, 54, 8u, title_format, buffer);
    call_with(rdram, ctx, graphics::select_font, 1u);

    const float caption = get(rdram, camera_caption_timer);
    // The caption counts down by the frame time and is not drawn once the timer has reached zero
    // or less. apply_view starts it again at three seconds.
    if (caption > 0.0f) {
        set(rdram, camera_caption_timer, caption - get(rdram, kernel::frame_time));
        const uint32_t name = read_u32(rdram, camera_view_names.at(static_cast<uint32_t>(get(rdram, camera_view))));
        x = static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, name, 160u));
        call_with(rdram, ctx, graphics::draw_text, x, 36, 9u, name);
    }
    call_with(rdram, ctx, kernel::print_text, buffer, pausing_user_format, static_cast<uint32_t>(get(rdram, pause_flag)));
    x = static_cast<int32_t>(call_with(rdram, ctx, league::centred_on_column, buffer, 160u));
    call_with(rdram, ctx, graphics::draw_formatted_text, x, 70, 8u, pausing_user_print_format, buffer);

    // With no pausing user the list is still drawn, but no button is read.
    const uint32_t layout = pausing_layout(rdram);
    if (layout != 0) {
        // While the list is shown, save_screen_state is the cursor, from 0 to 4.
        const int32_t item = static_cast<int16_t>(get(rdram, save_screen_state));
        // Stores the new item and recolours two sprites: the one reached and the one left, which
        // is still known from `item`. The two directions pass different palette pairs.
        auto move_cursor = [&](int32_t to, uint32_t new_palette, uint32_t old_palette) {
            set(rdram, save_screen_state, static_cast<uint16_t>(to));
            const uint32_t now = item_sprite(rdram, static_cast<uint32_t>(to)), before = item_sprite(rdram, static_cast<uint32_t>(item) % item_count);
            set_palette(rdram, ctx, now, new_palette, frame.local(handle_slot));
            set_palette(rdram, ctx, before, old_palette, frame.local(handle_slot));
            if (now != 0) call_with(rdram, ctx, graphics::apply_sprite, now);
            if (before != 0) call_with(rdram, ctx, graphics::apply_sprite, before);
        };
        const int32_t state = game_state(rdram);
        const bool restricted = state == match_flow::state_goal || state == match_flow::state_five;
        // The tests form one chain, so at most one action happens per frame, in the order up,
        // down, back, accept, resume.
        if (slot_fires(rdram, ctx, layout, slot_up)) {
            event(rdram, ctx, event_cursor_up);
            int32_t to = item - 1;
            if (to < 0) to = item_count - 1;
            // In a fight items 2 and 3 cannot be reached. Moving up from 4 first gives 3, which
            // becomes 1.
            if (state == match_flow::state_fight && (to == 2 || to == 3)) to = 1;
            // In the goal and five states only item 3 is closed, so up from 4 lands on 2.
            if (restricted && to == 3) to = 2;
            move_cursor(to, palette_up_new, palette_up_old);
        } else if (slot_fires(rdram, ctx, layout, slot_down)) {
            event(rdram, ctx, event_cursor_down);
            int32_t to = item + 1;
            if (to >= static_cast<int32_t>(item_count)) to = 0;
            // Going down, the same items are skipped the other way: from 1 the cursor goes to 4.
            if (state == match_flow::state_fight && (to == 2 || to == 3)) to = 4;
            if (restricted && to == 3) to = 4;
            move_cursor(to, palette_down_new, palette_down_old);
        } else if (slot_fires(rdram, ctx, layout, slot_back)) {
            // The pad channels are reset on back whatever the item, but only the camera item does
            // anything more.
            call_with(rdram, ctx, simulation::reset_pad_channels, layout);
            if (item == 3) {
                event(rdram, ctx, event_camera_back);
                int16_t view = static_cast<int16_t>(get(rdram, camera_view) - 1);
                // Stepping back from view 0 gives -1, which wraps to the last view.
                if (view < 0) view = camera_view_count - 1;
                set(rdram, camera_view, view);
                apply_view(rdram, ctx);
            }
        } else if (slot_fires(rdram, ctx, layout, slot_accept)) {
            call_with(rdram, ctx, simulation::reset_pad_channels, layout);
            switch (item) {
            case 0:
                event(rdram, ctx, event_back);
                set(rdram, pause_flag, uint8_t{0});
                set(rdram, menu_owner_pad, int16_t{-1});
                call_with(rdram, ctx, audio::arena_sound_control, 1, 0, 0.0f);
                break;
            case 1:
                event(rdram, ctx, event_accept);
                set(rdram, menu_owner_pad, static_cast<int16_t>(get(rdram, pause_flag) - 1));
                call_with(rdram, ctx, gather_menu_input);
                set(rdram, frontend_screen_id, screen_options_menu);
                set(rdram, save_screen_state, uint16_t{0});
                set(rdram, pause_menu_mode, int8_t{1});
                // The list's sprites are deleted before compact_sprite_items runs and before the
                // background's are created.
                call_with(rdram, ctx, delete_team_panels);
                call_with(rdram, ctx, close_pause_menu, 0u);
                call_with(rdram, ctx, graphics::compact_sprite_items);
                call_with(rdram, ctx, create_menu_background);
                set(rdram, help_bar_offset, 0);
                break;
            case 2:
                event(rdram, ctx, event_accept);
                set(rdram, pausing_user, get(rdram, pause_flag));
                set(rdram, pause_flag, uint8_t{0});
                break;
            case 3: {
                event(rdram, ctx, event_camera_forward);
                int16_t view = static_cast<int16_t>(get(rdram, camera_view) + 1);
                // The view after the last one is 0 again.
                if (view > static_cast<int16_t>(camera_view_count - 1)) view = 0;
                set(rdram, camera_view, view);
                apply_view(rdram, ctx);
                break;
            }
            case 4:
                // Quitting ends the pause and leaves a request in the match state; unlike
                // resuming, it does not call the arena sound control.
                event(rdram, ctx, event_quit);
                set(rdram, pause_flag, uint8_t{0});
                set(rdram, match_flow::match_state, match::quit_request, 1u);
                set(rdram, menu_owner_pad, int16_t{-1});
                break;
            default: break;
            }
        } else if (slot_fires(rdram, ctx, layout, slot_resume)) {
            event(rdram, ctx, event_back);
            call_with(rdram, ctx, simulation::reset_pad_channels, layout);
            call_with(rdram, ctx, audio::arena_sound_control, 1, 0, 0.0f);
            set(rdram, pause_flag, uint8_t{0});
            set(rdram, menu_owner_pad, int16_t{-1});
        }
    }

    // The panels go when the pause has ended or an option screen has taken over. func_80018D00
    // returns at once if they are already gone.
    if (get(rdram, pause_flag) == 0 || get(rdram, pause_menu_mode) != 0) {
        call_with(rdram, ctx, delete_team_panels);
        // The object is shown again only when neither pause_flag nor pausing_user is set, the
        // reverse of the test that hid it.
        if (get(rdram, pause_flag) == 0 && get(rdram, pausing_user) == 0 && hidden != 0) {
            call_with(rdram, ctx, kernel::show_display_object, hidden_handle, 0u);
        }
    }
}

} // extern "C"
