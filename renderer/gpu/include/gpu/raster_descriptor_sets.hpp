// The four descriptor sets of every raster pipeline: set 0 the per-frame buffers, the eighteen
// immutable samplers and the bindings shared with the ray-tracing pixel shaders; sets 1 and 2
// the texture and TMEM arrays; set 3 the per-framebuffer constants and textures.
#pragma once
#include <array>
#include <cstdint>

#include "gpu/descriptor_set_builder.hpp"
#include "gpu/sampler_set.hpp"

namespace Tessera {

class RasterCommonDescriptorSet : public DescriptorSetBuilder {
public:
    // The highest binding number of the set.
    static constexpr uint32_t LastBinding = 67;

    uint32_t FrParams = 0;
    uint32_t instanceRDPParams = 0;
    uint32_t RDPTiles = 0;
    uint32_t GPUTiles = 0;
    uint32_t instanceRenderIndices = 0;
    uint32_t DynamicRenderParams = 0;
    uint32_t gLinearWrapWrapSampler = 0;
    uint32_t gLinearWrapMirrorSampler = 0;
    uint32_t gLinearWrapClampSampler = 0;
    uint32_t gLinearMirrorWrapSampler = 0;
    uint32_t gLinearMirrorMirrorSampler = 0;
    uint32_t gLinearMirrorClampSampler = 0;
    uint32_t gLinearClampWrapSampler = 0;
    uint32_t gLinearClampMirrorSampler = 0;
    uint32_t gLinearClampClampSampler = 0;
    uint32_t gNearestWrapWrapSampler = 0;
    uint32_t gNearestWrapMirrorSampler = 0;
    uint32_t gNearestWrapClampSampler = 0;
    uint32_t gNearestMirrorWrapSampler = 0;
    uint32_t gNearestMirrorMirrorSampler = 0;
    uint32_t gNearestMirrorClampSampler = 0;
    uint32_t gNearestClampWrapSampler = 0;
    uint32_t gNearestClampMirrorSampler = 0;
    uint32_t gNearestClampClampSampler = 0;
    uint32_t RtParams = 0;
    // Binding 26, declared only with ray tracing; 0 otherwise.
    uint32_t accelerationStructure = 0;
    uint32_t gShadingPosition = 0;
    uint32_t gShadingNormal = 0;
    uint32_t gShadingSpecular = 0;
    uint32_t gDiffuse = 0;
    uint32_t gInstanceId = 0;
    uint32_t gDirectLightAccum = 0;
    uint32_t gIndirectLightAccum = 0;
    uint32_t gReflection = 0;
    uint32_t gRefraction = 0;
    uint32_t gTransparent = 0;
    uint32_t gFlow = 0;
    uint32_t gReactiveMask = 0;
    uint32_t gLockMask = 0;
    uint32_t gDepth = 0;
    uint32_t gFilteredDirectLight = 0;
    uint32_t gFilteredIndirectLight = 0;
    // The descriptor index of every binding by its number, the unnamed ones included (0 for
    // binding 0 and for binding 26 without ray tracing).
    std::array<uint32_t, LastBinding + 1> bindingIndices = {};

    // `raytracingSupported` is the device's ray-tracing capability.
    RasterCommonDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, bool raytracingSupported,
                              kiln::RenderDevice* device = nullptr);
};

class RasterTextureDescriptorSet : public DescriptorSetBuilder {
public:
    // The array's declared size, whatever the count given.
    static constexpr uint32_t TextureArraySize = 8192;

    uint32_t textureCount = 0;
    // The range's descriptor index (0), as set 1 reads it and as set 2 reads it.
    uint32_t gTextures = 0;
    uint32_t gTMEM = 0;

    // The range is the boundless last range, sized `textureCount`.
    explicit RasterTextureDescriptorSet(kiln::RenderDevice* device = nullptr, uint32_t textureCount = 0);
};

class RasterFramebufferDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t FbParams = 0;
    // Binding 1: declared, read by no raster shader.
    uint32_t unusedTexture = 0;
    uint32_t gBackgroundDepth = 0;

    explicit RasterFramebufferDescriptorSet(kiln::RenderDevice* device = nullptr);
};

} // namespace Tessera
