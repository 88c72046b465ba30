// Tests of the Direct3D 12 backend's device-free rules: heaps, states, views, range and block allocation.
#include "kiln/d3d12/d3d12_rules.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace d3d12_rules_test {
using namespace kiln;

// The native enum has no unknown heap type, so UNKNOWN has to resolve to something creatable and
// falls back to DEFAULT.
TEST(D3D12Rules, HeapTypesMapUnknownToDefault) {
    EXPECT_EQ(d3d12HeapType(RenderHeapType::DEFAULT), D3D12HeapTypeValue::DEFAULT);
    EXPECT_EQ(d3d12HeapType(RenderHeapType::UPLOAD), D3D12HeapTypeValue::UPLOAD);
    EXPECT_EQ(d3d12HeapType(RenderHeapType::READBACK), D3D12HeapTypeValue::READBACK);
    // 5 is the native value of D3D12_HEAP_TYPE_GPU_UPLOAD, written as a number here rather than
    // through D3D12HeapTypeValue.
    EXPECT_EQ(d3d12HeapType(RenderHeapType::GPU_UPLOAD), 5u);
    EXPECT_EQ(d3d12HeapType(RenderHeapType::UNKNOWN), D3D12HeapTypeValue::DEFAULT);
}

// Direct3D 12 wants constant buffer views sized in multiples of 256 bytes, so the buffer itself is
// widened to let a view cover its last bytes. 100 becomes 256, 512 is already a multiple and
// stays, and 257 spills into a second block and becomes 512. CONSTANT triggers this even when
// combined with other flags, while a vertex buffer keeps its exact size.
TEST(D3D12Rules, ConstantBuffersOccupyWhole256ByteBlocks) {
    struct Case { uint64_t size; RenderBufferFlags flags; uint64_t width; };
    const Case cases[] = {
        {100, RenderBufferFlag::CONSTANT, 256},
        {512, RenderBufferFlag::CONSTANT, 512},
        {257, RenderBufferFlag::CONSTANT | RenderBufferFlag::STORAGE, 512},
        {100, RenderBufferFlag::VERTEX, 100},
    };
    for (const Case& c : cases) {
        RenderBufferDesc desc;
        desc.size = c.size;
        desc.flags = c.flags;
        // The streamed size names the failing row, since every row reports the same source line.
        EXPECT_EQ(d3d12BufferWidth(desc), c.width) << c.size;
    }
}

// Upload and readback heaps each permit one state, so the heap decides first. On a default heap
// the flags decide: acceleration structure storage must be created in its own state and cannot be
// transitioned into it later, while the other rows start in COMMON. The last column is separate
// from the state: scratch buffers start in COMMON yet still need unordered access.
TEST(D3D12Rules, BufferInitialStatesFollowHeapAndFlags) {
    struct Case { RenderHeapType heap; RenderBufferFlags flags; uint32_t state; bool unordered; };
    const Case cases[] = {
        {RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, D3D12StateValue::GENERIC_READ_BITS, false},
        {RenderHeapType::READBACK, RenderBufferFlag::NONE, D3D12StateValue::COPY_DEST, false},
        {RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE,
         D3D12StateValue::RAYTRACING_ACCELERATION_STRUCTURE, true},
        {RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH, D3D12StateValue::COMMON, true},
        {RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, D3D12StateValue::COMMON, true},
        {RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT, D3D12StateValue::COMMON, false},
    };
    for (const Case& c : cases) {
        RenderBufferDesc desc;
        desc.size = 64;
        desc.heapType = c.heap;
        desc.flags = c.flags;
        EXPECT_EQ(d3d12BufferInitialState(desc), c.state) << c.flags;
        EXPECT_EQ(d3d12BufferAllowsUnorderedAccess(c.flags), c.unordered) << c.flags;
    }
}

// A depth format cannot be used for a shader resource view, so reads go through the float format
// with the same bit layout. With stencil present, the typeless X8X24 part keeps the texel size
// while exposing depth alone. A colour format passes through unchanged.
TEST(D3D12Rules, DepthViewsAreReadAsFloat) {
    EXPECT_EQ(d3d12ViewReadFormat(toDXGI(RenderFormat::D32_FLOAT)), D3D12FormatValue::R32_FLOAT);
    EXPECT_EQ(d3d12ViewReadFormat(toDXGI(RenderFormat::D32_FLOAT_S8_UINT)), D3D12FormatValue::R32_FLOAT_X8X24_TYPELESS);
    EXPECT_EQ(d3d12ViewReadFormat(D3D12FormatValue::D32_FLOAT_S8X24_UINT), D3D12FormatValue::R32_FLOAT_X8X24_TYPELESS);
    EXPECT_EQ(d3d12ViewReadFormat(toDXGI(RenderFormat::R8G8B8A8_UNORM)), toDXGI(RenderFormat::R8G8B8A8_UNORM));
}

