// The workload ring, its thread's frame loop with the in-between frame count and weights, and the
// idle thread.
#include "app/workload_queue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/present_queue.hpp"
#include "app/shared_queue_resources.hpp"
#include "common/platform_utilities.hpp"
#include "framebuffers/render_target.hpp"

namespace Tessera {

namespace {

// The mask wraps the slot around the ring and requires SlotCount to be a power of two. With four
// slots, slot 3 gives 4 & 3 = 0.
constexpr uint32_t nextSlot(uint32_t slot) { return (slot + 1) & (WorkloadQueue::SlotCount - 1); }

} // namespace

WorkloadQueue::WorkloadQueue() {
    for (Workload& workload : workloads) workload.reset();
}

WorkloadQueue::~WorkloadQueue() { stop(); }

// Clears the flag, wakes every place where a thread may be blocked and then joins. It can be
// called again, or after a failed setup: without a thread to join, it just wakes those waiting for
// a workload id, whose test also reads the flag.
void WorkloadQueue::stop() {
    if (!workloadThread.joinable() && !idleThread.joinable()) {
        threadRunning = false;
        { std::lock_guard<std::mutex> lock(workloadIdMutex); }
        workloadIdCondition.notify_all();
        return;
    }
    {
        // Under the mutexes the waiters test the flag with, so that no wake-up is lost.
        std::scoped_lock lock(cursorMutex, idleMutex);
        threadRunning = false;
    }
    cursorCondition.notify_all();
    barrierCondition.notify_all();
    idleCondition.notify_all();
    // The workload thread may be waiting for a present or for the present thread's progress.
    if (ext.presentQueue != nullptr) ext.presentQueue->wakeWaiters();
    // The flag was cleared without this mutex. Taking it once lets a waiter that has just tested
    // the flag go to sleep first, so the notification cannot fall between its test and its sleep.
    // The workload id mutex is taken for the same reason.
    if (ext.sharedResources != nullptr) {
        { std::lock_guard<std::mutex> lock(ext.sharedResources->interpolationMutex); }
        ext.sharedResources->interpolationCondition.notify_all();
    }
    if (workloadThread.joinable()) workloadThread.join();
    if (idleThread.joinable()) idleThread.join();
    {
        std::lock_guard<std::mutex> lock(workloadIdMutex);
    }
    workloadIdCondition.notify_all();
}

// ext and the flag are set before the threads start, because both loops read them at once and
// would end on a false flag. If the second thread cannot be started, stop joins the first.
bool WorkloadQueue::setup(const External& external) {
    ext = external;
    threadRunning = true;
    try {
        workloadThread = std::thread([this] { workloadLoop(); });
        idleThread = std::thread([this] { idleLoop(); });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "Unable to start the workload queue's threads: %s\n", error.what());
        stop();
        return false;
    }
    return true;
}

// Hands the slot at writeCursor to the workload thread and moves on to the next one, waiting while
// that one is still in use. With four slots, barrierCursor at 0 and writeCursor at 3, the next
// slot is 0, so the caller blocks until the workload in slot 0 is finished. False means the queue
// was stopped and the cursor did not move.
bool WorkloadQueue::advanceToNextWorkload() {
    std::unique_lock<std::mutex> lock(cursorMutex);
    barrierCondition.wait(lock, [this] { return nextSlot(writeCursor) != barrierCursor || !threadRunning; });
    if (!threadRunning) return false;
    writeCursor = nextSlot(writeCursor);
    lock.unlock();
    cursorCondition.notify_all();
    return true;
}

// Puts processCursor back so that workloadLoop sees work again and takes the last slot once more.
// The workload must have paused set by then: processSlot would otherwise move barrierCursor a
// second time for the same slot.
void WorkloadQueue::repeatLastWorkload() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        processCursor = previousWriteCursor();
    }
    cursorCondition.notify_all();
}

// processSlot holds this mutex for its whole run, so taking it waits for the workload in progress.
// Nothing stays locked afterwards, and a later workload may start at once.
void WorkloadQueue::syncWithThread() { std::lock_guard<std::mutex> lock(threadMutex); }

