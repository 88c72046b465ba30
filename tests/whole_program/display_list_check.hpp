// A test-side check of the game's display lists: a list walked in a dump of guest memory, each
// command looked up in the command table of the microcode family the renderer chose for the
// game. A command without a handler is one the renderer passes over without a word.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brelk::whole_program {

struct ListWalkResult {
    int commands = 0;         // commands read, those of the lists called included
    bool ended = false;       // the top-level list reached its end command
    std::vector<std::string> unknown;  // one line per command without a handler
};

// Walks the list at guest address `list` in `dump` (the first 8 MiB of guest memory in the
// console's byte order, as BRELK_RDRAM_DUMP writes it), following calls, branches and segment
// changes, and names every command whose opcode has no handler in the game's family.
ListWalkResult walk_display_list(const std::vector<uint8_t>& dump, uint32_t list);

} // namespace brelk::whole_program
