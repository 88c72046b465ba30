// The workload's per-frame reset and the pair and projection bookkeeping the RSP relies on.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/workload.hpp"

namespace {

using Tessera::Workload;

// The lists are not emptied by a reset but cut to one default element, so a draw call that has set
// no transform or viewport can still use index 0. Lists such as positions do become empty.
TEST(WorkloadRecords, ResetLeavesIndexZeroOfEveryTransformListValid) {
    Workload workload;
    // Leave something behind in a vertex list, a transform list, the address map and the pairs, so
    // that a reset skipping one of them shows.
    workload.drawData.positions.assign(30, 1.0f);
    workload.drawData.viewProjTransforms.resize(5);
    workload.transformAddressMap.emplace(1, 2);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.reset();
    const Tessera::DrawData& d = workload.drawData;
    EXPECT_TRUE(d.positions.empty());
    for (size_t size : {d.viewProjTransforms.size(), d.viewTransforms.size(), d.projTransforms.size(), d.worldTransforms.size(),
                        d.rspViewports.size(), d.viewportClipRatios.size(), d.viewportOrigins.size(), d.transformGroups.size(),
                        d.worldTransformGroups.size(), d.viewProjTransformGroups.size(), d.worldTransformVertexStarts.size()}) {
        EXPECT_EQ(size, 1u);
    }
    EXPECT_TRUE(Tessera::Matrix4x4::identity() == d.viewProjTransforms[0]);
    EXPECT_EQ(d.rspViewports[0].scale[0], 1.0f);
    EXPECT_EQ(d.viewportClipRatios[0][3], -1);
    EXPECT_EQ(d.transformGroups[0], Tessera::TransformGroup());
    // The default group carries the id 0xFFFFFFFF, so id 0 stays distinguishable from it.
    EXPECT_EQ(d.transformGroups[0].id, 0xFFFFFFFFu);
    EXPECT_TRUE(workload.transformAddressMap.empty());
    EXPECT_EQ(workload.fbPairCount, 0u);
    // With no pairs the current index is 0, not a count of 0 minus 1, which would wrap.
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    EXPECT_EQ(workload.ditherNoiseStrength, 1.0f);
}

// The second call finds the last pair without work and overwrites slot 0, so the count stays at 1
// and the address becomes 0x180000.
TEST(WorkloadRecords, AnEmptyLastPairIsReused) {
    Workload workload;
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.addFramebufferPair(0x180000, 0, 2, 320, 0x200000);
    EXPECT_EQ(workload.fbPairCount, 1u);
    EXPECT_EQ(workload.fbPairs[0].colorAddress, 0x180000u);
    // One start operation is enough to make a pair count as used, without a single draw call. The
    // next add must then open slot 1.
    workload.fbPairs[0].startOperations.push_back({1});
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    EXPECT_EQ(workload.fbPairCount, 2u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1u);
}

TEST(WorkloadRecords, ProjectionsAppendCleared) {
    Tessera::FramebufferPair pair;
    // An empty pair has no last projection to read, so even the arguments 0, 0 must not match.
    EXPECT_FALSE(pair.matchesLastProjection(0, 0));
    EXPECT_EQ(pair.addProjection(3, 1), 0u);
    // A leftover value for the check after clear(): slot 0 is handed out again and must come back
    // with a count of 0, not 4.
    pair.projections[0].drawCallCount = 4;
    EXPECT_EQ(pair.addProjection(3, 2), 1u);
    EXPECT_TRUE(pair.matchesLastProjection(3, 2));
    // The projection (3, 1) is still in slot 0, but only the last one is compared.
    EXPECT_FALSE(pair.matchesLastProjection(3, 1));
    pair.clear();
    EXPECT_EQ(pair.addProjection(0, 4), 0u);
    EXPECT_EQ(pair.projections[0].drawCallCount, 0u);
    EXPECT_TRUE(pair.drawColorRect.isNull());
}

} // namespace

