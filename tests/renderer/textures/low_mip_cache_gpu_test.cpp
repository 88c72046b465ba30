// The low-mip cache file on lavapipe: entry layout and 512-byte mip placement, skipped and
// repeated paths, and files that stop early or lie about their sizes.
#include <cstring>
#include <string>

#include "cache_fixture.hpp"

namespace low_mip_cache_gpu_test {
namespace {

using cache_test::CacheTest;

class LowMipCache : public CacheTest {};

// Members are in file order except magic, which stands last so that the tests can list the other
// fields in braces and keep the default magic. rowPitches needs as many elements as mipSizes,
// because append writes only one count for both.
struct Entry {
    uint32_t version = 3;
    uint32_t width = 0, height = 0, format = 28;
    std::vector<uint32_t> mipSizes, rowPitches;
    std::string path;
    uint32_t magic = 0x434D4F4C;
};

// Writes the lowest byte first whatever the host's byte order, so 28 becomes 1C 00 00 00.
void put(std::vector<uint8_t>& file, uint32_t value) {
    for (int i = 0; i < 4; i++) file.push_back(uint8_t(value >> (8 * i)));
}

// Appends an entry; its mip data is a counting pattern. Returns where each mip's data starts.
std::vector<size_t> append(std::vector<uint8_t>& file, const Entry& entry) {
    put(file, entry.magic);
    put(file, entry.version);
    put(file, entry.width);
    put(file, entry.height);
    put(file, entry.format);
    put(file, uint32_t(entry.mipSizes.size()));
    put(file, uint32_t(entry.path.size()));
    for (uint32_t size : entry.mipSizes) put(file, size);
    for (uint32_t pitch : entry.rowPitches) put(file, pitch);
    file.insert(file.end(), entry.path.begin(), entry.path.end());
    std::vector<size_t> starts;
    // Padding is measured from the start of the file, not of the entry, and nothing is padded
    // after the last mip, so the next entry's header follows directly. The filler is 0xEE rather
    // than zero, so reading a mip from the padding would show.
    for (uint32_t size : entry.mipSizes) {
        while (file.size() % 512 != 0) file.push_back(0xEE);
        starts.push_back(file.size());
        // file.size() grows with every byte pushed, so the values step by 14: a mip at 512 starts
        // 0, 14, 28.
        for (uint32_t i = 0; i < size; i++) file.push_back(uint8_t(i * 13 + file.size()));
    }
    return starts;
}

struct Loaded {
    bool result = false;
    uint64_t memory = 0;
};

// Loads the whole file through one command list. staging is declared outside the lambda because
// the recorded copies still need it after the lambda has returned; it is freed only once upload is
// done.
Loaded load(const std::vector<uint8_t>& file, std::unordered_map<std::string, Tessera::LowMipTexture>& map) {
    Loaded loaded;
    std::unique_ptr<kiln::RenderBuffer> staging;
    CacheTest::upload([&](kiln::RenderCommandList& list) {
        loaded.result = Tessera::TextureCache::loadLowMipCache(CacheTest::device(), &list, file.data(), file.size(), staging, map,
                                                              loaded.memory);
    });
    return loaded;
}

// The map holds plain pointers, so clearing it alone would leak the textures. This deletes every
// texture in it, including one a test put there itself.
void release(std::unordered_map<std::string, Tessera::LowMipTexture>& map) {
    for (auto& [path, lowMip] : map) delete lowMip.texture;
    map.clear();
}

TEST_F(LowMipCache, EntriesPlaceTheirMipsAt512ByteOffsets) {
    std::vector<uint8_t> file;
    // 28 + 8 + 8 + 7 = 51 header bytes; mips at 512 and 2560; the next entry at 3072.
    const auto first = append(file, {3, 16, 32, 28, {2048, 512}, {64, 32}, "a/b.png"});
    EXPECT_EQ(first, (std::vector<size_t>{512, 2560}));
    EXPECT_EQ(file.size(), 3072u);
    // Version 0 is accepted as well as 3. The header is 28 + 4 + 4 + 7 = 43 bytes from 3072 to
    // 3115, so the mip moves up to 3584. An 8 x 8 BC1 image is two rows of two 8-byte blocks,
    // hence pitch 16 and size 32.
    const auto second = append(file, {0, 8, 8, 71, {32}, {16}, "c\\d.dds"});
    EXPECT_EQ(second.front(), 3584u);

    std::unordered_map<std::string, Tessera::LowMipTexture> map;
    const Loaded loaded = load(file, map);
    ASSERT_TRUE(loaded.result);
    // Only mip bytes count towards the memory; headers and padding do not.
    EXPECT_EQ(loaded.memory, 2048u + 512u + 32u);
    ASSERT_EQ(map.count("a/b.png"), 1u);
    ASSERT_EQ(map.count("c/d.dds"), 1u) << "backslashes read as slashes";
    Tessera::Texture* texture = map["a/b.png"].texture;
    EXPECT_FALSE(map["a/b.png"].transitioned);
    EXPECT_EQ(texture->mipCount, 2u);
    EXPECT_EQ(texture->memorySize, 2560u);
    const auto mip1 = readback(texture->texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, 8, 16, 1, 512, 8, true);
    EXPECT_TRUE(std::equal(mip1.begin(), mip1.end(), file.begin() + 2560));
    const auto block = readback(map["c/d.dds"].texture->texture.get(), kiln::RenderFormat::BC1_UNORM, 8, 8, 0, 32, 8, true);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + 3584));
    release(map);
}

