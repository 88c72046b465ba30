// The extended display-list commands: the entry hidden in every family's no-op slot and the 52
// commands reached through the enabled extended opcode.
#include <cstring>

#include "emulation/emulation_state.hpp"
#include "emulation/gbi_families.hpp"
#include "emulation/gbi_handlers.hpp"
#include "emulation/interpreter.hpp"
#include "family_helpers.hpp"

namespace Tessera::ExtendedGBI {

namespace {

using family::word0;
using family::word1;

// Decodes extended commands and passes their operands to the RSP, the RDP or the emulation state.
// A list first reaches entry(), which checks the signature and can enable the extended opcode;
// dispatch() then picks a handler from this table by the low 24 bits of the first word. Handlers
// spanning several commands check the whole length before reading, then move the cursor over the
// extra ones. setup() must run first: until then the slots are null and dispatch() does nothing.
GBICommandHandler table[CommandCount];

// The command `k` places after the cursor (0 is the command itself).
const DisplayListCommand& next(DisplayListCommand* const* cursor, uint32_t k) { return (*cursor)[k]; }

// A command of `length` commands: false, doing nothing, when they would reach past guest memory;
// otherwise the caller runs it and the cursor steps over the extra commands.
bool consume(EmulationState* state, DisplayListCommand** cursor, uint32_t length) {
    // The length includes the command itself. Handlers then add length - 1 to the cursor, because
    // the step over the command itself is left to the code that called them, as the one-command
    // handlers show by not moving it.
    return family::followingCommands(state, cursor, length);
}

// The casts to int16_t extend the sign: 0xFFFC0008 gives -4 from the high half and 8 from the low
// half.
int32_t high16(uint32_t w) { return int16_t(w >> 16); }
int32_t low16(uint32_t w) { return int16_t(w & 0xFFFF); }

// Offsets and bounds keep the defaults of RectAlignment.
RectAlignment originsOnly(uint32_t left, uint32_t right) {
    RectAlignment alignment;
    alignment.leftOrigin = uint16_t(left);
    alignment.rightOrigin = uint16_t(right);
    return alignment;
}

// The origins are two 12-bit fields in the first command: w1 = 0x00200100 gives left 0x100 and
// right 0x200. The second command holds four signed offsets, upper left in w0 and lower right in
// w1.
RectAlignment originsAndOffsets(const DisplayListCommand& first, const DisplayListCommand& second) {
    RectAlignment alignment = originsOnly(field(first.w1, 0, 12), field(first.w1, 12, 12));
    alignment.ulxOffset = high16(second.w0);
    alignment.ulyOffset = low16(second.w0);
    alignment.lrxOffset = high16(second.w1);
    alignment.lryOffset = low16(second.w1);
    return alignment;
}

// These two hold indices 0 and 1, so the commands after them keep their numbers.
void noOp(EmulationState*, DisplayListCommand**) {}
void reserved(EmulationState*, DisplayListCommand**) {}

// Three commands: the first has the packed fields, the second the rectangle's corners, the third
// four signed 16-bit texture values. With w1 = 0x80 the flip is on and the left origin is 16,
// since both read bit 7.
void texRect(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 3)) return;
    const uint32_t w1 = word1(cursor);
    const DisplayListCommand& rect = next(cursor, 1);
    const DisplayListCommand& coords = next(cursor, 2);
    // The flip bit lies inside the left-origin field and is read from both.
    const RectAlignment alignment = originsOnly(field(w1, 3, 12), field(w1, 15, 12));
    state->rdp->extendedTexRect(high16(rect.w0), low16(rect.w0), high16(rect.w1), low16(rect.w1), uint8_t(field(w1, 0, 3)),
                                int16_t(coords.w0 >> 16), int16_t(coords.w0 & 0xFFFF), int16_t(coords.w1 >> 16),
                                int16_t(coords.w1 & 0xFFFF), field(w1, 7, 1) != 0, alignment);
    *cursor += 2;
}

