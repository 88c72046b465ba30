// The in-match HUD: the time text, the penalty summary panel shown during a stoppage, the
// per-team penalty countdown boxes, and the referee state's match start and face-off reset.
#include <bit>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace call = brelk::game::match_flow::infraction_call;
namespace roster = brelk::game::match_flow::players;

namespace {

// Game data of the ROM image.
constexpr uint32_t infraction_names = 0x800A70B8;   // string addresses, by kind
constexpr uint32_t infraction_name_count = 8;
constexpr uint32_t panel_colour = 0x800A70D8;
constexpr uint32_t frame_colour = 0x800A70DC;
constexpr uint32_t countdown_colour = 0x800A70B4;
constexpr uint32_t time_format = 0x800B5FBC;          // minutes, tens, units
constexpr uint32_t measured_number_format = 0x800B5FC4;  // number, profile text
constexpr uint32_t measured_time_format = 0x800B5FD0;    // name, time text
constexpr uint32_t drawn_number_format = 0x800B5FD8;
constexpr uint32_t drawn_time_format = 0x800B5FE0;
constexpr uint32_t drawn_name_format = 0x800B5FE8;
constexpr uint32_t countdown_format = 0x800B5F64;
constexpr uint32_t countdown_bias = 0x800B5FEC;       // float added before truncation

constexpr uint32_t summary_font = 8;
constexpr uint32_t render_flag_0x20 = 0x20;
constexpr uint16_t panel_depth = 0xFC00;
constexpr int32_t row_top = 64;
constexpr int32_t row_height = 14;
constexpr uint32_t colour_penalty = 9, colour_plain = 1;
constexpr float countdown_limit = 9.0f;

// A player's profile name is at most this long: the number byte follows it.
constexpr uint32_t profile_text_limit = 22;

// The summary's stack buffers: a formatted row, the time text, a bounded copy of the profile
// text and an empty string that stands in for the name of an unknown kind.
constexpr uint32_t row_buffer = 0x20, row_buffer_size = 64;
constexpr uint32_t time_buffer = row_buffer + row_buffer_size, time_buffer_size = 16;
constexpr uint32_t profile_buffer = time_buffer + time_buffer_size;  // profile_text_limit + 1
constexpr uint32_t empty_text = profile_buffer + 24;
constexpr uint32_t summary_frame_size = empty_text + 8;

uint32_t panel_sprite(const uint8_t* rdram, uint32_t i) { return read_u32(rdram, summary_panel_sprites.at(i)); }

// The name of a call's kind; a kind past the table's end has none (the empty local).
uint32_t infraction_name(const uint8_t* rdram, uint32_t entry, const GuestFrame& frame) {
    const uint8_t kind = get(rdram, entry, call::kind);
    if (kind >= infraction_name_count) return frame.local(empty_text);
    return read_u32(rdram, infraction_names + 4u * kind);
}

// The profile text of the call's player, copied into the frame so that a row is formatted
// within its buffer whatever the profile holds.
uint32_t profile_text(uint8_t* rdram, uint32_t profile, const GuestFrame& frame) {
    const uint32_t to = frame.local(profile_buffer);
    uint32_t n = 0;
    for (; n < profile_text_limit; ++n) {
        const uint8_t c = read_u8(rdram, profile + n);
        if (c == 0) break;
        write_u8(rdram, to + n, c);
    }
    write_u8(rdram, to + n, 0);
    return to;
}

uint32_t call_profile(const uint8_t* rdram, uint32_t entry) {
    return get(rdram, get(rdram, entry, call::player), roster::player::profile);
}

int32_t profile_number(const uint8_t* rdram, uint32_t profile) {
    return get(rdram, profile, brelk::game::mode_screens::player_profile::jersey);
}

void for_each_panel_sprite(uint8_t* rdram, zirera_context* ctx, uint32_t routine) {
    for (uint32_t i = 0; i < summary_panel_sprite_count; ++i) {
        const uint32_t s = panel_sprite(rdram, i);
        if (s != 0) call_with(rdram, ctx, routine, s);
    }
}

} // namespace

