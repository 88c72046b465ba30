// The Vulkan interface and device on the software rasteriser: creation, description, queues.
#include <atomic>
#include <cstring>
#include <thread>

#include "vulkan_test_device.hpp"

namespace vulkan_device_test {
using namespace kiln;
using kiln::test::VulkanTestDevice;

using VulkanDeviceTest = VulkanTestDevice;

TEST_F(VulkanDeviceTest, InterfaceListsTheSoftwareDeviceAndTakesSpirv) {
    EXPECT_EQ(renderInterface()->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    const std::vector<std::string>& names = renderInterface()->getDeviceNames();
    // Stops the test here when the list is empty, because the next check reads names[0].
    ASSERT_FALSE(names.empty());
    EXPECT_NE(names[0].find("llvmpipe"), std::string::npos);
}

TEST_F(VulkanDeviceTest, DescriptionAndCapabilitiesDescribeTheChosenDevice) {
    const RenderDeviceDescription& description = device()->getDescription();
    EXPECT_NE(description.name.find("llvmpipe"), std::string::npos);
    EXPECT_EQ(description.type, RenderDeviceType::CPU);
    EXPECT_EQ(description.vendor, device()->physicalDeviceProperties.vendorID);
    // Vulkan reports driverVersion as a 32-bit value, so it is widened before the comparison.
    EXPECT_EQ(description.driverVersion, uint64_t(device()->physicalDeviceProperties.driverVersion));

    const RenderDeviceCapabilities& capabilities = device()->getCapabilities();
    EXPECT_TRUE(capabilities.raytracing);
    EXPECT_FALSE(capabilities.raytracingStateUpdate);
    EXPECT_TRUE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.scalarBlockLayout);
    EXPECT_TRUE(capabilities.bufferDeviceAddress);
    EXPECT_TRUE(capabilities.samplerMirrorClampToEdge);
    EXPECT_TRUE(capabilities.optionsQuery);
    EXPECT_FALSE(capabilities.resolveModes);
    EXPECT_TRUE(capabilities.triangleFan);
    EXPECT_TRUE(capabilities.dynamicDepthBias);
    EXPECT_TRUE(capabilities.reservedCapability);
    EXPECT_FALSE(capabilities.uma);  // a CPU device is not an integrated GPU
    EXPECT_EQ(capabilities.maxTextureSize, device()->physicalDeviceProperties.limits.maxImageDimension2D);
    // The threshold is 512 MiB and the comparison is strict: a device with exactly 0x20000000
    // bytes of dedicated memory must report preferHDR as false.
    EXPECT_EQ(capabilities.preferHDR, description.dedicatedVideoMemory > 0x20000000ull);
    EXPECT_FALSE(device()->reservedQuery1());
    EXPECT_FALSE(device()->reservedQuery2());
}

TEST_F(VulkanDeviceTest, NullDescriptorsReplaceTheNullVertexBuffer) {
    // The software device offers null descriptors, so no placeholder buffer is made.
    EXPECT_TRUE(device()->nullDescriptorSupported);
    EXPECT_EQ(device()->nullBuffer, nullptr);
}

TEST_F(VulkanDeviceTest, SampleCountsComeFromDepthOrColourLimits) {
    const VkPhysicalDeviceLimits& limits = device()->physicalDeviceProperties.limits;
    // The whole bit mask is compared, so the depth formats must pass on the device limit
    // unchanged, with no count added or dropped.
    EXPECT_EQ(device()->getSampleCountsSupported(RenderFormat::D32_FLOAT), limits.framebufferDepthSampleCounts);
    EXPECT_EQ(device()->getSampleCountsSupported(RenderFormat::D16_UNORM), limits.framebufferDepthSampleCounts);
    EXPECT_EQ(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), limits.framebufferColorSampleCounts);
    // Tests a single bit, so other sample counts may be set beside it.
    EXPECT_TRUE(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCount::COUNT_1);
}

TEST_F(VulkanDeviceTest, UnknownPreferredNameStillGivesADevice) {
    // No adapter matches this name, so creation has to fall back to a device instead of returning
    // null. The new device exists alongside the fixture's one until the test ends.
    auto other = renderInterface()->createDevice("No Such Adapter 9000");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getDescription().name, device()->getDescription().name);
}

