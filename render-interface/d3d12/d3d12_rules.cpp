// Device-free decisions of the Direct3D 12 backend; see d3d12_rules.hpp.
#include "kiln/d3d12/d3d12_rules.hpp"

#include <algorithm>

#include "kiln/render_rules.hpp"

namespace kiln {

uint32_t d3d12HeapType(RenderHeapType heapType) {
    switch (heapType) {
    case RenderHeapType::UPLOAD: return D3D12HeapTypeValue::UPLOAD;
    case RenderHeapType::READBACK: return D3D12HeapTypeValue::READBACK;
    case RenderHeapType::GPU_UPLOAD: return D3D12HeapTypeValue::GPU_UPLOAD;
    default: return D3D12HeapTypeValue::DEFAULT;
    }
}

// Constant buffers are rounded up to the 256-byte granularity that constant buffer views require:
// a size of 300 becomes 512, and 256 stays 256. Other buffers keep their exact size.
uint64_t d3d12BufferWidth(const RenderBufferDesc& desc) {
    if (desc.flags & RenderBufferFlag::CONSTANT) {
        return (desc.size + 255) & ~uint64_t(255);
    }
    return desc.size;
}

// Acceleration structures and their scratch memory are written through unordered access during a
// build, so they need the flag even if the caller did not ask for it.
bool d3d12BufferAllowsUnorderedAccess(RenderBufferFlags flags) {
    return (flags & (RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                     RenderBufferFlag::UNORDERED_ACCESS)) != 0;
}

// Direct3D 12 fixes the state of buffers in upload and readback heaps: generic read for the first,
// copy destination for the second. Buffers in the other heap types start as COMMON, with the
// acceleration structure bit added where needed.
uint32_t d3d12BufferInitialState(const RenderBufferDesc& desc) {
    uint32_t state = D3D12StateValue::COMMON;
    if (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        state |= D3D12StateValue::RAYTRACING_ACCELERATION_STRUCTURE;
    }
    if (desc.heapType == RenderHeapType::UPLOAD) {
        state |= D3D12StateValue::GENERIC_READ_BITS;
    } else if (desc.heapType == RenderHeapType::READBACK) {
        state |= D3D12StateValue::COPY_DEST;
    }
    return state;
}

// The stages only matter for SHADER_READ. Graphics alone gives 0x80 and compute alone 0x40; any
// other combination gets 0xC0, which is both bits together. GENERAL depends on the texture's
// flags, since the unordered access state is valid only for textures created with that flag.
uint32_t d3d12TextureLayoutState(RenderTextureLayout layout, RenderTextureFlags textureFlags, RenderBarrierStages stages) {
    switch (layout) {
    case RenderTextureLayout::GENERAL: return (textureFlags & RenderTextureFlag::UNORDERED_ACCESS) ? 0x8u : 0x0u;
    case RenderTextureLayout::SHADER_READ:
        if (stages == RenderBarrierStage::GRAPHICS) {
            return 0x80;
        }
        return stages == RenderBarrierStage::COMPUTE ? 0x40u : 0xC0u;
    case RenderTextureLayout::COLOR_WRITE: return 0x4;
    case RenderTextureLayout::DEPTH_WRITE: return 0x10;
    case RenderTextureLayout::DEPTH_READ: return 0xE0;
    case RenderTextureLayout::COPY_SOURCE: return 0x800;
    case RenderTextureLayout::COPY_DEST: return 0x400;
    case RenderTextureLayout::RESOLVE_SOURCE: return 0x2000;
    case RenderTextureLayout::RESOLVE_DEST: return 0x1000;
    default: return 0x0;
    }
}

// The first matching rule wins, so the order matters: acceleration structures stay in their one
// state whatever the access. Stages are compared for equality, not tested for bits, so a read by
// GRAPHICS combined with COPY matches no rule and ends at 0x0.
uint32_t d3d12BufferBarrierState(RenderBufferFlags bufferFlags, RenderBufferAccessBits access, RenderBarrierStages stages) {
    if (bufferFlags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        return D3D12StateValue::RAYTRACING_ACCELERATION_STRUCTURE;
    }
    if (stages == RenderBarrierStage::COPY) {
        if (access == RenderBufferAccess::WRITE) {
            return 0x400;
        }
        if (access == RenderBufferAccess::READ) {
            return 0x800;
        }
    }
    if ((bufferFlags & RenderBufferFlag::UNORDERED_ACCESS) && (access & RenderBufferAccess::WRITE)) {
        return 0x8;
    }
    if (stages == (RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE) && access == RenderBufferAccess::READ) {
        return 0xC0;
    }
    if (stages == RenderBarrierStage::GRAPHICS && access == RenderBufferAccess::READ) {
        if (bufferFlags & (RenderBufferFlag::VERTEX | RenderBufferFlag::CONSTANT)) {
            return 0x1;
        }
        return (bufferFlags & RenderBufferFlag::INDEX) ? 0x2u : 0x80u;
    }
    return 0x0;
}

// Buffers in upload and readback heaps may not leave their initial state. Returning that state as
// the target makes d3d12BarrierAction find no change, so no transition is recorded for them.
uint32_t d3d12BufferBarrierTarget(const RenderBufferDesc& desc, RenderBufferAccessBits access, RenderBarrierStages stages) {
    if (desc.heapType == RenderHeapType::UPLOAD || desc.heapType == RenderHeapType::READBACK) {
        return d3d12BufferInitialState(desc);
    }
    return d3d12BufferBarrierState(desc.flags, access, stages);
}

// Equal states need no transition, but unordered accesses in the same state still have to be
// ordered against each other, which is what the UAV action is for. On a COPY list the result is
// NONE whatever the states.
D3D12BarrierAction d3d12BarrierAction(RenderCommandListType listType, uint32_t currentState, uint32_t targetState,
                                      bool unorderedAccess) {
    if (listType == RenderCommandListType::COPY) {
        return D3D12BarrierAction::NONE;
    }
    if (currentState == targetState) {
        return unorderedAccess ? D3D12BarrierAction::UAV : D3D12BarrierAction::NONE;
    }
    return D3D12BarrierAction::TRANSITION;
}

uint32_t d3d12ViewReadFormat(uint32_t dxgiFormat) {
    switch (dxgiFormat) {
    case D3D12FormatValue::D32_FLOAT: return D3D12FormatValue::R32_FLOAT;
    // The depth-stencil form cannot be read by shaders either: both read the depth as float.
    case D3D12FormatValue::R32G8X24_TYPELESS:
    case D3D12FormatValue::D32_FLOAT_S8X24_UINT: return D3D12FormatValue::R32_FLOAT_X8X24_TYPELESS;
    default: return dxgiFormat;
    }
}

D3D12ViewRange d3d12ViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    // The backend-neutral range, in the fields a Direct3D 12 view description takes.
    const RenderSubresourceRange resolved = resolveViewRange(texture, view);
    D3D12ViewRange range;
    range.mipSlice = resolved.baseMipLevel;
    range.arrayIndex = resolved.baseArrayLayer;
    range.mipLevels = resolved.mipLevelCount;
    range.arraySize = resolved.arrayLayerCount;
    return range;
}

