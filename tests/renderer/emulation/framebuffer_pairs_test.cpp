// Framebuffer pairs: when they close and what they record of their framebuffers, the check for
// framebuffers the CPU rewrote when a list starts, and the replay of loads and hashing of tiles.
#include <gtest/gtest.h>

#include <cstring>

#include "draw_bench.hpp"
#include "emulation/tmem_writes.hpp"
#include "textures/texture_cache.hpp"

namespace framebuffer_pairs_test {
namespace {

using harness::ColorImageAt;
using harness::DepthImageAt;
using harness::DrawBench;
using Tessera::FixedPointRect;
using Tessera::FlushReason;
using Tessera::FramebufferOperation;

// Goes into the high word of the other mode and selects the fill cycle, in which a rectangle's
// lower right edge is inclusive; outside this cycle the edge is exclusive.
constexpr uint32_t Fill = 3u << 20;
// Set in the first combine word, it makes the combiner read texel 0, so that the draws get tile
// records for the replay to hash.
constexpr uint32_t Texel0InCycle1 = 1u << 5;

TEST(FramebufferPairs, ChangingAnImageClosesThePairAndStartsTheNext) {
    DrawBench bench;
    bench.rdp().fillRect(0, 0, 40, 40);
    bench.rdp().setColorImage(0, 2, 320, 0x180000);
    bench.rdp().fillRect(0, 0, 40, 40);
    ASSERT_EQ(bench.workload().fbPairCount, 2u);
    EXPECT_EQ(bench.workload().closedPairCount, 1u);
    EXPECT_EQ(bench.pair(0).flushReason, uint32_t(FlushReason::ColorImageChanged));
    EXPECT_EQ(bench.pair(0).drawCallCount, 1u);
    EXPECT_EQ(bench.pair(1).colorAddress, 0x180000u);
    EXPECT_EQ(bench.pair(1).depthAddress, DepthImageAt);

    // A depth change closes with its own reason and marks the pair attribute.
    bench.rdp().setDepthImage(0x280000);
    // Cleared so that the mask compared below holds just what the check itself marks, without the
    // bits of earlier draws.
    bench.state.drawAttributeChanges.clear();
    bench.rdp().checkFramebufferPair();
    EXPECT_EQ(bench.pair(1).flushReason, uint32_t(FlushReason::DepthImageChanged));
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, Tessera::drawAttributeBit(Tessera::DrawAttribute::FramebufferPair));
    EXPECT_EQ(bench.workload().fbPairCount, 3u);
    EXPECT_STREQ(Tessera::flushReasonText(bench.pair(0).flushReason), "The color image was changed.");
    EXPECT_STREQ(Tessera::flushReasonText(9), "No valid reason provided.");
}

TEST(FramebufferPairs, AClosedPairThatDrewNothingIsReusedOpen) {
    DrawBench bench;
    bench.rdp().fillRect(0, 0, 40, 40);
    bench.rdp().setDepthImage(0x280000);
    bench.rdp().checkFramebufferPair();
    ASSERT_EQ(bench.workload().fbPairCount, 2u);
    // Pair 1 is closed before it drew; the next pair reuses it and can close it with its draws.
    bench.rdp().setDepthImage(0x2C0000);
    bench.rdp().checkFramebufferPair();
    // The empty pair is overwritten in place, so neither count moves: still two pairs, one of them
    // closed.
    EXPECT_EQ(bench.workload().fbPairCount, 2u);
    EXPECT_EQ(bench.workload().closedPairCount, 1u);
    EXPECT_EQ(bench.pair(1).depthAddress, 0x2C0000u);
    bench.rdp().fillRect(0, 0, 40, 40);
    bench.state.fullSync();
    EXPECT_EQ(bench.pair(1).flushReason, uint32_t(FlushReason::ProcessedAllLists));
    EXPECT_EQ(bench.workload().closedPairCount, 2u);
    // The stamp is 2 for the two pairs that drew: closing the pair while it was empty did not
    // count.
    EXPECT_EQ(bench.framebuffers().framebuffers.at(ColorImageAt).lastWriteTimestamp, 2u);
}

TEST(FramebufferPairs, SubmittingTwiceDoesNothingTheSecondTime) {
    DrawBench bench;
    bench.rdp().fillRect(0, 0, 40, 40);
    bench.state.flush();
    bench.state.submitFramebufferPair(FlushReason::SamplingColorImage);
    // The address changes between the two submits: had the second one rewritten the pair, 0x4444
    // would show up in it.
    bench.state.displayListAddress = 0x4444;
    bench.state.submitFramebufferPair(FlushReason::ProcessedAllLists);
    EXPECT_EQ(bench.workload().closedPairCount, 1u);
    EXPECT_EQ(bench.pair(0).flushReason, uint32_t(FlushReason::SamplingColorImage));
    EXPECT_NE(bench.pair(0).displayListAddress, 0x4444u);
    // One lookup of address 0x100000 with a width of 320 and a height of 10, since 40 quarter
    // pixels are 10 rows.
    EXPECT_EQ(bench.logged("get 1048576 2 320 10"), 1u);
}

TEST(FramebufferPairs, APairWithoutDrawnColourLeavesItsFramebuffersAlone) {
    DrawBench bench;
    bench.rdp().setScissor(0, 0, 0, 40, 40);
    bench.rdp().fillRect(400, 400, 440, 440); // outside the scissor
    bench.state.displayListAddress = 0x5000;
    bench.state.displayListCounter = 7;
    // Both flags start at 0, so the 1 expected below must come from the submit, which marks the
    // images as changed even when nothing was drawn.
    bench.rdp().colorImage.changed = bench.rdp().depthImage.changed = 0;
    bench.log.calls.clear();
    bench.state.flush();
    bench.state.submitFramebufferPair(FlushReason::ProcessedAllLists);
    EXPECT_TRUE(bench.log.calls.empty());
    EXPECT_TRUE(bench.framebuffers().framebuffers.empty());
    EXPECT_EQ(bench.pair(0).displayListAddress, 0x5000u);
    EXPECT_EQ(bench.pair(0).displayListCounter, 7u);
    EXPECT_EQ(bench.rdp().colorImage.changed, 1);
    EXPECT_EQ(bench.rdp().depthImage.changed, 1);
}

TEST(FramebufferPairs, ClosingRecordsWhatThePairDrewIntoItsFramebuffers) {
    DrawBench bench;
    auto& manager = bench.framebuffers();
    // Another framebuffer lies inside the colour image.
    Tessera::Framebuffer* other = manager.get(ColorImageAt + 6400, 2, 64, 8);
    other->clearChangeFlags();
    bench.rdp().setOtherMode(Fill, 0);
    // 1276 / 4 = 319 and 956 / 4 = 239 are the last column and row; the fill cycle includes them,
    // which makes 320 x 240 pixels.
    bench.rdp().fillRect(0, 0, 1276, 956);
    bench.state.flush();
    bench.log.calls.clear();
    bench.state.submitFramebufferPair(FlushReason::ProcessedAllLists);

    const Tessera::Framebuffer& color = manager.framebuffers.at(ColorImageAt);
    EXPECT_EQ(color.height, 240u);
    EXPECT_EQ(color.maxDrawnBytes, 640u * 240);
    EXPECT_EQ(color.fmt, 0);
    EXPECT_EQ(color.lastWriteTimestamp, 1u);
    EXPECT_EQ(color.ditherPatternCounts[3], 1u); // a fill never dithers, whatever dither the mode names
    EXPECT_FALSE(color.widthChanged); // read and cleared
    EXPECT_TRUE(manager.framebuffers.at(ColorImageAt + 6400).overwritten);
    // A framebuffer seen for the first time has a new width: the pair must render in sync.
    EXPECT_EQ(bench.pair(0).colorSync, 1);
    EXPECT_EQ(bench.pair(0).syncRequired, 1);
    EXPECT_EQ(bench.logged("resetRegionsTMEMOverlap"), 1u);
    // Without depth use the depth image is not touched.
    EXPECT_EQ(manager.framebuffers.count(DepthImageAt), 0u);

    // The next frame on the same image: the CPU's changes shrink by the bytes drawn, and only
    // being overwritten invalidates.
    Tessera::Workload& workload = bench.workload();
    workload.start(2);
    manager.framebuffers.at(ColorImageAt).ramChangedBytes = 200000;
    bench.rdp().fillRect(0, 0, 1276, 956);
    bench.state.flush();
    bench.state.submitFramebufferPair(FlushReason::ProcessedAllLists);
    // The pair drew 640 * 240 = 153600 bytes, which no longer count as the CPU's changes, so
    // 200000 - 153600 = 46400 are left.
    EXPECT_EQ(manager.framebuffers.at(ColorImageAt).ramChangedBytes, 200000u - 640u * 240);
    EXPECT_EQ(bench.pair(0).colorSync, 0);
    EXPECT_EQ(bench.pair(0).syncRequired, 0);
}

TEST(FramebufferPairs, ASingleRowCountsOnlyTheColumnsDrawn) {
    DrawBench bench;
    bench.rdp().fillRect(0, 0, 200, 4); // 50 pixels of one row
    bench.state.flush();
    bench.state.submitFramebufferPair(FlushReason::ProcessedAllLists);
    // 50 pixels of 2 bytes are 100; counting the whole row would give 640.
    EXPECT_EQ(bench.framebuffers().framebuffers.at(ColorImageAt).maxDrawnBytes, 100u);
}

TEST(FramebufferPairs, FillRectanglesIntoTheNextPairsDepthImageAreADepthClear) {
    struct Case {
        const char* name;
        uint8_t clearedSiz;
        bool depthClear;
    };
    const Case cases[] = {{"16-bit image", 2, true}, {"32-bit image", 3, false}};
    for (const Case& c : cases) {
        DrawBench bench;
        bench.rdp().setOtherMode(Fill, 0);
        // The first pair draws into the address that the second uses as its depth image. A depth
        // clear needs the fill at that address and a pixel size of 16 bits; the second case breaks
        // the size and keeps the rest.
        bench.rdp().setColorImage(0, c.clearedSiz, 320, DepthImageAt);
        bench.rdp().fillRect(0, 0, 1276, 956);
        bench.rdp().setOtherMode(0, harness::OtherModeDepthCompare | harness::OtherModeDepthUpdate);
        bench.rdp().setColorImage(0, 2, 320, ColorImageAt);
        bench.triangle();
        bench.state.flush();
        bench.state.submitFramebufferPair(FlushReason::ProcessedAllLists);
        // Bit 0 marks the clear. It belongs to the pair that did the filling, not to the one that
        // tests depth against the result.
        EXPECT_EQ(bench.pair(0).pairFlags & 1, c.depthClear ? 1 : 0) << c.name;
        EXPECT_EQ(bench.pair(1).pairFlags & 1, 0) << c.name;
        // The depth framebuffer is stamped as a depth write.
        const Tessera::Framebuffer& depth = bench.framebuffers().framebuffers.at(DepthImageAt);
        // Format 5 and size 2 hold in the 32-bit case too: the depth write of the second pair
        // replaces the size 3 of the fill.
        EXPECT_EQ(depth.fmt, 5) << c.name;
        EXPECT_EQ(depth.siz, 2) << c.name;
    }
}

TEST(FramebufferPairs, TheListStartCheckUploadsRewrittenFramebuffersOnce) {
    DrawBench bench;
    auto& manager = bench.framebuffers();
    manager.get(0x300000, 2, 320, 240);
    manager.get(0x400000, 2, 320, 240);
    manager.changedAddresses = {0x300000, 0x400000};
    // An address in both lists is discarded rather than uploaded; 0x300000, which is in the first
    // list alone, is kept and uploaded.
    manager.rewrittenAddresses = {0x400000};
    Tessera::FramebufferTile tile;
    bench.state.pendingFramebufferOperations.push_back(FramebufferOperation::makeCreateTileCopy(3, tile));
    bench.log.calls.clear();
    bench.state.checkFramebufferChanges();
    EXPECT_EQ(bench.log.calls, (std::vector<std::string>{"logRAMChanges 0", "hashRAMChanges store", "worker begin", "uploadRAM discard",
                                                         "worker executed", "discardFramebuffer 4194304"}));
    // The framebuffers were logged into the workload's change log under the current pair.
    const auto& logged = bench.workload().ramChangeLog.entries;
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].address, 0x300000u);
    EXPECT_EQ(logged[1].address, 0x400000u);
    EXPECT_EQ(logged[1].framebufferPairIndex, 0u);
    // The operations already waiting stay; the upload's follow them.
    const auto& pending = bench.state.pendingFramebufferOperations;
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].type, uint32_t(FramebufferOperation::CreateTileCopy));
    EXPECT_EQ(pending[1].type, uint32_t(FramebufferOperation::WriteChanges));
    // Both framebuffers were logged, but a single write operation follows, for the one that is
    // kept.
    EXPECT_EQ(pending[1].writeChanges.address, 0x300000u);
    EXPECT_EQ(bench.state.pendingFramebufferDiscards, (std::vector<uint32_t>{0x400000}));
    // This flag makes the check run once per request: with it cleared, the second call below
    // returns without a single logged call.
    EXPECT_FALSE(bench.state.checkRDRAMPending);
    EXPECT_EQ(manager.framebuffers.count(0x400000), 0u);

    bench.log.calls.clear();
    bench.state.checkFramebufferChanges();
    EXPECT_TRUE(bench.log.calls.empty());

    // The next submitted pair takes both lists.
    bench.rdp().fillRect(0, 0, 40, 40);
    bench.state.flush();
    bench.state.submitFramebufferPair(FlushReason::ProcessedAllLists);
    EXPECT_EQ(bench.pair(0).startOperations.size(), 2u);
    EXPECT_EQ(bench.pair(0).discardAddresses, (std::vector<uint32_t>{0x400000}));
    EXPECT_TRUE(bench.state.pendingFramebufferOperations.empty());
    EXPECT_TRUE(bench.state.pendingFramebufferDiscards.empty());

    // Without changed framebuffers no worker runs.
    bench.state.checkRDRAMPending = true;
    manager.changedAddresses.clear();
    bench.log.calls.clear();
    bench.state.checkFramebufferChanges();
    EXPECT_EQ(bench.log.calls, (std::vector<std::string>{"logRAMChanges 0", "hashRAMChanges store"}));
}

