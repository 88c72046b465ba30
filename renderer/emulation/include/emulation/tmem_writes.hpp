// The three writes of texture loads into TMEM, as plain functions of the tile (holding the
// load's coordinates), the texture image and guest memory. Each returns false and writes nothing
// when the RDRAM bytes the load names do not all lie inside the guest window.
#pragma once
#include <cstdint>

#include "common/draw_call.hpp"

namespace Tessera {

// The RDRAM range [start, end) a load reads; empty (start == end) when its coordinates are
// inverted. end may pass the guest window.
struct LoadSource {
    uint64_t start = 0;
    uint64_t end = 0;
};

// Tile and palette loads: uls..lrt in 10.2. Block loads: uls, ult in texels, lrs the last texel.
LoadSource tileLoadSource(const TileDescriptor& tile, const TextureImage& image);
LoadSource blockLoadSource(const TileDescriptor& tile, const TextureImage& image);
LoadSource tlutLoadSource(const TileDescriptor& tile, const TextureImage& image);

bool writeTileLoad(uint8_t* tmem, const TileDescriptor& tile, const TextureImage& image, const uint8_t* rdram);
// tile.lrt holds the block's dxt.
bool writeBlockLoad(uint8_t* tmem, const TileDescriptor& tile, const TextureImage& image, const uint8_t* rdram);
bool writeTLUTLoad(uint8_t* tmem, const TileDescriptor& tile, const TextureImage& image, const uint8_t* rdram);

} // namespace Tessera