// Values 0 to 3 pick a channel of the texture, 4 and 5 the constants zero and one. Any other
// swizzle keeps the component's own channel.
static uint32_t componentSource(RenderSwizzle swizzle, uint32_t own) {
    switch (swizzle) {
    case RenderSwizzle::R: return 0;
    case RenderSwizzle::G: return 1;
    case RenderSwizzle::B: return 2;
    case RenderSwizzle::A: return 3;
    case RenderSwizzle::ZERO: return 4;
    case RenderSwizzle::ONE: return 5;
    default: return own;
    }
}

// Each component takes three bits, starting with red at bit 0, and 0x1000 is the marker bit that
// Direct3D expects to be set. The identity mapping gives 0 | 1 << 3 | 2 << 6 | 3 << 9 = 0x688, so
// the result is 0x1688.
uint32_t d3d12ComponentMapping(const RenderComponentMapping& mapping) {
    return 0x1000u | componentSource(mapping.r, 0) | (componentSource(mapping.g, 1) << 3) |
           (componentSource(mapping.b, 2) << 6) | (componentSource(mapping.a, 3) << 9);
}

static uint32_t addressMode(RenderTextureAddressMode mode) {
    const uint32_t value = uint32_t(mode);
    return value >= 1 && value <= 5 ? value : 1;
}