// Replays the frame's single pair and returns its tiles.
void replayPair(DrawBench& bench, uint32_t pair = 0) {
    // Running positions in the workload's lists of loads and tiles, advanced by the replay. They
    // start at 0 and must reach the ends of both lists; a smaller number would mean that a load or
    // tile was skipped.
    uint32_t loads = 0, tiles = 0;
    bench.state.replayTextureLoads(bench.workload(), bench.pair(pair), loads, tiles);
    EXPECT_EQ(loads, bench.workload().loadOperations.size());
    EXPECT_EQ(tiles, bench.workload().drawData.drawTiles.size());
}

constexpr uint32_t TextureAt = 0x300000;

void storeTexture(uint32_t bytes) {
    // 13 is odd, so the bytes take 256 different values before they repeat, and neighbouring rows
    // of 64 bytes differ.
    for (uint32_t i = 0; i < bytes; i++) harness::storeByte(TextureAt + i, uint8_t(i * 13 + 5));
}

TEST(TextureReplay, LoadsAreReplayedInOrderAndTilesHashedFromTMEM) {
    DrawBench bench;
    storeTexture(4096);
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
    bench.rdp().setTextureImage(0, 2, 32, TextureAt);
    bench.rdp().setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // 124 / 4 = 31 is the last texel, included, so this loads 32 x 32 texels of 2 bytes. The line
    // of 8 set above counts words of 8 bytes and is one row of 64 bytes.
    bench.rdp().loadTile(7, 0, 0, 124, 124);
    bench.rdp().setTile(0, 0, 2, 8, 0, 0, 2, 2, 0, 0, 0, 0);
    bench.rdp().setTileSize(0, 0, 0, 124, 124);
    bench.triangle();
    bench.state.fullSync();
    // TMEM before the replay is whatever an earlier frame left.
    std::memset(bench.rdp().TMEM, 0x5A, sizeof(bench.rdp().TMEM));
    uint8_t expected[4096];
    std::memset(expected, 0x5A, sizeof(expected));
    // The reference is the same load applied to a buffer with the same filler, so comparing 4096
    // bytes also catches a replay that writes outside the load's area.
    Tessera::writeTileLoad(expected, bench.workload().loadOperations[0].tile, bench.workload().loadOperations[0].textureImage,
                           harness::guestMemory());
    replayPair(bench);
    EXPECT_EQ(std::memcmp(bench.rdp().TMEM, expected, sizeof(expected)), 0);
    EXPECT_EQ(bench.rdp().loadTable[0].tileIndex, 7);
    const Tessera::DrawCallTile& tile = bench.workload().drawData.drawTiles.at(0);
    Tessera::LoadTile keyed;
    keyed.siz = 2;
    keyed.line = 8;
    keyed.cms = keyed.cmt = 2;
    keyed.lrs = keyed.lrt = 124;
    EXPECT_EQ(tile.textureHash, Tessera::TextureCache::hashTMEM(expected, keyed, 32, 32, 0, 5));
}