// The texture has 5 mips and 6 layers, and 0xFFFFFFFF asks for everything that remains. Starting
// at mip 2 and layer 4 therefore gives 5 - 2 = 3 mips and 6 - 4 = 2 layers. A request that already
// fits, such as 2 mips from mip 1, is kept as it is.
TEST(D3D12Rules, ViewRangesStopAtTheTextureEnd) {
    RenderTextureDesc texture;
    texture.mipLevels = 5;
    texture.arraySize = 6;
    struct Case { uint32_t mipSlice, mipLevels, arrayIndex, arraySize; uint32_t wantMips, wantLayers; };
    const Case cases[] = {
        {0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 5, 6},
        {2, 0xFFFFFFFFu, 4, 0xFFFFFFFFu, 3, 2},
        {1, 2, 1, 3, 2, 3},
        {7, 1, 9, 1, 0, 0},  // past the end: empty, not wrapped around
    };
    for (const Case& c : cases) {
        RenderTextureViewDesc view;
        view.mipSlice = c.mipSlice;
        view.mipLevels = c.mipLevels;
        view.arrayIndex = c.arrayIndex;
        view.arraySize = c.arraySize;
        const D3D12ViewRange range = d3d12ViewRange(texture, view);
        EXPECT_EQ(range.mipLevels, c.wantMips);
        EXPECT_EQ(range.arraySize, c.wantLayers);
        // The start positions come back unclamped, even in the row that begins past the end; an
        // empty range is signalled by its counts alone.
        EXPECT_EQ(range.mipSlice, c.mipSlice);
        EXPECT_EQ(range.arrayIndex, c.arrayIndex);
    }
}

// Each component takes three bits, red lowest, and bit 12 is set in every mapping so that an
// all-zero value cannot be mistaken for a valid one. Sources 0 to 3 select red to alpha, 4 forces
// zero and 5 forces one.
TEST(D3D12Rules, ComponentMappingsEncodeThreeBitsPerComponent) {
    RenderComponentMapping identity;
    // A default-constructed mapping is the identity: 0 | 1 << 3 | 2 << 6 | 3 << 9 | 1 << 12 =
    // 0x1688.
    EXPECT_EQ(d3d12ComponentMapping(identity), 0x1688u);
    RenderComponentMapping swapped;
    swapped.r = RenderSwizzle::B;
    swapped.g = RenderSwizzle::G;
    swapped.b = RenderSwizzle::R;
    swapped.a = RenderSwizzle::ONE;
    // Blue is 2, green 1, red 0 and the constant one is 5, so the value is 2 | 1 << 3 | 0 << 6 | 5
    // << 9 | 1 << 12 = 0x1A0A.
    EXPECT_EQ(d3d12ComponentMapping(swapped), 0x1A0Au);
    RenderComponentMapping zeros;
    zeros.r = zeros.g = zeros.b = zeros.a = RenderSwizzle::ZERO;
    EXPECT_EQ(d3d12ComponentMapping(zeros), 0x1000u | 4u | (4u << 3) | (4u << 6) | (4u << 9));
}

// A shader record starts with a 32-byte identifier, followed by 8 bytes for each argument, and the
// stride rounds up to 64. Four arguments fill 32 + 32 = 64 exactly; a fifth makes 72 and doubles
// the stride to 128. Acceleration structure sizes round up to 256 in the same way, with exact
// multiples left alone.
TEST(D3D12Rules, ShaderRecordStrideAndBuildSizesRoundUp) {
    EXPECT_EQ(d3d12ShaderRecordStride(0), 64u);
    EXPECT_EQ(d3d12ShaderRecordStride(4), 64u);
    EXPECT_EQ(d3d12ShaderRecordStride(5), 128u);
    EXPECT_EQ(d3d12AccelerationStructureAlign(1), 256u);
    EXPECT_EQ(d3d12AccelerationStructureAlign(512), 512u);
}

// Four allocations from an empty range are laid out back to back, which fixes the offsets the
// later steps depend on. Freeing the second one then leaves two candidates of different size, so
// the choice between them becomes visible.
TEST(D3D12FreeRanges, BestFitTakesTheSmallestBlockThatFits) {
    D3D12FreeRangeAllocator ranges(100);
    const uint64_t a = ranges.allocate(10);
    const uint64_t b = ranges.allocate(30);
    const uint64_t c = ranges.allocate(5);
    const uint64_t d = ranges.allocate(20);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 10u);
    EXPECT_EQ(c, 40u);
    EXPECT_EQ(d, 45u);
    ranges.free(b, 30);  // a 30-block at 10; the tail at 65 holds 35
    // Both free blocks could hold 25, but the 30-block is the tighter fit and wins over the
    // 35-block at the tail. It leaves a 5-unit remainder at 35.
    EXPECT_EQ(ranges.allocate(25), 10u);
    // The 5 units left at 35 are too small, so this comes from the tail at 65 and leaves 2 units
    // at 98. The 7 units counted below are those two remainders together.
    EXPECT_EQ(ranges.allocate(33), 65u);
    EXPECT_EQ(ranges.freeSize(), 100u - 10 - 25 - 5 - 20 - 33);
}

