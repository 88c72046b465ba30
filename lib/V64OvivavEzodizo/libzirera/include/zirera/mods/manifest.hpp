// What a mod's mod.json says, its dependency strings, and its configuration schema.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "zirera/config.hpp"
#include "zirera/mods/errors.hpp"
#include "zirera/mods/file_handle.hpp"
#include "zirera/types.hpp"

namespace zirera::mods {

struct Dependency {
    std::string mod_id;
    // The minimum version asked for; 0.0.0 when the dependency string names none.
    Version version;
    bool optional = false;
};

struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> exports;
};

struct ModManifest {
    std::filesystem::path mod_root_path;
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    // Required dependencies first, then the optional ones, each in file order.
    std::vector<Dependency> dependencies;
    // First index in `dependencies` of each dependency id.
    std::unordered_map<std::string, std::size_t> dependencies_by_id;
    Version minimum_zirera_version;
    Version version;
    bool enabled_by_default = true;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;
    std::unique_ptr<ModFileHandle> file_handle;
};

// A mod.json is a few kilobytes: larger ones are refused before they are read or parsed, so that
// a forged one cannot take the memory of the scan.
inline constexpr uint64_t max_manifest_size = 256 * 1024;

// manifest.cpp
// Ids become file and folder names (mod_config/<id>.json, saves/<id>/): an ASCII letter or
// '_' followed by letters, digits and '_'.
bool is_valid_mod_id(std::string_view id);
// The same grammar, plus the special names "*" (the base program) and "." (the mod itself).
bool is_valid_dependency_id(std::string_view id);
// A mod id made from a file name: every other character becomes '_', a leading digit gets a
// '_' in front, and an empty name becomes "_".
std::string mod_id_from_file_name(std::string_view name);
// "id" or "id:version". False for anything else; `out` is then unspecified.
bool parse_dependency(const std::string& text, Dependency& out);
// Parses mod.json; the options of "config_schema" go into `config` when it is not null.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                            config::Config* config);
// Reads a JSON array of strings; false (list untouched) for a non-array, false (list cleared)
// at the first element that is not a string.
bool get_string_array(const nlohmann::json& value, std::vector<std::string>& out);

// mod_config.cpp
ModOpenError parse_config_option(const nlohmann::json& option, config::Config* config, std::string& error_param);
ModOpenError parse_option_dependencies(const nlohmann::json& option, config::Config& config, std::string& error_param);
// Loads the stored values of a mod's configuration; false when a stored document exists but
// belongs to another mod or lacks its "storage".
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

} // namespace zirera::mods
