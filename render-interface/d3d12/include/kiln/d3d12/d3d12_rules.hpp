// Decisions of the Direct3D 12 backend that need no device: heap and state choices, view
// formats and ranges, component mappings, free-range and heap-block allocation. They carry the
// native values as plain numbers so that they build and are tested on every platform.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiln/render_types.hpp"

namespace kiln {

// Native heap types.
namespace D3D12HeapTypeValue {
enum : uint32_t { DEFAULT = 1, UPLOAD = 2, READBACK = 3, CUSTOM = 4, GPU_UPLOAD = 5 };
}

// Native resource-state bits.
namespace D3D12StateValue {
enum : uint32_t {
    COMMON = 0x0,
    GENERIC_READ_BITS = 0xAC3,
    COPY_DEST = 0x400,
    RAYTRACING_ACCELERATION_STRUCTURE = 0x400000,
};
}

// Native formats the view rules produce.
namespace D3D12FormatValue {
enum : uint32_t {
    R32G8X24_TYPELESS = 19,
    D32_FLOAT_S8X24_UINT = 20,
    R32_FLOAT_X8X24_TYPELESS = 21,
    D32_FLOAT = 40,
    R32_FLOAT = 41,
};
}

// ---- Adapters ---------------------------------------------------------------------------------

// Native adapter description flags.
namespace D3D12AdapterFlagValue {
enum : uint32_t { REMOTE = 0x1, SOFTWARE = 0x2 };
}

// Remote adapters and software ones (the basic render driver) are never listed or chosen.
inline bool d3d12AdapterListed(uint32_t adapterFlags) {
    return (adapterFlags & (D3D12AdapterFlagValue::REMOTE | D3D12AdapterFlagValue::SOFTWARE)) == 0;
}

// Picks the adapter a device is made on while the adapters are enumerated in order: the one with
// the most dedicated video memory (the first of equals), or the preferred one by name wherever
// it stands, which ends the enumeration.
class D3D12AdapterChooser {
public:
    explicit D3D12AdapterChooser(std::string preferredName) : preferred(std::move(preferredName)) {}
    // Offers a listed adapter that made a device; true when it replaces the one taken before.
    bool offer(const std::string& name, uint64_t dedicatedVideoMemory) {
        const bool nameMatches = name == preferred;
        if (taken && dedicatedVideoMemory <= takenMemory && !nameMatches) {
            return false;
        }
        taken = true;
        takenMemory = dedicatedVideoMemory;
        named = nameMatches;
        return true;
    }
    // The preferred adapter was taken: no later one can replace it.
    bool done() const { return named; }

private:
    std::string preferred;
    bool taken = false;
    bool named = false;
    uint64_t takenMemory = 0;
};

// ---- Barriers ---------------------------------------------------------------------------------

// State a texture barrier moves a texture to.
uint32_t d3d12TextureLayoutState(RenderTextureLayout layout, RenderTextureFlags textureFlags, RenderBarrierStages stages);
// State a buffer barrier moves a buffer to.
uint32_t d3d12BufferBarrierState(RenderBufferFlags bufferFlags, RenderBufferAccessBits access, RenderBarrierStages stages);

// State a buffer barrier moves a buffer of its description to. Buffers of the upload and readback
// heaps keep the state they were made in: those heaps allow no transition.
uint32_t d3d12BufferBarrierTarget(const RenderBufferDesc& desc, RenderBufferAccessBits access, RenderBarrierStages stages);

// What a barrier records: nothing on copy queues or for unchanged states, a UAV barrier for an
// unchanged resource that shaders write, else a transition. The tracked state always moves on.
enum class D3D12BarrierAction { NONE, UAV, TRANSITION };
D3D12BarrierAction d3d12BarrierAction(RenderCommandListType listType, uint32_t currentState, uint32_t targetState,
                                      bool unorderedAccess);
// The action of a barrier on a tracked resource; its tracked state becomes the target, also on
// copy queues where nothing is recorded.
inline D3D12BarrierAction d3d12TrackBarrier(RenderCommandListType listType, uint32_t& trackedState, uint32_t targetState,
                                            bool unorderedAccess) {
    const D3D12BarrierAction action = d3d12BarrierAction(listType, trackedState, targetState, unorderedAccess);
    trackedState = targetState;
    return action;
}

// Row pitch of a buffer footprint: whole 4x4 blocks for block-compressed formats.
inline uint32_t d3d12FootprintRowPitch(RenderFormat format, uint32_t rowWidth) {
    const uint32_t size = RenderFormatSize(format);
    return RenderFormatIsBlockCompressed(format) ? size * ((rowWidth + 3) / 4) : size * rowWidth;
}

// Timestamp ticks in nanoseconds at a frequency in ticks per second (0 counts as 1).
inline uint64_t d3d12TicksToNanoseconds(uint64_t ticks, uint64_t frequency) {
    return uint64_t(double(ticks) / double(frequency != 0 ? frequency : 1) * 1e9);
}

// Heap type of a buffer or pool: unknown values take the default heap.
uint32_t d3d12HeapType(RenderHeapType heapType);

// Whether a pool places its resources in heap blocks: a device of resource heap tier 1 keeps
// buffers and textures in separate heaps, so there only a buffers-only pool's blocks can hold
// them; every other pool then commits each resource in its own heap of the pool's kind.
inline bool d3d12PoolPlacesResources(uint32_t resourceHeapTier, bool allowOnlyBuffers) {
    return resourceHeapTier >= 2 || allowOnlyBuffers;
}

// Width of a buffer resource: constant buffers occupy whole 256-byte blocks.
uint64_t d3d12BufferWidth(const RenderBufferDesc& desc);
// Buffers that shaders write or that hold acceleration structures allow unordered access.
bool d3d12BufferAllowsUnorderedAccess(RenderBufferFlags flags);
// State a buffer is created in, and the state it is tracked in from then on.
uint32_t d3d12BufferInitialState(const RenderBufferDesc& desc);

// Format a shader reads a view in: depth formats are read as floats.
uint32_t d3d12ViewReadFormat(uint32_t dxgiFormat);

// Levels and layers a texture view covers, never past the end of its texture.
struct D3D12ViewRange {
    uint32_t mipSlice = 0;
    uint32_t mipLevels = 0;
    uint32_t arrayIndex = 0;
    uint32_t arraySize = 0;
};
D3D12ViewRange d3d12ViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);