// A skipped entry must still be stepped over by its full length, or the next header would be read
// from the wrong offset and the load would fail.
TEST_F(LowMipCache, KnownPathsAndUnknownFormatsAreSkippedExactly) {
    std::vector<uint8_t> file;
    append(file, {3, 4, 4, 28, {64}, {16}, "known.png"});
    append(file, {3, 4, 4, 0, {64}, {16}, "no-format.png"});
    append(file, {3, 4, 4, 28, {64}, {16}, "twice.png"});
    const auto last = append(file, {3, 2, 2, 28, {16}, {8}, "twice.png"});
    std::unordered_map<std::string, Tessera::LowMipTexture> map;
    auto* earlier = new Tessera::Texture();
    // The path is already in the map before the load, so the file's entry for it must neither
    // replace the pointer nor add to the memory.
    map["known.png"] = {earlier, true};
    const Loaded loaded = load(file, map);
    ASSERT_TRUE(loaded.result);
    EXPECT_EQ(map["known.png"].texture, earlier);
    EXPECT_EQ(map.count("no-format.png"), 0u);
    ASSERT_EQ(map.count("twice.png"), 1u);
    EXPECT_EQ(map["twice.png"].texture->width, 2u) << "the last entry of a repeated path wins";
    // Just the 2 x 2 entry counts, 2 rows of 8 bytes. The 64 bytes of the earlier twice.png,
    // known.png and no-format.png are all left out.
    EXPECT_EQ(loaded.memory, 16u);
    const auto texels = readback(map["twice.png"].texture->texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, 2, 2, 0, 16, 2, true);
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), file.begin() + std::ptrdiff_t(last.front())));
    release(map);
}

TEST_F(LowMipCache, FilesThatStopEarlyOrLieFailWhole) {
    const Entry good{3, 4, 4, 28, {64}, {16}, "good.png"};
    struct Case {
        const char* name;
        Entry bad;
        size_t cut = 0;  // bytes removed from the end of the file
    };
    Entry version4 = good;
    version4.version = 4;
    Entry badMagic = good;
    badMagic.magic = 0x12345678;
    Entry pitchPastMip = good;
    // Four rows at pitch 32 need 128 bytes, but the mip has 64.
    pitchPastMip.rowPitches = {32};
    Entry pitchBelowRow = good;
    // A row of four 4-byte texels needs 16 bytes.
    pitchBelowRow.rowPitches = {8};
    Entry tooManyMips = good;
    // A 4 x 4 image has three mips (4, 2, 1), so the fourth has no size left to describe.
    tooManyMips.mipSizes = {64, 16, 4, 4};
    tooManyMips.rowPitches = {16, 8, 4, 4};
    Entry noMips = good;
    noMips.mipSizes = {};
    noMips.rowPitches = {};
    // Each entry of good takes 44 header bytes, padding to 512 and 64 data bytes. The first ends
    // at 576 and the second at 1088. Cutting 1 byte loses the last texel byte; cutting 492 leaves
    // 596, which is 20 of the second entry's 28 fixed header bytes.
    const Case cases[] = {
        {"version 4", version4},       {"bad magic", badMagic},           {"data past the end", good, 1},
        {"pitch past the mip", pitchPastMip}, {"pitch below a row", pitchBelowRow}, {"more mips than sizes", tooManyMips},
        {"no mips", noMips},           {"header past the end", good, 492},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file;
        // A valid entry goes first, so an empty map afterwards shows that the load adds nothing
        // until the whole file has been checked, or takes back what it added.
        append(file, good);
        append(file, c.bad);
        file.resize(file.size() - c.cut);
        std::unordered_map<std::string, Tessera::LowMipTexture> map;
        EXPECT_FALSE(load(file, map).result);
        EXPECT_TRUE(map.empty()) << "the first entry is not kept either";
    }
}

} // namespace
} // namespace low_mip_cache_gpu_test
