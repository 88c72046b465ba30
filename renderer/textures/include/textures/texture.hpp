// The cached texture record shared by the texture map, the replacement map and the loaders.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiln/render_interface.hpp"
#include "textures/load_tile.hpp"

namespace Tessera {

class UploadStaging;

struct Texture {
    uint64_t creationFrame = 0;  // frame given with the upload; 0 for replacement images
    std::unique_ptr<kiln::RenderTexture> texture;     // what draw calls sample
    std::unique_ptr<kiln::RenderTexture> tmemTexture; // the load's TMEM bytes, for loads only
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipCount = 0;
    uint64_t memorySize = 0;     // bytes counted against the replacement memory budget
    std::vector<uint8_t> tmemBytes;
    bool decodeTMEM = false;

    // texture_upload.cpp: a replacement image from 8-bit RGBA pixels or a whole DDS file. Both
    // record the upload on the open command list and leave its staging buffer in uploadBuffer,
    // which the caller keeps until the list has run. False when the data or the device refuse.
    bool setRGBA8(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* pixels, uint32_t width,
                  uint32_t height, uint32_t rowPitch, std::unique_ptr<kiln::RenderBuffer>& uploadBuffer,
                  kiln::RenderPool* pool, std::mutex* poolMutex);
    bool setDDS(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* bytes, uint64_t byteCount,
                std::unique_ptr<kiln::RenderBuffer>& uploadBuffer, kiln::RenderPool* pool, std::mutex* poolMutex);
    // The same with the staging slice taken from a batch's staging, which the caller resets
    // only once the list has run.
    bool setRGBA8(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* pixels, uint32_t width,
                  uint32_t height, uint32_t rowPitch, UploadStaging& staging);
    bool setDDS(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* bytes, uint64_t byteCount,
                UploadStaging& staging);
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
