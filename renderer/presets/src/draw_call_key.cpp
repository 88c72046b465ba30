// Draw-call keys: building one from a draw call, hash containment and the key's hash.
#include "presets/draw_call_presets.hpp"

#include <xxhash.h>

namespace Tessera {

DrawCallKey DrawCallKey::fromDrawCall(const DrawCallWords& words, std::span<const KeyedTile> tiles) {
    return fromDrawCall(words, static_cast<uint32_t>(std::min<size_t>(tiles.size(), TileSlots)),
                        [&](uint32_t i) { return tiles[i]; });
}

bool DrawCallKey::hashesContainedIn(const DrawCallKey& other) const {
    for (uint64_t hash : tmemHashes) {
        if (hash == 0) continue;
        bool found = false;
        for (uint64_t otherHash : other.tmemHashes) {
            // A zero slot ends the other key's list of hashes.
            if (otherHash == 0) break;
            if (otherHash == hash) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

uint64_t DrawCallKey::hash() const {
    return XXH3_64bits(this, sizeof(DrawCallKey));
}

} // namespace Tessera
