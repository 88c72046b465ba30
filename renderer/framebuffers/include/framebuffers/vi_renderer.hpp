// The final N64 image into the swap chain's image: aspect kept, centred, VI gamma and the
// user's output filtering, one full-screen triangle.
#pragma once
#include <cstdint>
#include <memory>

#include "emulation/vi.hpp"
#include "gpu/descriptor_sets.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

class ShaderLibrary;

struct VIPlacement {
    kiln::RenderViewport viewport;
    kiln::RenderRect scissor;
};

class VIRenderer {
public:
    struct RenderParams {
        kiln::RenderDevice* device = nullptr;
        // The swap chain's framebuffer is bound and cleared to opaque black by the caller.
        kiln::RenderCommandList* commandList = nullptr;
        // Already in the shader-read layout.
        kiln::RenderTexture* texture = nullptr;
        kiln::RenderSwapChain* swapChain = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        float resolutionScale[2] = {1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        uint32_t textureSize[2] = {0, 0};
        uint32_t filtering = 1; // 0 nearest, 1 linear, 2 antialiased pixel scaling
        VI vi;
        uint8_t removeBlackBorders = 0;
    };

    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    const kiln::RenderSampler* sampler = nullptr;

    VIRenderer() = default;
    ~VIRenderer() { descriptorSet.reset(); }
    VIRenderer(const VIRenderer&) = delete;
    VIRenderer& operator=(const VIRenderer&) = delete;

    void render(const RenderParams& params);

    // Where the content lands in an output of outputWidth x outputHeight.
    static VIPlacement placement(uint32_t outputWidth, uint32_t outputHeight, const VI& vi, const float resolutionScale[2],
                                 uint32_t downsampleMultiplier, bool removeBlackBorders);
    // 1.0, or 1/2.2 rounded down by one unit in the last place when the VI's gamma bit is set.
    static float gamma(const VI& vi);
};

} // namespace Tessera
