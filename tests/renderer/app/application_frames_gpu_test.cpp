// Frames through the whole renderer on lavapipe, the validation layer failing the test on any
// message: synthetic F3DEX2 display lists of a game at 20 frames per second (a shaded triangle
// moving to the right, drawn into two framebuffers in turn) go through processDisplayLists and
// updateScreen; a render hook copies what every presented frame shows into readback buffers.
// The queues run on a clock that moves only when read or slept on, so slow software rendering
// neither skips frames nor paces them in real time.
#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "hooks/imgui_lock.hpp"
#include "inspector/inspector.hpp"
#include "presented_frames.hpp"
#include "sdl_window_capture.hpp"

namespace {

using namespace Tessera;
using namespace presented_frames;

class ApplicationFrames : public PresentedFrames {
protected:
    // One game frame: the list drawn into framebuffer n % 2 with the triangle at step n, the VI
    // pointed at it, and three VI ticks (the game runs at a third of the VI rate).
    void gameFrame(uint32_t n) {
        drawFrameAt(n, fixedStep >= 0 ? fixedStep : int32_t(n), modelDepth);
        lastFramebuffer = n % 2;
        // The VI origin of a 16-bit image points one line into it.
        const uint32_t registers[14] = {2, Framebuffers[n % 2] + 640, 320, 0, 0, 0, 0, 0, 0, (0x6C << 16) | 0x2EC, (0x25 << 16) | 0x1FF, 0,
                                        0x200, 0x400};
        std::memcpy(vi, registers, sizeof(vi));
        for (int tick = 0; tick < 3; tick++) app->updateScreen();
    }

    // A perspective camera in place of the flat projection, near 1 and far 1000: at a model depth
    // of -100 the triangle covers the same pixels as before.
    void writePerspectiveProjection() {
        reference::FixedMatrix projection{};
        const double nearPlane = 1.0, farPlane = 1000.0;
        projection[0] = projection[5] = reference::toFixed(1.0);
        projection[10] = reference::toFixed(-(farPlane + nearPlane) / (farPlane - nearPlane));
        projection[11] = reference::toFixed(-1.0);
        projection[14] = reference::toFixed(-2.0 * farPlane * nearPlane / (farPlane - nearPlane));
        reference::writeMatrix(rdram.data(), ProjectionAt, projection);
        modelDepth = -100.0;
    }

    // When set, every game frame draws the triangle at this step: presents and their in-between
    // frames all show one picture.
    int32_t fixedStep = -1;
    // The model's distance along z (negative: in front of a perspective camera).
    double modelDepth = 0.0;
    uint32_t lastFramebuffer = 0; // drawn by the last game frame
};

TEST_F(ApplicationFrames, TwentyFramesASecondShownAtSixtyGiveThreePresentsPerWorkloadAtTheInBetweenPositions) {
    startApplication();
    const uint32_t rate = app->sharedResources->swapChainFacts().rate;
    if (rate != 0 && rate < 60) GTEST_SKIP() << "the display runs at " << rate << " Hz";

    constexpr uint32_t Frames = 9;
    for (uint32_t n = 0; n < Frames; n++) {
        gameFrame(n);
        waitUntilShown();
    }
    EXPECT_EQ(app->emulationState->lastWorkloadId, Frames);
    EXPECT_EQ(app->emulationState->lastPresentId, Frames);
    EXPECT_EQ(app->workloadQueue->processedId(), Frames);

    // From the fifth frame on the game's rate is known (three equal VI counts) and the
    // framebuffer drawn was shown before: three frames per present, at weights 1/3, 2/3 and 1
    // of the step from the previous frame's position.
    for (uint32_t n = 5; n < Frames; n++) {
        SCOPED_TRACE("game frame " + std::to_string(n));
        std::vector<HookedFrame> frames = framesOf(n + 1);
        ASSERT_EQ(frames.size(), 3u);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(frames[i].interpolationSlot, int32_t(i) - 1);
            const float expected = 160.0f + PixelsPerUnit * StepUnits * (float(n) - 1.0f + float(i + 1) / 3.0f);
            EXPECT_NEAR(triangleCentre(frames[i]), expected, 0.75f) << "frame " << i;
        }
    }
    // Before the rate was known, one frame per present at the game's own position.
    std::vector<HookedFrame> first = framesOf(2);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(triangleCentre(first[0]), 160.0f + PixelsPerUnit * StepUnits, 0.75f);
}

