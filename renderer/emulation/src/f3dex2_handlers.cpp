// Command handlers that the F3DEX2 family adds: its vertex and triangle packing, the inverted
// matrix push bit, move word and move memory in F3DEX2 offsets, and the other-mode commands with
// length minus one and a mirrored shift.
#include "emulation/emulation_state.hpp"
#include "emulation/gbi_handlers.hpp"
#include "emulation/interpreter.hpp"
#include "family_helpers.hpp"

namespace Tessera {

using family::word0;
using family::word1;

namespace {

// Each index is doubled in its byte, so 0x00020406 draws vertices 1, 2 and 3. The top byte is not
// read, which lets the first command word go in with its command code.
void drawPacked(EmulationState* state, uint32_t w) { state->rsp->drawTriangle(field(w, 17, 7), field(w, 9, 7), field(w, 1, 7)); }

// The F3DEX2 other-mode commands: length minus one, shift counted from the top bit.
void otherModeField(uint32_t w0, uint32_t& length, uint32_t& shift) {
    // With a length byte of 1 and a shift byte of 10, the length is 2 and the shift 31 - 10 - 1 =
    // 20.
    const int32_t size = int32_t(field(w0, 0, 8));
    length = uint32_t(size) + 1;
    // Signed, so that bytes adding up to more than 31 give a negative number that becomes shift 0
    // instead of wrapping to a huge one.
    const int32_t s = 31 - int32_t(field(w0, 8, 8)) - size;
    shift = s > 0 ? uint32_t(s) : 0;
}

} // namespace

namespace F3DEX2 {

void vertex(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    const uint32_t count = field(w0, 12, 8);
    // This is the slot after the last one filled: count 4 and end 6 load slots 2 to 5.
    const uint32_t end = field(w0, 1, 7);
    // A count above the end wraps to a first slot far past 255, which the RSP refuses.
    state->rsp->setVertices(word1(cursor), count, end - count);
}

void triangle1(EmulationState* state, DisplayListCommand** cursor) { drawPacked(state, word0(cursor)); }

void triangle2(EmulationState* state, DisplayListCommand** cursor) {
    drawPacked(state, word0(cursor));
    drawPacked(state, word1(cursor));
}

// Both triangles arrive fully packed, so there are no four corners to split as in F3DEX::quad.
void quad(EmulationState* state, DisplayListCommand** cursor) { triangle2(state, cursor); }

void special(EmulationState* state, DisplayListCommand** cursor) {
    if (field(word0(cursor), 0, 8) != 1) return;
    const DisplayListInterpreter* interpreter = state->ext.interpreter;
    // The null tests must stay ahead of the flag. Without hVariant set the command does nothing.
    if (interpreter == nullptr || interpreter->currentGBI == nullptr || !interpreter->currentGBI->flags.hVariant) return;
    state->rsp->computeModelViewProj();
}

void texture(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor), w1 = word1(cursor);
    state->rsp->setTexture(uint8_t(field(w0, 8, 3)), uint8_t(field(w0, 11, 3)), uint8_t(field(w0, 1, 7)), uint16_t(w1 >> 16),
                           uint16_t(w1 & 0xFFFF));
}

// The word is a size in bytes at 64 per matrix: 128 pops two, anything below 64 none.
void popMatrix(EmulationState* state, DisplayListCommand** cursor) { state->rsp->popModelView(word1(cursor) >> 6); }

void geometryMode(EmulationState* state, DisplayListCommand** cursor) {
    state->rsp->modifyGeometryMode(field(word0(cursor), 0, 24), word1(cursor));
}

void matrix(EmulationState* state, DisplayListCommand** cursor) {
    // The push bit travels inverted.
    state->rsp->loadFixedMatrix(word1(cursor), uint8_t(field(word0(cursor), 0, 8) ^ state->rsp->pushFlag));
}

void moveWord(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    const uint32_t index = field(w0, 16, 8);
    const uint32_t offset = field(w0, 0, 16);
    const uint32_t value = word1(cursor);
    RSP& rsp = *state->rsp;
    switch (index) {
    case 0: rsp.insertMatrixElement(uint16_t(offset), value); break;
    // Counted in steps of 24 bytes with nothing to take off: 48 means two lights.
    case 2: rsp.setLightCount(value / 24); break;
    case 4: rsp.setClipRatioComponent(((offset + 2044) >> 3) & 0xFF, value & 0xFFFF); break;
    case 6: rsp.setSegment(field(w0, 2, 4), value); break;
    case 8: rsp.setFog(value >> 16, value & 0xFFFF); break;
    case 10:
        if (offset / 24 < RSP::LightSlots) rsp.setLightColor(uint8_t(offset / 24), value);
        break;
    // The test is inverted: a zero word marks the combined matrix as changed, any other word as
    // unchanged.
    case 12: rsp.setModelViewProjChanged(value == 0); break;
    default: break;
    }
}

void moveMemory(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    const uint32_t address = word1(cursor);
    RSP& rsp = *state->rsp;
    switch (field(w0, 0, 8)) {
    case 8: rsp.setViewport(address); break;
    case 10: {
        // The byte counts units of 8 and a slot is 24 bytes: byte 3 gives 24 / 24 = 1, look-at
        // vector 1, and byte 9 gives 72 / 24 = 3, light 1. Slots 0 and 1 are taken before the
        // subtraction below, so it cannot wrap.
        const uint32_t slot = ((field(w0, 8, 8) * 8) & 0xFF) / 24;
        if (slot == 0) {
            rsp.setLookAt(0, address);
        } else if (slot == 1) {
            rsp.setLookAt(1, address);
        } else if (slot - 2 < RSP::LightSlots) {
            rsp.setLight(uint8_t(slot - 2), address);
        }
        break;
    }
    // Unlike index 0x9E in F3D::moveMemory, this one skips no following commands.
    case 14: rsp.loadForcedMatrix(address); break;
    default: break;
    }
}

void setOtherModeL(EmulationState* state, DisplayListCommand** cursor) {
    uint32_t length, shift;
    otherModeField(word0(cursor), length, shift);
    state->rsp->setOtherModeL(length, shift, word1(cursor));
}

void setOtherModeH(EmulationState* state, DisplayListCommand** cursor) {
    uint32_t length, shift;
    otherModeField(word0(cursor), length, shift);
    state->rsp->setOtherModeH(length, shift, word1(cursor));
}

void setOtherMode(EmulationState* state, DisplayListCommand** cursor) {
    state->rsp->setOtherMode(field(word0(cursor), 0, 24), word1(cursor));
}

void reset(EmulationState* state) { state->rsp->setClipRatio(2); }

} // namespace F3DEX2

namespace F3DZEX2 {

void branchW(EmulationState* state, DisplayListCommand** cursor) {
    // The vertex index has 7 bits here against 11 in branchZ; it is doubled in both, and rdpHalf1
    // must have been sent first.
    state->rsp->branchOnW(state->rdpHalf1, uint16_t(field(word0(cursor), 1, 7)), word1(cursor), cursor);
}

} // namespace F3DZEX2

} // namespace Tessera
