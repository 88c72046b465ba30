// The game's code section and its function table, registered with the runtime at start.
#pragma once
#include <cstddef>

namespace brelk {

// function_table.cpp (generated): registers the game's one code section with the runtime.
void register_sections();
// Number of function entries in the section.
std::size_t function_count();

} // namespace brelk
