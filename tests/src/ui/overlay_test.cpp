// The overlay's state and frame, and the launcher, without a GPU: events into navigation input,
// key repeat on the test's clock, pausing, captures, pending actions and the launcher's geometry.
#include <cmath>

#include "brelk/ui/vulkan_hooks.hpp"
#include "other_api.hpp"
#include "overlay_test_support.hpp"

namespace {

using brelk::ui::detail::settings_state;
using brelk::ui::detail::state;
using overlay_test::bounds;
using overlay_test::frame_vertices;
using overlay_test::launcher_script;
using overlay_test::OverlayTest;
using testing::HasSubstr;

// The tests find drawn geometry by exact vertex colour, so these values, alpha included, have to
// equal the ones the overlay draws with. If a colour differs, a search finds no vertices, and
// checks that expect none would pass without testing anything.
constexpr ImU32 accent_fill = IM_COL32(79, 163, 255, 52);
constexpr ImU32 text_bright = IM_COL32(232, 238, 245, 255);
constexpr ImU32 text_dim = IM_COL32(138, 150, 168, 255);
constexpr ImU32 text_disabled = IM_COL32(80, 88, 100, 255);
constexpr ImU32 message_red = IM_COL32(240, 100, 90, 255);

// The scale is the smaller of width / 1440 and height / 1080, with a floor of 0.45. For 1280x720
// that is min(0.889, 0.667) = 0.667; for 3000x1080 the height decides and gives 1; for 640x480
// both ratios are 0.444, so the floor applies.
TEST_F(OverlayTest, ScaleFollowsTheWindowSize) {
    struct Case {
        int width;
        int height;
        float scale;
    };
    const Case cases[] = {{1920, 1080, 1.0f}, {2560, 1440, 4.0f / 3.0f}, {640, 480, 0.45f}, {1440, 1080, 1.0f},
                          {1280, 720, 2.0f / 3.0f}, {3000, 1080, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        resize(c.width, c.height);
        tick();
        EXPECT_FLOAT_EQ(state().scale, c.scale);
        // ImGui's accessors work on the current context, a global, so the overlay's own context is
        // selected first, with the UI mutex held until the end of this pass.
        std::lock_guard lock(brelk::ui::detail::ui_mutex());
        ImGui::SetCurrentContext(state().context);
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, c.scale * 32.0f / 48.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, static_cast<float>(c.width));
        // At scale 4/3 the size is 18.67 and becomes 18; at 0.45 it is 6.3 and becomes 6.
        EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, std::floor(14.0f * c.scale));  // ImGui rounds sizes down
    }
}

// One press gives a step at 0 ms, the first repeat at 400 ms and further ones at 470, 540 and 610
// ms, which makes five steps by the end of the table.
TEST_F(OverlayTest, HeldDirectionStepsAtOnceThenAfter400msThenEvery70ms) {
    // No frame consumes the presses while the backend is not ready, so they can be counted.
    brelk::ui::detail::set_backend_ready_for_tests(false);
    send(key(SDLK_DOWN, true));
    // Each pair is a time in milliseconds since the press and the total of steps expected by then.
    // The times sit on both sides of a boundary, such as 399 and 400, so a limit that is off by
    // one millisecond fails.
    const std::pair<int64_t, int32_t> steps[] = {{0, 1},   {399, 1}, {400, 2}, {469, 2},
                                                 {470, 3}, {540, 4}, {609, 4}, {610, 5}};
    int64_t elapsed = 0;
    for (const auto& [at, presses] : steps) {
        SCOPED_TRACE(at);
        // tick takes the time to advance, not an absolute time, hence the difference: from 400 to
        // 469 it moves the clock by 69 ms.
        tick(at - elapsed);
        elapsed = at;
        // The system's own repeats keep the key held and add nothing.
        send(key(SDLK_DOWN, true, true));
        EXPECT_EQ(state().presses[brelk::ui::detail::dir_down], presses);
    }
    // The first step is not a repeat, so five presses go with a repeat count of four.
    EXPECT_EQ(state().repeat_count[brelk::ui::detail::dir_down], 4);
    // After the key-up even a full second, long enough for many repeats, adds no step.
    send(key(SDLK_DOWN, false));
    tick(1000);
    EXPECT_EQ(state().presses[brelk::ui::detail::dir_down], 5);
}

