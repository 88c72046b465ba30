// mods.json reading and writing, and the thread that saves it and the mods' configurations.
#include "zirera/mods/mods_config.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/json_file.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"
#include "zirera/mods/context.hpp"
#include "zirera/safe_file.hpp"

namespace zirera::mods {

using json = nlohmann::json;

// Returns false only when neither the file nor its backup could be parsed; the out parameters are
// then untouched. Otherwise each key fills its own output, and a missing key leaves the caller's
// value as it was. Enabled ids are added to the set, so ids the caller put there stay.
bool read_mods_config(const std::filesystem::path& path, std::string& latest_game_mode,
                      std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order) {
    // One JSON value from the file; text after it is ignored.
    json document;
    std::string why;
    const platform::JsonFileRead state = platform::read_json_file(path, document, why, true);
    if (state != platform::JsonFileRead::parsed) {
        const std::filesystem::path backup = backup_path_of(path);
        std::string backup_why;
        const bool from_backup =
            platform::read_json_file(backup, document, backup_why, true) == platform::JsonFileRead::parsed;
        // Only a file in the unreadable state is set aside. Any other unparsed state leaves the
        // file alone, though the backup has been tried by then either way.
        if (state == platform::JsonFileRead::unreadable) {
            set_aside_unreadable_file(path, why,
                                      from_backup ? "its backup " + platform::printable_path(backup) + " takes its place"
                                                  : "the mods' defaults take its place");
        }
        if (!from_backup) {
            return false;
        }
    }
    // Valid JSON that is no object, such as a bare list, still counts as read: the result is true
    // and no output changes.
    if (!document.is_object()) {
        return true;
    }
    if (auto enabled = document.find("enabled_mods"); enabled != document.end()) {
        // The ids pass through a local list, so the caller's set gains nothing unless
        // get_string_array accepts the value.
        std::vector<std::string> ids;
        if (get_string_array(*enabled, ids)) {
            enabled_mods.insert(ids.begin(), ids.end());
        }
    }
    if (auto order = document.find("mod_order"); order != document.end()) {
        get_string_array(*order, mod_order);
    }
    if (auto mode = document.find("latest_game_mode"); mode != document.end()) {
        // The type is tested first because get<std::string>() throws on a value that is no string;
        // a wrong type gives an empty mode instead.
        latest_game_mode = mode->is_string() ? mode->get<std::string>() : std::string();
    }
    return true;
}

bool write_mods_config(const std::filesystem::path& path, const std::string& latest_game_mode,
                       const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order) {
    json document = json::object();
    // The enabled set is unordered; sorted ids keep the file the same for the same set.
    std::vector<std::string> enabled(enabled_mods.begin(), enabled_mods.end());
    std::sort(enabled.begin(), enabled.end());
    document["enabled_mods"] = enabled;
    document["mod_order"] = mod_order;
    document["latest_game_mode"] = latest_game_mode;
    // By default dump throws on a string that is not valid UTF-8. With the replace handler the bad
    // bytes become U+FFFD and the file is still written.
    return write_file_with_backup(path, document.dump(4, ' ', false, json::error_handler_t::replace));
}

// Callers only queue a request here; the disk work happens later in mod_config_saving_thread,
// which empties this queue.
void ModContext::post_config_request(ModConfigQueueEntry entry) {
    mod_config_save_queue.enqueue(std::move(entry));
}

void ModContext::write_pending_mod_configs(const std::unordered_set<std::string>& mod_ids) {
    // Copies of the configurations are written, so the records may change or go meanwhile.
    std::vector<std::pair<config::Config, json>> snapshots;
    {
        // The operations lock is taken before the configuration lock. Code that needs both must
        // keep this order, or two threads can block each other for good.
        std::lock_guard ops_lock(mod_ops_mutex);
        for (const std::string& id : mod_ids) {
            auto found = opened_mods_by_id.find(id);
            // A mod may have been closed between its request and this write; its id is then
            // skipped.
            if (found == opened_mods_by_id.end()) {
                continue;
            }
            // Held across the copy and to_json, so that both show the same state of the
            // configuration.
            std::lock_guard config_lock(mod_config_mutex);
            const config::Config& config = opened_mods[found->second].config;
            snapshots.emplace_back(config, config.to_json());
        }
    }
    // Both locks are released by now, so a slow disk does not hold up threads that wait for them.
    for (auto& [config, document] : snapshots) {
        config.save_json(document);
    }
}

void ModContext::write_mods_list() {
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    std::string game_mode;
    std::filesystem::path path;
    {
        std::lock_guard lock(mod_ops_mutex);
        enabled = enabled_mods;
        // The order is held as indices into opened_mods, which mean nothing outside this run, so
        // the file gets the mods' ids. The lock keeps the indices and the list in step while they
        // are translated.
        for (std::size_t index : mod_order) {
            order.push_back(opened_mods[index].manifest.mod_id);
        }
        game_mode = latest_game_mode;
        path = mods_config_path;
    }
    // An empty path means there is no place to save to, and the list is not written.
    if (!path.empty()) {
        write_mods_config(path, game_mode, enabled, order);
    }
}

// Sleeps until a request arrives, gathers more until save_delay passes without one, then writes
// the batch in one go. It uses the context until it has handled a ModConfigQueueEnd and written
// the last batch, so the context must outlive the thread.
void mod_config_saving_thread(ModContext* context) {
    platform::set_current_thread_name("Mod Config Saver");
    bool running = true;
    bool mods_list_dirty = false;
    // Being a set, it folds repeated requests for one mod into a single write.
    std::unordered_set<std::string> pending_mods;
    auto handle = [&](ModConfigQueueEntry& entry) {
        std::visit(
            [&](auto& request) {
                using Request = std::decay_t<decltype(request)>;
                if constexpr (std::is_same_v<Request, ModConfigQueueSaveMod>) {
                    pending_mods.insert(std::move(request.mod_id));
                } else if constexpr (std::is_same_v<Request, ModConfigQueueEnd>) {
                    running = false;
                } else {
                    // Any request that is neither a mod save nor the end marks the mods list for
                    // writing.
                    mods_list_dirty = true;
                }
            },
            entry);
    };
    auto write_batch = [&] {
        if (!pending_mods.empty()) {
            context->write_pending_mod_configs(pending_mods);
            pending_mods.clear();
        }
        if (mods_list_dirty) {
            mods_list_dirty = false;
            context->write_mods_list();
        }
    };

    // The timed wait takes a plain count of microseconds: a delay of 2 seconds becomes 2000000.
    const auto delay_us = std::chrono::duration_cast<std::chrono::microseconds>(context->save_delay).count();
    while (running) {
        ModConfigQueueEntry entry;
        context->mod_config_save_queue.wait_dequeue(entry);
        handle(entry);
        // Each request restarts the quiet period, so a burst of changes costs one write.
        while (running && context->mod_config_save_queue.wait_dequeue_timed(entry, delay_us)) {
            handle(entry);
        }
        // At the end too: a change made just before shut-down is written, not dropped.
        write_batch();
    }
}

} // namespace zirera::mods
