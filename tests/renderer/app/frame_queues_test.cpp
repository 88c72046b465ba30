// The workload and present rings on fakes of their GPU sides: cursors and barriers, the frame
// count and weights, in-between frames handed from one thread to the other, dropped presents and
// teardown while a thread waits.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "app/frame_hand_over.hpp"
#include "app/present_queue.hpp"
#include "app/shared_queue_resources.hpp"
#include "app/workload_queue.hpp"
#include "framebuffers/render_target.hpp"
#include "textures/texture_cache.hpp"

namespace frame_queues_test {
namespace {

using namespace Tessera;
using namespace std::chrono_literals;

// A clock that moves only by sleeps and by one microsecond per reading, so that pacing and
// budgets do not depend on how slow the machine is.
class FakeClock : public TimeSource {
public:
    // fetch_add returns the old value, so the step is added again to return the new one. Each
    // reading is therefore later than the one before, even when several threads read.
    uint64_t now() override { return time.fetch_add(1000) + 1000; }
    // Returns at once and only moves the time forward, so a paced run takes no real time for its
    // sleeps.
    void sleepFor(uint64_t nanoseconds) override { time.fetch_add(nanoseconds); }
    // Starts at one second and not at zero, since pacingDeadline treats a previous time of zero as
    // no previous frame.
    std::atomic<uint64_t> time{1000000000};
};

// Opens once; every waiter passes from then on.
class Gate {
public:
    // The flag changes under the mutex, so a thread between its check and its wait cannot miss the
    // notification. Nothing sets it back: a pass after the opening returns immediately.
    void open() {
        { std::lock_guard<std::mutex> lock(mutex); opened = true; }
        condition.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool opened = false;
};

// Copies of the values and not a pointer to the workload, because the slot in the ring is filled
// again for later workloads.
struct RenderedFrame {
    uint64_t workloadId;
    float prevFrameWeight;
    float curFrameWeight;
    uint32_t frameNumber;
};

// Records which frames the workload thread asks for, and with which weights, instead of rendering
// them. A test can hold the thread inside one chosen workload: entered tells that it has arrived
// and gate lets it go on.
class FakeProcessor : public WorkloadFrameProcessor {
public:
    void beginWorkload(uint32_t, Workload&, bool) override {}
    void matchFrames(uint32_t, Workload&) override {}
    void processFrame(uint32_t, Workload& workload, const WorkloadFrame& frame) override {
        // Holds only frame 0 of the chosen workload, before it is recorded and before the mutex is
        // taken. The test can then queue more work, or read the recorded frames, while the thread
        // stands at a known point.
        if (blockWorkload != 0 && workload.workloadId == blockWorkload && frame.frameNumber == 0) {
            entered.open();
            gate.pass();
        }
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({workload.workloadId, frame.prevFrameWeight, frame.curFrameWeight, frame.frameNumber});
    }
    // Makes real RenderTarget objects, so the number of interpolation targets the queue keeps can
    // be checked although nothing is drawn into them.
    std::unique_ptr<RenderTarget> createInterpolationTarget(uint32_t address, bool highPrecision) override {
        return std::make_unique<RenderTarget>(address, 1, kiln::RenderMultisampling{}, highPrecision);
    }
    void releaseTargets() override { releases++; }
    void idleDispatch() override { idleDispatches++; }

    // Returns a copy in the order of rendering, taken under the mutex, so the caller can go
    // through it while the thread records more.
    std::vector<RenderedFrame> framesOf(uint64_t workloadId) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<RenderedFrame> result;
        for (const RenderedFrame& frame : frames) {
            if (frame.workloadId == workloadId) result.push_back(frame);
        }
        return result;
    }

    // Read by the workload thread without a lock, so tests set it before they start the queue.
    // Zero, which no test uses as a workload id, holds nothing.
    uint64_t blockWorkload = 0;
    Gate entered;
    Gate gate;
    std::mutex mutex;
    std::vector<RenderedFrame> frames;
    std::atomic<int> releases{0};
    std::atomic<int> idleDispatches{0};
};

class FakeWindow : public PresentWindowInterface {
public:
    bool detectWindowMoved() override { return false; }
    void detectRefreshRate() override {}
    uint32_t getRefreshRate() const override { return 60; }
};

// One drawFrame call. A slot of -1 means the display target, which holds frame 0; slots from 0 on
// are indices into the interpolation targets, which hold the in-between frames.
struct DrawnFrame {
    uint64_t presentId;
    int32_t slot;
    // The interpolation target drawn from still existed (always true for the display target).
    bool targetThere;
};

// Takes the place of the swap chain. It records draws and presents under one mutex, counts
// framebuffer changes, and has two places where the present thread can be held: at its first
// resize check and at one chosen present.
class FakeSurface : public PresentSurface {
public:
    bool needsResize() override {
        // The first call alone stops at the gate, which lets a test queue several presents before
        // the thread looks at any. A test that has no use for this must open startGate itself, or
        // nothing is ever shown.
        if (firstCall.exchange(false)) startGate.pass();
        return false;
    }
    bool resize() override { return true; }
    uint32_t width() override { return 640; }
    uint32_t height() override { return 480; }
    bool isEmpty() override { return empty; }
    uint32_t displayTimingRate() override { return 0; }
    bool displayTimingSupported() override { return false; }
    bool presentWaitSupported() override { return false; }
    void applyFramebufferChanges(Present& present) override { appliedChanges += int(present.framebufferChanges.size()); }
    void releaseFramebufferChanges(Present& present) override { releasedChanges += int(present.framebufferChanges.size()); }
    bool chooseSource(Present&, bool, std::unique_lock<std::mutex>&) override { return rendered; }
    // A slot counts as present when it lies within the current list of interpolation targets.
    // Without shared set, in-between frames are recorded as having no target, so targetThere means
    // something only in the test that sets it.
    bool drawFrame(const Present& present, int32_t slot) override {
        // The present queue holds the render-target mutex here.
        const bool targetThere = slot < 0 || (shared != nullptr && size_t(slot) < shared->interpolationTargets.size());
        std::lock_guard<std::mutex> lock(mutex);
        drawn.push_back({present.presentId, slot, targetThere});
        return true;
    }
    void waitForPresent() override {}
    // Records and notifies first and blocks afterwards, with the mutex released. A present held at
    // the gate is therefore already counted by waitForPresents, and drawnFrames can still be read.
    bool presentFrame() override {
        DrawnFrame last{};
        {
            std::lock_guard<std::mutex> lock(mutex);
            presentTimes.push_back(Timer::current());
            if (!drawn.empty()) last = drawn.back();
        }
        condition.notify_all();
        if (blockPresentId != 0 && last.presentId == blockPresentId && last.slot == blockSlot) {
            presentEntered.open();
            presentGate.pass();
        }
        return true;
    }
    void finish() override {}