// A press and its release that arrive in one tick (as synthetic input sends them) step once, and
// so does each of two presses in one tick, from the keyboard, the D-pad and the stick alike.
TEST_F(OverlayTest, PressesThatEndWithinOneTickEachStepOnce) {
    using Events = std::vector<SDL_Event>;
    // Each case lists events that are all sent before one tick, the direction they should step and
    // how often. The stick cases go from 0.9 to 0.0, across both the level that takes a direction
    // and the level that lets it go, so each flick is a whole press and release. A positive LEFTY
    // is down, a negative LEFTX is left.
    const struct {
        const char* name;
        Events events;
        int direction;
        int32_t presses;
    } cases[] = {
        {"key tapped", {key(SDLK_DOWN, true), key(SDLK_DOWN, false)}, brelk::ui::detail::dir_down, 1},
        {"key tapped twice",
         {key(SDLK_RIGHT, true), key(SDLK_RIGHT, false), key(SDLK_RIGHT, true), key(SDLK_RIGHT, false)},
         brelk::ui::detail::dir_right, 2},
        {"key pressed twice, held", {key(SDLK_UP, true), key(SDLK_UP, false), key(SDLK_UP, true)},
         brelk::ui::detail::dir_up, 2},
        {"D-pad tapped", {pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true), pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false)},
         brelk::ui::detail::dir_left, 1},
        {"stick flicked", {pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 0.9), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 0.0)},
         brelk::ui::detail::dir_down, 1},
        {"stick flicked twice",
         {pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -0.9), pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 0.0),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -0.9), pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 0.0)},
         brelk::ui::detail::dir_left, 2},
        {"system repeats", {key(SDLK_DOWN, true), key(SDLK_DOWN, true, true), key(SDLK_DOWN, true, true), key(SDLK_DOWN, false)},
         brelk::ui::detail::dir_down, 1},
    };
    // No frame consumes the presses while the backend is not ready, so they can be counted.
    brelk::ui::detail::set_backend_ready_for_tests(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts live in the shared overlay state, so each case starts from cleared
        // navigation.
        brelk::ui::detail::reset_navigation();
        for (const SDL_Event& event : c.events) send(event);
        tick(1);
        // All four directions are checked, so a press counted for the wrong direction fails as
        // well as a wrong number.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(state().presses[d], d == c.direction ? c.presses : 0) << "direction " << d;
        // Nothing more comes of them at later ticks, held or not.
        tick(1);
        EXPECT_EQ(state().presses[c.direction], c.presses);
        // The case that ends with Up held would otherwise carry its key into the next case. For
        // the other cases these releases change nothing.
        for (const SDL_Event& release : {key(SDLK_UP, false), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 0.0)}) send(release);
    }
}

// Synthetic input on the launcher: each tap that arrives whole between two ticks moves once.
TEST_F(OverlayTest, TapsThatArriveWholeMoveTheLauncherSelection) {
    // With a ROM ready the first tick puts the selection on item 0, which the moves below count
    // from.
    launcher_script().rom_ready = true;
    tick();
    // Down, Down, Up with a tick after each tap goes 0, 1, 2, 1.
    for (const SDL_Keycode sym : {SDLK_DOWN, SDLK_DOWN, SDLK_UP}) {
        send(key(sym, true));
        send(key(sym, false));
        tick();
    }
    EXPECT_EQ(brelk::ui::detail::launcher_selection(), 1);
    // Both taps come before a single tick, and both must count: 1 becomes 3. Keeping just a held
    // flag for each key would lose them, since the key is up again when the tick looks.
    send(key(SDLK_DOWN, true));
    send(key(SDLK_DOWN, false));
    send(key(SDLK_DOWN, true));
    send(key(SDLK_DOWN, false));
    tick();
    EXPECT_EQ(brelk::ui::detail::launcher_selection(), 3);
}

TEST_F(OverlayTest, EscapeOpensTheSettingsOverTheRunningGameOnly) {
    state().screen = brelk::ui::hidden;  // as after the game was started from the launcher
    // The game's status has not been set to running yet, so this Escape must leave the screen
    // hidden.
    send(key(SDLK_ESCAPE, true));
    tick();
    EXPECT_EQ(state().screen, brelk::ui::hidden);
    EXPECT_FALSE(brelk::ui::is_visible());

    zirera::game_status.store(zirera::game_status_running);
    // The capture starts before the event and ends after the tick, so the pause message is caught
    // whichever of the two prints it.
    testing::internal::CaptureStderr();
    send(key(SDLK_ESCAPE, true));
    tick();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state().screen, brelk::ui::settings);
    // This flag decides where closing the settings leads: to the game when false, as checked
    // below, and back to the launcher when true.
    EXPECT_FALSE(settings_state().from_launcher);
    EXPECT_TRUE(brelk::ui::is_visible());
    EXPECT_THAT(err, HasSubstr("[brelk] game paused\n"));

    testing::internal::CaptureStderr();
    // The key-up comes first so that the next key-down is a new press and not a second one of a
    // key still held.
    send(key(SDLK_ESCAPE, false));
    send(key(SDLK_ESCAPE, true));
    tick();
    tick();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state().screen, brelk::ui::hidden);
    EXPECT_THAT(err, HasSubstr("[brelk] game resumed\n"));
}

