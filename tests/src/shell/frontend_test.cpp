// The per-frame callback without a window: hotkeys, focus and the smoke limit.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "brelk/config.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"
#include "zirera/runtime_state.hpp"

namespace {

// Drives the per-frame callback with no window: a test puts SDL events on the queue, calls
// update_gfx with a null window and reads the result back from the settings, the focus flag or the
// exit flag. The fixture starts SDL's event queue and loads the settings from a fresh temporary
// folder, so a test using it begins from defaults. The window fitting and the fatal exit need
// neither and run without the fixture. Settings, focus flag and frame limit are process-wide, so
// what a test changes is put back or loaded again.
class FrameCallback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        folder = std::filesystem::temp_directory_path() /
                 ("brelk-frontend-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder);
        // The folder has to be set before load(), which takes the settings from it; in the other
        // order the test would run on settings from elsewhere.
        zirera::set_app_folder_path(folder);
        brelk::config::load();
    }
    void TearDown() override {
        // The limit is global: left at 3, it could end the game in a later test.
        brelk::frames_limit = 0;
        SDL_Quit();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

TEST(WindowFit, WindowLargerThanItsRoomKeepsItsAspectAtTheLargestSizeThatFits) {
    // Both sides shrink by the smaller of the two ratios. For 1280x960 in 800x480 the width alone
    // would allow 800x600, the height allows 640x480, and the latter wins.
    const struct {
        int width, height, room_width, room_height;
        brelk::WindowSize fitted;
    } cases[] = {
        {1280, 960, 1920, 1040, {1280, 960}},  // fits: unchanged
        {1280, 960, 1280, 960, {1280, 960}},
        {1280, 960, 1600, 900, {1200, 900}},   // too tall
        {1280, 960, 1024, 1400, {1024, 768}},  // too wide
        {1280, 960, 800, 480, {640, 480}},     // both: the tighter wins
        {1280, 960, 0, 0, {1280, 960}},        // no room known: unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brelk::fitted_window_size(c.width, c.height, c.room_width, c.room_height), c.fitted)
            << c.room_width << "x" << c.room_height;
    }
}

void push_key(SDL_Keycode key, uint16_t modifiers, bool repeat) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    event.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&event);
}

int32_t window_mode_after_one_frame() {
    brelk::update_gfx(nullptr);
    return brelk::config::get_graphics_enum("window_mode");
}

TEST_F(FrameCallback, FullscreenHotkeysToggleOncePerPressAndOnlyWithAltOnReturn) {
    // The steps build on each other, since the mode carries over from one row to the next: F11
    // gives 1, its repeat leaves 1, the next press gives 0. A row moved or removed changes what
    // the later rows must expect.
    const struct {
        SDL_Keycode key;
        uint16_t modifiers;
        bool repeat;
        int32_t window_mode;  // after the frame
    } steps[] = {
        {SDLK_F11, KMOD_NONE, false, 1},    {SDLK_F11, KMOD_NONE, true, 1},  {SDLK_F11, KMOD_NONE, false, 0},
        {SDLK_RETURN, KMOD_NONE, false, 0}, {SDLK_RETURN, KMOD_LALT, false, 1}, {SDLK_RETURN, KMOD_RALT, true, 1},
        {SDLK_RETURN, KMOD_RALT, false, 0}, {SDLK_a, KMOD_LALT, false, 0},
    };
    ASSERT_EQ(brelk::config::get_graphics_enum("window_mode"), 0);
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(SDL_GetKeyName(step.key)) + " mod " + std::to_string(step.modifiers) +
                     (step.repeat ? " repeat" : ""));
        push_key(step.key, step.modifiers, step.repeat);
        EXPECT_EQ(window_mode_after_one_frame(), step.window_mode);
    }
}

TEST_F(FrameCallback, FocusEventsSetAndClearTheFocusFlag) {
    const std::pair<SDL_WindowEventID, uint8_t> steps[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, 0}, {SDL_WINDOWEVENT_FOCUS_GAINED, 1}, {SDL_WINDOWEVENT_FOCUS_LOST, 0},
        {SDL_WINDOWEVENT_MOVED, 0}};
    for (const auto& [window_event, focused] : steps) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = static_cast<uint8_t>(window_event);
        SDL_PushEvent(&event);
        brelk::update_gfx(nullptr);
        EXPECT_EQ(brelk::window_focused.load(), focused) << int(window_event);
    }
    // The last step leaves the flag at 0, so it is set back to focused for the tests that follow.
    brelk::window_focused.store(1);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(FrameCallback, SmokeLimitQuitsOnceAfterItsVideoFramesOfGameTime) {
    // With a limit of 3 the game must still run after the second video frame. The loop goes on to
    // 6 so that a message printed again on later frames would raise the count above one.
    brelk::frames_limit = 3;
    zirera::start_game(brelk::game_id, "");
    testing::internal::CaptureStderr();
    for (int vi = 1; vi <= 6; ++vi) {
        brelk::on_vi();
        brelk::update_gfx(nullptr);
        if (vi == 2) {
            EXPECT_FALSE(zirera::exited.load());
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "[brelk] smoke: "), 1u) << log;
    EXPECT_NE(log.find("frames reached (dls="), std::string::npos) << log;
    EXPECT_TRUE(zirera::exited.load());
}

// Threads may run when a fatal error ends the program (the runtime's, the log's pumps): the end
// is status 1 with the message, never an abort from the destructor of something they own.
TEST(FatalExitDeathTest, EndsWithStatusOneWhileOtherThreadsRun) {
    // This style runs the test binary afresh for the death test instead of only forking, as a
    // plain fork would be unreliable with threads about.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::thread running([] {
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            });
            brelk::fatal("A fatal error while a thread runs");
        },
        ::testing::ExitedWithCode(1), "A fatal error while a thread runs");
}

} // namespace
