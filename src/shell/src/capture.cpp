// Screen capture at moments of game time, with pacing for runs faster than real time, and the
// frame log of display lists and screen updates.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>

#include "brelk/devtools.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"
#include "instruments.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/log_file.hpp"
#include "platform/text.hpp"
#include "platform/window_capture.hpp"

// Last: the X11 headers it pulls in define macros such as None and Success.
#include <SDL_syswm.h>

namespace brelk::capture {
namespace {

constexpr double nothing_scheduled = std::numeric_limits<double>::infinity();
// While pacing, frames are drawn only this long before each capture time.
constexpr double render_lead = 0.5;
// The frame of the capture moment needs this long to reach the screen.
constexpr unsigned present_delay_ms = 60;
constexpr auto release_after = std::chrono::seconds(5);

// The schedule and its folder belong to the main thread once window creation has filled them.
std::vector<CaptureEntry> schedule;
std::filesystem::path folder = ".";
std::atomic<double> next_time{nothing_scheduled};
std::atomic<bool> pacing{false};

// The handshake between the VI thread holding the game at a capture point and the main thread.
std::mutex capture_mutex;
std::condition_variable capture_taken;
bool capture_pending = false;

void put_u16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool write_bmp(const std::filesystem::path& path, const platform::WindowImage& image) {
    uint8_t header[54] = {};
    const uint32_t pixel_bytes = static_cast<uint32_t>(image.pixels.size());
    header[0] = 'B';
    header[1] = 'M';
    put_u32(header + 2, 54 + pixel_bytes);
    put_u32(header + 10, 54);
    put_u32(header + 14, 40);
    put_u32(header + 18, static_cast<uint32_t>(image.width));
    put_u32(header + 22, static_cast<uint32_t>(image.height));
    put_u16(header + 26, 1);
    put_u16(header + 28, 24);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    file.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    file.close();
    return !file.fail();
}

bool native_window_of(SDL_Window* window, platform::NativeWindow& native) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return false;
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
    if (info.subsystem == SDL_SYSWM_WINDOWS) {
        native.window = reinterpret_cast<uintptr_t>(info.info.win.window);
        return true;
    }
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        native.display = info.info.x11.display;
        native.window = static_cast<uintptr_t>(info.info.x11.window);
        return true;
    }
#endif
    return false;
}

// Empty when the screenshot was written, else why it was not.
std::string take_screenshot(SDL_Window* window, const std::string& name) {
    // A name that reaches outside the capture folder is refused.
    const std::optional<std::filesystem::path> path = contained_file(folder, name + ".bmp");
    if (!path) return "the name is not a file name inside the capture folder";
    platform::NativeWindow native;
    if (!native_window_of(window, native)) return std::string("SDL gives no native window: ") + SDL_GetError();
    platform::WindowImage image;
    std::string why;
    if (!platform::capture_client_area(native, image, why)) return why;
    if (!write_bmp(*path, image)) return "cannot write " + platform::printable_path(*path);
    return {};
}

double first_time_not_done() {
    for (const CaptureEntry& entry : schedule) {
        if (!entry.done) return entry.time;
    }
    return nothing_scheduled;
}

} // namespace

std::vector<CaptureEntry> parse_schedule(const char* value) {
    std::vector<CaptureEntry> entries;
    const char* entry = value;
    while (true) {
        const char* end = std::strchr(entry, ',');
        const std::string text = end == nullptr ? std::string(entry) : std::string(entry, end);
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos) {
            entries.push_back(CaptureEntry{std::strtod(text.substr(0, colon).c_str(), nullptr), text.substr(colon + 1), false});
        }
        if (end == nullptr) break;
        entry = end + 1;
    }
    // Entries of the same time keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const CaptureEntry& a, const CaptureEntry& b) { return a.time < b.time; });
    return entries;
}

void load_schedule() {
    const char* value = std::getenv("BRELK_CAPTURE");
    if (value == nullptr) return;
    const std::filesystem::path chosen = platform::environment_path("BRELK_CAPTURE_DIR");
    if (!chosen.empty()) folder = chosen;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    schedule = parse_schedule(value);
    next_time.store(schedule.empty() ? nothing_scheduled : schedule.front().time);
    std::fprintf(stderr, "[brelk] capture: %zu screenshots -> %s\n", schedule.size(),
                 platform::printable_path(folder).c_str());
}