// Returns once the first frame of the workload is processed, since processSlot publishes the id
// then; in-between frames may still follow. A stop also ends the wait, with the id possibly not
// reached.
void WorkloadQueue::waitForWorkloadId(uint64_t id) {
    std::unique_lock<std::mutex> lock(workloadIdMutex);
    workloadIdCondition.wait(lock, [&] { return processedWorkloadId >= id || !threadRunning; });
}

uint64_t WorkloadQueue::processedId() {
    std::lock_guard<std::mutex> lock(workloadIdMutex);
    return processedWorkloadId;
}

void WorkloadQueue::releaseTargets() {
    if (ext.processor != nullptr) ext.processor->releaseTargets();
}

// Keeps a balance in which each workload adds targetRate and each output frame takes gameRate, so
// that fractions carry over. From 25 to 60, five workloads get 2, 2, 3, 2 and 3 frames, 12 in all.
// New rates or a workload without interpolation restart the balance. gameRate must not be zero
// when interpolating.
uint32_t WorkloadQueue::FrameCounter::count(bool interpolate, uint32_t gameRate, uint32_t targetRate) {
    if (!interpolate || gameRate != lastGameRate || targetRate != lastTargetRate) {
        accumulator = 0;
        consumed = 0;
        lastGameRate = gameRate;
        lastTargetRate = targetRate;
    }
    if (!interpolate) return 1;
    accumulator += targetRate;
    uint32_t frames = uint32_t((accumulator - consumed) / gameRate);
    // The last frames had to wait for the present thread, so one frame is left out to let it catch
    // up. Its share is consumed as well, which keeps the later weights in step. With one frame
    // due, the cut waits for a later workload.
    if (frames >= 2 && waited) {
        consumed += gameRate;
        frames -= 1;
        waited = false;
    }
    return std::max<uint32_t>(frames, 1);
}

// Turns the balance into the span this frame covers between two game frames. From 20 to 60 the
// three calls give 0 to 0.33, 0.33 to 0.67 and 0.67 to 1. From 25 to 60 the second workload starts
// at -10/60, which is clamped to 0, and ends its first frame at 15/60. Each call consumes one
// frame, so it must run once per rendered frame.
void WorkloadQueue::FrameCounter::weights(uint32_t gameRate, uint32_t targetRate, float& prevWeight,
                                          float& curWeight) {
    auto weight = [&] {
        const float value = float(int64_t(consumed) + int64_t(targetRate) - int64_t(accumulator)) / float(targetRate);
        return std::clamp(value, 0.0f, 1.0f);
    };
    prevWeight = weight();
    consumed += gameRate;
    curWeight = weight();
}

