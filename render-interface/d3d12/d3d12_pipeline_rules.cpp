// Device-free decisions of the Direct3D 12 backend's pipelines, targets and swap chains; see d3d12_pipeline_rules.hpp.
#include "kiln/d3d12/d3d12_pipeline_rules.hpp"

#include <algorithm>
#include <cstring>

#include "kiln/render_rules.hpp"

namespace kiln {

using namespace D3D12PipelineValue;

// ---- Graphics pipeline state ------------------------------------------------------------------

uint32_t d3d12PrimitiveTopology(RenderPrimitiveTopology topology) {
    // The numeric value passes straight through for 1 to 5, so the two enumerations must agree
    // there. Zero and anything above 5 has no native counterpart here and becomes
    // TOPOLOGY_UNDEFINED.
    const uint32_t value = uint32_t(topology);
    return value >= 1 && value <= 5 ? value : TOPOLOGY_UNDEFINED;
}

// Gives the coarse family that a pipeline state stores, while d3d12PrimitiveTopology gives the
// exact topology. Lists and strips of the same primitive share one family, so LINE_LIST and
// LINE_STRIP both give TOPOLOGY_TYPE_LINE.
uint32_t d3d12PrimitiveTopologyType(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST: return TOPOLOGY_TYPE_POINT;
    case RenderPrimitiveTopology::LINE_LIST:
    case RenderPrimitiveTopology::LINE_STRIP: return TOPOLOGY_TYPE_LINE;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
    case RenderPrimitiveTopology::TRIANGLE_FAN: return TOPOLOGY_TYPE_TRIANGLE;
    default: return TOPOLOGY_TYPE_UNDEFINED;
    }
}

// Strip cutting is on for the two strip topologies alone: there the index 0xFFFF ends the current
// strip and starts a new one. For lists it stays disabled, so 0xFFFF remains an ordinary vertex
// index.
uint32_t d3d12IndexBufferStripCut(RenderPrimitiveTopology topology) {
    return topology == RenderPrimitiveTopology::LINE_STRIP || topology == RenderPrimitiveTopology::TRIANGLE_STRIP
               ? STRIP_CUT_0xFFFF
               : STRIP_CUT_DISABLED;
}

// Works on the enumerator's number instead of a switch, so reordering RenderBlend would silently
// change the result. Values outside 2 to 17 fall through to BLEND_ZERO.
uint32_t d3d12Blend(RenderBlend blend) {
    const uint32_t value = uint32_t(blend);
    if (value >= 2 && value <= 11) {
        return value;  // ONE to SRC_ALPHA_SAT share their numbers
    }
    // For example 12 becomes 14, which is BLEND_FACTOR, and 17 becomes 19, the last native value
    // covered. The static_asserts in d3d12_pipelines.cpp pin both native numbers.
    if (value >= 12 && value <= 17) {
        return value + 2;  // the native numbering skips two values before BLEND_FACTOR
    }
    return BLEND_ZERO;
}

// Values 2 to 5 are the same in both enumerations. Everything else, including 0 and 1, becomes
// ADD, so a descriptor with an unset operation still gives a usable native value.
uint32_t d3d12BlendOperation(RenderBlendOperation operation) {
    const uint32_t value = uint32_t(operation);
    return value >= 2 && value <= 5 ? value : BLEND_OP_ADD;
}

// The native numbering starts at 0 where the render enumeration starts at 1, hence the
// subtraction: 2 becomes 1 and 16 becomes 15. Values 0, 1 and anything above 16 give CLEAR.
uint32_t d3d12LogicOperation(RenderLogicOperation operation) {
    const uint32_t value = uint32_t(operation);
    return value >= 2 && value <= 16 ? value - 1 : LOGIC_OP_CLEAR;
}

// Values 2 to 8 are passed on unchanged and the rest becomes NEVER. An unset function therefore
// rejects every fragment once the test is enabled, rather than letting them through.
uint32_t d3d12ComparisonFunction(RenderComparisonFunction function) {
    const uint32_t value = uint32_t(function);
    return value >= 2 && value <= 8 ? value : COMPARISON_NEVER;
}

