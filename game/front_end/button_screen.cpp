// The button configuration screen (screen 9): one pad rebinds the ten play actions; a row takes
// the buttons held on it, releasing them clears every other row bound to the same buttons, a
// reset row restores the defaults and a done row leaves once the three required actions are bound.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace sprite = brelk::game::front_end::graphics::screen_sprite;

namespace {

// The nine assignable buttons in the order they are collected, with their button indices.
struct Assignable {
    uint16_t button;
    uint16_t index;
};
constexpr Assignable assignable_buttons[9] = {{0x8000, 4},  {0x4000, 8},  {0x0002, 9},  {0x0004, 5}, {0x0008, 10},
                                              {0x0001, 6},  {0x2000, 13}, {0x0020, 11}, {0x0010, 12}};
constexpr uint16_t buttons_assignable = 0xE03F;
constexpr uint32_t most_buttons = 3;
constexpr RecordArray button_names{0x800A40A4, 4, 14};

// Bindings: the three halfword slots of rows 0-2 (-1 unbound), the row lists of the other rows
// (a table of nine list-table addresses), row 3's list, the mirror of row 7's list and the
// list that pairs row 0's button with row 3's first one.
constexpr auto& row0_slots = simulation::user_first_buttons;
constexpr auto& row1_slots = simulation::user_second_buttons;
constexpr auto& row2_slots = simulation::user_third_buttons;
constexpr uint32_t row_list_tables = 0x800A5818;
constexpr uint32_t row3_lists = simulation::user_control_tables.at(2);
constexpr uint32_t row7_mirror_lists = simulation::user_control_tables.at(9);
constexpr uint32_t combined_lists = simulation::user_control_tables.at(10);
constexpr uint32_t settings_changed_sharer = simulation::user_control_tables.at(0);  // pad 0's bytes 4-7
constexpr uint32_t list_bytes = simulation::pair_list_entry_size;
constexpr uint32_t list_pairs = list_bytes / 2;
constexpr uint8_t list_end = 0xFF;
constexpr uint8_t flag_required = 0x80, flag_combination = 4, flag_single = 1;
constexpr uint32_t highest_button = 13;

constexpr int32_t row_count = 10;
constexpr int16_t first_row_cursor = 9, reset_cursor = 19, done_cursor = 20;
constexpr Global<int16_t> edit_held = menu_second_value;

// Texts and layout.
constexpr uint32_t menu_font = 8, list_font = 1;
constexpr uint32_t pad_label_format = 0x800AC218;
constexpr uint32_t pad_label_colour = 17;
constexpr RecordArray row_labels{0x800A407C, 4, 10};
constexpr uint32_t value_separator = 0x800AC18C;
constexpr uint32_t empty_value = 0x800AC190;
constexpr uint32_t empty_value_size = 10;
constexpr uint32_t unbound_text = 0x800AC19C;
constexpr uint32_t marked_text = 0x800AC1A8;
constexpr uint32_t marker = 0x800AC1B4;
constexpr uint32_t label_format = 0x800AC1C4;
constexpr uint32_t value_format = 0x800AC1C8;
constexpr uint32_t reset_text = 0x800AC1CC;
constexpr uint32_t done_text = 0x800AC1E4;
constexpr RecordArray pad_palette_names{0x800A40DC, 4, 4};
constexpr uint32_t colour_required_unbound = 17, colour_unbound = 6;
// The binding text of a row is built in a buffer of this size; the names are game data, so
// the text is cut to it.
constexpr uint32_t binding_text_size = 64;

constexpr uint16_t state_set_up = 0, state_running = 1;
constexpr float refused_leave_seconds = 60.0f;

// The routines of the screen, called by address as the game does.
constexpr uint32_t write_binding = 0x8001A7AC;
constexpr uint32_t clear_same_bindings = 0x8001AA14;
constexpr uint32_t bind_held_buttons = 0x8001ABDC;
constexpr uint32_t binding_text = 0x8001AD2C;
constexpr uint32_t draw_rows = 0x8001AE90;

std::atomic<bool> shared_list_logged{false};

bool required_row(int32_t row) { return row == 0 || row == 2 || row == 3; }

// The list of row r (other than 1) of pad p.
uint32_t row_list(uint8_t* rdram, int32_t row, uint32_t pad) {
    const uint32_t k = static_cast<uint32_t>(row < 2 ? row : row - 1);
    const uint32_t list = read_u32(rdram, row_list_tables + 4 * k) + list_bytes * pad;
    // The change flags of the four pads share bytes 4-7 of pad 0's list of the first table; a
    // one-button row 0 leaves them alone, any other row given that list would overwrite them.
    if (list == settings_changed_sharer && row != 0 && !shared_list_logged.exchange(true)) {
        std::fprintf(stderr, "Button row %d uses the list that holds the pads' change flags; they may be overwritten\n", row);
    }
    return list;
}

void write_pair(uint8_t* rdram, uint32_t at, uint8_t button, uint8_t flag) {
    write_u8(rdram, at, button);
    write_u8(rdram, at + 1, flag);
}

// The button mask of a list: bit (index & 31) per pair before the end pair, at most a list's pairs.
uint32_t list_mask(const uint8_t* rdram, uint32_t list) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < list_pairs; ++i) {
        const uint8_t button = read_u8(rdram, list + 2 * i);
        if (button == list_end) break;
        mask |= 1u << (button & 31u);
    }
    return mask;
}

