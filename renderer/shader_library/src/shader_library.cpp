// Creation of the shader library's samplers, pipeline layouts and pipelines.
#include "shader_library/shader_library.hpp"

#include <initializer_list>
#include <string>

#include "gpu/descriptor_set_builder.hpp"
#include "gpu/descriptor_sets.hpp"
#include "gpu/raster_descriptor_sets.hpp"
#include "shader_library/embedded_shaders.hpp"

namespace Tessera {

namespace {

using Stage = kiln::RenderShaderStageFlags;
// Builds the samplers, pipeline layouts and pipelines that the shader library keeps in its
// records, using shaders embedded in the program. Each setup method makes a short-lived Builder
// for its device, then passes it a layout, a shader name and the record to fill. A part that
// cannot be made leaves that record empty, and the setup goes on with the next one. The common
// setup makes the samplers before the layouts, because some descriptor sets are built from them.
// The multisampling setup fills the entries tied to a sample count, and a later call with another
// count overwrites the records it rebuilds.
constexpr Stage ComputeStage = kiln::RenderShaderStageFlag::COMPUTE;
constexpr Stage PixelStage = kiln::RenderShaderStageFlag::PIXEL;

// One setup call's device, shader format and the shaders it made (released at its end).
class Builder {
public:
    // A null interface gives the UNKNOWN format instead of a crash, and the multisampling setup
    // later tests for that value. The device is only stored here, so it may be null as well.
    Builder(kiln::RenderInterface* renderInterface, kiln::RenderDevice* device)
        : device(device), format(renderInterface != nullptr ? renderInterface->getCapabilities().shaderFormat
                                                            : kiln::RenderShaderFormat::UNKNOWN) {}

    kiln::RenderDevice* device;
    kiln::RenderShaderFormat format;

    // Returns null for an unknown name, a null device or a shader with no code in this format. The
    // callers pass that null on, and it ends as an empty record.
    std::unique_ptr<kiln::RenderShader> shader(const char* name) const {
        const EmbeddedShader* embedded = findEmbeddedShader(name);
        if (embedded == nullptr || device == nullptr) return nullptr;
        size_t size = 0;
        const void* blob = embedded->blob(format, size);
        if (blob == nullptr) return nullptr;
        return device->createShader(blob, size, embedded->entryPoint, format);
    }

    // The sets are added in list order, so the order of the pointers at the call decides each
    // set's position in the layout. The pointers are read only during this call, so sets that live
    // on the caller's stack are enough.
    std::unique_ptr<kiln::RenderPipelineLayout> layout(uint32_t pushConstantSize, Stage stages,
                                                       std::initializer_list<const DescriptorSetBuilder*> sets) const {
        if (device == nullptr) return nullptr;
        PipelineLayoutBuilder builder;
        builder.begin();
        // A size of 0 means the shader takes no push constants, so no range is declared for it.
        if (pushConstantSize > 0) builder.addPushConstant(0, 0, pushConstantSize, stages);
        for (const DescriptorSetBuilder* set : sets) builder.addDescriptorSet(*set);
        builder.end();
        return device->createPipelineLayout(builder.layoutDesc);
    }

    template <typename... Sets>
    std::unique_ptr<kiln::RenderPipelineLayout> layoutWith(uint32_t pushConstantSize, Stage stages, const Sets&... sets) const {
        // The braces turn the arguments into a list of base pointers, and with no sets the list is
        // empty, as for the idle entry. Callers may pass temporaries, since those live until the
        // end of the full expression that contains the call.
        return layout(pushConstantSize, stages, {static_cast<const DescriptorSetBuilder*>(&sets)...});
    }

    // A compute entry from its layout and shader; both null when any part is missing.
    void compute(ShaderRecord& record, std::unique_ptr<kiln::RenderPipelineLayout> layout, const char* shaderName) const {
        std::unique_ptr<kiln::RenderShader> computeShader = shader(shaderName);
        std::unique_ptr<kiln::RenderPipeline> pipeline;
        // A non-null layout implies a non-null device, because layout() returns null without one.
        // That is why the device needs no test of its own before it is used here.
        if (layout != nullptr && computeShader != nullptr) {
            kiln::RenderComputePipelineDesc desc;
            desc.pipelineLayout = layout.get();
            desc.computeShader = computeShader.get();
            pipeline = device->createComputePipeline(desc);
        }
        store(record, std::move(layout), std::move(pipeline));
    }

