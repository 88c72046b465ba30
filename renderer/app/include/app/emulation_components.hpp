// The objects the application hands the display-list emulation through its factory: the
// emulation side's own framebuffer book, temporary textures, render targets and framebuffer
// cache, its RSP pass and framebuffer renderer, the light estimate and one-off GPU work.
#pragma once
#include <memory>

#include "emulation/neighbours.hpp"
#include "workloads/rsp_processor.hpp"

namespace Tessera {

// The projection's light estimate from the RSP's light records.
class LightAccumulatorEstimator : public LightEstimatorInterface {
public:
    void estimateLight(Projection& projection, const uint32_t (&light)[4], bool skipPointLights) override;
    void estimateAmbientLight(Projection& projection, const uint32_t (&light)[4]) override;
};

class RasterShaderCache;

// Where the full sync's shader descriptions go: the raster shader cache.
class RasterShaderSink : public ShaderDescriptionSinkInterface {
public:
    explicit RasterShaderSink(RasterShaderCache* cache) : cache(cache) {}
    void submit(const ShaderDescription& description) override;
    RasterShaderCache* cache;
};

class ApplicationComponents : public EmulationComponentFactory {
public:
    std::unique_ptr<TextureLoadDumperInterface> createTextureLoadDumper() override;
    std::unique_ptr<FramebufferManagerInterface> createFramebufferManager() override;
    std::unique_ptr<TemporaryTexturePoolInterface> createTemporaryTexturePool() override;
    std::unique_ptr<RenderTargetManagerInterface> createRenderTargetManager() override;
    std::unique_ptr<RSPProcessorInterface> createRSPProcessor(kiln::RenderDevice* device) override;
    std::unique_ptr<FramebufferRendererInterface> createFramebufferRenderer(RenderWorker* worker, ShaderLibrary* shaderLibrary) override;
    std::unique_ptr<RenderFramebufferCacheInterface> createRenderFramebufferCache(kiln::RenderDevice* device) override;
    kiln::RenderMultisampling multisamplingPattern(uint32_t sampleCount, bool customSampleLocations) override;
    bool highPrecisionColor(const ShaderLibrary* shaderLibrary) override;
    std::unique_ptr<LightEstimatorInterface> createLightEstimator() override;
    void recordOnWorker(RenderWorker* worker, void (*record)(void* context), void* context) override;
};

} // namespace Tessera
