// Player panels: the small panel of each human-controlled player at the top of the screen, with
// its two images, the fight-meter bar and the user's name rendered into a small image, and the
// callback that shows the second image while the player's timed effects run.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace panel = brelk::game::players::marker_panel;

namespace {

// The name label image of each user (32 bytes, a named image entry) and its 32 x 8 pixels of
// 16 bits.
constexpr RecordArray name_labels{0x800CC300, 32, 4};
constexpr RecordArray name_label_pixels{0x800CBB00, 512, 4};
namespace label {
constexpr uint32_t text = 0x00;                // 16 bytes, NUL-terminated
constexpr uint32_t text_size = 16;
constexpr Field<uint16_t> width{0x10};
constexpr Field<uint16_t> height{0x12};
constexpr Field<uint16_t> format{0x14};
constexpr Field<uint16_t> word_16{0x16};
constexpr Field<uint32_t> pixels{0x18};
constexpr Field<uint16_t> handle{0x1C};
} // namespace label
constexpr uint16_t label_width = 32, label_height = 8;
constexpr uint32_t label_pixel_bytes = 512;
constexpr uint32_t user_name = 0x09;          // UserRecord: the user's name text
constexpr uint32_t fight_bar_image = 0x800AFB60;  // ROM data: the bar's image name
constexpr uint8_t panel_alpha = 192;
constexpr uint32_t label_font = 1;

// Replaces a panel sprite: the old chain (if any) is deleted and a new sprite made at (x, y).
uint32_t renew_sprite(uint8_t* rdram, zirera_context* ctx, uint32_t slot, uint32_t name, int32_t x, int32_t y) {
    if (read_u32(rdram, slot) != 0) call_with(rdram, ctx, graphics::delete_sprite_chain, read_u32(rdram, slot));
    const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, name, x, y);
    write_u32(rdram, slot, s);
    return s;
}

} // namespace

extern "C" {

// Shows the panel's second image while the controlled player's timed effects run, hides it
// otherwise.
void func_8004FAB8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t user = static_cast<uint32_t>(get(rdram, s, sprite::update_argument));
    const int8_t team = get(rdram, user, users::user_record::team);
    const int8_t slot = get(rdram, user, users::user_record::first_selection);
    const uint32_t p = teams::team_table.base + teams::team_record_size * static_cast<uint32_t>(static_cast<int32_t>(team)) +
                       teams::player_record_size * static_cast<uint32_t>(static_cast<int32_t>(slot));
    const bool active = get(rdram, p, teams::player::power_check_ready) != 0;
    const int8_t hidden = get(rdram, s, sprite::hidden);
    if (active && hidden != 0) {
        set(rdram, s, sprite::hidden, int8_t{0});
        call_with(rdram, ctx, graphics::apply_sprite, s);
    } else if (!active && hidden == 0) {
        set(rdram, s, sprite::hidden, int8_t{1});
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }
    set_result(ctx, 1u);
}

// Rebuilds the panel of a human-controlled player in its user's column. A sprite the pool could
// not give is left out of the panel.
void func_8004FB8C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    const uint32_t player = arg_u32(ctx, 0);
    if (get(rdram, match_state, match::mode) == mode_direct_steering || player == 0) return;
    const int32_t u = get(rdram, player, teams::player::user);
    if (u < 0) return;
    const uint32_t user = static_cast<uint32_t>(u);
    const uint32_t record = get(rdram, player, teams::player::user_marker);
    const int32_t x = static_cast<int32_t>(call_with(rdram, ctx, panel_x, user)) - 24;

    uint32_t s = renew_sprite(rdram, ctx, record + panel::first_image, get(rdram, record, panel::first_image_name), x, 10);
    if (s != 0) {
        set(rdram, s, sprite::alpha, panel_alpha);
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }

    s = renew_sprite(rdram, ctx, record + panel::second_image, get(rdram, record, panel::second_image_name), x + 6, 12);
    if (s != 0) {
        set(rdram, s, sprite::alpha, panel_alpha);
        set(rdram, s, sprite::update, panel_blink);
        set(rdram, s, sprite::update_argument, static_cast<int32_t>(users::user_table.at(user)));
        set_arg(ctx, 0, s);
        func_8004FAB8(rdram, ctx);
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }

    s = renew_sprite(rdram, ctx, record + panel::fight_bar, fight_bar_image, x, 23);
    if (s != 0) set(rdram, s, sprite::alpha, panel_alpha);
    call_with(rdram, ctx, match_flow::players::refresh_fight_bar, player, 0u, static_cast<uint32_t>(-2), 0u);
    if (s != 0) {
        const bool fights = get(rdram, menus::game_options, menus::game_option::fights_option) != 0;
        set(rdram, s, sprite::hidden, static_cast<int8_t>(fights ? 0 : 1));
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }

    s = renew_sprite(rdram, ctx, record + panel::name_label, 0u, x + 20, 13);
    const uint32_t l = name_labels.at(user);
    // The name comes from the user's save file: at most fifteen bytes of it and the NUL fit.
    const uint32_t name = users::user_table.at(user) + user_name;
    uint32_t n = 0;
    for (; n + 1 < label::text_size; ++n) {
        const uint8_t c = read_u8(rdram, name + n);
        if (c == 0) break;
        write_u8(rdram, l + label::text + n, c);
    }
    write_u8(rdram, l + label::text + n, 0);
    const uint32_t pixels = name_label_pixels.at(user);
    set(rdram, l, label::width, label_width);
    set(rdram, l, label::height, label_height);
    set(rdram, l, label::format, uint16_t{2});
    set(rdram, l, label::word_16, uint16_t{0});
    set(rdram, l, label::pixels, pixels);
    set(rdram, l, label::handle, uint16_t{0xFFFF});
    fill_bytes(rdram, pixels, 0, label_pixel_bytes);
    call_with(rdram, ctx, graphics::select_font, label_font);
    frame.set_outgoing_arg(4, 0);
    frame.set_outgoing_arg(5, 0);
    frame.set_outgoing_arg(6, 8);
    frame.set_outgoing_arg(7, l);
    call_with(rdram, ctx, graphics::render_text_into, 0u, pixels, static_cast<uint32_t>(label_width),
              static_cast<uint32_t>(label_height));
    if (s != 0) {
        set(rdram, s, sprite::width, static_cast<int16_t>(get(rdram, l, label::width)));
        set(rdram, s, sprite::height, static_cast<int16_t>(get(rdram, l, label::height)));
        set(rdram, s, sprite::image_name, l);
        set(rdram, s, sprite::alpha, panel_alpha);
        set(rdram, s, sprite::image, l);
        call_with(rdram, ctx, graphics::apply_sprite, s);
    }
}

} // extern "C"
