// The application's factory of the emulation state's parts.
#include "app/emulation_components.hpp"

#include "emulation/rsp.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "gpu/render_worker.hpp"
#include "raster/raster_shader.hpp"
#include "raster/raster_shader_cache.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/emulation_texture_dumper.hpp"
#include "workloads/framebuffer_renderer.hpp"

namespace Tessera {

namespace {

// Creates the concrete parts behind the interfaces the emulation state works with, and adapts a
// few calls to them. The factories pass ownership to the caller as a unique_ptr; the RSP processor
// and the framebuffer renderer come back null when there is no device. Light estimates are packed
// from four words into bytes and added to the projection's own accumulator. Recording on a worker
// is synchronous, from opening the command list to waiting for its execution.
LightRecordBytes bytesOf(const uint32_t (&light)[4]) {
    RSPLightRecord record;
    for (int i = 0; i < 4; i++) record.words[i] = light[i];
    return lightRecordBytes(record);
}

} // namespace

void LightAccumulatorEstimator::estimateLight(Projection& projection, const uint32_t (&light)[4], bool skipPointLights) {
    projection.lightAccumulator.addDirectional(bytesOf(light), skipPointLights);
}

void LightAccumulatorEstimator::estimateAmbientLight(Projection& projection, const uint32_t (&light)[4]) {
    projection.lightAccumulator.addAmbient(bytesOf(light));
}

void RasterShaderSink::submit(const ShaderDescription& description) {
    // Without a cache the description is dropped silently, so a submit does not promise that a
    // shader will exist.
    if (cache != nullptr) cache->submit(description);
}

std::unique_ptr<TextureLoadDumperInterface> ApplicationComponents::createTextureLoadDumper() {
    return std::make_unique<EmulationTextureDumper>();
}

std::unique_ptr<FramebufferManagerInterface> ApplicationComponents::createFramebufferManager() {
    return std::make_unique<FramebufferManager>();
}

std::unique_ptr<TemporaryTexturePoolInterface> ApplicationComponents::createTemporaryTexturePool() {
    return std::make_unique<TemporaryTexturePool>();
}

std::unique_ptr<RenderTargetManagerInterface> ApplicationComponents::createRenderTargetManager() {
    return std::make_unique<RenderTargetManager>();
}

std::unique_ptr<RSPProcessorInterface> ApplicationComponents::createRSPProcessor(kiln::RenderDevice* device) {
    if (device == nullptr) return nullptr;
    // The full sync runs the vertex pass of a frame it renders to RAM on this very class.
    return std::make_unique<RSPProcessor>(device);
}

std::unique_ptr<FramebufferRendererInterface> ApplicationComponents::createFramebufferRenderer(RenderWorker* worker,
                                                                                              ShaderLibrary* shaderLibrary) {
    // The worker is tested before its device is read. The shader library is passed on untested.
    if (worker == nullptr || worker->device == nullptr) return nullptr;
    return std::make_unique<FramebufferRenderer>(worker, shaderLibrary);
}

std::unique_ptr<RenderFramebufferCacheInterface> ApplicationComponents::createRenderFramebufferCache(kiln::RenderDevice* device) {
    return std::make_unique<RenderFramebufferCache>(device);
}

kiln::RenderMultisampling ApplicationComponents::multisamplingPattern(uint32_t sampleCount, bool customSampleLocations) {
    return RasterShader::multisamplingPattern(sampleCount, customSampleLocations);
}

bool ApplicationComponents::highPrecisionColor(const ShaderLibrary* shaderLibrary) {
    // A missing library counts as standard precision.
    return shaderLibrary != nullptr && shaderLibrary->usesHDR;
}

std::unique_ptr<LightEstimatorInterface> ApplicationComponents::createLightEstimator() {
    return std::make_unique<LightAccumulatorEstimator>();
}

// Calls record between begin and end of the worker's command list, then executes the list and
// waits. The context is used only inside this call, so it may live on the caller's stack. With a
// null or invalid worker the callback does not run at all, so a caller cannot count on its side
// effects.
void ApplicationComponents::recordOnWorker(RenderWorker* worker, void (*record)(void* context), void* context) {
    if (worker == nullptr || !worker->isValid()) return;
    worker->commandList->begin();
    record(context);
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace Tessera
