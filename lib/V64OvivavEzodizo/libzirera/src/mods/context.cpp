// The mod context's construction, registrations, records and read accessors.
#include "zirera/mods/context.hpp"

#include "vesper/error_handling.hpp"

namespace zirera::mods {

// Keeps the list of opened mods and the settings around it, and answers questions about them. A
// mod is known by its index in opened_mods, and the id map and the order list refer to that index,
// so they are filled and emptied together. Guarded accessors take mod_ops_mutex, and option values
// use mod_config_mutex, taken second where both are needed. Changes to the stored settings are
// passed as requests to a saver thread that the constructor starts and the destructor stops.
ModHandle::ModHandle(const ModContext& context, ModManifest&& manifest_, config::Config&& config_,
                     std::vector<std::size_t>&& game_indices_, std::vector<ModContentTypeId>&& content_types_,
                     std::string&& thumbnail_file_)
    : manifest(std::move(manifest_)),
      config(std::move(config_)),
      content_types(std::move(content_types_)),
      thumbnail_file(std::move(thumbnail_file_)),
      game_indices(std::move(game_indices_)) {
    // A single content type that forbids toggling at run time settles it for the whole mod. The
    // member is read because the parameter has been moved from, and the types must already be
    // registered, as they serve as indices.
    for (ModContentTypeId type : content_types) {
        if (!context.get_content_types()[type].allow_runtime_toggle) {
            runtime_toggleable = false;
        }
    }
}

ModDetails ModHandle::get_details() const {
    return ModDetails{manifest.mod_id,        manifest.display_name, manifest.description,
                      manifest.short_description, manifest.version,  manifest.authors,
                      manifest.dependencies,  runtime_toggleable,    manifest.enabled_by_default,
                      manifest.custom_gamemode};
}

// Gives an empty result when the mod has no thumbnail or no open container. The exists flag is
// there for the call and is not passed on.
std::vector<char> ModHandle::read_thumbnail() const {
    if (thumbnail_file.empty() || !manifest.file_handle) {
        return {};
    }
    bool exists = false;
    return manifest.file_handle->read_file(thumbnail_file, exists);
}

bool ModHandle::is_for_game(std::size_t game_index) const {
    for (std::size_t index : game_indices) {
        if (index == game_index) {
            return true;
        }
    }
    return false;
}

// Handler of the code content type, registered in the constructor. It appends the mod's index, so
// loaded_code_mods follows the order in which the calls come; a mod that is not in
// loaded_mods_by_id is ignored.
void on_code_mod_enabled(ModContext& context, const ModHandle& mod) {
    auto found = context.loaded_mods_by_id.find(mod.manifest.mod_id);
    if (found != context.loaded_mods_by_id.end()) {
        context.loaded_code_mods.push_back(found->second);
    }
}

// The saver thread receives this, so it starts last, when the members and the built-in types are
// in place.
ModContext::ModContext(std::chrono::milliseconds save_delay_) : save_delay(save_delay_) {
    code_content_type = register_content_type({"mod_syms.bin", false, on_code_mod_enabled, nullptr});
    rom_patch_content_type = register_content_type({"patch.bps", false, nullptr, nullptr});
    register_container_type("nzm", {}, true);
    mod_config_thread = vesper::error_handling::guarded_thread("mod configuration saver", mod_config_saving_thread, this);
}

// The end request goes in before the join, which would otherwise wait for a thread with no reason
// to stop. The join has to finish before the members that the thread uses are destroyed.
ModContext::~ModContext() {
    post_config_request(ModConfigQueueEnd{});
    if (mod_config_thread.joinable()) {
        mod_config_thread.join();
    }
}

// The id is the position in content_types, so entries must not be removed or reordered once ids
// have been handed out.
ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    content_types.push_back(type);
    return content_types.size() - 1;
}

// Returns false for an unknown content type, for an extension containing a dot, and for one that
// is already registered. The dot is added here, so "nzm" is stored as ".nzm".
bool ModContext::register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                                         bool requires_manifest) {
    for (ModContentTypeId type : types) {
        if (type >= content_types.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    return container_types.emplace("." + extension, ModContainerType{types, requires_manifest}).second;
}

// Games are numbered in order of registration, starting at 0; this number is what is_for_game
// compares.
void ModContext::register_game(const std::string& mod_game_id) {
    registered_mod_game_ids.emplace(mod_game_id, registered_mod_game_ids.size());
}

void ModContext::set_mods_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(mod_ops_mutex);
    mods_config_path = path;
}

void ModContext::set_mod_config_directory(const std::filesystem::path& path) {
    std::lock_guard lock(mod_ops_mutex);
    mod_config_directory = path;
}

void ModContext::set_latest_game_mode(const std::string& game_mode) {
    {
        // The lock ends with this block, so the request is posted without holding it.
        std::lock_guard lock(mod_ops_mutex);
        latest_game_mode = game_mode;
    }
    post_config_request(ModConfigSetLatestGamemode{});
}

// The id map and the order tables hold positions in opened_mods, so they are cleared under the
// same lock; a leftover entry would point at a mod that is gone.
void ModContext::close_mods() {
    std::lock_guard lock(mod_ops_mutex);
    opened_mods_by_id.clear();
    opened_mods.clear();
    mod_order.clear();
    mod_order_lookup.clear();
    opened_mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
}

void ModContext::add_opened_mod(ModManifest&& manifest, config::Config&& config,
                                std::vector<std::size_t>&& game_indices, std::vector<ModContentTypeId>&& content,
                                std::string&& thumbnail_file) {
    std::lock_guard lock(mod_ops_mutex);
    std::size_t index = opened_mods.size();
    // Has to come before the manifest is moved into the new handle, which would leave its id
    // unspecified.
    opened_mods_by_id.emplace(manifest.mod_id, index);
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config), std::move(game_indices),
                             std::move(content), std::move(thumbnail_file));
    mod_order.push_back(index);
}

