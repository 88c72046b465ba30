// Framebuffer pairs: closing the current pair with what it did to its framebuffers, the check
// for framebuffers the CPU rewrote when a list starts, and the full sync's replay of each draw
// call's loads into TMEM with the hashing of its tiles.
#include <algorithm>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/tmem_writes.hpp"

namespace Tessera {

namespace {

const EmulatorConfiguration DefaultEmulatorConfiguration;
const EnhancementConfiguration DefaultEnhancementConfiguration;

// Draws of the pair cover [address, address + bytes) of the framebuffer: it remembers the most it
// was drawn, the CPU's changes shrink by it, and every other framebuffer under it is overwritten.
void stampWrite(FramebufferManagerInterface& manager, Framebuffer& framebuffer, uint32_t bytes, uint8_t writeFormat) {
    const uint64_t timestamp = manager.nextWriteTimestamp();
    framebuffer.maxDrawnBytes = std::max(framebuffer.maxDrawnBytes, bytes);
    // Stops at zero instead of wrapping: of 1000 changed bytes a draw of 600 leaves 400 and a draw
    // of 1200 leaves none.
    framebuffer.ramChangedBytes = framebuffer.ramChangedBytes > bytes ? framebuffer.ramChangedBytes - bytes : 0;
    framebuffer.fmt = writeFormat;
    framebuffer.lastWriteTimestamp = timestamp;
    // Summed in 64 bits and capped, so a framebuffer near the top of the address space cannot
    // produce an end below its start.
    const uint64_t end = std::min<uint64_t>(uint64_t(framebuffer.addressStart) + bytes, UINT32_MAX);
    manager.markOverlappingFramebuffers(&framebuffer, framebuffer.addressStart, uint32_t(end));
}

// A negative edge cast straight to unsigned would turn into a huge width or row count.
uint32_t nonNegative(int32_t value) { return value > 0 ? uint32_t(value) : 0; }

} // namespace

void EmulationState::submitFramebufferPair(FlushReason reason) {
    Workload& workload = currentWorkload();
    // With every pair closed there is nothing to submit. The test also covers a workload without
    // pairs, where the subtraction on the next line would wrap, and makes a second call for the
    // same pair do nothing.
    if (workload.closedPairCount >= workload.fbPairCount) return;
    const uint32_t pairIndex = workload.fbPairCount - 1;
    FramebufferPair& pair = workload.fbPairs[pairIndex];
    pair.flushReason = uint32_t(reason);
    // Operations and discards still pending now belong to this pair. Clearing the lists keeps the
    // next pair from receiving them again. This happens even without a framebuffer manager.
    pair.startOperations.insert(pair.startOperations.end(), pendingFramebufferOperations.begin(),
                                pendingFramebufferOperations.end());
    pair.discardAddresses.insert(pair.discardAddresses.end(), pendingFramebufferDiscards.begin(), pendingFramebufferDiscards.end());
    pendingFramebufferOperations.clear();
    pendingFramebufferDiscards.clear();

    FramebufferManagerInterface* manager = framebufferManager.get();
    if (manager != nullptr) {
        const uint32_t width = pair.colorWidth;
        const uint32_t rows = nonNegative(pair.drawColorRect.bottom(true));
        Framebuffer* color = nullptr;
        uint32_t colorRowWidth = 0;
        if (!pair.drawColorRect.isEmpty()) {
            // A pair that drew a single row covers only the part up to its right edge, capped at
            // the image width; from two rows on, whole rows count. At width 320 and right edge 64,
            // one row gives 64 and two rows give 320.
            colorRowWidth = rows <= 1 ? std::min(nonNegative(pair.drawColorRect.right(true)), width) : width;
            color = manager->get(pair.colorAddress, pair.colorSize, width, rows);
            // The change flags have to be read before clearChangeFlags drops them. A change of
            // width or pixel size forces the sync; otherwise the overwritten mark decides.
            pair.colorSync = (color->widthChanged || color->sizChanged) ? 1 : uint8_t(color->overwritten);
            color->clearChangeFlags();
            color->addDrawCounts(pair.ditherCounts);
        }
        Framebuffer* depth = nullptr;
        uint32_t depthRowWidth = 0;
        if (pair.depthRead || pair.depthWrite) {
            if (!pair.drawDepthRect.isNull()) {
                depthRowWidth = rows <= 1 ? std::min(nonNegative(pair.drawDepthRect.right(true)), width) : width;
            }
            // The depth image is looked up as 16-bit, size 2, whatever the color image uses; width
            // and rows come from the color side.
            depth = manager->get(pair.depthAddress, 2, width, rows);
            pair.depthSync = (depth->widthChanged || depth->sizChanged) ? 1 : uint8_t(depth->overwritten);
            depth->clearChangeFlags();
            // A pair that only filled rectangles into this pair's 16-bit depth image cleared it.
            if (pairIndex > 0) {
                FramebufferPair& previous = workload.fbPairs[pairIndex - 1];
                if (previous.fillRectanglesOnly && previous.colorAddress == pair.depthAddress && previous.colorSize == 2) {
                    previous.pairFlags |= 1;
                }
            }
        }
        if (pair.colorSync || pair.depthSync) pair.syncRequired = 1;
        // The height is the framebuffer's own, not the rows this pair drew. Color is stamped
        // first, so depth gets the later timestamp.
        if (color != nullptr) stampWrite(*manager, *color, color->imageRowBytes(colorRowWidth) * color->height, pair.colorFormat);
        // Depth that was only read holds nothing new, so it must not be stamped as a write.
        if (depth != nullptr && pair.depthWrite && depthRowWidth != 0) {
            stampWrite(*manager, *depth, depth->imageRowBytes(depthRowWidth) * depth->height, 5);
        }
        if (pair.syncRequired) manager->resetRegionsTMEMOverlap();
    }

    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    // The next draw starts a new pair.
    rdp->colorImage.changed = 1;
    rdp->depthImage.changed = 1;
    // From here on the guard at the top turns further calls away until a new pair is added.
    workload.closedPairCount++;
}

bool EmulationState::checkPairFramebuffers(uint32_t pairIndex, PairFramebuffers& out) {
    out = PairFramebuffers();
    Workload& workload = currentWorkload();
    FramebufferManagerInterface* manager = framebufferManager.get();
    if (manager == nullptr || pairIndex >= workload.fbPairCount) return false;
    FramebufferPair& pair = workload.fbPairs[pairIndex];
    if (pair.drawColorRect.isEmpty()) return false;
    const uint32_t width = pair.colorWidth;
    const uint32_t rows = nonNegative(pair.drawColorRect.bottom(true));
    out.colorRowWidth = rows <= 1 ? std::min(nonNegative(pair.drawColorRect.right(true)), width) : width;
    out.color = manager->get(pair.colorAddress, pair.colorSize, width, rows);
    out.colorTop = nonNegative(pair.drawColorRect.top(false));
    out.colorBottom = rows;
    if (pair.depthRead || pair.depthWrite) {
        if (!pair.drawDepthRect.isEmpty()) {
            // Depth bounds come from the depth rectangle's own edges, although the framebuffer is
            // looked up with the color rows. With an empty depth rectangle these fields stay as
            // the reset left them, while the lookup still runs.
            const uint32_t depthRows = nonNegative(pair.drawDepthRect.bottom(true));
            out.depthRowWidth = depthRows <= 1 ? std::min(nonNegative(pair.drawDepthRect.right(true)), width) : width;
            out.depthTop = nonNegative(pair.drawDepthRect.top(false));
            out.depthBottom = depthRows;
        }
        out.depth = manager->get(pair.depthAddress, 2, width, rows);
    }
    return true;
}

void EmulationState::checkFramebufferChanges() {
    // The check runs once for each time the flag is raised; the last line lowers it, even when
    // there is no manager.
    if (!checkRDRAMPending) return;
    FramebufferManagerInterface* manager = framebufferManager.get();
    if (manager != nullptr) {
        Workload& workload = currentWorkload();
        manager->logRAMChanges(workload.ramChangeLog, rdram, workload.currentFramebufferPairIndex());
        framebuffersToCompare.clear();
        manager->hashRAMChanges(rdram, framebuffersToCompare, true);
        if (!framebuffersToCompare.empty() && ext.components != nullptr) {
            // The upload empties the list it is given; the operations already pending stay.
            uploadedFramebufferOperations.clear();
            auto upload = [](void* context) {
                EmulationState& state = *static_cast<EmulationState*>(context);
                state.framebufferManager->uploadRAM(state.ext.framebufferGraphicsWorker, state.framebuffersToCompare,
                                                    state.temporaryTexturePool.get(), state.rdram, true,
                                                    state.uploadedFramebufferOperations, state.pendingFramebufferDiscards,
                                                    state.ext.shaderLibrary);
            };
            ext.components->recordOnWorker(ext.framebufferGraphicsWorker, upload, this);
            // Reads what the callback produced, so it relies on recordOnWorker having run it
            // before returning.
            pendingFramebufferOperations.insert(pendingFramebufferOperations.end(), uploadedFramebufferOperations.begin(),
                                                uploadedFramebufferOperations.end());
        }
        // Runs without an upload too. The discard list is not cleared here, because
        // submitFramebufferPair later hands it to the pair and clears it.
        manager->discardFramebuffers(pendingFramebufferDiscards);
    }
    checkRDRAMPending = false;
}

TextureDumpContext EmulationState::textureDumpContext() const {
    return TextureDumpContext{rdp->TMEM, rdp->loadTable, rdram, textureDumpDirectory};
}

void EmulationState::addWarning(uint32_t kind, std::string message, uint32_t index0, uint32_t index1, uint32_t index2) {
    WorkloadWarning warning;
    warning.kind = kind;
    warning.message = std::move(message);
    warning.indices[0] = index0;
    warning.indices[1] = index1;
    warning.indices[2] = index2;
    currentWorkload().tileWarnings.push_back(std::move(warning));
}

namespace {

// The identity of a reinterpretation request, hashed as its 40 bytes.
struct ReinterpretKey {
    uint64_t sourceId;
    uint64_t tlutHash;
    uint8_t siz;
    uint8_t fmt;
    uint8_t ulScaleS;
    uint8_t ulScaleT;
    int32_t texelShift[2];
    int32_t texelMask[2];
    // Names the four bytes that would otherwise be padding after the 36 bytes of data, since the
    // hash reads all 40.
    uint8_t zero[4];
};
static_assert(sizeof(ReinterpretKey) == 40);

} // namespace

// Both cursors belong to the caller and only move forward, so pairs and draw calls have to come in
// recording order. Each draw call replays its loads first, so that TMEM holds its textures by the
// time its tiles are hashed.
void EmulationState::replayTextureLoads(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor, uint32_t& tileCursor) {
    const EnhancementConfiguration& enhancement =
        ext.enhancementConfig != nullptr ? *ext.enhancementConfig : DefaultEnhancementConfiguration;
    const TextureDumpContext context = textureDumpContext();
    RDP& r = *rdp;
    std::vector<DrawCallTile>& drawTiles = workload.drawData.drawTiles;
    // The last TMEM hash made here and what it was made from: a tile like it with no load
    // replayed since reads the same TMEM and has the same hash, which the dumper has seen.
    struct {
        bool valid = false;
        uint32_t loadCursor = 0;
        TileDescriptor tile;
        uint16_t width = 0, height = 0;
        uint32_t tlut = 0;
        uint64_t hash = 0;
    } lastHash;

    for (uint32_t p = 0; p < pair.projectionCount; p++) {
        Projection& projection = pair.projections[p];
        for (uint32_t c = 0; c < projection.drawCallCount; c++) {
            const DrawCall& drawCall = projection.drawCalls[c];
            // Added in 64 bits and capped at the list, so an oversized count cannot run past the
            // end. Starting from the cursor means a load shared with an earlier draw call is not
            // repeated: at cursor 5, a draw with start 3 and count 4 replays loads 5 and 6.
            const uint64_t loadEnd = std::min<uint64_t>(uint64_t(drawCall.loadStart) + drawCall.loadCount, workload.loadOperations.size());
            for (; loadCursor < loadEnd; loadCursor++) {
                const LoadOperation& load = workload.loadOperations[loadCursor];
                // The table is indexed by nine bits of TMEM address, so the newest load at an
                // address replaces the one before.
                r.loadTable[load.tile.tmem & 0x1FF] = load;
                switch (load.type) {
                case LoadOperation::Tile: r.loadTileOperation(load.tile, load.textureImage, false); break;
                case LoadOperation::Block: r.loadBlockOperation(load.tile, load.textureImage, false); break;
                case LoadOperation::TLUT: r.loadTLUTOperation(load.tile, load.textureImage, false); break;
                default: break;
                }
            }

            const uint64_t tileEnd = std::min<uint64_t>(uint64_t(drawCall.tileStart) + drawCall.tileCount, drawTiles.size());
            for (; tileCursor < tileEnd; tileCursor++) {
                DrawCallTile& tile = drawTiles[tileCursor];
                if (!tile.valid) continue;
                if (!tile.tileCopyUsed) {
                    if (!textureLoadDumper) continue;
                    if (tile.textureHash != 0) {
                        textureLoadDumper->dumpKnownHash(context, ext.textureCache, workload, tile.sampleWidth, tile.sampleHeight,
                                                         tile.textureHash);
                    } else if (tile.rawTMEM) {
                        tile.textureHash = textureLoadDumper->dumpRDRAMLoad(context, tile, ext.textureCache, workload, 0,
                                                                            RDP::TMEMSize, tile.sampleWidth, tile.sampleHeight,
                                                                            tile.tlut);
                    } else if (lastHash.valid && lastHash.loadCursor == loadCursor && lastHash.tile == tile.tile &&
                               lastHash.width == tile.sampleWidth && lastHash.height == tile.sampleHeight && lastHash.tlut == tile.tlut) {
                        tile.textureHash = lastHash.hash;
                    } else {
                        tile.textureHash = textureLoadDumper->dumpTMEMLoad(context, tile, ext.textureCache, workload,
                                                                           tile.sampleWidth, tile.sampleHeight, tile.tlut);
                        // Only hashes taken from TMEM are remembered; the other branches leave the
                        // record alone. loadCursor acts as a version of TMEM, since each replayed
                        // load moves it on.
                        lastHash = {true, loadCursor, tile.tile, tile.sampleWidth, tile.sampleHeight, tile.tlut, tile.textureHash};
                    }
                    continue;
                }
                if (!tile.reinterpret) continue;

                // A tile copy read as another pixel size or format becomes a reinterpreted copy.
                ReinterpretKey key;
                std::memset(&key, 0, sizeof(key));
                key.ulScaleS = 1;
                key.ulScaleT = 1;
                key.texelMask[0] = key.texelMask[1] = -1;
                const int32_t dsdx = drawCall.rectDsdx;
                // The step has ten fraction bits, so 4096 means four texels per pixel and passes
                // the test, while 4608 has a fraction and does not.
                const int32_t texelStep = dsdx >> 10;
                const bool wholeStep = dsdx >= 0 && (dsdx & 1023) == 0 &&
                                       (texelStep == 2 || texelStep == 4 || texelStep == 8 || texelStep == 16);
                if (tile.tile.siz < tile.tileCopySiz && wholeStep && (tile.tile.uls & 3) == 0) {
                    // uls has two fraction bits. With uls 24 and a step of 4 the texel is 6, the
                    // mask becomes -4, which clears the two lowest bits, and the shift is 6 % 4 =
                    // 2.
                    const int32_t texel = tile.tile.uls / 4;
                    key.texelMask[0] = -texelStep;
                    key.texelShift[0] = texel % texelStep;
                    // The size difference is at least 1 here. Reading a 16-bit copy as 8-bit gives
                    // 1 << 1 = 2, so with the fix enabled a texel of 2 clears the scale and one of
                    // 6 keeps it.
                    if (enhancement.reinterpretationFixULS && (1 << (tile.tileCopySiz - tile.tile.siz)) >= texel) key.ulScaleS = 0;
                }
                if (tile.tlut != 0 && textureLoadDumper) {
                    const bool fourBit = tile.tile.siz == 0;
                    // Palettes fill the upper half of TMEM, which starts at byte 2048. A four-bit
                    // tile picks one of 16 palettes, 128 bytes apart: palette 3 starts at 2048 +
                    // 384 = 2432.
                    const uint16_t offset = uint16_t(fourBit ? 2048 + 128 * (tile.tile.palette & 0xF) : 2048);
                    key.tlutHash = textureLoadDumper->dumpRDRAMLoad(context, tile, ext.textureCache, workload, offset,
                                                                    uint16_t(fourBit ? 256 : 2048), tile.sampleWidth,
                                                                    tile.sampleHeight, tile.tlut);
                }
                // textureHash still names the source copy here; it has to be read before the lines
                // below replace it with the reinterpreted one.
                key.sourceId = tile.textureHash;
                key.siz = tile.tileCopySiz;
                key.fmt = tile.tileCopyFmt;
                // All fields must be final by now, as the hash covers the raw bytes; the memset
                // above keeps unset bytes from making equal requests differ.
                const uint64_t request = XXH3_64bits(&key, sizeof(key));
                if (!framebufferManager) continue;
                auto& reinterpretations = framebufferManager->reinterpretations();
                const auto found = reinterpretations.find(request);
                if (found != reinterpretations.end()) {
                    // An equal request was already made, so its copy is reused and no new
                    // operation is queued.
                    tile.textureHash = found->second;
                    continue;
                }
                const uint64_t id = framebufferManager->findTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
                const uint32_t shifts[2] = {uint32_t(key.texelShift[0]), uint32_t(key.texelShift[1])};
                const uint32_t masks[2] = {uint32_t(key.texelMask[0]), uint32_t(key.texelMask[1])};
                pair.startOperations.push_back(FramebufferOperation::makeReinterpretTile(
                    key.sourceId, key.siz, key.fmt, id, tile.tile.siz, tile.tile.fmt, key.ulScaleS, 1, shifts, masks, key.tlutHash,
                    tile.tlut));
                reinterpretations.emplace(request, id);
                tile.textureHash = id;
            }
        }
    }
}

} // namespace Tessera
