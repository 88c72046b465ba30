// The RDP state the commands set: construction with the command lengths, the resets, the three
// images, other mode and combiner, tiles, colours and their stacks, primitive depth, convert and
// key, the scissor through its alignment record, and the extended flags.
#include <algorithm>
#include <cstring>

#include "emulation/emulation_state.hpp"
#include "emulation/interpreter.hpp"
#include "emulation/rdp.hpp"

namespace Tessera {

// Red sits in the top byte and alpha in the lowest. Dividing by 255 rather than 256 lets 0xFF
// reach exactly 1.0, so 0xFF8000FF becomes about (1.0, 0.502, 0.0, 1.0).
ColorFloat ColorFloat::fromPacked(uint32_t packed) {
    return ColorFloat{float((packed >> 24) & 0xFF) / 255.0f, float((packed >> 16) & 0xFF) / 255.0f,
                      float((packed >> 8) & 0xFF) / 255.0f, float(packed & 0xFF) / 255.0f};
}

RDP::RDP(EmulationState* state) : state(state) {
    std::memset(TMEM, 0, sizeof(TMEM));
    for (TileDescriptor& tile : tiles) tile = TileDescriptor();
    for (uint64_t& hash : tileReplacementHashes) hash = 0;
    for (ScissorEntry& entry : scissorStack.entries) entry = ScissorEntry();
    // One word is the default length; the ids that take more are overwritten below, so this fill
    // has to come first.
    for (uint8_t& words : commandWordCounts) words = 1;
    // The eight triangle forms: 4 edge words, 8 shade, 8 texture and 2 depth coefficient words.
    for (uint32_t id = 0x08; id <= 0x0F; id++) {
        // Bit 2 of the id adds shade, bit 1 texture and bit 0 depth, so 0x08 takes 4 words, 0x0D
        // takes 4 + 8 + 2 = 14 and 0x0F takes 22. RDPCommands::drawTriangles computes the same sum
        // to step over the command, and the two must agree.
        commandWordCounts[id] = uint8_t(4 + ((id & 4) ? 8 : 0) + ((id & 2) ? 8 : 0) + ((id & 1) ? 2 : 0));
    }
    commandWordCounts[0x24] = 2;
    commandWordCounts[0x25] = 2;
}

// Without an interpreter rdpGBI keeps the value it had.
void RDP::setGBI() {
    if (state->ext.interpreter != nullptr) rdpGBI = state->ext.interpreter->gbiManager.getRDPGBI();
}

// Cuts each stack back to one entry and gives that entry its default, so top() is entries[0]
// afterwards. TMEM, the tiles, the replacement hashes and the three images are left as they are,
// and no draw attribute is marked.
void RDP::reset() {
    combinerStack.size = envColorStack.size = primColorStack.size = primLODStack.size = 1;
    blendColorStack.size = fogColorStack.size = fillColorStack.size = scissorStack.size = 1;
    combinerStack.entries[0] = ColorCombiner();
    envColorStack.entries[0] = primColorStack.entries[0] = blendColorStack.entries[0] = fogColorStack.entries[0] = ColorFloat();
    primLODStack.entries[0] = PrimitiveLOD();
    fillColorStack.entries[0] = 0;
    primDepth[0] = primDepth[1] = 0.0f;
    otherMode = OtherMode();
    std::fill(std::begin(convertK), std::end(convertK), 0);
    std::fill(std::begin(keyCenter), std::end(keyCenter), 0.0f);
    std::fill(std::begin(keyScale), std::end(keyScale), 0.0f);
    scissorStack.entries[0] = ScissorEntry{FixedPointRect(0, 0, 8192, 8192), 0, NoOrigin, NoOrigin};
    carriedBytes = 0;
    remainingBytes = 0;
    resetExtended();
}

// Of the scissor stack only the bottom entry is touched, and there only the origins: its rectangle
// and mode stay. reset() calls this after it has cut the stack to that one entry.
void RDP::resetExtended() {
    scissorStack.entries[0].leftOrigin = NoOrigin;
    scissorStack.entries[0].rightOrigin = NoOrigin;
    extendedFlags = 0;
    rectAlignment = RectAlignment();
    scissorAlignment = RectAlignment();
    rectMode = 0;
}

// Direct addressing applies only to addresses with the top bit set and keeps the 31 bits below it;
// other addresses are cut to 24 bits. With it 0x81000000 becomes 0x01000000, without it 0.
uint32_t RDP::maskImageAddress(uint32_t address) const {
    if ((address & 0x80000000u) && state->rdramDirectAddressing) return address & 0x7FFFFFFF;
    return address & 0xFFFFFF;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    // Masked before the comparison, so two spellings of one RDRAM address count as the same image
    // and do not raise the changed flag.
    address = maskImageAddress(address);
    if (colorImage.fmt == fmt && colorImage.siz == siz && colorImage.width == width && colorImage.address == address) return;
    colorImage.fmt = fmt;
    colorImage.siz = siz;
    colorImage.width = width;
    colorImage.address = address;
    // Nothing here lowers the flag again. checkImageOverlap raises it too, when a load reads what
    // the current pair drew.
    colorImage.changed = 1;
}

void RDP::setDepthImage(uint32_t address) {
    address = maskImageAddress(address);
    if (depthImage.address == address) return;
    depthImage.address = address;
    depthImage.changed = 1;
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    // Stored without a comparison, so repeating the same image still marks the attribute. Loads
    // copy this record when they are recorded.
    textureImage = TextureImage{maskImageAddress(address), fmt, siz, width};
    state->markDrawAttribute(DrawAttribute::Texture);
}

void RDP::setCombine(uint64_t command) {
    // The first command word is the upper half of the 64-bit value.
    const ColorCombiner combiner{uint32_t(command >> 32), uint32_t(command)};
    if (combinerStack.top() == combiner) return;
    combinerStack.top() = combiner;
    state->markDrawAttribute(DrawAttribute::Combine);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    if (otherMode.H == high && otherMode.L == low) return;
    otherMode.H = high;
    otherMode.L = low;
    state->markDrawAttribute(DrawAttribute::OtherMode);
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                  uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    // The index wraps to the eight descriptors. Only format, TMEM placement and addressing are set
    // here; the four coordinates belong to setTileSize and the load commands.
    TileDescriptor& t = tiles[tile & 7];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    state->markDrawAttribute(DrawAttribute::Texture);
}

// The load commands write these same four fields, so whichever of the two runs last decides the
// tile's coordinates.
void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    state->markDrawAttribute(DrawAttribute::Texture);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    tileReplacementHashes[tile & 7] = hash;
    state->markDrawAttribute(DrawAttribute::Texture);
}