// Same scheme as the comparison function, but the fallback is KEEP, so an unset or out-of-range
// operation leaves the stencil value untouched.
uint32_t d3d12StencilOperation(RenderStencilOp operation) {
    const uint32_t value = uint32_t(operation);
    return value >= 2 && value <= 8 ? value : STENCIL_OP_KEEP;
}

// A depth-stencil view and a pipeline's depth format need a typed depth format, so the typeless
// 32-bit depth plus stencil format is replaced by its typed form. Every other format is returned
// as it came. Pipelines and depth views both go through here, which keeps the two formats in
// agreement.
uint32_t d3d12DepthTargetFormat(uint32_t dxgiFormat) {
    return dxgiFormat == D3D12FormatValue::R32G8X24_TYPELESS ? D3D12FormatValue::D32_FLOAT_S8X24_UINT : dxgiFormat;
}

// Translates one face. The read and write masks are not part of it, because both faces share a
// single pair that is filled in by d3d12GraphicsPipelineValues.
static D3D12StencilFaceValues stencilFace(const RenderStencilOpDesc& face) {
    D3D12StencilFaceValues values;
    values.failOp = d3d12StencilOperation(face.failOp);
    values.depthFailOp = d3d12StencilOperation(face.depthFailOp);
    values.passOp = d3d12StencilOperation(face.passOp);
    values.func = d3d12ComparisonFunction(face.compareFunction);
    return values;
}

// Gathers the fixed-function state of a pipeline as plain numbers, without touching a device.
// Shaders, the root signature and the input layout are not covered; the D3D12GraphicsPipeline
// constructor adds them.
D3D12GraphicsPipelineValues d3d12GraphicsPipelineValues(const RenderGraphicsPipelineDesc& desc) {
    D3D12GraphicsPipelineValues values;
    values.topology = d3d12PrimitiveTopology(desc.primitiveTopology);
    values.topologyType = d3d12PrimitiveTopologyType(desc.primitiveTopology);
    values.stripCut = d3d12IndexBufferStripCut(desc.primitiveTopology);
    const uint32_t cullMode = uint32_t(desc.cullMode);
    // The cull mode is the one setting that can make the whole description invalid. Other
    // out-of-range enumerators are replaced by a fallback, but a cull mode outside 1 to 3 clears
    // this flag, and the pipeline constructor then gives up before it calls the device.
    values.valid = cullMode >= 1 && cullMode <= 3;
    values.cullMode = values.valid ? cullMode : 0;
    values.frontCounterClockwise = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE;
    values.depthBias = desc.depthBias;
    values.depthBiasClamp = desc.depthBiasClamp;
    values.slopeScaledDepthBias = desc.slopeScaledDepthBias;
    values.depthClipEnable = desc.depthClipEnabled;
    values.depthEnable = desc.depthEnabled;
    values.depthWriteMask = desc.depthWriteEnabled ? DEPTH_WRITE_ALL : DEPTH_WRITE_ZERO;
    values.depthFunc = d3d12ComparisonFunction(desc.depthFunction);
    values.stencilEnable = desc.stencilEnabled;
    // The native masks are 8 bits wide, so higher bits are dropped: 0x1FF becomes 0xFF and 0x100
    // becomes 0.
    values.stencilReadMask = uint8_t(desc.stencilReadMask & 0xFF);
    values.stencilWriteMask = uint8_t(desc.stencilWriteMask & 0xFF);
    values.frontFace = stencilFace(desc.stencilFrontFace);
    values.backFace = stencilFace(desc.stencilBackFace);
    values.alphaToCoverage = desc.alphaToCoverageEnabled;
    // The clamp bounds the loop below, which indexes arrays of the descriptor and of the result.
    // Entries past the count keep their defaults.
    values.renderTargetCount = std::min(desc.renderTargetCount, RenderMaxRenderTargets);
    for (uint32_t i = 0; i < values.renderTargetCount; ++i) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        D3D12BlendTargetValues& target = values.blend[i];
        target.blendEnable = blend.blendEnabled;
        // The logic operation is a single setting in the descriptor, so the same switch and
        // operation are copied to each target, while the blend factors and write mask come from
        // the target's own entry.
        target.logicOpEnable = desc.logicOpEnabled;
        target.srcBlend = d3d12Blend(blend.srcBlend);
        target.dstBlend = d3d12Blend(blend.dstBlend);
        target.blendOp = d3d12BlendOperation(blend.blendOp);
        target.srcBlendAlpha = d3d12Blend(blend.srcBlendAlpha);
        target.dstBlendAlpha = d3d12Blend(blend.dstBlendAlpha);
        target.blendOpAlpha = d3d12BlendOperation(blend.blendOpAlpha);
        target.logicOp = d3d12LogicOperation(desc.logicOp);
        target.writeMask = blend.renderTargetWriteMask;
        values.renderTargetFormats[i] = toDXGI(desc.renderTargetFormat[i]);
    }
    values.depthTargetFormat = d3d12DepthTargetFormat(toDXGI(desc.depthTargetFormat));
    values.sampleCount = desc.multisampling.sampleCount;
    return values;
}

