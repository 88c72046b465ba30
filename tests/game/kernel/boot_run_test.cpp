// The game boots through the runtime's start on real guest threads, with fakes for its graphics
// and match-flow code: the threads start in their order, the audio start-up reads its banks and
// its thread sends audio tasks, the scheduler runs graphics and audio tasks, and frames are paced
// at one per two vertical blanks.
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
#include "game_fixture.hpp"
#include "zirera/sections.hpp"
#include "zirera/zirera.hpp"

extern "C" zirera_func_t func_80001C00;

namespace brelk::test {
namespace {

using namespace brelk::game;

constexpr const char* game_id = "brelk.boottest";
constexpr const char* internal_name = "BRELK BOOT TEST";
constexpr uint32_t frames_to_run = 16;

// Guest addresses of the game and of the fakes' own records.
constexpr uint32_t scheduler = 0x800B8568;
constexpr uint32_t gfx_request_queue = 0x800B83C8, frame_done_queue = 0x800B8390;
constexpr uint32_t scratch = 0x80390000;
constexpr uint32_t audio_microcode = 0x8009E530;
constexpr uint32_t rink_pattern = 0x5EC0A11E;

constexpr uint32_t create_queue = 0x8008BA30, receive = 0x8008BE90, send = 0x8008C3B0;

struct Seen {
    std::vector<int32_t> thread_order;  // written by guest threads only, one at a time
    std::vector<uint32_t> frame_vi_counts;
    std::vector<uint32_t> swap_vblanks;  // the scheduler's vertical-blank count at each swap
    uint32_t rink_word = 0;
    std::atomic<int> display_lists{0};
    std::atomic<int> audio_tasks{0};
    std::atomic<bool> finished{false};
    // What the main game thread saw of the controller thread and of the pak start.
    uint16_t held_buttons = 0;
    uint8_t channel_state = 0xFF;
    float channel_time = 0.0f, input_clock = 0.0f;
    int8_t pak_error = 99;
    uint8_t pak_present = 0;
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

// Main game thread: builds nothing, but synchronises every frame with the graphics thread as the
// game's frame sync does, and notes how many vertical blanks each frame was given.
void fake_main_game_thread(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t slot = frame.local(0x1C);
    const uint32_t request = scratch + 0x400, never = scratch + 0x440;
    call_with(rdram, ctx, create_queue, never, scratch + 0x460, 1u);
    while (receive_message(rdram, ctx, frame_done_queue, slot, false) != -1) {
    }
    seen().rink_word = read_u32(rdram, 0x800E13D0);
    write_u16(rdram, request, 2750);
    write_u8(rdram, 0x800B8511, 1);
    for (uint32_t i = 0; i < frames_to_run; ++i) {
        write_u8(rdram, 0x800B8512, 1);
        call_with(rdram, ctx, send, gfx_request_queue, request, 1u);
        write_u8(rdram, 0x800B8511, 0);
        receive_message(rdram, ctx, frame_done_queue, slot, true);
        while (receive_message(rdram, ctx, frame_done_queue, slot, false) != -1) {
        }
        write_u8(rdram, 0x800B8511, 1);
        write_u8(rdram, 0x800B8510, 0);
        seen().frame_vi_counts.push_back(read_u32(rdram, 0x800B8500));
        // The pak start takes the serial bus from the running controller thread.
        if (i == 2) {
            call_with(rdram, ctx, 0x8000B750u);
            seen().pak_error = read_s8(rdram, 0x800C622C);
            seen().pak_present = read_u8(rdram, 0x800C6230);
        }
    }
    seen().held_buttons = read_u16(rdram, 0x800C8140);
    seen().channel_state = read_u8(rdram, 0x800C74F8);
    seen().channel_time = read_f32(rdram, 0x800C74F8 + 8);
    seen().input_clock = read_f32(rdram, 0x800C74E0);
    seen().finished.store(true);
    receive_message(rdram, ctx, never, slot, true);
}

// The swap replacement, watched: notes the scheduler's vertical-blank count and swaps.
void watched_swap(uint8_t* rdram, zirera_context* ctx) {
    seen().swap_vblanks.push_back(read_u32(rdram, scheduler + 0x27C));
    vesper::vi_swap_buffer(arg_u32(ctx, 0));
}

void install_fakes() {
    FakeRegistry& f = fakes();
    f.fake(0x800851F0, [](uint8_t*, zirera_context* c) { set_float_result(c, std::tan(f12(c))); });
    f.fake(0x80081DAC, [](uint8_t*, zirera_context* c) { set_float_result(c, std::atan(f12(c))); });
    f.fake(0x800078A0);
    f.fake_returning(0x80007834, 0);
    f.fake_returning(0x80004C18, scratch + 0x800);
    f.fake(0x80004C38);
    f.fake(0x80041630);  // the record merge after a pak note was read
    f.fake(0x80047E5C, fake_main_game_thread);
    f.fake(0x8008D060, watched_swap);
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
    std::vector<uint8_t> rom(0x520000);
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
    put_word(0xB7790, rink_pattern);
    // The audio data: two bank files of one bank with one instrument of no sounds, a sequence
    // table of one sequence, the sound player's record, the time divisors and a one-section reverb
    // preset.
    for (uint32_t bank_file : {0xC2D90u, 0x512EF0u}) {
        put_word(bank_file, 0x42310001);          // magic, one bank
        put_word(bank_file + 4, 0x10);            // its offset
        put_word(bank_file + 0x10, 0x00010000);   // one instrument
        put_word(bank_file + 0x1C, 0x30);         // instrument 0
        put_word(bank_file + 0x30, 0x7F400500);   // volume, pan, priority
        put_word(bank_file + 0x3C, 0x00C80000);   // bend range 200, no sounds
    }
    put_word(0xB9710, 0x00000001);
    put_word(0xB9714, 0x100);
    put_word(0xB9718, 0x40);
    put_word(at(0x800A70A0), scratch + 0x2000);  // the sound player's record
    put_double(0x800B6EB0, 1e6);
    put_double(0x800B6EB8, 1e6);
    put_word(at(0x800A9180), 1);
    put_word(at(0x800A9180) + 4, 0x200);
    put_word(at(0x800A9180) + 12, 0x100);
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

RspExitReason audio_stand_in(uint8_t*, uint32_t) {
    seen().audio_tasks.fetch_add(1);
    return RspExitReason::Finished;
}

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
        std::filesystem::temp_directory_path() / ("brelk_boot_run_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    zirera::set_app_folder_path(folder);
    const std::vector<uint8_t> rom = synthetic_rom();
    std::ofstream(folder / (std::string(game_id) + ".z64"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    zirera::GameEntry entry;
    entry.rom_hash = XXH3_64bits(rom.data(), rom.size());
    entry.internal_name = internal_name;
    entry.display_name = "Brelk boot test";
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

TEST(GameBoot, ThreadsStartInOrderTasksRunAndFramesArePacedTwoVerticalBlanksApart) {
    const std::filesystem::path folder = prepare_game();
    zirera::start_game(game_id, "");
    zirera::start(configuration());
    std::filesystem::remove_all(folder);

    const Seen& s = seen();
    ASSERT_TRUE(s.finished.load());
    // Idle, graphics, scheduler, audio, controller, then the main game thread.
    EXPECT_EQ(s.thread_order, (std::vector<int32_t>{1, 6, 4, 3, 5, 7}));
    EXPECT_EQ(s.rink_word, rink_pattern);
    EXPECT_GE(s.display_lists.load(), static_cast<int>(frames_to_run) - 2);
    EXPECT_GT(s.audio_tasks.load(), 0);
    ASSERT_EQ(s.frame_vi_counts.size(), frames_to_run);
    // At most one frame starts per vertical blank.
    for (uint32_t count : s.frame_vi_counts) EXPECT_GE(count, 1u) << ::testing::PrintToString(s.frame_vi_counts);
    // A new image is shown at most every second vertical blank, and once the first frames are
    // through, every second one. (The lockstep video clock can deliver a vertical blank a little
    // early on a loaded host, which delays one swap by a vertical blank; allow a few of those.)
    ASSERT_GE(s.swap_vblanks.size(), frames_to_run - 3);
    std::size_t two_apart = 0, spacings = 0;
    for (std::size_t i = 1; i < s.swap_vblanks.size(); ++i) {
        uint32_t spacing = s.swap_vblanks[i] - s.swap_vblanks[i - 1];
        EXPECT_GE(spacing, 2u) << ::testing::PrintToString(s.swap_vblanks);
        if (i < 3) continue;
        ++spacings;
        if (spacing == 2) ++two_apart;
    }
    EXPECT_GE(4 * two_apart, 3 * spacings) << ::testing::PrintToString(s.swap_vblanks);
    // The controller thread ran the channel updates: A held, the stick half right past the
    // D-pad threshold, and channel 0 (B) released at a read.
    EXPECT_EQ(s.held_buttons, 0x8100);
    EXPECT_EQ(s.channel_state, 1);
    EXPECT_GT(s.channel_time, 0.0f);
    EXPECT_GT(s.input_clock, s.channel_time);
    // The pak start shared the bus with it and made the note on port 0.
    EXPECT_EQ(s.pak_error, 0);
    EXPECT_EQ(s.pak_present, 0x01);
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
}

} // namespace
} // namespace brelk::test
