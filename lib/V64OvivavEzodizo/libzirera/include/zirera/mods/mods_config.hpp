// mods.json (enabled mods, their order, the latest game mode) and the requests of the
// background thread that saves it and the mods' configurations.
#pragma once
#include <filesystem>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace zirera::mods {

class ModContext;

// Write one mod's configuration file.
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
// Write mods.json.
struct ModConfigQueueSave {};
// Write what is pending, then end the thread.
struct ModConfigQueueEnd {};
// The latest game mode changed (already stored in the context): write mods.json.
struct ModConfigSetLatestGamemode {};

using ModConfigQueueEntry =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

// False only when neither the file nor its .bak parses; outputs are written key by key.
bool read_mods_config(const std::filesystem::path& path, std::string& latest_game_mode,
                      std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order);
// True when the new file is in place.
bool write_mods_config(const std::filesystem::path& path, const std::string& latest_game_mode,
                       const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order);
// Body of the saving thread; returns after an end request.
void mod_config_saving_thread(ModContext* context);

} // namespace zirera::mods
