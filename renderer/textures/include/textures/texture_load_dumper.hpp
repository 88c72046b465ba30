// Texture-load registration between the RDP emulation and the texture cache: each texture's
// hash, its upload the first time the hash is seen, and its dump files while dumping is on.
#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include "common/draw_call.hpp"
#include "textures/load_tile.hpp"

namespace Tessera {

class TextureCache;

// What the registration reads of the emulation: TMEM after the replay, the 512-entry load
// table (the last load whose tile started at each TMEM word), guest memory and the dump folder.
struct TextureDumpSource {
    const uint8_t* tmem = nullptr;               // TMEMBytes long
    const LoadOperation* loadTable = nullptr;    // 512 entries
    const uint8_t* rdram = nullptr;
    uint64_t rdramSize = 0;
    const std::filesystem::path* dumpDirectory = nullptr;  // null or empty: dumping is off

    bool dumping() const { return dumpDirectory != nullptr && !dumpDirectory->empty(); }
};

class TextureLoadDumper {
public:
    std::set<uint64_t> uploadedHashes;
    std::set<uint64_t> dumpedHashes;

    // For a texture whose hash the caller already knows: queued once, with no bytes.
    void uploadKnownHash(TextureCache* cache, uint64_t creationFrame, uint16_t width, uint16_t height, uint64_t hash);
    // The hash of TMEM [offset, offset + length) and the range; queued once with all of TMEM.
    uint64_t dumpRawTMEMLoad(const TextureDumpSource& source, const LoadTile& tile, TextureCache* cache,
                             uint64_t creationFrame, uint16_t offset, uint16_t length, uint16_t width, uint16_t height,
                             uint32_t tlut);
    // The current-version TMEM hash of the tile; queued once for decoding.
    uint64_t dumpTMEMLoad(const TextureDumpSource& source, const LoadTile& tile, TextureCache* cache, uint64_t creationFrame,
                          uint16_t width, uint16_t height, uint32_t tlut);
    // Evicted textures are queued again when they are next used.
    void eraseUploadedHashes(const std::vector<uint64_t>& hashes);
    // The dump files of one texture, once per hash since dumping was last started.
    void writeFiles(uint64_t hash, const TextureDumpSource& source, const LoadTile& tile, uint16_t width, uint16_t height,
                    uint32_t tlut);
};

} // namespace Tessera
