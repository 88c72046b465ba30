// A harness for frames through the whole renderer on lavapipe, the validation layer failing the
// test on any message: synthetic F3DEX2 display lists (a dark fill, then a triangle moving to the
// right, drawn into two framebuffers in turn) go through processDisplayLists and updateScreen,
// and the shown frames are read back (shown_frames.hpp).
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include "app/application.hpp"
#include "emulation/gbi.hpp"
#include "hooks/render_hooks.hpp"
#include "rsp_reference.hpp"
#include "scene_encoder.hpp"
#include "shown_frames.hpp"
#include "vulkan_test_device.hpp"

namespace presented_frames {

using namespace Tessera;
using namespace shown_frames;

constexpr uint32_t GuestBytes = 4u << 20;
// A picture of 320 x 240 pixels at 16 bits takes 0x25800 bytes, so the first ends at 0x125800,
// well below the second. Each address in this block must stay below GuestBytes.
constexpr uint32_t Framebuffers[2] = {0x100000, 0x140000};
// The lists are 0x1000 bytes apart, room for 512 commands of 8 bytes; a longer first list would
// run into the second.
constexpr uint32_t ListAt[2] = {0x200000, 0x201000};
constexpr uint32_t ProjectionAt = 0x210000, ModelViewAt = 0x210040, ViewportAt = 0x210080, VerticesAt = 0x210100;
constexpr uint32_t TextAt = 0x220000, DataAt = 0x221000, MicrocodeBytes = 0x100;
// With the scale below, one step is 5 * 1.6 = 8 pixels.
constexpr int32_t StepUnits = 5;           // model units the triangle moves per game frame
constexpr float PixelsPerUnit = 160.0f / 100.0f; // projection 1/100, half the image 160 pixels

// The red triangle's horizontal centre in a frame's picture (its covered pixels' mean), or NaN.
inline float triangleCentre(HookedFrame& frame) {
    if (frame.readback == nullptr) return NAN;
    const uint8_t* bytes = static_cast<const uint8_t*>(frame.readback->map());
    double sum = 0.0;
    uint64_t count = 0;
    for (uint32_t y = 0; y < frame.height; y++) {
        for (uint32_t x = 0; x < frame.width; x++) {
            // Four bytes a pixel, red first, with rows packed one after another without padding.
            const uint8_t* p = bytes + (uint64_t(y) * frame.width + x) * 4;
            // The margins accept a red that is not exactly 255, 0, 0 and leave out the dark fill.
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
                // Half a pixel is added to measure from pixel centres: covered columns 100 to 109
                // give a mean of 105.
                sum += x + 0.5;
                count++;
            }
        }
    }
    frame.readback->unmap();
    return count != 0 ? float(sum / double(count)) : NAN;
}

