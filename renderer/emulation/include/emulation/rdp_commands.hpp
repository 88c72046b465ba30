// The RDP's own 64-bit commands, decoded into the RDP state's operations. The same handlers serve
// the display-list tables (at opcode 0xC0 | id) and the raw RDP table (at id), except the texture
// rectangles, which have a display-list form (parameters in the w1 of the next two commands) and
// a raw form (a second 64-bit word), and the triangles, which only raw lists carry.
#pragma once
#include <cstdint>

#include "emulation/display_list.hpp"

namespace Tessera {

class EmulationState;

namespace RDPCommands {

void noOp(EmulationState* state, DisplayListCommand** cursor);
// Ids 0x08-0x0F: edge, shade, texture and depth coefficients, 4 to 22 words.
void triangle(EmulationState* state, DisplayListCommand** cursor);
void texRect(EmulationState* state, DisplayListCommand** cursor);
void texRectFlip(EmulationState* state, DisplayListCommand** cursor);
void texRectRaw(EmulationState* state, DisplayListCommand** cursor);
void texRectFlipRaw(EmulationState* state, DisplayListCommand** cursor);
void loadSync(EmulationState* state, DisplayListCommand** cursor);
void pipeSync(EmulationState* state, DisplayListCommand** cursor);
void tileSync(EmulationState* state, DisplayListCommand** cursor);
// Closes the frame, then raises the DP interrupt.
void fullSync(EmulationState* state, DisplayListCommand** cursor);
void setKeyGB(EmulationState* state, DisplayListCommand** cursor);
void setKeyR(EmulationState* state, DisplayListCommand** cursor);
void setConvert(EmulationState* state, DisplayListCommand** cursor);
void setScissor(EmulationState* state, DisplayListCommand** cursor);
void setPrimDepth(EmulationState* state, DisplayListCommand** cursor);
void setOtherMode(EmulationState* state, DisplayListCommand** cursor);
void loadTLUT(EmulationState* state, DisplayListCommand** cursor);
void setTileSize(EmulationState* state, DisplayListCommand** cursor);
void loadBlock(EmulationState* state, DisplayListCommand** cursor);
void loadTile(EmulationState* state, DisplayListCommand** cursor);
void setTile(EmulationState* state, DisplayListCommand** cursor);
void fillRect(EmulationState* state, DisplayListCommand** cursor);
void setFillColor(EmulationState* state, DisplayListCommand** cursor);
void setFogColor(EmulationState* state, DisplayListCommand** cursor);
void setBlendColor(EmulationState* state, DisplayListCommand** cursor);
void setPrimColor(EmulationState* state, DisplayListCommand** cursor);
void setEnvColor(EmulationState* state, DisplayListCommand** cursor);
void setCombine(EmulationState* state, DisplayListCommand** cursor);
void setTextureImage(EmulationState* state, DisplayListCommand** cursor);
void setDepthImage(EmulationState* state, DisplayListCommand** cursor);
void setColorImage(EmulationState* state, DisplayListCommand** cursor);

// Reconstructs the triangle of an RDP triangle command and submits it. Returns the pointer past
// the command when it is a triangle that fits the budget (64-bit words), else the command itself,
// having submitted nothing. A triangle whose perspective w is zero or not finite is consumed but
// not submitted.
DisplayListCommand* drawTriangles(EmulationState* state, DisplayListCommand* command, uint32_t budgetWords);

} // namespace RDPCommands

} // namespace Tessera
