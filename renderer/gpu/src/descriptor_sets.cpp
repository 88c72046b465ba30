// The bindings of the shader library's descriptor-set layouts.
#include "gpu/descriptor_sets.hpp"

namespace Tessera {

namespace {
using Range = kiln::RenderDescriptorRangeType;
} // namespace

// Each constructor here spells out one shader's descriptor-set layout between begin() and end(),
// and keeps the index returned for each binding in a member, through which the descriptor is
// addressed later. The binding number is the last argument of addRange but the first of
// addImmutableSampler, and it has to agree with the shader's own declaration. The device is
// optional: with null only the layout is described, while with a device create() runs as the last
// step, once the layout is closed. Sets that take the sampler library read samplers from it at
// once, so it must be non-null and already filled.
BicubicScalingDescriptorSet::BicubicScalingDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device) {
    begin();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    // The library's unique_ptr keeps ownership. The raw pointer gets a local variable because
    // addImmutableSampler takes the address of an array of pointers, here an array of one.
    const kiln::RenderSampler* gSamplerSource = shaderLibrary->nearestSamplers.clampClamp.get();
    gSampler = addImmutableSampler(3, &gSamplerSource, 1);
    end();
    // A null device is a valid argument: the bindings and their indices are then complete, but
    // create() is not called.
    if (device != nullptr) create(device);
}

// Bindings 1 and 2 are laid out as in the bicubic set, but there is no sampler at 3, so this
// constructor needs no sampler library.
BoxFilterDescriptorSet::BoxFilterDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    if (device != nullptr) create(device);
}

// The sampler comes first here, at binding 0, and the seven textures follow at 1 to 7. All of them
// are read-only, so the set declares no output.
ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device) {
    begin();
    const kiln::RenderSampler* gSamplerSource = shaderLibrary->linearSamplers.clampClamp.get();
    gSampler = addImmutableSampler(0, &gSamplerSource, 1);
    unusedTexture = addRange(Range::TEXTURE, 1, 1);
    gDiffuse = addRange(Range::TEXTURE, 1, 2);
    gDirectLight = addRange(Range::TEXTURE, 1, 3);
    gIndirectLight = addRange(Range::TEXTURE, 1, 4);
    gReflection = addRange(Range::TEXTURE, 1, 5);
    gRefraction = addRange(Range::TEXTURE, 1, 6);
    gTransparent = addRange(Range::TEXTURE, 1, 7);
    end();
    if (device != nullptr) create(device);
}

// The counter sits at binding 0 here but at binding 3 in FbChangesBufferDescriptorSet, so an index
// taken from one set must not be used with the other.
FbChangesClearDescriptorSet::FbChangesClearDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gOutputCount = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 0);
    end();
    if (device != nullptr) create(device);
}

// The two buffers to compare are read through formatted views, and only the counter at binding 3
// is writable.
FbChangesBufferDescriptorSet::FbChangesBufferDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gNewInput = addRange(Range::FORMATTED_BUFFER, 1, 1);
    gCurInput = addRange(Range::FORMATTED_BUFFER, 1, 2);
    gOutputCount = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 3);
    end();
    if (device != nullptr) create(device);
}

// The three outputs take bindings 0 to 2. FbChangesDrawDescriptorSet declares its colour, depth
// and boolean textures read-only and one binding higher, for example depth at 1 here and at 2
// there.
FbChangesTextureDescriptorSet::FbChangesTextureDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gOutputChangeColor = addRange(Range::READ_WRITE_TEXTURE, 1, 0);
    gOutputChangeDepth = addRange(Range::READ_WRITE_TEXTURE, 1, 1);
    gOutputChangeBoolean = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    if (device != nullptr) create(device);
}

// Read-only counterpart of the three change textures; the numbering starts at 1 instead of 0.
FbChangesDrawDescriptorSet::FbChangesDrawDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gColor = addRange(Range::TEXTURE, 1, 1);
    gDepth = addRange(Range::TEXTURE, 1, 2);
    gBoolean = addRange(Range::TEXTURE, 1, 3);
    end();
    if (device != nullptr) create(device);
}

// Both the colour input and the lookup table are bound as textures, which moves the output to
// binding 3 instead of the 2 used by the filter sets.
FbReinterpretDescriptorSet::FbReinterpretDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gInputColor = addRange(Range::TEXTURE, 1, 1);
    gInputTLUT = addRange(Range::TEXTURE, 1, 2);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 3);
    end();
    if (device != nullptr) create(device);
}

