// The framebuffer book, loads from framebuffers, TMEM regions and CPU writes into framebuffers.
#include "framebuffers/framebuffer_manager.hpp"

#include <xxhash.h>

#include <algorithm>
#include <stdexcept>

#include "common/guest_memory.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

namespace {

// Keeps the framebuffers by start address and works out which of them texture loads and CPU writes
// touch. For loads, an address range becomes a pixel rectangle, the TMEM spans it fills are
// recorded as regions, and a later texture lookup is matched against those regions. For CPU
// writes, a hash of the drawn bytes is stored, compared later, and each framebuffer that differs
// is decoded into a temporary texture and either drawn over or listed for discard. Advancing the
// generation makes tile copies and pooled textures available for reuse.
uint32_t roundUp32(uint32_t n) { return TemporaryTexturePool::roundUp32(n); }

bool tileIsEmpty(const FramebufferTile& tile) { return tile.left >= tile.right || tile.top >= tile.bottom; }

uint32_t mostUsedPattern(const uint32_t counts[4]) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (counts[i] > counts[best]) best = i;
    }
    return best;
}

} // namespace

kiln::RenderTexture* TextureCacheTLUTSource::findTLUT(uint64_t hash, uint64_t useValue) {
    uint32_t index = 0;
    if (textureCache == nullptr || !textureCache->useTextureIndex(hash, useValue, index)) return nullptr;
    // The cache keeps no GPU textures yet.
    return nullptr;
}

FramebufferManager::~FramebufferManager() {
    destroyTileCopies();
    reinterpretDescriptorSets.clear();
    dummyTLUTTexture.reset();
}

// Finds or creates the entry for an address and gives it the requested shape. With an unchanged
// shape the height only grows until resetFramebufferUsage zeroes maxHeight; with a new width or
// pixel size it restarts from the request and the loaded rows no longer count.
GPUFramebuffer* FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    GPUFramebuffer& fb = framebuffers[address];
    fb.widthChanged = fb.width != width;
    fb.sizChanged = fb.siz != siz;
    uint32_t h;
    if (!fb.widthChanged && !fb.sizChanged) {
        h = std::max(fb.maxHeight, height);
    } else {
        h = height;
        fb.loadedRows = 0;
    }
    fb.maxHeight = fb.height = h;
    // Stored before imageRowBytes is called, since that takes only the width and has to use the
    // new pixel size.
    fb.siz = siz;
    fb.width = width;
    fb.addressStart = address;
    // Computed in 64 bits and capped, so a tall framebuffer near the top of the address range
    // cannot wrap to a small end address.
    fb.addressEnd = uint32_t(std::min<uint64_t>(uint64_t(address) + uint64_t(fb.imageRowBytes(width)) * h, UINT32_MAX));
    return &fb;
}

GPUFramebuffer* FramebufferManager::find(uint32_t address) {
    auto found = framebuffers.find(address);
    return found != framebuffers.end() ? &found->second : nullptr;
}

GPUFramebuffer* FramebufferManager::findMostRecentOverlapping(uint32_t start, uint32_t end) {
    GPUFramebuffer* best = nullptr;
    for (auto& [address, fb] : framebuffers) {
        if (!fb.overlaps(start, end)) continue;
        // With equal timestamps the framebuffer visited later wins.
        if (best == nullptr || fb.lastWriteTimestamp >= best->lastWriteTimestamp) best = &fb;
    }
    return best;
}

// The given framebuffer is the one being written and is left unmarked; with null, every
// overlapping one is marked.
void FramebufferManager::markOverlappingFramebuffers(const Framebuffer* framebuffer, uint32_t start, uint32_t end) {
    for (auto& [address, fb] : framebuffers) {
        if (&fb != framebuffer && fb.overlaps(start, end)) fb.overwritten = true;
    }
}

// Erasing destroys the entries, so pointers obtained from get or find for these addresses must not
// be used afterwards.
void FramebufferManager::discardFramebuffers(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) framebuffers.erase(address);
}

