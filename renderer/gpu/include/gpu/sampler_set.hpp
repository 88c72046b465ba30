// The renderer's immutable samplers: a set of ten address-mode combinations for one filter, and
// the two sets (linear and nearest) that the shader library owns.
#pragma once
#include <memory>

#include "kiln/render_interface.hpp"

namespace Tessera {

// Ten samplers named by their U and V address modes. Wrap repeats, mirror repeats mirrored,
// clamp clamps to the edge, border clamps to an opaque black border.
struct SamplerSet {
    std::unique_ptr<kiln::RenderSampler> wrapWrap;
    std::unique_ptr<kiln::RenderSampler> wrapMirror;
    std::unique_ptr<kiln::RenderSampler> wrapClamp;
    std::unique_ptr<kiln::RenderSampler> mirrorWrap;
    std::unique_ptr<kiln::RenderSampler> mirrorMirror;
    std::unique_ptr<kiln::RenderSampler> mirrorClamp;
    std::unique_ptr<kiln::RenderSampler> clampWrap;
    std::unique_ptr<kiln::RenderSampler> clampMirror;
    std::unique_ptr<kiln::RenderSampler> clampClamp;
    std::unique_ptr<kiln::RenderSampler> borderBorder;

    // Fills the ten slots, in order, from one description that differs only in its U and V
    // address modes: the filter for minification and magnification, linear mipmaps, W clamped,
    // LOD bias -0.25, LOD 0 to FLT_MAX, anisotropy 16 when enabled, no comparison, opaque black
    // border, visible to every stage. Each new sampler replaces what its slot held.
    void create(kiln::RenderDevice* device, kiln::RenderFilter filter, bool anisotropyEnabled);
};

// The two sampler sets of the shader library, first among its members: the descriptor sets that
// take the library read only these.
struct ShaderLibrarySamplers {
    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;
};

} // namespace Tessera