TEST_F(VulkanDeviceTest, CommandQueuesShareTheFamilysNativeQueues) {
    const uint32_t family = device()->queueFamilyIndices[0];
    // Held by reference, so the later size checks see queues being registered and removed.
    std::vector<VulkanQueue>& records = device()->queueFamilies[family];
    ASSERT_FALSE(records.empty());
    // Later counts are relative to this baseline, so queues that already exist in the family do
    // not affect the result.
    const size_t usersBefore = records[0].virtualQueues.size();
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    for (int i = 0; i < 3; i++) {
        queues.push_back(device()->createCommandQueue(RenderCommandListType::DIRECT));
        ASSERT_NE(queues.back(), nullptr);
    }
    auto copyQueue = device()->createCommandQueue(RenderCommandListType::COPY);
    ASSERT_NE(copyQueue, nullptr);
    auto* copy = static_cast<VulkanCommandQueue*>(copyQueue.get());
    // The expected sharing depends on how many native queues the family has. With one, the three
    // direct queues and the copy queue all register on it, so a baseline of 1 becomes 5. With
    // more, the first two direct queues must land on different native queues.
    if (records.size() == 1) {
        // One native queue: every command queue submits through it, under one mutex.
        EXPECT_EQ(records[0].virtualQueues.size(), usersBefore + 4);
        EXPECT_EQ(copy->queue, &records[0]);
    } else {
        EXPECT_NE(static_cast<VulkanCommandQueue*>(queues[0].get())->queue,
                  static_cast<VulkanCommandQueue*>(queues[1].get())->queue);
    }
    EXPECT_NE(copy->queue->mutex, nullptr);
    // Destroying a command queue must remove it from its native queue's user list, or the count
    // below stays above the baseline. The raw pointer copy dangles once copyQueue is reset, so it
    // must not be used after that.
    queues.clear();
    copyQueue.reset();
    EXPECT_EQ(records[0].virtualQueues.size(), usersBefore);
}

TEST_F(VulkanDeviceTest, SubmissionWithoutSemaphoresSignalsTheFence) {
    submitAndWait([](RenderCommandList&) {});
    // The fence was reset by the wait and can be submitted again.
    auto fence = device()->createCommandFence();
    ASSERT_NE(fence, nullptr);
    // Submits no command lists and no semaphores, only the fence. The wait that follows can finish
    // only if such an empty submission still signals it.
    queue()->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    queue()->waitForCommandFence(fence.get());
    // Vulkan forbids submitting a fence that is still signalled, so this second round depends on
    // the first wait having reset it.
    queue()->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    queue()->waitForCommandFence(fence.get());
}

TEST_F(VulkanDeviceTest, ValidationLayerReportsMisuse) {
    // Guards every other test: misuse must reach the message log.
    RenderSamplerDesc desc;
    desc.anisotropyEnabled = true;
    // Vulkan requires this value to lie between 1 and the device's maxSamplerAnisotropy limit,
    // which 100000 far exceeds.
    desc.maxAnisotropy = 100000;
    auto sampler = device()->createSampler(desc);
    EXPECT_FALSE(log().take().empty());
}

TEST_F(VulkanDeviceTest, ThreadsCreateBuffersAndSubmitThroughOneNativeQueueAtOnce) {
    // The validation layer's thread checks report any unsynchronised use of the shared VkQueue.
    constexpr int threadCount = 4;
    std::vector<std::thread> threads;
    // Workers count failures here and the main thread checks the total, since an ASSERT inside the
    // lambda would only leave the lambda, not the test.
    std::atomic<int> failures{0};
    for (int t = 0; t < threadCount; t++) {
        // Each thread has its own command queue, list and fence, leaving the device and the native
        // queues beneath as the shared state. The lambda does not capture the fixture, so device()
        // and makeBuffer() must be callable without it.
        threads.emplace_back([&failures] {
            auto threadQueue = device()->createCommandQueue(RenderCommandListType::DIRECT);
            auto list = threadQueue ? threadQueue->createCommandList() : nullptr;
            auto fence = device()->createCommandFence();
            if (!list || !fence) {
                failures++;
                return;
            }
            for (int i = 0; i < 20; i++) {
                // Sizes grow from 4096 to 5312 bytes over the 20 rounds, and both buffers match so
                // the whole-buffer copy fits.
                auto upload = makeBuffer(4096 + i * 64, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
                auto target = makeBuffer(4096 + i * 64, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
                if (!upload || !target) {
                    failures++;
                    return;
                }
                // Fills the first 4096 bytes, which is within even the smallest buffer.
                std::memset(upload->map(), i, 4096);
                list->begin();
                const RenderBufferBarrier barrier = {target.get(), RenderBufferAccess::WRITE};
                // Makes the target writable for the copy stage before the copy is recorded.
                list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
                list->copyBuffer(target.get(), upload.get());
                list->end();
                const RenderCommandList* lists[] = {list.get()};
                threadQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
                // The wait must come before the round ends: both buffers are destroyed there, and
                // the next round records into the same list and submits the same fence.
                threadQueue->waitForCommandFence(fence.get());
            }
        });
    }
    // Joining is required before failures is read or goes out of scope, and destroying a thread
    // that is still joinable would terminate the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A worker returns after its first failure, so the total is the number of threads that failed,
    // at most 4.
    EXPECT_EQ(failures.load(), 0);
}

} // namespace vulkan_device_test