// The output is a formatted buffer, so the view bound here must carry a format, unlike the
// structured and byte-address outputs of other sets.
FbWriteBufferDescriptorSet::FbWriteBufferDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gOutput = addRange(Range::READ_WRITE_FORMATTED_BUFFER, 1, 1);
    end();
    if (device != nullptr) create(device);
}

// The single input is at binding 0, whereas the copy sets further down have theirs at 1.
FbWriteTextureDescriptorSet::FbWriteTextureDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gInput = addRange(Range::TEXTURE, 1, 0);
    end();
    if (device != nullptr) create(device);
}

// Same layout as BicubicScalingDescriptorSet: input at 1, output at 2 and the nearest clamp
// sampler at 3. A change to one does not carry over to the other.
TextureFilterDescriptorSet::TextureFilterDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device) {
    begin();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    const kiln::RenderSampler* gSamplerSource = shaderLibrary->nearestSamplers.clampClamp.get();
    gSampler = addImmutableSampler(3, &gSamplerSource, 1);
    end();
    if (device != nullptr) create(device);
}

// The histogram is read-only here, at binding 1. The clear set has it writable at 0 and the
// luminance set writable at 2, so the same member name stands for three different bindings.
HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(kiln::RenderDevice* device) {
    begin();
    LuminanceHistogram = addRange(Range::BYTE_ADDRESS_BUFFER, 1, 1);
    LuminanceOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    if (device != nullptr) create(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(kiln::RenderDevice* device) {
    begin();
    LuminanceHistogram = addRange(Range::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 0);
    end();
    if (device != nullptr) create(device);
}

// Has the output texture alone, at binding 1, where HistogramAverageDescriptorSet has it at 2.
HistogramSetDescriptorSet::HistogramSetDescriptorSet(kiln::RenderDevice* device) {
    begin();
    LuminanceOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 1);
    end();
    if (device != nullptr) create(device);
}

// The HDR texture is only read, and the histogram is writable because this set's shader fills it.
LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(kiln::RenderDevice* device) {
    begin();
    HDRTexture = addRange(Range::TEXTURE, 1, 1);
    LuminanceHistogram = addRange(Range::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 2);
    end();
    if (device != nullptr) create(device);
}

// Bindings 0 to 4 are used without a gap: the constants, three textures, then the sampler. The
// sampler filters linearly, unlike the nearest one of the scaling and texture-filter sets.
PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device) {
    begin();
    RtParams = addRange(Range::CONSTANT_BUFFER, 1, 0);
    gInput = addRange(Range::TEXTURE, 1, 1);
    gFlow = addRange(Range::TEXTURE, 1, 2);
    gLumaAvg = addRange(Range::TEXTURE, 1, 3);
    const kiln::RenderSampler* gSamplerSource = shaderLibrary->linearSamplers.clampClamp.get();
    gSampler = addImmutableSampler(4, &gSamplerSource, 1);
    end();
    if (device != nullptr) create(device);
}

// One texture at binding 1, the same shape as TextureCopyDescriptorSet but a separate type with
// its own index member.
RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gInput = addRange(Range::TEXTURE, 1, 1);
    end();
    if (device != nullptr) create(device);
}

// The positions are declared read-write at binding 2. RSPVertexTestZDescriptorSet declares its
// screenPos read-only at binding 1.
RSPModifyDescriptorSet::RSPModifyDescriptorSet(kiln::RenderDevice* device) {
    begin();
    srcModifyPos = addRange(Range::FORMATTED_BUFFER, 1, 1);
    screenPos = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 2);
    end();
    if (device != nullptr) create(device);
}