// The fixture begins on the launcher, where there is nothing to go back to: neither Escape nor the
// controller's Back button may hide it or open the settings.
TEST_F(OverlayTest, EscapeOnTheLauncherDoesNothing) {
    send(key(SDLK_ESCAPE, true));
    tick();
    EXPECT_EQ(state().screen, brelk::ui::launcher);
    send(pad_button(SDL_CONTROLLER_BUTTON_BACK, true));
    tick();
    EXPECT_EQ(state().screen, brelk::ui::launcher);
}

TEST_F(OverlayTest, ControllerBackOrGuideOpensTheSettingsInControllerStyle) {
    state().screen = brelk::ui::hidden;
    zirera::game_status.store(zirera::game_status_running);
    send(pad_button(SDL_CONTROLLER_BUTTON_GUIDE, true));
    // There is no tick before this check: handling the event is itself enough to open the
    // settings.
    EXPECT_EQ(state().screen, brelk::ui::settings);
    EXPECT_EQ(state().glyph_style, brelk::ui::xbox_style);
    // Device 1 is the controller and 0 the keyboard, so the bindings shown first belong to the
    // device that opened the settings.
    EXPECT_EQ(settings_state().bindings_device, 1);
}

TEST_F(OverlayTest, LosingTheFocusPausesARunningGameWhenTheSettingSaysSo) {
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_Event gained = lost;
    gained.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    state().screen = brelk::ui::hidden;
    zirera::game_status.store(zirera::game_status_running);

    send(lost);
    tick();
    EXPECT_FALSE(state().paused);  // pause_when_unfocused is off by default
    // The focus is given back before the setting changes, so the next loss is a real change from
    // focused to unfocused with the setting on.
    send(gained);
    brelk::config::set_value(brelk::config::general, "pause_when_unfocused", zirera::config::ConfigValue(true));
    send(lost);
    tick();
    EXPECT_TRUE(state().paused);
    send(gained);
    tick();
    EXPECT_FALSE(state().paused);
    // With the settings open the game stays paused when the focus comes back.
    send(key(SDLK_ESCAPE, true));
    send(lost);
    tick();
    send(gained);
    tick();
    // The open settings are a reason to pause of their own, so regaining the focus takes away one
    // of two reasons and the game must not resume.
    EXPECT_TRUE(state().paused);
}

TEST_F(OverlayTest, ReturnConfirmsButAltReturnDoesNot) {
    // Either Alt key keeps Return from confirming, so both modifiers are tried. The keypad's Enter
    // counts as Return.
    send(key(SDLK_RETURN, true, false, KMOD_LALT));
    EXPECT_FALSE(state().confirm);
    send(key(SDLK_RETURN, true, false, KMOD_RALT));
    EXPECT_FALSE(state().confirm);
    send(key(SDLK_KP_ENTER, true));
    EXPECT_TRUE(state().confirm);
    tick();
    EXPECT_FALSE(state().confirm);  // consumed by the frame
}

TEST_F(OverlayTest, NavigationKeysAndButtonsSetTheirCommands) {
    // Each case pairs an event with a pointer to the flag in OverlayState that it must set, so one
    // loop can clear and check whichever flag belongs to it.
    const std::pair<SDL_Event, bool brelk::ui::detail::OverlayState::*> cases[] = {
        {key(SDLK_e, true), &brelk::ui::detail::OverlayState::next_tab},
        {key(SDLK_PAGEDOWN, true), &brelk::ui::detail::OverlayState::next_tab},
        {key(SDLK_q, true), &brelk::ui::detail::OverlayState::prev_tab},
        {key(SDLK_PAGEUP, true), &brelk::ui::detail::OverlayState::prev_tab},
        {key(SDLK_SPACE, true), &brelk::ui::detail::OverlayState::confirm},
        {key(SDLK_BACKSPACE, true), &brelk::ui::detail::OverlayState::back},
        {key(SDLK_DELETE, true), &brelk::ui::detail::OverlayState::clear},
        {pad_button(SDL_CONTROLLER_BUTTON_A, true), &brelk::ui::detail::OverlayState::confirm},
        {pad_button(SDL_CONTROLLER_BUTTON_START, true), &brelk::ui::detail::OverlayState::confirm},
        {pad_button(SDL_CONTROLLER_BUTTON_B, true), &brelk::ui::detail::OverlayState::back},
        {pad_button(SDL_CONTROLLER_BUTTON_X, true), &brelk::ui::detail::OverlayState::clear},
        {pad_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true), &brelk::ui::detail::OverlayState::prev_tab},
        {pad_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true), &brelk::ui::detail::OverlayState::next_tab},
    };
    // A frame would consume the flags. With the backend off, what is read below comes from the
    // event handling alone.
    brelk::ui::detail::set_backend_ready_for_tests(false);
    for (const auto& [event, flag] : cases) {
        SCOPED_TRACE(event.type);
        state().*flag = false;
        send(event);
        EXPECT_TRUE(state().*flag);
        state().*flag = false;
        // SDL_Event is a union, so writing key.repeat has a meaning just for key events. For
        // controller buttons the changed copy is thrown away without being sent.
        SDL_Event repeated = event;
        repeated.key.repeat = 1;
        if (event.type == SDL_KEYDOWN) {
            send(repeated);
            // A repeat must not set the flag again, or holding a key would confirm or change tabs
            // over and over.
            EXPECT_FALSE(state().*flag);
        }
    }
    // The stick holds a direction past 0.6 and lets it go only below 0.35.
    const std::pair<double, bool> stick[] = {{0.5, false}, {0.61, true}, {0.4, true}, {0.34, false}, {-0.7, false}};
    // The values are sent in order and build on each other: 0.5 is too small to take Down, 0.61
    // takes it, 0.4 keeps it, 0.34 lets it go, and -0.7 takes Up instead. The gap between the two
    // levels keeps a stick resting near one of them from stepping repeatedly.
    for (const auto& [value, held] : stick) {
        send(pad_axis(SDL_CONTROLLER_AXIS_LEFTY, value));
        EXPECT_EQ(state().stick_held[brelk::ui::detail::dir_down], held) << value;
    }
    EXPECT_TRUE(state().stick_held[brelk::ui::detail::dir_up]);
    // The right stick takes no part in navigation, even at full deflection.
    send(pad_axis(SDL_CONTROLLER_AXIS_RIGHTX, 1.0));
    EXPECT_FALSE(state().stick_held[brelk::ui::detail::dir_right]);
}

