// The frontend callbacks: SDL start-up, the window, the per-frame and per-VI callbacks, the
// error box and game-thread naming.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "brelk/config.hpp"
#include "brelk/crash.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"
#include "platform/dialogs.hpp"
#include "platform/thread.hpp"
#include "vesper/events.hpp"

// Last: the X11 headers it pulls in define macros such as None and Success.
#include <SDL_syswm.h>

namespace brelk {

// Connects SDL to the runtime through callbacks. create_gfx starts SDL, create_window then builds
// the window and the services that need it, and update_gfx pumps events, updates the UI and input,
// takes screenshots and prints a status report. The window pointer set by create_window is shared
// by the later callbacks and the error box. The atomics here are counters and flags that other
// code fills while update_gfx prints them; sticky_fpu_flags, for one, comes from the idle hook.
std::atomic<uint8_t> window_focused{1};
std::atomic<uint64_t> dls{0}, screens{0}, origin_changes{0};
std::atomic<uint32_t> sticky_fpu_flags{0};

namespace {
SDL_Window* window = nullptr;
// Lets the smoke run ask to quit once, though update_gfx may be called again before the runtime
// has stopped.
bool smoke_done = false;

// A window that does not fit the usable area of its display, its frame included, is made
// smaller, of the same aspect, before it is shown: centred when it has no place of its own,
// else kept inside the area.
void fit_to_display(SDL_Window* shown, bool has_position) {
    // SDL returns a negative index on failure; the first display is used then.
    const int display = std::max(SDL_GetWindowDisplayIndex(shown), 0);
    SDL_Rect usable;
    // Without a known area there is nothing to fit to, and the window keeps its size.
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // Not every platform can report the frame, so a failed query counts it as zero wide.
    if (SDL_GetWindowBordersSize(shown, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(shown, &width, &height);
    // The window size leaves out the frame, so the frame is taken off the usable area before the
    // two are compared.
    const WindowSize fitted = fitted_window_size(width, height, usable.w - left - right, usable.h - top - bottom);
    if (fitted == WindowSize{width, height}) return;
    std::fprintf(stderr, "[brelk] window: %dx%d does not fit the display's usable %dx%d, opening at %dx%d\n", width,
                 height, usable.w, usable.h, fitted.width, fitted.height);
    SDL_SetWindowSize(shown, fitted.width, fitted.height);
    if (!has_position) {
        // Resizing keeps the top-left corner, so a window centred at its old size has to be
        // centred again.
        SDL_SetWindowPosition(shown, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
        return;
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(shown, &x, &y);
    // The position is that of the client area, so the lower bound leaves room for the frame.
    // std::clamp needs its bounds in order, and they are: a window that reaches this line was
    // shrunk to at most the usable size less the frame.
    x = std::clamp(x, usable.x + left, usable.x + usable.w - right - fitted.width);
    y = std::clamp(y, usable.y + top, usable.y + usable.h - bottom - fitted.height);
    SDL_SetWindowPosition(shown, x, y);
}
} // namespace

// Shrinks to the room and keeps the aspect, but does not enlarge. The smaller of the two ratios
// decides: 1600x1200 in a room of 1000x600 gives 0.625 and 0.5, so the result is 800x600.
// Fractions are cut off, which keeps the result inside the room, and a side does not fall below 1.
// Sizes or rooms of zero or less return the input unchanged, which also avoids a division by zero.
WindowSize fitted_window_size(int width, int height, int room_width, int room_height) {
    if (width <= room_width && height <= room_height) return {width, height};
    if (width <= 0 || height <= 0 || room_width <= 0 || room_height <= 0) return {width, height};
    const double scale = std::min(double(room_width) / width, double(room_height) / height);
    return {std::max(int(width * scale), 1), std::max(int(height * scale), 1)};
}

void* create_gfx() {
    // The hints have to be set before SDL_Init, which reads them as it starts its subsystems. The
    // second makes buttons go by position instead of their printed label; the third keeps
    // controller input coming while the window has no focus.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        fatal(std::string("Failed to initialize SDL2: ") + SDL_GetError());
    }
    std::printf("SDL video driver: %s\n", SDL_GetCurrentVideoDriver());
    return nullptr;
}

// The order matters: the window is made hidden, fitted, maximised if needed and then shown, so its
// first size on screen is the final one. Input, capture and UI follow because they work with a
// finished window.
vesper::WindowHandle create_window(void*) {
    const config::WindowGeometry geometry = config::restore_window_geometry();
    const int x = geometry.has_position ? geometry.x : SDL_WINDOWPOS_CENTERED;
    const int y = geometry.has_position ? geometry.y : SDL_WINDOWPOS_CENTERED;
    // The renderer makes its Vulkan surface on this window, which SDL wants marked for it. It is
    // shown once it fits its display.
    window = SDL_CreateWindow("Brelk 64: Rekindled", x, y, geometry.width, geometry.height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
    if (window == nullptr) fatal(std::string("Failed to create window: ") + SDL_GetError());
    fit_to_display(window, geometry.has_position);
    // Done after the fit, so leaving the maximised state goes back to a size that fits the
    // display.
    if (geometry.maximized && vesper::renderer::get_graphics_config().window_mode != 1) SDL_MaximizeWindow(window);
    SDL_ShowWindow(window);
    SDL_SysWMinfo info;
    // SDL fills the structure according to the version given here, and the query fails if it is
    // not set.
    SDL_VERSION(&info.version);
    // A handle SDL could not give is no handle: stop here with SDL's reason.
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        fatal(std::string("Failed to get the native window handle: ") + SDL_GetError());
    }
    void* native = nullptr;
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
    // The macro tells whether this member of the union was compiled in, the subsystem whether it
    // is the one in use; both must hold before it is read.
    if (info.subsystem == SDL_SYSWM_WINDOWS) native = info.info.win.window;
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) native = reinterpret_cast<void*>(info.info.x11.window);
#endif
    // Under a subsystem not handled above, such as Wayland, the SDL window pointer itself serves
    // as the handle.
    if (native == nullptr) native = window;
    input::init();
    capture::load_schedule();
    capture::keep_window_picture(window);
    capture::set_pacing(speed >= 2);
    // A null pointer tells the UI that there are no launcher hooks, as run() starts the game by
    // itself in a smoke run.
    ui::init(window, smoke_mode() ? nullptr : &launcher_hooks);
    return vesper::WindowHandle{native, static_cast<uint32_t>(platform::current_thread_id())};
}

void update_gfx(void*) {
    SDL_Event event;
    // Empties the whole queue on each call. Events handled in the branches below still go on to
    // the UI and to the controller code.
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_WINDOWEVENT) {
            config::track_window_geometry(window);
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) window_focused.store(1);
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) window_focused.store(0);
        } else if (event.type == SDL_QUIT) {
            zirera::quit();
        } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_F11 || (key == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT))) config::toggle_fullscreen();
        }
        ui::handle_event(event);
        input::handle_controller_event(event);
    }
    ui::update();
    input::poll();
    capture::take_due_screenshots(window);

    // Set on the first call, so the first report comes at least two seconds after it.
    static uint64_t last_report = SDL_GetTicks64();
    const uint64_t now = SDL_GetTicks64();
    if (now - last_report >= 2000) {
        last_report = now;
        const vesper::ViRegisters& vi = vesper::get_vi_registers();
        audio::Statistics& stats = audio::output().statistics;
        std::fprintf(stderr,
                     "[brelk] t=%5.1fs dls=%llu screens=%llu audtasks=%llu aibufs=%llu origin_changes=%llu VI origin=%08X "
                     "width=%u status=%08X hstart=%08X vstart=%08X xs=%08X ys=%08X\n",
                     now / 1000.0, (unsigned long long)dls.load(), (unsigned long long)screens.load(),
                     (unsigned long long)audio_task_count.load(), (unsigned long long)stats.ai_buffer_count.load(),
                     (unsigned long long)origin_changes.load(), vi.origin, vi.width, vi.status, vi.h_start, vi.v_start,
                     vi.x_scale, vi.y_scale);
        // The two peaks are reset by the exchange and so cover the time since the last report,
        // while the counts are running totals. The output peak is kept in thousandths: 850 prints
        // as 0.850.
        std::fprintf(stderr,
                     "[brelk]   audio: rate=%u samples=%llu peak=%llu out_peak=%.3f out_bytes=%llu sdl_queued=%u bytes "
                     "dev=%u status=%d\n",
                     audio::output().audio_rate(), (unsigned long long)stats.sample_count.load(),
                     (unsigned long long)stats.input_peak.exchange(0), stats.output_peak_milli.exchange(0) / 1000.0,
                     (unsigned long long)stats.output_bytes.load(),
                     SDL_GetQueuedAudioSize(audio_device), audio_device,
                     static_cast<int>(SDL_GetAudioDeviceStatus(audio_device)));
        // Loaded without clearing, so a flag once seen shows in every later report. The inexact
        // bit, 0x20, has no word of its own: 0x21 prints as "0x21 invalid".
        const uint32_t flags = sticky_fpu_flags.load();
        std::fprintf(stderr, "[brelk]   fpu flags (main game thread, sticky): 0x%02X%s%s%s%s%s\n", flags,
                     (flags & 1) ? " invalid" : "", (flags & 2) ? " denormal-operand" : "",
                     (flags & 4) ? " divide-by-zero" : "", (flags & 8) ? " overflow" : "", (flags & 16) ? " underflow" : "");
    }
    // The limit is measured in game time at 60 frames a second and not by counting screens:
    // --frames 600 ends the run once game_time() reaches 10 seconds. The number printed is the
    // screen count, which can differ.
    if (frames_limit != 0 && game_time() * 60.0 >= static_cast<double>(frames_limit) && !smoke_done) {
        smoke_done = true;
        std::fprintf(stderr, "[brelk] smoke: %llu frames reached (dls=%llu audtasks=%llu aibufs=%llu), quitting\n",
                     (unsigned long long)screens.load(), (unsigned long long)dls.load(),
                     (unsigned long long)audio_task_count.load(),
                     (unsigned long long)audio::output().statistics.ai_buffer_count.load());
        zirera::quit();
    }
}