void FramebufferManager::resetFramebufferUsage() {
    for (auto& [address, fb] : framebuffers) {
        fb.maxHeight = 0;
        for (uint32_t& count : fb.ditherPatternCounts) count = 0;
    }
}

// Tile copies are kept but become reusable, because findTileCopyId only skips those stamped with
// the current generation.
void FramebufferManager::advanceGeneration() {
    texturePool.resetUsed();
    reinterpretationMap.clear();
    generation++;
}

void FramebufferManager::destroyTileCopies() { tileCopies.clear(); }

// Turns the guest range from start to end into a pixel rectangle of the framebuffer. A width or
// rows of 0 means that the load gave none and it is derived from the range. Returns false, leaving
// tile untouched, when the load does not form a rectangle on the pixel grid.
bool FramebufferManager::makeFramebufferTile(const Framebuffer* framebuffer, uint32_t start, uint32_t end, uint32_t width,
                                             uint32_t rows, FramebufferTile& tile) {
    if (framebuffer == nullptr) return false;
    const uint32_t rowBytes = framebuffer->imageRowBytes(framebuffer->width);
    // Bytes per pixel: 0, 1, 2 and 4 for siz 0 to 3.
    const uint32_t bpp = (1u << framebuffer->siz) >> 1;
    // A 4-bit or zero-width framebuffer has no pixel grid a load could start on.
    if (bpp == 0 || rowBytes == 0) return false;
    uint64_t a = start;
    // A load that begins before the framebuffer skips whole rows, which keeps its column. With the
    // framebuffer at 1000, 64-byte rows and a start of 900, two rows are skipped and a becomes
    // 1028, which is 28 bytes into the first row.
    if (a < framebuffer->addressStart) a += (uint64_t(framebuffer->addressStart - a) + rowBytes - 1) / rowBytes * rowBytes;
    if (a >= framebuffer->addressEnd || end <= a) return false;
    const uint64_t offset = a - framebuffer->addressStart;
    const uint64_t endOffset = std::min<uint64_t>(framebuffer->addressEnd, end) - framebuffer->addressStart;
    // Rounded up, so a last row that is only partly loaded still counts.
    const uint64_t endRow = (endOffset + rowBytes - 1) / rowBytes;
    if (offset % bpp != 0) return false;
    const uint64_t top = offset / rowBytes;
    const uint64_t inRow = offset % rowBytes;
    const uint64_t left = inRow / bpp;
    uint64_t right = width != 0 ? left + width : left + (rowBytes - inRow) / bpp;
    uint64_t bottom;
    if (rows != 0) {
        bottom = top + rows;
    } else {
        // A range of 1600 bytes with 640-byte rows gives 2 rows, and a range shorter than a row
        // still gives 1.
        const uint64_t loadRows = std::max<uint64_t>((end - a) / rowBytes, 1);
        bottom = top + loadRows;
        // A run of several rows that starts in mid-row wraps round the edge and covers no single
        // rectangle.
        if (inRow != 0 && loadRows > 1) return false;
    }
    right = std::min<uint64_t>(right, framebuffer->width);
    bottom = std::min<uint64_t>({bottom, framebuffer->height, endRow});
    if (bottom <= top || right <= left) return false;
    tile = FramebufferTile();
    tile.address = framebuffer->addressStart;
    tile.siz = framebuffer->siz;
    tile.fmt = framebuffer->fmt;
    tile.left = uint32_t(left);
    tile.top = uint32_t(top);
    tile.right = uint32_t(right);
    tile.bottom = uint32_t(bottom);
    // Holds the requested width even where right was clipped, because checkRegionsTMEM compares it
    // with the line width of the texture being sampled.
    tile.lineWidth = width != 0 ? width : uint32_t(right - left);
    tile.ditherPattern = mostUsedPattern(framebuffer->ditherPatternCounts);
    return true;
}

