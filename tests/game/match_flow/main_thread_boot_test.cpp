// The game boots through its real main game thread on real guest threads into the attract
// sequence, with the other subsystems faked: the kernel's graphics thread answers every frame
// the frame sync requests, the clock steps once per frame, and nothing deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "boot_harness.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

namespace brelk::test::main_thread_boot_test {
namespace {

using namespace brelk::game;
using namespace brelk::test::boot;

constexpr const char* game_id = "brelk.mainthreadtest";
constexpr const char* internal_name = "BRELK BOOT TEST";
constexpr uint32_t frames_to_run = 8;
constexpr uint32_t attract_screen = 0x80010CFC;  // every entry of the attract table, faked

// Guest addresses of the game and of the fakes' own records.
constexpr uint32_t scheduler = 0x800B8568;
constexpr uint32_t audio_thread = 0x800EA180, audio_queue = 0x800EA330, audio_reply_queue = 0x800EA368;
constexpr uint32_t gfx_request_queue = 0x800B83C8, frame_done_queue = 0x800B8390;

constexpr uint32_t create_thread = 0x8008B530, start_thread = 0x8008B680, create_queue = 0x8008BA30, send = 0x8008C3B0;

// What this run notes beside the boot harness's watch.
struct Seen {
    std::vector<uint32_t> frame_vi_counts;
    std::vector<float> clocks;
    int attract_screens = 0;
    int32_t state_at_front_end = -1;
};
Seen& seen() {
    static Seen value;
    return value;
}

// Audio start-up: creates and starts thread 3.
void fake_audio_start_up(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    frame.set_outgoing_arg(4, 0x8012AC48);
    frame.set_outgoing_arg(5, 16);
    call_with(rdram, ctx, create_thread, audio_thread, 3u, 0x80072D0Cu, 0u);
    call_with(rdram, ctx, start_thread, audio_thread);
}

// Audio thread: a scheduler client that sends an audio task every third vertical blank and
// waits for its reply.
void fake_audio_thread(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x40);
    uint32_t node = frame.local(0x20), slot = frame.local(0x30);
    call_with(rdram, ctx, create_queue, audio_queue, scratch, 8u);
    call_with(rdram, ctx, create_queue, audio_reply_queue, scratch + 0x40, 8u);
    call_with(rdram, ctx, 0x80003F08u, scheduler, node, audio_queue);
    const uint32_t task = scratch + 0x200;
    fill_bytes(rdram, task, 0, 0x58);
    write_u32(rdram, task + 0x08, 2);
    write_u32(rdram, task + 0x10, 2);
    write_u32(rdram, task + 0x20, audio_microcode);
    write_u32(rdram, task + 0x28, scratch + 0x1000);
    write_u32(rdram, task + 0x50, audio_reply_queue);
    write_u32(rdram, task + 0x54, scratch + 0x300);
    const uint32_t command_queue = call_with(rdram, ctx, 0x80003F00u, scheduler);
    for (uint32_t vblank = 1;; ++vblank) {
        receive_message(rdram, ctx, audio_queue, slot, true);
        if (vblank % 3 != 0) continue;
        call_with(rdram, ctx, send, command_queue, task, 1u);
        receive_message(rdram, ctx, audio_reply_queue, slot, true);
    }
}

// The attract screen: renders nothing but ends its frames with the real frame sync.
void fake_attract_screen(uint8_t* rdram, zirera_context* ctx) {
    seen().attract_screens++;
    for (uint32_t i = 0; i < frames_to_run; ++i) {
        call_with(rdram, ctx, match_flow::render_frame, 0);
        call_with(rdram, ctx, match_flow::end_frame);
        seen().frame_vi_counts.push_back(read_u32(rdram, kernel::frame_vi_count.address));
        seen().clocks.push_back(get(rdram, match_flow::game_clock));
    }
    set(rdram, front_end::frontend_exit_flag, int16_t{1});
}

// The front end after the attract sequence: the run is over; the thread waits for good.
void fake_front_end(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t never = scratch + 0x440;
    call_with(rdram, ctx, create_queue, never, scratch + 0x460, 1u);
    seen().state_at_front_end = match_flow::game_state(rdram);
    watch().finished.store(true);
    receive_message(rdram, ctx, never, frame.local(0x1C), true);
}

void install_fakes() {
    FakeRegistry& f = fakes();
    f.fake(0x80013E80);
    f.fake(0x80073734, fake_audio_start_up);
    f.fake(0x80072D0C, fake_audio_thread);
    f.fake(0x8008D060, [](uint8_t*, zirera_context* c) { vesper::vi_swap_buffer(arg_u32(c, 0)); });
    // Everything of the other subsystems on the main game thread's way into the attract sequence.
    for (uint32_t a : {kernel::init_asset_heap, kernel::free_assets, kernel::load_asset, kernel::keep_loaded_assets,
                       kernel::flush_all_input, match_flow::players::select_play_tuning, game::players::clear_teams,
                       game::players::clear_teams_keeping_owners, game::mode_screens::load_league_data,
                       simulation::restore_all_user_controls, match_flow::players::period_start_step, match_flow::front_end::clear_record_lists,
                       simulation::reset_users, graphics::reset_sprite_pool, game::match_flow::mode_screens::empty_routine,
                       match_flow::players::start_up_step, graphics::start_scene, graphics::set_ambient, match_flow::audio::init_announcer,
                       front_end::reset_front_end, front_end::reset_menu_input, game::match_flow::mode_screens::assign_teams,
                       simulation::set_default_user_teams, front_end::audio::interface_event, match_flow::render_frame,
                       graphics::select_font, graphics::step_instances, match_flow::new_demo_teams}) {
        f.fake(a);
    }
    f.fake(attract_screen, fake_attract_screen);
    f.fake(front_end::run_front_end, fake_front_end);
}

// The ROM: the boot data, an attract table of faked screens and the clock's constants.
std::vector<uint8_t> synthetic_rom() {
    Rom rom(0xC0000, internal_name);
    for (uint32_t i = 0; i < 48; ++i) rom.put_word(Rom::at(0x800A3480 + 4 * i), attract_screen);
    rom.put_double(0x800B67A0, 1.0 / 60.0);  // the clock's reset frame and tick scales
    rom.put_double(0x800B67A8, 1.0 / 50.0);
    rom.put_double(0x800B67B0, 1000.0);
    rom.put_double(0x800B67B8, 1000.0);
    rom.put_double(0x800B67C0, 5000.0);
    return std::move(rom.bytes);
}

TEST(MainGameThreadBoot, RunsIntoTheAttractSequenceWithEveryFrameAnsweredAndTimed) {
    run({game_id, internal_name, "Brelk main thread test", "brelk_main_thread_boot_", synthetic_rom(), install_fakes});

    const Watch& w = watch();
    const Seen& s = seen();
    ASSERT_TRUE(w.finished.load());
    EXPECT_EQ(w.thread_order, (std::vector<int32_t>{1, 6, 4, 3, 5, 7}));
    EXPECT_EQ(s.attract_screens, 1);
    ASSERT_EQ(s.frame_vi_counts.size(), frames_to_run);
    for (uint32_t count : s.frame_vi_counts) EXPECT_GE(count, 1u) << ::testing::PrintToString(s.frame_vi_counts);
    // The clock steps once per returning sync.
    for (std::size_t i = 1; i < s.clocks.size(); ++i) EXPECT_GT(s.clocks[i], s.clocks[i - 1]);
    EXPECT_GE(w.display_lists.load(), static_cast<int>(frames_to_run) - 2);
    EXPECT_EQ(s.state_at_front_end, match_flow::state_front_end);
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
}

} // namespace
} // namespace brelk::test::main_thread_boot_test