    // The state every graphics entry starts from: a full-screen triangle into one colour target.
    static kiln::RenderGraphicsPipelineDesc graphicsState(const kiln::RenderPipelineLayout* layout,
                                                          const kiln::RenderShader* vertexShader,
                                                          const kiln::RenderShader* pixelShader, kiln::RenderFormat target) {
        kiln::RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout;
        desc.vertexShader = vertexShader;
        desc.pixelShader = pixelShader;
        // Depth is off in this starting state, so the comparison has no effect until depthOutput()
        // replaces it together with the enable flags.
        desc.depthFunction = kiln::RenderComparisonFunction::NEVER;
        desc.depthClipEnabled = false;
        desc.depthEnabled = false;
        desc.depthWriteEnabled = false;
        desc.primitiveTopology = kiln::RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = kiln::RenderCullMode::NONE;
        desc.frontFace = kiln::RenderFrontFace::CLOCKWISE;
        desc.renderTargetFormat[0] = target;
        desc.renderTargetCount = 1;
        return desc;
    }
    // Blends colour by the source alpha but adds the source alpha itself at full weight, so
    // coverage accumulates in the target. For example, source alpha 0.25 over target alpha 0.5
    // gives 0.25 + 0.5 * 0.75 = 0.625, while a colour of 1 over 0 gives 0.25.
    static void alphaBlending(kiln::RenderGraphicsPipelineDesc& desc) {
        kiln::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        blend.srcBlend = kiln::RenderBlend::SRC_ALPHA;
        blend.dstBlend = kiln::RenderBlend::INV_SRC_ALPHA;
        blend.blendOp = kiln::RenderBlendOperation::ADD;
        blend.srcBlendAlpha = kiln::RenderBlend::ONE;
        blend.dstBlendAlpha = kiln::RenderBlend::INV_SRC_ALPHA;
        blend.blendOpAlpha = kiln::RenderBlendOperation::ADD;
    }
    // Lets the pixel shader's depth replace what the target holds. Depth is written only while the
    // depth test is enabled, so the test is turned on with a comparison that passes for every
    // pixel.
    static void depthOutput(kiln::RenderGraphicsPipelineDesc& desc) {
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = kiln::RenderComparisonFunction::ALWAYS;
        desc.depthTargetFormat = depthTargetFormat();
    }

    // A graphics entry; `adjust` changes the starting state. Both null when any part is missing.
    template <typename Adjust>
    void graphics(ShaderRecord& record, std::unique_ptr<kiln::RenderPipelineLayout> layout, const kiln::RenderShader* vertexShader,
                  const char* shaderName, kiln::RenderFormat target, Adjust&& adjust) const {
        std::unique_ptr<kiln::RenderShader> pixelShader = shader(shaderName);
        std::unique_ptr<kiln::RenderPipeline> pipeline;
        // The vertex shader belongs to the caller and is shared by several entries, so if it is
        // missing each graphics entry that uses it ends up empty.
        if (layout != nullptr && vertexShader != nullptr && pixelShader != nullptr) {
            kiln::RenderGraphicsPipelineDesc desc = graphicsState(layout.get(), vertexShader, pixelShader.get(), target);
            // The adjustment runs after the defaults are set and before the pipeline is created,
            // so whatever it writes wins over the starting state.
            adjust(desc);
            pipeline = device->createGraphicsPipeline(desc);
        }
        store(record, std::move(layout), std::move(pipeline));
    }

    // Keeps the rule that a record filled here has both its layout and its pipeline or neither, so
    // a layout whose pipeline failed is dropped. Whatever the record held before is released by
    // the assignments, even when the new pair is empty.
    static void store(ShaderRecord& record, std::unique_ptr<kiln::RenderPipelineLayout> layout,
                      std::unique_ptr<kiln::RenderPipeline> pipeline) {
        if (layout == nullptr || pipeline == nullptr) {
            layout.reset();
            pipeline.reset();
        }
        record.pipelineLayout = std::move(layout);
        record.pipeline = std::move(pipeline);
    }
};

// The adjustment for entries that use the starting state of graphicsState() as it is.
void noChange(kiln::RenderGraphicsPipelineDesc&) {}

} // namespace

ShaderLibrary::ShaderLibrary(bool usesHDR, bool usesHardwareResolve) : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}

