// A GPU device in host memory: buffers are byte arrays, a command list records its barriers and
// buffer copies and runs the copies when it is executed. Each kind of object can be made to
// fail, to test what its users do then. Safe to use from several threads.
#pragma once
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kiln/render_interface.hpp"

namespace tessera_test {

using namespace kiln;

// Buffers and queues keep a reference to the device, while the device creates them. The bodies
// that reach into the device therefore stand at the end, after its full definition.
class FakeRenderDevice;

// Counts itself in the device's counter for as long as it lives, so a test can tell a leaked view
// from a released one. The device must outlive it.
class FakeFormattedView : public RenderBufferFormattedView {
public:
    // The parameter hides the member of the same name, but both refer to the same counter, so the
    // increment reaches the device.
    FakeFormattedView(std::atomic<int>& live, RenderFormat format) : live(live), format(format) { live++; }
    ~FakeFormattedView() override { live--; }
    std::atomic<int>& live;
    RenderFormat format;
};

// Holds its contents in a byte vector that map() hands out directly. Writes through the mapped
// pointer are therefore visible to copies at once, with no flush.
class FakeBuffer : public RenderBuffer {
public:
    FakeBuffer(FakeRenderDevice& device, const RenderBufferDesc& desc);
    ~FakeBuffer() override;
    void* map(uint32_t, const RenderRange*) override;
    void unmap(uint32_t, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override { return 0; }

    FakeRenderDevice& device;
    RenderBufferDesc desc;
    std::vector<uint8_t> bytes;
    // Maps minus unmaps: 0 when the calls are balanced, above 0 while a mapping is open.
    std::atomic<int> mapCount{0};
};

// Owns a copy of the barrier array, since the caller's array may be gone by the time a test looks
// at it.
struct RecordedBarrier {
    RenderBarrierStages stages;
    std::vector<RenderBufferBarrier> buffers;
};

// Buffers are kept as plain pointers, so both have to be alive when the list is executed.
struct RecordedCopy {
    const RenderBuffer* destination;
    uint64_t destinationOffset;
    const RenderBuffer* source;
    uint64_t sourceOffset;
    uint64_t size;
};

class FakeCommandList : public RenderCommandList {
public:
    std::vector<RecordedBarrier> barrierCalls;
    std::vector<RecordedCopy> copies;
    bool recording = false;

    // Starts from empty records, so a reused list does not repeat the copies of its previous
    // recording.
    void begin() override {
        recording = true;
        barrierCalls.clear();
        copies.clear();
    }
    void end() override { recording = false; }
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier*, uint32_t) override {
        // One entry per call, with the buffer barriers grouped as they were passed. Texture
        // barriers are not recorded.
        barrierCalls.push_back({stages, std::vector<RenderBufferBarrier>(bufferBarriers, bufferBarriers + bufferBarriersCount)});
    }
    void copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) override {
        // Only the references are stored and no bytes move yet. Data written to the source between
        // recording and execution is therefore part of the copy.
        copies.push_back({dst.ref, dst.offset, src.ref, src.offset, size});
    }
    // Runs the recorded copies on the buffers' bytes.
    void run() const {
        // Copies run in recorded order, so a later one can read what an earlier one wrote. The
        // records are kept, and executing the list again repeats them.
        for (const RecordedCopy& copy : copies) {
            // The interface passes buffers as const even when they are written to. The casts
            // require that both were made by this fake device.
            auto* destination = const_cast<FakeBuffer*>(static_cast<const FakeBuffer*>(copy.destination));
            const auto* source = static_cast<const FakeBuffer*>(copy.source);
            // Both regions must lie inside their buffers and must not overlap, as memcpy demands.
            std::memcpy(destination->bytes.data() + copy.destinationOffset, source->bytes.data() + copy.sourceOffset, copy.size);
        }
    }

