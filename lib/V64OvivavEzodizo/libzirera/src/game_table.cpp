// The game table and the application data folder.
#include "zirera/game.hpp"

#include <mutex>
#include <unordered_map>

#include "vesper/error_handling.hpp"

namespace zirera {

namespace {

// Keeps the registered games, the ids under which they take mods, and the application data folder.
// The first two share one mutex and the folder has its own, so callers on different threads can
// use them without locking.
std::mutex game_table_mutex;
// Entries are not erased, and an unordered_map does not move its elements when it grows, so the
// pointers find_game returns stay valid after the lock is released.
std::unordered_map<std::string, GameEntry> game_table;
std::vector<std::string> mod_game_ids;

std::mutex app_folder_mutex;
std::filesystem::path app_folder_path;

} // namespace

bool register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        vesper::error_handling::message_box("Game display name was not set.");
        vesper::error_handling::quick_exit(__FILE__, __LINE__, "register_game", 1);
    }
    std::lock_guard lock(game_table_mutex);
    // An id already present keeps its first entry.
    game_table.try_emplace(entry.game_id, entry);
    // Runs even if the game id was already present, so this list can hold repeats.
    if (!entry.mod_game_id.empty()) {
        mod_game_ids.push_back(entry.mod_game_id);
    }
    return true;
}

const GameEntry* find_game(const std::string& game_id) {
    std::lock_guard lock(game_table_mutex);
    auto found = game_table.find(game_id);
    return found == game_table.end() ? nullptr : &found->second;
}

std::vector<std::string> registered_game_ids() {
    std::lock_guard lock(game_table_mutex);
    std::vector<std::string> ids;
    ids.reserve(game_table.size());
    for (const auto& [id, entry] : game_table) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> registered_mod_game_ids() {
    std::lock_guard lock(game_table_mutex);
    return mod_game_ids;
}

// Earlier results of get_app_folder_path are copies and do not follow this change.
void set_app_folder_path(const std::filesystem::path& path) {
    std::lock_guard lock(app_folder_mutex);
    app_folder_path = path;
}

std::filesystem::path get_app_folder_path() {
    std::lock_guard lock(app_folder_mutex);
    return app_folder_path;
}

} // namespace zirera
