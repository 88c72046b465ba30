// Benchmark: a specialised raster pipeline against the uber pipelines on the software Vulkan
// device. Build: a description to a stored pipeline (specialisation, shader and pipeline
// creation) against the creation of one uber variant, and against a 16.7 ms frame. Drawing:
// a full-screen two-cycle textured draw through each. The goal is a build under half an uber
// variant's and a faster draw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "gpu/raster_descriptor_sets.hpp"
#include "kiln/vulkan/vulkan_backend.hpp"
#include "raster/raster_shader_cache.hpp"

namespace {

using namespace kiln;
using Tessera::RasterShader;
using Tessera::ShaderDescription;

constexpr uint32_t Width = 160, Height = 120;
constexpr uint32_t DrawsPerFrame = 2;

// A two-cycle textured description: texel 0 and 1 blended by the shade colour, then fogged.
const ShaderDescription TwoCycleTextured = {0x00267E04u, 0x1F0CFDFFu, 0x0C184240u, 0x00102C00u | (3u << 10) | (2u << 12),
                                            1u | (1u << 3) | (1u << 17) | (1u << 18)};

struct Context {
    // The interface is declared first so that it is destroyed last, after the destructor has reset
    // the device made from it.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    Tessera::ShaderLibrary library{false, false};
    std::unique_ptr<Tessera::RasterShaderCache> cache;
    // One parsed module per slot, filled once in the constructor and handed to every specialised
    // build, so that parsing is not part of the build time.
    std::array<Tessera::SpirvSpecializer, Tessera::RasterModuleSlotCount> specializers;
    RenderMultisampling multisampling;
    // Set only by the constructor's last line. It stays false when there is no device, a module
    // does not parse or the uber pipeline is absent, and every benchmark checks it before using
    // the other members.
    bool ready = false;

    Context() {
        // Every pipeline is compiled for real, not read back from the driver's disk cache.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        // The variable has to be set before this call, because the driver reads its environment
        // once it is loaded.
        renderInterface = CreateVulkanInterface();
        if (renderInterface != nullptr) device = renderInterface->createDevice();
        if (device == nullptr) return;
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        library.linearSamplers.create(device.get(), RenderFilter::LINEAR, false);
        library.nearestSamplers.create(device.get(), RenderFilter::NEAREST, false);
        cache = std::make_unique<Tessera::RasterShaderCache>(1, 1);
        cache->setup(device.get(), RenderShaderFormat::SPIRV, library, multisampling);
        // Waits for the uber pipelines, so that their creation neither overlaps the timed loops
        // nor leaves getPipeline below without a result.
        cache->getUber()->waitForPipelineCreation();
        for (uint32_t slot = 0; slot < specializers.size(); slot++) {
            const Tessera::RasterBlob module = Tessera::rasterModule(slot);
            if (module && !specializers[slot].parse(module.data, module.size)) return;
        }
        ready = cache->getUber()->getPipeline(false, false, false) != nullptr;
    }
    // Everything made on the device goes before it.
    ~Context() {
        cache.reset();
        library.linearSamplers = Tessera::SamplerSet();
        library.nearestSamplers = Tessera::SamplerSet();
        queue.reset();
        device.reset();
    }
};

Context& context() {
    // Made on first use, inside the first benchmark to run but before its timed loop, then shared
    // by all of them and destroyed at exit.
    static Context instance;
    return instance;
}

void SpecialisedBuild(benchmark::State& state) {
    Context& c = context();
    if (!c.ready) return state.SkipWithError("no Vulkan device");
    for (auto _ : state) {
        // Covers the whole way from description to pipeline. The shader goes out of scope at the
        // end of each pass, so its destruction is timed as well.
        auto shader = RasterShader::build(c.device.get(), TwoCycleTextured, c.cache->getUber()->layout(), RenderShaderFormat::SPIRV,
                                          c.multisampling, nullptr, c.specializers.data());
        benchmark::DoNotOptimize(shader->pipeline.get());
    }
}

void UberVariantBuild(benchmark::State& state) {
    Context& c = context();
    if (!c.ready) return state.SkipWithError("no Vulkan device");
    // Both shaders are made before the loop, so that only pipeline creation is timed. That makes
    // the comparison strict on the specialised build, which also pays for its shaders in every
    // pass. They must outlive the loop, because the creation description is given raw pointers to
    // them.
    auto vertex = c.device->createShader(Tessera::rasterUberShader(Tessera::RasterUberShader::Vertex, RenderShaderFormat::SPIRV).data,
                                         Tessera::rasterUberShader(Tessera::RasterUberShader::Vertex, RenderShaderFormat::SPIRV).size, "VSMain",
                                         RenderShaderFormat::SPIRV);
    const Tessera::RasterBlob pixelBlob = Tessera::rasterUberShader(Tessera::RasterUberShader::Pixel, RenderShaderFormat::SPIRV);
    auto pixel = c.device->createShader(pixelBlob.data, pixelBlob.size, "PSMain", RenderShaderFormat::SPIRV);
    const RasterShader::PipelineCreation creation = Tessera::RasterShaderUber::variantCreation(
        0, c.device.get(), c.cache->getUber()->layout(), vertex.get(), pixel.get(), c.multisampling, false);
    for (auto _ : state) {
        auto pipeline = RasterShader::createPipeline(creation);
        benchmark::DoNotOptimize(pipeline.get());
    }
}

// Everything one full-screen draw needs, recorded and executed once per iteration.
struct DrawSetup {
    // Members are destroyed in reverse order, so the list, the descriptor sets and the framebuffer
    // go before the textures and buffers they refer to.
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    std::unique_ptr<RenderTexture> textures[2], tmem, background, target, depth;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<Tessera::RasterCommonDescriptorSet> common;
    std::unique_ptr<Tessera::RasterTextureDescriptorSet> textureSet, tmemSet;
    std::unique_ptr<Tessera::RasterFramebufferDescriptorSet> framebufferSet;
    RenderVertexBufferView views[3];
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;