// Starts each test with the settings open and a capture already waiting for a key for the
// keyboard's first A slot, so a test can send the deciding event straight away.
class CaptureTest : public OverlayTest {
protected:
    void SetUp() override {
        // The base setup goes first, so that nothing it prepares can undo the capture armed below.
        OverlayTest::SetUp();
        brelk::ui::detail::open_settings(true);
        settings_state().tab = 1;
        // The zeros select the keyboard, the control A and its first slot. The last value is the
        // start time on the test's clock, which the time limit is measured from.
        state().capture = {true, 0, 0, 0, overlay_test::clock_ns()};
    }
    // Reads the keyboard's current bindings of A, so a test can tell whether a capture changed
    // them.
    static std::vector<std::string> keys_of_a() {
        return brelk::ui::get_binding_list(brelk::input::get_controls(), 0, 0);
    }
};

TEST_F(CaptureTest, KeyIsStoredUnderSdlsNameAndTheScreenWaitsForTheDirectionsToBeReleased) {
    // The capture is switched off for a moment so that the Down key reaches the navigation and
    // counts as held. With it on, the key would be taken as the new binding.
    state().capture.active = false;
    send(key(SDLK_DOWN, true));  // held before the capture: its key-up during it is not seen
    state().capture.active = true;
    send(scancode_key(SDL_SCANCODE_F5, true));
    EXPECT_FALSE(state().capture.active);
    EXPECT_EQ(keys_of_a(), std::vector<std::string>{"F5"});
    // The file is read before any tick, so the capture must have saved the controls by the time
    // the event was handled.
    const nlohmann::json written = nlohmann::json::parse(overlay_test::read_file(folder / "controls.json"));
    EXPECT_EQ(written["keyboard"]["A"], nlohmann::json::array({"F5"}));
    // Down is still held at this point. Without this wait, the end of the capture would let it
    // move the selection in the settings.
    EXPECT_TRUE(state().wait_release);
    tick();
    EXPECT_EQ(state().presses[brelk::ui::detail::dir_down], 0);
    // Once the key is up, a tick ends the wait, and a new press of the same key steps again.
    send(key(SDLK_DOWN, false));
    tick();
    EXPECT_FALSE(state().wait_release);
    send(key(SDLK_DOWN, true));
    // The backend goes off just before the tick, so that no frame consumes the press that is
    // counted next.
    brelk::ui::detail::set_backend_ready_for_tests(false);
    tick();
    EXPECT_EQ(state().presses[brelk::ui::detail::dir_down], 1);
}

TEST_F(CaptureTest, EverythingThatCancelsLeavesTheSlotAsItWas) {
    const std::vector<std::string> before = keys_of_a();
    struct Case {
        const char* what;
        SDL_Event event;
        // True if the event closes the capture, false if the capture goes on waiting. The binding
        // must stay as it was in both cases.
        bool ends;
    };
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    // Letting go of a key is not a choice, so a key-up neither binds the key nor ends the capture.
    SDL_Event key_up = scancode_key(SDL_SCANCODE_G, false);
    const Case cases[] = {
        {"Escape", key(SDLK_ESCAPE, true), true},
        {"controller B", pad_button(SDL_CONTROLLER_BUTTON_B, true), true},
        {"controller A", pad_button(SDL_CONTROLLER_BUTTON_A, true), false},
        {"small stick move", pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 0.55), false},
        {"half trigger", pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.49), false},
        {"mouse click", click, true},
        {"key up", key_up, false},
        // SDL has no name for this key: it cannot be bound, and it must not clear the slot.
        {"unnamed key", scancode_key(static_cast<SDL_Scancode>(1), true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have ended the capture, so it is armed again for each one.
        state().capture = {true, 0, 0, 0, overlay_test::clock_ns()};
        send(c.event);
        EXPECT_EQ(!state().capture.active, c.ends);
        EXPECT_EQ(keys_of_a(), before);
    }
}

