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

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "app/application.hpp"
#include "emulation/gbi.hpp"
#include "hooks/imgui_lock.hpp"
#include "hooks/render_hooks.hpp"
#include "inspector/inspector.hpp"
#include "sdl_window_capture.hpp"
#include "rsp_reference.hpp"
#include "scene_encoder.hpp"
#include "vulkan_test_device.hpp"

namespace {

using namespace Tessera;

constexpr uint32_t GuestBytes = 4u << 20;
constexpr uint32_t Framebuffers[2] = {0x100000, 0x140000};
constexpr uint32_t ListAt[2] = {0x200000, 0x201000};
constexpr uint32_t ProjectionAt = 0x210000, ModelViewAt = 0x210040, ViewportAt = 0x210080, VerticesAt = 0x210100;
constexpr uint32_t TextAt = 0x220000, DataAt = 0x221000, MicrocodeBytes = 0x100;
constexpr int32_t StepUnits = 5;           // model units the triangle moves per game frame
constexpr float PixelsPerUnit = 160.0f / 100.0f; // projection 1/100, half the image 160 pixels

class ClockAdvancedByUse : public TimeSource {
public:
    uint64_t now() override { return time.fetch_add(1000) + 1000; }
    void sleepFor(uint64_t nanoseconds) override { time.fetch_add(nanoseconds); }
    std::atomic<uint64_t> time{1000000000};
};

// What the hook saw of one presented frame.
struct HookedFrame {
    uint64_t presentId = 0;
    int32_t interpolationSlot = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<kiln::RenderBuffer> readback;
};

struct HookState {
    std::mutex mutex;
    kiln::RenderDevice* device = nullptr;
    SwapChainSurface* surface = nullptr;
    std::vector<HookedFrame> frames;
    std::atomic<int> draws{0};
};
HookState hookState;

void initHook(kiln::RenderInterface*, kiln::RenderDevice* device) { hookState.device = device; }
// The renderer's end: the readback buffers go before the device.
void deinitHook() {
    std::lock_guard<std::mutex> lock(hookState.mutex);
    hookState.frames.clear();
    hookState.surface = nullptr;
    hookState.device = nullptr;
}

// Copies the shown texture (shader-read layout) into a new readback buffer and puts it back.
void drawHook(kiln::RenderCommandList* list, kiln::RenderFramebuffer*) {
    hookState.draws++;
    std::lock_guard<std::mutex> lock(hookState.mutex);
    if (hookState.surface == nullptr || hookState.device == nullptr) return;
    const SwapChainSurface::ShownFrame& shown = hookState.surface->shownFrame;
    HookedFrame frame;
    frame.presentId = shown.presentId;
    frame.interpolationSlot = shown.interpolationSlot;
    if (shown.texture != nullptr && shown.width != 0 && shown.height != 0) {
        frame.width = shown.width;
        frame.height = shown.height;
        kiln::RenderBufferDesc desc;
        desc.size = uint64_t(shown.width) * shown.height * 4;
        desc.heapType = kiln::RenderHeapType::READBACK;
        frame.readback = hookState.device->createBuffer(desc);
        const kiln::RenderTextureBarrier toCopy{shown.texture, kiln::RenderTextureLayout::COPY_SOURCE};
        list->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(kiln::RenderTextureCopyLocation::PlacedFootprint(frame.readback.get(), kiln::RenderFormat::R8G8B8A8_UNORM,
                                                                                shown.width, shown.height, 1, shown.width),
                                kiln::RenderTextureCopyLocation::Subresource(shown.texture));
        const kiln::RenderTextureBarrier back{shown.texture, kiln::RenderTextureLayout::SHADER_READ};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &back, 1);
    }
    hookState.frames.push_back(std::move(frame));
}

// The red triangle's horizontal centre in a frame's picture (its covered pixels' mean), or NaN.
float triangleCentre(HookedFrame& frame) {
    if (frame.readback == nullptr) return NAN;
    const uint8_t* bytes = static_cast<const uint8_t*>(frame.readback->map());
    double sum = 0.0;
    uint64_t count = 0;
    for (uint32_t y = 0; y < frame.height; y++) {
        for (uint32_t x = 0; x < frame.width; x++) {
            const uint8_t* p = bytes + (uint64_t(y) * frame.width + x) * 4;
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
                sum += x + 0.5;
                count++;
            }
        }
    }
    frame.readback->unmap();
    return count != 0 ? float(sum / double(count)) : NAN;
}