    // The count is the total since the start of the test, not the number of further presents.
    void waitForPresents(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return presentTimes.size() >= count; });
    }
    std::vector<DrawnFrame> drawnFrames() {
        std::lock_guard<std::mutex> lock(mutex);
        return drawn;
    }

    std::atomic<bool> firstCall{true};
    Gate startGate;
    std::atomic<bool> empty{false};
    std::atomic<bool> rendered{true};
    std::atomic<int> appliedChanges{0};
    std::atomic<int> releasedChanges{0};
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<DrawnFrame> drawn;
    std::vector<uint64_t> presentTimes;
    // Set to see which interpolation targets exist while a frame is drawn.
    SharedQueueResources* shared = nullptr;
    // The present of this frame waits at its swap-chain present until presentGate opens.
    uint64_t blockPresentId = 0;
    // The default picks frame 0, from the display target; 0 would be the first in-between frame.
    int32_t blockSlot = -1;
    Gate presentEntered;
    Gate presentGate;
};

// A game at `gameRate` shown at a manual 60 Hz: one pair drawing into a framebuffer that was shown.
void configureInterpolation(SharedQueueResources& shared, uint32_t targetRate) {
    UserConfiguration config;
    config.refreshRate = UserConfiguration::RefreshRate::Manual;
    config.refreshRateTarget = int32_t(targetRate);
    config.idleWorkActive = false;
    shared.handOverUserConfig(config, false);
    // The address is the one fillWorkload draws to. The queue makes in-between frames only for a
    // framebuffer marked as displayed, so without this line each workload would have a single
    // frame.
    shared.framebufferManager.framebuffers[0x100000].displayed = true;
}

// Fills a ring slot that may have been used before, so the fields the tests rely on are set again
// each time, and the pair list is resized only when it is empty.
void fillWorkload(Workload& workload, uint64_t workloadId, uint64_t presentId, uint32_t gameRate) {
    workload.workloadId = workloadId;
    workload.presentId = presentId;
    workload.gameFrameRate = gameRate;
    workload.viResolution[0] = 320;
    workload.viResolution[1] = 240;
    if (workload.fbPairs.empty()) workload.fbPairs.resize(1);
    FramebufferPair& pair = workload.fbPairs[0];
    pair.colorAddress = 0x100000;
    pair.colorWidth = 320;
    pair.colorSize = 2;
    pair.depthAddress = 0x200000;
    // The rectangle has two fractional bits: 320 << 2 is 1280, which stands for 320 pixels.
    pair.drawColorRect = FixedPointRect(0, 0, 320 << 2, 240 << 2);
    workload.fbPairCount = 1;
}

TEST(FrameCounter, CountsAndWeightsFollowTheTargetRate) {
    struct Case {
        const char* name;
        bool interpolate;
        uint32_t gameRate, targetRate;
        std::vector<uint32_t> counts; // successive workloads
    };
    // Where the target is no multiple of the game's rate, the fraction is carried over. 60 / 25 is
    // 2.4, so the running totals 2.4, 4.8, 7.2, 9.6 and 12 round down to 2, 4, 7, 9 and 12, which
    // gives the counts 2, 2, 3, 2, 3. For 144 / 30 = 4.8 the first workload gets 4 and the next
    // four get 5.
    const Case cases[] = {
        {"20 into 60", true, 20, 60, {3, 3, 3}},
        {"25 into 60", true, 25, 60, {2, 2, 3, 2, 3}},
        {"30 into 144", true, 30, 144, {4, 5, 5, 5, 5}},
        {"no interpolation", false, 20, 60, {1, 1}},
    };
    for (const Case& c : cases) {
        // One counter serves a whole row, because each count depends on what the workloads before
        // it left over.
        WorkloadQueue::FrameCounter counter;
        for (uint32_t expected : c.counts) {
            const uint32_t count = counter.count(c.interpolate, c.gameRate, c.targetRate);
            EXPECT_EQ(count, expected) << c.name;
            if (!c.interpolate) continue;
            for (uint32_t i = 0; i < count; i++) {
                float previous = 0, current = 0;
                // weights moves the counter on by one frame, so it has to be called exactly once
                // for each frame that count announced.
                counter.weights(c.gameRate, c.targetRate, previous, current);
                EXPECT_LE(previous, current) << c.name;
            }
        }
    }

    WorkloadQueue::FrameCounter counter;
    ASSERT_EQ(counter.count(true, 20, 60), 3u);
    // Each frame starts at the weight where the one before it ended, and the last ends at 1, the
    // new workload's own picture.
    const std::pair<float, float> expected[] = {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}};
    for (const auto& [previous, current] : expected) {
        float p = -1, c = -1;
        counter.weights(20, 60, p, c);
        EXPECT_FLOAT_EQ(p, previous);
        EXPECT_FLOAT_EQ(c, current);
    }
    // A present that made the workload thread wait costs the next workload one frame.
    counter.waited = true;
    EXPECT_EQ(counter.count(true, 20, 60), 2u);
    EXPECT_FALSE(counter.waited);
    // A change of rate starts the count again.
    EXPECT_EQ(counter.count(true, 30, 60), 2u);
    // 60 / 30 gives two frames, and the frames used up at the old rate no longer count.
    EXPECT_EQ(counter.consumed, 0u);
}

