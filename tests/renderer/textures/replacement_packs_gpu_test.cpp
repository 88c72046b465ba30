// Replacement packs on lavapipe: folders and zip archives bound to cached textures through the
// upload thread and the stream workers, pack precedence and hash versions, failed loads,
// unloading, the inspector's edits and saving the database.
#include <random>
#include <sstream>

#include "cache_fixture.hpp"
#include "tool_fixtures.hpp"

namespace replacement_packs_gpu_test {
namespace {

using cache_test::CacheTest;
using Tessera::LoadTile;
using Tessera::ReplacementDatabase;
using Tessera::ReplacementDirectory;

// Uploads three 8x8 textures before each test and keeps their hashes, so that a test can write a
// tessera.json naming hex(0) to hex(2) and then ask boundSide() which image got bound. Each test
// gives its images different sides, because the side is the only thing that tells them apart.
class ReplacementPacks : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        // A skip in the base SetUp() only leaves that function, so it has to be checked here
        // before the cache is made.
        if (IsSkipped()) return;
        cache = makeCache(2);
        // A fixed seed gives the same bytes, and so the same hashes, on every run.
        std::mt19937 random(5);
        tmem.resize(Tessera::TMEMBytes);
        for (uint8_t& b : tmem) b = uint8_t(random());
        for (uint16_t i = 0; i < 3; i++) {
            LoadTile tile;
            tile.fmt = 0;
            tile.siz = 2;
            tile.line = 2;
            // Each tile starts 64 further into TMEM, over other random bytes, so that the three
            // hashes differ.
            tile.tmem = uint16_t(64 * i);
            tiles.push_back(tile);
            // The last argument, 5, is the same number that the packs below declare as
            // hashVersion; the pack declaring 6 binds nothing to these hashes.
            hashes.push_back(Tessera::TextureCache::hashTMEM(tmem.data(), tile, 8, 8, 0, 5));
            cache->queueGPUUploadTMEM(hashes.back(), 1, tmem.data(), Tessera::TMEMBytes, 8, 8, 0, tile, true);
        }
        // The textures must be in the cache before a test loads its pack, so that loading has
        // something to bind to.
        cache->waitForGPUUploads();
    }
    void TearDown() override {
        // The cache goes before the base fixture takes down what the cache was made with. After a
        // skip the pointer is null and reset() does nothing.
        cache.reset();
        CacheTest::TearDown();
    }

    // A square PNG whose side tells which image is bound.
    static void image(const std::filesystem::path& path, int side) {
        std::filesystem::create_directories(path.parent_path());
        fixtures::run("convert -size " + std::to_string(side) + "x" + std::to_string(side) + " xc:'#336699' " +
                      fixtures::quote(path.string()));
    }
    // The side of the image bound to a texture, or 0 once the wait is over without one.
    int boundSide(uint64_t hash, int expected) {
        int side = 0;
        // Images arrive from other threads, so the lookup is repeated until the expected side
        // shows up. If the wait runs out, the side seen last is returned, and a failing test then
        // prints which wrong image was bound.
        eventually([&] {
            const Tessera::TextureUse use = cache->useTexture(hash, 1);
            side = use.hasReplacement ? int(use.size[0]) : 0;
            return side == expected;
        });
        return side;
    }
    std::string hex(size_t i) const { return ReplacementDatabase::hashToString(hashes[i]); }

    std::unique_ptr<Tessera::TextureCache> cache;
    std::vector<uint8_t> tmem;
    std::vector<LoadTile> tiles;
    std::vector<uint64_t> hashes;
};

