// The present ring and its thread: swap-chain upkeep, dropping presents that a newer one
// overtook, the in-between frames of a workload shown one by one, and pacing.
#include "app/present_queue.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "app/shared_queue_resources.hpp"
#include "app/workload_queue.hpp"
#include "common/platform_utilities.hpp"

namespace Tessera {

namespace {

// Shows queued presents on a thread of its own, through a ring with three cursors. The producer
// fills the slot at writeCursor, the thread takes slots at readCursor, and barrierCursor marks the
// oldest slot not yet free for reuse. Cursors wrap by masking, which needs SlotCount to be a power
// of two. For each present the thread waits for its workload, shows or drops it, publishes its id
// and then frees the slot. In-between frames are counted in the shared interpolation records,
// whose condition links this thread to the one that renders them.
constexpr uint32_t nextSlot(uint32_t slot) { return (slot + 1) & (PresentQueue::SlotCount - 1); }

} // namespace

PresentQueue::~PresentQueue() { stop(); }

bool PresentQueue::setup(const External& external) {
    ext = external;
    // Both ext and this flag must be set before the thread starts, since presentLoop reads them at
    // once.
    threadRunning = true;
    try {
        presentThread = std::thread([this] { presentLoop(); });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "Unable to start the present queue's thread: %s\n", error.what());
        threadRunning = false;
        return false;
    }
    return true;
}

void PresentQueue::stop() {
    {
        // Clearing the flag under the mutex keeps a waiter from testing it, missing the
        // notification and then sleeping on.
        std::lock_guard<std::mutex> lock(cursorMutex);
        threadRunning = false;
    }
    cursorCondition.notify_all();
    barrierCondition.notify_all();
    // The empty lock serves the same end for waiters on the interpolation condition: one caught
    // between its test and its sleep is asleep before the notification goes out.
    if (ext.sharedResources != nullptr) {
        { std::lock_guard<std::mutex> lock(ext.sharedResources->interpolationMutex); }
        ext.sharedResources->interpolationCondition.notify_all();
    }
    if (presentThread.joinable()) presentThread.join();
    wakeWaiters();
}

bool PresentQueue::advanceToNextPresent() {
    std::unique_lock<std::mutex> lock(cursorMutex);
    // The ring counts as full while one slot is still unused; otherwise equal cursors could mean
    // either full or empty. A stop also ends the wait, and then the slot is not queued.
    barrierCondition.wait(lock, [this] { return nextSlot(writeCursor) != barrierCursor || !threadRunning; });
    if (!threadRunning) return false;
    writeCursor = nextSlot(writeCursor);
    lock.unlock();
    cursorCondition.notify_all();
    return true;
}

void PresentQueue::repeatLastPresent() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        // Moving the read cursor back one slot makes it differ from writeCursor, which is what the
        // thread waits for.
        readCursor = previousWriteCursor();
    }
    cursorCondition.notify_all();
}

// Blocks while the thread is working on a present, because presentLoop holds threadMutex until the
// end of its pass.
void PresentQueue::syncWithThread() { std::lock_guard<std::mutex> lock(threadMutex); }

// Returns once this id or a later one is presented, but also when the queue stops or the waiter's
// own flag goes false. A return is therefore no proof that the present was shown. A null
// waiterRunning means there is no such flag.
void PresentQueue::waitForPresentId(uint64_t id, const std::atomic<bool>* waiterRunning) {
    std::unique_lock<std::mutex> lock(presentIdMutex);
    presentIdCondition.wait(lock, [&] {
        return presentedId >= id || !threadRunning || (waiterRunning != nullptr && !*waiterRunning);
    });
}

void PresentQueue::wakeWaiters() {
    { std::lock_guard<std::mutex> lock(presentIdMutex); }
    presentIdCondition.notify_all();
}

uint64_t PresentQueue::presentedIdValue() {
    std::lock_guard<std::mutex> lock(presentIdMutex);
    return presentedId;
}

// Gives the time before which the next frame should not be shown, or 0 for no pacing: on the first
// present, without a target rate, or when the target does not exceed the game's rate. A target of
// 120 over a game rate of 60 gives the last time plus 8333333 ns.
uint64_t PresentQueue::pacingDeadline(uint64_t lastPresentTime, uint32_t targetRate, uint32_t gameRate) {
    if (lastPresentTime == 0 || targetRate == 0 || targetRate <= gameRate) return 0;
    return lastPresentTime + 1000000000ull / targetRate;
}

