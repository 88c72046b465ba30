// The framebuffer book without a GPU: framebuffers by address, the rectangles loads read from
// them, tile-copy ids, TMEM regions against a brute-force model, CPU-write detection, guest bytes
// in both directions, the change log, scaled sizes and target lookups, and the output fit.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>
#include <vector>

#include "common/guest_memory.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/vi_renderer.hpp"

namespace {

using Tessera::FramebufferManager;
using Tessera::FramebufferTile;
using Tessera::GPUFramebuffer;
using Tessera::RegionTMEM;

// One address keeps one framebuffer object, and get() updates it. Within a usage period the height
// is the largest one asked for; a new width or pixel size starts it afresh and drops the loaded
// rows.
TEST(FramebufferBook, HeightGrowsWhileWidthAndSizStayAndRestartsAfterAChange) {
    FramebufferManager manager;
    GPUFramebuffer* fb = manager.get(0x100000, 2, 320, 240);
    // 320 pixels of 16 bits are 640 bytes a row, and the end address is exclusive.
    EXPECT_EQ(fb->addressEnd, 0x100000u + 640 * 240);
    fb->loadedRows = 100;
    fb = manager.get(0x100000, 2, 320, 120);
    EXPECT_EQ(fb->height, 240u);
    EXPECT_EQ(fb->maxHeight, 240u);
    EXPECT_FALSE(fb->widthChanged);
    EXPECT_EQ(fb->loadedRows, 100u);
    // After the reset the next request sets the height by itself, so 120 replaces the 240 that it
    // could not lower before.
    manager.resetFramebufferUsage();
    fb = manager.get(0x100000, 2, 320, 120);
    EXPECT_EQ(fb->height, 120u);
    EXPECT_EQ(fb->maxHeight, 120u);
    fb = manager.get(0x100000, 2, 256, 200);
    EXPECT_TRUE(fb->widthChanged);
    EXPECT_EQ(fb->height, 200u);
    EXPECT_EQ(fb->loadedRows, 0u);
    fb = manager.get(0x100000, 3, 256, 10);
    EXPECT_TRUE(fb->sizChanged);
    EXPECT_EQ(fb->height, 10u);
    EXPECT_EQ(manager.find(0x100000), fb);
    // find() compares start addresses only: 0x100002 lies inside the image but finds nothing.
    EXPECT_EQ(manager.find(0x100002), nullptr);
}

TEST(FramebufferBook, RowBytesAndWriteTypes) {
    GPUFramebuffer fb;
    fb.siz = 2;
    EXPECT_EQ(fb.imageRowBytes(320), 640u);
    fb.siz = 0;
    // At 4 bits a pixel, 7 pixels are 3.5 bytes, rounded down to 3.
    EXPECT_EQ(fb.imageRowBytes(7), 3u);
    // A framebuffer that has not been written yet reports no difference, whatever type is asked
    // for.
    EXPECT_FALSE(fb.isLastWriteDifferent(1));
    fb.lastWriteType = 2;
    EXPECT_TRUE(fb.isLastWriteDifferent(1));
    EXPECT_FALSE(fb.isLastWriteDifferent(2));
    // Patterns 1 and 2 tie at 7, and the lower index wins.
    const uint32_t counts[4] = {3, 7, 7, 1};
    fb.addDrawCounts(counts);
    EXPECT_EQ(fb.mostUsedDitherPattern(), 1u);
}

// 16 x 16 pixels of 16 bits are 0x200 bytes, so the two images share [0x1100, 0x1200). Ranges are
// half-open: a query that begins at 0x1300 or ends at 0x1000 only touches them.
TEST(FramebufferBook, MostRecentOverlappingIgnoresATouchAtTheEnd) {
    FramebufferManager manager;
    GPUFramebuffer* a = manager.get(0x1000, 2, 16, 16); // [0x1000, 0x1200)
    GPUFramebuffer* b = manager.get(0x1100, 2, 16, 16); // [0x1100, 0x1300)
    a->lastWriteTimestamp = manager.nextWriteTimestamp();
    b->lastWriteTimestamp = manager.nextWriteTimestamp();
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1300, 0x1400), nullptr);
    EXPECT_EQ(manager.findMostRecentOverlapping(0x0F00, 0x1000), nullptr);
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1000, 0x1010), a);
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1150, 0x1160), b);
    // A newer timestamp turns the answer around for the same range, so the write order decides and
    // not the address or the order of creation.
    a->lastWriteTimestamp = manager.nextWriteTimestamp();
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1150, 0x1160), a);
    // The range ends one byte inside b, which is enough to mark it. The framebuffer passed in is
    // the one being written and is left unmarked.
    manager.markOverlappingFramebuffers(a, 0x1000, 0x1101);
    EXPECT_FALSE(a->overwritten);
    EXPECT_TRUE(b->overwritten);
}