WorkloadParameters WorkloadQueue::computeParameters(const UserConfiguration& config, const EmulatorConfiguration& emulator,
                                                    const uint32_t viResolution[4], uint32_t swapChainWidth,
                                                    uint32_t swapChainHeight, uint32_t swapChainRate) {
    using AspectRatio = UserConfiguration::AspectRatio;
    WorkloadParameters parameters;
    const uint32_t width = viResolution[0];
    const uint32_t height = viResolution[1];
    float original = 4.0f / 3.0f;
    uint32_t minimumHeight = 240;
    if (height != 0) {
        original = float(width) / float(height);
        minimumHeight = std::max<uint32_t>(height, 60);
    }
    const bool swapChainKnown = swapChainWidth != 0 && swapChainHeight != 0;
    float target = original;
    if (config.aspectRatio == AspectRatio::Manual) {
        target = float(config.aspectTarget);
    } else if (config.aspectRatio == AspectRatio::Expand && swapChainKnown) {
        // Expand can widen the picture but not narrow it. A 1920 by 1080 window turns 1.33 into
        // 1.78, while a window taller than the original keeps 1.33.
        target = std::max(original, float(swapChainWidth) / float(swapChainHeight));
    }
    float extPercentage = 0.0f;
    if (config.extAspectRatio == AspectRatio::Expand) {
        extPercentage = 1.0f;
    } else if (config.extAspectRatio == AspectRatio::Manual && swapChainKnown) {
        // Expresses the wanted ratio as a share of the widening available. With an original of
        // 1.33, a target of 2.33 and a wanted 1.83, the share is 0.5. Without any widening it
        // stays 0, which also avoids a division by zero.
        const float wanted = float(config.extAspectTarget) - original;
        const float available = target - original;
        if (wanted > 0.0f && available > 0.0f) extPercentage = std::clamp(wanted / available, 0.0f, 1.0f);
    }
    double multiplier = 1.0;
    switch (config.resolution) {
    case UserConfiguration::Resolution::Manual: multiplier = config.resolutionMultiplier; break;
    case UserConfiguration::Resolution::WindowIntegerScale:
        if (swapChainHeight != 0) {
            // Rounds up, so the picture is rendered at no less than the window's height: 1080 over
            // 240 is 4.5 and gives 5. A window lower than the image still gives 1.
            multiplier = std::max(1.0, std::ceil(double(swapChainHeight) / double(minimumHeight)));
        }
        break;
    default: break;
    }
    parameters.originalAspectRatio = original;
    parameters.targetAspectRatio = target;
    parameters.extAspectPercentage = extPercentage;
    parameters.aspectRatioScale = target / original;
    // The widening goes into the horizontal scale alone. A multiplier of 5 with an aspect scale of
    // 1.33 gives about 6.67 across and 5 down.
    parameters.resolutionScale[0] = float(parameters.aspectRatioScale * multiplier);
    parameters.resolutionScale[1] = float(multiplier);
    parameters.downsampleMultiplier = uint32_t(std::max(config.downsampleMultiplier, 1));
    switch (config.refreshRate) {
    case UserConfiguration::RefreshRate::Manual:
        // A negative setting becomes 0, and a known display rate caps the result. A target rate of
        // 0 makes processSlot render one frame per workload without matching or interpolation.
        parameters.targetRate = uint32_t(std::max(config.refreshRateTarget, 0));
        if (swapChainRate != 0) parameters.targetRate = std::min(parameters.targetRate, swapChainRate);
        break;
    case UserConfiguration::RefreshRate::Display: parameters.targetRate = swapChainRate; break;
    default: parameters.targetRate = 0; break;
    }
    parameters.postBlendNoise = emulator.postBlendNoise;
    parameters.postBlendNoiseNegative = emulator.postBlendNoiseNegative;
    return parameters;
}

WorkloadParameters WorkloadQueue::updateParameters(const Workload& workload, bool newPresent) {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard<std::mutex> configLock(shared.configMutex);
    const bool sizeChanged = shared.swapChainSizeChanged;
    // Taken and lowered under the same lock, so one size change discards the targets once.
    shared.swapChainSizeChanged = false;
    WorkloadParameters parameters =
        computeParameters(shared.userConfig, shared.emulatorConfig, workload.viResolution, shared.swapChainWidth,
                          shared.swapChainHeight, shared.swapChainRate);
    shared.resolutionScale[0] = parameters.resolutionScale[0];
    shared.resolutionScale[1] = parameters.resolutionScale[1];
    shared.targetRate = parameters.targetRate;
    if (shared.discardTargets || sizeChanged) {
        {
            // The present thread must be done with every frame it takes from the targets before
            // they go. A workload naming the same present as the one before had no present queued
            // after it: nobody shows that record's frames, and waiting for them would wait for a
            // present that itself waits for this workload. Only a present already showing the
            // record (a repeat of the paused debugger) is waited for then.
            std::unique_lock<std::mutex> lock(shared.interpolationMutex);
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationRecord& record = shared.interpolationRecords[shared.interpolationRecordIndex];
                const bool shown = newPresent || record.presented != 0;
                return !shown || record.presented >= record.rendered || !threadRunning;
            });
        }
        std::scoped_lock lock(shared.renderTargetMutex, shared.framebufferManagerMutex);
        // The processor lets go of its targets before the manager destroys them. Interpolation
        // targets go too, and processSlot creates them anew when it needs them.
        if (ext.processor != nullptr) ext.processor->releaseTargets();
        shared.renderTargetManager.destroyAll();
        shared.framebufferManager.framebuffers.clear();
        shared.discardTargets = false;
        shared.interpolationTargets.clear();
    }
    if (shared.newConfig) {
        {
            // idleLoop tests the flag under idleMutex, so it is changed there as well. newConfig
            // stays raised until processSlot has run the workload with the new settings.
            std::lock_guard<std::mutex> lock(idleMutex);
            idleActive = shared.userConfig.idleWorkActive;
        }
        idleCondition.notify_all();
    }
    return parameters;
}