D3D12SamplerValues d3d12SamplerValues(const RenderSamplerDesc& desc) {
    D3D12SamplerValues values;
    if (desc.anisotropyEnabled) {
        values.filter = desc.comparisonEnabled ? 0xD5 : 0x55;
        values.maxAnisotropy = desc.maxAnisotropy;
    } else {
        // Each option owns separate bits, so they combine freely: comparison with linear min,
        // point mag and linear mip gives 0x80 + 0x10 + 0x01 = 0x91. The anisotropic branch ignores
        // the three filter settings.
        values.filter = (desc.comparisonEnabled ? 0x80 : 0) | (desc.minFilter == RenderFilter::LINEAR ? 0x10 : 0) |
                        (desc.magFilter == RenderFilter::LINEAR ? 0x04 : 0) |
                        (desc.mipmapMode == RenderMipmapMode::LINEAR ? 0x01 : 0);
    }
    values.addressU = addressMode(desc.addressU);
    values.addressV = addressMode(desc.addressV);
    values.addressW = addressMode(desc.addressW);
    const uint32_t comparison = uint32_t(desc.comparisonFunc);
    // Direct3D numbers comparison functions from 1 to 8. A disabled comparison or a value outside
    // that range falls back to 1, as addressMode does for modes outside 1 to 5.
    values.comparisonFunc = desc.comparisonEnabled && comparison >= 1 && comparison <= 8 ? comparison : 1;
    if (desc.borderColor == RenderBorderColor::OPAQUE_BLACK) {
        values.borderColor[3] = 1.0f;
    } else if (desc.borderColor == RenderBorderColor::OPAQUE_WHITE) {
        values.borderColor[0] = values.borderColor[1] = values.borderColor[2] = values.borderColor[3] = 1.0f;
    }
    return values;
}

// ---- Descriptor sets --------------------------------------------------------------------------

void D3D12DescriptorSetLayout::build(const RenderDescriptorSetDesc& desc) {
    descriptorTypes.clear();
    descriptorHeapIndices.clear();
    viewCount = 0;
    samplerCount = 0;
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    // A boundless last range is kept out of the loop because it gets a single entry in the arrays,
    // however many heap slots it reserves.
    const uint32_t fixedRanges = boundless ? desc.descriptorRangesCount - 1 : desc.descriptorRangesCount;
    for (uint32_t r = 0; r < fixedRanges; ++r) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        for (uint32_t i = 0; i < range.count; ++i) {
            if (range.immutableSampler != nullptr) {
                // Immutable samplers take no heap slot, since the root signature carries them as
                // static samplers. They still need a placeholder entry, or the flat index of each
                // later descriptor would shift.
                descriptorTypes.push_back(RenderDescriptorRangeType::UNKNOWN);
                descriptorHeapIndices.push_back(0);
            } else if (range.type == RenderDescriptorRangeType::SAMPLER) {
                descriptorTypes.push_back(range.type);
                descriptorHeapIndices.push_back(samplerCount++);
            } else {
                descriptorTypes.push_back(range.type);
                descriptorHeapIndices.push_back(viewCount++);
            }
        }
    }
    if (boundless) {
        const RenderDescriptorRange& range = desc.descriptorRanges[desc.descriptorRangesCount - 1];
        descriptorTypes.push_back(range.type);
        if (range.type == RenderDescriptorRangeType::SAMPLER) {
            descriptorHeapIndices.push_back(samplerCount);
            samplerCount += desc.boundlessRangeSize;
        } else {
            descriptorHeapIndices.push_back(viewCount);
            viewCount += desc.boundlessRangeSize;
        }
    }
    descriptorTypeMaxIndex = descriptorTypes.empty() ? 0 : uint32_t(descriptorTypes.size() - 1);
}