TEST(WorkloadParameters, AspectResolutionAndRateFollowTheConfiguration) {
    using AspectRatio = UserConfiguration::AspectRatio;
    using Resolution = UserConfiguration::Resolution;
    using RefreshRate = UserConfiguration::RefreshRate;
    // The fields up to swapRate are inputs; the rest are the expected parameters. A targetRate of
    // 0 is what the Original refresh setting gives.
    struct Case {
        const char* name;
        AspectRatio aspect;
        AspectRatio extAspect;
        Resolution resolution;
        RefreshRate refresh;
        uint32_t viWidth, viHeight, swapWidth, swapHeight, swapRate;
        float original, target, extPercentage, scaleX, scaleY;
        uint32_t targetRate;
    };
    const float wide = 1920.0f / 1080.0f;
    // An integer window scale is rounded up: 1080 / 240 is 4.5 and becomes 5, and the horizontal
    // scale is widened by the ratio of the aspects, 5 * (16/9) / (4/3) = 6.67. With no VI height,
    // 240 lines are assumed, so 480 gives 2. A height of 30 counts as 60 for the scale, 480 / 60 =
    // 8, but the aspect still uses the real 320 / 30.
    const Case cases[] = {
        {"original", AspectRatio::Original, AspectRatio::Original, Resolution::Original, RefreshRate::Original, 320, 240,
         1920, 1080, 60, 4.0f / 3.0f, 4.0f / 3.0f, 0.0f, 1.0f, 1.0f, 0},
        {"expand to the window", AspectRatio::Expand, AspectRatio::Expand, Resolution::WindowIntegerScale,
         RefreshRate::Display, 320, 240, 1920, 1080, 144, 4.0f / 3.0f, wide, 1.0f, wide / (4.0f / 3.0f) * 5.0f, 5.0f,
         144},
        {"expand without a swap chain", AspectRatio::Expand, AspectRatio::Manual, Resolution::WindowIntegerScale,
         RefreshRate::Manual, 320, 240, 0, 0, 0, 4.0f / 3.0f, 4.0f / 3.0f, 0.0f, 1.0f, 1.0f, 60},
        {"no VI height", AspectRatio::Original, AspectRatio::Original, Resolution::WindowIntegerScale,
         RefreshRate::Manual, 0, 0, 640, 480, 50, 4.0f / 3.0f, 4.0f / 3.0f, 0.0f, 2.0f, 2.0f, 50},
        {"a tiny VI height counts as 60 lines", AspectRatio::Original, AspectRatio::Original,
         Resolution::WindowIntegerScale, RefreshRate::Original, 320, 30, 640, 480, 60, 320.0f / 30.0f,
         320.0f / 30.0f, 0.0f, 8.0f, 8.0f, 0},
        {"manual", AspectRatio::Manual, AspectRatio::Manual, Resolution::Manual, RefreshRate::Manual, 320, 240, 1920,
         1080, 0, 4.0f / 3.0f, 2.0f, 0.25f, 1.5f * 3.0f, 3.0f, 60},
    };
    for (const Case& c : cases) {
        UserConfiguration config;
        config.aspectRatio = c.aspect;
        config.extAspectRatio = c.extAspect;
        config.resolution = c.resolution;
        config.resolutionMultiplier = 3.0;
        config.refreshRate = c.refresh;
        config.refreshRateTarget = 60;
        config.aspectTarget = 2.0;
        // Places the extended target a quarter of the way from 4:3 to 2.0, at 1.5. The percentage
        // is (1.5 - 1.333) / (2.0 - 1.333) = 0.25, as the manual row expects.
        config.extAspectTarget = 4.0 / 3.0 + (2.0 - 4.0 / 3.0) / 4.0;
        const uint32_t vi[4] = {c.viWidth, c.viHeight, 0, 0};
        const WorkloadParameters p =
            WorkloadQueue::computeParameters(config, EmulatorConfiguration{}, vi, c.swapWidth, c.swapHeight, c.swapRate);
        EXPECT_FLOAT_EQ(p.originalAspectRatio, c.original) << c.name;
        EXPECT_FLOAT_EQ(p.targetAspectRatio, c.target) << c.name;
        EXPECT_NEAR(p.extAspectPercentage, c.extPercentage, 1e-5) << c.name;
        EXPECT_FLOAT_EQ(p.resolutionScale[0], c.scaleX) << c.name;
        EXPECT_FLOAT_EQ(p.resolutionScale[1], c.scaleY) << c.name;
        EXPECT_EQ(p.targetRate, c.targetRate) << c.name;
    }
    // A manual rate above the display's is capped at the display's.
    UserConfiguration config;
    config.refreshRate = RefreshRate::Manual;
    config.refreshRateTarget = 240;
    const uint32_t vi[4] = {320, 240, 0, 0};
    EXPECT_EQ(WorkloadQueue::computeParameters(config, {}, vi, 640, 480, 75).targetRate, 75u);
}