// The outer thirds are freed first, so that the middle one has a free neighbour on each side when
// it is returned. One free must then join three pieces into one; merging with a single side would
// leave two blocks and the final request for 30 would fail.
TEST(D3D12FreeRanges, FreedRangesMergeWithBothNeighbours) {
    D3D12FreeRangeAllocator ranges(30);
    const uint64_t a = ranges.allocate(10);
    const uint64_t b = ranges.allocate(10);
    const uint64_t c = ranges.allocate(10);
    // A full allocator answers with INVALID, which has to be told apart from 0, a valid offset.
    EXPECT_EQ(ranges.allocate(1), D3D12FreeRangeAllocator::INVALID);
    ranges.free(a, 10);
    ranges.free(c, 10);
    EXPECT_EQ(ranges.freeBlockCount(), 2u);
    EXPECT_EQ(ranges.allocate(15), D3D12FreeRangeAllocator::INVALID);  // 20 free, but not in one piece
    ranges.free(b, 10);
    EXPECT_EQ(ranges.freeBlockCount(), 1u);
    EXPECT_EQ(ranges.allocate(30), 0u);
}

// Four threads take 1000 single units each from a range of exactly 4000, so every request must
// succeed and every offset must come out once. A lost update inside the allocator would show up as
// a duplicate, an INVALID or a wrong remaining size.
TEST(D3D12FreeRanges, ConcurrentAllocationsNeverOverlap) {
    D3D12FreeRangeAllocator ranges(4 * 1000);
    // The outer vector gets its full size before any thread starts. Each thread then appends to
    // its own inner list, so the allocator is the one object they all modify.
    std::vector<std::vector<uint64_t>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads are running. The
        // references stay valid since all threads are joined before the locals go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                results[t].push_back(ranges.allocate(1));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<uint64_t> seen;
    for (const auto& list : results) {
        for (uint64_t offset : list) {
            EXPECT_NE(offset, D3D12FreeRangeAllocator::INVALID);
            // insert() reports false in second when the offset is already present, which means
            // that two callers were given the same unit.
            EXPECT_TRUE(seen.insert(offset).second);
        }
    }
    EXPECT_EQ(ranges.freeSize(), 0u);
}

// One block of four placement units is the whole pool. The 1000-byte resource occupies a full
// unit, the next takes the remaining three, and then even one byte is refused because no second
// block may be added.
TEST(D3D12Blocks, BlockCountLimitRefusesPlacementsThatDoNotFit) {
    D3D12BlockSuballocator::Config config;
    config.blockSize = 4 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT;
    config.maxBlockCount = 1;
    D3D12BlockSuballocator blocks(config);
    bool newBlock = false;
    auto first = blocks.allocate(1000, 0, newBlock);
    EXPECT_TRUE(first.valid);
    EXPECT_TRUE(newBlock);
    auto second = blocks.allocate(3 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT, 0, newBlock);
    EXPECT_TRUE(second.valid);
    EXPECT_FALSE(newBlock);
    EXPECT_EQ(second.offset, D3D12BlockSuballocator::PLACEMENT_ALIGNMENT);
    EXPECT_FALSE(blocks.allocate(1, 0, newBlock).valid);
    EXPECT_EQ(blocks.blockCount(), 1u);
    // Returning the first unit opens a hole at the front of the full block, and the next small
    // resource can use it without a new block.
    blocks.free(first);
    EXPECT_TRUE(blocks.allocate(1, 0, newBlock).valid);
}

// With maxBlockCount left at its default the pool may grow. A resource of five units does not fit
// the configured two-unit block, so its block is made larger to hold it, while later blocks go
// back to the configured size.
TEST(D3D12Blocks, UnlimitedPoolsAddBlocksLargeEnoughForTheResource) {
    D3D12BlockSuballocator::Config config;
    config.blockSize = 2 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT;
    D3D12BlockSuballocator blocks(config);
    bool newBlock = false;
    auto big = blocks.allocate(5 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT, 0, newBlock);
    // The checks below look up the block through big.block, which has a meaning only for a valid
    // allocation, so the test stops here on failure.
    ASSERT_TRUE(big.valid);
    EXPECT_TRUE(newBlock);
    EXPECT_GE(blocks.blockSizeOf(big.block), 5 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT);
    auto small = blocks.allocate(1, 0, newBlock);
    EXPECT_TRUE(small.valid);
    EXPECT_TRUE(newBlock);  // the big block is exactly as large as its resource
    EXPECT_EQ(blocks.blockSizeOf(small.block), 2 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT);
    EXPECT_EQ(blocks.blockCount(), 2u);
}

// A linear block hands out space by moving forward and does not search for holes. Its space comes
// back as a whole once the last live allocation is freed, so one long-lived resource holds up the
// entire block.
TEST(D3D12Blocks, LinearBlocksFillFrontToBackAndRestartWhenEmpty) {
    D3D12BlockSuballocator::Config config;
    config.blockSize = 4 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT;
    config.maxBlockCount = 1;
    config.linear = true;
    D3D12BlockSuballocator blocks(config);
    bool newBlock = false;
    auto a = blocks.allocate(1, 0, newBlock);
    auto b = blocks.allocate(1, 0, newBlock);
    EXPECT_EQ(b.offset, a.offset + D3D12BlockSuballocator::PLACEMENT_ALIGNMENT);
    blocks.free(a);  // linear space is not reused while anything lives in the block
    auto c = blocks.allocate(1, 0, newBlock);
    EXPECT_EQ(c.offset, 2 * D3D12BlockSuballocator::PLACEMENT_ALIGNMENT);
    blocks.free(b);
    blocks.free(c);
    // With a, b and c all gone the block is empty and filling restarts at 0. Without that restart
    // the next offset would be 3 units.
    EXPECT_EQ(blocks.allocate(1, 0, newBlock).offset, 0u);
}

