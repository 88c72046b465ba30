// What the renderer presents, as a test reads it: a render hook copies what every presented frame
// shows (the render target the VI pass scales, at the rendering resolution) into a readback
// buffer, tagged with its present and interpolation slot, and a wait returns once the last queued
// present has shown all of its frames. The queues run on a clock that moves only when read or
// slept on, so slow software rendering neither skips frames nor paces them in real time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "hooks/render_hooks.hpp"

namespace shown_frames {

using namespace Tessera;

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
    // 16-bit channels when the targets are of high precision, else 8-bit.
    bool highPrecision = false;
    std::unique_ptr<kiln::RenderBuffer> readback;

    // RGBA bytes of a pixel; the readback must exist.
    std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) {
        const uint8_t* bytes = static_cast<const uint8_t*>(readback->map()) + (uint64_t(y) * width + x) * 4;
        std::array<uint8_t, 4> rgba{bytes[0], bytes[1], bytes[2], bytes[3]};
        readback->unmap();
        return rgba;
    }
};

struct HookState {
    std::mutex mutex;
    kiln::RenderDevice* device = nullptr;
    SwapChainSurface* surface = nullptr;
    // The shown textures' format: that of the application's colour targets.
    bool highPrecision = false;
    std::vector<HookedFrame> frames;
    std::atomic<int> draws{0};
};
inline HookState hookState;

inline void initHook(kiln::RenderInterface*, kiln::RenderDevice* device) { hookState.device = device; }
// The renderer's end: the readback buffers go before the device.
inline void deinitHook() {
    std::lock_guard<std::mutex> lock(hookState.mutex);
    hookState.frames.clear();
    hookState.surface = nullptr;
    hookState.device = nullptr;
}

// Copies the shown texture (shader-read layout) into a new readback buffer and puts it back.
inline void drawHook(kiln::RenderCommandList* list, kiln::RenderFramebuffer*) {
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
        frame.highPrecision = hookState.highPrecision;
        const kiln::RenderFormat format = frame.highPrecision ? kiln::RenderFormat::R16G16B16A16_UNORM : kiln::RenderFormat::R8G8B8A8_UNORM;
        kiln::RenderBufferDesc desc;
        desc.size = uint64_t(shown.width) * shown.height * (frame.highPrecision ? 8 : 4);
        desc.heapType = kiln::RenderHeapType::READBACK;
        frame.readback = hookState.device->createBuffer(desc);
        const kiln::RenderTextureBarrier toCopy{shown.texture, kiln::RenderTextureLayout::COPY_SOURCE};
        list->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(kiln::RenderTextureCopyLocation::PlacedFootprint(frame.readback.get(), format,
                                                                                shown.width, shown.height, 1, shown.width),
                                kiln::RenderTextureCopyLocation::Subresource(shown.texture));
        const kiln::RenderTextureBarrier back{shown.texture, kiln::RenderTextureLayout::SHADER_READ};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &back, 1);
    }
    hookState.frames.push_back(std::move(frame));
}

// Waits until the last queued present has shown every frame it was given: its own frame and
// then one per interpolation target (the record counts those up to total - 1).
// A game frame that drew what the VI already shows queues a workload and no present: the
// record is then that workload's, which no present shows, and the wait ends once the workload
// thread is done with it.
// A record that stops moving short of that (no present asks for the rest of its frames) ends
// the wait after ten seconds without change, with a line saying where it stopped.
inline void waitUntilShown(Tessera::Application& application) {
Tessera::Application* app = &application;
    const uint64_t id = app->emulationState->lastPresentId;
    app->presentQueue->waitForPresentId(id);
    const uint64_t lastWorkload = app->emulationState->lastWorkloadId;
    const uint64_t presentedWorkload = id != 0 ? app->presentQueue->presents[app->presentQueue->previousWriteCursor()].workloadId : 0;
    if (lastWorkload > presentedWorkload) {
        app->workloadQueue->waitForWorkloadId(lastWorkload);
        app->workloadQueue->syncWithThread();
        return;
    }
    SharedQueueResources& shared = *app->sharedResources;
    InterpolationRecord seen{};
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            const InterpolationRecord& record = shared.interpolationRecords[shared.interpolationRecordIndex];
            if (record.presented >= record.total || (record.total >= 2 && record.presented == record.total - 1)) break;
            const auto now = std::chrono::steady_clock::now();
            if (record.presented != seen.presented || record.rendered != seen.rendered || record.total != seen.total ||
                record.done != seen.done) {
                seen = record;
                lastChange = now;
            } else if (now - lastChange > std::chrono::seconds(10)) {
                std::fprintf(stderr, "waitUntilShown: present %llu left its record at %u of %u shown, %u rendered%s\n",
                             static_cast<unsigned long long>(id), record.presented, record.total, record.rendered,
                             record.done ? ", done" : "");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline std::vector<HookedFrame> framesOf(uint64_t presentId) {
    std::lock_guard<std::mutex> lock(hookState.mutex);
    std::vector<HookedFrame> found;
    for (HookedFrame& frame : hookState.frames) {
        if (frame.presentId == presentId) found.push_back(std::move(frame));
    }
    return found;
}

} // namespace shown_frames