// Goes through the pairs from last to first and returns the latest one whose framebuffer the
// present thread marked as displayed, or -1 with displayKey untouched. The walk continues after a
// hit, because chooseSource needs the full address list, newest first.
int32_t WorkloadQueue::findDisplayPair(Workload& workload, RenderTargetKey& displayKey) {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard<std::mutex> lock(shared.framebufferManagerMutex);
    shared.displayedColorAddresses.clear();
    shared.displayedColorAddressSet.clear();
    int32_t displayPair = -1;
    const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
    for (uint32_t i = pairCount; i-- > 0;) {
        const FramebufferPair& pair = workload.fbPairs[i];
        if (pair.drawColorRect.isEmpty()) continue;
        // An address counts once, by the last pair that draws to it. The insertion comes before
        // the depth test, so an address that last served as depth is left out even if an earlier
        // pair drew colour there.
        if (!shared.displayedColorAddressSet.insert(pair.colorAddress).second) continue;
        // A colour image that serves as the depth image writes no picture.
        const bool writesColor = pair.colorAddress != pair.depthAddress;
        if (!writesColor) continue;
        shared.displayedColorAddresses.push_back(pair.colorAddress);
        if (displayPair >= 0) continue;
        const GPUFramebuffer* framebuffer = shared.framebufferManager.find(pair.colorAddress);
        if (framebuffer != nullptr && framebuffer->displayed) {
            displayKey = RenderTargetKey{pair.colorAddress, pair.colorWidth, pair.colorSize, 1};
            displayPair = int32_t(i);
        }
    }
    return displayPair;
}

void WorkloadQueue::workloadLoop() {
    Thread::setCurrentThreadName("Tessera Workload");
    Timer::setTimeSource(ext.timeSource);
    while (threadRunning) {
        uint32_t slot = 0;
        {
            std::unique_lock<std::mutex> lock(cursorMutex);
            cursorCondition.wait(lock, [this] { return writeCursor != processCursor || !threadRunning; });
            if (!threadRunning) break;
            slot = processCursor;
            // The cursor moves before the workload is processed and the lock is dropped, so new
            // workloads can be handed over meanwhile. A repeat requested during processing is
            // picked up in the next round.
            processCursor = nextSlot(processCursor);
        }
        processSlot(slot);
    }
    Timer::setTimeSource(nullptr);
}