// While a controller binding is captured, keyboard keys such as X are ignored and controller B is
// a button to bind, although it cancels a keyboard capture.
TEST_F(CaptureTest, ControllerCaptureTakesButtonsStickDirectionsAndTriggers) {
    struct Case {
        SDL_Event event;
        const char* stored;  // empty: the capture goes on
    };
    // The values lie close to the limits: a stick at 0.59 is ignored and one at -0.61 is taken,
    // and a trigger counts at 0.51. A stick's name ends in the sign of its direction, so LEFTX at
    // -0.61 is stored as "leftx-", while a trigger has one direction and no sign.
    const Case cases[] = {
        {key(SDLK_x, true), ""},
        {pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 0.59), ""},
        {pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -0.61), "leftx-"},
        {pad_axis(SDL_CONTROLLER_AXIS_RIGHTY, 0.8), "righty+"},
        {pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.51), "righttrigger"},
        {pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true), "dpleft"},
        {pad_button(SDL_CONTROLLER_BUTTON_B, true), "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The ones select the controller, its second control and the second slot, which is why the
        // result is looked up at list[1].
        state().capture = {true, 1, 1, 1, overlay_test::clock_ns()};
        send(c.event);
        const std::vector<std::string> list = brelk::ui::get_binding_list(brelk::input::get_controls(), 1, 1);
        if (c.stored[0] == '\0') {
            EXPECT_TRUE(state().capture.active);
        } else {
            EXPECT_FALSE(state().capture.active);
            // An assertion that stops the test, since list[1] below would be out of range in a
            // shorter list.
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[1], c.stored);
        }
    }
}

TEST_F(CaptureTest, CaptureLeftAloneEndsAfterFiveSeconds) {
    // The capture was armed at the clock's present time, so these ticks look at it after 4999 ms
    // and after 5001 ms, on either side of the limit.
    tick(4999);
    EXPECT_TRUE(state().capture.active);
    tick(2);
    EXPECT_FALSE(state().capture.active);
}

TEST_F(OverlayTest, PendingActionsRunAtTheNextUpdate) {
    // The text returned by the hook becomes the launcher's message. An empty text means success
    // and removes the message left by an earlier failure, as the second run checks.
    launcher_script().choose_result = "That file is not an N64 ROM.";
    state().pending_action = brelk::ui::action_choose_rom;
    tick();
    EXPECT_EQ(launcher_script().choose_calls, 1);
    EXPECT_EQ(state().launcher_message, "That file is not an N64 ROM.");
    launcher_script().choose_result.clear();
    state().pending_action = brelk::ui::action_choose_rom;
    tick();
    EXPECT_EQ(state().launcher_message, "");

    state().pending_action = brelk::ui::action_start_game;
    tick();
    EXPECT_EQ(launcher_script().start_calls, 1);
    // Starting the game also hides the menus, so they do not cover it.
    EXPECT_EQ(state().screen, brelk::ui::hidden);

    // An empty hook runs nothing and leaves the screen.
    state().hooks.start_game = nullptr;
    // The start above hid the launcher. It is shown again, so the check below can tell that an
    // action without a hook leaves the screen alone.
    state().screen = brelk::ui::launcher;
    state().pending_action = brelk::ui::action_start_game;
    tick();
    EXPECT_EQ(state().screen, brelk::ui::launcher);
}

TEST_F(OverlayTest, FramesAreBuiltAtMostEvery8msAndOnlyWhileTheBackendIsReady) {
    tick();
    const int64_t drawn = state().last_draw_ns;
    // 3 ms after the last frame is too early for another. The 5 ms that follow complete the 8 ms,
    // and the new frame's time is exactly 8,000,000 ns after the first.
    tick(3);
    EXPECT_EQ(state().last_draw_ns, drawn);
    tick(5);
    EXPECT_EQ(state().last_draw_ns, drawn + 8'000'000);
    brelk::ui::detail::set_backend_ready_for_tests(false);
    // 20 ms would be enough for two more frames, so here it is the missing backend alone that
    // prevents one.
    tick(20);
    EXPECT_EQ(state().last_draw_ns, drawn + 8'000'000);
}

// ---- the launcher ---------------------------------------------------------------------------------

