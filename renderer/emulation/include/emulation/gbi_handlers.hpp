// The command handlers of the microcode families and of the extended command set. Each decodes
// one 64-bit command and calls an operation of the RSP, the RDP, the interpreter or the emulation
// state; none holds state of its own.
#pragma once
#include <cstdint>

#include "emulation/display_list.hpp"

namespace Tessera {

class EmulationState;

#define TESSERA_HANDLER(name) void name(EmulationState* state, DisplayListCommand** cursor)

namespace F3D {
TESSERA_HANDLER(matrix);
TESSERA_HANDLER(moveMemory);
TESSERA_HANDLER(vertex);
// Calls (w0 bit 16 clear) or branches to the list at w1.
TESSERA_HANDLER(displayList);
TESSERA_HANDLER(endDisplayList);
TESSERA_HANDLER(triangle1);
TESSERA_HANDLER(triangle4);
TESSERA_HANDLER(quad);
TESSERA_HANDLER(popMatrix);
TESSERA_HANDLER(moveWord);
TESSERA_HANDLER(texture);
TESSERA_HANDLER(setOtherModeH);
TESSERA_HANDLER(setOtherModeL);
TESSERA_HANDLER(setGeometryMode);
TESSERA_HANDLER(clearGeometryMode);
TESSERA_HANDLER(rdpHalf1);
TESSERA_HANDLER(rdpHalf2);
TESSERA_HANDLER(setColorImage);
TESSERA_HANDLER(setDepthImage);
TESSERA_HANDLER(setTextureImage);
TESSERA_HANDLER(nothing);
void reset(EmulationState* state);
} // namespace F3D

namespace F3DColorIndex {
TESSERA_HANDLER(vertex);
TESSERA_HANDLER(setVertexColorBase);
} // namespace F3DColorIndex

namespace F3DIndex5 {
TESSERA_HANDLER(vertex);
TESSERA_HANDLER(triangle1);
TESSERA_HANDLER(triangle2);
TESSERA_HANDLER(quad);
} // namespace F3DIndex5

namespace F3DEX {
TESSERA_HANDLER(vertex);
TESSERA_HANDLER(modifyVertex);
TESSERA_HANDLER(triangle1);
TESSERA_HANDLER(triangle2);
TESSERA_HANDLER(quad);
TESSERA_HANDLER(branchZ);
TESSERA_HANDLER(loadUCode);
} // namespace F3DEX

namespace F3DEX2 {
TESSERA_HANDLER(vertex);
TESSERA_HANDLER(triangle1);
TESSERA_HANDLER(triangle2);
TESSERA_HANDLER(quad);
TESSERA_HANDLER(special);
TESSERA_HANDLER(texture);
TESSERA_HANDLER(popMatrix);
TESSERA_HANDLER(geometryMode);
TESSERA_HANDLER(matrix);
TESSERA_HANDLER(moveWord);
TESSERA_HANDLER(moveMemory);
TESSERA_HANDLER(setOtherModeL);
TESSERA_HANDLER(setOtherModeH);
TESSERA_HANDLER(setOtherMode);
void reset(EmulationState* state);
} // namespace F3DEX2

namespace F3DZEX2 {
TESSERA_HANDLER(branchW);
} // namespace F3DZEX2

// The sprite and background records that the S2DEX handlers read from RDRAM, decoded.
struct ObjectBackground {
    uint16_t imageX;   // u10.5
    uint16_t imageW;   // u10.2
    int16_t frameX;    // s10.2
    uint16_t frameW;   // u10.2
    uint16_t imageY;   // u10.5
    uint16_t imageH;   // u10.2
    int16_t frameY;    // s10.2
    uint16_t frameH;   // u10.2
    uint32_t imagePtr; // segmented
    uint16_t imageLoad;
    uint8_t imageFmt;
    uint8_t imageSiz;
    uint16_t imagePal;
    uint16_t imageFlip; // bit 0 mirrors horizontally
    uint16_t scaleW;    // u5.10; rows per load (u10.2) for the copied background
    uint16_t scaleH;    // u5.10
    int32_t imageYorig; // s20.5
    // Reads the 40-byte record at host pointer `record` (guest word order).
    static ObjectBackground read(const uint8_t* record);
};

struct ObjectTexture {
    uint32_t type;
    uint32_t image;
    uint16_t tmem;
    uint16_t tsize;
    uint16_t tline;
    uint16_t sid;
    uint32_t flag;
    uint32_t mask;
    static ObjectTexture read(const uint8_t* record);
};

namespace S2DEX {
TESSERA_HANDLER(backgroundScaled);
TESSERA_HANDLER(backgroundCopy);
TESSERA_HANDLER(objectRenderMode);
TESSERA_HANDLER(objectLoadTexture);
TESSERA_HANDLER(moveWord);
TESSERA_HANDLER(textureRectangle);
void reset(EmulationState* state);
void loadObjectTexture(EmulationState* state, const ObjectTexture& record);
void drawCopiedBackground(EmulationState* state, const ObjectBackground& record);
void drawScaledBackground(EmulationState* state, const ObjectBackground& record);
} // namespace S2DEX

namespace S2DEX2 {
TESSERA_HANDLER(moveWord);
TESSERA_HANDLER(textureRectangle);
void reset(EmulationState* state);
} // namespace S2DEX2

namespace ExtendedGBI {
// The signature that turns the family's no-op into the extended entry.
inline constexpr uint32_t Signature = 0x525464;
inline constexpr uint32_t CommandCount = 52;
TESSERA_HANDLER(entry);
// The extended command of an index, null above the table.
GBICommandHandler command(uint32_t index);
} // namespace ExtendedGBI

#undef TESSERA_HANDLER

} // namespace Tessera