// Two commands, with the origins in bits 0-11 and 12-23 here, unlike in texRect, where they start
// at bit 3.
void fillRect(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    const uint32_t w1 = word1(cursor);
    const DisplayListCommand& rect = next(cursor, 1);
    state->rdp->extendedFillRect(high16(rect.w0), low16(rect.w0), high16(rect.w1), low16(rect.w1),
                                 originsOnly(field(w1, 0, 12), field(w1, 12, 12)));
    *cursor += 1;
}

// The second command's w1 is passed on as the viewport's address, unresolved. The last two
// arguments are zero because this command carries no offsets.
void setViewport(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    state->rsp->setViewportAligned(next(cursor, 1).w1, uint16_t(field(word1(cursor), 0, 12)), 0, 0);
    *cursor += 1;
}

// The low two bits come first, which moves the origins up to bits 2-13 and 14-25.
void setScissor(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    const uint32_t w1 = word1(cursor);
    const DisplayListCommand& rect = next(cursor, 1);
    state->rdp->setExtendedScissor(uint8_t(field(w1, 0, 2)), high16(rect.w0), low16(rect.w0), high16(rect.w1), low16(rect.w1),
                                   originsOnly(field(w1, 2, 12), field(w1, 14, 12)));
    *cursor += 1;
}

void setRectAlign(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    // The command under the cursor supplies the origins itself, so it is passed along with the one
    // after it.
    state->rdp->setRectAlign(originsAndOffsets(**cursor, next(cursor, 1)));
    *cursor += 1;
}

// A viewport has one origin and one pair of offsets, so w1 of the second command is not read.
void setViewportAlign(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    const DisplayListCommand& offsets = next(cursor, 1);
    state->rsp->setViewportAlignment(uint16_t(field(word1(cursor), 0, 12)), int16_t(offsets.w0 >> 16),
                                     int16_t(offsets.w0 & 0xFFFF));
    *cursor += 1;
}

void setScissorAlign(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 3)) return;
    RectAlignment alignment = originsAndOffsets(**cursor, next(cursor, 1));
    const DisplayListCommand& bounds = next(cursor, 2);
    // The bounds are unsigned, unlike the offsets: 0xFFFF is 65535 here, not -1.
    alignment.minX = int32_t(bounds.w0 >> 16);
    alignment.minY = int32_t(bounds.w0 & 0xFFFF);
    alignment.maxX = int32_t(bounds.w1 >> 16);
    alignment.maxY = int32_t(bounds.w1 & 0xFFFF);
    state->rdp->setScissorAlign(alignment);
    *cursor += 2;
}

void setRefreshRate(EmulationState* state, DisplayListCommand** cursor) { state->setRefreshRate(uint16_t(word1(cursor) & 0xFFFF)); }
// The vertex index is the low byte of w1; the closing command has no operand and relies on what
// the RSP kept from this one.
void vertexTestZ(EmulationState* state, DisplayListCommand** cursor) { state->rsp->drawExtendedVertex(field(word1(cursor), 0, 8)); }
void endVertexTestZ(EmulationState* state, DisplayListCommand**) { state->rsp->repeatExtendedVertex(); }

// Unpacks the fields from bit 2 up to bit 25; bits 0 and 1 are read by matrixGroupCommand. The
// fields are two bits wide except mode and editable, which have one. For example, w = 0x28 sets
// bits 3 and 5, giving position 1 and rotation 1 with the rest zero.
RSP::MatrixGroupValues groupValues(uint32_t w) {
    RSP::MatrixGroupValues v;
    v.mode = uint8_t(field(w, 2, 1));
    v.position = uint8_t(field(w, 3, 2));
    v.rotation = uint8_t(field(w, 5, 2));
    v.scale = uint8_t(field(w, 7, 2));
    v.skew = uint8_t(field(w, 9, 2));
    v.perspective = uint8_t(field(w, 11, 2));
    v.vertex = uint8_t(field(w, 13, 2));
    v.tile = uint8_t(field(w, 15, 2));
    v.order = uint8_t(field(w, 17, 2));
    v.editable = uint8_t(field(w, 19, 1));
    v.aspect = uint8_t(field(w, 20, 2));
    v.texcoord = uint8_t(field(w, 22, 2));
    v.lookAt = uint8_t(field(w, 24, 2));
    return v;
}

