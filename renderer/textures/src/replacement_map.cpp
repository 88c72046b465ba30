// Loaded replacement images: keys, reference counts, the idle list, eviction and the database.
#include "textures/replacement_map.hpp"

#include <cstdio>
#include <iomanip>

#define XXH_INLINE_ALL
#include <xxhash.h>
#include <nlohmann/json.hpp>

namespace Tessera {

// Keeps the loaded replacement images under a key made from pack index and path, and decides which
// may be released. An evictable image starts on the idle list, leaves it with its first reference
// and returns to the front when the last one goes. Eviction takes from the back while cachedMemory
// exceeds the limit. cachedMemory covers evictable images whether idle or not, usedMemory those
// with references, and the pack loader adds low mips to both. No method here takes a lock, so
// callers must guard the map.
ReplacementMap::ReplacementMap() = default;

ReplacementMap::~ReplacementMap() {
    // The idle and evictable containers point at these same images, so deleting through them as
    // well would free an image twice.
    for (auto& [key, loaded] : loadedTextures) delete loaded.texture;
    for (auto& [path, lowMip] : lowMipMap) delete lowMip.texture;
    for (Texture* texture : displacedTextures) delete texture;
}

uint64_t ReplacementMap::replacementKey(uint32_t directoryIndex, const std::string& relativePath) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    // Writing the bytes one by one fixes their order on every machine: index 258 gives 2, 1, 0, 0.
    // The prefix gives equal paths in different packs different hash input.
    const uint8_t index[4] = {uint8_t(directoryIndex), uint8_t(directoryIndex >> 8), uint8_t(directoryIndex >> 16),
                              uint8_t(directoryIndex >> 24)};
    XXH3_64bits_update(&state, index, sizeof(index));
    XXH3_64bits_update(&state, relativePath.data(), relativePath.size());
    return XXH3_64bits_digest(&state);
}

bool ReplacementMap::addLoadedTexture(Texture* texture, uint32_t directoryIndex, const std::string& relativePath,
                                      bool evictable) {
    const uint64_t key = replacementKey(directoryIndex, relativePath);
    auto [it, inserted] = loadedTextures.try_emplace(key);
    // The same pointer added twice is not displaced, since that would release an image still in
    // the map.
    if (!inserted) {
        // Slots may already sample the loaded image, so it stays; the newcomer is released later
        // through the same path as evicted images.
        if (it->second.texture != texture) displacedTextures.push_back(texture);
        return false;
    }
    LoadedReplacement& loaded = it->second;
    loaded.directoryIndex = directoryIndex;
    loaded.relativePath = relativePath;
    loaded.texture = texture;
    loaded.references = 0;
    // end() marks an image that is not on the idle list; addReference tests for it before erasing.
    loaded.idlePosition = idleTextures.end();
    // Other images get no entry in evictableTextures, so reference counting and eviction pass over
    // them and their memory is not counted.
    if (evictable) {
        idleTextures.push_front(texture);
        loaded.idlePosition = idleTextures.begin();
        evictableTextures[texture] = key;
        cachedMemory += texture->memorySize;
    }
    return true;
}

Texture* ReplacementMap::getFromRelativePath(uint32_t directoryIndex, const std::string& relativePath) const {
    auto it = loadedTextures.find(replacementKey(directoryIndex, relativePath));
    return it == loadedTextures.end() ? nullptr : it->second.texture;
}

void ReplacementMap::addReference(Texture* texture) {
    auto evictable = evictableTextures.find(texture);
    if (evictable == evictableTextures.end()) return;
    LoadedReplacement& loaded = loadedTextures.at(evictable->second);
    // The first reference alone changes the list and the total. A second one raises the count from
    // 1 to 2 and nothing else.
    if (loaded.references++ == 0) {
        if (loaded.idlePosition != idleTextures.end()) {
            idleTextures.erase(loaded.idlePosition);
            loaded.idlePosition = idleTextures.end();
        }
        usedMemory += texture->memorySize;
    }
}