// Refills the caller's vector, so earlier contents are lost but its capacity can be reused.
// Semantic names are carried over as pointers, so the descriptor's strings must outlive the use of
// the elements.
void d3d12InputLayout(const RenderGraphicsPipelineDesc& desc, std::vector<D3D12InputElementValues>& elements) {
    elements.clear();
    for (uint32_t i = 0; i < desc.inputElementsCount; ++i) {
        const RenderInputElement& element = desc.inputElements[i];
        D3D12InputElementValues values;
        values.semanticName = element.semanticName;
        values.semanticIndex = element.semanticIndex;
        values.format = toDXGI(element.format);
        values.inputSlot = element.slotIndex;
        values.alignedByteOffset = element.alignedByteOffset;
        for (uint32_t s = 0; s < desc.inputSlotsCount; ++s) {
            const RenderInputSlot& slot = desc.inputSlots[s];
            // The step rate belongs to the slot, not to the element, so the slot is looked up by
            // its index field rather than by its position in the array. The first match wins. An
            // element whose slot is not listed keeps the default classification and step rate.
            if (slot.index == element.slotIndex) {
                if (slot.classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
                    values.classification = CLASSIFICATION_PER_INSTANCE;
                    values.instanceStepRate = 1;
                }
                break;
            }
        }
        elements.push_back(values);
    }
}

// ---- Framebuffer views ------------------------------------------------------------------------

