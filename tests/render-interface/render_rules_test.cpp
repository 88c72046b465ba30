// Device-free rules of the GPU interface: formats, choices, layouts and conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "kiln/render_rules.hpp"

using namespace kiln;

// Checks pure functions of the render rules against fixed expected values, so no GPU or driver
// takes part. Where a rule has several edge cases, a local Case table lists inputs beside results
// and one loop runs through it; EXPECT lets the loop go on after a mismatch. The tests share no
// state and can run in any order. They go from formats and view ranges through the choice of
// adapters and queue families to descriptor indices, ray tracing records, swap chain timing,
// timestamps and sample positions.
TEST(RenderFormats, SizesAndDxgiValuesFollowTheFormatTable) {
    struct Case {
        RenderFormat format;
        uint32_t size;
        uint32_t dxgi;
    };
    // Sizes are bytes per texel, or per 4x4 block for the BC formats. A size of 1 does not mark a
    // bad format: UNKNOWN has it too and maps to 0, while the values 75 and 0x1000 map to
    // 0xFFFFFFFF.
    const Case cases[] = {
        {RenderFormat::UNKNOWN, 1, 0},
        {RenderFormat::R32G32B32A32_FLOAT, 16, 2},
        {RenderFormat::R32G32B32_UINT, 12, 7},
        {RenderFormat::R8G8B8A8_TYPELESS, 4, 27},
        {RenderFormat::B8G8R8A8_UNORM, 4, 87},
        {RenderFormat::D32_FLOAT, 4, 40},
        {RenderFormat::D32_FLOAT_S8_UINT, 8, 19},
        {RenderFormat::R16_TYPELESS, 2, 53},
        {RenderFormat::D16_UNORM, 2, 55},
        {RenderFormat::R8_SINT, 1, 64},
        {RenderFormat::BC1_UNORM, 8, 71},
        {RenderFormat::BC4_SNORM, 8, 81},
        {RenderFormat::BC6H_SF16, 16, 96},
        {RenderFormat::BC7_TYPELESS, 16, 97},
        {RenderFormat::BC7_UNORM_SRGB, 16, 99},
        {RenderFormat(75), 1, 0xFFFFFFFFu},
        {RenderFormat(0x1000), 1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderFormatSize(c.format), c.size) << uint32_t(c.format);
        EXPECT_EQ(toDXGI(c.format), c.dxgi) << uint32_t(c.format);
    }
    // A 256-texel-wide BC1 texture: 64 blocks of 8 bytes per block row.
    EXPECT_EQ(256 / 4 * RenderFormatSize(RenderFormat::BC1_UNORM), 512u);
}

TEST(RenderFormats, BlockCompressedFormatsAreTheTwentyOneBcFormats) {
    uint32_t count = 0;
    for (uint32_t value = 0; value < RenderFormatCount; value++) {
        count += RenderFormatIsBlockCompressed(RenderFormat(value)) ? 1 : 0;
    }
    EXPECT_EQ(count, 21u);
    EXPECT_TRUE(RenderFormatIsBlockCompressed(RenderFormat::BC1_TYPELESS));
    EXPECT_FALSE(RenderFormatIsBlockCompressed(RenderFormat::R8_SINT));
    // Row lengths round up to whole 4-texel blocks, so 5 becomes 8 for BC3 and stays 5 for R8.
    EXPECT_EQ(footprintRowLength(RenderFormat::BC3_UNORM, 5), 8u);
    EXPECT_EQ(footprintRowLength(RenderFormat::R8_UNORM, 5), 5u);
}

TEST(RenderViews, ViewRangeNeverReachesPastItsTexture) {
    RenderTextureDesc texture;
    texture.mipLevels = 5;
    texture.arraySize = 3;
    struct Case {
        uint32_t mipSlice, mipLevels, arrayIndex, arraySize;
        uint32_t expectedLevels, expectedLayers;
    };
    // 0xFFFFFFFF asks for all that remains: with 5 levels, a start at 2 leaves 3. A start past the
    // end gives a count of 0, not a wrapped subtraction such as 5 - 7.
    const Case cases[] = {
        {0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 5, 3},
        {2, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 3, 3},
        {4, 0xFFFFFFFFu, 2, 0xFFFFFFFFu, 1, 1},
        {1, 2, 1, 1, 2, 1},
        {7, 0xFFFFFFFFu, 5, 0xFFFFFFFFu, 0, 0},
    };
    for (const Case& c : cases) {
        RenderTextureViewDesc view;
        view.mipSlice = c.mipSlice;
        view.mipLevels = c.mipLevels;
        view.arrayIndex = c.arrayIndex;
        view.arraySize = c.arraySize;
        const RenderSubresourceRange range = resolveViewRange(texture, view);
        EXPECT_EQ(range.baseMipLevel, c.mipSlice);
        EXPECT_EQ(range.mipLevelCount, c.expectedLevels);
        EXPECT_EQ(range.baseArrayLayer, c.arrayIndex);
        EXPECT_EQ(range.arrayLayerCount, c.expectedLayers);
    }
    // 20 >> 2 is 5; 4 >> 3 would be 0, so the extent is held at 1.
    EXPECT_EQ(mipExtent(20, 2), 5u);
    EXPECT_EQ(mipExtent(4, 3), 1u);
}

