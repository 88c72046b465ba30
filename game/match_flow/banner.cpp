// The period banner: a chain of screen sprites with the team names, the score and the clock
// that slides in from below or from the left, stays for its time and leaves; a managed banner
// also releases play, sets up the face-off and slides out; with the extra flashing sprite of a
// face-off in the fourth period.
#include <bit>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace menus = brelk::game::front_end;
namespace league = brelk::game::mode_screens;
namespace sprite = brelk::game::graphics::screen_sprite;

namespace {

constexpr uint32_t banner_table = 0x800A6054;  // 12 sprite-table entries (ROM data)
constexpr uint32_t banner_entries = 12;
constexpr uint32_t left_team_text = 0x800A6074;   // the image-name words of banner entries 1 and 4
constexpr uint32_t right_team_text = 0x800A60D4;
constexpr uint32_t first_suffix = 0x800AFB18;     // ROM strings
constexpr uint32_t second_suffix = 0x800AFB20;
constexpr uint32_t extra_image_name = 0x800AFB28;
constexpr uint32_t extra_shown_ticks = 0x800AFC90;  // ROM doubles
constexpr uint32_t extra_hidden_ticks = 0x800AFC98;
constexpr uint32_t banner_callback = 0x80050C9C;
constexpr uint32_t extra_callback = 0x80050EC4;
constexpr uint32_t league_entry_size = 82;
constexpr uint32_t league_entry_name = 0x20;
constexpr uint32_t first_text_size = 16;
constexpr uint32_t second_text_size = 12;
constexpr Field<int32_t> managed_flag{sprite::update_argument.offset};
constexpr Field<int32_t> from_below{sprite::user.offset};

bool paused(const uint8_t* rdram) { return get(rdram, menus::pause_flag) != 0 || get(rdram, menus::pausing_user) != 0; }

// Copies a NUL-terminated guest string into `size` bytes at `at` and appends another, both cut
// so that the text and its terminator stay inside.
void build_text(uint8_t* rdram, uint32_t at, uint32_t size, uint32_t name, uint32_t suffix) {
    uint32_t n = 0;
    for (uint32_t from : {name, suffix}) {
        for (uint32_t i = 0; n + 1 < size; ++i) {
            const uint8_t c = read_u8(rdram, from + i);
            if (c == 0) break;
            write_u8(rdram, at + n++, c);
        }
    }
    write_u8(rdram, at + n, 0);
}

uint32_t team_name(const uint8_t* rdram, uint32_t t) {
    const int32_t id = get(rdram, teams::team_table.at(t), teams::team::team_id);
    return get(rdram, league::league_teams) + league_entry_size * static_cast<uint32_t>(id) + league_entry_name;
}

void delete_banner(uint8_t* rdram, zirera_context* ctx, uint32_t chain) {
    call_with(rdram, ctx, detach_slide, chain);
    call_with(rdram, ctx, graphics::delete_sprite_chain, chain);
    set(rdram, banner_chain, 0u);
}

void attach(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t chain, uint32_t dx, uint32_t dy, float vx,
            float vy) {
    frame.set_outgoing_arg(4, std::bit_cast<uint32_t>(vy));
    call_with(rdram, ctx, attach_slide, chain, dx, dy, vx);
}

} // namespace

extern "C" {

// The banner's callback: hidden while paused; releases play, sets up the face-off and slides
// out as its end nears when it is managed; deleted at its end.
void func_80050C9C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t chain = arg_u32(ctx, 0);
    set_result(ctx, 1u);
    if (paused(rdram)) {
        call_with(rdram, ctx, graphics::hide_sprite, chain);
        set_result(ctx, 1u);
        return;
    }
    if (get(rdram, chain, sprite::hidden) != 0) call_with(rdram, ctx, graphics::show_sprite, chain);
    const float end = get(rdram, banner_end);
    if (now(rdram) >= end) {
        delete_banner(rdram, ctx, chain);
        set_result(ctx, 1u);
        return;
    }
    if (get(rdram, chain, managed_flag) != 0) {
        const double clock = now(rdram), e = end;
        if (clock >= e - 0.5) {
            if (get(rdram, chain, sprite::user_pointer) == 0) {
                if (get(rdram, chain, from_below) != 0) attach(rdram, ctx, frame, chain, 0, 120, 0.0f, 360.0f);
                else attach(rdram, ctx, frame, chain, 320, 0, 960.0f, 0.0f);
            }
        } else if (clock >= e - 1.5) {
            set(rdram, hud_blink_enable, 0);
            const int32_t state = game_state(rdram);
            if (state != state_play && state != state_after_fight && get(rdram, fight_calls_pending) == 0) {
                call_with(rdram, ctx, match_flow::simulation::set_up_faceoff, 0);
            }
        } else if (game_state(rdram) != state_play) {
            set(rdram, hud_blink_enable, 1);
            call_with(rdram, ctx, stop_period_clock);
            set(rdram, play_released, 0u);
        }
    }
    call_with(rdram, ctx, slide_step, chain);
    set_result(ctx, 1u);
}

