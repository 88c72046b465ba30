// The program entry and start-up: command line, data folder, fatal exits, the start-up
// records handed to the runtime, ROM intake and the frontend callbacks.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brelk/ui/ui.hpp"
#include "vesper/vesper.hpp"
#include "zirera/zirera.hpp"

struct SDL_Window;

namespace brelk {

// entry.cpp: the command line, the data folder and the entry unit's state
struct CommandLine {
    uint64_t frames = 0;
    uint32_t speed = 1;
    std::filesystem::path data_dir;  // empty: no override
    bool console = false;
    std::filesystem::path rom;       // empty: none given
    std::string error;               // non-empty: the fatal message
};
extern const char* const usage_text;
// Parses argv[1..]; stops at the first error (the frames limit read so far stays set).
CommandLine parse_command_line(const std::vector<std::string>& arguments);
// The override, else APPDATA/BrelkZirera (`appdata` empty when unset), else <current folder>/BrelkZirera.
std::filesystem::path data_folder_for(const std::filesystem::path& override_folder, const std::filesystem::path& appdata);
// `name` as a file inside `folder`; nothing when it is empty, absolute or would leave the folder.
std::optional<std::filesystem::path> contained_file(const std::filesystem::path& folder, const std::string& name);

extern const std::string game_id;
extern const char* const project_version_text;
extern uint64_t frames_limit;
extern uint32_t speed;
// The same value, under the name the audio output reads.
extern uint32_t game_speed;
extern uint32_t audio_device;
bool smoke_mode();
// True unless BRELK_FTZ starts with "0"; read once.
bool ftz_enabled();

// Writes the message to standard error, shows an error box unless in smoke mode, exits 1.
[[noreturn]] void fatal(const std::string& message);
// The whole start-up, the run and the shut-down; the process's exit status.
int run(int argc, char** argv);

// records.cpp: registration, the section table, the start-up record and the launcher's hooks
extern LauncherHooks launcher_hooks;
uint64_t get_entrypoint_address();
zirera::GameEntry make_game_entry();
zirera::Configuration make_configuration(const zirera::Version& version);
// accepted_rom.cpp: the XXH3 digest (z64 order) of the ROM the program accepts; alone in its file
// so that a test program can link its own.
uint64_t accepted_rom_xxh3();

// rom_intake.cpp
std::string select_rom_file(const std::filesystem::path& rom);
// The rejection of a ROM that is not the one this build accepts, given the accepted digest (0: a
// build made without one, which accepts no ROM) and the supported image's SHA-1 text (all
// zeros: not known to this build).
std::string wrong_rom_text(uint64_t accepted_digest, const std::string& sha1);
std::string choose_rom();
void start_game_from_launcher();

// frontend.cpp: what the runtime calls through the start-up record
void* create_gfx();
vesper::WindowHandle create_window(void* gfx);
// The size a window of `width` x `height` opens at in a room of `room_width` x `room_height`: its
// own when it fits, else the largest of the same aspect that does.
struct WindowSize {
    int width;
    int height;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
WindowSize fitted_window_size(int width, int height, int room_width, int room_height);
void update_gfx(void* gfx);
void on_vi();
void show_error_message(const char* text);
// Every error box of the program: titled "Brelk 64: Rekindled", parented to `parent` (may be
// null), and only reported on standard error while dialogs are switched off (test runs).
void show_error_box(const std::string& text, SDL_Window* parent);
std::string get_game_thread_name(const OSThread* thread);

// 1 while the window has the input focus (the audio output mutes on it).
extern std::atomic<uint8_t> window_focused;
extern std::atomic<uint64_t> dls, screens, origin_changes;
extern std::atomic<uint32_t> sticky_fpu_flags;

} // namespace brelk