// An index out of range gives an empty result. The file is read while the lock is held, so other
// guarded calls wait for it.
std::vector<char> ModContext::get_mod_thumbnail(std::size_t mod_index) {
    std::lock_guard lock(mod_ops_mutex);
    return mod_index < opened_mods.size() ? opened_mods[mod_index].read_thumbnail() : std::vector<char>{};
}

std::size_t ModContext::num_opened_mods() {
    std::lock_guard lock(mod_ops_mutex);
    return opened_mods.size();
}

// The index must be below num_opened_mods(); this also holds for the name, path and version
// accessors that follow.
std::string ModContext::get_mod_id(std::size_t mod_index) {
    std::lock_guard lock(mod_ops_mutex);
    return opened_mods[mod_index].manifest.mod_id;
}

std::string ModContext::get_mod_display_name(std::size_t mod_index) {
    std::lock_guard lock(mod_ops_mutex);
    return opened_mods[mod_index].manifest.display_name;
}

std::filesystem::path ModContext::get_mod_path(std::size_t mod_index) {
    std::lock_guard lock(mod_ops_mutex);
    return opened_mods[mod_index].manifest.mod_root_path;
}

Version ModContext::get_mod_version(std::size_t mod_index) {
    std::lock_guard lock(mod_ops_mutex);
    return opened_mods[mod_index].manifest.version;
}

std::optional<ModDetails> ModContext::get_mod_details(const std::string& mod_id) {
    std::lock_guard lock(mod_ops_mutex);
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return std::nullopt;
    }
    return opened_mods[found->second].get_details();
}

// An unknown mod index or option gives std::monostate, so a caller can tell it from a value that
// is set.
config::ConfigValue ModContext::get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    if (mod_index >= opened_mods.size()) {
        return std::monostate{};
    }
    std::lock_guard lock(mod_config_mutex);
    const config::Config& config = opened_mods[mod_index].config;
    if (config.get_config_schema().options_by_id.count(option_id) == 0) {
        return std::monostate{};
    }
    return config.get_option_value(option_id);
}

// Returns false, with nothing changed or queued, for an unknown mod or option. Otherwise the new
// value can be read at once, while saving is left to the saver thread.
bool ModContext::set_mod_config_value(std::size_t mod_index, const std::string& option_id,
                                      const config::ConfigValue& value) {
    std::string mod_id;
    {
        // mod_ops_mutex is taken before mod_config_mutex; code that needs both must keep this
        // order to avoid a deadlock. The id is copied out so that the request can be posted after
        // both are released.
        std::lock_guard ops_lock(mod_ops_mutex);
        if (mod_index >= opened_mods.size()) {
            return false;
        }
        std::lock_guard config_lock(mod_config_mutex);
        ModHandle& mod = opened_mods[mod_index];
        if (mod.config.get_config_schema().options_by_id.count(option_id) == 0) {
            return false;
        }
        mod.config.set_option_value(option_id, value);
        mod_id = mod.manifest.mod_id;
    }
    post_config_request(ModConfigQueueSaveMod{std::move(mod_id)});
    return true;
}

// Tests in order whether the dependency is declared, loaded and recent enough, and the first that
// fails decides. A mod that is open but not loaded counts as NotLoaded. The index must be that of
// an opened mod.
DependencyStatus ModContext::get_dependency_status(std::size_t mod_index, const std::string& dependency_id) {
    std::lock_guard lock(mod_ops_mutex);
    const ModManifest& manifest = opened_mods[mod_index].manifest;
    auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) {
        return DependencyStatus::NotDeclared;
    }
    auto loaded = loaded_mods_by_id.find(dependency_id);
    if (loaded == loaded_mods_by_id.end()) {
        return DependencyStatus::NotLoaded;
    }
    const Version& have = opened_mods[loaded->second].manifest.version;
    const Version& need = manifest.dependencies[declared->second].version;
    return version_at_least(have, need) ? DependencyStatus::Met : DependencyStatus::WrongVersion;
}

std::size_t ModContext::get_mod_order_index(std::size_t mod_index) {
    return mod_order_lookup[mod_index];
}

// Returned by value, so the caller can walk through it after the lock is released.
std::vector<std::size_t> ModContext::get_mod_order() {
    std::lock_guard lock(mod_ops_mutex);
    return mod_order;
}

bool ModContext::is_mod_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_ops_mutex);
    return enabled_mods.count(mod_id) != 0;
}

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_ops_mutex);
    return auto_enabled_mods.count(mod_id) != 0;
}

} // namespace zirera::mods