// The arguments are the previous present's time, the target rate and the game's rate. A result of
// 0 means no waiting: there was no previous present, no target, or the game already runs at the
// target. Otherwise one period is added, 1000000000 / 60 = 16666666 nanoseconds. A game rate of 0
// is still paced.
TEST(PresentQueue, PacingOnlyWhileInterpolating) {
    EXPECT_EQ(PresentQueue::pacingDeadline(0, 60, 20), 0u);
    EXPECT_EQ(PresentQueue::pacingDeadline(1000, 0, 20), 0u);
    EXPECT_EQ(PresentQueue::pacingDeadline(1000, 20, 20), 0u);
    EXPECT_EQ(PresentQueue::pacingDeadline(1000, 60, 20), 1000u + 16666666u);
    EXPECT_EQ(PresentQueue::pacingDeadline(1000, 60, 0), 1000u + 16666666u);
}

// A workload queue with no present queue behind it. The queue is declared last and so destroyed
// first, while the resources, processor and clock that its thread uses still exist.
struct Workloads {
    SharedQueueResources shared;
    FakeProcessor processor;
    FakeClock clock;
    WorkloadQueue queue;

    void start() { ASSERT_TRUE(queue.setup({nullptr, &shared, &processor, &clock})); }
};

TEST(WorkloadQueue, ProducerWaitsAtTheBarrierUntilAWorkloadIsDone) {
    Workloads w;
    w.processor.blockWorkload = 1;
    w.start();
    fillWorkload(w.queue.writeWorkload(), 1, 0, 0);
    ASSERT_TRUE(w.queue.advanceToNextWorkload());
    // Waits until the thread is inside workload 1, so that the advances below meet a workload that
    // is certainly unfinished.
    w.processor.entered.pass();
    fillWorkload(w.queue.writeWorkload(), 2, 0, 0);
    ASSERT_TRUE(w.queue.advanceToNextWorkload());
    fillWorkload(w.queue.writeWorkload(), 3, 0, 0);
    // The third slot would be the one the matcher still compares with.
    auto third = std::async(std::launch::async, [&] { return w.queue.advanceToNextWorkload(); });
    // The advance must still be blocked after this time. A slow machine cannot make the check
    // fail, since a late start also leaves the future unfinished.
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
    w.processor.gate.open();
    EXPECT_TRUE(third.get());
    w.queue.waitForWorkloadId(3);
    EXPECT_EQ(w.queue.processedId(), 3u);
    // The configuration was applied with the first workload.
    std::lock_guard<std::mutex> lock(w.shared.configMutex);
    EXPECT_TRUE(w.shared.configApplied);
    EXPECT_FALSE(w.shared.newConfig);
    EXPECT_FALSE(w.shared.discardTargets);
}

TEST(WorkloadQueue, InterpolatedWorkloadStopsEarlyForANewerOne) {
    Workloads w;
    configureInterpolation(w.shared, 60);
    w.processor.blockWorkload = 1;
    w.start();
    fillWorkload(w.queue.writeWorkload(), 1, 0, 20);
    ASSERT_TRUE(w.queue.advanceToNextWorkload());
    // Workload 2 has to arrive while workload 1 is still in frame 0. That makes the place where
    // workload 1 gives way the same in every run.
    w.processor.entered.pass();
    fillWorkload(w.queue.writeWorkload(), 2, 0, 20);
    ASSERT_TRUE(w.queue.advanceToNextWorkload());
    w.processor.gate.open();
    w.queue.waitForWorkloadId(2);
    w.queue.syncWithThread();

    // Workload 1 had frame 0 and the first in-between frame, then gave way.
    const std::vector<RenderedFrame> first = w.processor.framesOf(1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].frameNumber, 0u);
    EXPECT_FLOAT_EQ(first[0].curFrameWeight, 1.0f / 3.0f);
    EXPECT_EQ(first[1].frameNumber, 1u);
    EXPECT_FLOAT_EQ(first[1].curFrameWeight, 2.0f / 3.0f);
    // Workload 2 rendered its three frames, weights starting as if workload 1 had run to its end.
    const std::vector<RenderedFrame> second = w.processor.framesOf(2);
    ASSERT_EQ(second.size(), 3u);
    // Workload 1 lost its third frame, yet this one starts at weight 0 and not at 2/3: the skipped
    // frame was counted as used.
    EXPECT_FLOAT_EQ(second[0].prevFrameWeight, 0.0f);
    EXPECT_FLOAT_EQ(second[2].curFrameWeight, 1.0f);
    std::lock_guard<std::mutex> lock(w.shared.interpolationMutex);
    const InterpolationRecord& record = w.shared.interpolationRecords[w.shared.interpolationRecordIndex];
    // The total counts all three frames of workload 2, while rendered counts the two in-between
    // ones, since frame 0 goes to the display target. Two interpolation targets are enough for
    // them.
    EXPECT_EQ(record.total, 3u);
    EXPECT_EQ(record.rendered, 2u);
    EXPECT_FALSE(record.done);
    EXPECT_EQ(w.shared.interpolationTargets.size(), 2u);
}

TEST(WorkloadQueue, WithoutADisplayedFramebufferOneFrame) {
    Workloads w;
    configureInterpolation(w.shared, 60);
    // Takes back one condition of configureInterpolation and leaves the rates at 20 and 60, so the
    // missing display mark alone accounts for the single frame.
    w.shared.framebufferManager.framebuffers[0x100000].displayed = false;
    w.start();
    fillWorkload(w.queue.writeWorkload(), 1, 0, 20);
    ASSERT_TRUE(w.queue.advanceToNextWorkload());
    w.queue.waitForWorkloadId(1);
    w.queue.syncWithThread();
    const std::vector<RenderedFrame> frames = w.processor.framesOf(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].prevFrameWeight, 0.0f);
    EXPECT_EQ(frames[0].curFrameWeight, 1.0f);
}

