// On-screen messages: short animated picture messages that drop in above a player's panel or
// sweep across the screen, their animation records with the lazy image lookup, the message
// sprite's callback, and the slide slots that move a sprite chain by a distance at a speed.
#include <bit>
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

namespace {

// MessageAnim (24 bytes): one per message kind.
namespace message_anim {
constexpr Field<uint32_t> names{0x00};
constexpr Field<uint32_t> resources{0x04};
constexpr Field<uint32_t> handles{0x08};
constexpr Field<int32_t> frame_count{0x0C};
constexpr Field<float> frame_time{0x10};
constexpr Field<float> display_time{0x14};
} // namespace message_anim
// MessageState (20 bytes): a message on screen.
namespace message_state {
constexpr Field<uint32_t> anim{0x00};
constexpr Field<int32_t> frame{0x04};
constexpr Field<float> frame_start{0x08};
constexpr Field<float> start{0x0C};
constexpr Field<int32_t> on_screen{0x10};
} // namespace message_state
constexpr uint32_t general_state = 4;  // the state of the sweeping messages

// The screen sprite's fields a message uses: its user word holds the MessageState.
namespace sprite {
constexpr auto image = graphics::screen_sprite::image;
constexpr auto handle = graphics::screen_sprite::handle;
constexpr auto callback = graphics::screen_sprite::update;
constexpr Field<uint32_t> user{graphics::screen_sprite::user.offset};
constexpr auto slide = graphics::screen_sprite::user_pointer;
} // namespace sprite

constexpr uint32_t message_callback = 0x80050C1C;
constexpr uint32_t fifteenth = 0x3D888889;  // 1/15 s as the game's single
constexpr uint32_t twentieth = 0x3D4CCCCD;  // 1/20 s
constexpr float display_seconds = 3.0f;
constexpr uint16_t handles_not_looked_up = 0xFFFF;

struct Kind {
    uint32_t anim, resources, handles, names;
    int32_t frames;
    uint32_t frame_time;
    float x, y;  // the sweeping kinds' start; the panel kinds start above the panel
    uint16_t dx, dy;
    double vx, vy;
    uint32_t sound;  // 0 none
};
constexpr Kind kinds[6] = {
    {0x800CC398, 0x800CC380, 0x800CC390, 0x800A6294, 4, fifteenth, 0.0f, -22.0f, 0, 42, 0.0, 128.0, 0},
    {0x800CC3D8, 0x800CC3B0, 0x800CC3C8, 0x800A62A4, 5, fifteenth, 0.0f, -22.0f, 0, 42, 0.0, 128.0, 0},
    {0x800CC420, 0x800CC3F0, 0x800CC410, 0x800A62B8, 7, twentieth, 0.0f, -22.0f, 0, 42, 0.0, 128.0, 0},
    {0x800CC450, 0x800CC438, 0x800CC448, 0x800A62D4, 4, fifteenth, 0.0f, -22.0f, 0, 42, 0.0, 128.0, 0},
    {0x800CC478, 0x800CC468, 0x800CC470, 0x800A62E4, 2, fifteenth, -64.0f, 22.0f, 384, 0, 384.0 / 2.5, 0.0, 53},
    {0x800CC4A0, 0x800CC490, 0x800CC498, 0x800A62EC, 2, fifteenth, -96.0f, 22.0f, 416, 0, 416.0 / 2.5, 0.0, 54},
};
constexpr uint32_t panel_kinds = 4;

// One axis of a slide step: the step in pixels, and the distance left updated.
int16_t axis_step(uint8_t* rdram, uint32_t distance_address, float speed, float t) {
    const uint16_t left = read_u16(rdram, distance_address);
    if (left == 0) return 0;
    int16_t step = static_cast<int16_t>(trunc_w(t * speed));
    const int32_t magnitude = step < 0 ? -step : step;
    if (magnitude > left) step = static_cast<int16_t>((speed >= 0.0f ? 1 : -1) * left);
    const int32_t taken = step < 0 ? -step : step;
    write_u16(rdram, distance_address, static_cast<uint16_t>(left - taken));
    return step;
}

void free_slot(uint8_t* rdram, uint32_t owner) {
    const uint32_t slot = get(rdram, owner, sprite::slide);
    if (slot == 0) return;
    set(rdram, slot, slide_slot::in_use, 0);
    set(rdram, owner, sprite::slide, 0u);
}

} // namespace

