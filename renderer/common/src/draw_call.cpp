// Hashing of draw records.
#include "common/draw_call.hpp"

#include <xxhash.h>

namespace Tessera {

uint64_t ShaderDescription::hash() const { return XXH3_64bits(this, sizeof(ShaderDescription)); }

} // namespace Tessera