TEST_F(ApplicationFrames, AResizeResetsTheTargets) {
    startApplication();
    for (uint32_t n = 0; n < 6; n++) {
        gameFrame(n);
        waitUntilShown();
    }
    SharedQueueResources& shared = *app->sharedResources;
    const RenderTargetKey key{Framebuffers[1], 320, 2, RenderTarget::UsageColor};
    {
        std::lock_guard<std::mutex> lock(shared.renderTargetMutex);
        ASSERT_FALSE(shared.interpolationTargets.empty());
        RenderTarget* target = shared.renderTargetManager.get(key, true);
        ASSERT_FALSE(target->isEmpty());
        target->addressForName = -1; // marks this target object
    }
    SDL_SetWindowSize(app->appWindow->sdlWindow, 640, 360);
    for (int attempt = 0; attempt < 200 && !app->swapChain->needsResize(); attempt++) {
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app->swapChain->needsResize());
    for (uint32_t n = 6; n < 9; n++) {
        gameFrame(n);
        waitUntilShown();
    }
    EXPECT_EQ(shared.swapChainFacts().width, 640u);
    std::lock_guard<std::mutex> lock(shared.renderTargetMutex);
    RenderTarget* target = shared.renderTargetManager.get(key, true);
    EXPECT_NE(target->addressForName, -1) << "the target made before the resize is gone";
    EXPECT_FALSE(target->isEmpty());
}

TEST_F(ApplicationFrames, AMinimisedWindowDropsPresentsWhileIdsMoveOn) {
    startApplication();
    gameFrame(0);
    waitUntilShown();
    SDL_MinimizeWindow(app->appWindow->sdlWindow);
    for (int attempt = 0; attempt < 200 && !app->swapChain->isEmpty(); attempt++) {
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!app->swapChain->isEmpty()) GTEST_SKIP() << "the display keeps minimised windows at their size";
    const int drawsBefore = hookState.draws.load();
    for (uint32_t n = 1; n < 4; n++) gameFrame(n);
    app->presentQueue->waitForPresentId(4);
    EXPECT_EQ(app->presentQueue->presentedIdValue(), 4u);
    EXPECT_EQ(app->workloadQueue->processedId(), 4u);
    EXPECT_EQ(hookState.draws.load(), drawsBefore) << "nothing is drawn for a minimised window";
}

TEST_F(ApplicationFrames, EndWithWorkQueuedThenTheWindowGoneLeavesNothingAlive) {
    startApplication();
    // Frames queued as fast as the game can: the end comes with workloads and presents waiting.
    for (uint32_t n = 0; n < 6; n++) gameFrame(n);
    app->end();
    SDL_Window* window = app->appWindow->sdlWindow;
    app.reset();
    SDL_DestroyWindow(window);
    // The device is gone: an object left alive is reported by the validation layer (TearDown).
}

// Pixels of two same-sized captures that differ clearly in any channel.
size_t differingPixels(const platform::WindowImage& a, const platform::WindowImage& b) {
    if (a.width != b.width || a.height != b.height) return SIZE_MAX;
    size_t count = 0;
    const size_t row = platform::bmp_row_size(a.width);
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            const uint8_t* p = a.pixels.data() + row * size_t(y) + 3 * size_t(x);
            const uint8_t* q = b.pixels.data() + row * size_t(y) + 3 * size_t(x);
            if (std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24) count++;
        }
    }
    return count;
}

// Drives and reads the inspector's ImGui context from inside the frames that the display-list
// thread (here the test's own thread) builds: a pointer in place of the display's, a remote
// activation of one widget, and the text a frame shows. ImGui's log runs from the frame's start
// to the end of the first top-level window (the pick popup when it is open, else the editor),
// and hands its text over as a copy to the clipboard, which the probe takes instead.
struct ImGuiProbe {
    struct Pointer {
        bool set = false;
        ImVec2 position;
        bool down[3] = {}; // left, right, middle
    };
    Pointer pointer;     // given to ImGui at the start of every frame while set
    ImGuiID activate = 0; // activated in the next frame, then cleared
    std::string text;    // what the last finished frame showed
    ImGuiID selectedTab = 0;
    int frames = 0;

