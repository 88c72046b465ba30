// What the runtime's start needs of the mod system: the one mod context behind its mutex,
// the scan at start, the exports and the loading of the enabled mods. This game registers no
// mod game id, so it never loads mods.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "zirera/types.hpp"

namespace zirera::mod_hooks {

void set_mod_paths(const std::filesystem::path& mods_config_file, const std::filesystem::path& config_folder);
// Opens every mod in the folder and prints a line for each one that fails.
void scan_mod_folder(const std::filesystem::path& mods_folder);
void load_mods_config();
void register_mod_exports();
void set_latest_game_mode(const std::string& game_mode);
// Loads the mods of `entry` at `load_address`; returns the error text, one line per failure
// (empty on success), and the bytes of guest memory the mods use.
std::string load_mods(const GameEntry& entry, const std::string& game_mode, uint8_t* rdram,
                      uint32_t load_address, uint32_t& used_bytes);
// Ends the mod context's saving thread after writing what is pending; called at shut-down
// while the runtime's own state still exists.
void shutdown();

} // namespace zirera::mod_hooks