extern "C" {

// Writes a time as minutes and seconds ("m:ss" in the game's format) and returns the buffer.
void func_80073F30(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t buffer = arg_u32(ctx, 0);
    const int32_t s = arg_s32(ctx, 1);
    const int32_t m = s / 60, r = s % 60, tens = r / 10, units = r - 10 * tens;
    call_with(rdram, ctx, kernel::print_text, buffer, time_format, m, tens, units);
    set_result(ctx, buffer);
}

// Shows the five sprites of the summary panel.
void func_80073FE0(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for_each_panel_sprite(rdram, ctx, graphics::show_sprite);
}

// Draws the summary rows over the panel; a hidden panel is shown first and the rows wait a frame.
void func_8007402C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, summary_frame_size);
    write_u8(rdram, frame.local(empty_text), 0);
    const uint32_t background = panel_sprite(rdram, 0);
    if (background != 0 && get(rdram, background, sprite::hidden) != 0) {
        call_with(rdram, ctx, show_summary_panel);
        return;
    }
    call_with(rdram, ctx, graphics::select_font, summary_font);
    call_with(rdram, ctx, graphics::clear_render_flags, render_flag_0x20);
    for (uint32_t i = 0; i < get(rdram, call_count); ++i) {
        const uint32_t entry = call_table.at(i);
        const int32_t y = row_top + row_height * static_cast<int32_t>(i);
        const uint32_t colour = get(rdram, entry, call::call_class) != 0 ? colour_penalty : colour_plain;
        const uint32_t profile = call_profile(rdram, entry);
        const uint32_t text = profile_text(rdram, profile, frame);
        call_with(rdram, ctx, graphics::draw_formatted_text, get(rdram, summary_column1_x), y, colour,
                  drawn_number_format, profile_number(rdram, profile), text);
        const uint32_t name = infraction_name(rdram, entry, frame);
        const uint16_t seconds = get(rdram, entry, call::seconds);
        if (seconds == 0) {
            call_with(rdram, ctx, graphics::draw_formatted_text, get(rdram, summary_column2_x), y, colour,
                      drawn_name_format, name);
        } else {
            call_with(rdram, ctx, time_text, frame.local(time_buffer), static_cast<uint32_t>(seconds));
            call_with(rdram, ctx, graphics::draw_formatted_text, get(rdram, summary_column2_x), y, colour,
                      drawn_time_format, name, frame.local(time_buffer));
        }
    }
}

// Deletes the five sprites of the summary panel (their words are left as they are).
void func_800741CC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for_each_panel_sprite(rdram, ctx, graphics::delete_sprite_chain);
}

// Hides the five sprites of the summary panel.
void func_80074218(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for_each_panel_sprite(rdram, ctx, graphics::hide_sprite);
}

// Measures the summary rows, places the two text columns and creates the panel with its frame,
// hidden until the next frame of the stoppage display.
void func_80074264(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, summary_frame_size);
    write_u8(rdram, frame.local(empty_text), 0);
    const uint32_t n = get(rdram, call_count);
    call_with(rdram, ctx, graphics::select_font, summary_font);
    int32_t w1 = 0, w2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t entry = call_table.at(i);
        const uint32_t profile = call_profile(rdram, entry);
        const uint32_t text = profile_text(rdram, profile, frame);
        call_with(rdram, ctx, kernel::print_text, frame.local(row_buffer), measured_number_format,
                  profile_number(rdram, profile), text);
        const int32_t left = static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, frame.local(row_buffer)));
        if (left > w1) w1 = left;
        const uint32_t name = infraction_name(rdram, entry, frame);
        const uint16_t seconds = get(rdram, entry, call::seconds);
        int32_t right;
        if (seconds == 0) {
            right = static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, name));
        } else {
            call_with(rdram, ctx, time_text, frame.local(time_buffer), static_cast<uint32_t>(seconds));
            call_with(rdram, ctx, kernel::print_text, frame.local(row_buffer), measured_time_format, name,
                      frame.local(time_buffer));
            right = static_cast<int32_t>(call_with(rdram, ctx, graphics::text_width, frame.local(row_buffer)));
        }
        if (right > w2) w2 = right;
    }
    const int32_t x1 = (320 - w1 - w2) / 2;
    set(rdram, summary_column1_x, x1);
    set(rdram, summary_column2_x, x1 + w1);
    const int32_t h = row_height * static_cast<int32_t>(n) + 6;
    const int32_t w = w1 + w2;
    struct Rectangle {
        int32_t x, y, width, height;
        uint32_t colour;
    };
    const Rectangle parts[summary_panel_sprite_count] = {
        {x1 - 4, 60, w + 7, h, panel_colour},      {x1 - 8, 56, w + 15, 4, frame_colour},
        {x1 - 8, h + 60, w + 15, 4, frame_colour}, {x1 - 8, 60, 4, h, frame_colour},
        {x1 + w + 3, 60, 4, h, frame_colour}};
    for (uint32_t i = 0; i < summary_panel_sprite_count; ++i) {
        const Rectangle& r = parts[i];
        write_u32(rdram, summary_panel_sprites.at(i),
                  call_with(rdram, ctx, graphics::create_rectangle, r.x, r.y, r.width, r.height, r.colour));
    }
    for (uint32_t i = 0; i < summary_panel_sprite_count; ++i) {
        const uint32_t s = panel_sprite(rdram, i);
        if (s != 0) set(rdram, s, sprite::depth, panel_depth);
    }
    call_with(rdram, ctx, hide_summary_panel);
}

