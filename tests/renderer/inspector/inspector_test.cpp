// The inspector without a GPU: frames build draw data, the input rules, the line chart, and a
// fresh context after a re-creation.
#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "headless_inspector.hpp"
#include "inspector/input_rules.hpp"
#include "inspector/line_chart.hpp"

#include <imgui_internal.h>

namespace inspector_test {
namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;

// An event is kept when the backend processed it and the UI wants that kind: keys go by
// wantKeyboard; motion, buttons and the wheel by wantMouse. So a processed wheel event with only
// the keyboard wanted is passed on. Text, window and controller events are passed on even with
// everything wanted.
TEST(InspectorInput, KeepsOnlyProcessedEventsTheUIWants) {
    struct Case {
        uint32_t type;
        bool processed, wantMouse, wantKeyboard, consumed;
    };
    const Case cases[] = {
        {SDL_KEYDOWN, true, false, true, true},          {SDL_KEYUP, true, false, true, true},
        {SDL_KEYDOWN, true, true, false, false},         {SDL_KEYDOWN, false, true, true, false},
        {SDL_MOUSEMOTION, true, true, false, true},      {SDL_MOUSEBUTTONDOWN, true, true, false, true},
        {SDL_MOUSEBUTTONUP, true, true, false, true},    {SDL_MOUSEWHEEL, true, true, false, true},
        {SDL_MOUSEWHEEL, true, false, true, false},      {SDL_MOUSEBUTTONDOWN, false, true, true, false},
        {SDL_TEXTINPUT, true, true, true, false},        {SDL_WINDOWEVENT, true, true, true, false},
        {SDL_CONTROLLERBUTTONDOWN, true, true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputRules::consumesSdlEvent(c.type, c.processed, c.wantMouse, c.wantKeyboard), c.consumed)
            << std::hex << c.type << " processed " << c.processed << " mouse " << c.wantMouse << " keyboard " << c.wantKeyboard;
    }
}

TEST_F(HeadlessInspector, DrawDataExistsOnlyAfterTheFirstFinishedFrame) {
    // The context exists since SetUp, but ImGui has no draw data until a frame has been finished.
    EXPECT_EQ(ImGui::GetDrawData(), nullptr);
    EXPECT_FALSE(inspector->hasRendererBackend());
    inspector->draw(nullptr); // records nothing, and does not fail
    for (int i = 0; i < 2; i++) { // a new window is measured in its first frame and shown from the second
        frame([] {
            ImGui::Begin("Game editor");
            ImGui::Text("Hello");
            ImGui::End();
        });
    }
    ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->TotalVtxCount, 0);
}

// The fixture passes a null window, so there is nothing to receive input for, and both entry
// points have to leave the event to the application.
TEST_F(HeadlessInspector, WithoutAWindowNoInputIsTaken) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    EXPECT_FALSE(inspector->handleSdlEvent(&event));
    EXPECT_FALSE(inspector->handleWindowMessage(0x100, 0x70, 0));
}

TEST_F(HeadlessInspector, ARecreatedInspectorStartsFromAFreshContext) {
    frame([] {
        ImGui::Begin("Game editor");
        ImGui::End();
    });
    ImGuiContext* first = inspector->imguiContext();
    // The new inspector is built before the old one is destroyed by the assignment, so both
    // contexts exist for a moment. The current context is therefore set afterwards, and the io
    // settings are repeated, as those of SetUp went with the old context.
    inspector = std::make_unique<Inspector>(nullptr, nullptr, -1, nullptr);
    ImGui::SetCurrentContext(inspector->imguiContext());
    io().IniFilename = nullptr;
    io().DisplaySize = ImVec2(640.0f, 480.0f);
    // ImGui looks windows up in the current context, so a null result shows that the window of the
    // first inspector was not carried over.
    EXPECT_EQ(ImGui::FindWindowByName("Game editor"), nullptr);
    frame([] {
        ImGui::Begin("Game editor");
        ImGui::End();
    });
    EXPECT_NE(ImGui::GetDrawData(), nullptr);
    (void)first;
}