// Native four-component mapping of a view (3 bits per component, bit 12 always set).
uint32_t d3d12ComponentMapping(const RenderComponentMapping& mapping);

// Native sampler fields of a sampler description.
struct D3D12SamplerValues {
    uint32_t filter = 0;
    uint32_t addressU = 1;
    uint32_t addressV = 1;
    uint32_t addressW = 1;
    uint32_t maxAnisotropy = 1;
    uint32_t comparisonFunc = 1;
    float borderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
D3D12SamplerValues d3d12SamplerValues(const RenderSamplerDesc& desc);

// Sizes of an acceleration-structure build are kept in 256-byte steps.
inline uint64_t d3d12AccelerationStructureAlign(uint64_t size) { return (size + 255) & ~uint64_t(255); }

// Shader-table record stride: a 32-byte shader identifier plus one 8-byte descriptor-table
// handle per root table, in 64-byte steps.
inline uint32_t d3d12ShaderRecordStride(uint32_t rootTableCount) { return (32 + 8 * rootTableCount + 63) & ~63u; }

// Where each descriptor of a set lives: one range in the view heap and one in the sampler heap.
// Ranges with immutable samplers become static samplers of the root signature and take no slot
// (their entries have type UNKNOWN, so writes to them do nothing). The boundless last range has
// a single entry; flat indices past the last entry run on inside it.
struct D3D12DescriptorSetLayout {
    std::vector<RenderDescriptorRangeType> descriptorTypes;
    std::vector<uint32_t> descriptorHeapIndices;
    uint32_t descriptorTypeMaxIndex = 0;
    uint32_t viewCount = 0;
    uint32_t samplerCount = 0;

