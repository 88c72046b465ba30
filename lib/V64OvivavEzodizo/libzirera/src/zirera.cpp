// Runtime start: guest memory, the "Game Start Thread", the main loop, game threads and shutdown.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vesper/error_handling.hpp"
#include "zirera/heap.hpp"
#include "zirera/mod_hooks.hpp"
#include "zirera/pi.hpp"
#include "zirera/rom.hpp"
#include "zirera/save.hpp"
#include "zirera/sections.hpp"
#include "zirera/zirera.hpp"

namespace zirera {

namespace {

constexpr uint32_t code_rom_address = 0x1000;
constexpr uint32_t code_pi_address = 0x10001000;
constexpr uint32_t code_image_size = 0x100000;
constexpr uint32_t heap_start = 0x81000000;
// How long shutdown waits for the thread holding the turn to reach an OS call.
constexpr uint32_t guest_stop_timeout_ms = 2000;

std::mutex current_game_mutex;
std::optional<std::string> current_game;
std::string current_game_mode;

// The entry of the game that was started (the game table keeps it in place); written before
// its entry runs, read by every game thread afterwards.
const GameEntry* started_game = nullptr;

// The Game Start Thread sleeps on this pair until the status leaves idle. Not the atomic's own
// wait: without a futex (Windows) the standard library's atomic wait checks the value and then
// sleeps on a condition variable that its notify signals without the lock, so a start request
// or quit that falls in between is lost and the thread sleeps for good.
std::mutex status_mutex;
std::condition_variable status_changed;

void set_status_and_notify(int32_t status) {
    {
        std::lock_guard lock(status_mutex);
        game_status.store(status);
    }
    status_changed.notify_all();
}

// False, after telling the user which folder and why, when a folder of the mods cannot be made
// (a file in its place, no permission): the game then starts without mods.
bool create_mod_folders() {
    const std::filesystem::path app_folder = get_app_folder_path();
    for (const char* name : {"mods", "mod_config"}) {
        const std::filesystem::path folder = app_folder / name;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!error && !std::filesystem::is_directory(folder, error)) error = std::make_error_code(std::errc::not_a_directory);
        if (error) {
            const std::string text = "Cannot create the folder " + platform::printable_path(folder) + ": " +
                                     error.message() + "\nThe game starts without mods.";
            vesper::error_handling::message_box(text.c_str());
            return false;
        }
    }
    mod_hooks::set_mod_paths(app_folder / "mods.json", app_folder / "mod_config");
    return true;
}

void scan_mods() {
    mod_hooks::scan_mod_folder(get_mods_folder_path());
    mod_hooks::load_mods_config();
}

void write_boot_words(uint8_t* rdram) {
    vesper::write_u32(rdram, 0x80000300, 1);          // TV type
    vesper::write_u32(rdram, 0x80000308, 0xB0000000); // cartridge ROM base
    vesper::write_u32(rdram, 0x8000030C, 0);
    vesper::write_u32(rdram, 0x80000318, 0x00800000); // memory size, 8 MiB
}

void game_start_thread(uint8_t* rdram, vesper::WindowHandle window_handle) {
    vesper::set_native_thread_name("Game Start Thread");
    try {
        vesper::preinit(rdram, window_handle);
        zirera_context context{};
        while (!try_start_game(rdram, &context)) {
        }
    } catch (const std::exception& error) {
        // A start-up failure ends the program with its message, never through terminate.
        vesper::fatal_error(error.what(), __FILE__, __LINE__, "game_start_thread");
    }
}

constexpr std::size_t rdram_reservation_with_guards = rdram_reservation_size + 2 * rdram_guard_size;

} // namespace

uint8_t* reserve_rdram() {
    void* block = platform::reserve_address_space(rdram_reservation_with_guards);
    if (block == nullptr) return nullptr;
    uint8_t* rdram = static_cast<uint8_t*>(block) + rdram_guard_size;
    if (!platform::protect(rdram, rdram_usable_size, platform::Protection::ReadWrite)) {
        platform::release_address_space(block, rdram_reservation_with_guards);
        return nullptr;
    }
    return rdram;
}

void release_rdram(uint8_t* rdram) {
    if (!platform::release_address_space(rdram - rdram_guard_size, rdram_reservation_with_guards))
        std::printf("Failed to free rdram\n");
}

std::filesystem::path get_mods_folder_path() { return get_app_folder_path() / "mods"; }

bool is_game_started() { return game_status.load() != game_status_idle; }

std::string get_current_game_id() {
    std::lock_guard lock(current_game_mutex);
    return current_game.value();
}

void start_game(const std::string& game_id, const std::string& game_mode) {
    std::lock_guard lock(current_game_mutex);
    current_game_mode = game_mode;
    current_game = game_id;
    set_status_and_notify(game_status_running);
    mod_hooks::set_latest_game_mode(game_mode);
}

void quit() {
    exited.store(true);
    {
        std::lock_guard lock(status_mutex);
        int32_t idle = game_status_idle;
        game_status.compare_exchange_strong(idle, game_status_quitting);
    }
    status_changed.notify_all();
    std::lock_guard lock(current_game_mutex);
    current_game.reset();
}