// Runs one workload: waits for the present it names, takes the settings, decides the number of
// frames, renders them within the time of one game frame and frees the slot. Progress goes to the
// present thread through the interpolation record.
void WorkloadQueue::processSlot(uint32_t slot) {
    SharedQueueResources& shared = *ext.sharedResources;
    Workload& workload = workloads[slot];
    std::lock_guard<std::mutex> threadLock(threadMutex);
    if (ext.presentQueue != nullptr) ext.presentQueue->waitForPresentId(workload.presentId, &threadRunning);
    if (!threadRunning) return;

    const uint64_t startTime = Timer::current();
    workloadProfiler.start();
    // The comparison has to come before lastPresentId is updated below. findDisplayPair follows
    // this call because it looks up framebuffers that a discard may have cleared.
    const WorkloadParameters parameters = updateParameters(workload, workload.presentId != lastPresentId);
    const bool repeat = workload.paused != 0;
    ext.processor->beginWorkload(slot, workload, repeat);

    RenderTargetKey displayKey{};
    const int32_t displayPair = findDisplayPair(workload, displayKey);

    // How many frames this workload renders.
    const uint32_t targetRate = parameters.targetRate;
    const uint32_t gameRate = workload.gameFrameRate;
    if (targetRate != 0) {
        matchingProfiler.clearAccumulated();
        matchingProfiler.start();
        if (!workload.skipMatching) ext.processor->matchFrames(slot, workload);
        matchingProfiler.end();
        matchingProfiler.log();
    }
    const bool interpolate =
        targetRate != 0 && !repeat && !workload.skipMatching && gameRate != 0 && targetRate > gameRate && displayPair >= 0;
    // The counter is also called for workloads without interpolation when a target rate is set,
    // which resets its balance and yields one frame.
    const uint32_t frameCount = targetRate == 0 ? 1 : frameCounter.count(interpolate, gameRate, targetRate);
    const float timeStep =
        interpolate ? 1.0f / float(targetRate) : (gameRate != 0 ? 1.0f / float(gameRate) : 1.0f / 30.0f);
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        shared.gameRate = gameRate;
    }

    // The record of the present that shows these frames.
    bool newPresent = false;
    uint32_t previousRendered = 0;
    {
        std::unique_lock<std::mutex> lock(shared.interpolationMutex);
        // Two records take turns, so the present thread can finish with the previous one while
        // this one fills. A workload with the same present reuses its record; if it interpolates,
        // it first waits until frames already being shown from it are finished.
        if (workload.presentId != lastPresentId) {
            newPresent = true;
            previousRendered = shared.interpolationRecords[shared.interpolationRecordIndex].rendered;
            shared.interpolationRecordIndex ^= 1;
            lastPresentId = workload.presentId;
        } else if (interpolate) {
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationRecord& record = shared.interpolationRecords[shared.interpolationRecordIndex];
                return record.presented == 0 || record.presented >= record.rendered || !threadRunning;
            });
        }
        shared.interpolationRecords[shared.interpolationRecordIndex] = InterpolationRecord{0, 0, frameCount, false};
    }
    shared.interpolationCondition.notify_all();
    const uint32_t currentRecord = shared.interpolationRecordIndex;
    const uint32_t previousRecord = currentRecord ^ 1;

    uint32_t sampleCount = 1;
    {
        std::lock_guard<std::mutex> lock(shared.renderTargetMutex);
        sampleCount = shared.renderTargetManager.multisampling().sampleCount;
        // Without multisampling the first frame is not given an interpolation target, so three
        // frames need two of them; with multisampling all three need one. This must agree with the
        // choice of toInterpolationTarget below.
        const uint32_t needed = (sampleCount < 2 || !interpolate) ? frameCount - 1 : frameCount;
        while (shared.interpolationTargets.size() < needed) {
            shared.interpolationTargets.push_back(
                ext.processor->createInterpolationTarget(displayKey.address, shared.renderTargetManager.usesHDR));
        }
    }

    // The time budget is one game frame.
    const int64_t frameTime = gameRate != 0 ? 1000000 / int64_t(gameRate) : 0;
    const int64_t remaining = frameTime - Timer::deltaMicroseconds(startTime);
    const int64_t perFrame = remaining / int64_t(frameCount);
    const uint64_t budgetStart = Timer::current();
    int64_t processingTotal = 0;
    uint32_t renderedFrames = 0;
    uint32_t targetsUsed = 0;
    bool skippedFrames = false;
    bool endedEarly = false;

    for (uint32_t i = 0; i < frameCount && threadRunning; i++) {
        if (i > 0 && frameTime != 0) {
            const int64_t elapsed = Timer::deltaMicroseconds(budgetStart);
            const int64_t average = renderedFrames > 0 ? processingTotal / renderedFrames : 0;
            // A frame is dropped when its start is late or when an average frame would overrun the
            // budget. With 50000 microseconds per game frame, 5000 of them spent on setup and
            // three frames, each has 15000, so the second is dropped if 16000 have passed. Its
            // share is consumed, so the next weights still match the time. The first frame is not
            // subject to this test.
            if (elapsed > int64_t(i) * perFrame || elapsed + average > remaining) {
                frameCounter.consumed += gameRate;
                skippedFrames = true;
                continue;
            }
        }

        WorkloadFrame frame;
        frame.parameters = &parameters;
        frame.timeStep = timeStep;
        frame.displayPair = displayPair;
        if (interpolate) {
            frameCounter.weights(gameRate, targetRate, frame.prevFrameWeight, frame.curFrameWeight);
        } else if (repeat) {
            // The debugger's paused frame is shown at the weight it chose.
            frame.curFrameWeight = workload.debuggerState.pausedWeight;
            frame.prevFrameWeight = 1.0f - frame.curFrameWeight;
        } else {
            frame.curFrameWeight = 1.0f;
            frame.prevFrameWeight = 0.0f;
        }

        const bool toInterpolationTarget = interpolate && (i > 0 || sampleCount >= 2);
        if (toInterpolationTarget) {
            // Counts the targets filled and not the loop index, so dropped frames leave no gaps in
            // the targets.
            const uint32_t k = targetsUsed++;
            frame.frameNumber = k + 1;
            if (newPresent && previousRendered != 0 && k < previousRendered) {
                // The present thread may still be showing this target for the previous present.
                std::unique_lock<std::mutex> lock(shared.interpolationMutex);
                const InterpolationRecord& previous = shared.interpolationRecords[previousRecord];
                // Target k is free once more than k frames of the previous present were shown.
                // With one shown, target 0 can be drawn at once and target 1 has to wait. The wait
                // is noted so that count can leave out a frame next time.
                if (previous.presented <= k) {
                    frameCounter.waited = true;
                    shared.interpolationCondition.wait(lock, [&] { return previous.presented > k || !threadRunning; });
                }
            }
            std::lock_guard<std::mutex> lock(shared.renderTargetMutex);
            if (k < shared.interpolationTargets.size()) frame.interpolationTarget = shared.interpolationTargets[k].get();
        }

        {
            // The frame mutex keeps applyFramebufferChanges away from the targets while they are
            // drawn, and the worker mutex keeps idleDispatch from running at the same time.
            std::lock_guard<std::mutex> frameLock(shared.frameMutex);
            std::lock_guard<std::mutex> workerLock(workerMutex);
            rendererCPUProfiler.start();
            ext.processor->processFrame(slot, workload, frame);
            processingTotal += int64_t(rendererCPUProfiler.end());
            rendererCPUProfiler.log();
            rendererCPUProfiler.clearAccumulated();
        }
        renderedFrames++;

        // Published after the first frame, so those in waitForWorkloadId need not wait for the
        // in-between frames.
        if (i == 0) {
            {
                std::lock_guard<std::mutex> lock(workloadIdMutex);
                processedWorkloadId = workload.workloadId;
            }
            workloadIdCondition.notify_all();
        }

        if (toInterpolationTarget) {
            bool newerWaiting = false;
            {
                std::lock_guard<std::mutex> lock(cursorMutex);
                // This workload's slot is already behind processCursor, so a difference means that
                // another one waits. After the last frame there is nothing left to cut short.
                newerWaiting = (i + 1 < frameCount) && processCursor != writeCursor;
            }
            {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                InterpolationRecord& record = shared.interpolationRecords[currentRecord];
                // done and the final count change under one lock, so the present thread cannot see
                // the end without the last frame.
                record.done = newerWaiting;
                record.rendered++;
            }
            shared.interpolationCondition.notify_all();
            if (newerWaiting) {
                // Consumes the frames that will not be rendered. Stopping after the second of five
                // at a game rate of 20 adds 3 times 20, as if they had been shown.
                frameCounter.consumed += uint64_t(frameCount - i - 1) * gameRate;
                endedEarly = true;
                break;
            }
        }
    }

    // Dropped frames keep rendered below the announced count, so done has to tell the present
    // thread that no more will come. An early end has already set it.
    if (skippedFrames && !endedEarly) {
        {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            shared.interpolationRecords[currentRecord].done = true;
        }
        shared.interpolationCondition.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        if (shared.newConfig) {
            shared.newConfig = false;
            shared.configApplied = true;
        }
    }
    // Gives the slot back to advanceToNextWorkload, after which the workload may be overwritten. A
    // repeat's slot was given back on its first run, and moving the cursor again would free one
    // still in use.
    if (!repeat) {
        {
            std::lock_guard<std::mutex> lock(cursorMutex);
            barrierCursor = nextSlot(barrierCursor);
        }
        barrierCondition.notify_all();
    }
    workloadProfiler.end();
    workloadProfiler.log();
    workloadProfiler.clearAccumulated();
}

// Sleeps until the configuration turns idle work on, then dispatches about once per millisecond.
// The try-lock skips a round while a frame is being processed, so the idle thread does not queue
// up behind it.
void WorkloadQueue::idleLoop() {
    Thread::setCurrentThreadName("Tessera Idle");
    while (threadRunning) {
        {
            std::unique_lock<std::mutex> lock(idleMutex);
            idleCondition.wait(lock, [this] { return idleActive || !threadRunning; });
        }
        if (!threadRunning) break;
        std::unique_lock<std::mutex> workerLock(workerMutex, std::try_to_lock);
        if (workerLock.owns_lock() && ext.processor != nullptr) ext.processor->idleDispatch();
        // Released before the sleep, or the workload thread could be held up for the whole
        // millisecond.
        workerLock = {};
        Thread::sleepMilliseconds(1);
    }
}

} // namespace Tessera