    // From here on, commands are accepted but have no effect and leave no record.
    void dispatch(uint32_t, uint32_t, uint32_t) override {}
    void traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference, const RenderShaderBindingGroupsInfo&) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override {}
    void setPipeline(const RenderPipeline*) override {}
    void setComputePipelineLayout(const RenderPipelineLayout*) override {}
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setComputeDescriptorSet(RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsPipelineLayout(const RenderPipelineLayout*) override {}
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setGraphicsDescriptorSet(RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsRootDescriptor(RenderBufferReference, uint32_t) override {}
    void setRaytracingPipelineLayout(const RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) override {}
    void setIndexBuffer(const RenderIndexBufferView*) override {}
    void setVertexBuffers(uint32_t, const RenderVertexBufferView*, uint32_t, const RenderInputSlot*) override {}
    void setViewports(const RenderViewport*, uint32_t) override {}
    void setScissors(const RenderRect*, uint32_t) override {}
    void setFramebuffer(const RenderFramebuffer*) override {}
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t, RenderColor, const RenderRect*, uint32_t) override {}
    void clearDepth(bool, bool, float, uint32_t, const RenderRect*, uint32_t) override {}
    void copyTextureRegion(const RenderTextureCopyLocation&, const RenderTextureCopyLocation&, uint32_t, uint32_t, uint32_t,
                           const RenderBox*) override {}
    void copyBuffer(const RenderBuffer*, const RenderBuffer*) override {}
    void copyTexture(const RenderTexture*, const RenderTexture*) override {}
    void resolveTexture(const RenderTexture*, const RenderTexture*) override {}
    void resolveTextureRegion(const RenderTexture*, uint32_t, uint32_t, const RenderTexture*, const RenderRect*,
                              RenderResolveMode) override {}
    void buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                            const RenderBottomLevelASBuildInfo&) override {}
    void buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference, RenderBufferReference,
                         const RenderTopLevelASBuildInfo&) override {}
    void discardTexture(const RenderTexture*) override {}
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const RenderQueryPool*, uint32_t) override {}
};

// Carries no state, because work on this device is finished before the submitting call returns.
class FakeFence : public RenderCommandFence {};

class FakeCommandQueue : public RenderCommandQueue {
public:
    explicit FakeCommandQueue(FakeRenderDevice& device) : device(device) {}
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc&) override { return nullptr; }
    void executeCommandLists(const RenderCommandList* const* lists, uint32_t count, RenderCommandSemaphore* const*, uint32_t,
                             RenderCommandSemaphore* const*, uint32_t, RenderCommandFence*) override {
        // The copies run right here on the calling thread, so results are visible on return.
        // Semaphores and the fence are ignored.
        for (uint32_t i = 0; i < count; i++) static_cast<const FakeCommandList*>(lists[i])->run();
        // Counts submissions, not lists: one call with three lists adds 1.
        executions++;
    }
    // There is nothing to wait for, but the count lets a test check that its user did wait.
    void waitForCommandFence(RenderCommandFence*) override { waits++; }

    FakeRenderDevice& device;
    int executions = 0;
    int waits = 0;
};

// Accepts writes and forgets them, so a test can learn that a set exists but not what was put in
// it.
class FakeDescriptorSet : public RenderDescriptorSet {
public:
    void setBuffer(uint32_t, const RenderBuffer*, uint64_t, const RenderBufferStructuredView*,
                   const RenderBufferFormattedView*) override {}
    void setTexture(uint32_t, const RenderTexture*, RenderTextureLayout, const RenderTextureView*) override {}
    void setSampler(uint32_t, const RenderSampler*) override {}
    void setAccelerationStructure(uint32_t, const RenderAccelerationStructure*) override {}
};

// Keeps its description so that a test can cast a sampler back and see how it was made.
class FakeSampler : public RenderSampler {
public:
    explicit FakeSampler(const RenderSamplerDesc& desc) : desc(desc) {}
    RenderSamplerDesc desc;
};

class FakeRenderDevice : public RenderDevice {
public:
    // Failures to stage. A countdown fails the creation it reaches (1: the next one), once.
    bool failQueue = false;
    // The flags fail every matching creation until they are cleared again, unlike the countdowns,
    // which fire once.
    bool failList = false;
    bool failFence = false;
    bool failDescriptorSets = false;
    // At 0 a countdown is idle. Set to 3, it lets two creations through, fails the third and is
    // idle again.
    std::atomic<int> failBufferCountdown{0};
    std::atomic<int> failViewCountdown{0};
    std::atomic<int> failMapCountdown{0};

    // A running total of successful creations that does not go down, whereas the live counters
    // drop when an object is destroyed.
    std::atomic<int> buffersMade{0};
    std::atomic<int> liveBuffers{0};
    std::atomic<int> liveViews{0};
    std::atomic<int> unmaps{0};
    // In order of creation, across all users of the device.
    std::vector<RenderSamplerDesc> samplerDescs;

