// The load commands: each stores its coordinates in the tile, checks whether it reads what the
// current framebuffer pair drew or a framebuffer that becomes a tile copy, and records a load
// that the full sync replays into TMEM. Also the hash of a background's RDRAM source.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/guest_memory.hpp"
#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/rdp.hpp"
#include "emulation/tmem_writes.hpp"

namespace Tessera {

namespace {

// A missing configuration turns developer mode off, but leaves copyWithGPU below on.
bool developerMode(const EmulationState& state) { return state.ext.userConfig != nullptr && state.ext.userConfig->developerMode; }
bool copyWithGPU(const EmulationState& state) { return state.ext.emulatorConfig == nullptr || state.ext.emulatorConfig->copyWithGPU; }

// Saturates instead of truncating, so an end such as 0x100000008 becomes 0xFFFFFFFF and does not
// wrap round to 8, below its start.
uint32_t address32(uint64_t address) { return uint32_t(std::min<uint64_t>(address, UINT32_MAX)); }

// Works on a copy. The load commands assign the result back to the tile, while
// isTileFromFramebuffer and hashTextureSource use it to try coordinates without changing any
// state.
TileDescriptor withCoordinates(TileDescriptor tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    tile.lrt = lrt;
    return tile;
}

bool isRGBA32(const TileDescriptor& tile) { return tile.fmt == 0 && tile.siz == 3; }

// The tile-load quantities of the common formulas.
struct TileLoad {
    // RDRAM byte address of the first texel.
    uint64_t start;
    // Stride of the whole texture image, not the width of the loaded part.
    uint64_t rowBytes;
    int64_t words; // per row
    // Zero or negative when the bottom lies above the top; the callers stop on that.
    int64_t rows;
};

TileLoad tileLoadOf(const TileDescriptor& tile, const TextureImage& image) {
    // Coordinates are in quarter texels; the fraction is dropped.
    const int32_t sl = tile.uls >> 2, tl = tile.ult >> 2, sh = tile.lrs >> 2, th = tile.lrt >> 2;
    TileLoad load;
    // Shifting by siz and halving gives bytes: 320 texels take 160 bytes at siz 0 and 640 at siz
    // 2. For an image at 0x1000 with siz 2, a load from column 8 and row 2 starts at 0x1000 + 16 +
    // 2 * 640 = 0x1510.
    load.rowBytes = (uint64_t(image.width) << (image.siz & 3)) >> 1;
    load.start = uint64_t(image.address) + ((uint64_t(sl) << (image.siz & 3)) >> 1) + load.rowBytes * uint64_t(tl);
    // The image's siz decides where the rows lie, but the tile's siz decides how many texels fill
    // a 64-bit word: 16 at siz 0, 4 at siz 2. Columns 0 to 31 at siz 2 give (31 >> 2) + 1 = 8
    // words.
    load.words = ((int64_t(sh) - sl) >> (4 - (tile.siz & 3))) + 1;
    load.rows = int64_t(th) - tl + 1;
    return load;
}

} // namespace

void RDP::warnLoad(const char* format, ...) {
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    // Messages longer than 511 characters are cut and still terminated.
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    // The list size is the index the next load will get. The warnings of a load therefore have to
    // be raised before recordLoad appends it.
    state->addWarning(WorkloadWarning::LoadOperation, message, uint32_t(state->currentWorkload().loadOperations.size()));
}

void RDP::warnOutsideGuest(const char* command, uint64_t start, uint64_t end) {
    // The end is exclusive, so a read that stops exactly at RDRAMWindowSize does not warn.
    if (end <= RDRAMWindowSize || !developerMode(*state)) return;
    warnLoad("Load Operation #%u: %s reads RDRAM [0x%llX, 0x%llX), which lies outside guest memory. Nothing is loaded.",
             uint32_t(state->currentWorkload().loadOperations.size()), command, static_cast<unsigned long long>(start),
             static_cast<unsigned long long>(end));
}

void RDP::warnPixelSizeMismatch(const char* command, uint8_t tile) {
    // Indexes the tiles without masking, so callers reduce the index to 0-7 first; recordLoad
    // relies on the same.
    const TileDescriptor& t = tiles[tile];
    if (!developerMode(*state) || t.siz == textureImage.siz) return;
    warnLoad("Load Operation #%u: %s called with texture image siz %u and tile descriptor #%u with siz %u. Pixel size "
             "mismatch might not work correctly.",
             uint32_t(state->currentWorkload().loadOperations.size()), command, uint32_t(textureImage.siz), uint32_t(tile),
             uint32_t(t.siz));
}

void RDP::recordLoad(uint32_t type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadOperation load;
    load.type = type;
    // Tile and texture image are stored by value, so later setTile or setTextureImage commands
    // cannot alter a load that is waiting to be replayed.
    load.tile = tiles[tile];
    load.textureImage = textureImage;
    load.tileIndex = tile;
    load.uls = uls;
    load.ult = ult;
    load.lrs = lrs;
    load.lrt = lrt;
    state->currentWorkload().loadOperations.push_back(load);
    state->markDrawAttribute(DrawAttribute::Texture);
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    TileDescriptor& t = tiles[tile];
    // The coordinates are stored before the early return: a command whose right edge is left of
    // its left edge loads nothing but still changes the tile.
    t = withCoordinates(t, uls, ult, lrs, lrt);
    if (lrs < uls) return;
    warnPixelSizeMismatch("RDP::loadTile", tile);
    const LoadSource source = tileLoadSource(t, textureImage);
    warnOutsideGuest("RDP::loadTile", source.start, source.end);
    // This is the checking pass, which writes no TMEM. It runs before recordLoad, so a flush that
    // it triggers happens while this load is not yet in the workload's list.
    loadTileOperation(t, textureImage, true);
    recordLoad(LoadOperation::Tile, tile, uls, ult, lrs, lrt);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    tile &= 7;
    TileDescriptor& t = tiles[tile];
    // For a block the fourth coordinate slot carries dxt, not a bottom row.
    t = withCoordinates(t, uls, ult, lrs, dxt);
    // An lrs of 2047 is still accepted; from 2048 on nothing is loaded or recorded.
    if (lrs < uls || lrs >= 2048) return;
    warnPixelSizeMismatch("RDP::loadBlock", tile);
    const LoadSource source = blockLoadSource(t, textureImage);
    warnOutsideGuest("RDP::loadBlock", source.start, source.end);
    loadBlockOperation(t, textureImage, true);
    recordLoad(LoadOperation::Block, tile, uls, ult, lrs, dxt);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    TileDescriptor& t = tiles[tile];
    t = withCoordinates(t, uls, ult, lrs, lrt);
    if (lrs < uls) return;
    // Both format checks only warn; the load goes on either way.
    if (developerMode(*state)) {
        const uint32_t index = uint32_t(state->currentWorkload().loadOperations.size());
        if (textureImage.siz != 2) {
            warnLoad("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs that don't use "
                     "16-bit formats might not work correctly.",
                     index, uint32_t(textureImage.siz));
        }
        if (t.siz != 0) {
            warnLoad("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. Loading TLUTs that "
                     "don't use 4-bit formats as their tile size might not work correctly.",
                     index, uint32_t(tile), uint32_t(t.siz));
        }
    }
    const LoadSource source = tlutLoadSource(t, textureImage);
    warnOutsideGuest("RDP::loadTLUT", source.start, source.end);
    loadTLUTOperation(t, textureImage, true);
    recordLoad(LoadOperation::TLUT, tile, uls, ult, lrs, lrt);
}

// One function with two separate jobs. With check set it looks for overlaps and updates the TMEM
// regions without writing TMEM; with check clear it only copies RDRAM into TMEM.
void RDP::loadTileOperation(const TileDescriptor& tile, const TextureImage& image, bool check) {
    if (!check) {
        writeTileLoad(TMEM, tile, image, state->rdram);
        return;
    }
    if (tile.lrs < tile.uls) return;
    const TileLoad load = tileLoadOf(tile, image);
    if (load.rows <= 0) return;
    const bool rgba32 = isRGBA32(tile);
    // TMEM has 512 words of 64 bits. 32-bit RGBA texels are split between its two halves, so their
    // addresses wrap within 256 words.
    const uint32_t wrapMask = rgba32 ? 255 : 511;
    const uint64_t start = load.start;
    // The last row counts only the words it reads, not the full stride. With 640-byte rows, 32
    // rows and 8 words per row, the range is 640 * 31 + 64 = 19904 bytes.
    const uint64_t end = start + load.rowBytes * uint64_t(load.rows - 1) + 8 * uint64_t(load.words);
    checkImageOverlap(address32(start), address32(end));
    const uint32_t words = uint32_t((8 * uint64_t(tile.line) * uint64_t(load.rows - 1) + (uint64_t(load.words) << (rgba32 ? 2 : 3))) >> 3);
    // Regions that this load overwrites are dropped before checkTileCopy inserts new ones; in the
    // other order the new region would be discarded too.
    if (state->framebufferManager) state->framebufferManager->discardRegionsTMEM(tile.tmem, words, wrapMask);
    // Texels in one tile line: 8 words give 32 texels at siz 2, and also 32 for 32-bit RGBA, where
    // each half holds 2 bytes per texel.
    const uint32_t lineWidth = uint32_t(tile.line) << (4 + (rgba32 ? 1 : 0) - (tile.siz & 3));
    checkTileCopy(tile.tmem, words, wrapMask, address32(start), address32(end), lineWidth, uint32_t(load.rows), rgba32, true);
}

void RDP::loadBlockOperation(const TileDescriptor& tile, const TextureImage& image, bool check) {
    if (!check) {
        writeBlockLoad(TMEM, tile, image, state->rdram);
        return;
    }
    const LoadSource source = blockLoadSource(tile, image);
    // An empty source range means there is nothing to load.
    if (source.start == source.end) return;
    const bool rgba32 = isRGBA32(tile);
    const uint32_t wrapMask = rgba32 ? 255 : 511;
    checkImageOverlap(address32(source.start), address32(source.end));
    const uint64_t sourceWords = (source.end - source.start) / 8;
    // 64 source words fill 64 TMEM words, or 32 in each half for 32-bit RGBA.
    const uint32_t words = uint32_t((sourceWords << (rgba32 ? 2 : 3)) >> 3);
    if (state->framebufferManager) state->framebufferManager->discardRegionsTMEM(tile.tmem, words, wrapMask);
    // A block is one run of memory without rows of its own, so line width and row count are passed
    // as 0.
    checkTileCopy(tile.tmem, words, wrapMask, address32(source.start), address32(source.end), 0, 0, rgba32, true);
}

void RDP::loadTLUTOperation(const TileDescriptor& tile, const TextureImage& image, bool check) {
    if (!check) {
        writeTLUTLoad(TMEM, tile, image, state->rdram);
        return;
    }
    if (tile.lrs < tile.uls) return;
    const TileLoad load = tileLoadOf(tile, image);
    if (load.rows <= 0) return;
    const bool rgba32 = isRGBA32(tile);
    const uint32_t wrapMask = rgba32 ? 255 : 511;
    const int64_t entries = (int64_t(tile.lrs >> 2) - (tile.uls >> 2)) + 1;
    const uint64_t start = load.start;
    const uint64_t end = start + load.rowBytes * uint64_t(load.rows - 1) + 8 * uint64_t(entries);
    checkImageOverlap(address32(start), address32(end));
    const uint32_t words = uint32_t((uint64_t(entries) * (rgba32 ? 1 : 2) + 32 * uint64_t(tile.line) * uint64_t(load.rows - 1)) >> 3);
    FramebufferManagerInterface* manager = state->framebufferManager.get();
    // The overlap check above still has to run without a framebuffer manager; only the region
    // tracking depends on one.
    if (manager == nullptr) return;
    manager->discardRegionsTMEM(tile.tmem, words, wrapMask);
    Framebuffer* framebuffer = manager->findMostRecentOverlapping(address32(start), address32(end));
    if (framebuffer == nullptr || !copyWithGPU(*state)) return;
    const uint64_t extentEnd = uint64_t(framebuffer->addressStart) +
                               uint64_t(framebuffer->imageRowBytes(framebuffer->width)) * framebuffer->maxHeight;
    const bool overlap = start < extentEnd && framebuffer->addressStart < end;
    // The null argument asks for no list of inserted regions: a palette load registers its region
    // but never creates a tile copy.
    manager->insertRegionsTMEM(framebuffer->addressStart, tile.tmem, std::min<uint32_t>(words, 512), wrapMask, rgba32, overlap,
                               nullptr);
}

void RDP::checkImageOverlap(uint32_t start, uint32_t end) {
    FramebufferPair& pair = state->currentWorkload().currentFramebufferPair();
    // A pair with an empty colour rectangle returns here, before its depth rectangle is looked at.
    if (pair.drawColorRect.isEmpty()) return;
    // Compares whole rows, so a load beside the drawn columns but within the drawn rows counts as
    // an overlap. Ranges that merely touch do not.
    auto overlaps = [start, end](uint32_t address, int64_t rowBytes, const FixedPointRect& area) {
        const int64_t top = int64_t(address) + int64_t(area.top(false)) * rowBytes;
        const int64_t bottom = int64_t(address) + int64_t(area.bottom(true)) * rowBytes;
        return top < int64_t(end) && bottom > int64_t(start);
    };
    bool color = false;
    bool depth = false;
    if (overlaps(pair.colorAddress, (int64_t(pair.colorWidth) << pair.colorSize) >> 1, pair.drawColorRect)) {
        color = true;
        // Raised although the image address is the same, as if setColorImage had named another
        // image.
        colorImage.changed = 1;
    } else if (pair.depthWrite && !pair.drawDepthRect.isEmpty() &&
               overlaps(pair.depthAddress, int64_t(pair.colorWidth) * 2, pair.drawDepthRect)) {
        // Depth is tested only when colour did not overlap, so at most one of the two is set. Its
        // rows take 2 bytes per pixel at the colour image's width.
        depth = true;
        depthImage.changed = 1;
    }
    if (!color && !depth) return;
    // The draws that made the image are rendered before the load reads it.
    state->flush();
    state->submitFramebufferPair(color ? FlushReason::SamplingColorImage : FlushReason::SamplingDepthImage);
}

// The checking passes call checkImageOverlap first, so draws that the load depends on are already
// submitted when the framebuffer is looked up here.
void RDP::checkTileCopy(uint32_t tmemAddress, uint32_t tmemWords, uint32_t wrapMask, uint32_t start, uint32_t end,
                        uint32_t lineWidth, uint32_t rows, bool rgba32, bool makeCopy) {
    FramebufferManagerInterface* manager = state->framebufferManager.get();
    if (manager == nullptr) return;
    Framebuffer* framebuffer = manager->findMostRecentOverlapping(start, end);
    if (framebuffer == nullptr || !copyWithGPU(*state)) return;
    FramebufferTile tile;
    // If no tile can be made, the region is still inserted below, just without a tile copy
    // attached.
    const bool made = makeCopy && manager->makeFramebufferTile(framebuffer, start, end, lineWidth, rows, tile);
    const uint64_t extentEnd = uint64_t(framebuffer->addressStart) +
                               uint64_t(framebuffer->imageRowBytes(framebuffer->width)) * framebuffer->maxHeight;
    const bool overlap = start < extentEnd && framebuffer->addressStart < end;
    // The vector is a reused member and must not carry regions from the previous load.
    insertedRegions.clear();
    // The count is capped at the 512 words that TMEM holds.
    manager->insertRegionsTMEM(framebuffer->addressStart, tmemAddress, std::min<uint32_t>(tmemWords, 512), wrapMask, rgba32, overlap,
                               made ? &insertedRegions : nullptr);
    if (!made) return;

    // One tile copy serves every load of the same rectangle until the framebuffer is drawn again
    // or the generation advances.
    if (framebuffer->tileCopyCacheGeneration != manager->getGeneration() ||
        framebuffer->tileCopyCacheTimestamp != framebuffer->lastWriteTimestamp) {
        framebuffer->tileCopyCache.clear();
        framebuffer->tileCopyCacheGeneration = manager->getGeneration();
        framebuffer->tileCopyCacheTimestamp = framebuffer->lastWriteTimestamp;
    }
    const uint64_t tileHash = XXH3_64bits(&tile, sizeof(tile));
    uint64_t id;
    const auto found = framebuffer->tileCopyCache.find(tileHash);
    if (found != framebuffer->tileCopyCache.end()) {
        id = found->second;
    } else {
        id = manager->findTileCopyId(tile.right - tile.left, tile.bottom - tile.top);
        // Creation is queued only for a rectangle not yet in the cache. Later loads that find its
        // hash reuse the id and queue nothing.
        state->pendingFramebufferOperations.push_back(FramebufferOperation::makeCreateTileCopy(id, tile));
        framebuffer->tileCopyCache.emplace(tileHash, id);
    }
    // One load can yield several regions, and all of them share the same tile and copy.
    for (RegionTMEM* region : insertedRegions) {
        region->tile = tile;
        region->tileCopyId = id;
    }
}

// A query that leaves the tile, the TMEM regions and the load list alone. It is not free of
// effects, though: checkImageOverlap may flush the draws and submit the current pair.
bool RDP::isTileFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || !copyWithGPU(*state)) return false;
    const TileDescriptor t = withCoordinates(tiles[tile & 7], uls, ult, lrs, lrt);
    const LoadSource source = tileLoadSource(t, textureImage);
    if (source.start == source.end) return false;
    const uint32_t start = address32(source.start), end = address32(source.end);
    checkImageOverlap(start, end);
    FramebufferManagerInterface* manager = state->framebufferManager.get();
    if (manager == nullptr) return false;
    Framebuffer* framebuffer = manager->findMostRecentOverlapping(start, end);
    if (framebuffer == nullptr) return false;
    const uint32_t lineWidth = uint32_t(t.line) << (4 + (isRGBA32(t) ? 1 : 0) - (t.siz & 3));
    FramebufferTile framebufferTile;
    // Only the success matters; the tile that was filled in is thrown away.
    return manager->makeFramebufferTile(framebuffer, start, end, lineWidth, uint32_t((lrt >> 2) - (ult >> 2) + 1), framebufferTile);
}