RenderDescriptorRangeType D3D12DescriptorSetLayout::typeOf(uint32_t flatIndex) const {
    if (descriptorTypes.empty()) {
        return RenderDescriptorRangeType::UNKNOWN;
    }
    return descriptorTypes[std::min(flatIndex, descriptorTypeMaxIndex)];
}

// Flat indices past the last entry run on from it, which is how a boundless range is addressed.
// With two textures, one sampler and a boundless texture range, the heap indices are 0, 1, 0, 2;
// flat index 8 is clamped to position 3 and gives 2 + (8 - 3) = 7.
uint32_t D3D12DescriptorSetLayout::heapIndexOf(uint32_t flatIndex) const {
    if (descriptorTypes.empty()) {
        return 0;
    }
    const uint32_t position = std::min(flatIndex, descriptorTypeMaxIndex);
    return descriptorHeapIndices[position] + (flatIndex - position);
}

// ---- Root signatures --------------------------------------------------------------------------

uint32_t d3d12RootRangeType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return D3D12RootValue::RANGE_CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return D3D12RootValue::RANGE_UAV;
    case RenderDescriptorRangeType::SAMPLER: return D3D12RootValue::RANGE_SAMPLER;
    default: return D3D12RootValue::RANGE_SRV;
    }
}

// Parameters are laid out in a fixed order: push constants, then for each set its view table and
// sampler table, then root descriptors. The recorded root indices are positions in this list, so
// changing the order changes what they refer to.
void D3D12RootSignatureLayout::build(const RenderPipelineLayoutDesc& desc) {
    *this = D3D12RootSignatureLayout();
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; ++i) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        D3D12RootParameter parameter;
        parameter.type = D3D12RootValue::PARAMETER_CONSTANTS;
        parameter.shaderRegister = range.binding;
        parameter.space = range.set;
        // Root constants are counted in 32-bit values, so the byte size is rounded up: 10 bytes
        // take 3 values.
        parameter.valueCount = (range.size + 3) / 4;
        parameters.push_back(parameter);
    }
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; ++s) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
        const uint32_t firstView = uint32_t(viewRanges.size());
        const uint32_t firstSampler = uint32_t(samplerRanges.size());
        uint32_t viewOffset = 0;
        uint32_t samplerOffset = 0;
        for (uint32_t r = 0; r < set.descriptorRangesCount; ++r) {
            const RenderDescriptorRange& range = set.descriptorRanges[r];
            // Static samplers are bound by register alone and use no table space, so neither
            // offset advances. D3D12DescriptorSetLayout::build likewise gives them no heap slot.
            if (range.immutableSampler != nullptr) {
                for (uint32_t i = 0; i < range.count; ++i) {
                    staticSamplers.push_back({range.immutableSampler[i], range.binding + i, s});
                }
                continue;
            }
            const bool unbounded = set.lastRangeIsBoundless && r + 1 == set.descriptorRangesCount;
            D3D12RootRange rootRange;
            rootRange.rangeType = d3d12RootRangeType(range.type);
            rootRange.count = unbounded ? D3D12RootValue::UNBOUNDED : range.count;
            rootRange.baseRegister = range.binding;
            rootRange.space = s;
            if (range.type == RenderDescriptorRangeType::SAMPLER) {
                // Views and samplers are counted separately, as in
                // D3D12DescriptorSetLayout::build. The offsets must agree with the heap indices
                // made there, or shaders would read the wrong descriptors.
                rootRange.tableOffset = samplerOffset;
                samplerOffset += range.count;
                samplerRanges.push_back(rootRange);
            } else {
                rootRange.tableOffset = viewOffset;
                viewOffset += range.count;
                viewRanges.push_back(rootRange);
            }
        }
        // An entry is stored for each set, even one without views, so that the list can be indexed
        // by set number. Without views it holds the index of whichever parameter comes next and
        // must not be used to bind a table.
        setViewRootIndices.push_back(uint32_t(parameters.size()));
        if (viewRanges.size() > firstView) {
            D3D12RootParameter table;
            table.type = D3D12RootValue::PARAMETER_TABLE;
            table.firstRange = firstView;
            table.rangeCount = uint32_t(viewRanges.size()) - firstView;
            parameters.push_back(table);
        }
        setSamplerRootIndices.push_back(uint32_t(parameters.size()));
        // Direct3D does not allow samplers and views in the same table, so a set that has both
        // gets two.
        if (samplerRanges.size() > firstSampler) {
            D3D12RootParameter table;
            table.type = D3D12RootValue::PARAMETER_TABLE;
            table.samplerTable = true;
            table.firstRange = firstSampler;
            table.rangeCount = uint32_t(samplerRanges.size()) - firstSampler;
            parameters.push_back(table);
        }
    }
    for (uint32_t i = 0; i < desc.rootDescriptorDescsCount; ++i) {
        const RenderRootDescriptorDesc& root = desc.rootDescriptorDescs[i];
        rootDescriptorRootIndicesAndTypes.emplace_back(uint32_t(parameters.size()), root.type);
        D3D12RootParameter parameter;
        parameter.type = root.type == RenderRootDescriptorType::CONSTANT_BUFFER ? D3D12RootValue::PARAMETER_CBV
                         : root.type == RenderRootDescriptorType::UNORDERED_ACCESS ? D3D12RootValue::PARAMETER_UAV
                                                                                   : D3D12RootValue::PARAMETER_SRV;
        parameter.shaderRegister = root.shaderRegister;
        parameter.space = root.registerSpace;
        parameters.push_back(parameter);
    }
    flags = (desc.allowInputLayout ? D3D12RootValue::FLAG_INPUT_LAYOUT : 0u) | (desc.isLocal ? D3D12RootValue::FLAG_LOCAL : 0u);
}

