// The load commands: what they store and record, their developer warnings, loads of what the
// current pair drew, loads from framebuffers that become tile copies, and the hash of a texture's
// RDRAM source.
#include <gtest/gtest.h>

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/guest_memory.hpp"
#include "draw_bench.hpp"

namespace rdp_loads_test {
namespace {

using harness::ColorImageAt;
using harness::DepthImageAt;
using harness::DrawBench;
using Tessera::FlushReason;
using Tessera::LoadOperation;

// The bench's call log prints addresses in decimal, so this one appears as 3145728 in the expected
// call strings below.
constexpr uint32_t TextureAt = 0x300000;
constexpr uint32_t Fill = 3u << 20;

// Tests compare the whole change mask with this single bit, so a load that marked another
// attribute as changed would fail too.
uint32_t textureBit() { return Tessera::drawAttributeBit(Tessera::DrawAttribute::Texture); }

TEST(RDPLoads, LoadCommandsStoreTheirCoordinatesAndRecordALoad) {
    DrawBench bench;
    Tessera::RDP& rdp = bench.rdp();
    rdp.setTextureImage(0, 2, 32, TextureAt);
    rdp.setTile(3, 0, 2, 8, 16, 0, 0, 0, 0, 0, 0, 0);
    // The two set commands above may mark attributes themselves; clearing here leaves the mask
    // showing only what loadTile changes.
    bench.state.drawAttributeChanges.clear();
    rdp.loadTile(3, 4, 8, 124, 60);
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, textureBit());
    rdp.loadBlock(3, 0, 1, 255, 2048);
    rdp.loadTLUT(3, 0, 0, 60, 0);
    // Each recorded load holds its own copy of the tile. All three loads rewrite tile 3, yet
    // loads[0].tile.lrt must still read 60 after the block load stored 2048 in the same field.
    const auto& loads = bench.workload().loadOperations;
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[0].type, uint32_t(LoadOperation::Tile));
    EXPECT_EQ(loads[0].tileIndex, 3);
    EXPECT_EQ(loads[0].tile.uls, 4);
    EXPECT_EQ(loads[0].tile.lrt, 60);
    EXPECT_EQ(loads[0].tile.tmem, 16);
    EXPECT_EQ(loads[0].textureImage, (Tessera::TextureImage{TextureAt, 0, 2, 32}));
    EXPECT_EQ(loads[0].lrs, 124);
    // After a block load the tile holds its texel range and dxt.
    EXPECT_EQ(loads[1].type, uint32_t(LoadOperation::Block));
    EXPECT_EQ(loads[1].tile.ult, 1);
    EXPECT_EQ(loads[1].tile.lrs, 255);
    EXPECT_EQ(loads[1].tile.lrt, 2048);
    EXPECT_EQ(loads[2].type, uint32_t(LoadOperation::TLUT));
    // The live tile keeps the coordinates of the last load, here the palette's 60 rather than the
    // block's 255.
    EXPECT_EQ(rdp.tiles[3].lrs, 60);
}

// Rejected loads leave no trace beyond the tile's coordinates: no recorded operation, no changed
// attribute and no logged call. The three cases are a tile load with lrs 36 below uls 40, a block
// of 2049 texels (0 to 2048 inclusive) and a palette load with lrs 4 below uls 8.
TEST(RDPLoads, LoadsWithInvertedOrOversizedCoordinatesOnlyUpdateTheTile) {
    DrawBench bench;
    Tessera::RDP& rdp = bench.rdp();
    rdp.setTextureImage(0, 2, 32, TextureAt);
    bench.state.drawAttributeChanges.clear();
    // The log and the change mask are emptied after the setup, so the checks at the end speak for
    // the three loads alone.
    bench.log.calls.clear();
    rdp.loadTile(1, 40, 0, 36, 60);
    EXPECT_EQ(rdp.tiles[1].uls, 40);
    EXPECT_EQ(rdp.tiles[1].lrs, 36);
    rdp.loadBlock(2, 0, 0, 2048, 0);
    EXPECT_EQ(rdp.tiles[2].lrs, 2048);
    rdp.loadTLUT(3, 8, 0, 4, 0);
    EXPECT_TRUE(bench.workload().loadOperations.empty());
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u);
    EXPECT_TRUE(bench.log.calls.empty());
}

