// Decoding of the RDP commands' bit fields (hardware command format: bit n of w0 is bit 32 + n of
// the command) into the RDP state's operations.
#include "emulation/rdp_commands.hpp"

#include "common/guest_memory.hpp"
#include "emulation/emulation_state.hpp"

namespace Tessera::RDPCommands {

namespace {

// The reference points at the command itself, not at the cursor, so it still names the same
// command if the cursor is moved afterwards.
const DisplayListCommand& command(DisplayListCommand** cursor) { return **cursor; }

// The tile, uls, ult, lrs, lrt fields shared by the load and tile-size commands.
struct TileCoordinates {
    // Three bits of w1, so 0 to 7.
    uint8_t tile;
    uint16_t uls, ult, lrs, lrt;
};

// The upper-left pair comes from w0 and the lower-right pair from w1, the reverse of the rectangle
// commands. For loadBlock the hardware format puts the dxt step, not a coordinate, in the last
// field.
TileCoordinates tileCoordinates(const DisplayListCommand& c) {
    return TileCoordinates{uint8_t(field(c.w1, 24, 3)), uint16_t(field(c.w0, 12, 12)), uint16_t(field(c.w0, 0, 12)),
                           uint16_t(field(c.w1, 12, 12)), uint16_t(field(c.w1, 0, 12))};
}

// Shared by the list and raw forms, which differ only in where they find the two parameter words.
// The lower-right corner sits in w0 and the upper-left in w1. Corners are unsigned quarter pixels,
// 0 to 4095, while the halves of the parameter words are signed: steps of 0x0400FC00 give dsdx
// 1024 and dtdy -1024.
void textureRectangle(EmulationState* state, const DisplayListCommand& c, uint32_t parameters, uint32_t steps, bool flip) {
    state->rdp->texRect(int32_t(field(c.w1, 12, 12)), int32_t(field(c.w1, 0, 12)), int32_t(field(c.w0, 12, 12)),
                        int32_t(field(c.w0, 0, 12)), uint8_t(field(c.w1, 24, 3)), int16_t(parameters >> 16),
                        int16_t(parameters & 0xFFFF), int16_t(steps >> 16), int16_t(steps & 0xFFFF), flip);
}

// The display-list form reads the w1 of the two commands that follow and resumes after them;
// a rectangle whose parameter commands would lie past guest memory is skipped.
void textureRectangleInList(EmulationState* state, DisplayListCommand** cursor, bool flip) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(*cursor);
    // Addresses are compared as integers because the cursor may lie outside the guest memory
    // block, where comparing the pointers themselves has no defined order.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(state->rdram);
    // The lower bound has to be tested first: the subtraction is unsigned and would wrap for a
    // cursor below the start. The three commands are the rectangle and its two parameter commands.
    // On this return the cursor stays on the rectangle.
    if (at < begin || at - begin + 3 * sizeof(DisplayListCommand) > RDRAMWindowSize) return;
    const DisplayListCommand* c = *cursor;
    // c[1].w1 carries s and t, c[2].w1 the two steps. The cursor then ends on the second parameter
    // command, not past it, since handlers leave the final step of one command to their caller.
    textureRectangle(state, c[0], c[1].w1, c[2].w1, flip);
    *cursor += 2;
}

} // namespace

// The syncs order the stages of the hardware pipeline. These handlers run one after another, so
// there is nothing to wait for.
void noOp(EmulationState*, DisplayListCommand**) {}
void loadSync(EmulationState*, DisplayListCommand**) {}
void pipeSync(EmulationState*, DisplayListCommand**) {}
void tileSync(EmulationState*, DisplayListCommand**) {}

// The drawing function reads on from the cursor and returns where it stopped, so this handler may
// consume more than one command.
void triangle(EmulationState* state, DisplayListCommand** cursor) { *cursor = drawTriangles(state, *cursor, 256); }

void texRect(EmulationState* state, DisplayListCommand** cursor) { textureRectangleInList(state, cursor, false); }
void texRectFlip(EmulationState* state, DisplayListCommand** cursor) { textureRectangleInList(state, cursor, true); }

// The raw form packs both parameter words into the single command that follows: w0 holds s and t,
// w1 the steps. There is no range check and the cursor is not moved, so the caller must make sure
// that c[1] is readable.
void texRectRaw(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand* c = *cursor;
    textureRectangle(state, c[0], c[1].w0, c[1].w1, false);
}

void texRectFlipRaw(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand* c = *cursor;
    textureRectangle(state, c[0], c[1].w0, c[1].w1, true);
}

// The state finishes its work before the interrupt is raised. In the other order the guest could
// react to results that are not there yet.
void fullSync(EmulationState* state, DisplayListCommand**) {
    state->fullSync();
    state->dpInterrupt();
}