void keep_window_picture(SDL_Window* window) {
    if (window == nullptr || schedule.empty()) return;
    platform::NativeWindow native;
    std::string why = std::string("SDL gives no native window: ") + SDL_GetError();
    if (native_window_of(window, native) && platform::keep_whole_picture(native, why)) return;
    std::fprintf(stderr, "[brelk] capture: %s; only a window wholly on the screen can be captured\n", why.c_str());
}

void set_pacing(bool requested) {
    pacing.store(requested && !schedule.empty());
    if (pacing.load()) std::fprintf(stderr, "[brelk] capture: rendering only %.1fs before each capture\n", render_lead);
}

bool should_render() {
    if (!pacing.load(std::memory_order_relaxed)) return true;
    return instruments::now() >= next_time.load() - render_lead;
}

void wait_at_capture_point() {
    if (!pacing.load(std::memory_order_relaxed) || instruments::now() < next_time.load()) return;
    platform::sleep_ms(present_delay_ms);
    std::unique_lock lock(capture_mutex);
    capture_pending = true;
    capture_taken.wait_until(lock, std::chrono::steady_clock::now() + release_after, [] { return !capture_pending; });
    capture_pending = false;
}

void take_due_screenshots(SDL_Window* window) {
    if (window == nullptr || schedule.empty()) return;
    std::unique_lock lock(capture_mutex, std::defer_lock);
    if (pacing.load()) {
        lock.lock();
        if (!capture_pending) return;
    }
    const double now = instruments::now();
    for (CaptureEntry& entry : schedule) {
        if (entry.done || entry.time > now) continue;
        entry.done = true;
        const std::string why = take_screenshot(window, entry.name);
        std::fprintf(stderr, "[brelk] capture: %s at %.2fs (game frame %llu)%s%s\n", entry.name.c_str(), now,
                     static_cast<unsigned long long>(dls.load()), why.empty() ? "" : " FAILED: ", why.c_str());
    }
    next_time.store(first_time_not_done());
    if (lock.owns_lock()) {
        capture_pending = false;
        capture_taken.notify_all();
    }
}

void reset_for_tests() {
    std::lock_guard lock(capture_mutex);
    schedule.clear();
    folder = ".";
    next_time.store(nothing_scheduled);
    pacing.store(false);
    capture_pending = false;
}

} // namespace brelk::capture

namespace brelk::devtools {
namespace {

std::FILE* opened_frame_log = nullptr;

std::FILE* open_frame_log() {
    const std::filesystem::path path = platform::environment_path("BRELK_FRAME_LOG");
    // A log that cannot be made is no log, silently.
    opened_frame_log = path.empty() ? nullptr : platform::create_log_file(path);
    // Unbuffered: each line goes out in one write, so a crash or a quick exit cuts no line and
    // loses none.
    if (opened_frame_log != nullptr) std::setvbuf(opened_frame_log, nullptr, _IONBF, 0);
    return opened_frame_log;
}

instruments::LazySetting<std::FILE*> frame_log(open_frame_log);

// One line of the log in one write; the formats make lines far shorter than the buffer.
template <typename... Values>
void write_frame_log_line(std::FILE* file, const char* format, Values... values) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, format, values...);
    if (length > 0) std::fwrite(line, 1, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1), file);
}

} // namespace

void log_dl_frame(const uint8_t* rdram, uint32_t address) {
    std::FILE* file = frame_log.get();
    if (file == nullptr) return;
    write_frame_log_line(file, "D %.4f %06X %06X\n", instruments::now(), address, dominant_color_image(rdram, address));
}

void log_screen_frame(uint32_t origin) {
    std::FILE* file = frame_log.get();
    if (file == nullptr) return;
    write_frame_log_line(file, "S %.4f %06X\n", instruments::now(), origin & 0xFFFFFF);
}

namespace detail {
void reset_frame_log() {
    frame_log.reset();
    if (opened_frame_log != nullptr) std::fclose(opened_frame_log);
    opened_frame_log = nullptr;
}
} // namespace detail

} // namespace brelk::devtools
