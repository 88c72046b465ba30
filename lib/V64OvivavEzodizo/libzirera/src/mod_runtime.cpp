// The runtime's one mod context and the calls the start makes into it.
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/text.hpp"
#include "zirera/game.hpp"
#include "zirera/heap.hpp"
#include "zirera/mod_hooks.hpp"
#include "zirera/mods/api.hpp"
#include "zirera/mods/context.hpp"
#include "zirera/mods/errors.hpp"
#include "zirera/mods/hooks.hpp"
#include "zirera/save.hpp"
#include "zirera/zirera.hpp"
#include "vesper/threads.hpp"

namespace zirera::mod_hooks {

namespace {

// Owns the single mod context and passes the start's calls and the mod API's requests on to it.
// The start gives it paths and game ids, has it scan the folder and then load the mods for the
// chosen game. shutdown takes the context away, after which the calls here do nothing or return
// empty values or an error text.
std::mutex mod_context_mutex;
// Made during static initialisation; released by shutdown() so that its saving thread writes
// while the data-folder path and the configuration still exist.
std::unique_ptr<mods::ModContext> mod_context = std::make_unique<mods::ModContext>();

} // namespace

void set_mod_paths(const std::filesystem::path& mods_config_file, const std::filesystem::path& config_folder) {
    std::lock_guard lock(mod_context_mutex);
    if (!mod_context) return;
    mod_context->set_mods_config_path(mods_config_file);
    mod_context->set_mod_config_directory(config_folder);
    // Only games registered by now are passed on, so register_game calls have to come before this
    // one.
    for (const std::string& id : registered_mod_game_ids()) {
        mod_context->register_game(id);
    }
}

void scan_mod_folder(const std::filesystem::path& mods_folder) {
    // Collected under the lock but printed after it is released, so slow output does not hold up
    // other users of the context.
    std::vector<mods::ModOpenErrorDetails> errors;
    {
        std::lock_guard lock(mod_context_mutex);
        if (!mod_context) return;
        try {
            errors = mod_context->scan_mod_folder(mods_folder);
        } catch (const std::filesystem::filesystem_error& error) {
            // A folder that cannot be listed leaves the mods out; the start goes on.
            std::printf("Cannot read the mods folder %s: %s\n", platform::printable_path(mods_folder).c_str(),
                        error.code().message().c_str());
        }
    }
    for (const mods::ModOpenErrorDetails& error : errors) {
        // UTF-8 on every platform (a wide conversion fails for names outside the C locale), and
        // the file's name and the mod's own texts escaped, so that neither can forge a line.
        std::printf("Error opening mod %s: %s (%s)\n", platform::printable_path(error.mod_path).c_str(),
                    mods::error_to_string(error.error).c_str(), platform::escape_control_characters(error.error_param).c_str());
    }
    std::fflush(stdout);
}

void load_mods_config() {
    if (mod_context) mod_context->load_mods_config();
}

// The callbacks look up the context each time they are called instead of keeping a pointer to it.
// A mod function that runs after shutdown therefore gets an empty value, not a dangling reference.
// The host must be filled before set_api_host, which it is moved into.
void register_mod_exports() {
    mods::ApiHost host;
    host.get_mod_config_value = [](std::size_t index, const std::string& option) {
        std::lock_guard lock(mod_context_mutex);
        return mod_context ? mod_context->get_mod_config_value(index, option) : config::ConfigValue{};
    };
    host.get_mod_version = [](std::size_t index) {
        std::lock_guard lock(mod_context_mutex);
        return mod_context ? mod_context->get_mod_version(index) : Version{};
    };
    host.get_mod_id = [](std::size_t index) {
        std::lock_guard lock(mod_context_mutex);
        return mod_context ? mod_context->get_mod_id(index) : std::string{};
    };
    host.get_mod_path = [](std::size_t index) {
        std::lock_guard lock(mod_context_mutex);
        return mod_context ? mod_context->get_mod_path(index) : std::filesystem::path{};
    };
    host.get_dependency_status = [](std::size_t index, const std::string& dependency) {
        std::lock_guard lock(mod_context_mutex);
        return mod_context ? mod_context->get_dependency_status(index, dependency) : mods::DependencyStatus{};
    };
    // The save, folder and heap callbacks do not use the mod context, so they take no lock here.
    host.change_save_file = [](const std::filesystem::path& subfolder, const std::string& name) {
        change_save_file(subfolder, name);
    };
    host.get_save_file_path = [] { return get_save_file_path(); };
    host.get_mods_folder = [] { return get_mods_folder_path(); };
    host.alloc = [](uint8_t* rdram, uint32_t size) { return zirera::alloc(rdram, size); };
    host.free = [](uint8_t* rdram, void* block) { zirera::free(rdram, block); };
    mods::set_api_host(std::move(host));
    mods::set_pause_self_function([](uint8_t* rdram) { vesper::idle_loop(rdram); });
    mods::register_mod_api();
    mods::register_hook_return_api();
}

void set_latest_game_mode(const std::string& game_mode) {
    std::lock_guard lock(mod_context_mutex);
    if (mod_context) mod_context->set_latest_game_mode(game_mode);
}

// An empty result means success, including for a game that takes no mods. Otherwise the text has
// one line per error, made of the mod's name, the error and, in brackets, its detail.
std::string load_mods(const GameEntry& entry, const std::string& game_mode, uint8_t* rdram,
                      uint32_t load_address, uint32_t& used_bytes) {
    used_bytes = 0;
    if (entry.mod_game_id.empty()) return {};
    std::lock_guard lock(mod_context_mutex);
    if (!mod_context) return "The mod system has shut down\n";
    const std::vector<mods::ModLoadErrorDetails> errors =
        mod_context->load_mods(entry, game_mode, rdram, static_cast<int32_t>(load_address), used_bytes);
    std::string text;
    for (const mods::ModLoadErrorDetails& error : errors) {
        // A mod without details is named by its id.
        const std::optional<mods::ModDetails> details = mod_context->get_mod_details(error.mod_id);
        // The mod's own texts and the paths in the details are escaped: one line per error.
        text += platform::escape_control_characters(details ? details->display_name : error.mod_id);
        text += ": " + mods::load_error_to_string(error.error);
        if (!error.error_param.empty()) text += " (" + platform::escape_control_characters(error.error_param) + ")";
        text += "\n";
    }
    // After any error the caller is told that no space was used, even if some mods had already
    // been placed.
    if (!errors.empty()) used_bytes = 0;
    return text;
}

void shutdown() {
    // Declared outside the locked block so that the context is destroyed after the mutex is
    // released. Its destructor can take time while saving finishes, and callers meanwhile find a
    // null pointer and return at once. A second call moves a null pointer and has no effect.
    std::unique_ptr<mods::ModContext> released;
    {
        std::lock_guard lock(mod_context_mutex);
        released = std::move(mod_context);
    }
}

} // namespace zirera::mod_hooks