TEST(WorkloadQueue, ARepeatIsShownAtThePausedWeightAndKeepsTheBarrier) {
    Workloads w;
    configureInterpolation(w.shared, 60);
    w.start();
    Workload& workload = w.queue.writeWorkload();
    fillWorkload(workload, 1, 0, 20);
    ASSERT_TRUE(w.queue.advanceToNextWorkload());
    w.queue.waitForWorkloadId(1);
    // The thread must be done with the slot before the test reads the barrier and rewrites the
    // workload in place, because both are shared with it.
    w.queue.syncWithThread();
    const uint32_t barrier = w.queue.barrierCursor;
    // The debugger rewrites the last workload and has it processed again.
    workload.workloadId = 2;
    workload.paused = 1;
    workload.debuggerState.pausedWeight = 0.25f;
    w.queue.repeatLastWorkload();
    w.queue.waitForWorkloadId(2);
    w.queue.syncWithThread();
    const std::vector<RenderedFrame> frames = w.processor.framesOf(2);
    // The rates would give three frames, but a paused workload is rendered once. Its current
    // weight is the paused weight, 0.25, and the previous weight is the rest, 1 - 0.25 = 0.75.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FLOAT_EQ(frames[0].curFrameWeight, 0.25f);
    EXPECT_FLOAT_EQ(frames[0].prevFrameWeight, 0.75f);
    // A repeat uses the last slot again and fills no new one, so the barrier that holds back the
    // producer must not move.
    EXPECT_EQ(w.queue.barrierCursor, barrier);
}

// Workloads and presents as the emulation queues them: each workload names the present before
// it, each present the workload before it.
struct Pipeline {
    SharedQueueResources shared;
    FakeProcessor processor;
    FakeWindow window;
    FakeSurface surface;
    // Each thread has a clock of its own, so the pacing sleeps of one do not use up time on the
    // other's.
    FakeClock workloadClock;
    FakeClock presentClock;
    // Held by pointer so that end can destroy the two queues at a chosen moment and in a chosen
    // order.
    std::unique_ptr<PresentQueue> presents = std::make_unique<PresentQueue>();
    std::unique_ptr<WorkloadQueue> workloads = std::make_unique<WorkloadQueue>();
    uint64_t lastWorkloadId = 0;
    uint64_t lastPresentId = 0;

    void start() {
        // The present queue is set up first and already gets the address of the workload queue;
        // both objects therefore have to exist before either setup runs.
        ASSERT_TRUE(presents->setup({&window, &surface, workloads.get(), &shared, &presentClock}));
        ASSERT_TRUE(workloads->setup({presents.get(), &shared, &processor, &workloadClock}));
    }
    void submitWorkload(uint32_t gameRate) {
        // The present id is that of the last present submitted, so the first workload names
        // present 0, and workload 2 names present 1.
        fillWorkload(workloads->writeWorkload(), ++lastWorkloadId, lastPresentId, gameRate);
        ASSERT_TRUE(workloads->advanceToNextWorkload());
    }
    void submitPresent() {
        Present& present = presents->writePresent();
        present.presentId = ++lastPresentId;
        present.workloadId = lastWorkloadId;
        ASSERT_TRUE(presents->advanceToNextPresent());
    }
    // The application's order: both threads stop, workloads first, before either queue goes.
    void end() {
        workloads->stop();
        presents->stop();
        workloads.reset();
        presents.reset();
    }
};

TEST(FrameQueues, TwentyFramesPerSecondShownAtSixtyGiveThreePresentsEach) {
    Pipeline p;
    configureInterpolation(p.shared, 60);
    p.start();
    p.surface.startGate.open();
    for (uint32_t frame = 1; frame <= 3; frame++) {
        p.submitWorkload(20);
        p.submitPresent();
        // Waits for all three presents of a frame before the next workload goes in. A newer
        // workload would make the current one give up its remaining in-between frames, and the
        // total of nine would not be reached.
        p.surface.waitForPresents(3 * frame);
    }
    p.presents->waitForPresentId(3);
    p.end();

    const std::vector<DrawnFrame> drawn = p.surface.drawnFrames();
    ASSERT_EQ(drawn.size(), 9u);
    for (size_t i = 0; i < drawn.size(); i++) {
        // Three draws belong to each present. Draw 4, for example, is present 4 / 3 + 1 = 2 with
        // slot 4 % 3 - 1 = 0, its first in-between frame.
        EXPECT_EQ(drawn[i].presentId, i / 3 + 1);
        EXPECT_EQ(drawn[i].slot, int32_t(i % 3) - 1) << "frame 0 comes from the display target";
    }
    // The in-between frames were paced a 60th of a second apart.
    const std::vector<uint64_t>& times = p.surface.presentTimes;
    for (size_t i = 1; i < times.size(); i++) EXPECT_GE(times[i] - times[i - 1], 16666666u);
    // The two records cover the last two workloads, and each had two in-between frames shown,
    // which makes four. The first workload's record has been used again by then.
    EXPECT_EQ(p.shared.interpolationRecords[0].presented + p.shared.interpolationRecords[1].presented, 4u);
}

// A configuration change that discards the targets, handed over with the workload after `quiet`
// (one whose in-between frames no present shows, or one shown by a present still at its first
// in-between frame).
UserConfiguration discardingChange() {
    UserConfiguration config;
    config.refreshRate = UserConfiguration::RefreshRate::Manual;
    config.refreshRateTarget = 60;
    config.idleWorkActive = false;
    // The one setting here that configureInterpolation does not also make; the rates stay the
    // same, so in-between frames go on after the change.
    config.resolution = UserConfiguration::Resolution::WindowIntegerScale;
    return config;
}

