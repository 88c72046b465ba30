// The intro and attract screens of the front end: the intro screen (0), which starts the
// Controller Pak system the first time it runs, the two text pages (1 and 22) and the title
// card (2). Each shows for a fixed time and then leaves the front end; an accepted press ends it
// early, and START also ends the attract sequence.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;

namespace {

constexpr float intro_seconds = 4.0f;
constexpr float page_seconds = 4.0f;
constexpr float title_card_seconds = 16.0f;
constexpr uint32_t intro_song = 16;
constexpr uint32_t page_song = 17;
constexpr uint32_t title_card_song = 0;

// The text pages: 24 lines each, 8 pixels apart, centred, one text row higher.
constexpr uint32_t page_a_lines = 0x800A3A80;
constexpr uint32_t page_b_lines = 0x800A3AE0;
constexpr uint32_t page_line_bytes = 24 * 4;
constexpr uint32_t page_list_flags = 0x18;
constexpr uint32_t page_font = 6;
constexpr int16_t page_list_y = 8;

uint16_t presses(const uint8_t* rdram) { return get(rdram, menu_new_presses); }
uint16_t state(const uint8_t* rdram) { return get(rdram, save_screen_state); }
void set_state(uint8_t* rdram, uint16_t value) { set(rdram, save_screen_state, value); }
bool intro_seen(const uint8_t* rdram) { return get(rdram, frontend_intro_seen) != 0; }

// Counts the screen's time down by the frame's step; returns the time left.
float count_down(uint8_t* rdram) {
    const float left = get(rdram, screen_countdown) - get(rdram, kernel::frame_time);
    set(rdram, screen_countdown, left);
    return left;
}

// Leaves the front end; with START the attract sequence ends and the pressing user joins in.
void leave(uint8_t* rdram, zirera_context* ctx) {
    if ((presses(rdram) & button_start) != 0) {
        set(rdram, frontend_exit_flag, 1);
        call_with(rdram, ctx, match_flow::join_in_check);
    }
    set_state(rdram, 0);
    set(rdram, frontend_screen_id, screen_leave);
}

// A text page: shown for 4 seconds, kept up by presses of other buttons than A and START, left
// early by A, B or START (on page A only once the intro has been seen).
void text_page(uint8_t* rdram, zirera_context* ctx, uint32_t lines, bool any_time) {
    if (state(rdram) == 0) {
        call_with(rdram, ctx, audio::start_song, page_song);
        set_state(rdram, 1);
        set(rdram, screen_countdown, page_seconds);
        return;
    }
    if (state(rdram) != 1) return;
    count_down(rdram);
    const uint16_t pressed = presses(rdram);
    if (pressed != 0 && (pressed & buttons_accept) == 0) set(rdram, screen_countdown, page_seconds);
    const bool cut = (pressed & buttons_any_choice) != 0 && (any_time || intro_seen(rdram));
    if (get(rdram, screen_countdown) <= 0.0f || cut) {
        set(rdram, frontend_intro_seen, 1);
        leave(rdram, ctx);
        if (any_time) call_with(rdram, ctx, audio::stop_song);
    }
    call_with(rdram, ctx, graphics::select_font, page_font);
    set(rdram, menu_list_offset_y, page_list_y);
    call_with(rdram, ctx, draw_menu_list, lines, page_line_bytes, page_list_flags);
}

// The intro screen's countdown step: it leaves when the time has run out, or on A, B or START
// once the intro has been seen.
void intro_count_down(uint8_t* rdram, zirera_context* ctx) {
    const float left = count_down(rdram);
    if (left < 0.0f || (intro_seen(rdram) && (presses(rdram) & buttons_any_choice) != 0)) {
        if ((presses(rdram) & button_start) != 0) set(rdram, frontend_intro_seen, 1);
        leave(rdram, ctx);
    }
}

} // namespace

extern "C" {

// Attract text page B (screen 22): as page A with its own lines, left by A, B or START at any
// time, with the music stopped when it leaves.
void func_8001F67C(uint8_t* rdram, zirera_context* ctx) { text_page(rdram, ctx, page_b_lines, true); }

// Attract title card (screen 2): 16 seconds with the title music and an announcer phrase; it
// runs three frames before its countdown starts, then A, B or START or the time end it.
void func_80022804(uint8_t* rdram, zirera_context* ctx) {
    switch (state(rdram)) {
    case 0:
        set_state(rdram, 1);
        set(rdram, screen_countdown, title_card_seconds);
        call_with(rdram, ctx, audio::start_song, title_card_song);
        call_with(rdram, ctx, audio::announcer_phrase);
        break;
    case 1:
    case 2:
    case 3: set_state(rdram, static_cast<uint16_t>(state(rdram) + 1)); break;
    case 4:
        if (count_down(rdram) < 0.0f || (presses(rdram) & buttons_any_choice) != 0) {
            leave(rdram, ctx);
            call_with(rdram, ctx, audio::clear_announcer_timers);
            call_with(rdram, ctx, audio::stop_song);
        }
        break;
    default: break;
    }
}

// Attract text page A (screen 1): 24 lines for 4 seconds, kept up by presses of other buttons
// than A and START, cut short by A, B or START once the intro has been seen.
void func_80022920(uint8_t* rdram, zirera_context* ctx) { text_page(rdram, ctx, page_a_lines, false); }

// The intro screen (screen 0): its pictures for 4 seconds; on its fourth frame it starts the
// Controller Pak system, the first time only; once the intro has been seen A, B or START cut it.
void func_80022A68(uint8_t* rdram, zirera_context* ctx) {
    switch (state(rdram)) {
    case 0:
        set_state(rdram, 1);
        call_with(rdram, ctx, audio::start_song, intro_song);
        set(rdram, screen_countdown, intro_seconds);
        break;
    case 1:
    case 2:
        set_state(rdram, static_cast<uint16_t>(state(rdram) + 1));
        intro_count_down(rdram, ctx);
        break;
    case 3:
        if (!intro_seen(rdram)) call_with(rdram, ctx, kernel::start_pak_system);
        set_state(rdram, 4);
        intro_count_down(rdram, ctx);
        break;
    case 4: intro_count_down(rdram, ctx); break;
    default: break;
    }
}

} // extern "C"