// The clock moves first, so the capture call runs with this VI already counted.
void on_vi() {
    advance_game_clock();
    capture::wait_at_capture_point();
}

// The text and the trace are written before the box opens, so they are in the log while it waits
// for the user.
void show_error_message(const char* text) {
    std::fprintf(stderr, "[brelk] %s\n", text);
    crash::print_trace(stderr);
    if (!smoke_mode()) show_error_box(text, window);
}

// The parent may be null, which lets fatal() use this before a window exists.
void show_error_box(const std::string& text, SDL_Window* parent) {
    if (!platform::dialogs_allowed()) {
        std::fprintf(stderr, "[brelk] error box not shown (%s is set)\n", platform::no_dialogs_variable);
        std::fflush(stderr);
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Brelk 64: Rekindled", text.c_str(), parent);
}

// Besides making the name, this sets flush-to-zero (0x8000) and denormals-are-zero (0x0040) in
// MXCSR. That register belongs to each thread, so the setting holds for the thread that makes this
// call and no other.
std::string get_game_thread_name(const OSThread* thread) {
#if defined(__x86_64__) || defined(_M_X64)
    if (ftz_enabled()) _mm_setcsr(_mm_getcsr() | 0x8000u | 0x0040u);
#endif
    return "Game Thread " + std::to_string(vesper::thread_id_of(thread));
}

} // namespace brelk
