// The video-interface pass.
#include "framebuffers/vi_renderer.hpp"

#include <bit>
#include <cmath>

#include "shader_library/shader_library.hpp"

namespace Tessera {

// Records the draw that shows the video-interface picture, sized to the swap chain. The render
// method picks a shader and sampler, keeps the matching descriptor set between calls, gets the
// viewport and scissor from placement, and passes sizes and gamma as push constants. It returns
// before recording anything when an input is null, the shader or set is not usable, or the picture
// has no area. Gamma is 1 unless bit 3 of the status is set.
float VIRenderer::gamma(const VI& vi) { return (vi.status & 8) != 0 ? std::bit_cast<float>(0x3EE8BA2Eu) : 1.0f; }

VIPlacement VIRenderer::placement(uint32_t outputWidth, uint32_t outputHeight, const VI& vi, const float resolutionScale[2],
                                  uint32_t downsampleMultiplier, bool removeBlackBorders) {
    // The VI's whole region, fitted and centred.
    const VIOutput output = VI::outputViewport(outputWidth, outputHeight, vi, resolutionScale, downsampleMultiplier, removeBlackBorders);
    return VIPlacement{output.viewport, output.scissor};
}

void VIRenderer::render(const RenderParams& p) {
    if (p.shaderLibrary == nullptr || p.commandList == nullptr || p.swapChain == nullptr || p.texture == nullptr) return;
    const ShaderLibrary& library = *p.shaderLibrary;
    const ShaderRecord* record;
    const kiln::RenderSampler* chosen;
    if (p.filtering == 0) {
        record = &library.videoInterfaceNearest;
        chosen = library.nearestSamplers.borderBorder.get();
    } else if (p.filtering == 2) {
        record = &library.videoInterfacePixel;
        chosen = library.linearSamplers.borderBorder.get();
    } else {
        record = &library.videoInterfaceLinear;
        chosen = library.linearSamplers.borderBorder.get();
    }
    if (!record->isValid()) return;
    // The set is tied to its sampler, so it is rebuilt only when the sampler changes: going from
    // filtering 0 to 2 makes a new one, while 2 to 1 keeps it because both use the linear sampler.
    if (descriptorSet == nullptr || sampler != chosen) {
        auto replacement = std::make_unique<VideoInterfaceDescriptorSet>(chosen, p.device);
        descriptorSet = std::move(replacement);
        sampler = chosen;
    }
    if (descriptorSet->get() == nullptr) return;
    // Written on every call, as the input texture may differ even when the set is kept.
    descriptorSet->get()->setTexture(descriptorSet->gInput, p.texture, kiln::RenderTextureLayout::SHADER_READ);

    const VIPlacement place = placement(p.swapChain->getWidth(), p.swapChain->getHeight(), p.vi, p.resolutionScale,
                                        p.downsampleMultiplier, p.removeBlackBorders == 1);
    if (place.viewport.width <= 0.0f || place.viewport.height <= 0.0f) return;
    p.commandList->setViewports(&place.viewport, 1);
    p.commandList->setScissors(&place.scissor, 1);

    const VIResolution native = p.vi.resolution();
    // Zero counts as 1, which avoids dividing by zero below.
    const float divisor = float(p.downsampleMultiplier == 0 ? 1 : p.downsampleMultiplier);
    // The order must match the shader's push constants: scaled picture size, texture size, gamma.
    // A native width of 320 at scale 4 with downsampling 2 gives 640.
    const float constants[5] = {float(native.width) * p.resolutionScale[0] / divisor,
                                float(native.height) * p.resolutionScale[1] / divisor, float(p.textureSize[0]),
                                float(p.textureSize[1]), gamma(p.vi)};
    p.commandList->setPipeline(record->pipeline.get());
    p.commandList->setGraphicsPipelineLayout(record->pipelineLayout.get());
    p.commandList->setGraphicsDescriptorSet(descriptorSet->get(), 0);
    p.commandList->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    p.commandList->setVertexBuffers(0, nullptr, 0, nullptr);
    // No vertex buffer is bound, so the vertex shader has to derive the three corners from the
    // vertex index.
    p.commandList->drawInstanced(3, 1, 0, 0);
}

} // namespace Tessera