// An alignment of 0 in the other calls means the ordinary placement unit; here a resource asks for
// 64 units instead. Both the linear and the general strategy must skip ahead to that boundary, and
// the 256-unit block leaves ample room for the gap.
TEST(D3D12Blocks, StricterAlignmentsArePlacedOnTheirBoundary) {
    const uint64_t unit = D3D12BlockSuballocator::PLACEMENT_ALIGNMENT;
    for (bool linear : {false, true}) {
        D3D12BlockSuballocator::Config config;
        config.blockSize = 256 * unit;
        config.linear = linear;
        D3D12BlockSuballocator blocks(config);
        bool newBlock = false;
        // This small resource stays allocated and occupies the start of the block. Otherwise
        // offset 0 would satisfy the 64-unit alignment by accident and prove nothing.
        blocks.allocate(1, 0, newBlock);
        auto aligned = blocks.allocate(unit, 64 * unit, newBlock);
        ASSERT_TRUE(aligned.valid);
        EXPECT_EQ(aligned.offset % (64 * unit), 0u) << linear;
        EXPECT_NE(aligned.offset, 0u);
    }
}

// After the first free, the heap has 4 slots at 0 and 8 at 8. The pair goes into the smaller
// block, which keeps the 8 slots whole for the later request.
TEST(D3D12FreeRanges, SixteenDescriptorHeapPrefersTheSmallerFreedBlock) {
    D3D12FreeRangeAllocator ranges(16);
    EXPECT_EQ(ranges.allocate(4), 0u);
    EXPECT_EQ(ranges.allocate(4), 4u);
    ranges.free(0, 4);
    EXPECT_EQ(ranges.allocate(2), 0u);
    EXPECT_EQ(ranges.freeBlockCount(), 2u);
    // Ten slots are free, but as 2 at offset 2 and 8 at offset 8, so nine in a row do not exist.
    // The next two requests match those blocks exactly and empty the heap.
    EXPECT_EQ(ranges.allocate(9), D3D12FreeRangeAllocator::INVALID);
    EXPECT_EQ(ranges.allocate(8), 8u);
    EXPECT_EQ(ranges.allocate(2), 2u);
    EXPECT_EQ(ranges.freeSize(), 0u);
}

// Direct3D 12 keeps samplers in a heap of their own, so the layout counts the two kinds separately
// and each starts at slot 0. The textures take view slots 0 and 1. The sampler at index 2 does not
// use up a view slot, so the constant buffer at index 3 gets view slot 2, not 3.
TEST(D3D12DescriptorSets, SamplersAndViewsTakeSlotsInTheirOwnHeaps) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 2, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 2, nullptr},
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 3, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 3;
    D3D12DescriptorSetLayout layout;
    layout.build(desc);
    EXPECT_EQ(layout.viewCount, 3u);
    EXPECT_EQ(layout.samplerCount, 1u);
    EXPECT_EQ(layout.typeOf(2), RenderDescriptorRangeType::SAMPLER);
    EXPECT_EQ(layout.heapIndexOf(2), 0u);
    EXPECT_EQ(layout.typeOf(3), RenderDescriptorRangeType::CONSTANT_BUFFER);
    EXPECT_EQ(layout.heapIndexOf(3), 2u);
}

// For a boundless last range the declared count of 1 gives way to boundlessRangeSize, so the views
// number 2 + 1000 = 1002. The per-index table still ends at the range's first entry, 2, and larger
// indices are worked out from that last entry.
TEST(D3D12DescriptorSets, BoundlessLastRangeRunsOnPastItsEntry) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 2, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 1, 2, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    desc.lastRangeIsBoundless = true;
    desc.boundlessRangeSize = 1000;
    D3D12DescriptorSetLayout layout;
    layout.build(desc);
    EXPECT_EQ(layout.viewCount, 1002u);
    EXPECT_EQ(layout.descriptorTypeMaxIndex, 2u);
    // Steps of 37 sample the range cheaply and still reach its final element, since 27 * 37 = 999.
    for (uint32_t k = 0; k < 1000; k += 37) {
        EXPECT_EQ(layout.heapIndexOf(2 + k), 2 + k);
        EXPECT_EQ(layout.typeOf(2 + k), RenderDescriptorRangeType::TEXTURE);
    }
}

