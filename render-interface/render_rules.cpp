// Device-free decisions shared by the backends: choices, layouts and conversions.
#include "kiln/render_rules.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace kiln {

// Higher is better. The 0 for every other type matters: chooseAdapter starts from a best score of
// 0 and compares strictly, so such an adapter can be chosen only by name.
uint32_t adapterScore(RenderDeviceType type) {
    switch (type) {
    case RenderDeviceType::DISCRETE: return 4;
    case RenderDeviceType::INTEGRATED: return 3;
    case RenderDeviceType::VIRTUAL: return 2;
    case RenderDeviceType::CPU: return 1;
    default: return 0;
    }
}

// Returns an index into `candidates`, or -1 when the list is empty or nothing matches by name or
// scores above 0. Types {INTEGRATED, DISCRETE, DISCRETE} without a preferred name give 1: a later
// adapter with an equal score does not replace the earlier one.
int chooseAdapter(const std::vector<RenderAdapterCandidate>& candidates, const std::string& preferredName) {
    int chosen = -1;
    uint32_t bestScore = 0;
    for (size_t i = 0; i < candidates.size(); i++) {
        const uint32_t score = adapterScore(candidates[i].type);
        const bool named = !preferredName.empty() && candidates[i].name == preferredName;
        if (named || score > bestScore) {
            chosen = int(i);
            bestScore = score;
            // A name match beats any score, and the first adapter of that name ends the search.
            if (named) {
                break;
            }
        }
    }
    return chosen;
}

// For each role, takes the family with the fewest capability bits among those that have all the
// required ones, so a dedicated family wins over a general one. Families
// {graphics+compute+transfer, compute+transfer, transfer} give {0, 1, 2}; the first of them alone
// gives {0, 0, 0}.
std::array<uint32_t, 3> chooseQueueFamilies(const std::vector<RenderQueueFamilyCandidate>& families) {
    using namespace RenderQueueFamilyFlag;
    const uint32_t required[3] = {GRAPHICS | COMPUTE | TRANSFER, COMPUTE | TRANSFER, TRANSFER};
    std::array<uint32_t, 3> chosen = {0, 0, 0};
    std::unordered_set<uint32_t> taken;
    for (int role = 0; role < 3; role++) {
        int best = -1;
        for (uint32_t i = 0; i < families.size(); i++) {
            const RenderQueueFamilyCandidate& family = families[i];
            if ((family.flags & required[role]) != required[role]) {
                continue;
            }
            if (best < 0) {
                best = int(i);
                continue;
            }
            const RenderQueueFamilyCandidate& current = families[best];
            const int bits = std::popcount(family.flags);
            const int bestBits = std::popcount(current.flags);
            if (bits < bestBits) {
                best = int(i);
            } else if (bits == bestBits) {
                // Between equally narrow families a larger queue count wins. Otherwise a family
                // that no earlier role took replaces a taken one, even if it has fewer queues.
                if (family.queueCount > current.queueCount) {
                    best = int(i);
                } else if (taken.count(uint32_t(best)) && !taken.count(i)) {
                    best = int(i);
                }
            }
        }
        // A role that no family fits falls back to family 0, and that fallback is not marked as
        // taken.
        chosen[role] = best < 0 ? 0 : uint32_t(best);
        if (best >= 0) {
            taken.insert(uint32_t(best));
        }
    }
    return chosen;
}

// Clamps a view to what the texture has. With 10 mip levels, a view from level 8 that asks for 4
// gets 2, and a view from level 10 gets a count of 0.
RenderSubresourceRange resolveViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    RenderSubresourceRange range;
    range.baseMipLevel = view.mipSlice;
    range.baseArrayLayer = view.arrayIndex;
    // Compared before subtracting, because the unsigned difference would wrap to a huge count for
    // a start past the end.
    const uint32_t levelsLeft = texture.mipLevels > view.mipSlice ? texture.mipLevels - view.mipSlice : 0;
    const uint32_t layersLeft = texture.arraySize > view.arrayIndex ? texture.arraySize - view.arrayIndex : 0;
    range.mipLevelCount = std::min(levelsLeft, view.mipLevels);
    range.arrayLayerCount = std::min(layersLeft, view.arraySize);
    return range;
}

uint32_t boundlessVariableCount(const RenderDescriptorSetDesc& desc) {
    return desc.boundlessRangeSize == 0 ? 1 : desc.boundlessRangeSize;
}

// For a boundless last range the range's own `count` is ignored in favour of the set's boundless
// size.
uint32_t descriptorRangeAllocationCount(const RenderDescriptorSetDesc& desc, uint32_t rangeIndex) {
    const bool boundless = desc.lastRangeIsBoundless && rangeIndex + 1 == desc.descriptorRangesCount;
    return boundless ? boundlessVariableCount(desc) : desc.descriptorRanges[rangeIndex].count;
}

