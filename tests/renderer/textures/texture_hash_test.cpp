// TMEM hashes against xxhsum over the byte stream each worked example defines.
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "textures/texture_cache.hpp"
#include "tool_fixtures.hpp"

namespace texture_hash_test {
namespace {

using Tessera::LoadTile;
using Tessera::TextureCache;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;  // (TMEM offset, length)

// One worked example: a tile, the TMEM bytes its hash must cover, and the versions that agree on
// those bytes. A change in the byte order between versions is written as a second case with the
// same tile.
struct HashCase {
    const char* name;
    uint8_t fmt, siz;
    // Both count 8-byte words. Word 250 is byte 2000, so 128 bytes from there wrap at 2048 into 48
    // bytes up to the boundary and 80 from offset 0.
    uint16_t line, tmemWord;
    // For 4-bit texels this picks a block of 128 bytes in the upper half. Palette 3 starts at 2048
    // + 3 * 128 = 2432, and its index 3 lies 3 * 8 = 24 bytes further.
    uint8_t palette;
    uint16_t width, height;
    // Zero means no palette, and then no palette bytes enter the stream even for a paletted
    // format.
    uint32_t tlut;
    std::vector<uint32_t> versions;
    // Texel bytes set before hashing: (offset, value), for cases whose palette use matters.
    std::vector<std::pair<uint32_t, uint8_t>> texels;
    // The order matters, since the ranges are joined as listed. Texel bytes come first and palette
    // bytes follow.
    Ranges stream;
};

// The C++ standard fixes the output of mt19937, so this image is the same on every platform. The
// pinned hashes further down depend on this seed; changing it invalidates them all.
std::vector<uint8_t> patternedTMEM() {
    std::vector<uint8_t> tmem(Tessera::TMEMBytes);
    std::mt19937 random(12345);
    for (uint8_t& byte : tmem) byte = static_cast<uint8_t>(random());
    return tmem;
}

// Spans explain most lengths. Two rows of 10 texels at 4 bits, 8 bytes apart, span 8 + 5 = 13
// bytes in versions 0 and 1; from version 2 each row gives its own 5 bytes. From version 4 an odd
// row is read with its 4-byte halves swapped: its bytes 8 to 12 become 12 to 15 and 8, listed in
// address order as one byte at 8 and four at 12.
const std::vector<HashCase>& hashCases() {
    // Version 5 hashes only the palette entries the texels use, each once and in ascending order.
    // An 8-bit index i covers the 8 bytes at 2048 + 8 * i, so index 64 gives 2560 and 255 gives
    // 4088; index 1 occurs twice in that case but is listed once.
    static const std::vector<HashCase> cases = {
        {"contiguous 16x2 4-bit", 0, 0, 1, 0, 0, 16, 2, 0, {0, 1, 2, 3, 4, 5}, {}, {{0, 16}}},
        {"contiguous 16x2 4-bit whole palette before version 5", 0, 0, 1, 0, 0, 16, 2, 0x8000, {0, 1, 2, 3, 4},
         {}, {{0, 16}, {2048, 128}}},
        {"palette 3 of 16x2 4-bit only index 3 used", 2, 0, 1, 0, 3, 16, 2, 0x8000, {5},
         {{0, 0x33}, {1, 0x33}, {2, 0x33}, {3, 0x33}, {4, 0x33}, {5, 0x33}, {6, 0x33}, {7, 0x33},
          {8, 0x33}, {9, 0x33}, {10, 0x33}, {11, 0x33}, {12, 0x33}, {13, 0x33}, {14, 0x33}, {15, 0x33}},
         {{0, 16}, {2048 + 3 * 128 + 24, 8}}},
        {"all 16 indices used gives the whole palette block", 2, 0, 1, 0, 0, 16, 2, 0x8000, {5},
         {{0, 0x01}, {1, 0x23}, {2, 0x45}, {3, 0x67}, {4, 0x89}, {5, 0xAB}, {6, 0xCD}, {7, 0xEF},
          {8, 0x00}, {9, 0x00}, {10, 0x00}, {11, 0x00}, {12, 0x00}, {13, 0x00}, {14, 0x00}, {15, 0x00}},
         {{0, 16}, {2048, 128}}},
        {"10 wide 4-bit contiguous in early versions", 0, 0, 1, 0, 0, 10, 2, 0, {0, 1}, {}, {{0, 13}}},
        {"10 wide 4-bit row form", 0, 0, 1, 0, 0, 10, 2, 0, {2, 3}, {}, {{0, 5}, {8, 5}}},
        {"10 wide 4-bit odd row swapped", 0, 0, 1, 0, 0, 10, 2, 0, {4, 5}, {}, {{0, 5}, {8, 1}, {12, 4}}},
        {"RGBA32 lower half then upper half", 0, 3, 1, 0, 0, 4, 2, 0, {0, 1, 2, 3, 4, 5}, {},
         {{0, 16}, {2048, 16}}},
        {"RGBA32 rows", 0, 3, 2, 0, 0, 2, 2, 0, {2, 3}, {}, {{0, 4}, {16, 4}, {2048, 4}, {2064, 4}}},
        {"RGBA32 rows odd row swapped", 0, 3, 2, 0, 0, 2, 2, 0, {4, 5}, {}, {{0, 4}, {20, 4}, {2048, 4}, {2068, 4}}},
        {"palette texture wraps at 4096 in early versions", 2, 0, 8, 250, 2, 128, 2, 0x8000, {0, 1, 2}, {},
         {{2000, 128}, {2048 + 256, 128}}},
        {"palette texture wraps at 2048 from version 3", 2, 0, 8, 250, 2, 128, 2, 0x8000, {3, 4}, {},
         {{2000, 48}, {0, 80}, {2048 + 256, 128}}},
        {"wrapped part stops at the span's start", 0, 0, 1, 1, 0, 8190, 2, 0, {0, 3, 5}, {}, {{8, 4088}, {0, 8}}},
        {"8-bit palette whole upper half before version 5", 2, 1, 1, 0, 0, 8, 1, 0x8000, {0, 4}, {},
         {{0, 8}, {2048, 2048}}},
        {"8-bit palette only referenced entries", 2, 1, 1, 0, 0, 8, 1, 0x8000, {5},
         {{0, 0}, {1, 1}, {2, 64}, {3, 65}, {4, 130}, {5, 200}, {6, 255}, {7, 1}},
         {{0, 8}, {2048, 8}, {2056, 8}, {2560, 8}, {2568, 8}, {3088, 8}, {3648, 8}, {4088, 8}}},
        {"no palette bytes without tlut", 2, 1, 1, 0, 0, 8, 1, 0, {0, 5}, {}, {{0, 8}}},
        {"width 1 at 4 bits hashes one byte per row", 0, 0, 1, 0, 0, 1, 3, 0, {0}, {}, {{0, 17}}},
        {"width 1 at 4 bits rows", 0, 0, 1, 0, 0, 1, 3, 0, {2}, {}, {{0, 1}, {8, 1}, {16, 1}}},
        {"width 1 at 4 bits odd row swapped", 0, 0, 1, 0, 0, 1, 3, 0, {4}, {}, {{0, 1}, {12, 1}, {16, 1}}},
    };
    return cases;
}

TEST(TextureHash, MatchesXxhsumOverTheDefinedByteStream) {
    fixtures::TemporaryFolder folder;
    for (const HashCase& c : hashCases()) {
        std::vector<uint8_t> tmem = patternedTMEM();
        // The texels are set before the stream is built, so the expected bytes and the hashed
        // image agree.
        for (auto [offset, value] : c.texels) tmem[offset] = value;
        std::vector<uint8_t> stream;
        for (auto [offset, length] : c.stream) {
            stream.insert(stream.end(), tmem.begin() + offset, tmem.begin() + offset + length);
        }
        // The trailer is little-endian: width, height, tlut, line, then one byte each for siz and
        // fmt. The palette number and TMEM word are absent, so they affect the hash only through
        // the bytes they select.
        const uint8_t trailer[12] = {uint8_t(c.width), uint8_t(c.width >> 8), uint8_t(c.height), uint8_t(c.height >> 8),
                                     uint8_t(c.tlut), uint8_t(c.tlut >> 8), uint8_t(c.tlut >> 16), uint8_t(c.tlut >> 24),
                                     uint8_t(c.line), uint8_t(c.line >> 8), c.siz, c.fmt};
        stream.insert(stream.end(), trailer, trailer + 12);
        std::filesystem::path file = folder.path() / "stream.bin";
        fixtures::writeFile(file, stream);
        // The expected value comes from the external tool over the written file, independent of
        // the hash code under test.
        const uint64_t expected = fixtures::xxh3OfFile(file);

        LoadTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmemWord;
        tile.palette = c.palette;
        for (uint32_t version : c.versions) {
            EXPECT_EQ(TextureCache::hashTMEM(tmem.data(), tile, c.width, c.height, c.tlut, version), expected)
                << c.name << ", version " << version;
        }
    }
}

TEST(TextureHash, StreamsLongerThanOnePassMatchXxhsum) {
    // 2000 rows of 8 bytes, 16 bytes apart and wrapping at 4096: 16000 texel bytes.
    fixtures::TemporaryFolder folder;
    std::vector<uint8_t> tmem = patternedTMEM();
    const uint16_t width = 16, height = 2000, line = 2;
    std::vector<uint8_t> stream;
    for (uint32_t r = 0; r < height; r++) {
        // Rows start at multiples of 16, so the 8 bytes copied from here stay below 4096 and a row
        // is never split by the wrap. The offset returns to 0 every 256 rows.
        const uint32_t at = (r * 16) & 4095;
        stream.insert(stream.end(), tmem.begin() + at, tmem.begin() + at + 8);
    }
    // The zeros are tlut, siz and fmt, matching the tile below, and the high byte of line.
    const uint8_t trailer[12] = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, 0, 0, 0,
                                 uint8_t(line), 0, 0, 0};
    stream.insert(stream.end(), trailer, trailer + 12);
    fixtures::writeFile(folder.path() / "long.bin", stream);
    const uint64_t expected = fixtures::xxh3OfFile(folder.path() / "long.bin");
    LoadTile tile;
    tile.siz = 0;
    tile.line = line;
    // Versions 0 and 1 would hash the gaps between rows as well, so they are left out. The odd-row
    // swap of versions 4 and 5 changes nothing here, because a row of 8 bytes covers both halves
    // of its word.
    for (uint32_t version : {2, 3, 4, 5}) {
        EXPECT_EQ(TextureCache::hashTMEM(tmem.data(), tile, width, height, 0, version), expected) << "version " << version;
    }
}

TEST(TextureHash, PaletteAndRowLoadsKeepTheirStoredValues) {
    // Replacement packs and caches on disk key on these values: a faster hash must give the same
    // bits. Two images: random bytes, and texel bytes drawn from a few scattered palette indices
    // (split runs of referenced entries).
    std::vector<uint8_t> random = patternedTMEM();
    std::vector<uint8_t> sparse = random;
    // The remainder is 0 to 22, so the indices are 3, 14, 25 and so on up to 245, with no two
    // adjacent. Only the lower half is rewritten; the palette bytes from 2048 up stay the same in
    // both images.
    for (uint32_t i = 0; i < 2048; i++) sparse[i] = uint8_t((random[i] % 23) * 11 + 3);
    struct PinnedCase {
        const char* name;
        // Chooses which of the two images is hashed: the scattered indices when true, the random
        // bytes when false.
        bool sparseImage;
        uint8_t fmt, siz;
        uint16_t line, tmemWord;
        uint8_t palette;
        uint16_t width, height;
        uint32_t tlut, version;
        uint64_t hash;
    };
    // Each shape takes a different way through the hash. For example, word 200 is byte 1600, and
    // 32x32 texels at 8 bits run to 2624, so 576 bytes wrap past 2048. The 36x300 case gathers
    // 10800 texel bytes. A mismatch means that stored hashes would no longer be found, so these
    // values must not simply be refreshed.
    const PinnedCase cases[] = {
        {"8-bit palette 32x32 contiguous", false, 2, 1, 4, 0, 0, 32, 32, 0x8000, 5, 0xba329e5865a085cd},
        {"8-bit palette 32x32 contiguous, few indices", true, 2, 1, 4, 0, 0, 32, 32, 0x8000, 5, 0x5deeca07184e12ae},
        {"8-bit palette short rows", true, 2, 1, 4, 3, 0, 24, 40, 0x8000, 5, 0x5c18655af57d654c},
        {"8-bit palette short rows before version 5", true, 2, 1, 4, 3, 0, 24, 40, 0x8000, 4, 0x3ebd7baa299d665d},
        {"8-bit palette long rows, odd rows swapped", false, 2, 1, 6, 1, 0, 45, 17, 0x8000, 5, 0x2f665a6239babe6a},
        {"8-bit palette span wrapping at 2048", true, 2, 1, 4, 200, 0, 32, 32, 0x8000, 5, 0x4e375f69b3398849},
        {"8-bit palette rows past one gathered pass", true, 2, 1, 5, 0, 0, 36, 300, 0x8000, 5, 0xc3d4cec2ba9b7dc3},
        {"4-bit palette rows", true, 2, 0, 4, 0, 5, 60, 20, 0x8000, 5, 0x69572e6e2c11b11c},
        {"4-bit palette contiguous", false, 2, 0, 2, 8, 9, 32, 64, 0x8000, 5, 0x53130fb675876fc7},
        {"4-bit rows 60x64", false, 0, 0, 4, 0, 0, 60, 64, 0, 5, 0xfe899bfe3be0227d},
        {"16-bit contiguous 64x32", false, 0, 2, 16, 0, 0, 64, 32, 0, 5, 0xd05e8c6bf9c3afce},
        {"16-bit rows with a tail of 4", false, 0, 2, 4, 2, 0, 14, 30, 0, 5, 0x816b75075fe0dc27},
        {"4-bit rows with a tail of 5", false, 0, 0, 3, 5, 0, 26, 33, 0, 5, 0x722596618a22fd26},
        {"RGBA32 rows", false, 0, 3, 2, 0, 0, 3, 9, 0, 5, 0xd82328b7746df1d3},
    };
    for (const PinnedCase& c : cases) {
        LoadTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmemWord;
        tile.palette = c.palette;
        const std::vector<uint8_t>& tmem = c.sparseImage ? sparse : random;
        EXPECT_EQ(TextureCache::hashTMEM(tmem.data(), tile, c.width, c.height, c.tlut, c.version), c.hash) << c.name;
    }
}

TEST(TextureHash, VersionsZeroAndOneAgreeAndTheCurrentOneDiffers) {
    std::vector<uint8_t> tmem = patternedTMEM();
    LoadTile tile;
    tile.siz = 2;
    tile.line = 4;
    tile.tmem = 16;
    // At 16 bits and a 32-byte stride these widths give rows of 16, 26 and 64 bytes: two shorter
    // than the stride and one longer.
    for (uint16_t width : {8, 13, 32}) {
        EXPECT_EQ(TextureCache::hashTMEM(tmem.data(), tile, width, 7, 0x8000, 0),
                  TextureCache::hashTMEM(tmem.data(), tile, width, 7, 0x8000, 1));
    }
    // A row of 26 bytes leaves 6 unused before the next one. Version 1 hashes these gaps and
    // version 5 skips them, so the two streams differ.
    EXPECT_NE(TextureCache::hashTMEM(tmem.data(), tile, 13, 7, 0x8000, 1),
              TextureCache::hashTMEM(tmem.data(), tile, 13, 7, 0x8000, 5));
}

TEST(TextureHash, OutOfRangeFieldsNeverReadOutsideTMEM) {
    // Descriptor fields wider than the RDP's (palette above 15, huge widths and strides) still
    // hash only bytes of the 4096-byte image; run under the address sanitizer this is checked.
    std::vector<uint8_t> tmem = patternedTMEM();
    LoadTile tile;
    tile.siz = 0;
    tile.palette = 255;
    tile.line = 0xFFFF;
    tile.tmem = 0xFFFF;
    for (uint32_t version = 0; version <= 5; version++) {
        (void)TextureCache::hashTMEM(tmem.data(), tile, 0xFFFF, 0xFFFF, 1, version);
    }
    // Sizes used elsewhere run from 0 to 3; this one checks that a value beyond them still keeps
    // the reads inside.
    tile.siz = 7;
    (void)TextureCache::hashTMEM(tmem.data(), tile, 0xFFFF, 3, 1, 5);
    // The hashes themselves are discarded. The test can fail only through a crash or a sanitizer
    // report.
    SUCCEED();
}

TEST(TextureHash, RawRangeIsClippedToTMEM) {
    fixtures::TemporaryFolder folder;
    std::vector<uint8_t> tmem = patternedTMEM();
    struct RawCase {
        uint16_t offset, length;
        // The number of bytes that really lie in TMEM: 3968 + 256 passes 4096, so 128 of the 256
        // are left.
        uint32_t inside;
    };
    for (RawCase c : {RawCase{0, 4096, 4096}, RawCase{2048, 2048, 2048}, RawCase{3968, 256, 128}}) {
        std::vector<uint8_t> stream(tmem.begin() + c.offset, tmem.begin() + c.offset + c.inside);
        // The raw trailer holds the offset and the requested length, not the clipped one, each as
        // two little-endian bytes. The last case therefore ends with 256 although 128 bytes
        // precede it.
        for (uint16_t value : {c.offset, c.length}) {
            stream.push_back(uint8_t(value));
            stream.push_back(uint8_t(value >> 8));
        }
        fixtures::writeFile(folder.path() / "raw.bin", stream);
        EXPECT_EQ(TextureCache::hashRawTMEM(tmem.data(), c.offset, c.length),
                  fixtures::xxh3OfFile(folder.path() / "raw.bin"))
            << c.offset << "+" << c.length;
    }
}

TEST(TextureHash, Sse2AndAvx2KernelsGiveTheSameHashes) {
    // Loads of every kind on three images (random bytes, a few scattered palette indices, dense
    // low indices): short and long rows, odd rows swapped, spans that wrap, 4- and 8-bit palettes
    // of every revision, streams longer than one gathered pass, and raw ranges.
    using Kernels = TextureCache::HashKernels;
    if (!TextureCache::hashKernelsSupported(Kernels::Avx2)) GTEST_SKIP() << "the CPU has no AVX2";
    // The kernel choice is shared by all hashing in the process, so the previous one is kept and
    // put back at the end.
    const Kernels kept = TextureCache::hashKernels();
    // Runs one hash under each kernel. The first result is stored before the switch, and the
    // second call runs after it, so the pair is always ordered SSE2, then AVX2.
    const auto both = [](const auto& hash) {
        EXPECT_TRUE(TextureCache::setHashKernels(Kernels::Sse2));
        const uint64_t narrow = hash();
        EXPECT_TRUE(TextureCache::setHashKernels(Kernels::Avx2));
        return std::pair{narrow, hash()};
    };
    std::mt19937 random(2024);
    std::vector<uint8_t> images[3] = {patternedTMEM(), patternedTMEM(), patternedTMEM()};
    // All three images start equal. The second gets 23 scattered byte values, the third keeps its
    // low six bits, so its 8-bit indices stay below 64.
    for (uint32_t i = 0; i < Tessera::TMEMBytes; i++) {
        images[1][i] = uint8_t((images[0][i] % 23) * 11 + 3);
        images[2][i] &= 0x3F;
    }
    for (uint32_t n = 0; n < 3000; n++) {
        const std::vector<uint8_t>& tmem = images[n % 3];
        LoadTile tile;
        tile.fmt = uint8_t(random() % 5);
        tile.siz = uint8_t(random() % 4);
        // Every seventh load may use a stride up to 511 words; the rest stay below 40, where rows
        // overlap or nearly touch. Width and height mix rare large values with common small ones
        // in the same way.
        tile.line = uint16_t(n % 7 == 0 ? random() % 512 : random() % 40);
        tile.tmem = uint16_t(random() % 512);
        tile.palette = uint8_t(random() % 16);
        const uint16_t width = uint16_t(n % 11 == 0 ? random() % 4096 : random() % 200);
        const uint16_t height = uint16_t(n % 13 == 0 ? random() % 2000 : random() % 100);
        const uint32_t tlut = n % 2 == 0 ? 0x8000 : 0;
        // Every fourth load uses one of the versions 0 to 4. Those loads have an even n, so they
        // also carry a palette.
        const uint32_t version = n % 4 == 0 ? uint32_t(random() % 5) : 5;
        const auto [narrow, wide] =
            both([&] { return TextureCache::hashTMEM(tmem.data(), tile, width, height, tlut, version); });
        EXPECT_EQ(narrow, wide) << "fmt " << int(tile.fmt) << " siz " << int(tile.siz) << " line " << tile.line
                                << " tmem " << tile.tmem << " " << width << "x" << height << " tlut " << tlut
                                << " version " << version;
    }
    for (uint32_t n = 0; n < 300; n++) {
        // Values up to 4199 let the offset, or the end of the range, pass the 4096 bytes of TMEM,
        // so clipping is compared too.
        const uint16_t offset = uint16_t(random() % 4200), length = uint16_t(random() % 4200);
        const auto [narrow, wide] = both([&] { return TextureCache::hashRawTMEM(images[0].data(), offset, length); });
        EXPECT_EQ(narrow, wide) << offset << "+" << length;
    }
    TextureCache::setHashKernels(kept);
}

} // namespace
} // namespace texture_hash_test
