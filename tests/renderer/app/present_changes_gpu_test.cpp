// What a present shows besides a workload's own drawing, through the whole renderer on lavapipe
// with the validation layer failing the test on any message: CPU writes into the shown
// framebuffer, the VI image shown straight from RDRAM when nothing was drawn there, the early
// present of "Present Early" and the framebuffer "Skip Buffering" picks, a framebuffer last drawn
// as a depth image shown with that drawing, and the display lists of a paused debugger and the
// inspector's configuration saved once applied. A render hook copies what every presented frame
// shows into readback buffers; the queues run on a clock that moves only when read or slept on.
#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "presented_frames.hpp"

namespace {

using namespace Tessera;
using namespace presented_frames;

constexpr uint32_t ImageAt = 0x300000; // nothing is ever drawn there

// The VI registers of a visible 320x240 image at `image` (colour type 2: 16-bit, 3: 32-bit); the
// origin of such an image points one line into it.
void writeVI(uint32_t registers[14], uint32_t image, uint32_t colorType) {
    const uint32_t lineBytes = 320u << (colorType - 1);
    const uint32_t values[14] = {colorType, image + lineBytes, 320, 0, 0, 0, 0, 0, 0, (0x6C << 16) | 0x2EC, (0x25 << 16) | 0x1FF, 0,
                                 0x200, 0x400};
    std::memcpy(registers, values, sizeof(values));
}

class PresentContents : public PresentedFrames {
protected:
    // The list of framebuffer n % 2 with the triangle at step n.
    void drawFrame(uint32_t n) { drawFrameAt(n, int32_t(n)); }
    // One game frame: drawn, the VI pointed at it, three VI ticks.
    void gameFrame(uint32_t n) {
        drawFrame(n);
        writeVI(vi, Framebuffers[n % 2], 2);
        for (int tick = 0; tick < 3; tick++) app->updateScreen();
    }

    // Waits until the last queued present has shown every frame it was given, and the present
    // thread is done with it.
    void waitUntilShown() {
        PresentedFrames::waitUntilShown();
        app->presentQueue->syncWithThread();
    }
};

TEST_F(PresentContents, ACPUWriteIntoTheShownFramebufferReachesThePresentedPixels) {
    startApplication();
    gameFrame(0);
    waitUntilShown();
    const uint64_t drawnPresent = app->emulationState->lastPresentId;

    // A white block written by the CPU over the top left of the shown picture.
    constexpr uint32_t Left = 8, Top = 8, Width = 16, Height = 8;
    for (uint32_t y = Top; y < Top + Height; y++) {
        for (uint32_t x = Left; x < Left + Width; x++) putHalf(Framebuffers[0] + (y * 320 + x) * 2, 0xFFFF);
    }
    app->updateScreen();
    ASSERT_EQ(app->emulationState->lastPresentId, drawnPresent + 1) << "the rewritten image is presented";
    waitUntilShown();

    std::vector<HookedFrame> frames = framesOf(drawnPresent + 1);
    ASSERT_FALSE(frames.empty());
    HookedFrame& frame = frames[0];
    ASSERT_NE(frame.readback, nullptr);
    ASSERT_GE(frame.width, 320u);
    const std::array<uint8_t, 4> white{255, 255, 255, 255};
    for (const auto& [x, y] : {std::pair{Left, Top}, {Left + Width - 1, Top + Height - 1}, {Left + 5, Top + 3}}) {
        EXPECT_EQ(frame.pixel(x, y), white) << "written pixel " << x << ", " << y;
    }
    EXPECT_NE(frame.pixel(Left + Width, Top), white) << "the pixel beside the block keeps the drawn picture";
    EXPECT_NEAR(triangleCentre(frame), 160.0f, 0.75f) << "the drawing stays around the write";

    // The textures of the changes went back to the present queue's pool.
    std::lock_guard<std::mutex> lock(app->presentQueue->changesMutex);
    ASSERT_FALSE(app->presentQueue->changesTexturePool.textures.empty());
    for (const auto& [id, texture] : app->presentQueue->changesTexturePool.textures) EXPECT_FALSE(texture->used) << "texture " << id;
}

TEST_F(PresentContents, AVIImageWithNoDrawnFramebufferIsShownFromRDRAM) {
    startApplication();
    struct Case {
        const char* label;
        uint32_t colorType;
        std::array<uint8_t, 4> (*pixel)(uint32_t x, uint32_t y); // the colour at (x, y)
    };
    // 5-bit channels widen as the hardware does: the top bits repeat below.
    const Case cases[] = {
        {"16-bit", 2,
         [](uint32_t x, uint32_t y) {
             const auto expand5 = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
             return std::array<uint8_t, 4>{expand5(x & 31), expand5(y & 31), expand5((x + 3 * y) & 31), 255};
         }},
        {"32-bit", 3,
         [](uint32_t x, uint32_t y) {
             return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), uint8_t(x * 7 + y), 255};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                const std::array<uint8_t, 4> rgba = c.pixel(x, y);
                if (c.colorType == 2) {
                    const uint32_t r = x & 31, g = y & 31, b = (x + 3 * y) & 31;
                    putHalf(ImageAt + (y * 320 + x) * 2, uint16_t((r << 11) | (g << 6) | (b << 1) | 1));
                } else {
                    putWord(ImageAt + (y * 320 + x) * 4,
                            (uint32_t(rgba[0]) << 24) | (uint32_t(rgba[1]) << 16) | (uint32_t(rgba[2]) << 8) | rgba[3]);
                }
            }
        }
        writeVI(vi, ImageAt, c.colorType);
        const uint64_t before = app->emulationState->lastPresentId;
        app->updateScreen();
        ASSERT_EQ(app->emulationState->lastPresentId, before + 1);
        waitUntilShown();