    void build(const RenderDescriptorSetDesc& desc);
    // Type of a flat index (UNKNOWN for a set without descriptors).
    RenderDescriptorRangeType typeOf(uint32_t flatIndex) const;
    // Slot of a flat index inside its heap allocation.
    uint32_t heapIndexOf(uint32_t flatIndex) const;
};

// Root-signature layout of a pipeline layout: push constants first, then per set its view table
// and its sampler table, then root descriptors. Values are the native enumerations.
namespace D3D12RootValue {
enum : uint32_t {
    RANGE_SRV = 0, RANGE_UAV = 1, RANGE_CBV = 2, RANGE_SAMPLER = 3,
    PARAMETER_TABLE = 0, PARAMETER_CONSTANTS = 1, PARAMETER_CBV = 2, PARAMETER_SRV = 3, PARAMETER_UAV = 4,
    FLAG_INPUT_LAYOUT = 0x1, FLAG_LOCAL = 0x80,
    UNBOUNDED = 0xFFFFFFFFu,
};
}

struct D3D12RootRange {
    uint32_t rangeType = 0;
    uint32_t count = 0;
    uint32_t baseRegister = 0;
    uint32_t space = 0;
    uint32_t tableOffset = 0;
};

struct D3D12RootParameter {
    uint32_t type = 0;
    uint32_t shaderRegister = 0;  // constants and root descriptors
    uint32_t space = 0;
    uint32_t valueCount = 0;      // constants: 32-bit values
    bool samplerTable = false;    // tables: which range list they cover
    uint32_t firstRange = 0;
    uint32_t rangeCount = 0;
};

struct D3D12StaticSampler {
    const RenderSampler* sampler = nullptr;
    uint32_t shaderRegister = 0;
    uint32_t space = 0;
};

struct D3D12RootSignatureLayout {
    std::vector<D3D12RootParameter> parameters;
    std::vector<D3D12RootRange> viewRanges;
    std::vector<D3D12RootRange> samplerRanges;
    std::vector<D3D12StaticSampler> staticSamplers;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptorRootIndicesAndTypes;
    uint32_t flags = 0;

    void build(const RenderPipelineLayoutDesc& desc);
};

// Native descriptor-range type of a descriptor type.
uint32_t d3d12RootRangeType(RenderDescriptorRangeType type);

// Best-fit allocator of ranges in a linear space (descriptor heaps, heap blocks). Freed ranges
// merge with their free neighbours. Thread-safe.
class D3D12FreeRangeAllocator {
public:
    static constexpr uint64_t INVALID = ~uint64_t(0);

    explicit D3D12FreeRangeAllocator(uint64_t size = 0);
    void reset(uint64_t size);
    // Offset of a free range of `count` units, or INVALID when none fits.
    uint64_t allocate(uint64_t count);
    void free(uint64_t offset, uint64_t count);
    uint64_t freeSize() const;
    uint64_t size() const { return totalSize; }
    size_t freeBlockCount() const;

private:
    struct OffsetEntry {
        uint64_t count;
        std::multimap<uint64_t, uint64_t>::iterator sizeEntry;
    };
    void addFreeBlock(uint64_t offset, uint64_t count);

    uint64_t totalSize = 0;
    uint64_t freeUnits = 0;
    std::map<uint64_t, OffsetEntry> offsetFreeBlocks;
    std::multimap<uint64_t, uint64_t> sizeFreeBlocks;  // count -> offset, equal counts in insertion order
    mutable std::mutex mutex;
};

// Places resources in the heap blocks of a pool. A block is added when none has room, up to
// `maxBlockCount` (0: no limit); in linear mode each block fills front to back and is reused
// once everything in it is freed. Offsets and sizes are kept in placement-alignment units.
class D3D12BlockSuballocator {
public:
    static constexpr uint64_t PLACEMENT_ALIGNMENT = 0x10000;
    static constexpr uint64_t DEFAULT_BLOCK_SIZE = 64ull << 20;

    struct Config {
        uint64_t blockSize = DEFAULT_BLOCK_SIZE;
        uint32_t minBlockCount = 0;
        uint32_t maxBlockCount = 0;
        bool linear = false;
    };
    struct Placement {
        uint32_t block = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
        bool valid = false;
    };

    explicit D3D12BlockSuballocator(const Config& config);
    // A place for `size` bytes. `newBlock` is set when a block was added for it, whose native
    // heap (of blockSizeOf(block) bytes) the caller must create, or give back with dropLastBlock.
    Placement allocate(uint64_t size, uint64_t alignment, bool& newBlock);
    void free(const Placement& placement);
    // Adds an empty block (used for the minimum block count); returns its index.
    uint32_t addBlock(uint64_t bytes);
    void dropLastBlock();
    uint32_t blockCount() const;
    uint64_t blockSizeOf(uint32_t block) const;

private:
    struct Block {
        uint64_t bytes = 0;
        uint64_t linearOffset = 0;
        uint32_t liveCount = 0;
        D3D12FreeRangeAllocator* ranges = nullptr;
    };
    uint32_t addBlockLocked(uint64_t bytes);
    bool placeInBlock(Block& block, uint64_t units, uint64_t alignmentUnits, uint64_t& offsetUnits);

    Config config;
    std::vector<Block> blocks;
    std::vector<std::unique_ptr<D3D12FreeRangeAllocator>> rangeAllocators;
    mutable std::mutex mutex;
};

} // namespace kiln