namespace {

// What a target view needs to know about its texture: which family of view dimensions applies, and
// which mip level and array slices it covers.
struct TargetShape {
    bool arrayed = false;
    bool multisampled = false;
    D3D12ViewRange range;
};

TargetShape targetShape(const RenderTextureDesc& texture, const RenderTextureViewDesc* view, uint32_t& format,
                        bool depth) {
    TargetShape shape;
    // Decided by the texture and not by the view: a view of one slice of a six-slice texture still
    // uses an array dimension, with the slice chosen through firstArraySlice. A size of 0 or 1
    // counts as not arrayed.
    shape.arrayed = texture.arraySize >= 2;
    shape.multisampled = texture.multisampling.sampleCount >= 2;
    if (view != nullptr) {
        shape.range = d3d12ViewRange(texture, *view);
    } else {
        // Without a view the target is the top mip level with the full array.
        shape.range.mipSlice = 0;
        shape.range.arrayIndex = 0;
        shape.range.arraySize = texture.arraySize;
    }
    // A view may reinterpret the texture, so its format takes precedence. The result goes out
    // through the reference parameter, and depth targets additionally have a typeless format
    // replaced.
    const uint32_t dxgi = toDXGI(view != nullptr ? view->format : texture.format);
    format = depth ? d3d12DepthTargetFormat(dxgi) : dxgi;
    return shape;
}

// The view dimensions of one kind of target view; texture3D is 0 where 3D textures cannot be
// targets (depth-stencil views).
struct TargetDimensions {
    // The order of these fields matters, because d3d12RenderTargetView and d3d12DepthStencilView
    // fill the struct by position.
    uint32_t texture1D, texture1DArray, texture2D, texture2DArray, texture2DMS, texture2DMSArray, texture3D;
};

// Shared by colour and depth views, which differ in their table of dimensions and in the depth
// format rule. The format is set before the dimension is chosen, so an early return still carries
// a format.
D3D12TargetViewValues targetView(const RenderTextureDesc& texture, const RenderTextureViewDesc* view, bool depth,
                                 const TargetDimensions& dims) {
    D3D12TargetViewValues values;
    const TargetShape shape = targetShape(texture, view, values.format, depth);
    switch (texture.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        values.dimension = shape.arrayed ? dims.texture1DArray : dims.texture1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        if (shape.multisampled) {
            values.dimension = shape.arrayed ? dims.texture2DMSArray : dims.texture2DMS;
        } else {
            values.dimension = shape.arrayed ? dims.texture2DArray : dims.texture2D;
        }
        break;
    case RenderTextureDimension::TEXTURE_3D:
        // Depth views pass 0 for this dimension, so a 3D depth target comes back with the default
        // dimension and no slice range.
        if (dims.texture3D == 0) return values;
        values.dimension = dims.texture3D;
        values.mipSlice = shape.range.mipSlice;
        // A 3D target is always viewed at its first depth slice alone. The array range is skipped
        // because volume textures have W slices instead of array slices.
        values.firstWSlice = 0;
        values.wSize = 1;
        return values;
    default: return values;
    }
    // Multisampled view dimensions have no mip level, so the field keeps its default for them.
    if (!shape.multisampled) {
        values.mipSlice = shape.range.mipSlice;
    }
    // Non-array dimensions have no slice fields either. For a 2D array with arrayIndex 2 and
    // arraySize 3 the view covers slices 2, 3 and 4.
    if (shape.arrayed) {
        values.firstArraySlice = shape.range.arrayIndex;
        values.arraySize = shape.range.arraySize;
    }
    return values;
}

} // namespace

D3D12TargetViewValues d3d12RenderTargetView(const RenderTextureDesc& texture, const RenderTextureViewDesc* view) {
    using namespace D3D12ViewDimensionValue;
    return targetView(texture, view, false,
                      {RTV_TEXTURE1D, RTV_TEXTURE1DARRAY, RTV_TEXTURE2D, RTV_TEXTURE2DARRAY, RTV_TEXTURE2DMS,
                       RTV_TEXTURE2DMSARRAY, RTV_TEXTURE3D});
}

// Passing depth as true selects the typed depth format, and the trailing 0 marks 3D textures as
// unusable for depth.
D3D12TargetViewValues d3d12DepthStencilView(const RenderTextureDesc& texture, const RenderTextureViewDesc* view) {
    using namespace D3D12ViewDimensionValue;
    return targetView(texture, view, true,
                      {DSV_TEXTURE1D, DSV_TEXTURE1DARRAY, DSV_TEXTURE2D, DSV_TEXTURE2DARRAY, DSV_TEXTURE2DMS,
                       DSV_TEXTURE2DMSARRAY, 0});
}

D3D12Extent d3d12FramebufferExtent(const RenderTextureDesc* firstColor, const RenderTextureDesc* depth) {
    // The first colour target decides the size and depth is consulted when there is no colour
    // target. Sizes are not compared with each other, and with neither texture the default extent
    // is returned.
    const RenderTextureDesc* source = firstColor != nullptr ? firstColor : depth;
    return source != nullptr ? D3D12Extent{source->width, source->height} : D3D12Extent{};
}

// ---- Swap chains ------------------------------------------------------------------------------

uint32_t d3d12SwapChainFlags(bool tearingSupported) {
    return D3D12SwapChainValue::FLAG_FRAME_LATENCY_WAITABLE_OBJECT |
           (tearingSupported ? uint32_t(D3D12SwapChainValue::FLAG_ALLOW_TEARING) : 0u);
}

bool d3d12SwapChainFormatSupported(RenderFormat format) {
    return format == RenderFormat::B8G8R8A8_UNORM || format == RenderFormat::R8G8B8A8_UNORM ||
           format == RenderFormat::R16G16B16A16_FLOAT;
}

