// Texture-load registration and texture dumps: one upload and one set of files per hash, the
// files against TMEM and guest memory (cmp, jq), and ranges that leave guest memory.
#include <gtest/gtest.h>

#include <random>

#include "textures/texture_cache.hpp"
#include "common/workload.hpp"
#include "textures/emulation_texture_dumper.hpp"
#include "textures/texture_load_dumper.hpp"
#include "tool_fixtures.hpp"

namespace texture_dumps_test {
namespace {

using Tessera::LoadOperation;
using Tessera::LoadTile;

// Each test starts with its own random TMEM, 64 KiB of random guest memory, a load table, and a
// cache and dumper without entries. The source holds pointers into these members, so a test can
// edit the table or set the directory after SetUp and the next dump call sees the change.
class TextureDumps : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed is fixed, so a failing comparison repeats with the same bytes on the next run.
        std::mt19937 random(17);
        tmem.resize(Tessera::TMEMBytes);
        for (uint8_t& b : tmem) b = uint8_t(random());
        rdram.resize(1 << 16);
        for (uint8_t& b : rdram) b = uint8_t(random());
        // One entry for each 8-byte TMEM word: 4096 / 8 = 512. The tests index the table with the
        // same word address they put in a tile's tmem field.
        loadTable.resize(512);
        // These pointers hold only while the vectors keep their storage, so the resizes come first
        // and a test must not resize them later.
        source.tmem = tmem.data();
        source.loadTable = loadTable.data();
        source.rdram = rdram.data();
        source.rdramSize = rdram.size();
        // The source gets the address of the path, not its value. The path is still empty here,
        // which leaves dumping off; assigning to it later turns dumping on.
        source.dumpDirectory = &directory;
    }
    std::filesystem::path file(uint64_t hash, const char* suffix) const {
        // Sixteen hex digits, ".v5" and the terminator need 20 bytes, so the array has room to
        // spare. The suffix is joined to the string afterwards and does not use the array.
        char name[40];
        std::snprintf(name, sizeof(name), "%016llx.v5", static_cast<unsigned long long>(hash));
        return directory / (std::string(name) + suffix);
    }
    // With -c, jq prints each result on one line and ends it with a newline, which is why the
    // expected strings end in one too.
    std::string jq(uint64_t hash, const char* suffix, const std::string& filter) const {
        return fixtures::run("jq -c " + fixtures::quote(filter) + " " + fixtures::quote(file(hash, suffix).string()));
    }
    // The iterators are not range checked, so start + length must not exceed the size of rdram.
    std::vector<uint8_t> guest(uint32_t start, uint32_t length) const {
        return std::vector<uint8_t>(rdram.begin() + start, rdram.begin() + start + length);
    }

    fixtures::TemporaryFolder folder;
    std::filesystem::path directory;
    std::vector<uint8_t> tmem, rdram;
    std::vector<LoadOperation> loadTable;
    Tessera::TextureDumpSource source;
    Tessera::TextureCache cache;  // without a GPU: uploads stay queued for inspection
    Tessera::TextureLoadDumper dumper;
};

