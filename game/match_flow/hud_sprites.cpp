// The match screen's clock, period and score sprites: the binding that looks the clock images up
// and creates the HUD frame, the clock-digit arithmetic and the sprites' per-frame callbacks.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace menus = brelk::game::front_end;
namespace sprite = brelk::game::graphics::screen_sprite;

extern "C" {
void func_80050088(uint8_t* rdram, zirera_context* ctx);
void func_80050308(uint8_t* rdram, zirera_context* ctx);
}

namespace {

constexpr RecordArray digit_images{0x800CBAB8, 4, 11};
constexpr RecordArray digit_handles{0x800CBAE8, 2, 11};
constexpr uint32_t blank_digit = 10;
constexpr uint32_t clock_image_names = 0x800A5FF0;   // 11 name addresses (ROM data)
constexpr uint32_t score_image_names = 0x800A601C;   // 10
constexpr uint32_t period_image_names = 0x800A6044;  // 4
constexpr uint32_t hud_frame_table = 0x800A61D4;     // 6 sprite-table entries
constexpr uint32_t hud_frame_entries = 6;
// Clock-digit factors and the blinker's tick factor, limits and scale (ROM doubles).
constexpr uint32_t k48 = 0x800AFC48, k50 = 0x800AFC50, k58 = 0x800AFC58, k60 = 0x800AFC60, k68 = 0x800AFC68;
constexpr uint32_t blink_tick = 0x800AFC70, blink_hidden = 0x800AFC78, blink_shown = 0x800AFC80,
                   blink_scale = 0x800AFC88;
constexpr int32_t side_bit = 0x10;
constexpr int32_t tens_bit = 0x01;

bool paused(const uint8_t* rdram) { return get(rdram, menus::pause_flag) != 0 || get(rdram, menus::pausing_user) != 0; }
int16_t period(const uint8_t* rdram) { return get(rdram, match_state, match::period); }
uint32_t team(uint32_t t) { return teams::team_table.at(t); }

void set_image_by_name(uint8_t* rdram, zirera_context* ctx, uint32_t s, uint32_t names, int32_t index) {
    call_with(rdram, ctx, graphics::set_sprite_image, s, read_u32(rdram, names + 4 * static_cast<uint32_t>(index)), 1);
}

// Shows a hidden sprite; while the game is paused hides it instead and returns false.
bool shown_unless_paused(uint8_t* rdram, zirera_context* ctx, uint32_t s) {
    if (paused(rdram)) {
        call_with(rdram, ctx, graphics::hide_sprite, s);
        return false;
    }
    if (get(rdram, s, sprite::hidden) != 0) call_with(rdram, ctx, graphics::show_sprite, s);
    return true;
}

// The image index of clock digit n: 0 in the minutes' tens is blank, and in the minutes' units
// while less than a minute is left.
int32_t clock_digit(uint8_t* rdram, zirera_context* ctx, int32_t n) {
    set_arg(ctx, 0, static_cast<uint32_t>(n));
    func_80050088(rdram, ctx);
    int32_t d = result_s32(ctx);
    if (d == 0) {
        if (n == 1) d = blank_digit;
        else if (n == 2) d = get(rdram, match_state, match::time_left) < 60.0f ? blank_digit : 0;
    }
    return d;
}

} // namespace