// An immutable sampler belongs to the root signature, so it needs no descriptor in the set. Its
// index reports UNKNOWN, and the texture behind it still gets the first view slot.
TEST(D3D12DescriptorSets, ImmutableSamplersTakeNoSlotAndEmptySetsResolveToNothing) {
    int stand_in = 0;
    // The pointer leads to an int, not to a sampler object, so build() may test or copy it but
    // must not read through it.
    const RenderSampler* immutable[] = {reinterpret_cast<const RenderSampler*>(&stand_in)};
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::SAMPLER, 1, 0, immutable},
        {RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    D3D12DescriptorSetLayout layout;
    layout.build(desc);
    EXPECT_EQ(layout.samplerCount, 0u);
    EXPECT_EQ(layout.viewCount, 1u);
    EXPECT_EQ(layout.typeOf(0), RenderDescriptorRangeType::UNKNOWN);
    EXPECT_EQ(layout.heapIndexOf(1), 0u);

    D3D12DescriptorSetLayout empty;
    empty.build(RenderDescriptorSetDesc());
    // Nothing was laid out, so the lookup must handle an index with no entry before it and return
    // UNKNOWN instead of reading outside the table.
    EXPECT_EQ(empty.typeOf(5), RenderDescriptorRangeType::UNKNOWN);
    EXPECT_EQ(empty.viewCount + empty.samplerCount, 0u);
}

// The native filter is a set of bits: 0x1 for linear mip, 0x4 for linear mag, 0x10 for linear min,
// 0x40 for anisotropic and 0x80 for comparison. Linear min and mip with nearest mag give 0x10 +
// 0x1 = 0x11; comparison with linear mag gives 0x80 + 0x4 = 0x84. Without comparison the function
// is 1 (never), and without anisotropy the maximum drops to 1, whatever the description holds.
TEST(D3D12Samplers, FiltersAddressModesAndComparisonsMapToNativeValues) {
    struct Case { bool anisotropy, comparison; RenderFilter min, mag; RenderMipmapMode mip; uint32_t filter, func, aniso; };
    const Case cases[] = {
        {true, true, RenderFilter::LINEAR, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, 0xD5, 4, 16},
        {true, false, RenderFilter::LINEAR, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, 0x55, 1, 16},
        {false, false, RenderFilter::LINEAR, RenderFilter::NEAREST, RenderMipmapMode::LINEAR, 0x11, 1, 1},
        {false, true, RenderFilter::NEAREST, RenderFilter::LINEAR, RenderMipmapMode::NEAREST, 0x84, 4, 1},
    };
    for (const Case& c : cases) {
        RenderSamplerDesc desc;
        desc.anisotropyEnabled = c.anisotropy;
        desc.comparisonEnabled = c.comparison;
        desc.minFilter = c.min;
        desc.magFilter = c.mag;
        desc.mipmapMode = c.mip;
        const D3D12SamplerValues values = d3d12SamplerValues(desc);
        EXPECT_EQ(values.filter, c.filter);
        EXPECT_EQ(values.comparisonFunc, c.func);
        EXPECT_EQ(values.maxAnisotropy, c.aniso);
    }
    RenderSamplerDesc desc;
    desc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    desc.addressV = RenderTextureAddressMode::UNKNOWN;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    const D3D12SamplerValues values = d3d12SamplerValues(desc);
    EXPECT_EQ(values.addressU, 5u);
    // 1 is the native wrap mode, the fallback for an address mode that has no native equivalent.
    EXPECT_EQ(values.addressV, 1u);
    EXPECT_EQ(values.borderColor[0], 1.0f);
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    // Opaque black differs from a zeroed colour in its alpha alone, hence the check of component 3
    // as well as 0.
    EXPECT_EQ(d3d12SamplerValues(desc).borderColor[3], 1.0f);
    EXPECT_EQ(d3d12SamplerValues(desc).borderColor[0], 0.0f);
}