    void attach(ImGuiContext* context) {
        std::lock_guard<std::mutex> lock(Tessera::GetImGuiMutex());
        const ImGuiContextHookType types[] = {ImGuiContextHookType_NewFramePre, ImGuiContextHookType_NewFramePost,
                                              ImGuiContextHookType_EndFramePre};
        const ImGuiContextHookCallback callbacks[] = {&ImGuiProbe::frameStarts, &ImGuiProbe::frameStarted, &ImGuiProbe::frameEnds};
        for (int i = 0; i < 3; i++) {
            ImGuiContextHook hook;
            hook.Type = types[i];
            hook.Callback = callbacks[i];
            hook.UserData = this;
            ImGui::AddContextHook(context, &hook);
        }
    }
    bool shows(const std::string& part) const { return text.find(part) != std::string::npos; }

    // Before ImGui reads its input: the pointer replaces what the platform backend read.
    static void frameStarts(ImGuiContext* context, ImGuiContextHook* hook) {
        ImGuiProbe& probe = *static_cast<ImGuiProbe*>(hook->UserData);
        ImGuiIO& io = context->IO;
        if (probe.pointer.set) {
            io.MousePos = probe.pointer.position;
            for (int b = 0; b < 3; b++) io.MouseDown[b] = probe.pointer.down[b];
        }
        if (probe.activate != 0) {
            ImGui::ActivateItem(probe.activate);
            probe.activate = 0;
        }
    }
    static void frameStarted(ImGuiContext* context, ImGuiContextHook* hook) {
        ImGuiProbe& probe = *static_cast<ImGuiProbe*>(hook->UserData);
        ImGuiIO& io = context->IO;
        probe.savedClipboard = io.SetClipboardTextFn;
        probe.savedClipboardData = io.ClipboardUserData;
        io.SetClipboardTextFn = &ImGuiProbe::takeLog;
        io.ClipboardUserData = &probe;
        probe.logged.clear();
        ImGui::LogToClipboard(0);
    }
    static void frameEnds(ImGuiContext* context, ImGuiContextHook* hook) {
        ImGuiProbe& probe = *static_cast<ImGuiProbe*>(hook->UserData);
        ImGui::LogFinish(); // when no window ended it
        ImGuiIO& io = context->IO;
        io.SetClipboardTextFn = probe.savedClipboard;
        io.ClipboardUserData = probe.savedClipboardData;
        probe.text = probe.logged;
        const ImGuiTabBar* bar = context->TabBars.GetByKey(ImHashStr("##tabs", 0, ImHashStr("Game editor")));
        probe.selectedTab = bar != nullptr ? bar->SelectedTabId : 0;
        probe.frames++;
    }
    static void takeLog(void* user, const char* text) { static_cast<ImGuiProbe*>(user)->logged += text; }

    std::string logged;
    void (*savedClipboard)(void*, const char*) = nullptr;
    void* savedClipboardData = nullptr;
};

// Widget ids as ImGui derives them: a tab of the game editor, and a widget of the debugger's
// child region inside its tab.
ImGuiID editorTabId(const char* tab) { return ImHashStr(tab, 0, ImHashStr("##tabs", 0, ImHashStr("Game editor"))); }
ImGuiID debuggerItemId(const char* label) {
    const ImGuiID child = ImHashStr("##debugger", 0, editorTabId("Debugger"));
    char name[96];
    std::snprintf(name, sizeof(name), "Game editor/##debugger_%08X", child);
    return ImHashStr(label, 0, ImHashStr(name));
}