extern "C" {

// Looks the clock images up and creates the HUD frame when a match is on.
void func_8004FF20(uint8_t* rdram, zirera_context* ctx) {
    const int32_t state = game_state(rdram);
    if (state == state_front_end || state == state_team_selection || state == state_presentation ||
        state == state_after_period)
        return;
    if (get(rdram, match_state, match::demonstration) != 0) return;
    if (get(rdram, match_state, match::mode) == mode_direct_steering) return;
    if (arg_u32(ctx, 0) == 0) return;
    for (uint32_t i = 0; i < digit_images.count; ++i) {
        write_u32(rdram, digit_images.at(i),
                  call_with(rdram, ctx, kernel::find_image, read_u32(rdram, clock_image_names + 4 * i), digit_handles.at(i)));
    }
    call_with(rdram, ctx, graphics::create_sprite_chain, 0, 4, hud_frame_table, hud_frame_entries);
}

// The period image.
void func_80050020(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    int32_t idx = period(rdram) - 1;
    if (idx < 0) idx = 0;
    if (idx > 3) idx = 3;
    if (idx != get(rdram, s, sprite::user)) {
        set_image_by_name(rdram, ctx, s, period_image_names, idx);
        set(rdram, s, sprite::user, idx);
    }
    set_result(ctx, 1u);
}

// The value of clock digit n of the time left: 1 and 2 the minutes, 3 and 4 the seconds.
void func_80050088(uint8_t* rdram, zirera_context* ctx) {
    const int32_t n = arg_s32(ctx, 0);
    const double t = get(rdram, match_state, match::time_left);
    const int32_t m = trunc_w(t * read_f64(rdram, k48));
    if (n == 1) {
        set_result(ctx, m);
        return;
    }
    const float r = to_single(t - static_cast<double>(m) * read_f64(rdram, k50));
    if (n == 2) {
        set_result(ctx, trunc_w(static_cast<double>(r) * read_f64(rdram, k58)));
        return;
    }
    const int32_t s = trunc_w(static_cast<double>(r) * read_f64(rdram, n == 3 ? k60 : k68));
    const int32_t v = trunc_w(static_cast<double>(r) - static_cast<double>(s) * 60.0);
    set_result(ctx, n == 3 ? v / 10 : v % 10);
}

// A clock digit, always shown.
void func_80050258(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const int32_t n = get(rdram, s, sprite::update_argument);
    if (n != 0) {
        const int32_t d = clock_digit(rdram, ctx, n);
        if (d != get(rdram, s, sprite::user)) {
            const uint32_t k = static_cast<uint32_t>(d);
            set(rdram, s, sprite::image, read_u32(rdram, digit_images.at(k)));
            set(rdram, s, sprite::user, d);
            set(rdram, s, sprite::handle, read_u16(rdram, digit_handles.at(k)));
            call_with(rdram, ctx, graphics::apply_sprite, s);
        }
    }
    set_result(ctx, 1u);
}

// The blinker: hidden while paused; toggles while the flag of the team on its side is set.
void func_80050308(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    set_result(ctx, 1u);
    if (!shown_unless_paused(rdram, ctx, s)) return;
    const bool enabled = get(rdram, hud_blink_enable) != 0;
    int32_t side;
    if (get(rdram, team(0), teams::team::goal_flag) != 0 && enabled) {
        side = get(rdram, team(0), teams::team::byte_344b);
    } else if (get(rdram, team(1), teams::team::goal_flag) != 0 && enabled) {
        side = get(rdram, team(1), teams::team::byte_344b);
    } else {
        set(rdram, s, sprite::hidden, int8_t{0});
        call_with(rdram, ctx, graphics::apply_sprite, s);
        return;
    }
    const bool left_side = (get(rdram, s, sprite::update_argument) & side_bit) != 0;
    if (!(left_side ? side == 0 : side == 1)) return;
    int32_t counter = get(rdram, s, sprite::user);
    if (counter < 0) counter = 0;
    else counter += trunc_w(static_cast<double>(get(rdram, kernel::frame_time)) * read_f64(rdram, blink_tick));
    set(rdram, s, sprite::user, counter);
    const double d = read_f64(rdram, get(rdram, s, sprite::hidden) != 0 ? blink_hidden : blink_shown);
    const int32_t limit = trunc_w(d * read_f64(rdram, blink_scale));
    if (limit < counter) {
        set(rdram, s, sprite::hidden, static_cast<int8_t>(get(rdram, s, sprite::hidden) != 0 ? 0 : 1));
        set(rdram, s, sprite::user, 0);
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }
}

// The period image, hidden while paused.
void func_80050508(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    set_result(ctx, 1u);
    if (!shown_unless_paused(rdram, ctx, s)) return;
    const int16_t p = period(rdram);
    const int32_t idx = p <= 0 ? 0 : (p >= 5 ? 3 : p - 1);
    if (idx != get(rdram, s, sprite::user)) {
        set_image_by_name(rdram, ctx, s, period_image_names, idx);
        set(rdram, s, sprite::user, idx);
    }
}

// A score digit: the team on the sprite's side, tens or units, blinking with the team's flag.
void func_800505D4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const int32_t f = get(rdram, s, sprite::update_argument);
    const int32_t b = get(rdram, team(0), teams::team::byte_344b);
    const bool team0 = (f & side_bit) != 0 ? b == 0 : b == 1;
    int32_t score = get(rdram, team(team0 ? 0 : 1), teams::team::score);
    if (score > 99) score = static_cast<uint16_t>(score) % 100;
    set_arg(ctx, 0, s);
    func_80050308(rdram, ctx);
    int32_t d;
    if ((f & tens_bit) != 0) {
        d = score / 10;
        if (score >= -9 && score <= 9) set(rdram, s, sprite::hidden, int8_t{1});
    } else {
        d = score % 10;
    }
    // A negative score has no digit image of its own: its index stays in the table.
    if (d < 0) d = 0;
    if (d > 9) d = 9;
    set_image_by_name(rdram, ctx, s, score_image_names, d);
    set_result(ctx, 1u);
}

// A clock digit, hidden while paused.
void func_800506DC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    set_result(ctx, 1u);
    if (!shown_unless_paused(rdram, ctx, s)) return;
    const int32_t d = clock_digit(rdram, ctx, get(rdram, s, sprite::update_argument));
    if (d != get(rdram, s, sprite::user)) {
        set_image_by_name(rdram, ctx, s, clock_image_names, d);
        set(rdram, s, sprite::user, d);
    }
    set_result(ctx, 1u);
}

} // extern "C"