// ---- Free ranges ------------------------------------------------------------------------------

D3D12FreeRangeAllocator::D3D12FreeRangeAllocator(uint64_t size) { reset(size); }

void D3D12FreeRangeAllocator::reset(uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    offsetFreeBlocks.clear();
    sizeFreeBlocks.clear();
    totalSize = size;
    freeUnits = 0;
    if (size > 0) {
        addFreeBlock(0, size);
    }
}

// Files the block under its offset, for merging, and under its size, for searching. The offset
// entry keeps an iterator to the size entry so that free can remove both without a search. An
// offset already present changes nothing. The caller holds the mutex.
void D3D12FreeRangeAllocator::addFreeBlock(uint64_t offset, uint64_t count) {
    auto inserted = offsetFreeBlocks.emplace(offset, OffsetEntry{count, {}});
    if (!inserted.second) {
        return;
    }
    inserted.first->second.sizeEntry = sizeFreeBlocks.emplace(count, offset);
    freeUnits += count;
}

// Takes the smallest free block that is large enough and returns the rest to the lists: from a
// block of 100 at offset 0, a request for 30 gets offset 0 and leaves 70 at 30. INVALID can come
// back even with enough units in total, if they are scattered over smaller blocks.
uint64_t D3D12FreeRangeAllocator::allocate(uint64_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count == 0 || freeUnits < count) {
        return INVALID;
    }
    auto fit = sizeFreeBlocks.lower_bound(count);
    if (fit == sizeFreeBlocks.end()) {
        return INVALID;
    }
    const uint64_t offset = fit->second;
    const uint64_t blockCount = fit->first;
    sizeFreeBlocks.erase(fit);
    offsetFreeBlocks.erase(offset);
    freeUnits -= blockCount;
    if (blockCount > count) {
        addFreeBlock(offset + count, blockCount - count);
    }
    return offset;
}

