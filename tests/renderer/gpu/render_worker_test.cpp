/*
 * Checks that a render worker reports what it could not create and that work recorded through it
 * reaches the device. The first test drives a fake device whose queue, list or fence can be made
 * to fail, then reads the fake queue's counters. The second copies a buffer on a Vulkan test
 * device and reads the bytes back. Both rely on the scope of a RenderWorkerExecution: recording
 * happens while it lives, and results are looked at after it has been destroyed.
 */
#include "gpu/render_worker.hpp"

#include <gtest/gtest.h>

#include "fake_render_device.hpp"
#include "vulkan_test_device.hpp"

namespace render_worker_test {
namespace {

using tessera_test::FakeRenderDevice;

TEST(RenderWorker, WorkerMissingItsQueueListOrFenceSaysSoAndIsInvalid) {
    struct Case {
        const char* label;
        bool failQueue, failList, failFence;
        const char* message;
    };
    const Case cases[] = {
        {"queue", true, false, false, "Render worker \"Texture Copy\" could not create its command queue.\n"},
        {"list", false, true, false, "Render worker \"Texture Copy\" could not create its command list.\n"},
        {"fence", false, false, true, "Render worker \"Texture Copy\" could not create its command fence.\n"},
        {"nothing missing", false, false, false, ""},
    };
    for (const Case& c : cases) {
        FakeRenderDevice device;
        device.failQueue = c.failQueue;
        device.failList = c.failList;
        device.failFence = c.failFence;
        testing::internal::CaptureStderr();
        Tessera::RenderWorker worker(&device, "Texture Copy", kiln::RenderCommandListType::COPY);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.label;
        // An empty message marks the one case in which nothing fails, so the expected validity is
        // derived from the message.
        EXPECT_EQ(worker.isValid(), *c.message == '\0') << c.label;
        EXPECT_EQ(worker.device, &device);
        EXPECT_EQ(worker.name, "Texture Copy");
        // Nothing is submitted or waited for through an invalid worker, and nothing crashes.
        { Tessera::RenderWorkerExecution execution(&worker); }
        // Without a queue there are no counters to read. When the list or the fence fails, the
        // queue can still exist, and its counters must then stay at 0.
        if (worker.commandQueue != nullptr) {
            auto* queue = static_cast<tessera_test::FakeCommandQueue*>(worker.commandQueue.get());
            EXPECT_EQ(queue->executions, worker.isValid() ? 1 : 0) << c.label;
            EXPECT_EQ(queue->waits, worker.isValid() ? 1 : 0) << c.label;
        }
    }
}

class RenderWorkerOnDevice : public kiln::test::VulkanTestDevice {};

TEST_F(RenderWorkerOnDevice, ExecutionRunsTheRecordedListAndWaitsForIt) {
    for (kiln::RenderCommandListType type : {kiln::RenderCommandListType::DIRECT, kiln::RenderCommandListType::COPY}) {
        Tessera::RenderWorker worker(device(), "Workload Graphics", type);
        ASSERT_TRUE(worker.isValid());
        auto source = makeBuffer(256, kiln::RenderHeapType::UPLOAD, kiln::RenderBufferFlag::NONE);
        auto target = makeBuffer(256, kiln::RenderHeapType::READBACK, kiln::RenderBufferFlag::NONE);
        auto* bytes = static_cast<uint8_t*>(source->map());
        // The product wraps at 256, and since 7 is odd all 256 values differ, so a shifted or
        // partial copy shows up.
        for (int i = 0; i < 256; i++) bytes[i] = static_cast<uint8_t>(i * 7);
        source->unmap();
        // Twice through the same worker: one fence serves every submission.
        for (int round = 0; round < 2; round++) {
            Tessera::RenderWorkerExecution execution(&worker);
            worker.commandList->copyBuffer(target.get(), source.get());
        }
        const auto* read = static_cast<const uint8_t*>(target->map());
        for (int i = 0; i < 256; i++) ASSERT_EQ(read[i], static_cast<uint8_t>(i * 7)) << i;
        target->unmap();
    }
}

} // namespace
} // namespace render_worker_test
