// Stand-ins for the draw-call flush and the framebuffer check at the start of a list, until the
// draw-call assembly and the framebuffer side exist: each counts its calls.
#include "emulation/emulation_state.hpp"

namespace Tessera {

void EmulationState::flush() { standInCalls.flushes++; }

void EmulationState::checkFramebufferChanges() {
    standInCalls.framebufferChecks++;
    checkRDRAMPending = false;
}

} // namespace Tessera