uint32_t row_mask(uint8_t* rdram, uint32_t pad, int32_t row) {
    if (row == 1) {
        const int16_t slot = static_cast<int16_t>(read_u16(rdram, row1_slots.at(pad)));
        return slot == -1 ? 0u : (1u << (static_cast<uint32_t>(slot) & 31u)) & 0xFFFFu;
    }
    return list_mask(rdram, row_list(rdram, row, pad));
}

// Appends a string to the binding text, cut to its buffer.
void append_text(uint8_t* rdram, uint32_t buffer, uint32_t string, uint32_t most) {
    uint32_t length = 0;
    while (length + 1 < binding_text_size && read_u8(rdram, buffer + length) != 0) ++length;
    for (uint32_t i = 0; i < most && length + 1 < binding_text_size; ++i) {
        const uint8_t c = read_u8(rdram, string + i);
        if (c == 0) break;
        write_u8(rdram, buffer + length++, c);
    }
    write_u8(rdram, buffer + length, 0);
}

bool same_text(uint8_t* rdram, zirera_context* ctx, uint32_t a, uint32_t b) {
    return call_with(rdram, ctx, kernel::compare_strings, a, b) == 0;
}

} // namespace

extern "C" {

// Writes a row's binding from a list of n button indices (halfwords), then the derived lists.
void func_8001A7AC(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    const int32_t row = arg_s32(ctx, 0);
    const uint32_t pad = arg_u32(ctx, 1), buttons = arg_u32(ctx, 2);
    const uint32_t n = arg_u32(ctx, 3);
    const uint16_t first = read_u16(rdram, buttons);
    if (row == 0) write_u16(rdram, row0_slots.at(pad), first);
    if (row == 2) write_u16(rdram, row2_slots.at(pad), first);
    if (row == 1) {
        write_u16(rdram, row1_slots.at(pad), first);
        return;
    }
    const uint8_t flag = (row == 0 || row == 2) ? flag_required : n > 1 ? flag_combination : flag_single;
    auto write_list = [&](uint32_t list) {
        for (uint32_t i = 0; i < n; ++i) write_pair(rdram, list + 2 * i, static_cast<uint8_t>(read_u16(rdram, buttons + 2 * i)), flag);
        write_pair(rdram, list + 2 * n, list_end, 0);
    };
    write_list(row_list(rdram, row, pad));
    if (row == 7) write_list(row7_mirror_lists + list_bytes * pad);
    if (row == 0 || row == 3) {
        uint8_t button = static_cast<uint8_t>(read_u16(rdram, row0_slots.at(pad)));
        const uint8_t second = read_u8(rdram, row3_lists + list_bytes * pad);
        if (second == list_end) button = list_end;
        const uint32_t combined = combined_lists + list_bytes * pad;
        write_pair(rdram, combined, button, flag_required);
        write_pair(rdram, combined + 2, second, flag_required);
        write_pair(rdram, combined + 4, list_end, 0);
    }
}

// Clears every other row whose buttons are exactly those of the row just edited.
void func_8001AA14(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t pad = arg_u32(ctx, 0);
    const int32_t edited = arg_s32(ctx, 1);
    const uint32_t mask = row_mask(rdram, pad, edited);
    const uint32_t none = frame.local(0x18);
    for (int32_t r = 0; r < row_count; ++r) {
        if (r == edited || row_mask(rdram, pad, r) != mask) continue;
        write_u16(rdram, none, 0xFFFF);
        call_with(rdram, ctx, write_binding, r, pad, none, 0u);
    }
}

// Binds the held assignable buttons to a row: at most three, and one alone on rows 0-3.
void func_8001ABDC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t pad = arg_u32(ctx, 0);
    const int32_t row = arg_s32(ctx, 1);
    const uint32_t list = frame.local(0x18);
    const uint16_t held = get(rdram, menu_held_buttons);
    uint32_t n = 0;
    for (const Assignable& b : assignable_buttons) {
        if ((held & b.button) != 0) write_u16(rdram, list + 2 * n++, b.index);
    }
    if (n > most_buttons) return;
    if (n >= 2 && row <= 3) return;
    call_with(rdram, ctx, write_binding, row, pad, list, n);
}