TEST_F(ReplacementPacks, StallStreamAndPreloadImagesAreBoundAndUnloaded) {
    fixtures::TemporaryFolder folder;
    image(folder.path() / "a.png", 16);
    image(folder.path() / "b.png", 24);
    image(folder.path() / "c.png", 40);
    fixtures::writeFile(folder.path() / "tessera.json",
                        R"({"configuration": {"hashVersion": 5}, "textures": [
                            {"path": "a", "hashes": {"tessera": ")" + hex(0) + R"("}, "operation": "stall"},
                            {"path": "b", "hashes": {"tessera": ")" + hex(1) + R"("}, "operation": "stream"},
                            {"path": "c", "hashes": {"tessera": ")" + hex(2) + R"("}, "operation": "preload"}]})");
    ASSERT_TRUE(cache->loadReplacementDirectory({folder.path(), ""}));
    EXPECT_EQ(boundSide(hashes[0], 16), 16);
    EXPECT_EQ(boundSide(hashes[1], 24), 24);
    EXPECT_EQ(boundSide(hashes[2], 40), 40);
    const Tessera::TextureUse use = cache->useTexture(hashes[0], 1);
    // The scale is the replacement's side over the original's: 16 / 8 = 2.
    EXPECT_EQ(use.scale[0], 2.0f);
    // The preloaded image counts as used and cached for as long as the pack stays.
    const auto stats = cache->getReplacementMemoryStats();
    // 40 x 40 pixels at 4 bytes are 6400. The check is a lower bound because the memory taken for
    // a texture can exceed its pixels.
    EXPECT_GE(stats.usedMemory, 40u * 40u * 4u);
    EXPECT_GE(stats.cachedMemory, stats.usedMemory);

    cache->clearReplacements();
    for (uint64_t hash : hashes) EXPECT_FALSE(cache->useTexture(hash, 1).hasReplacement);
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    EXPECT_EQ(cache->getReplacementMemoryStats().cachedMemory, 0u);
    // A texture uploaded after the unload finds nothing to bind.
    cache->queueGPUUploadTMEM(99, 1, tmem.data(), Tessera::TMEMBytes, 8, 8, 0, tiles[0], true);
    cache->waitForGPUUploads();
    EXPECT_FALSE(cache->useTexture(99, 1).hasReplacement);
}

TEST_F(ReplacementPacks, LaterPacksWinAndNewerHashVersionsReplaceNothing) {
    fixtures::TemporaryFolder first, second, newer;
    image(first.path() / "a.png", 16);
    image(second.path() / "a.png", 32);
    image(newer.path() / "b.png", 48);
    // Both packs share this database text, so only the image side, 16 or 32, tells which of them
    // won.
    const std::string entry = R"({"configuration": {"hashVersion": 5}, "textures": [
        {"path": "a", "hashes": {"tessera": ")" + hex(0) + R"("}, "operation": "stall"}]})";
    fixtures::writeFile(first.path() / "tessera.json", entry);
    fixtures::writeFile(second.path() / "tessera.json", entry);
    fixtures::writeFile(newer.path() / "tessera.json", R"({"configuration": {"hashVersion": 6}, "textures": [
        {"path": "b", "hashes": {"tessera": ")" + hex(1) + R"("}, "operation": "stall"}]})");
    ASSERT_TRUE(cache->loadReplacementDirectories({{first.path(), ""}, {second.path(), ""}, {newer.path(), ""}}));
    EXPECT_EQ(boundSide(hashes[0], 32), 32);
    // Without this wait the check below could pass merely because an upload was still pending.
    cache->waitForGPUUploads();
    EXPECT_FALSE(cache->useTexture(hashes[1], 1).hasReplacement);
    EXPECT_FALSE(cache->saveReplacementDatabase()) << "three packs are not one editable folder";

    testing::internal::CaptureStderr();
    // The first folder is valid and the second does not exist: one bad pack fails the whole call.
    // It also ends the three packs loaded before, which the last check of this test relies on.
    EXPECT_FALSE(cache->loadReplacementDirectories({{first.path(), ""}, {first.path() / "missing", ""}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to identify what type of filesystem the path is.\n");
    cache->waitForGPUUploads();
    EXPECT_FALSE(cache->useTexture(hashes[0], 1).hasReplacement) << "a failed load leaves no pack active";
}

TEST_F(ReplacementPacks, ZippedFolderBindsTheSameAsTheFolder) {
    fixtures::TemporaryFolder folder, archive;
    image(folder.path() / "tex" / "a.png", 16);
    image(folder.path() / "tex" / "b.png", 24);
    fixtures::writeFile(folder.path() / "tessera.json",
                        R"({"configuration": {"hashVersion": 5}, "textures": [
                            {"path": "tex/a", "hashes": {"tessera": ")" + hex(0) + R"("}, "operation": "stall"},
                            {"path": "tex/b", "hashes": {"tessera": ")" + hex(1) + R"("}, "operation": "stream"}]})");
    const auto zipPath = archive.path() / "pack.tsz";
    // Zipping from inside the folder stores names such as tex/a.png relative to the pack's root,
    // which is how the database refers to them.
    fixtures::run("cd " + fixtures::quote(folder.path().string()) + " && zip -q -r " + fixtures::quote(zipPath.string()) + " .");
    ASSERT_TRUE(cache->loadReplacementDirectory({zipPath, ""}));
    EXPECT_EQ(boundSide(hashes[0], 16), 16);
    EXPECT_EQ(boundSide(hashes[1], 24), 24);
    EXPECT_FALSE(cache->saveReplacementDatabase()) << "an archive is not saved";
    // The named image does exist in the archive; the edit is refused all the same.
    EXPECT_FALSE(cache->addReplacementFromFile(hashes[2], "tex/a.png", Tessera::ReplacementShift::Auto));
}

