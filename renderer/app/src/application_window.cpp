// The output window through SDL: creation, the event filter in front of the host's, borderless
// full screen and the display's refresh rate.
#include "app/application_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace Tessera {

namespace {

// The native handle SDL knows the window by; null when it cannot say.
void* nativeHandleOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return nullptr;
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
    if (info.subsystem == SDL_SYSWM_WINDOWS) return info.info.win.window;
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return reinterpret_cast<void*>(info.info.x11.window);
#endif
    return nullptr;
}

// The SDL window behind a host's handle: the one whose native handle it is, or the SDL window
// itself when the host had no native handle to give.
SDL_Window* findSdlWindow(void* handle) {
    if (handle == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
    // Window ids count up from 1; a host keeps only a few windows.
    for (uint32_t id = 1; id <= 64; id++) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window == nullptr) continue;
        if (window == handle || nativeHandleOf(window) == handle) return window;
    }
    return nullptr;
}

} // namespace

ApplicationWindow::~ApplicationWindow() {
    if (!sdlFilterInstalled) return;
    // Only when ours is still the filter: someone who replaced it keeps theirs.
    SDL_EventFilter current = nullptr;
    void* currentUserdata = nullptr;
    if (SDL_GetEventFilter(&current, &currentUserdata) == SDL_TRUE && current == &ApplicationWindow::filterEvent &&
        currentUserdata == this) {
        SDL_SetEventFilter(previousSdlFilter, previousSdlFilterUserdata);
    }
    sdlFilterInstalled = false;
}

ApplicationWindow::Rect ApplicationWindow::centredClientRect(int32_t screenWidth, int32_t screenHeight) {
    const int32_t left = (screenWidth - DefaultWidth) / 2;
    const int32_t top = (screenHeight - DefaultHeight) / 2;
    return Rect{left, top, left + DefaultWidth, top + DefaultHeight};
}

uint32_t ApplicationWindow::roundRefreshRate(uint32_t frequency, bool interlaced) {
    uint32_t rate = interlaced ? frequency * 2 : frequency;
    if (rate % 10 == 9) rate += 1;
    return rate;
}

bool ApplicationWindow::setup(const std::string& title, Listener* newListener) {
    SDL_DisplayMode mode{};
    int32_t screenWidth = DefaultWidth;
    int32_t screenHeight = DefaultHeight;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        screenWidth = mode.w;
        screenHeight = mode.h;
    }
    const Rect client = centredClientRect(screenWidth, screenHeight);
    // The Vulkan backend makes its surface through SDL, which wants windows marked for it; a system
    // without a Vulkan loader still gets a window.
    SDL_Window* window = SDL_CreateWindow(title.c_str(), client.left, client.top, DefaultWidth, DefaultHeight,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        window = SDL_CreateWindow(title.c_str(), client.left, client.top, DefaultWidth, DefaultHeight, SDL_WINDOW_RESIZABLE);
    }
    if (window == nullptr) {
        std::fprintf(stderr, "Unable to create the window: %s\n", SDL_GetError());
        return false;
    }
    void* handle = nativeHandleOf(window);
    if (handle == nullptr) {
        std::fprintf(stderr, "Unable to get the window's native handle: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        return false;
    }
    sdlWindow = window;
    windowHandle = handle;
    listener = newListener;
    threadId = 0;
    connectListener();
    return true;
}

void ApplicationWindow::attach(void* nativeHandle, Listener* newListener, uint32_t ownerThreadId) {
    windowHandle = nativeHandle;
    listener = newListener;
    threadId = ownerThreadId;
    connectListener();
}

void ApplicationWindow::connectListener() {
    if (listener == nullptr || !listener->filtersWindowMessages() || sdlWindow != nullptr) return;
    // Input then arrives through the SDL event filter. A host window SDL does not know gets no
    // input filter here.
    sdlWindow = findSdlWindow(windowHandle);
}

SDL_Window* ApplicationWindow::surfaceWindow() { return sdlWindow != nullptr ? sdlWindow : findSdlWindow(windowHandle); }

void ApplicationWindow::installSdlEventFilter() {
    if (listener == nullptr || !listener->filtersWindowMessages() || sdlFilterInstalled || sdlWindow == nullptr) return;
    SDL_EventFilter previous = nullptr;
    void* previousUserdata = nullptr;
    if (SDL_GetEventFilter(&previous, &previousUserdata) != SDL_TRUE) {
        previous = nullptr;
        previousUserdata = nullptr;
    }
    previousSdlFilter = previous;
    previousSdlFilterUserdata = previousUserdata;
    SDL_SetEventFilter(&ApplicationWindow::filterEvent, this);
    sdlFilterInstalled = true;
}

int ApplicationWindow::filterEvent(void* userdata, SDL_Event* event) {
    ApplicationWindow* window = static_cast<ApplicationWindow*>(userdata);
    if (window->listener != nullptr && window->listener->sdlEventFilter(event)) return 0;
    if (window->previousSdlFilter != nullptr) return window->previousSdlFilter(window->previousSdlFilterUserdata, event);
    return 1;
}

void ApplicationWindow::setFullScreen(bool value) {
    if (value == fullScreen) return;
    SDL_Window* window = sdlWindow != nullptr ? sdlWindow : findSdlWindow(windowHandle);
    if (window != nullptr) {
        if (value) {
            lastMaximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_SetWindowFullscreen(window, 0);
            if (lastMaximized) {
                SDL_MaximizeWindow(window);
            } else {
                SDL_RestoreWindow(window);
            }
        }
    }
    fullScreen = value;
}

void ApplicationWindow::detectRefreshRate() {
    // Detection runs at every resize and move: a failure is told once, until a detection works.
    auto reportOnce = [this](const char* message) {
        if (!refreshRateFailureReported.exchange(true)) std::fprintf(stderr, "%s", message);
    };
    SDL_Window* window = sdlWindow != nullptr ? sdlWindow : findSdlWindow(windowHandle);
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display < 0) {
        reportOnce("GetMonitorInfo failed.\n");
        return;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        reportOnce("EnumDisplaySettings failed.\n");
        return;
    }
    refreshRateFailureReported.store(false);
    // A display that reports no rate (a virtual one) keeps the rate detected before.
    if (mode.refresh_rate > 0) {
        detectedRefreshRate.store(roundRefreshRate(uint32_t(mode.refresh_rate), false), std::memory_order_relaxed);
    }
}

bool ApplicationWindow::detectWindowMoved() {
    SDL_Window* window = sdlWindow != nullptr ? sdlWindow : findSdlWindow(windowHandle);
    if (window == nullptr) return false;
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    if (x == lastX && y == lastY) return false;
    lastX = x;
    lastY = y;
    return true;
}

} // namespace Tessera
