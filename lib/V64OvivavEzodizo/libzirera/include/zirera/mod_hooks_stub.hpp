// What the runtime's start needs of the mod system, until the mod system joins the build:
// every call does nothing. This game registers no mod game id, so no mod is ever loaded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "zirera/types.hpp"

namespace zirera::mod_hooks {

inline void set_mod_paths(const std::filesystem::path& mods_config_file, const std::filesystem::path& config_folder) {}
inline void scan_mod_folder(const std::filesystem::path& mods_folder) {}
inline void load_mods_config() {}
inline void register_mod_exports() {}
inline void set_latest_game_mode(const std::string& game_mode) {}
// Loads the mods of `entry` at `load_address`; returns the error text (empty on success) and
// the bytes of guest memory the mods use.
inline std::string load_mods(const GameEntry& entry, const std::string& game_mode, uint8_t* rdram,
                             uint32_t load_address, uint32_t& used_bytes) {
    used_bytes = 0;
    return {};
}

} // namespace zirera::mod_hooks
