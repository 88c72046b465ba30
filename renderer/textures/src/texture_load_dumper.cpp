// Texture-load registration and texture dumps: ".tmem", ".rice.*" and ".tile.json" files named
// by hash, read from TMEM, the load table and guest memory.
#include "textures/texture_load_dumper.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "textures/texture_cache.hpp"

namespace Tessera {

namespace {

// Must stay a power of two, because writeFiles wraps a TMEM word address into the table by masking
// with this value minus one.
constexpr uint32_t LoadTableSize = 512;

// All fifteen arguments share one type, so a swapped pair still compiles and only shows up as
// wrong JSON values. Both overloads below must pass them in exactly this order.
nlohmann::json tileObject(uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint32_t palette, uint32_t cms,
                          uint32_t cmt, uint32_t masks, uint32_t maskt, uint32_t shifts, uint32_t shiftt, uint32_t uls,
                          uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return {{"fmt", fmt},         {"siz", siz},       {"line", line},     {"tmem", tmem}, {"palette", palette},
            {"cms", cms},         {"cmt", cmt},       {"masks", masks},   {"maskt", maskt}, {"shifts", shifts},
            {"shiftt", shiftt},   {"uls", uls},       {"ult", ult},       {"lrs", lrs},   {"lrt", lrt}};
}

nlohmann::json tileObject(const LoadTile& t) {
    return tileObject(t.fmt, t.siz, t.line, t.tmem, t.palette, t.cms, t.cmt, t.masks, t.maskt, t.shifts, t.shiftt, t.uls,
                      t.ult, t.lrs, t.lrt);
}

nlohmann::json tileObject(const TileDescriptor& t) {
    return tileObject(t.fmt, t.siz, t.line, t.tmem, t.palette, t.cms, t.cmt, t.masks, t.maskt, t.shifts, t.shiftt, t.uls,
                      t.ult, t.lrs, t.lrt);
}

// A type of 3 or more falls back to "Tile", which keeps the index inside the array.
const char* loadTypeName(uint32_t type) {
    static const char* const names[] = {"Tile", "Block", "TLUT"};
    return type < 3 ? names[type] : names[0];
}

nlohmann::json loadObject(const LoadOperation& op) {
    const TextureImage& image = op.textureImage;
    return {{"tile", tileObject(op.tile)},
            {"type", loadTypeName(op.type)},
            {"texture", {{"address", image.address}, {"fmt", image.fmt}, {"siz", image.siz}, {"width", image.width}}}};
}

// A file that cannot be opened is skipped silently. Size 0 still creates an empty file, and bytes
// may then be null.
void writeBytes(const std::filesystem::path& path, const uint8_t* bytes, uint64_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return;
    if (size != 0) file.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
}

void writeJSON(const std::filesystem::path& path, const nlohmann::json& document) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return;
    file << document.dump(4) << "\n";
}

// Guest bytes [start, start + length), clipped to guest memory: a range that runs past its end
// or wrapped around yields only what lies inside.
void writeGuestRange(const std::filesystem::path& path, const TextureDumpSource& source, uint32_t start, uint32_t length) {
    // The sum is taken in 64 bits so that it cannot wrap. With 0x800000 bytes of guest memory,
    // start 0x7FFFF0 and length 0x40 give 16 bytes; a start past the end clamps both bounds to the
    // same value and gives none.
    uint64_t begin = std::min<uint64_t>(start, source.rdramSize);
    uint64_t end = std::min<uint64_t>(uint64_t(start) + length, source.rdramSize);
    writeBytes(path, source.rdram != nullptr ? source.rdram + begin : nullptr, source.rdram != nullptr ? end - begin : 0);
}

} // namespace

void TextureLoadDumper::uploadKnownHash(TextureCache* cache, uint64_t creationFrame, uint16_t width, uint16_t height,
                                        uint64_t hash) {
    // The null check comes first, so a hash seen without a cache is not marked and can still be
    // queued later. Once marked here, the two dump methods won't queue the same hash again.
    if (cache == nullptr || !uploadedHashes.insert(hash).second) return;
    cache->queueGPUUploadTMEM(hash, creationFrame, nullptr, 0, width, height, 0, LoadTile(), false);
}

uint64_t TextureLoadDumper::dumpRawTMEMLoad(const TextureDumpSource& source, const LoadTile& tile, TextureCache* cache,
                                            uint64_t creationFrame, uint16_t offset, uint16_t length, uint16_t width,
                                            uint16_t height, uint32_t tlut) {
    // The hash covers only the given offset and length, while the upload and the dump below take
    // the whole of TMEM.
    const uint64_t hash = TextureCache::hashRawTMEM(source.tmem, offset, length);
    if (cache != nullptr && uploadedHashes.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, creationFrame, source.tmem, TMEMBytes, width, height, 0, LoadTile(), false);
    }
    // The size limits apply to the dump alone; the upload is already queued and the hash is
    // returned either way.
    if (source.dumping() && width >= 1 && width <= 4096 && height >= 1 && height <= 4096) {
        writeFiles(hash, source, tile, width, height, tlut);
    }
    return hash;
}

uint64_t TextureLoadDumper::dumpTMEMLoad(const TextureDumpSource& source, const LoadTile& tile, TextureCache* cache,
                                         uint64_t creationFrame, uint16_t width, uint16_t height, uint32_t tlut) {
    const uint64_t hash = TextureCache::hashTMEM(source.tmem, tile, width, height, tlut, TextureCache::CurrentHashVersion);
    if (cache != nullptr && uploadedHashes.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, creationFrame, source.tmem, TMEMBytes, width, height, tlut, tile, true);
    }
    if (source.dumping()) writeFiles(hash, source, tile, width, height, tlut);
    return hash;
}

