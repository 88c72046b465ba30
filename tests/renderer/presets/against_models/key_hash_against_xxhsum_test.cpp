// The draw-call key's hash is the XXH3-64 that xxhsum reports for the key's 88-byte image.
#include <random>

#include "models.hpp"
#include "presets/draw_call_presets.hpp"

namespace key_hash_against_xxhsum_test {
namespace {

TEST(DrawCallKeyAgainstXxhsum, HashIsXXH3OfTheKeyImage) {
    if (std::string(PRESETS_XXHSUM).empty()) GTEST_SKIP() << "xxhsum is missing";
    fixtures::TemporaryFolder folder;
    std::mt19937 random(88);
    for (int i = 0; i < 8; i++) {
        Tessera::DrawCallKey key;
        for (uint32_t slot = 0; slot < static_cast<uint32_t>(i); slot++) {
            key.tmemHashes[slot] = (static_cast<uint64_t>(random()) << 32) | random();
        }
        key.combineL = random();
        key.combineH = random();
        key.otherModeL = random();
        key.otherModeH = random();
        key.geometryMode = random();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
        const std::vector<uint8_t> image(bytes, bytes + sizeof(key));
        ASSERT_EQ(image.size(), 88u);
        // The tail is zero, and the words follow the hashes little-endian.
        EXPECT_EQ(std::vector<uint8_t>(image.end() - 4, image.end()), std::vector<uint8_t>(4, 0));
        EXPECT_EQ(image[64], key.combineL & 0xFF);
        const auto path = folder.path() / ("key" + std::to_string(i));
        fixtures::writeFile(path, image);
        EXPECT_EQ(key.hash(), fixtures::xxh3OfFile(path)) << i;
    }
}

} // namespace
} // namespace key_hash_against_xxhsum_test