void PresentQueue::publishPresentedId(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(presentIdMutex);
        presentedId = id;
    }
    presentIdCondition.notify_all();
}

void PresentQueue::updateSwapChainRate(uint32_t rate) {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard<std::mutex> lock(shared.configMutex);
    // A rate of 0xFFFFFFFF, used while none is known, loses to the window's rate in the minimum.
    shared.swapChainRate = std::min(rate, ext.window->getRefreshRate());
}

void PresentQueue::presentLoop() {
    Thread::setCurrentThreadName("Tessera Present");
    Timer::setTimeSource(ext.timeSource);
    SharedQueueResources& shared = *ext.sharedResources;
    PresentSurface& surface = *ext.surface;
    bool swapChainValid = !surface.needsResize();
    lastSwapChainRate = 0xFFFFFFFFu;

    while (threadRunning) {
        uint32_t index = 0;
        bool anotherWaiting = false;
        {
            std::unique_lock<std::mutex> lock(cursorMutex);
            cursorCondition.wait(lock, [this] { return writeCursor != readCursor || !threadRunning; });
            if (!threadRunning) break;
            index = readCursor;
            readCursor = nextSlot(readCursor);
            // Read under the same lock as the slot, so it tells whether a newer present was
            // already queued when this one was taken.
            anotherWaiting = writeCursor != readCursor;
        }
        Present& present = presents[index];
        std::lock_guard<std::mutex> threadLock(threadMutex);

        auto detectRate = [&] {
            ext.window->detectRefreshRate();
            updateSwapChainRate(lastSwapChainRate);
        };
        if (surface.needsResize() || !swapChainValid) {
            swapChainValid = surface.resize();
            if (swapChainValid) shared.setSwapChainSize(surface.width(), surface.height());
            detectRate();
        } else if (ext.window->detectWindowMoved()) {
            detectRate();
        }
        if (surface.displayTimingSupported()) {
            uint32_t rate = surface.displayTimingRate();
            if (rate == 0) rate = 0xFFFFFFFFu;
            if (rate != lastSwapChainRate) {
                updateSwapChainRate(rate);
                lastSwapChainRate = rate;
            }
        }

        const bool dropped = anotherWaiting || surface.isEmpty();
        // A dropped present waits for its workload too, as its framebuffer changes are still
        // applied below.
        if (ext.workloadQueue != nullptr) ext.workloadQueue->waitForWorkloadId(present.workloadId);
        if (!threadRunning) break;
        if (!dropped) {
            showPresent(present, swapChainValid);
        } else {
            // The CPU writes of a dropped present still reach the targets: the present after it
            // carries only what was written since.
            if (!present.framebufferChanges.empty()) {
                std::lock_guard<std::mutex> lock(changesMutex);
                surface.applyFramebufferChanges(present);
            }
            {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                InterpolationRecord& record = shared.interpolationRecords[shared.interpolationRecordIndex];
                // Marks the record's frames as presented, so that nobody waits for frames that
                // will not be shown.
                record.presented = record.total;
            }
            shared.interpolationCondition.notify_all();
            publishPresentedId(present.presentId);
        }
        // A paused present must not free a slot. With write and barrier cursors both at 5, one
        // step too many would put the barrier at 6, and the producer would find the ring full with
        // nothing left to read.
        if (!present.paused) {
            if (!present.framebufferChanges.empty()) {
                // Every change's texture goes back, not only the first one's.
                std::lock_guard<std::mutex> lock(changesMutex);
                surface.releaseFramebufferChanges(present);
                present.framebufferChanges.clear();
            }
            {
                std::lock_guard<std::mutex> lock(cursorMutex);
                barrierCursor = nextSlot(barrierCursor);
            }
            barrierCondition.notify_all();
        }
    }
    if (!surface.isEmpty()) surface.finish();
    Timer::setTimeSource(nullptr);
}

