// The parts of the renderer that the display-list emulation drives but that have a GPU or a
// thread behind them. The emulation knows them only through these interfaces; the renderer
// application supplies the objects (the workload queue directly, the rest through the factory).
#pragma once
#include <cstdint>
#include <memory>

#include "kiln/render_types.hpp"

namespace kiln {
class RenderDevice;
}

namespace Tessera {

struct Workload;
class RenderWorker;
class ShaderLibrary;

// The ring of workloads; the emulation fills the one at the write cursor.
class WorkloadQueueInterface {
public:
    virtual ~WorkloadQueueInterface() = default;
    virtual Workload& writeWorkload() = 0;
};

// Framebuffers of the display-list side.
class FramebufferManagerInterface {
public:
    virtual ~FramebufferManagerInterface() = default;
};

// Temporary textures used while framebuffer pairs are rendered during a full sync.
class TemporaryTexturePoolInterface {
public:
    virtual ~TemporaryTexturePoolInterface() = default;
};

class RenderTargetInterface {
public:
    virtual ~RenderTargetInterface() = default;
};

// Render targets keyed by address, width, pixel size and usage.
class RenderTargetManagerInterface {
public:
    virtual ~RenderTargetManagerInterface() = default;
    virtual void setMultisampling(const kiln::RenderMultisampling& multisampling) = 0;
    virtual void setHighPrecision(bool highPrecision) = 0;
    virtual void destroyAll() = 0;
    virtual const kiln::RenderMultisampling& multisampling() const = 0;
};

class RenderFramebufferCacheInterface {
public:
    virtual ~RenderFramebufferCacheInterface() = default;
    virtual void clear() = 0;
};

class FramebufferRendererInterface {
public:
    virtual ~FramebufferRendererInterface() = default;
    virtual void releaseDummyTargets() = 0;
};

// The GPU vertex-processing pass of the frame's draw data.
class RSPProcessorInterface {
public:
    virtual ~RSPProcessorInterface() = default;
};

// Dumps of texture loads, keyed by the hashes already dumped.
class TextureLoadDumperInterface {
public:
    virtual ~TextureLoadDumperInterface() = default;
};

// Makes the objects the emulation state owns, and answers what only the shader side knows.
class EmulationComponentFactory {
public:
    virtual ~EmulationComponentFactory() = default;
    virtual std::unique_ptr<TextureLoadDumperInterface> createTextureLoadDumper() = 0;
    virtual std::unique_ptr<FramebufferManagerInterface> createFramebufferManager() = 0;
    virtual std::unique_ptr<TemporaryTexturePoolInterface> createTemporaryTexturePool() = 0;
    // One sample, standard precision.
    virtual std::unique_ptr<RenderTargetManagerInterface> createRenderTargetManager() = 0;
    virtual std::unique_ptr<RSPProcessorInterface> createRSPProcessor(kiln::RenderDevice* device) = 0;
    virtual std::unique_ptr<FramebufferRendererInterface> createFramebufferRenderer(RenderWorker* worker,
                                                                                    ShaderLibrary* shaderLibrary) = 0;
    virtual std::unique_ptr<RenderFramebufferCacheInterface> createRenderFramebufferCache(kiln::RenderDevice* device) = 0;
    // The raster shaders' multisampling record for a sample count.
    virtual kiln::RenderMultisampling multisamplingPattern(uint32_t sampleCount, bool customSampleLocations) = 0;
    // Whether the shader library draws into high-precision colour targets.
    virtual bool highPrecisionColor(const ShaderLibrary* shaderLibrary) = 0;
};

} // namespace Tessera
