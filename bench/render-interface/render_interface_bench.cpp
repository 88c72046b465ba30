// GPU interface benchmarks: what recording a draw through the interface costs against the raw
// Vulkan call, and upload bandwidth through an upload buffer against a plain memcpy.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kiln/vulkan/vulkan_backend.hpp"
#include "scene_frag.h"
#include "scene_vert.h"

using namespace kiln;

namespace {

// Both draw benchmarks record this many draws per iteration, so the ratio of their iteration times
// is also the ratio per draw. A large count also spreads the cost of pausing and resuming the
// timer thinly over the draws.
constexpr uint32_t drawsPerList = 1000;
// 8 MiB. It sizes the host vectors as well as the upload and device buffers, so each memcpy fills
// its destination exactly and the three transfer benchmarks move equal payloads.
constexpr uint64_t uploadBytes = 8ull << 20;

// Members are declared in creation order, and C++ destroys them in reverse, so every resource goes
// before the device and the device before the interface. Keep that order when adding a member.
struct Scene {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderBuffer> vertices;
    std::unique_ptr<RenderBuffer> upload;
    std::unique_ptr<RenderBuffer> onDevice;
    // Stays false when the constructor returns early or an object is missing. Each benchmark that
    // uses the scene tests it first and skips with an error instead of touching null pointers.
    bool ready = false;

    Scene() {
        renderInterface = CreateVulkanInterface();
        if (!renderInterface || !(device = renderInterface->createDevice())) {
            return;
        }
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        RenderTextureDesc textureDesc;
        textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        textureDesc.width = textureDesc.height = 16;
        textureDesc.depth = textureDesc.mipLevels = textureDesc.arraySize = 1;
        textureDesc.format = RenderFormat::R8G8B8A8_UNORM;
        textureDesc.flags = RenderTextureFlag::RENDER_TARGET;
        target = device->createTexture(textureDesc);
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(framebufferDesc);
        // The 8 bytes are the two floats of `offset` that both draw loops push. The raw loop
        // repeats this size and the vertex stage by hand, so the two places must change together.
        const RenderPushConstantRange push = {0, 0, 0, 8, RenderShaderStageFlag::VERTEX};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        vertexShader = device->createShader(scene_vert, sizeof(scene_vert), "main", RenderShaderFormat::SPIRV);
        pixelShader = device->createShader(scene_frag, sizeof(scene_frag), "main", RenderShaderFormat::SPIRV);
        // The stride of 24 is 8 bytes of position (two floats) followed by 16 of colour (four
        // floats), which is why the colour element starts at byte 8.
        const RenderInputSlot slot = {0, 24, RenderInputSlotClassification::PER_VERTEX_DATA};
        const RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
                                               {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 8}};
        RenderGraphicsPipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.vertexShader = vertexShader.get();
        pipelineDesc.pixelShader = pixelShader.get();
        pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        pipelineDesc.renderTargetCount = 1;
        pipelineDesc.inputSlots = &slot;
        pipelineDesc.inputSlotsCount = 1;
        pipelineDesc.inputElements = elements;
        pipelineDesc.inputElementsCount = 2;
        pipeline = device->createGraphicsPipeline(pipelineDesc);
        // One description serves three buffers, each changing only what differs: the second keeps
        // the upload heap, and the third keeps the 8 MiB size. Reordering these assignments
        // changes what the later buffers get.
        RenderBufferDesc bufferDesc;
        bufferDesc.size = 24 * 3;
        bufferDesc.heapType = RenderHeapType::UPLOAD;
        bufferDesc.flags = RenderBufferFlag::VERTEX;
        vertices = device->createBuffer(bufferDesc);
        bufferDesc.size = uploadBytes;
        bufferDesc.flags = RenderBufferFlag::NONE;
        upload = device->createBuffer(bufferDesc);
        bufferDesc.heapType = RenderHeapType::DEFAULT;
        bufferDesc.flags = RenderBufferFlag::STORAGE;
        onDevice = device->createBuffer(bufferDesc);
        ready = queue && list && fence && target && framebuffer && layout && pipeline && vertices && upload && onDevice;
        if (ready) {
            std::memset(vertices->map(), 0, 24 * 3);
        }
    }

    // The state every draw needs: target in its layout, framebuffer, pipeline, inputs.
    void beginDrawing() {
        // Leaves the list open for recording: the caller adds its draws and then ends it.
        list->begin();
        const RenderTextureBarrier barrier = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(framebuffer.get());
        const RenderViewport viewport = {0, 0, 16, 16, 0, 1};
        const RenderRect scissor = {0, 0, 16, 16};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        // 72 bytes are three vertices of 24, the whole buffer and just enough for the three-vertex
        // draws.
        const RenderVertexBufferView view = {{vertices.get(), 0}, 72};
        list->setVertexBuffers(0, &view, 1, nullptr);
        // Vulkan allows vkCmdDraw only inside a render pass, and the raw loop calls nothing on the
        // list that could start one. Doing it here, before timing resumes, also gives both draw
        // benchmarks the same starting state.
        static_cast<VulkanCommandList*>(list.get())->checkActiveRenderPass();
    }
};

