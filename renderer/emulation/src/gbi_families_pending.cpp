// Stand-ins for the family command tables until the families' handlers exist: every setup leaves
// its table empty (each command a no-op) and the extended dispatcher does nothing.
#include "emulation/gbi.hpp"
#include "emulation/gbi_families.hpp"

namespace Tessera {

namespace RDPCommands {
void setupGBI(GBI*, bool) {}
} // namespace RDPCommands

namespace F3D { void setup(GBI*) {} }
namespace F3DTri4 { void setup(GBI*) {} }
namespace F3DColorIndex { void setup(GBI*) {} }
namespace F3DIndex5 { void setup(GBI*) {} }
namespace F3DEX { void setup(GBI*) {} }
namespace F3DEX2 { void setup(GBI*) {} }
namespace F3DZEX2 { void setup(GBI*) {} }
namespace S2DEX { void setup(GBI*) {} }
namespace S2DEX2 { void setup(GBI*) {} }
namespace L3DEX2 { void setup(GBI*) {} }

namespace ExtendedGBI {
void setup() {}
void dispatch(EmulationState*, DisplayListCommand**) {}
} // namespace ExtendedGBI

} // namespace Tessera
