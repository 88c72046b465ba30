// A draw call as the presets see it: its key from its own words and the hashes of its tiles in
// the workload, and its texture-rectangle step test.
#pragma once
#include <span>

#include "common/draw_call.hpp"
#include "presets/draw_attributes.hpp"
#include "presets/draw_call_presets.hpp"

namespace Tessera {

// drawTiles is the workload's draw-tile list; tiles of the call that lie past its end key as
// empty slots.
inline DrawCallKey drawCallKey(const DrawCall& call, std::span<const DrawCallTile> drawTiles) {
    const DrawCallWords words{call.colorCombiner.L, call.colorCombiner.H, call.otherModeL, call.otherModeH, call.geometryMode};
    return DrawCallKey::fromDrawCall(words, call.tileCount, [&](uint32_t i) {
        const size_t index = size_t(call.tileStart) + i;
        if (index >= drawTiles.size()) return KeyedTile{};
        return KeyedTile{drawTiles[index].textureHash, drawTiles[index].tileCopyUsed != 0};
    });
}

inline bool hasUnitTextureSteps(const DrawCall& call) { return hasUnitTextureSteps(call.rectDsdx, call.rectDtdy); }

} // namespace Tessera