// The layout file: none until the application names one (ImGui's default would land in the
// folder the program runs in), and the named one holds the windows' placement once closed.
TEST(InspectorLayoutFile, IsWrittenOnlyWhereTheApplicationNamesIt) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tessera-inspector-layout";
    // Removes what an interrupted earlier run may have left, which would upset the checks for an
    // empty folder and a missing file.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "work");
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    // The program runs from an empty folder, and the named file lies one level above it, so
    // whatever appears in "work" was written by default.
    std::filesystem::current_path(folder / "work");
    const std::filesystem::path named = folder / "tessera-imgui.ini";
    // The unnamed round has to come first: it expects that the named file does not exist, and the
    // second round creates it.
    for (const bool nameIt : {false, true}) {
        SCOPED_TRACE(nameIt ? "named" : "not named");
        {
            Inspector inspector(nullptr, nullptr, -1, nullptr);
            ImGui::SetCurrentContext(inspector.imguiContext());
            EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
            if (nameIt) {
                inspector.setIniPath(named);
                ASSERT_NE(ImGui::GetIO().IniFilename, nullptr);
                // Compared as paths, because IniFilename is a plain character pointer and == would
                // compare addresses.
                EXPECT_EQ(std::filesystem::path(ImGui::GetIO().IniFilename), named);
            }
            ImGui::GetIO().DisplaySize = ImVec2(640.0f, 480.0f);
            for (int i = 0; i < 2; i++) {
                inspector.newFrame();
                ImGui::Begin("Game editor");
                ImGui::Text("Hello");
                ImGui::End();
                inspector.endFrame();
            }
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder / "work")) << "nothing is written where the program runs";
        EXPECT_EQ(std::filesystem::exists(named), nameIt);
        if (nameIt && std::filesystem::exists(named)) {
            std::ifstream file(named);
            std::stringstream text;
            text << file.rdbuf();
            // ImGui heads each window's entry in the file with its type and name in brackets.
            EXPECT_NE(text.str().find("[Window][Game editor]"), std::string::npos) << text.str();
        }
    }
    // Leaves the folder before deleting it, as some platforms refuse to remove the current
    // directory.
    std::filesystem::current_path(workingFolder);
    std::filesystem::remove_all(folder);
}

// The SDL2 backend over a hidden window: what the UI wants decides which events it keeps.
TEST(InspectorSdlInput, KeyAndMouseEventsAreKeptOnlyWhileTheUIWantsThem) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("inspector input", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    if (window == nullptr) GTEST_SKIP() << "no window: " << SDL_GetError();
    {
        // Scoped so that the inspector and its SDL2 backend are gone before the window is
        // destroyed.
        Inspector inspector(nullptr, nullptr, Inspector::GraphicsAPIVulkan, window);
        ASSERT_TRUE(inspector.hasPlatformBackend());
        ImGui::SetCurrentContext(inspector.imguiContext());
        ImGui::GetIO().IniFilename = nullptr;
        // The events are filled in by hand and passed straight to the handler, so the result does
        // not depend on SDL's queue or on real input.
        SDL_Event key = {};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_F2;
        SDL_Event button = {};
        button.type = SDL_MOUSEBUTTONDOWN;
        button.button.button = SDL_BUTTON_LEFT;
        SDL_Event motion = {};
        motion.type = SDL_MOUSEMOTION;
        SDL_Event text = {};
        text.type = SDL_TEXTINPUT;
        // States the wish both ways: false also overrides what ImGui would have decided by itself,
        // so the outcome rests on the argument alone.
        auto uiFrame = [&](bool capture) {
            inspector.newFrame();
            ImGui::CaptureKeyboardFromApp(capture);
            ImGui::CaptureMouseFromApp(capture);
            inspector.endFrame();
        };
        uiFrame(false);
        uiFrame(false);
        // Here the events are of a kind the UI can keep, but it wants neither device, so they stay
        // with the application.
        EXPECT_FALSE(inspector.handleSdlEvent(&key));
        EXPECT_FALSE(inspector.handleSdlEvent(&button));
        uiFrame(true);
        uiFrame(true); // the capture requests take effect in the next frame
        EXPECT_TRUE(inspector.handleSdlEvent(&key));
        EXPECT_TRUE(inspector.handleSdlEvent(&button));
        // Refused although the keyboard is wanted, since text input is not among the kinds the
        // rule keeps.
        EXPECT_FALSE(inspector.handleSdlEvent(&text));
        // Motion is read by polling, so the handler never processes it.
        EXPECT_FALSE(inspector.handleSdlEvent(&motion));
    }
    SDL_DestroyWindow(window);
}