void TextureLoadDumper::eraseUploadedHashes(const std::vector<uint64_t>& hashes) {
    // Forgetting a hash lets its next load queue an upload again. dumpedHashes is left alone, so
    // its files are not written a second time.
    for (uint64_t hash : hashes) uploadedHashes.erase(hash);
}

void TextureLoadDumper::writeFiles(uint64_t hash, const TextureDumpSource& source, const LoadTile& tile, uint16_t width,
                                   uint16_t height, uint32_t tlut) {
    // The hash is marked before anything is written, so a dump that fails is not retried by this
    // object.
    if (!dumpedHashes.insert(hash).second) return;
    char name[40];
    std::snprintf(name, sizeof(name), "%016" PRIx64 ".v%u", hash, TextureCache::CurrentHashVersion);
    const std::filesystem::path base = *source.dumpDirectory / name;
    auto file = [&](const char* suffix) {
        std::filesystem::path path = base;
        // Appends to the file name itself; the / operator would start a new path component
        // instead.
        path += suffix;
        return path;
    };

    writeBytes(file(".tmem"), source.tmem, TMEMBytes);

    // The load that filled the tile's TMEM word; the word address wraps inside TMEM.
    const LoadOperation& op = source.loadTable[tile.tmem & (LoadTableSize - 1)];
    const uint32_t siz = op.textureImage.siz;
    // Texel size is 4 bits shifted left by siz, hence the halving: width 320 gives 640 bytes at
    // siz 2 and 160 at siz 0.
    const uint32_t stride = (uint32_t(op.textureImage.width) << siz) >> 1;
    const uint32_t columnBytes = ((uint32_t(op.tile.uls) >> 2) << siz) >> 1;
    uint32_t start = op.textureImage.address;
    uint32_t loadBytes = 0;
    uint32_t rowBytes = stride;
    if (op.type == LoadOperation::Tile) {
        start = op.textureImage.address + columnBytes + (uint32_t(op.tile.ult) >> 2) * stride;
        // Tile coordinates carry two fraction bits and the last row is inclusive. With ult 16 and
        // lrt 60, rows 4 to 15 make 12 rows, or 7680 bytes at a stride of 640.
        loadBytes = ((uint32_t(op.tile.lrt) >> 2) - (uint32_t(op.tile.ult) >> 2) + 1) * stride;
    } else if (op.type == LoadOperation::Block) {
        start = op.textureImage.address + columnBytes + uint32_t(op.tile.ult) * stride;
        // A 64-bit word holds 16 >> siz texels. At siz 2, uls 0 and lrs 1023 give 255 * 8 + 8 =
        // 2048 bytes. The min keeps the shift count from going below zero.
        loadBytes = ((uint32_t(op.tile.lrs) - uint32_t(op.tile.uls)) >> (4 - std::min<uint32_t>(op.tile.siz, 4))) * 8 + 8;
        rowBytes = std::max(stride, uint32_t(tile.line) * 8);
    }
    const uint32_t drawRowBytes = (uint32_t(width) << tile.siz) >> 1;
    // Takes the larger of what the draw spans and what the load read. A 32x32 draw at siz 2 needs
    // 64 bytes a row, but a 640-byte stride raises that to 20480 in total, which also exceeds a
    // 7680-byte load.
    const uint32_t length = std::max(std::max(drawRowBytes, rowBytes) * uint32_t(height), loadBytes);
    if (length != 0) {
        writeGuestRange(file(".rice.rdram"), source, start, length);
        writeJSON(file(".rice.json"), loadObject(op));
    }

    if (tlut != 0) {
        // Palettes start at TMEM word 256. Only siz 0 picks one of sixteen, each 16 words apart:
        // palette 3 gives word 304, and the mask caps the index at 496, inside the load table.
        const uint32_t paletteWord = tile.siz != 0 ? 256 : 256 + 16 * (tile.palette & 0xF);
        const LoadOperation& pop = source.loadTable[paletteWord];
        const uint32_t psiz = pop.textureImage.siz;
        const uint32_t pstride = (uint32_t(pop.textureImage.width) << psiz) >> 1;
        const uint32_t paletteLength = ((uint32_t(pop.tile.lrt) >> 2) - (uint32_t(pop.tile.ult) >> 2)) * pstride +
                                       ((uint32_t(pop.tile.lrs) >> 2) - (uint32_t(pop.tile.uls) >> 2)) * 8 + 8;
        const uint32_t paletteStart = pop.textureImage.address + (((uint32_t(pop.tile.uls) >> 2) << psiz) >> 1) +
                                      (uint32_t(pop.tile.ult) >> 2) * pstride;
        if (paletteLength != 0) writeGuestRange(file(".rice.palette.rdram"), source, paletteStart, paletteLength);
        // Written even when the palette length is zero, unlike the texture's JSON above, which is
        // skipped together with its bytes.
        writeJSON(file(".rice.palette.json"), loadObject(pop));
    }

    // Any other nonzero tlut is named "None" here although the palette files above were still
    // produced for it.
    const char* tlutName = tlut == 0xC000 ? "IA16" : tlut == 0x8000 ? "RGBA16" : "None";
    writeJSON(file(".tile.json"), {{"tile", tileObject(tile)}, {"width", width}, {"height", height}, {"tlut", tlutName}});
}

} // namespace Tessera