uint32_t d3d12SwapChainBufferCount(uint32_t textureCount) {
    // Requests outside the range are adjusted instead of refused, so callers should use the
    // returned number and not the one they asked for. A count of 0 gives MIN_BUFFERS.
    return std::clamp<uint32_t>(textureCount, D3D12SwapChainValue::MIN_BUFFERS, D3D12SwapChainValue::MAX_BUFFERS);
}

uint32_t d3d12SwapChainFrameLatency(uint32_t maxFrameLatency) {
    return std::min<uint32_t>(maxFrameLatency, D3D12SwapChainValue::MAX_BUFFERS);
}

D3D12PresentValues d3d12PresentValues(bool vsyncEnabled, bool presentWait, uint32_t swapChainFlags) {
    D3D12PresentValues values;
    // The sync interval is 1 only with vsync on and present wait off; with present wait the
    // interval is 0 even under vsync.
    values.syncInterval = vsyncEnabled && !presentWait ? 1 : 0;
    // DXGI accepts the tearing flag only with a sync interval of 0 and on a swap chain created
    // with the matching flag. Vsync being off guarantees the first condition, and the bit test
    // checks the second.
    if (!vsyncEnabled && (swapChainFlags & D3D12SwapChainValue::FLAG_ALLOW_TEARING) != 0) {
        values.flags = D3D12SwapChainValue::PRESENT_ALLOW_TEARING;
    }
    return values;
}

bool d3d12SwapChainNeedsResize(bool hasSwapChain, uint32_t width, uint32_t height, uint32_t clientWidth,
                               uint32_t clientHeight) {
    // A missing swap chain counts as needing a resize, whatever the sizes are.
    return !hasSwapChain || width != clientWidth || height != clientHeight;
}

bool d3d12SwapChainIsEmpty(bool hasSwapChain, uint32_t width, uint32_t height) {
    // A zero width or height, as a minimised window reports, leaves nothing to render into, so it
    // is treated like a missing swap chain.
    return !hasSwapChain || width == 0 || height == 0;
}

// ---- Command-list recording -------------------------------------------------------------------

D3D12RootConstantWrite d3d12PushConstantWrite(uint32_t offset, uint32_t size, uint32_t rangeSize) {
    // A size of 0 stands for the whole range. Root constants are written in 32-bit units, so bytes
    // are rounded up: size 10 gives 3 values, and size 0 with a range of 20 bytes gives 5. A byte
    // offset of 16 becomes 4.
    const uint32_t bytes = size != 0 ? size : rangeSize;
    return {(bytes + 3) / 4, (offset + 3) / 4};
}

uint32_t d3d12ClearFlags(bool clearDepth, bool clearStencil) {
    return (clearDepth ? uint32_t(D3D12CommandValue::CLEAR_DEPTH) : 0u) |
           (clearStencil ? uint32_t(D3D12CommandValue::CLEAR_STENCIL) : 0u);
}

uint32_t d3d12ResolveMode(RenderResolveMode mode) {
    switch (mode) {
    case RenderResolveMode::MIN: return D3D12CommandValue::RESOLVE_MIN;
    case RenderResolveMode::MAX: return D3D12CommandValue::RESOLVE_MAX;
    // Average is the fallback for every mode other than MIN and MAX.
    default: return D3D12CommandValue::RESOLVE_AVERAGE;
    }
}

uint32_t d3d12VertexStride(const RenderInputSlot* inputSlots, uint32_t inputSlotsCount, uint32_t slotIndex) {
    // The null test sits in the loop condition, so a missing array simply yields no match. Slots
    // are matched by their index field, and an unknown slot gives a stride of 0.
    for (uint32_t i = 0; inputSlots != nullptr && i < inputSlotsCount; ++i) {
        if (inputSlots[i].index == slotIndex) {
            return inputSlots[i].stride;
        }
    }
    return 0;
}

// ---- Programmable sample positions ------------------------------------------------------------

