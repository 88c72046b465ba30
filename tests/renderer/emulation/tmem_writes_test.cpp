// The three TMEM writes on hand-computed layouts: rows surviving a load larger than TMEM, the
// odd-row swap, block steps, palettes written four times, the split of 32-bit RGBA tiles, and
// loads whose RDRAM range leaves guest memory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/guest_memory.hpp"
#include "emulation/tmem_writes.hpp"
#include "emulation_harness.hpp"

namespace tmem_writes_test {
namespace {

using Tessera::TextureImage;
using Tessera::TileDescriptor;

constexpr uint32_t ImageAt = 0x200000;

struct TMEM {
    std::array<uint8_t, 4096> bytes;
    TMEM() { bytes.fill(0xEE); }
};

TileDescriptor tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    return t;
}

// Row r, byte i of an image of 256-byte rows.
uint8_t rowByte(uint32_t r, uint32_t i) { return uint8_t(r * 31 + i * 7); }

void storeRows(uint32_t rows) {
    for (uint32_t r = 0; r < rows; r++) {
        for (uint32_t i = 0; i < 256; i++) harness::storeByte(ImageAt + r * 256 + i, rowByte(r, i));
    }
}

TEST(TMEMWrites, ATileLoadLargerThanTMEMWritesOnlyTheRowsThatSurvive) {
    storeRows(40);
    // 40 rows of 128 16-bit texels (256 bytes, line 32) into word 0: the last 16 survive, row 24
    // first, at byte 2048, unswapped because an even number of rows was skipped.
    TMEM tmem;
    const TextureImage image{ImageAt, 0, 2, 128};
    ASSERT_TRUE(Tessera::writeTileLoad(tmem.bytes.data(), tile(0, 2, 32, 0, 0, 0, 127 << 2, 39 << 2), image, harness::guestMemory()));
    for (uint32_t k = 0; k < 16; k++) {
        const uint32_t base = (2048 + 256 * k) & 0xFFF;
        const uint32_t swap = (k & 1) ? 4 : 0;
        for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(tmem.bytes[base + (i ^ swap)], rowByte(24 + k, i)) << "row " << 24 + k << " byte " << i;
    }

    // The same load at word 128 starts its first surviving row at (1024 + 24 x 256) & 0xFF8.
    TMEM shifted;
    ASSERT_TRUE(Tessera::writeTileLoad(shifted.bytes.data(), tile(0, 2, 32, 128, 0, 0, 127 << 2, 39 << 2), image, harness::guestMemory()));
    for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(shifted.bytes[3072 + i], rowByte(24, i));
}

TEST(TMEMWrites, OddRowsSwapTheHalvesOfEachWord) {
    storeRows(2);
    TMEM tmem;
    // Two rows of 8 bytes (four 16-bit texels) at a line of 1 word.
    const TextureImage image{ImageAt, 0, 2, 128};
    ASSERT_TRUE(Tessera::writeTileLoad(tmem.bytes.data(), tile(0, 2, 1, 4, 0, 0, 3 << 2, 1 << 2), image, harness::guestMemory()));
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(tmem.bytes[32 + i], rowByte(0, i));
        EXPECT_EQ(tmem.bytes[40 + (i ^ 4)], rowByte(1, i));
    }
}

TEST(TMEMWrites, BlockLoadsStepRowsByDxt) {
    storeRows(1);
    const TextureImage image{ImageAt, 0, 2, 256};
    struct Case {
        uint16_t dxt;
        uint32_t destination[4]; // byte of word j
        bool swapped[4];
    };
    // Line 2 (16 bytes). dxt 0 never leaves the row; dxt 2048 (1.0) starts a new line after every
    // word: the swap toggles and the destination moves ahead by the line as well.
    const Case cases[] = {{0, {0, 8, 16, 24}, {false, false, false, false}}, {2048, {0, 24, 48, 72}, {false, true, false, true}}};
    for (const Case& c : cases) {
        TMEM tmem;
        // 16 texels of 16 bits: four words.
        ASSERT_TRUE(Tessera::writeBlockLoad(tmem.bytes.data(), tile(0, 2, 2, 0, 0, 0, 15, c.dxt), image, harness::guestMemory()));
        for (uint32_t j = 0; j < 4; j++) {
            for (uint32_t i = 0; i < 8; i++) {
                const uint32_t at = c.destination[j] + (c.swapped[j] ? (i ^ 4) : i);
                EXPECT_EQ(tmem.bytes[at], rowByte(0, j * 8 + i)) << "dxt " << c.dxt << " word " << j;
            }
        }
    }
}

