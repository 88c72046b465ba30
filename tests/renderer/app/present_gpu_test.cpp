// The frame pipeline on lavapipe under the test display, the validation layer failing the test on
// any message: the renderer's window, a Vulkan swap chain on it, both queues' threads and the
// host's render hook drawing into every presented frame; a resize reaches the workload thread
// as a target reset; the end with work queued leaves nothing alive.
#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/application_window.hpp"
#include "app/present_queue.hpp"
#include "app/shared_queue_resources.hpp"
#include "app/swap_chain_surface.hpp"
#include "app/workload_queue.hpp"
#include "framebuffers/render_target.hpp"
#include "gpu/render_worker.hpp"
#include "hooks/render_hooks.hpp"
#include "vulkan_test_device.hpp"

namespace present_gpu_test {
namespace {

using namespace Tessera;

// Held by drawHook while it writes the counter and the width, and by waitForHookDraws while it
// tests the counter, so no draw slips in unnoticed between the test and the sleep.
std::mutex hookMutex;
std::condition_variable hookCondition;
int hookDraws = 0;
uint32_t hookWidth = 0;

// The host's overlay: a green square in the corner of every frame.
void drawHook(kiln::RenderCommandList* list, kiln::RenderFramebuffer* framebuffer) {
    const kiln::RenderRect square = {0, 0, 8, 8};
    // The single rectangle limits the clear to 8 by 8 pixels; the rest of the frame keeps what was
    // drawn before the hook.
    list->clearColor(0, kiln::RenderColor{0.0f, 1.0f, 0.0f, 1.0f}, &square, 1);
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hookDraws++;
        hookWidth = framebuffer->getWidth();
    }
    hookCondition.notify_all();
}

// The count is a total since SetUp zeroed hookDraws, not a number of further draws.
void waitForHookDraws(int count) {
    std::unique_lock<std::mutex> lock(hookMutex);
    hookCondition.wait(lock, [&] { return hookDraws >= count; });
}

class SilentListener : public ApplicationWindow::Listener {
public:
    bool filtersWindowMessages() override { return false; }
    bool sdlEventFilter(SDL_Event*) override { return false; }
    bool windowMessageFilter(uint32_t, uint64_t, int64_t) override { return false; }
};

// Does no rendering: it counts frames and target releases. The counters are atomic because the
// queue's thread raises them while the test reads them.
class CountingProcessor : public WorkloadFrameProcessor {
public:
    void beginWorkload(uint32_t, Workload&, bool) override {}
    void matchFrames(uint32_t, Workload&) override {}
    void processFrame(uint32_t, Workload&, const WorkloadFrame&) override { frames++; }
    std::unique_ptr<RenderTarget> createInterpolationTarget(uint32_t address, bool highPrecision) override {
        return std::make_unique<RenderTarget>(address, 1, kiln::RenderMultisampling{}, highPrecision);
    }
    void releaseTargets() override { releases++; }
    void idleDispatch() override {}
    std::atomic<int> frames{0};
    std::atomic<int> releases{0};
};

class PresentOnDevice : public kiln::test::VulkanTestDevice {
protected:
    void SetUp() override {
        VulkanTestDevice::SetUp();
        // A skip in the base SetUp returns from that function only, so this one has to check for
        // it before going on.
        if (IsSkipped()) return;
        const char* driver = SDL_GetCurrentVideoDriver();
        // The null test comes before the comparisons because a std::string cannot be built from a
        // null pointer.
        if (!videoAvailable() || driver == nullptr || std::string(driver) == "offscreen" || std::string(driver) == "dummy") {
            GTEST_SKIP() << "no display for windows";
        }
        SetRenderHooks(nullptr, &drawHook, nullptr);
        hookDraws = 0;
    }
    void TearDown() override {
        // Takes the hook out again so that it does not draw into the frames of a later test.
        SetRenderHooks(nullptr, nullptr, nullptr);
        VulkanTestDevice::TearDown();
    }
};

TEST_F(PresentOnDevice, PresentsReachTheWindowWithTheHostsHookAndSurviveAResize) {
    SilentListener listener;
    ApplicationWindow window;
    ASSERT_TRUE(window.setup("present test", &listener));
    window.detectRefreshRate();
    RenderWorker presentWorker(device(), "Present Graphics", kiln::RenderCommandListType::DIRECT);
    ASSERT_TRUE(presentWorker.isValid());
    kiln::RenderSwapChainDesc desc;
    desc.window.window = window.sdlWindow;
    desc.window.nativeHandle = window.windowHandle;
    desc.textureCount = 3;
    std::unique_ptr<kiln::RenderSwapChain> swapChain = presentWorker.commandQueue->createSwapChain(desc);
    ASSERT_NE(swapChain, nullptr);

    SharedQueueResources shared;
    CountingProcessor processor;
    auto surface = std::make_unique<SwapChainSurface>();
    ASSERT_TRUE(surface->setup({device(), swapChain.get(), &presentWorker, &shared, nullptr}));
    // Each queue's setup takes a pointer to the other, so both objects are made before either is
    // set up. The surface comes first because the present queue needs it ready.
    auto presents = std::make_unique<PresentQueue>();
    auto workloads = std::make_unique<WorkloadQueue>();
    ASSERT_TRUE(presents->setup({&window, surface.get(), workloads.get(), &shared, nullptr}));
    ASSERT_TRUE(workloads->setup({presents.get(), &shared, &processor, nullptr}));

    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    // Runs one frame through both queues and waits until it is presented. The workload names the
    // present before it and the present names its own workload: the first frame queues workload 1
    // with present 0, then present 1 with workload 1; the second queues workload 2 with present 1.
    auto frame = [&] {
        Workload& workload = workloads->writeWorkload();
        workload.workloadId = ++workloadId;
        workload.presentId = presentId;
        ASSERT_TRUE(workloads->advanceToNextWorkload());
        // A hidden VI: the frame is black with the hook on top.
        Present& present = presents->writePresent();
        present.presentId = ++presentId;
        present.workloadId = workloadId;
        ASSERT_TRUE(presents->advanceToNextPresent());
        presents->waitForPresentId(presentId);
    };
    for (int i = 0; i < 3; i++) frame();
    waitForHookDraws(1);
    const SharedQueueResources::SwapChainFacts before = shared.swapChainFacts();
    EXPECT_EQ(before.width, uint32_t(ApplicationWindow::DefaultWidth));
    EXPECT_EQ(before.height, uint32_t(ApplicationWindow::DefaultHeight));

    SDL_SetWindowSize(window.sdlWindow, 640, 360);
    // The window system delivers the resize later, so events are pumped until the swap chain
    // notices, for at most 200 * 5 ms, about a second.
    for (int attempt = 0; attempt < 200 && !swapChain->needsResize(); attempt++) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    // Taken before the frames at the new size, so that resets from the start of the test do not
    // count towards the check below.
    const int releasesBefore = processor.releases;
    for (int i = 0; i < 4; i++) frame();
    workloads->waitForWorkloadId(workloadId);
    workloads->syncWithThread();
    // The queue has caught up by now; one further frame gives the workload thread another workload
    // in which to take up the new size.
    frame();
    workloads->waitForWorkloadId(workloadId);
    workloads->syncWithThread();
    const SharedQueueResources::SwapChainFacts after = shared.swapChainFacts();
    EXPECT_EQ(after.width, 640u);
    EXPECT_EQ(after.height, 360u);
    EXPECT_GT(processor.releases, releasesBefore) << "a new swap-chain size resets the targets";
    EXPECT_EQ(hookWidth, 640u);

    // The end with work still queued.
    for (int i = 0; i < 2; i++) {
        // Eight frames have run, so these are workloads 9 and 10, both naming present 8. No
        // present follows them and nothing waits for them before the stop.
        Workload& workload = workloads->writeWorkload();
        workload.workloadId = ++workloadId;
        workload.presentId = presentId;
        ASSERT_TRUE(workloads->advanceToNextWorkload());
    }
    // Both queues stop before either is destroyed, since each holds a pointer to the other. After
    // that each object goes before the one it uses: the surface, the swap chain, then the window.
    workloads->stop();
    presents->stop();
    workloads.reset();
    presents.reset();
    surface.reset();
    swapChain.reset();
    SDL_DestroyWindow(window.sdlWindow);
    EXPECT_GT(hookDraws, 0);
}

} // namespace
} // namespace present_gpu_test