// Built on the first call, so a run filtered to HostMemcpy alone creates no device. All other
// benchmarks share this one instance and its single command list, so each must leave the list
// ended.
Scene& scene() {
    static Scene instance;
    return instance;
}

void RawVulkanDraws(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const VulkanDevice* device = static_cast<VulkanDevice*>(s.device.get());
    // Read once although the list is begun again in every iteration, so this relies on the list
    // keeping the same command buffer.
    const VkCommandBuffer buffer = static_cast<VulkanCommandList*>(s.list.get())->vk;
    const float offset[2] = {0, 0};
    const VkPipelineLayout layout = static_cast<VulkanPipelineLayout*>(s.layout.get())->vk;
    for (auto _ : state) {
        // Setup and the closing of the list are kept off the clock, leaving only the push and draw
        // pairs.
        state.PauseTiming();
        s.beginDrawing();
        state.ResumeTiming();
        for (uint32_t i = 0; i < drawsPerList; i++) {
            device->fn.vkCmdPushConstants(buffer, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, 8, offset);
            device->fn.vkCmdDraw(buffer, 3, 1, 0, 0);
        }
        state.PauseTiming();
        // The list is ended but never submitted, so the GPU does no work here and the next
        // iteration can begin it again without a fence.
        s.list->end();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * drawsPerList);
}

void InterfaceDraws(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    RenderCommandList& list = *s.list;
    const float offset[2] = {0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        s.beginDrawing();
        state.ResumeTiming();
        // Mirrors the raw loop call for call, with one push and one three-vertex draw, so the
        // difference in time is the interface's own cost. A change to either loop needs the same
        // change in the other.
        for (uint32_t i = 0; i < drawsPerList; i++) {
            list.setGraphicsPushConstants(0, offset);
            list.drawInstanced(3, 1, 0, 0);
        }
        state.PauseTiming();
        list.end();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * drawsPerList);
}

void HostMemcpy(benchmark::State& state) {
    std::vector<uint8_t> source(uploadBytes, 0x5A);
    std::vector<uint8_t> destination(uploadBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), uploadBytes);
        // Nothing reads the destination, so without these two barriers the compiler could drop the
        // copy.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * uploadBytes);
}

void MappedUploadWrite(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::vector<uint8_t> source(uploadBytes, 0x5A);
    // Mapped once outside the loop, so the timing holds only the CPU's writes into the upload
    // heap, with no GPU work.
    void* mapped = s.upload->map();
    for (auto _ : state) {
        std::memcpy(mapped, source.data(), uploadBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * uploadBytes);
}

// Times the whole trip: filling the upload buffer, recording the copy, submitting it and waiting
// for it to finish.
void UploadToDeviceBuffer(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::vector<uint8_t> source(uploadBytes, 0x5A);
    void* mapped = s.upload->map();
    RenderCommandList& list = *s.list;
    for (auto _ : state) {
        std::memcpy(mapped, source.data(), uploadBytes);
        list.begin();
        const RenderBufferBarrier barrier = {s.onDevice.get(), RenderBufferAccess::WRITE};
        list.barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        list.copyBuffer(s.onDevice.get(), s.upload.get());
        list.end();
        const RenderCommandList* lists[] = {&list};
        s.queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, s.fence.get());
        // The wait puts the GPU copy inside the measured time. It also makes the next iteration
        // legal, since that one overwrites the upload buffer and begins the same list again,
        // neither of which may happen while the GPU still uses them.
        s.queue->waitForCommandFence(s.fence.get());
    }
    // Counts the payload once per iteration, though it is copied twice, first into the upload
    // buffer and then to the device buffer.
    state.SetBytesProcessed(state.iterations() * uploadBytes);
}

// The function names registered here are the keys that main looks up for its ratios, so renaming
// one means changing both places.
BENCHMARK(RawVulkanDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(InterfaceDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(HostMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(MappedUploadWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(UploadToDeviceBuffer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either side has no time, as after a filtered run. The count checks come
    // first because operator[] would insert a zero entry for a missing name. Times of 30 and 20
    // print as 1.50, meaning the subject takes half as long again as its baseline.
    auto ratio = [&](const char* subject, const char* baseline) {
        if (reporter.times.count(subject) && reporter.times.count(baseline) && reporter.times[baseline] > 0) {
            std::printf("%-22s / %-16s = %.2f\n", subject, baseline, reporter.times[subject] / reporter.times[baseline]);
        }
    };
    ratio("InterfaceDraws", "RawVulkanDraws");
    ratio("MappedUploadWrite", "HostMemcpy");
    ratio("UploadToDeviceBuffer", "HostMemcpy");
    benchmark::Shutdown();
    return 0;
}
