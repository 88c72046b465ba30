// The draw-call library's material lookup: resolve each distinct key hash once against the
// presets in name order, then answer from the cache.
#include "presets/draw_call_presets.hpp"

namespace Tessera {

// Finds the materials that apply to a draw call and remembers the answer under the key's hash. On
// a miss, findMaterials tests the presets and appends material indices to resultIndices; the entry
// in resolvedSlots, a table probed slot by slot, records where that run starts and how long it is.
// The indices point into materialList, which holds one entry per material name, and applyMaterials
// applies them in order. Indices passed to it must therefore come from the same library.
const DrawCallLibrary::ResolvedKey* DrawCallLibrary::findResolved(uint64_t keyHash) const {
    if (resolvedSlots.empty()) return nullptr;
    const size_t slotMask = resolvedSlots.size() - 1;
    for (size_t slot = keyHash & slotMask;; slot = (slot + 1) & slotMask) {
        const ResolvedKey& entry = resolvedSlots[slot];
        if (entry.first == EmptySlot) return nullptr;
        if (entry.hash == keyHash) return &entry;
    }
}

void DrawCallLibrary::growResolved() {
    std::vector<ResolvedKey> old;
    old.swap(resolvedSlots);
    // Starting at 64 and doubling keeps the size a power of two, so size - 1 serves as the slot
    // mask: with 64 slots, hash 71 starts at 71 & 63 = 7. A new mask moves the starting slots, so
    // entries are placed again, not copied across.
    resolvedSlots.resize(old.empty() ? 64 : old.size() * 2);
    const size_t slotMask = resolvedSlots.size() - 1;
    for (const ResolvedKey& entry : old) {
        if (entry.first == EmptySlot) continue;
        size_t slot = entry.hash & slotMask;
        while (resolvedSlots[slot].first != EmptySlot) slot = (slot + 1) & slotMask;
        resolvedSlots[slot] = entry;
    }
}

// The hash must not be in the table yet, and the caller has to set `first` before the next lookup,
// because a slot holding EmptySlot there counts as free.
DrawCallLibrary::ResolvedKey& DrawCallLibrary::insertResolved(uint64_t keyHash) {
    // At most half full, so every probe ends at an empty slot soon.
    if ((resolvedCount + 1) * 2 > resolvedSlots.size()) growResolved();
    const size_t slotMask = resolvedSlots.size() - 1;
    size_t slot = keyHash & slotMask;
    while (resolvedSlots[slot].first != EmptySlot) slot = (slot + 1) & slotMask;
    resolvedCount++;
    ResolvedKey& entry = resolvedSlots[slot];
    entry.hash = keyHash;
    return entry;
}

bool DrawCallLibrary::isResolved(uint64_t keyHash) const {
    return findResolved(keyHash) != nullptr;
}

// The span points into resultIndices, so it holds only until a later call resolves a new key and
// appends to that vector.
std::span<const uint32_t> DrawCallLibrary::findMaterials(const DrawCallKey& key,
                                                         const PresetLibrary<PresetMaterial>& materialLibrary) {
    const uint64_t keyHash = key.hash();
    if (const ResolvedKey* resolved = findResolved(keyHash)) {
        return {resultIndices.data() + resolved->first, resolved->count};
    }
    const uint32_t first = static_cast<uint32_t>(resultIndices.size());
    for (const auto& [name, preset] : presets) {
        if (!preset.enabled || !preset.matches(key)) continue;
        auto material = materialLibrary.find(preset.materialPresetName);
        if (material == materialLibrary.end()) continue;
        auto [position, added] = materialIndex.try_emplace(material->first, static_cast<uint32_t>(materialList.size()));
        if (added) materialList.push_back(material->second);
        resultIndices.push_back(position->second);
    }
    // Entered even when nothing matched: a count of 0 spares the next lookup the walk through the
    // presets.
    ResolvedKey& entry = insertResolved(keyHash);
    entry.first = first;
    entry.count = static_cast<uint32_t>(resultIndices.size()) - first;
    return {resultIndices.data() + first, entry.count};
}

void DrawCallLibrary::applyMaterials(std::span<const uint32_t> materialIndices,
                                     const PresetLibrary<PresetLights>& lightLibrary, const MaterialCall& call,
                                     MaterialDescription& target, bool& interpolationEnabled,
                                     std::vector<LightDescription>& lights) const {
    for (uint32_t index : materialIndices) {
        applyMaterial(materialList[index], lightLibrary, call, target, interpolationEnabled, lights);
    }
}

} // namespace Tessera