void PresentQueue::showPresent(Present& present, bool& swapChainValid) {
    SharedQueueResources& shared = *ext.sharedResources;
    PresentSurface& surface = *ext.surface;
    uint32_t gameRate = 0;
    uint32_t targetRate = 0;
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        gameRate = shared.gameRate;
        targetRate = shared.targetRate;
    }
    surface.beginPresent();
    uint32_t recordIndex = 0;
    {
        // The index is kept for the whole present, so later frames go on using the same record if
        // the shared index moves.
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        recordIndex = shared.interpolationRecordIndex;
    }
    if (!present.framebufferChanges.empty()) {
        std::lock_guard<std::mutex> lock(changesMutex);
        surface.applyFramebufferChanges(present);
    }

    std::unique_lock<std::mutex> targetLock(shared.renderTargetMutex);
    const uint32_t sampleCount = shared.renderTargetManager.multisampling().sampleCount;
    // Starts unlocked: chooseSource may take it. An interpolated present gives it up again, while
    // any other holds it until its first frame is drawn.
    std::unique_lock<std::mutex> frameLock(shared.frameMutex, std::defer_lock);
    const bool interpolated = surface.chooseSource(present, skipFramebufferLookup, frameLock) && !present.skipInterpolation;
    uint32_t frameTotal = 1;
    if (interpolated) {
        if (frameLock.owns_lock()) frameLock.unlock();
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        frameTotal = std::max<uint32_t>(shared.interpolationRecords[recordIndex].total, 1);
    } else if (!frameLock.owns_lock()) {
        frameLock.lock();
    }

    for (uint32_t i = 0; i < frameTotal; i++) {
        // With a total of 3 and no multisampling, i = 0 draws the plain image with slot -1, and i
        // = 1 and 2 use slots 0 and 1. With two or more samples, i = 0, 1 and 2 use slots 0, 1 and
        // 2.
        const bool interpolatedFrame = frameTotal >= 2 && (i > 0 || sampleCount >= 2);
        int32_t slot = -1;
        bool storeValue = false;
        uint32_t value = 0;
        if (interpolatedFrame) {
            const uint32_t k = sampleCount >= 2 ? i : i - 1;
            // The target lock is released during the wait, so that the frame waited for can be
            // rendered meanwhile.
            targetLock.unlock();
            {
                std::unique_lock<std::mutex> lock(shared.interpolationMutex);
                const InterpolationRecord& record = shared.interpolationRecords[recordIndex];
                shared.interpolationCondition.wait(lock, [&] {
                    return record.rendered > k || (record.rendered == k && record.done) || !threadRunning;
                });
                storeValue = true;
                if (record.rendered > k) {
                    slot = int32_t(k);
                    value = record.presented + 1;
                } else {
                    // The workload thread stopped early: nothing more comes.
                    value = record.total;
                    // Ends the loop: i is at least k here, so this pass draws nothing and no
                    // further one follows.
                    frameTotal = k;
                }
            }
            targetLock.lock();
        } else if (frameTotal == 1) {
            storeValue = true;
            value = UINT32_MAX; // the record's total, read when stored
        }

        bool drawn = false;
        if (i < frameTotal && swapChainValid) {
            drawn = surface.drawFrame(present, slot);
            // A failed draw marks the swap chain invalid, which stops further drawing here and
            // makes the loop resize on the next present.
            swapChainValid = drawn;
        }
        if (frameLock.owns_lock()) frameLock.unlock();
        if (storeValue) {
            {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                InterpolationRecord& record = shared.interpolationRecords[recordIndex];
                record.presented = value == UINT32_MAX ? record.total : value;
            }
            shared.interpolationCondition.notify_all();
        }
        // Published after the first frame, so waiters are not held up by the paced frames that
        // follow.
        if (i == 0) publishPresentedId(present.presentId);
        if (drawn && swapChainValid) {
            const uint64_t deadline = pacingDeadline(lastPresentTime, targetRate, gameRate);
            if (deadline != 0) Timer::sleepUntil(deadline);
            if (surface.presentWaitSupported()) surface.waitForPresent();
            // Taken after the sleep and the surface's wait, so the next deadline counts from when
            // this frame actually went out.
            lastPresentTime = Timer::current();
            swapChainValid = surface.presentFrame();
            presentProfiler.logAndRestart();
        }
    }
}

} // namespace Tessera