uint32_t d3d12SamplePositions(const RenderMultisampling& multisampling, RenderMultisamplingLocation* positions16) {
    if (!multisampling.sampleLocationsEnabled) {
        return 0;
    }
    // The output array must have room for 16 positions, and the clamp keeps the copy within that.
    // When custom locations are off, the function has already returned 0 and left the array
    // untouched.
    const uint32_t count = std::min<uint32_t>(multisampling.sampleCount, 16);
    std::copy(multisampling.sampleLocations, multisampling.sampleLocations + count, positions16);
    return count;
}

bool d3d12BarrierNeedsSamplePositions(const RenderTextureDesc& texture) {
    // Direct3D 12 may need the sample positions to resolve compressed depth during a layout
    // transition, so they must be set before the barrier. This concerns multisampled depth targets
    // with custom positions; colour targets and single-sampled depth do not qualify.
    return (texture.flags & RenderTextureFlag::DEPTH_TARGET) != 0 && texture.multisampling.sampleCount >= 2 &&
           texture.multisampling.sampleLocationsEnabled;
}

D3D12SamplePositionAction D3D12SamplePositionTracker::forTexture(const RenderTextureDesc* texture) {
    // SET is returned even if positions are already set, since the previous ones may belong to
    // another texture. A null texture, or one with standard positions, falls back to reset().
    if (texture != nullptr && texture->multisampling.sampleLocationsEnabled) {
        positionsSet = true;
        return D3D12SamplePositionAction::SET;
    }
    return reset();
}

D3D12SamplePositionAction D3D12SamplePositionTracker::reset() {
    // Standard positions are already in effect, so no command has to be recorded.
    if (!positionsSet) {
        return D3D12SamplePositionAction::NONE;
    }
    positionsSet = false;
    // After a reset the depth target's positions are no longer in effect, so the next applyDepth
    // must evaluate them again.
    depthApplied = false;
    return D3D12SamplePositionAction::RESET;
}

D3D12SamplePositionAction D3D12SamplePositionTracker::applyDepth(const RenderTextureDesc* depthTexture) {
    if (depthApplied) {
        return D3D12SamplePositionAction::NONE;
    }
    // Without a depth target the positions of an earlier target must not stay set either.
    const D3D12SamplePositionAction action = forTexture(depthTexture);
    // Must come after forTexture, because that can call reset(), which clears this flag. Later
    // calls then return NONE until the flag is cleared again.
    depthApplied = true;
    return action;
}

// ---- Ray-tracing state objects and shader binding tables --------------------------------------

const char* d3d12RaytracingSymbolName(const RenderRaytracingPipelineLibrarySymbol& symbol) {
    // The export name is the name the pipeline sees; without one the symbol keeps the name it has
    // in its library.
    return symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
}

// The position of a name in this list becomes its RenderPipelineProgram number, so the order must
// stay stable. Library symbols come first, then hit groups, with duplicates dropped. Symbols
// RayGen, Miss and Hit plus a group HitGroup that uses Hit give RayGen, Miss, HitGroup, numbered
// 0, 1 and 2.
std::vector<std::string> d3d12RaytracingProgramNames(const RenderRaytracingPipelineDesc& desc) {
    std::vector<std::string> names;
    auto add = [&](const char* name) {
        if (name != nullptr && std::find(names.begin(), names.end(), name) == names.end()) {
            names.emplace_back(name);
        }
    };
    auto remove = [&](const char* name) {
        if (name != nullptr) {
            names.erase(std::remove(names.begin(), names.end(), name), names.end());
        }
    };
    for (uint32_t l = 0; l < desc.librariesCount; ++l) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; ++s) {
            add(d3d12RaytracingSymbolName(library.symbols[s]));
        }
    }
    for (uint32_t h = 0; h < desc.hitGroupsCount; ++h) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        add(hitGroup.hitGroupName);
        // Shaders used by a hit group are not addressed on their own in a shader table; the
        // group's identifier stands for them. Removing them closes the gap, so later names move
        // down.
        remove(hitGroup.closestHitName);
        remove(hitGroup.anyHitName);
        remove(hitGroup.intersectionName);
    }
    return names;
}

