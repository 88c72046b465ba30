// The renderer's fixed GPU programs (everything but the combiner shaders): one pipeline and
// pipeline layout per entry, made from the embedded shaders, and the two sampler sets the
// descriptor sets take their immutable samplers from. Passes read the entries directly; an entry
// whose shader, layout or pipeline could not be made is left empty (both null) and its users
// skip their work.
#pragma once
#include <memory>

#include "gpu/sampler_set.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

// The formats of colour and depth render targets.
inline kiln::RenderFormat colorTargetFormat(bool usesHDR) {
    return usesHDR ? kiln::RenderFormat::R16G16B16A16_UNORM : kiln::RenderFormat::R8G8B8A8_UNORM;
}
inline kiln::RenderFormat depthTargetFormat() { return kiln::RenderFormat::D32_FLOAT; }

struct ShaderRecord {
    std::unique_ptr<kiln::RenderPipeline> pipeline;
    std::unique_ptr<kiln::RenderPipelineLayout> pipelineLayout;

    bool isValid() const { return pipeline != nullptr && pipelineLayout != nullptr; }
};

class ShaderLibrary : public ShaderLibrarySamplers {
public:
    bool usesHDR = false;
    // Read by the render targets: resolve with the GPU's operation rather than a shader copy.
    bool usesHardwareResolve = false;

    ShaderRecord bicubicScaling;
    ShaderRecord boxFilter;
    ShaderRecord compose;
    ShaderRecord rtVisualization;
    ShaderRecord fbChangesClear;
    ShaderRecord fbChangesDrawColor;
    ShaderRecord fbChangesDrawDepth;
    ShaderRecord fbChangesCompare;
    ShaderRecord fbChangesFull;
    ShaderRecord fbReinterpret;
    ShaderRecord fbWriteColor;
    ShaderRecord fbWriteDepth;
    ShaderRecord fbWriteDepthMS;
    ShaderRecord textureFilter;
    ShaderRecord histogramAverage;
    ShaderRecord histogramClear;
    ShaderRecord histogramSet;
    ShaderRecord idle;
    ShaderRecord luminanceHistogram;
    ShaderRecord postProcess;
    ShaderRecord rspModify;
    ShaderRecord rspProcess;
    ShaderRecord rspSmoothNormal;
    ShaderRecord rspVertexTestZ;
    ShaderRecord rspVertexTestZMS;
    ShaderRecord rspWorld;
    ShaderRecord renderTargetCopyColorToDepth;
    ShaderRecord renderTargetCopyDepthToColor;
    ShaderRecord renderTargetCopyColorToDepthMS;
    ShaderRecord renderTargetCopyDepthToColorMS;
    ShaderRecord textureDecode;
    ShaderRecord textureCopy;
    ShaderRecord textureCopyMS;
    ShaderRecord videoInterfaceLinear;
    ShaderRecord videoInterfaceNearest;
    ShaderRecord videoInterfacePixel;

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    // Entries from the last to the first, then the nearest and the linear samplers.
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // The sampler sets and every entry that does not depend on the sample count. Called once.
    void setupCommonShaders(kiln::RenderInterface* renderInterface, kiln::RenderDevice* device);
    // The entries that depend on the sample count and sample locations; called after
    // setupCommonShaders and again whenever the count changes. For a count other than 2, 4 or 8
    // the three multisampled copies keep their pipelines.
    void setupMultisamplingShaders(kiln::RenderInterface* renderInterface, kiln::RenderDevice* device,
                                   const kiln::RenderMultisampling& multisampling);

    // Whether the library holds its shaders in a format: SPIR-V always, DXIL only from a build
    // that had a DXIL compiler. A device whose format the library lacks cannot use it.
    static bool holdsShaderFormat(kiln::RenderShaderFormat format);
    kiln::RenderFormat colorFormat() const { return colorTargetFormat(usesHDR); }
};

} // namespace Tessera