    // Takes one step and tells whether this call is the one to fail. From 2 it goes to 1 and
    // returns false, from 1 to 0 and returns true, and at 0 it stays there and returns false.
    static bool countDown(std::atomic<int>& countdown) {
        int value = countdown.load();
        // A failed exchange reloads value, so the loop retries with the current count. If two
        // threads meet at 1, one takes it to 0 and gets true, while the other then sees 0 and
        // stops.
        while (value > 0 && !countdown.compare_exchange_weak(value, value - 1)) {
        }
        // value still holds the count from before the decrement, so 1 marks the step that reached
        // zero.
        return value == 1;
    }

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc&) override {
        if (failDescriptorSets) return nullptr;
        return std::make_unique<FakeDescriptorSet>();
    }
    std::unique_ptr<RenderShader> createShader(const void*, uint64_t, const char*, RenderShaderFormat) override { return nullptr; }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override {
        // Samplers may be created from several threads, and growing the vector is not atomic.
        std::lock_guard<std::mutex> lock(mutex);
        samplerDescs.push_back(desc);
        return std::make_unique<FakeSampler>(desc);
    }
    // Kinds of object that are not modelled are always refused with null, here and in the
    // functions like it below.
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc&, const RenderPipeline*) override {
        return nullptr;
    }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override {
        if (failQueue) return nullptr;
        return std::make_unique<FakeCommandQueue>(*this);
    }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        // Tested before counting, so a staged failure does not show up in buffersMade.
        if (countDown(failBufferCountdown)) return nullptr;
        buffersMade++;
        return std::make_unique<FakeBuffer>(*this, desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc&) override { return nullptr; }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc&) override {
        return nullptr;
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc&) override { return nullptr; }
    std::unique_ptr<RenderCommandFence> createCommandFence() override {
        if (failFence) return nullptr;
        return std::make_unique<FakeFence>();
    }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc&) override { return nullptr; }
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t) override { return nullptr; }
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo&, const RenderBottomLevelASMesh*, uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo&, const RenderTopLevelASInstance*, uint32_t, bool, bool) override {}
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&, const RenderPipeline*,
                                   RenderDescriptorSet**, uint32_t) override {}
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat) const override { return RenderSampleCount::COUNT_1; }
    bool reservedQuery1() const override { return false; }
    bool reservedQuery2() const override { return false; }

    // Default values unless a test changes them; getCapabilities returns this very object, so
    // changes show at once.
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    std::mutex mutex;
};

// The bytes start out as 0xCD rather than zero, so a test can recognise memory that was never
// written.
inline FakeBuffer::FakeBuffer(FakeRenderDevice& device, const RenderBufferDesc& desc)
    : device(device), desc(desc), bytes(desc.size, 0xCD) {
    device.liveBuffers++;
}

inline FakeBuffer::~FakeBuffer() { device.liveBuffers--; }

inline void* FakeBuffer::map(uint32_t, const RenderRange*) {
    // A failed map leaves mapCount alone, so the caller must not unmap after receiving null.
    if (FakeRenderDevice::countDown(device.failMapCountdown)) return nullptr;
    mapCount++;
    // Always the start of the buffer, whatever range was asked for. The pointer stays valid as
    // long as the buffer lives, since the vector is not resized.
    return bytes.data();
}

inline void FakeBuffer::unmap(uint32_t, const RenderRange*) {
    mapCount--;
    // A total over all buffers of the device, which a test can still read after the buffer itself
    // is gone.
    device.unmaps++;
}

inline std::unique_ptr<RenderBufferFormattedView> FakeBuffer::createBufferFormattedView(RenderFormat format) {
    if (FakeRenderDevice::countDown(device.failViewCountdown)) return nullptr;
    // The view is tied to the device's counter and not to this buffer, so destroying the buffer
    // first goes unnoticed here.
    return std::make_unique<FakeFormattedView>(device.liveViews, format);
}

inline std::unique_ptr<RenderCommandList> FakeCommandQueue::createCommandList() {
    // Looked up at each call, so a test can let the queue be created and only then make its lists
    // fail.
    if (device.failList) return nullptr;
    return std::make_unique<FakeCommandList>();
}

} // namespace tessera_test