TEST(RDPLoads, PixelSizeWarningsAreRecordedOnlyInDeveloperMode) {
    struct Case {
        const char* name;
        bool developer;
        int command; // 0 tile, 1 block, 2 palette
        uint8_t imageSiz, tileSiz;
        // Expected warnings in the order they are recorded; a palette load can produce two, the
        // image's before the tile's.
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"tile load, sizes differ", true, 0, 2, 1,
         {"Load Operation #1: RDP::loadTile called with texture image siz 2 and tile descriptor #5 with siz 1. Pixel size mismatch "
          "might not work correctly."}},
        {"block load, sizes differ", true, 1, 3, 2,
         {"Load Operation #1: RDP::loadBlock called with texture image siz 3 and tile descriptor #5 with siz 2. Pixel size mismatch "
          "might not work correctly."}},
        {"palette load, both wrong", true, 2, 1, 2,
         {"Load Operation #1: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that don't use 16-bit formats "
          "might not work correctly.",
          "Load Operation #1: RDP::loadTLUT called with incorrect tile descriptor #5 with siz 2. Loading TLUTs that don't use 4-bit "
          "formats as their tile size might not work correctly."}},
        {"palette load as expected", true, 2, 2, 0, {}},
        {"developer mode off", false, 0, 2, 1, {}},
    };
    for (const Case& c : cases) {
        // A fresh bench per case keeps load indices and warnings from carrying over from the case
        // before.
        DrawBench bench;
        bench.userConfig.developerMode = c.developer;
        Tessera::RDP& rdp = bench.rdp();
        rdp.setTextureImage(0, 2, 32, TextureAt);
        rdp.setTile(4, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        // This load takes index 0, so the load under test has index 1. That is the "#1" in the
        // messages and the value of indices[0], which shows that the index counts loads and is not
        // fixed at zero.
        rdp.loadTile(4, 0, 0, 60, 60); // sizes agree: no warning
        rdp.setTextureImage(0, c.imageSiz, 32, TextureAt);
        rdp.setTile(5, 0, c.tileSiz, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        if (c.command == 0) rdp.loadTile(5, 0, 0, 60, 60);
        if (c.command == 1) rdp.loadBlock(5, 0, 0, 63, 0);
        if (c.command == 2) rdp.loadTLUT(5, 0, 0, 60, 0);
        const auto& warnings = bench.workload().tileWarnings;
        // The sizes must agree before the loop, because it uses one index for both lists.
        ASSERT_EQ(warnings.size(), c.messages.size()) << c.name;
        for (size_t i = 0; i < warnings.size(); i++) {
            EXPECT_EQ(warnings[i].message, c.messages[i]) << c.name;
            EXPECT_EQ(warnings[i].kind, uint32_t(Tessera::WorkloadWarning::LoadOperation)) << c.name;
            EXPECT_EQ(warnings[i].indices[0], 1u) << c.name;
        }
        // A size mismatch only warns. Both loads are still recorded in every case, with developer
        // mode on or off.
        EXPECT_EQ(bench.workload().loadOperations.size(), 2u) << c.name;
    }
}

TEST(RDPLoads, ALoadPastGuestMemoryWarnsAndReplaysNothing) {
    for (bool developer : {true, false}) {
        DrawBench bench;
        bench.userConfig.developerMode = developer;
        Tessera::RDP& rdp = bench.rdp();
        // With direct addressing the image address keeps 31 bits, which lets it point far above
        // guest memory.
        bench.state.setRDRAMDirectAddressing(true);
        rdp.setTextureImage(0, 2, 32, 0xFFFF0000u); // 31 bits: 0x7FFF0000
        rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        // Coordinates carry two fraction bits, so 124 is texel 31 and the load spans 32 x 32
        // texels. At 2 bytes each that is 0x800 bytes, which gives the end address 0x7FFF0800 in
        // the warning.
        rdp.loadTile(0, 0, 0, 124, 124);
        // The load is recorded despite its range; it is the replay further down that must skip it.
        ASSERT_EQ(bench.workload().loadOperations.size(), 1u);
        const auto& warnings = bench.workload().tileWarnings;
        if (developer) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].message,
                      "Load Operation #0: RDP::loadTile reads RDRAM [0x7FFF0000, 0x7FFF0800), which lies outside guest memory. "
                      "Nothing is loaded.");
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        // A known byte fills TMEM first, so any write by the replay, even of zeros, would show.
        // This is checked in both modes, since skipping the load must not depend on the developer
        // setting.
        std::memset(rdp.TMEM, 0x77, sizeof(rdp.TMEM));
        const LoadOperation& load = bench.workload().loadOperations[0];
        rdp.loadTileOperation(load.tile, load.textureImage, false);
        for (uint8_t byte : rdp.TMEM) ASSERT_EQ(byte, 0x77);
    }
}

