// The descriptor-set layouts of the shader library's fixed shaders, one class per layout. Each
// constructor lists the set's bindings in order, storing each binding's descriptor index in the
// member named after it, and creates the GPU set when it is given a device. Indices are dense in
// binding-list order, whatever the binding numbers.
#pragma once
#include <cstdint>

#include "gpu/descriptor_set_builder.hpp"
#include "gpu/sampler_set.hpp"

namespace Tessera {

// Resampling with a bicubic filter.
class BicubicScalingDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInput = 0;
    uint32_t gOutput = 0;
    uint32_t gSampler = 0;

    BicubicScalingDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device = nullptr);
};

// Downsampling of render targets by averaging boxes of texels.
class BoxFilterDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInput = 0;
    uint32_t gOutput = 0;

    explicit BoxFilterDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Composition of the lighting buffers into one colour.
class ComposeDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gSampler = 0;
    uint32_t unusedTexture = 0;
    uint32_t gDiffuse = 0;
    uint32_t gDirectLight = 0;
    uint32_t gIndirectLight = 0;
    uint32_t gReflection = 0;
    uint32_t gRefraction = 0;
    uint32_t gTransparent = 0;

    ComposeDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device = nullptr);
};

// Clearing of the framebuffer change count.
class FbChangesClearDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gOutputCount = 0;

    explicit FbChangesClearDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Set 0 of the framebuffer change comparison: the new and current guest words.
class FbChangesBufferDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gNewInput = 0;
    uint32_t gCurInput = 0;
    uint32_t gOutputCount = 0;

    explicit FbChangesBufferDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Set 1 of the framebuffer change comparison: the decoded changes.
class FbChangesTextureDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gOutputChangeColor = 0;
    uint32_t gOutputChangeDepth = 0;
    uint32_t gOutputChangeBoolean = 0;

    explicit FbChangesTextureDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Drawing of decoded framebuffer changes into a render target.
class FbChangesDrawDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gColor = 0;
    uint32_t gDepth = 0;
    uint32_t gBoolean = 0;

    explicit FbChangesDrawDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Reading a colour target as pixels of another format.
class FbReinterpretDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInputColor = 0;
    uint32_t gInputTLUT = 0;
    uint32_t gOutput = 0;

    explicit FbReinterpretDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Set 0 of the framebuffer writes: the guest words written.
class FbWriteBufferDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gOutput = 0;

    explicit FbWriteBufferDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Set 1 of the framebuffer writes: the texture encoded.
class FbWriteTextureDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInput = 0;

    explicit FbWriteTextureDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Filtering of a texture through the nearest clamp sampler.
class TextureFilterDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInput = 0;
    uint32_t gOutput = 0;
    uint32_t gSampler = 0;

    TextureFilterDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device = nullptr);
};

// Reduction of the luminance histogram to an average.
class HistogramAverageDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t LuminanceHistogram = 0;
    uint32_t LuminanceOutput = 0;

    explicit HistogramAverageDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Clearing of the luminance histogram.
class HistogramClearDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t LuminanceHistogram = 0;

    explicit HistogramClearDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Setting of the average luminance.
class HistogramSetDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t LuminanceOutput = 0;

    explicit HistogramSetDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Binning of the luminance of a texture.
class LuminanceHistogramDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t HDRTexture = 0;
    uint32_t LuminanceHistogram = 0;

    explicit LuminanceHistogramDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Post-processing of a frame with its motion vectors and luminance.
class PostProcessDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t RtParams = 0;
    uint32_t gInput = 0;
    uint32_t gFlow = 0;
    uint32_t gLumaAvg = 0;
    uint32_t gSampler = 0;

    PostProcessDescriptorSet(const ShaderLibrarySamplers* shaderLibrary, kiln::RenderDevice* device = nullptr);
};

// The four copies between colour and depth render targets.
class RenderTargetCopyDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInput = 0;

    explicit RenderTargetCopyDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Modifications of RSP screen positions.
class RSPModifyDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t srcModifyPos = 0;
    uint32_t screenPos = 0;

    explicit RSPModifyDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// RSP vertex processing.
class RSPProcessDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcTc = 0;
    uint32_t srcTcVel = 0;
    uint32_t srcCol = 0;
    uint32_t srcNorm = 0;
    uint32_t srcViewProjIndices = 0;
    uint32_t srcWorldIndices = 0;
    uint32_t srcFogIndices = 0;
    uint32_t srcLightIndices = 0;
    uint32_t srcLightCounts = 0;
    uint32_t srcLookAtIndices = 0;
    uint32_t rspViewportVector = 0;
    uint32_t rspFogVector = 0;
    uint32_t rspLightVector = 0;
    uint32_t rspLookAtVector = 0;
    uint32_t viewProjTransforms = 0;
    uint32_t worldTransforms = 0;
    uint32_t dstPos = 0;
    uint32_t dstTc = 0;
    uint32_t dstCol = 0;

    explicit RSPProcessDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Smoothed normals of faces.
class RSPSmoothNormalDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t srcWorldPos = 0;
    uint32_t srcCol = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstWorldNorm = 0;

    explicit RSPSmoothNormalDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Set 0 of the vertex depth test (set 1 is the raster framebuffer set).
class RSPVertexTestZDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t screenPos = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstFaceIndices = 0;

    explicit RSPVertexTestZDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// World transforms of vertices, blended between two frames.
class RSPWorldDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcNorm = 0;
    uint32_t srcIndices = 0;
    uint32_t worldMats = 0;
    uint32_t invTWorldMats = 0;
    uint32_t prevWorldMats = 0;
    uint32_t dstPos = 0;
    uint32_t dstNorm = 0;
    uint32_t dstVel = 0;

    explicit RSPWorldDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Texture copies, single-sample and multisampled.
class TextureCopyDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInput = 0;

    explicit TextureCopyDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// Decoding of texture memory into RGBA texels.
class TextureDecodeDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t TMEM = 0;
    uint32_t RGBA32 = 0;

    explicit TextureDecodeDescriptorSet(kiln::RenderDevice* device = nullptr);
};

// The video-interface output, through the given border sampler.
class VideoInterfaceDescriptorSet : public DescriptorSetBuilder {
public:
    uint32_t gInput = 0;
    uint32_t gSampler = 0;

    VideoInterfaceDescriptorSet(const kiln::RenderSampler* sampler, kiln::RenderDevice* device = nullptr);
};

} // namespace Tessera
