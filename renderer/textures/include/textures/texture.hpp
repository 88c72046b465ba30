// The cached texture record shared by the texture map, the replacement map and the loaders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "textures/load_tile.hpp"

namespace Tessera {

// The GPU objects of a texture (the sampled texture and the TMEM texture) belong to the
// upload side and join this record there; the maps only need the figures below.
struct Texture {
    uint64_t creationFrame = 0;  // frame given with the upload; 0 for replacement images
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipCount = 0;
    uint64_t memorySize = 0;     // bytes counted against the replacement memory budget
    std::vector<uint8_t> tmemBytes;
    bool decodeTMEM = false;
};

// An image for the stream workers: the pack's position in the replacement map and the image in it.
struct TextureStreamRequest {
    uint32_t directoryIndex = 0;
    std::string relativePath;
    bool fromPreload = false;  // queued by the pack loader for a Preload image
};

// An image the stream workers finished, waiting for the upload thread.
struct TextureStreamResult {
    Texture* texture = nullptr;
    uint32_t directoryIndex = 0;
    std::string relativePath;
    bool fromPreload = false;
};

} // namespace Tessera