ShaderLibrary::~ShaderLibrary() = default;

bool ShaderLibrary::holdsShaderFormat(kiln::RenderShaderFormat format) { return embeddedShadersHold(format); }

void ShaderLibrary::setupCommonShaders(kiln::RenderInterface* renderInterface, kiln::RenderDevice* device) {
    const Builder b(renderInterface, device);
    // Returning here leaves the samplers and records as they were, while a missing shader would
    // empty its record.
    if (device == nullptr) return;
    // The samplers must exist before the descriptor sets below are built, since the video
    // interface sets take their border sampler pointers directly.
    nearestSamplers.create(device, kiln::RenderFilter::NEAREST, false);
    linearSamplers.create(device, kiln::RenderFilter::LINEAR, true);
    // One vertex shader serves all the graphics entries of this call. It is held until the method
    // returns, so it outlives each pipeline creation that refers to it.
    const std::unique_ptr<kiln::RenderShader> fullScreenVS = b.shader("fullScreenVS");
    const kiln::RenderFormat color = colorFormat();

    b.compute(bicubicScaling, b.layoutWith(16, ComputeStage, BicubicScalingDescriptorSet(this)), "bicubicScalingCS");
    b.compute(boxFilter, b.layoutWith(24, ComputeStage, BoxFilterDescriptorSet()), "boxFilterCS");
    // This entry blends into a 32-bit float target of its own rather than into the library's
    // colour format.
    b.graphics(compose, b.layoutWith(0, PixelStage, ComposeDescriptorSet(this)), fullScreenVS.get(), "composePS",
               kiln::RenderFormat::R32G32B32A32_FLOAT, Builder::alphaBlending);
    b.compute(idle, b.layoutWith(0, ComputeStage), "idleCS");
    b.compute(fbChangesClear, b.layoutWith(0, ComputeStage, FbChangesClearDescriptorSet()), "fbChangesClearCS");
    {
        const FbChangesBufferDescriptorSet buffers;
        const FbChangesTextureDescriptorSet textures;
        // Each record owns its layout through a unique_ptr, so two entries with identical layouts
        // still need one object each. The set objects are only descriptions and can be reused for
        // both.
        auto compareLayout = b.layout(36, ComputeStage, {&buffers, &textures});
        auto fullLayout = b.layout(36, ComputeStage, {&buffers, &textures});
        b.compute(fbChangesCompare, std::move(compareLayout), "fbChangesCompareCS");
        b.compute(fbChangesFull, std::move(fullLayout), "fbChangesFullCS");
    }
    b.compute(fbReinterpret, b.layoutWith(52, ComputeStage, FbReinterpretDescriptorSet()), "fbReinterpretCS");
    {
        const FbWriteBufferDescriptorSet buffer;
        const FbWriteTextureDescriptorSet texture;
        // Three equal layouts are made for the same reason: the colour, depth and multisampled
        // depth writers differ only in their shader, and each record releases its own layout.
        auto colorLayout = b.layout(36, ComputeStage, {&buffer, &texture});
        auto depthLayout = b.layout(36, ComputeStage, {&buffer, &texture});
        auto depthMSLayout = b.layout(36, ComputeStage, {&buffer, &texture});
        b.compute(fbWriteColor, std::move(colorLayout), "fbWriteColorCS");
        b.compute(fbWriteDepth, std::move(depthLayout), "fbWriteDepthCS");
        b.compute(fbWriteDepthMS, std::move(depthMSLayout), "fbWriteDepthMSCS");
    }
    b.compute(textureFilter, b.layoutWith(16, ComputeStage, TextureFilterDescriptorSet(this)), "textureFilterCS");
    b.compute(histogramAverage, b.layoutWith(20, ComputeStage, HistogramAverageDescriptorSet()), "histogramAverageCS");
    b.compute(histogramClear, b.layoutWith(0, ComputeStage, HistogramClearDescriptorSet()), "histogramClearCS");
    b.compute(histogramSet, b.layoutWith(4, ComputeStage, HistogramSetDescriptorSet()), "histogramSetCS");
    b.compute(luminanceHistogram, b.layoutWith(16, ComputeStage, LuminanceHistogramDescriptorSet()), "luminanceHistogramCS");
    b.compute(rspModify, b.layoutWith(4, ComputeStage, RSPModifyDescriptorSet()), "rspModifyCS");
    b.compute(rspProcess, b.layoutWith(16, ComputeStage, RSPProcessDescriptorSet()), "rspProcessCS");
    b.compute(rspSmoothNormal, b.layoutWith(8, ComputeStage, RSPSmoothNormalDescriptorSet()), "rspSmoothNormalCS");
    b.compute(rspWorld, b.layoutWith(16, ComputeStage, RSPWorldDescriptorSet()), "rspWorldCS");
    b.graphics(textureCopy, b.layoutWith(16, PixelStage, TextureCopyDescriptorSet()), fullScreenVS.get(), "textureCopyPS", color,
               noChange);
    b.compute(textureDecode, b.layoutWith(32, ComputeStage, TextureDecodeDescriptorSet()), "textureDecodeCS");
    {
        // The nearest set's border sampler for the nearest entry, the linear one for the others.
        const VideoInterfaceDescriptorSet nearest(nearestSamplers.borderBorder.get());
        const VideoInterfaceDescriptorSet linear(linearSamplers.borderBorder.get());
        // The nearest and linear entries run the same pixel shader and differ only in the sampler
        // that their set was built with. Swapping these layouts would therefore swap the filtering
        // without any error.
        auto nearestLayout = b.layout(20, PixelStage, {&nearest});
        auto linearLayout = b.layout(20, PixelStage, {&linear});
        auto pixelLayout = b.layout(20, PixelStage, {&linear});
        const kiln::RenderFormat output = kiln::RenderFormat::B8G8R8A8_UNORM;
        b.graphics(videoInterfaceNearest, std::move(nearestLayout), fullScreenVS.get(), "videoInterfacePS", output, noChange);
        b.graphics(videoInterfaceLinear, std::move(linearLayout), fullScreenVS.get(), "videoInterfacePS", output, noChange);
        // The pixel entry has a shader of its own but uses the linear sampler, like the linear
        // entry.
        b.graphics(videoInterfacePixel, std::move(pixelLayout), fullScreenVS.get(), "videoInterfacePixelPS", output, noChange);
    }
}

