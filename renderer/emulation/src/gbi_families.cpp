// The command tables of the microcode families: the RDP commands every table carries, each
// family's own slots, constants and load callbacks.
#include "emulation/gbi.hpp"
#include "emulation/gbi_families.hpp"
#include "emulation/gbi_handlers.hpp"
#include "emulation/rdp_commands.hpp"

namespace Tessera {

namespace {

// A zero entry stands for the absence of its partner's bit, so only the nonzero one of a pair can
// be tested: matrix parameters of 0x3 mean projection and load, without a push. Culling both sides
// is the two cull bits together, 0x1000 | 0x2000 = 0x3000.
const GBIConstantMap f3dConstants{
    {GBIConstant::MatrixModelView, 0x0},       {GBIConstant::MatrixProjection, 0x1},
    {GBIConstant::MatrixMultiply, 0x0},        {GBIConstant::MatrixLoad, 0x2},
    {GBIConstant::MatrixNoPush, 0x0},          {GBIConstant::MatrixPush, 0x4},
    {GBIConstant::GeometryTextureEnable, 0x2}, {GBIConstant::GeometrySmoothShading, 0x200},
    {GBIConstant::GeometryCullFront, 0x1000},  {GBIConstant::GeometryCullBack, 0x2000},
    {GBIConstant::GeometryCullBoth, 0x3000},
};

// Projection and push trade bits against f3dConstants: 0x1 is a push here and a projection there,
// so parameters must be read with the map of the family that is running. The texture bit is zero,
// so masking a geometry mode with it gives zero.
const GBIConstantMap f3dex2Constants{
    {GBIConstant::MatrixModelView, 0x0},       {GBIConstant::MatrixProjection, 0x4},
    {GBIConstant::MatrixMultiply, 0x0},        {GBIConstant::MatrixLoad, 0x2},
    {GBIConstant::MatrixNoPush, 0x0},          {GBIConstant::MatrixPush, 0x1},
    {GBIConstant::GeometryTextureEnable, 0x0}, {GBIConstant::GeometrySmoothShading, 0x200000},
    {GBIConstant::GeometryCullFront, 0x200},   {GBIConstant::GeometryCullBack, 0x400},
    {GBIConstant::GeometryCullBoth, 0x600},
};

// A slot of the 0x00-0xFF table holding a handler whose body is empty: it behaves as a null slot.
void empty(EmulationState*, DisplayListCommand**) {}

// Must run after RDPCommands::setupGBI(gbi, true), which puts the common image handlers into the
// same three slots through ids 0x3D to 0x3F. In the other order those would replace the F3D ones.
void segmentedImages(GBI* gbi) {
    gbi->handlers[0xFD] = F3D::setTextureImage;
    gbi->handlers[0xFE] = F3D::setDepthImage;
    gbi->handlers[0xFF] = F3D::setColorImage;
}

} // namespace

namespace RDPCommands {

// Fills the commands shared by the families, or the whole raw RDP table. For a family record it
// has to run before the family's setup, as GBIManager::selectGBI does, because the setups replace
// some of these slots.
void setupGBI(GBI* gbi, bool displayList) {
    struct Entry {
        uint32_t id;
        GBICommandHandler handler;
    };
    // Id 0x31 is left out. Its display list slot would be 0xF1, which F3DEX2 and S2DEX2 use for
    // rdpHalf2.
    const Entry common[] = {
        {0x3F, setColorImage}, {0x3E, setDepthImage}, {0x3D, setTextureImage}, {0x3C, setCombine},
        {0x3B, setEnvColor},   {0x3A, setPrimColor},  {0x39, setBlendColor},   {0x38, setFogColor},
        {0x37, setFillColor},  {0x36, fillRect},      {0x35, setTile},         {0x34, loadTile},
        {0x33, loadBlock},     {0x32, setTileSize},   {0x30, loadTLUT},        {0x2F, setOtherMode},
        {0x2E, setPrimDepth},  {0x2D, setScissor},    {0x2C, setConvert},      {0x2B, setKeyR},
        {0x2A, setKeyGB},      {0x29, fullSync},      {0x28, tileSync},        {0x27, pipeSync},
        {0x26, loadSync},
    };
    const uint32_t base = displayList ? 0xFF : 0x3F;
    // Clears from the base the bits that the id lacks. For id 0x24, 0x3F - 0x24 = 0x1B, so a
    // display list gets 0xFF & ~0x1B = 0xE4 and a raw list gets 0x3F & ~0x1B = 0x24, the id
    // itself.
    auto slot = [base](uint32_t id) { return base & ~(0x3F - id); };
    for (const Entry& entry : common) gbi->handlers[slot(entry.id)] = entry.handler;
    // The raw walker gives handlers a copy of its cursor and steps by a length table, while a
    // display list handler can move the real cursor. Rectangles therefore have a handler for each
    // kind of list.
    gbi->handlers[slot(0x25)] = displayList ? texRectFlip : texRectFlipRaw;
    gbi->handlers[slot(0x24)] = displayList ? texRect : texRectRaw;
    gbi->handlers[0x00] = noOp;
    // Only raw lists have these triangles. In a display list table the same numbers belong to the
    // families, such as 0x09 in F3D and 0x08 in F3DEX2.
    if (!displayList) {
        for (uint32_t id = 0x08; id <= 0x0F; id++) gbi->handlers[id] = triangle;
    }
}

} // namespace RDPCommands

namespace F3D {

// Also the base of F3DTri4, F3DColorIndex, F3DIndex5 and F3DEX, which call it first and then
// replace slots, so a change here reaches them unless they override it. The display list walker
// steps over slots that stay null.
void setup(GBI* gbi) {
    gbi->constants = f3dConstants;
    GBICommandHandler* h = gbi->handlers;
    h[0x00] = ExtendedGBI::entry;
    h[0x01] = matrix;
    h[0x03] = moveMemory;
    h[0x04] = vertex;
    h[0x06] = displayList;
    h[0x09] = empty;
    h[0xB3] = rdpHalf2;
    h[0xB4] = rdpHalf1;
    h[0xB5] = quad;
    h[0xB6] = clearGeometryMode;
    h[0xB7] = setGeometryMode;
    h[0xB8] = endDisplayList;
    h[0xB9] = setOtherModeL;
    h[0xBA] = setOtherModeH;
    h[0xBB] = texture;
    h[0xBC] = moveWord;
    h[0xBD] = popMatrix;
    h[0xBE] = empty;
    h[0xBF] = triangle1;
    h[0xC0] = RDPCommands::noOp;
    segmentedImages(gbi);
    gbi->taskStartCallback = reset;
    // A microcode load from inside a list uses this callback, a task start the one above. With
    // null here, such a load runs no reset.
    gbi->loadCallback = nullptr;
}

} // namespace F3D

namespace F3DTri4 {
void setup(GBI* gbi) {
    F3D::setup(gbi);
    gbi->handlers[0xB1] = F3D::triangle4;
    // This build has no pop-matrix command: its slot is a second move word.
    gbi->handlers[0xBD] = F3D::moveWord;
}
} // namespace F3DTri4

namespace F3DColorIndex {
void setup(GBI* gbi) {
    F3D::setup(gbi);
    gbi->handlers[0x04] = vertex;
    gbi->handlers[0x07] = setVertexColorBase;
    gbi->handlers[0xB1] = F3D::triangle4;
}
} // namespace F3DColorIndex

namespace F3DIndex5 {
void setup(GBI* gbi) {
    F3D::setup(gbi);
    GBICommandHandler* h = gbi->handlers;
    h[0x04] = vertex;
    h[0xB1] = triangle2;
    // The two half-word commands sit one slot lower than in F3D. Slot 0xB4 must then be cleared,
    // or the rdpHalf1 left by F3D::setup would still answer there.
    h[0xB2] = F3D::rdpHalf2;
    h[0xB3] = F3D::rdpHalf1;
    h[0xB4] = nullptr;
    h[0xB5] = quad;
    h[0xBF] = triangle1;
}
} // namespace F3DIndex5

namespace F3DEX {
void setup(GBI* gbi) {
    F3D::setup(gbi);
    GBICommandHandler* h = gbi->handlers;
    h[0x04] = vertex;
    h[0xAF] = loadUCode;
    h[0xB0] = branchZ;
    h[0xB1] = triangle2;
    h[0xB2] = modifyVertex;
    h[0xB5] = quad;
    h[0xBE] = empty;
    h[0xBF] = triangle1;
    gbi->taskStartCallback = F3D::reset;
    // Unlike plain F3D, a load in the middle of a list resets the state too.
    gbi->loadCallback = F3D::reset;
}
} // namespace F3DEX

namespace F3DEX2 {
// Does not start from F3D::setup, because the numbering differs and leftover F3D slots such as
// 0xB8 would answer to commands this family lacks. Handlers whose behaviour is shared are taken
// from F3D and F3DEX under new numbers.
void setup(GBI* gbi) {
    gbi->constants = f3dex2Constants;
    GBICommandHandler* h = gbi->handlers;
    h[0x01] = vertex;
    h[0x02] = F3DEX::modifyVertex;
    h[0x03] = empty;
    h[0x04] = F3DEX::branchZ;
    h[0x05] = triangle1;
    h[0x06] = triangle2;
    h[0x07] = quad;
    h[0x08] = empty;
    h[0xD5] = special;
    h[0xD6] = empty;
    h[0xD7] = texture;
    h[0xD8] = popMatrix;
    h[0xD9] = geometryMode;
    h[0xDA] = matrix;
    h[0xDB] = moveWord;
    h[0xDC] = moveMemory;
    h[0xDD] = F3DEX::loadUCode;
    h[0xDE] = F3D::displayList;
    h[0xDF] = F3D::endDisplayList;
    h[0xE0] = ExtendedGBI::entry;
    h[0xE1] = F3D::rdpHalf1;
    h[0xE2] = setOtherModeL;
    h[0xE3] = setOtherModeH;
    // Replaces the common setOtherMode, which setupGBI put here through id 0x2F.
    h[0xEF] = setOtherMode;
    h[0xF1] = F3D::rdpHalf2;
    segmentedImages(gbi);
    gbi->taskStartCallback = reset;
    gbi->loadCallback = reset;
}
} // namespace F3DEX2

namespace F3DZEX2 {
void setup(GBI* gbi) {
    F3DEX2::setup(gbi);
    // The only difference from F3DEX2: this slot branches through branchW instead of branchZ.
    gbi->handlers[0x04] = branchW;
}
} // namespace F3DZEX2

namespace L3DEX2 {
void setup(GBI* gbi) {
    F3DEX2::setup(gbi);
    // Lines are not drawn; the slot stays a no-op as in F3DEX2.
    gbi->handlers[0x08] = empty;
}
} // namespace L3DEX2

namespace S2DEX {
void setup(GBI* gbi) {
    gbi->constants = f3dConstants;
    GBICommandHandler* h = gbi->handlers;
    h[0x00] = ExtendedGBI::entry;
    h[0x01] = backgroundScaled;
    h[0x02] = backgroundCopy;
    h[0x06] = F3D::displayList;
    h[0xAF] = F3DEX::loadUCode;
    h[0xB1] = objectRenderMode;
    h[0xB3] = F3D::rdpHalf2;
    h[0xB4] = F3D::rdpHalf1;
    h[0xB8] = F3D::endDisplayList;
    h[0xB9] = F3D::setOtherModeL;
    h[0xBA] = F3D::setOtherModeH;
    h[0xBC] = moveWord;
    // Four opcodes share one handler, so it has to tell them apart by the command itself if they
    // differ. S2DEX2 has the same four at 0x05 to 0x08.
    for (uint32_t opcode = 0xC1; opcode <= 0xC4; opcode++) h[opcode] = objectLoadTexture;
    // Takes the slot of the common texRect (id 0x24); the flipped rectangle at 0xE5 stays the
    // common one.
    h[0xE4] = textureRectangle;
    segmentedImages(gbi);
    gbi->taskStartCallback = reset;
    gbi->loadCallback = nullptr;
}
} // namespace S2DEX

namespace S2DEX2 {
void setup(GBI* gbi) {
    gbi->constants = f3dex2Constants;
    GBICommandHandler* h = gbi->handlers;
    for (uint32_t opcode = 0x05; opcode <= 0x08; opcode++) h[opcode] = S2DEX::objectLoadTexture;
    h[0x09] = S2DEX::backgroundScaled;
    h[0x0A] = S2DEX::backgroundCopy;
    h[0x0B] = S2DEX::objectRenderMode;
    h[0xDB] = moveWord;
    h[0xDD] = F3DEX::loadUCode;
    h[0xDE] = F3D::displayList;
    h[0xDF] = F3D::endDisplayList;
    h[0xE0] = ExtendedGBI::entry;
    h[0xE1] = F3D::rdpHalf1;
    h[0xE2] = F3DEX2::setOtherModeL;
    h[0xE3] = F3DEX2::setOtherModeH;
    h[0xE4] = textureRectangle;
    h[0xEF] = F3DEX2::setOtherMode;
    h[0xF1] = F3D::rdpHalf2;
    segmentedImages(gbi);
    gbi->taskStartCallback = reset;
    gbi->loadCallback = reset;
}
} // namespace S2DEX2

} // namespace Tessera
