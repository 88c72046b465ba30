// The sprite microcodes' commands: object textures, object render mode, the copied background and
// the scaled background, each turned into the RDP commands the microcode would have sent.
#include <algorithm>
#include <cstring>

#include "common/guest_memory.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/gbi_handlers.hpp"
#include "emulation/rdp_commands.hpp"
#include "family_helpers.hpp"

namespace Tessera {

using family::word0;
using family::word1;

// Reads the fields at their fixed big-endian offsets. The frame position is signed because a
// background may start left of or above the screen; `imageYorig` is a signed 32-bit value.
ObjectBackground ObjectBackground::read(const uint8_t* r) {
    ObjectBackground b;
    b.imageX = guestHalf(r, 0);
    b.imageW = guestHalf(r, 2);
    b.frameX = guestSignedHalf(r, 4);
    b.frameW = guestHalf(r, 6);
    b.imageY = guestHalf(r, 8);
    b.imageH = guestHalf(r, 10);
    b.frameY = guestSignedHalf(r, 12);
    b.frameH = guestHalf(r, 14);
    b.imagePtr = guestWord(r, 16);
    b.imageLoad = guestHalf(r, 20);
    b.imageFmt = guestByte(r, 22);
    b.imageSiz = guestByte(r, 23);
    b.imagePal = guestHalf(r, 24);
    b.imageFlip = guestHalf(r, 26);
    b.scaleW = guestHalf(r, 28);
    b.scaleH = guestHalf(r, 30);
    b.imageYorig = int32_t(guestWord(r, 32));
    return b;
}

// Reads 24 bytes, so the caller's buffer must hold at least that many.
ObjectTexture ObjectTexture::read(const uint8_t* r) {
    ObjectTexture t;
    t.type = guestWord(r, 0);
    t.image = guestWord(r, 4);
    t.tmem = guestHalf(r, 8);
    t.tsize = guestHalf(r, 10);
    t.tline = guestHalf(r, 12);
    t.sid = guestHalf(r, 14);
    t.flag = guestWord(r, 16);
    t.mask = guestWord(r, 20);
    return t;
}

namespace {

constexpr uint32_t BackgroundRecordSize = 40;
constexpr uint8_t LoadTileIndex = 7;
constexpr uint8_t RenderTileIndex = 0;

// The hash serves as a tag in pointer form, because `beginTaggedRange` takes a pointer; it does
// not point to an object.
const void* tagOf(uint64_t hash) { return reinterpret_cast<const void*>(uintptr_t(hash)); }

// Returns false, with `out` unchanged, when the record is not wholly inside guest memory; the
// callers then draw nothing.
bool readBackground(EmulationState* state, DisplayListCommand** cursor, ObjectBackground& out) {
    const uint8_t* record = state->fromRDRAM(state->rsp->segmentedToPhysicalAligned(word1(cursor)), BackgroundRecordSize);
    if (record == nullptr) return false;
    out = ObjectBackground::read(record);
    return true;
}

// The replacement and framebuffer checks the fast paths of both backgrounds share. Opens the
// tagged range under the hash and says whether the whole image is drawn at once.
bool fastPathApplies(EmulationState* state, const ObjectBackground& bg, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                     uint64_t& hash) {
    RDP& rdp = *state->rdp;
    hash = 0;
    // A replacement settles the matter, so the framebuffer check is left out in that case.
    if (rdp.hashTextureSource(LoadTileIndex, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash)) {
        state->beginTaggedRange(tagOf(hash));
        return true;
    }
    const bool fromFramebuffer = rdp.isTileFromFramebuffer(LoadTileIndex, uls, ult, lrs, lrt);
    // The range is opened even when the answer is no, so the caller has to close it on both its
    // whole-image path and its strip path.
    state->beginTaggedRange(tagOf(hash));
    return fromFramebuffer;
}

// Without a configuration the fast path counts as switched off.
bool framebufferFastPath(const EmulationState* state) {
    return state->ext.enhancementConfig != nullptr && state->ext.enhancementConfig->framebufferFastPath;
}

} // namespace

namespace S2DEX {

// Loads a texture into TMEM unless the status word says that it is already there. The status is
// updated before the load commands are sent, so a second record with the same flag and mask
// returns early.
void loadObjectTexture(EmulationState* state, const ObjectTexture& t) {
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    // `sid` is the byte offset of a status word: 0, 4, 8 and 12 give slots 0 to 3.
    const uint32_t slot = (uint32_t(t.sid) >> 2) & 0x3F;
    // Status ids past 12 name no status word: such a record loads nothing.
    if (slot >= 4) return;
    uint32_t& status = rsp.statusWords[slot];
    // With mask 0xF and flag 5, a status of 0x25 matches and the load is skipped. A status of 0x21
    // does not match and becomes 0x25: the bits outside the mask are kept.
    if ((status & t.mask) == t.flag) return;
    status = (t.flag & t.mask) | (status & ~t.mask);

    const uint32_t n = t.tsize;
    const uint32_t m = t.tline;
    rdp.setTextureImage(0, 2, uint16_t(n + 1), rsp.segmentedToPhysical(t.image));
    const uint32_t e = ((t.type & 0xFF00) << 8) | ((uint32_t(int32_t(int8_t(field(t.type, 16, 8)))) & (n + 1)) << 7) | t.tmem;
    rdp.setTile(LoadTileIndex, uint8_t(e >> 21), uint8_t((e >> 19) & 3), uint16_t((e >> 9) & 0x1FF), uint16_t(t.tmem & 0x1FF), 0,
                0, 0, 0, 0, 0, 0);
    // The last texel in quarter units, with the top four bits of `tline` merged in: tsize 63 and a
    // small `tline` give 252.
    const uint16_t h = uint16_t(((n & 0x3FF) << 2) | (m >> 12));
    // The low six bits choose the load. Any other type sends no load, though the status and the
    // load tile have already been set.
    switch (t.type & 0x3F) {
    case 0x30: rdp.loadTLUT(LoadTileIndex, 0, 0, h, 0); break;
    case 0x34: rdp.loadTile(LoadTileIndex, 0, 0, h, uint16_t(m & 0xFFF)); break;
    case 0x33: rdp.loadBlock(LoadTileIndex, 0, 0, h, uint16_t(m & 0xFFF)); break;
    default: break;
    }
}

// Copies the record into the RSP's object buffer and loads the texture from there. The length is
// stored less one: 0x17 means 24 bytes. The address is rounded down to eight bytes, so a plain
// copy keeps the word order that `ObjectTexture::read` expects.
void objectLoadTexture(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t length = (word0(cursor) + 1) & 0xFF;
    const uint32_t address = state->rsp->segmentedToPhysicalAligned(word1(cursor)) & 0xFFFFF8;
    const uint8_t* source = state->fromRDRAM(address, length);
    if (source == nullptr) return;
    RSP& rsp = *state->rsp;
    std::memcpy(rsp.objectBuffer, source, length);
    loadObjectTexture(state, ObjectTexture::read(rsp.objectBuffer));
}

void objectRenderMode(EmulationState* state, DisplayListCommand** cursor) { state->rsp->setObjectRenderMode(word1(cursor)); }

void moveWord(EmulationState* state, DisplayListCommand** cursor) {
    // The sprite microcode has no fog.
    if (field(word0(cursor), 0, 8) == 8) return;
    // Other words are handled as in the F3D family.
    F3D::moveWord(state, cursor);
}

void textureRectangle(EmulationState* state, DisplayListCommand** cursor) {
    // Without its half-word commands the rectangle is dropped.
    if (!family::followingCommands(state, cursor, 2) || (*cursor)[1].opcode() != 0xB4) return;
    RDPCommands::texRect(state, cursor);
}

// Leaves the status words and the object buffer alone, unlike the reset of `S2DEX2`.
void reset(EmulationState* state) { state->rsp->objectRenderMode = 0; }

// Draws an unscaled background. If the fast path applies, the image is loaded and drawn as one
// tile; otherwise it goes through TMEM in strips, each loaded to the same place and drawn at once,
// because the next strip overwrites it.
void drawCopiedBackground(EmulationState* state, const ObjectBackground& bg) {
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    const uint32_t shift = bg.imageSiz + 2u - (bg.imageSiz == 3 ? 1u : 0u);
    const uint16_t line = uint16_t(bg.imageW >> shift);
    rdp.setTextureImage(bg.imageFmt, bg.imageSiz, uint16_t(bg.imageW >> 2), rsp.segmentedToPhysical(bg.imagePtr));
    const uint8_t palette = uint8_t(bg.imagePal & 0xFF);
    rdp.setTile(LoadTileIndex, bg.imageFmt, bg.imageSiz, line, 0, palette, 0, 0, 0, 0, 0, 0);
    rdp.setTile(RenderTileIndex, bg.imageFmt, bg.imageSiz, line, 0, palette, 0, 0, 0, 0, 0, 0);

    const int32_t frameLeft = bg.frameX, frameTop = bg.frameY;
    // Frame values are in quarter pixels, and the right and bottom edges name the last pixel: a
    // frame at 0 that is 1280 wide ends at 1276, pixel 319.
    const int32_t frameRight = frameLeft + bg.frameW - 4, frameBottom = frameTop + bg.frameH - 4;
    if (framebufferFastPath(state)) {
        const uint16_t lrs = uint16_t(bg.imageW - 4), lrt = uint16_t(bg.imageH - 4);
        uint64_t hash = 0;
        if (fastPathApplies(state, bg, 0, 0, lrs, lrt, hash)) {
            // The hash stays on the render tile just for this rectangle. It is cleared afterwards
            // so that later draws with the tile do not pick up the replacement.
            rdp.setTileReplacementHash(RenderTileIndex, hash);
            rdp.setTileSize(RenderTileIndex, 0, 0, lrs, lrt);
            rdp.loadTile(LoadTileIndex, 0, 0, lrs, lrt);
            // The steps have ten fraction bits, so 0x1000 is 4.0 in S and 0x400 is 1.0 in T. Copy
            // mode handles four pixels per step, which makes the S step match one texel per pixel.
            rdp.texRect(frameLeft, frameTop, frameRight, frameBottom, RenderTileIndex, 0, 0, 0x1000, 0x400, false);
            rdp.clearTileReplacementHash(RenderTileIndex);
            state->endTaggedRange();
            return;
        }
    }

    // Strips of as many rows as one load holds; a colour-indexed image keeps room for its palette.
    const uint16_t rows = uint16_t(bg.imageFmt == 2 ? bg.scaleH >> 1 : bg.scaleH);
    rdp.setTileSize(RenderTileIndex, 0, 0, uint16_t(bg.imageW - 4), uint16_t(rows - 4));
    // The first test also guards the division below against a strip height of zero.
    if (rows != 0 && bg.imageH >= rows) {
        const uint16_t count = uint16_t(bg.imageH / rows);
        for (uint16_t i = 0; i < count; i++) {
            // The same offset serves the image and the screen, as nothing is scaled. With `rows`
            // at 192, which is 48 rows, strip 1 loads from 192 to 380 and is drawn from `frameTop`
            // + 192 to `frameTop` + 380. Its texture coordinate still starts at 0, since the
            // render tile is placed at the strip's start.
            const uint16_t t = uint16_t(rows * i);
            rdp.loadTile(LoadTileIndex, 0, t, uint16_t(bg.imageW - 4), uint16_t(t + rows - 4));
            rdp.texRect(frameLeft, frameTop + t, frameRight, frameTop + t + rows - 4, RenderTileIndex, 0, 0, 0x1000, 0x400, false);
        }
    }
    state->endTaggedRange();
}

void backgroundCopy(EmulationState* state, DisplayListCommand** cursor) {
    ObjectBackground bg;
    if (readBackground(state, cursor, bg)) drawCopiedBackground(state, bg);
}

void backgroundScaled(EmulationState* state, DisplayListCommand** cursor) {
    ObjectBackground bg;
    if (readBackground(state, cursor, bg)) drawScaledBackground(state, bg);
}

} // namespace S2DEX

namespace S2DEX2 {

// The index of the word sits in bits 16 to 23 here, not in the low byte as in the `S2DEX` version;
// index 8 is dropped in both.
void moveWord(EmulationState* state, DisplayListCommand** cursor) {
    if (field(word0(cursor), 16, 8) == 8) return;
    F3DEX2::moveWord(state, cursor);
}

// Differs from the `S2DEX` version in the opcode expected of the half-word command that follows.
void textureRectangle(EmulationState* state, DisplayListCommand** cursor) {
    if (!family::followingCommands(state, cursor, 2) || (*cursor)[1].opcode() != 0xE1) return;
    RDPCommands::texRect(state, cursor);
}

// Status words left from earlier would make `loadObjectTexture` skip a load whose flag they happen
// to match, so they are cleared with the buffer.
void reset(EmulationState* state) {
    RSP& rsp = *state->rsp;
    rsp.objectRenderMode = 0;
    std::memset(rsp.objectBuffer, 0, sizeof(rsp.objectBuffer));
    std::memset(rsp.statusWords, 0, sizeof(rsp.statusWords));
}

} // namespace S2DEX2

} // namespace Tessera