struct TileCase {
    const char* name;
    uint8_t siz;
    uint32_t fbWidth, fbHeight;
    int32_t startOffset; // from the framebuffer's address
    int32_t endOffset;
    // Zero for both means that the rectangle comes from the byte range alone.
    uint32_t width, rows;
    bool made;
    // Edges in pixels, with right and bottom exclusive. Cases that make no tile leave them at
    // zero, and the test stops before comparing them.
    uint32_t left, top, right, bottom, lineWidth;
};

TEST(FramebufferBook, LoadsBecomeTilesOnlyWhenTheyAreRectanglesOfTheImage) {
    // Starting at 640 x 2 + 20 means row 2 and pixel 20 / 2 = 10; ending at 640 x 3 gives 320 - 10
    // = 310 pixels in one row. An explicit width of 64 from pixel 300 is cut to a right edge of
    // 320, but lineWidth stays 64, as the load's own stride must survive the cut. The base is high
    // enough for the negative offsets to stay above address 0.
    const uint32_t base = 0x200000;
    // 16-bit 320-pixel rows are 640 bytes.
    const TileCase cases[] = {
        {"whole rows", 2, 320, 240, 0, 640 * 4, 0, 0, true, 0, 0, 320, 4, 320},
        {"three rows before is moved to the first row", 2, 320, 240, -640 * 3, 640 * 2, 0, 0, true, 0, 0, 320, 2, 320},
        {"inside a row to its end", 2, 320, 240, 640 * 2 + 20, 640 * 3, 0, 0, true, 10, 2, 320, 3, 310},
        {"inside a row over two rows is no tile", 2, 320, 240, 20, 640 * 2 + 20, 0, 0, false},
        {"half a pixel is no tile", 2, 320, 240, 641, 640 * 2, 0, 0, false},
        {"explicit size", 2, 320, 240, 640 * 10 + 64, 640 * 40, 16, 8, true, 32, 10, 48, 18, 16},
        {"explicit width is cut at the image edge", 2, 320, 240, 600, 640 * 5, 64, 4, true, 300, 0, 320, 4, 64},
        {"rows are cut at the image bottom", 2, 320, 240, 640 * 238, 640 * 250, 0, 0, true, 0, 238, 320, 240, 320},
        {"starting past the image", 2, 320, 240, 640 * 240, 640 * 241, 0, 0, false},
        {"ending before the start", 2, 320, 240, -640 * 3, -640 * 2, 0, 0, false},
        {"32-bit", 3, 64, 32, 256 * 2 + 8, 256 * 3, 0, 0, true, 2, 2, 64, 3, 62},
        {"8-bit", 1, 64, 32, 64 * 3 + 5, 64 * 4, 0, 0, true, 5, 3, 64, 4, 59},
        {"4-bit images have no tiles", 0, 64, 32, 0, 32 * 4, 0, 0, false},
        {"zero-width images have no tiles", 2, 0, 32, -64, 64, 0, 0, false},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        GPUFramebuffer* fb = manager.get(base, c.siz, c.fbWidth, c.fbHeight);
        fb->fmt = 0;
        // Makes pattern 2 the most used one, which the tile has to carry.
        fb->ditherPatternCounts[2] = 5;
        FramebufferTile tile;
        // The sum is formed in signed arithmetic, because some offsets lie before the framebuffer.
        const bool made = manager.makeFramebufferTile(fb, uint32_t(int32_t(base) + c.startOffset),
                                                      uint32_t(int32_t(base) + c.endOffset), c.width, c.rows, tile);
        ASSERT_EQ(made, c.made);
        if (!made) continue;
        EXPECT_EQ(tile.address, base);
        EXPECT_EQ(tile.siz, c.siz);
        EXPECT_EQ(tile.left, c.left);
        EXPECT_EQ(tile.top, c.top);
        EXPECT_EQ(tile.right, c.right);
        EXPECT_EQ(tile.bottom, c.bottom);
        EXPECT_EQ(tile.lineWidth, c.lineWidth);
        EXPECT_EQ(tile.ditherPattern, 2u);
        EXPECT_EQ(tile.zero[0] | tile.zero[1], 0);
    }
}