// The binding text of a row: its buttons' names joined by the separator, or the empty value.
// Lists come from pak settings, so the walk stops at the list's last pair and skips indices
// that name no button.
void func_8001AD2C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t pad = arg_u32(ctx, 0);
    const int32_t row = arg_s32(ctx, 1);
    const uint32_t buffer = arg_u32(ctx, 2);
    write_u8(rdram, buffer, 0);
    if (row == 1) {
        const int16_t slot = static_cast<int16_t>(read_u16(rdram, row1_slots.at(pad)));
        if (slot >= 0 && static_cast<uint32_t>(slot) <= highest_button) {
            append_text(rdram, buffer, read_u32(rdram, button_names.at(static_cast<uint32_t>(slot))), binding_text_size);
        }
    } else {
        const uint32_t list = row_list(rdram, row, pad);
        for (uint32_t i = 0; i < list_pairs; ++i) {
            const uint8_t button = read_u8(rdram, list + 2 * i);
            if (button == list_end) break;
            if (button > highest_button) continue;
            if (read_u8(rdram, buffer) != 0) append_text(rdram, buffer, value_separator, binding_text_size);
            append_text(rdram, buffer, read_u32(rdram, button_names.at(button)), binding_text_size);
        }
    }
    if (read_u8(rdram, buffer) == 0) append_text(rdram, buffer, empty_value, empty_value_size);
}

// Draws the ten rows with their bindings, the reset row and the done row.
void func_8001AE90(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x18 + binding_text_size);
    const uint32_t pad = arg_u32(ctx, 0);
    const int32_t highlighted = arg_s32(ctx, 1);
    const uint32_t value = frame.local(0x18);
    for (int32_t r = 0; r < row_count; ++r) {
        const int32_t y = 52 + 10 * r;
        call_with(rdram, ctx, binding_text, pad, r, value);
        const uint32_t label = read_u32(rdram, row_labels.at(static_cast<uint32_t>(r)));
        uint32_t label_colour = colour_highlight, value_colour = colour_highlight;
        if (r != highlighted) {
            label_colour = colour_plain;
            value_colour = colour_plain;
            if (same_text(rdram, ctx, value, unbound_text)) value_colour = required_row(r) ? colour_required_unbound : colour_unbound;
        }
        if (same_text(rdram, ctx, value, marked_text) && required_row(r)) append_text(rdram, value, marker, binding_text_size);
        const int32_t width = static_cast<int32_t>(call_with(rdram, ctx, mode_screens::centring_width, label));
        call_with(rdram, ctx, graphics::draw_formatted_text, 120 - width, y, label_colour, label_format, label);
        call_with(rdram, ctx, graphics::draw_formatted_text, 132, y, value_colour, value_format, value);
    }
    const struct {
        uint32_t text;
        int32_t y, row;
    } ends[2] = {{reset_text, 162, 10}, {done_text, 172, 11}};
    for (const auto& e : ends) {
        const int32_t width = static_cast<int32_t>(call_with(rdram, ctx, mode_screens::centring_width, e.text));
        call_with(rdram, ctx, graphics::draw_text, 120 - width / 2, e.y, highlighted == e.row ? colour_highlight : colour_plain, e.text);
    }
}

