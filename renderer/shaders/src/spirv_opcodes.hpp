// SPIR-V opcode numbers and the one decoration the parser reads, for the library's own sources.
#pragma once

#include <cstdint>

namespace Tessera::spirv {

enum Op : uint32_t {
#include "spirv_opcode_enum.inc"
};

constexpr uint32_t DecorationSpecId = 1;

} // namespace Tessera::spirv
