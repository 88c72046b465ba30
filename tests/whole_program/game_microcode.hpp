// The renderer's microcode build that the cartridge's graphics microcode stands for, shared by
// the test program, which maps the cartridge's segments to it, and the test's own checks.
#pragma once
#include "emulation/gbi.hpp"

namespace brelk::whole_program {

// The game's microcode build: family F3D, no flags (the fifteenth descriptor).
inline const Tessera::GBIDescriptor& game_microcode_build() { return Tessera::builtInGBIDescriptors()[14]; }

} // namespace brelk::whole_program