// Root parameters are numbered in a fixed order that command recording has to match. Here 0 and 1
// are the push constants, 2 and 3 the view and sampler tables of set 0, 4 the sampler table of set
// 1, and 5 the root descriptor.
TEST(D3D12RootSignatures, ParametersRunConstantsThenSetTablesThenRootDescriptors) {
    const RenderPushConstantRange constants[] = {{0, 0, 0, 16, RenderShaderStageFlag::VERTEX},
                                                 {1, 0, 16, 6, RenderShaderStageFlag::PIXEL}};
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 2, nullptr},
    };
    const RenderDescriptorRange samplerOnly[] = {{RenderDescriptorRangeType::SAMPLER, 2, 0, nullptr}};
    RenderDescriptorSetDesc sets[2];
    sets[0].descriptorRanges = ranges;
    sets[0].descriptorRangesCount = 3;
    sets[1].descriptorRanges = samplerOnly;
    sets[1].descriptorRangesCount = 1;
    sets[1].lastRangeIsBoundless = true;
    const RenderRootDescriptorDesc roots[] = {{3, 1, RenderRootDescriptorType::UNORDERED_ACCESS}};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = constants;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.rootDescriptorDescs = roots;
    desc.rootDescriptorDescsCount = 1;
    desc.allowInputLayout = true;
    D3D12RootSignatureLayout layout;
    layout.build(desc);
    // A wrong count stops the test here, because indexing the vector past its end below would be
    // undefined behaviour.
    ASSERT_EQ(layout.parameters.size(), 6u);
    EXPECT_EQ(layout.parameters[0].type, D3D12RootValue::PARAMETER_CONSTANTS);
    EXPECT_EQ(layout.parameters[1].valueCount, 2u);  // 6 bytes take two 32-bit values
    // Set 1 has no views, yet its entry is 4, the next free parameter index at that point, which
    // its sampler table then takes. An entry in this list therefore does not prove that the set
    // has a view table.
    EXPECT_EQ(layout.setViewRootIndices, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(layout.setSamplerRootIndices, (std::vector<uint32_t>{3, 4}));
    ASSERT_EQ(layout.viewRanges.size(), 2u);
    EXPECT_EQ(layout.viewRanges[0].rangeType, D3D12RootValue::RANGE_CBV);
    EXPECT_EQ(layout.viewRanges[1].rangeType, D3D12RootValue::RANGE_SRV);
    // The constant buffer occupies slot 0 of the same table, so the texture range starts at slot
    // 1.
    EXPECT_EQ(layout.viewRanges[1].tableOffset, 1u);
    ASSERT_EQ(layout.samplerRanges.size(), 2u);
    // lastRangeIsBoundless replaces the declared count of 2 with the unbounded marker. The
    // register space is the index of the set, so equal register numbers in different sets do not
    // collide.
    EXPECT_EQ(layout.samplerRanges[1].count, D3D12RootValue::UNBOUNDED);
    EXPECT_EQ(layout.samplerRanges[1].space, 1u);
    EXPECT_EQ(layout.rootDescriptorRootIndicesAndTypes[0].first, 5u);
    EXPECT_EQ(layout.parameters[5].type, D3D12RootValue::PARAMETER_UAV);
    EXPECT_EQ(layout.flags, D3D12RootValue::FLAG_INPUT_LAYOUT);
}

// The sampler's register, 4, moves into a static sampler and leaves no sampler range behind.
// Without ranges there is no sampler table either, so the view table for the read-write texture is
// the single root parameter.
TEST(D3D12RootSignatures, ImmutableSamplersBecomeStaticSamplersOutsideTheTables) {
    int stand_in = 0;
    const RenderSampler* immutable[] = {reinterpret_cast<const RenderSampler*>(&stand_in)};
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::SAMPLER, 1, 4, immutable},
                                            {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0, nullptr}};
    RenderDescriptorSetDesc set;
    set.descriptorRanges = ranges;
    set.descriptorRangesCount = 2;
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    desc.isLocal = true;
    D3D12RootSignatureLayout layout;
    layout.build(desc);
    ASSERT_EQ(layout.staticSamplers.size(), 1u);
    EXPECT_EQ(layout.staticSamplers[0].shaderRegister, 4u);
    EXPECT_TRUE(layout.samplerRanges.empty());
    ASSERT_EQ(layout.viewRanges.size(), 1u);
    EXPECT_EQ(layout.viewRanges[0].rangeType, D3D12RootValue::RANGE_UAV);
    EXPECT_EQ(layout.parameters.size(), 1u);
    EXPECT_EQ(layout.flags, D3D12RootValue::FLAG_LOCAL);
}

// The stages matter for SHADER_READ, where pixel shaders and the other stages have separate state
// bits: 0x80 for graphics, 0x40 for compute, and both, 0xC0, for all. DEPTH_READ adds the
// depth-read bit 0x20 to those two, so the texture can be tested against and sampled at once.
// GENERAL becomes the unordered access state only if the texture was created with that flag.
TEST(D3D12Barriers, TextureLayoutsMapToResourceStates) {
    using L = RenderTextureLayout;
    struct Case { L layout; RenderTextureFlags flags; RenderBarrierStages stages; uint32_t state; };
    const Case cases[] = {
        {L::GENERAL, RenderTextureFlag::UNORDERED_ACCESS, RenderBarrierStage::COMPUTE, 0x8},
        {L::GENERAL, RenderTextureFlag::NONE, RenderBarrierStage::COMPUTE, 0x0},
        {L::SHADER_READ, 0, RenderBarrierStage::GRAPHICS, 0x80},
        {L::SHADER_READ, 0, RenderBarrierStage::COMPUTE, 0x40},
        {L::SHADER_READ, 0, RenderBarrierStage::ALL, 0xC0},
        {L::COLOR_WRITE, 0, RenderBarrierStage::GRAPHICS, 0x4},
        {L::DEPTH_WRITE, 0, RenderBarrierStage::GRAPHICS, 0x10},
        {L::DEPTH_READ, 0, RenderBarrierStage::GRAPHICS, 0xE0},
        {L::COPY_SOURCE, 0, RenderBarrierStage::COPY, 0x800},
        {L::COPY_DEST, 0, RenderBarrierStage::COPY, 0x400},
        {L::RESOLVE_SOURCE, 0, RenderBarrierStage::COPY, 0x2000},
        {L::RESOLVE_DEST, 0, RenderBarrierStage::COPY, 0x1000},
        {L::PRESENT, 0, RenderBarrierStage::NONE, 0x0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d12TextureLayoutState(c.layout, c.flags, c.stages), c.state) << uint32_t(c.layout);
    }
}

