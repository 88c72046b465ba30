// The sprite microcodes: object textures and their status words, the copied background's strips,
// texture rectangles that need their half-words, and the scaled background's bands checked on
// random records against the visible frame, the TMEM budget and the image rows they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/workload.hpp"
#include "emulation/tmem_writes.hpp"
#include "family_bench.hpp"
#include "workload_invariants.hpp"

namespace s2dex_test {
namespace {

using harness::FamilyBench;
using Tessera::GBIUCode;

// The record is at most 36 bytes, so it stays well below the image bytes.
constexpr uint32_t RecordAt = 0x380000;
constexpr uint32_t ImageAt = 0x400000;

// Positions and sizes of the frame and the image's size are in quarter pixels (320 pixels is
// 1280), imageX and imageY in 1/32 texels, and a scale of 1024 is one texel per pixel. The copied
// background's tests put the rows per load in scaleH, which shares that half-word.
struct Background {
    uint16_t imageX = 0, imageW = 0;
    int16_t frameX = 0;
    uint16_t frameW = 0, imageY = 0, imageH = 0;
    int16_t frameY = 0;
    uint16_t frameH = 0;
    uint32_t image = ImageAt;
    uint16_t load = 0;
    uint8_t fmt = 0, siz = 2;
    uint16_t palette = 0, flip = 0, scaleW = 1024, scaleH = 1024;
    int32_t yOrigin = 0;