        std::vector<HookedFrame> frames = framesOf(before + 1);
        ASSERT_EQ(frames.size(), 1u);
        HookedFrame& frame = frames[0];
        ASSERT_NE(frame.readback, nullptr) << "a picture, not a black frame";
        ASSERT_EQ(frame.width, 320u);
        ASSERT_EQ(frame.height, 240u);
        const uint8_t* bytes = static_cast<const uint8_t*>(frame.readback->map());
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                const uint8_t* p = bytes + (uint64_t(y) * 320 + x) * 4;
                const std::array<uint8_t, 4> expected = c.pixel(x, y);
                if (std::memcmp(p, expected.data(), 4) != 0 && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " "
                                  << int(p[3]);
                }
            }
        }
        frame.readback->unmap();
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(PresentContents, PresentEarlyShowsTheDrawnFramebufferBeforeTheVIMovesToIt) {
    startApplication();
    app->enhancementConfig.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly;
    app->updateEnhancementConfig();
    // The VI shows each framebuffer once; screen updates queue nothing in this mode.
    gameFrame(0);
    gameFrame(1);
    EXPECT_EQ(app->emulationState->lastPresentId, 0u);

    // Framebuffer 0 drawn again while the VI still shows framebuffer 1: its full sync presents it.
    drawFrame(2);
    ASSERT_EQ(app->emulationState->lastPresentId, 1u);
    const Present& present = app->presentQueue->presents[0];
    EXPECT_EQ(present.vi.fbAddress(), Framebuffers[0]);
    EXPECT_FALSE(present.earlyPresent) << "its VI names the framebuffer; none is shown in its place";
    waitUntilShown();
    std::vector<HookedFrame> frames = framesOf(1);
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(triangleCentre(frames.back()), 160.0f + PixelsPerUnit * StepUnits * 2, 0.75f) << "the frame just drawn";

    // The other framebuffer, in the history as well, is presented as soon as it is drawn.
    drawFrame(3);
    EXPECT_EQ(app->emulationState->lastPresentId, 2u);
    waitUntilShown();
}