class InspectorOverFrames : public ApplicationFrames {
protected:
    void SetUp() override {
        ApplicationFrames::SetUp();
        if (IsSkipped()) return;
        // One folder per test: the tests of this binary may run at the same time.
        configuration.appDataPath = std::filesystem::temp_directory_path() /
                                    (std::string("tessera-inspector-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fixedStep = 0;
    }
    void TearDown() override {
        ApplicationFrames::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(configuration.appDataPath, ignored);
    }

    // Other tests' windows may share the display, centred at the default size: this one moves to
    // its own slot of the band below them and is put on top before it is drawn.
    void placeInBand(int slot) {
        SDL_Window* window = app->appWindow->sdlWindow;
        int displayWidth = 0, displayHeight = 0;
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            displayWidth = mode.w;
            displayHeight = mode.h;
        }
        const int bandTop = (displayHeight + ApplicationWindow::DefaultHeight) / 2 + 2;
        if (displayHeight - bandTop >= 120 && displayWidth >= 480 * (slot + 1)) {
            SDL_SetWindowSize(window, 480, displayHeight - bandTop);
            SDL_SetWindowPosition(window, 480 * slot, bandTop);
            for (int attempt = 0; attempt < 200 && !app->swapChain->needsResize(); attempt++) {
                SDL_PumpEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        SDL_RaiseWindow(window);
    }
    // The editor's placement as a developer's layout file keeps it, read when the inspector opens.
    void writeLayout(int x, int y, int width, int height) {
        std::filesystem::create_directories(configuration.appDataPath);
        std::ofstream file(configuration.appDataPath / "tessera-imgui.ini");
        file << "[Window][Game editor]\nPos=" << x << "," << y << "\nSize=" << width << "," << height << "\nCollapsed=0\n";
    }
    // Opens the inspector and puts the probe into its context.
    void openInspectorWithProbe() {
        ASSERT_TRUE(pressF1());
        Inspector* inspector = openInspector();
        ASSERT_NE(inspector, nullptr);
        probe.attach(inspector->imguiContext());
    }
    // One VI tick and its present shown (while paused, the frame queued last is shown again).
    void tick() {
        app->updateScreen();
        waitUntilShown();
    }
    // A game frame into the other framebuffer (so that it is presented), shown.
    void nextGameFrame() {
        gameFrame(lastFramebuffer ^ 1);
        waitUntilShown();
    }
    float lastShownCentre() {
        std::vector<HookedFrame> frames = framesOf(app->emulationState->lastPresentId);
        return frames.empty() ? NAN : triangleCentre(frames.back());
    }

    float showPausedPerspectiveFrame();
    void dragTheFreeCamera();

    ImGuiProbe probe;

    // F1 as the window's event filter sees it.
    bool pressF1() {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_F1;
        return app->sdlEventFilter(&key);
    }
    Inspector* openInspector() {
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        return app->presentQueue->inspector != nullptr ? app->presentQueue->inspector->userInterface() : nullptr;
    }
    // Two game frames, into framebuffer 1 and then 0, both at step 0. Each is presented unless
    // the frame before drew the same picture into the same framebuffer (nothing new to show).
    void showStepZero() {
        gameFrame(1);
        waitUntilShown();
        gameFrame(0);
        waitUntilShown();
    }
    // The window once two captures a moment apart agree: the last in-between frame is on screen.
    platform::WindowImage captureSettled() {
        platform::WindowImage last = captureWindow(app->appWindow->sdlWindow);
        for (int attempt = 0; attempt < 100 && last.width != 0; attempt++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::WindowImage next = captureWindow(app->appWindow->sdlWindow);
            if (differingPixels(next, last) == 0) return next;
            last = std::move(next);
        }
        return last;
    }
    // The window once it has (or, with `expectDifferent` false, no longer has) clearly more than
    // `threshold` pixels unlike `reference`; the last capture when it never does.
    platform::WindowImage captureUntil(const platform::WindowImage& reference, bool expectDifferent, size_t threshold) {
        platform::WindowImage image;
        for (int attempt = 0; attempt < 100; attempt++) {
            image = captureWindow(app->appWindow->sdlWindow);
            const size_t differing = differingPixels(image, reference);
            if (differing != SIZE_MAX && (differing > threshold) == expectDifferent) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return image;
    }
};

TEST_F(InspectorOverFrames, F1OpensTheGameEditorOverTheFrameAndClosingAndReopeningWork) {
    startApplication(true);
    placeInBand(0);
    showStepZero();
    showStepZero();
    const platform::WindowImage plain = captureSettled();
    if (plain.width == 0) GTEST_SKIP() << "the window's pixels cannot be read on this display";
    const size_t windowPixels = size_t(plain.width) * size_t(plain.height);
    // Far more than interpolation or presentation noise, far less than any ImGui window.
    const size_t threshold = windowPixels / 200;

    for (int opening = 0; opening < 2; opening++) {
        SCOPED_TRACE(opening == 0 ? "first opening" : "reopened");
        EXPECT_TRUE(pressF1());
        Inspector* inspector = openInspector();
        ASSERT_NE(inspector, nullptr) << "developer mode makes the ImGui inspector";
        EXPECT_TRUE(inspector->hasRendererBackend());
        EXPECT_TRUE(inspector->hasPlatformBackend());
        // ImGui shows a new window from its second frame; each game frame draws one.
        SDL_RaiseWindow(app->appWindow->sdlWindow);
        showStepZero();
        showStepZero();
        const platform::WindowImage shown = captureUntil(plain, true, threshold);
        EXPECT_GT(differingPixels(shown, plain), threshold) << "the game editor is drawn over the frame";
        EXPECT_LT(differingPixels(shown, plain), windowPixels) << "the frame still shows around it";

        EXPECT_TRUE(pressF1());
        EXPECT_EQ(openInspector(), nullptr);
        // In a busy run the presents after the closing can lag behind, and other tests' windows
        // come and go on the same display (a capture shows whatever lies over this one): up to
        // six rounds, the window raised again and frames shown, until only the frame is shown.
        platform::WindowImage closed;
        for (int round = 0; round < 6 && (round == 0 || differingPixels(closed, plain) > threshold); round++) {
            SDL_RaiseWindow(app->appWindow->sdlWindow);
            showStepZero();
            closed = captureUntil(plain, false, threshold);
        }
        // Still far less than the editor covers (about a sixth of this window).
        EXPECT_LE(differingPixels(closed, plain), windowPixels / 20) << "closed, only the frame is shown";
    }
    EXPECT_TRUE(std::filesystem::exists(configuration.appDataPath / "tessera-imgui.ini")) << "closing keeps the layout";
}

TEST_F(InspectorOverFrames, ViewDrawCallLimitsTheFrameToTheCallsUpToIt) {
    startApplication(true);
    // The lists hold two calls: the fill of the whole image, then the red triangle.
    const struct {
        int32_t viewDrawCall;
        bool triangleShown;
    } cases[] = {{-1, true}, {0, false}, {1, true}, {-1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("View Draw Call " + std::to_string(c.viewDrawCall));
        app->emulationState->debugger.viewDrawCall = c.viewDrawCall;
        showStepZero();
        std::vector<HookedFrame> frames = framesOf(app->emulationState->lastPresentId);
        ASSERT_FALSE(frames.empty());
        HookedFrame& last = frames.back();
        EXPECT_EQ(std::isnan(triangleCentre(last)), !c.triangleShown);
        if (!c.triangleShown && last.readback != nullptr) {
            // The fill alone still covers the picture with its dark blue-green.
            const uint8_t* centre = static_cast<const uint8_t*>(last.readback->map()) + (size_t(last.height / 2) * last.width + last.width / 2) * 4;
            EXPECT_LT(centre[0], 60);
            EXPECT_GT(centre[1], 0);
            last.readback->unmap();
        }
    }
}

TEST_F(InspectorOverFrames, EachTabOfTheGameEditorShowsItsControlsOverTheRunningFrame) {
    startApplication(true);
    placeInBand(1);
    showStepZero();
    showStepZero();
    const platform::WindowImage plain = captureSettled();
    if (plain.width == 0) GTEST_SKIP() << "the window's pixels cannot be read on this display";
    const size_t windowPixels = size_t(plain.width) * size_t(plain.height);
    const size_t threshold = windowPixels / 200;
    // The editor over the upper part of the window, the frame still seen below it.
    writeLayout(0, 0, plain.width, plain.height * 2 / 3);
    openInspectorWithProbe();

    const struct {
        const char* tab;
        const char* shows[3];
    } tabs[] = {
        {"Configuration", {"User Configuration (persistent)", "Three-Point Filtering", "Enhancement Configuration (not persistent)"}},
        {"Textures", {"Load pack", "Start dumping textures", "Load directories"}},
        {"Debugger", {"Pause (F4)", "Frame stats", "Framebuffers #0"}},
        {"Render", {"Specialized Shaders:", "Graphics API: Vulkan", "Ubershaders Only"}},
    };
    platform::WindowImage previous = plain;
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.tab);
        probe.activate = editorTabId(t.tab);
        SDL_RaiseWindow(app->appWindow->sdlWindow);
        showStepZero();
        showStepZero();
        EXPECT_EQ(probe.selectedTab, editorTabId(t.tab));
        for (const char* text : t.shows) EXPECT_TRUE(probe.shows(text)) << "missing \"" << text << "\" in:\n" << probe.text;
        // Another tab's controls: the picture changes again, and still differs from the frame alone.
        const platform::WindowImage shown = captureUntil(previous, true, threshold / 4);
        EXPECT_GT(differingPixels(shown, plain), threshold) << "the editor is drawn over the frame";
        EXPECT_LT(differingPixels(shown, plain), windowPixels) << "the frame still shows around it";
        EXPECT_GT(differingPixels(shown, previous), threshold / 4) << "the tab's own content is shown";
        previous = shown;
    }
}

TEST_F(InspectorOverFrames, ARightClickListsTheDrawCallsUnderTheCursorAndNoneOffThem) {
    startApplication(true);
    writeLayout(0, 0, 300, 200);
    openInspectorWithProbe();
    showStepZero();
    showStepZero();
    const float width = float(app->swapChain->getWidth()), height = float(app->swapChain->getHeight());
    DebuggerInspector& debugger = app->emulationState->debugger;
    // One input per game frame: the UI frame of each is drawn at its full sync.
    auto frameWith = [&](ImVec2 at, int button) {
        probe.pointer.set = true;
        probe.pointer.position = at;
        for (int b = 0; b < 3; b++) probe.pointer.down[b] = b == button;
        nextGameFrame();
    };
    // The 4:3 picture fills the window's height, centred: a quarter of its width left of the
    // centre lies on the fill but off the triangle, and the left border is outside the picture.
    const float pictureWidth = std::min(width, height * 4.0f / 3.0f);
    const struct {
        const char* where;
        ImVec2 at;
        bool triangle, fill;
    } cases[] = {
        {"the triangle", {width / 2, height / 2}, true, true},
        {"the fill only", {width / 2 - pictureWidth / 4, height / 2}, false, true},
        {"outside the picture", {(width - pictureWidth) / 4, height / 2}, false, false},
        {"the triangle again", {width / 2 + 2, height / 2 + 2}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A left click over no window closes the list of the case before.
        frameWith(ImVec2(width - 4, height - 4), 0);
        frameWith(ImVec2(width - 4, height - 4), -1);
        ASSERT_TRUE(debugger.popupCandidates.empty()) << "the previous list is closed";
        frameWith(c.at, 1);
        frameWith(c.at, -1);
        frameWith(c.at, -1);
        const size_t listed = size_t(c.triangle) + size_t(c.fill);
        EXPECT_EQ(debugger.popupCandidates.size(), listed);
        // The popup names each call by its pair, projection and index: the triangle's projection
        // is the game's camera, the fill's a rectangle; the nearer call comes first.
        const size_t triangleLine = probe.text.find("Framebuffers #0 - Orthographic");
        const size_t fillLine = probe.text.find("Framebuffers #0 - Rectangle");
        EXPECT_EQ(triangleLine != std::string::npos, c.triangle) << probe.text;
        EXPECT_EQ(fillLine != std::string::npos, c.fill) << probe.text;
        if (c.triangle && c.fill) {
            EXPECT_LT(triangleLine, fillLine) << "the triangle lies over the fill";
        }
    }
    probe.pointer.set = false;
}

// Shared by the pause tests: the game's perspective frame with the Debugger tab open, then
// "Pause (F4)" at the next full sync; answers where the game drew the triangle.
float InspectorOverFrames::showPausedPerspectiveFrame() {
    writePerspectiveProjection();
    startApplication(true);
    // The editor down the left side, clear of the triangle in the middle of the picture.
    writeLayout(0, 0, 420, 700);
    openInspectorWithProbe();
    showStepZero(); // the editor laid out before its tab is chosen
    probe.activate = editorTabId("Debugger");
    showStepZero();
    EXPECT_EQ(probe.selectedTab, editorTabId("Debugger"));
    const float gameCentre = lastShownCentre();
    probe.activate = debuggerItemId("Pause (F4)");
    nextGameFrame();
    return gameCentre;
}

// The free camera switched on from the Debugger tab and dragged to the right with the middle
// button over the picture.
void InspectorOverFrames::dragTheFreeCamera() {
    probe.activate = debuggerItemId("Free Camera Enabled");
    tick();
    tick();
    const float width = float(app->swapChain->getWidth()), height = float(app->swapChain->getHeight());
    const ImVec2 start(width * 0.75f, height / 2);
    probe.pointer.set = true;
    probe.pointer.position = start;
    tick(); // the drag starts from here
    probe.pointer.down[2] = true;
    for (int step = 1; step <= 4; step++) {
        probe.pointer.position = ImVec2(start.x + 16.0f * float(step), start.y);
        tick();
    }
    probe.pointer.down[2] = false;
    tick();
    probe.pointer.set = false;
    tick();
}

TEST_F(InspectorOverFrames, PausedTheFrameIsShownAgainAndTheReplayCarriesTheMovedFreeCamera) {
    const float gameCentre = showPausedPerspectiveFrame();
    ASSERT_FALSE(std::isnan(gameCentre)) << "the triangle is drawn";
    DebuggerInspector& debugger = app->emulationState->debugger;
    WorkloadQueue& queue = *app->workloadQueue;
    auto replayed = [&]() -> const Workload& { return queue.workloads[queue.previousWriteCursor()]; };

    // From the pause on each VI tick shows the last frame again, with new ids.
    ASSERT_TRUE(debugger.paused);
    EXPECT_TRUE(app->emulationState->debuggerLink.paused.load());
    EXPECT_TRUE(probe.shows("Resume (F4)"));
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("tick " + std::to_string(i));
        const uint64_t workloadId = app->emulationState->lastWorkloadId, presentId = app->emulationState->lastPresentId;
        tick();
        EXPECT_EQ(app->emulationState->lastWorkloadId, workloadId + 1);
        EXPECT_EQ(app->emulationState->lastPresentId, presentId + 1);
        EXPECT_EQ(replayed().paused, 1);
        EXPECT_EQ(replayed().workloadId, workloadId + 1);
        EXPECT_NEAR(lastShownCentre(), gameCentre, 1.0f) << "the paused frame is shown again";
    }

    const Matrix4x4 gameView = debugger.camera.viewMatrix;
    dragTheFreeCamera();
    ASSERT_TRUE(debugger.camera.enabled);
    EXPECT_GT(std::fabs(debugger.camera.viewMatrix.m[3][0] - gameView.m[3][0]), 1.0f) << "the drag moved the camera";
    const Workload& moved = replayed();
    EXPECT_EQ(moved.paused, 1);
    EXPECT_EQ(moved.freeCamera.enabled, 1);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) EXPECT_EQ(moved.freeCamera.viewTransform.m[r][c], debugger.camera.viewMatrix.m[r][c]) << r << c;
    }

    // "Resume (F4)": display lists run again and their frames are no replays.
    probe.activate = debuggerItemId("Resume (F4)");
    tick();
    EXPECT_FALSE(debugger.paused);
    nextGameFrame();
    EXPECT_EQ(replayed().paused, 0);
}

// The pause starts at a full sync, before the closed frame was presented: the replays show that
// frame (the VI's), not the one presented before it, so every view change is seen.
TEST_F(InspectorOverFrames, PausedTheReplayIsDrawnWithTheViewOptionsAndFromTheMovedFreeCamera) {
    const float gameCentre = showPausedPerspectiveFrame();
    ASSERT_FALSE(std::isnan(gameCentre)) << "the triangle is drawn";
    tick();
    // "View Draw Call" 0 leaves only the fill in the replay; -1 brings the triangle back.
    app->emulationState->debugger.viewDrawCall = 0;
    tick();
    EXPECT_TRUE(std::isnan(lastShownCentre())) << "the replay draws the first call only";
    app->emulationState->debugger.viewDrawCall = -1;
    tick();
    EXPECT_NEAR(lastShownCentre(), gameCentre, 1.0f);
    dragTheFreeCamera();
    EXPECT_GT(std::fabs(lastShownCentre() - gameCentre), 8.0f)
        << "the replay is seen from the moved camera at x " << app->emulationState->debugger.camera.viewMatrix.m[3][0];
}

TEST_F(InspectorOverFrames, AConfigurationChangeReachesTheQueuesWithItsDiscardFlag) {
    startApplication(true);
    writeLayout(0, 0, 600, 700);
    openInspectorWithProbe();
    showStepZero();
    showStepZero();
    SharedQueueResources& shared = *app->sharedResources;
    EmulationState& state = *app->emulationState;
    // Frames until the workload thread has taken the configuration handed over.
    auto applied = [&] {
        for (int attempt = 0; attempt < 50; attempt++) {
            {
                std::lock_guard<std::mutex> lock(shared.configMutex);
                if (shared.configApplied) return true;
            }
            showStepZero();
        }
        return false;
    };
    // A target of the frame, marked so that a new one made in its place shows.
    const RenderTargetKey key{Framebuffers[0], 320, 2, RenderTarget::UsageColor};
    auto markTarget = [&] {
        std::lock_guard<std::mutex> lock(shared.renderTargetMutex);
        RenderTarget* target = shared.renderTargetManager.get(key, true);
        if (target == nullptr || target->isEmpty()) return false;
        target->addressForName = -1;
        return true;
    };
    auto targetKept = [&] {
        std::lock_guard<std::mutex> lock(shared.renderTargetMutex);
        RenderTarget* target = shared.renderTargetManager.get(key, true);
        return target != nullptr && target->addressForName == -1;
    };
    ASSERT_TRUE(applied()) << "the start's configuration is taken";
    const ImGuiID configurationTab = editorTabId("Configuration");
    ASSERT_EQ(probe.selectedTab, configurationTab);

    // "Three-Point Filtering" reaches the queues, which keep their targets.
    const bool threePoint = app->userConfig.threePointFiltering;
    state.saveConfigurationRequested = false;
    ASSERT_TRUE(markTarget());
    probe.activate = ImHashStr("Three-Point Filtering", 0, configurationTab);
    nextGameFrame();
    EXPECT_TRUE(state.saveConfigurationRequested) << "the configuration file is to be written again";
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        EXPECT_EQ(shared.userConfig.threePointFiltering, !threePoint) << "the queues' copy has the change";
    }
    EXPECT_TRUE(applied()) << "the workload thread acknowledges it";
    showStepZero();
    EXPECT_TRUE(targetKept()) << "a filtering change discards no target";

