// Fight frame and fight end: the spectator places of each frame, the damage bars, the winner and
// the end timer; the end puts back what the fight changed and sends the fighters off.
#include <algorithm>
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace node = brelk::game::graphics::node;
namespace sim_player = brelk::game::simulation::players::player;

namespace {

// Game data: the farthest a free place is taken from; the meshes put back at release.
constexpr uint32_t place_reach = 0x800AD7F0;
constexpr uint32_t normal_mesh_prefix = 0x800AD638;
constexpr uint32_t normal_mesh_suffixes[4] = {0x800AD640, 0x800AD648, 0x800AD650, 0x800AD658};

constexpr uint32_t fight_ends_event = 27;
constexpr int32_t down = 3;
constexpr int32_t bar_width = 124;
constexpr uint32_t fight_marker_flag = 0x4000;
constexpr uint8_t has_panel_role = 0x10;

// A fight-display sprite chain, deleted once: the word is cleared after.
void delete_display_sprite(uint8_t* rdram, zirera_context* ctx, uint32_t slot) {
    const uint32_t s = read_u32(rdram, fight_sprites.at(slot));
    if (s == 0) return;
    call_with(rdram, ctx, graphics::delete_sprite_chain, s);
    write_u32(rdram, fight_sprites.at(slot), 0);
}

void set_bar(uint8_t* rdram, zirera_context* ctx, uint32_t slot, Field<int16_t> clip, int32_t value) {
    const uint32_t s = read_u32(rdram, fight_sprites.at(slot));
    if (s == 0) return;
    set(rdram, s, clip, static_cast<int16_t>(value));
    call_with(rdram, ctx, graphics::apply_sprite, s);
}

} // namespace

extern "C" {

zirera_func_t func_80036428, func_8003678C, func_80036908;

// Shows the fighter's hidden node again and releases its team's equipment nodes (each word
// cleared, so a second end of the same fight frees nothing twice).
void func_800364B4(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t p = arg_u32(ctx, 0);
    const uint32_t team = static_cast<uint32_t>(get(rdram, p, player::team));
    const uint32_t hidden = get(rdram, p, player::hidden_node);
    if (hidden != 0) call_with(rdram, ctx, kernel::show_display_object, static_cast<int32_t>(get(rdram, hidden, node::display)), 0);
    for (uint32_t n = 0; n < fight_equipment_nodes.count; ++n) {
        const uint32_t word = equipment_node(n, team);
        const uint32_t equipment = read_u32(rdram, word);
        if (equipment == 0) continue;
        call_with(rdram, ctx, graphics::release_node, equipment);
        write_u32(rdram, word, 0);
    }
}

// Releases the fighter in s3 (send-off flag in s5): its meshes and equipment back, a borrowed
// user returned to the teammate, and when sent off the next line's player in its place.
void func_80036564(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t p = Regs{ctx}.s3();
    const uint32_t send_off = Regs{ctx}.s5();
    const uint32_t team = static_cast<uint32_t>(get(rdram, p, player::team));
    const uint32_t f = fighter_table.at(team);
    set(rdram, p, player::fight_flags, get(rdram, p, sim_player::user_marker) != 0 ? has_panel_role : uint8_t{0});
    set_arg(ctx, 0, p);
    func_800364B4(rdram, ctx);
    swap_fight_meshes(rdram, ctx, p, normal_mesh_prefix, normal_mesh_suffixes);
    const uint32_t lender = get(rdram, f, fighter::lender);
    if (lender != 0) {
        const uint32_t panel = get(rdram, p, sim_player::user_marker);
        if (panel != 0) {
            const uint32_t instance = get(rdram, panel, marker_panel::marker);
            if (instance != 0) call_with(rdram, ctx, graphics::destroy_instance, instance);
            set(rdram, panel, marker_panel::marker, 0u);
        }
        set(rdram, p, player::control, control_computer);
        set(rdram, p, player::user, int8_t{-1});
        set(rdram, p, sim_player::pad, 0u);
        set(rdram, p, sim_player::user_marker, 0u);
        set(rdram, lender, player::control, control_human);
        call_with(rdram, ctx, choose_marker, lender);
    }
    if (send_off != 0) {
        const int8_t line = get(rdram, p, player::line);
        const int32_t next = line >= 2 ? 0 : line + 1;
        call_with(rdram, ctx, place_in_slot, p, 0, static_cast<int32_t>(get(rdram, p, player::position)), next, 0);
        const uint32_t t = team_table.at(team);
        set(rdram, t, team::players_in_play, static_cast<int8_t>(get(rdram, t, team::players_in_play) - 1));
        if (get(rdram, p, player::user) >= 0) call_with(rdram, ctx, match_flow::player_panel, p);
    }
    const uint32_t root = get(rdram, p, sim_player::model_node);
    const int16_t display = get(rdram, root, node::display);
    if (display >= 0) {
        const uint32_t object = graphics::display_objects.at(static_cast<uint32_t>(display));
        set(rdram, object, graphics::display_object::flags, get(rdram, object, graphics::display_object::flags) & ~fight_marker_flag);
    }
    call_with(rdram, ctx, choose_marker, p);
}

// Ends the fight: both fighters released (sent off when the flag is set), every skater's meter
// emptied, the puck shown again and the fight display removed.
void func_8003678C(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    const uint32_t send_off = arg_u32(ctx, 0);
    set(rdram, kernel::arena_sound_state, 0);
    call_with(rdram, ctx, audio::fight_event, fight_ends_event, 0);
    call_with(rdram, ctx, graphics::fight_end_view, 1);
    for (const uint32_t fighter : {get(rdram, fighter_a), get(rdram, fighter_b)}) {
        Regs{ctx}.s3() = fighter;
        Regs{ctx}.s5() = send_off;
        func_80036564(rdram, ctx);
    }
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t s = 0; s < simulation::players::skater_slots; ++s) {
            const uint32_t p = player_at(t, s);
            set(rdram, p, player::fight_meter, 0.0f);
            if (get(rdram, p, player::control) != control_human) continue;
            const int8_t user = get(rdram, p, player::user);
            if (user >= 0 && static_cast<uint32_t>(user) < simulation::user_table.count)
                set(rdram, simulation::user_table.at(static_cast<uint32_t>(user)), simulation::user_record::fight_meter, 0.0f);
            set_arg(ctx, 0, p);
            func_80036428(rdram, ctx);
        }
    }
    const uint32_t puck_object = get(rdram, simulation::puck, simulation::puck_record::model_node);
    call_with(rdram, ctx, kernel::show_display_object, static_cast<int32_t>(get(rdram, puck_object, node::display)), 0);
    for (const uint32_t slot : {left_image_sprite, right_image_sprite, left_bar_sprite, right_bar_sprite})
        delete_display_sprite(rdram, ctx, slot);
    set(rdram, match_flow::play_released, 1u);
    call_with(rdram, ctx, kernel::flush_all_input);
}

