// The RDP state the interpreter and the RSP rely on: construction with the command lengths,
// resets, the three images, the other mode and the origin adjustment.
#include "emulation/emulation_state.hpp"
#include "emulation/interpreter.hpp"
#include "emulation/rdp.hpp"

namespace Tessera {

RDP::RDP(EmulationState* state) : state(state) {
    for (uint8_t& words : commandWordCounts) words = 1;
    // The eight triangle forms: 4 edge words, 8 shade, 8 texture and 2 depth coefficient words.
    for (uint32_t id = 0x08; id <= 0x0F; id++) {
        commandWordCounts[id] = uint8_t(4 + ((id & 4) ? 8 : 0) + ((id & 2) ? 8 : 0) + ((id & 1) ? 2 : 0));
    }
    commandWordCounts[0x24] = 2;
    commandWordCounts[0x25] = 2;
}

void RDP::setGBI() {
    if (state->ext.interpreter != nullptr) rdpGBI = state->ext.interpreter->gbiManager.getRDPGBI();
}

void RDP::reset() {
    otherMode = OtherMode();
    carriedBytes = 0;
    remainingBytes = 0;
    resetExtended();
}

void RDP::resetExtended() {}

uint32_t RDP::maskImageAddress(uint32_t address) const {
    if ((address & 0x80000000u) && state->rdramDirectAddressing) return address & 0x7FFFFFFF;
    return address & 0xFFFFFF;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    address = maskImageAddress(address);
    if (colorImage.fmt == fmt && colorImage.siz == siz && colorImage.width == width && colorImage.address == address) return;
    colorImage.fmt = fmt;
    colorImage.siz = siz;
    colorImage.width = width;
    colorImage.address = address;
    colorImage.changed = 1;
}

void RDP::setDepthImage(uint32_t address) {
    address = maskImageAddress(address);
    if (depthImage.address == address) return;
    depthImage.address = address;
    depthImage.changed = 1;
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage = TextureImage{maskImageAddress(address), fmt, siz, width};
    state->markDrawAttribute(DrawAttribute::Texture);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    if (otherMode.H == high && otherMode.L == low) return;
    otherMode.H = high;
    otherMode.L = low;
    state->markDrawAttribute(DrawAttribute::OtherMode);
}

int32_t RDP::applyOrigin(int32_t coordinate, uint16_t origin) const {
    if (origin >= NoOrigin) return coordinate;
    return coordinate + int32_t((uint32_t(colorImage.width) * origin) / 256);
}

} // namespace Tessera