// Reuses a copy not yet used in this generation or adds one. Requests of 60 by 30 and 64 by 32
// both round to 64 by 32 and can share an entry. New ids are one above the largest, so the first
// is 1 and an id of 0 is not handed out.
uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    // Compared by the rounded request, which a tile copy keeps whatever size its texture got.
    const uint32_t w = roundUp32(width), h = roundUp32(height);
    uint64_t largest = 0;
    for (auto& [id, copy] : tileCopies) {
        largest = std::max(largest, id);
        if (copy.usedGeneration != generation && roundUp32(copy.requestWidth) == w && roundUp32(copy.requestHeight) == h) {
            copy.requestWidth = width;
            copy.requestHeight = height;
            copy.width = width;
            copy.height = height;
            copy.usedGeneration = generation;
            return id;
        }
    }
    TileCopy& copy = tileCopies[largest + 1];
    copy.id = largest + 1;
    copy.requestWidth = width;
    copy.requestHeight = height;
    copy.width = width;
    copy.height = height;
    copy.usedGeneration = generation;
    return copy.id;
}

// Records which TMEM span a load filled. A split load gets a second region 256 higher, which
// checkRegionsTMEM looks for with 32-bit textures: address 16 and size 8 give 16 to 24 and 272 to
// 280. The pointers in out refer to the stored regions themselves, so they end when a region is
// discarded.
void FramebufferManager::insertRegionsTMEM(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask,
                                           bool split, bool fromFramebufferArea, std::vector<RegionTMEM*>* out) {
    if (out != nullptr) out->clear();
    if (size == 0) return;
    for (uint32_t base : {0u, 256u}) {
        if (base == 256u && !split) break;
        if (regionsTMEM.size() >= regionsTMEM.max_size()) throw std::length_error("list too long");
        RegionTMEM region;
        region.startTMEM = base + (tmemAddress & mask);
        region.endTMEM = region.startTMEM + size;
        region.tile.address = framebufferAddress;
        region.fromFramebufferArea = fromFramebufferArea;
        regionsTMEM.push_back(region);
        if (out != nullptr) out->push_back(&regionsTMEM.back());
    }
}

// Removes a span from all regions, for TMEM that is being overwritten. Any region touched loses
// its tile, even if part of its span survives, because the copy no longer matches what TMEM holds.
void FramebufferManager::discardRegionsTMEM(uint32_t tmemAddress, uint32_t size, uint32_t mask) {
    auto discard = [this](uint32_t s, uint32_t e) {
        if (e <= s) return;
        for (auto it = regionsTMEM.begin(); it != regionsTMEM.end();) {
            RegionTMEM& region = *it;
            if (!(region.startTMEM < e && s < region.endTMEM)) {
                ++it;
                continue;
            }
            // Cleared before the cases below, so that both halves of a split region end up without
            // a tile.
            region.tile = FramebufferTile();
            if (region.startTMEM >= s && region.endTMEM <= e) {
                it = regionsTMEM.erase(it);
                continue;
            }
            if (region.startTMEM >= s) {
                region.startTMEM = e;
            } else if (region.endTMEM <= e) {
                region.endTMEM = s;
            } else {
                // Cutting 40 to 60 out of a region from 0 to 100 leaves 0 to 40 and 60 to 100. The
                // loop may reach the added piece later, where it no longer overlaps and is passed
                // over.
                RegionTMEM right = region;
                right.startTMEM = e;
                region.endTMEM = s;
                regionsTMEM.push_back(right);
            }
            ++it;
        }
    };
    const uint32_t wrap = mask + 1;
    const uint32_t s = tmemAddress & mask;
    const uint32_t e = s + size;
    if (e > wrap) {
        // The span wraps at mask + 1: with mask 511, address 500 and size 20, this clears 500 to
        // 512 and then 0 to 8. The minimum stops an oversized load from clearing its own first
        // part twice.
        discard(s, wrap);
        discard(0, std::min(e - wrap, s));
    } else {
        discard(s, e);
    }
}

void FramebufferManager::resetRegionsTMEMOverlap() {
    for (RegionTMEM& region : regionsTMEM) region.fromFramebufferArea = false;
}

