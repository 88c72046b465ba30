// The runtime's front door: the start-up record, game registration, start and shutdown.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "rsp/rsp.hpp"
#include "vesper/vesper.hpp"
#include "zirera/abi.h"
#include "zirera/game.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/types.hpp"

namespace zirera {

// What the frontend hands to start(); start() copies what it keeps.
struct Configuration {
    Version project_version;
    vesper::WindowHandle window_handle;
    rsp::Callbacks rsp_callbacks;
    vesper::renderer::Callbacks renderer_callbacks;
    vesper::audio::Callbacks audio_callbacks;
    vesper::input::Callbacks input_callbacks;
    vesper::gfx::Callbacks gfx_callbacks;
    vesper::events::Callbacks events_callbacks;
    vesper::error_handling::Callbacks error_handling_callbacks;
    vesper::threads::Callbacks threads_callbacks;
    // Requeue-if-full per event kind: timer, SP, SI, AI, VI, PI, DP.
    std::array<bool, 7> message_requeue_flags{};
};

// Game status: 0 idle, 1 start requested (and then running), 2 quitting.
enum GameStatus : int32_t {
    game_status_idle = 0,
    game_status_running = 1,
    game_status_quitting = 2,
};
extern std::atomic<int32_t> game_status;
// Signalled once when the main loop has ended; the Gfx Thread waits on it before it shuts down.
extern moodycamel::LightweightSemaphore exit_semaphore;

// Registration and the game table: game.hpp; the data folder and the exit flag: runtime_state.hpp.

// zirera.cpp: start, the "Game Start Thread", game threads and shutdown
// Runs the program until quit(); returns after shutdown.
void start(const Configuration& configuration);
void start_game(const std::string& game_id, const std::string& game_mode);
bool try_start_game(uint8_t* rdram, zirera_context* context);
bool is_game_started();
void quit();
std::string get_current_game_id();
Version& get_project_version();
std::filesystem::path get_mods_folder_path();
// First code of every guest thread.
void game_thread_trampoline(uint8_t* rdram, int32_t entry, int32_t sp, int32_t arg);

// Guest memory: 4 GiB of address space, the first 512 MiB readable and writable, between two
// inaccessible guard regions. Generated code reaches a guest address as a sign-extended register
// plus a 16-bit displacement, which for an invalid address near 0x80000000 lands up to 32 KiB
// below the 4 GiB or past them: in a guard region, where it faults.
constexpr std::size_t rdram_reservation_size = 0x100000000ull;
constexpr std::size_t rdram_usable_size = 0x20000000ull;
constexpr std::size_t rdram_guard_size = 0x10000ull;
// Reserves guest memory with its guard regions; null (with nothing left reserved) on failure.
uint8_t* reserve_rdram();
void release_rdram(uint8_t* rdram);

} // namespace zirera
