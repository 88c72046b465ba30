// The game's code section and its function table, registered with the runtime at start.
#pragma once
#include <cstddef>
#include <span>

#include "zirera/types.hpp"

namespace brelk {

// function_table.cpp (generated at build time): registers the game's one code section with
// the runtime.
void register_sections();
// Number of function entries in the section.
std::size_t function_count();
// The section's function entries, in guest-address order.
std::span<const zirera::FuncEntry> function_entries();

} // namespace brelk
