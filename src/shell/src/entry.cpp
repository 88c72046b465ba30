// The program entry: command line, data folder, the start-up order and the shut-down.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brelk/config.hpp"
#include "brelk/crash.hpp"
#include "brelk/game/boot.hpp"
#include "brelk/game/function_table.hpp"
#include "brelk/hooks.hpp"
#include "brelk/log.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/process_setup.hpp"
#include "platform/text.hpp"
#include "vesper/threads.hpp"
#include "vesper/timers.hpp"
#include "zirera/rom.hpp"

namespace brelk {

// Takes the program from its command line to its shut-down. run() stores the parsed options in the
// globals below, makes the data folder, redirects the output into the log, loads the settings,
// checks the ROM, opens the audio device and then hands the main thread to zirera::start. The code
// after that call is the shut-down. The window and frame callbacks read these globals as well, so
// they must be set before the runtime starts. Errors that cannot be survived go through fatal(),
// which ends the process and does not return.
const char* const usage_text = "\nUsage: brelk.exe [--frames N] [--speed N] [--data-dir DIR] [--console] [rom]";
const std::string game_id = "brelk.us";
const char* const project_version_text = BRELK_VERSION_TEXT;
uint64_t frames_limit = 0;
uint32_t speed = 1;
uint32_t game_speed = 1;
uint32_t audio_device = 0;

bool smoke_mode() { return frames_limit != 0; }

// A value that begins with '0' turns this off, so "0" and "01" do, while an unset or empty
// variable leaves it on. The static is filled once, on first use, so later changes to the
// environment have no effect.
bool ftz_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("BRELK_FTZ");
        return !(value != nullptr && value[0] == '0');
    }();
    return enabled;
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == "--frames" && has_value) {
            // Text that is no number gives 0, which is the same as no limit and leaves smoke mode
            // off.
            line.frames = std::strtoull(arguments[++i].c_str(), nullptr, 10);
        } else if (argument == "--speed" && has_value) {
            const unsigned long value = std::strtoul(arguments[++i].c_str(), nullptr, 10);
            // Zero, which is also what unreadable text gives, becomes 1, so the multiplier is at
            // least 1.
            line.speed = value == 0 ? 1u : static_cast<uint32_t>(value);
        } else if (argument == "--data-dir" && has_value) {
            std::error_code error;
            // Made absolute here, so a later change of the working directory cannot move the
            // folder.
            std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(arguments[++i]), error);
            if (error) {
                line.error = "Cannot use the data folder " + arguments[i] + ": " + error.message();
                return line;
            }
            line.data_dir = folder;
        } else if (argument == "--console") {
            line.console = true;
        } else if (argument.size() >= 2 && argument.compare(0, 2, "--") == 0) {
            line.error = "Unknown option: " + argument + usage_text;
            return line;
        } else {
            line.rom = std::filesystem::path(argument);
        }
    }
    return line;
}

// The override is used exactly as given; the other two bases get a subfolder of their own.
std::filesystem::path data_folder_for(const std::filesystem::path& override_folder, const std::filesystem::path& appdata) {
    if (!override_folder.empty()) return override_folder;
    if (!appdata.empty()) return appdata / "BrelkZirera";
    return std::filesystem::current_path() / "BrelkZirera";
}

// Joins a name to a folder when the result stays below it: "a/b.txt" passes, while "a/../b.txt" is
// refused although it would stay inside. The check works on the text alone, so the file need not
// exist.
std::optional<std::filesystem::path> contained_file(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path relative(name);
    // Root name and root directory are tested apart from is_absolute because on Windows "C:x" and
    // "\x" are not absolute, yet joining them would drop part or all of the folder.
    if (name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
        return std::nullopt;
    }
    for (const std::filesystem::path& part : relative) {
        if (part == "..") return std::nullopt;
    }
    return folder / relative;
}

// Callers rely on this not returning; create_window, for one, goes on to use the pointer it has
// just tested. A smoke run gets the text on standard error alone, since a message box would wait
// for a click.
void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (!smoke_mode()) {
        show_error_box(message, nullptr);
    }
    // Other threads may be running by now (the runtime's, the log's pumps): the exit must not
    // run the destructors of what they still use, or the end would be an abort instead.
    platform::quick_exit(1);
}

namespace {

void open_audio_device() {
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    // The call below allows no changes (its last argument is 0), so SDL converts to whatever the
    // hardware takes and the program can count on 48000 Hz stereo floats. A buffer of 256 frames
    // lasts about 5.3 ms.
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32;
    wanted.channels = 2;
    wanted.samples = 256;
    SDL_AudioSpec obtained{};
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (audio_device == 0) fatal(std::string("SDL error opening audio device: ") + SDL_GetError());
    char* default_name = nullptr;
    SDL_AudioSpec default_spec{};
    const bool has_default = SDL_GetDefaultAudioInfo(&default_name, &default_spec, 0) == 0;
    const char* driver = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr,
                 "[brelk] audio: driver %s, default output \"%s\" (%d Hz, %d ch), opened %d Hz %d ch, %d of %d output "
                 "devices\n",
                 driver ? driver : "?", has_default && default_name ? default_name : "?",
                 has_default ? default_spec.freq : 0, has_default ? default_spec.channels : 0, obtained.freq,
                 obtained.channels, static_cast<int>(audio_device), SDL_GetNumAudioDevices(0));
    // SDL allocates the name for the caller, so it has to go back through SDL_free.
    if (default_name) SDL_free(default_name);
    // SDL opens a device paused; 0 starts playback.
    SDL_PauseAudioDevice(audio_device, 0);
    audio::build_converter();
}

} // namespace