TEST_F(OverlayTest, LauncherWithoutARomHighlightsChooseRomAndGreysStart) {
    tick();
    // Item 0 starts the game and is disabled without a ROM, so the selection begins at item 1.
    EXPECT_EQ(brelk::ui::detail::launcher_selection(), 1);
    const std::vector<overlay_test::Vertex> vertices = frame_vertices();
    // Item 0's label is grey; the selected item 1 gets the accent fill.
    const float item0 = 594.0f;
    // Items are 68 high with a gap of 10 at scale 1, so each lies 78 below the one before. The
    // first starts at 0.55 * 1080 = 594, and item 1 covers 672 to 740.
    const float item1 = 594.0f + 78.0f;
    EXPECT_GT(bounds(vertices, text_disabled, item0, item0 + 68.0f).count, 0);
    const overlay_test::Box fill = bounds(vertices, accent_fill);
    EXPECT_NEAR(fill.min_y, item1, 1.0f);
    EXPECT_NEAR(fill.max_y, item1 + 68.0f, 1.0f);
    // The items are 560 wide and centred in the 1440 pixel window, from 440 to 1000.
    EXPECT_NEAR(fill.min_x, 720.0f - 280.0f, 1.0f);
    EXPECT_NEAR(fill.max_x, 720.0f + 280.0f, 1.0f);
    // Up would lead to the disabled item 0, so the selection stays on item 1.
    tap(SDLK_UP);
    tick();
    EXPECT_EQ(brelk::ui::detail::launcher_selection(), 1);
}

TEST_F(OverlayTest, LauncherWithARomStartsOnStartAndStopsAtQuit) {
    launcher_script().rom_ready = true;
    tick();
    EXPECT_EQ(brelk::ui::detail::launcher_selection(), 0);
    // Four presses on four items: three lead from 0 to 3, and the fourth shows that the selection
    // stops at the last item and does not wrap to the first.
    for (int press = 0; press < 4; ++press) {
        tap(SDLK_DOWN);
        tick();
    }
    EXPECT_EQ(brelk::ui::detail::launcher_selection(), 3);
    send(key(SDLK_RETURN, true));
    tick();
    // The frame just records the action, and the next update carries it out, so it can still be
    // read here after one tick.
    EXPECT_EQ(state().pending_action, brelk::ui::action_quit);
    EXPECT_EQ(brelk::ui::detail::launcher_items(true)[1].label, "Change ROM...");
    EXPECT_EQ(brelk::ui::detail::launcher_items(false)[1].label, "Choose ROM...");
}

TEST_F(OverlayTest, SettingsItemOpensTheSettingsOverTheLauncher) {
    // Without a ROM the selection starts at item 1, so one Down reaches the settings at item 2.
    tap(SDLK_DOWN);
    send(key(SDLK_SPACE, true));
    tick();
    EXPECT_EQ(state().screen, brelk::ui::settings);
    EXPECT_TRUE(settings_state().from_launcher);
    EXPECT_EQ(settings_state().bindings_device, 0);
    send(key(SDLK_ESCAPE, true));
    tick();
    // These settings were opened from the launcher, so Escape returns there and not to a hidden
    // screen.
    EXPECT_EQ(state().screen, brelk::ui::launcher);
}

TEST_F(OverlayTest, LauncherGeometryAt1440x1080) {
    launcher_script().rom_ready = true;
    tick();
    const std::vector<overlay_test::Vertex> vertices = frame_vertices();
    // The first item's top at 0.55 H (the fill's inner edge lies half a pixel inside).
    const overlay_test::Box fill = bounds(vertices, accent_fill);
    EXPECT_NEAR(fill.min_y, 594.0f, 0.75f);
    // The title's top at 0.16 H: its highest glyph, less that glyph's offset in the font (ImGui
    // places text on whole pixels, so 172.8 is drawn from 172).
    ImFont* font = state().font_black;
    // Glyph offsets are stored for the font's own size, so they are scaled to the title's size of
    // 104 pixels.
    const float glyph_scale = 104.0f / font->FontSize;
    float top_offset = FLT_MAX;
    // The smallest Y0 belongs to the glyph that reaches highest. Subtracting it from the highest
    // drawn vertex gives the top of the text line, which is what the layout places.
    for (const char c : std::string("BRELK64")) top_offset = std::min(top_offset, font->FindGlyph(c)->Y0 * glyph_scale);
    // The limit of 400 keeps bright text further down, such as item labels from 594 on, out of the
    // title's box.
    const overlay_test::Box title = bounds(vertices, text_bright, 0.0f, 400.0f);
    EXPECT_NEAR(title.min_y - top_offset, std::floor(0.16f * 1080.0f), 0.01f);
    // The box holds the drawn shapes, while centring goes by the text's full width with the space
    // around its glyphs, hence the wide tolerance.
    EXPECT_NEAR((title.min_x + title.max_x) / 2.0f, 720.0f, 12.0f);
}

