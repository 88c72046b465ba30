// The texture-load registration as the display-list emulation reaches it: its dumper
// interface served by a TextureLoadDumper over the emulation's TMEM, load table and memory.
#pragma once
#include <filesystem>
#include <string>

#include "emulation/neighbours.hpp"
#include "textures/texture_load_dumper.hpp"

namespace Tessera {

class EmulationTextureDumper : public TextureLoadDumperInterface {
public:
    uint64_t dumpTMEMLoad(const TextureDumpContext& context, const DrawCallTile& tile, TextureCache* textureCache,
                          Workload& workload, uint16_t width, uint16_t height, uint32_t tlut) override;
    uint64_t dumpRDRAMLoad(const TextureDumpContext& context, const DrawCallTile& tile, TextureCache* textureCache,
                           Workload& workload, uint16_t offset, uint16_t length, uint16_t width, uint16_t height,
                           uint32_t tlut) override;
    void dumpKnownHash(const TextureDumpContext& context, TextureCache* textureCache, Workload& workload, uint16_t width,
                       uint16_t height, uint64_t hash) override;
    bool hasReplacement(TextureCache* textureCache, uint64_t hash) override;
    void eraseUploadedHashes(const std::vector<uint64_t>& hashes) override { dumper.eraseUploadedHashes(hashes); }

    static LoadTile loadTileOf(const TileDescriptor& tile);

    TextureLoadDumper dumper;

private:
    // The emulation's dump folder, converted once per change; a start of dumping (empty to
    // set) writes every texture again.
    TextureDumpSource sourceOf(const TextureDumpContext& context);
    std::u16string dumpFolderText;
    std::filesystem::path dumpFolder;
};

} // namespace Tessera