// Two equal requests within a generation must not share a copy, since both may be in use at once.
// Only after advanceGeneration() are old copies handed out again.
TEST(FramebufferBook, TileCopyIdsAreFreshWithinAGenerationAndReusedByRoundedSizeAtAnyScale) {
    FramebufferManager manager;
    EXPECT_EQ(manager.findTileCopyId(64, 32), 1u);
    EXPECT_EQ(manager.findTileCopyId(64, 32), 2u);
    manager.advanceGeneration();
    // Prepared at a resolution scale of 3 the copies' textures are far larger than the request.
    for (auto& [id, copy] : manager.tileCopies) {
        copy.textureWidth = 192;
        copy.textureHeight = 96;
        copy.width = 192;
        copy.height = 96;
    }
    // 33 x 10 and 50 x 30 both fit the class of the copies first requested as 64 x 32. The match
    // cannot use the texture size, which now reads 192 x 96. Either of the two ids may come first.
    const uint64_t reused = manager.findTileCopyId(33, 10);
    EXPECT_TRUE(reused == 1 || reused == 2);
    // The reused copy takes on the size of the new request, so the scaled size of its last use
    // does not linger.
    EXPECT_EQ(manager.tileCopies[reused].width, 33u);
    EXPECT_EQ(manager.tileCopies[reused].height, 10u);
    const uint64_t second = manager.findTileCopyId(50, 30);
    EXPECT_TRUE((second == 1 || second == 2) && second != reused);
    // Both old copies are taken in this generation, so a request that would otherwise fit has to
    // open id 3.
    EXPECT_EQ(manager.findTileCopyId(64, 32), 3u);
    EXPECT_EQ(manager.findTileCopyId(65, 32), 4u);
}

// Brute-force TMEM: which region (by insertion serial) owns each of 1024 words. Inserting
// appends; discarding clears the words from every region.
class TMEMModel {
public:
    struct Region {
        uint32_t serial;
        std::vector<bool> words;
    };
    std::vector<Region> regions;
    uint32_t nextSerial = 1;

    // A split load makes a second region 256 words higher with a serial of its own. Only the start
    // is masked: 10 words from 511 run on to 521 without wrapping, and words past 1024 are
    // dropped.
    void insert(uint32_t address, uint32_t size, uint32_t mask, bool split) {
        // An empty load uses up no serial, which keeps the numbering level with the manager's
        // regions.
        if (size == 0) return;
        for (uint32_t base : {0u, 256u}) {
            if (base == 256 && !split) break;
            Region r{nextSerial++, std::vector<bool>(1024, false)};
            const uint32_t s = base + (address & mask);
            for (uint32_t w = s; w < s + size && w < 1024; w++) r.words[w] = true;
            regions.push_back(r);
        }
    }
    // Unlike insertion, discarding wraps at the mask. With mask 0x1FF, 20 words from 500 end at
    // 520, so [500, 512) and [0, 8) are cleared.
    void discard(uint32_t address, uint32_t size, uint32_t mask) {
        const uint32_t wrap = mask + 1, s = address & mask, e = s + size;
        auto clear = [&](uint32_t from, uint32_t to) {
            for (Region& r : regions)
                for (uint32_t w = from; w < to && w < 1024; w++) r.words[w] = false;
        };
        if (e > wrap) {
            clear(s, wrap);
            // The limit s matters for a range longer than the wrap: mask 0xFF, start 10 and size
            // 299 clear [10, 256) and then [0, 10), not [0, 53), as the rest is already gone.
            clear(0, std::min(e - wrap, s));
        } else {
            clear(s, e);
        }
    }
    // Words covered by the regions of one serial.
    std::vector<bool> covered(uint32_t serial) const {
        for (const Region& r : regions)
            if (r.serial == serial) return r.words;
        return std::vector<bool>(1024, false);
    }
};

