// Typed configuration: a schema of options with defaults, their current values and the JSON
// file they live in (settings sections and mod configurations).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zirera/config_value.hpp"

namespace zirera::config {

enum class ConfigOptionType : uint32_t {
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

// One choice of an Enum option: `key` is the form stored in JSON, `name` the label shown.
struct EnumOption {
    uint32_t value = 0;
    std::string key;
    std::string name;
};

struct ConfigOptionEnum {
    std::vector<EnumOption> options;
    uint32_t default_value = 0;
};

struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 1.0;
    int32_t precision = 0;  // digits after the point; 0 is an integer setting
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionString {
    std::string default_value;
};

struct ConfigOptionBool {
    bool default_value = false;
};

// Payload index equals the option type (0 is no payload).
using ConfigOptionVariant =
    std::variant<std::monostate, ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString, ConfigOptionBool>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;
    ConfigOptionType type = ConfigOptionType::Bool;
    ConfigOptionVariant variant;
};

enum class DependencyKind {
    Disable,
    Hide,
};

// Options that depend on a source option: each dependent is switched (disabled or hidden)
// while the source holds one of the dependent's trigger values.
struct ConfigOptionDependencies {
    std::unordered_map<std::size_t, std::unordered_set<std::size_t>> dependents_of_source;
    std::unordered_map<std::size_t, std::vector<ConfigValue>> triggers_of_dependent;
    std::unordered_map<std::size_t, std::size_t> source_of_dependent;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;
    std::unordered_map<std::string, std::size_t> options_by_id;
    ConfigOptionDependencies disable_dependencies;
    ConfigOptionDependencies hidden_dependencies;

    // A dependent has one trigger list per kind; adding it again replaces the list and source.
    void add_dependency(DependencyKind kind, std::size_t dependent, std::size_t source,
                        std::vector<ConfigValue> trigger_values);
};

class Config {
public:
    // A frontend Config.
    Config(std::string name, std::string id);
    // A mod configuration, named "Mod Config", id set later.
    Config();

    std::string name;
    std::string id;
    std::string file_name;
    std::string mod_version;
    bool is_mod_config = false;
    bool loaded = false;

    void set_id(const std::string& new_id);
    void set_mod_version(const std::string& version);

    const ConfigSchema& get_config_schema() const;
    // Writable access for the mod manifest reader, which adds dependencies.
    ConfigSchema& get_config_schema();

    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& option_id, const std::string& option_name,
                         const std::string& description, const std::vector<EnumOption>& choices,
                         uint32_t default_value, bool hidden = false);
    void add_number_option(const std::string& option_id, const std::string& option_name,
                           const std::string& description, double min, double max, double step,
                           int32_t precision, bool percent, double default_value, bool hidden = false);
    void add_string_option(const std::string& option_id, const std::string& option_name,
                           const std::string& description, const std::string& default_value,
                           bool hidden = false);
    void add_bool_option(const std::string& option_id, const std::string& option_name,
                         const std::string& description, bool default_value, bool hidden = false);

    // The stored value, the option's default when none is stored, empty for an unknown id.
    ConfigValue get_option_value(const std::string& option_id) const;
    // Stores the value of a known option and re-evaluates its dependents. A value of the
    // wrong type is ignored; a number is clamped into the option's range.
    void set_option_value(const std::string& option_id, const ConfigValue& value);

    bool is_option_disabled(std::size_t position) const;
    bool is_option_hidden(std::size_t position) const;

    // Reads the file (or its .bak); a missing or unusable file gives the defaults, which a
    // frontend Config writes out. A frontend file that differs from its normalised form is
    // written back normalised. A file that exists but cannot be read (not a regular file, not
    // JSON, nested too deep, not of the file's form) is named in a log line and moved aside to
    // <file>.unreadable before anything replaces it. False only when the validator refuses
    // the document.
    bool load_config(const std::function<bool(const nlohmann::json&)>& validator = {});
    // Safe writes (zirera/safe_file.hpp): false, after a log line, when the file stays as it was.
    bool save_config();
    nlohmann::json to_json() const;
    bool save_json(const nlohmann::json& document);

    // <app folder>/<file_name>, or <app folder>/mod_config/<file_name> for a mod configuration.
    std::filesystem::path get_path() const;

private:
    ConfigValue value_from_json(const nlohmann::json& value, const ConfigOption& option) const;
    nlohmann::json value_to_json(const ConfigValue& value, const ConfigOption& option) const;
    void evaluate_dependencies(std::size_t source);
    void evaluate_all_dependencies();

    ConfigSchema schema;
    // Set while an unreadable file that could not be moved aside sits at the path.
    bool keep_unreadable_file = false;
    std::unordered_map<std::string, ConfigValue> values;
    std::unordered_set<std::size_t> disabled_options;
    std::unordered_set<std::size_t> hidden_options;
};

// Choice lookups; keys are compared ignoring ASCII case. Null when nothing matches.
const EnumOption* find_enum_option(const std::vector<EnumOption>& choices, const std::string& key);
const EnumOption* find_enum_option_by_value(const std::vector<EnumOption>& choices, uint32_t value);
// True when the list is empty or holds neither the key (ignoring case) nor the value.
bool enum_option_is_new(const std::vector<EnumOption>& choices, const std::string& key, uint32_t value);

// The option's default as a value of its type.
ConfigValue default_value_of(const ConfigOption& option);

} // namespace zirera::config