TEST(RenderAdapters, NamedAdapterWinsElseFirstOfTheBestKind) {
    using T = RenderDeviceType;
    struct Case {
        std::vector<RenderAdapterCandidate> adapters;
        std::string preferred;
        int expected;
    };
    // The name has to match as a whole, so AB does not pick A. Without a match, discrete beats
    // integrated and virtual beats CPU, with the first of equals winning. An UNKNOWN adapter can
    // be had only by name; alone and unnamed it gives -1.
    const Case cases[] = {
        {{{"A", T::DISCRETE}, {"B", T::DISCRETE}}, "", 0},
        {{{"A", T::DISCRETE}, {"B", T::DISCRETE}}, "B", 1},
        {{{"iGPU", T::INTEGRATED}, {"dGPU", T::DISCRETE}}, "", 1},
        {{{"iGPU", T::INTEGRATED}, {"dGPU", T::DISCRETE}}, "iGPU", 0},
        {{{"cpu", T::CPU}, {"virtual", T::VIRTUAL}}, "nothing matches", 1},
        {{{"odd", T::UNKNOWN}}, "", -1},
        {{{"odd", T::UNKNOWN}, {"cpu", T::CPU}}, "odd", 0},
        {{{"A", T::DISCRETE}, {"AB", T::DISCRETE}}, "AB", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseAdapter(c.adapters, c.preferred), c.expected) << c.preferred;
    }
    EXPECT_FALSE(prefersHDR(0x20000000ull));
    EXPECT_TRUE(prefersHDR(0x20000001ull));
}

TEST(RenderQueueFamilies, MostSpecialisedFamilyServesEachRole) {
    using namespace RenderQueueFamilyFlag;
    struct Case {
        std::vector<RenderQueueFamilyCandidate> families;
        std::array<uint32_t, 3> expected;
    };
    // The expected indices stand for graphics, compute and transfer in that order. A role no
    // family offers gets index 0, as in the last row.
    const Case cases[] = {
        {{{GRAPHICS | COMPUTE | TRANSFER, 1}, {COMPUTE | TRANSFER, 2}, {TRANSFER, 1}}, {0, 1, 2}},
        {{{GRAPHICS | COMPUTE | TRANSFER, 1}}, {0, 0, 0}},
        // A second equal family not chosen yet replaces one already chosen.
        {{{GRAPHICS | COMPUTE | TRANSFER, 2}, {GRAPHICS | COMPUTE | TRANSFER, 2}}, {0, 1, 0}},
        // More queues win among equally specialised families.
        {{{COMPUTE | TRANSFER, 1}, {COMPUTE | TRANSFER, 4}, {GRAPHICS | COMPUTE | TRANSFER | 0x8, 1}}, {2, 1, 1}},
        {{{TRANSFER, 1}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseQueueFamilies(c.families), c.expected);
    }
    EXPECT_EQ(queueCountForFamily(16), 4u);
    EXPECT_EQ(queueCountForFamily(2), 2u);
}

TEST(RenderDescriptorIndices, FlatIndicesRunThroughTheRangesInOrder) {
    // Counts 1, 4 and 2 give 7 flat indices: 0, then 1 to 4, then 5 and 6. Index 3 is therefore
    // element 3 - 1 = 2 of range 1, and index 6 is element 6 - 5 = 1 of range 2.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 4, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 3, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 3;
    RenderDescriptorIndexTable table;
    table.build(desc);
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table.rangeOf(0), 0u);
    EXPECT_EQ(table.rangeOf(3), 1u);
    EXPECT_EQ(table.arrayElementOf(3), 2u);
    EXPECT_EQ(table.rangeOf(6), 2u);
    EXPECT_EQ(table.arrayElementOf(6), 1u);
    EXPECT_EQ(descriptorRangeAllocationCount(desc, 1), 4u);

    // The variable count replaces the last range's own count of 2 and is at least 1, so size 0
    // gives 1. Earlier ranges keep their counts.
    desc.lastRangeIsBoundless = true;
    desc.boundlessRangeSize = 0;
    EXPECT_EQ(boundlessVariableCount(desc), 1u);
    EXPECT_EQ(descriptorRangeAllocationCount(desc, 2), 1u);
    desc.boundlessRangeSize = 2;
    EXPECT_EQ(descriptorRangeAllocationCount(desc, 2), 2u);
    EXPECT_EQ(descriptorRangeAllocationCount(desc, 1), 4u);
}