TEST_F(OverlayTest, LauncherShowsEachLineOfAMessageCentredInRed) {
    state().launcher_message = "Could not open a file dialog: none\nRun once as: brelk.exe path\\to\\rom.z64";
    tick();
    const std::vector<overlay_test::Vertex> vertices = frame_vertices();
    // The message starts 1.3 text sizes below 0.42 of the height: 453.6 + 44.2 = 497.8. The second
    // line follows 0.95 * 34 = 32.3 lower, at 530.1.
    const float first = 0.42f * 1080.0f + 1.3f * 34.0f;
    const float second = first + 0.95f * 34.0f;
    // The two ranges meet at second - 1, so each red vertex counts for one line and the centring
    // of each can be checked separately.
    const overlay_test::Box line1 = bounds(vertices, message_red, first - 1.0f, second - 1.0f);
    const overlay_test::Box line2 = bounds(vertices, message_red, second - 1.0f, second + 40.0f);
    ASSERT_GT(line1.count, 0);
    ASSERT_GT(line2.count, 0);
    EXPECT_NEAR((line1.min_x + line1.max_x) / 2.0f, 720.0f, 12.0f);
    EXPECT_NEAR((line2.min_x + line2.max_x) / 2.0f, 720.0f, 12.0f);
    EXPECT_GE(line1.min_y, first);
    EXPECT_GE(line2.min_y, second);
}