// Joins the returned range with free neighbours on both sides, so adjacent free blocks do not pile
// up. With 0 to 10 and 30 to 70 free, returning 20 units at 10 first grows to 0 to 30, then takes
// in the next block and ends as one block of 70.
void D3D12FreeRangeAllocator::free(uint64_t offset, uint64_t count) {
    if (count == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t start = offset;
    uint64_t length = count;
    auto next = offsetFreeBlocks.upper_bound(offset);
    if (next != offsetFreeBlocks.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second.count == offset) {
            start = previous->first;
            length += previous->second.count;
            // A neighbour's units are subtracted here because addFreeBlock counts the merged
            // length in full at the end.
            freeUnits -= previous->second.count;
            sizeFreeBlocks.erase(previous->second.sizeEntry);
            offsetFreeBlocks.erase(previous);
        }
    }
    if (next != offsetFreeBlocks.end() && next->first == start + length) {
        length += next->second.count;
        freeUnits -= next->second.count;
        sizeFreeBlocks.erase(next->second.sizeEntry);
        offsetFreeBlocks.erase(next);
    }
    addFreeBlock(start, length);
}

uint64_t D3D12FreeRangeAllocator::freeSize() const {
    std::lock_guard<std::mutex> lock(mutex);
    return freeUnits;
}

size_t D3D12FreeRangeAllocator::freeBlockCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return offsetFreeBlocks.size();
}

// ---- Heap blocks ------------------------------------------------------------------------------

D3D12BlockSuballocator::D3D12BlockSuballocator(const Config& poolConfig) : config(poolConfig) {
    if (config.blockSize == 0) {
        config.blockSize = DEFAULT_BLOCK_SIZE;
    }
    config.blockSize = alignUp(config.blockSize, PLACEMENT_ALIGNMENT);
}

uint32_t D3D12BlockSuballocator::addBlock(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    return addBlockLocked(bytes);
}

// Needs the mutex to be held already. allocate calls it under its own lock, and going through
// addBlock there would lock the same mutex twice.
uint32_t D3D12BlockSuballocator::addBlockLocked(uint64_t bytes) {
    Block block;
    // A request larger than the configured size gets a block big enough for it. Callers read the
    // final size through blockSizeOf when they create the heap.
    block.bytes = alignUp(std::max(bytes, config.blockSize), PLACEMENT_ALIGNMENT);
    if (!config.linear) {
        rangeAllocators.push_back(std::make_unique<D3D12FreeRangeAllocator>(block.bytes / PLACEMENT_ALIGNMENT));
        // The pointer stays valid when the vector grows, because the allocator itself lives behind
        // a unique_ptr and does not move.
        block.ranges = rangeAllocators.back().get();
    }
    blocks.push_back(block);
    return uint32_t(blocks.size() - 1);
}

// Undoes the latest addBlock when its heap could not be created. Removing only the last block
// leaves the indices held by existing placements correct.
void D3D12BlockSuballocator::dropLastBlock() {
    std::lock_guard<std::mutex> lock(mutex);
    if (blocks.empty()) {
        return;
    }
    if (blocks.back().ranges != nullptr) {
        rangeAllocators.pop_back();
    }
    blocks.pop_back();
}

uint32_t D3D12BlockSuballocator::blockCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return uint32_t(blocks.size());
}

uint64_t D3D12BlockSuballocator::blockSizeOf(uint32_t block) const {
    std::lock_guard<std::mutex> lock(mutex);
    return block < blocks.size() ? blocks[block].bytes : 0;
}

