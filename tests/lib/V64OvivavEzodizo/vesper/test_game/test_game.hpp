// A small game of our own that boots through the runtime's start: a synthetic ROM, a code
// section of host functions and a main thread that walks through a list of steps.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zirera/zirera.hpp"

namespace test_game {

constexpr const char* game_id = "vesper.testgame";
constexpr uint32_t entry_address = 0x80001C00u;

// Guest addresses of the game's records.
struct Layout {
    static constexpr uint32_t threads = 0x80200000u;  // 0x40 bytes per thread record
    static constexpr uint32_t stacks = 0x80210000u;   // 0x1000 bytes per thread stack
    static constexpr uint32_t queues = 0x80220000u;   // 0x20 bytes per queue
    static constexpr uint32_t slots = 0x80221000u;    // 0x40 bytes of slots per queue
    static constexpr uint32_t scratch = 0x80230000u;  // timers, tasks, message outputs
    static constexpr uint32_t video_mode = 0x80231000u;
};

// What the main thread and the frontend stand-ins observed.
struct Observations {
    std::vector<std::string> log;   // written by guest threads only, in turn order
    std::atomic<int> screen_updates{0};
    std::atomic<int> display_lists{0};
    std::atomic<uint32_t> display_list_address{0};
    std::atomic<int> audio_tasks{0};
    std::atomic<int> renderer_shutdowns{0};
    std::atomic<int> renderer_destroyed{0};
    std::atomic<int> vi_callbacks{0};
    std::atomic<bool> finished{false};
    uint32_t boot_word_30c = 0xFFFFFFFF;
    uint8_t first_code_byte = 0;
};
Observations& observations();

// Guest-side helpers a step may use; all run on the main game thread.
struct MainThread {
    uint8_t* rdram;
    uint32_t queue(int index) const { return Layout::queues + static_cast<uint32_t>(index) * 0x20; }
    // Blocks until a message arrives on queue `index` and returns it.
    uint32_t receive(int index) const;
    void log(const std::string& line) const;
};

// The main thread runs these in order; the controller and pak tests add their own.
using Step = std::function<void(const MainThread&)>;
std::vector<Step>& steps();
void add_default_steps();

// Registration, ROM, sections and the start-up record of the test game.
zirera::GameEntry game_entry();
std::vector<uint8_t> synthetic_rom();
void register_sections();
zirera::Configuration configuration(bool renderer_fails = false);

} // namespace test_game