TEST_F(ReplacementPacks, EditsSaveAndReloadToTheSameBindings) {
    fixtures::TemporaryFolder folder;
    image(folder.path() / "a.png", 16);
    image(folder.path() / "sub" / "c.png", 40);
    fixtures::writeFile(folder.path() / "tessera.json",
                        R"({"configuration": {"hashVersion": 5}, "textures": [
                            {"path": "a", "hashes": {"tessera": ")" + hex(0) + R"("}, "operation": "stall"}]})");
    ASSERT_TRUE(cache->loadReplacementDirectory({folder.path(), ""}));
    EXPECT_EQ(boundSide(hashes[0], 16), 16);

    // "Replace" with backslashes: the entry keeps slashes and loses the extension.
    ASSERT_TRUE(cache->addReplacementFromFile(hashes[1], "sub\\c.png", Tessera::ReplacementShift::None));
    EXPECT_EQ(boundSide(hashes[1], 40), 40);
    EXPECT_EQ(cache->textureMap.replacementMap.database.getReplacement(hashes[1]).path, "sub/c");
    // An image already loaded is reused: only a check is queued.
    ASSERT_TRUE(cache->addReplacementFromFile(hashes[2], "a.png", Tessera::ReplacementShift::Auto));
    EXPECT_EQ(boundSide(hashes[2], 16), 16);
    // The refused edit must leave the binding of hashes[2] as it was: after the reload at the end
    // it still has side 16.
    EXPECT_FALSE(cache->addReplacementFromFile(hashes[2], "missing.png", Tessera::ReplacementShift::Auto));
    cache->setReplacementOperation(hashes[1], Tessera::ReplacementOperation::Stall);
    cache->setReplacementOperation(12345, Tessera::ReplacementOperation::Stall);  // no entry: nothing changes
    cache->setReplacementDefaultShift(Tessera::ReplacementShift::None);

    ASSERT_TRUE(cache->saveReplacementDatabase());
    const auto saved = folder.path() / "tessera.json";
    // Python reads the saved file and prints it again with sorted keys and an indent of 4.
    // Comparing the two byte for byte checks the layout, including the final newline that print
    // adds, and not whether the entries are right.
    const std::string python = fixtures::run(
        "/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1])), indent=4, sort_keys=True))' " +
        fixtures::quote(saved.string()));
    const auto written = fixtures::readFile(saved);
    EXPECT_EQ(std::string(written.begin(), written.end()), python);
    // No file with the .new suffix may be left behind once a save has succeeded.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "tessera.json.new"));
    // Kept in memory because the next save writes the same file name; the default operation is
    // changed in between so that the two saves differ.
    const auto firstSave = fixtures::readFile(saved);
    cache->setReplacementDefaultOperation(Tessera::ReplacementOperation::Preload);
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(fixtures::readFile(folder.path() / "tessera.json.old"), firstSave) << "one backup, of the save before";
    EXPECT_EQ(fixtures::run("jq -r '.configuration.defaultOperation' " + fixtures::quote(saved.string())), "preload\n");
    // Three entries but two images: hashes[2] was given a.png, which is stored as "a" beside the
    // entry that hashes[0] already had. Entries are told apart by hash, not by path.
    EXPECT_EQ(fixtures::run("jq -r '[.textures[].path] | sort | join(\",\")' " + fixtures::quote(saved.string())), "a,a,sub/c\n");

    // The bindings now have to come from the saved file alone, including the two that were added
    // by edits.
    ASSERT_TRUE(cache->loadReplacementDirectory({folder.path(), ""}));
    EXPECT_EQ(boundSide(hashes[0], 16), 16);
    EXPECT_EQ(boundSide(hashes[1], 40), 40);
    EXPECT_EQ(boundSide(hashes[2], 16), 16);
}

} // namespace
} // namespace replacement_packs_gpu_test
