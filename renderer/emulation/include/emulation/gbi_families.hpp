// The command tables of the microcode families: the RDP commands every table carries, one setup
// per family, and the extended commands every family's no-op slot leads to.
#pragma once

#include "emulation/display_list.hpp"

namespace Tessera {

struct GBI;
class EmulationState;

namespace RDPCommands {
// Installs the RDP commands: at 0xC0 | id in display-list form, at id in raw form.
void setupGBI(GBI* gbi, bool displayList);
} // namespace RDPCommands

namespace F3D { void setup(GBI* gbi); }
namespace F3DTri4 { void setup(GBI* gbi); }
namespace F3DColorIndex { void setup(GBI* gbi); }
namespace F3DIndex5 { void setup(GBI* gbi); }
namespace F3DEX { void setup(GBI* gbi); }
namespace F3DEX2 { void setup(GBI* gbi); }
namespace F3DZEX2 { void setup(GBI* gbi); }
namespace S2DEX { void setup(GBI* gbi); }
namespace S2DEX2 { void setup(GBI* gbi); }
namespace L3DEX2 { void setup(GBI* gbi); }

namespace ExtendedGBI {
// Fills the process-wide table of extended commands.
void setup();
// The interpreter's handler for commands with the enabled extended opcode.
void dispatch(EmulationState* state, DisplayListCommand** cursor);
} // namespace ExtendedGBI

} // namespace Tessera