// One frame of the button configuration screen for the pad the options menu chose.
void func_8001B0DC(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t pad = static_cast<uint32_t>(get(rdram, menu_next_screen)) & 3u;
    call_with(rdram, ctx, graphics::select_font, menu_font);
    call_with(rdram, ctx, graphics::draw_formatted_text, 20, 20, pad_label_colour, pad_label_format, pad + 1);
    call_with(rdram, ctx, graphics::select_font, list_font);

    const uint16_t state = get(rdram, save_screen_state);
    if (state == state_set_up) {
        call_with(rdram, ctx, create_menu_panel);
        set(rdram, menu_cursor, done_cursor);
        set(rdram, menu_owner_pad, static_cast<int16_t>(pad));
        set(rdram, edit_held, int16_t{0});
        set(rdram, save_screen_state, state_running);
        set(rdram, screen_countdown, menu_idle_seconds);
        const uint32_t picture = get(rdram, panel_picture);
        if (picture != 0) {
            const uint32_t palette = call_with(rdram, ctx, kernel::find_palette, read_u32(rdram, pad_palette_names.at(pad)), frame.local(0x18));
            set(rdram, picture, sprite::colour, palette);
            call_with(rdram, ctx, graphics::show_sprite, picture);
        }
        return;
    }
    if (state != state_running) return;

    call_with(rdram, ctx, draw_rows, pad, get(rdram, menu_cursor) - first_row_cursor);
    set(rdram, menu_panel_left, int16_t{220});
    set(rdram, menu_panel_top, int16_t{100});
    set(rdram, menu_panel_right, int16_t{284});
    set(rdram, menu_panel_bottom, int16_t{150});
    call_with(rdram, ctx, place_menu_panel);

    const uint16_t pressed = get(rdram, menu_new_presses);
    if (pressed == 0) {
        set(rdram, screen_countdown, get(rdram, screen_countdown) - get(rdram, kernel::frame_time));
    } else {
        set(rdram, screen_countdown, menu_idle_seconds);
    }

    const int16_t cursor = get(rdram, menu_cursor);
    bool leave_check = false;
    if (cursor == reset_cursor) {
        if ((pressed & button_a) != 0) {
            write_u8(rdram, user_settings_changed.at(pad), 1);
            call_with(rdram, ctx, simulation::restore_user_controls, pad);
            call_with(rdram, ctx, audio::interface_event, event_accept);
        }
    } else if (cursor == done_cursor) {
        if ((pressed & (button_a | button_b)) != 0) leave_check = true;
    } else if ((pressed & buttons_assignable) != 0) {
        write_u8(rdram, user_settings_changed.at(pad), 1);
        call_with(rdram, ctx, bind_held_buttons, pad, cursor - first_row_cursor);
        set(rdram, edit_held, int16_t{1});
    }

    if (!leave_check) {
        if (get(rdram, edit_held) == 0) {
            if ((pressed & button_up) != 0) {
                call_with(rdram, ctx, audio::interface_event, event_cursor_up);
                set(rdram, menu_cursor, static_cast<int16_t>(cursor == first_row_cursor ? done_cursor : cursor - 1));
            } else if ((pressed & button_down) != 0) {
                call_with(rdram, ctx, audio::interface_event, event_cursor_down);
                set(rdram, menu_cursor, static_cast<int16_t>(cursor == done_cursor ? first_row_cursor : cursor + 1));
            }
        } else {
            call_with(rdram, ctx, audio::event_with_argument, audio::event_option_changed, 0u, 0u);
            if ((get(rdram, menu_held_buttons) & buttons_assignable) == 0) {
                set(rdram, edit_held, int16_t{0});
                call_with(rdram, ctx, clear_same_bindings, pad, get(rdram, menu_cursor) - first_row_cursor);
            }
        }
        if ((pressed & button_start) == 0 && get(rdram, screen_countdown) >= 0.0f) return;
    }

    const bool bound = static_cast<int16_t>(read_u16(rdram, row0_slots.at(pad))) != -1 &&
                       static_cast<int16_t>(read_u16(rdram, row2_slots.at(pad))) != -1 &&
                       read_u8(rdram, row3_lists + list_bytes * pad) != list_end;
    if (bound) {
        call_with(rdram, ctx, audio::interface_event, event_back);
        const uint32_t picture = get(rdram, panel_picture);
        if (picture != 0) call_with(rdram, ctx, graphics::hide_sprite, picture);
        set(rdram, frontend_screen_id, screen_options_menu);
        set(rdram, save_screen_state, state_set_up);
    } else {
        call_with(rdram, ctx, audio::interface_event, event_refused);
        set(rdram, screen_countdown, refused_leave_seconds);
    }
}

} // extern "C"
