// Render targets: the GPU images standing for N64 colour and depth images at output resolution,
// the manager that finds them by key, and the cache of framebuffers over pairs of them. The
// classes take no locks; each instance belongs to one thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "emulation/neighbours.hpp"
#include "gpu/descriptor_sets.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

class RenderWorker;
class ShaderLibrary;

// 16 bytes, hashed and compared as a whole.
struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t usage = 0; // 1 colour, 2 depth

    bool isEmpty() const { return usage == 0 || width == 0; }
    uint64_t hash() const;
    friend bool operator==(const RenderTargetKey&, const RenderTargetKey&) = default;
};
static_assert(sizeof(RenderTargetKey) == 16);

struct RenderTargetKeyHash {
    size_t operator()(const RenderTargetKey& key) const { return size_t(key.hash()); }
};

struct ScaledSize {
    uint32_t width = 1;
    uint32_t height = 1;
    int32_t misalignment = 0;
};

class RenderTarget : public RenderTargetInterface {
public:
    static constexpr uint32_t UsageColor = 1;
    static constexpr uint32_t UsageDepth = 2;

    std::unique_ptr<kiln::RenderTexture> texture;
    std::unique_ptr<kiln::RenderTexture> resolvedTexture;
    std::unique_ptr<kiln::RenderTextureView> textureView;
    std::unique_ptr<kiln::RenderTextureView> resolvedTextureView;
    std::unique_ptr<kiln::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;
    std::unique_ptr<kiln::RenderTexture> dummyTexture;
    std::unique_ptr<kiln::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<kiln::RenderFramebuffer> resolvedTextureFramebuffer;
    kiln::RenderMultisampling multisampling;
    kiln::RenderFormat format = kiln::RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> textureCopyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> tileCopyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> textureResolveDescriptorSet;
    std::unique_ptr<BoxFilterDescriptorSet> downsampleDescriptorSet;
    std::unique_ptr<FbWriteTextureDescriptorSet> textureWriteDescriptorSet;
    int32_t addressForName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t generation = 0;
    uint32_t usage = 0;
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    int32_t misalignX = 0;
    uint32_t invMisalignX = 0;
    bool resolvePending = false;
    bool usesHDR = false;

    RenderTarget(uint32_t address, uint32_t usage, const kiln::RenderMultisampling& multisampling, bool usesHDR);
    ~RenderTarget() override;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    static kiln::RenderFormat colorBufferFormat(bool usesHDR);
    static kiln::RenderFormat depthBufferFormat();

    // Grows to at least the size (per-axis maximum) and throws the contents away; true when
    // either axis grew.
    bool resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight);
    void setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight);
    void setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight);
    void setupDummy(RenderWorker* worker);
    // Draws the source over the rectangle (target pixels), depth to colour or colour to depth.
    void copyFromTarget(RenderWorker* worker, RenderTarget* source, int32_t x, int32_t y, int32_t copyWidth, int32_t copyHeight,
                        const ShaderLibrary* shaderLibrary);
    // Draws the marked pixels of a temporary texture over `rows` rows from `rowOffset` (N64 pixels).
    void copyFromChanges(RenderWorker* worker, const struct TemporaryTexture& changes, uint32_t changesWidth, uint32_t rows,
                         uint32_t rowOffset, const ShaderLibrary* shaderLibrary);
    void clearColor(RenderWorker* worker);
    void clearDepth(RenderWorker* worker);
    void resolve(RenderWorker* worker, const ShaderLibrary* shaderLibrary);
    void resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* shaderLibrary);
    void drawResolvePass(RenderWorker* worker, kiln::RenderDescriptorSet* descriptorSet, int32_t x, int32_t y, int32_t passWidth,
                         int32_t passHeight, const ShaderLibrary* shaderLibrary);
    void downsample(RenderWorker* worker, const ShaderLibrary* shaderLibrary);
    void markForResolve() { resolvePending = true; }
    kiln::RenderTexture* getResolvedTexture() const { return resolvedTexture ? resolvedTexture.get() : texture.get(); }
    kiln::RenderTextureView* getResolvedTextureView() const {
        return resolvedTexture ? resolvedTextureView.get() : textureView.get();
    }
    bool isEmpty() const { return texture == nullptr; }

    static ScaledSize computeScaledSize(uint32_t width, uint32_t height, const float resolutionScale[2]);
    // Makes the scaled width even; writes the new horizontal scale back and returns it.
    static float alignResolutionScale(uint32_t width, float resolutionScale[2]);

private:
    void releaseTextures();
    void ensureColorFramebuffer(kiln::RenderDevice* device);
    void ensureDepthFramebuffer(RenderWorker* worker);
};

class RenderTargetManager : public RenderTargetManagerInterface {
public:
    std::unordered_map<RenderTargetKey, std::unique_ptr<RenderTarget>, RenderTargetKeyHash> targets;
    std::unordered_map<RenderTargetKey, RenderTarget*, RenderTargetKeyHash> overrideTargets;
    kiln::RenderMultisampling targetMultisampling;
    bool usesHDR = false;

    RenderTargetManager() = default;
    RenderTargetManager(const RenderTargetManager&) = delete;
    RenderTargetManager& operator=(const RenderTargetManager&) = delete;

    // Never null; a new target has no textures until it is resized.
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    size_t removeOverride(const RenderTargetKey& key);
    void destroyAll() override;
    void setMultisampling(const kiln::RenderMultisampling& multisampling) override;
    void setHighPrecision(bool highPrecision) override;
    const kiln::RenderMultisampling& multisampling() const override { return targetMultisampling; }
};

// 36 bytes, hashed and compared as a whole.
struct RenderFramebufferKey {
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    uint32_t discriminator = 0;
    friend bool operator==(const RenderFramebufferKey&, const RenderFramebufferKey&) = default;
};
static_assert(sizeof(RenderFramebufferKey) == 36);

struct RenderFramebufferKeyHash {
    size_t operator()(const RenderFramebufferKey& key) const;
};

class RenderFramebufferCache : public RenderFramebufferCacheInterface {
public:
    struct Entry {
        RenderFramebufferKey key;
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;
        std::unique_ptr<kiln::RenderFramebuffer> framebuffer;
        std::unique_ptr<kiln::RenderFramebuffer> readOnlyDepthFramebuffer;
        uint64_t colorGeneration = 0;
        uint64_t depthGeneration = 0;
    };

    kiln::RenderDevice* device = nullptr;
    std::unordered_map<RenderFramebufferKey, Entry, RenderFramebufferKeyHash> entries;

    explicit RenderFramebufferCache(kiln::RenderDevice* device) : device(device) {}
    Entry& get(const RenderFramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget);
    void clear() override { entries.clear(); }
    void removeTarget(const RenderTarget* target);
};

} // namespace Tessera