extern "C" {

// Steps a message's animation and sets the sprite's image; 0 once its display time is over.
void func_8004F100(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t r = arg_u32(ctx, 0), s = arg_u32(ctx, 2);
    const bool restart = arg_u32(ctx, 1) != 0;
    const uint32_t a = get(rdram, r, message_state::anim);
    if (restart) {
        set(rdram, r, message_state::frame, 0);
        set(rdram, r, message_state::frame_start, now(rdram));
        set(rdram, r, message_state::on_screen, 1);
    } else {
        if (now(rdram) - get(rdram, r, message_state::frame_start) >= get(rdram, a, message_anim::frame_time)) {
            set(rdram, r, message_state::frame, get(rdram, r, message_state::frame) + 1);
            set(rdram, r, message_state::frame_start, now(rdram));
        }
        const int32_t f = get(rdram, r, message_state::frame);
        if (f < 0 || f >= get(rdram, a, message_anim::frame_count)) set(rdram, r, message_state::frame, 0);
    }
    const uint32_t f = static_cast<uint32_t>(get(rdram, r, message_state::frame));
    set(rdram, s, sprite::handle, read_u16(rdram, get(rdram, a, message_anim::handles) + 2 * f));
    set(rdram, s, sprite::image, read_u32(rdram, get(rdram, a, message_anim::resources) + 4 * f));
    const float display = get(rdram, a, message_anim::display_time);
    const bool over = display > 0.0f && now(rdram) - get(rdram, r, message_state::start) >= display;
    set_result(ctx, over ? 0u : 1u);
}

// Frees a sprite's slide slot; returns the slot it held.
void func_8004F254(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t owner = arg_u32(ctx, 0);
    const uint32_t slot = get(rdram, owner, sprite::slide);
    free_slot(rdram, owner);
    set_result(ctx, slot);
}

// Attaches a free slide slot to a sprite with distances and speeds; 0 when all five are in use.
void func_8004F274(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t owner = arg_u32(ctx, 0);
    uint32_t slot = 0;
    for (uint32_t i = 0; i < slide_slots.count; ++i) {
        if (get(rdram, slide_slots.at(i), slide_slot::in_use) == 0) {
            slot = slide_slots.at(i);
            break;
        }
    }
    if (slot == 0) {
        set_result(ctx, 0u);
        return;
    }
    free_slot(rdram, owner);
    set(rdram, owner, sprite::slide, slot);
    set(rdram, slot, slide_slot::distance_x, static_cast<uint16_t>(arg_u32(ctx, 1)));
    set(rdram, slot, slide_slot::distance_y, static_cast<uint16_t>(arg_u32(ctx, 2)));
    set(rdram, slot, slide_slot::speed_x, bits_to_float(arg_u32(ctx, 3)));
    set(rdram, slot, slide_slot::speed_y, bits_to_float(stack_arg(rdram, ctx, 4)));
    set(rdram, slot, slide_slot::in_use, 1);
    set_result(ctx, slot);
}

// Fills a message kind's animation record, looking its images up the first time.
void func_8004F310(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t names = arg_u32(ctx, 0), anim = arg_u32(ctx, 1);
    const int32_t count = arg_s32(ctx, 2);
    const float frame_time = bits_to_float(arg_u32(ctx, 3));
    const float display_time = bits_to_float(stack_arg(rdram, ctx, 4));
    const uint32_t handles = get(rdram, anim, message_anim::handles);
    if (read_u16(rdram, handles) != handles_not_looked_up) return;
    const uint32_t resources = get(rdram, anim, message_anim::resources);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t k = static_cast<uint32_t>(i);
        write_u32(rdram, resources + 4 * k,
                  call_with(rdram, ctx, kernel::find_image, read_u32(rdram, names + 4 * k), handles + 2 * k));
    }
    set(rdram, anim, message_anim::names, names);
    set(rdram, anim, message_anim::frame_count, count);
    set(rdram, anim, message_anim::frame_time, frame_time);
    set(rdram, anim, message_anim::display_time, display_time);
}

// The x position of a user's panel.
void func_8004F3D0(uint8_t*, zirera_context* ctx) {
    const int32_t u = arg_s32(ctx, 0);
    set_result(ctx, (u < 2 ? 47 : 111) + 54 * u);
}