// Bindings run from 1 to 21 without a gap, grouped by view type: 12 formatted buffers (1 to 12), 6
// structured buffers (13 to 18) and 3 writable ones (19 to 21). Inserting a binding in the middle
// shifts the numbers of those after it, in the shader as well.
RSPProcessDescriptorSet::RSPProcessDescriptorSet(kiln::RenderDevice* device) {
    begin();
    srcPos = addRange(Range::FORMATTED_BUFFER, 1, 1);
    srcVel = addRange(Range::FORMATTED_BUFFER, 1, 2);
    srcTc = addRange(Range::FORMATTED_BUFFER, 1, 3);
    srcTcVel = addRange(Range::FORMATTED_BUFFER, 1, 4);
    srcCol = addRange(Range::FORMATTED_BUFFER, 1, 5);
    srcNorm = addRange(Range::FORMATTED_BUFFER, 1, 6);
    srcViewProjIndices = addRange(Range::FORMATTED_BUFFER, 1, 7);
    srcWorldIndices = addRange(Range::FORMATTED_BUFFER, 1, 8);
    srcFogIndices = addRange(Range::FORMATTED_BUFFER, 1, 9);
    srcLightIndices = addRange(Range::FORMATTED_BUFFER, 1, 10);
    srcLightCounts = addRange(Range::FORMATTED_BUFFER, 1, 11);
    srcLookAtIndices = addRange(Range::FORMATTED_BUFFER, 1, 12);
    // From here on the buffers are structured: their element layout comes from the shader's
    // struct, not from a view format as with the per-vertex inputs above.
    rspViewportVector = addRange(Range::STRUCTURED_BUFFER, 1, 13);
    rspFogVector = addRange(Range::STRUCTURED_BUFFER, 1, 14);
    rspLightVector = addRange(Range::STRUCTURED_BUFFER, 1, 15);
    rspLookAtVector = addRange(Range::STRUCTURED_BUFFER, 1, 16);
    viewProjTransforms = addRange(Range::STRUCTURED_BUFFER, 1, 17);
    worldTransforms = addRange(Range::STRUCTURED_BUFFER, 1, 18);
    // The outputs are separate bindings from the sources, so srcPos, srcTc and srcCol stay
    // read-only.
    dstPos = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 19);
    dstTc = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 20);
    dstCol = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 21);
    end();
    if (device != nullptr) create(device);
}

// Three structured inputs at 1 to 3 and one writable output at 4; srcCol is a structured buffer
// here but a formatted one in RSPProcessDescriptorSet.
RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(kiln::RenderDevice* device) {
    begin();
    srcWorldPos = addRange(Range::STRUCTURED_BUFFER, 1, 1);
    srcCol = addRange(Range::STRUCTURED_BUFFER, 1, 2);
    srcFaceIndices = addRange(Range::STRUCTURED_BUFFER, 1, 3);
    dstWorldNorm = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 4);
    end();
    if (device != nullptr) create(device);
}

// The face indices are read at 2 and written at 3 through separate bindings, so the source list is
// not modified through this set.
RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(kiln::RenderDevice* device) {
    begin();
    screenPos = addRange(Range::STRUCTURED_BUFFER, 1, 1);
    srcFaceIndices = addRange(Range::STRUCTURED_BUFFER, 1, 2);
    dstFaceIndices = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 3);
    end();
    if (device != nullptr) create(device);
}

// Follows the grouping of RSPProcessDescriptorSet: formatted inputs at 1 to 4, structured matrices
// at 5 to 7, writable outputs at 8 to 10. Equal names do not mean equal bindings: srcNorm is 3
// here and 6 there.
RSPWorldDescriptorSet::RSPWorldDescriptorSet(kiln::RenderDevice* device) {
    begin();
    srcPos = addRange(Range::FORMATTED_BUFFER, 1, 1);
    srcVel = addRange(Range::FORMATTED_BUFFER, 1, 2);
    srcNorm = addRange(Range::FORMATTED_BUFFER, 1, 3);
    srcIndices = addRange(Range::FORMATTED_BUFFER, 1, 4);
    worldMats = addRange(Range::STRUCTURED_BUFFER, 1, 5);
    invTWorldMats = addRange(Range::STRUCTURED_BUFFER, 1, 6);
    prevWorldMats = addRange(Range::STRUCTURED_BUFFER, 1, 7);
    dstPos = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 8);
    dstNorm = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 9);
    dstVel = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 10);
    end();
    if (device != nullptr) create(device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(kiln::RenderDevice* device) {
    begin();
    gInput = addRange(Range::TEXTURE, 1, 1);
    end();
    if (device != nullptr) create(device);
}

// TMEM is bound as a texture rather than a buffer, and the decoded result goes to a writable
// texture.
TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(kiln::RenderDevice* device) {
    begin();
    TMEM = addRange(Range::TEXTURE, 1, 1);
    RGBA32 = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    if (device != nullptr) create(device);
}

// The caller supplies the sampler, so one layout serves whichever filtering is wanted. The address
// passed below is that of the parameter itself, used as an array of one.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const kiln::RenderSampler* sampler, kiln::RenderDevice* device) {
    begin();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gSampler = addImmutableSampler(2, &sampler, 1);
    end();
    if (device != nullptr) create(device);
}

} // namespace Tessera
