// Creation of one sampler set.
#include "gpu/sampler_set.hpp"

#include <cfloat>

namespace Tessera {

// Fills ten sampler slots from one shared description, changing only the U and V address modes
// between them. The caller chooses the filter and anisotropy; W is always clamped. Calling it
// again replaces the samplers, so raw pointers taken earlier become invalid.
void SamplerSet::create(kiln::RenderDevice* device, kiln::RenderFilter filter, bool anisotropyEnabled) {
    using Mode = kiln::RenderTextureAddressMode;
    kiln::RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = kiln::RenderMipmapMode::LINEAR;
    desc.addressW = Mode::CLAMP;
    // A negative bias favours the more detailed mip level: a computed level of 1.0 is sampled at
    // 0.75.
    desc.mipLODBias = -0.25f;
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = anisotropyEnabled;
    desc.comparisonFunc = kiln::RenderComparisonFunction::NEVER;
    desc.comparisonEnabled = false;
    desc.borderColor = kiln::RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    // Leaves the mip level without a practical upper limit.
    desc.maxLOD = FLT_MAX;
    desc.shaderVisibility = kiln::RenderShaderVisibility::ALL;

    const struct {
        // A pointer to member, so the table can name a slot without an object; the loop applies it
        // to this set.
        std::unique_ptr<kiln::RenderSampler> SamplerSet::*slot;
        Mode u;
        Mode v;
    } slots[] = {
        {&SamplerSet::wrapWrap, Mode::WRAP, Mode::WRAP},
        {&SamplerSet::wrapMirror, Mode::WRAP, Mode::MIRROR},
        {&SamplerSet::wrapClamp, Mode::WRAP, Mode::CLAMP},
        {&SamplerSet::mirrorWrap, Mode::MIRROR, Mode::WRAP},
        {&SamplerSet::mirrorMirror, Mode::MIRROR, Mode::MIRROR},
        {&SamplerSet::mirrorClamp, Mode::MIRROR, Mode::CLAMP},
        {&SamplerSet::clampWrap, Mode::CLAMP, Mode::WRAP},
        {&SamplerSet::clampMirror, Mode::CLAMP, Mode::MIRROR},
        {&SamplerSet::clampClamp, Mode::CLAMP, Mode::CLAMP},
        {&SamplerSet::borderBorder, Mode::BORDER, Mode::BORDER},
    };
    for (const auto& entry : slots) {
        desc.addressU = entry.u;
        desc.addressV = entry.v;
        this->*entry.slot = device->createSampler(desc);
    }
}

} // namespace Tessera