TEST(TMEMWrites, PaletteEntriesAreWrittenFourTimes) {
    storeRows(1);
    TMEM tmem;
    // 16 entries into a 4-bit tile at word 256: 16 consecutive words, each one entry four times.
    const TextureImage image{ImageAt, 0, 2, 16};
    ASSERT_TRUE(Tessera::writeTLUTLoad(tmem.bytes.data(), tile(2, 0, 1, 256, 0, 0, 15 << 2, 0), image, harness::guestMemory()));
    for (uint32_t e = 0; e < 16; e++) {
        for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(tmem.bytes[2048 + e * 8 + i], rowByte(0, e * 2 + (i & 1))) << "entry " << e;
    }
    EXPECT_EQ(tmem.bytes[2048 + 16 * 8], 0xEE);

    // A 32-bit RGBA tile takes each entry four times in both halves.
    TMEM split;
    ASSERT_TRUE(Tessera::writeTLUTLoad(split.bytes.data(), tile(0, 3, 1, 0, 0, 0, 1 << 2, 0), image, harness::guestMemory()));
    for (uint32_t e = 0; e < 2; e++) {
        for (uint32_t i = 0; i < 4; i++) {
            EXPECT_EQ(split.bytes[e * 4 + i], rowByte(0, e * 2 + (i & 1)));
            EXPECT_EQ(split.bytes[0x800 + e * 4 + i], rowByte(0, e * 2 + (i & 1)));
        }
    }
}

TEST(TMEMWrites, ThirtyTwoBitTexelsAreSplitAcrossTheHalves) {
    storeRows(1);
    TMEM tmem;
    // Two texels R G B A R G B A into word 10: red and green stay low, blue and alpha go high.
    const TextureImage image{ImageAt, 0, 3, 64};
    ASSERT_TRUE(Tessera::writeTileLoad(tmem.bytes.data(), tile(0, 3, 1, 10, 0, 0, 1 << 2, 0), image, harness::guestMemory()));
    const uint32_t low = 80, high = 0x800 + 80;
    const uint32_t lowSources[4] = {0, 1, 4, 5}, highSources[4] = {2, 3, 6, 7};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(tmem.bytes[low + i], rowByte(0, lowSources[i]));
        EXPECT_EQ(tmem.bytes[high + i], rowByte(0, highSources[i]));
    }
    EXPECT_EQ(tmem.bytes[low + 4], 0xEE);
}

TEST(TMEMWrites, LoadsReachingPastGuestMemoryWriteNothing) {
    struct Case {
        const char* name;
        uint32_t address;
        bool inside;
    };
    // One row of 256 bytes read from the image address: inside when it ends at the window's end.
    const Case cases[] = {{"ends at the window's end", Tessera::RDRAMWindowSize - 256, true},
                          {"one byte past it", Tessera::RDRAMWindowSize - 255, false},
                          {"a 31-bit address", 0x7FFF0000u, false}};
    for (const Case& c : cases) {
        const TextureImage image{c.address, 0, 2, 128};
        const TileDescriptor loaded = tile(0, 2, 32, 0, 0, 0, 127 << 2, 0);
        TMEM tiles, blocks, palettes;
        EXPECT_EQ(Tessera::writeTileLoad(tiles.bytes.data(), loaded, image, harness::guestMemory()), c.inside) << c.name;
        EXPECT_EQ(Tessera::writeBlockLoad(blocks.bytes.data(), tile(0, 2, 32, 0, 0, 0, 127, 0), image, harness::guestMemory()), c.inside)
            << c.name;
        EXPECT_EQ(Tessera::writeTLUTLoad(palettes.bytes.data(), tile(0, 0, 32, 0, 0, 0, 127 << 2, 0), image, harness::guestMemory()),
                  c.inside)
            << c.name;
        if (!c.inside) {
            for (const TMEM* t : {&tiles, &blocks, &palettes}) {
                for (uint8_t byte : t->bytes) ASSERT_EQ(byte, 0xEE) << c.name;
            }
        }
    }
}

} // namespace
} // namespace tmem_writes_test