// Shared body of the two group commands. The first w1 goes to the RSP whole, and edit fills both
// closing arguments, so editing by address and plain grouping differ in nothing else.
void matrixGroupCommand(EmulationState* state, DisplayListCommand** cursor, bool edit) {
    if (!consume(state, cursor, 2)) return;
    const uint32_t fields = next(cursor, 1).w0;
    state->rsp->setMatrixGroup(word1(cursor), field(fields, 0, 1) != 0, field(fields, 1, 1) != 0, groupValues(fields), edit, edit);
    *cursor += 1;
}

void matrixGroup(EmulationState* state, DisplayListCommand** cursor) { matrixGroupCommand(state, cursor, false); }
void editGroupByAddress(EmulationState* state, DisplayListCommand** cursor) { matrixGroupCommand(state, cursor, true); }

// This command has index 13, or 0x0D, so bit 8 of w0 is clear whenever dispatch() arrives here.
// The low byte of w1 is the number of groups to pop.
void popMatrixGroup(EmulationState* state, DisplayListCommand** cursor) {
    // The projection selector is read from w0 bit 8, inside the command index: this command only
    // ever pops model-view groups.
    state->rsp->popMatrixGroups(uint8_t(field(word1(cursor), 0, 8)), field(word0(cursor), 8, 1) != 0);
}

void setRDPFlag0(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setExtendedFlag0(field(word1(cursor), 0, 1) != 0); }
void setRDPFlags12(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setExtendedFlags12(uint8_t(field(word1(cursor), 0, 2))); }
void setRDPFlag3(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setExtendedFlag3(field(word1(cursor), 0, 1) != 0); }
void forceBranch(EmulationState* state, DisplayListCommand** cursor) { state->rsp->setForceBranch(field(word1(cursor), 0, 1) != 0); }
// Only one bit is read, so a list can choose 0 or 1 but cannot bring back the -1 that
// resetExtendedState() stores.
void setRenderToRAM(EmulationState* state, DisplayListCommand** cursor) { state->setRenderToRAM(uint8_t(field(word1(cursor), 0, 1))); }

// The address is in the second command, while the first packs two bytes: w1 = 0x2005 passes 32 and
// then 5.
void vertices(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    const uint32_t w1 = word1(cursor);
    state->rsp->setExtendedVertices(next(cursor, 1).w1, field(w1, 8, 8), field(w1, 0, 8));
    *cursor += 1;
}

