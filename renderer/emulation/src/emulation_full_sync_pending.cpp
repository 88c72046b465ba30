// Stand-in for the frame's full sync until frame closing exists: the draw call and the current
// framebuffer pair are closed, nothing is handed over.
#include "emulation/emulation_state.hpp"

namespace Tessera {

void EmulationState::fullSync() {
    flush();
    submitFramebufferPair(FlushReason::ProcessedAllLists);
}

} // namespace Tessera