class ApplicationFrames : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            GTEST_SKIP() << "no display for windows";
        }
        SetRenderHooks(&initHook, &drawHook, &deinitHook);
        {
            std::lock_guard<std::mutex> lock(hookState.mutex);
            hookState.frames.clear();
            hookState.surface = nullptr;
        }
        for (uint32_t i = 0; i < 14; i++) core.viRegisters[i] = &vi[i];
        core.rdram = rdram.data();
        core.miInterruptRegister = &miInterrupt;
        configuration.detectDataPath = false;
        configuration.useConfigurationFile = false;
        configuration.vulkanDebug.validation = true;
        configuration.vulkanDebug.callback = &kiln::test::ValidationLog::record;
        configuration.vulkanDebug.userData = &log;
        configuration.timeSource = &clock;
        writeScene();
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(hookState.mutex);
            hookState.frames.clear();
            hookState.surface = nullptr;
        }
        if (app != nullptr) {
            app->end();
            SDL_Window* window = app->appWindow != nullptr ? app->appWindow->sdlWindow : nullptr;
            app.reset();
            if (window != nullptr) SDL_DestroyWindow(window);
        }
        SetRenderHooks(nullptr, nullptr, nullptr);
        for (const std::string& message : log.take()) ADD_FAILURE() << "validation: " << message;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void putHalf(uint32_t address, uint16_t value) { std::memcpy(rdram.data() + (address ^ 2), &value, 2); }
    void storeCommand(uint32_t address, uint32_t w0, uint32_t w1) {
        std::memcpy(rdram.data() + address, &w0, 4);
        std::memcpy(rdram.data() + address + 4, &w1, 4);
    }

    // Two display lists, one per framebuffer: a dark fill, then the shaded triangle.
    void writeScene() {
        for (uint32_t k = 0; k < MicrocodeBytes; k++) {
            rdram[(TextAt + k) ^ 3] = uint8_t(k * 29 + 3);
            rdram[(DataAt + k) ^ 3] = uint8_t(k * 13 + 5);
        }
        descriptor.family = uint32_t(GBIUCode::F3DEX2);
        textRow = {MicrocodeBytes, XXH3_64bits(rdram.data() + TextAt, MicrocodeBytes), {&descriptor}, 1};
        dataRow = {MicrocodeBytes, XXH3_64bits(rdram.data() + DataAt, MicrocodeBytes), {&descriptor}, 1};
        database = {{&textRow, 1}, {&dataRow, 1}};

        reference::FixedMatrix projection{};
        const double diagonal[4] = {0.01, 0.01, 0.001, 1.0};
        for (int k = 0; k < 4; k++) projection[k * 5] = reference::toFixed(diagonal[k]);
        reference::writeMatrix(rdram.data(), ProjectionAt, projection);
        const int16_t scale[3] = {640, 480, 511}, translate[3] = {640, 480, 511};
        reference::writeViewport(rdram.data(), ViewportAt, scale, translate);
        const reference::Vertex vertices[3] = {{-20, -20, 0, 0, 0, {255, 0, 0, 255}},
                                               {20, -20, 0, 0, 0, {255, 0, 0, 255}},
                                               {0, 20, 0, 0, 0, {255, 0, 0, 255}}};
        for (uint32_t k = 0; k < 3; k++) reference::writeVertex(rdram.data(), VerticesAt + 16 * k, vertices[k]);

        // The combiner's D input alone in both cycles: (0 - 0) * 0 + shade.
        const uint32_t a = 8, b = 8, c = 16, d = 4, aa = 7, ab = 7, ac = 7;
        const uint32_t L = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
        const uint32_t H = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (d << 9) | (d << 6) | (ab << 3) | d;
        for (int f = 0; f < 2; f++) {
            scene::Encoder list(scene::Family::F3DEX2);
            list.colorImage(0, 2, 320, Framebuffers[f]);
            list.rdp(0xED000000, (1280u << 12) | 960u);
            list.otherModeH(20, 2, 3u << 20); // fill
            list.rdp(0xF7000000, 0x00410041); // dark blue-green, opaque
            list.rdp(0xF6000000 | (1276u << 12) | 956u, 0);
            list.rdp(0xE7000000, 0);
            list.otherModeH(20, 2, 0); // one cycle
            list.otherModeL(3, 29, 0x0F0A4000);
            list.rdp(0xFC000000 | L, H);
            list.matrix(ProjectionAt, true, true, false);
            list.matrix(ModelViewAt, false, true, false);
            list.viewport(ViewportAt);
            list.clearGeometryMode(0xFFFFFFFF);
            list.setGeometryMode(0x4 | 0x200000); // shade, smooth
            list.vertices(VerticesAt, 3, 0);
            list.triangles({{0, 1, 2}});
            list.rdp(0xE9000000, 0); // full sync
            list.end();
            uint32_t address = ListAt[f];
            for (const scene::Command& command : list.commands) {
                storeCommand(address, command.w0, command.w1);
                address += 8;
            }
        }
    }

    void startApplication(bool developerMode = false) {
        app = std::make_unique<Application>(core, configuration);
        app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        app->userConfig.developerMode = developerMode;
        app->userConfig.resolution = UserConfiguration::Resolution::Original;
        app->userConfig.aspectRatio = UserConfiguration::AspectRatio::Original;
        app->userConfig.extAspectRatio = UserConfiguration::AspectRatio::Original;
        app->userConfig.internalColorFormat = UserConfiguration::InternalColorFormat::Standard;
        app->userConfig.antialiasing = UserConfiguration::Antialiasing::None;
        app->userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        app->userConfig.refreshRateTarget = 60;
        ASSERT_EQ(app->setup(0), Application::SetupResult::Success);
        app->dlInterpreter->gbiManager.database = &database;
        app->workloadQueue->ubershadersOnly = true;
        std::lock_guard<std::mutex> lock(hookState.mutex);
        hookState.surface = app->presentSurface.get();
    }

    // One game frame: the list drawn into framebuffer n % 2 with the triangle at step n, the VI
    // pointed at it, and three VI ticks (the game runs at a third of the VI rate).
    void gameFrame(uint32_t n) {
        reference::FixedMatrix modelView{};
        for (int k = 0; k < 4; k++) modelView[k * 5] = reference::toFixed(1.0);
        modelView[12] = reference::toFixed(double((fixedStep >= 0 ? fixedStep : int32_t(n)) * StepUnits));
        modelView[14] = reference::toFixed(modelDepth);
        reference::writeMatrix(rdram.data(), ModelViewAt, modelView);
        app->emulationState->rsp->reset();
        app->dlInterpreter->loadUCodeGBI(TextAt, DataAt, true);
        app->processDisplayLists(rdram.data(), ListAt[n % 2], 0, true);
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

    // Waits until the last queued present has shown every frame it was given: its own frame and
    // then one per interpolation target (the record counts those up to total - 1).
    void waitUntilShown() {
        const uint64_t id = app->emulationState->lastPresentId;
        app->presentQueue->waitForPresentId(id);
        SharedQueueResources& shared = *app->sharedResources;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                const InterpolationRecord& record = shared.interpolationRecords[shared.interpolationRecordIndex];
                if (record.presented >= record.total || (record.total >= 2 && record.presented == record.total - 1)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<HookedFrame> framesOf(uint64_t presentId) {
        std::lock_guard<std::mutex> lock(hookState.mutex);
        std::vector<HookedFrame> found;
        for (HookedFrame& frame : hookState.frames) {
            if (frame.presentId == presentId) found.push_back(std::move(frame));
        }
        return found;
    }

    kiln::test::ValidationLog log;
    ClockAdvancedByUse clock;
    std::vector<uint8_t> rdram = std::vector<uint8_t>(GuestBytes);
    uint32_t vi[14] = {};
    uint32_t miInterrupt = 0;
    Application::Core core;
    Application::Configuration configuration;
    GBIDescriptor descriptor{};
    GBISegment textRow{}, dataRow{};
    GBIDatabase database;
    std::unique_ptr<Application> app;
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
    // Two game frames (one per framebuffer, so each is presented), both at step 0.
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
        SDL_RaiseWindow(app->appWindow->sdlWindow);
        showStepZero();
        const platform::WindowImage closed = captureUntil(plain, false, threshold);
        EXPECT_LE(differingPixels(closed, plain), threshold) << "closed, only the frame is shown";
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

TEST_F(InspectorOverFrames, ThePresentCarriesTheFramebufferTheDebuggerViews) {
    startApplication(true);
    openInspectorWithProbe();
    showStepZero();
    probe.activate = editorTabId("Debugger");
    showStepZero();
    ASSERT_EQ(probe.selectedTab, editorTabId("Debugger"));
    PresentQueue& presents = *app->presentQueue;
    auto lastPresent = [&]() -> const Present& { return presents.presents[presents.previousWriteCursor()]; };
    EXPECT_FALSE(lastPresent().selectionExists) << "no framebuffer viewed";

    // "View Framebuffer" at the frame's only pair: the tab's pass takes its colour image.
    app->emulationState->debugger.viewFramebufferIndex = 0;
    for (uint32_t n : {1u, 0u}) {
        SCOPED_TRACE("framebuffer " + std::to_string(n));
        gameFrame(n);
        waitUntilShown();
        EXPECT_TRUE(lastPresent().selectionExists);
        EXPECT_EQ(lastPresent().selection, Framebuffers[n]);
    }
    app->emulationState->debugger.viewFramebufferIndex = -1;
    gameFrame(1);
    waitUntilShown();
    EXPECT_FALSE(lastPresent().selectionExists);
}

} // namespace
