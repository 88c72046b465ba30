// The renderer's store of textures: the TMEM hash and the texture map under the texture mutex.
// The upload thread, the stream workers and the pack operations join this class on the GPU side.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "textures/load_tile.hpp"
#include "textures/texture_map.hpp"

namespace Tessera {

class TextureCache {
public:
    // texture_hash.cpp: the identity of a texture loaded from TMEM (tmem is TMEMBytes long).
    static uint64_t hashTMEM(const uint8_t* tmem, const LoadTile& loadTile, uint16_t width, uint16_t height,
                             uint32_t tlut, uint32_t version);
    static constexpr uint32_t CurrentHashVersion = 5;
    // Hash of TMEM[offset, offset + length) and the range; the part past TMEM's end is left out.
    static uint64_t hashRawTMEM(const uint8_t* tmem, uint16_t offset, uint16_t length);

    // texture_cache.cpp: the texture map's operations under textureMutex.
    TextureUse useTexture(uint64_t hash, uint64_t frame);
    bool useTextureIndex(uint64_t hash, uint64_t frame, uint32_t& index);
    Texture* getTexture(uint32_t index);
    bool evictTextures(uint64_t frame, std::vector<uint64_t>& evictedHashes);
    void incrementLock();
    void decrementLock();
    void setMemoryLimit(uint64_t bytes);
    bool hasReplacement(uint64_t hash);

    TextureMap textureMap;
    std::mutex textureMutex;
    int32_t lockCounter = 0;
};

} // namespace Tessera