// A load closes the current pair only when the rows it reads overlap rows the pair has written, in
// the colour image or in a depth image that was being updated. The flush reason tells which of the
// two it was.
TEST(RDPLoads, ALoadOfWhatThePairDrewClosesThePair) {
    struct Case {
        const char* name;
        uint32_t imageAddress;
        uint16_t ult, lrt; // rows of a 320-texel 16-bit image
        bool depth;
        FlushReason reason;
    };
    // The pair drew rows 0 to 9 of the colour image and, with depth update, of the depth image.
    const Case cases[] = {
        {"colour rows", ColorImageAt, 4 << 2, 6 << 2, false, FlushReason::SamplingColorImage},
        {"colour rows below the drawn ones", ColorImageAt, 12 << 2, 14 << 2, false, FlushReason::None},
        {"depth rows written", DepthImageAt, 0, 2 << 2, true, FlushReason::SamplingDepthImage},
        {"depth rows not written", DepthImageAt, 0, 2 << 2, false, FlushReason::None},
        {"elsewhere", TextureAt, 0, 2 << 2, true, FlushReason::None},
    };
    for (const Case& c : cases) {
        DrawBench bench;
        Tessera::RDP& rdp = bench.rdp();
        // The mode is set before the rectangles because it decides whether they count as writing
        // depth; the two depth cases differ in nothing else.
        rdp.setOtherMode(0, c.depth ? harness::OtherModeDepthUpdate : 0);
        // In quarter pixels, 1280 by 40 is 320 pixels by 10 rows, hence rows 0 to 9.
        rdp.fillRect(0, 0, 1280, 40);
        // The second rectangle pushes the first into the pair as a draw call and then waits
        // itself. Without a flush the pair therefore counts one draw call.
        rdp.fillRect(0, 0, 40, 40);
        rdp.setTextureImage(0, 2, 320, c.imageAddress);
        rdp.setTile(0, 0, 2, 80, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(0, 0, c.ult, 60, c.lrt);
        const bool closed = c.reason != FlushReason::None;
        EXPECT_EQ(bench.workload().closedPairCount, closed ? 1u : 0u) << c.name;
        EXPECT_EQ(bench.pair(0).flushReason, uint32_t(c.reason)) << c.name;
        // The rectangle still waiting was closed into the pair before the pair was.
        EXPECT_EQ(bench.pair(0).drawCallCount, closed ? 2u : 1u) << c.name;
        if (closed) {
            // Closing the pair also marks the image that was sampled as changed.
            EXPECT_EQ(c.depth ? rdp.depthImage.changed : rdp.colorImage.changed, 1) << c.name;
        }
    }
}

// Shared setup for loads whose source lies in a known framebuffer. The scripted tile is the
// rectangle the framebuffer manager reports for such a load; a test resets it to act out a load
// that matches no rectangle.
struct FramebufferLoadBench : DrawBench {
    FramebufferLoadBench() {
        // A 320 x 240 16-bit framebuffer at TextureAt, and a tile of 32 x 32 texels of it.
        framebuffers().get(TextureAt, 2, 320, 240);
        Tessera::FramebufferTile tile;
        tile.address = TextureAt;
        tile.siz = 2;
        tile.right = 32;
        tile.bottom = 32;
        tile.lineWidth = 32;
        framebuffers().scriptedTile = tile;
        rdp().setTextureImage(0, 2, 320, TextureAt);
        rdp().setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        // Clearing the log last keeps the setup's own calls out of the exact call lists the tests
        // compare.
        log.calls.clear();
    }
    // Returned by reference, so tests see operations appended by later loads.
    std::vector<Tessera::FramebufferOperation>& pending() { return state.pendingFramebufferOperations; }
};

TEST(RDPLoads, LoadsFromAFramebufferBecomeTileCopiesReusedUntilItIsDrawnAgain) {
    FramebufferLoadBench bench;
    bench.rdp().loadTile(7, 0, 0, 124, 124);
    // 32 rows of 8 words, read from 0x300000 to 0x300000 + 640 x 31 + 64.
    EXPECT_EQ(bench.log.calls, (std::vector<std::string>{"discardRegionsTMEM 0 256 511", "makeFramebufferTile 3145728 3145728 3165632 32 32",
                                                         "insertRegionsTMEM 3145728 0 256 511 area", "findTileCopyId 32 32"}));
    ASSERT_EQ(bench.pending().size(), 1u);
    EXPECT_EQ(bench.pending()[0].type, uint32_t(Tessera::FramebufferOperation::CreateTileCopy));
    // Ids start at 1, since a region with tileCopyId 0 has no copy.
    EXPECT_EQ(bench.pending()[0].createTileCopy.id, 1u);
    EXPECT_EQ(bench.pending()[0].createTileCopy.address, TextureAt);
    EXPECT_EQ(bench.pending()[0].createTileCopy.tile, *bench.framebuffers().scriptedTile);
    ASSERT_EQ(bench.framebuffers().regions.size(), 1u);
    EXPECT_EQ(bench.framebuffers().regions[0].tileCopyId, 1u);
    EXPECT_EQ(bench.framebuffers().regions[0].tile.right, 32u);

    // The same rectangle again: the same copy, no new operation.
    bench.rdp().loadTile(7, 0, 0, 124, 124);
    EXPECT_EQ(bench.pending().size(), 1u);
    EXPECT_EQ(bench.framebuffers().regions.back().tileCopyId, 1u);
    // Once the framebuffer is drawn again its copies are stale.
    bench.framebuffers().framebuffers.at(TextureAt).lastWriteTimestamp = 5;
    bench.rdp().loadTile(7, 0, 0, 124, 124);
    ASSERT_EQ(bench.pending().size(), 2u);
    EXPECT_EQ(bench.pending()[1].createTileCopy.id, 2u);
    // A new generation too.
    bench.framebuffers().generation = 1;
    bench.rdp().loadTile(7, 0, 0, 124, 124);
    EXPECT_EQ(bench.pending().size(), 3u);
    // The pending operations open the next pair.
    bench.triangle();
    bench.state.fullSync();
    // The pair carries all three creations, including those whose copies have since gone stale.
    EXPECT_EQ(bench.pair(0).startOperations.size(), 3u);
}

// Finding no rectangle still records the TMEM region, with copy id 0. With GPU copies off, the
// load only discards the regions it overwrites and never asks for a framebuffer tile.
TEST(RDPLoads, LoadsFromAFramebufferWithoutATileRecordTheirRegionOnly) {
    struct Case {
        const char* name;
        bool copyWithGPU;
        bool tile;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no rectangle of the framebuffer", true, false,
         {"discardRegionsTMEM 0 256 511", "makeFramebufferTile 3145728 3145728 3165632 32 32", "insertRegionsTMEM 3145728 0 256 511 area"}},
        {"copies off", false, true, {"discardRegionsTMEM 0 256 511"}},
    };
    for (const Case& c : cases) {
        FramebufferLoadBench bench;
        bench.emulatorConfig.copyWithGPU = c.copyWithGPU;
        if (!c.tile) bench.framebuffers().scriptedTile.reset();
        bench.rdp().loadTile(7, 0, 0, 124, 124);
        EXPECT_EQ(bench.log.calls, c.calls) << c.name;
        EXPECT_TRUE(bench.pending().empty()) << c.name;
        // With copies off no region was inserted, so there is none to inspect.
        if (c.copyWithGPU) {
            EXPECT_EQ(bench.framebuffers().regions.at(0).tileCopyId, 0u) << c.name;
        }
    }
}

