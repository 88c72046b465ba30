// The uber raster pipelines and their build threads.
#include "raster/raster_shader_uber.hpp"

#include <algorithm>

#include "gpu/raster_descriptor_sets.hpp"

namespace Tessera {

// Builds the uber pipelines on a few threads while the constructor's own thread makes the
// post-blend ones. create gathers the layout and shaders, the constructor deals the variants out
// with jobAssignment and starts the threads, and pipelineThread fills the pipelines array. Variant
// 0 is always attempted before any other variant starts. Each array slot is written by one thread,
// so the pipelines may be read without a lock only after waitForPipelineCreation has joined them
// all.
std::vector<std::vector<uint32_t>> RasterShaderUber::jobAssignment(uint32_t threadCount) {
    // At least one list always exists, even when 0 threads are asked for, so some thread always
    // takes variant 0.
    const uint32_t threads = std::clamp(threadCount, 1u, MaxPipelineThreads);
    std::vector<std::vector<uint32_t>> lists(threads);
    // Deals the variants out in turn: with 2 threads, list 0 gets the even ones and list 1 the odd
    // ones. Variant 0 is always first in list 0, which pipelineThread relies on.
    for (uint32_t variant = 0; variant < VariantCount; variant++) lists[variant % threads].push_back(variant);
    return lists;
}

// The variant number is a set of three flags: 5 is binary 101, which means depth test and coverage
// wrap without depth write. The result holds bare pointers, so the layout and both shaders must
// outlive the pipeline's creation.
RasterShader::PipelineCreation RasterShaderUber::variantCreation(uint32_t variant, kiln::RenderDevice* device,
                                                                 const kiln::RenderPipelineLayout* layout,
                                                                 const kiln::RenderShader* vertexShader,
                                                                 const kiln::RenderShader* pixelShader,
                                                                 const kiln::RenderMultisampling& multisampling, bool usesHDR) {
    RasterShader::PipelineCreation c;
    c.device = device;
    c.pipelineLayout = layout;
    c.vertexShader = vertexShader;
    c.pixelShader = pixelShader;
    c.blending = true;
    c.culling = false;
    c.disableDepthClip = true;
    c.depthTest = (variant & 1) != 0;
    c.depthWrite = (variant & 2) != 0;
    c.coverageWrap = (variant & 4) != 0;
    c.usesHDR = usesHDR;
    c.multisampling = multisampling;
    return c;
}

// Starts from the common raster description and then overrides depth and blending, so the
// overrides must come after graphicsPipelineDesc.
kiln::RenderGraphicsPipelineDesc RasterShaderUber::postBlendDesc(PostBlend kind, const kiln::RenderPipelineLayout* layout,
                                                                 const kiln::RenderShader* vertexShader,
                                                                 const kiln::RenderShader* pixelShader,
                                                                 const kiln::RenderMultisampling& multisampling, bool usesHDR) {
    RasterShader::PipelineCreation c;
    c.pipelineLayout = layout;
    c.vertexShader = vertexShader;
    c.pixelShader = pixelShader;
    c.disableDepthClip = true;
    c.usesHDR = usesHDR;
    c.multisampling = multisampling;
    kiln::RenderGraphicsPipelineDesc d = RasterShader::graphicsPipelineDesc(c);
    d.depthEnabled = false;
    d.depthWriteEnabled = false;
    d.depthFunction = kiln::RenderComparisonFunction::NEVER;
    kiln::RenderBlendDesc& blend = d.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = kiln::RenderBlend::ONE;
    blend.dstBlend = kiln::RenderBlend::ONE;
    // With both factors at ONE, adding gives target + source and the reversed subtraction gives
    // target - source: 0.75 and 0.25 make 1.0 or 0.5. Both subtracting kinds share this state and
    // differ only in their pixel shader.
    blend.blendOp = kind == PostBlendAdd ? kiln::RenderBlendOperation::ADD : kiln::RenderBlendOperation::REV_SUBTRACT;
    // Source times 0 plus target times 1 leaves the target's alpha as it was, although the write
    // mask includes alpha.
    blend.srcBlendAlpha = kiln::RenderBlend::ZERO;
    blend.dstBlendAlpha = kiln::RenderBlend::ONE;
    blend.blendOpAlpha = kiln::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = kiln::RenderColorWriteEnable::ALL;
    return d;
}

// Fills the caller's builder and returns a copy of its description; createLayout keeps that
// builder alive until the device call is done.
kiln::RenderPipelineLayoutDesc RasterShaderUber::layoutDesc(PipelineLayoutBuilder& builder, const ShaderLibrarySamplers* samplers,
                                                            bool raytracingSupported) {
    const RasterCommonDescriptorSet common(samplers, raytracingSupported);
    const RasterTextureDescriptorSet textures(nullptr, 0);
    const RasterFramebufferDescriptorSet framebuffer;
    builder.begin();
    builder.addPushConstant(0, 0, sizeof(RasterParams), kiln::RenderShaderStageFlag::VERTEX | kiln::RenderShaderStageFlag::PIXEL);
    builder.addDescriptorSet(common);
    // Added twice from one object, so the layout has two texture sets of the same shape between
    // the common and the framebuffer set.
    builder.addDescriptorSet(textures);
    builder.addDescriptorSet(textures);
    builder.addDescriptorSet(framebuffer);
    builder.end();
    builder.layoutDesc.allowInputLayout = true;
    return builder.layoutDesc;
}

std::unique_ptr<kiln::RenderPipelineLayout> RasterShaderUber::createLayout(kiln::RenderDevice* device, const ShaderLibrarySamplers* samplers,
                                                                           bool raytracingSupported) {
    if (device == nullptr) return nullptr;
    PipelineLayoutBuilder builder;
    return device->createPipelineLayout(layoutDesc(builder, samplers, raytracingSupported));
}

// Always returns an object. With a null device or a format other than DXIL and SPIR-V, it gets a
// null device, no layout and no shaders, and the constructor makes no post-blend pipelines.
std::unique_ptr<RasterShaderUber> RasterShaderUber::create(kiln::RenderDevice* device, kiln::RenderShaderFormat format,
                                                           const kiln::RenderMultisampling& multisampling,
                                                           const ShaderLibrary& shaderLibrary, uint32_t threadCount) {
    std::unique_ptr<kiln::RenderPipelineLayout> layout;
    std::unique_ptr<kiln::RenderShader> vertex, pixel;
    std::array<std::unique_ptr<kiln::RenderShader>, PostBlendCount> postBlend;
    kiln::RenderDevice* building = nullptr;
    if (device != nullptr && (format == kiln::RenderShaderFormat::DXIL || format == kiln::RenderShaderFormat::SPIRV)) {
        building = device;
        auto shader = [&](RasterUberShader which, const char* entry) -> std::unique_ptr<kiln::RenderShader> {
            const RasterBlob blob = rasterUberShader(which, format);
            // A missing blob gives a null shader instead of stopping the whole creation.
            if (!blob) return nullptr;
            return device->createShader(blob.data, blob.size, entry, format);
        };
        vertex = shader(RasterUberShader::Vertex, "VSMain");
        // The choice depends on the sample count alone: 1 takes the plain pixel shader, 2 or more
        // the multisampled one.
        pixel = shader(multisampling.sampleCount >= 2 ? RasterUberShader::PixelMultisampled : RasterUberShader::Pixel, "PSMain");
        layout = createLayout(device, &shaderLibrary, device->getCapabilities().raytracing);
        postBlend[PostBlendAdd] = shader(RasterUberShader::PostBlendAdd, "PSMain");
        postBlend[PostBlendSub] = shader(RasterUberShader::PostBlendSub, "PSMain");
        postBlend[PostBlendSubNegative] = shader(RasterUberShader::PostBlendSubNegative, "PSMain");
    }
    return std::make_unique<RasterShaderUber>(building, std::move(layout), std::move(vertex), std::move(pixel), std::move(postBlend),
                                              multisampling, shaderLibrary.usesHDR, threadCount);
}

RasterShaderUber::RasterShaderUber(kiln::RenderDevice* device, std::unique_ptr<kiln::RenderPipelineLayout> layout,
                                   std::unique_ptr<kiln::RenderShader> vertex, std::unique_ptr<kiln::RenderShader> pixel,
                                   std::array<std::unique_ptr<kiln::RenderShader>, PostBlendCount> postBlendShaders,
                                   const kiln::RenderMultisampling& multisampling, bool usesHDR, uint32_t threadCount)
    : pipelineLayout(std::move(layout)), vertexShader(std::move(vertex)), pixelShader(std::move(pixel)) {
    // All job lists are complete before the first thread starts, because the threads read
    // threadJobs without a lock and growing it would move the lists.
    for (const std::vector<uint32_t>& variants : jobAssignment(threadCount)) {
        std::vector<Job>& jobs = threadJobs.emplace_back();
        for (uint32_t variant : variants) {
            jobs.push_back({variant, variantCreation(variant, device, pipelineLayout.get(), vertexShader.get(),
                                                     pixelShader.get(), multisampling, usesHDR)});
        }
    }
    // Stores the number of lists really made, which can differ from the number asked for.
    this->threadCount = uint32_t(threadJobs.size());
    pipelineThreads.reserve(threadJobs.size());
    for (uint32_t k = 0; k < threadJobs.size(); k++) pipelineThreads.emplace_back([this, k] { pipelineThread(k); });

    if (device != nullptr) {
        for (uint32_t kind = 0; kind < PostBlendCount; kind++) {
            // A kind with a missing part keeps a null pipeline, and the other kinds are still
            // made.
            if (pipelineLayout == nullptr || vertexShader == nullptr || postBlendShaders[kind] == nullptr) continue;
            postBlendPipelines[kind] = device->createGraphicsPipeline(postBlendDesc(
                PostBlend(kind), pipelineLayout.get(), vertexShader.get(), postBlendShaders[kind].get(), multisampling, usesHDR));
        }
    }
}

// Thread 0 starts at once, while the others sleep until variant 0 has been tried. The flag records
// the attempt and not its success, so a null pipeline still releases them.
void RasterShaderUber::pipelineThread(uint32_t k) {
    if (k != 0) {
        std::unique_lock<std::mutex> lock(pipelineMutex);
        pipelineCondition.wait(lock, [&] { return variantZeroAttempted; });
    }
    for (const Job& job : threadJobs[k]) {
        if (job.variant == 0) {
            {
                // Held during the whole creation, so a waiting thread sees the flag only once slot
                // 0 has been written.
                std::lock_guard<std::mutex> lock(pipelineMutex);
                pipelines[0] = RasterShader::createPipeline(job.creation);
                variantZeroAttempted = true;
            }
            pipelineCondition.notify_all();
        } else {
            pipelines[job.variant] = RasterShader::createPipeline(job.creation);
        }
    }
}

// Later calls return at once. Nothing here guards the thread list, so two threads must not make
// the first call together.
void RasterShaderUber::waitForPipelineCreation() {
    if (pipelinesCreated) return;
    for (std::thread& thread : pipelineThreads) thread.join();
    pipelineThreads.clear();
    threadJobs.clear();
    // The jobs point at these shaders, so they may go only after the joins. The layout stays, as
    // layout() still hands it out.
    vertexShader.reset();
    pixelShader.reset();
    pipelinesCreated = true;
}

RasterShaderUber::~RasterShaderUber() {
    // Must come first: threads still running use the layout and write to the pipelines released
    // below.
    waitForPipelineCreation();
    pipelineLayout.reset();
    for (uint32_t kind = PostBlendCount; kind-- > 0;) postBlendPipelines[kind].reset();
    for (uint32_t variant = VariantCount; variant-- > 0;) pipelines[variant].reset();
}

} // namespace Tessera