    // "Resolution Mode" is one of the changes that discard the targets: its list opens, then its
    // entry "Window Integer Scale" (a selectable of the combo's popup window, under its index) is
    // chosen.
    state.saveConfigurationRequested = false;
    ASSERT_TRUE(markTarget());
    probe.activate = ImHashStr("Resolution Mode", 0, configurationTab);
    nextGameFrame();
    const int entry = int(UserConfiguration::Resolution::WindowIntegerScale);
    probe.activate = ImHashStr("Window Integer Scale", 0, ImHashData(&entry, sizeof(entry), ImHashStr("##Combo_00")));
    nextGameFrame();
    EXPECT_EQ(app->userConfig.resolution, UserConfiguration::Resolution::WindowIntegerScale);
    EXPECT_TRUE(state.saveConfigurationRequested);
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        EXPECT_EQ(shared.userConfig.resolution, UserConfiguration::Resolution::WindowIntegerScale);
    }
    EXPECT_TRUE(applied());
    showStepZero();
    EXPECT_FALSE(targetKept()) << "the targets were discarded and made anew";
}

TEST_F(InspectorOverFrames, ThePresentShowsTheFramebufferTheDebuggerViews) {
    startApplication(true);
    openInspectorWithProbe();
    showStepZero();
    probe.activate = editorTabId("Debugger");
    showStepZero();
    ASSERT_EQ(probe.selectedTab, editorTabId("Debugger"));
    PresentQueue& presents = *app->presentQueue;
    auto lastPresent = [&]() -> const Present& { return presents.presents[presents.previousWriteCursor()]; };
    EXPECT_FALSE(lastPresent().earlyPresent) << "no framebuffer viewed";

    // "View Framebuffer" at the frame's only pair: the tab's pass takes its colour image.
    app->emulationState->debugger.viewFramebufferIndex = 0;
    for (uint32_t n : {1u, 0u}) {
        SCOPED_TRACE("framebuffer " + std::to_string(n));
        gameFrame(n);
        waitUntilShown();
        EXPECT_TRUE(lastPresent().earlyPresent);
        EXPECT_EQ(lastPresent().earlyAddress, Framebuffers[n]);
    }

    // With another tab open the view stays on framebuffer 0 (its triangle at step 0) while the
    // game draws framebuffer 1 with the triangle three steps on and the VI shows it: the present
    // shows framebuffer 0.
    probe.activate = editorTabId("Configuration");
    for (int frame = 0; frame < 4; frame++) {
        gameFrame(0);
        waitUntilShown();
    }
    ASSERT_EQ(probe.selectedTab, editorTabId("Configuration"));
    fixedStep = 3;
    gameFrame(1);
    waitUntilShown();
    EXPECT_TRUE(lastPresent().earlyPresent);
    EXPECT_EQ(lastPresent().earlyAddress, Framebuffers[0]);
    EXPECT_EQ(lastPresent().vi.fbAddress(), Framebuffers[1]);
    std::vector<HookedFrame> frames = framesOf(app->emulationState->lastPresentId);
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(triangleCentre(frames.front()), 160.0f, 0.75f) << "framebuffer 0, not the one the VI shows";

    app->emulationState->debugger.viewFramebufferIndex = -1;
    gameFrame(0);
    waitUntilShown();
    EXPECT_FALSE(lastPresent().earlyPresent);
}

} // namespace
