// Decisions of the GPU interface that need no device: adapter and queue-family choice, view
// ranges, flat descriptor indices, shader-table layout, instance records and small conversions.
// Every backend makes them the same way, so they live here and are tested without a GPU.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kiln/render_types.hpp"

namespace kiln {

// ---- Adapter and queue-family choice (render_rules.cpp) ---------------------------------------

struct RenderAdapterCandidate {
    std::string name;
    // UNKNOWN stands for an adapter of any other kind, which is only taken when named.
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
};

// Score of an adapter kind: discrete 4, integrated 3, virtual 2, CPU 1, other 0.
uint32_t adapterScore(RenderDeviceType type);
// Index of the adapter to use: the one named exactly `preferredName`, else the first one of the
// best kind; -1 when only adapters of other kinds exist.
int chooseAdapter(const std::vector<RenderAdapterCandidate>& candidates, const std::string& preferredName);

namespace RenderQueueFamilyFlag {
enum : uint32_t { GRAPHICS = 0x1, COMPUTE = 0x2, TRANSFER = 0x4 };
}

struct RenderQueueFamilyCandidate {
    uint32_t flags = 0;  // RenderQueueFamilyFlag bits plus any other capability bits
    uint32_t queueCount = 0;
};

// The family chosen for direct, compute and copy queues, in that order: the most specialised
// family that qualifies; more queues break ties, then a family not chosen before.
std::array<uint32_t, 3> chooseQueueFamilies(const std::vector<RenderQueueFamilyCandidate>& families);

// Queues created on a family: at most four.
inline uint32_t queueCountForFamily(uint32_t familyQueueCount) { return familyQueueCount < 4 ? familyQueueCount : 4; }

// More than 512 MiB of dedicated video memory.
inline bool prefersHDR(uint64_t dedicatedVideoMemory) { return dedicatedVideoMemory > 0x20000000ull; }

// ---- Textures and views (render_rules.cpp) ----------------------------------------------------

struct RenderSubresourceRange {
    uint32_t baseMipLevel = 0;
    uint32_t mipLevelCount = 0;
    uint32_t baseArrayLayer = 0;
    uint32_t arrayLayerCount = 0;
};

// The levels and layers a view covers: never past the end of its texture.
RenderSubresourceRange resolveViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);

// Size of a texture dimension at a mip level: never below 1.
inline uint32_t mipExtent(uint32_t size, uint32_t level) {
    const uint32_t shifted = level < 32 ? (size >> level) : 0;
    return shifted > 0 ? shifted : 1;
}

inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment == 0 ? value : ((value + alignment - 1) / alignment) * alignment;
}

// Row length or image height of a buffer footprint as the copy engine reads it: whole 4x4
// blocks for block-compressed formats.
inline uint32_t footprintRowLength(RenderFormat format, uint32_t texels) {
    return RenderFormatIsBlockCompressed(format) ? uint32_t(alignUp(texels, 4)) : texels;
}

// ---- Descriptor sets (render_rules.cpp) -------------------------------------------------------

// Number of descriptors that a set really holds in its boundless last range (at least one).
uint32_t boundlessVariableCount(const RenderDescriptorSetDesc& desc);
// Descriptors a set's range needs in the set's pool: its count, or the variable count for the
// boundless last range.
uint32_t descriptorRangeAllocationCount(const RenderDescriptorSetDesc& desc, uint32_t rangeIndex);

// The flat descriptor index of a set: ranges laid end to end in declaration order.
struct RenderDescriptorIndexTable {
    std::vector<uint32_t> indexBases;    // per flat index: first flat index of its range
    std::vector<uint32_t> rangeIndices;  // per flat index: position of its range

    void build(const RenderDescriptorSetDesc& desc);
    uint32_t rangeOf(uint32_t flatIndex) const { return rangeIndices[flatIndex]; }
    uint32_t arrayElementOf(uint32_t flatIndex) const { return flatIndex - indexBases[flatIndex]; }
    uint32_t size() const { return uint32_t(indexBases.size()); }
};

// ---- Ray tracing (render_rules.cpp) -----------------------------------------------------------

// Writes the 64-byte native instance record that both APIs share: 3x4 row-major transform,
// 24-bit id with the 8-bit mask above it, 24-bit hit-group contribution with the 8-bit flags
// above it, then the address of the bottom-level structure.
void packAccelerationStructureInstance(const RenderTopLevelASInstance& instance, uint64_t bottomLevelAddress,
                                       uint8_t* record64);
constexpr uint32_t RenderInstanceRecordSize = 64;

// Lays out a shader binding table: ray generation, miss, hit groups, callables, each record
// `handleSize` bytes at a stride of the handle size rounded up to both alignments; the table
// size is rounded up to 256. `handles` holds one handle per program of the pipeline.
void buildShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                             const uint8_t* handles, uint32_t handleSize, uint32_t handleAlignment,
                             uint32_t baseAlignment);

// ---- Swap chains and queries (render_rules.cpp) -----------------------------------------------

// Images to ask a surface for: the request within the surface's limits (a maximum of 0 means
// the surface sets no upper limit).
uint32_t chooseSwapChainTextureCount(uint32_t requested, uint32_t surfaceMinimum, uint32_t surfaceMaximum);

// The present number that `wait` waits for, or 0 when it returns at once.
inline uint64_t presentWaitTarget(uint64_t presentCounter, uint32_t maxFrameLatency) {
    if (maxFrameLatency == 0 || presentCounter < maxFrameLatency) {
        return 0;
    }
    return presentCounter - (maxFrameLatency - 1);
}

// Refresh rate in Hz from a refresh-cycle duration in nanoseconds, rounded; 0 for no duration.
uint32_t refreshRateFromCycle(uint64_t refreshDurationNanoseconds);

// Fixed-point factor (16 fractional bits) that turns timestamp ticks into nanoseconds.
uint64_t timestampTickFactor(float nanosecondsPerTick);
inline uint64_t timestampToNanoseconds(uint64_t ticks, uint64_t tickFactor) {
    return uint64_t((unsigned __int128)ticks * tickFactor >> 16);
}

// A programmable sample coordinate (-8..7 sixteenths) mapped into the device's coordinate range.
inline float sampleLocationCoordinate(int8_t value, float rangeMinimum, float rangeMaximum) {
    return rangeMinimum + float(value + 8) * (rangeMaximum - rangeMinimum) / 15.0f;
}

} // namespace kiln
