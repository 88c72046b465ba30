// Temporary textures that carry CPU-written framebuffer contents to the GPU: decoded pixels and a
// mask of the pixels to draw, handed out by kind and size and reused from frame to frame.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "emulation/neighbours.hpp"
#include "gpu/descriptor_sets.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

class RenderWorker;

struct TemporaryTexture {
    uint64_t id = 0;
    uint32_t kind = 0; // 1 depth, 0 colour
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<kiln::RenderTexture> valueTexture; // R32_FLOAT for depth, else the colour format
    std::unique_ptr<kiln::RenderTexture> maskTexture;  // R8_UINT, non-zero where a pixel is drawn
    std::unique_ptr<FbChangesDrawDescriptorSet> drawSet;
    std::unique_ptr<FbChangesTextureDescriptorSet> outputSet;
    bool used = false;

    ~TemporaryTexture();
};

class TemporaryTexturePool : public TemporaryTexturePoolInterface {
public:
    uint64_t nextId = 1;
    std::map<uint64_t, std::unique_ptr<TemporaryTexture>> textures;

    // Sizes are rounded up to multiples of 32; the first unused entry of the kind and size is
    // marked used and returned, else a new one is made.
    TemporaryTexture* get(RenderWorker* worker, bool depth, uint32_t width, uint32_t height, bool usesHDR);
    TemporaryTexture* find(uint64_t id);
    void release(uint64_t id);
    void resetUsed();

    static uint32_t roundUp32(uint32_t n) { return n == 0 ? 0 : ((n - 1) & ~31u) + 32; }
};

} // namespace Tessera
