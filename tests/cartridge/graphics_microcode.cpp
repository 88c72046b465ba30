// The graphics microcode's text and data segments, where the game's boot finds them.
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

void add_graphics_microcode(Cartridge&) {}

MicrocodeSegments graphics_microcode_segments() { return {}; }

} // namespace brelk::cartridge
