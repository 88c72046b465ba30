// Command handlers of the F3D microcode, its three variants and F3DEX; several also serve the
// F3DEX2-based and sprite families.
#include <cstdio>

#include "emulation/emulation_state.hpp"
#include "emulation/gbi_handlers.hpp"
#include "emulation/interpreter.hpp"
#include "family_helpers.hpp"

namespace Tessera {

namespace family {

void jumpTo(EmulationState* state, DisplayListCommand** cursor, uint32_t physical) {
    // Room for one command is asked for, so the test covers the jump target and not the list after
    // it.
    uint8_t* target = state->fromRDRAM(physical, sizeof(DisplayListCommand));
    if (target == nullptr) {
        *cursor = nullptr;
        return;
    }
    // The interpreter steps one command after every handler.
    *cursor = reinterpret_cast<DisplayListCommand*>(target) - 1;
}

// Stores the calling command itself, not the one after it: endDisplayList puts it back under the
// cursor and the interpreter's step then moves past it. After a false return the cursor is already
// null and the caller must leave it alone.
bool pushReturn(EmulationState* state, DisplayListCommand** cursor) {
    if (state->pushReturnAddress(*cursor)) return true;
    std::fprintf(stderr, "A display list called more than %u nested lists; the list is ended.\n",
                 unsigned(EmulationState::DisplayListStackDepth));
    *cursor = nullptr;
    return false;
}

bool followingCommands(EmulationState* state, DisplayListCommand* const* cursor, uint32_t count) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(*cursor);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(state->rdram);
    // The first test keeps the subtraction from wrapping for a cursor below the window. Widening
    // the count first keeps the product from overflowing 32 bits, and a range that ends exactly at
    // the window's end still passes.
    return at >= begin && at - begin + uint64_t(count) * sizeof(DisplayListCommand) <= RDRAMWindowSize;
}

} // namespace family

using family::word0;
using family::word1;

