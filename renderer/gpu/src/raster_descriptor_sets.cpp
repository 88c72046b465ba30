// The bindings of the raster descriptor sets.
#include "gpu/raster_descriptor_sets.hpp"

namespace Tessera {

namespace {
using Range = kiln::RenderDescriptorRangeType;
} // namespace

// Describes three sets for raster drawing: the common set with parameters, samplers and
// ray-tracing resources, the texture array, and the framebuffer set. The common set also files
// each index under its binding number in bindingIndices, and its later named members are read back
// from that table. As in the other sets, ranges go between begin() and end(), and create() runs
// only when a device is given.
RasterCommonDescriptorSet::RasterCommonDescriptorSet(const ShaderLibrarySamplers* shaderLibrary,
                                                     bool raytracingSupported, kiln::RenderDevice* device) {
    begin();
    // Returns the index and records it as well, because the two numbers need not agree: bindings
    // start at 1 here, and 26 can be absent.
    auto add = [this](Range type, uint32_t binding) {
        const uint32_t index = addRange(type, 1, binding);
        bindingIndices[binding] = index;
        return index;
    };
    // Takes the unique_ptr by reference, so ownership stays with the library; a sampler not yet
    // created would be passed on as null.
    auto addSampler = [this](uint32_t binding, const std::unique_ptr<kiln::RenderSampler>& sampler) {
        const kiln::RenderSampler* pointer = sampler.get();
        const uint32_t index = addImmutableSampler(binding, &pointer, 1);
        bindingIndices[binding] = index;
        return index;
    };
    FrParams = add(Range::CONSTANT_BUFFER, 1);
    instanceRDPParams = add(Range::STRUCTURED_BUFFER, 2);
    RDPTiles = add(Range::STRUCTURED_BUFFER, 3);
    GPUTiles = add(Range::STRUCTURED_BUFFER, 4);
    instanceRenderIndices = add(Range::STRUCTURED_BUFFER, 5);
    DynamicRenderParams = add(Range::STRUCTURED_BUFFER, 6);

    const SamplerSet& linear = shaderLibrary->linearSamplers;
    // The names give the U mode, then the V mode. With wrap 0, mirror 1 and clamp 2, the binding
    // is 7 + 3 * U + V: mirror and clamp give 7 + 3 + 2 = 12.
    gLinearWrapWrapSampler = addSampler(7, linear.wrapWrap);
    gLinearWrapMirrorSampler = addSampler(8, linear.wrapMirror);
    gLinearWrapClampSampler = addSampler(9, linear.wrapClamp);
    gLinearMirrorWrapSampler = addSampler(10, linear.mirrorWrap);
    gLinearMirrorMirrorSampler = addSampler(11, linear.mirrorMirror);
    gLinearMirrorClampSampler = addSampler(12, linear.mirrorClamp);
    gLinearClampWrapSampler = addSampler(13, linear.clampWrap);
    gLinearClampMirrorSampler = addSampler(14, linear.clampMirror);
    gLinearClampClampSampler = addSampler(15, linear.clampClamp);
    // The nearest samplers repeat the order nine bindings higher, so mirror and clamp are at 21.
    const SamplerSet& nearest = shaderLibrary->nearestSamplers;
    gNearestWrapWrapSampler = addSampler(16, nearest.wrapWrap);
    gNearestWrapMirrorSampler = addSampler(17, nearest.wrapMirror);
    gNearestWrapClampSampler = addSampler(18, nearest.wrapClamp);
    gNearestMirrorWrapSampler = addSampler(19, nearest.mirrorWrap);
    gNearestMirrorMirrorSampler = addSampler(20, nearest.mirrorMirror);
    gNearestMirrorClampSampler = addSampler(21, nearest.mirrorClamp);
    gNearestClampWrapSampler = addSampler(22, nearest.clampWrap);
    gNearestClampMirrorSampler = addSampler(23, nearest.clampMirror);
    gNearestClampClampSampler = addSampler(24, nearest.clampClamp);

    RtParams = add(Range::CONSTANT_BUFFER, 25);
    // Without ray tracing, binding 26 is left out and neither its table entry nor
    // accelerationStructure is assigned here. The later bindings keep their numbers either way.
    if (raytracingSupported) accelerationStructure = add(Range::ACCELERATION_STRUCTURE, 26);
    // The bounds of these loops are inclusive and join up: 9, 5, 4 and 22 bindings cover 27 to 66.
    // The returned indices are dropped, as add() has already filed them.
    for (uint32_t binding = 27; binding <= 35; binding++) add(Range::BYTE_ADDRESS_BUFFER, binding);
    for (uint32_t binding = 36; binding <= 40; binding++) add(Range::STRUCTURED_BUFFER, binding);
    for (uint32_t binding = 41; binding <= 44; binding++) add(Range::READ_WRITE_FORMATTED_BUFFER, binding);
    for (uint32_t binding = 45; binding <= 66; binding++) add(Range::READ_WRITE_TEXTURE, binding);
    add(Range::TEXTURE, 67);

    // These lookups must come after the loops that fill the table. Bindings 45, 59 and 61 to 64
    // get no named member here and are reached through bindingIndices.
    gShadingPosition = bindingIndices[46];
    gShadingNormal = bindingIndices[47];
    gShadingSpecular = bindingIndices[48];
    gDiffuse = bindingIndices[49];
    gInstanceId = bindingIndices[50];
    gDirectLightAccum = bindingIndices[51];
    gIndirectLightAccum = bindingIndices[52];
    gReflection = bindingIndices[53];
    gRefraction = bindingIndices[54];
    gTransparent = bindingIndices[55];
    gFlow = bindingIndices[56];
    gReactiveMask = bindingIndices[57];
    gLockMask = bindingIndices[58];
    gDepth = bindingIndices[60];
    gFilteredDirectLight = bindingIndices[65];
    gFilteredIndirectLight = bindingIndices[66];
    end();
    if (device != nullptr) create(device);
}

RasterTextureDescriptorSet::RasterTextureDescriptorSet(kiln::RenderDevice* device, uint32_t textureCount)
    : textureCount(textureCount) {
    begin();
    // The range is declared with the fixed TextureArraySize, while the count wanted for this
    // particular set is passed to end() below.
    gTextures = addRange(Range::TEXTURE, TextureArraySize, 0);
    // Both names share one index, so a write through either lands in the same array.
    gTMEM = gTextures;
    end(true, textureCount);
    if (device != nullptr) create(device);
}

RasterFramebufferDescriptorSet::RasterFramebufferDescriptorSet(kiln::RenderDevice* device) {
    begin();
    FbParams = addRange(Range::CONSTANT_BUFFER, 1, 0);
    unusedTexture = addRange(Range::TEXTURE, 1, 1);
    gBackgroundDepth = addRange(Range::TEXTURE, 1, 2);
    end();
    if (device != nullptr) create(device);
}

} // namespace Tessera
