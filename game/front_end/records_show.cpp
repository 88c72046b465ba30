// The records show of the attract sequence: after a game whose results went to the record lists
// the pages that matter for it, otherwise one page per visit in a cycle of four; each page a
// prepared scene with its own sprites, up to eight seconds of a list screen, ended early by any
// button or START.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace flow = brelk::game::match_flow;
namespace users = brelk::game::simulation;

namespace {

constexpr float show_scene_ambient = 0.75f;
constexpr uint32_t show_asset = 19;
constexpr uint32_t event_show_starts = 26;
constexpr uint32_t event_show_ends = 27;
constexpr double page_seconds = 8.0;
constexpr uint32_t arena_level = 15, arena_mode = 24;
constexpr uint32_t sprite_chain_length = 3;

// A page: its list screen, scene light, sprites and the camera view left behind.
struct RecordPage {
    uint32_t list_screen;
    uint32_t ambient;  // float of the game data
    uint32_t sprites;  // sprite chain table
    int16_t camera_view;
};
constexpr RecordPage value_lists_page_data{draw_value_lists, 0x800AE2A0, 0x800A55B0, 6};
constexpr RecordPage records_page_data{draw_records, 0x800AE2A4, 0x800A5490, 2};
constexpr RecordPage pair_list_page_data{draw_pair_list, 0x800AE2A8, 0x800A5550, 3};
constexpr RecordPage records_vs_users_page_data{draw_records_vs_users, 0x800AE2AC, 0x800A54F0, 1};

void run_page(uint8_t* rdram, zirera_context* ctx, const RecordPage& page) {
    if (call_with(rdram, ctx, flow::join_in_check) != 0) return;
    call_with(rdram, ctx, graphics::reset_scene);
    set_f12(ctx, read_f32(rdram, page.ambient));
    call_address(rdram, ctx, graphics::set_ambient);
    call_with(rdram, ctx, graphics::lights_off);
    call_with(rdram, ctx, graphics::reset_sprite_pool);
    call_with(rdram, ctx, flow::bind_hud, 1u);
    call_with(rdram, ctx, graphics::create_sprite_chain, 0u, 0u, page.sprites, sprite_chain_length);
    {
        SavedRegisters saved(ctx);
        Regs{ctx}.s1() = page.list_screen;
        call_address(rdram, ctx, run_record_page);
    }
    // The match is left marked as played for show, with the page's camera view.
    set(rdram, flow::match_state, flow::match::demonstration, 1);
    set(rdram, camera_view, page.camera_view);
    set(rdram, camera_view_routine, read_u32(rdram, camera_view_routines.at(static_cast<uint32_t>(page.camera_view))));
}

// The marks of every list, kept by the page runner while its page is up.
constexpr uint32_t first_mark = record_pair_marks.base;
constexpr uint32_t mark_bytes = record_pair_marks.count + record_new_marks.count;
static_assert(record_pair_marks.base + record_pair_marks.count == record_new_marks.base);

} // namespace

extern "C" {

// Runs one record page: the list screen at s1 every frame for up to eight seconds of game clock,
// until START (which also ends the attract sequence) or any button or the idle limit. The
// highlight the list screen builds from the marks on the first frame stays for the whole page.
void func_80041108(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t list_screen = Regs{ctx}.s1();
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t held_marks = frame.local(0x18);
    call_with(rdram, ctx, audio::arena_sound, arena_level, arena_mode, 0u);
    call_with(rdram, ctx, flow::catch_up_clock);
    float start = get(rdram, flow::game_clock);
    set(rdram, flow::attract_dwell_start, start);
    float end = static_cast<float>(static_cast<double>(start) + page_seconds);
    for (uint32_t i = 0; i < mark_bytes; ++i) write_u8(rdram, held_marks + i, read_u8(rdram, first_mark + i));
    while (get(rdram, flow::game_clock) < end) {
        if (call_with(rdram, ctx, flow::start_pressed) != 0) {
            set(rdram, frontend_exit_flag, 1);
            break;
        }
        if (call_with(rdram, ctx, flow::leave_on_button) != 0) {
            call_with(rdram, ctx, audio::interface_event, event_back);
            break;
        }
        const float before = get(rdram, flow::game_clock);
        call_with(rdram, ctx, flow::render_frame, 0u);
        for (uint32_t i = 0; i < mark_bytes; ++i) write_u8(rdram, first_mark + i, read_u8(rdram, held_marks + i));
        call_with(rdram, ctx, list_screen);
        call_with(rdram, ctx, users::admit_users);
        call_with(rdram, ctx, flow::end_frame);
        // When the clock is moved back at its limit, the page's end and the idle limit's start
        // move with it (less the frame's own step), so that the page still lasts eight seconds.
        const float after = get(rdram, flow::game_clock);
        if (after < before) {
            const float shift = after - before - get(rdram, kernel::frame_time);
            end += shift;
            set(rdram, flow::attract_dwell_start, get(rdram, flow::attract_dwell_start) + shift);
        }
    }
    call_with(rdram, ctx, audio::arena_sound, 0u, static_cast<uint32_t>(-1), 0u);
    call_with(rdram, ctx, users::set_default_user_teams, 0u);
}

// The page of lists 4-6.
void func_80041214(uint8_t* rdram, zirera_context* ctx) { run_page(rdram, ctx, value_lists_page_data); }

// The page of list 1.
void func_800412F4(uint8_t* rdram, zirera_context* ctx) { run_page(rdram, ctx, records_page_data); }

// The page of the pair list.
void func_800413D4(uint8_t* rdram, zirera_context* ctx) { run_page(rdram, ctx, pair_list_page_data); }

// The records show step of the attract sequence. A user who has joined in skips the pages; the
// offer flag is consumed either way.
void func_800414B4(uint8_t* rdram, zirera_context* ctx) {
    const bool skip = call_with(rdram, ctx, flow::join_in_check) != 0;
    const uint8_t offered = get(rdram, record_offer_flag);
    if (!skip) {
        set_f12(ctx, show_scene_ambient);
        call_address(rdram, ctx, flow::set_up_screen_scene);
        call_with(rdram, ctx, kernel::load_asset, show_asset, 0u);
        call_with(rdram, ctx, kernel::load_asset, 0u, 1u);
        if (offered != 0) call_with(rdram, ctx, audio::event_with_argument, event_show_starts, 0u, 0u);
    }
    switch (offered) {
    case offered_users:
        if (!skip) {
            call_address(rdram, ctx, records_page);
            call_address(rdram, ctx, pair_list_page);
            call_address(rdram, ctx, value_lists_page);
        }
        set(rdram, record_page_cycle, 0);
        break;
    case offered_pairs:
        if (!skip) {
            call_address(rdram, ctx, pair_list_page);
            call_address(rdram, ctx, records_page);
            call_address(rdram, ctx, value_lists_page);
        }
        set(rdram, record_page_cycle, 0);
        break;
    case 0: {
        const int32_t cycle = get(rdram, record_page_cycle);
        if (!skip) call_table_word(rdram, ctx, record_page_table.base + static_cast<uint32_t>(4 * cycle));
        set(rdram, record_page_cycle, static_cast<int8_t>((cycle + 1) & 3));
        break;
    }
    default:
        break;
    }
    if (!skip && offered != 0) call_with(rdram, ctx, audio::event_with_argument, event_show_ends, 0u, 0u);
    set(rdram, record_offer_flag, 0);
}

// The page of list 2, reached through the page table.
void func_800420E0(uint8_t* rdram, zirera_context* ctx) { run_page(rdram, ctx, records_vs_users_page_data); }

} // extern "C"
