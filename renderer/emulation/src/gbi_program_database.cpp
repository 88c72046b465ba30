// The microcode database of the program: the compiled-in one. Alone in its file, so that a test
// program that runs the game on a cartridge of its own can link a database that also knows that
// cartridge's microcode, without any switch in the shipped program.
#include "emulation/gbi.hpp"

namespace Tessera {

const GBIDatabase& programGBIDatabase() { return builtInGBIDatabase(); }

} // namespace Tessera
