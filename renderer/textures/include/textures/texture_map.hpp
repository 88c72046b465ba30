// The table of textures decoded from TMEM: slots by hash, replacements, use tracking, eviction.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "textures/replacement_map.hpp"
#include "textures/texture.hpp"

namespace Tessera {

struct TextureUse {
    bool found = false;
    uint32_t index = 0;
    std::array<float, 2> scale = {1.0f, 1.0f};
    std::array<float, 3> size = {0.0f, 0.0f, 0.0f};
    bool hasReplacement = false;
    bool hasMipmaps = false;
    bool shiftHalf = false;
};

// Every operation runs with the texture cache's texture mutex held.
class TextureMap {
public:
    using AccessList = std::list<std::pair<uint32_t, uint64_t>>;  // (slot, frame of last use)

    TextureMap();
    ~TextureMap();
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;

    // Takes ownership. A hash already in the map keeps its slot, whose old texture is retired.
    void add(uint64_t hash, uint64_t creationFrame, Texture* texture);
    void replace(uint64_t hash, Texture* replacement, bool shiftHalf, bool referenced);
    TextureUse use(uint64_t hash, uint64_t frame);
    bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes);
    // Destroys the retired textures; for when no GPU work can read them any more.
    void destroyEvicted();

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<Texture*> textures;
    std::vector<std::array<float, 3>> textureSizes;
    std::vector<Texture*> replacementTextures;
    std::vector<std::array<float, 3>> replacementSizes;
    std::vector<bool> replacementShiftHalf;
    std::vector<bool> replacementReferenced;
    std::vector<std::array<float, 2>> textureScales;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    std::vector<AccessList::iterator> accessIterators;
    std::vector<uint32_t> freeSpaces;
    AccessList accessList;
    uint32_t globalVersion = 0;
    std::vector<Texture*> evictedTextures;
    ReplacementMap replacementMap;
    // Switched by a hotkey on the window's thread while lookups run under the cache's lock.
    std::atomic<bool> replacementMapEnabled{true};

private:
    void detachReplacement(uint32_t index);
};

} // namespace Tessera
