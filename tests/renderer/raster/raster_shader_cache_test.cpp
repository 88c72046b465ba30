/*
 * Runs the raster shader cache against a fake build step, so queueing, threading and failure
 * handling are checked without compiling shaders or using a GPU. Worker threads call the builder,
 * which counts the entry and then waits at a gate the test controls. A test submits descriptions,
 * waits until enough builds have entered, opens the gate and calls discardQueueAndWait() before
 * reading the final counts. That order matters: descriptions still queued at the discard are
 * dropped, so a test that needs them built waits for their entry first.
 */
#include "raster/raster_shader_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace raster_shader_cache_test {
namespace {

using Tessera::RasterShader;
using Tessera::RasterShaderCache;
using Tessera::ShaderDescription;

// Does nothing beyond being non-null, which is what separates a successful build from the
// NoPipeline outcome.
struct FakePipeline : kiln::RenderPipeline {
    void setName(const std::string&) const override {}
    kiln::RenderPipelineProgram getProgram(const std::string&) const override { return 0; }
};

// A fake build step whose builds wait until the test opens the gate.
class GatedBuilder {
public:
    // Pipeline is the one success. NoPipeline returns a shader object that holds a null pipeline,
    // whereas NoShader returns no object at all.
    enum class Outcome { Pipeline, NoShader, NoPipeline, Throws };

    explicit GatedBuilder(bool open = false) : isOpen(open) {}

    // The returned function captures this, so the gate must outlive the cache's threads. The tests
    // declare the gate before the cache, which destroys the cache first.
    RasterShaderCache::Builder builder(Outcome outcome = Outcome::Pipeline) {
        return [this, outcome](const ShaderDescription& desc) -> std::unique_ptr<RasterShader> {
            std::unique_lock<std::mutex> lock(mutex);
            entered++;
            // Tests waiting for entries and builds waiting for the gate share one condition
            // variable, so all are notified: waking a single waiter could pick one whose condition
            // is still false.
            changed.notify_all();
            // Waiting releases the mutex, so several builds can be held here at once and the test
            // can still read the counters.
            changed.wait(lock, [&] { return isOpen; });
            // Counted before the outcome is chosen, so builds that fail or throw are included.
            built++;
            switch (outcome) {
            case Outcome::NoShader: return nullptr;
            case Outcome::NoPipeline: return std::make_unique<RasterShader>(desc, nullptr, nullptr);
            case Outcome::Throws: throw std::runtime_error("Shader compilation error: line 1");
            default: return std::make_unique<RasterShader>(desc, nullptr, std::make_unique<FakePipeline>());
            }
        };
    }
    // The gate never closes again; later builds pass straight through.
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = true;
        changed.notify_all();
    }
    // The count is a running total since construction, not the number held now. While the gate is
    // closed it cannot exceed the number of compiler threads, so waiting for more would never end.
    void waitEntered(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    int builds() {
        std::lock_guard<std::mutex> lock(mutex);
        return built;
    }
    int entries() {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen;
    int entered = 0;
    int built = 0;
};

// Only the first word varies, which is enough to make each k a distinct description.
ShaderDescription description(uint32_t k) { return {0x00552048u + k, 0x00102C00u, 0x0C184240u, 0x00102CF0u, 0}; }

TEST(RasterShaderCache, ThreadCountsFollowTheHardwareThreads) {
    struct Case {
        uint32_t hardware, compiler, uber;
    };
    // The rows fit half the hardware threads for compiling and all but two for the uber pipelines,
    // each at least one: 8 gives 4 and 6, 3 gives 1 and 1. Zero is included because the standard
    // library may report it when the count is unknown.
    const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 2, 2}, {8, 4, 6}, {16, 8, 14}};
    for (const Case& c : cases) {
        const RasterShaderCache::ThreadCounts counts = RasterShaderCache::threadCounts(c.hardware);
        EXPECT_EQ(counts.compilerThreads, c.compiler) << c.hardware;
        EXPECT_EQ(counts.uberPipelineThreads, c.uber) << c.hardware;
    }
    RasterShaderCache cache(1, 1);
    EXPECT_EQ(cache.compilerThreadCount(), 1u);
    EXPECT_EQ(cache.uberPipelineThreadCount(), 1u);
}

TEST(RasterShaderCache, EachDescriptionIsBuiltOnceAndIsNullUntilStored) {
    GatedBuilder gate;
    RasterShaderCache cache(2, 1);
    cache.setBuilder(gate.builder());
    for (int frame = 0; frame < 3; frame++) {
        for (uint32_t k = 0; k < 4; k++) cache.submit(description(k));
    }
    // Two threads and a closed gate leave two builds held and two descriptions queued, so the null
    // checks cover both states.
    gate.waitEntered(2);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(cache.getGPUShader(description(k)), nullptr) << "queued or building " << k;
    EXPECT_EQ(cache.shaderCount(), 0u);
    gate.open();
    // All four must have entered before the discard below, which would otherwise drop those still
    // queued.
    gate.waitEntered(4);
    cache.discardQueueAndWait(); // nothing waits any more: returns once the four are stored
    EXPECT_EQ(gate.builds(), 4);
    EXPECT_EQ(cache.shaderCount(), 4u);
    for (uint32_t k = 0; k < 4; k++) {
        const RasterShader* shader = cache.getGPUShader(description(k));
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->desc, description(k));
    }
    for (uint32_t k = 0; k < 4; k++) cache.submit(description(k));
    cache.discardQueueAndWait();
    EXPECT_EQ(gate.entries(), 4) << "stored descriptions are not queued again";
}