void d3d12ShaderTableHandles(const std::vector<uint32_t>& setViewRootIndices,
                             const std::vector<uint32_t>& setSamplerRootIndices, uint32_t firstTableRootIndex,
                             uint32_t tableCount, const D3D12ShaderTableSet* sets, uint32_t setCount,
                             uint64_t viewHeapStart, uint32_t viewIncrement, uint64_t samplerHeapStart,
                             uint32_t samplerIncrement, std::vector<uint64_t>& handles) {
    // The result has one entry per root table, and entries with no matching set or with an empty
    // set stay 0.
    handles.assign(tableCount, 0);
    auto place = [&](uint32_t rootIndex, uint64_t handle) {
        // The lower bound is tested first because the subtraction is unsigned and would wrap for a
        // smaller index. Root parameters outside the table range are ignored.
        if (rootIndex >= firstTableRootIndex && rootIndex - firstTableRootIndex < tableCount) {
            handles[rootIndex - firstTableRootIndex] = handle;
        }
    };
    const uint32_t slots = std::min<uint32_t>(setCount, uint32_t(setViewRootIndices.size()));
    for (uint32_t i = 0; i < slots && i < setSamplerRootIndices.size(); ++i) {
        const D3D12ShaderTableSet& set = sets[i];
        if (!set.present) {
            continue;
        }
        if (set.viewCount != 0) {
            // The cast makes the product 64-bit, so a large offset cannot overflow. With a heap
            // start of 0x1000, offset 10 and increment 32 the handle is 0x1140.
            place(setViewRootIndices[i], viewHeapStart + uint64_t(set.viewOffset) * viewIncrement);
        }
        if (set.samplerCount != 0) {
            place(setSamplerRootIndices[i], samplerHeapStart + uint64_t(set.samplerOffset) * samplerIncrement);
        }
    }
}

// Works in two passes: the first lays out the groups one after another, the second fills the
// records. The buffer has to reach its final size in between, because the records are written
// through pointers into it.
void d3d12BuildShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                  const void* const* identifiers, uint32_t identifierCount, const uint64_t* tableHandles,
                                  uint32_t tableCount) {
    const uint32_t stride = d3d12ShaderRecordStride(tableCount);
    const RenderShaderBindingGroupList* lists[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroup* infos[] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss, &tableInfo.groups.hitGroup,
                                         &tableInfo.groups.callable};
    uint64_t total = 0;
    for (int g = 0; g < 4; ++g) {
        RenderShaderBindingGroup& info = *infos[g];
        // Resetting first means an empty group ends with default values, even when the caller
        // reuses a table info.
        info = RenderShaderBindingGroup();
        if (lists[g]->pipelineProgramsCount == 0) {
            continue;
        }
        info.offset = total;
        // With a stride of 64, two ray generation programs and one miss program, the first group
        // covers bytes 0 to 127 and the second starts at 128.
        info.size = uint64_t(stride) * lists[g]->pipelineProgramsCount;
        info.stride = stride;
        total += info.size;
    }
    tableInfo.tableBufferData.assign(alignUp(total, 256), 0);
    for (int g = 0; g < 4; ++g) {
        const RenderShaderBindingGroupList& list = *lists[g];
        for (uint32_t i = 0; i < list.pipelineProgramsCount; ++i) {
            uint8_t* record = tableInfo.tableBufferData.data() + infos[g]->offset + uint64_t(i) * stride;
            const RenderPipelineProgram program = list.pipelinePrograms[i];
            // The program number indexes the identifier array. If it is out of range or has no
            // identifier, that part of the record stays zero, which Direct3D 12 treats as a null
            // shader.
            if (program < identifierCount && identifiers[program] != nullptr) {
                std::memcpy(record, identifiers[program], D3D12ShaderIdentifierSize);
            }
            if (tableCount != 0) {
                // Every record receives the same table handles directly behind its identifier, so
                // tableHandles must hold at least tableCount entries.
                std::memcpy(record + D3D12ShaderIdentifierSize, tableHandles, sizeof(uint64_t) * tableCount);
            }
        }
    }
}

} // namespace kiln
