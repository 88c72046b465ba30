// The renderer's view of its output window: a 1280x720 SDL window of its own or the host's
// window, whose input reaches a listener (the inspector and the hotkeys) before the host sees it,
// switched between windowed and borderless full screen, with the refresh rate of its display.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "app/present_queue.hpp"

union SDL_Event;
struct SDL_Window;

namespace Tessera {

class ApplicationWindow : public PresentWindowInterface {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Whether the listener wants input at all.
        virtual bool filtersWindowMessages() = 0;
        // True when the event was consumed.
        virtual bool sdlEventFilter(SDL_Event* event) = 0;
        virtual bool windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    };

    struct Rect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    static constexpr int32_t DefaultWidth = 1280;
    static constexpr int32_t DefaultHeight = 720;

    ApplicationWindow() = default;
    // Puts back the SDL event filter that was installed before ours. A window this object created
    // is not destroyed here.
    ~ApplicationWindow() override;
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    // Creates the window centred on the primary display; false, with SDL's reason on standard
    // error, when it or its native handle cannot be had.
    bool setup(const std::string& title, Listener* listener);
    // Uses the host's window; `threadId` is the thread that owns it.
    void attach(void* nativeHandle, Listener* listener, uint32_t threadId);
    void setFullScreen(bool value);
    void detectRefreshRate() override;
    uint32_t getRefreshRate() const override { return detectedRefreshRate.load(std::memory_order_relaxed); }
    bool detectWindowMoved() override;
    // The SDL window a swap chain is made on: ours, or the one behind the host's handle.
    SDL_Window* surfaceWindow();
    // Called on every screen update until our filter is in.
    void installSdlEventFilter();

    // The client rectangle of the default size centred on a screen.
    static Rect centredClientRect(int32_t screenWidth, int32_t screenHeight);
    // A display frequency as the renderer counts it: doubled for interlaced modes, and 59, 119 and
    // the like taken as the 60, 120 they stand for.
    static uint32_t roundRefreshRate(uint32_t frequency, bool interlaced);

    void* windowHandle = nullptr;
    Listener* listener = nullptr;
    // Written by the present thread, read by others without a lock.
    std::atomic<uint32_t> detectedRefreshRate{0};
    // A failed detection was told and no detection has worked since.
    std::atomic<bool> refreshRateFailureReported{false};
    bool fullScreen = false;
    bool lastMaximized = false;
    int32_t lastX = 0x7FFFFFFF;
    int32_t lastY = 0x7FFFFFFF;
    SDL_Window* sdlWindow = nullptr;
    int (*previousSdlFilter)(void*, SDL_Event*) = nullptr;
    void* previousSdlFilterUserdata = nullptr;
    bool sdlFilterInstalled = false;
    uint32_t threadId = 0;

private:
    void connectListener();
    static int filterEvent(void* userdata, SDL_Event* event);
};

} // namespace Tessera