TEST(RasterShaderCache, DiscardDropsTheWaitingAndWaitsForTheBuildInProgress) {
    GatedBuilder gate;
    RasterShaderCache cache(1, 1);
    cache.setBuilder(gate.builder());
    cache.submit(description(0));
    // Makes sure description 0 has left the queue, so the next ten are exactly what queuedCount()
    // reports.
    gate.waitEntered(1);
    for (uint32_t k = 1; k <= 10; k++) cache.submit(description(k));
    EXPECT_EQ(cache.queuedCount(), 10u);
    std::atomic<bool> returned{false};
    // The call blocks until the held build ends, so it runs on its own thread while this one
    // observes the queue and later opens the gate.
    std::thread discarding([&] {
        cache.discardQueueAndWait();
        returned = true;
    });
    // Once the queue is dropped, the call still cannot return while the build it waits for is held.
    while (cache.queuedCount() != 0) std::this_thread::yield();
    EXPECT_FALSE(returned.load()) << "returned before the running build was stored";
    gate.open();
    discarding.join();
    EXPECT_EQ(cache.shaderCount(), 1u) << "the running build is stored";
    EXPECT_NE(cache.getGPUShader(description(0)), nullptr);
    EXPECT_EQ(gate.builds(), 1) << "the ten waiting were dropped";

    // Dropped descriptions stay submitted until reset; after it every one is built again.
    cache.submit(description(5));
    cache.discardQueueAndWait();
    EXPECT_EQ(gate.entries(), 1);
    cache.reset();
    EXPECT_EQ(cache.shaderCount(), 0u);
    EXPECT_EQ(cache.getGPUShader(description(0)), nullptr);
    for (uint32_t k = 0; k <= 10; k++) cache.submit(description(k));
    // Entries add up across the reset: one from before it plus eleven after it.
    gate.waitEntered(12);
    cache.discardQueueAndWait();
    EXPECT_EQ(gate.builds(), 12);
    EXPECT_EQ(cache.shaderCount(), 11u);
}

TEST(RasterShaderCache, DestructionWithWorkQueuedJoinsEveryThread) {
    struct Case {
        uint32_t threads;
        bool gateOpen;
    };
    for (const Case& c : {Case{1, true}, Case{3, true}, Case{3, false}}) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, gate " << (c.gateOpen ? "open" : "opened late"));
        GatedBuilder gate(c.gateOpen);
        // Declared outside the cache's scope so that it can be joined after the destructor has
        // returned.
        std::thread opener;
        {
            RasterShaderCache cache(c.threads, 1);
            cache.setBuilder(gate.builder());
            for (uint32_t k = 0; k < 20; k++) cache.submit(description(k));
            if (!c.gateOpen) {
                // Every thread is held in a build when the destruction starts.
                gate.waitEntered(int(c.threads));
                // Opened from another thread because this one goes on into the cache's destructor,
                // which has to wait for the held builds.
                opener = std::thread([&] { gate.open(); });
            }
        }
        if (opener.joinable()) opener.join();
        EXPECT_LE(gate.builds(), 20);
        // With the gate open from the start, destruction may come before any build begins, so zero
        // is allowed. With it closed, at least one build per thread had already entered.
        EXPECT_GE(gate.builds(), c.gateOpen ? 0 : int(c.threads)) << "builds held at the destruction are finished";
        EXPECT_EQ(gate.builds(), gate.entries()) << "every started build finished before the threads were joined";
    }
}

TEST(RasterShaderCache, FailedBuildsStoreNothingAndAreReportedOnce) {
    using Outcome = GatedBuilder::Outcome;
    for (Outcome outcome : {Outcome::NoShader, Outcome::NoPipeline, Outcome::Throws}) {
        SCOPED_TRACE(int(outcome));
        GatedBuilder gate(true);
        RasterShaderCache cache(2, 1);
        cache.setBuilder(gate.builder(outcome));
        ::testing::internal::CaptureStderr();
        // Capturing is already on at this point, since a worker may report a failure as soon as
        // the first description is submitted.
        for (uint32_t k = 0; k < 3; k++) cache.submit(description(k));
        gate.waitEntered(3);
        cache.discardQueueAndWait();
        const std::string output = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(cache.failureCount(), 3u);
        EXPECT_EQ(cache.shaderCount(), 0u);
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(cache.getGPUShader(description(k)), nullptr);
        size_t lines = 0;
        // Counts newlines: three failures must yield a single line of output.
        for (char ch : output) lines += ch == '\n';
        EXPECT_EQ(lines, 1u) << output;
        EXPECT_NE(output.find("keep the ubershaders"), std::string::npos) << output;
        cache.submit(description(0));
        cache.discardQueueAndWait();
        EXPECT_EQ(gate.entries(), 3) << "a failed description is not retried before reset";
    }
}

TEST(RasterShaderCache, DisabledSpecializationIgnoresSubmissions) {
    GatedBuilder gate(true);
    RasterShaderCache cache(1, 1);
    cache.setBuilder(gate.builder());
    ::testing::internal::CaptureStderr();
    cache.disableSpecialization("the raster modules could not be parsed");
    cache.disableSpecialization("again");
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("could not be parsed"), std::string::npos);
    EXPECT_EQ(output.find("again"), std::string::npos) << "said once";
    EXPECT_FALSE(cache.specializationEnabled());
    // The builder is set and the gate is open, so a submission that got through would show up as
    // an entry.
    cache.submit(description(0));
    cache.discardQueueAndWait();
    EXPECT_EQ(gate.entries(), 0);
    EXPECT_EQ(cache.getGPUShader(description(0)), nullptr);
}

} // namespace
} // namespace raster_shader_cache_test