bool D3D12BlockSuballocator::placeInBlock(Block& block, uint64_t units, uint64_t alignmentUnits,
                                          uint64_t& offsetUnits) {
    const uint64_t blockUnits = block.bytes / PLACEMENT_ALIGNMENT;
    if (block.ranges == nullptr) {
        // Linear blocks only move forward: with an offset of 5, an alignment of 4 and 3 units, the
        // placement starts at 8 and the next search begins at 11.
        const uint64_t start = alignUp(block.linearOffset, alignmentUnits);
        if (start + units > blockUnits) {
            return false;
        }
        offsetUnits = start;
        block.linearOffset = start + units;
        return true;
    }
    // Over-allocate for stricter alignments and give the unused head and tail back.
    const uint64_t padded = units + alignmentUnits - 1;
    const uint64_t base = block.ranges->allocate(padded);
    if (base == D3D12FreeRangeAllocator::INVALID) {
        return false;
    }
    // For 3 units aligned to 4, six are reserved. If they begin at 6, the start moves to 8, two
    // units go back at 6 and one at 11. A head or tail of length zero is ignored by free.
    const uint64_t start = alignUp(base, alignmentUnits);
    block.ranges->free(base, start - base);
    block.ranges->free(start + units, base + padded - (start + units));
    offsetUnits = start;
    return true;
}

// Tries the blocks in index order and adds one only if none has room and the block limit allows
// it. The returned placement is invalid for a size of 0 or when the limit is reached; a limit of 0
// means no limit.
D3D12BlockSuballocator::Placement D3D12BlockSuballocator::allocate(uint64_t size, uint64_t alignment, bool& newBlock) {
    newBlock = false;
    Placement placement;
    if (size == 0) {
        return placement;
    }
    const uint64_t units = alignUp(size, PLACEMENT_ALIGNMENT) / PLACEMENT_ALIGNMENT;
    const uint64_t alignmentUnits = std::max<uint64_t>(1, alignUp(alignment, PLACEMENT_ALIGNMENT) / PLACEMENT_ALIGNMENT);
    std::lock_guard<std::mutex> lock(mutex);
    for (uint32_t index = 0; index < blocks.size(); ++index) {
        uint64_t offsetUnits = 0;
        if (placeInBlock(blocks[index], units, alignmentUnits, offsetUnits)) {
            blocks[index].liveCount++;
            placement = {index, offsetUnits * PLACEMENT_ALIGNMENT, units * PLACEMENT_ALIGNMENT, true};
            return placement;
        }
    }
    if (config.maxBlockCount != 0 && blocks.size() >= config.maxBlockCount) {
        return placement;
    }
    // The extra alignmentUnits - 1 units match the padding that placeInBlock reserves, so the
    // request fits into the new block.
    const uint32_t index = addBlockLocked(units * PLACEMENT_ALIGNMENT + (alignmentUnits - 1) * PLACEMENT_ALIGNMENT);
    uint64_t offsetUnits = 0;
    if (!placeInBlock(blocks[index], units, alignmentUnits, offsetUnits)) {
        return placement;
    }
    blocks[index].liveCount++;
    // This tells the caller to create a heap for the block before using the placement, or to call
    // dropLastBlock if that fails.
    newBlock = true;
    placement = {index, offsetUnits * PLACEMENT_ALIGNMENT, units * PLACEMENT_ALIGNMENT, true};
    return placement;
}

void D3D12BlockSuballocator::free(const Placement& placement) {
    if (!placement.valid) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (placement.block >= blocks.size()) {
        return;
    }
    Block& block = blocks[placement.block];
    if (block.ranges != nullptr) {
        block.ranges->free(placement.offset / PLACEMENT_ALIGNMENT, placement.size / PLACEMENT_ALIGNMENT);
    }
    // A linear block cannot reuse single ranges. Its space comes back all at once, when the last
    // live placement is freed and the offset returns to 0. The check for zero keeps the count from
    // wrapping around.
    if (block.liveCount > 0 && --block.liveCount == 0) {
        block.linearOffset = 0;
    }
}

} // namespace kiln
