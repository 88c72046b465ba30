// Finding mods in the mods folder, applying mods.json, and enabling mods with what they need.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "platform/text.hpp"
#include "zirera/mods/context.hpp"

namespace zirera::mods {

namespace {

std::string narrow(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

} // namespace

std::vector<ModOpenErrorDetails> ModContext::scan_mod_folder(const std::filesystem::path& mods_folder) {
    // Loaded mods own the code that base functions jump into: they stay while loaded.
    if (!patched_functions.empty() || loaded_game_index != SIZE_MAX) {
        std::printf("Mods are loaded: the mods folder is not scanned again\n");
        return {};
    }
    close_mods();
    std::vector<ModOpenErrorDetails> errors;

    std::error_code ec;
    // With an error code given, a failed open does not throw here but leaves the listing at its
    // end; the checks below decide what the failure means.
    std::filesystem::directory_iterator listing(mods_folder, ec);
    // A folder that may not be read counts as holding no mods and gives no error entry, while any
    // other failure to list it throws.
    if (ec == std::errc::permission_denied) {
        return errors;
    }
    if (ec) {
        throw std::filesystem::filesystem_error("directory_iterator", mods_folder, ec);
    }
    for (const std::filesystem::directory_entry& entry : listing) {
        const std::filesystem::path& path = entry.path();
        std::error_code status_error;
        std::filesystem::file_status status = entry.status(status_error);
        // An entry that vanished after it was listed, or a link to nothing, comes back as
        // not_found and is skipped further down. An error with another type, such as unknown, ends
        // the whole scan with an exception.
        if (status_error && status.type() != std::filesystem::file_type::not_found &&
            status.type() != std::filesystem::file_type::none) {
            throw std::filesystem::filesystem_error("directory_entry::status", path, status_error);
        }
        std::string stem = narrow(path.stem());
        std::string extension = narrow(path.extension());
        std::string error_param;
        ModOpenError error;
        if (!status_error && std::filesystem::is_regular_file(status)) {
            // The key is the extension with its leading dot, as path::extension returns it. The
            // container found decides which content types the file may hold and whether it needs a
            // manifest.
            auto container = container_types.find(extension);
            if (container == container_types.end()) {
                std::printf("Skipping non-mod %s\n", platform::printable_path(path.filename()).c_str());
                continue;
            }
            std::printf("Opening mod %s\n", platform::escape_control_characters(stem).c_str());
            error = open_mod_from_folder(path, error_param, container->second.supported_content_types,
                                         container->second.requires_manifest);
        } else if (!status_error && std::filesystem::is_directory(status)) {
            std::printf("Opening mod %s\n", platform::escape_control_characters(stem).c_str());
            // A folder has no container type to consult, so it passes an empty content type list
            // and must have a manifest.
            error = open_mod_from_folder(path, error_param, {}, true);
        } else {
            std::printf("Skipping non-mod %s\n", platform::printable_path(path.filename()).c_str());
            continue;
        }
        if (error != ModOpenError::Good) {
            errors.push_back({path, error, std::move(error_param)});
        }
    }
    return errors;
}

void ModContext::load_mods_config() {
    std::unordered_set<std::string> read_enabled;
    std::vector<std::string> read_order;
    std::filesystem::path path;
    std::string game_mode;
    {
        // The path and game mode are copied under the lock, and the file is then read without it,
        // so slow disk access does not hold up other users of the mutex.
        std::lock_guard lock(mod_ops_mutex);
        path = mods_config_path;
        game_mode = latest_game_mode;
    }
    read_mods_config(path, game_mode, read_enabled, read_order);

    std::vector<bool> listed;
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mod_ops_mutex);
        latest_game_mode = game_mode;
        const std::size_t count = opened_mods.size();
        std::vector<std::size_t> keys(count);
        std::iota(keys.begin(), keys.end(), std::size_t{0});
        listed.assign(count, false);
        for (std::size_t position = 0; position < read_order.size(); position++) {
            auto found = opened_mods_by_id.find(read_order[position]);
            if (found != opened_mods_by_id.end()) {
                // Unlisted mods keep their own index as key, and listed ones get count plus their
                // position, so unlisted mods sort first. With mods A, B, C opened and the order C,
                // A read, the keys are 4, 1, 3, mod_order becomes 1, 2, 0 and mod_order_lookup 2,
                // 0, 1. An id listed twice keeps its last position. No two keys are equal, so the
                // unstable sort has no ties to reorder.
                keys[found->second] = count + position;
                listed[found->second] = true;
            }
        }
        mod_order.resize(count);
        std::iota(mod_order.begin(), mod_order.end(), std::size_t{0});
        std::sort(mod_order.begin(), mod_order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        mod_order_lookup.assign(count, SIZE_MAX);
        for (std::size_t position = 0; position < count; position++) {
            // The lookup is the inverse of mod_order: it goes from a mod's index to its position.
            mod_order_lookup[mod_order[position]] = position;
        }
        for (const ModHandle& mod : opened_mods) {
            // The ids are copied so that the loop below can run without the lock, which enable_mod
            // takes itself.
            ids.push_back(mod.manifest.mod_id);
        }
    }
    for (std::size_t index = 0; index < ids.size(); index++) {
        bool enabled_by_default = false;
        {
            std::lock_guard lock(mod_ops_mutex);
            enabled_by_default = opened_mods[index].manifest.enabled_by_default;
        }
        // A listed mod that is not enabled was left off on purpose, so the default applies only to
        // mods the order does not name. Nothing is saved, as this state has just come from the
        // file.
        if (read_enabled.count(ids[index]) != 0 || (enabled_by_default && !listed[index])) {
            enable_mod(ids[index], true, false);
        }
    }
}

void ModContext::call_enabled(const ModHandle& mod) {
    for (ModContentTypeId type : mod.content_types) {
        // Callbacks are optional for a content type. They run while enable_mod holds
        // mod_ops_mutex.
        if (content_types[type].on_enabled != nullptr) {
            content_types[type].on_enabled(*this, mod);
        }
    }
}

void ModContext::call_disabled(const ModHandle& mod) {
    for (ModContentTypeId type : mod.content_types) {
        if (content_types[type].on_disabled != nullptr) {
            content_types[type].on_disabled(*this, mod);
        }
    }
}

// Walks the required dependencies reachable from `start`, inserting each id into `into`.
void ModContext::collect_required(const std::string& start, std::unordered_set<std::string>& into,
                                  bool call_enabled_callbacks) {
    const bool loaded = loaded_game_index != SIZE_MAX;
    // An explicit stack replaces recursion, so a long dependency chain cannot exhaust the call
    // stack.
    std::vector<std::string> stack{start};
    while (!stack.empty()) {
        std::string id = std::move(stack.back());
        stack.pop_back();
        auto found = opened_mods_by_id.find(id);
        if (found == opened_mods_by_id.end()) {
            continue;
        }
        for (const Dependency& dependency : opened_mods[found->second].manifest.dependencies) {
            // The result set also serves as the visited set. An id enters it before it is walked,
            // so dependency cycles end, and ids left by earlier calls are not walked again.
            if (dependency.optional || into.count(dependency.mod_id) != 0) {
                continue;
            }
            // The id is recorded even when no opened mod has it; such an id has no callbacks and
            // is passed over when popped.
            into.insert(dependency.mod_id);
            stack.push_back(dependency.mod_id);
            if (call_enabled_callbacks && loaded) {
                auto dependency_mod = opened_mods_by_id.find(dependency.mod_id);
                if (dependency_mod != opened_mods_by_id.end()) {
                    call_enabled(opened_mods[dependency_mod->second]);
                }
            }
        }
    }
}

void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool save) {
    {
        std::lock_guard lock(mod_ops_mutex);
        auto found = opened_mods_by_id.find(mod_id);
        if (found == opened_mods_by_id.end()) {
            return;
        }
        const ModHandle& mod = opened_mods[found->second];
        const bool loaded = loaded_game_index != SIZE_MAX;
        // Once a game is loaded, only a mod that still allows runtime toggling and belongs to that
        // game can change state.
        if (loaded && (!mod.runtime_toggleable || !mod.is_for_game(loaded_game_index))) {
            return;
        }
        if (enabled) {
            // Enabling a mod that is already enabled adds nothing, so its callbacks do not run a
            // second time.
            bool added = enabled_mods.insert(mod_id).second;
            if (added) {
                if (loaded) {
                    call_enabled(mod);
                }
                collect_required(mod_id, auto_enabled_mods, true);
            }
        } else if (enabled_mods.erase(mod_id) != 0) {
            if (loaded) {
                call_disabled(mod);
            }
            // The needed set is rebuilt from the mods still enabled, because dependencies can be
            // shared. If A and B both need C, disabling A still finds C through B, and C stays on.
            std::unordered_set<std::string> required;
            for (const std::string& still_enabled : enabled_mods) {
                collect_required(still_enabled, required, false);
            }
            if (loaded) {
                // This compares the old automatic set with the new one, so it must come before the
                // assignment below replaces the old set.
                for (const std::string& id : auto_enabled_mods) {
                    auto dependency_mod = opened_mods_by_id.find(id);
                    if (required.count(id) == 0 && dependency_mod != opened_mods_by_id.end()) {
                        call_disabled(opened_mods[dependency_mod->second]);
                    }
                }
            }
            auto_enabled_mods = std::move(required);
        }
    }
    // The request is posted after the lock is released. An unknown id or a refused toggle has
    // already returned, but a call that changed nothing still queues a save.
    if (save) {
        post_config_request(ModConfigQueueSave{});
    }
}

} // namespace zirera::mods