// Shows a message of a kind for a player (kinds 0-3) or for the whole screen (kinds 4 and 5).
void func_8004F41C(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t player = arg_u32(ctx, 0), kind = arg_u32(ctx, 1);
    if (get(rdram, match_state, match::demonstration) != 0) return;
    if (get(rdram, menus::game_options, menus::game_option::play_style_option) == 0) return;
    if (player != 0 && get(rdram, player, teams::player::user) < 0) return;
    if (kind >= 6) return;
    // A player's kind needs the player whose panel it drops to.
    if (kind < panel_kinds && player == 0) return;
    const int32_t user = player != 0 ? get(rdram, player, teams::player::user) : 0;
    const uint32_t r = message_states.at(player != 0 ? static_cast<uint32_t>(user) : general_state);
    const Kind& k = kinds[kind];
    frame.set_outgoing_arg(4, std::bit_cast<uint32_t>(display_seconds));
    set_arg(ctx, 0, k.names);
    set_arg(ctx, 1, k.anim);
    set_arg(ctx, 2, static_cast<uint32_t>(k.frames));
    set_arg(ctx, 3, k.frame_time);
    func_8004F310(rdram, ctx);
    if (k.sound != 0) call_with(rdram, ctx, menus::audio::interface_event, k.sound);
    float x = k.x;
    if (kind < panel_kinds) {
        set_arg(ctx, 0, static_cast<uint32_t>(user));
        func_8004F3D0(rdram, ctx);
        x = static_cast<float>(result_s32(ctx) - 24);
    }
    set(rdram, r, message_state::start, now(rdram));
    if (get(rdram, r, message_state::on_screen) != 0) {
        set(rdram, r, message_state::anim, k.anim);
        return;
    }
    const uint32_t first_name = read_u32(rdram, k.names);
    const uint32_t s = call_with(rdram, ctx, graphics::create_sprite, first_name, trunc_w(x), trunc_w(k.y));
    if (s == 0) return;
    frame.set_outgoing_arg(4, std::bit_cast<uint32_t>(static_cast<float>(k.vy)));
    call_with(rdram, ctx, attach_slide, s, k.dx, k.dy, static_cast<float>(k.vx));
    set(rdram, s, sprite::callback, message_callback);
    set(rdram, s, sprite::user, r);
    set(rdram, r, message_state::anim, k.anim);
    set_arg(ctx, 0, r);
    set_arg(ctx, 1, 1);
    set_arg(ctx, 2, s);
    func_8004F100(rdram, ctx);
}

// Resets the message animations: the player messages are off screen, every kind looks its
// images up again.
void func_8004F9B4(uint8_t* rdram, zirera_context*) {
    for (uint32_t u = 0; u < general_state; ++u) set(rdram, message_states.at(u), message_state::on_screen, 0);
    for (const Kind& k : kinds) {
        set(rdram, k.anim, message_anim::resources, k.resources);
        set(rdram, k.anim, message_anim::handles, k.handles);
        write_u16(rdram, k.handles, handles_not_looked_up);
    }
}

// One slide step of a sprite's slot; the slot is freed once both distances are used up.
void func_800507D8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t slot = get(rdram, s, sprite::slide);
    if (slot == 0) return;
    const float t = get(rdram, kernel::frame_time);
    const int16_t hx = axis_step(rdram, slot + slide_slot::distance_x, get(rdram, slot, slide_slot::speed_x), t);
    const int16_t hy = axis_step(rdram, slot + slide_slot::distance_y, get(rdram, slot, slide_slot::speed_y), t);
    if (hx != 0 || hy != 0) {
        call_with(rdram, ctx, graphics::move_sprite_chain, s, static_cast<int32_t>(hx), static_cast<int32_t>(hy));
    } else if (get(rdram, slot, slide_slot::distance_x) != 0 || get(rdram, slot, slide_slot::distance_y) != 0) {
        call_with(rdram, ctx, graphics::move_sprite_chain, s, 0, 0);
    } else {
        set(rdram, slot, slide_slot::in_use, 0);
        set(rdram, s, sprite::slide, 0u);
    }
}

// The message sprite's callback: animates and slides it while it lasts; 0 deletes it.
void func_80050C1C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t s = arg_u32(ctx, 0);
    const uint32_t r = get(rdram, s, sprite::user);
    set_arg(ctx, 0, r);
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, s);
    func_8004F100(rdram, ctx);
    if (result_u32(ctx) == 1) {
        call_with(rdram, ctx, slide_step, s);
        call_with(rdram, ctx, graphics::apply_sprite, s);
        set_result(ctx, 1u);
        return;
    }
    free_slot(rdram, s);
    set(rdram, r, message_state::on_screen, 0);
    set_result(ctx, 0u);
}

// Frees all five slide slots.
void func_800513E8(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t i = 0; i < slide_slots.count; ++i) set(rdram, slide_slots.at(i), slide_slot::in_use, 0);
    set_result(ctx, 1u);
}

// Resets messages, slots and the banner before a match (after the sprite pool's reset): the
// general message's state is cleared too, so a message up at the reset cannot block later ones.
void func_80051418(uint8_t* rdram, zirera_context* ctx) {
    set(rdram, banner_chain, 0u);
    set(rdram, banner_extra, 0u);
    set(rdram, hud_blink_enable, 1);
    func_800513E8(rdram, ctx);
    func_8004F9B4(rdram, ctx);
    set(rdram, message_states.at(general_state), message_state::on_screen, 0);
}

} // extern "C"