TEST(RDPLoads, BlockAndPaletteLoadsFromAFramebuffer) {
    FramebufferLoadBench bench;
    // 64 16-bit texels: 16 words, no line width or rows for the tile.
    bench.rdp().loadBlock(7, 0, 0, 63, 0);
    // The 64 texels take 128 bytes, which is 16 words of 8 bytes and an end address of 3145856.
    // The lookup's 32 32 comes from the scripted tile, not from the load, which passes 0 0.
    EXPECT_EQ(bench.log.calls, (std::vector<std::string>{"discardRegionsTMEM 0 16 511", "makeFramebufferTile 3145728 3145728 3145856 0 0",
                                                         "insertRegionsTMEM 3145728 0 16 511 area", "findTileCopyId 32 32"}));
    // A palette's range is recorded without a tile copy.
    bench.log.calls.clear();
    bench.rdp().setTile(6, 0, 0, 8, 256, 0, 0, 0, 0, 0, 0, 0);
    // Entries 0 to 15 at 2 bytes each fill 32 bytes, or 4 words, from TMEM word 256 where tile 6
    // points.
    bench.rdp().loadTLUT(6, 0, 0, 15 << 2, 0);
    EXPECT_EQ(bench.log.calls, (std::vector<std::string>{"discardRegionsTMEM 256 4 511", "insertRegionsTMEM 3145728 256 4 511 area"}));
}