    // Makes an upload buffer of at least 256 bytes, cleared before the copy so that the tail reads
    // as zero: the 20 bytes of the render indices are followed by 236 zero bytes. The returned
    // pointer is not owning; the buffers member keeps the buffer, and growth of the vector moves
    // only the unique_ptr.
    RenderBuffer* buffer(const void* data, size_t size, RenderBufferFlags flags, RenderDevice* device) {
        RenderBufferDesc desc;
        desc.size = std::max<size_t>(size, 256);
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = flags;
        buffers.push_back(device->createBuffer(desc));
        std::memset(buffers.back()->map(), 0, desc.size);
        std::memcpy(buffers.back()->map(), data, size);
        buffers.back()->unmap();
        return buffers.back().get();
    }
    static std::unique_ptr<RenderTexture> texture(RenderDevice* device, RenderTextureDimension dimension, uint32_t w, uint32_t h,
                                                  RenderFormat format, RenderTextureFlags flags) {
        RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = w;
        desc.height = h;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = format;
        desc.flags = flags;
        return device->createTexture(desc);
    }

    // Prepares the draw's contents first, then the descriptor sets and buffers, the textures and
    // the framebuffer, and near the end makes a first submission that brings the sampled textures
    // into a readable layout. c must be ready and outlive this object.
    explicit DrawSetup(Context& c) {
        RenderDevice* device = c.device.get();
        const Tessera::RenderIndices indices = {0, 0, 0, 2, 0};
        Tessera::RDPParams params = {};
        for (int ch = 0; ch < 4; ch++) params.primColor[ch] = 0.6f, params.envColor[ch] = 0.3f, params.fogColor[ch] = 0.8f;
        Tessera::RDPTile tiles[2] = {};
        Tessera::GPUTile gpuTiles[2] = {};
        for (uint32_t k = 0; k < 2; k++) {
            tiles[k].siz = 3, tiles[k].masks = tiles[k].maskt = 64, tiles[k].shifts = tiles[k].shiftt = 1;
            // The last of 64 texels counted in quarter texels, 63 * 4 = 252, in line with the 64
            // by 64 textures made below.
            tiles[k].lrs = tiles[k].lrt = 63 * 4;
            gpuTiles[k].ulScale[0] = gpuTiles[k].ulScale[1] = gpuTiles[k].tcScale[0] = gpuTiles[k].tcScale[1] = 1;
            gpuTiles[k].texelMask[0] = gpuTiles[k].texelMask[1] = 0xFFFFFFFFu;
            // Tile k reads entry k of the texture set, where textures[k] is bound at the end of
            // the constructor.
            gpuTiles[k].textureIndex = k;
        }
        // The uber shader gets the description as data in a buffer, while the specialised one has
        // it built in. Both must come from TwoCycleTextured, or the two draws would do different
        // work.
        const Tessera::RenderParams renderParams = {TwoCycleTextured.ccL, TwoCycleTextured.ccH, TwoCycleTextured.omL,
                                                    TwoCycleTextured.omH, TwoCycleTextured.flags};
        const Tessera::FrameParams frame = {0, 0, 1.0f};
        const Tessera::FramebufferParams fb = {{float(Width), float(Height)}, {1, 1}, 0};
        // Six vertices of x, y, z and w: two triangles that together cover clip space from -1 to
        // 1, and so the whole viewport.
        const float positions[] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
        // 200 units across 160 pixels and 150 down 120 are both 1.25 per pixel, so the texture
        // step is the same on both axes.
        const float uvs[] = {0, 0, 200, 0, 0, 150, 200, 150, 200, 0, 0, 150};
        float colors[24];
        for (float& v : colors) v = 0.7f;

        common = std::make_unique<Tessera::RasterCommonDescriptorSet>(&c.library, device->getCapabilities().raytracing, device);
        textureSet = std::make_unique<Tessera::RasterTextureDescriptorSet>(device, 2);
        tmemSet = std::make_unique<Tessera::RasterTextureDescriptorSet>(device, 1);
        framebufferSet = std::make_unique<Tessera::RasterFramebufferDescriptorSet>(device);
        // The first number is the stride in bytes, and the sizes below follow from it: two tiles
        // of 64 make 128, two GPU tiles of 52 make 104. These are written out by hand, so a change
        // to one of the structures has to be carried over here.
        const RenderBufferStructuredView s20{20, 0}, s128{128, 0}, s64{64, 0}, s52{52, 0};
        common->get()->setBuffer(common->FrParams, buffer(&frame, sizeof(frame), RenderBufferFlag::CONSTANT, device), sizeof(frame));
        common->get()->setBuffer(common->instanceRenderIndices, buffer(&indices, 20, RenderBufferFlag::STORAGE, device), 20, &s20);
        common->get()->setBuffer(common->instanceRDPParams, buffer(&params, 128, RenderBufferFlag::STORAGE, device), 128, &s128);
        common->get()->setBuffer(common->RDPTiles, buffer(tiles, 128, RenderBufferFlag::STORAGE, device), 128, &s64);
        common->get()->setBuffer(common->GPUTiles, buffer(gpuTiles, 104, RenderBufferFlag::STORAGE, device), 104, &s52);
        common->get()->setBuffer(common->DynamicRenderParams, buffer(&renderParams, 20, RenderBufferFlag::STORAGE, device), 20, &s20);
        framebufferSet->get()->setBuffer(framebufferSet->FbParams, buffer(&fb, sizeof(fb), RenderBufferFlag::CONSTANT, device), sizeof(fb));
        views[0] = {{buffer(positions, sizeof(positions), RenderBufferFlag::VERTEX, device), 0}, uint32_t(sizeof(positions))};
        views[1] = {{buffer(uvs, sizeof(uvs), RenderBufferFlag::VERTEX, device), 0}, uint32_t(sizeof(uvs))};
        views[2] = {{buffer(colors, sizeof(colors), RenderBufferFlag::VERTEX, device), 0}, uint32_t(sizeof(colors))};

        for (uint32_t k = 0; k < 2; k++) textures[k] = texture(device, RenderTextureDimension::TEXTURE_2D, 64, 64, RenderFormat::R8G8B8A8_UNORM, 0);
        tmem = texture(device, RenderTextureDimension::TEXTURE_1D, 1024, 1, RenderFormat::R32_UINT, 0);
        background = texture(device, RenderTextureDimension::TEXTURE_2D, Width, Height, RenderFormat::R32_FLOAT, 0);
        target = texture(device, RenderTextureDimension::TEXTURE_2D, Width, Height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
        depth = texture(device, RenderTextureDimension::TEXTURE_2D, Width, Height, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        framebuffer = device->createFramebuffer(framebufferDesc);
        list = c.queue->createCommandList();
        fence = device->createCommandFence();
        // The list first carries only the layout transitions and is submitted at once; record()
        // later begins it anew for the draws.
        list->begin();
        const RenderTextureBarrier toRead[] = {{textures[0].get(), RenderTextureLayout::SHADER_READ},
                                               {textures[1].get(), RenderTextureLayout::SHADER_READ},
                                               {tmem.get(), RenderTextureLayout::SHADER_READ},
                                               {background.get(), RenderTextureLayout::SHADER_READ}};
        list->barriers(RenderBarrierStage::ALL, nullptr, 0, toRead, 4);
        list->end();
        execute(c);
        for (uint32_t k = 0; k < 2; k++) textureSet->get()->setTexture(textureSet->gTextures + k, textures[k].get(), RenderTextureLayout::SHADER_READ);
        tmemSet->get()->setTexture(tmemSet->gTMEM, tmem.get(), RenderTextureLayout::SHADER_READ);
        framebufferSet->get()->setTexture(framebufferSet->gBackgroundDepth, background.get(), RenderTextureLayout::SHADER_READ);
    }

    // Submits the recorded list and blocks until the fence signals. The timing therefore includes
    // all the drawing, and the list is not submitted again while still in use.
    void execute(Context& c) {
        const RenderCommandList* lists[] = {list.get()};
        c.queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        c.queue->waitForCommandFence(fence.get());
    }

    // Fills the list once for any number of execute() calls. The list keeps using pipeline, so the
    // caller has to keep it alive until the last of them.
    void record(Context& c, const RenderPipeline* pipeline) {
        list->begin();
        const RenderTextureBarrier toDraw[] = {{target.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toDraw, 2);
        list->setFramebuffer(framebuffer.get());
        const RenderViewport viewport = {0, 0, float(Width), float(Height), 0, 1};
        const RenderRect scissor = {0, 0, int32_t(Width), int32_t(Height)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        // The specialised pipeline is built against this same layout, so the sets and push
        // constants below fit both kinds of pipeline.
        list->setGraphicsPipelineLayout(c.cache->getUber()->layout());
        list->setGraphicsDescriptorSet(common->get(), 0);
        list->setGraphicsDescriptorSet(textureSet->get(), 1);
        list->setGraphicsDescriptorSet(tmemSet->get(), 2);
        list->setGraphicsDescriptorSet(framebufferSet->get(), 3);
        list->setVertexBuffers(0, views, 3, RasterShader::InputSlots);
        list->setPipeline(pipeline);
        Tessera::RasterParams rp = {};
        rp.screenScale[0] = rp.screenScale[1] = 1;
        list->setGraphicsPushConstants(0, &rp, 0, sizeof(rp));
        // Each draw covers every pixel again with the same six vertices, which adds drawing work
        // against the fixed cost of a submission.
        for (uint32_t k = 0; k < DrawsPerFrame; k++) list->drawInstanced(6, 1, 0, 0);
        list->end();
    }
};

void Draw(benchmark::State& state, bool specialised) {
    Context& c = context();
    if (!c.ready) return state.SkipWithError("no Vulkan device");
    DrawSetup setup(c);
    std::unique_ptr<RasterShader> shader;
    // The same variant that Context looked up when it set ready, so it is not null here.
    const RenderPipeline* pipeline = c.cache->getUber()->getPipeline(false, false, false);
    if (specialised) {
        shader = RasterShader::build(c.device.get(), TwoCycleTextured, c.cache->getUber()->layout(), RenderShaderFormat::SPIRV,
                                     c.multisampling, nullptr, c.specializers.data());
        pipeline = shader->pipeline.get();
    }
    // Recorded once before the loop, so that a pass measures submission and drawing, not
    // recording.
    setup.record(c, pipeline);
    setup.execute(c); // the driver finishes its own compiles on the first execution
    for (auto _ : state) setup.execute(c);
    // 160 * 120 * 2 = 38,400 pixels covered per iteration.
    state.counters["pixels"] = double(Width) * Height * DrawsPerFrame;
}

void DrawSpecialised(benchmark::State& state) { Draw(state, true); }
void DrawUber(benchmark::State& state) { Draw(state, false); }

// Wall time is used because drawing and compiling may run on the driver's own threads, which the
// CPU time of the benchmark's thread does not count.
BENCHMARK(SpecialisedBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UberVariantBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DrawSpecialised)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DrawUber)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    brelk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (auto r = reporter.ratio("SpecialisedBuild/real_time", "UberVariantBuild/real_time")) {
        printf("specialised build / uber variant build: %.2f (goal: under 0.5)\n", *r);
    }
    const auto build = reporter.times.find("SpecialisedBuild/real_time");
    if (build != reporter.times.end()) {
        // Times are in the benchmarks' unit, milliseconds.
        printf("specialised build / 16.7 ms frame: %.2f\n", build->second / 16.7);
    }
    if (auto r = reporter.ratio("DrawSpecialised/real_time", "DrawUber/real_time")) {
        printf("specialised draw / uber draw: %.2f (goal: under 1)\n", *r);
    }
    return 0;
}