// Builds the entries that depend on the sample count, together with their single-sample
// counterparts and the vertex test. Each call makes its own vertex shader, so nothing is carried
// over from the common setup's Builder.
void ShaderLibrary::setupMultisamplingShaders(kiln::RenderInterface* renderInterface, kiln::RenderDevice* device,
                                              const kiln::RenderMultisampling& multisampling) {
    const Builder b(renderInterface, device);
    if (device == nullptr) return;
    const std::unique_ptr<kiln::RenderShader> fullScreenVS = b.shader("fullScreenVS");
    const kiln::RenderFormat color = colorFormat();
    // Captures the caller's description by reference, which holds because the adjustments run
    // inside the graphics() calls and are not stored.
    auto withSamples = [&multisampling](kiln::RenderGraphicsPipelineDesc& desc) { desc.multisampling = multisampling; };

    {
        const FbChangesDrawDescriptorSet draw;
        b.graphics(fbChangesDrawColor, b.layout(8, PixelStage, {&draw}), fullScreenVS.get(), "fbChangesDrawColorPS", color,
                   withSamples);
        // Depth goes to the depth target through depthOutput(), but a colour target stays bound as
        // well. The two adjustments touch different fields, so their order does not matter.
        b.graphics(fbChangesDrawDepth, b.layout(8, PixelStage, {&draw}), fullScreenVS.get(), "fbChangesDrawDepthPS", color,
                   [&](kiln::RenderGraphicsPipelineDesc& desc) {
                       withSamples(desc);
                       Builder::depthOutput(desc);
                   });
    }

    // The multisampled copies exist for 2, 4 and 8 samples; other counts keep their pipelines.
    const uint32_t count = multisampling.sampleCount;
    // Picks the suffix of the shader compiled for this sample count. A count of 1 or 16, for
    // example, gives null and so turns the multisampled branches below off.
    const char* variant = count == 2 ? "MS2" : count == 4 ? "MS4" : count == 8 ? "MS8" : nullptr;
    // With an unknown format no shader could be chosen, so the multisampled entries are left out
    // instead of being emptied.
    const bool multisampled = variant != nullptr && b.format != kiln::RenderShaderFormat::UNKNOWN;
    // May be called only when `multisampled` is true, since appending a null suffix to a string is
    // undefined. With 4 samples, "textureCopy" becomes "textureCopyMS4PS".
    auto variantName = [variant](std::string base) { return base + variant + "PS"; };
    {
        const RenderTargetCopyDescriptorSet copy;
        // The layouts do not depend on the sample count, so all four are made up front and the
        // multisampled ones are stored even when no pipeline is built for them.
        auto depthToColor = b.layout(4, PixelStage, {&copy});
        auto depthToColorMS = b.layout(4, PixelStage, {&copy});
        auto colorToDepth = b.layout(4, PixelStage, {&copy});
        auto colorToDepthMS = b.layout(4, PixelStage, {&copy});
        b.graphics(renderTargetCopyDepthToColor, std::move(depthToColor), fullScreenVS.get(), "renderTargetCopyDepthToColorPS",
                   color, noChange);
        if (multisampled) {
            b.graphics(renderTargetCopyDepthToColorMS, std::move(depthToColorMS), fullScreenVS.get(),
                       variantName("renderTargetCopyDepthToColor").c_str(), color, withSamples);
        } else {
            // Writes the layout straight into the record, because going through store() without a
            // pipeline would discard it.
            renderTargetCopyDepthToColorMS.pipelineLayout = std::move(depthToColorMS);
        }
        b.graphics(renderTargetCopyColorToDepth, std::move(colorToDepth), fullScreenVS.get(), "renderTargetCopyColorToDepthPS",
                   color, Builder::depthOutput);
        if (multisampled) {
            // The multisampled form needs both adjustments: the sample count of its targets and
            // the depth output that the single-sample form above uses alone.
            b.graphics(renderTargetCopyColorToDepthMS, std::move(colorToDepthMS), fullScreenVS.get(),
                       variantName("renderTargetCopyColorToDepth").c_str(), color, [&](kiln::RenderGraphicsPipelineDesc& desc) {
                           withSamples(desc);
                           Builder::depthOutput(desc);
                       });
        } else {
            renderTargetCopyColorToDepthMS.pipelineLayout = std::move(colorToDepthMS);
        }
    }
    // Blending and the sample count are set in separate fields, so each adjustment keeps what the
    // other wrote.
    b.graphics(postProcess, b.layoutWith(0, PixelStage, PostProcessDescriptorSet(this)), fullScreenVS.get(), "postProcessPS", color,
               [&](kiln::RenderGraphicsPipelineDesc& desc) {
                   Builder::alphaBlending(desc);
                   withSamples(desc);
               });
    {
        // Reading the capabilities needs a real device, which the early return above guarantees.
        // The raytracing flag is passed to the common set, so its layout can differ between
        // devices.
        const RasterCommonDescriptorSet common(this, device->getCapabilities().raytracing);
        const RasterTextureDescriptorSet textures;
        const RasterFramebufferDescriptorSet framebuffer;
        // The texture set is listed twice on purpose, as it fills the second and third positions
        // of the layout. Removing one would move the framebuffer set from the fourth position to
        // the third.
        b.graphics(rtVisualization, b.layout(0, PixelStage, {&common, &textures, &textures, &framebuffer}), fullScreenVS.get(),
                   "rtVisualizationPS", color, [&](kiln::RenderGraphicsPipelineDesc& desc) {
                       Builder::alphaBlending(desc);
                       withSamples(desc);
                   });
    }
    {
        const RSPVertexTestZDescriptorSet vertexTest;
        const RasterFramebufferDescriptorSet framebuffer;
        // Both vertex test entries are built on every call, whatever the sample count, because
        // compute pipelines carry no multisampling state and the shader name alone tells them
        // apart.
        b.compute(rspVertexTestZ, b.layout(24, ComputeStage, {&vertexTest, &framebuffer}), "rspVertexTestZCS");
        b.compute(rspVertexTestZMS, b.layout(24, ComputeStage, {&vertexTest, &framebuffer}), "rspVertexTestZMSCS");
    }
    // There is no other branch here, so with an unsupported count the record keeps both its layout
    // and its pipeline from before.
    if (multisampled) {
        b.graphics(textureCopyMS, b.layoutWith(16, PixelStage, TextureCopyDescriptorSet()), fullScreenVS.get(),
                   variantName("textureCopy").c_str(), color, noChange);
    }
}

} // namespace Tessera
