// The game boots through its real main game thread on real guest threads into the attract
// sequence, with the other subsystems faked: the kernel's graphics thread answers every frame
// the frame sync requests, the clock steps once per frame, and nothing deadlocks.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "brelk/game/boot.hpp"
#include "brelk/game/function_table.hpp"
#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"
#include "zirera/sections.hpp"
#include "zirera/zirera.hpp"

extern "C" zirera_func_t func_80001C00;

namespace brelk::test {
namespace {

using namespace brelk::game;

constexpr const char* game_id = "brelk.mainthreadtest";
constexpr const char* internal_name = "BRELK BOOT TEST";
constexpr uint32_t frames_to_run = 8;
constexpr uint32_t attract_screen = 0x80010CFC;  // every entry of the attract table, faked

// Guest addresses of the game and of the fakes' own records.
constexpr uint32_t scheduler = 0x800B8568;
constexpr uint32_t audio_thread = 0x800EA180, audio_queue = 0x800EA330, audio_reply_queue = 0x800EA368;
constexpr uint32_t audio_microcode = 0x8009E530;
constexpr uint32_t gfx_request_queue = 0x800B83C8, frame_done_queue = 0x800B8390;
constexpr uint32_t scratch = 0x80390000;

constexpr uint32_t create_thread = 0x8008B530, start_thread = 0x8008B680, create_queue = 0x8008BA30,
                   receive = 0x8008BE90, send = 0x8008C3B0;

struct Seen {
    std::vector<int32_t> thread_order;  // written by guest threads only, one at a time
    std::vector<uint32_t> frame_vi_counts;
    std::vector<float> clocks;
    int attract_screens = 0;
    int32_t state_at_front_end = -1;
    std::atomic<int> display_lists{0};
    std::atomic<bool> finished{false};
};
Seen& seen() {
    static Seen value;
    return value;
}

FakeRegistry& fakes() {
    static FakeRegistry registry;
    return registry;
}

int32_t receive_message(uint8_t* rdram, zirera_context* ctx, uint32_t queue, uint32_t slot, bool block) {
    return static_cast<int32_t>(call_with(rdram, ctx, receive, queue, slot, block ? 1u : 0u));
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
    seen().finished.store(true);
    receive_message(rdram, ctx, never, frame.local(0x1C), true);
}

void install_fakes() {
    FakeRegistry& f = fakes();
    f.fake(0x800851F0, [](uint8_t*, zirera_context* c) { set_float_result(c, std::tan(f12(c))); });
    f.fake(0x80081DAC, [](uint8_t*, zirera_context* c) { set_float_result(c, std::atan(f12(c))); });
    f.fake(0x800078A0);
    f.fake_returning(0x80007834, 0);
    f.fake_returning(0x80004C18, scratch + 0x800);
    f.fake(0x80004C38);
    f.fake(0x80013E80);
    f.fake(0x80041630);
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

void before_entry(uint8_t*, zirera_context*) {
    fakes().install();
    set_idle_loop(vesper::idle_loop);
}

void on_thread_start(uint8_t* rdram, zirera_context*) {
    seen().thread_order.push_back(read_s32(rdram, vesper::this_thread() + 0x14));
}

// The ROM: the game's data the kernel reads at boot, at the ROM offsets of its guest addresses.
std::vector<uint8_t> synthetic_rom() {
    std::vector<uint8_t> rom(0xC0000);
    auto put_word = [&rom](uint32_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) rom[offset + static_cast<uint32_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    auto at = [](uint32_t guest) { return guest - 0x80001C00u + 0x1000u; };
    auto put_double = [&](uint32_t guest, double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        put_word(at(guest), static_cast<uint32_t>(bits >> 32));
        put_word(at(guest) + 4, static_cast<uint32_t>(bits));
    };
    put_word(0, 0x80371240);
    std::memcpy(rom.data() + 0x20, internal_name, std::strlen(internal_name));
    put_double(0x800A9520, std::numbers::pi / 180.0);
    put_double(0x800A9528, 180.0 / std::numbers::pi);
    put_double(0x800A9530, 1.0 / 60.0);
    put_double(0x800A9538, 1.0 / 50.0);
    const uint32_t mode[20] = {0,     0x311E, 320,        0x03E52239, 0x20D,      0xC15, 0x0C150C15,
                               0x006C02EC, 0x200, 0,      0x280,      0x400,      0x002501FF, 0x000E0204,
                               2,     0x280,  0x400,      0x002501FF, 0x000E0204, 2};
    for (uint32_t index : {2u, 16u}) {
        for (uint32_t w = 0; w < 20; ++w) put_word(at(0x800A87A0 + 80 * index) + 4 * w, mode[w]);
    }
    for (uint32_t i = 0; i < 48; ++i) put_word(at(0x800A3480 + 4 * i), attract_screen);
    put_double(0x800B67A0, 1.0 / 60.0);  // the clock's reset frame and tick scales
    put_double(0x800B67A8, 1.0 / 50.0);
    put_double(0x800B67B0, 1000.0);
    put_double(0x800B67B8, 1000.0);
    put_double(0x800B67C0, 5000.0);
    // Channel 0 of port 0 is B, channel 1 A; the pak note's name, extension and template header.
    put_word(at(0x800A4370), 0x40008000);
    std::memcpy(rom.data() + at(0x800A3310), "BRELK 64", 8);
    rom[at(0x800A3320)] = 'A';
    std::memcpy(rom.data() + at(0x800A3324), "BRELKPAK", 8);
    rom[at(0x800A3324) + 0x0C] = 1;
    return rom;
}

class FakeRenderer : public vesper::renderer::RendererContext {
public:
    FakeRenderer() { chosen_api_ = vesper::renderer::GraphicsApi::Vulkan; }
    bool is_valid() override { return true; }
    bool update_config(const vesper::renderer::GraphicsConfig&, const vesper::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_immediate_present() override {}
    void submit_display_list(const OSTask*) override { seen().display_lists.fetch_add(1); }
    void submit_dummy_workload(uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

RspExitReason audio_stand_in(uint8_t*, uint32_t) { return RspExitReason::Finished; }

zirera::Configuration configuration() {
    zirera::Configuration config;
    config.project_version = zirera::Version{1, 0, 0, ""};
    config.rsp_callbacks.get_rsp_microcode = [](const OSTask* task) -> RspUcodeFunc* {
        return task->type == 2 && task->ucode == audio_microcode ? audio_stand_in : nullptr;
    };
    config.renderer_callbacks.create_render_context = [](uint8_t*, vesper::WindowHandle, bool) {
        return std::unique_ptr<vesper::renderer::RendererContext>(std::make_unique<FakeRenderer>());
    };
    config.gfx_callbacks.create_window = [](void*) { return vesper::WindowHandle{reinterpret_cast<void*>(0x1), 1}; };
    // Quits when the main game thread has run its frames, or after a generous deadline so that a
    // boot that stalls fails the test instead of hanging it.
    config.gfx_callbacks.update_gfx = [](void*) {
        static const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (seen().finished.load() || std::chrono::steady_clock::now() > deadline) zirera::quit();
    };
    config.threads_callbacks.get_game_thread_name = [](const OSThread* thread) {
        return "Game Thread " + std::to_string(vesper::thread_id_of(thread));
    };
    // A controller with a pak in port 0 holding A with the stick half right.
    config.input_callbacks.get_input = [](int port, uint16_t* buttons, float* x, float* y) {
        if (port != 0) return false;
        *buttons = 0x8000;
        *x = 0.5f;
        *y = 0.0f;
        return true;
    };
    config.input_callbacks.get_connected_device_info = [](int port) -> uint64_t {
        return port == 0 ? (1 | (uint64_t{2} << 32)) : 0;
    };
    config.message_requeue_flags = {true, true, true, false, false, false, true};
    return config;
}

std::filesystem::path prepare_game() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brelk_main_thread_boot_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    zirera::set_app_folder_path(folder);
    const std::vector<uint8_t> rom = synthetic_rom();
    std::ofstream(folder / (std::string(game_id) + ".z64"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    zirera::GameEntry entry;
    entry.rom_hash = XXH3_64bits(rom.data(), rom.size());
    entry.internal_name = internal_name;
    entry.display_name = "Brelk main thread test";
    entry.game_id = game_id;
    entry.entrypoint_address = 0xFFFFFFFF80001C00ull;
    entry.entrypoint = func_80001C00;
    entry.game_thread_start_callback = on_thread_start;
    entry.before_entry_callback = before_entry;
    zirera::register_game(entry);
    register_sections();
    install_fakes();
    vesper::set_speed_multiplier(20);
    return folder;
}

TEST(MainGameThreadBoot, RunsIntoTheAttractSequenceWithEveryFrameAnsweredAndTimed) {
    const std::filesystem::path folder = prepare_game();
    zirera::start_game(game_id, "");
    zirera::start(configuration());
    std::filesystem::remove_all(folder);

    const Seen& s = seen();
    ASSERT_TRUE(s.finished.load());
    EXPECT_EQ(s.thread_order, (std::vector<int32_t>{1, 6, 4, 3, 5, 7}));
    EXPECT_EQ(s.attract_screens, 1);
    ASSERT_EQ(s.frame_vi_counts.size(), frames_to_run);
    for (uint32_t count : s.frame_vi_counts) EXPECT_GE(count, 1u) << ::testing::PrintToString(s.frame_vi_counts);
    // The clock steps once per returning sync.
    for (std::size_t i = 1; i < s.clocks.size(); ++i) EXPECT_GT(s.clocks[i], s.clocks[i - 1]);
    EXPECT_GE(s.display_lists.load(), static_cast<int>(frames_to_run) - 2);
    EXPECT_EQ(s.state_at_front_end, match_flow::state_front_end);
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
}

} // namespace
} // namespace brelk::test