TEST(TextureReplay, ATileLikeTheLastHashedWithNoLoadBetweenTakesItsHash) {
    DrawBench bench;
    storeTexture(4096);
    auto load = [&] {
        bench.rdp().setTextureImage(0, 2, 32, TextureAt);
        bench.rdp().setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        bench.rdp().loadTile(7, 0, 0, 124, 124);
        bench.rdp().setTile(0, 0, 2, 8, 0, 0, 2, 2, 0, 0, 0, 0);
        bench.rdp().setTileSize(0, 0, 0, 124, 124);
    };
    // Three draw calls with tiles of their own (each combiner rebuilds them), alike; a load
    // before the first and the third.
    load();
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
    bench.triangle();
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 1);
    bench.triangle();
    load();
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 2);
    bench.triangle();
    bench.state.fullSync();
    bench.log.calls.clear();
    replayPair(bench);
    const auto& tiles = bench.workload().drawData.drawTiles;
    ASSERT_EQ(tiles.size(), 3u);
    // Two dumps for three tiles: the second tile takes over the first one's hash without being
    // hashed itself. The load before the third forces a new hash, which comes out equal because
    // the same bytes were loaded.
    EXPECT_EQ(bench.logged("dumpTMEMLoad 32 32 0"), 2u);
    EXPECT_NE(tiles[0].textureHash, 0u);
    EXPECT_EQ(tiles[1].textureHash, tiles[0].textureHash);
    EXPECT_EQ(tiles[2].textureHash, tiles[0].textureHash);
}

