// The output window: its placement and refresh-rate rules, and on the test display the SDL
// window, the event filter in front of the host's and its removal, full screen and moves.
#include "app/application_window.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using Tessera::ApplicationWindow;

TEST(ApplicationWindow, DefaultSizeIsCentredOnTheScreen) {
    // The expected Rect is left, top, right, bottom, not a position and a size. Reading the last
    // two numbers as width and height makes the table look wrong.
    struct Case {
        int32_t width, height;
        ApplicationWindow::Rect expected;
    };
    // Every row describes a window of 1280 by 720. On 1920x1080 the left edge is (1920 - 1280) / 2
    // = 320 and the right edge 320 + 1280 = 1600. A smaller screen gives negative edges instead of
    // a smaller window: (1024 - 1280) / 2 = -128. The odd pixel of 1281x721 is lost in the
    // division, so that window starts at 0, 0.
    const Case cases[] = {
        {1920, 1080, {320, 180, 1600, 900}},
        {1280, 720, {0, 0, 1280, 720}},
        {1024, 600, {-128, -60, 1152, 660}},
        {1281, 721, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplicationWindow::centredClientRect(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST(ApplicationWindow, RefreshRatesEndingInNineAreRoundedUp) {
    struct Case {
        uint32_t frequency;
        bool interlaced;
        uint32_t expected;
    };
    // An interlaced rate is doubled and not rounded up first: 29 gives 58, where rounding first
    // would give 60. Only a last digit of nine is raised, so 143 stays as it is, and 0 stays 0.
    const Case cases[] = {{59, false, 60}, {29, true, 58}, {119, false, 120}, {75, false, 75},
                          {143, false, 143}, {60, false, 60}, {0, false, 0},    {9, false, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(ApplicationWindow::roundRefreshRate(c.frequency, c.interlaced), c.expected) << c.frequency;
    }
}

// Stands for the application's input handling. The filters flag decides whether it asks for window
// input at all, and F1 is the one key it consumes, so a test can tell a consumed key from one
// passed on.
class CountingListener : public ApplicationWindow::Listener {
public:
    explicit CountingListener(bool filters) : filters(filters) {}
    bool filtersWindowMessages() override { return filters; }
    bool sdlEventFilter(SDL_Event* event) override {
        // Other event types are left out of the count, because creating and moving a window
        // produces events of its own at times the test does not control.
        if (event->type == SDL_KEYDOWN) events++;
        return event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_F1;
    }
    bool windowMessageFilter(uint32_t, uint64_t, int64_t) override { return false; }

    bool filters;
    int events = 0;
};

// A global, since SDL takes the filter as a plain function pointer and the fixture passes no user
// data. SetUp sets it back to zero for each test.
int hostEvents = 0;
int hostFilter(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN) hostEvents++;
    // Returning 1 lets SDL put the event in its queue; 0 would drop it.
    return 1;
}

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        // The host's filter has to be in place before a test creates its ApplicationWindow,
        // because that is the filter the window must call after its own and put back at the end.
        SDL_SetEventFilter(&hostFilter, nullptr);
        hostEvents = 0;
    }
    void TearDown() override {
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // SDL_PushEvent runs the event filter on the calling thread before it queues the event, so
    // both counters are up to date when this returns and no event loop is needed.
    static void pushKey(SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        SDL_PushEvent(&event);
    }
};

TEST_F(SdlWindowTest, FilterSeesInputFirstAndIsRemovedWithTheWindow) {
    CountingListener listener(true);
    SDL_Window* created = nullptr;
    {
        // The inner scope ends the ApplicationWindow while its SDL window still exists. The
        // pointer kept in created lets the test destroy that window after it has looked at the
        // restored filter.
        ApplicationWindow window;
        ASSERT_TRUE(window.setup("window test", &listener));
        ASSERT_NE(window.sdlWindow, nullptr);
        ASSERT_NE(window.windowHandle, nullptr);
        created = window.sdlWindow;
        window.installSdlEventFilter();
        // The second call must leave a single filter in front of the host's. A filter chained to
        // itself could not give the counts expected below, two for the listener and one for the
        // host.
        window.installSdlEventFilter();
        EXPECT_TRUE(window.sdlFilterInstalled);
        pushKey(SDL_SCANCODE_F1);
        pushKey(SDL_SCANCODE_A);
        // The consumed key never reaches the host's filter; the other goes on to it.
        EXPECT_EQ(listener.events, 2);
        EXPECT_EQ(hostEvents, 1);
        // The A key was let through and is still queued; it is removed here so that it does not
        // outlive this part of the test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    SDL_EventFilter filter = nullptr;
    void* userdata = nullptr;
    // SDL reports false when no filter is set, so this also catches a window that cleared the
    // filter instead of restoring the host's.
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &userdata));
    EXPECT_EQ(filter, &hostFilter);
    SDL_DestroyWindow(created);
}

TEST_F(SdlWindowTest, AttachedHostWindowIsFoundByItsNativeHandle) {
    ApplicationWindow own;
    CountingListener silent(false);
    ASSERT_TRUE(own.setup("host window", &silent));

    CountingListener listener(true);
    ApplicationWindow attached;
    // Only the native handle is passed in. The matching SDL_Window has to be looked up from it,
    // and must be the very object that own created.
    attached.attach(own.windowHandle, &listener, 7);
    EXPECT_EQ(attached.sdlWindow, own.sdlWindow);

    // A listener that wants no input gets neither the window nor a filter.
    ApplicationWindow quiet;
    quiet.attach(own.windowHandle, &silent, 7);
    quiet.installSdlEventFilter();
    EXPECT_EQ(quiet.sdlWindow, nullptr);
    EXPECT_FALSE(quiet.sdlFilterInstalled);
    // attached shares own's SDL window, so there is one window to destroy here, not two.
    SDL_DestroyWindow(own.sdlWindow);
}

TEST_F(SdlWindowTest, FullScreenMovesAndRefreshRate) {
    CountingListener listener(false);
    ApplicationWindow window;
    ASSERT_TRUE(window.setup("full screen", &listener));
    EXPECT_TRUE(window.detectWindowMoved()) << "the first check always reports a move";
    // Nothing has moved since the check before, which stored the position, so the second answer is
    // false.
    EXPECT_FALSE(window.detectWindowMoved());
    SDL_SetWindowPosition(window.sdlWindow, 10, 20);
    SDL_PumpEvents();
    int x = 0, y = 0;
    SDL_GetWindowPosition(window.sdlWindow, &x, &y);
    // A window manager may refuse or delay the requested position. The move is expected to be
    // noticed only if SDL reports that it took place.
    if (x == 10 && y == 20) {
        EXPECT_TRUE(window.detectWindowMoved());
    }

    window.setFullScreen(true);
    EXPECT_TRUE(window.fullScreen);
    EXPECT_NE(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    // Asking for the state the window is already in must change nothing.
    window.setFullScreen(true);
    EXPECT_TRUE(window.fullScreen);
    window.setFullScreen(false);
    EXPECT_FALSE(window.fullScreen);
    EXPECT_EQ(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);

    window.detectRefreshRate();
    SDL_DisplayMode mode{};
    // SDL gives a refresh rate of 0 when the display does not state one; there is then nothing to
    // compare with.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
        EXPECT_EQ(window.getRefreshRate(), ApplicationWindow::roundRefreshRate(uint32_t(mode.refresh_rate), false));
    }
    SDL_DestroyWindow(window.sdlWindow);
}

// Detection runs at every resize and move of the window. A display that reports no rate (as the
// test display does) keeps the rate detected before, silently; a failure is told once, not at
// every detection, and again only after a detection has worked.
TEST_F(SdlWindowTest, RefreshRateDetectionReportsAFailureOnceAndADisplayWithoutARateNotAtAll) {
    CountingListener listener(false);
    ApplicationWindow window;
    ASSERT_TRUE(window.setup("refresh rate", &listener));
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window.sdlWindow), &mode), 0) << SDL_GetError();
    const uint32_t expected =
        mode.refresh_rate > 0 ? ApplicationWindow::roundRefreshRate(uint32_t(mode.refresh_rate), false) : 75u;
    // A starting value the test can recognise: if the display states no rate, 75 must still be
    // there after the detections.
    window.detectedRefreshRate.store(75);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) window.detectRefreshRate();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(window.getRefreshRate(), expected);

    // The window gone: no display to ask.
    SDL_Window* shown = window.sdlWindow;
    void* handle = window.windowHandle;
    // Hides the window from the object by clearing both pointers, without destroying it, so that
    // the same window can be given back and detection can work again.
    auto lose_window = [&](bool lost) {
        window.sdlWindow = lost ? nullptr : shown;
        window.windowHandle = lost ? nullptr : handle;
    };
    lose_window(true);
    testing::internal::CaptureStderr();
    // Three failures in a row have to produce exactly one line, and the rate found earlier must
    // survive them.
    for (int i = 0; i < 3; i++) window.detectRefreshRate();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GetMonitorInfo failed.\n");
    EXPECT_EQ(window.getRefreshRate(), expected);
    lose_window(false);
    // This detection works and so arms the message again; the next failure is expected to print it
    // a second time.
    window.detectRefreshRate();
    lose_window(true);
    testing::internal::CaptureStderr();
    window.detectRefreshRate();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GetMonitorInfo failed.\n");
    lose_window(false);
    SDL_DestroyWindow(shown);
}

} // namespace