// Random inserts and discards go to both the manager and the model. At the end each serial must
// own the same words in both, however many pieces the manager has cut its region into.
TEST(FramebufferBook, TMEMRegionsFollowABruteForceModelUnderRandomLoads) {
    std::mt19937 random(77);
    FramebufferManager manager;
    TMEMModel model;
    for (int step = 0; step < 3000; step++) {
        // Addresses go past the masks and sizes include 0, so masking, wrapping and empty loads
        // all occur.
        const uint32_t address = random() % 1024, size = random() % 300;
        const bool split = random() % 3 == 0;
        const uint32_t mask = split ? 0xFF : 0x1FF;
        if (random() % 2 == 0) {
            // The serial rides in the framebuffer address so regions can be matched to the model.
            std::vector<RegionTMEM*> inserted;
            // Read before the model's insert advances it, so that both sides use the same number.
            const uint32_t serial = model.nextSerial;
            manager.insertRegionsTMEM(serial, address, size, mask, split, false, &inserted);
            // The manager gives both halves of a split load one address, while the model counts
            // them separately. The upper half is the last region, and it takes the second serial.
            if (split && size > 0) manager.regionsTMEM.back().tile.address = serial + 1;
            model.insert(address, size, mask, split);
            ASSERT_EQ(inserted.size(), size == 0 ? 0u : (split ? 2u : 1u));
            // The tile is what discarding clears: give it one so the clearing shows.
            for (RegionTMEM* region : inserted) region->tileCopyId = region->tile.address;
        } else {
            manager.discardRegionsTMEM(address, size, mask);
            model.discard(address, size, mask);
        }
    }
    // Every manager region is a non-empty range; together per serial they cover the model's words.
    std::vector<std::vector<bool>> coverage(model.nextSerial, std::vector<bool>(1024, false));
    for (const RegionTMEM& region : manager.regionsTMEM) {
        ASSERT_LT(region.startTMEM, region.endTMEM);
        // Checked first because the id is used as an index below.
        ASSERT_LT(region.tileCopyId, model.nextSerial);
        for (uint32_t w = region.startTMEM; w < region.endTMEM && w < 1024; w++) {
            // Regions of different loads may overlap, since inserting clears nothing. Pieces of
            // the same region may not.
            EXPECT_FALSE(coverage[region.tileCopyId][w]) << "overlapping pieces of region " << region.tileCopyId;
            coverage[region.tileCopyId][w] = true;
        }
    }
    for (uint32_t serial = 1; serial < model.nextSerial; serial++) {
        ASSERT_EQ(coverage[serial], model.covered(serial)) << "region " << serial;
    }
}

// 500 + 20 = 520 passes the 512-word wrap by 8, so the region loses words at both ends and [8,
// 500) remains in one piece.
TEST(FramebufferBook, DiscardingAcrossTheEndOfTMEMWrapsToItsStart) {
    FramebufferManager manager;
    manager.insertRegionsTMEM(1, 0, 512, 0x1FF, false, true, nullptr);
    // Without a tile that differs from the default, the reset of the tile below could not be seen.
    manager.regionsTMEM.front().tile.right = 4;
    manager.regionsTMEM.front().tile.bottom = 4;
    manager.regionsTMEM.front().tileCopyId = 9;
    manager.discardRegionsTMEM(500, 20, 0x1FF);
    ASSERT_EQ(manager.regionsTMEM.size(), 1u);
    const RegionTMEM& kept = manager.regionsTMEM.front();
    EXPECT_EQ(kept.startTMEM, 8u);
    EXPECT_EQ(kept.endTMEM, 500u);
    EXPECT_EQ(kept.tile, FramebufferTile());
    // Only the tile is cleared by the cut. The copy id and the area mark stay, and the random test
    // relies on the id surviving.
    EXPECT_EQ(kept.tileCopyId, 9u);
    EXPECT_TRUE(kept.fromFramebufferArea);
}

TEST(FramebufferBook, DiscardingTheMiddleOfARegionKeepsBothSidesAndTheRightGoesLast) {
    FramebufferManager manager;
    manager.insertRegionsTMEM(1, 0, 100, 0x1FF, false, false, nullptr);
    manager.insertRegionsTMEM(2, 200, 10, 0x1FF, false, false, nullptr);
    // [40, 60) lies inside the first region. The left part keeps its place and the right part is
    // appended, so it ends up behind the untouched [200, 210).
    manager.discardRegionsTMEM(40, 20, 0x1FF);
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const RegionTMEM& r : manager.regionsTMEM) ranges.emplace_back(r.startTMEM, r.endTMEM);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 40}, {200, 210}, {60, 100}};
    EXPECT_EQ(ranges, expected);
}