TEST(TextureReplay, OverridesAreReportedAndOversizedTilesHashAllOfTMEM) {
    DrawBench bench;
    bench.rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
    bench.rdp().setTile(0, 0, 2, 8, 0, 0, 2, 2, 0, 0, 0, 0);
    bench.rdp().setTileSize(0, 0, 0, 124, 124);
    // The replacement is used as the tile's hash as it stands; 0xC0FFEE is the 12648430 found in
    // the log.
    bench.rdp().setTileReplacementHash(0, 0xC0FFEE);
    bench.triangle();
    // A mask of 15 samples far beyond TMEM.
    bench.rdp().clearTileReplacementHash(0);
    // A mask of 15 means 1 << 15 = 32768 samples per axis, while TMEM holds 4096 bytes. The hash
    // then covers TMEM as a whole, and rawTMEM records this.
    bench.rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 15, 15, 0, 0);
    bench.triangle();
    bench.state.fullSync();
    // Filled after the list has run and with no load in the frame, so the replay leaves these
    // bytes alone and the expected hash can be computed from them afterwards.
    for (uint32_t i = 0; i < 4096; i++) bench.rdp().TMEM[i] = uint8_t(i);
    bench.log.calls.clear();
    replayPair(bench);
    const auto& tiles = bench.workload().drawData.drawTiles;
    EXPECT_EQ(tiles[0].textureHash, 0xC0FFEEu);
    EXPECT_EQ(bench.logged("dumpKnownHash 32 32 12648430"), 1u);
    EXPECT_EQ(tiles[1].rawTMEM, 1);
    EXPECT_EQ(tiles[1].textureHash, Tessera::TextureCache::hashRawTMEM(bench.rdp().TMEM, 0, 4096));
}

