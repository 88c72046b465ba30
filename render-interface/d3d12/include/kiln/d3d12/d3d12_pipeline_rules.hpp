// Decisions of the Direct3D 12 backend's pipelines, framebuffers, swap chains, sample positions and
// shader binding tables that need no device. Results are the native values as plain numbers, so
// they build and are tested on every platform; the backend checks them against the native headers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kiln/d3d12/d3d12_rules.hpp"
#include "kiln/render_types.hpp"

namespace kiln {

// ---- Graphics pipeline state ------------------------------------------------------------------

// Native values (each as its Direct3D 12 enumeration numbers it).
namespace D3D12PipelineValue {
enum : uint32_t {
    TOPOLOGY_UNDEFINED = 0, TOPOLOGY_POINT_LIST = 1, TOPOLOGY_LINE_LIST = 2, TOPOLOGY_LINE_STRIP = 3,
    TOPOLOGY_TRIANGLE_LIST = 4, TOPOLOGY_TRIANGLE_STRIP = 5,
    TOPOLOGY_TYPE_UNDEFINED = 0, TOPOLOGY_TYPE_POINT = 1, TOPOLOGY_TYPE_LINE = 2, TOPOLOGY_TYPE_TRIANGLE = 3,
    STRIP_CUT_DISABLED = 0, STRIP_CUT_0xFFFF = 1,
    DEPTH_WRITE_ZERO = 0, DEPTH_WRITE_ALL = 1,
    BLEND_ZERO = 1, BLEND_OP_ADD = 1, LOGIC_OP_CLEAR = 0, COMPARISON_NEVER = 1, STENCIL_OP_KEEP = 1,
    CLASSIFICATION_PER_VERTEX = 0, CLASSIFICATION_PER_INSTANCE = 1,
};
}

// Input-assembler topology: point list to triangle strip as they are, fans and others undefined.
uint32_t d3d12PrimitiveTopology(RenderPrimitiveTopology topology);
// Topology type of the pipeline: point, line, triangle (fans included) or undefined.
uint32_t d3d12PrimitiveTopologyType(RenderPrimitiveTopology topology);
// Strip cut value: 0xFFFF for the two strip topologies, disabled otherwise.
uint32_t d3d12IndexBufferStripCut(RenderPrimitiveTopology topology);
// Blend factor; unknown values blend with zero.
uint32_t d3d12Blend(RenderBlend blend);
// Blend operation; unknown values add.
uint32_t d3d12BlendOperation(RenderBlendOperation operation);
// Logic operation; unknown values clear.
uint32_t d3d12LogicOperation(RenderLogicOperation operation);
// Comparison function; unknown values never pass.
uint32_t d3d12ComparisonFunction(RenderComparisonFunction function);
// Stencil operation; unknown values keep.
uint32_t d3d12StencilOperation(RenderStencilOp operation);
// Depth-stencil target format: the typeless depth with stencil becomes its depth-stencil form.
uint32_t d3d12DepthTargetFormat(uint32_t dxgiFormat);

struct D3D12StencilFaceValues {
    uint32_t failOp = D3D12PipelineValue::STENCIL_OP_KEEP;
    uint32_t depthFailOp = D3D12PipelineValue::STENCIL_OP_KEEP;
    uint32_t passOp = D3D12PipelineValue::STENCIL_OP_KEEP;
    uint32_t func = D3D12PipelineValue::COMPARISON_NEVER;
};

struct D3D12BlendTargetValues {
    bool blendEnable = false;
    bool logicOpEnable = false;
    uint32_t srcBlend = D3D12PipelineValue::BLEND_ZERO;
    uint32_t dstBlend = D3D12PipelineValue::BLEND_ZERO;
    uint32_t blendOp = D3D12PipelineValue::BLEND_OP_ADD;
    uint32_t srcBlendAlpha = D3D12PipelineValue::BLEND_ZERO;
    uint32_t dstBlendAlpha = D3D12PipelineValue::BLEND_ZERO;
    uint32_t blendOpAlpha = D3D12PipelineValue::BLEND_OP_ADD;
    uint32_t logicOp = D3D12PipelineValue::LOGIC_OP_CLEAR;
    uint8_t writeMask = 0;
};

// Everything of a graphics pipeline state that does not name a shader or a root signature.
struct D3D12GraphicsPipelineValues {
    // False when the cull mode is unknown: no pipeline state is made then.
    bool valid = false;
    uint32_t topology = D3D12PipelineValue::TOPOLOGY_UNDEFINED;
    uint32_t topologyType = D3D12PipelineValue::TOPOLOGY_TYPE_UNDEFINED;
    uint32_t stripCut = D3D12PipelineValue::STRIP_CUT_DISABLED;
    uint32_t cullMode = 0;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = false;
    bool depthEnable = false;
    uint32_t depthWriteMask = D3D12PipelineValue::DEPTH_WRITE_ZERO;
    uint32_t depthFunc = D3D12PipelineValue::COMPARISON_NEVER;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0;
    uint8_t stencilWriteMask = 0;
    D3D12StencilFaceValues frontFace;
    D3D12StencilFaceValues backFace;
    bool alphaToCoverage = false;
    // At most the eight targets a pipeline can have.
    uint32_t renderTargetCount = 0;
    D3D12BlendTargetValues blend[RenderMaxRenderTargets];
    uint32_t renderTargetFormats[RenderMaxRenderTargets] = {};
    uint32_t depthTargetFormat = 0;
    uint32_t sampleCount = 1;
};
D3D12GraphicsPipelineValues d3d12GraphicsPipelineValues(const RenderGraphicsPipelineDesc& desc);

struct D3D12InputElementValues {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t format = 0;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    uint32_t classification = D3D12PipelineValue::CLASSIFICATION_PER_VERTEX;
    uint32_t instanceStepRate = 0;
};
// The input layout: per element its slot, format and offset, stepped per instance when the input
// slot it reads has per-instance data.
void d3d12InputLayout(const RenderGraphicsPipelineDesc& desc, std::vector<D3D12InputElementValues>& elements);

// ---- Framebuffer views ------------------------------------------------------------------------

namespace D3D12ViewDimensionValue {
enum : uint32_t {
    RTV_UNKNOWN = 0, RTV_TEXTURE1D = 2, RTV_TEXTURE1DARRAY = 3, RTV_TEXTURE2D = 4, RTV_TEXTURE2DARRAY = 5,
    RTV_TEXTURE2DMS = 6, RTV_TEXTURE2DMSARRAY = 7, RTV_TEXTURE3D = 8,
    DSV_UNKNOWN = 0, DSV_TEXTURE1D = 1, DSV_TEXTURE1DARRAY = 2, DSV_TEXTURE2D = 3, DSV_TEXTURE2DARRAY = 4,
    DSV_TEXTURE2DMS = 5, DSV_TEXTURE2DMSARRAY = 6,
};
}

// A render-target or depth-stencil view of an attachment. `dimension` 0 means the texture cannot
// be bound that way (unknown textures; 3D depth targets).
struct D3D12TargetViewValues {
    uint32_t format = 0;
    uint32_t dimension = 0;
    uint32_t mipSlice = 0;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 0;
    uint32_t firstWSlice = 0;  // 3D render targets: one depth slice
    uint32_t wSize = 0;
};
// `view` may be null: the whole texture from mip 0 and slice 0.
D3D12TargetViewValues d3d12RenderTargetView(const RenderTextureDesc& texture, const RenderTextureViewDesc* view);
D3D12TargetViewValues d3d12DepthStencilView(const RenderTextureDesc& texture, const RenderTextureViewDesc* view);

// Size of a framebuffer: its first colour attachment's, else its depth attachment's.
struct D3D12Extent {
    uint32_t width = 0;
    uint32_t height = 0;
};
D3D12Extent d3d12FramebufferExtent(const RenderTextureDesc* firstColor, const RenderTextureDesc* depth);

// ---- Swap chains ------------------------------------------------------------------------------

namespace D3D12SwapChainValue {
enum : uint32_t {
    FLAG_FRAME_LATENCY_WAITABLE_OBJECT = 0x40,
    FLAG_ALLOW_TEARING = 0x800,
    PRESENT_ALLOW_TEARING = 0x200,
    MIN_BUFFERS = 2,
    MAX_BUFFERS = 16,
};
}

// Creation flags: a frame-latency waitable object, and tearing where the system allows it.
uint32_t d3d12SwapChainFlags(bool tearingSupported);
// Formats a flip-model swap chain can present: 8-bit RGBA or BGRA and 16-bit float RGBA.
bool d3d12SwapChainFormatSupported(RenderFormat format);
// Flip-model swap chains hold two to sixteen buffers.
uint32_t d3d12SwapChainBufferCount(uint32_t textureCount);
// Frame latency set on the swap chain: 0 leaves the system's default, at most sixteen frames.
uint32_t d3d12SwapChainFrameLatency(uint32_t maxFrameLatency);

struct D3D12PresentValues {
    uint32_t syncInterval = 0;
    uint32_t flags = 0;
};
// Vertical sync waits one interval unless frames are paced by present waits; without vertical
// sync, presents tear when the swap chain was made for it.
D3D12PresentValues d3d12PresentValues(bool vsyncEnabled, bool presentWait, uint32_t swapChainFlags);
// A swap chain needs resizing when it has none or the window's client area changed size.
bool d3d12SwapChainNeedsResize(bool hasSwapChain, uint32_t width, uint32_t height, uint32_t clientWidth,
                               uint32_t clientHeight);
bool d3d12SwapChainIsEmpty(bool hasSwapChain, uint32_t width, uint32_t height);

// ---- Command-list recording -------------------------------------------------------------------

namespace D3D12CommandValue {
enum : uint32_t {
    CLEAR_DEPTH = 0x1, CLEAR_STENCIL = 0x2,
    RESOLVE_MIN = 1, RESOLVE_MAX = 2, RESOLVE_AVERAGE = 3,
};
}

// Root constants a push-constant write sets: (size + 3) / 4 values, the range's own size when
// the size is 0, from 32-bit offset (offset + 3) / 4 of the range.
struct D3D12RootConstantWrite {
    uint32_t valueCount = 0;
    uint32_t firstValue = 0;
};
D3D12RootConstantWrite d3d12PushConstantWrite(uint32_t offset, uint32_t size, uint32_t rangeSize);
// Clear flags of a depth-stencil clear; 0 when neither is cleared (nothing is recorded then).
uint32_t d3d12ClearFlags(bool clearDepth, bool clearStencil);
// Resolve mode of a region resolve: minimum, maximum or average, average for anything else.
uint32_t d3d12ResolveMode(RenderResolveMode mode);
// Stride of a vertex-buffer slot: that of the first of `inputSlotsCount` input slots with its
// index, 0 when none has it.
uint32_t d3d12VertexStride(const RenderInputSlot* inputSlots, uint32_t inputSlotsCount, uint32_t slotIndex);

// ---- Programmable sample positions ------------------------------------------------------------

// Copies the texture's first sample-count positions (at most 16) into `positions`; returns how
// many, or 0 when the texture has no programmable positions to set.
uint32_t d3d12SamplePositions(const RenderMultisampling& multisampling, RenderMultisamplingLocation* positions16);
// Barriers of multisampled depth targets with programmable positions are recorded with them set.
bool d3d12BarrierNeedsSamplePositions(const RenderTextureDesc& texture);

// What a command list must record to keep its sample positions right: SET the texture's
// positions, RESET to the default positions, or nothing.
enum class D3D12SamplePositionAction { NONE, SET, RESET };

// The sample positions a command list has set: custom ones of one texture, and whether those of
// the bound framebuffer's depth target were applied since the framebuffer was set.
class D3D12SamplePositionTracker {
public:
    // For copies, resolves and barriers of a texture: its own positions, or the default ones.
    D3D12SamplePositionAction forTexture(const RenderTextureDesc* texture);
    // Back to the default positions when custom ones are set; the depth target's are then due again.
    D3D12SamplePositionAction reset();
    // Before draws and clears: the bound depth target's positions (the default ones without a
    // depth target), once per framebuffer.
    D3D12SamplePositionAction applyDepth(const RenderTextureDesc* depthTexture);
    void framebufferChanged() { depthApplied = false; }
    void clear() { positionsSet = depthApplied = false; }
    bool customPositionsSet() const { return positionsSet; }
    bool depthPositionsApplied() const { return depthApplied; }

private:
    bool positionsSet = false;
    bool depthApplied = false;
};

// ---- Ray-tracing state objects and shader binding tables --------------------------------------

// A symbol's name in the pipeline: its export name, else its import name (null when it has neither).
const char* d3d12RaytracingSymbolName(const RenderRaytracingPipelineLibrarySymbol& symbol);
// Names that get a program, in program order: every symbol's pipeline name, library by library,
// then each hit group's name; the names a hit group imports get no program of their own.
std::vector<std::string> d3d12RaytracingProgramNames(const RenderRaytracingPipelineDesc& desc);

constexpr uint32_t D3D12ShaderIdentifierSize = 32;

// One descriptor-set slot of a shader table's root tables: where the set lives in the two heaps.
struct D3D12ShaderTableSet {
    bool present = false;
    uint32_t viewOffset = 0;
    uint32_t viewCount = 0;
    uint32_t samplerOffset = 0;
    uint32_t samplerCount = 0;
};
// GPU handles of the root tables of a shader record, in table order. A set's view (sampler) table
// sits at its root index minus `firstTableRootIndex`; tables without a set stay 0.
void d3d12ShaderTableHandles(const std::vector<uint32_t>& setViewRootIndices,
                             const std::vector<uint32_t>& setSamplerRootIndices, uint32_t firstTableRootIndex,
                             uint32_t tableCount, const D3D12ShaderTableSet* sets, uint32_t setCount,
                             uint64_t viewHeapStart, uint32_t viewIncrement, uint64_t samplerHeapStart,
                             uint32_t samplerIncrement, std::vector<uint64_t>& handles);
// Lays out a shader binding table: ray generation, miss, hit groups, callables, each record a
// 32-byte shader identifier followed by the root-table handles, at a 64-byte stride; the table
// size is rounded up to 256. `identifiers` holds one identifier per program (null ones and
// programs past the end leave their identifier zero).
void d3d12BuildShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                  const void* const* identifiers, uint32_t identifierCount, const uint64_t* tableHandles,
                                  uint32_t tableCount);

// GPU address of a group's first record when rays are traced: 0 for an empty group.
inline uint64_t d3d12ShaderTableGroupAddress(uint64_t tableAddress, const RenderShaderBindingGroup& group) {
    return group.size == 0 ? 0 : tableAddress + group.offset + uint64_t(group.startIndex) * group.stride;
}

} // namespace kiln