TEST(FrameQueues, ADiscardAfterAWorkloadNoPresentShowsWaitsForNoFrames) {
    Pipeline p;
    configureInterpolation(p.shared, 60);
    p.start();
    p.surface.startGate.open();
    p.submitWorkload(20);
    p.submitPresent();
    p.surface.waitForPresents(3);
    // The game draws its picture again unchanged: no present follows this workload, and its
    // in-between frames are rendered for nobody.
    p.submitWorkload(20);
    p.workloads->waitForWorkloadId(2);
    p.workloads->syncWithThread();
    {
        std::lock_guard<std::mutex> lock(p.shared.interpolationMutex);
        const InterpolationRecord& record = p.shared.interpolationRecords[p.shared.interpolationRecordIndex];
        // Confirms the situation the test is about: two in-between frames exist and none was
        // shown. With ASSERT the test ends here if that was not reached.
        ASSERT_EQ(record.rendered, 2u);
        ASSERT_EQ(record.presented, 0u);
    }
    p.shared.handOverUserConfig(discardingChange(), true);
    p.submitWorkload(20);
    p.submitPresent();
    // The present waits for the workload, which must not wait for that record to be shown.
    auto shown = std::async(std::launch::async, [&] { p.presents->waitForPresentId(p.lastPresentId); });
    // The wait runs in another thread with a limit, so that two threads waiting for each other
    // show up as a failure and do not hang the test.
    EXPECT_EQ(shown.wait_for(10s), std::future_status::ready) << "the discard waited for frames no present shows";
    // Stopping the queues lets the waiting call return even when the limit above was missed, so
    // this must come before get.
    p.end();
    shown.get();
    EXPECT_EQ(p.processor.releases, 1);
}

TEST(FrameQueues, ADiscardWaitsForThePresentShowingTheInBetweenFrames) {
    Pipeline p;
    configureInterpolation(p.shared, 60);
    p.surface.shared = &p.shared;
    // Holds present 1 at slot 0, its first in-between frame. Slot 1 is then still to be drawn, so
    // the targets are in use while the discard arrives.
    p.surface.blockPresentId = 1;
    p.surface.blockSlot = 0;
    p.start();
    p.surface.startGate.open();
    p.submitWorkload(20);
    p.submitPresent();
    // Present 1 has shown its first in-between frame; the second is still to come from its target.
    p.surface.presentEntered.pass();
    p.shared.handOverUserConfig(discardingChange(), true);
    p.submitWorkload(20);
    // Gives the workload thread time to release the targets too early. A thread that is slow to
    // start can only make the check below pass, not fail.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p.processor.releases, 0) << "the targets went while a present was still to show one";
    p.surface.presentGate.open();
    p.workloads->waitForWorkloadId(2);
    p.workloads->syncWithThread();
    EXPECT_EQ(p.processor.releases, 1);
    p.end();
    const std::vector<DrawnFrame> drawn = p.surface.drawnFrames();
    // Display target, slot 0 and slot 1 of present 1. Workload 2 was queued without a present, so
    // it adds no draw.
    ASSERT_EQ(drawn.size(), 3u);
    for (const DrawnFrame& frame : drawn) EXPECT_TRUE(frame.targetThere) << "slot " << frame.slot;
}

TEST(FrameQueues, APresentOvertakenBeforeTheThreadWakesIsDropped) {
    Pipeline p;
    p.start();
    p.submitWorkload(0);
    // Both carry CPU writes into the shown framebuffer.
    p.presents->writePresent().framebufferChanges.resize(1);
    p.submitPresent();
    Present& second = p.presents->writePresent();
    // Different sizes, one and two, so that the total of three below can come only from both
    // presents' changes being handled once each.
    second.framebufferChanges.resize(2);
    p.submitPresent();
    p.surface.startGate.open();
    p.presents->waitForPresentId(2);
    p.presents->syncWithThread();
    const std::vector<DrawnFrame> drawn = p.surface.drawnFrames();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].presentId, 2u);
    EXPECT_EQ(p.surface.appliedChanges, 3) << "a dropped present's writes still reach the targets";
    EXPECT_EQ(p.surface.releasedChanges, 3) << "every change's texture is given back";
    // Slots are used again, so a list left behind would be applied a second time with a later
    // present.
    EXPECT_TRUE(p.presents->presents[0].framebufferChanges.empty());
    EXPECT_TRUE(p.presents->presents[1].framebufferChanges.empty());
    p.end();
}

TEST(FrameQueues, AMinimisedWindowDropsPresentsWhileIdsMoveOn) {
    Pipeline p;
    // Set before the threads start, so that no present finds a window with a size.
    p.surface.empty = true;
    p.start();
    p.surface.startGate.open();
    // From the second on, each workload names a present that was dropped. The run can only finish
    // if dropping a present still moves the presented id on.
    for (int i = 0; i < 6; i++) {
        p.submitWorkload(20);
        p.submitPresent();
    }
    p.presents->waitForPresentId(6);
    EXPECT_EQ(p.presents->presentedIdValue(), 6u);
    EXPECT_TRUE(p.surface.drawnFrames().empty());
    p.end();
}