// Several rules can match one barrier, so their order is part of the contract. An acceleration
// structure keeps its state even in a copy stage. A copy stage picks source or destination if the
// access goes one way; read and write together match neither and fall through to unordered access,
// 0x8. Vertex and constant buffers share 0x1, and index buffers have 0x2.
TEST(D3D12Barriers, BufferBarriersTakeTheFirstRuleThatApplies) {
    namespace F = RenderBufferFlag;
    namespace A = RenderBufferAccess;
    namespace S = RenderBarrierStage;
    struct Case { RenderBufferFlags flags; RenderBufferAccessBits access; RenderBarrierStages stages; uint32_t state; };
    const Case cases[] = {
        {F::ACCELERATION_STRUCTURE, A::READ, S::COPY, D3D12StateValue::RAYTRACING_ACCELERATION_STRUCTURE},
        {F::STORAGE, A::WRITE, S::COPY, 0x400},
        {F::STORAGE, A::READ, S::COPY, 0x800},
        {F::UNORDERED_ACCESS, A::READ | A::WRITE, S::COPY, 0x8},
        {F::UNORDERED_ACCESS, A::WRITE, S::COMPUTE, 0x8},
        {F::STORAGE, A::READ, S::GRAPHICS | S::COMPUTE, 0xC0},
        {F::VERTEX, A::READ, S::GRAPHICS, 0x1},
        {F::CONSTANT, A::READ, S::GRAPHICS, 0x1},
        {F::INDEX, A::READ, S::GRAPHICS, 0x2},
        {F::STORAGE, A::READ, S::GRAPHICS, 0x80},
        {F::STORAGE, A::READ, S::COMPUTE, 0x0},  // compute-only reads of a plain buffer: common
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d12BufferBarrierState(c.flags, c.access, c.stages), c.state) << c.flags << " " << c.access;
    }
}

// Two dispatches may write the same resource without any change of state, and the second still has
// to wait for the first, so an unchanged unordered access state yields a UAV barrier. If the state
// does change, the transition takes precedence. On a copy list nothing is recorded, even though
// the states differ.
TEST(D3D12Barriers, UnchangedStatesRecordNothingExceptUavBarriers) {
    EXPECT_EQ(d3d12BarrierAction(RenderCommandListType::DIRECT, 0x4, 0x4, false), D3D12BarrierAction::NONE);
    EXPECT_EQ(d3d12BarrierAction(RenderCommandListType::DIRECT, 0x8, 0x8, true), D3D12BarrierAction::UAV);
    EXPECT_EQ(d3d12BarrierAction(RenderCommandListType::COMPUTE, 0x0, 0x8, true), D3D12BarrierAction::TRANSITION);
    EXPECT_EQ(d3d12BarrierAction(RenderCommandListType::COPY, 0x0, 0x400, false), D3D12BarrierAction::NONE);
}

// 64 texels of 4 bytes give 256. BC1 stores blocks of 4 by 4 texels, so a width of 10 needs 3
// blocks, the last partly used. The result is not padded to the 256-byte pitch that texture copies
// require.
TEST(D3D12Copies, FootprintRowPitchCountsWholeBlocksForCompressedFormats) {
    EXPECT_EQ(d3d12FootprintRowPitch(RenderFormat::R8G8B8A8_UNORM, 64), 256u);
    EXPECT_EQ(d3d12FootprintRowPitch(RenderFormat::BC1_UNORM, 10), RenderFormatSize(RenderFormat::BC1_UNORM) * 3);
}

// 10,000,000 ticks at 10 MHz last one second, or 1,000,000,000 ns. A frequency of 0 is treated as
// one tick per second, which avoids a division by zero.
TEST(D3D12Queries, TimestampTicksConvertAtTheDeviceFrequency) {
    EXPECT_EQ(d3d12TicksToNanoseconds(10000000, 10000000), 1000000000u);
    EXPECT_EQ(d3d12TicksToNanoseconds(3, 1000000000), 3u);
    EXPECT_EQ(d3d12TicksToNanoseconds(5, 0), 5000000000u);
}

// An empty preferred name means no preference. Otherwise a match beats any amount of memory, but
// adapters offered earlier are still accepted provisionally in case no match turns up. The last
// row shows that a first adapter with no memory is still taken, so a choice exists whenever
// something was offered.
TEST(D3D12Adapters, MostMemoryWinsUnlessThePreferredNameIsSeen) {
    constexpr uint64_t GiB = 1ull << 30;
    struct Adapter { const char* name; uint64_t memory; };
    struct Case { std::vector<Adapter> adapters; const char* preferred; const char* chosen; size_t offered; };
    const Case cases[] = {
        {{{"small", 4 * GiB}, {"large", 8 * GiB}}, "", "large", 2},
        {{{"large", 8 * GiB}, {"small", 4 * GiB}}, "", "large", 2},
        {{{"large", 8 * GiB}, {"small", 4 * GiB}}, "small", "small", 2},
        {{{"small", 4 * GiB}, {"large", 8 * GiB}}, "small", "small", 1},  // a name match ends the search
        {{{"first", 4 * GiB}, {"second", 4 * GiB}}, "", "first", 2},     // the first of equals
        {{{"none", 0}}, "missing", "none", 1},
    };
    for (const Case& c : cases) {
        D3D12AdapterChooser chooser(c.preferred);
        std::string chosen;
        size_t offered = 0;
        for (const Adapter& adapter : c.adapters) {
            ++offered;
            // offer() returns true when this adapter becomes the current choice, so the caller
            // keeps overwriting its pick and the last accepted one stands.
            if (chooser.offer(adapter.name, adapter.memory)) {
                chosen = adapter.name;
            }
            // Asked after the offer, so the matching adapter itself is recorded and counted before
            // the loop ends.
            if (chooser.done()) {
                break;
            }
        }
        EXPECT_EQ(chosen, c.chosen) << c.preferred;
        EXPECT_EQ(offered, c.offered) << c.preferred;
    }
}