void ReplacementMap::removeReference(Texture* texture) {
    auto evictable = evictableTextures.find(texture);
    if (evictable == evictableTextures.end()) return;
    LoadedReplacement& loaded = loadedTextures.at(evictable->second);
    // A surplus release is ignored, which keeps the count from going negative and the memory from
    // being subtracted twice.
    if (loaded.references <= 0) return;
    if (--loaded.references == 0) {
        idleTextures.push_front(texture);
        loaded.idlePosition = idleTextures.begin();
        usedMemory -= texture->memorySize;
    }
}

void ReplacementMap::evict(std::vector<Texture*>& evicted) {
    // Displaced images leave whatever the memory total, as they are not in the loaded map.
    evicted.insert(evicted.end(), displacedTextures.begin(), displacedTextures.end());
    displacedTextures.clear();
    // Stops once within the limit or when no idle image is left, so referenced images can keep the
    // total above it. With a limit of 100, a total of 130 and idle images of 20 each, two go and
    // 90 remains.
    while (cachedMemory > memoryLimit && !idleTextures.empty()) {
        Texture* texture = idleTextures.back();
        evicted.push_back(texture);
        auto evictable = evictableTextures.find(texture);
        if (evictable != evictableTextures.end()) {
            auto loaded = loadedTextures.find(evictable->second);
            if (loaded != loadedTextures.end()) {
                if (loaded->second.directoryIndex < requestedPaths.size()) {
                    // Removes the path from the pack's requested set along with the image. This
                    // must come before the erase below, which destroys the stored path.
                    requestedPaths[loaded->second.directoryIndex].erase(loaded->second.relativePath);
                }
                loadedTextures.erase(loaded);
            }
            evictableTextures.erase(evictable);
        }
        idleTextures.pop_back();
        // The pointer is still valid because eviction hands images to the caller instead of
        // deleting them.
        cachedMemory -= texture->memorySize;
    }
}

// Passes ownership of every image to the caller. The database, resolved paths, file systems and
// requested paths stay; clearReplacementsParked empties all of these but the database.
void ReplacementMap::clear(std::vector<Texture*>& released) {
    for (auto& [key, loaded] : loadedTextures) released.push_back(loaded.texture);
    for (auto& [path, lowMip] : lowMipMap) released.push_back(lowMip.texture);
    released.insert(released.end(), displacedTextures.begin(), displacedTextures.end());
    displacedTextures.clear();
    loadedTextures.clear();
    evictableTextures.clear();
    idleTextures.clear();
    lowMipMap.clear();
    directories.clear();
    hashVersions.clear();
    waitingChecks.clear();
    singleDirectory = false;
    usedMemory = 0;
    cachedMemory = 0;
}

bool ReplacementMap::saveDatabase(std::ostream& stream) {
    try {
        // The conversion calls to_json. Text that is not valid UTF-8 makes the library throw
        // during output, which ends as a false return.
        nlohmann::json document = database;
        stream << std::setw(4) << document << std::endl;
    } catch (const nlohmann::json::exception& exception) {
        std::fprintf(stderr, "JSON writing error: %s\n", exception.what());
        return false;
    }
    return !stream.bad() && !stream.fail();
}

void ReplacementMap::removeUnusedEntries() {
    std::vector<ReplacementTexture> kept;
    kept.reserve(database.textures.size());
    for (ReplacementTexture& texture : database.textures) {
        // An entry with a path stays. One without a path stays if the first pack resolved its hash
        // to an image.
        bool keep = !texture.path.empty();
        if (!keep && !resolvedPathMaps.empty()) {
            auto found = resolvedPathMaps[0].find(ReplacementDatabase::stringToHash(texture.hashes.tessera));
            keep = found != resolvedPathMaps[0].end() && !found->second.relativePath.empty();
        }
        if (keep) kept.push_back(std::move(texture));
    }
    database.textures = std::move(kept);
    // Dropping entries shifts the positions of those after them, so the index must be rebuilt.
    database.buildHashMap();
}

} // namespace Tessera
