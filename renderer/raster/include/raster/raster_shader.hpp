// A raster pipeline built for one exact RDP state, and the rules that the uber pipelines share
// with it: the pipeline state a description asks for, the raster vertex layout, the texts that
// bind the render parameters on the text-compiled path, and the multisampling pattern.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/draw_call.hpp"
#include "shaders/shader_compiler.hpp"
#include "shaders/spirv_specializer.hpp"
#include "kiln/render_interface.hpp"
#include "kiln/render_types.hpp"

namespace Tessera {

// Bits of a description read outside the raster code.
namespace ShaderBits {
inline constexpr uint32_t CycleTypeShift = 20; // omH: 0 one-cycle, 1 two-cycle, 2 copy, 3 fill
inline constexpr uint32_t DepthCompare = 1u << 4;   // omL
inline constexpr uint32_t DepthUpdate = 1u << 5;    // omL
inline constexpr uint32_t CoverageWrap = 1u << 8;   // omL
inline constexpr uint32_t DepthModeShift = 10;      // omL, two bits
inline constexpr uint32_t ForceBlend = 1u << 14;    // omL
inline constexpr uint32_t DepthClipOff = 1u << 1;   // flags
inline constexpr uint32_t CullFront = 1u << 2;      // flags
inline constexpr uint32_t NoFlatColor = 1u << 3;    // flags: the flat colour is the interpolated one
inline constexpr uint32_t HighPrecision = 1u << 29; // flags: 16-bit colour target
} // namespace ShaderBits

// An embedded compiled shader; empty (null, 0) when the build made none in that format.
struct RasterBlob {
    const void* data = nullptr;
    size_t size = 0;
    explicit operator bool() const { return data != nullptr && size > 0; }
};

// The embedded shaders of the uber pipelines.
enum class RasterUberShader : uint32_t { Vertex, Pixel, PixelMultisampled, PostBlendAdd, PostBlendSub, PostBlendSubNegative };
RasterBlob rasterUberShader(RasterUberShader shader, kiln::RenderShaderFormat format);
// The SPIR-V modules that are specialised per description, by slot (0, 1, 2, 3, 8, 9; the
// others are empty).
inline constexpr uint32_t RasterModuleSlotCount = 10;
RasterBlob rasterModule(uint32_t slot);
// The DXIL libraries exporting RasterVS and RasterPS (empty from a build without a DXIL compiler).
RasterBlob rasterVertexLibrary();
RasterBlob rasterPixelLibrary(bool multisampled);

enum class CycleType : uint32_t { One = 0, Two = 1, Copy = 2, Fill = 3 };
inline CycleType cycleType(const ShaderDescription& desc) { return CycleType((desc.omH >> ShaderBits::CycleTypeShift) & 3); }

// The generated HLSL of one description.
struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;
};

class RasterShader {
public:
    // A built pipeline for one description; the device is not owned.
    RasterShader(const ShaderDescription& desc, kiln::RenderDevice* device, std::unique_ptr<kiln::RenderPipeline> pipeline)
        : desc(desc), device(device), pipeline(std::move(pipeline)) {}

    ShaderDescription desc;
    kiln::RenderDevice* device = nullptr;
    std::unique_ptr<kiln::RenderPipeline> pipeline;

    // Everything one raster pipeline is built from; the uber pipelines fill it too.
    struct PipelineCreation {
        kiln::RenderDevice* device = nullptr;
        const kiln::RenderPipelineLayout* pipelineLayout = nullptr;
        const kiln::RenderShader* vertexShader = nullptr;
        const kiln::RenderShader* pixelShader = nullptr;
        bool blending = false; // dual-source: the second output's alpha is the factor
        bool culling = false;  // front faces
        bool disableDepthClip = false;
        bool depthTest = false;
        bool depthWrite = false;
        bool coverageWrap = false;
        bool usesHDR = false;
        std::vector<kiln::RenderSpecConstant> specConstants; // always empty for raster pipelines
        kiln::RenderMultisampling multisampling;
    };

    // The raster vertex input: position, texture coordinate and colour, one slot each.
    static constexpr uint32_t InputSlotCount = 3;
    static constexpr uint32_t InputElementCount = 3;
    static const kiln::RenderInputSlot InputSlots[InputSlotCount];
    static const kiln::RenderInputElement InputElements[InputElementCount];

    // The Vulkan module slots of the raster code: vertex with and without the flat colour, and
    // the pixel modules by flat colour and by one or several samples.
    static constexpr uint32_t VertexSlotNoFlat = 0;
    static constexpr uint32_t VertexSlot = 1;
    static constexpr uint32_t PixelSlotNoFlat = 2;
    static constexpr uint32_t PixelSlot = 8;
    static uint32_t vertexModuleSlot(const ShaderDescription& desc);
    static uint32_t pixelModuleSlot(const ShaderDescription& desc, uint32_t sampleCount);

    // Builds the shaders and the pipeline of one description: on Vulkan by specialising the raster
    // modules, on Direct3D 12 by compiling the generated texts and linking them with the raster
    // libraries. Throws std::runtime_error when the shaders cannot be made (a failed compile,
    // link or specialisation, or modules missing); the device's own failures leave `pipeline` null.
    static std::unique_ptr<RasterShader> build(kiln::RenderDevice* device, const ShaderDescription& desc,
                                               const kiln::RenderPipelineLayout* pipelineLayout, kiln::RenderShaderFormat format,
                                               const kiln::RenderMultisampling& multisampling, ShaderCompiler* compiler,
                                               const SpirvSpecializer* specializers);

    // The whole-description state rules: blending when the blender reads memory, depth and
    // culling from the other mode and flags, none of them in copy mode.
    static bool blenderReadsMemory(const ShaderDescription& desc);
    static PipelineCreation pipelineCreation(const ShaderDescription& desc, kiln::RenderDevice* device,
                                             const kiln::RenderPipelineLayout* pipelineLayout,
                                             const kiln::RenderShader* vertexShader, const kiln::RenderShader* pixelShader,
                                             const kiln::RenderMultisampling& multisampling);
    static kiln::RenderGraphicsPipelineDesc graphicsPipelineDesc(const PipelineCreation& creation);
    static std::unique_ptr<kiln::RenderPipeline> createPipeline(const PipelineCreation& creation);

    static std::string specializationText(const ShaderDescription& desc);
    static RasterShaderText generateShaderText(const ShaderDescription& desc);

    // Sample count and positions for the render targets: the standard pattern needs the device's
    // custom sample locations, without them a single sample.
    static kiln::RenderMultisampling multisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported);
};

} // namespace Tessera
