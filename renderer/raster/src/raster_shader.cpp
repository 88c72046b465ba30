// Pipeline state, vertex layout, shader texts and the multisampling pattern of raster pipelines.
#include "raster/raster_shader.hpp"

namespace Tessera {

namespace {

// The blender's 2-bit selectors of one cycle: P and M pick a colour (1 is memory), A and B the
// factors (3 is zero for A, memory alpha's complement for B).
struct BlenderCycle {
    uint32_t p, a, m, b;
};

// The first cycle's selectors sit two bits above the second's: P in bits 30-31 against 28-29, A in
// 26-27 against 24-25, M in 22-23 against 20-21, B in 18-19 against 16-17. For omL = 0x00500000,
// bits 20 and 22 are set, so both cycles decode to p = 0, a = 0, m = 1, b = 0.
BlenderCycle blenderCycle(uint32_t omL, int cycle) {
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return {(omL >> (28 + shift)) & 3, (omL >> (24 + shift)) & 3, (omL >> (20 + shift)) & 3, (omL >> (16 + shift)) & 3};
}

// Memory counts only if its factor can be non-zero; selector 3 is treated as a zero factor for A
// and B alike. So p = 1, a = 3, m = 0 reads nothing, while m = 1, b = 0 does.
bool cycleReadsMemory(const BlenderCycle& c) { return (c.p == 1 && c.a != 3) || (c.m == 1 && c.b != 3); }

// Goes in front of both generated shaders, since their declarations use RenderParams. The field
// names must match the assignments written by specializationText.
constexpr char CommonHead[] =
    "uint select_uint(bool cond, uint val1, uint val2) {\n"
    "    return select(cond, val1, val2);\n"
    "}\n"
    "int select_int(bool cond, int val1, int val2) {\n"
    "    return select(cond, val1, val2);\n"
    "}\n"
    " typedef uint RenderFlags;\n"
    "    struct RenderParams {\n"
    "        uint ccL;\n"
    "        uint ccH;\n"
    "        uint omL;\n"
    "        uint omH;\n"
    "        RenderFlags flags;\n"
    "    };\n"
    "\n";

} // namespace

// The strides 16, 8 and 16 are the sizes of the three element formats below: four, two and four
// 32-bit floats.
const kiln::RenderInputSlot RasterShader::InputSlots[InputSlotCount] = {
    {0, 16, kiln::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, kiln::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, kiln::RenderInputSlotClassification::PER_VERTEX_DATA},
};

// Each attribute has a slot of its own and starts at offset 0. The semantic names must equal those
// on VSMain's inputs in generateShaderText.
const kiln::RenderInputElement RasterShader::InputElements[InputElementCount] = {
    {"POSITION", 0, 0, kiln::RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, kiln::RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, kiln::RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

uint32_t RasterShader::vertexModuleSlot(const ShaderDescription& desc) {
    return (desc.flags & ShaderBits::NoFlatColor) ? VertexSlotNoFlat : VertexSlot;
}

// A sample count of 1 gives the base slot and 4 gives base + 1. The flag test has to stay the same
// as in vertexModuleSlot, or the two stages would disagree about the flat colour.
uint32_t RasterShader::pixelModuleSlot(const ShaderDescription& desc, uint32_t sampleCount) {
    const uint32_t base = (desc.flags & ShaderBits::NoFlatColor) ? PixelSlotNoFlat : PixelSlot;
    return base + (sampleCount >= 2 ? 1 : 0);
}

// Decides whether the pipeline needs hardware blending. Take omL = 0x00500000 in one-cycle mode,
// where M selects memory: with ForceBlend set the whole cycle is examined and the answer is true;
// without it only P counts, P is 0, and the answer is false.
bool RasterShader::blenderReadsMemory(const ShaderDescription& desc) {
    const CycleType cycles = cycleType(desc);
    const bool forceBlend = (desc.omL & ShaderBits::ForceBlend) != 0;
    const BlenderCycle first = blenderCycle(desc.omL, 0);
    const BlenderCycle second = blenderCycle(desc.omL, 1);
    if (cycles == CycleType::Fill || cycles == CycleType::Copy) return false;
    if (cycles == CycleType::Two) {
        // Without ForceBlend the final cycle reads memory only through P; its M input is ignored.
        const bool secondReads = forceBlend ? cycleReadsMemory(second) : second.p == 1;
        if (secondReads) return true;
    } else if (!forceBlend) {
        return first.p == 1;
    }
    // Reached in two-cycle mode when the second cycle does not read memory, and in one-cycle mode
    // with ForceBlend. In two-cycle mode the first cycle is judged in full even without
    // ForceBlend.
    return cycleReadsMemory(first);
}

// The result borrows the device, layout and shaders as raw pointers, so they must outlive the
// createPipeline call that uses it.
RasterShader::PipelineCreation RasterShader::pipelineCreation(const ShaderDescription& desc, kiln::RenderDevice* device,
                                                              const kiln::RenderPipelineLayout* pipelineLayout,
                                                              const kiln::RenderShader* vertexShader,
                                                              const kiln::RenderShader* pixelShader,
                                                              const kiln::RenderMultisampling& multisampling) {
    PipelineCreation c;
    c.device = device;
    c.pipelineLayout = pipelineLayout;
    c.vertexShader = vertexShader;
    c.pixelShader = pixelShader;
    c.multisampling = multisampling;
    c.disableDepthClip = (desc.flags & ShaderBits::DepthClipOff) != 0;
    c.usesHDR = (desc.flags & ShaderBits::HighPrecision) != 0;
    c.coverageWrap = (desc.omL & ShaderBits::CoverageWrap) != 0;
    // Copy mode leaves culling, depth and blending at the defaults of PipelineCreation, whatever
    // the description's bits say; clip, colour format and coverage wrap above still apply.
    if (cycleType(desc) != CycleType::Copy) {
        c.culling = (desc.flags & ShaderBits::CullFront) != 0;
        // Depth mode 3 switches the test off even with DepthCompare set. Writing is decided
        // separately, so such a draw can still update depth.
        c.depthTest = (desc.omL & ShaderBits::DepthCompare) != 0 && ((desc.omL >> ShaderBits::DepthModeShift) & 3) != 3;
        c.depthWrite = (desc.omL & ShaderBits::DepthUpdate) != 0;
        c.blending = blenderReadsMemory(desc);
    }
    return c;
}

kiln::RenderGraphicsPipelineDesc RasterShader::graphicsPipelineDesc(const PipelineCreation& c) {
    kiln::RenderGraphicsPipelineDesc d;
    d.pipelineLayout = c.pipelineLayout;
    d.vertexShader = c.vertexShader;
    d.geometryShader = nullptr;
    d.pixelShader = c.pixelShader;
    d.inputSlots = InputSlots;
    d.inputSlotsCount = InputSlotCount;
    d.inputElements = InputElements;
    d.inputElementsCount = InputElementCount;
    d.primitiveTopology = kiln::RenderPrimitiveTopology::TRIANGLE_LIST;
    d.cullMode = c.culling ? kiln::RenderCullMode::FRONT : kiln::RenderCullMode::NONE;
    d.frontFace = kiln::RenderFrontFace::CLOCKWISE;
    d.depthClipEnabled = !c.disableDepthClip;
    d.depthBias = 0;
    d.slopeScaledDepthBias = 0.0f;
    // Depth writes happen only while the depth stage is enabled, so a write without a test enables
    // it and compares with ALWAYS. Test without write uses LESS and leaves the buffer unchanged.
    d.depthEnabled = c.depthTest || c.depthWrite;
    d.depthWriteEnabled = c.depthWrite;
    d.depthFunction = c.depthTest ? kiln::RenderComparisonFunction::LESS : kiln::RenderComparisonFunction::ALWAYS;
    d.stencilEnabled = false;
    d.stencilReadMask = 0xFF;
    d.stencilWriteMask = 0xFF;
    d.stencilFrontFace = kiln::RenderStencilOpDesc();
    d.stencilBackFace = kiln::RenderStencilOpDesc();
    d.depthTargetFormat = kiln::RenderFormat::D32_FLOAT;
    d.multisampling = c.multisampling;
    d.alphaToCoverageEnabled = false;
    d.renderTargetCount = 1;
    d.renderTargetFormat[0] = c.usesHDR ? kiln::RenderFormat::R16G16B16A16_UNORM : kiln::RenderFormat::R8G8B8A8_UNORM;
    d.logicOpEnabled = false;
    kiln::RenderBlendDesc& blend = d.renderTargetBlend[0];
    blend = kiln::RenderBlendDesc();
    // Dual-source blending: the factor is the alpha of the pixel shader's second output,
    // pixelAlpha. At 0.25 the target becomes a quarter of the new colour plus three quarters of
    // the old. Only the colour factors are set here.
    if (c.blending) {
        blend.blendEnabled = true;
        blend.srcBlend = kiln::RenderBlend::SRC1_ALPHA;
        blend.dstBlend = kiln::RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = kiln::RenderBlendOperation::ADD;
    }
    // Independent of the case above: it may switch blending on by itself, and then the colour
    // factors remain those of a default RenderBlendDesc. Keeping the target's alpha at factor ONE
    // lets alpha accumulate over draws.
    if (c.coverageWrap) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = kiln::RenderBlend::ONE;
    }
    d.specConstants = nullptr;
    d.specConstantsCount = 0;
    return d;
}

std::unique_ptr<kiln::RenderPipeline> RasterShader::createPipeline(const PipelineCreation& creation) {
    // Missing shaders or layout (the device could not make them): no pipeline, and its draws are skipped.
    if (creation.device == nullptr || creation.pipelineLayout == nullptr || creation.vertexShader == nullptr ||
        creation.pixelShader == nullptr) {
        return nullptr;
    }
    return creation.device->createGraphicsPipeline(graphicsPipelineDesc(creation));
}

// Writes the description as literal assignments, for example rp.omL = 5242880U; for 0x00500000, so
// the compiler can fold every test on them.
std::string RasterShader::specializationText(const ShaderDescription& desc) {
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(desc.omL) + "U;";
    text += "rp.omH = " + std::to_string(desc.omH) + "U;";
    text += "rp.ccL = " + std::to_string(desc.ccL) + "U;";
    text += "rp.ccH = " + std::to_string(desc.ccH) + "U;";
    text += "rp.flags = " + std::to_string(desc.flags) + ";";
    return text;
}

// Both stages share one head whose getRenderParams returns the literals. NoFlatColor decides
// whether COLOR1 passes between the stages, and both texts must take the same branch for their
// interfaces to match.
RasterShaderText RasterShader::generateShaderText(const ShaderDescription& desc) {
    const bool noFlat = (desc.flags & ShaderBits::NoFlatColor) != 0;
    std::string head = CommonHead;
    head += "RenderParams getRenderParams() {";
    head += specializationText(desc);
    head += "; return rp; }";

    RasterShaderText text;
    text.vertexShader = head;
    text.vertexShader +=
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out float4);"
        "[shader(\"vertex\")]"
        "void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in float4 iColor : COLOR,"
        "   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 oSmoothColor : COLOR0";
    // RasterVS has a flat colour output in either case; with NoFlatColor a local variable receives
    // it and it never leaves the shader.
    text.vertexShader += noFlat ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    text.vertexShader += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    // The vertex text took its copy of head earlier; moving it here empties head, so nothing after
    // this may read it.
    text.pixelShader = std::move(head);
    text.pixelShader +=
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);"
        "[shader(\"pixel\")]"
        "void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,"
        " in float4 vertexSmoothColor : COLOR0";
    if (!noFlat) text.pixelShader += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    // SV_TARGET1 is no second render target: the pipeline has one, and this output only feeds the
    // SRC1 blend factors.
    text.pixelShader += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    // RasterPS still expects a flat colour, so the smooth one is passed in its place.
    if (noFlat) text.pixelShader += "float4 vertexFlatColor = vertexSmoothColor;";
    text.pixelShader +=
        "   float4 resultColor;   float4 resultAlpha;"
        "   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false,"
        " resultColor, resultAlpha)) discard;"
        "   pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    return text;
}