TEST_F(TextureDumps, EachHashIsUploadedAndDumpedOnce) {
    LoadTile tile;
    tile.siz = 2;
    // Four 8-byte words are 32 bytes, exactly one row of 16 texels at 16 bits, so the rows lie end
    // to end.
    tile.line = 4;
    const uint64_t hash = dumper.dumpTMEMLoad(source, tile, &cache, 3, 16, 8, 0);
    // The final 5 is the hash version, matching the v5 in the file names that file() builds.
    EXPECT_EQ(hash, Tessera::TextureCache::hashTMEM(tmem.data(), tile, 16, 8, 0, 5));
    // A second use in frame 4 returns the same hash but queues nothing, so the single queue entry
    // keeps creation frame 3.
    EXPECT_EQ(dumper.dumpTMEMLoad(source, tile, &cache, 4, 16, 8, 0), hash);
    ASSERT_EQ(cache.uploadQueue.size(), 1u);
    EXPECT_TRUE(cache.uploadQueue[0].decodeTMEM);
    EXPECT_EQ(cache.uploadQueue[0].tmemBytes, tmem);
    EXPECT_EQ(cache.uploadQueue[0].creationFrame, 3u);
    EXPECT_FALSE(std::filesystem::exists(file(hash, ".tmem"))) << "dumping is off";

    // Dumping started after the first use: the next use writes the files.
    directory = folder.path();
    // The hash already counts as uploaded, yet its files must still appear. Uploads and dumps are
    // therefore tracked separately, and the queue stays at one entry.
    dumper.dumpTMEMLoad(source, tile, &cache, 5, 16, 8, 0);
    int status = 0;
    fixtures::writeFile(folder.path() / "tmem.bin", tmem);
    fixtures::run("cmp " + fixtures::quote(file(hash, ".tmem").string()) + " " + fixtures::quote((folder.path() / "tmem.bin").string()),
                  &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(jq(hash, ".tile.json", "[.width, .height, .tlut, .tile.siz, .tile.line]"), "[16,8,\"None\",2,4]\n");
    // A five-byte marker takes the place of the dump. If the next use wrote the file again, its
    // size would return to 4096.
    fixtures::writeFile(file(hash, ".tmem"), std::string("stale"));
    dumper.dumpTMEMLoad(source, tile, &cache, 6, 16, 8, 0);
    EXPECT_EQ(fixtures::readFile(file(hash, ".tmem")).size(), 5u) << "written once per start";
    // Stopped and started again: written again.
    dumper.dumpedHashes.clear();
    dumper.dumpTMEMLoad(source, tile, &cache, 7, 16, 8, 0);
    EXPECT_EQ(fixtures::readFile(file(hash, ".tmem")), tmem);
    EXPECT_EQ(cache.uploadQueue.size(), 1u);

    // Evicted hashes are queued again on their next use.
    dumper.eraseUploadedHashes({hash});
    dumper.dumpTMEMLoad(source, tile, &cache, 8, 16, 8, 0);
    EXPECT_EQ(cache.uploadQueue.size(), 2u);
    // The caller already knows this hash, so the upload carries no TMEM bytes and asks for no
    // decoding. Of the two equal calls only the first adds an entry, taking the queue from 2 to 3.
    dumper.uploadKnownHash(&cache, 9, 4, 4, 0x1234);
    dumper.uploadKnownHash(&cache, 9, 4, 4, 0x1234);
    ASSERT_EQ(cache.uploadQueue.size(), 3u);
    EXPECT_TRUE(cache.uploadQueue[2].tmemBytes.empty());
    EXPECT_FALSE(cache.uploadQueue[2].decodeTMEM);
}

TEST_F(TextureDumps, RawLoadsOutsideTheSizeLimitsWriteNothing) {
    directory = folder.path();
    LoadTile tile;
    struct Case {
        uint16_t width, height;
        bool files;
    };
    // All three cases give the same hash, because the raw hash covers the byte range and not the
    // width or height. The accepted case must come last: its file would otherwise already exist
    // when the refused sizes are checked. It also shows that a refused size does not mark the hash
    // as dumped.
    for (const Case& c : {Case{0, 8, false}, Case{8, 4097, false}, Case{4096, 1, true}}) {
        const uint64_t hash = dumper.dumpRawTMEMLoad(source, tile, &cache, 1, 0, 4096, c.width, c.height, 0);
        EXPECT_EQ(hash, Tessera::TextureCache::hashRawTMEM(tmem.data(), 0, 4096));
        EXPECT_EQ(std::filesystem::exists(file(hash, ".tile.json")), c.files) << c.width << " x " << c.height;
    }
    ASSERT_EQ(cache.uploadQueue.size(), 1u);
    EXPECT_FALSE(cache.uploadQueue[0].decodeTMEM);
    // The 4-bit palette of bank 15 runs past TMEM; only TMEM is hashed.
    EXPECT_EQ(dumper.dumpRawTMEMLoad(source, tile, &cache, 1, 3968, 256, 0, 0, 0),
              Tessera::TextureCache::hashRawTMEM(tmem.data(), 3968, 256));
}

// A tile's tmem word selects a load table entry, and that entry says which guest memory the texels
// came from. The test fills three entries, one for each kind of load, and compares the dumped
// ranges with the bytes at those addresses.
TEST_F(TextureDumps, RangesFollowTheLoadsThatFilledTMEM) {
    directory = folder.path();
    // A tile load of rows 2 to 5 of a 64-texel 16-bit image at 0x1000, from column 8.
    LoadOperation& tileLoad = loadTable[32];
    tileLoad.type = LoadOperation::Tile;
    tileLoad.textureImage = {0x1000, 0, 2, 64};
    // Tile coordinates have two fraction bits, hence the shifts. The JSON keeps the raw value, so
    // ult is read back below as 8, not as row 2.
    tileLoad.tile.uls = 8 << 2;
    tileLoad.tile.ult = 2 << 2;
    tileLoad.tile.lrt = 5 << 2;
    // A block load of 512 16-bit texels.
    LoadOperation& blockLoad = loadTable[100];
    blockLoad.type = LoadOperation::Block;
    blockLoad.textureImage = {0x3000, 0, 2, 1};
    blockLoad.tile.siz = 2;
    blockLoad.tile.lrs = 511;
    // The RGBA16 palette of an 8-bit texture: 256 entries from 0x5000.
    LoadOperation& paletteLoad = loadTable[256];
    // Entry 256 stands for TMEM byte 2048, the start of the upper half, where the palette of a
    // paletted texture is looked up whatever the tile's own word is.
    paletteLoad.type = LoadOperation::TLUT;
    paletteLoad.textureImage = {0x5000, 0, 2, 1};
    paletteLoad.tile.lrs = 255 << 2;

    LoadTile tile;
    tile.siz = 1;
    // 544 modulo 512 is 32, the entry of the tile load above.
    tile.tmem = 32 + 512;  // word addresses wrap inside TMEM
    tile.line = 2;
    const uint64_t tiled = dumper.dumpTMEMLoad(source, tile, &cache, 1, 16, 4, 0x8000);
    const uint32_t stride = 128;
    // Column 8 at 2 bytes a texel adds 16 bytes, and row 2 adds two strides of 64 * 2 = 128. Rows
    // 2 to 5 inclusive are four full strides, 512 bytes.
    EXPECT_EQ(fixtures::readFile(file(tiled, ".rice.rdram")), guest(0x1000 + 16 + 2 * stride, 4 * stride));
    EXPECT_EQ(jq(tiled, ".rice.json", "[.type, .texture.address, .texture.width, .tile.ult]"), "[\"Tile\",4096,64,8]\n");
    EXPECT_EQ(jq(tiled, ".tile.json", ".tlut"), "\"RGBA16\"\n");
    EXPECT_EQ(fixtures::readFile(file(tiled, ".rice.palette.rdram")), guest(0x5000, 255 * 8 + 8));
    EXPECT_EQ(jq(tiled, ".rice.palette.json", ".type"), "\"TLUT\"\n");

    LoadTile blockTile;
    blockTile.siz = 2;
    blockTile.tmem = 100;
    blockTile.line = 4;
    const uint64_t block = dumper.dumpTMEMLoad(source, blockTile, &cache, 1, 32, 16, 0);
    // Texels 0 to 511 at 2 bytes each make 1024 bytes. With tlut 0 no palette files are expected.
    EXPECT_EQ(fixtures::readFile(file(block, ".rice.rdram")), guest(0x3000, 1024));
    EXPECT_EQ(jq(block, ".rice.json", ".type"), "\"Block\"\n");
    EXPECT_FALSE(std::filesystem::exists(file(block, ".rice.palette.json")));

    // A draw whose word was last filled by a TLUT load: the larger row times the height.
    LoadTile paletteTile;
    paletteTile.siz = 2;
    paletteTile.tmem = 256;
    // Eight 16-bit texels need a 16-byte row, and three rows give the 48 bytes compared below.
    const uint64_t fromTLUT = dumper.dumpTMEMLoad(source, paletteTile, &cache, 1, 8, 3, 0);
    EXPECT_EQ(fixtures::readFile(file(fromTLUT, ".rice.rdram")), guest(0x5000, 16 * 3));
}

TEST_F(TextureDumps, RangesOutsideGuestMemoryAreClipped) {
    directory = folder.path();
    struct Case {
        const char* name;
        LoadOperation op;
        uint32_t expectedStart, expectedLength;
    };
    LoadOperation nearEnd;
    nearEnd.type = LoadOperation::Tile;
    // The image starts 64 bytes before the end. Eight rows of 128 bytes would need 1024, so just
    // the last 64 remain.
    nearEnd.textureImage = {uint32_t(rdram.size() - 64), 0, 2, 64};
    nearEnd.tile.lrt = 7 << 2;
    LoadOperation inverted;  // lrs below uls: the block length wraps to nearly 4 GiB; from column 2
    inverted.type = LoadOperation::Block;
    inverted.textureImage = {0x2000, 0, 2, 1};
    inverted.tile.siz = 2;
    // The raw value 8 is column 2, or 4 bytes, which moves the expected start from 0x2000 to
    // 0x2004.
    inverted.tile.uls = 8;
    inverted.tile.lrs = 0;
    LoadOperation outside;
    outside.type = LoadOperation::Tile;
    outside.textureImage = {0x7FFF0000, 0, 2, 64};
    const Case cases[] = {
        {"image ends past guest memory", nearEnd, uint32_t(rdram.size() - 64), 64},
        {"wrapped block length", inverted, 0x2004, uint32_t(rdram.size() - 0x2004)},
        {"image outside guest memory", outside, 0, 0},
    };
    // The width is part of the hash, so raising it gives each case its own hash and files. With
    // one width the later cases would count as already dumped, as TMEM itself does not change.
    uint16_t width = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadTable[7] = c.op;
        LoadTile tile;
        tile.siz = 2;
        tile.tmem = 7;
        const uint64_t hash = dumper.dumpTMEMLoad(source, tile, &cache, 1, width++, 1, 0);
        EXPECT_EQ(fixtures::readFile(file(hash, ".rice.rdram")), guest(c.expectedStart, c.expectedLength));
    }
    // A palette number past its four bits picks the bank of its low bits.
    loadTable[256 + 16 * 3].type = LoadOperation::TLUT;
    // 0x13 & 15 is 3, and each bank spans 16 words, so the entry is 256 + 48 = 304.
    loadTable[256 + 16 * 3].textureImage = {0x6000, 0, 2, 1};
    LoadTile fourBit;
    fourBit.palette = 0x13;
    const uint64_t hash = dumper.dumpTMEMLoad(source, fourBit, &cache, 1, 4, 4, 0xC000);
    EXPECT_EQ(fixtures::readFile(file(hash, ".rice.palette.rdram")), guest(0x6000, 8));
    EXPECT_EQ(jq(hash, ".tile.json", ".tlut"), "\"IA16\"\n");
}

} // namespace

