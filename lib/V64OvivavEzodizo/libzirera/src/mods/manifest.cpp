// The mod.json reader: fields, versions, dependency strings and native libraries.
#include "zirera/mods/manifest.hpp"

#include "platform/json_file.hpp"

namespace zirera::mods {

namespace {

// Turns the bytes of a mod.json into a ModManifest and reports the first problem as an error code
// plus a text in error_param. parse_manifest drives the work: it reads the ids, then the plain
// fields and dependencies through small typed readers, then the native libraries and the
// configuration schema. The readers treat an absent optional key as success and leave the target
// as it was, so defaults already in the manifest survive. On an error the manifest may be partly
// filled, so callers must go by the returned code.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

using json = nlohmann::json;

// Each reader looks its key up in the top-level object; `required` decides what absence means.
ModOpenError read_string(const json& root, const char* key, bool required, std::string& out,
                         std::string& error_param) {
    // An absent optional key leaves out untouched, but a key that is present with the wrong type
    // is an error even when it is optional.
    auto found = root.find(key);
    if (found == root.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingRequiredField;
        }
        return ModOpenError::Good;
    }
    if (!found->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectFieldType;
    }
    out = found->get<std::string>();
    return ModOpenError::Good;
}

// Has no required form: an absent key keeps the value the caller already has in out.
ModOpenError read_bool(const json& root, const char* key, bool& out, std::string& error_param) {
    auto found = root.find(key);
    if (found == root.end()) {
        return ModOpenError::Good;
    }
    if (!found->is_boolean()) {
        error_param = key;
        return ModOpenError::IncorrectFieldType;
    }
    out = found->get<bool>();
    return ModOpenError::Good;
}

ModOpenError read_string_array(const json& root, const char* key, bool required, std::vector<std::string>& out,
                               std::string& error_param) {
    auto found = root.find(key);
    if (found == root.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingRequiredField;
        }
        return ModOpenError::Good;
    }
    // get_string_array replaces the contents of out, so entries from before the call do not
    // survive a successful read.
    if (!get_string_array(*found, out)) {
        error_param = key;
        return ModOpenError::IncorrectFieldType;
    }
    return ModOpenError::Good;
}

// The field is always required. A missing or mistyped one puts the key in error_param, while text
// that is no version puts the text itself there and returns the caller's own error code.
ModOpenError read_version(const json& root, const char* key, ModOpenError invalid, Version& out,
                          std::string& error_param) {
    std::string text;
    ModOpenError error = read_string(root, key, true, text, error_param);
    if (error != ModOpenError::Good) {
        return error;
    }
    if (!Version::from_string(text, out)) {
        error_param = text;
        return invalid;
    }
    return ModOpenError::Good;
}

// Runs once for each of the two lists and appends to the same vector, so optional entries follow
// the required ones. The first bad string stops it, with earlier entries already added.
ModOpenError read_dependencies(const json& root, const char* key, bool optional, ModManifest& manifest,
                               std::string& error_param) {
    std::vector<std::string> texts;
    ModOpenError error = read_string_array(root, key, false, texts, error_param);
    if (error != ModOpenError::Good) {
        return error;
    }
    for (const std::string& text : texts) {
        Dependency dependency;
        if (!parse_dependency(text, dependency)) {
            error_param = text;
            return ModOpenError::InvalidDependencyString;
        }
        dependency.optional = optional;
        // The size is taken before the push_back below, so it is the index the new entry is about
        // to get.
        manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

} // namespace

// The empty check comes first because id[0] is read right after it. "_map2" passes; "2map",
// "my-map" and an empty id fail.
bool is_valid_mod_id(std::string_view id) {
    if (id.empty() || !(is_ascii_letter(id[0]) || id[0] == '_')) {
        return false;
    }
    for (char c : id) {
        if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) {
            return false;
        }
    }
    return true;
}

// Dependencies may also use the two ids "*" and ".", which a mod cannot have as its own id.
bool is_valid_dependency_id(std::string_view id) {
    return id == "*" || id == "." || is_valid_mod_id(id);
}

// Always gives an id that is_valid_mod_id accepts. "3d-map" becomes "_3d_map" and an empty name
// becomes "_". The work is done byte by byte, so a character of two UTF-8 bytes becomes two
// underscores.
std::string mod_id_from_file_name(std::string_view name) {
    std::string id;
    if (name.empty() || is_ascii_digit(name[0])) {
        id.push_back('_');
    }
    for (char c : name) {
        id.push_back(is_ascii_letter(c) || is_ascii_digit(c) || c == '_' ? c : '_');
    }
    return id;
}

bool parse_dependency(const std::string& text, Dependency& out) {
    std::size_t colon = text.find(':');
    // Without a colon, find returns npos and substr takes the whole text. "core:1.2.0" splits into
    // "core" and "1.2.0", while plain "core" keeps version 0.0.0.
    std::string id = text.substr(0, colon);
    if (!is_valid_dependency_id(id)) {
        return false;
    }
    Version version{0, 0, 0, {}};
    if (colon != std::string::npos && !Version::from_string(text.substr(colon + 1), version)) {
        return false;
    }
    // Written only after both parts have passed, so a false return leaves out unchanged.
    out.mod_id = std::move(id);
    out.version = std::move(version);
    return true;
}