// Zero stands for no replacement, as in the constructor.
void RDP::clearTileReplacementHash(uint8_t tile) { setTileReplacementHash(tile, 0); }

void RDP::setEnvColor(uint32_t color) {
    envColorStack.top() = ColorFloat::fromPacked(color);
    state->markDrawAttribute(DrawAttribute::EnvColor);
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minimumLevel, uint32_t color) {
    // The LOD entry is indexed by the colour stack's size, so both stacks must keep the same
    // depth. A lodFraction of 128 gives 0.5 and a minimumLevel of 16 gives 0.5.
    primLODStack.entries[primColorStack.size - 1] = PrimitiveLOD{float(lodFraction) / 256.0f, float(minimumLevel) / 32.0f};
    primColorStack.top() = ColorFloat::fromPacked(color);
    state->markDrawAttribute(DrawAttribute::PrimColor);
}

void RDP::setBlendColor(uint32_t color) {
    blendColorStack.top() = ColorFloat::fromPacked(color);
    state->markDrawAttribute(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t color) {
    fogColorStack.top() = ColorFloat::fromPacked(color);
    state->markDrawAttribute(DrawAttribute::FogColor);
}

void RDP::setFillColor(uint32_t value) {
    // Kept as raw bits, unlike the other colours, which go through fromPacked.
    fillColorStack.top() = value;
    state->markDrawAttribute(DrawAttribute::FillColor);
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    // The top bit of z is dropped, so 0x7FFF gives 1.0 and 0x8000 gives 0. The delta below uses
    // all 16 bits and reaches 1.0 at 0xFFFF.
    primDepth[0] = float(z & 0x7FFF) * (1.0f / 32767.0f);
    primDepth[1] = float(dz) * (1.0f / 65535.0f);
    state->markDrawAttribute(DrawAttribute::PrimDepth);
}

// Offsets and origin shifts are applied before the clamp, so the alignment's bounds hold for the
// final rectangle. The colour image width is read now: a later setColorImage does not move a
// scissor that is already stored.
void RDP::scissorThrough(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectAlignment& a) {
    const int64_t width = colorImage.width;
    // With a width of 320, an origin of 512 shifts by 320 * 512 / 256 = 640, provided 512 is below
    // NoOrigin. NoOrigin and anything above it shift by nothing.
    auto originShift = [width](uint16_t origin) { return origin < NoOrigin ? (width * origin) / 256 : int64_t(0); };
    // The upper bound wins when the bounds cross. The sums are taken in 64 bits, so the result
    // always lies in the 32-bit bounds.
    auto clamp = [](int64_t value, int32_t low, int32_t high) {
        return value > high ? high : (value < low ? low : int32_t(value));
    };
    const int32_t x0 = clamp(int64_t(ulx) + a.ulxOffset + originShift(a.leftOrigin), a.minX, a.maxX);
    // Vertical coordinates have no origin, only an offset and bounds.
    const int32_t y0 = clamp(int64_t(uly) + a.ulyOffset, a.minY, a.maxY);
    const int32_t x1 = clamp(int64_t(lrx) + a.lrxOffset + originShift(a.rightOrigin), a.minX, a.maxX);
    const int32_t y1 = clamp(int64_t(lry) + a.lryOffset, a.minY, a.maxY);
    scissorStack.top() = ScissorEntry{FixedPointRect(x0, y0, x1, y1), mode, a.leftOrigin, a.rightOrigin};
    state->markDrawAttribute(DrawAttribute::Scissor);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    // Uses the alignment that persists in the RDP state, while setExtendedScissor takes one for a
    // single call and leaves the stored one alone.
    scissorThrough(mode, ulx, uly, lrx, lry, scissorAlignment);
}

void RDP::setExtendedScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectAlignment& alignment) {
    scissorThrough(mode, ulx, uly, lrx, lry, alignment);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    const int32_t k[6] = {k0, k1, k2, k3, k4, k5};
    std::copy(std::begin(k), std::end(k), convertK);
    state->markDrawAttribute(DrawAttribute::Convert);
}