// Draws charts on the headless inspector. A chart keeps its range and hidden lines under its title
// from one frame to the next, so plotting the same title again continues that chart, and a new
// title starts afresh.
class LineChart : public HeadlessInspector {
protected:
    void plot(const char* title, const double* values, int count, int offset, int stride, bool autoFit, double min, double max,
              bool hideFirst = false) {
        frame([&] {
            ImGui::Begin("charts");
            if (Chart::BeginPlot(title)) {
                Chart::SetupAxisY("ms", autoFit, min, max);
                // Applies to the next line only, so "first" is hidden and "second", which has the
                // same data, is not.
                if (hideFirst) Chart::HideNextLine();
                Chart::PlotLine("first", values, count, offset, stride);
                Chart::PlotLine("second", values, count, offset, stride);
                Chart::EndPlot();
            }
            ImGui::End();
        });
    }
    // Reads the range back in a frame of its own, after the one that plotted, so it is what the
    // chart has kept.
    void range(const char* title, double& min, double& max) {
        frame([&] {
            ImGui::Begin("charts");
            ASSERT_TRUE(Chart::PlotRangeY(title, min, max));
            ImGui::End();
        });
    }
};

TEST_F(LineChart, StartsAtItsLimitsOnceAndThenFitsItsData) {
    const double values[] = {2.0, 4.0, 6.0};
    double min = 0.0, max = 0.0;
    plot("Frametimes", values, 3, 0, sizeof(double), true, 0.0, 20.0);
    // The first plot begins at the given 0 to 20; the second gives the fit to the data a frame to
    // show.
    plot("Frametimes", values, 3, 0, sizeof(double), true, 0.0, 20.0);
    range("Frametimes", min, max);
    // The fit leaves a margin around 2 to 6, so the ends are checked as bounds. A maximum below 20
    // shows that the starting limits are gone.
    EXPECT_LT(min, 2.0);
    EXPECT_GT(max, 6.0);
    EXPECT_LT(max, 20.0);

    // Without fitting, later limits do not replace the first ones.
    plot("Fixed", values, 3, 0, sizeof(double), false, 0.0, 20.0);
    // The limits 5 to 50 come too late for this chart: without fitting it stays at the 0 to 20 of
    // its first frame.
    plot("Fixed", values, 3, 0, sizeof(double), false, 5.0, 50.0);
    range("Fixed", min, max);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 20.0);
}

TEST_F(LineChart, ReadsTheRingThroughItsStrideOnly) {
    // Every second double is noise that a stride of two values skips.
    const double ring[] = {1.0, 1000.0, 3.0, -1000.0, 2.0, 1000.0};
    // Three samples, 16 bytes apart, starting at sample 2 and wrapping round: ring[4] = 2, then
    // ring[0] = 1 and ring[2] = 3.
    plot("Strided", ring, 3, 2, 2 * sizeof(double), true, 0.0, 20.0);
    double min = 0.0, max = 0.0;
    range("Strided", min, max);
    // The samples span 1 to 3, so even with a margin the range stays within 0 to 4. A single noise
    // value read by mistake would stretch it towards 1000 or -1000.
    EXPECT_GT(min, 0.0);
    EXPECT_LT(max, 4.0);
}

TEST_F(LineChart, AHiddenLineStartsHiddenOnceAndLeavesTheFit) {
    const double values[] = {1.0, 2.0};
    plot("Hidden", values, 2, 0, sizeof(double), true, 0.0, 20.0, true);
    bool hidden = false;
    frame([&] {
        ImGui::Begin("charts");
        // Both lines are asked for by chart title and line name, and the same variable is reused,
        // so each answer is checked before the next call replaces it.
        ASSERT_TRUE(Chart::LineHidden("Hidden", "first", hidden));
        EXPECT_TRUE(hidden);
        ASSERT_TRUE(Chart::LineHidden("Hidden", "second", hidden));
        EXPECT_FALSE(hidden);
        ImGui::End();
    });
    // Asking again on a later frame does not hide the other line.
    plot("Hidden", values, 2, 0, sizeof(double), true, 0.0, 20.0, false);
    frame([&] {
        ImGui::Begin("charts");
        ASSERT_TRUE(Chart::LineHidden("Hidden", "second", hidden));
        EXPECT_FALSE(hidden);
        ImGui::End();
    });
}

} // namespace
} // namespace inspector_test
