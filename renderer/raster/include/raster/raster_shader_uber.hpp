// The uber raster pipelines: prebuilt shaders that read the render parameters per draw, in eight
// pipelines (depth test, depth write, coverage wrap) built at start-up on worker threads, with
// variant 0 built alone first; and the three post-blend dither-noise pipelines.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "raster/raster_shader.hpp"
#include "gpu/descriptor_set_builder.hpp"
#include "shader_library/shader_library.hpp"

namespace Tessera {

class RasterShaderUber {
public:
    static constexpr uint32_t VariantCount = 8;
    static constexpr uint32_t MaxPipelineThreads = 8;
    enum PostBlend : uint32_t { PostBlendAdd = 0, PostBlendSub = 1, PostBlendSubNegative = 2, PostBlendCount = 3 };

    static uint32_t variantIndex(bool depthTest, bool depthWrite, bool coverageWrap) {
        return uint32_t(depthTest) + 2 * uint32_t(depthWrite) + 4 * uint32_t(coverageWrap);
    }
    // The variants each pipeline thread builds, in order: round robin over min(threadCount, 8) lists.
    static std::vector<std::vector<uint32_t>> jobAssignment(uint32_t threadCount);
    static RasterShader::PipelineCreation variantCreation(uint32_t variant, kiln::RenderDevice* device,
                                                          const kiln::RenderPipelineLayout* layout,
                                                          const kiln::RenderShader* vertexShader,
                                                          const kiln::RenderShader* pixelShader,
                                                          const kiln::RenderMultisampling& multisampling, bool usesHDR);
    // A post-blend pipeline adds (or subtracts) the shader's colour to the target and keeps its alpha.
    static kiln::RenderGraphicsPipelineDesc postBlendDesc(PostBlend kind, const kiln::RenderPipelineLayout* layout,
                                                          const kiln::RenderShader* vertexShader,
                                                          const kiln::RenderShader* pixelShader,
                                                          const kiln::RenderMultisampling& multisampling, bool usesHDR);

    // The layout of every raster pipeline: 32 bytes of push constants for the vertex and pixel
    // stages, then the common set, the texture set twice (textures, TMEM) and the framebuffer set.
    static kiln::RenderPipelineLayoutDesc layoutDesc(PipelineLayoutBuilder& builder, const ShaderLibrarySamplers* samplers,
                                                     bool raytracingSupported);
    static std::unique_ptr<kiln::RenderPipelineLayout> createLayout(kiln::RenderDevice* device, const ShaderLibrarySamplers* samplers,
                                                                    bool raytracingSupported);
    // The uber shader of a device: its embedded shaders in the device's format for the sample
    // count, the shared layout and the pipelines. A format without raster shaders builds nothing
    // (every pipeline null).
    static std::unique_ptr<RasterShaderUber> create(kiln::RenderDevice* device, kiln::RenderShaderFormat format,
                                                    const kiln::RenderMultisampling& multisampling, const ShaderLibrary& shaderLibrary,
                                                    uint32_t threadCount);

    // Builds the post-blend pipelines at once and starts the pipeline threads; returns before the
    // eight variants exist. The shaders are those of the device's format and the sample count.
    RasterShaderUber(kiln::RenderDevice* device, std::unique_ptr<kiln::RenderPipelineLayout> pipelineLayout,
                     std::unique_ptr<kiln::RenderShader> vertexShader, std::unique_ptr<kiln::RenderShader> pixelShader,
                     std::array<std::unique_ptr<kiln::RenderShader>, PostBlendCount> postBlendShaders,
                     const kiln::RenderMultisampling& multisampling, bool usesHDR, uint32_t threadCount);
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber&) = delete;
    RasterShaderUber& operator=(const RasterShaderUber&) = delete;

    // Blocks until the eight pipelines exist; cheap after the first call. Display-list thread only.
    void waitForPipelineCreation();

    // Null when the device could not create that variant: such draws are skipped.
    const kiln::RenderPipeline* getPipeline(bool depthTest, bool depthWrite, bool coverageWrap) const {
        return pipelines[variantIndex(depthTest, depthWrite, coverageWrap)].get();
    }
    const kiln::RenderPipeline* postBlendPipeline(PostBlend kind) const { return postBlendPipelines[kind].get(); }
    const kiln::RenderPipelineLayout* layout() const { return pipelineLayout.get(); }
    uint32_t pipelineThreadCount() const { return threadCount; }

private:
    struct Job {
        uint32_t variant;
        RasterShader::PipelineCreation creation;
    };
    void pipelineThread(uint32_t k);

    std::array<std::unique_ptr<kiln::RenderPipeline>, VariantCount> pipelines;
    std::array<std::unique_ptr<kiln::RenderPipeline>, PostBlendCount> postBlendPipelines;
    std::mutex pipelineMutex;
    std::condition_variable pipelineCondition;
    bool variantZeroAttempted = false;
    bool pipelinesCreated = false;
    uint32_t threadCount = 0;
    std::unique_ptr<kiln::RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<Job>> threadJobs;
    std::vector<std::thread> pipelineThreads;
    std::unique_ptr<kiln::RenderShader> vertexShader;
    std::unique_ptr<kiln::RenderShader> pixelShader;
};

} // namespace Tessera