// The push and pop commands take no operands and leave the cursor alone. Each goes to the
// processor that holds the state, which for the other mode is the RSP, not the RDP. The handlers
// do no depth check of their own.
void pushViewport(EmulationState* state, DisplayListCommand**) { state->rsp->pushViewport(); }
void popViewport(EmulationState* state, DisplayListCommand**) { state->rsp->popViewport(); }
void pushScissor(EmulationState* state, DisplayListCommand**) { state->rdp->pushScissor(); }
void popScissor(EmulationState* state, DisplayListCommand**) { state->rdp->popScissor(); }
void pushOtherMode(EmulationState* state, DisplayListCommand**) { state->rsp->pushOtherMode(); }
void popOtherMode(EmulationState* state, DisplayListCommand**) { state->rsp->popOtherMode(); }
void pushCombine(EmulationState* state, DisplayListCommand**) { state->rdp->pushCombine(); }
void popCombine(EmulationState* state, DisplayListCommand**) { state->rdp->popCombine(); }
void pushProjection(EmulationState* state, DisplayListCommand**) { state->rsp->pushProjection(); }
void popProjection(EmulationState* state, DisplayListCommand**) { state->rsp->popProjection(); }
void pushEnvColor(EmulationState* state, DisplayListCommand**) { state->rdp->pushEnvColor(); }
void popEnvColor(EmulationState* state, DisplayListCommand**) { state->rdp->popEnvColor(); }
void pushBlendColor(EmulationState* state, DisplayListCommand**) { state->rdp->pushBlendColor(); }
void popBlendColor(EmulationState* state, DisplayListCommand**) { state->rdp->popBlendColor(); }
void pushFogColor(EmulationState* state, DisplayListCommand**) { state->rdp->pushFogColor(); }
void popFogColor(EmulationState* state, DisplayListCommand**) { state->rdp->popFogColor(); }
void pushFillColor(EmulationState* state, DisplayListCommand**) { state->rdp->pushFillColor(); }
void popFillColor(EmulationState* state, DisplayListCommand**) { state->rdp->popFillColor(); }
void pushPrimColor(EmulationState* state, DisplayListCommand**) { state->rdp->pushPrimColor(); }
void popPrimColor(EmulationState* state, DisplayListCommand**) { state->rdp->popPrimColor(); }
void pushGeometryMode(EmulationState* state, DisplayListCommand**) { state->rsp->pushGeometryMode(); }
void popGeometryMode(EmulationState* state, DisplayListCommand**) { state->rsp->popGeometryMode(); }

void setDitherNoiseStrength(EmulationState* state, DisplayListCommand** cursor) {
    // The strength is fixed point with ten fraction bits: 1024 gives 1.0, the reset default, and
    // 512 gives 0.5.
    state->setDitherNoiseStrength(float(word1(cursor) & 0xFFFF) / 1024.0f);
}

void setRDRAMDirectAddressing(EmulationState* state, DisplayListCommand** cursor) {
    state->setRDRAMDirectAddressing(field(word1(cursor), 0, 1) != 0);
}

void loadMatrixB(EmulationState* state, DisplayListCommand** cursor) { state->rsp->loadExtendedMatrixB(word1(cursor)); }
void loadMatrixA(EmulationState* state, DisplayListCommand** cursor) { state->rsp->loadExtendedMatrixA(word1(cursor)); }
// The sense is inverted: a set bit asks for near clipping, while the RSP stores its absence.
void setNearClipping(EmulationState* state, DisplayListCommand** cursor) { state->rsp->setNoNearClipping(field(word1(cursor), 0, 1) == 0); }

void floatMatrix(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    // The XOR flips the push bit where the RSP's pushFlag is nonzero. With pushFlag 1, a parameter
    // of 0 becomes 1 and 1 becomes 0; with pushFlag 0 the byte passes unchanged.
    state->rsp->loadFloatMatrix(next(cursor, 1).w1, uint8_t(field(word1(cursor), 0, 8) ^ state->rsp->pushFlag));
    *cursor += 1;
}

// Bit 0 is the switch and bits 1-4 the slot, so w1 = 3 turns on slot 1. Both words of the second
// command are passed on raw.
void setVertexOverride(EmulationState* state, DisplayListCommand** cursor) {
    if (!consume(state, cursor, 2)) return;
    const uint32_t w1 = word1(cursor);
    const DisplayListCommand& second = next(cursor, 1);
    // The RSP holds two override slots; higher slot numbers are ignored there.
    state->rsp->setVertexOverride(field(w1, 0, 1) != 0, field(w1, 1, 4), second.w0, second.w1);
    *cursor += 1;
}

void setInterpolationWrap(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w1 = word1(cursor);
    // The high half is x and the low half y; the state reads them as signed quarters, so w1 =
    // 0x0190FFFC gives 100.0 and -1.0.
    state->setInterpolationWrap(w1 >> 16, w1 & 0xFFFF);
}