int run(int argc, char** argv) {
    // No forked copy (SDL's message boxes) may outlive the program.
    platform::end_forked_copies_with_the_process();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const CommandLine line = parse_command_line(arguments);
    // Stored before the error check below, because fatal() asks smoke_mode() whether it may show a
    // box.
    frames_limit = line.frames;
    speed = line.speed;
    game_speed = line.speed;
    if (!line.error.empty()) fatal(line.error);

    // 1. The data folder.
    const std::filesystem::path data_folder = data_folder_for(line.data_dir, platform::environment_path("APPDATA"));
    std::error_code folder_error;
    // An existing folder is no error here; the is_directory test catches a path that is there but
    // is something else.
    std::filesystem::create_directories(data_folder, folder_error);
    if (folder_error || !std::filesystem::is_directory(data_folder)) {
        fatal("Cannot create the data folder " + platform::printable_path(data_folder) + ": " +
              platform::error_text(folder_error));
    }
    // 2-4. Diagnostics.
    log::init(data_folder, line.console);
    crash::install();
    crash::set_message_box_allowed(!smoke_mode());
    crash::init_trace();
    // 5. Timer resolution, console code page; the audio driver is chosen on Windows only.
    platform::begin_timer_resolution();
    platform::set_console_utf8();
    platform::prefer_default_audio_driver();
    // 6. Banner.
    std::fprintf(stderr, "[brelk] Brelk 64: Rekindled %s; log: %s\n", project_version_text,
                 platform::printable_path(log::folder() / "brelk.log").c_str());
    // 7-8.
    zirera::Version version;
    // Parsed before anything is registered; make_configuration needs the result further down.
    if (!zirera::Version::from_string(project_version_text, version)) {
        fatal(std::string("Invalid version string: ") + project_version_text);
    }
    zirera::set_app_folder_path(data_folder);
    // 9-12.
    config::load();
    config::set_general_applier(input::apply_pak_ports);
    zirera::register_game(make_game_entry());
    register_sections();
    set_idle_loop(vesper::idle_loop);
    set_host_hooks(
        {.raw_cart_read = osPiRawReadIo,
         .widen_scissor = hooks::widen_scissor,
         .idle_yield = hooks::idle_yield,
         .override_rand_seed = hooks::override_rand_seed,
         .rescale_screen_x = hooks::rescale_screen_x,
         .fight_meter_debug = hooks::fight_meter_debug,
         .fight_start_log = hooks::fight_start_log});
    zirera::check_all_stored_roms();
    // 13-14.
    std::string rejection;
    if (!line.rom.empty()) {
        // An empty string means the ROM was accepted. A smoke run ends on a rejection, while a
        // normal run keeps the text and passes it on in launcher_hooks.message.
        rejection = select_rom_file(line.rom);
        if (smoke_mode() && !rejection.empty()) fatal(rejection);
    }
    // A smoke run has no launcher in which to pick a ROM, so a valid one must already be there,
    // either stored earlier or just given on the command line.
    if (smoke_mode() && !zirera::is_rom_valid(game_id)) {
        fatal("No ROM stored yet. Run once as: brelk.exe path\\to\\rom.z64 (or .v64/.n64)");
    }
    // 15.
    launcher_hooks.is_rom_ready = [] { return zirera::is_rom_valid(game_id); };
    launcher_hooks.choose_rom = [] { return choose_rom(); };
    launcher_hooks.start_game = [] { start_game_from_launcher(); };
    launcher_hooks.message = rejection;
    // 16-18.
    open_audio_device();
    // 19-21.
    const zirera::Configuration configuration = make_configuration(version);
    // A speed of 1 leaves the runtime's multiplier alone.
    if (speed >= 2) {
        vesper::set_speed_multiplier(speed);
        std::fprintf(stderr, "[brelk] speed: %ux real time, audio muted\n", speed);
    }
    std::fprintf(stderr, "[brelk] FPU flush-to-zero on game threads: %s\n", ftz_enabled() ? "on" : "off (BRELK_FTZ=0)");
    // 22-24.
    ui::register_render_hooks();
    // Without a launcher nobody would press start, so a smoke run asks for the game itself, ahead
    // of the call that takes over the thread.
    if (smoke_mode()) zirera::start_game(game_id, "");
    zirera::start(configuration);
    // 25-26.
    config::save_window_geometry();
    platform::end_timer_resolution();
    // Comes last so that the messages of the shut-down steps above reach the log file too.
    log::flush();
    return 0;
}

} // namespace brelk