// Looks for a tile copy that can stand in for the texture at ts to te. Only the first region that
// covers the whole span and has a tile is considered; if it does not fit, the search stops and the
// result carries no copy, just the fromFramebufferArea flag gathered so far.
TMEMTileCopy FramebufferManager::checkRegionsTMEM(uint32_t ts, uint32_t te, uint32_t lineWidth, uint8_t siz, uint8_t fmt, bool tlut,
                                                  uint8_t palette) {
    TMEMTileCopy result;
    auto overlaps = [](const RegionTMEM& region, uint32_t s, uint32_t e) { return region.startTMEM < e && s < region.endTMEM; };
    const bool rgba32 = siz == 3 && fmt == 0;
    bool decided = false;
    for (const RegionTMEM& region : regionsTMEM) {
        if (!result.fromFramebufferArea && region.fromFramebufferArea && overlaps(region, ts, te)) result.fromFramebufferArea = true;
        const FramebufferTile& tile = region.tile;
        if (tileIsEmpty(tile) || region.startTMEM > ts || region.endTMEM < te) continue;
        decided = true;
        bool reinterpret;
        // Between 16-bit formats, colour (0) and depth (5) can stand for each other without
        // conversion. An 8-bit source is always converted, and other sizes only when the formats
        // differ.
        if (siz == 2 && tile.siz == 2) {
            const bool rgbaDepth = (fmt == 0 && tile.fmt == 5) || (fmt == 5 && tile.fmt == 0);
            reinterpret = !(fmt == tile.fmt || rgbaDepth);
        } else if (tile.siz == 1) {
            reinterpret = true;
        } else {
            reinterpret = fmt != tile.fmt;
        }
        uint32_t width = tile.right - tile.left;
        if (tile.lineWidth == lineWidth && tile.siz == siz) {
        } else if (tile.siz > siz && tile.lineWidth < lineWidth) {
            // Each step down in pixel size doubles the pixels per line. A 16-bit tile with lines
            // of 64 sampled as 8-bit needs a line width of exactly 128, and its width doubles too.
            // The branch below does the reverse.
            const uint32_t d = tile.siz - siz;
            if ((tile.lineWidth << d) != lineWidth) break;
            width <<= d;
            reinterpret = true;
        } else if (tile.siz < siz && tile.lineWidth > lineWidth) {
            const uint32_t d = siz - tile.siz;
            if ((lineWidth << d) != tile.lineWidth) break;
            width >>= d;
            reinterpret = true;
        } else {
            break;
        }
        if (rgba32) {
            // A 32-bit texture occupies two spans 256 apart, so the upper one must still hold the
            // same copy. If it has been overwritten since, the match is refused.
            const bool upper = std::any_of(regionsTMEM.begin(), regionsTMEM.end(), [&](const RegionTMEM& other) {
                return other.tileCopyId == region.tileCopyId && other.startTMEM == region.startTMEM + 256 &&
                       other.endTMEM == region.endTMEM + 256;
            });
            if (!upper) break;
        }
        result.tileCopyId = region.tileCopyId;
        result.width = width;
        result.height = tile.bottom - tile.top;
        result.lineWidth = lineWidth;
        result.siz = tile.siz;
        result.fmt = tile.fmt;
        result.reinterpret = reinterpret;
        return result;
    }
    // No copy covered the texture, so the second TMEM range it depends on is checked as well: the
    // upper half for 32-bit texels, otherwise the palette. A 4-bit texture with palette 3 uses 304
    // to 320; other sizes check 256 to 512.
    if (!decided && tlut && !result.fromFramebufferArea) {
        uint32_t ps, pe;
        if (rgba32) {
            ps = ts + 256;
            pe = te + 256;
        } else if (siz == 0) {
            ps = 256 + 16 * palette;
            pe = 272 + 16 * palette;
        } else {
            ps = 256;
            pe = 512;
        }
        for (const RegionTMEM& region : regionsTMEM) {
            if (region.fromFramebufferArea && overlaps(region, ps, pe)) {
                result.fromFramebufferArea = true;
                break;
            }
        }
    }
    return result;
}

