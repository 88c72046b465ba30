// The emulation's texture-load dumper interface over the texture-load registration.
#include "textures/emulation_texture_dumper.hpp"

#include "common/guest_memory.hpp"
#include "common/workload.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

// Adapts the emulation's calls to the texture-load dumper: each dump call turns the draw call's
// tile into a LoadTile and the context into a TextureDumpSource, then forwards both with the
// workload's textureUseFrame. The dump folder is remembered between calls, so its path is rebuilt
// only when the text changes. Known hashes and replacement queries need neither conversion.
LoadTile EmulationTextureDumper::loadTileOf(const TileDescriptor& t) {
    LoadTile tile;
    tile.fmt = t.fmt;
    tile.siz = t.siz;
    tile.line = t.line;
    tile.tmem = t.tmem;
    tile.palette = t.palette;
    tile.cms = t.cms;
    tile.cmt = t.cmt;
    tile.masks = t.masks;
    tile.maskt = t.maskt;
    tile.shifts = t.shifts;
    tile.shiftt = t.shiftt;
    tile.uls = t.uls;
    tile.ult = t.ult;
    tile.lrs = t.lrs;
    tile.lrt = t.lrt;
    return tile;
}

TextureDumpSource EmulationTextureDumper::sourceOf(const TextureDumpContext& context) {
    // Besides saving the path conversion, this comparison notices when dumping starts:
    // dumpedHashes is emptied when the remembered folder was empty and a named one arrives. A
    // change straight from one named folder to another keeps the hashes.
    if (context.dumpDirectory != dumpFolderText) {
        if (dumpFolderText.empty()) dumper.dumpedHashes.clear();
        dumpFolderText = context.dumpDirectory;
        dumpFolder = std::filesystem::path(dumpFolderText);
    }
    TextureDumpSource source;
    source.tmem = context.tmem;
    source.loadTable = context.loadTable;
    source.rdram = context.rdram;
    source.rdramSize = RDRAMWindowSize;
    // Points at this object's member, so the source must not outlive the dumper, and a later call
    // with another folder changes what it points to.
    source.dumpDirectory = &dumpFolder;
    return source;
}

uint64_t EmulationTextureDumper::dumpTMEMLoad(const TextureDumpContext& context, const DrawCallTile& tile,
                                              TextureCache* textureCache, Workload& workload, uint16_t width, uint16_t height,
                                              uint32_t tlut) {
    return dumper.dumpTMEMLoad(sourceOf(context), loadTileOf(tile.tile), textureCache, workload.textureUseFrame, width, height,
                               tlut);
}

uint64_t EmulationTextureDumper::dumpRDRAMLoad(const TextureDumpContext& context, const DrawCallTile& tile,
                                               TextureCache* textureCache, Workload& workload, uint16_t offset,
                                               uint16_t length, uint16_t width, uint16_t height, uint32_t tlut) {
    return dumper.dumpRawTMEMLoad(sourceOf(context), loadTileOf(tile.tile), textureCache, workload.textureUseFrame, offset,
                                  length, width, height, tlut);
}

// The context is ignored because the hash is already known; the remembered dump folder is
// therefore not updated by this call.
void EmulationTextureDumper::dumpKnownHash(const TextureDumpContext&, TextureCache* textureCache, Workload& workload,
                                           uint16_t width, uint16_t height, uint64_t hash) {
    dumper.uploadKnownHash(textureCache, workload.textureUseFrame, width, height, hash);
}

// Without a texture cache there can be no replacement, so null answers false.
bool EmulationTextureDumper::hasReplacement(TextureCache* textureCache, uint64_t hash) {
    return textureCache != nullptr && textureCache->hasReplacement(hash);
}

} // namespace Tessera