// Centre and scale of green and blue are bytes of w1, and the two 12-bit widths come from w0, so
// each colour's arguments are gathered from both words.
void setKeyGB(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setKeyGB(field(c.w1, 24, 8), field(c.w1, 16, 8), field(c.w0, 12, 12), field(c.w1, 8, 8), field(c.w1, 0, 8),
                         field(c.w0, 0, 12));
}

void setKeyR(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setKeyR(field(c.w1, 8, 8), field(c.w1, 0, 8), field(c.w1, 16, 12));
}

// The third coefficient straddles the words: its upper four bits end w0 and its lower five begin
// w1. With 10 and 3 there, 10 << 5 | 3 gives 323. The nine-bit values are passed raw, 0 to 511,
// without sign extension.
void setConvert(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setConvert(int32_t(field(c.w0, 13, 9)), int32_t(field(c.w0, 4, 9)), int32_t(field(c.w0, 0, 4) << 5 | field(c.w1, 27, 5)),
                           int32_t(field(c.w1, 18, 9)), int32_t(field(c.w1, 9, 9)), int32_t(field(c.w1, 0, 9)));
}

// Here the upper-left corner is in w0 and the lower-right in w1, opposite to fillRect and the
// texture rectangles.
void setScissor(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setScissor(uint8_t(field(c.w1, 24, 2)), int32_t(field(c.w0, 12, 12)), int32_t(field(c.w0, 0, 12)),
                           int32_t(field(c.w1, 12, 12)), int32_t(field(c.w1, 0, 12)));
}

void setPrimDepth(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setPrimDepth(uint16_t(field(c.w1, 16, 16)), uint16_t(field(c.w1, 0, 16)));
}

// Only the low 24 bits of w0 are mode bits; the byte above them is the command's own.
void setOtherMode(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setOtherMode(field(c.w0, 0, 24), c.w1);
}

void loadTLUT(EmulationState* state, DisplayListCommand** cursor) {
    const TileCoordinates t = tileCoordinates(command(cursor));
    state->rdp->loadTLUT(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

void setTileSize(EmulationState* state, DisplayListCommand** cursor) {
    const TileCoordinates t = tileCoordinates(command(cursor));
    state->rdp->setTileSize(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

void loadBlock(EmulationState* state, DisplayListCommand** cursor) {
    const TileCoordinates t = tileCoordinates(command(cursor));
    state->rdp->loadBlock(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

void loadTile(EmulationState* state, DisplayListCommand** cursor) {
    const TileCoordinates t = tileCoordinates(command(cursor));
    state->rdp->loadTile(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

// After the palette the arguments come in pairs, T before S: clamp and mirror modes at bits 18 and
// 8, masks at 14 and 4, shifts at 10 and 0. Swapping a pair would exchange the two texture axes.
void setTile(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setTile(uint8_t(field(c.w1, 24, 3)), uint8_t(field(c.w0, 21, 3)), uint8_t(field(c.w0, 19, 2)),
                        uint16_t(field(c.w0, 9, 9)), uint16_t(field(c.w0, 0, 9)), uint8_t(field(c.w1, 20, 4)),
                        uint8_t(field(c.w1, 18, 2)), uint8_t(field(c.w1, 8, 2)), uint8_t(field(c.w1, 14, 4)),
                        uint8_t(field(c.w1, 4, 4)), uint8_t(field(c.w1, 10, 4)), uint8_t(field(c.w1, 0, 4)));
}

void fillRect(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->fillRect(int32_t(field(c.w1, 12, 12)), int32_t(field(c.w1, 0, 12)), int32_t(field(c.w0, 12, 12)),
                         int32_t(field(c.w0, 0, 12)));
}

void setFillColor(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setFillColor(command(cursor).w1); }
void setFogColor(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setFogColor(command(cursor).w1); }
void setBlendColor(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setBlendColor(command(cursor).w1); }
void setEnvColor(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setEnvColor(command(cursor).w1); }

// The low byte of w0 is the level-of-detail fraction and the five bits above it the minimum level.
void setPrimColor(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setPrimColor(uint8_t(field(c.w0, 0, 8)), uint8_t(field(c.w0, 8, 5)), c.w1);
}

// w0 is passed whole, command byte included, unlike in setOtherMode.
void setCombine(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setCombine(c.w0, c.w1);
}

// The command stores the width less one, so 319 means 320 pixels. The largest field, 4095, gives
// 4096 and still fits 16 bits.
void setTextureImage(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setTextureImage(uint8_t(field(c.w0, 21, 3)), uint8_t(field(c.w0, 19, 2)), uint16_t(field(c.w0, 0, 12) + 1), c.w1);
}

void setDepthImage(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setDepthImage(command(cursor).w1); }

void setColorImage(EmulationState* state, DisplayListCommand** cursor) {
    const DisplayListCommand& c = command(cursor);
    state->rdp->setColorImage(uint8_t(field(c.w0, 21, 3)), uint8_t(field(c.w0, 19, 2)), uint16_t(field(c.w0, 0, 12) + 1), c.w1);
}

} // namespace Tessera::RDPCommands