// Records what guest memory looks like now, as the reference for hashRAMChanges. The usage reset
// at the end zeroes maxHeight, so a framebuffer not requested again before the next call is
// skipped there and keeps its old hash.
void FramebufferManager::storeRAMHashes(const uint8_t* rdram) {
    for (auto& [address, fb] : framebuffers) {
        if (fb.maxHeight == 0 || fb.maxDrawnBytes == 0) continue;
        const uint8_t* bytes = guestRange(rdram, fb.addressStart, fb.maxDrawnBytes);
        if (bytes != nullptr) fb.ramHash = XXH3_64bits(bytes, fb.maxDrawnBytes);
    }
    resetFramebufferUsage();
}

// Saves the drawn bytes as they lie in guest memory, under the pair index that
// copyLoggedRAMToTexture later searches by.
void FramebufferManager::logRAMChanges(RDRAMChangeLog& changeLog, const uint8_t* rdram, uint32_t framebufferPairIndex) {
    for (auto& [address, fb] : framebuffers) {
        if (fb.maxDrawnBytes == 0) continue;
        const uint8_t* bytes = guestRange(rdram, fb.addressStart, fb.maxDrawnBytes);
        if (bytes != nullptr) changeLog.add(framebufferPairIndex, fb.addressStart, bytes, fb.maxDrawnBytes);
    }
}

// Lists the framebuffers whose drawn bytes no longer match the stored hash. Without storeHashes
// the reference stays as it was, so the same change is reported again on the next call.
void FramebufferManager::hashRAMChanges(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool storeHashes) {
    changed.clear();
    for (auto& [address, fb] : framebuffers) {
        // Nothing drawn: nothing the CPU could have changed.
        if (fb.maxDrawnBytes == 0) continue;
        const uint8_t* bytes = guestRange(rdram, fb.addressStart, fb.maxDrawnBytes);
        if (bytes == nullptr) continue;
        const uint64_t hash = XXH3_64bits(bytes, fb.maxDrawnBytes);
        if (hash == fb.ramHash) continue;
        changed.push_back(&fb);
        if (storeHashes) fb.ramHash = hash;
    }
}

// Turns each changed framebuffer into either a draw of its changed pixels or an address to
// discard. The operations list is cleared first, while discards is added to. The list's pointers
// must still be alive, so no entry may be erased between hashRAMChanges and this call.
void FramebufferManager::uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& list, TemporaryTexturePoolInterface* pool,
                                   const uint8_t* rdram, bool discard, std::vector<FramebufferOperation>& operations,
                                   std::vector<uint32_t>& discards, ShaderLibrary* shaderLibrary) {
    operations.clear();
    auto* texturePoolOfWorkload = dynamic_cast<TemporaryTexturePool*>(pool);
    if (texturePoolOfWorkload == nullptr || shaderLibrary == nullptr) return;
    for (Framebuffer* entry : list) {
        GPUFramebuffer* fb = find(entry->addressStart);
        if (fb == nullptr || fb != entry) continue;
        TemporaryTexture* texture = texturePoolOfWorkload->get(worker, fb->fmt == 5, fb->width, fb->height, shaderLibrary->usesHDR);
        const uint32_t changed = fb->uploadRAMChanges(worker, texture, rdram, fb->height, fb->fmt, true, shaderLibrary);
        // Converts pixels to bytes, so 100 changed 16-bit pixels add 200. The total carries over
        // between calls, so many small writes can reach the limit together.
        fb->ramChangedBytes += (changed << fb->siz) / 2;
        // A quarter of the drawn bytes is the limit: with 153600 bytes drawn, 38400 changed bytes,
        // or 19200 16-bit pixels, mark the framebuffer for discard.
        if (discard && fb->ramChangedBytes >= fb->maxDrawnBytes / 4) {
            discards.push_back(fb->addressStart);
        } else {
            operations.push_back(FramebufferOperation::makeWriteChanges(fb->addressStart, texture->id));
        }
    }
}

} // namespace Tessera