struct ReinterpretBench : DrawBench {
    // A 16-bit RGBA tile copy (id 9, 64 x 32) sampled as 8-bit intensity.
    explicit ReinterpretBench(uint32_t tlut = 0) {
        Tessera::TMEMTileCopy copy;
        copy.tileCopyId = 9;
        copy.width = 64;
        copy.height = 32;
        copy.siz = 2;
        copy.fmt = 0;
        copy.reinterpret = true;
        // Format 0 and size 2 of this copy differ from the 4 and 1 of the tile set below, which is
        // what calls for a reinterpretation.
        framebuffers().scriptedCopy = copy;
        rdp().setCombine(0xFC000000 | Texel0InCycle1, 0);
        rdp().setOtherMode(tlut, 0);
        rdp().setTile(0, 4, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    void rectangle(uint16_t uls, int16_t dsdx) {
        // A new tile record for every rectangle.
        rdp().setTileSize(0, uls, 0, uls + 124, 124);
        // The step in T stays at 1024, one texel per pixel, so that the cases vary S alone.
        rdp().texRect(0, 0, 64, 64, 0, 0, 0, dsdx, 1024, false);
    }
};

TEST(TextureReplay, ReinterpretedTileCopiesGetOneOperationPerRequest) {
    struct Case {
        const char* name;
        // Start of the tile in quarter texels: 12 is texel 3, 4 is texel 1, and 13 lies between
        // two texels.
        uint16_t uls;
        // Step per pixel in 1024ths of a texel: 2048 is 2.0 and 1536 is 1.5.
        int16_t dsdx;
        bool fixULS;
        // These keep their neutral 0 and 0xFFFFFFFF unless the step is a positive whole number of
        // texels and the start is a whole texel too.
        uint32_t shiftS, maskS;
        // With the fix on, a start at texel 1, which is less than one step of 2, gives 0; from
        // texel 3, or with the fix off, it stays 1.
        uint8_t ulScaleS;
    };
    const Case cases[] = {
        {"step 2.0 from texel 3", 12, 2048, true, 1, 0xFFFFFFFEu, 1},
        {"step 2.0 from texel 1, ULS fixed", 4, 2048, true, 1, 0xFFFFFFFEu, 0},
        {"step 2.0 from texel 1, no ULS fix", 4, 2048, false, 1, 0xFFFFFFFEu, 1},
        {"step 1.5 is no whole texel", 12, 1536, true, 0, 0xFFFFFFFFu, 1},
        {"a negative step never qualifies", 12, -2048, true, 0, 0xFFFFFFFFu, 1},
        {"a fractional start", 13, 2048, true, 0, 0xFFFFFFFFu, 1},
    };
    for (const Case& c : cases) {
        ReinterpretBench bench;
        bench.enhancementConfig.reinterpretationFixULS = c.fixULS;
        bench.rectangle(c.uls, c.dsdx);
        // The same rectangle twice gives two tile records but one request, and so a single
        // operation.
        bench.rectangle(c.uls, c.dsdx);
        bench.state.fullSync();
        replayPair(bench);
        const auto& operations = bench.pair(0).startOperations;
        ASSERT_EQ(operations.size(), 1u) << c.name;
        const FramebufferOperation::ReinterpretTileData& r = operations[0].reinterpretTile;
        EXPECT_EQ(operations[0].type, uint32_t(FramebufferOperation::ReinterpretTile)) << c.name;
        EXPECT_EQ(r.sourceId, 9u) << c.name;
        EXPECT_EQ(r.sourceSiz, 2) << c.name;
        EXPECT_EQ(r.sourceFmt, 0) << c.name;
        EXPECT_EQ(r.destinationId, 1u) << c.name;
        EXPECT_EQ(r.destinationSiz, 1) << c.name;
        EXPECT_EQ(r.destinationFmt, 4) << c.name;
        EXPECT_EQ(r.ulScaleS, c.ulScaleS) << c.name;
        EXPECT_EQ(r.ulScaleT, 1) << c.name;
        EXPECT_EQ(r.texelShift[0], c.shiftS) << c.name;
        EXPECT_EQ(r.texelShift[1], 0u) << c.name;
        EXPECT_EQ(r.texelMask[0], c.maskS) << c.name;
        EXPECT_EQ(r.texelMask[1], 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(r.tlutHash, 0u) << c.name;
        const auto& tiles = bench.workload().drawData.drawTiles;
        ASSERT_EQ(tiles.size(), 2u) << c.name;
        // The tiles take the id of the reinterpreted result, 1, in place of a hash of TMEM.
        EXPECT_EQ(tiles[0].textureHash, 1u) << c.name;
        EXPECT_EQ(tiles[1].textureHash, 1u) << c.name;
        EXPECT_EQ(bench.framebuffers().reinterpretationMap.size(), 1u) << c.name;
    }
}

TEST(TextureReplay, APaletteJoinsTheReinterpretationRequest) {
    // 0x8000 in the high word of the other mode turns on a palette; its type goes into the request
    // next to its hash.
    ReinterpretBench bench(0x8000);
    bench.rectangle(0, 1024);
    bench.state.fullSync();
    for (uint32_t i = 0; i < 4096; i++) bench.rdp().TMEM[i] = uint8_t(i * 3);
    replayPair(bench);
    const auto& operations = bench.pair(0).startOperations;
    ASSERT_EQ(operations.size(), 1u);
    // An 8-bit tile's palette is the whole upper half.
    EXPECT_EQ(operations[0].reinterpretTile.tlutHash, Tessera::TextureCache::hashRawTMEM(bench.rdp().TMEM, 2048, 2048));
    EXPECT_EQ(operations[0].reinterpretTile.tlutType, 0x8000u);

    // An earlier result is found by its request key in a later frame.
    const uint64_t id = bench.workload().drawData.drawTiles[0].textureHash;
    bench.workload().start(2);
    bench.rectangle(0, 1024);
    bench.state.fullSync();
    replayPair(bench);
    // TMEM, and with it the palette hash, has not changed since the first frame, so the request
    // has the same key and no new operation is needed.
    EXPECT_TRUE(bench.pair(0).startOperations.empty());
    EXPECT_EQ(bench.workload().drawData.drawTiles[0].textureHash, id);
}

} // namespace
} // namespace framebuffer_pairs_test
