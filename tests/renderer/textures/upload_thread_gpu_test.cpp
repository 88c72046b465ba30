// The upload thread on lavapipe: TMEM loads with and without bytes or decoding, the decoded
// texels against the CPU decoder, batches queued while one is on the GPU, and teardown.
#include <cmath>
#include <random>

#include "cache_fixture.hpp"
#include "texture_decode_model.hpp"

namespace upload_thread_gpu_test {
namespace {

using cache_test::CacheTest;
using Tessera::LoadTile;
using Tessera::Texture;

// Queues TMEM uploads on a real texture cache, waits for them, then looks the textures up by hash
// and reads their contents back from the GPU. The queue calls return before the work is done, so
// waitForGPUUploads has to come between queueing and lookup. Decoded texels are compared with a
// separate CPU model that is given the same TMEM bytes and tile. The teardown test instead
// destroys caches without waiting.
class UploadThread : public CacheTest {};

// Gives null when the hash isn't in the cache's map, so a test can tell a missing entry from an
// entry whose decoded texture is missing.
Texture* cached(Tessera::TextureCache& cache, uint64_t hash) {
    uint32_t index = 0;
    if (!cache.useTextureIndex(hash, 1, index)) return nullptr;
    return cache.getTexture(index);
}

TEST_F(UploadThread, LoadsWithoutBytesOrDecodingStillGetTheirSlots) {
    auto cache = makeCache();
    std::vector<uint8_t> tmem(Tessera::TMEMBytes, 0x5A);
    // Hash 1 comes without bytes and hash 2 with a full TMEM, and both pass false for decoding.
    // Each still gets an entry with a TMEM texture but no decoded one.
    cache->queueGPUUploadTMEM(1, 7, nullptr, 0, 16, 16, 0, LoadTile(), false);
    cache->queueGPUUploadTMEM(2, 7, tmem.data(), uint32_t(tmem.size()), 16, 16, 0, LoadTile(), false);
    cache->waitForGPUUploads();
    for (uint64_t hash : {1u, 2u}) {
        Texture* texture = cached(*cache, hash);
        ASSERT_NE(texture, nullptr) << hash;
        EXPECT_NE(texture->tmemTexture, nullptr);
        EXPECT_EQ(texture->texture, nullptr);
        EXPECT_EQ(texture->format, uint32_t(kiln::RenderFormat::R8_UINT));
        EXPECT_EQ(texture->creationFrame, 7u);
    }
    EXPECT_TRUE(cached(*cache, 1)->tmemBytes.empty());
    EXPECT_EQ(cached(*cache, 2)->tmemBytes, tmem);
    // The TMEM texture holds the bytes in memory order, four to a word.
    const auto words = readback(cached(*cache, 2)->tmemTexture.get(), kiln::RenderFormat::R32_UINT, 1024, 1, 0, 4096, 1024);
    // The readback is one row of 1024 words of four bytes, 4096 bytes in all, so it compares byte
    // for byte with the source.
    EXPECT_EQ(words, tmem);
}

TEST_F(UploadThread, DecodedTexelsEqualTheCpuDecoder) {
    auto cache = makeCache();
    // The fixed seed gives the same bytes, tile addresses and palettes on each run, so a failing
    // case can be repeated.
    std::mt19937 random(99);
    std::vector<uint8_t> tmem(Tessera::TMEMBytes);
    for (uint8_t& b : tmem) b = uint8_t(random());
    const texture_model::Decoder decoder(tmem);
    struct Case {
        uint8_t fmt, siz;
        uint32_t tlut;
        uint32_t width, height;  // 17 x 9 takes 3 x 2 x 1 groups
    };
    const Case cases[] = {{0, 2, 0, 17, 9}, {0, 3, 0, 8, 8}, {2, 1, 0x8000, 17, 9}, {2, 0, 0xC000, 5, 3}, {3, 1, 0, 16, 4},
                          {4, 0, 0, 33, 2}};
    std::vector<uint64_t> hashes;
    for (const Case& c : cases) {
        LoadTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = 4;
        tile.tmem = uint16_t(random() % 256);
        tile.palette = uint8_t(random() % 16);
        // The hash takes in the tile, the size and the TLUT mode as well as the bytes, so cases
        // that share one TMEM get entries of their own. The hashes are kept in case order for the
        // loop after the wait.
        const uint64_t hash = Tessera::TextureCache::hashTMEM(tmem.data(), tile, uint16_t(c.width), uint16_t(c.height), c.tlut, 5);
        hashes.push_back(hash);
        cache->queueGPUUploadTMEM(hash, 1, tmem.data(), uint32_t(tmem.size()), c.width, c.height, c.tlut, tile, true);
    }
    cache->waitForGPUUploads();
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        Texture* texture = cached(*cache, hashes[i]);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->texture, nullptr);
        EXPECT_EQ(texture->format, uint32_t(kiln::RenderFormat::R8G8B8A8_UNORM));
        const auto texels = readback(texture->texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, c.width, c.height, 0,
                                     uint64_t(c.width) * c.height * 4, c.width);
        // The model's tile is filled from the tile stored with the texture, as the one that was
        // queued is gone by now. The comparison therefore also relies on the cache having kept the
        // right tile for each hash.
        texture_model::Tile tile;
        tile.fmt = texture->loadTile.fmt;
        tile.siz = texture->loadTile.siz;
        tile.tmem = texture->loadTile.tmem;
        tile.line = texture->loadTile.line;
        // The model numbers its palette types, so the two mode values used in the cases are
        // translated to 2 and 3, and no palette becomes 0.
        tile.tlutType = c.tlut == 0x8000 ? 2 : c.tlut == 0xC000 ? 3 : 0;
        tile.palette = texture->loadTile.palette;
        int mismatches = 0;
        for (uint32_t t = 0; t < c.height; t++) {
            for (uint32_t s = 0; s < c.width; s++) {
                const texture_model::Color expected = decoder.texel(tile, s, t);
                for (int k = 0; k < 4; k++) {
                    // Rows are tightly packed with four bytes a texel: at width 17, channel 3 of
                    // texel (2, 1) is byte (17 + 2) * 4 + 3 = 79.
                    const int got = texels[(t * c.width + s) * 4 + k];
                    const int want = int(std::lround(expected[k] * 255.0f));
                    // One step of 255 is allowed for rounding. The counter only advances on a real
                    // mismatch, and just the first four of a case are reported, so a wrong decoder
                    // doesn't flood the log.
                    if (std::abs(got - want) > 1 && mismatches++ < 4) {
                        ADD_FAILURE() << "texel (" << s << ", " << t << ") channel " << k << ": " << got << " != " << want;
                    }
                }
            }
        }
    }
}

