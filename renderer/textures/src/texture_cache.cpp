// The texture cache's operations on its texture map, each under the texture mutex.
#include "textures/texture_cache.hpp"

namespace Tessera {

TextureUse TextureCache::useTexture(uint64_t hash, uint64_t frame) {
    std::lock_guard lock(textureMutex);
    return textureMap.use(hash, frame);
}

bool TextureCache::useTextureIndex(uint64_t hash, uint64_t frame, uint32_t& index) {
    std::lock_guard lock(textureMutex);
    TextureUse use = textureMap.use(hash, frame);
    index = use.index;
    return use.found;
}

Texture* TextureCache::getTexture(uint32_t index) {
    std::lock_guard lock(textureMutex);
    return index < textureMap.textures.size() ? textureMap.textures[index] : nullptr;
}

bool TextureCache::evictTextures(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard lock(textureMutex);
    return textureMap.evict(frame, evictedHashes);
}

void TextureCache::incrementLock() {
    std::lock_guard lock(textureMutex);
    lockCounter++;
}

void TextureCache::decrementLock() {
    std::lock_guard lock(textureMutex);
    lockCounter--;
    if (lockCounter == 0) textureMap.destroyEvicted();
}

void TextureCache::setMemoryLimit(uint64_t bytes) {
    std::lock_guard lock(textureMutex);
    textureMap.replacementMap.memoryLimit = bytes;
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(textureMutex);
    const auto& maps = textureMap.replacementMap.resolvedPathMaps;
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        if (it->find(hash) != it->end()) return true;
    }
    return false;
}

} // namespace Tessera