// The extra sprite's callback: flashes on the clock's ticks until its end.
void func_80050EC4(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    if (now(rdram) >= get(rdram, banner_extra_end)) {
        call_with(rdram, ctx, graphics::delete_sprite_chain, s);
        set(rdram, banner_extra, 0u);
        set_result(ctx, 1u);
        return;
    }
    const uint32_t ticks = get(rdram, clock_ticks);
    if (ticks < static_cast<uint32_t>(get(rdram, s, sprite::user))) {
        set_result(ctx, 1u);
        return;
    }
    const double base = cvt_d_uw(ticks);
    if (get(rdram, s, sprite::hidden) != 0) {
        call_with(rdram, ctx, graphics::show_sprite, s);
        set(rdram, s, sprite::user, trunc_w(base + read_f64(rdram, extra_shown_ticks)));
    } else {
        call_with(rdram, ctx, graphics::hide_sprite, s);
        set(rdram, s, sprite::user, trunc_w(base + read_f64(rdram, extra_hidden_ticks)));
    }
    call_with(rdram, ctx, graphics::apply_sprite, s);
    set_result(ctx, 1u);
}

// Shows the banner for f12 seconds (managed when a1 is nonzero), or refreshes the one up.
void func_80051010(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    const float time = f12(ctx);
    const int32_t managed = arg_s32(ctx, 1);
    if (get(rdram, match_state, match::mode) == mode_direct_steering) return;
    // The two team texts, in this frame's buffers, placed into the banner's entries by side.
    const uint32_t first = frame.local(0x18), second = frame.local(0x28);
    build_text(rdram, first, first_text_size, team_name(rdram, 0), first_suffix);
    build_text(rdram, second, second_text_size, team_name(rdram, 1), second_suffix);
    const uint32_t texts[2] = {first, second};
    for (uint32_t t = 0; t < 2; ++t) {
        const bool left = get(rdram, teams::team_table.at(t), teams::team::byte_344b) == 0;
        write_u32(rdram, left ? left_team_text : right_team_text, texts[t]);
    }
    uint32_t chain = get(rdram, banner_chain);
    bool stays = false;
    if (chain != 0) {
        if (static_cast<double>(get(rdram, banner_end)) - 0.5 > static_cast<double>(now(rdram))) {
            stays = true;
        } else {
            delete_banner(rdram, ctx, chain);
        }
    }
    if (!stays) {
        chain = call_with(rdram, ctx, graphics::create_sprite_chain, 0, 0, banner_table, banner_entries);
        set(rdram, banner_chain, chain);
        set_f12(ctx, 100.0f);
        call_address(rdram, ctx, graphics::random_float);
        if (chain != 0) {
            if (static_cast<double>(float_result(ctx)) > 50.0) {
                call_with(rdram, ctx, graphics::move_sprite_chain, chain, 0, 120);
                attach(rdram, ctx, frame, chain, 0, 120, 0.0f, -120.0f);
                set(rdram, chain, from_below, 1);
            } else {
                call_with(rdram, ctx, graphics::move_sprite_chain, chain, -320, 0);
                attach(rdram, ctx, frame, chain, 320, 0, 320.0f, 0.0f);
                set(rdram, chain, from_below, 0);
            }
        }
    }
    if (game_state(rdram) == state_faceoff && get(rdram, match_state, match::period) == 4) {
        if (get(rdram, banner_extra) == 0) {
            set(rdram, banner_extra, call_with(rdram, ctx, graphics::create_sprite, extra_image_name, 78, 60));
        }
        const uint32_t extra = get(rdram, banner_extra);
        if (extra != 0) {
            set(rdram, extra, sprite::alpha, uint8_t{255});
            set(rdram, extra, sprite::update, extra_callback);
            set(rdram, extra, sprite::user, static_cast<int32_t>(get(rdram, clock_ticks)));
            set(rdram, banner_extra_end, to_single(static_cast<double>(now(rdram)) + 4.0));
            call_with(rdram, ctx, graphics::apply_sprite, extra);
        }
    }
    if (chain == 0) return;
    set(rdram, chain, managed_flag, managed);
    set(rdram, banner_end, now(rdram) + time);
    set(rdram, chain, sprite::update, banner_callback);
    call_with(rdram, ctx, banner_callback, chain);
}

// Forgets the banner and the extra sprite without deleting them.
void func_800513C8(uint8_t* rdram, zirera_context*) {
    set(rdram, banner_chain, 0u);
    set(rdram, banner_extra, 0u);
    set(rdram, hud_blink_enable, 1);
}

} // extern "C"