TEST(RenderRaytracing, InstanceRecordPacksFieldsIntoTheirBitRanges) {
    RenderTopLevelASInstance instance;
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 4; column++) {
            instance.transform[row][column] = float(row * 4 + column);
        }
    }
    // The ID and the contribution are cut to 24 bits, the mask and flags to 8, so oversized values
    // cannot spill into a neighbour: 0x1234567 with mask 0x1FF packs to 0xFF234567.
    instance.instanceID = 0x1234567;
    instance.instanceMask = 0x1FF;
    instance.instanceContributionToHitGroupIndex = 0xABCDEF01;
    instance.flags = 0x305;
    uint8_t record[RenderInstanceRecordSize];
    packAccelerationStructureInstance(instance, 0x1122334455667788ull, record);
    float transform[12];
    std::memcpy(transform, record, 48);
    EXPECT_EQ(transform[5], 5.0f);
    uint32_t words[2];
    uint64_t address;
    std::memcpy(words, record + 48, 8);
    std::memcpy(&address, record + 56, 8);
    EXPECT_EQ(words[0], 0xFF234567u);
    EXPECT_EQ(words[1], 0x05CDEF01u);
    EXPECT_EQ(address, 0x1122334455667788ull);
}

TEST(RenderRaytracing, ShaderBindingTableLaysGroupsOutInOrder) {
    // Four programs with 8-byte handles whose bytes are the program number.
    uint8_t handles[4 * 8];
    for (int i = 0; i < 32; i++) {
        handles[i] = uint8_t(i / 8 + 1);
    }
    const RenderPipelineProgram rayGen[] = {3};
    const RenderPipelineProgram miss[] = {1, 0};
    const RenderPipelineProgram hit[] = {2};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 2};
    groups.hitGroup = {hit, 1};
    RenderShaderBindingTableInfo info;
    // Each 8-byte handle gets a 32-byte record, so the groups start at 0, 32 and 96, and the
    // absent callable group has size 0. The first byte of a record is its program number plus 1.
    buildShaderBindingTable(info, groups, handles, 8, 16, 32);
    EXPECT_EQ(info.groups.rayGen.offset, 0u);
    EXPECT_EQ(info.groups.rayGen.size, 32u);
    EXPECT_EQ(info.groups.rayGen.stride, 32u);
    EXPECT_EQ(info.groups.miss.offset, 32u);
    EXPECT_EQ(info.groups.miss.size, 64u);
    EXPECT_EQ(info.groups.hitGroup.offset, 96u);
    EXPECT_EQ(info.groups.callable.size, 0u);
    EXPECT_EQ(info.groups.callable.stride, 0u);
    ASSERT_EQ(info.tableBufferData.size(), 256u);
    EXPECT_EQ(info.tableBufferData[0], 4);
    EXPECT_EQ(info.tableBufferData[8], 0);  // padding up to the stride stays zero
    EXPECT_EQ(info.tableBufferData[32], 2);
    EXPECT_EQ(info.tableBufferData[64], 1);
    EXPECT_EQ(info.tableBufferData[96], 3);
}

TEST(RenderSwapChains, TextureCountStaysWithinTheSurfaceLimits) {
    struct Case {
        uint32_t requested, minimum, maximum, expected;
    };
    // If the limits contradict each other, the minimum wins: 2 with minimum 3 and maximum 1 gives
    // 3.
    const Case cases[] = {
        {3, 2, 0, 3},  // no upper limit: the request stands
        {3, 2, 2, 2},
        {1, 2, 3, 2},
        {8, 2, 4, 4},
        {2, 3, 1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseSwapChainTextureCount(c.requested, c.minimum, c.maximum), c.expected);
    }
}

TEST(RenderSwapChains, PresentWaitTargetsTheFrameBeforeTheLatency) {
    // The target is the present number + 1 - latency: 5 + 1 - 2 = 4. It stops at 0, and latency 0
    // gives 0.
    EXPECT_EQ(presentWaitTarget(5, 2), 4u);
    EXPECT_EQ(presentWaitTarget(1, 2), 0u);
    EXPECT_EQ(presentWaitTarget(3, 0), 0u);
    EXPECT_EQ(presentWaitTarget(1, 1), 1u);
    // 1e9 / 16666667 is just under 60, so the result is rounded and not truncated; a cycle of 0
    // gives 0 instead of a division by zero.
    EXPECT_EQ(refreshRateFromCycle(16666667), 60u);
    EXPECT_EQ(refreshRateFromCycle(6944444), 144u);
    EXPECT_EQ(refreshRateFromCycle(0), 0u);
}

TEST(RenderQueries, TimestampsConvertByTheTickPeriod) {
    // 123456789 needs 27 bits, more than a float holds exactly, so the product cannot be formed in
    // float.
    EXPECT_EQ(timestampToNanoseconds(123456789, timestampTickFactor(1.0f)), 123456789u);
    EXPECT_EQ(timestampToNanoseconds(1000, timestampTickFactor(0.5f)), 500u);
    // Large tick counts do not overflow the product.
    EXPECT_EQ(timestampToNanoseconds(1ull << 60, timestampTickFactor(2.0f)), 1ull << 61);
}

TEST(RenderMultisampling, SampleLocationsMapIntoTheDeviceRange) {
    // Positions run from -8 to 7 in sixteenths of a pixel: (0 + 8) / 16 = 0.5.
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(-8, 0.0f, 0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(7, 0.0f, 0.9375f), 0.9375f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(0, 0.0f, 0.9375f), 0.5f);
}