TEST(FrameQueues, TeardownReleasesThreadsWaitingForEachOther) {
    // The present waits for a workload that never comes, the workload thread for a present.
    Pipeline p;
    p.start();
    p.surface.startGate.open();
    Present& present = p.presents->writePresent();
    present.presentId = 1;
    present.workloadId = 5;
    ASSERT_TRUE(p.presents->advanceToNextPresent());
    // Names present 9, which is never submitted, while present 1 above names workload 5, which is
    // never submitted either. Only stopping a thread can end this.
    fillWorkload(p.workloads->writeWorkload(), 1, 9, 0);
    ASSERT_TRUE(p.workloads->advanceToNextWorkload());
    // Once the workload thread stops, the present waiting for it is shown (or dropped).
    p.workloads->stop();
    p.presents->waitForPresentId(1);
    EXPECT_EQ(p.presents->presentedIdValue(), 1u);
    p.end();
}

// A visible 320x240 picture of the given pixel size at `origin`.
VI visibleVI(uint32_t origin, uint32_t colorType) {
    VI vi;
    vi.status = colorType;
    vi.origin = origin;
    vi.width = 320;
    vi.horizontalVideo = (0x6C << 16) | 0x2EC;
    vi.verticalVideo = (0x25 << 16) | 0x1FF;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

// Calls the hand-over with a present queue and no workload queue. The order of the members
// matters: state takes the addresses of rdram and miInterrupt, and presents is destroyed before
// the surface, window and resources its thread uses.
struct ScreenUpdates {
    std::vector<uint8_t> rdram = std::vector<uint8_t>(1 << 20);
    uint32_t miInterrupt = 0;
    EmulationState state{rdram.data(), &miInterrupt, nullptr};
    EnhancementConfiguration enhancement;
    SharedQueueResources shared;
    FakeWindow window;
    FakeSurface surface;
    PresentQueue presents;
    QueueHandOver handOver{nullptr, &presents};

    ScreenUpdates() {
        state.ext.enhancementConfig = &enhancement;
        surface.startGate.open();
        // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(presents.setup({&window, &surface, nullptr, &shared, nullptr}));
    }
};

TEST(ScreenUpdate, PresentsFollowVIAndColourImageChanges) {
    ScreenUpdates s;
    const VI vi = visibleVI(0x10000, 2);
    ASSERT_GT(vi.resolution().width, 0u);
    // Two bytes per pixel for this colour type. The check makes sure that the write below, 100
    // bytes in, falls inside the compared image.
    ASSERT_EQ(QueueHandOver::colorImageBytes(vi), vi.resolution().width * vi.resolution().height * 2);
    s.handOver.updateScreen(s.state, vi, false);
    EXPECT_EQ(s.state.lastPresentId, 1u) << "a new VI presents";
    s.handOver.updateScreen(s.state, vi, false);
    EXPECT_EQ(s.state.lastPresentId, 1u) << "nothing changed";
    s.rdram[0x10000 + 100] ^= 0xFF;
    s.handOver.updateScreen(s.state, vi, false);
    EXPECT_EQ(s.state.lastPresentId, 2u) << "one pixel changed";

    // An 8-bit image is never hashed: only VI changes present it.
    const VI eightBit = visibleVI(0x10000, 1);
    EXPECT_EQ(QueueHandOver::colorImageBytes(eightBit), 0u);
    s.handOver.updateScreen(s.state, eightBit, false);
    // Taken after the switch to the 8-bit VI, which may itself present, so that the comparison
    // below covers the memory write alone.
    const uint64_t afterChange = s.state.lastPresentId;
    s.rdram[0x10000] ^= 0xFF;
    s.handOver.updateScreen(s.state, eightBit, false);
    EXPECT_EQ(s.state.lastPresentId, afterChange);

    // A forced update of a hidden VI still presents, carrying the registers.
    VI hidden;
    hidden.origin = 0x1234;
    s.handOver.updateScreen(s.state, hidden, true);
    EXPECT_EQ(s.state.lastPresentId, afterChange + 1);
    s.presents.waitForPresentId(s.state.lastPresentId);
}

TEST(ScreenUpdate, PresentEarlyOnlyRecordsTheVI) {
    ScreenUpdates s;
    s.enhancement.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly;
    // The history entry moves on although no present is queued: in this mode the VI is kept for a
    // later full sync to choose from.
    const uint32_t entry = s.state.viHistory.entryIndex;
    s.handOver.updateScreen(s.state, visibleVI(0x10000, 2), false);
    EXPECT_EQ(s.state.lastPresentId, 0u);
    EXPECT_NE(s.state.viHistory.entryIndex, entry);
}

TEST(ScreenUpdate, AColourImagePastTheEndOfGuestMemoryIsNotCopied) {
    ScreenUpdates s;
    // Starts the image 0x100 bytes before the end of the guest memory window. The assertion below
    // proves that it is longer than that and so would run past the end.
    const VI vi = visibleVI(RDRAMWindowSize - 0x100, 3);
    ASSERT_GT(QueueHandOver::colorImageBytes(vi), 0x100u);
    s.handOver.updateScreen(s.state, vi, false);
    // Presented for the VI change, without any image bytes.
    EXPECT_EQ(s.state.lastPresentId, 1u);
    EXPECT_TRUE(s.presents.presents[0].ramBytes.empty());
    s.presents.waitForPresentId(1);
}

// "Present Early" at the full sync: which VI snapshot of the history shows the closed frame.
TEST(FullSyncHandOver, EarlyPresentTakesTheSnapshotOfTheNewestFinishedFramebuffer) {
    // A and B are put in the history below and C is not, so a pair drawing to C stands for a
    // picture that was never shown.
    constexpr uint32_t A = 0x100000, B = 0x140000, C = 0x180000;
    struct PairShape {
        uint32_t address;
        uint16_t width;
        uint8_t siz;
        bool fade; // a lone blend-colour rectangle over memory: no finished picture
    };
    struct Case {
        const char* label;
        std::vector<PairShape> pairs;
        uint32_t shown; // the colour image of the snapshot found; 0 none
    };
    // Pairs are looked at from the last back to the first, and address, width and pixel size must
    // all match. A fade is skipped, but it still settles its address: in the row that draws A, C
    // and then fades A, the earlier finished A no longer counts, so nothing is found.
    const Case cases[] = {
        {"the last pair in the history", {{B, 320, 2, false}, {A, 320, 2, false}}, A},
        {"a pair outside the history", {{C, 320, 2, false}}, 0},
        {"another width", {{A, 160, 2, false}}, 0},
        {"another pixel size", {{A, 320, 3, false}}, 0},
        {"the walk goes on past a pair the history lacks", {{B, 320, 2, false}, {C, 320, 2, false}}, B},
        {"a fade is passed over", {{A, 320, 2, false}, {B, 320, 2, true}}, A},
        {"only the last pair of an address counts", {{A, 320, 2, false}, {C, 320, 2, false}, {A, 320, 2, true}}, 0},
        {"no pairs", {}, 0},
    };
    VIHistory history;
    // The origin lies 640 bytes after the colour image, one line of 320 pixels at 2 bytes each. A
    // comparison of origin and address for plain equality would find no snapshot.
    history.push(visibleVI(A + 640, 2), 320);
    history.push(visibleVI(B + 640, 2), 320);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workload workload;
        workload.fbPairs.resize(c.pairs.size());
        workload.fbPairCount = uint32_t(c.pairs.size());
        for (size_t i = 0; i < c.pairs.size(); i++) {
            FramebufferPair& pair = workload.fbPairs[i];
            pair.clear();
            pair.colorAddress = c.pairs[i].address;
            pair.colorWidth = c.pairs[i].width;
            pair.colorSize = c.pairs[i].siz;
            DrawCall drawCall;
            if (c.pairs[i].fade) {
                pair.addProjection(0, 3);
                drawCall.otherModeL = 0x0C840000 | (1u << 14); // A 0, M blend colour, B memory alpha, forced
            } else {
                pair.addProjection(0, 1);
            }
            pair.addDrawCall(drawCall);
        }
        const std::optional<VI> found = QueueHandOver::earlyPresentSnapshot(workload, history);
        // Must stop the test on a mismatch, before the snapshot is compared with an address built
        // from shown.
        ASSERT_EQ(found.has_value(), c.shown != 0);
        if (found) { EXPECT_EQ(*found, visibleVI(c.shown + 640, 2)) << "the snapshot itself, registers and all"; }
    }
}

