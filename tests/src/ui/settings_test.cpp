// The settings screen and its rows without a GPU: the panel's geometry, navigation over the rows,
// what each kind of row changes and writes, and the two binding slots of an input.
#include "input_test_support.hpp"
#include "overlay_test_support.hpp"

#include <imgui_internal.h>

namespace settings_test {
namespace {

using brelk::ui::detail::Row;
using brelk::ui::detail::settings_state;
using brelk::ui::detail::state;
using nlohmann::json;
using overlay_test::bounds;
using overlay_test::frame_vertices;
using overlay_test::OverlayTest;
using testing::HasSubstr;
using zirera::config::ConfigValue;

// The panel's vertices are picked out of a frame by this exact colour, alpha included, so a change
// to the panel's fill must be repeated here. The transparent outer vertices of ImGui's
// anti-aliased edge have another alpha and are not counted.
constexpr ImU32 panel_colour = IM_COL32(18, 24, 34, 246);

// Opens the settings screen over the fixture's fresh state. Tests drive it in two ways: adjust()
// calls a row's function directly, while send(), tap() and tick() go through events and frames.
// Tab numbers follow the screen: 0 general, 1 controls, 2 graphics, 3 sound.
class SettingsTest : public OverlayTest {
protected:
    // The base must run first: it loads the settings from the new folder and resets the
    // navigation, and the screen is opened on top of that.
    void SetUp() override {
        OverlayTest::SetUp();
        brelk::ui::detail::open_settings(true);
    }
    // The list is a snapshot of the settings and game status at the time of the call, so build it
    // again after each change.
    static std::vector<Row> rows(int tab) { return brelk::ui::detail::build_rows(tab); }
    // The result points into `list`, so the caller must keep that list in a variable for as long
    // as it uses the row. Of several rows with the same label the first wins.
    static const Row* row_named(const std::vector<Row>& list, const std::string& label) {
        for (const Row& row : list) {
            if (row.label == label) return &row;
        }
        return nullptr;
    }
    // Counts headers too, so the index can be stored in tab_selection as it is; -1 means no such
    // row.
    static int index_of(int tab, const std::string& label) {
        const std::vector<Row> list = rows(tab);
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            if (list[i].label == label) return i;
        }
        return -1;
    }
    // A missing row gives "<no row>" rather than an empty text, because an empty value is a valid
    // result for a choice without entries.
    static std::string value_of(int tab, const std::string& label) {
        const std::vector<Row> list = rows(tab);
        const Row* row = row_named(list, label);
        return row != nullptr ? row->value : "<no row>";
    }
    // Skips the selection and the frame, so the step takes effect at once. A failed ASSERT leaves
    // only this helper and the calling test goes on, which is why the label is added to the
    // message.
    static void adjust(int tab, const std::string& label, int step) {
        const std::vector<Row> list = rows(tab);
        const Row* row = row_named(list, label);
        ASSERT_NE(row, nullptr) << label;
        ASSERT_TRUE(row->adjust) << label;
        row->adjust(step);
    }
    // Device 0 is the keyboard; input 0 is the one saved under "A" in controls.json.
    static std::vector<std::string> keys(int input) {
        return brelk::ui::get_binding_list(brelk::input::get_controls(), 0, input);
    }
};

TEST_F(SettingsTest, PanelIsLimitedByTheWindowAndByItsLargestSize) {
    struct Case {
        int width;
        int height;
        float x;
        float y;
        float w;
        float h;
        float list_height;
    };
    // The first two cases scale a 1320 by 940 panel by the height over 1080 and centre it: at 720
    // the scale is 2/3, so w = 880, h = 626.667 and x = (1280 - 880) / 2 = 200. The list is the
    // panel's height less 250 scaled units. In the last case the width is 500 - 2 * 7.2 = 485.6.
    const Case cases[] = {{1280, 720, 200.0f, 46.667f, 880.0f, 626.667f, 626.667f - 250.0f * 2.0f / 3.0f},
                          {1920, 1080, 300.0f, 70.0f, 1320.0f, 940.0f, 690.0f},
                          // The smallest scale, 0.45: here the window's width limits the panel.
                          {500, 1080, 7.2f, 328.5f, 485.6f, 423.0f, 423.0f - 250.0f * 0.45f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        resize(c.width, c.height);
        // The frame must be built after the resize, or the vertices would still belong to the
        // previous case.
        tick();
        const overlay_test::Box panel = bounds(frame_vertices(), panel_colour);
        ASSERT_GT(panel.count, 0);
        // ImGui puts windows on whole pixels; the anti-aliased fill's inner vertices lie half a
        // pixel inside the panel.
        EXPECT_NEAR(panel.min_x, std::floor(c.x) + 0.5f, 0.01f);
        EXPECT_NEAR(panel.min_y, std::floor(c.y) + 0.5f, 0.01f);
        // Half a pixel is lost on both sides, hence one less than the size; the tolerance leaves
        // room for rounding to whole pixels.
        EXPECT_NEAR(panel.max_x - panel.min_x, c.w - 1.0f, 1.2f);
        EXPECT_NEAR(panel.max_y - panel.min_y, c.h - 1.0f, 1.2f);
        if (c.list_height > 0.0f) {
            // frame_vertices() has released the mutex by now, so it is taken again before the
            // ImGui context is read.
            std::lock_guard lock(brelk::ui::detail::ui_mutex());
            ImGui::SetCurrentContext(state().context);
            ImGuiWindow* list = nullptr;
            for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
                // ImGui builds a child window's name from its parent's name, its own and an id, so
                // only the start of the name can be compared.
                if (std::string(window->Name).rfind("##settings/##rows", 0) == 0) list = window;
            }
            ASSERT_NE(list, nullptr);
            // Window sizes are whole pixels as well: in the last case 423 - 112.5 = 310.5 becomes
            // 310.
            EXPECT_FLOAT_EQ(list->Size.y, std::floor(c.list_height));
        }
    }
}

TEST_F(SettingsTest, GeneralTabShowsTheGameRowsOnlyOnceTheGameRuns) {
    std::vector<Row> general = rows(0);
    ASSERT_FALSE(general.empty());
    EXPECT_EQ(general.front().kind, brelk::ui::detail::row_header);
    EXPECT_EQ(general.front().label, "Options");
    EXPECT_EQ(general.back().label, "Pause when unfocused");
    EXPECT_EQ(row_named(general, "Quit game"), nullptr);
    // Down at the last general option stays there.
    tick();
    // The general tab's last row is also its last selectable one while no game runs.
    const int last = static_cast<int>(general.size()) - 1;
    settings_state().tab_selection[0] = last;
    // A tap's two short ticks build no frame, so the selection can be checked only after the full
    // tick that follows.
    overlay_test::OverlayTest::tap(SDLK_DOWN);
    tick();
    EXPECT_EQ(settings_state().tab_selection[0], last);

    // Rows depend on the status when they are built; the game's header and the quit row are added
    // at the end.
    zirera::game_status.store(zirera::game_status_running);
    general = rows(0);
    // Stops the test before size() - 2 could wrap around on a short list.
    ASSERT_GE(general.size(), 3u);
    EXPECT_EQ(general[general.size() - 2].label, "Game");
    EXPECT_EQ(general.back().label, "Quit game");
    EXPECT_EQ(general.back().help, "Closes the game. Progress that hasn't been saved to the Controller Pak is lost.");
}

TEST_F(SettingsTest, QuitRowArmsOnceAndQuitsOnTheSecondConfirmation) {
    zirera::game_status.store(zirera::game_status_running);
    // Builds a frame with the game running before the selection is put on the quit row.
    tick();
    const int quit = index_of(0, "Quit game");
    settings_state().tab_selection[0] = quit;
    // Only the press is sent: confirming acts on key down, and the later presses count without a
    // release because they are not marked as repeats.
    send(key(SDLK_RETURN, true));
    tick();
    std::vector<Row> general = rows(0);
    EXPECT_EQ(general.back().label, "Press again to quit");
    EXPECT_EQ(general.back().label_colour, IM_COL32(240, 100, 90, 255));
    // Moving away and back disarms it.
    tap(SDLK_UP);
    // A frame between the two taps lets the selection really leave the row before it comes back.
    tick();
    tap(SDLK_DOWN);
    tick();
    EXPECT_EQ(rows(0).back().label, "Quit game");
    // A tab change disarms it too.
    send(key(SDLK_RETURN, true));
    tick();
    // E goes on to the controls tab and Q returns to the general tab, where the quit row is still
    // selected but no longer armed.
    send(key(SDLK_e, true));
    tick();
    send(key(SDLK_q, true));
    tick();
    EXPECT_EQ(rows(0).back().label, "Quit game");
    send(key(SDLK_RETURN, true));
    tick();
    send(key(SDLK_RETURN, true));
    tick();
    // The second confirmation only records the action in the state, so the test process keeps
    // running.
    EXPECT_EQ(state().pending_action, brelk::ui::action_quit);
}

TEST_F(SettingsTest, TabsWrapBothWaysAndBackReturnsToTheLauncher) {
    // Each step starts from the tab the previous one left, beginning at 0: Q wraps back to 3, E
    // wraps on to 0, and Page Down and Page Up move to 1 and back.
    const std::pair<SDL_Keycode, int> steps[] = {{SDLK_q, 3}, {SDLK_e, 0}, {SDLK_PAGEDOWN, 1}, {SDLK_PAGEUP, 0}};
    for (const auto& [pressed, tab] : steps) {
        send(key(pressed, true));
        tick();
        EXPECT_EQ(settings_state().tab, tab);
    }
    send(key(SDLK_BACKSPACE, true));
    tick();
    EXPECT_EQ(state().screen, brelk::ui::launcher);
}

TEST_F(SettingsTest, TwoRightPressesInOneFrameStepOnce) {
    settings_state().tab = 2;
    // Builds the graphics tab's frame first, so that the selection set next applies to the tab on
    // show.
    tick();
    settings_state().tab_selection[2] = index_of(2, "Downsampling");
    // Two presses between two frames: both adjusts start from the value the rows were built with.
    send(key(SDLK_RIGHT, true));
    tick(1);
    send(key(SDLK_RIGHT, false));
    tick(1);
    send(key(SDLK_RIGHT, true));
    tick(1);
    send(key(SDLK_RIGHT, false));
    tick(1);
    // Four ticks of 1 ms built no frame, so both presses are still waiting here.
    EXPECT_EQ(state().presses[brelk::ui::detail::dir_right], 2);
    tick();
    // Both presses work from the built value 1, so each sets 2; handling them one after the other
    // on fresh rows would give 3.
    EXPECT_EQ(value_of(2, "Downsampling"), "2");

    // On "Bindings for" the two toggles cancel out.
    settings_state().tab = 1;
    tick();
    settings_state().tab_selection[1] = index_of(1, "Bindings for");
    send(key(SDLK_RIGHT, true));
    tick(1);
    send(key(SDLK_RIGHT, false));
    tick(1);
    send(key(SDLK_RIGHT, true));
    tick(1);
    tick();
    // Unlike the number above, the second toggle starts from the result of the first: keyboard to
    // controller and back to keyboard.
    EXPECT_EQ(settings_state().bindings_device, 0);
    EXPECT_EQ(value_of(1, "Bindings for"), "Keyboard");
}

TEST_F(SettingsTest, SchemaRowsStepTheirValuesAndWriteTheSection) {
    struct Case {
        int tab;
        const char* label;
        const char* before;
        int step;
        const char* after;
    };
    // The order matters, since a case may start from the value an earlier one left. Numbers stop
    // at their limits, as the volume does at 100% and downsampling at 1, while choices wrap
    // around.
    const Case cases[] = {
        {3, "Master volume", "100%", -1, "95%"},
        {3, "Master volume", "95%", 1, "100%"},
        {3, "Master volume", "100%", 1, "100%"},
        {3, "Mute when unfocused", "Off", -1, "On"},
        {2, "Resolution", "Original (240p)", -1, "Auto (fit window)"},  // the first entry wraps to the last
        {2, "Resolution", "Auto (fit window)", 1, "Original (240p)"},
        {2, "Aspect ratio", "Original (4:3)", 1, "Expand (widescreen)"},
        {2, "Downsampling", "1", -1, "1"},
        {2, "Manual frame rate", "60", 1, "61"},
        {0, "Controller Pak in port 2", "On", 1, "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " " << c.before << " " << c.step);
        // Checking the value before the step shows whether a default or an earlier case is at
        // fault when a row fails.
        EXPECT_EQ(value_of(c.tab, c.label), c.before);
        adjust(c.tab, c.label, c.step);
        EXPECT_EQ(value_of(c.tab, c.label), c.after);
    }
    // Reads the files back to show that each step was saved, not just kept in memory.
    const json sound = json::parse(overlay_test::read_file(folder / "sound.json"));
    EXPECT_EQ(sound["master_volume"], 100);
    EXPECT_EQ(sound["mute_when_unfocused"], true);
    // A choice is saved under its own short name, not under the label "Expand (widescreen)" that
    // the row shows.
    EXPECT_EQ(json::parse(overlay_test::read_file(folder / "graphics.json"))["aspect_ratio"], "Expand");
}

TEST_F(SettingsTest, NumberAtItsLimitChangesNothingAndWritesNothing) {
    brelk::config::set_value(brelk::config::sound, "master_volume", ConfigValue(0.0));
    // Removes whatever was saved so far, so that the file can exist afterwards only if the step
    // below wrote it.
    std::filesystem::remove(folder / "sound.json");
    testing::internal::CaptureStderr();
    adjust(3, "Master volume", -1);
    // Ends the capture right after the step, so that the log holds that step's output alone.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value_of(3, "Master volume"), "0%");
    EXPECT_FALSE(std::filesystem::exists(folder / "sound.json"));
    EXPECT_EQ(err.find("[brelk] config:"), std::string::npos);
}

TEST_F(SettingsTest, HeldRightSpeedsAUnitNumberUpFromTheNinthRepeat) {
    // The steps add up from 60: repeat counts 0, 1 and 8 add 1 each, giving 63, then 9 and 20 add
    // 5 each, giving 68 and 73.
    const std::pair<int, const char*> steps[] = {{0, "61"}, {1, "62"}, {8, "63"}, {9, "68"}, {20, "73"}};
    for (const auto& [repeats, value] : steps) {
        state().repeat_count[brelk::ui::detail::dir_right] = repeats;
        adjust(2, "Manual frame rate", 1);
        EXPECT_EQ(value_of(2, "Manual frame rate"), std::string(value)) << repeats;
    }
    // Volume keeps its steps of 5 however long it is held; Left's count speeds it as well.
    state().repeat_count[brelk::ui::detail::dir_right] = 0;
    state().repeat_count[brelk::ui::detail::dir_left] = 12;
    adjust(2, "Manual frame rate", -1);
    EXPECT_EQ(value_of(2, "Manual frame rate"), "68");
    adjust(3, "Master volume", -1);
    EXPECT_EQ(value_of(3, "Master volume"), "95%");
}

TEST_F(SettingsTest, EnumerationWithoutEntriesShowsNothingAndNeverSteps) {
    zirera::config::Config& general = brelk::config::section_config(brelk::config::general);
    // The section's settings are shared by the whole process, so the option is added only if it is
    // not there yet, as when the tests are repeated in one run.
    if (general.get_config_schema().options_by_id.count("test_empty") == 0) {
        general.add_enum_option("test_empty", "Empty choice", "", {}, 0);
    }
    EXPECT_EQ(value_of(0, "Empty choice"), "");
    testing::internal::CaptureStderr();
    adjust(0, "Empty choice", 1);
    adjust(0, "Empty choice", -1);
    const std::string err = testing::internal::GetCapturedStderr();
    // A step on an empty choice must not even try to set a value, which would show as a message
    // naming the option.
    EXPECT_EQ(err.find("test_empty"), std::string::npos);
}

TEST_F(SettingsTest, ControlsRowsCycleTheKeyboardPortAndLimitTheDeadzone) {
    // Five values in a ring, Off and ports 1 to 4. From Off, one step back wraps to Port 4 and the
    // next step forward returns to Off.
    const std::pair<int, const char*> ports[] = {{-1, "Port 4"}, {1, "Off"}, {1, "Port 1"}, {1, "Port 2"}, {-1, "Port 1"}};
    brelk::input::set_controls(json{{"keyboard_port", 0}});
    EXPECT_EQ(value_of(1, "Keyboard port"), "Off");
    for (const auto& [step, shown] : ports) {
        adjust(1, "Keyboard port", step);
        EXPECT_EQ(value_of(1, "Keyboard port"), shown);
    }
    // 50 is the upper limit, so the step up leaves the value alone. The file is removed first to
    // show whether that step writes.
    brelk::input::set_controls(json{{"deadzone", 50}});
    std::filesystem::remove(folder / "controls.json");
    adjust(1, "Stick deadzone", 1);
    EXPECT_EQ(value_of(1, "Stick deadzone"), "50%");
    EXPECT_TRUE(std::filesystem::exists(folder / "controls.json"));  // written again all the same
    adjust(1, "Stick deadzone", -1);
    EXPECT_EQ(value_of(1, "Stick deadzone"), "49%");
}

TEST_F(SettingsTest, PortChoiceOffersTheConnectedControllersAndMovesTheChosenOne) {
    // The saved name is in lower case while the pad reports "N-Pad"; they still match, so the pad
    // lands on port 2, index 1.
    brelk::input::set_controls(json{{"pads", {"", "n-pad", "", ""}}});
    auto pad = std::make_unique<input_test::VirtualPad>(0x1234, 0x0010, "N-Pad");
    // The pad's arrival is an SDL event, which has to be handled before the ports can list it.
    input_test::drain_events();
    ASSERT_EQ(brelk::input::port_controller_names()[1], "N-Pad");
    EXPECT_EQ(value_of(1, "Port 1 controller"), "Any");
    // Keeps the rows alive while row_named() hands out pointers into them.
    const std::vector<Row> controls = rows(1);
    EXPECT_THAT(row_named(controls, "Port 2 controller")->help, HasSubstr("Now on this port: N-Pad."));
    EXPECT_THAT(row_named(controls, "Port 1 controller")->help, HasSubstr("Now on this port: nothing."));
    // One step from "Any" reaches the only connected pad, which then serves port 1 even though
    // port 2 still names it.
    adjust(1, "Port 1 controller", 1);
    EXPECT_EQ(value_of(1, "Port 1 controller"), "N-Pad");
    EXPECT_EQ(brelk::input::port_controller_names()[0], "N-Pad");
    EXPECT_EQ(json::parse(overlay_test::read_file(folder / "controls.json"))["pads"][0], "N-Pad");
    // A saved choice that is not connected stays among the choices.
    adjust(1, "Port 3 controller", -1);
    EXPECT_EQ(value_of(1, "Port 3 controller"), "N-Pad");
    // Unplugs the pad in the middle of the test, while port 3 still has its name saved.
    pad.reset();
    adjust(1, "Port 3 controller", 1);
    EXPECT_EQ(value_of(1, "Port 3 controller"), "Any");
}

TEST_F(SettingsTest, BindingSlotsKeepEachNameOnceAndAtMostTwo) {
    struct Case {
        int slot;
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // The new name goes into the slot, any other copy of it is dropped, and gaps close up. Putting
    // "Return" into slot 1 of {Return, X} gives {X, Return}; putting "X" into slot 0 leaves only
    // {X}; "Tab" in slot 1 of an empty list becomes the first entry. An empty name clears the
    // slot.
    const Case cases[] = {
        {1, "Return", {"Return", "X"}, {"X", "Return"}},
        {0, "", {"Return", "X"}, {"X"}},
        {1, "", {"Return"}, {"Return"}},
        {0, "F5", {"Return", "X"}, {"F5", "X"}},
        {1, "F5", {"Return"}, {"Return", "F5"}},
        {1, "Tab", {}, {"Tab"}},
        {0, "X", {"Return", "X"}, {"X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.name);
        // Changes one list in a copy of the current controls, so each case starts from its own
        // bindings and the rest stay as they were.
        json document = brelk::input::get_controls();
        document["keyboard"]["A"] = c.before;
        brelk::input::set_controls(document);
        brelk::ui::set_binding(0, 0, c.slot, c.name);
        EXPECT_EQ(keys(0), c.after);
        EXPECT_EQ(json::parse(overlay_test::read_file(folder / "controls.json"))["keyboard"]["A"], json(c.after));
    }
}

TEST_F(SettingsTest, ConfirmOnABindingRowCapturesIntoTheSelectedSlot) {
    settings_state().tab = 1;
    tick();
    settings_state().tab_selection[1] = index_of(1, "A");
    // On a binding row Right moves between the two slots instead of changing a value.
    tap(SDLK_RIGHT);
    tick();
    EXPECT_EQ(settings_state().slot_cursor, 1);
    tap(SDLK_RIGHT);
    tick();
    EXPECT_EQ(settings_state().slot_cursor, 1);  // limited to the second slot
    send(key(SDLK_RETURN, true));
    tick();
    ASSERT_TRUE(state().capture.active);
    EXPECT_EQ(state().capture.slot, 1);
    EXPECT_EQ(state().capture.device, 0);
    // The release of the Return that started the capture must not be taken as the new binding; the
    // next key pressed is.
    send(key(SDLK_RETURN, false));
    send(scancode_key(SDL_SCANCODE_F5, true));
    // The capture stores the key while the event is handled, so no tick is needed before the
    // check.
    EXPECT_EQ(keys(0), (std::vector<std::string>{"X", "F5"}));
    send(scancode_key(SDL_SCANCODE_F5, false));
    tick();
    // Delete clears the selected slot.
    send(key(SDLK_DELETE, true));
    tick();
    EXPECT_EQ(keys(0), std::vector<std::string>{"X"});
    // "Reset controls to defaults" restores the table.
    settings_state().tab_selection[1] = index_of(1, "Reset controls to defaults");
    json document = brelk::input::get_controls();
    // Empties another input's list first, so that the reset has something to restore beyond the
    // row just edited.
    document["keyboard"]["B"] = json::array();
    brelk::input::set_controls(document);
    send(key(SDLK_RETURN, true));
    tick();
    EXPECT_EQ(brelk::input::get_controls(), brelk::input::default_controls());
}

TEST_F(SettingsTest, ControllerBindingsAreShownInTheStyleOfTheLastController) {
    // Names follow the button's position, so "a", the lower face button, reads "B" on a Nintendo
    // pad. The keyboard style falls back to the Xbox name.
    const std::pair<brelk::ui::GlyphStyle, const char*> styles[] = {
        {brelk::ui::keyboard_style, "A"}, {brelk::ui::xbox_style, "A"},
        {brelk::ui::playstation_style, "Cross"}, {brelk::ui::nintendo_style, "B"}};
    for (const auto& [style, shown] : styles) {
        EXPECT_EQ(brelk::ui::detail::shown_binding_name("a", style), shown);
    }
    EXPECT_EQ(brelk::ui::detail::shown_binding_name("back", brelk::ui::nintendo_style), "-");
    EXPECT_EQ(brelk::ui::detail::shown_binding_name("righty+", brelk::ui::playstation_style), "RS down");
    // A name without a label of its own is shown as it is saved.
    EXPECT_EQ(brelk::ui::detail::shown_binding_name("paddle1", brelk::ui::playstation_style), "paddle1");

    // A PlayStation-style pad used last shows "Cross"; after a key the same slot shows "A".
    auto pad = std::make_unique<input_test::VirtualPad>(0x054C, 0x0CE6, "DualSense Wireless Controller");
    input_test::drain_events();
    // The event must carry the pad's real instance id, since the style is looked up from the
    // controller that sent it, and it changes at once without a tick.
    send(pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true, pad->instance()));
    EXPECT_EQ(state().glyph_style, brelk::ui::playstation_style);
    send(pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false, pad->instance()));
    send(key(SDLK_LEFT, true));
    EXPECT_EQ(state().glyph_style, brelk::ui::keyboard_style);
}

TEST_F(SettingsTest, BackLeavesToWhereTheScreenWasOpenedFrom) {
    send(key(SDLK_ESCAPE, true));
    tick();
    EXPECT_EQ(state().screen, brelk::ui::launcher);

    // Puts the overlay into the state of a running game directly, without going through the
    // launcher's start.
    state().screen = brelk::ui::hidden;
    zirera::game_status.store(zirera::game_status_running);
    send(key(SDLK_ESCAPE, true));
    tick();
    // With the overlay hidden and the game running, Escape pauses the game; the pad's B must then
    // both close the screen and resume.
    EXPECT_TRUE(state().paused);
    send(pad_button(SDL_CONTROLLER_BUTTON_B, true));
    tick();
    tick();
    EXPECT_EQ(state().screen, brelk::ui::hidden);
    EXPECT_FALSE(state().paused);
}

} // namespace
} // namespace settings_test