namespace {

TEST(EmulationTextureDumper, TheEmulationsViewReachesTheRegistration) {
    fixtures::TemporaryFolder folder;
    std::vector<uint8_t> tmem(Tessera::TMEMBytes, 0x21), rdram(1 << 12, 0x42);
    std::vector<Tessera::LoadOperation> loadTable(512);
    std::u16string directory;
    // The context is built before dumping starts, so it has to refer to the directory string: the
    // later assignment must be visible through it.
    const Tessera::TextureDumpContext context{tmem.data(), loadTable.data(), rdram.data(), directory};
    Tessera::TextureCache cache;
    Tessera::Workload workload;
    // The workload's frame number becomes the creation frame of the queued upload.
    workload.textureUseFrame = 12;
    Tessera::EmulationTextureDumper dumper;
    Tessera::DrawCallTile tile;
    tile.tile.siz = 2;
    tile.tile.line = 2;
    const uint64_t hash = dumper.dumpTMEMLoad(context, tile, &cache, workload, 8, 8, 0);
    EXPECT_EQ(hash, Tessera::TextureCache::hashTMEM(tmem.data(), Tessera::EmulationTextureDumper::loadTileOf(tile.tile), 8, 8, 0, 5));
    ASSERT_EQ(cache.uploadQueue.size(), 1u);
    EXPECT_EQ(cache.uploadQueue[0].creationFrame, 12u);
    EXPECT_EQ(cache.uploadQueue[0].loadTile.line, 2u);
    // Starting to dump writes the texture on its next use.
    directory = folder.path().u16string();
    dumper.dumpTMEMLoad(context, tile, &cache, workload, 8, 8, 0);
    EXPECT_EQ(dumper.dumper.dumpedHashes.count(hash), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4) << ".tmem, .rice.rdram, .rice.json, .tile.json";
    // Without a cache there is nothing to queue, but the hash is still computed and returned.
    EXPECT_EQ(dumper.dumpRDRAMLoad(context, tile, nullptr, workload, 0, 4096, 0, 0, 0),
              Tessera::TextureCache::hashRawTMEM(tmem.data(), 0, 4096));
    // Erasing through the base interface must reach the same registration as the direct calls, or
    // the next use would not be queued again.
    Tessera::TextureLoadDumperInterface& seen = dumper;
    seen.eraseUploadedHashes({hash});
    dumper.dumpTMEMLoad(context, tile, &cache, workload, 8, 8, 0);
    EXPECT_EQ(cache.uploadQueue.size(), 2u) << "queued again after its eviction";
    EXPECT_FALSE(dumper.hasReplacement(&cache, hash));
    EXPECT_FALSE(dumper.hasReplacement(nullptr, hash));
}

} // namespace
} // namespace texture_dumps_test