#include "emulation/draw_call_keys.hpp"

namespace {

TEST(WorkloadRecords, TheAddressMapFindsEveryTransformOfAnAddressInRecordingOrder) {
    Tessera::TransformAddressMap map;
    using Transforms = std::vector<uint32_t>;
    // Copies the whole range for an address in iteration order; an address that was not recorded
    // gives an empty list.
    auto transformsAt = [&map](uint32_t address) {
        Transforms found;
        const auto [first, last] = map.equal_range(address);
        for (auto it = first; it != last; ++it) found.push_back(it->second);
        return found;
    };
    // Addresses out of order, and one recorded again after a look-up.
    for (const auto& [address, transform] : {std::pair{0x300u, 0u}, {0x100u, 1u}, {0x300u, 2u}, {0x200u, 3u}, {0x100u, 4u}}) {
        map.emplace(address, transform);
    }
    EXPECT_EQ(transformsAt(0x100), (Transforms{1, 4}));
    EXPECT_EQ(transformsAt(0x300), (Transforms{0, 2}));
    // Recording after look-ups must not disturb the order: 5 goes behind 1 and 4.
    map.emplace(0x100, 5);
    map.emplace(0x400, 6);
    EXPECT_EQ(transformsAt(0x100), (Transforms{1, 4, 5}));
    // 0x250 lies between the recorded 0x200 and 0x300, so a search that settles for a neighbour
    // would be caught.
    EXPECT_EQ(transformsAt(0x250), Transforms());
    EXPECT_EQ(map.count(0x400), 1u);
    EXPECT_EQ(map.size(), 7u);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(transformsAt(0x100), Transforms());
}

// The call's tiles are 2, 3, 4 and 5. Tiles 2 and 4 give their hashes 0x102 and 0x104, tile 3
// gives 0 because it is a copy, and tile 5 gives 0 because the list ends at 4. Each hash keeps its
// position, so a skipped tile does not move the later ones up.
TEST(DrawCallKeys, KeysTakeTheCallsWordsAndTheHashesOfItsOwnTiles) {
    std::vector<Tessera::DrawCallTile> tiles(5);
    for (size_t k = 0; k < tiles.size(); k++) tiles[k].textureHash = 0x100 + k;
    tiles[3].tileCopyUsed = 1; // a framebuffer tile copy has no TMEM hash to key
    Tessera::DrawCall call;
    call.colorCombiner = {0xFC121824, 0xFF33FFFF};
    call.otherModeL = 0x00504240;
    call.otherModeH = 0x00080CFF;
    call.geometryMode = 0x22205;
    call.tileStart = 2;
    call.tileCount = 4; // the last one lies past the list
    const Tessera::DrawCallKey key = Tessera::drawCallKey(call, tiles);
    EXPECT_EQ(key.combineL, 0xFC121824u);
    EXPECT_EQ(key.combineH, 0xFF33FFFFu);
    EXPECT_EQ(key.otherModeL, 0x00504240u);
    EXPECT_EQ(key.otherModeH, 0x00080CFFu);
    EXPECT_EQ(key.geometryMode, 0x22205u);
    EXPECT_EQ(key.tmemHashes[0], 0x102u);
    EXPECT_EQ(key.tmemHashes[1], 0u);
    EXPECT_EQ(key.tmemHashes[2], 0x104u);
    EXPECT_EQ(key.tmemHashes[3], 0u);

    // The steps are 1024 and -1024: the size decides, so a mirrored rectangle counts as unit too.
    // 0x0200 is half of that and must fail, although the other axis still fits.
    call.rectDsdx = 0x0400;
    call.rectDtdy = int16_t(0xFC00);
    EXPECT_TRUE(Tessera::hasUnitTextureSteps(call));
    call.rectDtdy = 0x0200;
    EXPECT_FALSE(Tessera::hasUnitTextureSteps(call));
}

} // namespace