// The full sync's GPU side without a device: tiles sized to the frame, old textures evicted and
// forgotten by the dumper, so that they are dumped again when they come back.
TEST(FullSyncHandOver, TilesAreSizedAndEvictedTexturesLeaveTheDumper) {
    // Remembers which hashes it is told to forget. The dump methods return 0 and record nothing,
    // since this test is about eviction alone.
    struct RecordingDumper : TextureLoadDumperInterface {
        std::vector<std::vector<uint64_t>> erased;
        uint64_t dumpTMEMLoad(const TextureDumpContext&, const DrawCallTile&, TextureCache*, Workload&, uint16_t,
                              uint16_t, uint32_t) override {
            return 0;
        }
        uint64_t dumpRDRAMLoad(const TextureDumpContext&, const DrawCallTile&, TextureCache*, Workload&, uint16_t,
                               uint16_t, uint16_t, uint16_t, uint32_t) override {
            return 0;
        }
        void dumpKnownHash(const TextureDumpContext&, TextureCache*, Workload&, uint16_t, uint16_t, uint64_t) override {}
        bool hasReplacement(TextureCache*, uint64_t) override { return false; }
        void eraseUploadedHashes(const std::vector<uint64_t>& hashes) override { erased.push_back(hashes); }
    };
    struct Case {
        uint64_t workloadCounter;
        bool evicted;
    };
    // State, cache and workload are built anew for each case, so the counter is the one
    // difference: at 7 the texture added at 0 is still young, at 200 it is past its threshold.
    for (const Case c : {Case{7, false}, Case{200, true}}) {
        std::vector<uint8_t> rdram(1 << 16);
        uint32_t miInterrupt = 0;
        EmulationState state{rdram.data(), &miInterrupt, nullptr};
        auto dumper = std::make_unique<RecordingDumper>();
        // The state takes ownership of the dumper in the next line, so a plain pointer is kept for
        // reading the record. It is valid as long as the state holds the dumper.
        RecordingDumper* seen = dumper.get();
        state.textureLoadDumper = std::move(dumper);
        TextureCache cache;
        cache.textureMap.add(7, 0, new Texture());
        state.ext.textureCache = &cache;
        state.workloadCounter = c.workloadCounter;
        Workload workload;
        workload.drawData.drawTiles.resize(3);
        // Larger than the three draw tiles on purpose, so the check below shows that the list is
        // cut to the frame's size and not merely grown.
        workload.drawData.gpuTiles.resize(5);

        QueueHandOver handOver{nullptr, nullptr};
        handOver.prepareGPU(state, workload);
        EXPECT_EQ(workload.drawData.gpuTiles.size(), 3u);
        if (c.evicted) {
            // One call carries the whole list of evicted hashes, and it must hold exactly the hash
            // under which the texture was added.
            ASSERT_EQ(seen->erased.size(), 1u);
            EXPECT_EQ(seen->erased[0], std::vector<uint64_t>{7});
        } else {
            EXPECT_TRUE(seen->erased.empty()) << "a texture younger than its threshold stays";
        }
    }
}

} // namespace
} // namespace frame_queues_test
