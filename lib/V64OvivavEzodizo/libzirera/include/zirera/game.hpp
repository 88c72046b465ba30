// The registered games. (The data folder, also kept by game_table.cpp, is in runtime_state.hpp.)
#pragma once
#include <string>
#include <vector>

#include "zirera/runtime_state.hpp"
#include "zirera/types.hpp"

namespace zirera {

// game_table.cpp: the game table, keyed by game id. Written only before the runtime starts;
// entries are never removed, so a found entry stays valid for the life of the process.
bool register_game(const GameEntry& entry);
// The registered entry of `game_id`, or null when that id was never registered.
const GameEntry* find_game(const std::string& game_id);
std::vector<std::string> registered_game_ids();
// Mod game ids of the registered games, in registration order, for the mod system.
std::vector<std::string> registered_mod_game_ids();

} // namespace zirera