// Frees the spectator places for the new frame (unusable ones stay so).
void func_80036908(uint8_t* rdram, zirera_context*) {
    for (uint32_t i = 0; i < fight_ring.count; ++i) {
        const uint32_t y = fight_ring.at(i) + 4;
        if (read_f32(rdram, y) != ring_unusable) write_f32(rdram, y, 0.0f);
    }
}

// The fight frame: names the winner once a fighter is down, winds the fight up a second later
// and keeps the damage bars current.
void func_800369BC(uint8_t* rdram, zirera_context* ctx) {
    SavedRegisters saved(ctx);
    func_80036908(rdram, ctx);
    const float timer = get(rdram, fight_end_timer);
    if (timer != 0.0f) {
        const float left = timer - get(rdram, kernel::frame_time);
        set(rdram, fight_end_timer, left);
        if (left > 0.0f) return;
        set_arg(ctx, 0, 1);
        func_8003678C(rdram, ctx);
        call_with(rdram, ctx, match_flow::simulation::set_up_faceoff, 0);
        return;
    }
    const uint32_t f0 = fighter_table.at(0), f1 = fighter_table.at(1);
    if (get(rdram, f0, fighter::outcome) == down) {
        set(rdram, fight_winner, get(rdram, f1, fighter::player));
        set(rdram, fight_end_timer, 1.0f);
    } else if (get(rdram, f1, fighter::outcome) == down) {
        set(rdram, fight_winner, get(rdram, f0, fighter::player));
        set(rdram, fight_end_timer, 1.0f);
    }
    if (get(rdram, f0, fighter::outcome) != 0 || get(rdram, f1, fighter::outcome) != 0) set(rdram, kernel::arena_sound_state, 3);
    const int32_t w0 = std::min(get(rdram, f0, fighter::damage) * bar_width / 16, bar_width);
    const int32_t w1 = std::min(get(rdram, f1, fighter::damage) * bar_width / 16, bar_width);
    set_bar(rdram, ctx, left_bar_sprite, sprite::clip_left, w0);
    set_bar(rdram, ctx, right_bar_sprite, sprite::clip_right, 128 - w1);
}

// The nearest free spectator place to a point, marked taken; with none in reach the first place.
void func_80037FA8(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t point = arg_u32(ctx, 0);
    const float px = read_f32(rdram, point), pz = read_f32(rdram, point + 8);
    float best = read_f32(rdram, place_reach);
    uint32_t chosen = fight_ring.at(0);
    for (uint32_t i = 0; i < fight_ring.count; ++i) {
        const uint32_t place = fight_ring.at(i);
        if (to_double(read_f32(rdram, place + 4)) < 0.0) continue;
        set_f12(ctx, px - read_f32(rdram, place));
        set_f14(ctx, pz - read_f32(rdram, place + 8));
        call_address(rdram, ctx, graphics::approximate_length);
        const float d = float_result(ctx);
        if (d < best) {
            best = d;
            chosen = place;
        }
    }
    if (read_f32(rdram, chosen + 4) != ring_unusable) write_f32(rdram, chosen + 4, ring_taken);
    set_result(ctx, chosen);
}

} // extern "C"