TEST_F(PresentContents, SkipBufferingShowsTheNewestFramebufferTheVIShowedLately) {
    startApplication();
    gameFrame(0);
    waitUntilShown();
    gameFrame(1);
    waitUntilShown();
    // Framebuffer 0 drawn again at step 2; the VI stays on framebuffer 1 (step 1).
    drawFrame(2);
    struct Case {
        const char* label;
        EnhancementConfiguration::PresentationMode mode;
        float step;
    };
    const Case cases[] = {
        {"Console shows what the VI shows", EnhancementConfiguration::PresentationMode::Console, 1.0f},
        {"Skip Buffering shows the frame drawn last", EnhancementConfiguration::PresentationMode::SkipBuffering, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app->enhancementConfig.presentationMode = c.mode;
        app->updateEnhancementConfig();
        const uint64_t before = app->emulationState->lastPresentId;
        app->updateScreen(app->core.copyVI(), true);
        ASSERT_EQ(app->emulationState->lastPresentId, before + 1);
        waitUntilShown();
        std::vector<HookedFrame> frames = framesOf(before + 1);
        ASSERT_FALSE(frames.empty());
        EXPECT_NEAR(triangleCentre(frames.back()), 160.0f + PixelsPerUnit * StepUnits * c.step, 0.75f);
    }
}

TEST_F(PresentContents, AFramebufferLastDrawnAsADepthImageShowsThatDrawingOverItsDrawnArea) {
    startApplication();
    gameFrame(0);
    waitUntilShown();
    const uint64_t drawnPresent = app->emulationState->lastPresentId;

    // The game then draws into the shown image's address as its depth image: here a depth target
    // cleared to the farthest depth over a block at the top left.
    constexpr uint32_t Left = 8, Top = 8, Width = 32, Height = 16;
    SharedQueueResources& shared = *app->sharedResources;
    {
        std::lock_guard<std::mutex> targetLock(shared.renderTargetMutex);
        std::lock_guard<std::mutex> frameLock(shared.frameMutex);
        std::lock_guard<std::mutex> framebuffersLock(shared.framebufferManagerMutex);
        GPUFramebuffer* framebuffer = shared.framebufferManager.find(Framebuffers[0]);
        ASSERT_NE(framebuffer, nullptr);
        RenderTarget* color = shared.renderTargetManager.get(RenderTargetKey{Framebuffers[0], 320, 2, RenderTarget::UsageColor}, true);
        ASSERT_FALSE(color->isEmpty());
        ASSERT_EQ(color->resolutionScale[0], 1.0f) << "the drawn area is given in target pixels";
        RenderTarget* depth = shared.renderTargetManager.get(RenderTargetKey{Framebuffers[0], 320, 2, RenderTarget::UsageDepth}, true);
        RenderWorker* worker = app->presentGraphicsWorker.get();
        {
            RenderWorkerExecution execution(worker);
            depth->resize(worker, color->width, color->height);
            depth->clearDepth(worker);
        }
        framebuffer->lastWriteType = RenderTarget::UsageDepth;
        framebuffer->drawnRect = FixedPointRect(Left << 2, Top << 2, (Left + Width) << 2, (Top + Height) << 2);
    }
    app->updateScreen(app->core.copyVI(), true);
    ASSERT_EQ(app->emulationState->lastPresentId, drawnPresent + 1);
    waitUntilShown();

    std::vector<HookedFrame> frames = framesOf(drawnPresent + 1);
    ASSERT_FALSE(frames.empty());
    HookedFrame& frame = frames[0];
    ASSERT_NE(frame.readback, nullptr);
    ASSERT_GE(frame.width, 320u);
    // The farthest depth word 0xFFFC read as RGBA 5551.
    const std::array<uint8_t, 4> farthest{255, 255, 247, 0};
    for (const auto& [x, y] : {std::pair{Left, Top}, {Left + Width - 1, Top + Height - 1}, {Left + 9, Top + 4}}) {
        EXPECT_EQ(frame.pixel(x, y), farthest) << "pixel " << x << ", " << y << " inside the drawn area";
    }
    for (const auto& [x, y] : {std::pair{Left + Width, Top}, {Left, Top + Height}, {Left - 1, Top - 1}}) {
        EXPECT_NE(frame.pixel(x, y), farthest) << "pixel " << x << ", " << y << " outside it keeps the colour drawing";
    }
    EXPECT_NEAR(triangleCentre(frame), 160.0f, 0.75f);
}

TEST_F(PresentContents, WhileTheDebuggerPausesDisplayListsOnlyRaiseTheirInterrupts) {
    startApplication();
    app->emulationState->debuggerLink.paused = true;
    struct Case {
        const char* label;
        bool highLevel;
        uint32_t interrupts;
    };
    for (const Case& c : {Case{"display list", true, 0x21}, Case{"RDP list", false, 0x20}}) {
        SCOPED_TRACE(c.label);
        miInterrupt = 0;
        app->processDisplayLists(rdram.data(), ListAt[0], c.highLevel ? 0 : ListAt[0] + 0x100, c.highLevel);
        EXPECT_EQ(miInterrupt, c.interrupts);
        EXPECT_EQ(app->emulationState->lastWorkloadId, 0u) << "no frame was closed";
        EXPECT_EQ(app->emulationState->displayListCounter, 0u) << "nothing was interpreted";
    }
    app->emulationState->debuggerLink.paused = false;
    miInterrupt = 0;
    drawFrame(0);
    EXPECT_EQ(app->emulationState->lastWorkloadId, 1u) << "once resumed, the list runs";
    EXPECT_EQ(miInterrupt & 0x01u, 0x01u);
}

TEST_F(PresentContents, TheInspectorsConfigurationIsSavedOnceTheWorkloadThreadAppliedIt) {
    configuration.useConfigurationFile = true;
    configuration.appDataPath = std::filesystem::temp_directory_path() /
                                (std::string("tessera-present-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ignored;
    std::filesystem::remove_all(configuration.appDataPath, ignored);
    startApplication();
    const std::filesystem::path file = configuration.appDataPath / "tessera.json";
    ASSERT_TRUE(std::filesystem::exists(file)) << "set-up writes a missing settings file";
    std::filesystem::remove(file);

    // Empty RDP lists: nothing reaches the workload thread, which alone sets the applied flag.
    auto emptyList = [&] { app->processDisplayLists(rdram.data(), ListAt[0], ListAt[0], false); };
    SharedQueueResources& shared = *app->sharedResources;
    app->emulationState->saveConfigurationRequested = true;
    app->updateUserConfig(false);
    emptyList();
    EXPECT_FALSE(std::filesystem::exists(file)) << "not before the configuration is applied";
    EXPECT_TRUE(app->emulationState->saveConfigurationRequested);

    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        shared.configApplied = true;
    }
    emptyList();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(app->emulationState->saveConfigurationRequested);
    std::filesystem::remove(file);
    emptyList();
    EXPECT_FALSE(std::filesystem::exists(file)) << "saved once per request";

    app->end();
    std::filesystem::remove_all(configuration.appDataPath, ignored);
}

} // namespace