void setRectMode(EmulationState* state, DisplayListCommand** cursor) { state->rdp->setRectMode(uint8_t(field(word1(cursor), 0, 2))); }

} // namespace

// Fills the dispatch table. The position in the list is the command index that display lists use,
// from noOp at 0 to setRectMode at 51, so a new handler belongs at the end: inserting one in the
// middle would renumber those after it.
void setup() {
    const GBICommandHandler commands[CommandCount] = {
        noOp,           reserved,           texRect,          fillRect,         setViewport,      setScissor,
        setRectAlign,   setViewportAlign,   setScissorAlign,  setRefreshRate,   vertexTestZ,      endVertexTestZ,
        matrixGroup,    popMatrixGroup,     setRDPFlag0,      setRDPFlags12,    setRDPFlag3,      forceBranch,
        setRenderToRAM, editGroupByAddress, vertices,         pushViewport,     popViewport,      pushScissor,
        popScissor,     pushOtherMode,      popOtherMode,     pushCombine,      popCombine,       pushProjection,
        popProjection,  pushEnvColor,       popEnvColor,      pushBlendColor,   popBlendColor,    pushFogColor,
        popFogColor,    pushFillColor,      popFillColor,     pushPrimColor,    popPrimColor,     pushGeometryMode,
        popGeometryMode, setDitherNoiseStrength, setRDRAMDirectAddressing, loadMatrixB, loadMatrixA, setNearClipping,
        floatMatrix,    setVertexOverride,  setInterpolationWrap, setRectMode,
    };
    // Both arrays have CommandCount entries, so the copy replaces the whole table and repeating it
    // is harmless.
    std::memcpy(table, commands, sizeof(table));
}

// An index past the table gives null instead of reading beyond it.
GBICommandHandler command(uint32_t index) { return index < CommandCount ? table[index] : nullptr; }

void dispatch(EmulationState* state, DisplayListCommand** cursor) {
    // The top byte of w0 is left out of the index. When no handler is found, the command is
    // skipped without moving the cursor.
    if (const GBICommandHandler handler = command(field(word0(cursor), 0, 24))) handler(state, cursor);
}

// Without the signature in its low 24 bits the command stays an ordinary no-op. With it, the top
// four bits of w1 select the action and the other 28 are its argument: w1 = 0x10000064 selects
// action 1 and sets the extended opcode to 0x64.
void entry(EmulationState* state, DisplayListCommand** cursor) {
    const uint32_t w0 = word0(cursor);
    if (field(w0, 0, 24) != Signature) return;
    const uint32_t w1 = word1(cursor);
    const uint32_t argument = field(w1, 0, 28);
    switch (field(w1, 28, 4)) {
    case 0: {
        // The acknowledgement lands only inside guest memory.
        uint8_t* word = state->fromRDRAM(state->rsp->segmentedToPhysicalAligned(argument), 4);
        if (word != nullptr) {
            const uint32_t one = 1;
            std::memcpy(word, &one, 4);
        }
        break;
    }
    // Only the low byte is kept, since an opcode is eight bits.
    case 1: state->setExtendedOpcode(uint8_t(argument & 0xFF)); break;
    case 2: state->clearExtendedOpcode(); break;
    case 3:
        // The return address is saved before the jump moves the cursor. If it cannot be saved, the
        // jump is dropped too, because the nested list would have no way back.
        if (!family::pushReturn(state, cursor)) return;
        family::jumpTo(state, cursor, state->rsp->segmentedToPhysicalAligned(argument));
        break;
    // A plain branch saves no return address, so the current list is not resumed after it.
    case 4: family::jumpTo(state, cursor, state->rsp->segmentedToPhysicalAligned(argument)); break;
    // Other selectors are ignored, leaving the state and the cursor as they were.
    default: break;
    }
}

} // namespace Tessera::ExtendedGBI