// Without programmable sample locations the requested count is ignored and the result is
// single-sampled, so callers should use the returned sampleCount and not their own request.
kiln::RenderMultisampling RasterShader::multisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported) {
    kiln::RenderMultisampling m;
    m.sampleLocationsEnabled = false;
    if (!sampleLocationsSupported) {
        m.sampleCount = 1;
        return m;
    }
    m.sampleCount = sampleCount;
    // Counts of 0 and 1 need no pattern and leave with sample locations disabled.
    if (sampleCount <= 1) return m;
    // Within each table no two samples share an x or a y, which spreads them over distinct columns
    // and rows of the 0 to 7 grid.
    static constexpr kiln::RenderMultisamplingLocation Two[] = {{2, 2}, {6, 6}};
    static constexpr kiln::RenderMultisamplingLocation Four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static constexpr kiln::RenderMultisamplingLocation Eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1},
                                                                  {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    m.sampleLocationsEnabled = true;
    const kiln::RenderMultisamplingLocation* table = nullptr;
    uint32_t count = 0;
    if (sampleCount == 2) table = Two, count = 2;
    if (sampleCount == 4) table = Four, count = 4;
    if (sampleCount == 8) table = Eight, count = 8;
    for (uint32_t k = 0; k < count; k++) m.sampleLocations[k] = table[k];
    return m;
}

} // namespace Tessera