// A region of TMEM [start, end) holding a tile of the given pixel size, format and line width.
RegionTMEM& addRegion(FramebufferManager& manager, uint32_t start, uint32_t end, uint8_t siz, uint8_t fmt, uint32_t lineWidth,
                      uint64_t id, bool area = false) {
    // The mask covers all 1024 words, so starts in the upper half, such as 266, are not folded
    // down.
    manager.insertRegionsTMEM(0x1000, start, end - start, 0x3FF, false, area, nullptr);
    // This relies on insertion appending the new region at the end.
    RegionTMEM& region = manager.regionsTMEM.back();
    region.tile.siz = siz;
    region.tile.fmt = fmt;
    region.tile.left = 0;
    region.tile.right = lineWidth;
    region.tile.top = 0;
    region.tile.bottom = 8;
    region.tile.lineWidth = lineWidth;
    region.tileCopyId = id;
    return region;
}

// The tile fields describe what was stored, and the others describe how it is read. An id of 0
// expects that no copy is found, and then the width is 0 as well.
struct LookupCase {
    const char* name;
    uint8_t tileSiz, tileFmt;
    uint32_t tileLine;
    uint8_t siz, fmt;
    uint32_t line;
    uint64_t id;
    uint32_t width;
    bool reinterpret;
};

// A line must hold the same number of bits both ways: 32 pixels of 16 bits equal 64 of 8 bits or
// 16 of 32 bits, while 48 of 8 bits do not fit. The width found is in the reader's pixels, so the
// 32-pixel tile is reported as 64 when read at 8 bits.
TEST(FramebufferBook, TMEMLookupsFindTheCopyAndSayWhenToReinterpret) {
    const LookupCase cases[] = {
        {"same size and format", 2, 0, 32, 2, 0, 32, 7, 32, false},
        {"rgba read as depth", 2, 0, 32, 2, 5, 32, 7, 32, false},
        {"depth read as rgba", 2, 5, 32, 2, 0, 32, 7, 32, false},
        {"rgba read as ia", 2, 0, 32, 2, 3, 32, 7, 32, true},
        {"16-bit read as 8-bit", 2, 0, 32, 1, 4, 64, 7, 64, true},
        {"16-bit read as 32-bit", 2, 0, 32, 3, 0, 16, 0, 0, false}, // needs its upper half
        {"8-bit always reinterprets", 1, 4, 64, 1, 4, 64, 7, 64, true},
        {"line widths that do not scale", 2, 0, 32, 1, 4, 48, 0, 0, false},
        {"different line width same size", 2, 0, 32, 2, 0, 16, 0, 0, false},
        {"32-bit read as 16-bit", 3, 0, 16, 2, 0, 32, 7, 32, true},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        addRegion(manager, 10, 90, c.tileSiz, c.tileFmt, c.tileLine, 7);
        // Words 20 to 80 lie strictly inside the region, so a copy need not start where the load
        // did.
        const Tessera::TMEMTileCopy found = manager.checkRegionsTMEM(20, 80, c.line, c.siz, c.fmt, false, 0);
        EXPECT_EQ(found.tileCopyId, c.id);
        EXPECT_EQ(found.width, c.width);
        if (c.id != 0) {
            EXPECT_EQ(found.reinterpret, c.reinterpret);
            EXPECT_EQ(found.height, 8u);
            // The line width comes back in the reader's pixels, but the size is the one the tile
            // was stored with, which reinterpreting needs as its source.
            EXPECT_EQ(found.lineWidth, c.line);
            EXPECT_EQ(found.siz, c.tileSiz);
        }
    }
}