bool RDP::hashTextureSource(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz, uint8_t fmt,
                            uint16_t callerValue0, uint16_t callerValue1, uint64_t& hash) {
    // The early returns leave hash untouched. Once the digest is taken it is written even if the
    // function then returns false because no replacement exists.
    if (lrs < uls) return false;
    const LoadSource source = tileLoadSource(withCoordinates(tiles[tile & 7], uls, ult, lrs, lrt), textureImage);
    if (source.start == source.end) return false;
    // Must come before the hashing, which reads rdram directly over the whole range.
    if (source.end > RDRAMWindowSize) {
        if (developerMode(*state)) {
            warnLoad("Load Operation #%u: RDP::hashTextureSource reads RDRAM [0x%llX, 0x%llX), which lies outside guest memory. No "
                     "replacement is looked up.",
                     uint32_t(state->currentWorkload().loadOperations.size()), static_cast<unsigned long long>(source.start),
                     static_cast<unsigned long long>(source.end));
        }
        return false;
    }
    XXH3_state_t stream;
    XXH3_64bits_reset(&stream);
    XXH3_64bits_update(&stream, state->rdram + source.start, size_t(source.end - source.start));
    // The values are split into bytes by hand, so 0x1234 is hashed as 0x34, 0x12 on any host. With
    // siz and fmt in the trailer, the same texels loaded under another format get a different
    // hash.
    const uint8_t trailer[6] = {siz, fmt, uint8_t(callerValue0), uint8_t(callerValue0 >> 8), uint8_t(callerValue1),
                                uint8_t(callerValue1 >> 8)};
    XXH3_64bits_update(&stream, trailer, sizeof(trailer));
    hash = XXH3_64bits_digest(&stream);
    return state->textureLoadDumper != nullptr && state->textureLoadDumper->hasReplacement(state->ext.textureCache, hash);
}

} // namespace Tessera