TEST(RDPLoads, TilesReadFromAFramebufferAreRecognised) {
    FramebufferLoadBench bench;
    // The query takes the same coordinates as loadTile and must build the same source range, which
    // the logged call confirms.
    EXPECT_TRUE(bench.rdp().isTileFromFramebuffer(7, 0, 0, 124, 124));
    EXPECT_EQ(bench.logged("makeFramebufferTile 3145728 3145728 3165632 32 32"), 1u);
    // Inverted coordinates, with lrs 4 below uls 8, describe no texels and so match no
    // framebuffer.
    EXPECT_FALSE(bench.rdp().isTileFromFramebuffer(7, 8, 0, 4, 124));
    bench.framebuffers().scriptedTile.reset();
    EXPECT_FALSE(bench.rdp().isTileFromFramebuffer(7, 0, 0, 124, 124));
    bench.rdp().setTextureImage(0, 2, 320, 0x500000);
    EXPECT_FALSE(bench.rdp().isTileFromFramebuffer(7, 0, 0, 124, 124));
}

// The expected hash is built independently with the streaming API, so both the byte range and the
// order of the trailing values are pinned. Changing either would stop existing replacements from
// being found.
TEST(RDPLoads, TheTextureSourceHashCoversTheBytesATileLoadReads) {
    DrawBench bench;
    bench.userConfig.developerMode = true;
    Tessera::RDP& rdp = bench.rdp();
    // Mixing in the high byte makes neighbouring 256-byte runs differ: offset 0 holds 0 and offset
    // 256 holds 1. A hash over the wrong range would not match by repetition.
    for (uint32_t i = 0; i < 4096; i++) harness::storeByte(TextureAt + i, uint8_t(i ^ (i >> 8)));
    rdp.setTextureImage(0, 2, 32, TextureAt);
    rdp.setTile(2, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // 32 x 32 16-bit texels: 56 + 64 x 31 + 8 = 2048 bytes, then siz, fmt and the two values.
    XXH3_state_t stream;
    XXH3_64bits_reset(&stream);
    XXH3_64bits_update(&stream, harness::guestMemory() + TextureAt, 2048);
    // The two 16-bit values go in low byte first, so 0x1234 becomes 0x34, 0x12.
    const uint8_t trailer[6] = {1, 4, 0x34, 0x12, 0x78, 0x56};
    XXH3_64bits_update(&stream, trailer, sizeof(trailer));
    const uint64_t expected = XXH3_64bits_digest(&stream);
    uint64_t hash = 0;
    // The result says whether a replacement exists for the hash, not whether hashing worked: it is
    // false here although the hash is written. Inserting the hash below turns the same call true.
    EXPECT_FALSE(rdp.hashTextureSource(2, 0, 0, 124, 124, 1, 4, 0x1234, 0x5678, hash));
    EXPECT_EQ(hash, expected);
    bench.factory.dumper->replacements.insert(expected);
    EXPECT_TRUE(rdp.hashTextureSource(2, 0, 0, 124, 124, 1, 4, 0x1234, 0x5678, hash));

    // The marker value 99 shows that a rejected call leaves the output alone.
    uint64_t untouched = 99;
    EXPECT_FALSE(rdp.hashTextureSource(2, 8, 0, 4, 124, 1, 4, 0, 0, untouched));
    EXPECT_EQ(untouched, 99u);
    // Bytes past guest memory are not hashed.
    bench.state.setRDRAMDirectAddressing(true);
    // The image starts 1024 bytes before the end of the window and the load needs 2048, so the
    // second half falls outside. The top address bit is dropped, as the range in the warning
    // shows.
    rdp.setTextureImage(0, 2, 32, 0x80000000u | (Tessera::RDRAMWindowSize - 1024));
    EXPECT_FALSE(rdp.hashTextureSource(2, 0, 0, 124, 124, 1, 4, 0, 0, untouched));
    EXPECT_EQ(untouched, 99u);
    // Only the range outside memory warns; the inverted call above added nothing. The index is
    // still 0 because hashing records no load.
    ASSERT_EQ(bench.workload().tileWarnings.size(), 1u);
    EXPECT_EQ(bench.workload().tileWarnings[0].message,
              "Load Operation #0: RDP::hashTextureSource reads RDRAM [0x1FFFFC00, 0x20000400), which lies outside guest memory. No "
              "replacement is looked up.");
}

} // namespace
} // namespace rdp_loads_test