bool try_start_game(uint8_t* rdram, zirera_context* context) {
    {
        std::unique_lock lock(status_mutex);
        status_changed.wait(lock, [] { return game_status.load() != game_status_idle; });
    }
    if (game_status.load() != game_status_running) return true;

    std::string game_id;
    std::string game_mode;
    {
        std::lock_guard lock(current_game_mutex);
        if (!current_game) {
            // A quit took the start request back before it was picked up.
            return game_status.load() != game_status_running || exited.load();
        }
        game_id = *current_game;
        game_mode = current_game_mode;
    }
    const GameEntry* found = find_game(game_id);
    if (found == nullptr) {
        vesper::error_handling::message_box(("No game is registered as " + game_id + ".").c_str());
        set_status_and_notify(game_status_idle);
        return false;
    }
    const GameEntry& entry = *found;
    if (!load_stored_rom(game_id)) {
        vesper::error_handling::message_box("Error opening stored ROM! Please restart this program.");
        set_status_and_notify(game_status_idle);
        return false;
    }

    try {
        init_function_map();
        load_overlays(code_rom_address, static_cast<int32_t>(entry.entrypoint_address), code_image_size);
        read_rom(rdram, entry.entrypoint_address, code_pi_address, code_image_size);
    } catch (...) {
        // The game did not start: a later request must find the status idle.
        set_status_and_notify(game_status_idle);
        throw;
    }

    context->f_odd = odd_float_pointer(context, false);
    context->float_mode_fr = 0;
    write_boot_words(rdram);

    if (entry.before_entry_callback) entry.before_entry_callback(rdram, context);

    uint32_t mod_bytes = 0;
    if (!entry.mod_game_id.empty()) {
        const std::string errors = mod_hooks::load_mods(entry, game_mode, rdram, heap_start, mod_bytes);
        if (!errors.empty()) {
            vesper::error_handling::message_box(("Error loading mods:\n\n" + errors).c_str());
            set_status_and_notify(game_status_idle);
            return false;
        }
    }
    init_heap(rdram, heap_start + mod_bytes);
    set_save_type(static_cast<SaveType>(entry.save_type));
    init_saving(rdram, game_id);

    started_game = &entry;
    try {
        entry.entrypoint(rdram, context);
    } catch (const vesper::thread_terminated&) {
    }
    return true;
}

void game_thread_trampoline(uint8_t* rdram, int32_t entry, int32_t sp, int32_t arg) {
    zirera_context context{};
    context.r29 = static_cast<gpr>(static_cast<int64_t>(sp));
    context.r4 = static_cast<gpr>(static_cast<int64_t>(arg));
    context.f_odd = odd_float_pointer(&context, false);
    if (started_game != nullptr && started_game->game_thread_start_callback) {
        started_game->game_thread_start_callback(rdram, &context);
    }
    get_function(static_cast<uint32_t>(entry))(rdram, &context);
}

void start(const Configuration& configuration) {
    get_project_version() = configuration.project_version;
    check_all_stored_roms();

    rsp::set_callbacks(configuration.rsp_callbacks);
    const vesper::rsp::Callbacks runtime_rsp{rsp::init, rsp::run_task};
    vesper::set_callbacks(runtime_rsp, configuration.renderer_callbacks, configuration.audio_callbacks,
                          configuration.input_callbacks, configuration.gfx_callbacks, configuration.events_callbacks,
                          configuration.error_handling_callbacks, configuration.threads_callbacks);

    const vesper::gfx::Callbacks& gfx = configuration.gfx_callbacks;
    void* gfx_data = gfx.create_gfx ? gfx.create_gfx() : nullptr;
    vesper::WindowHandle window_handle = configuration.window_handle;
    if (window_handle.window == nullptr && window_handle.thread_id == 0xFFFFFFFFu && gfx.create_window) {
        window_handle = gfx.create_window(gfx_data);
    }

    bool requeue_flags[vesper::event_kind_count];
    for (int kind = 0; kind < vesper::event_kind_count; ++kind) requeue_flags[kind] = configuration.message_requeue_flags[kind];
    vesper::set_requeue_flags(requeue_flags);

    if (create_mod_folders()) scan_mods();

    uint8_t* rdram = reserve_rdram();
    if (rdram == nullptr) {
        vesper::error_handling::message_box("Failed to allocate memory!");
        return;
    }

    register_heap_exports();
    mod_hooks::register_mod_exports();

    std::thread start_thread = vesper::error_handling::guarded_thread("Game Start", game_start_thread, rdram, window_handle);

    while (!exited.load()) {
        vesper::sleep_milliseconds(1);
        if (gfx.update_gfx) gfx.update_gfx(gfx_data);
    }
    exit_semaphore.signal();

    start_thread.join();
    vesper::join_event_threads();
    vesper::join_thread_cleaner();
    // No guest thread may still run once static destructors begin.
    const bool guest_threads_stopped = vesper::stop_guest_threads(guest_stop_timeout_ms);
    join_saving_thread();
    // Mod configurations changed just before shut-down are written here.
    mod_hooks::shutdown();
    if (!guest_threads_stopped) {
        std::fprintf(stderr, "A game thread did not stop at shutdown; ending without cleanup\n");
        platform::quick_exit(0);
    }
    release_rdram(rdram);
}

} // namespace zirera
