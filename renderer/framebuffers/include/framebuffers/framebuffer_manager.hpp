// The book of every N64 framebuffer that display lists draw into, keyed by RDRAM address: the
// rectangles texture loads read from them, tile copies and the TMEM ranges filled from them,
// CPU writes into their memory, and the framebuffer operations (RDRAM changes drawn into render
// targets, tile copies, reinterpretations) prepared and recorded on a worker. No locks: each
// instance belongs to one thread at a time.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/framebuffer.hpp"
#include "common/framebuffer_pair.hpp"
#include "common/rdram_change_log.hpp"
#include "emulation/neighbours.hpp"
#include "framebuffers/framebuffer.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "gpu/descriptor_sets.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

class RenderTarget;
class RenderTargetManager;
class RenderWorker;
class ShaderLibrary;
class TextureCache;

struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<kiln::RenderTexture> texture; // colour-target format
    uint32_t textureWidth = 0;  // allocated, multiples of 32
    uint32_t textureHeight = 0;
    uint32_t address = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0; // in target pixels
    uint32_t height = 0;
    uint64_t usedGeneration = 0;
    // The size last asked of findTileCopyId (framebuffer pixels): reuse compares it rounded.
    uint32_t requestWidth = 0;
    uint32_t requestHeight = 0;
    uint8_t ulScaleS = 1;
    uint8_t ulScaleT = 1;
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t ditherOffset[2] = {0, 0};
    uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    bool colorTargetResized = false;
    bool depthTargetResized = false;
    bool textureCreated = false;
    bool ignore = false;
    std::unique_ptr<kiln::RenderFramebuffer> framebuffer;
};

// Where reinterpretations find a palette by its TMEM hash: the TMEM texture of that hash, or
// null when none is held.
class TLUTTextureSource {
public:
    virtual ~TLUTTextureSource() = default;
    virtual kiln::RenderTexture* findTLUT(uint64_t hash, uint64_t useValue) = 0;
};

// Palettes from the texture cache; it holds no GPU textures yet, so every lookup finds none.
class TextureCacheTLUTSource : public TLUTTextureSource {
public:
    explicit TextureCacheTLUTSource(TextureCache* textureCache) : textureCache(textureCache) {}
    kiln::RenderTexture* findTLUT(uint64_t hash, uint64_t useValue) override;
    TextureCache* textureCache;
};

class FramebufferManager : public FramebufferManagerInterface {
public:
    static constexpr size_t MaxRegionsTMEM = 65536;

    std::unordered_map<uint32_t, GPUFramebuffer> framebuffers;
    std::unordered_map<uint64_t, TileCopy> tileCopies;
    std::unique_ptr<kiln::RenderTexture> dummyTLUTTexture;
    std::vector<std::unique_ptr<FbReinterpretDescriptorSet>> reinterpretDescriptorSets;
    uint32_t reinterpretCount = 0;
    std::list<RegionTMEM> regionsTMEM;
    TemporaryTexturePool texturePool;
    uint64_t generation = 0;
    uint64_t writeTimestamp = 0;
    // Request key of a reinterpretation -> the tile-copy id of its result in this generation.
    std::unordered_map<uint64_t, uint64_t> reinterpretationMap;

    FramebufferManager() = default;
    ~FramebufferManager() override;
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

    // The book.
    GPUFramebuffer* get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    GPUFramebuffer* find(uint32_t address);
    GPUFramebuffer* findMostRecentOverlapping(uint32_t start, uint32_t end);
    void markOverlappingFramebuffers(const Framebuffer* framebuffer, uint32_t start, uint32_t end);
    uint64_t nextWriteTimestamp() { return ++writeTimestamp; }
    void discardFramebuffers(const std::vector<uint32_t>& addresses);
    void resetFramebufferUsage();
    // Every tile copy handed out may be reused, pooled textures are free again, and the
    // reinterpretation map is emptied.
    void advanceGeneration();
    uint64_t getGeneration() const { return generation; }
    void resetReinterpretCount() { reinterpretCount = 0; }
    void destroyTileCopies();
    std::unordered_map<uint64_t, uint64_t>& reinterpretations() { return reinterpretationMap; }

    // Loads from framebuffers.
    bool makeFramebufferTile(const Framebuffer* framebuffer, uint32_t start, uint32_t end, uint32_t width, uint32_t rows,
                             FramebufferTile& tile);
    uint64_t findTileCopyId(uint32_t width, uint32_t height);
    void insertRegionsTMEM(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask, bool split,
                           bool fromFramebufferArea, std::vector<RegionTMEM*>* out);
    void discardRegionsTMEM(uint32_t tmemAddress, uint32_t size, uint32_t mask);
    void resetRegionsTMEMOverlap();
    TMEMTileCopy checkRegionsTMEM(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz, uint8_t fmt, bool tlut,
                                  uint8_t palette);

    // CPU writes into framebuffer memory.
    void storeRAMHashes(const uint8_t* rdram);
    void logRAMChanges(RDRAMChangeLog& changeLog, const uint8_t* rdram, uint32_t framebufferPairIndex);
    void hashRAMChanges(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool storeHashes);
    void uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& list, TemporaryTexturePoolInterface* pool,
                   const uint8_t* rdram, bool discard, std::vector<FramebufferOperation>& operations,
                   std::vector<uint32_t>& discards, ShaderLibrary* shaderLibrary);

    // Framebuffer operations.
    void prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations, const float resolutionScale[2],
                           RenderTargetManager* targetManager, std::unordered_set<RenderTarget*>& resizedTargets);
    void performOperations(RenderWorker* worker, TemporaryTexturePool* operationPool, const RDRAMChangeLog* changeLog,
                           const ShaderLibrary* shaderLibrary, TLUTTextureSource* tlutSource,
                           const std::vector<FramebufferOperation>& operations, RenderTargetManager* targetManager,
                           const float resolutionScale[2], uint32_t framebufferPairIndex, uint64_t textureCacheUseValue);
    void prepareAndPerformOperations(RenderWorker* worker, TemporaryTexturePool* operationPool, const RDRAMChangeLog* changeLog,
                                     const ShaderLibrary* shaderLibrary, TLUTTextureSource* tlutSource,
                                     const std::vector<FramebufferOperation>& operations, RenderTargetManager* targetManager,
                                     const float resolutionScale[2], uint32_t framebufferPairIndex,
                                     uint64_t textureCacheUseValue, std::unordered_set<RenderTarget*>& resizedTargets);

    void prepareTileCopy(RenderWorker* worker, const FramebufferOperation& operation, const float resolutionScale[2],
                         RenderTargetManager* targetManager, std::unordered_set<RenderTarget*>& resizedTargets);
    void prepareReinterpretTile(RenderWorker* worker, const FramebufferOperation& operation, bool usesHDR);

private:
    void createTileCopyTexture(RenderWorker* worker, TileCopy& copy, uint32_t width, uint32_t height, bool usesHDR);
};

} // namespace Tessera
