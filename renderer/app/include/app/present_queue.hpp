// The last stage of the frame pipeline: a ring of four presents queued by the screen updates and
// shown on the thread "Tessera Present", which keeps the swap chain and the display rate up to
// date, waits for the workload a present names, shows its in-between frames one by one and paces
// them to the target rate.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/framebuffer_pair.hpp"
#include "common/profiling_timer.hpp"
#include "common/timer.hpp"
#include "app/inspector.hpp"
#include "emulation/vi.hpp"
#include "framebuffers/temporary_texture_pool.hpp"

namespace Tessera {

class WorkloadQueue;
struct SharedQueueResources;

struct Present {
    VI vi;
    // The VI's colour image as it was when the present was queued, for a picture no rendered
    // framebuffer covers.
    std::vector<uint8_t> ramBytes;
    // Framebuffers the CPU rewrote since the last workload, applied before showing.
    std::vector<FramebufferOperation> framebufferChanges;
    // The framebuffer shown instead of the one at the VI origin (the framebuffer the display-list
    // debugger views), valid when earlyPresent is set.
    uint32_t earlyAddress = 0;
    bool earlyPresent = false;
    // Queued again by the paused debugger.
    bool paused = false;
    // Exactly one frame: the host forced the screen update (its overlay is shown).
    bool skipInterpolation = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
};

// What the present thread asks of the window: where it is and the refresh rate of its display.
class PresentWindowInterface {
public:
    virtual ~PresentWindowInterface() = default;
    // True when the window moved since the last call (always on the first).
    virtual bool detectWindowMoved() = 0;
    virtual void detectRefreshRate() = 0;
    virtual uint32_t getRefreshRate() const = 0;
};

// The GPU side of a present: the swap chain and the drawing of one frame into it. All calls come
// from the present thread.
class PresentSurface {
public:
    virtual ~PresentSurface() = default;
    virtual bool needsResize() = 0;
    // Waits for the present worker, recreates the swap chain at the window's size and drops the
    // swap-chain framebuffers; false while it cannot.
    virtual bool resize() = 0;
    virtual uint32_t width() = 0;
    virtual uint32_t height() = 0;
    // A minimised window: nothing can be shown.
    virtual bool isEmpty() = 0;
    // The display's rate as the swap chain knows it; 0 when it does not.
    virtual uint32_t displayTimingRate() = 0;
    virtual bool displayTimingSupported() = 0;
    virtual bool presentWaitSupported() = 0;
    // Start of a shown present, no lock held: the place to copy configuration (taking the
    // configuration mutex later, under the render-target mutex, would invert the lock order).
    virtual void beginPresent() {}
    // Draws the present's framebuffer changes (CPU writes) into the targets the present thread
    // shows; the caller holds the changes mutex.
    virtual void applyFramebufferChanges(Present& present) = 0;
    // Gives the temporary textures of every one of the present's changes back; the caller holds
    // the changes mutex.
    virtual void releaseFramebufferChanges(Present& present) = 0;
    // Chooses what the present shows; true when a rendered framebuffer with in-between frames is
    // shown (the workload's interpolation record then applies). `skipFramebufferLookup` shows the
    // RDRAM contents. The caller holds the render-target mutex; a source that needs the frame
    // mutex (the RDRAM picture) takes it in `frameLock`, and the caller keeps it until the frame
    // is drawn.
    virtual bool chooseSource(Present& present, bool skipFramebufferLookup, std::unique_lock<std::mutex>& frameLock) = 0;
    // Acquires a swap-chain texture and draws the chosen source (interpolationSlot -1) or
    // interpolation target `interpolationSlot`, with the host's hook and the inspector on top, and
    // submits it. False when no texture could be acquired (nothing was drawn).
    virtual bool drawFrame(const Present& present, int32_t interpolationSlot) = 0;
    // Waits for the swap chain when it supports present waits.
    virtual void waitForPresent() = 0;
    // Shows the texture drawn last; false when the swap chain must be recreated.
    virtual bool presentFrame() = 0;
    // Leaves the last acquired texture in a state the swap chain can be destroyed in.
    virtual void finish() = 0;
};

class PresentQueue {
public:
    static constexpr uint32_t SlotCount = 4;

    struct External {
        PresentWindowInterface* window = nullptr;
        PresentSurface* surface = nullptr;
        WorkloadQueue* workloadQueue = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        // The present thread's clock for pacing; null is the platform's.
        TimeSource* timeSource = nullptr;
    };

    // present_queue.cpp
    PresentQueue() = default;
    ~PresentQueue();
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;

    // Starts the thread; false, with a message on standard error, when it cannot be started.
    bool setup(const External& external);
    Present& writePresent() { return presents[writeCursor]; }
    // Display-list thread, after filling the present at the write cursor: waits on a condition
    // until the next slot is not the barrier slot, then advances. False when the queue stopped.
    bool advanceToNextPresent();
    void repeatLastPresent();
    uint32_t previousWriteCursor() const { return (writeCursor + SlotCount - 1) & (SlotCount - 1); }
    void syncWithThread();
    // Returns once the present is shown, the queue stops, or `waiterRunning` (when given) clears.
    void waitForPresentId(uint64_t id, const std::atomic<bool>* waiterRunning = nullptr);
    // Lets every waitForPresentId look at its conditions again.
    void wakeWaiters();
    uint64_t presentedIdValue();
    // Stops the thread: waits of the workload thread for a present return.
    void stop();

    Present presents[SlotCount];
    uint32_t readCursor = 0;
    uint32_t writeCursor = 0;
    uint32_t barrierCursor = 0;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    std::condition_variable barrierCondition;
    uint64_t presentedId = 0;
    std::mutex presentIdMutex;
    std::condition_variable presentIdCondition;
    std::mutex threadMutex;
    std::atomic<bool> threadRunning{false};
    std::recursive_mutex inspectorMutex;
    // The developer inspector while F1 has it on; under inspectorMutex.
    std::unique_ptr<InspectorInterface> inspector;
    // Guards every present's framebufferChanges and changesTexturePool.
    std::mutex changesMutex;
    // The textures of the CPU writes that presents carry: filled by the display-list thread,
    // given back by the present thread once a present is done with them.
    TemporaryTexturePool changesTexturePool;
    // F3: show the RDRAM contents instead of rendered framebuffers.
    std::atomic<bool> skipFramebufferLookup{false};
    ProfilingTimer presentProfiler{120};
    uint64_t lastPresentTime = 0;

    // The pacing deadline after a present at `lastPresentTime`, or 0 when presents are not paced
    // (no interpolation: no target rate, or one not above the game's).
    static uint64_t pacingDeadline(uint64_t lastPresentTime, uint32_t targetRate, uint32_t gameRate);

private:
    void presentLoop();
    void showPresent(Present& present, bool& swapChainValid);
    void publishPresentedId(uint64_t id);
    void updateSwapChainRate(uint32_t rate);

    External ext;
    uint32_t lastSwapChainRate = 0xFFFFFFFFu;
    std::thread presentThread;
};

} // namespace Tessera