// SetUp prepares guest memory and the configuration but starts nothing. A test calls
// startApplication once, then drawFrameAt for each game frame, and waitUntilShown to let the
// output catch up. The application works on the fixture's own memory, registers, clock and log, so
// these must outlive it.
class PresentedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            GTEST_SKIP() << "no display for windows";
        }
        SetRenderHooks(&initHook, &drawHook, &deinitHook);
        {
            // The hook state is shared between tests, so frames and the surface of an earlier one
            // are dropped here, under the lock the hooks' data is guarded by.
            std::lock_guard<std::mutex> lock(hookState.mutex);
            hookState.frames.clear();
            hookState.surface = nullptr;
        }
        // The core gets pointers, not values: a test changes a register by writing to vi, and
        // rdram must not be resized after this.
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
            // The frames refer to readback buffers of the application's device, so they are let go
            // while that device still exists.
            hookState.frames.clear();
            hookState.surface = nullptr;
        }
        if (app != nullptr) {
            app->end();
            // The window pointer is read while the application is alive, but the window is
            // destroyed after it, because the swap chain presents to that window until then.
            SDL_Window* window = app->appWindow != nullptr ? app->appWindow->sdlWindow : nullptr;
            app.reset();
            if (window != nullptr) SDL_DestroyWindow(window);
        }
        SetRenderHooks(nullptr, nullptr, nullptr);
        // Read after the application is gone, so that validation messages from its shutdown fail
        // the test too.
        for (const std::string& message : log.take()) ADD_FAILURE() << "validation: " << message;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A halfword and a word at an N64 address of guest memory (host word order).
    void putHalf(uint32_t address, uint16_t value) { std::memcpy(rdram.data() + (address ^ 2), &value, 2); }
    // Words are stored in host order, so an aligned word needs no address change, while halfwords
    // flip bit 1 of the address and bytes flip the low two bits.
    void putWord(uint32_t address, uint32_t value) { std::memcpy(rdram.data() + address, &value, 4); }
    void storeCommand(uint32_t address, uint32_t w0, uint32_t w1) {
        putWord(address, w0);
        putWord(address + 4, w1);
    }

    // Two display lists, one per framebuffer: a dark fill, then the shaded triangle.
    void writeScene() {
        for (uint32_t k = 0; k < MicrocodeBytes; k++) {
            // The exclusive or with 3 reverses the bytes within a word: the byte at N64 offset 0
            // is stored at host offset 3.
            rdram[(TextAt + k) ^ 3] = uint8_t(k * 29 + 3);
            rdram[(DataAt + k) ^ 3] = uint8_t(k * 13 + 5);
        }
        descriptor.family = uint32_t(GBIUCode::F3DEX2);
        // The hash covers the bytes as they lie in host memory, so it must be taken after the loop
        // above. Text and data rows point to the same descriptor, which makes both lead to F3DEX2.
        textRow = {MicrocodeBytes, XXH3_64bits(rdram.data() + TextAt, MicrocodeBytes), {&descriptor}, 1};
        dataRow = {MicrocodeBytes, XXH3_64bits(rdram.data() + DataAt, MicrocodeBytes), {&descriptor}, 1};
        database = {{&textRow, 1}, {&dataRow, 1}};

        reference::FixedMatrix projection{};
        const double diagonal[4] = {0.01, 0.01, 0.001, 1.0};
        // Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix. The scale of 0.01 maps
        // 100 model units to the edge of the image.
        for (int k = 0; k < 4; k++) projection[k * 5] = reference::toFixed(diagonal[k]);
        reference::writeMatrix(rdram.data(), ProjectionAt, projection);
        // In quarter pixels: 640 / 4 = 160 and 480 / 4 = 120 give half the image as the scale and
        // its middle as the centre. A vertex at x = 20 lands at 160 + 0.2 * 160 = 192.
        const int16_t scale[3] = {640, 480, 511}, translate[3] = {640, 480, 511};
        reference::writeViewport(rdram.data(), ViewportAt, scale, translate);
        const reference::Vertex vertices[3] = {{-20, -20, 0, 0, 0, {255, 0, 0, 255}},
                                               {20, -20, 0, 0, 0, {255, 0, 0, 255}},
                                               {0, 20, 0, 0, 0, {255, 0, 0, 255}}};
        for (uint32_t k = 0; k < 3; k++) reference::writeVertex(rdram.data(), VerticesAt + 16 * k, vertices[k]);

        // The combiner's D input alone in both cycles: (0 - 0) * 0 + shade.
        const uint32_t a = 8, b = 8, c = 16, d = 4, aa = 7, ab = 7, ac = 7;
        const uint32_t L = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
        // The same selectors are packed for both cycles, and d serves for colour and alpha alike,
        // so alpha comes from the shade as well.
        const uint32_t H = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (d << 9) | (d << 6) | (ab << 3) | d;
        for (int f = 0; f < 2; f++) {
            scene::Encoder list(scene::Family::F3DEX2);
            list.colorImage(0, 2, 320, Framebuffers[f]);
            // The scissor is in quarter pixels: 1280 / 4 = 320 wide and 960 / 4 = 240 high.
            list.rdp(0xED000000, (1280u << 12) | 960u);
            list.otherModeH(20, 2, 3u << 20); // fill
            list.rdp(0xF7000000, 0x00410041); // dark blue-green, opaque
            // The fill includes its end pixel, so the corner is 1276 / 4 = 319 and 956 / 4 = 239.
            list.rdp(0xF6000000 | (1276u << 12) | 956u, 0);
            // A pipe sync, so that the fill is finished before the cycle type changes.
            list.rdp(0xE7000000, 0);
            list.otherModeH(20, 2, 0); // one cycle
            list.otherModeL(3, 29, 0x0F0A4000);
            list.rdp(0xFC000000 | L, H);
            list.matrix(ProjectionAt, true, true, false);
            // The list holds the address of the matrix, not its contents, which lets drawFrameAt
            // move the triangle without building the lists again.
            list.matrix(ModelViewAt, false, true, false);
            list.viewport(ViewportAt);
            // Every bit is cleared first, so that just the two set next are in force.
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
        // A failed assertion returns from this function only; the calling test goes on unless it
        // checks for a fatal failure.
        ASSERT_EQ(app->setup(0), Application::SetupResult::Success);
        // Replaced after setup, which creates the interpreter, and before the first display list
        // looks up its microcode.
        app->dlInterpreter->gbiManager.database = &database;
        app->workloadQueue->ubershadersOnly = true;
        // The surface exists only after setup, and the hook state is written under its lock.
        std::lock_guard<std::mutex> lock(hookState.mutex);
        hookState.surface = app->presentSurface.get();
    }

    // The list of framebuffer n % 2 with the triangle `step` steps to the right, at depth `depth`.
    void drawFrameAt(uint32_t n, int32_t step, double depth = 0.0) {
        reference::FixedMatrix modelView{};
        for (int k = 0; k < 4; k++) modelView[k * 5] = reference::toFixed(1.0);
        // Elements 12 and 14 are the x and z translation. Step 3 gives 15 units, or 24 pixels,
        // which puts the triangle's centre at 160 + 24 = 184. The projection has no perspective,
        // so depth does not shift it.
        modelView[12] = reference::toFixed(double(step * StepUnits));
        modelView[14] = reference::toFixed(depth);
        reference::writeMatrix(rdram.data(), ModelViewAt, modelView);
        // The reset comes before the microcode is loaded, and both before the list runs, so that a
        // frame does not build on the RSP state of the last one.
        app->emulationState->rsp->reset();
        app->dlInterpreter->loadUCodeGBI(TextAt, DataAt, true);
        app->processDisplayLists(rdram.data(), ListAt[n % 2], 0, true);
    }

    // The qualified name is needed: without it the call would find this method instead of the
    // function in the namespace.
    void waitUntilShown() { shown_frames::waitUntilShown(*app); }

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
    // Declared last and so destroyed first, ahead of the members it points to, even when TearDown
    // has not released it.
    std::unique_ptr<Application> app;
};

} // namespace presented_frames