// A 32-bit texture is spread over both halves of TMEM, so words 20 to 80 also need the same words
// 256 higher: the second region spans 10 + 256 = 266 to 90 + 256 = 346.
TEST(FramebufferBook, ThirtyTwoBitLookupsNeedTheUpperHalfAndPalettesMarkTheFramebufferArea) {
    FramebufferManager manager;
    addRegion(manager, 10, 90, 3, 0, 16, 4);
    EXPECT_EQ(manager.checkRegionsTMEM(20, 80, 16, 3, 0, false, 0).tileCopyId, 0u);
    addRegion(manager, 266, 346, 3, 0, 16, 4);
    EXPECT_EQ(manager.checkRegionsTMEM(20, 80, 16, 3, 0, false, 0).tileCopyId, 4u);

    FramebufferManager palettes;
    // Palettes start at word 256 and take 16 words each at 4 bits, so this region is exactly
    // palette 3, words 304 to 320. Palette 2 ends where it begins and must not be marked. An 8-bit
    // lookup uses all 256 entries and meets the region whatever palette it names.
    palettes.insertRegionsTMEM(0x1000, 256 + 16 * 3, 16, 0x3FF, false, true, nullptr);
    EXPECT_FALSE(palettes.checkRegionsTMEM(0, 32, 16, 0, 2, true, 2).fromFramebufferArea);
    EXPECT_TRUE(palettes.checkRegionsTMEM(0, 32, 16, 0, 2, true, 3).fromFramebufferArea);
    EXPECT_TRUE(palettes.checkRegionsTMEM(0, 32, 16, 1, 2, true, 0).fromFramebufferArea);
    // Without a palette in use, the upper half does not matter to an 8-bit lookup.
    EXPECT_FALSE(palettes.checkRegionsTMEM(0, 32, 16, 1, 2, false, 0).fromFramebufferArea);
    palettes.resetRegionsTMEMOverlap();
    EXPECT_FALSE(palettes.checkRegionsTMEM(0, 32, 16, 1, 2, true, 0).fromFramebufferArea);
}

TEST(FramebufferBook, OnlyFramebuffersWhoseBytesChangedAreListed) {
    std::vector<uint8_t> rdram(0x10000, 0);
    FramebufferManager manager;
    GPUFramebuffer* a = manager.get(0x1000, 2, 16, 8);
    GPUFramebuffer* b = manager.get(0x4000, 2, 16, 8);
    GPUFramebuffer* undrawn = manager.get(0x8000, 2, 16, 8);
    // 16 x 8 pixels of 16 bits are 256 bytes, the whole image. The third framebuffer has nothing
    // drawn and is therefore not watched.
    a->maxDrawnBytes = b->maxDrawnBytes = 256;
    // Takes the hashes that later calls compare with; it also sets maxHeight back to 0.
    manager.storeRAMHashes(rdram.data());
    EXPECT_EQ(a->maxHeight, 0u);
    std::vector<Tessera::Framebuffer*> changed;
    manager.hashRAMChanges(rdram.data(), changed, true);
    EXPECT_TRUE(changed.empty());
    // Offset 255 is the last drawn byte and 256 the first one outside, so only the first write may
    // count.
    rdram[0x4000 + 255] = 1;
    rdram[0x4000 + 256] = 1; // past what was drawn
    rdram[0x8000] = 1;
    manager.hashRAMChanges(rdram.data(), changed, true);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], b);
    // The previous call stored the new hash, so the same change is reported once. The list is also
    // emptied on each call.
    manager.hashRAMChanges(rdram.data(), changed, true);
    EXPECT_TRUE(changed.empty());
    (void)undrawn;

    Tessera::RDRAMChangeLog log;
    manager.logRAMChanges(log, rdram.data(), 3);
    const Tessera::RDRAMChangeLog::Entry* entry = log.find(3, 0x4000);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->size, 256u);
    EXPECT_EQ(log.data(*entry)[255], 1);
    EXPECT_EQ(log.find(3, 0x8000), nullptr);

    // An address without a framebuffer is ignored, and the others in the list are still discarded.
    manager.discardFramebuffers({0x4000, 0x9999});
    EXPECT_EQ(manager.find(0x4000), nullptr);
    EXPECT_EQ(manager.find(0x1000), a);
}

// The first add needs 1000 bytes and reserves 1000 x 1.5 = 1500, so the later 4-byte entries fit
// without another growth, the first of them at offset 1000.
TEST(ChangeLog, FindsTheLastSnapshotAtOrBeforeThePairAndGrowsByHalf) {
    Tessera::RDRAMChangeLog log;
    std::vector<uint8_t> bytes(1000, 0xAB);
    log.add(1, 0x100, bytes.data(), 1000);
    EXPECT_EQ(log.buffer.size(), 1500u);
    bytes[0] = 0xCD;
    log.add(1, 0x100, bytes.data(), 4);
    log.add(3, 0x100, bytes.data(), 4);
    // Pair 2 has no entry. Pair 1 has two, and the later one wins; the entry of pair 3 lies in the
    // future and must not be used.
    const auto* entry = log.find(2, 0x100);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->offset, 1000u);
    EXPECT_EQ(log.data(*entry)[0], 0xCD);
    EXPECT_EQ(log.find(0, 0x100), nullptr);
    EXPECT_EQ(log.find(5, 0x104), nullptr);
    log.reset();
    EXPECT_EQ(log.find(5, 0x100), nullptr);
    // Resetting forgets the entries but keeps the storage, so the next frame does not allocate
    // again.
    EXPECT_EQ(log.buffer.size(), 1500u);
}

