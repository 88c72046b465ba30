// Texture map slots: adding, attaching replacements, use tracking and age-based eviction.
#include "textures/texture_map.hpp"

#include <algorithm>

namespace Tessera {

// Keeps one slot per texture hash in parallel arrays, with hashMap leading from a hash to its slot
// index and freeSpaces holding slots ready for reuse. add fills a slot, replace attaches a
// substitute image to it, and use looks it up and moves it to the front of accessList. evict walks
// that list from its oldest end and empties slots. Textures taken out of slots are parked in
// evictedTextures and stay allocated until destroyEvicted runs, which must wait until the GPU no
// longer reads them.
TextureMap::TextureMap() = default;

TextureMap::~TextureMap() {
    for (Texture* texture : textures) delete texture;
    destroyEvicted();
}

void TextureMap::destroyEvicted() {
    for (Texture* texture : evictedTextures) delete texture;
    evictedTextures.clear();
}

// The reference is given back only when this slot took one; images bound without a reference must
// leave the count in replacementMap untouched.
void TextureMap::detachReplacement(uint32_t index) {
    if (replacementReferenced[index] && replacementTextures[index] != nullptr) {
        replacementMap.removeReference(replacementTextures[index]);
    }
    replacementTextures[index] = nullptr;
    replacementShiftHalf[index] = false;
    replacementReferenced[index] = false;
}

void TextureMap::add(uint64_t hash, uint64_t creationFrame, Texture* texture) {
    uint32_t index;
    auto existing = hashMap.find(hash);
    if (existing != hashMap.end()) {
        // The same hash again keeps its slot: the old texture is retired like an evicted one
        // (GPU work may still read it) and the slot's replacement reference is given back.
        index = existing->second;
        if (textures[index] != nullptr) evictedTextures.push_back(textures[index]);
        detachReplacement(index);
        if (accessIterators[index] != accessList.end()) {
            accessList.erase(accessIterators[index]);
            accessIterators[index] = accessList.end();
        }
    } else if (!freeSpaces.empty()) {
        index = freeSpaces.back();
        freeSpaces.pop_back();
    } else {
        // Each per-slot array grows here by one entry, so one index stays valid in all of them; a
        // new per-slot array needs its own push_back.
        index = static_cast<uint32_t>(textures.size());
        textures.push_back(nullptr);
        textureSizes.push_back({0.0f, 0.0f, 0.0f});
        replacementTextures.push_back(nullptr);
        replacementSizes.push_back({0.0f, 0.0f, 0.0f});
        replacementShiftHalf.push_back(false);
        replacementReferenced.push_back(false);
        textureScales.push_back({1.0f, 1.0f});
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessIterators.push_back(accessList.end());
    }

    hashMap[hash] = index;
    textures[index] = texture;
    textureSizes[index] = {float(texture->width), float(texture->height), 1.0f};
    replacementTextures[index] = nullptr;
    replacementShiftHalf[index] = false;
    replacementReferenced[index] = false;
    textureScales[index] = {1.0f, 1.0f};
    hashes[index] = hash;
    creationFrames[index] = creationFrame;
    // The version is counted up and not reset, even for a reused slot, so a changed number shows
    // that the slot's content changed.
    versions[index]++;
    globalVersion++;
    accessList.emplace_front(index, creationFrame);
    accessIterators[index] = accessList.begin();
}

void TextureMap::replace(uint64_t hash, Texture* replacement, bool shiftHalf, bool referenced) {
    auto it = hashMap.find(hash);
    if (it == hashMap.end()) return;
    const uint32_t index = it->second;
    // Binding the same image again must not count a second reference or raise the versions, so
    // only the shift flag is taken over.
    if (replacementTextures[index] == replacement) {
        replacementShiftHalf[index] = shiftHalf;
        return;
    }
    if (replacementTextures[index] != nullptr && replacementReferenced[index]) {
        replacementMap.removeReference(replacementTextures[index]);
    }
    replacementTextures[index] = replacement;
    replacementShiftHalf[index] = shiftHalf;
    replacementReferenced[index] = referenced;
    if (replacement != nullptr) {
        const Texture* texture = textures[index];
        // The scale is replacement size over original size: a 256 wide image for a 64 wide texture
        // gives 4.
        textureScales[index] = {float(replacement->width) / float(texture->width),
                                float(replacement->height) / float(texture->height)};
        replacementSizes[index] = {float(replacement->width), float(replacement->height), float(replacement->mipCount)};
    } else {
        textureScales[index] = {1.0f, 1.0f};
        replacementSizes[index] = {0.0f, 0.0f, 0.0f};
        replacementReferenced[index] = false;
    }
    versions[index]++;
    globalVersion++;
    if (replacement != nullptr && referenced) replacementMap.addReference(replacement);
}

// An unknown hash returns the default result and leaves the access order alone. A hit counts as a
// use in this frame, which is what holds off evict.
TextureUse TextureMap::use(uint64_t hash, uint64_t frame) {
    TextureUse result;
    auto it = hashMap.find(hash);
    if (it == hashMap.end()) return result;
    const uint32_t index = it->second;
    result.found = true;
    result.index = index;
    if (replacementMapEnabled && replacementTextures[index] != nullptr) {
        result.hasReplacement = true;
        result.scale = textureScales[index];
        result.size = replacementSizes[index];
        result.hasMipmaps = replacementTextures[index]->mipCount > 1;
        result.shiftHalf = replacementShiftHalf[index];
    } else {
        result.size = textureSizes[index];
    }
    if (accessIterators[index] != accessList.end()) accessList.erase(accessIterators[index]);
    accessList.emplace_front(index, frame);
    accessIterators[index] = accessList.begin();
    return result;
}

bool TextureMap::evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    auto it = accessList.end();
    while (it != accessList.begin()) {
        --it;
        const auto [index, lastUse] = *it;
        // A texture may sit unused for as long as it had been in use, held between 8 and 128
        // frames. Created at frame 100 and last used at 130, it goes at 160; created and last used
        // at 100, it goes at 108.
        const uint64_t age = lastUse > creationFrames[index] ? lastUse - creationFrames[index] : 0;
        const uint64_t threshold = std::clamp<uint64_t>(age, 8, 128);
        if (frame >= lastUse && frame - lastUse >= threshold) {
            const uint64_t hash = hashes[index];
            evictedTextures.push_back(textures[index]);
            textures[index] = nullptr;
            textureScales[index] = {1.0f, 1.0f};
            hashes[index] = 0;
            creationFrames[index] = 0;
            freeSpaces.push_back(index);
            accessIterators[index] = accessList.end();
            hashMap.erase(hash);
            evictedHashes.push_back(hash);
            it = accessList.erase(it);  // the entry in front of the erased one is next
            detachReplacement(index);
        } else if (lastUse == frame) {
            // Entries nearer the front were touched later still, so the scan can end. An entry
            // that is merely too young does not end it, because the threshold differs from texture
            // to texture.
            break;
        }
    }
    return !evictedHashes.empty();
}

} // namespace Tessera