// Clears the watchers and the calls before a face-off; penalties, sprites and the spot survive.
void func_8007450C(uint8_t* rdram, zirera_context*) {
    set(rdram, icing_state, uint8_t{0});
    set(rdram, offside_state, uint8_t{0});
    set(rdram, delayed_call_count, uint8_t{0});
    set(rdram, call_count, uint8_t{0});
    set(rdram, fight_calls_pending, uint8_t{0});
    set(rdram, goalie_hold_time, 0.0f);
}

// Match start: an empty penalty pool, no skater marked for a penalty, the face-off at the centre.
void func_80074548(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, kernel::init_pool, penalty_pool, penalty_pool_size, penalty_entry_size, 4u);
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t slot = 0; slot < 5; ++slot) set(rdram, teams::player_at(t, slot), roster::player::penalty_flags, uint8_t{0});
    }
    set(rdram, faceoff_spot_code, uint8_t{0});
}

// Deletes a team's countdown box when it has one.
void func_80074BF8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    const uint32_t word = countdown_boxes.at(arg_u32(ctx, 0));
    const uint32_t box = read_u32(rdram, word);
    if (box != 0) {
        call_with(rdram, ctx, graphics::delete_sprite_chain, box);
        write_u32(rdram, word, 0);
    }
}

// A team's countdown box: created on the first frame, its seconds drawn from the next one on.
void func_80074C40(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t team = arg_u32(ctx, 0);
    const float seconds = bits_to_float(arg_u32(ctx, 1));
    const int32_t x = team == 0 ? 124 : 184;
    const uint32_t word = countdown_boxes.at(team);
    if (read_u32(rdram, word) == 0) {
        write_u32(rdram, word, call_with(rdram, ctx, graphics::create_rectangle, x, 30, 12, 14, countdown_colour));
        return;
    }
    call_with(rdram, ctx, graphics::select_font, summary_font);
    const int32_t shown = trunc_w(read_f32(rdram, countdown_bias) + seconds);
    call_with(rdram, ctx, graphics::draw_formatted_text, x + 2, 31, colour_penalty, countdown_format, shown);
}

// Once per match frame: each team's box shows its boxed player who comes back soonest, once nine
// seconds or less remain; a team with none loses its box.
void func_80074D28(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t best = frame.local(0x18);
    call_with(rdram, ctx, kernel::fill_memory, best, 0u, 8u);
    for (uint32_t e = get(rdram, penalty_list_head); e != 0; e = get(rdram, e, penalty_entry::next)) {
        const float t = get(rdram, e, penalty_entry::seconds);
        if (!(t > 0.0f) || !(t <= countdown_limit)) continue;
        if ((get(rdram, e, penalty_entry::flags) & (penalty_held | penalty_withheld)) != 0) continue;
        const uint32_t p = get(rdram, e, penalty_entry::player);
        if (get(rdram, p, teams::player::control) != teams::control_boxed) continue;
        const uint32_t slot = best + 4u * static_cast<uint32_t>(get(rdram, p, teams::player::team));
        const uint32_t held = read_u32(rdram, slot);
        if (held == 0 || get(rdram, held, penalty_entry::seconds) > t) write_u32(rdram, slot, e);
    }
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t e = read_u32(rdram, best + 4u * k);
        if (e != 0) {
            call_with(rdram, ctx, draw_countdown_box, k, std::bit_cast<uint32_t>(get(rdram, e, penalty_entry::seconds)));
        } else {
            const uint32_t box = read_u32(rdram, countdown_boxes.at(k));
            if (box != 0) {
                call_with(rdram, ctx, graphics::delete_sprite_chain, box);
                write_u32(rdram, countdown_boxes.at(k), 0);
            }
        }
    }
}

// Deletes both countdown boxes that exist.
void func_80074EAC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t box = read_u32(rdram, countdown_boxes.at(k));
        if (box != 0) {
            call_with(rdram, ctx, graphics::delete_sprite_chain, box);
            write_u32(rdram, countdown_boxes.at(k), 0);
        }
    }
}

// Forgets both countdown boxes without deleting them (their sprites went with a sprite reset).
void func_80074F10(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18);
    call_with(rdram, ctx, kernel::fill_memory, countdown_boxes.base, 0u, 8u);
}

} // extern "C"
