// The parts of the renderer that the display-list emulation drives but that have a GPU or a
// thread behind them. The emulation knows them only through these interfaces; the renderer
// application supplies the objects (the workload queue directly, the rest through the factory).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/draw_call.hpp"
#include "common/framebuffer.hpp"
#include "common/framebuffer_pair.hpp"
#include "common/rdram_change_log.hpp"
#include "kiln/render_types.hpp"

namespace kiln {
class RenderDevice;
}

namespace Tessera {

struct Workload;
class EmulationState;
class RenderWorker;
class ShaderLibrary;
class TextureCache;
class TemporaryTexturePoolInterface;

// The ring of workloads; the emulation fills the one at the write cursor.
class WorkloadQueueInterface {
public:
    virtual ~WorkloadQueueInterface() = default;
    virtual Workload& writeWorkload() = 0;
};

// Framebuffers of the display-list side: the book of framebuffers by address, the tile copies
// that loads from them become, the TMEM ranges filled from them, and the comparison of their
// RDRAM bytes with what was drawn.
class FramebufferManagerInterface {
public:
    virtual ~FramebufferManagerInterface() = default;

    // Framebuffers returned stay at their address until they are discarded.
    // Gets or creates the framebuffer at the address; sets its change flags when width or pixel
    // size differ and keeps the largest height while they stay.
    virtual Framebuffer* get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
    virtual Framebuffer* find(uint32_t address) = 0;
    // Of the framebuffers overlapping [start, end), the one written last, or null.
    virtual Framebuffer* findMostRecentOverlapping(uint32_t start, uint32_t end) = 0;
    // Sets the overwritten flag of every other framebuffer overlapping [start, end).
    virtual void markOverlappingFramebuffers(const Framebuffer* framebuffer, uint32_t start, uint32_t end) = 0;
    virtual uint64_t nextWriteTimestamp() = 0;
    virtual uint64_t getGeneration() const = 0;

    // The rectangle a load of [start, end) reads (width and rows 0: derived); false when the load
    // is no rectangle of the framebuffer.
    virtual bool makeFramebufferTile(const Framebuffer* framebuffer, uint32_t start, uint32_t end, uint32_t width,
                                     uint32_t rows, FramebufferTile& tile) = 0;
    virtual uint64_t findTileCopyId(uint32_t width, uint32_t height) = 0;
    // Records TMEM [address & mask, + size) as filled from the framebuffer (a second range 256
    // words higher when split); the new records are appended to `out` when one is given.
    virtual void insertRegionsTMEM(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask,
                                   bool split, bool fromFramebufferArea, std::vector<RegionTMEM*>* out) = 0;
    virtual void discardRegionsTMEM(uint32_t tmemAddress, uint32_t size, uint32_t mask) = 0;
    virtual void resetRegionsTMEMOverlap() = 0;
    virtual TMEMTileCopy checkRegionsTMEM(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz, uint8_t fmt,
                                          bool tlut, uint8_t palette) = 0;
    // Request key of a reinterpretation -> the tile-copy id of its earlier result.
    virtual std::unordered_map<uint64_t, uint64_t>& reinterpretations() = 0;

    // CPU writes into framebuffers, checked when a list starts: the framebuffers' bytes go into the
    // workload's change log under the pair index, the changed ones are listed, uploaded (WriteChanges
    // operations, or their addresses when rewritten) and discarded.
    virtual void logRAMChanges(RDRAMChangeLog& changeLog, const uint8_t* rdram, uint32_t framebufferPairIndex) = 0;
    virtual void hashRAMChanges(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool storeHashes) = 0;
    virtual void uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers,
                           TemporaryTexturePoolInterface* pool, const uint8_t* rdram, bool discard,
                           std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards,
                           ShaderLibrary* shaderLibrary) = 0;
    virtual void discardFramebuffers(const std::vector<uint32_t>& addresses) = 0;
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

// What the GPU side keeps between the steps of rendering a frame into RDRAM.
class RAMRenderingScratchInterface {
public:
    virtual ~RAMRenderingScratchInterface() = default;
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

// What the texture-load dumper reads of the emulation: TMEM after the replay, the 512-entry
// load table (the last load whose tile started at each TMEM word), guest memory and the dump
// folder (empty: dumping off).
struct TextureDumpContext {
    const uint8_t* tmem;
    const LoadOperation* loadTable;
    const uint8_t* rdram;
    const std::u16string& dumpDirectory;
};

// Hashes the textures of replayed tiles, has the texture cache create them the first time a
// hash is seen, and dumps loads while dumping is on.
class TextureLoadDumperInterface {
public:
    virtual ~TextureLoadDumperInterface() = default;
    // The TMEM hash (current version) of the tile.
    virtual uint64_t dumpTMEMLoad(const TextureDumpContext& context, const DrawCallTile& tile, TextureCache* textureCache,
                                  Workload& workload, uint16_t width, uint16_t height, uint32_t tlut) = 0;
    // The hash of TMEM [offset, offset + length) and the range.
    virtual uint64_t dumpRDRAMLoad(const TextureDumpContext& context, const DrawCallTile& tile, TextureCache* textureCache,
                                   Workload& workload, uint16_t offset, uint16_t length, uint16_t width, uint16_t height,
                                   uint32_t tlut) = 0;
    virtual void dumpKnownHash(const TextureDumpContext& context, TextureCache* textureCache, Workload& workload,
                               uint16_t width, uint16_t height, uint64_t hash) = 0;
    // Whether a loaded replacement pack holds the hash.
    virtual bool hasReplacement(TextureCache* textureCache, uint64_t hash) = 0;
    // Forgets hashes the texture cache evicted, so that their next use queues them again.
    virtual void eraseUploadedHashes(const std::vector<uint64_t>& hashes) { (void)hashes; }
};

// Adds the RSP's lights to the estimate of the projection a draw call went to. A light record is
// the RSP's 16 bytes of it (colour, point-light byte, direction), words in host order.
class LightEstimatorInterface {
public:
    virtual ~LightEstimatorInterface() = default;
    virtual void estimateLight(Projection& projection, const uint32_t (&light)[4], bool skipPointLights) = 0;
    virtual void estimateAmbientLight(Projection& projection, const uint32_t (&light)[4]) = 0;
};

// Where the full sync hands each draw's shader description: the raster shader cache, which
// builds a specialised pipeline the first time it sees one.
class ShaderDescriptionSinkInterface {
public:
    virtual ~ShaderDescriptionSinkInterface() = default;
    virtual void submit(const ShaderDescription& description) = 0;
};

// What the full sync decided about the frame, for its hand-over.
struct FrameSwitches {
    bool renderToRAM = false;
    bool developerMode = false;
    bool linearFilteringForced = false;
};

// The second half of the full sync: GPU preparation of the frame's draw data, presets, stamping
// and queueing the workload, and starting the next frame (EmulationState::beginNextFrame).
class FrameHandOverInterface {
public:
    virtual ~FrameHandOverInterface() = default;
    virtual void handOver(EmulationState& state, Workload& workload, const FrameSwitches& switches) = 0;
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
    virtual std::unique_ptr<LightEstimatorInterface> createLightEstimator() = 0;
    // Begins the worker's command list, runs `record`, then ends, executes and waits for it.
    virtual void recordOnWorker(RenderWorker* worker, void (*record)(void* context), void* context) = 0;
};

} // namespace Tessera