// A message longer than a line wraps within the launcher's width, and one of more lines than the
// area holds is drawn smaller: at any window size it stays between the ROM line and the first
// item, whose top it used to overlap.
TEST_F(OverlayTest, LongLauncherMessageWrapsWithinItsAreaAboveTheItems) {
    state().launcher_message =
        "This build accepts no ROM: it was made without the digest of the supported ROM.\nBuild it with "
        "-DBRELK_ROM_XXH3=0x... set to the XXH3 digest of your ROM in .z64 byte order, which \"xxhsum -H3 rom.z64\" "
        "prints, and then choose the ROM again from this launcher.";
    // The sizes give scales of 1, 0.889, 0.667 and 0.556, so the same text has to fit areas of
    // quite different height.
    for (const auto& [width, height] : {std::pair{1440, 1080}, std::pair{1280, 960}, std::pair{1280, 720}, std::pair{800, 600}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        tick();
        const std::vector<overlay_test::Vertex> vertices = frame_vertices();
        const float s = std::max(std::min(width / 1440.0f, height / 1080.0f), 0.45f);
        // At 1440x1080 the ROM line ends at 453.6 + 30.6 = 484.2 and the items start at 594, which
        // leaves about 110 pixels for the message.
        const float rom_line_foot = 0.42f * height + 0.9f * 34.0f * s;
        const float items_top = 0.55f * height;
        // The 1200 * s limit decides at all four sizes: at 1280x720 it is 800 against 1232. The
        // window's width less its margins matters once the floor of 0.45 holds s up in a narrow
        // window: at 500 wide it gives 467.6 against 540.
        const float area_width = std::min(width - 72.0f * s, 1200.0f * s);
        const overlay_test::Box message = bounds(vertices, message_red);
        ASSERT_GT(message.count, 0);
        EXPECT_GE(message.min_y, rom_line_foot);
        EXPECT_LE(message.max_y, items_top);
        EXPECT_GE(message.min_x, (width - area_width) / 2.0f - 1.0f);
        EXPECT_LE(message.max_x, (width + area_width) / 2.0f + 1.0f);
        // The message must not push the items either: no part of the selected item's fill may lie
        // above their fixed top.
        EXPECT_EQ(bounds(vertices, accent_fill, 0.0f, items_top).count, 0);
    }
}

TEST_F(OverlayTest, LauncherMessagePiecesWrapAtWordsAndKeepTheirEmptyLines) {
    ImFont* font = state().font_regular;
    const float size = 20.0f;
    // The widths are measured with the real font, so the cases hold for any font and do not depend
    // on pixel numbers.
    const float space = font->CalcTextSizeA(size, FLT_MAX, 0.0f, " ").x;
    const float word = font->CalcTextSizeA(size, FLT_MAX, 0.0f, "word").x;
    // Room for two words and the space between them, not three.
    const float width = 2.0f * word + 1.5f * space;
    // Two words fit on a line, so five words become lines of two, two and one. A line break at the
    // end gives a last empty line, and two in a row give an empty line between the texts.
    const struct {
        const char* message;
        std::vector<std::string> lines;
    } cases[] = {
        {"word", {"word"}},
        {"word word word", {"word word", "word"}},
        {"word\n\nword word word word word", {"word", "", "word word", "word word", "word"}},
        {"wordwordwordword", {"wordwordword", "word"}},
        {"word\n", {"word", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> lines = brelk::ui::detail::message_lines(font, size, width, c.message);
        if (std::string(c.message) == "wordwordwordword") {
            // A word wider than the area is cut where it reaches the edge.
            ASSERT_GE(lines.size(), 2u);
            // Where the word is cut depends on the widths of its letters, so the pieces are joined
            // and compared as a whole: no letter may be lost or doubled. A cut into more than
            // three pieces would fail here.
            EXPECT_EQ(lines[0] + lines[1] + (lines.size() > 2 ? lines[2] : ""), "wordwordwordword");
            continue;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// The overlay is laid out for the image it is drawn into: after a full-screen request that no
// window manager carried out, SDL reports the display's size while the window, and the
// swap-chain image, kept theirs.
TEST_F(OverlayTest, LayoutFollowsTheImageDrawnIntoNotTheSizeSdlReports) {
    // Reports a fixed image size that differs from the window's, so the test can tell which of the
    // two the layout used.
    struct SizedFramebuffer : kiln::RenderFramebuffer {
        uint32_t getWidth() const override { return 1280; }
        uint32_t getHeight() const override { return 960; }
    } framebuffer;
    kiln::OtherApiCommandList list;
    launcher_script().rom_ready = true;
    resize(1600, 900);
    // The list belongs to an unsupported graphics API, which the hook reports on stderr. The
    // capture keeps that expected message out of the test's output.
    testing::internal::CaptureStderr();
    brelk::ui::render_hook_draw(&list, &framebuffer);
    testing::internal::GetCapturedStderr();
    // The unsupported API leaves the backend off and no frame would be built, so readiness is
    // forced. The hook has taken the image's size all the same.
    brelk::ui::detail::set_backend_ready_for_tests(true);
    tick();
    // Returns the size by value, so nothing refers to ImGui's data after the lock is released.
    auto display_size = [] {
        std::lock_guard lock(brelk::ui::detail::ui_mutex());
        ImGui::SetCurrentContext(state().context);
        return ImGui::GetIO().DisplaySize;
    };
    EXPECT_FLOAT_EQ(display_size().x, 1280.0f);
    EXPECT_FLOAT_EQ(display_size().y, 960.0f);
    // The centre is 1280 / 2 = 640. A layout made for the 1600 pixel window would put it at 800.
    const overlay_test::Box item = bounds(frame_vertices(), accent_fill);
    EXPECT_NEAR((item.min_x + item.max_x) / 2.0f, 640.0f, 1.0f);
    // A renderer torn down leaves no image: the window's size again.
    brelk::ui::render_hook_deinit();
    // Tearing the renderer down leaves no backend, so readiness is forced again to get a frame.
    brelk::ui::detail::set_backend_ready_for_tests(true);
    tick();
    EXPECT_FLOAT_EQ(display_size().x, 1600.0f);
}

TEST(VulkanResultChecker, PrintsEveryCodeButSuccess) {
    // Codes are printed as unsigned 32-bit hexadecimal numbers: VK_ERROR_DEVICE_LOST is -4 and
    // appears as 0xFFFFFFFC.
    const std::pair<VkResult, const char*> cases[] = {{VK_SUCCESS, ""},
                                                      {VK_NOT_READY, "[brelk] ui: ImGui Vulkan backend error 0x1\n"},
                                                      {VK_ERROR_DEVICE_LOST, "[brelk] ui: ImGui Vulkan backend error 0xFFFFFFFC\n"}};
    for (const auto& [result, printed] : cases) {
        testing::internal::CaptureStderr();
        brelk::ui::check_vulkan_result(result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), printed);
    }
}

TEST_F(OverlayTest, AnotherGraphicsApiLeavesTheMenusOffUntilTheRendererIsTornDown) {
    kiln::OtherApiCommandList list;
    kiln::OtherApiFramebuffer framebuffer;
    // The second pass stands for a new renderer after the first was torn down: it must make its
    // own attempt and print the message once more.
    for (int renderer = 0; renderer < 2; ++renderer) {
        testing::internal::CaptureStderr();
        brelk::ui::render_hook_draw(&list, &framebuffer);
        brelk::ui::render_hook_draw(&list, &framebuffer);  // the attempt is not repeated
        const std::string err = testing::internal::GetCapturedStderr();
        // Comparing the whole output shows that two draws print the message once.
        EXPECT_EQ(err, "[brelk] ui: unsupported graphics API, no menus\n");
        // Kind 3 marks an unsupported API and stays until the teardown. Kind 0, checked below,
        // means that no backend has been chosen and the next draw may try again.
        EXPECT_EQ(brelk::ui::detail::backend_kind(), 3);
        EXPECT_FALSE(brelk::ui::backend_ready());
        const int64_t drawn = state().last_draw_ns;
        launcher_script().rom_ready = true;
        tap(SDLK_DOWN);
        tick();
        EXPECT_EQ(state().last_draw_ns, drawn);
        EXPECT_EQ(state().presses[brelk::ui::detail::dir_down], 1);  // counted, waiting for a frame
        brelk::ui::render_hook_deinit();
        EXPECT_EQ(brelk::ui::detail::backend_kind(), 0);
        // No frame consumed the press, so it is cleared by hand. Otherwise the second pass would
        // count 2.
        state().presses[brelk::ui::detail::dir_down] = 0;
    }
}

} // namespace