namespace F3D {

void matrix(EmulationState* state, DisplayListCommand** cursor) {
    state->rsp->loadFixedMatrix(word1(cursor), uint8_t(field(word0(cursor), 16, 8)));
}

void moveMemory(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t index = field(word0(cursor), 16, 8);
    const uint32_t address = word1(cursor);
    RSP& rsp = *state->rsp;
    // Light indices go up in twos: 0x86 gives light 0, 0x8A light 2 and 0x94 light 7. The look-at
    // indices run backwards, with 0x82 for vector 1 and 0x84 for vector 0.
    switch (index) {
    case 0x80: rsp.setViewport(address); break;
    case 0x82: rsp.setLookAt(1, address); break;
    case 0x84: rsp.setLookAt(0, address); break;
    case 0x86: case 0x88: case 0x8A: case 0x8C: case 0x8E: case 0x90: case 0x92: case 0x94:
        rsp.setLight(uint8_t((index - 0x86) / 2), address);
        break;
    case 0x9E:
        rsp.loadForcedMatrix(address);
        // The matrix travels in this command; the microcode skips the three that follow.
        *cursor += 3;
        break;
    default: break;
    }
}

void vertex(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    // The count travels minus one, so its four bits cover 1 to 16 vertices. With 3 in bits 20 to
    // 23 and 2 in bits 16 to 19, four vertices fill slots 2 to 5.
    state->rsp->setVertices(word1(cursor), field(w0, 20, 4) + 1, field(w0, 16, 4));
}

void displayList(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    const uint32_t target = state->rsp->segmentedToPhysicalAligned(word1(cursor));
    // Bit 16 clear is a call, bit 16 set a jump that leaves no return address. The push has to
    // come before jumpTo, which overwrites the cursor being saved, and a failed push must skip the
    // jump or the ended list would go on.
    if (field(w0, 16, 1) == 0 && !family::pushReturn(state, cursor)) return;
    family::jumpTo(state, cursor, target);
}

void endDisplayList(EmulationState* state, DisplayListCommand** cursor) { *cursor = state->popReturnAddress(); }

void triangle1(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w1 = word1(cursor);
    state->rsp->drawTriangle(field(w1, 16, 8) / 10, field(w1, 8, 8) / 10, field(w1, 0, 8) / 10);
}

void triangle4(EmulationState* state, DisplayListCommand** cursor) {
    uint32_t a = word1(cursor);
    uint32_t b = word0(cursor);
    // The loop draws before it tests, so without this return an empty command would draw a
    // triangle.
    if (a == 0) return;
    // Triangle k takes nibbles 2k and 2k + 1 of w1 and nibble k of w0, up to w1's highest
    // non-zero byte.
    while (true) {
        // For w1 = 0x2110 and w0 ending in 0x32, the first pass draws 0, 1, 2. The shifts leave
        // 0x21 and a low nibble of 3, so the second pass draws 1, 2, 3 and the loop stops with
        // nothing left above the low byte.
        state->rsp->drawTriangle(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        if (a < 256) break;
        a >>= 8;
        b >>= 4;
    }
}

void quad(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w1 = word1(cursor);
    const uint32_t a = field(w1, 24, 8) / 10, b = field(w1, 16, 8) / 10, c = field(w1, 8, 8) / 10, d = field(w1, 0, 8) / 10;
    // Splits the quad along the diagonal from a to c; starting both triangles at a keeps their
    // winding the same.
    state->rsp->drawTriangle(a, b, c);
    state->rsp->drawTriangle(a, c, d);
}

void popMatrix(EmulationState* state, DisplayListCommand** cursor) {
    // Only the model-view stack can be popped; a projection pop is ignored.
    if (word1(cursor) == 0) state->rsp->popModelView(1);
}

void moveWord(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    const uint32_t index = field(w0, 0, 8);
    const uint32_t offset = field(w0, 8, 16);
    const uint32_t value = word1(cursor);
    RSP& rsp = *state->rsp;
    switch (index) {
    // The word holds the count plus one in units of 32, and the mask drops the bits above it:
    // 0x80000060 shifts to 0x04000003, and taking one off leaves 2.
    case 2: rsp.setLightCount(((value >> 5) - 1) & 0xFF); break;
    // Adding 2044 and masking amounts to (offset - 4) / 8: offsets 4, 12, 20 and 28 give
    // components 0, 1, 2 and 3.
    case 4: rsp.setClipRatioComponent(((offset + 2044) >> 3) & 0xFF, value & 0xFFFF); break;
    // Bit 10 of w0 is bit 2 of the offset, so the segment is the offset divided by four: 0x18
    // selects segment 6.
    case 6: rsp.setSegment(field(w0, 10, 4), value); break;
    case 8: rsp.setFog(value >> 16, value & 0xFFFF); break;
    // Lights are 32 bytes apart here, so offset 0x40 sets the color of light 2.
    case 10:
        // Offsets past the eighth light name no slot.
        if ((offset >> 5) < RSP::LightSlots) rsp.setLightColor(uint8_t(offset >> 5), value);
        break;
    // Vertices are 40 bytes apart: offset 96 is byte 16 of vertex 2.
    case 12: rsp.modifyVertex(offset / 40, offset % 40, value); break;
    default: break;
    }
}

void texture(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor), w1 = word1(cursor);
    state->rsp->setTexture(uint8_t(field(w0, 8, 3)), uint8_t(field(w0, 11, 3)), uint8_t(field(w0, 0, 8)), uint16_t(w1 >> 16),
                           uint16_t(w1 & 0xFFFF));
}

void setOtherModeH(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    state->rsp->setOtherModeH(field(w0, 0, 8), field(w0, 8, 8), word1(cursor));
}

void setOtherModeL(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    state->rsp->setOtherModeL(field(w0, 0, 8), field(w0, 8, 8), word1(cursor));
}

void setGeometryMode(EmulationState* state, DisplayListCommand** cursor) { state->rsp->setGeometryMode(word1(cursor)); }
void clearGeometryMode(EmulationState* state, DisplayListCommand** cursor) { state->rsp->clearGeometryMode(word1(cursor)); }
// Kept in the state because a later branchZ, branchW or loadUCode takes it as an argument; the
// list must send it before them.
void rdpHalf1(EmulationState* state, DisplayListCommand** cursor) { state->rdpHalf1 = word1(cursor); }
void rdpHalf2(EmulationState* state, DisplayListCommand** cursor) { state->rdpHalf2 = word1(cursor); }

void setColorImage(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    // The width travels minus one, so 319 means 320 and the 12 bits reach 4096.
    state->rsp->setColorImage(uint8_t(field(w0, 21, 3)), uint8_t(field(w0, 19, 2)), uint16_t(field(w0, 0, 12) + 1), word1(cursor));
}

void setDepthImage(EmulationState* state, DisplayListCommand** cursor) { state->rsp->setDepthImage(word1(cursor)); }

void setTextureImage(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    state->rsp->setTextureImage(uint8_t(field(w0, 21, 3)), uint8_t(field(w0, 19, 2)), uint16_t(field(w0, 0, 12) + 1),
                                word1(cursor));
}

void nothing(EmulationState*, DisplayListCommand**) {}

void reset(EmulationState* state) {
    const float x[3] = {0.0f, 1.0f, 0.0f};
    const float y[3] = {1.0f, 0.0f, 0.0f};
    state->rsp->setLookAtVectors(x, y);
    state->rsp->setFog(256, 0);
}

} // namespace F3D

