// Loaded replacements: keys, reference counts, idle-first eviction, clearing and the database.
#include <gtest/gtest.h>

#include <sstream>

#include "textures/replacement_map.hpp"

namespace replacement_map_test {
namespace {

using Tessera::ReplacementMap;
using Tessera::Texture;

// Fills in just a small size and the memory figure that the map adds up. The texture comes from
// plain new, so a test that gets it back from evict() or clear() has to delete it.
Texture* sized(uint64_t memorySize) {
    auto* texture = new Texture();
    texture->width = texture->height = 4;
    texture->memorySize = memorySize;
    return texture;
}

void destroy(std::vector<Texture*>& textures) {
    for (Texture* texture : textures) delete texture;
    textures.clear();
}

TEST(ReplacementMap, WithoutALimitEveryIdleImageIsEvicted) {
    ReplacementMap map;
    map.requestedPaths.resize(1);
    map.requestedPaths[0] = {"a.dds", "b.dds"};
    map.addLoadedTexture(sized(10), 0, "a.dds", true);
    map.addLoadedTexture(sized(20), 0, "b.dds", true);
    std::vector<Texture*> evicted;
    // No addReference() was made, so both images are idle; with no limit set, eviction goes on
    // until the cached 10 + 20 is down to 0.
    map.evict(evicted);
    EXPECT_EQ(evicted.size(), 2u);
    EXPECT_EQ(map.cachedMemory, 0u);
    EXPECT_TRUE(map.requestedPaths[0].empty());  // so that the images can be requested again
    EXPECT_EQ(map.getFromRelativePath(0, "a.dds"), nullptr);
    destroy(evicted);
}

TEST(ReplacementMap, ReferencedImagesStayAndTheLongestIdleGoesFirst) {
    ReplacementMap map;
    map.memoryLimit = 25;
    Texture* a = sized(10);
    Texture* b = sized(10);
    Texture* c = sized(10);
    map.addLoadedTexture(a, 0, "a.dds", true);
    map.addLoadedTexture(b, 0, "b.dds", true);
    map.addLoadedTexture(c, 0, "c.dds", true);
    map.addReference(a);
    map.addReference(b);
    map.addReference(c);
    map.memoryLimit = 0;
    std::vector<Texture*> evicted;
    map.evict(evicted);
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(map.usedMemory, 30u);
    map.memoryLimit = 25;
    // The order of these two calls decides the result: a was loaded before c, so evicting by load
    // order would pick a instead.
    map.removeReference(c);
    map.removeReference(a);  // a became idle last, c has been idle longest
    // 30 > 25 takes c out; the 20 left fit the limit, so eviction ends there and a stays although
    // idle.
    map.evict(evicted);
    EXPECT_EQ(evicted, std::vector<Texture*>{c});
    // cachedMemory counts referenced and idle images alike: b is still referenced, a is idle, 10
    // each.
    EXPECT_EQ(map.cachedMemory, 20u);
    map.memoryLimit = 15;
    map.evict(evicted);  // 20 > 15: a goes as well
    // evict() appends to the vector, so c from the earlier call is still at index 0.
    EXPECT_EQ(evicted.size(), 2u);
    EXPECT_EQ(evicted[1], a);
    destroy(evicted);
}

TEST(ReplacementMap, CachedMemoryEqualToTheLimitEvictsNothing) {
    ReplacementMap map;
    map.memoryLimit = 10;
    map.addLoadedTexture(sized(10), 0, "a.dds", true);
    std::vector<Texture*> evicted;
    map.evict(evicted);
    EXPECT_TRUE(evicted.empty());
}

TEST(ReplacementMap, KeysSeparatePacks) {
    ReplacementMap map;
    Texture* a = sized(1);
    map.addLoadedTexture(a, 1, "tex/a.dds", false);
    EXPECT_EQ(map.getFromRelativePath(1, "tex/a.dds"), a);
    EXPECT_EQ(map.getFromRelativePath(0, "tex/a.dds"), nullptr);
    EXPECT_NE(ReplacementMap::replacementKey(0, "x"), ReplacementMap::replacementKey(1, "x"));
}

TEST(ReplacementMap, SecondLoadOfOnePathKeepsTheFirstAndReleasesTheSecond) {
    ReplacementMap map;
    Texture* first = sized(5);
    Texture* second = sized(5);
    EXPECT_TRUE(map.addLoadedTexture(first, 0, "a.dds", true));
    // A duplicate is refused but not deleted on the spot: the map holds it, uncounted, until the
    // next evict().
    EXPECT_FALSE(map.addLoadedTexture(second, 0, "a.dds", true));
    EXPECT_EQ(map.getFromRelativePath(0, "a.dds"), first);
    EXPECT_EQ(map.cachedMemory, 5u);
    EXPECT_EQ(map.idleTextures.size(), 1u);
    map.memoryLimit = 100;
    std::vector<Texture*> evicted;
    // The cached 5 is far below the limit of 100, so first stays although idle; the refused
    // duplicate comes out without any excess.
    map.evict(evicted);
    EXPECT_EQ(evicted, std::vector<Texture*>{second});
    destroy(evicted);
}

TEST(ReplacementMap, ClearKeepsTheLimitAndZeroesTheFigures) {
    ReplacementMap map;
    map.memoryLimit = 77;
    map.addLoadedTexture(sized(10), 0, "a.dds", true);
    // This entry holds a texture of its own that clear() must hand back too, hence 2 released
    // below.
    map.lowMipMap["a.dds"] = {sized(3), false};
    map.usedMemory = 3;
    map.singleDirectory = true;
    std::vector<Texture*> released;
    map.clear(released);
    EXPECT_EQ(released.size(), 2u);
    EXPECT_EQ(map.memoryLimit, 77u);
    EXPECT_EQ(map.usedMemory, 0u);
    EXPECT_EQ(map.cachedMemory, 0u);
    EXPECT_FALSE(map.singleDirectory);
    EXPECT_TRUE(map.loadedTextures.empty());
    destroy(released);
}

TEST(ReplacementMap, RemoveUnusedEntriesKeepsPathsAndResolvedHashes) {
    ReplacementMap map;
    // One entry of each kind: a path whose file was not resolved, no path but a resolved hash, and
    // neither. Only the last is dropped.
    map.database.textures = {
        {"missing/explicit.png", {"00000000000000aa", ""}, {}, {}},
        {"", {"00000000000000bb", ""}, {}, {}},
        {"", {"00000000000000cc", ""}, {}, {}},
    };
    map.resolvedPathMaps.resize(1);
    map.resolvedPathMaps[0][0xbb].relativePath = "bb.png";
    map.removeUnusedEntries();
    ASSERT_EQ(map.database.textures.size(), 2u);
    EXPECT_EQ(map.database.textures[0].path, "missing/explicit.png");
    EXPECT_EQ(map.database.textures[1].hashes.tessera, "00000000000000bb");
    // The test never fills hashIndex, so removeUnusedEntries() has to build it from the entries
    // that remain: bb sits at position 1, after the explicit path.
    EXPECT_EQ(map.database.hashIndex.at(0xbb), 1u);
    EXPECT_EQ(map.database.hashIndex.count(0xcc), 0u);
}

TEST(ReplacementMap, SaveReportsAFailedStream) {
    ReplacementMap map;
    std::ostringstream good;
    EXPECT_TRUE(map.saveDatabase(good));
    EXPECT_EQ(good.str().back(), '\n');
    std::ostringstream bad;
    // With badbit set, writes to the stream do nothing, so the failure can be told only from the
    // stream's state.
    bad.setstate(std::ios::badbit);
    EXPECT_FALSE(map.saveDatabase(bad));
}

} // namespace
} // namespace replacement_map_test
