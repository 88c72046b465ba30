// Texture map slots, use tracking, age-based eviction, replacements and the lock count.
#include <gtest/gtest.h>

#include "textures/texture_cache.hpp"

namespace texture_map_test {
namespace {

using Tessera::Texture;
using Tessera::TextureCache;
using Tessera::TextureMap;

// Returns a bare texture with only these fields set. The tests hand the pointer to a map and do
// not delete it themselves. memorySize matters only where the replacement map counts used memory.
Texture* makeTexture(uint32_t width, uint32_t height, uint32_t mipCount = 1, uint64_t memorySize = 0) {
    auto* texture = new Texture();
    texture->width = width;
    texture->height = height;
    texture->mipCount = mipCount;
    texture->memorySize = memorySize;
    return texture;
}

// A texture must stay idle for as long as it had been in use, clamped to 8 to 128 frames. Created
// at 10 and last used at 30, it waits 20 frames and goes at 50; an age of 0 waits 8, and an age of
// 1000 waits 128.
TEST(TextureMap, EvictionWaitsForTheAgeClampedThreshold) {
    struct EvictCase {
        uint64_t created, lastUse, notYet, evictedAt;
    };
    for (EvictCase c : {EvictCase{100, 100, 107, 108}, EvictCase{0, 1000, 1127, 1128}, EvictCase{10, 30, 49, 50}}) {
        TextureMap map;
        map.add(7, c.created, makeTexture(8, 8));
        map.use(7, c.lastUse);
        std::vector<uint64_t> evicted;
        EXPECT_FALSE(map.evict(c.notYet, evicted)) << c.created << "/" << c.lastUse;
        EXPECT_TRUE(map.evict(c.evictedAt, evicted));
        EXPECT_EQ(evicted, std::vector<uint64_t>{7});
        EXPECT_FALSE(map.use(7, c.evictedAt).found);
        // Eviction removes the hash but keeps the texture in this list, to be released later.
        EXPECT_EQ(map.evictedTextures.size(), 1u);
    }
}

TEST(TextureMap, FreedSlotIsReusedWithAHigherVersion) {
    TextureMap map;
    map.add(1, 0, makeTexture(4, 4));
    map.add(2, 0, makeTexture(4, 4));
    map.use(2, 20);
    std::vector<uint64_t> evicted;
    // Hash 1 has been idle for 20 frames, past its minimum of 8, while hash 2 was used in this
    // very frame. Only slot 0 becomes free.
    EXPECT_TRUE(map.evict(20, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{1});
    // Read after the eviction, so the increase of one checked below comes from the add alone.
    const uint32_t versionBefore = map.versions[0];
    map.add(3, 21, makeTexture(16, 2));
    EXPECT_EQ(map.use(3, 21).index, 0u);
    EXPECT_EQ(map.versions[0], versionBefore + 1);
    EXPECT_EQ(map.textures.size(), 2u);
}

TEST(TextureMap, EvictionStopsAtTheFirstTextureUsedThisFrame) {
    TextureMap map;
    map.add(1, 0, makeTexture(4, 4));
    map.add(2, 0, makeTexture(4, 4));
    map.use(1, 50);
    // Hash 2 sits behind hash 1 in the access list, yet the walk reaches it first.
    std::vector<uint64_t> evicted;
    // The walk starts at the least recently used end. It evicts hash 2, idle since frame 0, then
    // meets hash 1, used in frame 50, and stops.
    map.evict(50, evicted);
    EXPECT_EQ(evicted, std::vector<uint64_t>{2});
    EXPECT_TRUE(map.use(1, 50).found);
}

TEST(TextureMap, UnknownHashIsNotFoundAndLeavesTheAccessList) {
    TextureMap map;
    map.add(5, 0, makeTexture(4, 4));
    auto use = map.use(99, 3);
    EXPECT_FALSE(use.found);
    // Index 0 is also a valid slot, so callers must look at found before using it.
    EXPECT_EQ(use.index, 0u);
    EXPECT_EQ(use.scale[0], 1.0f);
    EXPECT_EQ(use.scale[1], 1.0f);
    ASSERT_EQ(map.accessList.size(), 1u);
    // The entry still shows frame 0: a failed lookup in frame 3 must not refresh another texture's
    // last use.
    EXPECT_EQ(map.accessList.front().second, 0u);
}

TEST(TextureMap, ReplacementGivesScaleSizeMipsAndShift) {
    TextureMap map;
    map.add(5, 0, makeTexture(16, 8));
    Texture* replacement = makeTexture(64, 16, 3, 100);
    map.replacementMap.addLoadedTexture(replacement, 0, "a.dds", false);
    map.replace(5, replacement, true, false);
    auto use = map.use(5, 1);
    EXPECT_TRUE(use.hasReplacement);
    // Scale is replacement size over original size: 64 / 16 = 4 and 16 / 8 = 2. The third size
    // component holds the mip count.
    EXPECT_EQ(use.scale[0], 4.0f);
    EXPECT_EQ(use.scale[1], 2.0f);
    EXPECT_EQ(use.size[2], 3.0f);
    EXPECT_TRUE(use.hasMipmaps);
    EXPECT_TRUE(use.shiftHalf);

    // The same replacement again changes only the half-texel flag.
    const uint32_t version = map.versions[use.index];
    const uint32_t globalVersion = map.globalVersion;
    map.replace(5, replacement, false, false);
    EXPECT_EQ(map.versions[use.index], version);
    EXPECT_EQ(map.globalVersion, globalVersion);
    EXPECT_FALSE(map.use(5, 2).shiftHalf);
}

TEST(TextureMap, EvictedSlotDropsItsReplacementReference) {
    TextureMap map;
    map.add(5, 0, makeTexture(16, 8));
    Texture* replacement = makeTexture(64, 32, 1, 1000);
    map.replacementMap.addLoadedTexture(replacement, 0, "a.dds", true);
    map.replace(5, replacement, false, true);
    // With the last flag true in both calls, the 1000 bytes count as used while a slot refers to
    // the replacement.
    EXPECT_EQ(map.replacementMap.usedMemory, 1000u);
    EXPECT_TRUE(map.replacementMap.idleTextures.empty());
    std::vector<uint64_t> evicted;
    // Never used since frame 0, the texture is well past the longest wait of 128 frames. Its
    // replacement is not destroyed but moves to the idle list.
    map.evict(200, evicted);
    EXPECT_EQ(map.replacementMap.usedMemory, 0u);
    EXPECT_EQ(map.replacementMap.idleTextures.front(), replacement);
}

TEST(TextureMap, DuplicateHashReusesItsSlot) {
    TextureMap map;
    map.add(5, 0, makeTexture(16, 8));
    Texture* replacement = makeTexture(64, 32, 1, 1000);
    map.replacementMap.addLoadedTexture(replacement, 0, "a.dds", true);
    map.replace(5, replacement, false, true);
    Texture* second = makeTexture(32, 8);
    // Adding a hash that is already present swaps the texture in its slot. A second slot or access
    // entry would make the later eviction report the hash twice.
    map.add(5, 3, second);
    EXPECT_EQ(map.textures.size(), 1u);
    EXPECT_EQ(map.accessList.size(), 1u);
    EXPECT_EQ(map.textures[0], second);
    EXPECT_EQ(map.evictedTextures.size(), 1u);           // the old texture waits for the GPU
    EXPECT_EQ(map.replacementMap.usedMemory, 0u);          // its reference was given back
    EXPECT_FALSE(map.use(5, 3).hasReplacement);
    std::vector<uint64_t> evicted;
    map.evict(100, evicted);
    EXPECT_EQ(evicted, std::vector<uint64_t>{5});
    EXPECT_TRUE(map.hashMap.empty());
}

TEST(TextureCache, EvictedTexturesLiveUntilTheLastLockIsReleased) {
    TextureCache cache;
    {
        // This lock covers only the direct access to textureMap and ends with the block, before
        // the cache's own methods are called.
        std::lock_guard lock(cache.textureMutex);
        cache.textureMap.add(1, 0, makeTexture(4, 4));
    }
    cache.incrementLock();
    cache.incrementLock();
    std::vector<uint64_t> evicted;
    // Two locks are held, so the evicted texture has to wait. The first release lowers the count
    // to one and frees nothing; the second reaches zero and empties the list.
    EXPECT_TRUE(cache.evictTextures(50, evicted));
    cache.decrementLock();
    EXPECT_EQ(cache.textureMap.evictedTextures.size(), 1u);
    cache.decrementLock();
    EXPECT_TRUE(cache.textureMap.evictedTextures.empty());
}

TEST(TextureCache, HasReplacementSearchesEveryPack) {
    TextureCache cache;
    cache.textureMap.replacementMap.resolvedPathMaps.resize(2);
    // An entry with default contents is enough, since the search goes by hash key. The second pack
    // stays empty.
    cache.textureMap.replacementMap.resolvedPathMaps[0][0x1234] = {};
    EXPECT_TRUE(cache.hasReplacement(0x1234));
    EXPECT_FALSE(cache.hasReplacement(0x1235));
    // Starts at a value other than 0, so the check shows that a failed lookup writes the index.
    // Having a replacement in a pack does not make the hash a loaded texture.
    uint32_t index = 9;
    EXPECT_FALSE(cache.useTextureIndex(0x1234, 0, index));
    EXPECT_EQ(index, 0u);
    // No slot 40 exists, and an index past the end gives a null pointer.
    EXPECT_EQ(cache.getTexture(40), nullptr);
}

} // namespace
} // namespace texture_map_test