TEST(GuestBytes, EveryByteOfAnyRangeMovesAtItsSwappedAddressBothWays) {
    std::vector<uint8_t> rdram(64);
    for (size_t i = 0; i < rdram.size(); i++) rdram[i] = uint8_t(i);
    // Eight starts and lengths up to 13 combine the possible positions in a 4-byte word with
    // partial words at either end and whole words between, including the empty range.
    for (uint32_t start = 0; start < 8; start++) {
        for (uint32_t length = 0; length <= 13; length++) {
            SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
            std::vector<uint8_t> out(length, 0xEE);
            ASSERT_TRUE(Tessera::readGuestBytes(rdram.data(), start, length, out.data()));
            // Each byte holds its own address, so the value read shows where it came from: guest
            // address 1 is stored at 1 ^ 3 = 2.
            for (uint32_t i = 0; i < length; i++) ASSERT_EQ(out[i], uint8_t((start + i) ^ 3));
            std::vector<uint8_t> written(64, 0);
            std::vector<uint8_t> values(length);
            for (uint32_t i = 0; i < length; i++) values[i] = uint8_t(0x80 + i);
            ASSERT_TRUE(Tessera::writeGuestBytes(written.data(), start, length, values.data()));
            // Looking at all 64 bytes also catches writes just outside the range.
            for (uint32_t a = 0; a < 64; a++) {
                const bool inside = a >= start && a < start + length;
                ASSERT_EQ(written[a ^ 3], inside ? uint8_t(0x80 + a - start) : 0) << "address " << a;
            }
        }
    }
}