TEST(D3D12Adapters, SoftwareAndRemoteAdaptersAreNeverListed) {
    EXPECT_TRUE(d3d12AdapterListed(0));
    EXPECT_FALSE(d3d12AdapterListed(D3D12AdapterFlagValue::SOFTWARE));
    EXPECT_FALSE(d3d12AdapterListed(D3D12AdapterFlagValue::REMOTE));
}

// d3d12TrackBarrier changes the state passed by reference even when it records nothing. If the
// copy list left it at COMMON, the direct list's request for 0x400 would record a transition from
// a state the resource was no longer in.
TEST(D3D12Barriers, CopyQueueBarriersRecordNothingButMoveTheTrackedState) {
    uint32_t state = D3D12StateValue::COMMON;
    EXPECT_EQ(d3d12TrackBarrier(RenderCommandListType::COPY, state, 0x400, false), D3D12BarrierAction::NONE);
    EXPECT_EQ(state, 0x400u);
    // The next barrier on a direct list transitions from the copy destination, not from common.
    EXPECT_EQ(d3d12TrackBarrier(RenderCommandListType::DIRECT, state, 0x400, false), D3D12BarrierAction::NONE);
    EXPECT_EQ(d3d12TrackBarrier(RenderCommandListType::DIRECT, state, 0x80, false), D3D12BarrierAction::TRANSITION);
    EXPECT_EQ(state, 0x80u);
}

// Direct3D 12 does not let buffers in upload and readback heaps leave their initial state, so the
// barrier target ignores access and stages there. A copy read gives 0x800 on a default heap but
// stays GENERIC_READ on an upload heap. GPU_UPLOAD is not fixed in this way and follows the
// ordinary rules.
TEST(D3D12Barriers, UploadAndReadbackBuffersKeepTheStateTheyWereMadeIn) {
    namespace A = RenderBufferAccess;
    namespace S = RenderBarrierStage;
    struct Case { RenderHeapType heap; RenderBufferAccessBits access; RenderBarrierStages stages; uint32_t state; };
    const Case cases[] = {
        {RenderHeapType::UPLOAD, A::READ, S::COPY, D3D12StateValue::GENERIC_READ_BITS},
        {RenderHeapType::UPLOAD, A::READ, S::GRAPHICS, D3D12StateValue::GENERIC_READ_BITS},
        {RenderHeapType::READBACK, A::WRITE, S::COPY, D3D12StateValue::COPY_DEST},
        {RenderHeapType::READBACK, A::READ, S::COPY, D3D12StateValue::COPY_DEST},
        {RenderHeapType::DEFAULT, A::READ, S::COPY, 0x800},
        {RenderHeapType::GPU_UPLOAD, A::READ, S::GRAPHICS, 0x1},
    };
    for (const Case& c : cases) {
        RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = c.heap;
        desc.flags = RenderBufferFlag::VERTEX;
        const uint32_t target = d3d12BufferBarrierTarget(desc, c.access, c.stages);
        EXPECT_EQ(target, c.state) << uint32_t(c.heap);
        uint32_t tracked = d3d12BufferInitialState(desc);
        const bool fixedHeap = c.heap == RenderHeapType::UPLOAD || c.heap == RenderHeapType::READBACK;
        // Starting from the creation state, a fixed heap must produce no barrier at all, while the
        // other heaps must produce a real one. This ties the initial state and the barrier target
        // together, so changing one of them alone breaks the test.
        EXPECT_EQ(d3d12TrackBarrier(RenderCommandListType::DIRECT, tracked, target, false) == D3D12BarrierAction::NONE,
                  fixedHeap)
            << uint32_t(c.heap);
    }
}

// Heaps on tier 1 hardware cannot mix buffers, render targets and other textures. A pool there
// places resources only if it is restricted to one kind; a mixed pool has to give each resource
// its own committed allocation. Tier 2 has no such limit.
TEST(D3D12Blocks, MixedPoolsOnTierOneDevicesCommitEachResource) {
    EXPECT_TRUE(d3d12PoolPlacesResources(2, false));
    EXPECT_TRUE(d3d12PoolPlacesResources(1, true));
    EXPECT_FALSE(d3d12PoolPlacesResources(1, false));
}

} // namespace d3d12_rules_test