void RDP::setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t) {
    // Fills channel 0 only; setKeyGB fills channels 1 and 2, so a full key needs both calls.
    keyCenter[0] = float(centerR) / 255.0f;
    keyScale[0] = float(scaleR) / 255.0f;
    state->markDrawAttribute(DrawAttribute::Key);
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t, uint32_t centerB, uint32_t scaleB, uint32_t) {
    keyCenter[1] = float(centerG) / 255.0f;
    keyScale[1] = float(scaleG) / 255.0f;
    keyCenter[2] = float(centerB) / 255.0f;
    keyScale[2] = float(scaleB) / 255.0f;
    state->markDrawAttribute(DrawAttribute::Key);
}

void RDP::setExtendedFlag0(bool value) {
    extendedFlags = (extendedFlags & ~1u) | (value ? 1u : 0u);
    state->markDrawAttribute(DrawAttribute::ExtendedFlags);
}

void RDP::setExtendedFlags12(uint8_t value) {
    // The mask keeps the two bits inside positions 1 and 2, away from flags 0 and 3: a value of 2
    // sets 4, and 7 is cut to 3 and sets 6.
    extendedFlags = (extendedFlags & ~6u) | (uint32_t(value & 3) << 1);
    state->markDrawAttribute(DrawAttribute::ExtendedFlags);
}

void RDP::setExtendedFlag3(bool value) {
    extendedFlags = (extendedFlags & ~8u) | (value ? 8u : 0u);
    state->markDrawAttribute(DrawAttribute::ExtendedFlags);
}

// A push marks nothing, whereas a pop marks the attribute only if pop() reports success. The other
// stacks follow the same pattern.
void RDP::pushCombine() { combinerStack.push(); }
void RDP::popCombine() {
    if (combinerStack.pop()) state->markDrawAttribute(DrawAttribute::Combine);
}
void RDP::pushEnvColor() { envColorStack.push(); }
void RDP::popEnvColor() {
    if (envColorStack.pop()) state->markDrawAttribute(DrawAttribute::EnvColor);
}
void RDP::pushPrimColor() {
    // The LOD is pushed only if the colour was, which keeps the two depths equal as setPrimColor
    // requires. popPrimColor pairs them the same way.
    if (primColorStack.push()) primLODStack.push();
}
void RDP::popPrimColor() {
    if (!primColorStack.pop()) return;
    primLODStack.pop();
    state->markDrawAttribute(DrawAttribute::PrimColor);
}
void RDP::pushBlendColor() { blendColorStack.push(); }
void RDP::popBlendColor() {
    if (blendColorStack.pop()) state->markDrawAttribute(DrawAttribute::BlendColor);
}
void RDP::pushFogColor() { fogColorStack.push(); }
void RDP::popFogColor() {
    if (fogColorStack.pop()) state->markDrawAttribute(DrawAttribute::FogColor);
}
void RDP::pushFillColor() { fillColorStack.push(); }
void RDP::popFillColor() {
    if (fillColorStack.pop()) state->markDrawAttribute(DrawAttribute::FillColor);
}
void RDP::pushScissor() { scissorStack.push(); }
void RDP::popScissor() {
    if (scissorStack.pop()) state->markDrawAttribute(DrawAttribute::Scissor);
}

int32_t RDP::applyOrigin(int32_t coordinate, uint16_t origin) const {
    if (origin >= NoOrigin) return coordinate;
    // The same shift as in scissorThrough, taken from the current colour image width. The unsigned
    // cast matters: two large 16-bit factors can exceed the signed 32-bit range but still fit in
    // the unsigned one.
    return coordinate + int32_t((uint32_t(colorImage.width) * origin) / 256);
}

} // namespace Tessera