// A value that is not an array leaves out untouched; a non-string element empties it, so no
// partial list is returned. An empty array succeeds with an empty list.
bool get_string_array(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) {
        return false;
    }
    out.clear();
    for (const json& element : value) {
        if (!element.is_string()) {
            out.clear();
            return false;
        }
        out.push_back(element.get<std::string>());
    }
    return true;
}

// config may be null: the options of the schema are then still checked one by one, but nothing is
// stored and the dependencies between them are not looked at.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                            config::Config* config) {
    json root;
    std::string why;
    // The view carries its length, so the bytes need no terminating zero.
    if (!platform::parse_json(std::string_view(bytes.data(), bytes.size()), root, why)) {
        error_param = "mod.json: " + why;
        return ModOpenError::ManifestParseFailed;
    }
    if (!root.is_object()) {
        error_param = std::string("mod.json: the top level is of type ") + root.type_name() + ", not an object";
        return ModOpenError::InvalidManifestSchema;
    }

    ModOpenError error;
    std::string game_id;
    if ((error = read_string(root, "game_id", true, game_id, error_param)) != ModOpenError::Good) {
        return error;
    }
    manifest.mod_game_ids.push_back(std::move(game_id));
    if ((error = read_string(root, "id", true, manifest.mod_id, error_param)) != ModOpenError::Good) {
        return error;
    }
    // The id names the mod's configuration file and save folder, so it must be a plain name.
    if (!is_valid_mod_id(manifest.mod_id)) {
        // Quoted as JSON (control characters escaped) and cut short: it is shown as it was written.
        const std::string shown = manifest.mod_id.size() > 64 ? manifest.mod_id.substr(0, 64) + "..." : manifest.mod_id;
        // The cut at 64 bytes can split a UTF-8 character, and dump throws on invalid UTF-8 by
        // default; the replace handler writes a replacement character instead.
        error_param = json(shown).dump(-1, ' ', false, json::error_handler_t::replace) +
                      ": an id is an ASCII letter or '_' followed by ASCII letters, digits and '_'";
        return ModOpenError::InvalidModId;
    }
    // Each || goes on only while the previous read returned Good, so error and error_param always
    // belong to the first failing field in this order.
    if ((error = read_string(root, "display_name", true, manifest.display_name, error_param)) != ModOpenError::Good ||
        (error = read_string(root, "description", false, manifest.description, error_param)) != ModOpenError::Good ||
        (error = read_string(root, "short_description", false, manifest.short_description, error_param)) !=
            ModOpenError::Good ||
        (error = read_version(root, "version", ModOpenError::InvalidVersionString, manifest.version, error_param)) !=
            ModOpenError::Good ||
        (error = read_string_array(root, "authors", true, manifest.authors, error_param)) != ModOpenError::Good ||
        (error = read_version(root, "minimum_zirera_version", ModOpenError::InvalidMinimumZireraVersionString,
                              manifest.minimum_zirera_version, error_param)) != ModOpenError::Good ||
        (error = read_bool(root, "enabled_by_default", manifest.enabled_by_default, error_param)) !=
            ModOpenError::Good ||
        (error = read_bool(root, "custom_gamemode", manifest.custom_gamemode, error_param)) != ModOpenError::Good ||
        (error = read_dependencies(root, "dependencies", false, manifest, error_param)) != ModOpenError::Good ||
        (error = read_dependencies(root, "optional_dependencies", true, manifest, error_param)) !=
            ModOpenError::Good) {
        return error;
    }

    if (auto libraries = root.find("native_libraries"); libraries != root.end()) {
        if (!libraries->is_object()) {
            error_param = "native_libraries";
            return ModOpenError::IncorrectFieldType;
        }
        // nlohmann's object keeps its keys sorted, so libraries come in byte order of their names.
        for (const auto& [name, exports] : libraries->items()) {
            NativeLibraryManifest library{name, {}};
            // A library with an empty export list is accepted. A bad list is reported under
            // "native_libraries", not under the library's own name.
            if (!get_string_array(exports, library.exports)) {
                error_param = "native_libraries";
                return ModOpenError::IncorrectFieldType;
            }
            manifest.native_libraries.push_back(std::move(library));
        }
    }

    // The schema is optional, but once present it must have an "options" array, which may be
    // empty.
    if (auto schema = root.find("config_schema"); schema != root.end()) {
        if (!schema->is_object()) {
            error_param = "config_schema";
            return ModOpenError::IncorrectFieldType;
        }
        auto options = schema->find("options");
        if (options == schema->end()) {
            error_param = "options";
            return ModOpenError::MissingConfigSchemaField;
        }
        if (!options->is_array()) {
            error_param = "options";
            return ModOpenError::IncorrectFieldType;
        }
        for (const json& option : *options) {
            if ((error = parse_config_option(option, config, error_param)) != ModOpenError::Good) {
                return error;
            }
        }
        if (config != nullptr) {
            // A second pass, after all options are added, so an option can depend on one that is
            // listed later.
            for (const json& option : *options) {
                if ((error = parse_option_dependencies(option, *config, error_param)) != ModOpenError::Good) {
                    return error;
                }
            }
        }
    }
    return ModOpenError::Good;
}

} // namespace zirera::mods