TEST(GuestBytes, RangesLeavingGuestMemoryMoveNothing) {
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    // The array is far smaller than guest memory, which works only because the range is refused
    // before a byte is touched. Half of it would fit, but nothing is moved in part.
    EXPECT_FALSE(Tessera::readGuestBytes(bytes, Tessera::RDRAMWindowSize - 4, 8, out));
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a check of the end address alone would let it
    // through.
    EXPECT_FALSE(Tessera::writeGuestBytes(bytes, 0xFFFFFFF0u, 0x20, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(bytes[0], 1);
}

struct ScaledCase {
    uint32_t width, height;
    float scale[2];
    uint32_t scaledWidth, scaledHeight;
    int32_t misalignment;
};

TEST(RenderTargets, ScaledSizesAndMisalignment) {
    // A scale of 0 still gives 1 x 1, fractions go up (321 x 2.5 = 802.5 becomes 803), and sides
    // stop at 16384.
    const ScaledCase cases[] = {
        {320, 240, {0.0f, 0.0f}, 1, 1, 0},       {320, 240, {2.0f, 2.0f}, 640, 480, 0},
        {320, 240, {3.0f, 2.0f}, 960, 480, 0},   {321, 240, {2.5f, 2.0f}, 803, 480, 0},
        {323, 240, {2.5f, 3.0f}, 808, 720, 1},   {320, 240, {1.0f, 1.0f}, 320, 240, 0},
        {20000, 1, {1.0f, 1.0f}, 16384, 1, 0},
    };
    for (const ScaledCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.scale[0] << " x " << c.scale[1]);
        const Tessera::ScaledSize size = Tessera::RenderTarget::computeScaledSize(c.width, c.height, c.scale);
        EXPECT_EQ(size.width, c.scaledWidth);
        EXPECT_EQ(size.height, c.scaledHeight);
        EXPECT_EQ(size.misalignment, c.misalignment);
    }
    float keep[2] = {1.0f, 1.5f};
    EXPECT_EQ(Tessera::RenderTarget::alignResolutionScale(320, keep), 1.0f);
    float odd[2] = {1.0f, 1.5f};
    // 321 pixels at 1.0 are raised to 322, so the scale becomes 322 / 321. It is returned and also
    // written back to the first element, while the second stays as it was; 320 needs no change.
    EXPECT_EQ(Tessera::RenderTarget::alignResolutionScale(321, odd), 322.0f / 321.0f);
    EXPECT_EQ(odd[0], 322.0f / 321.0f);
    EXPECT_EQ(odd[1], 1.5f);
}

TEST(RenderTargets, KeysFindTheirOwnTargetAndOverridesComeFirst) {
    Tessera::RenderTargetManager manager;
    // Each of the other keys differs from the first in a single field, so a key comparison that
    // leaves out the width or the usage would fail.
    const Tessera::RenderTargetKey color{0x1000, 320, 2, 1}, depth{0x1000, 320, 2, 2}, narrow{0x1000, 160, 2, 1};
    Tessera::RenderTarget* c = manager.get(color);
    EXPECT_EQ(manager.get(color), c);
    EXPECT_NE(manager.get(depth), c);
    EXPECT_NE(manager.get(narrow), c);
    EXPECT_TRUE(c->isEmpty());
    EXPECT_EQ(c->usage, 1u);
    EXPECT_EQ(manager.get(depth)->usage, 2u);
    Tessera::RenderTarget other(0x2000, 1, kiln::RenderMultisampling(), false);
    // The manager keeps a bare pointer to a local target, and the override is removed again before
    // that target goes away.
    manager.setOverride(color, &other);
    EXPECT_EQ(manager.get(color), &other);
    // The second argument skips the overrides and reaches the manager's own target, which the
    // override hides but does not destroy.
    EXPECT_EQ(manager.get(color, true), c);
    EXPECT_EQ(manager.removeOverride(color), 1u);
    EXPECT_EQ(manager.removeOverride(color), 0u);
    EXPECT_EQ(manager.get(color), c);
    // The setting applies to targets made afterwards; an existing one keeps its format.
    manager.setHighPrecision(true);
    EXPECT_FALSE(c->usesHDR);
    EXPECT_TRUE(manager.get({0x3000, 320, 2, 1})->usesHDR);
    EXPECT_TRUE((Tessera::RenderTargetKey{0x1000, 0, 2, 1}.isEmpty()));
    EXPECT_TRUE((Tessera::RenderTargetKey{0x1000, 320, 2, 0}.isEmpty()));
}

struct FitCase {
    uint32_t outputWidth, outputHeight;
    float x, y, width, height;
};

TEST(VideoOutput, TheImageFitsCentredKeepingItsAspect) {
    Tessera::VI vi;
    const float scale[2] = {2.0f, 2.0f};
    // The image is 320 x 2 by 240 x 2, or 640 x 480. For 1920 x 1080 the ratios are 3 and 2.25, so
    // it becomes 1440 x 1080 with (1920 - 1440) / 2 = 240 on each side.
    const FitCase cases[] = {
        {1920, 1080, 240.0f, 0.0f, 1440.0f, 1080.0f},
        {1000, 1000, 0.0f, 125.0f, 1000.0f, 750.0f},
        {640, 480, 0.0f, 0.0f, 640.0f, 480.0f},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outputWidth << " x " << c.outputHeight);
        // Without black-border removal the registers do not matter.
        const Tessera::VIPlacement place = Tessera::VIRenderer::placement(c.outputWidth, c.outputHeight, vi, scale, 1, false);
        EXPECT_FLOAT_EQ(place.viewport.x, c.x);
        EXPECT_FLOAT_EQ(place.viewport.y, c.y);
        EXPECT_FLOAT_EQ(place.viewport.width, c.width);
        EXPECT_FLOAT_EQ(place.viewport.height, c.height);
        EXPECT_EQ(place.scissor.left, int32_t(c.x));
        EXPECT_EQ(place.scissor.bottom, int32_t(c.y + c.height));
    }
    // Halving by the downsample multiplier keeps the fit.
    const Tessera::VIPlacement halved = Tessera::VIRenderer::placement(1920, 1080, vi, scale, 2, false);
    // The image is now 320 x 240 and the ratio 4.5, which again gives 1440.
    EXPECT_FLOAT_EQ(halved.viewport.width, 1440.0f);
    Tessera::VI gammaOn;
    gammaOn.status = 8;
    // The bits must match exactly. They are one step below the float nearest to 1 / 2.2, a
    // difference that EXPECT_FLOAT_EQ would accept.
    EXPECT_EQ(std::bit_cast<uint32_t>(Tessera::VIRenderer::gamma(gammaOn)), 0x3EE8BA2Eu);
    EXPECT_EQ(Tessera::VIRenderer::gamma(vi), 1.0f);
}

} // namespace
