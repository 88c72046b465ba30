// The middle stage of the frame pipeline: a ring of four workloads filled by the display-list
// emulation and turned into GPU frames on the thread "Tessera Workload", with as many in-between
// frames as the target refresh rate asks for; and "Tessera Idle", which keeps the GPU awake.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "common/emulator_configuration.hpp"
#include "common/profiling_timer.hpp"
#include "common/timer.hpp"
#include "common/user_configuration.hpp"
#include "common/workload.hpp"
#include "emulation/neighbours.hpp"

namespace Tessera {

class PresentQueue;
class RenderTarget;
struct RenderTargetKey;
struct SharedQueueResources;

// What one workload's frames are rendered with, from the configuration and the swap chain.
struct WorkloadParameters {
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    float originalAspectRatio = 4.0f / 3.0f;
    float targetAspectRatio = 4.0f / 3.0f;
    float aspectRatioScale = 1.0f;
    float extAspectPercentage = 0.0f;
    uint32_t targetRate = 0;
    bool postBlendNoise = true;
    bool postBlendNoiseNegative = false;
};

// One output frame of a workload.
struct WorkloadFrame {
    const WorkloadParameters* parameters = nullptr;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
    float timeStep = 0.0f;
    // 0 for the display target itself, k + 1 for interpolation target k.
    uint32_t frameNumber = 0;
    // The interpolation target drawn into, or null for the display target.
    RenderTarget* interpolationTarget = nullptr;
    // The pair whose colour target the VI shows; -1 when none was found.
    int32_t displayPair = -1;
    // Whether the matcher pair holds a match (world transforms are blended).
    bool matched = false;
};

// The GPU side of the workload thread: frame matching, the framebuffer pairs' passes and the
// targets they draw into. The framebuffer renderer serves it; everything here runs on the workload
// thread except idleDispatch (idle thread) and releaseTargets (the application, while both queue
// threads are synchronised).
class WorkloadFrameProcessor {
public:
    virtual ~WorkloadFrameProcessor() = default;
    // Chooses the matcher pair for the slot: a repeat of the slot it matched last keeps it.
    virtual void beginWorkload(uint32_t slot, Workload& workload, bool repeat) = 0;
    // Matches the workload against the previous one; called only while a target rate is set.
    virtual void matchFrames(uint32_t slot, Workload& workload) = 0;
    // Renders one frame; the caller holds the shared frame mutex.
    virtual void processFrame(uint32_t slot, Workload& workload, const WorkloadFrame& frame) = 0;
    // A new interpolation target for the display target's address.
    virtual std::unique_ptr<RenderTarget> createInterpolationTarget(uint32_t address, bool highPrecision) = 0;
    // Forgets render framebuffers and dummy targets built on targets about to go.
    virtual void releaseTargets() = 0;
    // One empty compute dispatch on the workload worker; the caller holds the worker mutex.
    virtual void idleDispatch() = 0;
};

class WorkloadQueue : public WorkloadQueueInterface {
public:
    static constexpr uint32_t SlotCount = 4;

    struct External {
        PresentQueue* presentQueue = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        WorkloadFrameProcessor* processor = nullptr;
        // The clock of both threads; null is the platform's.
        TimeSource* timeSource = nullptr;
    };

    // workload_queue.cpp: the ring and its threads.
    WorkloadQueue();
    // Stops and joins both threads; waiters of waitForWorkloadId are released.
    ~WorkloadQueue() override;
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;

    // Starts both threads; false, with a message on standard error and no thread left running,
    // when one cannot be started.
    bool setup(const External& external);
    // Stops and joins both threads; the queue stays usable for waits, which return at once. The
    // application stops both queues before it destroys either, as each queue's thread waits on
    // the other queue.
    void stop();
    Workload& writeWorkload() override { return workloads[writeCursor]; }
    // Display-list thread, after filling the workload at the write cursor: waits (on the cursor
    // condition, not spinning) until the next slot is not the barrier slot, then advances. Returns
    // false without advancing when the queue stopped.
    bool advanceToNextWorkload();
    // The workload written last is processed again (the debugger's paused frame).
    void repeatLastWorkload();
    uint32_t previousWriteCursor() const { return (writeCursor + SlotCount - 1) & (SlotCount - 1); }
    // Returns once the workload thread is between workloads.
    void syncWithThread();
    void waitForWorkloadId(uint64_t id);
    uint64_t processedId();
    void releaseTargets();

    // The frame count and weights: kept across workloads by the workload thread.
    struct FrameCounter {
        uint64_t accumulator = 0;
        uint64_t consumed = 0;
        uint32_t lastGameRate = 0;
        uint32_t lastTargetRate = 0;
        bool waited = false;

        // The number of frames of one workload; `interpolate` false gives 1 and restarts the count.
        uint32_t count(bool interpolate, uint32_t gameRate, uint32_t targetRate);
        // The weights of the next interpolated frame; consumes one game period.
        void weights(uint32_t gameRate, uint32_t targetRate, float& prevWeight, float& curWeight);
    };
    // updateParameters' arithmetic on a copy of the shared facts (no lock taken).
    static WorkloadParameters computeParameters(const UserConfiguration& config, const EmulatorConfiguration& emulator,
                                                const uint32_t viResolution[4], uint32_t swapChainWidth,
                                                uint32_t swapChainHeight, uint32_t swapChainRate);

    Workload workloads[SlotCount];
    uint32_t processCursor = 0;
    uint32_t writeCursor = 0;
    uint32_t barrierCursor = 3;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    // Wakes a producer waiting for the barrier to move.
    std::condition_variable barrierCondition;
    uint64_t processedWorkloadId = 0;
    uint64_t lastPresentId = 0;
    std::mutex workloadIdMutex;
    std::condition_variable workloadIdCondition;
    bool idleActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex workerMutex;
    std::mutex threadMutex;
    std::atomic<bool> threadRunning{false};
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    ProfilingTimer rendererCPUProfiler{120};
    ProfilingTimer rendererGPUProfiler{120};
    ProfilingTimer matchingProfiler{120};
    ProfilingTimer workloadProfiler{120};

private:
    // workload_queue.cpp
    void workloadLoop();
    void idleLoop();
    void processSlot(uint32_t slot);
    // `newPresent`: the workload names a present the one before it did not, so a present shows the
    // current interpolation record.
    WorkloadParameters updateParameters(const Workload& workload, bool newPresent);
    int32_t findDisplayPair(Workload& workload, RenderTargetKey& displayKey);

    External ext;
    FrameCounter frameCounter;
    std::thread workloadThread;
    std::thread idleThread;
};

} // namespace Tessera