TEST_F(UploadThread, UploadsQueuedDuringABatchWaitForTheNextOne) {
    auto cache = makeCache();
    std::vector<uint8_t> tmem(Tessera::TMEMBytes, 1);
    for (uint64_t hash = 1; hash <= 2; hash++) cache->queueGPUUploadTMEM(hash, 1, tmem.data(), 4096, 8, 8, 0, LoadTile(), true);
    // The first two uploads may or may not have been picked up by now, depending on the threads'
    // timing. The checks below hold either way, since the wait covers both groups.
    for (uint64_t hash = 3; hash <= 5; hash++) cache->queueGPUUploadTMEM(hash, 1, tmem.data(), 4096, 8, 8, 0, LoadTile(), true);
    cache->waitForGPUUploads();
    // Everything queued before the wait is in the map when it returns.
    for (uint64_t hash = 1; hash <= 5; hash++) EXPECT_NE(cached(*cache, hash), nullptr) << hash;
    cache->waitForGPUUploads();  // an empty queue returns at once
}

TEST_F(UploadThread, TeardownRightAfterConstructionStopsEveryThread) {
    // The threads are stopped before any upload has been queued. Nothing is asserted here: a
    // thread that missed the stop would show as a hang in reset.
    for (uint32_t threads : {1u, 3u}) {
        auto cache = makeCache(threads);
        cache.reset();
    }
    // Uploads still queued at teardown never reach a map.
    auto cache = makeCache();
    std::vector<uint8_t> tmem(Tessera::TMEMBytes, 3);
    for (uint64_t hash = 1; hash <= 20; hash++) cache->queueGPUUploadTMEM(hash, 1, tmem.data(), 4096, 4, 4, 0, LoadTile(), true);
    // Destroys the cache without a wait, so uploads may be queued or in progress; the test passes
    // when this returns without a crash.
    cache.reset();
}

} // namespace
} // namespace upload_thread_gpu_test