    // Writes the fields at the byte offsets the microcode reads them from. The signed fields go
    // through uint16_t so that negative positions keep their two's complement bits.
    void store(uint32_t at = RecordAt) const {
        using namespace harness;
        storeHalf(at + 0, imageX);
        storeHalf(at + 2, imageW);
        storeHalf(at + 4, uint16_t(frameX));
        storeHalf(at + 6, frameW);
        storeHalf(at + 8, imageY);
        storeHalf(at + 10, imageH);
        storeHalf(at + 12, uint16_t(frameY));
        storeHalf(at + 14, frameH);
        storeWord(at + 16, image);
        storeHalf(at + 20, load);
        storeByte(at + 22, fmt);
        storeByte(at + 23, siz);
        storeHalf(at + 24, palette);
        storeHalf(at + 26, flip);
        storeHalf(at + 28, scaleW);
        storeHalf(at + 30, scaleH);
        storeWord(at + 32, uint32_t(yOrigin));
    }
};

// Both enhancements start off, so the expected strips and corners are those of the plain path. A
// test that wants the fast path turns it on before run().
struct SpriteBench : FamilyBench {
    SpriteBench() : FamilyBench(Tessera::S2DEX::setup, GBIUCode::S2DEX) {
        enhancementConfig.framebufferFastPath = false;
        enhancementConfig.fixRectLR = false;
    }
    // The flush comes first so that draws still being batched are in the returned list. loads()
    // does not flush, so the tests that compare both call this one first.
    std::vector<Tessera::DrawCall> rectangles() {
        state.flush();
        return drawCalls();
    }
    const std::vector<Tessera::LoadOperation>& loads() { return workload().loadOperations; }
};

// A rows field of 64 is 16 rows in 10.2, so 240 rows make 15 strips. The colour-indexed case moves
// 8 rows at a time and makes 30. A field of 1024 means 256 rows, more than the image's 240, and
// like 0 it must draw nothing.
TEST(S2DEX, CopiedBackgroundStrips) {
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint16_t rowsField;
        size_t strips;
        int32_t stripHeight; // 10.2
    };
    const Case cases[] = {
        {"16-bit, 16 rows per load", 0, 2, 64, 15, 64},
        {"colour-indexed: half the rows", 2, 1, 64, 30, 32},
        {"more rows than the image", 0, 2, 1024, 0, 0},
        {"no rows per load", 0, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new bench for each case keeps the draw and load counts from adding up across cases.
        SpriteBench bench;
        Background bg;
        bg.imageW = 320 * 4;
        bg.imageH = 240 * 4;
        bg.frameW = 320 * 4;
        bg.frameH = 240 * 4;
        bg.fmt = c.fmt;
        bg.siz = c.siz;
        bg.scaleH = c.rowsField;
        bg.store();
        bench.run(0x02000000, RecordAt);
        const auto rects = bench.rectangles();
        ASSERT_EQ(rects.size(), c.strips) << c.name;
        EXPECT_EQ(bench.loads().size(), c.strips) << c.name;
        for (size_t i = 0; i < rects.size(); i++) {
            EXPECT_EQ(rects[i].rect.uly, int32_t(i) * c.stripHeight) << c.name;
            // The lower edge names the last row drawn, hence the 4 taken off: with a height of 64,
            // strip 0 spans 0 to 60 and strip 1 starts at 64.
            EXPECT_EQ(rects[i].rect.lry, int32_t(i + 1) * c.stripHeight - 4) << c.name;
            // Image and frame start together here, so a strip's first image row equals its first
            // screen row: strip 3 of height 64 loads from 192, which is row 48.
            EXPECT_EQ(bench.loads()[i].ult, uint16_t(i * c.stripHeight)) << c.name;
        }
        // Tagged ranges belong to the fast path, which this bench has off.
        EXPECT_TRUE(bench.workload().taggedDrawCallRanges.empty()) << c.name;
    }
}

// Runs the same background twice: the first run finds out the tag, the second registers that tag
// as replaced and expects one rectangle in place of the 15 strips.
TEST(S2DEX, CopiedBackgroundFastPathDrawsAReplacedImageAtOnce) {
    Background bg;
    bg.imageW = bg.frameW = 320 * 4;
    bg.imageH = bg.frameH = 240 * 4;
    bg.scaleH = 64;
    // Without a replacement the strips are drawn inside a range tagged with the image's hash.
    SpriteBench first;
    first.enhancementConfig.framebufferFastPath = true;
    bg.store();
    first.run(0x02000000, RecordAt);
    ASSERT_EQ(first.workload().taggedDrawCallRanges.size(), 1u);
    const Tessera::TaggedDrawCallRange strips = first.workload().taggedDrawCallRanges[0];
    EXPECT_EQ(strips.drawCallCount, 15u);
    ASSERT_NE(strips.tag, nullptr);

    SpriteBench replaced;
    replaced.enhancementConfig.framebufferFastPath = true;
    // The tag is a pointer-typed field that carries the hash, so its bits are turned back into the
    // integer key. The second run matches it only if the image hashes to the same value again.
    replaced.factory.dumper->replacements.insert(uint64_t(reinterpret_cast<uintptr_t>(strips.tag)));
    bg.store();
    replaced.run(0x02000000, RecordAt);
    const auto rects = replaced.rectangles();
    ASSERT_EQ(rects.size(), 1u);
    // One rectangle spans the whole frame, with corners on the last pixel: 1276 and 956.
    EXPECT_EQ(rects[0].rect.lrx, 320 * 4 - 4);
    EXPECT_EQ(rects[0].rect.lry, 240 * 4 - 4);
    ASSERT_EQ(replaced.loads().size(), 1u);
    // The replacement must not stay bound to tile 0, or later draws with that tile would pick it
    // up too.
    EXPECT_EQ(replaced.rdp().tileReplacementHashes[0], 0u);
    ASSERT_EQ(replaced.workload().taggedDrawCallRanges.size(), 1u);
    EXPECT_EQ(replaced.workload().taggedDrawCallRanges[0].tag, strips.tag);
}

// Stores a 24-byte object texture record. The status id is a byte offset, so 4 names status word 1
// and 16 is just past word 3. A load is skipped when the status word under the mask already equals
// the flag.
void storeObjectTexture(uint32_t at, uint32_t type, uint16_t sid, uint32_t flag, uint32_t mask) {
    using namespace harness;
    storeWord(at, type);
    storeWord(at + 4, ImageAt);
    storeHalf(at + 8, 0x40);
    storeHalf(at + 10, 63);
    storeHalf(at + 12, 7);
    storeHalf(at + 14, sid);
    storeWord(at + 16, flag);
    storeWord(at + 20, mask);
}

// The steps share one bench and depend on their order: the first load leaves 0x11 in status word
// 1, and the later steps check that the load count stays at 1.
TEST(S2DEX, ObjectTexturesLoadOnceUnderTheirStatusWord) {
    SpriteBench bench;
    storeObjectTexture(RecordAt, 0x34, 4, 0x11, 0xFF);
    bench.run(0xC1000017, RecordAt);
    ASSERT_EQ(bench.loads().size(), 1u);
    EXPECT_EQ(bench.rsp().statusWords[1], 0x11u);
    EXPECT_EQ(bench.rdp().tiles[7].tmem, 0x40u);
    // Already loaded: no RDP command at all.
    bench.rdp().textureImage = Tessera::TextureImage();
    bench.run(0xC4000017, RecordAt);
    EXPECT_EQ(bench.loads().size(), 1u);
    EXPECT_EQ(bench.rdp().textureImage.address, 0u);
    // A status id past the four words loads nothing and writes nothing.
    storeObjectTexture(RecordAt, 0x34, 16, 0x22, 0xFF);
    bench.run(0xC1000017, RecordAt);
    EXPECT_EQ(bench.loads().size(), 1u);
    for (uint32_t word : bench.rsp().statusWords) EXPECT_NE(word, 0x22u);
    // A load kind that is none of the three sets the image and the tile only.
    storeObjectTexture(RecordAt, 0x31, 8, 0x1, 0x1);
    bench.run(0xC1000017, RecordAt);
    EXPECT_EQ(bench.loads().size(), 1u);
    EXPECT_EQ(bench.rdp().textureImage.address, ImageAt);
    EXPECT_EQ(bench.rdp().textureImage.width, 64u);
}

// Dirties two pieces of object state and calls the load callback directly. The values 5 and 8
// matter only in being non-zero.
TEST(S2DEX, S2DEX2ResetClearsTheStatusWords) {
    FamilyBench bench(Tessera::S2DEX2::setup, GBIUCode::S2DEX2);
    bench.rsp().statusWords[2] = 5;
    bench.rsp().objectRenderMode = 8;
    bench.table.loadCallback(&bench.state);
    EXPECT_EQ(bench.rsp().statusWords[2], 0u);
    EXPECT_EQ(bench.rsp().objectRenderMode, 0u);
}

TEST(S2DEX, TextureRectanglesNeedTheirHalfWords) {
    struct Case {
        void (*setup)(Tessera::GBI*);
        uint32_t next;
        bool drawn;
    };
    // The first half-word's opcode depends on the microcode: S2DEX wants 0xB4 and S2DEX2 wants
    // 0xE1. The command after it is 0xF1 in all four cases, so only the first one decides here.
    const Case cases[] = {{Tessera::S2DEX::setup, 0xB4000000, true},
                          {Tessera::S2DEX::setup, 0xB3000000, false},
                          {Tessera::S2DEX2::setup, 0xE1000000, true},
                          {Tessera::S2DEX2::setup, 0xB4000000, false}};
    for (const Case& c : cases) {
        FamilyBench bench(c.setup);
        FamilyBench::write({{0xE4000000 | (40 << 12) | 40, 0}, {c.next, 0}, {0xF1000000, 0x04000400}}, harness::ListAt);
        Tessera::DisplayListCommand* cursor = reinterpret_cast<Tessera::DisplayListCommand*>(harness::guestMemory() + harness::ListAt);
        Tessera::DisplayListCommand* const start = cursor;
        // The handler is called directly so that the cursor can be checked. A drawn rectangle
        // leaves it on the second half-word, two commands on, while a refused one leaves it where
        // it was.
        bench.table.handlers[0xE4](&bench.state, &cursor);
        EXPECT_EQ(bench.drawData().rectPositions.empty(), !c.drawn) << c.next;
        EXPECT_EQ(cursor - start, c.drawn ? 2 : 0) << c.next;
    }
}

// The frame is 1000 pixels wide at 4 texels per pixel, so a row needs 4000 16-bit texels, or 8000
// bytes, against the 4096 bytes of TMEM.
TEST(S2DEX, ScaledBackgroundWithoutAWholeRowPerLoadDrawsNothing) {
    SpriteBench bench;
    Background bg;
    bg.imageW = 0xFFFC;
    bg.imageH = 64;
    bg.frameW = 4000;
    bg.frameH = 64;
    bg.scaleW = 4096;
    bg.store();
    // Gives tile 0 a known line of 1. Finding it unchanged afterwards shows that the command
    // stopped before setting up its tiles.
    bench.rdp().setTile(0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0);
    bench.run(0x01000000, RecordAt);
    EXPECT_TRUE(bench.rectangles().empty());
    EXPECT_TRUE(bench.loads().empty());
    EXPECT_EQ(bench.rdp().tiles[0].line, 1u);
}

TEST(S2DEX, ScaledBackgroundTileSettings) {
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint16_t flip;
        bool lrtZero;
    };
    const Case cases[] = {{"16-bit", 0, 2, 0, false}, {"32-bit loads one row per command", 0, 3, 0, true},
                          {"colour-indexed", 2, 1, 0, false}, {"flipped", 0, 2, 1, false}};
    for (const Case& c : cases) {
        SpriteBench bench;
        Background bg;
        bg.imageW = 64 * 4;
        bg.imageH = 64 * 4;
        bg.frameX = 16;
        bg.frameW = 128 * 4; // wider than the image: the flip moves the frame start right
        bg.frameH = 64 * 4;
        bg.fmt = c.fmt;
        bg.siz = c.siz;
        bg.flip = c.flip;
        bg.store();
        bench.run(0x01000000, RecordAt);
        const auto rects = bench.rectangles();
        ASSERT_FALSE(rects.empty()) << c.name;
        // The image covers (256 - 1) & ~3 = 252 quarter pixels of the 512 wide frame. Flipped, it
        // sits at the frame's right end, so it starts at 16 + 260 = 276.
        const int32_t imageFrame = (((64 * 4) << 10) / 1024 - 1) & ~3;
        EXPECT_EQ(rects[0].rect.ulx, c.flip ? 16 + (128 * 4 - imageFrame) : 16) << c.name;
        // The step is 1.0 in 5.10 and stays positive in the flipped case too.
        EXPECT_EQ(rects[0].rectDsdx, 1024) << c.name;
        ASSERT_FALSE(bench.loads().empty()) << c.name;
        for (const Tessera::LoadOperation& load : bench.loads()) EXPECT_EQ(load.lrt == 0, c.lrtZero) << c.name;
        // Tile 7 takes the loads. Colour-indexed texels are moved as 16-bit ones, and only 32-bit
        // images keep their own size.
        EXPECT_EQ(bench.rdp().tiles[7].siz, c.siz == 3 ? 3 : 2) << c.name;
        EXPECT_EQ(bench.rdp().tiles[0].cms, 1) << c.name;
        EXPECT_EQ(bench.rdp().tiles[0].masks, 15) << c.name;
    }
}

struct RandomBackground {
    Background bg;
    Tessera::FixedPointRect scissor;
};

// The draws come from one generator, so adding or moving a pick changes the records that a fixed
// seed gives. At unit scale imageX stays 0, which the row test relies on to find its columns.
RandomBackground randomBackground(std::mt19937& random, bool unitScale, uint8_t fmt, uint8_t siz) {
    auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    RandomBackground r;
    Background& bg = r.bg;
    bg.fmt = fmt;
    bg.siz = siz;
    // Widths are multiples of 4 texels, so a row of 16-bit texels fills whole 64-bit words.
    const int32_t width = pick(4, 80) * 4, height = pick(8, 200);
    bg.imageW = uint16_t(width * 4);
    bg.imageH = uint16_t(height * 4);
    bg.imageX = unitScale ? 0 : uint16_t(pick(0, width - 1) * 32);
    bg.imageY = uint16_t(pick(0, height - 1) * 32);
    bg.frameX = int16_t(pick(0, 60) * 4);
    bg.frameY = int16_t(pick(0, 60) * 4);
    bg.frameW = uint16_t(pick(8, 320) * 4);
    bg.frameH = uint16_t(pick(8, 240) * 4);
    bg.scaleW = unitScale ? 1024 : uint16_t(pick(600, 3000));
    bg.scaleH = unitScale ? 1024 : uint16_t(pick(600, 3000));
    // Left and top are at most 80 pixels while right is at least 160 and bottom at least 120, so
    // the scissor is never empty.
    r.scissor = Tessera::FixedPointRect(pick(0, 80) * 4, pick(0, 80) * 4, pick(160, 320) * 4, pick(120, 240) * 4);
    return r;
}

TEST(S2DEX, ScaledBackgroundBandsTileTheVisibleFrameAndFitTMEM) {
    std::mt19937 random(1234);
    int drawn = 0;
    for (int round = 0; round < 300; round++) {
        // Format goes by threes and scale by twos, so six rounds cover each pairing.
        const bool ci = round % 3 == 0;
        const RandomBackground r = randomBackground(random, round % 2 == 0, ci ? 2 : 0, ci ? 1 : 2);
        const Background& bg = r.bg;
        SpriteBench bench;
        bench.rdp().setScissor(0, r.scissor.ulx, r.scissor.uly, r.scissor.lrx, r.scissor.lry);
        bg.store();
        bench.run(0x01000000, RecordAt);
        const auto rects = bench.rectangles();
        invariants::expectInvariants(bench.workload(), "round " + std::to_string(round));

        // The part of the frame the scaled image covers, inside the scissor.
        const int32_t imageFrameW = int32_t(((uint32_t(bg.imageW) << 10) / bg.scaleW - 1) & ~3u);
        const int32_t imageFrameH = int32_t(((uint32_t(bg.imageH) << 10) / bg.scaleH - 1) & ~3u);
        const int32_t left = std::max<int32_t>(bg.frameX, r.scissor.ulx);
        const int32_t right = std::min<int32_t>(bg.frameX + std::min<int32_t>(bg.frameW, imageFrameW), r.scissor.lrx);
        const int32_t top = std::max<int32_t>(bg.frameY, r.scissor.uly);
        const int32_t bottom = std::min<int32_t>(bg.frameY + std::min<int32_t>(bg.frameH, imageFrameH), r.scissor.lry);
        const std::string name = "round " + std::to_string(round);
        // A frame without width, or with less than one full row, must draw nothing.
        if (right <= left || bottom - top < 4) {
            EXPECT_TRUE(rects.empty()) << name;
            continue;
        }
        ASSERT_FALSE(rects.empty()) << name;
        drawn++;
        // Tracks where the next band must start. Bands end on an exclusive edge, unlike the copied
        // strips, so one band's lry is the next one's uly and a gap or overlap fails here.
        int32_t line = (top >> 2) << 2;
        for (const Tessera::DrawCall& d : rects) {
            EXPECT_EQ(d.rect.ulx, left) << name;
            EXPECT_EQ(d.rect.lrx, right) << name;
            EXPECT_EQ(d.rect.uly, line) << name;
            EXPECT_GT(d.rect.lry, d.rect.uly) << name;
            line = d.rect.lry;
        }
        EXPECT_EQ(line, ((top >> 2) + ((bottom - top) >> 2)) << 2) << name;

        // TMEM holds 512 words of 64 bits, and colour-indexed textures leave the upper half to the
        // palette.
        const uint32_t budget = bg.fmt == 2 ? 256 : 512;
        for (const Tessera::LoadOperation& load : bench.loads()) {
            const uint32_t rows = ((load.lrt - load.ult) >> 2) + 1;
            // Both formats load as 16-bit texels, so two bytes per texel holds for either. The
            // last row counts only the words it fills: six rows of 320 texels take 5 * 80 + 80 =
            // 480 words.
            const uint32_t words = (((load.lrs - load.uls) >> 2) + 1) * 2 / 8;
            EXPECT_LE(load.tile.tmem + (rows - 1) * load.tile.line + words, budget) << name;
        }
    }
    // Most random frames show some of their image.
    EXPECT_GT(drawn, 150);
}

// Replays each band's loads into a TMEM copy and compares it with the image bytes the band should
// show, at unit scale with 16-bit texels.
TEST(S2DEX, ScaledBackgroundBandsHoldTheirImageRowsWrappedAtTheBottom) {
    std::mt19937 random(99);
    int checked = 0, wrapped = 0;
    for (int round = 0; round < 120; round++) {
        RandomBackground r = randomBackground(random, true, 0, 2);
        Background& bg = r.bg;
        // No wrap at the right edge: the frame starts at the image's first column.
        bg.frameW = std::min<uint16_t>(bg.frameW, uint16_t(bg.imageW - 4));
        SpriteBench bench;
        bench.rdp().setScissor(0, r.scissor.ulx, r.scissor.uly, r.scissor.lrx, r.scissor.lry);
        const uint32_t rowBytes = uint32_t(bg.imageW / 4) * 2;
        const uint32_t imageRows = bg.imageH / 4;
        // rowBytes is a multiple of 8, so the same column in neighbouring rows differs by an odd
        // amount modulo 256. A band that is one row off cannot match.
        for (uint32_t k = 0; k < rowBytes * imageRows; k++) harness::storeByte(ImageAt + k, uint8_t(k * 7 + k / rowBytes));
        bg.store();
        bench.run(0x01000000, RecordAt);
        const auto rects = bench.rectangles();
        if (rects.empty()) continue;
        const std::string name = "round " + std::to_string(round);

        const int32_t top = std::max<int32_t>(bg.frameY, r.scissor.uly);
        const int32_t left = std::max<int32_t>(bg.frameX, r.scissor.ulx);
        // imageY is in 1/32 texels and the clipped distance in quarter pixels. In a 200-row image,
        // starting at row 190 with 20 rows clipped away gives 210 % 200 = 10.
        const uint32_t firstRow = (bg.imageY / 32 + uint32_t(top - bg.frameY) / 4) % imageRows;
        const uint32_t firstColumn = uint32_t(left - bg.frameX) / 4;
        const uint32_t tileLine = bench.rdp().tiles[0].line;
        checked++;
        // Counts the rounds whose visible rows run past the image's last row, so that the floor
        // below proves wrapping was exercised.
        if (firstRow + uint32_t(rects.back().rect.lry - ((top >> 2) << 2)) / 4 > imageRows) wrapped++;
        uint8_t tmem[4096] = {};
        const auto& loads = bench.loads();
        for (const Tessera::DrawCall& d : rects) {
            // Only this band's loads are replayed before its check, because the next band reuses
            // the same TMEM.
            for (uint32_t i = d.loadStart; i < d.loadStart + d.loadCount; i++) {
                Tessera::writeTileLoad(tmem, loads[i].tile, loads[i].textureImage, harness::guestMemory());
            }
            const uint32_t bandRows = uint32_t(d.rect.lry - d.rect.uly) / 4;
            const uint32_t bandStart = uint32_t(d.rect.uly - ((top >> 2) << 2)) / 4;
            const uint32_t columns = uint32_t(d.rect.lrx - d.rect.ulx) / 4;
            // TMEM row 0 starts at the 64-bit word holding the first visible column.
            const uint32_t skip = (firstColumn * 2) & ~7u;
            for (uint32_t row = 0; row < bandRows; row++) {
                const uint32_t imageRow = (firstRow + bandStart + row) % imageRows;
                for (uint32_t b = (firstColumn * 2) - skip; b < (firstColumn * 2) - skip + columns * 2; b++) {
                    // Odd TMEM rows hold the two 32-bit halves of each word swapped. With a line
                    // of 80 words, byte 2 of row 1 is at 642 ^ 4 = 646.
                    const uint32_t at = (row * tileLine * 8 + b) ^ ((row & 1) ? 4 : 0);
                    // Guest memory keeps its 32-bit words in host order, so a byte address is
                    // xored with 3.
                    ASSERT_EQ(tmem[at], harness::guestMemory()[(ImageAt + imageRow * rowBytes + skip + b) ^ 3])
                        << name << " band at " << d.rect.uly << " row " << row << " byte " << b;
                }
            }
        }
    }
    EXPECT_GT(checked, 60);
    EXPECT_GT(wrapped, 10);
}

} // namespace
} // namespace s2dex_test