namespace F3DColorIndex {

void vertex(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    state->rsp->setColorIndexedVertices(word1(cursor), field(w0, 20, 4) + 1, field(w0, 16, 4));
}

void setVertexColorBase(EmulationState* state, DisplayListCommand** cursor) { state->rsp->setVertexColorBase(word1(cursor)); }

} // namespace F3DColorIndex

namespace F3DIndex5 {

void vertex(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    // The count is plain here, not minus one, and the first slot travels times five: a byte of 20
    // means slot 4.
    state->rsp->setVertices(word1(cursor), field(w0, 9, 7), field(w0, 16, 8) / 5);
}

void triangle1(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w1 = word1(cursor);
    state->rsp->drawTriangle(field(w1, 16, 8) / 5, field(w1, 8, 8) / 5, field(w1, 0, 8) / 5);
}

void triangle2(EmulationState* state, DisplayListCommand** cursor) {
    for (const uint32_t w : {word0(cursor), word1(cursor)}) {
        state->rsp->drawTriangle(field(w, 16, 8) / 5, field(w, 8, 8) / 5, field(w, 0, 8) / 5);
    }
}

void quad(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w1 = word1(cursor);
    const uint32_t a = field(w1, 24, 8) / 5, b = field(w1, 16, 8) / 5, c = field(w1, 8, 8) / 5, d = field(w1, 0, 8) / 5;
    state->rsp->drawTriangle(a, b, c);
    state->rsp->drawTriangle(a, c, d);
}

} // namespace F3DIndex5

namespace F3DEX {

void vertex(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    state->rsp->setVertices(word1(cursor), field(w0, 10, 6), field(w0, 17, 7));
}

void modifyVertex(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    // The low half of w0 holds twice the vertex index, so 6 names vertex 3, while bits 16 to 23
    // say which part of the vertex w1 replaces.
    state->rsp->modifyVertex(field(w0, 1, 15), field(w0, 16, 8), word1(cursor));
}

void triangle1(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w1 = word1(cursor);
    // Indices travel doubled, so each field skips bit 0 of its byte: 0x0A is vertex 5.
    state->rsp->drawTriangle(field(w1, 17, 7), field(w1, 9, 7), field(w1, 1, 7));
}

void triangle2(EmulationState* state, DisplayListCommand** cursor) {
    for (const uint32_t w : {word0(cursor), word1(cursor)}) state->rsp->drawTriangle(field(w, 17, 7), field(w, 9, 7), field(w, 1, 7));
}

void quad(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w1 = word1(cursor);
    const uint32_t a = field(w1, 25, 7), b = field(w1, 17, 7), c = field(w1, 9, 7), d = field(w1, 1, 7);
    state->rsp->drawTriangle(a, b, c);
    state->rsp->drawTriangle(a, c, d);
}

void branchZ(EmulationState* state, DisplayListCommand** cursor) {
    // rdpHalf1 must already hold the value sent by an earlier command. The cursor itself goes
    // along because the RSP decides whether the list branches.
    state->rsp->branchOnZ(state->rdpHalf1, uint16_t(field(word0(cursor), 1, 11)), word1(cursor), cursor);
}

void loadUCode(EmulationState* state, DisplayListCommand** cursor) {
    DisplayListInterpreter* interpreter = state->ext.interpreter;
    if (interpreter == nullptr) return;
    interpreter->loadUCodeGBI(word1(cursor), state->rdpHalf1, false);
    // A microcode that is not recognised has no table to go on with.
    if (interpreter->currentGBI == nullptr) *cursor = nullptr;
}

} // namespace F3DEX

} // namespace Tessera