// Expands the ranges into one entry per descriptor. Counts of 2 and 3 give indexBases {0, 0, 2, 2,
// 2} and rangeIndices {0, 0, 1, 1, 1}, so flat index 3 is range 1, element 3 - 2 = 1. A range with
// count 0 adds no entries.
void RenderDescriptorIndexTable::build(const RenderDescriptorSetDesc& desc) {
    indexBases.clear();
    rangeIndices.clear();
    for (uint32_t r = 0; r < desc.descriptorRangesCount; r++) {
        const uint32_t base = uint32_t(indexBases.size());
        indexBases.insert(indexBases.end(), desc.descriptorRanges[r].count, base);
        rangeIndices.insert(rangeIndices.end(), desc.descriptorRanges[r].count, r);
    }
}

// Writes exactly 64 bytes: the transform at 0, two packed words at 48 and 52, the address at 56.
// The masks keep an oversized ID out of the byte above it: ID 5 with mask 0xFF packs to
// 0xFF000005.
void packAccelerationStructureInstance(const RenderTopLevelASInstance& instance, uint64_t bottomLevelAddress,
                                       uint8_t* record64) {
    std::memcpy(record64, instance.transform, 48);
    const uint32_t idAndMask = (instance.instanceID & 0xFFFFFFu) | ((instance.instanceMask & 0xFFu) << 24);
    const uint32_t hitGroupAndFlags =
        (instance.instanceContributionToHitGroupIndex & 0xFFFFFFu) | ((instance.flags & 0xFFu) << 24);
    std::memcpy(record64 + 48, &idAndMask, 4);
    std::memcpy(record64 + 52, &hitGroupAndFlags, 4);
    std::memcpy(record64 + 56, &bottomLevelAddress, 8);
}

void buildShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                             const uint8_t* handles, uint32_t handleSize, uint32_t handleAlignment,
                             uint32_t baseAlignment) {
    // Every record starts on the base alignment, so each group's offset does too and groups can
    // follow each other without extra padding. A handle of 32 with alignments 32 and 64 gives a
    // stride of 64.
    const uint64_t stride = alignUp(alignUp(handleSize, handleAlignment), baseAlignment);
    const RenderShaderBindingGroupList* lists[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroup* outputs[4] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss,
                                            &tableInfo.groups.hitGroup, &tableInfo.groups.callable};
    uint64_t total = 0;
    for (int g = 0; g < 4; g++) {
        RenderShaderBindingGroup& output = *outputs[g];
        output = {};
        if (lists[g]->pipelineProgramsCount > 0) {
            output.offset = total;
            output.size = stride * lists[g]->pipelineProgramsCount;
            output.stride = uint32_t(stride);
            total += output.size;
        }
    }
    // The first pass had to finish before the size was known. One ray generation and two miss
    // programs at stride 64 take 192 bytes, rounded up to 256; bytes not covered by a handle stay
    // 0.
    tableInfo.tableBufferData.assign(alignUp(total, 256), 0);
    for (int g = 0; g < 4; g++) {
        for (uint32_t i = 0; i < lists[g]->pipelineProgramsCount; i++) {
            // A program is an index into `handles`, where handles lie `handleSize` apart, not
            // `stride` apart as in the table.
            const RenderPipelineProgram program = lists[g]->pipelinePrograms[i];
            std::memcpy(tableInfo.tableBufferData.data() + outputs[g]->offset + stride * i,
                        handles + uint64_t(program) * handleSize, handleSize);
        }
    }
}

// A maximum of 0 means that the surface sets no upper limit. Requesting 2 with a minimum of 3
// gives 3; requesting 5 with limits 2 and 3 gives 3.
uint32_t chooseSwapChainTextureCount(uint32_t requested, uint32_t surfaceMinimum, uint32_t surfaceMaximum) {
    uint32_t count = requested;
    if (surfaceMaximum != 0) {
        count = std::min(count, std::max(surfaceMinimum, surfaceMaximum));
    }
    return std::max(count, surfaceMinimum);
}

// A cycle of 16666667 ns gives 60. A duration of 0 returns 0 instead of dividing by it.
uint32_t refreshRateFromCycle(uint64_t refreshDurationNanoseconds) {
    if (refreshDurationNanoseconds == 0) {
        return 0;
    }
    return uint32_t(std::llround(1e9 / double(refreshDurationNanoseconds)));
}

// Fixed point with 16 fraction bits, the rest cut off: 1.0 ns per tick gives 65536 and 0.5 gives
// 32768. A product with this factor must be shifted right by 16 to get nanoseconds.
uint64_t timestampTickFactor(float nanosecondsPerTick) {
    return uint64_t(double(nanosecondsPerTick) * 65536.0);
}

} // namespace kiln
